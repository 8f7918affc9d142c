// Session rollback control channel: sends only while running, the queues'
// de-duplication, eviction and overflow rules, the resync epoch and the
// peer filter, rows on the wire, mod-set messages and the statistics.
#include <gtest/gtest.h>

#include <string>

#include "net/session_internal.h"
#include "tests/net/session_harness.h"

namespace session_test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Counts the matches so that a test can tell a warning printed once from one printed repeatedly.
// The search resumes one character after a match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The helpers build datagrams by hand and feed them through the session's normal pump. The sender
// is a free parameter, so a test can speak for any seat, including the session's own.
class RbChannel : public SessionTest {
 protected:
  // Delivers an encoded rollback control datagram tagged with a resync epoch.
  static void deliver(hnet_session* s, uint8_t* b, int n, uint16_t epoch = 0) {
    // A failed ASSERT returns from this helper only and the calling test carries on. It still
    // keeps a failed encode from being tagged and injected.
    ASSERT_GT(n, 0);
    // The array's size is lost in the pointer, so `b` must have room for HNET_MAX_DATAGRAM bytes.
    n = hnet_proto_tag_rb_epoch(b, n, HNET_MAX_DATAGRAM, epoch);
    inject(s, b, n);
    hnet_session_pump(s);
  }
  // Two epochs are at work: `epoch` is the episode number in the message body, while `tag` is the
  // resync epoch that decides whether the session accepts the message at all. Varying arg0 makes
  // messages distinct for the de-duplication.
  static void sync_from(hnet_session* s, uint8_t sender, uint32_t epoch, uint32_t arg0 = 1, uint16_t tag = 0) {
    uint8_t b[HNET_MAX_DATAGRAM];
    deliver(s, b, hnet_proto_encode_rb_sync(b, sizeof b, HNET_PROTO_MAGIC, SID, sender, epoch, arg0, 2, 3, 4, 1, 0),
            tag);
  }
  static void baseline_from(hnet_session* s, uint8_t sender, uint32_t epoch, uint32_t load, uint32_t d0) {
    uint8_t b[HNET_MAX_DATAGRAM];
    // The four words are consecutive, so a d0 of 200 must come back with a last word of 203.
    uint32_t d[4] = {d0, d0 + 1, d0 + 2, d0 + 3};
    deliver(s, b, hnet_proto_encode_rb_baseline(b, sizeof b, HNET_PROTO_MAGIC, SID, sender, epoch, load, d));
  }
  static void commit_from(hnet_session* s, uint8_t sender, uint32_t tick) {
    uint8_t b[HNET_MAX_DATAGRAM];
    // The digest is three times the tick, which lets a test check that a taken tick and digest
    // belong together.
    deliver(s, b, hnet_proto_encode_rb_frame_commit(b, sizeof b, HNET_PROTO_MAGIC, SID, sender, tick, tick * 3));
  }
  static void resolved_from(hnet_session* s, uint8_t sender, uint32_t tick) {
    uint8_t b[HNET_MAX_DATAGRAM];
    deliver(s, b, hnet_proto_encode_rb_resolved(b, sizeof b, HNET_PROTO_MAGIC, SID, sender, tick));
  }
  // `sender` and `seat` are separate so that a test can have one seat try to seal another's rows.
  // The message covers load 10 to target 12 and carries a single row, starting at tick 0.
  static void seal_from(hnet_session* s, uint8_t sender, uint8_t seat, uint32_t epoch) {
    uint8_t b[HNET_MAX_DATAGRAM];
    hnet_rb_packed_row row = {0x123, 1, 2, 3, 0, 1, 4, 5};
    deliver(s, b, hnet_proto_encode_rb_seal_rows(b, sizeof b, HNET_PROTO_MAGIC, SID, sender, epoch, 10, 12, seat, 0,
                                                 &row, 1));
  }
  // Takes until the queue is empty and returns how many messages it held. Null is accepted for
  // outputs the caller does not want.
  static int drain_sync(hnet_session* s) {
    int n = 0;
    while (hnet_session_take_rb_sync(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) n++;
    return n;
  }
};

// Every send must fail with -1 until the host's START has arrived, and a null session is refused
// as well.
TEST_F(RbChannel, SendsNeedARunningSessionAndCarryTheResyncEpoch) {
  hnet_session* s = make_solo(2, 1);
  hnet_input_row row = {};
  uint32_t d[4] = {};
  EXPECT_EQ(hnet_session_send_rb_frame_commit(s, 1, 2), -1);
  EXPECT_EQ(hnet_session_send_rb_sync(s, 1, 2, 3, 4, 5, 6, 7), -1);
  EXPECT_EQ(hnet_session_send_rb_seal_rows(s, 1, 2, 3, 1, 0, &row, 1), -1);
  EXPECT_EQ(hnet_session_send_rb_baseline(s, 1, 2, d), -1);
  EXPECT_EQ(hnet_session_send_rb_post(s, 1, 2, 3, 4, 1), -1);
  EXPECT_EQ(hnet_session_send_rb_resolved(s, 1), -1);
  EXPECT_EQ(hnet_session_send_modset(s, "a"), -1);
  EXPECT_EQ(hnet_session_send_rb_frame_commit(nullptr, 1, 2), -1);
  uint8_t b[64];
  inject(s, b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
  hnet_session_pump(s);
  sent(s);
  // The session is running now, so this refusal comes from the null rows with a count of 1.
  EXPECT_EQ(hnet_session_send_rb_seal_rows(s, 1, 2, 3, 1, 0, nullptr, 1), -1);
  // Raises the resync epoch from 0 to 1, and the commit sent next must carry the new value.
  hnet_session_hard_resync(s);
  ASSERT_EQ(hnet_session_send_rb_frame_commit(s, 7, 8), 0);
  std::vector<hnet_msg> out = sent(s);
  ASSERT_EQ(count_type(out, HNET_MSG_RB_FRAME_COMMIT), 1);
  for (const hnet_msg& m : out) {
    if (m.type == HNET_MSG_RB_FRAME_COMMIT) {
      EXPECT_EQ(m.resync_epoch, 1);
    }
  }
}

TEST_F(RbChannel, AMessageTooLongForTheWireIsRefused) {
  hnet_session* s = running_guest();
  // With 1300 bytes of capacity, the limit met below is the 1200-byte datagram and not the end of
  // the buffer.
  static uint8_t b[1300];
  int n = hnet_proto_encode_rb_frame_commit(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, 1, 1);
  // The epoch tag adds two bytes to a rollback message.
  EXPECT_EQ(session_frame(s, b, n, sizeof b), n + 2);
  // A rollback type grown to 1,199 bytes would be 1,201 once tagged.
  memset(b, 0, sizeof b);
  // The type is read from byte 4. Marking the zeroed buffer as a rollback type is what brings in
  // the two-byte tag: 1199 bytes would fit by themselves, 1201 do not.
  b[4] = HNET_MSG_RB_SYNC;
  CaptureStderr();
  EXPECT_EQ(session_frame(s, b, 1199, sizeof b), -1);
  EXPECT_EQ(session_send(s, b, 1199, sizeof b), -1);
  EXPECT_NE(GetCapturedStderr().find("longer than 1200 bytes"), std::string::npos);
}

// Each queue gets a message first, so that the zeros after the resync prove it was emptied.
TEST_F(RbChannel, AHardResyncEmptiesTheQueuesAndLateOldEpochMessagesAreDropped) {
  hnet_session* s = running_guest();
  uint8_t b[HNET_MAX_DATAGRAM];
  sync_from(s, 0, 1);
  baseline_from(s, 0, 1, 10, 100);
  commit_from(s, 0, 5);
  resolved_from(s, 0, 5);
  seal_from(s, 0, 0, 1);
  deliver(s, b, hnet_proto_encode_rb_post(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 1, 12, 9, 9, 1));
  inject(s, b, hnet_proto_encode_modset(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, "mods"));
  inject(s, b, hnet_proto_encode_sio_multi_xfer(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 1, 2, 3, 4));
  hnet_session_pump(s);
  uint32_t t = 0;
  ASSERT_EQ(hnet_session_take_rb_frame_commit(s, &t, nullptr), 1);
  EXPECT_EQ(hnet_session_rb_last_take_from(s), 0);
  // The earlier commit has just been taken, so another is queued for the resync to clear.
  commit_from(s, 0, 6);

  hnet_session_hard_resync(s);
  // The sender of the last take is forgotten too, and -1 stands for none.
  EXPECT_EQ(hnet_session_rb_last_take_from(s), -1);
  EXPECT_EQ(drain_sync(s), 0);
  EXPECT_EQ(hnet_session_take_rb_baseline(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(hnet_session_take_rb_post(s, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(hnet_session_take_rb_frame_commit(s, nullptr, nullptr), 0);
  EXPECT_EQ(hnet_session_take_rb_resolved(s, nullptr), 0);
  EXPECT_EQ(hnet_session_take_rb_seal_rows(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  sync_from(s, 0, 2, 1, 0);  // the old run's
  EXPECT_EQ(drain_sync(s), 0);
  // The message dropped above is sent again unchanged except for its tag of 1, the current epoch,
  // and is now queued.
  sync_from(s, 0, 2, 1, 1);
  EXPECT_EQ(drain_sync(s), 1);
  // Mod sets and the SIO queue outlive the resync.
  char text[16];
  EXPECT_EQ(hnet_session_take_modset(s, text, sizeof text), 1);
  EXPECT_STREQ(text, "mods");
  uint32_t arg32 = 0;
  EXPECT_EQ(hnet_session_poll_sio_multi_xfer(s, nullptr, &arg32, nullptr, nullptr), 1);
  EXPECT_EQ(arg32, 2u);
}

// Identical sync messages collapse into one entry. When 32 are waiting, further ones are dropped
// and counted, while those already queued stay.
TEST_F(RbChannel, SyncIsQueuedOnceAndTheQueueOverflowIsReported) {
  hnet_session* s = running_guest();
  sync_from(s, 0, 1);
  sync_from(s, 0, 1);
  EXPECT_EQ(s->q_sync.count, 1u);
  drain_sync(s);
  CaptureStderr();
  // arg0 = 1 repeats the message drained above and is queued again, so de-duplication compares
  // only with what is still waiting. The values 0 to 31 fill the queue and 32 is the first drop.
  for (uint32_t i = 0; i < 33; i++) sync_from(s, 0, 1, i);
  std::string first = GetCapturedStderr();
  EXPECT_EQ(s->q_sync.count, 32u);
  EXPECT_EQ(hnet_session_rb_ctrl_dropped(s), 1u);
  EXPECT_EQ(occurrences(first, "halcyn_net: RB_SYNC dropped -- episode-control queue full (32 entries, 1 dropped"),
            1u);
  CaptureStderr();
  for (uint32_t i = 100; i < 164; i++) sync_from(s, 0, 1, i);  // drops 2 to 65
  std::string more = GetCapturedStderr();
  // The warning appears at the first drop and again 64 drops later, so a steady overflow does not
  // flood stderr, while the counter still includes each drop.
  EXPECT_EQ(occurrences(more, "RB_SYNC dropped"), 1u);  // the 65th drop
  EXPECT_NE(more.find("65 dropped this session"), std::string::npos);
  uint32_t arg0 = 99;
  ASSERT_EQ(hnet_session_take_rb_sync(s, nullptr, &arg0, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(arg0, 0u);  // oldest first
}

// Baselines match on sender, epoch and load, so a repeat with new digests replaces the waiting
// entry. Posts do the same by their target tick.
TEST_F(RbChannel, BaselineAndPostAreUpdatedInPlaceAndNewerEpochsEvictOlderOnes) {
  hnet_session* s = running_guest();
  baseline_from(s, 0, 5, 10, 100);
  baseline_from(s, 0, 5, 10, 200);  // same sender, epoch and load
  EXPECT_EQ(s->q_baseline.count, 1u);
  uint32_t d0 = 0, d3 = 0;
  ASSERT_EQ(hnet_session_take_rb_baseline(s, nullptr, nullptr, &d0, nullptr, nullptr, &d3), 1);
  EXPECT_EQ(d0, 200u);
  EXPECT_EQ(d3, 203u);

  uint8_t b[HNET_MAX_DATAGRAM];
  deliver(s, b, hnet_proto_encode_rb_post(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 5, 12, 1, 2, 0));
  deliver(s, b, hnet_proto_encode_rb_post(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 5, 12, 7, 8, 1));
  // Target 13 instead of 12 makes this a separate entry, hence a count of 2.
  deliver(s, b, hnet_proto_encode_rb_post(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 5, 13, 7, 8, 1));
  EXPECT_EQ(s->q_post.count, 2u);
  uint32_t digest = 0, word4 = 0;
  uint8_t flag = 0;
  ASSERT_EQ(hnet_session_take_rb_post(s, nullptr, nullptr, &digest, &word4, &flag), 1);
  EXPECT_EQ(digest, 7u);
  EXPECT_EQ(word4, 8u);
  EXPECT_EQ(flag, 1);

  // The loads 0 to 31 of episode 5 fill the queue exactly, so the next baseline has to push one
  // out or be dropped.
  for (uint32_t load = 0; load < 32; load++) baseline_from(s, 0, 5, load, 0);
  baseline_from(s, 0, 6, 99, 0);  // newer episode: the oldest of episode 5 gives way
  EXPECT_EQ(s->q_baseline.count, 32u);
  uint32_t epoch = 0, load = 0;
  // Load 0 gave way, so load 1 is now the oldest. Taking it frees a place, which the baseline with
  // load 100 fills again.
  ASSERT_EQ(hnet_session_take_rb_baseline(s, &epoch, &load, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(load, 1u);
  baseline_from(s, 0, 6, 100, 0);
  CaptureStderr();
  baseline_from(s, 0, 5, 101, 0);  // the head is not older: dropped
  EXPECT_NE(GetCapturedStderr().find("RB_BASELINE dropped"), std::string::npos);
  // Only the refused newcomer counts as dropped; the entry that gave way to a newer episode does
  // not.
  EXPECT_EQ(hnet_session_rb_ctrl_dropped(s), 1u);
}

// Commits overflow the opposite way to sync messages: the oldest gives way, without a warning. Of
// the ticks 0 to 256 only tick 0 is lost.
TEST_F(RbChannel, CommitsKeepTheNewest256AndResolvedKeepsTheLatestTickPerSeat) {
  hnet_session* s = running_host_of(3);
  CaptureStderr();
  for (uint32_t t = 0; t < 257; t++) commit_from(s, 1, t);
  EXPECT_TRUE(GetCapturedStderr().empty());
  uint32_t tick = 0, digest = 0;
  ASSERT_EQ(hnet_session_take_rb_frame_commit(s, &tick, &digest), 1);
  EXPECT_EQ(tick, 1u);
  EXPECT_EQ(digest, 3u);
  // Starts at 1 for the commit already taken. `tick` keeps its last value because the take that
  // finds the queue empty leaves it alone.
  int left = 1;
  while (hnet_session_take_rb_frame_commit(s, &tick, nullptr)) left++;
  EXPECT_EQ(left, 256);
  EXPECT_EQ(tick, 256u);

  resolved_from(s, 1, 10);
  resolved_from(s, 1, 12);
  // Tick 11 arrives after 12 and must not move seat 1 back. Seat 2 has an entry of its own, so its
  // lower tick 3 is kept.
  resolved_from(s, 1, 11);
  resolved_from(s, 2, 3);
  ASSERT_EQ(hnet_session_take_rb_resolved(s, &tick), 1);
  EXPECT_EQ(tick, 12u);
  EXPECT_EQ(hnet_session_rb_last_take_from(s), 1);
  ASSERT_EQ(hnet_session_take_rb_resolved(s, &tick), 1);
  EXPECT_EQ(tick, 3u);
  EXPECT_EQ(hnet_session_rb_last_take_from(s), 2);
  EXPECT_EQ(hnet_session_take_rb_resolved(s, &tick), 0);
}

// With the filter on seat 1, seat 2's sync, baseline and post are discarded, but its commit,
// resolved and seal messages still get through, so their consumers must be ready for any seat.
TEST_F(RbChannel, ThePeerSlotFiltersOnlySyncBaselineAndPost) {
  hnet_session* s = running_host_of(3);
  hnet_session_set_rb_peer_slot(s, 1);
  uint8_t b[HNET_MAX_DATAGRAM];
  sync_from(s, 2, 1);
  baseline_from(s, 2, 1, 10, 1);
  deliver(s, b, hnet_proto_encode_rb_post(b, sizeof b, HNET_PROTO_MAGIC, SID, 2, 1, 12, 1, 2, 0));
  commit_from(s, 2, 4);
  resolved_from(s, 2, 4);
  seal_from(s, 2, 2, 1);
  sync_from(s, 0, 1);  // our own wire slot
  EXPECT_EQ(s->q_sync.count, 0u);
  EXPECT_EQ(s->q_baseline.count, 0u);
  EXPECT_EQ(s->q_post.count, 0u);
  EXPECT_EQ(s->q_commit.count, 1u);
  EXPECT_EQ(s->q_resolved.count, 1u);
  EXPECT_EQ(s->q_seal.count, 1u);
  // Shows that the filter lets the chosen seat through, since the zero counts above would also
  // hold if everything were blocked.
  sync_from(s, 1, 1);
  EXPECT_EQ(s->q_sync.count, 1u);
}

TEST_F(RbChannel, SealRowsCrossTheWireAndOnlyTheirOwnSeatIsTaken) {
  make_ice_match(2);
  ASSERT_TRUE(run_until_running());
  hnet_input_row rows[30];
  for (int i = 0; i < 30; i++) {
    rows[i] = hnet_input_row{};
    // A tick that must not survive: a row's tick is not sent but rebuilt as the first tick plus
    // the index, so the receiver sees 16, 17 and so on.
    rows[i].tick = 999;
    // Values from 0x100 up need more than one byte, and the negative sticks below check that signs
    // survive the packing.
    rows[i].buttons = (uint16_t)(0x100 + i);
    rows[i].stick_x = (int8_t)-i;
    rows[i].stick_y = 5;
    rows[i].mode = 2;
    rows[i].predicted = i & 1;
    rows[i].present = 1;
    rows[i].aux_x = 7;
    rows[i].aux_y = -7;
  }
  // The call reports success even though it sends only ticks 16 to 39. A caller with more rows has
  // to send the rest itself, here from tick 40 on.
  ASSERT_EQ(hnet_session_send_rb_seal_rows(peer(0).s, 4, 100, 140, 0, 16, rows, 30), 0);  // cut to 24
  hnet_session_pump(peer(1).s);
  uint32_t epoch = 0, load = 0, target = 0, first = 0;
  uint8_t seat = 9;
  int count = 0;
  // The take has no capacity argument, so the array must hold HNET_SEAL_MAX_ROWS rows.
  hnet_input_row got[HNET_SEAL_MAX_ROWS];
  ASSERT_EQ(hnet_session_take_rb_seal_rows(peer(1).s, &epoch, &load, &target, &seat, &first, got, &count), 1);
  EXPECT_EQ(epoch, 4u);
  EXPECT_EQ(load, 100u);
  EXPECT_EQ(target, 140u);
  EXPECT_EQ(seat, 0);
  EXPECT_EQ(first, 16u);
  ASSERT_EQ(count, HNET_SEAL_MAX_ROWS);
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(got[i].tick, 16u + (uint32_t)i);
    EXPECT_EQ(got[i].buttons, rows[i].buttons);
    EXPECT_EQ(got[i].stick_x, rows[i].stick_x);
    EXPECT_EQ(got[i].predicted, rows[i].predicted);
    EXPECT_EQ(got[i].aux_y, -7);
    EXPECT_EQ(got[i].mode, 2);
  }
  EXPECT_EQ(hnet_session_rb_last_take_from(peer(1).s), 0);

  hnet_session* host = running_host_of(3);
  CaptureStderr();
  seal_from(host, 2, 1, 1);  // seat 2 sealing seat 1's rows
  EXPECT_NE(GetCapturedStderr().find("a peer seals only its own rows"), std::string::npos);
  EXPECT_EQ(host->q_seal.count, 0u);
  seal_from(host, 2, 2, 1);
  // An exact repeat of a waiting chunk is not queued a second time.
  seal_from(host, 2, 2, 1);  // the same chunk twice
  EXPECT_EQ(host->q_seal.count, 1u);
}

TEST_F(RbChannel, ModSetsAndTheirAnswers) {
  make_ice_match(2);
  ASSERT_TRUE(run_until_running());
  ASSERT_EQ(hnet_session_send_modset(peer(0).s, "0123456789"), 0);
  hnet_session_pump(peer(1).s);
  char small[8];
  // Ten characters and the terminator need 11 bytes. A mod-set text that does not fit is not
  // shortened: the take returns 0 and still consumes the message, so a larger buffer cannot fetch
  // it afterwards.
  EXPECT_EQ(hnet_session_take_modset(peer(1).s, small, sizeof small), 0);
  EXPECT_EQ(hnet_session_take_modset(peer(1).s, small, sizeof small), 0);  // the text was lost
  ASSERT_EQ(hnet_session_send_modset(peer(0).s, "abc"), 0);
  hnet_session_pump(peer(1).s);
  ASSERT_EQ(hnet_session_take_modset(peer(1).s, small, sizeof small), 1);
  EXPECT_STREQ(small, "abc");

  ASSERT_EQ(hnet_session_send_modset_ack(peer(1).s, 2, "missing pack"), 0);
  hnet_session_pump(peer(0).s);
  uint8_t answer = 0;
  ASSERT_EQ(hnet_session_take_modset_ack(peer(0).s, &answer, small, sizeof small), 1);
  EXPECT_EQ(answer, 2);
  // Unlike a mod set, an answer's text is shortened: seven characters and the terminator fill the
  // 8 bytes, and the answer code still arrives.
  EXPECT_STREQ(small, "missing");  // cut to the buffer
  EXPECT_EQ(hnet_session_rb_last_take_from(peer(0).s), 1);
  EXPECT_EQ(hnet_session_take_modset_ack(peer(0).s, &answer, small, sizeof small), 0);
  ASSERT_EQ(hnet_session_send_modset_ack(peer(1).s, 0, nullptr), 0);
  hnet_session_pump(peer(0).s);
  // An answer can be sent without a text and taken without a buffer, when only the code matters.
  ASSERT_EQ(hnet_session_take_modset_ack(peer(0).s, &answer, nullptr, 0), 1);
  EXPECT_EQ(answer, 0);

  ASSERT_EQ(hnet_session_send_sio_multi_xfer(peer(0).s, 1, 2, 3, 4), 0);
  hnet_session_pump(peer(1).s);
  uint16_t w1 = 0;
  uint8_t a8 = 0;
  ASSERT_EQ(hnet_session_poll_sio_multi_xfer(peer(1).s, &a8, nullptr, nullptr, &w1), 1);
  EXPECT_EQ(a8, 1);
  EXPECT_EQ(w1, 4);
  // Nothing removes the second copy, so a reader of this queue must cope with seeing the same
  // transfer twice.
  EXPECT_EQ(hnet_session_poll_sio_multi_xfer(peer(1).s, &a8, nullptr, nullptr, &w1), 1);  // sent twice
  EXPECT_EQ(hnet_session_poll_sio_multi_xfer(peer(1).s, &a8, nullptr, nullptr, &w1), 0);
}

TEST_F(RbChannel, StatisticsOfLanAndIceSessions) {
  make_lan_match(2);
  ASSERT_TRUE(run_until_running());
  ASSERT_TRUE(run_ticks(20, 2000));
  hnet_session_stats st;
  // Filled with a non-zero pattern so that the zeros and empty strings expected below must have
  // been written by the call.
  memset(&st, 0x7F, sizeof st);
  hnet_session_get_stats(peer(1).s, &st);
  EXPECT_STREQ(st.path, "lan");
  EXPECT_EQ(st.ice_state, 0);
  EXPECT_EQ(st.local_seat, 1);
  EXPECT_EQ(st.seats, 2);
  EXPECT_EQ(st.running, 1);
  EXPECT_EQ(st.tick, 20u);
  EXPECT_EQ(st.admitted, 20u);
  EXPECT_EQ(st.peer_rx_age_ms[1], -1);  // the local seat
  EXPECT_EQ(st.peer_rx_age_ms[2], -1);  // no such seat
  EXPECT_GE(st.peer_rx_age_ms[0], 0);
  EXPECT_GT(st.datagrams_rx, 0u);
  EXPECT_GT(st.bundles_tx, 0u);
  EXPECT_GE(st.remote_tip, 20u);
  // The lead is the distance from the local tick, 20 here, to the newest remote tick, and so
  // cannot be negative at this point.
  EXPECT_EQ(st.remote_lead, (int32_t)(st.remote_tip - 20u));
  EXPECT_EQ(st.xfer_busy, 0);
  EXPECT_STREQ(st.local_address, "");

  hnet_session* ice = running_guest();
  hnet_session_get_stats(ice, &st);
  EXPECT_STREQ(st.path, "host");
  EXPECT_EQ(st.ice_state, HNET_ICE_COMPLETED);
  EXPECT_STREQ(st.remote_address, "127.0.0.1:2");
  // `st` still holds the ICE session's values, so these checks prove that a null session clears
  // the structure instead of leaving it untouched.
  hnet_session_get_stats(nullptr, &st);
  EXPECT_EQ(st.tick, 0u);
  EXPECT_STREQ(st.path, "");
}

}  // namespace
}  // namespace session_test
