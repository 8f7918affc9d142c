// The synced-menu script a peer process runs between its ticks, one step a
// line: "play N" (until tick N), "open" (until every peer is paused),
// "cursor S", "save S", "load S", "close", "direct_save S", "direct_load S",
// and "local_save S": this peer alone writes the slot, as a slot kept from
// an earlier session that the others lack (their load goes by transfer).
// A step that has not finished within its own time limit fails the script.
// "open" prints "script: paused at tick T after N ms" (open to paused).
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"
#include "nethost/snes_netplay_menu.h"
#include "platform/clock.h"
#include "runtime/rtl_saves.h"

struct PeerScriptStep {
  std::string op;
  int arg = 0;
};

struct PeerScript {
  std::vector<PeerScriptStep> steps;
  size_t at = 0;
  bool started = false;
  uint64_t started_ms = 0;
  std::string failed;
};

constexpr uint64_t kPeerScriptStepLimitMs = 10000;

inline bool peer_script_load(PeerScript* script, const char* path) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    PeerScriptStep step;
    if (!(words >> step.op) || step.op[0] == '#') continue;
    words >> step.arg;
    script->steps.push_back(step);
  }
  return true;
}

// Starts the step once (true when its request was taken).
inline bool peer_script_start(const PeerScriptStep& s) {
  if (s.op == "play") return true;
  if (s.op == "open") return snes_netplay_menu_open() == 1;
  if (s.op == "cursor") {
    snes_netplay_menu_cursor(s.arg);
    return true;
  }
  if (s.op == "save") return snes_netplay_menu_save(s.arg) == 1;
  if (s.op == "load") return snes_netplay_menu_load(s.arg) == 1;
  if (s.op == "close") return snes_netplay_menu_close() == 1;
  if (s.op == "direct_save") return snes_netplay_request_save(s.arg) == 1;
  if (s.op == "direct_load") return snes_netplay_request_load(s.arg) == 1;
  if (s.op == "local_save") return RtlSaveLoad(1, s.arg) == 1;
  return false;
}

inline bool peer_script_done(const PeerScriptStep& s) {
  if (s.op == "play") return snes_netplay_sim_tick() >= static_cast<uint32_t>(s.arg);
  if (s.op == "open" || s.op == "cursor" || s.op == "save") return snes_netplay_menu_idle();
  if (s.op == "load" || s.op == "close") return !snes_netplay_menu_paused();
  return g_np.session && g_np.load_sync == 0 && np_transfer_idle();
}

// One look at the current step; false once the script has failed.
inline bool peer_script_step(PeerScript* script) {
  if (!script->failed.empty()) return false;
  if (script->at >= script->steps.size()) return true;
  const PeerScriptStep& s = script->steps[script->at];
  const uint64_t now = platform_clock_now_ms();
  if (!script->started) {
    if (!script->started_ms) script->started_ms = now;
    if (peer_script_start(s)) {
      script->started = true;
      script->started_ms = now;
    }
  }
  if (script->started && peer_script_done(s)) {
    if (s.op == "open")
      printf("script: paused at tick %u after %llu ms\n", snes_netplay_sim_tick(),
             static_cast<unsigned long long>(now - script->started_ms));
    fflush(stdout);
    script->at++;
    script->started = false;
    script->started_ms = 0;
    return true;
  }
  if (s.op != "play" && now - script->started_ms > kPeerScriptStepLimitMs) {
    script->failed = "step " + std::to_string(script->at + 1) + " (" + s.op + ") did not finish";
    return false;
  }
  return true;
}
