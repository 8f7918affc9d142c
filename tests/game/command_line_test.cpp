#include "game/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
  int rc;
  SorvexCommandLine cmd;
  std::string err;
};

Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "SorvexSNESHalcyn");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  Parsed p{};
  p.cmd.selection = SorvexDefaultSelection();
  testing::internal::CaptureStderr();
  p.rc = SorvexParseCommandLine((int)argv.size(), argv.data(), &p.cmd);
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

unsigned byte_of(SorvexVersusKey k, int b) { return (unsigned)((k >> (8 * b)) & 0xFF); }

}  // namespace

TEST(CommandLine, ExitCodesAndLines) {
  const std::string usage = "usage: SorvexSNESHalcyn [--launcher]";
  const std::string invalid = "Invalid local race selection\n";
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err_prefix;  // "" means nothing printed
  } cases[] = {
      {{}, 0, ""},
      {{"game.sfc"}, 0, ""},
      {{"--", "-odd.sfc"}, 0, ""},
      {{"a.sfc", "b.sfc"}, 2, usage},
      {{"--unknown"}, 2, usage},
      {{"a.sfc", "--", "b.sfc"}, 2, usage},
      {{"--", "a.sfc", "b.sfc"}, 2, usage},
      {{"--players", "5"}, 2, ""},
      {{"--players", "2x"}, 2, ""},
      {{"--players", ""}, 2, ""},
      {{"--players", "1"}, 2, ""},
      {{"--players"}, 2, usage},
      {{"--players", "4"}, 0, ""},
      {{"--course", "65535"}, 2, invalid},
      {{"--course", "65534"}, 0, ""},
      {{"--course", ""}, 2, invalid},
      {{"--course", "-1"}, 2, invalid},
      {{"--course"}, 2, usage},
      {{"--p2-machine", "12"}, 2, invalid},
      {{"--p4-machine", "11"}, 0, ""},
      {{"--p5-machine", "1"}, 2, usage},
      {{"--launcher", "--compare-mode7", "--profile-mode7", "--local-2p"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += "[" + a + "]";
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.rc, c.rc) << joined;
    if (c.err_prefix.empty()) EXPECT_EQ(p.err, "") << joined;
    else EXPECT_EQ(p.err.compare(0, c.err_prefix.size(), c.err_prefix), 0) << joined << ": " << p.err;
  }
}

TEST(CommandLine, SelectionAndFlags) {
  Parsed p = parse({"--course", "7"});
  EXPECT_FALSE(p.cmd.versus_requested) << "a course alone does not start versus";
  EXPECT_EQ(p.cmd.selection & 0xFFFF, 7u);

  p = parse({"--players", "3", "--p1-machine", "9", "--p4-machine", "11", "rom.sfc"});
  ASSERT_EQ(p.rc, 0);
  EXPECT_TRUE(p.cmd.versus_requested);
  EXPECT_TRUE(p.cmd.players_given);
  EXPECT_EQ(byte_of(p.cmd.selection, 6), 3u);
  EXPECT_EQ(byte_of(p.cmd.selection, 2), 9u);
  EXPECT_EQ(byte_of(p.cmd.selection, 3), 1u) << "player 2 keeps its default machine";
  EXPECT_EQ(byte_of(p.cmd.selection, 5), 11u);
  EXPECT_EQ(byte_of(p.cmd.selection, 7), 0u);
  EXPECT_EQ(p.cmd.rom[0], '/') << "the ROM path is made absolute";

  p = parse({"--launcher", "--compare-mode7", "--profile-mode7"});
  EXPECT_TRUE(p.cmd.force_launcher && p.cmd.compare_mode7 && p.cmd.profile_mode7);
  EXPECT_EQ(p.cmd.rom[0], 0);
}
