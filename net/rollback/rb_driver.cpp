// Rollback driver: the record's lifecycle (create, identity, mod set,
// start, shutdown, destroy), the settings read at every start, the derived
// seat values, the log channel, the hold of synchronised menus, the
// read-only queries and the debug line.
#include "net/rollback/rb_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/rollback/rb_core.h"
#include "net/rollback/rb_driver_internal.h"
#include "net/session.h"

// ---- Derived values ------------------------------------------------------------

int rbd_seats(const hnet_rb_driver* d) {
  // Without a seat binding the match has two seats. The clamp to 1..8 keeps the shifts in
  // rbd_peer_mask within the eight seat bits. The value is read through the pointer on each call,
  // so a change by the owner shows at once.
  if (!d->cfg.seats) return 2;
  int n = *d->cfg.seats;
  return n < 1 ? 1 : (n > 8 ? 8 : n);
}

int rbd_local_seat(const hnet_rb_driver* d) {
  // A missing binding or a value above 8 reads as seat 0. The value 8 is let through: no player
  // seat has it, so it marks an observer even in a full match.
  return d->cfg.local_seat && *d->cfg.local_seat <= 8 ? (int)*d->cfg.local_seat : 0;
}

bool rbd_observer(const hnet_rb_driver* d) {
  // An observer sits at or past the seat count: in a match of two, seats 0 and 1 play and seat 2
  // watches.
  return d->cfg.local_seat && *d->cfg.local_seat <= 8 && (int)*d->cfg.local_seat >= rbd_seats(d);
}

uint32_t rbd_peer_mask(const hnet_rb_driver* d) {
  // With four seats and local seat 1 the mask goes from 15 to 13; a seat_mask of 3 would leave 1.
  // A seat_mask of 0 means no restriction. For an observer no bit is removed, so all playing seats
  // are its peers.
  int n = rbd_seats(d), l = rbd_local_seat(d);
  uint32_t mask = (1u << n) - 1;
  if (d->cfg.seat_mask) mask &= d->cfg.seat_mask;
  if (l < n) mask &= ~(1u << l);
  return mask;
}

int rbd_peer_count(const hnet_rb_driver* d) { return __builtin_popcount(rbd_peer_mask(d)); }

int rbd_lowest_peer(const hnet_rb_driver* d) {
  uint32_t m = rbd_peer_mask(d);
  // The zero test is needed because __builtin_ctz has no defined result for 0; callers must handle
  // the -1.
  return m ? __builtin_ctz(m) : -1;
}

int32_t rbd_delay(const hnet_rb_driver* d) {
  // Two ticks without a binding, and a negative delay counts as 0.
  if (!d->cfg.input_delay) return 2;
  return *d->cfg.input_delay < 0 ? 0 : *d->cfg.input_delay;
}

// The config holds a pointer to the session pointer, so the session may be absent at start and
// appear later. Callers have to check for null.
hnet_session* rbd_session(const hnet_rb_driver* d) { return d->cfg.session ? *d->cfg.session : nullptr; }

uint32_t rbd_now(const hnet_rb_driver* d) { return d->host.now_ms ? d->host.now_ms(d->host.user) : 0; }

const char* rbd_phase_name(int phase) {
  static const char* const names[] = {"idle", "sealing", "replaying", "verifying", "tiphold"};
  // The table is indexed by the phase number, so its order must follow the RBD_ phase constants.
  return phase >= 0 && phase <= 4 ? names[phase] : "?";
}

// Peers name their own seat, and a hub relays every seat (spectators too)
// over a guest's one link: a single peer's bit is taken only when the named
// seat is that peer, never for whatever seat the link carried.
uint32_t rbd_sender_bit(const hnet_rb_driver* d) {
  // Valid only for the message just taken, so call it before the next take. The range check
  // protects the shift. With peers 0 and 2 (mask 5), seat 2 gives 4 and seat 1 gives 0.
  int seat = hnet_session_rb_last_take_from(rbd_session(d));
  if (seat < 0 || seat >= 8) return 0;
  return rbd_peer_mask(d) & (1u << seat);
}

// ---- Log channel -------------------------------------------------------------------

static void rb_emit(const hnet_rb_driver* d, bool tagged, const char* fmt, va_list ap) {
  // Formats into a fixed buffer on the stack, so text beyond HNET_RBD_LOG_LINE is cut.
  char line[HNET_RBD_LOG_LINE];
  int n = 0;
  if (tagged) n = snprintf(line, sizeof line, "%s: ", d->cfg.log_tag ? d->cfg.log_tag : "hnet_rb");
  // snprintf returns the length it wanted, which may exceed the buffer. Falling back to 0 drops
  // the tag and keeps the remaining size below from wrapping.
  if (n < 0 || n >= (int)sizeof line) n = 0;
  vsnprintf(line + n, sizeof line - (size_t)n, fmt, ap);
  if (d->host.log)
    d->host.log(d->host.user, line);
  else
    fputs(line, stderr);
}

void rb_log(const hnet_rb_driver* d, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  rb_emit(d, true, fmt, ap);
  va_end(ap);
}

// For lines that bring their own prefix, such as the settings messages.
void rb_log_raw(const hnet_rb_driver* d, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  rb_emit(d, false, fmt, ap);
  va_end(ap);
}

// ---- Settings --------------------------------------------------------------------------

// The value of NAME under "<prefix>_NAME", or under "HNET_RB_NAME" only when
// the first does not exist; var receives the name consulted.
static const char* setting(const hnet_rb_driver* d, const char* name, char* var, size_t var_size) {
  // Returns the environment's own string, so callers must neither free nor change it. With prefix
  // ABC, PREDICTION is looked up as ABC_PREDICTION and then as HNET_RB_PREDICTION.
  char buf[96];
  const char* prefix = d->cfg.env_prefix;
  if (prefix && *prefix) {
    snprintf(buf, sizeof buf, "%s_%s", prefix, name);
    const char* v = getenv(buf);
    // Tests existence, not content: an empty prefixed variable still hides the general one.
    if (v) {
      if (var) snprintf(var, var_size, "%s", buf);
      return v;
    }
  }
  snprintf(buf, sizeof buf, "HNET_RB_%s", name);
  if (var) snprintf(var, var_size, "%s", buf);
  return getenv(buf);
}

// A bad value gives the default and is not clamped: for PREDICTION, with a range of 1..32, both
// "40" and "8x" fall back.
static int setting_int(const hnet_rb_driver* d, const char* name, int def, int lo, int hi) {
  const char* v = setting(d, name, nullptr, 0);
  if (!v || !*v) return def;
  char* end = nullptr;
  // strtol sets errno only on failure, so an old error has to be cleared first.
  errno = 0;
  long x = strtol(v, &end, 10);
  if (errno || !end || *end || x < lo || x > hi) return def;
  return (int)x;
}

// Looser than setting_int: "3x" reads as 3, while text without a leading number and negative
// values read as 0, which means off.
static int setting_atoi(const hnet_rb_driver* d, const char* name) {
  const char* v = setting(d, name, nullptr, 0);
  int x = v ? atoi(v) : 0;
  return x < 0 ? 0 : x;
}

static void read_settings(hnet_rb_driver* d) {
  hnet_rbd_settings& s = d->set;
  int delay = rbd_delay(d);
  // A configured prediction of 2 or more is the default as it stands. Otherwise it is the delay
  // plus 4, kept in 6..16: delay 2 gives 6, delay 5 gives 9 and delay 20 gives 16.
  int def_p = d->cfg.prediction && *d->cfg.prediction >= 2 ? *d->cfg.prediction
                                                             : (delay + 4 < 6 ? 6 : (delay + 4 > 16 ? 16 : delay + 4));
  s.prediction = setting_int(d, "PREDICTION", def_p, 1, 32);
  s.snap_interval = setting_int(d, "SNAP_INTERVAL", 1, 1, 16);
  s.episode_timeout_ms = setting_int(d, "EPISODE_TIMEOUT_MS", 2000, 100, 30000);
  s.lockstep_ticks = setting_int(d, "LOCKSTEP_TICKS", 60, 0, 600);
  const char* lockstep = setting(d, "LOCKSTEP", s.lockstep_var, sizeof s.lockstep_var);
  s.force_fork = setting_atoi(d, "FORCE_FORK");
  s.force_mispredict = setting_atoi(d, "FORCE_MISPREDICT");
  s.force_boot_fork = setting_int(d, "FORCE_BOOT_FORK", 0, 0, 1);
  s.force_mod_mismatch = setting_int(d, "FORCE_MOD_MISMATCH", 0, 0, 1);
  const char* modset = setting(d, "FORCE_MODSET", nullptr, 0);
  // Being set is recorded apart from the text, so an empty variable still counts as set.
  s.force_modset_set = modset != nullptr;
  if (modset) snprintf(s.force_modset, sizeof s.force_modset, "%s", modset);
  // Called only for the name it writes, so that messages can cite the variable consulted; the
  // value is read on the next line.
  setting(d, "ALLOW_BOOT_FORK", s.allow_boot_fork_var, sizeof s.allow_boot_fork_var);
  s.allow_boot_fork = setting_int(d, "ALLOW_BOOT_FORK", 0, 0, 1);
  setting(d, "ALLOW_MOD_MISMATCH", s.allow_mod_mismatch_var, sizeof s.allow_mod_mismatch_var);
  s.allow_mod_mismatch = setting_int(d, "ALLOW_MOD_MISMATCH", 0, 0, 1);
  s.tip_runway = setting_int(d, "TIP_RUNWAY", 12, 0, 32);

  const char* reason = nullptr;
  // Decided by the first character: "1" and "yes" pin lockstep, while "0", "01" and an empty value
  // do not. An observer is pinned in any case, but the variable is named as the reason if both
  // apply.
  if (lockstep && *lockstep && lockstep[0] != '0')
    reason = s.lockstep_var;
  else if (rbd_observer(d))
    reason = "observer";
  s.lockstep_pinned = reason != nullptr;
  if (reason) rb_log_raw(d, "rbe: LOCKSTEP pinned on — remote input is never predicted (%s)\n", reason);
  if (s.force_fork > 0) rb_log_raw(d, "rbe: FORCE FORK every %d baseline exchange (validation only)\n", s.force_fork);
  if (s.force_mispredict > 0)
    rb_log_raw(d, "rbe: FORCE MISPREDICT every %d remote row (validation only)\n", s.force_mispredict);
}

// ---- Core callbacks ------------------------------------------------------------------

static int core_save(void* user, uint32_t tick) {
  // The core's callbacks call host slots without a null check. That holds because
  // hnet_rb_driver_start runs missing_slot before it creates the core.
  hnet_rb_driver* d = (hnet_rb_driver*)user;
  return d->host.snap_save(d->host.user, tick);
}

static int core_load(void* user, uint32_t tick) {
  hnet_rb_driver* d = (hnet_rb_driver*)user;
  return d->host.snap_load(d->host.user, tick);
}

// Selector 0 is the master digest and 1 to 3 pick a part; anything higher gives 0. The tick is not
// used: the digest is of the state the host has now.
static uint32_t core_digest(void* user, uint32_t, uint32_t which) {
  hnet_rb_driver* d = (hnet_rb_driver*)user;
  if (which == 0) return d->host.digest_master(d->host.user);
  if (which > 3) return 0;
  uint32_t parts[4] = {0, 0, 0, 0};
  d->host.digest_parts(d->host.user, parts);
  return parts[which];
}

static int core_hash_confirm(void* user, uint32_t tick) {
  hnet_rb_driver* d = (hnet_rb_driver*)user;
  uint32_t mask = rbd_peer_mask(d);
  // With no peers nothing can be confirmed, so the answer is no, not a yes by default.
  if (!mask) return 0;
  // One peer whose digests do not confirm through the tick is enough to refuse.
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++)
    if ((mask >> seat & 1) && !hnet_hc_confirm_through(&d->hc[seat], tick)) return 0;
  return 1;
}

// ---- Lifecycle -------------------------------------------------------------------------

static void reset_record(hnet_rb_driver* d) {
  // Returns the record to its blank state but carries over the kept block (identity and mod set)
  // and the scheduler context.
  hnet_rbd_kept kept = d->kept;
  hnet_sched_ctx sched = d->sched;  // the scheduler's long-lived state outlives a match
  memset(d, 0, sizeof *d);
  d->kept = kept;
  d->sched = sched;
  // Seat 0 is a real seat, so "none" has to be -1 and cannot come from the memset.
  d->fm_seat = -1;
  d->replay_missing = -1;
  d->ep.corrected_seat = -1;
  for (hnet_rbd_correction& c : d->corrections) c = {0, -1};
}

hnet_rb_driver* hnet_rb_driver_create() {
  // Returns null when memory runs out. calloc is matched by the free in hnet_rb_driver_destroy.
  hnet_rb_driver* d = (hnet_rb_driver*)calloc(1, sizeof(hnet_rb_driver));
  if (d) reset_record(d);
  return d;
}

void hnet_rb_driver_set_identity(hnet_rb_driver* d, uint32_t build_word, uint32_t content_word) {
  if (!d) return;
  // Stored in the kept block, so the words survive the reset at each start and can be set
  // beforehand.
  d->kept.build_word = build_word;
  d->kept.content_word = content_word;
}

void hnet_rb_driver_set_modset(hnet_rb_driver* d, const char* context, hnet_rb_modset_check_fn check,
                               hnet_rb_modset_adopt_fn adopt) {
  if (!d) return;
  // Only the pointer is stored, so the context string must stay valid for as long as the driver
  // may use it.
  d->kept.modset_context = context;
  d->kept.modset_check = check;
  d->kept.modset_adopt = adopt;
}

// Ends an open re-simulation, destroys the core and unbinds the scheduler.
static void stop_engine(hnet_rb_driver* d) {
  // Runs while the host table is still in place, so a replay cut short gets its matching
  // resim_end.
  if (d->in_resim && d->host.resim_end) d->host.resim_end(d->host.user);
  d->in_resim = 0;
  hnet_rb_destroy(d->core);
  d->core = nullptr;
  // The scheduler is bound only by a start that ran through. This driver's context is made current
  // first so that the unbind applies to it and not to another driver's.
  if (d->started) {
    hnet_sched_make_current(&d->sched);
    hnet_sched_bind(nullptr);
  }
}

// Names the first required callback that is absent, or returns null when the table is complete.
// log and sanitize are not listed because their callers test for them; run_tick is needed only for
// inline replay.
static const char* missing_slot(const hnet_rb_driver* d) {
  const hnet_rb_host& h = d->host;
  if (!h.snap_save) return "snap_save";
  if (!h.snap_load) return "snap_load";
  if (!h.snap_has) return "snap_has";
  if (!h.snap_oldest) return "snap_oldest";
  if (!h.snap_drop_after) return "snap_drop_after";
  if (!h.publish) return "publish";
  if (d->cfg.replay_shape == HNET_RB_REPLAY_INLINE && !h.run_tick) return "run_tick (required by HNET_RB_REPLAY_INLINE)";
  if (!h.resim_begin) return "resim_begin";
  if (!h.resim_end) return "resim_end";
  if (!h.digest_master) return "digest_master";
  if (!h.digest_parts) return "digest_parts";
  if (!h.decode_sample) return "decode_sample";
  if (!h.neutral_row) return "neutral_row";
  if (!h.request_return_to_lobby) return "request_return_to_lobby";
  if (!h.now_ms) return "now_ms";
  return nullptr;
}

static bool create_core(hnet_rb_driver* d) {
  int l = rbd_local_seat(d), n = rbd_seats(d);
  hnet_rb_config c = {};
  c.local_seat = (uint32_t)l;
  c.input_delay = (uint32_t)rbd_delay(d);
  c.max_span = 0;
  c.seats = (uint32_t)n;
  c.tip_runway = (uint32_t)d->set.tip_runway;
  c.tip_seal_slack = 0;
  // At least 16: a runway of 12 gives 16, and one of 24 gives 24.
  c.light_tip_max_depth = (uint32_t)(d->set.tip_runway > 16 ? d->set.tip_runway : 16);
  c.seat_mask = d->cfg.seat_mask;
  hnet_rb_callbacks cb = {};
  // The core holds a pointer to this record, so the core has to be destroyed before the record is
  // freed; stop_engine sees to that.
  cb.user = d;
  cb.save_state = core_save;
  cb.load_state = core_load;
  cb.advance_sim = rbd_core_advance;
  cb.state_digest = core_digest;
  cb.hash_confirm_through = core_hash_confirm;
  cb.get_input_row = rbd_core_get_input_row;
  d->core = hnet_rb_create(&c, &cb);
  if (!d->core) {
    rb_log(d, "RB start refused — rollback session rejected slot=%u slots=%u\n", (unsigned)l, (unsigned)n);
    return false;
  }
  return true;
}

// Gives each seat a neutral row, both as its fallback and as the real row of tick 0, and empties
// the digest records of all peers.
static void seed_rows(hnet_rb_driver* d) {
  int n = rbd_seats(d);
  hnet_ih_reset(&d->ih, n);
  for (hnet_hc& hc : d->hc) hnet_hc_reset(&hc);
  for (int seat = 0; seat < n; seat++) {
    hnet_input_row row = {};
    d->host.neutral_row(d->host.user, seat, &row);
    // Written after the host's callback so that these three fields hold whatever the host put
    // there.
    row.tick = 0;
    row.predicted = 0;
    row.present = 1;
    hnet_ih_set_neutral(&d->ih, seat, &row);
    hnet_ih_put(&d->ih, seat, &row);
  }
}

int hnet_rb_driver_start(hnet_rb_driver* d, const hnet_rb_driver_config* config, const hnet_rb_host* host) {
  if (!d) return 0;
  // The old engine must stop before the reset, which wipes the core pointer and the host table
  // that stopping needs. A second start therefore works as a restart.
  stop_engine(d);
  reset_record(d);
  if (!config || !host) {
    fprintf(stderr, "hnet_rb: driver start with no %s — refused\n", config ? "host" : "config");
    return 0;
  }
  // Both structs are copied, but the pointers inside the config are read throughout the match, so
  // what they point to must outlive it.
  d->cfg = *config;
  d->host = *host;
  if (const char* slot = missing_slot(d)) {
    rb_log(d, "RB start refused — host callback %s is missing. A driver with a hole in its host would run a rollback "
              "path that cannot work, with no error.\n",
           slot);
    // Cleared after the log line, which may go through the host's own log callback.
    d->host = hnet_rb_host{};
    return 0;
  }
  // Only the binding is required here; the session it points to may still be null, as the check
  // further down allows.
  if (!d->cfg.session) {
    rb_log(d, "RB start with no session binding — cfg.session is NULL, so there is no wire to run an episode "
              "over.\n");
    return 0;
  }
  // Settings come before the core, which takes its tip runway from them.
  read_settings(d);
  d->resolved_prediction = d->set.prediction;
  if (!create_core(d)) return 0;
  seed_rows(d);
  d->rollback_flag = 1;
  hnet_sched_make_current(&d->sched);
  rbd_bind_scheduler(d);
  if (hnet_session* s = rbd_session(d)) {
    uint32_t mask = rbd_peer_mask(d);
    // A fixed slot is set only for a single peer: mask 2 gives slot 1, while mask 6 has two peers
    // and gives -1.
    hnet_session_set_rb_peer_slot(s, __builtin_popcount(mask) == 1 ? __builtin_ctz(mask) : -1);
  }
  d->phase = RBD_IDLE;
  // Set only once the scheduler is bound, because stop_engine unbinds on the strength of this
  // flag.
  d->started = 1;
  d->sim_tick = 0;
  d->stall_tag = nullptr;
  d->phase_ms = rbd_now(d);
  // The reach is depth times interval: 16 snapshots taken every 2 ticks cover 32 ticks.
  unsigned interval = (unsigned)d->set.snap_interval, depth = (unsigned)(d->cfg.snap_depth > 0 ? d->cfg.snap_depth : 0);
  rb_log(d, "ROLLBACK start slot=%d slots=%d D=%d P=%d snap_interval=%u snap_depth=%u (reach %u ticks) tip_runway=%u\n",
         rbd_local_seat(d), rbd_seats(d), rbd_delay(d), d->resolved_prediction, interval, depth, depth * interval,
         (unsigned)d->set.tip_runway);
  if (d->cfg.replay_shape == HNET_RB_REPLAY_INCREMENTAL)
    rb_log(d, "RB replay shape: incremental (one replayed tick per host iteration)\n");
  return 1;
}

void hnet_rb_driver_shutdown(hnet_rb_driver* d) {
  if (!d) return;
  // Stops the engine but keeps the record, so the same driver can be started again. The counters
  // go back to 0, and with started at 0 the agreement and digest queries report nothing.
  stop_engine(d);
  d->phase = RBD_IDLE;
  d->started = 0;
  d->sim_tick = 0;
  d->admitted = 0;
  d->post_mask = d->commit_mask = 0;
  d->episodes = d->desyncs = 0;
  d->resim_ticks = 0;
  d->fork_recorded = 0;
  d->stall_tag = nullptr;
}

void hnet_rb_driver_destroy(hnet_rb_driver* d) {
  if (!d) return;
  stop_engine(d);
  // Done after stop_engine, which may itself have made this context current; otherwise the
  // scheduler would keep a pointer into freed memory.
  if (hnet_sched_current() == &d->sched) hnet_sched_make_current(nullptr);
  free(d);
}

// ---- Hold --------------------------------------------------------------------------------

void hnet_rb_driver_set_hold(hnet_rb_driver* d, uint32_t tick) {
  if (!d) return;
  // Records the tick to hold at; a new hold also lets the "reached" message be logged again.
  d->hold_tick = tick;
  d->hold = 1;
  d->hold_reached_logged = 0;
  rb_log(d, "RB hold set at %u (sim %u)\n", tick, d->sim_tick);
}

void hnet_rb_driver_clear_hold(hnet_rb_driver* d) {
  if (!d || !d->hold) return;
  d->hold = 0;
  rb_log(d, "RB hold released at %u\n", d->sim_tick);
}

int hnet_rb_driver_hold_settled(const hnet_rb_driver* d) {
  // Settled means the simulation has reached the hold tick, no episode is open, and no recent peer
  // row is still a prediction that a later episode could correct.
  if (!d || !d->started || !d->hold || d->sim_tick < d->hold_tick || d->phase != RBD_IDLE) return 0;
  uint32_t mask = rbd_peer_mask(d);
  // Looks back at most 128 ticks: a hold at 200 checks 72..199, and a hold at 50 checks 0..49. The
  // hold tick itself is not included.
  uint32_t from = d->hold_tick > 128 ? d->hold_tick - 128 : 0;
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
    if (!(mask >> seat & 1)) continue;
    for (uint32_t t = from; t < d->hold_tick; t++) {
      hnet_input_row r;
      if (hnet_ih_get(&d->ih, seat, t, &r) && r.present && r.predicted) return 0;
    }
  }
  return 1;
}

// ---- Queries ---------------------------------------------------------------------------------

uint32_t hnet_rb_driver_sim_tick(const hnet_rb_driver* d) { return d ? d->sim_tick : 0; }
uint32_t hnet_rb_driver_episode_count(const hnet_rb_driver* d) { return d ? d->episodes : 0; }
uint32_t hnet_rb_driver_invent_count(const hnet_rb_driver* d) { return d ? d->ih.invented : 0; }
uint32_t hnet_rb_driver_promote_count(const hnet_rb_driver* d) { return d ? d->ih.promoted : 0; }
uint64_t hnet_rb_driver_resim_ticks(const hnet_rb_driver* d) { return d ? d->resim_ticks : 0; }
uint32_t hnet_rb_driver_desync_count(const hnet_rb_driver* d) { return d ? d->desyncs : 0; }
uint32_t hnet_rb_driver_rtt_estimate_ms(const hnet_rb_driver* d) { return d ? d->rtt_ms : 0; }
uint32_t hnet_rb_driver_confirmed_through(const hnet_rb_driver* d) {
  return d && d->core ? hnet_rb_resolved_through(d->core) : 0;
}
uint32_t hnet_rb_driver_confirmed_remaining(const hnet_rb_driver* d) {
  if (!d) return 0;
  uint32_t through = hnet_rb_driver_confirmed_through(d);
  // With the simulation at 120 and 115 confirmed, 5 remain. The comparison keeps the unsigned
  // difference from wrapping when the frontier is level or ahead.
  return d->sim_tick > through ? d->sim_tick - through : 0;
}
// The tick up to which all peers' digests match ours, which is the lowest of their confirmed
// ticks: 90 and 84 give 84. If one peer has confirmed nothing, it returns 0 and leaves the output
// untouched.
int hnet_rb_driver_agreed_through(const hnet_rb_driver* d, uint32_t* tick) {
  if (!d || !d->started) return 0;
  uint32_t mask = rbd_peer_mask(d), lowest = UINT32_MAX;
  if (!mask) return 0;
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
    if (!(mask >> seat & 1)) continue;
    if (!d->hc[seat].confirmed) return 0;
    if (d->hc[seat].confirmed_through < lowest) lowest = d->hc[seat].confirmed_through;
  }
  if (tick) *tick = lowest;
  return 1;
}
int hnet_rb_driver_local_digest(const hnet_rb_driver* d, uint32_t tick, uint32_t* digest) {
  if (!d || !d->started) return 0;
  // Every peer's record holds the same local digests; a digest request is answered from the lowest one too.
  int lowest = rbd_lowest_peer(d);
  return lowest >= 0 ? hnet_hc_local_digest(&d->hc[lowest], tick, digest) : 0;
}
// True for all phases but idle, tiphold included, so an episode still waiting for commits counts
// as active.
int hnet_rb_driver_episode_active(const hnet_rb_driver* d) { return d && d->phase != RBD_IDLE; }
int hnet_rb_driver_in_resim(const hnet_rb_driver* d) { return d ? d->in_resim : 0; }
const char* hnet_rb_driver_stall_tag(const hnet_rb_driver* d) { return d ? d->stall_tag : nullptr; }
const char* hnet_rb_driver_refusal(const hnet_rb_driver* d) { return d ? d->refusal : nullptr; }

// Reports the recorded fork. Both outputs are optional and are written only when the result is 1.
int hnet_rb_driver_last_fork(const hnet_rb_driver* d, uint32_t* tick, const char** partition) {
  if (!d || !d->fork_recorded) return 0;
  if (tick) *tick = d->fork_tick;
  if (partition) *partition = d->fork_part ? d->fork_part : "?";
  return 1;
}

int hnet_rb_driver_fork_digests(const hnet_rb_driver* d, uint32_t* local, uint32_t* peer) {
  if (!d || !d->fork_recorded) return 0;
  if (local) *local = d->fork_local;
  if (peer) *peer = d->fork_peer;
  return 1;
}

// Writes one status line, then a short entry for each peer. It changes nothing in the driver, and
// text that does not fit is cut.
void hnet_rb_driver_debug_state(const hnet_rb_driver* d, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  if (!d) {
    snprintf(buffer, size, "no driver");
    return;
  }
  int sealed = d->core ? hnet_rb_all_peer_seal_rows_complete(d->core) : 0;
  int n = snprintf(buffer, size,
                   "stage=%s epoch=%u span=%u..%u sim=%u age_ms=%u seal=%d answered=%x posts=%x commits=%x expect=%x "
                   "deferred=%d",
                   rbd_phase_name(d->phase), d->ep.epoch, d->ep.load_tick, d->ep.target_tick, d->sim_tick,
                   rbd_now(d) - d->phase_ms, sealed ? 1 : 0, d->answered_mask, d->post_mask, d->commit_mask,
                   rbd_peer_mask(d), d->deferred);
  uint32_t mask = rbd_peer_mask(d);
  // snprintf returns the length it wanted, so n can pass size. The loop stops then, before the
  // remaining size could wrap.
  for (int seat = 0; seat < HNET_RBD_SEATS && n >= 0 && (size_t)n < size; seat++) {
    if (!(mask >> seat & 1)) continue;
    const hnet_hc* hc = &d->hc[seat];
    // Looks at the first tick not yet confirmed. An entry "hc1=84:10" says seat 1 is resolved
    // through 84 and that, for that next tick, our digest is there but the peer's is not. Only
    // their presence is shown, not the digests.
    uint32_t next = hc->confirmed ? hc->confirmed_through + 1 : 0, digest;
    int local = hnet_hc_local_digest(hc, next, &digest), peer = hnet_hc_peer_digest(hc, next, &digest);
    int m = snprintf(buffer + n, size - (size_t)n, " hc%d=%u:%d%d", seat, hnet_hc_resolved_through(hc), local ? 1 : 0,
                     peer ? 1 : 0);
    if (m < 0) break;
    n += m;
  }
}
