// Session state transfer: blobs of 1 byte and 8 MiB over the lossy ICE fake
// and loopback UDP, transfer ids, default receivers, dropping a peer,
// congestion control on ICE and LAN, a LAN transfer through the link
// simulator, the admission stall, and a receiver that refuses inconsistent
// chunks and begins without losing what it has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session_internal.h"
#include "tests/net/session_harness.h"

namespace session_test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::vector<uint8_t>& blob(uint32_t size) {
  static std::vector<uint8_t> big;
  if (big.size() != HNET_XFER_MAX_SIZE) {
    big.resize(HNET_XFER_MAX_SIZE);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : big) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = (uint8_t)x;
    }
  }
  static std::vector<uint8_t> part;
  part.assign(big.begin(), big.begin() + size);
  return part;
}

class Xfer : public SessionTest {
 protected:
  void reset_peers() {
    for (int i = 0; i < n_; i++) {
      hnet_session_destroy(peers_[i].s);
      peers_[i] = Peer();
    }
    n_ = 0;
  }
  static bool holds_complete(const hnet_session* s) {
    for (const hnet_xfer_in& in : s->xin)
      if (in.active && in.complete) return true;
    return false;
  }
  // Pumps every peer until the receivers hold a completed blob.
  bool until_ready(const std::vector<int>& receivers, int max_iters, uint64_t step_ms) {
    for (int i = 0; i < max_iters; i++) {
      pump_all();
      bool all = true;
      for (int r : receivers) all = all && holds_complete(peer(r).s);
      if (all) return true;
      advance_ms(step_ms);
    }
    return false;
  }
  bool until_sender_complete(hnet_session* s, int max_iters, uint64_t step_ms) {
    for (int i = 0; i < max_iters && !(s->xout.active && s->xout.complete); i++) {
      pump_all();
      advance_ms(step_ms);
    }
    return s->xout.active && s->xout.complete;
  }
  static void expect_taken(hnet_session* s, int seat, uint8_t kind, const std::vector<uint8_t>& want) {
    int from = -1;
    uint8_t k = 0, slot = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(hnet_session_state_take_ready_from(s, &from, &k, &slot, &data, &size), 1);
    EXPECT_EQ(from, seat);
    EXPECT_EQ(k, kind);
    EXPECT_EQ(slot, 3);
    ASSERT_EQ(size, want.size());
    EXPECT_EQ(memcmp(data, want.data(), size), 0);
  }
  static int inject_begin(hnet_session* s, uint8_t sender, uint8_t kind, uint32_t id, uint32_t size,
                          uint32_t fnv) {
    uint8_t b[64];
    int n = hnet_proto_encode_state_begin(b, sizeof b, HNET_PROTO_MAGIC, SID, sender, kind, 3, id, size, fnv);
    inject(s, b, n);
    hnet_session_pump(s);
    return n;
  }
  static void inject_chunk(hnet_session* s, uint8_t sender, uint32_t id, uint32_t offset, const uint8_t* data,
                           uint32_t length) {
    uint8_t b[HNET_MAX_DATAGRAM];
    inject(s, b, hnet_proto_encode_state_chunk(b, sizeof b, HNET_PROTO_MAGIC, SID, sender, id, offset, data, length));
    hnet_session_pump(s);
  }
  // The acknowledgements the session sent since the last look.
  static std::vector<uint32_t> acks(hnet_session* s) {
    std::vector<uint32_t> out;
    for (const hnet_msg& m : sent(s))
      if (m.type == HNET_MSG_STATE_ACK) out.push_back(m.acked_bytes);
    return out;
  }
};

TEST_F(Xfer, BlobsCrossTheLossyIceFakeAndLoopbackIntact) {
  struct Case {
    const char* name;
    bool lan;
    uint32_t size;
    bool upward;  // a guest's kind-5 blob to the host
  } cases[] = {{"1 byte, ice", false, 1, false},
               {"8 MiB, ice with 20% loss", false, HNET_XFER_MAX_SIZE, false},
               {"8 MiB up, ice with 20% loss", false, HNET_XFER_MAX_SIZE, true},
               {"1 byte, lan", true, 1, true},
               {"8 MiB, lan", true, HNET_XFER_MAX_SIZE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_peers();
    if (c.lan) {
      make_lan_match(2);
    } else {
      make_ice_match(2);
      for (int i = 0; i < 2; i++) fake_ice_set_link(fake_ice_of(peer(i).s->agent), 20, 0, 0, 0xA5A5u + (uint32_t)i);
    }
    ASSERT_TRUE(run_until_running(4000, 5));
    int from = c.upward ? 1 : 0, to = 1 - from;
    uint8_t kind = c.upward ? 5 : 0;
    const std::vector<uint8_t>& want = blob(c.size);
    CaptureStderr();  // progress lines
    ASSERT_EQ(hnet_session_state_begin(peer(from).s, kind, 3, want.data(), c.size), 0);
    bool ready = until_ready({to}, 200000, 20);
    std::string log = GetCapturedStderr();
    ASSERT_TRUE(ready);
    EXPECT_NE(log.find("hnet_state: xfer_id="), std::string::npos);
    EXPECT_EQ(log.find(" (ice)") != std::string::npos, !c.lan);
    expect_taken(peer(to).s, from, kind, want);
    hnet_session_state_finish(peer(to).s, 0);
    EXPECT_EQ(hnet_session_state_inbound_mask(peer(to).s), 0u);
    CaptureStderr();
    bool complete = until_sender_complete(peer(from).s, 20000, 20);
    GetCapturedStderr();
    ASSERT_TRUE(complete);
    expect_taken(peer(from).s, from, kind, want);  // the outgoing blob names the local seat
    hnet_session_state_finish(peer(from).s, 0);
    EXPECT_EQ(hnet_session_state_busy(peer(from).s), 0);
    EXPECT_EQ(hnet_session_state_busy(peer(to).s), 0);
    EXPECT_EQ(peer(from).s->xfer_active, 0);
    if (!c.lan && c.size > 1) {
      EXPECT_GT(fake_ice_of(peer(from).s->agent)->lost, 100u);
    }
  }
}

// A 600 KB LAN transfer through the link simulator on both sides at
// 50 +/- 15 ms with 10 % loss, as the slow netplay links are, each peer
// pumped once a 16 ms frame as the program pumps it: the round trip passes
// the sender's time-out, so it sends its window again before the first
// acknowledgement comes, and the receiver holds more than one window at a
// time (over 400 entries here; a fixed queue of 256 overflowed). Each
// simulator must hold all it is given (no overflow line) and the blob
// arrives intact.
TEST_F(Xfer, ALanTransferThroughTheLinkSimulatorFitsItsHoldQueue) {
  EnvGuard latency("HNET_SIM_LATENCY_MS", "50"), jitter("HNET_SIM_JITTER_MS", "15"), loss("HNET_SIM_LOSS_PCT", "10");
  EnvGuard seed("HNET_SIM_SEED", nullptr);
  CaptureStderr();
  make_lan_match(2);
  const bool running = run_until_running(4000, 16);
  const uint32_t size = 600 * 1024;
  const std::vector<uint8_t>& want = blob(size);
  bool ready = false;
  if (running && hnet_session_state_begin(peer(0).s, 0, 3, want.data(), size) == 0) ready = until_ready({1}, 20000, 16);
  const std::string log = GetCapturedStderr();
  ASSERT_TRUE(running) << log;
  ASSERT_TRUE(ready) << log;
  expect_taken(peer(1).s, 0, 0, want);
  EXPECT_EQ(log.find("LINK SIMULATOR OVERFLOW"), std::string::npos) << log;
  const hnet_netsim* sim = peer(1).s->transport.sim;
  ASSERT_NE(sim, nullptr);
  // A case whose receiver never held more than 256 would not show a
  // queue too small for the hold.
  EXPECT_GT(sim->peak, 256u) << "held=" << sim->held << " dropped=" << sim->dropped;
}

TEST_F(Xfer, AcknowledgementsArePacedOnLanAndSentPerChunkOnIce) {
  struct Case {
    bool lan;
    std::vector<uint32_t> acks;
  } cases[] = {{true, {0, 1120, 11200}},
               {false, {0, 1120, 2240, 3360, 4480, 5600, 6720, 7840, 8960, 10080, 11200}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lan ? "lan" : "ice");
    reset_peers();
    if (c.lan)
      make_lan_match(2);
    else
      make_ice_match(2);
    ASSERT_TRUE(run_until_running());
    hnet_session* host = peer(0).s;
    uint8_t buf[HNET_MAX_DATAGRAM];
    while (hnet_transport_recv(&host->transport, buf, sizeof buf) > 0) {
    }
    const std::vector<uint8_t>& want = blob(11200);
    CaptureStderr();
    ASSERT_EQ(hnet_session_state_begin(host, 0, 3, want.data(), 11200), 0);  // BEGIN and ten chunks
    GetCapturedStderr();
    hnet_session_pump(peer(1).s);  // all of it inside 4 ms
    std::vector<uint32_t> got;
    for (int n; (n = hnet_transport_recv(&host->transport, buf, sizeof buf)) > 0;) {
      hnet_msg m;
      if (hnet_proto_decode(buf, (size_t)n, HNET_PROTO_MAGIC, &m) == 0 && m.type == HNET_MSG_STATE_ACK)
        got.push_back(m.acked_bytes);
    }
    EXPECT_EQ(got, c.acks);
    expect_taken(peer(1).s, 0, 0, want);
  }
}

TEST_F(Xfer, BeginChecksItsArgumentsAndGuestsIdsCarryTheirSeat) {
  hnet_session* host = running_host();
  const std::vector<uint8_t>& one = blob(1);
  EXPECT_EQ(hnet_session_state_begin(host, 5, 0, one.data(), 1), -1);  // kind 5 goes up only
  EXPECT_EQ(hnet_session_state_begin(host, 7, 0, one.data(), 1), -1);
  EXPECT_EQ(hnet_session_state_begin(host, 0, 0, nullptr, 1), -1);
  EXPECT_EQ(hnet_session_state_begin(host, 0, 0, one.data(), 0), -1);
  const std::vector<uint8_t>& big = blob(HNET_XFER_MAX_SIZE);
  EXPECT_EQ(hnet_session_state_begin(host, 0, 0, big.data(), HNET_XFER_MAX_SIZE + 1), -1);
  sent(host);
  ASSERT_EQ(hnet_session_state_begin(host, 0, 0, big.data(), HNET_XFER_MAX_SIZE), 0);
  std::vector<hnet_msg> out = sent(host);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].type, HNET_MSG_STATE_BEGIN);
  EXPECT_EQ(out[0].transfer_id, 1u);  // the first id of a session
  EXPECT_EQ(out[0].size, HNET_XFER_MAX_SIZE);
  EXPECT_GT(count_type(out, HNET_MSG_STATE_CHUNK), 0);
  EXPECT_EQ(hnet_session_state_begin(host, 0, 0, one.data(), 1), -1);  // one at a time
  hnet_session_state_finish(host, 0);
  ASSERT_EQ(hnet_session_state_begin(host, 1, 0, one.data(), 1), 0);
  EXPECT_EQ(sent(host)[0].transfer_id, 2u);

  hnet_session* guest = make_solo(4, 3);
  uint8_t b[64];
  EXPECT_EQ(hnet_session_state_begin(guest, 5, 0, one.data(), 1), -1);  // not running yet
  inject(guest, b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
  hnet_session_pump(guest);
  EXPECT_EQ(hnet_session_state_begin(guest, 0, 0, one.data(), 1), -1);  // guests send kind 5 only
  sent(guest);
  ASSERT_EQ(hnet_session_state_begin(guest, 5, 0, one.data(), 1), 0);
  out = sent(guest);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].transfer_id, 0x42000001u);  // bit 30, seat - 1 in bits 24-29
  EXPECT_EQ(hnet_session_state_pending_receivers(guest), 1u);

  hnet_session* observer = make_solo(2, 2);
  inject(observer, b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
  hnet_session_pump(observer);
  EXPECT_EQ(hnet_session_state_begin(observer, 5, 0, one.data(), 1), -1);
}

TEST_F(Xfer, DefaultReceiversFollowTheRollbackPeerSlot) {
  hnet_session_config c = config(4, 0);
  c.seat_mask = 0x7;  // seat 3 does not take part
  Peer& p = peer(0);
  ASSERT_NE(make_session(&p, c), nullptr);
  struct Case {
    int peer_slot;
    uint8_t kind;
    uint32_t receivers;
  } cases[] = {{-1, 0, 0x6}, {2, 0, 0x4}, {0, 0, 0}, {3, 0, 0}, {-1, 5, 0x1}, {1, 5, 0x1}};
  for (const Case& k : cases) {
    hnet_session_set_rb_peer_slot(p.s, k.peer_slot);
    EXPECT_EQ(session_default_receivers(p.s, k.kind), k.receivers) << k.peer_slot << " kind " << (int)k.kind;
  }
}

TEST_F(Xfer, ADepartedReceiverIsDroppedAndTheTransferCompletes) {
  make_ice_match(3);
  ASSERT_TRUE(run_until_running());
  hnet_session* host = peer(0).s;
  const std::vector<uint8_t>& want = blob(5000);
  ASSERT_EQ(hnet_session_state_begin(host, 2, 3, want.data(), 5000), 0);
  EXPECT_EQ(hnet_session_state_pending_receivers(host), 0x6u);
  // Seat 2 never pumps again: it has left.
  for (int i = 0; i < 200 && !holds_complete(peer(1).s); i++) {
    hnet_session_pump(host);
    hnet_session_pump(peer(1).s);
    advance_ms(5);
  }
  hnet_session_pump(host);
  EXPECT_EQ(hnet_session_state_pending_receivers(host), 0x4u);
  uint32_t acked = 0, size = 0;
  ASSERT_EQ(hnet_session_state_progress(host, 1, &acked, &size), 1);
  EXPECT_EQ(acked, 5000u);
  EXPECT_EQ(hnet_session_state_busy(host), 1);
  EXPECT_EQ(hnet_session_state_drop_peer(host, 2), 1);
  EXPECT_EQ(hnet_session_state_drop_peer(host, 2), 0);
  EXPECT_EQ(hnet_session_state_busy(host), 0);
  expect_taken(host, 0, 2, want);
  hnet_session_state_finish(host, 0);
  EXPECT_EQ(hnet_session_state_progress(host, 1, &acked, &size), 0);
}

TEST_F(Xfer, CongestionAdaptsOnIceOnly) {
  // ICE: no acknowledgement ever comes, so every time-out is a loss.
  hnet_session* host = running_host();
  const std::vector<uint8_t>& want = blob(1 << 20);
  CaptureStderr();
  ASSERT_EQ(hnet_session_state_begin(host, 0, 0, want.data(), 1 << 20), 0);
  EXPECT_EQ(host->xout.window, 32768u);
  EXPECT_EQ(host->xout.burst, 16u);
  EXPECT_EQ(host->xout.timeout_ms, 80u);
  struct Step {
    uint32_t window, burst, timeout;
  } steps[] = {{16384, 8, 100}, {8192, 4, 120}, {8192, 4, 140}, {8192, 4, 160}, {8192, 4, 180}, {8192, 4, 180}};
  for (const Step& st : steps) {
    advance_ms(host->xout.timeout_ms);
    hnet_session_pump(host);
    EXPECT_EQ(host->xout.window, st.window);
    EXPECT_EQ(host->xout.burst, st.burst);
    EXPECT_EQ(host->xout.timeout_ms, st.timeout);
  }
  // An acknowledgement that moves the slowest receiver grows them back.
  uint8_t b[64];
  inject(host, b, hnet_proto_encode_state_ack(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, host->xout.id, 1120));
  hnet_session_pump(host);
  EXPECT_EQ(host->xout.window, 16384u);
  EXPECT_EQ(host->xout.burst, 6u);
  EXPECT_EQ(host->xout.timeout_ms, 175u);
  GetCapturedStderr();

  // LAN: the start values stay whatever is lost.
  reset_peers();
  make_lan_match(2);
  ASSERT_TRUE(run_until_running());
  hnet_session* s = peer(0).s;
  CaptureStderr();
  ASSERT_EQ(hnet_session_state_begin(s, 0, 0, want.data(), 1 << 20), 0);
  for (int i = 0; i < 5; i++) {
    advance_ms(41);
    hnet_session_pump(s);  // the guest is not pumped: nothing is acknowledged
    EXPECT_EQ(s->xout.window, 262144u);
    EXPECT_EQ(s->xout.burst, 128u);
    EXPECT_EQ(s->xout.timeout_ms, 40u);
  }
  EXPECT_EQ(s->xout.next_offset, 235u * 1120u);  // back to 0 on each time-out, then the window again
  GetCapturedStderr();
}

TEST_F(Xfer, WhileATransferRunsAdmissionStallsAndOnlyKeepAlivesGoOut) {
  hnet_session* host = running_host();
  const std::vector<uint8_t>& want = blob(100);
  ASSERT_EQ(hnet_session_state_begin(host, 0, 0, want.data(), 100), 0);
  EXPECT_EQ(hnet_session_try_admit(host, 0), 0);
  EXPECT_EQ(host->stall_code, (uint32_t)HNET_STALL_STATE_XFER);
  sent(host);
  int hellos = 0;
  for (int i = 0; i < 100; i++) {  // 1 s
    advance_ms(10);
    hnet_session_pump(host);
    EXPECT_EQ(hnet_session_try_admit(host, 0), 0);
    std::vector<hnet_msg> out = sent(host);
    EXPECT_EQ(count_type(out, HNET_MSG_INPUT), 0);
    hellos += count_type(out, HNET_MSG_HELLO);
  }
  EXPECT_EQ(hellos, 4);
  hnet_session_stats st;
  hnet_session_get_stats(host, &st);
  EXPECT_EQ(st.xfer_busy, 1);
  EXPECT_EQ(st.xfer_outgoing, 1);
  EXPECT_EQ(st.xfer_size, 100u);
  EXPECT_EQ(st.xfer_receivers, 0x2u);
  EXPECT_EQ(st.stall, (uint32_t)HNET_STALL_STATE_XFER);
}

TEST_F(Xfer, ReceiverAcceptsBeginsOnlyFromTheRightSeatsAndSizes) {
  hnet_session* guest = running_guest(3);
  struct Case {
    uint8_t sender, kind;
    uint32_t size;
    bool accepted;
  } cases[] = {
      {2, 0, 10, false},                      // another guest may not push a state down
      {0, 5, 10, false},                      // kind 5 is the host's to take
      {0, 7, 10, false},                      // no such kind
      {0, 0, 0, false},                       // empty
      {0, 0, HNET_XFER_MAX_SIZE + 1, false},  // too big
      {0, 0, HNET_XFER_MAX_SIZE, true},
  };
  uint32_t id = 10;
  CaptureStderr();
  for (const Case& c : cases) {
    sent(guest);
    inject_begin(guest, c.sender, c.kind, ++id, c.size, 0);
    EXPECT_EQ(hnet_session_state_inbound_mask(guest) != 0, c.accepted) << (int)c.sender << " " << c.size;
    EXPECT_EQ(acks(guest).size(), c.accepted ? 1u : 0u);
  }
  GetCapturedStderr();
  EXPECT_EQ(hnet_session_state_busy(guest), 1);
  EXPECT_EQ(hnet_session_try_admit(guest, 0), 0);

  hnet_session* host = running_host();
  inject_begin(host, 1, 0, 5, 10, 0);  // a guest may only send kind 5 up
  EXPECT_EQ(hnet_session_state_inbound_mask(host), 0u);
  inject_begin(host, 1, 5, 0x40000005u, 10, 0);
  EXPECT_EQ(hnet_session_state_inbound_mask(host), 0x2u);
}

TEST_F(Xfer, NewerIdsReplaceOlderOnesWithinTheirMask) {
  struct Case {
    uint32_t last, next;
    bool taken;
  } cases[] = {
      {0x40FFFFFFu, 0x40000001u, true},   // a guest's 24-bit count wrapped
      {0x40000010u, 0x4000000Fu, false},  // older
      {0x3FFFFFFFu, 0x00000001u, true},   // the host's 30-bit count wrapped
      {0x00000100u, 0x000000FFu, false},
      {0x00000100u, 0x20000100u, false},  // half the space ahead reads as older
  };
  for (const Case& c : cases) {
    hnet_session* s = c.last & 0x40000000u ? running_host() : running_guest();
    uint8_t sender = c.last & 0x40000000u ? 1 : 0;
    uint8_t kind = sender ? 5 : 0;
    inject_begin(s, sender, kind, c.last, 10, 0);
    ASSERT_EQ(s->xin[sender].id, c.last);
    inject_begin(s, sender, kind, c.next, 10, 0);
    EXPECT_EQ(s->xin[sender].id, c.taken ? c.next : c.last) << std::hex << c.last << " -> " << c.next;
  }
}

TEST_F(Xfer, ChunksMustSitOnTheirBoundaryAndCarryExactlyTheirBytes) {
  hnet_session* guest = running_guest();
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7);
  uint32_t fnv = hnet_checksum(data.data(), data.size());
  inject_begin(guest, 0, 0, 1, 3000, fnv);
  sent(guest);
  struct Bad {
    uint32_t offset, length;
  } bad[] = {{1, 1120}, {1120, 1000}, {2240, 761}, {2240, 759}, {3360, 1}, {0, 1119}};
  CaptureStderr();
  for (const Bad& b : bad) inject_chunk(guest, 0, 1, b.offset, data.data(), b.length);
  std::string log = GetCapturedStderr();
  EXPECT_NE(log.find("STATE_CHUNK from slot 0 refused"), std::string::npos);
  EXPECT_TRUE(acks(guest).empty());
  const hnet_xfer_in& in = guest->xin[0];
  for (uint8_t byte : std::vector<uint8_t>(in.buf, in.buf + 3000)) ASSERT_EQ(byte, 0);  // nothing written

  // Out of order: the gap-free count waits for the first chunk.
  inject_chunk(guest, 0, 1, 2240, data.data() + 2240, 760);
  EXPECT_EQ(in.received, 0u);
  inject_chunk(guest, 0, 1, 0, data.data(), 1120);
  EXPECT_EQ(in.received, 1120u);
  inject_chunk(guest, 0, 1, 1120, data.data() + 1120, 1120);
  EXPECT_EQ(in.complete, 1);
  EXPECT_EQ(acks(guest).back(), 3000u);
  expect_taken(guest, 0, 0, data);
}

TEST_F(Xfer, ACorruptBlobIsReceivedAgainFromTheStart) {
  hnet_session* guest = running_guest();
  std::vector<uint8_t> data(2000, 0x11);
  inject_begin(guest, 0, 0, 1, 2000, hnet_checksum(data.data(), 2000));
  std::vector<uint8_t> wrong = data;
  wrong[5] = 0x12;
  CaptureStderr();
  inject_chunk(guest, 0, 1, 0, wrong.data(), 1120);
  inject_chunk(guest, 0, 1, 1120, wrong.data() + 1120, 880);
  std::string log = GetCapturedStderr();
  EXPECT_NE(log.find("failed its checksum"), std::string::npos);
  const hnet_xfer_in& in = guest->xin[0];
  EXPECT_EQ(in.received, 0u);
  EXPECT_EQ(in.complete, 0);
  sent(guest);
  // The old chunks no longer count: a re-sent tail alone completes nothing.
  inject_chunk(guest, 0, 1, 1120, data.data() + 1120, 880);
  EXPECT_EQ(in.received, 0u);
  inject_chunk(guest, 0, 1, 0, data.data(), 1120);
  EXPECT_EQ(in.complete, 1);
  expect_taken(guest, 0, 0, data);
}

TEST_F(Xfer, ASenderStartsOverWhenItsReceiverDoesButNotForALateFirstAck) {
  hnet_session* host = running_host();
  const std::vector<uint8_t>& want = blob(5000);
  ASSERT_EQ(hnet_session_state_begin(host, 0, 0, want.data(), 5000), 0);
  uint8_t b[64];
  auto ack = [&](uint32_t id, uint32_t bytes) {
    inject(host, b, hnet_proto_encode_state_ack(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, id, bytes));
    hnet_session_pump(host);
  };
  ack(host->xout.id, 3360);
  EXPECT_EQ(host->xout.acked[1], 3360u);
  // The acknowledgement of the BEGIN, overtaken by the later one: no restart,
  // neither alone nor repeated before any chunk went out again.
  ack(host->xout.id, 0);
  ack(host->xout.id, 0);
  EXPECT_EQ(host->xout.acked[1], 3360u);
  EXPECT_GE(host->xout.next_offset, 3360u);
  // The receiver still holds its bytes: the doubt is gone.
  ack(host->xout.id, 3360);
  ack(host->xout.id, 0);
  advance_ms(100);  // past the time-out: the tail goes out again
  hnet_session_pump(host);
  EXPECT_EQ(host->xout.acked[1], 3360u);
  // Still 0 for chunks sent after the first 0: the receiver started over.
  ack(host->xout.id, 0);
  EXPECT_EQ(host->xout.acked[1], 0u);
  ack(host->xout.id + 1, 5000);  // another transfer's acknowledgement
  EXPECT_EQ(host->xout.complete, 0);
  ack(host->xout.id, 9000);  // cut to the size
  EXPECT_EQ(host->xout.acked[1], 5000u);
  EXPECT_EQ(host->xout.complete, 1);
}

TEST_F(Xfer, ARepeatedBeginOfAFinishedTransferGetsTheWholeSize) {
  hnet_session* guest = running_guest();
  uint8_t byte = 0x5A;
  uint32_t fnv = hnet_checksum(&byte, 1);
  inject_begin(guest, 0, 0, 1, 1, fnv);
  inject_chunk(guest, 0, 1, 0, &byte, 1);
  sent(guest);
  inject_begin(guest, 0, 0, 1, 1, fnv);  // not finished yet: the current progress
  EXPECT_EQ(acks(guest), std::vector<uint32_t>{1u});
  hnet_session_state_finish(guest, 0);
  EXPECT_EQ(guest->xlast[0].done, 1);
  inject_begin(guest, 0, 0, 1, 1, fnv);
  EXPECT_EQ(acks(guest), std::vector<uint32_t>{1u});
  EXPECT_EQ(hnet_session_state_inbound_mask(guest), 0u);  // not restarted
  inject_begin(guest, 0, 0, 1, 2, fnv);                   // same id, other values: ignored
  EXPECT_TRUE(acks(guest).empty());
  // Chunks of the finished transfer are answered at most every 20 ms.
  inject_chunk(guest, 0, 1, 0, &byte, 1);
  inject_chunk(guest, 0, 1, 0, &byte, 1);
  EXPECT_EQ(acks(guest).size(), 1u);
  advance_ms(20);
  inject_chunk(guest, 0, 1, 0, &byte, 1);
  EXPECT_EQ(acks(guest), std::vector<uint32_t>{1u});
}

TEST_F(Xfer, FinishingWithHardResyncRestartsTheInputExchange) {
  hnet_session* guest = running_guest();
  uint8_t byte = 1;
  inject_begin(guest, 0, 0, 1, 1, hnet_checksum(&byte, 1));
  inject_chunk(guest, 0, 1, 0, &byte, 1);
  uint16_t epoch = guest->resync_epoch;
  hnet_session_state_finish_from(guest, 0, 1);
  EXPECT_EQ(guest->resync_epoch, epoch + 1);
  EXPECT_EQ(guest->xfer_active, 0);
  // Finishing with nothing complete drops every transfer.
  inject_begin(guest, 0, 0, 2, 100, 0);
  EXPECT_EQ(hnet_session_state_busy(guest), 1);
  hnet_session_state_finish(guest, 0);
  EXPECT_EQ(hnet_session_state_inbound_mask(guest), 0u);
  EXPECT_EQ(hnet_session_state_busy(guest), 0);
  EXPECT_EQ(guest->xlast[0].done, 0);
}

}  // namespace
}  // namespace session_test
