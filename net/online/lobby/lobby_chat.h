// Lobby chat: the room chat and the server chat (rings of the last 64
// received lines, each line filtered before it is stored), sending lines,
// the user's block list and chat reports. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int HNET_LOBBY_CHAT_RING = 64;

struct HNetLobbyChatLine {
  char from_player_id[40];
  char from_account[40];
  char from[64];
  char text[256];
  char mid[40];  // empty for system lines
  int32_t own;
  int32_t system;
  int32_t seq;  // running number of the line in its channel, from 1
};

// Six texts in this order; a null context or a null text counts as empty.
struct HNetChatReportContext {
  const char* game;
  const char* game_version;
  const char* platform;
  const char* server;
  const char* lobby;
  const char* scope;
};

int hnet_lobby_send_chat(const char* text);
int hnet_lobby_send_server_chat(const char* text);
// Index 0 is the oldest held line: 1 with a copy, 0 out of range or null out.
int hnet_lobby_chat_count();
int hnet_lobby_chat_get(int index, HNetLobbyChatLine* out);
int hnet_lobby_server_chat_count();
int hnet_lobby_server_chat_get(int index, HNetLobbyChatLine* out);
void hnet_lobby_chat_clear();
// Account ids separated by ";": 0 sent, -1 not connected.
int hnet_lobby_set_blocks(const char* list);
int hnet_lobby_report_chat(const char* const* mids, int count, const char* reason, const char* note);
// The report text's length, or 0 when it does not build.
size_t hnet_chat_report_build(char* out, size_t size, const char* const* mids, int count, const char* reason,
                              const char* note, const HNetChatReportContext* context);
