// The cartridge: owns the mirrored ROM copy, the battery save RAM and the
// board's coprocessor (at most one). Decodes CPU reads and writes of
// cartridge addresses by board type, hands out direct ROM pointers for the
// runtime's fast paths and moves save RAM and chip state through the state
// stream. Header detection and mirroring live in cart_load.cpp.
#include "snes/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/sa1.h"
#include "coproc/sdd1.h"
#include "coproc/superfx.h"
#include "base/saveload.h"
#include "snes/snes.h"
#include "snes/snes_state.h"

// The machine stream's version in force; only a SuperFX board consults it.
static uint32_t stream_version() { return snes_saveload_get_version(); }

// Bytes past the end of the ROM copy that repeat its start, so that a
// multi-byte read through cart_getRomPtr at the last byte stays inside the
// buffer and sees the wrapped bytes.
constexpr uint32_t kRomGuardBytes = 4;

// Indexed by CartType, so the order has to follow the enum values 0 to 8.
static const char* const kCartTypeNames[] = {
    "unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1",
};

// A type above CART_SDD1 answers entry 0, which keeps the index inside the table.
const char* cart_type_name(uint8_t type) {
  return type <= CART_SDD1 ? kCartTypeNames[type] : kCartTypeNames[0];
}

// Tolerates a null err or a zero errSize; a message that is too long is cut to fit and still
// terminated.
static void set_err(char* err, int errSize, const char* msg) {
  if (err && errSize > 0) snprintf(err, (size_t)errSize, "%s", msg);
}

// ---- Address helpers --------------------------------------------------------

static uint32_t lo_index(const Cart* c, uint8_t bank, uint16_t offset) {
  // Each bank contributes 32 KiB, and bank bit 7 is dropped so that $80 repeats $00. $81:8123
  // gives (1 << 15) | $0123 = $8123. The final mask wraps correctly only when romSize is a power
  // of two, which snes_loadRom ensures by mirroring first.
  return ((((uint32_t)bank & 0x7F) << 15) | (offset & 0x7FFF)) & (c->romSize - 1);
}

static uint32_t hi_index(const Cart* c, uint8_t bank, uint16_t offset) {
  // Each bank contributes 64 KiB and bank bits 6 and 7 are dropped, so $C1:2345 gives $12345. The
  // mask again needs a power-of-two romSize.
  return ((((uint32_t)bank & 0x3F) << 16) | offset) & (c->romSize - 1);
}

static uint32_t lorom_sram_index(const Cart* c, uint8_t bank, uint16_t offset) {
  // 32 KiB per bank, chosen by the low four bank bits, so $70 and $F0 both start at 0. With 8 KiB
  // of save RAM, $71:0010 gives $8010 and wraps to $0010. Callers check the window first, which
  // keeps offset below $8000, and test that save RAM exists, which keeps sramSize - 1 from
  // underflowing.
  return ((((uint32_t)bank & 0x0F) << 15) | offset) & (c->sramSize - 1);
}

static bool hirom_sram_window(uint8_t bank, uint16_t offset) {
  // Banks $00-$3F and $80-$BF, the ones with bit 6 clear.
  return (bank & 0x40) == 0 && offset >= 0x6000 && offset < 0x8000;
}

static uint32_t hirom_sram_index(const Cart* c, uint8_t bank, uint16_t offset) {
  // 8 KiB per bank: $21:6004 gives $42004, which 32 KiB of save RAM wraps to $2004. Needs a
  // non-zero, power-of-two sramSize, like the LoROM index.
  return ((((uint32_t)bank & 0x7F) << 13) | (offset & 0x1FFF)) & (c->sramSize - 1);
}

// Banks with bit 6 set show ROM at every offset, the others only from $8000 up.
static bool rom_half(uint8_t bank, uint16_t offset) { return (bank & 0x40) || offset >= 0x8000; }

static const uint8_t* lo_ptr(const Cart* c, uint8_t bank, uint16_t offset) {
  return rom_half(bank, offset) ? c->rom + lo_index(c, bank, offset) : nullptr;
}

static const uint8_t* hi_ptr(const Cart* c, uint8_t bank, uint16_t offset) {
  return rom_half(bank, offset) ? c->rom + hi_index(c, bank, offset) : nullptr;
}

// ---- Life cycle ---------------------------------------------------------------

Cart* cart_init(Snes* snes) {
  // Zeroed memory leaves the ROM, save RAM and chip pointers null, the state the accessors test
  // for before a cartridge is loaded.
  Cart* cart = (Cart*)calloc(1, sizeof(Cart));
  if (!cart) return nullptr;
  cart->snes = snes;
  cart->type = CART_UNKNOWN;
  // Borrowed pointer, read again at each sync, so the counter must outlive the cartridge or be
  // replaced through cart_set_master_clock_source.
  cart->masterClockSource = snes ? &snes->masterClock : nullptr;
  return cart;
}

// The pointers are cleared because cart_load calls this on a cartridge that lives on.
static void destroy_chips(Cart* cart) {
  superfx_destroy(cart->superfx);
  cx4_destroy(cart->cx4);
  dsp1_destroy(cart->dsp1);
  sa1_destroy(cart->sa1);
  sdd1_destroy(cart->sdd1);
  cart->superfx = nullptr;
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
  cart->sa1 = nullptr;
  cart->sdd1 = nullptr;
}

void cart_free(Cart* cart) {
  if (!cart) return;
  // Chips go before the buffers, since most of them were handed the ROM and save RAM pointers when
  // they were created.
  destroy_chips(cart);
  free(cart->rom);
  free(cart->sram);
  free(cart);
}

// Resets the chips alone; ROM and save RAM contents stay as they are.
void cart_reset(Cart* cart) {
  if (!cart) return;
  superfx_reset(cart->superfx);
  cx4_reset(cart->cx4);
  dsp1_reset(cart->dsp1);
  sa1_reset(cart->sa1);
  sdd1_reset(cart->sdd1);
}

// The new ROM, save RAM and chip are built aside first, so that a refused
// board or a failed allocation leaves the loaded cartridge as it was.
bool cart_load(Cart* cart, uint8_t type, const uint8_t* rom, uint32_t romSize, uint32_t sramSize,
               char* err, int errSize) {
  char msg[160];
  if (!cart || !rom || romSize == 0) {
    set_err(err, errSize, "no ROM image");
    return false;
  }
  uint8_t* newRom = (uint8_t*)malloc((size_t)romSize + kRomGuardBytes);
  // Save RAM starts zeroed. A size of 0 leaves the pointer null, which the address decoders take
  // to mean that the board has none.
  uint8_t* newSram = sramSize > 0 ? (uint8_t*)calloc(1, sramSize) : nullptr;
  if (!newRom || (sramSize > 0 && !newSram)) {
    snprintf(msg, sizeof msg, "out of memory (ROM %u bytes, save RAM %u bytes)", romSize, sramSize);
    set_err(err, errSize, msg);
    free(newRom);
    free(newSram);
    return false;
  }
  memcpy(newRom, rom, romSize);
  // The modulo covers a ROM shorter than the guard: with 3 bytes, the guard holds bytes 0, 1, 2
  // and 0 again.
  for (uint32_t i = 0; i < kRomGuardBytes; i++) newRom[romSize + i] = newRom[i % romSize];

  SuperFx* superfx = nullptr;
  Cx4* cx4 = nullptr;
  Dsp1* dsp1 = nullptr;
  Sa1* sa1 = nullptr;
  Sdd1* sdd1 = nullptr;
  const char* missing = nullptr;
  // Chips get the new buffers, not the ones the cartridge still holds. Plain LoROM and HiROM
  // boards take the default branch and have no chip.
  switch (type) {
    case CART_SUPERFX:
      superfx = superfx_create(newRom, romSize, newSram, sramSize);
      if (!superfx) missing = "SuperFX";
      break;
    case CART_CX4:
      cx4 = cx4_create(newRom, romSize, newSram, sramSize);
      if (cx4) cx4_load_firmware(cx4, nullptr);
      else missing = "CX4";
      break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      dsp1 = dsp1_create();
      if (dsp1) dsp1_load_firmware(dsp1, nullptr);
      else missing = "DSP-1";
      break;
    case CART_SA1:
      sa1 = sa1_create(newRom, romSize, newSram, sramSize);
      if (!sa1) missing = "SA-1";
      break;
    case CART_SDD1:
      sdd1 = sdd1_create(newRom, romSize, newSram, sramSize);
      if (!sdd1) missing = "S-DD1";
      break;
    default:
      break;
  }
  // Each case creates a single chip, so when that one is missing there is no other chip to destroy
  // and only the two buffers are released.
  if (missing) {
    snprintf(msg, sizeof msg, "out of memory for the %s coprocessor", missing);
    set_err(err, errSize, msg);
    free(newRom);
    free(newSram);
    return false;
  }

  // Nothing below can fail, so the old cartridge is given up only now, again chips before buffers.
  destroy_chips(cart);
  free(cart->rom);
  free(cart->sram);
  cart->type = type;
  cart->rom = newRom;
  cart->romSize = romSize;
  // snes_loadRom overwrites this after the call with the size before mirroring.
  cart->loadedSize = romSize;
  cart->sram = newSram;
  cart->sramSize = newSram ? sramSize : 0;
  cart->superfx = superfx;
  cart->cx4 = cx4;
  cart->dsp1 = dsp1;
  cart->sa1 = sa1;
  cart->sdd1 = sdd1;
  return true;
}

// A null counter is accepted; sync_now then passes clock 0.
void cart_set_master_clock_source(Cart* cart, uint64_t* counter) {
  if (cart) cart->masterClockSource = counter;
}

void cart_note_state_loaded(Cart* cart, uint64_t clock) {
  if (cart && cart->dsp1) dsp1_set_sync_clock(cart->dsp1, clock);
}

// Packs the CPU's address into 24 bits, bank in the upper byte. The SA-1 receives it at its next
// sync, so it has to be noted before the access that triggers that sync.
void cart_note_cpu_bus(Cart* cart, uint8_t bank, uint16_t offset) {
  if (cart) cart->cpuBus = ((uint32_t)bank << 16) | offset;
}

void cart_sync_coprocessors(Cart* cart, uint64_t clock) {
  if (!cart) return;
  if (cart->superfx) superfx_sync(cart->superfx, clock);
  if (cart->cx4) cx4_sync(cart->cx4, clock);
  if (cart->dsp1) dsp1_sync(cart->dsp1, clock);
  if (cart->sdd1) sdd1_sync(cart->sdd1, clock);
  if (cart->sa1) {
    // The bus address is set before the SA-1 is synced, so that the sync works with the current
    // CPU address and not the one from the previous access.
    sa1_set_cpu_bus_address(cart->sa1, cart->cpuBus);
    sa1_sync(cart->sa1, clock);
  }
}

// Brings the chips up to the console's present clock; cart_read and cart_write call it before
// touching a chip board.
static void sync_now(Cart* cart) {
  cart_sync_coprocessors(cart, cart->masterClockSource ? *cart->masterClockSource : 0);
}

// ---- ROM pointers -------------------------------------------------------------

// The DSP-1 boards' $6000-$7FFF rule; hirom selects the HiROM mapping.
static const uint8_t* dsp1_ptr(const Cart* c, uint8_t bank, uint16_t offset, bool hirom) {
  // Both mappings share a signature, so the window rule below is written once and the rest is left
  // to the chosen mapping.
  const uint8_t* (*map)(const Cart*, uint8_t, uint16_t) = hirom ? hi_ptr : lo_ptr;
  // Masking with $60 ignores bank bit 7: a result of 0 means banks $00-$1F and $80-$9F, and $20
  // means banks $20-$3F and $A0-$BF.
  if (offset >= 0x6000 && offset < 0x8000) {
    if ((bank & 0x60) == 0) return nullptr;                 // the chip's registers
    if ((bank & 0x60) == 0x20 && c->sram) return nullptr;  // save RAM
  }
  return map(c, bank, offset);
}

static const uint8_t* sdd1_ptr(const Cart* c, uint8_t bank, uint16_t offset) {
  // The chip's registers have side effects or changing values that a direct ROM pointer cannot
  // express, so they must go through cart_read.
  if (!(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807) return nullptr;
  if (bank <= 0xBF) {
    // $FFFFFFFF stands for no special window at this address; the plain LoROM mapping then
    // applies, as it does when there is no chip.
    uint32_t off = c->sdd1 ? sdd1_lorom_window_offset(c->sdd1, bank, offset) : 0xFFFFFFFFu;
    if (off != 0xFFFFFFFFu) return c->rom + (off & (c->romSize - 1));
    return lo_ptr(c, bank, offset);
  }
  if (!c->sdd1) return nullptr;
  // Banks $C0-$FF are placed by the chip's own mapping, so a pointer obtained here may be outdated
  // once that mapping changes.
  uint32_t off = sdd1_mmc_offset(c->sdd1, ((uint32_t)bank << 16) | offset);
  if (off == 0xFFFFFFFFu) return nullptr;
  return c->rom + (off & (c->romSize - 1));
}

// Null means that the address has no plain ROM behind it, and the caller has to use cart_read
// instead. A returned pointer belongs to the cartridge and dies with the next successful cart_load
// or cart_free.
const uint8_t* cart_getRomPtr(Cart* cart, uint8_t bank, uint16_t offset) {
  if (!cart || !cart->rom || cart->romSize == 0) return nullptr;
  // Banks $7E and $7F are the console's work RAM, so no board answers there.
  if (bank == 0x7E || bank == 0x7F || cart->type > CART_SDD1) return nullptr;
  switch (cart->type) {
    case CART_LOROM:
      // With save RAM the window must answer null, or a fast path would read ROM in its place.
      // Without it ROM shows through even below $8000: $70:0000 is index $380000 before the size
      // mask.
      if (cart_lorom_sram_window(bank, offset)) return cart->sram ? nullptr : cart->rom + lo_index(cart, bank, offset);
      return lo_ptr(cart, bank, offset);
    case CART_HIROM:
      return hi_ptr(cart, bank, offset);
    case CART_CX4:
      return lo_ptr(cart, bank, offset);
    case CART_DSP1:
      return dsp1_ptr(cart, bank, offset, false);
    case CART_DSP1_HIROM:
      return dsp1_ptr(cart, bank, offset, true);
    case CART_SA1:
      return cart->sa1 ? sa1_cpu_memory_ptr(cart->sa1, bank, offset) : nullptr;
    case CART_SDD1:
      return sdd1_ptr(cart, bank, offset);
    // SuperFX ROM is read through superfx_cpu_read_rom instead, which leaves the chip in control
    // of each access.
    default:  // unknown, superfx
      return nullptr;
  }
}

// Addresses without ROM behind them read as 0.
static uint8_t rom_byte(Cart* cart, uint8_t bank, uint16_t offset) {
  const uint8_t* p = cart_getRomPtr(cart, bank, offset);
  return p ? *p : 0;
}

// ---- CPU reads and writes -----------------------------------------------------

// Save RAM when the address is in the LoROM save-RAM banks and there is save
// RAM, else ROM.
static uint8_t lorom_read(Cart* cart, uint8_t bank, uint16_t offset) {
  if (cart->sram && cart_lorom_sram_window(bank, offset)) return cart->sram[lorom_sram_index(cart, bank, offset)];
  return rom_byte(cart, bank, offset);
}

// Writes outside the save-RAM window are dropped, so ROM is never altered.
static void lorom_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (cart->sram && cart_lorom_sram_window(bank, offset)) cart->sram[lorom_sram_index(cart, bank, offset)] = value;
}

static uint8_t superfx_read(Cart* cart, uint8_t bank, uint16_t offset) {
  SuperFx* fx = cart->superfx;
  if (!fx) return 0;
  if (bank & 0x40) {
    uint8_t b = bank & 0x7F;
    // Banks $70 and $71, with their mirrors $F0 and $F1, form 128 KiB of chip RAM; bank bit 0
    // selects the 64 KiB half.
    if (b == 0x70 || b == 0x71) return superfx_cpu_read_ram(fx, ((uint32_t)(bank & 1) << 16) | offset, 0);
    // The other banks with bit 6 set see ROM as 64 KiB pieces counted from bank $40: $41:2000 is
    // ROM offset $12000.
    return superfx_cpu_read_rom(fx, ((uint32_t)(b - 0x40) << 16) | offset, 0);
  }
  if (offset >= 0x3000 && offset < 0x3300) return superfx_cpu_read_io(fx, offset);
  // A window on the first 8 KiB of the same RAM: $00:6010 and $70:0010 reach the same byte.
  if (offset >= 0x6000 && offset < 0x8000) return superfx_cpu_read_ram(fx, offset & 0x1FFF, 0);
  // Here ROM appears in 32 KiB pieces, so $02:8000 is ROM offset $10000, the byte that $41:0000
  // shows too.
  if (offset >= 0x8000) return superfx_cpu_read_rom(fx, ((uint32_t)(bank & 0x7F) << 15) | (offset & 0x7FFF), 0);
  return 0;
}

// Follows the decoding of superfx_read, except that writes to ROM addresses are ignored.
static void superfx_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  SuperFx* fx = cart->superfx;
  if (!fx) return;
  if (bank & 0x40) {
    uint8_t b = bank & 0x7F;
    if (b == 0x70 || b == 0x71) superfx_cpu_write_ram(fx, ((uint32_t)(bank & 1) << 16) | offset, value);
    return;
  }
  if (offset >= 0x3000 && offset < 0x3300) superfx_cpu_write_io(fx, offset, value);
  else if (offset >= 0x6000 && offset < 0x8000) superfx_cpu_write_ram(fx, offset & 0x1FFF, value);
}

static uint8_t dsp1_board_read(Cart* cart, uint8_t bank, uint16_t offset) {
  if (offset >= 0x6000 && offset < 0x8000) {
    // $6000-$6FFF selects chip port 0 and $7000-$7FFF port 1.
    if ((bank & 0x60) == 0) return dsp1_read(cart->dsp1, offset < 0x7000 ? 0 : 1);
    // The bank does not enter the index, so each bank of this window shows the same 8 KiB, or
    // repeats a smaller save RAM.
    if ((bank & 0x60) == 0x20 && cart->sram) return cart->sram[(offset & 0x1FFF) & (cart->sramSize - 1)];
    if (!cart->sram) return rom_byte(cart, bank, offset);
  }
  // The HiROM board must not reach lorom_read, whose save-RAM window at banks $70-$7D and $F0-$FF
  // would hide ROM here.
  if (cart->type == CART_DSP1_HIROM) return rom_byte(cart, bank, offset);
  return lorom_read(cart, bank, offset);
}

static void dsp1_board_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (offset >= 0x6000 && offset < 0x8000) {
    if ((bank & 0x60) == 0) {
      dsp1_write(cart->dsp1, offset < 0x7000 ? 0 : 1, value);
      return;
    }
    if ((bank & 0x60) == 0x20 && cart->sram) {
      cart->sram[(offset & 0x1FFF) & (cart->sramSize - 1)] = value;
      return;
    }
  }
  // The HiROM board has no further writable area, while the LoROM one also has the save-RAM banks.
  if (cart->type == CART_DSP1) lorom_write(cart, bank, offset, value);
}

static bool sdd1_regs(uint8_t bank, uint16_t offset) {
  return !(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807;
}

static uint8_t sdd1_board_read(Cart* cart, uint8_t bank, uint16_t offset) {
  if (sdd1_regs(bank, offset)) return sdd1_read(cart->sdd1, (uint8_t)(offset - 0x4800));
  if (bank >= 0xC0 && cart->sdd1) {
    uint32_t addr = ((uint32_t)bank << 16) | offset;
    uint8_t v;
    // The chip gets the first say in the upper half of these banks. It fills v when it returns
    // true; otherwise the byte comes from its ordinary bank mapping.
    if (offset >= 0x8000 && sdd1_cpu_read(cart->sdd1, addr, &v)) return v;
    return sdd1_mmc_read(cart->sdd1, addr);
  }
  return lorom_read(cart, bank, offset);
}

uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset) {
  if (!cart) return 0;
  uint8_t type = cart->type;
  // Covers types 4 to 8, so a chip has caught up with the CPU before its registers or shared
  // memory are read. SuperFX is type 3 and is not synced here.
  if (type >= CART_CX4 && type <= CART_SDD1) sync_now(cart);
  switch (type) {
    case CART_LOROM:
      return lorom_read(cart, bank, offset);
    case CART_HIROM:
      if (cart->sram && hirom_sram_window(bank, offset)) return cart->sram[hirom_sram_index(cart, bank, offset)];
      return rom_byte(cart, bank, offset);
    case CART_SUPERFX:
      return superfx_read(cart, bank, offset);
    case CART_CX4:
      // The register window is tested first, ahead of the bus-ownership case and the ordinary
      // LoROM decoding.
      if (!(bank & 0x40) && offset >= 0x6000 && offset < 0x8000) return cx4_read(cart->cx4, offset);
      // While the chip owns the bus, the area from $FFC0 up in banks $00 and $80, which holds the
      // interrupt vectors, is answered by the chip; the rest of these banks still reads ROM.
      if ((bank == 0x00 || bank == 0x80) && cx4_owns_bus(cart->cx4)) {
        if (offset >= 0xFFC0) return cx4_read_vector_override(cart->cx4, offset);
        return rom_byte(cart, bank, offset);
      }
      return lorom_read(cart, bank, offset);
    case CART_DSP1:
    case CART_DSP1_HIROM:
      return dsp1_board_read(cart, bank, offset);
    case CART_SA1:
      return sa1_cpu_read(cart->sa1, bank, offset, 0xFF);
    case CART_SDD1:
      return sdd1_board_read(cart, bank, offset);
    default:
      return 0;
  }
}

void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (!cart) return;
  uint8_t type = cart->type;
  // Synced before the write, so the chip completes the time up to now with the old value and sees
  // the new one from here on.
  if (type >= CART_CX4 && type <= CART_SDD1) sync_now(cart);
  switch (type) {
    case CART_LOROM:
      lorom_write(cart, bank, offset, value);
      break;
    case CART_HIROM:
      if (cart->sram && hirom_sram_window(bank, offset)) cart->sram[hirom_sram_index(cart, bank, offset)] = value;
      break;
    case CART_SUPERFX:
      superfx_write(cart, bank, offset, value);
      break;
    case CART_CX4:
      if (!(bank & 0x40) && offset >= 0x6000 && offset < 0x8000) cx4_write(cart->cx4, offset, value);
      else lorom_write(cart, bank, offset, value);
      break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      dsp1_board_write(cart, bank, offset, value);
      break;
    case CART_SA1:
      sa1_cpu_write(cart->sa1, bank, offset, value);
      break;
    case CART_SDD1:
      if (sdd1_regs(bank, offset)) sdd1_write(cart->sdd1, (uint8_t)(offset - 0x4800), value);
      else lorom_write(cart, bank, offset, value);
      break;
    default:
      break;
  }
}

// ---- State stream -------------------------------------------------------------

void cart_saveload(Cart* cart, SaveLoadHandler* h) {
  // The order of the blocks below is the stream format, and moving one makes existing states
  // unreadable. Save RAM carries no size of its own, so a state has to be loaded into a cartridge
  // with the same save-RAM size.
  if (!cart || !h) return;
  if (cart->sram && cart->sramSize > 0) saveload_bytes(h, cart->sram, cart->sramSize);
  // Streams up to version 8 hold no SuperFX block; reading one from them would consume the bytes
  // of whatever follows.
  if (cart->superfx && stream_version() > 8) superfx_saveload(cart->superfx, h);
  if (cart->cx4) cx4_saveload(cart->cx4, h);
  if (cart->dsp1) dsp1_saveload(cart->dsp1, h);
  if (cart->sdd1) sdd1_saveload(cart->sdd1, h);
  if (cart->sa1) {
    // Stored before the chip's block because the SA-1 is given this address at each sync.
    saveload_bytes(h, &cart->cpuBus, sizeof cart->cpuBus);
    sa1_saveload(cart->sa1, h);
  }
}
