// Rollback admission scheduler: the timing judgements of rollback
// admission. Holds a frame for time sync, decides whether a missing remote
// row is waited for or invented (hold-last prediction), provisions the
// input delay (auto delay, adaptive bump on prediction-cap freezes),
// rebuilds the delay cushion after an episode, keeps the stall tag and
// writes the "rbe: " diagnostic lines.
// The state is one context record. The scheduler functions work on the
// current context; a driver makes its own context current at each entry
// point, so several drivers can share one process (a single driver sees
// exactly one process-wide scheduler). Settings are read once per process.
// Main thread only.
#pragma once
#include <cstdint>

struct hnet_session;
struct hnet_session_stats;

// Every slot may be empty (a missing hook answers no, 0 or empty text).
struct hnet_sched_binding {
  hnet_session** session;
  int32_t* delay;       // input delay D, read and written here
  int32_t* prediction;  // prediction depth P
  const uint32_t* seat; // local seat; seat 0 is the host
  int32_t mode;         // non-zero raises the auto-delay floor from 3 to 6
  int32_t* rollback_flag;
  void* user;
  uint32_t (*now_ms)(void* user);
  uint32_t (*rtt_ms)(void* user);
  int (*episode_active)(void* user);
  int (*tip_holding)(void* user);
  int (*lockstep_no_invent)(void* user);
  const char* (*lockstep_tag)(void* user);
  int (*media_hold)(void* user);
  int (*desync_hold)(void* user);
  int (*pre_admit_hold)(void* user, uint32_t sim_tick, uint32_t wire_tick, const char** tag);
  uint32_t (*episode_count)(void* user);
  uint64_t (*replay_ticks)(void* user);
};

constexpr int HNET_SCHED_TAG = 80;
constexpr int HNET_SCHED_SEATS = 8;

// Per-seat invention grace (lives for the context's life, not reset by bind).
struct hnet_sched_grace {
  uint32_t wire;
  uint32_t start_ms;
  int32_t waiting;
  int32_t expired;
  int32_t budget_logged;
};

// Counters that the admit-statistics, scorecard and cross-platform lines read.
struct hnet_sched_counts {
  uint32_t invent_gap1, invent_gap2, invent_gap3;
  uint32_t gap1_grace, gap1_case_a, gap1_case_b;
  uint32_t invent_runway_empty, invent_tip_stale, invent_gap1_legacy, invent_gap1_phase;
  uint32_t cushion_wait, pcap_stalls, pcap_enters;
  uint32_t mispredict, mispredict_age_sum, mispredict_age_max;
  uint32_t note_late, suppressed_rb, suppressed_off;
  uint32_t debt_added;
  uint32_t runway_grace;
};

struct hnet_sched_ctx {
  hnet_sched_binding b;

  // ---- Per-session state (cleared by bind and reset_session) ----
  char stall_tag[HNET_SCHED_TAG];
  // Time sync.
  uint32_t debt_ms;
  uint32_t pace_until;
  int32_t pacing, pacing_logged;
  uint32_t tick_est;  // ms per wire tick, 0 without an estimate
  uint32_t last_wire, last_wire_ms;
  int32_t wire_seen;
  uint32_t ahead_streak;
  uint32_t pegged_streak;
  uint32_t timesync_off_until;
  int32_t timesync_off;
  // Tip arrival.
  uint32_t last_tip, tip_change_ms, tip_ema;
  int32_t tip_seen, tip_advanced;
  // Arrival statistics for auto delay.
  uint32_t ar_ticks, ar_misses, ar_late_n, ar_late_sum, ar_late_max;
  int64_t ar_lead_sum;
  int32_t ar_lead_min;
  uint32_t ar_last_sim;
  int32_t ar_sim_seen;
  uint32_t ad_eval_ms;
  int32_t ad_started;
  // Pending miss (a wire tick that had to wait).
  int32_t miss_pending;
  uint32_t miss_wire, miss_start_ms;
  // Transit estimate in sixteenths of a tick.
  int32_t transit_x16;
  int32_t transit_valid;
  // Cushion rebuild.
  int32_t rebuild;
  uint32_t rebuild_start_ms;
  int32_t catchup_armed;
  uint32_t catchup_until;
  uint32_t cushion_log_ms;
  int32_t cushion_logged;
  // Prediction-cap freeze.
  int32_t frozen;
  uint32_t freeze_window_ms, freeze_window_count;
  int32_t freeze_seen;
  uint32_t last_freeze_ms;
  // Inventions and their log.
  uint32_t last_invent_ms, invent_burst;
  int32_t invent_seen;
  hnet_sched_counts n;
  // Phase-control lead statistics (restart with each line).
  int64_t pc_lead_sum;
  uint32_t pc_lead_n;
  int32_t pc_lead_min, pc_lead_max;
  // Scorecard window.
  uint32_t sc_start_ms;
  int32_t sc_started;
  uint32_t sc_episodes, sc_gap1, sc_tip_stale, sc_miss_need;
  uint64_t sc_depth_sum;
  uint32_t sc_depth_n;
  int64_t sc_lead_sum;
  int32_t sc_lead_min, sc_lead_max;
  uint32_t sc_lead_n;
  uint64_t sc_slack_sum;
  uint32_t sc_slack_min, sc_slack_max, sc_slack_n;
  uint32_t sc_last_sim;
  int32_t sc_sim_seen;
  // Log rate limits of this session.
  uint32_t runway_log_ms, admit_stats_ms, cross_os_ms, wire_hole_ms;
  int32_t runway_logged, admit_stats_logged, cross_os_logged, wire_hole_logged;
  uint32_t wire_hole_need, wire_hole_tip;
  hnet_sched_counts cross_prev;
  uint32_t cross_prev_debt_added;

  // ---- Kept for the context's life (the process, for a single driver) ----
  hnet_sched_grace grace[HNET_SCHED_SEATS];
  uint32_t grace_tick_est;
  uint32_t grace_expire_streak;
  int32_t grace_off;
  uint32_t grace_off_until;
  uint32_t gap1_expire_streak;
  int32_t shrink;
  uint32_t shrink_until;
  int32_t ad_ever_changed;
  uint32_t ad_last_change_ms;
  int32_t ad_agree_dir;  // +1 increase, -1 decrease, 0 none
  uint32_t ad_agree_count;
  int32_t ad_agree_target;
  int32_t bump_done;
  uint32_t last_bump_ms;
  int32_t floor_logged, boot_tip_logged;
};

// Makes a context current (none: the built-in one) and returns the previous.
hnet_sched_ctx* hnet_sched_make_current(hnet_sched_ctx* ctx);
hnet_sched_ctx* hnet_sched_current();

void hnet_sched_bind(const hnet_sched_binding* binding);
void hnet_sched_reset_session();
int hnet_sched_real_delay_enabled();
uint32_t hnet_sched_wire_for_sim(uint32_t sim_tick);
void hnet_sched_sync_delay_from_session();
int hnet_sched_pre_admit(uint32_t sim_tick, uint32_t wire_tick, const hnet_session_stats* remote);
int hnet_sched_on_remote_miss(int seat, uint32_t sim_tick, uint32_t wire_tick, const hnet_session_stats* remote,
                              int prediction_cap, const char** reason);
void hnet_sched_post_admit(int log);
void hnet_sched_note_remote_hit();
void hnet_sched_note_mispredict(uint32_t age_ticks);
void hnet_sched_note_episode_boundary();
void hnet_sched_timesync_on_episode_boundary();
void hnet_sched_arm_absurd_invent_catchup();
void hnet_sched_set_admit_stall(const char* tag);
void hnet_sched_clear_admit_stall();
const char* hnet_sched_admit_stall_tag();

// The auto-delay decision of one evaluation: the target delay, or -1 when
// there is no decision (too few ticks). Pure; exposed for its table.
int hnet_sched_auto_delay_target(int delay, int mode, uint32_t ticks, uint32_t misses, uint32_t late_n,
                                 uint32_t late_sum_ms, int32_t lead_min, uint32_t tick_est_ms);
