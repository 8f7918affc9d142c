// SuperFX core: the record's life cycle, timing against the master clock,
// the GSU bus decode, the ROM and RAM buffers, the instruction cache, the
// main-CPU register window and memory access, and the 696-byte state block.
// Instructions and plotting are in superfx_ops.cpp; hooks, the job log and
// the replays in superfx_host.cpp.
#include <cstdlib>
#include <cstring>

#include "coproc/superfx_internal.h"
#include "base/saveload.h"

// Steps the GSU against a clock budget and gives the main CPU its view of the chip's registers,
// ROM and RAM. superfx_sync turns elapsed master clocks into budget; sfx_run_one spends it through
// sfx_step_clocks, which also completes the buffered ROM read and RAM write as their countdowns
// run out. A CPU write to the high byte of R15 sets GO and notifies the host code, and steps then
// execute instructions instead of idling. The saved state is one packed SuperFxState copied whole;
// the hook address lives outside it and is rebuilt on load.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the state block is copied as little-endian bytes");

// ---- Bus ------------------------------------------------------------------------

uint8_t sfx_bus_read(const SuperFx* c, uint32_t a) {
  const uint8_t bank = (uint8_t)(a >> 16);
  // Bit 15 is dropped and the bank bits move down one place, so each bank shows 32 KB twice:
  // 0x010000 and 0x018000 both read offset 0x8000. The mask reaches every byte of the image only
  // if its size is a power of two.
  if (bank <= 0x3F) return c->rom[(((a >> 1) & 0x1F8000) | (a & 0x7FFF)) & c->romMask];
  if (bank <= 0x5F) return c->rom[a & c->romMask];
  if ((bank == 0x70 || bank == 0x71) && c->ram) return c->ram[a & c->ramMask];
  return 0;
}

void sfx_bus_write(SuperFx* c, uint32_t a, uint8_t v) {
  const uint8_t bank = (uint8_t)(a >> 16);
  if ((bank == 0x70 || bank == 0x71) && c->ram) c->ram[a & c->ramMask] = v;
}

// ---- Timing ---------------------------------------------------------------------

void sfx_step_clocks(SuperFx* c, uint32_t n) {
  SuperFxState& s = c->s;
  // The byte is read when the countdown ends, not when it starts, so it uses ROMBR and R14 as they
  // stand then. The clamp keeps a step longer than the wait from wrapping the unsigned count.
  if (s.romCount) {
    s.romCount -= n < s.romCount ? n : s.romCount;
    if (!s.romCount) {
      s.sfr &= ~SFR_R;
      s.romByte = sfx_bus_read(c, ((uint32_t)s.rombr << 16) | s.r[14].v);
    }
  }
  if (s.ramCount) {
    s.ramCount -= n < s.ramCount ? n : s.ramCount;
    if (!s.ramCount && s.rambr <= 1) sfx_bus_write(c, ((uint32_t)(0x70 + s.rambr) << 16) | s.ramBufAddr, s.ramBufByte);
  }
  // May go below zero when a step overshoots; the debt stays and is taken from the clocks the next
  // sync adds.
  s.budget -= n;
}

void sfx_start_rom_fetch(SuperFx* c) {
  c->s.sfr |= SFR_R;
  c->s.romCount = sfx_bus_time(c);
}

// ---- Instruction cache -------------------------------------------------------------

void sfx_invalidate_cache(SuperFx* c) { memset(c->s.cacheValid, 0, sizeof c->s.cacheValid); }

uint8_t sfx_read_opcode(SuperFx* c, uint16_t pc) {
  SuperFxState& s = c->s;
  // The distance wraps at 16 bits, so a PC just below CBR gives a large value (0x7FFF - 0x8000 is
  // 0xFFFF) and counts as outside the 512-byte window.
  const uint32_t d = (uint16_t)(pc - s.cbr);
  const uint32_t bank = (uint32_t)s.pbr << 16;
  if (d > 511) {
    // An uncached fetch first waits out the buffer transfer that occupies the same bus: ROM for
    // banks below 0x60, RAM from there up.
    const uint32_t owed = s.pbr < 0x60 ? s.romCount : s.ramCount;
    if (owed) sfx_step_clocks(c, owed);
    sfx_step_clocks(c, sfx_bus_time(c));
    return sfx_bus_read(c, bank | pc);
  }
  if (s.cacheValid[d >> 4]) {
    sfx_step_clocks(c, sfx_cache_time(c));
    return s.cache[d];
  }
  // A miss loads the whole 16-byte line. With CBR 0x8000 and PC 0x8025, d is 0x25, bytes 0x8020 to
  // 0x802F fill cache[0x20] to cache[0x2F] and flag 2 is set, at a cost of 16 bus times.
  const uint32_t line = d & ~15u;
  const uint16_t from = (uint16_t)((s.cbr + line) & 0xFFF0);
  for (uint32_t i = 0; i < 16; i++) {
    sfx_step_clocks(c, sfx_bus_time(c));
    s.cache[line + i] = sfx_bus_read(c, bank | (uint16_t)(from + i));
  }
  s.cacheValid[d >> 4] = 1;
  return s.cache[d];
}

// ---- Steps ------------------------------------------------------------------------

void sfx_run_one(SuperFx* c) {
  SuperFxState& s = c->s;
  if (!(s.sfr & SFR_GO)) {
    sfx_step_clocks(c, 6);
    return;
  }
  if (c->hookCount && c->hookAddr != kSfxHookNone && sfx_run_hooks(c)) return;
  // The byte executed is the one fetched a step earlier, and the next is fetched before it runs,
  // so the byte after a jump still executes. hookAddr therefore names the byte now entering the
  // pipe, which the next step checks against the hooks.
  const uint8_t op = s.pipe;
  c->hookAddr = ((uint32_t)s.pbr << 16) | s.r[15].v;
  s.pipe = sfx_read_opcode(c, s.r[15].v);
  // Cleared before execution so that the test below sees only a write by this instruction; a flag
  // left by a CPU write to R15 would otherwise suppress the increment.
  s.r[15].written = 0;
  sfx_execute(c, op);
  if (s.r[14].written) {
    s.r[14].written = 0;
    sfx_start_rom_fetch(c);
  }
  if (s.r[15].written)
    s.r[15].written = 0;
  else
    s.r[15].v++;
}

// Ignores the budget and the pending host work, so maxSteps is the sole limit on a job that does
// not stop. A chip that is already idle returns true at once.
bool sfx_run_to_stop(SuperFx* c, uint32_t maxSteps) {
  for (uint32_t i = 0; i < maxSteps; i++) {
    if (!(c->s.sfr & SFR_GO)) return true;
    sfx_run_one(c);
  }
  return !(c->s.sfr & SFR_GO);
}

// An idle chip only burns 6 clocks a step; with no buffer or host work
// pending the steps are taken in one go, to the same budget.
static uint32_t idle_steps(SuperFx* c, uint32_t left) {
  const SuperFxState& s = c->s;
  if ((s.sfr & SFR_GO) || s.romCount || s.ramCount || sfx_host_pending(c)) return 0;
  // With a budget of 20 this gives 3 steps and leaves 2. The caller's budget is above 5, so need
  // is at least 1 and a return of 0 means the chip is not simply idle.
  const uint64_t need = (uint64_t)s.budget / 6;  // ceil((budget - 5) / 6): steps until it is 5 or less
  const uint32_t k = need < left ? (uint32_t)need : left;
  c->s.budget -= (int64_t)k * 6;
  return k;
}

void superfx_sync(SuperFx* c, uint64_t clock) {
  if (!c) return;
  SuperFxState& s = c->s;
  // A clock that ran backwards becomes the new base and the old budget is dropped; the unsigned
  // difference below would otherwise be enormous.
  if (clock < s.lastClock) {
    s.lastClock = clock;
    s.budget = 0;
    return;
  }
  s.budget += (int64_t)(clock - s.lastClock);
  // Moved on before the steps run, because sfx_host_on_stop works out the stop time as lastClock
  // less the unspent budget.
  s.lastClock = clock;
  uint32_t steps = 0;
  while (s.budget > 5 && steps < kSfxMaxSyncSteps) {
    const uint32_t idle = idle_steps(c, kSfxMaxSyncSteps - steps);
    if (idle) {
      steps += idle;
      continue;
    }
    sfx_run_one(c);
    steps++;
    // Host work waits until the step is complete, so a replay does not start in the middle of an
    // instruction.
    if (sfx_host_pending(c)) sfx_host_after_step(c);
  }
}

// ---- Life cycle ---------------------------------------------------------------------

static void power_on(SuperFx* c) {
  memset(&c->s, 0, sizeof c->s);
  c->s.vcr = 4;
  c->s.pipe = 0x01;
  // Tag 0 is a real position (x 0 to 7, y 0), so the zero fill alone would not mark the pixel
  // caches empty.
  c->s.pix[0].tag = c->s.pix[1].tag = -1;
  c->hookAddr = kSfxHookNone;
  c->redirect = 0;
  c->redirectAddr = 0;
}

static uint32_t mask_of(uint32_t size) { return size ? size - 1 : 0; }

SuperFx* superfx_create(uint8_t* rom, uint32_t romSize, uint8_t* ram, uint32_t ramSize) {
  SuperFx* c = (SuperFx*)calloc(1, sizeof(SuperFx));
  if (!c) return nullptr;
  static uint8_t noRom = 0;
  // Without ROM the pointer goes to one zero byte with mask 0, so bus reads need no null test;
  // romSize 0 is what makes the CPU side answer open bus.
  c->rom = rom && romSize ? rom : &noRom;
  c->romSize = rom ? romSize : 0;
  c->romMask = rom ? mask_of(romSize) : 0;
  c->ram = ramSize ? ram : nullptr;
  c->ramSize = c->ram ? ramSize : 0;
  c->ramMask = mask_of(c->ramSize);
  power_on(c);
  return c;
}

void superfx_destroy(SuperFx* c) {
  if (!c) return;
  sfx_host_free(c);
  free(c);
}

void superfx_reset(SuperFx* c) {
  if (!c) return;
  // This also puts lastClock back to 0, so the next sync counts from clock 0.
  power_on(c);
  sfx_host_reset(c);
}

// ---- Queries ------------------------------------------------------------------------

int superfx_is_running(const SuperFx* c) { return c && (c->s.sfr & SFR_GO) ? 1 : 0; }
int superfx_irq_line(const SuperFx* c) { return c && c->s.irqLine ? 1 : 0; }
uint16_t superfx_reg(const SuperFx* c, int n) { return c ? c->s.r[n & 15].v : 0; }

// Setting R15 here moves the program counter without setting GO, unlike the CPU's register write.
void superfx_set_reg(SuperFx* c, int n, uint16_t value) {
  if (!c) return;
  n &= 15;
  c->s.r[n].v = value;
  c->s.r[n].written = 1;
  if (n == 14) sfx_start_rom_fetch(c);
}

uint8_t superfx_ram_peek(const SuperFx* c, uint16_t offset) {
  if (!c) return 0;
  const SuperFxState& s = c->s;
  // A byte still waiting in the RAM buffer is newer than the one in memory, so it is answered
  // first.
  if (s.ramCount && s.ramBufAddr == offset) return s.ramBufByte;
  return sfx_bus_read(c, ((uint32_t)(0x70 + (s.rambr & 1)) << 16) | offset);
}

// ---- Main-CPU side --------------------------------------------------------------------

uint8_t superfx_cpu_read_io(SuperFx* c, uint16_t address) {
  if (!c) return 0;
  SuperFxState& s = c->s;
  const uint16_t a = address & 0x3FF;
  if (a < 0x20) return (uint8_t)(s.r[a >> 1].v >> ((a & 1) * 8));
  if (a >= 0x100) return s.cache[(a - 0x100 + s.cbr) & 0x1FF];
  switch (a) {
    case 0x30:
      return (uint8_t)s.sfr;
    case 0x31: {
      // The value is taken before the flag is cleared, so the read that acknowledges the interrupt
      // still reports it.
      const uint8_t v = (uint8_t)(s.sfr >> 8);
      s.sfr &= ~SFR_IRQ;
      s.irqLine = 0;
      return v;
    }
    case 0x34:
      return s.pbr;
    case 0x36:
      return s.rombr;
    case 0x3B:
      return s.vcr;
    case 0x3C:
      return s.rambr;
    case 0x3E:
      return (uint8_t)s.cbr;
    case 0x3F:
      return (uint8_t)(s.cbr >> 8);
    default:
      return 0;
  }
}

void superfx_cpu_write_io(SuperFx* c, uint16_t address, uint8_t value) {
  if (!c) return;
  SuperFxState& s = c->s;
  const uint16_t a = address & 0x3FF;
  if (a < 0x20) {
    SfxReg& r = s.r[a >> 1];
    r.v = (a & 1) ? (uint16_t)((r.v & 0x00FF) | (value << 8)) : (uint16_t)((r.v & 0xFF00) | value);
    r.written = 1;
    // Either half of R14 restarts the countdown. Since the byte is read only at its end, a quick
    // low-then-high pair fetches from the complete address.
    if ((a >> 1) == 14) sfx_start_rom_fetch(c);
    // Only the high byte starts the chip, so the low byte of R15 must be written first. GO is set
    // before the host call because the captures taken there must be copies of a running chip.
    if (a == 0x1F) {
      s.sfr |= SFR_GO;
      sfx_host_on_start(c);
    }
    return;
  }
  if (a >= 0x100) {
    const uint32_t i = (a - 0x100 + s.cbr) & 0x1FF;
    s.cache[i] = value;
    // A line becomes valid when its last byte arrives, so an upload has to write each 16-byte line
    // in ascending order.
    if ((i & 15) == 15) s.cacheValid[i >> 4] = 1;
    return;
  }
  switch (a) {
    case 0x30: {
      const bool wasGo = s.sfr & SFR_GO;
      s.sfr = (uint16_t)((s.sfr & 0xFF00) | value);
      // Only the change from running to stopped resets the cache base; writing 0 to an idle chip
      // leaves the cache alone.
      if (wasGo && !(s.sfr & SFR_GO)) {
        s.cbr = 0;
        sfx_invalidate_cache(c);
      }
      break;
    }
    case 0x31:
      s.sfr = (uint16_t)((s.sfr & 0x00FF) | (value << 8));
      break;
    case 0x33:
      s.bramr = value & 1;
      break;
    case 0x34:
      s.pbr = value & 0x7F;
      // Cached lines are known only by their distance from CBR, so bytes from the old bank would
      // still hit after the change.
      sfx_invalidate_cache(c);
      break;
    case 0x37:
      s.cfgr = value & 0xA0;
      break;
    case 0x38:
      s.scbr = value;
      break;
    case 0x39:
      s.clsr = value & 1;
      break;
    case 0x3A:
      s.scmr = value & 0x3F;
      break;
    default:
      break;
  }
}

// The interrupt vectors the CPU sees while the GSU holds the ROM bus.
static const uint8_t kRomBusVectors[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};

uint8_t superfx_cpu_read_rom(SuperFx* c, uint32_t offset, uint8_t openBus) {
  if (!c || !c->romSize) return openBus;
  // Only the low four address bits count here, so the 16 bytes repeat over the whole ROM area.
  if ((c->s.sfr & SFR_GO) && (c->s.scmr & 0x10)) return kRomBusVectors[offset & 15];
  return c->rom[offset & c->romMask];
}

uint8_t superfx_cpu_read_ram(SuperFx* c, uint32_t offset, uint8_t openBus) {
  if (!c || !c->ram) return openBus;
  if ((c->s.sfr & SFR_GO) && (c->s.scmr & 0x08)) return openBus;
  return c->ram[offset & c->ramMask];
}

void superfx_cpu_write_ram(SuperFx* c, uint32_t offset, uint8_t value) {
  if (c && c->ram) c->ram[offset & c->ramMask] = value;
}

// ---- State block ----------------------------------------------------------------------

// A block whose register numbers, banks, cache base, countdowns or pixel
// tags lie outside what the chip can hold would index past its tables or
// stall it, so it is refused whole.
static bool state_valid(const SuperFxState& s) {
  if (s.sreg > 15 || s.dreg > 15) return false;
  if (s.pbr > 0x7F || s.rombr > 0x7F || s.rambr > 1) return false;
  // Line fills mask the address to a multiple of 16, so an unaligned base would load bytes that do
  // not match their cache index.
  if (s.cbr & 15) return false;
  if (s.romCount > 6 || s.ramCount > 6) return false;
  if (s.scmr > 0x3F || s.por > 0x1F || (s.cfgr & ~0xA0) || s.clsr > 1 || s.bramr > 1) return false;
  for (int i = 0; i < 2; i++)
    if (s.pix[i].tag < -1 || s.pix[i].tag >= (256 << 5)) return false;
  for (int i = 0; i < 16; i++)
    if (s.r[i].written > 1) return false;
  for (int i = 0; i < 32; i++)
    if (s.cacheValid[i] > 1) return false;
  return true;
}

void superfx_saveload(SuperFx* c, SaveLoadHandler* h) {
  if (!c || !h) return;
  SuperFxState block;
  memcpy(&block, &c->s, sizeof block);
  saveload_bytes(h, &block, sizeof block);
  // One path serves both directions: an unchanged block means a save, or a load of the same state,
  // and there is nothing to apply. The live state stays untouched until a changed block has been
  // checked.
  if (memcmp(&block, &c->s, sizeof block) == 0) return;
  if (!state_valid(block)) {
    RtlStateStreamFail(h);
    return;
  }
  memcpy(&c->s, &block, sizeof block);
  // After a step that does not write R15, it stands one past the byte in the pipe, so R15 0x8001
  // gives hook address 0x8000.
  c->hookAddr = (c->s.sfr & SFR_GO) ? (((uint32_t)c->s.pbr << 16) | (uint16_t)(c->s.r[15].v - 1)) : kSfxHookNone;
  c->redirect = 0;
}
