// Guest register routing, open bus and ROM pointer resolution. The audio-port
// queue and its sync live in rtl_apu.cpp; the machine's own registers and
// beam in snes/snes.cpp.
#include "runtime/common_rtl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/cx4.h"
#include "coproc/sa1.h"
#include "runtime/rtl_host.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_apu.h"
#include "base/util.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/msu1.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/ws_shadow.h"

// ReadRegOpenBus and WriteReg treat a null g_snes as no machine: reads return the open-bus byte
// and stores are dropped.
Snes* g_snes = nullptr;
Cpu* g_snes_cpu = nullptr;
Dma* g_dma = nullptr;
uint8_t g_fail = 0;

static inline Cart* rtl_cart() { return g_snes ? g_snes->cart : nullptr; }

// The SA-1 answers in $2200-$23FF and $3000-$37FF. The second range covers the SuperFX window at
// $3000-$32FF, so the read and write routers test this one first.
static inline bool sa1_window(const Cart* cart, uint16_t address) {
  return cart && cart->type == CART_SA1 && cart->sa1 &&
         ((address >= 0x2200 && address < 0x2400) || (address >= 0x3000 && address < 0x3800));
}

static inline bool sdd1_window(const Cart* cart, uint16_t address) {
  return cart && cart->type == CART_SDD1 && address >= 0x4800 && address <= 0x4807;
}

// Moves the beam to the guest's master clock. The callers settle any owed beam move before calling
// it.
static inline void sync_beam() {
  if (g_snes) snes_sync_master_clock(g_snes, g_cpu.master_clock);
}

// Needs a machine: g_snes is passed on unchecked, and the routers in this file test it beforehand.
uint8_t halcyn_read_internal_reg(uint16_t address) { return snes_readReg(g_snes, address); }
void halcyn_write_internal_reg(uint16_t address, uint8_t value) { snes_writeReg(g_snes, address, value); }

// Routes one byte read. The order is beam, then cartridge chip windows, then the console's own
// registers; whatever no branch claims returns the caller's open-bus byte unchanged. The open-bus
// latch itself is not updated here, that is left to the caller.
uint8_t ReadRegOpenBus(uint16_t address, uint8_t open) {
  if (!g_snes) return open;  // no machine yet: nothing answers
  // The registers read the beam; the latch and the status read may move it.
  if (address == 0x2137 || address == 0x4212) {
    snes_beam_settle();
  } else {
    snes_beam_settle_keep(g_cpu.master_clock);
  }
  Cart* cart = rtl_cart();
  if (sa1_window(cart, address)) {
    // The chip is run up to the guest clock before it is read, otherwise the guest would see its
    // state from an earlier moment.
    cart_sync_coprocessors(cart, g_cpu.master_clock);
    return sa1_cpu_read(cart->sa1, 0, address, open);
  }
  if (address >= 0x2000 && address <= 0x2007) {
    // MSU-1 answers only when it is enabled and no scoped guest routine is running; in other cases
    // these eight addresses read as open bus.
    if (!s_guest_scope_active && msu1_enabled()) return msu1_read(address);
    return open;
  }
  if (address == 0x2137) {
    // Reading $2137 latches the beam counters, so the beam must stand at the current clock before
    // the picture unit sees the read.
    sync_beam();
    return ppu_read(g_snes->ppu, 0x37);
  }
  if (address == 0x4212) {
    // Without beamNudgeOff the status is read from the beam as the settle above left it, with no
    // further sync to the master clock.
    if (g_snes->beamNudgeOff) sync_beam();
    return halcyn_read_internal_reg(0x4212);
  }
  if (address >= 0x3000 && address < 0x3300) {
    if (cart && cart->type == CART_SUPERFX) {
      cart_sync_coprocessors(cart, g_cpu.master_clock);
      return cart_read(cart, 0, address);
    }
    return open;
  }
  if (address >= 0x2100 && address < 0x2140) return ppu_read(g_snes->ppu, address & 0xFF);
  if (address >= 0x2140 && address < 0x2180) return snes_read(g_snes, address);
  // Only $2180 of the work-RAM port reads back; $2181-$2183 match no branch and give open bus.
  if (address == 0x2180) return snes_readBBus(g_snes, 0x80);
  if (address == 0x4016 || address == 0x4017) return snes_readReg(g_snes, address);
  if (address >= 0x4200 && address < 0x4220) return halcyn_read_internal_reg(address);
  if (address >= 0x4300 && address < 0x4380) return dma_read(g_dma, address);
  if (sdd1_window(cart, address)) {
    cart_sync_coprocessors(cart, g_cpu.master_clock);
    return cart_read(cart, 0, address);
  }
  return open;
}

// Passes in the last bus value but does not store the result in g_cpu.open_bus, unlike
// ReadRegWord.
uint8_t ReadReg(uint16_t address) { return ReadRegOpenBus(address, g_cpu.open_bus); }

// Registers whose stores leave every condition of a plain beam move alone:
// the picture unit's, the work-RAM port, the multiplier and divider, the DMA
// channels' settings.
static bool store_keeps_beam_plain(uint16_t address) {
  return (address >= 0x2100 && address < 0x2140) || (address >= 0x2180 && address <= 0x2183) ||
         (address >= 0x4202 && address <= 0x4206) || (address >= 0x4300 && address < 0x4380);
}

void WriteReg(uint16_t address, uint8_t value) {
  // Without a machine the store vanishes, and the g_memsel and HDMA-enable copies below stay as
  // they were.
  if (!g_snes) return;
  // The beam is brought to the guest's clock first; where the run core owes
  // it a plain move and the store keeps moves plain, settling is that sync.
  if (!(store_keeps_beam_plain(address) && snes_beam_settle_keep(g_cpu.master_clock))) {
    // Reached when the register may affect how the beam moves, or when the cheaper settle reports
    // false. The && keeps that cheaper settle from running at all for the first kind.
    snes_beam_settle();
    sync_beam();
  }
  if (address >= 0x2100 && address < 0x2140) {  // the most common stores, outside every chip's window
    ppu_write(g_snes->ppu, address & 0xFF, value);
    return;
  }
  Cart* cart = rtl_cart();
  if (sa1_window(cart, address)) {
    cart_sync_coprocessors(cart, g_cpu.master_clock);
    cart_write(cart, 0, address, value);
  } else if (address >= 0x2000 && address <= 0x2007) {
    if (!s_guest_scope_active && msu1_enabled()) msu1_write(address, value);
  } else if (address >= 0x3000 && address < 0x3300) {
    if (cart && cart->type == CART_SUPERFX) {
      cart_sync_coprocessors(cart, g_cpu.master_clock);
      cart_write(cart, 0, address, value);
    }
  } else if (address >= 0x2140 && address < 0x2180) {
    // Audio-port stores made by a scoped guest routine are discarded, so the sound side does not
    // see them.
    if (!s_guest_scope_active) RtlApuWrite(address, value);
  } else if (address >= 0x2180 && address <= 0x2183) {
    snes_writeBBus(g_snes, address & 0xFF, value);
  } else if (address >= 0x4200 && address < 0x4220) {
    // Both copies are taken on the way past; the store still goes on to the machine's register
    // below. Only bit 0 of $420D is kept, so $03 leaves g_memsel at 1.
    if (address == 0x420C) g_sneshalcyn_last_hdmaen = value;
    if (address == 0x420D) g_memsel = value & 1;
    halcyn_write_internal_reg(address, value);
  } else if (address >= 0x4300 && address < 0x4380) {
    dma_write(g_dma, address, value);
  } else if (sdd1_window(cart, address)) {
    cart_sync_coprocessors(cart, g_cpu.master_clock);
    cart_write(cart, 0, address, value);
  }
  // Anything else (including $4016) is dropped.
}

// Reads two adjacent registers and leaves the high byte in the open-bus latch, being the last byte
// on the bus.
uint16_t ReadRegWord(uint16_t address) {
  if (address >= 0x2140 && address < 0x2180) {
    // One lock and one sync cover both ports, so the two halves of the word belong to the same
    // moment of the audio unit.
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    // The ports repeat every four addresses and the high half wraps with them: a word read at
    // $2143 takes port 3 as low byte and port 0 as high byte.
    uint8_t lo = rtl_apu_read_port(g_snes, address & 3);
    uint8_t hi = rtl_apu_read_port(g_snes, (address + 1) & 3);
    RtlApuUnlock();
    // The observers run after the lock is released and may replace the bytes. Scoped guest
    // routines bypass them and get the raw port values.
    if (!s_guest_scope_active) {
      lo = rtl_apu_port_observers_read(address, lo);
      hi = rtl_apu_port_observers_read(static_cast<uint16_t>(address + 1), hi);
    }
    g_cpu.open_bus = hi;
    return static_cast<uint16_t>(lo | hi << 8);
  }
  const uint8_t lo = ReadRegOpenBus(address, g_cpu.open_bus);
  // The low byte becomes the open-bus value for the high read. A word read at $437F whose low byte
  // is $12 returns $1212, since $4380 answers nothing.
  g_cpu.open_bus = lo;
  const uint8_t hi = ReadRegOpenBus(static_cast<uint16_t>(address + 1), lo);
  g_cpu.open_bus = hi;
  return static_cast<uint16_t>(lo | hi << 8);
}

void WriteRegWord(uint16_t address, uint16_t value) {
  const uint8_t lo = value & 0xFF, hi = value >> 8;
  if (address == 0x2118 && g_snes && g_snes->ppu) {
    // The whole word at once: one VRAM write, one address step, no remapping.
    Ppu* ppu = g_snes->ppu;
    // Only 15 address bits select a VRAM word, while the step below applies to the full register:
    // $8005 writes word $0005 and, with an increment of 1, becomes $8006.
    const uint16_t word = ppu->vram_addr & 0x7FFF;
    ppu->vram[word] = value;
    // The change count and the shadow must follow each direct store into vram, because this path
    // does not go through ppu_write.
    ppu->vram_changes++;
    WsShadowOnVramWrite(word, value);
    ppu->vram_addr = static_cast<uint16_t>(ppu->vram_addr + ppu->vram_inc);
    return;
  }
  if (address >= 0x2140 && address < 0x2180) {
    // High port first: the sound driver's handshake waits on the low port.
    WriteReg(static_cast<uint16_t>(address + 1), hi);
    WriteReg(address, lo);
    return;
  }
  // Low byte first, which the multiplier relies on: a word stored at $4202 sets the multiplicand
  // before the store to $4203 starts the multiplication.
  WriteReg(address, lo);
  WriteReg(static_cast<uint16_t>(address + 1), hi);
}

// ------------------------------------------------------------ ROM pointers

// Zero bytes served when no ROM image exists at all, so callers never get null.
static const uint8_t s_no_rom[4] = {0, 0, 0, 0};

static const uint8_t* rom_start() { return g_rom ? g_rom : s_no_rom; }

static bool offrails_stderr_on() {
  static int state = -1;
  // The switch is read from the environment once; later changes to the variable have no effect.
  if (state < 0) {
    state = SwitchTextOn(getenv("SNESHALCYN_OFFRAILS_STDERR")) ? 1 : 0;
  }
  return state == 1;
}

// Resolves bank and offset through the cartridge, ignoring address bits 24-31. A miss latches
// g_fail and still yields a readable pointer, so callers must look at g_fail to notice it.
const uint8_t* RomPtr(uint32_t address24) {
  const uint8_t bank = (address24 >> 16) & 0xFF;
  const uint16_t address = address24 & 0xFFFF;
  const uint8_t* p = nullptr;
  if (Cart* cart = rtl_cart()) {
    if (cart->type == CART_CX4 && address >= 0x6000 && address < 0x8000 && !(bank & 0x40))
      p = cx4_ram_ptr(cart->cx4, address);
    if (!p) p = cart_getRomPtr(cart, bank, address);
    // Work RAM is never ROM, whatever the cartridge answered.
    if (p && bank != 0x7E && bank != 0x7F) return p;
  }
  // Only the first failure is reported. The latch is set even with the message switched off.
  if (!g_fail) {
    if (offrails_stderr_on())
      fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
              address24 & 0xFFFFFF, g_cpu.PB, g_cpu.DB, g_cpu.S, g_last_halcyn_func ? g_last_halcyn_func : "<none>",
              g_interp816_cur_pc & 0xFFFFFF);
    g_fail = 1;
  }
  // A work-RAM bank for which the cartridge gave a pointer still returns that pointer, but with
  // the failure latched. With no pointer the result is the start of the ROM, whatever offset was
  // asked for.
  return p ? p : rom_start();
}

const uint8_t* SnesRomPtr(uint32_t address24) { return RomPtr(address24); }

static const uint8_t* indirect_lookup(uint32_t address) {
  const uint8_t bank = (address >> 16) & 0xFF;
  // The mask keeps bit 16, which tells the two banks apart: $7E:0010 is offset $00010 and $7F:0010
  // is $10010.
  if (bank == 0x7E || bank == 0x7F) return &g_ram[address & 0x1FFFF];
  if ((address & 0xFFFF) < 0x2000) return &g_ram[address & 0x1FFF];
  return RomPtr(address);
}

// The bank comes from the machine's own processor record, not from g_cpu.DB, and is 0 when there
// is none. The index carries into the bank: bank $7E, word $FFFF and index 2 give $7F:0001.
const uint8_t* IndirPtrDB(uint16_t offset, uint16_t index) {
  const uint8_t db = g_snes && g_snes->cpu ? g_snes->cpu->db : 0;
  const uint32_t word = g_ram[offset] | g_ram[static_cast<uint16_t>(offset + 1)] << 8;
  return indirect_lookup(((static_cast<uint32_t>(db) << 16 | word) + index) & 0xFFFFFF);
}

// The pointer is stored low, high, bank: bytes 00 80 01 mean $01:8000. Only the resulting address
// is mapped; reading on from the returned pointer follows host memory, not guest banking.
const uint8_t* IndirPtr_Slow(const uint8_t* pointer3, uint16_t index) {
  const uint32_t a = pointer3[0] | pointer3[1] << 8 | static_cast<uint32_t>(pointer3[2]) << 16;
  return indirect_lookup((a + index) & 0xFFFFFF);
}

// The two ranges must not overlap, as for memcpy.
void MemCpy(void* dst, const void* src, uint32_t length) { memcpy(dst, src, length); }

// Execution continues after the message. The mark goes into the last byte of work RAM, $7F:FFFF,
// where guest code can see it.
int Unreachable() {
  printf("Unreachable!\n");
  g_ram[0x1FFFF] = 1;
  return 0;
}
