// The custom-content page's table, called slot by slot with no launcher:
// the table and its one content type, the inventory of a mods folder, the
// import job against the fake converter (refusals, the status it
// publishes, the wait at shutdown) and the review form the converter's
// report describes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "content/import/launcher_providers.h"
#include "course_pack_util.h"
#include "content/import/import.h"
#include "content/import/launcher_providers_internal.h"
#include "tests/content/import/import_test_util.h"
#include "tests/content/import/svedit_test_util.h"
#include "launcher/halcyn_launcher_providers.h"

namespace fs = std::filesystem;
using Entry = HalcynLauncherCCustomContentEntry;
using Status = HalcynLauncherCCustomContentStatus;

namespace {

// Drives the content page's function table as the launcher would, with import jobs running on a
// worker thread. A test lays out the mods folder, calls open() to get the table, and may then
// start() a job and poll status() while it runs. SorvexContentShutdown waits for that job, so
// finish() uses it to reach a settled status. The states seen here are 0 idle, 1 working, 2
// imported and 3 failed. Tests that need a job to stay busy hold the fake converter until a
// release file is written.
class ContentProviderTest : public cit::ImportTest {
 protected:
  const HalcynLauncherCCustomContentProvider* page = nullptr;

  void TearDown() override {
    // The job is joined before the base fixture's teardown, so no worker is still using what that
    // takes down.
    SorvexContentShutdown();
    cit::ImportTest::TearDown();
  }
  void open() { page = SorvexContentProvider(mods.c_str(), program.c_str()); }
  std::vector<Entry> rows() {
    // Call this with no job running: a finished import refreshes the list, and the count taken
    // here could then be out of step with the entries.
    std::vector<Entry> out(page->count(nullptr));
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(page->entry(nullptr, int(i), &out[i]), 1);
    return out;
  }
  Status status() {
    Status s;
    EXPECT_EQ(page->status(nullptr, &s), 1);
    return s;
  }
  // A valid one-course folder pack.
  fs::path pack(const fs::path& at, const std::string& id) {
    cpt::write_course(at / "c1.svc");
    cpt::folder_pack(at, id, cpt::index(id, cpt::one_course("c1.svc")));
    return at;
  }
  // Gives 1 when a job was started, or 0 when it was refused, with the reason in lastError().
  int start(const fs::path& content, const std::string& name = "") {
    return page->start(nullptr, "file", content.c_str(), stock.c_str(), name.c_str());
  }
  // Waits (bounded) until the running job has published a step line.
  Status stepShown() {
    Status s = status();
    // At most 3000 sleeps of 10 ms, about 30 s. It also stops when the state leaves 1, so a job
    // that ended early comes back as it ended and the caller's check fails instead of hanging.
    for (int i = 0; i < 3000 && s.state == 1 && !s.detail[0]; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      s = status();
    }
    return s;
  }
  // Runs the job to its end (the join) and returns the status it left.
  Status finish() {
    SorvexContentShutdown();
    return status();
  }
};

// The result points into the vector passed in, so that must outlive it; null means no row has this
// id.
const Entry* row(const std::vector<Entry>& rows, const char* id) {
  for (const Entry& r : rows)
    if (strcmp(r.id, id) == 0) return &r;
  return nullptr;
}

}  // namespace

TEST_F(ContentProviderTest, TableSlotsAndTheOneType) {
  open();
  EXPECT_EQ(page->context, nullptr);
  EXPECT_STREQ(page->intro_text,
               "Add courses from a ZIP, SVEdit project, patch or supported ROM hack. Your installed content appears "
               "below. Gameplay options remain in Mods.");
  EXPECT_EQ(page->openFolder, nullptr);
  for (auto slot : {(void*)page->types, (void*)page->type, (void*)page->count, (void*)page->entry,
                    (void*)page->start, (void*)page->status, (void*)page->lastError, (void*)page->reviewCount,
                    (void*)page->reviewField, (void*)page->reviewOption, (void*)page->reviewSubmit,
                    (void*)page->reviewCancel})
    EXPECT_NE(slot, nullptr);
  EXPECT_EQ(page->types(nullptr), 1);
  HalcynLauncherCCustomContentType t;
  // The 0x5a fill serves twice: a refused index must leave it in place, and a successful call must
  // have overwritten it up to the last byte of id.
  memset(&t, 0x5a, sizeof t);
  EXPECT_EQ(page->type(nullptr, 1, &t), 0);
  EXPECT_EQ(static_cast<unsigned char>(t.id[0]), 0x5a);
  EXPECT_EQ(page->type(nullptr, 0, nullptr), 0);
  ASSERT_EQ(page->type(nullptr, 0, &t), 1);
  EXPECT_STREQ(t.id, "file");
  EXPECT_STREQ(t.label, "Import");
  EXPECT_STREQ(t.description, "ZIPs, SVEdit projects, IPS/BPS patches or supported ROM hacks.");
  EXPECT_STREQ(t.extensions, "*.zip,*.ips,*.bps,*.svm,*.sfc,*.smc,*.rom,*.fig");
  EXPECT_STREQ(t.filter_label, "Sorvex custom content");
  EXPECT_EQ(t.folder, 0);
  EXPECT_EQ(t.id[sizeof t.id - 1], 0);  // the rest zero-filled
  Entry e;
  // Nothing is installed, so index 0 is already past the end.
  EXPECT_EQ(page->entry(nullptr, 0, &e), 0);
  EXPECT_EQ(page->status(nullptr, nullptr), 0);
}

TEST_F(ContentProviderTest, InventoryOfAMissingFolderIsEmpty) {
  open();
  EXPECT_EQ(page->count(nullptr), 0);
  // A folder that does not exist counts as idle, not as a failed scan. A file standing in its
  // place is a failure, state 3, as InventoryEdges shows.
  EXPECT_EQ(status().state, 0);
  EXPECT_STREQ(page->lastError(nullptr), "");
}

TEST_F(ContentProviderTest, InventoryRows) {
  for (const char* own : {"README.md", "CONVERSION.md", "PARSE_MANIFEST.md", ".hidden", ".bundled-packs.json"})
    dpt::write_file(mods / own, "x");
  fs::create_directories(mods / "import-reports");
  fs::create_directories(mods / "track-packs");
  // Replaces the "x" the loop above wrote. This list of ids is what turns packs/inc into an
  // included pack that cannot be removed.
  dpt::write_file(mods / ".bundled-packs.json", R"({"packs":[{"id":"inc"}]})");
  dpt::write_file(mods / "hack.ips", "PATCH");
  // Inside packs only the "." rule applies.
  dpt::write_file(mods / "packs" / "README.md", "x");
  dpt::write_file(mods / "packs" / ".cache", "x");
  dpt::write_file(mods / "packs" / "road.zip", "not opened");
  // Valid JSON, but an array. The next pack is an object that lacks only its title, and the two
  // must give different reasons in the status column.
  dpt::write_file(mods / "packs" / "bad" / "pack.json", "[1]");
  dpt::write_file(mods / "packs" / "untitled" / "pack.json", R"({"id":"untitled"})");
  dpt::write_file(mods / "packs" / "inc" / "pack.json", R"({"title":"Included one","id":"inc"})");
  // Only a whole count above zero gives a note, with 1 and 2 fixing the singular and plural. A
  // zero, negative, fractional, absent or unreadable count gives no note and is not an error.
  struct Note {
    const char* folder;
    const char* report;
    const char* note;
  } notes[] = {
      {"one", R"({"audio_inventory":{"unmapped_pcm_count":1}})", "1 song wasn't imported"},
      {"two", R"({"audio_inventory":{"unmapped_pcm_count":2}})", "2 songs weren't imported"},
      {"zero", R"({"audio_inventory":{"unmapped_pcm_count":0}})", ""},
      {"negative", R"({"audio_inventory":{"unmapped_pcm_count":-1}})", ""},
      {"fraction", R"({"audio_inventory":{"unmapped_pcm_count":1.5}})", ""},
      {"absent", R"({"audio_inventory":{}})", ""},
      {"broken", R"({"audio_inventory":)", ""},
  };
  for (const Note& n : notes) {
    dpt::write_file(mods / "packs" / n.folder / "pack.json",
                    std::string(R"({"title":"t-)") + n.folder + R"(","id":")" + n.folder + "\"}");
    dpt::write_file(mods / "packs" / n.folder / "conversion-report.json", n.report);
  }
  open();
  const std::vector<Entry> r = rows();
  // hack.ips, the five entries made by hand in packs (README.md, road.zip, bad, untitled, inc) and
  // the seven note folders: 1 + 5 + 7.
  EXPECT_EQ(r.size(), 13u);
  for (const char* skipped : {"README.md", "CONVERSION.md", "PARSE_MANIFEST.md", ".hidden", "import-reports",
                              "track-packs", "packs/.cache"})
    EXPECT_EQ(row(r, skipped), nullptr) << skipped;

  struct Want {
    const char* id;
    const char* name;
    const char* kind;
    const char* status;
    int warning;
  } wants[] = {
      {"hack.ips", "hack.ips", "Mod files", "Managed by the game or its Mods settings", 0},
      {"packs/README.md", "README.md", "Course pack", "Installed; checked when the game starts", 0},
      {"packs/road.zip", "road.zip", "Course pack", "Installed; checked when the game starts", 0},
      {"packs/bad", "bad", "Course pack", "Invalid pack.json", 1},
      {"packs/untitled", "untitled", "Course pack", "Missing string: title", 1},
      {"packs/inc", "Included one", "Included course pack", "Included with Sorvex Veloria; cannot be removed here", 0},
      {"packs/one", "t-one", "Imported course pack", "Installed; checked when the game starts", 0},
  };
  for (const Want& w : wants) {
    const Entry* e = row(r, w.id);
    ASSERT_NE(e, nullptr) << w.id;
    EXPECT_STREQ(e->name, w.name) << w.id;
    EXPECT_STREQ(e->kind, w.kind) << w.id;
    EXPECT_STREQ(e->status, w.status) << w.id;
    EXPECT_EQ(e->warning, w.warning) << w.id;
    // The id is the path below the mods folder, so joining the two gives the absolute path.
    EXPECT_EQ(fs::path(e->path), fs::absolute(mods) / w.id) << w.id;
    EXPECT_STREQ(e->description, "") << w.id;
  }
  for (const Note& n : notes) {
    const Entry* e = row(r, (std::string("packs/") + n.folder).c_str());
    ASSERT_NE(e, nullptr) << n.folder;
    EXPECT_STREQ(e->badge, n.note) << n.folder;
    // The long explanation is present exactly when the badge is.
    EXPECT_EQ(std::string(e->badge_detail).empty(), !*n.note) << n.folder;
  }
  EXPECT_EQ(std::string(row(r, "packs/one")->badge_detail),
            "These recordings could not be matched or read during import. Add the songs you want manually; your "
            "original ZIP is unchanged.\n\nFor a course, match its ZIP filename in this pack's music folder: "
            "courses/example.zip uses music/example.pcm.\n\nFor menu and event songs, use Mods > Menu and event "
            "music. See MODS.md and this pack's conversion-report.json for details. This notice describes the "
            "import; songs added afterward are not listed here.");
  // Byte order: upper case before lower case.
  for (size_t i = 1; i < r.size(); ++i) EXPECT_LE(strcmp(r[i - 1].name, r[i].name), 0) << r[i].name;
  // Rows sort by the name shown, not by id: packs/inc leads through its title, since "I" comes
  // before "R" and both come before the lower-case names.
  EXPECT_STREQ(r[0].name, "Included one");
  EXPECT_STREQ(r[1].name, "README.md");
}

TEST_F(ContentProviderTest, InventoryEdges) {
  // A file named packs is just mod files.
  dpt::write_file(mods / "packs", "x");
  // A title longer than the field is cut before a whole character.
  std::string title(126, 't');
  // The title is now 128 bytes long, its last character taking two. A cut after 127 would leave
  // half a character, so the expected name drops it whole and keeps 126.
  title += "\xc3\xa9";
  dpt::write_file(mods / "long" / "x", "x");
  open();
  std::vector<Entry> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_STREQ(row(r, "packs")->kind, "Mod files");

  // The file has to go before a folder of the same name can be made.
  fs::remove(mods / "packs");
  dpt::write_file(mods / "packs" / "p" / "pack.json", R"({"title":")" + title + R"(","id":"p"})");
  open();
  r = rows();
  const Entry* p = row(r, "packs/p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p->name), std::string(126, 't'));

  // A scan failure: state 3 with the reason, the table still usable.
  fs::remove_all(mods);
  dpt::write_file(mods, "a file, not a folder");
  open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->count(nullptr), 0);
  const Status s = status();
  EXPECT_EQ(s.state, 3);
  // The message stays empty because no import ran; the reason for the failed scan is in detail
  // alone.
  EXPECT_STREQ(s.message, "");
  // Said in words, naming the folder, not as the file system's exception.
  EXPECT_STREQ(s.detail, "mods cannot be used: a file stands where a folder belongs.");
}

TEST_F(ContentProviderTest, StartRefusals) {
  open();
  // A null path and an empty one get the same refusal, and neither starts a job, so the state
  // stays 0.
  EXPECT_EQ(page->start(nullptr, "file", nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(page->lastError(nullptr), "Choose a content file first.");
  EXPECT_EQ(start(""), 0);
  EXPECT_STREQ(page->lastError(nullptr), "Choose a content file first.");
  EXPECT_EQ(status().state, 0);

  // While a run works (the converter held) and while a review waits.
  const fs::path release = dir / "release";
  dpt::write_file(dir / "hack.ips", "PATCH");
  // The converter stays held until the release file exists, so the job is sure to be running
  // during the checks below. The control must be written before start().
  cit::control_fake(program, {"hold=" + release.string(), "exit=3", R"(report={"courses":[]})"});
  ASSERT_EQ(start(dir / "hack.ips"), 1);
  EXPECT_STREQ(page->lastError(nullptr), "");
  // start() has set state 1 by the time it returns, so no wait is needed. The detail is not
  // checked yet, because the worker may or may not have named its step.
  const Status working = status();
  EXPECT_EQ(working.state, 1);
  EXPECT_EQ(working.progress, -1);
  EXPECT_STREQ(working.message, "Checking and importing your content...");
  // Empty until the worker names its first step, the conversion.
  const Status converting = stepShown();
  EXPECT_EQ(converting.state, 1);
  EXPECT_EQ(converting.progress, -1);
  EXPECT_STREQ(converting.detail, "Converting with the conversion tool (it may take up to 600 s)...");
  EXPECT_EQ(start(dir / "hack.ips"), 0);
  EXPECT_STREQ(page->lastError(nullptr), "Finish or cancel the current import first.");
  // The release has to come before the shutdown, which waits for the worker while the worker waits
  // for the converter.
  dpt::write_file(release, "go");
  SorvexContentShutdown();
}

TEST_F(ContentProviderTest, CompletedImportTitlesAndMessages) {
  open();
  ASSERT_EQ(start(pack(dir / "src", "my-pack")), 1);
  Status s = finish();
  EXPECT_EQ(s.state, 2);
  EXPECT_EQ(s.progress, 100);
  EXPECT_STREQ(s.message, "Imported Pack my-pack (1 course).");
  EXPECT_STREQ(s.detail, "Ready to play with Track Pack Loader enabled in Mods.");
  // finish() has already joined the job; a further call still reports that this run changed the
  // content.
  EXPECT_TRUE(SorvexContentShutdown());
  // The list was refreshed.
  ASSERT_NE(row(rows(), "packs/my-pack"), nullptr);
  // The temporary list lives to the end of the expression that uses it, which is as long as the
  // pointer from row() is needed.
  EXPECT_STREQ(row(rows(), "packs/my-pack")->kind, "Imported course pack");

  // Two courses, with warnings.
  cpt::write_course(dir / "two" / "c1.svc", 1);
  cpt::write_course(dir / "two" / "c2.svc", 2);
  cpt::folder_pack(dir / "two", "two-pack",
                   cpt::index("two-pack", R"(,"courses":[{"id":"c1","name":"A","source":"c1.svc"},)"
                                          R"({"id":"c2","name":"B","source":"c2.svc"}],)"
                                          R"("cups":[{"id":"cup","name":"Cup","courses":["c1","c2"]}])"));
  // The pack brings its own report. Its warnings end up in the status, one to a line, followed by
  // the path of the installed report.
  dpt::write_file(dir / "two" / "conversion-report.json", R"({"warnings":["Odd tile","Odd song"]})");
  // There is no new open() here: a finished run leaves the page ready for the next one.
  ASSERT_EQ(start(dir / "two"), 1);
  s = finish();
  EXPECT_EQ(s.state, 2);
  EXPECT_STREQ(s.message, "Imported Pack two-pack (2 courses). Some files need attention.");
  EXPECT_STREQ(s.detail,
               "Ready to play with Track Pack Loader enabled in Mods.\nOdd tile\nOdd song\nDetails: "
               "mods/packs/two-pack/conversion-report.json");
}

TEST_F(ContentProviderTest, WrappedProjectSentence) {
  open();
  ASSERT_EQ(start(svt::make_project(dir)), 1);
  const Status s = finish();
  ASSERT_EQ(s.state, 2) << s.detail;
  // Without warnings the sentence about the rules follows on the same line; line breaks come only
  // with warnings.
  EXPECT_EQ(std::string(s.detail),
            "Ready to play with Track Pack Loader enabled in Mods. This editor project uses standard Sorvex rules. "
            "Special rules need an author-provided pack.");
}

TEST(ContentProviderJob, StatusTexts) {
  namespace cpg = sorvex::content_page;
  // Checks the wording alone, with no page and no job. The row with two courses has every part at
  // once and so fixes their order: ready sentence, warnings, report path, editor-project sentence,
  // refresh hint. Zero courses takes the plural.
  struct Case {
    uint32_t courses;
    const char* warnings;
    bool wrapped, refreshed;
    const char* title;
    const char* message;
  } cases[] = {
      {0, "", false, true, "Imported Pack T (0 courses).", "Ready to play with Track Pack Loader enabled in Mods."},
      {1, "", false, true, "Imported Pack T (1 course).", "Ready to play with Track Pack Loader enabled in Mods."},
      {2, "w1\nw2", true, false, "Imported Pack T (2 courses). Some files need attention.",
       "Ready to play with Track Pack Loader enabled in Mods.\nw1\nw2\nDetails: mods/packs/t-id/conversion-report.json"
       " This editor project uses standard Sorvex rules. Special rules need an author-provided pack. Reopen the "
       "launcher to refresh the content list."},
      {3, "", false, false, "Imported Pack T (3 courses).",
       "Ready to play with Track Pack Loader enabled in Mods. Reopen the launcher to refresh the content list."},
  };
  for (const Case& c : cases) {
    SorvexContentImportResult r;
    r.id = "t-id";
    r.title = "Pack T";
    r.courses = c.courses;
    r.warnings = c.warnings;
    r.wrappedProject = c.wrapped;
    EXPECT_EQ(cpg::importTitle(r), c.title);
    EXPECT_EQ(cpg::importMessage(r, c.refreshed), c.message);
  }
}

TEST_F(ContentProviderTest, FailedImportAndShutdownWaits) {
  open();
  // The folder exists, so start() accepts it; that it holds nothing to import comes out later on
  // the worker, as state 3.
  dpt::write_file(dir / "empty" / "nothing.txt", "x");
  ASSERT_EQ(start(dir / "empty"), 1);
  Status s = finish();
  EXPECT_EQ(s.state, 3);
  EXPECT_EQ(s.progress, 0);
  EXPECT_STREQ(s.message, "This file could not be imported.");
  EXPECT_NE(std::string(s.detail), "");
  // False, because the failed run changed nothing. The return value is about changed content, not
  // about whether the shutdown worked.
  EXPECT_FALSE(SorvexContentShutdown());

  // Closing the launcher while the converter works waits for it.
  const fs::path release = dir / "release";
  const fs::path made = pack(dir / "made", "held");
  dpt::write_file(dir / "hack.ips", "PATCH");
  // The fake hands over the ready-made pack instead of converting the patch, so once released the
  // job goes on to a complete import.
  cit::control_fake(program, {"hold=" + release.string(), "pack=" + made.string()});
  ASSERT_EQ(start(dir / "hack.ips"), 1);
  // The shutdown runs on a second thread because it blocks until the converter ends, and this
  // thread has to write the release file.
  std::future<bool> closing = std::async(std::launch::async, SorvexContentShutdown);
  // Still blocked after 300 ms: the shutdown waits for a held job and does not abandon it.
  EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  dpt::write_file(release, "go");
  EXPECT_TRUE(closing.get());
  EXPECT_EQ(status().state, 2);

  // A new provider call forgets the change; a held run that fails gives 0.
  fs::remove(release);
  open();
  // The earlier release file was removed first; left in place it would let this converter go at
  // once, and the wait below would not time out.
  cit::control_fake(program, {"hold=" + release.string(), "exit=1"});
  ASSERT_EQ(start(dir / "hack.ips"), 1);
  closing = std::async(std::launch::async, SorvexContentShutdown);
  EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  dpt::write_file(release, "go");
  EXPECT_FALSE(closing.get());
  EXPECT_EQ(status().state, 3);
}

// Cancel while the converter works: the page says it is stopping, the
// converter is ended without being released, nothing is compiled, and the
// job ends idle with the cancel's sentence; the mods folder is as it was.
// Cancel with no import running is refused as before.
TEST_F(ContentProviderTest, CancelStopsTheRunningImport) {
  open();
  EXPECT_EQ(page->reviewCancel(nullptr), 0);
  EXPECT_STREQ(page->lastError(nullptr), "There is no pending import to cancel.");
  // Made beforehand, so the comparison at the end starts from an existing folder.
  fs::create_directories(mods);
  const std::vector<std::string> before = cit::tree(mods);
  const fs::path release = dir / "release";
  const fs::path made = pack(dir / "made", "never");
  dpt::write_file(dir / "hack.ips", "PATCH");
  cit::control_fake(program, {"hold=" + release.string(), "pack=" + made.string()});
  ASSERT_EQ(start(dir / "hack.ips"), 1);
  // Cancelling only after the worker has named its step makes sure that the cancel meets a
  // conversion under way and not a job still starting.
  ASSERT_EQ(stepShown().state, 1);
  EXPECT_EQ(start(dir / "hack.ips"), 0) << "still one import at a time";
  EXPECT_EQ(page->reviewCancel(nullptr), 1);
  EXPECT_STREQ(page->lastError(nullptr), "");
  // The worker may already have ended the converter and the job; until it
  // has, the page says it is stopping.
  const Status stopping = status();
  if (stopping.state == 1)
    EXPECT_STREQ(stopping.detail, "Cancelling: the import stops before its next step.");
  else
    EXPECT_EQ(stopping.state, 0);
  // The held converter waits a minute for its release; the job must end
  // well before that.
  std::future<bool> ending = std::async(std::launch::async, SorvexContentShutdown);
  EXPECT_EQ(ending.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the cancel reached the converter";
  // Written only after the wait above, since an earlier release would hide a cancel that never
  // arrived. It also keeps get() from blocking for long if that check failed.
  dpt::write_file(release, "go");
  ending.get();
  const Status s = status();
  EXPECT_EQ(s.state, 0);
  EXPECT_STREQ(s.message, "Import cancelled. No content was installed.");
  EXPECT_STREQ(s.detail, "");
  EXPECT_FALSE(SorvexContentShutdown()) << "nothing changed";
  EXPECT_EQ(cit::tree(mods), before);
  // The run was stopped halfway, yet it leaves no work files in the temporary folder.
  EXPECT_TRUE(cit::tree(tmp).empty());

  // The next import runs to its end: the cancel was for that one run.
  ASSERT_EQ(start(dir / "hack.ips"), 1);
  // The release file is still there, so this converter passes its hold at once and hands over the
  // pack made above.
  EXPECT_EQ(finish().state, 2);
}
