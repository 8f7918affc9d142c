// The custom-content page of the launcher: its constant table, the one
// content context behind it, the inventory of the mods folder, and the
// import job (one joinable worker running the content import, its steps
// and outcome published as the status the page polls, a cancel honoured
// before its next step or at once by a running converter). The review
// form the worker may
// raise is in content_review.cpp; the Mods page in mods_provider.cpp and
// track_mods_provider.cpp.
#include "content/import/launcher_providers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "content/content_internal.h"
#include "content/data_pack.h"
#include "content/import/import.h"
#include "content/import/import_internal.h"
#include "content/import/launcher_providers_internal.h"

namespace fs = std::filesystem;
namespace dp = sneshalcyn::data_pack;

namespace sorvex::content_page {

// Runs one content import at a time on a worker thread while the launcher page reads rows and
// status by polling. SorvexContentProvider comes first: it sets the folders, scans the mods folder
// and hands out the callback table. From there pageStart leads to queueImport, which starts
// jobRun; that run ends as complete, review, idle or failed, published through jobPublish. Rows,
// status and review pass between the threads under the context's lock, while a cancel travels
// through an atomic flag. SorvexContentShutdown joins the worker and tells whether content
// changed.
Context g_content;

}  // namespace sorvex::content_page

namespace cpg = sorvex::content_page;
using Entry = HalcynLauncherCCustomContentEntry;
using Status = HalcynLauncherCCustomContentStatus;

namespace {

// Byte limits passed to dp::read: 4 MiB (4 x 1,048,576) for a pack.json, and twice that for a
// conversion report.
constexpr uint64_t kPackJsonMax = 4194304;
constexpr uint64_t kReportMax = 8388608;

const char kIntro[] =
    "Add courses from a ZIP, SVEdit project, patch or supported ROM hack. Your installed content appears below. "
    "Gameplay options remain in Mods.";
const char kAudioDetails[] =
    "These recordings could not be matched or read during import. Add the songs you want manually; your original "
    "ZIP is unchanged.\n\nFor a course, match its ZIP filename in this pack's music folder: courses/example.zip "
    "uses music/example.pcm.\n\nFor menu and event songs, use Mods > Menu and event music. See MODS.md and this "
    "pack's conversion-report.json for details. This notice describes the import; songs added afterward are not "
    "listed here.";
const char kWorking[] = "Checking and importing your content...";

// Top-level names the game itself keeps in the mods folder.
bool inventorySkipped(const std::string& name) {
  static const char* const kOwn[] = {"README.md", "track-packs", "CONVERSION.md", "import-reports",
                                     "PARSE_MANIFEST.md"};
  // Dot names are hidden entries and get no row; the empty test must come first because name[0] is
  // read next.
  if (name.empty() || name[0] == '.') return true;
  for (const char* own : kOwn)
    if (name == own) return true;
  return false;
}

// The short audio note of an imported pack's report; nothing when the
// report is absent or unreadable.
void inventoryAudioNote(Entry* row, const fs::path& pack) {
  // With an error code the file test does not throw, so a path that cannot be examined counts as
  // having no report.
  std::error_code ec;
  if (!fs::is_regular_file(pack / "conversion-report.json", ec)) return;
  try {
    const std::string text = dp::read(pack / "conversion-report.json", kReportMax);
    rapidjson::Document doc;
    dp::parse_json(doc, text.data(), text.size(), "Invalid conversion-report.json");
    auto audio = doc.FindMember("audio_inventory");
    if (audio == doc.MemberEnd() || !audio->value.IsObject()) return;
    auto count = audio->value.FindMember("unmapped_pcm_count");
    // A missing, negative, non-integer or zero count leaves both badge texts as the caller zeroed
    // them.
    if (count == audio->value.MemberEnd() || !count->value.IsUint() || count->value.GetUint() == 0) return;
    const unsigned n = count->value.GetUint();
    // The count picks the wording: 1 gives "1 song wasn't imported", 3 gives "3 songs weren't
    // imported".
    utf8_copy_text(row->badge, std::to_string(n) + (n == 1 ? " song wasn't imported" : " songs weren't imported"));
    utf8_copy_text(row->badge_detail, kAudioDetails);
  } catch (const std::exception&) {
  }
}

// Fills the row from the path alone first, then lets a readable pack.json replace name, kind and
// status. A broken pack therefore still gets a row, with a warning, instead of vanishing from the
// list.
void inventoryAdd(std::vector<Entry>& rows, const fs::path& root, const fs::path& path, bool pack) {
  Entry row;
  // Fields not set below, such as the badge and the warning, must read as empty or 0.
  memset(&row, 0, sizeof row);
  // The id is the path below the root with forward slashes on every platform, such as
  // "packs/example".
  utf8_copy_text(row.id, path.lexically_relative(root).generic_string());
  utf8_copy_text(row.name, path.filename().string());
  utf8_copy_text(row.path, path.string());
  utf8_copy_text(row.kind, pack ? "Course pack" : "Mod files");
  utf8_copy_text(row.status, pack ? "Installed; checked when the game starts" : "Managed by the game or its Mods settings");
  std::error_code ec;
  if (pack && fs::is_regular_file(path / "pack.json", ec)) {
    try {
      const std::string text = dp::read(path / "pack.json", kPackJsonMax);
      rapidjson::Document doc;
      dp::parse_json(doc, text.data(), text.size(), "Invalid pack.json");
      utf8_copy_text(row.name, dp::string(doc, "title"));
      // The id in pack.json decides this, not the folder name; only packs that are not bundled get
      // the audio note.
      if (SorvexContentIsBundled(root, dp::string(doc, "id"))) {
        utf8_copy_text(row.kind, "Included course pack");
        utf8_copy_text(row.status, "Included with Sorvex Veloria; cannot be removed here");
      } else {
        utf8_copy_text(row.kind, "Imported course pack");
        inventoryAudioNote(&row, path);
      }
    } catch (const std::exception& e) {
      // Reached when pack.json cannot be read or parsed; the reason takes the place of the
      // installed text.
      row.warning = 1;
      utf8_copy_text(row.status, dp::sentence(e));
    }
  }
  rows.push_back(row);
}

}  // namespace

// A root that does not exist yet gives an empty list, while a folder that cannot be listed throws.
// Both callers in this file catch that and choose their own fallback.
std::vector<Entry> cpg::inventory(const fs::path& root) {
  std::vector<Entry> rows;
  if (!fs::exists(root)) return rows;
  for (const fs::directory_entry& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (inventorySkipped(name)) continue;
    std::error_code ec;
    // The packs folder gets no row of its own: each entry inside it, dot names aside, becomes a
    // pack row. A plain file called "packs" is listed as mod files.
    if (name == "packs" && fs::is_directory(e.path(), ec)) {
      for (const fs::directory_entry& p : fs::directory_iterator(e.path()))
        if (p.path().filename().string()[0] != '.') inventoryAdd(rows, root, p.path(), true);
    } else {
      inventoryAdd(rows, root, e.path(), false);
    }
  }
  // Sorts by the shown name, which is the pack's title where one was read. The comparison is
  // bytewise, so "Zoo" comes before "apple", and rows with equal names have no fixed order.
  std::sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) { return strcmp(a.name, b.name) < 0; });
  return rows;
}

// One course titled Demo gives "Imported Demo (1 course)."; warnings add the sentence about files
// needing attention.
std::string cpg::importTitle(const SorvexContentImportResult& r) {
  return "Imported " + r.title + " (" + std::to_string(r.courses) + (r.courses == 1 ? " course)." : " courses).") +
         (r.warnings.empty() ? "" : " Some files need attention.");
}

std::string cpg::importMessage(const SorvexContentImportResult& r, bool refreshed) {
  std::string m = "Ready to play with Track Pack Loader enabled in Mods.";
  if (!r.warnings.empty()) m += "\n" + r.warnings + "\nDetails: mods/packs/" + r.id + "/conversion-report.json";
  if (r.wrappedProject)
    m += " This editor project uses standard Sorvex rules. Special rules need an author-provided pack.";
  if (!refreshed) m += " Reopen the launcher to refresh the content list.";
  return m;
}

namespace {

// The caller must hold the context's lock; taking it here as well would deadlock, since std::mutex
// is not recursive. Only four fields are written, so callers that want the rest of the status
// cleared zero it first.
void jobPublish(int state, int progress, const char* title, const std::string& message) {
  Status& s = cpg::g_content.status;
  s.state = state;
  s.progress = progress;
  utf8_copy_text(s.message, title);
  utf8_copy_text(s.detail, message);
}

// "1,234,567": the byte counts the bar's step line shows.
std::string jobBytes(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when a multiple of three digits remains. "1234567" gets one at
    // index 1 (six left) and one at index 4 (three left); testing i keeps "123" from starting with
    // a comma.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The running import's step as the page shows it: the line under the bar
// and the bar's fill (-1 while the converter runs, which says nothing of
// its progress).
std::string jobStepText(int step, uint64_t done, uint64_t total, int* progress) {
  switch (step) {
    // Unpacking fills the bar from 5 to 60: 50 of 100 bytes gives 5 + 27 = 32. A zero total stays
    // at 5 instead of dividing by zero, and the minimum stops the bar from passing the next step's
    // 60.
    case kImportStepUnpack:
      *progress = 5 + int(total ? std::min(done, total) * 55 / total : 0);
      return "Unpacking: " + jobBytes(done) + " of " + jobBytes(total) + " bytes";
    case kImportStepConvert:
      *progress = -1;
      return "Converting with the conversion tool (it may take up to " +
             std::to_string(sorvex::content_import::convertTimeoutMs() / 1000) + " s)...";
    case kImportStepCompile:
      *progress = 60;
      return "Compiling the courses...";
    case kImportStepValidate:
      *progress = 80;
      return "Validating the pack...";
    // Any step not named above is shown as the installation.
    default:
      *progress = 95;
      return "Installing...";
  }
}

// The worker's progress: published on every report, and one log line per
// step (the unpacked byte count when unpacking ends, not every block).
struct JobProgress {
  // Starts at -1, meaning no step has been reported yet.
  int step = -1;
  uint64_t done = 0, total = 0;
};

void jobReport(void* user, int step, uint64_t done, uint64_t total) {
  // The record lives on jobRun's stack for the length of the import and is not shared with the
  // page, so it needs no lock.
  JobProgress& seen = *static_cast<JobProgress*>(user);
  cpg::Context& g = cpg::g_content;
  int progress = -1;
  const std::string text = jobStepText(step, done, total, &progress);
  if (step != seen.step) {
    // The record still holds the last unpacking report here, because it is replaced only further
    // down; that gives the final byte counts.
    if (seen.step == kImportStepUnpack)
      fprintf(stderr, "[content-import] unpacked %s of %s bytes\n", jobBytes(seen.done).c_str(),
              jobBytes(seen.total).c_str());
    fprintf(stderr, "[content-import] %s\n", text.c_str());
  }
  seen = JobProgress{step, done, total};
  // Taken only after the text is built and logged, so a polling page does not wait for the log
  // output.
  std::lock_guard<std::mutex> hold(g.lock);
  // Progress belongs to a running import only; a status in another state is left as it is.
  if (g.status.state != kContentImporting) return;
  g.status.progress = progress;
  // Once a cancel is requested, the page keeps showing the cancelling line even if further steps
  // are reported.
  utf8_copy_text(g.status.detail, g.cancel ? std::string(cpg::kCancelling) : text);
}

// Reads the atomic flag without the lock, so the import can ask often and cannot block on the
// page.
bool jobCancelled(void*) { return cpg::g_content.cancel.load(); }

// Rescans the folder before taking the lock, so the page can keep polling during disk access. If
// the scan fails, the old rows stay and the message asks the user to reopen the launcher.
void jobCompleted(const SorvexContentImportResult& result) {
  cpg::Context& g = cpg::g_content;
  bool refreshed = true;
  std::vector<Entry> rows;
  try {
    rows = cpg::inventory(g.modsRoot);
  } catch (const std::exception&) {
    refreshed = false;
  }
  std::lock_guard<std::mutex> hold(g.lock);
  if (refreshed) g.entries = std::move(rows);
  // Stays set for later imports too; SorvexContentShutdown returns it.
  g.changed = 1;
  g.review = cpg::Review{};
  memset(&g.status, 0, sizeof g.status);
  jobPublish(kContentComplete, 100, cpg::importTitle(result).c_str(), cpg::importMessage(result, refreshed));
}

// Builds the form outside the lock, then publishes it. If building fails, the import ends as
// failed and the stored review is left as it was.
void jobReview(const SorvexContentNeedsInput& ask, const std::string& content, const std::string& rom,
               const std::string& name) {
  cpg::Context& g = cpg::g_content;
  cpg::Review review;
  try {
    review = cpg::buildReview(ask.path, content, rom, name);
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> hold(g.lock);
    jobPublish(kContentFailed, g.status.progress, "Could not prepare the import details.", dp::sentence(e));
    return;
  }
  // The form and the review state change under one hold, so the page cannot see that state with an
  // older form.
  std::lock_guard<std::mutex> hold(g.lock);
  g.review = std::move(review);
  memset(&g.status, 0, sizeof g.status);
  // The description is read from g.review because the local review has just been moved from.
  jobPublish(kContentReview, 0, "Review your courses", g.review.description);
}

// The worker's body, taking its texts by value so they are its own. Each way the import can end is
// turned into a status here, since an exception leaving a thread function would terminate the
// process.
void jobRun(std::string content, std::string rom, std::string name, std::string answers) {
  cpg::Context& g = cpg::g_content;
  JobProgress seen;
  SorvexContentImportProgress hooks;
  hooks.user = &seen;
  hooks.report = jobReport;
  hooks.cancelled = jobCancelled;
  try {
    const SorvexContentImportResult result =
        SorvexContentImport(fs::path(content), g.modsRoot, fs::path(rom), g.programFolder, name, answers, &hooks);
    fprintf(stderr, "[content-import] installed %s\n", result.id.c_str());
    jobCompleted(result);
  } catch (const SorvexContentNeedsInput& ask) {
    // Not a failure: the import needs answers, so the run ends and the form is built from the
    // report at ask.path.
    jobReview(ask, content, rom, name);
  } catch (const SorvexContentCancelled& stopped) {
    fprintf(stderr, "[content-import] cancelled\n");
    std::lock_guard<std::mutex> hold(g.lock);
    // A cancel also drops the form, so the page returns to idle with nothing pending.
    g.review = cpg::Review{};
    memset(&g.status, 0, sizeof g.status);
    jobPublish(kContentIdle, 0, stopped.what(), "");
  } catch (const std::exception& e) {
    // The lock also covers the look at g.review, which decides the state below.
    std::lock_guard<std::mutex> hold(g.lock);
    // A failed re-run goes back to the form it answered.
    const int state = !answers.empty() && !g.review.fields.empty() ? kContentReview : kContentFailed;
    jobPublish(state, 0, "This file could not be imported.", e.what());
  }
}

}  // namespace

// The worker is joined before its thread object is reused, because assigning to a joinable
// std::thread terminates the process. Returns 1 once the new worker has started, not when the
// import is done.
int cpg::queueImport(const std::string& content, const std::string& rom, const std::string& name,
                     const std::string& answers) {
  Context& g = g_content;
  // States 1 and 4 were refused before, so a joinable worker has ended.
  if (g.worker.joinable()) g.worker.join();
  {
    std::lock_guard<std::mutex> hold(g.lock);
    g.lastError.clear();
    memset(&g.status, 0, sizeof g.status);
    // The importing state must be set before the thread starts, because jobReport ignores reports
    // in any other state.
    jobPublish(kContentImporting, -1, kWorking, "");
  }
  // Cleared before the worker exists: a flag left from an earlier run would stop this one, and
  // clearing it later could lose a new cancel.
  g.cancel = false;
  try {
    // std::thread copies its arguments, so the caller's strings need not outlive this call.
    g.worker = std::thread(jobRun, content, rom, name, answers);
    return 1;
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> hold(g.lock);
    // Without leaving the importing state, pageStart would go on refusing new imports although no
    // worker runs.
    g.status.state = kContentFailed;
    g.lastError = dp::sentence(e);
    return 0;
  }
}

namespace {

int pageTypes(void*) { return 1; }

int pageType(void*, int index, HalcynLauncherCCustomContentType* out) {
  if (!out || index != 0) return 0;
  memset(out, 0, sizeof *out);
  utf8_copy_text(out->id, "file");
  utf8_copy_text(out->label, "Import");
  utf8_copy_text(out->description, "ZIPs, SVEdit projects, IPS/BPS patches or supported ROM hacks.");
  utf8_copy_text(out->extensions, "*.zip,*.ips,*.bps,*.svm,*.sfc,*.smc,*.rom,*.fig");
  utf8_copy_text(out->filter_label, "Sorvex custom content");
  return 1;
}

int pageCount(void*) {
  std::lock_guard<std::mutex> hold(cpg::g_content.lock);
  return static_cast<int>(cpg::g_content.entries.size());
}

// The count and the rows are fetched in separate calls, and a finished import may replace the list
// in between, so the index is checked again under the lock.
int pageEntry(void*, int index, Entry* out) {
  std::lock_guard<std::mutex> hold(cpg::g_content.lock);
  if (!out || index < 0 || static_cast<size_t>(index) >= cpg::g_content.entries.size()) return 0;
  *out = cpg::g_content.entries[index];
  return 1;
}

// Copies the whole status under the lock, so state, progress and texts belong together.
int pageStatus(void*, Status* out) {
  if (!out) return 0;
  std::lock_guard<std::mutex> hold(cpg::g_content.lock);
  *out = cpg::g_content.status;
  return 1;
}

// No lock, because the worker does not write lastError. The pointer holds only until that string
// next changes.
const char* pageLastError(void*) { return cpg::g_content.lastError.c_str(); }

// Refuses an empty path, and also a new import while one runs or a form awaits its answers. A null
// rom or name becomes an empty string.
int pageStart(void*, const char*, const char* path, const char* rom, const char* name) {
  cpg::Context& g = cpg::g_content;
  if (!path || !*path) {
    g.lastError = "Choose a content file first.";
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.status.state == kContentImporting || g.status.state == kContentReview) {
      g.lastError = "Finish or cancel the current import first.";
      return 0;
    }
    g.review = cpg::Review{};
  }
  // The lock is released by now; queueImport takes it again itself. The empty answers mark a first
  // run, so a failure shows as failed and does not return to a form.
  return cpg::queueImport(path, rom ? rom : "", name ? name : "", "");
}

// Slots are filled by position, so their order must match the struct's. The table is static, so
// the pointer handed out stays valid.
const HalcynLauncherCCustomContentProvider kPage = {
    nullptr,          kIntro, pageTypes,         pageType,          pageCount,
    pageEntry,        pageStart,                   pageStatus,        nullptr,           pageLastError,
    cpg::reviewCount, cpg::reviewField,            cpg::reviewOption, cpg::reviewSubmit, cpg::reviewCancel,
};

// Makes the folder independent of later changes to the working directory. If it cannot be
// resolved, the given text is used as it stands; null gives an empty path.
fs::path absoluteFolder(const char* text) {
  std::error_code ec;
  const fs::path given(text ? text : "");
  fs::path out = fs::absolute(given, ec);
  return ec ? given : out;
}

}  // namespace

const HalcynLauncherCCustomContentProvider* SorvexContentProvider(const char* folder_name,
                                                                  const char* program_folder) {
  cpg::Context& g = cpg::g_content;
  // Must come before the folders are written, as the worker reads them without the lock.
  if (g.worker.joinable()) g.worker.join();
  g.modsRoot = absoluteFolder(folder_name);
  g.programFolder = absoluteFolder(program_folder);
  // No worker runs and the window is not open yet: no lock needed.
  g.changed = 0;
  g.lastError.clear();
  memset(&g.status, 0, sizeof g.status);
  g.review = cpg::Review{};
  try {
    g.entries = cpg::inventory(g.modsRoot);
  } catch (const std::exception& e) {
    g.entries.clear();
    // A failed scan still returns a working page: it has no rows and shows the reason in its
    // status.
    g.status.state = kContentFailed;
    utf8_copy_text(g.status.detail, dp::sentence(e));
  }
  return &kPage;
}

// The flag is read after the join, so the result includes an import that was still running when
// this was called.
bool SorvexContentShutdown() {
  cpg::Context& g = cpg::g_content;
  if (g.worker.joinable()) g.worker.join();
  return g.changed != 0;
}
