/*
 * Runs the command-line parser in-process on made-up argument lists and checks its return code,
 * the struct it fills and the exact text it writes to stderr. Both tests go through one helper
 * that builds a fresh argv and result for each call, so no state carries from one case to the
 * next. The first test walks a table of accepted and refused inputs; the second reads the packed
 * selection value and the flags.
 */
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

// Taking args by value gives the strings storage that lasts through the parser call. The program
// name must go in before the pointers are gathered, since inserting moves the strings and would
// leave earlier pointers stale.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "SorvexSNESHalcyn");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  Parsed p{};
  // Set before parsing, so fields that no option names still hold their defaults afterwards.
  p.cmd.selection = SorvexDefaultSelection();
  testing::internal::CaptureStderr();
  p.rc = SorvexParseCommandLine((int)argv.size(), argv.data(), &p.cmd);
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

// Byte 0 is the lowest. In the selection, bytes 0 and 1 hold the course, 2 to 5 the machines of
// players 1 to 4, and 6 the player count: player 4's machine 11 is read by shifting right 40 bits.
unsigned byte_of(SorvexVersusKey k, int b) { return (unsigned)((k >> (8 * b)) & 0xFF); }

}  // namespace

TEST(CommandLine, EveryRefusalSaysWhatWasWrongThenTheUsageLine) {
  const std::string usage =
      "usage: SorvexSNESHalcyn [--launcher] [--profile-mode7] [--compare-mode7] [--players 2..4 | --local-2p] "
      "[--course ID] [--p1-machine ID ... --p4-machine ID] [path-to-rom.sfc]\n";
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string reason;  // the line before the usage line; "" when accepted
  } cases[] = {
      {{}, 0, ""},
      {{"game.sfc"}, 0, ""},
      {{"--", "-odd.sfc"}, 0, ""},
      {{"a.sfc", "b.sfc"}, 2, "SorvexSNESHalcyn: more than one ROM path, the second is \"b.sfc\"\n"},
      {{"--unknown"}, 2, "SorvexSNESHalcyn: unknown option \"--unknown\"\n"},
      {{"a.sfc", "--", "b.sfc"}, 2, "SorvexSNESHalcyn: more than one ROM path, the second is \"b.sfc\"\n"},
      {{"--", "a.sfc", "b.sfc"}, 2, "SorvexSNESHalcyn: more than one ROM path, the second is \"b.sfc\"\n"},
      {{"--players", "5"}, 2, "SorvexSNESHalcyn: --players takes 2, 3 or 4, not \"5\"\n"},
      {{"--players", "2x"}, 2, "SorvexSNESHalcyn: --players takes 2, 3 or 4, not \"2x\"\n"},
      {{"--players", ""}, 2, "SorvexSNESHalcyn: --players takes 2, 3 or 4, not \"\"\n"},
      {{"--players", "1"}, 2, "SorvexSNESHalcyn: --players takes 2, 3 or 4, not \"1\"\n"},
      {{"--players"}, 2, "SorvexSNESHalcyn: --players needs a player count\n"},
      {{"--players", "4"}, 0, ""},
      {{"--course", "65535"}, 2, "Invalid local race selection: --course takes 0 to 65534, not \"65535\"\n"},
      {{"--course", "65534"}, 0, ""},
      {{"--course", ""}, 2, "Invalid local race selection: --course takes 0 to 65534, not \"\"\n"},
      {{"--course", "-1"}, 2, "Invalid local race selection: --course takes 0 to 65534, not \"-1\"\n"},
      {{"--course"}, 2, "SorvexSNESHalcyn: --course needs a course number\n"},
      {{"--p2-machine", "12"}, 2, "Invalid local race selection: --p2-machine takes 0 to 11, not \"12\"\n"},
      {{"--p3-machine"}, 2, "SorvexSNESHalcyn: a machine option needs a machine number\n"},
      {{"--p4-machine", "11"}, 0, ""},
      {{"--p5-machine", "1"}, 2, "SorvexSNESHalcyn: unknown option \"--p5-machine\"\n"},
      {{"--launcher", "--compare-mode7", "--profile-mode7", "--local-2p"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    // Brackets keep an empty argument visible in a failure message: "--players" with "" prints as
    // [--players][].
    for (auto& a : c.args) joined += "[" + a + "]";
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.rc, c.rc) << joined;
    // An accepted command line must leave stderr empty, so a stray warning fails the case too.
    EXPECT_EQ(p.err, c.reason.empty() ? "" : c.reason + usage) << joined;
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
  // With no ROM argument the path stays the empty string from the zeroed struct.
  EXPECT_EQ(p.cmd.rom[0], 0);
}
