// The content import's safety checks: the path rules, the per-walk budget,
// the project-folder copy, ZIP listing and extraction, and the preflight
// over a finished candidate.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "content/import/import_internal.h"
#include "tests/content/data_pack_test_util.h"
#include "import_test_util.h"
#include "base/crc32.h"

namespace ci = sorvex::content_import;
namespace fs = std::filesystem;
using cit::refusal;
using dpt::ZipItem;

namespace {

// Joins n one-letter components with slashes, so elements(3, "/") is "d/d/d/". The tail lets a
// test see how a trailing slash is counted.
std::string elements(int n, const std::string& tail = "") {
  std::string s;
  for (int i = 0; i < n; ++i) s += i ? "/d" : "d";
  return s + tail;
}

const char kUnsafe[] = "The archive contains an unsafe path.";
const char kReserved[] = "The archive contains a reserved filename.";
const char kAbsolute[] = "The archive contains an absolute path.";
// One text for two limits, the number of components and the length in bytes.
const char kLong[] = "The project has an excessively long or deeply nested path.";
// Shared by the number of entries, the size of one file and the total size.
const char kLimit[] = "This project exceeds the import size limit.";
const char kDuplicate[] = "The archive contains duplicate filenames.";

}  // namespace

TEST(ContentImportSafety, PathRulesTable) {
  // Limits are tried on both sides: 32 components and 768 bytes pass, 33 and 769 do not, and a
  // trailing slash counts as one more component. Device names are matched without regard to case
  // and on the part before the first dot, so "dir/nul.tar.gz" is refused while "com10.png" and
  // "lpt.png" pass. A drive letter or an empty path counts as absolute, but a colon further on is
  // merely unsafe.
  struct Case {
    std::string path;
    const char* want;
  } cases[] = {
      {"a/./b", kUnsafe}, {"a/../b", kUnsafe}, {"x/a:b", kUnsafe}, {"a*.png", kUnsafe},
      {"a\tb.png", kUnsafe}, {"a\nb.png", kUnsafe}, {"name.", kUnsafe}, {"dir /a.png", kUnsafe},
      {"a?.png", kUnsafe}, {"a|b", kUnsafe}, {"a\"b", kUnsafe}, {"a<b>", kUnsafe},
      {"CON", kReserved}, {"con.png", kReserved}, {"Aux.txt", kReserved}, {"lpt1.bin", kReserved},
      {"COM0", kReserved}, {"dir/nul.tar.gz", kReserved}, {"PRN", kReserved},
      {"/a.png", kAbsolute}, {"\\a.png", kAbsolute}, {"C:a.png", kAbsolute}, {"c:/a.png", kAbsolute},
      {"\\\\server\\share\\a.png", kAbsolute}, {"//server/share/a.png", kAbsolute}, {"", kAbsolute},
      {elements(33), kLong}, {elements(32, "/"), kLong}, {std::string(769, 'a'), kLong},
      {"caf\xc3\xa9.png", "ok"}, {"console.png", "ok"}, {"com10.png", "ok"}, {"lpt.png", "ok"},
      {elements(32), "ok"}, {elements(31, "/"), "ok"}, {std::string(768, 'a'), "ok"}, {"a//b.png", "ok"},
      {"a\\b.png", "ok"}, {".git/config", "ok"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal([&] { ci::safeRelative(c.path); }), c.want) << "path: " << c.path;
}

TEST(ContentImportSafety, ExtensionsAndFlagsLayout) {
  // Only the part from the last dot counts, and its case is kept. A name whose sole dot comes
  // first has no extension.
  EXPECT_EQ(ci::extension("a/b.tar.PNG"), ".PNG");
  EXPECT_EQ(ci::extension(".hidden"), "");
  EXPECT_EQ(ci::extension("noext"), "");
  // This check ignores case by itself, unlike donorExtension below.
  EXPECT_TRUE(ci::allowed("x/Track.SVM"));
  EXPECT_TRUE(ci::allowed("hack.fig"));  // donor extensions are allowed beyond the list
  EXPECT_FALSE(ci::allowed("notes.doc"));
  EXPECT_FALSE(ci::allowed("README"));
  EXPECT_TRUE(ci::donorExtension(".rom"));
  EXPECT_FALSE(ci::donorExtension(".ROM"));  // callers lower-case first
  // The two flags are separate bits, so one int can carry both: 0x100 and 0x01 together are 0x101.
  EXPECT_EQ(ci::kZipDonor, 0x01);
  EXPECT_EQ(ci::kZipProject, 0x100);
}

TEST(ContentImportSafety, BudgetCountsSizesAndNames) {
  {
    ci::Budget b;
    // Entries of size zero count too: 20000 are accepted and the next one is refused.
    for (int i = 0; i < 20000; ++i) b.add(cit::numbered("d", i), 0);
    EXPECT_EQ(refusal([&] { b.add("last", 0); }), kLimit);
  }
  {
    ci::Budget b;
    // One file may have exactly 256 MiB. One byte more is refused, although the total would still
    // be far below its own limit.
    EXPECT_EQ(refusal([&] { b.add("big.bin", 268435456); }), "ok");
    EXPECT_EQ(refusal([&] { b.add("bigger.bin", 268435457); }), kLimit);
  }
  {
    ci::Budget b;
    // Eight files of 256 MiB make exactly 2 GiB, which still passes; after that a single byte is
    // too much.
    for (int i = 0; i < 8; ++i) b.add(cit::numbered("f", i) + ".bin", 268435456);
    EXPECT_EQ(b.total, 2147483648u);
    EXPECT_EQ(refusal([&] { b.add("one.bin", 1); }), kLimit);
  }
  {
    ci::Budget b;
    b.add("Readme.TXT", 1);
    EXPECT_EQ(refusal([&] { b.add("readme.txt", 1); }), kDuplicate);
    b.add("a/b.png", 1);
    // Names are compared with case ignored and backslashes read as slashes, so this is a/b.png
    // again.
    EXPECT_EQ(refusal([&] { b.add("A\\B.PNG", 1); }), kDuplicate);
  }
}

class ContentImportZip : public dpt::TempDirTest {
 protected:
  // Each call writes the same in.zip, so a path returned earlier then leads to the new archive.
  fs::path zip(const std::vector<ZipItem>& items) {
    fs::path p = dir / "in.zip";
    dpt::write_zip(p, items);
    return p;
  }
  // With scan set the archive is only listed. The output folder is not emptied between runs, and
  // flags keeps its old value when unzip refuses.
  std::string run(const fs::path& z, bool scan) {
    fs::create_directories(dir / "out");
    return refusal([&] { flags = ci::unzip(z, dir / "out", scan); });
  }
  // Starts at a value that no combination of the two flags gives.
  int flags = -1;
};

TEST_F(ContentImportZip, ExtractsFilesAndFoldersAndSetsFlags) {
  fs::path z = zip({{"proj/", "", ZipItem::kDir}, {"proj/a.svm", "map"}, {"proj\\sub\\b.png", "png"},
                    {"hack.ips", "PATCH"}});
  // The listing runs first, because after the extraction the check for an untouched output folder
  // would mean nothing.
  EXPECT_EQ(run(z, true), "ok");
  // The .svm file marks a project and the .ips file a donor. The last archive here shows that a
  // pack.json one folder down marks a project as well.
  EXPECT_EQ(flags, ci::kZipProject | ci::kZipDonor);
  EXPECT_FALSE(fs::exists(dir / "out" / "proj"));  // scan-only writes nothing
  EXPECT_EQ(run(z, false), "ok");
  EXPECT_EQ(dpt::slurp(dir / "out" / "proj" / "a.svm"), "map");
  // The archive spelled this name with backslashes; they were taken as folder separators.
  EXPECT_EQ(dpt::slurp(dir / "out" / "proj" / "sub" / "b.png"), "png");
  EXPECT_EQ(run(zip({{"x/pack.json", "{}"}}), true), "ok");
  EXPECT_EQ(flags, ci::kZipProject);
}

// Names in any valid UTF-8 import under those names; the import runs on a
// new thread (in the "C" locale), so the reader must make them readable.
TEST_F(ContentImportZip, Utf8NamesImport) {
  const std::string cafe = "caf\xC3\xA9/piste.png", cjk = "\xE3\x82\xB3\xE3\x83\xBC\xE3\x82\xB9/\xE5\x9C\xB0\xE5\x9B\xB3.png";
  fs::path z = zip({{"proj/a.svm", "map"}, {"proj/" + cafe, "png1"}, {"proj/" + cjk, "png2"}});
  std::string scan, full;
  // Joined at once, so both results are complete before they are read below.
  std::thread([&] {
    scan = run(z, true);
    full = run(z, false);
  }).join();
  EXPECT_EQ(scan, "ok");
  EXPECT_EQ(full, "ok");
  EXPECT_EQ(dpt::slurp(dir / "out" / "proj" / fs::u8path(cafe)), "png1");
  EXPECT_EQ(dpt::slurp(dir / "out" / "proj" / fs::u8path(cjk)), "png2");
}

TEST_F(ContentImportZip, HiddenEntriesCountButAreNotWritten) {
  fs::path z = zip({{".git/config", "x"}, {".git/a.svm", "y"}, {"a/.hidden.ips", "p"}, {"b.png", "b"}});
  EXPECT_EQ(run(z, false), "ok");
  // The hidden .svm and .ips entries would otherwise have set both flags. One component that
  // starts with a dot, folder or file, hides the entry.
  EXPECT_EQ(flags, 0);
  EXPECT_FALSE(fs::exists(dir / "out" / ".git"));
  EXPECT_FALSE(fs::exists(dir / "out" / "a" / ".hidden.ips"));
  EXPECT_TRUE(fs::exists(dir / "out" / "b.png"));
  // Hidden entries still count: a hidden twin is a duplicate.
  EXPECT_EQ(run(zip({{".git/config", "x"}, {".GIT/CONFIG", "y"}}), true), kDuplicate);
}

TEST_F(ContentImportZip, RefusalsTable) {
  std::vector<ZipItem> many;
  // The loop runs to 20000 inclusive, which makes 20001 entries, one over the limit. Folders count
  // like files.
  for (int i = 0; i <= 20000; ++i) many.push_back({cit::numbered("d", i) + "/", "", ZipItem::kDir});
  // Links, bad paths, duplicates and the entry limit are already refused while listing. An
  // unsupported extension is refused only on extraction, so notes.doc passes with scan set. The
  // message shows the name with forward slashes.
  struct Case {
    std::vector<ZipItem> items;
    bool scan;
    std::string want;
  } cases[] = {
      {{{"link.png", "", ZipItem::kSymlink, "target.png"}}, true, "Linked files cannot be imported."},
      {{{"notes.doc", "x"}}, false, "Unsupported file in ZIP: notes.doc"},
      {{{"a\\notes.doc", "x"}}, false, "Unsupported file in ZIP: a/notes.doc"},
      {{{"notes.doc", "x"}}, true, "ok"},
      {{{"a/../b.png", "x"}}, true, kUnsafe},
      {{{"Readme.TXT", "x"}, {"readme.txt", "y"}}, true, kDuplicate},
      {many, true, kLimit},
  };
  for (const Case& c : cases) EXPECT_EQ(run(zip(c.items), c.scan), c.want) << c.want;
  EXPECT_EQ(run(dir / "missing.zip", true), "Cannot open this ZIP.");
  dpt::write_file(dir / "junk.zip", "not a zip at all");
  // The wording is left open here; what matters is that junk is refused.
  EXPECT_NE(run(dir / "junk.zip", true), "ok");
}

// A deflate entry holding data in one stored block, declaring size bytes.
dpt::RawEntry deflated(const std::string& name, const std::string& data, uint32_t size) {
  dpt::RawEntry e;
  e.name = name;
  const uint16_t len = uint16_t(data.size());
  // The byte 01 marks a final stored block. The length follows, low byte first, and then its
  // complement: 10 bytes of data give 01 0A 00 F5 FF. The length field has 16 bits, so data must
  // stay below 64 KiB.
  e.data = std::string("\x01") + char(len & 0xff) + char(len >> 8) + char(~len & 0xff) + char((~len >> 8) & 0xff);
  e.data += data;
  e.method = 8;
  // The checksum and the compressed size are right for the data, so a wrong size argument is the
  // only fault in the entry.
  e.crc = crc32_compute(data.data(), data.size());
  e.compressed = uint32_t(e.data.size());
  e.size = size;
  return e;
}

TEST_F(ContentImportZip, DataMustMatchTheDeclaredSize) {
  // Past one 64 KiB chunk, so the reader hands data over before its own
  // end-of-entry check.
  dpt::RawEntry over = dpt::raw_stored("over.bin", std::string(100000, 'o'));
  // The entry holds 100000 bytes but declares 4.
  over.size = 4;
  dpt::write_raw_zip(dir / "over.zip", {over});
  dpt::write_raw_zip(dir / "short.zip", {deflated("short.bin", "0123456789", 4)});
  dpt::write_raw_zip(dir / "under.zip", {deflated("under.bin", "0123", 10)});
  // The control case: with the true size the same hand-made block extracts, so the failures above
  // come from the size alone.
  dpt::write_raw_zip(dir / "exact.zip", {deflated("exact.bin", "0123", 4)});
  EXPECT_EQ(run(dir / "over.zip", false), "ZIP entry exceeds its declared size.");
  EXPECT_EQ(run(dir / "under.zip", false), "ZIP data is damaged or incomplete.");
  // A small overrun is caught by the reader itself at the entry's end.
  EXPECT_EQ(run(dir / "short.zip", false), "ZIP data is damaged or incomplete.");
  EXPECT_EQ(run(dir / "exact.zip", false), "ok");
  EXPECT_EQ(dpt::slurp(dir / "out" / "exact.bin"), "0123");
  // Listing reads the directory alone.
  EXPECT_EQ(run(dir / "over.zip", true), "ok");
}

class ContentImportCopy : public dpt::TempDirTest {};

// An unsupported extension is left out silently here, whereas extracting a ZIP refuses it.
TEST_F(ContentImportCopy, CopiesAllowedFilesAndSkipsTheRest) {
  fs::path src = dir / "proj", dst = dir / "copy";
  dpt::write_file(src / "a.svm", "map");
  dpt::write_file(src / "gfx" / "t.png", "png");
  dpt::write_file(src / "notes.doc", "doc");
  dpt::write_file(src / ".git" / "config", "cfg");
  // Its extension is allowed, so only the leading dot can keep it out of the copy.
  dpt::write_file(src / ".hidden.png", "h");
  ci::copyProject(src, dst);
  EXPECT_EQ(dpt::slurp(dst / "a.svm"), "map");
  EXPECT_EQ(dpt::slurp(dst / "gfx" / "t.png"), "png");
  EXPECT_FALSE(fs::exists(dst / "notes.doc"));
  EXPECT_FALSE(fs::exists(dst / ".git"));
  EXPECT_FALSE(fs::exists(dst / ".hidden.png"));
}

TEST_F(ContentImportCopy, LinksAndSpecialFilesAreRefused) {
  fs::path src = dir / "proj";
  dpt::write_file(src / "a.svm", "map");
  dpt::write_file(dir / "elsewhere" / "b.png", "b");
  // A link is named by its place in the project, file or folder by what it leads to.
  fs::create_directory_symlink(dir / "elsewhere", src / "linked");
  // Each attempt has its own target folder, so leftovers of a refused copy cannot disturb the
  // next. Each offending entry is removed before the next is added, which leaves one cause per
  // refusal.
  EXPECT_EQ(refusal([&] { ci::copyProject(src, dir / "c1"); }),
            "proj/linked is a linked folder: put the folder itself in the project in place of the link.");
  fs::remove(src / "linked");
  dpt::write_file(src / "gfx" / "keep.png", "k");
  fs::create_symlink(dir / "elsewhere" / "b.png", src / "gfx" / "b.png");
  EXPECT_EQ(refusal([&] { ci::copyProject(src, dir / "c2"); }),
            "proj/gfx/b.png is a linked file: put the file itself in the project in place of the link.");
  fs::remove(src / "gfx" / "b.png");
  // A device at the far end is still reported as a linked file. Reading through this link would
  // never reach an end.
  fs::create_symlink("/dev/zero", src / "zero.png");
  EXPECT_EQ(refusal([&] { ci::copyProject(src, dir / "c2b"); }),
            "proj/zero.png is a linked file: put the file itself in the project in place of the link.");
  fs::remove(src / "zero.png");
  // Opening a FIFO for reading normally waits for a writer, so it has to be recognised by its type
  // before it is opened.
  ASSERT_EQ(mkfifo((src / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(refusal([&] { ci::copyProject(src, dir / "c3"); }),
            "proj/pipe.png is a FIFO (named pipe), not a file the import can read: remove it or name an ordinary file.");
  fs::remove(src / "pipe.png");
  // The project holds only ordinary files again, so the refusal is about the chosen folder itself
  // being a link.
  fs::create_directory_symlink(src, dir / "projlink");
  EXPECT_EQ(refusal([&] { ci::copyProject(dir / "projlink", dir / "c4"); }),
            "Choose the actual project folder, not a linked folder.");
}

TEST_F(ContentImportCopy, TheCopyItselfRefusesALinkAndAnExistingTarget) {
  // What the walk saw as a file may be a link by the time it is copied.
  dpt::write_file(dir / "real.png", "r");
  fs::create_symlink(dir / "real.png", dir / "swapped.png");
  // The third argument is the name shown in the message; it need not be the path on disk.
  EXPECT_EQ(refusal([&] { ci::copyRegularFile(dir / "swapped.png", dir / "out.png", "proj/swapped.png"); }),
            "proj/swapped.png is a linked file: put the file itself in the project in place of the link.");
  // A refused copy must not leave an empty or partial target.
  EXPECT_FALSE(fs::exists(dir / "out.png"));
  ci::copyRegularFile(dir / "real.png", dir / "out.png", "proj/real.png");
  EXPECT_EQ(dpt::slurp(dir / "out.png"), "r");
  // An existing target is refused, not overwritten.
  EXPECT_NE(refusal([&] { ci::copyRegularFile(dir / "real.png", dir / "out.png", "proj/real.png"); }), "ok");
}

class ContentImportPreflight : public dpt::TempDirTest {};

TEST_F(ContentImportPreflight, CourseZipsCountAndHoldOnlyEditorAssets) {
  fs::path c = dir / "cand";
  dpt::write_file(c / "pack.json", "{}");
  // A map and an image are editor assets, so this ZIP passes and shows that the candidate is
  // otherwise in order.
  dpt::write_zip(c / "c.zip", {{"t.png", "x"}, {"m.svm", "y"}});
  EXPECT_EQ(refusal([&] { ci::preflight(c); }), "ok");
  const char kAssets[] = "A course ZIP must contain editor assets, not another archive, ROM or patch.";
  // A patch, an archive and a ROM; the upper-case .IPS shows that case is ignored. The image
  // before each of them is allowed, so the second entry causes the refusal.
  for (const char* inner : {"p.IPS", "inner.zip", "x.sfc"}) {
    dpt::write_zip(c / "c.zip", {{"t.png", "x"}, {inner, "y"}});
    EXPECT_EQ(refusal([&] { ci::preflight(c); }), kAssets) << inner;
  }
  // Entries of a course ZIP share the candidate's names.
  dpt::write_zip(c / "c.zip", {{"t.png", "x"}});
  // The folder can stand beside c.zip only on a case-sensitive file system. With case ignored, its
  // file has the same name as c.zip followed by its entry t.png.
  dpt::write_file(c / "C.ZIP" / "T.PNG", "x");
  EXPECT_EQ(refusal([&] { ci::preflight(c); }), kDuplicate);
  // Removes the clash, so that the unreadable ZIP is the only thing left to refuse.
  fs::remove_all(c / "C.ZIP");
  dpt::write_file(c / "broken.zip", "junk");
  EXPECT_EQ(refusal([&] { ci::preflight(c); }), "Cannot open a course ZIP.");
}
