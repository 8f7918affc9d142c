// The beam driver's snapshot block "BFS1", written after the machine stream
// as the game's extra block: a 16-byte header (magic, header size, resume
// PC, WAI-halted flag), the execution-state record and the raster log state.
// Loads and preflights check everything before anything changes.
#include <cstring>
#include <vector>

#include "runtime/frame_drivers.h"
#include "runtime/rtl_rollback.h"
#include "runtime/rtl_snapshot.h"
#include "base/saveload.h"
#include "snes/ppu_raster.h"

// Saves and restores where the beam driver stands, so that a snapshot can continue from the same
// PC. Saving writes header, execution record and raster log in one fixed order; loading reads them
// back in that order, and the preflight finds the same parts by adding up their sizes. Both ways
// in use the same header check. The position moves to the driver only after all three parts have
// loaded, and the execution state is applied in the separate loaded hook.
enum : uint32_t { kBfsHeaderSize = 16 };

static uint32_t get_u32(const uint8_t* p) {
  // The top byte is widened before its shift, since a value of $80 or more would otherwise reach
  // the sign bit of an int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
static void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool snes_beam_frame_driver_pc_resumable(uint32_t pc) {
  // PC 0 passes because it means not started. The offset test covers every bank, so $C01FFF passes
  // here as well.
  if (pc == 0 || (pc >= 0x7E0000 && pc <= 0x7FFFFF) || (pc & 0xFFFF) < 0x2000) return true;
  const uint8_t bank = static_cast<uint8_t>(pc >> 16);
  const uint16_t a = static_cast<uint16_t>(pc);
  const bool system_bank = bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF);
  if (system_bank && a >= 0x2000 && a <= 0x5FFF) return false;  // registers
  // $00FFDF is the last PC accepted in bank 0; $00FFE0 is refused, while $C0FFE0 passes.
  if ((bank == 0x00 || bank == 0x80) && a > 0xFFDF) return false;  // vectors
  return true;
}

// The header's rules; the position it carries on success.
static bool header_valid(const uint8_t* h, uint32_t* pc, uint8_t* halted) {
  if (memcmp(h, "BFS1", 4) != 0 || get_u32(h + 4) != kBfsHeaderSize) return false;
  const uint32_t p = get_u32(h + 8), w = get_u32(h + 12);
  if (w > 1 || p > 0xFFFFFF || !snes_beam_frame_driver_pc_resumable(p)) return false;
  *pc = p;
  *halted = static_cast<uint8_t>(w);
  return true;
}

const char* snes_beam_frame_driver_state_identity() { return "beam-frame-state-v1"; }

void snes_beam_frame_driver_state_save(SaveLoadHandler* h) {
  uint32_t pc = 0;
  uint8_t halted = 0;
  snes_beam_frame_driver_get_position(&pc, &halted);
  uint8_t header[kBfsHeaderSize];
  memcpy(header, "BFS1", 4);
  put_u32(header + 4, kBfsHeaderSize);
  put_u32(header + 8, pc & 0xFFFFFF);
  put_u32(header + 12, halted ? 1 : 0);
  saveload_bytes(h, header, sizeof header);
  RtlSaveExecutionState(h);
  if (!ppu_rasterStateSave(h)) RtlStateStreamFail(h);
}

bool snes_beam_frame_driver_state_load(SaveLoadHandler* h, uint32_t) {
  uint8_t header[kBfsHeaderSize];
  saveload_bytes(h, header, sizeof header);
  uint32_t pc = 0;
  uint8_t halted = 0;
  // The order matters: each loader takes its bytes where the previous one stopped, and the first
  // failure skips the rest.
  if (!header_valid(header, &pc, &halted) || !RtlLoadExecutionState(h) || !ppu_rasterStateLoad(h)) {
    RtlStateStreamFail(h);
    return false;
  }
  snes_beam_frame_driver_set_position(pc, halted);
  return true;
}

void snes_beam_frame_driver_state_loaded(uint32_t) { RtlApplyExecutionState(); }

bool snes_beam_frame_driver_state_preflight(const uint8_t* snapshot, uint64_t size) {
  uint32_t version = 0;
  const uint64_t guest = RtlSnapshotGuestSize(&version);
  const uint64_t exec = RtlExecutionStateSize(), raster = ppu_rasterStateSize();
  // The size must match exactly, so a missing or an extra byte is refused. This also guarantees
  // that the reads below stay inside the buffer.
  if (!snapshot || guest == 0 || size != guest + kBfsHeaderSize + exec + raster) return false;
  if (get_u32(snapshot + 4) != version) return false;
  const uint8_t* block = snapshot + guest;
  uint32_t pc = 0;
  uint8_t halted = 0;
  return header_valid(block, &pc, &halted) && RtlExecutionStateValid(block + kBfsHeaderSize, exec) &&
         ppu_rasterStateValid(block + kBfsHeaderSize + exec, raster);
}
