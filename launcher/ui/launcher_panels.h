// The panel registry: every named panel a system profile can list for the
// dashboard, the settings page and the controller view, with its page,
// column, availability test and draw function, and the look-up the pages
// compose themselves with.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

using LauncherPanelAvailFn = int (*)(const LauncherModel* model);
using LauncherPanelDrawFn = void (*)(LauncherModel* model, const LauncherTheme* theme);

struct LauncherPanel {
  const char* id;
  int page;    // 0 dashboard, 1 settings, 2 controller configuration
  int column;  // the slot the composing page puts it in
  LauncherPanelAvailFn available;  // null: always
  LauncherPanelDrawFn draw;        // null until the panel's page is built
};

constexpr int kLauncherPanelCount = 12;

// The first row; the table ends with a row whose id is null.
const LauncherPanel* launcher_panels_all();
// Exact comparison; null for a null or unknown id.
const LauncherPanel* launcher_panel_find(const char* id);
int launcher_panel_available(const LauncherPanel* row, const LauncherModel* model);
// The row of `id` when the page's null-ended list names it and it is
// available for the model; else null.
const LauncherPanel* find_composed(const char* const* page_ids, const char* id, const LauncherModel* model);

// Availability tests of the registry's rows.
int avail_identity(const LauncherModel* model);
int avail_save(const LauncherModel* model);
int avail_tpak(const LauncherModel* model);
int avail_input(const LauncherModel* model);
int avail_system(const LauncherModel* model);
int avail_solar(const LauncherModel* model);
