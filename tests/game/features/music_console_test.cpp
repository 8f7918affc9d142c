// MSU-1 music on a booted console: the track resolver's routes through the
// real chip ($2004/$2005 requests, $2000 status) with small "MSU1" PCM files,
// the versus driver on the stand-in world, and save-state round trips in
// single player and versus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "content/menu_music.h"
#include "game/features/music.h"
#include "runtime/rtl_host.h"
#include "game/features/rules.h"
#include "snes/apu.h"
#include "snes/audio_shadow.h"
#include "snes/dsp.h"
#include "snes/msu1.h"
#include "tests/content/course_pack_util.h"
#include "tests/game/shell_console.h"

namespace {

namespace fs = std::filesystem;

// An "MSU1" track of `frames` stereo frames (loop point 0).
void write_track(const fs::path& path, uint32_t frames) {
  fs::create_directories(path.parent_path());
  std::string bytes("MSU1\0\0\0\0", 8);
  bytes.append(static_cast<size_t>(frames) * 4, '\x01');
  dpt::write_file(path, bytes);
}

uint8_t status() { return msu1_read(0x2000); }
bool missing() { return status() & MSU1_FLAG_MISSING; }
bool playing() { return status() & 0x10; }

void request(uint16_t track) {
  msu1_write(0x2004, static_cast<uint8_t>(track));
  msu1_write(0x2005, static_cast<uint8_t>(track >> 8));
}

Msu1PlaybackState playback() {
  Msu1PlaybackState st;
  msu1_capture_playback(&st);
  return st;
}

struct MusicConsole : cpt::PackTest {
  fs::path music;
  std::vector<uint8_t> rom;

  void SetUp() override {
    cpt::PackTest::SetUp();
    shell_reset_switches();
    music = dir / "music";
    fs::create_directories(music);
  }
  void TearDown() override {
    if (g_snes) RtlFreeConsole(g_snes);
    RtlRegisterGame(nullptr);
    interp_bridge_set_master_deadline(0);
    shell_reset_switches();
    SorvexGameplayConfigure(nullptr, false, false);
    Quiet([] { msu1_init(); });
    cpt::PackTest::TearDown();
  }
  template <typename F>
  static std::string Quiet(F f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }
  void Boot() {
    rom = shell_read_rom("shell_picture.sfc");
    ASSERT_FALSE(rom.empty());
    RtlRegisterGame(SorvexGameInfo());
    Quiet([&] { ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr); });
  }
  void BootInstalled() {
    ASSERT_TRUE(SorvexMsuConfigure((music / "game").c_str(), true, ""));
    Boot();
  }
  static Dsp* dsp() { return g_snes->apu->dsp; }
  static uint8_t voice_mask() { return dsp()->side ? dsp()->side->mask : 0xFF; }
  static std::string Update() {
    return Quiet([] { SorvexMsuUpdateVersus(); });
  }
};

// ---- Resolver ------------------------------------------------------------------

TEST_F(MusicConsole, ResolverRoutesMenuMusicSoundtracksAndPackFallback) {
  BootInstalled();
  // Menu music for non-race tracks: the title cue (event 4) is set.
  write_track(dir / "title.pcm", 16);
  SorvexMenuMusicEnable(true);
  ASSERT_TRUE(SorvexMenuMusicSetPath(3, (dir / "title.pcm").c_str()));
  SorvexGameplayMusicTrack(4);
  request(4);
  EXPECT_FALSE(missing());
  request(5);
  EXPECT_TRUE(missing()) << "no file for that cue";

  // Race music with no source named: the base path's own track file.
  write_track(music / "game-10.pcm", 16);
  SorvexMsuSelectTrackSource("", true);
  request(10);
  EXPECT_FALSE(missing());
  request(11);
  EXPECT_TRUE(missing());
  SorvexMsuSelectTrackSource(nullptr, true);
  request(10);
  EXPECT_TRUE(missing()) << "without a selected source: no file";

  // A soundtrack with no file beside the base: the installed pack's folder.
  cpt::folder_pack(packs / "a", "a",
                   cpt::index("a", R"(,"soundtracks":[{"id":"ost","prefix":"ost","directory":"t"}])"));
  write_track(packs / "a/t/ost-12.pcm", 16);
  discover();
  SorvexMsuSelectTrackSource("ost", true);
  request(12);
  EXPECT_FALSE(missing());
  write_track(music / "ost-12.pcm", 16);
  request(12);
  EXPECT_FALSE(missing());
}

// A file that is not an MSU-1 track, on the soundtrack, pack and menu
// routes: it reads as missing (the game keeps its own audio for the track)
// and one line names it, however often the track is asked for.
TEST_F(MusicConsole, ATrackThatIsNotMsu1IsRefusedOnEveryRouteWithOneLine) {
  BootInstalled();
  std::string random(4003, '\0');
  for (size_t i = 0; i < random.size(); i++) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  const struct {
    const char* what;
    uint16_t track;
    std::string bytes;
  } bad[] = {
      {"random bytes", 10, random},
      {"half a sample", 11, std::string("MSU1\0\0\0\0", 8) + std::string(6, '\x01')},
      {"loop point past the end", 13, std::string("MSU1\x10\0\0\0", 8) + std::string(16 * 4, '\x01')},
  };
  SorvexMenuMusicEnable(true);
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    // Soundtrack route.
    const std::string name = "game-" + std::to_string(b.track) + ".pcm";
    dpt::write_file(music / name, b.bytes);
    SorvexMsuSelectTrackSource("", true);
    const uint16_t track = b.track;
    const std::string err = Quiet([&] {
      request(track);
      request(track);
    });
    EXPECT_TRUE(missing());
    EXPECT_EQ(err, "[msu1] " + (music / name).string() + " is not an MSU-1 track; keeping the SNES audio for track " +
                       std::to_string(track) + "\n");
  }
  // Pack music route (the soundtrack of an installed pack).
  cpt::folder_pack(packs / "a", "a",
                   cpt::index("a", R"(,"soundtracks":[{"id":"ost","prefix":"ost","directory":"t"}])"));
  dpt::write_file(packs / "a/t/ost-12.pcm", random);
  discover();
  SorvexMsuSelectTrackSource("ost", true);
  std::string err = Quiet([] { request(12); });
  EXPECT_TRUE(missing());
  EXPECT_NE(err.find("ost-12.pcm is not an MSU-1 track"), std::string::npos) << err;
  // Menu music route: a cue whose file was good when chosen and is not now.
  write_track(dir / "title.pcm", 16);
  ASSERT_TRUE(SorvexMenuMusicSetPath(3, (dir / "title.pcm").c_str()));
  dpt::write_file(dir / "title.pcm", random);
  SorvexGameplayMusicTrack(4);
  err = Quiet([] { request(4); });
  EXPECT_TRUE(missing());
  EXPECT_NE(err.find("title.pcm is not an MSU-1 track"), std::string::npos) << err;
}

TEST_F(MusicConsole, SoundtrackListIsReadPerFolderAndAnInvalidOneIsSaidOnce) {
  BootInstalled();
  write_track(music / "game-10.pcm", 16);
  SorvexMsuSelectTrackSource("", true);
  request(10);
  ASSERT_FALSE(missing());
  // The list turns invalid (two soundtracks claim one prefix): the folder's
  // list is not read again, so the track still resolves.
  auto sound = [](const char* id) {
    return std::string(R"(,"soundtracks":[{"id":")") + id + R"(","prefix":"ost","directory":"t"}])";
  };
  cpt::folder_pack(packs / "a", "a", cpt::index("a", sound("ost")));
  cpt::folder_pack(packs / "c", "c", cpt::index("c", sound("other")));
  discover();
  std::string log = Quiet([] { request(10); });
  EXPECT_FALSE(missing());
  EXPECT_EQ(log, "");
  // Another folder: read again, found invalid, said once.
  fs::create_directories(dir / "other");
  write_track(dir / "other/game-10.pcm", 16);
  setenv("SNESHALCYN_MSU1", (dir / "other/game").c_str(), 1);
  Quiet([] { msu1_init(); });
  log = Quiet([] {
    request(10);
    request(10);
  });
  EXPECT_TRUE(missing());
  EXPECT_EQ(log, "[sorvex-msu1] Invalid soundtrack metadata; using SNES audio.\n");
}

TEST_F(MusicConsole, CourseMusicRouteIsKeptInTheRecordAndRestored) {
  cpt::course_music_pack(packs);
  write_track(packs / "pk/music/Road.pcm", 4000);
  discover();
  BootInstalled();
  // A record whose route played course 1 of "pk": the restore asks the
  // course music for the file, whatever the selection is now.
  SorvexMsuAudioState record{};
  Msu1PlaybackState st = {};
  memcpy(st.tag, "MSUP", 4);
  st.version = 1;
  st.flags = MSU1_FLAG_LOADED | MSU1_FLAG_PLAYING;
  st.volume = 200;
  st.track = 10;
  st.consumed = 1234;
  memcpy(record.bytes, &st, sizeof st);
  strcpy(reinterpret_cast<char*>(record.bytes + 224), "pk");
  record.bytes[320] = 1;
  record.bytes[322] = 0x08 | 0x10 | 0x02;
  ASSERT_EQ(SorvexMsuAudioStateValid(&record), 1);
  SorvexMsuRestoreAudio(g_ram, &record);
  EXPECT_TRUE(playing());
  EXPECT_EQ(playback().consumed, 1234u);
  EXPECT_EQ(playback().volume, 200);
  SorvexMsuAudioState again;
  SorvexMsuSaveAudio(&again);
  EXPECT_STREQ(reinterpret_cast<const char*>(again.bytes + 224), "pk");
  EXPECT_EQ(again.bytes[320], 1);
  EXPECT_EQ(again.bytes[322], 0x08 | 0x10 | 0x02);
}

TEST_F(MusicConsole, SinglePlayerRestoreAsksTheGameForItsMusicWhenTheTrackIsGone) {
  BootInstalled();
  write_track(music / "game-10.pcm", 4000);
  SorvexMsuSelectTrackSource("", true);
  request(10);
  msu1_write(0x2007, 1);
  ASSERT_TRUE(playing());
  SorvexMsuAudioState record;
  SorvexMsuSaveAudio(&record);
  ASSERT_EQ(SorvexMsuAudioStateValid(&record), 1);
  g_ram[0x180] = 0x05;
  g_ram[0x46] = 0xF8 | 2;
  g_ram[0x181] = g_ram[0x182] = 0x77;
  SorvexMsuRestoreAudio(g_ram, &record);
  EXPECT_TRUE(playing()) << "the file is there: it plays on";
  EXPECT_EQ(g_ram[0x181], 0x77);
  fs::remove(music / "game-10.pcm");
  SorvexMsuRestoreAudio(g_ram, &record);
  EXPECT_FALSE(playing());
  EXPECT_EQ(g_ram[0x181], 0x77) << "neither the music rule nor the legacy patch is on";
  SorvexMsuSetActiveForTest(true);
  SorvexMsuRestoreAudio(g_ram, &record);
  EXPECT_EQ(g_ram[0x181] | g_ram[0x182] << 8, 0x0100);
  EXPECT_EQ(g_ram[0x46], 0xF8 | 5);
  EXPECT_EQ(voice_mask(), 0xFF);
  SorvexMsuAudioState zero{};
  g_ram[0x181] = 0x77;
  SorvexMsuRestoreAudio(g_ram, &zero);
  EXPECT_EQ(g_ram[0x181], 0x77) << "an all-zero record restores nothing";
}

// ---- Versus ----------------------------------------------------------------------

struct VersusMusic : MusicConsole {
  void SetUp() override {
    MusicConsole::SetUp();
    write_track(music / "game-10.pcm", 500000);
    write_track(music / "game-5.pcm", 1000);
    ASSERT_TRUE(SorvexMsuConfigureVersus((music / "game").c_str(), true, ""));
    Boot();  // a session reset ends local versus: configure after it
    ASSERT_EQ(shell_local_versus(3), 1);
    g_ram[0x53] = 0;
  }
};

TEST_F(VersusMusic, RestartsOnNewCommandsCoursesStateLoadsAndClockRewinds) {
  g_ram[0x46] = 6;  // race music, bit 2 repeat
  EXPECT_EQ(Update(), "[versus-msu] command=6 course=3 track=10 output=PCM\n");
  EXPECT_TRUE(playing());
  EXPECT_TRUE(status() & 0x20) << "repeat";
  EXPECT_EQ(playback().volume, 255);
  EXPECT_EQ(voice_mask(), 0xC0);
  EXPECT_EQ(Update(), "") << "nothing changed";
  ASSERT_EQ(shell_local_versus(4), 1);
  EXPECT_EQ(Update(), "[versus-msu] command=6 course=4 track=10 output=PCM\n") << "same command, new course";
  rtl_state_generation_bump();
  EXPECT_EQ(Update(), "[versus-msu] command=6 course=4 track=10 output=PCM\n") << "a state load";
  g_cpu.master_clock = 5000;
  Update();
  g_cpu.master_clock = 4000;
  EXPECT_EQ(Update(), "[versus-msu] command=6 course=4 track=10 output=PCM\n") << "the clock went back";
  SorvexOnlineBeginPlayers(1, 0, 2);
  g_cpu.master_clock -= 1000;
  EXPECT_EQ(Update(), "") << "online the clock may go back";
  // Command 5 plays the menu music of its cue ("select", event 5).
  SorvexMenuMusicEnable(true);
  ASSERT_TRUE(SorvexMenuMusicSetPath(4, (music / "game-5.pcm").c_str()));
  online_reach_league();
  ASSERT_EQ(SorvexOnlineCompleted()[0x42], 2);
  EXPECT_EQ(Update(), "[versus-msu] command=5 course=4 track=5 output=PCM\n") << "online race phase";
  EXPECT_TRUE(status() & 0x20) << "repeat follows bit 2 of the local command byte";
  SorvexOnlineEnd();
  g_ram[0x46] = 1;
  EXPECT_EQ(Update(), "[versus-msu] command=1 course=4 track=1 output=SPC\n");
  EXPECT_FALSE(playing());
  EXPECT_EQ(voice_mask(), 0xFF);
  g_ram[0x46] = 6;
  Update();
  g_ram[0x46] = 0;
  EXPECT_EQ(Update(), "") << "command 0 stops without a line";
  EXPECT_FALSE(playing());
  EXPECT_EQ(voice_mask(), 0xFF);
}

TEST_F(VersusMusic, FadeFollowsTheMainVolumeAndAStoppedRepeatFallsBackToSpc) {
  g_ram[0x46] = 0x86;  // fade + race music
  Update();
  ASSERT_TRUE(playing());
  const struct {
    int8_t main;
    bool world;
    uint8_t volume;
  } cases[] = {{42, true, 127}, {0, true, 0}, {-3, true, 0}, {83, true, 251}, {84, true, 255},
               {127, true, 255}, {1, true, 3}, {42, false, 255}};
  for (const auto& c : cases) {
    g_sorvex_versus_stand_in.world_present = c.world;
    RtlApuLock();
    dsp()->regs[0x0C] = static_cast<uint8_t>(c.main);
    RtlApuUnlock();
    Update();
    EXPECT_EQ(playback().volume, c.volume) << int(c.main) << (c.world ? " with a world" : " without one");
  }
  msu1_write(0x2007, 0);  // the chip stopped a repeating track
  EXPECT_EQ(Update(), "[versus-msu] Playback stopped unexpectedly; using SPC\n");
  EXPECT_EQ(voice_mask(), 0xFF);
  EXPECT_EQ(Update(), "");
}

TEST_F(VersusMusic, RestoreSeeksToTheRacePositionOrResumesTheRecordedTrack) {
  // A record saved before any track was loaded, restored into a race.
  SorvexMsuAudioState empty;
  SorvexMsuSaveAudio(&empty);
  g_ram[0x46] = 6;
  g_sorvex_versus_stand_in.world_present = true;
  const struct {
    uint8_t state;
    uint32_t countdown;
    uint64_t frames;
    uint64_t seek;
  } cases[] = {{1, 48, 0, 146758}, {2, 0, 600, 440274}, {1, 300, 0, 0}};
  for (const auto& c : cases) {
    g_sorvex_versus_stand_in.world_state = c.state;
    g_sorvex_versus_stand_in.world_countdown = c.countdown;
    g_sorvex_versus_stand_in.world_race_frames = c.frames;
    SorvexMsuRestoreAudio(g_ram, &empty);
    EXPECT_EQ(voice_mask(), 0xFF) << "nothing plays until the next frame";
    EXPECT_EQ(Update(), "[versus-msu] command=6 course=3 track=10 output=PCM\n");
    EXPECT_EQ(playback().consumed, c.seek) << int(c.state) << " " << c.countdown << " " << c.frames;
    EXPECT_TRUE(playing());
  }
  // A record of the playing track: it resumes where it was, with no restart.
  msu1_seek_playback(5000);
  SorvexMsuAudioState record;
  SorvexMsuSaveAudio(&record);
  msu1_seek_playback(9000);
  SorvexMsuRestoreAudio(g_ram, &record);
  EXPECT_EQ(playback().consumed, 5000u);
  EXPECT_EQ(voice_mask(), 0xC0);
  EXPECT_EQ(Update(), "");
  EXPECT_TRUE(playing());
}

}  // namespace
