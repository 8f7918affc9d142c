// The machine record: creation and reset, the master clock and the beam (the
// one place where console time passes), the CPU I/O registers $4016/$4017 and
// $4200-$421F, the B bus, the console's own CPU bus used by DMA, and the lazy
// audio catch-up. Guest code runs in the runtime; the PPU, DMA, cartridge,
// joypad and audio units live in their own files.
#include "snes/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/sdd1.h"
#include "framework/audio_trace.h"
#include "framework/ppudma_trace.h"
#include "runtime/rtl_host.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_apu.h"
#include "base/saveload.h"
#include "base/util.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/ppu_raster.h"

uint8_t g_sneshalcyn_last_hdmaen = 0;

int32_t g_snes_beam_hold = 0;
// Debt tied to one machine through its snes field. snes_reset and snes_free clear it when it names
// their machine, so it cannot be applied to a freed or restarted one.
SnesBeamOwed g_snes_beam_owed = {};
// Stored inverted, so the zero default leaves the beam-driven NMI flag on. When set, entering
// vertical blank no longer latches beamNmiFlag and $4210 answers from nmiFlag alone.
static uint8_t s_rdnmi_beam_off = 0;
uint8_t g_snes_raster_irq_beam_off = 0;
// When set, a $420B write hands it the whole DMA duration and leaves moving the beam and clock to
// it. When null, snes_general_dma does both itself.
static SnesMasterClockChargeHook s_master_clock_charge_hook = nullptr;
static SnesWramWriteLogHook s_wram_write_log_hook = nullptr;
// Both totals belong to the process, not to a machine: snes_reset leaves them alone.
static uint64_t s_catchup_calls = 0;
static uint64_t s_catchup_cycles_total = 0;

// Counted down by beam movement, both real and nudged. Bit 0 of $4212 reads 1 while the count is
// above zero.
constexpr uint16_t kAutoJoyClocks = 4224;

// SNESHALCYN_REG_TRACE: on when set, non-empty and not starting with '0'.
static bool reg_trace_on() {
  // -1 means the environment has not been looked at yet. The answer is then kept, so changing the
  // variable later has no effect.
  static int state = -1;
  if (state < 0) {
    state = SwitchTextOn(getenv("SNESHALCYN_REG_TRACE")) ? 1 : 0;
  }
  return state == 1;
}

// ---------------------------------------------------------------- lifecycle

Cpu* cpu_init() { return static_cast<Cpu*>(calloc(1, sizeof(Cpu))); }
void cpu_free(Cpu* cpu) { free(cpu); }

// Clears the whole record, then sets the emulation-mode start state: 8-bit accumulator and index
// registers, interrupts masked, stack in page 1.
void cpu_reset(Cpu* cpu) {
  if (!cpu) return;
  *cpu = Cpu{};
  cpu->sp = 0x0100;
  cpu->i = 1;
  cpu->xf = cpu->mf = 1;
  cpu->e = 1;
}

void cpu_saveload(Cpu* cpu, SaveLoadHandler* h) {
  // The struct passes through as raw bytes, so its field order and sizes are part of the saved
  // format. Changing Cpu changes what an old state loads as.
  if (cpu && h) saveload_bytes(h, cpu, sizeof(Cpu));
}

uint8_t cpu_getFlags(Cpu* cpu) {
  // Each flag field must hold exactly 0 or 1, since a larger value would spill into the bits above
  // it. Straight after cpu_reset only mf, xf and i are set, which gives 0x34.
  return static_cast<uint8_t>(cpu->n << 7 | cpu->v << 6 | cpu->mf << 5 | cpu->xf << 4 |
                              cpu->d << 3 | cpu->i << 2 | cpu->z << 1 | cpu->c);
}

void cpu_setFlags(Cpu* cpu, uint8_t p) {
  cpu->n = (p >> 7) & 1;
  cpu->v = (p >> 6) & 1;
  cpu->mf = (p >> 5) & 1;
  cpu->xf = (p >> 4) & 1;
  cpu->d = (p >> 3) & 1;
  cpu->i = (p >> 2) & 1;
  cpu->z = (p >> 1) & 1;
  cpu->c = p & 1;
  // In emulation mode the width flags cannot be cleared and the stack cannot leave page 1,
  // whatever p asks for: sp 0x1FF0 becomes 0x01F0.
  if (cpu->e) {
    cpu->mf = cpu->xf = 1;
    cpu->sp = 0x0100 | (cpu->sp & 0xFF);
  }
  // Narrowing the index registers discards their high bytes for good: x 0x1234 becomes 0x0034 and
  // stays so if the flag is cleared later.
  if (cpu->e || (p & 0x10)) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}

static int s_init_fail_step = 0;  // test seam, see snes.h

// Arms one failure for the next snes_init only. Steps 1 to 6 are the record itself, cpu, apu, dma,
// ppu and cart; other values make nothing fail.
void snes_init_fail_step_for_test(int n) { s_init_fail_step = n; }

Snes* snes_init(uint8_t* ram) {
  const int fail = s_init_fail_step;
  // Disarmed before any return, so one request cannot fail two calls.
  s_init_fail_step = 0;
  // The zero fill matters beyond defaults: snes_free tests each component pointer, and those never
  // built must read as null.
  Snes* snes = fail == 1 ? nullptr : static_cast<Snes*>(calloc(1, sizeof(Snes)));
  if (!snes) return nullptr;
  // Borrowed, not owned: snes_free does not release it, so the caller must keep it alive as long
  // as the machine.
  snes->ram = ram;
  // Each step runs only when the one before it succeeded.
  snes->cpu = fail == 2 ? nullptr : cpu_init();
  // The condition covers the whole "or", so a null predecessor passes null down the chain. With
  // fail at 4, cpu and apu exist while dma, ppu and cart are null.
  snes->apu = !snes->cpu || fail == 3 ? nullptr : apu_init();
  snes->dma = !snes->apu || fail == 4 ? nullptr : dma_init(snes);
  snes->ppu = !snes->dma || fail == 5 ? nullptr : ppu_init();
  snes->cart = !snes->ppu || fail == 6 ? nullptr : cart_init(snes);
  // Because null travels down the chain, testing the last pointer catches a failure at any step.
  if (!snes->cart) {
    snes_free(snes);  // frees whichever components were built
    return nullptr;
  }
  snes->pad1State = snes->pad2State = 0;
  return snes;
}

void snes_free(Snes* snes) {
  if (!snes) return;
  if (g_snes_beam_owed.snes == snes) g_snes_beam_owed = {};  // owed to a machine that is gone
  if (snes->cpu) cpu_free(snes->cpu);
  if (snes->apu) apu_free(snes->apu);
  if (snes->dma) dma_free(snes->dma);
  if (snes->ppu) ppu_free(snes->ppu);
  if (snes->cart) cart_free(snes->cart);
  free(snes);
}

// A hard reset also wipes the 128 KB of work RAM; a soft one keeps it. masterClock is not set
// here, so console time is not rewound by this function.
void snes_reset(Snes* snes, bool hard) {
  if (!snes) return;
  if (g_snes_beam_owed.snes == snes) g_snes_beam_owed = {};
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  ppu_rasterReset();
  if (hard && snes->ram) memset(snes->ram, 0, 0x20000);
  snes->hIrqEnabled = snes->vIrqEnabled = 0;
  snes->wramPort = 0;
  snes->hPos = snes->vPos = 0;
  snes->apuCatchupCycles = 0;
  snes->nmiEnabled = 0;
  snes->beamNmiFlag = 0;
  snes->beamNudgeOff = 0;
  snes->nmiFlag = 0;
  snes->irqFlag = 0;
  snes->inVblank = 0;
  snes->autoJoyEnable = 0;
  snes->autoJoyTimer = 0;
  snes->joyStrobe = 0;
  snes->joyReadCount1 = snes->joyReadCount2 = 0;
  snes->joyLatched1 = snes->joyLatched2 = 0;
  snes->hTimer = snes->vTimer = 0x1FF;
  joypad_reset_state();
  snes->wrioLatch = 0;
  // The results agree with the operands: 0xFF * 0xFF is 0xFE01, and 0xFFFF / 0xFF is 0x0101.
  snes->mulA = 0xFF;
  snes->mulResult = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->divResult = 0x0101;
}

// --------------------------------------------------------------------- beam

static void beam_start_auto_joy(Snes* s) {
  s->autoJoyTimer = kAutoJoyClocks;
  joypad_auto_read(s);
}

static void beam_enter_vblank(Snes* s) {
  // Stays latched until $4210 is read or the frame wraps, whichever comes first.
  if (!s_rdnmi_beam_off) s->beamNmiFlag = 1;
  ppu_rasterFieldBoundary();
}

// Line change at the end of a line: vertical blank starts at line 225, the
// frame wraps after 261. The status nudge skips HDMA and the missed-IRQ count.
static void beam_next_line(Snes* s, bool nudge) {
  s->hPos = 0;
  s->vPos++;
  if (s->vPos == kFirstVblankLine) {
    beam_enter_vblank(s);
    return;
  }
  if (s->vPos != kLinesPerFrame) return;
  s->vPos = 0;
  s->beamNmiFlag = 0;
  if (!nudge) {
    if (!s->hdmaExternal) dma_initHdma(s->dma);
    // Counts a frame that ends with a timer IRQ enabled although none was raised in it. The
    // enables are sampled only here, at the wrap.
    if ((s->hIrqEnabled || s->vIrqEnabled) && !s->irqSeenThisFrame) {
      s->irqMissedFrames++;
      s->irqMissedFrameVTimer = s->vTimer;
    }
  }
  s->irqSeenThisFrame = 0;
}

// Moves the beam by up to `clocks`; answers the clocks consumed, fewer only
// when a timer IRQ stopped it (one clock past the IRQ point).
static uint32_t beam_move(Snes* s, uint32_t clocks) {
  // Works in segments. Each pass runs to the nearest of the end of the budget, the HDMA point and
  // the end of the line, so that events happen with the beam exactly on them.
  uint64_t left = clocks;
  uint32_t used = 0;
  while (left > 0) {
    const uint16_t line = s->vPos;
    const uint16_t start = s->hPos;
    // Tested at the start of a segment, not at the line change. A move that ends exactly on the
    // start of this line leaves the joypad read to the next move.
    if (line == kFirstVblankLine && start == 0 && s->autoJoyEnable) beam_start_auto_joy(s);
    // left is 64 bits wide so that this sum cannot wrap when the budget is close to the 32-bit
    // limit.
    uint32_t end = start + left < kClocksPerLine ? static_cast<uint32_t>(start + left) : kClocksPerLine;
    const bool visible = line <= 224;
    if (visible && start < kHdmaDot && end > kHdmaDot && (!s->hdmaExternal || s->autoJoyTimer))
      end = kHdmaDot;
    const uint32_t len = end - start;
    if (s->autoJoyTimer) s->autoJoyTimer = s->autoJoyTimer > len ? s->autoJoyTimer - len : 0;

    if (!g_snes_raster_irq_beam_off) {
      const int point = snes_irq_point_on_line(s, line);
      if (point >= 0) {
        // The segment includes its start but not its end, so a point on the boundary belongs to
        // the next segment. Stopping one clock past the point keeps the resumed beam from raising
        // it twice. With start 380 and point 400, hPos becomes 401 and 21 clocks are used.
        if (static_cast<uint32_t>(point) >= start && static_cast<uint32_t>(point) < end) {
          s->irqRaisedCount++;
          s->irqFlag = 1;
          s->irqSeenThisFrame = 1;
          s->hPos = static_cast<uint16_t>(point + 1);
          used += point + 1 - start;
          s->inVblank = s->vPos > 224;
          return used;
        }
        const uint32_t key = static_cast<uint32_t>(line) << 16 | static_cast<uint32_t>(point);
        if (static_cast<uint32_t>(point) < start && !s->irqSeenThisFrame && key != s->irqLateKey) {
          s->irqLateCount++;
          s->irqLateKey = key;
          s->irqLateLine = line;
          s->irqLateBy = static_cast<uint16_t>(start - point);
        }
      }
    }

    used += len;
    left -= len;
    s->hPos = static_cast<uint16_t>(end);
    // hPos is already updated, so the transfer runs with the beam on its point. The next segment
    // starts there and fails the start < kHdmaDot test, so a line transfers once.
    if (visible && end == kHdmaDot && !s->hdmaExternal) dma_doHdma(s->dma);
    if (end == kClocksPerLine) beam_next_line(s, false);
  }
  s->inVblank = s->vPos > 224;
  return used;
}

// The $4212 nudge: the beam position (not masterClock) moves on so that
// status polls make progress; no IRQ check, no HDMA.
static void beam_nudge(Snes* s, uint32_t clocks) {
  uint32_t left = clocks;
  while (left > 0) {
    // The nudge can cross into vertical blank by itself, so it must start the automatic joypad
    // read just as beam_move does.
    if (s->vPos == kFirstVblankLine && s->hPos == 0 && s->autoJoyEnable) beam_start_auto_joy(s);
    const uint32_t room = kClocksPerLine - s->hPos;
    const uint32_t len = left < room ? left : room;
    if (s->autoJoyTimer) s->autoJoyTimer = s->autoJoyTimer > len ? s->autoJoyTimer - len : 0;
    left -= len;
    s->hPos = static_cast<uint16_t>(s->hPos + len);
    if (s->hPos == kClocksPerLine) beam_next_line(s, true);
  }
  s->inVblank = s->vPos > 224;
}

void snes_sync_master_clock_full(Snes* snes, uint64_t target) {
  if (target <= snes->masterClock) {
    // A target at or behind the clock is simply adopted; the beam stays where it is.
    snes->masterClock = target;
    return;
  }
  uint64_t diff = target - snes->masterClock;
  while (diff > 0) {
    // beam_move takes a 32-bit budget, so a longer distance is covered in pieces.
    const uint32_t chunk = diff > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(diff);
    const uint32_t used = beam_move(snes, chunk);
    // Only the clocks really consumed are added. After an IRQ stop masterClock is short of the
    // target, and calling again with the same target covers the rest.
    snes->masterClock += used;
    diff -= used;
    if (used < chunk) break;  // a timer IRQ stopped the beam; irqFlag is set
  }
}

// The answer can be smaller than the request when a timer IRQ stops the beam. The caller has to
// handle the remainder itself.
uint32_t snes_advance_master_cycles(Snes* snes, uint32_t clocks) {
  if (!snes) return 0;
  const uint32_t used = beam_move(snes, clocks);
  snes->masterClock += used;
  return used;
}

uint32_t snes_master_clocks_until_line(Snes* snes, int line) {
  if (!snes || line < 0 || line > 261) return 0;
  int lines = line - snes->vPos;
  if (lines < 0) lines += kLinesPerFrame;
  // On the wanted line itself, only its very first clock counts as being there. Anywhere later,
  // the distance is the rest of a whole frame.
  if (lines == 0) return snes->hPos == 0 ? 0 : kClocksPerFrame - snes->hPos;
  return static_cast<uint32_t>(lines) * kClocksPerLine - snes->hPos;
}

static uint32_t saturate32(int64_t v) {
  if (v < 0) return 0;
  return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Zero covers several cases: no machine, an IRQ already pending, none enabled, or a timer value
// the beam cannot reach. It must not be read as "due now".
uint32_t snes_master_clocks_until_irq(Snes* snes) {
  if (!snes || snes->irqFlag) return 0;
  if (!snes->hIrqEnabled && !snes->vIrqEnabled) return 0;
  if (snes->hIrqEnabled && snes->hTimer > kMaxHTimer) return 0;
  if (snes->vIrqEnabled && snes->vTimer > 261) return 0;
  const int64_t h = snes->hPos;
  if (!snes->vIrqEnabled) {
    const int64_t dot = snes->hTimer * 4;
    // With only the horizontal timer on, the point comes round on each line. For hTimer 100 the
    // point is clock 400: from 300 the distance is 100, and from 400 or later it lies on the next
    // line.
    return saturate32(dot - h + (h >= dot ? kClocksPerLine : 0));
  }
  int64_t lines = static_cast<int64_t>(snes->vTimer) - snes->vPos;
  if (lines < 0) lines += kLinesPerFrame;
  // With only the vertical timer on, the point is the start of the line, so a beam already on that
  // line waits for the next frame.
  if (!snes->hIrqEnabled) {
    if (lines == 0) return saturate32(kClocksPerFrame - h);
    return saturate32(lines * kClocksPerLine - h);
  }
  const int64_t dot = snes->hTimer * 4;
  // Right line, but the point is reached or passed: the next chance is one frame later.
  if (lines == 0 && h >= dot) return saturate32(dot - h + kClocksPerFrame);
  return saturate32(lines * kClocksPerLine + dot - h);
}

// Gives the IRQ time on the caller's clock. from must be the time that matches the current beam
// position, because the distance is measured from hPos and vPos. *out is written only when the
// answer is true.
bool snes_next_irq_master(Snes* snes, uint64_t from, uint64_t* out) {
  if (!snes || !out) return false;
  if (!snes->hIrqEnabled && !snes->vIrqEnabled) return false;
  if (snes->hIrqEnabled && snes->hTimer > kMaxHTimer) return false;
  const uint64_t h = snes->hPos;
  const uint64_t dot = snes->hIrqEnabled ? snes->hTimer * 4u : 0;
  // A point the beam stands on is still to come: the next step raises it.
  if (!snes->vIrqEnabled) {
    *out = dot >= h ? from + dot - h : from + (kClocksPerLine - h) + dot;
    return true;
  }
  if (snes->vPos == snes->vTimer && dot >= h) {
    *out = from + dot - h;
    return true;
  }
  uint64_t t = from + (kClocksPerLine - h);
  unsigned line = (snes->vPos + 1u) % kLinesPerFrame;
  for (unsigned i = 0; i < kLinesPerFrame; i++) {
    if (line == snes->vTimer) {
      *out = t + dot;
      return true;
    }
    t += kClocksPerLine;
    line = (line + 1) % kLinesPerFrame;
  }
  return false;
}

// Off means beam_move neither sets up HDMA at the frame wrap nor runs it on the visible lines;
// whoever turns it off takes over both.
void snes_set_hdma_beam_enabled(Snes* snes, bool on) {
  if (snes) snes->hdmaExternal = on ? 0 : 1;
}
void snes_set_rdnmi_beam_enabled(bool on) { s_rdnmi_beam_off = on ? 0 : 1; }
void snes_set_raster_irq_beam_enabled(bool on) { g_snes_raster_irq_beam_off = on ? 0 : 1; }
void snes_beam_hold(int value) { g_snes_beam_hold = value; }
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn) { s_master_clock_charge_hook = fn; }
void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn) { s_wram_write_log_hook = fn; }

// ------------------------------------------------------------ I/O registers

uint8_t snes_readReg(Snes* snes, uint16_t address) {
  switch (address) {
    case 0x4016: return joypad_read_port(snes, 0);
    case 0x4017: return joypad_read_port(snes, 1);
    case 0x4210: {
      uint8_t v;
      // Either flag sets bit 7. The read clears both, so a second read straight after gives 0x02
      // instead of 0x82.
      if (!s_rdnmi_beam_off && snes->beamNmiFlag) v = 0x82;
      else v = static_cast<uint8_t>(snes->nmiFlag * 0x80 | 0x02);
      snes->beamNmiFlag = 0;
      snes->nmiFlag = 0;
      return v;
    }
    case 0x4211: {
      const uint8_t v = static_cast<uint8_t>(snes->irqFlag * 0x80);
      // Reading acknowledges the IRQ. Until then snes_master_clocks_until_irq keeps answering 0.
      snes->irqFlag = 0;
      return v;
    }
    case 0x4212:
      // Done before the status is put together, so a loop that only polls this register sees the
      // bits change even if no other code moves the beam.
      if (!snes->beamNudgeOff && !g_interp_apu_driving) beam_nudge(snes, 64);
      return static_cast<uint8_t>((snes->inVblank ? 0x80 : 0) | (snes->hPos >= kHdmaDot ? 0x40 : 0) |
                                  (snes->autoJoyTimer ? 0x01 : 0));
    case 0x4213: return joypad_read_iobit();
    case 0x4214: return snes->divResult & 0xFF;
    case 0x4215: return snes->divResult >> 8;
    case 0x4216: return snes->mulResult & 0xFF;
    case 0x4217: return snes->mulResult >> 8;
    default:
      if (address >= 0x4218 && address <= 0x421F) return joypad_auto_read_reg_addr(snes, address);
      return 0;
  }
}

// $420B: the whole transfer is charged to guest time first, then carried out
// within this write.
static void snes_general_dma(Snes* snes, uint8_t value) {
  Dma* dma = snes->dma;
  if (reg_trace_on() && value) {
    static int traced = 0;
    if (traced < 30) {
      traced++;
      for (int ch = 0; ch < 8; ch++) {
        if (!(value >> ch & 1)) continue;
        const DmaChannel& c = dma->channels[ch];
        fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.bAdr, c.aBank,
                c.aAdr, c.size);
      }
    }
  }
  // Logged before the transfer starts, so the records hold the channel values as the guest
  // programmed them.
  for (int ch = 0; ch < 8; ch++) {
    if (!(value >> ch & 1)) continue;
    const DmaChannel& c = dma->channels[ch];
    ppudma_record_dma(ch, c.fromB, c.aBank, c.aAdr, c.bAdr, c.size);
  }
  // Computed before dma_startDma, while the channels still describe the whole transfer.
  uint64_t duration = dma_general_duration(dma, value);
  if (s_master_clock_charge_hook) {
    s_master_clock_charge_hook(snes, duration);
  } else {
    while (duration > 0) {
      const uint32_t chunk = duration > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(duration);
      // A timer IRQ may stop the beam early; the transfer still takes its full time.
      const uint32_t used = beam_move(snes, chunk);
      // beam_move consumes at least one clock even when an IRQ stops it, so this loop always ends.
      // The raised irqFlag stays set for the guest to see after the transfer.
      snes->masterClock += used;
      duration -= used;
    }
  }
  dma_startDma(dma, value, false);
  // No time is charged here; the full duration has been accounted for above.
  while (dma_cycle(dma)) {
  }
}

void snes_writeReg(Snes* snes, uint16_t address, uint8_t value) {
  switch (address) {
    case 0x4016: joypad_write_strobe(snes, value); break;
    case 0x4200: {
      snes->autoJoyEnable = value & 1;
      // Switching the automatic read off also drops the busy bit at once.
      if (!snes->autoJoyEnable) snes->autoJoyTimer = 0;
      snes->hIrqEnabled = (value >> 4) & 1;
      snes->vIrqEnabled = (value >> 5) & 1;
      if (reg_trace_on()) {
        static int traced = 0;
        if (traced < 20) {
          traced++;
          fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, value >> 7 & 1,
                  value >> 4 & 1, value >> 5 & 1, value & 1);
        }
      }
      snes->nmiEnabled = (value >> 7) & 1;
      // Disabling both timers withdraws an IRQ that is still pending. Leaving either one enabled
      // keeps it.
      if (!snes->hIrqEnabled && !snes->vIrqEnabled) snes->irqFlag = 0;
      break;
    }
    case 0x4201:
      // A change of bit 7 from 1 to 0 acts like a read of $2137, which latches the beam counters.
      // wrioLatch holds the previous level, so repeated writes of 0 trigger this once.
      if (!(value & 0x80) && snes->wrioLatch) ppu_read(snes->ppu, 0x37);
      snes->wrioLatch = (value >> 7) & 1;
      joypad_write_iobit(snes, value);
      break;
    case 0x4202: snes->mulA = value; break;
    // Writing the second factor does the multiplication, so $4202 must be written first. The
    // largest product, 0xFE01, fits in 16 bits.
    case 0x4203: snes->mulResult = static_cast<uint16_t>(snes->mulA * value); break;
    case 0x4204: snes->dividend = (snes->dividend & 0xFF00) | value; break;
    case 0x4205: snes->dividend = static_cast<uint16_t>((snes->dividend & 0x00FF) | value << 8); break;
    case 0x4206:
      if (value) {
        // The remainder shares $4216/$4217 with the product, so a division overwrites an earlier
        // multiplication. 1000 / 7 leaves 142 here and 6 there.
        snes->divResult = snes->dividend / value;
        snes->mulResult = snes->dividend % value;
      } else {
        // Division by zero has a defined answer for the guest, all ones and the untouched
        // dividend, and must not reach the host's divide.
        snes->divResult = 0xFFFF;
        snes->mulResult = snes->dividend;
      }
      break;
    // The 9-bit timers are written in two halves, each keeping the other: 0x50 here and 1 in $4208
    // give 0x150.
    case 0x4207: snes->hTimer = (snes->hTimer & 0x100) | value; break;
    case 0x4208: snes->hTimer = static_cast<uint16_t>((snes->hTimer & 0xFF) | (value & 1) << 8); break;
    case 0x4209:
      snes->vTimer = (snes->vTimer & 0x100) | value;
      // Statistics only: a line already behind the beam in the visible area, such as 50 written
      // while the beam is on 100, cannot match again before the next frame.
      if (snes->vIrqEnabled && snes->vPos <= 224 && snes->vTimer < snes->vPos) {
        snes->vTimerBehindCount++;
        snes->vTimerBehindKey = static_cast<uint32_t>(snes->vPos) << 16 | snes->vTimer;
      }
      break;
    case 0x420A: snes->vTimer = static_cast<uint16_t>((snes->vTimer & 0xFF) | (value & 1) << 8); break;
    case 0x420B: snes_general_dma(snes, value); break;
    case 0x420C:
      g_sneshalcyn_last_hdmaen = value;
      ppu_wlog_note_reg(0x420C, value);
      ppu_rasterRecord(0x420C, snes->vPos, value);
      dma_startDma(snes->dma, value, true);
      break;
    default: break;
  }
}

uint16_t SwapInputBits(uint16_t word) { return static_cast<uint16_t>(joypad_auto_read_word(word)); }

// ------------------------------------------------------------------- B bus

uint8_t snes_readBBus(Snes* snes, uint8_t low) {
  if (low < 0x40) return ppu_read(snes->ppu, low);
  if (low < 0x80) {
    const uint16_t address = 0x2100 | low;
    // The lock is held from the catch-up through the observers. The audio side has to be brought
    // up to the CPU's time before the read, or the port would show an older value.
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    uint8_t v = rtl_apu_read_port(snes, low & 3);
    // Observers may replace the value; the trace and the caller both get the replaced one.
    v = rtl_apu_port_observers_read(address, v);
    audio_trace_on_cpu_port_read(low & 3, v);
    RtlApuUnlock();
    return v;
  }
  if (low == 0x80) {
    const uint8_t v = snes->ram[snes->wramPort];
    // The address is 17 bits wide, so after 0x1FFFF it wraps to 0.
    snes->wramPort = (snes->wramPort + 1) & 0x1FFFF;
    return v;
  }
  return 0;
}

void snes_writeBBus(Snes* snes, uint8_t low, uint8_t value) {
  if (low < 0x40) {
    ppu_write(snes->ppu, low, value);
  } else if (low < 0x80) {
    RtlApuWrite(0x2100 | low, value);
  } else if (low == 0x80) {
    const uint32_t a = snes->wramPort;
    snes->ram[a] = value;
    if (s_wram_write_log_hook) s_wram_write_log_hook(a, value, "wmdata");
    snes->wramPort = (a + 1) & 0x1FFFF;
  } else if (low == 0x81) {
    // $2181 to $2183 each replace one part of the address and keep the rest: 0x34, 0x12 and 1 give
    // 0x11234.
    snes->wramPort = (snes->wramPort & 0x1FF00) | value;
  } else if (low == 0x82) {
    snes->wramPort = (snes->wramPort & 0x100FF) | static_cast<uint32_t>(value) << 8;
  } else if (low == 0x83) {
    snes->wramPort = (snes->wramPort & 0x0FFFF) | static_cast<uint32_t>(value & 1) << 16;
  }
}

// ----------------------------------------------------------------- CPU bus

uint8_t snes_read(Snes* snes, uint32_t address24) {
  const uint8_t bank = (address24 >> 16) & 0xFF;
  const uint16_t offset = address24 & 0xFFFF;
  // Must come before the bank & 0x40 test, which these two banks also pass. The mask joins them
  // into one 128 KB range: 0x7F0010 is RAM byte 0x10010.
  if (bank == 0x7E || bank == 0x7F) return snes->ram[address24 & 0x1FFFF];
  if (bank & 0x40) return cart_read(snes->cart, bank, offset);
  // From here on the bank is $00-$3F or $80-$BF, where the first 8 KB of work RAM shows at the
  // bottom of each bank.
  if (offset < 0x2000) return snes->ram[offset];
  if (offset >= 0x2100 && offset < 0x2200) return snes_readBBus(snes, offset & 0xFF);
  if (offset == 0x4016 || offset == 0x4017 || (offset >= 0x4200 && offset < 0x4220))
    return snes_readReg(snes, offset);
  if (offset >= 0x4300 && offset < 0x4380) return dma_read(snes->dma, offset);
  return cart_read(snes->cart, bank, offset);
}

void snes_write(Snes* snes, uint32_t address24, uint8_t value) {
  const uint8_t bank = (address24 >> 16) & 0xFF;
  const uint16_t offset = address24 & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) {
    const uint32_t a = address24 & 0x1FFFF;
    snes->ram[a] = value;
    if (s_wram_write_log_hook) s_wram_write_log_hook(a, value, "snes_write");
  } else if (!(bank & 0x40)) {
    if (offset < 0x2000) {
      snes->ram[offset] = value;
      if (s_wram_write_log_hook) s_wram_write_log_hook(offset, value, "snes_write_mirror");
    } else if (offset >= 0x2100 && offset < 0x2200) {
      snes_writeBBus(snes, offset & 0xFF, value);
    } else if (offset == 0x4016 || (offset >= 0x4200 && offset < 0x4220)) {
      snes_writeReg(snes, offset, value);
    } else if (offset >= 0x4300 && offset < 0x4380) {
      dma_write(snes->dma, offset, value);
      Cart* cart = snes->cart;
      // The S-DD1 gets its own copy of the channel registers written by the guest, besides the DMA
      // unit.
      if (cart && cart->type == CART_SDD1 && cart->sdd1) sdd1_dma_channel_write(cart->sdd1, offset, value);
    }
  }
  // Reached by every write, including those that RAM or a register has already taken, unlike
  // snes_read, where a single source answers.
  cart_write(snes->cart, bank, offset, value);
}

// ------------------------------------------------------------------- audio

uint32_t snes_takeApuCatchup(Snes* snes) {
  if (!snes) return 0;
  const uint32_t n = snes_apu_debt_take(&snes->apuCatchupCycles);
  // Counts the call even when no cycles were owed.
  s_catchup_calls++;
  s_catchup_cycles_total += n;
  return n;
}

// Lets catch-up work that does not go through snes_takeApuCatchup be added to the same totals.
void snes_catchup_count(uint64_t calls, uint64_t cycles) {
  s_catchup_calls += calls;
  s_catchup_cycles_total += cycles;
}

void snes_catchupApu(Snes* snes) {
  if (!snes) return;
  const uint32_t n = snes_takeApuCatchup(snes);
  // The producer mark must cover exactly the run below and go back to 0 afterwards, or later audio
  // would be traced under the wrong producer.
  audio_trace_set_producer(1);
  apu_runCycles(snes->apu, n);
  audio_trace_set_producer(0);
}

void snes_catchup_stats(uint64_t* calls_out, uint64_t* cycles_out) {
  if (calls_out) *calls_out = s_catchup_calls;
  if (cycles_out) *cycles_out = s_catchup_cycles_total;
}
