// Plain snapshots over the machine state stream. Saving: header, stream at
// version 10, the game's extra block. Loading checks the header, runs two dry
// passes that only measure (so a cut snapshot is refused before anything is
// touched), keeps a copy of the live machine, then loads for real; a failure
// in the real pass (a component or the game refusing a value) loads the
// copy back, so the machine ends exactly as it was. Snapshot files are
// always enveloped (length and CRC) and published by rename, so a failed
// write keeps the previous file and a damaged one is refused.
#include "runtime/rtl_snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/mod_audio.h"
#include "runtime/rtl_host.h"
#include "platform/files.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_audio.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "base/saveload.h"
#include "runtime/snapshot_guard.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_state.h"

static uint8_t s_rollback_save = 0;
static uint8_t s_rollback_load = 0;

bool RtlIsRollbackLoad() { return s_rollback_load != 0; }
bool RtlIsRollbackSave() { return s_rollback_save != 0; }
void rtl_snapshot_set_rollback_save(bool on) { s_rollback_save = on ? 1 : 0; }
void rtl_snapshot_set_rollback_load(bool on) { s_rollback_load = on ? 1 : 0; }

static bool machine_has_dsp1() {
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  return cart && (cart->type == CART_DSP1 || cart->type == CART_DSP1_HIROM);
}

static void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static uint32_t get_u32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

static void write_header(uint8_t* p) {
  memcpy(p, machine_has_dsp1() ? "SLP1" : "SLTR", 4);
  put_u32(p + 4, kSnesStateVersion);
}

// ---- Measuring passes -------------------------------------------------------

static uint64_t measure(uint32_t* version_out, uint64_t* wram_offset_out) {
  if (!g_snes) return 0;
  RtlApuLock();
  SaveLoadHandler h = saveload_memory_save(nullptr, 0);
  h.pos = kSnapshotHeaderSize;
  uint64_t wram_at = UINT64_MAX;
  h.capture_ptr = g_snes->ram;
  h.capture_len = 0x20000;
  h.capture_out = &wram_at;
  const uint32_t old_version = snes_saveload_get_version();
  const uint8_t old_e = g_snes->cpu ? g_snes->cpu->e : 0;
  snes_saveload_set_version(kSnesStateVersion);
  snes_saveload(g_snes, &h);
  snes_saveload_set_version(old_version);
  if (g_snes->cpu) g_snes->cpu->e = old_e;
  RtlApuUnlock();
  if (h.failed) return 0;
  if (version_out) *version_out = kSnesStateVersion;
  if (wram_offset_out) {
    if (wram_at == UINT64_MAX) return 0;
    *wram_offset_out = wram_at;
  }
  return h.pos;
}

uint64_t RtlSnapshotGuestSize(uint32_t* version_out) { return measure(version_out, nullptr); }

uint64_t RtlSnapshotGuestLayout(uint32_t* version_out, uint64_t* wram_offset_out) {
  uint64_t offset = 0;
  const uint64_t n = measure(version_out, &offset);
  if (n && wram_offset_out) *wram_offset_out = offset;
  return n;
}

// ---- Saving -----------------------------------------------------------------

uint64_t RtlSaveSnapshotToMemory(uint8_t* buf, uint64_t size) {
  if (!g_snes) return 0;
  const RtlGameInfo* game = g_rtl_game_info;
  const char* identity = nullptr;
  if (game) {
    if (game->snapshot_permission && !game->snapshot_permission()) return 0;
    if (game->snapshot_identity) identity = game->snapshot_identity();
    if (identity && !snes_snapshot_guard_identity_valid(identity)) return 0;
  }
  const uint64_t prefix = identity ? kSnapshotGuardHeaderSize : 0;
  if (identity && buf && size < kSnapshotGuardHeaderSize) return 0;
  SaveLoadHandler h = saveload_memory_save(buf, size);
  h.pos = prefix + kSnapshotHeaderSize;
  if (buf) {
    if (size < prefix + kSnapshotHeaderSize)
      h.failed = 1;
    else
      write_header(buf + prefix);
  }
  RtlApuLock();
  snes_saveload_set_version(kSnesStateVersion);
  snes_saveload(g_snes, &h);
  if (game && game->save_extra) game->save_extra(&h);
  RtlApuUnlock();
  if (h.failed) return 0;
  if (identity) return snes_snapshot_guard_finish(buf, size, h.pos - prefix, identity);
  return h.pos;
}

// A snapshot for a file: one the game guards comes in its envelope already;
// a plain one is put in the envelope under the file identity, so a damaged
// or cut file is refused on loading. Returns the bytes (malloc'd) and their
// count in *n, 0 on failure.
static uint8_t* file_snapshot(bool guarded, uint64_t* n) {
  *n = 0;
  const uint64_t prefix = guarded ? 0 : kSnapshotGuardHeaderSize;
  const uint64_t need = RtlSaveSnapshotToMemory(nullptr, 0);
  const uint64_t total = guarded || !need ? need : snes_snapshot_guard_finish(nullptr, 0, need, kSnapshotFileIdentity);
  uint8_t* bytes = total ? static_cast<uint8_t*>(malloc(total)) : nullptr;
  if (!bytes) return nullptr;
  const uint64_t plain = RtlSaveSnapshotToMemory(bytes + prefix, need);
  *n = guarded || !plain ? plain : snes_snapshot_guard_finish(bytes, total, plain, kSnapshotFileIdentity);
  return bytes;
}

// The file is written to a ".tmp" sibling and renamed over the old one, so a
// write that fails or stops half way keeps the previous save state.
int RtlSaveSnapshot(const char* path) {
  const RtlGameInfo* game = g_rtl_game_info;
  if (game && game->snapshot_permission && !game->snapshot_permission()) return 0;
  const bool guarded = game && game->snapshot_identity && game->snapshot_identity();
  // A stream that fails while measuring fails the save like one that fails
  // while writing, and is reported the same way.
  uint64_t n = 0;
  uint8_t* bytes = file_snapshot(guarded, &n);
  bool ok = false;
  PlatformAtomicFile out;
  if (!n) {
    if (!guarded) printf("Save write error: %s\n", path);
  } else if (!path || platform_atomic_begin(&out, path, nullptr, 0) != 0) {
    if (!guarded) printf("Failed fopen for save: %s\n", path ? path : "");
  } else if (fwrite(bytes, 1, n, out.file) != n) {
    platform_atomic_abort(&out);
    if (!guarded) printf("Save write error: %s\n", path);
  } else {
    ok = platform_atomic_commit(&out, nullptr, 0) == 0;
    if (!ok && !guarded) printf("Save write error: %s\n", path);
  }
  free(bytes);
  return ok ? 1 : 0;
}

// ---- Loading ----------------------------------------------------------------

// The live machine as it was before the real pass of the last load: its
// stream at version 10 and the records the stream writes directly. Grown on
// demand and kept, so loads after the first allocate nothing.
struct SnapshotUndo {
  uint8_t* stream;
  uint64_t capacity;
  uint64_t length;
  Snes machine;
  Cpu cpu;
  Dma dma;
  uint32_t version;
  bool valid;
};
static SnapshotUndo s_undo = {};

static bool undo_capture() {
  s_undo.valid = false;
  for (int attempt = 0; attempt < 2; attempt++) {
    const uint8_t e = g_snes->cpu ? g_snes->cpu->e : 0;
    SaveLoadHandler h = saveload_memory_save(s_undo.stream, s_undo.capacity);
    snes_saveload_set_version(kSnesStateVersion);
    snes_saveload(g_snes, &h);
    if (g_snes->cpu) g_snes->cpu->e = e;
    if (!h.failed && s_undo.stream) {
      s_undo.length = h.pos;
      break;
    }
    SaveLoadHandler m = saveload_memory_save(nullptr, 0);
    snes_saveload(g_snes, &m);
    if (g_snes->cpu) g_snes->cpu->e = e;
    if (m.failed || attempt == 1) return false;
    uint8_t* grown = static_cast<uint8_t*>(realloc(s_undo.stream, m.pos));
    if (!grown) return false;
    s_undo.stream = grown;
    s_undo.capacity = m.pos;
  }
  s_undo.machine = *g_snes;
  if (g_snes->cpu) s_undo.cpu = *g_snes->cpu;
  if (g_snes->dma) s_undo.dma = *g_snes->dma;
  s_undo.valid = true;
  return true;
}

static bool undo_apply() {
  if (!s_undo.valid || !g_snes) return false;
  SaveLoadHandler h = saveload_memory_load(s_undo.stream, s_undo.length);
  snes_saveload_set_version(kSnesStateVersion);
  snes_saveload(g_snes, &h);
  *g_snes = s_undo.machine;
  if (g_snes->cpu) *g_snes->cpu = s_undo.cpu;
  if (g_snes->dma) *g_snes->dma = s_undo.dma;
  snes_saveload_set_version(s_undo.version);
  return !h.failed;
}

// Both dry passes run over a private machine record whose CPU and DMA records
// are private too: the older layouts write fields of those directly.
static bool dry_runs(const uint8_t* payload, uint64_t size, uint32_t version) {
  Snes machine = *g_snes;
  Cpu cpu = g_snes->cpu ? *g_snes->cpu : Cpu{};
  Dma dma = g_snes->dma ? *g_snes->dma : Dma{};
  machine.cpu = g_snes->cpu ? &cpu : nullptr;
  machine.dma = g_snes->dma ? &dma : nullptr;

  SaveLoadHandler h = saveload_memory_load(payload, size);
  h.func = snapshot_check_func;
  h.pos = kSnapshotHeaderSize;
  cpu_saveload(machine.cpu, &h);
  apu_saveload(machine.apu, &h);
  if (version <= 7 && snes_state_ppu_tag_ahead(&h, kSnesLegacyDmaBlockSize))
    snapshot_check_func(&h, nullptr, kSnesLegacyDmaBlockSize);
  else
    dma_saveload(machine.dma, &h);
  if (h.failed || !snes_state_ppu_tag_ahead(&h, 0)) return false;

  SaveLoadHandler all = saveload_memory_load(payload, size);
  all.func = snapshot_check_func;
  all.pos = kSnapshotHeaderSize;
  const uint32_t old_version = snes_saveload_get_version();
  snes_saveload_set_version(version);
  snes_saveload(&machine, &all);
  snes_saveload_set_version(old_version);
  return !all.failed;
}

int RtlLoadSnapshotFromMemory(const uint8_t* buf, uint64_t size) {
  if (!buf || size > kSnapshotLoadLimit || !g_snes) return 0;
  const RtlGameInfo* game = g_rtl_game_info;
  if (game && game->snapshot_permission && !game->snapshot_permission()) return 0;
  const char* identity = game && game->snapshot_identity ? game->snapshot_identity() : nullptr;
  // Where the game expects plain snapshots, a file's envelope is opened
  // under the file identity; plain buffers (memory, older files) still load.
  if (!identity && snes_snapshot_guard_present(buf, size)) identity = kSnapshotFileIdentity;
  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  if (!snes_snapshot_guard_open(buf, size, identity, &payload, &length)) return 0;
  if (length < kSnapshotHeaderSize) return 0;
  if (memcmp(payload, machine_has_dsp1() ? "SLP1" : "SLTR", 4) != 0) return 0;
  const uint32_t version = get_u32(payload + 4);
  if (version < kSnesStateOldestVersion || version > kSnesStateVersion) return 0;
  if (game && version < game->min_snapshot_version) return 0;
  if (game && game->snapshot_preflight && !game->snapshot_preflight(payload, length)) return 0;

  RtlApuLock();
  const uint32_t old_version = snes_saveload_get_version();
  if (!dry_runs(payload, length, version)) {
    RtlApuUnlock();
    return 0;
  }
  const bool rollback = s_rollback_load != 0;
  if (!undo_capture()) {
    snes_saveload_set_version(old_version);
    RtlApuUnlock();
    return 0;
  }
  s_undo.version = old_version;
  Dsp* dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
  static DspOutputRingState ring;  // main thread only; 32 KiB kept off the stack
  if (rollback) dsp_output_ring_save(dsp, &ring);
  SaveLoadHandler h = saveload_memory_load(payload, length);
  h.pos = kSnapshotHeaderSize;
  snes_saveload_set_version(version);
  snes_saveload(g_snes, &h);
  if (game && game->load_extra && h.pos < length && !h.failed) {
    if (!game->load_extra(&h, version)) RtlStateStreamFail(&h);
  }
  if (h.failed) undo_apply();
  if (rollback)
    dsp_output_ring_restore(dsp, &ring);
  else if (!h.failed)
    rtl_audio_output_restart();
  RtlApuUnlock();
  if (h.failed) {
    s_undo.valid = false;
    return 0;
  }
  g_snes->masterClock = g_cpu.master_clock;
  if (!rollback) snes_mod_audio_stop_all();
  PpuResetWidescreenOamHistory(g_snes->ppu);
  if (game && game->state_loaded) game->state_loaded(version);
  cart_note_state_loaded(g_snes->cart, g_cpu.master_clock);
  // A rollback puts back a state the peers already agreed on: no jump.
  if (!rollback) rtl_state_generation_bump();
  return 1;
}

int rtl_snapshot_undo_last_load() {
  RtlApuLock();
  const bool ok = undo_apply();
  s_undo.valid = false;
  RtlApuUnlock();
  if (ok && g_snes) {
    g_snes->masterClock = g_cpu.master_clock;
    cart_note_state_loaded(g_snes->cart, g_cpu.master_clock);
  }
  return ok ? 1 : 0;
}

int RtlLoadSnapshot(const char* path) {
  const RtlGameInfo* game = g_rtl_game_info;
  if (game && game->snapshot_permission && !game->snapshot_permission()) return 0;
  FILE* f = path ? platform_file_open_regular_note(path, "savestate") : nullptr;
  if (!f) return 0;
  // 64-bit sizes: a file past 4 GiB must not pass as its size modulo 2^32.
  int64_t size = -1;
  if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  if (size < 1 || static_cast<uint64_t>(size) > kSnapshotLoadLimit || fseeko(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return 0;
  }
  uint8_t* bytes = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (!bytes) {
    fclose(f);
    return 0;
  }
  const size_t got = fread(bytes, 1, static_cast<size_t>(size), f);
  const bool closed = fclose(f) == 0;
  int result = 0;
  if (closed && got == static_cast<size_t>(size)) result = RtlLoadSnapshotFromMemory(bytes, static_cast<uint64_t>(size));
  free(bytes);
  return result;
}
