// Per-frame guest execution (see run_frame.h).
#include "game/run_frame.h"

#include <cstdio>
#include <cstring>

#include "game/features/feature_layer.h"
#include "game/online_frame.h"
#include "game/present/presentation_state.h"
#include "game/versus/sorvex_versus.h"
#include "game/versus/versus.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_frame.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"

// Advances the machine by one host frame per call of run_one_frame, which first decides whether
// the guest CPU runs at all or the clock just idles through the frame. A guest frame boots if
// needed, serves the NMI, records the picture state, then runs interpreter slices up to a
// master-clock deadline, breaking off for IRQs. g_sorvex_frame carries the resume address, the
// next deadline and the last result between frames. Each stretch of guest or idle time is followed
// by a sync that brings the beam and coprocessors up to the CPU's clock.
SorvexFrameState g_sorvex_frame = [] {
  SorvexFrameState f{};
  // Not 0, because guest_frame runs no slices while the last result is 0.
  f.last_lle_result = 1;
  return f;
}();

void SorvexFrameStateClear() {
  SorvexFrameState& f = g_sorvex_frame;
  // Makes the next guest frame boot from the reset vector. The two online bootstrap flags are left
  // as they stand.
  f.initialized = 0;
  f.resume_pc = 0;
  f.next_frame_master = 0;
  f.host_frames = 0;
  f.last_lle_result = 1;
  f.frame_hdmaen = 0;
  f.irq_event_count = 0;
  memset(f.irq_events, 0, sizeof f.irq_events);
  f.loaded_runtime_state = 0;
}

uint32_t SorvexResumePc() { return g_sorvex_frame.resume_pc; }
uint32_t SorvexLastLleResult() { return g_sorvex_frame.last_lle_result; }

static void set_master_clock(uint64_t clock) {
  // The two clocks are set together, so that no instruction time seems to lie between them after a
  // jump.
  g_cpu.master_clock = clock;
  g_cpu.insn_master_clock = clock;
}

// Brings the beam and the coprocessors to the CPU's master clock.
static void sync_machine() {
  if (!g_snes) return;
  // The beam goes first, then the cartridge's coprocessors, both to the same clock value.
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
  cart_sync_coprocessors(g_snes->cart, g_cpu.master_clock);
}

// Time the guest spends idle (WAI, an idle frame, the rest of a frame) holds
// no instruction for the DRAM refresh to stall: it is not charged later.
static void idle_until(uint64_t clock) {
  set_master_clock(clock);
  snes_refresh_exempt();
  sync_machine();
}

static void advance_clock(uint64_t clocks) { idle_until(g_cpu.master_clock + clocks); }

static void idle_frame() {
  advance_clock(kClocksPerFrame);
  g_sorvex_frame.host_frames++;
  // The next deadline is a whole frame from the new clock, so a guest frame after idle ones gets
  // its full time.
  g_sorvex_frame.next_frame_master = g_cpu.master_clock + kClocksPerFrame;
}

// ---- Interrupts ---------------------------------------------------------------

static uint8_t packed_p() {
  // The flags live in separate fields; this builds the byte the 65816 pushes. Carry and
  // interrupt-disable alone give 0x05.
  return static_cast<uint8_t>((g_cpu.C ? 1 : 0) | (g_cpu.Z ? 2 : 0) | (g_cpu.I ? 4 : 0) | (g_cpu.Dflag ? 8 : 0) |
                              (g_cpu.Xf ? 0x10 : 0) | (g_cpu.M ? 0x20 : 0) | (g_cpu.V ? 0x40 : 0) |
                              (g_cpu.N ? 0x80 : 0));
}

// Emulation mode keeps the stack in page 1.
static void push8(uint8_t v) {
  cpu_write8(&g_cpu, 0, g_cpu.S, v);
  // In emulation mode the pointer wraps inside page 1: after a push at 0x0100 it is 0x01FF, not
  // 0x00FF.
  g_cpu.S = static_cast<uint16_t>(g_cpu.E ? 0x0100 | ((g_cpu.S - 1) & 0xFF) : g_cpu.S - 1);
}

int32_t run_interrupt(uint16_t vector, uint64_t deadline) {
  // The return address is resume_pc, where the last slice stopped, so it must be current before an
  // interrupt is taken.
  const uint32_t pc = g_sorvex_frame.resume_pc;
  g_cpu.P = packed_p();
  // Pushes in the order RTI pulls back: bank (native mode only), high byte, low byte, P. From
  // $80A1B2 the stack gets 80, A1, B2.
  if (!g_cpu.E) push8(static_cast<uint8_t>(pc >> 16));
  push8(static_cast<uint8_t>(pc >> 8));
  push8(static_cast<uint8_t>(pc));
  push8(g_cpu.P);
  // Done after P is pushed, so that RTI restores the interrupted code's own mask and decimal
  // flags. The packed copy is changed to match the separate fields.
  g_cpu.I = 1;
  g_cpu.Dflag = 0;
  g_cpu.P = static_cast<uint8_t>((g_cpu.P | 0x04) & ~0x08);
  interp_bridge_set_master_deadline(deadline);
  const uint16_t handler =
      static_cast<uint16_t>(cpu_read8(&g_cpu, 0, vector) | cpu_read8(&g_cpu, 0, static_cast<uint16_t>(vector + 1)) << 8);
  const int32_t r = interp_bridge_run_interrupt(&g_cpu, handler);
  // The deadline is cleared again, so that it does not limit a later run that sets none.
  interp_bridge_set_master_deadline(0);
  return r;
}

int32_t run_irq(uint64_t deadline) {
  SorvexFrameState& f = g_sorvex_frame;
  // Read before the handler runs, as the handler's own time moves the beam on.
  const uint16_t scanline = g_snes ? g_snes->vPos : 0;
  uint8_t before[kPpuHeadSize];
  memcpy(before, g_ppu, sizeof before);
  const int32_t r = run_interrupt(g_cpu.E ? 0xFFFE : 0xFFEE, deadline);
  // IRQs past the limit still run; they just leave no record.
  if (f.irq_event_count < kSorvexMaxRasterEvents) {
    SorvexRasterEvent& e = f.irq_events[f.irq_event_count++];
    e.scanline = scanline;
    memcpy(e.regs, g_ppu, sizeof e.regs);
    // Marks a register as changed by comparing values, so a handler that writes the same value
    // again leaves no mark.
    for (size_t i = 0; i < sizeof e.regs; i++) e.changed[i] = e.regs[i] != before[i];
    memcpy(e.oam, g_ppu->oam, sizeof e.oam);
    memcpy(e.high_oam, g_ppu->oam_high, sizeof e.high_oam);
  }
  return r;
}

// ---- Guest frame --------------------------------------------------------------

static void boot_guest() {
  SorvexFrameState& f = g_sorvex_frame;
  // The CPU state is set up anew, but the clock carries on, so time does not jump back for the
  // beam and coprocessors.
  const uint64_t keep = g_cpu.master_clock;
  cpu_state_init(&g_cpu, g_ram);
  set_master_clock(keep);
  f.resume_pc = static_cast<uint32_t>(cpu_read8(&g_cpu, 0, 0xFFFC) | cpu_read8(&g_cpu, 0, 0xFFFD) << 8);
  // The first deadline is the start of vertical blank, counted from now; later ones follow at
  // whole frames, which is where the NMI belongs.
  f.next_frame_master = g_cpu.master_clock + kVblankStartClock;
  f.host_frames = 0;
  f.last_lle_result = 1;
  f.initialized = 1;
  fprintf(stderr, "[sorvex] boot RESET=$%06x\n", f.resume_pc);
}

static void record_frame_start() {
  // Runs after the NMI handler and before the slices, so the copies hold what the handler left and
  // the raster IRQ records build on them.
  SorvexFrameState& f = g_sorvex_frame;
  memcpy(f.frame_ppu_start, g_ppu, sizeof f.frame_ppu_start);
  memcpy(f.frame_oam_start, g_ppu->oam, sizeof f.frame_oam_start);
  memcpy(f.frame_high_oam_start, g_ppu->oam_high, sizeof f.frame_high_oam_start);
  static_assert(sizeof(DmaChannel) * 8 == sizeof f.frame_dma_channels);
  memcpy(f.frame_dma_channels, g_snes->dma->channels, sizeof f.frame_dma_channels);
  memcpy(g_sorvex_published_ram, g_ram, sizeof g_sorvex_published_ram);
}

static bool irq_pending() { return g_snes->irqFlag && !g_cpu.I; }

// Serves a pending IRQ; false ends the frame's guest execution.
static bool take_irq(int* irqs, uint64_t deadline) {
  SorvexFrameState& f = g_sorvex_frame;
  // Bounds a handler that leaves its IRQ raised, which would otherwise be served again without
  // end.
  if (*irqs >= kSorvexMaxIrqs) {
    fprintf(stderr, "[sorvex] IRQ storm at frame=%u resume=$%06x\n", f.host_frames, f.resume_pc);
    f.last_lle_result = 0;
    return false;
  }
  (*irqs)++;
  f.last_lle_result = static_cast<uint32_t>(run_irq(deadline));
  sync_machine();
  return f.last_lle_result != 0;
}

static uint64_t time_left(uint64_t deadline) {
  // The clocks are unsigned: at clock 1,200 with deadline 1,000 a plain difference would be a huge
  // number instead of 0.
  return g_cpu.master_clock < deadline ? deadline - g_cpu.master_clock : 0;
}

// Scheduler slices up to the deadline; answers the number of slices run.
static int run_slices(uint64_t deadline) {
  SorvexFrameState& f = g_sorvex_frame;
  int slices = 0, irqs = 0;
  // The slice limit ends a frame in which the guest runs but time hardly moves; guest_frame
  // reports it.
  while (g_cpu.master_clock < deadline && slices < kSorvexMaxSlices) {
    slices++;
    uint64_t slice_deadline = deadline, irq_at = 0;
    // Stops the slice one clock past the next IRQ, so the sync sees it raised: an IRQ due at 5,000
    // ends the slice at 5,001. One too near the deadline does not shorten it.
    if (snes_next_irq_master(g_snes, g_cpu.master_clock, &irq_at) && irq_at >= g_cpu.master_clock &&
        irq_at + 1 < deadline)
      slice_deadline = irq_at + 1;
    const uint64_t start = g_cpu.master_clock;
    interp_bridge_set_master_deadline(slice_deadline);
    const int32_t r = interp_bridge_run_until_quiescent(&g_cpu, f.resume_pc);
    f.last_lle_result = static_cast<uint32_t>(r);
    interp_bridge_set_master_deadline(0);
    // 0 means that no new address was given; the old one is kept.
    if (const uint32_t pc = interp_bridge_lle_resume_pc()) f.resume_pc = pc;
    sync_machine();
    const bool progress = r != 0 && g_cpu.master_clock != start;
    const bool wai = interp_bridge_lle_took_wai() != 0;
    // Checked before the deadline, so an IRQ raised at the very end of a slice is still served in
    // this frame.
    if (irq_pending()) {
      if (!take_irq(&irqs, deadline)) break;
      continue;
    }
    if (g_cpu.master_clock >= deadline) break;
    if (wai) {
      bool irq = false;
      // While the guest waits, time moves in small steps, so an IRQ is noticed within one step;
      // the last step is cut to end on the deadline.
      while (g_cpu.master_clock < deadline) {
        advance_clock(time_left(deadline) < kSorvexIdleStep ? time_left(deadline) : kSorvexIdleStep);
        if (irq_pending()) {
          irq = true;
          break;
        }
      }
      if (!irq) break;
      if (!take_irq(&irqs, deadline)) break;
      continue;
    }
    // A slice that moved no time would repeat unchanged, so the clock is pushed on by hand.
    if (!progress) advance_clock(time_left(deadline) < kSorvexIdleStep ? time_left(deadline) : kSorvexIdleStep);
    if (r == 0) break;
  }
  return slices;
}

static void guest_frame() {
  SorvexFrameState& f = g_sorvex_frame;
  // Taken before the guest runs, so the menu tick can set the mode at the frame's start against
  // the RAM at its end. Bytes 1, 6, 0 give 0x000601.
  const uint32_t mode = static_cast<uint32_t>(g_ram[0x54] | g_ram[0x55] << 8 | g_ram[0x56] << 16);
  if (!f.initialized) boot_guest();
  while (g_cpu.master_clock >= f.next_frame_master) f.next_frame_master += kClocksPerFrame;
  const uint64_t deadline = f.next_frame_master;
  f.irq_event_count = 0;
  // Read after the boot, which sets host_frames to 0, so idle frames before it do not count. A
  // just booted guest gets no NMI.
  const bool first = f.host_frames == 0;
  if (!first && g_snes->nmiEnabled) {
    g_snes->nmiFlag = 1;
    f.last_lle_result = static_cast<uint32_t>(run_interrupt(g_cpu.E ? 0xFFFA : 0xFFEA, deadline));
    g_snes->nmiFlag = 0;
    // Latched right after the NMI handler; the first frame has no handler and takes it at its end
    // instead.
    f.frame_hdmaen = g_sneshalcyn_last_hdmaen;
  }
  record_frame_start();
  int slices = 0;
  // After a failed NMI the CPU is left alone, and the line below idles through the rest of the
  // frame.
  if (f.last_lle_result != 0) slices = run_slices(deadline);
  if (slices >= kSorvexMaxSlices) {
    fprintf(stderr, "[sorvex] slice cap at frame=%u resume=$%06x master=%llu\n", f.host_frames, f.resume_pc,
            static_cast<unsigned long long>(g_cpu.master_clock));
    f.last_lle_result = 0;
  }
  if (g_cpu.master_clock < deadline) idle_until(deadline);
  if (first) f.frame_hdmaen = g_sneshalcyn_last_hdmaen;
  f.next_frame_master += kClocksPerFrame;
  f.host_frames++;
  SorvexTracksMenuTick(g_ram, mode);
  SorvexLocalSetupTick(f.host_frames);
  SorvexVsMenuTick(g_ram);
}

// ---- Native online-menu frame -------------------------------------------------

static uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

static void online_menu_frame(const uint8_t* before) {
  const uint8_t* now = SorvexOnlineCompleted();
  const uint8_t phase = now[0x42], was = before[0x42];
  // Leaving a nonzero phase for 0 loads the course whose 8-byte key sits at 0x30 of the record; a
  // failed load ends the frame with result 0.
  if (phase == 0 && was != 0) {
    uint64_t key;
    memcpy(&key, now + 0x30, sizeof key);
    if (!SorvexOnlineLoadCourse(key)) {
      g_sorvex_frame.last_lle_result = 0;
      return;
    }
    SorvexVsMenuRestore(0);
    // Fetched again, as the load and the restore may have replaced the record.
    now = SorvexOnlineCompleted();
  }
  const bool changed = now[0x42] != was || now[0x43] != before[0x43] || rd16(now + 0x40) != rd16(before + 0x40) ||
                       rd16(now + 0x30) != rd16(before + 0x30) || memcmp(now + 0x32, before + 0x32, 4) != 0;
  const uint8_t cue = changed ? 64 : 0;
  uint8_t command = g_ram[0x46];
  // In phases 1 to 3 a command passes just when its low three bits are 5: 0x0D goes through, 0x06
  // becomes 0.
  if (now[0x42] >= 1 && now[0x42] <= 3 && (command & 7) != 5) command = 0;
  // The sound program keeps the menu music and cues going while the guest CPU is held.
  snes_writeBBus(g_snes, 0x40, command);
  snes_writeBBus(g_snes, 0x41, cue);
  snes_writeBBus(g_snes, 0x42, 0);
  snes_writeBBus(g_snes, 0x43, 0);
  idle_frame();
}

// ---- Kind of frame ------------------------------------------------------------

static uint16_t filtered_pad() {
  uint16_t pad = g_snes->pad1State;
  // Each filter sees what the one before left of the pad, so the order matters: keys taken by the
  // class row do not reach the later menus.
  pad = SorvexGameplayMenuInput(pad, g_ram);
  pad = SorvexTracksMenuInput(pad, g_ram);
  return SorvexVsMenuInput(pad, g_ram);
}

void run_one_frame() {
  SorvexFrameState& f = g_sorvex_frame;
  if (!g_snes || !g_ppu) {
    f.last_lle_result = 0;
    return;
  }
  const bool online = SorvexOnlineEnabled();
  if (g_sorvex_present.menu_audio_only && !online) {
    idle_frame();
    return;
  }
  uint16_t pads[4];
  // Read before RtlSetPadState replaces pad 0 below, so the online and local ticks get the
  // unfiltered input.
  for (int i = 0; i < 4; i++) pads[i] = RtlGetPadState(i);
  uint8_t before[kSorvexOnlineRecordSize];
  // Copied before the tick, which can change the record; online_menu_frame compares the two to
  // find changes.
  memcpy(before, SorvexOnlineCompleted(), sizeof before);
  // During the bootstrap the tick is not even called, and the frame goes on to the guest.
  if (!f.online_bootstrap && SorvexOnlineTickInputs(pads)) {
    online_menu_frame(before);
    return;
  }
  SorvexOnlineFixtureFrame();
  if (SorvexLocalTickInputs(pads)) {
    idle_frame();
    SorvexLocalPublish();
    return;
  }
  SorvexVehiclesSync();
  snes_set_hdma_beam_enabled(g_snes, false);  // the drawing pass performs HDMA
  const bool online_title = online && SorvexOnlineCompleted()[0x42] == 0;
  uint16_t pad;
  // The bootstrap comes first and holds the pad empty, so no player's key disturbs it.
  if (f.online_menu_bootstrap) pad = 0;
  else if (online_title) pad = filtered_pad();
  else if (SorvexLocalEnabled()) pad = SorvexLocalSetupInput();
  else pad = filtered_pad();
  RtlSetPadState(0, pad);
  // Asked after the pad has gone through the menu filter, so a request made there holds the guest
  // in the same frame.
  if (SorvexVsMenuPending()) {
    if (online_title) {
      SorvexVsMenuRequested();
      SorvexVsMenuRestore(0);
      SorvexOnlineEnterVs();
    }
    idle_frame();
    return;
  }
  guest_frame();
}

// ---- Lap callouts -------------------------------------------------------------

// The versus fields: the world's tick and state, the observed machine's
// laps (online the local seat's, locally player 1's and the others').
static void versus_observation(SorvexCalloutsObservation* o, const SorvexVersusSession* w) {
  const uint32_t count = w->key[6];
  o->tick = w->frame;
  uint32_t seat = 0;
  if (SorvexOnlineEnabled()) {
    const int view = SorvexOnlineView();
    // A view outside the machines in play falls back to seat 0: with 2 machines, view 1 gives seat
    // 1, while -1 or 3 gives 0.
    seat = count == 0 ? 2 : view >= 0 && static_cast<uint32_t>(view) < count ? static_cast<uint32_t>(view) : 0;
  } else {
    // Player 1 is left out, so player p goes to slot p - 1; with 3 machines, slots 0 and 1 are
    // filled.
    for (uint32_t p = 1; p < 4 && p < count; p++) o->laps_others[p - 1] = w->machines[p].laps;
  }
  o->laps = w->machines[seat & 3].laps;
  o->racing = w->race_state == kSorvexRaceRunning;
  o->paused = w->suspended;
  o->finished = w->race_state == kSorvexRaceFinished;
}

void SorvexCalloutsUpdate() {
  // Zeroed, so without a completed session the laps and the race flags stay 0.
  SorvexCalloutsObservation o{};
  o.state_generation = RtlStateGeneration();
  o.laps_per_race = 5;
  o.tick = g_cpu.master_clock;
  if (SorvexLocalEnabled() || SorvexOnlineEnabled()) {
    o.epoch = SorvexLocalEpoch();
    if (const SorvexVersusSession* w = SorvexVersusCompleted(SorvexLocalSession())) versus_observation(&o, w);
  } else {
    o.epoch = static_cast<uint64_t>(g_ram[0x53] | g_ram[0x57] << 8);
    // With its top bit set the byte counts as no laps: 0x83 gives 0, 0x03 gives 3.
    o.laps = (g_ram[0x0D40] & 0x80) ? 0 : g_ram[0x0D40];
    o.racing = g_ram[0x54] == 2 && g_ram[0x55] == 3 && g_ram[0x5B] == 0;
  }
  static const char* const kNames[] = {nullptr, "Boost power", "Final lap", "Finish fanfare"};
  const int r = SorvexCalloutsObserve(&o);
  if (r >= 1 && r <= 3) fprintf(stderr, "[lap-callouts] %s\n", kNames[r]);
}
