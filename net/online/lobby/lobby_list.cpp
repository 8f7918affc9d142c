// Lobby list and latency probes (see the header). The listed rows live in
// the client state (a disconnect empties them); the probe and answer slots
// and the generation counter are process-wide, and the pump closes them
// whenever the client is not connected.
#include "net/online/lobby/lobby_list.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>

#include "net/online/ice_probe.h"
#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_read.h"
#include "net/online/stun.h"

namespace {

typedef rapidjson::Value Val;

constexpr int kProbes = HNET_LOBBY_LIST_ROWS;

struct ListProbes {
  HNetLobbyListProbe probes[kProbes];
  HNetLobbyListAnswer answers[HNET_LOBBY_LIST_ANSWERS];
  // A one-shot request: lobby_list_arm sets it and the next room list uses it up, so lists that
  // arrive without arming start no new probes.
  int armed;
  // Set when a probe error is reported. It blocks new probes until the probe state is reset, which
  // a disconnect also does.
  int unsupported;
  int generation;
};

ListProbes g_list;

int version_filter_off() { return !hnet_lobby_version_filter_strict(); }

void probe_close(HNetLobbyListProbe* p) { hnet_ice_rtt_close(&p->agent); }

// The round trip is read before the agent closes. Without a valid sample the previous rtt_ms
// remains, so a failed repeat probe does not erase an older measurement.
void probe_finish(HNetLobbyListProbe* p) {
  if (p->agent) {
    int rtt = hnet_ice_rtt_ms(p->agent);
    if (rtt >= 0) p->rtt_ms = rtt;
  }
  probe_close(p);
  p->state = 3;
}

void answer_clear(HNetLobbyListAnswer* a) {
  // The agent is closed before the memset, which would otherwise wipe the only pointer to it.
  hnet_ice_rtt_close(&a->agent);
  memset(a, 0, sizeof *a);
}

void list_probe_send(const char* lobby_id, const char* to, const HNetIceSignal* sig, int flag) {
  if (!hnet_lobby_connected()) return;
  // Only these three signal types have a meaning on the wire; lobby_on_probe_signal maps the same
  // three on arrival.
  if (sig->type != 1 && sig->type != 3 && sig->type != 5) return;
  char lobby[88], dest[88], text[4096];
  static char message[4608];
  hnet_lobby_json_escape(lobby_id, lobby, sizeof lobby);
  hnet_lobby_json_escape(to, dest, sizeof dest);
  hnet_lobby_json_escape(sig->text, text, sizeof text);
  int n = snprintf(message, sizeof message,
                   "{\"op\":\"probe_signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,\"flag\":%d,"
                   "\"text\":\"%s\"}",
                   lobby, dest, sig->type, flag, text);
  // A message that did not fit would be broken JSON, so it is dropped whole.
  if (n < 0 || (size_t)n >= sizeof message) return;
  hnet_lobby_send_text(message);
}

void list_probe_emit(void* user, const HNetIceSignal* sig) {
  HNetLobbyListProbe* p = (HNetLobbyListProbe*)user;
  // The prober knows the room but not its host's player id, so the recipient is left empty. The
  // generation travels as the flag and lets replies be matched to this attempt.
  list_probe_send(p->lobby_id, "", sig, p->generation);
}

void list_answer_emit(void* user, const HNetIceSignal* sig) {
  HNetLobbyListAnswer* a = (HNetLobbyListAnswer*)user;
  list_probe_send(lobby_state()->info.lobby_id, a->prober, sig, a->generation);
}

// The probes' STUN server: the lent one while valid, else the public default.
void stun_of(HNetIceConfig* c) {
  uint16_t port = 0;
  const char* host = lobby_turn_stun(&port);
  if (host) {
    c->stun_host = host;
    c->stun_port = port;
  } else {
    c->stun_host = hnet_stun_default_host();
    c->stun_port = HNET_STUN_DEFAULT_PORT;
  }
}

int open_agent(HNetIceRtt** out, int gather_now, HNetIceSignalFn fn, void* user) {
  HNetIceConfig c;
  // The zeroed config names no TURN server and stun_of fills in only STUN, so a probe is set up
  // without a relay of its own.
  memset(&c, 0, sizeof c);
  stun_of(&c);
  c.gather_now = (uint8_t)gather_now;
  return hnet_ice_rtt_open(out, &c, fn, user);
}

int listed(const char* lobby_id) {
  HNetLobbyState* s = lobby_state();
  for (int i = 0; i < s->list_count; i++)
    if (strcmp(s->list[i].lobby_id, lobby_id) == 0) return 1;
  return 0;
}

HNetLobbyListProbe* probe_of(const char* lobby_id) {
  for (HNetLobbyListProbe& p : g_list.probes)
    if (p.active && strcmp(p.lobby_id, lobby_id) == 0) return &p;
  return nullptr;
}

// Rooms that left the list lose their probe on every list, armed or not. The rest of the work,
// marking rooms as wanted, needs the armed flag; opening the agents is left to the pump.
void list_probe_on_list(uint64_t now) {
  HNetLobbyState* s = lobby_state();
  for (HNetLobbyListProbe& p : g_list.probes) {
    if (p.active && !listed(p.lobby_id)) {
      probe_close(&p);
      memset(&p, 0, sizeof p);
    }
  }
  if (!g_list.armed) return;
  g_list.armed = 0;
  if (g_list.unsupported || !hnet_host_ice_available()) return;
  for (int i = 0; i < s->list_count; i++) {
    const HNetLobbyListEntry* row = &s->list[i];
    // Rooms with a password are not probed, nor is the room this client is in.
    if (!row->lobby_id[0] || row->has_password) continue;
    if (s->in_room && strcmp(row->lobby_id, s->info.lobby_id) == 0) continue;
    HNetLobbyListProbe* p = probe_of(row->lobby_id);
    if (!p) {
      for (HNetLobbyListProbe& q : g_list.probes) {
        if (!q.active) {
          p = &q;
          break;
        }
      }
      // There are as many slots as list rows, and slots of unlisted rooms were released above, so
      // a listed room normally finds one.
      if (!p) return;
      memset(p, 0, sizeof *p);
      p->active = 1;
      // -1 means not measured yet and makes the latency query fall back to the estimate.
      p->rtt_ms = -1;
      lobby_copy_cut(p->lobby_id, sizeof p->lobby_id, row->lobby_id);
    }
    // A finished probe is repeated once more than 2999 ms have passed since it started: started at
    // 10000, it is skipped at 12999 and wanted again at 13000. Probes already waiting or running
    // are left alone.
    if (p->state == 0 || (p->state == 3 && now - p->started > HNET_LOBBY_REPROBE_MS)) p->state = 1;
  }
}

void read_online(const Val& m) {
  HNetLobbyState* s = lobby_state();
  s->online_count = 0;
  auto it = m.FindMember("players");
  if (it == m.MemberEnd() || !it->value.IsArray()) return;
  const char* game = hnet_lobby_game_name();
  for (const Val& o : it->value.GetArray()) {
    if (s->online_count >= HNET_LOBBY_ONLINE_ROWS) break;
    if (!o.IsObject()) continue;
    // The row is filled in place and counts only when online_count is raised at the end, so a
    // rejected player is overwritten by the next one.
    HNetLobbyOnlineEntry* e = &s->online[s->online_count];
    memset(e, 0, sizeof *e);
    lobby_read_str(o, "display_name", e->display_name, sizeof e->display_name);
    lobby_read_str(o, "country", e->country, sizeof e->country);
    lobby_read_str(o, "lobby_id", e->lobby_id, sizeof e->lobby_id);
    lobby_read_str(o, "lobby_name", e->lobby_name, sizeof e->lobby_name);
    e->hosting = lobby_read_bool(o, "hosting", 0);
    lobby_read_str(o, "tag", e->tag, sizeof e->tag);
    lobby_read_str(o, "account", e->account, sizeof e->account);
    lobby_read_str(o, "game_name", e->game_name, sizeof e->game_name);
    // A player who reports no game name is kept. Rooms are stricter: read_rooms drops a room with
    // an empty game name when this game has one.
    if (game[0] && e->game_name[0] && strcmp(e->game_name, game) != 0) continue;
    if (!e->display_name[0]) continue;
    s->online_count++;
  }
}

// Returns 0 when the message has no room array, and the caller then leaves the probes alone. The
// old rows are gone in either case.
int read_rooms(const Val& m) {
  HNetLobbyState* s = lobby_state();
  s->list_count = 0;
  auto it = m.FindMember("lobbies");
  if (it == m.MemberEnd() || !it->value.IsArray()) return 0;
  const char* game = hnet_lobby_game_name();
  const char* own = hnet_lobby_game_version();
  // A blank version counts as "dev" on both sides, so an unversioned build sees the rooms of other
  // unversioned builds even under the strict filter.
  if (!own[0]) own = "dev";
  int any_version = version_filter_off();
  for (const Val& o : it->value.GetArray()) {
    if (s->list_count >= HNET_LOBBY_LIST_ROWS) break;
    if (!o.IsObject()) continue;
    HNetLobbyListEntry* e = &s->list[s->list_count];
    memset(e, 0, sizeof *e);
    lobby_read_str(o, "lobby_id", e->lobby_id, sizeof e->lobby_id);
    lobby_read_str(o, "name", e->name, sizeof e->name);
    lobby_read_str(o, "game_name", e->game_name, sizeof e->game_name);
    lobby_read_str(o, "game_version", e->game_version, sizeof e->game_version);
    if (!e->game_version[0]) lobby_copy_cut(e->game_version, sizeof e->game_version, "dev");
    if (game[0] && strcmp(e->game_name, game) != 0) continue;
    if (!any_version && strcmp(e->game_version, own) != 0) continue;
    e->player_count = lobby_read_int(o, "player_count", 0);
    e->max_slots = lobby_read_int(o, "max_slots", 2);
    e->has_password = lobby_read_bool(o, "has_password", 0);
    lobby_read_str(o, "host_country", e->host_country, sizeof e->host_country);
    e->allow_spectators = lobby_read_bool(o, "allow_spectators", 0);
    e->max_spectators = lobby_read_int(o, "max_spectators", 0);
    e->spectator_count = lobby_read_int(o, "spectator_count", 0);
    // Kept in a parallel array at the same index as the row, so it must be written before
    // list_count moves on. -1 stands for a host round trip the server did not give.
    s->list_host_rtt[s->list_count] = lobby_read_int(o, "host_rtt_ms", -1);
    s->list_count++;
  }
  return 1;
}

void start_probe(HNetLobbyListProbe* p, uint64_t now) {
  p->started = now;
  // Runs from 1 to 255 and wraps past 0: 254 gives 255, and 255 gives 1. The receiving side
  // rejects flags outside that range.
  g_list.generation = g_list.generation % 255 + 1;
  p->generation = g_list.generation;
  // The generation is stored before the agent opens because the emit callback reads it. A failed
  // open counts as done, so the room is tried again only after the repeat interval.
  p->state = open_agent(&p->agent, 1, list_probe_emit, p) == 0 ? 2 : 3;
}

HNetLobbyListAnswer* answer_slot_for(const char* prober) {
  for (HNetLobbyListAnswer& a : g_list.answers)
    if (a.active && strcmp(a.prober, prober) == 0) return &a;
  return nullptr;
}

// Host side of a probe. Type 1 begins an answer; other types are passed on only to an existing
// answer with the same generation, so leftovers of an older attempt are dropped.
void on_answer_signal(const char* from, int wire_type, int flag, const HNetIceSignal* sig, uint64_t now) {
  HNetLobbyListAnswer* a = answer_slot_for(from);
  if (wire_type != 1) {
    if (a && a->generation == flag) hnet_ice_rtt_push_signal(a->agent, sig);
    return;
  }
  // A repeated opening signal of the same attempt goes to the running agent instead of restarting
  // it.
  if (a && a->generation == flag) {
    hnet_ice_rtt_push_signal(a->agent, sig);
    return;
  }
  if (!a) {
    for (HNetLobbyListAnswer& q : g_list.answers) {
      if (!q.active) {
        a = &q;
        break;
      }
    }
  }
  // The slot choice is the prober's own, then a free one, then the one started longest ago. With
  // all 8 busy, a ninth prober therefore replaces the oldest answer.
  if (!a) {
    a = &g_list.answers[0];
    for (HNetLobbyListAnswer& q : g_list.answers)
      if (q.started < a->started) a = &q;
  }
  answer_clear(a);
  a->active = 1;
  a->generation = flag;
  a->started = now;
  // The prober and generation must be in place before the agent opens, since list_answer_emit
  // addresses its signals with them.
  lobby_copy_cut(a->prober, sizeof a->prober, from);
  if (open_agent(&a->agent, 0, list_answer_emit, a) != 0) {
    answer_clear(a);
    return;
  }
  hnet_ice_rtt_push_signal(a->agent, sig);
}

}  // namespace

void lobby_list_arm() { g_list.armed = 1; }

void lobby_on_lobby_list(const Val& m) {
  read_online(m);
  // The rows are replaced first because the probe step compares its slots with the new list.
  if (!read_rooms(m)) return;
  list_probe_on_list(hnet_os_monotonic_ms());
}

void lobby_on_probe_signal(const Val& m) {
  char text[2048], from[40], lobby_id[40];
  lobby_read_str(m, "text", text, sizeof text);
  lobby_read_str(m, "from_player_id", from, sizeof from);
  lobby_read_str(m, "lobby_id", lobby_id, sizeof lobby_id);
  int flag = lobby_read_int(m, "flag", 0);
  int type = lobby_read_int(m, "type", 0);
  if (!lobby_id[0] || !from[0] || flag < 1 || flag > 255) return;
  // The sender's types become the receiver's: 1 turns into 2, 3 into 4, and 5 stays 5. Other
  // numbers map to 0 and are ignored.
  int mapped = type == 1 ? 2 : type == 3 ? 4 : type == 5 ? 5 : 0;
  if (!mapped) return;
  HNetIceSignal sig;
  memset(&sig, 0, sizeof sig);
  sig.type = (uint8_t)mapped;
  sig.flag = 0;
  sig.peer_index = 255;
  snprintf(sig.text, sizeof sig.text, "%s", text);
  HNetLobbyState* s = lobby_state();
  // The host of the named room takes the signal as somebody else's probe. Otherwise it can only be
  // a reply to our own probe of that room, and it must match the running generation, so late
  // replies are dropped.
  if (s->is_host && s->in_room && strcmp(lobby_id, s->info.lobby_id) == 0 && !s->launch_pending) {
    on_answer_signal(from, type, flag, &sig, hnet_os_monotonic_ms());
    return;
  }
  HNetLobbyListProbe* p = probe_of(lobby_id);
  if (p && p->state == 2 && p->agent && p->generation == flag) hnet_ice_rtt_push_signal(p->agent, &sig);
}

void lobby_list_on_probe_error() {
  g_list.unsupported = 1;
  for (HNetLobbyListProbe& p : g_list.probes)
    if (p.active && (p.state == 1 || p.state == 2)) probe_finish(&p);
}

void lobby_list_pump(uint64_t now) {
  HNetLobbyState* s = lobby_state();
  int running = 0;
  for (HNetLobbyListProbe& p : g_list.probes) {
    if (!p.active || p.state != 2) continue;
    hnet_ice_rtt_pump(p.agent);
    // A probe ends on its fourth sample, after 6000 ms, or when the agent reaches state 5.
    // Whatever was measured by then is kept.
    if (hnet_ice_rtt_samples(p.agent) > 3 || now - p.started > HNET_LOBBY_PROBE_MS || hnet_ice_rtt_state(p.agent) == 5)
      probe_finish(&p);
    else
      running++;
  }
  // Waiting probes start after the finished ones were closed, so a place freed in this pump is
  // refilled at once, up to four running. A probe that fails to open takes no place.
  for (HNetLobbyListProbe& p : g_list.probes) {
    if (running >= HNET_LOBBY_LIST_RUNNING) break;
    if (!p.active || p.state != 1) continue;
    start_probe(&p, now);
    if (p.state == 2) running++;
  }
  for (HNetLobbyListAnswer& a : g_list.answers) {
    if (!a.active) continue;
    // Answers end after 15 seconds, and early when this client stops hosting, leaves the room or
    // has a launch pending.
    if (now - a.started > HNET_LOBBY_ANSWER_MS || !s->is_host || !s->in_room || s->launch_pending)
      answer_clear(&a);
    else
      hnet_ice_rtt_pump(a.agent);
  }
}

void hnet_lobby_list_reset() {
  for (HNetLobbyListProbe& p : g_list.probes) probe_close(&p);
  for (HNetLobbyListAnswer& a : g_list.answers) answer_clear(&a);
  memset(&g_list, 0, sizeof g_list);
}

// Not connected: every probe and answer closes, the flags reset; the
// generation counter runs on for the process.
void lobby_list_disconnected() {
  // Keeping the counter means the first probe after a reconnect does not repeat the generation of
  // the last one before it.
  int generation = g_list.generation;
  hnet_lobby_list_reset();
  g_list.generation = generation;
}

int hnet_lobby_list_count() { return lobby_state()->list_count; }
int hnet_lobby_list_get(int i, HNetLobbyListEntry* out) {
  HNetLobbyState* s = lobby_state();
  if (!out || i < 0 || i >= s->list_count) return 0;
  *out = s->list[i];
  return 1;
}
int hnet_lobby_online_count() { return lobby_state()->online_count; }
int hnet_lobby_online_get(int i, HNetLobbyOnlineEntry* out) {
  HNetLobbyState* s = lobby_state();
  if (!out || i < 0 || i >= s->online_count) return 0;
  *out = s->online[i];
  return 1;
}

// Adds the host's and our own round trip to the server, as if traffic went through it: 40 and 30
// give 70. One unknown half counts as 0, so -1 and 30 give 30; with both unknown the result is -1.
int hnet_lobby_list_latency_estimate_ms(int i) {
  HNetLobbyState* s = lobby_state();
  if (i < 0 || i >= s->list_count || !hnet_lobby_connected()) return -1;
  int host = s->list_host_rtt[i];
  int own = hnet_lobby_server_rtt_ms();
  if (host < 0 && own < 0) return -1;
  return (host > 0 ? host : 0) + (own > 0 ? own : 0);
}

int hnet_lobby_list_latency_ms(int i, int* measured) {
  if (measured) *measured = 0;
  HNetLobbyState* s = lobby_state();
  if (i < 0 || i >= s->list_count) return -1;
  HNetLobbyListProbe* p = probe_of(s->list[i].lobby_id);
  // A finished measurement is preferred, also while a repeat probe is running. measured stays 0
  // for the estimate, so the caller can show the two differently.
  if (p && p->rtt_ms >= 0) {
    if (measured) *measured = 1;
    return p->rtt_ms;
  }
  return hnet_lobby_list_latency_estimate_ms(i);
}

HNetLobbyListProbe* hnet_lobby_list_probe_slot(int i) { return i >= 0 && i < kProbes ? &g_list.probes[i] : nullptr; }
HNetLobbyListAnswer* hnet_lobby_list_answer_slot(int i) {
  return i >= 0 && i < HNET_LOBBY_LIST_ANSWERS ? &g_list.answers[i] : nullptr;
}
int hnet_lobby_list_generation() { return g_list.generation; }
