// Performance log (see diagnostics.h). Times come from the performance
// counter (the platform clock seam); the machine facts from uname and the
// processor's identification (through the platform layer) and from SDL.
#include "game/capture/diagnostics.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "game/capture/json_text.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/files.h"

// Indexed by SorvexDiagnosticsStage and written as JSON keys by sample_fields, so the order must
// follow the enum: entry 6 is kStagePacingWait. A stage added without a name here would leave a
// null pointer to be printed with %s.
static const char* const kStageNames[kSorvexDiagnosticsStages] = {
    "simulation", "ppu", "composition", "upload", "draw_submit", "present", "pacing_wait", "paused"};

struct DiagStage {
  uint64_t total, maximum, calls;  // ticks, ticks, count
};

// log_file decides whether the log is on. stages, histogram and the interval figures cover the
// window that began at sampled, while the previous_* totals are those of the last written sample.
struct DiagLog {
  FILE* log_file;  // null: diagnostics off
  uint64_t frequency;
  uint64_t started;
  uint64_t sampled;
  bool first_sample;
  DiagStage stages[kSorvexDiagnosticsStages];
  uint64_t histogram[kSorvexIntervalBuckets];
  uint64_t interval_count, interval_maximum;
  uint64_t last_presentation;  // 0: none
  uint64_t previous_simulation, previous_presentations, previous_missed;
  uint32_t sequence;
  int lock = -1;  // held on the open log, so no other start-up removes it
};

static DiagLog s_log;

// May run more than once per log: after a failed write, then from Stop or the next Start. The null
// test and the cleared pointer keep the stream from being closed twice.
static void close_log() {
  if (s_log.log_file) fclose(s_log.log_file);
  s_log.log_file = nullptr;
  platform_lock_close(s_log.lock);
  s_log.lock = -1;
}

// Needs s_log.frequency, which Start sets before the first record. At 10,000,000 ticks a second,
// 166,000 ticks give 16.6 ms.
static double ticks_ms(uint64_t ticks) { return (double)ticks * 1000.0 / (double)s_log.frequency; }

// The previous_* totals and last_presentation are left alone, so an interval that straddles two
// windows is still counted, in the later one.
static void reset_window() {
  memset(s_log.stages, 0, sizeof s_log.stages);
  memset(s_log.histogram, 0, sizeof s_log.histogram);
  s_log.interval_count = s_log.interval_maximum = 0;
}

// Opens a record of the given kind: the kind, wall-clock seconds and the
// milliseconds since start.
static void record_begin(const char* kind, uint64_t now) {
  FILE* f = s_log.log_file;
  fputs("{\"kind\":", f);
  sorvex_json_put(f, kind);
  fprintf(f, ",\"unix_seconds\":%lld,\"elapsed_ms\":%.3f", (long long)(platform_wall_clock_ms() / 1000),
          ticks_ms(now - s_log.started));
}

// Flushes the record; a failed write switches the log off for the run.
static bool record_end() {
  // ferror also catches an earlier fputs or fprintf that failed, since their results are not
  // looked at. After false the stream is closed and null, so the caller must not write again.
  FILE* f = s_log.log_file;
  if (fflush(f) != 0 || ferror(f)) {
    fprintf(stderr, "[sorvex-diagnostics] Write failed; disabling diagnostics for this session\n");
    close_log();
    return false;
  }
  return true;
}

// The key goes out unescaped and has to be a plain literal; sorvex_json_put writes the value with
// its quotes. The leading comma needs a field before it.
static void text_field(const char* key, const char* value) {
  fprintf(s_log.log_file, ",\"%s\":", key);
  sorvex_json_put(s_log.log_file, value);
}

// Keeps folder names out of the log. Both slash kinds count, so "a/b/c.x" gives "c.x"; a null path
// or one ending in a slash gives an empty string.
static const char* file_part(const char* path) {
  if (!path) return "";
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

static void machine_fields() {
  FILE* f = s_log.log_file;
  PlatformSystemInfo si;
  platform_system_info(&si);
  text_field("cpu", si.cpu_brand);
  char os[64];
  snprintf(os, sizeof os, "Linux %u.%u.%u", si.version[0], si.version[1], si.version[2]);
  text_field("os", si.version[0] ? os : "");
  SDL_version v;
  SDL_GetVersion(&v);
  fprintf(f, ",\"logical_cpus\":%d,\"ram_mb\":%d,\"sdl_version\":%d", SDL_GetCPUCount(), SDL_GetSystemRAM(),
          v.major * 1000000 + v.minor * 1000 + v.patch);
  text_field("video_driver", SDL_GetCurrentVideoDriver());
  text_field("audio_driver", SDL_GetCurrentAudioDriver());
  // The displays SDL sees stand for the adapters attached to the desktop.
  fputs(",\"attached_display_adapters\":[", f);
  // Without the video subsystem the list stays empty. SDL reports an error as a negative count,
  // which skips the loop too, so the array is still closed.
  const int displays = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumVideoDisplays() : 0;
  for (int i = 0; i < displays; i++) {
    if (i) fputc(',', f);
    sorvex_json_put(f, SDL_GetDisplayName(i));
  }
  fputc(']', f);
}

static bool session_record(const SorvexHostInfo* h, uint64_t now) {
  record_begin("session", now);
  fputs(",\"schema\":1", s_log.log_file);
  text_field("version", h->version);
  text_field("revision", h->revision);
  text_field("framework_revision", h->framework_revision);
  text_field("ui_revision", h->ui_revision);
  text_field("build_type", h->build_type);
  text_field("compiler", h->compiler);
  text_field("backend", h->backend);
  text_field("gpu", h->gpu);
  text_field("gpu_vendor", h->gpu_vendor);
  text_field("graphics_driver", h->graphics_driver);
  text_field("shader", file_part(h->shader_path));
  fprintf(s_log.log_file,
          ",\"shader_loaded\":%d,\"vsync\":%d,\"allocated_scale\":%u,\"linear_filter\":%d,\"audio_enabled\":%d,"
          "\"rewind_enabled\":%d",
          h->shader_loaded, h->vsync, h->allocated_scale, h->linear_filter, h->audio_enabled, h->rewind_enabled);
  machine_fields();
  fputs("}\n", s_log.log_file);
  return record_end();
}

bool SorvexDiagnosticsStart(bool enable, const char* folder, const SorvexHostInfo* host) {
  close_log();
  if (!enable) return true;
  if (!folder || !*folder || !host) return false;
  char stamp[32];
  char path[2048];
  // n is -1 when the folder or the time stamp cannot be had, so the one test below covers those
  // and a path too long for the buffer.
  const int n = platform_make_dir(folder) != 0 || !platform_utc_format(platform_wall_clock_ms(), "%Y%m%d-%H%M%SZ",
                                                                        stamp, sizeof stamp)
                    ? -1
                    : snprintf(path, sizeof path, "%s/performance-%s-%d-%u.jsonl", folder, stamp,
                               platform_process_id(), s_log.sequence);
  FILE* f = n > 0 && n < (int)sizeof path ? platform_file_open_write(path, "w") : nullptr;
  if (!f) {
    fprintf(stderr, "[sorvex-diagnostics] Cannot create log in %s; gameplay will continue\n", folder);
    return false;
  }
  // Moves on only after a successful open and is not reset by closing, so two logs started by one
  // process within the same second get different names.
  s_log.sequence++;
  s_log.log_file = f;
  // lock_held in diagnostics_budget.cpp probes this lock with the same call; while it is held,
  // pruning keeps the run.
  s_log.lock = platform_lock_open(path, true, false, false);
  // The clock values must be set before session_record, because record_begin computes the elapsed
  // time from them.
  s_log.frequency = platform_perf_frequency();
  s_log.started = s_log.sampled = platform_perf_counter();
  reset_window();
  s_log.last_presentation = 0;
  s_log.previous_simulation = s_log.previous_presentations = s_log.previous_missed = 0;
  s_log.first_sample = true;
  if (!session_record(host, s_log.started)) return false;
  fprintf(stderr, "[sorvex-diagnostics] Writing %s\n", path);
  return true;
}

uint64_t SorvexDiagnosticsBegin() { return s_log.log_file ? platform_perf_counter() : 0; }

void SorvexDiagnosticsEnd(int stage, uint64_t begin) {
  // A begin of 0 marks a span opened while the log was closed; without the test it would be
  // measured from the counter's zero and swamp the stage's total.
  if (!s_log.log_file || begin == 0 || stage < 0 || stage >= kSorvexDiagnosticsStages) return;
  const uint64_t d = platform_perf_counter() - begin;
  DiagStage& s = s_log.stages[stage];
  s.total += d;
  s.calls++;
  if (d > s.maximum) s.maximum = d;
}

void SorvexDiagnosticsPresented() {
  if (!s_log.log_file) return;
  const uint64_t now = platform_perf_counter();
  // The first presentation after a start or an event only sets the mark, as there is nothing to
  // measure from.
  if (s_log.last_presentation) {
    const uint64_t d = now - s_log.last_presentation;
    // Four buckets per millisecond: 16.6 ms gives q = 66.4 and lands in bucket 66, which holds
    // 16.5 up to 16.75 ms. The limit is tested before the cast, so a very long interval cannot
    // overflow the int.
    const double q = (double)d * 1000.0 / (double)s_log.frequency * 4.0;
    const int bucket = q < 512.0 ? (int)q : 512;
    s_log.histogram[bucket]++;
    s_log.interval_count++;
    if (d > s_log.interval_maximum) s_log.interval_maximum = d;
  }
  s_log.last_presentation = now;
}

void SorvexDiagnosticsEvent(const char* name, int detail) {
  if (!s_log.log_file) return;
  record_begin("event", platform_perf_counter());
  fputs(",\"event\":", s_log.log_file);
  sorvex_json_put(s_log.log_file, name);
  fprintf(s_log.log_file, ",\"detail\":%d}\n", detail);
  // A menu, pause or load between two presentations is not a frame interval.
  s_log.last_presentation = 0;
  record_end();
}

// The interval (ms) below which the given share of the window's intervals
// fall, from the histogram; the maximum when the overflow bucket decides it.
static double percentile_ms(uint64_t threshold) {
  if (s_log.interval_count == 0) return 0.0;
  uint64_t sum = 0;
  // Walks up until threshold intervals are covered and answers with that bucket's upper edge:
  // bucket 66 reads as 16.75 ms. Bucket 512 has no upper edge, hence the measured maximum.
  for (int i = 0; i < kSorvexIntervalBuckets; i++) {
    sum += s_log.histogram[i];
    if (sum >= threshold) return i == 512 ? ticks_ms(s_log.interval_maximum) : (i + 1) * 0.25;
  }
  return ticks_ms(s_log.interval_maximum);
}

static void sample_fields(const SorvexSampleInput* in, double interval_ms) {
  FILE* f = s_log.log_file;
  const uint64_t sim_d = in->simulated_frames - s_log.previous_simulation;
  const uint64_t pres_d = in->presentations - s_log.previous_presentations;
  const uint64_t missed_d = in->missed_presentations - s_log.previous_missed;
  // The percentile ranks are rounded up: with n = 120, p95 looks for interval (11,400 + 99) / 100
  // = 114 and p99 for interval 119.
  const uint64_t n = s_log.interval_count;
  fprintf(f,
          ",\"interval_ms\":%.3f,\"simulation_total\":%llu,\"presentations_total\":%llu,\"simulation_delta\":%llu,"
          "\"presentations_delta\":%llu,\"missed_delta\":%llu,\"simulation_fps\":%.3f,\"presentation_fps\":%.3f,"
          "\"target_hz\":%.3f,\"display_hz\":%.3f,\"frame_interval_p95_ms\":%.3f,\"frame_interval_p99_ms\":%.3f,"
          "\"frame_interval_max_ms\":%.3f",
          interval_ms, (unsigned long long)in->simulated_frames, (unsigned long long)in->presentations,
          (unsigned long long)sim_d, (unsigned long long)pres_d, (unsigned long long)missed_d,
          interval_ms > 0 ? (double)sim_d * 1000.0 / interval_ms : 0.0,
          interval_ms > 0 ? (double)pres_d * 1000.0 / interval_ms : 0.0, in->target_hz, in->display_hz,
          percentile_ms((95 * n + 99) / 100), percentile_ms((99 * n + 99) / 100), ticks_ms(s_log.interval_maximum));
  fprintf(f, ",\"controller\":{\"instance\":%d,\"attached\":%d,\"left_x\":%d,\"left_y\":%d,\"buttons\":%u}",
          in->controller_instance, in->controller_attached, in->left_x, in->left_y, in->controller_buttons);
  text_field("aspect", SorvexAspectName(in->settings.Aspect));
  const SorvexVideoSettings& s = in->settings;
  const uint32_t scale = in->effective_scale;
  // The source size uses the effective scale, not the requested one: a source_height of 0 at scale
  // 4 is logged as 896. The text leaves the stages object open for the loop; the last fprintf
  // closes it.
  fprintf(f,
          ",\"enhanced\":%d,\"viewport_enhanced\":%d,\"bs_zephane\":%d,\"hd_enabled\":%d,\"requested_scale\":%u,"
          "\"effective_scale\":%u,\"fps_enabled\":%d,\"requested_fps\":%u,\"source_width\":%d,\"source_height\":%d,"
          "\"output_width\":%d,\"output_height\":%d,\"fullscreen\":%d,\"suspended\":%d,\"scene\":%u,\"subscene\":%u,"
          "\"render_workers\":%u,\"stages\":{",
          s.EnhancedRenderer, in->viewport.widened, s.BSVehicles, s.Mode7Enabled, s.Mode7Scale, scale,
          s.PresentationEnabled, s.PresentationFPS, in->viewport.frame_width * (int)scale,
          (in->source_height ? in->source_height : 224) * (int)scale, in->output_width, in->output_height,
          in->fullscreen, in->suspended, in->scene, in->subscene, in->render_workers);
  // Summed to find the time no stage claimed: a 2,000 ms window with 1,900 ms in stages leaves 100
  // unattributed. The result is held at 0 when the stages exceed the window, as a span that began
  // before it can cause.
  double staged_ms = 0;
  for (int i = 0; i < kSorvexDiagnosticsStages; i++) {
    const DiagStage& st = s_log.stages[i];
    const double total = ticks_ms(st.total);
    staged_ms += total;
    fprintf(f, "%s\"%s\":{\"calls\":%llu,\"total_ms\":%.3f,\"mean_ms\":%.3f,\"max_ms\":%.3f}", i ? "," : "",
            kStageNames[i], (unsigned long long)st.calls, total, st.calls ? total / (double)st.calls : 0.0,
            ticks_ms(st.maximum));
  }
  const SnesHdGpuStats& g = in->hd_gpu;
  fprintf(f,
          "},\"unattributed_ms\":%.3f,\"hd_gpu\":{\"frames\":%llu,\"timed_frame\":%llu,\"upload_bytes\":%llu,"
          "\"upload_ms\":%.6f,\"draw_ms\":%.6f,\"source_bytes\":%llu,\"target_bytes\":%llu,\"requested_width\":%u,"
          "\"requested_height\":%u,\"width\":%u,\"height\":%u}}\n",
          interval_ms > staged_ms ? interval_ms - staged_ms : 0.0, (unsigned long long)g.frames,
          (unsigned long long)g.timed_frame, (unsigned long long)g.upload_bytes, (double)g.upload_ns / 1e6,
          (double)g.draw_ns / 1e6, (unsigned long long)g.source_bytes, (unsigned long long)g.target_bytes,
          g.requested_width, g.requested_height, g.width, g.height);
}

void SorvexDiagnosticsSample(const SorvexSampleInput* input, bool final) {
  if (!s_log.log_file || !input) return;
  const uint64_t now = platform_perf_counter();
  const uint64_t interval = now - s_log.sampled;
  const char* kind = final ? "final" : s_log.first_sample ? "settings" : "sample";
  // Both sides are in ticks, so the wait is two seconds at any counter rate. The first and the
  // final sample skip it.
  if (!final && !s_log.first_sample && interval < 2 * s_log.frequency) return;
  record_begin(kind, now);
  sample_fields(input, ticks_ms(interval));
  if (!record_end()) return;
  // Uses the time read before the record was written, so the windows join without a gap and the
  // writing itself falls into the next one.
  s_log.sampled = now;
  s_log.first_sample = false;
  s_log.previous_simulation = input->simulated_frames;
  s_log.previous_presentations = input->presentations;
  s_log.previous_missed = input->missed_presentations;
  reset_window();
}

// Writes no record of its own; the final sample has to come before this call, since Sample does
// nothing once the log is closed.
void SorvexDiagnosticsStop() { close_log(); }
