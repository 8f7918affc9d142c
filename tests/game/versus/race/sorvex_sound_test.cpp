// Sound cues: the machine contribution, the phase paths of the tick, the
// countdown beeps, lap notices, retirement, the finished command, and the
// determinism of the cue state over a raced world (drawing included, which
// must leave the world's digest alone).
#include "game/versus/race/sorvex_sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "game/versus/race/sorvex_ship.h"
#include "game/versus/sorvex_ui.h"
#include "game/versus/sorvex_versus.h"
#include "tests/game/versus/versus_art_rom.h"
#include "tests/game/versus/versus_fixtures.h"

namespace {

class SoundCues : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(w.get(), 0, sizeof(SorvexVersusSession));
    w->key[6] = 2;
    SorvexSoundInit(&s, 0x25);
  }
  SorvexMachineState& M(uint32_t p) { return w->machines[p].state; }
  uint32_t Tick(bool ran = true) { return SorvexSoundTick(&s, w.get(), ran); }
  std::unique_ptr<SorvexVersusSession> w = std::make_unique<SorvexVersusSession>();
  SorvexSoundState s;
};

TEST(SoundActor, PitchEngineAndEffectByte) {
  struct Case {
    uint16_t speed;
    uint32_t pitch;
  } pitches[] = {{0, 1}, {63, 1}, {64, 1}, {511, 7}, {512, 8}, {1000, 23}, {2303, 63}, {2304, 63}, {60000, 63}};
  for (const Case& c : pitches) {
    SorvexMachineState m{};
    m.speed = c.speed;
    EXPECT_EQ((SorvexSoundActor(&m) >> 8) & 0x3F, c.pitch) << c.speed;
  }
  SorvexMachineState m{};
  m.engine = 2;
  EXPECT_EQ(SorvexSoundActor(&m) & 0x8000, 0x8000u);
  struct Effect {
    uint8_t events, a, b;
    uint32_t effect;
  } effects[] = {{0, 0, 0, 0},       {0, 0x80, 0, 4},     {0, 0x41, 0, 3},       {0, 0x20, 0, 2},
                 {0, 0x10, 0, 1},    {0x40, 0x10, 0, 32}, {0x80, 0x11, 0, 48 | 1}, {0x20, 0x10, 0, 16 | 1},
                 {0, 0, 0x88, 0x88}};
  for (const Effect& e : effects) {
    SorvexMachineState x{};
    x.events = e.events;
    x.sound_a = e.a;
    x.sound_b = e.b;
    EXPECT_EQ(SorvexSoundActor(&x) >> 16, e.effect) << int(e.events) << " " << int(e.a);
  }
  EXPECT_EQ(SorvexSoundActor(nullptr), 0u);
}

TEST_F(SoundCues, InitAndNulls) {
  EXPECT_EQ(s.bytes[0], 5);
  EXPECT_EQ(s.bytes[2], 0xFF);
  EXPECT_EQ(SorvexSoundTick(nullptr, w.get(), true), 0u);
  EXPECT_EQ(SorvexSoundTick(&s, nullptr, true), 0u);
  // The first tick takes the phase-changed path: waiting clears the high nibble.
  s.bytes[0] = 0x95;
  w->race_state = kSorvexRaceWaiting;
  EXPECT_EQ(Tick(), 0x05u);
  EXPECT_EQ(s.bytes[2], 0);
  EXPECT_EQ(Tick() >> 24, 0u);
}

TEST_F(SoundCues, CountdownCommandsAndBeeps) {
  w->race_state = kSorvexRaceCountdown;
  s.bytes[7] = 50;
  s.bytes[4] = 3;
  std::vector<uint32_t> beeps;
  for (uint32_t c = 248; c >= 1; c--) {
    w->countdown = c;
    const uint32_t word = Tick();
    if (c == 248) {
      EXPECT_EQ(s.bytes[7], 0);  // the change into the countdown clears the counters
      EXPECT_EQ(s.bytes[4], 0);
    }
    if (c > 180) {
      ASSERT_EQ(word, 3u | 3u << 8) << c;
    } else {
      ASSERT_EQ(word & 0xFF, 1u) << c;
      if (word & 0x4000) beeps.push_back(c);
    }
  }
  EXPECT_EQ(beeps, (std::vector<uint32_t>{179, 119, 59}));
  // A frame that did not run gives the command alone; a suspended one too.
  w->countdown = 200;
  EXPECT_EQ(Tick(false), 3u);
  w->suspended = 1;
  EXPECT_EQ(Tick(), 3u);
}

TEST_F(SoundCues, StartCueAndRacingEngine) {
  w->race_state = kSorvexRaceCountdown;
  w->countdown = 1;
  M(0).engine_pitch = 0;
  M(1).engine_pitch = 0x47;
  EXPECT_EQ((Tick() >> 8) & 0x3F, 7u);  // byte 94 & 0x3F during the countdown
  w->race_state = kSorvexRaceRunning;
  M(0).speed = 1000;
  M(0).engine = 1;
  const uint32_t first = Tick();
  EXPECT_EQ(first & 0xFF, 6u);
  EXPECT_EQ(first & 0x4000, 0x4000u);
  EXPECT_EQ((first >> 8) & 0x3F, 23u);
  EXPECT_EQ(first & 0x8000, 0x8000u);
  EXPECT_EQ(Tick() & 0x4000, 0u);  // the start cue is one frame
  // Without the frame having run, the start frame gives the command alone.
  SorvexSoundInit(&s, 0);
  w->race_state = kSorvexRaceCountdown;
  w->countdown = 10;
  Tick();
  w->race_state = kSorvexRaceRunning;
  EXPECT_EQ(Tick(false), 6u);
}

TEST_F(SoundCues, LapNoticesAreNeverShortened) {
  w->race_state = kSorvexRaceRunning;
  Tick();
  w->machines[1].laps = 1;
  EXPECT_EQ(Tick() & 0x4000, 0x4000u);
  EXPECT_EQ(s.bytes[7], 21);
  EXPECT_EQ(s.bytes[4], 1);
  w->machines[0].laps = 4;
  Tick();
  EXPECT_EQ(s.bytes[7], 107);
  uint32_t frames = 1;
  while (s.bytes[7]) {
    w->machines[1].laps = 2;  // a later lap does not cut the final one short
    Tick();
    frames++;
  }
  EXPECT_EQ(frames, 108u);
  EXPECT_EQ(Tick() & 0x4000, 0u);
  w->machines[0].laps = 5;
  Tick();
  EXPECT_EQ(s.bytes[7], 0);
}

TEST_F(SoundCues, RetirementHoldContactAndFinish) {
  w->race_state = kSorvexRaceRunning;
  Tick();
  w->race_tick = 500;
  w->machines[1].finish_state = kSorvexFinishRetired;
  w->machines[1].finish_tick = 500;
  EXPECT_EQ((Tick() >> 16) & 7, 4u);
  w->race_tick = 501;
  EXPECT_EQ((Tick() >> 16) & 7, 0u);
  // Effect hold: byte 80 requests frames of bit 6.
  M(0).landing_effect = 2;
  EXPECT_EQ(Tick() & 0x400000, 0x400000u);
  M(0).landing_effect = 0;
  EXPECT_EQ(Tick() & 0x400000, 0x400000u);
  EXPECT_EQ(Tick() & 0x400000, 0u);
  // Contact level 2 raises the effect level of a machine whose byte 81 is 9.
  w->contact_level = 2;
  M(0).hit_timer = 9;
  EXPECT_EQ((Tick() >> 16) & 7, 2u);
  M(0).hit_timer = 8;
  EXPECT_EQ((Tick() >> 16) & 7, 0u);
  // The one-shot of a pressed button (byte 38 bit 7) without boosts.
  M(0).pressed = 0x80;
  EXPECT_EQ(Tick() & 0x4000, 0x4000u);
  M(0).boosts = 1;
  EXPECT_EQ(Tick() & 0x4000, 0u);
  // Finished: bit 7 of the command until a change to a state other than 3.
  w->race_state = kSorvexRaceFinished;
  EXPECT_EQ(Tick() & 0xFF, 0x86u);
  EXPECT_EQ(Tick() & 0xFF, 0x86u);
  w->suspended = 1;  // phase 7: still state 3
  EXPECT_EQ(Tick() & 0xFF, 0x86u);
  w->suspended = 0;
  w->race_state = kSorvexRaceWaiting;
  EXPECT_EQ(Tick() & 0xFF, 0x06u);
}

// Two worlds over the same 3,000 frames give the same cue words and states;
// a full HUD and sprite pass over the world leaves its digest as it was.
TEST(SoundDeterminism, SameWorldsSameCuesAndDrawingReadsOnly) {
  FakeRom rom;
  ASSERT_TRUE(rom.LoadCartridge("versus_traffic"));
  rom.StockTables();
  SyntheticCourse course;
  for (uint32_t i = 0; i < 8; i++) course.Checkpoint(i, static_cast<uint16_t>(1000 + 300 * i), 2000, 0);
  course.FinishLine(10, 7);
  SorvexMachineState spawns[4];
  for (uint32_t p = 0; p < 4; p++) spawns[p] = MakeMachine(static_cast<uint8_t>(p), static_cast<uint16_t>(1000 + 60 * p), 2000);
  const SorvexVersusKey key = 3 | uint64_t{1} << 24 | uint64_t{2} << 32 | uint64_t{3} << 40 | uint64_t{4} << 48;
  SorvexVersusSession* a = SorvexVersusCreate(key, course.wram(), spawns, rom.Reader());
  SorvexVersusSession* b = SorvexVersusCreate(key, course.wram(), spawns, rom.Reader());
  ASSERT_TRUE(a && b);
  for (uint32_t p = 0; p < 4; p++) {
    SorvexVersusReady(a, p, true);
    SorvexVersusReady(b, p, true);
  }
  ArtRom art;
  auto ui = std::make_unique<SorvexNativeUi>();
  ASSERT_EQ(SorvexNativeUiInit(ui.get(), art.Reader()), 1);
  ArtTarget pane(256, 224, 1);
  auto sprite = std::make_unique<SorvexMachineSprite>();
  SorvexSoundState sa, sb;
  SorvexSoundInit(&sa, 3);
  SorvexSoundInit(&sb, 3);
  uint32_t distinct = 0, last = 0;
  for (uint32_t f = 0; f < 3000; f++) {
    int16_t in[4];
    for (uint32_t p = 0; p < 4; p++) {
      uint16_t v = kSorvexInputB;
      if ((f / (40 + 7 * p)) % 3 == 1) v |= kSorvexInputLeft;
      if (f % (300 + 50 * p) == 0) v |= kSorvexInputA;
      in[p] = static_cast<int16_t>(v);
    }
    const bool ran_a = SorvexVersusTick(a, in) == 1, ran_b = SorvexVersusTick(b, in) == 1;
    const uint32_t wa = SorvexSoundTick(&sa, a, ran_a), wb = SorvexSoundTick(&sb, b, ran_b);
    ASSERT_EQ(wa, wb) << f;
    ASSERT_EQ(memcmp(sa.bytes, sb.bytes, 8), 0) << f;
    EXPECT_EQ(wa >> 24, 0u);
    distinct += wa != last;
    last = wa;
    if (f % 500 == 250) {
      const uint64_t before = SorvexVersusHash(a);
      for (uint32_t p = 0; p < 4; p++) {
        const SorvexVersusMachine& m = a->machines[p];
        SorvexUiRaceInstruments(ui.get(), pane.target(), 16, 176, m.state.energy, SorvexDisplaySpeed(m.state.speed),
                                m.state.status);
        SorvexUiExhaust(ui.get(), pane.target(), 128, 180, &m.state);
        SorvexUiPit(ui.get(), pane.target(), 0, &m.state);
        SorvexUiLapNotice(ui.get(), pane.target(), m.laps, 10, m.boost_notice);
        for (uint32_t q = 0; q < 4; q++) SorvexShipBuild(sprite.get(), &m.state, &a->machines[q].state, a->reader);
        for (const SorvexTrafficMachine& t : a->traffic_view)
          SorvexShipBumper(sprite.get(), &m.state, &t, a->wram, a->reader, true);
      }
      EXPECT_EQ(SorvexVersusHash(a), before) << f;
    }
  }
  EXPECT_GT(distinct, 10u);
  EXPECT_EQ(SorvexVersusHash(a), SorvexVersusHash(b));
  SorvexVersusDestroy(a);
  SorvexVersusDestroy(b);
}

}  // namespace
