// The console the save-state target and its seeds share: the runtime's small
// running console after a few frames, and a game record with a 4-byte block
// of its own after the machine (refused unless it starts "FZ"), which either
// guards its snapshots with an identity or keeps them plain.
#pragma once
#include <cstring>
#include <vector>

#include "base/saveload.h"
#include "runtime/rtl_game.h"
#include "runtime/rtl_snapshot.h"
#include "snes/snes_state.h"
#include "tests/runtime/running_console.h"

inline uint8_t g_fuzz_game_block[4] = {'F', 'Z', 1, 2};

inline void fuzz_game_save(SaveLoadHandler* h) { saveload_bytes(h, g_fuzz_game_block, sizeof g_fuzz_game_block); }
inline bool fuzz_game_load(SaveLoadHandler* h, uint32_t) {
  uint8_t block[4];
  saveload_bytes(h, block, sizeof block);
  if (block[0] != 'F' || block[1] != 'Z') return false;
  memcpy(g_fuzz_game_block, block, sizeof block);
  return true;
}
inline const char* fuzz_game_identity() { return "fuzz-guarded-v1"; }

// Registers the game record: guarded or plain snapshots.
inline void fuzz_snapshot_game(bool guarded) {
  static RtlGameInfo game = [] {
    RtlGameInfo g = {};
    g.title = "fuzz";
    g.save_extra = fuzz_game_save;
    g.load_extra = fuzz_game_load;
    return g;
  }();
  game.snapshot_identity = guarded ? fuzz_game_identity : nullptr;
  g_rtl_game_info = &game;
}

// The console, started once and run for a few frames; null when it cannot start.
inline RunningConsole* fuzz_snapshot_console() {
  static RunningConsole console;
  static bool started = false;
  if (!started) {
    if (!console.start()) return nullptr;
    for (int f = 0; f < 8; f++) console.frame(static_cast<uint16_t>(f * 3));
    started = true;
  }
  return &console;
}

// The snapshot the running game would write now (an envelope when guarded).
inline std::vector<uint8_t> fuzz_snapshot_bytes() {
  std::vector<uint8_t> out(RtlSaveSnapshotToMemory(nullptr, 0));
  if (!out.empty()) out.resize(RtlSaveSnapshotToMemory(out.data(), out.size()));
  return out;
}

// The whole machine as the stream sees it, and the game block, without
// anything a save does on the way.
inline std::vector<uint8_t> fuzz_machine_image() {
  Snes* s = g_snes;
  const uint8_t e = s->cpu->e;
  const uint32_t v = snes_saveload_get_version();
  snes_saveload_set_version(0);
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  snes_saveload(s, &m);
  std::vector<uint8_t> out(m.pos);
  SaveLoadHandler h = saveload_memory_save(out.data(), out.size());
  snes_saveload(s, &h);
  snes_saveload_set_version(v);
  s->cpu->e = e;
  out.insert(out.end(), g_fuzz_game_block, g_fuzz_game_block + sizeof g_fuzz_game_block);
  return out;
}
