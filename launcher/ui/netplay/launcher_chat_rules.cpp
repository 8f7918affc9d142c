// The chat panel's and report modal's plain rules.
#include "launcher/ui/netplay/launcher_chat_rules.h"

#include <cstring>

#include "launcher/social/halcyn_moderation.h"

// Holds no state of its own: each function answers from its arguments, and three of them write
// through the pointer they are given. chat_line_shown hands the account on as a C string, so
// chat_end_line_texts belongs before it.
const ChatReportReason kChatReasons[kChatReportReasons] = {
    {"harassment", "Harassment"},         {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},               {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

int chat_report_reason_index(int index) { return index >= 0 && index < kChatReportReasons ? index : 0; }

void chat_end_line_texts(HalcynLauncherCNetplayChatMessage* line) {
  line->name[sizeof line->name - 1] = '\0';
  line->message_id[sizeof line->message_id - 1] = '\0';
  line->account[sizeof line->account - 1] = '\0';
  line->text[sizeof line->text - 1] = '\0';
}

bool chat_line_shown(const HalcynLauncherCNetplayChatMessage& line) {
  if (line.system || line.own) return true;
  return halcyn_moderation_is_ignored(line.account) == 0;
}

const char* chat_text_to_send(char* buffer) {
  // Only spaces: the field keeps what was typed.
  const char* text = buffer;
  while (*text == ' ') ++text;
  if (!*text) return nullptr;
  // Measured from the buffer's start, not from text: "  hi  " has n = 6, is cut to "  hi", and the
  // result points two bytes in. The non-space found above stops the trimming loop.
  size_t n = std::strlen(buffer);
  while (n > 0 && buffer[n - 1] == ' ') buffer[--n] = '\0';
  return text;
}

// Tests for a different number, not a larger one, so a sequence that starts over also counts as
// news.
bool chat_log_follows(uint32_t last, uint32_t* seen) {
  if (last == *seen) return false;
  *seen = last;
  return true;
}

bool chat_report_can_send(bool netplay_available, const HalcynLauncherCNetplayCallbacks* t, const char* message_id) {
  return netplay_available && t && t->chat_report && message_id && message_id[0] != '\0';
}
