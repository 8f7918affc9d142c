// Discs and BIOS in the launcher model (disc-based consoles and consoles
// whose BIOS the host checks): the disc set with per-slot paths, subchannel
// files and sibling autofill, matching the chosen image to its slot, the
// disc identity record, and the BIOS choice with its verification, switch
// confirmation and rollback. The SNES host offers none of this.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "launcher/launcher_model.h"

// Keeps the selected disc, the loaded ROM and the BIOS choice in step inside one LauncherModel.
// Disc paths are stored per slot, and a change to the selected slot is passed on to
// launcher_model_set_rom. A BIOS request is verified first, then stored, refused, or held as a
// pending switch that ends in lm_complete_bios_switch or lm_rollback_bios_switch. While a switch
// is pending, settings.bios_path already holds the new file and bios_previous_path the one to
// return to. The status flags describe settings.bios_path, so they are refreshed after that path
// changes.
const char kLauncherFallbackDiscSerial[11] = "HLCN-00001";

namespace {

// The 176-byte record a BIOS verifier fills.
struct BiosRecord {
  // Either usable or builtin makes the BIOS ready; builtin also makes launcher_model_bios_applies
  // answer 0.
  int32_t usable;
  int32_t flag2;
  char message[160];
  int32_t needs_regen;
  int32_t builtin;
};
// The host's verifier writes through a pointer to this record, so its layout is fixed: 4 + 4 + 160
// + 4 + 4 = 176 bytes.
static_assert(sizeof(BiosRecord) == 176, "BIOS verifier record");

constexpr const char* kRegenMessage =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

bool ends_with_ci(const char* s, const char* tail) {
  const size_t n = strlen(s), t = strlen(tail);
  return n >= t && lps_streq_ci(s + n - t, tail);
}

// Also proves m->host is set, so a caller may use the host's callbacks after this check.
bool valid_slot(const LauncherModel* m, int slot) { return m && m->host && slot >= 0 && slot < m->disc_count; }

// Full path within 260 characters, else the path itself; at most 511.
void resolve_full(const char* path, char* out, size_t size) {
  // realpath fails for a file that does not exist, and the path is then kept as it was given.
  char full[PATH_MAX];
  if (path && *path && realpath(path, full) && strlen(full) < 260) safe_copy(out, size, full);
  else safe_copy(out, size, path);
}

// Verifies `bios` (empty: the open BIOS) into the record: 1 ok, 0 failed,
// -1 when the host has no verifier of either kind.
int verify_bios(const LauncherModel* m, const char* bios, BiosRecord* r) {
  // Cleared first, so a field the verifier leaves alone reads as 0 and the message as empty.
  memset(r, 0, sizeof *r);
  const HalcynLauncherCHost* h = m->host;
  // bios_verify wins over bios_check when the host has both; it also gets the ROM path, empty
  // until a ROM is chosen.
  if (h && h->bios_verify) return h->bios_verify(h->bios_user, bios, m->rom_chosen ? m->rom_path : "", r) ? 1 : 0;
  if (h && h->bios_check) return h->bios_check(bios, r) ? 1 : 0;
  return -1;
}

void store_bios(LauncherModel* m, const char* path) {
  char full[512];
  resolve_full(path, full, sizeof full);
  // The path is copied out before the model's fields are written and cleared, so it may point into
  // one of them.
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, full);
  m->bios_requested_path[0] = 0;
  m->bios_switch_pending = 0;
  m->bios_previous_path[0] = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Replaces every "<label>[ ]<from>" (label in any case, the number not
// followed by a digit) with the target number; the count of replacements.
int replace_disc_number(const char* path, const char* label, int from, int to, char* out, size_t size) {
  char number[16], target[16];
  snprintf(number, sizeof number, "%d", from);
  snprintf(target, sizeof target, "%d", to);
  const size_t ln = strlen(label), nn = strlen(number);
  size_t o = 0;
  int count = 0;
  for (const char* p = path; *p;) {
    // With label "disc ", from 1 and to 2, "Game (Disc 1).cue" becomes "Game (Disc 2).cue", while
    // "Disc 12" is left alone because a digit follows the 1. The tests run left to right and stop
    // at the first mismatch, which keeps the reads inside the string.
    bool hit = strncasecmp(p, label, ln) == 0 && strncmp(p + ln, number, nn) == 0 && !isdigit((unsigned char)p[ln + nn]);
    const char* copy = p;
    size_t copy_n = 1;
    if (hit) copy_n = ln;
    // Leaves 16 bytes for the target number and the NUL. A path that does not fit answers 0, as if
    // nothing matched, and out is then not terminated.
    if (o + copy_n + 16 >= size) return 0;
    memcpy(out + o, copy, copy_n);
    o += copy_n;
    p += copy_n;
    if (hit) {
      // The label was copied from the path itself, so its upper and lower case survive; only the
      // number changes.
      memcpy(out + o, target, strlen(target));
      o += strlen(target);
      p += nn;
      count++;
    }
  }
  out[o] = 0;
  return count;
}

}  // namespace

// ---- Discs ------------------------------------------------------------------------

void launcher_model_select_disc(LauncherModel* m, int slot) {
  if (!valid_slot(m, slot) || slot == m->disc_selected) return;
  m->disc_selected = slot;
  char path[512];
  safe_copy(path, sizeof path, launcher_model_disc_path(m, slot));
  launcher_model_set_rom(m, path);
}

void launcher_model_set_disc_path(LauncherModel* m, int slot, const char* path) {
  if (!valid_slot(m, slot)) return;
  char chosen[512];
  // An .sbi file is not stored as the disc: the host's resolver takes the slot's image and the SBI
  // and writes the path to store into chosen. If it refuses, the slot keeps its old path.
  if (path && ends_with_ci(path, ".sbi")) {
    auto resolve = m->host->sbi_resolve;
    m->media_status[0] = 0;
    char image[512];
    safe_copy(image, sizeof image, launcher_model_disc_path(m, slot));
    if (!resolve || !image[0]) {
      safe_copy(m->media_status, sizeof m->media_status,
                "Select a supported disc first, then select its matching SBI file.");
      return;
    }
    chosen[0] = 0;
    if (!resolve(image, path, chosen, sizeof chosen, m->media_status, sizeof m->media_status)) return;
  } else {
    safe_copy(chosen, sizeof chosen, path);
  }
  safe_copy(m->disc_paths[slot], sizeof m->disc_paths[slot], chosen);
  // Other slots only remember their path; the ROM changes when the path belongs to the selected
  // slot.
  if (slot == launcher_model_disc_selected(m)) {
    char effective[512];
    safe_copy(effective, sizeof effective, launcher_model_disc_path(m, slot));
    launcher_model_set_rom(m, effective);
  }
}

int launcher_model_autofill_sibling_discs(LauncherModel* m) {
  if (!m || m->disc_count < 2) return 0;
  int ready = -1;
  // The first ready slot gives the name pattern that the other slots are derived from.
  for (int i = 0; i < m->disc_count && ready < 0; i++)
    if (launcher_model_disc_ready(m, i)) ready = i;
  if (ready < 0) return 0;
  char pattern[512];
  safe_copy(pattern, sizeof pattern, launcher_model_disc_path(m, ready));
  const int from = launcher_model_disc_number(m, ready);
  // Tried in order with and without the blank; the first label that leads to a file that opens
  // fills the slot.
  static const char* const kLabels[] = {"disc ", "disc", "cd ", "cd"};
  int filled = 0;
  for (int slot = 0; slot < m->disc_count; slot++) {
    // A ready slot is never overwritten, but one whose path is set and not ready may be.
    if (slot == ready || launcher_model_disc_ready(m, slot)) continue;
    for (const char* label : kLabels) {
      char candidate[600];
      // A count of 0 means the label is not in the pattern, so the candidate would only be the
      // ready disc's own path again.
      if (!replace_disc_number(pattern, label, from, launcher_model_disc_number(m, slot), candidate, sizeof candidate) ||
          strlen(candidate) > 511 || !lm_file_opens(candidate))
        continue;
      launcher_model_set_disc_path(m, slot, candidate);
      filled++;
      break;
    }
  }
  return filled;
}

void lm_match_disc_slot(LauncherModel* m) {
  if (m->disc_count <= 0) {
    m->disc_selected = -1;
    return;
  }
  // An index outside the set falls back to slot 0, so the array accesses below stay in range.
  if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
  if (m->rom_path[0] && m->host) {
    char stem[128], slot_stem[128];
    lm_path_stem(m->rom_path, stem);
    int found = -1;
    for (int i = 0; i < m->disc_count && found < 0; i++) {
      const char* p = launcher_model_disc_path(m, i);
      lm_path_stem(p, slot_stem);
      if (strcmp(p, m->rom_path) == 0 || (p[0] && strcmp(slot_stem, stem) == 0)) found = i;
    }
    // A ROM that matches no slot by path or stem goes into the selected slot, but only if it was
    // chosen; otherwise the slots stay as they are.
    if (found >= 0) m->disc_selected = found;
    else if (m->rom_chosen)
      safe_copy(m->disc_paths[m->disc_selected], sizeof m->disc_paths[0], m->rom_path);
  }
  m->settings.disc_number = m->host ? launcher_model_disc_number(m, m->disc_selected) : 0;
}

void lm_refresh_disc_identity(LauncherModel* m) {
  LauncherDiscIdentity& id = m->disc_identity;
  memset(&id, 0, sizeof id);
  if (m->rom_chosen && m->host && m->host->disc_identify) {
    LauncherDiscIdentity r;
    memset(&r, 0, sizeof r);
    // A host that cannot identify the disc leaves the record all zero; the profile and the
    // fallback are not tried after it.
    if (!m->host->disc_identify(m->rom_path, &r)) return;
    id = r;
    // The callback fills fixed arrays, so the last byte of each is set to 0 to end the text
    // whatever was written.
    id.game_id[15] = id.region[7] = id.fingerprint[64] = id.title[159] = 0;
    return;
  }
  if (m->profile && m->profile->disc_identify) {
    m->profile->disc_identify(m, &id);
    return;
  }
  if (!m->rom_chosen) return;
  // The fallback leaves netplay_verified and the fingerprint at zero, so on a disc-based profile
  // launcher_model_netplay_disc_ok still refuses it.
  safe_copy(id.game_id, sizeof id.game_id, kLauncherFallbackDiscSerial);
  safe_copy(id.region, sizeof id.region, m->region && *m->region ? m->region : "NTSC-U");
  id.identified = 1;
  id.status = 1;
}

// ---- BIOS ---------------------------------------------------------------------------

int launcher_model_bios_applies(const LauncherModel* m) { return m && m->uses_bios && !m->bios_builtin; }

int launcher_model_bios_missing(const LauncherModel* m) { return launcher_model_bios_applies(m) && !m->bios_ready; }

void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  // Everything starts as not ready, so the early returns below only have to set what holds.
  m->bios_ready = m->bios_flag2 = m->bios_needs_regen = m->bios_builtin = m->bios_unusable = 0;
  m->bios_message[0] = 0;
  if (!m->uses_bios) {
    m->bios_ready = 1;
    return;
  }
  const char* bios = m->settings.bios_path;
  BiosRecord r;
  const int verified = verify_bios(m, bios, &r);
  // Without a verifier, an empty path counts as ready and a named file only has to open.
  if (verified < 0) {
    if (!bios[0]) {
      m->bios_ready = 1;
      safe_copy(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
    } else if (lm_file_opens(bios)) {
      m->bios_ready = 1;
    } else {
      safe_copy(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
    }
    return;
  }
  if (!verified) {
    safe_copy(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
    return;
  }
  r.message[sizeof r.message - 1] = 0;
  m->bios_builtin = r.builtin != 0;
  m->bios_ready = r.usable || r.builtin;
  m->bios_flag2 = r.flag2 != 0;
  // Only a named file can need regeneration; with an empty path the record's flag is ignored.
  m->bios_needs_regen = bios[0] && r.needs_regen;
  safe_copy(m->bios_message, sizeof m->bios_message, r.message);
  if (!bios[0] && !m->bios_message[0] && m->bios_ready && !(m->host && m->host->bios_status_label))
    safe_copy(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  char candidate[512];
  resolve_full(path ? path : "", candidate, sizeof candidate);
  // Asking for the BIOS already set changes nothing, so no verification runs and no dialog opens.
  if (candidate[0] ? lps_streq_ci(candidate, m->settings.bios_path) : !m->settings.bios_path[0]) return;
  BiosRecord r;
  const int verified = verify_bios(m, candidate, &r);
  // With no verifier, or when going back to the open BIOS, there is nothing to confirm and the
  // path is stored at once.
  if (verified < 0 || !candidate[0]) {
    store_bios(m, candidate);
    return;
  }
  r.message[sizeof r.message - 1] = 0;
  // A failed verification takes the same route as a BIOS that needs regeneration; only a verified
  // but unusable file is refused outright, with the current path kept.
  const bool regen = !verified || r.needs_regen;
  if (!regen) {
    if (r.usable) {
      store_bios(m, candidate);
    } else {
      safe_copy(m->bios_message, sizeof m->bios_message, r.message[0] ? r.message : "That file is not a usable BIOS.");
      m->bios_unusable = 1;
    }
    return;
  }
  const char* message = !verified ? "BIOS verification failed." : r.message[0] ? r.message : kRegenMessage;
  safe_copy(m->bios_requested_path, sizeof m->bios_requested_path, candidate);
  safe_copy(m->bios_message, sizeof m->bios_message, message);
  if (!m->setup_wizard_open) {
    m->bios_confirm_open = 1;
    return;
  }
  // Inside the wizard the switch happens at once; the job's end decides it.
  if (!m->bios_switch_pending) safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
  // If A is set and B and then C are chosen while the switch is pending, bios_previous_path stays
  // A, so a rollback returns to A and not to B.
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, candidate);
  m->bios_switch_pending = 1;
  // The refresh rewrites bios_message and may leave it empty; the reason for the switch is then
  // put back.
  char kept[256];
  safe_copy(kept, sizeof kept, m->bios_message);
  launcher_model_refresh_bios_status(m);
  if (!m->bios_message[0]) safe_copy(m->bios_message, sizeof m->bios_message, kept);
}

// Stores the path without the confirmation step; verification here only sets the status shown.
void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
  if (m) store_bios(m, path ? path : "");
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
  if (!m) return;
  m->bios_confirm_open = 0;
  m->bios_requested_path[0] = 0;
  // settings.bios_path was not touched by the request, so the refresh brings back the current
  // BIOS's own message.
  launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
  // While a job runs the dialog stays open and nothing is switched.
  if (!m || m->job_running) return;
  m->bios_confirm_open = 0;
  // Must come before the next copy, which overwrites the path a rollback needs.
  safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_requested_path);
  m->bios_switch_pending = 1;
  launcher_model_refresh_bios_status(m);
  // Without the wizard no job can complete the switch, so it is undone.
  if (m->offers_setup_wizard) lm_run_bios_regen(m);
  else lm_rollback_bios_switch(m);
}

int launcher_model_bios_blocks_play(const LauncherModel* m) {
  if (!m || !m->uses_bios || m->job_running || !m->rom_chosen || strcmp(m->rom_size_label, "--") == 0) return 0;
  // A disc-based game whose disc status is 0 or 3 is not held up on account of the BIOS.
  if (m->profile && m->profile->disc_based && (m->disc_identity.status == 0 || m->disc_identity.status == 3))
    return 0;
  if (!m->settings.bios_path[0]) return 0;
  // Blocks even when the BIOS is otherwise ready, and before the host's status label is
  // considered.
  if (m->bios_needs_regen) return 1;
  return !m->bios_ready && !(m->host && m->host->bios_status_label);
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
  if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
  if (m) m->bios_play_prompt_open = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  // An empty path skips confirmation in the request, so the switch to the open BIOS is immediate.
  launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  lm_run_bios_regen(m);
}

int launcher_model_bios_prepare_available(const LauncherModel* m) {
  return m && m->offers_setup_wizard && m->host->bios_prepare;
}

// A null or empty host text gives the built-in wording; the note and the button follow the same
// rule.
const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
  const char* t = m && m->host ? m->host->bios_prepare_title : nullptr;
  return t && *t ? t : "Prepare this BIOS";
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
  const char* t = m && m->host ? m->host->bios_prepare_note : nullptr;
  return t && *t ? t
                 : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                   "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
  const char* t = m && m->host ? m->host->bios_prepare_button : nullptr;
  return t && *t ? t : "Prepare BIOS";
}

int launcher_model_netplay_disc_ok(const LauncherModel* m) {
  if (!m || !m->netplay_enabled) return 0;
  if (!m->profile || !m->profile->disc_based) return 1;
  const LauncherDiscIdentity& id = m->disc_identity;
  // A disc-based game needs all four: a chosen ROM, status 1, the verified mark and a fingerprint
  // that is not empty.
  return m->rom_chosen && id.status == 1 && id.netplay_verified && id.fingerprint[0];
}

// Keeps the new path in settings and drops the old one, so a later rollback finds nothing pending
// and leaves the path alone.
void lm_complete_bios_switch(LauncherModel* m) {
  m->bios_requested_path[0] = m->bios_previous_path[0] = 0;
  m->bios_switch_pending = 0;
  lm_persist_setup_sidecars(m);
}

void lm_rollback_bios_switch(LauncherModel* m) {
  // With no switch pending, bios_previous_path can be empty, and copying it would erase the BIOS
  // in use.
  if (m->bios_switch_pending)
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_previous_path);
  m->bios_requested_path[0] = m->bios_previous_path[0] = 0;
  m->bios_switch_pending = 0;
  // The flags still describe the abandoned file, so they are refreshed once the old path is back.
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}
