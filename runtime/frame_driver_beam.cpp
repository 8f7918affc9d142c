// The beam frame driver: the frame ends at line 225; IRQs are taken as the
// H/V timers or a coprocessor raise them; WAI halts the CPU until an IRQ
// source is up while the clock steps to the next timer IRQ; drawing replays
// the frame's raster log line by line.
#include "coproc/cx4.h"
#include "coproc/sa1.h"
#include "coproc/superfx.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_drivers.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/ppu_raster.h"
#include "snes/snes.h"

static uint32_t s_resume_pc = 0;
static uint8_t s_wai_halted = 0;

enum : uint32_t { kBeamPasses = 1024, kBeamAdvanceSteps = 1200 };

static bool irq_source() {
  if (g_snes->irqFlag) return true;
  const Cart* c = g_snes->cart;
  if (!c) return false;
  return (c->superfx && superfx_irq_line(c->superfx)) || (c->cx4 && cx4_irq_pending(c->cx4)) ||
         (c->sa1 && sa1_cpu_irq_pending(c->sa1));
}

static void sync_to_cpu() {
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, g_cpu.master_clock);
}

void snes_beam_frame_driver_run_interrupt(uint16_t vector, uint64_t deadline) {
  frame_driver_enter_interrupt(&s_resume_pc, vector, deadline);
}

// Idle time: to one clock past the next timer IRQ, at most a line, never
// past the deadline, and without the DRAM refresh the CPU would be charged.
static uint32_t s_last_passes = 0;  // diagnostics: passes of the last frame

uint32_t snes_beam_frame_driver_last_passes() { return s_last_passes; }

static void step_clock(uint64_t deadline) {
  uint64_t step = kClocksPerLine, next = 0;
  if (snes_next_irq_master(g_snes, g_cpu.master_clock, &next) && next >= g_cpu.master_clock &&
      next - g_cpu.master_clock + 1 < step)
    step = next - g_cpu.master_clock + 1;
  uint64_t to = g_cpu.master_clock + step;
  if (to > deadline) to = deadline;
  g_cpu.master_clock = g_cpu.insn_master_clock = to;
  snes_refresh_exempt();
}

static void serve_irq(uint64_t deadline) {
  s_wai_halted = 0;
  snes_beam_frame_driver_run_interrupt(0xFFEE, deadline);
}

void snes_beam_frame_driver_run_frame() {
  if (!g_snes || !g_ppu) return;
  const uint32_t until = snes_master_clocks_until_line(g_snes, kFirstVblankLine);
  const uint64_t deadline = g_snes->masterClock + (until ? until : kClocksPerFrame);
  const bool first = s_resume_pc == 0;
  if (first) {
    s_resume_pc = cpu_read16(&g_cpu, 0, 0xFFFC);
  } else {
    ppu_checkOverscan(g_ppu);
    ppu_handleVblank(g_ppu);
  }
  snes_set_hdma_beam_enabled(g_snes, false);
  snes_set_raster_irq_beam_enabled(true);
  ppu_rasterBegin(g_ppu);
  if (!first && g_snes->nmiEnabled) {
    s_wai_halted = 0;
    cpu_interrupt_context_enter();
    snes_beam_frame_driver_run_interrupt(0xFFEA, deadline);
    cpu_interrupt_context_leave();
  }
  uint32_t pass = 0;
  for (; pass < kBeamPasses && g_cpu.master_clock < deadline; pass++) {
    const uint64_t before = g_cpu.master_clock;
    if (s_wai_halted && irq_source()) s_wai_halted = 0;
    if (!s_wai_halted) {
      if (!g_cpu.I && irq_source()) {
        serve_irq(deadline);
        sync_to_cpu();
        continue;
      }
      interp_bridge_set_master_deadline(deadline);
      interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
      interp_bridge_set_master_deadline(0);
      if (const uint32_t r = interp_bridge_lle_resume_pc()) s_resume_pc = r;
      if (interp_bridge_lle_took_wai()) s_wai_halted = 1;
      if (!g_cpu.I && irq_source()) serve_irq(deadline);
    }
    // The clock steps only where the guest could not move it: halted in
    // WAI, or a pass that ran no guest time.
    if ((s_wai_halted || g_cpu.master_clock == before) && g_snes->masterClock >= g_cpu.master_clock)
      step_clock(deadline);
    sync_to_cpu();
  }
  s_last_passes = pass;
  if (pass == kBeamPasses && g_cpu.master_clock < deadline) {
    g_cpu.master_clock = g_cpu.insn_master_clock = deadline;
    sync_to_cpu();
  }
  for (uint32_t i = 0; i < kBeamAdvanceSteps && g_snes->masterClock < deadline; i++)
    if (snes_advance_master_cycles(g_snes, static_cast<uint32_t>(deadline - g_snes->masterClock)) == 0) break;
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, g_cpu.master_clock);
}

void snes_beam_frame_driver_draw_ppu_frame_observed(SnesBeamLineObserver observer, void* user) {
  if (!g_snes || !g_ppu || !g_dma) return;
  snes_set_hdma_beam_enabled(g_snes, false);
  ppu_rasterRenderBegin(g_ppu);
  dma_initHdma(g_dma);
  for (int line = 1; line <= 224; line++) {
    dma_doHdma(g_dma);
    ppu_rasterApplyLine(g_ppu, line - 1);
    uint8_t hdmaen = 0;
    if (ppu_rasterTakeHdmaen(&hdmaen)) dma_startDma(g_dma, hdmaen, true);
    ppu_runLine(g_ppu, line);
    if (observer) observer(g_ppu, line, user);
  }
  dma_doHdma(g_dma);
  ppu_rasterRenderEnd(g_ppu);
}

void snes_beam_frame_driver_draw_ppu_frame() { snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr); }

void snes_beam_frame_driver_reset() {
  s_resume_pc = 0;
  s_wai_halted = 0;
}

void snes_beam_frame_driver_get_position(uint32_t* pc, uint8_t* halted) {
  if (pc) *pc = s_resume_pc;
  if (halted) *halted = s_wai_halted;
}

void snes_beam_frame_driver_set_position(uint32_t pc, uint8_t halted) {
  s_resume_pc = pc & 0xFFFFFF;
  s_wai_halted = halted ? 1 : 0;
}
