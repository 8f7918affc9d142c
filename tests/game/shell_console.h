// A console run by the shell's own game-info records: boots a synthetic
// cartridge through RtlRegisterGame/SnesInit and puts every process-wide
// switch the shell's frame code reads back as it found it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "content/title_art.h"
#include "game/features/feature_layer.h"
#include "game/game_info.h"
#include "game/present/presentation_state.h"
#include "game/run_frame.h"
#include "game/versus/versus.h"
#include "tests/game/local_versus_seam.h"
#include "render/renderer.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "platform/files.h"
#include "snes/ppu.h"
#include "snes/snes.h"

inline std::vector<uint8_t> shell_read_rom(const char* name) {
  char path[1024];
  snprintf(path, sizeof path, "%s/%s", SORVEX_TEST_ROM_DIR, name);
  size_t n = 0;
  uint8_t* bytes = ReadWholeFile(path, &n);
  std::vector<uint8_t> out(bytes, bytes ? bytes + n : nullptr);
  free(bytes);
  return out;
}

// Puts the shell's switches and the runtime's registration back to start-up values.
inline void shell_reset_switches() {
  SorvexLocalDisable();
  SorvexOnlineEnd();
  g_sorvex_versus_stand_in = SorvexVersusStandIn{};
  SorvexTracksSetActiveForTest(false);
  SorvexMsuConfigure("", false, "");
  SorvexTitleHashSet(nullptr);
  SorvexZephanePrepare(nullptr, nullptr, false, nullptr);
  SorvexPresentationInit();
  SorvexFrameStateClear();
  SorvexRendererReset();
}

struct ShellConsole : ::testing::Test {
  std::vector<uint8_t> rom;
  void SetUp() override { shell_reset_switches(); }
  void TearDown() override {
    if (g_snes) RtlFreeConsole(g_snes);
    RtlRegisterGame(nullptr);
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    interp_bridge_set_master_deadline(0);
    shell_reset_switches();
  }
  void Boot(const char* name) {
    rom = shell_read_rom(name);
    ASSERT_FALSE(rom.empty()) << name;
    RtlRegisterGame(SorvexGameInfo());
    ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  }
  static uint16_t Ram16(uint32_t a) { return static_cast<uint16_t>(g_ram[a] | g_ram[a + 1] << 8); }
};
