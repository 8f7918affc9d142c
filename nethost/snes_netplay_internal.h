// What the console netplay units share inside nethost/: the console netplay
// state g_np, the profile exchange's run-time fields, the one pump step, the
// rollback start, and the neighbours the session glue calls whose own units
// are not built yet.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/ice_agent.h"

struct hnet_session;

struct SnesNetplayState {
  hnet_session* session;
  uint16_t staged_pad;
  int32_t staged;
  int32_t started;
  int32_t seats;
  int32_t local_slot;
  int32_t spectator;
  int32_t input_player_one;
  int32_t admitted;
  int32_t sampled;
  uint32_t sampled_tick;
  uint16_t published[8];
  uint8_t host_sync[2];
  int32_t host_sync_valid;
  int32_t ice;
  int32_t ice_hub;
  int32_t guest_save_root;
  char stun_host[128];
  char turn_host[128];
  char turn_user[192];
  char turn_pass[128];
  char bind_ip[16];
  int32_t turn_configured;
  char match_kind[16];
  char lobby_url[256];
  char lobby_id[64];
  char bind[64];
  char peer[64];
  int32_t delay;
  int32_t prediction;
  int32_t force_input_relay;
  uint32_t session_id;
  int32_t is_host;
  uint32_t stun_port;
  uint32_t turn_port;
  uint32_t session_serial;
  uint32_t frames_finished;
  uint64_t session_start_ms;
  // Diagnostics: pump timing and slow local operations (snes_netplay_diag.cpp).
  uint64_t pump_start_ms;
  uint64_t pump_end_ms;
  uint64_t pump_gap_ms;
  uint64_t pump_gap_max_ms;
  uint64_t last_slow_pump_gap_ms;
  uint64_t pump_duration_ms;
  uint64_t pump_duration_max_ms;
  uint64_t slow_operation_ms;
  uint64_t slow_operation_max_ms;
  uint64_t gap_logged_ms, duration_logged_ms, operation_logged_ms;
  int32_t slow_logged;  // bit 0 gap, bit 1 duration, bit 2 operation reported
  int32_t have_pump_end;
  int32_t disconnect_logged;
  char slow_operation[48];
  char slow_operation_max[48];
};

extern SnesNetplayState g_np;
extern int32_t g_np_rollback;

// The run-time half of the execution-profile exchange (the settings half is
// snes_netplay_profile_caps_get()).
struct SnesNetplayProfileRun {
  int32_t pending;
  const char* refusal;  // NULL or a fixed text
  uint64_t start_ms;
};
extern SnesNetplayProfileRun g_profile_run;

// Monotonic milliseconds from the performance counter.
uint64_t np_now_ms();
// The SDL-style tick count the connect wait reads (platform clock).
uint32_t np_ticks_ms();
bool np_active();
void np_pump_session();
void np_rollback_try_start();
void np_connect_wait_clear();

// ---- The lobby client as the session asks it (snes_netplay_lobby.cpp) -------

// Lobby client questions the start asks beyond the connection itself.
struct NpTurnCredentials {
  int32_t valid;
  char stun_host[128];
  int32_t stun_port;
  char turn_host[128];
  int32_t turn_port;
  char user[192];
  char pass[128];
};
int np_lobby_connected();
int np_lobby_in_lobby();
void np_lobby_pump();
void np_lobby_request_turn_credentials();
int np_lobby_poll_signal(int* type, int* flag, char* text, size_t size);
int np_lobby_turn_credentials(NpTurnCredentials* out);
int np_lobby_send_signal(int type, int flag, const char* text);
int np_lobby_is_host();
const char* np_lobby_id();
const char* np_lobby_default_url();
hnet_ice_agent* np_lobby_take_guest_agent();
struct NpLobbyIceSeat {
  uint32_t seat;
  hnet_ice_agent* agent;
};
int np_lobby_take_hub(NpLobbyIceSeat* rows, int capacity);
const char* np_lobby_launch_error();

// Test seam: a pretend room the wrappers above answer from (null: the real
// lobby client).
struct NpLobbyTestRoom {
  int32_t connected, in_lobby, is_host;
  int32_t credentials_after;  // polls until the credentials read valid; 0 never
  NpTurnCredentials credentials;
  int32_t credential_polls, pumps, turn_requests;
};
void np_lobby_set_test_room(NpLobbyTestRoom* room);

// A lobby signal's type as the session takes it: the sender's local
// description and candidates are this peer's remote ones.
int np_signal_type_for_session(int type);

// Diagnostics: the file of summary and rows, pump timing around every pump
// step, slow local operations and the peer-disconnect detail line.
void snes_netplay_diag_tick();
void snes_netplay_diag_close();
void snes_netplay_log_peer_disconnect(uint32_t budget_ms);
void snes_netplay_note_slow_operation(const char* operation, uint64_t elapsed_ms);
void np_diag_pump_begin();
void np_diag_pump_end();
void np_diagnostic_slow(const char* kind, const char* operation, uint64_t elapsed_ms);
// Appends text as a JSON string body: bytes below 0x20 dropped, '"' and '\\'
// escaped, the escaped text cut at limit characters.
void np_diag_json_escape(const char* text, size_t limit, char* out, size_t size);
// Test seam: forget the once-per-process reads (switch, interval, folders).
void snes_netplay_diag_reset_process_state_for_test();
// Shuts netplay down; launched from the lobby it also asks to return there.
void snes_netplay_soft_exit_to_lobby(const char* reason, int launched_from_lobby);
void snes_host_lobby_set_runtime_error(const char* text);
const char* snes_host_lobby_runtime_error();
