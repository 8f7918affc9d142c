// Netplay session: one peer's end of a match of 2 to 8 seats. Owns the
// match's transport (LAN socket, LAN hub, one ICE agent or a hub of ICE
// agents), brings the peers from connecting to running with HELLO, READY
// and START, receives and dispatches every datagram, tracks liveness, runs
// the profile exchange, and exchanges inputs with delay-mode admission.
// Seat 0 is the host; a local seat equal to the seat count is an observer.
// One fixed allocation; main thread only; actions return 0 or -1,
// questions 1 or 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/ice_agent.h"
#include "net/input_rows.h"
#include "net/proto.h"
#include "net/transport.h"

constexpr int HNET_SESSION_SEATS = 8;
constexpr int HNET_SESSION_MIN_DELAY = 2;
constexpr int HNET_SESSION_MAX_DELAY = 20;
constexpr int HNET_SESSION_RECV_BUDGET = 64;
constexpr int HNET_SESSION_RECV_BUDGET_XFER = 512;
constexpr int HNET_SESSION_BYE_REPEATS = 3;
constexpr uint32_t HNET_TICK_NONE = 0xFFFFFFFFu;

struct hnet_session_config {
  uint8_t seats;          // 2-8
  uint8_t local_seat;     // equal to seats for an observer
  uint8_t relay_seat;     // an observer's wire slot through the lobby relay (0 none)
  uint8_t input_delay;    // ticks
  uint8_t resend_margin;  // extra ticks kept in flight
  uint32_t session_id;
  uint32_t magic;
  uint32_t seat_mask;  // 0: every seat below seats
};

struct hnet_session_observer {
  // Fills the local sample of a tick into a zeroed entry.
  void (*sample_local)(uint32_t tick, hnet_ring_entry* out, void* user);
  // The inputs of every seat for an admitted tick, in seat order.
  void (*publish)(uint32_t tick, const hnet_ring_entry* rows, uint8_t seats, void* user);
  uint64_t (*now_ms)(void* user);  // optional; else the monotonic clock
  void (*on_signal)(const HNetIceSignal* signal, void* user);  // optional
  void* user;
};

enum { HNET_SESSION_CONNECTING = 0, HNET_SESSION_TRANSPORT_UP = 1, HNET_SESSION_PEER_HEARD = 2,
       HNET_SESSION_RUNNING = 3 };

// Stall codes of the delay-mode admission.
enum hnet_admit_stall {
  HNET_STALL_OK = 0,
  HNET_STALL_NOT_RUNNING = 1,
  HNET_STALL_STATE_XFER = 2,
  HNET_STALL_SIM_MISMATCH = 3,
  HNET_STALL_DESYNC = 4,
  HNET_STALL_WAIT_LOCAL_INPUT = 5,
  HNET_STALL_WAIT_REMOTE_INPUT = 6,
  HNET_STALL_WAIT_CONFIRM = 7,
};

struct hnet_session;
struct hnet_hub_emit_ctx {
  hnet_session* session;
  int32_t seat;
};

struct hnet_confirm_slot {
  uint32_t tick;
  uint32_t checksum;
  uint8_t valid;  // local: prepared; remote: seen
};

struct hnet_arrival_stamp {
  uint32_t tick;
  uint64_t ms;
};

struct hnet_profile {
  uint32_t w[4];  // w2: capability mask (bit 0 marks a valid profile); w3 fits a byte
};

struct hnet_session {
  // Configuration copy (input_delay follows the committed delay).
  hnet_session_config cfg;
  hnet_session_observer obs;
  // Derived at create.
  int32_t is_host;
  int32_t observer;
  uint8_t wire_slot;
  uint8_t committed_delay;

  // Transport and agents (the agents are the session's own).
  hnet_transport transport;
  hnet_ice_agent* agent;
  hnet_ice_agent* hub_agents[HNET_SESSION_SEATS];
  hnet_hub_emit_ctx hub_ctx[HNET_SESSION_SEATS];
  uint32_t hub_mask;

  // Handshake.
  int32_t state;
  uint8_t ready[HNET_SESSION_SEATS];
  int32_t start_sent;
  uint64_t last_hello_ms;
  uint64_t last_ready_ms;
  uint8_t peer_wire_version;  // 0 none, 255 for a version byte of 0

  // Liveness.
  uint64_t last_rx_ms;  // any datagram
  uint64_t created_ms;  // monotonic clock
  int32_t bye_seen;
  uint64_t seat_rx_ms[HNET_SESSION_SEATS];
  uint32_t gone_mask;
  uint64_t ice_start_ms;
  uint64_t up_ms;
  uint64_t rx_count;

  // Input exchange.
  hnet_ring local_ring;
  hnet_ring remote[HNET_SESSION_SEATS];
  uint32_t tick;
  int32_t delay_pending;
  uint8_t delay_new;
  uint32_t delay_commit_tick;
  uint64_t delay_sync_ms;
  uint32_t ack2;                           // two seats: newest local tick the peer holds
  uint32_t gapfree[HNET_SESSION_SEATS];    // per seat, HNET_TICK_NONE none
  uint32_t acked[HNET_SESSION_SEATS];      // local inputs each seat holds without a gap
  uint8_t ack_seen[HNET_SESSION_SEATS];
  uint64_t bundle_ms;
  uint32_t bundle_newest;
  int32_t bundle_sent;
  uint64_t bundles;  // INPUT datagrams sent
  hnet_confirm_slot lconf[HNET_RING_TICKS];
  uint64_t lconf_sent_ms[HNET_RING_TICKS];
  hnet_confirm_slot rconf[HNET_RING_TICKS][HNET_SESSION_SEATS];
  int32_t desync;
  uint32_t desync_tick, desync_local, desync_remote;
  hnet_arrival_stamp arrival[HNET_SESSION_SEATS][HNET_RING_TICKS];
  int32_t input_suppress;
  uint16_t resync_epoch;
  // Stall statistics.
  uint32_t stall_code;
  uint32_t stall_consecutive;
  uint32_t admitted;
  uint32_t stall_episodes;
  uint64_t stall_start_ms;
  uint32_t stall_current_ms;
  uint32_t stall_longest_ms;

  // State transfer, probes and the rollback control channel are built on
  // this record by their own units; these are the marks the handshake and
  // the input exchange consult.
  int32_t xfer_active;   // any transfer in either direction
  int32_t probe_active;
  int32_t rb_peer_slot;     // -1 none
  int32_t rb_last_sender;   // -1 none
  int32_t xfer_taken;       // -1 none

  // Profile exchange.
  int32_t prof_started, prof_failed;
  uint32_t prof_mode;
  uint32_t prof_required, prof_offers, prof_decided, prof_confirmed;
  uint32_t prof_level, prof_digest;
  hnet_profile profiles[HNET_SESSION_SEATS];
  int32_t prof_resend_now;
  uint64_t prof_resend_ms;

  hnet_msg rx;  // decode buffer, kept off the stack
};

// Creation and transports.
hnet_session* hnet_session_create(const hnet_session_config* config, const hnet_session_observer* observer);
void hnet_session_destroy(hnet_session* s);
int hnet_session_start_lan(hnet_session* s, const char* bind_endpoint, const char* peer_endpoint);
int hnet_session_start_lan_hub(hnet_session* s, const char* bind_endpoint);
int hnet_session_start_ice(hnet_session* s, const HNetIceConfig* config);
int hnet_session_adopt_ice_agent(hnet_session* s, hnet_ice_agent* agent);
struct hnet_seat_agent {
  uint8_t seat;
  hnet_ice_agent* agent;
};
int hnet_session_start_ice_hub_adopt(hnet_session* s, const hnet_seat_agent* pairs, int count);
int hnet_session_start_ice_hub(hnet_session* s, const HNetIceConfig* config, uint32_t seat_mask);
void hnet_session_push_signal(hnet_session* s, const HNetIceSignal* signal);
int hnet_session_push_signal_from(hnet_session* s, int seat, const HNetIceSignal* signal);
int hnet_session_wait_recv(hnet_session* s, int ms);

// Running and liveness.
void hnet_session_pump(hnet_session* s);
int hnet_session_is_running(const hnet_session* s);
int hnet_session_ice_state(const hnet_session* s);
int hnet_session_local_slot(const hnet_session* s);
int hnet_session_is_observer(const hnet_session* s);
int hnet_session_send_bye(hnet_session* s);
int hnet_session_peer_disconnected(const hnet_session* s, uint64_t timeout_ms);
int hnet_session_peer_gone(const hnet_session* s, int seat);
uint32_t hnet_session_peer_gone_mask(const hnet_session* s);
int64_t hnet_session_peer_rx_age_ms(const hnet_session* s, int seat);
int hnet_session_peer_slot_disconnected(const hnet_session* s, int seat, uint64_t timeout_ms);
uint32_t hnet_session_disconnected_peers(const hnet_session* s, uint64_t timeout_ms);
void hnet_session_touch_peer_liveness(hnet_session* s);
int hnet_session_peer_wire_version_mismatch(const hnet_session* s);

// Input exchange and delay-mode admission.
int hnet_session_try_admit(hnet_session* s, uint32_t tick);
void hnet_session_advance(hnet_session* s);
void hnet_session_set_sim_tick(hnet_session* s, uint32_t tick);
uint32_t hnet_session_sim_tick(const hnet_session* s);
const char* hnet_admit_stall_name(int code);
int hnet_session_input_desync(const hnet_session* s, uint32_t* tick, uint32_t* local_checksum,
                              uint32_t* remote_checksum);
uint8_t hnet_session_committed_delay(const hnet_session* s);
int hnet_session_request_delay_change(hnet_session* s, int delay);
int hnet_session_prime_delay_inputs(hnet_session* s, const void* sample, size_t length);
void hnet_session_hard_resync(hnet_session* s);
void hnet_session_set_input_send_suppress(hnet_session* s, int flag);
int hnet_session_prepare_local_tip(hnet_session* s, uint32_t tick);
int hnet_session_peek_input(const hnet_session* s, int seat, uint32_t tick, hnet_ring_entry* out);
int hnet_session_peek_remote_input(const hnet_session* s, int seat, uint32_t tick, hnet_ring_entry* out);
int hnet_session_remote_tip(const hnet_session* s, int seat, uint32_t* out);
int64_t hnet_session_remote_arrival_age_ms(const hnet_session* s, int seat, uint32_t tick);
void hnet_session_clear_remote_inputs(hnet_session* s);
// FNV-1a-32 of a tick's input set (what INPUT_CONFIRM carries).
uint32_t hnet_session_input_set_checksum(uint32_t tick, const hnet_ring_entry* rows, int seats);

// Profile exchange.
int hnet_session_profiles_begin(hnet_session* s, uint32_t mode, const hnet_profile* profile);
int hnet_session_profiles_status(const hnet_session* s, uint32_t* level, uint32_t* digest);
int hnet_session_profiles_peer(const hnet_session* s, int seat, hnet_profile* out);
