// The content import pipeline end to end, against the fake converter and
// real packs: what each kind of content becomes, every refusal, and after
// every refusal an unchanged packs folder with no workspace or validation
// cache of the import left behind.
#include <gtest/gtest.h>

#include "content/import/import.h"
#include "content/import/import_internal.h"
#include "tests/content/course_pack_util.h"
#include "import_test_util.h"
#include "platform/clock.h"
#include "svedit_test_util.h"

namespace fs = std::filesystem;
using dpt::ZipItem;

namespace {

class ContentImportPipeline : public cit::ImportTest {
 protected:
  SorvexContentImportResult result;

  void SetUp() override {
    cit::ImportTest::SetUp();
    fs::create_directories(mods);
  }

  // A valid one-course folder pack.
  fs::path pack(const fs::path& at, const std::string& id) {
    cpt::write_course(at / "c1.svc");
    cpt::folder_pack(at, id, cpt::index(id, cpt::one_course("c1.svc")));
    return at;
  }
  // The files of folder as ZIP items under prefix.
  std::vector<ZipItem> items(const fs::path& folder, const std::string& prefix = "") {
    std::vector<ZipItem> out;
    for (auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file())
        out.push_back({prefix + e.path().lexically_relative(folder).generic_string(), dpt::slurp(e.path())});
    return out;
  }
  fs::path zip(const std::string& name, const std::vector<ZipItem>& entries) {
    fs::path z = dir / name;
    dpt::write_zip(z, entries);
    return z;
  }

  std::string run(const fs::path& content, const std::string& name = "", const std::string& answers = "") {
    return cit::refusal([&] { result = SorvexContentImport(content, mods, stock, program, name, answers); });
  }
  // A refused import leaves no trace: the packs folder as it was, no
  // workspace, no validation cache.
  void refused(const fs::path& content, const std::string& message, const std::string& name = "",
               const std::string& answers = "") {
    const std::vector<std::string> before = cit::tree(mods / "packs");
    EXPECT_EQ(run(content, name, answers), message) << content;
    EXPECT_EQ(cit::tree(mods / "packs"), before) << content;
    EXPECT_TRUE(cit::tree(mods / ".imports").empty()) << content;
    EXPECT_TRUE(cit::tree(tmp).empty()) << content;
  }
  void installed(const fs::path& content, const std::string& name = "", const std::string& answers = "") {
    ASSERT_EQ(run(content, name, answers), "ok") << content;
    EXPECT_EQ(result.path, mods / "packs" / result.id);
    EXPECT_TRUE(fs::is_regular_file(result.path / "pack.json"));
    EXPECT_TRUE(cit::tree(mods / ".imports").empty());
    EXPECT_TRUE(cit::tree(tmp).empty());
  }
  std::string sawInput() {
    std::vector<std::string> saw = cit::fake_saw(program);
    return saw.size() > 1 ? saw[1] : "";
  }
};

const char kOneProject[] =
    "Choose a ZIP or folder with one SVEdit project, or a pack that includes pack.json. Multiple projects need "
    "explicit league/order metadata.";
const char kAlongside[] =
    "The content includes ROM or patch files alongside its assets. Import that patch directly, or remove those "
    "files from the editor project.";

}  // namespace

TEST_F(ContentImportPipeline, FolderPackInstallsUnderItsId) {
  installed(pack(dir / "src", "my-pack"));
  EXPECT_EQ(result.id, "my-pack");
  EXPECT_EQ(result.title, "Pack my-pack");
  EXPECT_EQ(result.courses, 1u);
  EXPECT_FALSE(result.wrappedProject);
  EXPECT_EQ(result.warnings, "");
  EXPECT_TRUE(fs::is_regular_file(result.path / "c1.svc"));
  EXPECT_TRUE(fs::is_regular_file(dir / "src" / "pack.json"));  // the source stays
}

TEST_F(ContentImportPipeline, NameAndAnswersLimits) {
  pack(dir / "src", "named");
  refused(dir / "src", "Choose a name shorter than 96 bytes, without line breaks.", std::string(96, 'n'));
  refused(dir / "src", "Choose a name shorter than 96 bytes, without line breaks.", "a\tb");
  refused(dir / "src", "Choose a name shorter than 96 bytes, without line breaks.", "a\nb");
  refused(dir / "src", "Import answers exceed the size limit.", "", std::string(262145, ' '));
  installed(dir / "src", std::string(95, 'n'));
  EXPECT_EQ(result.title, std::string(95, 'n'));
  fs::remove_all(result.path);
  // With answers the pack keeps its own title.
  installed(dir / "src", "Ignored", std::string(262144, ' '));
  EXPECT_EQ(result.title, "Pack named");
}

TEST_F(ContentImportPipeline, BareProjectIsWrapped) {
  const fs::path svm = svt::make_project(dir);
  installed(svm);
  EXPECT_TRUE(result.wrappedProject);
  EXPECT_EQ(result.id.substr(0, 7), "svedit-");
  EXPECT_EQ(result.courses, 1u);
  EXPECT_TRUE(fs::is_regular_file(result.path / "courses.json"));
  // The same project again is already installed.
  refused(svm.parent_path(), "This pack is already installed. Importing will not overwrite it.");
}

TEST_F(ContentImportPipeline, ProjectFileBringsOnlyWhatItNames) {
  // The metadata names one more file through a project key of its own; the
  // folder also holds what no project line names.
  const fs::path proj = dir / "proj";
  dpt::write_file(proj / "art" / "extra.png", "extra");
  const std::string stale = "\"" + std::string(64, '0') + "\"";
  dpt::write_file(proj / "recon.json", svt::recon_json({{"setting", {{"ExtraArt", stale}}, {}, {{"setting", "1"}}}}));
  const fs::path svm = svt::make_project(dir, {{"ReconstructionFile", "recon.json"}, {"ExtraArt", "art\\extra.png"}});
  for (const char* stray : {"notes.txt", "photo.png", "old/other.svm", "art/unused.png", ".git/x.png"})
    dpt::write_file(proj / stray, "stray");
  installed(svm);
  std::vector<std::string> files;
  for (const std::string& entry : cit::tree(result.path)) files.push_back(entry.substr(0, entry.rfind(' ')));
  const std::vector<std::string> want = {"art/",        "art/extra.png", "course.svm",  "courses.json", "minimap.png",
                                         "pack.json",   "palette.png",   "path.aip",    "recon.json",   "sky.gif",
                                         "sky.tmx",     "tiles.png",     "tiles.tsx",   "track.tmx"};
  EXPECT_EQ(files, want);
  fs::remove_all(result.path);

  // A named file reached through a link is refused as in a folder copy.
  fs::remove(proj / "palette.png");
  fs::create_symlink(dir / "elsewhere.png", proj / "palette.png");
  dpt::write_file(dir / "elsewhere.png", "p");
  refused(svm, "course.svm names PaletteFile palette.png, which is a linked file: put the file itself in the project "
               "in place of the link.");
  // A named file inside a linked folder: the folder is named.
  fs::remove(proj / "palette.png");
  fs::copy_file(dir / "elsewhere.png", proj / "palette.png");
  fs::rename(proj / "art", dir / "art");
  fs::create_directory_symlink(dir / "art", proj / "art");
  refused(svm, "course.svm names ExtraArt art\\extra.png, which lies in art, a linked folder: put the folder "
               "itself in the project in place of the link.");
}

// Failures say what is wrong with the user's own files, by the names the
// user knows (the picked file, the project's path in the folder or ZIP, the
// key and the file as written), never a workspace copy or a library text.
TEST_F(ContentImportPipeline, FailuresNameTheUsersFileNotTheWorkspace) {
  auto project = [&](const std::string& at, const std::vector<std::pair<std::string, std::string>>& keys) {
    const fs::path svm = svt::make_project(dir / at, keys);
    return svm;
  };
  // A folder holding one project that names a hidden picture and one that
  // names a picture it lacks.
  const fs::path hidden = project("hid", {{"PaletteFile", ".pal.png"}});
  fs::copy_file(hidden.parent_path() / "palette.png", hidden.parent_path() / ".pal.png");
  const fs::path gone = project("gone", {{"MiniMapFile", "maps/mini.png"}});
  // A ZIP pack whose course is a project naming a file it lacks, and a ZIP
  // of a bare project cut short.
  const fs::path in_pack = project("zp", {{"TilesetFile", "tiles2.png"}});
  cpt::folder_pack(dir / "zp", "zp", cpt::index("zp", cpt::one_course("proj/course.svm")));
  const fs::path pack_zip = zip("pk.zip", items(dir / "zp"));
  const fs::path cut = project("cut", {{"TrackFile", ""}});
  const fs::path bare_zip = zip("bare.zip", items(cut.parent_path()));
  const struct {
    fs::path content;
    std::string sentence;
  } cases[] = {
      {dir / "nowhere.svm", (dir / "nowhere.svm").string() + " does not exist."},
      {hidden.parent_path(),
       "proj/course.svm names PaletteFile .pal.png, which is hidden (its name starts with a dot) and the import leaves "
       "hidden files out: rename it."},
      {gone.parent_path(),
       "proj/course.svm names MiniMapFile maps/mini.png, which does not exist in the project's folder."},
      {pack_zip,
       "pk.zip: c1: proj/course.svm names TilesetFile tiles2.png, which does not exist in the project's folder."},
      {bare_zip, "bare.zip: course.svm has no TrackFile line: export the project again from SVEdit."},
  };
  for (const auto& c : cases) {
    refused(c.content, c.sentence);
    EXPECT_EQ(run(c.content).find(".imports"), std::string::npos);
  }
}

TEST_F(ContentImportPipeline, LinksWrittenByTheConverterAreRefused) {
  const fs::path converted = pack(dir / "made", "linked");
  dpt::write_file(dir / "hack.ips", "PATCH");
  dpt::write_file(dir / "secret.txt", "secret");
  const std::string secret = (dir / "secret.txt").string();
  const std::vector<std::string> links = {"link=leak.txt>" + secret, "link=courses>" + dir.string(),
                                          "link=c2.svc>c1.svc", "hardlink=leak.txt>" + secret};
  for (const std::string& link : links) {
    cit::control_fake(program, {"pack=" + converted.string(), link});
    refused(dir / "hack.ips", "Linked files cannot be imported.");
  }
  cit::control_fake(program, {"pack=" + converted.string()});
  installed(dir / "hack.ips");  // the same pack without a link
}

TEST_F(ContentImportPipeline, PatchesGoToTheConverter) {
  const fs::path converted = pack(dir / "made", "from-patch");
  cit::control_fake(program, {"pack=" + converted.string()});
  dpt::write_file(dir / "hack.ips", "PATCH");
  installed(dir / "hack.ips");
  EXPECT_EQ(result.id, "from-patch");
  EXPECT_EQ(sawInput(), fs::canonical(dir / "hack.ips").string());
  fs::remove_all(result.path);

  // A ZIP of patches only goes whole, never extracted.
  const fs::path patchZip = zip("patches.zip", {{"a.ips", "A"}, {"b.bps", "B"}});
  installed(patchZip);
  EXPECT_EQ(sawInput(), fs::canonical(patchZip).string());
  fs::remove_all(result.path);

  // With answers they reach the converter as a saved file.
  installed(dir / "hack.ips", "", std::string(10, 'x'));
  std::vector<std::string> saw = cit::fake_saw(program);
  ASSERT_EQ(saw.size(), 14u);
  EXPECT_EQ(saw[10], "--answers");
  EXPECT_EQ(fs::path(saw[11]).filename(), "answers.json");
  EXPECT_EQ(saw[13], "answers-bytes=10");
  fs::remove_all(result.path);

  // Two loose patches in a folder are refused before any converter run.
  cit::control_fake(program, {"pack=" + converted.string()});
  dpt::write_file(dir / "two" / "a.ips", "A");
  dpt::write_file(dir / "two" / "b.ips", "B");
  refused(dir / "two", "Choose one patch or ROM hack, or its ZIP download.");
  EXPECT_TRUE(cit::fake_saw(program).empty());
  // One patch in a folder is converted on its own.
  fs::remove(dir / "two" / "b.ips");
  installed(dir / "two");
  EXPECT_EQ(fs::path(sawInput()).filename(), "a.ips");
}

TEST_F(ContentImportPipeline, ConverterFailuresKeepTheirReports) {
  dpt::write_file(dir / "hack.ips", "PATCH");
  cit::control_fake(program, {"exit=3", R"(report={"courses":[]})"});
  EXPECT_EQ(run(dir / "hack.ips"), "Review the detected courses before importing.");
  EXPECT_TRUE(cit::tree(mods / ".imports").empty());
  EXPECT_TRUE(cit::tree(tmp).empty());
  ASSERT_EQ(cit::tree(mods / "import-reports").size(), 3u);  // the folder, its log and report
  // The review's answers make the next attempt a new import that succeeds;
  // the earlier report folder stays.
  const fs::path converted = pack(dir / "made", "reviewed");
  cit::control_fake(program, {"exit=3", "answered=0", R"(report={"courses":[]})", "pack=" + converted.string()});
  installed(dir / "hack.ips", "Ignored", R"({"courses":["c1"]})");
  EXPECT_EQ(result.id, "reviewed");
  EXPECT_EQ(result.title, "Pack reviewed");
  EXPECT_EQ(cit::tree(mods / "import-reports").size(), 3u);
  stock.clear();
  refused(dir / "hack.ips", "Select your original Sorvex game file on the main page first, then import the patch.");
}

TEST_F(ContentImportPipeline, PatchBesideAProjectIsRefusedAtTheEnd) {
  const fs::path svm = svt::make_project(dir);
  std::vector<ZipItem> entries = items(svm.parent_path(), "proj/");
  entries.push_back({"proj/hack.ips", "PATCH"});
  refused(zip("mixed.zip", entries), kAlongside);
  EXPECT_TRUE(cit::fake_saw(program).empty());
}

TEST_F(ContentImportPipeline, PackJsonChoosesTheFolder) {
  pack(dir / "p", "zipped");
  std::vector<ZipItem> entries = items(dir / "p", "sub/");
  entries.push_back({"other/hack.ips", "PATCH"});
  entries.push_back({"readme.txt", "hi"});
  installed(zip("one.zip", entries));
  EXPECT_EQ(result.id, "zipped");
  EXPECT_FALSE(fs::exists(result.path / "readme.txt"));
  EXPECT_FALSE(fs::exists(result.path / "other"));
  fs::remove_all(result.path);

  installed(zip("root.zip", items(dir / "p")));
  EXPECT_EQ(result.id, "zipped");
  fs::remove_all(result.path);

  std::vector<ZipItem> two = items(dir / "p", "a/");
  for (const ZipItem& i : items(dir / "p", "b/")) two.push_back(i);
  refused(zip("two.zip", two), "This ZIP contains several packs. Import each pack separately.");
}

TEST_F(ContentImportPipeline, ContentWithoutOneProjectIsRefused) {
  refused(zip("music.zip", {{"ost/track-1.pcm", "MSU1"}, {"ost/x.msu", ""}}),
          "This ZIP contains music but no courses or patch. Add recordings to the matching pack's music folder, "
          "using its course filenames.");
  refused(zip("pictures.zip", {{"a.png", "P"}, {"b.gif", "G"}}), kOneProject);
  refused(zip("projects.zip", {{"a/x.svm", "InGameMapName=A"}, {"b/y.svm", "InGameMapName=B"}}), kOneProject);
  dpt::write_file(dir / "notes.txt", "n");
  refused(dir / "notes.txt", "Choose a SVEdit project, ZIP, IPS/BPS patch, or SNES ROM hack.");
  refused(zip("doc.zip", {{"a.svm", "InGameMapName=A"}, {"notes.doc", "d"}}), "Unsupported file in ZIP: notes.doc");
}

TEST_F(ContentImportPipeline, ReservedBundledAndInstalledIds) {
  for (const char* id : {"retail", "bs-zephane"}) {
    fs::remove_all(dir / "src");
    refused(pack(dir / "src", id), "This pack uses a reserved built-in game ID. Its author must choose a unique pack ID.");
  }
  dpt::write_file(mods / ".bundled-packs.json", R"({"packs":[{"id":"core"}]})");
  refused(pack(dir / "core", "core"), "This pack is included with Sorvex Veloria. Import cannot replace an included pack.");

  pack(dir / "src2", "taken");
  pack(mods / "packs" / "any-name", "taken");
  refused(dir / "src2", "This pack is already installed. Importing will not overwrite it.");
  fs::remove_all(mods / "packs" / "any-name");
  cpt::zip_pack(mods / "packs" / "Other.ZIP", "taken", cpt::index("taken", ""));
  refused(dir / "src2", "This pack is already installed. Importing will not overwrite it.");
  fs::remove(mods / "packs" / "Other.ZIP");
  dpt::write_file(mods / "packs" / "taken" / "notes.txt", "not a pack");
  refused(dir / "src2", "A folder already exists for this pack. Nothing was overwritten.");
}

TEST_F(ContentImportPipeline, InstalledPackLimit) {
  for (int i = 0; i < 61; ++i) {
    const std::string id = cit::numbered("p", i);
    cpt::folder_pack(mods / "packs" / id, id, cpt::index(id, ""));
  }
  pack(dir / "src", "newest");
  installed(dir / "src");
  refused(pack(dir / "src2", "one-more"),
          "The installed pack limit has been reached. Remove an unused pack before importing another.");
}

TEST_F(ContentImportPipeline, WarningsAreCutAt768Bytes) {
  std::string warnings = "\"warnings\":[";
  for (int i = 0; i < 100; ++i) warnings.append(i ? ",\"" : "\"").append(20, 'w').append("\"");
  warnings += "]";
  pack(dir / "src", "warned");
  dpt::write_file(dir / "src" / "conversion-report.json", std::string("{").append(warnings).append("}"));
  installed(dir / "src");
  EXPECT_EQ(result.warnings.size(), 768u);
  EXPECT_EQ(result.warnings.substr(result.warnings.size() - 13), std::string("\n").append(12, 'w'));
  EXPECT_TRUE(fs::is_regular_file(result.path / "conversion-report.json"));
  fs::remove_all(result.path);

  // A cut never splits a character: 755 bytes, then a line break and 12
  // bytes of room before a two-byte letter that would end at byte 13.
  std::string text = "{\"warnings\":[1,";
  for (int i = 0; i < 36; ++i) text.append(i ? ",\"" : "\"").append(20, 'w').append("\"");
  text.append(",\"").append(11, 'w').append("\xc3\xa9zz\"]}");
  dpt::write_file(dir / "src" / "conversion-report.json", text);
  installed(dir / "src");
  EXPECT_EQ(result.warnings.size(), 767u);
  EXPECT_EQ(result.warnings.back(), 'w');
  fs::remove_all(result.path);

  dpt::write_file(dir / "src" / "conversion-report.json", R"({"warnings":"not a list"})");
  installed(dir / "src");
  EXPECT_EQ(result.warnings, "");
}

namespace {

// What an import reported, and the hook that cancels at the n-th step
// check (0: never).
struct StepLog {
  struct Report {
    int step;
    uint64_t done, total;
  };
  std::vector<Report> reports;
  int checks = 0, cancelAt = 0;
  SorvexContentImportProgress hooks() {
    SorvexContentImportProgress h;
    h.user = this;
    h.report = [](void* u, int step, uint64_t done, uint64_t total) {
      static_cast<StepLog*>(u)->reports.push_back({step, done, total});
    };
    h.cancelled = [](void* u) {
      StepLog& log = *static_cast<StepLog*>(u);
      return ++log.checks == log.cancelAt;
    };
    return h;
  }
  // The steps in order, each once however often it reported.
  std::vector<int> steps() const {
    std::vector<int> out;
    for (const Report& r : reports)
      if (out.empty() || out.back() != r.step) out.push_back(r.step);
    return out;
  }
};

uint64_t bytesOf(const fs::path& folder) {
  uint64_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

}  // namespace

// Each kind of content reports its steps in order; unpacking counts up to
// the bytes the copy or extraction writes, never past its total.
TEST_F(ContentImportPipeline, ReportsEachStepAndTheBytesUnpacked) {
  const fs::path src = pack(dir / "src", "steps");
  dpt::write_file(src / "big.bin", std::string(200000, 'b'));  // more than one copy block
  const uint64_t bytes = bytesOf(src);
  const fs::path packZip = zip("steps.zip", items(src));
  const fs::path converted = pack(dir / "made", "from-patch");
  cit::control_fake(program, {"pack=" + converted.string()});
  dpt::write_file(dir / "hack.ips", "PATCH");
  const std::vector<int> unpacked = {kImportStepUnpack, kImportStepCompile, kImportStepValidate, kImportStepInstall};
  // A project file counts only the files it names, not the rest of its folder.
  const fs::path svm = svt::make_project(dir / "project");
  const uint64_t projectBytes = bytesOf(svm.parent_path());
  dpt::write_file(svm.parent_path() / "notes.txt", std::string(5000, 'n'));
  struct Case {
    fs::path content;
    std::vector<int> steps;
    uint64_t bytes;
  } const cases[] = {{src, unpacked, bytes}, {packZip, unpacked, bytes}, {svm, unpacked, projectBytes},
                     {dir / "hack.ips", {kImportStepConvert, kImportStepCompile, kImportStepValidate,
                                         kImportStepInstall}, 0}};
  for (const Case& c : cases) {
    StepLog log;
    const SorvexContentImportProgress hooks = log.hooks();
    ASSERT_EQ(cit::refusal([&] { result = SorvexContentImport(c.content, mods, stock, program, "", "", &hooks); }),
              "ok")
        << c.content;
    EXPECT_EQ(log.steps(), c.steps) << c.content;
    uint64_t last = 0, chunks = 0;
    for (const StepLog::Report& r : log.reports) {
      if (r.step != kImportStepUnpack) continue;
      EXPECT_GE(r.done, last) << c.content;
      EXPECT_EQ(r.total, c.bytes) << c.content;
      last = r.done;
      chunks++;
    }
    EXPECT_EQ(last, c.bytes) << c.content;
    if (c.bytes) {
      EXPECT_GT(chunks, 3u) << c.content << ": the count moves while unpacking";
    }
    // The converter's run is also asked while it polls the program.
    if (c.steps[0] == kImportStepConvert)
      EXPECT_GE(log.checks, int(c.steps.size())) << "a cancel check per step at least";
    else
      EXPECT_EQ(log.checks, int(c.steps.size())) << "one cancel check per step";
    fs::remove_all(result.path);
  }
}

// A cancel honoured at any step ends the import with the cancel's own
// sentence and leaves the mods folder exactly as it was: no pack, no
// workspace, no import folder, no validation cache.
TEST_F(ContentImportPipeline, CancelAtAnyStepInstallsNothing) {
  const fs::path src = pack(dir / "src", "cancelled");
  const fs::path packZip = zip("cancelled.zip", items(src));
  const std::vector<std::string> before = cit::tree(mods);
  for (int at = 1; at <= 4; at++) {
    StepLog log;
    log.cancelAt = at;
    const SorvexContentImportProgress hooks = log.hooks();
    EXPECT_EQ(cit::refusal([&] { SorvexContentImport(packZip, mods, stock, program, "", "", &hooks); }),
              "Import cancelled. No content was installed.")
        << at;
    EXPECT_EQ(log.steps().size(), size_t(at - 1)) << "no step runs once cancelled";
    EXPECT_EQ(cit::tree(mods), before) << at;
    EXPECT_FALSE(fs::exists(mods / ".imports")) << at;
    EXPECT_TRUE(cit::tree(tmp).empty()) << at;
  }
  // The import folder a user already had stays.
  fs::create_directories(mods / ".imports");
  StepLog log;
  log.cancelAt = 2;
  const SorvexContentImportProgress hooks = log.hooks();
  EXPECT_NE(cit::refusal([&] { SorvexContentImport(packZip, mods, stock, program, "", "", &hooks); }), "ok");
  EXPECT_TRUE(fs::is_directory(mods / ".imports"));
}

namespace {

// Cancels once the hung fake converter has said it is hanging. From then
// on the clock moves a second with every reading, so a cancel that does
// not reach the converter shows as its time-out within moments, not as a
// hang.
fs::path g_hanging;
uint64_t g_clockNs = 0;
uint64_t secondPerReading() {
  if (fs::exists(g_hanging)) g_clockNs += 1000000000ull;
  return g_clockNs;
}

}  // namespace

// A cancel while the converter runs ends it and everything it started at
// once, with the cancel's sentence, and leaves the mods folder as it was:
// no pack, no workspace, no report folder.
TEST_F(ContentImportPipeline, CancelEndsARunningConverter) {
  const std::vector<std::string> before = cit::tree(mods);
  dpt::write_file(dir / "hack.ips", "PATCH");
  for (const char* session : {"session=0", "session=1"}) {
    SCOPED_TRACE(session);
    g_hanging = dir / (std::string("hanging-") + session);
    cit::control_fake(program, {"hang=1", session, "ready=" + g_hanging.string()});
    SorvexContentImportProgress hooks;
    hooks.cancelled = [](void*) { return fs::exists(g_hanging); };
    g_clockNs = 0;
    platform_clock_set_source(secondPerReading);
    const std::string outcome =
        cit::refusal([&] { SorvexContentImport(dir / "hack.ips", mods, stock, program, "", "", &hooks); });
    platform_clock_set_source(nullptr);
    EXPECT_EQ(outcome, "Import cancelled. No content was installed.");
    const std::string pid = dpt::slurp(g_hanging);
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(fs::exists("/proc/" + pid)) << "the converter's child was ended and reaped";
    EXPECT_EQ(cit::tree(mods), before);
    EXPECT_TRUE(cit::tree(tmp).empty());
  }
}
