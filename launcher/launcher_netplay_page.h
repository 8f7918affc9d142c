// The netplay pages' shared state (mode page, sign-in, lobby browser, host
// and join modals, automatch, moderation list), one record held in the
// launcher model. The fields the model had before the pages (player name,
// lobby URL and name, port and address texts, selected row, list-started
// flag, direct room, seats, delay, prediction, rollback) stay in the model.
#pragma once
#include <cstdint>

#include "launcher/halcyn_launcher_netplay.h"

struct LauncherNetplayPage {
  int32_t browse_mode;  // 1 LAN / Direct IP, 2 online
  char status[160];     // the browser's status line, also the join modals' error line
  double quiet_signin_since;  // toolkit seconds; 0 when not waiting
  double signin_waiting_since;
  // Player name modal.
  char name_edit[64];
  char player_error[128];
  uint8_t name_cut;        // a typed or pasted character did not fit the name field
  int32_t name_incoming;   // bytes of this frame's typed characters, while the field takes them
  uint8_t player_request;
  uint8_t asked_once;
  uint8_t host_after_name;  // the name was asked for by Host Lobby
  // Host Lobby.
  uint8_t host_request;
  char lobby_name_error[128];
  char host_password[64];
  char host_create_status[160];
  char preferred_address[64];
  int32_t local_address_count;
  HalcynLauncherCNetplayLocalAddress local_addresses[8];
  uint8_t host_as_lan;
  int32_t chosen_seats;
  // Join Direct, Join Lobby, Network Settings, Automatch, Ignored & Blocked.
  uint8_t join_direct_request;
  uint8_t join_password_request;
  char join_password[64];
  uint8_t network_settings_request;
  char url_edit[256];
  uint8_t automatch_request;
  uint8_t match_found_shown;
  uint8_t moderation_request;
  // Why the last Ignore or Block from the player menu, or Remove in the
  // list, was not saved: shown in the window that asked.
  char moderation_error[1400];
  char moderation_list_error[1400];
  // Read once per run on the first browser visit.
  uint8_t network_settings_loaded;
  // np_push_blocks: connected at the last push and what was sent.
  uint8_t blocks_was_connected;
  char blocks_last[10496];
  // Lobby room (view 7): the room chat and the browser's server chat
  // (unsent text, last sequence seen, keep the focus after Enter), the
  // last mod action's message, the room's mirrored network and multitap
  // choices, the public address asked once per run, the match relay line.
  char chat_input[256];
  uint32_t chat_last_seq;
  uint8_t chat_refocus;
  char server_chat_input[256];
  uint32_t server_chat_last_seq;
  uint8_t server_chat_refocus;
  char mod_message[256];
  uint8_t force_input_relay;
  uint8_t force_turn;
  int32_t multitap_analog;
  char public_ip[64];
  uint8_t public_ip_fetched;
  char match_relay[200];
  // Report Message, filled by the player menu.
  uint8_t report_request;
  char report_message_id[40];
  char report_name[64];
  int32_t report_reason;  // 0..6
  char report_note[512];
  char report_error[160];
};
