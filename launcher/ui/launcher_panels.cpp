// The registry table and its look-ups. A console host gets another layout
// by listing other ids in its profile; the pages never name panels in code.
#include "launcher/ui/launcher_panels.h"

#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_settings_page.h"

// The identity panel and the separate Transfer Pak layout are offers of
// other consoles' hosts (never set by this game's host).
int avail_identity(const LauncherModel* m) { return m && m->offers_identity; }
int avail_tpak(const LauncherModel* m) {
  if (!m || !m->tpak_layout) return 0;
  for (int p = 0; p < launcher_model_pak_ports(m); p++)
    if (launcher_model_tpak_enabled(m, p)) return 1;
  return 0;
}

int avail_save(const LauncherModel* m) {
  if (!m || !m->profile) return 0;
  if (m->profile->save_kind == 2) return 1;
  return m->profile->save_kind == 1 && m->has_sram_path;
}

int avail_input(const LauncherModel* m) {
  return m && (launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
               launcher_model_virtual_stylus_available(m));
}

int avail_system(const LauncherModel* m) { return m && launcher_model_bios_applies(m); }

int avail_solar(const LauncherModel* m) { return m && m->offers_solar; }

// Columns: id, page, column, availability (null: always), draw (filled as
// each panel's page lands).
static const LauncherPanel kPanelRegistry[kLauncherPanelCount + 1] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id) {
  if (!id) return nullptr;
  for (const LauncherPanel* r = kPanelRegistry; r->id; r++)
    if (strcmp(r->id, id) == 0) return r;
  return nullptr;
}

int launcher_panel_available(const LauncherPanel* row, const LauncherModel* model) {
  if (!row) return 0;
  return !row->available || row->available(model) != 0;
}

const LauncherPanel* find_composed(const char* const* page_ids, const char* id, const LauncherModel* model) {
  if (!page_ids || !id) return nullptr;
  const char* const* p = page_ids;
  while (*p && strcmp(*p, id) != 0) p++;
  if (!*p) return nullptr;
  const LauncherPanel* row = launcher_panel_find(id);
  return row && launcher_panel_available(row, model) ? row : nullptr;
}

const char* launcher_backend_name() { return "Dear ImGui"; }
