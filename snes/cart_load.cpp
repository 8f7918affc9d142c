// ROM loading and cartridge detection: header scoring, copier-header drop,
// board choice, mirroring and the save-RAM size, ending in cart_load. The
// cartridge record and its address decoding live in cart.cpp.
#include "snes/cart_load.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/cart.h"
#include "snes/snes.h"

// Candidate header places and the image size each needs.
static const struct {
  // Offset of the title's first byte. The copier variants lie 512 bytes above the plain ones.
  uint32_t place;
  // Exactly place + $40, so the whole header, including the reset vector, lies inside the image.
  uint32_t minSize;
} kPlaces[4] = {
    {0x7FC0, 0x8000},    // LoROM
    {0x81C0, 0x8200},    // LoROM behind a copier header
    {0xFFC0, 0x10000},   // HiROM
    {0x101C0, 0x10200},  // HiROM behind a copier header
};

// Padded with spaces to 21 characters, because strcmp compares it with the complete title field.
static const char kMarioKart[] = "SUPER MARIO KART     ";

// Titles whose boards carry an S-DD1 whatever their chip byte says.
static const struct {
  const char* title;
  // Length without the terminator; strncmp then matches the start of the title and ignores the
  // padding after it.
  size_t length;
} kSdd1Titles[] = {
    {"STAR OCEAN", 10},
    {"STREET FIGHTER ALPHA2", 21},
    {"STREET FIGHTER ZERO2", 20},
};

// Offsets past the end read as 0. A negative offset converted to unsigned becomes huge and is
// caught by the same test.
static uint8_t image_byte(const uint8_t* image, size_t size, uint64_t offset) {
  return offset < size ? image[offset] : 0;
}

static char shown(uint8_t b) { return (b >= 0x20 && b <= 0x7E) ? (char)b : '.'; }

// 1024 << (b & 31) computed without overflow; the largest values do not fit
// 32 bits and saturate (the save-RAM choice caps them anyway).
static uint32_t kib_shift(uint8_t b) {
  // Shift 10 gives 1 MiB and shift 21 gives 2 GiB; from 22 on the result needs more than 32 bits
  // and saturates.
  uint64_t v = 1024ull << (b & 31);
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)v;
}

void readHeader(const uint8_t* image, size_t size, uint32_t place, CartHeaderInfo* info) {
  // x may be negative, because the extended header fields lie up to 16 bytes before the title.
  auto h = [&](int x) { return image_byte(image, size, (uint64_t)((int64_t)place + x)); };
  // Zeroing also supplies the terminators of name, makerCode and gameCode, since the loops below
  // fill just the characters before them.
  memset(info, 0, sizeof *info);
  info->headerKind = h(0x1A) == 0x33 ? 3 : (h(0x14) == 0 ? 2 : 1);
  for (int i = 0; i < 21; i++) info->name[i] = shown(h(i));
  uint8_t map = h(0x15);
  info->mapSpeed = map >> 4;
  info->mapMode = map & 0x0F;
  info->chipHigh = h(0x16) >> 4;
  info->chipLow = h(0x16) & 0x0F;
  info->romSize = kib_shift(h(0x17));
  info->ramSize = kib_shift(h(0x18));
  info->region = h(0x19);
  info->maker = h(0x1A);
  info->version = h(0x1B);
  info->checksumComplement = (uint16_t)(h(0x1C) | h(0x1D) << 8);
  info->checksum = (uint16_t)(h(0x1E) | h(0x1F) << 8);
  if (info->headerKind == 3) {
    info->makerCode[0] = shown(h(-16));
    info->makerCode[1] = shown(h(-15));
    for (int i = 0; i < 4; i++) info->gameCode[i] = shown(h(-14 + i));
    info->expFlashSize = kib_shift(h(-4));
    info->expRamSize = kib_shift(h(-3));
    info->specialVersion = h(-2);
  }
  if (info->headerKind >= 2) info->chipSubtype = h(-1);
  info->palRegion = (info->region >= 2 && info->region <= 12) || info->region == 17;
  // Splits the four candidate places: $7FC0 and $81C0 are below $9000, $FFC0 and $101C0 above.
  info->placeMapping = place < 0x9000 ? CART_LOROM : CART_HIROM;

  // The score adds up independent signs of a real header, so one odd field does not rule a place
  // out.
  int score = 0;
  // True for map modes 0 to 3 and 5.
  bool plainMap = (map & 0x0C) == 0 || info->mapMode == 5;
  if (info->mapSpeed == 2 || info->mapSpeed == 3) score += plainMap ? 10 : 3;
  else score += plainMap ? 1 : -6;
  if (info->chipHigh >= 6 && info->chipHigh <= 13) score -= 7;
  // Bit n of the constant accepts chipLow n: 0 to 6, 9 and 10.
  if ((0x067F >> info->chipLow) & 1) score += 7;
  if (info->region < 0x15) score += 7;
  // In a consistent header the two sums are bitwise complements, so they add up to $FFFF.
  if ((uint32_t)info->checksum + info->checksumComplement == 0xFFFF) score += 14;
  score -= 5;
  uint16_t vector = (uint16_t)(h(0x3C) | h(0x3D) << 8);
  // The reset vector points into bank $00, where cartridge ROM starts at $8000; a lower value
  // weighs heavily against the place.
  score += vector >= 0x8000 ? 8 : -20;
  // Image offset of the first instruction after reset. Vector $8000 gives 0 for place $7FC0, $200
  // behind a copier header and $8000 for place $FFC0.
  uint64_t first = (uint64_t)place + (vector & 0x7FFF) - 0x7FC0;
  // Has to come before the switch, which reads the image without a bounds check of its own.
  if (first >= size) {
    score -= 20;
  } else {
    switch (image[first]) {
      case 0x78: case 0x18: score += 6; break;             // sei, clc
      case 0x4C: case 0x5C: case 0x9C: score += 3; break;  // jmp, jml, stz
      case 0x00: case 0xFF: case 0xDB: score -= 6; break;  // brk, sbc long,x, stp
      default: break;
    }
  }
  info->score = (int16_t)score;
}

int cart_pick_header(const uint8_t* image, size_t size, CartHeaderInfo* winner) {
  CartHeaderInfo cand[4];
  for (int i = 0; i < 4; i++) {
    if (size >= kPlaces[i].minSize) {
      readHeader(image, size, kPlaces[i].place, &cand[i]);
    } else {
      memset(&cand[i], 0, sizeof cand[i]);
      // Below the floor of 0 that candidate 0 gets, so a place the image does not reach can never
      // win.
      cand[i].score = -50;
    }
  }
  int best = 0;
  // With this floor another place needs a positive score to win. The comparison is strict, so a
  // tie keeps the earlier place.
  if (cand[0].score < 0) cand[0].score = 0;
  for (int i = 1; i < 4; i++)
    if (cand[i].score > cand[best].score) best = i;
  *winner = cand[best];
  return best;
}

uint8_t cart_choose_type(const CartHeaderInfo* info, char* err, int errSize) {
  // The mapping implied by the header's place stands unless a chip family or a title below
  // replaces it.
  uint8_t type = info->placeMapping;
  if (info->chipHigh == 1) {
    type = CART_SUPERFX;
  } else if (info->chipHigh == 3) {
    type = CART_SA1;
  } else if (info->chipHigh == 15) {
    if (info->chipSubtype == 0x10) {
      type = CART_CX4;
    } else {
      printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \u2014 its register window is "
             "unbacked; expect off-rails reads.\n",
             info->chipSubtype);
    }
  } else if (info->chipHigh == 0 && (info->chipLow == 3 || info->chipLow == 5)) {
    // A DSP board is accepted just for two exact combinations; others are refused, because the
    // chip's address window depends on the board.
    if (info->mapSpeed == 2 && info->chipLow == 3 && info->mapMode == 0) {
      type = CART_DSP1;
    } else if (info->mapSpeed == 3 && strcmp(info->name, kMarioKart) == 0 && info->mapMode == 1 &&
               info->chipLow == 5) {
      type = CART_DSP1_HIROM;
    } else {
      if (err && errSize > 0)
        snprintf(err, (size_t)errSize, "unsupported NEC DSP board (map=%x, cartridge type=%02x)",
                 info->mapSpeed << 4 | info->mapMode, info->chipLow);
      return CART_UNKNOWN;
    }
  } else if (info->chipHigh == 4 && (info->chipLow == 3 || info->chipLow == 5) && info->maker == 0x33) {
    type = CART_SDD1;
  }
  // Runs last so that the title overrides the chip byte, but a board refused above has already
  // returned.
  for (const auto& t : kSdd1Titles)
    if (strncmp(info->name, t.title, t.length) == 0) type = CART_SDD1;
  return type;
}

uint32_t cart_sram_size(uint8_t type, const CartHeaderInfo* info) {
  uint32_t size = 0;
  switch (type) {
    case CART_LOROM:
    case CART_HIROM:
      // The chip type decides here, because a RAM size byte of 0 still decodes to 1024 bytes and
      // cannot express absence.
      size = info->chipLow != 0 ? info->ramSize : 0;
      break;
    case CART_SUPERFX:
      // The lower limit of 1025 rejects a size byte of 0, which decodes to 1024. Without a usable
      // extended size the ordinary field counts, and 64 KiB is assumed if that is 1024 or less.
      if (info->headerKind == 3 && info->expRamSize >= 1025 && info->expRamSize <= 262144) size = info->expRamSize;
      else size = info->ramSize <= 1024 ? 65536 : info->ramSize;
      break;
    case CART_CX4:
      size = 0;
      break;
    default:
      size = info->ramSize <= 1024 ? 0 : info->ramSize;
      break;
  }
  // The cap is itself a power of two, so each non-zero result stays one, as the index masks in
  // cart.cpp require.
  return size > kCartMaxSramSize ? kCartMaxSramSize : size;
}

uint32_t cart_mirror_size(uint32_t size) {
  // 64 bits wide so that doubling cannot wrap to 0 and loop forever on sizes above 2 GiB.
  uint64_t n = 0x8000;
  while (n < size) n <<= 1;
  return (uint32_t)n;
}

void cart_mirror(uint8_t* dst, uint32_t bufSize, const uint8_t* src, uint32_t size) {
  memcpy(dst, src, size);
  uint32_t filled = size;
  while (filled < bufSize) {
    // Isolates the lowest set bit of filled. 2.5 MiB first repeats its last 512 KiB to reach 3
    // MiB, then the last 1 MiB to reach 4 MiB. size must not be 0, or b would be 0 and the loop
    // would not end; bufSize must come from cart_mirror_size so that the steps land on it exactly.
    uint32_t b = filled & (~filled + 1);
    memcpy(dst + filled, dst + filled - b, b);
    filled += b;
  }
}

bool snes_loadRom(Snes* snes, const uint8_t* image, size_t size) {
  if (size < 0x8000) {
    printf("Failed to load rom: rom to small (%d bytes)\n", (int)size);
    return false;
  }
  // Allows 512 extra bytes for a copier header that has not been detected yet; the limit is tested
  // again once that is settled.
  if (size > (size_t)kCartMaxImageSize + 512) {
    printf("Failed to load rom: rom too large (%llu bytes, at most %u)\n", (unsigned long long)size,
           kCartMaxImageSize);
    return false;
  }
  if (!snes || !snes->cart) {
    printf("Failed to load rom: no cartridge slot\n");
    return false;
  }
  CartHeaderInfo info;
  int winner = cart_pick_header(image, size, &info);
  // Candidates 1 and 3 are the copier variants. Their minimum sizes leave at least 32 KiB after
  // the drop.
  if (winner == 1 || winner == 3) {
    image += 512;
    size -= 512;
  }
  // Catches an image within 512 bytes above the limit that turned out to have no copier header.
  if (size > kCartMaxImageSize) {
    printf("Failed to load rom: rom too large (%llu bytes, at most %u)\n", (unsigned long long)size,
           kCartMaxImageSize);
    return false;
  }
  char err[160] = "";
  uint8_t type = cart_choose_type(&info, err, sizeof err);
  if (type == CART_UNKNOWN) {
    printf("Failed to load rom: %s\n", err);
    return false;
  }
  printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", info.name, info.chipHigh,
         info.chipLow, info.maker, type);
  if (type > CART_SDD1) {
    printf("Failed to load rom: unsupported type (%d)\n", type);
    return false;
  }
  uint32_t imageSize = (uint32_t)size;
  uint32_t bufSize = cart_mirror_size(imageSize);
  uint8_t* buf = (uint8_t*)malloc(bufSize);
  if (!buf) {
    printf("Failed to load rom: out of memory (%u bytes)\n", bufSize);
    return false;
  }
  // Mirrored before cart_load, because the cartridge's address masks need a power-of-two size.
  cart_mirror(buf, bufSize, image, imageSize);
  if (!cart_load(snes->cart, type, buf, bufSize, cart_sram_size(type, &info), err, sizeof err)) {
    printf("Failed to load rom: %s\n", err);
    free(buf);
    return false;
  }
  // Must follow cart_load, which has just set this field to the mirrored size.
  snes->cart->loadedSize = imageSize;
  // cart_load made its own copy, so this buffer is released on success as well as on failure.
  free(buf);
  return true;
}
