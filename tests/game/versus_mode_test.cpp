// The switch between single player and local versus on a running console:
// what Init takes, the refusals of Enter, the snapshots it keeps and the
// return without one. (This shell cartridge has no course data, so no race
// can be configured and Enter's last step refuses here; the steps before it
// are what is shown.)
#include <filesystem>
#include <string>

#include "game/versus/versus.h"
#include "game/versus/versus_shell.h"
#include "runtime/rtl_saves.h"
#include "shell_console.h"
#include "tests/common/temp_dir.h"

namespace {

// The save roots are process-wide, so each test works under its own temporary folder and TearDown
// puts the earlier root back. The mode is shut down and its tables are freed before the console
// underneath is torn down.
struct ModeSwitch : ShellConsole {
  TempDir dir;
  std::string saved_root;
  void SetUp() override {
    ShellConsole::SetUp();
    // Kept as a std::string, a copy that stays good when the root is changed on the next line.
    saved_root = RtlSaveRoot();
    RtlSetSaveRoot((dir.path + "/saves").c_str());
    Boot("shell_picture.sfc");
  }
  void TearDown() override {
    SorvexLocalModeShutdown();
    SorvexLocalFreeTables();
    RtlSetSaveRoot(saved_root.c_str());
    RtlSetQuickSaveRoot(nullptr);
    ShellConsole::TearDown();
  }
};

TEST_F(ModeSwitch, InitTakesTheBareImageAndSaysWhenNoPackIsInstalled) {
  // 512 bytes more than the bare image, the length of a dump with a copier header. Init must
  // refuse it by its size, since the contents are all zero.
  std::vector<uint8_t> copier(rom.size() + 512, 0);
  EXPECT_FALSE(SorvexLocalModeInit(copier.data(), copier.size(), "", "", "", false));
  EXPECT_FALSE(SorvexLocalModeInit(nullptr, 0x80000, "", "", "", false));
  testing::internal::CaptureStderr();
  // The three text arguments may be null here; the other tests pass empty strings and get the same
  // success.
  ASSERT_TRUE(SorvexLocalModeInit(rom.data(), rom.size(), nullptr, nullptr, nullptr, false));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[local-versus] no vehicle packs installed; versus offers the cartridge's four machines\n");
  EXPECT_TRUE(SorvexLocalModeVersusReady());
  EXPECT_TRUE(SorvexLocalStockOnly());
}

// One pack file that does not build keeps versus off, as a broken install.
TEST_F(ModeSwitch, AnInstalledPackThatDoesNotBuildKeepsVersusOff) {
  // The packs are looked up by a path relative to the working directory, so the test has to move
  // into its own folder for Init to find the bad file.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::create_directories(dir.path + "/run/assets/vehicle-packs");
  write_text(dir.path + "/run/assets/vehicle-packs/viz-p1.ips", "random bytes, not a patch");
  std::filesystem::current_path(dir.path + "/run");
  testing::internal::CaptureStderr();
  const bool ok = SorvexLocalModeInit(rom.data(), rom.size(), "", "", "", false);
  const std::string err = testing::internal::GetCapturedStderr();
  // Moved back before the first assertion, because a failing ASSERT returns at once and would
  // leave the whole process in the temporary folder.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(ok);
  const std::string why = "Missing VIZ P1 vehicle manifest assets/vehicle-packs/viz-p1.ini";
  EXPECT_EQ(err, "[local-versus] VS MODE needs the three vehicle packs: " + why + "\n") << "one line";
  EXPECT_EQ(SorvexLocalModeVersusRefusal(), why);
  EXPECT_FALSE(SorvexLocalModeVersusReady());
  EXPECT_FALSE(SorvexLocalStockOnly());
}

TEST_F(ModeSwitch, EnterKeepsTheReturnSnapshotAndASecondEnterIsRefused) {
  ASSERT_EQ(rom.size(), 0x80000u);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SorvexLocalModeInit(rom.data(), rom.size(), "", "", "", false));
  testing::internal::GetCapturedStderr();
  const Snes* machine = g_snes;
  // Enter fails at its last step but does not undo the earlier ones: the return snapshot, the
  // changed save root and the new folder all remain, which the next checks rely on.
  EXPECT_FALSE(SorvexLocalModeEnter(0x0002000100000000ull)) << "no race can be configured without packs";
  EXPECT_EQ(g_snes, machine) << "no custom content: no rebuild";
  EXPECT_TRUE(SorvexLocalModeHasReturn());
  EXPECT_STREQ(RtlSaveRoot(), (dir.path + "/saves/local-2p").c_str());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path + "/saves/local-2p"));
  EXPECT_FALSE(SorvexLocalModeEnter(0x0002000100000000ull)) << "a second Enter before Return";
  EXPECT_TRUE(SorvexLocalModeSetup()) << "the set-up snapshot reloads";
  ASSERT_TRUE(SorvexLocalModeReturn());
  EXPECT_FALSE(SorvexLocalModeHasReturn());
  EXPECT_STREQ(RtlSaveRoot(), (dir.path + "/saves").c_str()) << "the single-player root again";
  EXPECT_FALSE(SorvexLocalModeSetup()) << "both snapshots freed";
}

TEST_F(ModeSwitch, ALongSaveRootFailsEnterAfterTheReturnSnapshot) {
  // The filler makes the root 86 characters long whatever the length of the temporary path,
  // provided that path has at most 85. With the 9 of "/local-2p" this gives 95; the extra "x"
  // below gives 96, which no longer fits.
  const std::string root = dir.path + "/" + std::string(95 - dir.path.size() - 1 - 9, 'r');
  ASSERT_EQ(root.size() + 9, 95u);  // "/local-2p" makes 95 characters: still fits
  const std::string longer = root + "x";
  RtlSetSaveRoot(longer.c_str());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SorvexLocalModeInit(rom.data(), rom.size(), "", "", "", false));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(SorvexLocalModeEnter(0x0002000100000000ull));
  EXPECT_TRUE(SorvexLocalModeHasReturn()) << "only Return leaves the half-entered state";
  // The root is still the long one, so the failure came before the switch to the versus folder.
  EXPECT_STREQ(RtlSaveRoot(), longer.c_str());
  EXPECT_TRUE(SorvexLocalModeReturn());
}

TEST_F(ModeSwitch, ReturnWithoutASnapshotResetsIntoTheStartUpRoot) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SorvexLocalModeInit(rom.data(), rom.size(), "", "", "", false));
  testing::internal::GetCapturedStderr();
  // Changed after Init, so that Return has to go back to the root Init saw and not merely keep the
  // current one.
  RtlSetSaveRoot((dir.path + "/elsewhere").c_str());
  RtlSetQuickSaveRoot((dir.path + "/quick").c_str());
  // A few frames move the machine on before the generation is noted; the different generation
  // after Return then shows the reset.
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  const uint64_t generation = RtlStateGeneration();
  ASSERT_TRUE(SorvexLocalModeReturn());
  EXPECT_STREQ(RtlSaveRoot(), (dir.path + "/saves").c_str());
  EXPECT_STREQ(RtlQuickSaveRoot(), RtlSaveRoot()) << "no quick-save root of its own";
  EXPECT_NE(RtlStateGeneration(), generation) << "the machine was reset";
}

}  // namespace
