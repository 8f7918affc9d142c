// What the console netplay units share inside nethost/: the console netplay
// state g_np, the profile exchange's run-time fields, the one pump step, the
// rollback start, and the neighbours the session glue calls whose own units
// are not built yet.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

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
  int32_t leaving;  // the program ends with this match: its BYE says so
  char slow_operation[48];
  char slow_operation_max[48];
  // Synced save-state menu, state transfers and SRAM sync
  // (snes_netplay_menu.cpp, snes_netplay_slots.cpp).
  int32_t sram_sent;
  int32_t sram_done;
  int32_t sram_in_flight;
  int32_t menu_state;
  uint32_t menu_serial;
  uint32_t menu_state_ms;
  uint32_t hold_tick;
  int32_t hold_active;
  int32_t menu_frozen;
  int32_t hard_resynced;
  int32_t pending_cmd_kind;
  uint32_t pending_cmd_value;
  uint32_t command_serial;
  uint32_t last_command;
  int32_t host_cursor;
  int32_t synced_cursor;
  int32_t menu_action;
  int32_t menu_slot;
  uint8_t* pause_blob;
  uint64_t pause_blob_size;
  uint32_t pause_hash;
  int32_t load_sync;  // 0 none, 1 hash probe, 2 transfer, 3 "LOAD" handshake, 4 failed (held)
  int32_t load_sync_seen;     // the step the time limit runs for, and since when
  uint32_t load_sync_step_ms;
  int32_t load_slot;
  int32_t load_applied;
  uint32_t load_cooldown_until;
  int32_t load_committed_slot;  // the last load this peer committed, and when
  uint32_t load_committed_ms;
  int32_t sram_failures;  // failed SRAM transfer starts; the third ends the match
};

extern SnesNetplayState g_np;
extern int32_t g_np_rollback;

// The run-time half of the execution-profile exchange (the settings half is
// snes_netplay_profile_caps_get()).
struct SnesNetplayProfileRun {
  int32_t pending;
  int32_t declined;     // the game refused the settled profile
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
// ---- Synced menu, slots, direct save/load and SRAM sync -------------------

constexpr int kNpSlotLimit = 20;  // slots 0-19 travel between peers
constexpr size_t kNpSlotFileMax = 8388600;
constexpr uint32_t kNpSlotBlobMagic = 0x54534E50;  // "PNST"
constexpr uint32_t kNpLoadReadyWord = 0x4C4F4144;  // "LOAD"

// One pump's state work, in order: guest probe answers, ready blobs, the
// host's load sync, menu steps and SRAM sync (snes_netplay_sync.cpp).
void np_state_pump();
// No probe waiting, no blob travelling, none waiting to be taken.
bool np_transfer_idle();
bool np_slot_in_range(int slot);
int np_write_slot_file(int slot, const uint8_t* data, size_t size);
int np_read_slot_file(int slot, std::vector<uint8_t>* out);
int np_apply_slot_file(int slot);
int np_slot_blob(int slot, std::vector<uint8_t>* out);
int np_store_slot_blob(int slot, const uint8_t* blob, size_t size);
uint32_t np_slot_hash(const std::vector<uint8_t>& bytes);
void np_enter_load_ready(int slot);
void np_commit_load_sync();
// A guest's load of the slot was committed less than the host's cooldown
// ago: a probe of it now is the host's repeat of one already answered.
bool np_load_just_committed(int slot);
void np_load_sync_step();
// Host and guest: a direct-load step that waited past its limit ends the match.
void np_load_sync_watch();
void np_sram_sync_step();
void np_guest_answer_direct(uint8_t kind, uint8_t slot, uint32_t size, uint32_t value);
void np_ready_direct(uint8_t kind, uint8_t slot, const uint8_t* data, uint32_t size);
void np_ready_sram(const uint8_t* data, uint32_t size);
// The menu's halves (snes_netplay_menu.cpp).
void np_menu_step();
void np_guest_menu_command(uint32_t value);
void np_guest_answer_menu_probe(uint8_t kind, uint8_t slot, uint32_t size, uint32_t value);
bool np_menu_ready_blob(uint8_t kind, uint8_t slot, const uint8_t* data, uint32_t size);
void np_menu_fail(const char* reason);
void np_menu_release();  // frees the pause snapshot (shutdown)
// The snapshot every peer hashes the same way at the hold; 0 on failure.
int np_pause_snapshot(std::vector<uint8_t>* out, uint32_t* hash);
bool np_hold_reached();
// Hard resync (unless done), rollback restart, input priming: a new epoch.
int np_new_input_epoch(bool resync);

// Shuts netplay down; launched from the lobby it also asks to return there.
void snes_netplay_soft_exit_to_lobby(const char* reason, int launched_from_lobby);
void snes_host_lobby_set_runtime_error(const char* text);
const char* snes_host_lobby_runtime_error();
