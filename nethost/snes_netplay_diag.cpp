// Netplay diagnostics of the console session: timing of its own pump steps,
// slow local operations, the one peer-disconnect detail line per session and
// the optional file saves/netplay/net_diag.jsonl (a summary, then rows of the
// session statistics). Everything here only observes the match.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/ice_agent.h"
#include "net/session.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"
#include "nethost/snes_rb_host.h"
#include "platform/files.h"

namespace {

// Pump begin and end bracket a pump step and keep its gap and duration, with their maxima, in the
// shared g_np; gaps, steps and named operations of 250 ms or more can be reported on stderr. The
// disconnect line prints the same figures, so it has to run before the close clears them. The tick
// works apart from this: it reads the environment once, opens the file when first needed, then
// writes one summary per session serial and rows at the chosen interval. File state lives in the
// globals here, timing state in g_np.
constexpr uint64_t kSlowMs = 250;
// Applied per kind of report, so a run of slow pumps does not hide a slow operation.
constexpr uint64_t kReportGapMs = 5000;
constexpr const char* kDiagPath = "saves/netplay/net_diag.jsonl";

FILE* g_diag_file;
uint32_t g_diag_file_session;
uint32_t g_diag_last_write_ms;
int g_diag_summary_written;
int g_diag_mkdir_done;
int g_diag_env_read;  // the switch and interval below are read once per process
int g_diag_enabled;
uint32_t g_diag_interval_ms;

void diag_read_env() {
  if (g_diag_env_read) return;
  g_diag_env_read = 1;
  const char* on = getenv("SNES_NET_DIAG");
  g_diag_enabled = on && on[0] && on[0] != '0';
  g_diag_interval_ms = 500;
  if (const char* hz = getenv("SNES_NET_DIAG_HZ")) {
    long h = strtol(hz, nullptr, 10);
    // The clamp keeps the divisor from being zero, which text without digits would give, and holds
    // the interval between 1000 ms and 1000 / 30 = 33 ms.
    if (h < 1) h = 1;
    if (h > 30) h = 30;
    g_diag_interval_ms = static_cast<uint32_t>(1000 / h);
  }
}

// Whether a report of one kind may go out now; a clock that went back
// allows it at once.
bool diag_report_due(int bit, uint64_t* logged_ms, uint64_t now) {
  // The bits are 1 for gaps, 2 for durations and 4 for operations. Until a kind has its bit, the
  // stored time is not consulted, so its first slow event is let through. After a report at 10000,
  // one at 14999 is refused and one at 15000 passes.
  if ((g_np.slow_logged & bit) && now >= *logged_ms && now - *logged_ms < kReportGapMs) return false;
  g_np.slow_logged |= bit;
  *logged_ms = now;
  return true;
}

const char* diag_ice_path(const hnet_session_stats& st) { return g_np.ice ? st.path : "lan"; }

const char* diag_ice_nat(const char* path) {
  if (!g_np.ice) return "lan";
  // An empty path means that no candidate pair is known yet, so it reads the same as "pending".
  if (!path[0] || !strcmp(path, "pending")) return "pending";
  if (!strcmp(path, "failed")) return "failed";
  if (!strcmp(path, "relay")) return "turn";
  if (!strcmp(path, "srflx") || !strcmp(path, "prflx")) return "stun";
  if (!strcmp(path, "host")) return "host";
  return "unknown";
}

const char* diag_ice_state(const hnet_session_stats& st) { return g_np.ice ? hnet_ice_state_name(st.ice_state) : "idle"; }

// One escaped text value as "key":"value".
void diag_put_text(FILE* f, const char* key, const char* text, size_t limit) {
  // The escaped length is held to limit, backslashes included, and the largest limit passed in is
  // 278, so 600 bytes are enough.
  char buf[600];
  np_diag_json_escape(text, limit, buf, sizeof buf);
  // The key is written unescaped, so it has to be a plain literal. The leading comma means the
  // object must already hold a member, which is why both writers print t_ms first.
  fprintf(f, ",\"%s\":\"%s\"", key, buf);
}

void diag_write_summary(FILE* f, const hnet_session_stats& st, uint32_t now) {
  const char* path = diag_ice_path(st);
  fprintf(f, "{\"type\":\"summary\",\"t_ms\":%u", now);
  diag_put_text(f, "match", g_np.match_kind[0] ? g_np.match_kind : "unknown", 78);
  diag_put_text(f, "lobby_server", g_np.lobby_url, 278);
  diag_put_text(f, "lobby_id", g_np.lobby_id, 78);
  fprintf(f, ",\"is_host\":%d,\"slot\":%d,\"session_id\":%u,\"input_delay\":%d,\"force_input_relay\":%d", g_np.is_host ? 1 : 0,
          g_np.local_slot, g_np.session_id, g_np.delay, g_np.force_input_relay ? 1 : 0);
  diag_put_text(f, "transport", g_np.ice ? "ice" : "lan", 78);
  diag_put_text(f, "bind", g_np.bind, 78);
  diag_put_text(f, "peer", g_np.peer, 78);
  fprintf(f, ",\"turn_configured\":%d", g_np.turn_configured ? 1 : 0);
  diag_put_text(f, "stun_host", g_np.stun_host, 138);
  fprintf(f, ",\"stun_port\":%u", g_np.stun_port);
  diag_put_text(f, "turn_host", g_np.turn_host, 138);
  fprintf(f, ",\"turn_port\":%u", g_np.turn_port);
  diag_put_text(f, "ice_state", diag_ice_state(st), 78);
  diag_put_text(f, "ice_path", path, 78);
  diag_put_text(f, "ice_nat", diag_ice_nat(path), 78);
  diag_put_text(f, "ice_local", st.local_address, 118);
  diag_put_text(f, "ice_remote", st.remote_address, 118);
  fputs("}\n", f);
}

void diag_write_row(FILE* f, const hnet_session_stats& st, uint32_t now) {
  const char* path = diag_ice_path(st);
  const char* stall = hnet_admit_stall_name(static_cast<int>(st.stall));
  fprintf(f, "{\"t_ms\":%u,\"slot\":%d", now, g_np.local_slot);
  diag_put_text(f, "transport", snes_netplay_transport_name(), 78);
  diag_put_text(f, "ice_state", diag_ice_state(st), 78);
  diag_put_text(f, "ice_path", path, 78);
  diag_put_text(f, "ice_nat", diag_ice_nat(path), 78);
  // The path alone does not decide: a relay path with ICE in the failed state gives 0, and so does
  // a LAN match.
  fprintf(f, ",\"turn\":%d", g_np.ice && !strcmp(path, "relay") && st.ice_state != HNET_ICE_FAILED ? 1 : 0);
  diag_put_text(f, "ice_local", st.local_address, 118);
  diag_put_text(f, "ice_remote", st.remote_address, 118);
  fprintf(f, ",\"running\":%d,\"sim_tick\":%u,\"frames_finished\":%u,\"delay\":%u", st.running ? 1 : 0, st.tick,
          g_np.frames_finished, static_cast<unsigned>(st.delay));
  diag_put_text(f, "stall", stall && stall[0] ? stall : "unknown", 78);
  fprintf(f,
          ",\"stall_ms\":%u,\"stall_max_ms\":%u,\"stall_streaks\":%u,\"consec_stalls\":%u,\"admit_ok\":%u,"
          "\"remote_lead\":%d,\"remote_wire\":%u,\"peer_rx_age_ms\":%llu,\"peer_gone\":%d,\"desync\":%d,"
          "\"desync_tick\":%u,\"state_busy\":%d,\"state_op\":%u,\"pkts_rx\":%u,\"input_sends\":%u}\n",
          st.stall_ms, st.stall_max_ms, st.stall_episodes, st.stall_run, st.admitted, st.remote_lead, st.remote_tip,
          static_cast<unsigned long long>(st.rx_age_ms), st.bye ? 1 : 0, st.desync ? 1 : 0, st.desync_tick,
          st.xfer_busy ? 1 : 0, static_cast<unsigned>(st.xfer_kind), st.datagrams_rx, st.bundles_tx);
}

bool diag_open_file() {
  if (!g_diag_mkdir_done) {
    // The parent has to come first, since mkdir does not create missing parents. An existing
    // directory makes the call fail, which is expected, so the results are ignored and the open
    // below decides.
    mkdir("saves", 0777);
    mkdir("saves/netplay", 0777);
    g_diag_mkdir_done = 1;
  }
  // A file belongs to one session serial. When the serial changes, the old file is closed and the
  // same path is opened again with "wb", so the log covers the newest session rather than growing.
  if (g_diag_file && g_diag_file_session != g_np.session_serial) {
    fclose(g_diag_file);
    g_diag_file = nullptr;
  }
  if (g_diag_file) return true;
  g_diag_file = platform_file_open_write(kDiagPath, "wb");
  if (!g_diag_file) return false;
  // Has to come before the first write to the stream. Line buffering lets a finished row reach the
  // file without waiting for the close.
  setvbuf(g_diag_file, nullptr, _IOLBF, 0);
  g_diag_file_session = g_np.session_serial;
  // A newly opened file has no summary yet; clearing this makes the tick write one ahead of the
  // first row.
  g_diag_summary_written = 0;
  fprintf(stderr, "snes_netplay: diag writing %s (SNES_NET_DIAG_HZ interval %ums)\n", kDiagPath, g_diag_interval_ms);
  return true;
}

}  // namespace

void np_diag_json_escape(const char* text, size_t limit, char* out, size_t size) {
  if (!size) return;
  size_t n = 0;
  // limit counts output characters, not input ones, and size - 1 keeps room for the terminator.
  const size_t cap = limit < size - 1 ? limit : size - 1;
  for (const char* p = text ? text : ""; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Control characters are dropped, so a newline in a value cannot split a row in two.
    if (c < 0x20) continue;
    const bool esc = c == '"' || c == '\\';
    // An escaped pair goes in whole or not at all: with a cap of 4, three letters and a quote
    // yield just the letters, since the pair would make 5.
    if (n + (esc ? 2 : 1) > cap) break;
    if (esc) out[n++] = '\\';
    out[n++] = static_cast<char>(c);
  }
  out[n] = '\0';
}

void np_diagnostic_slow(const char* kind, const char* operation, uint64_t elapsed_ms) {
  // Zeroed because the line is printed even without a session, and the fields then have to read 0.
  hnet_session_stats st = {};
  if (g_np.session) hnet_session_get_stats(g_np.session, &st);
  fprintf(stderr,
          "snes_netplay: local_slow kind=%s operation=%.47s elapsed_ms=%llu monotonic_ms=%llu session=%u slot=%d "
          "transport=%s sim=%u peer_rx_age_ms=%llu peer_gone=%d remote_wire=%u pump_gap_max_ms=%llu "
          "pump_duration_max_ms=%llu\n",
          kind, operation, static_cast<unsigned long long>(elapsed_ms), static_cast<unsigned long long>(np_now_ms()),
          g_np.session_id, g_np.local_slot, snes_netplay_transport_name(), st.tick,
          static_cast<unsigned long long>(st.rx_age_ms), st.bye ? 1 : 0, st.remote_tip,
          static_cast<unsigned long long>(g_np.pump_gap_max_ms), static_cast<unsigned long long>(g_np.pump_duration_max_ms));
}

void np_diag_pump_begin() {
  const uint64_t now = np_now_ms();
  g_np.pump_start_ms = now;
  // With no earlier end there is nothing to measure from, and with a clock that went back the
  // unsigned subtraction would wrap to a huge gap and spoil the maximum.
  if (!g_np.have_pump_end || now < g_np.pump_end_ms) {
    g_np.pump_gap_ms = 0;
    return;
  }
  g_np.pump_gap_ms = now - g_np.pump_end_ms;
  if (g_np.pump_gap_ms > g_np.pump_gap_max_ms) g_np.pump_gap_max_ms = g_np.pump_gap_ms;
  if (g_np.pump_gap_ms < kSlowMs) return;
  // Kept even when the report below is held back, so the disconnect line can still show it.
  g_np.last_slow_pump_gap_ms = g_np.pump_gap_ms;
  if (diag_report_due(1, &g_np.gap_logged_ms, now)) np_diagnostic_slow("pump_gap", "between_pumps", g_np.pump_gap_ms);
}

void np_diag_pump_end() {
  const uint64_t now = np_now_ms();
  if (now < g_np.pump_start_ms) {
    g_np.pump_duration_ms = 0;
  } else {
    g_np.pump_duration_ms = now - g_np.pump_start_ms;
    if (g_np.pump_duration_ms > g_np.pump_duration_max_ms) g_np.pump_duration_max_ms = g_np.pump_duration_ms;
    if (g_np.pump_duration_ms >= kSlowMs && diag_report_due(2, &g_np.duration_logged_ms, now))
      np_diagnostic_slow("pump_duration", "session_pump", g_np.pump_duration_ms);
  }
  // This is the time read on entry, so whatever the report above took counts towards the next gap,
  // not this duration.
  g_np.pump_end_ms = now;
  g_np.have_pump_end = 1;
}

void snes_netplay_note_slow_operation(const char* operation, uint64_t elapsed_ms) {
  if (!np_active() || elapsed_ms < kSlowMs) return;
  const char* name = operation && operation[0] ? operation : "unknown";
  // The latest and the slowest operation are kept apart, and both are recorded before the rate
  // limit. The names are copied, so the caller's string need not outlive the call. A tie keeps the
  // earlier name as the slowest.
  g_np.slow_operation_ms = elapsed_ms;
  snprintf(g_np.slow_operation, sizeof g_np.slow_operation, "%s", name);
  if (elapsed_ms > g_np.slow_operation_max_ms) {
    g_np.slow_operation_max_ms = elapsed_ms;
    snprintf(g_np.slow_operation_max, sizeof g_np.slow_operation_max, "%s", name);
  }
  if (diag_report_due(4, &g_np.operation_logged_ms, np_now_ms())) np_diagnostic_slow("operation", name, elapsed_ms);
}

void snes_netplay_log_peer_disconnect(uint32_t budget_ms) {
  if (!np_active() || g_np.disconnect_logged) return;
  const uint32_t b = budget_ms ? budget_ms : 1500;
  if (!hnet_session_peer_disconnected(g_np.session, b)) return;
  // Set only once the session confirms the disconnect, so calls made before that do not use up the
  // single line.
  g_np.disconnect_logged = 1;
  hnet_session_stats st;
  hnet_session_get_stats(g_np.session, &st);
  bool other_heard = false;
  for (int seat = 0; seat < HNET_SESSION_SEATS; seat++)
    if (seat != g_np.local_slot && st.peer_rx_age_ms[seat] >= 0) other_heard = true;
  const char* reason = "initial_link_budget";
  // Applies while nothing has been heard: 60 times the budget, but at least 90 seconds. The
  // default 1500 gives exactly 90000 and 2000 gives 120000. The value is only printed; the session
  // call above made the decision.
  uint64_t effective = 60ull * b > 90000 ? 60ull * b : 90000;
  // A bye outranks silence, as it needs no waiting. Otherwise a sign of earlier traffic, from the
  // totals or from another seat, selects the plain budget.
  if (st.bye) {
    reason = "received_bye";
    effective = 0;
  } else if (st.datagrams_rx || st.rx_age_ms || other_heard) {
    reason = "packet_silence";
    effective = b;
  }
  // Under rollback the stall reason comes from the rollback host instead of the session's
  // admission state.
  const char* stall = snes_netplay_rollback_active() ? snes_netplay_rb_stall_tag()
                                                     : hnet_admit_stall_name(static_cast<int>(st.stall));
  const uint64_t now = np_now_ms();
  fprintf(stderr,
          "snes_netplay: peer_disconnect_detail reason=%s timeout_ms=%u effective_budget_ms=%llu monotonic_ms=%llu "
          "session=%u slot=%d transport=%s sim=%u frames_finished=%u peer_rx_age_ms=%llu peer_gone=%d "
          "peer_gone_mask=%08x remote_wire=%u remote_lead=%d packets_rx=%u input_bundle_attempts=%u stall=%s "
          "session_age_ms=%llu pump_gap_ms=%llu pump_gap_max_ms=%llu last_slow_pump_gap_ms=%llu pump_duration_ms=%llu "
          "pump_duration_max_ms=%llu slow_operation=%.47s slow_operation_ms=%llu slow_operation_max_ms=%llu "
          "slow_operation_max_name=%.47s\n",
          reason, b, static_cast<unsigned long long>(effective), static_cast<unsigned long long>(now), g_np.session_id,
          g_np.local_slot, snes_netplay_transport_name(), st.tick, g_np.frames_finished,
          static_cast<unsigned long long>(st.rx_age_ms), st.bye ? 1 : 0, st.gone, st.remote_tip, st.remote_lead,
          st.datagrams_rx, st.bundles_tx, stall && stall[0] ? stall : "unknown",
          static_cast<unsigned long long>(now > g_np.session_start_ms ? now - g_np.session_start_ms : 0),
          static_cast<unsigned long long>(g_np.pump_gap_ms), static_cast<unsigned long long>(g_np.pump_gap_max_ms),
          static_cast<unsigned long long>(g_np.last_slow_pump_gap_ms),
          static_cast<unsigned long long>(g_np.pump_duration_ms),
          static_cast<unsigned long long>(g_np.pump_duration_max_ms),
          g_np.slow_operation[0] ? g_np.slow_operation : "none", static_cast<unsigned long long>(g_np.slow_operation_ms),
          static_cast<unsigned long long>(g_np.slow_operation_max_ms),
          g_np.slow_operation_max[0] ? g_np.slow_operation_max : "none");
  fflush(stderr);
}

void snes_netplay_diag_tick() {
  diag_read_env();
  if (!g_diag_enabled || !np_active()) return;
  hnet_session_stats st;
  hnet_session_get_stats(g_np.session, &st);
  // Also true while a file from an earlier serial is still open. A due summary skips the interval
  // test below, so a new session is not held up by the last row of the old one.
  const bool summary_due = !g_diag_file || g_diag_file_session != g_np.session_serial || !g_diag_summary_written;
  // An ICE match says nothing until its path is known (or ICE failed).
  if (summary_due && g_np.ice && !strcmp(st.path, "pending")) return;
  const uint32_t now = np_ticks_ms();
  // The unsigned difference stays right when the tick counter wraps: from 4294967000 to 204 is
  // 500, which is enough for the default interval.
  if (!summary_due && g_diag_last_write_ms && now - g_diag_last_write_ms < g_diag_interval_ms) return;
  // 0 stands for no write yet, so a clock reading of 0 is stored as 1.
  g_diag_last_write_ms = now ? now : 1;
  if (!diag_open_file()) return;
  if (!g_diag_summary_written) {
    diag_write_summary(g_diag_file, st, now);
    g_diag_summary_written = 1;
  }
  diag_write_row(g_diag_file, st, now);
}

// Works with no file open as well. The environment switch, the interval and the directory flag
// survive, since they belong to the process and not to the session.
void snes_netplay_diag_close() {
  if (g_diag_file) fclose(g_diag_file);
  g_diag_file = nullptr;
  g_diag_file_session = 0;
  g_diag_last_write_ms = 0;
  g_diag_summary_written = 0;
  g_np.pump_start_ms = g_np.pump_end_ms = g_np.pump_gap_ms = g_np.pump_gap_max_ms = 0;
  g_np.last_slow_pump_gap_ms = g_np.pump_duration_ms = g_np.pump_duration_max_ms = 0;
  g_np.slow_operation_ms = g_np.slow_operation_max_ms = 0;
  g_np.gap_logged_ms = g_np.duration_logged_ms = g_np.operation_logged_ms = 0;
  // Dropping have_pump_end keeps the idle time between two sessions from being measured as a pump
  // gap, and clearing slow_logged lets the next session report its first slow event of each kind
  // at once.
  g_np.slow_logged = g_np.have_pump_end = g_np.disconnect_logged = 0;
  g_np.slow_operation[0] = g_np.slow_operation_max[0] = '\0';
}

// Makes the next tick read the environment again and the next open create the directories again.
// An open file is left alone, so a full restart needs the close as well.
void snes_netplay_diag_reset_process_state_for_test() {
  g_diag_env_read = 0;
  g_diag_mkdir_done = 0;
}
