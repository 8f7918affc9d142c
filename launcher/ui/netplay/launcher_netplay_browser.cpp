// The lobby browser (view 3): the lobby list of the online server or of the
// LAN and direct-IP rooms, the players online, joining a row, sending the
// blocked accounts, and taking a pending match launch (the launcher then
// ends with PLAY). Every row a slot fills is the launcher's own, zeroed
// before the call and ended at its last byte after it.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/social/halcyn_moderation.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_lobby.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"

namespace {

// Draws the lobby list with its optional player and chat panels, and turns a picked row into a
// join and a pending match into the launcher's exit. On each frame draw_netplay does its one-time
// setup, asks for a list if none is live, pumps the callbacks, takes errors and launches, and only
// then lays out the panels. Everything network-side goes through the table from np_table, whose
// entries are optional and tested before a call. The shared state sits in LauncherModel: lobby_row
// is the selected index, lobby_browser_live says a list was asked for, and np.status holds the
// feedback line.
constexpr float kSidePanelMinWidth = 880;
constexpr float kSidePanelWidth = 300;
constexpr float kRowHeight = 32;
constexpr float kServerChatHeight = 230;

void set_status(LauncherModel* m, const char* text) { safe_copy(m->np.status, sizeof m->np.status, text); }

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// False covers both a missing callback and an index the callback turns down, so a caller must not
// use the row then: the table leaves it out and np_join_selected reports it as gone.
bool get_lobby(const HalcynLauncherCNetplayCallbacks* np, int index, HalcynLauncherCNetplayLobbyEntry* row) {
  *row = HalcynLauncherCNetplayLobbyEntry{};
  if (!np->list_get || !np->list_get(np->context, index, row)) return false;
  np_seal(row->id);
  np_seal(row->name);
  np_seal(row->game);
  np_seal(row->version);
  np_seal(row->country);
  return true;
}

bool get_online(const HalcynLauncherCNetplayCallbacks* np, int index, HalcynLauncherCNetplayOnlinePlayer* row) {
  *row = HalcynLauncherCNetplayOnlinePlayer{};
  if (!np->online_get || !np->online_get(np->context, index, row)) return false;
  np_seal(row->name);
  np_seal(row->account);
  np_seal(row->country);
  np_seal(row->lobby);
  return true;
}

// Direct room flag and endpoint from a joined room's id.
void set_direct_room(LauncherModel* m, const char* id) {
  const bool lan = starts_with(id, "lan:");
  m->resume_endpoint_valid = lan ? 1 : 0;
  safe_copy(m->resume_endpoint_text, sizeof m->resume_endpoint_text, lan ? id + 4 : "");
}

void centred_text(const LauncherColor& color, const char* text, float row_h) {
  // Moves down by half the spare height, so 16-pixel text in a 32-pixel row starts 8 pixels lower.
  // The shift is relative, so the cursor must stand at the top of the row beforehand.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_h - ImGui::GetTextLineHeight()) * 0.5f);
  np_text(color, text);
}

void lobby_row(LauncherModel* m, const LauncherTheme* t, int index, const HalcynLauncherCNetplayLobbyEntry& row) {
  ImGui::TableNextRow(0, kRowHeight);
  ImGui::TableSetColumnIndex(0);
  // Each row uses the same "##lobby_row" and Join labels; the index on the ID stack is what keeps
  // their ImGui IDs apart.
  ImGui::PushID(index);
  const float top = ImGui::GetCursorPosY();
  // The selectable is drawn first and spans all columns, so the overlap flag is needed for the
  // Join button in the last column to get its own clicks. The double-click flag makes it fire on
  // the second click too: the first selects, the second joins.
  if (ImGui::Selectable("##lobby_row", m->lobby_row == index,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                            ImGuiSelectableFlags_AllowItemOverlap,
                        ImVec2(0, kRowHeight))) {
    m->lobby_row = index;
    m->np.status[0] = 0;
    if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
  }
  // The selectable has moved the cursor below the row; going back to top draws the flag and the
  // name over it instead of under it.
  ImGui::SetCursorPosY(top);
  np_draw_country_flag(t, row.country);
  const char* suffix = row.kind == 1 ? (row.locked ? "  [PSX-Link] [locked]" : "  [PSX-Link]")
                                     : (row.locked ? "  [locked]" : "");
  char name[96], shown[96];
  snprintf(name, sizeof name, "%s%s", row.name[0] ? row.name : "Unnamed lobby", suffix);
  emoji_display(name, shown, sizeof shown);
  ImGui::SetCursorPosY(top);
  centred_text(t->text, shown, kRowHeight);
  char cell[32];
  ImGui::TableSetColumnIndex(1);
  snprintf(cell, sizeof cell, "%d/%d", row.players, row.max_players);
  centred_text(t->text, cell, kRowHeight);
  ImGui::TableSetColumnIndex(2);
  // The limit must be above zero as well as spectating allowed, otherwise the cell says "No"; one
  // watcher of four reads "1/4".
  if (row.allow_spectators && row.max_spectators > 0) {
    snprintf(cell, sizeof cell, "%d/%d", row.spectators, row.max_spectators);
    centred_text(t->text, cell, kRowHeight);
  } else {
    centred_text(t->text_muted, "No", kRowHeight);
  }
  ImGui::TableSetColumnIndex(3);
  // A negative latency has no figure to show and becomes a dash. An estimate is marked twice, with
  // a tilde and the muted colour, as in "~45 ms".
  if (row.latency_ms < 0) {
    centred_text(t->text_muted, "\xE2\x80\x94", kRowHeight);
  } else {
    snprintf(cell, sizeof cell, row.latency_estimate ? "~%d ms" : "%d ms", row.latency_ms);
    centred_text(row.latency_estimate ? t->text_muted : t->text, cell, kRowHeight);
  }
  ImGui::TableSetColumnIndex(4);
  const float cell_w = ImGui::GetContentRegionAvail().x;
  // Centres the 64 by 24 button by hand: with 80 pixels available it starts 8 in, and 4 below the
  // top leaves 4 under it in the 32-pixel row.
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + (cell_w - 64) * 0.5f, top + 4));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (24 - ImGui::GetTextLineHeight()) * 0.5f));
  if (np_button(np_tr("Join"), ImVec2(64, 24), launcher_model_netplay_disc_ok(m) != 0)) {
    // np_join_selected takes no index and reads lobby_row, so the row has to be selected before
    // the call.
    m->lobby_row = index;
    m->np.status[0] = 0;
    np_join_selected(m);
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void lobby_panel(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np, bool lan,
                 ImVec2 size) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("netplay_lobbies", size, false);
  np_text(t->highlight, np_tr("LOBBIES"));
  if (m->np.status[0]) np_text(t->warn, m->np.status);
  if (m->np.moderation_error[0]) np_text_wrapped(t->warn, m->np.moderation_error, ImGui::GetContentRegionAvail().x);
  ImGui::Spacing();
  np_push_blocks(m);
  // Scope 1 is the LAN page and 2 the online one. It is set before list_count and list_get so that
  // the count and the rows are asked for under the same scope.
  if (np->list_scope_set) np->list_scope_set(np->context, lan ? 1 : 2);
  const int count = np->list_count ? np->list_count(np->context) : 0;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(np_tr("Lobby"), ImGuiTableColumnFlags_WidthStretch, 1);
    ImGui::TableSetupColumn(np_tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(np_tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn(np_tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(np_tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    if (count <= 0) {
      ImGui::TableNextRow(0, kRowHeight);
      ImGui::TableSetColumnIndex(0);
      centred_text(t->text, np_tr("No lobbies yet - host one."), kRowHeight);
    }
    for (int i = 0; i < count; i++) {
      HalcynLauncherCNetplayLobbyEntry row;
      // A row that cannot be read is skipped without ending the loop, and i is passed on
      // unchanged, so lobby_row stays an index that list_get understands.
      if (get_lobby(np, i, &row)) lobby_row(m, t, i, row);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// Calls online_count without testing it: draw_netplay opens this panel only when both online
// callbacks are set.
void online_panel(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np, float height) {
  ImGui::BeginChild("netplay_online", ImVec2(kSidePanelWidth, height), false);
  const int n = np->online_count(np->context);
  np_text(t->highlight, np_tr("PLAYERS ONLINE"));
  ImGui::SameLine();
  char count[16];
  snprintf(count, sizeof count, "%d", n);
  np_text(t->text_muted, count);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", np_tr("Players on the lobby server for this game."));
  if (n < 1) {
    np_text(t->text_muted, np_tr("Nobody else is online for this game."));
  } else {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn(np_tr("Player"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(np_tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
      for (int i = 0; i < n; i++) {
        HalcynLauncherCNetplayOnlinePlayer row;
        if (!get_online(np, i, &row)) continue;
        // The local test comes first so that the player's own row is shown whatever the blocked
        // list holds.
        if (!row.local && halcyn_moderation_is_blocked(row.account)) continue;
        ImGui::TableNextRow(0, 26);
        ImGui::TableSetColumnIndex(0);
        np_draw_country_flag(t, row.country);
        char shown[96];
        emoji_display(row.name[0] ? row.name : "Player", shown, sizeof shown);
        centred_text(row.local ? t->highlight : t->text, shown, 26);
        if (!row.local) np_player_menu(m, t, row.account, row.name, nullptr);
        if (row.local) {
          ImGui::SameLine(0, 4);
          np_text(t->text_muted, np_tr("(you)"));
        } else if (halcyn_moderation_is_ignored(row.account)) {
          ImGui::SameLine(0, 4);
          np_text(t->text_muted, np_tr("(ignored)"));
        }
        ImGui::TableSetColumnIndex(1);
        if (row.in_lobby) {
          centred_text(row.hosting ? t->ok : t->text, np_tr(row.hosting ? "Hosting" : "In lobby"), 26);
          if (ImGui::IsItemHovered() && row.lobby[0]) {
            char lobby[96];
            emoji_display(row.lobby, lobby, sizeof lobby);
            ImGui::SetTooltip("%s", lobby);
          }
        } else {
          centred_text(t->text_muted, np_tr("Browsing"), 26);
        }
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
}

}  // namespace

// Safe to call again while online: it connects only when neither connected nor connecting, but
// asks for a fresh list and marks the browser live each time. The player name goes over first, so
// it is set before a connection is opened.
void np_connect_and_list(LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  if (np->set_player_name && m->lobby_player_name[0]) np->set_player_name(np->context, m->lobby_player_name);
  const bool connected = np->connected && np->connected(np->context);
  const bool connecting = np->connecting && np->connecting(np->context);
  if (!connected && !connecting && np->connect) np->connect(np->context);
  if (np->request_list) np->request_list(np->context);
  m->lobby_browser_live = 1;
  // draw_netplay recognises this text by its first word, "Connecting", to clear it or replace it
  // with a failure. A rewording must keep that start.
  if (!connected) set_status(m, "Connecting to lobby server\xE2\x80\xA6");
}

// Reads the row again by index instead of trusting what was drawn, since the list may have changed
// since the click. A lobby_row below zero means nothing is selected.
void np_join_selected(LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  if (m->lobby_row < 0) {
    set_status(m, "Select a lobby from the server list.");
    return;
  }
  HalcynLauncherCNetplayLobbyEntry row;
  if (!get_lobby(np, m->lobby_row, &row)) {
    set_status(m, "Selected lobby is no longer available.");
    return;
  }
  if (row.locked) {
    // A locked room is not joined here: the flag opens the Join Lobby window, which starts with no
    // old password and finds the room through lobby_row again.
    m->np.join_password[0] = 0;
    m->np.join_password_request = 1;
    return;
  }
  if (!np->join) return;
  char bind[32];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    set_status(m, "No free UDP port near 7778. Try again.");
    return;
  }
  const int r = np->join(np->context, row.id, "", bind);
  if (r != 0) {
    set_status(m, np_join_refusal(r,
                                  "No LAN/Direct IP lobby at that address. If the host is online, join from the "
                                  "server list.",
                                  "Could not join lobby."));
    return;
  }
  set_direct_room(m, row.id);
  // The room's own seat count is used when it is above 1; a row with 0 or 1 falls back to the
  // model's limit for a LAN or an online room.
  m->netplay_room_seats = row.max_players > 1 ? row.max_players
                                              : launcher_model_netplay_room_max_players(m, starts_with(row.id, "lan:"));
}

// Does nothing until fill_launch both succeeds and reports launched. After that a launch needs
// verified media and, where a mod provider offers clear_for_match, its agreement.
void np_try_launch(LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np || !np->fill_launch) return;
  HalcynLauncherCNetplayLaunch launch{};
  if (!np->fill_launch(np->context, &launch) || !launch.launched) return;
  const char* media = m->media_label && m->media_label[0] ? m->media_label : "ROM";
  if (!launcher_model_can_launch(m)) {
    fprintf(stderr, "netplay: launch refused: no verified %s selected\n", media);
    snprintf(m->np.status, sizeof m->np.status, "Cannot start: select your %s first.", media);
    // Dropping the pending launch keeps the same refusal from being repeated on the next frame.
    if (np->clear_launch_pending) np->clear_launch_pending(np->context);
    return;
  }
  const HalcynLauncherCModProvider* mods = m->mod_provider;
  if (mods && mods->clear_for_match && !mods->clear_for_match(mods->user, launcher_model_rom_path(m))) {
    const char* why = mods->last_error ? mods->last_error(mods->user) : nullptr;
    safe_copy(m->mods_status, sizeof m->mods_status, why && why[0] ? why : "The mod operation failed.");
    char line[300];
    snprintf(line, sizeof line, "Cannot start: %s",
             m->mods_status[0] ? m->mods_status : "this lobby's mods could not be applied on this machine.");
    set_status(m, line);
    return;
  }
  // The launch data is stored in the settings before exit_action is raised, because the exit is
  // what hands those settings on.
  m->settings.netplay_launch = launch;
  if (np->clear_launch_pending) np->clear_launch_pending(np->context);
  m->exit_action = 1;
}

// Called on every frame the lobby list is drawn, but sends only when the list differs from the
// last one sent or the connection is new.
void np_push_blocks(LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np || !np->set_blocks) return;
  LauncherNetplayPage& page = m->np;
  char list[sizeof page.blocks_last];
  halcyn_moderation_blocked_list(list, sizeof list);
  if (!np->connected || !np->connected(np->context)) {
    // Forgetting the connection makes the next one receive the list even if it is unchanged.
    page.blocks_was_connected = 0;
    return;
  }
  if (page.blocks_was_connected && strcmp(list, page.blocks_last) == 0) return;
  page.blocks_was_connected = 1;
  memcpy(page.blocks_last, list, sizeof list);
  np->set_blocks(np->context, list);
}

void draw_netplay(LauncherModel* m, const LauncherTheme* t) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  LauncherNetplayPage& page = m->np;
  np_view_combo(m);
  if (!page.network_settings_loaded) {
    page.network_settings_loaded = 1;
    // The order matters: the file supplies the lobby_server that set_url passes on and the
    // preferred address that np_refresh_host_ip looks for.
    np_load_network_settings(m);
    if (m->lobby_server[0] && np->set_url) np->set_url(np->context, m->lobby_server);
    if (np->relay_via_ice_set) np->relay_via_ice_set(np->context, 1);
    if (np->relay_host_set) np->relay_host_set(np->context, 1);
    np_refresh_host_ip(m);
  }
  if (!np_effective_name(m)[0] && !page.player_request && !page.asked_once) {
    // Set before the name window opens, so a player who closes it without a name is not asked
    // again on every frame.
    page.asked_once = 1;
    page.name_edit[0] = 0;
    page.player_error[0] = 0;
    page.player_request = 1;
  }
  const bool lan = page.browse_mode != 2;
  if (!m->lobby_browser_live) {
    if (lan) {
      if (np->list_scope_set) np->list_scope_set(np->context, 1);
      if (np->request_list) np->request_list(np->context);
      // The status stays: coming back from a room that ended, it says why.
      m->lobby_browser_live = 1;
    } else {
      np_connect_and_list(m);
    }
    // An index belongs to the list it was picked from, so a new list starts with no selection.
    m->lobby_row = -1;
  }
  // Pumped before the error, launch and connection state are read, so this frame acts on what the
  // pump brought in.
  if (np->pump) np->pump(np->context);
  np_ingest_last_error(m, np);
  if (np->launch_pending && np->launch_pending(np->context)) np_try_launch(m);
  const bool connected = np->connected && np->connected(np->context);
  if (connected && starts_with(page.status, "Connecting")) {
    page.status[0] = 0;
  } else if (!connected && (!np->connecting || !np->connecting(np->context)) && m->lobby_browser_live &&
             starts_with(page.status, "Connecting")) {
    set_status(m, "Could not reach lobby server.");
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  if (lan) {
    lobby_panel(m, t, np, true, ImVec2(0, 0));
    return;
  }
  const bool side = np->online_count && np->online_get && avail.x >= kSidePanelMinWidth;
  // On a 1200-pixel page the list gets 1200 - 300 - 20 = 880 pixels; without the side panel, 0
  // lets ImGui use the full width.
  const float width = side ? avail.x - kSidePanelWidth - 20 : 0;
  const bool chat = np->server_chat_send && np->server_chat_count && np->server_chat_get && connected;
  const float gap = std::max(10.0f, 2 * ImGui::GetStyle().ItemSpacing.y);
  // With 700 pixels and a gap of 10 the list gets 700 - 230 - 10 - 2 = 458. At 430 or less nothing
  // is reserved: the list takes the remaining height and the chat is laid out after it.
  const float height = chat && avail.y > 430 ? avail.y - kServerChatHeight - gap - 2 : 0;
  lobby_panel(m, t, np, false, ImVec2(width, height));
  if (side) {
    ImGui::SameLine(0, 20);
    online_panel(m, t, np, height > 0 ? height : avail.y);
  }
  if (!chat) return;
  // ImGui adds its item spacing above and below the dummy, so both are taken off: a gap of 10 with
  // a spacing of 4 leaves 2. The gap is at least twice the spacing, so this is never negative.
  ImGui::Dummy(ImVec2(0, gap - ImGui::GetStyle().ItemSpacing.y * 2));
  ImGui::BeginChild("netplay_server_chat", ImVec2(avail.x, kServerChatHeight), false);
  const ChatPanelIo io{np->context, np->server_chat_send, np->server_chat_count, np->server_chat_get};
  draw_chat_panel(m, t, io, "server_chat", "SERVER CHAT",
                  "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you are here.",
                  "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                  page.server_chat_input, &page.server_chat_last_seq, &page.server_chat_refocus);
  ImGui::EndChild();
}
