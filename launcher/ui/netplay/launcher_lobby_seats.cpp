// One seat row of the lobby room's tables (drag handle and drop target,
// slot, player, status, latency, kick), the right-click player menu
// (ignore, block, report, moderation list), the country flag before a name
// and the read-only copyable field. Rows keep nothing between frames: what
// a drop or a kick changes shows in a later snapshot.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/social/halcyn_emoji_flags.h"
#include "launcher/social/halcyn_moderation.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_lobby.h"
#include "launcher/ui/netplay/launcher_lobby_snapshot.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"

namespace {

// Draws table rows whose actions are keyed by seat number, which runs on from the player table
// into the spectator table. draw_lobby_seat_row lays a row-wide drop target first and then the
// handle, texts and kick button over it; the handle's drag carries the seat number, and a drop
// hands both seats to lobby_seat_drop. Several helpers read the rectangle or hover state of the
// last ImGui item, so they depend on being called right after it. Failure texts from drops and
// moderation go into model fields, where other drawing code can show them.
constexpr float kRowHeight = 42;
constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";
constexpr const char* kBoot = "\xF0\x9F\xA5\xBE";

// The cursor starts at the top of each cell, so every text column has to repeat this shift to
// centre its line.
void down_by(float c) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + c); }

// The drag handle's three short lines.
void handle_lines(const LauncherTheme* t, bool active) {
  // Reads the last item's rectangle, so the handle button must be the item just drawn.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const ImVec2 mid((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 col = theme_u32(active ? t->text_muted : t->border);
  for (int k = -1; k <= 1; k++)
    dl->AddLine(ImVec2(mid.x - 7, mid.y + 4.0f * k), ImVec2(mid.x + 7, mid.y + 4.0f * k), col, 1.5f);
}

// One's own row can be dragged when any way of moving or swapping exists; other rows only by a
// host who has move_member. An empty place is never a source.
bool handle_active(const HalcynLauncherCNetplayCallbacks* np, const HalcynLauncherCNetplayMember& who, bool occupied,
                   bool host) {
  if (!occupied || !np) return false;
  if (who.local) return (host && np->move_member) || np->seat_move_self || np->seat_swap_request;
  return host && np->move_member;
}

const char* connected_word(const HalcynLauncherCNetplayMember& who, bool spectator) {
  if (who.host) return "Host";
  return spectator ? "Watching" : "Connected";
}

void drag_source(const LauncherTheme* t, const LobbySeatView* view, int index, int seat,
                 const HalcynLauncherCNetplayMember& who) {
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (!ImGui::BeginDragDropSource()) return;
  // ImGui copies the payload, so passing the address of a parameter is fine. The seat number is
  // sent rather than the row index, because index 0 exists in both tables.
  ImGui::SetDragDropPayload(kPayload, &seat, sizeof seat);
  ImGui::Text("%s%d", view->prefix, index + 1);
  ImGui::SameLine(0, 28);
  ImGui::TextUnformatted(who.name);
  ImGui::SameLine(0, 28);
  ImGui::TextColored(theme_vec4(t->ok), "%s", np_tr(connected_word(who, view->spectator)));
  ImGui::EndDragDropSource();
}

// The spectator table's note shows over the whole row; the player table's
// notes over the status itself.
void status_cell(LauncherModel* m, const LauncherTheme* t, const LobbySeatView* view, bool occupied,
                 const HalcynLauncherCNetplayMember& who, bool row_hovered) {
  if (!occupied) {
    np_text(t->text_muted, np_tr("Waiting"));
    return;
  }
  const char* tip = nullptr;
  // Declared out here because tip may point into its text until the tooltip is drawn at the end.
  std::string files;
  // The first match wins: host and spectator rows do not report mods, and missing mods come before
  // unselected files. A player with both sees "Needs mods", whatever the ready flag says.
  if (who.host) {
    np_text(t->ok, np_tr("Host"));
  } else if (view->spectator) {
    np_text(t->text_muted, np_tr("Watching"));
  } else if (who.mods_known && who.mods_missing > 0) {
    np_text(t->warn, np_tr("Needs mods"));
  } else if (who.mods_known && who.files_unselected > 0) {
    np_text(t->warn, np_tr("Needs files"));
  } else if (who.ready) {
    np_text(t->ok, np_tr("Connected"));
  } else {
    np_text(t->warn, np_tr("Not ready"));
  }
  if (view->spectator) {
    tip = "Runs the match in sync. Its controllers do not reach the game.";
  } else if (!who.host) {
    const bool nothing_missing = who.mods_missing <= 0 && who.files_unselected <= 0;
    // A player who is not ready although no mods or files are known to be missing must still lack
    // the game itself. For missing mods tip stays null, and the hover falls through to the BIOS
    // line.
    if (!who.ready && (!who.mods_known || nothing_missing)) {
      tip = "Has not selected their copy of the game yet.";
    } else if (who.mods_known && who.mods_missing <= 0 && who.files_unselected > 0) {
      files = "Has to select: " + lobby_files_labels(m, who.missing_files);
      tip = files.c_str();
    }
  }
  // IsItemHovered means the status text just drawn, so nothing may be drawn between that text and
  // this test.
  if (!(view->spectator ? row_hovered : ImGui::IsItemHovered())) return;
  if (tip) {
    np_tooltip(np_tr(tip));
  } else if (who.psx_bios_reported) {
    char bios[64];
    snprintf(bios, sizeof bios, "BIOS: %s%s", who.psx_openbios ? "OpenBIOS" : "SCPH-1001",
             who.psx_has_bios_dump ? "" : " (no SCPH dump)");
    np_tooltip(bios);
  }
}

void kick_cell(const HalcynLauncherCNetplayCallbacks* np, const LobbySeatView* view, bool occupied, const HalcynLauncherCNetplayMember& who, bool host,
               int seat, float top) {
  const float cell_w = ImGui::GetContentRegionAvail().x;
  // Centres the 34 px box: in 56 px of width it leaves (56 - 34) / 2 = 11 px at each side, and 4
  // px above and below in a 42 px row.
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + (cell_w - 34) * 0.5f, top + 4));
  const ImVec2 box(34, 34);
  char boot[16];
  emoji_display(kBoot, boot, sizeof boot);  // the colour sprite when the font has one
  const ImVec2 glyph = ImGui::CalcTextSize(boot);
  // The host's row never gets a live button, even for the host. kick_member receives the seat
  // number, not the index within this table.
  if (occupied && host && !who.host && np && np->kick_member) {
    if (np_button("##kick", box)) np->kick_member(np->context, seat);
    const ImVec2 a = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + (34 - glyph.x) * 0.5f, a.y + (34 - glyph.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), boot);
    if (ImGui::IsItemHovered()) np_tooltip(np_tr("Kick player"));
    return;
  }
  // Reserves the same box as the button would, and gives the outline and the hover test below a
  // rectangle to use.
  ImGui::Dummy(box);
  // Only the host kicks, and never from his own row: a guest's rows and the
  // host's own keep the cell empty.
  if (!host || (occupied && who.host)) return;
  np_hook_item("##kick", false);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding, 0, 1);
  dl->AddText(ImVec2(a.x + (34 - glyph.x) * 0.5f, a.y + (34 - glyph.y) * 0.5f),
              ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const char* tip = !occupied ? (view->spectator ? "Open seat" : "Open slot") : "Kick unavailable";
  np_tooltip(np_tr(tip));
}

// Reports the entry through np_hook_item whether or not it was clicked, and returns true only for
// a click on an enabled one.
bool menu_item(const char* label, bool checked, bool enabled) {
  const bool clicked = ImGui::MenuItem(label, nullptr, checked, enabled);
  np_hook_item(label, enabled);
  return clicked && enabled;
}

}  // namespace

void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme* t, const LobbySeatView* view, int index,
                         const LobbySeatView* views, int view_count, bool host, float line_height) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  const int seat = view->slot_base + index;
  // A missing present array counts as an empty place, and the static kNobody below gives who
  // something valid to refer to when there are no members.
  const bool occupied = view->present && view->present[index];
  static const HalcynLauncherCNetplayMember kNobody{};
  const HalcynLauncherCNetplayMember& who = view->members ? view->members[index] : kNobody;
  const float c = (kRowHeight - line_height) * 0.5f;
  // The ids inside a row are the same for every row; the seat number, distinct across both tables,
  // keeps them apart.
  ImGui::PushID(seat);
  ImGui::TableNextRow(0, kRowHeight);
  ImGui::TableSetColumnIndex(0);
  const ImVec2 top_left = ImGui::GetCursorPos();
  // Spans all columns so a drop lands anywhere on the row. AllowItemOverlap lets the handle, menu
  // and kick button drawn later take the mouse from it.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                    ImVec2(0, kRowHeight));
  // Read now, while the row-wide item is still the last one; status_cell needs it later for the
  // spectator note.
  const bool row_hovered = ImGui::IsItemHovered();
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayload)) {
      int from = 0;
      // Only a payload of exactly one int is accepted, and memcpy reads it without assuming
      // alignment. lobby_seat_drop then rejects a seat outside the views.
      if (p->DataSize == (int)sizeof from) {
        memcpy(&from, p->Data, sizeof from);
        lobby_seat_drop(np, views, view_count, from, seat, host, m->np.status, sizeof m->np.status);
      }
    }
    ImGui::EndDragDropTarget();
  }
  // The selectable moved the cursor below the row, so it is put back for the handle to overlap it.
  ImGui::SetCursorPos(top_left);
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kRowHeight));
  const bool active = handle_active(np, who, occupied, host);
  np_hook_item("##member_drag_handle", active);
  handle_lines(t, active);
  if (active) drag_source(t, view, index, seat, who);

  char cell[96];
  ImGui::TableSetColumnIndex(1);
  down_by(c);
  snprintf(cell, sizeof cell, "%s%d", view->prefix, index + 1);
  np_text(t->text, cell);

  ImGui::TableSetColumnIndex(2);
  down_by(c);
  if (!occupied) {
    np_text(t->text_muted, np_tr(view->spectator ? "Open seat" : "Open slot"));
  } else {
    np_draw_country_flag(t, who.country);
    emoji_display(who.name, cell, sizeof cell);
    np_text(t->text, cell);
    // The menu attaches to the name text drawn just before, so this call must follow it directly.
    // The null message id leaves the report entry out.
    if (!who.local) np_player_menu(m, t, who.account, who.name, nullptr);
  }

  ImGui::TableSetColumnIndex(3);
  down_by(c);
  status_cell(m, t, view, occupied, who, row_hovered);

  ImGui::TableSetColumnIndex(4);
  down_by(c);
  // A negative latency shows as a dash, like an empty place or one's own row; 0 is printed as "0
  // ms".
  if (!occupied || who.local || who.latency_ms < 0) {
    np_text(t->text_muted, "\xE2\x80\x94");
  } else {
    snprintf(cell, sizeof cell, "%d ms", who.latency_ms);
    np_text(t->text, cell);
  }

  ImGui::TableSetColumnIndex(5);
  kick_cell(np, view, occupied, who, host, seat, top_left.y);
  ImGui::PopID();
}

void np_player_menu(LauncherModel* m, const LauncherTheme* t, const char* account, const char* name,
                    const char* message_id) {
  np_hook_item("##player_menu_target", true);  // the item the menu attaches to
  // The menu exists only in browse mode 2; elsewhere a right-click on the name opens nothing.
  if (!m || m->np.browse_mode != 2) return;
  if (!ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight)) return;
  char shown[96];
  emoji_display(name && name[0] ? name : "Player", shown, sizeof shown);
  np_text(t->text_muted, shown);
  ImGui::Separator();
  // Moderation is stored by account, so without one there is nothing to act on and only the
  // explanation is shown. EndPopup is still due before returning.
  if (!account || !account[0]) {
    np_text(t->text_muted, np_tr("Signed-out players cannot be ignored:"));
    np_text(t->text_muted, np_tr("there is no account to remember."));
    ImGui::EndPopup();
    return;
  }
  // Level 0 is none, 1 ignored and 2 blocked. Ignore switches between 0 and 1 and is locked at 2,
  // where it shows ticked because blocking includes it; Block switches between 2 and 0, so
  // unblocking does not go back to ignored.
  const int level = halcyn_moderation_level(account);
  char* why = m->np.moderation_error;
  const int why_size = (int)sizeof m->np.moderation_error;
  if (menu_item(np_tr("Ignore Player"), level != 0, level != 2))
    halcyn_moderation_set(account, name, level == 0 ? 1 : 0, why, why_size);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    np_tooltip(np_tr(level == 2 ? "Already blocked, which includes this"
                                : "Hide their chat. They can still be in your lobby."));
  if (menu_item(np_tr("Block Player"), level == 2, true))
    halcyn_moderation_set(account, name, level == 2 ? 0 : 2, why, why_size);
  if (ImGui::IsItemHovered())
    np_tooltip(np_tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (np && message_id && message_id[0] && np->chat_report) {
    ImGui::Separator();
    if (menu_item(np_tr("Report Message..."), false, true)) {
      LauncherNetplayPage& page = m->np;
      // The id and name are copied, since the menu's arguments need not outlive this call. Note,
      // reason and error are reset so that nothing from an earlier report carries over to this
      // one.
      safe_copy(page.report_message_id, sizeof page.report_message_id, message_id);
      safe_copy(page.report_name, sizeof page.report_name, name && name[0] ? name : "Player");
      page.report_note[0] = 0;
      page.report_reason = 0;
      page.report_error[0] = 0;
      page.report_request = 1;
    }
    if (ImGui::IsItemHovered())
      np_tooltip(np_tr("Send this line to the server's moderation queue. The server records what IT relayed, not "
                       "text from here."));
  }
  ImGui::Separator();
  if (menu_item(np_tr("Moderation list..."), false, true)) {
    m->np.moderation_request = 1;
    m->np.moderation_list_error[0] = 0;
  }
  ImGui::EndPopup();
}

void np_draw_country_flag(const LauncherTheme* t, const char* code) {
  // Codes that are not two letters draw nothing and leave before SameLine, so the name starts at
  // the cell's left edge.
  if (!code || !code[0] || !code[1]) return;
  char a = code[0], b = code[1];
  // Plain ASCII upper-casing that does not depend on the locale; "fr" and "FR" give the same flag.
  if (a >= 'a' && a <= 'z') a = (char)(a - 32);
  if (b >= 'a' && b <= 'z') b = (char)(b - 32);
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  // For "FR" the last bytes are 0xA6 + 5 = 0xAB and 0xA6 + 17 = 0xB7. Without a flag in the table,
  // the letters are shown in brackets instead.
  if (halcyn_emoji_flags_has(a, b)) {
    // Two regional indicators, U+1F1E6 + letter, in UTF-8.
    const char pair[9] = {(char)0xF0, (char)0x9F, (char)0x87, (char)(0xA6 + (a - 'A')),
                          (char)0xF0, (char)0x9F, (char)0x87, (char)(0xA6 + (b - 'A')), 0};
    char shown[32];
    emoji_display(pair, shown, sizeof shown);
    np_text(t->text, shown);
    if (ImGui::IsItemHovered()) {
      const char letters[3] = {a, b, 0};
      np_tooltip(letters);
    }
  } else {
    char box[8];
    snprintf(box, sizeof box, "[%c%c]", a, b);
    np_text(t->text_muted, box);
  }
  // Keeps the line open, so the caller should draw the name next.
  ImGui::SameLine(0, 6);
}

void np_copyable_readonly_input(const char* id, char* buffer, size_t size, const LauncherTheme* t) {
  // A copy is darkened, leaving the theme's own colour alone. It is pushed for the normal, hovered
  // and active states so the field does not react like an editable one.
  LauncherColor back = t->control;
  back.r *= 0.65f;
  back.g *= 0.65f;
  back.b *= 0.65f;
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->text_muted));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, theme_vec4(back));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, theme_vec4(back));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, theme_vec4(back));
  // ReadOnly still allows selecting and copying. The pop count below must equal the four colours
  // pushed above.
  ImGui::InputText(id, buffer, size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
  np_hook_text(buffer, theme_u32(t->text_muted));
}
