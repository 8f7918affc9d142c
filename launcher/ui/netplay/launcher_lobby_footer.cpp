// The lobby room's footer row (Leave Lobby, Settings or Room Info, Mods,
// and the host's PLAY, a guest's ROM prompt or the waiting line), the ROOM
// section of Lobby Settings (the room's address or its lobby server) and
// the room's request for the game ROM. The footer keeps no state: what it
// raises is served by the room on the same or the next frame.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_lobby.h"
#include "launcher/ui/netplay/launcher_lobby_snapshot.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_ui_internal.h"

namespace {

// Draws the footer from left to right out of one snapshot taken at the top of draw_lobby_footer,
// with the leave button handled first because a click on it ends the row's work for that frame.
// Settings and Mods only raise request flags on the model, while PLAY and the ROM prompt call a
// function at once. The room panel does not use the snapshot: resume_endpoint_valid chooses
// between the direct-address form and the lobby-server form, and the public address and relay text
// are kept in the model's page.
constexpr float kRow = 46;

// Returns the model's own string or a literal, never a copy; the callers here format it into a
// local buffer at once.
const char* media_word(const LauncherModel* m) { return m->media_label && m->media_label[0] ? m->media_label : "ROM"; }

// A request flag left at 1 would still stand when another room is drawn, and s_lobby_rom_dismissed
// would carry this room's answer into the next. The local cleanup and the change of view happen
// even when the table has no leave callback.
void leave_lobby(LauncherModel* m, const HalcynLauncherCNetplayCallbacks* np) {
  s_lobby_rom_dismissed = false;
  m->resume_endpoint_valid = 0;
  m->lobby_settings_request = 0;
  m->lobby_mods_request = 0;
  m->netplay_room_seats = 0;
  m->np.status[0] = 0;  // the room's last line stays with the room
  if (np->leave) np->leave(np->context);
  launcher_model_set_view(m, 3);
  m->lobby_browser_live = 0;
}

bool leave_button() {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool clicked = np_button(np_tr("Leave Lobby"), ImVec2(150, kRow));
  // Must equal the number of pushes above, or the red would spill over into later widgets.
  ImGui::PopStyleColor(4);
  return clicked;
}

void right_action(LauncherModel* m, const LauncherTheme* t, const LobbySnapshot& snap, float x, float y) {
  ImGui::SetCursorPos(ImVec2(x, y));
  if (snap.host) {
    // Null means the match can start. The same pointer decides whether PLAY is enabled, what its
    // tooltip says and whether the reason line is drawn.
    const char* why = lobby_play_blocked_reason(
        {snap.seated, snap.rom_missing, snap.local_files_missing, snap.not_ready, snap.files_missing});
    if (np_cta("##lobby_play", np_tr("PLAY"), ImVec2(210, kRow), why == nullptr, true)) lobby_start_match(m);
    // ImGui reports no hover for a disabled item by default, and the tooltip is wanted exactly
    // when PLAY is blocked.
    if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) np_tooltip(np_tr(why));
    if (why) cta_reason_line(t, np_tr(why), x + 210, y + kRow);
    return;
  }
  if (snap.rom_missing) {
    char label[96];
    snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", media_word(m));
    if (np_cta("##lobby_select_rom", label, ImVec2(210, kRow), true, true)) lobby_pick_game_rom(m);
    if (ImGui::IsItemHovered()) np_tooltip(np_tr("The match cannot start until you select your copy of the game."));
    return;
  }
  const char* wait = np_tr("Waiting for the host to start\xE2\x80\xA6");
  // Centres the text in the row: with a line height of 16, (46 - 16) * 0.5 places it 15 below y.
  ImGui::SetCursorPosY(y + (kRow - ImGui::GetTextLineHeight()) * 0.5f);
  np_text(t->text_muted, wait);
}

}  // namespace

void draw_lobby_footer(LauncherModel* m, const LauncherTheme* t, ImVec2 origin, float width) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  LobbySnapshot snap;
  np_lobby_snapshot(m, np, &snap);
  const float x = origin.x, y = origin.y;
  ImGui::SetCursorPos(ImVec2(x, y));
  // The snapshot describes the room being left, so nothing further may be drawn from it after this
  // click.
  if (leave_button()) {
    leave_lobby(m, np);
    return;
  }
  ImGui::SetCursorPos(ImVec2(x + 160, y));
  if (np_button(np_tr(snap.host ? "Settings" : "Room Info"), ImVec2(130, kRow))) {
    // Cleared along with raising the request, so the settings read counts as not yet done when the
    // modal opens.
    g_lobby_settings_synced = false;
    m->lobby_settings_request = 1;
  }
  if (ImGui::IsItemHovered())
    np_tooltip(np_tr(snap.host ? "Room address, match settings, and the mod plan"
                               : "Room address and the settings the host chose"));
  if (m->mod_provider) {
    ImGui::SetCursorPos(ImVec2(x + 300, y));
    if (np_button(np_tr(snap.host ? "Mods" : "View Mods"), ImVec2(130, kRow))) m->lobby_mods_request = 1;
    if (ImGui::IsItemHovered())
      np_tooltip(np_tr(snap.host ? "Pick the mods everyone in this lobby will run"
                                 : "See the mods the host has enabled for this lobby"));
  }
  // The right-hand block is 210 wide: in a row of width 1000 it starts at x + 790 and ends flush
  // with the edge.
  right_action(m, t, snap, x + width - 210, y);
}

void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np) {
  np_text(t->highlight, np_tr("ROOM"));
  ImGui::Spacing();
  LauncherNetplayPage& page = m->np;
  if (m->resume_endpoint_valid) {
    char address[64], port[16];
    // Ends the text inside its field before lobby_split_endpoint reads it as a C string.
    m->resume_endpoint_text[sizeof m->resume_endpoint_text - 1] = 0;
    lobby_split_endpoint(m->resume_endpoint_text, address, sizeof address, port, sizeof port);
    if (!page.public_ip_fetched) {
      // Set before the lookup, so a failed one leaves "Unavailable" on show instead of being asked
      // again every frame.
      page.public_ip_fetched = 1;
      page.public_ip[0] = 0;
      const bool got = m->netplay_enabled && np && np->external_ip &&
                       np->external_ip(np->context, page.public_ip, sizeof page.public_ip) != 0;
      np_seal(page.public_ip);
      if (!got || !page.public_ip[0]) safe_copy(page.public_ip, sizeof page.public_ip, "Unavailable");
    }
    const float w = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorPosX();
    np_text(t->text_muted, np_tr("LAN IP Address"));
    ImGui::SameLine(left + w - 96);
    np_text(t->text_muted, np_tr("Port"));
    // The widths add up to w: with 400, the address takes 296, the gap 8 and the port 96, which
    // puts the port field at 304, right under its heading.
    ImGui::SetNextItemWidth(w - 104);
    np_copyable_readonly_input("##lobby_ip", address, sizeof address, t);
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(96);
    np_copyable_readonly_input("##lobby_port", port, sizeof port, t);
    ImGui::Spacing();
    np_text(t->text_muted, np_tr("Public IP Address"));
    const float h = ImGui::GetFrameHeight();
    ImGui::SetNextItemWidth(w - h - 8);
    np_copyable_readonly_input("##lobby_public_ip", page.public_ip, sizeof page.public_ip, t);
    ImGui::SameLine(0, 8);
    // The click result is dropped on purpose; the button exists to be hovered for the help text.
    ImGui::Button("?##lobby_public_ip_help", ImVec2(h, h));
    if (ImGui::IsItemHovered())
      np_tooltip(np_tr("Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, "
                       "forward the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. "
                       "Remote friends Join Direct with your Public IP and that Port.\n3. Players on your local network "
                       "can keep using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or "
                       "NAT). Leave the lobby open while they connect."),
                 360);
    return;
  }
  char server[256];
  const char* url = np && np->default_url ? np->default_url(np->context) : nullptr;
  // The table's URL wins over the model's, and a plain phrase stands in when both are empty. The
  // copy gives the input a writable buffer.
  if (url && url[0]) safe_copy(server, sizeof server, url);
  else if (m->lobby_server[0]) safe_copy(server, sizeof server, m->lobby_server);
  else safe_copy(server, sizeof server, "lobby server");
  np_text(t->text_muted, np_tr("Lobby Server"));
  ImGui::SetNextItemWidth(-1);
  np_copyable_readonly_input("##lobby_server", server, sizeof server, t);
  if (np && np->relay_status) {
    page.match_relay[0] = 0;
    // The comma seals the buffer after a successful call and before its first byte is tested, so
    // an empty answer draws no relay section.
    if (np->relay_status(np->context, page.match_relay, sizeof page.match_relay) != 0 &&
        (np_seal(page.match_relay), page.match_relay[0])) {
      ImGui::Spacing();
      np_text(t->text_muted, np_tr("Match Relay"));
      np_text_wrapped(t->text, page.match_relay, ImGui::GetContentRegionAvail().x);
    }
  }
}

void lobby_pick_game_rom(LauncherModel* m) {
  char title[64];
  snprintf(title, sizeof title, "Select %s", media_word(m));
  const char* const* patterns = nullptr;
  int count = 0;
  const char* description = nullptr;
  ui_rom_patterns(m, &patterns, &count, &description);
  // An empty pattern list is passed on as null, 0 and null, so the picker gets no leftover pointer
  // beside a zero count.
  if (count <= 0) {
    patterns = nullptr;
    count = 0;
    description = nullptr;
  }
  request_rom_picker(m, title, patterns, count, description, false);
}
