// Input rows, rings, input history and the input contract: slot ownership
// by tick, the 127-tick look-back of the inventions, promotion, and the
// contract rules as tables of (used, arriving) frames.
#include "net/input_rows.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/input_contract.h"

namespace {

// Builds a valid one-byte entry. Bytes past data[0] stay zero, so data[0] alone tells whose
// payload a get has returned.
hnet_ring_entry entry(uint32_t tick, uint8_t byte = 1) {
  hnet_ring_entry e = {};
  e.tick = tick;
  e.length = 1;
  e.data[0] = byte;
  e.valid = 1;
  return e;
}

TEST(Ring, SlotsAnswerOnlyForTheirOwnTick) {
  // A static ring outlives one run of the test, so the clear below is needed to start from an
  // empty ring when the test is repeated in one process.
  static hnet_ring r;
  hnet_ring_clear(&r);
  EXPECT_EQ(hnet_ring_highest_valid(&r), 0u);
  hnet_ring_entry e = entry(0);
  hnet_ring_store(&r, &e);
  EXPECT_EQ(hnet_ring_highest_valid(&r), 0u);  // the same answer as empty
  e = entry(5, 0x55);
  hnet_ring_store(&r, &e);
  e = entry(300);
  hnet_ring_store(&r, &e);
  EXPECT_EQ(hnet_ring_highest_valid(&r), 300u);
  hnet_ring_entry out;
  ASSERT_EQ(hnet_ring_get(&r, 5, &out), 1);
  EXPECT_EQ(out.data[0], 0x55);
  // 133 - 5 = 128, so the later store takes the slot of tick 5. The get for 5 must then miss: the
  // slot carries tick 133, and handing that entry out as tick 5 would replay the wrong input.
  e = entry(133);  // same slot as 5
  hnet_ring_store(&r, &e);
  EXPECT_EQ(hnet_ring_get(&r, 5, &out), 0);
  EXPECT_EQ(hnet_ring_get(&r, 133, &out), 1);
  // Storing an entry whose valid flag is 0 must not make its tick readable, even though its tick
  // and length are filled in.
  hnet_ring_entry invalid = entry(7);
  invalid.valid = 0;
  hnet_ring_store(&r, &invalid);
  EXPECT_EQ(hnet_ring_get(&r, 7, &out), 0);
  // Null arguments are no-ops here, and a get from a null ring reports a miss instead of reading
  // memory.
  hnet_ring_store(nullptr, &e);
  hnet_ring_store(&r, nullptr);
  EXPECT_EQ(hnet_ring_get(nullptr, 133, &out), 0);
  hnet_ring_clear(&r);
  EXPECT_EQ(hnet_ring_get(&r, 133, &out), 0);
}

// Builds a row that hnet_ih_put accepts: present has to be 1, since a row without it is refused.
// Mode is 3 in each row, so a test that follows the mode has to set another value itself.
hnet_input_row row(uint32_t tick, uint16_t buttons, int8_t x = 0, int8_t y = 0) {
  hnet_input_row r = {};
  r.tick = tick;
  r.buttons = buttons;
  r.stick_x = x;
  r.stick_y = y;
  r.present = 1;
  r.mode = 3;
  return r;
}

// One history serves all tests of the fixture. The reset before each test gives it two seats, so
// seats 0 and 1 are valid and rows of an earlier test do not leak into the next.
class History : public ::testing::Test {
 protected:
  void SetUp() override { hnet_ih_reset(&h_, 2); }
  static hnet_input_history h_;
};
hnet_input_history History::h_;

TEST_F(History, SeatCountClampsAndGatesEveryCall) {
  // The seat count is clamped to 1..8: 0 becomes 1 and 12 becomes 8. The clamped count then
  // decides which seats are accepted, so seat 1 is refused in the first half, while seat 7 passes
  // and seat 8 fails in the second.
  hnet_ih_reset(&h_, 0);
  EXPECT_EQ(h_.seats, 1);
  hnet_input_row r = row(4, 9);
  EXPECT_EQ(hnet_ih_put(&h_, 1, &r), 0);
  EXPECT_EQ(hnet_ih_put(&h_, 0, &r), 1);
  hnet_ih_reset(&h_, 12);
  EXPECT_EQ(h_.seats, 8);
  EXPECT_EQ(hnet_ih_put(&h_, 7, &r), 1);
  EXPECT_EQ(hnet_ih_put(&h_, 8, &r), 0);
  r.present = 0;
  EXPECT_EQ(hnet_ih_put(&h_, 0, &r), 0);
  EXPECT_EQ(hnet_ih_set_neutral(&h_, 8, &r), 0);
  EXPECT_EQ(hnet_ih_invent_hold_last(&h_, -1, 0, nullptr), 0);
}

TEST_F(History, GetAnswersOnlyForTheStoredTick) {
  hnet_input_row r = row(5, 1), out;
  ASSERT_EQ(hnet_ih_put(&h_, 1, &r), 1);
  EXPECT_EQ(hnet_ih_get(&h_, 1, 5, &out), 1);
  // Tick 133 falls on the slot of tick 5 (133 - 128) and evicts it. Slots belong to one seat, so
  // seat 0 still knows nothing of tick 133.
  r = row(133, 2);
  ASSERT_EQ(hnet_ih_put(&h_, 1, &r), 1);
  EXPECT_EQ(hnet_ih_get(&h_, 1, 5, &out), 0);
  EXPECT_EQ(hnet_ih_get(&h_, 1, 133, &out), 1);
  EXPECT_EQ(hnet_ih_get(&h_, 0, 133, &out), 0);
}

TEST_F(History, HoldLastLooksBack127TicksAndFallsBackToTheNeutralRow) {
  hnet_input_row out;
  // Seat 1 has no rows to hold and no neutral row, so the answer is the built-in fallback with all
  // sixteen button bits set. It is still marked as present and predicted, like other invented
  // rows.
  ASSERT_EQ(hnet_ih_invent_hold_last(&h_, 1, 0, &out), 1);
  EXPECT_EQ(out.buttons, 0xFFFF);  // never given a neutral row
  EXPECT_EQ(out.predicted, 1);
  EXPECT_EQ(out.present, 1);

  // The neutral row goes in with present = 1 and a reserved byte of 9. Both are stored as 0, so
  // neither reaches the history through the neutral row.
  hnet_input_row neutral = row(0, 0x10, 1, -1);
  neutral.reserved[0] = 9;
  ASSERT_EQ(hnet_ih_set_neutral(&h_, 0, &neutral), 1);
  EXPECT_EQ(h_.neutral[0].present, 0);
  EXPECT_EQ(h_.neutral[0].reserved[0], 0);
  hnet_input_row r50 = row(50, 0x50), r60 = row(60, 0x60, 20, 30);
  hnet_ih_put(&h_, 0, &r50);
  hnet_ih_put(&h_, 0, &r60);
  // Rows exist at 50 and 60. Tick 187 reaches back to 187 - 127 = 60 and holds it; 188 reaches
  // only to 61 and gets the neutral 0x10. Tick 55 holds row 50, because the later row 60 is not
  // considered. Tick 50 gets the neutral row, as the search starts one tick before the one asked
  // for.
  struct Case {
    uint32_t tick;
    uint16_t buttons;
  } cases[] = {{61, 0x60}, {187, 0x60}, {188, 0x10}, {200, 0x10}, {55, 0x50}, {50, 0x10}};
  for (const Case& c : cases) {
    // An invention writes its row into the history, so each case works on a copy. On a shared
    // history the row invented for 187 would be found by the case for 188, which would then give
    // 0x60 instead of 0x10.
    hnet_input_history copy = h_;
    ASSERT_EQ(hnet_ih_invent_hold_last(&copy, 0, c.tick, &out), 1);
    EXPECT_EQ(out.buttons, c.buttons) << c.tick;
    EXPECT_EQ(out.tick, c.tick);
    EXPECT_EQ(copy.invented, h_.invented + 1);
  }
  // Idle keeps only the mode of the last real row.
  h_.rows[60].mode = 7;
  ASSERT_EQ(hnet_ih_invent_idle(&h_, 0, 61, &out), 1);
  EXPECT_EQ(out.buttons, 0x10);
  EXPECT_EQ(out.stick_x, 1);
  // The neutral row has mode 3 from row(), so a 7 can only have come from the row at tick 60.
  EXPECT_EQ(out.mode, 7);
  // An invented row is a present row: the next invention holds it.
  ASSERT_EQ(hnet_ih_invent_hold_last(&h_, 0, 62, &out), 1);
  // The idle row at 61 holds 0x10. An answer of 0x60 would mean that the search had skipped it and
  // gone back to the real row at 60.
  EXPECT_EQ(out.buttons, 0x10);
}

TEST_F(History, PromotionKeepsTheReservedBytesAndClearsPredicted) {
  hnet_input_row out;
  // The out pointer may be null when only the row in the history is wanted.
  hnet_ih_invent_hold_last(&h_, 1, 9, nullptr);
  // Rows lie seat after seat with 128 slots each, so tick 9 of seat 1 is at index 137. The mark is
  // written directly there to show what promotion leaves alone.
  h_.rows[128 + 9].reserved[1] = 0xAB;
  hnet_input_row real = row(9, 0x123, -5, 6);
  // The arriving row brings predicted = 1 and a reserved byte of its own. Promotion must take
  // neither: predicted ends as 0 and the stored 0xAB survives the 0x11.
  real.predicted = 1;
  real.reserved[1] = 0x11;
  real.aux_x = 4;
  ASSERT_EQ(hnet_ih_promote(&h_, 1, &real), 1);
  ASSERT_EQ(hnet_ih_get(&h_, 1, 9, &out), 1);
  EXPECT_EQ(out.predicted, 0);
  EXPECT_EQ(out.buttons, 0x123);
  EXPECT_EQ(out.stick_x, -5);
  EXPECT_EQ(out.aux_x, 4);
  EXPECT_EQ(out.reserved[1], 0xAB);
  EXPECT_EQ(h_.promoted, 1u);
  real.present = 0;
  EXPECT_EQ(hnet_ih_promote(&h_, 1, &real), 0);
}

// ---- Contract --------------------------------------------------------------

hnet_contract_frame frame(int x, int y, uint16_t buttons = 0, bool predicted = false, uint32_t tick = 1) {
  // Two frames built with the defaults share tick 1. The replace decision needs equal ticks to
  // call them identical, so a test that wants another outcome passes a tick. Coordinates are
  // narrowed to int8_t and have to stay within -128..127.
  hnet_contract_frame f = {};
  f.tick = tick;
  f.buttons = buttons;
  f.stick_x = (int8_t)x;
  f.stick_y = (int8_t)y;
  f.predicted = predicted ? 1 : 0;
  return f;
}

// Each test starts from fresh default parameters, so it may change thresholds in p_ without
// affecting another test.
class Contract : public ::testing::Test {
 protected:
  void SetUp() override { hnet_input_contract_params_init_defaults(&p_); }
  hnet_input_contract_params p_;
};

TEST_F(Contract, DefaultsAndTheContractView) {
  EXPECT_EQ(p_.rest_threshold, 12);
  EXPECT_EQ(p_.press_threshold, 14);
  EXPECT_EQ(p_.jump_delta, 40);
  EXPECT_EQ(p_.dash_gate, 56);
  EXPECT_EQ(p_.digital_magnitude, 85);
  hnet_input_row r = row(3, 0x44, -7, 9);
  r.predicted = 5;
  hnet_contract_frame f;
  // The frame is filled with 0xEE first, so a padding byte that the conversion fails to write
  // shows up as nonzero in the check of zero[2].
  memset(&f, 0xEE, sizeof f);
  hnet_ih_frame_to_contract(&r, &f);
  EXPECT_EQ(f.tick, 3u);
  EXPECT_EQ(f.predicted, 1);
  EXPECT_EQ(f.stick_x, -7);
  EXPECT_EQ(f.zero[2], 0);
  // A null row still overwrites the frame: the tick of 3 left by the call above has to become 0.
  hnet_ih_frame_to_contract(nullptr, &f);
  EXPECT_EQ(f.tick, 0u);
}

TEST_F(Contract, RulesAToD) {
  struct Case {
    char rule;
    int x1, y1, x2, y2, want;
  } cases[] = {
      {'A', 13, 0, 0, 0, 1},   {'A', 12, 12, 0, 0, 0},  {'A', 85, 0, 0, 0, 0},  {'A', 40, -85, 0, 0, 0},
      {'B', 40, 0, 42, 0, 1},  {'B', 40, 0, -42, 0, 0}, {'B', 40, 20, 42, -20, 0}, {'B', 40, 5, 42, -5, 1},
      {'B', 40, 0, 85, 0, 0},  {'C', 40, 0, 60, 0, 1},  {'C', 60, 0, -60, 0, 1}, {'C', 60, 0, 70, 0, 0},
      {'C', 30, 0, -30, 0, 0}, {'D', 40, 0, 5, 5, 1},   {'D', 40, 0, 27, 0, 1}, {'D', 40, 0, 28, 0, 0},
      {'D', 10, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // No rule returns -1 in the table, so a row whose letter has no case below fails instead of
    // passing as a 0.
    int got = -1;
    switch (c.rule) {
      // Rule A wants one axis past the rest threshold (13 passes, 12 does not) and no axis at the
      // digital magnitude: Y at -85 rules out (40,-85) although X alone would pass.
      case 'A': got = hnet_input_contract_stick_looks_analog((int8_t)c.x1, (int8_t)c.y1, &p_); break;
      // Rule B compares directions per axis, but only past rest: Y going from 20 to -20 breaks the
      // intent, while 5 to -5 stays inside the threshold of 12 and does not.
      case 'B':
        got = hnet_input_contract_stick_same_analog_intent((int8_t)c.x1, (int8_t)c.y1, (int8_t)c.x2, (int8_t)c.y2, &p_);
        break;
      // Rule C asks whether the two X values fall on different sides of the gate at 56. 40 and 60
      // do; 60 and -60 do as well, being past it in opposite directions; 30 and -30 are both below
      // it.
      case 'C': got = hnet_input_contract_stick_dash_gate_disagree_x((int8_t)c.x1, (int8_t)c.x2, &p_); break;
      // Rule D needs a used stick that was out of rest, so (10,0) to (0,0) is no release. From 40,
      // an arrival at 27 is one and an arrival at 28 is not.
      case 'D': {
        hnet_contract_frame u = frame(c.x1, c.y1), a = frame(c.x2, c.y2);
        got = hnet_input_contract_stick_replace_is_release(&u, &a, &p_);
        break;
      }
    }
    EXPECT_EQ(got, c.want) << c.rule << " (" << c.x1 << "," << c.y1 << ") (" << c.x2 << "," << c.y2 << ")";
  }
  // A parameter of 0 switches its part of a rule off: without a gate 40 and 60 no longer disagree,
  // and without a digital magnitude 85 counts as analog.
  p_.dash_gate = 0;
  EXPECT_EQ(hnet_input_contract_stick_dash_gate_disagree_x(40, 60, &p_), 0);
  p_.digital_magnitude = 0;
  EXPECT_EQ(hnet_input_contract_stick_looks_analog(85, 0, &p_), 1);
}

TEST_F(Contract, RuleESignificance) {
  struct Case {
    int x1, y1, x2, y2, tolerant, want;
  } cases[] = {
      {0, 0, 13, 0, 0, 1},    // leaves rest past 12
      {0, 0, 12, 0, 0, 0},    // within rest
      {0, 0, 13, 0, 1, 0},    // press threshold 14 with the flag
      {60, 0, -60, 0, 0, 1},  // sign change
      {30, 0, 75, 0, 0, 1},   // jump of 45
      {30, 0, 42, 0, 0, 0},   // drift of 12 is not past 12
      {30, 0, 43, 0, 0, 1},
      {0, 85, 10, 20, 1, 0},  // digital Y answered by a small wobble
      {0, 85, 10, 26, 1, 1},
      {85, 0, 20, 10, 1, 0},  // digital X likewise
      {85, 0, 20, 10, 0, 1},  // without the flag it counts
  };
  for (const Case& c : cases) {
    hnet_contract_frame u = frame(c.x1, c.y1), a = frame(c.x2, c.y2);
    EXPECT_EQ(hnet_input_contract_correction_is_significant(&u, &a, (uint8_t)c.tolerant, &p_), c.want)
        << "(" << c.x1 << "," << c.y1 << ") (" << c.x2 << "," << c.y2 << ") " << c.tolerant;
  }
  // Differing buttons are significant even with both sticks at rest, and so is a missing frame.
  hnet_contract_frame u = frame(0, 0, 1), a = frame(0, 0, 2);
  EXPECT_EQ(hnet_input_contract_correction_is_significant(&u, &a, 0, &p_), 1);
  EXPECT_EQ(hnet_input_contract_correction_is_significant(nullptr, &a, 0, &p_), 1);
  p_.rest_threshold = 0;
  u = frame(20, 0);
  a = frame(21, 0);
  EXPECT_EQ(hnet_input_contract_correction_is_significant(&u, &a, 0, &p_), 1);  // T = 0: any difference
}

TEST_F(Contract, RuleFClassification) {
  struct Case {
    int x1, y1, x2, y2;
    uint16_t b2;
    int want;
  } cases[] = {
      {40, 0, 40, 0, 1, 0},   // buttons differ
      {40, 0, 0, 0, 0, 1},    // release
      {0, 0, 30, 0, 0, 2},    // press
      {13, 0, 13, 0, 0, 3},   // just past the analog floor on both: jitter
      {40, 0, 42, 0, 0, 3},   // jitter
      {40, 0, 50, 0, 0, 4},   // drift
      {40, 0, 70, 0, 0, 5},   // too far
      {40, 0, 85, 0, 0, 5},   // digital
      {40, 20, 40, -20, 0, 5},  // intent differs
  };
  // The used frame has no buttons, so b2 = 1 in the first row is enough for class 0 although the
  // sticks are equal. The other rows have equal buttons and are told apart by the stick alone.
  for (const Case& c : cases) {
    hnet_contract_frame u = frame(c.x1, c.y1), a = frame(c.x2, c.y2, c.b2);
    EXPECT_EQ(hnet_input_contract_classify_correction(&u, &a, &p_), c.want)
        << "(" << c.x1 << "," << c.y1 << ") (" << c.x2 << "," << c.y2 << ")";
  }
}

// Hooks that answer from a table and count their calls.
struct HookLog {
  // One index means one hook in both arrays and in the answers column of the table below: 0
  // identical, 1 same buttons, 2 analog delta, 3 veto, 4 drift, 5 loose.
  int answer[6] = {};
  int calls[6] = {};
};
int h_identical(void* u, const hnet_contract_frame*, uint8_t, const hnet_input_contract_params*) {
  HookLog* l = (HookLog*)u;
  l->calls[0]++;
  return l->answer[0];
}
int h_same(void* u, const hnet_contract_frame*, uint8_t) {
  HookLog* l = (HookLog*)u;
  l->calls[1]++;
  return l->answer[1];
}
int h_analog(void* u, int32_t, int32_t, int32_t, uint8_t) {
  HookLog* l = (HookLog*)u;
  l->calls[2]++;
  return l->answer[2];
}
int h_veto(void* u) {
  HookLog* l = (HookLog*)u;
  l->calls[3]++;
  return l->answer[3];
}
int h_drift(void* u) {
  HookLog* l = (HookLog*)u;
  l->calls[4]++;
  return l->answer[4];
}
int h_loose(void* u, const hnet_contract_frame*, int32_t, int8_t) {
  HookLog* l = (HookLog*)u;
  l->calls[5]++;
  return l->answer[5];
}

TEST_F(Contract, RuleGReplaceDecisionWithoutHooks) {
  // A predicted frame is replaced without hooks only when the two are identical. The strict column
  // picks the path: in the loose one a move of 12 from rest is not significant, while 13 is and
  // gets a no.
  struct Case {
    int x1, y1;
    bool predicted;
    int x2, y2;
    uint16_t b2;
    int strict, want;
  } cases[] = {
      {40, 0, false, 42, 1, 0, 1, HNET_REPLACE_JITTER},
      {40, 0, false, 50, 0, 0, 1, HNET_REPLACE_DRIFT},
      {40, 0, false, 60, 0, 0, 1, HNET_REPLACE_NO},  // dash gate
      {40, 0, true, 42, 1, 0, 1, HNET_REPLACE_NO},   // predicted, no hooks
      {40, 0, false, 42, 1, 1, 1, HNET_REPLACE_NO},  // buttons differ
      {40, 0, false, 40, 0, 0, 1, HNET_REPLACE_IDENTICAL},
      {40, 0, true, 40, 0, 0, 0, HNET_REPLACE_IDENTICAL},
      {0, 0, false, 12, 0, 0, 0, HNET_REPLACE_NOT_SIGNIFICANT},  // loose path
      {0, 0, false, 13, 0, 0, 0, HNET_REPLACE_NO},
      {40, 0, false, 0, 0, 0, 0, HNET_REPLACE_NO},  // loose release
      {40, 0, false, 0, 0, 0, 1, HNET_REPLACE_NO},  // strict release
  };
  for (const Case& c : cases) {
    hnet_contract_frame u = frame(c.x1, c.y1, 0, c.predicted), a = frame(c.x2, c.y2, c.b2);
    EXPECT_EQ(hnet_input_contract_stick_replace_decide(&u, &a, (uint8_t)c.strict, &p_, nullptr), c.want)
        << "(" << c.x1 << "," << c.y1 << (c.predicted ? " p" : "") << ") (" << c.x2 << "," << c.y2 << ") strict "
        << c.strict;
  }
  hnet_contract_frame u = frame(40, 0), a = frame(40, 0, 0, false, 2);  // another tick: not identical
  EXPECT_EQ(hnet_input_contract_stick_replace_decide(&u, &a, 1, &p_, nullptr), HNET_REPLACE_JITTER);
}

TEST_F(Contract, RuleGHooksInTheirOrder) {
  // Each row sets at most one answer, so the result shows what that hook alone changes. The veto
  // turns the 40 to 42 jitter into a no. The drift hook lets a predicted 40 go to 50, but at 53
  // the distance of 13 is refused although the hook agrees.
  struct Case {
    const char* name;
    int x1;
    bool predicted;
    int x2;
    int strict;
    int answers[6];
    int want;
  } cases[] = {
      {"identical predicted", 40, true, 40, 1, {1, 0, 0, 0, 0, 0}, HNET_REPLACE_IDENTICAL_MISPREDICT},
      {"same buttons", 40, false, 70, 1, {0, 1, 0, 0, 0, 0}, HNET_REPLACE_SAME_BUTTONS_HOOK},
      {"analog delta", 40, true, 42, 1, {0, 0, 1, 0, 0, 0}, HNET_REPLACE_ANALOG_DELTA_HOOK},
      {"veto", 40, false, 42, 1, {0, 0, 0, 1, 0, 0}, HNET_REPLACE_NO},
      {"predicted drift", 40, true, 50, 1, {0, 0, 0, 0, 1, 0}, HNET_REPLACE_PREDICTED_DRIFT_HOOK},
      {"predicted past drift", 40, true, 53, 1, {0, 0, 0, 0, 1, 0}, HNET_REPLACE_NO},
      {"predicted, drift says no", 40, true, 42, 1, {0, 0, 0, 0, 0, 0}, HNET_REPLACE_NO},
      {"not predicted with hooks", 40, false, 42, 1, {0, 0, 0, 0, 0, 0}, HNET_REPLACE_JITTER},
      {"loose accept", 40, false, 60, 0, {0, 0, 0, 0, 0, 1}, HNET_REPLACE_LOOSE_HOOK},
  };
  for (const Case& c : cases) {
    HookLog log;
    memcpy(log.answer, c.answers, sizeof log.answer);
    // The table is filled by position: first the pointer handed to each hook as u, then the six
    // hooks in the order of the HookLog indices.
    hnet_stick_replace_hooks hooks = {&log, h_identical, h_same, h_analog, h_veto, h_drift, h_loose};
    hnet_contract_frame u = frame(c.x1, 0, 0, c.predicted), a = frame(c.x2, 0);
    EXPECT_EQ(hnet_input_contract_stick_replace_decide(&u, &a, (uint8_t)c.strict, &p_, &hooks), c.want) << c.name;
  }
  // An empty table decides as no table at all.
  hnet_stick_replace_hooks empty = {};
  hnet_contract_frame u = frame(40, 0, 0, true), a = frame(42, 0);
  EXPECT_EQ(hnet_input_contract_stick_replace_decide(&u, &a, 1, &p_, &empty), HNET_REPLACE_NO);
}

}  // namespace
