// Course library overlay: the runtime cups, cup counter, class or ghost
// choice and prompt drawn over the guest's league and practice menus on the
// finished output frame (SorvexTracksOverlay, declared by feature_layer.h).
#pragma once
#include <cstdint>

struct Ppu;

// Whether the guest's menu caption is on an enabled background layer 1-3.
bool tracks_caption_found(const Ppu* ppu, bool satellite);
// The overlay over an explicit PPU record and frame counter.
void tracks_overlay_draw(uint32_t* pixels, int width, int height, uint32_t pitch, const uint8_t* ram, const Ppu* ppu,
                         uint32_t frame);
// Test seam: the next drawn frame prints the overlay's log line again.
void tracks_overlay_forget_log();
