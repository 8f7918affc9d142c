// The rule side of the gameplay hooks: the pre-opcode callback `rule_hook`
// that stands in for short guest sequences (imported courses' rules, the
// Legend class tables, the tuned handling tables, exhaust placement, the
// music track choice and the satellite edition's differences), the table of
// guest addresses it is installed on, the exhaust tables, and the class-menu
// input filter that lets Select, Up and Down move the class row to the
// Legend class. Hooks and filter state are set up at every session reset.
#pragma once
#include <cstddef>
#include <cstdint>

struct CpuState;

// Exhaust sprites per exhaust profile (P1-P3) and base vehicle 0-3.
extern const uint8_t kSorvexExhaustCounts[3][4];

// Exhaust offsets per profile, vehicle and animation frame 0-12, four u16
// each (little-endian): a data asset the build embeds when it is given one.
constexpr size_t kSorvexExhaustFrames = 13;
constexpr size_t kSorvexExhaustDataSize = 3 * 4 * kSorvexExhaustFrames * 4 * 2;  // 1,248
extern const uint8_t sorvex_exhaust_data[];
extern const size_t sorvex_exhaust_data_size;
// Whether exhaust offsets are present (the build's, or the test seam's).
bool SorvexExhaustPositionsPresent();
uint16_t SorvexExhaustPosition(uint32_t profile, uint32_t vehicle, uint32_t frame, uint32_t i);
// Test seam: a 1,248-byte table in place of the build's (null: the build's again).
void SorvexExhaustPositionsSetForTest(const uint8_t* table);

// What decides where the rule hook is installed.
struct SorvexRuleHookConditions {
  bool sat;       // satellite edition active
  bool cars;      // satellite vehicles
  bool tracks;    // satellite courses
  bool vehicles;  // custom vehicles (community packs or rebalances)
  uint8_t features;  // OR of the loaded imported courses' feature bytes
  uint32_t rules;    // rule bits of the current profile
};
constexpr size_t kSorvexRuleHookMax = 40;
// The guest addresses, in installation order; returns how many.
size_t sorvex_rule_hook_pcs(const SorvexRuleHookConditions& c, uint32_t out[kSorvexRuleHookMax]);
void rule_hook(CpuState* cpu, uint32_t pc24);

// The filter's memory between frames: the last pad word and how many
// frames the same Select/Up/Down bits have been held.
struct SorvexClassFilter {
  uint16_t last;
  uint32_t held;
};

constexpr uint16_t kSorvexClassKeys = 0x34;  // Select | Up | Down

// One frame of the class-menu filter over 128 KiB of work RAM (bank $7F at
// 0x10000). `satellite` picks the edition's class-row test and class byte;
// `legend` is rule bit 9. Returns the pad word the game should see.
uint16_t sorvex_class_filter(SorvexClassFilter* f, uint16_t pad, uint8_t* ram, bool satellite, bool legend);
void sorvex_class_filter_reset(SorvexClassFilter* f);
