// The chat panel shared by the lobby room and the lobby browser's server
// chat (log, player menu on senders, input line with emoji), and the
// Report Message modal that sends one line to the server's moderation
// queue. The panel keeps nothing itself: the caller's fields carry the
// unsent text, the last sequence seen and the refocus flag.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/ui/netplay/launcher_chat_rules.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_lobby.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"

namespace {

// Draws a chat log with its input line, and a modal for reporting one message. The panel pulls its
// lines through the caller's ChatPanelIo callbacks each frame, and typed text goes back through
// the same struct, with a refusal written to the netplay status line. The report modal works from
// the netplay page's own fields and calls the host's callback table directly. In both, a return of
// 0 from the host means the text was accepted.
constexpr size_t kChatInputSize = 256;

// System lines are muted text with no sender. For the rest, the index scopes the widget IDs, so
// several lines from one sender stay distinct.
void chat_line(LauncherModel* m, const LauncherTheme* t, int index, const HalcynLauncherCNetplayChatMessage& line) {
  char text[640];
  if (line.system) {
    emoji_display(line.text, text, sizeof text);
    np_text(t->text_muted, text);
    return;
  }
  // Tested before PushID, so leaving early keeps the ID stack balanced.
  if (!chat_line_shown(line)) return;
  ImGui::PushID(index);
  char name[128];
  emoji_display(line.name[0] ? line.name : "?", name, sizeof name);
  np_text(line.own ? t->ok : t->accent, name);
  // Your own lines get no player menu.
  if (!line.own) np_player_menu(m, t, line.account, line.name, line.message_id);
  ImGui::SameLine(0, 6);
  emoji_display(line.text, text, sizeof text);
  np_text(t->text, text);
  ImGui::PopID();
}

// Sends what the field holds: a taken line empties the field, a refused
// one stays and the failure text goes to the status line.
void chat_send(LauncherModel* m, const ChatPanelIo& io, const char* failure_text, char* input) {
  // Null means there is nothing to send; the field is left alone and no failure is reported.
  const char* text = chat_text_to_send(input);
  if (!text) return;
  char plain[kEmojiRestoreSize];
  emoji_restore(text, plain);
  // A missing send callback is handled like a refusal, so the typed text survives.
  if (io.send && io.send(io.context, plain) == 0) {
    input[0] = 0;
  } else {
    safe_copy(m->np.status, sizeof m->np.status, failure_text);
  }
}

}  // namespace

// The input buffer must hold at least kChatInputSize bytes, since that size is given to ImGui. The
// caller also keeps last_seen and refocus between frames, separately for each panel.
void draw_chat_panel(LauncherModel* m, const LauncherTheme* t, const ChatPanelIo& io, const char* id,
                     const char* heading, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, uint32_t* last_seen, uint8_t* refocus) {
  ImGui::PushID(id);
  np_text(t->highlight, np_tr(heading));
  ImGui::Spacing();
  const int n = io.count ? io.count(io.context) : 0;
  // Keeps one input row plus 10 pixels free below the log: 400 available with a 24 pixel frame
  // gives 366. The 80 pixel minimum keeps the log readable in a short window.
  float log_h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10);
  if (log_h < 80) log_h = 80;
  ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
  ImGui::PushTextWrapPos(0);
  // Stays 0 when no line could be read; otherwise it ends as the sequence of the last line
  // fetched, even if chat_line did not show that line.
  uint32_t last = 0;
  if (n <= 0) {
    np_text(t->text_muted, np_tr(empty_text));
  } else {
    for (int i = 0; i < n; i++) {
      HalcynLauncherCNetplayChatMessage line{};
      if (!io.get || !io.get(io.context, i, &line)) continue;
      // The texts come from the host's callback, so they are terminated before anything reads them
      // as strings.
      chat_end_line_texts(&line);
      last = (uint32_t)line.sequence;
      chat_line(m, t, i, line);
    }
  }
  ImGui::PopTextWrapPos();
  // Must run after the lines are laid out and before EndChild, because it scrolls the current
  // window to the cursor, here the bottom of the log.
  if (chat_log_follows(last, last_seen)) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();

  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
  // The focus request applies to the next widget, so it has to come directly before the input
  // field. Clearing the flag makes it happen once.
  if (*refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = 0;
  }
  const bool entered = ImGui::InputTextWithHint(
      "##chat_edit", np_tr(hint), input, kChatInputSize,
      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit, emoji_input_callback);
  ImGui::SameLine(0, 8);
  const bool clicked = np_button(np_tr("Send"), ImVec2(72, 0));
  // Enter takes the focus off the field, so the next frame gives it back and the user can keep
  // typing. Clicking Send does not ask for this.
  if (entered) *refocus = 1;
  if (entered || clicked) chat_send(m, io, failure_text, input);
  ImGui::PopID();
}

// When np_modal_begin returns false nothing else may be drawn, and EndPopup must not be called.
// Each path after it ends with one EndPopup.
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme* t) {
  LauncherNetplayPage& page = m->np;
  if (!np_modal_begin("Report Message", &page.report_request, 520)) return;
  np_text(t->text_muted, np_tr("Reporting a message from"));
  ImGui::SameLine(0, 5);
  char name[96];
  emoji_display(page.report_name, name, sizeof name);
  np_text(t->text, name);
  ImGui::Spacing();
  // Run before the first lookup, because the result indexes kChatReasons here and again when the
  // report is sent.
  page.report_reason = chat_report_reason_index(page.report_reason);
  np_text(t->text_muted, np_tr("Reason"));
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", np_tr(kChatReasons[page.report_reason].label))) {
    for (int i = 0; i < kChatReportReasons; i++)
      if (ImGui::Selectable(np_tr(kChatReasons[i].label), i == page.report_reason)) page.report_reason = i;
    ImGui::EndCombo();
  }
  np_hook_text(kChatReasons[page.report_reason].label, ImGui::GetColorU32(ImGuiCol_Text));
  ImGui::Spacing();
  np_text(t->text_muted, np_tr("Anything to add (optional)"));
  ImGui::SetNextItemWidth(460);
  ImGui::InputTextWithHint("##report_note", np_tr("What happened, in a sentence"), page.report_note,
                           sizeof page.report_note);
  ImGui::Spacing();
  ImGui::PushTextWrapPos(460);
  np_text(t->text_muted,
          np_tr("The server already has the message and records its own copy, along with a little of the "
                "conversation around it. Nothing is sent from here except the reason and your note."));
  ImGui::PopTextWrapPos();
  if (page.report_error[0]) {
    ImGui::Spacing();
    np_text(t->warn, page.report_error);
  }
  ImGui::Spacing();
  // Cancel returns early, so it has to end the popup itself.
  if (np_button(np_tr("Cancel"), ImVec2(120, 0))) {
    np_modal_close(&page.report_request);
    ImGui::EndPopup();
    return;
  }
  ImGui::SameLine();
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  // Terminated before chat_report_can_send reads it as a string to decide whether the button is
  // enabled.
  page.report_message_id[sizeof page.report_message_id - 1] = 0;
  if (np_button(np_tr("Send Report"), ImVec2(150, 0),
                chat_report_can_send(m->netplay_enabled != 0, np, page.report_message_id))) {
    // The callback takes an array of message ids; this modal reports exactly one.
    const char* ids[1] = {page.report_message_id};
    page.report_note[sizeof page.report_note - 1] = 0;
    // Success closes the modal and puts the confirmation on the page's status line. A failure
    // keeps it open with the reason and note intact for another try; the error appears from the
    // next frame, as its text is drawn above the buttons.
    if (np->chat_report(np->context, ids, 1, kChatReasons[page.report_reason].key, page.report_note) == 0) {
      np_modal_close(&page.report_request);
      safe_copy(page.status, sizeof page.status, "Report sent to the moderation queue.");
    } else {
      safe_copy(page.report_error, sizeof page.report_error, "Could not send the report. Are you still connected?");
    }
  }
  ImGui::EndPopup();
}
