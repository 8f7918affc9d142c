// Start-up of one session, in the order later steps rely on: video settings
// before the catalog, the catalog before the launcher, the launcher's
// settings before the ROM check, the cartridge profile before SDL, the game
// record before the console.
#include "game/startup.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/data_packs.h"
#include "content/pack_loader.h"
#include "framework/host_paths.h"
#include "framework/host_report.h"
#include "framework/keybinds.h"
#include "framework/snes_rewind.h"
#include "game/capture/fault_hooks.h"
#include "game/features/feature_layer.h"
#include "game/game_info.h"
#include "game/input.h"
#include "game/input_config.h"
#include "game/loop_events.h"
#include "game/rom_identity.h"
#include "game/rom_resolve.h"
#include "runtime/rtl_host.h"
#include "game/capture/scripted_input.h"
#include "game/capture/local_ui.h"
#include "game/capture/selftest.h"
#include "game/versus/versus_shell.h"
#include "game/present/video_settings.h"
#include "net/online/ice_nice.h"
#include "platform/files.h"
#include "platform/ini_held.h"
#include "render/frame_capture.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_saves.h"

namespace {

bool env_set(const char* name) {
  const char* v = getenv(name);
  return v && *v;
}

// A start that cannot go on shows its reason in a box too (none in the
// hidden test runs, which read the line).
void refusal_box(const char* title, const char* text) {
  if (!env_set("SORVEX_TEST_LOCAL_UI_HIDDEN")) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

// The ZIP cache's size cap, [General] PackCacheMiB in config.ini (64 to
// 65,536 MiB; missing or outside keeps the 2 GiB default), set before the
// first scan extracts anything.
void pack_cache_limit() {
  int mib = 0;
  if (SorvexIniReadInt(g_config_path, "General", "PackCacheMiB", &mib) && mib >= 64 && mib <= 65536)
    snes_data_pack_set_cache_limit((uint64_t)mib << 20);
}

void video_settings_path() {
  if (const char* v = getenv("SORVEX_VIDEO_CONFIG"); v && *v) {
    snprintf(kVideoConfig, sizeof kVideoConfig, "%s", v);
    return;
  }
  char* base = SDL_GetBasePath();
  if (base && strlen(base) + strlen("sorvex-video.ini") <= 1023)
    snprintf(kVideoConfig, sizeof kVideoConfig, "%ssorvex-video.ini", base);
  else
    snprintf(kVideoConfig, sizeof kVideoConfig, "sorvex-video.ini");
  SDL_free(base);
}

// [Rewind] keys reach the rewind service through its variables, never over
// a value the user set.
void export_rewind(const HalcynLauncherCSettings& s) {
  auto put = [](const char* name, const char* value) {
    if (!env_set(name)) setenv(name, value, 1);
  };
  char text[16];
  if (!s.rewind_enabled) {
    put("SNESHALCYN_REWIND", "0");
    return;
  }
  put("SNESHALCYN_REWIND", "1");
  if (s.rewind_depth > 0) {
    snprintf(text, sizeof text, "%d", s.rewind_depth);
    put("SNESHALCYN_REWIND_DEPTH", text);
  }
  if (s.rewind_interval > 0) {
    snprintf(text, sizeof text, "%d", s.rewind_interval);
    put("SNESHALCYN_REWIND_INTERVAL", text);
  }
}

// A refused cartridge names its cause in the launcher's words, on the line
// and in the box alike.
int rom_check(SorvexSession* s) {
  LmRomOpenResult opened;
  s->image = read_rom(s->rom_path, &s->image_size, &opened);
  opened.hashes_matched = s->image && SorvexRomVerified(s->image, s->image_size);
  if (opened.hashes_matched) return -1;
  char reason[512];
  lm_rom_verdict_reason(&opened, kSorvexRomSize, kSorvexRomName, reason, sizeof reason);
  fprintf(stderr, "A verified Sorvex (USA) ROM is required: %s: %s\n", s->rom_path, reason);
  free(s->image);
  s->image = nullptr;
  char text[1800];
  snprintf(text, sizeof text,
           "%s: %s\n\nChoose an unmodified Sorvex (USA) ROM. Headered and headerless dumps are accepted.",
           s->rom_path, reason);
  refusal_box(kWindowTitle, text);
  return 2;
}

void satellite_path(SorvexSession* s) {
  if (const char* v = getenv("SORVEX_ZEPHANE_DATA"); v && *v) {
    snprintf(s->satellite_data, sizeof s->satellite_data, "%s", v);
    return;
  }
  char* base = SDL_GetBasePath();
  snprintf(s->satellite_data, sizeof s->satellite_data, "%smods/bs-zephane.dat", base ? base : "");
  SDL_free(base);
}

constexpr unsigned kMsuRuleBit = 0x20000;

void music(SorvexSession* s) {
  const char* env = getenv("SNESHALCYN_MSU1");
  if (!env || !*env) {
    snprintf(s->music_folder, sizeof s->music_folder, "%s",
             s->settings.msu1_enabled ? "mods/packs/installed-music" : "");
    s->installed_music = s->settings.msu1_enabled != 0;
  } else {
    snprintf(s->music_folder, sizeof s->music_folder, "%s", env);
    const bool none = strcmp(env, "off") == 0 || strcmp(env, "0") == 0;
    s->installed_music = !none && !SorvexMsuHasLegacyPatch(env);
  }
  if (s->installed_music && platform_file_exists(s->music_folder)) {
    fprintf(stderr, "[sorvex-msu1] %s is a file, not a music folder; starting with SNES music\n", s->music_folder);
    s->music_folder[0] = 0;
    s->installed_music = false;
  }
  if (s->installed_music) g_video.VIZRules |= kMsuRuleBit;
  else g_video.VIZRules &= ~kMsuRuleBit;
  const bool ok = s->versus ? SorvexMsuConfigureVersus(s->music_folder, s->installed_music, s->rom_path)
                            : SorvexMsuConfigure(s->music_folder, s->installed_music, s->rom_path);
  if (ok) return;
  fprintf(stderr, "[sorvex-msu1] %s Starting with SNES music.\n", SorvexMsuError());
  if (!env_set("SORVEX_TEST_LOCAL_UI_HIDDEN"))
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Music pack not loaded", SorvexMsuError(), nullptr);
  SorvexMsuConfigure("", false, s->rom_path);
  s->music_folder[0] = 0;
  s->installed_music = false;
  g_video.VIZRules &= ~kMsuRuleBit;
}

// SORVEX_ASPECT sets this run's picture aspect over the video settings and
// the launcher's row (the aspect needs the enhanced renderer, which it
// switches on). It is applied after the launcher has saved its choice, so
// the settings file keeps the player's own.
void aspect_switch() {
  const char* text = getenv("SORVEX_ASPECT");
  if (!text || !*text) return;
  int aspect = 0;
  if (!SorvexParseAspect(text, &aspect)) {
    fprintf(stderr, "[sorvex] SORVEX_ASPECT=%s is not 4:3, 16:9, 21:9, 32:9 or Fit; the video settings' aspect holds\n",
            text);
    return;
  }
  g_video.Aspect = aspect;
  g_video.EnhancedRenderer = 1;
}

// A folder of installed tracks that the single-player game cannot ask for
// (without rule rows it never does): one line says where the tracks play,
// and "not used" only when no race of this run reads the folder.
void music_use_line(const SorvexSession* s) {
  if (!s->installed_music || !s->music_folder[0] || !platform_dir_exists(s->music_folder) ||
      SorvexRuleDataPresent())
    return;
  if (SorvexLocalModeVersusMusic(s->versus))
    fprintf(stderr,
            "[sorvex-msu1] %s plays in VS MODE races; single-player races play SNES music (they need the rule "
            "data or the legacy MSU-1 patch, and this build has neither)\n",
            s->music_folder);
  else
    fprintf(stderr,
            "[sorvex-msu1] %s is not used: single-player races need the rule data or the legacy MSU-1 patch, and "
            "this build has neither%s\n",
            s->music_folder, s->vs_menu && SorvexLocalModeVersusReady() ? "; VS MODE from the title plays SNES music" : "");
}

// The rule profile from the video settings, field by field (the record's
// next byte is not part of it).
SorvexRuleProfile video_rules() {
  SorvexRuleProfile p = {};
  p.rules = g_video.VIZRules;
  p.tuning = g_video.VIZTuning;
  p.boost = g_video.VIZBoost;
  p.exhaust = g_video.VIZExhaust;
  p.vehicle_packs = g_video.VIZCars;
  p.rebalance = g_video.VIZStockRebalance;
  p.always_records = g_video.AlwaysShowRecords;
  return p;
}

// The rule profile of this run; without the vehicle packs and rebalances
// when their manifests are not installed.
SorvexRuleProfile run_rules(bool stock_vehicles) {
  SorvexRuleProfile p = video_rules();
  if (stock_vehicles) p.vehicle_packs = p.rebalance = 0;
  return p;
}

// -1 to go on, else the exit code.
int prepare_content(SorvexSession* s) {
  const SorvexRuleProfile none = {};
  // With no pack file at all the stock vehicles are known up front, so the
  // content is prepared once and the missing packs are named once.
  bool stock_vehicles = !SorvexVehiclePacksInstalled();
  if (stock_vehicles && !(s->versus || s->vs_menu))
    fprintf(stderr, "[vehicles] no vehicle packs installed; starting with the stock vehicles\n");
  for (;;) {
    const SorvexRuleProfile rules = run_rules(stock_vehicles);
    SorvexGameplayConfigure(s->versus ? &none : &rules, s->versus ? false : g_video.BSVehicles != 0,
                            g_video.BSTracks);
    if (SorvexTracksPrepare(&s->image, &s->image_size, s->satellite_data)) return -1;
    if (stock_vehicles || !(SorvexTracksPrepareMissedManifest() || SorvexVehiclesActive())) break;
    // A pack is missing or broken: this run uses the stock vehicles (one
    // line says why); the settings file keeps what the player chose.
    // The reason may end a sentence of its own; the line goes on after it.
    const std::string why = SorvexTracksError();
    const size_t n = !why.empty() && why.back() == '.' ? why.size() - 1 : why.size();
    fprintf(stderr, "[vehicles] %.*s; starting with the stock vehicles\n", (int)n, why.c_str());
    stock_vehicles = true;
  }
  if (SorvexVehiclesActive()) {
    fprintf(stderr, "[vehicles] %s\n", SorvexTracksError());
    return 2;
  }
  fprintf(stderr, "[bs-zephane] %s starting stock\n", SorvexZephaneError());
  if (*SorvexGameplayError()) {
    fprintf(stderr, "%s\n", SorvexGameplayError());
    return 2;
  }
  g_video.BSVehicles = g_video.BSTracks = 0;
  const SorvexRuleProfile rules = run_rules(stock_vehicles);
  SorvexGameplayConfigure(&rules, false, false);
  return SorvexTracksPrepare(&s->image, &s->image_size, nullptr) ? -1 : 2;
}

}  // namespace

int SorvexStartupPrepare(SorvexSession* s, int argc, char** argv) {
  SDL_SetMainReady();
  g_compare_pause_after_frame = g_compare_mode7 = false;
  s->cmd.force_launcher = SorvexNetplayResume();
  s->cmd.selection = SorvexDefaultSelection();
  if (const int rc = SorvexParseCommandLine(argc, argv, &s->cmd)) return rc;
  g_compare_mode7 = s->cmd.compare_mode7;
  if (s->cmd.players_given) g_local_players = (uint32_t)((s->cmd.selection >> 48) & 0xFF);

  sneshalcyn_anchor_to_exe_dir();
  host_report_init(kWindowTitle, kBuildVersion);
  SorvexFaultInstall();

  video_settings_path();
  if (!SorvexVideoLoad(&g_video, kVideoConfig))
    fprintf(stderr, "[sorvex] Invalid video settings; invalid fields use defaults\n");

  if (!sneshalcyn_exe_dir_path("config.ini", g_config_path, sizeof g_config_path))
    snprintf(g_config_path, sizeof g_config_path, "config.ini");
  ini_held_keep(g_config_path);  // read once for every reader of the run
  pack_cache_limit();

  host_report_breadcrumb("Loading installed course catalog");
  if (!SorvexTracksInit(SorvexTracksRootFromEnv(), 1)) {
    fprintf(stderr, "%s\n", SorvexTracksError());
    return 2;
  }
  host_report_breadcrumb("Installed course catalog loaded");

  const int chosen = resolve_rom(argc > 0 ? argv[0] : nullptr, s->cmd.rom[0] ? s->cmd.rom : nullptr,
                                 s->cmd.force_launcher, s->rom_path, &s->settings);
  if (chosen == kRomResolveQuit) return 0;
  if (chosen != kRomResolvePlay) return 2;

  if (!s->cmd.players_given) {
    g_local_players = g_video.LocalPlayers;
    s->cmd.selection = (s->cmd.selection & ~(0xFFull << 48)) | ((uint64_t)(g_video.LocalPlayers & 0xFF) << 48);
  }
  s->online = SorvexNetplayWanted(&s->settings);
  s->versus = s->cmd.versus_requested || s->online;
  s->vs_menu = s->versus || g_video.LocalTwoPlayer;
  s->local_split = s->versus && !s->online;
  s->script_players = s->versus ? 2 : 1;

  if (!SorvexReplayConfigurePlayers(getenv("SNESHALCYN_INPUT_SCRIPT"), getenv("SORVEX_VIEWPORT_SCRIPT"),
                                    s->script_players)) {
    fprintf(stderr, "[sorvex] Invalid validation replay\n");
    return 2;
  }
  aspect_switch();
  if (!g_video.EnhancedRenderer) {
    g_video.Aspect = s->settings.aspect >= 5 ? 0 : s->settings.aspect;
    if (!s->online && !SorvexVideoSave(&g_video, kVideoConfig))
      fprintf(stderr, "[sorvex] Unable to save video settings\n");
  }
  g_config.linear_filtering = s->settings.linear_filter != 0;
  resolve_hotkey(&g_hotkey_menu, "SaveStateMenu", "F7");
  resolve_hotkey(&g_hotkey_rewind, "Rewind", "R");
  g_quick_keys[0] = s->settings.assist_keys[0];
  g_quick_keys[1] = s->settings.assist_keys[1];
  g_quick_pads[0] = s->settings.assist_pads[0];
  g_quick_pads[1] = s->settings.assist_pads[1];
  export_rewind(s->settings);

  if (const int rc = rom_check(s); rc >= 0) return rc;
  satellite_path(s);
  music(s);
  if (const char* root = getenv("SNESHALCYN_SAVE_ROOT"); root && *root) RtlSetSaveRoot(root);

  host_report_breadcrumb("Preparing local-versus resources");
  if ((s->versus || s->vs_menu) &&
      !SorvexLocalModeInit(s->image, s->image_size, s->rom_path, s->satellite_data, s->music_folder,
                           s->installed_music))
    Die("Cannot prepare local mode transitions");
  // With an installed pack that does not build only a versus start cannot go on; VS MODE stays off.
  if (s->versus && !SorvexLocalModeVersusReady()) {
    // The pack's line is out already; the box says the same sentence.
    char text[320];
    snprintf(text, sizeof text, "VS MODE needs the three vehicle packs: %s", SorvexLocalModeVersusRefusal());
    refusal_box("Vehicle pack not loaded", text);
    SorvexSessionRelease(s);
    return 2;
  }
  host_report_breadcrumb("Local-versus resources ready; preparing cartridge profile");
  if (const int rc = prepare_content(s); rc >= 0) {
    SorvexSessionRelease(s);
    return rc;
  }
  music_use_line(s);
  host_report_breadcrumb("Cartridge profile ready");
  return -1;
}

int SorvexStartupConsole(SorvexSession* s) {
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    fprintf(stderr, "SDL initialization failed: %s\n", SDL_GetError());
    SorvexSessionRelease(s);
    return 3;
  }
  SorvexLoopWatchQuit();
  if (!RtlApuMutexCreate()) Die("Unable to create the audio mutex");
  keybinds_init(nullptr);
  {
    // What the game plays with, as the launcher left it: one line a user
    // (or a test) can check against the settings page.
    std::string keys;
    for (int b = 0; b < keybinds_button_count(); b++) {
      const char* key = keybinds_scancode_name(keybinds_get_button(1, b));
      keys += std::string(b ? "," : "") + keybinds_button_name(b) + "=" + (key ? key : "");
    }
    fprintf(stderr, "[sorvex] settings: window_scale=%d linear_filtering=%d volume=%d p1_keys=%s\n",
            s->settings.window_scale, s->settings.linear_filter ? 1 : 0, s->settings.volume, keys.c_str());
  }
  RtlRegisterGame(s->versus ? SorvexLocalGameInfo() : SorvexGameInfo());
  s->console = SnesInit(s->image, (uint32_t)s->image_size);
  if (!s->console) Die("SNESHalcyn rejected the Sorvex cartridge");
  SorvexVsMenuConfigure(s->vs_menu && SorvexLocalModeVersusReady());
  if (s->versus) {
    if (!SorvexLocalConfigure(s->cmd.selection)) Die("Cannot initialize stock local versus");
    if (!SorvexLocalSelectSaveRoot()) Die("Local versus save path is too long");
  }
  if (!SorvexTracksSelectSaveRoot())
    Die(*SorvexTracksError() ? SorvexTracksError()
                             : "Cannot create the selected profile's save directory. Use a shorter save root.");
  if (!SorvexMsuSelectSaveRoot()) Die(SorvexMsuError());
  RtlReadSram();
  hnet_ice_set_agent_factory(hnet_ice_nice_create);  // netplay's ICE agents are libnice's
  if (s->online) {
    if (g_video.CrashReplay && !getenv("SNES_NET_DIAG")) setenv("SNES_NET_DIAG", "1", 1);
    if (!SorvexNetplayStart(&s->settings)) Die("Cannot start the negotiated Sorvex netplay session");
  }
  snes_rewind_configure();
  if (g_compare_mode7 && s->versus) Die("Mode 7 comparison uses a single-player scene");
  SorvexRendererSetSupersample(static_cast<int>(g_video.Mode7Supersample));
  return -1;
}

void SorvexStartupLoopSwitches(SorvexSession* s) {
  const char* overlay = getenv("SORVEX_OVERLAY_SELFTEST");
  s->overlay_selftest_frame = overlay && *overlay ? (int)strtol(overlay, nullptr, 0) : -1;
  s->menu_pad_replay = getenv("SORVEX_MENU_PAD_REPLAY") != nullptr;
  const SorvexSelftestSwitches selftest = {s->overlay_selftest_frame, s->menu_pad_replay,
                                           getenv("SORVEX_TEST_ONLINE_MENU") != nullptr,
                                           getenv("SORVEX_TEST_ONLINE_SOURCE") != nullptr};
  SorvexSelftestStart(&selftest);
  SorvexLocalUiStart();
  const char* autoclose = getenv("SNESHALCYN_AUTOCLOSE_FRAMES");
  s->autoclose_frames = autoclose ? (int)strtol(autoclose, nullptr, 10) : 0;
  const char* bench = getenv("SORVEX_BENCHMARK");
  s->benchmark = bench && strcmp(bench, "1") == 0;
  if (s->benchmark && (s->autoclose_frames <= 0 || s->online))
    Die("Desktop benchmarking requires a finite offline frame limit");
  // A long unpaced run whose time goes into drawing: each pass still runs
  // every frame and presents the last, as a pass that catches up does.
  const char* every = getenv("SORVEX_BENCHMARK_PRESENT_EVERY");
  s->benchmark_present_every = 1;
  if (every) {
    const bool digit = every[0] >= '1' && every[0] <= '4' && every[1] == 0;
    if (!digit || !s->benchmark) Die("SORVEX_BENCHMARK_PRESENT_EVERY must be 1 to 4, with SORVEX_BENCHMARK=1");
    s->benchmark_present_every = every[0] - '0';
  }
}

void SorvexSessionRelease(SorvexSession* s) {
  free(s->image);
  s->image = nullptr;
}
