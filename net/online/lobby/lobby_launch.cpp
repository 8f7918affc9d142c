// The launch that turns a lobby room into a match: the transport it names,
// the relay endpoint, the addresses the match session binds and talks to,
// the server's input relay, and the hand-over of the host ICE hub's
// completed agents to the match session (taken within 60 s, else dropped).
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>

#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_read.h"

typedef rapidjson::Value Val;

// Two identical endpoints with ports are the sign that both sides were pointed at one shared
// address, which the relay decisions below depend on.
static int same_endpoints(const HNetLobbyJoinInfo* info) {
  return lobby_endpoint_has_port(info->host_endpoint) && lobby_endpoint_has_port(info->guest_endpoint) &&
         strcmp(info->host_endpoint, info->guest_endpoint) == 0;
}

// Whether the match inputs go through the server's input relay.
static int using_server_input_relay(HNetLobbyState* s) {
  // ICE named by the launch message is tested first, so it wins even over caps that force the
  // input relay.
  if (s->launch_named_ice) return 0;
  if (s->caps.valid && s->caps.force_input_relay) return 1;
  const HNetLobbyJoinInfo* info = &s->info;
  // A shared address equal to this client's own bind is its own address and not a relay, so that
  // case gives 0.
  return same_endpoints(info) && (!s->local_bind[0] || strcmp(s->local_bind, info->host_endpoint) != 0);
}

// Derives match_bind and match_peer from the endpoints, caps, host_ice and launch_named_ice, so
// all of these must be set before the call. The first matching case wins: relay, a shared address
// that is not ours, ICE to the host, then the direct host and guest cases.
void lobby_fill_peer_bind(HNetLobbyState* s) {
  HNetLobbyJoinInfo* info = &s->info;
  char bind[64] = "", peer[64] = "";
  int same = same_endpoints(info);
  int relay = !info->transport_host && !s->launch_named_ice &&
              ((s->caps.valid && s->caps.force_input_relay) || (same && !s->local_bind[0]));
  if (relay) {
    // Port 0 lets the system pick a free local port. That works here because the other side is
    // reached at the relay address and does not need to know this one in advance.
    lobby_copy_cut(bind, sizeof bind, "0.0.0.0:0");
    if (!info->host_ice) lobby_copy_cut(peer, sizeof peer, info->host_endpoint);
  } else if (same && s->local_bind[0] && (info->host_ice || strcmp(info->host_endpoint, s->local_bind) != 0)) {
    lobby_copy_cut(bind, sizeof bind, "0.0.0.0:0");
    if (!info->host_ice) lobby_copy_cut(peer, sizeof peer, info->host_endpoint);
  } else if (info->host_ice) {
    // The peer stays empty on this path because the completed ICE agents carry the traffic. The
    // later checks accept the empty peer through host_ice.
    lobby_copy_cut(bind, sizeof bind, "0.0.0.0:0");
  } else if (s->is_host) {
    // The host listens on all interfaces but keeps the port of its configured bind, so a
    // local_bind ending in ":7000" becomes port 7000 on the wildcard address. Without a colon the
    // text is used unchanged.
    const char* colon = strrchr(s->local_bind, ':');
    if (colon) snprintf(bind, sizeof bind, "0.0.0.0:%s", colon + 1);
    else lobby_copy_cut(bind, sizeof bind, s->local_bind);
    // The guest's address is filled in only when it has a port. A host may start without a peer,
    // which the launch check allows.
    if (!info->transport_host && lobby_endpoint_has_port(info->guest_endpoint))
      lobby_copy_cut(peer, sizeof peer, info->guest_endpoint);
  } else {
    lobby_copy_cut(bind, sizeof bind, s->local_bind);
    lobby_copy_cut(peer, sizeof peer, info->host_endpoint);
  }
  lobby_copy_cut(info->match_bind, sizeof info->match_bind, bind);
  lobby_copy_cut(info->match_peer, sizeof info->match_peer, peer);
}

// Destroys the agents still held here, then clears the hand-over. The error text is carried across
// the memset so that a caller can still ask why a launch failed after its agents are gone.
void lobby_ice_discard(HNetLobbyState* s) {
  HNetLobbyIceHandover* h = &s->ice;
  for (int i = 0; i < h->seat_count && i < HNET_LOBBY_ICE_SEATS; i++) hnet_host_ice_destroy_agent(h->seats[i].agent);
  hnet_host_ice_destroy_agent(h->guest_agent);
  char error[sizeof h->error];
  memcpy(error, h->error, sizeof error);
  memset(h, 0, sizeof *h);
  memcpy(h->error, error, sizeof error);
}

void hnet_lobby_ice_discard() { lobby_ice_discard(lobby_state()); }

static void ice_fail(HNetLobbyIceHandover* h, const char* text) { lobby_copy_cut(h->error, sizeof h->error, text); }

// Moves the hub's completed agents into the hand-over; an error text when
// one is missing (every agent taken so far is then destroyed).
static void ice_handover(HNetLobbyState* s) {
  HNetLobbyIceHandover* h = &s->ice;
  // Agents of an earlier launch that were not taken are destroyed before new ones are stored.
  // Since the discard keeps the error text, the next line has to clear it separately.
  lobby_ice_discard(s);
  h->error[0] = 0;
  h->is_host = s->is_host;
  h->launch_ms = hnet_os_monotonic_ms();
  if (!s->hub) {
    ice_fail(h, "no ICE agents exist (this build cannot run ICE, or the room was not seated)");
  } else if (s->is_host) {
    for (int i = 0; i < s->member_count && !h->error[0]; i++) {
      const HNetLobbyMember* m = &s->members[i];
      // Spectators, members without an id and the host itself need no agent. Every other member
      // must have a completed one or the whole hand-over fails.
      if (m->spectator || !m->player_id[0] || strcmp(m->player_id, s->player_id) == 0) continue;
      // Checked before the agent is taken from the hub, so no agent is pulled out with no seat to
      // record it.
      if (h->seat_count == HNET_LOBBY_ICE_SEATS) {
        ice_fail(h, "too many guests for the ICE hub");
        break;
      }
      hnet_ice_agent* agent = hnet_host_ice_take_completed(s->hub, m->player_id);
      if (!agent) {
        char text[200];
        snprintf(text, sizeof text, "\"%s\" (seat %d) is not connected over ICE",
                 m->display_name[0] ? m->display_name : m->player_id, m->slot);
        ice_fail(h, text);
        break;
      }
      HNetLobbyIceSeat* seat = &h->seats[h->seat_count++];
      seat->seat = m->slot;
      lobby_copy_cut(seat->player_id, sizeof seat->player_id, m->player_id);
      seat->agent = agent;
    }
    if (!h->error[0] && h->seat_count == 0) ice_fail(h, "no guest is seated");
  } else {
    h->guest_agent = hnet_host_ice_take_completed(s->hub, s->host_player_id);
    if (!h->guest_agent) ice_fail(h, "this client is not connected to the host over ICE");
  }
  // One missing guest undoes the hand-over: the agents already taken are destroyed and active
  // stays 0. The take functions therefore see either a full set or none.
  if (h->error[0]) {
    lobby_ice_discard(s);
    return;
  }
  h->active = 1;
}

// Applies one launch message. Endpoints, transport and caps come first, then bind and peer, then
// the members, and launch_pending is raised only when every check has passed.
void lobby_on_launch(const Val& m) {
  HNetLobbyState* s = lobby_state();
  HNetLobbyJoinInfo* info = &s->info;
  char relay[64], transport[16], via[12];
  lobby_read_str(m, "host_endpoint", info->host_endpoint, sizeof info->host_endpoint);
  lobby_read_str(m, "guest_endpoint", info->guest_endpoint, sizeof info->guest_endpoint);
  lobby_read_str(m, "relay_endpoint", relay, sizeof relay);
  lobby_read_str(m, "transport", transport, sizeof transport);
  info->transport_host = strcmp(transport, "host") == 0;
  // A relay endpoint in the same message overrides the named transport: "ice" together with a
  // relay_endpoint leaves this flag 0.
  s->launch_named_ice = (strcmp(transport, "ice") == 0 || strcmp(transport, "ice_p2p") == 0) && !relay[0];
  hnet_host_relay_release_port(s->relay);  // the match binds the game port
  lobby_ice_discard(s);
  s->ice.error[0] = 0;
  // The current values are passed as fallbacks for these three fields.
  info->player_count = lobby_read_int(m, "player_count", info->player_count);
  info->max_slots = lobby_read_int(m, "max_slots", info->max_slots);
  info->session_id = lobby_read_word(m, "session_id", info->session_id);
  auto spectates = m.FindMember("host_spectates");
  info->host_spectates = spectates != m.MemberEnd() && spectates->value.IsTrue();
  // The caps reader takes JSON text, so the parsed message is written out again for it. The relay
  // settings below come after it, so that they have the last word on the caps.
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  m.Accept(w);
  hnet_lobby_ingest_match_caps(sb.GetString());
  lobby_read_str(m, "relay_via", via, sizeof via);
  s->caps.relay_via_ice = strcmp(via, "ice") == 0;
  if (s->caps.relay_via_ice) s->caps.valid = 1;
  info->host_ice = info->transport_host && s->caps.relay_via_ice;
  // Writing the relay into both endpoints makes them identical, which same_endpoints then
  // recognises. A relay text without a port is ignored here.
  if (relay[0] && lobby_endpoint_has_port(relay)) {
    lobby_copy_cut(info->host_endpoint, sizeof info->host_endpoint, relay);
    lobby_copy_cut(info->guest_endpoint, sizeof info->guest_endpoint, relay);
    s->caps.valid = 1;
    s->caps.force_input_relay = !info->transport_host;
  }
  if (info->transport_host) {
    info->server_input_relay = 0;
    s->caps.force_input_relay = 0;
  } else {
    info->server_input_relay = using_server_input_relay(s);
  }
  lobby_fill_peer_bind(s);
  // The member list must be current before ice_handover, which walks it to decide which guests
  // need an agent.
  lobby_parse_members(m);
  if (info->host_ice) {
    ice_handover(s);
    if (s->ice.error[0]) {
      // last_error gets a short code while the readable reason stays in the ICE error text.
      // Clearing launch_pending keeps an earlier launch from being picked up in place of this
      // refused one.
      lobby_copy_cut(info->last_error, sizeof info->last_error, "ice_not_connected");
      s->launch_pending = 0;
      fprintf(stderr, "hnet_lobby: launch refused - %s\n", s->ice.error);
      return;
    }
  } else if (!info->host_endpoint[0] || !info->match_bind[0] ||
             !(s->is_host || info->match_peer[0] || info->server_input_relay)) {
    lobby_copy_cut(info->last_error, sizeof info->last_error, "missing_endpoints");
    s->launch_pending = 0;
    return;
  }
  info->valid = 1;
  info->last_error[0] = 0;
  s->launch_pending = 1;
}

int hnet_lobby_launch_pending() { return lobby_state()->launch_pending; }
void hnet_lobby_clear_launch_pending() { lobby_state()->launch_pending = 0; }

// Copies the launch without consuming it: launch_pending stays set until
// hnet_lobby_clear_launch_pending is called. Slot 0 may go without a peer address, other slots
// only when the match runs over the host's ICE.
int hnet_lobby_try_fill_launch(HNetLobbyLaunch* out) {
  HNetLobbyState* s = lobby_state();
  const HNetLobbyJoinInfo* info = &s->info;
  if (!out || !s->launch_pending || !info->match_bind[0]) return 0;
  if (info->local_slot != 0 && !info->match_peer[0] && !info->host_ice) return 0;
  *out = *info;
  return 1;
}

// Returns the number of seats handed over, or -1. When the array is too small the agents stay
// where they are, so the caller can try again with a larger one.
int hnet_lobby_ice_take_hub(HNetLobbyIceSeat* out, int capacity) {
  HNetLobbyIceHandover* h = &lobby_state()->ice;
  if (!out || capacity <= 0) return -1;
  if (h->active && h->is_host) {
    if (capacity < h->seat_count) {
      snprintf(h->error, sizeof h->error, "output array too small for %d seats", h->seat_count);
      return -1;
    }
    int count = h->seat_count;
    memcpy(out, h->seats, sizeof(HNetLobbyIceSeat) * (size_t)count);
    memset(h, 0, sizeof *h);  // the caller owns the agents now
    return count;
  }
  // An earlier, more exact reason is kept; the general text is used only when no error is
  // recorded.
  if (!h->error[0]) ice_fail(h, "no ICE hub handover is pending");
  return -1;
}

hnet_ice_agent* hnet_lobby_ice_take_guest_agent() {
  HNetLobbyIceHandover* h = &lobby_state()->ice;
  if (h->active && !h->is_host && h->guest_agent) {
    hnet_ice_agent* agent = h->guest_agent;
    // Forgetting the pointer moves ownership to the caller. Otherwise the next lobby_ice_discard
    // would destroy an agent that the match is using.
    memset(h, 0, sizeof *h);
    return agent;
  }
  if (!h->error[0]) ice_fail(h, "no ICE guest handover is pending");
  return nullptr;
}

const char* hnet_lobby_ice_launch_error() { return lobby_state()->ice.error; }
