// Data-pack sources: the portable path rule, the confined join, the bounded
// file reader and the ZIP side (root, limits, entry checks, checksums).
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "content/data_pack_internal.h"
#include "data_pack_test_util.h"

namespace dp = sneshalcyn::data_pack;
using namespace dpt;

namespace {

// Each case wraps one call in a lambda, and message_of turns the outcome into text: "ok", or the
// what() of the exception. A single comparison therefore checks both that a call was refused and
// which rule refused it. The fixtures build files, symlinks and archives in the per-test folder;
// zip_root scans a hand-made archive, while zip_entry first finds the prefix with zipRoot and then
// hands out an Entry to read from. ReadFileTest also shares g_hook_bytes with rewrite_hook, so a
// test must set those bytes before the read that triggers the hook.
template <typename Fn>
std::string message_of(Fn&& fn) {
  try {
    fn();
    return "ok";
  } catch (const std::exception& ex) {
    return ex.what();
  }
}

// The path that relativePath returns is dropped and only the verdict is kept. With slash left
// false, "a/" is refused; with true it passes.
std::string path_rule(const std::string& text, bool slash = false) {
  return message_of([&] { dp::relativePath(text, slash); });
}

struct SourceTest : TempDirTest {
  // Each call overwrites the same t.zip, so loops of cases can reuse it without cleaning up.
  std::string zip_root(const std::vector<RawEntry>& entries) {
    write_raw_zip(dir / "t.zip", entries);
    return message_of([&] { dp::zipRoot(dir / "t.zip"); });
  }
  // zipRoot runs unguarded here, so a refused archive throws out of this helper. For an archive
  // holding "p/pack.json" the prefix is "p/", and read("courses.json") then looks up
  // "p/courses.json".
  dp::Entry zip_entry(const fs::path& zip) {
    dp::Entry e;
    e.path = zip;
    e.is_zip = true;
    e.zip_prefix = dp::zipRoot(zip);
    return e;
  }
};

// The hook the growing and shrinking cases use; put back by the fixture.
std::string g_hook_bytes;
// The hook receives just the path, so the replacement bytes have to reach it through the global.
void rewrite_hook(const std::filesystem::path& p) { write_file(p, g_hook_bytes); }

struct ReadFileTest : SourceTest {
  void TearDown() override {
    // The hook outlives the test object. Left set, it would rewrite the files that later tests
    // read.
    dp::readFileHook = nullptr;
    SourceTest::TearDown();
  }
};

}  // namespace

TEST(DataPackPath, PortableRelativePathRule) {
  // Pairs sit on both sides of a limit: 511 bytes pass and 512 do not, 0x7f passes and 0x1f does
  // not, com0 and com10 pass while COM1 is reserved. Reserved names match in either case and with
  // an extension. The embedded NUL needs the explicit length 3, or the string would end after "a"
  // and be a valid path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b.txt", "ok"},
      {"music/track 1.pcm", "ok"},
      {"\xc3\xa9t\xc3\xa9/\x7f.bin", "ok"},
      {"com0/com10/LPT0.txt", "ok"},
      {std::string(511, 'a'), "ok"},
      {"", "Expected a relative portable pack path"},
      {"/a", "Expected a relative portable pack path"},
      {"a\\b", "Expected a relative portable pack path"},
      {"c:x", "Expected a relative portable pack path"},
      {std::string("a\0b", 3), "Expected a relative portable pack path"},
      {std::string(512, 'a'), "Expected a relative portable pack path"},
      {"a//b", "Invalid pack path component"},
      {"./a", "Invalid pack path component"},
      {"a/../b", "Invalid pack path component"},
      {"..", "Invalid pack path component"},
      {"a.", "Invalid pack path component"},
      {"a ", "Invalid pack path component"},
      {"a?b", "Invalid pack path component"},
      {"a<b", "Invalid pack path component"},
      {"a>b", "Invalid pack path component"},
      {"a\"b", "Invalid pack path component"},
      {"a|b", "Invalid pack path component"},
      {"a*b", "Invalid pack path component"},
      {"a\tb", "Control character in pack path"},
      {"x/\x1f", "Control character in pack path"},
      {"Aux.json", "Reserved pack filename"},
      {"d/LPT9.txt", "Reserved pack filename"},
      {"COM1", "Reserved pack filename"},
      {"prn", "Reserved pack filename"},
      {"a/", "File path ends in slash"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(path_rule(text), expected) << text;
  // The flag forgives one trailing slash; the second one in "a//" still leaves an empty component.
  EXPECT_EQ(path_rule("a/", true), "ok");
  EXPECT_EQ(path_rule("a//", true), "Invalid pack path component");
}

TEST_F(SourceTest, InsideConfinesEveryName) {
  const fs::path pack = dir / "pack";
  write_file(pack / "sub" / "f.txt", "in");
  write_file(dir / "outside" / "secret.txt", "out");
  fs::create_directory_symlink(dir / "outside", pack / "escape");
  // A relative link target is resolved from the folder holding the link, so "sub" means pack/sub,
  // and the "../outside" of the next link means the folder beside pack.
  fs::create_directory_symlink("sub", pack / "alias");
  fs::create_symlink("../outside/secret.txt", pack / "file-link");

  // The expected side is canonical because inside returns the resolved path, and the temporary
  // folder may itself be reached through a link.
  EXPECT_EQ(dp::inside(pack, "sub/f.txt"), fs::canonical(pack / "sub" / "f.txt"));
  // A link that stays within the pack is followed, and the result names its target rather than the
  // alias.
  EXPECT_EQ(dp::inside(pack, "alias/f.txt"), fs::canonical(pack / "sub" / "f.txt"));
  // canonical throws for a path that does not exist, so only the pack folder is resolved here and
  // the new names are appended.
  EXPECT_EQ(dp::inside(pack, "new/not-yet.txt"), fs::canonical(pack) / "new" / "not-yet.txt");
  EXPECT_EQ(message_of([&] { dp::inside(pack, "escape/secret.txt"); }), "Pack symlink escapes its directory");
  EXPECT_EQ(message_of([&] { dp::inside(pack, "file-link"); }), "Pack symlink escapes its directory");
  // The text rule refuses this one, not the symlink check, as the message shows.
  EXPECT_EQ(message_of([&] { dp::inside(pack, "../outside/secret.txt"); }), "Invalid pack path component");
  EXPECT_EQ(message_of([&] { dp::inside(pack, (dir / "outside").string()); }),
            "Expected a relative portable pack path");
  // The byte 0xff never occurs in UTF-8. Only the refusal is checked, not its wording.
  EXPECT_NE(message_of([&] { dp::inside(pack, "bad\xff.txt"); }), "ok");
  // A root that does not exist is a file-system error, not a silent pass.
  EXPECT_NE(message_of([&] { dp::inside(dir / "nowhere", "a"); }), "ok");
}

TEST_F(ReadFileTest, BoundedWholeFileRead) {
  write_file(dir / "f", "12345");
  // The limit is inclusive: five bytes fit a limit of 5 and fail a limit of 4.
  EXPECT_EQ(dp::read(dir / "f", 5), "12345");
  EXPECT_EQ(message_of([&] { dp::read(dir / "f", 4); }), "Pack file exceeds size limit");
  EXPECT_EQ(message_of([&] { dp::read(dir / "none", 9); }), "Missing pack file");
  // A folder is reported the same way as a missing file.
  EXPECT_EQ(message_of([&] { dp::read(dir, 9); }), "Missing pack file");
  write_file(dir / "empty", "");
  EXPECT_EQ(dp::read(dir / "empty", 0), "");

  dp::readFileHook = rewrite_hook;
  // One byte more than the five the file held, so the reader meets data past the size it expected.
  g_hook_bytes = "123456";
  EXPECT_EQ(message_of([&] { dp::read(dir / "f", 5); }), "Pack file changed during read");
  // The hook left six bytes behind. Without this reset the size limit of 5 would refuse the file
  // before the shrinking case is reached.
  write_file(dir / "f", "12345");
  g_hook_bytes = "123";
  EXPECT_EQ(message_of([&] { dp::read(dir / "f", 5); }), "Cannot read complete pack file");
}

TEST_F(SourceTest, FolderPackEntryReadsConfined) {
  const fs::path pack = dir / "pack";
  write_file(pack / "a.txt", "A");
  write_file(dir / "b.txt", "B");
  fs::create_symlink(dir / "b.txt", pack / "b.txt");
  dp::Entry e;
  // Only path is set, so the entry reads from a folder and names resolve under it.
  e.path = pack;
  EXPECT_EQ(e.read("a.txt", 10), "A");
  EXPECT_EQ(message_of([&] { e.read("b.txt", 10); }), "Pack symlink escapes its directory");
  EXPECT_EQ(message_of([&] { e.read("a/", 10); }), "File path ends in slash");
}

TEST_F(SourceTest, ZipRootFindsTheOnePackJson) {
  EXPECT_EQ(zip_root({raw_stored("pack.json", "{}")}), "ok");
  write_raw_zip(dir / "p.zip", {raw_stored("p/", ""), raw_stored("p/pack.json", "{}")});
  EXPECT_EQ(dp::zipRoot(dir / "p.zip"), "p/");
  // pack.json is matched by exact case, so PACK.JSON does not count as one, whereas duplicates are
  // found ignoring case: "Music/a.pcm" collides with "music/A.pcm".
  const std::vector<std::pair<std::vector<RawEntry>, std::string>> cases = {
      {{raw_stored("p/q/pack.json", "{}")}, "pack.json must be at ZIP root or in one enclosing folder"},
      {{raw_stored("pack.json", "{}"), raw_stored("p/pack.json", "{}")}, "ZIP needs exactly one pack.json"},
      {{raw_stored("PACK.JSON", "{}")}, "ZIP needs exactly one pack.json"},
      {{raw_stored("a.txt", "")}, "ZIP needs exactly one pack.json"},
      {{raw_stored("pack.json", "{}"), raw_stored("Music/a.pcm", ""), raw_stored("music/A.pcm", "")},
       "Duplicate ZIP path"},
      {{raw_stored("pack.json", "{}"), raw_stored("../x", "")}, "Invalid pack path component"},
      {{raw_stored("pack.json", "{}"), raw_stored("con.txt", "")}, "Reserved pack filename"},
      {{raw_stored("pack.json", "{}"), raw_stored("bad\xff", "")}, "ZIP filename must be UTF-8"},
  };
  // The last entry's name labels a failure, so a new case should put its telling entry last.
  for (const auto& [entries, expected] : cases) EXPECT_EQ(zip_root(entries), expected) << entries.back().name;
  // A directory 'x/' and a file 'x' are the same path.
  RawEntry x_dir = raw_stored("x/", "");
  // The flag changes only the file mode in the central record; the name keeps its slash either
  // way.
  x_dir.dir = true;
  EXPECT_EQ(zip_root({raw_stored("pack.json", "{}"), x_dir, raw_stored("x", "")}), "Duplicate ZIP path");
  // A directory entry named like a file in a folder is fine; a file may not end in '/'.
  EXPECT_EQ(zip_root({raw_stored("pack.json", "{}"), x_dir}), "ok");
}

TEST_F(SourceTest, ZipEntryCountLimit) {
  std::vector<RawEntry> entries = {raw_stored("pack.json", "{}")};
  // Counting from 1 leaves room for pack.json: with f1 to f19999 the archive has exactly 20000
  // entries, the most allowed.
  for (int i = 1; i < 20000; i++) entries.push_back(raw_stored("f" + std::to_string(i), ""));
  EXPECT_EQ(zip_root(entries), "ok");
  entries.push_back(raw_stored("f20000", ""));
  EXPECT_EQ(zip_root(entries), "Too many ZIP entries");
}

// Tiny archives whose headers claim huge sizes reach the budgets without
// huge files; the budgets are checked on declared sizes, before any data.
TEST_F(SourceTest, ZipDeclaredSizeBudgets) {
  const uint32_t two_gib = 2147483648u;
  // The limit per entry is inclusive: 2147483648 passes and 2147483649 does not.
  EXPECT_EQ(zip_root({raw_stored("pack.json", "{}"), raw_claims("big", two_gib)}), "ok");
  EXPECT_EQ(zip_root({raw_stored("pack.json", "{}"), raw_claims("big", two_gib + 1)}),
            "ZIP entry exceeds size limit");
  std::vector<RawEntry> four = {raw_stored("pack.json", "{}")};
  for (int i = 0; i < 4; i++) four.push_back(raw_claims("big" + std::to_string(i), two_gib));
  EXPECT_EQ(zip_root({four}), "ZIP exceeds total size limit");  // 8 GiB plus pack.json's 2 bytes
  // zipRoot looks for pack.json by name and does not parse it, so an empty one is accepted and
  // takes the 2 bytes off the total.
  four[0] = raw_stored("pack.json", "");
  EXPECT_EQ(zip_root(four), "ok");  // exactly 8 GiB
  four.push_back(raw_stored("one", "1"));
  EXPECT_EQ(zip_root(four), "ZIP exceeds total size limit");
}

TEST_F(SourceTest, ZipEntriesMustBePlainFilesOrFolders) {
  write_zip(dir / "l.zip", {{"pack.json", "{}"}, {"link", "", ZipItem::kSymlink, "pack.json"}});
  EXPECT_EQ(message_of([&] { dp::zipRoot(dir / "l.zip"); }), "ZIP links and special files are unsupported");
  write_zip(dir / "e.zip", {{"pack.json", "{}"}}, true);
  EXPECT_EQ(message_of([&] { dp::zipRoot(dir / "e.zip"); }), "Encrypted ZIP entries are unsupported");
  write_file(dir / "n.zip", "not an archive at all");
  EXPECT_EQ(message_of([&] { dp::zipRoot(dir / "n.zip"); }), "Cannot open ZIP");
  // The last central record (46 bytes and its 1-byte name, before the
  // 22-byte end record) loses its signature.
  write_raw_zip(dir / "c.zip", {raw_stored("pack.json", "{}"), raw_stored("b", "bbbb")});
  std::string bytes = slurp(dir / "c.zip");
  // Only the second record is damaged. The archive still opens and the first entry is listed,
  // which gives a different message from a file that is no archive.
  bytes.replace(bytes.size() - 22 - 47, 4, "XXXX");
  write_file(dir / "c.zip", bytes);
  EXPECT_EQ(message_of([&] { dp::zipRoot(dir / "c.zip"); }), "Damaged ZIP directory");
}

TEST_F(SourceTest, ZipEntryReadUsesThePrefixAndVerifiesTheChecksum) {
  write_zip(dir / "p.zip", {{"p/pack.json", "{}"}, {"p/courses.json", "[1,2]"}, {"p/empty", ""}});
  const dp::Entry e = zip_entry(dir / "p.zip");
  EXPECT_EQ(e.read("courses.json", 5), "[1,2]");
  EXPECT_EQ(e.read("empty", 0), "");
  // The asset has five bytes, one more than this limit.
  EXPECT_EQ(message_of([&] { e.read("courses.json", 4); }), "Missing or oversized ZIP asset");
  // The message names the path inside the archive, prefix included.
  EXPECT_EQ(message_of([&] { e.read("missing.json", 4); }), "Missing ZIP asset: p/missing.json");
  // The name is checked before the prefix could turn it into "p/../pack.json".
  EXPECT_EQ(message_of([&] { e.read("../pack.json", 4); }), "Invalid pack path component");

  write_zip(dir / "q.zip", {{"p/pack.json", "{}"}, {"p/sub/", "", ZipItem::kDir}});
  // A folder entry is not an asset, even when its name matches without the slash.
  EXPECT_EQ(message_of([&] { zip_entry(dir / "q.zip").read("sub", 4); }), "Missing ZIP asset: p/sub");

  RawEntry damaged = raw_stored("courses.json", "[1,2]");
  // One flipped bit is enough. zipRoot still accepts the archive, since the mismatch shows only
  // when the data is read.
  damaged.crc ^= 1;
  write_raw_zip(dir / "d.zip", {raw_stored("pack.json", "{}"), damaged});
  EXPECT_EQ(message_of([&] { zip_entry(dir / "d.zip").read("courses.json", 64); }), "Damaged ZIP asset or checksum");
  // A header that claims more data than the entry holds.
  write_raw_zip(dir / "s.zip", {raw_stored("pack.json", "{}"), raw_claims("courses.json", 100)});
  // The limit equals the declared 100 bytes, so the size check passes and the refusal comes from
  // the data running out.
  EXPECT_EQ(message_of([&] { zip_entry(dir / "s.zip").read("courses.json", 100); }), "Damaged ZIP asset");
}

// A pack ZIP with non-ASCII UTF-8 names opens and reads by those names. It
// is read on a new thread, which starts in the "C" locale whatever earlier
// tests did to this one: the reader itself must make the names readable.
TEST_F(SourceTest, ZipPacksWithUtf8NamesOpen) {
  const std::string cafe = "caf\xC3\xA9/piste.png", cjk = "\xE3\x82\xB3\xE3\x83\xBC\xE3\x82\xB9/\xE5\x9C\xB0\xE5\x9B\xB3.png";
  write_zip(dir / "u.zip", {{"p/pack.json", "{}"}, {"p/" + cafe, "PNG1"}, {"p/" + cjk, "PNG2"}});
  std::string root, a, b;
  std::thread([&] {
    root = message_of([&] { dp::zipRoot(dir / "u.zip"); });
    // zip_entry would call zipRoot again without a guard, and an exception leaving a thread
    // function ends the whole process.
    if (root != "ok") return;
    const dp::Entry e = zip_entry(dir / "u.zip");
    a = e.read(cafe, 16);
    b = e.read(cjk, 16);
  }).join();
  // join has returned by now, so the strings the thread filled can be read without a lock.
  EXPECT_EQ(root, "ok");
  EXPECT_EQ(a, "PNG1");
  EXPECT_EQ(b, "PNG2");
}
