// Console netplay session: the start's clamps, transport table and results,
// the ICE settings with the credential wait, the guest save root with the
// personal SRAM put back, the shutdown, and the session's sample and publish
// callbacks against a second session in the test process.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "net/online/ice_nice.h"
#include "runtime/common_cpu_infra.h"
#include "tests/nethost/netplay_fixture.h"

namespace np_test {
namespace {

using ConsoleNetplayStart = NetplayTest;

// The first five fields go into the config and the last five are what g_np must hold after the
// start. The rows are filled by position, so a new field also needs a new column in every row at
// the matching place.
struct ClampCase {
  int slots, slot, delay, prediction;
  uint32_t session_id;
  int seats, local, want_delay, want_prediction;
  uint32_t want_id;
};

TEST_F(ConsoleNetplayStart, ClampsSeatsSlotDelayPredictionAndSessionId) {
  // Row two asks for 1 seat, slot 5, delay 25, prediction 1 and id 0, and gets 2 seats, slot 1,
  // delay 20, prediction 2 and id 1. Prediction 0 stays 0 in the first row, while 1 and -5 both
  // become 2, and 40 becomes 32.
  const ClampCase cases[] = {
      {0, 0, 2, 0, 1, 2, 0, 2, 0, 1},     {1, 5, 25, 1, 0, 2, 1, 20, 2, 1},
      {2, -3, -4, 40, 9, 2, 0, 0, 32, 9}, {2, 1, 7, -5, 3, 2, 1, 7, 2, 3},
  };
  for (const ClampCase& k : cases) {
    snes_netplay_config c = lan_config(k.slot, "127.0.0.1:9");
    c.slots = k.slots;
    c.delay = k.delay;
    c.prediction = k.prediction;
    c.session_id = k.session_id;
    // A refused start has to end the test here, because the checks below read through
    // g_np.session.
    ASSERT_EQ(snes_netplay_start(&c), 0) << k.slots << "/" << k.slot;
    EXPECT_EQ(g_np.seats, k.seats);
    EXPECT_EQ(g_np.local_slot, k.local);
    EXPECT_EQ(g_np.delay, k.want_delay);
    EXPECT_EQ(g_np.prediction, k.want_prediction);
    EXPECT_EQ(g_np.session_id, k.want_id);
    EXPECT_EQ(g_np.session->cfg.resend_margin, 3);
    EXPECT_EQ(g_np.session->cfg.magic, 0x484E4554u);
    EXPECT_EQ(g_np.session->cfg.seat_mask, 0u);
    // The serial is 1 in each round, so it does not count on across the shutdown that closes the
    // round before.
    EXPECT_EQ(g_np.session_serial, 1u);
    snes_netplay_shutdown();
  }
}

TEST_F(ConsoleNetplayStart, NineSeatsAreEightAndNeedTheMultitap) {
  snes_netplay_config c = lan_config(0, "");
  // Nine is cut to eight before the ports are checked, so the message below names 8 seats, and the
  // two reachable players then make the start fail with -1.
  c.slots = 9;
  c.lan_hub = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_netplay_start(&c), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: 8 seats requested but the port configuration reaches only 2 — enable a multitap"),
            std::string::npos)
      << err;
  EXPECT_FALSE(snes_netplay_active());
  RtlSetMultitap(1, true);
  // If fewer than five players were reachable, the second start would fail for the same reason as
  // the first and say nothing about the transport.
  ASSERT_GE(RtlPlayerCount(), 5);
  c.slots = 5;
  ASSERT_EQ(snes_netplay_start(&c), 0);
  EXPECT_EQ(g_np.seats, 5);
  EXPECT_STREQ(snes_netplay_transport_name(), "lan");
}

// The string in what picks the branch in the start lambda below. A name that matches none of them
// leaves the plain LAN config unchanged, so both places must be edited together.
struct ResultCase {
  const char* what;
  int result;
  const char* message;  // nullptr: none expected
};

TEST_F(ConsoleNetplayStart, EachRefusalHasItsResultAndMessage) {
  // The lobby hook gets a pointer to this room, so it is declared outside the lambda and outlives
  // each call.
  NpLobbyTestRoom room = {};
  const auto start = [&](const char* what) -> int {
    snes_netplay_config c = lan_config(0, "127.0.0.1:9");
    // Takes away any room that an earlier case hooked in. The "ice" case in particular needs a
    // lobby that is not connected to get its -4.
    np_lobby_set_test_room(nullptr);
    const std::string w = what;
    if (w == "disabled") c.enabled = 0;
    if (w == "spectator_relay") c.spectator = 1, c.relay_slot = 1;
    if (w == "profile") snes_netplay_set_profile_caps(5, 1, 2, 0, 0, nullptr);  // no valid-profile bit
    if (w == "lan") snprintf(c.bind, sizeof c.bind, "nonsense");
    if (w == "ice_hub") c.ice_hub = 1, c.transport = 0;
    if (w == "ice_hub_guest") c.ice_hub = 1, c.transport = 0, c.slot = 1;
    if (w == "ice") c.transport = 1;
    if (w == "spectator_p2p") {
      c.transport = 0, c.spectator = 1, c.relay_slot = 2;
      room.connected = room.in_lobby = 1;
      np_lobby_set_test_room(&room);
    }
    const int r = w == "null" ? snes_netplay_start(nullptr) : snes_netplay_start(&c);
    // The profile caps are kept outside the config, so they go back to zero here; otherwise the
    // "profile" case would carry over into the starts after it.
    snes_netplay_set_profile_caps(0, 0, 0, 0, 0, nullptr);
    return r;
  };
  const ResultCase cases[] = {
      {"null", -1, nullptr},
      {"disabled", -1, nullptr},
      {"spectator_relay", -1, "snes_netplay: spectator without a usable relay slot (1, seats=2) — refusing to start\n"},
      {"profile", -2, nullptr},
      {"lan", -3, nullptr},
      // The lobby client's own hand-over error is the one shown.
      {"ice_hub", -3, "snes_netplay: no ICE hub handover is pending (slot 0 of 2)\n"},
      {"ice_hub_guest", -3, "snes_netplay: no ICE hub handover is pending (slot 1 of 2)\n"},
      {"ice", -4, "snes_netplay: ICE requested but Oriel lobby not connected\n"},
      {"spectator_p2p", -5, "snes_netplay: spectating needs the lobby server's UDP input relay, but this match was "
                            "launched peer-to-peer (no relay_endpoint) — refusing to start rather than showing a black "
                            "screen\n"},
  };
  for (const ResultCase& k : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(start(k.what), k.result) << k.what;
    const std::string err = testing::internal::GetCapturedStderr();
    // Where a message is given it only has to occur somewhere in the output, but a case without
    // one must write nothing at all to stderr.
    if (k.message) EXPECT_NE(err.find(k.message), std::string::npos) << k.what << ": " << err;
    else EXPECT_EQ(err, "") << k.what;
    EXPECT_FALSE(snes_netplay_active()) << k.what;
    // A refusal after part of the setup must not leave a session pointer behind, whichever step
    // said no.
    EXPECT_EQ(g_np.session, nullptr) << k.what;
  }
}

// The first five fields are the request and the state of the lobby; result and name are what the
// start must return and what the transport must be called afterwards.
struct TransportCase {
  int transport;
  uint32_t ice_hub, lan_hub, force_input_relay;
  bool lobby;
  int result;
  const char* name;
};

TEST_F(ConsoleNetplayStart, TransportTableFirstMatchWins) {
  // The last two rows differ only in lan_hub: with 1 the start succeeds as "lan" although the
  // lobby is away, with 0 the same request fails with -4 and the name is "none".
  const TransportCase cases[] = {
      {2, 1, 0, 0, true, 0, "lan"},      // LAN before the ICE hub
      {0, 0, 1, 0, true, 0, "lan"},      // LAN hub before the lobby's ICE
      {1, 0, 0, 1, true, 0, "relay"},    // relay endpoints, never ICE
      {0, 0, 0, 0, false, 0, "lan"},     // nothing asked for: LAN
      {1, 0, 1, 0, false, 0, "lan"},     // LAN hub before the ICE refusal
      {1, 0, 0, 0, false, -4, "none"},
  };
  for (const TransportCase& k : cases) {
    NpLobbyTestRoom room = {};
    room.connected = room.in_lobby = k.lobby;
    np_lobby_set_test_room(&room);
    snes_netplay_config c = lan_config(0, "127.0.0.1:9");
    c.transport = k.transport;
    c.ice_hub = k.ice_hub;
    c.lan_hub = k.lan_hub;
    c.force_input_relay = k.force_input_relay;
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_netplay_start(&c), k.result) << k.name;
    // The text is dropped, but it must still be fetched, since that ends the capture and the next
    // round opens a new one.
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(snes_netplay_transport_name(), k.name);
    // The first three rows have a connected lobby and are still "direct_ip", so being in a room is
    // not enough to count as hosted; the ICE test below gets "hosted_lobby".
    if (k.result == 0) {
      EXPECT_STREQ(g_np.match_kind, "direct_ip");
    }
    // This also runs after the refused row, where there is no session; the shutdown accepts that
    // and just clears the record.
    snes_netplay_shutdown();
  }
}

// The lobby's ICE path: settings from the credentials, the environment and
// the defaults; a match in a room reports itself as hosted.
// The program installs no agent factory yet; the ICE tests use libnice's.
struct IceFactory {
  IceFactory() { hnet_ice_set_agent_factory(hnet_ice_nice_create); }
  // A failed ASSERT returns from the test body early. The destructor still runs then, so the
  // factory does not stay installed for later tests.
  ~IceFactory() { hnet_ice_set_agent_factory(nullptr); }
};

TEST_F(ConsoleNetplayStart, CredentialWaitIsAtMostFiftyRoundsOfTenMilliseconds) {
  IceFactory ice;
  EnvGuard stun("SNES_NET_STUN_HOST", "127.0.0.1");
  EnvGuard port("SNES_NET_STUN_PORT", nullptr);
  NpLobbyTestRoom room = {};
  room.connected = room.in_lobby = 1;
  room.is_host = 1;
  np_lobby_set_test_room(&room);
  snes_netplay_config c = lan_config(0, "");
  c.transport = 0;
  // Taken right before the start, so the difference covers the whole call: 50 rounds of 10 ms are
  // 500. The exact comparison holds only while nothing else in the start moves this clock.
  const uint64_t t0 = platform_clock_now_ms();
  testing::internal::CaptureStderr();
  int r = snes_netplay_start(&c);
  std::string err = testing::internal::GetCapturedStderr();
  // No credentials ever arrive in this first part. Running out of rounds is not an error: the
  // start goes on with STUN alone and leaves turn_configured at 0.
  ASSERT_EQ(r, 0) << err;
  EXPECT_EQ(room.turn_requests, 1);
  EXPECT_EQ(room.pumps, 50);
  EXPECT_EQ(platform_clock_now_ms() - t0, 500u);
  EXPECT_STREQ(snes_netplay_transport_name(), "ice");
  EXPECT_STREQ(g_np.match_kind, "hosted_lobby");
  EXPECT_EQ(g_np.stun_port, 19302u);  // the host without a port keeps the default port
  EXPECT_STREQ(g_np.stun_host, "127.0.0.1");
  EXPECT_EQ(g_np.turn_configured, 0);
  EXPECT_NE(err.find("snes_netplay: ICE STUN-only (no TURN) stun=127.0.0.1:19302 bind="), std::string::npos) << err;
  EXPECT_NE(err.find("peer=(ice)"), std::string::npos) << err;
  snes_netplay_shutdown();

  // Clears the counters of the first part, so pumps counts from 0 again. The hook still points at
  // this same object, so it need not be set a second time.
  room = {};
  room.connected = room.in_lobby = 1;
  // With this value the wait ends after 2 pumps instead of running through all 50.
  room.credentials_after = 3;
  snprintf(room.credentials.turn_host, sizeof room.credentials.turn_host, "127.0.0.1");
  snprintf(room.credentials.user, sizeof room.credentials.user, "alice");
  snprintf(room.credentials.pass, sizeof room.credentials.pass, "s3cret");
  testing::internal::CaptureStderr();
  r = snes_netplay_start(&c);
  err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r, 0) << err;
  EXPECT_EQ(room.pumps, 2);  // stops at the first valid credentials
  EXPECT_EQ(g_np.turn_configured, 1);
  // Only host, user and password are filled in above, so 3478 is the port used when the
  // credentials name none.
  EXPECT_EQ(g_np.turn_port, 3478u);
  EXPECT_NE(err.find("snes_netplay: ICE stun=127.0.0.1:19302 turn=127.0.0.1:3478 user=alice bind="), std::string::npos)
      << err;
  EXPECT_EQ(err.find("s3cret"), std::string::npos) << "the password is never logged";
}

TEST_F(ConsoleNetplayStart, ForceTurnWithoutCredentialsIsRefused) {
  IceFactory ice;
  EnvGuard stun("SNES_NET_STUN_HOST", "127.0.0.1");
  // The same kind of room without credentials starts on STUN alone in the test above; this
  // variable is what turns the outcome into -4.
  EnvGuard force("SNES_NET_FORCE_TURN", "1");
  NpLobbyTestRoom room = {};
  room.connected = room.in_lobby = 1;
  np_lobby_set_test_room(&room);
  snes_netplay_config c = lan_config(0, "");
  c.transport = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_netplay_start(&c), -4);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: FORCE_TURN requires Coturn credentials (lobby get_turn_credentials or "
                     "SNES_NET_TURN_*)\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(snes_netplay_active());
}

// A guest plays on the shared folder; its own save.srm is never touched and
// comes back into memory at the shutdown.
TEST_F(ConsoleNetplayStart, GuestSaveRootIsRestoredWithThePersonalSram) {
  uint8_t sram[256];
  // Seven is odd, so the 256 products are all different modulo 256; index 37, for example, gives
  // 259, stored as 3. A shifted or partial restore therefore cannot pass the comparison below.
  for (int i = 0; i < 256; i++) sram[i] = static_cast<uint8_t>(i * 7);
  // g_sram will point at an array on this test's stack, so the old pointer and size are kept and
  // put back at the end.
  uint8_t* old_sram = g_sram;
  const int32_t old_size = g_sram_size;
  g_sram = sram;
  g_sram_size = sizeof sram;
  RtlEnsureSaveDir();
  ASSERT_EQ(RtlWriteSram(), 1);
  std::ifstream f0("saves/save.srm", std::ios::binary);
  const std::vector<char> personal((std::istreambuf_iterator<char>(f0)), {});
  ASSERT_EQ(personal.size(), sizeof sram);

  // Slot 1 makes this console a guest, which is what moves the save root.
  snes_netplay_config c = lan_config(1, "127.0.0.1:9");
  testing::internal::CaptureStderr();
  ASSERT_EQ(snes_netplay_start(&c), 0);
  EXPECT_STREQ(RtlSaveRoot(), "saves/netplay");
  EXPECT_EQ(snes_netplay_guest_save_root(), 1);
  // Memory now differs from the personal file everywhere the pattern is not 0xEE. The shutdown has
  // to write these bytes to the shared folder before it loads the personal ones, or the shared
  // file would hold the wrong data.
  memset(sram, 0xEE, sizeof sram);  // the match's own save RAM
  snes_netplay_shutdown();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: guest save root -> saves/netplay\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: guest restored personal save root -> saves\n"), std::string::npos) << err;
  EXPECT_STREQ(RtlSaveRoot(), "saves");
  EXPECT_EQ(memcmp(sram, personal.data(), sizeof sram), 0);
  std::ifstream f1("saves/save.srm", std::ios::binary);
  EXPECT_EQ(std::vector<char>((std::istreambuf_iterator<char>(f1)), {}), personal);
  std::ifstream f2("saves/netplay/save.srm", std::ios::binary);
  const std::vector<char> shared((std::istreambuf_iterator<char>(f2)), {});
  ASSERT_EQ(shared.size(), sizeof sram);
  // The shared file begins with the match's byte while memory holds the personal pattern again,
  // which shows that the write came before the reload.
  EXPECT_EQ(static_cast<uint8_t>(shared[0]), 0xEE);
  g_sram = old_sram;
  g_sram_size = old_size;
}

TEST_F(ConsoleNetplayStart, ShutdownWithoutASessionClearsTheRecordOnly) {
  // The root is set to a value that no guest start chose, so a shutdown that restored a root
  // regardless would show up here.
  RtlSetSaveRoot("elsewhere");
  g_np.delay = 9;
  g_np.seats = 4;
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_netplay_shutdown(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Comparing the whole struct with a zeroed one also catches fields that this test does not set
  // itself.
  const SnesNetplayState zero = {};
  EXPECT_EQ(memcmp(&g_np, &zero, sizeof zero), 0);
  EXPECT_STREQ(RtlSaveRoot(), "elsewhere");
  EXPECT_EQ(snes_netplay_rollback_active(), 0);
  EXPECT_EQ(snes_netplay_local_slot(), -1);
  // With no session the slot count reads 2, neither the 4 set above nor the 0 left in the cleared
  // record.
  EXPECT_EQ(snes_netplay_slot_count(), 2);
  EXPECT_STREQ(snes_netplay_transport_name(), "none");
}

using ConsoleNetplayInputs = NetplayTest;

TEST_F(ConsoleNetplayInputs, SampleCarriesTheStagedPadInTwelveBits) {
  ASSERT_EQ(start_with(lan_config(0, "127.0.0.1:9")), 0);
  hnet_ring_entry e;
  // Calls the callback by hand with the session's own user pointer, so no tick has to run. The
  // entry is uninitialised, and the callback must fill in whatever is read below.
  g_np.session->obs.sample_local(17, &e, g_np.session->obs.user);
  EXPECT_EQ(e.tick, 17u);
  EXPECT_EQ(e.length, 4);
  EXPECT_EQ(e.data[0] | e.data[1] << 8, 0);  // nothing staged yet
  // Only the low twelve bits survive: 0xFABC becomes 0xABC, stored low byte first as 0xBC and
  // 0x0A.
  snes_netplay_stage_local(0xFABC);
  g_np.session->obs.sample_local(18, &e, g_np.session->obs.user);
  EXPECT_EQ(e.length, 4);
  EXPECT_EQ(e.data[0] | e.data[1] << 8, 0xABC);
  // These are the two bytes that publish takes from the first row as host_sync; here they are 0.
  EXPECT_EQ(e.data[2] | e.data[3], 0);
  EXPECT_EQ(e.valid, 1);
  for (int i = 4; i < HNET_RING_SAMPLE; i++) EXPECT_EQ(e.data[i], 0);
}

TEST_F(ConsoleNetplayInputs, PublishStoresSeatsOneTwoAndSetsThePadsOfSeatsThreeToEight) {
  RtlSetMultitap(0, true);
  RtlSetMultitap(1, true);
  snes_netplay_config c = lan_config(0, "");
  c.slots = 8;
  c.lan_hub = 1;
  ASSERT_EQ(snes_netplay_start(&c), 0);
  hnet_ring_entry rows[8] = {};
  for (int i = 0; i < 8; i++) {
    // The top four bits are set on purpose and must be masked off again: seat 1 sends 0xF101 and
    // counts as 0x101, seat 8 sends 0xF808 and counts as 0x808.
    const uint16_t w = static_cast<uint16_t>(0xF000 | (0x101 * (i + 1)));
    // The third data byte differs from seat to seat, so reading 0x40 below proves that the sync
    // bytes come from the first row.
    rows[i] = {5, 4, {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(0x40 + i), 0x22}, 1, 0};
  }
  g_np.session->obs.publish(5, rows, 8, g_np.session->obs.user);
  // Seat 1 fills bits 0 to 11 and seat 2 bits 12 to 23, so the word is 0x202101. The other seats
  // are not part of it.
  EXPECT_EQ(snes_netplay_published_inputs(), 0x101u | 0x202u << 12);
  EXPECT_EQ(g_np.published[7], 0x808);
  EXPECT_EQ(g_np.host_sync_valid, 1);
  EXPECT_EQ(g_np.host_sync[0], 0x40);
  EXPECT_EQ(g_np.host_sync[1], 0x22);

  g_np.session->obs.publish(6, rows, 1, g_np.session->obs.user);
  EXPECT_EQ(snes_netplay_published_inputs(), 0x101u);  // seat 2 reads 0
  rows[0].length = 2;
  g_np.session->obs.publish(7, rows, 2, g_np.session->obs.user);
  EXPECT_EQ(g_np.host_sync_valid, 0);  // no sync bytes with a short row
  // The bytes of seat 2 still hold 0x202, but a row that is not valid counts as no input.
  rows[1].valid = 0;
  g_np.session->obs.publish(8, rows, 2, g_np.session->obs.user);
  EXPECT_EQ(snes_netplay_published_inputs(), 0x101u);
  // No rows at all is an accepted call, and it must clear both seats instead of leaving the last
  // input held down.
  g_np.session->obs.publish(9, nullptr, 0, g_np.session->obs.user);
  EXPECT_EQ(snes_netplay_published_inputs(), 0u);

  // Seats 3-8 reach the multitap pads through the runtime.
  const uint16_t words[8] = {0, 0, 0x001, 0x002, 0x100, 0x200, 0x400, 0x800};  // no opposite directions
  for (int i = 0; i < 8; i++) rows[i] = {1, 2, {static_cast<uint8_t>(words[i]), static_cast<uint8_t>(words[i] >> 8)}, 1, 0};
  g_np.session->obs.publish(10, rows, 8, g_np.session->obs.user);
  // Starts at pad 2, because seats 1 and 2 travel in the published word checked above. Rows of two
  // bytes are enough to carry a pad.
  for (int pad = 2; pad < 8; pad++) EXPECT_EQ(RtlGetPadState(pad), words[pad]) << pad;
}

TEST_F(ConsoleNetplayInputs, SecondStageInOneDelayTickIsIgnored) {
  RemotePeer remote;
  ASSERT_TRUE(remote.host());
  ASSERT_EQ(start_with(lan_config(1, endpoint_of(remote.s))), 0);
  ASSERT_TRUE(run_until(remote, [] { return snes_netplay_is_running() != 0; }));
  snes_netplay_stage_local(0x111);
  EXPECT_EQ(snes_netplay_needs_local_sample(), 0);
  // The first stage already answered this tick's request for a sample, so a later value must not
  // replace it; otherwise the pad could change after it was taken.
  snes_netplay_stage_local(0x222);
  EXPECT_EQ(g_np.staged_pad, 0x111);
  g_np.sampled = 0;  // as a finished tick leaves it
  snes_netplay_stage_local(0x333);
  EXPECT_EQ(g_np.staged_pad, 0x333);
}

TEST_F(ConsoleNetplayInputs, LobbySignalTypesTurnIntoTheirRemoteTwins) {
  // Only 1 and 3 change, to 2 and 4. Since 2 and 4 stay as they are, applying the mapping twice
  // does no harm.
  const int cases[][2] = {{1, 2}, {3, 4}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {0, 0}};
  for (const auto& k : cases) EXPECT_EQ(np_signal_type_for_session(k[0]), k[1]) << k[0];
}

}  // namespace
}  // namespace np_test
