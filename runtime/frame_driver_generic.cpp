// The generic frame driver: slices of guest time up to a fixed frame length,
// NMI at the start of each later frame and IRQs through the vectors, with a
// boot policy (pokes and an entry point) applied before the first frame, and
// drawing through the simplified HDMA walker.
#include <cstdio>
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_drivers.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_game.h"
#include "runtime/shadow_stack.h"
#include "runtime/simple_hdma.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"

// Runs a game frame by frame from one stored resume PC, which run, interrupt and draw code all
// read and update. The first frame after a reset takes its PC from the reset vector or the boot
// policy; later frames begin with an NMI if it is enabled. Guest code then runs in slices until
// the frame's clocks are used up or the CPU waits. Drawing can enter guest code too, so it may
// also move the resume PC.
static uint32_t s_resume_pc = 0;
static SnesBootPolicy s_boot = {};
static char s_title[64] = "variant";
static RtlGameInfo s_game_info = {};

enum : uint32_t { kGenericSlices = 64 };

static uint8_t packed_p() {
  // Each flag must hold 0 or 1, as a larger value would spill into its neighbour's bit.
  return static_cast<uint8_t>(g_cpu.C | g_cpu.Z << 1 | g_cpu.I << 2 | g_cpu.Dflag << 3 | g_cpu.Xf << 4 | g_cpu.M << 5 |
                              g_cpu.V << 6 | g_cpu.N << 7);
}

// Emulation mode keeps the stack in page 1.
static void push8(uint8_t v) {
  // S points at the next free byte, so the write comes before the decrement. In emulation mode
  // $0100 wraps to $01FF; in native mode $0000 wraps to $FFFF.
  cpu_write8(&g_cpu, 0, g_cpu.S, v);
  g_cpu.S = static_cast<uint16_t>(g_cpu.E ? 0x0100 | ((g_cpu.S - 1) & 0xFF) : g_cpu.S - 1);
}

void frame_driver_enter_interrupt(uint32_t* resume_pc, uint16_t vector, uint64_t deadline) {
  const uint32_t pc = *resume_pc;
  // This order is what RTI expects: it pulls P, then PC low, PC high and, in native mode, the
  // bank.
  if (!g_cpu.E) push8(static_cast<uint8_t>(pc >> 16));
  push8(static_cast<uint8_t>(pc >> 8));
  push8(static_cast<uint8_t>(pc));
  push8(packed_p());
  g_cpu.I = 1;
  g_cpu.Dflag = 0;
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, cpu_read16(&g_cpu, 0, vector));
  interp_bridge_set_master_deadline(0);
  // A zero answer leaves the old resume PC in place, because storing 0 would make the next frame
  // boot again.
  if (const uint32_t r = interp_bridge_lle_resume_pc()) *resume_pc = r;
}

static void run_nmi(uint32_t* resume_pc, uint64_t deadline) {
  cpu_interrupt_context_enter();
  frame_driver_enter_interrupt(resume_pc, 0xFFEA, deadline);
  cpu_interrupt_context_leave();
}

void snes_generic_frame_driver_run_frame() {
  if (!g_snes) return;
  const uint64_t deadline = g_cpu.master_clock + kClocksPerFrame;
  // Zero marks a game that has not started. That frame boots and takes no NMI.
  if (s_resume_pc == 0) {
    s_resume_pc = cpu_read16(&g_cpu, 0, 0xFFFC);
    for (uint32_t i = 0; i < s_boot.poke_count; i++) {
      const uint32_t a = s_boot.pokes[i].address & 0xFFFFFF;
      // An address such as $7E1234 splits into bank $7E and offset $1234.
      cpu_write8(&g_cpu, static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a), s_boot.pokes[i].value);
    }
    if (s_boot.entry) s_resume_pc = s_boot.entry & 0xFFFFFF;
    if (s_boot.poke_count || s_boot.entry)
      fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_boot.poke_count, s_resume_pc);
  } else if (g_snes->nmiEnabled) {
    run_nmi(&s_resume_pc, deadline);
  }
  // The slice limit ends the frame even if the clock never reaches the deadline.
  for (uint32_t slice = 0; slice < kGenericSlices && g_cpu.master_clock < deadline; slice++) {
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
    interp_bridge_set_master_deadline(0);
    if (const uint32_t r = interp_bridge_lle_resume_pc()) s_resume_pc = r;
    if (g_snes->irqFlag && !g_cpu.I) {
      frame_driver_enter_interrupt(&s_resume_pc, 0xFFEE, deadline);
      // Skips the WAI test, so the interrupted code can go on within this frame.
      continue;
    }
    if (interp_bridge_lle_took_wai()) break;
  }
}

void snes_generic_frame_driver_draw_ppu_frame() {
  if (!g_snes || !g_ppu || !g_dma) return;
  dma_startDma(g_dma, g_sneshalcyn_last_hdmaen, true);
  SimpleHdma walkers[8];
  for (int ch = 0; ch < 8; ch++) SimpleHdma_Init(&walkers[ch], &g_dma->channels[ch]);
  for (int line = 0; line <= 224; line++) {
    // HDMA and the IRQ handler run before the line is drawn, so their register writes show on this
    // same line.
    for (SimpleHdma& w : walkers) SimpleHdma_DoLine(&w);
    if (g_snes->vIrqEnabled && g_snes->vTimer == line) {
      // The handler sees the IRQ line raised, as on the console.
      g_snes->irqFlag = 1;
      frame_driver_enter_interrupt(&s_resume_pc, 0xFFEE, 0);
      g_snes->irqFlag = 0;
    }
    ppu_runLine(g_ppu, line);
  }
}

// The boot policy survives a reset, so its pokes and entry are applied again on the next frame.
void snes_generic_frame_driver_reset() { s_resume_pc = 0; }

void snes_generic_frame_driver_set_boot_policy(const SnesBootPolicy* policy) {
  if (!policy) {
    s_boot = SnesBootPolicy{};
    return;
  }
  s_boot = *policy;
  // The boot loop trusts this count as its array bound, so it must be clamped here.
  if (s_boot.poke_count > kBootPolicyPokes) s_boot.poke_count = kBootPolicyPokes;
}

const SnesBootPolicy* snes_generic_frame_driver_boot_policy() { return &s_boot; }

const RtlGameInfo* snes_generic_frame_driver_game_info(const char* title) {
  // A null or empty title keeps the previous one; a longer one is cut to 63 characters.
  if (title && *title) snprintf(s_title, sizeof s_title, "%s", title);
  s_game_info = RtlGameInfo{};
  s_game_info.title = s_title;
  s_game_info.save_prefix = "save";
  s_game_info.run_frame = snes_generic_frame_driver_run_frame;
  s_game_info.draw_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_game_info.after_reset = snes_generic_frame_driver_reset;
  return &s_game_info;
}
