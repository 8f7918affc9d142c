// Folder URLs for the desktop's opener: the path rule as a pure function
// over the text (Windows drive and network forms too, on any system), and
// the folder check over a temporary tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/ui/launcher_mods.h"
#include "tests/common/temp_dir.h"

TEST(ModFolderUrl, PathRule) {
  struct Case {
    const char *path, *url;
  } const cases[] = {
      {"C:\\Games\\My Mods", "file:///C:/Games/My%20Mods"},
      {"\\\\server\\share\\x", "file://server/share/x"},
      {"//server/share/x", "file://server/share/x"},
      {"C:", "file:///C%3A"},
      {"/tmp/a b/c:d", "file:///tmp/a%20b/c%3Ad"},
      {"/tmp/./x/../y", "file:///tmp/y"},
      {"/m\xc3\xbasica", "file:///m%C3%BAsica"},
      {"", "file:///"},
      {"rel/dir~_-.", "file:///rel/dir~_-."},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;
}

TEST(ModFolderUrl, OnlyAnExistingFolderGivesAUrl) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("My Mods"));
  write_text(dir.file("file.txt"), "x");
  std::string url, error;
  EXPECT_TRUE(launcher_directory_url(dir.file("My Mods").c_str(), &url, &error));
  EXPECT_EQ(url, "file://" + dir.path + "/My%20Mods");
  EXPECT_EQ(error, "");
  struct Case {
    std::string path;
    const char* error;
  } const cases[] = {
      {dir.file("file.txt"), "The selected folder does not exist."},
      {dir.file("missing"), "The selected folder does not exist."},
      {"", "No folder selected."},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(launcher_directory_url(c.path.c_str(), &url, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(url, "");
  }
  EXPECT_FALSE(launcher_directory_url(nullptr, &url, &error));
  EXPECT_EQ(error, "No folder selected.");
}
