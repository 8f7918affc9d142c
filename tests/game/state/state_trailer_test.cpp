// The game's snapshot blocks on a booted console: the trailer's byte layout
// on saving, a hand-built trailer's values on loading, each refusal (undone
// from the guard, or by a session reset without one), the course-library
// blocks behind the trailer and the fix-ups after a load.
#include <cstring>
#include <string>

#include "game/features/feature_layer.h"
#include "game/state/state_actions.h"
#include "runtime/rtl_rollback.h"
#include "tests/game/state_fixture.h"
#include "tests/game/local_versus_seam.h"

namespace {

// Saves a running console, edits trailer bytes by offset, loads the result and checks what the
// game took over or refused. The helpers read and write little-endian values by hand, so the
// layout is checked without the game's own code. A typical test calls BootAndRun, then Snap, edits
// through Trailer and ends with LoadGuarded, which arms the guard, loads, disarms and reads the
// trip flag. Edits must come after Snap, since it replaces the buffer. Tests that loop over a
// table rebuild the console after each row.
uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t u64_at(const uint8_t* p) { return u32_at(p) | static_cast<uint64_t>(u32_at(p + 4)) << 32; }
// Low byte first: 0x00C0DE is stored as DE C0 00 00.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}

struct StateTrailer : StateConsole {
  // A stock snapshot: the machine part and the trailer that ends it.
  std::vector<uint8_t> snap;
  // Counts back from the end of the buffer, so it finds the trailer only when nothing follows it.
  // With course-library blocks behind it, the offset has to be worked out separately. The pointer
  // goes stale when snap is replaced.
  uint8_t* Trailer() { return snap.data() + snap.size() - kSorvexTrailerSize; }
  void Snap() {
    snap = SaveToMemory();
    // Keeps Trailer from pointing before the buffer. A failed ASSERT returns from this helper
    // only, not from the test that called it.
    ASSERT_GT(snap.size(), kSorvexTrailerSize);
  }
  // Loads the snapshot under an armed guard; true when the game accepted it.
  bool LoadGuarded(std::string* err = nullptr) {
    // Arms just before the load, so a refusal goes back to the state of this moment, not to that
    // of the snapshot.
    SorvexStateGuardArm();
    testing::internal::CaptureStderr();
    const int ok = RtlLoadSnapshotFromMemory(snap.data(), snap.size());
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    SorvexStateGuardDisarm();
    // The runtime can report 1 for a load the game refused, so the trip flag has the last word.
    // Reading the flag also clears it for the next load.
    return ok && !SorvexStateGuardTripped();
  }
};

TEST_F(StateTrailer, SavedTrailerHoldsTheFrameStateAtItsOffsets) {
  BootAndRun();
  SorvexFrameState& f = g_sorvex_frame;
  // The fields get distinct values whose bytes differ, so a wrong offset or byte order shows up.
  // No frame runs between here and Snap, as it could overwrite them.
  f.resume_pc = 0x12ABCD;
  f.next_frame_master = 0x1122334455667788ull;
  f.host_frames = 0xA1B2C3D4;
  f.last_lle_result = 1;
  f.frame_hdmaen = 0x5A;
  f.irq_event_count = 3;
  f.frame_ppu_start[0] = 0x71;
  // Marks the last element of the array, which pins down where the block ends as well as where it
  // starts.
  f.frame_oam_start[511] = 0x72;
  f.frame_high_oam_start[31] = 0x73;
  f.frame_dma_channels[207] = 0x74;
  f.irq_events[15].high_oam[31] = 0x75;
  g_memsel = 1;
  g_sneshalcyn_last_hdmaen = 0x66;
  snes_frame_counter = 4321;
  g_main_cpu_cycles_estimate = 0x0102030405060708ull;
  g_apu_pace_cycles_estimate = 0x1112131415161718ull;
  g_cpu.A = 0xBEEF;
  g_cpu.S = 0x1FF0;
  g_cpu.PB = 0x7E;
  Snap();
  const uint8_t* t = Trailer();
  EXPECT_EQ(memcmp(t, "SVRX", 4), 0);
  EXPECT_EQ(u32_at(t + 4), 2u);
  EXPECT_EQ(t[93], 1) << "stock session";
  // The CPU registers start at byte 8 of the trailer. A is stored there as EF BE, which reads back
  // as 0xBEEF.
  EXPECT_EQ(t[8 + 0] | t[8 + 1] << 8, 0xBEEF);
  EXPECT_EQ(t[8 + 6] | t[8 + 7] << 8, 0x1FF0);
  EXPECT_EQ(t[8 + 11], 0x7E);
  // An address means something only within the process that wrote it, so the slot holds zero.
  EXPECT_EQ(u64_at(t + 8 + 24), 0u) << "the work-RAM pointer is never stored";
  EXPECT_EQ(u64_at(t + 8 + 40), g_cpu.master_clock);
  // Offsets count from the start of the trailer. The array rows hit the last byte before the next
  // block: 184 + 511 = 695 comes just before 696, and 936 + 15 * 674 + 642 + 31 = 11719 just
  // before 11720.
  const struct {
    size_t offset;
    int width;
    uint64_t want;
  } fields[] = {
      {64, 4, 0x12ABCD}, {68, 4, 0}, {72, 8, 0x1122334455667788ull}, {80, 4, 0xA1B2C3D4}, {84, 4, 1},
      {88, 1, 0x5A}, {89, 1, f.initialized}, {90, 1, 1}, {91, 1, 0x66}, {92, 1, 3}, {96, 4, 4321}, {100, 4, 0},
      {104, 8, 0x0102030405060708ull}, {112, 8, 0x1112131415161718ull}, {120, 1, 0x71}, {184 + 511, 1, 0x72},
      {696 + 31, 1, 0x73}, {728 + 207, 1, 0x74}, {936 + 15 * 674 + 642 + 31, 1, 0x75}, {11720, 4, 0x5055534D},
  };
  for (const auto& c : fields) {
    const uint64_t got = c.width == 1 ? t[c.offset] : c.width == 4 ? u32_at(t + c.offset) : u64_at(t + c.offset);
    EXPECT_EQ(got, c.want) << "offset " << c.offset;
  }
  uint32_t version = 0;
  EXPECT_EQ(snap.size(), RtlSnapshotGuestSize(&version) + kSorvexTrailerSize) << "the trailer ends a stock snapshot";
}

TEST_F(StateTrailer, HandBuiltTrailerIsTakenOverAndClamped) {
  BootAndRun();
  Snap();
  // Written from the layout table alone, over a zeroed trailer.
  uint8_t* t = Trailer();
  // Every field not written below is therefore zero, including the upper three bytes of the
  // version.
  memset(t, 0, kSorvexTrailerSize);
  memcpy(t, "SVRX", 4);
  t[4] = 2;
  t[93] = 1;
  // Starts from the live registers, so only A and DB differ from the running machine.
  CpuState cpu = g_cpu;
  cpu.A = 0x4242;
  cpu.DB = 0x7F;
  memcpy(t + 8, &cpu, sizeof cpu);
  memset(t + 8 + 24, 0xAB, 8);  // a pointer in the file is ignored
  put32(t + 64, 0x00C0DE);
  put64(t + 72, 0x99887766ull);
  put32(t + 80, 77);
  put32(t + 84, 1);
  t[88] = 0x21;
  t[89] = 9;   // any non-zero byte counts as booted
  t[90] = 1;
  t[91] = 0x44;
  // The event table has 16 entries, so the count must come back as 16; a larger one would index
  // past the end.
  t[92] = 20;  // more events than exist
  put32(t + 96, 555);
  put64(t + 104, 1234);
  put64(t + 112, 5678);
  t[120 + 5] = 0x33;
  // 936 + 674 * 15 = 11046 is the start of the last event, whose first byte is the low byte of its
  // scanline.
  t[936 + 674 * 15] = 0x09;
  ASSERT_TRUE(LoadGuarded());
  EXPECT_EQ(g_cpu.A, 0x4242);
  EXPECT_EQ(g_cpu.DB, 0x7F);
  // The pointer must be the live work RAM, not the 0xAB bytes from the file.
  EXPECT_EQ(g_cpu.ram, g_ram);
  const SorvexFrameState& f = g_sorvex_frame;
  EXPECT_EQ(f.resume_pc, 0x00C0DEu);
  EXPECT_EQ(f.next_frame_master, 0x99887766ull);
  EXPECT_EQ(f.host_frames, 77u);
  EXPECT_EQ(f.frame_hdmaen, 0x21);
  EXPECT_EQ(f.initialized, 1);
  EXPECT_EQ(g_memsel, 1);
  EXPECT_EQ(g_sneshalcyn_last_hdmaen, 0x44);
  EXPECT_EQ(f.irq_event_count, 16);
  EXPECT_EQ(snes_frame_counter, 555);
  EXPECT_EQ(g_main_cpu_cycles_estimate, 1234u);
  EXPECT_EQ(g_apu_pace_cycles_estimate, 5678u);
  EXPECT_EQ(f.frame_ppu_start[5], 0x33);
  EXPECT_EQ(f.irq_events[15].scanline, 9);
  EXPECT_EQ(f.loaded_runtime_state, 0) << "the state-loaded callback consumed it";
}

// Each refusal leaves the console as the guard found it and names the modes
// only for a profile mismatch.
TEST_F(StateTrailer, RefusalsAreUndoneFromTheGuard) {
  // The session function changes the loading side and the edit changes the saved bytes. A row with
  // neither pointer set would be an ordinary load.
  const struct {
    const char* name;
    void (*session)();  // the loading session's profile (null: stock)
    void (*edit)(uint8_t* trailer);
    const char* line;  // "" when the refusal is silent
  } cases[] = {
      {"wrong magic", nullptr, [](uint8_t* t) { t[0] = 'X'; }, ""},
      {"version 3", nullptr, [](uint8_t* t) { t[4] = 3; }, ""},
      {"invalid MSU-1 record", nullptr, [](uint8_t* t) { t[11720 + 323] = 1; }, ""},
      {"stock into MSU-1", [] { SorvexMsuSetActiveForTest(true); }, nullptr,
       "[sorvex-state] refused: snapshot is stock, this session is stock + MSU-1\n"},
      {"untagged into MSU-1", [] { SorvexMsuSetActiveForTest(true); }, [](uint8_t* t) { t[93] = 0; },
       "[sorvex-state] refused: snapshot is untagged, this session is stock + MSU-1\n"},
      {"unknown mode byte", nullptr, [](uint8_t* t) { t[93] = 7; },
       "[sorvex-state] refused: snapshot is untagged, this session is stock\n"},
      {"track pack into stock", nullptr, [](uint8_t* t) { t[93] = 5; },
       "[sorvex-state] refused: snapshot is track pack, this session is stock\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BootAndRun();
    Snap();
    if (c.edit) c.edit(Trailer());
    // The profile switches only after Snap, so the snapshot still carries the stock mode.
    // Reregister then hands the runtime the record of the new profile.
    if (c.session) {
      c.session();
      Reregister();
    }
    // Moves the machine on from the snapshot. Without this frame, loaded state left behind by a
    // refusal would look the same as the guard's state.
    RtlRunFrame(0x40000000);
    const uint16_t nmis = Ram16(0);
    const uint64_t clock = g_cpu.master_clock;
    std::string err;
    EXPECT_FALSE(LoadGuarded(&err));
    EXPECT_EQ(err, c.line);
    EXPECT_EQ(Ram16(0), nmis) << "work RAM as the guard found it";
    EXPECT_EQ(g_cpu.master_clock, clock);
    EXPECT_EQ(g_sorvex_frame.loaded_runtime_state, 0);
    TearDown();
    SetUp();
  }
}

TEST_F(StateTrailer, UntaggedSnapshotLoadsIntoStock) {
  BootAndRun();
  Snap();
  // Mode 0 is untagged. Stock takes it, while the MSU-1 session in the refusal table does not.
  Trailer()[93] = 0;
  EXPECT_TRUE(LoadGuarded());
}

TEST_F(StateTrailer, RefusalWithoutAGuardResetsTheSession) {
  BootAndRun();
  Snap();
  // The saved version is 2, so 9 is refused. No guard is armed, which leaves nothing to go back
  // to.
  Trailer()[4] = 9;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 1) << "the runtime counts it as loaded";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[sorvex-state] no guard snapshot; resetting the machine\n");
  EXPECT_EQ(g_sorvex_frame.initialized, 0) << "the next frame boots afresh";
  EXPECT_EQ(SorvexStateGuardTripped(), 1);
  EXPECT_EQ(SorvexStateGuardTripped(), 0) << "reporting clears the flag";
}

TEST_F(StateTrailer, ACourseSavesBlockWithOutOfRangeFlagsIsRefused) {
  SorvexTracksSetActiveForTest(true);
  BootAndRun();
  Snap();
  ASSERT_TRUE(LoadGuarded()) << "as saved";
  // The course saves block is the last 65322 bytes of the snapshot, and its first byte is the
  // flag, which may not be 2.
  snap[snap.size() - 65322] = 2;  // the active flag
  const uint16_t nmis = Ram16(0);
  EXPECT_FALSE(LoadGuarded());
  EXPECT_EQ(Ram16(0), nmis) << "work RAM as the guard found it";
  EXPECT_EQ(SorvexTracksSavesStateForTest()->active, 0);
}

TEST_F(StateTrailer, CourseLibraryBlocksFollowTheTrailerAndCarryTheContentIdentity) {
  SorvexTracksSetActiveForTest(true);
  BootAndRun();
  Snap();
  uint32_t version = 0;
  EXPECT_EQ(snap.size(), RtlSnapshotGuestSize(&version) + RtlExecutionStateSize() + 12048 + 32 + 65322);
  // Steps back over both blocks behind the trailer: 32 bytes of identity and 65322 of course saves
  // make 65354.
  const uint8_t* t = snap.data() + snap.size() - 65354 - kSorvexTrailerSize;
  EXPECT_EQ(memcmp(t, "SVRX", 4), 0);
  EXPECT_EQ(t[93], 5);
  uint8_t identity[32];
  SorvexTracksActiveHash(identity);
  EXPECT_EQ(memcmp(t + kSorvexTrailerSize, identity, 32), 0);

  const std::string path = SlotPath(0);
  // Writes the bare snapshot without an envelope; the mode and acceptance checks must read this
  // form too.
  WriteFile(path, snap);
  int mode = -1;
  EXPECT_EQ(SorvexStateFileMode(path.c_str(), &mode), 1);
  EXPECT_EQ(mode, 5);
  EXPECT_EQ(SorvexStateFileAcceptable(path.c_str()), 1);
  EXPECT_TRUE(LoadGuarded());
  // The same for the slot file the program writes, in its envelope.
  const std::string enveloped = path + ".enveloped";
  ASSERT_EQ(RtlSaveSnapshot(enveloped.c_str()), 1);
  // Puts the marker back, so the 5 from the bare file cannot pass for an answer about the
  // enveloped one.
  mode = -1;
  EXPECT_EQ(SorvexStateFileMode(enveloped.c_str(), &mode), 1);
  EXPECT_EQ(mode, 5);
  EXPECT_EQ(SorvexStateFileAcceptable(enveloped.c_str()), 1);

  // The same modes with other content installed.
  SorvexTracksSetIdentitySaltForTest("another pack");
  EXPECT_EQ(SorvexStateFileAcceptable(path.c_str()), 0);
  EXPECT_EQ(SorvexStateFileAcceptable(enveloped.c_str()), 0);
  std::string err;
  EXPECT_FALSE(LoadGuarded(&err));
  EXPECT_EQ(err, "[sorvex-state] refused: snapshot is track pack, this session is track pack\n");
}

TEST_F(StateTrailer, ScreenFixupsAfterALoad) {
  // In mode 3 without HDMA, the window is emptied for sub 1 with tm 0x01 and for sub 4 with tm 0.
  // Setting tm to 0x02 in sub 4, a non-zero hdmaen or mode 2 leaves it as saved.
  const struct {
    uint8_t mode, sub, tm, hdmaen;
    bool emptied;
  } cases[] = {
      {3, 1, 0x01, 0x00, true},  {3, 4, 0x00, 0x00, true},  {3, 4, 0x02, 0x00, false},
      {3, 1, 0x00, 0x04, false}, {2, 1, 0x00, 0x00, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << "/" << int(c.sub) << " tm " << int(c.tm));
    BootAndRun(1);
    // Set after the boot frame, so that no game code runs between these writes and the save.
    g_ram[0x54] = c.mode;
    g_ram[0x55] = c.sub;
    g_ppu->tm = c.tm;
    g_ppu->wh[0] = 9;
    g_ppu->wh[1] = 200;
    g_sorvex_frame.frame_hdmaen = c.hdmaen;
    g_sorvex_frame.frame_ppu_start[0x34] = 9;
    Snap();
    ASSERT_TRUE(LoadGuarded());
    // A left edge of 1 with a right edge of 0 makes an empty window, as left lies beyond right.
    // Unaffected rows keep 9 and 200.
    EXPECT_EQ(g_ppu->wh[0], c.emptied ? 1 : 9);
    EXPECT_EQ(g_ppu->wh[1], c.emptied ? 0 : 200);
    // The frame-start copy must follow the live left edge, or the two would disagree after the
    // load.
    EXPECT_EQ(g_sorvex_frame.frame_ppu_start[0x34], c.emptied ? 1 : 9);
    TearDown();
    SetUp();
  }
}

// A versus save whose local block cannot be allocated fails and keeps the
// slot's previous file instead of writing zeros in its place.
void* no_memory(size_t, size_t) { return nullptr; }

TEST_F(StateTrailer, VersusSaveWithoutMemoryForTheLocalBlockFailsAndKeepsTheFile) {
  BootAndRun();  // a session reset ends local versus: configure after it
  ASSERT_EQ(shell_local_versus(1), 1);
  const std::string path = SlotPath(0);
  testing::internal::CaptureStderr();
  // The first save runs with the normal allocator and leaves the file that the failing one must
  // not touch.
  perform_state_action(nullptr, true, 0, nullptr);
  testing::internal::GetCapturedStderr();
  const std::vector<uint8_t> before = ReadFile(path);
  ASSERT_FALSE(before.empty());
  // Advances the machine, so a second save that went through would differ from the first and fail
  // the comparison.
  RtlRunFrame(0x40000000);
  SorvexStateSetBlockAllocator(no_memory);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  perform_state_action(nullptr, true, 0, nullptr);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Slot 0 is reported as slot 1, since the message counts from one.
  EXPECT_NE(err.find("[sorvex-state] save slot 1: FAILED\n"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
