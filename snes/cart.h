// The cartridge: ROM copy mirrored to a power of two, battery save RAM and at
// most one coprocessor. Decodes CPU reads and writes of cartridge addresses by
// board type and carries save RAM and chip state in the state stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct Snes;
struct SaveLoadHandler;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

enum CartType : uint8_t {
  CART_UNKNOWN = 0,
  CART_LOROM = 1,
  CART_HIROM = 2,
  CART_SUPERFX = 3,
  CART_CX4 = 4,
  CART_DSP1 = 5,
  CART_DSP1_HIROM = 6,
  CART_SA1 = 7,
  CART_SDD1 = 8,
};

struct Cart {
  Snes* snes;
  uint8_t type;  // CartType
  uint8_t* rom;
  uint32_t romSize;
  uint32_t loadedSize;
  uint8_t* sram;
  uint32_t sramSize;
  uint64_t* masterClockSource;
  uint32_t cpuBus;
  SuperFx* superfx;
  Cx4* cx4;
  Dsp1* dsp1;
  Sa1* sa1;
  Sdd1* sdd1;
};
// Read directly by the runtime's bus and start-up; cpuBus is 4 bytes of the
// state stream on SA-1 boards.
static_assert(std::is_standard_layout_v<Cart>);
static_assert(sizeof(Cart::romSize) == 4 && sizeof(Cart::sramSize) == 4 && sizeof(Cart::cpuBus) == 4);
static_assert(offsetof(Cart, type) < offsetof(Cart, rom) && offsetof(Cart, rom) < offsetof(Cart, romSize) &&
                  offsetof(Cart, loadedSize) < offsetof(Cart, sram) && offsetof(Cart, sramSize) < offsetof(Cart, masterClockSource) &&
                  offsetof(Cart, cpuBus) < offsetof(Cart, superfx) && offsetof(Cart, superfx) < offsetof(Cart, sdd1),
              "Cart fields in their documented order");

// Name of a board type ("unknown", "lorom", ...); "unknown" above 8.
const char* cart_type_name(uint8_t type);

Cart* cart_init(Snes* snes);
void cart_free(Cart* cart);
void cart_reset(Cart* cart);
// Returns false (with the reason in err) when a buffer cannot be allocated.
bool cart_load(Cart* cart, uint8_t type, const uint8_t* rom, uint32_t romSize, uint32_t sramSize,
               char* err = nullptr, int errSize = 0);
void cart_set_master_clock_source(Cart* cart, uint64_t* counter);
void cart_note_cpu_bus(Cart* cart, uint8_t bank, uint16_t offset);
void cart_sync_coprocessors(Cart* cart, uint64_t clock);
// After a state load: a chip whose sync clock is not part of its saved
// block (the DSP-1's) counts on from the restored console clock, as the
// machine that saved the state did after its last sync.
void cart_note_state_loaded(Cart* cart, uint64_t clock);
const uint8_t* cart_getRomPtr(Cart* cart, uint8_t bank, uint16_t offset);
// LoROM save-RAM window: banks $70-$7D and $F0-$FF below $8000. The guest bus
// decodes save RAM itself and must agree with the cartridge.
inline bool cart_lorom_sram_window(uint8_t bank, uint16_t offset) {
  return offset < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0);
}
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset);
void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
void cart_saveload(Cart* cart, SaveLoadHandler* h);
