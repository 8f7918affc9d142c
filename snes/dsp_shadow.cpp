// Float shadow mixer and mix verifier. The shadow mix recomputes the S-DSP's
// dry mix in floating point from the voice state the chip just produced; the
// verifier compares the level envelopes of both mixes window by window and
// only lets the shadow mix through once they agree, backing off (with a
// growing requirement) when they diverge.
#include "snes/dsp_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/dsp.h"

// Mixes every frame a second time in dsp_shadow_process and hands both results to
// shadow_verifier_judge, whichever one is being output. The judge smooths the absolute levels,
// stores one entry per 64 frames and calls analyse once 1,024 are held, so a verdict covers 65,536
// frames. Verdicts live in ShadowVerifier, and process reads enabled back in the same frame to
// choose its output. A degrade also leaves its reason in message, which process prints once and
// clears.
static constexpr int SHADOW_DECIMATE = 64, SHADOW_SKIP = 56, SHADOW_SPAN = SHADOW_HISTORY - SHADOW_SKIP;
static constexpr int HIST = SHADOW_HISTORY;

DspShadowMixer* dsp_shadow_create() {
  const char* sw = getenv("SNESHALCYN_AUDIO_SHADOW");
  if (!sw || strcmp(sw, "0") == 0) return nullptr;
  DspShadowMixer* m = static_cast<DspShadowMixer*>(calloc(1, sizeof(DspShadowMixer)));
  if (!m) return nullptr;
  shadow_verifier_init(&m->v);
  fprintf(stderr,
          "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  return m;
}

void dsp_shadow_free(DspShadowMixer* m) { free(m); }

void shadow_verifier_init(ShadowVerifier* v) {
  memset(v, 0, sizeof *v);
  // Zero would silence the shadow mix.
  v->gain = 1.0f;
  // Must not be zero: degrade doubles it, and zero would never grow.
  v->required_good = 1;
}

// Pearson correlation of hardware entries [SKIP, 1024) and shadow entries
// shifted back by `lag`, for one channel. False when either side is flat.
static bool channel_correlation(const ShadowVerifier* v, int lag, int ch, double* out) {
  // The hardware window stays at entries 56 to 1023 while the shadow window slides earlier: lag 10
  // pairs hardware entry 56 with shadow entry 46. A lag above 56 would index before the array.
  double mh = 0, ms = 0;
  for (int i = 0; i < SHADOW_SPAN; i++) {
    mh += v->hw_hist[SHADOW_SKIP + i][ch];
    ms += v->sh_hist[SHADOW_SKIP - lag + i][ch];
  }
  mh /= SHADOW_SPAN;
  ms /= SHADOW_SPAN;
  double sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < SHADOW_SPAN; i++) {
    double x = v->hw_hist[SHADOW_SKIP + i][ch] - mh;
    double y = v->sh_hist[SHADOW_SKIP - lag + i][ch] - ms;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
  }
  // A flat channel would divide by zero below; the negated test also rejects NaN sums.
  if (!(sxx > 1e-12 && syy > 1e-12)) return false;
  *out = sxy / std::sqrt(sxx * syy);
  return true;
}

enum Verdict { V_NONE, V_GOOD, V_BAD, V_UNDECIDED, V_CALIBRATE };

static void degrade(ShadowVerifier* v, double corr, double ratio) {
  snprintf(v->message, sizeof v->message,
           "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", corr, ratio);
  // Runs 1, 2, 4, 8, 16 and stays there. The gain and the calibrated flag survive, so a later
  // return starts from the level already found.
  v->required_good = v->required_good * 2 > 16 ? 16 : v->required_good * 2;
  v->enabled = 0;
  v->good = 0;
  v->strikes = 0;
}

static void calibrate(ShadowVerifier* v, double ratio) {
  // A ring of the last three ratios: after a failed attempt the next window replaces the oldest
  // and the test runs again. Ratios 0.48, 0.50 and 0.52 average 0.50, lie within 0.05 of it and
  // turn a gain of 1.0 into 2.0.
  v->cal_ratio[v->cal_count % 3] = (float)ratio;
  v->cal_count++;
  if (v->cal_count < 3) return;
  double mean = (v->cal_ratio[0] + v->cal_ratio[1] + v->cal_ratio[2]) / 3.0;
  for (int i = 0; i < 3; i++)
    if (std::fabs(v->cal_ratio[i] - mean) > 0.1 * mean) return;
  double g = v->gain / mean;
  v->gain = (float)(g < 0.25 ? 0.25 : (g > 4.0 ? 4.0 : g));
  v->calibrated = 1;
  v->strikes = 0;
}

static void analyse(ShadowVerifier* v) {
  double hl = 0, hr = 0, sl = 0, sr = 0;
  for (int i = 0; i < SHADOW_HISTORY; i++) {
    hl += v->hw_hist[i][0];
    hr += v->hw_hist[i][1];
    sl += v->sh_hist[i][0];
    sr += v->sh_hist[i][1];
  }
  hl /= HIST;
  hr /= HIST;
  sl /= HIST;
  sr /= HIST;
  double hw_mean = (hl + hr) / 2, sh_mean = (sl + sr) / 2;
  if (hw_mean < 0.002) return;  // silence says nothing about agreement
  double ratio = sh_mean / hw_mean;
  double spread = 0;
  for (int i = 0; i < SHADOW_HISTORY; i++) {
    double dl = v->hw_hist[i][0] - hl, dr = v->hw_hist[i][1] - hr;
    spread += dl * dl + dr * dr;
  }
  spread /= HIST;
  bool have_corr = false;
  double corr = 0;
  // A steady level has no shape to correlate, so the ratio alone decides.
  if (spread <= 1e-10) {
    have_corr = true;
    corr = 1.0;
  } else {
    // The hardware envelope may trail the shadow by up to 56 entries, or 3,584 frames; the best
    // lag counts.
    for (int lag = 0; lag <= SHADOW_SKIP; lag += 2) {
      double sum = 0, c;
      int counted = 0;
      for (int ch = 0; ch < 2; ch++)
        if (channel_correlation(v, lag, ch, &c)) {
          sum += c;
          counted++;
        }
      // A flat channel is left out of the average instead of pulling it down.
      if (!counted) continue;
      double score = sum / counted;
      if (!have_corr || score > corr) corr = score;
      have_corr = true;
    }
    if (!have_corr) corr = 0;
  }
  bool in_wide = ratio >= 0.55 && ratio <= 1.6;
  Verdict verdict;
  if (!have_corr) {
    verdict = in_wide ? V_UNDECIDED : V_BAD;
  } else if (!v->calibrated && corr >= 0.7) {
    // The shape matches, so a wrong level is taken for a constant factor: ratio 0.9 passes at
    // once, 0.5 goes to calibrate, 0.1 is bad. After six calibration windows without success the
    // wide range decides.
    if (ratio >= 0.85 && ratio <= 1.15)
      verdict = V_GOOD;
    else if (ratio < 0.2 || ratio > 5.0)
      verdict = V_BAD;
    else if (v->cal_count < 6)
      verdict = V_CALIBRATE;
    else
      verdict = in_wide ? V_GOOD : V_BAD;
  } else {
    verdict = !in_wide ? V_BAD : (corr >= 0.5 ? V_GOOD : V_UNDECIDED);
  }
  switch (verdict) {
    case V_GOOD:
      if (v->enabled) {
        // Good windows pay strikes back one at a time: bad, bad, good, bad, bad counts 1, 2, 1, 2,
        // 3 and degrades on the last.
        if (v->strikes) v->strikes--;
      } else if (++v->good >= v->required_good) {
        v->enabled = 1;
        v->strikes = 0;
      }
      break;
    case V_BAD:
    case V_UNDECIDED:
      if (v->enabled) {
        if (++v->strikes > 2) degrade(v, corr, ratio);
      } else {
        // A bad or undecided window restarts the count, while silent and calibrating windows leave
        // it alone.
        v->good = 0;
      }
      break;
    case V_CALIBRATE: calibrate(v, ratio); break;
    case V_NONE: break;
  }
}

void shadow_verifier_judge(ShadowVerifier* v, float hw_left, float hw_right, float sh_left, float sh_right) {
  const float k = 0.0075f;
  // Followers with a time constant of about 133 frames. They run on across windows; only the
  // history starts over.
  v->hw_l += (std::fabs(hw_left) - v->hw_l) * k;
  v->hw_r += (std::fabs(hw_right) - v->hw_r) * k;
  v->sh_l += (std::fabs(sh_left) - v->sh_l) * k;
  v->sh_r += (std::fabs(sh_right) - v->sh_r) * k;
  if (++v->decimate < SHADOW_DECIMATE) return;
  v->decimate = 0;
  v->hw_hist[v->hist_count][0] = v->hw_l;
  v->hw_hist[v->hist_count][1] = v->hw_r;
  v->sh_hist[v->hist_count][0] = v->sh_l;
  v->sh_hist[v->hist_count][1] = v->sh_r;
  if (++v->hist_count < SHADOW_HISTORY) return;
  analyse(v);
  v->hist_count = 0;
}

static inline float cubic_sample(const DspVoice* vo) {
  // The index is 0 to 15, so i + 3 reaches buf[18], the last entry. A true fourth point would lie
  // past the end, which is why C is used twice. Halving brings 16-bit samples into the 15-bit
  // range of the noise value.
  int i = vo->counter >> 12;
  float t = (float)((vo->counter >> 4) & 255) / 256.0f;
  float A = vo->buf[i + 1], B = vo->buf[i + 2], C = vo->buf[i + 3];
  // Catmull-Rom through A, B, C, C, halved.
  return 0.25f * (2 * B + (C - A) * t + (2 * A - 5 * B + 4 * C - C) * t * t + (-A + 3 * B - 3 * C + C) * t * t * t);
}

void dsp_shadow_process(DspShadowMixer* m, const Dsp* dsp, int hw_left, int hw_right, int* out_left,
                        int* out_right) {
  *out_left = hw_left;
  *out_right = hw_right;
  ShadowVerifier* v = &m->v;
  float left = 0, right = 0;
  for (int vi = 0; vi < 8; vi++) {
    const DspVoice* vo = &dsp->voice[vi];
    float d = vo->noise_on ? (float)dsp->noise : cubic_sample(vo);
    float e = vo->level / 2048.0f * d;
    left += vo->vol_l / 64.0f * e;
    right += vo->vol_r / 64.0f * e;
  }
  left *= dsp->mvol_l / 128.0f * v->gain;
  right *= dsp->mvol_r / 128.0f * v->gain;
  // The shadow levels already include the gain, which is why calibrate divides the current gain by
  // the measured ratio.
  shadow_verifier_judge(v, hw_left / 32768.0f, hw_right / 32768.0f, left / 32768.0f, right / 32768.0f);
  if (v->message[0]) {
    fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", v->message);
    v->message[0] = 0;
  }
  if (v->enabled) {
    // Clamping comes before the cast because converting an out-of-range float to int is undefined.
    float l = std::trunc(left), r = std::trunc(right);
    *out_left = (int)(l < -32768.f ? -32768.f : (l > 32767.f ? 32767.f : l));
    *out_right = (int)(r < -32768.f ? -32768.f : (r > 32767.f ? 32767.f : r));
  }
}

void dsp_shadow_verify_brr() {}
void dsp_shadow_verify_echo() {}
