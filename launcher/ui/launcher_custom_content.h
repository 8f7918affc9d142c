// The custom-content page (view 10): import buttons for the provider's
// content types, the import's progress and review form, the installed
// entries; the pick that leads to the frame's import confirmation and that
// confirmation itself ("Import custom content").
#pragma once
#include <cstddef>

#include "launcher/halcyn_launcher_providers.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_custom_content(LauncherModel* m, const LauncherTheme* t);
// Opens a picker for one content type; the chosen path waits for the
// import confirmation.
void content_pick(LauncherModel* m, const HalcynLauncherCCustomContentType* type);
// What the picked path gives the model (refusal, pending type, path, name).
void content_picked(LauncherModel* m, const char* type_id, bool folder, const char* path);
// The proposed name of picked content: the last component (a trailing
// separator ignored), without its extension for a file type.
void content_display_name(const char* path, bool folder, char* out, size_t size);
// The frame's "Import custom content" modal.
void draw_content_import_modal(LauncherModel* m, const LauncherTheme* t);
