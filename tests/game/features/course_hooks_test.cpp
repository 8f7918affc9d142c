// Course hooks: each callback run on a fake CpuState over the shared work RAM,
// a console record with its own PPU and ROM image, and an imported cup of
// three courses; the redirect is read back through the bridge's hook runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "content/catalog.h"
#include "content/course.h"
#include "content/title_art.h"
#include "game/features/course_hooks.h"
#include "game/features/course_library.h"
#include "game/features/feature_layer.h"
#include "game/features/library_menu.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "tests/game/hook_runner.h"
#include "tests/game/stock_catalog.h"

namespace {

// The hooks get no fixture argument: they work on the global work RAM, the console record behind
// g_snes and the library's selected cup. SetUp swaps or zeroes these and TearDown undoes it,
// because other tests in the same process share them. The members outlive TearDown, so the PPU and
// the ROM image are still valid while it runs.
struct CourseHooks : testing::Test {
  StockCatalog catalog;
  std::unique_ptr<Ppu> ppu = std::make_unique<Ppu>();
  Cart cart{};
  Snes snes{};
  Snes* saved_snes = nullptr;
  std::unique_ptr<uint8_t[]> rom;
  CpPack pack{};
  SorvexCourse* courses = nullptr;
  CpuState cpu{};

  void SetUp() override {
    catalog.load();
    // Zeroed VRAM and a zero change counter are part of the tests: some expect 0 in words that a
    // hook must leave empty.
    memset(ppu.get(), 0, sizeof(Ppu));
    rom = std::make_unique<uint8_t[]>(0x80000);
    memset(rom.get(), 0, 0x80000);
    cart.rom = rom.get();
    cart.romSize = 0x80000;
    snes.ppu = ppu.get();
    snes.cart = &cart;
    saved_snes = g_snes;
    g_snes = &snes;
    memset(g_ram, 0, sizeof g_ram);
    three_course_pack(&pack);
    // Nothing in the fixture frees this array. The library keeps using these same records after
    // tracks_append, so what a test writes through courses is what the hooks read.
    courses = static_cast<SorvexCourse*>(calloc(3, sizeof(SorvexCourse)));
    ASSERT_TRUE(tracks_append(&pack, courses));
    // The imported cup follows whatever stock cups the catalog gives.
    ASSERT_TRUE(SorvexTracksRuntimeSelect(SorvexTracksRuntimeCount() - 1));
    // The CPU shares g_ram with the test, so a hook's writes can be checked directly. M and Xf at
    // 1 mean 8-bit registers, the width most tests start from.
    cpu.ram = g_ram;
    cpu.M = cpu.Xf = 1;
  }
  void TearDown() override {
    // A last argument of 0 closes an intro frame and puts swapped VRAM back. It comes first, while
    // the library is still loaded and ppu is still the one the frame began with.
    SorvexTracksIntroFrame(ppu.get(), g_ram, 0);
    tracks_clear();
    // Address 0 with a null function empties the whole hook table; it does not remove a single
    // entry.
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    memset(g_ram, 0, sizeof g_ram);
    // g_snes points at a member of this fixture and would dangle after the test if it were not put
    // back.
    g_snes = saved_snes;
    catalog.restore();
  }

  // Makes course n current the way the menu tick does (game mode, course byte).
  SorvexCourse& current(unsigned n) {
    // tracks_derive_course works from these two bytes, so both must be set before it. n is an
    // index into the three records, 0 to 2. The record may still be filled in afterwards, since
    // the hooks read it when they run.
    g_ram[0x54] = 1;
    g_ram[0x53] = static_cast<uint8_t>(n);
    tracks_derive_course();
    return courses[n];
  }
  // Runs the hook through the bridge's own runner; the redirect, or 0.
  uint32_t run(uint32_t pc) { return run_pre_opcode_hook(&cpu, pc, course_hook); }
  // Low byte first, as the guest stores words: bytes EF BE read as 0xBEEF. It also reads a + 1,
  // and a may be odd.
  uint16_t word(uint32_t a) const { return static_cast<uint16_t>(g_ram[a] | g_ram[a + 1] << 8); }
};

TEST_F(CourseHooks, CupSizeComparesUseTheImportedCount) {
  g_ram[0x54] = 1;
  // c, z and n are the flags of an 8-bit compare: carry when A is not below the operand, zero when
  // equal, negative from bit 7 of the difference. With A = 2 against 3 the difference is 0xFF, so
  // C = 0, Z = 0, N = 1; with 3 against 2 it is 1, so C = 1 and the others are 0.
  struct Case {
    uint32_t pc;
    uint8_t a;
    uint8_t c, z, n;
  } cases[] = {
      {0x00CBA5, 3, 1, 1, 0},  // compares with the cup's 3 courses
      {0x00CBA5, 2, 0, 0, 1},
      {0x009A6B, 2, 1, 1, 0},  // the others with 3 - 1
      {0x009A6B, 1, 0, 0, 1},
      {0x00B4A9, 2, 1, 1, 0},
      {0x1EBA88, 3, 1, 0, 0},
  };
  for (const Case& k : cases) {
    // The 0x12 in the high byte shows that the low byte alone is compared: as a 16-bit value
    // 0x1202 would be above 3 and set the carry.
    cpu.A = 0x1200 | k.a;
    // The redirect steps over the two bytes of the guest's compare, which would otherwise run next
    // and overwrite the flags just set.
    EXPECT_EQ(run(k.pc), k.pc + 2) << std::hex << k.pc;
    EXPECT_EQ(cpu.C, k.c) << std::hex << k.pc << " A=" << int{k.a};
    EXPECT_EQ(cpu.Z, k.z) << std::hex << k.pc << " A=" << int{k.a};
    EXPECT_EQ(cpu.N, k.n) << std::hex << k.pc << " A=" << int{k.a};
  }
  cpu.A = 2;
  EXPECT_EQ(run(0x80CBA5), 0x80CBA7u) << "the FastROM mirror continues in its own bank";
  g_ram[0x58] = 1;  // practice keeps the guest's own counts
  EXPECT_EQ(run(0x00CBA5), 0u);
}

TEST_F(CourseHooks, AStockCupLeavesEveryCourseRecordHookToTheGuest) {
  tracks_clear();
  courses = nullptr;
  // Without the imported cup the library would count as inactive. Forcing it active means a 0
  // below cannot be put down to that; it has to come from the missing course record.
  SorvexTracksSetActiveForTest(true);
  g_ram[0x54] = 1;
  tracks_derive_course();
  for (uint32_t pc : kCourseHookPcs) {
    if (pc == 0x009F08) continue;
    EXPECT_EQ(run(pc), 0u) << std::hex << pc;
  }
  // TearDown does not reset this forced flag, so the test does it.
  SorvexTracksSetActiveForTest(false);
}

TEST_F(CourseHooks, CourseLoadFillsTheMapAndSettingsAndLogs) {
  SorvexCourse& k = current(1);
  // Multiplying by 7 gives neighbouring bytes different values, so a copy shifted by one or more
  // bytes fails the memcmp.
  for (size_t i = 0; i < sizeof k.pool; ++i) k.pool[i] = static_cast<uint8_t>(i * 7);
  k.chunk_map[0] = 0x11;
  k.row_pointers[0][0] = 0xBEEF;
  // 512 bytes of chunk map plus one 16-bit row pointer: the copy has to run on past the map and
  // stop right after 0xBEEF.
  k.chunk_bytes = 514;
  k.rows[0] = 0x22;
  k.rows[99] = 0x33;
  k.row_bytes = 99;
  k.settings = 0xE5;
  // Markers just past each copy's end, at 0x17063 and 0x15002. rows[99] holds 0x33, so copying one
  // byte too many would replace 0x44.
  g_ram[0x10000 + 0x7000 + 99] = 0x44;
  g_ram[0x10000 + 0x4E00 + 514] = 0x55;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(0x009F4C), 0x009FBDu);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(memcmp(g_ram + 0x10000, k.pool, sizeof k.pool), 0);
  EXPECT_EQ(g_ram[0x14E00], 0x11);
  EXPECT_EQ(word(0x14E00 + 512), 0xBEEF) << "row pointers follow the chunk map";
  EXPECT_EQ(g_ram[0x14E00 + 514], 0x55) << "only chunk_bytes are copied";
  EXPECT_EQ(g_ram[0x17000], 0x22);
  EXPECT_EQ(g_ram[0x17000 + 99], 0x44) << "only row_bytes are copied";
  // The low 16 bits of 0x14E00, where the chunk map was just written.
  EXPECT_EQ(word(0x00B0), 0x4E00);
  EXPECT_EQ(g_ram[0x0ADE], 0xE5);
  // The settings byte 0xE5 is split: its low bits give the 5 in these two places, its high nibble
  // 14 gives the 2 below.
  EXPECT_EQ(g_ram[0x0CF5], 5);
  EXPECT_EQ(g_ram[0x0AD8], 5);
  EXPECT_EQ(g_ram[0x0CFF], 2);  // 14 - 12
  EXPECT_NE(err.find("[track-library] load sorvex_library ordinal=1 setting=e5\n"), std::string::npos) << err;
}

TEST_F(CourseHooks, TableRowsWriteTheirDataAndContinue) {
  SorvexCourse& k = current(0);
  k.gradient = 0x3C;
  for (int i = 0; i < 112; ++i) k.palettes[i] = static_cast<uint16_t>(0x1000 + i);
  // Both sky layers go to the same buffer at 0x13000, so different fill bytes tell which one wrote
  // last. The back layer has to be run first: the shorter front layer then covers bytes 0 to 1343
  // and leaves 0xAB from 1344 on.
  memset(k.sky_back, 0xAB, sizeof k.sky_back);
  memset(k.sky_front, 0xCD, sizeof k.sky_front);
  snprintf(k.name, sizeof k.name, "NAME");
  k.settings = 0x42;
  k.map_position[0] = 9;
  k.minimap[0] = 0x77;
  k.sky_graphics[0] = 0x34;
  k.sky_graphics[1] = 0x12;

  // The register widths are held twice, as bits 0x30 of P and as M and Xf. Both copies start at 8
  // bits, so the checks below show that the hook changes them together.
  cpu.P = 0x30;
  cpu.M = cpu.Xf = 1;
  EXPECT_EQ(run(0x009F1B), 0x009F1Fu);
  EXPECT_EQ(cpu.A & 0xFF, 0x42);
  EXPECT_EQ(run(0x00A10D), 0x00A133u);
  EXPECT_EQ(g_ram[0x009C], 0x3C);
  EXPECT_EQ(word(0x0520), 0x1000);
  EXPECT_EQ(word(0x05FE), 0x1000 + 111);
  EXPECT_EQ(cpu.M, 0) << "width 16";
  EXPECT_EQ(cpu.Xf, 0);
  EXPECT_EQ(cpu.P & 0x30, 0);
  EXPECT_EQ(run(0x00A11D), 0x00A122u);
  EXPECT_EQ(run(0x00A127), 0x00A133u);
  EXPECT_EQ(run(0x00A30D), 0x00A349u);
  // A result of 0 does not mean that the hook did nothing: here it fills the buffer and then lets
  // the guest's own instruction run.
  EXPECT_EQ(run(0x00A4D1), 0u);
  EXPECT_EQ(g_ram[0x13000 + 1791], 0xAB);
  EXPECT_EQ(run(0x00A51F), 0u);
  EXPECT_EQ(g_ram[0x13000 + 1343], 0xCD);
  EXPECT_EQ(g_ram[0x13000 + 1344], 0xAB) << "the front layer is shorter";
  // The name lands at 0x0480 plus the low byte of X, 0x80, not at an offset of 0x1280.
  cpu.X = 0x1280;
  cpu.Y = 0x3456;
  EXPECT_EQ(run(0x00ABD3), 0x00ABE9u);
  EXPECT_EQ(memcmp(g_ram + 0x0480 + 0x80, "NAME", 5), 0);
  EXPECT_EQ(cpu.X, 0x80) << "width 8 clears the high bytes";
  EXPECT_EQ(cpu.Y, 0x56);
  EXPECT_EQ(cpu.M, 1);
  EXPECT_EQ(run(0x00ABCB), 0u) << "the satellite name hook needs the satellite edition";
  // Read before both uploads, so the last check covers their sum: the sky graphics from word
  // 0x6000 and the minimap from 0x5E00.
  const uint32_t changes = ppu->vram_changes;
  EXPECT_EQ(run(0x00A4AB), 0x00A4B1u);
  EXPECT_EQ(ppu->vram[0x6000], 0x1234);
  EXPECT_EQ(run(0x008895), 0x0088BFu);
  EXPECT_EQ(g_ram[0x0AD9], 9);
  // A tile here takes 16 words. The first eight hold planes 0 and 1, with the minimap's first byte
  // in the low half, hence 0x0077; the next eight start at 0x5E08.
  EXPECT_EQ(ppu->vram[0x5E00], 0x0077);
  EXPECT_EQ(ppu->vram[0x5E08], 0) << "planes 2 and 3 are empty";
  EXPECT_EQ(ppu->vram_changes, changes + 4096 + 512) << "every VRAM word is counted";
}

TEST_F(CourseHooks, RegisterTestsPickTheGuestsBranch) {
  current(0);
  // Bit 0x80 of v is enough for the branch to 0x009CAF, whatever d51 holds. Bit 0x20 takes it only
  // while d51 is 0, as the second and third cases show.
  struct Case {
    uint8_t v, d51;
    uint32_t next;
  } cases[] = {{0x80, 1, 0x009CAF}, {0x20, 0, 0x009CAF}, {0x20, 1, 0x009CC1}, {0x00, 0, 0x009CC1}};
  for (const Case& k : cases) {
    g_ram[0x0C00] = k.v;
    g_ram[0x0D51] = k.d51;
    EXPECT_EQ(run(0x009C9A), k.next) << int{k.v} << "/" << int{k.d51};
    // Whichever branch is taken, the guest goes on with the tested value in Y and A and with Z set
    // from it, so the hook has to leave all three.
    EXPECT_EQ(cpu.Y, k.v);
    EXPECT_EQ(cpu.A & 0xFF, k.v);
    EXPECT_EQ(cpu.Z, k.v == 0);
  }
  // 0x81 and 0x01 differ in bit 7 alone, so the sign picks the branch.
  g_ram[0x0C01] = 0x81;
  EXPECT_EQ(run(0x00EB90), 0x00EB97u);
  EXPECT_EQ(cpu.N, 1);
  g_ram[0x0C01] = 0x01;
  EXPECT_EQ(run(0x00EB90), 0x00EBADu);
}

TEST_F(CourseHooks, PaletteCyclesAndMusicOnlyWhenTheCourseHasThem) {
  SorvexCourse& k = current(0);
  EXPECT_EQ(run(0x00C1CF), 0u);
  EXPECT_EQ(run(0x00F7E6), 0u);
  // One cycle starting at colour 0. The run is eight colours, two bytes each, holding 1 to 8;
  // after one step the last colour has moved to the front, giving 8, 1, 2 and so on.
  k.has_palette_cycles = 1;
  k.palette_cycle_count = 1;
  k.palette_cycles[0] = 0;
  for (int i = 0; i < 8; ++i) g_ram[0x0520 + 2 * i] = static_cast<uint8_t>(i + 1);
  k.has_music = 1;
  k.music = 18;
  EXPECT_EQ(run(0x00C1CF), 0x00C231u);
  EXPECT_EQ(g_ram[0x0520], 8) << "the run rotated by one colour";
  EXPECT_EQ(g_ram[0x0522], 1);
  EXPECT_EQ(run(0x00F7E6), 0x00F7F1u);
  EXPECT_EQ(cpu.A & 0xFF, 18);
}

TEST_F(CourseHooks, TerrainStepFollowsTheFlagBits) {
  SorvexCourse& k = current(0);
  // f is the flag byte, h the high byte of the old word at 0x0CC0 + x, and w the word at 0x0B20 +
  // x, which some flags raise to a minimum. For f = 0x80, w = 0x0050 becomes 0x0100 while 0x0200
  // stays. For f = 0x20, h = 0 gives 0x0120 with a minimum of 0x0080, and h = 0x90 keeps its high
  // byte: 0x9020.
  struct Case {
    uint8_t f, h;
    uint16_t w;
    uint16_t word_cc0, w_after, c00;
  } cases[] = {
      {0x80, 0x00, 0x0050, 0xFF80, 0x0100, 0xFF80},
      {0x80, 0x00, 0x0200, 0xFF80, 0x0200, 0xFF80},
      {0x40, 0x00, 0x0010, 0x0340, 0x0080, 0x0340},
      {0x20, 0x90, 0x00FF, 0x9020, 0x0100, 0x9020},
      {0x20, 0x00, 0x0010, 0x0120, 0x0080, 0x0120},
      {0x20, 0x02, 0x0090, 0x0340, 0x0090, 0x0340},
      {0x20, 0x03, 0x0010, 0x0320, 0x0080, 0x0320},
      {0x20, 0x05, 0x0010, 0x0620, 0x0010, 0xAAAA},  // h + 1, no mirror
      {0x01, 0x07, 0x0010, 0x0001, 0x0010, 0x0001},
  };
  const uint32_t x = 3;
  for (const Case& c : cases) {
    // The terrain data is four tables of 256 bytes sharing one index, here 9. The first goes to
    // 0x0D70 + x, the second to 0x0D50 + x, the third to $C7, and the fourth holds the flags.
    k.terrain[9] = 0x11;
    k.terrain[256 + 9] = 0x22;
    k.terrain[512 + 9] = 0x33;
    k.terrain[768 + 9] = c.f;
    g_ram[0x0CD0 + x] = 9;
    g_ram[0x0CC1 + x] = c.h;
    g_ram[0x0B20 + x] = static_cast<uint8_t>(c.w);
    g_ram[0x0B21 + x] = static_cast<uint8_t>(c.w >> 8);
    // A filler that shows whether the new word was copied to 0x0C00 + x; the case with h = 5
    // expects it to stay 0xAAAA.
    g_ram[0x0C00 + x] = g_ram[0x0C01 + x] = 0xAA;
    g_ram[0x00C7] = 0;
    cpu.X = x;
    EXPECT_EQ(run(0x008E36), 0x008E28u);
    EXPECT_EQ(word(0x0CC0 + x), c.word_cc0) << int{c.f} << "/" << int{c.h};
    EXPECT_EQ(word(0x0B20 + x), c.w_after) << int{c.f} << "/" << int{c.h};
    EXPECT_EQ(word(0x0C00 + x), c.c00) << int{c.f} << "/" << int{c.h};
    EXPECT_EQ(g_ram[0x0D70 + x], 0x11);
    EXPECT_EQ(g_ram[0x0D50 + x], 0x22);
    EXPECT_EQ(g_ram[0x00C7], 0) << "only object 0 sets $C7";
  }
  cpu.X = 0;
  g_ram[0x0CD0] = 9;
  run(0x008E36);
  EXPECT_EQ(g_ram[0x00C7], 0x33);
}

TEST_F(CourseHooks, CheckpointsAndShortcuts) {
  SorvexCourse& k = current(0);
  // The last byte of the 2560-byte table, so the check fails if the copy stops early.
  k.checkpoints[2559] = 0x5A;
  k.checkpoint_last = 7;
  k.detached_start = 1;
  k.flagged_checkpoint = 4;
  k.has_flagged_checkpoint = 1;
  k.opponents[0] = 10;
  k.opponents[1] = 11;
  k.opponents[2] = 12;
  // The index 9 lies past the three opponents entries, so the hook has to limit it to 2, which
  // gives 12.
  g_ram[0x0057] = 9;
  g_ram[0x106C] = g_ram[0x1075] = 0x99;
  EXPECT_EQ(run(0x00D609), 0x008E28u);
  EXPECT_EQ(g_ram[0x11FE + 2559], 0x5A);
  EXPECT_EQ(g_ram[0x106C], 0);
  EXPECT_EQ(g_ram[0x1075], 0);
  EXPECT_EQ(g_ram[0x00AD], 7);
  EXPECT_EQ(g_ram[0x10D8], 1);
  EXPECT_EQ(g_ram[0x10D6], 4);
  EXPECT_EQ(g_ram[0x10DA], 0xFF);
  EXPECT_EQ(g_ram[0x1066], 12) << "the class index stops at 2";

  // Record 0: areas (10,10)-(20,20) and (30,30)-(40,40), result 5; record 1 ends.
  auto put = [&](int rec, int field, uint16_t v) {
    // A record takes 17 bytes: eight bounds of 16 bits, low byte first, then one result byte at
    // offset 16.
    k.shortcuts[17 * rec + 2 * field] = static_cast<uint8_t>(v);
    k.shortcuts[17 * rec + 2 * field + 1] = static_cast<uint8_t>(v >> 8);
  };
  const uint16_t bounds[8] = {10, 10, 20, 20, 30, 30, 40, 40};
  for (int f = 0; f < 8; ++f) put(0, f, bounds[f]);
  k.shortcuts[16] = 5;
  put(1, 0, 0x8000);
  for (int f = 1; f < 8; ++f) put(2, f, 0xFFFF);  // past the end marker: never reached
  k.shortcuts[17 * 2 + 16] = 6;
  // a,b is tested against the first area and c,d against the second, and both must hit. Lower
  // bounds belong to the area and upper bounds do not: 10 and 19 are inside 10 to 20, while 20 is
  // outside.
  struct Case {
    uint16_t a, b, c, d;
    uint32_t next;
  } cases[] = {{10, 10, 30, 30, 0x00DA8D}, {19, 19, 39, 39, 0x00DA8D}, {20, 10, 30, 30, 0x00DA0A},
               {10, 20, 30, 30, 0x00DA0A}, {10, 10, 40, 30, 0x00DA0A}, {5, 5, 35, 35, 0x00DA0A}};
  for (const Case& c : cases) {
    const uint16_t v[4] = {c.a, c.b, c.c, c.d};
    for (int i = 0; i < 4; ++i) {
      g_ram[0x106D + 2 * i] = static_cast<uint8_t>(v[i]);
      g_ram[0x106E + 2 * i] = static_cast<uint8_t>(v[i] >> 8);
    }
    // Cleared each time, so the 5 of an earlier hit cannot pass for a new one.
    cpu.Y = 0;
    EXPECT_EQ(run(0x00DA04), c.next) << c.a << "," << c.b << " " << c.c << "," << c.d;
    if (c.next == 0x00DA8D) {
      EXPECT_EQ(cpu.Y, 5);
    }
  }
}

TEST_F(CourseHooks, Mode7GraphicsReachTheHighBytesAndAreCounted) {
  SorvexCourse& k = current(0);
  for (int i = 0; i < 16384; ++i) k.graphics[i] = static_cast<uint8_t>(i ^ 0x5A);
  // In mode 7 the low bytes of VRAM hold the tile map. They get their own pattern here, so an
  // upload that writes whole words is caught.
  for (int i = 0; i < 16384; ++i) ppu->vram[i] = static_cast<uint16_t>(0xEE00 | (i & 0xFF));
  const uint32_t changes = ppu->vram_changes;
  EXPECT_EQ(run(0x00A0B0), 0x008E28u);
  EXPECT_EQ(ppu->vram[0], 0x5A00);
  // 16383 ^ 0x5A ends in 0xA5, so the word is 0xA5FF: the new high byte over the old low byte
  // 0xFF.
  EXPECT_EQ(ppu->vram[16383], static_cast<uint16_t>((16383 ^ 0x5A) << 8 & 0xFF00) | 0xFF);
  EXPECT_EQ(ppu->vram_changes, changes + 16384);
}

// A ROM tile table at $78000: runs of kinds 0-3, ending by count 0.
void put_tile_table(uint8_t* rom) {
  // A run starts with a byte holding the kind in its top two bits and the count in the low six,
  // then the first tile number, then the tile data. The second run therefore starts at offset 66
  // (2 + 64) and the third at 116 (66 + 2 + 48).
  uint8_t* p = rom + kRomTileTable;
  *p++ = 0x02;  // kind 0, 2 tiles of 32 bytes from tile 0
  *p++ = 0;
  p += 64;
  *p++ = 0x80 | 3;  // kind 2, 3 tiles of 16 bytes from tile 40
  *p++ = 40;
  for (int t = 0; t < 3; ++t)
    for (int b = 0; b < 16; ++b) *p++ = static_cast<uint8_t>(0x40 + t);
  *p++ = 0x80 | 2;  // kind 2 from tile 0x50
  *p++ = 0x50;
  for (int b = 0; b < 32; ++b) *p++ = 0x99;
  *p++ = 0;  // end
}

TEST_F(CourseHooks, RomTileWalkStopsAtEachEnd) {
  put_tile_table(rom.get());
  const uint8_t* t41 = tracks_rom_tile(rom.get(), 0x80000, 41);
  ASSERT_NE(t41, nullptr);
  EXPECT_EQ(t41[0], 0x41);
  ASSERT_NE(tracks_rom_tile(rom.get(), 0x80000, 0x51), nullptr);
  EXPECT_EQ(tracks_rom_tile(rom.get(), 0x80000, 43), nullptr) << "past the run";
  EXPECT_EQ(tracks_rom_tile(rom.get(), 0x80000, 1), nullptr) << "kind 0 holds no 2-bit tiles";
  EXPECT_EQ(tracks_rom_tile(rom.get(), 0x80000, 0x60), nullptr) << "count 0 ends";
  // The image ends 20 bytes into the second run, while tile 41 needs offsets 18 to 33 of it.
  EXPECT_EQ(tracks_rom_tile(rom.get(), kRomTileTable + 66 + 20, 41), nullptr) << "a run past the image ends";
  EXPECT_EQ(tracks_rom_tile(rom.get(), kRomTileTable + 1, 41), nullptr) << "a header past the image ends";
  rom[kRomTileTable + 66] = 0x80 | 0x3F;  // 63 tiles from 250: past 256
  rom[kRomTileTable + 67] = 250;
  EXPECT_EQ(tracks_rom_tile(rom.get(), 0x80000, 41), nullptr);
}

TEST_F(CourseHooks, IntroGlyphsSwapInAndRestoreFromTheRom) {
  put_tile_table(rom.get());
  SorvexCourse& k = current(0);
  k.intro_glyph_count = 1;
  k.intro_glyphs[0][0] = 25;  // halves are tiles 25 and 41
  memset(k.intro_glyphs[0] + 1, 0x0F, 16);
  memset(k.intro_glyphs[0] + 17, 0xF0, 16);
  // Tiles start at number 0x500 and take 16 words each, so tile 41 is at 0x5290. Its ROM form is
  // 16 bytes, which fill the first eight words.
  const uint16_t w25 = (0x500 + 25) * 16, w41 = (0x500 + 41) * 16;
  EXPECT_EQ(run(0x0088D3), 0u);
  EXPECT_EQ(ppu->vram[w25], 0x0F0F);
  EXPECT_EQ(ppu->vram[w41 + 7], 0xF0F0);
  EXPECT_EQ(ppu->vram[w41 + 8], 0);
  EXPECT_EQ(run(0x008BB4), 0u);
  EXPECT_EQ(ppu->vram[w41], 0x4141) << "the stock tile 41 is back";
  EXPECT_EQ(ppu->vram[w25], 0x0F0F) << "tile 25 is in no run: VRAM keeps it";

  // Around a frame: only in the race intro (mode 2, scene up to 2).
  ppu->vram[w25] = 0x1111;
  g_ram[0x54] = 2;
  g_ram[0x55] = 3;
  SorvexTracksIntroFrame(ppu.get(), g_ram, 1);
  EXPECT_EQ(ppu->vram[w25], 0x1111);
  SorvexTracksIntroFrame(ppu.get(), g_ram, 0);
  g_ram[0x55] = 2;
  SorvexTracksIntroFrame(ppu.get(), g_ram, 1);
  EXPECT_EQ(ppu->vram[w25], 0x0F0F);
  SorvexTracksIntroFrame(ppu.get(), g_ram, 0);
  EXPECT_EQ(ppu->vram[w25], 0x1111) << "the frame's VRAM is restored";
}

TEST_F(CourseHooks, InstallCoversEveryAddressAndTheTitleHookWithArtwork) {
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  SorvexTracksInstallHooks();
  EXPECT_EQ(s_pre_opcode_hook_count, 26);
  // Adding the same address and function again reports success without taking a new slot, so this
  // loop works as a lookup: an address missed by the install would raise the count.
  for (uint32_t pc : kCourseHookPcs) EXPECT_EQ(interp_bridge_add_pre_opcode_hook(static_cast<int32_t>(pc), course_hook), 1);
  EXPECT_EQ(s_pre_opcode_hook_count, 26) << "each address already held the course hook";
  // A digest is enough to count as artwork here; no title file is loaded. The title hook then
  // makes 26 + 1.
  const uint8_t digest[32] = {1};
  SorvexTitleHashSet(digest);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  SorvexTracksInstallHooks();
  SorvexTitleHashSet(nullptr);
  EXPECT_EQ(s_pre_opcode_hook_count, 27);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(static_cast<int32_t>(kTitleHookPc), title_hook), 1);
  tracks_clear();
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  SorvexTracksInstallHooks();
  EXPECT_EQ(s_pre_opcode_hook_count, 0) << "no library, no artwork: nothing";
}

TEST_F(CourseHooks, PracticeInputLoadsItsResult) {
  // The practice page asks the menu: no buttons, no change.
  EXPECT_EQ(run(0x1EBBF7), 0x1EBCEBu);
  EXPECT_EQ(cpu.A & 0xFF, 0);
  EXPECT_EQ(cpu.Z, 1);
  // The redirect is the same with or without a button; the guest learns the answer from A.
  g_ram[0x67] = 0x80;  // A confirms
  EXPECT_EQ(run(0x1EBBF7), 0x1EBCEBu);
  EXPECT_EQ(cpu.A & 0xFF, 2);
}

}  // namespace
