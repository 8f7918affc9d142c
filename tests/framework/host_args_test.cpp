// Framework command line: what it takes out of the list, what it leaves for
// the game, its messages and the usage text.
#include "framework/host_args.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/interp/tier2_capture.h"

namespace {

// Everything a test wants to know about one run of the parser: its return code, the filled-in
// options, the words it left in the list, and what it printed to stderr. parse() fills it, so the
// tests can compare plain values without handling argc and argv themselves.
struct Parsed {
  int rc;
  SnesHostArgs args;
  std::vector<std::string> rest;
  std::string err;
};

// Builds a C-style argument list around the given words, with "game" as the program name and a
// closing null pointer. The parser gets the addresses of both the count and the list pointer, so
// what it leaves behind is read back through those two and not through the vector built here.
Parsed parse(std::vector<const char*> words) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("game"));
  for (const char* w : words) argv.push_back(const_cast<char*>(w));
  argv.push_back(nullptr);
  // The closing null is not counted: four words make a vector of six entries and an argc of 5.
  int argc = (int)argv.size() - 1;
  char** list = argv.data();
  Parsed p;
  testing::internal::CaptureStderr();
  p.rc = sneshalcyn_host_args_parse(&argc, &list, &p.args);
  p.err = testing::internal::GetCapturedStderr();
  // Starts at 1 because entry 0 is the program name, which is not an argument.
  for (int i = 1; i < argc; i++) p.rest.push_back(list[i]);
  // Parsing a coverage option changes state kept outside SnesHostArgs, so it is put back here.
  // Otherwise one test's options would still be in force in the next.
  tier2_capture_reset_state();
  return p;
}

// Gives the absolute form of a bare file name, because the parser stores the ROM path in absolute
// form even when the command line gave a relative one.
std::string cwd_path(const char* name) {
  char buf[1024];
  return std::string(getcwd(buf, sizeof buf)) + "/" + name;
}

// Only the first positional word is taken as the ROM, so extra.sfc stays in the list next to the
// unknown --foo. Parsing still succeeds; it is the separate reject step that turns the leftover
// option into an error.
TEST(HostArgs, TakesItsOwnOptionsAndLeavesTheRest) {
  Parsed p = parse({"game.sfc", "--paused", "--foo", "extra.sfc"});
  ASSERT_EQ(p.rc, 1);
  EXPECT_EQ(std::string(p.args.rom), cwd_path("game.sfc"));
  EXPECT_EQ(p.args.paused, 1);
  EXPECT_EQ(p.rest, (std::vector<std::string>{"--foo", "extra.sfc"}));
  std::vector<char*> left = {const_cast<char*>("game"), const_cast<char*>("--foo"), const_cast<char*>("extra.sfc")};
  testing::internal::CaptureStderr();
  EXPECT_EQ(sneshalcyn_host_args_reject_unknown(3, left.data(), nullptr, nullptr), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with a start position of 0 can match only at the very beginning, so this is a prefix
  // test; the rest of the usage text may follow.
  EXPECT_EQ(err.rfind("unknown option: --foo\n\nusage: game [options] [<rom>]\n\n", 0), 0u) << err;
}

TEST(HostArgs, Cases) {
  struct Case {
    const char* what;
    std::vector<const char*> words;
    int rc;
    const char* err_start;
  } cases[] = {
      {"--config last", {"--config"}, 0, "--config requires a path\n\nusage: game [options] [<rom>]"},
      {"help wins over the exclusive pair", {"--launcher", "-h", "--no-launcher"}, 1, ""},
      {"exclusive pair", {"--launcher", "--no-launcher"}, 0, "--launcher and --no-launcher are mutually exclusive\n\n"},
      {"coverage maybe", {"--coverage-capture=maybe"}, 0, "--coverage-capture requires on or off\n"},
      {"--rom over the positional", {"--rom", "a.sfc", "b.sfc"}, 1, "note: --rom a.sfc overrides the positional ROM b.sfc\n"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.words);
    EXPECT_EQ(p.rc, c.rc) << c.what;
    EXPECT_EQ(p.err.rfind(c.err_start, 0), 0u) << c.what << ": " << p.err;
  }
  // The help request stands between two options that exclude each other, yet the parse succeeds
  // and the help field is set.
  Parsed help = parse({"--launcher", "-h", "--no-launcher"});
  EXPECT_EQ(help.args.help, 1);
  Parsed cov = parse({"--coverage-capture=off", "--expose-coverage-mod"});
  EXPECT_EQ(cov.args.coverage_capture, 0);
  EXPECT_EQ(cov.args.expose_coverage_mod, 1);
  Parsed rom = parse({"--rom", "a.sfc", "b.sfc"});
  EXPECT_EQ(std::string(rom.args.rom), cwd_path("a.sfc"));
  EXPECT_EQ(rom.rest, std::vector<std::string>{});  // b.sfc was taken as the positional ROM
  // A lone "-" stays for the game and is no option.
  Parsed dash = parse({"-"});
  EXPECT_EQ(dash.rest, std::vector<std::string>{"-"});
  std::vector<char*> left = {const_cast<char*>("game"), const_cast<char*>("-")};
  EXPECT_EQ(sneshalcyn_host_args_reject_unknown(2, left.data(), nullptr, nullptr), 1);
}

// Calls the parser directly and not through parse(), because that helper resets the capture state
// before returning and the two queries below would then see nothing.
TEST(HostArgs, ConfiguresCoverageCapture) {
  std::vector<char*> argv = {const_cast<char*>("game"), const_cast<char*>("--expose-coverage-mod"),
                             const_cast<char*>("--coverage-capture=on"), nullptr};
  int argc = 3;
  char** list = argv.data();
  SnesHostArgs a;
  ASSERT_EQ(sneshalcyn_host_args_parse(&argc, &list, &a), 1);
  EXPECT_EQ(tier2_capture_exposed(), 1);
  EXPECT_EQ(tier2_capture_enabled(), 1);
  // Done by hand here, since the helper that normally does it was bypassed.
  tier2_capture_reset_state();
}

TEST(HostArgs, UsageTextByteForByte) {
  testing::internal::CaptureStderr();
  // With no program name the usage line shows <game>, and the second argument is appended
  // unchanged after the last built-in option.
  sneshalcyn_host_args_usage(nullptr, "  --extra   the game's own\n");
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "usage: <game> [options] [<rom>]\n\n"
            "  <rom>                 ROM to run. Optional: the launcher or a\n"
            "                        cached rom.cfg supplies one otherwise.\n"
            "  --rom <path>          the same thing under a flag, for callers\n"
            "                        that build a command line programmatically.\n"
            "  --no-launcher         boot straight into the game.\n"
            "  --launcher            force the launcher even with a ROM given.\n"
            "  --config <path>       use this config.ini instead of anchoring to\n"
            "                        the executable's directory.\n"
            "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
            "  --coverage-capture=on|off override capture for this run.\n"
            "  --paused              start paused.\n"
            "  --script <path>       run an input script.\n"
            "  --framedump <dir>     write frames to this directory.\n"
            "  --resume-state <path> load this save state before the first frame,\n"
            "                        then delete it (the in-game launcher's restart).\n"
            "  --help, -h            this message.\n"
            "  --extra   the game's own\n");
}

}  // namespace
