// Quiesce: a host request or a peer's marker starts draining; markers go
// out every 50 ms, every peer's marker and acknowledgement end it, and a
// silent peer times it out after 10 s.
#include <gtest/gtest.h>

#include "tests/net/rollback/rb_harness.h"

namespace rb_test {
namespace {

// Throughout these tests hnet_rb_driver_quiesce_state reads 1 while draining, 2 once quiesced and
// 3 after a timeout.
class RbQuiesce : public RbTest {};

TEST_F(RbQuiesce, ARequestAndThePeersMarkerQuiesceBothPeers) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(2, 3);
  ASSERT_TRUE(run_ticks(60, 20000, 16));
  hnet_rb_driver_request_quiesce(peers_[0].d, "leaving");
  EXPECT_EQ(hnet_rb_driver_quiesce_state(peers_[0].d), 1);
  EXPECT_EQ(peers_[0].host.count("toy: RB quiesce requested at sim="), 1);
  EXPECT_EQ(peers_[0].host.count("(leaving) — stage=idle; no new episode or local tip-extend opens from here"), 1);
  // Asks directly for a correction at mismatch tick 50 on slot 1. The refusal is counted, and that
  // count comes back in seat 0's closing log line below.
  EXPECT_EQ(rbd_begin_initiator(peers_[0].d, 50, 1), 0) << "no episode opens as initiator while draining";
  EXPECT_EQ(peers_[0].host.count("toy: RB drain: correction not opened mismatch=50 slot=1 — draining, so no new "
                                 "episode opens (1 so far)\n"),
            1);
  // At most 200 frames of 16 ms, 3.2 s, so a quiesce that needs the 10 s timeout cannot pass. Both
  // peers must be stepped, since each waits for the other's marker.
  for (int i = 0; i < 200 && (hnet_rb_driver_quiesce_state(peers_[0].d) != 2 ||
                              hnet_rb_driver_quiesce_state(peers_[1].d) != 2);
       i++)
    run_frames(1, 16);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(hnet_rb_driver_quiesce_state(peers_[i].d), 2) << "seat " << i;
    EXPECT_EQ(peers_[i].host.count("toy: RB quiesced at sim="), 1) << "seat " << i;
    // Seat 0 reports the one refused call above; seat 1 was never asked to open anything.
    EXPECT_EQ(peers_[i].host.count("corrections not opened while draining: " + std::string(i ? "0" : "1")), 1);
  }
  // Seat 1's host requested nothing, so its log gives the peer's marker as the reason.
  EXPECT_EQ(peers_[1].host.count("(the peer is draining)"), 1);
  EXPECT_EQ(peers_[1].host.count("toy: RB quiesce: seat 0 will open no more episodes"), 1);
}

TEST_F(RbQuiesce, ASilentPeerTimesTheQuiesceOutAfterTenSeconds) {
  EnvGuard pin("HNET_RB_LOCKSTEP", "1");
  make_match(2, 3);
  ASSERT_TRUE(run_ticks(30, 20000, 16));
  fake_ice_set_link(links_[1], 100, 0, 0, 5);  // seat 1 goes silent
  hnet_rb_driver_request_quiesce(peers_[0].d, nullptr);
  // 1200 steps of 10 ms give 12 s, enough to pass the 10 s limit. The loop ends as soon as the
  // state leaves 1.
  for (int i = 0; i < 1200 && hnet_rb_driver_quiesce_state(peers_[0].d) == 1; i++) frame(peers_[0]), advance_ms(10);
  EXPECT_EQ(hnet_rb_driver_quiesce_state(peers_[0].d), 3);
  // The text stops after the digits 100 so that a small overshoot past 10000 ms still matches.
  EXPECT_EQ(peers_[0].host.count("toy: RB quiesce TIMED OUT after 100"), 1);
  EXPECT_EQ(peers_[0].host.count("(host request)"), 1);
}

}  // namespace
}  // namespace rb_test

namespace rb_test {
namespace {

class RbQuiesceSolo : public RbSolo {
 protected:
  // Leaves the driver at tick 40 with the boot digest agreed. The last sent() discards earlier
  // traffic, so a test reads just what follows its own request.
  void ready(int seat) {
    make_solo(seat);
    start();
    feeding_ = true;
    pass_boot();
    ASSERT_TRUE(run_to(40));
    sent();
  }
  std::vector<hnet_msg> markers(const std::vector<hnet_msg>& m) {
    std::vector<hnet_msg> out;
    for (const hnet_msg& x : m)
      if (x.type == HNET_MSG_RB_SYNC && x.rb_kind == RBD_SYNC_QUIESCE) out.push_back(x);
    return out;
  }
  int count(const std::string& text) { return me().host.count(text); }
};

TEST_F(RbQuiesceSolo, MarkersGoOutEvery50MsAndAnUnacknowledgedPeerGetsThe500MsGrace) {
  ready(0);
  hnet_rb_driver_request_quiesce(me().d, "menu");
  std::vector<hnet_msg> m;
  // Steps up to n frames of 2 ms, but stops once draining ends, and collects the markers sent on
  // the way.
  auto run = [&](int n) {
    for (int i = 0; i < n && hnet_rb_driver_quiesce_state(me().d) == 1; i++) {
      feed();
      frames(1, 2);
      for (const hnet_msg& x : markers(sent())) m.push_back(x);
    }
  };
  // One marker per 50 ms gives four in 200 ms, or five if one falls on the edge.
  run(100);  // 200 ms
  EXPECT_GE(m.size(), 4u);
  EXPECT_LE(m.size(), 5u);
  EXPECT_EQ(m[0].rb_arg[0], 0u) << "we do not hold the peer's marker yet";
  // The first argument after the epoch is the acknowledgement, 0 here; 30 is the sender's tick,
  // which the log repeats as its sim.
  inject_rb(0, 0, 30, 0, 1, RBD_SYNC_QUIESCE);  // the peer's, without acknowledging ours
  m.clear();
  // 240 frames reach 480 ms after the peer's marker; the 20 that follow reach 520 ms and cross the
  // 500 ms grace.
  run(240);  // 480 ms: still within the grace
  EXPECT_EQ(hnet_rb_driver_quiesce_state(me().d), 1);
  run(20);
  EXPECT_EQ(count("toy: RB quiesce: seat 1 will open no more episodes (its sim=30, ours="), 1);
  EXPECT_EQ(hnet_rb_driver_quiesce_state(me().d), 2);
  EXPECT_GE(me().host.lines.size(), 1u);
  EXPECT_EQ(count("(requested at sim=40: menu) — no episode open here and every peer has promised to open none. "
                  "Opened here: 0 as initiator, 0 as follower; corrections not opened while draining: 0; still owed: "
                  "0; peers acknowledged 0 of 2; follows that waited for their load tick: 0, that took it at our tip: "
                  "0; POSTs re-sent: 0, BEGINs re-sent: 0\n"),
            1);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back().rb_arg[0], 1u) << "the last marker says we hold every peer's";
  EXPECT_GE(m.size(), 10u) << "markers kept going through the grace";
}

TEST_F(RbQuiesceSolo, AnAcknowledgingPeerEndsItAtOnceAndAGonePeerWithoutASend) {
  for (int gone : {0, 1}) {
    ready(0);
    hnet_rb_driver_request_quiesce(me().d, nullptr);
    frames(1);
    // The gone case sends its marker without an acknowledgement, so only the goodbye can spare it
    // the grace: the three frames below last just 6 ms.
    inject_rb(0, gone ? 0 : 1, 30, 0, 1, RBD_SYNC_QUIESCE);
    if (gone) {
      uint8_t b[64];
      inject(b, hnet_proto_encode_bye(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, 1));
    }
    sent();
    frames(3);
    EXPECT_EQ(hnet_rb_driver_quiesce_state(me().d), 2) << (gone ? "gone" : "acknowledged");
    // The single other seat's acknowledgement reads as 2 of 2 in this line, not 1 of 1.
    EXPECT_EQ(count(gone ? "peers acknowledged 0 of 2" : "peers acknowledged 2 of 2"), 1);
    if (gone) {
      EXPECT_EQ(markers(sent()).size(), 0u) << "nothing is sent to a peer that said goodbye";
    }
    // Log counts would add up across cases without a new peer. restart() also leaves n_ at 0 and
    // tap_ null, so the final TearDown destroys nothing twice.
    restart();
  }
}

TEST_F(RbQuiesceSolo, WhileDrainingPeerBeginsAreFollowedButNothingOpensHere) {
  ready(1);
  hnet_rb_driver_request_quiesce(me().d, nullptr);
  uint32_t load = hnet_rb_driver_sim_tick(me().d);
  // Load, mismatch and target are all our current tick, so the span is one tick and the single
  // sealed row covers it. No post from the peer follows, which leaves the episode verifying for
  // the calls below.
  inject_rb(8, load, load, load, 0, RBD_SYNC_BEGIN);
  inject_seal(8, load, load, 0, 0, 1, 5);
  frames(2);
  EXPECT_EQ(count("rbe: RESIM episode #1 follower slot=0 mismatch=" + std::to_string(load)), 1);
  ASSERT_EQ(me().d->phase, RBD_VERIFYING);
  // The last argument tells a local extension (1), refused while draining, from one the peer asked
  // for (0).
  EXPECT_EQ(rbd_tip_extend(me().d, load, 0, 1), 0);
  EXPECT_EQ(count("toy: RB tip-extend refused epoch=8 tick=" + std::to_string(load) +
                  " — draining, so no new work opens\n"),
            1);
  EXPECT_EQ(rbd_tip_extend(me().d, load, 0, 0), 1) << "a peer's extension is still followed";
}

}  // namespace
}  // namespace rb_test
