// Rollback host adapter: the emulated console as the rollback driver's host
// (whole-machine snapshots by tick, the tick runner, the input row codec,
// the digests, audio rewind around re-simulation), and the rollback
// operations through which the session glue, the barrier and the versus
// layer drive and question the driver. One adapter per process; main
// thread only.
#pragma once
#include <cstdint>

#include "net/rollback/rb_driver.h"

struct hnet_session;

typedef void (*snes_netplay_rb_publish_fn)(uint32_t tick, const uint16_t words[8], int seats);
typedef void (*snes_netplay_rb_apply_sync_fn)(const uint8_t bytes[2]);

struct snes_netplay_rb_binding {
  hnet_session** session;
  const int32_t* local_seat;
  const int32_t* seats;
  const int32_t* input_delay;
  const int32_t* prediction;
  int32_t reserved;
  snes_netplay_rb_publish_fn publish;
  snes_netplay_rb_apply_sync_fn apply_sync;
};

void snes_netplay_rb_bind(const snes_netplay_rb_binding* binding);
int snes_netplay_rb_start();
void snes_netplay_rb_shutdown();
void snes_netplay_rb_set_default(int on);
int snes_netplay_rb_enabled();
void snes_netplay_rb_set_replay_frame(void (*fn)(uint32_t word));
void snes_netplay_rb_stage_local(int pad);
int snes_netplay_rb_poll_admit();
void snes_netplay_rb_finish_frame();
void snes_netplay_rb_set_identity(uint32_t build_word, uint32_t content_word);
void snes_netplay_rb_set_modset(const char* context, hnet_rb_modset_check_fn check, hnet_rb_modset_adopt_fn adopt);

uint32_t snes_netplay_rb_sim_tick();
void snes_netplay_rb_set_hold(uint32_t tick);
void snes_netplay_rb_clear_hold();
int snes_netplay_rb_hold_settled();
uint32_t snes_netplay_rb_episode_count();
uint32_t snes_netplay_rb_invent_count();
uint32_t snes_netplay_rb_promote_count();
uint64_t snes_netplay_rb_resim_ticks();
uint32_t snes_netplay_rb_desync_count();
uint32_t snes_netplay_rb_rtt_estimate_ms();
uint32_t snes_netplay_rb_confirmed_through();
uint32_t snes_netplay_rb_confirmed_remaining();
int snes_netplay_rb_agreed_through(uint32_t* tick);
int snes_netplay_rb_local_digest(uint32_t tick, uint32_t* digest);
void snes_netplay_rb_request_quiesce(const char* reason);
int snes_netplay_rb_episode_active();
const char* snes_netplay_rb_stall_tag();
const char* snes_netplay_rb_refusal();
int snes_netplay_rb_last_fork(uint32_t* tick, const char** partition);
int snes_netplay_rb_fork_digests(uint32_t* local, uint32_t* remote);
int snes_netplay_rb_draining();
int snes_netplay_rb_quiesced();

// What tests and the benchmark look at: the host table the driver gets, the
// depth the start settled on, the ring's snapshot count, the depth setting,
// and the snapshot codec (serialise hands back a fresh malloc'd blob).
hnet_rb_host snes_netplay_rb_host_table();
uint32_t snes_netplay_rb_depth();
uint32_t snes_netplay_rb_ring_count();
uint32_t snes_netplay_rb_depth_setting();
int rb_snap_serialize(void* user, uint32_t tick, void** blob, uint64_t* size);
int rb_snap_deserialize(void* user, uint32_t tick, const void* blob, uint64_t size);
