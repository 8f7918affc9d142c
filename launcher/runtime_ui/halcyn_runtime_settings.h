// The standard runtime settings pages: a whole runtime menu built from a bit
// set of standard display, graphics, audio and system items, so that a host
// only answers the callbacks for the item ids it switched on.
#pragma once

#include <cstdint>

#include "launcher/runtime_ui/halcyn_runtime_ui.h"

struct HalcynRuntimeUiStandardSpec {
  HalcynRuntimeUiConfig config;  // its items and item_count are ignored
  uint64_t features;             // one bit per standard item (bit 19: two)
  uint32_t view_modes;           // bit 1: fixed widescreen, bit 2: adaptive
  const char* view_mode_native_label;
  const char* view_mode_fixed_label;
  const char* view_mode_adaptive_label;
  int32_t window_scale_max;      // 0 or less: 8
  int32_t resolution_scale_max;  // 0 or less: 8
  const HalcynRuntimeUiItem* extra_items;  // appended after the standard ones
  size_t extra_item_count;
  int32_t state_slot_max;  // 0 or less: 10
};

HalcynRuntimeUi* halcyn_runtime_ui_create_standard(const HalcynRuntimeUiStandardSpec* spec);
