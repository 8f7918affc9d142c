// Mod plans and the peer-to-peer transfer in the lobby client: the host's
// answer to a request (plan version, refusals), the 5 MiB relay cap on both
// sides, the uncapped send after 2 s of an unknown path, held link signals,
// the guest's size limits on what the host may send (header, then exactly
// the announced length), progress after failure and cancel, and the
// readiness rules. The other side of the link is a transfer link the test
// opens on the in-memory ICE fake; the clock is the test clock.
#include <cstdlib>
#include <string>
#include <vector>

#include "net/online/ice_probe.h"
#include "net/online/lobby/lobby_mods.h"
#include "tests/fakes/fake_ice_agent.h"
#include "tests/net/online/lobby/lobby_room_fixture.h"

namespace {

// Holds both the answers the fake hooks give and a record of what they were asked. A test sets the
// answers before it feeds the signal or request that makes the lobby call a hook.
struct Hooks {
  std::vector<std::string> exported;  // "id@version"
  uint32_t export_length = 100;
  int export_ok = 1;
  std::string export_error;
  int frees = 0;
  std::vector<std::string> installed;  // "sha length"
  int install_ok = 1;
};
// The fakes reach their state through this pointer, not through their user argument. It is set
// only between SetUp and TearDown, so no hook may run outside a test.
Hooks* g_hooks;

// On success the blob comes from malloc, because it ends in free, either through fake_free or in
// the link that sends it. On failure only the error text is written; an empty one makes the lobby
// use its own wording. The digest is a fixed string and does not depend on the bytes.
int fake_export(const char* id, const char* version, uint8_t** blob, uint32_t* length, char* sha, size_t sha_size,
                char* error, size_t error_size, void*) {
  g_hooks->exported.push_back(std::string(id) + "@" + version);
  if (!g_hooks->export_ok) {
    snprintf(error, error_size, "%s", g_hooks->export_error.c_str());
    return 0;
  }
  *length = g_hooks->export_length;
  *blob = (uint8_t*)malloc(*length ? *length : 1);
  for (uint32_t i = 0; i < *length; i++) (*blob)[i] = (uint8_t)(i * 7);
  snprintf(sha, sha_size, "%s", std::string(64, 'a').c_str());
  return 1;
}
// Counts only blobs handed back through the hook. One that was queued on the link is freed there
// and does not show up here.
void fake_free(uint8_t* blob) {
  g_hooks->frees++;
  free(blob);
}
// Records the digest and length it is given without checking the bytes, so a test sees what the
// lobby passed on from the header.
int fake_install(const uint8_t*, uint32_t length, const char* sha, char* id, size_t id_size, char* ver,
                 size_t ver_size, char* error, size_t error_size, void*) {
  g_hooks->installed.push_back(std::string(sha) + " " + std::to_string(length));
  snprintf(id, id_size, "tracks");
  snprintf(ver, ver_size, "3");
  if (!g_hooks->install_ok) snprintf(error, error_size, "bad package");
  return g_hooks->install_ok;
}

}  // namespace

// Puts the client into a room of two with a plan of one package, tracks@3, and plays the remote
// side through peer. A test picks its role with BeHost or BeGuest, starts a transfer, then joins
// and pumps the two links.
class ModPlan : public LobbyRoomTest {
 protected:
  Hooks hooks;
  HNetIceXfer* peer = nullptr;

  void SetUp() override {
    LobbyRoomTest::SetUp();
    // With a non-blocking socket a read that finds nothing returns at once, so pumping cannot
    // stall when the test has sent nothing.
    platform_socket_set_nonblocking(s->stream.sock);
    // Time moves only through Advance from here on, which lets the tests hit a timeout to the
    // millisecond without waiting.
    platform_clock_fake_begin(3'000'000'000'000ull);
    hnet_ice_set_agent_factory(fake_ice_agent_create);
    g_hooks = &hooks;
    lobby_mod_xfer_forget();
    hnet_lobby_set_mod_transfer_hooks(fake_export, fake_free, fake_install, nullptr);
    s->in_room = 1;
    s->caps.valid = 1;
    s->caps.mod_plan_count = 1;
    snprintf(s->caps.mod_plan[0].id, sizeof s->caps.mod_plan[0].id, "tracks");
    snprintf(s->caps.mod_plan[0].ver, sizeof s->caps.mod_plan[0].ver, "3");
    s->member_count = 2;
    snprintf(s->members[0].player_id, sizeof s->members[0].player_id, "me");
    snprintf(s->members[1].player_id, sizeof s->members[1].player_id, "g1");
  }
  void TearDown() override {
    // The peer is still null in tests that never join, and closing it has to cope with that.
    hnet_ice_xfer_close(&peer);
    // The transfer is dropped while the hooks are still set, so a package it holds can go back
    // through fake_free. That function uses g_hooks, which is why the pointer is cleared last.
    lobby_mod_xfer_forget();
    LobbyRoomTest::TearDown();
    hnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
    hnet_ice_set_agent_factory(nullptr);
    g_hooks = nullptr;
  }
  static void Advance(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }
  // Feeds a signal as the server would relay it. The text is pasted into the JSON without
  // escaping, so it must not contain quotes or backslashes.
  static void Signal(const char* from, int type, const std::string& text) {
    feed("{\"op\":\"signal\",\"from_player_id\":\"" + std::string(from) + "\",\"type\":" + std::to_string(type) +
         ",\"flag\":0,\"text\":\"" + text + "\"}");
  }
  // Joins a test-side link to the lobby's open one.
  void Join(const char* kind = nullptr) {
    // The lobby opens its link on a request, sent as guest or received as host, so Join has to
    // come after one. The kind sets the path the lobby sees: "relay" brings in the size cap, and
    // an empty string leaves the path unknown.
    HNetIceXfer* link = lobby_mod_xfer_link();
    ASSERT_NE(link, nullptr);
    HNetIceConfig c = {};
    ASSERT_EQ(hnet_ice_xfer_open(&peer, &c, nullptr, nullptr), 0);
    fake_ice_connect(fake_ice_of(link->agent), fake_ice_of(peer->agent));
    fake_ice_of(link->agent)->selected_kind = kind;
  }
  // Pumps both sides (the clock stands) for a number of rounds.
  void Pump(int rounds = 1) {
    // One round moves a limited amount of data, so the number of rounds has to grow with the
    // package: 20 do for a few hundred bytes, while 5 MiB get 1200.
    for (int i = 0; i < rounds; i++) {
      hnet_lobby_pump();
      if (peer) hnet_ice_xfer_pump(peer);
    }
  }
  // Empties the peer's queue, so a second call returns only what arrived since. Each blob taken
  // belongs to the caller and is freed after it is copied.
  std::vector<std::string> PeerBlobs() {
    std::vector<std::string> out;
    uint8_t* b;
    uint64_t n;
    while (peer && hnet_ice_xfer_take_blob(peer, &b, &n)) {
      out.push_back(std::string((const char*)b, (size_t)n));
      free(b);
    }
    return out;
  }
  // Signals of one type this client sent.
  std::vector<std::string> SentSignals(int type) {
    std::vector<std::string> out;
    // Reading sent() also empties it, so messages of other types are lost to later checks. The
    // comma in the search keeps a type from matching a longer number that begins with the same
    // digits.
    for (const std::string& m : sent())
      if (m.find("\"op\":\"signal\"") != std::string::npos &&
          m.find("\"type\":" + std::to_string(type) + ",") != std::string::npos)
        out.push_back(m);
    return out;
  }
  void BeHost() {
    s->is_host = 1;
    snprintf(s->host_player_id, sizeof s->host_player_id, "me");
  }
  // Renames the second member from g1 to h1, so the host the guest asks is also in the member
  // list.
  void BeGuest() {
    s->is_host = 0;
    snprintf(s->host_player_id, sizeof s->host_player_id, "h1");
    snprintf(s->members[1].player_id, sizeof s->members[1].player_id, "h1");
  }
  std::string Failed() {
    char text[300] = "";
    return hnet_lobby_mod_failed(text, sizeof text) ? text : "";
  }
  // Sends one blob from the test's side.
  void PeerSend(const std::string& bytes) {
    // The queued blob passes to the link, which frees it, so there is no free here. At least one
    // byte is allocated, because malloc(0) may return null.
    uint8_t* b = (uint8_t*)malloc(bytes.size() ? bytes.size() : 1);
    memcpy(b, bytes.data(), bytes.size());
    ASSERT_EQ(hnet_ice_xfer_queue_blob(peer, b, bytes.size()), 0);
  }
};

// Builds the expected refusal. Sizes are shown in units of 1048576 bytes with one decimal, so a
// package of 5242881 bytes, one over the cap, reads as 5.0 MB.
static std::string relay_text(const char* id, double mb) {
  char buf[400];
  snprintf(buf, sizeof buf,
           "%s is %.1f MB. This connection could not find a direct route between the two of you, so the file would "
           "have to go through the relay server, which is capped at 5 MB. Download the mod from its original source "
           "instead.",
           id, mb);
  return buf;
}

TEST_F(ModPlan, HostExportsThePlanVersionAndSendsHeaderThenPackage) {
  BeHost();
  // The guest asks for version 2 while the plan says 3. The host goes by its plan and uses only
  // the id of the request.
  Signal("g1", 110, "tracks@2");
  ASSERT_EQ(hooks.exported.size(), 1u);
  EXPECT_EQ(hooks.exported[0], "tracks@3");
  EXPECT_STREQ(hnet_lobby_mod_in_flight(), "tracks");
  Join();
  Pump(20);
  std::vector<std::string> blobs = PeerBlobs();
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_EQ(blobs[0], "{\"id\":\"tracks\",\"ver\":\"3\",\"len\":100,\"sha256\":\"" + std::string(64, 'a') + "\"}");
  EXPECT_EQ(blobs[1].size(), 100u);
  EXPECT_STREQ(hnet_lobby_mod_in_flight(), "");
  EXPECT_EQ(hnet_lobby_mod_progress(), -1);  // a finished send
  EXPECT_EQ(hooks.frees, 0);                 // the link freed the queued blob
}

TEST_F(ModPlan, HostRefusalsGoBackAsSignal111) {
  BeHost();
  struct Case {
    // A text without "@" or without an id is ignored with no reply, while a well-formed request
    // for a mod outside the plan is refused. No case opens a transfer, which would make the host
    // answer the next one as busy.
    const char* text;
    void (*arrange)(Hooks*);
    const char* refusal;  // null: the request is ignored
  } cases[] = {
      {"other@1", nullptr, "that mod is not part of this lobby's plan"},
      {"tracks", nullptr, nullptr},
      {"@3", nullptr, nullptr},
      {"tracks@3", [](Hooks* h) { h->export_ok = 0; }, "could not pack the mod"},
      {"tracks@3",
       [](Hooks* h) {
         h->export_ok = 0;
         h->export_error = "disk full";
       },
       "disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Assigning to the same object resets answers and records while g_hooks stays valid.
    hooks = Hooks();
    if (c.arrange) c.arrange(&hooks);
    sent();
    Signal("g1", 110, c.text);
    std::vector<std::string> refusals = SentSignals(111);
    if (!c.refusal) {
      EXPECT_TRUE(refusals.empty());
      continue;
    }
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("\"to_player_id\":\"g1\""), std::string::npos);
    EXPECT_NE(refusals[0].find(std::string("\"text\":\"") + c.refusal + "\""), std::string::npos);
  }
  // Without hooks the host cannot pack anything, but the guest still gets a refusal rather than
  // silence.
  hnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
  Signal("g1", 110, "tracks@3");
  ASSERT_EQ(SentSignals(111).size(), 1u);
  hnet_lobby_set_mod_transfer_hooks(fake_export, fake_free, fake_install, nullptr);
  hooks = Hooks();
  // This request opens a transfer that stays in flight, since nobody joins or pumps it. That is
  // what makes the request from g2 below meet a busy host.
  Signal("g1", 110, "tracks@3");
  sent();
  Signal("g2", 110, "tracks@3");  // one at a time
  std::vector<std::string> busy = SentSignals(111);
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_NE(busy[0].find("the host is already sending a mod; try again in a moment"), std::string::npos);
}

TEST_F(ModPlan, RelayedLinkCarriesFiveMiBAndRefusesOneByteMore) {
  BeHost();
  // 5 * 1024 * 1024 = 5242880, the largest size the relay takes.
  hooks.export_length = 5242880;
  Signal("g1", 110, "tracks@3");
  Join("relay");
  // The package needs an average of about 4370 bytes per round to get through in 1200 rounds.
  Pump(1200);
  std::vector<std::string> blobs = PeerBlobs();
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_EQ(blobs[1].size(), 5242880u);

  // The first transfer is finished, so the host accepts a new request. That opens a new link,
  // which needs a new peer.
  hnet_ice_xfer_close(&peer);
  hooks.export_length = 5242881;
  Signal("g1", 110, "tracks@3");
  Join("relay");
  sent();
  Pump(3);
  std::vector<std::string> refusals = SentSignals(111);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].find(relay_text("tracks", 5.0)), std::string::npos);
  EXPECT_EQ(hnet_lobby_mod_progress(), -1);
  // The count is 1 and not 2 because the first package was queued and freed by the link. The
  // second was refused before even its header went out, so the lobby itself gave it back.
  EXPECT_EQ(hooks.frees, 1);  // the blob that never went out
  EXPECT_TRUE(PeerBlobs().empty());
}

TEST_F(ModPlan, UnknownPathSendsUncappedAfterTwoSeconds) {
  BeHost();
  hooks.export_length = 5242881;
  Signal("g1", 110, "tracks@3");
  Join("");
  // These rounds connect the link and start the wait for the path. At exactly 2000 ms the host
  // still waits, and one millisecond more lets it send.
  Pump(3);
  Advance(2000);
  Pump(3);
  EXPECT_TRUE(PeerBlobs().empty());  // still waiting for the path
  Advance(1);
  Pump(1200);
  std::vector<std::string> blobs = PeerBlobs();
  ASSERT_EQ(blobs.size(), 2u);
  // The package is one byte over the relay cap and arrives whole, so the cap applies only to a
  // path known to be relayed.
  EXPECT_EQ(blobs[1].size(), 5242881u);
}

TEST_F(ModPlan, GuestReceivesAndInstallsThenAnnouncesReady) {
  BeGuest();
  ASSERT_EQ(hnet_lobby_mod_request("tracks", "3"), 0);
  std::vector<std::string> asks = SentSignals(110);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_NE(asks[0].find("\"to_player_id\":\"h1\",\"type\":110,\"flag\":0,\"text\":\"tracks@3\""), std::string::npos);
  // A second request during a transfer gets -2 and leaves the running one alone.
  EXPECT_EQ(hnet_lobby_mod_request("tracks", "3"), -2);
  Join();
  // The length announced here is the limit for the next blob, and the digest is passed on to the
  // install hook.
  PeerSend("{\"id\":\"tracks\",\"ver\":\"3\",\"len\":300,\"sha256\":\"" + std::string(64, 'b') + "\"}");
  PeerSend(std::string(300, 'x'));
  Pump(20);
  ASSERT_EQ(hooks.installed.size(), 1u);
  EXPECT_EQ(hooks.installed[0], std::string(64, 'b') + " 300");
  EXPECT_STREQ(hnet_lobby_mod_in_flight(), "");
  EXPECT_EQ(Failed(), "");
  bool ready = false;
  // The test never asks for readiness itself, so this message can only come from the client after
  // the install.
  for (const std::string& m : sent()) ready |= m.find("\"op\":\"set_ready\"") != std::string::npos;
  EXPECT_TRUE(ready);
}

TEST_F(ModPlan, GuestRefusesWhatTheHeaderDoesNotAllow) {
  BeGuest();
  const std::string sha = std::string(64, 'c');
  // A package of 301 bytes breaks the limit set by the header, while one of 299 stays under it and
  // fails the comparison with the announced length, hence the two texts. In the relayed case the
  // header alone is enough: the guest applies the cap itself and does not wait for the package.
  struct Case {
    const char* name;
    std::vector<std::string> blobs;
    std::string failure;
  } cases[] = {
      {"header over 599 bytes", {std::string(600, ' ')}, "package too large"},
      {"package over its length",
       {"{\"id\":\"tracks\",\"ver\":\"3\",\"len\":300,\"sha256\":\"" + sha + "\"}", std::string(301, 'x')},
       "package too large"},
      {"package under its length",
       {"{\"id\":\"tracks\",\"ver\":\"3\",\"len\":300,\"sha256\":\"" + sha + "\"}", std::string(299, 'x')},
       "the mod arrived a different size than the host said"},
      {"another mod", {"{\"id\":\"music\",\"ver\":\"3\",\"len\":300,\"sha256\":\"" + sha + "\"}"},
       "the host offered a different mod than the one requested"},
      {"no digest", {"{\"id\":\"tracks\",\"ver\":\"3\",\"len\":300}"},
       "the host described the mod in a way we cannot read"},
      {"relayed over 5 MiB", {"{\"id\":\"tracks\",\"ver\":\"3\",\"len\":5242881,\"sha256\":\"" + sha + "\"}"},
       relay_text("tracks", 5.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed transfer must leave the client free for a new request, or this would return -2 from
    // the second case on.
    ASSERT_EQ(hnet_lobby_mod_request("tracks", "3"), 0);
    Join(strcmp(c.name, "relayed over 5 MiB") == 0 ? "relay" : nullptr);
    for (const std::string& b : c.blobs) PeerSend(b);
    Pump(20);
    EXPECT_EQ(Failed(), c.failure);
    EXPECT_EQ(hnet_lobby_mod_progress(), -2);
    EXPECT_TRUE(hooks.installed.empty());
    // The next request opens a new link on the lobby's side, so the old peer cannot be used again.
    hnet_ice_xfer_close(&peer);
  }
}

TEST_F(ModPlan, ProgressAfterFailureAndCancelAndTheRefusalSignal) {
  BeGuest();
  EXPECT_EQ(hnet_lobby_mod_progress(), -1);
  ASSERT_EQ(hnet_lobby_mod_request("tracks", "3"), 0);
  // Progress is 0 once a request is out, -2 after a failure and -1 when nothing is running, which
  // includes a cancelled transfer.
  EXPECT_EQ(hnet_lobby_mod_progress(), 0);
  // A refusal without a text gets the client's own wording, so the failure is never shown as empty
  // here.
  Signal("h1", 111, "");
  EXPECT_EQ(hnet_lobby_mod_progress(), -2);
  EXPECT_EQ(Failed(), "the host refused");
  ASSERT_EQ(hnet_lobby_mod_request("tracks", "3"), 0);
  EXPECT_EQ(Failed(), "");  // a new transfer forgets the old failure
  hnet_lobby_mod_cancel();
  EXPECT_EQ(hnet_lobby_mod_progress(), -1);
  EXPECT_EQ(Failed(), "");
  ASSERT_EQ(hnet_lobby_mod_request("tracks", "3"), 0);
  Advance(25000);  // the link gives up connecting first, and its text is the failure
  Pump();
  EXPECT_EQ(Failed(), "ICE connect timed out");
  EXPECT_EQ(hnet_lobby_mod_request("", "3"), -1);
  BeHost();
  EXPECT_EQ(hnet_lobby_mod_request("tracks", "3"), -1);  // the host asks nobody
}

TEST_F(ModPlan, HeldSignalsAreReplayedAndOldOnesDropped) {
  BeGuest();
  // No link is open yet, so signals are held by sender until a request names the host to talk to.
  Signal("x9", 123, "candidate:old");
  Advance(20000);
  Signal("h1", 121, "v=0");
  Signal("h1", 123, "candidate:1");
  Signal("h1", 126, "");
  // x9's signal is now 20000 + 10001 = 30001 ms old and past the limit, while those of h1 are
  // 10001 ms old.
  Advance(10001);  // x9's signal is now over 30 s old, h1's are not
  ASSERT_EQ(hnet_sig_hold_count(&s->xfer_hold, "h1"), 3);
  ASSERT_EQ(hnet_lobby_mod_request("tracks", "3"), 0);
  FakeIceAgent* agent = fake_ice_of(lobby_mod_xfer_link()->agent);
  EXPECT_EQ(agent->signals_pushed, 3);
  // Link signals travel in the lobby with 120 added to their type: 126 reaches the agent as 6, and
  // 124 below as 4. The last one pushed being 6 also shows that the held signals are replayed in
  // the order of arrival.
  EXPECT_EQ(agent->last_pushed.type, 6);
  EXPECT_EQ(hnet_sig_hold_count(&s->xfer_hold, "h1"), 0);
  EXPECT_EQ(hnet_sig_hold_count(&s->xfer_hold, "x9"), 0);
  Signal("h1", 124, "candidate:2");  // the link is open: straight in
  EXPECT_EQ(agent->signals_pushed, 4);
  EXPECT_EQ(agent->last_pushed.type, 4);
}

TEST_F(ModPlan, RelaySizeRule) {
  char text[400];
  EXPECT_EQ(hnet_lobby_mod_relay_size_allows("relay", 5242880, "tracks", text, sizeof text), 1);
  // Only the kind "relay" is capped. A direct path and an unknown one let 9000000 bytes through.
  EXPECT_EQ(hnet_lobby_mod_relay_size_allows("host", 9000000, "tracks", text, sizeof text), 1);
  EXPECT_EQ(hnet_lobby_mod_relay_size_allows(nullptr, 9000000, "tracks", text, sizeof text), 1);
  // With an empty id the text falls back to "that mod", so the sentence still reads well.
  EXPECT_EQ(hnet_lobby_mod_relay_size_allows("relay", 5242881, "", text, sizeof text), 0);
  EXPECT_EQ(std::string(text), relay_text("that mod", 5.0));
}

TEST_F(ModPlan, MissingPackageAndMissingFileRules) {
  HNetModPackage* plan = &s->caps.mod_plan[0];
  snprintf(plan->files, sizeof plan->files, "a.trk,b.trk,c.trk");
  s->caps.mod_plan_count = 2;
  snprintf(s->caps.mod_plan[1].id, sizeof s->caps.mod_plan[1].id, "music");
  snprintf(s->caps.mod_plan[1].ver, sizeof s->caps.mod_plan[1].ver, "1");
  s->member_count = 3;
  snprintf(s->members[1].display_name, sizeof s->members[1].display_name, "Aki");
  snprintf(s->members[2].player_id, sizeof s->members[2].player_id, "g2");
  snprintf(s->members[2].display_name, sizeof s->members[2].display_name, "Bo");
  // g1 offers nothing: it lacks both; g2 has tracks without two files.
  s->member_offer_count[1] = 0;
  s->member_offer_count[2] = 1;
  HNetModPackage* offer = &s->member_offers[2][0];
  snprintf(offer->id, sizeof offer->id, "tracks");
  // zz.trk is not among the plan's files, so it must not be counted as missing.
  snprintf(offer->missing_files, sizeof offer->missing_files, "b.trk,c.trk,zz.trk");
  char name[64], package[130], files[290];
  // The result counts missing packages over the other members: two for Aki and one, music, for Bo.
  // The names describe the first one found.
  EXPECT_EQ(hnet_lobby_match_blocked_by_mods(name, sizeof name, package, sizeof package), 3);
  EXPECT_STREQ(name, "Aki");
  EXPECT_STREQ(package, "tracks@3");
  // Only Bo's two files count. Aki lacks the whole package, which is reported as a missing package
  // and not as missing files.
  EXPECT_EQ(hnet_lobby_match_blocked_by_files(name, sizeof name, files, sizeof files), 2);
  EXPECT_STREQ(name, "Bo");
  EXPECT_STREQ(files, "tracks/b.trk");
  int packages = -1, missing = -1;
  EXPECT_EQ(hnet_lobby_member_mod_readiness(2, &packages, &missing, files, sizeof files), 1);
  EXPECT_EQ(packages, 1);  // music
  EXPECT_EQ(missing, 2);
  EXPECT_STREQ(files, "tracks/b.trk;tracks/c.trk");
  // With three members the last valid index is 2. An index past it returns 0 and still resets the
  // outputs, so values from the call before do not linger.
  EXPECT_EQ(hnet_lobby_member_mod_readiness(3, &packages, &missing, files, sizeof files), 0);
  EXPECT_EQ(packages, 0);
  EXPECT_STREQ(files, "");
  EXPECT_EQ(hnet_lobby_local_missing_mods(), 2);  // "me" offered nothing
  // With Bo ready, Aki is the one member left to count.
  s->members[2].ready = 1;
  EXPECT_EQ(hnet_lobby_match_blocked_by_unready(name, sizeof name), 1);
  EXPECT_STREQ(name, "Aki");
}

// Fills as many rows as it is asked for, each with 160 characters of name and file text, which
// takes the whole offer past the size limit.
static int big_offer(HNetModPackage* rows, int max, void*) {
  for (int i = 0; i < max; i++) {
    memset(&rows[i], 0, sizeof rows[i]);
    snprintf(rows[i].id, sizeof rows[i].id, "package-%02d", i);
    snprintf(rows[i].ver, sizeof rows[i].ver, "1");
    snprintf(rows[i].name, sizeof rows[i].name, "%s", std::string(60, 'n').c_str());
    snprintf(rows[i].files, sizeof rows[i].files, "%s", std::string(100, 'f').c_str());
  }
  return max + 5;  // more than asked counts as the maximum
}

TEST_F(ModPlan, AnOfferOverTheServerLimitIsNotAnnounced) {
  hnet_lobby_set_mod_offer_supplier(big_offer, nullptr);
  s->in_room = 0;
  // A join with too large an offer is not sent and leaves an error code. Setting ready below goes
  // out all the same, without the offer.
  EXPECT_EQ(hnet_lobby_join("L1", "", "0.0.0.0:7000"), -1);
  EXPECT_STREQ(hnet_lobby_last_error(), "mod_offer_too_large");
  s->in_room = 1;
  sent();
  EXPECT_EQ(hnet_lobby_set_ready(1), 0);
  EXPECT_EQ(last(), "{\"op\":\"set_ready\",\"ready\":true}");  // sent without the offer
  hnet_lobby_set_mod_offer_supplier(nullptr, nullptr);
  char out[64];
  // Having no supplier is not an error: nothing is appended, and the call still reports success.
  EXPECT_EQ(lobby_append_mod_offer(out, sizeof out), 1);
  EXPECT_STREQ(out, "");
}
