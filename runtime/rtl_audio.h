// Audio output path: RtlRenderAudio resamples the S-DSP's 32,040 Hz output
// ring to the device rate with a fill-level rate control, hides underruns
// behind short fades and mixes MSU-1 and the mod voices on top; around it the
// output rate, speculative frames, fast-forward recovery, the producer wait
// and the ring's write cursor. State is shared with the audio thread under
// RtlApuLock. The device itself belongs to the game shell.
#pragma once
#include <cstdint>

enum {
  RTL_AUDIO_NATIVE_RATE = 32040,
  RTL_AUDIO_TARGET_FILL = 2136,  // 1/15 s at the native rate
  RTL_AUDIO_FADE_FRAMES = 64,
  RTL_AUDIO_RECOVERY_TRIM_FRAMES = 30,
  RTL_AUDIO_RECOVERY_CROSSFADE = 128,
};

// Fills n interleaved stereo frames; channels is only handed to the mod-voice mixer.
void RtlRenderAudio(int16_t* out, int n, int channels);
// Pulls that found the output ring short once it was primed (the rest was
// faded to silence), counted since the process started; any thread.
uint64_t RtlAudioUnderruns();
void RtlSetAudioOutputRate(int rate);  // 8,000-192,000 Hz; others ignored
double RtlAudioOutputRate();
void RtlSetSpeculativeFrame(bool flag);
bool RtlSpeculativeFrame();
uint32_t RtlAudioProducerCursor();
void RtlAudioRewindProducer(uint32_t cursor);
void RtlAudioSetFastForward(bool on);
typedef void (*RtlAudioProducerWaitFn)();
void RtlAudioSetProducerWait(RtlAudioProducerWaitFn fn);
void RtlAudioWaitForConsumer();

// Restart after a snapshot load that is not a rollback load: prime again with
// a fade-out of the held frame and a fade-in.
void rtl_audio_output_restart();
// Console reset: the restart plus fast-forward, recovery and last output cleared.
void rtl_audio_output_reset();

// The resampler's rules as pure functions.
// Native frames per output frame for a smoothed fill and device rate (ratio held to +-0.5 %).
double rtl_audio_step(double fill_ema, double output_rate);
// Output frames that can be made from `avail` waiting frames without reading past them.
int rtl_audio_frames_producible(uint32_t avail, int n, double step, double phase);
// Bytes the device callback should produce: the larger of what the stream asks
// for and what keeps 4,096 bytes queued, rounded up to whole stereo frames.
int rtl_audio_stream_amount(int additional_bytes, int queued_bytes);

extern uint8_t g_audio_fast_forward;
extern int g_audio_recovery_frames;
extern int g_audio_recovery_remaining;
extern int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
extern int16_t g_audio_last_output_l, g_audio_last_output_r;
extern RtlAudioProducerWaitFn g_audio_producer_wait;
extern thread_local uint8_t g_audio_producer_wait_active;
extern uint8_t g_rtl_speculative_frame;

// Resampler state, exposed for diagnostics and tests.
struct RtlAudioRenderState {
  double output_rate;
  double phase;
  double occ_ema;  // -1: not measured yet
  uint8_t priming;
  int starved;
  int fade_pos;
  int fade_out;
  int16_t hold_l, hold_r;
};
RtlAudioRenderState rtl_audio_render_state();
