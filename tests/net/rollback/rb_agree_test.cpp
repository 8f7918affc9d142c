// Match agreement and peers' bad input, against a scripted peer: one driver
// on a session whose fake agent is joined to a tap through which the test
// speaks for the other seat and reads what the driver sent.
#include <gtest/gtest.h>

#include "tests/net/rollback/rb_harness.h"

namespace rb_test {
namespace {

using session_test::SID;

// The tests inject messages as the other seat, run frames, then check the log, the refusal and
// what was sent. sent() also empties the capture, so a bare call makes the next count cover later
// frames only.
class RbAgree : public RbSolo {};

TEST_F(RbAgree, IdentityIsResentEvery100MsUntilThePeersArrivesAndNeverAfterTick90) {
  make_solo(0);
  hnet_rb_driver_set_identity(me().d, 0xB0, 0xC0);
  start();
  sent();
  // 100 frames of 10 ms at one identity per 100 ms make about 10; the bounds of 9 and 11 allow for
  // where the first and last sends fall.
  frames(100, 10);  // 1 s, no peer identity yet
  std::vector<hnet_msg> m = sent();
  int n = count_sync(m, RBD_SYNC_IDENTITY);
  EXPECT_GE(n, 9);
  EXPECT_LE(n, 11);
  for (const hnet_msg& x : m)
    if (x.type == HNET_MSG_RB_SYNC && x.rb_kind == RBD_SYNC_IDENTITY) {
      EXPECT_EQ(x.rb_arg[0], 0xB0u);
      EXPECT_EQ(x.rb_arg[1], 0xC0u);
      EXPECT_EQ(x.rb_arg[2], 1u) << "the received mask holds our own bit";
    }
  // Mask 0x3 has the bits of seats 0 and 1: the peer has our identity as well as its own, so there
  // is nothing left to resend.
  inject_sync(1, 0xB0, 0xC0, 0x3, 1, RBD_SYNC_IDENTITY);
  frames(50, 10);
  EXPECT_EQ(count_sync(sent(), RBD_SYNC_IDENTITY), 0);
  EXPECT_EQ(me().host.count("toy: peer identity matches (seat 1: build=000000b0 content=000000c0)\n"), 1);
  // A peer that lacks ours asks again; past tick 90 nobody answers.
  me().d->sim_tick = 91;
  // Mask 0x2 lacks bit 0, so the peer is still without our identity. Only the tick, 91, keeps the
  // driver from answering.
  inject_sync(1, 0xB0, 0xC0, 0x2, 1, RBD_SYNC_IDENTITY);
  frames(50, 10);
  EXPECT_EQ(count_sync(sent(), RBD_SYNC_IDENTITY), 0);
  // Nothing new is injected: the unanswered request is still pending, and going back to tick 90
  // lets it out at once. So 90 is the last tick that sends.
  me().d->sim_tick = 90;
  frames(1);
  EXPECT_EQ(count_sync(sent(), RBD_SYNC_IDENTITY), 1);
}

TEST_F(RbAgree, ContentWordsThatDifferRefuseWhileBuildsAreOnlyLogged) {
  make_solo(0);
  hnet_rb_driver_set_identity(me().d, 0xB0, 0xC0);
  start();
  inject_sync(1, 0xB1, 0xC0, 0x3, 1, RBD_SYNC_IDENTITY);
  frames(2);
  EXPECT_EQ(me().host.count("toy: peer BUILD differs (seat 1) ours=000000b0 peer=000000b1"), 1);
  EXPECT_EQ(hnet_rb_driver_refusal(me().d), nullptr);
  // A second identity from the same seat is compared again, although the first was let through.
  // This time the content word differs too, and that alone brings the refusal.
  inject_sync(1, 0xB1, 0xC1, 0x3, 1, RBD_SYNC_IDENTITY);
  frames(2);
  EXPECT_EQ(me().host.count("toy: MOD SETS DIFFER ours=000000c0 peer=000000c1 (seat 1)"), 1);
  EXPECT_STREQ(hnet_rb_driver_refusal(me().d), "mod_set_mismatch");
  EXPECT_EQ(me().host.count("toy: RB match refused (mod_set_mismatch) at sim=0 — no further tick is admitted"), 1);
  // Input for 40 ticks is supplied so that missing rows cannot be what holds the match; the stall
  // tag must name the refusal. The 20 frames also show that the return to the lobby happens once,
  // not on each frame.
  inject_rows(0, 40);
  frames(20);
  EXPECT_EQ(hnet_rb_driver_poll_admit(me().d), 0);
  EXPECT_STREQ(hnet_rb_driver_stall_tag(me().d), "refused");
  EXPECT_EQ(me().host.returns_to_lobby, 1u);
}

class RbAgreeForced : public RbSolo, public ::testing::WithParamInterface<const char*> {};

// The peer reports the same content word as ours, 0xC0, so the mismatch can only come from the
// driver altering its own word. The altered word must be both the one sent and the one compared.
// Parameter "0" sets the allow variable too, which shows that its value counts and not its mere
// presence.
TEST_P(RbAgreeForced, ModMismatchIsSentAndComparedOrAllowed) {
  {
    const char* allow = GetParam();
    EnvGuard force("TOY_RB_FORCE_MOD_MISMATCH", "1"), ok("HNET_RB_ALLOW_MOD_MISMATCH", allow);
    make_solo(0);
    hnet_rb_driver_set_identity(me().d, 0xB0, 0xC0);
    start();
    sent();
    frames(1);
    std::vector<hnet_msg> m = sent();
    ASSERT_EQ(count_sync(m, RBD_SYNC_IDENTITY), 1);
    for (const hnet_msg& x : m)
      if (x.type == HNET_MSG_RB_SYNC) {
        EXPECT_EQ(x.rb_arg[1], 0xC0u ^ HNET_RBD_MOD_MISMATCH_MASK);
      }
    inject_sync(1, 0xB0, 0xC0, 0x3, 1, RBD_SYNC_IDENTITY);
    frames(2);
    EXPECT_EQ(me().host.count("MOD SETS DIFFER"), 1);
    if (allow[0] == '1') {
      EXPECT_EQ(me().host.count("toy:   HNET_RB_ALLOW_MOD_MISMATCH=1 — continuing anyway; expect an immediate desync\n"),
                1);
      EXPECT_EQ(hnet_rb_driver_refusal(me().d), nullptr);
    } else {
      EXPECT_STREQ(hnet_rb_driver_refusal(me().d), "mod_set_mismatch");
    }
  }
}
INSTANTIATE_TEST_SUITE_P(, RbAgreeForced, ::testing::Values("0", "1"));

class RbAgreeNoHostSet : public RbSolo, public ::testing::WithParamInterface<const char*> {};

// Seat 1 is the follower and no host set is ever injected, so it waits under "modset_wait" until
// the limit. Both parameters log the failed agreement; "1" then starts the match anyway, while "0"
// refuses it and returns to the lobby.
TEST_P(RbAgreeNoHostSet, FollowerRefusesAfter4000MsUnlessAllowed) {
  {
    const char* allow = GetParam();
    EnvGuard ok("HNET_RB_ALLOW_MOD_MISMATCH", allow);
    make_solo(1);
    hnet_rb_driver_set_modset(me().d, "mods: a", nullptr, nullptr);
    start();
    inject_rows(0, 40);
    frames(1);
    EXPECT_STREQ(hnet_rb_driver_stall_tag(me().d), "modset_wait");
    advance_ms(3998);  // 4000 ms after the first attempt
    // A step of 0 leaves the clock alone, so the single millisecond added below is what carries
    // the wait over the limit.
    frames(1, 0);
    EXPECT_FALSE(me().d->ms_decided) << "not before 4000 ms have passed";
    advance_ms(1);
    frames(1);
    EXPECT_EQ(me().host.count("toy: MOD SET NOT AGREED — the host never published one (an older build does not send "
                              "it). The match cannot start"),
              1);
    if (allow[0] == '1') {
      EXPECT_EQ(me().host.count("toy:   HNET_RB_ALLOW_MOD_MISMATCH=1 — starting anyway; expect an immediate desync\n"),
                1);
      EXPECT_EQ(hnet_rb_driver_refusal(me().d), nullptr);
    } else {
      EXPECT_STREQ(hnet_rb_driver_refusal(me().d), "mod_set_not_agreed");
      EXPECT_EQ(me().host.returns_to_lobby, 1u);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(, RbAgreeNoHostSet, ::testing::Values("0", "1"));

// Stands in for the host program's check of a mod set. A non-zero return rejects the set; the
// number and the text written to reason both travel back in the acknowledgement.
int refuse_check(const char*, char* reason, size_t size) {
  snprintf(reason, size, "needs pack X");
  return 2;
}

// The check's answer is used twice: 2 and its text go to the host in one acknowledgement, and the
// same text explains the follower's own refusal in the log.
TEST_F(RbAgree, FollowerAcksTheHostsSetWithTheChecksAnswer) {
  make_solo(1);
  hnet_rb_driver_set_modset(me().d, "mods: a", refuse_check, nullptr);
  start();
  uint8_t b[HNET_MAX_DATAGRAM];
  // Encoded with sender seat 0, the host, since the driver under test is seat 1.
  inject(b, hnet_proto_encode_modset(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, "mods: b"));
  sent();
  frames(1);
  int acks = 0;
  for (const hnet_msg& m : sent())
    if (m.type == HNET_MSG_MODSET_ACK) {
      acks++;
      EXPECT_EQ(m.modset_answer, 2);
      EXPECT_STREQ(m.modset_ack_text, "needs pack X");
    }
  EXPECT_EQ(acks, 1);
  EXPECT_EQ(me().host.count("toy: MOD SET NOT AGREED — needs pack X. Your settings were NOT changed; this build cannot "
                            "run the host's set at all. Host wants:\nmods: b. The match cannot start"),
            1);
  EXPECT_STREQ(hnet_rb_driver_refusal(me().d), "mod_set_not_agreed");
}

// The accepted set is logged as a whole entry: it ends its line whether
// or not the host's text ends with one.
TEST_F(RbAgree, TheAcceptedSetEndsItsLogLine) {
  size_t logged = 0;  // the log runs on across the cases
  for (const char* text : {"mods: b", "mods: b\n"}) {
    SCOPED_TRACE(text);
    make_solo(1);
    hnet_rb_driver_set_modset(me().d, "mods: b", [](const char*, char*, size_t) { return 0; }, nullptr);
    start();
    uint8_t b[HNET_MAX_DATAGRAM];
    inject(b, hnet_proto_encode_modset(b, sizeof b, HNET_PROTO_MAGIC, SID, 0, text));
    frames(1);
    // The expected total is 1 after the first text and 2 after the second, so each case must add
    // exactly one entry, in the same form.
    EXPECT_EQ(me().host.count("toy: host mod set accepted:\nmods: b\n"), ++logged);
    // A text that brings its own newline must not get another, which would leave a blank line in
    // the log.
    EXPECT_EQ(me().host.count("mods: b\n\n"), 0);
  }
}

class RbAgreeAck : public RbSolo, public ::testing::WithParamInterface<int> {};

// The host side of the exchange: seat 0 publishes its set in the first frame, then the injected
// acknowledgement decides. Status 1 comes with an empty text, so the log must fall back to "(no
// reason given)"; status 0 marks the set as agreed.
TEST_P(RbAgreeAck, HostRefusesOnANonZeroAckAndAgreesOnZero) {
  {
    int status = GetParam();
    make_solo(0);
    hnet_rb_driver_set_modset(me().d, "mods: a", nullptr, nullptr);
    start();
    sent();
    frames(1);
    int modsets = 0;
    for (const hnet_msg& m : sent()) modsets += m.type == HNET_MSG_MODSET;
    EXPECT_EQ(modsets, 1);
    uint8_t b[HNET_MAX_DATAGRAM];
    inject(b, hnet_proto_encode_modset_ack(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, (uint8_t)status,
                                           status ? "" : "ok"));
    frames(1);
    if (status) {
      EXPECT_EQ(me().host.count("toy: MOD SET NOT AGREED — peer (seat 1) reports: (no reason given). The match"), 1);
      EXPECT_STREQ(hnet_rb_driver_refusal(me().d), "mod_set_not_agreed");
    } else {
      EXPECT_EQ(me().host.count("toy: peer confirmed the mod set (seat 1)\n"), 1);
      EXPECT_TRUE(me().d->ms_agreed);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(, RbAgreeAck, ::testing::Values(1, 0));

// One boot digest scenario: what the environment forces or allows, what the peer does, and the
// outcome.
struct BootCase {
  const char* name;
  const char* force_boot_fork;
  const char* allow_boot_fork;
  bool peer_matches;  // the peer's tick-0 digest equals our true one
  bool peer_sends;
  // Null means the match must go on past tick 1; otherwise this is the exact refusal tag.
  const char* refusal;
  // Text that must appear in the log exactly once.
  const char* line;
};

// In "timeout" the peer sends nothing, so its peer_matches has no effect. In "forced" the peer is
// right and the driver's own published digest is wrong, which must still end as a mismatch.
const BootCase kBootCases[] = {
      {"agreed", nullptr, nullptr, true, true, nullptr, "toy: RB boot digest agreed ("},
      {"mismatch", nullptr, nullptr, false, true, "boot_digest_mismatch", "toy: RB BOOT DIGEST MISMATCH ours="},
      {"allowed", nullptr, "1", false, true, nullptr,
       "toy:   HNET_RB_ALLOW_BOOT_FORK=1 — continuing anyway; every episode will fork at its baseline\n"},
      {"timeout", nullptr, nullptr, true, false, "boot_digest_timeout",
       "toy: RB boot digest TIMED OUT after 4000 ms — refusing match (missing tick 0 from seats 2).\n"},
      {"forced", "1", nullptr, true, true, "boot_digest_mismatch", "rbe: forced boot fork — publishing"},
};

class RbAgreeBoot : public RbSolo, public ::testing::WithParamInterface<BootCase> {};

// Tick 0 runs first, since the digest describes its state; tick 1 is then held until the peer's
// digest for tick 0 arrives or 4000 ms pass. A refused match must still stand at tick 1, an
// accepted one must have moved on.
TEST_P(RbAgreeBoot, DigestAgreedMismatchedTimedOutOrForced) {
  {
    const BootCase& c = GetParam();
    EnvGuard force("HNET_RB_FORCE_BOOT_FORK", c.force_boot_fork), allow("HNET_RB_ALLOW_BOOT_FORK", c.allow_boot_fork);
    make_solo(0);
    start();
    inject_rows(0, 40);
    frames(2);
    ASSERT_EQ(hnet_rb_driver_sim_tick(me().d), 1u);
    EXPECT_STREQ(hnet_rb_driver_stall_tag(me().d), "boot_digest_wait");
    EXPECT_EQ(me().host.count("toy: RB boot digest wait — ours="), 1);
    // With the fork forced, boot_digest() carries the mask; applying the same XOR again takes it
    // off, so the peer sends the true value.
    uint32_t truth = boot_digest() ^ (c.force_boot_fork ? HNET_RBD_BOOT_FORK_MASK : 0u);
    // Flipping the lowest bit is enough for a mismatch, as the digests must be equal.
    if (c.peer_sends) inject_commit(0, c.peer_matches ? truth : truth ^ 1);
    frames(3);
    if (!c.peer_sends) {
      advance_ms(4000);
      frames(3);
    }
    EXPECT_EQ(me().host.count(c.line), 1);
    EXPECT_EQ(me().host.boot_noted, 1u);
    if (c.refusal) {
      EXPECT_STREQ(hnet_rb_driver_refusal(me().d), c.refusal);
      EXPECT_EQ(hnet_rb_driver_sim_tick(me().d), 1u);
      EXPECT_EQ(me().host.returns_to_lobby, 1u);
    } else {
      EXPECT_EQ(hnet_rb_driver_refusal(me().d), nullptr);
      EXPECT_GT(hnet_rb_driver_sim_tick(me().d), 1u);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(, RbAgreeBoot, ::testing::ValuesIn(kBootCases),
                         [](const ::testing::TestParamInfo<BootCase>& i) { return std::string(i.param.name); });

// ---- Peers' bad input ------------------------------------------------------------

class RbDriverBadInput : public RbSolo {};

// Each malformed message goes in before any valid one and must leave no trace: no refusal, no
// return to the lobby, no answer about a tick that has not run. A proper identity afterwards shows
// that the driver still listens to its real peer.
TEST_F(RbDriverBadInput, OutOfRangeSeatsFarTicksAndOversizedTextsAreIgnored) {
  make_solo(0);
  hnet_rb_driver_set_identity(me().d, 0xB0, 0xC0);
  hnet_rb_driver_set_modset(me().d, "mods: a", nullptr, nullptr);
  start();
  inject_rows(0, 40);
  // Identities and digest requests naming seats that do not exist, ticks far
  // ahead or behind, and a frame digest for a tick a long way off.
  for (uint8_t sender : {7, 200, 255}) inject_sync(sender, 0xB0, 0xC1, 0xFFFFFFFF, 9, RBD_SYNC_IDENTITY);
  inject_sync(1, 0xFFFFFFF0, 0, 0, 200, RBD_SYNC_DIGEST_REQ);
  // No digest for tick 0 is injected, so the driver cannot get past tick 1 and has nothing to
  // report for tick 5.
  inject_sync(1, 5, 0, 0, 0, RBD_SYNC_DIGEST_REQ);  // a tick we have not run
  inject_sync(1, 0, 0, 0, 0, 99);                     // a kind nobody knows
  inject_commit(0xFFFFFF00u, 1);
  inject_commit(0x7FFFFFFFu, 2);
  // A MODSET_ACK claiming another seat, and an oversized ack text.
  std::string huge(3000, 'z');
  uint8_t b[HNET_MAX_DATAGRAM];
  int n = hnet_proto_encode_modset_ack(b, sizeof b, HNET_PROTO_MAGIC, SID, 6, 0, huge.c_str());
  // The encoder may turn down the 3000-character text; then nothing is injected, and the checks
  // below hold either way.
  if (n > 0) inject(b, n);
  n = hnet_proto_encode_modset(b, sizeof b, HNET_PROTO_MAGIC, SID, 1, huge.c_str());
  if (n > 0) inject(b, n);
  sent();
  frames(5);
  for (const hnet_msg& m : sent())
    if (m.type == HNET_MSG_RB_FRAME_COMMIT) {
      // The sim tick is the next one to run, so a digest may only name a tick strictly below it.
      EXPECT_LT(m.rb_commit_tick, hnet_rb_driver_sim_tick(me().d));
    }
  // The stray identities carried content word 0xC1 against our 0xC0. Had one been taken for the
  // peer's, the match would have been refused and a return counted here.
  EXPECT_EQ(me().host.returns_to_lobby, 0u);
  // The scripted peer then speaks properly: its different content word refuses, once.
  inject_sync(1, 0xB0, 0xC1, 0x3, 1, RBD_SYNC_IDENTITY);
  // Queued together with the first, this second mismatch must not cause a second return to the
  // lobby.
  inject_sync(1, 0xB0, 0xC2, 0x3, 1, RBD_SYNC_IDENTITY);
  frames(3);
  EXPECT_STREQ(hnet_rb_driver_refusal(me().d), "mod_set_mismatch");
  EXPECT_EQ(me().host.returns_to_lobby, 1u);
}

// The stray identity differs in its content word, so crediting it to a real seat would refuse the
// match. The empty identity mask shows further that it was not recorded for any seat.
TEST_F(RbDriverBadInput, ThreeSeatsIgnoreSendersOutsideTheMatch) {
  make_solo(0);
  me().seats = 3;
  me().cfg.seat_mask = 0;
  hnet_rb_driver_set_identity(me().d, 0xB0, 0xC0);
  start();
  // With two peers the named seat decides; seat 5 is not in this match.
  inject_sync(5, 0xB0, 0xC1, 0x7, 5, RBD_SYNC_IDENTITY);
  frames(3);
  EXPECT_EQ(hnet_rb_driver_refusal(me().d), nullptr);
  EXPECT_EQ(me().d->identity_mask, 0u);
}

}  // namespace
}  // namespace rb_test
