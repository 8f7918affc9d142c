// Audio trace: the emulation side reports S-DSP output, register writes,
// output consumption, port traffic and pacing here. The hooks only count and
// record into fixed rings (never allocate, never block); readers copy the
// statistics, the rings and the last 65,536 output samples (as WAV) under the
// audio mutex. Recording only; nothing here changes emulation.
#pragma once
#include <cstdint>
#include <type_traits>

// Beam probe: writes the current scanline and dot for a port event of a frame.
typedef void (*AudioTraceBeamProbe)(int16_t* line, uint16_t* dot, int frame);

constexpr int kAudioTraceStatsWords = 46;
constexpr uint32_t kAudioTracePcmSamples = 65536;
constexpr uint32_t kAudioTraceEvents = 16384;
constexpr uint32_t kAudioTracePortEvents = 65536;
constexpr uint32_t kAudioTraceSnaps = 512;

// Event kinds: 1 register write, 2 run of dropped samples, 3 consume, 4 CPU
// port write, 5 SPC700 port read, 6 SPC700 port write, 7 CPU port read,
// 8 CPU port value applied.
struct AudioTraceEvent {
  uint64_t sample;
  uint32_t extra;
  uint8_t kind;
  uint8_t reg;
  uint8_t value;
  uint8_t producer;
};
static_assert(sizeof(AudioTraceEvent) == 16, "events are 16-byte records");

struct AudioPortEvent {
  uint64_t sample;
  uint32_t frame;
  int16_t line;
  uint16_t dot;
  uint8_t kind;
  uint8_t port;
  uint8_t value;
  uint8_t zero;
  // Spelled out so that no byte of a record is padding: a record is built
  // as a temporary and copied whole into the ring, and padding would carry
  // whatever the stack held into readers that compare or write records.
  uint8_t reserved[4];
};
static_assert(sizeof(AudioPortEvent) == 24, "port events are 24-byte records");
static_assert(std::has_unique_object_representations_v<AudioPortEvent>, "port events have no padding");

struct AudioTraceSnap {
  uint64_t wall_ms;
  uint64_t produced;
  uint64_t dropped;
  uint64_t consumed;
  uint32_t occupancy;
};

// Hooks.
void audio_trace_set_producer(int tag);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);
int audio_trace_on_pace(int throttled, uint64_t cycles);
void audio_trace_on_guest_sync(int cause, uint64_t cycles);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_on_spc_port_read(int port, uint8_t value);
// `count` SPC700 reads of one port value in a row, as that many single reads.
void audio_trace_on_spc_port_reads(int port, uint8_t value, uint64_t count);
void audio_trace_on_spc_port_write(int port, uint8_t value);
void audio_trace_on_reg_write(uint8_t address, uint8_t value);
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy);
uint32_t audio_trace_on_consume(uint64_t ignored, uint32_t taken, uint32_t occupancy_after);
void audio_trace_on_output_priming(uint32_t occupancy);
void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing);
void audio_trace_on_fast_forward_discard(uint32_t discarded, uint32_t occupancy);
double audio_trace_on_shadow_div(double a, double b);
double audio_trace_on_faithful_div(double x);
double audio_trace_on_echo_div(double x);
double audio_trace_on_brr_compare(int16_t a, uint8_t b, uint8_t c, int got, int expected, int d, int e);

// Readers.
void audio_trace_get_stats(uint64_t out[kAudioTraceStatsWords]);
uint32_t audio_trace_copy_events(uint64_t first, uint32_t max, AudioTraceEvent* out, uint64_t* oldest_out);
// Copies port events numbered from first (or the oldest still held) onwards.
uint32_t audio_trace_copy_port_events(uint64_t first, uint32_t max, AudioPortEvent* out, uint64_t* oldest_out,
                                      uint64_t* next_out);
uint32_t audio_trace_copy_snaps(uint64_t first, uint32_t max, AudioTraceSnap* out, uint64_t* oldest_out);
void audio_trace_sample_clocks(uint64_t* produced, uint64_t* consumed);
uint32_t audio_trace_consume_quantum();
uint64_t audio_trace_wall_ms();
uint64_t audio_trace_wall_ns();
// Writes samples from first (negative: from the oldest held) as a 32,040 Hz
// stereo WAV file: 0, or -1 with a line on stderr and no file left.
int audio_trace_dump_wav(const char* path, int64_t first, uint32_t max, uint64_t* first_out, uint32_t* count_out);
