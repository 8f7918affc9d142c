// MSU-1: switch and base path, registers and identity, data file, track
// loading, mixing with loop and resampling, playback records, the resolver
// and pack base detection. Fixtures are small files in a temp directory.
#include "snes/msu1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rtl_audio.h"

namespace {

// mkdtemp fills in the X's in place, so the template must be a writable array. The result points
// into that array and is copied into the string before it goes away; an empty string reports
// failure, which SetUp checks.
std::string make_temp_dir() {
  char tmpl[] = "/tmp/msu1_test_XXXXXX";
  char* d = mkdtemp(tmpl);
  return d ? d : "";
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  // A fatal assertion returns from this helper only; the calling test carries on with the failure
  // recorded.
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A track whose frame i holds (i + 1, -(i + 1)), optionally with the header.
std::vector<uint8_t> track_bytes(int frames, bool header, uint32_t loop = 0) {
  std::vector<uint8_t> b;
  if (header) {
    // The header is eight bytes: the tag, then the loop frame with its low byte first, so loop 2
    // is stored as 02 00 00 00.
    b = {'M', 'S', 'U', '1', (uint8_t)loop, (uint8_t)(loop >> 8), (uint8_t)(loop >> 16), (uint8_t)(loop >> 24)};
  }
  for (int i = 0; i < frames; i++) {
    int16_t l = (int16_t)(i + 1), r = (int16_t)-(i + 1);
    // Each frame takes four bytes, left before right and low byte first; frame 0 is 01 00 FF FF.
    // Since each value names its own frame, a mixed sample shows exactly which source frame it
    // came from.
    b.push_back((uint8_t)l);
    b.push_back((uint8_t)(l >> 8));
    b.push_back((uint8_t)r);
    b.push_back((uint8_t)(r >> 8));
  }
  return b;
}

// The MSU-1 state, the resolver, the output rate and the environment variable belong to the
// process, not to this object, so they are set up and put back around each test.
struct Msu1 : ::testing::Test {
  std::string dir;
  std::string base;

  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    base = dir + "/game";
    msu1_set_track_resolver(nullptr, nullptr);
    // This equals the track rate, so one output frame takes one source frame and expected samples
    // need no interpolation.
    RtlSetAudioOutputRate(44100);
  }
  void TearDown() override {
    msu1_set_track_resolver(nullptr, nullptr);
    // The variable must be gone before msu1_init runs, because init reads the switch from it; in
    // this order the module ends up off.
    unsetenv("SNESHALCYN_MSU1");
    msu1_init();
    RtlSetAudioOutputRate(32040);
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }
  // Enables MSU-1 with the given switch value; returns what it printed.
  std::string init_with(const char* value) {
    // Null removes the variable while "" sets it to an empty value, so the two cases can be tested
    // apart.
    if (value)
      setenv("SNESHALCYN_MSU1", value, 1);
    else
      unsetenv("SNESHALCYN_MSU1");
    testing::internal::CaptureStdout();
    // Init returns true even when the switch leaves MSU-1 off; msu1_enabled tells the two apart.
    EXPECT_TRUE(msu1_init());
    return testing::internal::GetCapturedStdout();
  }
  // The low byte has to go first: $2004 only stores it, and the write to $2005 starts the load.
  // Track 0x1234 is sent as 0x34, then 0x12.
  void load(uint16_t track) {
    msu1_write(0x2004, (uint8_t)track);
    msu1_write(0x2005, (uint8_t)(track >> 8));
  }
  // msu1_mix adds to what the buffer holds, so a nonzero fill shows whether a frame was added to
  // or left alone. Samples are interleaved: out[2 * j] is the left of frame j and out[2 * j + 1]
  // the right.
  std::vector<int16_t> mix(int n, int16_t fill = 0) {
    std::vector<int16_t> out(2 * n, fill);
    msu1_mix(out.data(), n);
    return out;
  }
};

TEST_F(Msu1, SwitchValues) {
  EXPECT_EQ(init_with(nullptr), "");
  EXPECT_FALSE(msu1_enabled());
  EXPECT_EQ(init_with(""), "");
  EXPECT_FALSE(msu1_enabled());
  for (const char* kw : {"1", "on", "AUTO", "True"}) {
    // Keywords match in any letter case, but they supply no base, so MSU-1 stays disabled until a
    // ROM path arrives.
    EXPECT_EQ(init_with(kw), "[MSU-1] enabled: base='(awaiting ROM path)'\n") << kw;
    EXPECT_FALSE(msu1_enabled()) << kw;
  }
  // The whole value must be a keyword; one that merely begins with "auto" is taken as a base path.
  EXPECT_EQ(init_with("autoplay"), "[MSU-1] enabled: base='autoplay'\n");
  EXPECT_TRUE(msu1_enabled());
  EXPECT_EQ(init_with(base.c_str()), "[MSU-1] enabled: base='" + base + "'\n");
  EXPECT_TRUE(msu1_enabled());
}

TEST_F(Msu1, RomPathGivesBaseOnlyInKeywordForm) {
  // The cases cover an ordinary extension, a dot that belongs to a folder and must stay, backslash
  // separators, and a bare file name.
  struct Case {
    const char* rom;
    const char* base;
  } cases[] = {
      {"/roms/sorvex.sfc", "/roms/sorvex"},
      {"/roms.d/sorvex", "/roms.d/sorvex"},
      {"C:\\roms\\sorvex.smc", "C:\\roms\\sorvex"},
      {"sorvex.sfc", "sorvex"},
  };
  for (const Case& c : cases) {
    init_with("auto");
    // An empty path is no base, so the keyword form goes on waiting.
    msu1_set_rom_path("");
    EXPECT_FALSE(msu1_enabled());
    msu1_set_rom_path(c.rom);
    EXPECT_TRUE(msu1_enabled()) << c.rom;
    // The base shows in the default track name the chip asks for.
    std::string seen;
    msu1_set_track_resolver(
        [](void* ctx, const char* b, uint16_t, char*, size_t) {
          *static_cast<std::string*>(ctx) = b;
          // Refusing the track is enough here, as the callback has already recorded the base it
          // was given.
          return false;
        },
        &seen);
    load(1);
    EXPECT_EQ(seen, c.base);
    // The resolver holds a pointer to seen, which dies at the end of this pass, so it is removed
    // first.
    msu1_set_track_resolver(nullptr, nullptr);
  }
  init_with(base.c_str());
  msu1_set_rom_path("/other/rom.sfc");  // a given base is kept
  EXPECT_TRUE(msu1_enabled());
}

TEST_F(Msu1, RegistersInertWhileOff) {
  init_with(nullptr);
  for (uint16_t a = 0x2000; a <= 0x2007; a++) EXPECT_EQ(msu1_read(a), 0);
  // Writes are dropped while off, so no repeat or play bit appears in the status afterwards.
  msu1_write(0x2007, 3);
  EXPECT_EQ(msu1_read(0x2000), 0);
}

TEST_F(Msu1, IdentityAndStatus) {
  init_with(base.c_str());
  std::string id;
  for (uint16_t a = 0x2002; a <= 0x2007; a++) id += (char)msu1_read(a);
  EXPECT_EQ(id, "S-MSU1");
  EXPECT_EQ(msu1_read(0x200A), 'S');  // selected by address & 7
  // The status reads 0x01 with nothing else set; 0x08 marks a missing track, 0x10 playing and 0x20
  // repeat.
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  load(9);  // no such file
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x08);
  msu1_write(0x2007, 3);
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x08 | 0x20);  // repeat, but cannot play
}

TEST_F(Msu1, DataFileReadsSeeksAndEnd) {
  write_file(base + ".msu", {10, 11, 12, 13, 14});
  init_with(base.c_str());
  EXPECT_EQ(msu1_read(0x2001), 10);
  EXPECT_EQ(msu1_read(0x2001), 11);
  // The four offset bytes go in lowest first, and the write to $2003 performs the seek; here the
  // offset is 3, where byte 13 lies.
  msu1_write(0x2000, 3);
  msu1_write(0x2001, 0);
  msu1_write(0x2002, 0);
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 13);
  EXPECT_EQ(msu1_read(0x2001), 14);
  for (int i = 0; i < 3; i++) EXPECT_EQ(msu1_read(0x2001), 0);
  msu1_write(0x2000, 0);
  // $2001 and $2002 still hold 0 from the earlier seek, so the offset is 0 again.
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 10);
  msu1_write(0x2003, 0x80);  // 2 GiB and beyond cannot be addressed
  // The refused seek leaves the position just after byte 10, so the next byte is 11.
  EXPECT_EQ(msu1_read(0x2001), 11);

  init_with((dir + "/none").c_str());
  EXPECT_EQ(msu1_read(0x2001), 0);
  // The data file is looked for once per init.
  write_file(dir + "/none.msu", {42});
  // The failed lookup is remembered: the file exists by now, yet reads stay 0 until another init
  // clears that result.
  EXPECT_EQ(msu1_read(0x2001), 0);
  init_with((dir + "/none").c_str());
  EXPECT_EQ(msu1_read(0x2001), 42);
}

// A FIFO or folder named as a track or the data file is refused at once:
// the track counts as missing and the data reads as zeros, nothing blocks.
TEST_F(Msu1, AFifoOrFolderIsAMissingTrackNotAHang) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  ASSERT_EQ(mkfifo((base + "-1.pcm").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((base + ".msu").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((base + "-2.pcm").c_str(), 0700), 0);
  init_with(base.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(msu1_read(0x2001), 0);
  load(1);
  EXPECT_EQ(msu1_read(0x2000) & 0x08, 0x08) << "missing";
  load(2);
  EXPECT_EQ(msu1_read(0x2000) & 0x08, 0x08) << "missing";
  // Capture ends before the message checks, so that both refusals are in the text they search.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(base + "-1.pcm is not a regular file"), std::string::npos) << err;
  EXPECT_NE(err.find(base + "-2.pcm is a folder, not a file"), std::string::npos) << err;
}

TEST_F(Msu1, TrackPlaysAndStopsAtEnd) {
  write_file(base + "-258.pcm", track_bytes(6, true));
  write_file(base + "-256.pcm", track_bytes(6, true));
  init_with(base.c_str());
  msu1_write(0x2005, 1);  // pending low byte starts at 0: track 256
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  msu1_write(0x2004, 2);
  // The high byte joins the pending low byte: 1 * 256 + 2 selects track 258.
  msu1_write(0x2005, 1);
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  msu1_write(0x2007, 1);
  EXPECT_EQ(msu1_read(0x2000), 0x11);
  std::vector<int16_t> out = mix(4, 100);
  for (int j = 0; j < 4; j++) {
    // The track adds to the fill: frame 0 gives 100 + 1 on the left and 100 - 1 on the right.
    EXPECT_EQ(out[2 * j], 100 + j + 1) << j;
    EXPECT_EQ(out[2 * j + 1], 100 - (j + 1)) << j;
  }
  // Two of the six frames are left. They fill the start of this request, the rest stays silent,
  // and the playing bit drops within the same call.
  out = mix(4);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[2], 6);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(msu1_read(0x2000), 0x01);  // stopped
  out = mix(4, 7);
  // A stopped track adds nothing, so the fill comes back unchanged.
  EXPECT_EQ(out[0], 7);
  // $2005 alone reuses the pending low byte.
  msu1_write(0x2005, 1);
  msu1_write(0x2007, 1);
  // The low byte is still 2, so track 258 loads again and can play after having ended.
  EXPECT_EQ(msu1_read(0x2000), 0x11);
  msu1_write(0x2007, 0);
  EXPECT_EQ(msu1_read(0x2000), 0x01);
}

TEST_F(Msu1, ShortFileIsRawPcmAndVolumeScales) {
  // Four bytes cannot hold the eight-byte header, so the samples start at byte 0.
  write_file(base + "-1.pcm", {0x10, 0x00, 0x20, 0x00});  // one frame, no header
  init_with(base.c_str());
  load(1);
  msu1_write(0x2006, 128);
  msu1_write(0x2007, 1);
  std::vector<int16_t> out = mix(1, 32750);
  EXPECT_EQ(out[0], 32750 + 8);   // 16 * 128 / 255, truncated
  EXPECT_EQ(out[1], 32750 + 16);  // 32 * 128 / 255
  load(1);
  msu1_write(0x2006, 255);
  msu1_write(0x2007, 1);
  out = mix(1, 32760);
  // Full volume leaves the sample at 16, and 32760 + 16 = 32776 passes the 16-bit limit, so the
  // sum must saturate rather than wrap to a negative value.
  EXPECT_EQ(out[0], 32767);  // clamped
}

TEST_F(Msu1, RepeatLoopsToLoopPoint) {
  write_file(base + "-1.pcm", track_bytes(10, true, 2));
  init_with(base.c_str());
  load(1);
  msu1_write(0x2007, 3);
  std::vector<int16_t> out = mix(12);
  // Loop point 2 is a zero-based frame index, and frame 2 holds 3, so 3 follows 10.
  const int expect[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, 4};
  for (int j = 0; j < 12; j++) EXPECT_EQ(out[2 * j], expect[j]) << j;
  EXPECT_EQ(msu1_read(0x2000), 0x31);
  // A loop region shorter than one call needs is rewound once, then ends.
  load(1);
  msu1_write(0x2007, 3);
  out = mix(20);  // needs 21 source frames: 10 + 8 after the rewind
  // Output frame 17 is the last of the 18 frames available. Playback then stops, but the repeat
  // bit survives, which makes the status 0x21.
  EXPECT_EQ(out[2 * 17], 10);
  EXPECT_EQ(out[2 * 18], 0);
  EXPECT_EQ(msu1_read(0x2000), 0x21);
}

TEST_F(Msu1, LoopPointPastEndEndsPlaybackWith64BitOffset) {
  // 8 + 4 * $40000001 wraps to 12 in 32 bits, which would replay frame 1.
  write_file(base + "-1.pcm", track_bytes(10, true, 0x40000001u));
  init_with(base.c_str());
  load(1);
  msu1_write(0x2007, 3);
  std::vector<int16_t> out = mix(16);
  EXPECT_EQ(out[2 * 9], 10);
  // In 32 bits the offset would be 12, the eight-byte header plus one frame. Kept in 64 bits it
  // lies beyond the file, so the rewind finds nothing and playback ends.
  for (int j = 10; j < 16; j++) EXPECT_EQ(out[2 * j], 0) << j;
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
}

TEST_F(Msu1, ResamplesToOutputRate) {
  write_file(base + "-1.pcm", track_bytes(400, false));
  init_with(base.c_str());
  load(1);
  msu1_write(0x2007, 1);
  RtlSetAudioOutputRate(22050);  // two source frames per output frame
  std::vector<int16_t> out = mix(8);
  // Output frame j reads source frame 2 * j, whose left sample is 2 * j + 1.
  for (int j = 0; j < 8; j++) EXPECT_EQ(out[2 * j], 2 * j + 1) << j;
  out = mix(2);
  // Eight output frames used up source frames 0 to 15, so the next one is frame 16.
  EXPECT_EQ(out[0], 17);  // continues seamlessly across calls
  RtlSetAudioOutputRate(48000);
  double step = 44100.0 / 48000.0;
  out = mix(5);
  for (int j = 0; j < 5; j++) {
    // The earlier calls used 20 source frames with no fraction left, so interpolation starts at
    // frame 20, which holds 21. For j = 2, x is 1.8375, so k is 1 and the result is 22.8375,
    // truncated to 22.
    double x = j * step;
    int k = (int)x;
    double a = 21 + k, b = 22 + k;
    EXPECT_EQ(out[2 * j], (int)(a + (b - a) * (x - k))) << j;
  }
  Msu1PlaybackState st;
  msu1_capture_playback(&st);
  // Five steps of 0.91875 make 4.59375: four whole frames go into consumed, giving 24, and 0.59375
  // stays in phase for the next call.
  EXPECT_EQ(st.consumed, 20u + (uint64_t)(5 * step));
  EXPECT_NEAR(st.phase, 5 * step - (int)(5 * step), 1e-9);
}

TEST_F(Msu1, LongRequestNeedingMoreThanTheSourceBufferMixesWhole) {
  // 10,000 output frames at 22,050 Hz read 20,000 source frames: more than the
  // fixed source buffer holds, so the request is mixed in pieces, seamlessly.
  write_file(base + "-1.pcm", track_bytes(25000, false));
  init_with(base.c_str());
  load(1);
  msu1_write(0x2007, 1);
  RtlSetAudioOutputRate(22050);
  std::vector<int16_t> out = mix(10000);
  int wrong = 0;
  // Mismatches are counted so that a fault gives one failure instead of thousands. The largest
  // sample, 19,999, fits in 16 bits.
  for (int j = 0; j < 10000; j++) wrong += out[2 * j] != 2 * j + 1 || out[2 * j + 1] != -(2 * j + 1);
  EXPECT_EQ(wrong, 0);
  Msu1PlaybackState st;
  msu1_capture_playback(&st);
  EXPECT_EQ(st.consumed, 20000u);
  // The end of the track inside a long request: the rest stays untouched.
  out = mix(4000, 9);
  EXPECT_EQ(out[2 * 2499], 9 + 24999);  // source frame 24,998 holds 24,999
  EXPECT_EQ(out[2 * 2500], 9);
  EXPECT_EQ(out[2 * 3999], 9);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
}

TEST_F(Msu1, VolumeZeroStillAdvances) {
  write_file(base + "-1.pcm", track_bytes(100, true));
  init_with(base.c_str());
  load(1);
  msu1_write(0x2006, 0);
  msu1_write(0x2007, 1);
  std::vector<int16_t> out = mix(10, 3);
  for (int16_t s : out) EXPECT_EQ(s, 3);
  msu1_write(0x2006, 255);
  out = mix(1);
  // The ten muted frames were consumed all the same, so sound returns at frame 10, which holds 11.
  EXPECT_EQ(out[0], 11);
}

TEST_F(Msu1, PlaybackRecordValidation) {
  write_file(base + "-1.pcm", track_bytes(100, true));
  init_with(base.c_str());
  load(1);
  msu1_write(0x2007, 1);
  Msu1PlaybackState good;
  // A record captured from a playing track is valid as it stands and serves as the baseline for
  // the altered copies.
  msu1_capture_playback(&good);
  EXPECT_EQ(memcmp(good.tag, "MSUP", 4), 0);
  EXPECT_EQ(good.version, 1);
  EXPECT_EQ(good.flags, MSU1_FLAG_LOADED | MSU1_FLAG_PLAYING);
  EXPECT_EQ(good.volume, 255);
  EXPECT_EQ(good.track, 1);
  EXPECT_TRUE(msu1_playback_state_valid(&good));
  EXPECT_FALSE(msu1_playback_state_valid(nullptr));

  struct Tamper {
    const char* what;
    void (*apply)(Msu1PlaybackState*);
  } tampers[] = {
      {"tag", [](Msu1PlaybackState* s) { s->tag[3] = 'Q'; }},
      {"version", [](Msu1PlaybackState* s) { s->version = 2; }},
      {"flags", [](Msu1PlaybackState* s) { s->flags = 16 | MSU1_FLAG_LOADED; }},
      {"reserved", [](Msu1PlaybackState* s) { s->zero[5] = 1; }},
      {"playing+missing", [](Msu1PlaybackState* s) { s->flags |= MSU1_FLAG_MISSING; }},
      {"playing unloaded", [](Msu1PlaybackState* s) { s->flags = MSU1_FLAG_PLAYING; }},
      {"missing unloaded", [](Msu1PlaybackState* s) { s->flags = MSU1_FLAG_MISSING; }},
      {"phase 1", [](Msu1PlaybackState* s) { s->phase = 1.0; }},
      {"phase negative", [](Msu1PlaybackState* s) { s->phase = -0.25; }},
      {"phase nan", [](Msu1PlaybackState* s) { s->phase = std::nan(""); }},
  };
  for (const Tamper& t : tampers) {
    // Each case alters a fresh copy, so a rejection comes from that one change. Phase must lie in
    // [0, 1); NaN has its own case because it compares false with everything and can slip past a
    // plain range check.
    Msu1PlaybackState st = good;
    t.apply(&st);
    EXPECT_FALSE(msu1_playback_state_valid(&st)) << t.what;
    EXPECT_FALSE(msu1_restore_playback(&st)) << t.what;
  }
  Msu1PlaybackState st = good;
  st.flags = MSU1_FLAG_LOADED | MSU1_FLAG_MISSING;
  // A failed load is recorded as loaded and missing together, which is valid; missing without
  // loaded is not.
  EXPECT_TRUE(msu1_playback_state_valid(&st));
}

TEST_F(Msu1, RestoreWrapsPastEndIntoLoopRegion) {
  write_file(base + "-5.pcm", track_bytes(1000, true, 100));
  init_with(base.c_str());
  Msu1PlaybackState st;
  // Nothing is loaded yet; the capture supplies a valid tag, version and reserved bytes, and the
  // fields that matter are then set by hand.
  msu1_capture_playback(&st);
  st.flags = MSU1_FLAG_LOADED | MSU1_FLAG_PLAYING | MSU1_FLAG_REPEAT;
  st.track = 5;
  st.pending_low = 5;
  st.volume = 255;
  // The count covers all frames played, loops included. After the first 1,000, each pass runs 900
  // frames from loop point 100: 1,345 % 900 = 445, so playback resumes at frame 545, which holds
  // 546.
  st.consumed = 2345;
  st.phase = 0.0;
  ASSERT_TRUE(msu1_restore_playback(&st));
  EXPECT_EQ(msu1_read(0x2000), 0x31);
  std::vector<int16_t> out = mix(1);
  EXPECT_EQ(out[0], 100 + (2345 - 1000) % 900 + 1);
  Msu1PlaybackState now;
  msu1_capture_playback(&now);
  EXPECT_EQ(now.consumed, 2346u);  // the unwrapped count

  // Without repeat a position past the end restores stopped.
  st.flags = MSU1_FLAG_LOADED | MSU1_FLAG_PLAYING;
  ASSERT_TRUE(msu1_restore_playback(&st));
  // This counts as a successful restore: the track is loaded but not playing, since 2,345 lies
  // past its 1,000 frames.
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  // A recorded missing track stays missing.
  st.flags = MSU1_FLAG_LOADED | MSU1_FLAG_MISSING;
  // The file for track 5 exists, yet the recorded flag wins, and the restore still returns true.
  EXPECT_TRUE(msu1_restore_playback(&st));
  EXPECT_EQ(msu1_read(0x2000), 0x09);
  // A track that no longer opens fails and is marked missing.
  st.flags = MSU1_FLAG_LOADED;
  st.track = 6;
  EXPECT_FALSE(msu1_restore_playback(&st));
  EXPECT_EQ(msu1_read(0x2000), 0x09);
  // Not loaded: only the settings come back.
  st.flags = MSU1_FLAG_REPEAT;
  st.volume = 9;
  // The record still names track 6, which has no file, but without the loaded flag no track is
  // needed and the restore succeeds.
  EXPECT_TRUE(msu1_restore_playback(&st));
  EXPECT_EQ(msu1_read(0x2000), 0x21);
  // MSU-1 off refuses.
  init_with(nullptr);
  EXPECT_FALSE(msu1_restore_playback(&st));
}

TEST_F(Msu1, SeekMovesLoadedTrack) {
  write_file(base + "-1.pcm", track_bytes(1000, true));
  init_with(base.c_str());
  // With no track loaded there is nothing to move, so the seek reports failure.
  EXPECT_FALSE(msu1_seek_playback(10));
  load(1);
  msu1_write(0x2007, 1);
  mix(3);
  ASSERT_TRUE(msu1_seek_playback(500));
  std::vector<int16_t> out = mix(2);
  // The position is absolute: after three mixed frames a relative move would have landed on 504.
  EXPECT_EQ(out[0], 501);
  EXPECT_EQ(out[2], 502);
}

TEST_F(Msu1, ResolverNamesTheTrackFile) {
  write_file(dir + "/music.raw", track_bytes(4, true));
  init_with(base.c_str());
  struct Ctx {
    std::string file, base;
    uint16_t track = 0;
    size_t cap = 0;
    bool ok = true;
  } ctx;
  ctx.file = dir + "/music.raw";
  msu1_set_track_resolver(
      [](void* c, const char* b, uint16_t track, char* out, size_t cap) {
        // The callback is a plain function pointer and cannot capture, so ctx carries the replies
        // in and the received arguments out.
        Ctx* x = static_cast<Ctx*>(c);
        x->base = b;
        x->track = track;
        x->cap = cap;
        if (!x->ok) return false;
        snprintf(out, cap, "%s", x->file.c_str());
        return true;
      },
      &ctx);
  load(0x1234);
  EXPECT_EQ(ctx.base, base);
  EXPECT_EQ(ctx.track, 0x1234);
  // Resolvers are told how much room the output buffer has, and this pins the size they can count
  // on.
  EXPECT_EQ(ctx.cap, 1056u);
  msu1_write(0x2007, 1);
  // The resolved file plays although its name follows neither the "-<track>.pcm" pattern nor the
  // base.
  EXPECT_EQ(msu1_read(0x2000), 0x11);
  EXPECT_EQ(mix(1)[0], 1);
  ctx.ok = false;
  load(2);
  EXPECT_EQ(msu1_read(0x2000), 0x09);
  ctx.ok = true;
  // Returning true with an empty name also ends as a missing track.
  ctx.file = "";
  load(2);
  EXPECT_EQ(msu1_read(0x2000), 0x09);
}

TEST_F(Msu1, PackBaseDetectedInDirectory) {
  // Three files count for alpha, one of them with an upper-case extension, and one for beta. The
  // others fail on an empty prefix, no dash, a non-numeric track or the wrong extension.
  for (const char* name : {"alpha-1.pcm", "alpha-2.PCM", "alpha-10.pcm", "beta-1.pcm", "-3.pcm", "nodash1.pcm",
                           "gamma-x.pcm", "a.pcm", "alpha-3.wav"})
    write_file(dir + "/" + name, {0, 0, 0, 0});
  // The doubled trailing slash must not show up in the detected base.
  std::string printed = init_with((dir + "//").c_str());
  EXPECT_EQ(printed, "[MSU-1] pack base auto-detected: " + dir + "/alpha (3 tracks)\n[MSU-1] enabled: base='" + dir +
                         "/alpha'\n");
  EXPECT_TRUE(msu1_enabled());

  std::string empty = dir + "/empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  // With no tracks to take a prefix from, the directory itself remains the base.
  EXPECT_EQ(init_with(empty.c_str()), "[MSU-1] enabled: base='" + empty + "'\n");
}

TEST_F(Msu1, PackBaseTooLongKeepsDirectory) {
  // Directory of about 900 characters holding a track with a 200-character
  // prefix: "<dir>/<prefix>" does not fit in the 1,023-character base.
  std::string deep = dir;
  while (deep.size() < 900) {
    // Nested names of 150 characters keep each one within the usual 255-character limit for a file
    // name, and mkdir has to run at every level because it creates only the last one.
    deep += "/" + std::string(150, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  std::string prefix(200, 'p');
  write_file(deep + "/" + prefix + "-1.pcm", {0, 0, 0, 0});
  std::string printed = init_with(deep.c_str());
  // The directory alone still fits, so it is kept as the base, and the message gives the track
  // count all the same.
  EXPECT_EQ(printed, "[MSU-1] pack base too long, keeping the directory: " + deep + " (1 tracks)\n[MSU-1] enabled: base='" +
                         deep + "'\n");
}

}  // namespace
