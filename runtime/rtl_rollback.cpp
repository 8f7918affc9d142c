// Rollback snapshots and the execution residue. A residue is a value: it is
// captured into a cleared record, copied, checked and applied. Every load
// checks the whole record before anything reaches the machine, so a damaged
// residue cannot index past the APU queue, the bridge block or the PPU's
// tables. Saves allocate nothing: the residue is a stack record and the
// caller sizes the buffer with RtlRollbackSnapshotBound.
//
// Process-wide state: the runtime's execution state (g_cpu, g_snes, the pacing
// globals) is one per process, so two consoles that must be compared run as
// two processes; nothing here binds a console context.
#include "runtime/rtl_rollback.h"

#include <cstring>

#include "coproc/cx4.h"
#include "runtime/rtl_host.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_apu.h"
#include "runtime/rtl_game.h"
#include "runtime/rtl_snapshot.h"
#include "base/saveload.h"
#include "runtime/watchdog.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "snes/snes.h"

// The offsets are fixed numbers while the images take their size from other modules. An image that
// outgrew its slot would run into the next field, so the build stops instead: the queue starts at
// 64 and may fill 16,440 bytes, which ends exactly at the master clock at 16504.
static_assert(RBRS_APU_QUEUE + size_t{APU_PORT_SCHED_SIZE} <= RBRS_MASTER_CLOCK, "APU queue image fits its 16,440 bytes");
static_assert(kInterpBridgeRbStateSize <= RBRS_MEMSEL - RBRS_BRIDGE, "bridge block fits its 1,024 bytes");
static_assert(sizeof(PpuRbResidue) <= RBRS_FRAME_CLOCK - RBRS_PPU, "PPU residue fits its 960 bytes");
static_assert(sizeof(CpuState) == 56);
// The frame clock must stay the last field. A version 6 record is then simply the first 18,576
// bytes of a current one, and every other offset serves both.
static_assert(RBRS_FRAME_CLOCK + 32 == kRollbackResidueSize);

// Counts only towards RtlRollbackSnapshotBound; the save and load paths below never consult it.
static RtlStateExtraBoundFn s_extra_bound = nullptr;
void RtlSetStateExtraBound(RtlStateExtraBoundFn fn) { s_extra_bound = fn; }
RtlStateExtraBoundFn RtlStateExtraBound() { return s_extra_bound; }

// Both accessors go through memcpy because offsets such as n + m in a snapshot need not be aligned
// for T. Bytes are stored in the host's order.
template <typename T>
static void put(uint8_t* rec, size_t at, T value) {
  memcpy(rec + at, &value, sizeof value);
}
template <typename T>
static T get(const uint8_t* rec, size_t at) {
  T value;
  memcpy(&value, rec + at, sizeof value);
  return value;
}
static bool is_flag(uint8_t b) { return b <= 1; }

// Takes no lock itself. Callers hold the audio mutex, so that the queue, the clocks and the pacing
// counters belong to one moment.
void rtl_rb_residue_capture(RollbackResidue* record) {
  uint8_t* r = record->bytes;
  // Clears the gaps between fields and the blocks skipped when there is no console, so that equal
  // states give equal bytes.
  memset(r, 0, kRollbackResidueSize);
  memcpy(r + RBRS_MAGIC, "RBRS", 4);
  put<uint32_t>(r, RBRS_VERSION, 8);
  memcpy(r + RBRS_CPU, &g_cpu, sizeof(CpuState));
  // The work-RAM pointer is never restored; zero keeps residues of two hosts
  // byte-identical.
  memset(r + RBRS_CPU + offsetof(CpuState, ram), 0, 8);
  Snes* snes = g_snes;
  if (snes && snes->apu) apu_port_sched_save(snes->apu, r + RBRS_APU_QUEUE);
  put<uint64_t>(r, RBRS_MASTER_CLOCK, snes ? snes->masterClock : 0);
  put<uint64_t>(r, RBRS_APU_PACE, g_apu_pace_cycles_estimate);
  put<uint64_t>(r, RBRS_APU_LAST_SYNC_CYCLES, g_apu_last_sync_cycles);
  put<uint64_t>(r, RBRS_APU_LAST_SYNC_MASTER, g_apu_last_sync_master);
  put<uint64_t>(r, RBRS_APU_FRAME_START, g_apu_frame_start_master);
  put<uint64_t>(r, RBRS_MAIN_CPU_CYCLES, g_main_cpu_cycles_estimate);
  put<uint32_t>(r, RBRS_FRAME_COUNTER, static_cast<uint32_t>(snes_frame_counter));
  r[RBRS_FRAME_TIME_VALID] = g_apu_frame_time_valid ? 1 : 0;
  interp_bridge_rb_state_save(r + RBRS_BRIDGE);
  r[RBRS_MEMSEL] = g_memsel;
  r[RBRS_LAST_HDMAEN] = g_sneshalcyn_last_hdmaen;
  r[RBRS_APU_DRIVING] = g_interp_apu_driving ? 1 : 0;
  uint64_t phase = 0, upto = 0;
  snes_refresh_state_get(&phase, &upto);
  put<uint64_t>(r, RBRS_REFRESH_PHASE, phase);
  put<uint64_t>(r, RBRS_REFRESH_UPTO, upto);
  r[RBRS_HDMA_PENDING] = snes ? dma_hdma_pending_init_get(snes->dma) : 0;
  if (snes && snes->ppu) {
    PpuRbResidue ppu;
    ppu_rb_residue_get(snes->ppu, &ppu);
    memcpy(r + RBRS_PPU, &ppu, sizeof ppu);
  }
  memcpy(r + RBRS_FRAME_CLOCK, g_apu_frame_clock, 32);
}

// The size picks the version that must stand in the header: 18,608 bytes need version 8 and 18,576
// need version 6. No check below reads the frame clock, which the shorter record does not have.
bool rtl_rb_residue_valid(const uint8_t* r, size_t size) {
  if (!r || (size != kRollbackResidueSize && size != kRollbackResidueV6Size)) return false;
  const uint32_t want = size == kRollbackResidueSize ? 8 : 6;
  if (memcmp(r + RBRS_MAGIC, "RBRS", 4) != 0 || get<uint32_t>(r, RBRS_VERSION) != want) return false;
  const uint8_t* cpu = r + RBRS_CPU;
  if (get<uint64_t>(cpu, offsetof(CpuState, ram)) != 0) return false;
  const uint8_t kind = cpu[offsetof(CpuState, host_return_valid)];
  if (kind != 0 && kind != 2 && kind != 3) return false;
  // Walks the CpuState bytes from M to Dflag by address, so this relies on the struct's order: a
  // field inserted between the two would be held to 0 or 1 as well.
  for (size_t at = offsetof(CpuState, M); at <= offsetof(CpuState, Dflag); at++)
    if (!is_flag(cpu[at])) return false;
  // Queue image: 16 KiB of entries, then the read and write indexes, anchors, flags.
  const uint32_t rd = get<uint32_t>(r, RBRS_APU_QUEUE + 16384);
  const uint32_t wr = get<uint32_t>(r, RBRS_APU_QUEUE + 16388);
  // The indexes run freely and the unsigned difference is the fill level. With rd 4294967290 and
  // wr 4 it is 10, across the wrap; a write index behind the read index gives a huge number and is
  // refused. A completely full queue passes.
  if (wr - rd > APU_QUEUE_SIZE) return false;
  if (!is_flag(r[RBRS_APU_QUEUE + size_t{APU_PORT_SCHED_SIZE} - 1])) return false;
  if (!is_flag(r[RBRS_FRAME_TIME_VALID]) || !is_flag(r[RBRS_MEMSEL]) || !is_flag(r[RBRS_APU_DRIVING])) return false;
  const uint8_t* ppu = r + RBRS_PPU;
  // A record captured without a PPU has zeros here and is refused, because byte 6 must be 1, 32 or
  // 128.
  if (!is_flag(ppu[4]) || ppu[5] > 3 || !(ppu[6] == 1 || ppu[6] == 32 || ppu[6] == 128) || !is_flag(ppu[8]))
    return false;
  for (size_t at = 28; at <= 35; at++)
    if (!is_flag(ppu[at])) return false;
  if (!is_flag(ppu[37]) || !is_flag(ppu[38])) return false;
  return interp_bridge_rb_state_valid(r + RBRS_BRIDGE, interp_bridge_rb_state_size()) != 0;
}

// Checks nothing and cannot fail, so each caller must have passed the record through
// rtl_rb_residue_valid first. It mirrors the capture field by field; a field added to one needs
// its line in the other. The caller also holds the audio mutex.
static void residue_write_back(const uint8_t* r) {
  // The record holds zero for this pointer, so the live one is kept across the copy; otherwise the
  // CPU record would lose its work RAM.
  uint8_t* live_ram = g_cpu.ram;
  memcpy(&g_cpu, r + RBRS_CPU, sizeof(CpuState));
  g_cpu.ram = live_ram;
  Snes* snes = g_snes;
  if (snes && snes->apu) apu_port_sched_restore(snes->apu, r + RBRS_APU_QUEUE);
  if (snes) snes->masterClock = get<uint64_t>(r, RBRS_MASTER_CLOCK);
  g_apu_pace_cycles_estimate = get<uint64_t>(r, RBRS_APU_PACE);
  g_apu_last_sync_cycles = get<uint64_t>(r, RBRS_APU_LAST_SYNC_CYCLES);
  g_apu_last_sync_master = get<uint64_t>(r, RBRS_APU_LAST_SYNC_MASTER);
  g_apu_frame_start_master = get<uint64_t>(r, RBRS_APU_FRAME_START);
  g_main_cpu_cycles_estimate = get<uint64_t>(r, RBRS_MAIN_CPU_CYCLES);
  snes_frame_counter = static_cast<int32_t>(get<uint32_t>(r, RBRS_FRAME_COUNTER));
  g_apu_frame_time_valid = r[RBRS_FRAME_TIME_VALID] ? 1 : 0;
  interp_bridge_rb_state_load(r + RBRS_BRIDGE);
  g_memsel = r[RBRS_MEMSEL];
  g_sneshalcyn_last_hdmaen = r[RBRS_LAST_HDMAEN];
  g_interp_apu_driving = r[RBRS_APU_DRIVING] ? 1 : 0;
  snes_refresh_state_set(get<uint64_t>(r, RBRS_REFRESH_PHASE), get<uint64_t>(r, RBRS_REFRESH_UPTO));
  if (snes) dma_hdma_pending_init_set(snes->dma, r[RBRS_HDMA_PENDING]);
  if (snes && snes->ppu) {
    PpuRbResidue ppu;
    memcpy(&ppu, r + RBRS_PPU, sizeof ppu);
    ppu_rb_residue_set(snes->ppu, &ppu);
  }
  memcpy(g_apu_frame_clock, r + RBRS_FRAME_CLOCK, 32);
}

int rtl_rb_residue_apply(const RollbackResidue* record) {
  if (!record || !rtl_rb_residue_valid(record->bytes, kRollbackResidueSize)) return 0;
  residue_write_back(record->bytes);
  return 1;
}

// ---- Rollback snapshots -------------------------------------------------------

uint64_t RtlRollbackSaveToMemory(uint8_t* buf, uint64_t size) {
  // Layout: n snapshot bytes, m game bytes, m itself in 4 bytes, then the residue. With n = 1000
  // and m = 50 the length sits at 1050, the residue at 1054, and the result is 19,662. Any failure
  // returns 0, though the buffer may already be partly written.
  if (!buf || !g_snes) return 0;
  const bool old_flag = RtlIsRollbackSave();
  rtl_snapshot_set_rollback_save(true);
  const uint64_t n = RtlSaveSnapshotToMemory(buf, size);
  rtl_snapshot_set_rollback_save(old_flag);
  // size < n comes first because size - n is unsigned and would wrap to a large number.
  if (!n || size < n || size - n < kRollbackTrailerSize) return 0;
  uint64_t m = 0;
  const RtlGameInfo* game = g_rtl_game_info;
  if (game && game->rollback_save) {
    m = game->rollback_save(buf + n, size - kRollbackTrailerSize - n);
    // A game that registers the callback must write at least one byte, since 0 means failure. A
    // stored length of 0 therefore means that no callback was registered.
    if (!m || m > size - kRollbackTrailerSize - n || m > UINT32_MAX) return 0;
  }
  put<uint32_t>(buf, n + m, static_cast<uint32_t>(m));
  RollbackResidue residue;
  RtlApuLock();
  rtl_rb_residue_capture(&residue);
  RtlApuUnlock();
  memcpy(buf + n + m + 4, residue.bytes, kRollbackResidueSize);
  return n + m + kRollbackTrailerSize;
}

int RtlRollbackLoadFromMemory(const uint8_t* buf, uint64_t size) {
  // The snapshot is taken apart from its end, as only the trailer has a fixed size. For 19,662
  // bytes the length is read at 1050; if it says 50, the plain snapshot is the first 1000 bytes.
  if (!buf || !g_snes || size <= kRollbackTrailerSize) return 0;
  RollbackResidue residue;
  memcpy(residue.bytes, buf + size - kRollbackResidueSize, kRollbackResidueSize);
  // The whole residue is checked before the machine is touched.
  if (!rtl_rb_residue_valid(residue.bytes, kRollbackResidueSize)) return 0;
  const uint64_t m = get<uint32_t>(buf, size - kRollbackTrailerSize);
  if (m > size - kRollbackTrailerSize) return 0;
  const RtlGameInfo* game = g_rtl_game_info;
  // A game block that nobody can read is refused here, while the machine is still untouched.
  if (m > 0 && !(game && game->rollback_load)) return 0;
  const uint64_t plain = size - kRollbackTrailerSize - m;

  const bool old_flag = RtlIsRollbackLoad();
  rtl_snapshot_set_rollback_load(true);
  const int ok = RtlLoadSnapshotFromMemory(buf, plain);
  rtl_snapshot_set_rollback_load(old_flag);
  if (!ok) return 0;
  if (m > 0 && !game->rollback_load(buf + plain, m)) {
    // Refused game block: put the machine back rather than leave it loaded
    // without its residue.
    rtl_snapshot_undo_last_load();
    return 0;
  }
  // The residue goes in last, so neither the snapshot load nor the game's loader can overwrite
  // what it restores.
  RtlApuLock();
  residue_write_back(residue.bytes);
  RtlApuUnlock();
  return 1;
}

uint64_t RtlRollbackSnapshotBound() {
  uint64_t total = kRollbackFixedBound;
  // Saturates instead of wrapping: a wrapped sum would be a small number, and a buffer sized by it
  // would be too short.
  auto add = [&total](uint64_t v) { total = v > UINT64_MAX - total ? UINT64_MAX : total + v; };
  const RtlGameInfo* game = g_rtl_game_info;
  if (game && game->rollback_bound) add(game->rollback_bound());
  if (s_extra_bound) add(s_extra_bound());
  return total;
}

// ---- Netplay forms --------------------------------------------------------------

static DspOutputRingState s_blank_ring_saved;
static const DspOutputRingState s_blank_ring = {};

static Dsp* live_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

// There is one saved ring, so each call must be followed by ring_put_back before the next. A
// second blanking in a row would save the blank ring over the real one.
static void ring_blank() {
  RtlApuLock();
  dsp_output_ring_save(live_dsp(), &s_blank_ring_saved);
  dsp_output_ring_restore(live_dsp(), &s_blank_ring);
  RtlApuUnlock();
}

static void ring_put_back() {
  RtlApuLock();
  dsp_output_ring_restore(live_dsp(), &s_blank_ring_saved);
  RtlApuUnlock();
}

uint64_t RtlNetplaySnapshotToMemory(uint8_t* buf, uint64_t size) {
  ring_blank();
  const uint64_t n = RtlRollbackSaveToMemory(buf, size);
  ring_put_back();
  return n;
}

// Leaves out just the residue; the game block and its 4-byte length stay in. A total of 19,662
// gives 1054.
uint64_t RtlNetplaySnapshotHashedBytes(uint64_t total) {
  return total < kRollbackResidueSize ? 0 : total - kRollbackResidueSize;
}

int RtlSaveSnapshotRingBlanked(const char* path) {
  ring_blank();
  const int ok = RtlSaveSnapshot(path);
  ring_put_back();
  return ok;
}

// ---- Execution-state record of save states ----------------------------------------

static uint8_t s_loaded_execution[kRollbackResidueSize];
static uint8_t s_loaded_execution_valid = 0;
static uint8_t s_loaded_execution_keeps_clock = 0;

static Cx4* live_cx4() { return g_snes && g_snes->cart ? g_snes->cart->cx4 : nullptr; }

// Depends on the cartridge in the live console: 18,612 bytes, or 18,620 with a Cx4, whose clock
// follows the residue.
uint64_t RtlExecutionStateSize() { return 4 + kRollbackResidueSize + (live_cx4() ? 8 : 0); }

void RtlSaveExecutionState(SaveLoadHandler* h) {
  if (!h) return;
  RollbackResidue residue;
  RtlApuLock();
  rtl_rb_residue_capture(&residue);
  RtlApuUnlock();
  memset(residue.bytes + RBRS_CPU + offsetof(CpuState, ram), 0, 8);
  uint32_t length = kRollbackResidueSize;
  saveload_bytes(h, &length, 4);
  saveload_bytes(h, residue.bytes, kRollbackResidueSize);
  cx4_saveload_clock(live_cx4(), h);
}

// Only stages the record; the machine changes in RtlApplyExecutionState. The valid flag drops
// first, so a failed load cannot leave an earlier record waiting to be applied.
int RtlLoadExecutionState(SaveLoadHandler* h) {
  s_loaded_execution_valid = 0;
  if (!h) return 0;
  uint32_t length = 0;
  saveload_bytes(h, &length, 4);
  // The length comes from the file and sets how much is read into a fixed buffer, so only the two
  // known sizes pass.
  if (length != kRollbackResidueSize && length != kRollbackResidueV6Size) return 0;
  memset(s_loaded_execution, 0, sizeof s_loaded_execution);
  saveload_bytes(h, s_loaded_execution, length);
  cx4_saveload_clock(live_cx4(), h);
  if (saveload_failed(h)) return 0;
  s_loaded_execution_keeps_clock = length == kRollbackResidueV6Size ? 1 : 0;
  // Checked in full now, so that apply never meets an unchecked record.
  s_loaded_execution_valid = rtl_rb_residue_valid(s_loaded_execution, length) ? 1 : 0;
  return s_loaded_execution_valid;
}

void RtlApplyExecutionState() {
  if (s_loaded_execution_valid) {
    if (s_loaded_execution_keeps_clock) {
      // A version 6 record has no frame clock, so the live one is copied into its last 32 bytes
      // and the write-back leaves the clock as it was.
      memcpy(s_loaded_execution + RBRS_FRAME_CLOCK, g_apu_frame_clock, 32);
      // Applied as a current record from here on.
      put<uint32_t>(s_loaded_execution, RBRS_VERSION, 8);
    }
    RtlApuLock();
    if (rtl_rb_residue_valid(s_loaded_execution, kRollbackResidueSize)) residue_write_back(s_loaded_execution);
    RtlApuUnlock();
  }
  // A staged record is applied at most once; another call without a new load does nothing.
  s_loaded_execution_valid = 0;
}

// Checks bytes in place without staging them. Only the current length is accepted, so a version 6
// record, which RtlLoadExecutionState takes, fails here.
int RtlExecutionStateValid(const uint8_t* bytes, uint64_t size) {
  if (!bytes || size != RtlExecutionStateSize()) return 0;
  if (get<uint32_t>(bytes, 0) != kRollbackResidueSize) return 0;
  return rtl_rb_residue_valid(bytes + 4, kRollbackResidueSize) ? 1 : 0;
}
