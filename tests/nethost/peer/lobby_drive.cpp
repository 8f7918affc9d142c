// The lobby side of a peer process: drives the netplay host adapter's table
// as the launcher would (create or join a LAN room, ready, swap, start,
// launch), prints what it reached, and hands the launch record to the
// match. Roles:
//   lan-host, lan-guest      a two-seat direct-IP room; the host swaps seats
//                            before it starts; after the launch both prepare
//                            the rematch and the guest is re-seated
//   room4-host, room4-guest  the four-seat room; the launch record becomes
//                            the console netplay configuration
// SORVEX_PEER_ENDPOINT names the room's endpoint, SORVEX_PEER_ROOM_FILE its
// room file, SORVEX_PEER_NAME the player name and SORVEX_PEER_SEATS the
// members a four-seat host waits for. Prints "lobby=ready" once the room is
// up, "launch seat=… map=…,… players=… session=… bind=… peer=…" and, for
// the two-seat roles, "reseated" after the rematch.
#include "tests/nethost/peer/lobby_drive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/online/lobby/lobby.h"
#include "nethost/host/halcyn_netplay_host.h"
#include "nethost/snes_host_session.h"
#include "platform/clock.h"

namespace {

const HalcynNetplayVariant kVariants[] = {{0, "4:3"}, {1, "16:9"}, {2, "21:9"}};

const char* env_or(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

// Pumps the table until cond holds or limit_ms pass.
template <class Cond>
bool pump_until(const HalcynLauncherCNetplayCallbacks* t, int limit_ms, Cond cond) {
  const uint64_t end = platform_clock_now_ms() + (uint64_t)limit_ms;
  while (platform_clock_now_ms() < end) {
    t->pump(t->context);
    if (cond()) return true;
    platform_delay_ms(2);
  }
  return false;
}

void print_launch(const HalcynLauncherCNetplayLaunch& l) {
  printf("launch seat=%d map=%d,%d players=%d capacity=%d hub=%d session=%u bind=%s peer=%s\n", l.local_seat,
         l.seat_map[0], l.seat_map[1], l.players, l.seat_capacity, l.lan_hub, l.session_id, l.bind_endpoint,
         l.peer_endpoint);
  fflush(stdout);
}

int fail(const char* what) {
  fprintf(stderr, "lobby_drive: %s (last error \"%s\")\n", what, halcyn_netplay_host_callbacks()
                                                                     ? halcyn_netplay_host_callbacks()->last_error(nullptr)
                                                                     : "");
  return -1;
}

bool launch(const HalcynLauncherCNetplayCallbacks* t, HalcynLauncherCNetplayLaunch* l, bool gate) {
  const bool ok = pump_until(t, 30000, [&] {
    if (gate) t->local_launch_gate_set(t->context, 1);
    return t->launch_pending(t->context) == 1 && t->fill_launch(t->context, l) == 1;
  });
  if (ok) print_launch(*l);
  return ok;
}

int two_seat(const HalcynLauncherCNetplayCallbacks* t, bool host, const char* endpoint) {
  HalcynLauncherCNetplayLaunch l;
  if (host) {
    char ep[64];
    snprintf(ep, sizeof ep, "%s", endpoint);
    if (t->create(t->context, "Den", ep, "", nullptr, 1, 2) != 0) return fail("create");
    printf("lobby=ready\n");
    fflush(stdout);
    if (!pump_until(t, 30000, [&] { return t->all_ready(t->context) == 1; })) return fail("no guest");
    if (t->seat_swap_request(t->context, 1) != 0) return fail("swap");
    if (t->request_start(t->context, nullptr) != 0) return fail("start");
    if (!launch(t, &l, false)) return fail("launch");
    halcyn_netplay_host_prepare_rematch();
    if (!pump_until(t, 30000, [&] { return t->all_ready(t->context) == 1; })) return fail("guest not back");
  } else {
    const std::string id = std::string("lan:") + endpoint;
    if (t->join(t->context, id.c_str(), "", nullptr) != 0) return fail("join");
    printf("lobby=ready\n");
    fflush(stdout);
    if (!launch(t, &l, false)) return fail("launch");
    // Give the host a moment to listen again, as a player returning from
    // the match would; the re-join repeats its request meanwhile anyway.
    halcyn_netplay_host_prepare_rematch();
    if (!pump_until(t, 30000, [&] { return t->chat_send(t->context, "back") == 0; })) return fail("not re-seated");
  }
  printf("reseated\n");
  fflush(stdout);
  halcyn_netplay_host_leave();
  return 0;
}

int four_seat(const HalcynLauncherCNetplayCallbacks* t, bool host, const char* endpoint, snes_netplay_config* cfg) {
  HalcynLauncherCNetplayLaunch l;
  if (host) {
    char ep[64];
    snprintf(ep, sizeof ep, "%s", endpoint);
    if (t->create(t->context, "Den", ep, "", nullptr, 1, 4) != 0) return fail("create");
    printf("lobby=ready\n");
    fflush(stdout);
    const int seats = atoi(env_or("SORVEX_PEER_SEATS", "4"));
    if (!pump_until(t, 30000, [&] {
          t->local_launch_gate_set(t->context, 1);
          return t->member_count(t->context) == seats && t->all_ready(t->context) == 1;
        }))
      return fail("the room did not fill");
    if (t->request_start(t->context, nullptr) != 0) return fail("start");
  } else {
    const std::string id = std::string("lan:") + endpoint;
    if (t->join(t->context, id.c_str(), "", nullptr) != 0) return fail("join");
    printf("lobby=ready\n");
    fflush(stdout);
  }
  if (!launch(t, &l, true)) return fail("launch");
  snes_host_launch_config applied;
  snes_host_app_apply_launch(&l, &applied);
  *cfg = applied.config;
  return 0;
}

}  // namespace

int lobby_drive(const char* role, snes_netplay_config* cfg, int* run_match) {
  *run_match = 0;
  const bool room4 = strncmp(role, "room4-", 6) == 0;
  const bool host = strstr(role, "-host") != nullptr;
  halcyn_netplay_host_config c = {};
  c.game_name = "Sorvex Veloria";
  c.game_identity = "sorvex-peer";
  c.lobby_title = "Sorvex Veloria VS";
  c.room_file = env_or("SORVEX_PEER_ROOM_FILE", "sorvex-netplay-lan.txt");
  c.platform = "snes";
  c.env_prefix = "SNES_NET_";
  c.max_players = 4;
  c.input_player = -1;
  c.variants = kVariants;
  c.variant_count = 3;
  c.default_variant = 1;
  c.max_online_players = 4;
  c.lan_room_seats = room4 ? 4 : 0;
  if (halcyn_netplay_host_init(&c) != 0) return fail("init");
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  t->set_url(t->context, "ws://127.0.0.1:9/");  // never connected: LAN only
  hnet_lobby_set_display_name(env_or("SORVEX_PEER_NAME", host ? "Aoi" : "Rin"));
  const char* endpoint = env_or("SORVEX_PEER_ENDPOINT", "127.0.0.1:7777");
  if (!room4) {
    const int rc = two_seat(t, host, endpoint);
    halcyn_netplay_host_shutdown();
    return rc;
  }
  const int rc = four_seat(t, host, endpoint, cfg);
  halcyn_netplay_host_shutdown();
  if (rc == 0) *run_match = 1;
  return rc;
}
