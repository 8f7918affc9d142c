// Key-value content manifest: fields, limits and cup/track references.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "content/manifest.h"

namespace {

// 64 hex digits make 32 bytes, each 0xAA here. The other digest is zero but for its last digit, so
// its byte 31 reads 0x01 and shows that the digits are stored in order.
const std::string kDigestA(64, 'a');
const std::string kDigestB = std::string(63, '0') + "1";
// One message covers each broken rule, so a failing row can only be told apart by its label.
const char* kInvalid = "Invalid content manifest: fields, IDs, limits or cup/track references";

// A valid manifest that the tests alter in one place or extend at the end. The comment and the
// blank line belong to it, so each accepted case also shows that both are skipped.
std::string base_manifest() {
  return "# vehicle pack\n"
         "format=1\n"
         "id=viz-pack\n"
         "name=Viz Pack\n"
         "author=Someone\n"
         "adapter=vehicle-ips\n"
         "source_sha256=" + kDigestA + "\n"
         "target_sha256=" + kDigestB + "\n"
         "\n"
         "cup=main|Main Cup|3\n"
         "track=first|First Track|main|0\n"
         "track=second|Second Track|main|7\n";
}

// The process id in the file name keeps test processes that run at the same time from overwriting
// each other's manifest.
struct ManifestTest : testing::Test {
  std::string path = testing::TempDir() + "sorvex_manifest_" + std::to_string(getpid()) + ".txt";
  CpPack pack{};
  char msg[128] = "";
  void TearDown() override { remove(path.c_str()); }
  // Writes the text in binary, so carriage returns reach the reader as given, and returns "ok" or
  // the reader's message. The message is emptied first so that text from an earlier read cannot
  // pass for a new one.
  std::string read(const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    msg[0] = 0;
    return cp_manifest_read(path.c_str(), &pack, msg, sizeof msg) ? "ok" : msg;
  }
};

// Replaces the first match only, which may be part of a line: "source_sha256=a" replaced by
// "source_sha256=" leaves a digest of 63 digits. The text has to occur, since replace() throws
// when at is npos.
std::string replace_line(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

}  // namespace

TEST_F(ManifestTest, ReadsPackRecord) {
  // Only this added line ends in a carriage return and newline, so the two line endings may be
  // mixed in one file.
  ASSERT_EQ(read(base_manifest() + "alternate_target_sha256=" + kDigestA + "\r\n"), "ok");
  EXPECT_STREQ(pack.id, "viz-pack");
  EXPECT_STREQ(pack.name, "Viz Pack");
  EXPECT_STREQ(pack.author, "Someone");
  EXPECT_STREQ(pack.adapter, "vehicle-ips");
  EXPECT_EQ(pack.source_sha256[0], 0xAA);
  EXPECT_EQ(pack.target_sha256[31], 0x01);
  EXPECT_EQ(pack.alternate_count, 1u);
  EXPECT_EQ(pack.alternate_target_sha256[0][5], 0xAA);
  ASSERT_EQ(pack.cup_count, 1u);
  EXPECT_STREQ(pack.cups[0].name, "Main Cup");
  EXPECT_EQ(pack.cups[0].order, 3);
  ASSERT_EQ(pack.course_count, 2u);
  EXPECT_STREQ(pack.courses[1].id, "second");
  EXPECT_STREQ(pack.courses[1].cup, "main");
  EXPECT_EQ(pack.courses[1].position, 7);
}

TEST_F(ManifestTest, RefusesBadFieldsAndReferences) {
  const std::string base = base_manifest();
  // Many rows come in pairs on either side of a limit: a name of 95 or 96 bytes, an order of 255
  // or 256. "0255" passes, so the value counts and not the number of digits. "author=a=b" passes
  // because the first equals sign ends the key. References are checked both ways: a track must
  // name a known cup, and a cup needs at least one track.
  const struct {
    const char* what;
    std::string text;
    bool ok;
  } cases[] = {
      {"format 2", replace_line(base, "format=1\n", "format=2\n"), false},
      {"format twice", base + "format=1\n", false},
      {"no adapter", replace_line(base, "adapter=vehicle-ips\n", ""), false},
      {"no format", replace_line(base, "format=1\n", ""), false},
      {"adapter upper case", replace_line(base, "adapter=vehicle-ips", "adapter=Vehicle"), false},
      {"pack id with slash", replace_line(base, "id=viz-pack", "id=../viz"), false},
      {"course id with dot", replace_line(base, "track=first|", "track=fir.st|"), false},
      {"cup id with underscore", replace_line(base, "main|Main", "ma_in|Main"), false},
      {"cup nobody names", base + "cup=spare|Spare|1\n", false},
      {"track names unknown cup", base + "track=third|Third|other|1\n", false},
      {"duplicate cup", base + "cup=main|Again|4\ntrack=x|X|main|1\n", false},
      {"duplicate track", base + "track=first|Again|main|1\n", false},
      {"order 255", replace_line(base, "Main Cup|3", "Main Cup|255"), true},
      {"order 0255", replace_line(base, "Main Cup|3", "Main Cup|0255"), true},
      {"order 256", replace_line(base, "Main Cup|3", "Main Cup|256"), false},
      {"order with sign", replace_line(base, "Main Cup|3", "Main Cup|+3"), false},
      {"order with blank", replace_line(base, "Main Cup|3", "Main Cup| 3"), false},
      {"order empty", replace_line(base, "Main Cup|3", "Main Cup|"), false},
      {"name 95", replace_line(base, "name=Viz Pack", "name=" + std::string(95, 'n')), true},
      {"name 96", replace_line(base, "name=Viz Pack", "name=" + std::string(96, 'n')), false},
      {"name empty", replace_line(base, "name=Viz Pack", "name="), false},
      {"name with tab", replace_line(base, "name=Viz Pack", "name=Viz\tPack"), false},
      {"name high bytes", replace_line(base, "name=Viz Pack", "name=Viz \xc3\xa9t\xc3\xa9"), true},
      {"author with bar", replace_line(base, "author=Someone", "author=Some|one"), false},
      {"cup with four parts", replace_line(base, "Main Cup|3", "Main Cup|3|x"), false},
      {"track with three parts", replace_line(base, "Second Track|main|7", "Second Track|main"), false},
      {"upper-case digest", replace_line(base, "source_sha256=a", "source_sha256=A"), false},
      {"short digest", replace_line(base, "source_sha256=a", "source_sha256="), false},
      {"unknown key", base + "colour=red\n", false},
      {"line without =", base + "just words\n", false},
      {"value with =", replace_line(base, "author=Someone", "author=a=b"), true},
      {"no cups or tracks", base.substr(0, base.find("cup=")), false},
      {"ninth alternate", [&] {
         std::string t = base;
         // Nine alternates are one too many. They all repeat one digest, and since eight such
         // lines pass below, the repetition is not what is refused.
         for (int i = 0; i < 9; i++) t += "alternate_target_sha256=" + kDigestA + "\n";
         return t;
       }(), false},
      {"eight alternates", [&] {
         std::string t = base;
         // Eight is the largest number accepted.
         for (int i = 0; i < 8; i++) t += "alternate_target_sha256=" + kDigestA + "\n";
         return t;
       }(), true},
      {"line of 1022", base + "#" + std::string(1021, 'c') + "\n", true},
      {"line of 1023", base + "#" + std::string(1022, 'c') + "\n", false},
      {"last line of 1023 without end", base + "#" + std::string(1022, 'c'), false},
      {"crlf lines", [&] {
         std::string t;
         // Gives each line a carriage return, covering the comment and the blank line as well as
         // the fields.
         for (char c : base) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return t;
       }(), true},
  };
  for (const auto& c : cases) {
    // The pattern is laid down again for each case, because an accepted manifest overwrites it.
    // After a refusal the first byte of the id must still be 0x11, so a caller's record does not
    // receive the rejected id.
    memset(&pack, 0x11, sizeof pack);
    const std::string r = read(c.text);
    if (c.ok) {
      EXPECT_EQ(r, "ok") << c.what;
    } else {
      EXPECT_EQ(r, kInvalid) << c.what;
      EXPECT_EQ(pack.id[0], 0x11) << c.what;
    }
  }
}

TEST_F(ManifestTest, LimitsOfCupsAndTracks) {
  // Keeps the header fields and replaces the cup and track lines with generated ones. Tracks go
  // round the cups by i % cups, so with 128 tracks each of 33 cups is named and only the number of
  // cups can cause the refusal. cups must not be 0, as it is the divisor.
  auto with = [&](int cups, int tracks) {
    std::string t = base_manifest();
    t = t.substr(0, t.find("cup="));
    for (int i = 0; i < cups; i++) t += "cup=c" + std::to_string(i) + "|Cup|" + std::to_string(i) + "\n";
    for (int i = 0; i < tracks; i++)
      t += "track=t" + std::to_string(i) + "|Track|c" + std::to_string(i % cups) + "|1\n";
    return read(t);
  };
  // Both limits are reached at once here; the two calls at the end then exceed one of them each.
  EXPECT_EQ(with(32, 128), "ok");
  EXPECT_EQ(pack.course_count, 128u);
  EXPECT_EQ(with(33, 128), kInvalid);
  EXPECT_EQ(with(32, 129), kInvalid);
}

TEST_F(ManifestTest, MissingFile) {
  // A file that cannot be opened has a message of its own, apart from the one for bad content.
  EXPECT_FALSE(cp_manifest_read((path + ".absent").c_str(), &pack, msg, sizeof msg));
  EXPECT_STREQ(msg, "Cannot open content manifest");
}
