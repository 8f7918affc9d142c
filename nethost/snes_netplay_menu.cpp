// The synced save-state menu: the host's menu operations and its steps
// through states 1-9 (hold, pause check, pause-state verify and repair,
// cursor, save, load and close commands, slot verify and repair), the
// guest's answers to menu command words and verify probes, the menu's
// ready blobs, and the resume that ends every peer's pause together. A
// framework test may still install a pretend session (snes_netplay_menu.h)
// in place of a match.
#include "nethost/snes_netplay_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/snes_osd.h"
#include "framework/snes_savestate_menu.h"
#include "net/proto.h"
#include "net/session.h"
#include "nethost/snes_netplay_internal.h"
#include "nethost/snes_rb_host.h"
#include "runtime/rtl_rollback.h"
#include "runtime/rtl_snapshot.h"

// Runs a pause led by the host, with menu_state as the step: 1 hold sent, 2 waiting for the hold
// tick, 3 pause command out, 4 hash probe out, 5 pause state travelling, 6 idle, 7 command out, 8
// slot probe out, 9 slot travelling. np_menu_step() advances the host one step per call as probe
// replies come in. Guests answer those probes and use only states 2, 4 and 6. Peers whose hash
// differs are sent the host's copy, and np_menu_ready_blob() continues from there on both sides.
// Closing returns menu_state to 0.
constexpr uint32_t kNpMenuTimeoutMs = 30000;
constexpr uint32_t kNpHoldLead = 16;
constexpr uint64_t kNpPauseSlack = 1u << 20;  // room for the rollback residue and game block

static SnesNetplayTestSession* s_test = nullptr;

void snes_netplay_set_test_session(SnesNetplayTestSession* session) { s_test = session; }
SnesNetplayTestSession* snes_netplay_test_session() { return s_test; }

static bool np_menu_host() { return np_active() && snes_netplay_is_host(); }
static bool np_menu_open_now() { return np_active() && g_np.menu_state != 0; }

// Restarts the clock that np_menu_step() measures its timeout from, so each state entered this way
// gets the full time.
static void np_menu_set(int state) {
  g_np.menu_state = state;
  g_np.menu_state_ms = np_ticks_ms();
}

// State 2 is not 0, so snes_netplay_menu_paused() still reports a pause while the match waits to
// end. Nothing is resumed here.
void np_menu_fail(const char* reason) {
  fprintf(stderr, "snes_netplay: menu sync failed: %s\n", reason);
  snes_netplay_request_return_to_lobby();
  np_menu_set(2);
  g_np.menu_frozen = 1;
}

// Clearing the pointer makes a second call harmless, which matters because np_step_pause_probe()
// also releases the previous snapshot before storing a new one.
void np_menu_release() {
  free(g_np.pause_blob);
  g_np.pause_blob = nullptr;
  g_np.pause_blob_size = 0;
}

// A tick beyond the hold counts as reached. Exactly on the hold tick, rollback must also report
// the hold as settled, while without rollback arriving there is enough.
bool np_hold_reached() {
  const uint32_t tick = snes_netplay_sim_tick();
  if (tick > g_np.hold_tick) return true;
  return snes_netplay_rollback_active() ? snes_netplay_rb_hold_settled() != 0 : tick == g_np.hold_tick;
}

int np_pause_snapshot(std::vector<uint8_t>* out, uint32_t* hash) {
  const uint64_t cap = RtlSaveSnapshotToMemory(nullptr, 0) + kNpPauseSlack;
  out->resize(cap);
  const uint64_t n = RtlNetplaySnapshotToMemory(out->data(), cap);
  // A snapshot above the transfer limit is refused even before hashing, because a mismatch would
  // require sending it to a guest.
  if (n == 0 || n > HNET_XFER_MAX_SIZE) {
    out->clear();
    return 0;
  }
  // The hash covers only the leading bytes RtlNetplaySnapshotHashedBytes() counts. Bytes after
  // them may differ between peers without a mismatch, though the guest also compares the whole
  // size.
  out->resize(n);
  *hash = hnet_checksum(out->data(), RtlNetplaySnapshotHashedBytes(n));
  return 1;
}

// A command word: bits 28-31 the command, then the serial and the slot or flag
// (the hold carries its tick instead).
static int np_send_command(int command, uint32_t arg) {
  uint32_t value;
  if (command == 1) {
    value = 0x10000000u | (arg & 0x0FFFFFFFu);
  } else {
    // Command 4 with serial 3 and slot 5 packs to 0x40000305. The serial makes a second save of
    // the same slot a different word, which is how a guest tells a new order from a repeat.
    g_np.command_serial++;
    value = static_cast<uint32_t>(command) << 28 | (g_np.command_serial & 0xFFFFFu) << 8 | (arg & 0xFFu);
  }
  // Slot 255 lies outside the real slots 0-19, so a command cannot be mistaken for a slot verify
  // probe. The pending fields change only once the probe has been accepted, and
  // np_step_command_done() reads them when the replies are in.
  if (hnet_session_state_probe(g_np.session, 0, 255, 0, value) != 0) return 0;
  g_np.pending_cmd_kind = command;
  g_np.pending_cmd_value = value & 0x0FFFFFFFu;
  return 1;
}

// ---- Host operations ---------------------------------------------------------

int snes_netplay_menu_open() {
  if (s_test) return s_test->host && s_test->menu_accepts ? 1 : 0;
  // Menu commands, direct loads and SRAM sync share the session's probe and transfer, so the menu
  // opens only when none of them is busy and the first SRAM sync is done.
  if (!np_menu_host() || !snes_netplay_is_running() || g_np.menu_state != 0 || g_np.load_sync != 0 ||
      !np_transfer_idle() || !g_np.sram_done)
    return 0;
  const uint32_t tick = snes_netplay_sim_tick();
  // The hold lies ahead so the command can reach the guests before they get there: at tick 1000
  // with an input delay of 3 it is tick 1019.
  const uint32_t hold = tick + kNpHoldLead + static_cast<uint32_t>(snes_netplay_input_delay());
  // Sent before any menu field changes, so a refused probe leaves the menu closed.
  if (!np_send_command(1, hold)) return 0;
  g_np.menu_serial++;
  np_menu_set(1);
  g_np.hold_tick = hold;
  g_np.hold_active = 1;
  g_np.menu_frozen = 0;
  g_np.hard_resynced = 0;
  // No slot equals -1, so the first idle step sends the host's cursor even if it stands on slot 0.
  g_np.synced_cursor = -1;
  g_np.menu_action = 0;
  if (snes_netplay_rollback_active()) snes_netplay_rb_set_hold(hold);
  fprintf(stderr, "snes_netplay: menu serial=%u hold at tick %u (sim %u)\n", g_np.menu_serial, hold, tick);
  return 1;
}

bool snes_netplay_menu_paused() {
  if (s_test) return s_test->menu_ready;
  return np_menu_open_now();
}

bool snes_netplay_menu_ready() {
  if (s_test) return s_test->menu_ready;
  // States 7 to 9 count as ready too: the pause is agreed and a command or slot check is merely
  // under way.
  return np_menu_open_now() && g_np.menu_state >= 6;
}

bool snes_netplay_menu_idle() {
  return np_menu_host() && g_np.menu_state == 6 && g_np.menu_action == 0 && g_np.synced_cursor == g_np.host_cursor;
}

void snes_netplay_menu_cursor(int slot) {
  if (s_test) {
    if (s_test->host) s_test->last_cursor = slot;
    return;
  }
  // Only the latest position is kept. Moving over slots 3, 4 and 5 while another command is out
  // sends just 5 at the next idle step.
  if (np_menu_host() && g_np.menu_state != 0) g_np.host_cursor = slot;
}

// Holds one action at a time and only while idle. A result of 1 means the action was queued, not
// that it succeeded. Slots stop at 11 here, although guests accept 0-19.
static int np_queue(int action, int slot) {
  if (!np_menu_host() || g_np.menu_state != 6 || g_np.menu_action != 0 || slot < 0 || slot > 11) return 0;
  g_np.menu_action = action;
  g_np.menu_slot = slot;
  return 1;
}

static int np_test_accept(int* field, int slot) {
  if (!s_test->host || !s_test->menu_ready || !s_test->menu_accepts || slot < 0 || slot > 11) return 0;
  *field = slot;
  return 1;
}

int snes_netplay_menu_save(int slot) { return s_test ? np_test_accept(&s_test->last_save, slot) : np_queue(4, slot); }
int snes_netplay_menu_load(int slot) { return s_test ? np_test_accept(&s_test->last_load, slot) : np_queue(5, slot); }

int snes_netplay_menu_close() {
  if (s_test) {
    if (!s_test->host || !s_test->menu_accepts) return 0;
    s_test->closes++;
    return 1;
  }
  // A close may be asked in any open state and waits in menu_action until state 6. Asking again is
  // harmless, but a queued save or load must finish first.
  if (!np_menu_host() || g_np.menu_state == 0 || (g_np.menu_action != 0 && g_np.menu_action != 6)) return 0;
  g_np.menu_action = 6;
  return 1;
}

// ---- Resume ------------------------------------------------------------------

static void np_menu_resume(bool new_epoch) {
  g_np.hold_active = 0;
  if (snes_netplay_rollback_active()) snes_netplay_rb_clear_hold();
  // The hard resync is skipped when command 7 has already done it. On failure the menu stays open,
  // because np_menu_fail() takes over before menu_state is cleared.
  if (new_epoch && !np_new_input_epoch(!g_np.hard_resynced)) {
    np_menu_fail("rollback restart");
    return;
  }
  g_np.menu_state = 0;
  g_np.menu_frozen = 0;
  g_np.hard_resynced = 0;
  snes_savestate_menu_netplay_hide();
  fprintf(stderr, "snes_netplay: menu resumed serial=%u hold=%u epoch=%s\n", g_np.menu_serial, g_np.hold_tick,
          new_epoch ? "new" : "kept");
}

// ---- Host steps ----------------------------------------------------------------

// Ends the last probe and sends the blob to the kind's receivers less the
// probed peers outside the mask.
static int np_send_to(uint8_t kind, uint8_t slot, const uint8_t* blob, size_t size, uint32_t mask) {
  uint32_t targets = 0;
  // The targets are read before the probe is finished, since they are needed below to decide who
  // is left out of the transfer.
  hnet_session_state_probe_replies(g_np.session, &targets, nullptr, nullptr);
  hnet_session_state_probe_finish(g_np.session);
  if (hnet_session_state_begin(g_np.session, kind, slot, blob, static_cast<uint32_t>(size)) != 0) return 0;
  // With targets 0b0110 and mask 0b0100, seat 1 already matches and is dropped, while seat 2
  // receives the blob.
  for (int seat = 0; seat < 8; seat++)
    if ((targets >> seat & 1u) && !(mask >> seat & 1u)) hnet_session_state_drop_peer(g_np.session, seat);
  g_np.menu_state_ms = np_ticks_ms();
  return 1;
}

static uint32_t np_mismatched() {
  uint32_t targets = 0, matched = 0;
  hnet_session_state_probe_replies(g_np.session, &targets, nullptr, &matched);
  // Targets 0b0110 with matched 0b0010 give 0b0100. A peer that has not answered would count as
  // mismatched as well, so this is read only after the replies are in.
  return targets & ~matched;
}

static bool np_replies_in(int* all) { return hnet_session_state_probe_take_reply(g_np.session, all) != 0; }

static void np_step_pause_probe() {
  std::vector<uint8_t> snap;
  uint32_t hash = 0;
  if (!np_pause_snapshot(&snap, &hash)) {
    np_menu_fail("snapshot");
    return;
  }
  np_menu_release();
  // The copy must outlive this step: np_step_pause_verdict() sends it to mismatched guests and
  // np_host_transfer_ended() loads it on the host.
  g_np.pause_blob = static_cast<uint8_t*>(malloc(snap.size()));
  if (!g_np.pause_blob) {
    np_menu_fail("snapshot");
    return;
  }
  memcpy(g_np.pause_blob, snap.data(), snap.size());
  g_np.pause_blob_size = snap.size();
  g_np.pause_hash = hash;
  if (hnet_session_state_probe(g_np.session, 6, 0, static_cast<uint32_t>(snap.size()), hash) != 0) {
    np_menu_fail("verify probe");
    return;
  }
  // This 6 is the probe kind, not the close command. State 4 leads to np_step_pause_verdict(),
  // which does not read it, so the two meanings do not meet.
  g_np.pending_cmd_kind = 6;
  np_menu_set(4);
}

static void np_step_pause_verdict() {
  const uint32_t tick = snes_netplay_sim_tick();
  if (const uint32_t miss = np_mismatched()) {
    fprintf(stderr, "snes_netplay: menu paused at tick %u hash=%08x peers %s\n", tick, g_np.pause_hash,
            "MISMATCH - sending host state");
    if (!np_send_to(6, 0, g_np.pause_blob, g_np.pause_blob_size, miss)) {
      np_menu_fail("state transfer");
      return;
    }
    // Marks that a peer's game state was replaced, so closing the menu has to start a new input
    // epoch.
    g_np.menu_frozen = 1;
    np_menu_set(5);
    return;
  }
  fprintf(stderr, "snes_netplay: menu paused at tick %u hash=%08x peers %s\n", tick, g_np.pause_hash, "match");
  // On the mismatch path np_send_to() finishes the probe. Here it is done directly, before the
  // idle state can send the next one.
  hnet_session_state_probe_finish(g_np.session);
  np_menu_set(6);
  snes_savestate_menu_netplay_show();
}

static void np_saved_everywhere(const char* status) {
  const int slot = g_np.menu_slot;
  g_np.menu_action = 0;
  snes_savestate_menu_netplay_status(status, slot);
  snes_osd_push_slot_saved(slot);
}

static void np_send_load_command() {
  if (!np_send_command(5, static_cast<uint32_t>(g_np.menu_slot))) {
    np_menu_fail("load command");
    return;
  }
  np_menu_set(7);
}

static void np_step_idle() {
  // A moved cursor goes out before a queued action. If the send fails, synced_cursor keeps its old
  // value and the next step tries again.
  if (g_np.host_cursor >= 0 && g_np.host_cursor != g_np.synced_cursor) {
    if (np_send_command(3, static_cast<uint32_t>(g_np.host_cursor))) {
      g_np.synced_cursor = g_np.host_cursor;
      np_menu_set(7);
    }
    return;
  }
  const int slot = g_np.menu_slot;
  if (g_np.menu_action == 4) {
    // The host writes its own slot before ordering the guests to. A failure here only drops the
    // action and shows a status; the match goes on.
    if (snes_savestate_menu_netplay_write_slot(slot) && np_send_command(4, static_cast<uint32_t>(slot))) {
      np_menu_set(7);
      return;
    }
    snes_savestate_menu_netplay_status("SAVE FAILED: SLOT %02d", slot);
    g_np.menu_action = 0;
  } else if (g_np.menu_action == 5) {
    std::vector<uint8_t> bytes;
    // A load first checks that the guests hold the same slot file, and menu_action stays 5 until
    // they have applied it. np_read_slot_file() returns 0 on success, whereas np_apply_slot_file()
    // returns 0 on failure.
    if (np_read_slot_file(slot, &bytes) == 0 &&
        hnet_session_state_probe(g_np.session, 1, static_cast<uint8_t>(slot), static_cast<uint32_t>(bytes.size()),
                                 np_slot_hash(bytes)) == 0) {
      g_np.pending_cmd_kind = 1;
      np_menu_set(8);
      return;
    }
    snes_savestate_menu_netplay_status("LOAD FAILED: SLOT %02d", slot);
    g_np.menu_action = 0;
  } else if (g_np.menu_action == 6) {
    // After a replaced state the close takes two rounds: command 7 resyncs, then, with menu_action
    // still 6, the next idle step sends command 6 with flag 1. An untouched game needs only
    // command 6 with flag 0, which keeps the epoch.
    const bool resync_first = g_np.menu_frozen && !g_np.hard_resynced;
    if (np_send_command(resync_first ? 7 : 6, resync_first ? 1u : static_cast<uint32_t>(g_np.menu_frozen ? 1 : 0)))
      np_menu_set(7);
  }
}

static void np_step_command_done(int all) {
  hnet_session_state_probe_finish(g_np.session);
  // Idle is the default outcome, as for a cursor command. A save moves on to state 8 below, and a
  // resume to 0.
  np_menu_set(6);
  const int slot = g_np.menu_slot;
  switch (g_np.pending_cmd_kind) {
    case 4: {
      std::vector<uint8_t> bytes;
      // A guest's failed write is not checked through the replies: the verify probe finds the
      // differing file, and that guest is sent the host's copy.
      if (np_read_slot_file(slot, &bytes) != 0 ||
          hnet_session_state_probe(g_np.session, 0, static_cast<uint8_t>(slot), static_cast<uint32_t>(bytes.size()),
                                   np_slot_hash(bytes)) != 0) {
        np_menu_fail("save verify probe");
        return;
      }
      np_menu_set(8);
      return;
    }
    case 5:
      // Guests apply the slot before they reply and the host applies it last, so a guest's failure
      // ends the match before the host's game is changed.
      if (!all) {
        np_menu_fail("guest could not apply the slot");
        return;
      }
      g_np.menu_action = 0;
      if (!np_apply_slot_file(slot)) {
        np_menu_fail("host could not apply the slot");
        return;
      }
      g_np.menu_frozen = 1;
      fprintf(stderr, "snes_netplay: menu load slot=%d applied on every peer\n", slot);
      snes_osd_push_slot_loaded(slot);
      // A load closes the menu by itself. With menu_frozen set, the close goes through the resync
      // and a new epoch.
      g_np.menu_action = 6;
      return;
    case 6:
      g_np.menu_action = 0;
      // The host takes the flag from the word it sent, so it makes the same epoch choice as the
      // guests.
      np_menu_resume((g_np.pending_cmd_value & 0xFFu) != 0);
      return;
    case 7:
      if (!g_np.hard_resynced) hnet_session_hard_resync(g_np.session);
      g_np.hard_resynced = 1;
      return;
    default:
      return;
  }
}

static void np_step_slot_verdict() {
  const bool load = g_np.menu_action == 5;
  const int slot = g_np.menu_slot;
  const char* what = load ? "load" : "save";
  if (const uint32_t miss = np_mismatched()) {
    fprintf(stderr, "snes_netplay: menu %s slot=%d verify peers %s\n", what, slot, "MISMATCH - sending host slot");
    std::vector<uint8_t> blob;
    if (!np_slot_blob(slot, &blob) ||
        !np_send_to(load ? 1 : 0, static_cast<uint8_t>(slot), blob.data(), blob.size(), miss)) {
      np_menu_fail("slot transfer");
      return;
    }
    np_menu_set(9);
    return;
  }
  fprintf(stderr, "snes_netplay: menu %s slot=%d verify peers %s\n", what, slot, "match");
  // The probe has to end before np_send_load_command() starts another one.
  hnet_session_state_probe_finish(g_np.session);
  np_menu_set(6);
  if (load)
    np_send_load_command();
  else
    np_saved_everywhere("SAVED SLOT %02d ON EVERY PEER");
}

void np_menu_step() {
  if (!np_menu_host() || g_np.menu_state == 0 || snes_netplay_return_to_lobby_requested()) return;
  // The limit is 30 seconds per state, and idle may last as long as the host likes. The unsigned
  // difference survives a wrap of the tick count: 0x10 - 0xFFFFFFF0 is 32 ms.
  if (g_np.menu_state != 6 && np_ticks_ms() - g_np.menu_state_ms > kNpMenuTimeoutMs) {
    np_menu_fail("timeout");
    return;
  }
  int all = 0;
  switch (g_np.menu_state) {
    case 1:
      if (np_replies_in(&all)) {
        hnet_session_state_probe_finish(g_np.session);
        np_menu_set(2);
      }
      return;
    case 2:
      // The host asks for the pause only at its own hold. If the command cannot be sent, state 2
      // stays and the next step retries.
      if (np_hold_reached() && np_send_command(2, 0)) np_menu_set(3);
      return;
    case 3:
      if (np_replies_in(&all)) {
        hnet_session_state_probe_finish(g_np.session);
        np_step_pause_probe();
      }
      return;
    case 4:
      if (np_replies_in(&all)) np_step_pause_verdict();
      return;
    case 6:
      np_step_idle();
      return;
    case 7:
      if (np_replies_in(&all)) np_step_command_done(all);
      return;
    case 8:
      if (np_replies_in(&all)) np_step_slot_verdict();
      return;
    default:  // 5 and 9 wait for their transfer's ready blob
      return;
  }
}

// ---- Guest answers -------------------------------------------------------------

static void np_reply(int match) { hnet_session_state_probe_reply(g_np.session, match); }

static void np_guest_hold(uint32_t hold) {
  // A repeat of the hold already in force is only acknowledged. Running the rest again would raise
  // the serial and clear the frozen and resync flags.
  if (g_np.menu_state != 0 && g_np.hold_active && g_np.hold_tick == hold) {
    np_reply(1);
    return;
  }
  const uint32_t tick = snes_netplay_sim_tick();
  g_np.menu_serial++;
  np_menu_set(2);
  g_np.menu_frozen = 0;
  g_np.hard_resynced = 0;
  g_np.hold_tick = hold;
  g_np.hold_active = 1;
  if (snes_netplay_rollback_active()) snes_netplay_rb_set_hold(hold);
  fprintf(stderr, "snes_netplay: menu serial=%u hold at tick %u (sim %u%s)\n", g_np.menu_serial, hold, tick,
          tick > hold ? ", already past - host state will follow" : "");
  // The guest agrees even when it is already past the hold. Its snapshot then differs from the
  // host's, and the pause check brings it the host's state.
  np_reply(1);
}

// Commands 3-5 name a slot a peer chose: only 0-19 are ever acted on.
static bool np_guest_slot_ok(int command, int slot) {
  if (np_slot_in_range(slot)) return true;
  fprintf(stderr, "snes_netplay: menu refused command %d for slot %d\n", command, slot);
  np_reply(0);
  return false;
}

void np_guest_menu_command(uint32_t value) {
  const int command = static_cast<int>(value >> 28);
  const int slot = static_cast<int>(value & 0xFFu);
  switch (command) {
    case 1:
      np_guest_hold(value & 0x0FFFFFFFu);
      return;
    case 2:
      // Silence before the hold is reached keeps the host in state 3, so it takes its snapshot
      // only after the guests have stopped.
      if (g_np.hold_active && np_hold_reached()) np_reply(1);
      return;
    case 3:
      if (!np_guest_slot_ok(command, slot)) return;
      snes_savestate_menu_netplay_cursor(slot);
      np_reply(1);
      return;
    case 4:
    case 5:
      // Saves and loads must run once per order, so a repeated word is acknowledged without
      // touching the slot or the game again.
      if (value == g_np.last_command) {
        np_reply(1);
        return;
      }
      if (!np_guest_slot_ok(command, slot)) return;
      g_np.last_command = value;
      if (command == 4) {
        snes_savestate_menu_netplay_cursor(slot);
        const int ok = snes_savestate_menu_netplay_write_slot(slot);
        if (ok) fprintf(stderr, "snes_netplay: menu save slot=%d written locally\n", slot);
        np_reply(ok ? 1 : 0);
        return;
      }
      if (!np_apply_slot_file(slot)) {
        np_reply(0);
        return;
      }
      g_np.menu_frozen = 1;
      fprintf(stderr, "snes_netplay: menu load slot=%d applied\n", slot);
      snes_osd_push_slot_loaded(slot);
      np_reply(1);
      return;
    default:
      np_reply(1);
      // A command repeated after the menu has closed is still answered, but must not resync or
      // resume a running game.
      if (g_np.menu_state == 0) return;
      if (command == 7 && !g_np.hard_resynced) {
        hnet_session_hard_resync(g_np.session);
        g_np.hard_resynced = 1;
      } else if (command == 6) {
        np_menu_resume((value & 0xFFu) != 0);
      }
      return;
  }
}

void np_guest_answer_menu_probe(uint8_t kind, uint8_t slot, uint32_t size, uint32_t value) {
  if (kind == 6) {
    // A snapshot taken before the hold would be of another tick and could not be compared, so no
    // answer is given yet.
    if (!np_hold_reached()) return;
    std::vector<uint8_t> snap;
    uint32_t hash = 0;
    const bool match = np_pause_snapshot(&snap, &hash) && snap.size() == size && hash == value;
    np_reply(match ? 1 : 0);
    fprintf(stderr, "snes_netplay: menu paused at tick %u hash=%08x host=%08x %s\n", snes_netplay_sim_tick(), hash,
            value, match ? "match" : "MISMATCH - waiting for host state");
    // On a guest, state 4 means waiting for the host's snapshot, which np_menu_ready_blob()
    // applies before moving to 6.
    np_menu_set(match ? 6 : 4);
    if (match) snes_savestate_menu_netplay_show();
    return;
  }
  std::vector<uint8_t> bytes;
  // A missing or unreadable slot file counts as a mismatch, which makes the host send its copy.
  const bool match = np_read_slot_file(slot, &bytes) == 0 && bytes.size() == size && np_slot_hash(bytes) == value;
  np_reply(match ? 1 : 0);
  fprintf(stderr, "snes_netplay: menu %s slot=%u verify %s\n", kind == 0 ? "save" : "load", slot,
          match ? "match" : "MISMATCH - waiting for host copy");
  if (match && kind == 0) snes_savestate_menu_netplay_status("SAVED SLOT %02d (VERIFIED)", slot);
}

// ---- Ready blobs ---------------------------------------------------------------

static void np_host_transfer_ended() {
  if (g_np.menu_state == 5) {
    // The host loads the very blob it sent, so it too continues from a restored state, like the
    // guests that were repaired.
    if (!RtlRollbackLoadFromMemory(g_np.pause_blob, g_np.pause_blob_size)) {
      np_menu_fail("host could not apply its pause state");
      return;
    }
    fprintf(stderr, "snes_netplay: menu state sent; every peer paused on host state\n");
    np_menu_set(6);
    snes_savestate_menu_netplay_show();
  } else if (g_np.menu_state == 9) {
    np_menu_set(6);
    // menu_action still tells why the slot was sent: a load goes on to its command, while a save
    // is now complete.
    if (g_np.menu_action == 5)
      np_send_load_command();
    else
      np_saved_everywhere("SAVED SLOT %02d (SENT TO PEERS)");
  }
}

bool np_menu_ready_blob(uint8_t kind, uint8_t slot, const uint8_t* data, uint32_t size) {
  const bool host = snes_netplay_is_host();
  const bool open = g_np.menu_state != 0;
  // The pause state is taken without looking at menu_state, unlike the slot blobs below, which
  // count as the menu's only while it is open.
  if (!host && kind == 6) {
    if (!RtlRollbackLoadFromMemory(data, size)) {
      np_menu_fail("invalid snapshot");
      return true;
    }
    g_np.menu_frozen = 1;
    np_menu_set(6);
    fprintf(stderr, "snes_netplay: menu applied host state at tick %u (%zu bytes)\n", snes_netplay_sim_tick(),
            static_cast<size_t>(size));
    snes_savestate_menu_netplay_show();
    return true;
  }
  // False tells the caller that the blob was not used here.
  if (!open) return false;
  if (host) {
    if (kind != 0 && kind != 1 && kind != 6) return false;
    np_host_transfer_ended();
    return true;
  }
  if (kind == 0) {
    if (np_store_slot_blob(slot, data, size)) {
      fprintf(stderr, "snes_netplay: menu save slot=%u replaced by host copy\n", slot);
      snes_savestate_menu_netplay_status("SLOT %02d: HOST COPY RECEIVED", slot);
    } else {
      fprintf(stderr, "snes_netplay: menu refused slot blob for slot %u (%u bytes)\n", slot, size);
    }
    return true;
  }
  if (kind == 1) {
    // Storing the copy does not load it; the host's command 5 follows for that. A refused copy
    // ends the match, because this peer would otherwise load a different state from the host,
    // whereas a refused save copy is only logged.
    if (np_store_slot_blob(slot, data, size))
      fprintf(stderr, "snes_netplay: menu load slot=%u received host copy\n", slot);
    else
      np_menu_fail("load slot transfer");
    return true;
  }
  return false;
}
