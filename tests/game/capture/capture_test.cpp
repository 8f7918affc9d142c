// The crash-replay capture on the busy test cartridge: the capture folder
// and its files, segments and their retention, state discontinuities, the
// status text, write failures.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include "content/pack_loader.h"
#include "framework/replay_writer.h"
#include "game/capture/capture_records.h"
#include "game/capture/diagnostics.h"
#include "tests/game/capture/capture_fixture.h"
#include "tests/game/local_versus_seam.h"

namespace fs = std::filesystem;

namespace {

using CaptureTest = CaptureConsole;

// Drives the capture frame by frame on a booted console and checks the files it leaves. Start
// creates the run's folder with its run-wide files, and the first frame after it opens segment 0.
// From then on a frame adds an input line before it runs and a hash line after it. A reset, a
// versus change, a jump of the master clock or a full segment makes the next frame open a new one.
// Hash lines and removals pass through a writer, so tests call SorvexCaptureStop before they read
// them; input lines can be read while recording.
TEST_F(CaptureTest, StartMakesTheFolderAndTheFirstFrameOpensSegmentZero) {
  BootBusy();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Start());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[sorvex-replay] Recording " + Root() + "\n");
  // The name ends in a number after the process id. It is cut off here and must be one higher
  // after the second Start below.
  const std::string prefix = diag + "/replay-20250102-030405Z-" + std::to_string(platform_process_id()) + "-";
  ASSERT_EQ(Root().rfind(prefix, 0), 0u) << Root();
  const unsigned first = static_cast<unsigned>(std::stoul(Root().substr(prefix.size())));
  for (const char* f : {"video.ini", "session.json", "loader.cfg", "segments.jsonl"})
    EXPECT_TRUE(fs::exists(Root() + "/" + f)) << f;
  // Start writes only what describes the whole run; a segment's snapshot needs a frame to begin.
  EXPECT_FALSE(fs::exists(Segment(0, "sav")));
  // The copy holds exactly what the pack loader writes to loader.cfg.
  FILE* expected = tmpfile();
  ASSERT_TRUE(SorvexTracksWriteSettings(expected));
  // The write leaves the position at the end, so ftell gives the length without a seek. The rewind
  // that follows is needed, or fread would start at the end and read nothing.
  std::string text(static_cast<size_t>(ftell(expected)), '\0');
  rewind(expected);
  ASSERT_EQ(fread(text.data(), 1, text.size(), expected), text.size());
  fclose(expected);
  EXPECT_EQ(read_text(Root() + "/loader.cfg"), text);
  EXPECT_EQ(text.rfind("enabled=", 0), 0u) << text;

  Frame(0x40000000u | 0x80);
  for (const char* ext : {"sav", "execution", "inputs"}) EXPECT_TRUE(fs::is_regular_file(Segment(0, ext))) << ext;
  EXPECT_TRUE(fs::is_directory(Segment(0, "records")));
  EXPECT_EQ(read_text(Root() + "/segments.jsonl"), "{\"segment\":0,\"start_frame\":0}\n");
  const std::vector<std::string> lines = LinesOf(Segment(0, "inputs"));
  ASSERT_EQ(lines.size(), 1u);
  unsigned long long frame = 0, master = 1;
  unsigned word = 0, pc = 0, crc = 0, widened = 9;
  int width = 0, left = 0, used = 0;
  double ratio = 0;
  // %n stores how many characters were consumed and is not counted in the result, so ten pointers
  // go with a result of 9.
  ASSERT_EQ(sscanf(lines[0].c_str(), "%llu %u %llu %u %u %d %d %lf %u%n", &frame, &word, &master, &pc, &crc, &width,
                   &left, &ratio, &widened, &used),
            9);
  // Equal lengths show that nothing follows the ninth field, which sscanf alone would let pass.
  EXPECT_EQ(static_cast<size_t>(used), lines[0].size());
  EXPECT_EQ(frame, 0u);
  EXPECT_EQ(word, 0x40000080u);  // the whole word, flag bits too
  EXPECT_EQ(master, 0u);
  EXPECT_EQ(width, 256);
  EXPECT_EQ(ratio, 4.0 / 3.0);  // 17 digits give the double back exactly

  // A new start opens the next folder of this process.
  ASSERT_TRUE(Start());
  EXPECT_EQ(Root(), prefix + std::to_string(first + 1));
}

TEST_F(CaptureTest, SessionFileDescribesTheMode) {
  struct Case {
    const char* mode;
    // The player count sits in the bits from 48 up: 4ull << 48 asks for four players, while key 1
    // leaves those bits zero.
    uint64_t key;  // 0: single player
    bool online;
    int players, rules;
    const char* save_namespace;
  } cases[] = {
      {"single-player", 0, false, 1, 0, ""},
      {"local-2p", 4ull << 48, false, 4, 12, "local-2p"},
      {"local-2p", 1, false, 2, 12, "local-2p"},  // player count 0 reads 2
      {"online", 3ull << 48, true, 3, 12, "local-2p"},
  };
  BootBusy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Versus and online state is global and survives a new Start, so it is cleared first.
    // Otherwise a case would describe the mode set up by the one before it.
    SorvexLocalDisable();
    g_sorvex_versus_stand_in = SorvexVersusStandIn{};
    SorvexOnlineEnd();
    if (c.key) {
      ASSERT_EQ(shell_local_versus(c.key), 1);
    }
    // Online play runs on top of the versus mode set just above, which is why its save_namespace
    // is still "local-2p". The first two arguments come back below as online_aspect 2 and
    // online_view 1.
    if (c.online) SorvexOnlineBeginPlayers(2, 1, 3);
    ASSERT_TRUE(Start());
    const std::string text = read_text(Root() + "/session.json");
    ASSERT_FALSE(text.empty());
    // The last three characters show that the packs array closes the object and that one newline
    // ends the file.
    EXPECT_EQ(text.substr(text.size() - 3), "]}\n");
    rapidjson::Document d;
    d.Parse(text.c_str());
    ASSERT_FALSE(d.HasParseError()) << text;
    std::vector<std::string> names;
    // RapidJSON iterates members in document order, so comparing the lists checks the order of the
    // keys as well as their presence.
    for (auto it = d.MemberBegin(); it != d.MemberEnd(); ++it) names.push_back(it->name.GetString());
    std::vector<std::string> want = {"format", "game", "revision", "framework", "ui", "version", "build", "mode",
                                     "players", "versus_rules"};
    // The online keys stand between versus_rules and save_namespace and are absent, not empty, in
    // the other modes.
    if (c.online) want.insert(want.end(), {"online_view", "online_aspect"});
    want.insert(want.end(), {"save_namespace", "content_signature", "packs"});
    EXPECT_EQ(names, want);
    EXPECT_EQ(d["format"].GetInt(), 3);
    EXPECT_STREQ(d["game"].GetString(), "sorvex-usa");
    EXPECT_STREQ(d["mode"].GetString(), c.mode);
    EXPECT_EQ(d["players"].GetInt(), c.players);
    EXPECT_EQ(d["versus_rules"].GetInt(), c.rules);
    EXPECT_STREQ(d["save_namespace"].GetString(), c.save_namespace);
    EXPECT_EQ(d["content_signature"].GetString(), ContentHash());
    EXPECT_TRUE(d["packs"].IsArray());
    if (c.online) {
      EXPECT_EQ(d["online_view"].GetInt(), 1);
      EXPECT_EQ(d["online_aspect"].GetInt(), 2);
    }
  }
}

TEST_F(CaptureTest, InputAndHashLinesOneAFrame) {
  BootBusy();
  ASSERT_TRUE(Start());
  for (uint32_t i = 0; i < 12; i++) Frame(0x40000000u | (i & 0xFFF));
  // Hashed here because no guest code runs after the twelfth frame, so memory still is what the
  // last hash line describes.
  const uint32_t wram = replay_fnv1a32(g_ram, sizeof g_ram);
  const uint32_t vram = replay_fnv1a32(g_ppu->vram, sizeof g_ppu->vram);
  SorvexCaptureStop();
  const std::vector<std::string> inputs = LinesOf(Segment(0, "inputs"));
  const std::vector<std::string> checks = LinesOf(Segment(0, "frames"));
  ASSERT_EQ(inputs.size(), 12u);
  ASSERT_EQ(checks.size(), 12u);
  for (size_t i = 0; i < 12; i++) {
    EXPECT_EQ(inputs[i].rfind(std::to_string(i) + " ", 0), 0u) << inputs[i];
    EXPECT_EQ(checks[i].rfind("H " + std::to_string(i + 1) + " ", 0), 0u) << checks[i];
  }
  char last[64];
  snprintf(last, sizeof last, "H 12 %08x %08x %08x %08x", wram, 0x811C9DC5u, 0x811C9DC5u, vram);
  EXPECT_EQ(checks.back(), last);  // empty versus and online blocks give the offset basis
  // The writer's side files go with the end of the segment's recording.
  for (const char* ext : {"frames.sav", "frames.config.ini", "frames.mods.toml", "frames.mods.txt"})
    EXPECT_FALSE(fs::exists(Segment(0, ext))) << ext;
}

TEST_F(CaptureTest, SegmentsRollAfter1800FramesAndOnEveryDiscontinuity) {
  BootBusy();
  ASSERT_TRUE(Start());
  Frame(0);
  // Frames that leave the clock alone continue the segment; the guest need
  // not run for that.
  for (uint64_t i = 1; i < kSorvexSegmentFrames; i++) {
    // Calling the two halves directly skips the guest, so the master clock stands still and no
    // discontinuity is seen.
    SorvexCaptureBefore(0, &vp);
    SorvexCaptureAfter();
    Drain(8u << 20);
  }
  // Frames 0 to 1799 are done, yet there is still one segment: the roll happens when the next
  // frame begins, not when the last one ends.
  EXPECT_EQ(LinesOf(Root() + "/segments.jsonl").size(), 1u);
  Frame(0);  // frame 1800
  Frame(0);
  RtlReset(1);  // a reset mid-segment
  Frame(0);
  shell_local_versus(2ull << 48);  // a versus control change
  Frame(0);
  // Eight cycles are enough, as the clock has to continue exactly from where the previous frame
  // left it.
  g_cpu.master_clock += 8;  // any change of the clock between frames
  Frame(0);
  SorvexLocalDisable();
  SorvexCaptureStop();
  // Two frames, 1800 and 1801, run before the reset, so segment 2 starts at 1802. The versus
  // change and the clock step then cost one frame each, giving 1803 and 1804.
  EXPECT_EQ(LinesOf(Root() + "/segments.jsonl"),
            (std::vector<std::string>{"{\"segment\":0,\"start_frame\":0}", "{\"segment\":1,\"start_frame\":1800}",
                                      "{\"segment\":2,\"start_frame\":1802}", "{\"segment\":3,\"start_frame\":1803}",
                                      "{\"segment\":4,\"start_frame\":1804}"}));
  EXPECT_EQ(LinesOf(Segment(0, "inputs")).size(), 1800u);
  EXPECT_EQ(LinesOf(Segment(0, "frames")).size(), 1800u);
  EXPECT_EQ(LinesOf(Segment(1, "inputs")).size(), 2u);
  // In versus the input line carries the versus digest and pads 3 and 4.
  const std::vector<std::string> versus = LinesOf(Segment(3, "inputs"));
  ASSERT_EQ(versus.size(), 1u);
  // Eleven spaces separate twelve fields: the nine of a single-player line, the digest and two
  // more pads.
  EXPECT_EQ(std::count(versus[0].begin(), versus[0].end(), ' '), 11);
}

TEST_F(CaptureTest, RetentionSettingAcceptsOneTo120) {
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {{"1", 1},      {"2", 2},      {"120", 120}, {"0", 120},  {"121", 120},
               {"", 120},     {"abc", 120},  {"5x", 120},  {"-1", 120}, {"99999999999999999999", 120}};
  // A value out of range falls back to 120 and is not clamped to the nearest limit: "0" gives 120,
  // not 1. The whole text must be a number, so "5x" is refused too.
  for (const Case& c : cases) EXPECT_EQ(sorvex_capture_retained_setting(c.text), c.want) << c.text;
  // A null text, which getenv returns for an unset variable, takes the same default.
  EXPECT_EQ(sorvex_capture_retained_setting(nullptr), 120u);
}

TEST_F(CaptureTest, WithTwoRetainedSegmentsTheThirdDeletesTheFirst) {
  const std::string course = tmp.file("saves") + "/courses/0123456789abcdef0123456789abcdef";
  fs::create_directories(course);
  // The records have to exist before the segments open, because each segment takes its own copy of
  // them.
  write_text(course + "/records.bin", "best laps");
  setenv("SORVEX_CAPTURE_SEGMENTS", "2", 1);
  BootBusy();
  ASSERT_TRUE(Start());
  for (int segment = 0; segment < 3; segment++) {
    // Moving the clock forces a new segment. The first pass needs no push, since the first frame
    // opens segment 0 anyway.
    if (segment) g_cpu.master_clock += 8;
    Frame(0);
    Frame(0);
  }
  EXPECT_EQ(read_text(Segment(1, "records") + "/0123456789abcdef0123456789abcdef/records.bin"), "best laps");
  SorvexCaptureStop();  // drains the writer's queued removals
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(Root())) left.push_back(e.path().filename().string());
  // directory_iterator gives entries in no particular order, so the names are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  // All five entries of segment 0 are gone, its records folder included, while the run-wide files
  // stay. run.lock remains after the stop as well.
  EXPECT_EQ(left, (std::vector<std::string>{
                      "loader.cfg", "run.lock", "segment-000001.execution", "segment-000001.frames", "segment-000001.inputs",
                      "segment-000001.records", "segment-000001.sav", "segment-000002.execution",
                      "segment-000002.frames", "segment-000002.inputs", "segment-000002.records",
                      "segment-000002.sav", "segments.jsonl", "session.json", "video.ini"}));
}

TEST_F(CaptureTest, DiagnosticsFolderTextOfAtMost1100Bytes) {
  BootBusy();
  std::string base = tmp.path;
  while (base.size() < 900) {
    // Parts of at most 200 characters stay below Linux's 255-byte limit for one name. The last
    // part is cut so that base ends at exactly 900 bytes, leaving 199 for the final name.
    base += "/" + std::string(std::min<size_t>(200, 900 - base.size() - 1), 'd');
    fs::create_directories(base);
  }
  const std::string ok = base + "/" + std::string(1100 - base.size() - 1, 'x');
  ASSERT_EQ(ok.size(), 1100u);
  // One byte more, 1101 in all, is refused and not shortened.
  EXPECT_FALSE(SorvexCaptureStart(true, (ok + "y").c_str(), &video));
  EXPECT_TRUE(SorvexCaptureStart(true, ok.c_str(), &video));
  EXPECT_FALSE(SorvexCaptureStart(true, nullptr, &video));
  EXPECT_FALSE(SorvexCaptureStart(true, ok.c_str(), nullptr));
  // Missing arguments count as errors only when a capture is wanted; switched off, the call
  // succeeds without them.
  EXPECT_TRUE(SorvexCaptureStart(false, nullptr, nullptr));  // not wanted
}

TEST_F(CaptureTest, StatusTextFollowsTheCaptureAndOutlivesIt) {
  BootBusy();
  ASSERT_TRUE(Start());
  Frame(0x40000123u);
  // No matching SorvexCaptureAfter follows, as if the game had stopped inside frame 1. The report
  // must show one completed frame and this word still pending: 0x40000456 is 1073742934.
  SorvexCaptureBefore(0x40000456u, &vp);
  std::string report = Report();
  EXPECT_NE(report.find("\"status\":\"recording\",\"directory\":\"" + Root() + "\",\"segment\":0,\"next_frame\":1,"
                        "\"completed_frames\":1,\"pending_input\":true,\"last_input\":1073742934,"),
            std::string::npos)
      << report;
  rapidjson::Document d;
  // The report is a run of members meant for a larger object, so its last two characters are cut
  // and braces put around it before it can be parsed.
  d.Parse(("{" + report.substr(0, report.size() - 2) + "}").c_str());
  ASSERT_FALSE(d.HasParseError()) << report;
  EXPECT_EQ(d["sorvex_replay"]["before_fault"]["master_cycles"].GetUint64(), g_cpu.master_clock);
  EXPECT_EQ(d["sorvex_replay"]["before_fault"]["scene"].Size(), 3u);
  // Stopping in the middle of a frame is allowed: the pending input is dropped and the status
  // becomes finished.
  SorvexCaptureStop();
  report = Report();
  EXPECT_NE(report.find("\"status\":\"finished\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"pending_input\":false"), std::string::npos) << report;
  EXPECT_EQ(Root().rfind(diag, 0), 0u);  // the folder stays named after the stop
}

TEST_F(CaptureTest, WriteFailuresStopTheCaptureButNotTheGame) {
  struct Case {
    const char* what;
    void (*spoil)(CaptureTest* t);
  } cases[] = {
      {"the capture folder is gone",
       [](CaptureTest* t) {
         // The writer thread may still be adding a file while the folder goes.
         std::error_code ec;
         // The comma expression removes first and then looks again, up to 1000 times a millisecond
         // apart. The error_code form keeps remove_all from throwing when the folder changes under
         // it.
         for (int i = 0; i < 1000 && (fs::remove_all(t->Root(), ec), fs::exists(t->Root())); i++) usleep(1000);
       }},
      {"course records too large",
       [](CaptureTest* t) {
         const std::string course = t->tmp.file("saves") + "/courses/0123456789abcdef0123456789abcdef";
         fs::create_directories(course);
         // One byte over the limit, the smallest size that has to fail.
         write_text(course + "/records.bin", std::string(kSorvexRecordsFileMax + 1, 'r'));
       }},
  };
  BootBusy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Course records left by another case could stop segment 0 from opening, and the failure has
    // to come later, at segment 1.
    fs::remove_all(tmp.file("saves"));
    ASSERT_TRUE(Start());
    Frame(0);
    c.spoil(this);
    // The reset makes the next frame open a new segment, the step that both spoiled states block.
    RtlReset(1);
    testing::internal::CaptureStderr();
    Frame(0);  // the next segment cannot start
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[sorvex-replay] Capture failed; gameplay continues.\n");
    EXPECT_NE(Report().find("\"status\":\"write_failed\""), std::string::npos);
    // A clock that moves on shows that the guest really ran the frame after the capture gave up.
    const uint64_t master = g_cpu.master_clock;
    Frame(0);  // no capture, the game goes on
    EXPECT_GT(g_cpu.master_clock, master);
    EXPECT_NE(Report().find("\"status\":\"write_failed\""), std::string::npos);
  }
}

TEST_F(CaptureTest, HostFileWhileRecording) {
  BootBusy();
  SorvexHostInfo h = {};
  h.backend = "OpenGL";
  // The quote must come out escaped, and the texts left null in h must come out as empty strings.
  h.gpu = "Soft\"GL";
  h.linear_filter = true;
  h.vsync = 1;
  h.allocated_scale = 3;
  ASSERT_TRUE(Start());
  SorvexCaptureHost(&h, 1280, 720, 1);
  EXPECT_EQ(read_text(Root() + "/host.json"),
            "{\"backend\":\"OpenGL\",\"gpu\":\"Soft\\\"GL\",\"vendor\":\"\",\"driver\":\"\",\"shader\":\"\","
            "\"linear_filter\":1,\"audio_enabled\":0,\"rewind_enabled\":0,\"vsync\":1,\"allocated_scale\":3,"
            "\"output_width\":1280,\"output_height\":720,\"aspect_index\":1}\n");
  SorvexCaptureStop();
  // The file is deleted first, so that one written after the stop would show.
  fs::remove(Root() + "/host.json");
  SorvexCaptureHost(&h, 1280, 720, 1);  // not recording
  EXPECT_FALSE(fs::exists(Root() + "/host.json"));
}

}  // namespace
