// The in-game save-state browser: a 512x448 panel listing the thirteen slots
// (twelve during a netplay session) with thumbnails and save times, driven by
// the pad and keyboard while the game shell holds the guest; and the slot
// thumbnail files ("<slot file>.thumb", magic "STHB"). Main thread.
#pragma once
#include <cstdint>

constexpr int kSavestateSlots = 13;
constexpr int kSavestateQuickSlot = 12;
constexpr uint32_t kSavestateThumbFileBytes = 57356;

typedef int (*SnesSavestateComposeFn)(uint32_t* pixels, int capacity, int* width, int* height);

int snes_savestate_menu_is_open();
int snes_savestate_menu_selected();
int snes_savestate_menu_poll_open(uint32_t pad);
void snes_savestate_menu_poll_nav(uint32_t pad, uint32_t now_ms);
void snes_savestate_menu_handle_key(int sdl_key, int repeat);
void snes_savestate_menu_close();
uint32_t snes_savestate_menu_filter_guest_input(uint32_t pad);
void snes_savestate_menu_note_frame(const uint32_t* pixels, int width, int height);
void snes_savestate_menu_note_slot_saved(int slot);
void snes_savestate_menu_set_compose(SnesSavestateComposeFn fn);
void snes_savestate_menu_viewport(int window_w, int window_h, int* x, int* y, int* w, int* h);
int snes_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
void snes_savestate_menu_netplay_show();
void snes_savestate_menu_netplay_hide();
void snes_savestate_menu_netplay_cursor(int slot);
int snes_savestate_menu_netplay_status(const char* format, int slot);
int snes_savestate_menu_netplay_write_slot(int slot);

// The status line (for the game shell's messages and tests).
const char* snes_savestate_menu_status();
// Test seam: back to a fresh process's state.
void snes_savestate_menu_reset_for_test();
