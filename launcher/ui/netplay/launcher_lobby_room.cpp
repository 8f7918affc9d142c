// The lobby room page (view 7): pumps the netplay layer, takes the match
// launch when it is armed, lays out the seat tables and the chat (two
// columns from 920 px, stacked below), and runs the room's modals: Lobby
// Settings, the incoming seat-swap question with its 30-second decline
// window, Game ROM needed, Lobby Mods and Mod files needed. The page holds
// no lobby state: every frame draws from a fresh snapshot.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_lobby.h"
#include "launcher/ui/netplay/launcher_lobby_snapshot.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"
#include "launcher/ui/launcher_pick.h"

// Draws one frame of the room from draw_lobby, which pumps the callback table first so that the
// launch check, the in-lobby test and the snapshot read the state the pump left. The snapshot
// feeds the seat panel, and its host, spectator_base and rom_missing values steer the modals drawn
// after the panels. Actions go the other way, through callbacks tested for null before use, and
// show once a later snapshot carries them. What this code keeps between frames is the model's
// request flags and edit fields, plus the three variables here.
double s_swap_decline_until = 0;
// Set by Later in rom_needed, so the popup does not come straight back on the next frame. It is
// cleared as soon as the ROM is no longer missing, so losing the ROM again asks again.
bool s_lobby_rom_dismissed = false;
// While false, a host's open settings modal loads the model's edit fields from the callbacks.
// settings_sync then sets it, and the host's own edits are left alone until it is false again.
bool g_lobby_settings_synced = false;

namespace {

// Compared with the content region, not the window. At exactly 920 the page is wide and the seats
// get 920 - 380 - 20 = 520 px; at 919 it stacks.
constexpr float kWideWidth = 920;
constexpr float kSideWidth = 380;
constexpr float kSideGap = 20;
constexpr float kStackedChatHeight = 320;
constexpr double kDeclineSeconds = 30;

// A null or empty label reads as "ROM". The result is borrowed from the model or is a literal, so
// it must not be freed.
const char* media_word(const LauncherModel* m) { return m->media_label && m->media_label[0] ? m->media_label : "ROM"; }

// Takes the whole views array besides its own view, because a row dropped here may come from the
// other table and the drop has to find both seats. player_header is passed untranslated, since
// np_tr is applied here.
void seat_table(LauncherModel* m, const LauncherTheme* t, const char* id, const char* player_header,
                const LobbySeatView* view, const LobbySeatView* views, int view_count, bool host) {
  // EndTable is allowed only after BeginTable returned true, hence the early return. The 6 must
  // match the columns set up below and the indices 0 to 5 that draw_lobby_seat_row selects.
  if (!ImGui::BeginTable(id, 6,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp))
    return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn(np_tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(np_tr(player_header), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(np_tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn(np_tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn(np_tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  const float line_h = ImGui::GetTextLineHeight();
  for (int i = 0; i < view->count; i++) draw_lobby_seat_row(m, t, view, i, views, view_count, host, line_h);
  ImGui::EndTable();
}

// Polls the outcome of the local player's own request: 1 is still waiting, -1 is refused and stays
// on screen until OK clears it, 2 is cleared at once without a message. A missing callback reads
// as 0, nothing to show. The countdown below concerns the other direction, requests this player
// turned down.
void swap_status(const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np) {
  const int r = np->seat_swap_outgoing ? np->seat_swap_outgoing(np->context) : 0;
  if (r == 1) {
    np_text(t->text_muted, np_tr("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
  } else if (r == -1) {
    np_text(t->warn, np_tr("That player kept their seat."));
    ImGui::SameLine();
    // Without vertical padding the button is no taller than the text line it shares, so the line
    // does not jump when the refusal appears.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0));
    const bool ok = np_button("OK##swapres", ImVec2(0, 0));
    ImGui::PopStyleVar();
    if (ok && np->seat_swap_clear) np->seat_swap_clear(np->context);
  } else if (r == 2 && np->seat_swap_clear) {
    np->seat_swap_clear(np->context);
  }
  const int left = lobby_decline_seconds_left(s_swap_decline_until, ImGui::GetTime());
  if (left > 0) {
    char line[96];
    snprintf(line, sizeof line, "Declining seat requests for another %d s.", left);
    np_text(t->text_muted, line);
  }
}

// Wide: a child of the given width filling the page; narrow (height 0
// asked of a full-width panel): a child that grows with its content.
void seats_panel(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np,
                 const LobbySnapshot& snap, float width, bool grow) {
  // The same grow test picks the closing call at the bottom, and the two must stay in step.
  // EndChild is due even when BeginChild returns false, which is why its result is not tested.
  if (grow) ui_auto_child_begin("lobby_seats", width, false);
  else ImGui::BeginChild("lobby_seats", ImVec2(width, 0), false);
  np_text(t->highlight, np_tr("PLAYERS"));
  ImGui::SameLine();
  char seated[48];
  snprintf(seated, sizeof seated, "  %d / %d seated", snap.seated, snap.seat_count);
  np_text(t->text_muted, seated);
  // Seat drops write their refusals here while the tables below are being drawn, so such a message
  // first shows on the next frame.
  if (m->np.status[0]) np_text_wrapped(t->warn, m->np.status, ImGui::GetContentRegionAvail().x);
  if (m->np.moderation_error[0])
    np_text_wrapped(t->warn, m->np.moderation_error, ImGui::GetContentRegionAvail().x);
  ImGui::Spacing();
  const bool spectators = snap.spectator_places > 0;
  // Both views point into snap and are good only while it lives. Their seat numbers share one
  // range: with a spectator_base of 4, the third spectator place is seat 6 and is labelled S3.
  const LobbySeatView views[2] = {
      {snap.seats, snap.seat_present, snap.seat_count, 0, false, "P"},
      {snap.spectators, snap.spectator_present, snap.spectator_places, snap.spectator_base, true, "S"},
  };
  // Without spectator places only the player view is passed on, so no seat lookup can land in an
  // empty spectator range.
  const int view_count = spectators ? 2 : 1;
  if (spectators) np_text(t->text_muted, np_tr("Players"));
  seat_table(m, t, "lobby_players", "Player", &views[0], views, view_count, snap.host);
  if (spectators) {
    ImGui::Spacing();
    np_text(t->text_muted, np_tr("Spectators"));
    seat_table(m, t, "lobby_spectators", "Spectator", &views[1], views, view_count, snap.host);
    // me records whether the host found among the spectators is the local player, which decides
    // between the two wordings below.
    bool host_watching = false, me = false;
    for (int i = 0; i < snap.spectator_places; i++)
      if (snap.spectator_present[i] && snap.spectators[i].host) {
        host_watching = true;
        me = snap.spectators[i].local != 0;
      }
    if (host_watching)
      np_text_wrapped(t->text_muted,
                      np_tr(me ? "You are hosting from the spectator table: you keep save states and the host "
                                 "controls; your controller is not in the game."
                               : "The host is spectating and still runs the match."),
                      ImGui::GetContentRegionAvail().x);
  }
  swap_status(t, np);
  if (snap.host && (np->move_member || np->kick_member)) {
    ImGui::Spacing();
    np_text(t->text_muted,
            np_tr(spectators ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                             : "Drag a row to move a player to another seat."));
  }
  if (grow) ui_auto_child_end();
  else ImGui::EndChild();
}

void side_panel(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np, ImVec2 size) {
  ImGui::BeginChild("lobby_side", size, false);
  // The panel sends, counts and reads lines, so one missing callback is enough to show the note
  // instead. The input text and last sequence number live in the model, because nothing local to
  // this function lasts until the next frame.
  if (np->chat_send && np->chat_count && np->chat_get) {
    const ChatPanelIo io{np->context, np->chat_send, np->chat_count, np->chat_get};
    draw_chat_panel(m, t, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                    "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", m->np.chat_input,
                    &m->np.chat_last_seq, &m->np.chat_refocus);
  } else {
    np_text(t->highlight, np_tr("CHAT"));
    ImGui::Spacing();
    np_text_wrapped(t->text_muted, np_tr("This build does not have lobby chat."), ImGui::GetContentRegionAvail().x);
  }
  ImGui::EndChild();
}

// ---- Lobby Settings ----

void settings_sync(LauncherModel* m, const HalcynLauncherCNetplayCallbacks* np) {
  // A missing getter leaves the model's value in place, and the clamp runs either way, so the
  // fields start within 2..20 for delay and 2..16 for prediction. A stored delay of 0, for
  // example, becomes 2.
  if (np->input_delay_get) m->lobby_input_delay = np->input_delay_get(np->context);
  m->lobby_input_delay = lobby_clamp_input_delay(m->lobby_input_delay);
  if (np->input_prediction_get) m->lobby_prediction = np->input_prediction_get(np->context);
  m->lobby_prediction = lobby_clamp_input_prediction(m->lobby_prediction);
  if (np->rollback_get) m->room_rollback = np->rollback_get(np->context) != 0;
  // With a valid resume endpoint both relay flags are forced off and their getters are not asked.
  if (m->resume_endpoint_valid) {
    m->np.force_input_relay = 0;
    m->np.force_turn = 0;
  } else {
    if (np->force_input_relay_get) m->np.force_input_relay = np->force_input_relay_get(np->context) != 0;
    if (np->force_turn_get) m->np.force_turn = np->force_turn_get(np->context) != 0;
  }
  g_lobby_settings_synced = true;
}

// Pressing the button does nothing; the text appears on hover. AllowWhenDisabled is needed because
// the callers sit inside BeginDisabled blocks, and a guest or a host on automatic values should
// still be able to read the help.
void help_button(const char* id, const char* tip) {
  const float h = ImGui::GetFrameHeight();
  ImGui::SameLine();
  ImGui::Button(id, ImVec2(h, h));
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) np_tooltip(np_tr(tip), 360);
}

// Draws nothing unless count, label and get all exist and at least one variant is offered. Entries
// are walked by index but compared and set by the id that the label call writes, so the two must
// not be swapped.
void session_variant(const HalcynLauncherCNetplayCallbacks* np) {
  if (!np->session_variant_count || !np->session_variant_label || !np->session_variant_get) return;
  const int n = np->session_variant_count(np->context);
  if (n < 1) return;
  const int current = np->session_variant_get(np->context);
  // Stays as the preview when no labelled entry has the current id, for instance current 7 with
  // ids 1 and 2.
  const char* preview = "Unsupported connection type";
  for (int i = 0; i < n; i++) {
    int id = 0;
    const char* label = np->session_variant_label(np->context, i, &id);
    if (label && id == current) preview = label;
  }
  const char* caption = np->session_variant_caption ? np->session_variant_caption(np->context) : nullptr;
  if (!caption || !caption[0]) caption = "Connection type";
  // The part after ## is not displayed; it keeps this combo's id apart from another widget with
  // the same caption.
  char combo_id[160];
  snprintf(combo_id, sizeof combo_id, "%s##session_variant", caption);
  np_hook_text(preview, ImGui::GetColorU32(ImGuiCol_Text));
  if (!ImGui::BeginCombo(combo_id, preview)) return;
  for (int i = 0; i < n; i++) {
    int id = 0;
    const char* label = np->session_variant_label(np->context, i, &id);
    if (!label) continue;
    // The index as id keeps two variants with the same label from clashing.
    ImGui::PushID(i);
    if (ImGui::Selectable(label, id == current) && np->session_variant_set) np->session_variant_set(np->context, id);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// An integer field whose edits are clamped, stored and sent at once.
void frames_field(const char* id, int32_t* value, int (*clamp)(int), int (*send)(HalcynNetCtx, int),
                  HalcynNetCtx context) {
  ImGui::SameLine();
  ImGui::SetNextItemWidth(140);
  // The widget edits a copy, so the stored value only ever receives a clamped number. Typing 25
  // stores and sends 20 for the delay, and 16 for the prediction.
  int v = *value;
  const bool edited = ImGui::InputInt(id, &v, 1, 1);
  // The second test stores and sends once more when the field is left after an edit, even if
  // nothing changed in that frame.
  if (edited || ImGui::IsItemDeactivatedAfterEdit()) {
    *value = clamp(v);
    if (send) send(context, *value);
  }
}

// The popup follows m->lobby_settings_request: setting it opens the popup, clearing it closes it
// on the next pass. Guests get the same controls, disabled, with the values the getters report.
void settings_modal(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np, bool host) {
  const char* title = "Lobby Settings";
  if (m->lobby_settings_request && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGui::SetNextWindowSize(ImVec2(520, 0));
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The close box clears only the local open, so the request is cleared as well; otherwise the
  // next frame would open the popup again. EndPopup is still due on this path.
  if (!open || !m->lobby_settings_request) {
    m->lobby_settings_request = 0;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  // Drawn above BeginDisabled, so the guest lock below does not cover this panel.
  draw_lobby_room_panel(m, t, np);
  ImGui::Dummy(ImVec2(0, 14));
  np_text(t->highlight, np_tr("MATCH SETTINGS"));
  if (!host) {
    ImGui::SameLine();
    np_text(t->text_muted, np_tr(" (set by the host)"));
  }
  ImGui::Spacing();
  // A guest reloads every frame to follow values somebody else sets. A host loads only until the
  // synced flag is up, so edits made here are not replaced by a reload.
  if (!host || !g_lobby_settings_synced) settings_sync(m, np);
  // Inner blocks can only disable further and never re-enable, so a guest stays locked out
  // whatever the conditions below say. Each BeginDisabled needs its own EndDisabled.
  ImGui::BeginDisabled(!host);
  session_variant(np);
  np_text(t->text, np_tr("Manual Input Delay"));
  ImGui::SameLine();
  np_text(t->text_muted, np_tr("(frames)"));
  bool manual = m->lobby_manual_delay != 0;
  // The tick is stored in the model only and sent nowhere from here. lobby_start_match reads it,
  // and while it is off replaces the frame value with the automatic one.
  if (ImGui::Checkbox("##manual_input_delay", &manual)) m->lobby_manual_delay = manual;
  if (ImGui::IsItemHovered())
    np_tooltip(np_tr("Off (default): at match start the host sets input delay from the highest peer latency in the "
                     "lobby.\n\nOn: use the frame value to the right for every player."),
               360);
  ImGui::BeginDisabled(!m->lobby_manual_delay);
  frames_field("##lobby_input_delay", &m->lobby_input_delay, lobby_clamp_input_delay, np->input_delay_set,
               np->context);
  help_button("?##input_delay_help",
              "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
              "peer RTT (\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
              "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93" "200 \xE2\x86\x92 9, 200+ \xE2\x86\x92 10.\n"
              "Forced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable "
              "Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) "
              "+ 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.");
  ImGui::EndDisabled();
  ImGui::Spacing();
  np_text(t->text, np_tr("Manual Input Prediction"));
  ImGui::SameLine();
  np_text(t->text_muted, np_tr("(frames)"));
  // Prediction has meaning only with rollback, so this outer block locks the checkbox and the
  // field together; the inner block locks just the field until manual is ticked. lobby_start_match
  // skips the automatic prediction on the same condition.
  ImGui::BeginDisabled(!m->room_rollback);
  bool manual_p = m->lobby_manual_prediction != 0;
  if (ImGui::Checkbox("##manual_input_prediction", &manual_p)) m->lobby_manual_prediction = manual_p;
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    np_tooltip(np_tr("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the "
                     "frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync)."),
               360);
  ImGui::BeginDisabled(!m->lobby_manual_prediction);
  frames_field("##lobby_input_prediction", &m->lobby_prediction, lobby_clamp_input_prediction,
               np->input_prediction_set, np->context);
  help_button("?##input_prediction_help",
              "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
              "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep "
              "the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes "
              "until the buffer refills; sustained freezes raise delay.");
  ImGui::EndDisabled();
  ImGui::EndDisabled();
  ImGui::Spacing();
  if (launcher_model_multitap_analog_available(m)) {
    // The callback's answer wins over the model's copy. A click writes both, so the box also works
    // when the getter or setter is absent.
    bool analog = np->multitap_analog_get ? np->multitap_analog_get(np->context) != 0 : m->np.multitap_analog != 0;
    if (ImGui::Checkbox(np_tr("Multitap analog (hack)"), &analog)) {
      m->np.multitap_analog = analog;
      if (np->multitap_analog_set) np->multitap_analog_set(np->context, analog);
    }
    if (ImGui::IsItemHovered())
      np_tooltip(np_tr("Host-enforced DualShock sticks on multitap tap seats for this match "
                       "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting at "
                       "launch."));
    ImGui::Spacing();
  }
  ImGui::EndDisabled();
  ImGui::Spacing();
  // Placed after the last EndDisabled, so guests can press it too.
  if (np_button(np_tr("Close"), ImVec2(120, 0))) np_modal_close(&m->lobby_settings_request);
  ImGui::EndPopup();
}

// ---- Seat-swap question and Game ROM needed ----

void swap_question(const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np, int spectator_base) {
  // Runs every frame: it asks for a pending request, then either refuses it silently or puts the
  // question up.
  if (!np->seat_swap_incoming) return;
  char name[64] = {0};
  int seat = -1;
  const char* title = "Swap seats?";
  if (np->seat_swap_incoming(np->context, name, sizeof name, &seat)) {
    np_seal(name);
    // Keeping the seat at 100.0 s sets the limit to 130.0 s. A request at 112 s is answered 0 with
    // no popup, and one at 130 s is asked again.
    if (ImGui::GetTime() < s_swap_decline_until) {
      if (np->seat_swap_respond) np->seat_swap_respond(np->context, 0);
    } else if (!ImGui::IsPopupOpen(title)) {
      ImGui::OpenPopup(title);
    }
  }
  // The null argument leaves out the close box, so the question is left through one of the two
  // buttons.
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  char line[160];
  snprintf(line, sizeof line, "%s wants to swap seats with you.", name[0] ? name : "Another player");
  np_text(t->text, line);
  if (seat >= 0) {
    // seat counts from 0 across both tables, and a base of 0 or less means there is no spectator
    // table. With a base of 4, seat 2 reads as P3 and seat 5 as S2.
    if (spectator_base <= 0 || seat < spectator_base)
      snprintf(line, sizeof line, "They are in P%d; you would move there.", seat + 1);
    else
      snprintf(line, sizeof line, "They are watching from S%d; you would move there and they would take your seat.",
               seat - spectator_base + 1);
    np_text(t->text_muted, line);
  }
  ImGui::Spacing();
  if (np_button(np_tr("Swap"), ImVec2(120, 0))) {
    if (np->seat_swap_respond) np->seat_swap_respond(np->context, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (np_button(np_tr("Keep my seat"), ImVec2(140, 0))) {
    if (np->seat_swap_respond) np->seat_swap_respond(np->context, 0);
    // Only a refusal by button starts the window. The silent refusals above do not extend it, so
    // repeated requests cannot keep it going.
    s_swap_decline_until = ImGui::GetTime() + kDeclineSeconds;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Opens while the ROM is missing, unless the player chose Later or the file picker is up, so that
// the popup does not open over the picker.
void rom_needed(LauncherModel* m, const LauncherTheme* t, bool rom_missing) {
  const char* title = "Game ROM needed";
  if (!rom_missing) s_lobby_rom_dismissed = false;
  else if (!s_lobby_rom_dismissed && !g_picker.open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The ROM may turn up while the popup is open, so it closes itself here; CloseCurrentPopup works
  // only between the popup's begin and end.
  if (!rom_missing) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const char* game = m->title && m->title[0] ? m->title : "this game";
  char text[400];
  snprintf(text, sizeof text,
           "Every player runs the match from their own copy of %s. Select your %s so the match can start.", game,
           media_word(m));
  np_text_wrapped(t->text, text, 520);
  // rom_missing can still be true after a file was chosen. This line then tells the player why the
  // question has not gone away.
  if (m->rom_chosen && !launcher_model_rom_verified(m) && m->rom_display_name[0]) {
    ImGui::Spacing();
    snprintf(text, sizeof text, "%s is not a verified copy of %s.", m->rom_display_name, game);
    np_text(t->warn, text);
  }
  ImGui::Spacing();
  char pick[96];
  snprintf(pick, sizeof pick, "Select %s\xE2\x80\xA6", media_word(m));
  if (np_button(pick, ImVec2(180, 0))) lobby_pick_game_rom(m);
  ImGui::SameLine();
  if (np_button(np_tr("Later"), ImVec2(120, 0))) {
    s_lobby_rom_dismissed = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Without the in_lobby callback, a valid resume endpoint counts as being in a room.
bool in_lobby(const LauncherModel* m, const HalcynLauncherCNetplayCallbacks* np) {
  return np->in_lobby ? np->in_lobby(np->context) != 0 : m->resume_endpoint_valid != 0;
}

}  // namespace

// These values outlive a single visit to the page, so without the reset a test would start with
// what the previous one left.
void lobby_room_reset_for_test() {
  s_swap_decline_until = 0;
  s_lobby_rom_dismissed = false;
  g_lobby_settings_synced = false;
  lobby_mods_reset_for_test();
}

void draw_lobby(LauncherModel* m, const LauncherTheme* t) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  np_view_combo(m);
  // Must come before the reads below; otherwise the page would act on the previous frame's state.
  if (np->pump) np->pump(np->context);
  np_ingest_last_error(m, np);
  if (np->local_launch_gate_set) np->local_launch_gate_set(np->context, launcher_model_can_launch(m) ? 1 : 0);
  // Asked after the launch gate is set and before the in-lobby return, so an armed launch is still
  // taken when the room has already gone.
  if (np->launch_pending && np->launch_pending(np->context)) np_try_launch(m);
  if (!in_lobby(m, np)) {
    np_text(t->text_muted, np_tr("Leaving lobby\xE2\x80\xA6"));
    return;
  }
  LobbySnapshot snap;
  np_lobby_snapshot(m, np, &snap);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const bool wide = avail.x >= kWideWidth;
  // Lets the page show through both panels. It is popped before the modals, so child windows
  // inside them keep their normal background.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (wide) {
    seats_panel(m, t, np, snap, avail.x - kSideWidth - kSideGap, false);
    ImGui::SameLine(0, kSideGap);
    side_panel(m, t, np, ImVec2(kSideWidth, avail.y));
  } else {
    seats_panel(m, t, np, snap, avail.x, true);
    ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
    side_panel(m, t, np, ImVec2(avail.x, kStackedChatHeight));
  }
  ImGui::PopStyleColor();
  settings_modal(m, t, np, snap.host);
  swap_question(t, np, snap.spectator_base);
  rom_needed(m, t, snap.rom_missing);
  // With Lobby Mods requested but no mod provider there is nothing to list, so neither mods window
  // is drawn.
  if (m->lobby_mods_request && !m->mod_provider) return;
  draw_lobby_mods_modal(m, t, snap.host);
  // The mod files popup waits until Lobby Mods is not requested and the ROM is there, so the
  // player is not asked for several things at once.
  if (!m->lobby_mods_request && !snap.rom_missing) draw_lobby_mod_files_popup(m, t, np, snap.host);
}
