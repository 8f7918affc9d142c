// The N64 input.cfg store: the reading rules, the labels, unbound slots
// written as "none", and bad files.
#include "launcher/binds/n64_binds.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/launcher/binds/bind_test_util.h"

namespace {

using N64Store = LauncherFolderFixture;

// Kind 0 is unbound, with code -1. Kind 1 is a key, 2 a pad button, 3 and 4 a pad axis in its
// positive and negative direction, and 6 and 7 the same for a joystick axis.
struct Binding {
  int kind, code;
};

Binding get(int device, int input, int slot) {
  // The tests expect no kind 9, so an output that the getter leaves unset makes a check fail.
  Binding b{9, 9};
  hui_n64_binds_get("input.cfg", device, input, slot, &b.kind, &b.code);
  return b;
}

TEST_F(N64Store, ReadingRulesAndRoundTrip) {
  // Good and bad lines are mixed, and a bad one must not disturb its neighbours. Slot 2, the
  // device mouse, the kind bogus and the name c_up are all skipped, so A keeps 27, the X key, and
  // C_UP keeps its default axis.
  write_text("input.cfg",
             "# comment\n"
             "kb.Z.0=key:225\n"
             "pad.c_up.0=axis-:3\n"
             "kb.A.2=key:4\n"
             "mouse.A.0=key:4\n"
             "kb.B.0=joyaxis-:7\n"
             "kb.B.1=bogus:1\n"
             "kb.START.1=key:\n"
             "pad.L.0=none\n");
  hui_n64_binds_init("input.cfg");
  EXPECT_EQ(get(0, 2, 0).code, 225);
  EXPECT_EQ(get(0, 2, 1).kind, 0) << "a slot-0 line clears slot 1: no Space";
  EXPECT_EQ(get(1, 10, 0).kind, 4) << "c_up is not C_UP: the default stays";
  EXPECT_EQ(get(1, 10, 0).code, 3);
  EXPECT_EQ(get(0, 0, 0).code, 27);
  EXPECT_EQ(get(0, 1, 0).kind, 7);
  EXPECT_EQ(get(0, 3, 1).code, 88) << "a missing number skips the line";
  EXPECT_EQ(get(1, 8, 0).kind, 0);
  EXPECT_EQ(get(1, 8, 0).code, -1);
  EXPECT_EQ(get(2, 0, 0).kind, 0) << "a bad device gives unbound";

  // A change writes only its slot's line (unbound as "none", so it stays
  // unbound); the user's lines, the ones it skips too, stay as they were.
  const std::string before = read_text("input.cfg");
  // No valid line for A's slot 0 exists, so one is added at the end. Without the word none, the
  // next load would bring back the default X.
  hui_n64_binds_set("input.cfg", 0, 0, 0, 0, -1);
  EXPECT_EQ(read_text("input.cfg"), before + "kb.A.0=none\n");
  hui_n64_binds_init("input.cfg");
  EXPECT_EQ(get(0, 0, 0).kind, 0);
  EXPECT_EQ(get(0, 2, 0).code, 225);

  // Since a slot-0 line clears slot 1 on reading, the reset has to write slot 1 after slot 0; the
  // second init checks this from the file.
  hui_n64_binds_reset_device("input.cfg", 0);
  EXPECT_EQ(get(0, 2, 1).code, 44);
  EXPECT_EQ(get(1, 8, 0).kind, 0) << "the gamepad device is not reset";
  const std::string reset = read_text("input.cfg");
  EXPECT_EQ(reset.rfind("# comment\nkb.Z.0=key:225\npad.c_up.0=axis-:3\nkb.A.2=key:4\n", 0), 0u) << reset;
  hui_n64_binds_init("input.cfg");
  EXPECT_EQ(get(0, 2, 1).code, 44) << "read back: Z's slot-1 line stands after its slot 0";
  EXPECT_EQ(get(0, 0, 0).code, 27);
  EXPECT_EQ(get(0, 1, 0).kind, 1);
}

TEST_F(N64Store, NoFileIsNotCreatedUntilAChange) {
  hui_n64_binds_init("input.cfg");
  EXPECT_FALSE(std::filesystem::exists("input.cfg"));
  // The defaults are served from memory: the second slot of input 2 on the pad is axis 5,
  // positive.
  EXPECT_EQ(get(1, 2, 1).kind, 3);
  EXPECT_EQ(get(1, 2, 1).code, 5);
}

// Triggers show the same name in either direction, and sticks name the direction. A number outside
// the known names gives a general label such as Button or Axis+, and an unbound or unknown kind
// gives a dash.
TEST_F(N64Store, Labels) {
  const struct {
    int kind, code;
    const char* label;
  } cases[] = {{3, 4, "LT"},         {4, 5, "RT"},         {2, 11, "D-Pad Up"}, {2, 9, "LB"},       {2, 15, "Button"},
               {7, 3, "Axis 3-"},    {6, 2, "Axis 2+"},    {5, 4, "Btn 4"},     {1, 300, "Key 300"}, {1, 225, "Left Shift"},
               {3, 0, "L-Stick Right"}, {4, 1, "L-Stick Up"}, {3, 9, "Axis+"}, {0, -1, "\xE2\x80\x94"}, {8, 0, "\xE2\x80\x94"}};
  for (const auto& c : cases) {
    char out[32];
    hui_n64_binds_label(c.kind, c.code, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.kind << " " << c.code;
  }
  char path[64];
  // The extension is swapped and the folder kept; a null path gives the bare file name.
  hui_n64_pad_binds_path("cfg/input.cfg", path, sizeof path);
  EXPECT_STREQ(path, "cfg/input.ini");
  hui_n64_pad_binds_path(nullptr, path, sizeof path);
  EXPECT_STREQ(path, "input.ini");
}

TEST_F(N64Store, BadFilesLoadDefaultsAndAreKept) {
  // The number has ten thousand digits, far beyond an int. The load must leave the defaults in
  // place and the file unchanged.
  const std::string junk = bind_file_junk(89, "kb.A.0=key:" + std::string(10000, '9'));
  write_text("input.cfg", junk);
  hui_n64_binds_init("input.cfg");
  EXPECT_EQ(get(0, 4, 0).code, 82);
  EXPECT_EQ(read_text("input.cfg"), junk);
}

}  // namespace
