// The chat panel's and the report modal's plain rules: which line shows,
// what a typed line sends, when the log follows new lines, the report
// reasons and when a report can be sent. The panel draws what these answer.
#pragma once
#include <cstdint>

#include "launcher/halcyn_launcher_netplay.h"

struct ChatReportReason {
  const char* key;    // what the lobby server is sent
  const char* label;  // what the player reads
};
constexpr int kChatReportReasons = 7;
extern const ChatReportReason kChatReasons[kChatReportReasons];

// An index outside the table falls back to the first reason.
int chat_report_reason_index(int index);
// Forces each text of a line to end inside its field.
void chat_end_line_texts(HalcynLauncherCNetplayChatMessage* line);
// System lines and the local player's own always show; others unless the
// sender's account is ignored or blocked.
bool chat_line_shown(const HalcynLauncherCNetplayChatMessage& line);
// The text after the leading spaces, with the trailing ones removed from the
// buffer itself; nullptr (the buffer untouched) when only spaces were typed.
const char* chat_text_to_send(char* buffer);
// True when the last line's sequence number moved; stores it.
bool chat_log_follows(uint32_t last, uint32_t* seen);
bool chat_report_can_send(bool netplay_available, const HalcynLauncherCNetplayCallbacks* t, const char* message_id);
