// The first-run setup wizard on synthetic setup-wizard hosts: the toolchain
// step, the finishing rule and the regeneration blocker, and the setup
// sidecars or the persisting host's callbacks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// Drives the setup wizard's model functions against a made-up host whose callbacks are the small
// stubs here. A test fills in host, calls init(), makes choices through the launcher_model calls
// and then reads the model, the sidecar files or what the callbacks recorded. The persist
// callbacks reach persisted through host.setup_user, while the toolchain and BIOS prepare stubs
// use globals. Jobs finish inside wait_job(), which polls the model until job_running drops.
struct Persisted {
  int setup_calls = 0, disc_set_calls = 0;
  std::string image, bios;
  std::vector<std::string> paths;
};

// image and bios are copied into strings, so they must not be null; a missing BIOS is expected as
// an empty string.
void persist_setup(void* user, const char* image, const char* bios) {
  Persisted* p = static_cast<Persisted*>(user);
  p->setup_calls++;
  p->image = image;
  p->bios = bios;
}

void persist_disc_set(void* user, const char* const* paths, int count, const char* bios) {
  Persisted* p = static_cast<Persisted*>(user);
  p->disc_set_calls++;
  p->paths.assign(paths, paths + count);
  p->bios = bios;
}

// Accepts any BIOS path without opening it, so the tests can name files that do not exist. It
// fills two 32-bit fields of the record, at bytes 0 and 168, and leaves the rest as it was, so the
// record must hold at least 172 bytes. memcpy keeps the writes valid at any alignment.
int regen_verifier(void*, const char*, const char*, void* record) {
  const int32_t usable = 1, regen = 1;
  memcpy(record, &usable, 4);
  memcpy(static_cast<uint8_t*>(record) + 168, &regen, 4);
  return 1;
}

// -1 means the stub has not run, so the expected mode 1 can come from a call alone. SetUp puts it
// back because the global outlives a test.
int g_toolchain_mode = -1;
int toolchain_ensure(void*, int mode, const char*, char*, int, HalcynLauncherCProgressFn, void*) {
  g_toolchain_mode = mode;
  return 1;
}

int disc_prepare(void*, const char*, char*, int, char*, int, HalcynLauncherCProgressFn, void*) { return 0; }

struct SetupFixture : LauncherFolderFixture {
  HalcynLauncherCHost host{};
  Persisted persisted;
  // file() runs here while the fixture is being built, before SetUp. The strings are members
  // because host.discs is given bare pointers into them.
  std::string disc1 = file("d1.cue"), disc2 = file("d2.cue");

  void SetUp() override {
    LauncherFolderFixture::SetUp();
    host.system_name = "PLAYSTATION";
    host.offers_setup_wizard = 1;
    host.setup_user = &persisted;
    // disc2 is left unwritten, so a set naming both is incomplete until the test creates the file.
    write_text(disc1, "FILE");
    g_toolchain_mode = -1;
  }
  void init() { launcher_model_init(m.get(), nullptr, &host, nullptr); }
  void wait_job() {
    // The deadline turns a stuck job into a failure after 10 seconds instead of a hang. ASSERT_EQ
    // leaves just this helper, so the calling test goes on after a timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m->job_running && std::chrono::steady_clock::now() < deadline) {
      launcher_model_poll_prepare_disc(m.get());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m->job_running, 0);
  }
};

}  // namespace

TEST_F(SetupFixture, AHostWithoutAToolchainStepIsReadyAtOnce) {
  init();
  m->setup_wizard_page = 0;
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_EQ(m->toolchain_ready, 1);
  EXPECT_EQ(m->setup_wizard_page, 1);
  EXPECT_EQ(m->job_running, 0);
}

TEST_F(SetupFixture, TheToolchainStepInstallsThroughAJob) {
  host.setup_has_toolchain = 1;
  init();
  EXPECT_EQ(m->toolchain_ready, 0);
  EXPECT_EQ(m->setup_wizard_page, 0);
  // The host announces a toolchain step but has no callback to run it, so the start ends in a
  // message.
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_STREQ(m->media_status, "Toolchain install is not available in this build.");

  host.toolchain_ensure = toolchain_ensure;
  init();
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_STREQ(m->job_title, "Installing build tools\xE2\x80\xA6");
  EXPECT_STREQ(m->job_status, "Downloading portable cmake/clang\xE2\x80\xA6");
  wait_job();
  EXPECT_EQ(g_toolchain_mode, 1);
  EXPECT_STREQ(m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
  EXPECT_EQ(m->toolchain_ready, 1);
  EXPECT_EQ(m->setup_wizard_page, 1);
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_STREQ(m->job_status, "Using existing portable toolchain.");
}

TEST_F(SetupFixture, AMissingSecondDiscBlocksFinishingAndRegeneration) {
  host.discs[0].default_path = disc1.c_str();
  host.discs[1].default_path = disc2.c_str();  // never written
  host.uses_bios = 1;
  host.bios_verify = regen_verifier;
  host.disc_prepare = disc_prepare;
  init();
  launcher_model_set_rom(m.get(), disc1.c_str());
  EXPECT_EQ(m->setup_wizard_open, 1);
  EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0);
  launcher_model_set_bios_path(m.get(), "/bios/retail.bin");
  ASSERT_EQ(launcher_model_setup_needs_bios_regen(m.get()), 1);
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Locate every disc of the set first");
  EXPECT_EQ(launcher_model_can_start_bios_regen(m.get()), 0);

  // Nothing is called on the model between writing the file and asking again, so both rules must
  // look at the disk when asked rather than keep an earlier answer.
  write_text(disc2, "FILE");
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
  EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 1);
}

TEST_F(SetupFixture, APersistingHostReceivesTheChoicesAndNoSidecarIsWritten) {
  host.host_persists_setup = 1;
  host.setup_persist = persist_setup;
  host.disc_set_persist = persist_disc_set;
  init();
  launcher_model_set_rom(m.get(), disc1.c_str());
  launcher_model_finish_setup(m.get());
  EXPECT_EQ(persisted.setup_calls, 1);
  EXPECT_EQ(persisted.image, disc1);
  EXPECT_EQ(persisted.bios, "");
  EXPECT_EQ(m->setup_wizard_open, 0);
  for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
    EXPECT_FALSE(std::filesystem::exists(file(std::string("bin/") + name))) << name;
  }

  // A set of two goes to the disc-set callback.
  host.discs[0].default_path = disc1.c_str();
  host.discs[1].default_path = disc2.c_str();
  write_text(disc2, "FILE");
  init();
  lm_persist_setup_sidecars(m.get());
  // A count of 1 also shows that the single image above went to setup_persist and not here.
  EXPECT_EQ(persisted.disc_set_calls, 1);
  EXPECT_EQ(persisted.paths, (std::vector<std::string>{disc1, disc2}));
}

TEST_F(SetupFixture, SidecarsGoBesideTheProgramAndTheCurrentFolder) {
  host.discs[0].default_path = disc1.c_str();
  host.discs[1].default_path = disc2.c_str();
  host.uses_bios = 1;
  write_text(disc2, "FILE");
  write_text(file("bios.bin"), "BIOS");
  init();
  // Choosing the second disc tells the two files apart: rom.cfg holds the chosen image, while
  // disc.cfg still lists the set in disc order.
  launcher_model_set_rom(m.get(), disc2.c_str());
  launcher_model_set_bios_path(m.get(), file("bios.bin").c_str());
  ASSERT_EQ(launcher_model_can_finish_setup(m.get()), 1);
  launcher_model_finish_setup(m.get());
  for (const std::string& folder : {std::string("."), file("bin")}) {
    EXPECT_EQ(read_text(folder + "/rom.cfg"), disc2 + "\n");
    EXPECT_EQ(read_text(folder + "/disc.cfg"), disc1 + "\n" + disc2 + "\n");
    EXPECT_EQ(read_text(folder + "/bios.cfg"), file("bios.bin") + "\n");
  }
  launcher_model_set_bios_path(m.get(), "");  // OpenBIOS: the sidecar goes away
  EXPECT_FALSE(std::filesystem::exists("bios.cfg"));
}

namespace {
// Picks the outcome of bios_prepare. A test must set it before starting the job, as the value
// carries over between tests.
int g_bios_prepare_ok = 0;
int bios_prepare(void*, const char*, char* message, int size, HalcynLauncherCProgressFn, void*) {
  if (!g_bios_prepare_ok) snprintf(message, (size_t)size, "%s", "Backend build failed.");
  return g_bios_prepare_ok;
}
}  // namespace

TEST_F(SetupFixture, InsideTheWizardABiosSwitchWaitsForItsJob) {
  host.uses_bios = 1;
  host.bios_verify = regen_verifier;
  host.bios_prepare = bios_prepare;
  init();
  ASSERT_EQ(m->setup_wizard_open, 1) << "nothing is set up yet";
  launcher_model_request_bios_path(m.get(), "/bios/retail.bin");
  EXPECT_STREQ(m->settings.bios_path, "/bios/retail.bin") << "switched at once";
  EXPECT_EQ(m->bios_switch_pending, 1);
  EXPECT_STREQ(m->bios_message,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
               "OpenBIOS).");
  EXPECT_EQ(m->bios_confirm_open, 0);

  // A failed BIOS prepare rolls the switch back and reopens the wizard.
  g_bios_prepare_ok = 0;
  // The wizard closes while the job runs. On failure the path returns to the empty one held before
  // the request, and the wizard reopens on page 1 with the callback's message.
  launcher_model_setup_start_bios_regen(m.get());
  ASSERT_EQ(m->job_running, 1);
  EXPECT_EQ(m->setup_wizard_open, 0);
  wait_job();
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_EQ(m->bios_switch_pending, 0);
  EXPECT_STREQ(m->media_status, "Backend build failed.");
  EXPECT_EQ(m->setup_wizard_open, 1);
  EXPECT_EQ(m->setup_wizard_page, 1);

  // A successful one keeps it.
  g_bios_prepare_ok = 1;
  // The rollback cleared the pending switch, so the path has to be requested again before another
  // job.
  launcher_model_request_bios_path(m.get(), "/bios/retail.bin");
  launcher_model_setup_start_bios_regen(m.get());
  wait_job();
  EXPECT_STREQ(m->settings.bios_path, "/bios/retail.bin");
  EXPECT_EQ(m->bios_switch_pending, 0);
  EXPECT_STREQ(m->job_status, "BIOS ready.");
}

TEST_F(SetupFixture, PadModesFollowTheProfileTable) {
  HalcynLauncherCSettings settings{};
  settings.pad_mode[0] = 1;
  settings.pad_mode[1] = 5;
  host.system_name = "SEGA GENESIS";
  host.offers_setup_wizard = 0;
  host.offers_pad_modes = host.offers_pad_mode_sync = 1;
  launcher_model_init(m.get(), &settings, &host, nullptr);
  EXPECT_EQ(m->settings.pad_mode[0], 1);
  EXPECT_EQ(m->settings.pad_mode[1], 0) << "not in the table: the first mode";
  host.offers_pad_mode_sync = 0;
  // Without sync the default replaces the saved modes in all eight slots, including the valid 1 in
  // slot 0.
  host.default_pad_mode = 7;  // clamped to 2
  launcher_model_init(m.get(), &settings, &host, nullptr);
  for (int p = 0; p < 8; p++) EXPECT_EQ(m->settings.pad_mode[p], 2) << p;
}
