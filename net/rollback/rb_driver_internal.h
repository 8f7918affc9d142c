// The rollback driver's record and the functions its files share:
// rb_driver.cpp (set-up, lifecycle, settings, queries, log), rb_admit.cpp
// (per-frame admission, frame finish, scheduler gates), rb_agree.cpp (match
// agreement), rb_drain.cpp (control messages) and rb_episode.cpp
// (episodes), rb_quiesce.cpp (quiesce). Only the driver's folder and its
// tests include it.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "net/digest_confirm.h"
#include "net/input_rows.h"
#include "net/proto.h"
#include "net/rollback/rb_core.h"
#include "net/rollback/rb_driver.h"
#include "net/rollback/rb_sched.h"

constexpr int HNET_RBD_SEATS = 8;
constexpr int HNET_RBD_CORRECTIONS = 128;
constexpr int HNET_RBD_LOG_LINE = 4096;
constexpr int HNET_RBD_MODSET_REASON = 1400;
constexpr uint32_t HNET_RBD_IDENTITY_TICKS = 90;
constexpr uint32_t HNET_RBD_AGREE_TIMEOUT_MS = 4000;
constexpr int HNET_RBD_SEEN = 32;          // BEGIN epochs remembered
constexpr int HNET_RBD_NACKS = 16;         // NACKs remembered for repeated BEGINs
constexpr int HNET_RBD_EARLY_SEALS = 16;   // early SEAL_ROWS chunks held
constexpr uint32_t HNET_RBD_COOLDOWN_TICKS = 30;
constexpr uint32_t HNET_RBD_MAX_TIP_EXTENDS = 4;
constexpr uint32_t HNET_RBD_RTT_MAX_SAMPLE_MS = 1000;
constexpr uint32_t HNET_RBD_QUIESCE_MARKER_MS = 50;
constexpr uint32_t HNET_RBD_QUIESCE_GRACE_MS = 500;
constexpr uint32_t HNET_RBD_QUIESCE_TIMEOUT_MS = 10000;
// Fault masks of the validation switches (two fixed, different values).
constexpr uint32_t HNET_RBD_BOOT_FORK_MASK = 0x5A5AC3C3u;
constexpr uint32_t HNET_RBD_MOD_MISMATCH_MASK = 0x00F0F00Du;

enum { RBD_IDLE = 0, RBD_SEALING = 1, RBD_REPLAYING = 2, RBD_VERIFYING = 3, RBD_TIPHOLD = 4 };

// RB_SYNC sub-kinds.
enum { RBD_SYNC_NACK = 0, RBD_SYNC_BEGIN = 1, RBD_SYNC_ABORT = 2, RBD_SYNC_COMMIT = 3, RBD_SYNC_IDENTITY = 4,
       RBD_SYNC_QUIESCE = 5, RBD_SYNC_DIGEST_REQ = 6 };

struct hnet_rbd_settings {
  int32_t prediction;
  int32_t snap_interval;
  int32_t episode_timeout_ms;
  int32_t lockstep_ticks;
  int32_t lockstep_pinned;
  int32_t tip_runway;
  int32_t force_fork;
  int32_t force_mispredict;
  int32_t force_boot_fork;
  int32_t force_mod_mismatch;
  int32_t force_modset_set;
  char force_modset[1024];
  int32_t allow_boot_fork;
  int32_t allow_mod_mismatch;
  char lockstep_var[96];
  char allow_boot_fork_var[96];
  char allow_mod_mismatch_var[96];
};

struct hnet_rbd_correction {
  uint32_t tick;
  int8_t seat;  // -1: none pending
};

// Quiesce states (hnet_rb_driver_quiesce_state).
enum { RBD_Q_NONE = 0, RBD_Q_DRAINING = 1, RBD_Q_QUIESCED = 2, RBD_Q_TIMED_OUT = 3 };

// Abort classes.
enum { RBD_ABORT_REFUSED = 0, RBD_ABORT_FAILED = 1, RBD_ABORT_SNAPSHOT = 3 };

struct hnet_rbd_nack {
  uint32_t epoch, mismatch, load, frontier;
  uint8_t seat;
};

// A BEGIN we follow once our simulation reaches its load tick.
struct hnet_rbd_deferred {
  uint32_t epoch, mismatch, load, target;
  uint8_t seat, flags;
  uint32_t since_ms;
};

struct hnet_rbd_early_post {
  uint32_t epoch, target, digest;
};

struct hnet_rbd_early_baseline {
  uint32_t epoch, load;
  uint32_t digests[4];
};

struct hnet_rbd_early_seal {
  uint32_t epoch, load, target, offset;
  uint8_t seat;
  uint32_t count;
  hnet_input_row rows[HNET_SEAL_MAX_ROWS];
};

struct hnet_rbd_chain_watch {
  int32_t watching;
  uint32_t tick;
  uint32_t since_ms;
  int32_t reported;
  uint32_t reported_tick;
};

// Identity words and the mod-set context: kept across starts.
struct hnet_rbd_kept {
  uint32_t build_word, content_word;
  const char* modset_context;
  hnet_rb_modset_check_fn modset_check;
  hnet_rb_modset_adopt_fn modset_adopt;
};

struct hnet_rb_driver {
  // 1. Configuration and host table.
  hnet_rb_driver_config cfg;
  hnet_rb_host host;
  // 2-4. Engine parts.
  hnet_rb* core;
  hnet_input_history ih;
  hnet_hc hc[HNET_RBD_SEATS];
  hnet_sched_ctx sched;
  hnet_rbd_kept kept;

  // 5. Run state.
  int32_t started;
  int32_t rollback_flag;  // the scheduler's rollback flag: 1 once started
  uint32_t sim_tick;
  hnet_input_row rows[HNET_RBD_SEATS];
  int32_t phase;
  uint32_t phase_ms;
  hnet_rb_episode ep;  // the open episode, handed to the core at its start
  int32_t in_resim;
  int32_t admitted;  // 0 none, 1 live tick, 2 incremental replay tick
  uint32_t replay_cursor;
  uint32_t episodes, desyncs;
  uint64_t resim_ticks;
  uint32_t answered_mask, post_mask, commit_mask;
  int32_t deferred;
  uint32_t fork_tick, fork_local, fork_peer;
  const char* fork_part;
  int32_t fork_recorded;
  const char* stall_tag;
  hnet_rbd_settings set;
  int32_t resolved_prediction;
  int32_t replay_missing;  // seat, -2 for a failed run_tick, -1 none
  uint32_t replay_missing_tick;
  uint32_t rtt_ms;
  const char* refusal;
  uint32_t lockstep_until;
  uint32_t fork_cap;  // 0 none: loads must stay below it
  hnet_rbd_correction corrections[HNET_RBD_CORRECTIONS];
  uint32_t retry_not_before, cooldown_until;
  // A peer that NACKed our episode because it owes a correction below our
  // load named its frontier: our next episode as initiator loads no later
  // than frontier + 1, so it covers that correction. 0 none.
  uint32_t nack_load_cap;
  uint32_t late_unapplied[5];
  int32_t hold, hold_reached_logged;
  uint32_t hold_tick;
  // Forced misprediction.
  int32_t fm_seat;  // armed seat, -1 none
  uint32_t fm_last_tick[HNET_RBD_SEATS];
  uint8_t fm_seen[HNET_RBD_SEATS];
  uint32_t fm_count;
  // Chain watch, digest requests and the local tip.
  hnet_rbd_chain_watch watch[HNET_RBD_SEATS];
  uint32_t digest_req_ms;
  int32_t digest_req_sent;
  int32_t tip_prepared;
  uint32_t tip_prepared_tick;
  // Episode state (rb_episode.cpp).
  int32_t initiator;
  uint32_t epoch_counter;
  uint32_t begin_sent_ms;
  // Our seal rows go to every peer once and reach a follower through the
  // hub, so they are sent again until every peer's POST shows it has them.
  uint32_t rows_sent_ms;
  uint32_t begin_resends, post_resends, rows_resends;
  uint32_t extends;
  uint32_t post_local;
  uint32_t post_digest[HNET_RBD_SEATS], post_tick[HNET_RBD_SEATS];
  uint32_t post_sent_ms;  // for the round-trip sample; 0 none
  uint32_t post_last_ms;  // last POST send; 0 none
  uint32_t baseline[4];
  int32_t baseline_present;
  uint32_t peer_baseline[HNET_RBD_SEATS][4];
  uint32_t baseline_pending;
  int32_t live_saved;
  uint32_t live_tick;
  uint32_t replay_digest[HNET_RB_MAX_SPAN];
  uint64_t replay_have;
  uint32_t tiphold_start;
  const char* end_msg;
  uint32_t forced_fork_count;
  uint32_t opened_initiator, opened_follower, live_tip_follows, waited_follows;
  // Control-message drain (rb_drain.cpp).
  uint32_t seen[HNET_RBD_SEEN];
  uint32_t seen_count;
  uint32_t highest_counter[HNET_RBD_SEATS];
  hnet_rbd_nack nacks[HNET_RBD_NACKS];
  uint32_t nack_count;
  hnet_rbd_deferred df;
  uint32_t observer_ignored;
  hnet_rbd_early_post early_post[HNET_RBD_SEATS];
  uint32_t early_post_mask;
  hnet_rbd_early_baseline early_baseline[HNET_RBD_SEATS];
  uint32_t early_baseline_mask;
  hnet_rbd_early_seal early_seal[HNET_RBD_EARLY_SEALS];  // oldest first
  uint32_t early_seal_count;
  // Quiesce (rb_quiesce.cpp).
  int32_t q_state;
  uint32_t q_ms, q_tick;
  const char* q_reason;
  int32_t q_marker_sent;
  uint32_t q_marker_ms;
  int32_t q_all_held;
  uint32_t q_all_since_ms;
  uint32_t q_marker_mask, q_ack_mask;
  uint32_t q_refused;

  // Match agreement: identity.
  uint32_t peer_build[HNET_RBD_SEATS], peer_content[HNET_RBD_SEATS];
  uint32_t identity_mask;
  int32_t identity_sent, identity_asked;
  uint32_t identity_sent_ms;
  // Mod set.
  int32_t ms_decided, ms_agreed, ms_sent;
  uint32_t ms_confirmed;
  int32_t ms_started;
  uint32_t ms_first_ms;
  uint32_t ms_last_send_tick;
  uint32_t ms_last_send_ms;  // the match holds at tick 0 until agreed: the set also goes again by time
  // Boot digest.
  uint32_t boot_digest;
  int32_t boot_noted;
  uint32_t peer_boot[HNET_RBD_SEATS];
  uint32_t peer_boot_known;
  int32_t boot_settled, boot_wait_logged;
  uint32_t boot_wait_ms;
};

// Derived values (worked out anew on every use).
int rbd_seats(const hnet_rb_driver* d);
int rbd_local_seat(const hnet_rb_driver* d);
bool rbd_observer(const hnet_rb_driver* d);
uint32_t rbd_peer_mask(const hnet_rb_driver* d);
int rbd_peer_count(const hnet_rb_driver* d);
int rbd_lowest_peer(const hnet_rb_driver* d);
int32_t rbd_delay(const hnet_rb_driver* d);
hnet_session* rbd_session(const hnet_rb_driver* d);
uint32_t rbd_now(const hnet_rb_driver* d);
const char* rbd_phase_name(int phase);
// The sender's peer bit of the last message taken (0: no participant).
uint32_t rbd_sender_bit(const hnet_rb_driver* d);

// Log channel: tagged lines carry the log tag, raw lines none.
void rb_log(const hnet_rb_driver* d, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void rb_log_raw(const hnet_rb_driver* d, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Admission helpers (rb_admit.cpp).
void rbd_bind_scheduler(hnet_rb_driver* d);
int rbd_pending_correction(const hnet_rb_driver* d, uint32_t tick);
int rbd_lowest_pending_correction(const hnet_rb_driver* d, uint32_t* tick);
void rbd_record_correction(hnet_rb_driver* d, uint32_t tick, int seat);
void rbd_clear_correction(hnet_rb_driver* d, uint32_t tick);
bool rbd_lockstep_no_invent(const hnet_rb_driver* d);

// Match agreement (rb_agree.cpp).
void rbd_identity_send(hnet_rb_driver* d);
void rbd_identity_receive(hnet_rb_driver* d, int seat, uint32_t build, uint32_t content, uint32_t received_mask);
void rbd_modset_step(hnet_rb_driver* d);
int rbd_pre_admit_gate(hnet_rb_driver* d, uint32_t sim_tick, const char** tag);
void rbd_refuse(hnet_rb_driver* d, const char* reason);

// Control messages (rb_drain.cpp).
void rbd_drain(hnet_rb_driver* d);
// True when a message of a foreign epoch is held for its BEGIN.
bool rbd_is_early(const hnet_rb_driver* d, uint32_t epoch);
// Step 5 of admission: resume or refuse a deferred follow.
void rbd_deferred_follow_step(hnet_rb_driver* d);

// Quiesce (rb_quiesce.cpp).
void rbd_quiesce_begin(hnet_rb_driver* d, const char* reason);
void rbd_quiesce_pump(hnet_rb_driver* d, int peer_alive);
void rbd_quiesce_marker_in(hnet_rb_driver* d, uint32_t bit, uint32_t holds_all, uint32_t peer_tick);

// Episodes (rb_episode.cpp).
uint8_t rbd_seat_byte(int seat);
// Appends to the NACK history and sends it when the session is set.
void rbd_nack(hnet_rb_driver* d, uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t frontier, int seat);
int rbd_begin_initiator(hnet_rb_driver* d, uint32_t mismatch_tick, int seat);
int rbd_begin_follower(hnet_rb_driver* d, uint32_t epoch, uint32_t mismatch, int seat, uint32_t load, uint32_t target,
                       uint8_t flags);
void rbd_abort(hnet_rb_driver* d, int cls, const char* reason);
void rbd_answer_again(hnet_rb_driver* d);
void rbd_clear(hnet_rb_driver* d);
void rbd_baseline_compare(hnet_rb_driver* d);
int rbd_snapshot_floor(hnet_rb_driver* d, uint32_t tick, uint32_t* floor);
int rbd_tip_extend(hnet_rb_driver* d, uint32_t tick, int seat, int local);
void rbd_advance_episode(hnet_rb_driver* d);
int rbd_replay_step(hnet_rb_driver* d);
void rbd_replay_finish_tick(hnet_rb_driver* d);
int rbd_core_advance(void* user, uint32_t tick);
int rbd_core_get_input_row(void* user, uint32_t seat, uint32_t tick, hnet_input_row* out);
