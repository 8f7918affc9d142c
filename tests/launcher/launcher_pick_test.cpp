// File pick requests and the built-in browser over a temporary tree: the
// desktop dialog first and the browser when it cannot run, the ROM and BIOS
// requests, and the browser's listing, navigation and confirm rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/launcher_pick.h"
#include "tests/common/temp_dir.h"
#include "tests/common/watchdog.h"

namespace {

// Runs pick requests against a scripted desktop dialog and drives the built-in browser without
// drawing it. The dialog's result decides the path: 1 or 0 answers the callback at once, while -1
// opens the browser, whose state lives in the global g_picker. Tests write into g_picker's fields
// as typing would, call the click, navigation and confirm functions, and read answers, error text
// and listings back. Since that state is global, the fixture resets it after each test.
int s_dialog_result = -1;
int s_dialog_calls = 0;
// Hands out a path only for result 1; for a cancel (0) or a dialog that cannot run (-1) the buffer
// becomes an empty string.
int fake_dialog(PlatformDialogKind, const char*, const PlatformFileFilter*, int, char* out, size_t size) {
  s_dialog_calls++;
  snprintf(out, size, "%s", s_dialog_result == 1 ? "/chosen/game.sfc" : "");
  return s_dialog_result;
}

// Puts an environment variable back as it was.
struct EnvGuard {
  std::string name, old;
  // Kept apart from old because a variable that is set but empty must be restored as empty, not
  // removed.
  bool had;
  explicit EnvGuard(const char* n) : name(n), had(getenv(n) != nullptr) {
    // Copied into a string, since the pointer from getenv may not survive a later setenv or
    // unsetenv.
    if (had) old = getenv(n);
  }
  ~EnvGuard() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Reduces each row to "D:" or "F:" and its file name, so expected lists need not contain the
// temporary folder's path. The order of the rows is kept.
std::vector<std::string> names(const std::vector<PickerEntry>& rows) {
  std::vector<std::string> out;
  for (const PickerEntry& e : rows)
    out.push_back((e.is_dir ? "D:" : "F:") + std::filesystem::path(e.path).filename().string());
  return out;
}

}  // namespace

struct LauncherPick : testing::Test {
  TempDir dir;
  // The model reads the remembered ROM from the working folder's rom.cfg
  // first: the test's own folder holds none.
  WorkingFolder cwd{dir.path};
  TestWatchdog watchdog{"a picked file"};
  // Constructed with the fixture, so they save the values before SetUp unsets two of them, and
  // restore them only after TearDown, when the fixture is destroyed.
  EnvGuard home{"HOME"}, hint{"HALCYN_DISC_HINT"}, appimage{"HALCYN_APPIMAGE_PATH"};
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  std::vector<std::string> answers;
  // Uses dir, which is declared earlier and therefore constructed first; moving this above dir
  // would break it.
  std::string exe = dir.file("SorvexSNESHalcyn");  // no rom.cfg beside it
  void SetUp() override {
    launcher_set_exe_path_for_test(exe.c_str());
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    launcher_pickers_set_dialog_for_test(fake_dialog);
    s_dialog_result = -1;
    s_dialog_calls = 0;
    unsetenv("HALCYN_DISC_HINT");
    unsetenv("HALCYN_APPIMAGE_PATH");
  }
  void TearDown() override {
    launcher_set_exe_path_for_test(nullptr);
    launcher_pickers_set_dialog_for_test(nullptr);
    // Also drops a pending request's callback, which holds a pointer to this fixture and must not
    // outlive it.
    g_picker = BuiltinPickerState{};
    g_native_picker_failed = false;
  }
  // Records a null answer as "(null)", so a cancel cannot be confused with an empty path.
  std::function<void(const char*)> record() {
    return [this](const char* p) { answers.push_back(p ? p : "(null)"); };
  }
  void mkdir_p(const std::string& rel) { std::filesystem::create_directories(dir.file(rel)); }
  void touch(const std::string& rel) { write_text(dir.file(rel), "x"); }
  // Opens the browser directly, without asking the dialog. Mode 0 picks a file, 1 saves and 2
  // picks a folder. An empty start means the temporary folder, which keeps listings independent of
  // the machine.
  void open(int mode, std::vector<std::string> patterns = {}, std::string start = "") {
    PickRequest r;
    r.mode = mode;
    r.patterns = std::move(patterns);
    r.start_path = start.empty() ? dir.path : start;
    r.on_done = record();
    open_builtin_picker(m.get(), std::move(r));
  }
};

TEST_F(LauncherPick, DesktopFirstThenTheBrowserInTheSameCall) {
  s_dialog_result = 1;
  ui_pick_file(m.get(), "t", {"*.sfc"}, nullptr, record());
  EXPECT_EQ(answers, std::vector<std::string>{"/chosen/game.sfc"});
  s_dialog_result = 0;
  ui_pick_folder(m.get(), "f", record());
  EXPECT_EQ(answers.back(), "(null)") << "a cancel answers null once";
  EXPECT_EQ(answers.size(), 2u);
  // A cancel is the user's answer, not a failure, so it must not mark the desktop dialog as
  // broken.
  EXPECT_FALSE(g_native_picker_failed);
  // Calling an empty std::function would throw, so this line passing shows that the callback is
  // checked first.
  ui_pick(m.get(), PickRequest{});  // no callback: the answer is dropped

  s_dialog_result = -1;
  ui_pick_file(m.get(), nullptr, {}, nullptr, record());
  EXPECT_TRUE(g_native_picker_failed);
  EXPECT_TRUE(g_picker.open) << "the browser opens with the same request";
  EXPECT_STREQ(g_picker.title, "Select file");
  // Still two answers: the request is waiting in the browser, and its callback runs only when the
  // browser finishes.
  EXPECT_EQ(answers.size(), 2u);
  builtin_picker_finish(nullptr);
  EXPECT_EQ(answers.back(), "(null)");
  EXPECT_FALSE(g_picker.open);

  const int before = s_dialog_calls;
  s_dialog_result = 1;
  ui_pick_file(m.get(), nullptr, {}, nullptr, record());
  EXPECT_EQ(s_dialog_calls, before + 1) << "later requests still try the desktop first";
  EXPECT_EQ(answers.back(), "/chosen/game.sfc");
}

TEST_F(LauncherPick, DefaultTitlesAndTheBiosRequest) {
  for (int mode : {0, 1, 2}) {
    PickRequest r;
    r.mode = mode;
    open_builtin_picker(m.get(), std::move(r));
    EXPECT_STREQ(g_picker.title, mode == 0 ? "Select file" : mode == 1 ? "Save file" : "Select folder");
  }
  touch("bios.bin");
  snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", dir.file("bios.bin").c_str());
  request_bios_picker(m.get(), nullptr, false);
  EXPECT_STREQ(g_picker.title, "Select BIOS file");
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
  EXPECT_EQ(g_picker.description, "BIOS image (.bin .rom)");
  EXPECT_STREQ(g_picker.name, dir.file("bios.bin").c_str()) << "starts beside the chosen BIOS";
  EXPECT_STREQ(g_picker.folder, dir.path.c_str());
}

TEST_F(LauncherPick, RomRequestStartsAtTheRomOrAFileHint) {
  EXPECT_EQ(rom_pick_request(m.get(), "", nullptr, 0, nullptr, false).title, "Select game file");
  mkdir_p("discs");
  setenv("HALCYN_DISC_HINT", dir.file("discs").c_str(), 1);
  EXPECT_EQ(rom_pick_request(m.get(), "t", nullptr, 0, nullptr, false).start_path, "") << "a folder hint is ignored";
  touch("discs/a.cue");
  setenv("HALCYN_DISC_HINT", dir.file("discs/a.cue").c_str(), 1);
  // The null in the middle is skipped and does not end the list, so "*.smc" after it must still
  // arrive.
  const char* pats[] = {"*.sfc", nullptr, "*.smc"};
  const PickRequest r = rom_pick_request(m.get(), "t", pats, 3, "SNES", true);
  EXPECT_EQ(r.start_path, dir.file("discs/a.cue"));
  EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_TRUE(r.embedded);
  // The request comes back without a callback; the caller has to set one before passing it on if
  // it wants the answer.
  EXPECT_FALSE(r.on_done);
}

TEST_F(LauncherPick, StartFileOpensItsFolderSelected) {
  mkdir_p("roms");
  touch("roms/game.sfc");
  // Starting at a file splits it: its folder is listed, while the name field gets the full path,
  // not just "game.sfc".
  open(0, {}, dir.file("roms/game.sfc"));
  EXPECT_STREQ(g_picker.folder, dir.file("roms").c_str());
  EXPECT_STREQ(g_picker.name, dir.file("roms/game.sfc").c_str());
  EXPECT_TRUE(g_picker.focus_name);
  open(2, {}, dir.file("roms/game.sfc"));
  EXPECT_STREQ(g_picker.name, "") << "folder mode selects no file";
  // A second request replaces the first without calling it.
  open(0);
  EXPECT_TRUE(answers.empty());
}

TEST_F(LauncherPick, ListingOrderFilterAndOddEntries) {
  mkdir_p("Zeta");
  mkdir_p("beta_dir");
  touch("alpha.sfc");
  touch("Beta.sfc");
  touch("GAME.SFC");
  touch("game.sfc.bak");
  touch(".hidden.sfc");
  // The dangling link has no target to examine and is left out of every listing below. The link to
  // Zeta is followed and counts as a folder.
  symlink(dir.file("nowhere").c_str(), dir.file("broken.sfc").c_str());
  symlink(dir.file("Zeta").c_str(), dir.file("link_dir").c_str());
  // These bytes are not valid UTF-8; the name must come through the listing unchanged and without
  // an error.
  touch(std::string("bad\xff\xfe.sfc"));
  open(0, {"*.sfc", "*.smc"});
  // Folders come first and ignore the filter, then files, both sorted without regard to case:
  // "bad", "Beta", "GAME". The filter ignores case as well, so GAME.SFC passes, but game.sfc.bak
  // does not end in a wanted extension.
  EXPECT_EQ(names(builtin_picker_list()),
            (std::vector<std::string>{"D:beta_dir", "D:link_dir", "D:Zeta", "F:.hidden.sfc", "F:alpha.sfc",
                                      "F:bad\xff\xfe.sfc", "F:Beta.sfc", "F:GAME.SFC"}));
  open(2);
  EXPECT_EQ(names(builtin_picker_list()), (std::vector<std::string>{"D:beta_dir", "D:link_dir", "D:Zeta"}));
  open(0);
  // Three folders and six files, now including game.sfc.bak.
  EXPECT_EQ(builtin_picker_list().size(), 9u) << "no patterns: every file but the broken link";
}

TEST_F(LauncherPick, NavigationUpHomeAndTypedFolders) {
  mkdir_p("a/b");
  open(0, {}, dir.file("a/b"));
  builtin_picker_up();
  EXPECT_STREQ(g_picker.folder, dir.file("a").c_str());
  snprintf(g_picker.folder, sizeof g_picker.folder, "/");
  builtin_picker_up();
  EXPECT_STREQ(g_picker.folder, "/") << "Up at the root stays";
  unsetenv("HOME");
  builtin_picker_home();
  EXPECT_STREQ(g_picker.folder, "/") << "Home without HOME does nothing";
  setenv("HOME", dir.file("a").c_str(), 1);
  builtin_picker_home();
  EXPECT_STREQ(g_picker.folder, dir.file("a").c_str());
  // Stands in for typing a path and pressing Enter. The bad path stays in the field, with a
  // message and an empty list.
  snprintf(g_picker.folder, sizeof g_picker.folder, "%s", dir.file("missing").c_str());
  builtin_picker_folder_entered();
  EXPECT_STREQ(g_picker.error, "That folder does not exist or cannot be opened.");
  EXPECT_TRUE(builtin_picker_list().empty());
  builtin_picker_click({dir.file("a/b"), true});
  EXPECT_STREQ(g_picker.folder, dir.file("a/b").c_str());
  EXPECT_STREQ(g_picker.error, "") << "navigation clears the message";
  // The path has 1101 characters. It is refused whole, because a shortened one could name some
  // other folder.
  builtin_picker_click({"/" + std::string(1100, 'x'), true});
  EXPECT_STREQ(g_picker.folder, dir.file("a/b").c_str()) << "a path longer than the field is not taken";
}

TEST_F(LauncherPick, ConfirmRulesByMode) {
  touch("old.srm");
  touch("game.sfc");
  open(1);
  builtin_picker_confirm();
  EXPECT_STREQ(g_picker.error, "Type a file name to save as.");
  // A bare name is taken relative to the browser's folder, so the answer is the full path of
  // old.srm.
  snprintf(g_picker.name, sizeof g_picker.name, "old.srm");
  builtin_picker_confirm();
  EXPECT_STREQ(g_picker.error, "That file already exists. Press Overwrite to replace it.");
  EXPECT_STREQ(builtin_picker_confirm_label(), "Overwrite");
  builtin_picker_name_edited();
  EXPECT_STREQ(builtin_picker_confirm_label(), "Save here") << "typing resets the question";
  // The edit withdrew the earlier question, so this confirm only asks again; the next one, with no
  // edit in between, overwrites and closes the browser.
  builtin_picker_confirm();
  EXPECT_TRUE(answers.empty());
  builtin_picker_confirm();
  EXPECT_EQ(answers, std::vector<std::string>{dir.file("old.srm")});
  EXPECT_FALSE(g_picker.open);

  open(1);
  snprintf(g_picker.name, sizeof g_picker.name, "new.srm");
  builtin_picker_confirm();
  EXPECT_EQ(answers.back(), dir.file("new.srm")) << "a new name finishes at once";
  open(1);
  // A name that is a full path is used as it stands, and its own parent folder must exist.
  snprintf(g_picker.name, sizeof g_picker.name, "%s", dir.file("nodir/x.srm").c_str());
  builtin_picker_confirm();
  EXPECT_STREQ(g_picker.error, "That folder does not exist.");

  open(0, {"*.sfc"});
  g_picker.description = "SNES ROM";
  // This file exists but does not match "*.sfc", so existence alone is not enough to confirm. The
  // refusal names the description, or uses a general text once that is empty.
  builtin_picker_click({dir.file("old.srm"), false});
  builtin_picker_confirm();
  EXPECT_STREQ(g_picker.error, "Select an existing file matching: SNES ROM");
  g_picker.description.clear();
  builtin_picker_confirm();
  EXPECT_STREQ(g_picker.error, "Select an existing file of the right type.");
  builtin_picker_click({dir.file("game.sfc"), false});
  builtin_picker_confirm();
  EXPECT_EQ(answers.back(), dir.file("game.sfc"));

  open(2);
  // In folder mode the answer is the folder field itself, so confirm has to check that it exists
  // even when it was typed and never listed.
  snprintf(g_picker.folder, sizeof g_picker.folder, "%s", dir.file("gone").c_str());
  builtin_picker_confirm();
  EXPECT_STREQ(g_picker.error, "Open an existing folder first.");
  snprintf(g_picker.folder, sizeof g_picker.folder, "%s", dir.path.c_str());
  builtin_picker_confirm();
  EXPECT_EQ(answers.back(), dir.path);
  // One answer for each accepted confirm: old.srm, new.srm, game.sfc and the folder. The refused
  // ones called nothing.
  EXPECT_EQ(answers.size(), 4u);
}
