// Netplay queries and the rollback probe's setting. INTERIM: no session exists
// yet (snes_netplay_active is false) and the probe's per-frame step does
// nothing; the setting and its arming message are real.
#include "nethost/snes_netplay_probe.h"

#include "nethost/snes_netplay_menu.h"

#include <cstdio>
#include <cstdlib>

// A test's pretend session (snes_netplay_menu.h) counts as a running one.
bool snes_netplay_active() { return snes_netplay_test_session() != nullptr; }

static int s_probe_read;   // setting parsed once per process
static int s_probe_period; // frames between probes; <= 0: off
static int s_probe_depth = 3;  // frames replayed, 1-16
static int s_probe_announced;

static void rb_probe_read_setting() {
  s_probe_read = 1;
  const char* v = getenv("SNESHALCYN_RB_PROBE");
  if (!v || !*v) return;
  char* end = nullptr;
  long period = strtol(v, &end, 10);
  long depth = 3;
  if (end != v && *end == ':' && end[1]) {
    depth = strtol(end + 1, nullptr, 10);
    if (depth < 1) depth = 1;
    if (depth > 16) depth = 16;
  }
  if (period > 0x7fffffffL) period = 0x7fffffffL;
  s_probe_period = static_cast<int>(period);
  s_probe_depth = static_cast<int>(depth);
}

bool snes_rb_probe_armed() {
  if (!s_probe_read) rb_probe_read_setting();
  if (s_probe_period <= 0) return false;
  if (!s_probe_announced) {
    s_probe_announced = 1;
    fprintf(stderr, "rb_probe: armed — every %d frames, replay depth %d (SNESHALCYN_RB_PROBE)\n",
            s_probe_period, s_probe_depth);
  }
  return true;
}

void snes_rb_probe_after_frame(uint32_t) {}
