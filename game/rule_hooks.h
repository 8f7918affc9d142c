// The rule side of the gameplay hooks: the class-menu input filter that
// lets Select, Up and Down move the class row to the Legend class, with its
// hold-to-repeat timing, and the per-profile exhaust counts the exhaust
// placement reads. The filter's state is cleared at every session reset.
#pragma once
#include <cstdint>

// Exhaust sprites per exhaust profile (P1-P3) and base vehicle 0-3.
extern const uint8_t kSorvexExhaustCounts[3][4];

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
