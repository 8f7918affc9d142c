// Rewind: a ring of whole-console memory snapshots taken every few simulated
// frames, each with a 128x112 picture of the frame on screen, and the
// filmstrip overlay through which the player picks one and resumes from it.
// Off while a netplay session runs. Main thread.
#pragma once
#include <cstdint>

int snes_rewind_set_defaults(int enabled, int depth, int interval);
void snes_rewind_configure();
void snes_rewind_shutdown();
int snes_rewind_enabled();
void snes_rewind_note_frame();
void snes_rewind_note_framebuffer(const uint32_t* pixels, int width, int height);
int snes_rewind_open();
int snes_rewind_is_open();
void snes_rewind_step(int direction);
float snes_rewind_selected_seconds();
void snes_rewind_commit();
void snes_rewind_close();
int snes_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);

// Recorded snapshots (the filmstrip's length), and the ring's depth/interval.
int snes_rewind_count();
int snes_rewind_depth();
int snes_rewind_interval();
