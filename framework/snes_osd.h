// On-screen display: a timed message line and an optional status line (frame
// rate, turbo) rendered into a small ARGB image with the 8x8 font at double
// size, a volume bar image, and a self-contained SDL presenter. Main thread.
#pragma once
#include <cstdint>

struct SDL_Renderer;

void snes_osd_push(const char* text, int duration_ms);
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);
int snes_osd_image(const uint32_t** pixels, int* width, int* height);
void snes_osd_present_done();
int snes_osd_needs_present();
void snes_osd_draw_sdl(SDL_Renderer* renderer);
int snes_osd_toggle_fps();
int snes_osd_set_fps_visible(int visible);
int snes_osd_fps_visible();
int snes_osd_set_turbo(int on);
int snes_osd_turbo();
void snes_osd_note_frame();
float snes_osd_fps();
void snes_osd_note_volume(int percent);
int snes_osd_volume_image(const uint32_t** pixels, int* width, int* height);

// Test seam: back to the state of a fresh process.
void snes_osd_reset_for_test();
