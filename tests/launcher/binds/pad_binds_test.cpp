// The generic gamepad profile store on synthetic specs and files: the
// reading rules, cardinal healing, the marker rewrite, names, the store
// table limit, bad files, and the SNES spec's translations.
#include "launcher/binds/pad_binds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "launcher/binds/psx_binds.h"
#include "launcher/binds/snes_pad_binds.h"
#include "tests/launcher/binds/bind_test_util.h"

namespace {

// Drives the pad profile store through INI files: a test writes or omits a file, loads it with an
// init call, then checks labels, return values and the text left on disk. Inputs are numbered by
// their place in this array, so 4 is a and 5 is b, and an empty device id means the shared
// [mapping] section. Init has to come first because it loads or creates the file. Changing calls
// write the file themselves, so the tests compare its text without a save step.
const char* const kKeys[6] = {"up", "down", "left", "right", "a", "b"};
// Runs parallel to kKeys. The null entry gives b no default, so it is written as "none" and
// labelled "(unbound)".
const char* const kDefaults[6] = {"dpup", "dpdown", "dpleft", "dpright", "a", nullptr};
// The 6 is the length of both arrays, and the 20 is the deadzone reported for a device that has no
// value of its own.
const PadBindSpec kSpec = {kKeys, kDefaults, 6, 4, 20, 0, "; test pads\n\n", nullptr, 0};

struct PadStore : BindsFolderFixture {
  // Copies the label out of a local buffer so that tests can compare strings. The defaults cover
  // the common case of kSpec on input.ini; other specs or paths are passed explicitly.
  std::string label(const char* guid, int button, const PadBindSpec* spec = &kSpec, const char* path = "input.ini") {
    char out[48];
    hui_pad_binds_label(spec, path, guid, button, out, sizeof out);
    return out;
  }
};

TEST_F(PadStore, MissingFileIsWrittenFromTheSpec) {
  // A null path falls back to input.ini, as the next read shows.
  hui_pad_binds_init(&kSpec, nullptr);
  EXPECT_EQ(read_text("input.ini"),
            "; test pads\n\n[mapping]\nup          = dpup\ndown        = dpdown\nleft        = dpleft\n"
            "right       = dpright\na           = a\nb           = none\n\n");
  EXPECT_EQ(label("", 5), "(unbound)");
  // Valid indexes are 0 to 5, so 6 is one past the end and gets the same label as an input without
  // a binding.
  EXPECT_EQ(label("", 6), "(unbound)");
  EXPECT_EQ(hui_pad_binds_deadzone(&kSpec, "input.ini", "unknown"), 20);
}

TEST_F(PadStore, APipeInPlaceOfTheFileIsLeftAlone) {
  // Opening a pipe for reading can block until a writer appears, so init has to recognise it as no
  // regular file before reading.
  ASSERT_EQ(mkfifo("input.ini", 0600), 0);
  hui_pad_binds_init(&kSpec, nullptr);
  EXPECT_EQ(label("", 0), "dpup") << "the built-in defaults in memory";
  EXPECT_TRUE(std::filesystem::is_fifo("input.ini"));
}

TEST_F(PadStore, ReadingRules) {
  write_text("input.ini",
             "# note\n"
             "[Mapping]\n"
             "A = X, Y\n"
             "b = NoNe\n"
             "UP = disabled\n"
             "bogus = a\n"
             "[gamepads]\n"
             "ABCDEF0123456789 = Desk Pad\n"
             "[mapping.ABCDEF0123456789]\n"
             "deadzone = 250\n"
             "name_custom = 1\n"
             "name = Other Name\n"
             "down = LeftY+\n");
  hui_pad_binds_init(&kSpec, "input.ini");
  EXPECT_EQ(label("", 4), "x") << "the first of two sources";
  // Compare b, whose default is null: with nothing to fall back on, it would stay unbound.
  EXPECT_EQ(label("", 0), "dpup") << "disabled is unbound, then the pad spec's default";
  ASSERT_EQ(hui_pad_binds_known_count(&kSpec, "input.ini"), 1) << "upper and lower case are one device";
  char guid[40], name[64];
  ASSERT_EQ(hui_pad_binds_known_at(&kSpec, "input.ini", 0, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(guid, "abcdef0123456789");
  EXPECT_STREQ(name, "Desk Pad") << "the first name read wins";
  EXPECT_EQ(label("ABCDEF0123456789", 1), "lefty+");
  EXPECT_EQ(label("abcdef0123456789", 4), "x") << "taken from [mapping] when the device was added";
  // The file says 250, which is limited to 100; the write below stores the limited value too.
  EXPECT_EQ(hui_pad_binds_deadzone(&kSpec, "input.ini", "abcdef0123456789"), 100);
  EXPECT_EQ(hui_pad_binds_name_is_custom(&kSpec, "input.ini", "ABCDEF0123456789"), 1);

  // A write sets the store's values in place: the lines of values it
  // changes (None written back as "none"), the missing ones added after
  // their section's last line; the comment and the unknown key stay.
  hui_pad_binds_remember(&kSpec, "input.ini", "abcdef0123456789", "", -1);
  EXPECT_EQ(read_text("input.ini"),
            "# note\n[Mapping]\nA = x\nb = none\nUP = none\nbogus = a\ndown = dpdown\nleft = dpleft\nright = dpright\n"
            "[gamepads]\nABCDEF0123456789 = Desk Pad\n[mapping.ABCDEF0123456789]\ndeadzone = 100\nname_custom = 1\n"
            "name = Other Name\ndown = lefty+\nup = dpup\nleft = dpleft\nright = dpright\na = x\nb = none\n");
  // A deleted profile goes with its section; every other line stays.
  hui_pad_binds_delete(&kSpec, "input.ini", "abcdef0123456789");
  const std::string text = read_text("input.ini");
  // Searching backwards from position 0 can match only at the very start, so this is a "begins
  // with" check.
  EXPECT_EQ(text.rfind("# note\n", 0), 0u) << text;
  EXPECT_EQ(text.find("mapping.abcdef"), std::string::npos) << text;
  EXPECT_NE(text.find("bogus = a\n"), std::string::npos) << text;
}

// Up and down both read dpdown. Down is on its own default and keeps it, so up goes back to dpup.
// Left and right are exchanged, but neither source is the default of the direction holding it, so
// both stay.
TEST_F(PadStore, CardinalHealingRewritesAtOnce) {
  write_text("input.ini", "[mapping]\nup = dpdown\ndown = dpdown\nleft = dpright\nright = dpleft\n");
  hui_pad_binds_init(&kSpec, "input.ini");
  EXPECT_EQ(label("", 0), "dpup");
  EXPECT_EQ(label("", 2), "dpright") << "a swap with no direction on its own default stays";
  // Init alone made this write; it also added the missing a and b lines.
  EXPECT_EQ(read_text("input.ini"), "[mapping]\nup = dpup\ndown = dpdown\nleft = dpright\nright = dpleft\na = a\nb = none\n");
}

TEST_F(PadStore, AFileWithoutTheMarkersIsRewrittenOnce) {
  write_text("input.ini", "; mine\n[mapping]\nup = dpup\ncross = b\n");
  hui_psx_pad_binds_init("input.ini");
  const std::string text = read_text("input.ini");
  // The user's lines have to survive unchanged at the top, with the missing inputs added after
  // them.
  EXPECT_EQ(text.rfind("; mine\n[mapping]\nup = dpup\ncross = b\n", 0), 0u) << text;
  EXPECT_NE(text.find("rs_right = rightx+\n"), std::string::npos);
  // The extra line makes the file differ from what the store wrote, so an exact match after the
  // second init shows that the user's edit was kept.
  write_text("input.ini", text + "; touched\n");
  hui_psx_pad_binds_init("input.ini");
  EXPECT_EQ(read_text("input.ini"), text + "; touched\n") << "once: the markers are there now";
}

TEST_F(PadStore, NamesCustomNamesAndFallbacks) {
  hui_pad_binds_init(&kSpec, "input.ini");
  const char* g = "030000005e0400008e02000010010000";
  hui_pad_binds_remember(&kSpec, "input.ini", g, "Gamepad", 35);
  char guid[40], name[64];
  hui_pad_binds_known_at(&kSpec, "input.ini", 0, guid, sizeof guid, name, sizeof name);
  // The generic name "Gamepad" gives way to a fallback made of an ellipsis and the last eight
  // characters of the id. The literal is split because a hex escape takes in all hex digits after
  // it, and "10010000" would become part of the last byte.
  EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "10010000");
  EXPECT_EQ(hui_pad_binds_deadzone(&kSpec, "input.ini", g), 35);
  hui_pad_binds_remember(&kSpec, "input.ini", "0300", "", -1);
  hui_pad_binds_known_at(&kSpec, "input.ini", 1, guid, sizeof guid, name, sizeof name);
  // An id of four characters is too short for that suffix, so the plain word is used.
  EXPECT_STREQ(name, "Controller");
  // Devices are listed in the order they were added; index 2 is past the two held and returns 0.
  EXPECT_EQ(hui_pad_binds_known_at(&kSpec, "input.ini", 2, guid, sizeof guid, name, sizeof name), 0);

  hui_pad_binds_rename(&kSpec, "input.ini", g, "Couch");
  hui_pad_binds_remember(&kSpec, "input.ini", g, "Xbox Controller", -1);
  hui_pad_binds_name(&kSpec, "input.ini", g, name, sizeof name);
  EXPECT_STREQ(name, "Couch") << "a remembered name does not replace a custom one";
  // Unlike in remember, -1 does not keep the held deadzone here: the 35 set above is replaced by
  // the spec's 20.
  hui_pad_binds_save_profile(&kSpec, "input.ini", g, "", 1, -1);
  EXPECT_EQ(hui_pad_binds_deadzone(&kSpec, "input.ini", g), 20);

  // The last three arguments are the source's kind, number and direction. Kind 1 is a button; kind
  // 2 is an axis, whose direction becomes the sign in the label.
  hui_pad_binds_set(&kSpec, "input.ini", g, 4, 1, 9, 0);
  EXPECT_EQ(label(g, 4), "leftshoulder");
  hui_pad_binds_set(&kSpec, "input.ini", g, 4, 2, 1, -1);
  EXPECT_EQ(label(g, 4), "lefty-");
  // An axis number without a known name still gets a generic label with its sign.
  hui_pad_binds_set(&kSpec, "input.ini", g, 4, 2, 77, 1);
  EXPECT_EQ(label(g, 4), "axis+");
  hui_pad_binds_reset(&kSpec, "input.ini", g);
  EXPECT_EQ(label(g, 4), "a");

  // A fresh load reads back what was written.
  hui_pad_binds_init(&kSpec, "input.ini");
  hui_pad_binds_name(&kSpec, "input.ini", g, name, sizeof name);
  EXPECT_STREQ(name, "Couch");
  EXPECT_EQ(hui_pad_binds_name_is_custom(&kSpec, "input.ini", g), 1);
  // Only a held device can be deleted. The count below is 1 because "0300" is still there.
  EXPECT_EQ(hui_pad_binds_delete(&kSpec, "input.ini", "not-held"), 0);
  EXPECT_EQ(hui_pad_binds_delete(&kSpec, "input.ini", g), 1);
  EXPECT_EQ(hui_pad_binds_known_count(&kSpec, "input.ini"), 1);
}

TEST_F(PadStore, SixteenDevicesAtMost) {
  hui_pad_binds_init(&kSpec, "input.ini");
  // Ids pad0 to pad15 fill the table. The seventeenth device has to be refused without touching
  // the file.
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(hui_pad_binds_remember(&kSpec, "input.ini", ("pad" + std::to_string(i)).c_str(), "P", -1), 1);
  const std::string before = read_text("input.ini");
  EXPECT_EQ(hui_pad_binds_remember(&kSpec, "input.ini", "pad16", "P", -1), 0);
  EXPECT_EQ(read_text("input.ini"), before);
}

TEST_F(PadStore, AFifthSpecHasNoStore) {
  // Four equal copies take four stores, so a store belongs to the spec's address and not to its
  // contents.
  const PadBindSpec specs[4] = {kSpec, kSpec, kSpec, kSpec};
  for (const PadBindSpec& s : specs) hui_pad_binds_init(&s, "input.ini");
  const PadBindSpec fifth = kSpec;
  // Capturing starts after the four good inits, because the text is compared as a whole with the
  // one expected message.
  testing::internal::CaptureStderr();
  hui_pad_binds_init(&fifth, "other.ini");
  const std::string err = testing::internal::GetCapturedStderr();
  char expected[160];
  snprintf(expected, sizeof expected, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise HUI_PAD_MAX_STORES\n",
           (const void*)&fifth);
  EXPECT_EQ(err, expected);
  // Without a store not even the built-in default is shown: input 0 would otherwise read dpup. The
  // deadzone can still come from the spec itself.
  EXPECT_EQ(label("x", 0, &fifth, "other.ini"), "(unbound)");
  EXPECT_EQ(hui_pad_binds_deadzone(&fifth, "other.ini", "x"), 20);
  EXPECT_EQ(hui_pad_binds_remember(&fifth, "other.ini", "x", "P", 5), 0);
  EXPECT_FALSE(std::filesystem::exists("other.ini"));
}

TEST_F(PadStore, BadFilesAreNotReplaced) {
  const std::string junk = bind_file_junk(53, std::string(10000, 'q'));
  write_text("input.ini", junk);
  hui_psx_pad_binds_init("input.ini");
  EXPECT_EQ(read_text("input.ini"), junk) << "no store section: no marker rewrite";
  char out[48];
  hui_psx_pad_binds_label("input.ini", "", 6, out, sizeof out);
  EXPECT_STREQ(out, "a");

  // A folder cannot be read or replaced as a file, so remember reports 0 while the defaults stay
  // usable in memory.
  std::filesystem::create_directory("pads.ini");
  hui_pad_binds_init(&kSpec, "pads.ini");
  EXPECT_EQ(hui_pad_binds_remember(&kSpec, "pads.ini", "g", "P", 5), 0);
  EXPECT_TRUE(std::filesystem::is_directory("pads.ini"));
  EXPECT_EQ(label("", 0, &kSpec, "pads.ini"), "dpup");
}

TEST(PadStorePaths, SiblingPath) {
  char out[64];
  hui_pad_binds_sibling_path("cfg/keybinds.ini", "input.ini", out, sizeof out);
  EXPECT_STREQ(out, "cfg/input.ini");
  // Both slash kinds count as separators and the last one decides; the part before it is kept as
  // written.
  hui_pad_binds_sibling_path("a/b\\keybinds.ini", "input.ini", out, sizeof out);
  EXPECT_STREQ(out, "a/b\\input.ini");
  hui_pad_binds_sibling_path("keybinds.ini", "input.ini", out, sizeof out);
  EXPECT_STREQ(out, "input.ini");
  hui_pad_binds_sibling_path(nullptr, "input.ini", out, sizeof out);
  EXPECT_STREQ(out, "input.ini");
  // An empty file name gives an empty path and not the bare folder "cfg/".
  hui_pad_binds_sibling_path("cfg/x", "", out, sizeof out);
  EXPECT_STREQ(out, "");
}

TEST_F(PadStore, SnesSpecTranslations) {
  // The UI order and the spec order differ: 10 and 11 map crosswise to 5 and 4. Numbers outside
  // the UI's range give -1, so callers must check before using the result as an index.
  EXPECT_EQ(hui_snes_pad_binds_index_from_ui(10), 5);
  EXPECT_EQ(hui_snes_pad_binds_index_from_ui(11), 4);
  EXPECT_EQ(hui_snes_pad_binds_index_from_ui(12), -1);
  EXPECT_EQ(hui_snes_pad_binds_index_from_ui(-1), -1);
  // Old names match in any letter case, but the spelling must be exact: "dpad_up" with an
  // underscore is unknown and gives null.
  for (const char* n : {"LB", "lb", "Lb"}) EXPECT_STREQ(hui_snes_pad_binds_legacy_token(n), "leftshoulder") << n;
  EXPECT_STREQ(hui_snes_pad_binds_legacy_token("DpadRight"), "dpright");
  EXPECT_EQ(hui_snes_pad_binds_legacy_token("dpad_up"), nullptr);
  EXPECT_EQ(hui_snes_pad_binds_legacy_token(""), nullptr);
  EXPECT_EQ(hui_snes_pad_binds_legacy_token(std::string(24, 'a').c_str()), nullptr);

  hui_snes_pad_binds_init("snes.ini");
  EXPECT_EQ(hui_snes_pad_binds_deadzone("snes.ini", "0300"), 10);
  const std::string text = read_text("snes.ini");
  EXPECT_EQ(text.rfind("; sneshalcyn input mapping.", 0), 0u);
  EXPECT_NE(text.find("\n\n[mapping]\nup          = dpup\n"), std::string::npos) << text;
  char out[48];
  hui_snes_pad_binds_label("snes.ini", "", hui_snes_pad_binds_index_from_ui(4), out, sizeof out);
  EXPECT_STREQ(out, "b") << "SNES A on the pad's east button";
}

}  // namespace
