// The feature layer's hooks through the real interpreter and bridge: a
// banked 1 MiB cartridge holds guest code at a rule-hook address ($00:B890)
// and a vehicle-menu address ($1E:DD01); the shell's installers register
// them as a session reset does, and the guest run shows both took effect.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/features/feature_layer.h"
#include "runtime/interp/interp_bridge.h"
#include "tests/game/feature_data_fixture.h"
#include "tests/game/shell_console.h"

namespace {

struct FeatureHooksCart : ShellConsole {
  TempDir dir;
  std::string saved_cwd;
  Bytes stock = stock_rom();
  Bytes packs[4];
  SorvexRuleProfile saved_profile{};
  void SetUp() override {
    ShellConsole::SetUp();
    saved_profile = *SorvexGameplaySettingsCurrent();
    saved_cwd = std::filesystem::current_path();
    std::filesystem::create_directories(dir.file("assets/vehicle-packs"));
    write_vehicle_packs(dir, stock, packs);
    std::filesystem::current_path(dir.path);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd);
    SorvexGameplayConfigure(nullptr, false, false);
    SorvexVehiclesLoad(nullptr, 0, nullptr, 0);
    SorvexGameplaySetCurrent(&saved_profile);
    memset(g_ram, 0, 0x20000);
    ShellConsole::TearDown();
  }
};

TEST_F(FeatureHooksCart, RuleAndMenuHooksActThroughTheInterpreter) {
  const SorvexRuleProfile p = {0, 0, 0, 0, 1, 0, 0, {}};
  SorvexGameplayConfigure(&p, false, false);
  char msg[128] = {};
  ASSERT_TRUE(SorvexVehiclesLoad(stock.data(), stock.size(), msg, sizeof msg)) << msg;
  ASSERT_EQ(SorvexVehicleCount(), 8u);
  Boot("feature_hooks.sfc");
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  SorvexGameplayInstallHooks();
  SorvexVehiclesInstallHooks();

  memset(g_ram, 0, 0x20000);
  g_ram[0x0300] = 0xEE;
  g_ram[0x0052] = 1;
  g_ram[0x0B20] = 0x80;  // turn step 1
  g_cpu.S = 0x1FF0;
  const uint16_t ret = 0x8100 - 1;  // the entry returns with RTS
  g_ram[g_cpu.S] = static_cast<uint8_t>(ret >> 8);
  g_ram[g_cpu.S - 1] = static_cast<uint8_t>(ret);
  g_cpu.S = static_cast<uint16_t>(g_cpu.S - 2);
  interp_bridge_run(&g_cpu, 0x009000);

  EXPECT_EQ(g_ram[0x0310], 0) << "the rule hook continued past the replaced load";
  EXPECT_EQ(g_ram[0x0300], SorvexVehicleTurn(1)) << "with the turn value of the custom vehicles";
  EXPECT_EQ(g_ram[0x0301], 1) << "the menu hook opened the vehicle menu before the guest read it";
  EXPECT_EQ(g_ram[0x14CEC], 255);
}

}  // namespace
