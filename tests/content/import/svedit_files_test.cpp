// The editor project's file helpers: the resolver, the number parser and
// the bounded whole-file read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "svedit_test_util.h"

namespace {

using namespace svt;
namespace sv = sneshalcyn::svedit;

using SveditFiles = SveditTest;

TEST_F(SveditFiles, GetResolvesInsideTheRoot) {
  // Names resolve from proj while the limit is its parent, so ../c.png is accepted and ../../x.png
  // is not. The root is made canonical because lexically_relative only compares path text, and a
  // symlink in the temporary path would otherwise give a different prefix.
  const sv::Files files{fs::weakly_canonical(dir), dir / "proj"};
  const struct {
    std::string name, result;  // result relative to dir, or the message
  } cases[] = {
      {"a.png", "proj/a.png"},
      {"sub\\b.png", "proj/sub/b.png"},
      {"../c.png", "c.png"},
      {"./x/../a.png", "proj/a.png"},
      {"../../x.png", "Component escapes pack"},
      {"/etc/x.png", "Component escapes pack"},
      {"C:\\a.png", "Absolute component path"},
      {"a:b.png", "Absolute component path"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = files.get(c.name).lexically_relative(fs::weakly_canonical(dir)).string();
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << c.name;
  }
}

TEST_F(SveditFiles, NumberKeepsTheThirtyTwoBitConversion) {
  // Blanks on either side are accepted, other trailing text is not. A minus sign negates modulo
  // 2^32: -1 becomes 4294967295 and exceeds 9, while -4294967295 becomes 1 and fits. Digits past
  // 32 bits fail with the message stoul, whatever the width of unsigned long.
  const struct {
    std::string text;
    uint32_t maximum;
    std::string expected;  // the value, or the message
  } cases[] = {
      {" 5 ", 9, "5"},
      {"+5", 9, "5"},
      {"\t7\r\n", 9, "7"},
      {"0", 0, "0"},
      {"-0", 0, "0"},
      {"5a", 9, "Numeric value out of range"},
      {"-1", 9, "Numeric value out of range"},
      {"10", 9, "Numeric value out of range"},
      {"-4294967295", 1, "1"},  // negation modulo 2^32
      {"4294967295", 0xFFFFFFFFu, "4294967295"},
      {"4294967296", 0xFFFFFFFFu, "stoul"},
      {"-4294967296", 0xFFFFFFFFu, "stoul"},
      {"a", 9, "stoul"},
      {"", 9, "stoul"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = std::to_string(sv::number(c.text, c.maximum));
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << "'" << c.text << "'";
  }
}

TEST_F(SveditFiles, TextIsBoundedAndWhole) {
  // The explicit length keeps the embedded NUL, where a plain literal would stop after three
  // bytes.
  const std::string bytes("a\r\n\0b", 5);
  write_file(dir / "f", bytes);
  EXPECT_EQ(sv::text(dir / "f"), bytes);
  write_file(dir / "empty", "");
  EXPECT_EQ(sv::text(dir / "empty"), "");

  const int fd = open((dir / "big").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 16777216), 0);  // sparse
  close(fd);
  // The limit is exclusive: 16777216 bytes are refused, and the same file cut by one byte is read
  // in full.
  EXPECT_EQ(error_of([&] { sv::text(dir / "big"); }), "Oversized editor source");
  truncate((dir / "big").c_str(), 16777215);
  EXPECT_EQ(sv::text(dir / "big").size(), 16777215u);

  const std::string missing = error_of([&] { sv::text(dir / "none"); });
  EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;
  // Only the presence of an error is checked for a directory, not its wording.
  EXPECT_FALSE(error_of([&] { sv::text(dir); }).empty());
  // A FIFO with no writer is refused at once instead of blocking the read.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(error_of([&] { sv::text(dir / "fifo"); }).empty());
}

}  // namespace
