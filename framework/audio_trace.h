// Audio trace hooks: the emulation side reports port traffic, S-DSP output and
// pacing here. Recording only; nothing here changes emulation.
#pragma once
#include <cstdint>

// Beam probe: writes the current scanline and dot for a port event of a frame.
typedef void (*AudioTraceBeamProbe)(int16_t* line, uint16_t* dot, int frame);

// One recorded port event (24 bytes with padding).
struct AudioPortEvent {
  uint64_t sample;
  uint32_t frame;
  int16_t line;
  uint16_t dot;
  uint8_t kind;  // 4 CPU write, 5 SPC700 read, 6 SPC700 write, 7 CPU read, 8 CPU value applied
  uint8_t port;
  uint8_t value;
  uint8_t zero;
};
static_assert(sizeof(AudioPortEvent) == 24, "port events are 24-byte records");

void audio_trace_set_producer(int tag);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);
uint64_t audio_trace_wall_ms();
int audio_trace_on_pace(int throttled, uint64_t cycles);
void audio_trace_on_guest_sync(int cause, uint64_t cycles);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_on_spc_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_write(int port, uint8_t value);
void audio_trace_on_reg_write(uint8_t address, uint8_t value);
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy);
uint32_t audio_trace_on_consume(uint64_t ignored, uint32_t taken, uint32_t occupancy_after);
void audio_trace_on_output_priming(uint32_t occupancy);
void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing);
void audio_trace_on_fast_forward_discard(uint32_t discarded, uint32_t occupancy);
// Copies port events numbered from first (or the oldest still held) onwards.
uint32_t audio_trace_copy_port_events(uint64_t first, uint32_t max, AudioPortEvent* out, uint64_t* oldest_out,
                                      uint64_t* next_out);
