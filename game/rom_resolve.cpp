// ROM choice and the launcher hand-off: config.ini keys in, the launcher's
// host descriptor, the candidate ROM, SkipLauncher, and the keys written back.
#include "game/rom_resolve.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/ini_keys.h"
#include "content/import/launcher_providers.h"
#include "content/pack_loader.h"
#include "framework/host_paths.h"
#include "game/features/feature_layer.h"
#include "game/input_config.h"
#include "game/rom_identity.h"
#include "game/startup.h"
#include "game/versus/versus_shell.h"
#include "game/present/video_settings.h"
#include "launcher/launcher_digests.h"
#include "launcher/launcher_entry.h"
#include "platform/ini_held.h"
#include "platform/files.h"

namespace {

// Decides which cartridge image runs and carries the launcher's settings from config.ini to the
// window and back. resolve_rom drives it: defaults, file values and the shader override are laid
// over each other, then a command-line path may end the search at once. Otherwise a candidate is
// picked, which either passes the digest check under SkipLauncher or goes to the launcher window.
// After the window closes, edits are written against a snapshot taken before it opened, and the
// video and track-pack settings are saved.
const char* const kSorvexAspectLabels[] = {"4:3", "16:9", "21:9", "32:9", "Fit to window"};
const char* const kQuickLabels[] = {"Quick Save", "Quick Load"};
const char kMusicNote[] =
    "Music loads from each pack's music folder and is matched to a course by file name: a course "
    "archive under courses/ uses the PCM file of the same base name under music/. Missing songs use "
    "the course's SNES soundtrack. Menu and event music is configured in Mods.";

// The game's own keys, by the game's number rule.
void read_any(const IniKeys& keys, const char* section, const char* key, int* field) {
  // A missing key, or a value without a leading number, leaves the field as it was, so the field
  // must hold its default before the call.
  const char* value = ini_keys_find(&keys, section, key);
  int v;
  if (value && ini_value_leading_int(value, &v)) *field = v;
}

void read_range(const IniKeys& keys, const char* section, const char* key, int lo, int hi, int* field) {
  // Starting just below the range marks "nothing read": for 0 to 100, v starts at -1, and a
  // missing key fails the same test as a value of 150. Values outside the range are dropped, not
  // clamped.
  int v = lo - 1;
  read_any(keys, section, key, &v);
  if (v >= lo && v <= hi) *field = v;
}

void read_text(const IniKeys& keys, const char* section, const char* key, char* field, size_t room) {
  const char* value = ini_keys_find(&keys, section, key);
  // Text that does not fit with its terminator is left out whole rather than cut, as half a GUID
  // or path would name something else. A field of 16 bytes takes 15 characters.
  if (value && strlen(value) < room) memcpy(field, value, strlen(value) + 1);
}

// The launcher's rows the game offers, as its host fill offers them.
void offer_rows(HalcynLauncherCHost* host) {
  // Shared by the settings reader and the host fill, so that both work from the same set of
  // offered rows. A row added in one place alone would make them differ.
  host->system_name = "SUPER NINTENDO";
  host->offers_msu1 = 1;
  host->offers_rewind = 1;
  host->offers_shaders = 1;
}

void write_int(const char* path, const char* section, const char* key, int v) {
  char text[16];
  snprintf(text, sizeof text, "%d", v);
  launcher_ini_kv_write(path, section, key, text);
}

// The size is fixed here, so `out` must have room for 1,024 bytes; a longer path is cut.
void copy_path(char* out, const char* path) { snprintf(out, 1024, "%s", path); }

// The folder part of the program path ("." when it has none).
void program_folder(const char* argv0, char* out, size_t size) {
  const char* slash = argv0 ? strrchr(argv0, '/') : nullptr;
  const char* back = argv0 ? strrchr(argv0, '\\') : nullptr;
  // Either separator may come last in a mixed path: "a\b/sorvex" gives "a\b", and "a/b\sorvex"
  // gives "a/b".
  if (back && (!slash || back > slash)) slash = back;
  if (!slash) {
    snprintf(out, size, ".");
    return;
  }
  snprintf(out, size, "%.*s", (int)(slash - argv0), argv0);
}

bool candidate_verifies(const char* path) {
  size_t size = 0;
  // read_rom strips a copier header before the digest is taken, so a headered copy of the right
  // image verifies too. The buffer is owned here and freed on both outcomes; free accepts null.
  uint8_t* image = read_rom(path, &size);
  const bool ok = image && SorvexRomVerified(image, size);
  free(image);
  return ok;
}

bool file_opens(const char* path) {
  // Tests just that a regular file opens; its content is judged later by candidate_verifies or the
  // launcher.
  FILE* f = platform_file_open_regular(path);
  if (!f) return false;
  fclose(f);
  return true;
}

}  // namespace

void SorvexLauncherSettingsDefaults(HalcynLauncherCSettings* s, int display_aspect) {
  // Zeroes the whole struct first, so a field not set below starts at 0 or as empty text. It must
  // run before SorvexLauncherSettingsRead, which leaves fields without a usable key untouched.
  memset(s, 0, sizeof *s);
  s->window_scale = 3;
  s->enable_audio = 1;
  s->audio_freq = 32040;
  s->volume = 100;
  s->source[0] = 1;
  s->source[1] = s->source[2] = s->source[3] = 2;
  for (int p = 0; p < 4; p++) s->deadzone[p] = 25;
  s->msu1_enabled = 1;
  s->aspect = display_aspect;
  s->rewind_depth = 50;
  s->rewind_interval = 15;
  s->rewind_enabled = 1;
}

void SorvexLauncherSettingsRead(const char* path, HalcynLauncherCSettings* s) {
  // The launcher's rows by the launcher's own reader, so that a value means
  // the same whether the launcher opens or not.
  HalcynLauncherCHost host{};
  // The reader gets a host with just the offered rows and the file path; the rest of the
  // descriptor is not needed to load settings.
  offer_rows(&host);
  host.ini_path = path;
  launcher_settings_load(s, &host);
  ini_held_use(path, [&](const IniKeys& keys) {
    read_any(keys, "SaveStates", "QuickSaveKey", &s->assist_keys[0]);
    read_any(keys, "SaveStates", "QuickSavePad", &s->assist_pads[0]);
    read_any(keys, "SaveStates", "QuickLoadKey", &s->assist_keys[1]);
    read_any(keys, "SaveStates", "QuickLoadPad", &s->assist_pads[1]);
    // Starts at the third player: p = 2 reads GuidP3, SourceP3 and DeadzoneP3. The first two
    // players get no read here and keep what the load above left.
    for (int p = 2; p < 4; p++) {
      char key[16];
      snprintf(key, sizeof key, "GuidP%d", p + 1);
      read_text(keys, "Controller", key, s->pad_guid[p], sizeof s->pad_guid[p]);
      snprintf(key, sizeof key, "SourceP%d", p + 1);
      // A value outside 0 to 2 keeps the field's earlier value; the dead zone below does the same
      // outside 0 to 100.
      read_range(keys, "Controller", key, 0, 2, &s->source[p]);
      snprintf(key, sizeof key, "DeadzoneP%d", p + 1);
      read_range(keys, "Controller", key, 0, 100, &s->deadzone[p]);
    }
  });
}

// Writes only the keys whose value the launcher changed from what it was
// given (`was`, as read and with this run's switches): an open and quit
// writes nothing, whatever form the user gave a value in.
void SorvexLauncherSettingsWrite(const char* path, const HalcynLauncherCSettings* s,
                                 const HalcynLauncherCSettings* was) {
  const auto put_int = [&](const char* section, const char* key, int now, int before) {
    // Compares numbers, not the file's text, so a value that reads the same is not rewritten in
    // another form.
    if (now != before) write_int(path, section, key, now);
  };
  const auto put_text = [&](const char* section, const char* key, const char* now, const char* before) {
    if (strcmp(now, before) != 0) launcher_ini_kv_write(path, section, key, now);
  };
  put_int("SaveStates", "QuickSaveKey", s->assist_keys[0], was->assist_keys[0]);
  put_int("SaveStates", "QuickSavePad", s->assist_pads[0], was->assist_pads[0]);
  put_int("SaveStates", "QuickLoadKey", s->assist_keys[1], was->assist_keys[1]);
  put_int("SaveStates", "QuickLoadPad", s->assist_pads[1], was->assist_pads[1]);
  // Both sides of a switch are reduced to 0 or 1 before the comparison, so a change from 1 to 2 is
  // no change and the file receives just those two values.
  put_int("General", "SkipLauncher", s->skip_launcher ? 1 : 0, was->skip_launcher ? 1 : 0);
  put_int("Graphics", "WindowScale", s->window_scale, was->window_scale);
  put_int("Graphics", "Fullscreen", s->fullscreen, was->fullscreen);
  put_int("Graphics", "LinearFiltering", s->linear_filter ? 1 : 0, was->linear_filter ? 1 : 0);
  put_text("Graphics", "Shader", s->shader_path, was->shader_path);
  put_int("Sound", "AudioFreq", s->audio_freq, was->audio_freq);
  put_int("Sound", "Volume", s->volume, was->volume);
  put_int("Sound", "Msu1Enabled", s->msu1_enabled ? 1 : 0, was->msu1_enabled ? 1 : 0);
  // Covers all four players, unlike the loop in the read: p = 0 writes GuidP1.
  for (int p = 0; p < 4; p++) {
    char key[16];
    snprintf(key, sizeof key, "GuidP%d", p + 1);
    put_text("Controller", key, s->pad_guid[p], was->pad_guid[p]);
    snprintf(key, sizeof key, "SourceP%d", p + 1);
    put_int("Controller", key, s->source[p], was->source[p]);
    snprintf(key, sizeof key, "DeadzoneP%d", p + 1);
    put_int("Controller", key, s->deadzone[p], was->deadzone[p]);
  }
  put_int("Rewind", "Enabled", s->rewind_enabled ? 1 : 0, was->rewind_enabled ? 1 : 0);
  put_int("Rewind", "Depth", s->rewind_depth, was->rewind_depth);
  put_int("Rewind", "Interval", s->rewind_interval, was->rewind_interval);
}

// While the Widescreen mod is on, its own aspect option decides.
static const char* aspect_owner() { return g_video.EnhancedRenderer ? "Widescreen mod" : nullptr; }

void SorvexLauncherHostFill(HalcynLauncherCHost* host) {
  // The descriptor keeps pointers to these, so they are static and outlive the call. A second call
  // refills the same storage.
  static uint8_t sha256[1][32];
  static char sha1_text[41];
  static const char* sha1[1] = {sha1_text};
  memcpy(sha256[0], SorvexRomExpectedSha256(), 32);
  memset(host, 0, sizeof *host);
  host->title = "Sorvex Veloria";
  host->region = "(USA)";
  host->sha256_digests = sha256;
  host->sha256_count = 1;
  host->rom_expected_size = kSorvexRomSize;
  host->rom_expected_name = kSorvexRomName;
  // The SHA-1 is a build value; a build without it lets the SHA-256 decide.
  if (const uint8_t* s1 = SorvexRomExpectedSha1()) {
    // Needs 41 bytes, 40 digits and the terminator. Without a digest the count stays 0 from the
    // memset.
    halcynui_sha1_hex(s1, sha1_text);
    host->sha1_digests = sha1;
    host->sha1_count = 1;
  }
  host->players = 4;
  offer_rows(host);
  host->msu1_note = kMusicNote;
  host->sram_path = "saves/sorvex.srm";
  host->ini_path = g_config_path;
  host->media_label = "ROM";
  host->aspect_labels = kSorvexAspectLabels;
  // Must match the length of kSorvexAspectLabels; resolve_rom also uses 5 as the first aspect
  // value out of range.
  host->aspect_label_count = 5;
  host->rom_sidecar_name = "rom.cfg";
  host->mod_provider = SorvexModsProvider(&g_video, kVideoConfig, SorvexMsuHasInstalledMusic());
  host->aspect_row_title = "Aspect ratio";
  host->aspect_owner = aspect_owner;
  host->aspect_row_note =
      "Used for stock presentation. The built-in Presentation mod's aspect option overrides this when "
      "that mod is enabled.";
  host->assist_labels = kQuickLabels;
  host->assist_count = 2;
  host->hide_soundtrack_picker = 1;
  // Comes last: the memset above would wipe whatever this puts in the descriptor.
  SorvexNetplayLauncher(host);
}

int resolve_rom(const char* argv0, const char* command_line_rom, bool force_launcher, char* out,
                HalcynLauncherCSettings* settings) {
  SorvexLauncherSettingsDefaults(settings, g_video.Aspect);
  SorvexLauncherSettingsRead(g_config_path, settings);
  // Laid over the file's value; an empty variable counts as unset.
  if (const char* shader = getenv("SORVEX_SHADER"); shader && *shader)
    snprintf(settings->shader_path, sizeof settings->shader_path, "%s", shader);

  HalcynLauncherCHost host;
  SorvexLauncherHostFill(&host);
  host.settings_loaded = 1;  // read above, and this run's switch over the file

  // The scripted lobby goes back to its own room after a match, not to the window.
  const bool scripted = getenv("SORVEX_TEST_LOBBY") != nullptr;
  // A ROM named on the command line wins without a window unless --launcher is given; the scripted
  // lobby goes this way even then. The path is handed back as given, and the digest is looked at
  // here just for the lobby.
  if (command_line_rom && *command_line_rom && (!force_launcher || scripted)) {
    if (scripted) {
      // The image is verified first, so the lobby does not start for one that fails.
      if (!candidate_verifies(command_line_rom) || !SorvexNetplayTestLobby(settings)) return kRomResolveNone;
    }
    copy_path(out, command_line_rom);
    return kRomResolvePlay;
  }

  char folder[1024];
  program_folder(argv0, folder, sizeof folder);
  char candidate[1024] = {0};
  // Order of choice: the named path, then sorvex.sfc in the working folder (not the program's
  // folder), then the remembered ROM. The candidate may still be empty afterwards.
  if (command_line_rom && *command_line_rom) {
    copy_path(candidate, command_line_rom);
    host.rom_named_by_user = 1;
  } else if (file_opens("sorvex.sfc")) copy_path(candidate, "sorvex.sfc");
  else sneshalcyn_rom_cache_read(candidate, sizeof candidate);

  // Skipping takes the exact value 1, no --launcher and a candidate; one that then fails its
  // digest opens the window instead of ending the start.
  if (settings->skip_launcher == 1 && !force_launcher && candidate[0]) {
    if (candidate_verifies(candidate)) {
      copy_path(out, candidate);
      fprintf(stderr, "[sorvex-launcher] skipped: verified remembered ROM\n");
      return kRomResolvePlay;
    }
    fprintf(stderr, "[sorvex-launcher] remembered ROM unavailable or invalid; opening launcher\n");
  }
  fprintf(stderr, "[sorvex-launcher] opening%s\n", force_launcher ? " (--launcher)" : "");

  host.content_provider = SorvexContentProvider("mods", folder);
  // Taken after SORVEX_SHADER is applied, so an override the user leaves alone equals its snapshot
  // and does not reach config.ini. The window edits `settings` in place, so the copy must be made
  // before it runs.
  const auto given = std::make_unique<HalcynLauncherCSettings>(*settings);
  const int result = halcyn_launcher_run_window("Sorvex Veloria \xE2\x80\x94 Launcher", settings, &host, folder,
                                                candidate, out, 1024);
  // Ends the content provider's use once the window is closed; the answer is kept for the track
  // reload further down.
  const bool content_changed = SorvexContentShutdown();
  SorvexLauncherSettingsWrite(g_config_path, settings, given.get());
  // The row's choice is the stock presentation's aspect; it is kept even
  // when the user quits without playing.
  if (!g_video.EnhancedRenderer) g_video.Aspect = settings->aspect >= 5 ? 0 : settings->aspect;
  if (!SorvexTracksSave())
    fprintf(stderr, "[sorvex-launcher] unable to save track-pack settings: %s\n", SorvexTracksError());
  // Follows the aspect assignment above, so the row's choice is saved with the other video
  // settings. A failed save is reported and the start goes on.
  if (!SorvexVideoSave(&g_video, kVideoConfig))
    fprintf(stderr, "[sorvex-launcher] unable to save video/mod settings\n");
  if (content_changed) {
    char root[1024];
    // The root is copied out first, so that SorvexTracksInit is not handed a string it may itself
    // replace.
    snprintf(root, sizeof root, "%s", SorvexTracksRoot());
    SorvexTracksInit(root, 1);
  }

  // Tested before the fallback to the candidate; otherwise quitting the launcher would start the
  // remembered game.
  if (result == kHalcynLauncherQuit) return kRomResolveQuit;
  // Relies on the caller's zero-filled `out`: an empty path here means that the launcher named no
  // ROM.
  if (result == kHalcynLauncherPlay && out[0]) return kRomResolvePlay;
  // Any other result, such as a launcher that could not open, falls back to the candidate.
  if (candidate[0]) {
    copy_path(out, candidate);
    return kRomResolvePlay;
  }
  // Without a launcher window the user would otherwise learn nothing.
  if (result == kHalcynLauncherUnavailable)
    fprintf(stderr,
            "[sorvex-launcher] no cartridge: pass the path of a verified Sorvex (USA) image, or put "
            "sorvex.sfc in the working folder\n");
  return kRomResolveNone;
}

uint8_t* read_rom(const char* path, size_t* size, LmRomOpenResult* outcome) {
  LmRomOpenResult r;
  // A local result stands in when the caller wants none, so the code below can write through
  // `outcome` without tests.
  if (!outcome) outcome = &r;
  *outcome = LmRomOpenResult{};
  // -1 tells "no size known" apart from an empty file's 0.
  outcome->size = -1;
  if (!path || !size) return nullptr;
  FILE* f = lm_rom_open(path, outcome, nullptr, 0);
  if (!f) return nullptr;
  uint8_t* buf = nullptr;
  const int64_t length = outcome->size;
  // Clearing the 512 bit admits exactly the bare image and the headered one.
  const bool size_ok = length > 0 && ((uint64_t)length & ~0x200ull) == kSorvexRomSize;
  // Allocates after the size is accepted, so a huge or empty file costs no buffer. Both sizes pass
  // the mask: 0x80000 is unchanged, and 0x80200 loses its 0x200 bit.
  if (size_ok && fseek(f, 0, SEEK_SET) == 0) buf = static_cast<uint8_t*>(malloc((size_t)length));
  errno = 0;
  // A short read need not set errno. It is cleared beforehand so that no older error is reported,
  // and EIO fills in when it stays 0.
  if (buf && fread(buf, 1, (size_t)length, f) != (size_t)length) {
    outcome->read_errno = errno ? errno : EIO;
    free(buf);
    buf = nullptr;
  }
  fclose(f);
  if (!buf) return nullptr;
  // The ranges overlap, which memcpy does not allow. The buffer keeps its 512 extra bytes at the
  // end, but *size leaves them out.
  if ((size_t)length == kSorvexRomSize + 512) memmove(buf, buf + 512, kSorvexRomSize);
  *size = kSorvexRomSize;
  return buf;
}
