// Save slots between peers on a running console: slot files and "PNST"
// blobs, the host's direct save and load (clamp, refusals, the load sync
// with its "LOAD" handshake, cooldown and time limit), a guest's answers, the refusal
// of slots outside 0-19 and of damaged blobs, and the battery SRAM sync.
#include <gtest/gtest.h>

#include "tests/nethost/netplay_menu_fixture.h"

namespace np_test {
namespace {

using NetMenuSlots = NetMenuTest;

TEST_F(NetMenuSlots, SlotBlobCarriesMagicLengthFileAndThumbnailAndStoresBack) {
  const std::vector<uint8_t> file = {1, 2, 3, 4, 5};
  const std::vector<uint8_t> thumb = {9, 8, 7};
  write_file(slot_path(4), file);
  write_file(slot_path(4) + ".thumb", thumb);
  std::vector<uint8_t> blob;
  ASSERT_EQ(np_slot_blob(4, &blob), 1);
  // Four bytes of magic, the file length as four bytes with the lowest first, then the file and
  // the thumbnail: 8 + 5 + 3 = 16 bytes.
  const std::vector<uint8_t> want = {'P', 'N', 'S', 'T', 5, 0, 0, 0, 1, 2, 3, 4, 5, 9, 8, 7};
  EXPECT_EQ(blob, want);
  EXPECT_EQ(blob[0] | blob[1] << 8 | blob[2] << 16 | static_cast<uint32_t>(blob[3]) << 24, 0x54534E50u);

  // The blob has no length for the thumbnail; it is whatever follows the file, here 16 - 8 - 5 = 3
  // bytes. Storing under another number shows that the slot is not part of the blob.
  ASSERT_EQ(np_store_slot_blob(7, blob.data(), blob.size()), 1);
  EXPECT_EQ(read_file(slot_path(7)), file);
  EXPECT_EQ(read_file(slot_path(7) + ".thumb"), thumb);

  std::filesystem::remove(slot_path(4) + ".thumb");
  ASSERT_EQ(np_slot_blob(4, &blob), 1);
  // Eight bytes of header and five of file. A slot without a thumbnail still gives a valid blob.
  EXPECT_EQ(blob.size(), 13u) << "no thumbnail, no tail";
  EXPECT_EQ(np_slot_blob(5, &blob), 0) << "no slot file";
}

TEST_F(NetMenuSlots, DamagedBlobsAndSlotsOutsideTheRangeAreRefused) {
  // An intact blob, shared by the rows with a bad slot number, so that the number is the only
  // reason left to refuse them.
  std::vector<uint8_t> good = {'P', 'N', 'S', 'T', 2, 0, 0, 0, 0xAA, 0xBB};
  struct Case {
    const char* name;
    int slot;
    std::vector<uint8_t> blob;
  } cases[] = {
      {"short", 3, {'P', 'N', 'S', 'T', 0, 0, 0}},
      {"magic", 3, {'P', 'N', 'S', 'X', 2, 0, 0, 0, 1, 2}},
      {"length past the end", 3, {'P', 'N', 'S', 'T', 3, 0, 0, 0, 1, 2}},
      {"empty file", 3, {'P', 'N', 'S', 'T', 0, 0, 0, 0}},
      {"slot 20", 20, good},
      {"slot 200", 200, good},
      {"slot -1", -1, good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(np_store_slot_blob(c.slot, c.blob.data(), c.blob.size()), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(slot_path(c.slot)));
  }
  // 19 is the last slot in range, and the blob refused for slot 20 is accepted here.
  EXPECT_EQ(np_store_slot_blob(19, good.data(), good.size()), 1);
  EXPECT_EQ(read_file(slot_path(19)), std::vector<uint8_t>({0xAA, 0xBB}));
}

TEST_F(NetMenuSlots, SlotFilesOfOneToTheLimitAreReadAndLargerOnesCountAsMissing) {
  std::vector<uint8_t> out;
  // Runs over both edges: 0 and the limit plus one must fail, 1 and the limit itself must be read.
  for (const size_t size : {size_t{0}, size_t{1}, kNpSlotFileMax, kNpSlotFileMax + 1}) {
    SCOPED_TRACE(size);
    write_file(slot_path(2), std::vector<uint8_t>(size, 0x11));
    const bool readable = size >= 1 && size <= kNpSlotFileMax;
    EXPECT_EQ(np_read_slot_file(2, &out), readable ? 0 : -1);
    // A failed read must also empty the vector. In the last round it still holds the whole file of
    // the round before, so bytes left over would be noticed.
    EXPECT_EQ(out.size(), readable ? size : 0u);
  }
  EXPECT_EQ(np_read_slot_file(20, &out), -1);
}

TEST_F(NetMenuSlots, DirectRequestsNeedAMatchAndAreHostOnly) {
  // Without a match both requests return 0. Inside one they return 1 even when a guest's request
  // is ignored, so 1 means that netplay dealt with the request, not that anything was saved or
  // loaded.
  EXPECT_EQ(snes_netplay_request_save(1), 0);
  EXPECT_EQ(snes_netplay_request_load(1), 0);
  ASSERT_TRUE(guest_match());
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_netplay_request_save(1), 1);
  EXPECT_EQ(snes_netplay_request_load(1), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: ignore save (guest; host-only)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: ignore load (guest; host-only)\n"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(slot_path(1)));
}

TEST_F(NetMenuSlots, HostWithSramSyncsItAndGuestsGetIt) {
  for (int i = 0; i < g_sram_size; i++) g_sram[i] = static_cast<uint8_t>(i * 7);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(host_match());
  // Waits for both ends, the host's done flag and the blob's arrival at the other side, since
  // either alone would leave the checks below open to timing.
  ASSERT_TRUE(frames_until([&] { return g_np.sram_done != 0 && !blobs.empty(); }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: syncing host SRAM (2048 bytes)\n"), std::string::npos) << err;
  ASSERT_EQ(blobs.size(), 1u);
  // The kinds seen in these tests are 0 for a saved slot, 1 for a state to load and 2 for the
  // battery SRAM.
  EXPECT_EQ(blobs[0].kind, 2);
  EXPECT_EQ(blobs[0].bytes, std::vector<uint8_t>(g_sram, g_sram + g_sram_size));
  EXPECT_EQ(g_np.sram_in_flight, 0);
}

TEST_F(NetMenuSlots, HostWithoutSramSendsNothingAndIsDoneAtOnce) {
  uint8_t* const sram = g_sram;
  const int32_t size = g_sram_size;
  g_sram = nullptr;
  g_sram_size = 0;
  testing::internal::CaptureStderr();
  // The outcome is kept in a variable and asserted only after the globals are back, because an
  // ASSERT here would return with g_sram still null.
  const bool ok = host_match() && frames_until([] { return g_np.sram_done != 0; }, 5);
  // Gives a transfer that starts late the time to show up before the list of blobs is checked for
  // being empty.
  for (int i = 0; i < 50; i++) frame();
  const std::string err = testing::internal::GetCapturedStderr();
  g_sram = sram;
  g_sram_size = size;
  ASSERT_TRUE(ok);
  EXPECT_EQ(err.find("syncing host SRAM"), std::string::npos) << err;
  EXPECT_TRUE(blobs.empty());
  EXPECT_GT(snes_netplay_sim_tick(), 0u) << "the guest side played on";
}

// A start that cannot happen is tried again; the third failure ends the
// match instead of leaving the guests waiting for ever.
TEST_F(NetMenuSlots, SramStartThatKeepsFailingEndsTheMatch) {
  uint8_t* const sram = g_sram;
  const int32_t size = g_sram_size;
  std::vector<uint8_t> huge(HNET_XFER_MAX_SIZE + 1);  // more than one transfer carries
  ASSERT_TRUE(host_match());
  // Clears the record of any earlier sync, so that the next pump starts one again with the
  // oversized buffer.
  g_np.sram_done = g_np.sram_sent = 0;
  // The pointer leads into a local vector, so it has to be replaced before the test ends. The
  // results are kept in locals and checked after that for the same reason.
  g_sram = huge.data();
  g_sram_size = static_cast<int32_t>(huge.size());
  testing::internal::CaptureStderr();
  // Each pump makes one attempt, so three pumps give the three failure lines counted below, and
  // the match must still be alive after the second.
  snes_netplay_pump();
  const int done_after_first = g_np.sram_done;
  snes_netplay_pump();
  const bool alive_after_two = np_active();
  snes_netplay_pump();
  const std::string err = testing::internal::GetCapturedStderr();
  g_sram = sram;
  g_sram_size = size;
  EXPECT_EQ(done_after_first, 0) << "the guests must not be let in on a failed start";
  EXPECT_TRUE(alive_after_two);
  EXPECT_FALSE(np_active());
  size_t failures = 0;
  for (size_t at = err.find("snes_netplay: state_begin(SRAM) failed\n"); at != std::string::npos;
       at = err.find("snes_netplay: state_begin(SRAM) failed\n", at + 1))
    failures++;
  EXPECT_EQ(failures, 3u) << err;
  EXPECT_NE(err.find("snes_netplay: ended (sram_sync_failed) — returning to lobby\n"), std::string::npos) << err;
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
}

TEST_F(NetMenuSlots, GuestWithSramWaitsForTheHostsCopy) {
  ASSERT_TRUE(guest_match());
  // A hundred frames without a tick show that the guest is really held, not just slow to start.
  for (int i = 0; i < 100; i++) frame();
  EXPECT_EQ(snes_netplay_sim_tick(), 0u) << "no tick before the host's SRAM";
  std::vector<uint8_t> host_sram(1024, 0x5C);  // smaller than the guest's: the rest is zeroed
  // Fills the memory with 0xFF first, so the zeros found from byte 1024 on can only come from
  // applying the shorter copy.
  memset(g_sram, 0xFF, static_cast<size_t>(g_sram_size));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(remote_send(2, 0, host_sram));
  for (int i = 0; i < 50; i++) frame();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: applied synced SRAM (1024 bytes)\n"), std::string::npos) << err;
  EXPECT_EQ(g_np.sram_done, 1);
  EXPECT_EQ(g_sram[0], 0x5C);
  EXPECT_EQ(g_sram[1023], 0x5C);
  EXPECT_EQ(g_sram[1024], 0);
  EXPECT_EQ(g_sram[g_sram_size - 1], 0);
  EXPECT_GT(snes_netplay_sim_tick(), 0u);
}

using NetMenuDirect = NetMenuHosted;

TEST_F(NetMenuDirect, SaveIsClampedSentOnceAndRefusedWhileBusy) {
  testing::internal::CaptureStderr();
  // 25 is clamped to 19 here, whereas a blob that a peer sends for a slot out of range is refused.
  EXPECT_EQ(snes_netplay_request_save(25), 1);
  // No frame runs between the three requests, so the first save is still on its way and the other
  // two meet a busy console. They still return 1.
  EXPECT_EQ(snes_netplay_request_save(3), 1);
  EXPECT_EQ(snes_netplay_request_load(3), 1);
  ASSERT_TRUE(frames_until([&] { return !blobs.empty(); }));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::vector<uint8_t> file = read_file(slot_path(19));
  ASSERT_FALSE(file.empty());
  // The logged size is that of the blob that was sent, not of the slot file on disk.
  EXPECT_NE(err.find("snes_netplay: host saved; async sync slot=19 (" + std::to_string(blobs[0].bytes.size()) +
                     " bytes)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("snes_netplay: save busy\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: load busy\n"), std::string::npos) << err;
  // A request refused as busy is dropped, not queued, so slot 3 is never written.
  EXPECT_FALSE(std::filesystem::exists(slot_path(3)));
  EXPECT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].kind, 0);
  EXPECT_EQ(blobs[0].slot, 19);
}

TEST_F(NetMenuDirect, LoadMismatchTransfersThenTheLoadHandshakeCommitsAndTheCooldownHolds) {
  ASSERT_EQ(RtlSaveLoad(1, 6), 1);
  const std::vector<uint8_t> file = read_file(slot_path(6));
  // A load probe with a size asks about the hash and gets 0, a miss; the handshake comes with size
  // 0 and gets 1. The guest thus needs the transfer and then agrees to commit.
  answer = [](const Probe& p) { return p.kind == 1 && p.size != 0 ? 0 : 1; };  // a guest without the slot
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_netplay_request_load(6), 1);
  // The steps of load_sync are 1 for the hash probe, 2 for a guest waiting for the transfer and 3
  // for the handshake; 0 means that no load is running.
  EXPECT_EQ(g_np.load_sync, 1);
  ASSERT_TRUE(frames_until([] { return g_np.load_sync == 0; }));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: host load slot=6 — hash probe (" + std::to_string(file.size()) + " bytes)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("snes_netplay: host load slot=6 — transferring " + std::to_string(file.size()) + " bytes\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("snes_netplay: applied synced load slot=6"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: load slot=6 — waiting mutual ready\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: load sync committed (hard_resync)\n"), std::string::npos) << err;
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].kind, 1);
  // A load sends the bytes of the slot file as they are, without the "PNST" header that a slot
  // blob carries.
  EXPECT_EQ(blobs[0].bytes, file);
  ASSERT_GE(probes.size(), 2u);
  EXPECT_EQ(probes.back().kind, 1);
  EXPECT_EQ(probes.back().size, 0u);
  // These are the letters L, O, A, D in ASCII with the first in the highest byte. Together with
  // size 0 they mark the handshake and set it apart from a hash probe.
  EXPECT_EQ(probes.back().value, 0x4C4F4144u);

  const uint32_t left = g_np.load_cooldown_until - np_ticks_ms();
  EXPECT_GT(left, 1490u);  // the commit came in the last frame
  EXPECT_LE(left, 1500u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_netplay_request_load(6), 1);
  // Moves to one millisecond before the end, where the load must still be refused; the last
  // millisecond then lets the same request through.
  advance_ms(left - 1);
  EXPECT_EQ(snes_netplay_request_load(6), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_np.load_sync, 0);
  size_t refusals = 0;
  for (size_t at = err.find("snes_netplay: load cooldown\n"); at != std::string::npos;
       at = err.find("snes_netplay: load cooldown\n", at + 1))
    refusals++;
  EXPECT_EQ(refusals, 2u) << err;
  advance_ms(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_netplay_request_load(6), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_np.load_sync, 1) << err;
}

TEST_F(NetMenuDirect, MatchingGuestsSkipTheTransferAndAMissingSlotIsSaid) {
  ASSERT_EQ(RtlSaveLoad(1, 2), 1);
  answer = [](const Probe&) { return 1; };
  testing::internal::CaptureStderr();
  // Slot 9 has no file, so no sync begins and the request for slot 2 right after it is not turned
  // away as busy.
  EXPECT_EQ(snes_netplay_request_load(9), 1);
  EXPECT_EQ(snes_netplay_request_load(2), 1);
  ASSERT_TRUE(frames_until([] { return g_np.load_sync == 0; }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: no save in slot 9\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: host load slot=2 — hashes match, skip transfer\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: load sync committed (hard_resync)\n"), std::string::npos) << err;
  EXPECT_TRUE(blobs.empty());
}

// Every step of the host's load sync that its guests leave unanswered ends
// the match after thirty seconds with a line that names the step, and the
// game stays held.
TEST_F(NetMenuDirect, EveryUnansweredLoadStepTimesOutWithItsOwnLine) {
  ASSERT_EQ(RtlSaveLoad(1, 6), 1);
  // The step is the load_sync value at which the guests go silent. In answer, 1 means a match or
  // agreement, 0 a miss and -1 no reply at all.
  struct Case {
    const char* name;
    int step;
    std::function<int(const Probe&)> answer;
    const char* waiting;
  } cases[] = {
      {"hash probe", 1, [](const Probe&) { return -1; }, "the guests' hash answers"},
      {"handshake", 3, [](const Probe& p) { return p.size == 0 ? -1 : 1; }, "the guests' \"LOAD\" answers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before ended in a timeout, with the sync still held, a probe open and the return
    // to the lobby requested. All of it has to go, and the cooldown too, or the next request would
    // be refused.
    snes_netplay_clear_return_to_lobby();
    g_np.load_sync = 0;
    g_np.load_cooldown_until = np_ticks_ms();
    hnet_session_state_probe_finish(g_np.session);
    answer = c.answer;
    testing::internal::CaptureStderr();
    ASSERT_EQ(snes_netplay_request_load(6), 1);
    ASSERT_TRUE(frames_until([&] { return g_np.load_sync == c.step; }));
    frame();
    // 29990 ms is still short of the thirty seconds, and the further 20 ms pass them, so the limit
    // is checked from both sides.
    advance_ms(29990);
    frame();
    EXPECT_EQ(g_np.load_sync, c.step) << "not yet";
    EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
    advance_ms(20);
    frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("snes_netplay: load sync failed: timeout slot=6 after "), std::string::npos) << err;
    EXPECT_NE(err.find(std::string(" ms waiting for ") + c.waiting + " — leaving the match\n"), std::string::npos)
        << err;
    EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
    EXPECT_EQ(snes_netplay_state_barrier(), 1) << "no tick runs on a half-loaded state";
    testing::internal::CaptureStderr();
    // Another full minute must not repeat the line, although load_sync is still held.
    advance_ms(60000);
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("load sync failed"), std::string::npos) << "said once";
  }
}

using NetMenuGuest = NetMenuJoined;

TEST_F(NetMenuGuest, AppliedLoadAnswersTheLoadProbeAndCommitsWhileAnUnappliedOneWaits) {
  ASSERT_EQ(RtlSaveLoad(1, 5), 1);
  const std::vector<uint8_t> file = read_file(slot_path(5));
  int all = 0;

  // Not applied yet: the handshake stays unanswered.
  ASSERT_EQ(hnet_session_state_probe(remote.s, 1, 5, 0, 0x4C4F4144u), 0);
  for (int i = 0; i < 100; i++) frame();
  EXPECT_EQ(hnet_session_state_probe_take_reply(remote.s, &all), 0);
  // Closes the unanswered probe before the next one is sent from the same side.
  hnet_session_state_probe_finish(remote.s);

  testing::internal::CaptureStderr();
  // Size and hash fit the guest's own slot file, so it loads that file, answers 1 and goes to step
  // 3 without a transfer.
  ASSERT_TRUE(remote_probe(1, 5, static_cast<uint32_t>(file.size()), hash(file), &all));
  EXPECT_EQ(all, 1);
  EXPECT_EQ(g_np.load_sync, 3);
  EXPECT_EQ(g_np.load_applied, 1);
  // The same handshake that got no reply above is answered now, because the load has been applied.
  // Answering also commits it and takes load_sync and load_applied back to 0.
  ASSERT_TRUE(remote_probe(1, 5, 0, 0x4C4F4144u, &all));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: guest load slot=5 — hashes match, applied (skip transfer)\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("snes_netplay: load sync committed (hard_resync)\n"), std::string::npos) << err;
  EXPECT_EQ(g_np.load_sync, 0);
  EXPECT_EQ(g_np.load_applied, 0);
}

TEST_F(NetMenuGuest, HashMissWaitsForTheTransferAndWritesTheSlot) {
  const std::vector<uint8_t> state = snapshot();
  // Starts at 1 so that the 0 checked below must come from the guest's reply.
  int all = 1;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(remote_probe(1, 8, static_cast<uint32_t>(state.size()), hash(state), &all));
  EXPECT_EQ(all, 0);
  EXPECT_EQ(g_np.load_sync, 2);
  // The transfer does both jobs: the state is loaded into the running machine and written as the
  // file of slot 8.
  ASSERT_TRUE(remote_send(1, 8, state));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: guest load slot=8 — hash miss, waiting transfer\n"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: applied synced load slot=8 (" + std::to_string(state.size()) + " bytes)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file(slot_path(8)), state);
  EXPECT_EQ(g_np.load_sync, 3) << "ready, waiting for the host's handshake";
}

TEST_F(NetMenuGuest, ATransferThatNeverComesEndsTheMatchAfterThirtySeconds) {
  const std::vector<uint8_t> state = snapshot();
  int all = 1;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(remote_probe(1, 8, static_cast<uint32_t>(state.size()), hash(state), &all));
  ASSERT_EQ(g_np.load_sync, 2);
  frame();
  // Just over the limit. The guest has a time limit of its own for step 2, so a host that goes
  // silent cannot hold it for ever.
  advance_ms(30001);
  frame();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("snes_netplay: load sync failed: timeout slot=8 after "), std::string::npos) << err;
  EXPECT_NE(err.find(" ms waiting for the host's state transfer — leaving the match\n"), std::string::npos) << err;
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
}

// Slots a peer names outside 0-19 and a damaged state reach no file and
// leave the machine as it was.
TEST_F(NetMenuGuest, OutOfRangeSlotsAndDamagedStatesAreRefused) {
  const std::vector<uint8_t> state = snapshot();
  std::vector<uint8_t> damaged = state;
  damaged.resize(damaged.size() / 2);
  damaged[4] ^= 0x5A;
  remote.hold = true;  // the console stalls within its input delay, so its state stands still
  // Lets the console run up to the point where it stalls; a hash taken earlier would change
  // through normal play.
  for (int i = 0; i < 50; i++) frame();
  const uint32_t before = hash(snapshot());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(remote_send(0, 20, state));
  ASSERT_TRUE(remote_send(0, 200, state));
  ASSERT_TRUE(remote_send(1, 200, state));
  // Slot 4 is in range, so the damage is the only reason to refuse this one. No file may appear
  // for it either, which means that a state that fails to load is not stored.
  ASSERT_TRUE(remote_send(1, 4, damaged));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(slot_path(20)));
  EXPECT_FALSE(std::filesystem::exists(slot_path(200)));
  EXPECT_FALSE(std::filesystem::exists(slot_path(4)));
  EXPECT_NE(err.find("snes_netplay: refused slot file for slot 20"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: refused slot file for slot 200"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: refused load blob for slot 200"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: load snapshot failed (" + std::to_string(damaged.size()) + " bytes)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(hash(snapshot()), before);
  EXPECT_EQ(g_np.load_sync, 0);
  // A refused blob does not end the match, unlike a load step that runs into its time limit.
  EXPECT_TRUE(np_active());
}

}  // namespace
}  // namespace np_test
