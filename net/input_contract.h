// Input contract: decides, for an analog stick, when a row that turned out
// different from the one the simulation used still counts as the same
// input, so that a harmless wobble need not force a rollback. Pure integer
// functions of two contract frames, a fresh set of thresholds and an
// optional table of host hooks.
#pragma once
#include <cstdint>

#include "net/input_rows.h"

// The view of a row that the contract compares (12 bytes).
struct hnet_contract_frame {
  uint32_t tick;
  uint16_t buttons;
  int8_t stick_x;
  int8_t stick_y;
  uint8_t predicted;  // 0 or 1
  uint8_t zero[3];
};
static_assert(sizeof(hnet_contract_frame) == 12, "contract frames are 12 bytes");

struct hnet_input_contract_params {
  int32_t rest_threshold;
  int32_t press_threshold;
  int32_t jitter_delta;
  int32_t drift_delta;
  int32_t analog_floor;
  int32_t direction_threshold;
  int32_t reserved;
  int32_t sign_threshold;
  int32_t jump_delta;
  int32_t dash_gate;  // 0: gate off
  uint8_t digital_magnitude;  // 0: digital rules off; compared as signed
};

// Host hooks of the replace decision; any may be null.
struct hnet_stick_replace_hooks {
  void* user;
  int (*identical_predicted)(void* user, const hnet_contract_frame* arriving, uint8_t strict,
                             const hnet_input_contract_params* params);
  int (*same_buttons)(void* user, const hnet_contract_frame* arriving, uint8_t strict);
  int (*analog_delta)(void* user, int32_t dx, int32_t dy, int32_t jitter_delta, uint8_t used_predicted);
  int (*veto)(void* user);
  int (*predicted_drift)(void* user);
  int (*loose_accept)(void* user, const hnet_contract_frame* arriving, int32_t used_magnitude, int8_t used_y);
};

// Results of the replace decision.
enum {
  HNET_REPLACE_NO = 0,
  HNET_REPLACE_IDENTICAL_MISPREDICT = 1,
  HNET_REPLACE_IDENTICAL = 2,
  HNET_REPLACE_SAME_BUTTONS_HOOK = 3,
  HNET_REPLACE_ANALOG_DELTA_HOOK = 4,
  HNET_REPLACE_JITTER = 5,
  HNET_REPLACE_DRIFT = 6,
  HNET_REPLACE_PREDICTED_DRIFT_HOOK = 7,
  HNET_REPLACE_LOOSE_HOOK = 8,
  HNET_REPLACE_NOT_SIGNIFICANT = 9,
};

void hnet_ih_frame_to_contract(const hnet_input_row* row, hnet_contract_frame* out);
void hnet_input_contract_params_init_defaults(hnet_input_contract_params* p);
int hnet_input_contract_stick_looks_analog(int8_t x, int8_t y, const hnet_input_contract_params* p);
int hnet_input_contract_stick_same_analog_intent(int8_t x1, int8_t y1, int8_t x2, int8_t y2,
                                                 const hnet_input_contract_params* p);
int hnet_input_contract_stick_dash_gate_disagree_x(int8_t x1, int8_t x2, const hnet_input_contract_params* p);
int hnet_input_contract_stick_replace_is_release(const hnet_contract_frame* used, const hnet_contract_frame* arriving,
                                                 const hnet_input_contract_params* p);
int hnet_input_contract_correction_is_significant(const hnet_contract_frame* used, const hnet_contract_frame* arriving,
                                                  uint8_t digital_tolerant, const hnet_input_contract_params* p);
// Class 0 buttons, 1 release, 2 press, 3 jitter, 4 drift, 5 other.
int hnet_input_contract_classify_correction(const hnet_contract_frame* used, const hnet_contract_frame* arriving,
                                            const hnet_input_contract_params* p);
int hnet_input_contract_stick_replace_decide(const hnet_contract_frame* used, const hnet_contract_frame* arriving,
                                             uint8_t strict, const hnet_input_contract_params* p,
                                             const hnet_stick_replace_hooks* hooks);
