// Rollback admission scheduler: binding, settings, consumption mode, time
// sync, the missing-row decision with its grace rule, the prediction-cap
// freeze and adaptive delay, auto delay and the cushion rebuild. The
// periodic diagnostic lines live in rb_sched_diag.cpp.
#include "net/rollback/rb_sched.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/rollback/rb_sched_internal.h"
#include "net/session.h"

static hnet_sched_ctx g_builtin;
// Never null: a null context selects the built-in one, so the readers below use it without a test.
static hnet_sched_ctx* g_ctx = &g_builtin;

hnet_sched_ctx* hnet_sched_make_current(hnet_sched_ctx* ctx) {
  hnet_sched_ctx* old = g_ctx;
  g_ctx = ctx ? ctx : &g_builtin;
  // The built-in context is reported as null, and passing null back selects it again, so a caller
  // can always restore the context it replaced with the returned value.
  return old == &g_builtin ? nullptr : old;
}

hnet_sched_ctx* hnet_sched_current() { return g_ctx; }

// ---- Settings (read once per process) -------------------------------------

static hnet_sched_settings g_set;
static bool g_set_read;

// The first name wins when it holds any text. An empty value counts as unset and falls through to
// the second name.
static const char* env_pick(const char* rbe, const char* psx) {
  const char* v = getenv(rbe);
  if (v && *v) return v;
  v = getenv(psx);
  return v && *v ? v : nullptr;
}

static bool parse_int(const char* v, long* out) {
  if (!v || !*v) return false;
  char* end = nullptr;
  long x = strtol(v, &end, 10);
  // The whole string must be a decimal number: "12" parses, "12ms" does not, and *out is then left
  // alone.
  if (!end || *end) return false;
  *out = x;
  return true;
}

// Missing or malformed text gives the default. The optional flag tells an explicit value from a
// default that happens to equal it.
static int env_int(const char* rbe, const char* psx, int def, bool* set = nullptr) {
  long x = 0;
  bool ok = parse_int(env_pick(rbe, psx), &x);
  if (set) *set = ok;
  return ok ? (int)x : def;
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

const hnet_sched_settings& sched_settings() {
  // The values are cached at first use, so later changes to the environment have no effect.
  if (g_set_read) return g_set;
  g_set_read = true;
  g_set.zero_delay = env_int("RBE_RB_ZERO_DELAY", "PSX_RB_ZERO_DELAY", 0) != 0;
  g_set.timesync = env_int("RBE_RB_TIMESYNC", "PSX_RB_TIMESYNC", 1) != 0;
  g_set.auto_delay = env_int("RBE_RB_AUTO_DELAY", "PSX_RB_AUTO_DELAY", 1) != 0;
  g_set.adapt_delay = env_int("RBE_RB_ADAPT_DELAY", "PSX_RB_ADAPT_DELAY", 1) != 0;
  g_set.gap1_invent = env_int("RBE_RB_GAP1_INVENT", "PSX_RB_GAP1_INVENT", 1) != 0;
  bool flat = false;
  int cap = env_int("RBE_RB_GAP1_GRACE_MS", "PSX_RB_GAP1_GRACE_MS", 0, &flat);
  // Any parsable number turns on the flat cap, even 0, which makes gap1_rule invent without
  // waiting. That is why the presence flag is kept apart from the value.
  g_set.gap1_flat = flat;
  g_set.gap1_cap_ms = clampi(cap, 0, 40);
  g_set.grace_floor_ms = clampi(env_int("RBE_RB_INVENT_GRACE_MS", "PSX_RB_INVENT_GRACE_MS", 8), 0, 200);
  const char* diag = env_pick("RBE_CROSS_OS_PACING_DIAG", "PSX_NETPLAY_CROSS_OS_PACING_DIAG");
  g_set.cross_os_diag = diag && strcmp(diag, "1") == 0;

  if (g_set.zero_delay)
    fprintf(stderr, "rbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — no "
                    "cushion, permanent pred_depth 1)\n");
  else
    fprintf(stderr, "rbe: consumption REAL-DELAY (§44: guest tick T plays wire T; local sample stored at T+D — D is "
                    "a real cushion; RBE_RB_ZERO_DELAY=1 restores legacy)\n");
  if (g_set.auto_delay)
    fprintf(stderr, "rbe: auto delay ON (§57: D provisioned from arrival misses/lateness, host-proposed; "
                    "RBE_RB_AUTO_DELAY=0 off)\n");
  fprintf(stderr, "rbe: gap1 invent %s (short grace then invent while remote_lead healthy%s)\n",
          g_set.gap1_invent ? "ON" : "OFF", g_set.gap1_invent ? "" : "; RBE_RB_GAP1_INVENT=0");
  if (g_set.gap1_flat)
    fprintf(stderr, "rbe: gap1 invent grace cap=%d ms (RBE_RB_GAP1_GRACE_MS override; §28 adaptive split disabled)\n",
            g_set.gap1_cap_ms);
  else
    fprintf(stderr, "rbe: gap1 invent grace: adaptive §28 split (healthy/advancing tip waits a few ms; stale tip "
                    "invents now; RBE_RB_GAP1_GRACE_MS forces a flat cap)\n");
  fprintf(stderr, "rbe: invent grace floor=%d ms (minimum stall before hold-last invent; RBE_RB_INVENT_GRACE_MS — "
                  "actual per-stall budget scales up from measured/synth RTT, see 'rb invent grace budget' lines; "
                  "gap=1 uses a short cap, see §23)\n",
          g_set.grace_floor_ms);
  return g_set;
}

// ---- Binding reads ---------------------------------------------------------

hnet_sched_ctx& sched_ctx() { return *g_ctx; }

// Without a bound clock the time stays 0, so no interval ever elapses.
uint32_t sched_now() {
  const hnet_sched_binding& b = g_ctx->b;
  return b.now_ms ? b.now_ms(b.user) : 0;
}
uint32_t sched_rtt_raw() {
  const hnet_sched_binding& b = g_ctx->b;
  return b.rtt_ms ? b.rtt_ms(b.user) : 0;
}
// The binding holds pointers to the host's variables, so each call reads the current delay, and
// the pointed-to storage must live as long as the binding.
int sched_delay() { return g_ctx->b.delay ? *g_ctx->b.delay : 0; }
int sched_pred() { return g_ctx->b.prediction ? *g_ctx->b.prediction : 0; }
int sched_seat() { return g_ctx->b.seat ? (int)*g_ctx->b.seat : 0; }
hnet_session* sched_session() { return g_ctx->b.session ? *g_ctx->b.session : nullptr; }
static bool hook(int (*fn)(void*)) { return fn && fn(g_ctx->b.user) != 0; }
bool sched_episode() { return hook(g_ctx->b.episode_active); }
bool sched_tip_hold() { return hook(g_ctx->b.tip_holding); }
bool sched_media() { return hook(g_ctx->b.media_hold); }
bool sched_no_invent() { return hook(g_ctx->b.lockstep_no_invent); }
// Needs both the process setting and the absence of the temporary shut-off that note_mispredict
// arms.
bool sched_timesync_on() { return sched_settings().timesync && !g_ctx->timesync_off; }

// The millisecond floor the grace and runway rules put under rtt.
uint32_t sched_rtt_floor_k() {
  int d = sched_delay();
  // About a quarter of a 17 ms tick per tick of delay, capped at 24: D=3 gives 12, D=5 gives 21,
  // D=6 would give 25 and is held to 24. Without a delay it is 17.
  return d > 0 ? (uint32_t)(17 * d / 4 < 24 ? 17 * d / 4 : 24) : 17u;
}

static uint32_t max3(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t m = a > b ? a : b;
  return m > c ? m : c;
}

// Whether a deadline (an armed flag plus a time) still lies ahead.
static bool ahead(int32_t armed, uint32_t until, uint32_t now) { return armed && (int32_t)(until - now) > 0; }

// Deadlines are compared by signed difference, which survives clock wrap but would read a very old
// deadline as lying ahead again. Dropping the flag once the time has passed prevents that, so the
// entry points that consult these flags call this first.
static void expire_timers(hnet_sched_ctx& c, uint32_t now) {
  if (c.timesync_off && !ahead(c.timesync_off, c.timesync_off_until, now)) c.timesync_off = 0;
  if (c.grace_off && !ahead(c.grace_off, c.grace_off_until, now)) c.grace_off = 0;
  if (c.shrink && !ahead(c.shrink, c.shrink_until, now)) c.shrink = 0;
}

// ---- Binding and session state ------------------------------------------------

static void reset_session_state(hnet_sched_ctx& c) {
  // The cleared range depends on member order in the struct: everything from stall_tag up to, but
  // not including, grace. Where a new member is placed decides whether a session reset zeroes it.
  size_t from = offsetof(hnet_sched_ctx, stall_tag);
  size_t to = offsetof(hnet_sched_ctx, grace);
  memset(reinterpret_cast<char*>(&c) + from, 0, to - from);
  // Minima and maxima start at the opposite extreme so that the first sample replaces them. Zero
  // would hide a lead that stays positive. This must follow the memset.
  c.ar_lead_min = c.pc_lead_min = c.sc_lead_min = INT32_MAX;
  c.pc_lead_max = c.sc_lead_max = INT32_MIN;
  c.sc_slack_min = UINT32_MAX;
}

// Binding also resets the session state, so measurements from one session do not leak into the
// next. The struct is copied, but what its pointers refer to is not. A null binding leaves every
// hook and pointer empty.
void hnet_sched_bind(const hnet_sched_binding* binding) {
  hnet_sched_ctx& c = sched_ctx();
  reset_session_state(c);
  if (binding)
    c.b = *binding;
  else
    c.b = hnet_sched_binding{};
}

void hnet_sched_reset_session() { reset_session_state(sched_ctx()); }

int hnet_sched_real_delay_enabled() { return sched_settings().zero_delay ? 0 : 1; }

// With real delay the wire tick equals the sim tick. In legacy mode the delay is added here: sim
// 100 with D=3 plays wire 103. A missing or negative delay adds nothing.
uint32_t hnet_sched_wire_for_sim(uint32_t sim_tick) {
  if (hnet_sched_real_delay_enabled()) return sim_tick;
  if (!g_ctx->b.delay || *g_ctx->b.delay < 0) return sim_tick;
  return sim_tick + (uint32_t)clampi(*g_ctx->b.delay, 0, 255);
}

void hnet_sched_sync_delay_from_session() {
  hnet_sched_ctx& c = sched_ctx();
  hnet_session* s = sched_session();
  if (!s || !c.b.delay) return;
  unsigned committed = hnet_session_committed_delay(s);
  // A committed delay below 2 is not adopted, so the bound value stays as it is.
  if (committed < 2) return;
  // Rollback with real delay runs at no less than 3. The raise is applied on every call but logged
  // once per session.
  if (committed == 2 && c.b.rollback_flag && *c.b.rollback_flag && hnet_sched_real_delay_enabled()) {
    if (!c.floor_logged) {
      c.floor_logged = 1;
      fprintf(stderr, "rbe: delay floor %u → %u (rollback min D; lobby seed was undersized)\n", 2u, 3u);
    }
    committed = 3;
  }
  if ((int)committed != *c.b.delay) {
    fprintf(stderr, "rbe: delay committed %d → %u (session)\n", *c.b.delay, committed);
    *c.b.delay = (int32_t)committed;
  }
}

// ---- Stall tag -----------------------------------------------------------------

void hnet_sched_set_admit_stall(const char* tag) {
  hnet_sched_ctx& c = sched_ctx();
  if (!tag || !*tag) {
    c.stall_tag[0] = 0;
    return;
  }
  // A tag longer than the buffer is cut, and the copy means the caller's string need not outlive
  // the call.
  snprintf(c.stall_tag, sizeof c.stall_tag, "%s", tag);
}

void hnet_sched_clear_admit_stall() { sched_ctx().stall_tag[0] = 0; }
const char* hnet_sched_admit_stall_tag() { return sched_ctx().stall_tag; }

// ---- Pre-admit -------------------------------------------------------------------

static void note_tip_arrival(hnet_sched_ctx& c, uint32_t tip, uint32_t now) {
  // Repeated reports of the same tip are skipped, so tip_change_ms keeps the time of the last real
  // change, from which gap1_rule judges freshness.
  if (c.tip_seen && tip == c.last_tip) return;
  if (c.tip_seen) {
    uint32_t dt = now - c.tip_change_ms;
    // Moving average with a quarter weight on the new interval: 20 ms against an average of 16
    // gives (20 + 48) / 4 = 17. Intervals outside 1 to 250 ms are left out so that a pause does
    // not distort it.
    if (dt >= 1 && dt <= 250) c.tip_ema = c.tip_ema ? (dt + 3 * c.tip_ema) / 4 : dt;
    c.tip_advanced = 1;
  }
  c.tip_seen = 1;
  c.last_tip = tip;
  c.tip_change_ms = now;
}

// Returns true while the pacing deadline holds the frame.
static bool timesync_pace(hnet_sched_ctx& c, uint32_t wire, uint32_t now) {
  // Pacing pays off debt_ms, which ahead_streak and note_mispredict build up, by holding frames
  // for a few milliseconds each.
  if (sched_episode() || !sched_timesync_on()) return false;
  if (sched_media()) {
    // Debt gathered before a media hold is dropped, not paid afterwards.
    c.debt_ms = 0;
    c.pacing = 0;
    return false;
  }
  // This part runs once per wire tick. Further polls of the same tick skip to the deadline test
  // below, otherwise each poll would take another slice of debt.
  if (!c.wire_seen || wire != c.last_wire) {
    uint32_t dt = now - c.last_wire_ms;
    // Only a step to the directly following wire tick measures the tick length, since a jump would
    // span several ticks.
    if (c.wire_seen && wire == c.last_wire + 1 && dt >= 1 && dt <= 250)
      c.tick_est = c.tick_est ? (dt + 7 * c.tick_est) / 8 : dt;
    c.wire_seen = 1;
    c.last_wire = wire;
    c.last_wire_ms = now;
    if (c.debt_ms > 0) {
      // At most 6 ms is paid per tick, so a debt of 15 ms is spread as 6, 6 and 3.
      uint32_t s = c.debt_ms < 6 ? c.debt_ms : 6;
      c.debt_ms -= s;
      c.pace_until = now + s;
      c.pacing = 1;
      if (!c.pacing_logged || c.debt_ms == 0)
        fprintf(stderr, "rbe: timesync pacing (debt=%u ms tick=%u ms — shaving <=6 ms/tick)\n", c.debt_ms, c.tick_est);
      c.pacing_logged = c.debt_ms > 0;
    }
  }
  if (c.pacing && (int32_t)(c.pace_until - now) > 0) {
    hnet_sched_set_admit_stall("timesync_pace");
    return true;
  }
  c.pacing = 0;
  return false;
}

// A negative remote lead, tick after tick, is taken as this side running ahead of the peer. Any
// condition that makes the lead meaningless for timing, such as an episode or media hold, restarts
// the count.
static void ahead_streak(hnet_sched_ctx& c, int32_t lead) {
  bool run = sched_timesync_on() && !sched_media() && !sched_episode() && !sched_tip_hold() && !sched_no_invent() &&
             lead < 0;
  if (!run) {
    c.ahead_streak = 0;
    return;
  }
  c.ahead_streak++;
  // Debt is added at streaks of 8, 12, 16 and so on. With a 16 ms tick each step is 8 ms and the
  // total stops at 48; with no estimate yet the step is 8 and the limit 50.
  if (c.ahead_streak > 7 && c.ahead_streak % 4 == 0) {
    uint32_t add = c.tick_est ? (uint32_t)clampi((int)c.tick_est / 2, 4, 12) : 8u;
    uint32_t cap = c.tick_est ? 3 * c.tick_est : 50u;
    c.debt_ms = c.debt_ms + add > cap ? cap : c.debt_ms + add;
    c.n.debt_added += add;
  }
}

static void arrival_gather(hnet_sched_ctx& c, uint32_t sim, int32_t lead) {
  // Counts each sim tick once however often a held frame is polled. The tick is marked before the
  // filter below, so one rejected at first is not sampled on a later poll.
  if (c.ar_sim_seen && sim == c.ar_last_sim) return;
  c.ar_sim_seen = 1;
  c.ar_last_sim = sim;
  // Leads measured during an episode, or more than 31 ticks either way, say nothing about normal
  // arrival and would skew the average.
  if (sched_episode() || sched_tip_hold() || lead < -31 || lead > 31) return;
  c.ar_ticks++;
  c.ar_lead_sum += lead;
  if (lead < c.ar_lead_min) c.ar_lead_min = lead;
}

// Computes the delay the measured window calls for, or -1 with fewer than 120 ticks. For example,
// D=4 with 12 misses in 300 ticks (40 per thousand), 12 late rows totalling 240 ms, a 17 ms tick
// and lead_min -1: the average of 20 ms rounds up to 2 ticks, the lead also asks for 2, and the
// target is 6.
int hnet_sched_auto_delay_target(int delay, int mode, uint32_t ticks, uint32_t misses, uint32_t late_n,
                                 uint32_t late_sum_ms, int32_t lead_min, uint32_t tick_est_ms) {
  if (ticks < 120) return -1;
  uint32_t miss_pm = misses * 1000u / ticks;
  int target = delay;
  if (miss_pm < 21 || late_n == 0) {
    // The delay drops only after a window without a single miss, and keeps 2 ticks of the smallest
    // lead: D=6 with lead_min 4 gives 4, before the lower limit is applied.
    if (miss_pm == 0 && lead_min > 2) target -= lead_min - 2;
  } else {
    uint32_t t = tick_est_ms ? tick_est_ms : 17;
    uint32_t late_avg = late_sum_ms / late_n;
    int a = (int)((late_avg + t - 1) / t);
    // Average lateness alone adds at most 2 ticks. A deeply negative smallest lead can raise that,
    // up to 4 per evaluation.
    if (a > 2) a = 2;
    int need = 1 - lead_min > 1 ? 1 - lead_min : 1;
    if (a < need) a = need;
    if (a > 4) a = 4;
    target = delay + a;
  }
  // The range is applied last, so a delay already under the lower limit is raised to it even when
  // nothing was missed.
  int lowest = mode ? 6 : 3;
  if (target < lowest) target = lowest;
  if (target > 16) target = 16;
  return target;
}

static void auto_delay_reset_agreement(hnet_sched_ctx& c) {
  c.ad_agree_dir = 0;
  c.ad_agree_count = 0;
}

// Turns a target into a request only after enough evaluations agree on the direction. A target
// equal to the current delay, or a change of direction, starts the count again.
static void auto_delay_propose(hnet_sched_ctx& c, int target, uint32_t now, uint32_t ticks, uint32_t misses,
                               uint32_t late_n, uint32_t late_sum, uint32_t late_max, double lead_avg, int lead_min) {
  int d = sched_delay();
  if (target == d) {
    auto_delay_reset_agreement(c);
    return;
  }
  int dir = target > d ? 1 : -1;
  if (dir != c.ad_agree_dir) {
    c.ad_agree_dir = dir;
    c.ad_agree_count = 0;
    c.ad_agree_target = target;
  }
  c.ad_agree_count++;
  // Of agreeing decreases, the one that gives up the least delay wins.
  if (dir < 0 && target > c.ad_agree_target) c.ad_agree_target = target;
  // For increases the newest target replaces the earlier one, since it reflects the latest
  // arrivals.
  if (dir > 0) c.ad_agree_target = target;
  // The first change of a session goes through on one evaluation; after that two in a row must
  // agree, which keeps the delay from swinging back and forth.
  uint32_t needed = c.ad_ever_changed ? 2 : 1;
  if (c.ad_agree_count < needed) return;
  // Decreases wait until 30 seconds after the last change or freeze. These returns keep the
  // agreement, so a decrease that is still wanted can go out at the first evaluation after the
  // wait.
  if (dir < 0) {
    if (c.ad_ever_changed && now - c.ad_last_change_ms < 30000) return;
    if (c.freeze_seen && now - c.last_freeze_ms < 30000) return;
  }
  int proposal = c.ad_agree_target;
  if (hnet_session_request_delay_change(sched_session(), proposal) == 1) {
    fprintf(stderr,
            "rbe: auto delay %d → %d (arrival: miss=%u/%u (%u‰) late avg=%ums max=%ums n=%u lead_avg=%.2f "
            "lead_min=%d transit_est=%.2f ticks)\n",
            d, proposal, misses, ticks, misses * 1000u / ticks, late_n ? late_sum / late_n : 0u, late_max, late_n,
            lead_avg, lead_min, c.transit_x16 / 16.0);
    c.ad_ever_changed = 1;
    c.ad_last_change_ms = now;
  }
  // Agreement is cleared whether or not the session took the request, so a refused proposal has to
  // be earned again.
  auto_delay_reset_agreement(c);
}

static void auto_delay(hnet_sched_ctx& c, uint32_t now) {
  if (!sched_settings().auto_delay || !sched_session() || !hnet_sched_real_delay_enabled()) return;
  // The first call only starts the clock, so the first evaluation has a full window behind it.
  if (!c.ad_started) {
    c.ad_started = 1;
    c.ad_eval_ms = now;
    return;
  }
  // During a media hold the window is left open and its counters are kept, not judged.
  if (now - c.ad_eval_ms < 5000 || sched_media()) return;
  c.ad_eval_ms = now;
  uint32_t ticks = c.ar_ticks, misses = c.ar_misses, late_n = c.ar_late_n, late_sum = c.ar_late_sum;
  uint32_t late_max = c.ar_late_max;
  int64_t lead_sum = c.ar_lead_sum;
  int32_t lead_min = c.ar_lead_min;
  // The counters were copied above and are cleared before any of the returns below, so each window
  // starts from zero even when this one is too thin to use.
  c.ar_ticks = c.ar_misses = c.ar_late_n = c.ar_late_sum = c.ar_late_max = 0;
  c.ar_lead_sum = 0;
  c.ar_lead_min = INT32_MAX;
  int d = sched_delay();
  if (ticks < 120) {
    auto_delay_reset_agreement(c);
    return;
  }
  double lead_avg = (double)lead_sum / ticks;
  // Transit is estimated in sixteenths of a tick from the lead missing against D-1: D=4 with an
  // average lead of 1.5 gives 48 - 24 = 24, or 1.5 ticks. The clamp limits it to 12 ticks.
  int x = clampi((int)lround((d - 1) * 16 - 16 * lead_avg), 0, 192);
  c.transit_x16 = c.transit_valid ? (x + 7 * c.transit_x16) / 8 : x;
  c.transit_valid = 1;
  // Only seat 0 proposes, so peers do not send competing requests. The others still need the
  // transit estimate above for cushion_check.
  if (sched_seat() != 0) return;
  int target = hnet_sched_auto_delay_target(d, c.b.mode, ticks, misses, late_n, late_sum, lead_min, c.tick_est);
  auto_delay_propose(c, target, now, ticks, misses, late_n, late_sum, late_max, lead_avg, lead_min);
}

// Highest lead that still counts as a normal cushion. With D=3, P=0 gives 7, P=1 gives 5 because
// of the D+2 minimum, and P=6 gives 9.
static int cushion_hi() {
  int d = sched_delay(), p = sched_pred();
  int hi = p > 0 ? d + p : d + 4;
  return hi < d + 2 ? d + 2 : hi;
}

// Clears the rebuild flag set at an episode boundary; until then on_remote_miss refuses to invent.
// A lead between D and the upper bound ends the rebuild at once.
static void cushion_check(hnet_sched_ctx& c, int32_t lead, uint32_t now) {
  if (!c.rebuild || sched_episode()) return;
  int d = sched_delay(), hi = cushion_hi();
  if (lead >= d && lead <= hi) {
    fprintf(stderr, "rbe: cushion rebuilt FULL remote_lead=%d D=%d\n", lead, d);
    c.rebuild = 0;
    c.catchup_armed = 0;
    return;
  }
  // On a slow link the lead may never reach D, so a lower goal is derived from transit: D=4 with
  // 1.5 ticks rounds to 2 and leaves 1. Without an estimate the goal is D-1.
  int achievable = d - 1;
  if (c.transit_valid) achievable = d - (int)lround(c.transit_x16 / 16.0) - 1;
  if (achievable < 1) achievable = 1;
  uint32_t held = now - c.rebuild_start_ms;
  // The lower goal is accepted only after 400 ms, which gives the full cushion a chance to form
  // first.
  if (lead >= achievable && lead < d && held >= 400) {
    fprintf(stderr, "rbe: cushion rebuilt ACH remote_lead=%d achievable=%d D=%d transit_est=%.2f held=%ums\n", lead,
            achievable, d, c.transit_x16 / 16.0, held);
    c.rebuild = 0;
    c.catchup_armed = 0;
    return;
  }
  // A lead above the bound is not a rebuilt cushion, so the flag stays set. This only logs, at
  // most once a second.
  if (lead > hi && (!c.cushion_logged || now - c.cushion_log_ms >= 1000)) {
    c.cushion_logged = 1;
    c.cushion_log_ms = now;
    if (ahead(c.catchup_armed, c.catchup_until, now))
      fprintf(stderr, "rbe: cushion CATCHUP (absurd lead=%d > %d — invent allowed until catchup expires)\n", lead, hi);
    else
      fprintf(stderr, "rbe: cushion KEEP (absurd lead=%d > %d — not a rebuilt cushion; refuse invent)\n", lead, hi);
  }
}

// Returns 1 to hold the frame and 0 to let it go on. The statistics, auto delay and cushion checks
// run only on calls that neither the host hook nor pacing holds.
int hnet_sched_pre_admit(uint32_t sim_tick, uint32_t wire_tick, const hnet_session_stats* remote) {
  if (!remote) return 0;
  hnet_sched_ctx& c = sched_ctx();
  uint32_t now = sched_now();
  expire_timers(c, now);
  // Noted before any hold can return, so that tip timing stays current while frames are being
  // held.
  note_tip_arrival(c, remote->remote_tip, now);
  if (c.b.pre_admit_hold) {
    const char* tag = nullptr;
    if (c.b.pre_admit_hold(c.b.user, sim_tick, wire_tick, &tag)) {
      hnet_sched_set_admit_stall(tag && *tag ? tag : "pre_admit_hold");
      return 1;
    }
  }
  if (timesync_pace(c, wire_tick, now)) return 1;
  ahead_streak(c, remote->remote_lead);
  arrival_gather(c, sim_tick, remote->remote_lead);
  sched_log_runway(c, sim_tick, wire_tick, remote, now);
  auto_delay(c, now);
  sched_scorecard(c, sim_tick, wire_tick, remote, now);
  cushion_check(c, remote->remote_lead, now);
  np_cross_os_maybe_log(c, sim_tick, now);
  return 0;
}

// ---- Missing remote rows ----------------------------------------------------------

// 1 keeps waiting, 0 invents.
static int np_invent_grace_stall_ex(hnet_sched_ctx& c, int seat, uint32_t wire, uint32_t cap, bool streak) {
  uint32_t now = sched_now();
  int floor_ms = sched_settings().grace_floor_ms;
  // A zero floor setting turns the wait off altogether, as does the 5 second shut-off armed below.
  if (floor_ms == 0 || seat < 0 || seat >= HNET_SCHED_SEATS || ahead(c.grace_off, c.grace_off_until, now)) return 0;
  hnet_sched_grace& g = c.grace[seat];
  // The first call for a new wire tick starts its clock and always waits. Later polls of the same
  // tick are measured from that start.
  if (!g.waiting || g.wire != wire) {
    if (g.waiting) {
      uint32_t dt = now - g.start_ms;
      // When waits fall on neighbouring wire ticks, the time between their starts gives another
      // estimate of tick length, used for the budget.
      if (g.wire + 1 == wire && dt >= 1 && dt <= 250)
        c.grace_tick_est = c.grace_tick_est ? (dt + 3 * c.grace_tick_est) / 4 : dt;
      // The previous wait ended before its budget ran out, so the run of expiries is broken.
      if (!g.expired) c.grace_expire_streak = 0;
    }
    g = hnet_sched_grace{wire, now, 1, 0, 0};
    return 1;
  }
  int d = sched_delay() < 0 ? 0 : sched_delay();
  uint32_t raw = sched_rtt_raw();
  uint32_t r = max3(raw, 8, sched_rtt_floor_k());
  uint32_t gt = c.grace_tick_est ? c.grace_tick_est : 17;
  uint32_t by_rtt = (uint32_t)floor_ms > r * 3 / 2 ? (uint32_t)floor_ms : r * 3 / 2;
  uint32_t by_delay = (uint32_t)clampi((int)(gt * (uint32_t)d / 2), 20, 80);
  // The budget is the smallest of the caller's cap, one and a half times rtt (or the floor
  // setting) and half the delay in time. With rtt 40, floor 8, D=3, 17 ms ticks and cap 20, these
  // are 20, 60 and 25, so the wait is 20 ms.
  uint32_t budget = cap < by_rtt ? cap : by_rtt;
  if (by_delay < budget) budget = by_delay;
  if (!g.budget_logged) {
    g.budget_logged = 1;
    fprintf(stderr,
            "rbe: invent grace budget=%u ms (floor=%d rtt=%u rtt_raw=%u tick_ema=%u delay_ms=%u cap=%u) slot=%d "
            "wire=%u\n",
            budget, floor_ms, r, raw, gt, gt * (uint32_t)d, cap, seat, wire);
  }
  if (now - g.start_ms < budget) return 1;
  // Each wire tick counts as expired once. After 15 in a row, for callers that ask for the streak,
  // waiting has bought nothing and is switched off for 5 seconds.
  if (!g.expired) {
    g.expired = 1;
    if (streak && ++c.grace_expire_streak >= 15) {
      c.grace_expire_streak = 0;
      c.grace_off = 1;
      c.grace_off_until = now + 5000;
      fprintf(stderr, "rbe: invent grace OFF 5s (remote input consistently later than %u ms)\n", budget);
    }
  }
  return 0;
}

static void wait_tag(hnet_sched_ctx& c, int seat, uint32_t sim, uint32_t wire, const hnet_session_stats* st,
                     const char* tag) {
  // A missing row below the peer's tip is a hole in what has arrived, not a tip that is late, so
  // it goes to the hole diagnostic.
  if (wire < st->remote_tip)
    np_diag_wire_hole(c, seat, sim, wire, st, tag);
  else
    hnet_sched_set_admit_stall(tag);
}

static int wait(const char** reason, const char* tag) {
  if (reason) *reason = tag;
  return 1;
}

// Returns 0, telling the caller to predict the row, after updating the counters and clearing the
// stall tag.
static int invent(hnet_sched_ctx& c, uint32_t sim, uint32_t wire, const hnet_session_stats* st, uint32_t gap,
                  const char* why, const char** reason) {
  uint32_t now = sched_now();
  if (gap <= 1)
    c.n.invent_gap1++;
  else if (gap == 2)
    c.n.invent_gap2++;
  else
    c.n.invent_gap3++;
  if (reason) *reason = why;
  hnet_sched_clear_admit_stall();
  // An invented tick is taken out of the auto-delay miss count, and a later arrival no longer
  // counts as late. The test keeps the unsigned count from wrapping when the window was cleared in
  // between.
  if (c.miss_pending) {
    c.miss_pending = 0;
    if (c.ar_misses) c.ar_misses--;
  }
  // Logs the first invent after 50 ms of quiet and then every sixteenth of a burst.
  bool quiet_gap = !c.invent_seen || now - c.last_invent_ms >= 50;
  c.invent_seen = 1;
  c.last_invent_ms = now;
  c.invent_burst = quiet_gap ? 0 : c.invent_burst + 1;
  if (quiet_gap || c.invent_burst % 16 == 0)
    fprintf(stderr, "rbe: invent sim=%u wire=%u remote_tip=%u D=%d pred_depth=%u remote_lead=%d reason=%s%s\n", sim,
            wire, st->remote_tip, sched_delay(), gap, st->remote_lead, why, quiet_gap ? "" : " (burst)");
  return 0;
}

static int pcap_freeze(hnet_sched_ctx& c, uint32_t wire, const hnet_session_stats* st, const char** reason) {
  uint32_t now = sched_now();
  c.n.pcap_stalls++;
  // Entry work is done once per freeze; repeated polls only add to the stall count until
  // post_admit clears the flag.
  if (!c.frozen) {
    c.frozen = 1;
    c.n.pcap_enters++;
    c.freeze_seen = 1;
    c.last_freeze_ms = now;
    fprintf(stderr, "rbe: pcap FREEZE enter wire=%u remote=%u P=%d gap=%u D=%d\n", wire, st->remote_tip, sched_pred(),
            wire - st->remote_tip, sched_delay());
    hnet_session* s = sched_session();
    if (sched_settings().adapt_delay && sched_seat() == 0 && s && !sched_media()) {
      // Freezes are counted in a window of 5 seconds from the first one. The third asks for one
      // more tick of delay.
      if (c.freeze_window_count == 0 || now - c.freeze_window_ms > 5000) {
        c.freeze_window_ms = now;
        c.freeze_window_count = 0;
      }
      c.freeze_window_count++;
      int d = sched_delay();
      // Bumps are at least 10 seconds apart, and the limit on d keeps the request at 16 or less.
      // If the spacing blocks a bump the count is kept, so the next freeze in the window can ask
      // again.
      if (c.freeze_window_count >= 3 && (!c.bump_done || now - c.last_bump_ms >= 10000) && d <= 15) {
        c.freeze_window_count = 0;
        if (hnet_session_request_delay_change(s, d + 1) == 1) {
          c.bump_done = 1;
          c.last_bump_ms = now;
          c.ad_ever_changed = 1;  // a bump is a change of D for the auto-delay hysteresis too
          c.ad_last_change_ms = now;
          fprintf(stderr, "rbe: adaptive delay bump %d → %d (pcap freezes in window; P stays %d)\n", d, d + 1,
                  sched_pred());
        }
      }
    }
  }
  hnet_sched_set_admit_stall("pcap_freeze");
  np_admit_maybe_log_stats(c, now);
  return wait(reason, "pcap_freeze");
}

// Used when the peer's tip is not exactly one tick behind the wanted row, or when the gap-1 rule
// is off and no lead is left.
static int runway_rule(hnet_sched_ctx& c, int seat, uint32_t sim, uint32_t wire, const hnet_session_stats* st,
                       uint32_t gap, const char** reason) {
  uint32_t now = sched_now(), raw = sched_rtt_raw();
  // With more than one tick missing, wait a full rtt, at least 40 ms, before the grace starts its
  // own clock. At rtt 70 that means about 70 ms and then up to 12 more.
  if (gap > 1 && now - c.miss_start_ms < (raw > 40 ? raw : 40u)) {
    hnet_sched_set_admit_stall("depth_stale_wait");
    return wait(reason, "depth_stale_wait");
  }
  if (np_invent_grace_stall_ex(c, seat, wire, 12, true)) {
    c.n.runway_grace++;
    wait_tag(c, seat, sim, wire, st, "runway_grace");
    return wait(reason, "runway_grace");
  }
  c.n.invent_runway_empty++;
  return invent(c, sim, wire, st, gap, "RUNWAY_EMPTY", reason);
}

static int gap1_rule(hnet_sched_ctx& c, int seat, uint32_t sim, uint32_t wire, const hnet_session_stats* st,
                     const char** reason) {
  const hnet_sched_settings& set = sched_settings();
  uint32_t now = sched_now(), raw = sched_rtt_raw();
  uint32_t tip_gap = c.tip_ema ? c.tip_ema : 17;
  // The tip counts as healthy while its last advance is less than one and a half average intervals
  // old: under 25.5 ms for a 17 ms average.
  bool healthy = c.tip_advanced && st->remote_lead >= 1 && (now - c.tip_change_ms) * 2 < 3 * tip_gap;
  uint32_t cap;
  if (set.gap1_flat) {
    if (set.gap1_cap_ms == 0) {
      c.n.invent_gap1_legacy++;
      return invent(c, sim, wire, st, 1, "GAP1_LEGACY", reason);
    }
    cap = (uint32_t)set.gap1_cap_ms;
    if (c.shrink && raw >= 4 && cap > 6) cap = 6;
  } else {
    if (healthy)
      c.n.gap1_case_a++;
    else
      c.n.gap1_case_b++;
    // Half the rtt plus 4 ms, at most 20: rtt 20 gives 14, rtt 32 or more gives 20, and an unknown
    // rtt gives 4.
    cap = raw ? (raw / 2 + 4 < 20 ? raw / 2 + 4 : 20u) : 4u;
    // A cap of zero skips the grace below, so nothing is waited for during a media hold.
    if (sched_media()) cap = 0;
  }
  if (cap > 0 && np_invent_grace_stall_ex(c, seat, wire, cap, false)) {
    c.n.gap1_grace++;
    hnet_sched_set_admit_stall("gap1_grace");
    np_admit_maybe_log_stats(c, now);
    return wait(reason, "gap1_grace");
  }
  // Counts waits that ended in an invent; note_remote_hit sets it back to zero. An rtt under 4 ms
  // is not trusted as a measurement and adds nothing.
  if (raw >= 4 && ++c.gap1_expire_streak >= 10) {
    c.gap1_expire_streak = 0;
    c.shrink = 1;
    c.shrink_until = now + 1000;
    fprintf(stderr,
            "rbe: gap1 invent grace SHRINK %ums for %ums (stall expired into invent repeatedly; trusted RTT only)\n", 6u,
            1000u);
  }
  if (healthy && !set.gap1_flat) {
    c.n.invent_gap1_phase++;
    return invent(c, sim, wire, st, 1, "GAP1_PHASE", reason);
  }
  c.n.invent_gap1_legacy++;
  return invent(c, sim, wire, st, 1, "GAP1_LEGACY", reason);
}

// Decides what to do about a missing remote row: 1 waits, 0 invents. The tests run from the
// strictest down, so lockstep, boot, the prediction cap and a cushion rebuild can each refuse
// before the grace rules are asked. Without statistics it waits.
int hnet_sched_on_remote_miss(int seat, uint32_t sim_tick, uint32_t wire_tick, const hnet_session_stats* remote,
                              int prediction_cap, const char** reason) {
  if (reason) *reason = nullptr;
  if (!remote) return 1;
  hnet_sched_ctx& c = sched_ctx();
  const hnet_sched_settings& set = sched_settings();
  uint32_t now = sched_now();
  expire_timers(c, now);
  // A miss is counted once per wire tick and keeps its first time, so repeated polls neither
  // inflate the miss rate nor restart the waits measured from miss_start_ms.
  if (!c.miss_pending || c.miss_wire != wire_tick) {
    c.miss_pending = 1;
    c.miss_wire = wire_tick;
    c.miss_start_ms = now;
    c.ar_misses++;
    c.sc_miss_need++;
  }
  uint32_t tip = remote->remote_tip;
  if (sched_no_invent()) {
    const char* tag = c.b.lockstep_tag ? c.b.lockstep_tag(c.b.user) : nullptr;
    if (!tag || !*tag) tag = sched_media() ? "media" : (hook(c.b.desync_hold) ? "desync_hold" : "lockstep_no_invent");
    wait_tag(c, seat, sim_tick, wire_tick, remote, tag);
    return wait(reason, tag);
  }
  int d = sched_delay();
  // The peer's tip must pass the delay prefix before anything is predicted: with D=3 it must reach
  // 4, and with D of 2 or less it must reach 3.
  if ((int64_t)tip <= (d > 2 ? d : 2)) {
    if (!c.boot_tip_logged) {
      c.boot_tip_logged = 1;
      fprintf(stderr,
              "rbe: boot tip wait sim=%u wire=%u remote_tip=%u D=%d (no invent until peer past delay-prefix — "
              "rematch dig asymmetry)\n",
              sim_tick, wire_tick, tip, d);
    }
    hnet_sched_set_admit_stall("boot_tip_wait");
    return wait(reason, "boot_tip_wait");
  }
  // The comparison is in 64 bits so that tip plus cap cannot wrap. With tip 100 and cap 6, wire
  // 106 goes on and 107 freezes. A negative cap turns the limit off.
  if (prediction_cap >= 0 && (uint64_t)wire_tick > (uint64_t)tip + (uint32_t)prediction_cap)
    return pcap_freeze(c, wire_tick, remote, reason);
  if (c.rebuild && !sched_episode()) {
    int p = sched_pred();
    // The same upper bound as cushion_hi, so the two agree on which leads are too high.
    int limit = p < 1 ? d + 4 : (p == 1 ? d + 2 : d + p);
    // The one way past a rebuild is an armed catch-up together with a lead above the bound. It
    // falls through to the rules below, which may still wait.
    if (ahead(c.catchup_armed, c.catchup_until, now) && remote->remote_lead > limit) {
      hnet_sched_set_admit_stall("absurd_catchup");
    } else {
      c.n.cushion_wait++;
      wait_tag(c, seat, sim_tick, wire_tick, remote, "cushion_rebuild");
      return wait(reason, "cushion_rebuild");
    }
  }
  // Zero when the row lies at or below the tip, that is a hole. Such a row goes to runway_rule,
  // unless the gap-1 rule is off and some lead remains, when the stale wait applies.
  uint32_t gap = wire_tick > tip ? wire_tick - tip : 0;
  if (!set.gap1_invent) {
    if (remote->remote_lead < 1) return runway_rule(c, seat, sim_tick, wire_tick, remote, gap, reason);
    // Four times rtt, kept between 150 and 400 ms: rtt 50 waits 200.
    uint32_t limit = (uint32_t)clampi((int)(4 * max3(sched_rtt_raw(), 8, sched_rtt_floor_k())), 150, 400);
    if (now - c.miss_start_ms < limit) {
      hnet_sched_set_admit_stall("tip_stale_wait");
      return wait(reason, "tip_stale_wait");
    }
    c.n.invent_tip_stale++;
    return invent(c, sim_tick, wire_tick, remote, gap, "TIP_STALE", reason);
  }
  if (gap == 1) return gap1_rule(c, seat, sim_tick, wire_tick, remote, reason);
  return runway_rule(c, seat, sim_tick, wire_tick, remote, gap, reason);
}

// ---- After admission and notes ---------------------------------------------------

void hnet_sched_post_admit(int log) {
  // Called once a frame has been admitted. Clearing frozen here is what lets the next freeze count
  // as a new entry.
  hnet_sched_ctx& c = sched_ctx();
  uint32_t now = sched_now();
  hnet_sched_clear_admit_stall();
  if (c.frozen) {
    c.frozen = 0;
    fprintf(stderr, "rbe: pcap FREEZE exit (remote caught up / invent ok) D=%d enters=%u\n", sched_delay(),
            c.n.pcap_enters);
  }
  if (log) np_admit_maybe_log_stats(c, now);
  np_cross_os_maybe_log(c, c.ar_last_sim, now);
}

void hnet_sched_note_remote_hit() {
  hnet_sched_ctx& c = sched_ctx();
  c.gap1_expire_streak = 0;
  // Only a row that was missed first, and not invented since, is recorded as late.
  if (!c.miss_pending) return;
  c.miss_pending = 0;
  uint32_t late = sched_now() - c.miss_start_ms;
  // Limited so that one long outage cannot dominate the average lateness that sets the delay.
  if (late > 1999) late = 1999;
  c.ar_late_n++;
  c.ar_late_sum += late;
  if (late > c.ar_late_max) c.ar_late_max = late;
  c.n.note_late++;
}

// Turns a misprediction into pacing debt. The totals are counted even when pacing is off or
// suppressed.
void hnet_sched_note_mispredict(uint32_t age_ticks) {
  hnet_sched_ctx& c = sched_ctx();
  uint32_t now = sched_now();
  expire_timers(c, now);
  c.n.mispredict++;
  c.n.mispredict_age_sum += age_ticks;
  if (age_ticks > c.n.mispredict_age_max) c.n.mispredict_age_max = age_ticks;
  if (!sched_settings().timesync || sched_media()) return;
  if (sched_episode() || sched_tip_hold()) {
    c.n.suppressed_rb++;
    return;
  }
  if (c.timesync_off) {
    c.n.suppressed_off++;
    return;
  }
  uint32_t t = c.tick_est;
  uint32_t step = t ? 5 * t / 4 : 20u;
  uint32_t d = sched_delay() < 2 ? 2u : (uint32_t)sched_delay();
  // A correction older than the delay weighs more, a quarter step per extra tick. With a 16 ms
  // tick the step is 20; at D=2 and age 4 it becomes 20 + 2 * 20 / 4 = 30, against a cap of 48.
  if (age_ticks > d) step += (age_ticks - d) * step / 4;
  uint32_t cap = t ? 3 * t : 50u;
  if (c.debt_ms >= cap) {
    // Eighteen mispredictions in a row that find the debt already at the cap show that slowing
    // down does not help, so timesync stops for 10 seconds and the debt is forgiven.
    if (++c.pegged_streak >= 18) {
      c.pegged_streak = 0;
      c.timesync_off = 1;
      c.timesync_off_until = now + 10000;
      c.debt_ms = 0;
      fprintf(stderr, "rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit latency, not phase "
                      "skew)\n");
    }
    return;
  }
  c.pegged_streak = 0;
  uint32_t before = c.debt_ms;
  c.debt_ms = c.debt_ms + step > cap ? cap : c.debt_ms + step;
  c.n.debt_added += c.debt_ms - before;
}

void hnet_sched_note_episode_boundary() {
  hnet_sched_ctx& c = sched_ctx();
  // A boundary during a running rebuild keeps the first start time, so frequent episodes do not
  // restart the 400 ms that cushion_check requires.
  if (!c.rebuild) c.rebuild_start_ms = sched_now();
  c.rebuild = 1;
  c.pegged_streak = 0;
}

void hnet_sched_timesync_on_episode_boundary() { hnet_sched_note_episode_boundary(); }

// Opens a window of 2.5 seconds in which on_remote_miss may pass the rebuild refusal. It matters
// only while a rebuild is pending and the lead is above the bound, and ends early once the cushion
// is rebuilt.
void hnet_sched_arm_absurd_invent_catchup() {
  hnet_sched_ctx& c = sched_ctx();
  c.catchup_armed = 1;
  c.catchup_until = sched_now() + 2500;
  fprintf(stderr, "rbe: absurd invent catchup armed %u ms (baseline-abort realign — invent allowed despite absurd "
                  "lead)\n",
          2500u);
}
