// A test game record: the run-frame hook a game shell supplies, reduced to
// what the frame driver needs. The first frame starts at the reset vector;
// every frame runs the guest in slices up to its end time (vertical blank:
// 306,900 master clocks at boot, then 357,368 a frame), takes the NMI at the
// start of each later frame and H/V IRQs as they come, and idles through
// WAI up to the next interrupt. Header-only so the frame benchmark can use it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "runtime/rtl_rollback.h"
#include "base/saveload.h"
#include "snes/snes.h"

struct TestGameState {
  bool booted;
  uint64_t frame_end;
  uint32_t pc;
  int frames_run;
  int slices_last;
  int interrupts_last;
  int inits;
  int frame_begin_calls;
  bool veto;           // frame_begin answers false
  uint32_t rewrite;    // frame_begin ORs this into the input
};
inline TestGameState g_test_game;

inline void test_game_push(uint8_t v) {
  cpu_write8(&g_cpu, 0, g_cpu.S, v);
  g_cpu.S = static_cast<uint16_t>(g_cpu.E ? 0x0100 | ((g_cpu.S - 1) & 0xFF) : g_cpu.S - 1);
}

inline uint8_t test_game_packed_p() {
  return static_cast<uint8_t>(g_cpu.C | g_cpu.Z << 1 | g_cpu.I << 2 | g_cpu.Dflag << 3 | g_cpu.Xf << 4 |
                              g_cpu.M << 5 | g_cpu.V << 6 | g_cpu.N << 7);
}

// Pushes the interrupt frame, then runs the handler to its RTI.
inline void test_game_interrupt(uint16_t vector, uint64_t deadline) {
  const uint32_t pc = g_test_game.pc;
  if (!g_cpu.E) test_game_push(static_cast<uint8_t>(pc >> 16));
  test_game_push(static_cast<uint8_t>(pc >> 8));
  test_game_push(static_cast<uint8_t>(pc));
  test_game_push(test_game_packed_p());
  g_cpu.I = 1;
  g_cpu.Dflag = 0;
  const uint16_t target = cpu_read16(&g_cpu, 0, vector);
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, target);
  interp_bridge_set_master_deadline(0);
}

inline void test_game_idle_until(uint64_t deadline) {
  uint64_t next = 0;
  if (!g_cpu.I && snes_next_irq_master(g_snes, g_cpu.master_clock, &next) && next < deadline)
    g_cpu.master_clock = next + 1;
  else
    g_cpu.master_clock = deadline;
  g_cpu.insn_master_clock = g_cpu.master_clock;
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
}

inline void test_game_run_frame() {
  TestGameState& t = g_test_game;
  int interrupts = 0;
  if (!t.booted) {
    const uint64_t keep = g_cpu.master_clock;
    cpu_state_init(&g_cpu, g_ram);
    g_cpu.master_clock = g_cpu.insn_master_clock = keep;
    t.pc = cpu_read8(&g_cpu, 0, 0xFFFC) | cpu_read8(&g_cpu, 0, 0xFFFD) << 8;
    t.frame_end = g_cpu.master_clock + kVblankStartClock;
    t.booted = true;
  } else {
    t.frame_end += kClocksPerFrame;
    if (g_snes->nmiEnabled) {
      test_game_interrupt(g_cpu.E ? 0xFFFA : 0xFFEA, t.frame_end);
      interrupts++;
    }
  }
  int slices = 0;
  while (slices < 8192 && g_cpu.master_clock < t.frame_end) {
    slices++;
    interp_bridge_set_master_deadline(t.frame_end);
    interp_bridge_run_until_quiescent(&g_cpu, t.pc);
    interp_bridge_set_master_deadline(0);
    if (const uint32_t r = interp_bridge_lle_resume_pc()) t.pc = r;
    const bool wai = interp_bridge_lle_took_wai() != 0;
    if (!g_cpu.I && g_snes->irqFlag && interrupts < 128) {
      test_game_interrupt(g_cpu.E ? 0xFFFE : 0xFFEE, t.frame_end);
      interrupts++;
      continue;
    }
    if (wai) test_game_idle_until(t.frame_end);
  }
  t.slices_last = slices;
  t.interrupts_last = interrupts;
  t.frames_run++;
}

inline void test_game_init() { g_test_game.inits++; }

inline bool test_game_frame_begin(uint32_t* input) {
  g_test_game.frame_begin_calls++;
  *input |= g_test_game.rewrite;
  return !g_test_game.veto;
}

inline RtlGameInfo g_test_game_info = [] {
  RtlGameInfo info{};
  info.title = "sorvex-test";
  info.init = test_game_init;
  info.run_frame = test_game_run_frame;
  return info;
}();

// The game's block as a shell writes it: the test game's place in its frame
// (booted, frame end, resume PC) and the runtime's execution record. Without
// it a loaded state runs on from this console's own frame end, which a
// rollback replay or another console's state leaves frames (or part of a
// frame) away from the loaded clock. The place is taken only once the whole
// load has gone through.
struct TestGamePlace {
  uint8_t booted;  // a byte, checked on load: a damaged block is refused
  uint64_t frame_end;
  uint32_t pc;
};
inline TestGamePlace g_test_game_loaded_place;
inline bool g_test_game_place_staged;

inline void test_game_place_bytes(SaveLoadHandler* h, TestGamePlace* p) {
  saveload_bytes(h, &p->booted, sizeof p->booted);
  saveload_bytes(h, &p->frame_end, sizeof p->frame_end);
  saveload_bytes(h, &p->pc, sizeof p->pc);
}
inline void test_game_save_block(SaveLoadHandler* h) {
  TestGamePlace p = {static_cast<uint8_t>(g_test_game.booted ? 1 : 0), g_test_game.frame_end, g_test_game.pc};
  test_game_place_bytes(h, &p);
  RtlSaveExecutionState(h);
}
inline bool test_game_load_block(SaveLoadHandler* h, uint32_t) {
  g_test_game_place_staged = false;
  test_game_place_bytes(h, &g_test_game_loaded_place);
  if (g_test_game_loaded_place.booted > 1 || RtlLoadExecutionState(h) != 1) return false;
  g_test_game_place_staged = true;
  return true;
}
inline void test_game_block_loaded(uint32_t) {
  if (g_test_game_place_staged) {
    g_test_game.booted = g_test_game_loaded_place.booted != 0;
    g_test_game.frame_end = g_test_game_loaded_place.frame_end;
    g_test_game.pc = g_test_game_loaded_place.pc;
  }
  g_test_game_place_staged = false;
  RtlApplyExecutionState();
}

inline void test_game_reset_state() {
  g_test_game = TestGameState{};
  g_test_game_place_staged = false;
}

// The test game with its block: what a console whose states move between
// consoles (netplay peers, restore checks) registers.
inline RtlGameInfo test_game_info_with_block() {
  RtlGameInfo info = g_test_game_info;
  info.save_extra = test_game_save_block;
  info.load_extra = test_game_load_block;
  info.state_loaded = test_game_block_loaded;
  return info;
}

// Frees a console that SnesInit built and clears what points at it.
inline void test_game_shutdown() {
  if (g_snes) RtlFreeConsole(g_snes);
  RtlRegisterGame(nullptr);
}

inline std::vector<uint8_t> test_game_read_rom(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path, "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}
