// Rollback driver: runs the rollback mode of a netplay match between the
// peer session (the wire), the rollback engine (input history, rollback
// core, digest confirmation, admission scheduler) and a host that owns the
// simulated machine and reaches the driver only through these entry points
// and its callback table. One heap record of fixed size per driver; every
// entry point accepts NULL. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/input_rows.h"

struct hnet_session;
struct hnet_rb_driver;

struct hnet_rb_driver_config {
  hnet_session** session;     // the host's handle variable; must not be NULL at start
  const uint32_t* local_seat; // missing or above 8: seat 0; at or above the seat count: observer
  const int32_t* seats;       // missing: 2; clamped to 1..8
  const int32_t* input_delay; // missing: 2; negative: 0
  const int32_t* prediction;  // used when present and at least 2
  int32_t mode;               // non-zero raises the scheduler's auto-delay floor
  uint32_t seat_mask;         // non-zero: only these seats take part
  int32_t replay_shape;       // 0 inline (run_tick required), 1 incremental
  const char* part_names[3];  // names of the three digest partitions
  int32_t snap_depth;         // only reported in the start line
  const char* log_tag;        // "hnet_rb" when NULL
  const char* env_prefix;     // host prefix of the settings
  int16_t mispredict_xor;     // 0 means 64
};

constexpr int32_t HNET_RB_REPLAY_INLINE = 0;
constexpr int32_t HNET_RB_REPLAY_INCREMENTAL = 1;

// The host's callback table; every slot gets `user` first.
struct hnet_rb_host {
  void* user;
  int (*snap_save)(void* user, uint32_t tick);
  int (*snap_load)(void* user, uint32_t tick);
  int (*snap_has)(void* user, uint32_t tick);
  int (*snap_oldest)(void* user, uint32_t* tick);
  void (*snap_drop_after)(void* user, uint32_t tick);
  void (*publish)(void* user, uint32_t tick, const hnet_input_row* rows, int seats, int replaying);
  int (*run_tick)(void* user, uint32_t tick);
  void (*resim_begin)(void* user);
  void (*resim_end)(void* user);
  uint32_t (*digest_master)(void* user);
  void (*digest_parts)(void* user, uint32_t out[4]);
  void (*decode_sample)(void* user, int seat, const hnet_ring_entry* sample, hnet_input_row* out);
  void (*sanitize)(void* user, int seat, hnet_input_row* row);
  void (*neutral_row)(void* user, int seat, hnet_input_row* out);
  void (*admit_sample)(void* user, int seat, uint32_t tick, const hnet_ring_entry* sample);
  void (*boot_digest_noted)(void* user);
  void (*request_return_to_lobby)(void* user);
  void (*log)(void* user, const char* text);
  uint32_t (*now_ms)(void* user);
};

// check(host's text, reason, size) is 0 when this peer can run the host's
// set; adopt(host's text, buffer, size) is 0 when it switched to it.
typedef int (*hnet_rb_modset_check_fn)(const char* host_text, char* reason, size_t size);
typedef int (*hnet_rb_modset_adopt_fn)(const char* host_text, char* buffer, size_t size);

// Lifecycle.
hnet_rb_driver* hnet_rb_driver_create();
void hnet_rb_driver_set_identity(hnet_rb_driver* d, uint32_t build_word, uint32_t content_word);
void hnet_rb_driver_set_modset(hnet_rb_driver* d, const char* context, hnet_rb_modset_check_fn check,
                               hnet_rb_modset_adopt_fn adopt);
int hnet_rb_driver_start(hnet_rb_driver* d, const hnet_rb_driver_config* config, const hnet_rb_host* host);
void hnet_rb_driver_shutdown(hnet_rb_driver* d);
void hnet_rb_driver_destroy(hnet_rb_driver* d);

// Per frame: admit until non-zero (1 live tick, 2 replayed tick), simulate,
// then finish.
int hnet_rb_driver_poll_admit(hnet_rb_driver* d);
void hnet_rb_driver_finish_frame(hnet_rb_driver* d);

// Quiesce before leaving a match: no new episode opens here, open ones
// finish, and every peer promises the same. State: 0 none, 1 draining,
// 2 quiesced, 3 timed out.
void hnet_rb_driver_request_quiesce(hnet_rb_driver* d, const char* reason);
int hnet_rb_driver_quiesce_state(const hnet_rb_driver* d);

// Hold used by synchronised menus.
void hnet_rb_driver_set_hold(hnet_rb_driver* d, uint32_t tick);
void hnet_rb_driver_clear_hold(hnet_rb_driver* d);
int hnet_rb_driver_hold_settled(const hnet_rb_driver* d);

// Queries.
uint32_t hnet_rb_driver_sim_tick(const hnet_rb_driver* d);
uint32_t hnet_rb_driver_episode_count(const hnet_rb_driver* d);
uint32_t hnet_rb_driver_invent_count(const hnet_rb_driver* d);
uint32_t hnet_rb_driver_promote_count(const hnet_rb_driver* d);
uint64_t hnet_rb_driver_resim_ticks(const hnet_rb_driver* d);
uint32_t hnet_rb_driver_desync_count(const hnet_rb_driver* d);
uint32_t hnet_rb_driver_rtt_estimate_ms(const hnet_rb_driver* d);
uint32_t hnet_rb_driver_confirmed_through(const hnet_rb_driver* d);
uint32_t hnet_rb_driver_confirmed_remaining(const hnet_rb_driver* d);
// 1 with the newest tick through which every peer's digest chain agrees
// with ours, as the confirmation records stand now (the core hears of it
// only at a frame finish); 0 while some peer has confirmed nothing.
int hnet_rb_driver_agreed_through(const hnet_rb_driver* d, uint32_t* tick);
// 1 with our digest of the tick while the confirmation records hold it.
int hnet_rb_driver_local_digest(const hnet_rb_driver* d, uint32_t tick, uint32_t* digest);
int hnet_rb_driver_episode_active(const hnet_rb_driver* d);
int hnet_rb_driver_in_resim(const hnet_rb_driver* d);
const char* hnet_rb_driver_stall_tag(const hnet_rb_driver* d);
const char* hnet_rb_driver_refusal(const hnet_rb_driver* d);
int hnet_rb_driver_last_fork(const hnet_rb_driver* d, uint32_t* tick, const char** partition);
int hnet_rb_driver_fork_digests(const hnet_rb_driver* d, uint32_t* local, uint32_t* peer);
void hnet_rb_driver_debug_state(const hnet_rb_driver* d, char* buffer, size_t size);
