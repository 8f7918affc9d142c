// The synced save-state menu on a running console against a bare session:
// as host, the hold, pause verify and repair, the new-epoch close, cursor,
// save and load commands with their slot repair, the time-out in every
// waiting state and the failures; as guest, the command words (repeats,
// refused slots), the hold gate and the host's state and blobs.
#include <gtest/gtest.h>

#include "runtime/rtl_rollback.h"
#include "tests/nethost/netplay_menu_fixture.h"

namespace np_test {
namespace {

// A menu command travels as a probe of kind 0 with slot 255 and size 0, its number in the top four
// bits of the value: 0x40000102 gives 4. Other probes give 0, so a result of 0 means "not a
// command".
uint32_t command_of(const Probe& p) { return p.kind == 0 && p.slot == 255 && p.size == 0 ? p.value >> 28 : 0; }

// The console hosts and the bare remote session stands in for the guest. A test's `answer` decides
// the reply to each probe: 1 agrees, 0 reports a mismatch or a failure, -1 leaves it unanswered.
struct NetMenuHost : NetMenuHosted {
  // A guest that does what a console guest would with the close commands.
  int guest_side(const Probe& p) {
    // The bare session has no console to act on the commands, so both epoch steps are done here by
    // hand: the hard resync on command 7, then neutral inputs for the delay ticks on command 6.
    if (command_of(p) == 7) hnet_session_hard_resync(remote.s);
    // The low byte of the close is its new-epoch flag. With 0 the old epoch goes on and its inputs
    // still stand, so nothing is primed.
    if (command_of(p) == 6 && (p.value & 0xFF) == 1) {
      const uint8_t neutral[4] = {};
      hnet_session_prime_delay_inputs(remote.s, neutral, sizeof neutral);
    }
    return 1;
  }
  // Lists command numbers in the order they were sent. State and slot verifications are left out
  // because command_of gives 0 for them, so the expected lists hold whether or not a slot was
  // checked in between.
  std::vector<uint32_t> commands() const {
    std::vector<uint32_t> c;
    for (const Probe& p : probes)
      if (command_of(p)) c.push_back(command_of(p));
    return c;
  }
  // Opening only starts the sequence: the menu passes through the hold and the pause check over
  // several frames, and state 6 is the open menu that takes actions.
  bool open_paused() {
    return snes_netplay_menu_open() == 1 && frames_until([] { return g_np.menu_state == 6; });
  }
};

TEST_F(NetMenuHost, MismatchedGuestGetsTheHostStateAndTheCloseStartsANewEpoch) {
  // Kind 6 carries the hash of the host's paused state. Answering 0 to it makes the host send that
  // state although the remote has nothing wrong with it.
  answer = [&](const Probe& p) { return p.kind == 6 ? 0 : guest_side(p); };
  // Read before the menu opens, since the console ticks on to the hold. With a tick of 100 and an
  // input delay of 2 the hold is 100 + 16 + 2 = 118.
  const uint32_t tick = snes_netplay_sim_tick();
  const uint32_t hold = tick + 16 + static_cast<uint32_t>(snes_netplay_input_delay());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(open_paused());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_np.hold_tick, hold);
  EXPECT_EQ(snes_netplay_sim_tick(), hold) << "every peer pauses on the hold";
  EXPECT_NE(err.find("snes_netplay: menu serial=1 hold at tick " + std::to_string(hold) + " (sim " +
                     std::to_string(tick) + ")\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("peers MISMATCH - sending host state\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: menu state sent; every peer paused on host state\n"), std::string::npos) << err;
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].kind, 6);
  EXPECT_EQ(blobs[0].bytes.size(), g_np.pause_blob_size);
  // The pause hash covers just the leading part of the snapshot that RtlNetplaySnapshotHashedBytes
  // measures, so the checksum here must take the same length and not the blob's full size.
  EXPECT_EQ(hnet_checksum(blobs[0].bytes.data(), RtlNetplaySnapshotHashedBytes(blobs[0].bytes.size())),
            g_np.pause_hash);
  EXPECT_EQ(g_np.menu_frozen, 1);
  EXPECT_TRUE(snes_netplay_menu_ready());
  for (int i = 0; i < 30; i++) frame();
  EXPECT_EQ(snes_netplay_sim_tick(), hold) << "no tick while the menu is open";

  testing::internal::CaptureStderr();
  // The call only accepts the close; the resync and close commands go out over the following
  // frames, and state 0 marks the end.
  EXPECT_EQ(snes_netplay_menu_close(), 1);
  ASSERT_TRUE(frames_until([] { return g_np.menu_state == 0; }));
  err = testing::internal::GetCapturedStderr();
  // The browser sends its cursor (3) as it appears; then resync and close.
  EXPECT_EQ(commands(), (std::vector<uint32_t>{1, 2, 3, 7, 6}));
  EXPECT_EQ(probes.back().value & 0xFF, 1u) << "the close carries the new-epoch flag";
  EXPECT_NE(err.find("snes_netplay: menu resumed serial=1 hold=" + std::to_string(hold) + " epoch=new\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(snes_netplay_menu_paused());
  EXPECT_TRUE(frames_until([&] { return snes_netplay_sim_tick() > hold + 10; })) << "play goes on";
}

// The counterpart of the mismatch case: with each probe answered 1 no state is sent, command 7 is
// missing from the list and the close carries flag 0.
TEST_F(NetMenuHost, MatchingGuestsPauseWithoutTransferAndTheCloseKeepsTheEpoch) {
  answer = [&](const Probe& p) { return guest_side(p); };
  testing::internal::CaptureStderr();
  ASSERT_TRUE(open_paused());
  EXPECT_EQ(snes_netplay_menu_close(), 1);
  ASSERT_TRUE(frames_until([] { return g_np.menu_state == 0; }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(" peers match\n"), std::string::npos) << err;
  EXPECT_NE(err.find("epoch=kept\n"), std::string::npos) << err;
  EXPECT_TRUE(blobs.empty());
  EXPECT_EQ(commands(), (std::vector<uint32_t>{1, 2, 3, 6}));
  EXPECT_EQ(probes.back().value & 0xFF, 0u);
}

TEST_F(NetMenuHost, CursorMovedWhileASaveIsQueuedGoesFirstAndTheSlotIsVerifiedOrRepaired) {
  bool guest_has_it = true;
  // Kind 0 serves both commands and the check of a saved slot; slot 255 tells them apart. The
  // lambda reads guest_has_it by reference, so flipping it later changes the answers without a new
  // lambda.
  answer = [&](const Probe& p) { return p.kind == 0 && p.slot != 255 ? (guest_has_it ? 1 : 0) : guest_side(p); };
  ASSERT_TRUE(open_paused());
  snes_netplay_menu_cursor(3);
  ASSERT_EQ(snes_netplay_menu_save(3), 1);
  EXPECT_EQ(snes_netplay_menu_save(4), 0) << "one queued action at a time";
  ASSERT_TRUE(frames_until([] { return snes_netplay_menu_idle(); }));
  std::vector<uint32_t> c = commands();
  EXPECT_EQ(c, (std::vector<uint32_t>{1, 2, 3, 4})) << "the moved cursor before the save";
  ASSERT_GE(probes.size(), 3u);
  // The last three probes are the cursor, the save and the slot check, so the third from the end
  // must name the moved cursor's slot 3.
  EXPECT_EQ(probes[probes.size() - 3].value & 0xFF, 3u);
  EXPECT_EQ(probes.back().kind, 0);
  EXPECT_EQ(probes.back().slot, 3);
  // The check carries the hash of the slot file as the host has just written it, so it can only be
  // right once the save is on disk.
  EXPECT_EQ(probes.back().value, hash(read_file(slot_path(3))));
  // The status text counts slots from one: slot 3 is shown as 04.
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 04 ON EVERY PEER");
  EXPECT_TRUE(blobs.empty());

  guest_has_it = false;
  testing::internal::CaptureStderr();
  ASSERT_EQ(snes_netplay_menu_save(3), 1);
  ASSERT_TRUE(frames_until([] { return snes_netplay_menu_idle(); }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: menu save slot=3 verify peers MISMATCH - sending host slot\n"), std::string::npos)
      << err;
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].kind, 0);
  EXPECT_EQ(blobs[0].slot, 3);
  std::vector<uint8_t> want;
  ASSERT_EQ(np_slot_blob(3, &want), 1);
  EXPECT_EQ(blobs[0].bytes, want);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 04 (SENT TO PEERS)");
  EXPECT_EQ(commands().back(), 4u) << "the cursor did not move again";
}

TEST_F(NetMenuHost, LoadRepairsTheGuestsSlotAppliesEverywhereAndClosesAsNewEpoch) {
  // Writes slot 5 on the host beforehand, so the load has a real snapshot to offer.
  ASSERT_EQ(RtlSaveLoad(1, 5), 1);
  // Kind 1 is the slot check that precedes a load, as kind 0 is for a save. Answering 0 forces the
  // slot's transfer.
  answer = [&](const Probe& p) { return p.kind == 1 ? 0 : guest_side(p); };
  ASSERT_TRUE(open_paused());
  testing::internal::CaptureStderr();
  ASSERT_EQ(snes_netplay_menu_load(5), 1);
  // A load closes the menu by itself, with no call to snes_netplay_menu_close.
  ASSERT_TRUE(frames_until([] { return g_np.menu_state == 0; }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: menu load slot=5 verify peers MISMATCH - sending host slot\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("snes_netplay: menu load slot=5 applied on every peer\n"), std::string::npos) << err;
  EXPECT_NE(err.find("epoch=new\n"), std::string::npos) << err;
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].kind, 1);
  const std::vector<uint32_t> c = commands();
  ASSERT_GE(c.size(), 3u);
  // The order matters: the slot is applied on the guests (5) while all stand still, then the
  // session resyncs (7), and only then does the menu close (6).
  EXPECT_EQ(std::vector<uint32_t>(c.end() - 3, c.end()), (std::vector<uint32_t>{5, 7, 6}));
}

TEST_F(NetMenuHost, AGuestThatCannotApplyTheSlotEndsTheMatch) {
  ASSERT_EQ(RtlSaveLoad(1, 5), 1);
  // The slot check itself is agreed to; the refusal comes at command 5, after which the peers can
  // no longer be brought to one state.
  answer = [&](const Probe& p) { return command_of(p) == 5 ? 0 : guest_side(p); };
  ASSERT_TRUE(open_paused());
  testing::internal::CaptureStderr();
  ASSERT_EQ(snes_netplay_menu_load(5), 1);
  ASSERT_TRUE(frames_until([] { return snes_netplay_return_to_lobby_requested() != 0; }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: menu sync failed: guest could not apply the slot\n"), std::string::npos) << err;
  // The failed menu stays frozen in state 2 and does not resume play while the return to the lobby
  // is pending.
  EXPECT_EQ(g_np.menu_state, 2);
  EXPECT_EQ(g_np.menu_frozen, 1);
}

TEST_F(NetMenuHost, AHostSlotThatWillNotLoadEndsTheMatchAfterEveryGuestApplied) {
  write_file(slot_path(5), std::vector<uint8_t>(64, 0x5A));  // no snapshot
  // The guest agrees to the slot's hash and to command 5, so the failure first shows when the host
  // applies its own file.
  answer = [&](const Probe& p) { return guest_side(p); };
  ASSERT_TRUE(open_paused());
  testing::internal::CaptureStderr();
  ASSERT_EQ(snes_netplay_menu_load(5), 1);
  ASSERT_TRUE(frames_until([] { return snes_netplay_return_to_lobby_requested() != 0; }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: load slot=5 — apply failed (64 bytes)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: menu sync failed: host could not apply the slot\n"), std::string::npos) << err;
}

// Each case leaves one kind of probe unanswered, waits until the menu stands in the matching
// state, and then moves the clock to either side of the limit.
TEST_F(NetMenuHost, EveryWaitingStateTimesOutAfterThirtySeconds) {
  struct Case {
    const char* name;
    int state;  // the state the script leaves unanswered
    std::function<bool(const Probe&)> silent;
  } cases[] = {
      {"hold", 1, [](const Probe& p) { return command_of(p) == 1; }},
      {"pause check", 3, [](const Probe& p) { return command_of(p) == 2; }},
      {"pause probe", 4, [](const Probe& p) { return p.kind == 6; }},
      {"command", 7, [](const Probe& p) { return command_of(p) == 4; }},
      {"slot verify", 8, [](const Probe& p) { return p.kind == 0 && p.slot != 255; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A time-out ends the match, so each case needs a fresh one. The old remote session is
    // destroyed and its pointer cleared before host_match sets up the next.
    snes_netplay_shutdown();
    hnet_session_destroy(remote.s);
    remote.s = nullptr;
    probes.clear();
    ASSERT_TRUE(host_match());
    ASSERT_TRUE(frames_until([] { return g_np.sram_done != 0; }));
    answer = [&](const Probe& p) { return c.silent(p) ? -1 : 1; };
    ASSERT_EQ(snes_netplay_menu_open(), 1);
    // States 7 and 8 belong to an action on an open menu, so these cases first reach state 6 and
    // queue a save; the earlier states arise from the opening alone.
    if (c.state >= 7) {
      ASSERT_TRUE(frames_until([] { return g_np.menu_state == 6; }));
      // Marks the cursor as already sent. Otherwise a cursor command could go first, and its own
      // wait in state 7 would be taken for the save's.
      g_np.host_cursor = g_np.synced_cursor;
      ASSERT_EQ(snes_netplay_menu_save(1), 1);
    }
    ASSERT_TRUE(frames_until([&] { return g_np.menu_state == c.state; }));
    testing::internal::CaptureStderr();
    // 29,990 ms is still inside the limit; the further 20 ms bring the wait to 30,010 ms, just
    // past it.
    advance_ms(29990);
    frame();
    EXPECT_EQ(g_np.menu_state, c.state) << "not yet";
    advance_ms(20);
    frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("snes_netplay: menu sync failed: timeout\n"), std::string::npos) << err;
    EXPECT_EQ(g_np.menu_state, 2);
    EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  }
}

TEST_F(NetMenuHost, IdleMenuNeverTimesOutAndOpeningNeedsAClosedMenu) {
  answer = [&](const Probe& p) { return guest_side(p); };
  ASSERT_TRUE(open_paused());
  EXPECT_EQ(snes_netplay_menu_open(), 0);
  // Four times the limit: state 6 waits for the player, not for a peer, so no time-out applies.
  advance_ms(120000);
  for (int i = 0; i < 5; i++) frame();
  EXPECT_EQ(g_np.menu_state, 6);
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
}

// ---- The console as guest ------------------------------------------------------

struct NetMenuGuestCmd : NetMenuJoined {
  uint32_t serial = 0;
  // Command in bits 28-31, a serial in bits 8-27, the slot in the low byte: the first word(4, 2)
  // is 0x40000102. Each call takes a new serial, so a test that wants a repeat must keep the word
  // and send it again.
  uint32_t word(uint32_t command, uint32_t slot) { return command << 28 | (++serial & 0xFFFFF) << 8 | (slot & 0xFF); }
  // Returns the guest's answer, 1 or 0, or -1 when the probe got none, so an expected 0 is a real
  // refusal and not silence.
  int send(uint32_t value) {
    int all = -1;
    return remote_probe(0, 255, 0, value, &all) ? all : -1;
  }
  // Hold a few ticks ahead; the console runs on to it.
  uint32_t hold_menu() {
    const uint32_t hold = snes_netplay_sim_tick() + 12;
    // The hold command uses its low bits for the tick instead of serial and slot: from tick 100
    // the hold is 112 and the word 0x10000070.
    EXPECT_EQ(send(0x10000000u | hold), 1);
    EXPECT_EQ(g_np.menu_state, 2);
    EXPECT_EQ(send(word(2, 0)), 1);
    EXPECT_TRUE(np_hold_reached());
    return hold;
  }
};

TEST_F(NetMenuGuestCmd, HoldPauseCheckAndTheHostStateAfterAMismatch) {
  std::vector<uint8_t> host_state;
  uint32_t unused = 0;
  // Taken before the hold, so the ticks run since then make it differ from the guest's paused
  // state, and applying it is a visible change.
  ASSERT_EQ(np_pause_snapshot(&host_state, &unused), 1);  // an earlier state of this machine
  testing::internal::CaptureStderr();
  const uint32_t hold = hold_menu();
  EXPECT_EQ(snes_netplay_sim_tick(), hold);
  int all = -1;
  // The hash sent is a made-up one that does not match the guest's; the guest answers 0 and waits
  // in state 4 for the blob that follows.
  ASSERT_TRUE(remote_probe(6, 0, static_cast<uint32_t>(host_state.size()), 0x12345678u, &all));
  EXPECT_EQ(all, 0);
  EXPECT_EQ(g_np.menu_state, 4);
  ASSERT_TRUE(remote_send(6, 0, host_state));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("hold at tick " + std::to_string(hold)), std::string::npos) << err;
  EXPECT_NE(err.find("host=12345678 MISMATCH - waiting for host state\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: menu applied host state at tick"), std::string::npos) << err;
  EXPECT_EQ(g_np.menu_state, 6);
  EXPECT_EQ(g_np.menu_frozen, 1);
  std::vector<uint8_t> now;
  uint32_t now_hash = 0, host_hash = 0;
  ASSERT_EQ(np_pause_snapshot(&now, &now_hash), 1);
  host_hash = hnet_checksum(host_state.data(), RtlNetplaySnapshotHashedBytes(host_state.size()));
  // Compares a newly taken snapshot's hash with one computed over the sent blob, so the match
  // shows that the machine itself changed and not merely the menu state.
  EXPECT_EQ(now_hash, host_hash) << "the guest now holds the host's state";

  testing::internal::CaptureStderr();
  EXPECT_EQ(send(word(7, 1)), 1);
  EXPECT_EQ(g_np.hard_resynced, 1);
  EXPECT_EQ(send(word(6, 1)), 1);
  const std::string close = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_np.menu_state, 0);
  EXPECT_NE(close.find("epoch=new\n"), std::string::npos) << close;
}

TEST_F(NetMenuGuestCmd, RepeatedSaveAndLoadCommandsAreOnlyAcknowledged) {
  hold_menu();
  testing::internal::CaptureStderr();
  const uint32_t save = word(4, 2);
  EXPECT_EQ(send(save), 1);
  ASSERT_TRUE(std::filesystem::exists(slot_path(2)));
  // With the file gone, a second write would be noticed: the repeated word must be acknowledged
  // with 1 yet leave the slot empty.
  std::filesystem::remove(slot_path(2));
  EXPECT_EQ(send(save), 1);
  EXPECT_FALSE(std::filesystem::exists(slot_path(2))) << "the repeat saved nothing";
  // Same command and slot but a new serial, so this is a new save and the file comes back.
  EXPECT_EQ(send(word(4, 2)), 1);
  ASSERT_TRUE(std::filesystem::exists(slot_path(2)));
  const uint32_t load = word(5, 2);
  EXPECT_EQ(send(load), 1);
  EXPECT_EQ(send(load), 1);
  // Slot 9 is within the range but has no file, so the answer is 0 for a different reason than for
  // slots 20 and up.
  EXPECT_EQ(send(word(5, 9)), 0) << "no slot 9 to load";
  const std::string err = testing::internal::GetCapturedStderr();
  size_t loads = 0;
  for (size_t at = err.find("snes_netplay: menu load slot=2 applied\n"); at != std::string::npos;
       at = err.find("snes_netplay: menu load slot=2 applied\n", at + 1))
    loads++;
  EXPECT_EQ(loads, 1u) << err;
  EXPECT_NE(err.find("snes_netplay: menu save slot=2 written locally\n"), std::string::npos) << err;
  EXPECT_EQ(g_np.menu_frozen, 1);
}

// Slots outside 0-19 named by the host reach no file on the guest, and
// neither do damaged blobs; a damaged host state ends the match.
TEST_F(NetMenuGuestCmd, SlotsOutsideTheRangeAndDamagedBlobsAreRefused) {
  hold_menu();
  std::vector<uint8_t> slot_blob = {'P', 'N', 'S', 'T', 2, 0, 0, 0, 1, 2};
  testing::internal::CaptureStderr();
  // 20 is the first slot past the range; 200 lies far beyond it but still fits the slot byte.
  for (uint32_t slot : {20u, 200u}) {
    EXPECT_EQ(send(word(3, slot)), 0);
    EXPECT_EQ(send(word(4, slot)), 0);
    EXPECT_EQ(send(word(5, slot)), 0);
    // The transfer itself completes; the refusal comes when the guest would store the blob, so the
    // missing file is what proves it.
    ASSERT_TRUE(remote_send(0, static_cast<uint8_t>(slot), slot_blob));
    EXPECT_FALSE(std::filesystem::exists(slot_path(static_cast<int>(slot))));
  }
  // A bad blob of kind 0 is dropped and the match goes on, whereas the kind 1 blob below is needed
  // for a load and its failure ends the match.
  ASSERT_TRUE(remote_send(0, 3, {'P', 'N', 'S', 'T', 9, 0, 0, 0, 1}));
  EXPECT_FALSE(std::filesystem::exists(slot_path(3)));
  EXPECT_TRUE(np_active());
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
  ASSERT_TRUE(remote_send(1, 3, {'P', 'N', 'S', 'X', 1, 0, 0, 0, 1}));
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1) << "a load slot that cannot be stored ends the match";
  // Cleared so that the last check can only be met by the damaged host state, not by the request
  // left from the load slot.
  snes_netplay_clear_return_to_lobby();
  std::vector<uint8_t> damaged(4096, 0x33);
  ASSERT_TRUE(remote_send(6, 0, damaged));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: menu refused command 4 for slot 200\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: menu refused slot blob for slot 20"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: menu sync failed: load slot transfer\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: menu sync failed: invalid snapshot\n"), std::string::npos) << err;
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
}

// While the menu is open the guest runs on to the hold, but never while a
// blob is still coming in.
TEST_F(NetMenuGuestCmd, AnOpenMenuWithATransferUnderWayKeepsRefusing) {
  // Far enough ahead that the guest still has ticks to run while the blob arrives; at the hold
  // itself a refusal would prove nothing about the transfer.
  const uint32_t hold = snes_netplay_sim_tick() + 400;
  ASSERT_EQ(send(0x10000000u | hold), 1);
  // 2 MiB, large enough to be spread over many pumps so that polls fall in the middle of the
  // transfer.
  std::vector<uint8_t> big(2u << 20, 0x42);
  ASSERT_EQ(hnet_session_state_begin(remote.s, 0, 3, big.data(), static_cast<uint32_t>(big.size())), 0);
  int refused_while_inbound = 0;
  // An idle transfer alone must not end the loop, as it may also be idle before the first datagram
  // arrives; a refusal has to be seen first. The bound is 2,000 rounds of 1 ms.
  for (int i = 0; i < 2000 && !(refused_while_inbound && np_transfer_idle()); i++) {
    hnet_session_pump(remote.s);
    const bool admitted = snes_netplay_poll_admit() != 0;
    if (hnet_session_state_inbound_mask(g_np.session)) {
      EXPECT_FALSE(admitted);
      refused_while_inbound += !admitted;
    }
    // An admitted tick must be run and finished, otherwise the guest would not move on towards the
    // hold.
    if (admitted) {
      console.frame(static_cast<uint16_t>(snes_netplay_published_inputs() & 0xFFF));
      snes_netplay_finish_frame();
    }
    advance_ms(1);
  }
  EXPECT_GT(refused_while_inbound, 0);
  EXPECT_FALSE(std::filesystem::exists(slot_path(3))) << "a raw blob is no slot blob while the menu is open";
  // The refusals were temporary: with the transfer over, the guest runs the remaining ticks and
  // stops exactly on the hold.
  EXPECT_TRUE(frames_until([] { return snes_netplay_sim_tick() == g_np.hold_tick; }, 3000));
}

}  // namespace
}  // namespace np_test
