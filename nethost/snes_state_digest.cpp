// Console state digests: a read-only serializer handler that feeds a CRC-32,
// with one skip range so the S-DSP output ring (audio already produced, not
// game state) never makes two peers look forked. The cpu partition also
// takes the runtime's CPU record, whose master clock peers can drift apart
// on while RAM and beam still agree.
#include "nethost/snes_state_digest.h"

#include <cstring>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "base/crc32.h"
#include "base/saveload.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

// Where the APU stream's S-DSP block puts its output ring: after the APU
// block and the DSP fields before the ring, up to the end of the DSP block.
constexpr uint64_t kApuRingStart = 66460;
constexpr uint64_t kApuRingEnd = 99240;

// The serializer sees the shared prefix; the digest's fields follow it.
struct DigestHandler {
  SaveLoadHandler h;
  uint32_t crc;
  uint64_t pos;
  uint64_t skip_start, skip_end;  // both 0: no skip
};

void crc_sli_func(SaveLoadHandler* base, void* data, size_t len) {
  DigestHandler* d = reinterpret_cast<DigestHandler*>(base);
  const uint64_t p = d->pos;
  d->pos = p + len;
  if (!data || len == 0) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const uint64_t s = d->skip_start, e = d->skip_end;
  const uint64_t lo = p > s ? p : s;
  if (lo < e && s < p + len) {
    if (p < s) d->crc = crc32_update(d->crc, bytes, s - p);
    if (p + len <= e) return;
    d->crc = crc32_update(d->crc, bytes + (e - p), p + len - e);
    return;
  }
  d->crc = crc32_update(d->crc, bytes, len);
}

DigestHandler digest_handler(uint64_t skip_start = 0, uint64_t skip_end = 0) {
  DigestHandler d;
  memset(&d, 0, sizeof d);
  d.h.func = crc_sli_func;
  d.h.save = 1;
  d.crc = 0xFFFFFFFFu;
  d.skip_start = skip_start;
  d.skip_end = skip_end;
  return d;
}

uint32_t (*s_game_digest)();

template <typename T>
uint32_t digest_of(T* part, void (*saveload)(T*, SaveLoadHandler*)) {
  if (!part) return 0;
  DigestHandler d = digest_handler();
  saveload(part, &d.h);
  return ~d.crc;
}

// The machine stream's tail from its field block through the joypad block,
// with the game's value after work RAM and without the last one-byte field.
uint32_t digest_wram(Snes* s) {
  DigestHandler d = digest_handler();
  SaveLoadHandler* h = &d.h;
  saveload_bytes(h, &s->hPos, kSnesStateBlockSize);
  if (s->ram) saveload_bytes(h, s->ram, 0x20000);
  if (s_game_digest) {
    const uint32_t v = s_game_digest();
    uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    saveload_bytes(h, le, 4);
  }
  saveload_bytes(h, &s->wramPort, 4);
  saveload_bytes(h, &s->joyStrobe, 1);
  saveload_bytes(h, &s->joyReadCount1, 1);
  saveload_bytes(h, &s->joyReadCount2, 1);
  saveload_bytes(h, &s->joyLatched1, 2);
  saveload_bytes(h, &s->joyLatched2, 2);
  size_t n = 0;
  const void* blob = joypad_state_blob(&n);
  if (blob && n) saveload_bytes(h, const_cast<void*>(blob), n);
  return ~d.crc;
}

// The hardware CPU record, then the runtime's: the game runs on the
// runtime's registers and master clock between hardware syncs, so a load
// or replay that misses them splits the peers with RAM and beam equal.
// The RAM pointer is this host's memory, not state.
uint32_t digest_cpu(Snes* s) {
  DigestHandler d = digest_handler();
  if (s->cpu) cpu_saveload(s->cpu, &d.h);
  CpuState c = g_cpu;
  c.ram = nullptr;
  saveload_bytes(&d.h, &c, sizeof c);
  return ~d.crc;
}

uint32_t digest_part(Snes* s, int part) {
  switch (part) {
    case 1: return digest_cpu(s);
    case 2: return digest_wram(s);
    case 3: return snes_state_digest_apu_of(s->apu);
    case 4: return digest_of(s->ppu, ppu_saveload);
    case 5: return digest_of(s->dma, dma_saveload);
    case 6: return digest_of(s->cart, cart_saveload);
    default: return 0;
  }
}

uint32_t digest_master(const SnesStateDigest& r) {
  const uint32_t words[6] = {r.cpu, r.wram, r.apu, r.ppu, r.dma, r.cart};
  uint8_t le[24];
  for (int i = 0; i < 6; i++)
    for (int b = 0; b < 4; b++) le[i * 4 + b] = uint8_t(words[i] >> (8 * b));
  return crc32_compute(le, sizeof le);
}

}  // namespace

uint32_t snes_state_digest_apu_of(Apu* apu) {
  if (!apu) return 0;
  DigestHandler d = digest_handler(kApuRingStart, kApuRingEnd);
  apu_saveload(apu, &d.h);
  return ~d.crc;
}

size_t snes_digest_dsp_ring_bytes() { return kApuRingEnd - kApuRingStart; }

void snes_state_digest_parts(SnesStateDigest* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  Snes* s = g_snes;
  if (!s) return;
  out->cpu = digest_part(s, 1);
  out->wram = digest_part(s, 2);
  out->apu = digest_part(s, 3);
  out->ppu = digest_part(s, 4);
  out->dma = digest_part(s, 5);
  out->cart = digest_part(s, 6);
  out->master = digest_master(*out);
}

uint32_t snes_state_digest(int part) {
  if (!g_snes || part < 0 || part > 6) return 0;
  if (part > 0) return digest_part(g_snes, part);
  SnesStateDigest r;
  snes_state_digest_parts(&r);
  return r.master;
}

const char* snes_state_digest_part_name(int part) {
  static const char* const kNames[7] = {"master", "cpu", "wram", "apu", "ppu", "dma", "cart"};
  return part >= 0 && part < 7 ? kNames[part] : "?";
}

int snes_state_digest_first_diff(const SnesStateDigest* a, const SnesStateDigest* b) {
  if (!a || !b) return 7;
  const uint32_t wa[6] = {a->cpu, a->wram, a->apu, a->ppu, a->dma, a->cart};
  const uint32_t wb[6] = {b->cpu, b->wram, b->apu, b->ppu, b->dma, b->cart};
  for (int i = 0; i < 6; i++)
    if (wa[i] != wb[i]) return i + 1;
  return 7;
}

void snes_state_digest_set_extra(uint32_t (*hook)()) { s_game_digest = hook; }
