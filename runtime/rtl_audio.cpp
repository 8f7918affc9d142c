// Audio output path: the resampler between the S-DSP output ring and the
// device, its fades and rate control, the fast-forward recovery and the
// producer-side switches. Runs on the audio callback thread (RtlRenderAudio)
// and the main thread (everything else), always under RtlApuLock. Nothing
// here allocates.
#include "runtime/rtl_audio.h"

#include <atomic>
#include <cmath>

#include "framework/audio_trace.h"
#include "framework/mod_audio.h"
#include "runtime/rtl_host.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/msu1.h"
#include "snes/snes.h"

// Each device pull turns native ring frames into device frames by linear interpolation, with a
// step that leans on the smoothed fill so the ring hovers near its target. A pull is either
// priming, which plays out the held frame's fade and waits for the ring to fill, or playing, which
// falls back to priming once the ring runs short. MSU-1, the mod voices and the recovery crossfade
// follow in that order. The main thread steers this through shared statics: restart and reset
// force priming, while leaving fast-forward trims the ring and arms the crossfade.
static const double kFillSmoothing = 0.05;
// The correction hits its limits at a 10 % fill error (0.05 * 0.1 = 0.005), so beyond about 214
// frames either side of 2136 it stops growing.
static const double kRatioGain = 0.05;
static const double kRatioMin = 0.995;
static const double kRatioMax = 1.005;
static const double kNativeRate = RTL_AUDIO_NATIVE_RATE;
static const double kTargetFill = RTL_AUDIO_TARGET_FILL;

static double s_render_output_rate = 32040.0;
static double s_render_phase = 0;
static double s_render_occ_ema = -1;
static uint8_t s_render_priming = 1;
static int s_render_starved = 0;
static int s_render_fade_pos = 0;
static int s_render_fade_out = 0;
static int16_t s_render_hold_l = 0;
static int16_t s_render_hold_r = 0;
// Atomic so that RtlAudioUnderruns can read it without the lock; relaxed order is enough because
// no other data is published through it.
static std::atomic<uint64_t> s_render_underruns{0};

uint8_t g_audio_fast_forward = 0;
int g_audio_recovery_frames = 0;
int g_audio_recovery_remaining = 0;
int16_t g_audio_recovery_anchor_l = 0, g_audio_recovery_anchor_r = 0;
int16_t g_audio_last_output_l = 0, g_audio_last_output_r = 0;
RtlAudioProducerWaitFn g_audio_producer_wait = nullptr;
thread_local uint8_t g_audio_producer_wait_active = 0;
uint8_t g_rtl_speculative_frame = 0;

static Dsp* live_dsp() { return (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr; }

// A ring fuller than the target gives a ratio above 1, so input is consumed faster. At 48,000 Hz
// and exactly on target the step is 32040 / 48000 = 0.6675.
double rtl_audio_step(double fill_ema, double output_rate) {
  double r = 1.0 + kRatioGain * (fill_ema - kTargetFill) / kTargetFill;
  if (r < kRatioMin) r = kRatioMin;
  if (r > kRatioMax) r = kRatioMax;
  return kNativeRate / output_rate * r;
}

int rtl_audio_frames_producible(uint32_t avail, int n, double step, double phase) {
  if (n <= 0) return 0;
  double a = avail;
  // Interpolation reads frame k and k + 1, so the last output frame needs two more ring frames
  // than its whole position.
  if (a >= std::trunc((n - 1) * step + phase) + 2) return n;
  if (avail <= 1 || a - 2 - phase <= 0) return 0;
  // With avail 10, step 0.6675, phase 0 and n 20, 14 frames would be needed, so this gives trunc(8
  // / 0.6675) + 1 = 12; the last sits at 7.34 and reads frames 7 and 8.
  double m = std::trunc((a - 2 - phase) / step) + 1;
  return m < n ? static_cast<int>(m) : n;
}

int rtl_audio_stream_amount(int additional_bytes, int queued_bytes) {
  if (queued_bytes < 0) queued_bytes = 0;
  int amount = 4096 - queued_bytes;
  if (additional_bytes > amount) amount = additional_bytes;
  if (amount < 0) amount = 0;
  // A frame is four bytes: with 1,102 asked for and 3,001 queued, 1,102 beats 1,095 and rounds up
  // to 1,104.
  return (amount + 3) & ~3;
}

// Frames [from, n) get the rest of the held frame's fade-out, then silence.
static void fill_fade_out(int16_t* out, int from, int n) {
  for (int i = from; i < n; i++) {
    int16_t l = 0, r = 0;
    if (s_render_fade_out > 0) {
      // Counting down before scaling makes the first frame 63/64 of the held one and the 64th
      // exactly zero. The count outlives the call, so a short buffer continues the fade in the
      // next.
      s_render_fade_out--;
      l = static_cast<int16_t>(s_render_hold_l * s_render_fade_out / RTL_AUDIO_FADE_FRAMES);
      r = static_cast<int16_t>(s_render_hold_r * s_render_fade_out / RTL_AUDIO_FADE_FRAMES);
      if (s_render_fade_out == 0) s_render_hold_l = s_render_hold_r = 0;
    }
    out[2 * i] = l;
    out[2 * i + 1] = r;
  }
}

static void render_from_ring(int16_t* out, int n, Dsp* dsp) {
  uint32_t avail = dsp ? dsp_available(dsp) : 0;
  bool primed_now = false;
  if (s_render_priming) {
    // Playback waits for the fade-out as well as the fill, since starting in mid-fade would jump
    // from the faded level to the fade-in's silence.
    if (avail < RTL_AUDIO_TARGET_FILL || s_render_fade_out != 0) {
      fill_fade_out(out, 0, n);
      audio_trace_on_output_priming(avail);
      return;
    }
    s_render_priming = 0;
    // Here this flag selects the fade-in: gain runs from 0/64 to 63/64, then the flag clears.
    s_render_starved = 1;
    s_render_fade_pos = 0;
    primed_now = true;
  }
  // After priming the average restarts from the real fill; the value from before the gap would
  // bend the pitch for many pulls.
  if (s_render_occ_ema < 0 || primed_now)
    s_render_occ_ema = avail;
  else
    s_render_occ_ema += kFillSmoothing * (avail - s_render_occ_ema);
  const double step = rtl_audio_step(s_render_occ_ema, s_render_output_rate);
  // Without a DSP avail is 0, so this yields 0 and the loop never peeks at a null ring.
  const int m = rtl_audio_frames_producible(avail, n, step, s_render_phase);
  for (int i = 0; i < m; i++) {
    double p = i * step + s_render_phase;
    uint32_t k = static_cast<uint32_t>(p);
    double f = p - k;
    int16_t al, ar, bl, br;
    dsp_peek(dsp, k, &al, &ar);
    dsp_peek(dsp, k + 1, &bl, &br);
    int l = static_cast<int>(al + (bl - al) * f);
    int r = static_cast<int>(ar + (br - ar) * f);
    if (s_render_starved) {
      int g = s_render_fade_pos < RTL_AUDIO_FADE_FRAMES ? s_render_fade_pos : RTL_AUDIO_FADE_FRAMES;
      l = l * g / RTL_AUDIO_FADE_FRAMES;
      r = r * g / RTL_AUDIO_FADE_FRAMES;
      if (++s_render_fade_pos > RTL_AUDIO_FADE_FRAMES - 1) s_render_starved = 0;
    }
    out[2 * i] = static_cast<int16_t>(l);
    out[2 * i + 1] = static_cast<int16_t>(r);
    // Held before MSU-1 and the mod voices are mixed in, so a later fade-out carries only the
    // ring's own sound.
    s_render_hold_l = static_cast<int16_t>(l);
    s_render_hold_r = static_cast<int16_t>(r);
  }
  const double end = m * step + s_render_phase;
  const double whole = std::trunc(end);
  // Only whole frames are consumed and the fraction carries over, keeping pulls seamless: 512
  // frames at 0.6675 from phase 0.25 end at 342.01, so 342 are dropped and 0.01 stays.
  if (dsp && whole > 0) dsp_advance(dsp, static_cast<uint32_t>(whole));
  s_render_phase = end - whole;
  // The shortfall is filled in this same buffer from the last frame made, or from an earlier
  // pull's when m is 0. The next pull primes again.
  if (m < n) {
    s_render_underruns.fetch_add(1, std::memory_order_relaxed);
    s_render_priming = 1;
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_phase = 0;
    s_render_fade_out = RTL_AUDIO_FADE_FRAMES;
    audio_trace_on_output_underflow(avail, static_cast<uint32_t>(n - m));
    fill_fade_out(out, m, n);
  }
}

void RtlRenderAudio(int16_t* out, int n, int channels) {
  RtlApuLock();
  if (n <= 0) {
    // Both mixers are still called with zero frames on an empty pull.
    msu1_mix(out, 0);
    snes_mod_audio_mix(out, 0, static_cast<int>(std::lround(s_render_output_rate)), channels);
    RtlApuUnlock();
    return;
  }
  render_from_ring(out, n, live_dsp());
  msu1_mix(out, n);
  snes_mod_audio_mix(out, n, static_cast<int>(std::lround(s_render_output_rate)), channels);
  // After fast-forward: crossfade from the anchor frame into the new audio.
  for (int i = 0; i < n && g_audio_recovery_remaining > 0; i++) {
    int rem = --g_audio_recovery_remaining;
    int w = RTL_AUDIO_RECOVERY_CROSSFADE;
    // The weight of the old sound falls from 127/128 to 0 and the count carries across pulls, so
    // buffers shorter than 128 frames work too.
    out[2 * i] = static_cast<int16_t>((out[2 * i] * (w - rem) + g_audio_recovery_anchor_l * rem) / w);
    out[2 * i + 1] =
        static_cast<int16_t>((out[2 * i + 1] * (w - rem) + g_audio_recovery_anchor_r * rem) / w);
  }
  // Taken after all mixing, because the recovery anchor must match what the device last received.
  g_audio_last_output_l = out[2 * (n - 1)];
  g_audio_last_output_r = out[2 * (n - 1) + 1];
  RtlApuUnlock();
}

uint64_t RtlAudioUnderruns() { return s_render_underruns.load(std::memory_order_relaxed); }

void RtlSetAudioOutputRate(int rate) {
  if (rate < 8000 || rate > 192000) return;
  RtlApuLock();
  s_render_output_rate = rate;
  RtlApuUnlock();
}

double RtlAudioOutputRate() {
  RtlApuLock();
  double r = s_render_output_rate;
  RtlApuUnlock();
  return r;
}

// The flag also holds off the producer wait and, in the frame driver, the DSP capture and the
// frame-boundary APU run.
void RtlSetSpeculativeFrame(bool flag) {
  g_rtl_speculative_frame = flag ? 1 : 0;
  RtlApuLock();
  if (Dsp* dsp = live_dsp()) dsp_set_output_suppressed(dsp, flag);
  RtlApuUnlock();
}

bool RtlSpeculativeFrame() { return g_rtl_speculative_frame != 0; }

uint32_t RtlAudioProducerCursor() {
  RtlApuLock();
  Dsp* dsp = live_dsp();
  uint32_t w = dsp ? dsp_output_ring_write(dsp) : 0;
  RtlApuUnlock();
  return w;
}

// Takes a value from RtlAudioProducerCursor, putting the ring's write counter back to where it
// stood then.
void RtlAudioRewindProducer(uint32_t cursor) {
  RtlApuLock();
  if (Dsp* dsp = live_dsp()) dsp_output_ring_set_write(dsp, cursor);
  RtlApuUnlock();
}

static void start_recovery() {
  g_audio_recovery_frames = RTL_AUDIO_RECOVERY_TRIM_FRAMES;
  g_audio_recovery_remaining = RTL_AUDIO_RECOVERY_CROSSFADE;
  g_audio_recovery_anchor_l = g_audio_last_output_l;
  g_audio_recovery_anchor_r = g_audio_last_output_r;
}

void RtlAudioSetFastForward(bool on) {
  if (on) {
    RtlApuLock();
    // Only the switch into fast-forward cancels a running recovery; repeated calls change nothing
    // more.
    if (!g_audio_fast_forward) g_audio_recovery_frames = g_audio_recovery_remaining = 0;
    g_audio_fast_forward = 1;
    RtlApuUnlock();
    return;
  }
  // Meant to be called repeatedly with false: after fast-forward, calls keep trimming until 30
  // recovery counts pass without a drop, then return here at once.
  if (!g_audio_fast_forward && g_audio_recovery_frames <= 0) return;
  RtlApuLock();
  if (g_audio_fast_forward) start_recovery();
  Dsp* dsp = live_dsp();
  uint32_t dropped = dsp ? dsp_trimSamples(dsp, RTL_AUDIO_TARGET_FILL) : 0;
  if (dropped) {
    audio_trace_on_fast_forward_discard(dropped, dsp_available(dsp));
    // A drop cuts the waveform, so the crossfade restarts from the latest output and the count
    // returns to 30.
    start_recovery();
  } else if (g_audio_recovery_frames > 0) {
    g_audio_recovery_frames--;
  }
  g_audio_fast_forward = 0;
  RtlApuUnlock();
}

void RtlAudioSetProducerWait(RtlAudioProducerWaitFn fn) {
  RtlApuLock();
  g_audio_producer_wait = fn;
  RtlApuUnlock();
}

void RtlAudioWaitForConsumer() {
  RtlAudioProducerWaitFn fn = g_audio_producer_wait;
  // The thread-local flag stops a callback that ends up here again from recursing.
  if (!fn || g_audio_fast_forward || g_rtl_speculative_frame || g_audio_producer_wait_active) return;
  g_audio_producer_wait_active = 1;
  // No lock is taken around the callback, since RtlRenderAudio needs RtlApuLock to drain the ring.
  fn();
  g_audio_producer_wait_active = 0;
}

// The held frame is kept on purpose: the fade-out starts from it.
void rtl_audio_output_restart() {
  RtlApuLock();
  s_render_phase = 0;
  s_render_priming = 1;
  s_render_occ_ema = -1;
  s_render_starved = 1;
  s_render_fade_pos = 0;
  s_render_fade_out = RTL_AUDIO_FADE_FRAMES;
  RtlApuUnlock();
}

void rtl_audio_output_reset() {
  RtlApuLock();
  // The restart takes the lock again, so RtlApuLock has to nest on one thread. Output rate and
  // underrun count survive a reset.
  rtl_audio_output_restart();
  g_audio_fast_forward = 0;
  g_audio_recovery_frames = g_audio_recovery_remaining = 0;
  g_audio_recovery_anchor_l = g_audio_recovery_anchor_r = 0;
  g_audio_last_output_l = g_audio_last_output_r = 0;
  RtlApuUnlock();
}

RtlAudioRenderState rtl_audio_render_state() {
  RtlApuLock();
  RtlAudioRenderState st = {s_render_output_rate, s_render_phase,    s_render_occ_ema,
                            s_render_priming,     s_render_starved,  s_render_fade_pos,
                            s_render_fade_out,    s_render_hold_l,   s_render_hold_r};
  RtlApuUnlock();
  return st;
}
