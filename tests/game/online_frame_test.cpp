// The online frame begin on the versus cartridge: the title bootstrap after
// a course load (once, while $0046 holds 5), the loading bootstrap that runs
// the guest until the native race exists, their 2,400-frame bounds and
// vetoes, the viewport a course load keeps, and the shell's preflight over
// what the loading and race phases write.
#include "snes/apu.h"
#include "tests/game/online_shell.h"

namespace {

TEST_F(OnlineShell, MenuPhasesBootstrapTheTitleOnceAndKeepTheViewport) {
  BootOnline();
  const SorvexViewport wide{342, 43, 16.0 / 9.0, 1};
  SorvexSetViewport(&wide);
  Frame();
  EXPECT_TRUE(TitleState());
  EXPECT_EQ(g_ram[0x46], 5);
  EXPECT_EQ(g_snes->apu->inPorts[0], 5) << "the menu frame passes the loaded course's command";
  const SorvexVersusKey loaded = RecordKey();
  EXPECT_EQ(SorvexLocalConfig(), loaded) << "the course load configured the record's key";
  const SorvexViewport& now = g_sorvex_present.viewport;
  EXPECT_EQ(now.frame_width, 342);
  EXPECT_EQ(now.left_extension, 43);
  EXPECT_EQ(now.aspect, 16.0 / 9.0);
  EXPECT_EQ(now.widened, 1) << "the session reset's stock viewport is not kept";
  // While $0046 holds 5 no frame of phases 1-3 loads a course, whatever the key.
  Press(kA | kA << 12);
  Press(kA);
  ASSERT_EQ(Phase(), 3);
  const uint32_t host = g_sorvex_frame.host_frames;
  Frame(kDown);
  EXPECT_NE(SorvexOnlineCompleted()[0x30], 0) << "the key names another course";
  Frame();
  EXPECT_EQ(g_sorvex_frame.host_frames, host + 2) << "one idle frame each, no reset or inner frames";
  EXPECT_EQ(SorvexLocalConfig(), loaded);
}

TEST_F(OnlineShell, LoadingRunsTheGuestUntilTheRaceExistsAndThePreflightAcceptsBothPhases) {
  BootOnline();
  Frame();
  ChooseCourse();
  ASSERT_EQ(Phase(), 4);
  EXPECT_EQ(SorvexLocalSession(), nullptr);
  EXPECT_EQ(g_sorvex_frame.host_frames, 1u) << "the phases' course load reset the session";
  EXPECT_TRUE(PreflightAccepts()) << "loading";
  testing::internal::CaptureStderr();
  Frame();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(SorvexLocalSession(), nullptr) << err;
  EXPECT_NE(err.find("shared session ready"), std::string::npos) << err;
  EXPECT_EQ(Phase(), 5) << "the outer frame saw the world";
  EXPECT_EQ(SorvexLastLleResult(), 1u);
  EXPECT_LT(g_sorvex_frame.host_frames, 40u) << "a few guest frames to the race start";
  Frame();
  EXPECT_TRUE(PreflightAccepts()) << "race";
}

TEST_F(OnlineShell, FailedBootstrapsVetoTheFrameAndStopTheProgram) {
  const struct {
    const char* what;
    const char* rom;
    uint8_t phase;   // 1: the title bootstrap, 4: the loading bootstrap
    bool bus_fault;  // g_fail set before the frame
    bool tables;     // the key can be configured
    uint32_t inner;  // inner frames the bootstrap runs
    uint32_t result;
  } cases[] = {
      {"never at the title", "shell_picture.sfc", 1, false, true, 2400, 0},
      {"the race never starts", "shell_picture.sfc", 4, false, true, 2400, 0},
      {"a bus fault", "versus_cartridge.sfc", 1, true, true, 0, 0},
      {"a refused key: no error, the next frame tries again", "versus_cartridge.sfc", 1, false, false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BootOnline(c.rom);
    if (c.phase == 4) {
      ASSERT_EQ(online_restore_phase(4, kKey), 1);
    }
    if (!c.tables) SorvexLocalFreeTables();
    g_fail = c.bus_fault;
    const uint32_t before = g_sorvex_frame.host_frames;
    Frame();
    // A course load (phase 1) starts the count again; loading keeps it.
    const uint32_t base = c.phase == 4 ? before : 0;
    EXPECT_EQ(g_sorvex_frame.host_frames, base + c.inner) << "vetoed: no outer frame";
    EXPECT_EQ(SorvexLastLleResult(), c.result);
    EXPECT_EQ(SorvexLocalSession(), nullptr);
    g_fail = 0;
    SorvexOnlineEnd();
    RtlFreeConsole(g_snes);
    RtlRegisterGame(nullptr);
  }
}

}  // namespace
