// Online versus is deterministic over its published pads: one process per
// seat (the state is process-wide, and each process has its own local seat)
// steps one 5,000-tick pad log through machine select, league, course,
// loading, race, pause and results and writes the same "SVONLINE" and
// "SVLOCAL2" blocks and world digests every tick; and a snapshot taken
// mid-race, run ahead on predicted pads, loaded again and replayed on the
// real pads gives the bytes of the run that had the real pads throughout.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "game/versus/sorvex_versus.h"
#include "platform/files.h"
#include "platform/process.h"
#include "base/crc32.h"
#include "tests/game/online_shell.h"

namespace {

constexpr uint32_t kUp = 0x010, kRaceMask = 0xCC0;  // Left Right L R
constexpr uint32_t kTicks = 5000, kCycle = 1000;

uint32_t seat2(uint32_t word) { return word << 12; }

// The log: both seats' words per tick (seat 1 in bits 0-11, seat 2 in
// 12-23), five rounds of 1,000 ticks, each entered from the title's VS MODE
// row. (The synthetic course retires the machines soon after the start, so
// the pause menu is opened during the countdown.)
uint32_t pad_log(uint32_t t) {
  struct Press {
    uint32_t tick, word;
  };
  static const Press kPresses[] = {
      {10, seat2(0x080)}, {30, 0x080}, {34, 0x040},  // seat 1 steps, then a move inside its lock
      {60, kA},           {80, seat2(kA)},           // both machines confirmed: league
      {96, kDown},        {104, kUp},  {120, kA},    // the second league and back, confirmed: course
      {136, kDown},       {144, kUp},  {160, kStart},  // the second course and back, loaded: race
      {250, seat2(kStart)}, {280, seat2(kDown)}, {300, seat2(kA)},  // seat 2 pauses: RESTART RACE
      {700, kA},                                                    // results: RACE AGAIN
      {800, kStart},      {830, kUp},  {850, kA},    // seat 1 pauses the next countdown: MAIN MENU
  };
  const uint32_t o = t % kCycle;
  for (const Press& p : kPresses)
    if (p.tick == o) return p.word;
  if (o <= 300 || o >= 640) return 0;
  // Steering held for 16 ticks at a time, from a fixed sequence.
  uint32_t x = (t / 16) * 2654435761u;
  x ^= x >> 13;
  return (x & kRaceMask) | seat2((x >> 11) & kRaceMask);
}

struct OnlineRun : OnlineShell {
  std::set<uint8_t> phases;
  bool paused = false, finished = false, raced_again = false;

  void Start(unsigned seat) {
    BootOnline();
    SorvexOnlineBeginPlayers(1, seat, 2);
  }
  // One tick of the log; returns its line: the tick, the "SVONLINE" block,
  // the CRC-32 of the "SVLOCAL2" block and the world digest.
  std::string Tick(uint32_t t, uint32_t word) {
    if (t % kCycle == 0) SorvexOnlineEnterVs();  // the title's VS MODE row, in phase 0 only
    Frame(word);
    phases.insert(Phase());
    if (SorvexLocalMenuOwner()) paused = true;
    if (const SorvexVersusSession* w = SorvexLocalSession()) {
      raced_again |= finished && w->race_state == kSorvexRaceRunning;
      finished |= w->race_state == kSorvexRaceFinished;
    }
    uint8_t online[kSorvexOnlineBlockSize];
    SorvexOnlineSave(online);
    std::vector<uint8_t> local(SorvexLocalSaveSize());
    const bool saved = SorvexLocalSave(local.data(), static_cast<uint32_t>(local.size()));
    char head[64];
    snprintf(head, sizeof head, "%u %08x %016" PRIx64 " ", t,
             saved ? ~crc32_update(0xFFFFFFFFu, local.data(), local.size()) : 0u,
             SorvexVersusHash(SorvexLocalSession()));
    std::string line = head;
    for (uint8_t b : online) {
      char hex[3];
      snprintf(hex, sizeof hex, "%02x", b);
      line += hex;
    }
    return line + "\n";
  }
};

// One seat's run, started by the test below as its own process.
TEST_F(OnlineRun, SeatLog) {
  const char* out = getenv("SORVEX_TEST_ONLINE_SEAT_LOG");
  const char* seat = getenv("SORVEX_TEST_ONLINE_SEAT");
  if (!out || !seat) GTEST_SKIP() << "run by EverySeatWritesTheSameBlocks";
  Start(static_cast<unsigned>(atoi(seat)));
  std::string log;
  for (uint32_t t = 0; t < kTicks; t++) log += Tick(t, pad_log(t));
  std::ofstream(out) << log;
  const std::set<uint8_t> want = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(phases, want) << "title, machine select, league, course, loading, race";
  EXPECT_TRUE(paused);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(raced_again) << "RACE AGAIN starts the next race";
}

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OnlineDeterminism, EverySeatWritesTheSameBlocks) {
  TempDir dir;
  std::string logs[2];
  for (int seat = 0; seat < 2; seat++) {
    const std::string out = dir.file("seat" + std::to_string(seat) + ".log");
    const std::string env_seat = "SORVEX_TEST_ONLINE_SEAT=" + std::to_string(seat);
    const std::string env_log = "SORVEX_TEST_ONLINE_SEAT_LOG=" + out;
    char exe[4096];
    ASSERT_GT(platform_exe_path(exe, sizeof exe), 0);
    const char* argv[] = {"/usr/bin/env", env_seat.c_str(), env_log.c_str(), exe,
                          "--gtest_filter=OnlineRun.SeatLog", nullptr};
    PlatformProcessResult r{};
    ASSERT_EQ(platform_process_run(argv[0], argv, dir.path.c_str(), dir.file("run.txt").c_str(), 300000, &r),
              PLATFORM_PROCESS_FINISHED);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_code, 0) << read_all(dir.file("run.txt"));
    logs[seat] = read_all(out);
  }
  ASSERT_FALSE(logs[0].empty());
  EXPECT_EQ(std::count(logs[0].begin(), logs[0].end(), '\n'), kTicks);
  EXPECT_TRUE(logs[0] == logs[1]) << "seat 0 and seat 1 stepped the same log apart";
}

TEST_F(OnlineRun, PredictRestoreReplayMatchesTheRealRun) {
  constexpr uint32_t k = 1240, n = 120;  // the second round: seat 2's pause and its restart
  Start(0);
  for (uint32_t t = 0; t < k; t++) Tick(t, pad_log(t));
  ASSERT_NE(SorvexLocalSession(), nullptr);
  const std::vector<uint8_t> at_k = SaveToMemory();
  std::string real, predicted, replayed;
  for (uint32_t t = k; t < k + n; t++) real += Tick(t, pad_log(t));
  ASSERT_EQ(RtlLoadSnapshotFromMemory(at_k.data(), at_k.size()), 1);
  for (uint32_t t = k; t < k + n; t++) predicted += Tick(t, pad_log(k - 1));  // the last pads held
  ASSERT_EQ(RtlLoadSnapshotFromMemory(at_k.data(), at_k.size()), 1);
  for (uint32_t t = k; t < k + n; t++) replayed += Tick(t, pad_log(t));
  EXPECT_FALSE(predicted == real) << "the prediction differs from the real pads";
  EXPECT_TRUE(replayed == real) << "restore and replay give the real run's bytes";
  EXPECT_TRUE(paused);
}

}  // namespace
