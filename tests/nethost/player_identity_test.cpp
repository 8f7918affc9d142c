// The player's netplay name in config.ini: the section and key rules of the
// reader, the writer keeping every other line, a failed write keeping the
// old file, and control bytes stripped from a stored name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/host_paths.h"
#include "nethost/snes_netplay_identity.h"
#include "tests/common/ini_cases.h"

namespace {

// Each test runs against a config.ini in a folder of its own. The identity calls take no path, so
// SetUp points the exe path into that folder, and the reader and writer then work on the file next
// to it. The helpers open the file in binary mode so that CR LF line ends compare byte for byte.
class PlayerIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate folders.
    dir = std::filesystem::temp_directory_path() /
          ("ident_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    exe = (dir / "SorvexSNESHalcyn").string();
    sneshalcyn_set_exe_path_for_test(exe.c_str());
    path = (dir / "config.ini").string();
  }
  void TearDown() override {
    sneshalcyn_set_exe_path_for_test(nullptr);
    std::error_code ec;
    // Entries can only be removed from a writable folder, so the rights come back first in case a
    // test left it read-only. With ec passed, a failed cleanup is not thrown.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
  }
  void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string read() {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string load() {
    char name[64];
    // A failed load and an empty name both come out as "", so tests that must tell them apart
    // check the return value themselves.
    return snes_netplay_identity_load(name, sizeof name) ? name : "";
  }
  std::filesystem::path dir;
  std::string exe, path;
};

// Section and key match in any letter case, and spaces around the value are dropped. The first key
// in the section wins: the fifth row passes two comments and a blank line and gives Ada, not Bo. A
// key above the first section header does not count.
TEST_F(PlayerIdentity, LoadReadsTheNetplaySectionOnly) {
  struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"[NETPLAY]\nPlayerName = Rin\n", "Rin"},
      {"[netplay]\r\n  playername=  Kai  \r\n", "Kai"},
      {"[Netplay] x\nPlayerName = Rin\n", "Rin"},  // text after "]" is ignored, as in every reader
      {"[Video]\nPlayerName = Rin\n", ""},
      {"[Netplay]\n# PlayerName = Rin\n;x\n\nPlayerName = Ada\nPlayerName = Bo\n", "Ada"},
      {"[Netplay]\nPlayerName =\n", ""},
      {"PlayerName = Rin\n", ""},
  };
  for (auto& k : cases) {
    write(k.file);
    EXPECT_EQ(load(), k.name) << k.file;
  }
  std::filesystem::remove(path);
  EXPECT_EQ(load(), "");
  // Four bytes hold three characters and the terminator, so "Rinoa" is cut to "Rin" and the load
  // still reports success.
  char small[4] = "xyz";
  write("[Netplay]\nPlayerName = Rinoa\n");
  EXPECT_EQ(snes_netplay_identity_load(small, sizeof small), 1);
  EXPECT_STREQ(small, "Rin");
  EXPECT_EQ(snes_netplay_identity_load(nullptr, 8), 0);
  EXPECT_EQ(snes_netplay_identity_load(small, 0), 0);
}

// The first key line in the section is rewritten whole, so its indent, old spelling and trailing
// "; me" go, but its own line end stays. Without a key, the line is added at the end of the
// section, ahead of [Audio] in the third row. Without a section, one is added at the end of the
// file, after a blank line if there is text before it.
TEST_F(PlayerIdentity, StoreKeepsEveryOtherLine) {
  struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"", "[Netplay]\nPlayerName = Zed\n"},
      {"[Video]\nScale = 3", "[Video]\nScale = 3\n\n[Netplay]\nPlayerName = Zed\n"},
      {"[Video]\nScale = 3\n[Netplay]\nDelay = 4\n[Audio]\nVolume = 9\n",
       "[Video]\nScale = 3\n[Netplay]\nDelay = 4\nPlayerName = Zed\n[Audio]\nVolume = 9\n"},
      {"[Video]\n[Netplay]\nDelay = 4\n", "[Video]\n[Netplay]\nDelay = 4\nPlayerName = Zed\n"},
      {"[netplay]\n  playername = Old\r\nPlayerName = Second\n", "[netplay]\nPlayerName = Zed\r\nPlayerName = Second\n"},
      // A CR LF file keeps its line ends, on the changed line and on an added one.
      {"[Video]\r\nScale = 3\r\n[Netplay]\r\nPlayerName = Old ; me\r\n",
       "[Video]\r\nScale = 3\r\n[Netplay]\r\nPlayerName = Zed\r\n"},
      {"[Netplay]\r\nDelay = 4\r\n", "[Netplay]\r\nDelay = 4\r\nPlayerName = Zed\r\n"},
      {"[Netplay] x\nPlayerName = Old\n", "[Netplay] x\nPlayerName = Zed\n"},
  };
  for (auto& k : cases) {
    // An empty "before" stands for no file at all, so the previous row's file has to go and the
    // store must create a new one.
    if (*k.before) write(k.before);
    else std::filesystem::remove(path);
    ASSERT_EQ(snes_netplay_identity_store("Zed"), 1) << k.before;
    EXPECT_EQ(read(), k.after) << k.before;
    EXPECT_EQ(load(), "Zed") << k.before;
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(PlayerIdentity, ControlBytesAreStrippedFromTheName) {
  write("[Netplay]\nPlayerName = Old\n[Video]\nScale = 3\n");
  // If the line breaks were kept, "[Video]" would land on a line of its own and read as a section
  // header. Stripped, the name stays on one line and the real [Video] section is untouched.
  ASSERT_EQ(snes_netplay_identity_store("Ri\r\n[Video]\nn\t"), 1);
  EXPECT_EQ(read(), "[Netplay]\nPlayerName = Ri[Video]n\n[Video]\nScale = 3\n");
  EXPECT_EQ(load(), "Ri[Video]n");
  ASSERT_EQ(snes_netplay_identity_store(nullptr), 1);
  EXPECT_EQ(load(), "");
}

// A folder where the ".tmp" sibling would go makes the write fail, for
// every user.
TEST_F(PlayerIdentity, AFailedWriteKeepsTheOldFile) {
  const std::string old = "[Netplay]\nPlayerName = Old\n";
  write(old);
  // The inner "x" keeps the folder from being empty, so a plain remove cannot clear it out of the
  // way either.
  std::filesystem::create_directories(path + ".tmp/x");
  EXPECT_EQ(snes_netplay_identity_store("New"), 0);
  EXPECT_EQ(read(), old);
  EXPECT_EQ(load(), "Old");
}

TEST_F(PlayerIdentity, AReadOnlyFolderKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder; AFailedWriteKeepsTheOldFile covers it";
  const std::string old = "[Netplay]\nPlayerName = Old\n";
  write(old);
  // Without the write right no ".tmp" file can be created here, yet config.ini itself stays
  // writable. A store that wrote straight into config.ini would succeed and fail this test.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(snes_netplay_identity_store("New"), 0);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  EXPECT_EQ(read(), old);
  EXPECT_EQ(load(), "Old");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace

// config.ini through the netplay name reader by the shared line rules.
TEST_F(PlayerIdentity, LineRulesAreTheSharedOnes) {
  for (const IniRuleCase& c : ini_rule_cases("[Netplay]\n", "PlayerName", "Ada", "Bo")) {
    write(c.text);
    EXPECT_EQ(load(), "Ada") << c.name;
  }
}
