// The first-run setup wizard and the setup progress modal, on a toolkit
// context without GL, for a Super Nintendo host that enables first-run
// setup: the media page's sentence, "Continue to launcher" held until a
// verified ROM is chosen, the progress modal while a job runs, and the
// status cut at a character boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_pickers.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_setup_wizard.h"
#include "tests/launcher/launcher_ui_fixture.h"

// Draws the setup wizard through ImGui without GL and looks for its windows by name, next to
// direct calls on the text helpers behind them. start_setup_host() opens setup for a Super
// Nintendo host whose one accepted digest is sha256[0], which tests that need a verified ROM fill
// in first. Tests then change the model, call frame() and ask drawn_window() what appeared. The
// dialog hook and picker state are globals, so TearDown resets them before the base fixture goes.
struct Wizard : LauncherUiFixture {
  HalcynLauncherCHost host{};
  void start_setup_host() {
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    host.offers_setup_wizard = 1;
    host.sha256_digests = sha256;
    host.sha256_count = 1;
    launcher_model_init(m.get(), nullptr, &host, nullptr);
  }
  void TearDown() override {
    launcher_pickers_set_dialog_for_test(nullptr);
    g_picker = BuiltinPickerState{};
    g_native_picker_failed = false;
    LauncherUiFixture::TearDown();
  }
};

TEST_F(Wizard, MediaPageSentenceForASuperNintendoHost) {
  start_setup_host();
  char text[320];
  setup_media_sentence(m.get(), text, sizeof text);
  EXPECT_STREQ(text,
               "Sorvex Veloria needs a playable Super Nintendo ROM before you can launch. Pick your file below (you "
               "must legally own this dump).");
  // These fields are changed by hand after init to reach the disc wording with no title. rfind
  // with position 0 can match at the start alone, so the check below is a prefix test.
  m->title = nullptr;
  m->profile = launcher_profile_for_system("PLAYSTATION");
  m->media_label = "Disc";
  m->uses_bios = 1;
  setup_media_sentence(m.get(), text, sizeof text);
  EXPECT_EQ(std::string(text).rfind("this game needs a BIOS image and a playable Disc", 0), 0u) << text;
}

TEST_F(Wizard, ContinueWaitsForAVerifiedRom) {
  // Both files are 65536 bytes long and differ in their pattern seed. The digest of the first is
  // the one stored, so size cannot tell them apart.
  const LauncherBytes image = launcher_pattern(65536, 3);
  launcher_write_bytes(file("game.sfc"), image);
  launcher_write_bytes(file("other.sfc"), launcher_pattern(65536, 4));
  sha256_compute(image.data(), image.size(), sha256[0]);
  start_setup_host();
  ASSERT_EQ(m->setup_wizard_open, 1) << "nothing chosen: setup is required";
  // ImGui can spend a new window's first frame measuring it unseen, so two frames are run before
  // looking for it.
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_NE(drawn_window("First-run setup"), nullptr);
  char tip[96];
  EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0);
  setup_continue_tip(m.get(), tip, sizeof tip);
  EXPECT_STREQ(tip, "Select a ROM first");

  // A wrong ROM still counts as a choice, which is why the tip changes from asking for a ROM to
  // asking for a verified one.
  launcher_model_set_rom(m.get(), file("other.sfc").c_str());
  EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0) << "an unrecognised ROM does not finish setup";
  setup_continue_tip(m.get(), tip, sizeof tip);
  EXPECT_STREQ(tip, "Select a verified ROM first");

  launcher_model_set_rom(m.get(), file("game.sfc").c_str());
  EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 1);
  launcher_model_finish_setup(m.get());
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_EQ(drawn_window("First-run setup"), nullptr) << "finished: the wizard closes";
  EXPECT_EQ(read_text("rom.cfg"), file("game.sfc") + "\n");
}

// No desktop dialog: the wizard's own picks open the built-in browser inside
// the wizard, which widens to 720; the chosen file becomes the ROM.
TEST_F(Wizard, TheBuiltInBrowserReplacesTheWizardsContents) {
  const LauncherBytes image = launcher_pattern(65536, 3);
  launcher_write_bytes(file("game.sfc"), image);
  sha256_compute(image.data(), image.size(), sha256[0]);
  start_setup_host();
  // -1 stands for no desktop dialog, which sends the request to the built-in browser. The lambda
  // captures nothing, so it converts to the plain function pointer the hook takes.
  launcher_pickers_set_dialog_for_test([](PlatformDialogKind, const char*, const PlatformFileFilter*, int, char*,
                                          size_t) { return -1; });
  request_rom_picker(m.get(), "Select ROM", nullptr, 0, nullptr, true);
  ASSERT_TRUE(g_picker.open);
  EXPECT_TRUE(g_picker.embedded);
  frame(1100, 880);
  frame(1100, 880);
  ImGuiWindow* wizard = drawn_window("First-run setup");
  ASSERT_NE(wizard, nullptr);
  EXPECT_FLOAT_EQ(wizard->Size.x, 720.0f);
  EXPECT_EQ(drawn_window("##builtin_picker_modal"), nullptr) << "not a second modal over the wizard";
  // Stands in for the user picking a file: it closes the picker and sets the ROM, and the wizard
  // shrinks back from 720 to 640.
  builtin_picker_finish(file("game.sfc").c_str());
  EXPECT_FALSE(g_picker.open);
  EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 1);
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_FLOAT_EQ(drawn_window("First-run setup")->Size.x, 640.0f);
}

// A disc host that builds its game: the toolchain page first, then the
// media page with the BIOS, the disc set and the generate step.
TEST_F(Wizard, ADiscHostWalksFromTheToolchainToItsMedia) {
  host.title = "Disc Game";
  host.system_name = "PLAYSTATION";
  host.offers_setup_wizard = 1;
  host.setup_has_toolchain = 1;
  host.setup_needs_build = 1;
  host.uses_bios = 1;
  host.disc_prepare = [](void*, const char*, char*, int, char*, int, HalcynLauncherCProgressFn, void*) { return 0; };
  const std::string d1 = file("d1.cue"), d2 = file("d2.cue");
  // d2.cue is never written, so the set stays incomplete and setup cannot finish even after the
  // first disc is chosen.
  write_text(d1, "FILE");
  host.discs[0].default_path = d1.c_str();
  host.discs[1].default_path = d2.c_str();
  launcher_model_init(m.get(), nullptr, &host, nullptr);
  ASSERT_EQ(m->setup_wizard_open, 1);
  EXPECT_EQ(m->setup_wizard_page, 0) << "no build tools yet";
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_NE(drawn_window("First-run setup"), nullptr);
  m->toolchain_ready = 1;
  m->setup_wizard_page = 1;
  launcher_model_set_rom(m.get(), d1.c_str());
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_NE(drawn_window("##setup_discs"), nullptr) << "the disc rows";
  EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0) << "the second disc is missing";
}

TEST_F(Wizard, ProgressModalWhileAJobRuns) {
  start_setup_host();
  // No worker runs behind this flag; setting it by hand is enough to swap the wizard for the
  // progress modal.
  m->job_running = 1;
  m->job_progress = -1;
  snprintf(m->job_status, sizeof m->job_status, "%s", "Preparing disc image");
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_NE(drawn_window("Setup progress"), nullptr);
  EXPECT_EQ(drawn_window("First-run setup"), nullptr) << "a running job shows the progress modal instead";
  char notice[256];
  setup_progress_notice(m.get(), notice, sizeof notice);
  EXPECT_STREQ(notice, "Please wait \xE2\x80\x94 Sorvex Veloria is working. Do not close this window.");
  m->job_running = 0;
  frame(1100, 880);
  EXPECT_EQ(drawn_window("Setup progress"), nullptr);
  // A host without the wizard still sees its jobs' progress.
  m->offers_setup_wizard = 0;
  m->job_running = 1;
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_NE(drawn_window("Setup progress"), nullptr);
  m->job_running = 0;
}

TEST_F(Wizard, StatusCutToTwoLinesAtACharacterBoundary) {
  // Text can be measured only with a current font, which ImGui sets up in NewFrame, so the checks
  // stay between NewFrame and EndFrame.
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  ImGui::NewFrame();
  const float wrap = 200;
  char out[512];
  setup_status_fit("Short status", wrap, out, sizeof out);
  EXPECT_STREQ(out, "Short status");
  std::string long_text;
  // 120 times 3 bytes is 360, well under the 512 of out, so the cut comes from the two-line limit
  // and not from the buffer.
  for (int i = 0; i < 120; i++) long_text += "\xC3\xA9x";  // two-byte characters between ASCII
  setup_status_fit(long_text.c_str(), wrap, out, sizeof out);
  const std::string cut(out);
  const std::string ellipsis = "\xE2\x80\xA6";
  ASSERT_GT(cut.size(), ellipsis.size());
  EXPECT_EQ(cut.substr(cut.size() - 3), ellipsis);
  const std::string prefix = cut.substr(0, cut.size() - 3);
  EXPECT_EQ(long_text.compare(0, prefix.size(), prefix), 0);
  // UTF-8 continuation bytes have 10 as their top bits. A cut after a 0xC3 of this text would
  // leave 0xA9 next, and 0xA9 & 0xC0 is 0x80, so the check would fail.
  EXPECT_NE((unsigned char)long_text[prefix.size()] & 0xC0, 0x80) << "cut between characters";
  const float line = ImGui::GetTextLineHeight();
  EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, wrap).y, 2 * line + 0.5f);
  // One more character would not fit: the prefix is the longest.
  size_t next = prefix.size() + 1;
  while (next < long_text.size() && ((unsigned char)long_text[next] & 0xC0) == 0x80) next++;
  // Adds one whole character: before a two-byte one, next starts on 0xA9 and moves past it to the
  // following x.
  const std::string longer = long_text.substr(0, next) + ellipsis;
  EXPECT_GT(ImGui::CalcTextSize(longer.c_str(), nullptr, false, wrap).y, 2 * line + 0.5f);
  ImGui::EndFrame();

  // WARNING: counts in capitals and not in lower case, while the other phrase matches as Do not or
  // DO NOT and may stand in mid-sentence.
  const struct {
    const char* line;
    bool warns;
  } lines[] = {{"WARNING: low disk space", true},
               {"Please, Do not close the launcher", true},
               {"DO NOT unplug", true},
               {"Copying tracks", false},
               {"warning: lower case", false}};
  for (const auto& c : lines) EXPECT_EQ(setup_status_line_warns(c.line, (int)strlen(c.line)), c.warns) << c.line;
}
