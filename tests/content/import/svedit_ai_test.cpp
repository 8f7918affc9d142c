// The AI path file: slots, the grid of 8 with its carried remainder, the
// step limits, the pit checkpoint and the branch rules.
#include <algorithm>
#include <stdexcept>

#include "svedit_test_util.h"

namespace {

using namespace svt;
namespace sv = sneshalcyn::svedit;

// Reads two bytes, low byte first.
uint32_t u16(const std::vector<uint8_t>& r, size_t at) { return r[at] | r[at + 1] << 8; }
// The x values start at 84384 and the y values at 84896, 512 bytes later, which is room for 256
// two-byte slots each.
uint32_t x_of(const std::vector<uint8_t>& r, uint32_t slot) { return u16(r, 84384 + 2 * slot); }
uint32_t y_of(const std::vector<uint8_t>& r, uint32_t slot) { return u16(r, 84896 + 2 * slot); }

std::string section(const std::string& origin, const std::string& xy, const std::string& path) {
  // Counts the PATH values by their commas, one more value than commas. An empty string has to be
  // caught first, or it would count as one value.
  size_t n = path.empty() ? 0 : size_t(std::count(path.begin(), path.end(), ',')) + 1;
  std::string ones;
  // MAIN, GREEN and PURPLE get as many ones as PATH has values, so the array lengths agree and a
  // case fails only for what its arguments say.
  for (size_t i = 0; i < n; ++i) ones += i ? ",1" : "1";
  return "ORIGIN:" + origin + "\nXY:" + xy + "\nPATH:" + path + "\nMAIN:" + ones + "\nGREEN:" + ones +
         "\nPURPLE:" + ones + "\n";
}

struct AiRun {
  // The record starts as zeros, so a slot the code does not write reads as 0.
  std::vector<uint8_t> record = std::vector<uint8_t>(88310, 0);
  std::string error;
};

// Turns the exception into text: an empty error means that the call returned normally.
AiRun run(const std::string& text) {
  AiRun r;
  try {
    sv::checkpoints(text, r.record.data());
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

using SveditAi = SveditTest;

TEST_F(SveditAi, SlotsAndCounts) {
  const AiRun one = run("MAIN_PATH:\n" + section("100,200", "108,200", "3"));
  ASSERT_EQ(one.error, "");
  // Slot 0 takes the origin and the checkpoints follow from slot 1, so one checkpoint fills two
  // slots.
  EXPECT_EQ(x_of(one.record, 0), 100u);
  EXPECT_EQ(y_of(one.record, 0), 200u);
  EXPECT_EQ(x_of(one.record, 1), 108u);
  EXPECT_EQ(one.record[85665 + 1], 3);
  EXPECT_EQ(one.record[86950], 0);  // last_checkpoint
  EXPECT_EQ(one.record[86951], 0);  // no branch
  EXPECT_EQ(x_of(one.record, 2), 0u);

  const AiRun branch = run("MAIN_PATH:\n" + aip_section(200) + "BRANCH_PATH:\n" + aip_section(53));
  ASSERT_EQ(branch.error, "");
  // The last checkpoint is stored counting from zero, so 200 of them give 199. They fill slots 1
  // to 200, the branch origin takes 201, and its 53 checkpoints end in slot 254.
  EXPECT_EQ(branch.record[86950], 199);
  EXPECT_EQ(branch.record[86951], 201);
  EXPECT_EQ(x_of(branch.record, 201), 100u);
  EXPECT_EQ(x_of(branch.record, 254), 100u + 8 * 53);

  // Slot 254 is the last one allowed: 254 main checkpoints just reach it, while 255, or 200 with a
  // branch of 54, would need slot 255. The row that starts with a blank line shows that MAIN_PATH
  // must be the very first line. PATH values have to fit one byte and origin coordinates two.
  const struct {
    std::string text, expected;
  } cases[] = {
      {"MAIN_PATH:\n" + aip_section(254), ""},
      {"MAIN_PATH:\n" + aip_section(255), "Too many AI checkpoints"},
      {"MAIN_PATH:\n" + aip_section(200) + "BRANCH_PATH:\n" + aip_section(54), "Too many AI checkpoints"},
      {"\nMAIN_PATH:\n" + aip_section(1), "Missing main AI path"},
      {"MAIN_PATH:\n" + section("1", "1,1", "0"), "Invalid AI path arrays"},
      {"MAIN_PATH:\n" + section("1,1", "1,1,1", "0"), "Invalid AI path arrays"},
      {"MAIN_PATH:\n" + section("1,1", "", ""), "Invalid AI path arrays"},
      {"MAIN_PATH:\nORIGIN:1,1\nXY:1,1\nPATH:0\nMAIN:1\nGREEN:1\nPURPLE:1,1\n", "Invalid AI path arrays"},
      {"MAIN_PATH:\nORIGIN:1,1\nXY:1,1\nPATH:0\nMAIN:1\nGREEN:1\n", "the AI path file has no PURPLE"},
      {"MAIN_PATH:\n" + section("1,1", "1,1", "256"), "Numeric value out of range"},
      {"MAIN_PATH:\n" + section("65536,1", "1,1", "0"), "Numeric value out of range"},
      {"MAIN_PATH:\n" + aip_section(1) + "ORIGIN:1,1\n", "Duplicate property"},
  };
  // Only the first 80 characters are printed on a failure, since the long paths run to hundreds of
  // numbers.
  for (const auto& c : cases) EXPECT_EQ(run(c.text).error, c.expected) << c.text.substr(0, 80);
}

TEST_F(SveditAi, StepsKeepTheGridAndCarryTheRemainder) {
  const AiRun carry = run("MAIN_PATH:\n" + section("100,100", "105,100,110,100", "0,0"));
  ASSERT_EQ(carry.error, "");
  EXPECT_EQ(x_of(carry.record, 1), 100u);
  // Each step is measured from the stored position, not from the previous point in the file. 105
  // is 5 away from 100, less than one grid step, so x stays 100; 110 is then 10 away, which gives
  // one step to 108. Measured from 105 it would have stayed at 100.
  EXPECT_EQ(x_of(carry.record, 2), 108u);

  // The step count runs from -128 to 127. 1023 / 8 gives 127 and lands on 1016, while 1024 / 8
  // gives 128 and is refused. Downwards, 969 - 2000 = -1031 gives -128 and lands on 976, and -1032
  // gives -129.
  const struct {
    std::string origin, xy;
    std::string expected;  // stored x, or the message
  } cases[] = {
      {"0,0", "1023,0", "1016"},
      {"0,0", "1024,0", "AI checkpoint delta cannot be represented"},
      {"0,0", "0,1024", "AI checkpoint delta cannot be represented"},
      {"2000,0", "969,0", "976"},
      {"2000,0", "968,0", "AI checkpoint delta cannot be represented"},
      {"3,0", "0,0", "3"},  // -3 / 8 rounds toward zero
  };
  for (const auto& c : cases) {
    const AiRun r = run("MAIN_PATH:\n" + section(c.origin, c.xy, "0"));
    EXPECT_EQ(r.error.empty() ? std::to_string(x_of(r.record, 1)) : r.error, c.expected) << c.xy;
  }
}

TEST_F(SveditAi, PitAndBranchRules) {
  const AiRun pit = run("MAIN_PATH:\n" + section("0,0", "8,0,16,0,24,0,32,0,40,0,48,0,56,0,64,0",
                                               "0,0,0,0,0,0,32,33"));
  ASSERT_EQ(pit.error, "");
  EXPECT_EQ(pit.record[86953], 1);
  // The values 32 and 33 belong to the seventh and eighth checkpoints. The stored index is 6,
  // counted from zero, so the first one found is kept and the later one does not replace it.
  EXPECT_EQ(pit.record[86952], 6);

  const std::string main = "MAIN_PATH:\n" + aip_section(2);
  const AiRun plain = run(main);
  const AiRun empty_branch = run(main + "BRANCH_PATH:\n" + section("5,5", "", ""));
  ASSERT_EQ(empty_branch.error, "");
  // A branch without checkpoints must leave the record exactly as if the section were absent, so
  // its origin of 5,5 is not stored either.
  EXPECT_EQ(empty_branch.record, plain.record);
  // An empty branch still needs all its properties; the check for PURPLE does not depend on there
  // being checkpoints.
  EXPECT_EQ(run(main + "BRANCH_PATH:\nORIGIN:5,5\nXY:\nPATH:\nMAIN:\nGREEN:\n").error, "the AI path file has no PURPLE");
  // A branch's pit counts when the main path has none.
  const AiRun branch_pit = run(main + "BRANCH_PATH:\n" + aip_section(1, 0x20));
  // The main path uses slots 0 to 2 and the branch origin slot 3, so the pit checkpoint is in slot
  // 4. The index is the slot less one, as it was for the main path above.
  EXPECT_EQ(branch_pit.record[86952], 3);
}

}  // namespace
