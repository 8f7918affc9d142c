// The state guard and versus snapshots: identities, arming, the whole-file
// reader's size limits, the versus preflight and identities that keep
// online and local versus files apart.
#include <cstring>
#include <string>

#include "runtime/snapshot_guard.h"
#include "tests/game/state_fixture.h"
#include "tests/game/local_versus_seam.h"

namespace {

// Checks which snapshots a versus session accepts and what the guard and the whole-file reader
// hold to. A test starts local versus with shell_local_versus and may lay an online session over
// it with Online; the snapshot identity follows that global state, with online taking precedence.
// Saves, preflight and file checks run against the session active at that moment, so the order of
// starting, saving and ending sessions matters. TearDown ends the online session before the base
// class takes the console down.
struct StateGuard : StateConsole {
  static void Online(uint8_t aspect, uint8_t players) { SorvexOnlineBeginPlayers(aspect, 0, players); }
  void TearDown() override {
    SorvexOnlineEnd();
    StateConsole::TearDown();
  }
};

TEST_F(StateGuard, IdentityNamesTheVersusKind) {
  EXPECT_EQ(sorvex_snapshot_identity(), nullptr) << "single player: plain snapshots";
  ASSERT_EQ(shell_local_versus(1), 1);
  EXPECT_STREQ(sorvex_snapshot_identity(), "sorvex-local-v3");
  Online(1, 2);
  EXPECT_STREQ(sorvex_snapshot_identity(), "sorvex-online-v4");
  // Both versus kinds are still on here. The same null payload passes below once both are off,
  // because then there is no identity to hold it to.
  EXPECT_FALSE(sorvex_snapshot_preflight(nullptr, 0)) << "versus refuses a missing payload";
  SorvexLocalDisable();
  SorvexOnlineEnd();
  EXPECT_TRUE(sorvex_snapshot_preflight(nullptr, 0)) << "outside versus everything passes";
}

TEST_F(StateGuard, ArmKeepsTheRunningMachineAndClearsTheRefusal) {
  BootAndRun();
  std::vector<uint8_t> snap = SaveToMemory();
  // Spoils the first byte of the trailer's magic and leaves the machine part ahead of it intact.
  snap[snap.size() - kSorvexTrailerSize] = 'X';
  testing::internal::CaptureStderr();
  RtlLoadSnapshotFromMemory(snap.data(), snap.size());  // refused, no guard: a reset
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(SorvexStateModeRefused());
  // Releases the machine of the first boot and clears the pointer, so nothing dangles when the
  // second boot builds another.
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
  BootAndRun();
  SorvexStateGuardArm();
  EXPECT_FALSE(SorvexStateModeRefused());
  const uint64_t n = SorvexStateGuardLength();
  EXPECT_GT(n, 0u);
  EXPECT_LE(n, kSorvexGuardCapacity);
  EXPECT_EQ(kSorvexGuardCapacity, 2097152u);
  // A null buffer of size 0 only asks for the length, so the guard must hold exactly one whole
  // snapshot.
  EXPECT_EQ(n, RtlSaveSnapshotToMemory(nullptr, 0));
  SorvexStateGuardDisarm();
  EXPECT_EQ(SorvexStateGuardLength(), 0u);
}

TEST_F(StateGuard, WholeFileReadTakesOneByteToEightMiB) {
  const struct {
    const char* name;
    long size;  // -1: no file
    bool read;
  } cases[] = {{"missing", -1, false}, {"empty", 0, false}, {"one byte", 1, true},
               {"8 MiB", 8388608, true}, {"8 MiB + 1", 8388609, false}};
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    if (c.size >= 0) WriteFile(path, std::vector<uint8_t>(static_cast<size_t>(c.size), 0x5C));
    // Starts at 99 so that a refusal has to write 0 rather than leave the size alone.
    uint64_t size = 99;
    uint8_t* bytes = local_state_file(path.c_str(), &size);
    EXPECT_EQ(bytes != nullptr, c.read) << c.name;
    EXPECT_EQ(size, c.read ? static_cast<uint64_t>(c.size) : 0u) << c.name;
    if (bytes) {
      EXPECT_EQ(bytes[size - 1], 0x5C);
    }
    // The caller owns the buffer. On refused rows this frees null, which does nothing.
    free(bytes);
  }
  // The path is a directory and the size pointer is null.
  EXPECT_EQ(local_state_file(dir.path.c_str(), nullptr), nullptr);
}

TEST_F(StateGuard, PreflightWantsTheExactSnapshotSizeOfTheSession) {
  const ScopedStockCourses courses;
  for (bool online : {false, true}) {
    SCOPED_TRACE(online ? "online" : "local");
    // The versus record is picked at boot, whose session reset ends the race.
    ASSERT_EQ(shell_local_versus(1), 1);
    BootAndRun();
    // Without this second start the local pass would have no identity, and preflight would let
    // every payload through.
    ASSERT_EQ(shell_local_versus(1), 1);
    if (online) Online(1, 2);
    std::vector<uint8_t> file = SaveToMemory();
    ASSERT_FALSE(file.empty());
    const uint8_t* payload = nullptr;
    uint64_t length = 0;
    ASSERT_EQ(snes_snapshot_guard_open(file.data(), file.size(), sorvex_snapshot_identity(), &payload, &length), 1);
    // The envelope adds 52 bytes: a 1052-byte file would carry a 1000-byte payload.
    EXPECT_EQ(length, file.size() - 52);
    std::vector<uint8_t> copy(payload, payload + length);
    EXPECT_TRUE(sorvex_snapshot_preflight(copy.data(), copy.size()));
    std::vector<uint8_t> longer = copy;
    longer.push_back(0);
    EXPECT_FALSE(sorvex_snapshot_preflight(longer.data(), longer.size())) << "one byte longer";
    // Drops the first byte, not the last, so the trailer still ends the payload intact.
    EXPECT_FALSE(sorvex_snapshot_preflight(copy.data() + 1, copy.size() - 1)) << "one byte shorter";
    std::vector<uint8_t> other_mode = copy;
    // Byte 93 of the trailer is the mode. The value 1 means stock, and the size stays right, so
    // only the mode can be at fault.
    other_mode[other_mode.size() - kSorvexTrailerSize + 93] = 1;
    EXPECT_FALSE(sorvex_snapshot_preflight(other_mode.data(), other_mode.size())) << "not a versus trailer";
    if (online) {
      Online(1, 3);  // another player count
      EXPECT_FALSE(sorvex_snapshot_preflight(copy.data(), copy.size())) << "another online session";
    }
    EXPECT_EQ(RtlLoadSnapshotFromMemory(longer.data(), longer.size()), 0);
    // Rebuilds the console between passes; the framework's own SetUp and TearDown cover the first
    // start and the last end.
    TearDown();
    SetUp();
  }
}

TEST_F(StateGuard, OnlineAndLocalVersusFilesDoNotOpenInEachOther) {
  const ScopedStockCourses courses;
  // The versus record is picked at boot, whose session reset ends the race.
  ASSERT_EQ(shell_local_versus(1), 1);
  BootAndRun();
  ASSERT_EQ(shell_local_versus(1), 1);
  Online(1, 2);
  const std::string online_file = SlotPath(0), local_file = SlotPath(1);
  RtlEnsureSaveDir();
  ASSERT_EQ(RtlSaveSnapshot(online_file.c_str()), 1);
  EXPECT_EQ(SorvexStateFileAcceptable(online_file.c_str()), 1);
  // Ending the online session leaves local versus running, so both files come from the same
  // machine.
  SorvexOnlineEnd();
  ASSERT_EQ(RtlSaveSnapshot(local_file.c_str()), 1);
  EXPECT_EQ(SorvexStateFileAcceptable(local_file.c_str()), 1);
  int mode = -1;
  EXPECT_EQ(SorvexStateFileMode(local_file.c_str(), &mode), 1);
  EXPECT_EQ(mode, 6);
  EXPECT_EQ(SorvexStateFileAcceptable(online_file.c_str()), 0) << "online file in a local session";
  EXPECT_EQ(SorvexStateFileMode(online_file.c_str(), &mode), 0);
  EXPECT_EQ(RtlLoadSnapshot(online_file.c_str()), 0);
  // Uses the same arguments as at the online save, so this is the session kind that wrote
  // online_file.
  Online(1, 2);
  EXPECT_EQ(SorvexStateFileAcceptable(local_file.c_str()), 0) << "local file in an online session";
  EXPECT_EQ(RtlLoadSnapshot(local_file.c_str()), 0);
}

}  // namespace
