// The console side of an online or LAN match: one peer session per process,
// started from a snes_netplay_config over the ICE, ICE-hub, LAN, LAN-hub or
// relay transport; the local pad word staged for each tick, the published
// inputs of every seat, the per-frame pump, and the questions the program
// asks about the match. The admission barrier and frame pacing that gate
// each tick live in snes_netplay_barrier.cpp; the rollback host adapter in
// snes_rb_host.*. Main thread only.
#pragma once
#include <cstdint>

#include "nethost/snes_netplay_config.h"

// The marker bits of a frame word driven by netplay.
constexpr uint32_t SNES_NETPLAY_ACTIVE_MASK = 0xC0000000u;

// ---- Control ---------------------------------------------------------------

// 0, or -1 (refused config, seats, spectator), -2 (session), -3 (LAN or
// ICE-hub start), -4 (ICE), -5 (spectator without the lobby's relay).
int snes_netplay_start(const snes_netplay_config* cfg);
int snes_netplay_shutdown();  // always 0
// The program ends with this match: the BYE shutdown sends says it leaves
// its room too.
void snes_netplay_say_leaving();
void snes_netplay_pump();
void snes_netplay_stage_local(int pad);

// Two bytes that travel beside each sample: capture fills them when a
// sample is taken, apply gets the host's two bytes of an admitted tick.
typedef void (*snes_netplay_capture_sync_fn)(uint8_t* bytes, int size, uint16_t pad, int staged);
typedef void (*snes_netplay_apply_sync_fn)(const uint8_t bytes[2]);
void snes_netplay_set_sync_byte_hooks(snes_netplay_capture_sync_fn capture, snes_netplay_apply_sync_fn apply);
void snes_netplay_apply_host_sync();

void snes_netplay_request_return_to_lobby();
int snes_netplay_return_to_lobby_requested();
void snes_netplay_clear_return_to_lobby();

// ---- Queries (0, or the value named, when not started) ---------------------

bool snes_netplay_active();
int snes_netplay_is_running();
bool snes_netplay_is_host();
int snes_netplay_local_slot();  // -1 when not active
int snes_netplay_is_spectator();
int snes_netplay_input_player();
int snes_netplay_slot_count();  // 2 when not active
uint32_t snes_netplay_sim_tick();
uint32_t snes_netplay_frames_finished();
const char* snes_netplay_transport_name();  // "ice", "ice_hub", "relay", "lan"; "none"
int snes_netplay_ice_failed();
uint32_t snes_netplay_published_inputs();
uint32_t snes_netplay_active_mask();
int snes_netplay_input_desync(uint32_t* tick, uint32_t* local_checksum, uint32_t* remote_checksum);
int snes_netplay_peer_disconnected(uint32_t budget_ms);  // 0 means 1500
// How long the quietest remote seat has not been heard, in ms, and that seat;
// -1 while none has been heard yet or no match runs.
int64_t snes_netplay_peer_silence_ms(int* seat);
// The seats whose BYE was heard, and of those the ones that leave their
// room as well (bit n: seat n).
uint32_t snes_netplay_peer_gone_mask();
uint32_t snes_netplay_peer_leaving_mask();
int32_t snes_netplay_remote_lead();
int snes_netplay_input_delay();  // 2 when it reads 0 or not active
int snes_netplay_rollback_active();
int snes_netplay_quiesced();
int snes_netplay_draining();
const char* snes_netplay_refusal();
// Why the barrier last ended a match by refusing it ("" when the last end
// was no refusal); kept past the shutdown that ends the match.
const char* snes_netplay_last_refusal();
int snes_netplay_needs_local_sample();
// What the running match stores as its guest save root.
constexpr const char* SNES_NETPLAY_GUEST_SAVE_ROOT = "saves/netplay";
int snes_netplay_guest_save_root();

// ---- Admission barrier and frame pacing (snes_netplay_barrier.cpp) ---------

struct snes_host_barrier_opts {
  uint16_t (*sample)(void* user);              // the local 12-bit pad word
  void (*poll_event)(void* user, int* event);  // 0 none, 2 window closed, else escape
  void* user;
  uint32_t peer_gone_ms;        // 0 means 1500
  uint32_t connect_timeout_ms;  // 0: no limit
  void (*on_connect_timeout)(void* user);
};

int snes_host_barrier_admit(int launched_from_lobby, int* run_flag, const snes_host_barrier_opts* opts);
int snes_netplay_poll_admit();
void snes_netplay_finish_frame();
int snes_netplay_state_barrier();
void snes_netplay_connect_wait_reset();
int snes_netplay_connect_timed_out(uint32_t timeout_ms);
int snes_host_catchup_budget();
const char* snes_host_connect_timeout_error_code(int ice);
const char* snes_host_connect_timeout_message(int ice);

// The starvation latch as the barrier keeps it (read by diagnostics and tests).
struct snes_starvation_latch {
  int32_t latched, enter_count, exit_count, burst_frames, burst_active, latch_logged, cleared_pending;
};
snes_starvation_latch snes_netplay_starvation();
