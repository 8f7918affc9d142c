// CX4 core: the record's life cycle, the conversion from master clocks to
// the chip's 20 MHz cycles, the step loop with its bus wait states, the
// two-page program cache, DMA, bus operations, the main-CPU register window,
// the vectors it supplies while it holds the bus, and the state blocks.
// Instructions are in cx4_ops.cpp; the data ROM and counters in cx4_rom.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/cx4_internal.h"
#include "base/saveload.h"

// Runs the chip on demand. cx4_sync turns elapsed master clocks into a cycle budget and calls
// step() until it is spent, while cx4_charge books each cost and completes a pending bus operation
// when its wait is over. The main CPU works through cx4_read and cx4_write, whose register writes
// mostly set flags that step() acts on during the next sync. These accesses don't sync by
// themselves, so they see the chip as the last cx4_sync left it.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the state blocks are copied as little-endian bytes");

// ---- Bus ------------------------------------------------------------------------

static bool rom_space(uint32_t a) {
  const uint32_t bank = a >> 16;
  // Banks $C0 and up are ROM throughout; banks $00-$3F and $80-$BF only in their upper half.
  return bank >= 0xC0 || ((bank & 0x40) == 0 && (a & 0x8000));
}

static bool sram_space(uint32_t a) {
  const uint32_t bank = a >> 16;
  return bank >= 0x70 && bank <= 0x77 && !(a & 0x8000);
}

static uint8_t io_read(Cx4* c, uint32_t off);
static void io_write(Cx4* c, uint32_t off, uint8_t v);

uint32_t cx4_bus_time(const Cx4* c, uint32_t a) {
  // The wait settings count extra cycles: the power-on value 3 makes a ROM access cost 4.
  if (rom_space(a)) return c->st.io.romWait + 1u;
  if (sram_space(a)) return c->st.io.ramWait + 1u;
  return 1;
}

// Banks with bit 22 clear below $8000: data RAM or the register window.
static int low_window(uint32_t a) {
  if ((a >> 16) & 0x40) return 0;
  const uint32_t off = a & 0xFFFF;
  // Both ranges reach the same 3,072 bytes, since callers index the RAM with the low 12 bits.
  if ((off >= 0x6000 && off < 0x6C00) || (off >= 0x7000 && off < 0x7C00)) return 1;
  if ((off >= 0x6C00 && off < 0x7000) || (off >= 0x7C00 && off < 0x8000)) return 2;
  return 0;
}

uint8_t cx4_bus_read(Cx4* c, uint32_t a) {
  a &= 0xFFFFFF;
  // Address bit 15 is dropped, so each bank adds 32 KiB: $018000 becomes offset 0x8000. The modulo
  // mirrors a smaller ROM, and the size test keeps it from dividing by zero.
  if (rom_space(a)) return c->romSize ? c->rom[(((a >> 1) & 0x1F8000) | (a & 0x7FFF)) % c->romSize] : 0;
  // The eight banks join into 256 KiB: $710000 becomes offset 0x8000, again mirrored to the real
  // size.
  if (sram_space(a)) return c->sramSize ? c->sram[((a & 0x7FFF) | ((a >> 1) & 0x38000)) % c->sramSize] : 0;
  switch (low_window(a)) {
    case 1: return c->st.ram[a & 0xFFF];
    case 2: return io_read(c, a & 0x3FF);
    default: return 0;
  }
}

void cx4_bus_write(Cx4* c, uint32_t a, uint8_t v) {
  a &= 0xFFFFFF;
  if (rom_space(a)) return;
  if (sram_space(a)) {
    if (c->sramSize) c->sram[((a & 0x7FFF) | ((a >> 1) & 0x38000)) % c->sramSize] = v;
    return;
  }
  switch (low_window(a)) {
    case 1: c->st.ram[a & 0xFFF] = v; break;
    case 2: io_write(c, a & 0x3FF, v); break;
    default: break;
  }
}

static void finish_bus(Cx4* c) {
  Cx4Io& io = c->st.io;
  // Cleared before the access, so a status read made by this very operation doesn't see itself as
  // busy.
  io.busBusy = 0;
  io.busCount = 0;
  if (io.busRead) {
    io.busRead = 0;
    c->st.reg.mbr = cx4_bus_read(c, io.busAddress);
  }
  if (io.busWrite) {
    io.busWrite = 0;
    // The data is taken from mbr now, at completion, while the address was latched when the
    // operation began.
    cx4_bus_write(c, io.busAddress, (uint8_t)c->st.reg.mbr);
  }
}

void cx4_charge(Cx4* c, uint32_t n) {
  // The budget may drop below zero; the debt stays and is paid from the clocks of the next sync.
  c->st.budget -= n;
  c->cycles += n;
  Cx4Io& io = c->st.io;
  if (io.busBusy) {
    // With busCount 4, four charges of 1 count 3, 2, 1 and then finish; one charge of 4 or more
    // finishes at once.
    if (n >= io.busCount)
      finish_bus(c);
    else
      io.busCount = (uint8_t)(io.busCount - n);
  }
}

void cx4_start_bus(Cx4* c, bool read, uint8_t count) {
  Cx4Io& io = c->st.io;
  io.busBusy = 1;
  io.busRead = read;
  io.busWrite = !read;
  io.busCount = count;
  // Latched here, so changing mar during the wait doesn't redirect the access.
  io.busAddress = c->st.reg.mar & 0xFFFFFF;
}

// ---- Cache, halts, DMA ----------------------------------------------------------------

// Brings the page PB into a cache slot; false when both slots are locked.
static bool cache_page(Cx4* c) {
  Cx4Io& io = c->st.io;
  // The request is dropped even if both slots turn out to be locked, so it isn't retried forever.
  io.cacheLoadPending = 0;
  // A page is 256 words, or 512 bytes: pb 3 with romBase 0x8000 gives 0x8600.
  const uint32_t page = ((uint32_t)c->st.reg.pb * 512 + io.romBase) & 0xFFFFFF;
  // A hit in either slot costs no cycles.
  if (io.tag[io.slot] == page) return true;
  if (io.tag[io.slot ^ 1] == page) {
    io.slot ^= 1;
    return true;
  }
  // The other slot is replaced first, which keeps the current page cached; a lock there falls back
  // to the current slot.
  uint8_t chosen = io.slot ^ 1;
  if (io.lock[chosen]) chosen = io.slot;
  if (io.lock[chosen]) return false;
  io.slot = chosen;
  io.tag[chosen] = page;
  for (uint32_t i = 0; i < 256; i++) {
    const uint32_t a = (page + 2 * i) & 0xFFFFFF;
    // One access time is charged for each word, although two bytes are read.
    cx4_charge(c, cx4_bus_time(c, a));
    const uint8_t lo = cx4_bus_read(c, a);
    c->st.cache[chosen][i] = (uint16_t)(lo | (cx4_bus_read(c, (a + 1) & 0xFFFFFF) << 8));
  }
  return true;
}

void cx4_halt_irq(Cx4* c) {
  c->st.io.halted = 1;
  // The halt takes effect even with interrupts disabled; only the flag and the line depend on the
  // setting.
  if (!c->st.io.irqDisable) {
    c->st.reg.irqFlag = 1;
    c->st.irqLine = 1;
  }
}

void cx4_advance_pc(Cx4* c) {
  Cx4Io& io = c->st.io;
  if (c->st.reg.pc != 255) {
    c->st.reg.pc++;
    return;
  }
  c->st.reg.pc = 0;
  // Code runs from slot 0 on into slot 1 and stops at the end of slot 1.
  if (io.slot == 1) {
    cx4_halt_irq(c);
    return;
  }
  io.slot = 1;
  if (io.lock[1]) {
    cx4_halt_irq(c);
    return;
  }
  // The page that follows comes from register p, so a program must set it before running off the
  // end of slot 0.
  c->st.reg.pb = c->st.reg.p;
  if (!cache_page(c)) cx4_halt_irq(c);
}

// A transfer inside ROM or inside save RAM locks the chip at that byte and
// stays pending, so an unlock ($7F53) starts it again from its first byte.
static void run_dma(Cx4* c) {
  Cx4Io& io = c->st.io;
  // The registers themselves aren't advanced. A length of 0 copies nothing and just clears the
  // request.
  for (uint32_t i = 0; i < io.dmaLength; i++) {
    const uint32_t s = (io.dmaSource + i) & 0xFFFFFF, d = (io.dmaTarget + i) & 0xFFFFFF;
    if ((rom_space(s) && rom_space(d)) || (sram_space(s) && sram_space(d))) {
      io.locked = 1;
      return;
    }
    // Source and target are charged separately: with romWait 3, a byte from ROM to data RAM costs
    // 4 + 1 cycles.
    cx4_charge(c, cx4_bus_time(c, s));
    const uint8_t v = cx4_bus_read(c, s);
    cx4_charge(c, cx4_bus_time(c, d));
    cx4_bus_write(c, d, v);
  }
  io.dmaPending = 0;
}

static void step(Cx4* c) {
  Cx4Io& io = c->st.io;
  // The order of these tests is the priority of the states. Cache load and DMA must come before
  // the halted test, because the registers request them only while the chip is halted.
  if (io.locked) {
    cx4_charge(c, 1);
    return;
  }
  if (io.suspended) {
    // A timed suspension is charged in one go; length 0 lasts until a write to $7F5D.
    if (io.suspendLength) {
      const uint32_t n = io.suspendLength;
      io.suspended = 0;
      io.suspendLength = 0;
      cx4_charge(c, n);
    } else {
      cx4_charge(c, 1);
    }
    return;
  }
  if (io.cacheLoadPending) {
    cache_page(c);
    return;
  }
  if (io.dmaPending) {
    run_dma(c);
    return;
  }
  if (io.halted) {
    cx4_charge(c, 1);
    return;
  }
  if (!cache_page(c)) {
    cx4_halt_irq(c);
    return;
  }
  // Fetched before the counter moves, since advancing can change slot and page. The instruction
  // then runs with pc already at the next word.
  const uint16_t word = c->st.cache[io.slot][c->st.reg.pc];
  cx4_advance_pc(c);
  cx4_charge(c, 1);
  c->instructions++;
  cx4_execute(c, word);
}

static bool idle(const Cx4* c) {
  const Cx4Io& io = c->st.io;
  // A halted chip with a bus operation still waiting isn't idle, as that operation needs cycles to
  // finish.
  return io.halted && !io.locked && !io.suspended && !io.cacheLoadPending && !io.dmaPending && !io.busBusy;
}

void cx4_sync(Cx4* c, uint64_t clock) {
  // inSync makes a nested call return at once instead of running step() inside step().
  if (!c || c->inSync) return;
  const uint64_t prev = c->lastClock;
  // Stored even when the clock went back, so counting restarts from the new value with no cycles
  // granted.
  c->lastClock = clock;
  if (clock <= prev) return;
  // The product can exceed 64 bits. Carrying the remainder makes many short syncs grant the same
  // number of cycles as one long one.
  const unsigned __int128 x = (unsigned __int128)(clock - prev) * kCx4Hz + c->st.remainder;
  c->st.budget += (int64_t)(x / kCx4MasterHz);
  c->st.remainder = (uint32_t)(x % kCx4MasterHz);
  if (c->st.budget < 1) return;
  // Time passed while idle is discarded; otherwise the next program would start with a burst of
  // saved cycles.
  if (idle(c)) {
    c->st.budget = 0;
    return;
  }
  c->inSync = 1;
  // Some steps cost nothing, such as a requested cache load that hits, so a positive budget alone
  // doesn't guarantee an end. The limit allows one step per budgeted cycle plus 4,096.
  const uint64_t limit = (uint64_t)c->st.budget + 4096;
  uint64_t steps = 0;
  while (c->st.budget > 0) {
    step(c);
    if (++steps >= limit && c->st.budget > 0) {
      static bool warned = false;
      if (!warned) fprintf(stderr, "[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n");
      warned = true;
      c->st.budget = 0;
    }
  }
  c->inSync = 0;
}

// ---- Life cycle ----------------------------------------------------------------------

static void power_on(Cx4* c) {
  // Clears data RAM, cache and registers together. The cycles and instructions totals lie outside
  // st and keep counting.
  memset(&c->st, 0, sizeof c->st);
  // The chip waits halted until a write to $7F4F starts it.
  c->st.io.halted = 1;
  c->st.io.romConfig = 1;
  c->st.io.romWait = 3;
  c->st.io.ramWait = 3;
  c->lastClock = 0;
  c->inSync = 0;
}

Cx4* cx4_create(uint8_t* rom, uint32_t romSize, uint8_t* ram, uint32_t ramSize) {
  Cx4* c = (Cx4*)calloc(1, sizeof(Cx4));
  if (!c) return nullptr;
  c->rom = rom;
  // A null buffer gets size 0, so the size tests in the bus functions also cover the missing
  // pointer.
  c->romSize = rom ? romSize : 0;
  c->sram = ram;
  c->sramSize = ram ? ramSize : 0;
  power_on(c);
  return c;
}

// Frees only the record; the ROM and save RAM buffers remain the caller's.
void cx4_destroy(Cx4* c) { free(c); }

void cx4_reset(Cx4* c) {
  if (c) power_on(c);
}

// ---- Main-CPU side ------------------------------------------------------------------------

static uint8_t status(const Cx4* c) {
  const Cx4Io& io = c->st.io;
  const bool busy = io.cacheLoadPending || io.dmaPending || io.busBusy;
  // Bit 6 means running or busy, bit 7 busy: a halted chip with DMA pending reads 0xC0, a running
  // one with no transfer 0x40, before the low two bits.
  return (uint8_t)((io.suspended ? 0x01 : 0) | (c->st.reg.irqFlag ? 0x02 : 0) | (!io.halted || busy ? 0x40 : 0) |
                   (busy ? 0x80 : 0));
}

static uint8_t byte_of(uint32_t v, uint32_t k) { return (uint8_t)(v >> (8 * k)); }

static void set_byte(uint32_t& v, uint32_t k, uint8_t b) {
  v = (v & ~(0xFFu << (8 * k))) | ((uint32_t)b << (8 * k));
}

// off: the window offset, address bits 0-9 ($7F40 is $340).
static uint8_t io_read(Cx4* c, uint32_t off) {
  const Cx4Io& io = c->st.io;
  // Sixteen 3-byte registers, seen at $7F80 and again at $7FC0. $7F84 gives i = 4, which is byte 1
  // of r[1].
  if ((off >= 0x380 && off < 0x3B0) || (off >= 0x3C0 && off < 0x3F0)) {
    const uint32_t i = off & 0x3F;
    return byte_of(c->st.reg.r[i / 3], i % 3);
  }
  if (off >= 0x360 && off < 0x380) return io.vectors[off - 0x360];
  switch (off) {
    case 0x340: case 0x341: case 0x342: return byte_of(io.dmaSource, off - 0x340);
    case 0x343: case 0x344: return byte_of(io.dmaLength, off - 0x343);
    case 0x345: case 0x346: case 0x347: return byte_of(io.dmaTarget, off - 0x345);
    case 0x348: return io.slot;
    case 0x349: case 0x34A: case 0x34B: return byte_of(io.romBase, off - 0x349);
    case 0x34C: return (uint8_t)(io.lock[1] * 2 + io.lock[0]);
    case 0x34D: case 0x34E: return byte_of(io.page, off - 0x34D);
    case 0x34F: return io.startPc;
    case 0x350: return (uint8_t)(io.romWait * 16 + io.ramWait);
    case 0x351: return io.irqDisable;
    case 0x352: return io.romConfig;
    case 0x358: case 0x35A: return 0;
    default: return off >= 0x353 && off <= 0x35F ? status(c) : 0;
  }
}

static void io_write(Cx4* c, uint32_t off, uint8_t v) {
  Cx4Io& io = c->st.io;
  if ((off >= 0x380 && off < 0x3B0) || (off >= 0x3C0 && off < 0x3F0)) {
    const uint32_t i = off & 0x3F;
    set_byte(c->st.reg.r[i / 3], i % 3, v);
    return;
  }
  if (off >= 0x360 && off < 0x380) {
    io.vectors[off - 0x360] = v;
    return;
  }
  switch (off) {
    case 0x340: case 0x341: case 0x342: set_byte(io.dmaSource, off - 0x340, v); break;
    case 0x343: io.dmaLength = (uint16_t)((io.dmaLength & 0xFF00) | v); break;
    case 0x344: io.dmaLength = (uint16_t)((io.dmaLength & 0x00FF) | (v << 8)); break;
    case 0x345: case 0x346: set_byte(io.dmaTarget, off - 0x345, v); break;
    case 0x347:
      set_byte(io.dmaTarget, 2, v);
      // The top target byte starts the transfer, so source, length and the lower target bytes must
      // be written first. While the chip runs, the write only stores the value.
      if (io.halted) io.dmaPending = 1;
      break;
    case 0x348:
      io.slot = v & 1;
      // Only requested here; step() loads the page during a later sync.
      if (io.halted) io.cacheLoadPending = 1;
      break;
    case 0x349: case 0x34A: case 0x34B: set_byte(io.romBase, off - 0x349, v); break;
    case 0x34C:
      io.lock[0] = v & 1;
      io.lock[1] = (v >> 1) & 1;
      break;
    case 0x34D: io.page = (uint16_t)((io.page & 0x7F00) | v); break;
    // The page has 15 bits; state_valid refuses anything larger.
    case 0x34E: io.page = (uint16_t)((io.page & 0x00FF) | ((v & 0x7F) << 8)); break;
    case 0x34F:
      io.startPc = v;
      // The value is stored in any case, but only a halted chip starts. The code page isn't loaded
      // here: the first step() does that through cache_page.
      if (io.halted) {
        cx4_note_run(c);
        io.halted = 0;
        c->st.reg.pc = v;
        c->st.reg.pb = io.page;
      }
      break;
    case 0x350:
      io.ramWait = v & 7;
      io.romWait = (v >> 4) & 7;
      break;
    case 0x351:
      io.irqDisable = v & 1;
      // Disabling also withdraws an interrupt that is already raised.
      if (io.irqDisable) {
        c->st.reg.irqFlag = 0;
        c->st.irqLine = 0;
      }
      break;
    case 0x352: io.romConfig = v & 1; break;
    case 0x353:
      // dmaPending is left alone, so a transfer that caused the lock is still waiting.
      io.locked = 0;
      io.halted = 1;
      break;
    case 0x355:
      io.suspended = 1;
      io.suspendLength = 0;
      break;
    case 0x356: case 0x357: case 0x358: case 0x359: case 0x35A: case 0x35B: case 0x35C:
      io.suspended = 1;
      // $7F56 gives 32 cycles and $7F5C gives 224, which still fits in a byte.
      io.suspendLength = (uint8_t)((off - 0x355) * 32);
      break;
    case 0x35D:
      io.suspended = 0;
      io.suspendLength = 0;
      break;
    // Clears the flag seen in the status byte; irqLine is left for cx4_irq_acknowledge.
    case 0x35E: c->st.reg.irqFlag = 0; break;
    default: break;
  }
}

static int cpu_window(uint16_t address) {
  // The same split as low_window, but on a 16-bit address: choosing the banks is up to the caller.
  if ((address >= 0x6000 && address < 0x6C00) || (address >= 0x7000 && address < 0x7C00)) return 1;
  if ((address >= 0x6C00 && address < 0x7000) || (address >= 0x7C00 && address < 0x8000)) return 2;
  return 0;
}

uint8_t cx4_read(Cx4* c, uint16_t address) {
  if (!c) return 0;
  switch (cpu_window(address)) {
    case 1: return c->st.ram[address & 0xFFF];
    case 2: return io_read(c, address & 0x3FF);
    default: return 0;
  }
}

void cx4_write(Cx4* c, uint16_t address, uint8_t value) {
  if (!c) return;
  switch (cpu_window(address)) {
    case 1: c->st.ram[address & 0xFFF] = value; break;
    case 2: io_write(c, address & 0x3FF, value); break;
    default: break;
  }
}

uint8_t* cx4_ram_ptr(Cx4* c, uint16_t address) {
  // The pointer leads straight into the record, so writes through it take effect at once, and it
  // dies with cx4_destroy.
  return c && cpu_window(address) == 1 ? &c->st.ram[address & 0xFFF] : nullptr;
}

bool cx4_owns_bus(Cx4* c) {
  // The same three conditions as the busy bit in status().
  return c && (c->st.io.cacheLoadPending || c->st.io.dmaPending || c->st.io.busBusy);
}

uint8_t cx4_read_vector_override(Cx4* c, uint16_t address) {
  if (!c) return 0;
  // Only the low six bits count. $FFEA gives 0x2A, which is vectors[10]; values below 0x20 read as
  // the registers from $7F40 on.
  const uint32_t a = address & 0x3F;
  if (a <= 0x12) return io_read(c, 0x340 + a);
  if (a == 0x18 || a == 0x1A) return 0;
  if (a < 0x20) return status(c);
  return c->st.io.vectors[a - 0x20];
}

bool cx4_irq_pending(Cx4* c) { return c && c->st.irqLine; }

void cx4_irq_acknowledge(Cx4* c) {
  // Lowers the line only; the flag in the status byte stays set until $7F5E or $7F51 clears it.
  if (c) c->st.irqLine = 0;
}

int cx4_locked(const Cx4* c) { return c && c->st.io.locked ? 1 : 0; }

// ---- State blocks ------------------------------------------------------------------------

static bool flag_ok(uint8_t v) { return v <= 1; }

// Slot, waits, pages and 24-bit registers outside their ranges would index
// past the cache or break the clock conversion, so such a block is refused.
static bool state_valid(const Cx4Saved& s) {
  const Cx4Regs& r = s.reg;
  const Cx4Io& io = s.io;
  if (r.pb > 0x7FFF || r.p > 0x7FFF || r.mul >> 48) return false;
  if (!flag_ok(r.n) || !flag_ok(r.z) || !flag_ok(r.c) || !flag_ok(r.v) || !flag_ok(r.irqFlag)) return false;
  const uint32_t regs24[] = {r.a, r.mbr, r.romData, r.ramData, r.mar, r.dpr};
  for (uint32_t v : regs24)
    if (v > 0xFFFFFF) return false;
  for (uint32_t v : r.r)
    if (v > 0xFFFFFF) return false;
  if (io.slot > 1 || io.romWait > 7 || io.ramWait > 7 || io.page > 0x7FFF) return false;
  // Only multiples of 32 up to 224 can come from the register writes.
  if (io.suspendLength % 32 || io.suspendLength > 224) return false;
  const uint8_t flags[] = {io.locked,    io.halted,           io.irqDisable, io.romConfig, io.suspended,
                           io.cacheLoadPending, io.lock[0], io.lock[1],   io.dmaPending, io.busBusy,
                           io.busRead,  io.busWrite};
  for (uint8_t f : flags)
    if (!flag_ok(f)) return false;
  const uint32_t addrs[] = {io.tag[0], io.tag[1], io.romBase, io.dmaSource, io.dmaTarget, io.busAddress};
  for (uint32_t v : addrs)
    if (v > 0xFFFFFF) return false;
  for (uint32_t e : s.stack)
    if (e > 0x7FFFFF) return false;
  // The remainder comes from a modulo by kCx4MasterHz, so a larger value can't be genuine.
  return flag_ok(s.irqLine) && s.remainder < kCx4MasterHz;
}

void cx4_saveload(Cx4* c, SaveLoadHandler* h) {
  if (!c || !h) return;
  Cx4Saved* block = (Cx4Saved*)malloc(sizeof(Cx4Saved));
  if (!block) {
    RtlStateStreamFail(h);
    return;
  }
  // The stream works on a copy. When loading, the live state is replaced only after the whole
  // block passes state_valid, so a refused block changes nothing.
  memcpy(block, &c->st, sizeof *block);
  // Eight blocks, contiguous in the record in stream order.
  static const size_t kBlocks[8] = {1024, 3072, 112, 84, 32, 1, 8, 4};
  uint8_t* at = reinterpret_cast<uint8_t*>(block);
  // Sizes and order must match the layout of Cx4Saved, because the pointer just walks through it:
  // 4,337 bytes in all, the first 1,024 being two cache slots of 256 words.
  for (size_t n : kBlocks) {
    saveload_bytes(h, at, n);
    at += n;
  }
  if (state_valid(*block))
    memcpy(&c->st, block, sizeof *block);
  else
    RtlStateStreamFail(h);
  free(block);
}

void cx4_saveload_clock(Cx4* c, SaveLoadHandler* h) {
  // The clock lies outside the saved record. Without it, the next cx4_sync after a load would
  // measure from the old time.
  if (c && h) saveload_bytes(h, &c->lastClock, sizeof c->lastClock);
}
