// Netplay session: one peer's end of a match of 2 to 8 seats. Owns the
// match's transport (LAN socket, LAN hub, one ICE agent or a hub of ICE
// agents), brings the peers from connecting to running with HELLO, READY
// and START, receives and dispatches every datagram, tracks liveness, runs
// the profile exchange, exchanges inputs with delay-mode admission, moves
// state blobs and probes between peers, and carries the rollback driver's
// control messages in bounded queues.
// Seat 0 is the host; a local seat equal to the seat count is an observer.
// One fixed allocation (and the state blobs in flight); main thread only;
// actions return 0 or -1, questions 1 or 0.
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
// Datagrams of the next input epoch kept until this peer switches to it;
// rows and confirms (sent again by their peers anyway) take only the first
// HNET_SESSION_EARLY_ROWS places, so rollback control always finds room.
constexpr int HNET_SESSION_EARLY = 128;
constexpr int HNET_SESSION_EARLY_ROWS = 96;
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

// ---- State transfer and probes -------------------------------------------

constexpr uint32_t HNET_XFER_MAX_SIZE = 8388608;
constexpr uint32_t HNET_XFER_CHUNKS = (HNET_XFER_MAX_SIZE + HNET_CHUNK_MAX - 1) / HNET_CHUNK_MAX;
constexpr uint8_t HNET_XFER_KIND_TO_HOST = 5;  // the one kind a guest sends
constexpr uint8_t HNET_XFER_MAX_KIND = 6;
constexpr int HNET_XFER_TAKEN_OUTGOING = 8;

struct hnet_xfer_out {
  int32_t active;
  int32_t complete;  // every receiver acknowledged the whole blob
  uint8_t kind, slot;
  uint32_t id, size, fnv;
  uint8_t* blob;  // the session's copy
  uint32_t receivers;
  uint32_t acked[HNET_SESSION_SEATS];  // bytes acknowledged without a gap
  // An ACK of 0 after progress: 1 seen, 2 seen and chunks sent since.
  uint8_t zero_ack[HNET_SESSION_SEATS];
  uint64_t progress_ms[HNET_SESSION_SEATS];
  uint32_t next_offset;
  uint64_t begin_sent_ms, start_ms;
  uint32_t window, burst, timeout_ms;  // congestion control
  uint64_t log_ms;
  uint32_t log_acked;
};

struct hnet_xfer_in {
  int32_t active, complete;
  uint8_t kind, slot;
  uint32_t id, size, fnv;
  uint32_t received;  // bytes without a gap
  uint8_t* buf;
  uint64_t ack_ms, start_ms;
  uint8_t map[(HNET_XFER_CHUNKS + 7) / 8];  // one bit per chunk
};

// The last transfer a sender started (id 0: none).
struct hnet_xfer_last {
  uint32_t id, size, fnv;
  uint8_t kind, slot, done;
  uint64_t reack_ms;
};

struct hnet_probe {
  int32_t active, host;
  uint32_t targets, replied, matched;
  int32_t reply_pending, answered;
  uint8_t answer;
  uint8_t kind, slot;
  uint32_t size, value;
  uint64_t sent_ms;
  int32_t repeating;  // guest: keeps repeating its positive reply
};

struct hnet_probe_done {
  int32_t valid;
  uint8_t kind, slot;
  uint32_t size, value;
};

// ---- Rollback control channel ----------------------------------------------

constexpr int HNET_RBQ_ENTRIES = 32;
constexpr int HNET_RBQ_COMMITS = 256;
constexpr int HNET_MODSET_TEXT = 1024;
constexpr int HNET_MODSET_ACK_TEXT = 96;

// First in, first out over a caller's array of `capacity` entries.
struct hnet_rbq {
  uint32_t write, read, count;
};

struct hnet_rbq_sync {
  uint32_t epoch;
  uint32_t arg[3];
  uint8_t small_arg, kind, flags, sender;
};
struct hnet_rbq_seal {
  uint32_t epoch, load_tick, target_tick, first_row;
  uint8_t seat;
  uint16_t count;
  hnet_rb_packed_row rows[HNET_SEAL_MAX_ROWS];
  uint8_t sender;
};
struct hnet_rbq_baseline {
  uint32_t epoch, load_tick;
  uint32_t digests[4];
  uint8_t sender;
};
struct hnet_rbq_post {
  uint32_t epoch, target_tick, digest, word4;
  uint8_t flag, sender;
};
struct hnet_rbq_commit {
  uint32_t tick, digest;
  uint8_t sender;
};
struct hnet_rbq_resolved {
  uint32_t tick;
  uint8_t sender;
};
struct hnet_sio_entry {
  uint32_t arg32;
  uint16_t words[2];
  uint8_t arg8;
};

struct hnet_session_stats {
  uint32_t tick;
  uint8_t delay;
  uint8_t local_seat;
  uint8_t seats;
  int32_t running;
  int32_t bye;
  uint64_t rx_age_ms;
  uint32_t remote_tip;
  int32_t remote_lead;
  uint32_t stall;
  uint32_t stall_run;
  uint32_t admitted;
  uint32_t stall_episodes;
  uint32_t stall_ms;
  uint32_t stall_max_ms;
  int32_t desync;
  uint32_t desync_tick;
  uint32_t desync_local;
  uint32_t desync_remote;
  int32_t ice_state;
  char path[16];
  char local_address[96];
  char remote_address[96];
  uint32_t ice_rx_drops;
  int32_t xfer_busy;
  uint8_t xfer_kind;
  int32_t xfer_outgoing;
  uint32_t xfer_size;
  uint32_t xfer_done;
  uint32_t datagrams_rx;
  uint32_t bundles_tx;
  uint32_t xfer_receivers;
  uint32_t xfer_receivers_done;
  uint32_t xfer_inbound;
  uint32_t probe_targets;
  uint32_t probe_replied;
  uint32_t gone;
  int64_t peer_rx_age_ms[HNET_SESSION_SEATS];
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
  uint32_t leaving_mask;  // the seats whose BYE said they leave their room too
  uint64_t ice_start_ms;
  uint64_t up_ms;
  uint64_t rx_count;
  uint64_t forged_rx;  // START / DELAY_SYNC refused: not on a link to the host

  // Input exchange.
  hnet_ring local_ring;
  hnet_ring remote[HNET_SESSION_SEATS];
  uint32_t tick;
  int32_t delay_pending;
  uint8_t delay_new;
  uint32_t delay_commit_tick;
  uint64_t delay_sync_ms;
  uint32_t ack2;                           // two seats: newest local tick the peer holds, HNET_TICK_NONE none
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
  // Rows, confirms and rollback control of the next epoch that a peer sent
  // before this one switched (it answers the load or resync later than the
  // others): handed on at the first pump after the switch.
  uint8_t early[HNET_SESSION_EARLY][HNET_MAX_DATAGRAM];
  uint16_t early_length[HNET_SESSION_EARLY];
  int32_t early_count;
  int32_t early_replay;
  uint64_t early_dropped;  // no room left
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
  int32_t xfer_taken;       // -1 none, 8 the outgoing blob, 0-7 a sender's

  // State transfer and probes (session_xfer.cpp, session_probe.cpp).
  hnet_xfer_out xout;
  hnet_xfer_in xin[HNET_SESSION_SEATS];
  hnet_xfer_last xlast[HNET_SESSION_SEATS];
  uint32_t learned_window, learned_burst;
  uint32_t last_xfer_id;
  hnet_probe probe;
  hnet_probe_done probe_done;

  // Rollback control channel, mod sets and the SIO channel (session_rb.cpp).
  uint32_t rb_dropped;
  hnet_rbq q_sync, q_seal, q_baseline, q_post, q_commit, q_resolved, q_sio;
  hnet_rbq_sync rb_sync[HNET_RBQ_ENTRIES];
  hnet_rbq_seal rb_seal[HNET_RBQ_ENTRIES];
  hnet_rbq_baseline rb_baseline[HNET_RBQ_ENTRIES];
  hnet_rbq_post rb_post[HNET_RBQ_ENTRIES];
  hnet_rbq_commit rb_commit[HNET_RBQ_COMMITS];
  hnet_rbq_resolved rb_resolved[HNET_RBQ_ENTRIES];
  hnet_sio_entry sio[HNET_RBQ_ENTRIES];
  char modset_text[HNET_MODSET_TEXT];
  int32_t modset_received;
  char modset_ack_text[HNET_SESSION_SEATS][HNET_MODSET_ACK_TEXT];
  uint8_t modset_ack_code[HNET_SESSION_SEATS];
  uint32_t modset_ack_pending;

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
// The BYE of a program that ends: it leaves its room as well.
int hnet_session_send_bye_leaving(hnet_session* s);
int hnet_session_peer_disconnected(const hnet_session* s, uint64_t timeout_ms);
int hnet_session_peer_gone(const hnet_session* s, int seat);
uint32_t hnet_session_peer_gone_mask(const hnet_session* s);
uint32_t hnet_session_peer_leaving_mask(const hnet_session* s);  // of the gone, those leaving their room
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
// This side's own decision, known once every offer is in, before the peers
// have confirmed it: -1 failed or not started, 0 an offer missing, 1 decided.
int hnet_session_profiles_own(const hnet_session* s, uint32_t* level, uint32_t* digest);
int hnet_session_profiles_peer(const hnet_session* s, int seat, hnet_profile* out);

// State transfer.
int hnet_session_state_begin(hnet_session* s, uint8_t kind, uint8_t slot, const void* data, uint32_t size);
int hnet_session_state_busy(const hnet_session* s);
int hnet_session_state_take_ready(hnet_session* s, uint8_t* kind, uint8_t* slot, const uint8_t** data,
                                  uint32_t* size);
int hnet_session_state_take_ready_from(hnet_session* s, int* seat, uint8_t* kind, uint8_t* slot,
                                       const uint8_t** data, uint32_t* size);
void hnet_session_state_finish(hnet_session* s, int hard_resync);
void hnet_session_state_finish_from(hnet_session* s, int seat, int hard_resync);
int hnet_session_state_drop_peer(hnet_session* s, int seat);
uint32_t hnet_session_state_pending_receivers(const hnet_session* s);
uint32_t hnet_session_state_inbound_mask(const hnet_session* s);
int hnet_session_state_progress(const hnet_session* s, int seat, uint32_t* acked, uint32_t* size);

// State probes.
int hnet_session_state_probe(hnet_session* s, uint8_t kind, uint8_t slot, uint32_t size, uint32_t value);
int hnet_session_state_probe_take_reply(hnet_session* s, int* all_matched);
int hnet_session_state_probe_take_reply_from(hnet_session* s, int seat, int* matched);
int hnet_session_state_probe_replies(const hnet_session* s, uint32_t* targets, uint32_t* replied,
                                     uint32_t* matched);
int hnet_session_state_probe_pending(const hnet_session* s, uint8_t* kind, uint8_t* slot, uint32_t* size,
                                     uint32_t* value);
int hnet_session_state_probe_reply(hnet_session* s, int match);
void hnet_session_state_probe_finish(hnet_session* s);

// Rollback control channel.
int hnet_session_send_rb_sync(hnet_session* s, uint32_t epoch, uint32_t arg0, uint32_t arg1, uint32_t arg2,
                              uint8_t small_arg, uint8_t kind, uint8_t flags);
int hnet_session_send_rb_seal_rows(hnet_session* s, uint32_t epoch, uint32_t load_tick, uint32_t target_tick,
                                   uint8_t seat, uint32_t first_row, const hnet_input_row* rows, int count);
int hnet_session_send_rb_baseline(hnet_session* s, uint32_t epoch, uint32_t load_tick, const uint32_t digests[4]);
int hnet_session_send_rb_post(hnet_session* s, uint32_t epoch, uint32_t target_tick, uint32_t digest,
                              uint32_t word4, uint8_t flag);
int hnet_session_send_rb_frame_commit(hnet_session* s, uint32_t tick, uint32_t digest);
int hnet_session_send_rb_resolved(hnet_session* s, uint32_t tick);
int hnet_session_take_rb_sync(hnet_session* s, uint32_t* epoch, uint32_t* arg0, uint32_t* arg1, uint32_t* arg2,
                              uint8_t* small_arg, uint8_t* kind, uint8_t* flags);
// rows must hold HNET_SEAL_MAX_ROWS.
int hnet_session_take_rb_seal_rows(hnet_session* s, uint32_t* epoch, uint32_t* load_tick, uint32_t* target_tick,
                                   uint8_t* seat, uint32_t* first_row, hnet_input_row* rows, int* count);
int hnet_session_take_rb_baseline(hnet_session* s, uint32_t* epoch, uint32_t* load_tick, uint32_t* d0,
                                  uint32_t* d1, uint32_t* d2, uint32_t* d3);
int hnet_session_take_rb_post(hnet_session* s, uint32_t* epoch, uint32_t* target_tick, uint32_t* digest,
                              uint32_t* word4, uint8_t* flag);
int hnet_session_take_rb_frame_commit(hnet_session* s, uint32_t* tick, uint32_t* digest);
int hnet_session_take_rb_resolved(hnet_session* s, uint32_t* tick);
int hnet_session_rb_last_take_from(const hnet_session* s);
uint32_t hnet_session_rb_ctrl_dropped(const hnet_session* s);
void hnet_session_set_rb_peer_slot(hnet_session* s, int seat);

// Mod sets.
int hnet_session_send_modset(hnet_session* s, const char* text);
int hnet_session_take_modset(hnet_session* s, char* buffer, size_t size);
int hnet_session_send_modset_ack(hnet_session* s, uint8_t answer, const char* text);
int hnet_session_take_modset_ack(hnet_session* s, uint8_t* answer, char* buffer, size_t size);

// SIO channel.
int hnet_session_send_sio_multi_xfer(hnet_session* s, uint8_t arg8, uint32_t arg32, uint16_t word0, uint16_t word1);
int hnet_session_poll_sio_multi_xfer(hnet_session* s, uint8_t* arg8, uint32_t* arg32, uint16_t* word0,
                                     uint16_t* word1);

// Statistics.
void hnet_session_get_stats(const hnet_session* s, hnet_session_stats* out);
