// Discs and BIOS on a synthetic disc-console host: the disc set and its
// autofill, subchannel files, the fallback identity, and the BIOS choice
// with its verifier, confirmation and PLAY rule. Every file is written here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// Runs the launcher model against a hand-filled C host table and checks the fields, messages and
// return values it leaves behind. DiscFixture names three default disc paths and turns the BIOS
// on; a test adds the callbacks it needs and then calls init(), since the model gets the host
// there. The BIOS callback reaches the running test's BiosVerifier through g_verifier, which is
// set in SetUp and cleared in TearDown. A test steers the verifier's answer by changing that
// record between requests.
struct BiosVerifier {
  int calls = 0;
  std::string last_bios;
  int result = 1;
  int32_t usable = 1, needs_regen = 0;
  const char* message = "";
};
BiosVerifier* g_verifier = nullptr;

// Fills the answer record by byte offset: usable at 0, the message at 8, needs_regen at 168. The
// 160-byte limit includes the terminator, and 8 + 160 = 168, so even a cut-off message ends right
// before needs_regen. The return value is a separate answer from usable, and the tests vary the
// two independently.
int verify_bios(void*, const char* bios, const char*, void* record) {
  g_verifier->calls++;
  g_verifier->last_bios = bios;
  uint8_t* r = static_cast<uint8_t*>(record);
  memcpy(r, &g_verifier->usable, 4);
  snprintf(reinterpret_cast<char*>(r + 8), 160, "%s", g_verifier->message);
  memcpy(r + 168, &g_verifier->needs_regen, 4);
  return g_verifier->result;
}

// Joins both inputs with a plus sign so a test can see which image and which SBI name arrived:
// "/t/disc2.cue" and "/t/x.sbi" give "/t/disc2.cue+x.sbi".
int resolve_sbi(const char* image, const char* sbi, char* out, int size, char*, int) {
  snprintf(out, (size_t)size, "%s+%s", image, lm_file_part(sbi));
  return 1;
}

struct DiscFixture : LauncherFolderFixture {
  HalcynLauncherCHost host{};
  BiosVerifier verifier;
  // Owns the text that host.discs points into, so it must stay unchanged for as long as the host
  // is used.
  std::vector<std::string> defaults;

  void SetUp() override {
    LauncherFolderFixture::SetUp();
    g_verifier = &verifier;
    host.system_name = "PLAYSTATION";
    host.players = 2;
    host.uses_bios = 1;
    for (int i = 0; i < 3; i++) defaults.push_back(file("defaults/disc" + std::to_string(i + 1) + ".cue"));
    // The pointers are taken in a second loop because push_back may reallocate the vector, which
    // can move the characters of strings already stored and leave earlier c_str() results
    // dangling. The paths are only named, not created on disk.
    for (int i = 0; i < 3; i++) host.discs[i].default_path = defaults[(size_t)i].c_str();
  }
  void TearDown() override {
    g_verifier = nullptr;
    LauncherFolderFixture::TearDown();
  }
  void init() { launcher_model_init(m.get(), nullptr, &host, nullptr); }
};

}  // namespace

TEST_F(DiscFixture, AutofillFindsTheSiblingsOfTheFirstReadyDisc) {
  std::filesystem::create_directories(file("set"));
  for (int n = 1; n <= 3; n++) write_text(file("set/Game (Disc " + std::to_string(n) + ").cue"), "FILE");
  write_text(file("set/Game (Disc 12).cue"), "FILE");  // a longer number is no sibling
  init();
  ASSERT_EQ(launcher_model_disc_count(m.get()), 3);
  // All three slots have a default path here, but none of those files was written, so there is no
  // ready disc to search beside.
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0) << "no disc is ready yet";
  launcher_model_set_disc_path(m.get(), 0, file("set/Game (Disc 1).cue").c_str());
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 2);
  EXPECT_EQ(launcher_model_disc_path(m.get(), 1), file("set/Game (Disc 2).cue"));
  EXPECT_EQ(launcher_model_disc_path(m.get(), 2), file("set/Game (Disc 3).cue"));
  EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 3);
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0) << "nothing left to fill";

  // Choosing a disc makes its path the image and its number the setting.
  launcher_model_select_disc(m.get(), 2);
  // Slots count from 0 and the setting from 1, so slot 2 is stored as disc number 3.
  EXPECT_EQ(std::string(m->rom_path), file("set/Game (Disc 3).cue"));
  EXPECT_EQ(m->settings.disc_number, 3);
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 2);
}

// The extension counts in either case, and both entry points, the ROM path and a disc slot, refuse
// the file while the host has no resolver.
TEST_F(DiscFixture, SubchannelFilesNeedADiscFirst) {
  init();
  launcher_model_set_rom(m.get(), file("x.SBI").c_str());
  EXPECT_STREQ(m->media_status, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_EQ(m->rom_chosen, 0);
  launcher_model_set_disc_path(m.get(), 1, file("x.sbi").c_str());
  EXPECT_STREQ(m->media_status, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_STREQ(m->disc_paths[1], "");

  host.sbi_resolve = resolve_sbi;
  init();
  launcher_model_set_disc_path(m.get(), 1, file("x.sbi").c_str());
  // Slot 1 was given no image of its own, so the resolver received the host's default path for
  // that slot.
  EXPECT_EQ(std::string(m->disc_paths[1]), defaults[1] + "+x.sbi");
}

TEST_F(DiscFixture, AnUnidentifiedDiscTakesTheFallbackIdentity) {
  write_text(file("game.cue"), "FILE");
  init();
  launcher_model_set_rom(m.get(), file("game.cue").c_str());
  const LauncherDiscIdentity& id = m->disc_identity;
  EXPECT_STREQ(id.game_id, kLauncherFallbackDiscSerial);
  // Fatal on purpose: the loops below index characters 0 to 9 and need the full length. The shape
  // checked is four capitals, a dash and five digits.
  ASSERT_EQ(strlen(kLauncherFallbackDiscSerial), 10u);
  for (int i = 0; i < 4; i++) EXPECT_TRUE(isupper((unsigned char)kLauncherFallbackDiscSerial[i]));
  EXPECT_EQ(kLauncherFallbackDiscSerial[4], '-');
  for (int i = 5; i < 10; i++) EXPECT_TRUE(isdigit((unsigned char)kLauncherFallbackDiscSerial[i]));
  EXPECT_STREQ(id.region, "NTSC-U");
  EXPECT_EQ(id.status, 1);
  EXPECT_EQ(std::string(m->disc_paths[0]), file("game.cue")) << "an image outside the set fills the selected slot";
  launcher_model_set_rom(m.get(), "");
  EXPECT_EQ(m->disc_identity.status, 0);
}

// With no verifier, readiness follows the file's presence. The disc is chosen first, so that the
// later refusal to launch can only come from the BIOS.
TEST_F(DiscFixture, AVanishedBiosWithoutAVerifierBlocksPlay) {
  write_text(file("bios.bin"), "BIOS");
  write_text(file("game.cue"), "FILE");
  init();
  EXPECT_EQ(m->bios_ready, 1);
  EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
  launcher_model_set_rom(m.get(), file("game.cue").c_str());
  launcher_model_set_bios_path(m.get(), file("bios.bin").c_str());
  EXPECT_EQ(m->bios_ready, 1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 1);

  std::filesystem::remove(file("bios.bin"));
  // The file was removed behind the model's back; the status is refreshed before the fields are
  // read again.
  launcher_model_refresh_bios_status(m.get());
  EXPECT_STREQ(m->bios_message, "BIOS file not found.");
  EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  EXPECT_EQ(launcher_model_bios_missing(m.get()), 1);
}

TEST_F(DiscFixture, RequestingTheCurrentBiosInAnotherCaseChangesNothing) {
  host.bios_verify = verify_bios;
  init();
  launcher_model_set_bios_path(m.get(), "/bios/SCPH1001.BIN");
  const int calls = verifier.calls;
  // A marker text: a new check of the file would replace it, so finding it intact shows that the
  // request stopped early.
  snprintf(m->bios_message, sizeof m->bios_message, "%s", "kept");
  launcher_model_request_bios_path(m.get(), "/bios/scph1001.bin");
  EXPECT_EQ(verifier.calls, calls);
  EXPECT_STREQ(m->bios_message, "kept");
  EXPECT_STREQ(m->settings.bios_path, "/bios/SCPH1001.BIN");
  EXPECT_EQ(m->bios_confirm_open, 0);
}

// Three answers, three outcomes: result 0 opens the confirmation, result 1 with usable 0 refuses
// without asking, and result 1 with usable 1 switches at once.
TEST_F(DiscFixture, VerifierAnswersDecideBetweenSwitchConfirmationAndRefusal) {
  host.bios_verify = verify_bios;
  init();
  verifier.result = 0;  // the verifier rejects the file
  launcher_model_request_bios_path(m.get(), "/bios/retail.bin");
  EXPECT_EQ(verifier.last_bios, "/bios/retail.bin");
  EXPECT_EQ(m->bios_confirm_open, 1);
  EXPECT_STREQ(m->bios_message, "BIOS verification failed.");
  EXPECT_STREQ(m->bios_requested_path, "/bios/retail.bin");
  EXPECT_STREQ(m->settings.bios_path, "") << "nothing switched yet";
  launcher_model_bios_confirm_accept(m.get());
  EXPECT_STREQ(m->settings.bios_path, "") << "no wizard can finish the switch: rolled back";
  EXPECT_EQ(m->bios_switch_pending, 0);

  verifier.result = 1;
  verifier.usable = 0;
  launcher_model_request_bios_path(m.get(), "/bios/junk.bin");
  EXPECT_EQ(m->bios_unusable, 1);
  EXPECT_STREQ(m->bios_message, "That file is not a usable BIOS.");
  EXPECT_EQ(m->bios_confirm_open, 0);

  verifier.usable = 1;
  launcher_model_request_bios_path(m.get(), "/bios/good.bin");
  EXPECT_STREQ(m->settings.bios_path, "/bios/good.bin");
  EXPECT_EQ(m->bios_ready, 1);
  launcher_model_bios_play_use_openbios(m.get());
  EXPECT_STREQ(m->settings.bios_path, "");
}
