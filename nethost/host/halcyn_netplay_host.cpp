// The netplay host adapter's life: the config check and copy at init, the
// lobby client's configuration, the table request (the static table or the
// four-seat copy), the per-frame pump, the account sync, the desync report,
// the runtime error, the resume endpoint, rematch, leave and shutdown.
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "launcher/halcyn_launcher.h"
#include "net/online/account.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_automatch.h"
#include "net/online/lobby/lobby_room.h"
#include "net/online/lobby/lobby_seats.h"
#include "nethost/host/halcyn_netplay_internal.h"
#include "nethost/host/halcyn_netplay_room4.h"
#include "nethost/host/halcyn_netplay_mods.h"

HalcynHostState g_hnh;

static HalcynLauncherCNetplayCallbacks g_callbacks;  // the static table
static HalcynLauncherCNetplayCallbacks g_callbacks4;  // the four-seat copy

// Once per process: the URL the sign-in client was last pointed at and
// whether its secret path was resolved.
static char s_account_url[256];
static int s_secret_path_resolved;
static const HalcynAccountOps* s_account_ops;

// Names, ids and texts go into fixed fields: a cut falls on a character
// boundary, never inside one.
void hnh_copy(char* out, size_t size, const char* text) {
  if (!out || !size) return;
  utf8_copy_text(out, size, text ? text : "");
}

const char* hnh_game_name() { return g_hnh.h.game_name && *g_hnh.h.game_name ? g_hnh.h.game_name : "Game"; }
const char* hnh_game_identity() {
  return g_hnh.h.game_identity && *g_hnh.h.game_identity ? g_hnh.h.game_identity : "0.0.0";
}

// LAN rooms, beacons and joins keep the identity in a 32-byte field: every
// side must compare the same cut text, or a longer identity never matches.
const char* hnh_lan_version() {
  static char version[32];
  hnh_copy(version, sizeof version, hnh_game_identity());
  return version;
}

static int clamp_cap(int cap) {
  if (cap <= 1) return 2;
  return cap > 8 ? 8 : cap;
}

int hnh_online_cap() {
  const int cap = g_hnh.h.max_online_players > 0 ? g_hnh.h.max_online_players : g_hnh.h.max_players;
  return clamp_cap(cap);
}

int hnh_clamp_delay(int frames) { return frames < 2 ? 2 : frames > 20 ? 20 : frames; }
int hnh_norm_prediction(int frames) { return frames <= 0 ? 0 : frames == 1 ? 2 : frames > 16 ? 16 : frames; }

int hnh_variant_listed(int id) {
  if (!g_hnh.h.variants || g_hnh.h.variant_count <= 0) return id == 0;
  for (int i = 0; i < g_hnh.h.variant_count; i++)
    if (g_hnh.h.variants[i].id == id) return 1;
  return 0;
}

static int config_valid(const halcyn_netplay_host_config* c) {
  if (!c || !c->game_name || !*c->game_name) return 0;
  if (c->lan_room_seats != 0 && (c->lan_room_seats < 2 || c->lan_room_seats > 4)) return 0;
  if (!c->variants || c->variant_count <= 0) return c->default_variant == 0;
  for (int i = 0; i < c->variant_count; i++)
    if (c->variants[i].id == c->default_variant) return 1;
  return 0;
}

int halcyn_netplay_host_init(const halcyn_netplay_host_config* config) {
  if (!config_valid(config)) return -1;
  memset(&g_hnh, 0, sizeof g_hnh);
  hnh_mods_reset();
  g_hnh.h = *config;
  g_hnh.session_variant = config->default_variant;
  g_hnh.mods = config->mod_ops;
  hnh_lan_reset();
  g_hnh.input_delay = 6;
  g_hnh.rollback = 1;
  g_hnh.prediction = 0;
  g_hnh.max_slots = 2;
  hnet_lobby_set_relay_host_pref(1);
  hnet_lobby_set_relay_via_ice(1);

  // The cap logged below is the unclamped one (capped at 8); the lobby
  // client gets the clamped one.
  int cap = config->max_online_players > 0 ? config->max_online_players : config->max_players > 0 ? config->max_players : 2;
  if (cap > 8) cap = 8;
  HNetLobbyConfig lc = {};
  lc.game_name = config->game_name;
  lc.game_version = hnh_game_identity();
  lc.platform = config->platform;
  lc.max_players = clamp_cap(cap);
  lc.env_prefix = config->env_prefix;
  hnet_lobby_configure(&lc);
  hnet_lobby_set_caps_codec(config->caps_codec);
  if (config->disc_fp && config->disc_fp[0]) hnet_lobby_set_disc_fp(config->disc_fp);
  hnh_mods_install_hooks();
  if (cap > 2 && config->lan_room_seats == 0)
    fprintf(stderr, "netplay: %d-player rooms online; LAN / Direct IP rooms are two seats in this build\n", cap);
  hnh_fill_table(&g_callbacks);
  hnh_fill_lan_slots(&g_callbacks);
  g_hnh.inited = 1;
  return 0;
}

const HalcynLauncherCNetplayCallbacks* halcyn_netplay_host_callbacks() {
  if (!g_hnh.inited) return nullptr;
  if (g_hnh.h.lan_room_seats == 0) return &g_callbacks;
  g_callbacks4 = g_callbacks;
  hnh_fill_room4_slots(&g_callbacks4);
  return &g_callbacks4;
}

void halcyn_netplay_host_set_runtime_error(const char* text) {
  hnh_copy(g_hnh.runtime_error, sizeof g_hnh.runtime_error, text);
}
const char* halcyn_netplay_host_runtime_error() { return g_hnh.runtime_error; }

const char* halcyn_netplay_host_resume_endpoint() { return g_hnh.resume_endpoint; }
int halcyn_netplay_host_in_lan() { return hnh_lan_active() || g_hnh.r4_active; }

void halcyn_netplay_host_leave() {
  g_hnh.match_gone = g_hnh.match_leaving = 0;
  hnh_room4_leave();
  hnh_lan_leave();
  hnh_lan_reset();
  if (g_hnh.inited) hnet_lobby_leave();
}

void halcyn_netplay_host_disconnect() {
  halcyn_netplay_host_leave();
  hnet_lobby_disconnect();
}

void halcyn_netplay_host_shutdown() {
  halcyn_netplay_host_disconnect();
  // A sign-in job may still be waiting on the lobby host: end it here, not
  // at process exit.
  hnet_account_shutdown();
  hnh_lan_listener_close();
  hnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
  hnet_lobby_set_mod_offer_supplier(nullptr, nullptr);
  hnh_mods_reset();
  g_hnh.inited = 0;
}

void halcyn_netplay_host_note_match_gone(uint32_t gone, uint32_t leaving) {
  g_hnh.match_gone = gone;
  g_hnh.match_leaving = leaving & gone;
}

void halcyn_netplay_host_prepare_rematch() {
  if (!g_hnh.inited) return;
  // What ended this match is read once: the next one starts with nobody gone.
  const uint32_t gone = g_hnh.match_gone, leaving = g_hnh.match_leaving;
  g_hnh.match_gone = g_hnh.match_leaving = 0;
  hnh_room4_rematch(gone, leaving);
  hnh_lan_rematch();
  hnet_lobby_set_ready(g_hnh.h.ready_after_rematch);
  hnet_lobby_clear_launch_pending();
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
}

void halcyn_netplay_host_begin_soft_return(HalcynLauncherCHost* host, int flag) {
  halcyn_netplay_host_prepare_rematch();
  if (!host || !flag) return;
  host->resume_netplay = 1;
  if (g_hnh.resume_endpoint[0]) host->resume_endpoint = g_hnh.resume_endpoint;
}

// Account sync ---------------------------------------------------------------

static const HalcynAccountOps* account_ops() {
  static const HalcynAccountOps real = {hnet_account_set_secret_path, hnet_account_init};
  return s_account_ops ? s_account_ops : &real;
}

void halcyn_netplay_set_account_ops_for_test(const HalcynAccountOps* ops) { s_account_ops = ops; }

void halcyn_netplay_reset_process_state_for_test() {
  s_account_url[0] = 0;
  s_secret_path_resolved = 0;
  hnh_list_debug_reset();
  hnh_lan_reset_process_for_test();
}

void halcyn_netplay_account_sync(const char* url, int (*resolve_path)(void*, const char*, char*, int), void* user) {
  if (!url || !*url || strcmp(url, s_account_url) == 0) return;
  if (!s_secret_path_resolved) {
    s_secret_path_resolved = 1;
    char path[512];
    if (resolve_path && resolve_path(user, "rqeijlv_ewpish", path, (int)sizeof path)) account_ops()->set_secret_path(path);
  }
  hnh_copy(s_account_url, sizeof s_account_url, url);
  account_ops()->init(url);
}

// Pump -----------------------------------------------------------------------

static void desync_report_step() {
  if (!hnet_lobby_connected()) {
    g_hnh.desync_reported = 0;
    return;
  }
  // Before the handshake the send cannot go out, and a failed send is not
  // retried: wait for the lobby to be ready rather than lose the report.
  if (g_hnh.desync_reported || !g_hnh.h.fork_report || !hnet_lobby_ready()) return;
  uint32_t tick = 0, mine = 0, theirs = 0;
  const char* partition = nullptr;
  if (!g_hnh.h.fork_report(g_hnh.h.user, &tick, &partition, &mine, &theirs)) return;
  g_hnh.desync_reported = 1;  // a failed send is not retried on this connection
  HNetDesyncReport r = {};
  r.tick = tick;
  r.partition = partition && *partition ? partition : "?";
  r.mine = mine;
  r.theirs = theirs;
  r.host = hnet_lobby_is_host();
  r.mod_exempt = "";  // the exemption list comes from mod operations, none here
  if (hnet_lobby_report_desync(&r) == 0)
    fprintf(stderr,
            "netplay: reported a state fork at tick %u (%s), local %08x vs peer %08x -- this records that the two "
            "peers DIFFERED, not who was wrong\n",
            tick, r.partition, mine, theirs);
}

void hnh_cb_pump(void*) {
  if (!g_hnh.inited) return;
  halcyn_netplay_account_sync(g_hnh.lobby_url[0] ? g_hnh.lobby_url : hnet_lobby_default_url(), g_hnh.h.resolve_path,
                              g_hnh.h.user);
  hnet_account_pump();
  if (hnet_account_state() == 2) {
    const char* handle = hnet_account_handle();
    const char* shown = hnet_lobby_display_name();
    if (handle && *handle && (!shown || strcmp(handle, shown) != 0)) hnet_lobby_set_display_name(handle);
  }
  hnet_lobby_pump();
  hnh_mods_pump();
  desync_report_step();
  hnh_lan_pump_steps();
  if (g_hnh.h.auto_ready && hnet_lobby_in_lobby() && !hnet_lobby_is_host() && !hnet_lobby_local_ready())
    hnet_lobby_set_ready(1);
}
