// S-DD1 chip: registers $4800-$4807, the bank mapping of banks $C0-$FF and
// the LoROM window, the two ways decompressed bytes reach the console (an
// armed DMA channel decodes its whole transfer at its first byte; a CPU read
// at an armed channel's source address decodes on first use), the state
// block and the diagnostics. The decoder lives in sdd1_decode.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/sdd1_internal.h"
#include "base/saveload.h"

// ---- Diagnostics ----------------------------------------------------------------

bool sdd1_debug_on() {
  static const bool on = getenv("SNESHALCYN_SDD1_DEBUG") != nullptr;
  return on;
}

// Unlike sdd1_debug_on, where the variable's presence is enough, a value starting with 0 leaves
// this off.
static bool mmc_map_on() {
  static const bool on = [] {
    const char* v = getenv("SNESHALCYN_MMC_MAP");
    return v && v[0] != '0';
  }();
  return on;
}

// One budget per kind of line.
enum DebugKind { kWrite, kChWrite, kCpuRead, kMmcRead, kDecomp, kCpuDecomp, kTestDecomp, kKinds };

// Tests and spends in one step, so call it only where a line is printed on success. The counts are
// shared by all chips and sdd1_reset does not restore them.
static bool debug_take(DebugKind kind) {
  static const int kCaps[kKinds] = {30, 30, 20, 50, 10, 10, 10};
  static int used[kKinds];
  if (!sdd1_debug_on() || used[kind] >= kCaps[kind]) return false;
  used[kind]++;
  return true;
}

static void print_first16(const uint8_t* buf, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", buf[i]);
  fputc('\n', stderr);
}

// ---- Life cycle ----------------------------------------------------------------------

static void release_all(Sdd1* c) {
  for (int i = 0; i < 8; i++) {
    free(c->dma[i].buffer);
    free(c->cpu[i].buffer);
  }
  // The buffers must be freed before this, since clearing drops the pointers. It also forgets the
  // sources and counts copied from the DMA registers.
  memset(c->dma, 0, sizeof c->dma);
  memset(c->cpu, 0, sizeof c->cpu);
}

Sdd1* sdd1_create(uint8_t* rom, uint32_t romSize, uint8_t*, uint32_t) {
  Sdd1* c = (Sdd1*)calloc(1, sizeof(Sdd1));
  if (!c) return nullptr;
  c->rom = rom;
  // A null ROM forces size 0, and the mapping functions then answer unmapped before the pointer is
  // used.
  c->romSize = rom ? romSize : 0;
  // The reset frees the channel buffers, which works on a new record because calloc left those
  // pointers null.
  sdd1_reset(c);
  return c;
}

void sdd1_destroy(Sdd1* c) {
  if (!c) return;
  release_all(c);
  free(c);
}

void sdd1_reset(Sdd1* c) {
  if (!c) return;
  c->r4800 = c->r4801 = 0;
  // Register i selects megabyte i, so banks $C0-$FF show the first 4 MiB of ROM in order.
  for (uint8_t i = 0; i < 4; i++) c->bank[i] = i;
  release_all(c);
}

void sdd1_sync(Sdd1*, uint64_t) {}

// ---- Registers ------------------------------------------------------------------------

uint8_t sdd1_read(Sdd1* c, uint8_t index) {
  if (!c || (index & 8)) return 0;
  switch (index & 15) {
    case 0: return c->r4800;
    case 1: return c->r4801;
    case 4: case 5: case 6: case 7: return c->bank[index - 4];
    default: return 0;
  }
}

// Source and count stay, so the channel can be armed again without writing its DMA registers.
static void release_cpu_read(Sdd1CpuRead& r) {
  free(r.buffer);
  r.buffer = nullptr;
  r.bufferSize = 0;
  r.position = 0;
  r.armed = 0;
}

void sdd1_write(Sdd1* c, uint8_t index, uint8_t value) {
  if (!c || (index & 8)) return;
  switch (index & 15) {
    case 0:
    case 1:
      if (debug_take(kWrite)) fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", index & 15, value, value);
      if ((index & 15) == 0) {
        c->r4800 = value;
        break;
      }
      c->r4801 = value;
      // Arming is worked out on a $4801 write alone; changing $4800 does not visit the channels.
      // An armed channel that loses its enable drops its decoded bytes, so a later arming decodes
      // afresh.
      for (int i = 0; i < 8; i++) {
        if (((c->r4800 & c->r4801) >> i) & 1) c->cpu[i].armed = 1;
        else if (c->cpu[i].armed) release_cpu_read(c->cpu[i]);
      }
      break;
    // The low four bits pick a megabyte and bit 7 controls the LoROM mirror; state_valid refuses
    // blocks that have the bits dropped here.
    case 4: case 5: case 6: case 7: c->bank[(index & 15) - 4] = value & 0x8F; break;
    default: break;
  }
}

// ---- Mapping ----------------------------------------------------------------------------

uint32_t sdd1_mmc_offset(Sdd1* c, uint32_t address24) {
  if (!c || !c->romSize) return 0xFFFFFFFFu;
  // Address bits 20-21 pick the register, whose low four bits replace the top four of the address.
  // With bank[1] = 5, address D12345 maps to offset 512345.
  const uint32_t reg = c->bank[(address24 >> 20) & 3];
  const uint32_t off = ((reg << 20) & 0xF00000) | (address24 & 0xFFFFF);
  if (mmc_map_on()) {
    const uint32_t page = address24 & 0xFFF000;
    if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)
      fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address24, off, c->bank[0],
              c->bank[1], c->bank[2], c->bank[3]);
  }
  // Nothing is mirrored: an offset past the ROM's end counts as unmapped, and sdd1_mmc_read turns
  // that into 0.
  return off < c->romSize ? off : 0xFFFFFFFFu;
}

uint8_t sdd1_mmc_read(Sdd1* c, uint32_t address24) {
  const uint32_t off = sdd1_mmc_offset(c, address24);
  const uint8_t v = off == 0xFFFFFFFFu ? 0 : c->rom[off];
  if (c && debug_take(kMmcRead))
    fprintf(stderr,
            "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X r4806=%02X "
            "r4807=%02X)\n",
            address24, off & 0xFFFFFF, c->romSize, v, c->bank[0], c->bank[1], c->bank[2], c->bank[3]);
  return v;
}

uint32_t sdd1_lorom_window_offset(Sdd1* c, uint8_t bank, uint16_t address) {
  if (!c || !c->romSize || address < 0x8000 || (bank & 0x40)) return 0xFFFFFFFFu;
  uint32_t b = bank & 0x7F;
  const uint8_t window = bank >= 0x80 ? c->bank[3] : c->bank[1];
  // Bit 6 is already excluded, so this picks banks $20-$3F and $A0-$BF. With bit 7 of the window
  // register set they repeat the banks from $00 up: A3:8010 gives offset 018010, and 118010 when
  // the bit is clear.
  if ((bank & 0x60) && (window & 0x80)) b = bank & 0x1F;
  const uint32_t off = (b << 15) | (address & 0x7FFF);
  return off < c->romSize ? off : 0xFFFFFFFFu;
}

// ---- DMA --------------------------------------------------------------------------------

void sdd1_dma_channel_write(Sdd1* c, uint16_t address, uint8_t value) {
  if (!c || address < 0x4300 || address > 0x437F) return;
  Sdd1CpuRead& r = c->cpu[(address >> 4) & 7];
  const uint32_t reg = address & 0xF;
  if (reg >= 2 && reg <= 6 && debug_take(kChWrite))
    fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", (address >> 4) & 7, address, value);
  switch (reg) {
    case 2: case 3: case 4: {
      const uint32_t shift = 8 * (reg - 2);
      r.source = (r.source & ~(0xFFu << shift)) | ((uint32_t)value << shift);
      break;
    }
    case 5: r.count = (uint16_t)((r.count & 0xFF00) | value); break;
    case 6: r.count = (uint16_t)((r.count & 0x00FF) | (value << 8)); break;
    default: break;
  }
}

void sdd1_dma_init(Sdd1* c, int channel, uint32_t source24, uint32_t size) {
  // A channel is taken over only when its bit is set in both $4800 and $4801; otherwise the call
  // leaves its state as it was.
  if (!c || channel < 0 || channel > 7 || !(((c->r4800 & c->r4801) >> channel) & 1) || !c->romSize) return;
  Sdd1DmaChannel& ch = c->dma[channel];
  free(ch.buffer);
  ch.buffer = nullptr;
  ch.bufferSize = 0;
  ch.position = 0;
  ch.active = 1;
  // sourceStart stays at the beginning for a later resume, while streamAddress moves to the
  // decoder's end once the bytes are made.
  ch.sourceStart = ch.streamAddress = source24 & 0xFFFFFF;
  ch.remaining = size ? size : 0x10000;
  ch.ready = 0;
}

bool sdd1_dma_active(Sdd1* c, int channel) {
  return c && channel >= 0 && channel <= 7 && c->dma[channel].active && c->dma[channel].remaining;
}

uint32_t sdd1_dma_src_addr(Sdd1* c, int channel) {
  return c && channel >= 0 && channel <= 7 ? c->dma[channel].sourceStart : 0;
}

// The enable bit goes with the transfer, so $4801 must be written again before sdd1_dma_init
// accepts the channel. The buffer stays allocated after the last byte and is freed later, for
// instance by the next sdd1_dma_init or a reset.
static void dma_finish(Sdd1* c, int channel) {
  c->dma[channel].active = 0;
  c->r4801 = (uint8_t)(c->r4801 & ~(1u << channel));
}

uint8_t sdd1_dma_get_byte(Sdd1* c, int channel) {
  if (!sdd1_dma_active(c, channel)) return 0;
  Sdd1DmaChannel& ch = c->dma[channel];
  // The first byte decodes the whole transfer under the bank registers of that moment; later bank
  // writes do not change the decoded bytes.
  if (!ch.ready) {
    const uint32_t n = ch.remaining < 0x10000 ? ch.remaining : 0x10000;
    uint8_t* buf = (uint8_t*)malloc(n);
    // Running out of memory ends the transfer as if it had finished; this byte and later ones read
    // 0.
    if (!buf) {
      dma_finish(c, channel);
      return 0;
    }
    const Sdd1Source src = {c, nullptr, 0};
    const uint32_t end = sdd1_decode(src, ch.streamAddress, n, buf);
    if (debug_take(kDecomp)) {
      fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, ch.streamAddress,
              ch.remaining, n);
      print_first16(buf, n);
    }
    free(ch.buffer);
    ch.buffer = buf;
    ch.bufferSize = n;
    ch.position = 0;
    ch.ready = 1;
    ch.streamAddress = end;
  }
  // A channel that is ready but holds no buffer has bufferSize 0: it yields 0 yet still counts
  // down, so the transfer ends after the same number of bytes.
  const uint8_t v = ch.position < ch.bufferSize ? ch.buffer[ch.position++] : 0;
  if (--ch.remaining == 0) dma_finish(c, channel);
  return v;
}

// Ready without a buffer arises only from sdd1_saveload, since decoding sets both together.
bool sdd1_dma_wants_position(Sdd1* c, int channel) {
  return sdd1_dma_active(c, channel) && c->dma[channel].ready && !c->dma[channel].buffer;
}

void sdd1_dma_resume(Sdd1* c, int channel, uint32_t consumed) {
  if (!sdd1_dma_wants_position(c, channel)) return;
  Sdd1DmaChannel& ch = c->dma[channel];
  // Keeps the total within 65536; the subtraction cannot wrap because a loaded state with more
  // than that remaining is refused. With 500 bytes left and 1548 consumed, 2048 are decoded and
  // serving goes on at position 1548.
  if (consumed > 0x10000 - ch.remaining) consumed = 0x10000 - ch.remaining;
  const uint32_t n = consumed + ch.remaining;
  uint8_t* buf = (uint8_t*)malloc(n);
  if (!buf) {
    dma_finish(c, channel);
    return;
  }
  // The decoder is a stream: the first n bytes are the same whatever length
  // the transfer asked for, so the remaining bytes follow at `consumed`.
  const Sdd1Source src = {c, nullptr, 0};
  const uint32_t end = sdd1_decode(src, ch.sourceStart, n, buf);
  if (end != ch.streamAddress && sdd1_debug_on())
    fprintf(stderr, "[SDD1_DECOMP] ch%d resumed at %u of %u: stream end %06X, saved %06X\n", channel, consumed, n,
            end, ch.streamAddress);
  ch.buffer = buf;
  ch.bufferSize = n;
  ch.position = consumed;
}

// ---- CPU reads ---------------------------------------------------------------------------

bool sdd1_cpu_read(Sdd1* c, uint32_t address24, uint8_t* out) {
  if (!c || !(c->r4800 & c->r4801)) return false;
  address24 &= 0xFFFFFF;
  if (debug_take(kCpuRead))
    fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address24, c->r4800 & c->r4801,
            c->r4800, c->r4801);
  // The source does not move as bytes are served, so repeated reads of one address walk through
  // the output. With equal sources the lowest enabled channel answers.
  for (int i = 0; i < 8; i++) {
    Sdd1CpuRead& r = c->cpu[i];
    if (!(((c->r4800 & c->r4801) >> i) & 1) || r.source != address24) continue;
    if (!r.buffer) {
      const uint32_t n = r.count ? r.count : 0x10000;
      uint8_t* buf = (uint8_t*)malloc(n);
      // The channel stays enabled, so the next read at this address tries again.
      if (!buf) return false;
      const Sdd1Source src = {c, nullptr, 0};
      sdd1_decode(src, address24, n, buf);
      if (debug_take(kCpuDecomp)) {
        fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", i, address24, n);
        print_first16(buf, n);
      }
      r.buffer = buf;
      r.bufferSize = n;
      r.position = 0;
    }
    if (r.position < r.bufferSize) *out = r.buffer[r.position++];
    // After the last byte the enable bit is cleared too, so this channel no longer answers the
    // next read at its source address.
    if (r.position >= r.bufferSize) {
      release_cpu_read(r);
      c->r4801 = (uint8_t)(c->r4801 & ~(1u << i));
    }
    return true;
  }
  return false;
}

// Bytes a decompression into a caller's buffer produces (0 means 65536).
static uint32_t output_count(uint32_t count, uint32_t outSize) {
  // Zero is widened before the limit is applied: count 0 with a 2048-byte buffer yields 2048.
  const uint32_t n = count ? count : 0x10000;
  return n < outSize ? n : outSize;
}

uint32_t sdd1_decompress_to_buf(Sdd1* c, uint32_t address24, uint32_t count, uint8_t* out, uint32_t outSize) {
  const uint32_t n = output_count(count, outSize);
  // A size of 0 has to stop here, because sdd1_decode takes length 0 as 65536 and would run past
  // the buffer.
  if (!c || !out || !n) return 0;
  const Sdd1Source src = {c, nullptr, 0};
  sdd1_decode(src, address24 & 0xFFFFFF, n, out);
  return n;
}

uint32_t sdd1_test_decompress(Sdd1* c, uint32_t address24, uint32_t count, uint8_t* out, uint32_t outSize) {
  const uint32_t n = output_count(count, outSize);
  if (!c || !out || !n) return 0;
  const uint32_t copySize = n + 256;
  uint8_t* copy = (uint8_t*)malloc(copySize);
  if (!copy) return 0;
  for (uint32_t i = 0; i < copySize; i++) {
    // Each byte is mapped on its own, so the copy follows the bank registers across megabyte
    // borders and the 24-bit wrap. The decoder then reads it as a plain buffer, with zeros past
    // its end.
    const uint32_t off = sdd1_mmc_offset(c, (address24 + i) & 0xFFFFFF);
    copy[i] = off == 0xFFFFFFFFu ? 0 : c->rom[off];
  }
  const Sdd1Source src = {nullptr, copy, copySize};
  sdd1_decode(src, 0, n, out);
  if (debug_take(kTestDecomp)) {
    fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", (int)n);
    print_first16(out, n);
  }
  free(copy);
  return n;
}

// ---- State block ------------------------------------------------------------------------------

#pragma pack(push, 1)
struct Sdd1SavedChannel {
  uint8_t active;
  uint32_t sourceStart, streamAddress, remaining;
  uint8_t ready;
};
struct Sdd1Saved {
  uint8_t r4800, r4801, bank[4];
  Sdd1SavedChannel ch[8];
};
#pragma pack(pop)
// Six register bytes plus eight channels of 14 bytes (1 + 4 + 4 + 4 + 1); without the packing,
// padding would change the size.
static_assert(sizeof(Sdd1Saved) == 118, "S-DD1 state block");

// Addresses past 24 bits, counts past one transfer or a channel marked ready
// without a buffer to serve would read outside the chip's buffers, so such a
// block is refused.
static bool state_valid(const Sdd1Saved& s) {
  for (uint8_t b : s.bank)
    if (b & 0x70) return false;
  for (const Sdd1SavedChannel& ch : s.ch) {
    if (ch.active > 1 || ch.ready > 1 || ch.sourceStart > 0xFFFFFF || ch.streamAddress > 0xFFFFFF) return false;
    if (ch.remaining > 0x10000) return false;
  }
  return true;
}

// A channel loaded in the middle of a transfer decodes its stream again from
// the saved stream address at its next byte: its old buffer is not saved.
void sdd1_saveload(Sdd1* c, SaveLoadHandler* h) {
  if (!c || !h) return;
  Sdd1Saved s;
  // One path saves and loads: s starts as the live state, the handler stores it or replaces it,
  // and the chip is changed only after state_valid passes.
  s.r4800 = c->r4800;
  s.r4801 = c->r4801;
  memcpy(s.bank, c->bank, 4);
  for (int i = 0; i < 8; i++) {
    const Sdd1DmaChannel& ch = c->dma[i];
    s.ch[i] = {ch.active, ch.sourceStart, ch.streamAddress, ch.remaining, ch.ready};
  }
  uint8_t* at = reinterpret_cast<uint8_t*>(&s);
  saveload_bytes(h, at, 6);
  at += 6;
  for (int i = 0; i < 8; i++) {
    Sdd1SavedChannel& ch = s.ch[i];
    saveload_bytes(h, &ch.active, 1);
    saveload_bytes(h, &ch.sourceStart, 4);
    saveload_bytes(h, &ch.streamAddress, 4);
    saveload_bytes(h, &ch.remaining, 4);
    saveload_bytes(h, &ch.ready, 1);
  }
  if (!state_valid(s)) {
    RtlStateStreamFail(h);
    return;
  }
  c->r4800 = s.r4800;
  c->r4801 = s.r4801;
  memcpy(c->bank, s.bank, 4);
  for (int i = 0; i < 8; i++) {
    Sdd1DmaChannel& ch = c->dma[i];
    const Sdd1SavedChannel& sv = s.ch[i];
    if (ch.active == sv.active && ch.sourceStart == sv.sourceStart && ch.streamAddress == sv.streamAddress &&
        ch.remaining == sv.remaining && ch.ready == sv.ready)
      continue;  // unchanged (always so when saving): keep the buffer
    // A null buffer on a channel whose ready flag is loaded as 1 is the mark
    // sdd1_dma_wants_position looks for.
    free(ch.buffer);
    ch.buffer = nullptr;
    ch.bufferSize = 0;
    ch.position = 0;
    ch.active = sv.active;
    ch.sourceStart = sv.sourceStart;
    ch.streamAddress = sv.streamAddress;
    ch.remaining = sv.remaining;
    // A channel saved before its first byte decodes from the stream address as
    // usual. One saved mid-transfer has moved the stream address to the
    // decoder's end, so it keeps ready and waits for the DMA unit to say how
    // far the transfer got (sdd1_dma_resume) to decode again from its start.
    ch.ready = sv.ready;
  }
}
