// The versus cartridge run online by the shell's versus record: the
// session's tables and vehicle packs from the cartridge itself (as the
// program has them), online versus at machine select, and outer frames
// driven with the seats' pad words. Puts everything back after each test.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/online_frame.h"
#include "runtime/snapshot_guard.h"
#include "state_fixture.h"
#include "tests/game/versus/local_session_data.h"

inline constexpr uint32_t kA = 0x100, kStart = 0x008, kDown = 0x020;
inline constexpr SorvexVersusKey kKey = 0x0002000100000000ull;  // course 0, machines 0 and 1

struct OnlineShell : StateConsole {
  LocalSessionData data;
  void SetUp() override {
    StateConsole::SetUp();
    ASSERT_NO_FATAL_FAILURE(data.Up());
    // The versus cartridge's own vehicle packs (the working folder is the data's).
    std::filesystem::copy(SORVEX_TEST_ROM_DIR "/versus-vehicle-packs", "assets/vehicle-packs",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    SorvexOnlineEnd();
    g_fail = 0;
    data.Down();
    StateConsole::TearDown();
  }
  // The cartridge under the versus record (the shell configures local
  // versus before an online session), online at machine select.
  void BootOnline(const char* rom = "versus_cartridge.sfc") {
    Boot(rom);
    // The session reads its tables from the running cartridge, as the program's does.
    if (rom == std::string("versus_cartridge.sfc")) {
      ASSERT_EQ(SorvexLocalStockTables(this->rom.data(), this->rom.size()), 1);
      LocalSessionData::keep_row_offsets();
    }
    ASSERT_EQ(SorvexLocalConfigure(kKey), 1);
    RtlRegisterGame(SorvexGameInfo());  // the versus record
    SorvexOnlineBeginPlayers(1, 0, 2);
    SorvexOnlineEnterVs();
  }
  // One outer frame with seat 1 in bits 0-11 and seat 2 in 12-23; both
  // bootstrap flags are clear after every call.
  static void Frame(uint32_t input = 0) {
    RtlRunFrame(input | 0xC0000000u);
    EXPECT_EQ(g_sorvex_frame.online_bootstrap, 0);
    EXPECT_EQ(g_sorvex_frame.online_menu_bootstrap, 0);
  }
  // A press after a frame of release.
  static void Press(uint32_t input) {
    Frame(0);
    Frame(input);
  }
  static uint8_t Phase() { return SorvexOnlineCompleted()[0x42]; }
  static SorvexVersusKey RecordKey() {
    SorvexVersusKey key;
    memcpy(&key, SorvexOnlineCompleted() + 0x30, sizeof key);
    return key;
  }
  static bool TitleState() { return g_ram[0x54] == 0 && g_ram[0x55] == 1 && g_ram[0x5D] == 15 && g_ram[0xC3] == 0; }
  // Machine select, league and course confirmed: the course load of the
  // phases has run (phase 4).
  static void ChooseCourse() {
    Press(kA | kA << 12);
    Press(kA);
    Press(kStart);
  }
  // The shell's preflight over a snapshot of the running session.
  static bool PreflightAccepts() {
    const std::vector<uint8_t> file = SaveToMemory();
    const uint8_t* payload = nullptr;
    uint64_t length = 0;
    if (snes_snapshot_guard_open(file.data(), file.size(), sorvex_snapshot_identity(), &payload, &length) != 1)
      return false;
    const std::vector<uint8_t> copy(payload, payload + length);
    return sorvex_snapshot_preflight(copy.data(), copy.size());
  }
};
