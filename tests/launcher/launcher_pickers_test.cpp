// The launcher's file pickers over a fake dialog: the filter check of the
// open-file pickers with its warning box, the default titles, the bad
// buffer, and the picker probe the entry runs first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/halcyn_launcher.h"
#include "launcher/launcher_pickers.h"

namespace {

// Calls the launcher's picker functions with a fake dialog and a fake warning box, both of which
// record what they were given. s_result and s_answer script what the dialog returns, and SetUp
// resets them to a successful pick of "/roms/game.sfc" with empty records. Tests then compare the
// return value, the caller's buffer and the recorded calls. The last test goes through the
// launcher's entry function, with an environment variable switching on the probe.
struct DialogCall {
  PlatformDialogKind kind;
  std::string title, filter_name, filter_pattern;
  int filters;
};
std::vector<DialogCall> s_calls;
std::string s_answer;
int s_result = 1;
std::vector<std::string> s_boxes;

// The filter is read only when n is not zero, since a picker without patterns passes none. A null
// title is recorded as "(null)" to tell it from an empty one.
int fake_dialog(PlatformDialogKind kind, const char* title, const PlatformFileFilter* f, int n, char* out,
                size_t size) {
  s_calls.push_back({kind, title ? title : "(null)", n ? f->name : "", n ? f->pattern : "", n});
  snprintf(out, size, "%s", s_result == 1 ? s_answer.c_str() : "");
  return s_result;
}
void fake_box(const char* title, const char* text) { s_boxes.push_back(std::string(title) + "|" + text); }

}  // namespace

struct LauncherPickers : testing::Test {
  void SetUp() override {
    s_calls.clear();
    s_boxes.clear();
    s_answer = "/roms/game.sfc";
    s_result = 1;
    launcher_pickers_set_dialog_for_test(fake_dialog);
    launcher_pickers_set_message_box_for_test(fake_box);
  }
  void TearDown() override {
    launcher_pickers_set_dialog_for_test(nullptr);
    launcher_pickers_set_message_box_for_test(nullptr);
    // The switch would otherwise stay on for later tests in the same process.
    unsetenv("HALCYN_UI_PICKER_SELFTEST");
  }
};

TEST_F(LauncherPickers, FilterCheckByTable) {
  const char* cue[] = {"*.cue"};
  const char* any[] = {"*.bin", "*"};
  const char* dot[] = {"*."};
  // Null, empty and star-less entries match nothing, but they do not stop the search either:
  // "*.cue" after them still accepts a.cue.
  const char* odd[] = {nullptr, "", "cue", "*.cue"};
  struct Case {
    const char* path;
    const char* const* patterns;
    int count;
    int want;
  } const cases[] = {
      {"/d/GAME.CUE", cue, 1, 1},      {"/d/game.cue.bak", cue, 1, 0}, {"/d/game", cue, 1, 0},
      {"C:\\d\\x.Cue", cue, 1, 1},     {"/d.cue/game", cue, 1, 0},     {"/d/anything.x", any, 2, 1},
      {"/d/game.", dot, 1, 0},         {"/d/game.x", dot, 1, 0},       {"/d/whatever", cue, 0, 1},
      {"/d/whatever", nullptr, 3, 1},  {"/d/a.cue", odd, 4, 1},        {"/d/a.cu", odd, 4, 0},
  };
  // Only the end of the file name counts, without regard to case, so "/d.cue/game" fails and
  // "x.Cue" behind backslashes passes. "*" accepts everything and "*." nothing, not even "game.".
  // A zero count or a null list means no filter.
  for (const Case& c : cases) EXPECT_EQ(launcher_picker_filter_accepts(c.path, c.patterns, c.count), c.want) << c.path;
}

TEST_F(LauncherPickers, RefusedTypeShowsTheWarningAndEmptiesTheBuffer) {
  const char* cue[] = {"*.cue", "*.chd"};
  char buf[256];
  s_answer = "/d/game.cue.bak";
  // The dialog itself reported success; the filter check turns that into 0, the same result as a
  // cancel, so callers must not use the buffer.
  EXPECT_EQ(launcher_try_pick_file(nullptr, cue, 2, "Discs", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(s_boxes.size(), 1u);
  EXPECT_EQ(s_boxes[0], std::string("Select file|") + kLauncherPickerRefusal);
  EXPECT_EQ(s_calls[0].filter_name, "Discs");
  EXPECT_EQ(s_calls[0].filter_pattern, "*.cue;*.chd");
  s_answer = "/d/GAME.CUE";
  EXPECT_EQ(launcher_pick_file("Disc", cue, 2, nullptr, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/d/GAME.CUE");
  // Still the one box from the refusal; an accepted file shows none.
  EXPECT_EQ(s_boxes.size(), 1u);
  // Save pickers take any name the user typed.
  s_answer = "/d/new.bak";
  EXPECT_EQ(launcher_try_pick_save_file("", cue, 2, nullptr, buf, sizeof buf), 1);
}

TEST_F(LauncherPickers, TitlesBadBuffersAndResults) {
  char buf[64];
  // A null or zero-sized buffer gives -1 from the "try" functions, but launcher_pick_rom has no
  // such result and gives 0.
  EXPECT_EQ(launcher_try_pick_file("", nullptr, 0, nullptr, buf, 0), -1);
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, nullptr, 10), -1);
  EXPECT_EQ(launcher_try_pick_folder(nullptr, buf, 0), -1);
  EXPECT_EQ(launcher_pick_rom(buf, 0), 0);
  EXPECT_TRUE(s_calls.empty()) << "no dialog for a bad buffer";

  EXPECT_EQ(launcher_pick_rom(buf, sizeof buf), 1);
  EXPECT_EQ(launcher_try_pick_file("", nullptr, 0, nullptr, buf, sizeof buf), 1);
  EXPECT_EQ(launcher_try_pick_save_file("", nullptr, 0, nullptr, buf, sizeof buf), 1);
  EXPECT_EQ(launcher_try_pick_folder("", buf, sizeof buf), 1);
  ASSERT_EQ(s_calls.size(), 4u);
  EXPECT_EQ(s_calls[0].title, "Select game file");
  EXPECT_EQ(s_calls[0].filters, 0);
  EXPECT_EQ(s_calls[1].title, "Select file");
  EXPECT_EQ(s_calls[2].title, "Save file");
  EXPECT_EQ(s_calls[2].kind, PLATFORM_DIALOG_SAVE);
  EXPECT_EQ(s_calls[3].title, "Select folder");
  EXPECT_EQ(s_calls[3].kind, PLATFORM_DIALOG_FOLDER);

  s_result = 0;
  EXPECT_EQ(launcher_try_pick_folder("x", buf, sizeof buf), 0);
  s_result = -1;
  EXPECT_EQ(launcher_try_pick_file("x", nullptr, 0, nullptr, buf, sizeof buf), -1) << "no dialog possible";
  // The plain variant folds "no dialog possible" into 0, so only the "try" variant lets a caller
  // fall back to another picker.
  EXPECT_EQ(launcher_pick_file("x", nullptr, 0, nullptr, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(LauncherPickers, ProbePrintsItsLinesAndTheEntryAnswersNoLauncher) {
  for (const char* off : {"", "0", "false"}) {
    setenv("HALCYN_UI_PICKER_SELFTEST", off, 1);
    EXPECT_EQ(launcher_file_picker_selftest(), 0) << off;
  }
  setenv("HALCYN_UI_PICKER_SELFTEST", "1", 1);
  HalcynLauncherCSettings settings{};
  HalcynLauncherCHost host{};
  host.title = "t";
  char out[256] = "";
  testing::internal::CaptureStdout();
  // With the probe on, the entry prints its lines and returns this code without showing a
  // launcher.
  EXPECT_EQ(halcyn_launcher_run_window("t", &settings, &host, ".", nullptr, out, sizeof out),
            kHalcynLauncherUnavailable);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/roms/game.sfc]\n"
            "[picker-selftest] builtin_fallback=no\n");
  s_result = 0;
  testing::internal::CaptureStdout();
  // The 1 says that the probe ran, not that a file was picked: here the dialog was cancelled.
  EXPECT_EQ(launcher_file_picker_selftest(), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("result=0 path=[]\n"), std::string::npos);
}
