// S-DSP: register decoding, BRR decoding, interpolation, envelopes, noise,
// pitch modulation, the FIR echo, the output ring and the state block.
#include "snes/dsp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/saveload.h"

namespace {

// FNV-1a over a run of output: each sample's two bytes, low first.
struct OutputDigest {
  uint64_t h = 1469598103934665603ull;
  void byte(uint8_t b) { h = (h ^ b) * 1099511628211ull; }
  void sample(int16_t s) {
    byte(static_cast<uint8_t>(s));
    byte(static_cast<uint8_t>(s >> 8));
  }
};

struct DspRig : ::testing::Test {
  std::unique_ptr<uint8_t[]> ram{new uint8_t[65536]()};
  Dsp* d = nullptr;

  void SetUp() override {
    d = dsp_init(ram.get());
    ASSERT_NE(d, nullptr);
    dsp_reset(d);
  }
  void TearDown() override { dsp_free(d); }

  void wr(uint8_t reg, uint8_t v) { dsp_write(d, reg, v); }
  // Running chip: no soft reset, no mute, echo writes off, full master volume.
  void start() {
    wr(0x6C, 0x20);
    wr(0x0C, 127);
    wr(0x1C, 127);
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) dsp_cycle(d);
  }
  int16_t last_l() const { return d->ring[(d->ring_write - 1) & (DSP_RING_FRAMES - 1)][0]; }
  int16_t last_r() const { return d->ring[(d->ring_write - 1) & (DSP_RING_FRAMES - 1)][1]; }
  void brr_block(uint16_t addr, uint8_t header, uint8_t fill) {
    ram[addr] = header;
    for (int i = 1; i <= 8; i++) ram[(uint16_t)(addr + i)] = fill;
  }
  void dir_entry(uint8_t srcn, uint16_t start, uint16_t loop) {
    uint16_t e = (uint16_t)(d->dir + 4 * srcn);
    ram[e] = start & 0xFF;
    ram[e + 1] = start >> 8;
    ram[e + 2] = loop & 0xFF;
    ram[e + 3] = loop >> 8;
  }
  // Voice v holding a constant source value through noise, at direct gain
  // $7F (level 2032), volume 64 both sides.
  void noise_voice(int v) {
    uint8_t base = (uint8_t)(v * 16);
    wr(base + 0, 64);
    wr(base + 1, 64);
    wr(base + 5, 0x00);  // gain mode
    wr(base + 7, 0x7F);  // direct 2032
    d->voice[v].noise_on = 1;
  }
};

TEST(DspTables, GaussianKernelIsMonotonicWithUnityGain) {
  for (int i = 1; i < 512; i++) EXPECT_GE(gaussValues[i], gaussValues[i - 1]) << i;
  for (int f = 0; f < 256; f++) {
    int sum = gaussValues[f] + gaussValues[255 - f] + gaussValues[256 + f] + gaussValues[511 - f];
    EXPECT_GE(sum, 2047) << f;
    EXPECT_LE(sum, 2049) << f;
  }
  EXPECT_EQ(rateValues[0], 0);
  EXPECT_EQ(rateValues[1], 2048);
  EXPECT_EQ(rateValues[31], 1);
  for (int i = 2; i < 32; i++) EXPECT_LT(rateValues[i], rateValues[i - 1]) << i;
}

TEST_F(DspRig, ResetLeavesChipSilentWithEndxSet) {
  EXPECT_EQ(dsp_read(d, 0x7C), 0xFF);
  EXPECT_EQ(d->mute, 1);
  EXPECT_EQ(d->soft_reset, 1);
  EXPECT_EQ(d->noise, -16384);
  EXPECT_EQ(d->echo_length, 1);
  EXPECT_EQ(d->echo_left, 1);
  frames(4);
  EXPECT_EQ(dsp_available(d), 4u);
  EXPECT_EQ(last_l(), 0);
}

TEST_F(DspRig, RegisterDecoding) {
  wr(0x15, 0x8F);  // ADSR1: attack rate 15, decay rate 0
  EXPECT_EQ(d->voice[1].periods[0], 1);
  EXPECT_EQ(d->voice[1].periods[1], rateValues[16]);
  EXPECT_EQ(d->voice[1].gain_mode, 0);
  wr(0x16, 0xE5);  // ADSR2: sustain level 7, sustain rate 5
  EXPECT_EQ(d->voice[1].sustain_level, 2048);
  EXPECT_EQ(d->voice[1].periods[2], rateValues[5]);
  wr(0x22, 0x34);
  wr(0x23, 0xFF);  // only 6 bits of the high byte
  EXPECT_EQ(d->voice[2].pitch, 0x3F34);
  wr(0x5D, 0x12);
  wr(0x6D, 0x40);
  EXPECT_EQ(d->dir, 0x1200);
  EXPECT_EQ(d->echo_start, 0x4000);
  wr(0x7D, 0x03);
  EXPECT_EQ(d->echo_length, 3 * 512);
  wr(0x7D, 0x00);
  EXPECT_EQ(d->echo_length, 1);  // EDL 0: a one-frame buffer
  wr(0x3F, 0x9C);
  EXPECT_EQ(d->fir[3], (int8_t)0x9C);
  wr(0x6C, 0x9F);
  EXPECT_EQ(d->soft_reset, 1);
  EXPECT_EQ(d->mute, 0);
  EXPECT_EQ(d->echo_writes, 1);
  EXPECT_EQ(d->noise_period, 1);
  EXPECT_EQ(dsp_read(d, 0x6C), 0x9F);
}

TEST_F(DspRig, GainWritesKeepTheOtherFormsValue) {
  wr(0x07, 0x40);  // direct 0x40 * 16
  EXPECT_EQ(d->voice[0].direct_value, 0x400);
  wr(0x07, 0xC5);  // custom: curve 2, rate 5
  EXPECT_EQ(d->voice[0].direct_value, 0x400);
  EXPECT_EQ(d->voice[0].gain_curve, 2);
  EXPECT_EQ(d->voice[0].periods[3], rateValues[5]);
  wr(0x07, 0x10);
  EXPECT_EQ(d->voice[0].gain_curve, 2);
  EXPECT_EQ(d->voice[0].periods[3], rateValues[5]);
  EXPECT_EQ(d->voice[0].direct_value, 0x100);
}

TEST_F(DspRig, EndxWriteClearsAndLaterBitsReadBack) {
  wr(0x7C, 0x5A);
  EXPECT_EQ(dsp_read(d, 0x7C), 0);
  start();
  brr_block(0x1000, 0x01, 0x00);  // end without loop
  brr_block(0x1100, 0x00, 0x00);
  dir_entry(0, 0x1000, 0x1100);
  d->voice[0].next_addr = 0x1000;
  d->voice[0].counter = 0xFFFF;
  d->voice[0].pitch = 0x1000;
  frames(1);  // decodes the end block
  EXPECT_EQ(dsp_read(d, 0x7C), 0);
  frames(16);  // next decode follows the loop word
  EXPECT_EQ(dsp_read(d, 0x7C), 0x01);
}

// One BRR block decoded by forcing a block boundary on voice 0.
struct BrrCase {
  uint8_t header;
  uint8_t first_byte;  // first two nibbles
  int16_t old, older;
  int16_t expect0;     // first decoded sample
};

TEST_F(DspRig, BrrFiltersShiftsAndClamp) {
  const BrrCase cases[] = {
      {0xC0, 0x70, 0, 0, 14336},         // shift 12: (7 << 12) >> 1
      {0xC0, 0x80, 0, 0, -16384},        // negative nibble
      {0xD0, 0x80, 0, 0, -2048},         // shift 13+, negative nibble
      {0xF0, 0x70, 0, 0, 0},             // shift 13+, positive nibble
      {0x04, 0x00, 1000, 0, 937},        // filter 1: old + (-old >> 4)
      {0x08, 0x00, 1000, 500, 1437},     // filter 2
      {0x0C, 0x00, 1000, 500, 1389},     // filter 3
      {0xC4, 0x70, 32000, 0, -1},        // clamp to 32767, then 15-bit wrap
      {0x00, 0x10, -5, 0, 0},            // shift 0: (1 << 0) >> 1
  };
  start();
  for (const BrrCase& c : cases) {
    ram[0x2000] = c.header;
    ram[0x2001] = c.first_byte;
    DspVoice* v = &d->voice[0];
    v->next_addr = 0x2000;
    v->block_flags = 0;
    v->old = c.old;
    v->older = c.older;
    v->counter = 0xFFFF;
    v->pitch = 1;
    frames(1);
    EXPECT_EQ(v->buf[3], c.expect0) << "header " << std::hex << (int)c.header;
    EXPECT_EQ(v->next_addr, 0x2009);
  }
}

TEST_F(DspRig, BrrBlockKeepsTailOfPreviousBlock) {
  start();
  DspVoice* v = &d->voice[0];
  for (int i = 0; i < 19; i++) v->buf[i] = (int16_t)(i * 10);
  brr_block(0x3000, 0x00, 0x00);
  v->next_addr = 0x3000;
  v->counter = 0xFFFF;
  v->pitch = 1;
  frames(1);
  EXPECT_EQ(v->buf[0], 160);
  EXPECT_EQ(v->buf[1], 170);
  EXPECT_EQ(v->buf[2], 180);
}

TEST_F(DspRig, EndBlockWithoutLoopReleasesAndKeepsDecodingFromLoop) {
  start();
  brr_block(0x1000, 0xB1, 0x22);  // end, no loop
  brr_block(0x1200, 0xB0, 0x33);
  dir_entry(0, 0x1000, 0x1200);
  DspVoice* v = &d->voice[0];
  wr(0x05, 0x00);
  wr(0x07, 0x7F);
  v->next_addr = 0x1000;
  v->counter = 0xFFFF;
  v->pitch = 0x1000;
  frames(1);
  EXPECT_EQ(v->block_flags, 1);
  EXPECT_NE(v->level, 0);
  frames(16);
  EXPECT_EQ(v->env_state, DSP_ENV_RELEASE);
  EXPECT_EQ(v->level, 0);
  EXPECT_EQ(dsp_read(d, 0x7C) & 1, 1);
  EXPECT_EQ(v->next_addr, 0x1209);      // decoded the loop block
  EXPECT_EQ(v->buf[3], (3 << 11) >> 1);  // shift 11, nibble 3
}

TEST_F(DspRig, EightVoicesDecodeAndLoopTheirSamples) {
  start();
  wr(0x5D, 0x02);  // directory at $0200
  for (int v = 0; v < 8; v++) {
    uint16_t addr = (uint16_t)(0x1000 + v * 0x10);
    uint8_t nib = (uint8_t)(v % 7 + 1);
    brr_block(addr, 0xB3, (uint8_t)(nib << 4 | nib));  // shift 11, end + loop to itself
    dir_entry((uint8_t)v, addr, addr);
    uint8_t base = (uint8_t)(v * 16);
    wr(base + 0, 16);
    wr(base + 1, 16);
    wr(base + 2, 0x00);
    wr(base + 3, 0x10);  // one sample per frame
    wr(base + 4, (uint8_t)v);
    wr(base + 5, 0x8F);  // ADSR, fastest attack
    wr(base + 6, 0xE0);
  }
  wr(0x4C, 0xFF);
  frames(2);  // the key-on is taken on the odd frame
  for (int v = 0; v < 8; v++) EXPECT_EQ(d->voice[v].key_on, 0) << v;
  frames(40);
  EXPECT_EQ(dsp_read(d, 0x7C), 0xFF);
  for (int v = 0; v < 8; v++) {
    int16_t expect = (int16_t)(((v % 7 + 1) << 11) >> 1);
    EXPECT_EQ(d->voice[v].buf[10], expect) << v;
    EXPECT_EQ(dsp_read(d, (uint8_t)(v * 16 + 8)), d->voice[v].level >> 4);
    EXPECT_NE(dsp_read(d, (uint8_t)(v * 16 + 9)), 0) << v;
  }
  EXPECT_GT(last_l(), 0);
  EXPECT_EQ(last_l(), last_r());
}

TEST_F(DspRig, GaussianInterpolationOfAConstantAndItsWrap) {
  start();
  DspVoice* v = &d->voice[0];
  wr(0x00, 64);
  wr(0x01, 64);
  wr(0x05, 0x00);
  wr(0x07, 0x7F);  // level 2032
  for (int i = 0; i < 19; i++) v->buf[i] = 1000;
  frames(1);
  // f = 0: taps 370 + 1305 + 374 of 1000, each >> 10, sum 2000, >> 1.
  EXPECT_EQ(v->out, (1000 * 2032) >> 11);
  EXPECT_EQ(last_l(), (((1000 * 2032) >> 11) * 127) >> 7);
  // Large inputs overflow the 16-bit sum of the first three taps
  // (g[255] = 370, g[511] = 1305, g[256] = 374, g[0] = 0).
  for (int i = 0; i < 19; i++) v->buf[i] = 32767;
  frames(1);
  int t = ((370 * 32767) >> 10) + ((1305 * 32767) >> 10) + ((374 * 32767) >> 10);
  EXPECT_EQ(v->out, (((int16_t)t >> 1) * 2032) >> 11);
}

TEST_F(DspRig, AdsrAttackDecaySustain) {
  start();
  DspVoice* v = &d->voice[0];
  wr(0x05, 0x8F);  // attack +1024 each frame; decay period rateValues[16] = 64
  wr(0x06, 0xFF);  // sustain level 2048, sustain rate 31
  frames(1);
  EXPECT_EQ(v->level, 1024);
  frames(1);
  EXPECT_EQ(v->level, 2047);
  EXPECT_EQ(v->env_state, DSP_ENV_DECAY);
  // Decay period rateValues[16] = 64 frames, then below 2048 -> sustain.
  frames(63);
  EXPECT_EQ(v->level, 2047);
  frames(1);
  EXPECT_EQ(v->level, 2047 - 8);
  EXPECT_EQ(v->env_state, DSP_ENV_SUSTAIN);
  frames(1);
  EXPECT_EQ(v->level, 2039 - (((2039 - 1) >> 8) + 1));
}

TEST_F(DspRig, SlowAttackStepsBy32) {
  start();
  DspVoice* v = &d->voice[0];
  wr(0x05, 0x8E);  // attack rate 14: rateValues[29] = 3
  frames(3);
  EXPECT_EQ(v->level, 32);
  frames(3 * 62);
  EXPECT_EQ(v->level, 2016);
  EXPECT_EQ(v->env_state, DSP_ENV_DECAY);
}

struct GainCase {
  uint8_t gain;
  uint16_t start, expect;
};

TEST_F(DspRig, CustomGainCurves) {
  const GainCase cases[] = {
      {0x9F, 100, 68},     {0x9F, 20, 0},           // linear decrease, floor 0
      {0xBF, 2047, 2039},  {0xBF, 1, 0},            // exponential decrease
      {0xDF, 2030, 2047},  {0xDF, 100, 132},        // linear increase, limit
      {0xFF, 0x5FF, 0x61F}, {0xFF, 0x600, 0x608},  // bent increase
      {0xFF, 2045, 2047},
  };
  start();
  DspVoice* v = &d->voice[0];
  for (const GainCase& c : cases) {
    wr(0x05, 0x00);
    wr(0x07, c.gain);
    v->level = c.start;
    v->env_state = DSP_ENV_SUSTAIN;
    v->rate_counter = 0;
    frames(1);
    EXPECT_EQ(v->level, c.expect) << std::hex << (int)c.gain << " from " << std::dec << c.start;
  }
  // A gain increase moves an attack state into decay.
  wr(0x07, 0xDF);
  v->level = 2000;
  v->env_state = DSP_ENV_ATTACK;
  frames(1);
  EXPECT_EQ(v->env_state, DSP_ENV_DECAY);
  // Direct gain replaces the level and leaves the state.
  wr(0x07, 0x20);
  frames(1);
  EXPECT_EQ(v->level, 0x200);
  EXPECT_EQ(v->env_state, DSP_ENV_DECAY);
}

TEST_F(DspRig, ReleaseAndSoftReset) {
  start();
  DspVoice* v = &d->voice[0];
  v->env_state = DSP_ENV_RELEASE;
  v->level = 20;
  frames(1);
  EXPECT_EQ(v->level, 12);
  frames(2);
  EXPECT_EQ(v->level, 0);
  noise_voice(1);
  frames(1);
  EXPECT_NE(d->voice[1].out, 0);
  wr(0x6C, 0xA0);  // soft reset
  frames(1);
  EXPECT_EQ(d->voice[1].env_state, DSP_ENV_RELEASE);
  EXPECT_EQ(d->voice[1].level, 0);
  EXPECT_EQ(d->voice[1].out, 0);
}

TEST_F(DspRig, KeyOnWaitsForOddFrameAndForKeyOff) {
  start();
  dir_entry(0, 0x1000, 0x1000);
  DspVoice* v = &d->voice[0];
  v->level = 500;
  v->old = 77;
  wr(0x5C, 0x01);  // key-off
  wr(0x4C, 0x01);  // key-on stays pending while key-off holds
  frames(4);
  EXPECT_EQ(v->key_on, 1);
  EXPECT_EQ(v->env_state, DSP_ENV_RELEASE);
  wr(0x5C, 0x00);
  ASSERT_EQ(d->even, 0);
  frames(1);  // even frame: not examined
  EXPECT_EQ(v->key_on, 1);
  frames(1);
  EXPECT_EQ(v->key_on, 0);
  EXPECT_EQ(v->env_state, DSP_ENV_ATTACK);
  EXPECT_EQ(v->next_addr, 0x1000);
  EXPECT_EQ(v->old, 77);  // not cleared by key-on
  EXPECT_EQ(v->out, 0);   // nothing decoded yet
  // A KON rewrite with the bit clear cancels a pending key-on.
  wr(0x5C, 0x01);
  wr(0x4C, 0x01);
  wr(0x4C, 0x00);
  wr(0x5C, 0x00);
  frames(2);
  EXPECT_EQ(v->key_on, 0);
}

TEST_F(DspRig, NoiseSourceUsesPreviousFramesValue) {
  start();
  wr(0x6C, 0x3F);  // noise period 1
  noise_voice(0);
  frames(1);
  EXPECT_EQ(d->voice[0].out, (-16384 * 2032) >> 11);
  EXPECT_EQ(dsp_read(d, 0x09), (uint8_t)(((-16384 * 2032) >> 11) >> 7));
  EXPECT_EQ(dsp_read(d, 0x08), 2032 >> 4);
  EXPECT_EQ(d->noise, 8192);
  frames(1);
  EXPECT_EQ(d->voice[0].out, (8192 * 2032) >> 11);
  EXPECT_EQ(d->noise, 4096);
  d->noise = 1;  // bit 0 feedback sets bit 14, which sign-extends
  frames(1);
  EXPECT_EQ(d->noise, -16384);
  // A slower rate holds the value for its period.
  wr(0x6C, 0x3E);  // period 2
  int16_t held = d->noise;
  frames(1);
  EXPECT_EQ(d->noise, held);
  frames(1);
  EXPECT_NE(d->noise, held);
}

TEST_F(DspRig, PitchModulationFromPreviousVoice) {
  start();
  noise_voice(0);                 // out = -16256
  wr(0x12, 0x00);
  wr(0x13, 0x10);                 // voice 1 pitch $1000
  wr(0x2D, 0x03);                 // PMON on voices 0 and 1 (0 ignores it)
  wr(0x02, 0x00);
  wr(0x03, 0x10);
  frames(1);
  // ((-16256 >> 4) + 1024) * $1000 >> 10 = 8 * 4 = 32
  EXPECT_EQ(d->voice[1].counter, 32);
  EXPECT_EQ(d->voice[0].counter, 0x1000);
  // A factor below zero wraps to a large value, limited to $3FFF.
  DspVoice* v0 = &d->voice[0];
  wr(0x05, 0x80);  // ADSR with period 0 holds the level
  wr(0x06, 0x00);
  v0->env_state = DSP_ENV_SUSTAIN;
  v0->level = 4095;
  d->voice[1].counter = 0;
  frames(1);
  EXPECT_EQ(v0->out, -32760);
  EXPECT_EQ(d->voice[1].counter, 0x3FFF);
}

TEST_F(DspRig, MixClampsAfterEveryVoice) {
  start();
  for (int v = 0; v < 8; v++) noise_voice(v);
  for (int v = 3; v < 7; v++) wr((uint8_t)(v * 16), 0);  // voices 3-6 silent on the left
  wr(0x70, (uint8_t)-64);                                // voice 7 inverted on the left
  frames(1);
  // Three voices of -16256 clamp to -32768, then voice 7 adds +16256.
  EXPECT_EQ(last_l(), ((-32768 + 16256) * 127) >> 7);
  EXPECT_EQ(last_r(), -32768 * 127 >> 7);
  wr(0x0C, (uint8_t)-128);
  frames(1);
  EXPECT_EQ(last_l(), ((-32768 + 16256) * -128) >> 7);
  for (int v = 0; v < 8; v++) wr((uint8_t)(v * 16), 64);
  frames(1);
  EXPECT_EQ(last_l(), 32767);  // -32768 * -128 >> 7 is limited
}

TEST_F(DspRig, MuteSilencesOutputOnly) {
  start();
  noise_voice(0);
  wr(0x6C, 0x60);
  frames(1);
  EXPECT_EQ(last_l(), 0);
  EXPECT_NE(d->voice[0].out, 0);
}

TEST_F(DspRig, EchoOneFrameBufferFeedsBack) {
  start();
  noise_voice(0);
  wr(0x0C, 0);
  wr(0x1C, 0);
  wr(0x2C, 127);
  wr(0x3C, 127);
  wr(0x4D, 0x01);
  wr(0x7F, 127);   // FIR tap 7 only: the newest entry
  wr(0x6D, 0x80);  // ESA $8000, EDL 0: one frame
  wr(0x6C, 0x00);  // echo writes on
  frames(1);
  EXPECT_EQ(last_l(), 0);
  EXPECT_EQ((int16_t)(ram[0x8000] | ram[0x8001] << 8), -16256);
  EXPECT_EQ(d->echo_pos, 0);
  frames(1);
  // newest = -16256 >> 1; echo = (127 * newest) >> 6, bit 0 cleared.
  int echo = ((127 * (-16256 >> 1)) >> 6) & ~1;
  EXPECT_EQ(last_l(), (127 * echo) >> 7);
  EXPECT_EQ(last_r(), (127 * echo) >> 7);
}

// The whole echo path over a long run: two noise voices at different
// volumes per side, all eight taps large and of both signs (the first seven
// overflow 16 bits, so the sum's wrap matters), feedback, a 3-frame buffer.
// The digest covers every output frame and the echo buffer at the end.
TEST_F(DspRig, EchoFilterOutputIsUnchanged) {
  start();
  noise_voice(0);
  noise_voice(1);
  wr(0x10, 127);
  wr(0x11, 0x90);  // voice 1: -112 on the right
  wr(0x2C, 0x70);
  wr(0x3C, 0xA0);
  wr(0x0D, 0x60);  // feedback
  wr(0x4D, 0x03);
  wr(0x3D, 0x03);  // both voices from noise
  wr(0x6C, 0x1A);  // echo writes on, noise rate 26
  const uint8_t taps[8] = {0x7F, 0x81, 0x7F, 0x7F, 0x81, 0x60, 0xA0, 0x40};
  for (int k = 0; k < 8; k++) wr(static_cast<uint8_t>(k * 16 + 0x0F), taps[k]);
  wr(0x6D, 0x80);
  wr(0x7D, 0x00);
  OutputDigest d;
  for (int f = 0; f < 4000; f++) {
    frames(1);
    d.sample(last_l());
    d.sample(last_r());
  }
  for (int i = 0; i < 12; i++) d.byte(ram[0x8000 + i]);
  EXPECT_EQ(d.h, 15448480241965890599ull);
}

// BRR playback over a long run: four voices looping 16-block samples that
// use every filter and shift (13-15 included), at different pitches; the
// digest covers every output frame.
TEST_F(DspRig, BrrPlaybackOutputIsUnchanged) {
  start();
  wr(0x5D, 0x02);  // directory at $0200
  for (int v = 0; v < 4; v++) {
    const uint16_t at = static_cast<uint16_t>(0x1000 + v * 0x100);
    for (int b = 0; b < 16; b++) {
      const uint16_t a = static_cast<uint16_t>(at + 9 * b);
      ram[a] = static_cast<uint8_t>((b + v) % 16 << 4 | (b & 3) << 2 | (b == 15 ? 3 : 0));
      for (int i = 1; i <= 8; i++) ram[(uint16_t)(a + i)] = static_cast<uint8_t>(v * 37 + b * 19 + i * 53);
    }
    dir_entry(static_cast<uint8_t>(v), at, at);
    const uint8_t base = static_cast<uint8_t>(v * 16);
    wr(base + 0, 60);
    wr(base + 1, static_cast<uint8_t>(0xC0 + v));
    wr(base + 2, static_cast<uint8_t>(0x55 * v));
    wr(base + 3, static_cast<uint8_t>(0x08 + 3 * v));
    wr(base + 4, static_cast<uint8_t>(v));
    wr(base + 5, 0x00);  // gain mode
    wr(base + 7, 0x7F);  // direct 2032
  }
  wr(0x4C, 0x0F);
  OutputDigest d;
  for (int f = 0; f < 4000; f++) {
    frames(1);
    d.sample(last_l());
    d.sample(last_r());
  }
  EXPECT_EQ(d.h, 16860917914666190878ull);
}

TEST_F(DspRig, EchoWritesDisabledLeaveRam) {
  start();
  noise_voice(0);
  wr(0x4D, 0x01);
  wr(0x6D, 0x80);
  frames(3);
  EXPECT_EQ(ram[0x8000], 0);
  EXPECT_EQ(ram[0x8001], 0);
}

struct FirCase {
  int tap;
  int16_t expect;  // echo sample with coefficient 64 on that tap only
};

TEST_F(DspRig, FirTapsWalkHistoryOldestFirst) {
  // History written at index 3 this frame; entry (3 + k + 1) & 7 is tap k.
  const FirCase cases[] = {{0, 400}, {1, 500}, {6, 200}, {7, 150}};
  for (const FirCase& c : cases) {
    memset(d->fir, 0, sizeof d->fir);
    d->fir[c.tap] = 64;
    for (int i = 0; i < 8; i++) d->fir_hist_l[i] = d->fir_hist_r[i] = (int16_t)(i * 100);
    d->fir_index = 3;
    d->echo_start = 0x4000;
    d->echo_pos = 0;
    d->evol_l = 127;
    d->evol_r = 0;
    ram[0x4000] = 0x2C;  // 300, stored as the newest entry >> 1
    ram[0x4001] = 0x01;
    int L = 0, R = 0;
    d->echo_left = 5;
    dsp_handleEcho(d, &L, &R);
    EXPECT_EQ(L, (127 * (c.expect & ~1)) >> 7) << "tap " << c.tap;
    EXPECT_EQ(R, 0);
    EXPECT_EQ(d->fir_index, 4);
    EXPECT_EQ(d->echo_pos, 1);
  }
}

TEST_F(DspRig, FirSumOfSevenTapsWrapsTo16Bits) {
  for (int i = 0; i < 8; i++) d->fir[i] = 127;
  d->fir[7] = 0;
  for (int i = 0; i < 8; i++) d->fir_hist_l[i] = 16383;
  d->fir_index = 0;
  d->evol_l = 127;
  int L = 0, R = 0;
  d->echo_left = 5;
  dsp_handleEcho(d, &L, &R);
  int term = (127 * 16383) >> 6;
  int wrapped = (int16_t)(term * 7);
  EXPECT_EQ(L, (127 * (wrapped & ~1)) >> 7);
}

TEST_F(DspRig, EchoLengthChangeTakesEffectAtWrap) {
  start();
  wr(0x7D, 0x01);  // 512 frames, after the current one-frame wrap
  frames(1);
  EXPECT_EQ(d->echo_left, 512);
  EXPECT_EQ(d->echo_pos, 0);
  frames(100);
  EXPECT_EQ(d->echo_pos, 100);
  wr(0x7D, 0x00);
  frames(411);
  EXPECT_EQ(d->echo_pos, 511);
  frames(1);
  EXPECT_EQ(d->echo_pos, 0);
  frames(3);
  EXPECT_EQ(d->echo_pos, 0);  // one-frame buffer now
}

TEST_F(DspRig, RingStoresUpTo8192ThenDrops) {
  d->ring_write = 8191;
  d->ring_read = 0;
  frames(1);
  EXPECT_EQ(dsp_available(d), 8192u);
  frames(1);
  EXPECT_EQ(dsp_available(d), 8192u);
  dsp_set_output_suppressed(d, true);
  dsp_advance(d, 10);
  frames(5);
  EXPECT_EQ(dsp_available(d), 8182u);
}

TEST_F(DspRig, RingConsumersAndRewind) {
  start();
  noise_voice(0);
  wr(0x6C, 0x3F);
  frames(20);
  int16_t l, r;
  dsp_peek(d, 1, &l, &r);
  EXPECT_EQ(l, d->ring[1][0]);
  dsp_advance(d, 5);
  EXPECT_EQ(dsp_available(d), 15u);
  dsp_advance(d, 100);
  EXPECT_EQ(dsp_available(d), 0u);
  frames(10);
  int16_t out[2 * 16];
  EXPECT_EQ(dsp_getSamples(d, out, 0), 0);
  EXPECT_EQ(dsp_getSamples(d, out, 16), 10);
  EXPECT_EQ(out[0], d->ring[20][0]);
  frames(50);
  EXPECT_EQ(dsp_trimSamples(d, 20), 30u);
  EXPECT_EQ(dsp_trimSamples(d, 40), 0u);
  uint32_t read = d->ring_read;
  dsp_output_ring_set_write(d, read - 3);  // behind the reader
  EXPECT_EQ(d->ring_write, read);
  dsp_output_ring_set_write(d, read + 7);
  EXPECT_EQ(dsp_available(d), 7u);
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);

  std::unique_ptr<DspOutputRingState> img(new DspOutputRingState);
  dsp_output_ring_save(d, img.get());
  frames(30);
  dsp_output_ring_restore(d, img.get());
  EXPECT_EQ(d->ring_write, read + 7);
  EXPECT_EQ(d->ring_read, read);
  dsp_output_ring_save(nullptr, img.get());
  dsp_output_ring_restore(d, nullptr);
}

TEST_F(DspRig, SuppressedFramesAreComputedButNotStored) {
  start();
  noise_voice(0);
  dsp_set_output_suppressed(d, true);
  frames(3);
  EXPECT_EQ(dsp_available(d), 0u);
  EXPECT_EQ(d->even, 1);
  EXPECT_NE(d->voice[0].out, 0);
  dsp_reset(d);
  EXPECT_EQ(d->output_suppressed, 0);
}

TEST_F(DspRig, StateBlockRoundTripAndRefusesBadIndexes) {
  start();
  noise_voice(3);
  wr(0x37, 0xE4);
  frames(33);
  std::vector<uint8_t> buf(DSP_STATE_SIZE);
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  dsp_saveload(d, &m);
  EXPECT_EQ(m.pos, (uint64_t)DSP_STATE_SIZE);
  SaveLoadHandler s = saveload_memory_save(buf.data(), buf.size());
  dsp_saveload(d, &s);
  ASSERT_EQ(s.failed, 0);

  uint8_t ram2[1];
  Dsp* other = dsp_init(ram2);
  SaveLoadHandler l = saveload_memory_load(buf.data(), buf.size());
  dsp_saveload(other, &l);
  EXPECT_EQ(l.failed, 0);
  EXPECT_EQ(memcmp(other, d, DSP_STATE_SIZE), 0);
  EXPECT_EQ(other->ram, ram2);

  struct Bad {
    size_t offset;
    uint8_t value;
  };
  const Bad bad[] = {{offsetof(Dsp, fir_index), 8},
                     {offsetof(Dsp, voice) + 2 * sizeof(DspVoice) + offsetof(DspVoice, gain_curve), 4}};
  for (const Bad& b : bad) {
    std::vector<uint8_t> corrupt = buf;
    corrupt[b.offset] = b.value;
    SaveLoadHandler lb = saveload_memory_load(corrupt.data(), corrupt.size());
    dsp_saveload(other, &lb);
    EXPECT_EQ(lb.failed, 1) << b.offset;
    EXPECT_LE(other->fir_index, 7);
    for (int v = 0; v < 8; v++) EXPECT_LE(other->voice[v].gain_curve, 3);
  }
  dsp_free(other);
}

}  // namespace
