// Session state probes: the host's repeats with the replied mask, the
// guests' answers and their repeats, STATE_PROBE_DONE only after every
// target matched a sized probe, and the probe's hold on admission.
#include <gtest/gtest.h>

#include "tests/net/session_harness.h"

namespace session_test {
namespace {

class Probe : public SessionTest {
 protected:
  static void reply(hnet_session* s, uint8_t seat, uint8_t match, uint8_t kind = 0, uint32_t size = 64,
                    uint32_t value = 0xABCD) {
    uint8_t b[64];
    inject(s, b,
           hnet_proto_encode_state_probe_reply(b, sizeof b, HNET_PROTO_MAGIC, SID, seat, kind, 2, match, size, value));
    hnet_session_pump(s);
  }
  static void probe_from_host(hnet_session* s, uint8_t kind, uint32_t size, uint8_t replied = 0) {
    uint8_t b[64];
    inject(s, b,
           hnet_proto_encode_state_probe_ex(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, kind, 2, size, 0xABCD, replied));
    hnet_session_pump(s);
  }
  static std::vector<hnet_msg> of_type(hnet_session* s, int type) {
    std::vector<hnet_msg> out;
    for (const hnet_msg& m : sent(s))
      if (m.type == type) out.push_back(m);
    return out;
  }
};

TEST_F(Probe, HostRepeatsToTheSilentGuestsAndClosesOnlyWhenAllMatched) {
  hnet_session* host = running_host_of(3);
  ASSERT_TRUE(hnet_session_is_running(host));
  EXPECT_EQ(hnet_session_state_probe(host, 5, 2, 64, 0xABCD), -1);  // kind 5 is never probed
  EXPECT_EQ(hnet_session_state_probe(host, 0, 2, HNET_XFER_MAX_SIZE + 1, 0xABCD), -1);
  sent(host);
  ASSERT_EQ(hnet_session_state_probe(host, 0, 2, 64, 0xABCD), 0);
  std::vector<hnet_msg> probes = of_type(host, HNET_MSG_STATE_PROBE);
  ASSERT_EQ(probes.size(), 1u);  // sent at once
  EXPECT_EQ(probes[0].probe_replied_mask, 0);
  EXPECT_EQ(hnet_session_state_probe(host, 0, 2, 64, 1), -1);  // still waiting for replies
  EXPECT_EQ(hnet_session_try_admit(host, 0), 0);
  EXPECT_EQ(host->stall_code, (uint32_t)HNET_STALL_STATE_XFER);

  advance_ms(7);
  hnet_session_pump(host);
  EXPECT_TRUE(of_type(host, HNET_MSG_STATE_PROBE).empty());
  reply(host, 1, 1);
  reply(host, 1, 1, 0, 64, 0x1111);  // another probe's answer: ignored
  advance_ms(1);
  hnet_session_pump(host);
  probes = of_type(host, HNET_MSG_STATE_PROBE);
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].probe_replied_mask, 0x2);  // seat 1 may stay quiet
  int all = -1;
  EXPECT_EQ(hnet_session_state_probe_take_reply(host, &all), 0);
  int matched = -1;
  EXPECT_EQ(hnet_session_state_probe_take_reply_from(host, 1, &matched), 1);
  EXPECT_EQ(matched, 1);
  EXPECT_EQ(hnet_session_state_probe_take_reply_from(host, 2, &matched), 0);
  EXPECT_EQ(hnet_session_state_busy(host), 1);

  reply(host, 2, 0);
  uint32_t targets = 0, replied = 0, matches = 0;
  ASSERT_EQ(hnet_session_state_probe_replies(host, &targets, &replied, &matches), 1);
  EXPECT_EQ(targets, 0x6u);
  EXPECT_EQ(replied, 0x6u);
  EXPECT_EQ(matches, 0x2u);
  ASSERT_EQ(hnet_session_state_probe_take_reply(host, &all), 1);
  EXPECT_EQ(all, 0);
  EXPECT_EQ(hnet_session_state_busy(host), 0);
  advance_ms(20);
  hnet_session_pump(host);
  EXPECT_TRUE(of_type(host, HNET_MSG_STATE_PROBE).empty());  // everyone answered
  hnet_session_state_probe_finish(host);
  EXPECT_TRUE(of_type(host, HNET_MSG_STATE_PROBE_DONE).empty());  // a mismatch: no close
  hnet_session_try_admit(host, 0);
  EXPECT_NE(host->stall_code, (uint32_t)HNET_STALL_STATE_XFER);

  // All matched: closed with DONE, which a late positive reply gets again.
  ASSERT_EQ(hnet_session_state_probe(host, 0, 2, 64, 0xABCD), 0);
  reply(host, 1, 1);
  reply(host, 2, 1);
  ASSERT_EQ(hnet_session_state_probe_take_reply(host, &all), 1);
  EXPECT_EQ(all, 1);
  sent(host);
  hnet_session_state_probe_finish(host);
  EXPECT_EQ(of_type(host, HNET_MSG_STATE_PROBE_DONE).size(), 1u);
  reply(host, 2, 1);
  EXPECT_EQ(of_type(host, HNET_MSG_STATE_PROBE_DONE).size(), 1u);
  reply(host, 2, 0);
  EXPECT_TRUE(of_type(host, HNET_MSG_STATE_PROBE_DONE).empty());
}

TEST_F(Probe, ADepartedTargetIsDroppedFromTheProbe) {
  hnet_session* host = running_host_of(3);
  ASSERT_EQ(hnet_session_state_probe(host, 3, 2, 64, 0xABCD), 0);
  reply(host, 1, 1, 3);
  EXPECT_EQ(hnet_session_state_drop_peer(host, 2), 1);
  int all = 0;
  ASSERT_EQ(hnet_session_state_probe_take_reply(host, &all), 1);
  EXPECT_EQ(all, 1);
}

TEST_F(Probe, GuestAnswersAndRepeatsAPositiveAnswerUntilClosed) {
  hnet_session* guest = running_guest();
  EXPECT_EQ(hnet_session_state_probe_reply(guest, 1), -1);  // nothing asked
  EXPECT_EQ(hnet_session_state_probe(guest, 0, 2, 0, 0), -1);  // only the host asks
  probe_from_host(guest, 0, 64);
  uint8_t kind = 9, slot = 9;
  uint32_t size = 0, value = 0;
  ASSERT_EQ(hnet_session_state_probe_pending(guest, &kind, &slot, &size, &value), 1);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(value, 0xABCDu);
  EXPECT_EQ(hnet_session_try_admit(guest, 0), 0);
  sent(guest);
  ASSERT_EQ(hnet_session_state_probe_reply(guest, 1), 0);
  std::vector<hnet_msg> replies = of_type(guest, HNET_MSG_STATE_PROBE_REPLY);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].probe_match, 1);
  EXPECT_EQ(hnet_session_state_probe_pending(guest, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(hnet_session_state_busy(guest), 1);  // it repeats until closed
  expect_repeat_after(guest, 50, HNET_MSG_STATE_PROBE_REPLY);
  uint8_t b[64];
  inject(guest, b, hnet_proto_encode_state_probe_done(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 0, 2, 64, 0xABCD));
  hnet_session_pump(guest);
  EXPECT_EQ(hnet_session_state_busy(guest), 0);
  advance_ms(100);
  hnet_session_pump(guest);
  EXPECT_TRUE(of_type(guest, HNET_MSG_STATE_PROBE_REPLY).empty());
  hnet_session_try_admit(guest, 0);
  EXPECT_NE(guest->stall_code, (uint32_t)HNET_STALL_STATE_XFER);
}

TEST_F(Probe, GuestAnswerRules) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t size;
    int match;
    bool busy_after;    // still holding admission
    bool probe_after;   // the probe still open
  } cases[] = {
      {"sized match, kind 1 ends", 1, 64, 1, false, false},
      {"sized match, kind 4 ends", 4, 64, 1, false, false},
      {"sized mismatch waits for the transfer", 0, 64, 0, true, true},
      {"unsized, kind 1 ends", 1, 0, 1, false, false},
      {"unsized, kind 2 stays open without holding", 2, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hnet_session* guest = running_guest();
    probe_from_host(guest, c.kind, c.size);
    EXPECT_EQ(guest->probe_active, c.size != 0 ? 1 : 0);
    ASSERT_EQ(hnet_session_state_probe_reply(guest, c.match), 0);
    EXPECT_EQ(guest->probe_active != 0, c.busy_after);
    EXPECT_EQ(guest->probe.active != 0, c.probe_after);
  }
  // A repeat of an answered probe gets the stored answer again; one whose
  // replied mask names us is ignored.
  hnet_session* guest = running_guest();
  probe_from_host(guest, 2, 0);
  hnet_session_state_probe_reply(guest, 0);
  sent(guest);
  probe_from_host(guest, 2, 0);
  std::vector<hnet_msg> replies = of_type(guest, HNET_MSG_STATE_PROBE_REPLY);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].probe_match, 0);
  probe_from_host(guest, 2, 0, 0x2);
  EXPECT_TRUE(of_type(guest, HNET_MSG_STATE_PROBE_REPLY).empty());
  // A transfer beginning ends the guest's probe.
  probe_from_host(guest, 0, 64);
  uint8_t b[64];
  inject(guest, b, hnet_proto_encode_state_begin(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 0, 2, 1, 64, 0));
  hnet_session_pump(guest);
  EXPECT_EQ(guest->probe.active, 0);
  EXPECT_EQ(hnet_session_state_inbound_mask(guest), 0x1u);
  probe_from_host(guest, 0, 64);  // ignored while a transfer is active
  EXPECT_EQ(guest->probe.active, 0);
}

// A guest taken off a transfer after the host's first window reached it
// holds a part of the blob that will never complete. It stays busy while
// the transfer could still be going on, and takes the host's next probe
// once that has been silent for half a second; a whole blob waiting for its
// owner is never dropped.
TEST_F(Probe, AGuestLeftWithAPartOfATransferTakesTheNextProbe) {
  hnet_session* guest = running_guest();
  uint8_t b[HNET_MAX_DATAGRAM];
  const uint8_t chunk[HNET_CHUNK_MAX] = {};
  inject(guest, b, hnet_proto_encode_state_begin(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 6, 0, 1, 3 * HNET_CHUNK_MAX, 0));
  inject(guest, b, hnet_proto_encode_state_chunk(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 1, 0, chunk, HNET_CHUNK_MAX));
  hnet_session_pump(guest);
  ASSERT_EQ(hnet_session_state_inbound_mask(guest), 0x1u);
  advance_ms(400);
  probe_from_host(guest, 0, 0);
  EXPECT_EQ(guest->probe.active, 0) << "the transfer may still be going on";
  EXPECT_EQ(hnet_session_state_busy(guest), 1);
  advance_ms(100);
  testing::internal::CaptureStderr();
  probe_from_host(guest, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hnet_state: transfer id=1 from slot 0 stopped at 1120 of 3360 bytes and its sender probes again — dropped\n");
  EXPECT_EQ(hnet_session_state_inbound_mask(guest), 0u);
  EXPECT_EQ(guest->xfer_active, 0);
  uint32_t value = 0;
  ASSERT_EQ(hnet_session_state_probe_pending(guest, nullptr, nullptr, nullptr, &value), 1);
  EXPECT_EQ(value, 0xABCDu);

  // A blob received whole and not yet taken stays.
  hnet_session* other = running_guest();
  uint8_t one = 7;
  inject(other, b, hnet_proto_encode_state_begin(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 6, 0, 1, 1, hnet_checksum(&one, 1)));
  inject(other, b, hnet_proto_encode_state_chunk(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, 1, 0, &one, 1));
  hnet_session_pump(other);
  advance_ms(1000);
  probe_from_host(other, 0, 0);
  EXPECT_EQ(other->probe.active, 0);
  EXPECT_EQ(hnet_session_state_inbound_mask(other), 0x1u);
}

}  // namespace
}  // namespace session_test
