// Rollback core: configuration rules, sealing and its 64-row limit, the
// merge of peers' rows (a guess never overwrites a real row), extensions,
// the phase rules around the resolved tick, light tip and the event ring.
#include "net/rollback/rb_core.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace {

// The input history the core reads while sealing: every row is real unless
// listed as missing or predicted.
struct History {
  std::set<std::pair<uint32_t, uint32_t>> missing, predicted;  // (seat, tick)
  // Counts each callback call, including those that report a missing row, so a test can tell how
  // many rows a seal asked for.
  int reads = 0;
};

// The buttons encode where a row came from: seat 1 at tick 163 gives 1163. Only the tick modulo
// 1000 goes in, so rows of one seat 1000 ticks apart look alike.
hnet_input_row make_row(uint32_t seat, uint32_t tick, uint8_t predicted) {
  hnet_input_row r = {};
  r.tick = tick;
  r.buttons = (uint16_t)(seat * 1000 + tick % 1000);
  r.present = 1;
  r.predicted = predicted;
  return r;
}

// A row listed as both missing and predicted counts as missing, because that check comes first;
// out is then left untouched.
int history_row(void* user, uint32_t seat, uint32_t tick, hnet_input_row* out) {
  History* h = (History*)user;
  h->reads++;
  if (h->missing.count({seat, tick})) return 0;
  *out = make_row(seat, tick, h->predicted.count({seat, tick}) ? 1 : 0);
  out->tick = 0;  // the core forces the tick
  return 1;
}

int ok_state(void*, uint32_t) { return 1; }

// Fields left at zero ask the core for its defaults: a span of 64, a slack of 2 (since there is a
// runway) and a light tip depth of 16.
hnet_rb_config config(uint32_t local, uint32_t seats) {
  hnet_rb_config c = {};
  c.local_seat = local;
  c.seats = seats;
  c.tip_runway = 12;
  return c;
}

// The core gets the History as a raw pointer and reads it again on later seals and re-reads, so
// the History must outlive the core.
hnet_rb_callbacks callbacks(History* h) {
  hnet_rb_callbacks cb = {};
  cb.user = h;
  cb.load_state = ok_state;
  cb.advance_sim = ok_state;
  cb.get_input_row = history_row;
  return cb;
}

struct RbTest : ::testing::Test {
  History history;
  hnet_rb* rb = nullptr;
  // ASSERT_NE needs a function returning void, so the new core is handed over through the rb
  // member. Call this before anything else that uses rb.
  void make(uint32_t local = 0, uint32_t seats = 2) {
    hnet_rb_config c = config(local, seats);
    hnet_rb_callbacks cb = callbacks(&history);
    rb = hnet_rb_create(&c, &cb);
    ASSERT_NE(rb, nullptr);
  }
  // Begins an episode and seals load..target, both ends included, so target may be at most load +
  // 63. Sealing reads the history at once: fill in missing and predicted before calling this. The
  // phase is SEALING afterwards.
  void open(uint32_t epoch, uint32_t load, uint32_t target) {
    hnet_rb_episode ep = {};
    ep.epoch = epoch;
    ep.load_tick = load;
    ep.target_tick = target;
    // Zero would name seat 0 as the corrected seat; -1 means none.
    ep.corrected_seat = -1;
    ASSERT_EQ(hnet_rb_begin_episode(rb, &ep), 1);
    ASSERT_EQ(hnet_rb_seal_inputs(rb, load, target), 1);
  }
  void TearDown() override { hnet_rb_destroy(rb); }
};

TEST(RbCreate, ConfigurationIsNormalised) {
  History h;
  hnet_rb_callbacks cb = callbacks(&h);
  struct Case {
    // What the caller asks for. A seat count of 0 becomes 2 and 9 is capped to 8. Slack 0 turns
    // into 2 only when there is a runway, while -1 gives 0 and 9 gives 8. Depth 0 becomes 16 and
    // 40 is capped to 32.
    uint32_t local, seats, max_span, runway;
    int32_t slack;
    uint32_t depth;
    bool created;
    // What the core must hold after creation. These stay zero and unread in the case where
    // creation is refused.
    uint32_t want_seats, want_span, want_runway;
    int32_t want_slack;
    uint32_t want_depth;
  } cases[] = {
      {0, 0, 0, 12, 0, 0, true, 2, 64, 12, 2, 16},   // defaults
      {3, 2, 64, 0, 0, 16, false, 0, 0, 0, 0, 0},    // seat count below the local seat
      {2, 2, 65, 0, 0, 40, true, 2, 64, 0, 0, 32},   // observer; no runway keeps slack 0
      {1, 9, 10, 40, 0, 20, true, 8, 10, 32, 2, 20},  // capped runway: slack 2
      {1, 4, 1, 12, -1, 1, true, 4, 1, 12, 0, 1},
      {1, 4, 64, 12, 9, 32, true, 4, 64, 12, 8, 32},
      {1, 4, 64, 0, 5, 16, true, 4, 64, 0, 5, 16},
  };
  for (const Case& c : cases) {
    hnet_rb_config cfg = config(c.local, c.seats);
    cfg.max_span = c.max_span;
    cfg.tip_runway = c.runway;
    cfg.tip_seal_slack = c.slack;
    cfg.light_tip_max_depth = c.depth;
    hnet_rb* rb = hnet_rb_create(&cfg, &cb);
    ASSERT_EQ(rb != nullptr, c.created) << c.local << "/" << c.seats;
    if (!rb) continue;
    EXPECT_EQ(rb->cfg.seats, c.want_seats);
    EXPECT_EQ(rb->cfg.max_span, c.want_span);
    EXPECT_EQ(hnet_rb_get_tip_runway(rb), c.want_runway);
    EXPECT_EQ(hnet_rb_get_tip_seal_slack(rb), c.want_slack);
    EXPECT_EQ(hnet_rb_get_light_tip_max_depth(rb), c.want_depth);
    // Observer status is judged against the normalised seat count: local seat 2 of 2 seats is an
    // observer, while local seat 0 with 0 seats asked for is a player, since the count became 2.
    EXPECT_EQ(hnet_rb_is_observer(rb), c.local >= c.want_seats ? 1 : 0);
    EXPECT_EQ(hnet_rb_get_phase(rb), 0u);
    EXPECT_EQ(hnet_rb_get_corrected_slot(rb), -1);
    hnet_rb_destroy(rb);
  }
  hnet_rb_config cfg = config(0, 2);
  hnet_rb_callbacks missing = cb;
  missing.get_input_row = nullptr;
  EXPECT_EQ(hnet_rb_create(&cfg, &missing), nullptr);
  // Starts again from the full set, so that each refused creation lacks exactly one callback.
  missing = cb;
  missing.load_state = nullptr;
  EXPECT_EQ(hnet_rb_create(&cfg, &missing), nullptr);
  EXPECT_EQ(hnet_rb_create(nullptr, &cb), nullptr);
  EXPECT_EQ(hnet_rb_get_light_tip_max_depth(nullptr), 16u);
  EXPECT_EQ(hnet_rb_get_corrected_slot(nullptr), -1);
}

TEST_F(RbTest, SealingCoversAtMost64RowsAndTakesOnlyRealPeerRows) {
  make(0, 3);
  history.predicted = {{1, 101}, {0, 100}};
  history.missing = {{2, 102}};
  // The initialiser is positional, so a change to the field order of hnet_rb_episode breaks it.
  // Beginning accepts a target of 164; the row limit is enforced by the seal.
  hnet_rb_episode ep = {5, 100, 100, 164, -1, 1, 0, 0, 0};
  ASSERT_EQ(hnet_rb_begin_episode(rb, &ep), 1);
  EXPECT_EQ(hnet_rb_seal_inputs(rb, 100, 164), 0);  // 65 rows
  EXPECT_EQ(hnet_rb_inputs_sealed(rb), 0);
  // The refused seal leaves the episode open for another try. 100..163 is 64 rows, and the target
  // tick moves to the end of what was sealed.
  ASSERT_EQ(hnet_rb_seal_inputs(rb, 100, 163), 1);
  EXPECT_EQ(hnet_rb_get_seal_span(rb), 64u);
  EXPECT_EQ(hnet_rb_get_target_tick(rb), 163u);
  EXPECT_EQ(hnet_rb_tick_in_sealed_span(rb, 163), 1);
  EXPECT_EQ(hnet_rb_tick_in_sealed_span(rb, 164), 0);
  // Each of the three seats, our own included, is read once per tick: 192 reads. The refused seal
  // of 65 rows read nothing.
  EXPECT_EQ(history.reads, 64 * 3);

  hnet_input_row r;
  // Our own rows are kept as the history gave them, even a predicted one,
  // and count by their present byte alone.
  EXPECT_EQ(hnet_rb_get_sealed_frame(rb, 0, 100, &r), 1);
  EXPECT_EQ(r.tick, 100u);
  EXPECT_EQ(r.predicted, 1);
  // The mask holds no bit at all for our own seat, so ask hnet_rb_seat_row_authoritative about a
  // local row instead of reading auth directly.
  EXPECT_EQ(rb->auth[0], 0u);
  EXPECT_EQ(hnet_rb_seat_row_authoritative(rb, 0, 100), 1);
  // A peer's predicted or missing row stays an empty slot.
  EXPECT_EQ(hnet_rb_get_sealed_frame(rb, 1, 101, &r), 0);
  // Even an empty slot reports its tick, although the call returns 0.
  EXPECT_EQ(r.tick, 101u);
  EXPECT_EQ(hnet_rb_seat_row_authoritative(rb, 1, 101), 0);
  EXPECT_EQ(hnet_rb_seat_row_authoritative(rb, 2, 102), 0);
  EXPECT_EQ(hnet_rb_seat_row_authoritative(rb, 1, 102), 1);
  EXPECT_EQ(hnet_rb_get_sealed_frame(rb, 1, 99, &r), 0);
  EXPECT_EQ(hnet_rb_peer_seal_rows_complete(rb, 1), 0);
  // Seats 1 and 2 give bits 1 and 2, which is 0x6; our own bit 0 is left out.
  EXPECT_EQ(hnet_rb_expected_peer_mask(rb), 0x6u);
  EXPECT_EQ(hnet_rb_all_peer_seal_rows_complete(rb), 0);

  // A reversed range is refused, but unlike a harmless no-op it also drops the seal that was in
  // place.
  EXPECT_EQ(hnet_rb_seal_inputs(rb, 10, 9), 0);
  EXPECT_EQ(hnet_rb_inputs_sealed(rb), 0);  // the old span is gone too
}

TEST_F(RbTest, PeerRowsMergeWithoutAGuessOverwritingARealRow) {
  make(0, 2);
  // With tick 12 predicted and tick 11 missing, seat 1 starts with real rows at 10, 13 and 14, a
  // mask of 0x19.
  history.predicted = {{1, 12}};
  history.missing = {{1, 11}};
  open(9, 10, 14);
  hnet_input_row rows[5];
  // The ticks 500 to 504 are deliberately wrong: a row's place comes from base + first + index.
  // Their buttons, 1500 and up, also differ from the sealed ones, so an overwrite would show.
  for (uint32_t i = 0; i < 5; i++) rows[i] = make_row(1, 500 + i, 0);
  rows[0].predicted = 1;  // tick 10 is sealed real: kept
  rows[1].present = 0;    // skipped: no bit
  rows[1].buttons = 0xBEEF;
  // tick 12 was sealed empty: a predicted row fills it
  rows[2].predicted = 1;
  rows[2].buttons = 0x1234;
  ASSERT_EQ(hnet_rb_apply_peer_seal_rows(rb, 9, 10, 14, 1, 0, rows, 5), 1);
  hnet_input_row r;
  hnet_rb_get_sealed_frame(rb, 1, 10, &r);
  EXPECT_EQ(r.predicted, 0);
  EXPECT_EQ(r.buttons, make_row(1, 10, 0).buttons);
  hnet_rb_get_sealed_frame(rb, 1, 12, &r);
  EXPECT_EQ(r.buttons, 0x1234);
  EXPECT_EQ(r.tick, 12u);
  // 0x1D is bits 0, 2, 3 and 4: the sealed 0x19 plus bit 2 for tick 12. A predicted row sent by
  // the peer therefore counts as that peer's answer.
  EXPECT_EQ(rb->auth[1], 0x1Du);  // every row but the skipped one
  EXPECT_EQ(hnet_rb_peer_seal_rows_complete(rb, 1), 0);
  // A first index of 1 on base 10 lands on tick 11, the last gap, and the mask becomes 0x1F.
  hnet_input_row late = make_row(1, 11, 0);
  ASSERT_EQ(hnet_rb_apply_peer_seal_rows(rb, 9, 10, 14, 1, 1, &late, 1), 1);
  EXPECT_EQ(hnet_rb_peer_seal_rows_complete(rb, 1), 1);
  EXPECT_EQ(hnet_rb_all_peer_seal_rows_complete(rb), 1);

  struct Refused {
    // Each entry departs from the accepted call (epoch 9, 10..14, seat 1) in one value, so a
    // refusal has a single cause.
    uint32_t epoch, base, through, seat, first;
  } refused[] = {
      {8, 10, 14, 1, 0},   // another episode
      {9, 11, 14, 1, 0},   // another base
      {9, 10, 13, 1, 0},   // through below the target
      {9, 10, 74, 1, 0},   // beyond base + 63: the extension fails
      {9, 10, 14, 8, 0},   // no such seat
      {9, 10, 14, 0, 0},   // our own rows are never replaced
  };
  for (const Refused& c : refused)
    EXPECT_EQ(hnet_rb_apply_peer_seal_rows(rb, c.epoch, c.base, c.through, c.seat, c.first, rows, 1), 0)
        << c.epoch << " " << c.base << " " << c.through << " " << c.seat;
  hnet_rb_get_sealed_frame(rb, 0, 10, &r);
  EXPECT_EQ(r.buttons, make_row(0, 10, 0).buttons);
  // No rows at all is a valid message, even with a null pointer.
  EXPECT_EQ(hnet_rb_apply_peer_seal_rows(rb, 9, 10, 14, 1, 0, nullptr, 0), 1);
  // Index 40 would be tick 50, far beyond 14. Such rows are ignored without failing the call.
  EXPECT_EQ(hnet_rb_apply_peer_seal_rows(rb, 9, 10, 14, 1, 40, rows, 5), 1);  // past the span: nothing
}

TEST_F(RbTest, ASpanOf64NeedsAll64Bits) {
  make(0, 2);
  // Leaves just bit 63 open. Shifting a 64-bit one by 64 is undefined in C++, so a full span needs
  // its own all-ones mask, and completeness here hangs on the top bit.
  history.predicted = {{1, 163}};
  open(1, 100, 163);
  EXPECT_EQ(hnet_rb_peer_seal_rows_complete(rb, 1), 0);
  hnet_input_row last = make_row(1, 163, 0);
  ASSERT_EQ(hnet_rb_apply_peer_seal_rows(rb, 1, 100, 163, 1, 63, &last, 1), 1);
  EXPECT_EQ(hnet_rb_peer_seal_rows_complete(rb, 1), 1);
  hnet_input_row out[24];
  uint32_t count = 99;
  // From index 48 only 64 - 48 = 16 rows remain of the 24 asked for, and the last is tick 100 + 63
  // = 163.
  ASSERT_EQ(hnet_rb_export_seal_rows_chunk(rb, 1, 48, 24, out, &count), 1);
  EXPECT_EQ(count, 16u);
  EXPECT_EQ(out[15].tick, 163u);
  // Starting right at the end succeeds with a count of 0, which a caller sending chunk by chunk
  // can take as the end; a bad seat fails instead.
  ASSERT_EQ(hnet_rb_export_seal_rows_chunk(rb, 1, 64, 24, out, &count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(hnet_rb_export_seal_rows_chunk(rb, 8, 0, 24, out, &count), 0);
}

TEST_F(RbTest, AnExtensionSealsNewRowsAndReturnsVerifyingToReplaying) {
  make(0, 2);
  open(3, 10, 12);
  hnet_rb_set_phase(rb, HNET_RB_VERIFYING);
  // The limit counts from the seal base, not from the current target: 10 + 63 = 73 is the last
  // tick that fits.
  EXPECT_EQ(hnet_rb_can_extend_target(rb, 73), 1);
  EXPECT_EQ(hnet_rb_can_extend_target(rb, 74), 0);
  ASSERT_EQ(hnet_rb_extend_target(rb, 15), 1);
  EXPECT_EQ(hnet_rb_get_phase(rb), (uint32_t)HNET_RB_REPLAYING);
  EXPECT_EQ(hnet_rb_get_seal_span(rb), 6u);
  EXPECT_EQ(hnet_rb_get_target_tick(rb), 15u);
  hnet_input_row r;
  EXPECT_EQ(hnet_rb_get_sealed_frame(rb, 1, 15, &r), 1);
  EXPECT_EQ(hnet_rb_seat_row_authoritative(rb, 1, 15), 1);
  EXPECT_EQ(hnet_rb_extend_target(rb, 74), 0);
  EXPECT_EQ(hnet_rb_extend_target(rb, 11), 1);  // within the target: nothing to add
  EXPECT_EQ(hnet_rb_get_seal_span(rb), 6u);
  // Through a peer's rows: a later through tick extends too.
  hnet_input_row rows[1] = {make_row(1, 0, 0)};
  // Back to VERIFYING by hand, because the first extension already left REPLAYING and the second
  // change would not show.
  hnet_rb_set_phase(rb, HNET_RB_VERIFYING);
  // Index 10 on base 10 is tick 20, a row that exists only once the extension has run, so the
  // target must grow before the rows are merged.
  ASSERT_EQ(hnet_rb_apply_peer_seal_rows(rb, 3, 10, 20, 1, 10, rows, 1), 1);
  EXPECT_EQ(hnet_rb_get_target_tick(rb), 20u);
  EXPECT_EQ(hnet_rb_get_phase(rb), (uint32_t)HNET_RB_REPLAYING);
  // Tick 21 is well within 73, so it is the phase alone that refuses here.
  for (uint32_t phase : {HNET_RB_IDLE, HNET_RB_MATCHED, HNET_RB_CLOSED}) {
    hnet_rb_set_phase(rb, phase);
    EXPECT_EQ(hnet_rb_can_extend_target(rb, 21), 0) << phase;
    EXPECT_EQ(hnet_rb_extend_target(rb, 21), 0) << phase;
  }
}

TEST_F(RbTest, PhasesRaiseTheResolvedTickAsTheirRulesSay) {
  make(0, 2);
  EXPECT_EQ(hnet_rb_enter_tip_hold(rb), 0);
  open(1, 10, 20);
  EXPECT_EQ(hnet_rb_get_phase(rb), (uint32_t)HNET_RB_SEALING);
  EXPECT_EQ(hnet_rb_is_active(rb), 1);
  EXPECT_EQ(hnet_rb_enter_tip_hold(rb), 0);  // only from verifying
  hnet_rb_set_phase(rb, HNET_RB_LOADING);
  EXPECT_EQ(hnet_rb_is_resimulating(rb), 1);
  // Divergence moves on to VERIFYING without resolving anything; entering tip hold is what raises
  // the resolved tick to the target, 20.
  hnet_rb_on_post_diverge(rb);
  EXPECT_EQ(hnet_rb_get_phase(rb), (uint32_t)HNET_RB_VERIFYING);
  EXPECT_EQ(hnet_rb_resolved_through(rb), 0u);
  ASSERT_EQ(hnet_rb_enter_tip_hold(rb), 1);
  EXPECT_EQ(hnet_rb_is_tip_holding(rb), 1);
  EXPECT_EQ(hnet_rb_is_resimulating(rb), 0);
  EXPECT_EQ(hnet_rb_resolved_through(rb), 20u);

  hnet_rb_set_peer_convergence(rb, 15);
  EXPECT_EQ(hnet_rb_resolved_through(rb), 20u);  // only raised
  hnet_rb_demote_resolved_through(rb, 25);
  EXPECT_EQ(hnet_rb_resolved_through(rb), 20u);  // only lowered
  hnet_rb_demote_resolved_through(rb, 8);
  EXPECT_EQ(hnet_rb_resolved_through(rb), 8u);
  hnet_rb_on_post_match(rb);
  EXPECT_EQ(hnet_rb_get_phase(rb), (uint32_t)HNET_RB_MATCHED);
  EXPECT_EQ(hnet_rb_resolved_through(rb), 20u);
  // Lowered to 8 again before each following step, since otherwise the raise back to 20 could not
  // be told from no change.
  hnet_rb_demote_resolved_through(rb, 8);
  hnet_rb_set_phase(rb, HNET_RB_CLOSED);
  EXPECT_EQ(hnet_rb_resolved_through(rb), 20u);
  hnet_rb_demote_resolved_through(rb, 8);
  hnet_rb_commit_promote_sealed(rb);
  EXPECT_EQ(hnet_rb_resolved_through(rb), 20u);

  // Clears the episode, the seal and the phase, but the resolved tick survives.
  hnet_rb_session_reset(rb);
  EXPECT_EQ(hnet_rb_get_phase(rb), 0u);
  EXPECT_EQ(hnet_rb_inputs_sealed(rb), 0);
  EXPECT_EQ(hnet_rb_get_seal_base_tick(rb), 0u);
  EXPECT_EQ(hnet_rb_get_epoch_id(rb), 0u);
  EXPECT_EQ(hnet_rb_get_corrected_slot(rb), -1);
  EXPECT_EQ(hnet_rb_resolved_through(rb), 20u);  // kept
}

TEST(RbLightTip, PredicateAndTargetSuggestion) {
  struct Case {
    // With resolved 0, a target 2 ticks above the load passes and 3 fails. With resolved 8 the
    // depth decides: 26 - 10 = 16 passes, 17 fails. A resolved tick of 11, above the load, fails
    // 10..20, and so does a target below the load.
    uint32_t load, target, resolved, depth;
    int want;
  } cases[] = {
      {10, 12, 0, 16, 1}, {10, 13, 0, 16, 0}, {10, 20, 8, 16, 1}, {10, 20, 11, 16, 0},
      {10, 27, 8, 16, 0}, {10, 26, 8, 16, 1}, {12, 10, 0, 16, 0}, {10, 10, 10, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hnet_rb_is_light_tip_candidate_ex(c.load, c.target, c.resolved, c.depth), c.want)
        << c.load << ".." << c.target << " resolved " << c.resolved;
  EXPECT_EQ(hnet_rb_is_light_tip_candidate(10, 26, 8), 1);
  EXPECT_EQ(hnet_rb_is_light_tip_candidate(10, 27, 8), 0);

  History h;
  hnet_rb_config cfg = config(0, 2);  // runway 12: slack becomes 2
  hnet_rb_callbacks cb = callbacks(&h);
  hnet_rb* rb = hnet_rb_create(&cfg, &cb);
  // The later of the two ticks plus the slack: 30 + 2 = 32, then 25 + 2 = 27. A null core adds no
  // slack.
  EXPECT_EQ(hnet_rb_suggest_target(rb, 30, 25), 32u);
  EXPECT_EQ(hnet_rb_suggest_target(rb, 3, 25), 27u);
  EXPECT_EQ(hnet_rb_suggest_target(rb, 0xFFFFFFFEu, 0), 0xFFFFFFFEu);  // the sum would wrap
  EXPECT_EQ(hnet_rb_suggest_target(nullptr, 3, 25), 25u);

  // Opening an episode recommends light tip by the same rule, unless it
  // follows a peer.
  hnet_rb_episode ep = {1, 10, 10, 12, -1, 1, 0, 0, 0};
  hnet_rb_begin_episode(rb, &ep);
  EXPECT_EQ(hnet_rb_recommend_light_tip(rb), 1);
  // Beginning again replaces the open episode and works the recommendation out afresh: 13 is 3
  // ticks above the load with nothing resolved yet.
  ep.target_tick = 13;
  hnet_rb_begin_episode(rb, &ep);
  EXPECT_EQ(hnet_rb_recommend_light_tip(rb), 0);
  ep.target_tick = 12;
  ep.from_peer = 1;
  hnet_rb_begin_episode(rb, &ep);
  EXPECT_EQ(hnet_rb_recommend_light_tip(rb), 0);
  EXPECT_EQ(hnet_rb_is_from_peer_notify(rb), 1);
  EXPECT_EQ(hnet_rb_get_mismatch_tick(rb), 10u);
  hnet_rb_destroy(rb);
}

TEST_F(RbTest, ReReadingASeatTakesLateRealRows) {
  make(0, 2);
  // All three peer rows are guesses, so they are sealed as empty slots.
  history.predicted = {{1, 10}, {1, 11}, {1, 12}};
  open(1, 10, 12);
  EXPECT_EQ(hnet_rb_peer_seal_rows_complete(rb, 1), 0);
  history.predicted = {{1, 12}};
  // The range may start below the seal base: 0..11 touches only ticks 10 and 11 of the span. Tick
  // 12 lies outside it and stays empty.
  ASSERT_EQ(hnet_rb_resign_slot_range(rb, 1, 0, 11), 1);
  EXPECT_EQ(hnet_rb_seat_row_authoritative(rb, 1, 11), 1);
  EXPECT_EQ(hnet_rb_seat_row_authoritative(rb, 1, 12), 0);
  EXPECT_EQ(hnet_rb_resign_slot_range(rb, 1, 12, 11), 0);
  EXPECT_EQ(hnet_rb_resign_slot_range(rb, 9, 10, 12), 0);
}

TEST_F(RbTest, EventRingKeepsSevenEvents) {
  make(0, 2);
  EXPECT_EQ(hnet_rb_has_pending_events(rb), 0);
  for (int i = 0; i < 8; i++) {
    hnet_rb_event e = {};
    e.bytes[0] = (uint8_t)i;
    e.bytes[27] = (uint8_t)(100 + i);
    // The event dies with this iteration, so the ring has to keep its own copy of the bytes.
    hnet_rb_enqueue_event(rb, &e);
  }
  hnet_rb_event out;
  for (int i = 0; i < 7; i++) {
    ASSERT_EQ(hnet_rb_drain_next_event(rb, &out), 1);
    EXPECT_EQ(out.bytes[0], i);
    EXPECT_EQ(out.bytes[27], 100 + i);
  }
  // When the ring is full the newcomer is lost and the oldest events stay, in order.
  EXPECT_EQ(hnet_rb_drain_next_event(rb, &out), 0);  // the eighth was dropped
  hnet_rb_event e = {};
  hnet_rb_enqueue_event(rb, &e);
  EXPECT_EQ(hnet_rb_has_pending_events(rb), 1);
  hnet_rb_session_reset(rb);
  EXPECT_EQ(hnet_rb_has_pending_events(rb), 0);
}

TEST_F(RbTest, StickReplaceUsesTheContractDefaults) {
  make(0, 2);
  hnet_input_row a = make_row(1, 5, 0), b = make_row(1, 5, 0);
  hnet_contract_frame used, arriving;
  hnet_ih_frame_to_contract(&a, &used);
  hnet_ih_frame_to_contract(&b, &arriving);
  hnet_input_contract_params p;
  hnet_input_contract_params_init_defaults(&p);
  // The core must decide exactly as the contract function does with default parameters and the
  // core's own hooks; without a core the answer is 0.
  EXPECT_EQ(hnet_rb_decide_stick_replace(rb, &used, &arriving, 0),
            hnet_input_contract_stick_replace_decide(&used, &arriving, 0, &p, &rb->cb.hooks));
  EXPECT_EQ(hnet_rb_decide_stick_replace(nullptr, &used, &arriving, 0), 0);
}

}  // namespace
