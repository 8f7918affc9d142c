// The first-run setup wizard of setup-wizard hosts (consoles whose game is
// built on the user's machine from the user's own disc and BIOS): the
// toolchain step, the BIOS regeneration, the finishing rule, and the setup
// sidecars rom.cfg, disc.cfg and bios.cfg, or the same choices handed to a
// host that keeps them itself. The long steps run as preparation jobs.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "platform/files.h"

namespace {

// Also establishes that the host pointer is set, which has_disc_prepare relies on.
bool wizard_host(const LauncherModel* m) { return m && m->offers_setup_wizard && m->host; }

bool has_disc_prepare(const LauncherModel* m) { return m->host->disc_prepare || m->host->disc_prepare_simple; }

// A size label of "--" means the chosen image has no known size, and it then does not count as
// selected.
bool image_sized(const LauncherModel* m) { return m->rom_chosen && strcmp(m->rom_size_label, "--") != 0; }

bool all_discs_found(const LauncherModel* m) {
  // A set of one disc or none has nothing further to locate.
  return m->disc_count <= 1 || launcher_model_discs_ready_count(m) == m->disc_count;
}

bool disc_rejected(const LauncherModel* m) {
  // Applies to disc-based profiles only, where identity status 0 or 3 bars the image.
  return m->profile && m->profile->disc_based && (m->disc_identity.status == 0 || m->disc_identity.status == 3);
}

// A cartridge whose host names the image it expects must be that image.
bool cartridge_rejected(const LauncherModel* m) {
  if (m->profile && m->profile->disc_based) return false;
  // One expected checksum of any kind is enough to demand verification. Without any, every
  // cartridge image is accepted.
  const bool expects = m->check_crc32 || m->sha256_count || m->sha1_count;
  return expects && !launcher_model_rom_verified(m);
}

// Skipping hides an available update without clearing the fact that it exists.
bool update_wanted(const LauncherModel* m) { return m->toolchain_update_available && !m->toolchain_update_skipped; }

void set_text(char (&field)[256], const char* text) { safe_copy(field, sizeof field, text); }

void use_existing_toolchain(LauncherModel* m) {
  set_text(m->job_status, "Using existing portable toolchain.");
  m->toolchain_ready = 1;
  m->setup_wizard_page = 1;
  m->media_status[0] = 0;
}

// The disc set as disc.cfg holds it: every slot's effective path, one a
// line, or the chosen image when the set is one disc, none opens, or the
// text would not fit.
void disc_set_text(const LauncherModel* m, const char* image, char* out, size_t size) {
  // The single image goes in first, so each early return below leaves a complete value and not
  // part of a list.
  safe_copy(out, size, image);
  if (m->disc_count <= 1 || launcher_model_discs_ready_count(m) == 0) return;
  char text[4160];
  size_t n = 0;
  for (int i = 0; i < m->disc_count; i++) {
    const int w = snprintf(text + n, sizeof text - n, "%s%s", i ? "\n" : "", launcher_model_disc_path(m, i));
    // snprintf returns the length the text needed, so this catches a line that was cut off. The
    // limit 4159 leaves room for the terminator.
    if (w < 0 || n + (size_t)w > 4159) return;
    n += (size_t)w;
  }
  safe_copy(out, size, text);
}

}  // namespace

void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value) {
  char path[1100];
  const size_t n = folder ? strlen(folder) : 0;
  const char* slash = n && (folder[n - 1] == '/' || folder[n - 1] == '\\') ? "" : "/";
  const int w = snprintf(path, sizeof path, "%s%s%s", folder ? folder : "", slash, name);
  // A truncated path could name a different file, so nothing is written or removed when it does
  // not fit.
  if (w < 0 || w > 1099) return;
  // An empty choice deletes the sidecar, so a cleared image or BIOS does not come back from an old
  // file.
  if (!value || !*value) {
    remove(path);
    return;
  }
  // A one-line sidecar is read by its first line: only that line is set
  // and the user's other lines stay. A disc list is the whole file.
  char why[4400];
  const bool list = strchr(value, '\n') != nullptr;
  const std::string text = std::string(value) + "\n";
  // The two writers signal success in opposite ways: 0 from the atomic write, nonzero from the
  // first-line one.
  const bool ok = list ? platform_file_write_atomic(path, text.data(), text.size(), why, sizeof why) == 0
                       : launcher_file_set_first_line(path, value, why, sizeof why) != 0;
  // Failure is only logged. Callers get no result and go on.
  if (!ok) fprintf(stderr, "[launcher] %s\n", why);
}

void lm_persist_setup_sidecars(LauncherModel* m) {
  if (!m) return;
  const char* image = m->rom_chosen ? m->rom_path : "";
  const char* bios = m->uses_bios ? m->settings.bios_path : "";
  const HalcynLauncherCHost* h = m->host;
  // Such a host owns the choices, so no sidecar is written, even if it supplies neither callback.
  if (h && h->host_persists_setup) {
    if (m->disc_count > 1 && h->disc_set_persist) {
      const char* paths[8];
      // The count is capped to the 8 entries of the local array.
      const int count = m->disc_count > 8 ? 8 : m->disc_count;
      for (int i = 0; i < count; i++) paths[i] = launcher_model_disc_path(m, i);
      h->disc_set_persist(h->setup_user, paths, count, bios);
    } else if (h->setup_persist) {
      h->setup_persist(h->setup_user, image, bios);
    }
    return;
  }
  char disc_text[4160];
  disc_set_text(m, image, disc_text, sizeof disc_text);
  char exe[1024];
  // The same files go beside the working directory, the launcher's executable and the built game.
  // Folders that are unknown stay null and are skipped.
  const char* folders[3] = {".", lm_exe_folder(exe, sizeof exe) ? exe : nullptr, nullptr};
  char built[1024];
  if (m->built_exe_path[0]) {
    safe_copy(built, sizeof built, m->built_exe_path);
    const char* name = lm_file_part(built);
    if (name != built) {
      // Cuts the path at the separator before the file name: "out/game" becomes "out". A bare name
      // has no folder and leaves the third entry null.
      built[name - built - 1] = 0;
      folders[2] = built;
    }
  }
  for (const char* folder : folders) {
    if (!folder) continue;
    lm_write_sidecar_in_dir(folder, "rom.cfg", image);
    lm_write_sidecar_in_dir(folder, "disc.cfg", disc_text);
    // On a host without a BIOS an existing bios.cfg is left alone, whereas an empty BIOS path on
    // one that uses it removes the file.
    if (m->uses_bios) lm_write_sidecar_in_dir(folder, "bios.cfg", bios);
  }
}

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
  return wizard_host(m) && !m->host->setup_needs_build && has_disc_prepare(m);
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
  return wizard_host(m) && m->uses_bios && m->settings.bios_path[0] && m->bios_needs_regen;
}

const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
  // Null normally means nothing blocks, but it is also the answer without a host.
  // launcher_model_can_start_bios_regen therefore tests the need first, which requires one.
  if (!m || !m->host) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  // A host with its own BIOS step needs no disc, so the disc checks below are passed over.
  if (m->host->bios_prepare) return nullptr;
  if (!has_disc_prepare(m)) return "Generate is unavailable (project/SDK not found)";
  if (!image_sized(m)) return "Select a disc image first";
  if (!all_discs_found(m)) return "Locate every disc of the set first";
  if (disc_rejected(m)) return "Disc image not accepted";
  return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
  return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Must be set before the call, which closes the wizard and later uses this flag to decide
  // whether to reopen it.
  if (m->setup_wizard_open) m->regen_from_wizard = 1;
  lm_run_bios_regen(m);
}

void lm_run_bios_regen(LauncherModel* m) {
  if (!wizard_host(m)) return;
  const HalcynLauncherCHost* h = m->host;
  m->setup_wizard_open = m->bios_confirm_open = m->bios_play_prompt_open = 0;
  // The host's own BIOS step is preferred. Preparing the disc again is the fallback and may need
  // the toolchain first.
  if (h->bios_prepare && m->settings.bios_path[0]) {
    launcher_model_begin_bios_prepare(m);
    return;
  }
  if (h->setup_has_toolchain) {
    // Asks again in case the tools have appeared since. The check can set the ready flag but does
    // not clear it.
    if (h->toolchain_check && h->toolchain_check()) m->toolchain_ready = 1;
    if (!m->toolchain_ready) {
      // Without tools, a wizard run or a host that must build returns to the toolchain page.
      // Elsewhere the BIOS switch is undone, as it cannot be completed.
      if (m->regen_from_wizard || h->setup_needs_build) {
        m->setup_wizard_open = 1;
        m->setup_wizard_page = 0;
        m->regen_from_wizard = 0;
      } else {
        lm_rollback_bios_switch(m);
      }
      return;
    }
  }
  if (m->rom_chosen && has_disc_prepare(m)) {
    // The choices are saved before the job starts, so they are kept whatever its outcome.
    lm_persist_setup_sidecars(m);
    lm_start_job(m, 0, m->rom_path, 0, nullptr, "",
                 h->job_texts.disc_prepare && *h->job_texts.disc_prepare ? h->job_texts.disc_prepare
                                                                         : "Preparing disc image\xE2\x80\xA6");
    return;
  }
  // Neither route is possible, so the switch is undone and the wizard reopens on its BIOS and disc
  // page.
  lm_rollback_bios_switch(m);
  m->setup_wizard_open = 1;
  m->setup_wizard_page = 1;
  m->regen_from_wizard = 0;
}

int launcher_model_can_advance_toolchain(const LauncherModel* m) {
  if (!m || !m->host || !m->host->setup_has_toolchain) return 1;
  if (m->job_running) return 0;
  if (m->toolchain_ready && !update_wanted(m)) return 1;
  // Tools that are missing or due an update need a source: either the automatic download or a
  // chosen zip.
  return m->toolchain_auto_download || m->toolchain_zip[0];
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
  if (!m || !m->toolchain_ready || !m->toolchain_update_available) return;
  // This makes update_wanted false, so the ready toolchain is enough to advance.
  m->toolchain_update_skipped = 1;
  set_text(m->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
  m->media_status[0] = 0;
  m->setup_wizard_page = 1;
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
  if (!m || !m->host || m->job_running) return;
  const HalcynLauncherCHost* h = m->host;
  if (!h->setup_has_toolchain) {
    m->toolchain_ready = 1;
    m->setup_wizard_page = 1;
    return;
  }
  if (m->toolchain_ready && !update_wanted(m)) return use_existing_toolchain(m);
  // Covers tools that are installed but not yet marked ready, which avoids a needless install.
  if (!m->toolchain_ready && h->toolchain_check && h->toolchain_check() && !update_wanted(m))
    return use_existing_toolchain(m);
  if (!h->toolchain_ensure) {
    set_text(m->media_status, "Toolchain install is not available in this build.");
    return;
  }
  const bool update = update_wanted(m);
  const char* title = update ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6";
  // The download takes precedence over a chosen zip. The number passed to the job is 1 for a first
  // download, 2 for an update and 0 for the zip.
  if (m->toolchain_auto_download) {
    lm_start_job(m, 2, "", update ? 2 : 1, nullptr, title,
                 update ? "Downloading toolchain update\xE2\x80\xA6" : "Downloading portable cmake/clang\xE2\x80\xA6");
  } else if (m->toolchain_zip[0]) {
    lm_start_job(m, 2, "", 0, m->toolchain_zip, title, "Installing toolchain from zip\xE2\x80\xA6");
  } else {
    set_text(m->media_status, "Select the build tools pack (.zip), or allow the automatic download.");
  }
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
  if (!m || !m->host || m->job_running || !has_disc_prepare(m) || !path || !*path) return;
  // The image is set before the sidecars are saved, so they name the new one. An unchanged path is
  // not selected again.
  if (strcmp(path, m->rom_path) != 0) launcher_model_set_rom(m, path);
  lm_persist_setup_sidecars(m);
  const char* text = m->host->job_texts.disc_prepare;
  lm_start_job(m, 0, path, 0, nullptr, "", text && *text ? text : "Preparing disc image\xE2\x80\xA6");
}

int launcher_model_can_finish_setup(const LauncherModel* m) {
  if (!m || !m->host || m->job_running || !m->rom_chosen) return 0;
  if (m->uses_bios && !m->bios_ready) return 0;
  // Each test bars finishing by itself: every disc must be found, a required build done and the
  // image accepted. With netplay enabled, a disc must also be verified for it.
  if (!all_discs_found(m)) return 0;
  if (m->host->setup_needs_build && !m->build_done) return 0;
  if (disc_rejected(m) || cartridge_rejected(m)) return 0;
  if (m->profile && m->profile->disc_based && m->netplay_enabled && !m->disc_identity.netplay_verified) return 0;
  return 1;
}

void launcher_model_finish_setup(LauncherModel* m) {
  // The rule is checked again here, so a call from a stale button neither saves nor closes
  // anything.
  if (!launcher_model_can_finish_setup(m)) return;
  lm_persist_setup_sidecars(m);
  m->setup_wizard_open = 0;
  m->job_status[0] = 0;
  m->media_status[0] = 0;
}
