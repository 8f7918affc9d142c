// Vehicle runtime on synthetic packs and cohort images (built as the pack
// tests build them) over a fake console whose 4 MiB cartridge ROM, PPU and
// work RAM the sync, the menu hooks, the resources and the frame patches
// act on. Hooks run through the bridge's own hook runner.
#include "game/features/vehicle_runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "game/features/feature_layer.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "tests/game/feature_data_fixture.h"
#include "tests/game/hook_runner.h"

namespace {

// Exercises the vehicle runtime against a fake console: pack vehicles are loaded into a 4 MiB
// cartridge image, and menu hooks, menu resources and per-frame picture patches act on them. A
// test starts the console with chosen packs, sets the work RAM bytes the runtime reads, runs a
// sync, a hook or a frame, and reads back ROM, RAM, registers or video memory. The selection, the
// roster, g_ram and g_snes are global, so values set in one step are still there in the next.
// start() comes first, because it configures the packs, builds the cohort images and attaches the
// console.
constexpr uint32_t k7F = 0x10000;
// g_ram is one array for banks $7E and $7F, so $7F:4DFF is index 0x14DFF.
constexpr uint32_t kSelected = k7F + 0x4DFF, kCursor = k7F + 0x4C84, kRival = k7F + 0x4CE8;
constexpr uint32_t kTop = k7F + 0x4CE9, kChosen = k7F + 0x4CEA, kSlot = k7F + 0x4CEB, kRow = k7F + 0x4C8A;
constexpr uint32_t kPages = k7F + 0x4CE1, kPageChange = k7F + 0x4CE7, kMenu = k7F + 0x4CE0;

struct VehicleRuntime : FeatureFixture {
  TempDir dir;
  std::string saved_cwd;
  Bytes stock = stock_rom();
  Bytes packs[4];
  Bytes rule_data = rule_data_file();
  SatelliteImage sat;
  std::unique_ptr<Ppu> ppu = std::make_unique<Ppu>();
  std::unique_ptr<uint8_t[]> rom = std::make_unique<uint8_t[]>(kVehicleCohortImageSize);
  Cart cart{};
  Snes snes{};
  Snes* saved_snes = nullptr;
  CpuState cpu{};
  char msg[256] = {};

  // The working directory moves into the temporary directory so that assets/vehicle-packs is found
  // as a relative path. A and the index registers are set to 8 bits, which is why tests look at
  // the low byte of A unless they clear M.
  void SetUp() override {
    FeatureFixture::SetUp();
    saved_cwd = std::filesystem::current_path();
    std::filesystem::create_directories(dir.file("assets/vehicle-packs"));
    std::filesystem::current_path(dir.path);
    write_vehicle_packs(dir, stock, packs);
    ASSERT_TRUE(SorvexRuleDataSetForTest(rule_data.data(), rule_data.size()));
    ASSERT_TRUE(sat.activate({{0xF0000, Bytes(1024, 0x77)}, {0xF5B20, Bytes(64, '*')}}));
    memset(ppu.get(), 0, sizeof(Ppu));
    cart.type = CART_LOROM;
    cart.rom = rom.get();
    cart.romSize = kVehicleCohortImageSize;
    snes.ppu = ppu.get();
    snes.cart = &cart;
    saved_snes = g_snes;
    memset(g_ram, 0, 0x20000);
    cpu.ram = g_ram;
    cpu.M = cpu.Xf = 1;
  }
  // After start(), g_snes points at a member of this fixture, so it must be put back before that
  // member is destroyed. The hooks, the selection and the roster are global too and would leak
  // into the next test.
  void TearDown() override {
    g_snes = saved_snes;
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    memset(g_ram, 0, 0x20000);
    std::filesystem::current_path(saved_cwd);
    SorvexVehiclesSetSelection(kVehicleNone, kVehicleNone, 0);
    SorvexGameplayConfigure(nullptr, false, false);
    SorvexVehiclesLoad(nullptr, 0, nullptr, 0);
    FeatureFixture::TearDown();
  }
  // Loads the roster and cohort images and starts the fake console on cohort 0.
  void start(uint32_t pack_bits, uint32_t rebalance) {
    const SorvexRuleProfile p = {0, 0, 0, 0, pack_bits, rebalance, 0, {}};
    // The profile must be current before the load, as the roster is built from its packs and
    // rebalance bits: with both 0 it is empty.
    SorvexGameplayConfigure(&p, false, false);
    ASSERT_TRUE(SorvexVehiclesLoad(stock.data(), stock.size(), msg, sizeof msg)) << msg;
    // Preparation gets its own heap copy because it can replace the buffer; the result is copied
    // into the fixture's ROM and freed. sat itself is kept, so a test can call start() again with
    // other packs.
    uint8_t* image = owned_copy(Bytes(sat.image, sat.image + sat.size));
    size_t size = sat.size;
    testing::internal::CaptureStderr();
    const bool ok = SorvexVehiclesPrepare(&image, &size, msg, sizeof msg);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << msg;
    memcpy(rom.get(), image, size);
    free(image);
    g_snes = &snes;
  }
  // A sync that loads a cohort logs a line, so the tests read an empty result as nothing loaded.
  std::string sync() {
    testing::internal::CaptureStderr();
    SorvexVehiclesSync();
    return testing::internal::GetCapturedStderr();
  }
  static uint32_t loaded_cohort() {
    uint32_t image, rival, slot;
    SorvexVehiclesSelection(&image, &rival, &slot);
    return image;
  }
  static uint32_t loaded_rival() {
    uint32_t image, rival, slot;
    SorvexVehiclesSelection(&image, &rival, &slot);
    return rival;
  }
  // Runs the hook for one guest address directly. The result is 0 when the hook does not redirect
  // the guest, else the address to continue from: the hook at 0x00D54C can return 0x00D54F, three
  // bytes on.
  uint32_t run(uint32_t pc) {
    testing::internal::CaptureStderr();  // the loads' log lines
    const uint32_t next = run_pre_opcode_hook(&cpu, pc, menu_hook);
    testing::internal::GetCapturedStderr();
    return next;
  }
  // The button word is stored at $0067, low byte first; 0x2000 is Select, 0x0100 Right and 0x0200
  // Left.
  static void pad(uint16_t v) {
    g_ram[0x67] = static_cast<uint8_t>(v);
    g_ram[0x68] = static_cast<uint8_t>(v >> 8);
  }
  static const uint8_t* block(const uint8_t* image, uint32_t s) { return image + 0xF0000 + 256 * s; }
};

TEST_F(VehicleRuntime, SyncDoesNothingWithoutRosterConsoleOr4MiB) {
  start(0, 0);
  EXPECT_EQ(SorvexVehicleCount(), 0u);
  EXPECT_EQ(sync(), "");
  EXPECT_EQ(loaded_cohort(), kVehicleNone);
  // Packs are on from here, so what stops the next two syncs is first the missing console and then
  // the 1 MiB cartridge. The load at the end proves that nothing else stood in the way.
  start(7, 0);
  g_snes = nullptr;
  EXPECT_EQ(sync(), "");
  g_snes = &snes;
  cart.romSize = 0x100000;
  EXPECT_EQ(sync(), "");
  EXPECT_EQ(loaded_cohort(), kVehicleNone);
  cart.romSize = kVehicleCohortImageSize;
  EXPECT_EQ(sync(), "[vehicles] active cobalt-wren (cohort 2)\n");
  EXPECT_EQ(sync(), "") << "nothing changed, nothing loaded";
}

TEST_F(VehicleRuntime, CohortFollowsModeFlagsAndIdentity) {
  start(7, 1);  // every pack, base vehicle 0 rebalanced
  // With $0058 set, vehicle 0 goes to cohort 2 because its rebalance bit is on, while vehicle 1
  // stays in cohort 0 although its pack is on. With both flags clear the pack decides, so vehicle
  // 1 goes to cohort 3.
  const struct {
    uint8_t e, g, menu, id;
    uint32_t cohort;
  } cases[] = {
      {1, 0, 1, 5, 0},  {1, 1, 0, 10, 0},                                 // $005B set: cohort 0
      {0, 1, 1, 5, 1},  {0, 1, 1, 8, 2},  {0, 1, 1, 0, 2}, {0, 1, 1, 1, 0},  // $0058 set: image or rebalanced source
      {0, 1, 1, 99, 2},                                                      // unavailable reads as identity 0
      {0, 0, 1, 10, 3}, {0, 0, 1, 2, 2},  {0, 0, 0, 1, 3}, {0, 0, 0, 3, 3},  // packs on: 0/2 in P2, 1/3 in P3
  };
  for (const auto& k : cases) {
    // Forgetting the loaded cohort makes each case load afresh; otherwise a case with the same
    // cohort as the one before would skip the load.
    SorvexVehiclesSetSelection(kVehicleNone, kVehicleNone, 0);
    g_ram[0x5B] = k.e, g_ram[0x58] = k.g, g_ram[0x54] = k.menu ? 1 : 2, g_ram[kSelected] = k.id;
    g_ram[kRival] = 255;
    sync();
    EXPECT_EQ(loaded_cohort(), k.cohort) << int(k.e) << int(k.g) << int(k.menu) << " id " << int(k.id);
    EXPECT_EQ(memcmp(rom.get() + 0x40000, SorvexVehicleCohortImage(k.cohort) + 0x40000, 0x20000), 0);
  }
  start(1, 0);  // P2 and P3 off: base vehicles stay in cohort 0
  for (uint8_t id : {0, 1, 2, 3}) {
    g_ram[0x5B] = 0, g_ram[0x58] = 0, g_ram[kSelected] = id;
    sync();
    EXPECT_EQ(loaded_cohort(), 0u) << int(id);
  }
}

TEST_F(VehicleRuntime, RivalLoadsIntoTheSpareSlot) {
  start(7, 0);
  g_ram[0x58] = 1, g_ram[0x54] = 1, g_ram[kSelected] = 4;  // SLATE OWL, P1 slot 0
  g_ram[kRival] = 6;                                         // BRIGHT VANE, P1 slot 2
  const std::string log = sync();
  EXPECT_EQ(log, "[vehicles] active slate-owl (cohort 1)\n");
  EXPECT_EQ(g_ram[kSlot], 1) << "the slot after the player's";
  EXPECT_EQ(loaded_rival(), 6u);
  const uint8_t* c1 = SorvexVehicleCohortImage(1);
  // Slot 2 of the cohort lies at 0x40000 + 2 * 0x8000 = 0x50000. Its image is copied to 0x350000,
  // outside the cohort's four images, so no cohort vehicle's image is overwritten.
  EXPECT_EQ(memcmp(rom.get() + 0x350000, c1 + 0x40000 + 0x8000 * 2, 0x8000), 0);
  const uint8_t* b = block(rom.get(), 1);
  // The spare block is the rival's own except for its pointers. In LoROM a bank covers 0x8000
  // bytes, so bank 0x6A is ROM 0x350000, and $6B:8000 in bytes 0x97 to 0x99 is ROM 0x358000, where
  // the 32 bytes checked below lie.
  EXPECT_EQ(b[0], 0x6A);
  EXPECT_EQ(memcmp(b + 1, block(c1, 2) + 1, 0x96), 0);
  EXPECT_EQ(memcmp(b + 0x9A, block(c1, 2) + 0x9A, 0x66), 0);
  EXPECT_EQ(b[0x97] | b[0x98] << 8, 0x8000);
  EXPECT_EQ(b[0x99], 0x6B);
  EXPECT_EQ(memcmp(rom.get() + 0x358000, packs[1].data() + 0x7CD80 + 64, 32), 0);
  EXPECT_EQ(rom[0x16F6], 0x80);
  EXPECT_EQ(sync(), "");

  // 255 or 254 chosen outside the menus unloads the rival: the cohort reloads.
  g_ram[0x54] = 2;
  g_ram[0x0CF2] = 254;
  EXPECT_EQ(sync(), "[vehicles] active slate-owl (cohort 1)\n");
  EXPECT_EQ(g_ram[kRival], 254);
  EXPECT_EQ(g_ram[kChosen], 1);
  EXPECT_EQ(loaded_rival(), kVehicleNone);
  // Loading the rival overwrote the spare block, so the cohort has to be loaded again to bring
  // back the block that belongs there.
  EXPECT_EQ(block(rom.get(), 1)[0], c1[0xF0000 + 256]);

  // $005B and $0058 set in a menu: the slot is written, cohort 0 without a rival.
  g_ram[0x54] = 0, g_ram[0x5B] = 1, g_ram[kSelected] = 2, g_ram[kRival] = 6;
  sync();
  EXPECT_EQ(g_ram[kSlot], 3);
  EXPECT_EQ(loaded_cohort(), 0u);
  EXPECT_EQ(loaded_rival(), kVehicleNone);
}

TEST_F(VehicleRuntime, LoadedStateBringsTheRivalBack) {
  start(7, 0);
  g_ram[0x58] = 1, g_ram[0x54] = 2, g_ram[kSelected] = 5, g_ram[kChosen] = 0;
  g_ram[0x0CF2] = 2;  // slot 2 of the player's cohort (P1): BRIGHT VANE
  testing::internal::CaptureStderr();
  // The state has the rival's slot in $0CF2 but no chosen rival, so the identity is worked out
  // from the player's cohort: vehicle 5 is in cohort 1, whose slot 2 holds vehicle 6.
  SorvexVehiclesLoaded();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vehicles] active rust-kestrel (cohort 1)\n");
  EXPECT_EQ(g_ram[kRival], 6);
  EXPECT_EQ(g_ram[kChosen], 1);
  EXPECT_EQ(g_ram[kSlot], 2);
  EXPECT_EQ(loaded_rival(), 6u);
  EXPECT_EQ(block(rom.get(), 2)[0], 0x6A);
  // A rival already chosen stays; the cohort is reloaded all the same.
  testing::internal::CaptureStderr();
  SorvexVehiclesLoaded();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vehicles] active rust-kestrel (cohort 1)\n");
}

TEST_F(VehicleRuntime, MenuHooksInstallInOrderAndTakeOverTheRuleHooks) {
  const uint32_t order[14] = {0x1EDD01, 0x1EC76E, 0x1ED90A, 0x1EDB0C, 0x1EC81B, 0x1ED04F, 0x1EC831,
                              0x00D54C, 0x00C163, 0x1EC4DA, 0x1EB4E7, 0x1EB24F, 0x1EB3F3, 0x00A1AC};
  EXPECT_EQ(std::vector<uint32_t>(kVehicleMenuHookPcs, kVehicleMenuHookPcs + 14), std::vector<uint32_t>(order, order + 14));
  start(7, 0);
  const SorvexRuleProfile legend = {1u << 9, 0, 0, 0, 7, 0, 0, {}};
  SorvexGameplaySetCurrent(&legend);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  SorvexGameplayInstallHooks();
  SorvexVehiclesInstallHooks();
  // $00:D54C is the vehicle hook's now: A from ROM 0x17FDA + the rival's slot.
  rom[0x17FDA + 3] = 0x42;
  SorvexVehiclesSetSelection(0, 6, 3);
  g_ram[kSlot] = 3;
  cpu.X = 0;
  static Interp816State st;
  memset(&st, 0, sizeof st);
  // The installed hooks are run through the interpreter state, not through menu_hook, so the
  // registers must be copied in first and back afterwards, or the new A would not reach cpu.
  bridge_load_interp_from_cpu(&st, &cpu);
  st.regPB = 0x00;
  st.regPC = 0xD54C;
  ASSERT_TRUE(bridge_run_pre_opcode_hooks_slow(&st, &cpu));
  sync_interp_to_cpu(&st, &cpu);
  EXPECT_EQ(cpu.A & 0xFF, 0x42);
  SorvexVehiclesSetSelection(0, kVehicleNone, 3);
  EXPECT_EQ(run(0x00D54C), 0x00D54Fu);
  EXPECT_EQ(cpu.A & 0xFF, 0) << "no rival";
}

TEST_F(VehicleRuntime, MenuOpenAndVehicleSelectInput) {
  start(7, 0);  // roster 4 6 5 7 | 0 2 8 9 | 10 11 1 3
  g_ram[0x54] = 1, g_ram[kSelected] = 8;
  EXPECT_EQ(run(0x1EDD01), 0u);
  EXPECT_EQ(g_ram[kMenu], 1);
  EXPECT_EQ(g_ram[kPageChange], 1);
  EXPECT_EQ(g_ram[k7F + 0x4CEC], 255);
  // Vehicle 8 is at roster index 6, so its page is 6 / 4 = 1 and the cursor 6 % 4 = 2; the second
  // half gets the following page.
  EXPECT_EQ(g_ram[kPages], 1);
  EXPECT_EQ(g_ram[kPages + 1], 2);
  EXPECT_EQ(g_ram[kCursor], 2);
  EXPECT_EQ(g_ram[kRival], 4);
  memset(g_ram + k7F + 0x4C85, 0x55, 7);
  g_ram[kCursor] = 0;
  EXPECT_EQ(run(0x1EC76E), 0u);
  EXPECT_EQ(g_ram[kCursor], 2);
  for (uint32_t a = 0x4C85; a <= 0x4C8B; a++) EXPECT_EQ(g_ram[k7F + a], 0) << std::hex << a;

  // Cursor 0 to 3 lies in the first half, which shows page0, and 4 to 7 in the second, which shows
  // page1; the roster index is 4 * page + cursor % 4. Select from 3 goes to 4, on page 2, index 8,
  // vehicle 10. Left and Right keep the position, change halves and put the neighbouring page
  // there. A change of 255 is -1, a step to the left.
  const struct {
    const char* what;
    uint8_t cursor, page0, page1;
    uint16_t pad, a;
    uint8_t next, page0_after, page1_after, change, selected;
  } cases[] = {
      {"A picks the slot", 0, 1, 2, 0, 3, 3, 1, 2, 0, 9},
      {"Select steps on", 1, 1, 2, 0x2000, 0, 2, 1, 2, 0, 8},
      {"Select past the page turns it", 3, 1, 2, 0x2000, 0, 4, 1, 2, 1, 10},
      {"Select with another key is not Select", 1, 1, 2, 0x2001 | 0x0100, 2, 5, 1, 2, 1, 11},
      {"Right shows the next page in the other half", 1, 0, 1, 0x0100, 0, 5, 0, 1, 1, 2},
      {"Left wraps to the last page", 1, 0, 1, 0x0200, 0, 5, 0, 2, 255, 11},
      {"Left and Right together: the slot from A", 1, 0, 1, 0x0300, 2, 2, 0, 1, 0, 5},
  };
  for (const auto& k : cases) {
    g_ram[kCursor] = k.cursor, g_ram[kPages] = k.page0, g_ram[kPages + 1] = k.page1, g_ram[kPageChange] = 0;
    pad(k.pad);
    cpu.A = k.a;
    run(0x1ED90A);
    SCOPED_TRACE(k.what);
    EXPECT_EQ(cpu.A & 0xFF, k.next);
    EXPECT_EQ(g_ram[kPages], k.page0_after);
    EXPECT_EQ(g_ram[kPages + 1], k.page1_after);
    EXPECT_EQ(g_ram[kPageChange], k.change);
    EXPECT_EQ(g_ram[kSelected], k.selected);
    EXPECT_EQ(g_ram[kCursor], k.cursor) << "the cursor byte is the guest's to write";
  }
}

TEST_F(VehicleRuntime, SelectInputOnShortPagesAndRosterOfFour) {
  start(1, 0);  // roster 4 6 5 7 0 2 1 3: two pages
  g_ram[0x54] = 1;
  g_ram[kCursor] = 3, g_ram[kPages] = 0, g_ram[kPages + 1] = 1;
  pad(0x0100);
  run(0x1ED90A);
  EXPECT_EQ(cpu.A & 0xFF, 7);
  start(0, 2);  // rebalance only: roster of 4
  g_ram[0x54] = 1;
  g_ram[kCursor] = 2, g_ram[kPages] = 0, g_ram[kPages + 1] = 0;
  pad(0x0100);
  run(0x1ED90A);
  EXPECT_EQ(cpu.A & 0xFF, 2) << "one page: Left/Right keep the cursor";
  g_ram[kCursor] = 4;
  pad(0);
  cpu.A = 1;
  run(0x1ED90A);
  EXPECT_EQ(g_ram[kSelected], 99) << "the second half holds no vehicle";
  EXPECT_EQ(SorvexVehicleSelected(), 0u) << "which the sync reads as identity 0";
}

TEST_F(VehicleRuntime, RivalListInput) {
  start(1, 0);  // roster of 8: rows 0-7 and the entries 255, 254
  g_ram[0x54] = 1;
  // The list has two rows per column: Right and Left move by 2, Up and Down by 1 inside a column,
  // and leaving it upwards or downwards goes to entry 255. The hook stores the identity in kRival
  // but returns the row in A: row 3 is vehicle 7.
  const struct {
    const char* what;
    uint8_t row, top;
    uint16_t pad, a;
    uint8_t rival, a_after, top_after;
  } cases[] = {
      {"Select from 255 to 254", 255, 0, 0x2000, 0, 254, 254, 0},
      {"Select from 254 to the first", 254, 4, 0x2000, 0, 4, 0, 0},
      {"Select on", 2, 0, 0x2000, 0, 7, 3, 0},
      {"Select past the end", 7, 0, 0x2000, 0, 255, 255, 0},
      {"from the entries: A 254", 255, 0, 0, 254, 254, 254, 0},
      {"from the entries: A 8", 254, 0, 0, 8, 255, 255, 0},
      {"from the entries: A 3", 255, 0, 0, 3, 7, 3, 0},
      {"Right", 0, 0, 0x0100, 0, 5, 2, 0},
      {"Right past the roster", 6, 0, 0x0100, 0, 1, 6, 0},
      {"Left", 3, 0, 0x0200, 0, 6, 1, 0},
      {"Up from odd", 3, 0, 0x0800, 0, 5, 2, 0},
      {"Up from even", 2, 0, 0x0800, 0, 255, 255, 0},
      {"Down from even", 2, 0, 0x0400, 0, 7, 3, 0},
      {"Down from odd", 3, 0, 0x0400, 0, 255, 255, 0},
  };
  for (const auto& k : cases) {
    g_ram[kRow] = k.row, g_ram[kTop] = k.top;
    pad(k.pad);
    cpu.A = k.a;
    run(0x1ED04F);
    SCOPED_TRACE(k.what);
    EXPECT_EQ(g_ram[kRival], k.rival);
    EXPECT_EQ(cpu.A & 0xFF, k.a_after);
    EXPECT_EQ(g_ram[kTop], k.top_after);
  }
  start(7, 0);  // 12: the first row follows the cursor
  g_ram[kRow] = 7, g_ram[kTop] = 0;
  pad(0x0100);
  run(0x1ED04F);
  // Eight rows are in view. Right from 7 reaches index 9, so the first shown row becomes 2 and A
  // is the row in view, 9 - 2 = 7.
  EXPECT_EQ(g_ram[kTop], 2);
  EXPECT_EQ(cpu.A & 0xFF, 7);
  EXPECT_EQ(g_ram[kRival], 11);
}

TEST_F(VehicleRuntime, SlotStatsColoursAndPick) {
  start(7, 1);
  g_ram[0x54] = 1;
  g_ram[kSelected] = 6;  // P1 slot 2
  // With M clear, A is 16 bits wide: this hook sets all of it, while the next one replaces the low
  // byte only and keeps 0x12.
  cpu.M = 0;
  cpu.A = 0x1234;
  run(0x1EDB0C);
  EXPECT_EQ(cpu.A, 2);
  cpu.A = 0x1234;
  run(0x1EC81B);
  EXPECT_EQ(cpu.A, 0x1202);
  g_ram[kSelected] = 77;
  run(0x1EDB0C);
  EXPECT_EQ(cpu.A, 0);
  cpu.M = 1;
  // $1E:C831: the rival's slot while a vehicle is chosen, else the entry.
  g_ram[kRival] = 3, g_ram[kSlot] = 2;
  run(0x1EC831);
  EXPECT_EQ(cpu.A & 0xFF, 2);
  g_ram[kRival] = 254;
  run(0x1EC831);
  EXPECT_EQ(cpu.A & 0xFF, 254);
  // $1E:B24F: identity with bit 7 to its slot.
  cpu.A = 0x85;
  run(0x1EB24F);
  EXPECT_EQ(cpu.A & 0xFF, 1);
  cpu.A = 0x8B;
  SorvexGameplaySetCurrent(SorvexVehicleCohortSettings(0));
  run(0x1EB24F);
  EXPECT_EQ(cpu.A & 0xFF, 2) << "SCARLET ORYX, P3 slot 2";
  cpu.A = 0x05;
  run(0x1EB24F);
  EXPECT_EQ(cpu.A & 0xFF, 5) << "no bit 7: untouched";
  // $1E:B4E7: the identity with bit 7; a-02's ghost-replaced flag is cleared.
  g_ram[kSelected] = 10;
  run(0x1EB4E7);
  EXPECT_EQ(cpu.A & 0xFF, 0x8A);
  g_ram[kSelected] = 66;
  run(0x1EB4E7);
  EXPECT_EQ(cpu.A & 0xFF, 0x80);

  // $1E:C4DA: stats from the pack card tail, or the stock table.
  g_ram[kSelected] = 5;
  run(0x1EC4DA);
  // A card record is 1408 bytes of card data and 6 of stats, 1414 in all, so the stats of slot 1
  // lie one record after those of slot 0 at 0x80588.
  EXPECT_EQ(memcmp(g_ram + 0x0532, packs[1].data() + 0x80588 + 1414, 6), 0);
  EXPECT_EQ(memcmp(g_ram + 0x0544, packs[1].data() + 0x80588 + 1414, 6), 0);
  g_ram[kSelected] = 0;  // rebalanced: P2's card
  run(0x1EC4DA);
  EXPECT_EQ(memcmp(g_ram + 0x0532, packs[2].data() + 0x80588, 6), 0);
  g_ram[kSelected] = 3;
  run(0x1EC4DA);
  // Vehicle 3 is not rebalanced and reads the stock table, 6 bytes per vehicle: 3 * 6 = 18.
  EXPECT_EQ(memcmp(g_ram + 0x0532, stock.data() + 0x18901 + 18, 6), 0);

  // HUD colours from hud_row 3, 0, 2, 1 of each slot's identity.
  for (uint32_t s = 0; s < 4; s++) rom[0xF0000 + 256 * s + 0xFF] = static_cast<uint8_t>(sorvex_vehicle_cohort[1][s]);
  run(0x00C163);
  const uint8_t row[4] = {3, 0, 2, 1};
  const uint16_t at[4] = {0x0666, 0x0606, 0x0646, 0x0626};
  for (uint32_t s = 0; s < 4; s++) {
    const uint8_t* c = packs[1].data() + 0x7CD06 + 32 * row[s];
    for (uint32_t k = 0; k < 3; k++)
      EXPECT_EQ(g_ram[at[s] + 0x100 * k] | g_ram[at[s] + 0x100 * k + 1] << 8, c[0] | c[1] << 8) << s << k;
  }

  // $1E:B3F3: the guest's pick, loaded into the slot after the player's.
  g_ram[kSelected] = 4, g_ram[0x58] = 1;
  g_ram[k7F + 0x4CFD] = 0x80 | 9;
  g_ram[k7F + 0x4CA0] = 0;
  cpu.A = 0x77;
  // The hook replaces the guest's own load: it returns an address four bytes on and leaves Z and N
  // matching the slot in A.
  EXPECT_EQ(run(0x1EB3F3), 0x1EB3F7u);
  EXPECT_EQ(cpu.A & 0xFF, 1);
  EXPECT_EQ(cpu.Z, 0);
  EXPECT_EQ(cpu.N, 0);
  EXPECT_EQ(g_ram[kRival], 9);
  EXPECT_EQ(g_ram[kSlot], 1);
  EXPECT_EQ(g_ram[kChosen], 1);
  EXPECT_EQ(g_ram[0x0CF2], 1);
  EXPECT_EQ(loaded_rival(), 9u);
  // The hook steps aside when $7F:4CA0 is 0x40, and also below when the pick is 12, one past the
  // last identity.
  g_ram[k7F + 0x4CA0] = 0x40;
  EXPECT_EQ(run(0x1EB3F3), 0u);
  g_ram[k7F + 0x4CA0] = 0;
  g_ram[k7F + 0x4CFD] = 0x80 | 12;
  EXPECT_EQ(run(0x1EB3F3), 0u);
}

TEST_F(VehicleRuntime, MenuResourcesFillTheCardAndRivalAreas) {
  start(7, 0);
  g_ram[0x54] = 1;
  g_ram[kPages] = 1, g_ram[kPages + 1] = 9;  // page 9 is no page: page 0
  // Two palette-table entries that hold position 0's old pointers.
  uint8_t* table = rom.get() + 0xF42A2;
  // These copies have to be made before the call, which moves position 0's palettes; table entries
  // that held the old pointers must follow to the new ones.
  memcpy(table, rom.get() + 0xF44DC, 3);
  memcpy(table + 3, rom.get() + 0xF44FC, 3);
  rom[0xF4386 + 16 * 5 + 10] = 3;  // sprite entry 5 shows rival row 3
  g_snes = &snes;
  const uint32_t changes = ppu->vram_changes;
  menu_resources(true);
  EXPECT_GT(ppu->vram_changes, changes);
  // Position 0 shows roster index 4 (identity 0, the stock copy), 4 index 0 (identity 4).
  const uint8_t* stock_art = stock.data();
  EXPECT_EQ(memcmp(rom.get() + 0x300000, stock_art + 0x40000, 0x8000), 0);
  EXPECT_EQ(memcmp(rom.get() + 0x300000 + 0x8000 * 4, packs[1].data() + 0x40000, 0x8000), 0);
  for (uint32_t j = 0; j < 8; j++) EXPECT_EQ(rom[0xF41AA + j], 0x60 + j);
  EXPECT_EQ(memcmp(rom.get() + 0x340000 + 32 * 4, packs[1].data() + 0x7CD80, 32), 0);
  EXPECT_EQ(memcmp(rom.get() + 0x340100 + 32 * 4, packs[1].data() + 0x76180, 32), 0);
  EXPECT_EQ(rom[0xF44DC] | rom[0xF44DD] << 8 | rom[0xF44DE] << 16, 0x688000);
  EXPECT_EQ(rom[0xF44FC + 8] | rom[0xF44FD + 8] << 8 | rom[0xF44FE + 8] << 16, 0x688100 + 64);
  EXPECT_EQ(table[0] | table[1] << 8 | table[2] << 16, 0x688000);
  EXPECT_EQ(table[3] | table[4] << 8 | table[5] << 16, 0x688100);
  EXPECT_EQ(memcmp(rom.get() + 0x341000 + 1408 * 4, packs[1].data() + 0x80008, 1408), 0);
  const uint32_t ptr = rom[0xF5BA0 + 16] | rom[0xF5BA1 + 16] << 8 | rom[0xF5BA2 + 16] << 16;
  // The card of position 4 is at 0x341000 + 4 * 1408 = 0x342600, which LoROM maps to $68:A600.
  EXPECT_EQ(ptr, 0x680000u | 0x8000 | ((0x341000 + 1408 * 4) & 0x7FFF));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rom.get() + 0xF5B20 + 64), 16),
            std::string("   SLATE OWL   \0", 16));
  // VRAM: position 4's 15 card tiles.
  const uint8_t* t0 = packs[1].data() + 0x40000 + kVehicleTileSource[0];
  EXPECT_EQ(ppu->vram[0x4000 + 240 * 4], t0[0] | t0[1] << 8);
  // Rival rows: the list from the first shown row; row 3 is identity 7.
  EXPECT_EQ(memcmp(rom.get() + 0x358020 + 64 * 3, packs[1].data() + 0x76180 + 96, 32), 0);
  EXPECT_EQ(memcmp(rom.get() + 0x358040 + 64 * 3, packs[1].data() + 0x7CD80 + 96, 32), 0);
  const uint8_t* e = rom.get() + 0xF4386 + 16 * 5;
  // Row 3's first half is at 0x358000 + 32 + 64 * 3 = 0x3580E0, so the sprite entry must point to
  // $6B:80E0 and, for the second half, to $6B:8100.
  EXPECT_EQ(e[0] | e[1] << 8, 0x8000 + 32 + 64 * 3);
  EXPECT_EQ(e[3], 0x6B);
  EXPECT_EQ(e[4] | e[5] << 8, 0x8000 + 64 + 64 * 3);
  EXPECT_EQ(e[7], 0x6B);
  const uint8_t* rt = packs[1].data() + 0x46862 + 0x8000 * 3;
  EXPECT_EQ(ppu->vram[16 * (512 + 0x0A)], rt[0] | rt[1] << 8);
  // Past the roster: empty rows and positions.
  start(0, 2);
  // With four vehicles and a first row of 2, shown row 2 is index 4, just past the roster, where
  // the data of the earlier roster must be cleared.
  g_ram[kTop] = 2;
  menu_resources(true);
  EXPECT_EQ(rom[0x300000 + 0x8000 * 5], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rom.get() + 0xF5B20 + 80), 16), std::string(15, ' ') + '\0');
  for (uint32_t k = 0; k < 64; k++) EXPECT_EQ(rom[0x358020 + 64 * 2 + k], 0);
}

// Frame patches: the patched picture, then every byte of VRAM, CGRAM and OAM
// as the frame began, over a menu, a race and practice results.
TEST_F(VehicleRuntime, FramePatchesPutEverythingBack) {
  start(7, 0);
  for (uint32_t i = 0; i < 32768; i++) ppu->vram[i] = static_cast<uint16_t>(i * 7);
  for (uint32_t i = 0; i < 256; i++) ppu->cgram[i] = static_cast<uint16_t>(i * 3), ppu->oam[i] = static_cast<uint16_t>(0xE000 | i);
  ppu->obsel = 0x02;
  ppu->bg_sc[0] = 0x04;  // tilemap at word 0x400
  std::unique_ptr<Ppu> before = std::make_unique<Ppu>();
  auto frame = [&](const char* what, bool expect_change) {
    memcpy(before.get(), ppu.get(), sizeof(Ppu));
    const uint32_t changes = ppu->vram_changes;
    // VRAM is patched when the frame begins, but colours and sprites may change on any line, so
    // they are compared inside the loop and a change that lasts only a few lines is caught.
    SorvexVehiclesBeginFrame(ppu.get(), g_ram);
    bool changed = memcmp(before->vram, ppu->vram, sizeof ppu->vram) != 0;
    for (int line = 0; line <= 224; line++) {
      SorvexVehiclesRaster(ppu.get(), g_ram, line);
      if (memcmp(before->cgram, ppu->cgram, sizeof ppu->cgram) || memcmp(before->oam, ppu->oam, sizeof ppu->oam))
        changed = true;
    }
    SorvexVehiclesEndFrame(ppu.get());
    EXPECT_EQ(changed, expect_change) << what;
    if (expect_change) {
      EXPECT_GT(ppu->vram_changes, changes) << what;
    }
    EXPECT_EQ(memcmp(before->vram, ppu->vram, sizeof ppu->vram), 0) << what;
    EXPECT_EQ(memcmp(before->cgram, ppu->cgram, sizeof ppu->cgram), 0) << what;
    EXPECT_EQ(memcmp(before->oam, ppu->oam, sizeof ppu->oam), 0) << what;
    EXPECT_EQ(memcmp(before->oam_high, ppu->oam_high, sizeof ppu->oam_high), 0) << what;
    EXPECT_EQ(before->bg_hofs[0], ppu->bg_hofs[0]) << what;
  };
  // Race: the life icon (entry 0x7E uses tile 0x1C8).
  g_ram[0x54] = 2, g_ram[kSelected] = 6;
  ppu->oam[2 * 0x7E] = 0x5010;
  ppu->oam[2 * 0x7E + 1] = 0x01C8;
  // A frame begun by hand shows the patch while it is in place. Object tiles start at word 2 << 13
  // = 0x4000, and tile 0x1C8 is tile 0xC8 of the second table at 0x5000, so the icon is at 0x5C80.
  SorvexVehiclesBeginFrame(ppu.get(), g_ram);
  const uint16_t icon_word = static_cast<uint16_t>((2 << 13) + (1 << 12) + 16 * 0xC8);
  const uint8_t* icon = packs[1].data() + 0x46AA0 + 0x8000 * 2;
  EXPECT_EQ(ppu->vram[icon_word], icon[0] | icon[1] << 8);
  SorvexVehiclesEndFrame(ppu.get());
  frame("race", true);
  g_ram[0x58] = 1;
  frame("practice race: no icon", false);
  // Practice results: two large sprites with tile 0x100 and 0x102, palettes 0 and 2.
  g_ram[0x54] = 3, g_ram[0x55] = 3, g_ram[0x56] = 5;
  ppu->oam[2 * 3] = 0x4020, ppu->oam[2 * 3 + 1] = 0x0100;
  ppu->oam[2 * 4] = 0x4030, ppu->oam[2 * 4 + 1] = 0x0502;
  // The high table has two bits per sprite, the upper one for size: 0x80 enlarges sprite 3 and
  // 0x02 sprite 4.
  ppu->oam_high[0] = 0x80, ppu->oam_high[1] = 0x02;
  frame("practice results", true);
  g_ram[kSelected] = 2;
  frame("practice results of a stock vehicle", false);
  // The vehicle menu's roster pane, scrolled.
  g_ram[0x54] = 1, g_ram[0x55] = 1, g_ram[0x56] = 1, g_ram[kMenu] = 1;
  g_ram[kCursor] = 5, g_ram[kPages] = 0, g_ram[kPages + 1] = 1;
  g_ram[k7F + 0x4C86] = 20;
  g_ram[kPageChange] = 255;
  frame("roster pane", true);
  // A 2 in $0056 closes the pane only while $0058 is set; the next case clears $0058 and the pane
  // is back.
  g_ram[0x56] = 2;
  frame("pane closed in the sub-menu", false);
  g_ram[0x58] = 0;
  frame("pane open outside practice", true);
}

TEST_F(VehicleRuntime, PaneShowsTheRosterWhileTheFrameIsDrawn) {
  start(7, 0);
  ppu->bg_sc[0] = 0x04;
  g_ram[0x54] = 1, g_ram[0x55] = 7, g_ram[0x56] = 0, g_ram[kMenu] = 1;
  g_ram[kCursor] = 1, g_ram[kPages] = 1, g_ram[kPages + 1] = 2;
  SorvexVehiclesBeginFrame(ppu.get(), g_ram);
  // Roster index k's tiles at word 0x4000 + 240k; the shown page's position 0
  // (roster index 4) in the tilemap with palette 4.
  const uint8_t* t = stock.data() + 0x40000 + kVehicleTileSource[1];
  EXPECT_EQ(ppu->vram[0x4000 + 240 * 4 + 16], t[0] | t[1] << 8);
  EXPECT_EQ(ppu->vram[0x400 + 32 * 6 + 4], (512 + 15 * 4) | 4 << 10);
  EXPECT_EQ(ppu->vram[0x400 + 32 * 11 + 4], 0x2B4 | 4 << 10) << "the position under the cursor";
  SorvexVehiclesRaster(ppu.get(), g_ram, 100);  // position 1
  EXPECT_EQ(ppu->oam[2 * 1] >> 8, 44 + 40 * 1);
  const uint8_t* pal = stock.data() + 0x76180 + 32 * 2;  // identity 2 at position 1 of page 1
  // The positions share palette 4, and its colours are replaced as the picture reaches each one,
  // so what it holds depends on the line just run.
  EXPECT_EQ(ppu->cgram[16 * 4], pal[0] | pal[1] << 8);
  SorvexVehiclesEndFrame(ppu.get());
}

}  // namespace

namespace {

// SORVEX_TEST_VEHICLE is read once per process: ctest runs this with it set
// to "grim-keel" (roster index 3 of all three packs) as its own process.
using VehicleRuntimeEnv = VehicleRuntime;
TEST_F(VehicleRuntimeEnv, TestVehicleTakesTheCursor) {
  const char* slug = getenv("SORVEX_TEST_VEHICLE");
  if (!slug || strcmp(slug, "grim-keel") != 0) GTEST_SKIP() << "run by ctest with SORVEX_TEST_VEHICLE=grim-keel";
  start(7, 0);
  g_ram[0x54] = 1;
  g_ram[kCursor] = 4, g_ram[kPages] = 0, g_ram[kPages + 1] = 2;  // page 2 shown in the second half
  pad(0x0100);
  // Right would turn the page, but the test vehicle overrides the buttons: index 3 is page 0,
  // position 3, and page 0 stands in the first half, so the cursor goes there.
  run(0x1ED90A);
  EXPECT_EQ(cpu.A & 0xFF, 3) << "page 0 is not the one shown: the half switches";
  EXPECT_EQ(g_ram[kPages], 0);
  EXPECT_EQ(g_ram[kSelected], 7);
  g_ram[kCursor] = 1;
  pad(0);
  run(0x1ED90A);
  EXPECT_EQ(cpu.A & 0xFF, 3);
}

}  // namespace
