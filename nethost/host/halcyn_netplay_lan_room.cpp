// The adapter's two-seat LAN room: create (listen on direct IP and write the
// same-machine room file), join (direct IP first, the room file when that
// fails), the joined guest's upkeep in the pump, the member and seat slots
// that answer for the room while it exists, and leaving it. The slots are
// laid over the table's own: each answers for the LAN room when one is
// active and otherwise runs the slot it covers.
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "net/online/lobby/lobby.h"
#include "net/os.h"
#include "nethost/host/halcyn_netplay_lan_internal.h"
#include "nethost/host/halcyn_netplay_mods.h"
#include "nethost/host/halcyn_netplay_room4.h"

// Keeps the one LAN room of the process and answers the launcher's slots from it.
// hnh_fill_lan_slots saves the table in s_base and puts the LAN slots over it. Read slots that
// depend on the guest call hnh_lan_sync_joiner first, so a lost room is noticed before the answer
// is built. Host changes edit g_hnh_lan.room and then publish it, which writes the file and
// notifies a direct-IP guest. A start marks the room as started, and arm_launch turns it into a
// launch record and closes the transports.
HnhLanState g_hnh_lan;

namespace {
using T = HalcynLauncherCNetplayCallbacks;
T s_base;  // the slots laid over
}  // namespace

const char* hnh_lan_display_name() {
  const char* n = hnet_lobby_display_name();
  return n ? n : "";
}


// Takes the text after the last colon, so "host:7000" gives "7000", and falls back to 7777 without
// a colon. The result may point into endpoint, so it lives no longer than that buffer.
const char* hnh_lan_endpoint_port(const char* endpoint) {
  const char* colon = strrchr(endpoint, ':');
  return colon ? colon + 1 : "7777";
}

void hnh_lan_prefixed(char* out, size_t size, const char* prefix, const char* text) {
  // The text is limited to 400 bytes, which leaves 111 of the 512 for the prefix after the
  // terminator. A null text is printed as an empty one.
  char joined[512];
  snprintf(joined, sizeof joined, "%s%.*s", prefix, utf8_fit(text, 400), text ? text : "");
  hnh_copy(out, size, joined);
}

void hnh_lan_close_transports() {
  hnet_lan_direct_host_close(&g_hnh_lan.host);
  hnet_lan_direct_guest_close(&g_hnh_lan.guest);
}

// The result is 1 on success and speaks only for the room file; what the two notices return is not
// read. Without a host handle, as before the listen or after a launch, only the file is written.
int hnh_lan_publish_room() {
  if (g_hnh_lan.host) {
    hnet_lan_direct_host_notify_room(g_hnh_lan.host, &g_hnh_lan.room);
    hnet_lan_direct_host_notify_caps(g_hnh_lan.host, &g_hnh_lan.room);
  }
  return hnet_lan_lobby_publish(hnh_lan_path(), &g_hnh_lan.room) == 0 ? 1 : 0;
}

void hnh_lan_clear_joiner() {
  // The leave notice needs the open handle, so it goes out before the transports close.
  if (g_hnh_lan.guest) hnet_lan_direct_guest_leave(g_hnh_lan.guest);
  hnh_lan_close_transports();
  memset(&g_hnh_lan.room, 0, sizeof g_hnh_lan.room);
  hnh_lan_chat_clear();
  g_hnh.joined_lan = g_hnh.joined_direct = 0;
  g_hnh_lan.rejoin = 0;
  // An empty peer also keeps hnh_lan_rematch from asking that host for the seat again.
  g_hnh_lan.peer[0] = 0;
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  g_hnh_lan.guest_latency = -1;
}

namespace {

// A room-file guest stays while the file still seats it by its name (or
// seats anyone while this program has no name).
void sync_file_guest() {
  HNetLanLobbyRoom room;
  if (hnet_lan_lobby_read(hnh_lan_path(), nullptr, nullptr, &room) == 0) {
    const char* me = hnh_lan_display_name();
    if (*me ? strcmp(room.guest_name, me) == 0 : room.guest_name[0] != 0) {
      g_hnh_lan.room = room;
      return;
    }
  }
  // A file that cannot be read ends the stay just as a lost seat does.
  hnh_lan_clear_joiner();
}

// The direct-IP host's upkeep: a join or a leave republishes the room, and
// every 60th pump pings the guest for its round trip.
void host_step() {
  if (!g_hnh.hosting_lan || !g_hnh_lan.host) return;
  int32_t rtt = -1;
  if (hnet_lan_direct_host_pump(g_hnh_lan.host, &g_hnh_lan.room, &rtt) == 1) hnh_lan_publish_room();
  if (rtt >= 0) g_hnh_lan.guest_latency = rtt;
  // The counter is raised before the test, so the first ping goes out on pump 60, not on pump 1.
  if (++g_hnh_lan.host_pings % 60 == 0) hnet_lan_direct_host_ping(g_hnh_lan.host);
}

void guest_ping_step() {
  // While rejoin is set the handle is still in its join, which hnh_lan_rejoin_step polls, so no
  // ping is sent on it.
  if (!g_hnh.joined_direct || !g_hnh_lan.guest || g_hnh_lan.rejoin) return;
  if (++g_hnh_lan.guest_pings % 60 == 0) hnet_lan_direct_guest_ping(g_hnh_lan.guest);
}

}  // namespace

void hnh_lan_sync_joiner() {
  // Both rematch steps run before the flags are read, because they can end the rejoin or clear the
  // joiner. If the rejoin is still going on, the function returns before the guest pump, which
  // leaves the handle to the join poll.
  hnh_lan_relisten_step();
  hnh_lan_rejoin_step();
  if (!g_hnh.joined_lan || g_hnh_lan.rejoin) return;
  if (!g_hnh.joined_direct) return sync_file_guest();
  int32_t rtt = -1;
  const int rc = hnet_lan_direct_guest_pump(g_hnh_lan.guest, &g_hnh_lan.room, &rtt);
  // The pump reports the start once, and any slot that syncs may be the one to receive it.
  // start_seen keeps it until lan_launch_pending arms the launch.
  if (rc == 1) g_hnh_lan.start_seen = 1;
  else if (rc == 2) hnh_lan_clear_joiner();
  else if (rc == 3 && rtt >= 0) g_hnh_lan.guest_latency = rtt;
}

void hnh_lan_pump_steps() {
  // Steps that belong to the other role return early, so host and guest can run the same sequence.
  hnh_lan_chat_drain();
  hnh_lan_beacon_listen_step();
  hnh_lan_beacon_publish_step();
  host_step();
  guest_ping_step();
  hnh_lan_sync_joiner();
}

namespace {

// Slots ----------------------------------------------------------------------

int lan_join(HalcynNetCtx ctx, const char* id, const char* password, const char* bind) {
  // Ids without the "lan:" prefix, null included, belong to the covered slot. For "lan:" alone the
  // endpoint is empty, and the room file can still supply one.
  if (!id || strncmp(id, "lan:", 4) != 0) return s_base.join(ctx, id, password, bind);
  const char* endpoint = id + 4;
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  // The old room's handles, role flags and launch go before the attempt, so a failed join leaves
  // this side neither hosting nor joined.
  hnh_lan_close_transports();
  g_hnh.hosting_lan = g_hnh.joined_lan = g_hnh.joined_direct = 0;
  g_hnh_lan.peer[0] = 0;
  // Password and bind are kept in the state, not just passed on, because begin_rejoin needs them
  // again after the match.
  hnh_copy(g_hnh_lan.password, sizeof g_hnh_lan.password, password);
  hnh_copy(g_hnh_lan.bind, sizeof g_hnh_lan.bind, bind);
  const char* name = *hnh_lan_display_name() ? hnh_lan_display_name() : "Player";
  HNetLanLobbyRoom room = {};
  const int rc = hnet_lan_direct_guest_join(endpoint, hnh_game_name(), hnh_lan_version(), g_hnh_lan.password, name,
                                            g_hnh_lan.bind[0] ? g_hnh_lan.bind : nullptr, 2500, &room, &g_hnh_lan.guest);
  if (rc == 0) {
    g_hnh_lan.room = room;
    g_hnh.joined_lan = g_hnh.joined_direct = 1;
    hnh_copy(g_hnh_lan.peer, sizeof g_hnh_lan.peer, endpoint);
    hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, endpoint);
    g_hnh_lan.guest_latency = -1;
    return 0;
  }
  hnet_lan_direct_guest_close(&g_hnh_lan.guest);
  // A direct result of -3 is final and becomes -2 for the launcher. Every other failure goes on to
  // the room file.
  if (rc == -3) return -2;
  const int frc = hnet_lan_lobby_join(hnh_lan_path(), hnh_game_name(), hnh_lan_version(), g_hnh_lan.password, name, &room);
  if (frc == 0) {
    g_hnh_lan.room = room;
    g_hnh.joined_lan = 1;
    hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, room.endpoint);
    // arm_launch later uses the peer as the address to connect to. The endpoint the player gave
    // wins; the file's own is used when the id had none.
    hnh_copy(g_hnh_lan.peer, sizeof g_hnh_lan.peer, *endpoint ? endpoint : room.endpoint);
    g_hnh_lan.guest_latency = -1;
    return 0;
  }
  // The file's codes are mapped to the launcher's: -3 becomes -2, as on the direct path, -1
  // becomes -3, and the rest become -1.
  return frc == -3 ? -2 : frc == -1 ? -3 : -1;
}

int lan_in_lobby(HalcynNetCtx ctx) {
  hnh_lan_sync_joiner();
  return hnh_lan_active() ? 1 : s_base.in_lobby(ctx);
}

int lan_is_host(HalcynNetCtx ctx) { return hnh_lan_active() ? g_hnh.hosting_lan : s_base.is_host(ctx); }

int lan_member_count(HalcynNetCtx ctx) {
  hnh_lan_sync_joiner();
  // The count is 2 even while the guest seat is empty; lan_member_get then returns a second row
  // with no name and ready at 0.
  return hnh_lan_active() ? 2 : s_base.member_count(ctx);
}

int lan_member_get(HalcynNetCtx ctx, int index, HalcynLauncherCNetplayMember* row) {
  hnh_lan_sync_joiner();
  if (!hnh_lan_active()) return s_base.member_get(ctx, index, row);
  // Index is a row, not a seat: row 0 is the host and row 1 the guest. With host_slot 1, row 0
  // reports seat 1 and row 1 reports seat 0.
  if (!row || index < 0 || index > 1) return 0;
  memset(row, 0, sizeof *row);
  row->latency_ms = -1;
  if (index == 0) {
    row->seat = g_hnh_lan.room.host_slot;
    row->ready = row->host = 1;
    row->local = g_hnh.hosting_lan;
    hnh_copy(row->name, sizeof row->name, g_hnh_lan.room.host_name);
  } else {
    row->seat = 1 - g_hnh_lan.room.host_slot;
    row->ready = g_hnh_lan.room.guest_name[0] != 0;
    row->local = g_hnh.joined_lan;
    hnh_copy(row->name, sizeof row->name, g_hnh_lan.room.guest_name);
    // The same field holds the round trip on either side, whichever one measured it. It is -1
    // until a first value arrives, and the row then keeps its own -1.
    if (g_hnh_lan.guest_latency >= 0) row->latency_ms = g_hnh_lan.guest_latency;
  }
  return 1;
}

int lan_all_ready(HalcynNetCtx ctx) {
  hnh_lan_sync_joiner();
  // The host always counts as ready, so a seated guest is all that is needed.
  return hnh_lan_active() ? g_hnh_lan.room.guest_name[0] != 0 : s_base.all_ready(ctx);
}

int lan_max_slots(HalcynNetCtx ctx) {
  hnh_lan_sync_joiner();
  return hnh_lan_active() ? 2 : s_base.lobby_max_slots(ctx);
}

int lan_kick(HalcynNetCtx ctx, int seat) {
  if (!hnh_lan_active()) return s_base.kick_member(ctx, seat);
  // Only the seat opposite the host can be kicked, and only while it is taken: with host_slot 0
  // that is seat 1.
  if (!g_hnh.hosting_lan || seat != 1 - g_hnh_lan.room.host_slot || seat >= 2 || !g_hnh_lan.room.guest_name[0]) return -1;
  hnet_lan_direct_host_notify_kick(g_hnh_lan.host);
  // A room-file guest gets no kick notice. It finds out when sync_file_guest no longer sees its
  // name in the republished file.
  g_hnh_lan.room.guest_name[0] = 0;
  g_hnh_lan.room.started = 0;
  hnh_lan_publish_room();
  return 0;
}

}  // namespace

// The host swaps which player each seat plays; the host stays session seat 0.
int hnh_lan_swap_seats(const char* reason) {
  fprintf(stderr, "netplay: LAN seat swap (%s): host_slot %d -> %d\n", reason, g_hnh_lan.room.host_slot,
          1 - g_hnh_lan.room.host_slot);
  // 1 - host_slot turns 0 into 1 and 1 into 0. The names stay in their host and guest fields, so
  // this one number moves both players.
  g_hnh_lan.room.host_slot = 1 - g_hnh_lan.room.host_slot;
  g_hnh_lan.room.started = 0;
  return hnh_lan_publish_room() ? 0 : -1;
}

namespace {

int lan_move_member(HalcynNetCtx ctx, int from, int to) {
  if (!hnh_lan_active()) return s_base.move_member(ctx, from, to);
  // With two seats, a move between two different valid seats can only be a swap, so from and to
  // need no further handling.
  if (!g_hnh.hosting_lan || from < 0 || to < 0 || from > 1 || to > 1 || from == to) return -1;
  return hnh_lan_swap_seats("host move_member");
}

int lan_seat_move_self(HalcynNetCtx ctx, int to) {
  if (!hnh_lan_active()) return s_base.seat_move_self(ctx, to);
  // The host may move itself only into an empty seat; with a guest seated, the change goes through
  // lan_swap_request or lan_move_member.
  if (!g_hnh.hosting_lan || to != 1 - g_hnh_lan.room.host_slot || g_hnh_lan.room.guest_name[0]) return -1;
  return hnh_lan_swap_seats("host move_self");
}

int lan_swap_request(HalcynNetCtx ctx, int to) {
  if (!hnh_lan_active()) return s_base.seat_swap_request(ctx, to);
  // The host does not ask: its swap takes effect at once. swap_out is 0 when idle, 1 while a
  // guest's request is out and 2 after the host's own swap.
  if (g_hnh.hosting_lan) {
    if (to != 1 - g_hnh_lan.room.host_slot || !g_hnh_lan.room.guest_name[0]) return -1;
    if (hnh_lan_swap_seats("host swap_request") != 0) return -1;
    g_hnh_lan.swap_out = 2;
    return 0;
  }
  // A guest can ask only for the host's seat, and not while an earlier request is out. A room-file
  // guest is refused because it has no connection to send the request on.
  if (!g_hnh.joined_direct || to != g_hnh_lan.room.host_slot || g_hnh_lan.swap_out == 1) return -1;
  if (hnet_lan_direct_guest_send_swap_request(g_hnh_lan.guest) != 0) return -1;
  g_hnh_lan.swap_out = 1;
  return 0;
}

int lan_swap_outgoing(HalcynNetCtx ctx) { return hnh_lan_active() ? g_hnh_lan.swap_out : s_base.seat_swap_outgoing(ctx); }

int lan_swap_clear(HalcynNetCtx ctx) {
  if (!hnh_lan_active()) return s_base.seat_swap_clear(ctx);
  // A request that is still out survives the clear; only a finished state goes back to 0. The
  // result is 1 in both cases.
  if (g_hnh_lan.swap_out != 1) g_hnh_lan.swap_out = 0;
  return 1;
}

// A match id from the OS random source: datagrams of another id are
// dropped, so an id a stranger could guess (a count, the clock) would let one
// forged BYE end the match. Never 0 and never the last one, so that a
// datagram of the previous match cannot reach this one; 0 when the source
// failed.
uint32_t next_session_id() {
  // Only 0 and the last id are drawn again, two values out of 2^32, so four tries practically
  // never run out. The caller must treat 0 as a refusal.
  for (int tries = 0; tries < 4; tries++) {
    uint32_t id = 0;
    if (hnet_os_random_bytes(&id, sizeof id) != 0) return 0;
    if (id != 0 && id != g_hnh_lan.last_session) return id;
  }
  return 0;
}

// The start goes to the guest, the transports close, and the launch record
// waits for the launcher: the host is session seat 0, the guest seat 1, and
// the seat map says which player each plays.
void arm_launch() {
  if (g_hnh.hosting_lan) hnet_lan_direct_host_notify_start(g_hnh_lan.host, &g_hnh_lan.room);
  // The notice above needs the host handle, so the close comes second. It must still happen before
  // the match, because the host's bind endpoint below names the same port the room listened on.
  hnh_lan_close_transports();
  g_hnh_lan.swap_out = 0;
  const int host_slot = g_hnh_lan.room.host_slot;
  // Example with host_slot 1 and a plan mode other than 1: the seat map starts 1, 0, so session
  // seat 0 plays slot 1. The host gets local seat 0 and the guest local seat 1.
  const int slots[2] = {host_slot, 1 - host_slot};
  HalcynSeatPlan plan;
  halcyn_netplay_plan_session_slots(g_hnh.h.seat_plan_mode, slots, 2, host_slot,
                                    g_hnh.hosting_lan ? host_slot : 1 - host_slot, g_hnh.hosting_lan, &plan);
  HalcynLauncherCNetplayLaunch& l = g_hnh.lan_launch;
  memset(&l, 0, sizeof l);
  l.launched = 1;
  l.local_seat = plan.local_seat;
  l.seat_map_present = 1;
  for (int i = 0; i < 8; i++) l.seat_map[i] = plan.map[i];
  l.seat_mask = plan.mask;
  l.reserved3 = plan.last;
  l.input_player = g_hnh.h.input_player;
  // The launch never carries session id 0; a room without an id gives 1.
  l.session_id = g_hnh_lan.room.session_id ? g_hnh_lan.room.session_id : 1;
  l.rollback = g_hnh_lan.room.rollback;
  l.session_variant = g_hnh_lan.room.variant;
  // A room delay below 2 gives way to this side's own setting, and the result is clamped in both
  // cases.
  l.input_delay = hnh_clamp_delay(g_hnh_lan.room.input_delay >= 2 ? g_hnh_lan.room.input_delay : g_hnh.input_delay);
  l.prediction = g_hnh_lan.room.prediction;
  if (g_hnh.hosting_lan) {
    snprintf(l.bind_endpoint, sizeof l.bind_endpoint, "0.0.0.0:%s", hnh_lan_endpoint_port(g_hnh_lan.room.endpoint));
  } else {
    // Port 0 lets the system choose a free port, so a guest on the host's machine does not collide
    // with it. The host's peer endpoint stays empty from the memset.
    hnh_copy(l.bind_endpoint, sizeof l.bind_endpoint, "0.0.0.0:0");
    hnh_copy(l.peer_endpoint, sizeof l.peer_endpoint, g_hnh_lan.peer[0] ? g_hnh_lan.peer : g_hnh_lan.room.endpoint);
  }
  g_hnh.lan_launch_armed = 1;
}

int lan_request_start(HalcynNetCtx ctx, const HalcynLauncherCSettings* options) {
  if (!hnh_lan_active()) return s_base.request_start(ctx, options);
  HNetMatchCaps caps;
  hnh_default_caps(&caps, options);
  // An empty guest seat or a caller that is not the host stops the start before a session id is
  // drawn.
  if (!g_hnh.hosting_lan || !g_hnh_lan.room.guest_name[0]) return -1;
  const uint32_t session = next_session_id();
  if (!session) {
    fprintf(stderr, "halcyn_netplay: LAN start refused - the system's random source gave no session id\n");
    return -1;
  }
  g_hnh_lan.room.started = 1;
  g_hnh_lan.last_session = g_hnh_lan.room.session_id = session;
  g_hnh_lan.room.variant = caps.session_variant;
  g_hnh_lan.room.input_delay = hnh_clamp_delay(g_hnh.input_delay);
  // A room-file guest launches as soon as it reads the started flag, so the id, variant and delay
  // must be in the room before this write.
  hnh_lan_publish_room();
  arm_launch();
  return 0;
}

// The launcher polls this every frame: a guest arms its launch once the
// host's start reaches it (by direct IP or the room file), the host once its
// room is started.
int lan_launch_pending(HalcynNetCtx ctx) {
  hnh_lan_relisten_step();
  hnh_lan_rejoin_step();
  HnhLanState& s = g_hnh_lan;
  if (!g_hnh.lan_launch_armed) {
    if (g_hnh.joined_direct && s.guest && !s.rejoin) {
      int32_t rtt = -1;
      const int rc = hnet_lan_direct_guest_pump(s.guest, &s.room, &rtt);
      if (rc == 1) s.start_seen = 1;
      else if (rc == 3 && rtt >= 0) s.guest_latency = rtt;
      else if (rc == 2) hnh_lan_clear_joiner();  // the notice would be lost to the next sync
      // The flag may come from this pump or from an earlier hnh_lan_sync_joiner, so it is tested
      // whatever rc says.
      if (s.start_seen) arm_launch();
    } else if (g_hnh.joined_lan && !g_hnh.joined_direct) {
      HNetLanLobbyRoom room;
      if (hnet_lan_lobby_read(hnh_lan_path(), hnh_game_name(), hnh_lan_version(), &room) == 0 && room.started) {
        // arm_launch reads g_hnh_lan.room, so the room just read must be stored there first or the
        // launch would use stale settings.
        s.room = room;
        arm_launch();
      }
    } else if (g_hnh.hosting_lan && s.room.started) {
      arm_launch();
    }
  }
  return g_hnh.lan_launch_armed ? 1 : s_base.launch_pending(ctx);
}

}  // namespace

const char* hnh_lan_path() {
  const char* name = g_hnh.h.room_file && *g_hnh.h.room_file ? g_hnh.h.room_file : "netplay_lan_lobby.txt";
  // A leading slash or backslash, or a drive letter with its colon, marks a path that is used as
  // it stands, without the resolver.
  if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) return name;
  if (!g_hnh_lan.path_resolved) {
    // The flag is set before the call, so a resolver that fails is not asked again; the plain name
    // then serves as the path.
    g_hnh_lan.path_resolved = 1;
    g_hnh_lan.path[0] = 0;
    if (!g_hnh.h.resolve_path || !g_hnh.h.resolve_path(g_hnh.h.user, name, g_hnh_lan.path, (int)sizeof g_hnh_lan.path))
      g_hnh_lan.path[0] = 0;
  }
  return g_hnh_lan.path[0] ? g_hnh_lan.path : name;
}

void hnh_lan_reset() {
  g_hnh.hosting_lan = g_hnh.joined_lan = g_hnh.joined_direct = 0;
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  hnh_lan_room_reset();
  hnh_room4_reset();
}

// Wipes the room, its credentials and its rematch state, but not the role flags, the launch record
// or last_session. hnh_lan_reset and hnh_cb_create_lan set the role flags and launch record
// themselves.
void hnh_lan_room_reset() {
  hnh_lan_close_transports();
  hnh_lan_beacon_publish_close();
  memset(&g_hnh_lan.room, 0, sizeof g_hnh_lan.room);
  g_hnh_lan.password[0] = g_hnh_lan.bind[0] = g_hnh_lan.peer[0] = 0;
  g_hnh_lan.guest_latency = -1;
  g_hnh_lan.swap_out = g_hnh_lan.swap_in = 0;
  g_hnh_lan.start_seen = g_hnh_lan.rejoin = g_hnh_lan.relisten = g_hnh_lan.relisten_logged = 0;
  hnh_lan_chat_clear();
}

int hnh_cb_create_lan(const char* name, char* endpoint, const char* password, int players) {
  // More than two players is not a failure: the error code is set for the launcher and a two-seat
  // room is still created.
  if (players > 2) {
    fprintf(stderr,
            "netplay: LAN / Direct IP rooms are TWO seats in this build (halcyn-net lan_lobby / lan_direct carry one "
            "joiner); asked for %d, creating a two-seat room. Host online for more players.\n",
            players);
    halcyn_netplay_host_set_runtime_error("lan_two_seats_only");
  }
  g_hnh.last_created_seats = 2;
  hnh_lan_room_reset();
  HNetLanLobbyRoom& r = g_hnh_lan.room;
  const char* title = g_hnh.h.lobby_title && *g_hnh.h.lobby_title ? g_hnh.h.lobby_title : "LAN Lobby";
  hnh_copy(r.room_name, sizeof r.room_name, name && *name ? name : title);
  hnh_copy(r.game, sizeof r.game, hnh_game_name());
  hnh_copy(r.version, sizeof r.version, hnh_lan_version());
  // Guests cannot connect to the any-address, so the first enumerated address replaces it and the
  // port after the 8-character prefix is kept. The caller's buffer is rewritten and must hold 64
  // bytes. If no address is found, it stays unchanged.
  if (strncmp(endpoint, "0.0.0.0:", 8) == 0) {
    hnet_ipv4_row rows[1];
    if (hnet_ipv4_enumerate(rows, 1) > 0) {
      char text[64];
      snprintf(text, sizeof text, "%s:%s", rows[0].address, endpoint + 8);
      hnh_copy(endpoint, 64, text);
    }
  } else if (!endpoint[0]) {
    hnh_copy(endpoint, 64, "127.0.0.1:7777");
  }
  hnh_copy(r.endpoint, sizeof r.endpoint, endpoint);
  hnh_copy(r.host_name, sizeof r.host_name, *hnh_lan_display_name() ? hnh_lan_display_name() : "Host");
  hnh_copy(r.password, sizeof r.password, password);
  r.host_slot = 0;
  r.variant = g_hnh.session_variant;
  r.input_delay = hnh_clamp_delay(g_hnh.input_delay);
  r.rollback = g_hnh.rollback;
  r.prediction = hnh_norm_prediction(g_hnh.prediction);
  hnh_fill_lan_mod_set(r.caps, sizeof r.caps);
  // The room file is required and is written before the role flags are set. The listener is
  // optional: when it fails, the room still exists for joins through the file.
  if (!hnh_lan_publish_room()) return -1;
  char listen[80];
  snprintf(listen, sizeof listen, "0.0.0.0:%s", hnh_lan_endpoint_port(r.endpoint));
  if (hnet_lan_direct_host_open(&g_hnh_lan.host, listen) != 0)
    fprintf(stderr,
            "halcyn_netplay: Direct IP listen failed on %s — same-machine file join still works; remote Join Direct "
            "will time out\n",
            listen);
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  g_hnh.hosting_lan = 1;
  g_hnh.joined_lan = g_hnh.joined_direct = 0;
  g_hnh_lan.peer[0] = 0;
  g_hnh_lan.guest_latency = -1;
  g_hnh_lan.last_session = 0;
  hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, r.endpoint);
  return 0;
}

// The notices need open handles and the branches need the role flags, so both come before the
// reset. The role flags are still set on return.
void hnh_lan_leave() {
  if (g_hnh.hosting_lan) {
    hnet_lan_direct_host_notify_close(g_hnh_lan.host);
    hnh_lan_close_transports();
    hnet_lan_lobby_leave(hnh_lan_path(), 1);
  } else if (g_hnh.joined_direct) {
    hnet_lan_direct_guest_leave(g_hnh_lan.guest);
    hnh_lan_close_transports();
  } else if (g_hnh.joined_lan) {
    hnet_lan_lobby_leave(hnh_lan_path(), 0);
  }
  hnh_lan_room_reset();
}

void hnh_fill_lan_slots(T* t) {
  // The copy must be taken before any entry is replaced, since the LAN slots call s_base when no
  // room is active. Filling the same table twice would put lan_join into s_base.join, and it would
  // then call itself without end.
  s_base = *t;
  hnh_fill_lan_chat_slots(t, &s_base);
  hnh_fill_lan_settings_slots(t, &s_base);
  t->join = lan_join;
  t->in_lobby = lan_in_lobby;
  t->is_host = lan_is_host;
  t->member_count = lan_member_count;
  t->member_get = lan_member_get;
  t->all_ready = lan_all_ready;
  t->lobby_max_slots = lan_max_slots;
  t->kick_member = lan_kick;
  t->move_member = lan_move_member;
  t->seat_move_self = lan_seat_move_self;
  t->seat_swap_request = lan_swap_request;
  t->seat_swap_outgoing = lan_swap_outgoing;
  t->seat_swap_clear = lan_swap_clear;
  t->request_start = lan_request_start;
  t->launch_pending = lan_launch_pending;
}
