// Rollback core: the state of the one rollback episode that may be open at
// a time (phase, identity and ticks) and its sealed input span, a frozen
// copy of every seat's rows for the ticks the episode re-simulates with a
// per-seat mask of the authoritative ones. Merges peers' sealed rows, tells
// when every expected peer's rows are complete, tracks the tick every peer
// resolved, and offers the light-tip predicate. No networking, no
// simulation; the driver calls it on the main thread.
#pragma once
#include <cstdint>

#include "net/input_contract.h"
#include "net/input_rows.h"

constexpr uint32_t HNET_RB_MAX_SPAN = 64;
constexpr int HNET_RB_SEATS = 8;
constexpr int HNET_RB_EVENTS = 8;  // one entry always stays free

enum hnet_rb_phase : uint32_t {
  HNET_RB_IDLE = 0,
  HNET_RB_SEALING = 1,
  HNET_RB_LOADING = 2,
  HNET_RB_REPLAYING = 3,
  HNET_RB_VERIFYING = 4,
  HNET_RB_TIP_HOLD = 5,
  HNET_RB_MATCHED = 6,
  HNET_RB_CLOSED = 7,
};

struct hnet_rb_config {
  uint32_t local_seat;  // at or above seats: observer
  uint32_t input_delay;
  uint32_t max_span;  // 1-64, else 64
  uint32_t seats;     // 1-8 (0: 2, above 8: 8)
  uint32_t tip_runway;
  int32_t tip_seal_slack;
  uint32_t light_tip_max_depth;
  uint32_t seat_mask;  // 0: all
};

struct hnet_rb_callbacks {
  void* user;
  int (*save_state)(void* user, uint32_t tick);
  int (*load_state)(void* user, uint32_t tick);
  int (*advance_sim)(void* user, uint32_t tick);
  uint32_t (*state_digest)(void* user, uint32_t tick, uint32_t which);
  int (*hash_confirm_through)(void* user, uint32_t tick);
  // Non-zero when it wrote the seat's row of the tick.
  int (*get_input_row)(void* user, uint32_t seat, uint32_t tick, hnet_input_row* out);
  hnet_stick_replace_hooks hooks;
};

struct hnet_rb_episode {
  uint32_t epoch;
  uint32_t mismatch_tick;
  uint32_t load_tick;
  uint32_t target_tick;
  int32_t corrected_seat;  // -1 none
  uint8_t initiator;
  uint8_t from_peer;
  uint8_t corr_flags;  // bit 0: light tip recommended
  uint8_t reserved;
};
static_assert(sizeof(hnet_rb_episode) == 24, "episode records are 24 bytes");

struct hnet_rb_event {
  uint8_t bytes[28];
};

struct hnet_rb {
  hnet_rb_config cfg;
  hnet_rb_callbacks cb;
  uint32_t phase;
  hnet_rb_episode ep;
  hnet_input_row* rows;  // max_span x 8, row-major
  uint32_t span;
  uint32_t base;
  uint8_t sealed;
  uint64_t auth[HNET_RB_SEATS];
  uint32_t resolved;
  hnet_rb_event events[HNET_RB_EVENTS];
  uint32_t ev_read, ev_write;
};

hnet_rb* hnet_rb_create(const hnet_rb_config* config, const hnet_rb_callbacks* callbacks);
void hnet_rb_destroy(hnet_rb* rb);
void hnet_rb_session_reset(hnet_rb* rb);

uint32_t hnet_rb_get_phase(const hnet_rb* rb);
int hnet_rb_is_active(const hnet_rb* rb);
int hnet_rb_is_resimulating(const hnet_rb* rb);
int hnet_rb_is_tip_holding(const hnet_rb* rb);
uint32_t hnet_rb_get_tip_runway(const hnet_rb* rb);
int32_t hnet_rb_get_tip_seal_slack(const hnet_rb* rb);
uint32_t hnet_rb_get_light_tip_max_depth(const hnet_rb* rb);
uint32_t hnet_rb_get_epoch_id(const hnet_rb* rb);
uint32_t hnet_rb_get_mismatch_tick(const hnet_rb* rb);
uint32_t hnet_rb_get_load_tick(const hnet_rb* rb);
uint32_t hnet_rb_get_target_tick(const hnet_rb* rb);
int32_t hnet_rb_get_corrected_slot(const hnet_rb* rb);
int hnet_rb_is_from_peer_notify(const hnet_rb* rb);
uint8_t hnet_rb_get_corr_flags(const hnet_rb* rb);
int hnet_rb_recommend_light_tip(const hnet_rb* rb);
int hnet_rb_is_observer(const hnet_rb* rb);

int hnet_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t resolved, uint32_t depth);
int hnet_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t resolved);
uint32_t hnet_rb_suggest_target(const hnet_rb* rb, uint32_t mismatch, uint32_t tick);

int hnet_rb_begin_episode(hnet_rb* rb, const hnet_rb_episode* episode);
int hnet_rb_seal_inputs(hnet_rb* rb, uint32_t base_tick, uint32_t through_tick);
int hnet_rb_inputs_sealed(const hnet_rb* rb);
uint32_t hnet_rb_get_seal_span(const hnet_rb* rb);
uint32_t hnet_rb_get_seal_base_tick(const hnet_rb* rb);
int hnet_rb_tick_in_sealed_span(const hnet_rb* rb, uint32_t tick);
// The row's present byte; 0 outside the span.
int hnet_rb_get_sealed_frame(const hnet_rb* rb, uint32_t seat, uint32_t tick, hnet_input_row* out);
int hnet_rb_can_extend_target(const hnet_rb* rb, uint32_t tick);
int hnet_rb_extend_target(hnet_rb* rb, uint32_t tick);
int hnet_rb_enter_tip_hold(hnet_rb* rb);
void hnet_rb_set_phase(hnet_rb* rb, uint32_t phase);
void hnet_rb_on_post_match(hnet_rb* rb);
void hnet_rb_on_post_diverge(hnet_rb* rb);
void hnet_rb_commit_promote_sealed(hnet_rb* rb);
uint32_t hnet_rb_resolved_through(const hnet_rb* rb);
void hnet_rb_set_peer_convergence(hnet_rb* rb, uint32_t tick);
void hnet_rb_demote_resolved_through(hnet_rb* rb, uint32_t tick);

// A peer's sealed rows of one seat, from row index `first_row`.
int hnet_rb_apply_peer_seal_rows(hnet_rb* rb, uint32_t epoch, uint32_t base_tick, uint32_t through_tick,
                                 uint32_t seat, uint32_t first_row, const hnet_input_row* rows, uint32_t count);
int hnet_rb_seat_row_authoritative(const hnet_rb* rb, uint32_t seat, uint32_t tick);
int hnet_rb_peer_seal_rows_complete(const hnet_rb* rb, uint32_t seat);
uint32_t hnet_rb_expected_peer_mask(const hnet_rb* rb);
int hnet_rb_all_peer_seal_rows_complete(const hnet_rb* rb);
int hnet_rb_export_seal_rows_chunk(const hnet_rb* rb, uint32_t seat, uint32_t first_row, uint32_t max_rows,
                                   hnet_input_row* out, uint32_t* count);
int hnet_rb_resign_slot_range(hnet_rb* rb, uint32_t seat, uint32_t first_tick, uint32_t last_tick);
int hnet_rb_decide_stick_replace(const hnet_rb* rb, const hnet_contract_frame* used,
                                 const hnet_contract_frame* arriving, uint8_t strict);

void hnet_rb_enqueue_event(hnet_rb* rb, const hnet_rb_event* event);
int hnet_rb_drain_next_event(hnet_rb* rb, hnet_rb_event* out);
int hnet_rb_has_pending_events(const hnet_rb* rb);
