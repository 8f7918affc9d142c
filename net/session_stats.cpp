// Session statistics: one record that the owner and the rollback driver
// read for their overlays and logs.
#include <cstdio>
#include <cstring>

#include "net/session.h"
#include "net/session_internal.h"

// Reads out->ice_state, so the caller must fill that field first. A hub takes precedence over a
// single agent, and having neither means a LAN path.
static void stats_path(const hnet_session* s, hnet_session_stats* out) {
  if (s->hub_mask) {
    // Summed over all agents in 64 bits, then cut to the 32-bit field.
    uint64_t drops = 0;
    for (hnet_ice_agent* a : s->hub_agents)
      if (a) drops += hnet_ice_agent_recv_drops(a);
    out->ice_rx_drops = (uint32_t)drops;
    // For a hub only the completed state counts as up; merely connected still shows as pending.
    int st = out->ice_state;
    snprintf(out->path, sizeof out->path, "%s",
             st == HNET_ICE_FAILED ? "failed" : (st == HNET_ICE_COMPLETED ? "hub" : "pending"));
    return;
  }
  if (!s->agent) {
    snprintf(out->path, sizeof out->path, "lan");
    return;
  }
  out->ice_rx_drops = (uint32_t)hnet_ice_agent_recv_drops(s->agent);
  // Starts empty so that a missing selected pair can be recognised. Without a kind, the path is
  // "pending" until ICE is connected or completed, and "unknown" from then on.
  char kind[16] = "";
  hnet_ice_agent_selected_info(s->agent, kind, sizeof kind, out->local_address, sizeof out->local_address,
                               out->remote_address, sizeof out->remote_address);
  int st = out->ice_state;
  if (st == HNET_ICE_FAILED)
    snprintf(out->path, sizeof out->path, "failed");
  else if (!kind[0] && st != HNET_ICE_CONNECTED && st != HNET_ICE_COMPLETED)
    snprintf(out->path, sizeof out->path, "pending");
  else
    snprintf(out->path, sizeof out->path, "%s", kind[0] ? kind : "unknown");
}

static void stats_xfer(const hnet_session* s, hnet_session_stats* out) {
  out->xfer_busy = session_xfer_busy(s) ? 1 : 0;
  out->xfer_inbound = hnet_session_state_inbound_mask(s);
  const hnet_xfer_out& x = s->xout;
  // One transfer is described: an outgoing one first, then an inbound one, then a probe that has
  // no transfer yet.
  if (x.active) {
    out->xfer_kind = x.kind;
    out->xfer_outgoing = 1;
    out->xfer_size = x.size;
    // Progress is that of the slowest receiver: for 5000 bytes with acknowledgements of 5000 and
    // 2240, done is 2240 and one receiver is finished.
    uint32_t m = x.size;
    for (int r = 0; r < HNET_SESSION_SEATS; r++) {
      if (!(x.receivers >> r & 1u)) continue;
      if (x.acked[r] < m) m = x.acked[r];
      if (x.acked[r] >= x.size) out->xfer_receivers_done++;
    }
    out->xfer_done = m;
    out->xfer_receivers = x.receivers;
  } else if (out->xfer_inbound) {
    // With several inbound transfers, the one from the lowest seat is shown. The branch condition
    // guarantees a non-zero mask for the bit scan.
    const hnet_xfer_in& in = s->xin[__builtin_ctz(out->xfer_inbound)];
    out->xfer_kind = in.kind;
    out->xfer_size = in.size;
    out->xfer_done = in.received;
  } else if (s->probe.active) {
    out->xfer_kind = s->probe.kind;
  }
  if (s->probe.active && s->probe.host) {
    out->probe_targets = s->probe.targets;
    // Replies from seats that were not asked are masked out, so replied never exceeds targets.
    out->probe_replied = s->probe.replied & s->probe.targets;
  }
}

void hnet_session_get_stats(const hnet_session* s, hnet_session_stats* out) {
  if (!out) return;
  // Cleared before the session check, so a null session yields an all-zero record.
  memset(out, 0, sizeof *out);
  if (!s) return;
  uint64_t now = session_now(s);
  out->tick = s->tick;
  out->delay = s->committed_delay;
  out->local_seat = s->cfg.local_seat;
  out->seats = s->cfg.seats;
  out->running = s->state == HNET_SESSION_RUNNING;
  out->bye = s->bye_seen;
  // No datagram yet leaves the age at 0, the same as one that has just arrived.
  if (s->last_rx_ms) out->rx_age_ms = now > s->last_rx_ms ? now - s->last_rx_ms : 0;
  bool any_remote = false;
  for (int seat = 0; seat < s->cfg.seats; seat++) {
    if (seat == s->cfg.local_seat || !session_participates(s, seat)) continue;
    uint32_t tip = hnet_ring_highest_valid(&s->remote[seat]);
    // The first remote seat is taken as it is and later ones only raise the tip, so this is the
    // furthest seat, not the slowest.
    if (!any_remote || tip > out->remote_tip) out->remote_tip = tip;
    any_remote = true;
  }
  // Signed, so it turns negative when we are ahead: tip 103 at tick 105 gives -2.
  out->remote_lead = any_remote ? (int32_t)(out->remote_tip - s->tick) : 0;
  out->stall = s->stall_code;
  out->stall_run = s->stall_consecutive;
  out->admitted = s->admitted;
  out->stall_episodes = s->stall_episodes;
  out->stall_ms = s->stall_current_ms;
  out->stall_max_ms = s->stall_longest_ms;
  // A stall still running replaces the stored length. Started at 1000 with now 1400 and a longest
  // of 300, both fields show 400; the session's own maximum is not changed.
  if (s->stall_start_ms) {
    out->stall_ms = now > s->stall_start_ms ? (uint32_t)(now - s->stall_start_ms) : 0;
    if (out->stall_ms > out->stall_max_ms) out->stall_max_ms = out->stall_ms;
  }
  out->desync = s->desync;
  out->desync_tick = s->desync_tick;
  out->desync_local = s->desync_local;
  out->desync_remote = s->desync_remote;
  // Must come before stats_path, which derives its text from this state.
  out->ice_state = hnet_session_ice_state(s);
  stats_path(s, out);
  stats_xfer(s, out);
  out->datagrams_rx = (uint32_t)s->rx_count;
  out->bundles_tx = (uint32_t)s->bundles;
  out->gone = s->gone_mask;
  for (int seat = 0; seat < HNET_SESSION_SEATS; seat++) {
    // Our own seat, unused seats and seats never heard from report -1, which sets them apart from
    // a peer heard just now, at 0.
    bool remote = seat < s->cfg.seats && seat != s->cfg.local_seat && s->seat_rx_ms[seat];
    out->peer_rx_age_ms[seat] = remote ? (now > s->seat_rx_ms[seat] ? (int64_t)(now - s->seat_rx_ms[seat]) : 0) : -1;
  }
}
