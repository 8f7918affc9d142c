// Console netplay session: g_np, the start over one of the five transports,
// the shutdown (with the guest's save root and personal SRAM put back), the
// session's sample and publish callbacks, the pad staging, the pump step,
// lobby signalling and the queries about the running match.
#include "nethost/snes_netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "net/online/host_ice.h"
#include "net/online/lobby/lobby.h"
#include "net/os.h"
#include "net/session.h"
#include "nethost/snes_netplay_internal.h"
#include "nethost/snes_netplay_menu.h"
#include "nethost/snes_rb_host.h"
#include "platform/clock.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_apu.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_saves.h"

// Ties one peer session at a time to the game through g_np. A start plans the seats and transport,
// creates the session, opens the transport and only then commits to g_np, so a refused start
// leaves no session there. In delay mode the pad word staged for a tick is read by the sample
// callback, and the publish callback puts every seat's word into g_np.published; in rollback mode
// the bound adapter fills that same array. The pump moves lobby signals and session traffic.
// Shutdown says goodbye, restores a guest's saves and wipes g_np, so the next start begins from
// zeros.
SnesNetplayState g_np;
// Set only once the rollback adapter has really started, and kept outside g_np, so the memset at
// shutdown does not reach it and it is cleared by hand there.
int32_t g_np_rollback;
// State of the execution profile exchange. While pending is set the rollback start is put off; the
// barrier settles the exchange and then asks for that start again.
SnesNetplayProfileRun g_profile_run;

static int32_t g_return_to_lobby;
// Both hooks may be null, which leaves the two sync bytes unused. They are not part of g_np, so
// they stay set from one match to the next.
static snes_netplay_capture_sync_fn g_capture_sync_bytes;
static snes_netplay_apply_sync_fn g_apply_sync_bytes;

// Deployment setting: the public STUN server used when neither the lobby
// nor SNES_NET_STUN_HOST names one. Tests always name their own.
static const char* const kNpDefaultStunHost = "stun.l.google.com";
constexpr uint16_t kNpDefaultStunPort = 19302;
// Also the STUN port when the lobby names a STUN host without a port, since 19302 belongs to the
// default host only.
constexpr uint16_t kNpTurnPort = 3478;
constexpr uint32_t kNpProtocolMagic = 0x484E4554;  // "HNET"
// With the 10 ms delay of each round, a start blocks for about half a second at most while it
// waits for the lobby's TURN credentials.
constexpr int kNpCredentialRounds = 50;

// Whole seconds and the remainder are scaled apart, because c * 1000 could overflow 64 bits on a
// large counter. With f = 10000000 and c = 25000001 this gives 2 * 1000 + 5000001 * 1000 /
// 10000000 = 2500. A zero frequency falls back to the tick count.
uint64_t np_now_ms() {
  const uint64_t f = platform_perf_frequency();
  if (!f) return platform_tick_count_ms();
  const uint64_t c = platform_perf_counter();
  return c / f * 1000 + (c % f) * 1000 / f;
}

// The cut to 32 bits wraps after about 49.7 days, so compare two values by unsigned subtraction
// and not by their order.
uint32_t np_ticks_ms() { return static_cast<uint32_t>(platform_tick_count_ms()); }

// False until np_commit has stored the session, so the functions guarded by it do nothing while a
// transport is still being opened.
bool np_active() { return g_np.started && g_np.session; }

static void np_copy(char* dst, size_t size, const char* src) {
  utf8_copy_text(dst, size, src ? src : "");
}

// A variable that is set but empty counts as unset, so it cannot blank out a value from the lobby
// or a default.
static const char* np_env(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

// ---- Session callbacks ---------------------------------------------------

static void host_sample_local(uint32_t tick, hnet_ring_entry* out, void*) {
  // With nothing staged the sample is still valid and carries no buttons, so the tick can go out.
  // The word travels low byte first: 0x0A05 becomes 0x05, 0x0A, and np_row_pad puts it together
  // again.
  const uint16_t pad = g_np.staged ? static_cast<uint16_t>(g_np.staged_pad & 0xFFF) : 0;
  memset(out, 0, sizeof *out);
  out->tick = tick;
  out->length = 4;
  out->data[0] = static_cast<uint8_t>(pad);
  out->data[1] = static_cast<uint8_t>(pad >> 8);
  if (g_capture_sync_bytes) g_capture_sync_bytes(out->data + 2, 4, pad, g_np.staged);
  out->valid = 1;
}

// A missing or short row reads as no buttons pressed. Bits 12 to 15 are dropped, so a peer's word
// cannot spill into its neighbour when snes_netplay_published_inputs packs two of them.
static uint16_t np_row_pad(const hnet_ring_entry& row) {
  if (!row.valid || row.length < 2) return 0;
  return static_cast<uint16_t>((row.data[0] | row.data[1] << 8) & 0xFFF);
}

static void host_publish(uint32_t, const hnet_ring_entry* rows, uint8_t count, void*) {
  // Dropped before anything else, so the host bytes of an earlier tick cannot be applied again
  // when this tick's host row has none.
  g_np.host_sync_valid = 0;
  if (!rows || count == 0) {
    memset(g_np.published, 0, sizeof g_np.published);
    return;
  }
  const int n = count < 8 ? count : 8;
  memset(g_np.published, 0, sizeof g_np.published);
  g_np.published[0] = np_row_pad(rows[0]);
  // count is at least 1 here, so 1 is the only value for which rows[1] does not exist.
  if (count != 1) g_np.published[1] = np_row_pad(rows[1]);
  // Seats 0 and 1 reach the game packed in snes_netplay_published_inputs; seats from 2 up do not
  // fit there and are set on their pads directly.
  for (int seat = 2; seat < n; seat++) {
    g_np.published[seat] = np_row_pad(rows[seat]);
    RtlSetPadState(seat, g_np.published[seat]);
  }
  // Only seat 0's bytes are kept, as the host's are the ones that count. The length test guards
  // data[2] and data[3], which a row with the pad word alone would not fill.
  if (rows[0].valid && rows[0].length >= 4) {
    g_np.host_sync[0] = rows[0].data[2];
    g_np.host_sync[1] = rows[0].data[3];
    g_np.host_sync_valid = 1;
  }
}

static void host_on_signal(const HNetIceSignal* signal, void*) {
  if (signal) np_lobby_send_signal(signal->type, signal->flag, signal->text);
}

// The rollback adapter's publish hook: the same words the delay-mode
// publish stores, so the frame loop and run_tick read one set.
static void np_rb_publish(uint32_t, const uint16_t words[8], int seats) {
  for (int seat = 0; seat < 8; seat++) g_np.published[seat] = static_cast<uint16_t>(words[seat] & 0xFFF);
  for (int seat = 2; seat < seats && seat < 8; seat++) RtlSetPadState(seat, g_np.published[seat]);
}

static void np_rb_apply_sync(const uint8_t bytes[2]) {
  if (g_apply_sync_bytes) g_apply_sync_bytes(bytes);
}

// Called at the end of a start and again when the profile exchange settles; while the exchange is
// pending the first call does nothing. If the adapter does not start, it is unbound and the match
// goes on in delay mode.
void np_rollback_try_start() {
  if (g_profile_run.pending) return;
  g_np_rollback = 0;
  if (!snes_netplay_rb_enabled()) return;
  // The binding points into g_np, so np_commit must have filled the session, seat, seat count,
  // delay and prediction first, and shutdown must unbind before it wipes them.
  snes_netplay_rb_binding b = {&g_np.session, &g_np.local_slot, &g_np.seats, &g_np.delay, &g_np.prediction, 0,
                               np_rb_publish, np_rb_apply_sync};
  snes_netplay_rb_bind(&b);
  if (snes_netplay_rb_start()) {
    g_np_rollback = 1;
    return;
  }
  fprintf(stderr, "snes_netplay: rollback host failed to start — falling back to delay-sync for this session\n");
  snes_netplay_rb_bind(nullptr);
}

// ---- Start ---------------------------------------------------------------

struct NpStart {
  hnet_session_config sc;
  // At most one of the two is set. With neither, np_start_lan opens the transport, and that covers
  // the LAN hub and the relay as well.
  bool ice, ice_hub;
  bool lobby_match;  // connected and in a lobby
};

// For failures between creating the session and np_commit: g_np does not hold the session yet, so
// nothing else would destroy it.
static int np_refuse_session(hnet_session* s, int code) {
  hnet_session_destroy(s);
  return code;
}

// Steps 9.1-9.11: STUN/TURN settings, then the session's own ICE agent.
static int np_start_ice(hnet_session* s, const snes_netplay_config* cfg, const NpStart& st) {
  // A start refused after this point leaves its servers in g_np, and without a session the next
  // start runs no shutdown to wipe them. Sources are then applied in rising order: built-in
  // default, lobby credentials, environment.
  g_np.stun_host[0] = g_np.turn_host[0] = g_np.turn_user[0] = g_np.turn_pass[0] = g_np.bind_ip[0] = '\0';
  g_np.turn_configured = 0;
  char stun_host[128], turn_host[128] = "", turn_user[192] = "", turn_pass[128] = "", bind_ip[16] = "";
  np_copy(stun_host, sizeof stun_host, kNpDefaultStunHost);
  uint32_t stun_port = kNpDefaultStunPort, turn_port = 0;
  hnet_ipv4_row rows[8];
  if (hnet_ipv4_enumerate(rows, 8) > 0) np_copy(bind_ip, sizeof bind_ip, rows[0].address);
  if (np_lobby_connected()) {
    NpTurnCredentials creds = {};
    np_lobby_request_turn_credentials();
    // The lobby has to be pumped here, or the answer to the request just sent would not be taken
    // in. If the rounds run out without valid credentials, the start goes on with STUN only.
    for (int round = 0; round < kNpCredentialRounds; round++) {
      if (np_lobby_turn_credentials(&creds) && creds.valid) break;
      np_lobby_pump();
      platform_delay_ms(10);
    }
    if (creds.valid) {
      if (creds.stun_host[0]) {
        np_copy(stun_host, sizeof stun_host, creds.stun_host);
        stun_port = creds.stun_port > 0 ? static_cast<uint32_t>(creds.stun_port) : kNpTurnPort;
      }
      np_copy(turn_host, sizeof turn_host, creds.turn_host);
      np_copy(turn_user, sizeof turn_user, creds.user);
      np_copy(turn_pass, sizeof turn_pass, creds.pass);
      turn_port = creds.turn_port > 0 ? static_cast<uint32_t>(creds.turn_port) : kNpTurnPort;
      g_np.turn_configured = 1;
    }
  }
  // The port variable is read only when the host variable is set. A host without a port keeps the
  // port chosen so far, be it the lobby's or 19302.
  if (const char* h = np_env("SNES_NET_STUN_HOST")) {
    np_copy(stun_host, sizeof stun_host, h);
    if (stun_port == 0) stun_port = kNpTurnPort;
    if (const char* p = np_env("SNES_NET_STUN_PORT")) stun_port = static_cast<uint32_t>(strtoul(p, nullptr, 10));
  }
  const char* th = np_env("SNES_NET_TURN_HOST");
  const char* tu = np_env("SNES_NET_TURN_USER");
  const char* tp = np_env("SNES_NET_TURN_PASS");
  // All three must be set to replace the lobby's credentials; a partial set is ignored as a whole,
  // so the two sources are not mixed.
  if (th && tu && tp) {
    np_copy(turn_host, sizeof turn_host, th);
    np_copy(turn_user, sizeof turn_user, tu);
    np_copy(turn_pass, sizeof turn_pass, tp);
    const char* port = np_env("SNES_NET_TURN_PORT");
    turn_port = port ? static_cast<uint32_t>(strtoul(port, nullptr, 10)) : kNpTurnPort;
    g_np.turn_configured = 1;
  }
  np_copy(g_np.stun_host, sizeof g_np.stun_host, stun_host);
  // strtoul gives 0 for text that holds no number, so SNES_NET_STUN_PORT=abc ends up as 19302
  // here.
  g_np.stun_port = stun_port ? stun_port : kNpDefaultStunPort;
  g_np.turn_port = turn_port;
  np_copy(g_np.turn_host, sizeof g_np.turn_host, turn_host);
  np_copy(g_np.turn_user, sizeof g_np.turn_user, turn_user);
  np_copy(g_np.turn_pass, sizeof g_np.turn_pass, turn_pass);
  // A relay on this machine is reached from the loopback address: from an
  // outside one its allocations answer no peer.
  if (g_np.turn_configured && strcmp(turn_host, "127.0.0.1") == 0) np_copy(bind_ip, sizeof bind_ip, "127.0.0.1");
  np_copy(g_np.bind_ip, sizeof g_np.bind_ip, bind_ip);
  if (g_np.turn_configured)
    fprintf(stderr, "snes_netplay: ICE stun=%s:%u turn=%s:%u user=%s bind=%s\n", stun_host, g_np.stun_port, turn_host,
            turn_port, turn_user, bind_ip[0] ? bind_ip : "(any)");
  else
    fprintf(stderr,
            "snes_netplay: ICE STUN-only (no TURN) stun=%s:%u bind=%s — remote NAT may hang after a few frames; "
            "configure Coturn on the lobby or SNES_NET_TURN_*\n",
            stun_host[0] ? stun_host : "(default)", g_np.stun_port, bind_ip[0] ? bind_ip : "(any)");
  const char* ft = getenv("SNES_NET_FORCE_TURN");
  // Unset, empty or starting with 0 means off. The variable can only add the demand: it cannot
  // switch off force_turn of the configuration.
  const bool force = (ft && *ft && *ft != '0') || cfg->force_turn;
  HNetIceConfig ic = {};
  // The pointers go to the copies in g_np, which outlast this function, and not to the local
  // arrays. A null TURN or bind field stands for one that was not configured.
  ic.stun_host = g_np.stun_host;
  ic.stun_port = static_cast<uint16_t>(g_np.stun_port);
  ic.turn_host = g_np.turn_configured ? g_np.turn_host : nullptr;
  ic.turn_port = static_cast<uint16_t>(turn_port);
  ic.turn_user = g_np.turn_configured ? g_np.turn_user : nullptr;
  ic.turn_password = g_np.turn_configured ? g_np.turn_pass : nullptr;
  ic.bind_address = g_np.bind_ip[0] ? g_np.bind_ip : nullptr;
  ic.gather_now = !cfg->spectator && st.sc.local_seat == 0;
  if (force) {
    // Relay-only candidates need a relay, so without TURN credentials the start is refused here
    // instead of waiting for a connection that cannot come about.
    if (!g_np.turn_configured) {
      fprintf(stderr, "snes_netplay: FORCE_TURN requires Coturn credentials (lobby get_turn_credentials or SNES_NET_TURN_*)\n");
      return np_refuse_session(s, -4);
    }
    ic.force_relay = 1;
    fprintf(stderr, "snes_netplay: FORCE_TURN — ICE will use relay-only candidates (host match_caps / all peers)\n");
  }
  if (hnet_session_start_ice(s, &ic) != 0) {
    fprintf(stderr, "snes_netplay: start_ice failed; refusing unsafe LAN fallback for an online lobby\n");
    return np_refuse_session(s, -4);
  }
  return 0;
}

// Step 10: agents the lobby already connected, one per guest (host) or to the host.
static int np_start_ice_hub(hnet_session* s, const hnet_session_config& sc) {
  // Agents taken from the lobby belong to this function until the session adopts them, so each
  // failing path below destroys them before the session itself is refused.
  const char* error = nullptr;
  if (sc.local_seat != 0) {
    hnet_ice_agent* agent = np_lobby_take_guest_agent();
    if (!agent || hnet_session_adopt_ice_agent(s, agent) != 0) {
      if (agent) hnet_host_ice_destroy_agent(agent);
      error = "ice_hub: no connected agent to the host";
    }
  } else {
    NpLobbyIceSeat rows[8];
    const int n = np_lobby_take_hub(rows, 8);
    hnet_seat_agent pairs[8];
    for (int i = 0; i < n && i < 8; i++) pairs[i] = {static_cast<uint8_t>(rows[i].seat), rows[i].agent};
    // The host needs exactly one agent per guest: a match of 4 seats takes 3. With fewer or more
    // it is refused as a whole, rather than started with a seat that has no link.
    if (n > 0 && n == sc.seats - 1) {
      if (hnet_session_start_ice_hub_adopt(s, pairs, n) != 0) error = "ice_hub: the agents do not match the seated guests";
    } else {
      error = "ice_hub: no connected agents to take";
    }
    if (error)
      for (int i = 0; i < n && i < 8; i++) hnet_host_ice_destroy_agent(rows[i].agent);
  }
  if (!error) return 0;
  const char* launch = np_lobby_launch_error();
  // The lobby's own launch error, when there is one, says more than the local text and is printed
  // in its place.
  fprintf(stderr, "snes_netplay: %s (slot %u of %u)\n", launch && *launch ? launch : error, sc.local_seat, sc.seats);
  return np_refuse_session(s, -3);
}

static int np_start_lan(hnet_session* s, const snes_netplay_config* cfg, const hnet_session_config& sc) {
  int r;
  // The hub is for a host with no fixed peer address and more than two seats. A two-seat host, a
  // guest and a spectator all take the plain start, even with lan_hub set.
  if (cfg->lan_hub && sc.local_seat == 0 && !cfg->peer[0] && sc.seats > 2)
    r = hnet_session_start_lan_hub(s, cfg->bind);
  else
    r = hnet_session_start_lan(s, cfg->bind, cfg->peer);
  return r == 0 ? 0 : np_refuse_session(s, -3);
}

// Steps 2-6: the session configuration and the transport; -1/-4/-5 refusals.
static int np_plan(const snes_netplay_config* cfg, NpStart* st) {
  hnet_session_config& sc = st->sc;
  // Filled by position, so these values depend on the field order of hnet_session_config. Seats,
  // local seat, delay and session id are replaced below.
  sc = {2, 0, 0, 2, 3, 1, kNpProtocolMagic, 0};
  // Brought into 2 to 8: 1 becomes 2 and 12 becomes 8. Everything below uses this clamped count
  // and not cfg->slots.
  int seats = cfg->slots < 2 ? 2 : cfg->slots > 8 ? 8 : cfg->slots;
  if (seats > 2 && RtlPlayerCount() < seats) {
    fprintf(stderr,
            "snes_netplay: %d seats requested but the port configuration reaches only %d — enable a multitap "
            "(SNES_MULTITAP / RtlSetMultitap) on every peer\n",
            seats, RtlPlayerCount());
    return -1;
  }
  sc.seats = static_cast<uint8_t>(seats);
  if (cfg->spectator) {
    // The relay slot must lie past the players' seats and fit in a byte. With 4 seats the players
    // hold 0 to 3, so slots 4 to 255 are accepted. The spectator's local seat becomes 4, which no
    // player's row uses.
    if (cfg->relay_slot < 1 || cfg->relay_slot > 255 || cfg->relay_slot < static_cast<uint32_t>(seats)) {
      fprintf(stderr, "snes_netplay: spectator without a usable relay slot (%d, seats=%d) — refusing to start\n",
              static_cast<int>(cfg->relay_slot), seats);
      return -1;
    }
    sc.local_seat = static_cast<uint8_t>(seats);
    sc.relay_seat = static_cast<uint8_t>(cfg->relay_slot);
  } else {
    sc.local_seat = static_cast<uint8_t>(cfg->slot < 0 ? 0 : cfg->slot >= seats ? seats - 1 : cfg->slot);
  }
  sc.input_delay = static_cast<uint8_t>(cfg->delay < 0 ? 0 : cfg->delay > 20 ? 20 : cfg->delay);
  sc.session_id = cfg->session_id ? cfg->session_id : 1;
  st->lobby_match = np_lobby_connected() && np_lobby_in_lobby();
  // Tested before the lobby, because a lobby match launched over the relay or a LAN must not be
  // turned into an ICE one. Spectators with a relay leave here too, so one that gets further in a
  // lobby match has no relay to watch through.
  if (cfg->transport == 2 || cfg->lan_hub || cfg->force_input_relay) return 0;
  if (cfg->ice_hub) {
    st->ice_hub = true;
    return 0;
  }
  if (st->lobby_match && cfg->spectator) {
    fprintf(stderr,
            "snes_netplay: spectating needs the lobby server's UDP input relay, but this match was launched "
            "peer-to-peer (no relay_endpoint) — refusing to start rather than showing a black screen\n");
    return -5;
  }
  if (st->lobby_match) {
    st->ice = true;
    return 0;
  }
  // Reached only outside a lobby. There ICE has nothing to carry its signals, so an explicit
  // request fails, while other values go on to a plain LAN start.
  if (cfg->transport == 1) {
    fprintf(stderr, "snes_netplay: ICE requested but Oriel lobby not connected\n");
    return -4;
  }
  return 0;
}

// Steps 12-16: the started match's record, identity and save root.
static void np_commit(const snes_netplay_config* cfg, const NpStart& st, hnet_session* s) {
  const uint32_t serial = g_np.session_serial;
  g_np.session = s;
  g_np.started = 1;
  g_np.seats = st.sc.seats;
  g_np.local_slot = st.sc.local_seat;
  g_np.spectator = cfg->spectator ? 1 : 0;
  g_np.input_player_one = cfg->input_player == 1;
  g_np.ice = st.ice;
  g_np.ice_hub = st.ice_hub;
  g_np.delay = st.sc.input_delay;
  // 0 stays 0, 1 is raised to 2 and anything above 32 is cut to 32, so a nonzero setting ends up
  // between 2 and 32.
  g_np.prediction = cfg->prediction == 0 ? 0 : cfg->prediction <= 1 ? 2 : cfg->prediction > 32 ? 32 : cfg->prediction;
  g_np.force_input_relay = cfg->force_input_relay ? 1 : 0;
  g_np.session_id = st.sc.session_id;
  np_copy(g_np.bind, sizeof g_np.bind, cfg->bind);
  np_copy(g_np.peer, sizeof g_np.peer, cfg->peer);
  g_np.admitted = g_np.sampled = g_np.staged = g_np.host_sync_valid = 0;
  g_np.sampled_tick = 0;
  g_np.staged_pad = 0;
  memset(g_np.published, 0, sizeof g_np.published);
  memset(g_np.host_sync, 0, sizeof g_np.host_sync);
  g_np.is_host = st.sc.local_seat == 0;
  g_np.host_cursor = g_np.synced_cursor = -1;  // no browser cursor chosen yet
  // Only the per-session ICE transport counts as a hosted lobby; a hub or relay match is recorded
  // as direct_ip even if a lobby launched it. Here is_host becomes the lobby's answer, while
  // snes_netplay_is_host() keeps going by seat 0.
  if (st.ice && st.lobby_match) {
    np_copy(g_np.match_kind, sizeof g_np.match_kind, "hosted_lobby");
    const char* url = hnet_lobby_url();
    np_copy(g_np.lobby_url, sizeof g_np.lobby_url, url && *url ? url : np_lobby_default_url());
    if (const char* id = np_lobby_id(); id && *id) np_copy(g_np.lobby_id, sizeof g_np.lobby_id, id);
    g_np.is_host = np_lobby_is_host();
  } else {
    np_copy(g_np.match_kind, sizeof g_np.match_kind, "direct_ip");
  }
  g_np.session_serial = serial + 1;
  g_np.frames_finished = 0;
  snes_netplay_diag_close();
  if (g_np.spectator)
    fprintf(stderr, "snes_netplay: SPECTATING - simulating %d seat(s) from the wire, relay slot %u, contributing no input\n",
            g_np.seats, static_cast<unsigned>(st.sc.relay_seat));
  // Every seat but the host's, spectators included, saves into the shared netplay folder, so the
  // host's SRAM does not overwrite the player's own. guest_save_root tells shutdown to undo this.
  if (g_np.local_slot != 0) {
    RtlSetSaveRoot(SNES_NETPLAY_GUEST_SAVE_ROOT);
    RtlEnsureSaveDir();
    g_np.guest_save_root = 1;
    fprintf(stderr, "snes_netplay: guest save root -> %s\n", RtlSaveRoot());
  } else {
    RtlSetSaveRoot(nullptr);
  }
}

int snes_netplay_start(const snes_netplay_config* cfg) {
  if (!cfg || !cfg->enabled) return -1;
  // A running match ends here even if the new configuration is then refused; only a null or
  // disabled one leaves it alone.
  if (g_np.session) snes_netplay_shutdown();
  // A return to the lobby asked by the last match is not this one's: left
  // set, it would refuse this match at its first admission.
  snes_netplay_clear_return_to_lobby();
  np_connect_wait_clear();
  snes_netplay_rb_set_default(static_cast<int>(cfg->rollback));
  NpStart st = {};
  if (int r = np_plan(cfg, &st); r != 0) return r;
  hnet_session_observer obs = {};
  obs.sample_local = host_sample_local;
  obs.publish = host_publish;
  obs.on_signal = st.ice ? host_on_signal : nullptr;
  obs.user = &g_np;
  hnet_session* s = hnet_session_create(&st.sc, &obs);
  if (!s) return -2;
  const snes_netplay_profile_caps& caps = snes_netplay_profile_caps_get();
  g_profile_run.pending = caps.qualification != 0;
  g_profile_run.declined = 0;
  g_profile_run.refusal = nullptr;
  // The exchange's time limit counts from here, before the transport opens, so the wait for TURN
  // credentials and the connecting are part of it.
  g_profile_run.start_ms = np_now_ms();
  if (g_profile_run.pending) {
    hnet_profile p = {{caps.profiles[0], caps.profiles[1], caps.profiles[2], caps.profiles[3]}};
    if (hnet_session_profiles_begin(s, caps.qualification, &p) != 0) {
      g_profile_run.pending = 0;
      return np_refuse_session(s, -2);
    }
  }
  g_np.session_start_ms = np_now_ms();
  int r = 0;
  if (st.ice_hub) r = np_start_ice_hub(s, st.sc);
  else if (st.ice) r = np_start_ice(s, cfg, st);
  else r = np_start_lan(s, cfg, st.sc);
  // The start helper has already destroyed the session, so only the exchange flag is left to take
  // back.
  if (r != 0) {
    g_profile_run.pending = 0;
    return r;
  }
  np_commit(cfg, st, s);
  RtlNetplayAudioReset();
  // Must follow np_commit, as the rollback binding reads the fields it has just set.
  np_rollback_try_start();
  fprintf(stderr,
          "snes_netplay: started transport=%s slot=%d input_player=%d session=%u delay=%u force_input_relay=%d bind=%s "
          "peer=%s\n",
          snes_netplay_transport_name(), g_np.local_slot, cfg->input_player, g_np.session_id,
          static_cast<unsigned>(g_np.delay), g_np.force_input_relay, g_np.bind, st.ice ? "(ice)" : g_np.peer);
  return 0;
}

// ---- Shutdown ------------------------------------------------------------

int snes_netplay_shutdown() {
  // The order matters: the adapter stops and is unbound while the session it points to still
  // exists, and the BYE goes out before the session is destroyed. Without a session the rest still
  // runs.
  snes_netplay_rb_shutdown();
  snes_netplay_rb_bind(nullptr);
  g_np_rollback = 0;
  snes_netplay_diag_close();
  if (g_np.session) {
    if (g_np.leaving) hnet_session_send_bye_leaving(g_np.session);
    else hnet_session_send_bye(g_np.session);
    hnet_session_destroy(g_np.session);
    g_np.session = nullptr;
  }
  if (g_np.guest_save_root) {
    // The match's SRAM belongs to the shared folder; the player's own comes back.
    RtlWriteSram();
    // Switched only after the write, or the match's SRAM would land in the player's personal
    // folder.
    RtlSetSaveRoot(nullptr);
    // Cleared first, so that if the read brings nothing in, the buffer holds zeros and not the
    // match's data.
    if (g_sram && g_sram_size > 0) memset(g_sram, 0, static_cast<size_t>(g_sram_size));
    RtlReadSram();
    fprintf(stderr, "snes_netplay: guest restored personal save root -> %s\n", RtlSaveRoot());
  }
  np_connect_wait_clear();
  np_menu_release();
  // Also clears leaving, guest_save_root and the staged input. The return-to-lobby request, the
  // profile state and the sync hooks lie outside g_np and outlive it.
  memset(&g_np, 0, sizeof g_np);
  return 0;
}

// Only marks the match: the flag is read when shutdown chooses which BYE to send, so it has to be
// set before that.
void snes_netplay_say_leaving() { g_np.leaving = 1; }

uint32_t snes_netplay_peer_gone_mask() { return hnet_session_peer_gone_mask(g_np.session); }
uint32_t snes_netplay_peer_leaving_mask() { return hnet_session_peer_leaving_mask(g_np.session); }

// ---- Pump, staging, signals ---------------------------------------------

int np_signal_type_for_session(int type) {
  // The sender labels its description and candidates as local; on this side they are the remote
  // ones, so the label is turned round before the session sees it. Other types pass unchanged.
  if (type == HNET_ICE_SIGNAL_LOCAL_DESCRIPTION) return HNET_ICE_SIGNAL_REMOTE_DESCRIPTION;
  if (type == HNET_ICE_SIGNAL_LOCAL_CANDIDATE) return HNET_ICE_SIGNAL_REMOTE_CANDIDATE;
  return type;
}

static void np_drain_lobby_signals() {
  if (!g_np.ice) return;
  int type = 0, flag = 0;
  HNetIceSignal sig;
  while (np_lobby_poll_signal(&type, &flag, sig.text, sizeof sig.text)) {
    sig.type = np_signal_type_for_session(type);
    sig.flag = static_cast<uint8_t>(flag);
    sig.peer_index = 255;
    sig.text[HNET_ICE_SIGNAL_TEXT - 1] = '\0';
    hnet_session_push_signal(g_np.session, &sig);
  }
}

// The lobby is pumped first so that signals it takes in reach the session in the same step. It is
// also pumped in matches without ICE while connected.
void np_pump_session() {
  np_diag_pump_begin();
  if (g_np.ice || np_lobby_connected()) np_lobby_pump();
  np_drain_lobby_signals();
  hnet_session_pump(g_np.session);
  np_state_pump();
  np_diag_pump_end();
}

void snes_netplay_pump() {
  if (!np_active()) return;
  np_pump_session();
  snes_netplay_diag_tick();
}

// In delay mode the first pad of a tick wins, because the barrier stages again on each try while
// it waits. If 0x001 is staged at tick 120, a later 0x003 is dropped until the tick moves on.
// Before the session runs the latest pad replaces the one before, and in rollback mode each call
// is passed to the adapter.
void snes_netplay_stage_local(int pad) {
  const uint16_t word = static_cast<uint16_t>(pad & 0xFFF);
  if (snes_netplay_rollback_active()) {
    snes_netplay_rb_stage_local(word);
    g_np.staged_pad = word;
    g_np.staged = 1;
    return;
  }
  if (np_active() && hnet_session_is_running(g_np.session)) {
    const uint32_t tick = hnet_session_sim_tick(g_np.session);
    if (g_np.sampled && g_np.sampled_tick == tick) return;
    g_np.sampled = 1;
    g_np.sampled_tick = tick;
  }
  g_np.staged_pad = word;
  g_np.staged = 1;
}

void snes_netplay_set_sync_byte_hooks(snes_netplay_capture_sync_fn capture, snes_netplay_apply_sync_fn apply) {
  g_capture_sync_bytes = capture;
  g_apply_sync_bytes = apply;
}

// Called by the delay-mode admission once a tick is let in. The host applies its own bytes as
// well, so it takes the same path as its guests.
void snes_netplay_apply_host_sync() {
  if (np_active() && g_np.host_sync_valid && g_apply_sync_bytes) g_apply_sync_bytes(g_np.host_sync);
}

// Doubles as the way to refuse a match: a failed profile exchange sets it, and the barrier answers
// it by leaving with the refusal text.
void snes_netplay_request_return_to_lobby() { g_return_to_lobby = 1; }
int snes_netplay_return_to_lobby_requested() { return g_return_to_lobby; }
void snes_netplay_clear_return_to_lobby() { g_return_to_lobby = 0; }

// ---- Queries ---------------------------------------------------------------

// A framework test's pretend session (snes_netplay_menu.h) still counts as a
// running one for the program's questions.
bool snes_netplay_active() { return np_active() || snes_netplay_test_session() != nullptr; }

bool snes_netplay_is_host() {
  if (SnesNetplayTestSession* t = snes_netplay_test_session()) return t->host;
  return np_active() && g_np.local_slot == 0;
}

int snes_netplay_is_running() { return np_active() && hnet_session_is_running(g_np.session) ? 1 : 0; }
int snes_netplay_local_slot() { return np_active() ? g_np.local_slot : -1; }
int snes_netplay_is_spectator() { return np_active() ? g_np.spectator : 0; }
int snes_netplay_input_player() { return np_active() ? g_np.input_player_one : 0; }
int snes_netplay_slot_count() { return np_active() && g_np.seats > 0 ? g_np.seats : 2; }

// Each mode keeps its own tick, so callers must ask here and not read the session's counter
// directly.
uint32_t snes_netplay_sim_tick() {
  if (!np_active()) return 0;
  return snes_netplay_rollback_active() ? snes_netplay_rb_sim_tick() : hnet_session_sim_tick(g_np.session);
}

uint32_t snes_netplay_frames_finished() { return np_active() ? g_np.frames_finished : 0; }

const char* snes_netplay_transport_name() {
  if (!np_active()) return "none";
  if (g_np.ice) return "ice";
  if (g_np.ice_hub) return "ice_hub";
  if (g_np.force_input_relay) return "relay";
  return "lan";
}

int snes_netplay_ice_failed() {
  return np_active() && g_np.ice && hnet_session_ice_state(g_np.session) == HNET_ICE_FAILED ? 1 : 0;
}

// Seat 0 takes bits 0 to 11 and seat 1 bits 12 to 23: 0x001 and 0x800 give 0x800001. The top two
// bits stay free for the active mask.
uint32_t snes_netplay_published_inputs() {
  return static_cast<uint32_t>(g_np.published[0] & 0xFFF) | static_cast<uint32_t>(g_np.published[1] & 0xFFF) << 12;
}

uint32_t snes_netplay_active_mask() { return SNES_NETPLAY_ACTIVE_MASK; }

int snes_netplay_input_desync(uint32_t* tick, uint32_t* local_checksum, uint32_t* remote_checksum) {
  if (!np_active()) return 0;
  return hnet_session_input_desync(g_np.session, tick, local_checksum, remote_checksum) ? 1 : 0;
}

int snes_netplay_peer_disconnected(uint32_t budget_ms) {
  if (!np_active()) return 0;
  return hnet_session_peer_disconnected(g_np.session, budget_ms ? budget_ms : 1500) ? 1 : 0;
}

int64_t snes_netplay_peer_silence_ms(int* seat) {
  int64_t longest = -1;
  if (seat) *seat = -1;
  if (!np_active()) return -1;
  for (int i = 0; i < g_np.seats && i < HNET_SESSION_SEATS; i++) {
    const int64_t age = i == g_np.local_slot ? -1 : hnet_session_peer_rx_age_ms(g_np.session, i);
    // Starting from -1, this passes over the local seat and seats not heard yet, and on a tie the
    // lower seat stays. Ages of 40 and 900 ms for seats 1 and 2 give 900 and seat 2.
    if (age <= longest) continue;
    longest = age;
    if (seat) *seat = i;
  }
  return longest;
}

static hnet_session_stats np_stats() {
  hnet_session_stats st;
  hnet_session_get_stats(g_np.session, &st);
  return st;
}

int32_t snes_netplay_remote_lead() { return np_active() ? np_stats().remote_lead : 0; }

int snes_netplay_input_delay() {
  if (!np_active()) return 2;
  const int d = np_stats().delay;
  return d ? d : 2;
}

int snes_netplay_rollback_active() { return g_np_rollback && g_np.started ? 1 : 0; }
int snes_netplay_quiesced() { return snes_netplay_rollback_active() && snes_netplay_rb_quiesced() ? 1 : 0; }
int snes_netplay_draining() { return snes_netplay_rollback_active() && snes_netplay_rb_draining() ? 1 : 0; }

const char* snes_netplay_refusal() {
  // The exchange comes before the adapter's start, so its refusal is looked at first. Null means
  // no reason is known.
  if (g_profile_run.refusal) return g_profile_run.refusal;
  if (snes_netplay_rollback_active()) return snes_netplay_rb_refusal();
  return nullptr;
}

int snes_netplay_needs_local_sample() {
  if (!g_np.session) return 0;
  if (snes_netplay_rollback_active() || !hnet_session_is_running(g_np.session)) return 1;
  // Mirrors the test in snes_netplay_stage_local: 0 exactly when a pad staged now would be dropped
  // because this tick already has one.
  return !(g_np.sampled && g_np.sampled_tick == hnet_session_sim_tick(g_np.session)) ? 1 : 0;
}

int snes_netplay_guest_save_root() { return g_np.guest_save_root; }
