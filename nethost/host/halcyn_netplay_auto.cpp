// The scripted lobby drive: one program hosts a named online lobby, another
// finds it in the list and joins, the host readies and starts, and both end
// with a filled launch record, all through the adapter's own table and
// without the launcher. Blocks the calling thread; every stage is logged
// with "[netplay selftest]". Time runs on the platform clock, so tests can
// drive the deadline instead of waiting for it.
#include <cstdio>
#include <cstring>

#include "launcher/halcyn_launcher.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_room.h"
#include "nethost/host/halcyn_netplay_internal.h"
#include "platform/clock.h"

namespace {

struct AutoRun {
  const HalcynLauncherCNetplayCallbacks* t;
  const char* role;
};

void stage(const AutoRun& r, const char* name) {
  const char* err = r.t->last_error ? r.t->last_error(r.t->context) : "";
  fprintf(stderr, "[netplay selftest] role=%s stage=%s members=%d ready=%d in_lobby=%d error=%s\n", r.role, name,
          hnet_lobby_member_count(), hnet_lobby_all_ready(), hnet_lobby_in_lobby(), err ? err : "");
  fflush(stderr);
}

int fail(const AutoRun& r, const char* name, int code) {
  stage(r, name);
  return code;
}

// The first listed row with this lobby name and this game; its id, or "".
bool find_row(const AutoRun& r, const char* lobby_name, char* id, size_t size) {
  const int n = r.t->list_count(r.t->context);
  for (int i = 0; i < n; i++) {
    HalcynLauncherCNetplayLobbyEntry row;
    if (!r.t->list_get(r.t->context, i, &row)) continue;
    if (strcmp(row.name, lobby_name) == 0 && strcmp(row.game, hnh_game_name()) == 0) {
      hnh_copy(id, size, row.id);
      return true;
    }
  }
  return false;
}

}  // namespace

int halcyn_netplay_host_auto_launch(const char* role, const char* player_name, const char* lobby_name, int timeout_ms,
                                    HalcynLauncherCNetplayLaunch* out) {
  if (!g_hnh.inited || !role || !lobby_name || !*lobby_name || !out) return -1;
  const bool host = strcmp(role, "host") == 0;
  if (!host && strcmp(role, "guest") != 0) return -1;
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  if (!t) return -1;
  const AutoRun r = {t, role};
  void* ctx = t->context;
  const uint64_t deadline = platform_tick_count_ms() + (uint64_t)(timeout_ms < 1000 ? 60000 : timeout_ms);

  memset(out, 0, sizeof *out);
  t->set_player_name(ctx, player_name && *player_name ? player_name : host ? "HostTest" : "GuestTest");
  if (t->connect(ctx) != 0) return fail(r, "connect_failed", -2);
  for (;;) {
    const char* id = hnet_lobby_player_id();
    if (id && *id) break;
    t->pump(ctx);
    if (!t->connected(ctx)) return fail(r, "handshake_disconnected", -3);
    if (platform_tick_count_ms() >= deadline) return fail(r, "welcome_timeout", -4);
    platform_delay_ms(10);
  }
  stage(r, "connected");

  HalcynLauncherCSettings options = {};
  if (host) {
    char endpoint[64] = "0.0.0.0:7777";
    if (t->create(ctx, lobby_name, endpoint, "", &options, 0, 2) != 0) return fail(r, "create_failed", -5);
  }
  bool ready_sent = false, start_sent = false, joined = false;
  uint64_t last_list = 0;
  bool listed = false;
  while (!t->launch_pending(ctx)) {
    t->pump(ctx);
    if (!t->connected(ctx)) return fail(r, "lobby_disconnected", -6);
    if (host) {
      if (!ready_sent && t->in_lobby(ctx) && t->member_count(ctx) > 1) {
        if (t->set_ready(ctx, 1) != 0) return fail(r, "ready_failed", -8);
        ready_sent = true;
        stage(r, "ready_sent");
      }
      if (ready_sent && !start_sent && t->all_ready(ctx)) {
        if (t->request_start(ctx, &options) != 0) return fail(r, "start_failed", -9);
        start_sent = true;
        stage(r, "start_sent");
      }
    } else if (!joined) {
      const uint64_t now = platform_tick_count_ms();
      if (!listed || now - last_list >= 500) {
        t->request_list(ctx);
        last_list = now;
        listed = true;
      }
      char id[40];
      if (find_row(r, lobby_name, id, sizeof id)) {
        if (t->join(ctx, id, "", "") != 0) return fail(r, "join_failed", -7);
        joined = true;
        stage(r, "join_sent");
      }
    }
    if (platform_tick_count_ms() >= deadline) return fail(r, "launch_timeout", -10);
    platform_delay_ms(10);
  }
  if (!t->fill_launch(ctx, out)) return fail(r, "invalid_launch", -11);
  fprintf(stderr, "[netplay selftest] role=%s stage=launch slot=%d session=%u bind=%s peer=%s\n", role, out->local_seat,
          out->session_id, out->bind_endpoint, out->peer_endpoint);
  fflush(stderr);
  return 0;
}
