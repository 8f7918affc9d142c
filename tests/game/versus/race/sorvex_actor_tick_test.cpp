// The machine tick: the latch, the step order, a recovering machine, and
// the determinism rollback relies on (no floats, statics or clocks in the
// sources, the same ROM reads on a re-run, no allocation, byte-equal copies).
#include "game/versus/race/sorvex_actor_tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "game/versus/race/sorvex_actor_contact.h"
#include "game/versus/race/sorvex_actor_progress.h"
#include "tests/game/versus/versus_fixtures.h"

// Every allocation of this test program is counted (malloc underneath).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<uint64_t> allocations{0};
// Replacing the global form counts allocations made inside the standard library and the game code
// too, and the default array form ends up here as well. A size of 0 becomes 1 because malloc(0)
// may return null, which this form must not do.
void* operator new(std::size_t size) {
  allocations++;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The no-throw form too, so that every new pairs with these deletes (the
// render pool is made with it, and the address sanitizer checks the pairing).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations++;
  return std::malloc(size ? size : 1);
}
// The memory came from malloc, so both forms must give it back with free. The compiler may choose
// the sized one.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
uint64_t TestAllocations() { return allocations; }

namespace {

TEST(SorvexActorTick, LatchingTheSameInputTwiceClearsPressedAndReleased) {
  SorvexMachineState m = MakeMachine(0, 0, 0);
  SorvexActorLatch(&m, kSorvexInputA | kSorvexInputB);
  EXPECT_EQ(m.pressed, kSorvexInputA | kSorvexInputB);
  EXPECT_EQ(m.released, 0);
  SorvexActorLatch(&m, kSorvexInputA | kSorvexInputB);
  EXPECT_EQ(m.held, kSorvexInputA | kSorvexInputB);
  EXPECT_EQ(m.pressed, 0);
  EXPECT_EQ(m.released, 0);
  // Going from A and B to B and L, only L is new and only A has gone. B is held in both, so it
  // shows up in neither set.
  SorvexActorLatch(&m, kSorvexInputB | kSorvexInputL);
  EXPECT_EQ(m.pressed, kSorvexInputL);
  EXPECT_EQ(m.released, kSorvexInputA);
}

// Index in `log` of the first read inside [from, to], or -1.
long first_read(const std::vector<uint32_t>& log, uint32_t from, uint32_t to) {
  for (size_t i = 0; i < log.size(); i++)
    if (log[i] >= from && log[i] <= to) return static_cast<long>(i);
  return -1;
}

TEST(SorvexActorTick, StepsRunInTheirFixedOrder) {
  FakeRom rom;
  rom.StockTables();
  SyntheticCourse course;
  course.Area(0);
  // One code that is a mine, rough, windy and a pit at once.
  course.AreaCode(201, 0, 0x24, 0x50, 0x00);
  course.Paint(2000, 2000, 201);
  course.Checkpoint(0, 2000, 1000, 0, 0);
  course.Checkpoint(1, 2000, 500, 0, 0);
  SorvexMachineState m = MakeMachine(0, 2004, 2004);
  m.checkpoint = 0;
  SorvexActorCheckpointInitialize(&m, course.wram());
  m.pit_state = 35;
  m.steering = 0x0300;
  m.speed = 1000;
  // The fields start at 0xFF so that the checks at the end can tell a cleared value from one never
  // touched.
  m.sound_b = 0xFF;
  m.events = 0xFF;
  m.landing_effect = 0xFF;
  SorvexActorLatch(&m, kSorvexInputB | kSorvexInputRight);
  std::vector<uint32_t> log;
  log.reserve(4096);
  // Logging starts after the setup, so reads made while loading the checkpoint do not count as
  // steps.
  rom.SetLog(&log);
  SorvexMineRecord mine{};
  SorvexActorTick(&m, course.wram(), rom.Reader(0), 3, &mine);
  rom.SetLog(nullptr);
  struct Marker {
    const char* step;
    uint32_t from, to;
  };
  // Each step is recognised by the ROM bytes it reads. The first read of each range must come
  // later in the log than that of the range before it. A step that never reads its range yields -1
  // and fails, because the starting value is -1 and the comparison is strict.
  const Marker markers[] = {
      {"checkpoint side check", 0x00E846, 0x00E85E},
      {"pit refill", 0x00FAC5, 0x00FAC6},
      {"input", 0x00FAA1, 0x00FAA2},
      {"turn rate", 0x02C9AB, 0x02C9F6},
      {"surface damage", 0x00FAB9, 0x00FAB9},
      {"target speed", 0x00FAA9, 0x00FAA9},
      {"grip", 0x00FA81, 0x00FA81},
      {"mine", 0x009E63, 0x009E72},
      {"altitude", 0x009B7E, 0x009B84},
      {"velocity", 0x08EC00, 0x08EE10},
      {"wind", 0x09EF92, 0x09EFF2},
      {"pose", 0x00BB5E, 0x00BB6D},
      {"exhaust", 0x00C77C, 0x00C77E},
  };
  long last = -1;
  for (const Marker& k : markers) {
    const long at = first_read(log, k.from, k.to);
    EXPECT_GT(at, last) << k.step;
    last = at;
  }
  EXPECT_EQ(mine.drop, 1);
  EXPECT_EQ(m.sound_b, 0x40);       // cleared first, then the pit's sound
  EXPECT_EQ(m.landing_effect, 0);
  EXPECT_EQ(m.hit_timer, 1);        // set to 2 by the damage, counted down last
  EXPECT_EQ(m.grip_timer, 32 - 1);  // set by the mine, counted down last
}

TEST(SorvexActorTick, RecoveringMachineIgnoresInputAndTakesNoSurfaceEffects) {
  FakeRom rom;
  rom.StockTables();
  SyntheticCourse course;
  course.Fill(201);  // mines everywhere
  SorvexMachineState m = MakeMachine(0, 3000, 2000);
  m.recovery = 200;
  m.recovery_x = 3000;
  m.recovery_y = 2000;
  m.speed = 900;
  m.steering = 0x0800;
  SorvexActorLatch(&m, kSorvexInputB | kSorvexInputA | kSorvexInputLeft);
  m.boosts = 2;
  SorvexMineRecord mine{};
  SorvexActorTick(&m, course.wram(), rom.Reader(0), 1, &mine);
  // The machine already sits on its recovery point, with buttons pressed and mines all around.
  // Control becomes 0x10 whatever was latched, and speed still falls, by 32 in this frame.
  EXPECT_EQ(m.control, 0x10);
  EXPECT_EQ(m.boosts, 2);
  EXPECT_EQ(m.speed, 900 - 32);
  EXPECT_EQ(m.surface_flags, 0);
  EXPECT_EQ(mine.drop, 0);
  EXPECT_EQ(m.energy, 2048);
  EXPECT_EQ(m.steering, 0x0800);
}

TEST(SorvexActorTick, AnglesWrapModuloATurn) {
  SorvexMachineState m = MakeMachine(0, 0, 0, 0xBF00);
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  s.turn = 0x0200;
  m.control = 0x01;
  SorvexActorTurn(&m, &s);
  // A full turn is 0xC000, not 0x10000, so 16-bit overflow does not wrap an angle. 0xBF00 + 0x0200
  // = 0xC100, less a turn, is 0x0100. The other way, 0x0100 - 0x0300 goes below zero and comes
  // back as 0xBE00.
  EXPECT_EQ(m.heading, 0x0100);
  m.control = 0x02;
  s.turn = 0x0300;
  SorvexActorTurn(&m, &s);
  EXPECT_EQ(m.heading, 0xBE00);
  m.spin = 0x8000 | 0x7FFF;  // the largest spin still lands inside a turn
  SorvexActorApplySpin(&m, &s);
  EXPECT_LT(m.heading, 0xC000);
}

// ---- Determinism ----------------------------------------------------------------

std::vector<std::filesystem::path> physics_sources() {
  // The directory iterator does not descend, so the race folder is named separately. No two
  // prefixes fit the same name, so a file is listed once at most.
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"game/versus", "game/versus/race"})
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(SORVEX_SOURCE_DIR) / folder)) {
      const std::string name = entry.path().filename().string();
      for (const char* prefix : {"sorvex_machine", "sorvex_actor", "sorvex_traffic", "sorvex_versus"})
        if (name.rfind(prefix, 0) == 0) files.push_back(entry.path());
    }
  return files;
}

TEST(SorvexActorDeterminism, SourcesHoldNoFloatsStaticsOrClocks) {
  const auto files = physics_sources();
  // An empty or too short list would let the scan pass without having looked at much.
  ASSERT_GE(files.size(), 12u);
  const std::regex floating(R"(\b(float|double|long double)\b)");
  const std::regex clocks(R"(<chrono>|<ctime>|<random>|\bclock\s*\(|\btime\s*\(|\brand\s*\()");
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      number++;
      // Cuts line comments so that their words are not matched. Without a // the find gives npos
      // and the whole line stays.
      line = line.substr(0, line.find("//"));
      const std::string where = file.filename().string() + ":" + std::to_string(number);
      EXPECT_FALSE(std::regex_search(line, floating)) << where;
      EXPECT_FALSE(std::regex_search(line, clocks)) << where;
      // A static that is neither constant nor a function is state kept between frames.
      const size_t at = line.find("static ");
      // The trailing space keeps static_assert and static_cast out of the match. A line with a
      // parenthesis is taken for a function, and the lengths 13 and 17 cover the two allowed
      // spellings with their final space.
      if (at != std::string::npos && line.compare(at, 13, "static const ") != 0 &&
          line.compare(at, 17, "static constexpr ") != 0 && line.find('(') == std::string::npos)
        ADD_FAILURE() << "static state at " << where;
    }
  }
}

// Four machines on a course with every kind of surface, fed one script.
struct Race {
  SorvexMachineState machines[4];
  // One latch per pair of machines: 4 * 3 / 2 = 6.
  uint8_t latches[6];
  SyntheticCourse course;
};

void race_setup(Race* race) {
  SyntheticCourse& c = race->course;
  const uint8_t codes[] = {50, 105, 129, 156, 160, 166, 170, 180, 185, 188, 192, 193, 197, 200, 203, 205, 210};
  uint32_t k = 0;
  // The code counter runs on from row to row. A row has 70 spots and there are 17 codes, so each
  // row starts 70 % 17 = 2 codes further on and the columns do not repeat one code.
  for (uint16_t y = 200; y < 4000; y += 96)
    for (uint16_t x = 200; x < 8000; x += 112) c.Paint(x, y, codes[k++ % sizeof codes]);
  for (uint32_t i = 0; i < 16; i++)
    c.Checkpoint(i, static_cast<uint16_t>(1000 + 400 * (i % 8)), static_cast<uint16_t>(i < 8 ? 1000 : 3000),
                 static_cast<uint8_t>(i < 8 ? 48 : 144), static_cast<uint8_t>(i % 8));
  c.FinishLine(4, 3);
  c.At(0x1075) = 2;
  for (uint32_t i = 0; i < 4; i++) {
    race->machines[i] = MakeMachine(static_cast<uint8_t>(i * 3), static_cast<uint16_t>(1000 + 24 * i), 1000, 48 << 8);
    race->machines[i].checkpoint = 1;
    SorvexActorCheckpointInitialize(&race->machines[i], c.wram());
  }
  std::memset(race->latches, 0, sizeof race->latches);
}

uint16_t script_input(uint32_t frame, uint32_t player) {
  // The input depends on nothing but frame and player, and unsigned arithmetic wraps by
  // definition, so a run can be repeated exactly. The shifts bring high bits down to where the
  // button tests look.
  uint32_t x = frame * 2654435761u + player * 40503u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  uint16_t input = kSorvexInputB;
  // Each player lets go of B for one block of 90 frames in five, at staggered times: player 0 in
  // frames 0-89, player 1 in frames 360-449. Other buttons may still be added.
  if ((frame / 90 + player) % 5 == 0) input = 0;
  if (x & 1) input |= kSorvexInputRight;
  if ((x & 6) == 2) input |= kSorvexInputLeft;
  if ((x & 0x70) == 0x10) input |= kSorvexInputA;
  if ((x & 0x300) == 0x100) input |= kSorvexInputR;
  if ((x & 0xC00) == 0x400) input |= kSorvexInputL;
  if ((x & 0x7000) == 0x1000) input |= kSorvexInputY;
  if ((x & 0x18000) == 0x8000) input |= kSorvexInputUp | kSorvexInputDown;
  return input;
}

void race_frame(Race* race, const SorvexRomReader& reader, uint32_t frame) {
  SorvexMineRecord mines[4];
  // Every machine finishes its tick before any contact is resolved, and the pairs go in the fixed
  // order 0-1, 0-2, 0-3, 1-2, 1-3, 2-3, which ties each to its own latch. Mines are committed
  // last, so one machine's mine record cannot alter the course for another ticking in the same
  // frame.
  for (uint32_t i = 0; i < 4; i++) {
    SorvexActorLatch(&race->machines[i], script_input(frame, i));
    SorvexActorTick(&race->machines[i], race->course.wram(), reader, static_cast<uint8_t>(frame), &mines[i]);
    SorvexActorCrossFinish(&race->machines[i], race->course.wram());
  }
  uint32_t pair = 0;
  for (uint32_t a = 0; a < 4; a++)
    for (uint32_t b = a + 1; b < 4; b++)
      SorvexActorResolveContact(&race->machines[a], &race->machines[b], reader, &race->latches[pair++]);
  for (uint32_t i = 0; i < 4; i++) SorvexActorCommitMine(race->course.wram(), &mines[i]);
}

bool race_equal(const Race& a, const Race& b) {
  // Compares raw bytes, with the course by its WRAM contents, so two races at different addresses
  // can still be equal.
  return std::memcmp(a.machines, b.machines, sizeof a.machines) == 0 &&
         std::memcmp(a.latches, b.latches, sizeof a.latches) == 0 &&
         std::memcmp(a.course.wram(), b.course.wram(), kSorvexWramSize) == 0;
}

TEST(SorvexActorDeterminism, ReRunReadsTheSameRomSequence) {
  FakeRom rom;
  rom.StockTables();
  std::vector<uint32_t> first, second;
  first.reserve(1 << 20);
  second.reserve(1 << 20);
  for (std::vector<uint32_t>* log : {&first, &second}) {
    auto race = std::make_unique<Race>();
    race_setup(race.get());
    rom.SetLog(log);
    for (uint32_t f = 0; f < 300; f++) race_frame(race.get(), rom.Reader(15), f);
    rom.SetLog(nullptr);
  }
  // Two empty logs would also be equal, hence the minimum.
  EXPECT_GT(first.size(), 10000u);
  EXPECT_TRUE(first == second);
}

TEST(SorvexActorDeterminism, ThousandTicksAllocateNothing) {
  FakeRom rom;
  rom.StockTables();
  auto race = std::make_unique<Race>();
  race_setup(race.get());
  const SorvexRomReader reader = rom.Reader(15);
  // Taken after the race and the reader exist, so their own allocations stay out. The read log
  // must stay off here, since a growing vector would be counted.
  const uint64_t before = allocations.load();
  for (uint32_t f = 0; f < 250; f++) race_frame(race.get(), reader, f);  // 1,000 machine ticks
  EXPECT_EQ(allocations.load() - before, 0u);
  EXPECT_GT(rom.reads(), 1000u);
}

TEST(SorvexActorDeterminism, TwoCopiesFedOneScriptStayByteEqual) {
  FakeRom rom;
  rom.StockTables();
  for (uint32_t image = 1; image < 4; image++) rom.Fill(image, 0x00FA7A, {29, 58, 87});
  auto a = std::make_unique<Race>(), b = std::make_unique<Race>();
  race_setup(a.get());
  race_setup(b.get());
  ASSERT_TRUE(race_equal(*a, *b));
  const SorvexRomReader reader = rom.Reader(15);
  uint32_t moved = 0;
  for (uint32_t f = 0; f < 10000; f++) {
    race_frame(a.get(), reader, f);
    race_frame(b.get(), reader, f);
    // Compares at frames 999, 1999 and so on. The assertion stops at the first difference, as
    // later frames would only carry it on.
    if (f % 1000 == 999) {
      ASSERT_TRUE(race_equal(*a, *b)) << "frame " << f;
      moved += a->machines[0].x != 1000;
    }
  }
  // Guards against a trivial pass in which machine 0 is back at, or never left, its starting x at
  // every sample.
  EXPECT_GT(moved, 0u);
}

}  // namespace

namespace {

TEST(SorvexActorTick, StockMachinesMoveAtMostNinePixelsAFrameUnlessBoostingOrDashing) {
  FakeRom rom;
  rom.StockTables();
  auto race = std::make_unique<Race>();
  race_setup(race.get());
  const SorvexRomReader reader = rom.Reader(0);  // machines 0 and 3 stock, 6 and 9 from packs
  uint32_t checked = 0;
  for (uint32_t f = 0; f < 3000; f++) {
    uint16_t x[4], y[4];
    for (uint32_t i = 0; i < 4; i++) {
      x[i] = race->machines[i].x;
      y[i] = race->machines[i].y;
    }
    race_frame(race.get(), reader, f);
    for (uint32_t i : {0u, 3u}) {
      const SorvexMachineState& m = race->machines[i];
      if (m.motion & 0x28) continue;
      // The course wraps at 8192 in x and 4096 in y, so only the low 13 or 12 bits of a difference
      // count. Shifting them to the top of 16 bits and back extends the sign: from 8190 to 2 is
      // -8188, which becomes 4.
      const int32_t dx = static_cast<int16_t>(static_cast<uint16_t>((m.x - x[i]) << 3)) >> 3;
      const int32_t dy = static_cast<int16_t>(static_cast<uint16_t>((m.y - y[i]) << 4)) >> 4;
      EXPECT_LE(std::abs(dx), 10) << "frame " << f;  // 9 and the fraction's carry
      EXPECT_LE(std::abs(dy), 10) << "frame " << f;
      checked++;
    }
  }
  // At most 3000 * 2 = 6000 samples are possible; enough must remain after the skipped boosts and
  // dashes.
  EXPECT_GT(checked, 1000u);
}

}  // namespace
