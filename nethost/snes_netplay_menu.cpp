// INTERIM synced save-state menu: no peer menu runs yet, so every request
// is refused; a test may install a pretend session.
#include "nethost/snes_netplay_menu.h"

static SnesNetplayTestSession* s_test = nullptr;

void snes_netplay_set_test_session(SnesNetplayTestSession* session) { s_test = session; }
SnesNetplayTestSession* snes_netplay_test_session() { return s_test; }

int snes_netplay_menu_open() { return s_test && s_test->host && s_test->menu_accepts ? 1 : 0; }
bool snes_netplay_menu_paused() { return s_test != nullptr && s_test->menu_ready; }
bool snes_netplay_menu_ready() { return s_test && s_test->menu_ready; }

void snes_netplay_menu_cursor(int slot) {
  if (s_test && s_test->host) s_test->last_cursor = slot;
}

static int accept(int* field, int slot) {
  if (!s_test || !s_test->host || !s_test->menu_ready || !s_test->menu_accepts || slot < 0 || slot > 11) return 0;
  *field = slot;
  return 1;
}

int snes_netplay_menu_save(int slot) { return s_test ? accept(&s_test->last_save, slot) : 0; }
int snes_netplay_menu_load(int slot) { return s_test ? accept(&s_test->last_load, slot) : 0; }

int snes_netplay_menu_close() {
  if (!s_test || !s_test->host || !s_test->menu_accepts) return 0;
  s_test->closes++;
  return 1;
}
