// One pump's state work on the main thread, in a fixed order: the guest's
// answer to the host's pending probe, the finished transfers (ready blobs),
// the host's direct-load sync, its menu steps and its SRAM sync; first the
// direct-load sync's time limit on every peer.
#include <cstdio>

#include "net/proto.h"
#include "net/session.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"
#include "runtime/common_cpu_infra.h"

static void np_reply(int match) { hnet_session_state_probe_reply(g_np.session, match); }

static void np_guest_answer_sram(uint32_t size, uint32_t value) {
  if (size == 0) {
    np_reply(1);
    return;
  }
  const bool match = g_sram && g_sram_size > 0 && static_cast<uint32_t>(g_sram_size) == size &&
                     hnet_checksum(g_sram, static_cast<size_t>(g_sram_size)) == value;
  np_reply(match ? 1 : 0);
  if (match) g_np.sram_done = 1;
}

static void np_guest_handle_probe() {
  uint8_t kind = 0, slot = 0;
  uint32_t size = 0, value = 0;
  if (!hnet_session_state_probe_pending(g_np.session, &kind, &slot, &size, &value)) return;
  if (kind == 0 && slot == 255 && size == 0) {
    np_guest_menu_command(value);
  } else if (kind == 2) {
    np_guest_answer_sram(size, value);
  } else if (size == 0) {
    if (kind != 1 || value != kNpLoadReadyWord) {
      np_reply(1);
    } else if (g_np.load_applied) {
      if (hnet_session_state_probe_reply(g_np.session, 1) == 0) np_commit_load_sync();
    } else if (np_load_just_committed(slot)) {
      // Committed already: the host asks again because our answer was lost,
      // and waits for it with its ticks held.
      np_reply(1);
    }
  } else if (kind == 6) {
    if (g_np.menu_state != 0) np_guest_answer_menu_probe(kind, slot, size, value);
  } else if (kind == 0 || kind == 1) {
    if (g_np.menu_state != 0)
      np_guest_answer_menu_probe(kind, slot, size, value);
    else if (kind == 1 && np_load_just_committed(slot))
      np_reply(1);  // a repeat of the load's hash probe: applying it again would undo our first ticks
    else
      np_guest_answer_direct(kind, slot, size, value);
  } else {
    np_reply(0);
  }
}

static void np_take_ready_blobs() {
  uint8_t kind = 0, slot = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  std::vector<uint8_t> blob;
  while (np_active() && hnet_session_state_take_ready(g_np.session, &kind, &slot, &data, &size)) {
    // The session takes no new probe or transfer until this one is finished,
    // and the handling may start one (the "LOAD" handshake, a load command).
    blob.assign(data, data && size ? data + size : data);
    hnet_session_state_finish(g_np.session, 0);
    if (blob.empty()) continue;
    if (kind == 2) {
      if (!snes_netplay_is_host() || g_np.sram_in_flight) np_ready_sram(blob.data(), size);
    } else if (!np_menu_ready_blob(kind, slot, blob.data(), size)) {
      np_ready_direct(kind, slot, blob.data(), size);
    }
  }
}

void np_state_pump() {
  if (!np_active() || !hnet_session_is_running(g_np.session)) return;
  const bool host = snes_netplay_is_host();
  np_load_sync_watch();
  if (!host) np_guest_handle_probe();
  np_take_ready_blobs();
  if (!host || !np_active()) return;
  np_load_sync_step();
  np_menu_step();
  if (np_active()) np_sram_sync_step();
}
