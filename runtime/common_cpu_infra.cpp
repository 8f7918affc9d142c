// Guest memory bus: work RAM, the I/O window hand-off to the register layer,
// cartridge decode by board type, save-RAM mapping, access costs and the
// dormant paced variants. The write logs live in cpu_wlog.cpp.
#include "runtime/common_cpu_infra.h"

#include <cstdlib>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_wlog.h"
#include "snes/cart.h"
#include "snes/snes.h"

// Answers each guest CPU load and store by deciding from bank and address whether work RAM, the
// I/O window or the cartridge is meant. Word accesses have direct paths of their own and fall back
// to the byte functions where the two bytes fall in different regions. Cartridge accesses depend
// further on the board type and on the save-RAM offset, where -1 means no save RAM at that
// address. The open-bus byte in the CPU state is handed from access to access, so its updates must
// keep bus order. The paced variants charge an access to the master clock and then perform the
// same access.
uint8_t g_ram[0x20000];
uint8_t g_memsel = 0;
uint64_t g_main_cpu_cycles_estimate = 0;
uint64_t g_apu_pace_cycles_estimate = 0;
uint8_t* g_sram = nullptr;
int32_t g_sram_size = 0;
uint8_t* g_rom = nullptr;
CpuStageWindowStoreHook g_stage_window_store_hook = nullptr;

static inline Cart* bus_cart() { return g_snes ? g_snes->cart : nullptr; }

// The cartridge sees every CPU access (the SA-1 arbitrates on it); same
// effect as cart_note_cpu_bus, kept inline because it runs on every access.
static inline void bus_note(uint8_t bank, uint16_t address) {
  if (g_snes && g_snes->cart) g_snes->cart->cpuBus = static_cast<uint32_t>(bank) << 16 | address;
}

// Bit 6 is clear in banks $00-$3F and $80-$BF, the ones that show the I/O window and the low work
// RAM mirror.
static inline bool in_io_window(uint8_t bank, uint16_t address) {
  return !(bank & 0x40) && address >= 0x2000 && address < 0x6000;
}

static inline void bus_count_io(uint16_t address) {
  g_main_cpu_cycles_estimate += 256;
  // These addresses reach the APU ports, so they count towards its pace as well. A word access
  // counts once, like a byte.
  if (address >= 0x2140 && address < 0x2180) g_apu_pace_cycles_estimate += 256;
}

static inline bool is_coproc_reg(const Cart* cart, uint8_t bank, uint16_t address) {
  if (address < 0x6000 || address >= 0x8000) return false;
  if (cart->type == CART_CX4) return !(bank & 0x40);
  // The mask accepts banks $00-$1F and $80-$9F. The same addresses in $20-$3F and $A0-$BF are save
  // RAM on these boards, so the two never claim one address.
  if (cart->type == CART_DSP1 || cart->type == CART_DSP1_HIROM) return (bank & 0x60) == 0;
  return false;
}

// Called after a byte is stored, so the hook finds the new value in work RAM.
static inline void stage_hook(uint16_t offset) {
  if (g_stage_window_store_hook && offset >= 0x1E72 && offset <= 0x1E79)
    g_stage_window_store_hook(offset, g_interp816_cur_pc);
}

int32_t cpu_sram_offset(uint8_t bank, uint16_t address) {
  const Cart* cart = bus_cart();
  if (!g_sram || g_sram_size <= 0 || !cart) return -1;
  // Masking repeats a small save RAM through its window, which holds for power-of-two sizes: with
  // 8 KB, offset $2004 becomes $0004.
  const uint32_t mask = static_cast<uint32_t>(g_sram_size) - 1;
  switch (cart->type) {
    case CART_LOROM:
      if (cart_lorom_sram_window(bank, address))
        return static_cast<int32_t>((static_cast<uint32_t>(bank & 0x0F) << 15 | address) & mask);
      return -1;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      if ((bank & 0x60) == 0x20 && address >= 0x6000 && address < 0x8000)
        return static_cast<int32_t>((address & 0x1FFFu) & mask);
      return -1;
    case CART_HIROM:
      // Each bank adds an 8 KB page: $21:6004 gives $42004, and with 32 KB of save RAM the mask
      // leaves $2004.
      if (!(bank & 0x40) && address >= 0x6000 && address < 0x8000)
        return static_cast<int32_t>((((static_cast<uint32_t>(bank) << 13) & 0x7FFFF) | (address & 0x1FFF)) & mask);
      return -1;
    default:
      return -1;
  }
}

// ROM or save RAM when no board-specific path claims the address.
static uint8_t read_generic_cart(uint8_t bank, uint16_t address) {
  const int32_t off = cpu_sram_offset(bank, address);
  if (off >= 0) return g_sram[off];
  return *RomPtr(static_cast<uint32_t>(bank) << 16 | address);
}

// Cartridge area, byte. open is the current open-bus byte.
static uint8_t read_cart8(uint8_t bank, uint16_t address, uint8_t open) {
  Cart* cart = bus_cart();
  if (!cart) return read_generic_cart(bank, address);
  switch (cart->type) {
    case CART_SUPERFX:
    case CART_SA1:
      return cart_read(cart, bank, address);
    case CART_CX4:
    case CART_DSP1:
    case CART_DSP1_HIROM:
      // The chip's registers are tested before save RAM and ROM, since reading them goes through
      // the chip and not through memory.
      if (is_coproc_reg(cart, bank, address)) return cart_read(cart, bank, address);
      return read_generic_cart(bank, address);
    case CART_LOROM:
      // The game's own board: ROM at $8000 and above is always the LoROM
      // mapping, so skip the pointer lookup (same byte as RomPtr gives).
      if (address >= 0x8000 && cart->rom && cart->romSize) {
        // Each bank holds 32 KB, and $01:8010 and $81:8010 both give $8010. A power-of-two image
        // is repeated with a mask, another size with the slower remainder.
        const uint32_t lo = static_cast<uint32_t>(bank & 0x7F) << 15 | (address & 0x7FFF);
        const uint32_t size = cart->romSize;
        return cart->rom[(size & (size - 1)) == 0 ? lo & (size - 1) : lo % size];
      }
      [[fallthrough]];
    default: {
      const int32_t off = cpu_sram_offset(bank, address);
      if (off >= 0) return g_sram[off];
      // Without save RAM nothing answers here on this board, so the last byte on the bus is
      // returned.
      if (cart->type == CART_LOROM && !(bank & 0x40) && address >= 0x6000 && address < 0x8000) return open;
      return *RomPtr(static_cast<uint32_t>(bank) << 16 | address);
    }
  }
}

uint8_t cpu_read8(CpuState* s, uint8_t bank, uint16_t address) {
  bus_note(bank, address);
  uint8_t v;
  if (bank == 0x7E) {
    v = g_ram[address];
  } else if (bank == 0x7F) {
    v = g_ram[0x10000 + address];
  } else if (address <= 0x1FFF && !(bank & 0x40)) {
    v = g_ram[address];
  } else if (in_io_window(bank, address)) {
    bus_count_io(address);
    v = ReadRegOpenBus(address, s->open_bus);
  } else {
    v = read_cart8(bank, address, s->open_bus);
  }
  // Updated last, because the register and cartridge reads above need the previous byte as their
  // open-bus value.
  s->open_bus = v;
  return v;
}

// True when p and p + 1 both lie inside the cartridge's ROM image.
static bool rom_has_next_byte(const uint8_t* p) {
  const Cart* cart = bus_cart();
  if (!cart || !cart->rom || cart->romSize < 2) return false;
  // Compared as integers, because p need not point into the image, and ordering unrelated pointers
  // has no defined result. For a $8000 byte image, offset $7FFE passes and $7FFF does not.
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(cart->rom);
  return a >= lo && a - lo + 1 < cart->romSize;
}

static uint16_t read_cart16(CpuState* s, uint8_t bank, uint16_t address) {
  Cart* cart = bus_cart();
  const uint16_t next = static_cast<uint16_t>(address + 1);
  uint8_t lo, hi;
  // These boards decode the whole cartridge area themselves, so both bytes go to them without a
  // look at save RAM or ROM.
  if (cart && (cart->type == CART_SUPERFX || cart->type == CART_SA1)) {
    lo = cart_read(cart, bank, address);
    hi = cart_read(cart, bank, next);
  } else if (cart && is_coproc_reg(cart, bank, address)) {
    const uint8_t kind = cart->type;
    lo = cart_read(cart, bank, address);
    s->open_bus = lo;
    // Looked up again after the first access. The high byte goes to the chip only while the same
    // board type is present and the address is still in its window; after $7FFF comes $8000, which
    // takes the general path.
    Cart* now = bus_cart();
    if (now && now->type == kind && address != 0x7FFF) hi = cart_read(now, bank, next);
    else hi = cpu_read8(s, bank, next);
  } else if (const int32_t off = cpu_sram_offset(bank, address); off >= 0) {
    lo = g_sram[off];
    s->open_bus = lo;
    // The high byte is translated on its own, because address + 1 may leave the window or wrap
    // round the save RAM.
    const int32_t off2 = cpu_sram_offset(bank, next);
    hi = off2 >= 0 ? g_sram[off2] : cpu_read8(s, bank, next);
  } else if (cart && cart->type == CART_LOROM && !(bank & 0x40) && address >= 0x6000 && address < 0x8000) {
    // Two byte reads let the high byte see the low one as its open-bus value.
    lo = cpu_read8(s, bank, address);
    hi = cpu_read8(s, bank, next);
  } else {
    // The high byte is the image's next byte; at the image's last byte it is
    // read through its own translation instead, so nothing past the image is read.
    const uint8_t* p = RomPtr(static_cast<uint32_t>(bank) << 16 | address);
    lo = p[0];
    s->open_bus = lo;
    hi = rom_has_next_byte(p) ? p[1] : cpu_read8(s, bank, next);
  }
  s->open_bus = hi;
  return static_cast<uint16_t>(lo | hi << 8);
}

uint16_t cpu_read16(CpuState* s, uint8_t bank, uint16_t address) {
  bus_note(bank, address);
  if (bank == 0x7E || bank == 0x7F) {
    const uint32_t base = bank == 0x7F ? 0x10000u : 0u;
    // The cast wraps inside the bank: the word at $7E:FFFF takes its high byte from $7E:0000, not
    // from $7F:0000.
    const uint8_t hi = g_ram[base + static_cast<uint16_t>(address + 1)];
    s->open_bus = hi;
    return static_cast<uint16_t>(g_ram[base + address] | hi << 8);
  }
  if (!(bank & 0x40)) {
    if (address < 0x1FFF) {
      const uint8_t hi = g_ram[address + 1];
      s->open_bus = hi;
      return static_cast<uint16_t>(g_ram[address] | hi << 8);
    }
    if (address == 0x1FFF) {
      const uint8_t lo = g_ram[0x1FFF];
      // Set before the second read, which passes it on to the register layer as the open-bus byte.
      s->open_bus = lo;
      const uint8_t hi = cpu_read8(s, bank, 0x2000);  // an I/O access
      return static_cast<uint16_t>(lo | hi << 8);
    }
    if (address < 0x6000) {
      bus_count_io(address);
      uint16_t v;
      // The APU ports are read as one word through a single call. Other registers are read low
      // byte first, with that byte as the open-bus value for the high one.
      if (address >= 0x2140 && address < 0x2180) {
        v = ReadRegWord(address);
      } else {
        const uint8_t lo = ReadRegOpenBus(address, s->open_bus);
        const uint8_t hi = ReadRegOpenBus(static_cast<uint16_t>(address + 1), lo);
        v = static_cast<uint16_t>(lo | hi << 8);
      }
      s->open_bus = static_cast<uint8_t>(v >> 8);
      return v;
    }
  }
  return read_cart16(s, bank, address);
}

static void write_cart8(uint8_t bank, uint16_t address, uint8_t value) {
  Cart* cart = bus_cart();
  if (cart) {
    if (cart->type == CART_SUPERFX || cart->type == CART_SA1) {
      cart_write(cart, bank, address, value);
      return;
    }
    if (is_coproc_reg(cart, bank, address)) {
      cart_write(cart, bank, address, value);
      return;
    }
  }
  const int32_t off = cpu_sram_offset(bank, address);
  if (off >= 0) g_sram[off] = value;
  // Anything else is ROM: dropped.
}

void cpu_write8(CpuState* s, uint8_t bank, uint16_t address, uint8_t value) {
  bus_note(bank, address);
  // Logged before the store, while memory still holds the old value.
  if (g_cpu_wlog_flags) cpu_wlog_write(s, bank, address, value, 1);
  s->open_bus = value;
  if (bank == 0x7E) {
    g_ram[address] = value;
    stage_hook(address);
  } else if (bank == 0x7F) {
    g_ram[0x10000 + address] = value;
  } else if (address <= 0x1FFF && !(bank & 0x40)) {
    g_ram[address] = value;
    stage_hook(address);
  } else if (in_io_window(bank, address)) {
    bus_count_io(address);
    WriteReg(address, value);
  } else {
    write_cart8(bank, address, value);
  }
}

// Word store into work RAM at offset base + address (address < $FFFF, or < $1FFF in the mirror).
static inline void wram_store16(uint32_t offset, uint16_t value, bool hooked) {
  g_ram[offset] = value & 0xFF;
  g_ram[offset + 1] = value >> 8;
  // A word at $1E71 also writes $1E72, so the range starts one lower than for bytes. The hook runs
  // once for each word and gets the word's own offset, except that $1E74 and $1E78 are reported as
  // $1E75 and $1E79.
  if (hooked && g_stage_window_store_hook && offset >= 0x1E71 && offset <= 0x1E79) {
    const uint16_t at = static_cast<uint16_t>(offset == 0x1E74 || offset == 0x1E78 ? offset + 1 : offset);
    g_stage_window_store_hook(at, g_interp816_cur_pc);
  }
}

static void write_cart16(CpuState* s, uint8_t bank, uint16_t address, uint16_t value) {
  Cart* cart = bus_cart();
  const uint16_t next = static_cast<uint16_t>(address + 1);
  const uint8_t lo = value & 0xFF, hi = value >> 8;
  if (cart && (cart->type == CART_SUPERFX || cart->type == CART_SA1)) {
    cart_write(cart, bank, address, lo);
    cart_write(cart, bank, next, hi);
  } else if (cart && is_coproc_reg(cart, bank, address)) {
    const uint8_t kind = cart->type;
    // The low byte goes first, and the board is looked up again before the high one, as in the
    // word read.
    cart_write(cart, bank, address, lo);
    Cart* now = bus_cart();
    if (now && now->type == kind && address != 0x7FFF) cart_write(now, bank, next, hi);
    else cpu_write8(s, bank, next, hi);
  } else {
    const int32_t off = cpu_sram_offset(bank, address);
    const int32_t off2 = cpu_sram_offset(bank, next);
    if (off >= 0) {
      g_sram[off] = lo;
      if (off2 >= 0) g_sram[off2] = hi;
      else cpu_write8(s, bank, next, hi);
    } else if (off2 >= 0) {
      g_sram[off2] = hi;
    }
  }
  s->open_bus = hi;
}

void cpu_write16(CpuState* s, uint8_t bank, uint16_t address, uint16_t value) {
  bus_note(bank, address);
  if (g_cpu_wlog_flags) cpu_wlog_write(s, bank, address, value, 2);
  s->open_bus = value & 0xFF;
  if (bank == 0x7E || bank == 0x7F) {
    if (address == 0xFFFF) {  // the word would wrap inside the bank
      cpu_write8(s, bank, 0xFFFF, value & 0xFF);
      cpu_write8(s, bank, 0x0000, value >> 8);
      return;
    }
    // Only bank $7E reports to the hook; $7F is the upper half of work RAM, at $10000 and above.
    wram_store16(bank == 0x7F ? 0x10000u + address : address, value, bank == 0x7E);
    s->open_bus = value >> 8;
    return;
  }
  if (!(bank & 0x40)) {
    if (address < 0x1FFF) {
      wram_store16(address, value, true);
      s->open_bus = value >> 8;
      return;
    }
    // The word straddles work RAM and the I/O window. Two byte writes send the high byte to
    // register $2000 and not to $2000 in work RAM.
    if (address == 0x1FFF) {
      cpu_write8(s, bank, 0x1FFF, value & 0xFF);
      cpu_write8(s, bank, 0x2000, value >> 8);
      return;
    }
    if (address < 0x6000) {
      bus_count_io(address);
      WriteRegWord(address, value);
      s->open_bus = value >> 8;
      return;
    }
  }
  write_cart16(s, bank, address, value);
}

// ------------------------------------------------------------------ costs

uint32_t cpu_region_speed(uint32_t address24) {
  const uint8_t bank = (address24 >> 16) & 0xFF;
  const uint16_t address = address24 & 0xFFFF;
  if (bank >= 0x40 && bank < 0x80) return 8;
  if (bank >= 0xC0) return g_memsel ? 6 : 8;
  if (address >= 0x8000) return (bank & 0x80) && g_memsel ? 6 : 8;
  if (address < 0x2000) return 8;
  if (address < 0x4000) return 6;
  if (address < 0x4200) return 12;
  if (address < 0x6000) return 6;
  return 8;
}

static uint32_t cost16(uint8_t bank, uint16_t address) {
  const uint32_t b = static_cast<uint32_t>(bank) << 16;
  // Each byte is priced in its own region: a word at $00:1FFF costs 8 + 6 = 14. The second address
  // wraps inside the bank.
  return cpu_region_speed(b | address) + cpu_region_speed(b | static_cast<uint16_t>(address + 1));
}

// SNESHALCYN_PACELOG, read once per variant (each passes its own flag).
static bool pacelog_on(int* state) {
  // A negative state means the environment has not been asked yet.
  if (*state < 0) *state = getenv("SNESHALCYN_PACELOG") ? 1 : 0;
  return *state == 1;
}

static void pacelog(int* state, const char* kind, uint8_t bank, uint16_t address, uint32_t clocks) {
  if (pacelog_on(state))
    fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", snes_frame_counter, kind, bank, address, clocks);
}

// I/O reads bring the beam up to the paced clock themselves (no $4212 nudge).
struct NudgeGuard {
  uint8_t saved = 0;
  bool active = false;
  NudgeGuard(uint8_t bank, uint16_t address) {
    if (g_snes && in_io_window(bank, address)) {
      // The old value is kept and put back, so a guard nested in another does not switch the nudge
      // on again too early.
      saved = g_snes->beamNudgeOff;
      g_snes->beamNudgeOff = 1;
      active = true;
    }
  }
  ~NudgeGuard() {
    if (active && g_snes) g_snes->beamNudgeOff = saved;
  }
};

uint8_t cpu_read8_paced(CpuState* s, uint8_t bank, uint16_t address) {
  static int log = -1;
  const uint32_t c = cpu_region_speed(static_cast<uint32_t>(bank) << 16 | address);
  // The clock moves before the access, so a register that depends on time sees the moment at which
  // the access ends.
  s->master_clock += c;
  pacelog(&log, "r8", bank, address, c);
  NudgeGuard guard(bank, address);
  return cpu_read8(s, bank, address);
}

uint16_t cpu_read16_paced(CpuState* s, uint8_t bank, uint16_t address) {
  static int log = -1;
  const uint32_t c = cost16(bank, address);
  s->master_clock += c;
  pacelog(&log, "r16", bank, address, c);
  NudgeGuard guard(bank, address);
  return cpu_read16(s, bank, address);
}

// Writes charge the clock in the same way but leave the beam nudge setting alone.
void cpu_write8_paced(CpuState* s, uint8_t bank, uint16_t address, uint8_t value) {
  static int log = -1;
  const uint32_t c = cpu_region_speed(static_cast<uint32_t>(bank) << 16 | address);
  s->master_clock += c;
  pacelog(&log, "w8", bank, address, c);
  cpu_write8(s, bank, address, value);
}

void cpu_write16_paced(CpuState* s, uint8_t bank, uint16_t address, uint16_t value) {
  static int log = -1;
  const uint32_t c = cost16(bank, address);
  s->master_clock += c;
  pacelog(&log, "w16", bank, address, c);
  cpu_write16(s, bank, address, value);
}

bool cpu_read8_plain_rom(CpuState* s, uint8_t bank, uint16_t address, uint8_t* out) {
  Cart* cart = bus_cart();
  // Boards with a chip are refused because the chip may answer for ROM addresses. On false nothing
  // has changed, and the caller must use the ordinary read.
  if (!cart || (cart->type != CART_LOROM && cart->type != CART_HIROM) || address < 0x8000) return false;
  const uint8_t* p = cart_getRomPtr(cart, bank, address);
  if (!p) return false;
  // Leaves the same trace as an ordinary read, the bus address and the open-bus byte, so the two
  // can be mixed freely.
  cart_note_cpu_bus(cart, bank, address);
  s->open_bus = *p;
  if (out) *out = *p;
  return true;
}

// Null removes the hook; both store paths test for it before calling.
void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook fn) { g_stage_window_store_hook = fn; }
void cpu_dbg_funcname(const char*) {}
