#include "game/rom_resolve.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "content/pack_loader.h"
#include "framework/host_paths.h"
#include "game/input_config.h"
#include "game/rom_identity.h"
#include "game/present/video_settings.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_imgui.h"
#include "platform/files.h"
#include "tests/common/temp_dir.h"
#include "tests/common/watchdog.h"

namespace {

std::vector<uint8_t> program_rom() {
  size_t n = 0;
  uint8_t* data = ReadWholeFile(SORVEX_TEST_ROM_DIR "/shell_program.sfc", &n);
  std::vector<uint8_t> v(data, data + n);
  free(data);
  return v;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A unix socket bound at `path`: the name exists, yet opening it fails with
// ENXIO for every user, root included. Closed (the name stays) on return.
bool bind_socket_at(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return false;
  memcpy(a.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Runs each test in a scratch folder that is the current directory and holds
// the executable, config.ini and rom.cfg; puts the process back afterwards.
// The back end's answer for an entry result: 0 stands for a window that
// did not open ("no launcher").
static int backend_answer(int entry_result) {
  switch (entry_result) {
    case kHalcynLauncherPlay: return 1;
    case kHalcynLauncherQuit: return 2;
    case kHalcynLauncherRelaunch: return 3;
    default: return 0;
  }
}

struct ResolveFixture : testing::Test {
  TempDir dir;
  TestWatchdog watchdog{"a ROM or rom.cfg"};
  std::string exe_path = dir.file("SorvexSNESHalcyn");  // outlives the seam that points at it
  char old_cwd[1024] = {0};
  char old_config[1024] = {0};
  SorvexVideoSettings old_video;
  static int launcher_calls;
  static int launcher_result;
  static std::string launcher_default;

  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    memcpy(old_config, g_config_path, sizeof old_config);
    old_video = g_video;
    SorvexVideoDefaults(&g_video);
    snprintf(g_config_path, sizeof g_config_path, "%s", dir.file("config.ini").c_str());
    sneshalcyn_set_exe_path_for_test(exe_path.c_str());
    launcher_set_exe_path_for_test(exe_path.c_str());  // the launcher remembers the ROM beside it too
    launcher_calls = 0;
    launcher_result = kHalcynLauncherQuit;
    // The launcher's back end stands in for the window: the entry builds the
    // model from the settings and hands back what the "user" changed.
    launcher_backend_set_run_for_test([](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) -> int {
      launcher_calls++;
      launcher_default = m->rom_path;
      m->settings.volume = 55;  // what the user changed in the launcher
      return backend_answer(launcher_result);
    });
    unsetenv("SORVEX_SHADER");
    // The launcher hand-off saves the course-pack settings into this root.
    ASSERT_TRUE(SorvexTracksInit(dir.file("track-packs").c_str(), 1)) << SorvexTracksError();
  }
  void TearDown() override {
    SorvexTracksInit("", 0);  // the course library is process-wide
    launcher_backend_set_run_for_test(nullptr);
    sneshalcyn_set_exe_path_for_test(nullptr);
    launcher_set_exe_path_for_test(nullptr);
    memcpy(g_config_path, old_config, sizeof old_config);
    g_video = old_video;
    EXPECT_EQ(chdir(old_cwd), 0);
  }
  int resolve(const char* rom, bool force, char* out, std::string* err) {
    HalcynLauncherCSettings s;
    testing::internal::CaptureStderr();
    const int r = resolve_rom(dir.file("SorvexSNESHalcyn").c_str(), rom, force, out, &s);
    *err = testing::internal::GetCapturedStderr();
    // The netplay adapter's start-up lines (once per process, at the first
    // host fill) are not the resolve's.
    for (size_t at; (at = err->find("netplay: ")) != std::string::npos;) err->erase(at, err->find('\n', at) + 1 - at);
    return r;
  }
};
int ResolveFixture::launcher_calls;
int ResolveFixture::launcher_result;
std::string ResolveFixture::launcher_default;

}  // namespace

TEST(ReadRom, AcceptsOnlyTheTwoSizes) {
  TempDir dir;
  std::vector<uint8_t> image = program_rom();
  ASSERT_EQ(image.size(), kSorvexRomSize);
  struct Case {
    size_t size;
    bool ok;
  } cases[] = {{0, false},         {3, false},          {524287, false},           {524288, true},
               {524800, true},     {524801, false},     {524288 + 1024, false},   {16u * 1024 * 1024 + 1, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.size, 0xA5);
    if (c.size == 524800) std::copy(image.begin(), image.end(), bytes.begin() + 512);
    write_bytes(dir.file("rom"), bytes);
    size_t size = 0;
    uint8_t* got = read_rom(dir.file("rom").c_str(), &size);
    EXPECT_EQ(got != nullptr, c.ok) << c.size;
    if (got) {
      EXPECT_EQ(size, kSorvexRomSize);
      if (c.size == 524800) {
        EXPECT_EQ(memcmp(got, image.data(), kSorvexRomSize), 0) << "header dropped";
      }
    }
    free(got);
  }
  size_t size = 0;
  EXPECT_EQ(read_rom(dir.path.c_str(), &size), nullptr) << "a directory";
  EXPECT_EQ(read_rom(dir.file("missing").c_str(), &size), nullptr);
  // A FIFO with no writer would block an open for reading for ever.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  {
    TestWatchdog watchdog{"read_rom on a FIFO"};
    EXPECT_EQ(read_rom(dir.file("fifo").c_str(), &size), nullptr) << "a FIFO";
  }
  // A name that exists but cannot be opened, whoever runs the test.
  ASSERT_TRUE(bind_socket_at(dir.file("socket"))) << dir.file("socket");
  EXPECT_EQ(read_rom(dir.file("socket").c_str(), &size), nullptr) << "cannot be opened";
}

TEST(ReadRom, AnUnreadableImageIsRefused) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads a file whatever its mode; AcceptsOnlyTheTwoSizes opens a socket instead";
  TempDir dir;
  write_bytes(dir.file("locked"), program_rom());
  ASSERT_EQ(chmod(dir.file("locked").c_str(), 0), 0);
  size_t size = 0;
  EXPECT_EQ(read_rom(dir.file("locked").c_str(), &size), nullptr);
}

TEST(ReadRom, IdentityIsTheProgramsCartridgeOnly) {
  std::vector<uint8_t> image = program_rom();
  EXPECT_TRUE(SorvexRomVerified(image.data(), image.size()));
  image[1000] ^= 1;
  EXPECT_FALSE(SorvexRomVerified(image.data(), image.size()));
  EXPECT_FALSE(SorvexRomVerified(image.data(), image.size() - 1));
}

// The settings as the game reads them from a config.ini holding text.
static HalcynLauncherCSettings settings_of(const char* text) {
  write_text(g_config_path, text);
  HalcynLauncherCSettings s;
  SorvexLauncherSettingsDefaults(&s, 0);
  SorvexLauncherSettingsRead(g_config_path, &s);
  return s;
}

TEST_F(ResolveFixture, ConfigKeysKeepDefaultsOutsideTheirRanges) {
  struct Case {
    const char* ini;
    int32_t HalcynLauncherCSettings::*field;
    int expected;
  } cases[] = {
      {"[Sound]\nAudioFreq=7999\n", &HalcynLauncherCSettings::audio_freq, 32040},
      {"[Sound]\nAudioFreq=96001\n", &HalcynLauncherCSettings::audio_freq, 32040},
      {"[Sound]\nAudioFreq=96000\n", &HalcynLauncherCSettings::audio_freq, 96000},
      {"[Graphics]\nWindowScale=0\n", &HalcynLauncherCSettings::window_scale, 3},
      {"[Graphics]\nWindowScale=9\n", &HalcynLauncherCSettings::window_scale, 3},
      {"[Sound]\nVolume=abc\n", &HalcynLauncherCSettings::volume, 100},
      {"[Sound]\nVolume= 40\n", &HalcynLauncherCSettings::volume, 40},
      // The launcher's rows read as the launcher reads them, opened or not.
      {"[Sound]\nVolume=40x\n", &HalcynLauncherCSettings::volume, 100},
      {"[General]\nSkipLauncher=7\n", &HalcynLauncherCSettings::skip_launcher, 0},
      {"[General]\nSkipLauncher=Yes\n", &HalcynLauncherCSettings::skip_launcher, 1},
      {"[Rewind]\nDepth=-3\n", &HalcynLauncherCSettings::rewind_depth, 50},
      {"[Rewind]\nDepth=120\n", &HalcynLauncherCSettings::rewind_depth, 120},
      {"[Sound]\nEnableAudio=0\n", &HalcynLauncherCSettings::enable_audio, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_of(c.ini).*c.field, c.expected) << c.ini;
  // Player 1's dead zone: the game's key over the older one, by the game's rule.
  for (const auto& [ini, expected] : std::vector<std::pair<const char*, int>>{
           {"[GamepadMap]\nDeadzone=40\n", 40},
           {"[GamepadMap]\nDeadzone=40\n[Controller]\nDeadzoneP1=30 x\n", 30},
           {"[GamepadMap]\nDeadzone=40\n[Controller]\nDeadzoneP1=130\n", 40}})
    EXPECT_EQ(settings_of(ini).deadzone[0], expected) << ini;
  const HalcynLauncherCSettings s = settings_of("[Controller]\nSourceP3=3\nDeadzoneP2=101\nGuidP1=  abc \n");
  EXPECT_EQ(s.source[2], 2);
  EXPECT_EQ(s.deadzone[1], 25);
  EXPECT_STREQ(s.pad_guid[0], "abc");
}

TEST_F(ResolveFixture, CommandLinePathIsTakenWithoutLauncherOrWriteBack) {
  char out[1024] = {0};
  std::string err;
  EXPECT_EQ(resolve("/some/where.sfc", false, out, &err), kRomResolvePlay);
  EXPECT_STREQ(out, "/some/where.sfc");
  EXPECT_EQ(launcher_calls, 0);
  EXPECT_FALSE(platform_file_exists(g_config_path)) << "config.ini is not rewritten";
  EXPECT_EQ(err, "");
}

TEST_F(ResolveFixture, SkipLauncherTakesAVerifiedCandidateInOrder) {
  write_bytes(dir.file("sorvex.sfc"), program_rom());
  write_text(dir.file("rom.cfg"), "/elsewhere/other.sfc\n");
  write_text(g_config_path, "[General]\nSkipLauncher=1\n");
  char out[1024] = {0};
  std::string err;
  EXPECT_EQ(resolve(nullptr, false, out, &err), kRomResolvePlay);
  EXPECT_STREQ(out, "sorvex.sfc");
  EXPECT_EQ(err, "[sorvex-launcher] skipped: verified remembered ROM\n");
  EXPECT_EQ(launcher_calls, 0);

  // --launcher opens the launcher whatever SkipLauncher says; closing it
  // writes back only the key the user changed and ends with "quit".
  memset(out, 0, sizeof out);
  EXPECT_EQ(resolve(nullptr, true, out, &err), kRomResolveQuit);
  EXPECT_EQ(err, "[sorvex-launcher] opening (--launcher)\n");
  EXPECT_EQ(launcher_calls, 1);
  EXPECT_EQ(launcher_default, "sorvex.sfc");
  EXPECT_EQ(read_text(g_config_path), "[General]\nSkipLauncher=1\n\n[Sound]\nVolume = 55\n");
}

TEST_F(ResolveFixture, FailedCandidateOpensTheLauncherAndFallsBack) {
  std::vector<uint8_t> bad = program_rom();
  bad[0] ^= 0xFF;
  write_bytes(dir.file("sorvex.sfc"), bad);
  write_text(g_config_path, "[General]\nSkipLauncher=1\n");
  launcher_result = kHalcynLauncherUnavailable;
  char out[1024] = {0};
  std::string err;
  EXPECT_EQ(resolve(nullptr, false, out, &err), kRomResolvePlay) << "the candidate stands in for the launcher";
  EXPECT_STREQ(out, "sorvex.sfc");
  EXPECT_EQ(err,
            "[sorvex-launcher] remembered ROM unavailable or invalid; opening launcher\n"
            "[sorvex-launcher] opening\n");
}

TEST_F(ResolveFixture, NoRomAnywhereSaysWhatIsNeeded) {
  write_text(g_config_path, "[General]\nSkipLauncher=1\n");
  launcher_result = kHalcynLauncherUnavailable;
  char out[1024] = {0};
  std::string err;
  EXPECT_EQ(resolve(nullptr, false, out, &err), kRomResolveNone);
  EXPECT_EQ(err.find("remembered ROM unavailable"), std::string::npos) << "an empty candidate has no such line";
  EXPECT_NE(err.find("[sorvex-launcher] opening\n"), std::string::npos);
  EXPECT_NE(err.find("sorvex.sfc in the working folder"), std::string::npos) << err;
}

// The descriptor resolve_rom hands to the launcher carries the build's
// cartridge digests (here the test cartridge's), and a launcher model given
// them verifies that cartridge; without the SHA-1 (a build whose SHA-1 value
// is unset) the SHA-256 alone decides.
TEST_F(ResolveFixture, LauncherVerifiesTheCandidateAgainstTheDescriptor) {
  write_bytes(dir.file("sorvex.sfc"), program_rom());
  static HalcynLauncherCHost seen;
  static int verdicts[2];
  static int players, msu1_offer;
  static std::string profile;
  launcher_backend_set_run_for_test([](LauncherPlatform*, LauncherModel* model, const LauncherTheme*) -> int {
    const HalcynLauncherCHost* host = model->host;
    seen = *host;
    auto m = std::make_unique<LauncherModel>();
    for (int pass = 0; pass < 2; pass++) {
      HalcynLauncherCHost h = *host;
      if (pass == 1) h.sha1_digests = nullptr, h.sha1_count = 0;
      launcher_model_init(m.get(), &model->settings, &h, model->rom_path);
      verdicts[pass] = launcher_model_rom_verified(m.get());
    }
    players = m->players;
    msu1_offer = m->msu1_patch_offer;
    profile = m->profile->id;
    return 2;  // the back end's quit
  });
  char out[1024] = {0};
  std::string err;
  EXPECT_EQ(resolve(nullptr, true, out, &err), kRomResolveQuit);
  ASSERT_EQ(seen.sha256_count, 1u);
  EXPECT_EQ(memcmp(seen.sha256_digests[0], SorvexRomExpectedSha256(), 32), 0);
  ASSERT_EQ(seen.sha1_count, 1u);
  EXPECT_STREQ(seen.sha1_digests[0], kSorvexRomSha1Hex);
  EXPECT_EQ(seen.check_crc32, 0);
  EXPECT_STREQ(seen.system_name, "SUPER NINTENDO");
  EXPECT_STREQ(seen.rom_sidecar_name, "rom.cfg");
  EXPECT_EQ(seen.players, 4);
  EXPECT_EQ(seen.offers_msu1 + seen.offers_rewind + seen.offers_shaders, 3);
  EXPECT_EQ(seen.assist_count, 2);
  EXPECT_EQ(verdicts[0], 1) << "SHA-256 and SHA-1";
  EXPECT_EQ(verdicts[1], 1) << "SHA-256 alone";
  EXPECT_EQ(profile, "snes");
  EXPECT_EQ(players, 4);
  EXPECT_EQ(msu1_offer, 0) << "no CRC-32 expectation, no MSU-1 patch offer";
}
