// Pack manifests of imported content: the map name, the project's pack id,
// the written manifests and their digest, the refresh of a complete pack,
// the id of an installed pack and the included-pack index.
#include <gtest/gtest.h>

#include <functional>

#include "content/import/import.h"
#include "content/import/import_internal.h"
#include "tests/content/data_pack_test_util.h"
#include "import_test_util.h"
#include "sorvex_identity.h"

namespace ci = sorvex::content_import;
namespace fs = std::filesystem;
using cit::refusal;
using dpt::ZipItem;

namespace {

class ContentImportManifest : public dpt::TempDirTest {
 protected:
  // Writes into the candidate folder without clearing it, so a test that wants a fresh project
  // removes "cand" first. Returns the path of the map file, which wrapRaw takes beside the folder.
  fs::path project(const std::string& svm, const std::string& sub = "") {
    fs::path c = dir / "cand";
    fs::path p = sub.empty() ? c / "track.svm" : c / sub / "track.svm";
    dpt::write_file(p, svm);
    dpt::write_file(c / "gfx" / "tiles.png", "PNG");
    return p;
  }
  // Gives "ok" or the refusal text. An empty name lets the map's own name become the pack's name.
  std::string wrap(const std::string& svm, const std::string& name = "", const std::string& sub = "") {
    fs::path p = project(svm, sub);
    return refusal([&] { ci::wrapRaw(dir / "cand", p, name); });
  }
  rapidjson::Document read(const char* file) { return ci::json(dir / "cand" / file); }
};

}  // namespace

TEST_F(ContentImportManifest, MapNameRules) {
  const std::string kNone =
      "track.svm has no InGameMapName line, which names the course: export the project again from SVEdit.";
  const std::string kEmpty = "track.svm gives the course no name: its InGameMapName is empty. Name the course in SVEdit.";
  // Blanks and tabs around the key and before the value are dropped, but those after the value
  // stay, as "Wild Loop  " shows; the carriage return goes. The key is case-sensitive. The first
  // matching line decides, even when it is empty and a later one has a name. Lines without an
  // equals sign are skipped, and the last line needs no newline.
  struct Case {
    std::string svm;
    std::string want;  // the map name, or the refusal
  } cases[] = {
      {"Other=1\r\n \tInGameMapName \t=  Wild Loop  \r\nInGameMapName=Second\n", "Wild Loop  "},
      {"ingamemapname=lower\n", kNone},
      {"InGameMapName=\nInGameMapName=later\n", kEmpty},
      {"no equals here\n\nInGameMapName=\tX", "X"},
      {"", kNone},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "cand");
    std::string r = wrap(c.svm);
    // A case that should be refused but passes still fails below, because no course name equals a
    // refusal text.
    if (r != "ok") {
      EXPECT_EQ(r, c.want) << c.svm;
      continue;
    }
    rapidjson::Document courses = read("courses.json");
    EXPECT_EQ(std::string(courses["courses"][0]["name"].GetString()), c.want) << c.svm;
  }
}

TEST_F(ContentImportManifest, WrittenManifestsCarryNamesSourceAndDigest) {
  // With no name given, the map name fills both the index name and the title. The subfolder shows
  // that the source is written relative to the candidate.
  ASSERT_EQ(wrap("InGameMapName=Loop\n", "", "sub"), "ok");
  rapidjson::Document courses = read("courses.json"), pack = read("pack.json");
  EXPECT_EQ(std::string(courses["name"].GetString()), "Loop");
  EXPECT_EQ(std::string(pack["title"].GetString()), "Loop");
  EXPECT_EQ(std::string(courses["courses"][0]["source"].GetString()), "sub/track.svm");
  EXPECT_EQ(std::string(courses["id"].GetString()), pack["id"].GetString());
  EXPECT_EQ(std::string(pack["base_rom_sha256"].GetString()), SORVEX_ROM_SHA256_HEX);
  // Read as raw bytes, because the digest covers the file exactly as it lies on disk and not its
  // parsed content.
  const std::string onDisk = dpt::slurp(dir / "cand" / "courses.json");
  EXPECT_EQ(std::string(pack["payload"]["sha256"].GetString()), dpt::sha256_hex_of(onDisk));
  // These 20 characters run up to the first blank of the third line. They pin the key order and
  // the four-space indent, on which the digest depends.
  EXPECT_EQ(onDisk.substr(0, 20), "{\n    \"format\": 1,\n ");
  EXPECT_EQ(onDisk.back(), '}');
  EXPECT_NE(onDisk.find("\n    \"cups\": [\n        {\n            \"id\": \"course\",\n"), std::string::npos);

  fs::remove_all(dir / "cand");
  // A given name goes to the index and the title only; the cup and the course keep the map name.
  ASSERT_EQ(wrap("InGameMapName=Loop\n", "Caf\xc3\xa9 Pack"), "ok");
  courses = read("courses.json");
  pack = read("pack.json");
  EXPECT_EQ(std::string(courses["name"].GetString()), "Caf\xc3\xa9 Pack");
  EXPECT_EQ(std::string(pack["title"].GetString()), "Caf\xc3\xa9 Pack");
  EXPECT_EQ(std::string(courses["cups"][0]["name"].GetString()), "Loop");
  EXPECT_EQ(std::string(courses["courses"][0]["name"].GetString()), "Loop");
  EXPECT_EQ(std::string(courses["courses"][0]["source"].GetString()), "track.svm");
  EXPECT_NE(dpt::slurp(dir / "cand" / "pack.json").find("Caf\xc3\xa9"), std::string::npos);  // unescaped
}

TEST_F(ContentImportManifest, PackIdFollowsTheProjectBytesAndNames) {
  // Builds the same small project from nothing, lets the caller alter it before it is wrapped, and
  // returns the id that results. The manifests of the last call stay on disk.
  auto idOf = [&](const std::function<void(const fs::path&)>& change) {
    fs::remove_all(dir / "cand");
    fs::path p = project("InGameMapName=Loop\n");
    change(dir / "cand");
    ci::wrapRaw(dir / "cand", p, "");
    return std::string(read("pack.json")["id"].GetString());
  };
  const std::string first = idOf([](const fs::path&) {});
  // Seven characters of prefix and 24 lower-case hex digits, 31 in all.
  EXPECT_EQ(first.size(), 7u + 24u);
  EXPECT_EQ(first.substr(0, 7), "svedit-");
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef", 7), std::string::npos);
  // The files were deleted and written again, so the id does not depend on when or how often the
  // project was made.
  EXPECT_EQ(idOf([](const fs::path&) {}), first);
  // One changed byte at equal length, then a changed name with equal bytes: either one must give a
  // new id.
  EXPECT_NE(idOf([](const fs::path& c) { dpt::write_file(c / "gfx" / "tiles.png", "PNH"); }), first);
  EXPECT_NE(idOf([](const fs::path& c) { fs::rename(c / "gfx" / "tiles.png", c / "gfx" / "tile.png"); }), first);
  // A courses.json of the project enters the digest and is then replaced.
  EXPECT_NE(idOf([](const fs::path& c) { dpt::write_file(c / "courses.json", "{}"); }), first);
  // Looks at the result of the last idOf call. The project's own file was "{}", so the cups can
  // only come from the written index.
  EXPECT_TRUE(read("courses.json").HasMember("cups"));
}

TEST(ContentImportPathOrder, ComponentsCompareAsUtf16) {
  // A folder's entries sort before a sibling named like the folder plus a dot.
  EXPECT_TRUE(ci::pathLess("a/z", "a.b"));
  EXPECT_FALSE(ci::pathLess("a.b", "a/z"));
  EXPECT_TRUE(ci::pathLess("a", "a/b"));
  // U+FF5E (EF BD 9E) sorts after U+1F600 (F0 9F 98 80) in UTF-16, not in UTF-8.
  EXPECT_TRUE(ci::pathLess("\xf0\x9f\x98\x80", "\xef\xbd\x9e"));
}

TEST_F(ContentImportManifest, RefreshKeepsOrOverridesTheTitle) {
  fs::path c = dir / "cand";
  const std::string index = R"({"format":1,"id":"p1","name":"Own","courses":[]})";
  // The index lies in a subfolder under an unusual name, so the refresh has to follow the
  // payload's file entry to find it.
  auto setup = [&] {
    fs::remove_all(c);
    dpt::write_file(c / "idx" / "c.json", index);
    dpt::write_file(c / "pack.json", dpt::envelope("p1", "Own Title", index, "idx/c.json"));
  };
  setup();
  // An empty name leaves both names alone. They differ here, "Own Title" and "Own", so copying one
  // over the other would show.
  ci::refreshManifest(c, "");
  rapidjson::Document pack = ci::json(c / "pack.json");
  EXPECT_EQ(std::string(pack["title"].GetString()), "Own Title");
  EXPECT_EQ(std::string(ci::json(c / "idx" / "c.json")["name"].GetString()), "Own");
  // The index is rewritten even when no name changes, so the digest in the envelope has to be
  // taken from the new bytes.
  const std::string rewritten = dpt::slurp(c / "idx" / "c.json");
  EXPECT_NE(rewritten, index);  // re-serialised
  EXPECT_EQ(std::string(pack["payload"]["sha256"].GetString()), dpt::sha256_hex_of(rewritten));
  EXPECT_EQ(std::string(pack["base_rom_sha256"].GetString()), dpt::base_rom_hex());  // kept as the pack brought it

  setup();
  // A new name replaces both the title and the index name, but the pack keeps its id.
  ci::refreshManifest(c, "New");
  pack = ci::json(c / "pack.json");
  EXPECT_EQ(std::string(pack["title"].GetString()), "New");
  EXPECT_EQ(std::string(pack["id"].GetString()), "p1");
  EXPECT_EQ(std::string(ci::json(c / "idx" / "c.json")["name"].GetString()), "New");
  EXPECT_EQ(std::string(pack["payload"]["sha256"].GetString()), dpt::sha256_hex_of(dpt::slurp(c / "idx" / "c.json")));

  // A payload that is not an object counts as none, and text after the closing brace or an array
  // at the top is invalid JSON. "?" stands for a refusal whose wording is left open.
  struct Case {
    std::string envelope;
    std::string want;
  } cases[] = {
      {R"({"id":"p1"})", "Pack has no payload."},
      {R"({"payload":[]})", "Pack has no payload."},
      {R"({"payload":{}})", "Missing string: file"},
      {R"({"payload":{"file":"c.json"}} x)", "Invalid JSON: pack.json"},
      {R"([1])", "Invalid JSON: pack.json"},
      {R"({"payload":{"file":"../c.json"}})", "?"},
  };
  for (const Case& k : cases) {
    // Puts a good index back each time, so that only the envelope is at fault.
    setup();
    dpt::write_file(c / "pack.json", k.envelope);
    std::string r = refusal([&] { ci::refreshManifest(c, ""); });
    if (k.want == "?")
      EXPECT_NE(r, "ok") << k.envelope;
    else
      EXPECT_EQ(r, k.want) << k.envelope;
  }
}

TEST_F(ContentImportManifest, InstalledIdOfFoldersAndZips) {
  dpt::make_folder_pack(dir / "folder", "f-id", "{}");
  // The extension may be in upper case, and the envelope may lie at the root or one folder down.
  // Two folders down, as in deep.zip, it is not found.
  dpt::make_zip_pack(dir / "top.ZIP", "z-one", "{}", "top/");
  dpt::make_zip_pack(dir / "deep.zip", "z-two", "{}", "a/b/");
  dpt::make_zip_pack(dir / "root.zip", "z-root", "{}");
  // This envelope has an id, but a single JSON file is neither a folder nor a ZIP, so it yields
  // none.
  dpt::write_file(dir / "loose.json", dpt::envelope("loose", "L", "{}"));
  dpt::write_file(dir / "bad.zip", "junk");
  dpt::make_folder_pack(dir / "noid", "x", "{}");
  // Replaces the good envelope by one without an id.
  dpt::write_file(dir / "noid" / "pack.json", R"({"title":"t"})");
  EXPECT_EQ(ci::installedId(dir / "folder"), "f-id");
  EXPECT_EQ(ci::installedId(dir / "top.ZIP"), "z-one");
  EXPECT_EQ(ci::installedId(dir / "root.zip"), "z-root");
  // From here on each failed lookup gives an empty string and does not throw.
  EXPECT_EQ(ci::installedId(dir / "deep.zip"), "");
  EXPECT_EQ(ci::installedId(dir / "loose.json"), "");
  EXPECT_EQ(ci::installedId(dir / "bad.zip"), "");
  EXPECT_EQ(ci::installedId(dir / "noid"), "");
  EXPECT_EQ(ci::installedId(dir / "missing"), "");
  // A large envelope arrives from the reader in pieces; over 4 MiB it is refused.
  const std::string head = R"({"id":"big-id","pad":")";
  dpt::write_zip(dir / "big.zip", {{"big/pack.json", head + std::string(3000000, 'x') + "\"}"}});
  EXPECT_EQ(ci::installedId(dir / "big.zip"), "big-id");
  // The padding alone is 4 MiB, 4194304 bytes, so the text around it takes the envelope over the
  // limit.
  dpt::write_zip(dir / "huge.zip", {{"pack.json", head + std::string(4194304, 'x') + "\"}"}});
  EXPECT_EQ(ci::installedId(dir / "huge.zip"), "");
}

TEST_F(ContentImportManifest, BundledIndex) {
  // No index file at all is not an error: nothing counts as included.
  EXPECT_FALSE(SorvexContentIsBundled(dir, "any"));
  fs::path index = dir / ".bundled-packs.json";
  // Entries that are not objects are skipped and extra members are ignored. The next checks show
  // that the id must match in full.
  dpt::write_file(index, R"({"packs":[1,"x",{"id":"core-pack","extra":2}]})");
  EXPECT_TRUE(SorvexContentIsBundled(dir, "core-pack"));
  EXPECT_FALSE(SorvexContentIsBundled(dir, "core-pac"));
  // Once the file exists, a wrong shape is an error and not a plain "no". An object without an id
  // is refused too, unlike the non-objects skipped above.
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"({"packs":{}})", "The included-pack index is damaged. Restore it from your download."},
      {R"({"other":[]})", "The included-pack index is damaged. Restore it from your download."},
      {R"({"packs":[{"name":"n"}]})", "Missing string: id"},
      {R"({"packs":[})", "Invalid JSON: .bundled-packs.json"},
  };
  for (const Case& c : cases) {
    dpt::write_file(index, c.text);
    EXPECT_EQ(refusal([&] { SorvexContentIsBundled(dir, "core-pack"); }), c.want) << c.text;
  }
}
