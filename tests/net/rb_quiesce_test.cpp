// Quiesce: a host request or a peer's marker starts draining; markers go
// out every 50 ms, every peer's marker and acknowledgement end it, and a
// silent peer times it out after 10 s.
#include <gtest/gtest.h>

#include "tests/net/rb_harness.h"

namespace rb_test {
namespace {

// Both tests pin lockstep, warm up a two-seat match and request the quiesce on seat 0 alone. They
// then follow the state number: 1 while draining, 2 once quiesced, 3 after a timeout.
class RbQuiesce : public RbTest {};

TEST_F(RbQuiesce, ARequestAndThePeersMarkerQuiesceBothPeers) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(2, 3);
  ASSERT_TRUE(run_ticks(60, 20000, 16));
  hnet_rb_driver_request_quiesce(peers_[0].d, "leaving");
  EXPECT_EQ(hnet_rb_driver_quiesce_state(peers_[0].d), 1);
  EXPECT_EQ(peers_[0].host.count("toy: RB quiesce requested at sim="), 1);
  EXPECT_EQ(peers_[0].host.count("(leaving) — stage=idle; no new episode or local tip-extend opens from here"), 1);
  // Called directly to provoke a refusal. It is also the one unopened correction that seat 0
  // reports in its closing count below, where seat 1 reports 0.
  EXPECT_EQ(rbd_begin_initiator(peers_[0].d, 50, 1), 0) << "no episode opens as initiator while draining";
  EXPECT_EQ(peers_[0].host.count("toy: RB drain: correction not opened mismatch=50 slot=1 — draining, so no new "
                                 "episode opens (1 so far)\n"),
            1);
  // At most 200 frames of 16 ms, or 3.2 s, well short of the 10 s timeout, so a stuck drain shows
  // up as state 1 and not 3.
  for (int i = 0; i < 200 && (hnet_rb_driver_quiesce_state(peers_[0].d) != 2 ||
                              hnet_rb_driver_quiesce_state(peers_[1].d) != 2);
       i++)
    run_frames(1, 16);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(hnet_rb_driver_quiesce_state(peers_[i].d), 2) << "seat " << i;
    EXPECT_EQ(peers_[i].host.count("toy: RB quiesced at sim="), 1) << "seat " << i;
    EXPECT_EQ(peers_[i].host.count("corrections not opened while draining: " + std::string(i ? "0" : "1")), 1);
  }
  EXPECT_EQ(peers_[1].host.count("(the peer is draining)"), 1);
  EXPECT_EQ(peers_[1].host.count("toy: RB quiesce: seat 0 will open no more episodes"), 1);
}

TEST_F(RbQuiesce, ASilentPeerTimesTheQuiesceOutAfterTenSeconds) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(2, 3);
  ASSERT_TRUE(run_ticks(30, 20000, 16));
  fake_ice_set_link(links_[1], 100, 0, 0, 5);  // seat 1 goes silent
  hnet_rb_driver_request_quiesce(peers_[0].d, nullptr);
  // Only seat 0 runs. 1200 steps of 10 ms give 12 s, enough to pass the limit, and the loop ends
  // as soon as the state leaves 1.
  for (int i = 0; i < 1200 && hnet_rb_driver_quiesce_state(peers_[0].d) == 1; i++) frame(peers_[0]), advance_ms(10);
  EXPECT_EQ(hnet_rb_driver_quiesce_state(peers_[0].d), 3);
  // The number is matched by its prefix: 10000 and 10010 both pass, whichever step notices the
  // limit.
  EXPECT_EQ(peers_[0].host.count("toy: RB quiesce TIMED OUT after 100"), 1);
  EXPECT_EQ(peers_[0].host.count("(host request)"), 1);
}

}  // namespace
}  // namespace rb_test
