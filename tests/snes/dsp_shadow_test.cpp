// The S-DSP's two optional mixes: the voice-subset side mix (chip state
// untouched, only the ring frame changes) and the float shadow mixer with its
// verifier (windows, calibration, strikes and the growing requirement).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "snes/audio_shadow.h"
#include "snes/dsp.h"
#include "snes/dsp_shadow.h"

namespace {

// A chip playing eight looping BRR voices through an echo with FIR and
// feedback; `audible` selects the voices given a non-zero volume.
struct Scene {
  // The chip works on this buffer, so it must live longer than the chip. The destructor body frees
  // the chip before the members are released.
  std::unique_ptr<uint8_t[]> ram{new uint8_t[65536]()};
  Dsp* d = nullptr;

  // Writes the samples, their directory and the voice registers first and the key-on last, since
  // starting a voice looks up its sample through them.
  explicit Scene(uint8_t audible = 0xFF) {
    d = dsp_init(ram.get());
    dsp_reset(d);
    auto wr = [&](uint8_t r, uint8_t v) { dsp_write(d, r, v); };
    // Places the sample directory at page 2, address 0x200, where the entries below are written.
    wr(0x5D, 0x02);
    for (int v = 0; v < 8; v++) {
      // Two nine-byte blocks take 18 of the 32 bytes between voices, so samples do not overlap.
      uint16_t addr = (uint16_t)(0x1000 + v * 0x20);
      // Two blocks: a ramp-ish pattern, then an end+loop block back to the start.
      for (int b = 0; b < 2; b++) {
        uint16_t a = (uint16_t)(addr + 9 * b);
        ram[a] = (uint8_t)(0xA0 | (b ? 0x07 : 0x04));  // shift 10, filter 1 / filter 1 + end + loop
        for (int i = 1; i <= 8; i++) ram[(uint16_t)(a + i)] = (uint8_t)((v * 37 + i * 29 + b * 11) & 0xFF);
      }
      // A directory entry is a start address followed by a loop address. Both name the first block
      // here, so the whole sample repeats and the voice keeps sounding.
      uint16_t e = (uint16_t)(0x200 + 4 * v);
      ram[e] = addr & 0xFF;
      ram[e + 1] = addr >> 8;
      ram[e + 2] = addr & 0xFF;
      ram[e + 3] = addr >> 8;
      uint8_t base = (uint8_t)(v * 16);
      bool on = (audible >> v) & 1;
      // A voice left out gets zero volume but is still keyed on and decoded. Its pitch, envelope
      // and source stay the same as in a full scene.
      wr(base + 0, on ? (uint8_t)(40 + v * 5) : 0);
      wr(base + 1, on ? (uint8_t)(70 - v * 5) : 0);
      wr(base + 2, (uint8_t)(v * 0x31));
      wr(base + 3, (uint8_t)(0x08 + v));
      wr(base + 4, (uint8_t)v);
      wr(base + 5, (uint8_t)(0x80 | 0x0A | (v & 7) << 4));
      wr(base + 6, 0xA8);
    }
    wr(0x0C, 100);
    wr(0x1C, 90);
    wr(0x2C, 60);
    wr(0x3C, 50);
    wr(0x0D, 0x48);
    wr(0x4D, 0xFF);
    wr(0x3D, 0x10);  // voice 4 plays noise
    // The echo buffer starts at 0x8000 and is short, which keeps echo writes away from the samples
    // at 0x1000 and the directory.
    wr(0x6D, 0x80);
    wr(0x7D, 0x01);
    const uint8_t fir[8] = {0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (int k = 0; k < 8; k++) wr((uint8_t)(k * 16 + 0x0F), fir[k]);
    wr(0x6C, 0x1A);  // running, echo writes on, noise
    // Starts all eight voices, the inaudible ones included.
    wr(0x4C, 0xFF);
  }
  ~Scene() { dsp_free(d); }
  void frames(int n) {
    for (int i = 0; i < n; i++) dsp_cycle(d);
  }
  bool ring_equals(const Scene& o) const { return memcmp(d->ring, o.d->ring, sizeof d->ring) == 0; }
  // Everything the chip owns except the output ring: registers, voices,
  // echo state, FIR histories and audio RAM.
  bool chip_equals(const Scene& o) const {
    // Compares the struct's bytes up to the ring, so this depends on member order. Chip state
    // declared after the ring would escape the check, and a pointer that differs between instances
    // would break it if declared before.
    return memcmp(d, o.d, offsetof(Dsp, ring)) == 0 && memcmp(ram.get(), o.ram.get(), 65536) == 0;
  }
  // Guards the ring comparisons: two silent rings would match without proving anything.
  bool any_nonzero_output() const {
    for (int i = 0; i < DSP_RING_FRAMES; i++)
      if (d->ring[i][0] || d->ring[i][1]) return true;
    return false;
  }
};

// Selecting all voices on a fresh chip succeeds without creating a side mixer, and suspending must
// not create one either.
TEST(DspSideMix, FullMaskAllocatesNothing) {
  Scene s;
  EXPECT_TRUE(dsp_set_output_voices(s.d, 0xFF));
  EXPECT_EQ(s.d->side, nullptr);
  EXPECT_FALSE(dsp_set_output_voices(nullptr, 0x01));
  dsp_suspend_output_filter(s.d, true);  // nothing to suspend
  EXPECT_EQ(s.d->side, nullptr);
}

// An empty mask silences the output only. The chip's registers, voices and audio RAM must match
// those of a chip without a filter after the same 3000 frames.
TEST(DspSideMix, NoVoicesGivesSilenceWhileChipAdvancesAlike) {
  Scene plain, side;
  ASSERT_TRUE(dsp_set_output_voices(side.d, 0x00));
  plain.frames(3000);
  side.frames(3000);
  EXPECT_TRUE(plain.any_nonzero_output());
  EXPECT_FALSE(side.any_nonzero_output());
  EXPECT_TRUE(side.chip_equals(plain));
}

TEST(DspSideMix, MaskOfAllSoundingVoicesIsBitExact) {
  // Voice 7 is silent in both; the side mix of voices 0-6 and its private
  // echo must give exactly the chip's own mix.
  Scene plain(0x7F), side(0x7F);
  ASSERT_TRUE(dsp_set_output_voices(side.d, 0x7F));
  plain.frames(3000);
  side.frames(3000);
  EXPECT_TRUE(plain.any_nonzero_output());
  EXPECT_TRUE(side.ring_equals(plain));
  EXPECT_TRUE(side.chip_equals(plain));
}

TEST(DspSideMix, FullMaskAfterUseIsTheFullMix) {
  Scene plain, side;
  ASSERT_TRUE(dsp_set_output_voices(side.d, 0xC0));
  plain.frames(500);
  side.frames(500);
  EXPECT_FALSE(side.ring_equals(plain));
  // The side mixer stays allocated after the return to all voices, but must no longer affect the
  // output.
  ASSERT_TRUE(dsp_set_output_voices(side.d, 0xFF));
  ASSERT_NE(side.d->side, nullptr);
  // Frames from the filtered stretch differ and could still sit in the ring, so both rings are
  // cleared before comparing.
  memset(plain.d->ring, 0, sizeof plain.d->ring);
  memset(side.d->ring, 0, sizeof side.d->ring);
  plain.frames(2000);
  side.frames(2000);
  EXPECT_TRUE(side.ring_equals(plain));
  EXPECT_TRUE(side.chip_equals(plain));
}

// 0xC0 selects voices 6 and 7. The filtered output, echo included, has to match a scene in which
// only those two have volume. The chips are not compared, because the full scene feeds more voices
// into its own echo RAM.
TEST(DspSideMix, SubsetKeepsOnlyChosenVoices) {
  Scene only(0xC0), side;
  ASSERT_TRUE(dsp_set_output_voices(side.d, 0xC0));
  only.frames(2000);
  side.frames(2000);
  EXPECT_TRUE(only.any_nonzero_output());
  EXPECT_TRUE(side.ring_equals(only));
}

TEST(DspSideMix, SameMaskKeepsEchoMemoryNewMaskClearsIt) {
  Scene s;
  ASSERT_TRUE(dsp_set_output_voices(s.d, 0x0F));
  s.frames(1000);
  // Held across later mask changes, so the test relies on the mixer staying at the same address.
  DspSideMixer* m = s.d->side;
  std::unique_ptr<uint8_t[]> before(new uint8_t[65536]);
  memcpy(before.get(), m->ram, 65536);
  // The echo must already contain something, or the kept and cleared checks below would mean
  // nothing.
  ASSERT_NE(memcmp(before.get(), std::string(65536, '\0').data(), 65536), 0);
  ASSERT_TRUE(dsp_set_output_voices(s.d, 0x0F));
  EXPECT_EQ(memcmp(before.get(), m->ram, 65536), 0);
  ASSERT_TRUE(dsp_set_output_voices(s.d, 0x03));
  EXPECT_EQ(memcmp(m->ram, std::string(65536, '\0').data(), 65536), 0);
  // The mixer's inner DSP has to point at the mixer's own RAM, also after a clear; otherwise it
  // would lose its private echo buffer.
  EXPECT_EQ(m->dsp.ram, m->ram);
}

TEST(DspSideMix, SuspendGivesFullMixAndResumeContinuesEcho) {
  Scene plain, side;
  ASSERT_TRUE(dsp_set_output_voices(side.d, 0x30));
  plain.frames(800);
  side.frames(800);
  DspSideMixer* m = side.d->side;
  std::unique_ptr<uint8_t[]> echo(new uint8_t[65536]);
  memcpy(echo.get(), m->ram, 65536);
  dsp_suspend_output_filter(side.d, true);
  memset(plain.d->ring, 0, sizeof plain.d->ring);
  memset(side.d->ring, 0, sizeof side.d->ring);
  plain.frames(1000);
  side.frames(1000);
  EXPECT_TRUE(side.ring_equals(plain));
  // While suspended the side mixer does not run, so its echo is frozen for these 1000 frames and
  // picks up from there on resume.
  EXPECT_EQ(memcmp(echo.get(), m->ram, 65536), 0);
  dsp_suspend_output_filter(side.d, false);
  side.frames(10);
  EXPECT_NE(memcmp(echo.get(), m->ram, 65536), 0);
}

// A chip reset empties the private echo, but the mask and the suspension are the caller's settings
// and survive it.
TEST(DspSideMix, ResetClearsEchoKeepsMaskAndSuspension) {
  Scene s;
  ASSERT_TRUE(dsp_set_output_voices(s.d, 0x0F));
  s.frames(1000);
  dsp_suspend_output_filter(s.d, true);
  dsp_reset(s.d);
  DspSideMixer* m = s.d->side;
  EXPECT_EQ(m->mask, 0x0F);
  EXPECT_EQ(m->suspended, 1);
  EXPECT_EQ(memcmp(m->ram, std::string(65536, '\0').data(), 65536), 0);
  EXPECT_EQ(m->dsp.ram, m->ram);
}

// --- Float shadow mixer and verifier ------------------------------------------

struct EnvGuard {
  // Sets or unsets the switch for one scope. It has to exist before the mixer or the chip is
  // created, because that is when the variable is read.
  explicit EnvGuard(const char* v) {
    if (v)
      setenv("SNESHALCYN_AUDIO_SHADOW", v, 1);
    else
      unsetenv("SNESHALCYN_AUDIO_SHADOW");
  }
  ~EnvGuard() { unsetenv("SNESHALCYN_AUDIO_SHADOW"); }
};

TEST(DspShadow, SwitchArmsOnAnythingButUnsetOrZero) {
  struct Case {
    const char* value;
    // Only an unset variable or exactly "0" leaves the mixer off; "00" and "0x" both arm it.
    bool armed;
  } cases[] = {{nullptr, false}, {"0", false}, {"", true}, {"00", true}, {"0x", true}, {"1", true}};
  for (const Case& c : cases) {
    EnvGuard env(c.value);
    testing::internal::CaptureStderr();
    DspShadowMixer* m = dsp_shadow_create();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m != nullptr, c.armed) << (c.value ? c.value : "(unset)");
    if (m) {
      EXPECT_EQ(err,
                "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
                "divergence)\n");
      EXPECT_EQ(m->v.gain, 1.0f);
      EXPECT_EQ(m->v.required_good, 1u);
    } else {
      EXPECT_EQ(err, "");
    }
    // Also reached with a null pointer in the cases that do not arm.
    dsp_shadow_free(m);
  }
  EnvGuard env("1");
  testing::internal::CaptureStderr();
  uint8_t ram[16] = {};
  Dsp* d = dsp_init(ram);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(d->shadow, nullptr);
  dsp_free(d);
}

std::unique_ptr<ShadowVerifier> new_verifier() {
  std::unique_ptr<ShadowVerifier> v(new ShadowVerifier);
  shadow_verifier_init(v.get());
  return v;
}

// One whole window of a constant envelope: hardware level hw, shadow sh.
void flat_window(ShadowVerifier* v, float hw, float sh) {
  // Starting the level followers at their target gives a flat envelope from the first frame. They
  // track magnitude, so the negated right channel has the same level.
  v->hw_l = v->hw_r = hw;
  v->sh_l = v->sh_r = sh;
  // 64 frames make one history entry and 1024 entries make a window, so each call started on a
  // window boundary yields exactly one verdict.
  for (int i = 0; i < 65536; i++) shadow_verifier_judge(v, hw, -hw, sh, -sh);
}

TEST(DspShadow, AgreementEnablesAfterTheFirstWindow) {
  auto v = new_verifier();
  auto level = [](int i) { return 0.3f + 0.2f * std::sin(i / 3000.0f); };
  // One frame short of a window: 65535 frames complete 1023 entries, and no verdict may exist yet.
  for (int i = 0; i < 65535; i++) shadow_verifier_judge(v.get(), level(i), -level(i), level(i), level(i));
  EXPECT_EQ(v->enabled, 0);
  EXPECT_EQ(v->hist_count, 1023u);
  shadow_verifier_judge(v.get(), level(65535), level(65535), level(65535), level(65535));  // closes the window
  EXPECT_EQ(v->enabled, 1);
  EXPECT_EQ(v->hist_count, 0u);
}

// With hardware this quiet, neither a far louder shadow nor a silent one counts as good, bad or a
// calibration sample.
TEST(DspShadow, SilenceNeverChangesTheVerdict) {
  auto v = new_verifier();
  flat_window(v.get(), 0.001f, 5.0f);
  flat_window(v.get(), 0.001f, 0.0f);
  EXPECT_EQ(v->enabled, 0);
  EXPECT_EQ(v->good, 0u);
  EXPECT_EQ(v->cal_count, 0u);
  EXPECT_EQ(v->message[0], 0);
}

TEST(DspShadow, DivergenceDegradesAndRequirementDoubles) {
  auto v = new_verifier();
  // The good windows needed to enable again double with each failure, starting from 1, and stop
  // growing at 16.
  const unsigned expect_required[] = {2, 4, 8, 16, 16};
  for (unsigned required : expect_required) {
    unsigned needed = v->required_good;
    for (unsigned g = 0; g < needed; g++) {
      EXPECT_EQ(v->enabled, 0);
      flat_window(v.get(), 0.3f, 0.3f);
    }
    ASSERT_EQ(v->enabled, 1);
    flat_window(v.get(), 0.3f, 1.8f);  // ratio 6: bad
    flat_window(v.get(), 0.3f, 1.8f);
    EXPECT_EQ(v->strikes, 2u);
    flat_window(v.get(), 0.3f, 0.3f);  // a good window takes one strike back
    EXPECT_EQ(v->strikes, 1u);
    flat_window(v.get(), 0.3f, 1.8f);
    flat_window(v.get(), 0.3f, 1.8f);
    // The strikes ran 1, 2, back to 1, then 2 and 3; the third turns the shadow off and clears the
    // count.
    ASSERT_EQ(v->enabled, 0);
    EXPECT_EQ(v->required_good, required);
    EXPECT_EQ(v->strikes, 0u);
    EXPECT_STREQ(v->message,
                 "shadow/canon correlation 1.00, level ratio 6.00 (driver variant or unsupported feature)");
    // Emptied by hand so that the next round's check sees a newly written message.
    v->message[0] = 0;
  }
}

// Three windows that agree on a ratio of 0.2 / 0.4 = 0.5 set the gain to its inverse, 2. The last
// window, at 0.5 / 0.4 = 1.25, is judged on the levels as given, without the gain being applied
// again.
TEST(DspShadow, CalibrationScalesTheShadowGain) {
  auto v = new_verifier();
  flat_window(v.get(), 0.4f, 0.2f);
  flat_window(v.get(), 0.4f, 0.2f);
  EXPECT_EQ(v->calibrated, 0);
  EXPECT_EQ(v->enabled, 0);
  flat_window(v.get(), 0.4f, 0.2f);
  EXPECT_EQ(v->calibrated, 1);
  EXPECT_NEAR(v->gain, 2.0f, 1e-4);
  EXPECT_EQ(v->cal_count, 3u);
  // Calibrated: ratio within [0.55, 1.6] with correlation is good.
  flat_window(v.get(), 0.4f, 0.5f);
  EXPECT_EQ(v->enabled, 1);
}

// Ratios from 0.5 to 1.3 are too far apart to give a gain. Until six samples are in, a ratio of
// 0.7 is only collected; after that it is judged and accepted with the gain unchanged.
TEST(DspShadow, InconsistentRatiosDoNotCalibrateAndSixSamplesDecide) {
  auto v = new_verifier();
  const float ratios[] = {0.5f, 0.7f, 1.3f, 0.5f, 0.7f, 1.3f};
  for (float r : ratios) flat_window(v.get(), 0.4f, 0.4f * r);
  EXPECT_EQ(v->calibrated, 0);
  EXPECT_EQ(v->cal_count, 6u);
  EXPECT_EQ(v->enabled, 0);
  flat_window(v.get(), 0.4f, 0.4f * 0.7f);  // now judged against [0.55, 1.6]
  EXPECT_EQ(v->enabled, 1);
}

// Fills a whole window of histories directly and lets one judge call close it.
void window_from(ShadowVerifier* v, float (*hw)(int), float (*sh)(int)) {
  for (int i = 0; i < SHADOW_HISTORY; i++) {
    v->hw_hist[i][0] = v->hw_hist[i][1] = hw(i);
    v->sh_hist[i][0] = v->sh_hist[i][1] = sh(i);
  }
  v->hist_count = SHADOW_HISTORY - 1;
  v->decimate = 63;
  v->hw_l = v->hw_r = hw(SHADOW_HISTORY - 1);
  v->sh_l = v->sh_r = sh(SHADOW_HISTORY - 1);
  // The follower update moves toward |x|; feeding the followers' own value keeps them.
  shadow_verifier_judge(v, v->hw_l, v->hw_r, v->sh_l, v->sh_r);
}

// Twenty entries are one radian of this sine, so without a shift the correlation would be only
// about 0.54. Enabling therefore depends on the verifier trying other lags.
TEST(DspShadow, LagSearchFindsDelayedEnvelope) {
  auto v = new_verifier();
  // The shadow envelope runs 20 entries ahead of the hardware one.
  window_from(
      v.get(), [](int i) { return 0.3f + 0.2f * std::sin(i * 0.05f); },
      [](int i) { return 0.3f + 0.2f * std::sin((i + 20) * 0.05f); });
  EXPECT_EQ(v->enabled, 1);
}

TEST(DspShadow, UncorrelatedWindowIsUndecidedAndResetsGoodCount) {
  auto v = new_verifier();
  v->required_good = 2;
  // One good window of the two required. An undecided window has to break that run without
  // enabling, and must not add a calibration sample.
  v->good = 1;
  window_from(
      v.get(), [](int i) { return 0.3f + 0.2f * std::sin(i * 0.05f); },
      [](int i) { return 0.3f + 0.2f * (((i * 7919) % 101) / 50.0f - 1.0f); });
  EXPECT_EQ(v->enabled, 0);
  EXPECT_EQ(v->good, 0u);
  EXPECT_EQ(v->cal_count, 0u);
}

TEST(DspShadow, ShadowFrameReplacesDryMixOnlyWhenEnabled) {
  uint8_t ram[16] = {};
  Dsp* d = dsp_init(ram);
  dsp_reset(d);
  dsp_write(d, 0x6C, 0x20);
  dsp_write(d, 0x0C, 127);
  dsp_write(d, 0x1C, 127);
  dsp_write(d, 0x00, 64);
  dsp_write(d, 0x01, 64);
  // Turns the ADSR envelope off so that register 7 sets a direct level: 127 * 16 = 2032.
  dsp_write(d, 0x05, 0x00);
  dsp_write(d, 0x07, 0x7F);  // level 2032
  // With equal samples throughout the buffer, interpolation gives the same value at any position.
  for (int i = 0; i < 19; i++) d->voice[0].buf[i] = 1000;
  // Built by hand so that the test does not depend on the environment variable. The chip takes the
  // mixer over and dsp_free ends its life along with the chip.
  DspShadowMixer* m = static_cast<DspShadowMixer*>(calloc(1, sizeof(DspShadowMixer)));
  shadow_verifier_init(&m->v);
  d->shadow = m;
  dsp_cycle(d);
  // 1000 * 2032 >> 11 is 992, and 992 * 127 >> 7 is 984.
  EXPECT_EQ(d->ring[0][0], (((1000 * 2032) >> 11) * 127) >> 7);  // hardware mix
  // Set directly, as earning the verdict would take a whole window of 65536 frames.
  m->v.enabled = 1;
  dsp_cycle(d);
  // Constant source: the halved cubic gives 500; level, volume and master scale it.
  EXPECT_EQ(d->ring[1][0], (int)(500.0f * 2032 / 2048 * 127 / 128));
  EXPECT_EQ(d->ring[1][1], d->ring[1][0]);
  // A pending message is printed by the next frame and then emptied, so a failure is reported once
  // and not on every frame.
  snprintf(m->v.message, sizeof m->v.message, "test");
  testing::internal::CaptureStderr();
  dsp_cycle(d);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[audio] SNES S-DSP shadow DEGRADED: test\n");
  EXPECT_EQ(m->v.message[0], 0);
  dsp_free(d);
}

}  // namespace
