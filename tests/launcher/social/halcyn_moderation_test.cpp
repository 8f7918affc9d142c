// The moderation list: file format both ways, the table rules of set and
// the blocked list, and hostile files and labels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "launcher/social/halcyn_moderation.h"
#include "tests/common/ini_cases.h"
#include "tests/common/temp_dir.h"

namespace {

const char* const kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

struct Moderation : ::testing::Test {
  TempDir dir;
  std::string ini() const { return dir.file("moderation.ini"); }
  void load(const std::string& text) {
    write_text(ini(), text);
    halcyn_moderation_load(dir.path.c_str());
  }
  // Every other test starts from its own empty folder.
  void TearDown() override { halcyn_moderation_load(dir.path.c_str()); }
  static std::string id(int i) {
    char b[40];
    halcyn_moderation_get(i, b, sizeof b, nullptr, 0, nullptr);
    return b;
  }
  static std::string label(int i) {
    char b[64];
    halcyn_moderation_get(i, nullptr, 0, b, sizeof b, nullptr);
    return b;
  }
};

}  // namespace

TEST_F(Moderation, SavesTheHeaderAndSectionsByteForByte) {
  halcyn_moderation_load(dir.path.c_str());
  halcyn_moderation_save();
  EXPECT_EQ(read_text(ini()), kHeader);
  halcyn_moderation_set("acc2", "Bob", 2);
  halcyn_moderation_set("acc1", "Ann", 1);
  EXPECT_EQ(read_text(ini()), std::string(kHeader) + "\n[blocked]\nacc2 = Bob\n\n[ignored]\nacc1 = Ann\n");
  // Nothing is left beside the file.
  EXPECT_FALSE(std::filesystem::exists(ini() + ".tmp"));
}

// A change writes only its own lines: the user's comments, a trailing
// comment and the CR LF line ends stay; an entry no longer held goes.
TEST_F(Moderation, AChangeKeepsTheUsersLines) {
  load("# mine\r\n[blocked]\r\nacc2 = Bob ; rude\r\n\r\n[ignored]\r\nacc3 = Cy\r\n");
  halcyn_moderation_set("acc3", "", 0);
  halcyn_moderation_set("acc1", "Ann", 1);
  EXPECT_EQ(read_text(ini()), "# mine\r\n[blocked]\r\nacc2 = Bob ; rude\r\n\r\n[ignored]\r\nacc1 = Ann\r\n");
}

// A hand-kept file with a key written twice, a section written twice,
// comments and a section of the user's own: each change rewrites only the
// lines of its own entry, and a save with no change keeps every byte.
TEST_F(Moderation, EachChangeKeepsEveryLineButItsOwn) {
  const std::string head = "\xEF\xBB\xBF# my list\r\n[ignored]\r\nacct-1 = Alice ; troll\r\nacct-1 = Alicia\r\n";
  const std::string bo = "acct-2 = Bo\r\n";
  const std::string mid = "[friends]\r\nacct-9 = keep me\r\n\r\n[blocked]\r\nacct-3 = Cy\r\n; note\r\n";
  const std::string tail = "[blocked]\r\nacct-4 = Di";  // no last line end
  const std::string file = head + bo + mid + tail;
  struct Case {
    const char* name;
    const char* id;
    const char* label;
    int level;
    std::string after;
  } cases[] = {
      {"no change", "acct-4", "", 2, file},
      {"remove", "acct-2", "", 0, head + mid + tail},
      {"remove a doubled key", "acct-1", "", 0, "\xEF\xBB\xBF# my list\r\n[ignored]\r\n" + bo + mid + tail},
      {"ignore a new id", "acct-5", "Ed", 1, head + bo + "acct-5 = Ed\r\n" + mid + tail},
      {"block an ignored id", "acct-2", "", 2, head + mid + bo + tail},
      {"a new label under the second header", "acct-4", "Dee", 2, head + bo + mid + "[blocked]\r\nacct-4 = Dee"},
      {"a label the file would cut", "acct-3", "Cy #1", 2, file},
  };
  for (const Case& c : cases) {
    load(file);
    ASSERT_EQ(halcyn_moderation_count(), 4) << c.name;  // acct-1 once: its first line
    EXPECT_EQ(label(0), "Alice") << c.name;
    halcyn_moderation_set(c.id, c.label, c.level);
    EXPECT_EQ(read_text(ini()), c.after) << c.name;
  }
}

// A change the file cannot take in place (an entry written as a bare id,
// which no key edit removes) is refused with a sentence naming the file, on
// stderr and for the window; the file is kept and so is the list, so the
// window shows what the next start reads. Adding a new id still works.
TEST_F(Moderation, AChangeTheFileCannotTakeLeavesFileAndListAsTheyWere) {
  const std::string file = "# mine\n[ignored]\nc1\nc2 = Bo\n[other]\nx = 1\n";
  const std::string sentence = "Not saved: " + ini() + " holds a line the list cannot set in place; nothing was changed";
  struct Case {
    const char* name;
    const char* id;
    const char* label;
    int level;
  } cases[] = {{"block", "c1", "", 2}, {"remove", "c1", "", 0}, {"relabel", "c1", "Cy", 1}};
  for (const Case& c : cases) {
    load(file);
    ASSERT_EQ(halcyn_moderation_level("c1"), 1);
    testing::internal::CaptureStderr();
    char why[1400] = "stale";
    EXPECT_EQ(halcyn_moderation_set(c.id, c.label, c.level, why, sizeof why), -1) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_text(ini()), file) << c.name;
    EXPECT_EQ(std::string(why).rfind(sentence, 0), 0u) << c.name << ": " << why;
    EXPECT_NE(err.find("[launcher] " + sentence), std::string::npos) << c.name << err;
    ASSERT_EQ(halcyn_moderation_count(), 2) << c.name;
    EXPECT_EQ(id(0), "c1") << c.name << ": the rows keep their order";
    EXPECT_EQ(label(0), "") << c.name;
    EXPECT_EQ(halcyn_moderation_level("c1"), 1) << c.name;
    EXPECT_EQ(id(1), "c2") << c.name;
    EXPECT_EQ(label(1), "Bo") << c.name;
  }
  char why[1400] = "stale";
  EXPECT_EQ(halcyn_moderation_set("c3", "Di", 2, why, sizeof why), 0);
  EXPECT_STREQ(why, "");
  EXPECT_EQ(read_text(ini()), "# mine\n[ignored]\nc1\nc2 = Bo\n[other]\nx = 1\n\n[blocked]\nc3 = Di\n");
  EXPECT_EQ(halcyn_moderation_save(), 0) << "the list and the file agree";
}

// A label longer than the list holds is cut on a character, never inside
// one; an entry that only moves section keeps the file's label whole, and a
// new label is written as far as whole characters fit.
TEST_F(Moderation, ALongLabelIsCutOnACharacterAndWrittenOnlyWhenChanged) {
  std::string long_name = "a";
  for (int i = 0; i < 30; i++) long_name += "\xE8\xB7\xAF";  // 路
  std::string shown = "a";
  for (int i = 0; i < 20; i++) shown += "\xE8\xB7\xAF";  // 61 bytes: a 21st character does not fit 63
  struct Case {
    const char* name;
    std::string label;
    int level;
    std::string line;  // the entry's line afterwards
    std::string shown_after;
  } cases[] = {
      {"block, no label given", "", 2, "acct-1 = " + long_name, shown},
      {"block under the same name", long_name, 2, "acct-1 = " + long_name, shown},
      {"a new long name", "b" + long_name, 1, "acct-1 = b" + shown, "b" + shown},  // 62 bytes
  };
  for (const Case& c : cases) {
    load("[ignored]\nacct-1 = " + long_name + "\n");
    EXPECT_EQ(label(0), shown) << c.name;
    ASSERT_EQ(halcyn_moderation_set("acct-1", c.label.c_str(), c.level), 0) << c.name;
    const std::string text = read_text(ini());
    EXPECT_NE(text.find(c.line + "\n"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.find("acct-1", text.find("acct-1") + 1), std::string::npos) << c.name << ": one line";
    halcyn_moderation_load(dir.path.c_str());
    EXPECT_EQ(halcyn_moderation_level("acct-1"), c.level) << c.name;
    EXPECT_EQ(label(0), c.shown_after) << c.name;
  }
}

TEST_F(Moderation, ReadsSectionsExactlyAndTrimsEntries) {
  load("[Ignored]\nx1 = dropped\n[ignored]\n  a1 = Ann  \r\n; comment\n# c\nb1=\nc1\n[other]\nz = no\n"
       "[blocked]\n\t d1 =Dee\t\n" + std::string(40, 'q') + " = too long\n");
  ASSERT_EQ(halcyn_moderation_count(), 4);
  EXPECT_EQ(id(0), "a1");
  EXPECT_EQ(label(0), "Ann");
  EXPECT_EQ(label(1), "");  // "id="
  EXPECT_EQ(id(2), "c1");
  EXPECT_EQ(label(2), "");  // "id"
  EXPECT_EQ(halcyn_moderation_level("d1"), 2);
  EXPECT_EQ(label(3), "Dee");
  EXPECT_EQ(halcyn_moderation_level("x1"), 0);
  EXPECT_EQ(halcyn_moderation_level("z"), 0);
  EXPECT_EQ(halcyn_moderation_is_ignored("d1"), 1);  // blocked counts as ignored
  EXPECT_EQ(halcyn_moderation_is_blocked("a1"), 0);
  EXPECT_EQ(halcyn_moderation_level(""), 0);
  EXPECT_EQ(halcyn_moderation_level(nullptr), 0);
  EXPECT_EQ(halcyn_moderation_get(4, nullptr, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(halcyn_moderation_get(-1, nullptr, 0, nullptr, 0, nullptr), 0);
}

TEST_F(Moderation, SetCutsChangesInPlaceAndRemovesByMovingTheLast) {
  halcyn_moderation_load(dir.path.c_str());
  halcyn_moderation_set(std::string(40, 'k').c_str(), "Long", 1);
  EXPECT_EQ(id(0), std::string(39, 'k'));
  halcyn_moderation_set("b", "Bee", 1);
  halcyn_moderation_set("c", "Cee", 1);
  halcyn_moderation_set("b", "", 2);  // block after ignore: in place, label kept
  EXPECT_EQ(id(1), "b");
  EXPECT_EQ(label(1), "Bee");
  EXPECT_EQ(halcyn_moderation_level("b"), 2);
  halcyn_moderation_set(std::string(39, 'k').c_str(), "", 0);
  ASSERT_EQ(halcyn_moderation_count(), 2);
  EXPECT_EQ(id(0), "c");  // the last entry moved into the first row
  EXPECT_EQ(id(1), "b");
  halcyn_moderation_set("nobody", "x", 0);
  halcyn_moderation_set("", "x", 1);
  EXPECT_EQ(halcyn_moderation_count(), 2);
  // The file follows every change.
  halcyn_moderation_load(dir.path.c_str());
  EXPECT_EQ(halcyn_moderation_count(), 2);
  EXPECT_EQ(halcyn_moderation_level("b"), 2);
}

TEST_F(Moderation, BlockedListJoinsIdsThatFitWhole) {
  halcyn_moderation_load(dir.path.c_str());
  halcyn_moderation_set("a", "", 2);
  halcyn_moderation_set("ig", "", 1);
  halcyn_moderation_set("bb", "", 2);
  halcyn_moderation_set("c", "", 2);
  EXPECT_EQ(halcyn_moderation_blocked_list(nullptr, 0), 6);
  char big[16];
  EXPECT_EQ(halcyn_moderation_blocked_list(big, sizeof big), 6);
  EXPECT_STREQ(big, "a;bb;c");
  char five[5] = "zzzz";
  EXPECT_EQ(halcyn_moderation_blocked_list(five, 5), 6);
  EXPECT_STREQ(five, "a;bb");
  char none[1] = {'z'};
  EXPECT_EQ(halcyn_moderation_blocked_list(none, 0), 6);
  EXPECT_EQ(none[0], 'z');
}

TEST(ModerationUnloaded, SaveBeforeAnyLoadFails) {
  // Only meaningful as the process's first moderation call; a shuffled run
  // may have loaded already, so the check runs in a child process.
  EXPECT_EXIT(exit(halcyn_moderation_save() == -1 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(Moderation, HostileFilesLoadWithoutACrash) {
  std::string many = "[ignored]\n";
  for (int i = 0; i < 2000; i++) many += "id" + std::to_string(i) + " = n\n";
  load(many);
  EXPECT_EQ(halcyn_moderation_count(), 512);
  char why[1400] = "";
  testing::internal::CaptureStderr();
  EXPECT_EQ(halcyn_moderation_set("one-more", "x", 2, why, sizeof why), -1) << "a full list takes no new entry";
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(why), "Not saved: the list in " + ini() + " already holds 512 players.");
  EXPECT_EQ(halcyn_moderation_count(), 512);
  std::string junk;
  for (int i = 0; i < 70000; i++) junk += (char)((i * 131 + 7) % 256);
  load("[blocked]\n" + junk);
  EXPECT_LE(halcyn_moderation_count(), 512);
  for (int i = 0; i < halcyn_moderation_count(); i++) {
    for (char c : id(i) + label(i)) EXPECT_GE((unsigned char)c, 32);
  }
}

TEST_F(Moderation, ALabelWithALineBreakAddsNoEntry) {
  halcyn_moderation_load(dir.path.c_str());
  halcyn_moderation_set("acc1", "Eve\r\n[blocked]\r\nvictim = x", 1);
  halcyn_moderation_set("acc\n2", "Tab\there", 1);
  halcyn_moderation_load(dir.path.c_str());
  ASSERT_EQ(halcyn_moderation_count(), 2);
  EXPECT_EQ(halcyn_moderation_level("victim"), 0);
  EXPECT_EQ(label(0), "Eve[blocked]victim = x");
  EXPECT_EQ(id(1), "acc2");
  EXPECT_EQ(label(1), "Tabhere");
}

// moderation.ini by the shared line rules: the first entry of an id, which
// is the one its level and label come from, is the one the rules read.
TEST_F(Moderation, LineRulesAreTheSharedOnes) {
  for (const IniRuleCase& c : ini_rule_cases("[ignored]\n", "acc1", "Ann", "Bob")) {
    load(c.text);
    std::string first;
    for (int i = 0; i < halcyn_moderation_count() && first.empty(); i++)
      if (id(i) == "acc1") first = label(i);
    EXPECT_EQ(first, "Ann") << c.name;
    EXPECT_EQ(halcyn_moderation_level("acc1"), 1) << c.name;
  }
}

// A FIFO, a folder or a device link at moderation.ini: the list loads empty
// at once with one line saying why, and a save leaves the thing in place.
TEST_F(Moderation, AFifoFolderOrDeviceIsNeitherReadNorReplaced) {
  const std::string path = ini();
  for (const char* kind : {"fifo", "folder", "device"}) {
    std::filesystem::remove_all(path);
    const std::string k = kind;
    if (k == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (k == "folder") {
      std::filesystem::create_directory(path);
    } else {
      std::filesystem::create_symlink("/dev/zero", path);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(halcyn_moderation_load(dir.path.c_str()), 0);
    EXPECT_EQ(halcyn_moderation_count(), 0);
    char why[1400] = "";
    EXPECT_EQ(halcyn_moderation_set("acc1", "Ann", 1, why, sizeof why), -1) << kind;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[launcher] moderation list not read: " + path), std::string::npos) << kind << err;
    EXPECT_EQ(halcyn_moderation_count(), 0) << kind << ": an ignore that is not saved is not made";
    EXPECT_EQ(std::string(why), "Not saved: " + path + " is not a regular file.") << kind;
    EXPECT_NE(err.find("[launcher] Not saved: " + path + " is not a regular file"), std::string::npos) << kind << err;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  halcyn_moderation_save();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::is_fifo(path));
  std::filesystem::remove(path);
}
