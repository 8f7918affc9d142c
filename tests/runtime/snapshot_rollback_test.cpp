// Rollback snapshots and the execution residue: layout, checks before
// anything is applied, the bound, the netplay forms, the execution-state
// record, and byte-identical snapshots from two console processes that ran
// the same inputs.
#include "runtime/rtl_rollback.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_apu.h"
#include "snes/dsp.h"
#include "tests/runtime/running_console.h"
#include "tests/runtime/snapshot_fixture.h"

namespace {

// Offset of the first differing byte within the first n, or -1.
long first_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint64_t n) {
  for (uint64_t i = 0; i < n && i < a.size() && i < b.size(); i++)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

struct Rollback : ConsoleTest {
  // Allocates the worst-case bound and trims to the size really written. The trim matters because
  // tests find the trailer by counting back from the end of the vector.
  std::vector<uint8_t> Save() {
    std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
    const uint64_t n = RtlRollbackSaveToMemory(buf.data(), buf.size());
    EXPECT_GT(n, 0u);
    buf.resize(n);
    return buf;
  }
};

// Answers that the fake game hooks below give, plus a count of load calls. The hooks are plain
// functions, so the state is global, and the test assigns a fresh GameBlock before using it.
struct GameBlock {
  uint64_t save_result = 4;
  int load_result = 1;
  uint64_t bound = 64;
  int loads = 0;
};
GameBlock g_block;
uint64_t block_bound() { return g_block.bound; }
// Writes its four bytes even when save_result is 0, so a test can make the hook report failure
// although there was room.
uint64_t block_save(uint8_t* dst, uint64_t cap) {
  if (cap < 4) return 0;
  memcpy(dst, "GAME", 4);
  return g_block.save_result;
}
// Takes only the exact four bytes that block_save wrote. With load_result at 0 it turns down even
// those, as a game would that rejects a well-formed block.
int block_load(const uint8_t* src, uint64_t len) {
  g_block.loads++;
  return len == 4 && memcmp(src, "GAME", 4) == 0 && g_block.load_result;
}
// Close enough to the top of the range that adding the fixed bound would wrap around.
uint64_t huge_bound() { return UINT64_MAX - 5; }

TEST_F(Rollback, LayoutWithoutAGameBlock) {
  const uint64_t plain = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> buf(plain + kRollbackTrailerSize);
  ASSERT_EQ(RtlRollbackSaveToMemory(buf.data(), buf.size()), plain + kRollbackTrailerSize);
  // The order is plain snapshot, game block, 4-byte block length m, residue. With no game the
  // block is empty and the length word directly follows the plain snapshot.
  EXPECT_EQ(0, memcmp(buf.data() + plain, "\0\0\0\0", 4)) << "m = 0";
  EXPECT_EQ(0, memcmp(buf.data() + plain + 4, "RBRS\x08\0\0\0", 8));
  EXPECT_EQ(RtlRollbackSaveToMemory(buf.data(), buf.size() - 1), 0u);
  EXPECT_EQ(RtlRollbackSaveToMemory(nullptr, 100), 0u);
  // The compared part ends after the length word, which leaves the residue out: plain + 4.
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(buf.size()), plain + 4);
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(100), 0u);
  EXPECT_EQ(RtlRollbackSnapshotBound(), kRollbackFixedBound);
  EXPECT_LE(buf.size(), RtlRollbackSnapshotBound());
  // A buffer of trailer size has no room for a snapshot in front of it.
  EXPECT_EQ(RtlRollbackLoadFromMemory(buf.data(), kRollbackTrailerSize), 0);
}

TEST_F(Rollback, SaveLoadSaveGivesTheSameBytesAndKeepsTheGeneration) {
  Scribble(4);
  g_cpu.A = 0x1357;
  g_cpu.master_clock = 999999;
  g_memsel = 1;
  snes_frame_counter = 77;
  g_apu_last_sync_cycles = 4242;
  Save();  // the stream clears the Cpu record's e byte: from now on saves repeat
  const std::vector<uint8_t> a = Save();
  const std::vector<uint8_t> image = Image();
  // Everything saved is overwritten with other values first, so a field that the load skipped
  // would show.
  Scribble(9);
  g_cpu.A = 0;
  g_cpu.master_clock = 5;
  g_memsel = 0;
  snes_frame_counter = 1;
  g_apu_last_sync_cycles = 0;
  uint8_t* const live_ram = g_cpu.ram;
  // A plain snapshot load raises this counter by one; a rollback load must not.
  const uint64_t gen = RtlStateGeneration();
  ASSERT_EQ(RtlRollbackLoadFromMemory(a.data(), a.size()), 1);
  EXPECT_EQ(RtlStateGeneration(), gen) << "a rollback is not a state jump";
  EXPECT_EQ(Image(), image);
  EXPECT_EQ(g_cpu.A, 0x1357);
  EXPECT_EQ(g_cpu.master_clock, 999999u);
  EXPECT_EQ(g_cpu.ram, live_ram) << "the live work-RAM pointer stays";
  EXPECT_EQ(g_memsel, 1);
  EXPECT_EQ(snes_frame_counter, 77);
  EXPECT_EQ(g_apu_last_sync_cycles, 4242u);
  EXPECT_EQ(first_diff(Save(), a, a.size()), -1);
  // These are process-wide globals, so they go back to zero for the tests that follow.
  g_memsel = 0;
  snes_frame_counter = 0;
  g_apu_last_sync_cycles = 0;
}

TEST_F(Rollback, DamagedResidueIsRefusedBeforeTheMachineIsTouched) {
  const std::vector<uint8_t> good = Save();
  Scribble(12);
  // Taken after a second Scribble, so the live machine differs from the snapshot and even a partly
  // applied load would change the image.
  const std::vector<uint8_t> before = Image();
  const uint16_t a = g_cpu.A;
  // The residue is the last block of the snapshot, so its start is counted from the end. The
  // offsets in the table are relative to it.
  const size_t r = good.size() - kRollbackResidueSize;
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"magic", RBRS_MAGIC, 'X'},
      {"version 6", RBRS_VERSION, 6},
      {"call kind", RBRS_CPU + 12, 1},
      {"M flag", RBRS_CPU + 14, 2},
      {"D flag", RBRS_CPU + 22, 9},
      {"work-RAM pointer", RBRS_CPU + 24, 1},
      {"queue depth", RBRS_APU_QUEUE + 16388 + 1, 0x10},
      {"queue flag", RBRS_APU_QUEUE + size_t{APU_PORT_SCHED_SIZE} - 1, 2},
      {"frame time valid", RBRS_FRAME_TIME_VALID, 2},
      {"FastROM", RBRS_MEMSEL, 3},
      {"APU driving", RBRS_APU_DRIVING, 5},
      {"VRAM increment", RBRS_PPU + 6, 2},
      {"VRAM remap", RBRS_PPU + 5, 4},
      {"CGRAM second", RBRS_PPU + 8, 2},
      {"PPU flag", RBRS_PPU + 30, 2},
      {"OAM second", RBRS_PPU + 38, 7},
      {"bridge magic", RBRS_BRIDGE, 0x55},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh good copy and changes one byte, which ties the refusal to that
    // field.
    std::vector<uint8_t> bad = good;
    bad[r + c.at] = c.value;
    EXPECT_EQ(RtlRollbackLoadFromMemory(bad.data(), bad.size()), 0) << c.what;
    EXPECT_EQ(Image(), before) << c.what;
    EXPECT_EQ(g_cpu.A, a) << c.what;
  }
  std::vector<uint8_t> bad = good;
  // The length word sits just before the residue. Set to the size of the whole buffer, it claims a
  // game block that cannot fit in front of the trailer.
  put_le32(bad.data() + r - 4, static_cast<uint32_t>(good.size()));
  EXPECT_EQ(RtlRollbackLoadFromMemory(bad.data(), bad.size()), 0) << "length word beyond the data";
  // The residue is also handed straight to the apply function, which has to make the same checks
  // itself and not rely on the loader.
  RollbackResidue residue;
  memcpy(residue.bytes, good.data() + r, kRollbackResidueSize);
  residue.bytes[RBRS_PPU + 6] = 3;
  EXPECT_EQ(rtl_rb_residue_apply(&residue), 0);
}

TEST_F(Rollback, GameBlockHooks) {
  RtlGameInfo game = {};
  game.rollback_bound = block_bound;
  game.rollback_save = block_save;
  game.rollback_load = block_load;
  g_rtl_game_info = &game;
  g_block = GameBlock{};
  EXPECT_EQ(RtlRollbackSnapshotBound(), kRollbackFixedBound + 64);
  // The extra bound is near UINT64_MAX, so the sum must stick at the maximum. A wrapped, small
  // result would make callers allocate too little.
  RtlSetStateExtraBound(huge_bound);
  EXPECT_EQ(RtlRollbackSnapshotBound(), UINT64_MAX) << "saturates";
  RtlSetStateExtraBound(nullptr);

  Scribble(3);
  const std::vector<uint8_t> snap = Save();
  // The trailer begins with the length word, so the four block bytes end where the trailer starts.
  // The comparison covers both: the block and its length of 4.
  const size_t n = snap.size() - kRollbackTrailerSize - 4;
  EXPECT_EQ(0, memcmp(snap.data() + n, "GAME\x04\0\0\0", 8));
  Scribble(8);
  const std::vector<uint8_t> before = Image();
  // The bytes stay good, so the refusal comes from the hook's answer alone.
  g_block.load_result = 0;
  EXPECT_EQ(RtlRollbackLoadFromMemory(snap.data(), snap.size()), 0);
  EXPECT_EQ(Image(), before) << "a refused game block puts the machine back";
  g_block.load_result = 1;
  EXPECT_EQ(RtlRollbackLoadFromMemory(snap.data(), snap.size()), 1);
  game.rollback_load = nullptr;
  EXPECT_EQ(RtlRollbackLoadFromMemory(snap.data(), snap.size()), 0) << "a block needs its hook";
  // A hook that reports 0 makes the whole save fail; the snapshot is not written without its
  // block.
  g_block.save_result = 0;
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  EXPECT_EQ(RtlRollbackSaveToMemory(buf.data(), buf.size()), 0u);
}

TEST_F(Rollback, NetplayFormIgnoresHowMuchAudioWasConsumed) {
  Dsp* dsp = s->apu->dsp;
  std::vector<uint8_t> a(RtlRollbackSnapshotBound()), b(a.size());
  // The first save has 400 unread entries in the ring and the second has 200. Ring positions
  // depend on how fast the local audio output reads, which may differ between peers.
  dsp->ring_write = 500;
  dsp->ring_read = 100;
  const uint64_t na = RtlNetplaySnapshotToMemory(a.data(), a.size());
  EXPECT_EQ(dsp->ring_read, 100u) << "the ring is put back";
  dsp->ring_write = 900;
  dsp->ring_read = 700;
  // A sample is changed as well: it must not show in the compared bytes, and it must still be in
  // the live ring after the save.
  dsp->ring[3][0] = 1234;
  const uint64_t nb = RtlNetplaySnapshotToMemory(b.data(), b.size());
  ASSERT_EQ(na, nb);
  const uint64_t hashed = RtlNetplaySnapshotHashedBytes(na);
  EXPECT_EQ(first_diff(a, b, hashed), -1);
  EXPECT_EQ(dsp->ring[3][0], 1234);
}

TEST_F(Rollback, ExecutionStateRecordRoundTripsAndOldRecordsKeepTheFrameClock) {
  g_cpu.X = 0x2468;
  g_apu_frame_clock[2] = 111;
  std::vector<uint8_t> rec(RtlExecutionStateSize());
  EXPECT_EQ(rec.size(), 4 + kRollbackResidueSize);
  // The record is a 4-byte length followed by the residue, written through the same handler type
  // as the machine stream.
  SaveLoadHandler h = saveload_memory_save(rec.data(), rec.size());
  RtlSaveExecutionState(&h);
  ASSERT_FALSE(h.failed);
  EXPECT_EQ(h.pos, rec.size());
  EXPECT_EQ(RtlExecutionStateValid(rec.data(), rec.size()), 1);
  EXPECT_EQ(RtlExecutionStateValid(rec.data(), rec.size() - 1), 0);

  g_cpu.X = 0;
  g_apu_frame_clock[2] = 5;
  // Loading has two steps: RtlLoadExecutionState checks the record and holds it, and
  // RtlApplyExecutionState moves it into the globals.
  SaveLoadHandler l = saveload_memory_load(rec.data(), rec.size());
  ASSERT_EQ(RtlLoadExecutionState(&l), 1);
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.X, 0x2468);
  EXPECT_EQ(g_apu_frame_clock[2], 111u);
  g_cpu.X = 1;
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.X, 1) << "apply consumes the pending record";

  // Version 6: 18,576 bytes, no frame clock.
  std::vector<uint8_t> v6(4 + kRollbackResidueV6Size);
  put_le32(v6.data(), kRollbackResidueV6Size);
  // The version 6 residue is a leading part of the current one, so cutting it short and patching
  // the length and version words gives an old record.
  memcpy(v6.data() + 4, rec.data() + 4, kRollbackResidueV6Size);
  put_le32(v6.data() + 4 + RBRS_VERSION, 6);
  EXPECT_EQ(RtlExecutionStateValid(v6.data(), v6.size()), 0) << "only version 8 passes the state check";
  // The old record has no frame clock to bring back, so this value must survive the apply.
  g_apu_frame_clock[2] = 777;
  SaveLoadHandler l6 = saveload_memory_load(v6.data(), v6.size());
  ASSERT_EQ(RtlLoadExecutionState(&l6), 1);
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.X, 0x2468);
  EXPECT_EQ(g_apu_frame_clock[2], 777u);

  std::vector<uint8_t> bad = rec;
  // The 4 skips the length word, since the RBRS offsets count from the start of the residue.
  bad[4 + RBRS_PPU + 6] = 7;
  SaveLoadHandler lb = saveload_memory_load(bad.data(), bad.size());
  EXPECT_EQ(RtlLoadExecutionState(&lb), 0);
  g_cpu.X = 3;
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.X, 3) << "a record that fails the checks is never applied";
  // This replaces the length word, so the load must stop after reading 4 bytes.
  put_le32(bad.data(), 100);
  SaveLoadHandler lw = saveload_memory_load(bad.data(), bad.size());
  EXPECT_EQ(RtlLoadExecutionState(&lw), 0);
  EXPECT_EQ(lw.pos, 4u) << "nothing more is read after a wrong length";
  memset(g_apu_frame_clock, 0, sizeof g_apu_frame_clock);
}

// Runs a fresh console for `frames` frames of fixed inputs in a child process
// and hands back its netplay snapshot. `audio_read` differs per child: the
// local audio output's progress must not show in the compared bytes.
std::vector<uint8_t> run_in_child(int frames, uint32_t audio_read) {
  int fd[2];
  // An empty vector stands for failure, which the size check in the calling test catches.
  if (pipe(fd) != 0) return {};
  // The runtime keeps its state in globals, so each console gets a process of its own, and the
  // parent's globals stay as they were.
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    RunningConsole c;
    std::vector<uint8_t> out;
    if (c.start()) {
      for (int f = 0; f < frames; f++) c.frame(static_cast<uint16_t>(f * 3 + 1));
      // Set after the last frame, so it can affect the snapshot alone and not the run.
      c.snes->apu->dsp->ring_read = audio_read;
      out.resize(RtlRollbackSnapshotBound());
      out.resize(RtlNetplaySnapshotToMemory(out.data(), out.size()));
    }
    const uint64_t n = out.size();
    // The length goes first so that the parent knows how much to expect. If the console did not
    // start, it is 0.
    bool ok = write(fd[1], &n, sizeof n) == sizeof n;
    for (size_t at = 0; ok && at < out.size();) {
      // A pipe may take less than asked for, so the loop goes on from the bytes really written.
      const ssize_t w = write(fd[1], out.data() + at, out.size() - at);
      ok = w > 0;
      at += ok ? static_cast<size_t>(w) : 0;
    }
    // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
    // from the test program.
    _exit(ok ? 0 : 1);
  }
  // The parent must close its own write end, or read would never report the end of the data if the
  // child died early.
  close(fd[1]);
  std::vector<uint8_t> got;
  uint64_t n = 0;
  // The 64 MiB limit keeps a garbled length from causing a huge allocation.
  if (read(fd[0], &n, sizeof n) == sizeof n && n < (64u << 20)) {
    got.resize(n);
    size_t at = 0;
    while (at < n) {
      const ssize_t r = read(fd[0], got.data() + at, n - at);
      if (r <= 0) break;
      at += static_cast<size_t>(r);
    }
    // Keeps just what arrived, so a broken transfer shows up as a size difference.
    got.resize(at);
  }
  close(fd[0]);
  int status = 0;
  // Waiting comes after the reading: a snapshot larger than the pipe's buffer would block the
  // child in write, and both processes would hang.
  waitpid(pid, &status, 0);
  return got;
}

TEST(RollbackTwoConsoles, SameInputsGiveTheSameComparedBytes) {
  const std::vector<uint8_t> a = run_in_child(30, 0);
  // Same frames and inputs, but a different audio read position.
  const std::vector<uint8_t> b = run_in_child(30, 40);
  ASSERT_GT(a.size(), kRollbackTrailerSize);
  ASSERT_EQ(a.size(), b.size());
  const uint64_t hashed = RtlNetplaySnapshotHashedBytes(a.size());
  EXPECT_EQ(first_diff(a, b, hashed), -1);
  // Shows that the comparison can tell runs apart at all: 31 frames must differ from 30 within the
  // compared bytes.
  const std::vector<uint8_t> other = run_in_child(31, 0);
  ASSERT_EQ(other.size(), a.size());
  EXPECT_NE(0, memcmp(a.data(), other.data(), hashed)) << "one more frame shows";
}

TEST(RollbackRunning, RewindAndReplayReproducesTheFrames) {
  // The rollback load keeps the live audio output ring, so the replayed
  // state is compared in the ring-blanked netplay form.
  RunningConsole c;
  ASSERT_TRUE(c.start());
  auto netplay = [] {
    std::vector<uint8_t> b(RtlRollbackSnapshotBound());
    b.resize(RtlNetplaySnapshotToMemory(b.data(), b.size()));
    return b;
  };
  for (int f = 0; f < 5; f++) c.frame(static_cast<uint16_t>(f));
  std::vector<uint8_t> snap(RtlRollbackSnapshotBound());
  snap.resize(RtlRollbackSaveToMemory(snap.data(), snap.size()));
  ASSERT_FALSE(snap.empty());
  // Frames 5 to 9 run twice with the same inputs, once before the rewind and once after it.
  for (int f = 5; f < 10; f++) c.frame(static_cast<uint16_t>(f));
  const std::vector<uint8_t> first = netplay();
  ASSERT_EQ(RtlRollbackLoadFromMemory(snap.data(), snap.size()), 1);
  for (int f = 5; f < 10; f++) c.frame(static_cast<uint16_t>(f));
  const std::vector<uint8_t> again = netplay();
  ASSERT_EQ(first.size(), again.size());
  EXPECT_EQ(first_diff(first, again, first.size()), -1) << "residue included: same guest time line";
  // The guest adds up its inputs in a 16-bit word at address 2. Had the rewind not restored that
  // word, the second pass would add 35 again and leave 80.
  EXPECT_EQ(g_ram[2] | g_ram[3] << 8, 45) << "inputs 0..9 summed";
  c.stop();
}

}  // namespace
