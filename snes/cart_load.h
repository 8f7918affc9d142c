// ROM loading and cartridge detection: scores the candidate places of the
// internal header, drops a copier header, chooses the board type, mirrors the
// image to a power of two and loads it into the machine's cartridge
// (cart_load). The steps are public so that each decision can be checked on
// its own; snes_loadRom is the one call the start-up makes.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;

// Largest image accepted (after a copier header is dropped) and largest save
// RAM handed to the cartridge; no board has more.
constexpr uint32_t kCartMaxImageSize = 16u << 20;
constexpr uint32_t kCartMaxSramSize = 512u << 10;

// One candidate place of the internal header. h[x] is the image byte at the
// place (the title's offset) + x.
struct CartHeaderInfo {
  uint8_t headerKind;  // 1 plain, 2 h[$14] = 0 (sub-type at h[-1]), 3 extended (maker $33)
  char name[22];       // h[$00]-h[$14], bytes outside $20-$7E shown as '.'
  uint8_t mapSpeed;
  uint8_t mapMode;
  uint8_t chipHigh;  // coprocessor family
  uint8_t chipLow;
  uint32_t romSize;  // 1024 << (h[$17] & 31), saturated to 32 bits
  uint32_t ramSize;  // 1024 << (h[$18] & 31), saturated to 32 bits
  uint8_t region;
  uint8_t maker;
  uint8_t version;
  uint16_t checksumComplement;
  uint16_t checksum;
  char makerCode[3];  // extended header only
  char gameCode[5];   // extended header only
  uint32_t expFlashSize;
  uint32_t expRamSize;
  uint8_t specialVersion;
  uint8_t chipSubtype;  // h[-1] for header kinds 2 and 3
  int16_t score;
  uint8_t palRegion;
  uint8_t placeMapping;  // 1 LoROM place, 2 HiROM place
};

// Fills info from the header at place; the caller makes sure place + $40 lies
// inside the image.
void readHeader(const uint8_t* image, size_t size, uint32_t place, CartHeaderInfo* info);
// Scores the candidate places the image reaches and answers the winner's
// number (0-3: LoROM, LoROM behind a copier header, HiROM, HiROM behind a
// copier header), its header in winner. The image must be at least 32 KiB.
int cart_pick_header(const uint8_t* image, size_t size, CartHeaderInfo* winner);
// Board type (CartType) for a winning header, or 0 when the board is refused,
// with the reason in err. Prints the unmodelled-coprocessor warning.
uint8_t cart_choose_type(const CartHeaderInfo* info, char* err, int errSize);
// Save-RAM size the board gets, at most kCartMaxSramSize.
uint32_t cart_sram_size(uint8_t type, const CartHeaderInfo* info);
// Smallest power of two that is at least 32 KiB and at least size.
uint32_t cart_mirror_size(uint32_t size);
// Copies size bytes of src to dst and fills dst up to bufSize by repeating
// the tail in halving steps (a 3 MiB image repeats its last MiB).
void cart_mirror(uint8_t* dst, uint32_t bufSize, const uint8_t* src, uint32_t size);

// Loads a cartridge image as the user supplied it into snes's cartridge; the
// caller keeps the image. Prints the loader's decisions and refusals on
// standard output; false leaves the cartridge untouched.
bool snes_loadRom(Snes* snes, const uint8_t* image, size_t size);
