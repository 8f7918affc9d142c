// Input contract rules: analog, intent, dash gate, release, significance,
// classification and the replace decision. Branch-only code on bytes.
#include "net/input_contract.h"

#include <cstring>

// Compares the stick and buttons a simulated tick used with those that arrived later, and turns
// the difference into a yes/no answer, a class or a replace code. Small helpers on magnitude, rest
// and digital values feed the public predicates, which the classifier and the replace decision
// then combine. The order of tests is part of the result, since the first matching rule wins.
// There is no shared state: thresholds and hooks come in with each call. Values are widened to int
// first, so the magnitude of -128 is 128 and differences cannot overflow.
static int mag(int v) { return v < 0 ? -v : v; }
static int imax(int a, int b) { return a > b ? a : b; }

// Rest is a square, not a circle: with t = 12, (12, -12) is at rest and (13, 0) is not.
static bool at_rest(int x, int y, int t) { return mag(x) <= t && mag(y) <= t; }

static bool digital(int v, const hnet_input_contract_params* p) {
  // With the default 85, exactly 85 and -85 match. The test for 0 is needed because a centred axis
  // would otherwise count as digital when the rules are off.
  int d = (int8_t)p->digital_magnitude;
  return d != 0 && (v == d || v == -d);
}

static int sign(int v) { return (v > 0) - (v < 0); }
static bool opposite(int a, int b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

void hnet_ih_frame_to_contract(const hnet_input_row* row, hnet_contract_frame* out) {
  if (!out) return;
  // Cleared before the row is tested, so a null row yields an all-zero frame. Row fields not
  // copied below, such as mode, play no part in later comparisons.
  memset(out, 0, sizeof *out);
  if (!row) return;
  out->tick = row->tick;
  out->buttons = row->buttons;
  out->stick_x = row->stick_x;
  out->stick_y = row->stick_y;
  out->predicted = row->predicted ? 1 : 0;
}

void hnet_input_contract_params_init_defaults(hnet_input_contract_params* p) {
  if (!p) return;
  memset(p, 0, sizeof *p);
  p->rest_threshold = 12;
  p->press_threshold = 14;
  p->jitter_delta = 3;
  p->drift_delta = 12;
  p->analog_floor = 12;
  p->direction_threshold = 8;
  p->reserved = 14;
  p->sign_threshold = 4;
  p->jump_delta = 40;
  p->dash_gate = 56;
  p->digital_magnitude = 85;
}

int hnet_input_contract_stick_looks_analog(int8_t x, int8_t y, const hnet_input_contract_params* p) {
  if (!p) return 0;
  // One digital axis is enough to disqualify the stick: with the defaults, (40, 85) is not analog.
  return !at_rest(x, y, p->analog_floor) && !digital(x, p) && !digital(y, p);
}

int hnet_input_contract_stick_same_analog_intent(int8_t x1, int8_t y1, int8_t x2, int8_t y2,
                                                 const hnet_input_contract_params* p) {
  if (!p) return 0;
  if (!hnet_input_contract_stick_looks_analog(x1, y1, p) || !hnet_input_contract_stick_looks_analog(x2, y2, p))
    return 0;
  int t = p->direction_threshold;
  // A sign change counts only when both values reach the threshold. With 8, going from 30 to -30
  // breaks the intent, while 5 to -5 is ignored on that axis.
  if (mag(x1) >= t && mag(x2) >= t && sign(x1) != sign(x2)) return 0;
  if (mag(y1) >= t && mag(y2) >= t && sign(y1) != sign(y2)) return 0;
  return 1;
}

int hnet_input_contract_stick_dash_gate_disagree_x(int8_t x1, int8_t x2, const hnet_input_contract_params* p) {
  if (!p || p->dash_gate <= 0) return 0;
  // With a gate of 56, 55 against 56 disagrees, 60 against -60 disagrees, and 60 against 80
  // agrees.
  bool a = mag(x1) >= p->dash_gate, b = mag(x2) >= p->dash_gate;
  if (a != b) return 1;
  return a && b && x1 != 0 && x2 != 0 && opposite(x1, x2);
}

int hnet_input_contract_stick_replace_is_release(const hnet_contract_frame* used, const hnet_contract_frame* arriving,
                                                 const hnet_input_contract_params* p) {
  if (!used || !arriving || !p) return 0;
  int r = p->rest_threshold;
  if (at_rest(used->stick_x, used->stick_y, r)) return 0;
  if (at_rest(arriving->stick_x, arriving->stick_y, r)) return 1;
  // A large drop is a release even when the stick has not reached rest. With a threshold of 12,
  // going from 60 to 47 qualifies (60 > 59), but 60 to 48 does not.
  return imax(mag(used->stick_x), mag(used->stick_y)) > r + imax(mag(arriving->stick_x), mag(arriving->stick_y));
}

int hnet_input_contract_correction_is_significant(const hnet_contract_frame* used, const hnet_contract_frame* arriving,
                                                  uint8_t digital_tolerant, const hnet_input_contract_params* p) {
  // Null input counts as significant, so a caller never takes a failed comparison for a harmless
  // one.
  if (!used || !arriving || !p || used->buttons != arriving->buttons) return 1;
  int x1 = used->stick_x, y1 = used->stick_y, x2 = arriving->stick_x, y2 = arriving->stick_y;
  if (digital_tolerant && p->digital_magnitude) {
    // A digital direction answered by a small analog wobble on the same axis.
    if (digital(y1, p) && !digital(y2, p) && mag(x1) <= 14 && mag(x2) <= 14 && mag(y2) <= 25) return 0;
    if (digital(x1, p) && !digital(x2, p) && mag(y1) <= 14 && mag(y2) <= 14 && mag(x2) <= 25) return 0;
  }
  int t = digital_tolerant ? p->press_threshold : p->rest_threshold;
  if (at_rest(x1, y1, t) && (mag(x2) > t || mag(x2) > 25 || mag(y2) > 25 || mag(y2) > t)) return 1;
  // Catches small reversals that the distance test would let through: 5 to -5 differs by only 10,
  // yet with the defaults it is significant.
  if (mag(x1) > p->sign_threshold && mag(x2) > p->sign_threshold && opposite(x1, x2)) return 1;
  if (mag(x1 - x2) > p->jump_delta || mag(y1 - y2) > p->jump_delta) return 1;
  if (t == 0) return x1 != x2 || y1 != y2;
  return imax(mag(x1 - x2), mag(y1 - y2)) > t;
}

int hnet_input_contract_classify_correction(const hnet_contract_frame* used, const hnet_contract_frame* arriving,
                                            const hnet_input_contract_params* p) {
  if (!used || !arriving || !p || used->buttons != arriving->buttons) return 0;
  int x1 = used->stick_x, y1 = used->stick_y, x2 = arriving->stick_x, y2 = arriving->stick_y;
  // Release is tested ahead of press, rest and digital values, so letting go of a digital
  // direction is class 1 rather than 5.
  if (hnet_input_contract_stick_replace_is_release(used, arriving, p)) return 1;
  if (at_rest(x1, y1, p->press_threshold) && !at_rest(x2, y2, p->press_threshold)) return 2;
  if (at_rest(x1, y1, p->analog_floor)) return 5;
  if (digital(x1, p) || digital(y1, p) || digital(x2, p) || digital(y2, p) || at_rest(x2, y2, p->analog_floor))
    return 5;
  if (!hnet_input_contract_stick_same_analog_intent(used->stick_x, used->stick_y, arriving->stick_x,
                                                    arriving->stick_y, p))
    return 5;
  int delta = imax(mag(x1 - x2), mag(y1 - y2));
  // With the defaults, 50 to 53 on one axis is jitter, 50 to 60 is drift, and 50 to 63 falls
  // through to 5.
  if (p->jitter_delta != 0 && delta <= p->jitter_delta) return 3;
  if (p->jitter_delta < p->drift_delta && delta <= p->drift_delta) return 4;
  return 5;
}

// The strict path's preconditions (step 5 of the decision).
static bool strict_shape_ok(const hnet_contract_frame* used, const hnet_contract_frame* arriving,
                            const hnet_input_contract_params* p) {
  int x1 = used->stick_x, y1 = used->stick_y, x2 = arriving->stick_x, y2 = arriving->stick_y;
  if (hnet_input_contract_stick_replace_is_release(used, arriving, p)) return false;
  if (at_rest(x1, y1, p->analog_floor) || digital(x1, p) || digital(y1, p)) return false;
  if (at_rest(x2, y2, p->analog_floor) || digital(x2, p) || digital(y2, p)) return false;
  if (!hnet_input_contract_stick_same_analog_intent(used->stick_x, used->stick_y, arriving->stick_x,
                                                    arriving->stick_y, p))
    return false;
  // Crossing the gate rejects even a tiny change: with a gate of 56, 55 to 57 fails although its
  // delta of 2 is within the default jitter.
  return !hnet_input_contract_stick_dash_gate_disagree_x(used->stick_x, arriving->stick_x, p);
}

int hnet_input_contract_stick_replace_decide(const hnet_contract_frame* used, const hnet_contract_frame* arriving,
                                             uint8_t strict, const hnet_input_contract_params* p,
                                             const hnet_stick_replace_hooks* hooks) {
  if (!used || !arriving || !p) return HNET_REPLACE_NO;
  const bool same_buttons = used->buttons == arriving->buttons;
  // The tick is part of identity, so equal inputs from different ticks continue to the rules
  // below.
  if (used->tick == arriving->tick && same_buttons && used->stick_x == arriving->stick_x &&
      used->stick_y == arriving->stick_y) {
    if (used->predicted && hooks && hooks->identical_predicted &&
        hooks->identical_predicted(hooks->user, arriving, strict, p))
      return HNET_REPLACE_IDENTICAL_MISPREDICT;
    return HNET_REPLACE_IDENTICAL;
  }
  // Asked before any stick rule, so this hook can accept a release or a large jump.
  if (same_buttons && hooks && hooks->same_buttons && hooks->same_buttons(hooks->user, arriving, strict))
    return HNET_REPLACE_SAME_BUTTONS_HOOK;

  int x1 = used->stick_x, y1 = used->stick_y, x2 = arriving->stick_x, y2 = arriving->stick_y;
  if (!strict) {
    const bool rest = at_rest(x1, y1, p->rest_threshold);
    if (!rest && hnet_input_contract_stick_replace_is_release(used, arriving, p)) return HNET_REPLACE_NO;
    // A used stick at rest reports the threshold instead of its own size: with the defaults, (5,
    // 3) gives 12, while (30, -40) gives 40.
    int magnitude = rest ? p->rest_threshold : imax(mag(x1), mag(y1));
    // Runs even when the buttons differ. Without its consent, differing buttons end as
    // HNET_REPLACE_NO, because the significance test reports them as significant.
    if (hooks && hooks->loose_accept && hooks->loose_accept(hooks->user, arriving, magnitude, used->stick_y))
      return HNET_REPLACE_LOOSE_HOOK;
    return hnet_input_contract_correction_is_significant(used, arriving, 0, p) ? HNET_REPLACE_NO
                                                                               : HNET_REPLACE_NOT_SIGNIFICANT;
  }
  if (!same_buttons || !strict_shape_ok(used, arriving, p)) return HNET_REPLACE_NO;

  int dx = mag(x1 - x2), dy = mag(y1 - y2), delta = imax(dx, dy);
  if (hooks) {
    // Comes before the veto, so the veto cannot undo an acceptance made here.
    if (hooks->analog_delta && hooks->analog_delta(hooks->user, dx, dy, p->jitter_delta, used->predicted))
      return HNET_REPLACE_ANALOG_DELTA_HOOK;
    if (hooks->veto && hooks->veto(hooks->user)) return HNET_REPLACE_NO;
    // Every path in this block returns, so a predicted frame never reaches the jitter and drift
    // rules. In strict mode a differing predicted frame is accepted only through a hook.
    if (used->predicted) {
      if (delta > p->drift_delta) return HNET_REPLACE_NO;
      if (hooks->predicted_drift && hooks->predicted_drift(hooks->user)) return HNET_REPLACE_PREDICTED_DRIFT_HOOK;
      return HNET_REPLACE_NO;
    }
  } else if (used->predicted) {
    return HNET_REPLACE_NO;
  }
  if (p->jitter_delta != 0 && delta <= p->jitter_delta) return HNET_REPLACE_JITTER;
  if (p->jitter_delta < p->drift_delta && delta <= p->drift_delta) return HNET_REPLACE_DRIFT;
  return HNET_REPLACE_NO;
}
