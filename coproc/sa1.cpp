// SA-1 core: the record's life cycle, the ROM block mapping, the main CPU's
// and the SA-1 CPU's views of the cartridge, both register files, the
// interrupt lines in both directions, the H/V timer, the run loop that steps
// the second CPU to a master-clock time, and the state block. The units the
// registers drive (DMA, character conversion, arithmetic, bit reader) live in
// sa1_units.cpp.
#include <cstdlib>
#include <cstring>

#include "coproc/sa1_internal.h"
#include "runtime/interp/interp816_core.h"
#include "base/saveload.h"
#include "runtime/interp/tier2_capture.h"

// Emulates the SA-1 side of a cartridge around one Sa1 record, whose st part holds the state that
// both CPUs change. The main CPU comes in through the sa1_cpu_ calls, the second CPU through
// sa1_bus_read and sa1_bus_write, and they meet in shared I-RAM, BW-RAM and the pend flags.
// Register writes and the timer only raise those flags; sa1_sync turns them into interpreter
// interrupts before the next step. Call sa1_create first, then alternate main-CPU accesses with
// sa1_sync to bring the chip up to date.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the state block is copied as little-endian bytes");

// The SA-1's interpreter steps straight over this chip's bus.
template <>
struct Interp816Bus<Sa1Cpu> {
  __attribute__((always_inline)) static uint8_t read(Sa1Cpu* s, uint32_t a) {
    return sa1_bus_read(static_cast<Sa1*>(s->user), a);
  }
  __attribute__((always_inline)) static void write(Sa1Cpu* s, uint32_t a, uint8_t v) {
    sa1_bus_write(static_cast<Sa1*>(s->user), a, v);
  }
  static bool read16(Sa1Cpu*, uint32_t, uint32_t, uint16_t*) { return false; }
  static bool write16(Sa1Cpu*, uint32_t, uint32_t, uint16_t, uint8_t) { return false; }
};

// ---- ROM block mapping ------------------------------------------------------------

int64_t sa1_rom_offset(const Sa1* c, uint8_t bank, uint16_t address) {
  // An empty ROM must stop here: sa1_mod treats size 0 as a power of two and would hand the
  // address back unchanged as an index.
  if (!c->romSize) return -1;
  const Sa1Regs& r = c->st.reg;
  uint32_t off;
  if (!(bank & 0x40)) {
    if (address < 0x8000) return -1;
    // Packs the 32 KB halves of banks 00-3F and 80-BF into a linear 4 MB space, so bits 20-21 give
    // the block. Bank 20 address 8000 becomes 100000, block 1; bank 80 address 8000 becomes
    // 200000, block 2.
    const uint32_t l = (bank >= 0x80 ? 0x200000u : 0u) | ((uint32_t)(bank & 0x7F) << 15) | (address & 0x7FFF);
    const uint32_t block = l >> 20;
    // With blockLo clear the block shows its own megabyte and blockMb is ignored. With it set and
    // blockMb[1] = 5, offset 100000 moves to 500000.
    off = r.blockLo[block] ? ((((uint32_t)r.blockMb[block] << 20) & 0x7FFFFF) | (l & 0xFFFFF)) : l;
  } else if (bank >= 0xC0) {
    const uint32_t l = ((uint32_t)(bank - 0xC0) << 16) | address;
    // Banks C0-FF follow blockMb whatever blockLo says. Bank D0 address 1234 is linear 101234,
    // block 1; with blockMb[1] = 5 it reads offset 501234.
    off = (((uint32_t)r.blockMb[l >> 20] << 20) & 0x7FFFFF) | (l & 0xFFFFF);
  } else {
    return -1;
  }
  // Offsets past the end wrap, so a ROM smaller than the mapped space repeats instead of being
  // overrun.
  return sa1_mod(off, c->romSize);
}

// The replacement vectors the SA-1 hands the main CPU; -1 when none applies.
static int vector_override(const Sa1* c, uint8_t bank, uint16_t address) {
  // Both vector pairs start at an even address, so address bit 0 picks the byte: a mainNmiVector
  // of 8123 gives 23 at FFEA and 81 at FFEB.
  if ((bank != 0x00 && bank != 0x80) || address < 0xFFEA) return -1;
  const Sa1Regs& r = c->st.reg;
  if ((address == 0xFFEA || address == 0xFFEB) && r.mainNmiSwitch)
    return (uint8_t)(r.mainNmiVector >> (8 * (address & 1)));
  if ((address == 0xFFEE || address == 0xFFEF) && r.mainIrqSwitch)
    return (uint8_t)(r.mainIrqVector >> (8 * (address & 1)));
  return -1;
}

uint8_t sa1_rom_read(Sa1* c, uint8_t bank, uint16_t address, uint8_t openBus) {
  const int v = vector_override(c, bank, address);
  if (v >= 0) return (uint8_t)v;
  const int64_t off = sa1_rom_offset(c, bank, address);
  return off < 0 ? openBus : c->rom[off];
}

// ---- BW-RAM ---------------------------------------------------------------------

uint8_t sa1_bw_read(Sa1* c, uint32_t a) { return c->bwSize ? c->bw[sa1_mod(a, c->bwSize)] : c->st.openBus; }

static bool bw_writable(const Sa1* c, uint32_t a) {
  const Sa1Regs& r = c->st.reg;
  // Either CPU's enable lifts the protection for both. Otherwise the first 256 << protExp bytes
  // are refused: protExp 2 protects 0-3FF and lets 400 through, while the power-on value 15 covers
  // the whole 256 KB range compared here.
  return r.mainBwEnable || r.sa1BwEnable || (a & 0x3FFFF) >= (256u << r.protExp);
}

void sa1_bw_write(Sa1* c, uint32_t a, uint8_t v) {
  if (c->bwSize && bw_writable(c, a)) c->bw[sa1_mod(a, c->bwSize)] = v;
}

// Pixel P of the bitmap view: 2 or 4 bits a pixel, packed low pixel first.
static uint8_t bitmap_read(Sa1* c, uint32_t p) {
  // Pixel 5 at 2 bits is byte 1, shifted by 2; at 4 bits it is byte 2, shifted by 4.
  if (c->st.reg.bitmap2bpp) return (uint8_t)((sa1_bw_read(c, p >> 2) >> ((p & 3) * 2)) & 3);
  return (uint8_t)((sa1_bw_read(c, p >> 1) >> ((p & 1) * 4)) & 15);
}

static void bitmap_write(Sa1* c, uint32_t p, uint8_t v) {
  if (!c->bwSize) return;
  const bool two = c->st.reg.bitmap2bpp;
  // Changes one pixel by read-modify-write and keeps its neighbours in the byte; value bits above
  // the pixel depth are dropped. Protection is judged on the byte address, not the pixel number.
  const uint32_t a = two ? p >> 2 : p >> 1;
  const uint32_t shift = two ? (p & 3) * 2 : (p & 1) * 4;
  const uint8_t mask = (uint8_t)((two ? 3 : 15) << shift);
  if (!bw_writable(c, a)) return;
  uint8_t& b = c->bw[sa1_mod(a, c->bwSize)];
  b = (uint8_t)((b & ~mask) | ((v << shift) & mask));
}

// ---- Interrupts -------------------------------------------------------------------

int sa1_cpu_irq_pending(Sa1* c) {
  if (!c) return 0;
  const Sa1Regs& r = c->st.reg;
  // The pend flags are recorded even while disabled, so enabling a source later raises the line at
  // once. Asking does not acknowledge; the main CPU does that through 2202.
  return (r.mainIrqEnable && r.pendMainIrq) || (r.mainCcIrqEnable && r.pendCcIrq);
}

// Decided before every SA-1 step. The IRQ line follows its sources; the NMI
// is entered once per pending edge, since its pending flag stays set until
// the handler clears it and the NMI is not masked by I.
static void decide_interrupt(Sa1* c) {
  Sa1Regs& r = c->st.reg;
  c->st.intKind = 0;
  // NMI wins over IRQ. An NMI that arrives while enNmi is clear is not marked served, so it is
  // still entered once the enable is set.
  if (r.enNmi && r.pendNmi && !r.nmiServed) {
    c->st.intKind = 1;
    c->cpu->nmiPending = 1;
    r.nmiServed = 1;
    return;
  }
  // Recomputed from the flags before a step, so the request drops by itself when the handler
  // acknowledges the last enabled source through 220B.
  const bool irq = (r.enTimer && r.pendTimer) || (r.enDma && r.pendDma) || (r.enIrqFromMain && r.pendIrqFromMain);
  c->cpu->irqPending = irq;
  if (irq) c->st.intKind = 2;
}

// ---- Timer ------------------------------------------------------------------------

static void timer_advance(Sa1* c, uint32_t n) {
  Sa1Saved& s = c->st;
  const Sa1Regs& r = s.reg;
  const uint32_t lineLength = r.timerLinear ? 2048 : 1364;
  // With no compare enabled nothing can fire, so the counters jump by division. With 1364-clock
  // lines, h = 1360 and n = 8 give one new line and h = 4.
  if (!r.timerH && !r.timerV) {
    const uint32_t h = s.h + n;
    const uint32_t lines = h / lineLength;
    s.h = h % lineLength;
    s.v = (uint16_t)(r.timerLinear ? (s.v + lines) & 0x1FF : (s.v + lines) % 262);
    return;
  }
  const uint32_t hFire = (uint32_t)r.hCompare * 4;
  // Steps clock by clock so that the equality test cannot jump over the compare point inside a
  // long instruction.
  for (uint32_t i = 0; i < n; i++) {
    bool wrapped = false;
    // The test is >= rather than == because a switch from linear to 1364-clock lines can leave h
    // already beyond the shorter line.
    if (++s.h >= lineLength) {
      s.h = 0;
      wrapped = true;
      s.v = (uint16_t)(r.timerLinear ? (s.v + 1) & 0x1FF : (s.v + 1u >= 262 ? 0 : s.v + 1u));
    }
    // H alone fires on every line, H and V together at that position on line vCompare, and V alone
    // on the wrap into that line. Since hFire is in clocks, an hCompare of 341 or more never
    // matches a 1364-clock line.
    if (r.timerH) {
      if (s.h == hFire && (!r.timerV || s.v == r.vCompare)) s.reg.pendTimer = 1;
    } else if (wrapped && s.v == r.vCompare) {
      s.reg.pendTimer = 1;
    }
  }
}

// ---- Main CPU's view ---------------------------------------------------------------

static uint8_t main_status(const Sa1* c) {
  const Sa1Regs& r = c->st.reg;
  return (uint8_t)((r.msgToMain & 15) | (r.mainNmiSwitch << 4) | (r.pendCcIrq << 5) | (r.mainIrqSwitch << 6) |
                   (r.pendMainIrq << 7));
}

static void set_low(uint16_t& v, uint8_t b) { v = (uint16_t)((v & 0xFF00) | b); }
static void set_high(uint16_t& v, uint8_t b) { v = (uint16_t)((v & 0x00FF) | (b << 8)); }

static void write_2200(Sa1* c, uint8_t v) {
  Sa1Regs& r = c->st.reg;
  r.msgToSa1 = v & 15;
  // A new request clears nmiServed even if the previous NMI is still pending, so it counts as a
  // fresh edge and is entered again.
  if (v & 0x10) {
    r.pendNmi = 1;
    r.nmiServed = 0;
  }
  if (v & 0x80) r.pendIrqFromMain = 1;
  const uint8_t held = (v >> 5) & 1;
  // Only the change from held to released restarts the CPU, so r.held must keep its old value
  // until this test is done. The PC is set after interp816_reset because that call loads its own
  // vector from the bus. Execution begins in bank 0 at resetVector, with the SA-1's I-RAM writes
  // disabled until it sets 222A.
  if (r.held && !held) {
    interp816_reset(c->cpu);
    c->cpu->regPC = r.resetVector;
    c->cpu->regPB = 0;
    c->cpu->waiting = 0;
    c->cpu->stopped = 0;
    r.sa1IramEnable = 0;
  }
  r.irqFromMainBit = v >> 7;
  r.wait = (v >> 6) & 1;
  r.held = held;
  r.nmiFromMainBit = (v >> 4) & 1;
}

static void main_reg_write(Sa1* c, uint16_t a, uint8_t v) {
  Sa1Regs& r = c->st.reg;
  switch (a) {
    case 0x2200: write_2200(c, v); break;
    case 0x2201:
      r.mainIrqEnable = v >> 7;
      r.mainCcIrqEnable = (v >> 5) & 1;
      break;
    case 0x2202:
      if (v & 0x80) r.pendMainIrq = 0;
      if (v & 0x20) r.pendCcIrq = 0;
      break;
    case 0x2203: set_low(r.resetVector, v); break;
    case 0x2204: set_high(r.resetVector, v); break;
    case 0x2205: set_low(r.nmiVector, v); break;
    case 0x2206: set_high(r.nmiVector, v); break;
    case 0x2207: set_low(r.irqVector, v); break;
    case 0x2208: set_high(r.irqVector, v); break;
    case 0x2220: case 0x2221: case 0x2222: case 0x2223:
      r.blockMb[a - 0x2220] = v & 7;
      r.blockLo[a - 0x2220] = v >> 7;
      break;
    case 0x2224: r.mainWindowBank = v & 0x1F; break;
    case 0x2226: r.mainBwEnable = v >> 7; break;
    case 0x2228: r.protExp = v & 15; break;
    case 0x2229: r.mainIramEnable = v; break;
    default:
      if (a >= 0x2231 && a <= 0x2237) sa1_unit_write(c, a, v);
      break;
  }
}

// Bit 6 clear means banks 00-3F and 80-BF, the ones that carry registers, I-RAM and the 8 KB
// BW-RAM window.
static bool low_bank(uint8_t bank) { return !(bank & 0x40); }

// The BW-RAM byte address the main CPU reaches, or -1.
static int64_t main_bw_address(const Sa1* c, uint8_t bank, uint16_t address) {
  // The window shows one 8 KB piece of BW-RAM: with mainWindowBank 3, address 6010 is byte 6010,
  // and with 4 it is byte 8010.
  if (low_bank(bank) && address >= 0x6000 && address < 0x8000)
    return ((uint32_t)c->st.reg.mainWindowBank << 13) | (address & 0x1FFF);
  if (bank >= 0x40 && bank <= 0x4F) return ((uint32_t)(bank & 0x0F) << 16) | address;
  return -1;
}

uint8_t sa1_cpu_read(Sa1* c, uint8_t bank, uint16_t address, uint8_t openBus) {
  if (!c) return openBus;
  // Stored before the access because sa1_bw_read returns st.openBus when there is no BW-RAM;
  // replaced below by the byte actually read.
  c->st.openBus = openBus;
  uint8_t v;
  const int64_t bw = main_bw_address(c, bank, address);
  if (low_bank(bank) && address >= 0x2200 && address < 0x2400) {
    v = address == 0x2300 ? main_status(c) : openBus;
  } else if (low_bank(bank) && address >= 0x3000 && address < 0x3800) {
    v = c->st.iram[address & 0x7FF];
  } else if (bw >= 0) {
    // While cc1 is set, BW-RAM reads are answered by the conversion unit instead of the stored
    // bytes.
    v = c->st.cc1 ? sa1_cc1_read(c, (uint32_t)bw) : sa1_bw_read(c, (uint32_t)bw);
  } else {
    v = sa1_rom_read(c, bank, address, openBus);
  }
  c->st.openBus = v;
  return v;
}

void sa1_cpu_write(Sa1* c, uint8_t bank, uint16_t address, uint8_t value) {
  if (!c) return;
  c->st.openBus = value;
  const int64_t bw = main_bw_address(c, bank, address);
  if (low_bank(bank) && address >= 0x2200 && address < 0x2400) {
    main_reg_write(c, address, value);
  } else if (low_bank(bank) && address >= 0x3000 && address < 0x3800) {
    // One enable bit covers 256 bytes of I-RAM: a write to 3100 needs bit 1, one to 3700 bit 7. A
    // refused write still changes openBus.
    if ((c->st.reg.mainIramEnable >> ((address >> 8) & 7)) & 1) c->st.iram[address & 0x7FF] = value;
  } else if (bw >= 0) {
    sa1_bw_write(c, (uint32_t)bw, value);
  }
}

// Gives direct access to the backing storage, without the conversion, write protection or openBus
// update of the calls above. A ROM pointer reflects the block mapping at the time of the call, so
// it goes stale when 2220-2223 change. Register addresses yield null because sa1_rom_offset
// rejects them.
uint8_t* sa1_cpu_memory_ptr(Sa1* c, uint8_t bank, uint16_t address) {
  if (!c) return nullptr;
  if (low_bank(bank) && address >= 0x3000 && address < 0x3800) return &c->st.iram[address & 0x7FF];
  const int64_t bw = main_bw_address(c, bank, address);
  if (bw >= 0) return c->bwSize ? &c->bw[sa1_mod((uint32_t)bw, c->bwSize)] : nullptr;
  // A replaced vector is built from a register and has no byte to point at.
  if (vector_override(c, bank, address) >= 0) return nullptr;
  const int64_t off = sa1_rom_offset(c, bank, address);
  return off < 0 ? nullptr : &c->rom[off];
}

// ---- SA-1 CPU's view --------------------------------------------------------------

static uint8_t sa1_status(const Sa1* c) {
  const Sa1Regs& r = c->st.reg;
  return (uint8_t)((r.msgToSa1 & 15) | (r.pendNmi << 4) | (r.pendDma << 5) | (r.pendTimer << 6) |
                   (r.pendIrqFromMain << 7));
}

static uint8_t sa1_reg_read(Sa1* c, uint16_t a) {
  Sa1Saved& s = c->st;
  switch (a) {
    case 0x2301: return sa1_status(c);
    case 0x2302:
      // Reading 2302 freezes both counters, so 2303-2305 describe the same moment; it has to be
      // read first. At h = 1200 the latch is 300, read as 2C and then 01.
      s.reg.latchH = (uint16_t)(s.h >> 2);
      s.reg.latchV = s.v;
      return (uint8_t)(s.h >> 2);
    case 0x2303: return (uint8_t)(s.reg.latchH >> 8);
    case 0x2304: return (uint8_t)s.reg.latchV;
    case 0x2305: return (uint8_t)(s.reg.latchV >> 8);
    default: return a >= 0x2306 && a <= 0x230D ? sa1_unit_read(c, a) : 0xFF;
  }
}

static void sa1_reg_write(Sa1* c, uint16_t a, uint8_t v) {
  Sa1Regs& r = c->st.reg;
  switch (a) {
    case 0x2209:
      r.msgToMain = v & 15;
      r.mainNmiSwitch = (v >> 4) & 1;
      r.mainIrqSwitch = (v >> 6) & 1;
      r.irqToMainBit = v >> 7;
      // Writing bit 7 as 0 does not withdraw the request; pendMainIrq stays until the main CPU
      // clears it through 2202.
      if (v & 0x80) r.pendMainIrq = 1;
      break;
    case 0x220A:
      r.enNmi = (v >> 4) & 1;
      r.enDma = (v >> 5) & 1;
      r.enTimer = (v >> 6) & 1;
      r.enIrqFromMain = v >> 7;
      break;
    case 0x220B:
      // nmiServed must fall together with the flag, leaving the latch ready for the next NMI.
      if (v & 0x10) {
        r.pendNmi = 0;
        r.nmiServed = 0;
      }
      if (v & 0x20) r.pendDma = 0;
      if (v & 0x40) r.pendTimer = 0;
      if (v & 0x80) r.pendIrqFromMain = 0;
      break;
    case 0x220C: set_low(r.mainNmiVector, v); break;
    case 0x220D: set_high(r.mainNmiVector, v); break;
    case 0x220E: set_low(r.mainIrqVector, v); break;
    case 0x220F: set_high(r.mainIrqVector, v); break;
    case 0x2210:
      r.timerH = v & 1;
      r.timerV = (v >> 1) & 1;
      r.timerLinear = v >> 7;
      break;
    case 0x2211:
      c->st.h = 0;
      c->st.v = 0;
      break;
    case 0x2212: set_low(r.hCompare, v); break;
    case 0x2213: set_high(r.hCompare, v); break;
    case 0x2214: set_low(r.vCompare, v); break;
    case 0x2215: set_high(r.vCompare, v); break;
    case 0x2225:
      r.sa1WindowBank = v & 0x7F;
      r.sa1Bitmap = v >> 7;
      break;
    case 0x2227: r.sa1BwEnable = v >> 7; break;
    case 0x222A: r.sa1IramEnable = v; break;
    default:
      if ((a >= 0x2230 && a <= 0x2239) || (a >= 0x223F && a <= 0x2254) || (a >= 0x2258 && a <= 0x225B))
        sa1_unit_write(c, a, v);
      break;
  }
}

// A ROM-path access waits a cycle while the main CPU is itself on ROM.
static void rom_path_wait(Sa1* c) {
  const uint32_t m = c->st.mainBus;
  const uint32_t bank = m >> 16;
  // The main CPU counts as being on ROM in the upper half of a low bank or anywhere in C0-FF,
  // judged by the last address given to sa1_set_cpu_bus_address. The extra cycle costs two master
  // clocks in sa1_sync.
  if ((!(bank & 0x40) && (m & 0x8000)) || bank >= 0xC0) c->st.wait++;
}

uint8_t sa1_bus_read(Sa1* c, uint32_t a) {
  Sa1Saved& s = c->st;
  a &= 0xFFFFFF;
  const uint8_t bank = (uint8_t)(a >> 16);
  const uint16_t off = (uint16_t)a;
  uint8_t v;
  // While an interrupt is being decided or entered, vector reads come from the SA-1's registers
  // instead of ROM. Native and emulation mode use different addresses, so all four pairs are
  // caught, and intKind rather than the address selects NMI or IRQ.
  if (s.intKind && bank == 0 && off >= 0xFFEA && (off == 0xFFEA || off == 0xFFEB || off == 0xFFEE || off == 0xFFEF ||
                                                   off == 0xFFFA || off == 0xFFFB || off == 0xFFFE || off == 0xFFFF)) {
    const uint16_t vec = s.intKind == 1 ? s.reg.nmiVector : s.reg.irqVector;
    v = (uint8_t)(vec >> (8 * (off & 1)));
  } else if (low_bank(bank) && off >= 0x8000) {
    rom_path_wait(c);
    v = sa1_rom_read(c, bank, off, s.openBus);
  } else if (low_bank(bank) && (off < 0x0800 || (off >= 0x3000 && off < 0x3800))) {
    v = s.iram[off & 0x7FF];
  } else if (low_bank(bank) && off >= 0x2200 && off < 0x2400) {
    v = sa1_reg_read(c, off);
  } else if (low_bank(bank) && off >= 0x6000) {
    s.wait++;
    // In bitmap mode p counts pixels, not bytes, so the 8 KB window spans 2 KB of BW-RAM at 2 bits
    // a pixel or 4 KB at 4 bits.
    const uint32_t p = ((uint32_t)s.reg.sa1WindowBank << 13) | (off & 0x1FFF);
    v = s.reg.sa1Bitmap ? bitmap_read(c, p) : sa1_bw_read(c, p);
  } else if (bank >= 0x40 && bank <= 0x5F) {
    s.wait++;
    v = sa1_bw_read(c, a - 0x400000);
  } else if (bank >= 0x60 && bank <= 0x6F) {
    s.wait++;
    v = bitmap_read(c, a - 0x600000);
  } else {
    // Takes banks C0-FF and also the unmapped gaps, for which sa1_rom_read returns the open bus
    // value.
    rom_path_wait(c);
    v = sa1_rom_read(c, bank, off, s.openBus);
  }
  s.openBus = v;
  return v;
}

void sa1_bus_write(Sa1* c, uint32_t a, uint8_t v) {
  Sa1Saved& s = c->st;
  a &= 0xFFFFFF;
  s.openBus = v;
  const uint8_t bank = (uint8_t)(a >> 16);
  const uint16_t off = (uint16_t)a;
  // ROM ignores the write but still costs the possible wait cycle.
  if (low_bank(bank) && off >= 0x8000) {
    rom_path_wait(c);
  } else if (low_bank(bank) && (off < 0x0800 || (off >= 0x3000 && off < 0x3800))) {
    if ((s.reg.sa1IramEnable >> ((off >> 8) & 7)) & 1) s.iram[off & 0x7FF] = v;
  } else if (low_bank(bank) && off >= 0x2200 && off < 0x2400) {
    sa1_reg_write(c, off, v);
  } else if (low_bank(bank) && off >= 0x6000) {
    s.wait++;
    const uint32_t p = ((uint32_t)s.reg.sa1WindowBank << 13) | (off & 0x1FFF);
    if (s.reg.sa1Bitmap) bitmap_write(c, p, v);
    else sa1_bw_write(c, p, v);
  } else if (bank >= 0x40 && bank <= 0x5F) {
    s.wait++;
    sa1_bw_write(c, a - 0x400000, v);
  } else if (bank >= 0x60 && bank <= 0x6F) {
    s.wait++;
    bitmap_write(c, a - 0x600000, v);
  } else {
    rom_path_wait(c);
  }
}

// ---- Life cycle ---------------------------------------------------------------------

static void power_on(Sa1* c) {
  // Also zeroes the clocks and I-RAM; BW-RAM and the observer lie outside st and survive.
  memset(&c->st, 0, sizeof c->st);
  Sa1Regs& r = c->st.reg;
  // The chip starts held, so sa1_sync only passes time until the main CPU writes 2200 with bit 5
  // clear.
  r.held = 1;
  for (uint8_t i = 0; i < 4; i++) r.blockMb[i] = i;
  r.protExp = 15;
  // Zero would be refused by state_valid, so a freshly reset chip must already carry a legal bit
  // count.
  r.vlBits = 16;
  interp816_reset(c->cpu);
  interp816_set_brk_hook_enabled(c->cpu, 0);
  // The vector fetch above went through the bus: put back what it touched.
  c->st.openBus = 0xFF;
  c->st.wait = 0;
}

// The record's own callbacks (the plain step and interp816_reset use them).
static uint8_t bus_read_cb(void* user, uint32_t a) { return sa1_bus_read(static_cast<Sa1*>(user), a); }
static void bus_write_cb(void* user, uint32_t a, uint8_t v) { sa1_bus_write(static_cast<Sa1*>(user), a, v); }

Sa1* sa1_create(uint8_t* rom, uint32_t romSize, uint8_t* ram, uint32_t ramSize) {
  Sa1* c = (Sa1*)calloc(1, sizeof(Sa1));
  if (!c) return nullptr;
  c->rom = rom;
  // A null buffer gets size 0, which lets the access paths test the size alone.
  c->romSize = rom ? romSize : 0;
  c->bw = ram;
  c->bwSize = ram ? ramSize : 0;
  // The record is plain interpreter state; Sa1Cpu only names the bus.
  c->cpu = static_cast<Sa1Cpu*>(interp816_init(c, bus_read_cb, bus_write_cb));
  if (!c->cpu) {
    free(c);
    return nullptr;
  }
  power_on(c);
  return c;
}

void sa1_destroy(Sa1* c) {
  if (!c) return;
  interp816_free(c->cpu);
  free(c);
}

void sa1_reset(Sa1* c) {
  if (c) power_on(c);
}

void sa1_set_cpu_bus_address(Sa1* c, uint32_t address) {
  if (c) c->st.mainBus = address & 0xFFFFFF;
}

int sa1_set_observer(Sa1* c, const uint32_t* pcs, int count, Sa1ObserverFn fn, void* user) {
  if (!c || count > 4) return 0;
  if (!fn) {
    c->observer = nullptr;
    c->observerUser = nullptr;
    c->watchCount = 0;
    return 1;
  }
  if (count < 1 || !pcs) return 0;
  // All addresses are checked before anything is stored, so a bad one leaves the old watch list
  // intact.
  for (int i = 0; i < count; i++)
    if (pcs[i] > 0xFFFFFF) return 0;
  memcpy(c->watch, pcs, sizeof(uint32_t) * (size_t)count);
  c->watchCount = (uint32_t)count;
  c->observer = fn;
  c->observerUser = user;
  return 1;
}

uint64_t sa1_instructions_executed(const Sa1* c) { return c ? c->st.instructions : 0; }
uint64_t sa1_master_clock(const Sa1* c) { return c ? c->st.clock : 0; }

// ---- Run loop -------------------------------------------------------------------------

static void observe(Sa1* c) {
  Sa1Cpu* cpu = c->cpu;
  if (cpu->stopped || cpu->nmiPending) return;
  if (cpu->irqPending && !cpu->flagI) return;
  if (cpu->waiting && !cpu->irqPending) return;
  const uint32_t pc = (uint32_t)cpu->regPB << 16 | cpu->regPC;
  for (uint32_t i = 0; i < c->watchCount; i++) {
    if (c->watch[i] != pc) continue;
    const Sa1ObserverEvent e = {pc, c->st.clock, c->st.iram, c->bw, 2048, c->bwSize, cpu->regX};
    c->observed++;
    c->observer(c->observerUser, &e);
    // Leaving at the first match gives one event per step even if an address is listed twice.
    return;
  }
}

static int run_step(Sa1Cpu* cpu) {
  if (__builtin_expect((s_phase_ms | s_oh_on) != 0, 0)) return interp816_runOpcode(cpu);
  return step<false>(cpu);
}

void sa1_sync(Sa1* c, uint64_t target) {
  if (!c || c->st.clock >= target) return;
  Sa1Saved& s = c->st;
  Sa1Cpu* cpu = c->cpu;
  // The main CPU's instruction is in flight: keep its PC for the guest bus.
  const uint32_t mainPc = g_interp816_cur_pc;
  while (s.clock < target) {
    if (s.reg.held || s.reg.wait) {
      // Rounds up to an even count because running steps also move the clock by twos: from 996 to
      // a target of 1001 it advances 6, to 1002. The timer keeps counting while the CPU is held or
      // waiting.
      const uint64_t delta = (target - s.clock + 1) & ~1ull;
      s.clock += delta;
      timer_advance(c, (uint32_t)delta);
      continue;
    }
    decide_interrupt(c);
    s.wait = 0;
    if (c->observer) observe(c);
    // Taken before the step, which may change the PC and the mode flags that the capture needs.
    const uint32_t pc = (uint32_t)cpu->regPB << 16 | cpu->regPC;
    const uint8_t mode = (uint8_t)(cpu->flagM << 1 | cpu->flagX), emulation = cpu->flagE;
    int cycles = run_step(cpu);
    // At least one cycle must pass, or a step that reports none would keep this loop from ending.
    if (cycles < 1) cycles = 1;
    if (g_tier2_capture_active) tier2_capture_cpu_instruction(1, pc, mode, emulation, (uint32_t)cycles);
    // One SA-1 cycle is two master clocks, and s.wait was filled by the bus accesses of this step:
    // 3 cycles plus 1 wait make 8 clocks.
    const uint32_t delta = ((uint32_t)cycles + s.wait) * 2;
    s.clock += delta;
    timer_advance(c, delta);
    s.instructions++;
    // The vector replacement ends with the step; later reads of those addresses go to ROM again.
    s.intKind = 0;
  }
  g_interp816_cur_pc = mainPc;
}

// ---- State block -------------------------------------------------------------------------

static bool flag_ok(uint8_t v) { return v <= 1; }

// Shift counts, row counters and beam positions outside their ranges would
// index past I-RAM's character areas or break the shifts and the timer, so
// such a block is refused.
static bool state_valid(const Sa1Saved& s) {
  const Sa1Regs& r = s.reg;
  // These must be exactly 0 or 1, since the status reads shift several of them into place and a 2
  // would spill into the neighbouring bit.
  const uint8_t flags[] = {r.irqFromMainBit, r.wait,          r.held,          r.nmiFromMainBit, r.mainIrqEnable,
                           r.mainCcIrqEnable, r.nmiServed,    r.irqToMainBit,  r.mainIrqSwitch,  r.mainNmiSwitch,
                           r.enIrqFromMain,   r.enTimer,      r.enDma,         r.enNmi,          r.timerLinear,
                           r.timerV,          r.timerH,       r.sa1Bitmap,     r.mainBwEnable,   r.sa1BwEnable,
                           r.dmaEnable,       r.dmaPriority,  r.dmaCc,         r.dmaCcType1,     r.dmaDestBw,
                           r.ccEnd,           r.bitmap2bpp,   r.mathCumulative, r.mathDivide,    r.mathOverflow,
                           r.vlAuto,          r.pendMainIrq,  r.pendCcIrq,     r.pendIrqFromMain, r.pendTimer,
                           r.pendDma,         r.pendNmi,      s.cc1};
  for (uint8_t f : flags)
    if (!flag_ok(f)) return false;
  for (int i = 0; i < 4; i++)
    if (!flag_ok(r.blockLo[i]) || r.blockMb[i] > 7) return false;
  if (r.msgToSa1 > 15 || r.msgToMain > 15 || r.mainWindowBank > 0x1F || r.sa1WindowBank > 0x7F || r.protExp > 15)
    return false;
  if (r.dmaSource > 3 || r.ccWidth > 5 || r.ccDepth > 2) return false;
  if (r.dmaSrc > 0xFFFFFF || r.dmaDst > 0xFFFFFF || r.vlAddress > 0xFFFFFF || s.mainBus > 0xFFFFFF) return false;
  if (r.mathResult >> 40 || r.vlBits < 1 || r.vlBits > 16 || r.vlOffset > 7) return false;
  return s.h < 2048 && s.v < 512 && s.brfRow < 16 && s.intKind <= 2;
}

void sa1_saveload(Sa1* c, SaveLoadHandler* h) {
  if (!c || !h) return;
  Sa1Saved* block = (Sa1Saved*)malloc(sizeof(Sa1Saved));
  if (!block) {
    RtlStateStreamFail(h);
    return;
  }
  // Works on copies so that a refused or failed load leaves the running chip untouched. When
  // saving, the same path writes the copies out and then puts identical values back.
  Interp816State cpu = *c->cpu;
  memcpy(block, &c->st, sizeof *block);
  interp816_saveload(&cpu, h);
  // The sizes follow the fields of Sa1Saved in order and add up to 2210 bytes, its packed size. A
  // changed field needs a matching change here, or the stream and the struct drift apart.
  static const size_t kBlocks[] = {128, 2048, 8, 8, 4, 2, 1, 1, 1, 1, 4, 4};
  uint8_t* at = reinterpret_cast<uint8_t*>(block);
  for (size_t n : kBlocks) {
    saveload_bytes(h, at, n);
    at += n;
  }
  if (state_valid(*block)) {
    memcpy(&c->st, block, sizeof *block);
    // Copies just the register block that starts at regA, so the bus callbacks and user pointer
    // set by sa1_create stay in place.
    memcpy(&c->cpu->regA, &cpu.regA, INTERP816_SAVE_BLOCK_SIZE);
  } else {
    RtlStateStreamFail(h);
  }
  free(block);
}
