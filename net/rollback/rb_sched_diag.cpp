// Rollback admission scheduler: the periodic diagnostic lines (runway and
// phase control, admit statistics, wire holes, the scorecard and the
// cross-platform pacing line). All are rate-limited so a bad link cannot
// flood standard error.
#include <climits>
#include <cstdio>
#include <cstring>

#include "net/rollback/rb_sched_internal.h"
#include "net/session.h"

// True at most once per period (and the first time).
static bool due(int32_t* logged, uint32_t* last, uint32_t now, uint32_t period) {
  // The unsigned difference stays right when the millisecond clock wraps past zero. The separate
  // logged flag lets a last stamp of 0 mean a real time rather than no line yet.
  if (*logged && now - *last < period) return false;
  *logged = 1;
  *last = now;
  return true;
}

// The test comes before the subtraction because both ticks are unsigned: with wire 10 and tip 12 a
// plain difference would wrap to a huge depth instead of 0.
static uint32_t pred_depth(uint32_t wire, uint32_t tip) { return wire > tip ? wire - tip : 0; }

// Gives the larger of the measured round trip and a floor derived from the delay, clamped to
// 8..24. Delay 1 gives 17/4 = 4, raised to 8; delay 4 gives 17; delay 6 gives 25, cut to 24. A
// delay of 0 or less uses 17.
static uint32_t rtt_shown(uint32_t raw, int d) {
  uint32_t synth = 17;
  if (d > 0) {
    int k = 17 * d / 4;
    synth = (uint32_t)(k < 8 ? 8 : (k > 24 ? 24 : k));
  }
  return raw > synth ? raw : synth;
}

// Takes one lead sample per call but prints at most once a second, so the average, minimum and
// maximum cover all calls since the previous line. The sampling must stay ahead of the due() test,
// or calls between two lines would be lost.
void sched_log_runway(hnet_sched_ctx& c, uint32_t sim, uint32_t wire, const hnet_session_stats* st, uint32_t now) {
  int32_t lead = st->remote_lead;
  c.pc_lead_sum += lead;
  c.pc_lead_n++;
  if (lead < c.pc_lead_min) c.pc_lead_min = lead;
  if (lead > c.pc_lead_max) c.pc_lead_max = lead;
  if (!due(&c.runway_logged, &c.runway_log_ms, now, 1000)) return;
  int d = sched_delay(), p = sched_pred();
  // Runway left is P minus this depth: with P 7 and wire 3 ticks past the remote tip it prints 4.
  // The cast to int lets it go negative once the depth exceeds P.
  uint32_t depth = pred_depth(wire, st->remote_tip), raw = sched_rtt_raw();
  fprintf(stderr,
          "rbe: runway sim=%u wire=%u remote_tip=%u D=%d P=%d pred_depth=%u remote_lead=%d runway_rem=%d cushion=%d "
          "rtt=%u rtt_raw=%u\n",
          sim, wire, st->remote_tip, d, p, depth, lead, p - (int)depth, c.rebuild, rtt_shown(raw, d), raw);
  const hnet_sched_counts& n = c.n;
  fprintf(stderr,
          "rbe: phase ctrl slot=%d sim=%u lead=%d lead_avg=%d lead_min=%d lead_max=%d debt_ms=%u debt_added=%u "
          "mispredict=%u mispredict_age_avg=%u mispredict_age_max=%u note_late=%u suppressed_rb=%u suppressed_off=%u "
          "D=%d\n",
          sched_seat(), sim, lead, c.pc_lead_n ? (int)(c.pc_lead_sum / (int64_t)c.pc_lead_n) : 0, c.pc_lead_min,
          c.pc_lead_max, c.debt_ms, n.debt_added, n.mispredict, n.mispredict ? n.mispredict_age_sum / n.mispredict : 0,
          n.mispredict_age_max, n.note_late, n.suppressed_rb, n.suppressed_off, d);
  // Only the lead window restarts here; the counters in c.n run on. The opposite extremes make the
  // next sample set both the minimum and the maximum.
  c.pc_lead_sum = 0;
  c.pc_lead_n = 0;
  c.pc_lead_min = INT32_MAX;
  c.pc_lead_max = INT32_MIN;
}

// Prints running totals and clears none of them, so the activity of one period is the difference
// between two successive lines. It keeps its own flag and stamp, apart from the other lines.
void np_admit_maybe_log_stats(hnet_sched_ctx& c, uint32_t now) {
  if (!due(&c.admit_stats_logged, &c.admit_stats_ms, now, 5000)) return;
  const hnet_sched_counts& n = c.n;
  fprintf(stderr,
          "rbe: admit stats invent_gap1=%u gap2=%u gap3+=%u gap1_grace=%u gap1_case_a=%u gap1_case_b=%u tip_ema=%u "
          "invent_runway_empty=%u invent_tip_stale=%u invent_gap1_legacy=%u cushion_wait=%u pcap_stalls=%u "
          "pcap_enters=%u freeze=%d D=%d P=%d cushion=%d mispredict=%u note_late=%u suppressed_rb=%u "
          "suppressed_off=%u debt_ms=%u debt_added=%u\n",
          n.invent_gap1, n.invent_gap2, n.invent_gap3, n.gap1_grace, n.gap1_case_a, n.gap1_case_b, c.tip_ema,
          n.invent_runway_empty, n.invent_tip_stale, n.invent_gap1_legacy, n.cushion_wait, n.pcap_stalls,
          n.pcap_enters, c.frozen, sched_delay(), sched_pred(), c.rebuild, n.mispredict, n.note_late, n.suppressed_rb,
          n.suppressed_off, c.debt_ms, n.debt_added);
}

void np_diag_wire_hole(hnet_sched_ctx& c, int seat, uint32_t sim, uint32_t need, const hnet_session_stats* st,
                       const char* stall) {
  // Set ahead of the rate limit, so the stall reason is recorded even when no line is printed.
  hnet_sched_set_admit_stall("wire_hole");
  uint32_t tip = st->remote_tip, now = sched_now();
  // A new need or a moved tip prints at once; the same pair repeats no more than once a second.
  bool changed = !c.wire_hole_logged || need != c.wire_hole_need || tip != c.wire_hole_tip;
  if (!changed && now - c.wire_hole_ms < 1000) return;
  c.wire_hole_logged = 1;
  c.wire_hole_ms = now;
  c.wire_hole_need = need;
  c.wire_hole_tip = tip;
  hnet_session* s = sched_session();
  int64_t first = -1;
  // Looks for the first input present after need, at most 127 ticks on and not past tip. With need
  // 100 and tick 104 found, the hole ends at 103 and spans 4 ticks. If nothing is found, or there
  // is no session, first stays -1 and the hole is taken to end at tip.
  for (uint32_t t = need + 1; s && t <= tip && t - need < 128; t++) {
    hnet_ring_entry e;
    if (hnet_session_peek_remote_input(s, seat, t, &e)) {
      first = t;
      break;
    }
  }
  int d = sched_delay();
  // The window reaches back D + 1 ticks from tip, but at least 3. With D 4 and tip 110 it starts
  // at 105, so a need of 100 prints need_in_red_win=0. Near the start of play the lower edge stops
  // at 0 instead of wrapping.
  uint32_t reach = (uint32_t)(d + 1 > 3 ? d + 1 : 3);
  uint32_t lo = tip > reach ? tip - reach : 0;
  uint32_t hole_end = first >= 0 ? (uint32_t)first - 1 : tip;
  fprintf(stderr,
          "rbe: WIRE_HOLE slot=%d sim=%u need=%u tip=%u hole_end=%u hole_span=%u first_present=%d lead=%d "
          "red_win_lo≈%u need_in_red_win=%d stall=%s (tip-window retransmit may no longer cover need)\n",
          seat, sim, need, tip, hole_end, hole_end - need + 1, (int)first, st->remote_lead, lo, need >= lo ? 1 : 0,
          stall ? stall : "");
}

// Running counters are not cleared but remembered as baselines, so the scorecard prints their
// growth over the window. The sums and extremes belong to the window alone and start afresh.
void np_scorecard_window_reset(hnet_sched_ctx& c, uint32_t now) {
  c.sc_started = 1;
  c.sc_start_ms = now;
  c.sc_episodes = c.b.episode_count ? c.b.episode_count(c.b.user) : 0;
  c.sc_gap1 = c.n.invent_gap1;
  c.sc_tip_stale = c.n.invent_tip_stale;
  c.sc_miss_need = 0;
  c.sc_depth_sum = 0;
  c.sc_depth_n = 0;
  c.sc_lead_sum = 0;
  c.sc_lead_n = 0;
  c.sc_lead_min = INT32_MAX;
  c.sc_lead_max = INT32_MIN;
  c.sc_slack_sum = 0;
  c.sc_slack_n = 0;
  c.sc_slack_min = UINT32_MAX;
  c.sc_slack_max = 0;
}

static void scorecard_sample(hnet_sched_ctx& c, uint32_t wire, const hnet_session_stats* st) {
  c.sc_depth_sum += pred_depth(wire, st->remote_tip);
  c.sc_depth_n++;
  c.sc_lead_sum += st->remote_lead;
  c.sc_lead_n++;
  if (st->remote_lead < c.sc_lead_min) c.sc_lead_min = st->remote_lead;
  if (st->remote_lead > c.sc_lead_max) c.sc_lead_max = st->remote_lead;
  hnet_session* s = sched_session();
  for (int seat = 0; s && seat < HNET_SCHED_SEATS; seat++) {
    // A negative age yields no sample, so such a seat does not pull the slack average down. Larger
    // ages are capped to fit 32 bits before they are added.
    int64_t age = hnet_session_remote_arrival_age_ms(s, seat, wire);
    if (age < 0) continue;
    uint32_t a = age > UINT32_MAX ? UINT32_MAX : (uint32_t)age;
    c.sc_slack_sum += a;
    c.sc_slack_n++;
    if (a < c.sc_slack_min) c.sc_slack_min = a;
    if (a > c.sc_slack_max) c.sc_slack_max = a;
  }
}

void sched_scorecard(hnet_sched_ctx& c, uint32_t sim, uint32_t wire, const hnet_session_stats* st, uint32_t now) {
  if (!c.sc_started) np_scorecard_window_reset(c, now);
  // One sample per simulation tick: repeated calls while sim stands still would otherwise weigh
  // that tick more heavily in the averages.
  if (!c.sc_sim_seen || sim != c.sc_last_sim) {
    c.sc_sim_seen = 1;
    c.sc_last_sim = sim;
    scorecard_sample(c, wire, st);
  }
  uint32_t dt = now - c.sc_start_ms;
  if (dt < 30000) return;
  uint32_t episodes = c.b.episode_count ? c.b.episode_count(c.b.user) : 0;
  // Each average and sentinel minimum is guarded by its sample count, so an empty window prints 0
  // rather than dividing by zero or showing INT32_MAX. The slack maximum starts at 0 and needs no
  // guard. The transit estimate is held in sixteenths: 40 prints as 2.50.
  fprintf(stderr,
          "rbe: scorecard dt=%.1fs ep=+%u depth_avg=%.1f gap1=+%u tip_stale=+%u miss_need=%u lead avg=%.2f min=%d "
          "max=%d slack avg=%.0fms min=%u max=%u n=%u transit_est=%.2f D=%d cushion=%d\n",
          dt / 1000.0, episodes - c.sc_episodes, c.sc_depth_n ? (double)c.sc_depth_sum / c.sc_depth_n : 0.0,
          c.n.invent_gap1 - c.sc_gap1, c.n.invent_tip_stale - c.sc_tip_stale, c.sc_miss_need,
          c.sc_lead_n ? (double)c.sc_lead_sum / c.sc_lead_n : 0.0, c.sc_lead_n ? c.sc_lead_min : 0,
          c.sc_lead_n ? c.sc_lead_max : 0, c.sc_slack_n ? (double)c.sc_slack_sum / c.sc_slack_n : 0.0,
          c.sc_slack_n ? c.sc_slack_min : 0, c.sc_slack_max, c.sc_slack_n, c.transit_x16 / 16.0, sched_delay(),
          c.rebuild);
  np_scorecard_window_reset(c, now);
}

// Unlike the admit statistics, this line prints the growth of most counters since its previous
// line, by subtracting the snapshot in cross_prev.
void np_cross_os_maybe_log(hnet_sched_ctx& c, uint32_t sim, uint32_t now) {
  if (!sched_settings().cross_os_diag) return;
  if (!due(&c.cross_os_logged, &c.cross_os_ms, now, 1000)) return;
  hnet_session_stats st;
  hnet_session_get_stats(sched_session(), &st);
  const hnet_sched_counts& n = c.n;
  const hnet_sched_counts& p = c.cross_prev;
  fprintf(stderr,
          "rbe: cross_os_pacing platform=%s slot=%d sim=%u hr=%u remote_lead=%d D=%d P=%d tip_ema=%u tip_age=%u "
          "debt_ms=%u d_debt_added=%u d_invent_gap1=%u gap2=%u gap3+=%u grace=%u tip_stale=%u runway=%u "
          "cushion_wait=%u stall=%s freeze=%d cushion=%d\n",
          "linux", sched_seat(), sim, 1u, st.remote_lead, sched_delay(), sched_pred(), c.tip_ema,
          c.tip_seen ? now - c.tip_change_ms : 0u, c.debt_ms, n.debt_added - p.debt_added,
          n.invent_gap1 - p.invent_gap1, n.invent_gap2 - p.invent_gap2, n.invent_gap3 - p.invent_gap3,
          n.gap1_grace - p.gap1_grace, n.invent_tip_stale - p.invent_tip_stale,
          n.invent_runway_empty - p.invent_runway_empty, n.cushion_wait - p.cushion_wait, c.stall_tag, c.frozen,
          c.rebuild);
  // Taken after printing, and only when a line was printed, so events from calls that were not due
  // still show up in the next line.
  c.cross_prev = n;
}
