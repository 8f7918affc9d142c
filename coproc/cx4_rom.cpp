// CX4 data ROM and diagnostics: the 1024 24-bit constants computed from
// their closed forms (reciprocals, square roots, sine, arcsine, tangent,
// cosine), the optional cross-check against a user's 3072-byte file, the
// RDROM statistics and the ring of program runs started by the main CPU.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/cx4_internal.h"
#include "platform/files.h"

// ---- Closed forms ---------------------------------------------------------------

static uint32_t isqrt(uint64_t v) {
  // The floating-point root is just a starting guess; the two loops move it to the exact integer
  // floor, so rounding in the math library cannot change the table.
  uint64_t r = (uint64_t)std::sqrt((double)v);
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return (uint32_t)r;
}

// Goes through a signed 64-bit integer, so a value of exactly 2^24 survives for the caller to
// clamp.
static uint32_t floor24(double x) { return (uint32_t)(int64_t)std::floor(x); }

static void synthesize(uint32_t* e) {
  const double pi = 3.141592653589793;
  // 1/0 has no value, so entry 0 holds the largest 24-bit number. The others are truncated
  // quotients: entry 3 is 0x2AAAAA.
  e[0] = 0xFFFFFF;
  for (uint32_t n = 1; n < 256; n++) e[n] = 0x800000 / n;
  e[256] = 0;
  // Shifting n by 40 before the root leaves 20 fraction bits in the result: n = 4 gives 0x200000.
  for (uint64_t n = 1; n < 256; n++) e[256 + n] = isqrt(n << 40);
  for (int i = 0; i < 128; i++) {
    // The 128 steps cover a quarter turn without its end point: i = 64 is pi/4, whose sine entry
    // is 0xB504F3.
    const double theta = (i * pi) / 256;
    e[512 + i] = floor24(std::sin(theta) * 16777216.0);
    // The factor is 2^24 / pi, so the angle is stored as a fraction of a half turn: asin(0.5) is
    // pi/6 and gives 0x2AAAAA.
    e[640 + i] = floor24(std::asin(i / 128.0) * 5340353.715440872);
    // The tangent of pi/4 can come out a hair below 1 in floating point, and the floor would then
    // give 0xFFFF, so the entry is fixed at exactly 1.0.
    e[768 + i] = i == 64 ? 0x010000 : floor24(std::tan(theta) * 65536.0);
    const uint32_t cosine = floor24(std::cos(theta) * 16777216.0);
    // cos(0) scales to 0x1000000, one more than 24 bits can hold.
    e[896 + i] = cosine > 0xFFFFFF ? 0xFFFFFF : cosine;
  }
}

void cx4_synthesize_data_rom(Cx4* c) {
  if (!c) return;
  synthesize(c->dataRom);
  c->dataRomReady = 1;
}

// ---- Cross-check file -------------------------------------------------------------

int cx4_verify_against_file(Cx4* c, const char* path) {
  // Compares with the table already in the record, so the synthesis must have run first. Returns 1
  // whenever a full file was read, even if it differs, and 0 when the search should go on.
  if (!c || !path) return 0;
  FILE* f = platform_file_open_regular_note(path, "coproc");
  if (!f) return 0;
  uint8_t bytes[3072];
  const size_t got = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  if (got < sizeof bytes) {
    fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 \xE2\x80\x94 ignoring\n", path, (unsigned)got);
    return 0;
  }
  uint32_t file[1024];
  unsigned differ = 0, first = 0;
  for (unsigned k = 0; k < 1024; k++) {
    file[k] = bytes[3 * k] | (uint32_t)bytes[3 * k + 1] << 8 | (uint32_t)bytes[3 * k + 2] << 16;
    // The increment runs only on a difference, so first keeps the lowest differing index.
    if (file[k] != c->dataRom[k] && differ++ == 0) first = k;
  }
  if (!differ) {
    fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return 1;
  }
  fprintf(stderr,
          "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n"
          "[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
          "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n"
          "[cx4] This means the closed-form model is wrong on this platform's\n"
          "[cx4] math library; please report it, naming your system and compiler.\n",
          differ, path, first, c->dataRom[first], file[first]);
  // The file's entries replace the computed ones, so from here on RDROM answers from the file.
  memcpy(c->dataRom, file, sizeof file);
  c->dataRomReady = 1;
  return 1;
}

int cx4_load_firmware(Cx4* c, const char* path) {
  if (!c) return 0;
  // Runs before the search, so the chip has a full table whatever files exist. The first readable
  // file of full length ends the search, and any non-null chip yields 1.
  cx4_synthesize_data_rom(c);
  const char* env = getenv("SNESHALCYN_CX4_ROM");
  if (env && *env && cx4_verify_against_file(c, env)) return 1;
  static const char* const kPlaces[] = {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"};
  for (const char* place : kPlaces)
    if (cx4_verify_against_file(c, place)) return 1;
  // The limit leaves room for the folder part plus the eight bytes of "cx4.rom" and its terminator
  // in the 1024-byte buffer.
  if (path && strlen(path) <= 1007) {
    char beside[1024];
    const char* slash = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    // Takes whichever separator comes last, so paths mixing both kinds still split at the file
    // name.
    if (back && (!slash || back > slash)) slash = back;
    const size_t dir = slash ? (size_t)(slash - path) + 1 : 0;
    memcpy(beside, path, dir);
    memcpy(beside + dir, "cx4.rom", 8);
    if (cx4_verify_against_file(c, beside)) return 1;
  }
  fprintf(stderr,
          "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
          "required)\n");
  return 1;
}

int cx4_firmware_loaded(const Cx4* c) { return c && c->dataRomReady ? 1 : 0; }

// ---- RDROM statistics ----------------------------------------------------------------

uint32_t cx4_rdrom(Cx4* c, uint32_t index) {
  // Wraps the index to the 1024 entries, which also keeps the map and block counters in bounds.
  // Index 0x2A5 sets bit 5 of map byte 84 and counts in block 2.
  index &= 0x3FF;
  c->rdromHits++;
  c->rdromMap[index >> 3] |= (uint8_t)(1 << (index & 7));
  c->blockHits[index >> 8]++;
  // Zero is a valid index, so a separate flag marks whether the range holds anything yet.
  if (!c->rdromRangeValid) {
    c->rdromLowest = c->rdromHighest = (uint16_t)index;
    c->rdromRangeValid = 1;
  } else {
    if (index < c->rdromLowest) c->rdromLowest = (uint16_t)index;
    if (index > c->rdromHighest) c->rdromHighest = (uint16_t)index;
  }
  if (!c->dataRomReady && !c->rdromWarned) {
    c->rdromWarned = 1;
    fprintf(stderr,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
            "[cx4] every result derived from it will be wrong (reading zeros).\n"
            "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  }
  return c->dataRom[index];
}

uint64_t cx4_instructions_executed(const Cx4* c) { return c ? c->instructions : 0; }
uint64_t cx4_rdrom_hits(const Cx4* c) { return c ? c->rdromHits : 0; }

uint64_t cx4_rdrom_block_hits(const Cx4* c, int quarter) {
  return c && quarter >= 0 && quarter < 4 ? c->blockHits[quarter] : 0;
}

int cx4_rdrom_distinct(const Cx4* c) {
  if (!c) return 0;
  int n = 0;
  for (uint8_t b : c->rdromMap) n += __builtin_popcount(b);
  return n;
}

void cx4_rdrom_index_range(const Cx4* c, int* lowest, int* highest) {
  const bool valid = c && c->rdromRangeValid;
  if (lowest) *lowest = valid ? c->rdromLowest : 0;
  if (highest) *highest = valid ? c->rdromHighest : 0;
}

// ---- Run ring --------------------------------------------------------------------------

void cx4_note_run(Cx4* c) {
  const Cx4Io& io = c->st.io;
  // The sequence number is the count before the increment, so the first run is 0 and run s sits in
  // slot s % 4096, replacing the run 4096 earlier.
  c->ring[c->ringCount % kCx4RunRing] = Cx4RunRecord{c->ringCount, io.page, io.startPc, 0, io.romBase};
  c->ringCount++;
}

uint32_t cx4_run_ring_count(const Cx4* c) { return c ? c->ringCount : 0; }

int cx4_run_ring_copy(const Cx4* c, Cx4RunRecord* out, int n) {
  if (!c || !out || n <= 0) return 0;
  uint32_t k = c->ringCount < kCx4RunRing ? c->ringCount : kCx4RunRing;
  if ((uint32_t)n < k) k = (uint32_t)n;
  // Copies the newest k runs, oldest first. With 5000 runs and n = 10, it starts at slot 4990 %
  // 4096 = 894 and yields sequences 4990 to 4999.
  for (uint32_t i = 0; i < k; i++) out[i] = c->ring[(c->ringCount - k + i) % kCx4RunRing];
  return (int)k;
}
