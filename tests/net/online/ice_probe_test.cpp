// Round-trip probes and blob transfer: timing and datagram rules over the
// in-memory ICE fake with the driven clock; one probe and one blob over
// real libnice agents on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "net/online/ice_nice.h"
#include "net/online/ice_probe.h"
#include "platform/clock.h"
#include "tests/fakes/fake_ice_agent.h"
#include "tests/net/online/nice_pair.h"

namespace {

// Reads a little-endian value by starting at the highest byte. The bytes 00 04 followed by six
// zeros give 4 << 8, which is 1024.
uint64_t rd64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

// The block comes from malloc because hnet_ice_xfer_queue_blob takes it over, even when it refuses
// it. A size of 0 still allocates one byte, so the pointer is not null merely because the blob is
// empty.
uint8_t* bytes_of(size_t n, uint8_t seed) {
  uint8_t* b = (uint8_t*)malloc(n ? n : 1);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 31 + seed);
  return b;
}

class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_clock_fake_begin(2'000'000'000'000ull);
    hnet_ice_set_agent_factory(fake_ice_agent_create);
  }
  void TearDown() override {
    // The factory is shared by the whole process, so it is reset here to keep the fake agent out
    // of later tests.
    hnet_ice_set_agent_factory(nullptr);
    platform_clock_fake_end();
  }
  static void advance(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }
};

class IceXfer : public FakeClockTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first: the two transfers get their agents from the factory it
    // installs and take their start time from the clock it drives.
    FakeClockTest::SetUp();
    HNetIceConfig c = {};
    ASSERT_EQ(hnet_ice_xfer_open(&a_, &c, nullptr, nullptr), 0);
    ASSERT_EQ(hnet_ice_xfer_open(&b_, &c, nullptr, nullptr), 0);
    fake_ice_connect(fake_ice_of(a_->agent), fake_ice_of(b_->agent));
  }
  void TearDown() override {
    // Both transfers close before the base class removes the factory and the driven clock they
    // were opened with.
    hnet_ice_xfer_close(&a_);
    hnet_ice_xfer_close(&b_);
    FakeClockTest::TearDown();
  }
  static FakeIceAgent* F(HNetIceXfer* x) { return fake_ice_of(x->agent); }
  // Offsets and chunk lengths of the DATA datagrams waiting for x.
  static std::vector<std::pair<uint64_t, int>> pending_data(HNetIceXfer* x) {
    // Looks at the fake's ring without consuming it, oldest first. Byte 7, after the mark HNETXF1,
    // is the kind, 1 for DATA; the offset is at byte 20 and the chunk starts at byte 30, hence
    // length minus 30.
    std::vector<std::pair<uint64_t, int>> v;
    FakeIceAgent* f = F(x);
    for (int i = 0; i < f->ring_count; i++)
      if (f->ring[i].data[7] == 1) v.push_back({rd64(f->ring[i].data + 20), (int)f->ring[i].length - 30});
    return v;
  }
  static std::vector<uint64_t> pending_acks(HNetIceXfer* x) {
    // An ACK is kind 2, with the count of bytes received in order at byte 12.
    std::vector<uint64_t> v;
    FakeIceAgent* f = F(x);
    for (int i = 0; i < f->ring_count; i++)
      if (f->ring[i].data[7] == 2) v.push_back(rd64(f->ring[i].data + 12));
    return v;
  }
  static void drop_first(HNetIceXfer* x) {
    FakeIceAgent* f = F(x);
    // Needs at least one waiting datagram: with a count of 0 the size would wrap to a huge number.
    memmove(&f->ring[0], &f->ring[1], (size_t)(f->ring_count - 1) * sizeof f->ring[0]);
    f->ring_count--;
  }
  void inject(HNetIceXfer* x, const uint8_t* d, size_t n) { fake_ice_inject(F(x), d, n); }
  void inject_data(HNetIceXfer* x, uint32_t id, uint64_t total, uint64_t off, size_t chunk) {
    // The buffer has room for the 30-byte header and the chunk. The chunk length travels in 16
    // bits, so chunk must stay below 65536.
    std::vector<uint8_t> c(chunk, 0x5A), d(30 + chunk);
    inject(x, d.data(), hnet_ice_xfer_build_data(d.data(), id, total, off, c.data(), (uint16_t)chunk));
  }
  // The oldest completed blob, taken; false when none waits.
  static bool take(HNetIceXfer* x, std::vector<uint8_t>* out) {
    uint8_t* got = nullptr;
    uint64_t len = 0;
    if (hnet_ice_xfer_take_blob(x, &got, &len) != 1) return false;
    // The completed blob belongs to the caller once taken, so it is copied out and then freed
    // here.
    out->assign(got, got + len);
    free(got);
    return true;
  }
  std::string failure(HNetIceXfer* x) {
    char t[96] = "";
    return hnet_ice_xfer_failed(x, t, sizeof t) ? t : "";
  }
  HNetIceXfer* a_ = nullptr;
  HNetIceXfer* b_ = nullptr;
};

TEST_F(IceXfer, ChunksOf1024AndCumulativeAcks) {
  uint8_t* blob = bytes_of(2500, 3);
  // The expected bytes are copied before queueing, because the transfer owns the blob afterwards.
  std::vector<uint8_t> want(blob, blob + 2500);
  ASSERT_EQ(hnet_ice_xfer_queue_blob(a_, blob, 2500), 0);
  EXPECT_EQ(hnet_ice_xfer_send_idle(a_), 0);
  hnet_ice_xfer_pump(a_);
  auto data = pending_data(b_);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0], std::make_pair((uint64_t)0, 1024));
  EXPECT_EQ(data[1], std::make_pair((uint64_t)1024, 1024));
  EXPECT_EQ(data[2], std::make_pair((uint64_t)2048, 452));
  hnet_ice_xfer_pump(b_);
  // Each DATA datagram gets its own ACK, carrying the total received in order so far and not the
  // chunk's size: 1024, 2048, then 2500. The last equals the blob's size, which makes the sender
  // idle.
  EXPECT_EQ(pending_acks(a_), (std::vector<uint64_t>{1024, 2048, 2500}));
  EXPECT_EQ(hnet_ice_xfer_progress(b_), 0);  // nothing queued, one blob waits
  hnet_ice_xfer_pump(a_);
  EXPECT_EQ(hnet_ice_xfer_send_idle(a_), 1);
  std::vector<uint8_t> got;
  ASSERT_TRUE(take(b_, &got));
  EXPECT_EQ(got, want);
  EXPECT_FALSE(take(b_, &got));
  EXPECT_EQ(hnet_ice_xfer_progress(b_), -1);
}

TEST_F(IceXfer, LostFirstChunkRewindsAfter200Ms) {
  ASSERT_EQ(hnet_ice_xfer_queue_blob(a_, bytes_of(2500, 1), 2500), 0);
  hnet_ice_xfer_pump(a_);
  drop_first(b_);
  hnet_ice_xfer_pump(b_);
  // With offset 0 lost, the chunks at 1024 and 2048 are out of order, so both are answered with 0.
  EXPECT_EQ(pending_acks(a_), (std::vector<uint64_t>{0, 0}));
  advance(199);
  // This pump also reads the two ACKs of 0. They bring no progress and do not restart the timer,
  // as the resend still comes at 200 ms after the first send, and it starts again from offset 0
  // with all three chunks.
  hnet_ice_xfer_pump(a_);
  EXPECT_TRUE(pending_data(b_).empty());
  advance(1);
  hnet_ice_xfer_pump(a_);
  auto data = pending_data(b_);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].first, 0u);
  hnet_ice_xfer_pump(b_);
  hnet_ice_xfer_pump(a_);
  EXPECT_EQ(hnet_ice_xfer_send_idle(a_), 1);
}

TEST_F(IceXfer, WindowKeepsAtMost16ChunksUnacknowledged) {
  // 40000 bytes make 40 chunks, the last of 64 bytes. With 16 in flight they need three windows of
  // 16, 16 and 8, so the limit of 20 rounds only stops a stalled transfer.
  uint8_t* blob = bytes_of(40000, 9);
  std::vector<uint8_t> want(blob, blob + 40000);
  ASSERT_EQ(hnet_ice_xfer_queue_blob(a_, blob, 40000), 0);
  hnet_ice_xfer_pump(a_);
  EXPECT_EQ(pending_data(b_).size(), 16u);
  hnet_ice_xfer_pump(a_);
  EXPECT_EQ(pending_data(b_).size(), 16u);  // nothing past the window
  for (int round = 0; round < 20 && !hnet_ice_xfer_send_idle(a_); round++) {
    EXPECT_LE(pending_data(b_).size(), 16u);
    hnet_ice_xfer_pump(b_);
    // A value of 0 or more means the receiver is working or holds a blob; -1 would mean nothing
    // there and -2 a failure.
    EXPECT_GE(hnet_ice_xfer_progress(b_), 0);
    hnet_ice_xfer_pump(a_);
  }
  EXPECT_EQ(hnet_ice_xfer_send_idle(a_), 1);
  std::vector<uint8_t> got;
  ASSERT_TRUE(take(b_, &got));
  EXPECT_EQ(got, want);
}

TEST_F(IceXfer, NewIdMidBlobDiscardsThePartialOne) {
  inject_data(b_, 7, 3000, 0, 1024);
  hnet_ice_xfer_pump(b_);
  // Progress is a whole percentage rounded down: 1024 of 3000 bytes is 34.1, reported as 34.
  EXPECT_EQ(hnet_ice_xfer_progress(b_), 34);
  inject_data(b_, 8, 100, 0, 100);
  inject_data(b_, 7, 3000, 1024, 1024);  // the old id again starts over: out of order, dropped
  hnet_ice_xfer_pump(b_);
  uint8_t* got = nullptr;
  uint64_t len = 0;
  ASSERT_EQ(hnet_ice_xfer_take_blob(b_, &got, &len), 1);
  EXPECT_EQ(len, 100u);
  free(got);
  EXPECT_EQ(hnet_ice_xfer_take_blob(b_, &got, &len), 0);
  EXPECT_EQ(pending_acks(a_).back(), 0u);  // the restarted id 7 has nothing in order
}

TEST_F(IceXfer, FifthCompletedBlobIsDropped) {
  // Each blob fits in one datagram, with sizes 10 to 50, and none is taken in between. The
  // receiver keeps four completed blobs, so the loop below finds 10, 20, 30 and 40 in order of
  // arrival and the 50 is gone.
  for (uint32_t id = 1; id <= 5; id++) inject_data(b_, id, 10 * id, 0, 10 * id);
  hnet_ice_xfer_pump(b_);
  for (uint64_t want = 10; want <= 40; want += 10) {
    uint8_t* got = nullptr;
    uint64_t len = 0;
    ASSERT_EQ(hnet_ice_xfer_take_blob(b_, &got, &len), 1);
    EXPECT_EQ(len, want);
    free(got);
  }
  uint8_t* got = nullptr;
  uint64_t len = 0;
  EXPECT_EQ(hnet_ice_xfer_take_blob(b_, &got, &len), 0);
}

TEST_F(IceXfer, FailDatagramsAndLocalFailures) {
  // Byte 8 gives the length of the reason text. A length of 0, a missing length byte, or 9
  // announced with only two bytes present all fall back to "peer failed"; only a text that is
  // wholly there is used.
  struct {
    std::vector<uint8_t> d;
    const char* text;
  } cases[] = {
      {{'H', 'N', 'E', 'T', 'X', 'F', '1', 3, 0}, "peer failed"},
      {{'H', 'N', 'E', 'T', 'X', 'F', '1', 3}, "peer failed"},
      {{'H', 'N', 'E', 'T', 'X', 'F', '1', 3, 9, 'b', 'o'}, "peer failed"},  // shorter than it says
      {{'H', 'N', 'E', 'T', 'X', 'F', '1', 3, 4, 'b', 'o', 'o', 'm'}, "boom"},
  };
  for (auto& c : cases) {
    // Failure is final for a transfer, so each case opens a new one. It has no peer: the state is
    // set by hand and the datagram put straight into its agent.
    HNetIceXfer* x = nullptr;
    HNetIceConfig cfg = {};
    ASSERT_EQ(hnet_ice_xfer_open(&x, &cfg, nullptr, nullptr), 0);
    fake_ice_set_state(fake_ice_of(x->agent), HNET_ICE_CONNECTED);
    fake_ice_inject(fake_ice_of(x->agent), c.d.data(), c.d.size());
    hnet_ice_xfer_pump(x);
    EXPECT_EQ(failure(x), c.text);
    EXPECT_EQ(hnet_ice_xfer_progress(x), -2);
    EXPECT_EQ(hnet_ice_xfer_queue_blob(x, bytes_of(4, 0), 4), -1);  // a failed transfer takes nothing
    hnet_ice_xfer_close(&x);
  }
  hnet_ice_xfer_fail(a_, nullptr);
  EXPECT_EQ(failure(a_), "transfer failed");
  hnet_ice_xfer_pump(b_);
  EXPECT_EQ(failure(b_), "transfer failed");  // the peer heard it
}

TEST_F(IceXfer, ConnectTimeoutAndIceFailure) {
  fake_ice_set_state(F(a_), HNET_ICE_CONNECTING);
  // No test time has passed since SetUp opened the transfer, so 24999 ms is the last moment before
  // the 25 s connect limit.
  advance(24999);
  hnet_ice_xfer_pump(a_);
  EXPECT_EQ(failure(a_), "");
  advance(1);
  hnet_ice_xfer_pump(a_);
  EXPECT_EQ(failure(a_), "ICE connect timed out");
  // The clock is already past 25 s for b_ as well, yet the reason given is the agent's own failure
  // and not the timeout.
  fake_ice_set_state(F(b_), HNET_ICE_FAILED);
  hnet_ice_xfer_pump(b_);
  EXPECT_EQ(failure(b_), "ICE failed");
  char path[16];
  hnet_ice_xfer_path(nullptr, path, sizeof path);
  EXPECT_STREQ(path, "unknown");
  EXPECT_EQ(hnet_ice_xfer_progress(nullptr), -1);
  EXPECT_EQ(hnet_ice_xfer_send_idle(nullptr), 1);
}

TEST_F(IceXfer, QueueLimitsAndEmptyBlob) {
  EXPECT_EQ(hnet_ice_xfer_queue_blob(a_, nullptr, 5), -1);
  ASSERT_EQ(hnet_ice_xfer_queue_blob(a_, nullptr, 0), 0);  // an empty blob
  // Fifteen more blobs join the empty one, filling the queue at 16.
  for (int i = 1; i < 16; i++) ASSERT_EQ(hnet_ice_xfer_queue_blob(a_, bytes_of(3, (uint8_t)i), 3), 0);
  EXPECT_EQ(hnet_ice_xfer_queue_blob(a_, bytes_of(3, 0), 3), -1);  // a 17th: freed, refused
  EXPECT_EQ(hnet_ice_xfer_progress(a_), 0);
  // Nothing is taken from b_ during the loop, so it drops blobs once four are waiting. The sender
  // still becomes idle, which shows that dropped blobs are acknowledged too.
  for (int round = 0; round < 40 && !hnet_ice_xfer_send_idle(a_); round++) {
    hnet_ice_xfer_pump(a_);
    hnet_ice_xfer_pump(b_);
  }
  EXPECT_EQ(hnet_ice_xfer_send_idle(a_), 1);
  uint8_t* got = nullptr;
  // Starts at 99 so that the check for 0 proves the length was written for the empty blob.
  uint64_t len = 99;
  ASSERT_EQ(hnet_ice_xfer_take_blob(b_, &got, &len), 1);
  EXPECT_EQ(len, 0u);
  free(got);
}

TEST_F(IceXfer, HostileDataIsRefusedOrDropped) {
  // Truncated, overlong chunk fields and wrong kinds: nothing answered.
  uint8_t d[2048] = {};
  // The result is an 80-byte datagram: 30 of header and 50 of chunk. Cut to 29 bytes it lacks part
  // of the header; cut to 79 it has one chunk byte fewer than it declares.
  size_t n = hnet_ice_xfer_build_data(d, 1, 100, 0, d + 100, 50);
  inject(b_, d, 29);
  inject(b_, d, n - 1);
  // The length field is little-endian, so 01 04 is 0x0401, or 1025, one over the largest chunk.
  // The datagram sent really has that size, so only the chunk limit can reject it.
  d[28] = 0x01;
  d[29] = 0x04;  // chunk length 1025
  inject(b_, d, 30 + 1025);
  const uint8_t odd[] = {'H', 'N', 'E', 'T', 'X', 'F', '1', 9, 0, 0, 0, 0};
  inject(b_, odd, sizeof odd);
  inject(b_, (const uint8_t*)"HNETXF", 6);
  uint8_t ack[20];
  inject(b_, ack, hnet_ice_xfer_build_ack(ack, 1, 5) - 1);
  hnet_ice_xfer_pump(b_);
  EXPECT_TRUE(pending_acks(a_).empty());
  EXPECT_EQ(failure(b_), "");

  // This datagram is well formed, but its 20 bytes exceed the announced total of 10. Unlike the
  // malformed ones above, which are ignored, it fails the whole transfer.
  inject_data(b_, 1, 10, 0, 20);
  hnet_ice_xfer_pump(b_);
  EXPECT_EQ(failure(b_), "chunk overrun");

  HNetIceXfer* x = nullptr;
  HNetIceConfig cfg = {};
  ASSERT_EQ(hnet_ice_xfer_open(&x, &cfg, nullptr, nullptr), 0);
  fake_ice_set_state(fake_ice_of(x->agent), HNET_ICE_CONNECTED);
  // A bare header with an empty chunk is enough to announce a total of 2^63 bytes. It goes to a
  // new transfer because b_ has already failed.
  n = hnet_ice_xfer_build_data(d, 1, 1ull << 63, 0, d, 0);
  fake_ice_inject(fake_ice_of(x->agent), d, n);
  hnet_ice_xfer_pump(x);
  EXPECT_EQ(failure(x), "package too large");
  hnet_ice_xfer_close(&x);
}

TEST_F(IceXfer, OwnersMaximumTotalRefusesBeforeAllocating) {
  hnet_ice_xfer_set_max_total(b_, 599);
  // The maximum is inclusive: a total of exactly 599 passes.
  inject_data(b_, 1, 599, 0, 599);
  hnet_ice_xfer_pump(b_);
  EXPECT_EQ(failure(b_), "");
  uint8_t* got = nullptr;
  uint64_t len = 0;
  ASSERT_EQ(hnet_ice_xfer_take_blob(b_, &got, &len), 1);
  free(got);
  // A total of 2^62 would be a valid allocation request under the default
  // rule; with the owner's maximum it fails at once.
  uint8_t d[64];
  size_t n = hnet_ice_xfer_build_data(d, 2, 1ull << 62, 0, d, 0);
  inject(b_, d, n);
  hnet_ice_xfer_pump(b_);
  EXPECT_EQ(failure(b_), "package too large");
  // No receive buffer exists, so the total was refused before any memory was requested for it.
  EXPECT_EQ(b_->rx, nullptr);
}

TEST_F(IceXfer, RepeatOfACompletedBlobIsAcknowledgedAgain) {
  ASSERT_EQ(hnet_ice_xfer_queue_blob(a_, bytes_of(2500, 4), 2500), 0);
  hnet_ice_xfer_pump(a_);
  hnet_ice_xfer_pump(b_);
  F(a_)->ring_count = 0;  // every ACK lost
  advance(200);
  hnet_ice_xfer_pump(a_);  // resends from 0
  // b_ already completed this id, so the repeated chunks only produce new ACKs. Without these the
  // sender would keep resending.
  hnet_ice_xfer_pump(b_);
  hnet_ice_xfer_pump(a_);
  EXPECT_EQ(hnet_ice_xfer_send_idle(a_), 1);
  uint8_t* got = nullptr;
  uint64_t len = 0;
  ASSERT_EQ(hnet_ice_xfer_take_blob(b_, &got, &len), 1);
  free(got);
  EXPECT_EQ(hnet_ice_xfer_take_blob(b_, &got, &len), 0);  // not completed twice
}

class IceRtt : public FakeClockTest {
 protected:
  void TearDown() override {
    hnet_ice_rtt_close(&a_);
    hnet_ice_rtt_close(&b_);
    FakeClockTest::TearDown();
  }
  static std::string path(HNetIceRtt* p) {
    char t[16];
    hnet_ice_rtt_selected_path(p, t, sizeof t);
    return t;
  }
  HNetIceRtt* a_ = nullptr;
  HNetIceRtt* b_ = nullptr;
};

TEST_F(IceRtt, KeepsTheSmallestReply) {
  HNetIceConfig prober = {};
  // The side that gathers at once is the one that pings; the other, left at 0, only answers.
  prober.gather_now = 1;
  HNetIceConfig answerer = {};
  ASSERT_EQ(hnet_ice_rtt_open(&a_, &prober, nullptr, nullptr), 0);
  ASSERT_EQ(hnet_ice_rtt_open(&b_, &answerer, nullptr, nullptr), 0);
  FakeIceAgent* fa = fake_ice_of(a_->agent);
  FakeIceAgent* fb = fake_ice_of(b_->agent);
  fake_ice_connect(fa, fb);
  EXPECT_EQ(path(a_), "pending");
  // One-way delays of 20 and 30 ms give round trips of 40 and 60. Two samples are counted, and the
  // smaller, 40, is kept.
  for (uint32_t one_way : {20u, 30u}) {
    fake_ice_set_link(fa, 0, one_way, 0, 1);
    fake_ice_set_link(fb, 0, one_way, 0, 1);
    hnet_ice_rtt_pump(a_);  // ping
    advance(one_way);
    hnet_ice_rtt_pump(b_);  // reply
    advance(one_way);
    hnet_ice_rtt_pump(a_);
    // Fills each round up to 250 ms of test time, 210 after the first and 190 after the second, so
    // that the next ping is due when the loop comes round.
    advance(250 - 2 * one_way);
  }
  EXPECT_EQ(hnet_ice_rtt_ms(a_), 40);
  EXPECT_EQ(hnet_ice_rtt_samples(a_), 2);
  EXPECT_EQ(hnet_ice_rtt_samples(b_), 0);  // the answering side does not ping
  EXPECT_EQ(path(a_), "host");
  EXPECT_EQ(hnet_ice_rtt_state(a_), HNET_ICE_CONNECTED);
  EXPECT_EQ(path(nullptr), "none");
  EXPECT_EQ(hnet_ice_rtt_ms(nullptr), -1);
}

TEST_F(IceRtt, TurnFallbackOnceAfter3500Ms) {
  HNetIceConfig c = {};
  c.turn_host = "127.0.0.1";
  c.turn_user = "u";
  c.turn_password = "p";
  c.gather_now = 1;
  ASSERT_EQ(hnet_ice_rtt_open(&a_, &c, nullptr, nullptr), 0);
  FakeIceAgent* f = fake_ice_of(a_->agent);
  fake_ice_set_state(f, HNET_ICE_CONNECTING);
  advance(3499);
  hnet_ice_rtt_pump(a_);
  EXPECT_EQ(f->restarts, 0);
  advance(1);
  hnet_ice_rtt_pump(a_);
  EXPECT_EQ(f->restarts, 1);
  EXPECT_EQ(f->force_relay, 1);
  EXPECT_EQ(path(a_), "pending");
  // Puts the agent back to connecting after the fallback. Another 10 s passes the 3500 ms mark
  // again, but the restart count stays at 1.
  fake_ice_set_state(f, HNET_ICE_CONNECTING);
  advance(10000);
  hnet_ice_rtt_pump(a_);
  EXPECT_EQ(f->restarts, 1);

  ASSERT_EQ(hnet_ice_rtt_open(&b_, &c, nullptr, nullptr), 0);
  FakeIceAgent* g = fake_ice_of(b_->agent);
  // An agent that has already failed gets no relay restart, although the same TURN settings are
  // present and 5 s go by.
  fake_ice_set_state(g, HNET_ICE_FAILED);
  hnet_ice_rtt_pump(b_);
  EXPECT_EQ(path(b_), "failed");
  advance(5000);
  hnet_ice_rtt_pump(b_);
  EXPECT_EQ(g->restarts, 0);
}

// Over libnice in real time: one probe pair and one blob. Two sides of
// one kind (probe or transfer), the first gathering at once, with their
// signals carried to each other on this thread.
template <typename T>
struct NiceSides {
  // Collects one side's signals in order. The callback only queues them, so neither side is
  // entered from inside the other's pump.
  struct Carrier {
    std::deque<HNetIceSignal> q;
    static void emit(void* user, const HNetIceSignal* s) { ((Carrier*)user)->q.push_back(*s); }
  };
  typedef int (*OpenFn)(T**, const HNetIceConfig*, HNetIceSignalFn, void*);
  T* a = nullptr;
  T* b = nullptr;
  Carrier ca, cb;
  // Both pointers have no default and must be set before Run, which calls them at once.
  void (*pump)(T*);
  void (*push)(T*, const HNetIceSignal*);
  // Each side is given the address of its Carrier, so this object must stay where it is from Open
  // until both sides are closed.
  bool Open(OpenFn open) {
    HNetIceConfig c = {};
    c.bind_address = "127.0.0.1";
    c.gather_now = 1;
    bool ok = open(&a, &c, Carrier::emit, &ca) == 0;
    c.gather_now = 0;
    return ok && open(&b, &c, Carrier::emit, &cb) == 0;
  }
  static void carry(Carrier* from, T* to, void (*push)(T*, const HNetIceSignal*)) {
    while (!from->q.empty()) {
      HNetIceSignal s = from->q.front();
      from->q.pop_front();
      // A signal is emitted from the sender's point of view, so its type is mapped to the one the
      // receiving side expects before it is pushed.
      s.type = nice_test::peer_type(s.type);
      push(to, &s);
    }
  }
  // Pumps both sides until done() holds or the time is up.
  template <typename Done>
  bool Run(int timeout_ms, Done done) {
    // Uses real time, because libnice works on real sockets here and no driven clock is installed.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      pump(a);
      pump(b);
      carry(&ca, b, push);
      carry(&cb, a, push);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
};

class IceProbeNice : public ::testing::Test {
 protected:
  void SetUp() override { hnet_ice_set_agent_factory(hnet_ice_nice_create); }
  void TearDown() override { hnet_ice_set_agent_factory(nullptr); }
};
using IceRttNice = IceProbeNice;
using IceXferNice = IceProbeNice;

TEST_F(IceRttNice, MeasuresOverLoopback) {
  NiceSides<HNetIceRtt> p;
  p.pump = hnet_ice_rtt_pump;
  p.push = hnet_ice_rtt_push_signal;
  ASSERT_TRUE(p.Open(hnet_ice_rtt_open));
  EXPECT_TRUE(p.Run(10000, [&] { return hnet_ice_rtt_samples(p.a) >= 3; }));
  // A loopback round trip can take less than a millisecond, so 0 is a valid result; -1 is what a
  // null handle gives.
  EXPECT_GE(hnet_ice_rtt_ms(p.a), 0);
  EXPECT_LT(hnet_ice_rtt_ms(p.a), 1000);
  char path[16];
  hnet_ice_rtt_selected_path(p.a, path, sizeof path);
  EXPECT_STREQ(path, "host");
  hnet_ice_rtt_close(&p.a);
  hnet_ice_rtt_close(&p.b);
}

TEST_F(IceXferNice, MovesABlobOverLoopback) {
  NiceSides<HNetIceXfer> p;
  p.pump = hnet_ice_xfer_pump;
  p.push = hnet_ice_xfer_push_signal;
  ASSERT_TRUE(p.Open(hnet_ice_xfer_open));
  // 300000 bytes make 293 chunks, more than 18 windows of 16, so the blob can only arrive if ACKs
  // flow back throughout.
  const size_t size = 300000;
  uint8_t* blob = bytes_of(size, 77);
  std::vector<uint8_t> want(blob, blob + size);
  ASSERT_EQ(hnet_ice_xfer_queue_blob(p.a, blob, size), 0);
  uint8_t* got = nullptr;
  uint64_t len = 0;
  // The condition itself takes the blob. Run stops at the first success, so got and len are kept,
  // and the test frees the buffer after comparing.
  ASSERT_TRUE(p.Run(20000, [&] { return hnet_ice_xfer_take_blob(p.b, &got, &len) == 1; }));
  EXPECT_EQ(std::vector<uint8_t>(got, got + len), want);
  free(got);
  char path[16];
  hnet_ice_xfer_path(p.a, path, sizeof path);
  EXPECT_STREQ(path, "host");
  hnet_ice_xfer_close(&p.a);
  hnet_ice_xfer_close(&p.b);
}

}  // namespace
