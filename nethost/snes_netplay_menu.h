// What the save-state browser, rewind and run-ahead ask of the shared
// save-state menu that holds every peer on one tick, and the host's direct
// save and load keys (whether a session runs and which peer hosts it are in
// snes_netplay.h). Host operations answer 0 on a guest or without a match.
#pragma once

#include "nethost/snes_netplay.h"

int snes_netplay_menu_open();
bool snes_netplay_menu_paused();
bool snes_netplay_menu_ready();
void snes_netplay_menu_cursor(int slot);
int snes_netplay_menu_save(int slot);
int snes_netplay_menu_load(int slot);
int snes_netplay_menu_close();
// State 6 with nothing queued and the cursor sent.
bool snes_netplay_menu_idle();
// Direct save and load of a slot (clamped to 0-19): 1 whenever a match
// runs, also when the request is refused or ignored.
int snes_netplay_request_save(int slot);
int snes_netplay_request_load(int slot);

// Test double for the framework's browser tests: a pretend session and how
// its shared menu answers in place of a match (null ends it).
struct SnesNetplayTestSession {
  bool host;
  bool menu_accepts;  // menu_open, save, load and close accept their request
  bool menu_ready;
  int last_cursor, last_save, last_load, closes;
};
void snes_netplay_set_test_session(SnesNetplayTestSession* session);
SnesNetplayTestSession* snes_netplay_test_session();
