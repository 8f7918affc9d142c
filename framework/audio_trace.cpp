// INTERIM audio trace: the hooks record nothing yet; only the wall clock is real.
#include "framework/audio_trace.h"

#include "platform/clock.h"

void audio_trace_set_producer(int) {}
void audio_trace_set_beam_probe(AudioTraceBeamProbe) {}

// Through the platform clock seam, so tests can drive the APU's wall-clock credit.
uint64_t audio_trace_wall_ms() { return platform_clock_now_ms(); }

int audio_trace_on_pace(int throttled, uint64_t) { return throttled ? 1 : 0; }
void audio_trace_on_guest_sync(int, uint64_t) {}
void audio_trace_on_cpu_port_read(int, uint8_t) {}
void audio_trace_on_cpu_port_write(int, uint8_t) {}
void audio_trace_on_cpu_port_apply(int, uint8_t) {}
void audio_trace_on_spc_port_read(int, uint8_t) {}
void audio_trace_on_spc_port_write(int, uint8_t) {}
void audio_trace_on_reg_write(uint8_t, uint8_t) {}
void audio_trace_on_sample(int16_t, int16_t, int, uint32_t) {}
uint32_t audio_trace_on_consume(uint64_t, uint32_t taken, uint32_t) { return taken; }
void audio_trace_on_output_priming(uint32_t) {}
void audio_trace_on_output_underflow(uint32_t, uint32_t) {}
void audio_trace_on_fast_forward_discard(uint32_t, uint32_t) {}

uint32_t audio_trace_copy_port_events(uint64_t, uint32_t, AudioPortEvent*, uint64_t* oldest_out,
                                      uint64_t* next_out) {
  if (oldest_out) *oldest_out = 0;
  if (next_out) *next_out = 0;
  return 0;
}
