// The four-seat LAN room the adapter hosts or joins: its one state record,
// opening the room (with the runtime error texts of its codes), create and
// join, the per-pump room step (state copy, publishing, the start that
// waits for readiness, chat into the ring), the re-open after a match, the
// launch record, rematch and leave. The table slots that reach it are in
// halcyn_netplay_room4_slots.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "net/online/lobby/lobby.h"
#include "nethost/host/halcyn_netplay_mods.h"
#include "nethost/host/halcyn_netplay_room4_internal.h"
#include "platform/clock.h"

HnhRoom4 g_r4;

namespace {

constexpr uint64_t kReopenLimitMs = 30000;
constexpr uint64_t kReopenRetryMs = 250;
constexpr uint64_t kStartWaitMs = 10000;
// A join answers once the host has seated this program or refused it, so
// the join window can say why; a host on the network answers within
// milliseconds and the LAN join waits as long.
constexpr int kJoinWaitMs = 2500;

// The lobby display name, else the stored name, else fallback.
void member_name(char* out, size_t size, const char* fallback) {
  hnh_copy(out, size, hnh_lan_display_name());
  if (out[0]) return;
  char loaded[64] = "";
  if (g_hnh.h.load_name && g_hnh.h.load_name(g_hnh.h.user, loaded, (int)sizeof loaded) && loaded[0])
    hnh_copy(out, size, loaded);
  if (!out[0]) hnh_copy(out, size, fallback);
}

void own_key(char* out, size_t size) {
  hnh_lan_prefixed(out, size, "lr4:", g_r4.endpoint);
}

// The room file holds this room's four-seat record.
bool file_is_ours() {
  HNetLanRoom4Record rec;
  char key[80];
  own_key(key, sizeof key);
  return hnet_lan_room4_read(hnh_lan_path(), hnh_game_name(), hnh_lan_version(), &rec) == 0 && strcmp(rec.key, key) == 0;
}

void close_beacon() {
  hnet_lan_beacon_close(&g_r4.beacon);
  memset(&g_r4.beacon_row, 0, sizeof g_r4.beacon_row);
  g_r4.published_revision = 0;
}

void chat_step() {
  const HNetLanRoomState* s = hnh_room4_state();
  const int local = hnet_lan_room_local_slot(g_r4.room);
  char key[16];
  snprintf(key, sizeof key, "lan:%08x", local >= 0 ? s->members[local].member_id : 0u);
  HNetLanChatLine l;
  while (hnet_lan_room_take_chat(g_r4.room, &l)) hnh_chat_push(&g_r4.chat, l.sender_name, l.text, !strcmp(l.sender_key, key));
}

void start_wait_step() {
  HnhRoom4& r = g_r4;
  const HNetLanRoomState* s = hnh_room4_state();
  if (r.start_waiting) {
    if (s->ready_epoch != r.start_epoch || platform_clock_now_ms() >= r.start_deadline_ms) {
      r.start_waiting = 0;
      halcyn_netplay_host_set_runtime_error("peer_not_ready");
    } else if (hnet_lan_room_all_ready(r.room) == 1) {
      r.start_waiting = 0;
      const int rc = hnet_lan_room_start(r.room);
      if (rc < 0) hnh_room4_report(rc);
    }
  }
}

void say_left_room(const char* name) {
  char line[128];
  snprintf(line, sizeof line, "%s left the room.", name && name[0] ? name : "A player");
  hnh_chat_push_system(&g_r4.chat, line);
}

// A member in the room's last state that the new one no longer holds left
// (by leaving, quitting or being removed): the room says so in one line.
void departures_step(const HNetLanRoomState& now) {
  HnhRoom4& r = g_r4;
  if (!r.members_known) return;
  for (int i = 0; i < 4; i++) {
    const uint32_t id = r.last.members[i].member_id;
    if (!id) continue;
    bool stayed = false;
    for (int j = 0; j < 4 && !stayed; j++) stayed = now.members[j].member_id == id;
    if (stayed) continue;
    say_left_room(r.last.members[i].name);
  }
}

void reopen_step() {
  HnhRoom4& r = g_r4;
  if (!r.reopen) return;
  const uint64_t now = platform_clock_now_ms();
  if (now >= r.reopen_deadline_ms) {
    // No room to go back to: the mode ends, and the lobby list says why.
    halcyn_netplay_host_set_runtime_error("lan_room_timeout");
    hnh_room4_leave();
    return;
  }
  if (now < r.reopen_next_ms) return;
  if (hnh_room4_open(0) != 0) r.reopen_next_ms = now + kReopenRetryMs;
  else r.reopen = 0;
}

}  // namespace

const HNetLanRoomState* hnh_room4_state() { return g_r4.room ? hnet_lan_room_state(g_r4.room) : &g_r4.last; }

int hnh_room4_taken() {
  const HNetLanRoomState* s = hnh_room4_state();
  int n = 0;
  for (int i = 0; i < s->seats && i < 4; i++) n += s->members[i].member_id != 0;
  return n;
}

void hnh_room4_report(int code) {
  const char* text = code == -11  ? "host_left"
                     : code == -10 ? "kicked"
                     : code == -6  ? "lan_room_timeout"
                     : code == -4  ? "version_mismatch"
                     : code == -3  ? "bad_password"
                     : code == -2  ? "lobby_full"
                                   : "lan_room_failed";
  halcyn_netplay_host_set_runtime_error(text);
}

int hnh_room4_open(int report) {
  HnhRoom4& r = g_r4;
  char name[64];
  member_name(name, sizeof name, "Player");
  const int rc = g_hnh.r4_host ? hnet_lan_room_host_open(&r.room, r.bind, &r.last, r.password)
                               : hnet_lan_room_guest_open(&r.room, r.bind, r.endpoint, hnh_game_name(), hnh_lan_version(), r.password,
                                                          name, g_hnh.h.lan_room_seats);
  if (rc != 0 && report) hnh_room4_report(rc);
  if (rc == 0) r.members_known = 0;
  return rc;
}

void hnh_room4_publish() {
  HnhRoom4& r = g_r4;
  if (!g_hnh.r4_host || !r.room) return;
  const HNetLanRoomState* s = hnet_lan_room_state(r.room);
  if (s->started) return;
  const int taken = hnh_room4_taken();
  // The record goes through the room file's writer (a sibling renamed over
  // the file under its lock), so a copy listing the room never reads half
  // of it.
  // The owner lock first: a lister that finds the record finds it held.
  if (!r.owner_lock) r.owner_lock = hnet_lan_room_owner_hold(hnh_lan_path()) + 1;
  if (s->revision != r.published_revision &&
      hnet_lan_room4_write(hnh_lan_path(), r.endpoint, s->game, s->version, s->room_name, taken, s->seats,
                           r.password[0] != 0) == 0)
    r.published_revision = s->revision;
  if (!r.beacon) {
    if (hnet_lan_beacon_publish_open(&r.beacon, HNET_LAN_BEACON_PORT) != 0) return;
    if (*hnh_lan_beacon_target()) hnet_lan_beacon_publish_target(r.beacon, hnh_lan_beacon_target());
  }
  HNetLanBeaconRoom row;
  memset(&row, 0, sizeof row);
  hnh_lan_prefixed(row.key, sizeof row.key, "lr4:", r.endpoint);
  hnh_copy(row.endpoint, sizeof row.endpoint, r.endpoint);
  hnh_copy(row.game, sizeof row.game, s->game);
  hnh_copy(row.version, sizeof row.version, s->version);
  hnh_copy(row.room_name, sizeof row.room_name, s->room_name);
  row.players = taken;
  row.max_players = s->seats;
  row.has_password = r.password[0] != 0;
  // The publisher announces a row as soon as it is set: set it only when it
  // changed, so an unchanged room is announced at the beacon's own pace.
  if (memcmp(&row, &r.beacon_row, sizeof row) != 0) {
    r.beacon_row = row;
    if (hnet_lan_beacon_publish_set_room(r.beacon, &row) != 0) return;
  }
  hnet_lan_beacon_publish_tick(r.beacon);
}

static void release_owner() {
  if (g_r4.owner_lock > 0) hnet_lan_room_owner_release(g_r4.owner_lock - 1);
  g_r4.owner_lock = 0;
}

void hnh_room4_unpublish() {
  if (g_hnh.r4_host && file_is_ours()) hnet_lan_lobby_leave(hnh_lan_path(), 1);
  release_owner();
  close_beacon();
}

void hnh_room4_reset() {
  HnhRoom4& r = g_r4;
  hnet_lan_room_close(&r.room);
  close_beacon();
  release_owner();
  memset(&r, 0, sizeof r);
  r.gate_ready = -1;
  g_hnh.r4_active = g_hnh.r4_host = 0;
}

void hnh_room4_leave() {
  if (!g_hnh.r4_active) return;
  hnh_room4_unpublish();
  hnh_room4_reset();
}

int hnh_room4_create(const char* name, const char* endpoint, const char* password,
                     const HalcynLauncherCSettings* options, int players) {
  halcyn_netplay_host_leave();
  memset(&g_r4.last, 0, sizeof g_r4.last);
  HNetMatchCaps caps;
  hnh_default_caps(&caps, options);
  if (!endpoint) return -1;
  const char* colon = strrchr(endpoint, ':');
  if (!colon) return -1;
  HnhRoom4& r = g_r4;
  HNetLanRoomState& s = r.last;
  hnh_copy(s.room_name, sizeof s.room_name, name && *name ? name : "Lobby");
  hnh_copy(s.game, sizeof s.game, hnh_game_name());
  hnh_copy(s.version, sizeof s.version, hnh_lan_version());
  hnh_copy(s.endpoint, sizeof s.endpoint, endpoint);
  hnh_copy(r.endpoint, sizeof r.endpoint, endpoint);
  member_name(s.members[0].name, sizeof s.members[0].name, "Host");
  s.host_slot = 0;
  int seats = g_hnh.h.lan_room_seats < players ? g_hnh.h.lan_room_seats : players;
  s.seats = seats < 2 ? 2 : seats;
  s.input_delay = (uint32_t)caps.input_delay;
  s.rollback = (uint32_t)caps.rollback;
  const int delay_plus = caps.input_delay + 4 > 16 ? 16 : caps.input_delay + 4;
  s.prediction = (uint32_t)(caps.input_prediction >= 2 ? caps.input_prediction : delay_plus);
  s.variant = (int32_t)caps.session_variant;
  hnh_copy(s.caps, sizeof s.caps, caps.mod_set);  // the plan text
  hnh_copy(r.password, sizeof r.password, password);
  hnh_lan_prefixed(r.bind, sizeof r.bind, "0.0.0.0:", colon + 1);
  g_hnh.r4_active = g_hnh.r4_host = 1;
  if (hnh_room4_open(1) == 0) {
    hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, endpoint);
    hnh_room4_publish();
    return 0;
  }
  if (file_is_ours()) hnet_lan_lobby_leave(hnh_lan_path(), 1);
  hnh_room4_reset();
  return -4;
}

// The room's refusal of a join in the table's join results: -2 wrong
// password, -3 no answer, -4 every seat taken, -1 any other.
static int join_result(int room_code) {
  switch (room_code) {
    case -3:
      return -2;
    case -6:
      return -3;
    case -2:
      return -4;
    default:
      return -1;
  }
}

int hnh_room4_join(const char* id, const char* password, const char* bind) {
  halcyn_netplay_host_leave();
  HnhRoom4& r = g_r4;
  hnh_copy(r.endpoint, sizeof r.endpoint, id + 4);
  hnh_copy(r.bind, sizeof r.bind, bind && *bind ? bind : "0.0.0.0:0");
  hnh_copy(r.password, sizeof r.password, password);
  g_hnh.r4_active = 1;
  g_hnh.r4_host = 0;
  // An address that names nobody is the join's own answer (-5).
  hnet_sockaddr_in host;
  if (hnet_lan_endpoint_addr(r.endpoint, &host) != 0) {
    hnh_room4_reset();
    return -5;
  }
  // The refusal is the join's result, said by the window that asked: no
  // runtime error for the status line as well.
  int rc = hnh_room4_open(0);
  if (rc == 0) rc = hnet_lan_room_guest_wait(r.room, kJoinWaitMs);
  if (rc == 0) {
    r.last = *hnet_lan_room_state(r.room);
    hnh_copy(g_hnh.resume_endpoint, sizeof g_hnh.resume_endpoint, r.endpoint);
    return 0;
  }
  hnh_room4_unpublish();
  hnh_room4_reset();
  return join_result(rc);
}

void hnh_room4_step() {
  HnhRoom4& r = g_r4;
  if (!g_hnh.r4_active) return;
  reopen_step();
  if (!r.room) return;
  const int rc = hnet_lan_room_pump(r.room);
  if (rc < 0) {
    // The room has ended (its host closed it or stopped answering, this
    // seat was removed, its socket failed): the mode ends with it, so the
    // launcher shows the lobby list and says why once, rather than a room
    // nobody is in.
    hnh_room4_report(rc);
    hnh_room4_leave();
    return;
  }
  departures_step(*hnet_lan_room_state(r.room));
  r.last = *hnet_lan_room_state(r.room);
  r.members_known = 1;
  hnh_room4_publish();
  start_wait_step();
  chat_step();
}

int hnh_room4_start() {
  HnhRoom4& r = g_r4;
  const int rc = hnet_lan_room_start(r.room);
  const HNetLanRoomState* s = hnh_room4_state();
  if (rc == -9 && g_hnh.r4_host && r.gate_ready == 1 && r.gate_epoch < s->ready_epoch && hnh_room4_taken() >= 2) {
    r.start_epoch = s->ready_epoch;
    r.start_deadline_ms = platform_clock_now_ms() + kStartWaitMs;
    r.start_waiting = 1;
    return 0;
  }
  return rc;
}

void hnh_room4_gate(int allowed) {
  HnhRoom4& r = g_r4;
  const HNetLanRoomState* s = hnh_room4_state();
  if (!r.room || hnet_lan_room_local_slot(r.room) < 0 || s->started) return;
  // The mod runtime compares the room's plan with the local mods; without
  // one a room is ready only while its plan is empty.
  const int match = hnh_mods_match_plan(s->caps);
  const int ready = allowed && (match >= 0 ? match == 1 : !s->caps[0]) ? 1 : 0;
  if (ready == r.gate_ready && s->ready_epoch == r.gate_epoch) return;
  if (hnet_lan_room_set_ready(r.room, ready) == 0) {
    r.gate_ready = ready;
    r.gate_epoch = s->ready_epoch;
  }
}

int hnh_room4_fill(HalcynLauncherCNetplayLaunch* out) {
  HnhRoom4& r = g_r4;
  if (r.armed) {
    *out = r.launch;
    return 1;
  }
  if (hnet_lan_room_launch_ready(r.room) != 1) return 0;
  const HNetLanRoomState* s = hnet_lan_room_state(r.room);
  const int local = hnet_lan_room_local_slot(r.room);
  if (!hnh_variant_listed(s->variant) || local < 0) return 0;
  int slots[4], n = 0;
  for (int i = 0; i < s->seats && i < 4; i++)
    if (s->members[i].member_id) slots[n++] = i;
  HalcynSeatPlan plan;
  halcyn_netplay_plan_session_slots(g_hnh.h.seat_plan_mode, slots, n, s->host_slot, local, g_hnh.r4_host, &plan);
  HalcynLauncherCNetplayLaunch& l = r.launch;
  memset(&l, 0, sizeof l);
  l.launched = 1;
  l.seat_map_present = 1;
  for (int i = 0; i < 8; i++) l.seat_map[i] = plan.map[i];
  l.seat_mask = plan.mask;
  l.reserved3 = plan.last;
  l.local_seat = plan.local_seat;
  l.input_player = g_hnh.h.input_player;
  l.lan_hub = 1;
  l.ice_hub = 0;
  l.rollback = (int32_t)s->rollback;
  l.session_id = s->start_token;
  l.input_delay = (int32_t)s->input_delay;
  l.prediction = (int32_t)s->prediction;
  l.session_variant = s->variant;
  l.seat_capacity = s->seats;
  l.players = n;
  hnh_copy(l.bind_endpoint, sizeof l.bind_endpoint, r.bind);
  if (!g_hnh.r4_host) hnh_copy(l.peer_endpoint, sizeof l.peer_endpoint, r.endpoint);
  r.armed = 1;
  r.last = *s;
  if (g_hnh.r4_host && file_is_ours()) hnet_lan_lobby_leave(hnh_lan_path(), 1);
  release_owner();
  close_beacon();
  hnet_lan_room_close(&r.room);
  *out = l;
  return 1;
}

namespace {

// The room member who played match seat `seat`, or null.
const HNetLanRoomMember* seat_member(int seat) {
  const HalcynLauncherCNetplayLaunch& l = g_r4.launch;
  const int slot = l.seat_map_present && seat >= 0 && seat < 8 ? l.seat_map[seat] : -1;
  if (slot < 0 || slot >= 4 || !g_r4.last.members[slot].member_id) return nullptr;
  return &g_r4.last.members[slot];
}

const char* member_label(const HNetLanRoomMember* m, const char* fallback) {
  return m && m->name[0] ? m->name : fallback;
}

// "Rin left the match.", "Rin and Kai left the match.", "Rin, Kai and Bo
// left the match." for the seats in `mask`; "" for none.
void gone_sentence(uint32_t mask, char* out, size_t size) {
  out[0] = 0;
  const HNetLanRoomMember* who[8];
  int n = 0;
  for (int seat = 0; seat < 8; seat++)
    if (mask >> seat & 1u) who[n++] = seat_member(seat);
  if (!n) return;
  std::string line;
  for (int i = 0; i < n; i++) {
    if (i) line += i == n - 1 ? " and " : ", ";
    line += member_label(who[i], "A player");
  }
  line += " left the match.";
  hnh_copy(out, size, line.c_str());
}

// The match seat of the room's host, or -1.
int host_seat() {
  for (int seat = 0; seat < 8; seat++)
    if (g_r4.launch.seat_map[seat] == g_r4.last.host_slot && seat_member(seat)) return seat;
  return -1;
}

}  // namespace

void hnh_room4_rematch(uint32_t gone, uint32_t leaving) {
  HnhRoom4& r = g_r4;
  if (!g_hnh.r4_active) return;
  const int host = host_seat();
  const uint32_t host_bit = host >= 0 ? 1u << host : 0;
  if (!g_hnh.r4_host && (leaving & host_bit)) {
    // The host's program ended with the match: there is no room to go back
    // to, so the mode ends now rather than when a rejoin times out.
    char line[160];
    snprintf(line, sizeof line, "%s left the match; the lobby is closed.",
             member_label(seat_member(host), "The host"));
    hnh_room4_leave();
    halcyn_netplay_host_set_runtime_error(line);
    return;
  }
  // A host that only went back to its room ends the match for the others
  // too: among other goodbyes its own names nobody.
  if ((gone & ~host_bit) != 0) gone &= ~host_bit;
  char said[160];
  gone_sentence(gone, said, sizeof said);
  hnet_lan_room_close(&r.room);
  r.reopen = 1;
  r.reopen_deadline_ms = platform_clock_now_ms() + kReopenLimitMs;
  r.reopen_next_ms = 0;
  halcyn_netplay_host_set_runtime_error(said);
  r.last.started = 0;
  r.last.start_token = 0;
  r.published_revision = 0;
  r.gate_ready = -1;
  r.gate_epoch = 0;
  r.start_waiting = 0;
  hnh_chat_clear(&r.chat);
  // Those whose programs ended are not coming back: the room says so, as
  // it says of anyone who leaves it.
  for (int seat = 0; seat < 8; seat++) {
    if (!(leaving & gone & 1u << seat)) continue;
    const HNetLanRoomMember* m = seat_member(seat);
    say_left_room(m ? m->name : nullptr);
  }
  r.armed = 0;
  memset(&r.launch, 0, sizeof r.launch);
}
