// The versus game's netplay table: on the first call it describes the game
// to the netplay host adapter and takes a copy of the adapter's table with
// the slots this game answers itself (2-4 players, rollback, no spectators,
// no automatch, the "Viewport" caption); every call hands the copy, the
// online Mods wrapper, the Mods mode switch and a pending resume to the
// launcher's host descriptor. The scripted lobby drives the same copy (or,
// for a lobby server's address, the adapter's own scripted online drive).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/versus/versus_netplay_internal.h"
#include "platform/clock.h"

#include "framework/host_paths.h"
#include "game/versus/versus_shell.h"
#include "launcher/halcyn_launcher.h"
#include "nethost/host/halcyn_netplay_host.h"
#include "nethost/snes_lobby.h"
#include "nethost/snes_netplay_identity.h"
#include "nethost/snes_rb_host.h"
#include "sorvex_identity.h"

namespace {

HalcynLauncherCNetplayCallbacks g_table;  // the game's copy
const HalcynLauncherCNetplayCallbacks* g_received;
bool g_ready;
char g_identity[64];
int g_test_launches;  // matches the scripted lobby launched in this process

const HalcynNetplayVariant kVariants[] = {{0, "4:3"}, {1, "16:9"}, {2, "21:9"}};

int resolve_path(void*, const char* name, char* out, int size) {
  return sneshalcyn_exe_dir_path(name, out, (size_t)size);
}
void store_name(void*, const char* name) { snes_netplay_identity_store(name); }
int load_name(void*, char* out, int size) { return snes_netplay_identity_load(out, (size_t)size); }
void caps_fill(void*, const HalcynLauncherCSettings*, HNetMatchCaps* caps) { caps->rollback = 1; }

int fork_report(void*, uint32_t* tick, const char** partition, uint32_t* local, uint32_t* peer) {
  if (!snes_netplay_rb_last_fork(tick, partition)) return 0;
  snes_netplay_rb_fork_digests(local, peer);
  return 1;
}

int create(HalcynNetCtx ctx, const char* name, char* endpoint, const char* password,
           const HalcynLauncherCSettings* settings, int lan, int players) {
  if (players < 2 || players > 4) return -1;
  if (g_received->allow_spectators_set) g_received->allow_spectators_set(ctx, 0);
  return g_received->create(ctx, name, endpoint, password, settings, lan, players);
}

// A launch this game can play; else the runtime error the lobby shows.
bool launch_fits(const HalcynLauncherCNetplayLaunch& l) {
  if (l.spectator || l.force_input_relay || l.players < 2 || l.players > 4 || l.seat_capacity > 4 ||
      l.seat_capacity < l.players || l.session_variant > 2 || !l.rollback) {
    halcyn_netplay_host_set_runtime_error("Sorvex requires 2-4 players and rollback.");
    return false;
  }
  return true;
}

int fill_launch(HalcynNetCtx ctx, HalcynLauncherCNetplayLaunch* out) {
  return g_received->fill_launch(ctx, out) && launch_fits(*out) ? 1 : 0;
}

int refuse(HalcynNetCtx) { return 0; }
const char* caption(HalcynNetCtx) { return "Viewport"; }

// The adapter's table as the game hands it on: the copy with this game's slots.
bool adopt(const HalcynLauncherCNetplayCallbacks* received) {
  g_received = received;
  if (!g_received) return false;
  g_table = *g_received;
  void* ctx = g_table.context;
  if (g_table.input_delay_set) g_table.input_delay_set(ctx, 2);
  if (const char* name = g_table.player_name ? g_table.player_name(ctx) : nullptr; name && *name && g_table.set_player_name)
    g_table.set_player_name(ctx, name);
  g_table.create = create;
  g_table.fill_launch = fill_launch;
  g_table.host_may_spectate = refuse;
  g_table.automatch_available = refuse;
  g_table.session_variant_caption = caption;
  g_table.allow_spectators_get = nullptr;
  g_table.allow_spectators_set = nullptr;
  return true;
}

bool setup() {
  halcyn_netplay_host_config c = {};
  snes_lobby_configure();
  snprintf(g_identity, sizeof g_identity, "sorvex-vs12-%.20s", SorvexNetplayBuildIdentity());
  c.game_name = "Sorvex Veloria";
  c.game_identity = g_identity;
  c.lobby_title = "Sorvex Veloria VS";
  c.room_file = "sorvex-netplay-lan.txt";
  c.platform = "snes";
  c.env_prefix = "SNES_NET_";
  c.max_players = 4;
  c.input_player = -1;
  c.resolve_path = resolve_path;
  c.store_name = store_name;
  c.load_name = load_name;
  c.caps_codec = snes_lobby_caps_codec();
  c.caps_fill = caps_fill;
  c.fork_report = fork_report;
  c.variants = kVariants;
  c.variant_count = 3;
  c.default_variant = 1;
  c.max_online_players = 4;
  c.lan_room_seats = 4;
  if (halcyn_netplay_host_init(&c) != 0) return false;
  return adopt(halcyn_netplay_host_callbacks());
}

}  // namespace

void SorvexNetplayUseTableForTest(const HalcynLauncherCNetplayCallbacks* table) {
  g_table = {};
  g_test_launches = 0;  // a new table is a new room
  g_ready = table && adopt(table);
  if (!table) g_received = nullptr;
}

void SorvexNetplayLeaveRoom() {
  if (g_ready) halcyn_netplay_host_leave();
}

void SorvexNetplayLauncher(HalcynLauncherCHost* host) {
  if (!g_ready) g_ready = setup();
  if (!g_ready || !host) return;
  host->netplay_on = 1;
  host->netplay = &g_table;
  host->netplay_ui_cb = SorvexNetplayModsMode;
  if (host->mod_provider) host->mod_provider = SorvexNetplayMods(host->mod_provider);
  if (SorvexNetplayTakeResume()) {
    host->resume_netplay = 1;
    host->resume_endpoint = halcyn_netplay_host_resume_endpoint();
  }
}

// ---- Scripted lobby -------------------------------------------------------------

namespace {

constexpr uint64_t kLobbyTestMs = 30000;
constexpr uint32_t kLobbyStepMs = 2;
constexpr const char* kLobbyTestRoom = "Sorvex QA";

// SORVEX_TEST_LOBBY_MATCHES: how many matches the scripted lobby plays in
// its room, one after another (1 when unset or not a number from 1 to 9).
int test_lobby_matches() {
  const char* v = getenv("SORVEX_TEST_LOBBY_MATCHES");
  return v && v[0] >= '1' && v[0] <= '9' && !v[1] ? v[0] - '0' : 1;
}

// SORVEX_TEST_LOBBY_JOIN=list: the guest joins the room by its row in the
// LAN list, as a person clicks Join there, rather than by its address. The
// row must be the room at the endpoint (another test's room may be heard).
bool join_listed(void* ctx, const char* endpoint) {
  if (g_table.list_scope_set) g_table.list_scope_set(ctx, 1);
  const uint64_t begin = platform_tick_count_ms();
  while (platform_tick_count_ms() - begin < kLobbyTestMs) {
    g_table.pump(ctx);
    const int n = g_table.list_count ? g_table.list_count(ctx) : 0;
    for (int i = 0; i < n; i++) {
      HalcynLauncherCNetplayLobbyEntry row = {};
      const char* at = g_table.list_get(ctx, i, &row) ? strchr(row.id, ':') : nullptr;
      if (!at || strcmp(at + 1, endpoint) != 0) continue;
      fprintf(stderr, "[sorvex-lobby-test] listed %s (%s) players=%d/%d\n", row.id, row.name, row.players,
              row.max_players);
      const int rc = g_table.join(ctx, row.id, "", "127.0.0.1:0");
      if (rc != 0) fprintf(stderr, "[sorvex-lobby-test] join of %s failed (%d)\n", row.id, rc);
      return rc == 0;
    }
    platform_delay_ms(20);
  }
  fprintf(stderr, "[sorvex-lobby-test] no room listed at %s\n", endpoint);
  return false;
}

// The local member's seat and the room's capacity, once it shows up.
bool local_member(void* ctx, int* seat) {
  const int n = g_table.member_count ? g_table.member_count(ctx) : 0;
  for (int i = 0; i < n; i++) {
    HalcynLauncherCNetplayMember m = {};
    if (g_table.member_get(ctx, i, &m) && m.local && m.name[0]) {
      *seat = m.seat;
      return true;
    }
  }
  return false;
}

bool everyone_in(void* ctx, int players) {
  return g_table.in_lobby(ctx) == 1 && g_table.member_count(ctx) >= players && g_table.all_ready(ctx) == 1;
}

void print_launch(void* ctx, const HalcynLauncherCNetplayLaunch& l) {
  fprintf(stderr, "[sorvex-lobby-test] launch slot=%d players=%d mask=%x host=%d rollback=%d\n", l.local_seat,
          l.players, (unsigned)l.seat_mask, g_table.is_host(ctx), l.rollback);
}

// An endpoint that names a lobby server ("ws://..."): the two programs meet
// in that online lobby instead of a LAN room. The adapter's scripted drive
// opens the room (two seats) or finds it in the list by its name and joins;
// the launch then passes this game's own rules like a launcher's would.
bool is_lobby_server(const char* endpoint) {
  return strncmp(endpoint, "ws://", 5) == 0 || strncmp(endpoint, "wss://", 6) == 0;
}

bool online_test_lobby(bool host, const char* url, int players, HalcynLauncherCSettings* settings) {
  void* ctx = g_table.context;
  g_table.set_url(ctx, url);
  // The stored name stays the player's; the drive would store its own otherwise.
  const char* name = g_table.player_name ? g_table.player_name(ctx) : nullptr;
  HalcynLauncherCNetplayLaunch& l = settings->netplay_launch;
  const int rc = halcyn_netplay_host_auto_launch(host ? "host" : "guest", name, kLobbyTestRoom, (int)kLobbyTestMs, &l);
  if (rc != 0) {
    fprintf(stderr, "[sorvex-lobby-test] online lobby at %s failed (%d)\n", url, rc);
    return false;
  }
  int seat = -1;
  if (local_member(ctx, &seat))
    fprintf(stderr, "[sorvex-lobby-test] joined seat=%d cap=%d\n", seat, g_table.lobby_max_slots(ctx));
  if (!launch_fits(l)) {
    fprintf(stderr, "[sorvex-lobby-test] launch refused: %s\n", g_table.last_error(ctx));
    l.launched = 0;
    return false;
  }
  print_launch(ctx, l);
  return l.players == players;
}

}  // namespace

bool SorvexNetplayTestLobbyResumes() { return !getenv("SORVEX_TEST_LOBBY") || g_test_launches < test_lobby_matches(); }

bool SorvexNetplayTestLobby(HalcynLauncherCSettings* settings) {
  const char* role = getenv("SORVEX_TEST_LOBBY");
  if (!role) return true;
  const char* endpoint = getenv("SORVEX_TEST_LOBBY_ENDPOINT");
  const char* count_text = getenv("SORVEX_TEST_LOBBY_PLAYERS");
  int players = 4;
  if (count_text && *count_text) {
    char* end = nullptr;
    players = (int)strtol(count_text, &end, 10);
    if (*end) players = 0;
  }
  const bool host = strcmp(role, "host") == 0;
  if (!g_ready || !settings || (!host && strcmp(role, "join") != 0) || players < 2 || players > 4 || !endpoint ||
      !*endpoint)
    return false;
  if (is_lobby_server(endpoint)) {
    g_test_launches++;  // counted as played: the online drive meets for one match only
    return online_test_lobby(host, endpoint, players, settings);
  }
  void* ctx = g_table.context;
  // The room listens at the endpoint; a guest reaches it as a LAN room.
  char room[80];
  snprintf(room, sizeof room, "%s%s", strncmp(endpoint, "lan:", 4) == 0 ? "" : "lan:", endpoint);
  char listen[sizeof room];
  snprintf(listen, sizeof listen, "%s", room + 4);
  const char* way = getenv("SORVEX_TEST_LOBBY_JOIN");
  int rc = 0;
  if (g_test_launches > 0) {
    // After a match both stay in the room, which opens again by itself.
    fprintf(stderr, "[sorvex-lobby-test] back in the room for match %d\n", g_test_launches + 1);
  } else if (!host && way && strcmp(way, "list") == 0) {
    if (!join_listed(ctx, listen)) return false;
  } else {
    rc = host ? g_table.create(ctx, kLobbyTestRoom, listen, "", settings, 1, players)
              : g_table.join(ctx, room, "", "127.0.0.1:0");
  }
  if (rc != 0) {
    const char* why = g_table.last_error ? g_table.last_error(ctx) : nullptr;
    fprintf(stderr, "[sorvex-lobby-test] %s %s failed (%d)%s%s\n", host ? "create at" : "join of", listen, rc,
            why && *why ? ": " : "", why ? why : "");
    return false;
  }
  bool joined = false, start_sent = false;
  const uint64_t begin = platform_tick_count_ms();
  while (platform_tick_count_ms() - begin < kLobbyTestMs) {
    g_table.pump(ctx);
    if (g_table.local_launch_gate_set) g_table.local_launch_gate_set(ctx, 1);
    int seat = -1;
    if (!joined && local_member(ctx, &seat)) {
      joined = true;
      fprintf(stderr, "[sorvex-lobby-test] joined seat=%d cap=%d\n", seat, g_table.lobby_max_slots(ctx));
      if (g_table.set_ready) g_table.set_ready(ctx, 1);
    }
    if (host && !start_sent && everyone_in(ctx, players)) {
      start_sent = true;
      if (g_table.request_start(ctx, settings) != 0) return false;
    }
    if (g_table.launch_pending(ctx) == 1) {
      HalcynLauncherCNetplayLaunch& l = settings->netplay_launch;
      if (!g_table.fill_launch(ctx, &l)) return false;
      print_launch(ctx, l);
      g_test_launches++;
      return l.players == players;
    }
    platform_delay_ms(kLobbyStepMs);
  }
  fprintf(stderr, "[sorvex-lobby-test] timed out\n");
  return false;
}
