// The dashboard's save panel for a battery save: the save file's name (or
// "no save yet"), Import through the file picker and Clear. Memory cards
// and the password row serve other consoles' hosts and are not drawn yet.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"

namespace {

bool save_exists(const LauncherModel* m) {
  if (!m->has_sram_path || !m->sram_path) return false;
  FILE* f = fopen(m->sram_path, "rb");
  if (f) fclose(f);
  return f != nullptr;
}

const char* file_part(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

}  // namespace

void save_row_label(const LauncherModel* m, float width, char* out, int size) {
  if (!save_exists(m)) {
    snprintf(out, size, "%s", "no save yet");
    return;
  }
  const char* name = file_part(m->sram_path);
  if (ImGui::CalcTextSize(name).x <= width) {
    snprintf(out, size, "%s", name);
    return;
  }
  // Cut whole characters from the end until the name and "…" fit.
  int n = (int)strlen(name);
  for (; n > 0; n--) {
    if (((unsigned char)name[n] & 0xC0) == 0x80) continue;
    snprintf(out, size, "%.*s\xE2\x80\xA6", n, name);
    if (ImGui::CalcTextSize(out).x <= width) return;
  }
  snprintf(out, size, "%s", "\xE2\x80\xA6");
}

void draw_save_row(LauncherModel* m, const LauncherTheme* t) {
  if (!m->has_sram_path) return;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", launcher_i18n_text("Save"));
  ImGui::SameLine(x0 + 76);
  char label[256];
  save_row_label(m, avail - t->space_s - 168 - t->space_m, label, sizeof label);
  const bool exists = save_exists(m);
  if (exists) ImGui::TextUnformatted(label);
  else ImGui::TextColored(theme_vec4(t->text_muted), "%s", label);
  ImGui::SameLine(x0 + avail - 168 - t->space_s);
  if (ImGui::Button("Import", ImVec2(84, 30)))
    ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* path) {
      if (path) launcher_model_import_sram(m, path);
    });
  ImGui::SameLine(0, t->space_s);
  ImGui::BeginDisabled(!exists);
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* t) {
  if (m->profile && m->profile->save_kind == 2) return;
  ui_auto_child_begin("save", 0);
  eyebrow_tracked(launcher_i18n_text("SAVES"));
  draw_save_row(m, t);
  ui_auto_child_end();
  g_save_fill_h = false;
}
