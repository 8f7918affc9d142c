// What the save-state browser, rewind and run-ahead ask of the console-side
// netplay glue: whether this peer hosts the session, and the shared
// save-state menu that holds every peer on one tick. (Whether a session runs
// at all is snes_netplay_active, in snes_netplay_probe.h.)
#pragma once

bool snes_netplay_is_host();
int snes_netplay_menu_open();
bool snes_netplay_menu_paused();
bool snes_netplay_menu_ready();
void snes_netplay_menu_cursor(int slot);
int snes_netplay_menu_save(int slot);
int snes_netplay_menu_load(int slot);
int snes_netplay_menu_close();
// The main loop's per-pass pump of the online session (nothing to pump yet).
void snes_netplay_pump();

// Test seam until the netplay glue exists: a pretend session and how its
// shared menu answers (null ends it).
struct SnesNetplayTestSession {
  bool host;
  bool menu_accepts;  // menu_open, save, load and close accept their request
  bool menu_ready;
  int last_cursor, last_save, last_load, closes;
};
void snes_netplay_set_test_session(SnesNetplayTestSession* session);
SnesNetplayTestSession* snes_netplay_test_session();
