// Digest confirmation: the confirmed-through walk over agreeing ticks, its
// order independence, priming, mismatch reports, healing a lost gap, and
// gathering several seats for one tick.
#include "net/digest_confirm.h"

#include <gtest/gtest.h>

namespace {

// Local and peer digests are noted tick by tick in one record, and the tests read back how far an
// unbroken run of agreeing ticks reaches. A tick that disagrees or lacks a digest holds that walk,
// though later ticks are still kept. It moves on when the digest is corrected or arrives, when the
// record is primed past the tick, or when healing skips a gap.
struct HcTest : ::testing::Test {
  hnet_hc hc;
  void SetUp() override {
    // The reset keeps the mask, and the record starts with no set value, so the mask is cleared
    // first.
    hc.seat_mask = 0;
    hnet_hc_reset(&hc);
  }
  void both(uint32_t tick, uint32_t local, uint32_t peer) {
    hnet_hc_note_local(&hc, tick, local);
    hnet_hc_note_peer(&hc, tick, peer);
  }
};

TEST_F(HcTest, AgreeingTicksConfirmAndTheFirstDisagreementStops) {
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 0u);
  EXPECT_EQ(hnet_hc_confirm_through(&hc, 0), 0);
  both(0, 10, 10);
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 0u);  // the same answer as before...
  EXPECT_EQ(hnet_hc_confirm_through(&hc, 0), 1);  // ...told apart here
  both(1, 11, 99);
  // Tick 2 agrees but waits behind tick 1; once that is corrected, the walk goes from 0 to 2 in
  // one go.
  both(2, 12, 12);
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 0u);
  EXPECT_EQ(hnet_hc_confirm_through(&hc, 1), 0);
  uint32_t tick = 0, local = 0, peer = 0;
  ASSERT_EQ(hnet_hc_peek_mismatch(&hc, &tick, &local, &peer), 1);
  EXPECT_EQ(tick, 1u);
  EXPECT_EQ(local, 11u);
  EXPECT_EQ(peer, 99u);
  hnet_hc_note_peer(&hc, 1, 11);  // a corrected digest clears the block
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 2u);
  EXPECT_EQ(hnet_hc_peek_mismatch(&hc, nullptr, nullptr, nullptr), 0);
}

TEST_F(HcTest, NotesInAnyOrderConfirmOnceTheLastArrives) {
  hnet_hc_note_peer(&hc, 1, 5);
  hnet_hc_note_peer(&hc, 0, 4);
  hnet_hc_note_local(&hc, 0, 4);
  EXPECT_EQ(hnet_hc_confirm_through(&hc, 0), 1);
  EXPECT_EQ(hnet_hc_confirm_through(&hc, 1), 0);
  hnet_hc_note_local(&hc, 1, 5);
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 1u);
  uint32_t d = 0;
  EXPECT_EQ(hnet_hc_local_digest(&hc, 1, &d), 1);
  EXPECT_EQ(d, 5u);
  // Ticks 1 and 129 lie 128 apart and share a slot. The lookup has to compare the tick held there,
  // or it would answer 5 for tick 129.
  EXPECT_EQ(hnet_hc_peer_digest(&hc, 129, &d), 0);  // the slot belongs to tick 1
}

TEST_F(HcTest, PrimingResumesAfterTheTick) {
  both(5, 1, 2);  // a disagreement before the primed tick
  hnet_hc_prime_after(&hc, 99);
  EXPECT_EQ(hnet_hc_confirm_through(&hc, 99), 1);
  // Tick 50 lies behind the primed 99, so its disagreement is not reported.
  both(50, 1, 2);
  EXPECT_EQ(hnet_hc_peek_mismatch(&hc, nullptr, nullptr, nullptr), 0);
  both(100, 3, 3);
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 100u);
}

TEST_F(HcTest, HealingSkipsALostGapUnlessAMismatchLiesAhead) {
  hnet_hc_prime_after(&hc, 10);
  both(12, 1, 1);
  both(13, 2, 2);
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 10u);
  // Tick 11 has no digest from either side while 12 and 13 agree, so healing passes over it to 13.
  EXPECT_EQ(hnet_hc_heal_stale_gap(&hc), 1);
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 13u);

  // Priming also takes the walk back, from 13 to 10, for a fresh case. Skipping tick 11 is now
  // refused, since it would lead onto the disagreement at 12.
  hnet_hc_prime_after(&hc, 10);
  both(12, 1, 2);
  both(13, 2, 2);
  EXPECT_EQ(hnet_hc_heal_stale_gap(&hc), 0);
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 10u);

  hnet_hc_prime_after(&hc, 10);
  hnet_hc_note_local(&hc, 11, 1);  // tick 11 is only late, not lost
  both(12, 1, 1);
  EXPECT_EQ(hnet_hc_heal_stale_gap(&hc), 0);
  hnet_hc_reset(&hc);
  EXPECT_EQ(hnet_hc_heal_stale_gap(&hc), 0);  // nothing confirmed yet
}

TEST_F(HcTest, GatheredSeatsConfirmOnlyWhenAllAgree) {
  hnet_hc_set_peer_mask(&hc, 0x106);  // seats 1 and 2; the mask keeps its low byte
  EXPECT_EQ(hnet_hc_peer_mask(&hc), 0x06u);
  hnet_hc_note_local(&hc, 0, 7);
  hnet_hc_note_peer_from(&hc, 1, 0, 7);
  // Seat 3 sends 1 against the local 7; if it counted, tick 0 could not confirm below.
  hnet_hc_note_peer_from(&hc, 3, 0, 1);  // outside the mask: ignored
  EXPECT_EQ(hnet_hc_confirm_through(&hc, 0), 0);
  hnet_hc_note_peer_from(&hc, 2, 0, 7);
  EXPECT_EQ(hnet_hc_resolved_through(&hc), 0u);
  EXPECT_EQ(hnet_hc_confirm_through(&hc, 0), 1);

  // The digest reported is one that differs from the local one: seat 1's 7 against 9, seat 2's 9
  // against 7. When both differ, as with 5, it is seat 1's.
  struct Case {
    uint32_t local, seat1, seat2, reported;
  } cases[] = {{9, 7, 9, 7}, {7, 7, 9, 9}, {5, 7, 9, 7}};
  for (const Case& c : cases) {
    // Priming after 0 drops the previous case's digests and makes tick 1 the next to confirm.
    hnet_hc_prime_after(&hc, 0);
    EXPECT_EQ(hnet_hc_peer_mask(&hc), 0x06u);  // kept by the reset
    hnet_hc_note_local(&hc, 1, c.local);
    hnet_hc_note_peer_from(&hc, 1, 1, c.seat1);
    hnet_hc_note_peer_from(&hc, 2, 1, c.seat2);
    EXPECT_EQ(hnet_hc_confirm_through(&hc, 1), 0);
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_EQ(hnet_hc_peek_mismatch(&hc, &tick, &local, &peer), 1);
    EXPECT_EQ(tick, 1u);
    EXPECT_EQ(peer, c.reported) << "local " << c.local;
  }
}

TEST_F(HcTest, NullRecordIsAccepted) {
  hnet_hc_reset(nullptr);
  hnet_hc_note_local(nullptr, 0, 0);
  hnet_hc_note_peer_from(nullptr, 1, 0, 0);
  EXPECT_EQ(hnet_hc_resolved_through(nullptr), 0u);
  EXPECT_EQ(hnet_hc_heal_stale_gap(nullptr), 0);
  EXPECT_EQ(hnet_hc_peek_mismatch(nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
