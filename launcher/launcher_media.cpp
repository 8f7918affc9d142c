// The model's operations for what the user attaches besides the image:
// save RAM import and clearing (with its ".bak"), MSU-1 music, mod presets,
// the audio device, player and room counts, and the other consoles' extras
// (multitap, memory cards, transfer paks, stylus, light gun, solar sensor,
// integer scaling, HD pack, password record). Each is gated by the host's
// offer or the profile, and every refusal is silent.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/memcard.h"
#include "platform/files.h"

namespace {

// Most operations here check the model and a host offer, profile or range, then change a field of
// m->settings in place; the save, card, pak and password ones also touch files. Work on the save
// runs through the small helpers at the top: a backup is made beside the save before the save is
// replaced or removed. Card and pak paths are stored first and then inspected, so the cached
// inspection fields follow the path just set. The player count depends on the multitap switch, and
// the number of pak ports depends on that count. The password is read back from disk after a write
// is attempted, so the text in the model comes from the file.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool is_profile(const LauncherModel* m, const char* id) { return m->profile && strcmp(m->profile->id, id) == 0; }

// Refuses a result longer than 599 characters even when the buffer is larger: a 595-character save
// path still gets its backup name, a 596-character one does not. Both callers treat a refusal as
// "no backup" and leave the save alone.
bool backup_path(const char* save, char* out, size_t size) {
  const int n = snprintf(out, size, "%s.bak", save);
  return n > 0 && n <= 599 && (size_t)n < size;
}

// Copies `from` over `to` through "<to>.tmp": the target changes only when
// every byte of the source arrived.
bool copy_replace(const char* from, const char* to) {
  char tmp[700];
  // snprintf returns the length it wanted to write, so a name that would be cut is refused here
  // instead of naming some other file.
  if (snprintf(tmp, sizeof tmp, "%s.tmp", to) >= (int)sizeof tmp) return false;
  // The size is taken before the copy and compared with the temporary file's size afterwards, so a
  // source that is cut short or grows meanwhile does not get renamed over the target.
  const int64_t expected = platform_file_size(from);
  if (expected < 0 || !lm_copy_file(from, tmp) || platform_file_size(tmp) != expected ||
      platform_file_rename_replace(tmp, to) != 0) {
    // Reached by a failed copy, a size mismatch and a failed rename alike, so that none of them
    // leaves the temporary file behind.
    remove(tmp);
    return false;
  }
  return true;
}

// Trims blanks and tabs at both ends, keeping at most size - 1 characters.
void set_trimmed(char* out, size_t size, const char* text) {
  // A null text clears the field, as an empty one does.
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
  // The cut comes after the trimming, so surrounding blanks do not use up room. The size must be
  // at least 1, or size - 1 would wrap around.
  if (n > size - 1) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// Fills the cached card fields of one slot from the host's inspector. The slot must already be 0
// or 1; the callers check it. All four fields are cleared first, so an empty path, a missing
// inspector or a failed inspection leaves no result of the previous card behind.
void inspect_memcard(LauncherModel* m, int slot) {
  m->memcard_inspected[slot] = m->memcard_valid[slot] = m->memcard_formatted[slot] = 0;
  m->memcard_used_mask[slot] = 0;
  auto inspect = m->host ? m->host->memcard_inspect : nullptr;
  const char* path = m->settings.memcard_path[slot];
  if (!inspect || !path[0]) return;
  uint8_t record[24] = {0};
  if (!inspect(path, record)) return;
  int32_t valid;
  // The first four bytes hold the valid flag as an int; memcpy reads it without assuming that the
  // byte array is aligned for one.
  memcpy(&valid, record, sizeof valid);
  uint16_t mask = 0;
  // Bytes 8 to 22 hold one used flag per block, packed into bits 0 to 14. With only record[8] and
  // record[10] set, the mask is 1 + 4 = 5.
  for (int b = 0; b < 15; b++)
    if (record[8 + b]) mask |= (uint16_t)(1u << b);
  m->memcard_used_mask[slot] = mask;
  // Set for a card that was read but is not valid too: inspected says that the mask is real, valid
  // says what the inspector thought of the card.
  m->memcard_inspected[slot] = 1;
  m->memcard_valid[slot] = valid != 0;
}

// The limit is the number of ports offered now, not the four the record stores. When fewer players
// are visible, the setters refuse the higher ports and their stored paths stay as they are.
bool tpak_port(const LauncherModel* m, int port) { return m && port >= 0 && port < launcher_model_pak_ports(m); }

// ---- Password record ----
constexpr char kPasswordMagic[8] = {'H', 'L', 'C', 'N', 'P', 'W', 'D', 0};
constexpr uint8_t kPasswordSeed = 0x5A;
constexpr uint8_t kPasswordMultiplier = 0x1F;
// 8 magic bytes, one byte fixed at 1, 12 digits and one check byte: 8 + 1 + 12 + 1 = 22. Reading
// and writing index these places directly, so a change of layout must be made in both.
constexpr int kPasswordRecordSize = 22;

// Folds the digits in order, keeping the low 8 bits after each multiplication, so swapping two
// digits normally changes the result. For digits starting 1, 1: 0x5A ^ 1 = 0x5B; 0x5B * 0x1F =
// 0xB05, cut to 0x05, and 0x05 ^ 1 = 0x04.
uint8_t password_check(const uint8_t digits[12]) {
  uint8_t v = kPasswordSeed ^ digits[0];
  for (int i = 1; i < 12; i++) v = (uint8_t)(v * kPasswordMultiplier) ^ digits[i];
  return v;
}

// Takes exactly twelve digits from 1 to 8, with blanks, line ends and dashes allowed anywhere:
// "1234-5678-1234" and "123456781234" give the same digits. On false the array may be partly
// filled.
bool parse_password(const char* text, uint8_t digits[12]) {
  int n = 0;
  for (const char* c = text; *c; c++) {
    if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == '-') continue;
    // The n == 12 test comes before the store, so a thirteenth digit is refused instead of written
    // past the array.
    if (*c < '1' || *c > '8' || n == 12) return false;
    digits[n++] = (uint8_t)(*c - '0');
  }
  return n == 12;
}

}  // namespace

// ---- Save RAM -----------------------------------------------------------------------

int lm_copy_file(const char* from, const char* to) {
  FILE* in = platform_file_open_regular(from);  // a FIFO or device would block or never end
  if (!in) return 0;
  FILE* out = platform_file_open_write(to, "wb");
  if (!out) {
    fclose(in);
    return 0;
  }
  const bool copied = platform_file_copy_stream(in, out);
  fclose(in);
  // fclose stands first so that the file is closed even after a failed copy. Its result counts
  // because buffered bytes may only reach the disk, and fail, at that point.
  return fclose(out) == 0 && copied;
}

// The largest battery save a cartridge carries; with no save yet, a larger
// (or empty) file cannot be one.
constexpr int64_t kSramMaxBytes = 131072;

void launcher_model_import_sram(LauncherModel* m, const char* path) {
  if (!m || !m->sram_path || !*m->sram_path || !path || !*path) return;
  // Everything is checked before anything is written: a wrong pick leaves
  // the save and its backup as they were.
  char why[600];
  // Opened only to learn whether the pick is a readable regular file and, if not, to get the
  // reason for the status line; the copy opens it again later.
  FILE* in = platform_file_open_regular_err(path, why, sizeof why);
  if (!in) {
    snprintf(m->sram_status, sizeof m->sram_status, "Not imported: %.*s", utf8_fit(why, 230), why);
    return;
  }
  fclose(in);
  const int64_t size = platform_file_size(path);
  const int64_t current = platform_file_size(m->sram_path);
  // An existing save fixes the exact size: over an 8192-byte save only an 8192-byte file fits. A
  // negative current size means there is no save, and then 1 to 131072 bytes are accepted.
  const bool fits = current >= 0 ? size == current : size > 0 && size <= kSramMaxBytes;
  if (!fits) {
    if (current >= 0)
      snprintf(m->sram_status, sizeof m->sram_status, "Not imported: %.*s is %lld bytes; the save RAM is %lld bytes.",
               utf8_fit(lm_file_part(path), 100), lm_file_part(path), (long long)size, (long long)current);
    else
      snprintf(m->sram_status, sizeof m->sram_status, "Not imported: %.*s is %lld bytes, not a battery save.",
               utf8_fit(lm_file_part(path), 100), lm_file_part(path), (long long)size);
    return;
  }
  char bak[700];
  // With no current save the whole test is skipped and bak stays unset, which is why the success
  // message below reads it only when current >= 0.
  if (current >= 0 && (!backup_path(m->sram_path, bak, sizeof bak) || !copy_replace(m->sram_path, bak))) {
    safe_copy(m->sram_status, sizeof m->sram_status, "Not imported: the current save could not be backed up.");
    return;  // no backup, no import: the save stays as it is
  }
  // The picked file goes through a temporary file as well, so a failure here leaves the old save
  // in place, which the message relies on.
  if (!copy_replace(path, m->sram_path)) {
    safe_copy(m->sram_status, sizeof m->sram_status, "Not imported: the save could not be written; it is unchanged.");
    return;
  }
  const char* backup = current >= 0 ? lm_file_part(bak) : "";
  // Both formats share one argument list. The shorter one has no place for the backup name, and
  // printf ignores surplus arguments.
  snprintf(m->sram_status, sizeof m->sram_status, current >= 0 ? "Imported %.*s; the previous save is in %.*s."
                                                                : "Imported %.*s.",
           utf8_fit(lm_file_part(path), 100), lm_file_part(path), utf8_fit(backup, 100), backup);
}

void launcher_model_clear_sram(LauncherModel* m) {
  if (!m || !m->sram_path || !platform_file_exists(m->sram_path)) return;
  char bak[700];
  // The order matters: the save is removed only after its copy succeeded. A path too long for a
  // backup name or a failed copy therefore means nothing is cleared.
  if (backup_path(m->sram_path, bak, sizeof bak) && lm_copy_file(m->sram_path, bak)) remove(m->sram_path);
}

// ---- MSU-1 music, presets, audio device ---------------------------------------------------

void launcher_model_toggle_msu1(LauncherModel* m) {
  if (m && m->offers_msu1) m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* folder) {
  if (m) safe_copy(m->settings.msu1_dir, sizeof m->settings.msu1_dir, folder);
}

// Returns 1 when the choice was stored, 0 when it was refused and the old one kept. A null or
// empty name clears the choice. Unlike the toggle, which accepts any nonzero offer, this needs
// offers_msu1 to be exactly 1.
int launcher_model_set_msu1_pack(LauncherModel* m, const char* name) {
  if (!m || m->offers_msu1 != 1 || m->msu1_pack_count < 1 || !m->msu1_packs) return 0;
  if (!name || !*name) {
    m->settings.msu1_pack[0] = 0;
    return 1;
  }
  // A name that does not fit is refused rather than shortened, since a shortened one would no
  // longer equal the pack's id.
  if (strlen(name) >= sizeof m->settings.msu1_pack) return 0;
  for (int i = 0; i < m->msu1_pack_count; i++)
    if (m->msu1_packs[i].id && strcmp(m->msu1_packs[i].id, name) == 0) {
      safe_copy(m->settings.msu1_pack, sizeof m->settings.msu1_pack, name);
      return 1;
    }
  return 0;
}

// Presets count only when all four provider slots are filled, so a nonzero answer lets the caller
// use them without further checks. An answer outside 1 to 64 gives 0, not the nearest limit: 65
// presets count as none.
int launcher_model_preset_count(const LauncherModel* m) {
  const HalcynLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->preset_count || !p->preset_get || !p->preset_current || !p->preset_apply) return 0;
  const int n = p->preset_count(p->user);
  return n >= 1 && n <= 64 ? n : 0;
}

// Looks the name up among the provider's own presets before applying it, so an unknown name
// returns 0 without a call to preset_apply and leaves the status text as it was. The first preset
// with that id decides.
int launcher_model_apply_preset(LauncherModel* m, const char* name) {
  const int n = launcher_model_preset_count(m);
  if (!n || !name) return 0;
  const HalcynLauncherCModProvider* p = m->mod_provider;
  for (int i = 0; i < n; i++) {
    HalcynLauncherCModPreset preset;
    memset(&preset, 0, sizeof preset);
    if (!p->preset_get(p->user, i, &preset)) continue;
    // The record comes from the provider, so its id is ended by force before strcmp reads it.
    preset.id[sizeof preset.id - 1] = 0;
    if (strcmp(preset.id, name) != 0) continue;
    // The provider edits the settings record the model commits.
    if (p->preset_apply(p->user, name, reinterpret_cast<HalcynLauncherCModPresetState*>(&m->settings))) {
      m->mods_status[0] = 0;
      return 1;
    }
    const char* error = p->last_error ? p->last_error(p->user) : nullptr;
    safe_copy(m->mods_status, sizeof m->mods_status, error && *error ? error : "Unable to apply preset");
    return 0;
  }
  return 0;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
  if (m) safe_copy(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
  return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

// ---- Players and room size ------------------------------------------------------------------

int launcher_model_visible_player_count(const LauncherModel* m) {
  if (!m) return 1;
  const int n = clamp(m->players, 1, 8);
  // Without the multitap a psx game shows at most two players: with players = 4 the answer is 2
  // with the switch off and 4 with it on. Other profiles ignore the switch.
  return is_profile(m, "psx") && n > 2 && !m->settings.multitap ? 2 : n;
}

// Prefers the limit from the netplay callbacks and falls back to the game's player count, with
// both results kept within 2 to 8. It expects netplay to be set whenever netplay_enabled is.
int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan) {
  if (!m) return 2;
  const HalcynLauncherCNetplayCallbacks* n = m->netplay;
  if (m->netplay_enabled && n->create_max_slots) {
    const int slots = n->create_max_slots(n->context, lan ? 1 : 0);
    // An answer below 2 is no usable room and falls through to the player count: slots 0 with
    // players 4 gives 4, while slots 12 gives 8.
    if (slots >= 2) return slots > 8 ? 8 : slots;
  }
  return m->players <= 1 ? 2 : (m->players > 8 ? 8 : m->players);
}

// ---- Multitap ---------------------------------------------------------------------------------

int launcher_model_multitap_available(const LauncherModel* m) {
  return m && is_profile(m, "psx") && m->players > 2;
}

int launcher_model_multitap_enabled(const LauncherModel* m) {
  return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
  if (!launcher_model_multitap_available(m)) return;
  m->settings.multitap = !m->settings.multitap;
  // Switching the multitap off brings the visible players down to two, so a configuration page on
  // index 2 or above moves back to index 1.
  if (!m->settings.multitap && m->config_player >= 2) m->config_player = 1;
}

int launcher_model_multitap_analog_available(const LauncherModel* m) {
  // Refused in just one case: the host does not offer pad mode sync and its default pad mode is 2.
  // Either condition alone leaves the switch available.
  return launcher_model_multitap_available(m) && !(!m->offers_pad_mode_sync && m->default_pad_mode == 2);
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
  if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

// ---- Memory cards ------------------------------------------------------------------------------

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
  if (!m || slot < 0 || slot > 1) return;
  safe_copy(m->settings.memcard_path[slot], sizeof m->settings.memcard_path[slot], path);
  inspect_memcard(m, slot);
}

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
  if (!m || slot < 0 || slot > 1 || halcynui_memcard_format_file(path) != 0) return;
  launcher_model_set_memcard_path(m, slot, path);
  // Must follow the path setter, because the inspection it runs clears this flag.
  m->memcard_formatted[slot] = 1;
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
  if (m && slot >= 0 && slot <= 1) m->settings.memcard_enabled[slot] = !m->settings.memcard_enabled[slot];
}

// Despite the name this returns a bit mask, bit b for block b, not a number of blocks: a card
// using blocks 0 and 1 gives 3.
int launcher_model_memcard_blocks_used(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return 0;
  if (m->memcard_inspected[slot]) return m->memcard_used_mask[slot];
  // A card just formatted has no used blocks, and a host with its own inspector that gave no
  // result shows 0 instead of falling through to the preview.
  if (m->memcard_formatted[slot] || (m->host && m->host->memcard_inspect)) return 0;
  if (m->profile && m->profile->memcard_inspector) {
    uint8_t record[24] = {0};
    // The profile's inspector fills the same record layout, but its result is not cached: the card
    // is inspected again on each call.
    if (m->profile->memcard_inspector(m->settings.memcard_path[slot], record)) {
      uint16_t mask = 0;
      for (int b = 0; b < 15; b++)
        if (record[8 + b]) mask |= (uint16_t)(1u << b);
      return mask;
    }
  }
  // As masks, 37 is 32 + 4 + 1, so blocks 0, 2 and 5, and 9 is 8 + 1, so blocks 0 and 3.
  return slot == 0 ? 37 : 9;  // the preview a console without an inspector shows
}

// ---- Transfer paks -----------------------------------------------------------------------------

int launcher_model_pak_ports(const LauncherModel* m) {
  if (!m) return 0;
  int n = launcher_model_visible_player_count(m);
  if (n > 4) n = 4;
  // The host's own port count limits the result only when the profile declares no pak ports. Six
  // visible players first become 4, and with host_pak_ports = 1 and no such profile they become 1.
  if ((!m->profile || !m->profile->tpak_ports) && n > m->host_pak_ports) n = m->host_pak_ports;
  return clamp(n, 0, 4);
}

void lm_inspect_tpak(LauncherModel* m, int port) {
  // Checks the four stored ports rather than the ports offered now, so a port can be inspected
  // while too few players are visible for it.
  if (!m || port < 0 || port > 3) return;
  memset(m->tpak_info[port], 0, sizeof m->tpak_info[port]);
  m->tpak_info_valid[port] = 0;
  auto inspect = m->host ? m->host->tpak_inspect : nullptr;
  const char* rom = m->settings.tpak_rom[port];
  if (!inspect || !rom[0]) return;
  uint8_t record[152] = {0};
  // The inspector gets null rather than an empty string when no save is chosen.
  const char* save = m->settings.tpak_save[port][0] ? m->settings.tpak_save[port] : nullptr;
  if (!inspect(rom, save, record)) return;
  // Copied only after success: whatever a failed inspector left in the local record is dropped,
  // and the model keeps the zeros set above.
  memcpy(m->tpak_info[port], record, sizeof record);
  m->tpak_info_valid[port] = 1;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
  if (!tpak_port(m, port)) return;
  safe_copy(m->settings.tpak_rom[port], sizeof m->settings.tpak_rom[port], path);
  // Choosing a ROM switches the pak on, even one switched off by hand. An empty path leaves the
  // state as it was.
  if (m->settings.tpak_rom[port][0]) m->settings.tpak_state[port] = 1;
  lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
  if (!tpak_port(m, port)) return;
  safe_copy(m->settings.tpak_save[port], sizeof m->settings.tpak_save[port], path);
  lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
  if (!tpak_port(m, port)) return;
  m->settings.tpak_rom[port][0] = m->settings.tpak_save[port][0] = 0;
  m->settings.tpak_state[port] = 0;
  lm_inspect_tpak(m, port);
}

int launcher_model_tpak_enabled(const LauncherModel* m, int port) {
  if (!tpak_port(m, port)) return 0;
  // The state has three values: 1 on, -1 off, and 0 undecided, which counts as on exactly when a
  // ROM is set.
  const int state = m->settings.tpak_state[port];
  return state == 1 || (state == 0 && m->settings.tpak_rom[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel* m, int port) {
  // Turns the effective state into an explicit one: state 0 with a ROM reads as on and becomes -1,
  // state 0 without one becomes 1. Only clearing the pak brings 0 back.
  if (tpak_port(m, port)) m->settings.tpak_state[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

// ---- Stylus, light gun, solar sensor, display extras ------------------------------------------

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && m->offers_virtual_stylus; }

int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
  // 0 counts as on, so a setting not yet touched enables the stylus; the first toggle then stores
  // -1.
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
  if (launcher_model_virtual_stylus_available(m))
    m->settings.virtual_stylus = m->settings.virtual_stylus == -1 ? 1 : -1;
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
  if (!m || !m->offers_zapper) return;
  m->zapper_mouse_on = !m->zapper_mouse_on;
  // Stored as 1 or -1, so a choice of "off" differs from a 0 in the record. When binds are not
  // kept in the settings, both gun flags are handed over together, so the other one must be
  // current too.
  if (m->binds_in_settings) m->settings.zapper_mouse = m->zapper_mouse_on ? 1 : -1;
  else launcher_binds_set_zapper(m->zapper_mouse_on, m->zapper_crosshair_on);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
  if (!m || !m->offers_zapper) return;
  m->zapper_crosshair_on = !m->zapper_crosshair_on;
  if (m->binds_in_settings) m->settings.zapper_crosshair = m->zapper_crosshair_on ? 1 : -1;
  else launcher_binds_set_zapper(m->zapper_mouse_on, m->zapper_crosshair_on);
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
  if (m && m->offers_solar) set_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
  if (m && m->offers_solar) set_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int source) {
  if (m && m->offers_solar) m->settings.solar_source = source ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int level) {
  // Out-of-range levels are pulled to the nearest end rather than refused: 12 becomes 8 and -1
  // becomes 0.
  if (m && m->offers_solar) m->settings.solar_manual_level = clamp(level, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int value) {
  if (m && m->offers_solar) m->settings.solar_full_sun = clamp(value, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
  if (m && m->offers_integer_scale) m->settings.integer_scale = !m->settings.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
  if (m && m->offers_hdpack) m->settings.hdpack_enabled = !m->settings.hdpack_enabled;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* folder) {
  if (m) safe_copy(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, folder);
}

// ---- Password record ----------------------------------------------------------------------------

void launcher_model_password_reload(LauncherModel* m) {
  if (!m) return;
  // Cleared before anything is read, so each early return below leaves an empty password instead
  // of an old one.
  m->password_text[0] = 0;
  const HalcynLauncherCHost* h = m->host;
  // A record file takes precedence over a text file. If the record cannot be read or is not valid,
  // the text file is not tried.
  if (h && h->password_record_file && *h->password_record_file) {
    FILE* f = platform_file_open_regular_note(h->password_record_file, "media");
    if (!f) return;
    uint8_t r[kPasswordRecordSize];
    const bool got = (h->password_record_offset <= 0 || fseek(f, (long)h->password_record_offset, SEEK_SET) == 0) &&
                     fread(r, 1, sizeof r, f) == sizeof r;
    fclose(f);
    if (!got || memcmp(r, kPasswordMagic, 8) != 0 || r[8] != 1) return;
    // The same 1 to 8 range the parser enforces, checked here because the bytes come from disk.
    for (int i = 0; i < 12; i++)
      if (r[9 + i] < 1 || r[9 + i] > 8) return;
    if (password_check(r + 9) != r[21]) return;
    const uint8_t* d = r + 9;
    snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
             d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
  } else if (h && h->password_text_file && *h->password_text_file) {
    FILE* f = platform_file_open_regular_note(h->password_text_file, "media");
    if (!f) return;
    char line[256];
    if (fgets(line, sizeof line, f)) {
      // Only the first line counts, and it ends at the first CR or LF, so a file with Windows line
      // ends gives the same text.
      line[strcspn(line, "\r\n")] = 0;
      safe_copy(m->password_text, sizeof m->password_text, line);
    }
    fclose(f);
  }
}

int launcher_model_password_commit(LauncherModel* m, const char* text) {
  if (!m || !m->host) return 0;
  const HalcynLauncherCHost* h = m->host;
  if (h->password_record_file && *h->password_record_file) {
    uint8_t digits[12];
    if (!text || !parse_password(text, digits)) return 0;
    // "r+b" comes first because it keeps the other contents of an existing file; "w+b" creates the
    // file, but would empty one that was there.
    FILE* f = platform_file_open_write(h->password_record_file, "r+b");
    if (!f) f = platform_file_open_write(h->password_record_file, "w+b");
    if (!f) return 0;
    const int64_t offset = h->password_record_offset < 0 ? 0 : h->password_record_offset;
    int64_t size = h->password_record_min_size <= 0 ? 2048 : h->password_record_min_size;
    // The file must at least reach the end of the record: with offset 3000 and no minimum, 2048
    // becomes 3022.
    if (size < offset + kPasswordRecordSize) size = offset + kPasswordRecordSize;
    fseek(f, 0, SEEK_END);
    const uint8_t zero[256] = {0};
    // Appends zeros only up to the wanted size: a 100-byte file going to 2048 gets seven blocks of
    // 256 and one of 156. A longer file is left alone, and a failed ftell skips the loop.
    for (int64_t have = ftell(f); have >= 0 && have < size;) {
      const size_t step = (size_t)(size - have < (int64_t)sizeof zero ? size - have : (int64_t)sizeof zero);
      if (fwrite(zero, 1, step, f) != step) break;
      have += (int64_t)step;
    }
    uint8_t r[kPasswordRecordSize];
    memcpy(r, kPasswordMagic, 8);
    r[8] = 1;
    memcpy(r + 9, digits, 12);
    r[21] = password_check(digits);
    const bool ok = fseek(f, (long)offset, SEEK_SET) == 0 && fwrite(r, 1, sizeof r, f) == sizeof r;
    // Closed in its own statement, so it happens even after a failed write, and before the reload
    // opens the file again.
    const bool closed = fclose(f) == 0;
    launcher_model_password_reload(m);
    return ok && closed;
  }
  if (h->password_text_file && *h->password_text_file) {
    // A null text is written as an empty line, which the reload reads back as no password.
    const std::string line = std::string(text ? text : "") + "\n";
    char why[4400];
    const bool ok = platform_file_write_atomic(h->password_text_file, line.data(), line.size(), why, sizeof why) == 0;
    if (!ok) fprintf(stderr, "[media] %s\n", why);
    launcher_model_password_reload(m);
    return ok;
  }
  return 0;
}
