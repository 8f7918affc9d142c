// Rollback host adapter on a running console: the host table, the ring
// depth setting, the row codec, the tick runner's frame word, the audio
// rewind and no-draw around a re-simulation, snapshots through the ring, and
// a second start with a fresh ring.
#include <gtest/gtest.h>

#include <cstring>

#include "nethost/snes_state_digest.h"
#include "runtime/rtl_audio.h"
#include "snes/audio_shadow.h"
#include "tests/nethost/netplay_fixture.h"
#include "tests/runtime/running_console.h"

namespace np_test {
namespace {

// Fixture with a console that has already run four frames. The adapter calls back through plain
// function pointers, so the callbacks are static and leave what they receive in static members for
// the tests to check. A tick goes from publish through run_tick to capture_frame, which logs the
// word and runs the console.
struct RbHostAdapter : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(c.start());
    s_console = &c;
    for (int f = 0; f < 4; f++) c.frame(static_cast<uint16_t>(0x0101 * f));
    snes_netplay_rb_set_replay_frame(capture_frame);
    s_words.clear();
  }
  void TearDown() override {
    // The binding holds the address of the session pointer, so the adapter is shut down and
    // unbound before the session is destroyed. The console stops last, after the callback that
    // runs its frames is gone.
    snes_netplay_rb_shutdown();
    snes_netplay_rb_bind(nullptr);
    snes_netplay_rb_set_replay_frame(nullptr);
    hnet_session_destroy(session);
    s_console = nullptr;
    c.stop();
  }
  // Takes the place of the game's frame runner: the full word is logged, but the console gets only
  // the low 12 bits, which are seat 1's buttons.
  static void capture_frame(uint32_t word) {
    s_words.push_back(word);
    s_console->frame(static_cast<uint16_t>(word & 0xFFF));
  }
  // May be called again within a test to change the seat count; the session is created on the
  // first call and reused. The binding takes addresses of fixture members, so these must outlive
  // it. A null seat_count is a case under test.
  void bind(const int32_t* seat_count) {
    hnet_session_config cfg = {2, 0, 0, 2, 3, 1, 0x484E4554, 0};
    hnet_session_observer obs = {};
    obs.sample_local = RemotePeer::sample;
    obs.publish = RemotePeer::publish;
    obs.user = &sink;
    if (!session) session = hnet_session_create(&cfg, &obs);
    snes_netplay_rb_binding b = {&session, &local, seat_count, &delay, &prediction, 0, on_publish, on_sync};
    snes_netplay_rb_bind(&b);
  }
  static void on_publish(uint32_t, const uint16_t words[8], int seats) {
    memcpy(s_published, words, sizeof s_published);
    s_published_seats = seats;
  }
  static void on_sync(const uint8_t bytes[2]) { s_sync = bytes[0] | bytes[1] << 8; }

  RunningConsole c;
  RemotePeer sink;
  hnet_session* session = nullptr;
  int32_t local = 0, seats = 2, delay = 2, prediction = 0;
  static inline RunningConsole* s_console;
  static inline std::vector<uint32_t> s_words;
  static inline uint16_t s_published[8];
  static inline int s_published_seats;
  // Two bytes give 0 to 0xFFFF, so -1 can only mean that no sync bytes have arrived.
  static inline int s_sync = -1;
};

TEST_F(RbHostAdapter, HostTableFillsEighteenSlotsAndLeavesTheLogEmpty) {
  const hnet_rb_host h = snes_netplay_rb_host_table();
  EXPECT_EQ(h.user, nullptr);
  const void* slots[] = {(void*)h.snap_save,   (void*)h.snap_load,     (void*)h.snap_has,          (void*)h.snap_oldest,
                         (void*)h.snap_drop_after, (void*)h.publish,   (void*)h.run_tick,          (void*)h.resim_begin,
                         (void*)h.resim_end,   (void*)h.digest_master, (void*)h.digest_parts,      (void*)h.decode_sample,
                         (void*)h.sanitize,    (void*)h.neutral_row,   (void*)h.admit_sample,      (void*)h.boot_digest_noted,
                         (void*)h.request_return_to_lobby, (void*)h.now_ms};
  for (size_t i = 0; i < sizeof slots / sizeof slots[0]; i++) EXPECT_NE(slots[i], nullptr) << i;
  EXPECT_EQ(h.log, nullptr);
  EXPECT_EQ(h.digest_master(nullptr), snes_state_digest(0));
  uint32_t parts[4];
  h.digest_parts(nullptr, parts);
  SnesStateDigest d;
  snes_state_digest_parts(&d);
  // The host's four words are not in the record's order, and cpu, dma and cart are left out. A
  // difference in one of those shows up only through master.
  EXPECT_EQ(parts[0], d.master);
  EXPECT_EQ(parts[1], d.wram);
  EXPECT_EQ(parts[2], d.apu);
  EXPECT_EQ(parts[3], d.ppu);
}

struct DepthCase {
  const char* snes;
  const char* hnet;
  uint32_t depth;
};

// Usable depths run from 16 to 240. A value outside that range, or one with trailing text, gives
// the default 40 and is not clamped: 15 becomes 40, not 16. When both variables hold a usable
// depth, the SNES one wins, so 32 beats 100.
TEST_F(RbHostAdapter, SnapshotDepthSetting) {
  const DepthCase cases[] = {
      {nullptr, nullptr, 40}, {"15", nullptr, 40}, {"241", nullptr, 40}, {"16", nullptr, 16}, {"240", nullptr, 240},
      {"64x", nullptr, 40},   {"", "100", 40},     {nullptr, "100", 100}, {"32", "100", 32},  {"-20", nullptr, 40},
  };
  for (const DepthCase& k : cases) {
    EnvGuard a("SNES_RB_SNAP_DEPTH", k.snes);
    EnvGuard b("HNET_RB_SNAP_DEPTH", k.hnet);
    EXPECT_EQ(snes_netplay_rb_depth_setting(), k.depth) << (k.snes ? k.snes : "-") << "/" << (k.hnet ? k.hnet : "-");
  }
}

TEST_F(RbHostAdapter, RowCodecKeepsTwelveButtonBits) {
  const hnet_rb_host h = snes_netplay_rb_host_table();
  hnet_input_row row = {};
  const uint16_t cases[][2] = {{0xFFFF, 0}, {0x1FFF, 0xFFF}, {0x0ABC, 0xABC}, {0, 0}};
  for (const auto& k : cases) {
    row.buttons = k[0];
    row.stick_x = 5;
    row.stick_y = -3;
    row.mode = 9;
    h.sanitize(nullptr, 0, &row);
    EXPECT_EQ(row.buttons, k[1]) << k[0];
    // The OR is zero only if all three fields are zero, so one check covers them.
    EXPECT_EQ(row.stick_x | row.stick_y | row.mode, 0);
  }
  hnet_ring_entry e = {};
  e.length = 4;
  // The sample's first two bytes are the buttons, low byte first: 0x34 and 0xF2 make 0xF234, and
  // the 12-bit mask leaves 0x234.
  e.data[0] = 0x34;
  e.data[1] = 0xF2;
  // Filled with junk so that a field the decoder fails to write shows up as nonzero.
  memset(&row, 0x55, sizeof row);
  h.decode_sample(nullptr, 1, &e, &row);
  EXPECT_EQ(row.buttons, 0x234);
  EXPECT_EQ(row.stick_x | row.stick_y | row.mode, 0);
  row.buttons = 0x777;
  h.neutral_row(nullptr, 1, &row);
  EXPECT_EQ(row.buttons, 0);
}

// Seat 1 sits in bits 0 to 11 and seat 2 in bits 12 to 23, with the top two bits set in each word.
// Buttons 0xF123 are masked to 0x123, and 0x456 shifted by 12 is 0x456000, which gives 0xC0456123.
// Ticks 10 and 11 publish nothing new and reuse the words of tick 9.
TEST_F(RbHostAdapter, RunTickBuildsTheFrameWordFromThePublishedSeats) {
  const hnet_rb_host h = snes_netplay_rb_host_table();
  hnet_input_row rows[3] = {};
  rows[0].buttons = 0xF123;
  rows[1].buttons = 0x456;
  rows[2].buttons = 0x789;
  const int32_t one = 1;
  bind(&one);
  h.publish(nullptr, 9, rows, 2, 0);
  EXPECT_EQ(h.run_tick(nullptr, 9), 1);
  bind(&seats);
  h.run_tick(nullptr, 10);
  bind(nullptr);
  h.run_tick(nullptr, 11);
  ASSERT_EQ(s_words.size(), 3u);
  EXPECT_EQ(s_words[0], 0xC0000123u);  // one seat: seat 1's word only
  EXPECT_EQ(s_words[1], 0xC0456123u);
  EXPECT_EQ(s_words[2], 0xC0456123u);  // no seat count: two seats
  EXPECT_EQ(s_published[0], 0x123);
  EXPECT_EQ(s_published_seats, 2);
  // Rows beyond the count keep their words; the host's sync bytes follow.
  hnet_ring_entry e = {};
  e.length = 4;
  e.data[2] = 0x12;
  e.data[3] = 0x34;
  h.admit_sample(nullptr, 1, 0, &e);
  // Only seat 0 is published here, from the third row, so its word becomes 0x789 while seat 1
  // keeps 0x456 from tick 9.
  h.publish(nullptr, 12, rows + 2, 1, 0);
  EXPECT_EQ(s_sync, -1);  // a guest's sample carries no host bytes
  EXPECT_EQ(s_published[1], 0x456);
  EXPECT_EQ(s_published[0], 0x789);
  h.admit_sample(nullptr, 0, 0, &e);
  h.publish(nullptr, 13, rows, 1, 0);
  EXPECT_EQ(s_sync, 0x3412);
}

TEST_F(RbHostAdapter, ResimulationRewindsAudioAndDrawsNothing) {
  const hnet_rb_host h = snes_netplay_rb_host_table();
  ASSERT_TRUE(dsp_set_output_voices(g_snes->apu->dsp, 0x01));
  // Starting from 1 as well as 0 shows that resim_end puts the earlier flag back and does not
  // simply clear it.
  for (uint8_t before : {0, 1}) {
    g_snes->resimulating = before;
    const uint32_t cursor = RtlAudioProducerCursor();
    h.resim_begin(nullptr);
    EXPECT_EQ(g_snes->resimulating, 1);
    EXPECT_EQ(g_snes->apu->dsp->side->suspended, 1);
    for (int f = 0; f < 3; f++) c.frame(0);
    // The cursor has to move during the three frames, or finding it unchanged after resim_end
    // would prove nothing.
    EXPECT_NE(RtlAudioProducerCursor(), cursor);
    h.resim_end(nullptr);
    EXPECT_EQ(RtlAudioProducerCursor(), cursor);
    EXPECT_EQ(g_snes->resimulating, before);
    EXPECT_EQ(g_snes->apu->dsp->side->suspended, 0);
  }
  // The last pass leaves the flag at 1, so it is cleared by hand.
  g_snes->resimulating = 0;
  dsp_set_output_voices(g_snes->apu->dsp, 0xFF);
}

TEST_F(RbHostAdapter, SnapshotsGoThroughTheRingAndASecondStartIsFresh) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_netplay_rb_start(), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: RB start with no session binding — call snes_netplay_rb_bind() before "
                     "snes_netplay_rb_start().\n"),
            std::string::npos)
      << err;
  bind(&seats);
  testing::internal::CaptureStderr();
  ASSERT_EQ(snes_netplay_rb_start(), 1);
  testing::internal::GetCapturedStderr();
  // Expects the default depth, so the environment must not set another usable one in either depth
  // variable.
  EXPECT_EQ(snes_netplay_rb_depth(), 40u);
  const hnet_rb_host h = snes_netplay_rb_host_table();
  uint32_t oldest = 0;
  EXPECT_EQ(h.snap_oldest(nullptr, &oldest), 0);
  // Each digest is taken right before its save, so snapshot 5 holds the state before the 0x0F0
  // frame and snapshot 6 the state after it.
  const uint32_t at5 = snes_state_digest(0);
  ASSERT_EQ(h.snap_save(nullptr, 5), 1);
  c.frame(0x0F0);
  const uint32_t at6 = snes_state_digest(0);
  ASSERT_EQ(h.snap_save(nullptr, 6), 1);
  c.frame(0x00F);
  // The live state has to differ from snapshot 6 by now, or loading it later could pass without
  // restoring anything.
  EXPECT_NE(snes_state_digest(0), at6);
  EXPECT_EQ(snes_netplay_rb_ring_count(), 2u);
  EXPECT_EQ(h.snap_has(nullptr, 5), 1);
  EXPECT_EQ(h.snap_has(nullptr, 7), 0);
  EXPECT_EQ(h.snap_oldest(nullptr, &oldest), 1);
  EXPECT_EQ(oldest, 5u);
  ASSERT_EQ(h.snap_load(nullptr, 5), 1);
  EXPECT_EQ(snes_state_digest(0), at5);
  // Going back to 5 did not discard 6; newer snapshots go only through snap_drop_after, which
  // keeps the frame it is given.
  ASSERT_EQ(h.snap_load(nullptr, 6), 1);
  EXPECT_EQ(snes_state_digest(0), at6);
  EXPECT_EQ(h.snap_load(nullptr, 7), 0);
  h.snap_drop_after(nullptr, 5);
  EXPECT_EQ(snes_netplay_rb_ring_count(), 1u);
  testing::internal::CaptureStderr();
  // Started again with no shutdown in between, while frame 5 is still held; the table fetched
  // earlier must now see the empty ring.
  ASSERT_EQ(snes_netplay_rb_start(), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(snes_netplay_rb_ring_count(), 0u);
  EXPECT_EQ(h.snap_has(nullptr, 5), 0);
  snes_netplay_rb_shutdown();
  EXPECT_EQ(h.snap_save(nullptr, 8), 0);  // no ring after the shutdown
}

}  // namespace
}  // namespace np_test
