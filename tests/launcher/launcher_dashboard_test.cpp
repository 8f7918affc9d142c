// The dashboard, the game panel and the footer, drawn on a toolkit context
// with a built atlas and no GL: the one- and two-column layouts, the art
// height rule, the ROM verdict texts on a synthetic ROM, the browse texts,
// the footer's buttons, PLAY path and focus moves, the save panel's
// password row and memory cards, and the disc verdict block.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "base/sha256.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_footer.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "tests/env_guard.h"
#include "tests/launcher/launcher_ui_fixture.h"

namespace {

// The answer fake_commit gives: 0 refuses the commit, so PLAY reports fake_error's text, and 1
// accepts it. It is static and outlives a test, so a test has to set it before relying on it.
int s_commit_answer = 0;
int fake_commit(void*, const char*) { return s_commit_answer; }
const char* fake_error(void*) { return "mods refused"; }

}  // namespace

struct Dashboard : LauncherUiFixture {};

TEST_F(Dashboard, StackedBelow820TwoColumnsFrom820) {
  frame(819, 700);
  EXPECT_EQ(drawn_window("dash_l"), nullptr) << "stacked: no columns";
  ImGuiWindow* body = drawn_window("/body_");
  ASSERT_NE(body, nullptr);
  int panels = 0;
  // The toolkit keeps windows from earlier frames in this list, so Active is needed to count just
  // the ones drawn now. Each match adds 1 to the count.
  for (ImGuiWindow* w : GImGui->Windows) panels += w->Active && w->ParentWindow == body;
  EXPECT_EQ(panels, 2) << "the game and controller panels, straight in the body";
  frame(820, 700);
  frame(820, 700);
  ImGuiWindow* left = drawn_window("dash_l");
  ASSERT_NE(left, nullptr);
  EXPECT_FLOAT_EQ(left->Size.x, 400.0f);
  ImGuiWindow* right = drawn_window("dash_r");
  ASSERT_NE(right, nullptr);
  // The right column starts one space_m after the left column's 400, which leaves no room for a
  // further panel's gap.
  EXPECT_FLOAT_EQ(right->Pos.x, left->Pos.x + 400 + th.space_m) << "no gap for the unavailable tpak";
}

TEST_F(Dashboard, ArtHeightRule) {
  // The art gets what remains after two paddings and the reserved part: 300 - 2 * 24 - 198 = 54,
  // under the minimum of 96, so it is dropped entirely. The next call leaves exactly 96 and keeps
  // it; with 2000 the remainder is 1754 and the cap of 368 applies.
  EXPECT_EQ(game_panel_art_height(300, 24, 198), 0.0f) << "below 96: no art";
  EXPECT_EQ(game_panel_art_height(48 + 198 + 96, 24, 198), 96.0f);
  EXPECT_EQ(game_panel_art_height(2000, 24, 198), 368.0f) << "never taller than 368";
  launcher_pickers_set_dialog_for_test(nullptr);
  // The base is measured before the save path is set. The save row then adds 96, and the 20 passed
  // as the second argument comes on top.
  const float base = game_panel_reserved_height(m.get(), 0);
  m->has_sram_path = 1;
  EXPECT_EQ(game_panel_reserved_height(m.get(), 20), base + 96 + 20);
}

TEST_F(Dashboard, VerdictAndBrowseTexts) {
  char text[64];
  game_panel_verdict_text(m.get(), text, sizeof text);
  EXPECT_STREQ(text, "No ROM loaded");
  const LauncherBytes image = launcher_pattern(65536, 3);
  launcher_write_bytes(file("game.sfc"), image);
  // The second image has the same length as the expected one, so it is its content that fails the
  // check.
  launcher_write_bytes(file("other.sfc"), launcher_pattern(65536, 4));
  expect_rom(image);
  launcher_model_set_rom(m.get(), file("game.sfc").c_str());
  game_panel_verdict_text(m.get(), text, sizeof text);
  EXPECT_STREQ(text, "ROM verified");
  launcher_model_set_rom(m.get(), file("other.sfc").c_str());
  game_panel_verdict_text(m.get(), text, sizeof text);
  EXPECT_STREQ(text, "ROM not verified");

  char browse[48], title[64];
  m->media_label = "Disc";
  m->disc_count = 2;
  // The selection counts from zero while the texts count from one, so 1 reads "Disc 2".
  m->disc_selected = 1;
  game_panel_browse_text(m.get(), browse, sizeof browse);
  game_panel_pick_title(m.get(), title, sizeof title);
  EXPECT_STREQ(browse, "Browse For Disc 2");
  EXPECT_STREQ(title, "Select Disc 2");
  HalcynLauncherCHost host{};
  // A host with this callback gets a longer browse text, with " / " and more after the media
  // label. The lambda captures nothing, which lets it convert to the plain function pointer the
  // host holds.
  host.sbi_resolve = [](const char*, const char*, char*, int, char*, int) { return 0; };
  m->host = &host;
  m->disc_count = 1;
  m->media_label = "A Very Long Media Label For Discs";
  game_panel_browse_text(m.get(), browse, sizeof browse);
  // The buffer holds 48 bytes, so 47 characters and the terminator. "Browse For " is 11, the label
  // 33 and " / " 3, which puts the cut right after the separator.
  EXPECT_EQ(strlen(browse), 47u) << browse;
  EXPECT_EQ(std::string(browse), std::string("Browse For A Very Long Media Label For Discs / "));
  // The host is a local, so the model must let go of it before this scope ends.
  m->host = nullptr;
}

TEST_F(Dashboard, FooterButtonsAndPlayFailure) {
  // A fake provider whose commit fails: its error, the Mods page, no action.
  HalcynLauncherCModProvider provider{};
  provider.commit = fake_commit;
  provider.last_error = fake_error;
  m->mod_provider = &provider;
  s_commit_answer = 0;
  const LauncherBytes image = launcher_pattern(65536, 3);
  launcher_write_bytes(file("game.sfc"), image);
  expect_rom(image);
  launcher_model_set_rom(m.get(), file("game.sfc").c_str());
  ASSERT_TRUE(footer_play_enabled(m.get()));
  LauncherModPreparation prep;
  s_launch_commit = &prep;
  footer_play(m.get());
  // A refused commit copies the provider's error into the status, switches to view 4 and leaves
  // exit_action at 0, so the launcher stays open.
  EXPECT_STREQ(m->mods_status, "mods refused");
  EXPECT_EQ(m->view, 4);
  EXPECT_EQ(m->exit_action, 0);
  // The same model is played again with the commit accepted. The earlier refusal leaves nothing
  // behind that blocks a retry.
  s_commit_answer = 1;
  footer_play(m.get());
  EXPECT_EQ(m->exit_action, 1);

  char tip[128];
  m->rom_chosen = 0;
  footer_play_disabled_tip(m.get(), tip, sizeof tip);
  EXPECT_STREQ(tip, "Select a verified ROM first");
  // A verified ROM held back by a patch row with no patch file.
  m->rom_chosen = 1;
  // These three settings together hold PLAY back: the host offers patching, the patch is switched
  // on and its path is empty. The ROM itself is fine, so the tip has to name the patch.
  m->offers_rom_patch = 1;
  m->settings.rom_patch_enabled = 1;
  m->settings.rom_patch_path[0] = 0;
  EXPECT_FALSE(footer_play_enabled(m.get()));
  footer_play_disabled_tip(m.get(), tip, sizeof tip);
  EXPECT_STREQ(tip, "Select a ROM patch file first, or turn the patch off");
}

TEST_F(Dashboard, FooterLayoutByViewAndMode) {
  m->rom_chosen = 0;
  EXPECT_TRUE(footer_item_at(105, "##play"));
  m->view = 8;
  EXPECT_FALSE(footer_item_at(105, "##play")) << "no PLAY on the netplay mode page";
  m->view = 0;
  m->close_continues = 1;
  // The position skips the first button's 210 and a gap of 12, then goes 85 into the second
  // button. QUIT GAME and NETPLAY share this place, which is why the same x is probed for both.
  EXPECT_TRUE(footer_item_at(210 + 12 + 85, "QUIT GAME"));
  m->netplay_enabled = 1;
  EXPECT_FALSE(footer_item_at(210 + 12 + 85, "NETPLAY")) << "no NETPLAY over a running game";
  m->close_continues = 0;
  EXPECT_TRUE(footer_item_at(210 + 12 + 85, "NETPLAY"));
  // The lobby browser below 708 wide: one Actions button at the left.
  m->view = 3;
  EXPECT_TRUE(footer_item_at(700 - 48 - 80, "Actions##np_footer", 700, 600));
  // The rule is the footer's own width: the window less its padding.
  EXPECT_FALSE(footer_item_at(95, "Join Direct", 755, 600));
  EXPECT_TRUE(footer_item_at(95, "Join Direct", 756, 600));
}

TEST_F(Dashboard, SaveRowWithoutASaveFile) {
  const std::string srm = file("game.srm");
  m->has_sram_path = 1;
  m->sram_path = srm.c_str();
  char label[256];
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  // Fitting the label means measuring text, and the toolkit has a current font for that only once
  // a frame has begun.
  ImGui::NewFrame();
  save_row_label(m.get(), 400, label, sizeof label);
  EXPECT_STREQ(label, "no save yet");
  // The save file appears in the middle of the frame and the next label already names it, so the
  // file is looked up on each call rather than remembered.
  launcher_write_bytes(srm, LauncherBytes(8192, 0));
  save_row_label(m.get(), 400, label, sizeof label);
  EXPECT_STREQ(label, "game.srm");
  // The width is exactly that of "gam" plus the ellipsis, so one more letter would not fit. With a
  // width of 1 not even the ellipsis fits, yet it is still given, so the label does not end up
  // empty.
  save_row_label(m.get(), ImGui::CalcTextSize("gam\xE2\x80\xA6").x, label, sizeof label);
  EXPECT_STREQ(label, "gam\xE2\x80\xA6") << "cut with an ellipsis to fit";
  save_row_label(m.get(), 1, label, sizeof label);
  EXPECT_STREQ(label, "\xE2\x80\xA6");
  ImGui::EndFrame();
  // The save is removed again so that the Clear check below starts without one.
  std::remove(srm.c_str());

  // Whether Import or Clear takes the pointer as an enabled button.
  auto hovered = [&](const char* label_id, float x) {
    bool hit = false;
    // The toolkit works out the hovered window from windows already submitted in an earlier frame,
    // so a single frame would miss the button. The answer of the last pass counts.
    for (int i = 0; i < 3; i++) {
      ImGui::GetIO().MousePos = ImVec2(x, 24 + 15);
      ImGui::GetIO().DisplaySize = ImVec2(800, 600);
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 200));
      ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoTitleBar);
      draw_save_row(m.get(), &th);
      // The id is derived from the current window's id stack, so it has to be taken between Begin
      // and End.
      const ImGuiID id = ImGui::GetID(label_id);
      ImGui::End();
      ImGui::Render();
      // A disabled button can still own the hovered id, so the disabled flag is what separates
      // Import from Clear here.
      hit = GImGui->HoveredId == id && !GImGui->HoveredIdDisabled;
    }
    return hit;
  };
  // The 600 wide window less 24 of padding on each side leaves 552. Two buttons of 84 and one gap
  // are right-aligned in it, and 42 is half a button, so both positions are button centres.
  const float import_x = 24 + 552 - 168 - th.space_s + 42;
  const float clear_x = import_x + 84 + th.space_s;
  EXPECT_TRUE(hovered("Import", import_x)) << "Import stays enabled";
  EXPECT_FALSE(hovered("Clear", clear_x)) << "Clear is disabled without a save";
  launcher_write_bytes(srm, LauncherBytes(8192, 0));
  EXPECT_TRUE(hovered("Clear", clear_x));
}

// ---- Memory cards and the password row (other consoles' hosts) ----

TEST_F(Dashboard, MemoryCardLayoutPictureAndName) {
  // A card is at most 300 wide. Two need 2 * 300 + 8 = 608, so 608 gives two per row and 300 gives
  // one. Narrower space shrinks the card to fit, and a single slot stays at 300 even with 700
  // free.
  const struct {
    float avail;
    int slots;
    float width;
    int per_row;
  } cases[] = {{300, 2, 300, 1}, {608, 2, 300, 2}, {250, 2, 250, 1}, {700, 1, 300, 1}, {200, 1, 200, 1}};
  for (const auto& c : cases) {
    float w;
    int n;
    memcard_layout(c.avail, 8, c.slots, &w, &n);
    EXPECT_EQ(w, c.width) << c.avail << " " << c.slots;
    EXPECT_EQ(n, c.per_row) << c.avail << " " << c.slots;
  }
  float w, h;
  memcard_picture_size(false, 500, 500, &w, &h);
  EXPECT_FLOAT_EQ(h, 108);
  // For this shape the height is held between 92 and 200, and the width follows from it: 0.902439
  // * 200 is about 180.5.
  memcard_picture_size(true, 400, 500, &w, &h);
  EXPECT_FLOAT_EQ(h, 200) << "at most 200";
  EXPECT_FLOAT_EQ(w, 0.902439f * 200);
  memcard_picture_size(true, 400, 150, &w, &h);
  EXPECT_FLOAT_EQ(h, 92) << "at least 92";

  // The profile is copied so that the shared one stays unchanged. The model keeps a pointer to the
  // copy, so later edits to its slot count take effect at once.
  LauncherSystemProfile three = *launcher_profile_for_system("PLAYSTATION");
  three.memcard_slots = 3;
  m->profile = &three;
  EXPECT_EQ(memcard_slot_count(m.get()), 2) << "a profile declaring 3 slots draws 2";
  three.memcard_slots = 1;
  EXPECT_EQ(memcard_slot_count(m.get()), 1);
  char name[64];
  // Slots count from zero, so slot 1 without a path is named "Memory Card 2". A slot with a path
  // shows the file name alone.
  memcard_name(m.get(), 1, name, sizeof name);
  EXPECT_STREQ(name, "Memory Card 2");
  snprintf(m->settings.memcard_path[0], 512, "%s", "/cards/slot1.mcd");
  memcard_name(m.get(), 0, name, sizeof name);
  EXPECT_STREQ(name, "slot1.mcd");
  m->memcard_inspected[0] = 1;
  // The used blocks are a bit mask with one bit per block; 0x7FFF has its low 15 bits set.
  m->memcard_used_mask[0] = 0x7FFF;
  EXPECT_EQ(__builtin_popcount(launcher_model_memcard_blocks_used(m.get(), 0)), 15) << "a full card";
}

TEST_F(Dashboard, MemoryCardPanelDrawsTwoCards) {
  LauncherSystemProfile cards = *launcher_profile_for_system("PLAYSTATION");
  // The panel list ends with a null pointer instead of carrying a count.
  static const char* const kPanels[] = {"game", "controller", "save", nullptr};
  cards.dashboard_panels = kPanels;
  cards.memcard_slots = 3;
  m->profile = &cards;
  // The card checks depend on this profile's save kind, so a change there stops the test here
  // rather than in a confusing draw check.
  ASSERT_EQ(cards.save_kind, 2);
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_TRUE(auto_child_drawn("mcp0"));
  EXPECT_TRUE(auto_child_drawn("mcp1"));
  EXPECT_FALSE(auto_child_drawn("mcp2"));
  EXPECT_FALSE(g_save_fill_h) << "the panel clears the fill flag";
}

TEST_F(Dashboard, PasswordRowEditsAndCommits) {
  HalcynLauncherCHost host{};
  const std::string text = file("password.txt");
  // The host keeps only the pointer, so the string must stay alive and unchanged while the host is
  // in use.
  host.password_text_file = text.c_str();
  m->host = &host;
  EXPECT_TRUE(save_row_has_content(m.get())) << "a password record alone gives the row content";
  const float base = game_panel_reserved_height(m.get(), 0);
  host.password_text_file = nullptr;
  // Without the password file the reserved height drops by 96, the same amount a save path adds:
  // the password row alone takes up the save row's space.
  EXPECT_EQ(game_panel_reserved_height(m.get(), 0), base - 96);
  host.password_text_file = text.c_str();

  // Draws the row for one frame with the given pointer position and button state. The window has
  // the same place and size as in the save-row test, so the positions below can be computed from
  // its 552 of content width.
  auto row_frame = [&](ImVec2 mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    io.DisplaySize = ImVec2(800, 600);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 200));
    ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoTitleBar);
    draw_save_row(m.get(), &th);
    ImGui::End();
    ImGui::Render();
  };
  // A button reacts to a press and release over itself, and hover depends on the frame before, so
  // a click takes three frames: arrive, press, release.
  auto click = [&](ImVec2 at) {
    row_frame(at, false);
    row_frame(at, true);
    row_frame(at, false);
  };
  // "Edit" at the right edge opens the entry; typing and "Save" write the
  // host's text file and reload the shown password.
  click(ImVec2(24 + 552 - 42, 24 + 15));
  const ImVec2 entry(24 + th.space_l + 40, 24 + 15);
  click(entry);
  // Typed characters are queued and read by the next frame, so the entry must already have the
  // focus from the click above and needs frames afterwards to take them in.
  ImGui::GetIO().AddInputCharactersUTF8("1234-5678");
  row_frame(entry, false);
  row_frame(entry, false);
  // The entry takes what two buttons of 84 and two gaps leave, but at least 80. Save is the first
  // button after it, so its centre is one gap and 42 past the entry's end.
  const float entry_w = std::max(80.0f, 552 - 168 - 2 * th.space_s);
  click(ImVec2(24 + th.space_l + entry_w + th.space_s + 42, 24 + 15));
  // The file gets a closing newline that the password shown in the model does not have.
  EXPECT_EQ(read_text(text), "1234-5678\n");
  EXPECT_STREQ(m->password_text, "1234-5678");
  m->host = nullptr;
}

// ---- The disc verdict block ----

TEST_F(Dashboard, DiscVerdictLineByState) {
  // The first row has a good status but no chosen disc, and the missing choice wins. Statuses 0
  // and 7 show that values outside 1 to 3 share the "not recognized" line and its icon.
  const struct {
    int chosen, status;
    const char* text;
    int icon;
  } cases[] = {{0, 1, "No disc selected", 3},       {1, 1, "Disc verified", 0},
               {1, 2, "Disc verified (warnings)", 1}, {1, 3, "Disc verification failed", 2},
               {1, 0, "Disc not recognized", 3},      {1, 7, "Disc not recognized", 3}};
  for (const auto& c : cases) {
    m->rom_chosen = (uint8_t)c.chosen;
    m->disc_identity.status = c.status;
    const char* text;
    EXPECT_EQ(disc_verdict_line(m.get(), &text), c.icon) << c.text;
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(Dashboard, DiscChecklistRows) {
  // Five entries are the most this test expects: four fixed rows, plus the tracks row once
  // checks_disc_tracks is set.
  DiscChecklistRow rows[5];
  m->rom_chosen = 0;
  ASSERT_EQ(disc_checklist_rows(m.get(), rows), 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_STREQ(rows[i].value, "\xE2\x80\x94") << rows[i].key;
    EXPECT_EQ(rows[i].mark, -1) << "no marks without a disc";
  }
  m->rom_chosen = 1;
  snprintf(m->disc_identity.game_id, sizeof m->disc_identity.game_id, "%s", "SLUS-00001");
  m->disc_iso_header_ok = 1;
  m->disc_sbi_state = 1;
  m->checks_disc_tracks = 1;
  snprintf(m->disc_tracks_message, sizeof m->disc_tracks_message, "%s", "Track 2 is missing");
  ASSERT_EQ(disc_checklist_rows(m.get(), rows), 5);
  // A mark of 1 is a pass, 0 a failure and -1 no mark. The region was left empty, so it shows a
  // dash and fails. The tracks row shows a dash as well, because no track count is set yet,
  // although there is a message.
  const struct {
    const char* key;
    const char* value;
    int mark;
  } want[] = {{"Serial", "SLUS-00001", 1},
              {"Region", "\xE2\x80\x94", 0},
              {"ISO header", "OK", 1},
              {"SBI File", "Missing", 0},
              {"Tracks", "\xE2\x80\x94", 0}};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(rows[i].key, want[i].key);
    EXPECT_STREQ(rows[i].value, want[i].value) << want[i].key;
    EXPECT_EQ(rows[i].mark, want[i].mark) << want[i].key;
  }
  // State 0 means the SBI check does not apply, which reads "N/A" without a mark, unlike the
  // "Missing" of state 1. With a count and the ok flag set, the tracks row shows the number 3 and
  // passes.
  m->disc_sbi_state = 0;
  m->disc_track_count = 3;
  m->disc_tracks_ok = 1;
  disc_checklist_rows(m.get(), rows);
  EXPECT_STREQ(rows[3].value, "N/A");
  EXPECT_EQ(rows[3].mark, -1);
  EXPECT_STREQ(rows[4].value, "3");
  EXPECT_EQ(rows[4].mark, 1);
}

TEST_F(Dashboard, DiscPanelBiosNoticeAndMsu1Offer) {
  // A disc profile with two discs and a missing BIOS draws its blocks.
  HalcynLauncherCHost host{};
  host.bios_label = "PlayStation BIOS";
  host.discs[0].default_path = "/discs/d1.cue";
  host.discs[1].default_path = "/discs/d2.cue";
  m->host = &host;
  LauncherSystemProfile disc = *launcher_profile_for_system("PLAYSTATION");
  disc.verdict_layout = 1;
  m->profile = &disc;
  m->disc_count = 2;
  m->disc_selected = 0;
  m->uses_bios = 1;
  m->bios_ready = 0;
  // The base already includes the two discs and the BIOS notice, so the difference below is the
  // offer's own height of 198.
  const float base = game_panel_reserved_height(m.get(), 0);
  m->msu1_patch_offer = 1;
  EXPECT_EQ(game_panel_reserved_height(m.get(), 0), base + 198);
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_TRUE(auto_child_drawn("msu1_patch_block"));
  m->msu1_patch_offer = 0;
  // Drawing again with the offer withdrawn shows that the block follows the flag on each frame.
  frame(1100, 880);
  EXPECT_FALSE(auto_child_drawn("msu1_patch_block"));
  // The host is local to this test, so the model's pointer to it is cleared before it goes.
  m->host = nullptr;
}

TEST_F(Dashboard, RomPatchRowOnlyForPatchingHosts) {
  // Draws only the patch row in a window of its own and reports whether its child window appeared,
  // so the result does not depend on the rest of the page.
  auto drawn = [&]() {
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    ImGui::NewFrame();
    ImGui::Begin("mods");
    draw_rom_patch(m.get(), &th);
    ImGui::End();
    ImGui::Render();
    return drawn_window("##rom_patch") != nullptr;
  };
  EXPECT_FALSE(drawn());
  m->offers_rom_patch = 1;
  EXPECT_TRUE(drawn());
  EXPECT_EQ(drawn_window("##rom_patch")->Size.y, 170.0f);
}

TEST_F(Dashboard, DisabledPlayOpensTheSetupWizardOfASetupHost) {
  m->rom_chosen = 0;
  ASSERT_FALSE(footer_play_enabled(m.get()));
  for (int wizard = 0; wizard < 2; wizard++) {
    m->offers_setup_wizard = (uint8_t)wizard;
    // Cleared on both passes, so an open wizard can only come from this pass's click.
    m->setup_wizard_open = 0;
    // This check also leaves the pointer over the disabled PLAY, and the press and release below
    // rely on that. They are two separate frames because the click completes on release.
    ASSERT_TRUE(footer_item_at(105, "##play"));
    ImGui::GetIO().MouseDown[0] = true;
    frame(1100, 880);
    ImGui::GetIO().MouseDown[0] = false;
    frame(1100, 880);
    EXPECT_EQ(m->setup_wizard_open, wizard) << "only a host with the wizard opens it";
    EXPECT_EQ(m->exit_action, 0);
  }
}

// ---- Footer focus ----

TEST_F(Dashboard, StartMovesFocusAlongTheFooterButtons) {
  m->netplay_enabled = 1;  // NETPLAY and PLAY
  frame(1100, 880);
  ImGuiWindow* win = drawn_window("##launcher");
  ASSERT_NE(win, nullptr);
  // The request is made outside a frame and is acted on while frames are drawn, so the focused id
  // is read after two of them.
  auto press = [&]() {
    footer_request_focus_next();
    frame(1100, 880);
    frame(1100, 880);
    return GImGui->NavId;
  };
  const ImGuiID first = press();
  ASSERT_NE(first, 0u);
  const ImGuiID second = press();
  EXPECT_NE(second, first);
  EXPECT_EQ(press(), first) << "the last button wraps to the first";
  // Which button gets the focus first is left open; one of the two has to be NETPLAY.
  EXPECT_TRUE(second == win->GetID("NETPLAY") || first == win->GetID("NETPLAY"));
  // An open popup keeps the focus where it is.
  m->skip_confirm_open = 1;
  frame(1100, 880);
  frame(1100, 880);
  // Opening the popup may itself move the focus, so the id to compare with is taken after the
  // popup has been drawn.
  const ImGuiID held = GImGui->NavId;
  footer_request_focus_next();
  frame(1100, 880);
  frame(1100, 880);
  EXPECT_EQ(GImGui->NavId, held);
  m->skip_confirm_open = 0;
}

// A browser whose modal was drawn and is then confirmed outside any frame
// (by a script or another page's call) finishes without touching the
// toolkit.
TEST_F(Dashboard, BrowserConfirmedOutsideAFrameAfterItsModalWasDrawn) {
  std::string chosen;
  PickRequest request;
  request.mode = 2;
  request.start_path = dir.path;
  // A null path is turned into an empty string, since a std::string cannot be built from null. The
  // final check then tells a real choice from a cancel.
  request.on_done = [&](const char* path) { chosen = path ? path : ""; };
  open_builtin_picker(m.get(), request);
  frame(1100, 880);
  ASSERT_NE(drawn_window("##builtin_picker_modal"), nullptr);
  // With no current context, a toolkit call inside the confirm would work on a null context and
  // crash. The context is put back straight afterwards for the rest of the test and the fixture.
  ImGui::SetCurrentContext(nullptr);
  builtin_picker_confirm();
  ImGui::SetCurrentContext(ctx);
  EXPECT_FALSE(g_picker.open);
  // The callback has already run when the confirm returns; no further frame is drawn to deliver
  // the choice.
  EXPECT_FALSE(chosen.empty());
}

// One browse button opens whatever picker there is: the desktop's, or with
// none on PATH the built-in browser, said by a line under it. Only when the
// desktop's picker failed to run is the built-in one offered beside it.
TEST_F(Dashboard, OneBrowseButtonUnlessTheDesktopPickerFailed) {
  // With PATH pointing nowhere, a picker installed on the machine running the test cannot change
  // the result.
  EnvGuard path("PATH", "/nonexistent");
  // Counts the browse buttons in the recorded text, which is searched without spaces between the
  // words. Each search starts one character past the last match, so the loop moves on and ends.
  auto buttons = [&] {
    const std::string s = text;
    size_t n = 0;
    for (size_t at = s.find("BrowseForROM"); at != std::string::npos; at = s.find("BrowseForROM", at + 1)) n++;
    return n;
  };
  // The button count goes up to two only for a desktop picker that exists but failed. Having none
  // at all keeps the single button and explains itself in the note.
  struct Case {
    bool desktop, failed;
    size_t buttons;
    const char* note;
  } const cases[] = {
      {true, false, 1, nullptr},
      {false, false, 1, "No desktop file picker (zenity/kdialog): Browse opens the built-in one."},
      {true, true, 2, "The desktop file picker could not run."},
  };
  for (const Case& c : cases) {
    launcher_pickers_set_dialog_for_test(c.desktop ? page_dialog : nullptr);
    g_native_picker_failed = c.failed;
    frame();
    frame();
    EXPECT_EQ(buttons(), c.buttons) << c.desktop << c.failed << "\n" << text;
    if (c.note) { EXPECT_TRUE(shows(c.note)) << c.note; }
    if (!c.note) { EXPECT_FALSE(shows("Browse opens the built-in one.")) << "no note with a desktop picker"; }
  }

  // Without a desktop picker the one button opens the built-in browser.
  launcher_pickers_set_dialog_for_test(nullptr);
  // The last row left the failure flag set. Clearing it brings back the case with a single button,
  // so the lookup below has just one to find.
  g_native_picker_failed = false;
  frame();
  ImVec2 at;
  ASSERT_NE(window("/game_"), nullptr);
  ASSERT_TRUE(find("/game_", id_in(window("/game_"), {}, "Browse For ROM"), &at)) << text;
  click(at);
  frame();
  EXPECT_TRUE(g_picker.open) << "the built-in browser";
  // The scripted dialog records the titles it is asked for, so an empty list shows that the click
  // went only to the built-in browser.
  EXPECT_TRUE(dialog.titles.empty()) << "no desktop dialog was asked";
}
