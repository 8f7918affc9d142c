// Audio trace state: process-wide static rings and counters that only grow.
// Hooks take no lock (they run where the audio state changes: the emulation
// thread, or the output thread under the audio mutex); readers copy under the
// audio mutex.
#include "framework/audio_trace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/rtl_host.h"
#include "platform/clock.h"
#include "runtime/common_cpu_infra.h"
#include "platform/files.h"

// The 46 statistics words, in their published order.
struct AudioTraceStats {
  // Readers receive this struct as raw 64-bit words, so the order and size of the fields are an
  // interface. Smaller fields are grouped to fill whole words.
  uint64_t produced, produced_tag1, produced_tag2, dropped, drop_runs, dropped_audible, consumed, ff_discarded,
      underflows, priming, missing, consume_calls, reg_writes, key_ons;
  uint32_t occ_high, occ_latest;
  uint64_t events, snaps, pace_cycles, pace_calls;
  // The padding completes word 19 and keeps the 64-bit fields after it aligned without a hidden
  // gap.
  uint32_t pace_throttled, pad19;
  uint64_t sync_cause, sync_plain, cpu_port_writes, spc_port_reads, spc_port_reads_logged, spc_port_writes,
      cpu_port_reads_logged;
  uint64_t overruns[4];
  uint64_t shadow_count;
  double shadow_sq, shadow_max;
  uint64_t faithful_count;
  double faithful_sq, faithful_max;
  uint64_t brr_count;
  double brr_sq, brr_max;
  // These four fields share one word: 4 + 2 + 1 + 1 bytes.
  uint32_t brr_captured;
  int16_t brr_a;
  uint8_t brr_b, brr_c;
  int32_t brr_got, brr_expected, brr_d, brr_e;
  uint64_t echo_count;
  double echo_sq, echo_max;
};
static_assert(sizeof(AudioTraceStats) == kAudioTraceStatsWords * 8, "46 words of 64 bits");

static AudioTraceStats s_stats;
// Stereo samples, indexed by the running produced count modulo the ring size. Dropped samples are
// stored too.
static int16_t s_pcm[kAudioTracePcmSamples][2];
static AudioTraceEvent s_events[kAudioTraceEvents];
static AudioPortEvent s_port_ring[kAudioTracePortEvents];
static uint64_t s_port_count;
static AudioTraceSnap s_snaps[kAudioTraceSnaps];
static int s_producer;
// Number of the event that counts the current run of dropped samples; all ones means no run is
// open.
static uint64_t s_open_drop_event = ~0ull;
static uint32_t s_max_consume_chunk;
static AudioTraceBeamProbe s_beam_probe;
// Pending marks a nonzero value the SPC has not read yet. Fresh marks a port written since its
// reader last had a read logged.
static uint8_t s_cpu_wr_pending[4], s_spc_rd_fresh[4], s_cpu_rd_fresh[4];
static uint8_t s_spc_rd_last[4], s_cpu_rd_last[4], s_spc_wr_last[4];
// The mode stays undecided until the first snapshot, when the environment is consulted once.
enum StatsMode { kStatsUndecided, kStatsOff, kStatsOn };
static StatsMode s_stats_mode = kStatsUndecided;
static FILE* s_stats_out;
static bool s_stats_header_written;
static bool s_snapped_once;
static uint64_t s_last_snap_ms;

void audio_trace_set_producer(int tag) { s_producer = tag; }
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe) { s_beam_probe = probe; }

// Through the platform clock seam, so tests can drive the APU's wall-clock credit.
uint64_t audio_trace_wall_ms() { return platform_tick_count_ms(); }

// The tick frequency is asked for once. Multiplying in double avoids the 64-bit overflow that
// ticks times 1e9 would soon reach: 25,000,000 ticks at 10 MHz give 2.5e9 ns.
uint64_t audio_trace_wall_ns() {
  static const double freq = static_cast<double>(platform_perf_frequency());
  return static_cast<uint64_t>(static_cast<double>(platform_perf_counter()) * 1e9 / freq);
}

static void record_event(uint8_t kind, uint8_t reg, uint8_t value, uint32_t extra) {
  // The count is a running total, so event number n sits in slot n modulo the ring size, and
  // readers can work out which events have been overwritten.
  AudioTraceEvent& e = s_events[s_stats.events % kAudioTraceEvents];
  e = AudioTraceEvent{s_stats.produced, extra, kind, reg, value, static_cast<uint8_t>(s_producer)};
  s_stats.events++;
}

static void end_drop_run() { s_open_drop_event = ~0ull; }

static void log_port(uint8_t kind, int port, uint8_t value) {
  // A port access goes into two rings: this one adds the frame and beam position, while the
  // general ring keeps it in order with the other events. Line and dot stay 0 when no probe is
  // set.
  AudioPortEvent& p = s_port_ring[s_port_count % kAudioTracePortEvents];
  p = AudioPortEvent{s_stats.produced, static_cast<uint32_t>(snes_frame_counter), 0, 0, kind,
                     static_cast<uint8_t>(port & 3), value, 0, {}};
  if (s_beam_probe) s_beam_probe(&p.line, &p.dot, snes_frame_counter);
  s_port_count++;
  record_event(kind, static_cast<uint8_t>(port & 3), value, static_cast<uint32_t>(snes_frame_counter));
}

static void set_latest_occupancy(uint32_t occupancy) { s_stats.occ_latest = occupancy; }

int audio_trace_on_pace(int throttled, uint64_t cycles) {
  s_stats.pace_cycles += cycles;
  s_stats.pace_calls++;
  // Holds just the latest answer, unlike the two totals above it.
  s_stats.pace_throttled = throttled ? 1 : 0;
  return throttled ? 1 : 0;
}

void audio_trace_on_guest_sync(int cause, uint64_t cycles) {
  if (cause) s_stats.sync_cause += cycles;
  else s_stats.sync_plain += cycles;
}

// Counts and logs the write as the CPU issues it. Overruns are judged later, in
// audio_trace_on_cpu_port_apply, when the value reaches the port.
void audio_trace_on_cpu_port_write(int port, uint8_t value) {
  s_stats.cpu_port_writes++;
  log_port(4, port, value);
}

void audio_trace_on_cpu_port_apply(int port, uint8_t value) {
  port &= 3;
  // An overrun is a value replaced before the SPC read it. Applying 5, then 7, then 0 without a
  // read counts two; the 0 leaves nothing pending, so a following 9 adds none.
  if (s_cpu_wr_pending[port]) s_stats.overruns[port]++;
  s_cpu_wr_pending[port] = value != 0;
  s_spc_rd_fresh[port] = 1;
  log_port(8, port, value);
}

// A read is logged when the port is fresh for the reader or the value moved.
static void log_read_if_new(uint8_t* fresh, uint8_t* last, uint64_t* logged, uint8_t kind, int port, uint8_t value) {
  // Keeps polling loops out of the log: after a port write, reading the same value many times
  // gives one entry.
  if (!fresh[port] && value == last[port]) return;
  fresh[port] = 0;
  last[port] = value;
  (*logged)++;
  log_port(kind, port, value);
}

void audio_trace_on_spc_port_read(int port, uint8_t value) {
  port &= 3;
  s_stats.spc_port_reads++;
  // Any SPC read acknowledges the value, even one that is not logged, so the next apply is no
  // overrun.
  s_cpu_wr_pending[port] = 0;
  log_read_if_new(s_spc_rd_fresh, s_spc_rd_last, &s_stats.spc_port_reads_logged, 5, port, value);
}

// After the first read the port is no longer fresh and the value is the one
// logged: the rest only count.
void audio_trace_on_spc_port_reads(int port, uint8_t value, uint64_t count) {
  // Zero reads must not reach the single-read path, which would clear the pending mark.
  if (!count) return;
  audio_trace_on_spc_port_read(port, value);
  // The first read was already counted by the call above.
  s_stats.spc_port_reads += count - 1;
}

void audio_trace_on_spc_port_write(int port, uint8_t value) {
  port &= 3;
  s_stats.spc_port_writes++;
  // Rewriting the same value is not logged as a write, but the port still becomes fresh, so the
  // CPU's next read of it is logged.
  s_cpu_rd_fresh[port] = 1;
  if (value == s_spc_wr_last[port]) return;
  s_spc_wr_last[port] = value;
  log_port(6, port, value);
}

void audio_trace_on_cpu_port_read(int port, uint8_t value) {
  // CPU reads have no total counter, just the logged one.
  log_read_if_new(s_cpu_rd_fresh, s_cpu_rd_last, &s_stats.cpu_port_reads_logged, 7, port & 3, value);
}

void audio_trace_on_reg_write(uint8_t address, uint8_t value) {
  s_stats.reg_writes++;
  // Writing zero to this register starts no voice, so it is not counted as a key-on.
  if (address == 0x4C && value) s_stats.key_ons++;
  record_event(1, address, value, 0);
  // A register write splits a run of drops, so the log shows which drops came before it and which
  // after.
  end_drop_run();
}

static void stats_decide() {
  const char* v = getenv("SNESHALCYN_AUDIO_STATS");
  // Off is set first, so an unset variable, "0" or a file that cannot be opened leaves the
  // statistics off for the rest of the process. "1" selects stderr; other text is a path to append
  // to.
  s_stats_mode = kStatsOff;
  if (!v || !v[0] || strcmp(v, "0") == 0) return;
  if (strcmp(v, "1") == 0) {
    s_stats_out = stderr;
  } else {
    s_stats_out = platform_file_open_write(v, "a");
    if (!s_stats_out) return;
  }
  s_stats_mode = kStatsOn;
}

static void stats_line(uint32_t occupancy) {
  // The header appears once per process, so a file appended to by several runs has one for each
  // run.
  if (!s_stats_header_written) {
    fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
          "prod_cpu prod_audio missing_frames priming\n",
          s_stats_out);
    s_stats_header_written = true;
  }
  const AudioTraceStats& s = s_stats;
  fprintf(s_stats_out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
          static_cast<unsigned long long>(audio_trace_wall_ms()), static_cast<unsigned long long>(s.produced),
          static_cast<unsigned long long>(s.consumed), static_cast<unsigned long long>(s.dropped),
          static_cast<unsigned long long>(s.dropped_audible), static_cast<unsigned long long>(s.drop_runs),
          static_cast<unsigned long long>(s.underflows), static_cast<unsigned long long>(s.consume_calls),
          occupancy, s.occ_high, static_cast<unsigned long long>(s.produced_tag1),
          static_cast<unsigned long long>(s.produced_tag2), static_cast<unsigned long long>(s.missing),
          static_cast<unsigned long long>(s.priming));
  // Flushed per line, so the lines written so far survive an abrupt exit.
  fflush(s_stats_out);
}

void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy) {
  int16_t* slot = s_pcm[s_stats.produced % kAudioTracePcmSamples];
  slot[0] = left;
  slot[1] = right;
  if (dropped) {
    // A new event is also opened once the old one has been overwritten in the ring; adding to its
    // slot would then change an unrelated event.
    if (s_open_drop_event == ~0ull || s_stats.events - s_open_drop_event > kAudioTraceEvents) {
      s_open_drop_event = s_stats.events;
      record_event(2, 0, 0, 1);
      s_stats.drop_runs++;
    } else {
      // The event's extra field counts the samples in the run, starting from the 1 recorded when
      // it was opened.
      s_events[s_open_drop_event % kAudioTraceEvents].extra++;
    }
    s_stats.dropped++;
    // A dropped sample counts as audible when either channel lies outside -256 to 256; exactly 256
    // does not.
    if (left < -256 || left > 256 || right < -256 || right > 256) s_stats.dropped_audible++;
  } else {
    end_drop_run();
  }
  // Advanced after the event is recorded, so a drop event carries the index of the first dropped
  // sample itself.
  s_stats.produced++;
  if (s_producer == 1) s_stats.produced_tag1++;
  else if (s_producer == 2) s_stats.produced_tag2++;
  if (occupancy > s_stats.occ_high) s_stats.occ_high = occupancy;
  s_stats.occ_latest = occupancy;
  // Every sample asks whether a second has passed: the cheap clock answers.
  const uint64_t now = platform_coarse_clock_ms();
  // The first sample takes a snapshot at once; after that at least 1000 ms must pass between
  // snapshots.
  if (s_snapped_once && now - s_last_snap_ms < 1000) return;
  s_snapped_once = true;
  s_last_snap_ms = now;
  s_snaps[s_stats.snaps % kAudioTraceSnaps] =
      AudioTraceSnap{now, s_stats.produced, s_stats.dropped, s_stats.consumed, occupancy};
  s_stats.snaps++;
  // Decided here rather than at startup, so the variable is read when the first sample arrives.
  if (s_stats_mode == kStatsUndecided) stats_decide();
  if (s_stats_mode == kStatsOn) stats_line(occupancy);
}

uint32_t audio_trace_on_consume(uint64_t, uint32_t taken, uint32_t occupancy_after) {
  s_stats.consume_calls++;
  s_stats.consumed += taken;
  record_event(3, 0, 0, occupancy_after);
  set_latest_occupancy(occupancy_after);
  // The largest amount taken in one call feeds audio_trace_consume_quantum.
  if (taken > s_max_consume_chunk) s_max_consume_chunk = taken;
  // Consumption ends a drop run, so drops on either side of it become separate events.
  end_drop_run();
  return taken;
}

void audio_trace_on_output_priming(uint32_t occupancy) {
  s_stats.priming++;
  set_latest_occupancy(occupancy);
}

void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing) {
  s_stats.underflows++;
  // Underflows count calls, while missing adds up how much each call fell short.
  s_stats.missing += missing;
  set_latest_occupancy(occupancy);
}

void audio_trace_on_fast_forward_discard(uint32_t discarded, uint32_t occupancy) {
  s_stats.ff_discarded += discarded;
  set_latest_occupancy(occupancy);
}

// Keeps a count, a sum of squares and an absolute peak, from which a reader can derive the RMS as
// sqrt(sq / count). The square is passed separately because a stereo pair supplies the mean of
// two.
static double aggregate(uint64_t* count, double* sq, double* max, double x, double square) {
  (*count)++;
  *sq += square;
  if (std::fabs(x) > *max) *max = std::fabs(x);
  return *sq;
}

double audio_trace_on_shadow_div(double a, double b) {
  aggregate(&s_stats.shadow_count, &s_stats.shadow_sq, &s_stats.shadow_max, a, (a * a + b * b) / 2);
  // The shared helper saw only a for the peak, so b is checked here. a = 3 and b = 4 add 12.5 to
  // the sum and give a peak of 4.
  if (std::fabs(b) > s_stats.shadow_max) s_stats.shadow_max = std::fabs(b);
  return s_stats.shadow_sq;
}

double audio_trace_on_faithful_div(double x) {
  return aggregate(&s_stats.faithful_count, &s_stats.faithful_sq, &s_stats.faithful_max, x, x * x);
}

double audio_trace_on_echo_div(double x) {
  return aggregate(&s_stats.echo_count, &s_stats.echo_sq, &s_stats.echo_max, x, x * x);
}

double audio_trace_on_brr_compare(int16_t a, uint8_t b, uint8_t c, int got, int expected, int d, int e) {
  // Scales the error to a fraction of 16-bit full scale: a difference of 64 becomes 0.001953125.
  const double x = (got - expected) / 32768.0;
  // Only the first mismatch keeps its inputs; later ones still add to the error totals.
  if (got != expected && !s_stats.brr_captured) {
    s_stats.brr_captured = 1;
    s_stats.brr_a = a, s_stats.brr_b = b, s_stats.brr_c = c;
    s_stats.brr_got = got, s_stats.brr_expected = expected, s_stats.brr_d = d, s_stats.brr_e = e;
  }
  return aggregate(&s_stats.brr_count, &s_stats.brr_sq, &s_stats.brr_max, x, x * x);
}

// ------------------------------------------------------------------ readers

void audio_trace_get_stats(uint64_t out[kAudioTraceStatsWords]) {
  // The lock makes the 46 words one consistent set with respect to hooks that run under the same
  // mutex.
  RtlApuLock();
  memcpy(out, &s_stats, sizeof s_stats);
  RtlApuUnlock();
}

// Copies entries numbered from `first` of a ring holding the newest `depth`.
template <typename T>
static uint32_t copy_ring(const T* ring, uint64_t depth, uint64_t count, uint64_t first, uint32_t max, T* out,
                          uint64_t* oldest_out) {
  // With 10 entries written to a ring of 8, the oldest left is number 2, and a request from 0
  // starts there. Callers compare the reported oldest with their own position to detect a gap. The
  // caller must hold the audio lock.
  const uint64_t oldest = count > depth ? count - depth : 0;
  if (oldest_out) *oldest_out = oldest;
  uint32_t n = 0;
  // A null output copies nothing, yet the oldest number is still reported. A start at or past the
  // end gives 0.
  for (uint64_t i = first > oldest ? first : oldest; i < count && n < max && out; i++) out[n++] = ring[i % depth];
  return n;
}

uint32_t audio_trace_copy_events(uint64_t first, uint32_t max, AudioTraceEvent* out, uint64_t* oldest_out) {
  RtlApuLock();
  const uint32_t n = copy_ring(s_events, kAudioTraceEvents, s_stats.events, first, max, out, oldest_out);
  RtlApuUnlock();
  return n;
}

uint32_t audio_trace_copy_port_events(uint64_t first, uint32_t max, AudioPortEvent* out, uint64_t* oldest_out,
                                      uint64_t* next_out) {
  RtlApuLock();
  const uint32_t n = copy_ring(s_port_ring, kAudioTracePortEvents, s_port_count, first, max, out, oldest_out);
  // Read under the same lock as the copy. If the copy was cut short by max, the caller should
  // continue from the last entry it received rather than from this number.
  if (next_out) *next_out = s_port_count;
  RtlApuUnlock();
  return n;
}

uint32_t audio_trace_copy_snaps(uint64_t first, uint32_t max, AudioTraceSnap* out, uint64_t* oldest_out) {
  RtlApuLock();
  const uint32_t n = copy_ring(s_snaps, kAudioTraceSnaps, s_stats.snaps, first, max, out, oldest_out);
  RtlApuUnlock();
  return n;
}

void audio_trace_sample_clocks(uint64_t* produced, uint64_t* consumed) {
  if (produced) *produced = s_stats.produced;
  if (consumed) *consumed = s_stats.consumed;
}

// Reports at least 534 until a larger single consumption has been seen; the value does not shrink
// afterwards.
uint32_t audio_trace_consume_quantum() { return s_max_consume_chunk > 534 ? s_max_consume_chunk : 534; }

// Writes bytes by shifting, so the output is little-endian on any host.
static void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int audio_trace_dump_wav(const char* path, int64_t first, uint32_t max, uint64_t* first_out, uint32_t* count_out) {
  // Cleared first, so every failure leaves an empty range. The real values are stored only after
  // the file is complete.
  if (first_out) *first_out = 0;
  if (count_out) *count_out = 0;
  if (!path || !path[0]) return -1;
  // A max of 0, or one beyond the ring, asks for the whole ring.
  const uint32_t cap = (max == 0 || max > kAudioTracePcmSamples) ? kAudioTracePcmSamples : max;
  // Allocated before the lock is taken, and the file is written after it is released, so the audio
  // side waits just for the copy. Each stereo sample takes 4 bytes.
  int16_t* buf = static_cast<int16_t*>(malloc(4ull * cap));
  if (!buf) {
    fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n", static_cast<unsigned long long>(cap));
    return -1;
  }
  RtlApuLock();
  const uint64_t total = s_stats.produced;
  const uint64_t oldest = total > kAudioTracePcmSamples ? total - kAudioTracePcmSamples : 0;
  // A negative start, or one already overwritten, moves up to the oldest sample still held.
  uint64_t start = (first >= 0 && static_cast<uint64_t>(first) > oldest) ? static_cast<uint64_t>(first) : oldest;
  // A start past the end is pulled back to it. The count is then 0, the subtraction below cannot
  // wrap, and the result is a valid WAV with no samples.
  if (start > total) start = total;
  const uint32_t count = static_cast<uint32_t>(total - start < cap ? total - start : cap);
  for (uint32_t i = 0; i < count; i++) {
    const int16_t* s = s_pcm[(start + i) % kAudioTracePcmSamples];
    buf[2 * i] = s[0];
    buf[2 * i + 1] = s[1];
  }
  RtlApuUnlock();
  FILE* f = platform_file_open_write(path, "wb");
  if (!f) {
    fprintf(stderr, "audio_trace_dump_wav: cannot open %s\n", path);
    free(buf);
    return -1;
  }
  uint8_t h[44];
  memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own 8-byte chunk header: the 36 remaining header bytes plus the
  // data.
  put_le(h + 4, 36 + 4 * count, 4);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_le(h + 16, 16, 4);
  put_le(h + 20, 1, 2);
  put_le(h + 22, 2, 2);
  // 32040 stereo samples per second at 4 bytes each give the byte rate of 128160 in the next
  // field.
  put_le(h + 24, 32040, 4);
  put_le(h + 28, 128160, 4);
  put_le(h + 32, 4, 2);
  put_le(h + 34, 16, 2);
  memcpy(h + 36, "data", 4);
  put_le(h + 40, 4 * count, 4);
  uint8_t* body = reinterpret_cast<uint8_t*>(buf);
  // Converts in place: each value is read before its own two bytes are rewritten, and no other
  // sample is touched.
  for (uint32_t i = 0; i < 2 * count; i++) put_le(body + 2 * i, static_cast<uint16_t>(buf[i]), 2);
  bool ok = fwrite(h, 1, sizeof h, f) == sizeof h && fwrite(body, 1, 4ull * count, f) == 4ull * count;
  // Buffered data may fail to reach the disk until the close, so its result counts too. The file
  // is closed even after a failed write.
  ok = (fclose(f) == 0) && ok;
  free(buf);
  if (!ok) {
    fprintf(stderr, "audio_trace_dump_wav: write failed for %s\n", path);
    // Removes the partial file so that it is not taken for a finished recording.
    remove(path);
    return -1;
  }
  // This is the real start, which can differ from the requested one after the adjustments above.
  if (first_out) *first_out = start;
  if (count_out) *count_out = count;
  return 0;
}
