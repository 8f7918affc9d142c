// Preparation jobs of setup-wizard hosts: the long steps (prepare a disc
// image, prepare a BIOS backend, rebuild, install the toolchain, optimise
// movie playback, apply movie timing) run one at a time on a detached
// worker that calls the host's callback. The one job record is
// process-wide and guarded by one lock: the worker writes its results and
// then publishes `done` last; the UI thread polls once per frame, moves
// progress into the model and, at the end, applies the outcome.
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/launcher_model.h"

namespace {

// Runs a host callback on a worker thread and turns its outcome into launcher model state.
// lm_start_job fills the shared record and starts the worker, which picks the callback by job kind
// and stores its results; the per-frame poll then collects them and hands them to finish_job.
// Finishing a disc job can start a rebuild straight away, so the record has to be released before
// the outcome is applied. A pending BIOS switch is completed or rolled back according to how the
// BIOS, disc or build job ends. The model is touched on the polling side, while the worker works
// on the record.
enum { kJobDisc = 0, kJobRebuild = 1, kJobToolchain = 2, kJobPgo = 3, kJobFmvTiming = 4, kJobBios = 5 };

struct PrepJob {
  // The model waiting for this job, or null when no result is left to collect; the poll ignores a
  // record owned by another model.
  LauncherModel* owner;
  // Borrowed, not copied: the worker reads callbacks and setup_user through it, so the host must
  // outlive the job.
  const HalcynLauncherCHost* host;
  char input_path[512];
  char result_path[512];
  char message[256];
  char progress_text[256];
  char extra_path[512];
  // Negative means that no measurable progress is known; a new job starts at -1.
  float progress;
  int32_t kind;
  int32_t mode;
  int32_t ok;
  std::atomic<int32_t> done;
  int32_t progress_updated;
};

PrepJob s_job;
std::mutex s_job_lock;
LauncherThreadStartFn s_thread_start_for_test = nullptr;

void prep_progress_cb(void* job, float progress, const char* text) {
  PrepJob* j = static_cast<PrepJob*>(job);
  // The poll reads these fields while the job is still running, so each update is made under the
  // lock. The worker must therefore not hold s_job_lock when it calls the host.
  std::lock_guard<std::mutex> lock(s_job_lock);
  j->progress = progress;
  // An update without text keeps the previous text, so a callback can report a bare number without
  // blanking the status.
  if (text && *text) safe_copy(j->progress_text, sizeof j->progress_text, text);
  j->progress_updated = 1;
}

// Calls the kind's host callback; the message of a missing one otherwise.
int run_callback(PrepJob* j) {
  // Runs on the worker without the lock. The sizes 512 and 256 passed below repeat the lengths of
  // result_path and message and have to change with them.
  const HalcynLauncherCHost* h = j->host;
  void* user = h->setup_user;
  char* msg = j->message;
  switch (j->kind) {
    case kJobDisc:
      if (h->disc_prepare)
        return h->disc_prepare(user, j->input_path, j->result_path, 512, msg, 256, prep_progress_cb, j);
      if (h->disc_prepare_simple) return h->disc_prepare_simple(user, j->input_path, j->result_path, 512, msg, 256);
      safe_copy(msg, 256, "No prepare callback.");
      return 0;
    case kJobRebuild:
    case kJobPgo:
    case kJobFmvTiming: {
      HalcynLauncherCJobFn fn = j->kind == kJobRebuild ? h->rebuild : j->kind == kJobPgo ? h->pgo_optimize
                                                                                         : h->fmv_timing_apply;
      if (fn) return fn(user, j->input_path, j->result_path, 512, msg, 256, prep_progress_cb, j);
      safe_copy(msg, 256, j->kind == kJobRebuild ? "No rebuild callback."
                          : j->kind == kJobPgo   ? "No PGO optimize callback."
                                                 : "No FMV timing optimize callback.");
      return 0;
    }
    case kJobToolchain:
      // An empty extra_path reaches the callback as null, so it never sees an empty string there.
      if (h->toolchain_ensure)
        return h->toolchain_ensure(user, j->mode, j->extra_path[0] ? j->extra_path : nullptr, msg, 256,
                                   prep_progress_cb, j);
      safe_copy(msg, 256, "No toolchain ensure callback.");
      return 0;
    case kJobBios:
      if (h->bios_prepare) return h->bios_prepare(user, j->input_path, msg, 256, prep_progress_cb, j);
      safe_copy(msg, 256, "No BIOS prepare callback.");
      return 0;
    default: return 0;
  }
}

void prep_thread_main(void* arg) {
  PrepJob* j = static_cast<PrepJob*>(arg);
  j->result_path[0] = j->message[0] = 0;
  j->ok = 0;
  j->ok = run_callback(j) ? 1 : 0;
  // The host callback wrote into these buffers itself, so the last byte is forced to zero before
  // anyone reads them as strings.
  j->result_path[sizeof j->result_path - 1] = j->message[sizeof j->message - 1] = 0;
  // These two callbacks get no result buffer, so a fixed marker stands in for the path; finish_job
  // goes by `ok` alone for them.
  if (j->ok && (j->kind == kJobToolchain || j->kind == kJobBios)) safe_copy(j->result_path, 512, "ok");
  j->done.store(1, std::memory_order_release);  // the last write: the results are published
}

int start_thread(void (*entry)(void*), void* arg) {
  if (s_thread_start_for_test) return s_thread_start_for_test(entry, arg);
  try {
    // Nobody joins the worker, so `arg` must outlive it; s_job qualifies because it is static.
    // std::thread reports a failed start by throwing system_error, which becomes 0 here.
    std::thread(entry, arg).detach();
    return 1;
  } catch (const std::system_error&) {
    return 0;
  }
}

const char* host_text(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// The array reference accepts only 256-byte fields, so a field of another length fails to compile
// instead of being copied with the wrong size.
void set_text(char (&field)[256], const char* text) { safe_copy(field, sizeof field, text); }

bool wizard_reopens(const LauncherModel* m) { return m->regen_from_wizard || m->host->setup_needs_build; }

void reopen_wizard_if_needed(LauncherModel* m) {
  // regen_from_wizard is part of this test, so it may be cleared only afterwards.
  if (wizard_reopens(m)) {
    m->setup_wizard_open = 1;
    m->setup_wizard_page = 1;
  }
  m->regen_from_wizard = 0;
}

void finish_build(LauncherModel* m, int kind, bool ok, const char* result, const char* message) {
  const HalcynLauncherCHost* h = m->host;
  static const char* const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
  // The escapes are the UTF-8 bytes of a dash and an ellipsis. A hex escape swallows any hex
  // digits that follow it, so the text after one must not begin with 0-9 or a-f.
  static const char* const kRestart[] = {"Build complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                         "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                         "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"};
  static const char* const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
  // Picks the row shared by the three text tables: rebuild 0, PGO 1, FMV timing 2. The tables must
  // keep the same order.
  const int row = kind == kJobRebuild ? 0 : kind == kJobPgo ? 1 : 2;
  // Success needs a path as well: a callback that returns 1 but leaves the result empty is handled
  // as a failure.
  if (ok && result[0]) {
    safe_copy(m->built_exe_path, sizeof m->built_exe_path, result);
    if (m->bios_switch_pending) lm_complete_bios_switch(m);
    m->regen_from_wizard = 0;
    lm_persist_setup_sidecars(m);
    m->build_done = 1;
    set_text(m->job_status, host_text(h->job_texts.build_done, kDone[row]));
    m->media_status[0] = 0;
    // The restart text replaces the status set just above, even when the host supplied its own
    // build_done text.
    if (h->relaunch_after_build) {
      set_text(m->job_status, kRestart[row]);
      m->exit_action = 3;
    }
    return;
  }
  if (m->bios_switch_pending) lm_rollback_bios_switch(m);
  m->job_status[0] = 0;
  // The host's own message wins; the table text appears only when the callback left the message
  // empty.
  set_text(m->media_status, host_text(message, kFailed[row]));
  reopen_wizard_if_needed(m);
}

void finish_job(LauncherModel* m, int kind, bool ok, const char* result, const char* message) {
  const HalcynLauncherCHost* h = m->host;
  switch (kind) {
    case kJobRebuild:
    case kJobPgo:
    case kJobFmvTiming: finish_build(m, kind, ok, result, message); return;
    case kJobToolchain:
      if (ok) {
        m->job_title[0] = 0;
        set_text(m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
        m->toolchain_ready = 1;
        m->toolchain_update_available = m->toolchain_update_skipped = 0;
        m->setup_wizard_page = 1;
        m->media_status[0] = 0;
      } else {
        m->job_status[0] = 0;
        set_text(m->media_status, host_text(message, "Toolchain install failed."));
      }
      return;
    case kJobBios:
      if (ok) {
        m->job_title[0] = 0;
        if (m->bios_switch_pending) lm_complete_bios_switch(m);
        launcher_model_refresh_bios_status(m);
        set_text(m->job_status, host_text(h->job_texts.bios_ready, "BIOS ready."));
        m->media_status[0] = 0;
      } else {
        if (m->bios_switch_pending) lm_rollback_bios_switch(m);
        set_text(m->media_status, host_text(message, "BIOS prepare failed."));
      }
      // Reached after success and failure alike: a prepared BIOS still leads back to the wizard
      // when the host needs a build.
      reopen_wizard_if_needed(m);
      return;
    case kJobDisc:
      if (ok && result[0]) {
        // Comes before the rebuild below, which takes its input from m->rom_path.
        launcher_model_set_rom(m, result);
        m->media_status[0] = 0;
        // With a rebuild to follow, a pending BIOS switch and regen_from_wizard are left as they
        // are; finish_build settles both when the chained job ends.
        if (h->rebuild_after_disc && h->rebuild) {
          set_text(m->job_status,
                   host_text(h->job_texts.sources_ready, "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6"));
          lm_start_job(m, kJobRebuild, m->rom_path, 0, nullptr, "",
                       host_text(h->job_texts.rebuild, "Building game\xE2\x80\xA6"));
          return;
        }
        if (m->bios_switch_pending) lm_complete_bios_switch(m);
        m->regen_from_wizard = 0;
        m->build_done = 1;
        set_text(m->job_status, host_text(h->job_texts.disc_ready, "Disc ready."));
        return;
      }
      if (m->bios_switch_pending) lm_rollback_bios_switch(m);
      set_text(m->media_status, host_text(message, "Disc prepare failed."));
      reopen_wizard_if_needed(m);
      return;
    default: return;
  }
}

// The optimise and timing jobs after their confirmation: they need an image.
void start_confirmed_job(LauncherModel* m, int kind, const char* title, const char* status, const char* no_image) {
  if (!m->rom_chosen) {
    set_text(m->media_status, no_image);
    return;
  }
  lm_start_job(m, kind, m->rom_path, 0, nullptr, title, status);
}

}  // namespace

void launcher_jobs_set_thread_start_for_test(LauncherThreadStartFn fn) { s_thread_start_for_test = fn; }

// Clears the record but stops no thread. It is meant for a moment when no worker is running, since
// a worker writes its results without the lock.
void launcher_jobs_reset_for_test() {
  std::lock_guard<std::mutex> lock(s_job_lock);
  s_job.owner = nullptr;
  s_job.host = nullptr;
  s_job.input_path[0] = s_job.result_path[0] = s_job.message[0] = s_job.progress_text[0] = s_job.extra_path[0] = 0;
  s_job.progress = -1.0f;
  s_job.kind = s_job.mode = s_job.ok = s_job.progress_updated = 0;
  s_job.done.store(0);
}

int lm_start_job(LauncherModel* m, int kind, const char* input, int mode, const char* extra, const char* title,
                 const char* status) {
  // One job per model at a time; a refused start returns 0 and leaves the running job's texts
  // alone.
  if (!m || !m->host || m->job_running) return 0;
  {
    std::lock_guard<std::mutex> lock(s_job_lock);
    s_job.owner = m;
    s_job.host = m->host;
    s_job.kind = kind;
    s_job.mode = mode;
    // The record takes its own copy of the path, so later changes to the model do not reach the
    // worker.
    safe_copy(s_job.input_path, sizeof s_job.input_path, input);
    safe_copy(s_job.extra_path, sizeof s_job.extra_path, extra);
    s_job.result_path[0] = s_job.message[0] = s_job.progress_text[0] = 0;
    s_job.progress = -1.0f;
    s_job.ok = s_job.progress_updated = 0;
    s_job.done.store(0);
  }
  m->media_status[0] = 0;
  m->job_progress = -1.0f;
  m->job_running = 1;
  safe_copy(m->job_title, sizeof m->job_title, title);
  set_text(m->job_status, status);
  // The lock is released by now, so a test starter may run the worker to its end inside this call,
  // progress callbacks included.
  if (start_thread(prep_thread_main, &s_job)) return 1;
  {
    std::lock_guard<std::mutex> lock(s_job_lock);
    // No worker will ever set `done`, so the record is given up and the model's running state
    // undone here.
    s_job.owner = nullptr;
  }
  m->job_running = 0;
  m->job_status[0] = 0;
  set_text(m->media_status, "Failed to start prepare thread.");
  return 0;
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
  if (!m || !m->job_running) return;
  // Advances per poll, not by time: at 0.02 a step it wraps after about 50 polls.
  m->job_pulse += 0.02f;
  if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
  char result[512], message[256];
  int kind, ok;
  {
    std::lock_guard<std::mutex> lock(s_job_lock);
    if (s_job.owner != m) return;
    // Progress is moved before `done` is checked, so the last update is not lost when both arrive
    // between two polls.
    if (s_job.progress_updated) {
      // A negative value leaves the model's progress as it was: after 0.4, an update of -1 still
      // shows 0.4.
      if (s_job.progress >= 0.0f) m->job_progress = s_job.progress;
      if (s_job.progress_text[0]) set_text(m->job_status, s_job.progress_text);
      s_job.progress_updated = 0;
    }
    // The acquire load pairs with the worker's release store, so once it reads 1 the result,
    // message and ok written before it are visible.
    if (!s_job.done.load(std::memory_order_acquire)) return;
    // Copied to locals because finish_job runs after the lock is dropped: it may call
    // lm_start_job, which takes the same non-recursive mutex and overwrites the record.
    safe_copy(result, sizeof result, s_job.result_path);
    safe_copy(message, sizeof message, s_job.message);
    kind = s_job.kind;
    ok = s_job.ok;
    s_job.owner = nullptr;
  }
  // Must be cleared before finish_job, or the rebuild chained to a disc job would be refused by
  // lm_start_job.
  m->job_running = 0;
  m->job_progress = -1.0f;
  finish_job(m, kind, ok != 0, result, message);
}

int launcher_model_start_rebuild(LauncherModel* m) {
  if (!m || !m->host || m->job_running || !m->host->rebuild) return 0;
  if (!m->rom_chosen) {
    set_text(m->media_status, "Select a ROM before rebuilding.");
    return 0;
  }
  return lm_start_job(m, kJobRebuild, m->rom_path, 0, nullptr, "",
                      host_text(m->host->job_texts.rebuild, "Building game\xE2\x80\xA6"));
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
  // Opens the confirmation only; the job starts on accept, and both the callback and an idle model
  // are required here.
  if (m && m->host && m->host->pgo_optimize && !m->job_running) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
  if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
  if (!m || !m->host) return;
  // The dialog closes whether or not the job starts; without an image the reason lands in
  // media_status.
  m->pgo_confirm_open = 0;
  start_confirmed_job(m, kJobPgo, "Optimize FMV Playback",
                      host_text(m->host->job_texts.pgo_optimize,
                                "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"),
                      "Select a disc image before optimizing FMV.");
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
  if (m && m->host && m->host->fmv_timing_apply && !m->job_running) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
  if (m) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
  if (!m || !m->host) return;
  m->fmv_timing_confirm_open = 0;
  start_confirmed_job(m, kJobFmvTiming, "Apply FMV Timing Opt",
                      host_text(m->host->job_texts.fmv_timing, "Regenerating sources and rebuilding\xE2\x80\xA6"),
                      "Select a disc image before applying FMV timing.");
}

int launcher_model_begin_bios_prepare(LauncherModel* m) {
  // A running job is not tested here, since lm_start_job refuses it with the same 0.
  if (!m || !m->host || !m->host->bios_prepare || !m->settings.bios_path[0]) return 0;
  return lm_start_job(m, kJobBios, m->settings.bios_path, 0, nullptr, launcher_model_bios_prepare_title(m),
                      host_text(m->host->bios_prepare_status, "Compiling your BIOS for this build\xE2\x80\xA6"));
}
