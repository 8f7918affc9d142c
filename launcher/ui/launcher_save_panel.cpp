// The dashboard's save panel: for a battery save the password row (hosts
// with a password record) and the save row (the save file's name or "no
// save yet", Import through the file picker, Clear); for consoles with
// memory cards one or two cards, each with its picture, enabled box, name,
// block count and bar, Browse and New.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_ui_internal.h"
#include "platform/files.h"

namespace {

// Draws the save panel afresh each frame from the model, keeping just the password draft in these
// two file-wide variables. panel_save_draw chooses between memcard_cards and draw_save_row by the
// profile's save_kind. Small helpers work out label text, card widths and picture sizes; clicks go
// to launcher_model calls, or to a pick request whose callback makes the call once a path arrives.
// g_save_fill_h asks for one draw that fills the remaining height: memcard_cards may lower it,
// draw_memcard_slot reads it, and panel_save_draw clears it at the end.
bool s_pw_editing = false;
char s_pw_buf[128];

bool save_exists(const LauncherModel* m) {
  if (!m->has_sram_path || !m->sram_path) return false;
  return platform_file_exists(m->sram_path);
}

}  // namespace

// Writes the text for the save row into out: the placeholder when there is no file, the whole name
// when it fits width, else the longest cut that fits with an ellipsis. Widths are measured in the
// current ImGui font.
void save_row_label(const LauncherModel* m, float width, char* out, int size) {
  if (!save_exists(m)) {
    snprintf(out, size, "%s", "no save yet");
    return;
  }
  const char* name = lm_file_part(m->sram_path);
  if (ImGui::CalcTextSize(name).x <= width) {
    snprintf(out, size, "%s", name);
    return;
  }
  // Cut whole characters from the end until the name and "…" fit.
  int n = (int)strlen(name);
  for (; n > 0; n--) {
    // name[n] is the first byte the cut drops. A UTF-8 continuation byte there (10xxxxxx) means
    // the cut would split a character, so with "é.srm" n = 1 is skipped and n = 2 keeps the whole
    // é.
    if (((unsigned char)name[n] & 0xC0) == 0x80) continue;
    snprintf(out, size, "%.*s\xE2\x80\xA6", n, name);
    if (ImGui::CalcTextSize(out).x <= width) return;
  }
  // Not even one character fits beside the ellipsis, so it stands alone.
  snprintf(out, size, "%s", "\xE2\x80\xA6");
}

bool save_row_has_password(const LauncherModel* m) {
  const HalcynLauncherCHost* h = m->host;
  return h && ((h->password_record_file && h->password_record_file[0]) ||
               (h->password_text_file && h->password_text_file[0]));
}

// draw_save_row draws nothing exactly when this is false.
bool save_row_has_content(const LauncherModel* m) { return m->has_sram_path || save_row_has_password(m); }

namespace {

// The host descriptor carries no password labels of its own.
void password_row(LauncherModel* m, const LauncherTheme* t) {
  const float avail = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", launcher_i18n_text("Password"));
  ImGui::SameLine(x0 + t->space_l);
  if (s_pw_editing) {
    const float w = avail - 168 - 2 * t->space_s;
    // The field keeps a width of at least 80 in a narrow panel.
    ImGui::SetNextItemWidth(w > 80 ? w : 80);
    ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
    ImGui::SameLine(0, t->space_s);
    if (ImGui::Button(launcher_i18n_text("Save"), ImVec2(84, 30))) {
      // Editing ends right after the commit, with no result looked at; from the next frame the row
      // shows m->password_text again.
      launcher_model_password_commit(m, s_pw_buf);
      s_pw_editing = false;
    }
    ImGui::SameLine(0, t->space_s);
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
    return;
  }
  if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
  else ImGui::TextColored(theme_vec4(t->text_muted), "%s", "(Not set)");
  ImGui::SameLine(x0 + avail - 84);
  if (ImGui::Button(launcher_i18n_text("Edit"), ImVec2(84, 30))) {
    // Filling the buffer on every Edit replaces a draft left behind by Cancel.
    safe_copy(s_pw_buf, sizeof s_pw_buf, m->password_text);
    s_pw_editing = true;
  }
}

}  // namespace

void draw_save_row(LauncherModel* m, const LauncherTheme* t) {
  if (save_row_has_password(m)) {
    password_row(m, t);
    if (m->has_sram_path) ImGui::Dummy(ImVec2(0, 4));
  }
  if (!m->has_sram_path) return;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", launcher_i18n_text("Save"));
  ImGui::SameLine(x0 + 76);
  char label[256];
  save_row_label(m, avail - t->space_s - 168 - t->space_m, label, sizeof label);
  // The file is looked up again on each draw, so the label colour and the Clear button follow a
  // save that appears or vanishes while the panel is open.
  const bool exists = save_exists(m);
  if (exists) ImGui::TextUnformatted(label);
  else ImGui::TextColored(theme_vec4(t->text_muted), "%s", label);
  ImGui::SameLine(x0 + avail - 168 - t->space_s);
  if (ImGui::Button("Import", ImVec2(84, 30)))
    ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* path) {
      // May run on a later frame, when the built-in browser answers, so it holds the model pointer
      // and nothing from this draw. A null path is a cancel and changes nothing.
      if (path) launcher_model_import_sram(m, path);
    });
  ImGui::SameLine(0, t->space_s);
  ImGui::BeginDisabled(!exists);
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
  if (m->sram_status[0]) {
    // The colour hangs on the message's wording: a status whose first 12 characters are "Not
    // imported" gets the warning colour, any other text the ok colour. Rewording the model's
    // message means changing this test too.
    const bool refused = strncmp(m->sram_status, "Not imported", 12) == 0;
    ImGui::PushTextWrapPos(x0 + avail);
    ImGui::TextColored(theme_vec4(refused ? t->warn : t->ok), "%s", m->sram_status);
    ImGui::PopTextWrapPos();
  }
}

// Exactly 1 in the profile gives one card; a missing profile or any other value gives two.
int memcard_slot_count(const LauncherModel* m) { return m->profile && m->profile->memcard_slots == 1 ? 1 : 2; }

void memcard_layout(float avail, float gap, int slots, float* card_w, int* per_row) {
  // n cards need n * 300 + (n - 1) * gap, so adding one gap to the space lets a plain division
  // count them. With a gap of 8, 620 gives 628 / 308 = 2 cards and 600 gives 1.
  int fit = (int)((avail + gap) / (300 + gap));
  if (fit < 1) fit = 1;
  if ((slots < fit ? slots : fit) == 1) {
    *card_w = avail < 300 ? avail : 300;
    // Space under 300 shrinks the card to fit, and the clamps keep the count between 1 and slots.
    int n = (int)((avail + gap) / (*card_w + gap));
    if (n > slots) n = slots;
    *per_row = n < 1 ? 1 : n;
    return;
  }
  *card_w = 300;
  *per_row = 2;
}

void memcard_picture_size(bool fill, float avail_w, float avail_h, float* w, float* h) {
  if (!fill) {
    *w = 97.46f, *h = 108;
    return;
  }
  // 1.1081081 is the inverse of the 0.902439 width-to-height ratio, so this is the height at which
  // the picture takes half the card's width. At 272 by 300 it is 150.7 high and 136 wide, below
  // the height limit of 300 - 110 = 190.
  float ph = avail_w * 0.5f * 1.1081081f;
  // Leaves 110 below the picture, where the block bar and the buttons go.
  if (avail_h - 110 < ph) ph = avail_h - 110;
  if (ph < 92) {
    *w = 83.02f, *h = 92;
    return;
  }
  if (ph > 200) ph = 200;
  *h = ph, *w = 0.902439f * ph;
}

void memcard_name(const LauncherModel* m, int slot, char* out, int size) {
  const char* path = m->settings.memcard_path[slot];
  if (path[0]) snprintf(out, size, "%s", lm_file_part(path));
  else snprintf(out, size, "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme* t, int slot) {
  // Both cards use the same widget labels, so the slot number keeps their ImGui IDs apart.
  ImGui::PushID(slot);
  const bool enabled = m->settings.memcard_enabled[slot] != 0;
  const int used = launcher_model_memcard_blocks_used(m, slot);
  int count = 0;
  // Bit b of used stands for block b; a mask of binary 1011 counts as 3 and is shown as "3 / 15".
  for (int b = 0; b < 15; b++) count += (used >> b) & 1;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  float pw, ph;
  memcard_picture_size(g_save_fill_h, avail.x, avail.y, &pw, &ph);
  const float x0 = ImGui::GetCursorPosX(), y0 = ImGui::GetCursorPosY();
  const LauncherTexture& card = g_art.memcard;
  if (card.id && card.height > 0) {
    // The texture's own proportions replace the default width while the height stays. ph is a
    // float, so the division does not truncate.
    pw = ph * card.width / card.height;
    ImGui::Image((ImTextureID)(intptr_t)card.id, ImVec2(pw, ph));
  } else {
    ImGui::Dummy(ImVec2(pw, ph));
  }
  ImGui::SetCursorPos(ImVec2(x0 + pw + 14, y0));
  ImGui::BeginGroup();
  bool on = enabled;
  if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
  ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
  char name[512];
  memcard_name(m, slot, name, sizeof name);
  ImGui::TextColored(theme_vec4(enabled ? t->accent : t->text_muted), "%s", name);
  ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
  ImGui::TextColored(theme_vec4(t->text_muted), "%d / 15", count);
  ImGui::EndGroup();
  ImGui::SetCursorPos(ImVec2(x0, y0 + ph + 14));
  // A disabled card keeps its bar and buttons at 40 % for the rest of the card.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  const float bar_w = ImGui::GetContentRegionAvail().x;
  // Fifteen squares have 14 gaps of 4 between them, which makes the 56. A width of 272 gives
  // squares of 14.4; the clamps keep them between 1 and 18.
  float side = (bar_w - 56) / 15;
  if (side > 18) side = 18;
  if (side < 1) side = 1;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Draw-list shapes ignore the style's alpha, so the dimmed value is read after the push above
  // and passed into every colour.
  const float alpha = ImGui::GetStyle().Alpha;
  for (int b = 0; b < 15; b++) {
    const ImVec2 a(at.x + b * (side + 4), at.y), z(a.x + side, a.y + side);
    dl->AddRectFilled(a, z, theme_u32((used >> b) & 1 ? t->accent : t->control, alpha), 3);
    dl->AddRect(a, z, theme_u32(t->border, alpha), 3, 0, 1);
  }
  // Shapes in the draw list take no layout space; this reserves the bar's area.
  ImGui::Dummy(ImVec2(15 * side + 56, side));
  // In fill mode the height left over goes above the buttons and pushes them down, with a gap of
  // at least 16.
  const float rest = ImGui::GetContentRegionAvail().y - 32;
  ImGui::Dummy(ImVec2(0, g_save_fill_h ? (rest > 16 ? rest : 16) : 16));
  const ImVec2 button((ImGui::GetContentRegionAvail().x - t->space_s) / 2, 32);
  // The buttons of a disabled card are dimmed but still take clicks.
  if (ImGui::Button(launcher_i18n_text("Browse"), button))
    ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                 [m, slot](const char* path) {
                   if (path) launcher_model_set_memcard_path(m, slot, path);
                 });
  ImGui::SameLine(0, t->space_s);
  if (ImGui::Button(launcher_i18n_text("New"), button)) {
    PickRequest r;
    r.mode = 1;
    r.title = "Create new memory card";
    r.patterns = {"*.mcd"};
    r.description = "PS1 memory card (.mcd)";
    r.on_done = [m, slot](const char* path) {
      if (path) launcher_model_new_memcard(m, slot, path);
    };
    ui_pick(m, std::move(r));
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

namespace {

void memcard_cards(LauncherModel* m, const LauncherTheme* t) {
  const int n = memcard_slot_count(m);
  const float gap = t->space_s;
  float width;
  int per_row;
  memcard_layout(ImGui::GetContentRegionAvail().x, gap, n, &width, &per_row);
  // Filling needs more than 180 of height. The result goes back into the global before the loop
  // because draw_memcard_slot sizes its picture and gap by it.
  const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180;
  g_save_fill_h = fill;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  for (int i = 0; i < n; i++) {
    if (i == 1) {
      if (per_row >= 2) ImGui::SameLine(0, gap);
      else ImGui::Dummy(ImVec2(0, gap));
    }
    char outer[16], inner[16];
    snprintf(outer, sizeof outer, "mcc%d", i);
    snprintf(inner, sizeof inner, "mcp%d", i);
    if (fill) {
      ImGui::BeginChild(outer, ImVec2(width, ImGui::GetContentRegionAvail().y), false);
      ImGui::BeginChild(inner, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
      draw_memcard_slot(m, t, i);
      ImGui::EndChild();
      ImGui::EndChild();
    } else {
      // The group makes the auto-sized child one item, so the SameLine before the second card can
      // place it alongside.
      ImGui::BeginGroup();
      ui_auto_child_begin(inner, width);
      draw_memcard_slot(m, t, i);
      ui_auto_child_end();
      ImGui::EndGroup();
    }
  }
  ImGui::PopStyleColor();
}

}  // namespace

void panel_save_draw(LauncherModel* m, const LauncherTheme* t) {
  if (m->profile && m->profile->save_kind == 2) {
    memcard_cards(m, t);
  } else {
    ui_auto_child_begin("save", 0);
    eyebrow_tracked(launcher_i18n_text("SAVES"));
    draw_save_row(m, t);
    ui_auto_child_end();
  }
  // Cleared in both branches, so whoever wants a filled panel must set it again before each draw.
  g_save_fill_h = false;
}
