// The two-seat LAN room across a match: the launch closed both direct-IP
// handles, so after the match the host listens on its port again (retrying
// every 500 ms while the old socket may still hold it) and the guest asks
// its host for the seat back (for at most 30 s). Either step runs from the
// pump and from every slot that syncs the joined guest.
#include <cstdio>
#include <cstring>

#include "nethost/host/halcyn_netplay_lan_internal.h"
#include "platform/clock.h"

namespace {

// Carries the room through the gap between two matches with two flags in g_hnh_lan, relisten and
// rejoin. hnh_lan_rematch picks by role: a host whose listener is gone sets relisten, and a
// direct-IP guest without a handle begins a join, which sets rejoin. The step functions then move
// that work on a little per call and return at once while their flag is clear, so callers need not
// know the state. A finished step refreshes or republishes the room; a failed rejoin sets a
// runtime error and clears the joiner.
constexpr uint64_t kRelistenRetryMs = 500;
constexpr uint32_t kRejoinLimitMs = 30000;

void listen_text(char* out, size_t size) {
  snprintf(out, size, "0.0.0.0:%s", hnh_lan_endpoint_port(g_hnh_lan.room.endpoint));
}

const char* guest_name() { return *hnh_lan_display_name() ? hnh_lan_display_name() : "Player"; }

void rejoin_fail(const char* error) {
  halcyn_netplay_host_set_runtime_error(error);
  hnh_lan_clear_joiner();
}

void begin_rejoin() {
  HnhLanState& s = g_hnh_lan;
  const char* bind = s.bind[0] ? s.bind : nullptr;
  int rc = hnet_lan_direct_guest_join_begin(s.peer, hnh_game_name(), hnh_lan_version(), s.password, guest_name(), bind,
                                            &s.guest);
  // The second try runs only when a bind was given. With a null bind the system picks the local
  // port, so an address that is still held does not cost the guest its room.
  if (rc != 0 && bind) {
    fprintf(stderr, "halcyn_netplay: LAN rematch: bind %s unavailable (%d); re-joining from an ephemeral port\n", bind,
            rc);
    rc = hnet_lan_direct_guest_join_begin(s.peer, hnh_game_name(), hnh_lan_version(), s.password, guest_name(),
                                          nullptr, &s.guest);
  }
  if (rc != 0) {
    fprintf(stderr, "halcyn_netplay: LAN rematch: cannot open a socket to re-join %s (%d) -- leaving the room\n",
            s.peer, rc);
    rejoin_fail("lan_rejoin_failed");
    return;
  }
  s.rejoin = 1;
  s.rejoin_deadline_ms = platform_clock_now_ms() + kRejoinLimitMs;
  fprintf(stderr, "halcyn_netplay: LAN rematch: re-joining the host at %s\n", s.peer);
}

}  // namespace

void hnh_lan_relisten_step() {
  HnhLanState& s = g_hnh_lan;
  if (!s.relisten) return;
  // The retry ends when this side no longer hosts, a listener is already open, or the room was
  // wiped and has no endpoint to take the port from.
  if (!g_hnh.hosting_lan || s.host || !s.room.endpoint[0]) {
    s.relisten = 0;
    return;
  }
  const uint64_t now = platform_clock_now_ms();
  if (now < s.relisten_next_ms) return;
  char listen[80];
  listen_text(listen, sizeof listen);
  if (hnet_lan_direct_host_open(&s.host, listen) == 0) {
    s.relisten = 0;
    hnh_lan_publish_room();
    fprintf(stderr, "halcyn_netplay: LAN rematch: listening on %s again; the guest's seat is open for it to re-join\n",
            listen);
    return;
  }
  // The failure is logged once per rematch, not at every retry; hnh_lan_rematch clears the flag.
  if (!s.relisten_logged)
    fprintf(stderr, "halcyn_netplay: LAN rematch: Direct IP re-listen on %s failed (port still held?) -- retrying\n",
            listen);
  s.relisten_logged = 1;
  s.relisten_next_ms = now + kRelistenRetryMs;
}

void hnh_lan_rejoin_step() {
  HnhLanState& s = g_hnh_lan;
  if (!s.rejoin) return;
  if (!s.guest) {
    s.rejoin = 0;
    return;
  }
  HNetLanLobbyRoom room;
  const int rc = hnet_lan_direct_guest_join_poll(s.guest, &room);
  if (rc == 1) {
    // The deadline is tested only while the join is still pending, so an answer that is there at a
    // late poll still counts.
    if (platform_clock_now_ms() < s.rejoin_deadline_ms) return;
    fprintf(stderr,
            "halcyn_netplay: LAN rematch: the host at %s did not take the guest back within %u ms -- leaving the "
            "room\n",
            s.peer, kRejoinLimitMs);
    rejoin_fail("lan_rejoin_timeout");
    return;
  }
  s.rejoin = 0;
  if (rc == 0) {
    s.room = room;
    fprintf(stderr, "halcyn_netplay: LAN rematch: re-seated with the host at %s\n", s.peer);
    return;
  }
  fprintf(stderr, "halcyn_netplay: LAN rematch: the host at %s refused the guest back (rc=%d%s) -- leaving the room\n",
          s.peer, rc, rc == -2 ? ": its seat is taken" : "");
  rejoin_fail("lan_rejoin_refused");
}

void hnh_lan_rematch() {
  HnhLanState& s = g_hnh_lan;
  // A start left over from the last match would make lan_launch_pending arm a launch at once.
  s.start_seen = 0;
  if (!hnh_lan_active()) return;
  s.room.started = 0;
  hnet_lan_lobby_set_started(hnh_lan_path(), 0);
  if (g_hnh.hosting_lan && !s.host && s.room.endpoint[0]) {
    // An empty guest name is what marks the seat as free: lan_all_ready turns false and
    // lan_request_start refuses until someone is seated again.
    s.room.guest_name[0] = 0;
    s.guest_latency = -1;
    s.relisten = 1;
    s.relisten_logged = 0;
    // Zero makes the first attempt due now; only a failed one sets a later time.
    s.relisten_next_ms = 0;
    hnh_lan_relisten_step();
    if (s.relisten) hnh_lan_publish_room();  // the file shows the free seat
  } else if (g_hnh.joined_direct && !s.guest && s.peer[0]) {
    begin_rejoin();
  }
}
