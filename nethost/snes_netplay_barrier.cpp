// Admission barrier and frame pacing: the one gate every simulated frame of
// a match passes (run, wait, or end the match and go back to the lobby), the
// delay-mode starvation latch, the per-tick admission poll with the profile
// exchange, the frame finish, the connect wait and the catch-up budget.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/session.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"
#include "nethost/snes_rb_host.h"
#include "runtime/common_cpu_infra.h"

static snes_starvation_latch g_starv;
static int32_t s_wait_logged, s_ice_fail_logged, s_desync_logged;
// The stall watch: frames finished when last looked at, since when, and
// the last call (a caller that stopped calling starts the watch anew).
static uint32_t s_watch_frames;
static uint64_t s_watch_since_ms, s_watch_call_ms;
static uint32_t g_connect_wait_started_ms;
static char s_last_refusal[128];

constexpr uint32_t kNpProfileTimeoutMs = 30000;
constexpr uint32_t kNpLatchFromTick = 60;

void np_connect_wait_clear() { g_connect_wait_started_ms = 0; }
void snes_netplay_connect_wait_reset() { np_connect_wait_clear(); }
snes_starvation_latch snes_netplay_starvation() { return g_starv; }

// A whole decimal number from lo to hi, else def (also for unset or empty).
static int np_env_range(const char* name, int lo, int hi, int def) {
  const char* v = getenv(name);
  if (!v || !*v) return def;
  char* end = nullptr;
  const long n = strtol(v, &end, 10);
  if (*end || v[0] == '-' || v[0] == '+' || v[0] == ' ' || n < lo || n > hi) return def;
  return static_cast<int>(n);
}

static hnet_session_stats np_stats() {
  hnet_session_stats st;
  hnet_session_get_stats(g_np.session, &st);
  return st;
}

// ---- Poll admit and finish ---------------------------------------------------

// Test seam: SNES_NET_TEST_HOLD_PROFILE=1 keeps this side from looking at
// a settled exchange until the peer has gone, which is the order a loaded
// machine can bring about by chance.
static bool np_profile_held() {
  static const bool hold = [] {
    const char* v = getenv("SNES_NET_TEST_HOLD_PROFILE");
    return v && strcmp(v, "1") == 0;
  }();
  return hold && !hnet_session_peer_disconnected(g_np.session, 0);
}

// Hands the settled profile to the game; false when the game refuses it.
static bool np_profile_settle(uint32_t profile, uint32_t transcript) {
  g_profile_run.pending = 0;
  const snes_netplay_profile_caps& caps = snes_netplay_profile_caps_get();
  fprintf(stderr, "snes_netplay: execution profile=%u transcript=%08x qualification=%08x\n", profile, transcript,
          caps.qualification);
  // A refused match ends before its driver starts: the refusal is its last word.
  if (caps.settled && !caps.settled(profile, transcript)) {
    g_profile_run.declined = 1;
    return false;
  }
  return true;
}

static int np_profile_step() {
  uint32_t profile = 0, transcript = 0;
  const int status = hnet_session_profiles_status(g_np.session, &profile, &transcript);
  if (status < 0) {
    g_profile_run.refusal = "execution_profile_refused";
    snes_netplay_request_return_to_lobby();
    return 0;
  }
  if (static_cast<uint64_t>(np_now_ms() - g_profile_run.start_ms) > kNpProfileTimeoutMs) {
    g_profile_run.refusal = "execution_profile_timeout";
    snes_netplay_request_return_to_lobby();
    return 0;
  }
  if (status == 0 || np_profile_held()) return 0;
  if (!np_profile_settle(profile, transcript)) return 0;
  np_rollback_try_start();
  return 1;
}

// The peer left while the exchange was still open here. A peer that refused
// the settled profile says goodbye at once, and its goodbye can come before
// (or instead of) its decision: this side's own decision, made from the
// same offers, is the same, so this side refuses for the same reason rather
// than taking the goodbye for a peer that walked away. True when refused.
static bool np_profile_declined_on_leave() {
  uint32_t profile = 0, transcript = 0;
  if (!g_profile_run.pending || hnet_session_profiles_own(g_np.session, &profile, &transcript) != 1) return false;
  return !np_profile_settle(profile, transcript);
}

static int np_diag_return(int r) {
  snes_netplay_diag_tick();
  return r;
}

static int np_try_admit_delay() {
  if (!hnet_session_try_admit(g_np.session, hnet_session_sim_tick(g_np.session))) return np_diag_return(0);
  g_np.admitted = 1;
  snes_netplay_apply_host_sync();
  return np_diag_return(1);
}

// The menu is open: run on only up to its hold, and never while the state
// was replaced or a blob is still travelling either way.
static int np_poll_admit_menu() {
  hnet_session* s = g_np.session;
  if (g_np.menu_frozen || !g_np.hold_active || hnet_session_state_inbound_mask(s) ||
      hnet_session_state_pending_receivers(s))
    return np_diag_return(0);
  if (snes_netplay_rollback_active()) {
    snes_netplay_diag_tick();
    return snes_netplay_rb_poll_admit();
  }
  if (g_np.admitted) return 1;
  if (hnet_session_sim_tick(s) >= g_np.hold_tick) return np_diag_return(0);
  return np_try_admit_delay();
}

int snes_netplay_poll_admit() {
  if (!np_active()) return 1;
  np_pump_session();
  if (g_profile_run.declined) return 0;
  if (g_profile_run.pending && !np_profile_step()) return 0;
  if (!hnet_session_is_running(g_np.session)) {
    if (snes_netplay_rollback_active()) snes_netplay_rb_poll_admit();
    return np_diag_return(0);
  }
  if (!g_np.sram_done) {
    // A guest with save RAM runs only on the host's copy of it.
    if (!g_sram || g_sram_size <= 0) g_np.sram_done = 1;
    else if (!snes_netplay_is_host()) return np_diag_return(0);
  }
  if (g_np.menu_state != 0) return np_poll_admit_menu();
  if (hnet_session_state_busy(g_np.session) || g_np.load_sync != 0) return np_diag_return(0);
  if (snes_netplay_rollback_active()) {
    snes_netplay_diag_tick();
    return snes_netplay_rb_poll_admit();
  }
  if (g_np.admitted) return 1;
  return np_try_admit_delay();
}

void snes_netplay_finish_frame() {
  if (!np_active()) return;
  if (snes_netplay_rollback_active()) {
    snes_netplay_rb_finish_frame();
    g_np.frames_finished++;
  } else if (g_np.admitted) {
    hnet_session_advance(g_np.session);
    g_np.frames_finished++;
    g_np.admitted = 0;
    g_np.sampled = 0;
  }
}

int snes_netplay_state_barrier() {
  if (!np_active()) return 0;
  if (g_np.menu_state != 0 || g_np.load_sync != 0 || hnet_session_state_busy(g_np.session)) return 1;
  const hnet_session_stats st = np_stats();
  return st.xfer_busy || st.stall == HNET_STALL_STATE_XFER ? 1 : 0;
}

int snes_netplay_connect_timed_out(uint32_t timeout_ms) {
  if (!timeout_ms || !np_active()) return 0;
  if (hnet_session_is_running(g_np.session)) {
    np_connect_wait_clear();
    return 0;
  }
  const uint32_t now = np_ticks_ms();
  if (!g_connect_wait_started_ms) {
    g_connect_wait_started_ms = now ? now : 1;
    return 0;
  }
  return static_cast<uint32_t>(now - g_connect_wait_started_ms) >= timeout_ms ? 1 : 0;
}

int snes_host_catchup_budget() {
  if (!np_active() || snes_netplay_rollback_active()) return 0;
  const int cap = np_env_range("SNES_NET_CATCHUP_CAP", 1, 64, 0);
  if (!cap) return 0;
  const int delay = g_np.delay > 0 ? g_np.delay : 0;
  int want = snes_netplay_remote_lead() - delay;
  const int burst = g_starv.burst_frames > 0 ? g_starv.burst_frames : 0;
  if (want < burst) want = burst;
  return want < cap ? want : cap;
}

const char* snes_host_connect_timeout_error_code(int ice) { return ice ? "connect_timeout_ice" : "connect_timeout_lan"; }

const char* snes_host_connect_timeout_message(int ice) {
  return ice ? "Could not establish an online connection to the other player within 30 seconds.\n\nAllow the game "
               "through the Windows firewall, make sure both players are still in the lobby, then rejoin and retry."
             : "Could not establish a direct connection to the other player within 30 seconds.\n\nCheck the lobby "
               "address, firewall, and that both players are still connected, then rejoin and retry.";
}

// ---- Barrier ----------------------------------------------------------------

const char* snes_netplay_last_refusal() { return s_last_refusal; }

static int np_leave(const char* reason, int launched, int* run_flag) {
  s_last_refusal[0] = '\0';
  memset(&g_starv, 0, sizeof g_starv);
  snes_netplay_soft_exit_to_lobby(reason, launched);
  np_connect_wait_clear();
  s_desync_logged = s_wait_logged = 0;
  if (run_flag) *run_flag = 0;
  return 0;
}

static int np_refuse(int launched, int* run_flag) {
  const char* why = snes_netplay_refusal();
  char reason[128];
  snprintf(reason, sizeof reason, "%s", why && *why ? why : "refused");
  fprintf(stderr, "snes_netplay: match refused (%s) at sim=%u — leaving the match%s\n", reason, snes_netplay_sim_tick(),
          launched ? "; returning both players to the lobby" : "");
  if (launched) snes_host_lobby_set_runtime_error(reason);
  const int r = np_leave(reason, launched, run_flag);
  snprintf(s_last_refusal, sizeof s_last_refusal, "%s", reason);
  return r;
}

// A running match that finished no frame for longer than the peer-gone
// budget while the peers are still heard (a silent link ends the match on
// its own). Waits that end by themselves or have their own limit do not
// count: the synced menu, a load sync or state transfer, the profile
// exchange, an input desync (it waits for the player).
static bool np_stalled_too_long(uint32_t budget) {
  const uint64_t now = np_now_ms();
  const bool excused = !snes_netplay_is_running() || g_profile_run.pending || snes_netplay_state_barrier() ||
                       snes_netplay_input_desync(nullptr, nullptr, nullptr);
  const bool called_lately = s_watch_call_ms && now - s_watch_call_ms < 1000;
  s_watch_call_ms = now;
  if (excused || !called_lately || g_np.frames_finished != s_watch_frames) {
    s_watch_frames = g_np.frames_finished;
    s_watch_since_ms = now;
    return false;
  }
  return now - s_watch_since_ms > budget;
}

static int np_leave_stalled(uint32_t budget, int launched, int* run_flag) {
  const hnet_session_stats st = np_stats();
  fprintf(stderr,
          "snes_netplay: no frame for %u ms at sim=%u (stall=%s) while the peers are still heard — leaving the "
          "match%s\n",
          budget, snes_netplay_sim_tick(), hnet_admit_stall_name(static_cast<int>(st.stall)),
          launched ? "; returning both players to the lobby" : "");
  if (launched) snes_host_lobby_set_runtime_error("stall_timeout");
  s_watch_call_ms = 0;
  return np_leave("stall_timeout", launched, run_flag);
}

static int np_latch_dropped() {
  g_starv.latched = g_starv.enter_count = g_starv.exit_count = g_starv.latch_logged = g_starv.cleared_pending = 0;
  return 0;
}

// Delay mode: hold the game while the remote inputs run dry, until a margin
// has built up again.
static int np_starvation_step() {
  const int enter = np_env_range("SNES_NET_STARVATION_ENTER_FRAMES", 0, 64, 4);
  const int exit = np_env_range("SNES_NET_STARVATION_EXIT_FRAMES", 0, 64, 3);
  if (snes_netplay_sim_tick() < kNpLatchFromTick) return snes_netplay_poll_admit() ? 1 : 0;
  const int delay = g_np.delay > 0 ? g_np.delay : 0;
  if (g_starv.latched) {
    snes_netplay_pump();
    if (snes_netplay_state_barrier()) return np_latch_dropped();
    const int threshold = np_env_range("SNES_NET_STARVATION_EXIT_HR_LEAD", 0, 64, 0) + delay;
    if (snes_netplay_remote_lead() < threshold) {
      g_starv.exit_count = 0;
      return 0;
    }
    if (++g_starv.exit_count < exit) return 0;
    g_starv.latched = g_starv.exit_count = g_starv.latch_logged = 0;
    g_starv.cleared_pending = 1;
  }
  if (snes_netplay_poll_admit()) {
    g_starv.enter_count = 0;
    if (!g_starv.cleared_pending) return 1;
    g_starv.cleared_pending = 0;
    const int burst = np_env_range("SNES_NET_STARVATION_RECOVERY_BURST", 1, 64, 0);
    g_starv.burst_frames = burst;
    g_starv.burst_active = burst ? 1 : 0;
    if (burst)
      fprintf(stderr, "snes_netplay: delay_sync_starvation cleared sim=%u lead=%d D=%d — recovery burst %d\n",
              snes_netplay_sim_tick(), snes_netplay_remote_lead(), delay, burst);
    else
      fprintf(stderr, "snes_netplay: delay_sync_starvation cleared sim=%u lead=%d D=%d — resume 1:1 (rebuild input buffer)\n",
              snes_netplay_sim_tick(), snes_netplay_remote_lead(), delay);
    return 1;
  }
  g_starv.cleared_pending = 0;
  if (snes_netplay_state_barrier()) {
    g_starv.enter_count = 0;
    return 0;
  }
  if (++g_starv.enter_count < enter) return 0;
  g_starv.latched = 1;
  g_starv.enter_count = 0;
  if (!g_starv.latch_logged) {
    fprintf(stderr, "snes_netplay: delay_sync_starvation latched sim=%u lead=%d D=%d (enter=%d)\n", snes_netplay_sim_tick(),
            snes_netplay_remote_lead(), delay, enter);
    g_starv.latch_logged = 1;
  }
  return 0;
}

static int np_quit_event(const snes_host_barrier_opts* opts) {
  int event = 0;
  if (opts->poll_event) opts->poll_event(opts->user, &event);
  return event;
}

int snes_host_barrier_admit(int launched, int* run_flag, const snes_host_barrier_opts* opts) {
  if (!np_active()) {
    memset(&g_starv, 0, sizeof g_starv);
    return 0;
  }
  if (!opts || !opts->sample) return 0;
  const uint32_t budget = opts->peer_gone_ms ? opts->peer_gone_ms : 1500;
  const uint32_t timeout = opts->connect_timeout_ms;
  if (snes_netplay_return_to_lobby_requested()) return np_refuse(launched, run_flag);
  if ((snes_netplay_draining() || snes_netplay_rollback_active()) && snes_netplay_peer_disconnected(budget)) {
    snes_netplay_poll_admit();  // lets the driver notice the loss
    if (snes_netplay_return_to_lobby_requested()) return np_refuse(launched, run_flag);
  }
  if (snes_netplay_quiesced()) {
    fprintf(stderr, "snes_netplay: rollback drained — exiting\n");
    return np_leave("quiesced", launched, run_flag);
  }
  if (snes_netplay_peer_disconnected(budget)) {
    if (np_profile_declined_on_leave()) return 0;
    snes_netplay_log_peer_disconnect(budget);
    // A peer that left before the first frame refused or abandoned the
    // launch: this side's room says so rather than nothing.
    if (launched && g_np.frames_finished == 0) snes_host_lobby_set_runtime_error("peer_left_at_start");
    np_leave("peer_disconnect", launched, run_flag);
    s_ice_fail_logged = 0;
    return 0;
  }
  if (timeout && !snes_netplay_is_running()) {
    if (!s_wait_logged) {
      fprintf(stderr, "snes_netplay: waiting for peer transport=%s timeout=%ums\n", snes_netplay_transport_name(), timeout);
      s_wait_logged = 1;
    }
    if (snes_netplay_ice_failed() && !s_ice_fail_logged) {
      fprintf(stderr, "snes_netplay: ICE FAILED while waiting for peer — STUN/TURN path unusable (check Coturn / firewall)\n");
      s_ice_fail_logged = 1;
    }
    if (snes_netplay_connect_timed_out(timeout)) {
      if (opts->on_connect_timeout) opts->on_connect_timeout(opts->user);
      np_leave("connect_timeout", launched, run_flag);
      s_ice_fail_logged = 0;
      return 0;
    }
  } else {
    s_wait_logged = s_ice_fail_logged = 0;
  }
  uint32_t tick = 0, local = 0, remote = 0;
  if (snes_netplay_input_desync(&tick, &local, &remote)) {
    if (!s_desync_logged) {
      fprintf(stderr, "snes_netplay: INPUT desync tick=%u local=%08x remote=%08x — stalled\n", tick, local, remote);
      s_desync_logged = 1;
    }
    const int event = np_quit_event(opts);
    if (!event) return 0;
    return np_leave(event == 2 ? "sdl_quit" : "escape", launched, run_flag);
  }
  s_desync_logged = 0;
  if (np_stalled_too_long(budget)) return np_leave_stalled(budget, launched, run_flag);
  snes_netplay_stage_local(opts->sample(opts->user));
  if (const int event = np_quit_event(opts)) return np_leave(event == 2 ? "sdl_quit" : "escape", launched, run_flag);
  if (g_starv.burst_active) g_starv.burst_frames = g_starv.burst_active = 0;
  if (snes_netplay_rollback_active()) {
    const int r = snes_netplay_poll_admit();
    if (snes_netplay_return_to_lobby_requested()) return np_refuse(launched, run_flag);
    return r;
  }
  return np_starvation_step();
}
