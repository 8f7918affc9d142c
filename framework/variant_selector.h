// Variant selector: a strip over the top of the game picture that switches
// between the variants of the active variant's group and picks a save
// profile 1..3, shown only while the game is where the active variant says
// (a work-RAM byte with an expected value). It takes the pad input it needs
// away from the guest and hands a requested switch to the host. Single
// instance; part of the framework's toolkit.
#pragma once
#include <cstdint>

struct SnesContentVariant;

void snes_variant_selector_sync();
// Runs the selector for one frame; the pad mask the guest gets.
uint32_t snes_variant_selector_filter_input(uint32_t pad, const uint8_t* wram);
int snes_variant_selector_take_switch(SnesContentVariant** variant, int* profile);
int snes_variant_selector_visible();
int snes_variant_selector_highlight_index();
int snes_variant_selector_highlight_profile();
void snes_variant_selector_draw(uint32_t* pixels, int pitch_bytes, int width, int height);
// A fresh process's state (for tests).
void snes_variant_selector_reset();
