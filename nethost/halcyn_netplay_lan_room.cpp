// The adapter's two-seat LAN room: create (listen on direct IP and write the
// same-machine room file), join (direct IP first, the room file when that
// fails), the joined guest's upkeep in the pump, the member and seat slots
// that answer for the room while it exists, and leaving it. The slots are
// laid over the table's own: each answers for the LAN room when one is
// active and otherwise runs the slot it covers.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "net/lobby.h"
#include "net/os.h"
#include "nethost/halcyn_netplay_internal.h"
#include "nethost/lan_direct.h"
#include "nethost/lan_room_file.h"
#include "platform/clock.h"

namespace {

// One record serves both roles. A host uses the host handle and a direct-IP guest uses the guest
// handle. A room-file guest keeps neither open and follows the room through the file alone.
struct LanRoomState {
  HNetLanLobbyRoom room;  // the host's own copy, or the copy a guest was given
  HNetDirectHost* host;
  HNetDirectGuest* guest;
  char password[64];  // kept for a re-join
  char bind[64];
  char peer[64];      // the endpoint a guest joined
  // Last measured round trip in ms. -1 means not measured yet, and lan_member_get then leaves the
  // row at -1.
  int32_t guest_latency;
  uint32_t last_session;  // 0: none yet
  int swap_out;           // 0 none, 1 waiting, 2 accepted, -1 refused
  char path[1024];
  int path_resolved;
};

LanRoomState s_lan;

using T = HalcynLauncherCNetplayCallbacks;
T s_base;  // the slots laid over

// Never null, so callers can test for "no name" with *display_name().
const char* display_name() {
  const char* n = hnet_lobby_display_name();
  return n ? n : "";
}

const char* lan_game() { return g_hnh.h.game_name && *g_hnh.h.game_name ? g_hnh.h.game_name : "Game"; }
// As the room record holds it: a guest must send the same text the host's
// room keeps, or a game identity longer than the field never matches.
const char* lan_version() {
  // Static, so the pointer outlives the call; each call rewrites the buffer. Its size comes from
  // the record's own field, which makes the cut the same on both sides.
  static char version[sizeof(HNetLanLobbyRoom::version)];
  hnh_copy(version, sizeof version, *hnh_game_identity() ? hnh_game_identity() : "0.0.0");
  return version;
}

// The port part of an endpoint, "7777" when it has none.
const char* endpoint_port(const char* endpoint) {
  const char* colon = strrchr(endpoint, ':');
  return colon ? colon + 1 : "7777";
}

void close_transports() {
  hnet_lan_direct_host_close(&s_lan.host);
  hnet_lan_direct_guest_close(&s_lan.guest);
}

// Returns 1 for success and 0 for failure, the reverse of the library calls. Only the file write
// decides the result. The direct guest is told first when a listener exists, and the file is
// written either way so that a room-file guest sees the change.
int publish_room() {
  if (s_lan.host) {
    hnet_lan_direct_host_notify_room(s_lan.host, &s_lan.room);
    hnet_lan_direct_host_notify_caps(s_lan.host, &s_lan.room);
  }
  return hnet_lan_lobby_publish(hnh_lan_path(), &s_lan.room) == 0 ? 1 : 0;
}

// Ends a guest's membership on this side. The leave message needs the open handle, so it goes out
// before the transports close. With both joined flags at 0, later sync_joiner calls return at
// once.
void clear_joiner() {
  if (s_lan.guest) hnet_lan_direct_guest_leave(s_lan.guest);
  close_transports();
  memset(&s_lan.room, 0, sizeof s_lan.room);
  g_hnh.joined_lan = g_hnh.joined_direct = 0;
  s_lan.peer[0] = 0;
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  s_lan.guest_latency = -1;
}

// A room-file guest stays while the file still seats it by its name (or
// seats anyone while this program has no name).
void sync_file_guest() {
  // Read into a local first, so the kept room is replaced only once the seat check passes. A
  // failed read counts the same as a lost seat and ends the membership.
  HNetLanLobbyRoom room;
  if (hnet_lan_lobby_read(hnh_lan_path(), nullptr, nullptr, &room) == 0) {
    const char* me = display_name();
    if (*me ? strcmp(room.guest_name, me) == 0 : room.guest_name[0] != 0) {
      s_lan.room = room;
      return;
    }
  }
  clear_joiner();
}

// Declared early because sync_joiner launches the guest with it.
void arm_launch();

// Runs from the pump and also from several query slots, so a mere query can end the membership.
// Those slots therefore call it before they test hnh_lan_active.
void sync_joiner() {
  if (!g_hnh.joined_lan) return;
  if (!g_hnh.joined_direct) return sync_file_guest();
  int32_t rtt = -1;
  // The call may update the room in place. 2 means the room is gone, 1 is the start and 3 carries
  // a latency; a negative rtt keeps the last known value.
  const int rc = hnet_lan_direct_guest_pump(s_lan.guest, &s_lan.room, &rtt);
  if (rc == 2) clear_joiner();
  else if (rc == 1) arm_launch();  // the host's START: this guest's launch
  else if (rc == 3 && rtt >= 0) s_lan.guest_latency = rtt;
}

void host_step() {
  if (!g_hnh.hosting_lan || !s_lan.host) return;
  int32_t rtt = -1;
  // A result of 1 means the room changed, for example by a guest arriving, so the new state must
  // reach both the file and the direct guest.
  if (hnet_lan_direct_host_pump(s_lan.host, &s_lan.room, &rtt) == 1) publish_room();
  if (rtt >= 0) s_lan.guest_latency = rtt;
}

// Slots ----------------------------------------------------------------------

void lan_pump(HalcynNetCtx ctx) {
  // The covered pump runs with or without a LAN room. This slot adds to the one below it, while
  // the others choose between the two.
  s_base.pump(ctx);
  host_step();
  sync_joiner();
}

int lan_join(HalcynNetCtx ctx, const char* id, const char* password, const char* bind) {
  if (!id || strncmp(id, "lan:", 4) != 0) return s_base.join(ctx, id, password, bind);
  const char* endpoint = id + 4;
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  close_transports();
  g_hnh.hosting_lan = g_hnh.joined_lan = g_hnh.joined_direct = 0;
  s_lan.peer[0] = 0;
  hnh_copy(s_lan.password, sizeof s_lan.password, password);
  hnh_copy(s_lan.bind, sizeof s_lan.bind, bind);
  const char* name = *display_name() ? display_name() : "Player";
  // A local copy, so a failed attempt never puts a half-filled record into s_lan.room.
  HNetLanLobbyRoom room = {};
  const int rc = hnet_lan_direct_guest_join(endpoint, lan_game(), lan_version(), s_lan.password, name,
                                            s_lan.bind[0] ? s_lan.bind : nullptr, 2500, &room, &s_lan.guest);
  if (rc == 0) {
    s_lan.room = room;
    g_hnh.joined_lan = g_hnh.joined_direct = 1;
    hnh_copy(s_lan.peer, sizeof s_lan.peer, endpoint);
    hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, endpoint);
    s_lan.guest_latency = -1;
    return 0;
  }
  hnet_lan_direct_guest_close(&s_lan.guest);
  // This refusal is final: the room file is not tried after it. The file route maps its own -3 to
  // -2 as well, so the caller sees one code for both.
  if (rc == -3) return -2;
  const int frc = hnet_lan_lobby_join(hnh_lan_path(), lan_game(), lan_version(), s_lan.password, name, &room);
  if (frc == 0) {
    s_lan.room = room;
    g_hnh.joined_lan = 1;
    hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, room.endpoint);
    // An id of just "lan:" has an empty endpoint, so the address in the room file stands in for
    // it.
    hnh_copy(s_lan.peer, sizeof s_lan.peer, *endpoint ? endpoint : room.endpoint);
    s_lan.guest_latency = -1;
    return 0;
  }
  // File results are renumbered for the launcher: -3 becomes -2, -1 becomes -3, and any other
  // failure becomes -1.
  return frc == -3 ? -2 : frc == -1 ? -3 : -1;
}

int lan_in_lobby(HalcynNetCtx ctx) {
  sync_joiner();
  return hnh_lan_active() ? 1 : s_base.in_lobby(ctx);
}

int lan_is_host(HalcynNetCtx ctx) { return hnh_lan_active() ? g_hnh.hosting_lan : s_base.is_host(ctx); }

int lan_member_count(HalcynNetCtx ctx) {
  sync_joiner();
  // The count stays 2 while the guest seat is empty; row 1 then has an empty name and ready 0.
  return hnh_lan_active() ? 2 : s_base.member_count(ctx);
}

// Row 0 is the host and row 1 the guest, whatever seats they hold. With host_slot 1, row 0 reports
// seat 1 and row 1 reports seat 0.
int lan_member_get(HalcynNetCtx ctx, int index, HalcynLauncherCNetplayMember* row) {
  sync_joiner();
  if (!hnh_lan_active()) return s_base.member_get(ctx, index, row);
  if (!row || index < 0 || index > 1) return 0;
  memset(row, 0, sizeof *row);
  row->latency_ms = -1;
  if (index == 0) {
    row->seat = s_lan.room.host_slot;
    row->ready = row->host = 1;
    row->local = g_hnh.hosting_lan;
    hnh_copy(row->name, sizeof row->name, s_lan.room.host_name);
  } else {
    row->seat = 1 - s_lan.room.host_slot;
    // There is no separate ready step in this room: a seated guest counts as ready, and the host
    // always does.
    row->ready = s_lan.room.guest_name[0] != 0;
    row->local = g_hnh.joined_lan;
    hnh_copy(row->name, sizeof row->name, s_lan.room.guest_name);
    if (s_lan.guest_latency >= 0) row->latency_ms = s_lan.guest_latency;
  }
  return 1;
}

int lan_all_ready(HalcynNetCtx ctx) {
  sync_joiner();
  return hnh_lan_active() ? s_lan.room.guest_name[0] != 0 : s_base.all_ready(ctx);
}

int lan_max_slots(HalcynNetCtx ctx) {
  sync_joiner();
  return hnh_lan_active() ? 2 : s_base.lobby_max_slots(ctx);
}

int lan_kick(HalcynNetCtx ctx, int seat) {
  if (!hnh_lan_active()) return s_base.kick_member(ctx, seat);
  // Only the seat opposite the host can be kicked, and only when taken: with host_slot 0 that is
  // seat 1.
  if (!g_hnh.hosting_lan || seat != 1 - s_lan.room.host_slot || seat >= 2 || !s_lan.room.guest_name[0]) return -1;
  hnet_lan_direct_host_notify_kick(s_lan.host);
  // An empty guest_name is what marks the seat as free throughout this code. Once published, a
  // room-file guest no longer finds itself in the file and drops out at its next sync.
  s_lan.room.guest_name[0] = 0;
  s_lan.room.started = 0;
  publish_room();
  return 0;
}

// The host swaps which player each seat plays; the host stays session seat 0.
int swap_seats(const char* reason) {
  fprintf(stderr, "netplay: LAN seat swap (%s): host_slot %d -> %d\n", reason, s_lan.room.host_slot,
          1 - s_lan.room.host_slot);
  s_lan.room.host_slot = 1 - s_lan.room.host_slot;
  s_lan.room.started = 0;
  return publish_room() ? 0 : -1;
}

int lan_move_member(HalcynNetCtx ctx, int from, int to) {
  if (!hnh_lan_active()) return s_base.move_member(ctx, from, to);
  // With two seats, 0 to 1 and 1 to 0 are the same swap, so the direction is checked but not
  // passed on. It works with or without a guest.
  if (!g_hnh.hosting_lan || from < 0 || to < 0 || from > 1 || to > 1 || from == to) return -1;
  return swap_seats("host move_member");
}

int lan_seat_move_self(HalcynNetCtx ctx, int to) {
  if (!hnh_lan_active()) return s_base.seat_move_self(ctx, to);
  // The host may move by itself only into an empty seat; a seated guest makes this a swap request
  // or a member move.
  if (!g_hnh.hosting_lan || to != 1 - s_lan.room.host_slot || s_lan.room.guest_name[0]) return -1;
  return swap_seats("host move_self");
}

// A host swaps at once without asking and reports 2, accepted. A direct guest can only ask for the
// host's seat, with one request waiting at a time. A room-file guest gets -1, having no channel to
// ask through.
int lan_swap_request(HalcynNetCtx ctx, int to) {
  if (!hnh_lan_active()) return s_base.seat_swap_request(ctx, to);
  if (g_hnh.hosting_lan) {
    if (to != 1 - s_lan.room.host_slot || !s_lan.room.guest_name[0]) return -1;
    if (swap_seats("host swap_request") != 0) return -1;
    s_lan.swap_out = 2;
    return 0;
  }
  if (!g_hnh.joined_direct || to != s_lan.room.host_slot || s_lan.swap_out == 1) return -1;
  if (hnet_lan_direct_guest_send_swap_request(s_lan.guest) != 0) return -1;
  s_lan.swap_out = 1;
  return 0;
}

int lan_swap_outgoing(HalcynNetCtx ctx) { return hnh_lan_active() ? s_lan.swap_out : s_base.seat_swap_outgoing(ctx); }

int lan_swap_clear(HalcynNetCtx ctx) {
  if (!hnh_lan_active()) return s_base.seat_swap_clear(ctx);
  // A request still waiting (1) survives the clear; only a finished answer, 2 or -1, goes back to
  // 0.
  if (s_lan.swap_out != 1) s_lan.swap_out = 0;
  return 1;
}

// The first id of a room is mixed from the clocks and falls in 1 to 0x40000000; later ones count
// up, so 41 is followed by 42. 0 is never returned, because it means "none yet": 0xFFFFFFFF wraps
// to 1.
uint32_t next_session_id() {
  if (s_lan.last_session) return s_lan.last_session == 0xFFFFFFFFu ? 1u : s_lan.last_session + 1;
  uint32_t x = (uint32_t)time(nullptr) ^ (uint32_t)(platform_tick_count_ms() * 0x9E3779B1u);
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  return (x & 0x3FFFFFFFu) + 1;
}

// The start goes to the guest, the transports close, and the launch record
// waits for the launcher: the host is session seat 0, the guest seat 1, and
// the seat map says which player each plays.
void arm_launch() {
  // The start must go out before close_transports, which ends the channel it travels on. Closing
  // also releases the port that the host's launch record binds again below.
  if (g_hnh.hosting_lan) hnet_lan_direct_host_notify_start(s_lan.host, &s_lan.room);
  close_transports();
  s_lan.swap_out = 0;
  const int host_slot = s_lan.room.host_slot;
  // Indexed by session seat, holding the player slot: host_slot 1 gives {1, 0}, so session seat 0
  // plays slot 1.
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
  l.session_id = s_lan.room.session_id ? s_lan.room.session_id : 1;
  l.rollback = s_lan.room.rollback;
  l.session_variant = s_lan.room.variant;
  // The room's delay wins when it is 2 or more, otherwise this program's own setting is used. The
  // result is held to 2 to 20: a room value of 0 with a local 6 gives 6, and 25 gives 20.
  l.input_delay = hnh_clamp_delay(s_lan.room.input_delay >= 2 ? s_lan.room.input_delay : g_hnh.input_delay);
  l.prediction = s_lan.room.prediction;
  if (g_hnh.hosting_lan) {
    snprintf(l.bind_endpoint, sizeof l.bind_endpoint, "0.0.0.0:%s", endpoint_port(s_lan.room.endpoint));
  } else {
    hnh_copy(l.bind_endpoint, sizeof l.bind_endpoint, "0.0.0.0:0");
    // The address this guest actually joined comes before the one the host advertised.
    hnh_copy(l.peer_endpoint, sizeof l.peer_endpoint, s_lan.peer[0] ? s_lan.peer : s_lan.room.endpoint);
  }
  g_hnh.lan_launch_armed = 1;
}

int lan_request_start(HalcynNetCtx ctx, const HalcynLauncherCSettings* options) {
  if (!hnh_lan_active()) return s_base.request_start(ctx, options);
  HNetMatchCaps caps;
  hnh_default_caps(&caps, options);
  if (!g_hnh.hosting_lan || !s_lan.room.guest_name[0]) return -1;
  s_lan.room.started = 1;
  // The session id, variant and delay are settled before publish_room and arm_launch, because the
  // guest builds its own launch record from the room it is sent.
  s_lan.last_session = s_lan.room.session_id = next_session_id();
  s_lan.room.variant = caps.session_variant;
  s_lan.room.input_delay = hnh_clamp_delay(g_hnh.input_delay);
  publish_room();
  arm_launch();
  return 0;
}

}  // namespace

// Setting 0xFFFFFFFF here makes the next start use session id 1.
void hnh_lan_set_last_session_for_test(uint32_t id) { s_lan.last_session = id; }

const char* hnh_lan_path() {
  const char* name = g_hnh.h.room_file && *g_hnh.h.room_file ? g_hnh.h.room_file : "netplay_lan_lobby.txt";
  // A leading slash or backslash, or a drive letter such as "C:", marks a full path, which is used
  // as it stands.
  if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) return name;
  // The resolver is asked once and the outcome is kept, success or not. After a failure the plain
  // name is used, relative to the working directory.
  if (!s_lan.path_resolved) {
    s_lan.path_resolved = 1;
    s_lan.path[0] = 0;
    if (!g_hnh.h.resolve_path || !g_hnh.h.resolve_path(g_hnh.h.user, name, s_lan.path, (int)sizeof s_lan.path))
      s_lan.path[0] = 0;
  }
  return s_lan.path[0] ? s_lan.path : name;
}

// Leaves the role flags in g_hnh alone, as well as last_session and the resolved path;
// hnh_lan_reset clears the flags.
void hnh_lan_room_reset() {
  close_transports();
  memset(&s_lan.room, 0, sizeof s_lan.room);
  s_lan.password[0] = s_lan.bind[0] = s_lan.peer[0] = 0;
  s_lan.guest_latency = -1;
  s_lan.swap_out = 0;
}

// endpoint is read and written: it must not be null and needs room for 64 bytes, since the address
// guests should use is copied back into it. Asking for more than two players sets the runtime
// error but still creates a two-seat room.
int hnh_cb_create_lan(const char* name, char* endpoint, const char* password, int players) {
  if (players > 2) {
    fprintf(stderr,
            "netplay: LAN / Direct IP rooms are TWO seats in this build (halcyn-net lan_lobby / lan_direct carry one "
            "joiner); asked for %d, creating a two-seat room. Host online for more players.\n",
            players);
    halcyn_netplay_host_set_runtime_error("lan_two_seats_only");
  }
  g_hnh.last_created_seats = 2;
  // Must come before the record is filled, because it zeroes the room.
  hnh_lan_room_reset();
  HNetLanLobbyRoom& r = s_lan.room;
  const char* title = g_hnh.h.lobby_title && *g_hnh.h.lobby_title ? g_hnh.h.lobby_title : "LAN Lobby";
  hnh_copy(r.room_name, sizeof r.room_name, name && *name ? name : title);
  hnh_copy(r.game, sizeof r.game, lan_game());
  hnh_copy(r.version, sizeof r.version, lan_version());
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
  hnh_copy(r.host_name, sizeof r.host_name, *display_name() ? display_name() : "Host");
  hnh_copy(r.password, sizeof r.password, password);
  r.host_slot = 0;
  r.variant = g_hnh.session_variant;
  r.input_delay = hnh_clamp_delay(g_hnh.input_delay);
  r.rollback = g_hnh.rollback;
  r.prediction = hnh_norm_prediction(g_hnh.prediction);
  // No listener is open yet, so this writes only the file. A failure returns before hosting_lan is
  // set.
  if (!publish_room()) return -1;
  char listen[80];
  snprintf(listen, sizeof listen, "0.0.0.0:%s", endpoint_port(r.endpoint));
  // A failed listen does not undo the room: create still returns 0, and host_step and publish_room
  // test the handle before using it.
  if (hnet_lan_direct_host_open(&s_lan.host, listen) != 0)
    fprintf(stderr,
            "halcyn_netplay: Direct IP listen failed on %s — same-machine file join still works; remote Join Direct "
            "will time out\n",
            listen);
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  g_hnh.hosting_lan = 1;
  g_hnh.joined_lan = g_hnh.joined_direct = 0;
  s_lan.peer[0] = 0;
  s_lan.guest_latency = -1;
  // Makes the first start in this room draw a fresh session id instead of counting on from the
  // last room.
  s_lan.last_session = 0;
  hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, r.endpoint);
  return 0;
}

// Call this before hnh_lan_reset, as halcyn_netplay_host_leave does, because the reset clears the
// flags that choose the branch. A direct guest has joined_lan set too, so joined_direct is tested
// first; otherwise it would leave through the room file.
void hnh_lan_leave() {
  if (g_hnh.hosting_lan) {
    hnet_lan_direct_host_notify_close(s_lan.host);
    close_transports();
    hnet_lan_lobby_leave(hnh_lan_path(), 1);
  } else if (g_hnh.joined_direct) {
    hnet_lan_direct_guest_leave(s_lan.guest);
    close_transports();
  } else if (g_hnh.joined_lan) {
    hnet_lan_lobby_leave(hnh_lan_path(), 0);
  }
  hnh_lan_room_reset();
}

void hnh_fill_lan_slots(T* t) {
  // The copy must be taken before any slot is replaced. Filling a table that already holds these
  // slots would make lan_pump call itself without end, so the table has to be filled afresh first,
  // as init does.
  s_base = *t;
  t->pump = lan_pump;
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
}
