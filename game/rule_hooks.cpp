// The class-menu input filter and the exhaust counts (see rule_hooks.h),
// with the shell's entry points SorvexGameplayInstallHooks (clears the
// filter) and SorvexGameplayMenuInput.
#include "game/rule_hooks.h"

#include "game/feature_layer.h"

// Lets the menu's class row reach a fifth entry by stepping the class byte in work RAM itself and
// hiding Select, Up and Down from the game while that row is shown. SorvexGameplayMenuInput runs
// the filter on s_filter, whose last pad word and hold count tell a press from a repeat, so it
// must run once per frame.
const uint8_t kSorvexExhaustCounts[3][4] = {{4, 4, 2, 1}, {1, 3, 4, 4}, {4, 2, 1, 2}};

namespace {

constexpr uint32_t kLegendRule = 9;
constexpr uint32_t kClassCount = 5;      // four stock classes and Legend
constexpr uint32_t kRepeatDelay = 24;    // frames before a held key repeats
constexpr uint32_t kRepeatPeriod = 6;

SorvexClassFilter s_filter;

bool class_row_shown(const uint8_t* ram, bool satellite) {
  if (satellite) return ram[0x54] == 1 && ram[0x55] == 1 && ram[0x56] == 2 && ram[0x14C98] != 0;
  return ram[0x54] == 1 && ram[0x55] == 6;
}

uint8_t class_step(uint8_t c, uint16_t keys) {
  // Select wraps from 4 to 0 and wins over the others; Up and Down stop at the ends.
  if (keys & 0x04) return static_cast<uint8_t>((c + 1) % kClassCount);
  if (keys & 0x10) {
    if (c > 0) return static_cast<uint8_t>(c - 1);
    return (keys & 0x20) ? 1 : 0;
  }
  if ((keys & 0x20) && c <= 3) return static_cast<uint8_t>(c + 1);
  return c;
}

}  // namespace

void sorvex_class_filter_reset(SorvexClassFilter* f) { *f = {}; }

uint16_t sorvex_class_filter(SorvexClassFilter* f, uint16_t pad, uint8_t* ram, bool satellite, bool legend) {
  const uint16_t keys = pad & kSorvexClassKeys;
  const uint16_t before = f->last & kSorvexClassKeys;
  // Stored even while the row is hidden, so a key already down when it appears counts as a hold,
  // not a press.
  f->last = pad;
  if (!legend || ram[0x58] != 0 || !class_row_shown(ram, satellite)) {
    f->held = 0;
    return pad;
  }
  bool act = false;
  if (keys == 0) {
    f->held = 0;
  } else if (keys != before) {
    f->held = 0;
    act = true;
  } else {
    ++f->held;
    // After the press itself, repeats come at held 24, 30, 36.
    act = f->held >= kRepeatDelay && f->held % kRepeatPeriod == 0;
  }
  if (act) {
    uint8_t& cls = ram[satellite ? 0x57 : 0x5A];
    cls = class_step(cls, keys);
  }
  return static_cast<uint16_t>(pad & ~kSorvexClassKeys);
}

void SorvexGameplayInstallHooks() { sorvex_class_filter_reset(&s_filter); }

uint16_t SorvexGameplayMenuInput(uint16_t pad, uint8_t* ram) {
  if (!ram) return pad;
  return sorvex_class_filter(&s_filter, pad, ram, SorvexZephaneActive(), SorvexRuleEnabled(kLegendRule));
}
