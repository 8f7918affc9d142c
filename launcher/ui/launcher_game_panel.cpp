// The game panel: box art (or a drawn cartridge), the ROM verdict line (or
// the disc verdict block), the facts table, the browse button that opens
// the desktop picker (and the built-in one when the desktop has none), the
// BIOS notice, the status line, the MSU-1 offer and the save row.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_ui_internal.h"

namespace {

// Tests the host before its sbi_resolve, so a model without a host reads as false and gets no SBI
// suffix.
bool sbi_resolved(const LauncherModel* m) { return m->host && m->host->sbi_resolve; }

// Returns a 1-based number for display, or 0 when no number should be shown: with three discs and
// disc_selected 1 it gives 2, with a single disc 0.
int shown_disc(const LauncherModel* m) {
  if (m->disc_count <= 1 || m->disc_selected < 0) return 0;
  return m->disc_selected + 1;
}

// The failure flag is tested first, so after one failed run this stays true without asking for
// availability. The reserved height and the drawn note both depend on it and so agree.
bool picker_fallback(const LauncherModel*) { return g_native_picker_failed || !launcher_native_file_picker_available(); }

void draw_art(const LauncherTheme* t, float w, float h) {
  const LauncherTheme* art = g_th ? g_th : t;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 cur = ImGui::GetCursorScreenPos();
  const LauncherTexture& box = g_art.box_art;
  if (box.id && box.width > 0 && box.height > 0) {
    // Fits to the height first, then to the width if that came out too wide: a 400x200 picture in
    // a 300x300 space starts at 600x300 and ends at 300x150.
    float bw = h * box.width / box.height, bh = h;
    if (bw > w) bw = w, bh = w * box.height / box.width;
    const ImVec2 a(cur.x + (w - bw) * 0.5f, cur.y), b(a.x + bw, a.y + bh);
    dl->AddImageRounded((ImTextureID)(intptr_t)box.id, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
    dl->AddRect(a, b, theme_u32(art->border), 4, 0, 1);
    // Draw-list calls do not move the layout cursor, so the Dummy claims the space. It uses the
    // fitted height, which lets the rows below move up under a wide picture.
    ImGui::Dummy(ImVec2(w, bh + 10));
    return;
  }
  // Without box art a cartridge is drawn from fractions of its own size, so it scales as one
  // piece: with h 200 and enough width, cw is 144 and the inner body about 75 wide.
  const float cw = 0.72f * h < w ? 0.72f * h : w;
  const ImVec2 a(cur.x + (w - cw) * 0.5f, cur.y), b(a.x + cw, a.y + h);
  dl->AddRectFilled(a, b, theme_u32(art->surface_raised), 6);
  dl->AddRect(a, b, theme_u32(art->border), 6, 0, 1);
  const float f = 0.52f * cw, g = 1.04f * f;
  const ImVec2 pa(a.x + (cw - f) * 0.5f, a.y + (h - g) * 0.5f), pb(pa.x + f, pa.y + g);
  dl->AddRectFilled(pa, pb, theme_u32(art->accent_deep), 0.1f * f);
  for (float x : {0.2f, 0.44f, 0.68f})
    dl->AddRectFilled(ImVec2(pa.x + x * f, pa.y - 0.05f * g), ImVec2(pa.x + (x + 0.12f) * f, pa.y + 0.1f * g),
                      theme_u32(art->accent), 0.03f * f);
  dl->AddRectFilled(ImVec2(pa.x + 0.16f * f, pa.y + 0.3f * g), ImVec2(pb.x - 0.16f * f, pb.y - 0.16f * g),
                    theme_u32(art->surface), 0.04f * f);
  ImGui::Dummy(ImVec2(w, h + 10));
}

// Wrapped text broken only at spaces: the toolkit's own wrapping also
// breaks after commas, which would split a number such as 524,288.
int wrap_at_spaces(const char* text, float width, bool draw = true) {
  // Also serves as a measuring pass: with draw false the same breaks are found and only the line
  // count is returned.
  int lines = 0;
  const char* line = text;
  while (*line) {
    const char* end = line;
    const char* fit = nullptr;
    for (;;) {
      const char* next = end;
      while (*next == ' ') next++;
      while (*next && *next != ' ') next++;
      // Tested only once a word has been accepted, so a single word wider than the panel still
      // gets its own line and the outer loop moves forward on every pass.
      if (fit && ImGui::CalcTextSize(line, next).x > width) break;
      fit = end = next;
      if (!*next) break;
    }
    if (draw) ImGui::TextUnformatted(line, fit);
    lines++;
    // Resumes after the spaces at the break, so a continued line starts with a word and trailing
    // spaces add no empty line.
    line = fit;
    while (*line == ' ') line++;
  }
  return lines;
}

void verdict_line(const LauncherModel* m, const LauncherTheme* t, float w) {
  char verdict[64];
  game_panel_verdict_text(m, verdict, sizeof verdict);
  const bool ok = m->rom_chosen && launcher_model_rom_verified(m);
  const float line = ImGui::GetTextLineHeight();
  const float text_w = ImGui::CalcTextSize(verdict).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - line - 6 - text_w) * 0.5f);
  state_mark(ok, t);
  ImGui::SameLine(0, 6);
  ImGui::TextColored(theme_vec4(ok ? t->ok : t->warn), "%s", verdict);
  // The same test adds the reason's height in draw_game_panel; change both together, or the art is
  // sized for the wrong space.
  if (m->rom_chosen && !ok && m->rom_reason[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->warn));
    wrap_at_spaces(m->rom_reason, w);
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0, 10));
}

void set_rom_callback(PickRequest* r, LauncherModel* m) {
  // The callback keeps the bare model pointer, so the model must outlive the request. A null path
  // leaves the current ROM untouched.
  r->on_done = [m](const char* path) {
    if (path) launcher_model_set_rom(m, path);
  };
}

}  // namespace

const char* ui_media_word(const LauncherModel* m) {
  const char* w = m->media_label;
  return w && w[0] ? w : "ROM";
}

// The outputs are cleared first, so callers may pass uninitialised variables; a profile without
// patterns yields null, 0 and null.
void ui_rom_patterns(const LauncherModel* m, const char* const** list, int* count, const char** description) {
  *list = nullptr;
  *count = 0;
  *description = nullptr;
  const LauncherSystemProfile* p = m->profile;
  if (p && p->file_patterns && p->file_pattern_count >= 1) {
    *list = p->file_patterns;
    *count = p->file_pattern_count;
    *description = p->picker_text;
  }
}

// Gives the art what the other rows leave, capped at 368, and drops it below 96. With padding 16
// and 198 reserved, a visible height of 700 gives 368, while 300 leaves 70 and so returns 0.
float game_panel_art_height(float visible_h, float padding_y, float reserved) {
  const float h = visible_h - 2 * padding_y - reserved;
  if (h > 368) return 368;
  return h < 96 ? 0 : h;
}

// Sums fixed allowances for the blocks draw_game_panel may draw, so a block that is added or
// resized there needs its figure changed here. A single-disc model with only a save path gets 198
// + 96 = 294 plus the status height.
float game_panel_reserved_height(const LauncherModel* m, float status_h) {
  const HalcynLauncherCHost* h = m->host;
  float r = m->profile && m->profile->verdict_layout == 1 ? 318 : 198;
  if (m->disc_count > 1) r += 62;
  if (m->has_sram_path) r += 96;
  if (save_row_has_password(m)) r += 96;
  if (h && h->bios_label && h->bios_label[0] && launcher_model_bios_missing(m)) r += 110;
  if (m->msu1_patch_offer) r += 198;
  // The larger figure covers the second browse button, which is drawn only after the desktop
  // picker has failed.
  if (picker_fallback(m)) r += g_native_picker_failed ? 84 : 50;
  return r + status_h;
}

void game_panel_verdict_text(const LauncherModel* m, char* out, int size) {
  const char* w = ui_media_word(m);
  if (!m->rom_chosen) snprintf(out, size, "No %s loaded", w);
  else if (launcher_model_rom_verified(m)) snprintf(out, size, "%s verified", w);
  else snprintf(out, size, "%s not verified", w);
}

void game_panel_browse_text(const LauncherModel* m, char* out, int size) {
  const int n = shown_disc(m);
  if (n > 0) snprintf(out, size, "%s %s %d", "Browse For", ui_media_word(m), n);
  else snprintf(out, size, "%s %s", "Browse For", ui_media_word(m));
  // Appends in place: len is the length already stored, so size - len is the room left, terminator
  // included, and a long label is cut rather than overrun.
  if (sbi_resolved(m)) {
    const size_t len = strlen(out);
    snprintf(out + len, size - len, "%s", " / SBI");
  }
}

void game_panel_pick_title(const LauncherModel* m, char* out, int size) {
  const int n = shown_disc(m);
  if (n > 0) snprintf(out, size, "Select %s %d", ui_media_word(m), n);
  else snprintf(out, size, "Select %s%s", ui_media_word(m), sbi_resolved(m) ? " / SBI" : "");
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* t) { draw_game_panel(m, t, g_game_fill_h); }

// Heights of the variable texts are measured before anything is drawn, because the art comes first
// and may take only what they leave. The fill flag must pick the same kind of child at the start
// and at the end.
void draw_game_panel(LauncherModel* m, const LauncherTheme* t, bool fill) {
  if (fill) ImGui::BeginChild("game", ImVec2(0, 0), true);
  else ui_auto_child_begin("game", 0);
  const float w = ImGui::GetContentRegionAvail().x;
  const char* status = m->media_status;
  float status_h = 0;
  // Measured with wrap width w to match the wrapped status drawn further down, plus the spacing
  // that follows an item.
  if (status[0]) status_h = ImGui::CalcTextSize(status, nullptr, false, w).y + ImGui::GetStyle().ItemSpacing.y;
  if (m->rom_chosen && m->rom_reason[0] && !launcher_model_rom_verified(m))
    status_h += wrap_at_spaces(m->rom_reason, w, false) * ImGui::GetTextLineHeightWithSpacing();
  const float art = game_panel_art_height(g_game_visible_h, ImGui::GetStyle().WindowPadding.y,
                                          game_panel_reserved_height(m, status_h));
  if (art > 0) draw_art(t, w, art);

  const bool disc_layout = m->profile && m->profile->verdict_layout == 1;
  if (disc_layout) {
    draw_verdict_block(m, t, w);
    ImGui::Dummy(ImVec2(0, 10));
  } else {
    verdict_line(m, t, w);
  }

  if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(w, 0))) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    auto row = [&](const char* k, const char* v) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextColored(theme_vec4(t->text_muted), "%s", k);
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(v);
    };
    // The host's region is the verified game's; before a ROM is chosen and
    // verified the launcher knows no region.
    if (!disc_layout && m->region && m->region[0] && launcher_model_rom_verified(m)) row("Region", m->region);
    row("File", m->rom_display_name);
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0, 12));

  const char* const* patterns;
  int count;
  const char* description;
  ui_rom_patterns(m, &patterns, &count, &description);
  char browse[48], title[64];
  game_panel_browse_text(m, browse, sizeof browse);
  // The label doubles as the ImGui id, so it must differ from that of the built-in button below.
  // The title is composed only on a click.
  if (ImGui::Button(browse, ImVec2(w, 34))) {
    game_panel_pick_title(m, title, sizeof title);
    request_rom_picker(m, title, patterns, count, description, false);
  }
  if (picker_fallback(m)) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->text_muted));
    wrap_at_spaces(g_native_picker_failed ? "The desktop file picker could not run."
                                          : "No desktop file picker (zenity/kdialog): Browse opens the built-in one.",
                   w);
    ImGui::PopStyleColor();
  }
  // With no desktop picker the one button above already opens the built-in
  // browser; a second button is offered only when the desktop's one failed.
  if (picker_fallback(m) && g_native_picker_failed) {
    char label[64];
    snprintf(label, sizeof label, "%s %s (built-in)", "Browse For", ui_media_word(m));
    if (ImGui::Button(label, ImVec2(w, 28))) {
      snprintf(title, sizeof title, "Select %s", ui_media_word(m));
      // This path goes straight to the built-in picker, so the callback is attached here, before
      // the move; r must not be used afterwards.
      PickRequest r = rom_pick_request(m, title, patterns, count, description, false);
      set_rom_callback(&r, m);
      open_builtin_picker(m, std::move(r));
    }
  }
  draw_bios_notice(m, t, w);
  if (status[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->warn));
    ImGui::TextWrapped("%s", status);
    ImGui::PopStyleColor();
  }
  draw_msu1_patch_block(m, t, w);
  if (save_row_has_content(m)) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6));
    draw_save_row(m, t);
  }
  if (fill) ImGui::EndChild();
  else ui_auto_child_end();
}
