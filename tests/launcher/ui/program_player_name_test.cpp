// The player-name window of the program's lobby browser, on a private X
// server, as a player fills it in: each name typed into the field and
// saved with Return, the window read back after it. A name is taken or
// refused alike in capitals and in small letters.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"

namespace {

// At 1100 x 880: the dialog's field (its right end, so a click puts the
// cursor after the text) and the header's button that opens the dialog.
const char kField[] = "click:690,445;";
const char kOpen[] = "click:875,49;";
const char kRefused[] = "That name can't be used. Please pick another";

struct ProgramPlayerName : SharedXvfbTest<ProgramPlayerName> {
  TempDir dir;
  std::string exe;
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (IsSkipped()) return;
    exe = place_program(SORVEX_TEST_PROGRAM, dir);
    ASSERT_FALSE(exe.empty());
    write_text(dir.file("launcher-window.ini"), "logical_width=1100\nlogical_height=880\n");
  }
};

}  // namespace

TEST_F(ProgramPlayerName, ANameIsTakenOrRefusedAlikeInCapitalsAndSmallLetters) {
  const struct {
    const char* name;
    bool taken;
  } names[] = {
      {"SHITHEAD", false}, {"shithead", false}, {"YOU ASS", false}, {"CASSANDRA", true},
      {"Cassandra", true}, {"BASSIST", true},   {"GLASSWING", true}, {"glasswing", true},
  };
  // With no name yet the browser opens the dialog itself. A name the
  // dialog refuses stays in the field; one it takes closes the dialog,
  // which the header's button opens again, the name in the field.
  std::string script = "view:netplay;wait:5;";
  bool open = true;
  for (size_t i = 0; i < std::size(names); i++) {
    if (!open) script += std::string(kOpen) + "wait:3;";
    script += kField + std::string("wait:2;");
    for (int k = 0; k < 12; k++) script += "key:Backspace;wait:1;";  // one key a frame, or ImGui drops the rest
    script += std::string("text:") + names[i].name + ";wait:2;key:Return;wait:3;texts:n" + std::to_string(i) + ";";
    open = !names[i].taken;
  }
  script += "quit";
  const ProgramRun run = run_program(
      exe, {}, dir.path, {{"SDL_AUDIODRIVER", "dummy"}, {"HNET_CHAT_FILTER", nullptr}, {"LNG_SCRIPT", script.c_str()}});
  ASSERT_EQ(run.status, 0) << run.err;

  for (size_t i = 0; i < std::size(names); i++) {
    SCOPED_TRACE(names[i].name);
    // What the window drew after the name was saved.
    std::string drawn;
    const std::regex line("\\[dbg\\] text: n" + std::to_string(i) + ": [0-9]+,([0-9]+): ([^\\n]*)");
    bool in_header = false;
    for (std::sregex_iterator it(run.err.begin(), run.err.end(), line), end; it != end; ++it) {
      drawn += (*it)[2].str() + "\n";
      if (std::stoi((*it)[1]) < 70 && (*it)[2].str() == names[i].name) in_header = true;
    }
    ASSERT_FALSE(drawn.empty()) << run.err;
    EXPECT_EQ(drawn.find(kRefused) == std::string::npos, names[i].taken) << drawn;
    EXPECT_EQ(in_header, names[i].taken) << "the header names the player\n" << drawn;
  }
  EXPECT_NE(read_text(dir.file("config.ini")).find("PlayerName = glasswing"), std::string::npos)
      << read_text(dir.file("config.ini"));
}
