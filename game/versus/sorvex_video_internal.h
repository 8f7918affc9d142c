// Pieces of the versus video shared by its composition and its overlay:
// the alpha rule, the per-pixel blend, the pane overlay, the menus and the
// time texts.
#pragma once
#include <cstdint>

#include "game/versus/sorvex_video.h"

constexpr int32_t kVideoPaneLines = 224;

// The presentation fraction as drawing uses it (1 when not interpolating).
double video_alpha(const SorvexVersusVideo* video, double alpha);
uint32_t video_players(const SorvexVersusVideo* video);
// An allocation that the test seam may fail (zero-filled).
void* video_calloc(size_t count, size_t size);

// One native pixel blended into a scale x scale block of a pane `width`
// native pixels wide (clipped to the pane); accumulate: HD overlay rows.
void video_fade_rect(uint32_t* pixels, int32_t width, int32_t x, int32_t y, uint32_t colour, uint32_t opacity,
                     int32_t scale, bool accumulate);
// A pane's sprites and HUD into a picture of (width x scale) x (224 x scale).
void video_overlay(const SorvexVersusVideo* video, uint32_t* pixels, int32_t width, int32_t left_extension, int pane,
                   double alpha, int32_t scale, bool accumulate);
// Pause menu or results over a pane (224 lines) or the stacked pair (pane -1, 448 lines).
void video_menu(const SorvexVersusVideo* video, uint32_t* pixels, int32_t width, int32_t scale, int pane);

// "MM'SS\"HH" from frames; the dashed form without.
void video_time_text(char out[9], uint64_t frames);
void video_dashed_time(char out[9]);
// Forgets which panes printed their traffic diagnostic line (tests).
void video_traffic_line_reset();
