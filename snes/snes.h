// The machine record: master clock, beam, CPU I/O registers and the console's
// own bus (used by DMA). Owns the Cpu, Apu, Dma, Ppu and Cart records; the
// 128 KiB work RAM belongs to the runtime. Guest code runs elsewhere and tells
// the machine how far guest time has gone (snes_sync_master_clock).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct Apu;
struct Dma;
struct Ppu;
struct Cart;
struct SaveLoadHandler;

// Console-side copy of the main processor's registers (the state stream carries it whole).
struct Cpu {
  uint16_t a, x, y, sp, pc, dp;
  uint8_t k, db;
  uint8_t c, z, v, n, i, d, xf, mf, e;
  uint8_t reserved;
};
static_assert(sizeof(Cpu) == 24, "Cpu is stored byte for byte");

struct Snes {
  Cpu* cpu;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  uint16_t pad1State, pad2State;
  uint8_t joyStrobe;
  uint8_t joyReadCount1, joyReadCount2;
  uint16_t joyLatched1, joyLatched2;
  uint8_t resimulating;
  uint32_t wramPort;
  uint8_t* ram;
  uint8_t beamNmiFlag;
  uint8_t beamNudgeOff;
  uint64_t masterClock;
  // From here to the end: the 96-byte block stored byte for byte in the state stream.
  uint16_t hPos;
  uint16_t vPos;
  uint8_t reserved0[4];
  double apuCatchupCycles;
  uint8_t hIrqEnabled, vIrqEnabled, nmiEnabled;
  uint8_t reserved1;
  uint16_t hTimer, vTimer;
  uint8_t nmiFlag;
  uint8_t irqFlag;
  uint8_t reserved2[2];
  int32_t irqRaisedCount;
  int32_t irqMissedFrames;
  uint16_t irqMissedFrameVTimer;
  uint8_t irqSeenThisFrame;
  uint8_t reserved3;
  int32_t irqLateCount;
  uint32_t irqLateKey;
  uint16_t irqLateLine, irqLateBy;
  int32_t vTimerBehindCount;
  uint32_t vTimerBehindKey;
  uint8_t reserved4[20];
  uint8_t inVblank;
  uint8_t hdmaExternal;
  uint8_t autoJoyEnable;
  uint8_t reserved5;
  uint16_t autoJoyTimer;
  uint8_t wrioLatch;
  uint8_t mulA;
  uint16_t mulResult;
  uint16_t dividend;
  uint16_t divResult;
  uint8_t reserved6[2];
};
constexpr size_t kSnesStateBlockSize = 96;
static_assert(std::is_standard_layout_v<Snes>);
static_assert(sizeof(Snes) - offsetof(Snes, hPos) == kSnesStateBlockSize, "machine block is 96 bytes");
static_assert(offsetof(Snes, apuCatchupCycles) - offsetof(Snes, hPos) == 8);
static_assert(offsetof(Snes, irqRaisedCount) - offsetof(Snes, hPos) == 28);
static_assert(offsetof(Snes, vTimerBehindKey) - offsetof(Snes, hPos) == 56);
static_assert(offsetof(Snes, inVblank) - offsetof(Snes, hPos) == 80);
static_assert(offsetof(Snes, divResult) - offsetof(Snes, hPos) == 92);

constexpr uint32_t kClocksPerLine = 1364;
constexpr uint32_t kLinesPerFrame = 262;
constexpr uint32_t kClocksPerFrame = kClocksPerLine * kLinesPerFrame;  // 357,368
constexpr uint32_t kVblankStartClock = 225 * kClocksPerLine;            // 306,900
constexpr uint16_t kHdmaDot = 1024;
constexpr uint16_t kFirstVblankLine = 225;
constexpr uint16_t kMaxHTimer = 340;

extern uint8_t g_sneshalcyn_last_hdmaen;

// Hooks the runtime installs at start-up.
typedef void (*SnesMasterClockChargeHook)(Snes* snes, uint64_t clocks);
typedef void (*SnesWramWriteLogHook)(uint32_t address, uint8_t value, const char* via);

// Creation, reset, teardown. snes_init answers null when memory runs out,
// having freed whatever it had built: no caller ever sees a missing component.
Snes* snes_init(uint8_t* ram);
// Test seam for that path: the next snes_init acts as if construction step n
// ran out of memory (1 record, 2 cpu, 3 apu, 4 dma, 5 ppu, 6 cart); 0 is off.
// The seam disarms itself after one snes_init.
void snes_init_fail_step_for_test(int n);
void snes_free(Snes* snes);
void snes_reset(Snes* snes, bool hard);

Cpu* cpu_init();
void cpu_free(Cpu* cpu);
void cpu_reset(Cpu* cpu);
void cpu_saveload(Cpu* cpu, SaveLoadHandler* h);
uint8_t cpu_getFlags(Cpu* cpu);
void cpu_setFlags(Cpu* cpu, uint8_t p);

// Time. The beam only moves forwards; a lower target only lowers masterClock.
// Inline (below): most syncs, one per interpreter step, are a plain move.
inline void snes_sync_master_clock(Snes* snes, uint64_t target);
// A lower target, or a move that meets an event of the beam.
void snes_sync_master_clock_full(Snes* snes, uint64_t target);
uint32_t snes_advance_master_cycles(Snes* snes, uint32_t clocks);
uint32_t snes_master_clocks_until_line(Snes* snes, int line);
uint32_t snes_master_clocks_until_irq(Snes* snes);
bool snes_next_irq_master(Snes* snes, uint64_t from, uint64_t* out);
void snes_set_hdma_beam_enabled(Snes* snes, bool on);
void snes_set_rdnmi_beam_enabled(bool on);
void snes_set_raster_irq_beam_enabled(bool on);
void snes_beam_hold(int value);
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn);
void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn);

// The console's own CPU bus (used by DMA) and its register routing.
uint8_t snes_read(Snes* snes, uint32_t address24);
void snes_write(Snes* snes, uint32_t address24, uint8_t value);
uint8_t snes_readBBus(Snes* snes, uint8_t low);
void snes_writeBBus(Snes* snes, uint8_t low, uint8_t value);
uint8_t snes_readReg(Snes* snes, uint16_t address);
void snes_writeReg(Snes* snes, uint16_t address, uint8_t value);
uint16_t SwapInputBits(uint16_t word);

// Audio: pays the audio-unit debt in slices of at most 10,000 cycles. The
// caller holds the audio mutex.
void snes_catchupApu(Snes* snes);
// The whole cycles snes_catchupApu would run now, taken off the debt (with
// its cap and statistics) without running them.
uint32_t snes_takeApuCatchup(Snes* snes);
// The arithmetic of one take on a debt held elsewhere: at most one slice,
// the whole cycles taken, the fraction kept (the excess dropped).
constexpr double kApuCatchupSlice = 10000.0;
inline uint32_t snes_apu_debt_take(double* debt) {
  double d = *debt;
  if (d > kApuCatchupSlice) d = kApuCatchupSlice;
  const uint32_t n = d > 0 ? static_cast<uint32_t>(d) : 0;
  const double rest = d - n;
  *debt = rest > 0 ? rest : 0;
  return n;
}
// Counts takes made through snes_apu_debt_take into the statistics.
void snes_catchup_count(uint64_t calls, uint64_t cycles);
void snes_catchup_stats(uint64_t* calls_out, uint64_t* cycles_out);

// ---- The beam's common move, inline -----------------------------------------
extern int32_t g_snes_beam_hold;            // snes_beam_hold: the beam stands still
extern uint8_t g_snes_raster_irq_beam_off;  // snes_set_raster_irq_beam_enabled(false)

// IRQ dot of line `line`, or -1 when no timer point lies on it.
inline int snes_irq_point_on_line(const Snes* s, unsigned line) {
  if (s->hIrqEnabled) {
    if (s->hTimer > kMaxHTimer) return -1;
    if (s->vIrqEnabled && line != s->vTimer) return -1;
    return s->hTimer * 4;
  }
  if (s->vIrqEnabled && line == s->vTimer) return 0;
  return -1;
}

// The common move of one instruction's time: it stays on the line and meets
// no event the full beam move would act on (auto-joypad start or count, the
// HDMA dot, the line end, a timer IRQ point on this line, late or due).
// Answers false, leaving the beam as it was, whenever there is more to do.
inline bool snes_beam_move_plain(Snes* s, uint64_t clocks) {
  const uint32_t start = s->hPos;
  if (start >= kClocksPerLine || clocks >= kClocksPerLine - start || s->autoJoyTimer) return false;
  const uint32_t end = start + static_cast<uint32_t>(clocks);
  const uint16_t line = s->vPos;
  if (line == kFirstVblankLine && start == 0 && s->autoJoyEnable) return false;
  if (line <= 224 && start < kHdmaDot && end >= kHdmaDot) return false;
  if (!g_snes_raster_irq_beam_off && snes_irq_point_on_line(s, line) >= 0) return false;
  s->hPos = static_cast<uint16_t>(end);
  s->inVblank = line > 224;
  return true;
}

// Plain moves owed to the beam. The interpreter's run core moves the beam
// only when its clock reaches the horizon (where a sync from `from` would stop
// being one plain move) and otherwise notes how far it is owed (`to`); every
// reader of the beam settles first (the syncs below, the I/O registers, a
// run's exits). A settled record has horizon 0.
struct SnesBeamOwed {
  Snes* snes;
  uint64_t from;     // the beam's masterClock when the record opened
  uint64_t to;       // the clock the beam is owed up to (>= from)
  uint64_t horizon;  // the first clock a plain move from `from` cannot reach
};
extern SnesBeamOwed g_snes_beam_owed;

// The owed move onto its machine, as the step-by-step syncs would have made
// it; false when the record no longer fits (its machine's beam moved since).
inline bool snes_beam_owed_apply(const SnesBeamOwed& o) {
  Snes* s = o.snes;
  if (!s || s->masterClock != o.from) return false;
  if (o.to > o.from) {
    s->hPos = static_cast<uint16_t>(s->hPos + (o.to - o.from));
    s->inVblank = s->vPos > 224;
    s->masterClock = o.to;
  }
  return true;
}
// Settles the record: the owed move made, the record closed (a record whose
// beam moved meanwhile is dropped).
inline void snes_beam_settle() {
  SnesBeamOwed& o = g_snes_beam_owed;
  if (!o.horizon) return;
  o.horizon = 0;
  snes_beam_owed_apply(o);
}

// The same, leaving the record open from the new place for accesses that
// read the beam but change nothing a plain move depends on (the IRQ timers
// and enables, the automatic joypad read, the beam switches): a plain move
// from there ends where one from the old place would, so the horizon holds.
// True when the beam then stands at `clock`.
inline bool snes_beam_settle_keep(uint64_t clock) {
  SnesBeamOwed& o = g_snes_beam_owed;
  if (!o.horizon) return false;
  if (!snes_beam_owed_apply(o)) {
    o.horizon = 0;
    return false;
  }
  o.from = o.to;
  return o.snes->masterClock == clock;
}

// The first clock past masterClock that a sync cannot reach with one plain
// move (masterClock itself when even the next move is not plain): the
// conditions of snes_beam_move_plain, solved for the move's length.
inline uint64_t snes_beam_plain_horizon(const Snes* s) {
  const uint32_t start = s->hPos;
  if (g_snes_beam_hold || start >= kClocksPerLine || s->autoJoyTimer) return s->masterClock;
  const uint16_t line = s->vPos;
  if (line == kFirstVblankLine && start == 0 && s->autoJoyEnable) return s->masterClock;
  if (!g_snes_raster_irq_beam_off && snes_irq_point_on_line(s, line) >= 0) return s->masterClock;
  uint32_t room = kClocksPerLine - start;
  if (line <= 224 && start < kHdmaDot && kHdmaDot - start < room) room = kHdmaDot - start;
  return s->masterClock + room;
}

// Opens a record at the beam's current place (after a sync): the run core
// then moves it lazily while its clock stays below the returned horizon
// (0: no lazy move is possible from here).
inline uint64_t snes_beam_owe_open(Snes* s) {
  SnesBeamOwed& o = g_snes_beam_owed;
  const uint64_t h = snes_beam_plain_horizon(s);
  if (h <= s->masterClock) return 0;
  o.snes = s;
  o.from = o.to = s->masterClock;
  o.horizon = h;
  return h;
}

inline void snes_sync_master_clock(Snes* snes, uint64_t target) {
  snes_beam_settle();
  if (!snes || g_snes_beam_hold) return;
  if (target > snes->masterClock && snes_beam_move_plain(snes, target - snes->masterClock)) {
    snes->masterClock = target;
    return;
  }
  snes_sync_master_clock_full(snes, target);
}
