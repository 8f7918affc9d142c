// Session profile exchange: begin refusals, the common level (and its
// level-31 rule), the digest over all offers, failures by mode, flags and
// bad or changed offers, the 100 ms repeat, an early decision, and a live
// exchange between two sessions before admission opens.
#include <gtest/gtest.h>

#include "tests/net/session_harness.h"

namespace session_test {
namespace {

// Kept non-zero because profiles_begin refuses mode 0. MODE + 1 serves as the foreign mode in the
// mismatch test.
constexpr uint32_t MODE = 0x5256u;

// The digest as both peers must compute it, written out from the layout.
uint32_t expected_digest(uint32_t mode, int seats, uint32_t required, const hnet_profile* profiles, uint32_t level) {
  // Large enough for eight offers: 11 bytes of header, 8 * (3 + 16) = 152 bytes of seats and
  // words, and 3 bytes of level make 166.
  uint8_t b[256];
  size_t n = 0;
  // Appends the low byte first whatever the machine's byte order is, so 0x11223344 goes in as 44
  // 33 22 11.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) b[n++] = (uint8_t)(v >> (8 * i));
  };
  // A small field takes three bytes, the value and two zeros. The zeros are hashed too, so leaving
  // them out would change the digest.
  auto b3 = [&](uint8_t v) {
    b[n++] = v;
    b[n++] = 0;
    b[n++] = 0;
  };
  u32(mode);
  b3((uint8_t)seats);
  u32(required);
  // Ascending seat order makes the digest independent of the order in which the offers arrived.
  // Entries whose bit is not in `required` are never read, so callers may leave them zero.
  for (int i = 0; i < 8; i++) {
    if (!(required >> i & 1u)) continue;
    b3((uint8_t)i);
    for (uint32_t w : profiles[i].w) u32(w);
  }
  b3((uint8_t)level);
  return hnet_proto_checksum(b, n);
}

class Profiles : public SessionTest {
 protected:
  // Builds one exchange message as if `sender` had sent it and pumps it in. Kind 7 is an offer,
  // whose a0 to a2 and small are the profile's four words. Kind 8 is a decision: level, digest and
  // the mask of seats whose decision the sender holds.
  static void inject_sync(hnet_session* s, uint8_t sender, uint32_t mode, uint32_t a0, uint32_t a1, uint32_t a2,
                          uint8_t small, uint8_t kind, uint8_t flags = 0, uint16_t epoch = 0) {
    uint8_t b[64];
    int n = hnet_proto_encode_rb_sync(b, sizeof b, HNET_PROTO_MAGIC, SID, sender, mode, a0, a1, a2, small, kind, flags);
    // Tagging lengthens the datagram, so the length it returns is the one to inject.
    n = hnet_proto_tag_rb_epoch(b, n, sizeof b, epoch);
    inject(s, b, n);
    hnet_session_pump(s);
  }
  static void offer(hnet_session* s, uint8_t sender, const hnet_profile& p, uint32_t mode = MODE) {
    // The fourth word travels in a single byte, which is why begin refuses a profile with w[3] =
    // 256.
    inject_sync(s, sender, mode, p.w[0], p.w[1], p.w[2], (uint8_t)p.w[3], 7);
  }
  // A host of `seats` with its profile begun, running (every seat READY).
  hnet_session* host_with(int seats, const hnet_profile& mine) {
    Peer& p = peer(n_);
    if (!make_session(&p, config(seats, 0))) return nullptr;
    // Begun before the agent is adopted, because begin is refused once the session has left its
    // initial state.
    EXPECT_EQ(hnet_session_profiles_begin(p.s, MODE, &mine), 0);
    hnet_ice_agent *a, *tap;
    fake_pair(&a, &tap);
    taps_.push_back(tap);
    hnet_session_adopt_ice_agent(p.s, a);
    hnet_session_pump(p.s);
    uint8_t b[64];
    // Seat 0 is the host itself, so the READY messages written by hand start at seat 1. No second
    // session takes part.
    for (int seat = 1; seat < seats; seat++)
      inject(p.s, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, (uint8_t)seat));
    hnet_session_pump(p.s);
    return p.s;
  }
};

// A refusal must not count as the one permitted begin: after four refused calls on p.s the status
// is still -1 and a valid profile is then accepted.
TEST_F(Profiles, BeginRefusals) {
  hnet_profile ok = {{1, 2, 0b11, 9}};
  // Bit 0 is mandatory so that the masks of valid offers have at least level 0 in common.
  hnet_profile no_bit0 = {{1, 2, 0b10, 9}};
  hnet_profile wide_w3 = {{1, 2, 0b11, 256}};
  Peer& p = peer(0);
  ASSERT_NE(make_session(&p, config(2, 0)), nullptr);
  EXPECT_EQ(hnet_session_profiles_begin(nullptr, MODE, &ok), -1);
  EXPECT_EQ(hnet_session_profiles_begin(p.s, MODE, nullptr), -1);
  EXPECT_EQ(hnet_session_profiles_begin(p.s, 0, &ok), -1);
  EXPECT_EQ(hnet_session_profiles_begin(p.s, MODE, &no_bit0), -1);
  EXPECT_EQ(hnet_session_profiles_begin(p.s, MODE, &wide_w3), -1);
  EXPECT_EQ(hnet_session_profiles_status(p.s, nullptr, nullptr), -1);  // not started
  EXPECT_EQ(hnet_session_profiles_begin(p.s, MODE, &ok), 0);
  EXPECT_EQ(hnet_session_profiles_begin(p.s, MODE, &ok), -1);  // once
  EXPECT_EQ(hnet_session_profiles_status(p.s, nullptr, nullptr), 0);

  Peer& started = peer(1);
  ASSERT_NE(make_session(&started, config(2, 1)), nullptr);
  ASSERT_EQ(hnet_session_start_lan(started.s, "127.0.0.1:0", nullptr), 0);
  EXPECT_EQ(hnet_session_profiles_begin(started.s, MODE, &ok), -1);  // left state 0

  // The local seat is 2 while the session has only seats 0 and 1, so it has no offer to make.
  Peer& obs = peer(2);
  ASSERT_NE(make_session(&obs, config(2, 2)), nullptr);
  EXPECT_EQ(hnet_session_profiles_begin(obs.s, MODE, &ok), -1);
  Peer& masked = peer(3);
  hnet_session_config c = config(3, 2);
  // Here seat 2 lies within the seat count, but the mask leaves it out, and that alone is enough
  // for a refusal.
  c.seat_mask = 0b011;
  ASSERT_NE(make_session(&masked, c), nullptr);
  EXPECT_EQ(hnet_session_profiles_begin(masked.s, MODE, &ok), -1);
  Peer& later = peer(4);
  ASSERT_NE(make_session(&later, config(2, 0)), nullptr);
  // The exchange has to begin at tick 0; a session already moved to tick 1 is too late.
  hnet_session_set_sim_tick(later.s, 1);
  EXPECT_EQ(hnet_session_profiles_begin(later.s, MODE, &ok), -1);
}

// The level is the top bit of the ANDed masks: 0b1011 & 0b0111 = 0b0011 gives 1, 0xC0000001 &
// 0x40000101 = 0x40000001 gives 30, and 0x80000105 & 0x105 = 0x105 gives 8. A high bit that only
// one side has does not count.
TEST_F(Profiles, LevelIsTheHighestCommonBitAndBothSidesAgreeOnTheDigest) {
  struct Case {
    uint32_t mine, theirs, level;
  } cases[] = {
      {0b1011, 0b0111, 1},  {1, 1, 0}, {0x80000001u, 0xC0000003u, 31}, {0xC0000001u, 0x40000101u, 30},
      {0x80000105u, 0x00000105u, 8},
  };
  for (const Case& c : cases) {
    hnet_profile mine = {{11, 22, c.mine, 3}}, theirs = {{33, 44, c.theirs, 250}};
    hnet_session* s = host_with(2, mine);
    ASSERT_NE(s, nullptr);
    uint32_t own_level = 99, own_digest = 0;
    EXPECT_EQ(hnet_session_profiles_own(s, &own_level, &own_digest), 0);  // the peer's offer missing
    offer(s, 1, theirs);
    EXPECT_EQ(hnet_session_profiles_status(s, nullptr, nullptr), 0);  // the peer's decision missing
    // Every seat is READY by now, so it is the unfinished exchange that keeps tick 0 from being
    // admitted.
    EXPECT_EQ(hnet_session_try_admit(s, 0), 0);
    EXPECT_EQ((int)s->stall_code, HNET_STALL_NOT_RUNNING);
    hnet_profile all[8] = {mine, theirs};
    uint32_t digest = expected_digest(MODE, 2, 0b11, all, c.level);
    // This side's own decision is already the one both will settle on.
    ASSERT_EQ(hnet_session_profiles_own(s, &own_level, &own_digest), 1);
    EXPECT_EQ(own_level, c.level);
    EXPECT_EQ(own_digest, digest);
    // The mask 0b11 says that seat 1 holds the host's decision as well as its own. This message
    // supplies the last thing status was waiting for.
    inject_sync(s, 1, MODE, c.level, digest, 0b11, 0, 8);
    uint32_t level = 99, got = 0;
    ASSERT_EQ(hnet_session_profiles_status(s, &level, &got), 1) << std::hex << c.mine;
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(got, digest);
    hnet_profile back;
    ASSERT_EQ(hnet_session_profiles_peer(s, 1, &back), 1);
    // 250 is above 127, so a byte sign-extended on its way through would come back as 0xFFFFFFFA.
    EXPECT_EQ(back.w[3], 250u);
    EXPECT_EQ(hnet_session_profiles_peer(s, 2, &back), 0);
  }
}

// Each case gets a fresh host because a failure is permanent. The masks 0b11 and 0b101 share only
// bit 0, so the correct decision is level 0, and each bad message departs from a valid one in a
// single respect.
TEST_F(Profiles, MismatchesFailTheExchangeForGood) {
  hnet_profile mine = {{1, 2, 0b11, 0}}, theirs = {{5, 6, 0b101, 0}};
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"other mode", 0}, {"flags", 1}, {"no bit 0", 2}, {"changed offer", 3},
               {"wrong level", 5}, {"decided mask without sender", 6}, {"decided mask outside", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hnet_session* s = host_with(2, mine);
    hnet_profile all[8] = {mine, theirs};
    uint32_t digest = expected_digest(MODE, 2, 0b11, all, 0);
    switch (c.kind) {
      case 0: offer(s, 1, theirs, MODE + 1); break;
      case 1: inject_sync(s, 1, MODE, 5, 6, 0b101, 0, 7, 1); break;
      case 2: offer(s, 1, hnet_profile{{5, 6, 0b100, 0}}); break;
      case 3:
        offer(s, 1, theirs);
        offer(s, 1, theirs);  // the same again is harmless
        EXPECT_EQ(hnet_session_profiles_status(s, nullptr, nullptr), 0);
        // Only the second word differs, 7 for 6. An accepted offer may already be part of a
        // digest, so a changed one fails the exchange instead of replacing it.
        offer(s, 1, hnet_profile{{5, 7, 0b101, 0}});
        break;
      // The digest is the correct one for level 0, so the level field has to be checked by itself.
      case 5: offer(s, 1, theirs); inject_sync(s, 1, MODE, 1, digest, 0b11, 0, 8); break;
      // A sender has always made its own decision, so a mask from seat 1 without bit 1 contradicts
      // itself. The next case names seat 2, which a two-seat session does not have.
      case 6: offer(s, 1, theirs); inject_sync(s, 1, MODE, 0, digest, 0b01, 0, 8); break;
      case 7: offer(s, 1, theirs); inject_sync(s, 1, MODE, 0, digest, 0b111, 0, 8); break;
    }
    EXPECT_EQ(hnet_session_profiles_status(s, nullptr, nullptr), -1);
    EXPECT_EQ(hnet_session_profiles_own(s, nullptr, nullptr), -1);
    EXPECT_EQ(hnet_session_try_admit(s, 0), 0);
    EXPECT_EQ((int)s->stall_code, HNET_STALL_NOT_RUNNING);
    offer(s, 1, theirs);  // nothing brings it back
    EXPECT_EQ(hnet_session_profiles_status(s, nullptr, nullptr), -1);
  }
}

// The three masks share only bit 0, so the level is 0. A decision can't be checked until every
// offer is known, and one that comes too soon is neither stored nor treated as a failure.
TEST_F(Profiles, EarlyDecisionIsIgnoredUntilRepeatedAfterTheLastOffer) {
  hnet_profile p0 = {{1, 1, 0b111, 0}}, p1 = {{2, 2, 0b011, 0}}, p2 = {{3, 3, 0b101, 0}};
  hnet_session* s = host_with(3, p0);
  hnet_profile all[8] = {p0, p1, p2};
  uint32_t digest = expected_digest(MODE, 3, 0b111, all, 0);
  offer(s, 1, p1);
  inject_sync(s, 1, MODE, 0, digest, 0b011, 0, 8);  // before seat 2's offer
  EXPECT_EQ(s->prof_decided, 0u);
  offer(s, 2, p2);
  // The last offer lets the host decide, which sets its own bit. Seat 1's bit stays clear because
  // its early message was not kept.
  EXPECT_EQ(s->prof_decided, 0b001u);
  inject_sync(s, 1, MODE, 0, digest, 0b011, 0, 8);
  // Seat 2 reports only its own decision. That completes prof_decided, and so the status, but does
  // not confirm that the host's decision reached seat 2.
  inject_sync(s, 2, MODE, 0, digest, 0b100, 0, 8);
  EXPECT_EQ(hnet_session_profiles_status(s, nullptr, nullptr), 1);
  EXPECT_EQ(s->prof_confirmed, 0b011u);  // seat 2 has not heard the host's decision yet
}

TEST_F(Profiles, OffersAndDecisionRepeatEvery100msUntilConfirmed) {
  hnet_profile mine = {{1, 2, 0b11, 0}}, theirs = {{5, 6, 0b11, 0}};
  hnet_session* s = host_with(2, mine);
  auto first = sent(s);
  int offers = 0;
  for (const hnet_msg& m : first) offers += m.type == HNET_MSG_RB_SYNC && m.rb_kind == 7;
  EXPECT_EQ(offers, 1);
  expect_repeat_after(s, 100, HNET_MSG_RB_SYNC);
  offer(s, 1, theirs);  // decided: offer and decision go out at once
  auto decided = sent(s);
  // The offer goes out again next to the decision, since a peer that lacks it could not check the
  // decision.
  ASSERT_EQ(count_type(decided, HNET_MSG_RB_SYNC), 2);
  EXPECT_EQ(decided.back().rb_kind, 8);
  EXPECT_EQ(decided.back().rb_arg[2], 0b01u);
  EXPECT_EQ(decided.back().resync_epoch, 0);
  hnet_profile all[8] = {mine, theirs};
  uint32_t digest = expected_digest(MODE, 2, 0b11, all, 1);
  inject_sync(s, 1, MODE, 1, digest, 0b11, 0, 8);
  // Empties the record of sent messages, so the count after 500 ms, five repeat intervals, covers
  // only new ones.
  sent(s);
  advance_ms(500);
  hnet_session_pump(s);
  EXPECT_EQ(count_type(sent(s), HNET_MSG_RB_SYNC), 0);  // confirmed: quiet
  // A message of another resync epoch never reaches the exchange.
  s->prof_decided = 0b01;
  // The decision is valid apart from its epoch tag of 3. Had it been let through, seat 1's bit
  // would be set again and the mask would read 0b11.
  inject_sync(s, 1, MODE, 1, digest, 0b11, 0, 8, 3);
  EXPECT_EQ(s->prof_decided, 0b01u);
}

TEST_F(Profiles, TwoSessionsAgreeBeforeTheirFirstTick) {
  make_ice_match(2);
  hnet_profile p0 = {{7, 8, 0b1011, 1}}, p1 = {{9, 10, 0b0111, 2}};
  // Both sessions begin before either is run, as a begin after the start would be refused. 0b1011
  // and 0b0111 have bits 0 and 1 in common, hence level 1.
  ASSERT_EQ(hnet_session_profiles_begin(peer(0).s, MODE, &p0), 0);
  ASSERT_EQ(hnet_session_profiles_begin(peer(1).s, MODE, &p1), 0);
  ASSERT_TRUE(run_until_running());
  ASSERT_TRUE(run_ticks(50, 2000));
  expect_identical_rows(50);
  uint32_t l0, d0, l1, d1;
  ASSERT_EQ(hnet_session_profiles_status(peer(0).s, &l0, &d0), 1);
  ASSERT_EQ(hnet_session_profiles_status(peer(1).s, &l1, &d1), 1);
  EXPECT_EQ(l0, 1u);
  EXPECT_EQ(l1, 1u);
  EXPECT_EQ(d0, d1);
}

}  // namespace
}  // namespace session_test
