// The content import pipeline: one picked folder, editor project, ZIP,
// patch or ROM hack is brought into a private workspace (copied, unpacked
// or converted), reduced to exactly one candidate pack folder, checked and
// validated, and only then moved into the packs folder. The workspace and
// the validation cache are removed on every way out, so a failed import
// leaves the packs folder as it was. A failure leaves as one sentence that
// names the user's file, never the workspace copy the import worked on.
#include "content/import/import.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "content/catalog.h"
#include "content/content_internal.h"
#include "content/data_pack.h"
#include "content/data_packs.h"
#include "content/import/import_internal.h"
#include "content/packs.h"
#include "sorvex_identity.h"

namespace ci = sorvex::content_import;
namespace fs = std::filesystem;

namespace {

const size_t kNameMax = 95;
const size_t kAnswersMax = 262144;
const size_t kWarningsMax = 768;
const size_t kAdmittedMax = 61;
const char kWorkspace[] = "Cannot create the import workspace.";

std::atomic<uint32_t> sequence{0};

// The progress of the import running on this thread; hooks null when its
// caller asked for none.
struct Progress {
  const SorvexContentImportProgress* hooks = nullptr;
  uint64_t done = 0, total = 0;
};
thread_local Progress t_progress;

// Clears this thread's progress at every way out of an import.
struct ProgressScope {
  explicit ProgressScope(const SorvexContentImportProgress* hooks) { t_progress = Progress{hooks}; }
  ~ProgressScope() { t_progress = Progress{}; }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

void report(int step) {
  const SorvexContentImportProgress* h = t_progress.hooks;
  if (h && h->report) h->report(h->user, step, t_progress.done, t_progress.total);
}

// A new step begins: the user's cancel is honoured here, before any of it
// runs, so a cancelled import never reaches the packs folder.
void step(int which) {
  if (ci::progressCancelled()) throw SorvexContentCancelled();
  report(which);
}

// What copying a folder will write: its regular files the copy takes
// (hidden names and unlisted types are skipped there too).
uint64_t folderBytes(const fs::path& folder) {
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec) && ci::allowed(it->path())) total += it->file_size(ec);
  }
  return total;
}

// A folder this import created, removed with everything in it at scope end.
struct Stage {
  fs::path path;
  Stage() = default;
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  ~Stage() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void create(const fs::path& p) {
    ci::need(fs::create_directory(p), kWorkspace);
    path = p;
  }
};

struct Inventory {
  std::vector<fs::path> packs, projects, donors;
  bool music = false;
};

Inventory importInventory(const fs::path& unpacked) {
  Inventory inv;
  for (auto it = fs::recursive_directory_iterator(unpacked); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const fs::path& p = it->path();
    const std::string ext = ci::lower(ci::extension(p));
    if (p.filename() == "pack.json") inv.packs.push_back(p);
    if (ext == ".svm") inv.projects.push_back(p);
    if (ci::donorExtension(ext)) inv.donors.push_back(p);
    if (ext == ".pcm" || ext == ".msu") inv.music = true;
  }
  return inv;
}

std::string importId() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return std::to_string(ns.count()) + "-" + std::to_string(sequence.fetch_add(1));
}

bool hasDonorFile(const fs::path& candidate) {
  for (auto it = fs::recursive_directory_iterator(candidate); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && ci::donorExtension(ci::lower(ci::extension(it->path())))) return true;
  return false;
}

// The admitted packs of the packs folder: none may carry id, and there is
// room for one more.
void checkPackScan(const fs::path& packs, const std::string& id) {
  uint8_t base[32];
  ci::need(cp_hash_parse(SORVEX_ROM_SHA256_HEX, base), "Invalid base ROM digest");
  const char* caps[] = {"sorvex-course-v1"};
  SnesDataPacks* scan =
      snes_data_packs_scan(packs.c_str(), "sorvex", "sorvex.course-index", base, caps, 1, nullptr, nullptr);
  const size_t count = snes_data_packs_count(scan);
  bool taken = false;
  for (size_t i = 0; i < count; ++i) taken = taken || id == snes_data_packs_get(scan, i)->id;
  snes_data_packs_destroy(scan);
  ci::need(count <= kAdmittedMax,
           "The installed pack limit has been reached. Remove an unused pack before importing another.");
  ci::need(!taken, "This pack is already installed as a folder or ZIP.");
}

std::string importWarnings(const fs::path& candidate) {
  const fs::path report = candidate / "conversion-report.json";
  std::string out;
  if (!fs::is_regular_file(report)) return out;
  rapidjson::Document doc = ci::json(report);
  auto warnings = doc.FindMember("warnings");
  if (warnings == doc.MemberEnd() || !warnings->value.IsArray()) return out;
  for (const rapidjson::Value& w : warnings->value.GetArray()) {
    if (!w.IsString()) continue;
    if (out.size() > kWarningsMax - 1) break;
    if (!out.empty()) out += "\n";
    const std::string text(w.GetString(), w.GetStringLength());
    const size_t room = kWarningsMax - out.size();
    out += text.size() <= room ? text : text.substr(0, utf8_boundary(text, room));
  }
  return out;
}

// Where one import keeps what the user picked: the user's names for the
// workspace copies a failure may point at.
struct Places {
  enum Kind { kOther, kFolder, kProject, kZip };
  fs::path content;  // the pick, canonical once resolved
  fs::path work;     // the import workspace once made
  fs::path cache;    // the validation cache once made
  Kind kind = kOther;
};

const char kWorkingCopy[] = "The import's working copy";

// The user's name for a path: a copy in the workspace by the file it came
// from (a ZIP's entries by their place in it), the import's own files as
// its working copy, anything else as it stands.
std::string userName(const Places& at, const fs::path& path) {
  for (const fs::path& own : {at.work, at.cache}) {
    if (own.empty()) continue;
    const fs::path rel = path.lexically_relative(own);
    if (rel.empty() || *rel.begin() == "..") continue;
    auto it = rel.begin();
    const std::string first = it->string();
    ++it;
    if (own == at.work && first == "catalog" && it != rel.end() && *it == "candidate") ++it;
    else if (own != at.work || first != "unpacked") return kWorkingCopy;
    fs::path rest;
    for (; it != rel.end(); ++it) rest /= *it;
    switch (at.kind) {
      case Places::kFolder:
        return (at.content / rest).string();
      case Places::kProject:
        return (at.content.parent_path() / rest).string();
      case Places::kZip:
        return rest.empty() ? at.content.filename().string()
                            : rest.generic_string() + " in " + at.content.filename().string();
      default:
        return kWorkingCopy;
    }
  }
  return path.string();
}

// A message with every workspace path in it put in the user's words.
std::string scrub(const Places& at, std::string text) {
  for (const fs::path& own : {at.work, at.cache}) {
    const std::string prefix = own.string();
    if (prefix.empty()) continue;
    for (size_t from = text.find(prefix); from != std::string::npos; from = text.find(prefix, from)) {
      size_t end = from + prefix.size();
      while (end < text.size() && !strchr(" \t\n\"']:,;)", text[end])) ++end;
      const std::string shown = userName(at, fs::path(text.substr(from, end - from)));
      text.replace(from, end - from, shown);
      from += shown.size();
    }
  }
  return text;
}

// The sentence a failure leaves the import as.
std::string importSentence(const Places& at, const std::exception& e) {
  if (dynamic_cast<const fs::filesystem_error*>(&e))
    return sneshalcyn::data_pack::sentence(e, [&](const fs::path& p) { return userName(at, p); });
  if (dynamic_cast<const std::runtime_error*>(&e) && !dynamic_cast<const std::system_error*>(&e))
    return scrub(at, e.what());
  return sneshalcyn::data_pack::sentence(e);
}

// The picked content's name in a sentence about what lies in it.
std::string pickedName(const Places& at) { return at.content.filename().string(); }

void validate(const Places& at, const fs::path& catalog, const fs::path& cache, CpPack* pack) {
  *pack = CpPack{};
  char message[2048] = {};
  const bool valid = SorvexPacksValidateImport(catalog.c_str(), cache.c_str(), pack, message, sizeof message) != 0;
  ci::need(valid, pickedName(at) + ": " + message);
}

}  // namespace

void ci::progressUnpacked(uint64_t bytes) {
  if (!t_progress.hooks) return;
  t_progress.done += bytes;
  if (t_progress.done > t_progress.total) t_progress.total = t_progress.done;
  report(kImportStepUnpack);
}

void ci::progressUnpackTotal(uint64_t bytes) { t_progress.total = bytes; }

bool ci::progressCancelled() {
  const SorvexContentImportProgress* h = t_progress.hooks;
  return h && h->cancelled && h->cancelled(h->user);
}

namespace {

SorvexContentImportResult importRun(Places& at, const fs::path& content, const fs::path& modsIn,
                                    const fs::path& stockIn, const fs::path& programIn, const std::string& name,
                                    const std::string& answers) {
  bool control = false;
  for (char c : name) control = control || static_cast<unsigned char>(c) < 0x20;
  ci::need(name.size() <= kNameMax && !control, "Choose a name shorter than 96 bytes, without line breaks.");
  const char kLinked[] = "Choose the original file, not a linked file.";
  ci::need(!ci::isLink(content), kLinked);
  const fs::path source = fs::canonical(content);
  at.content = source;
  const fs::path mods = fs::absolute(modsIn), program = fs::absolute(programIn);
  const fs::path stock = stockIn.empty() ? fs::path() : fs::absolute(stockIn);
  ci::need(!ci::isLink(source), kLinked);

  const fs::path imports = mods / ".imports";
  std::error_code importsEc;
  // An import that made the folder takes it away again when it is empty.
  struct ImportsFolder {
    fs::path path;
    bool made = false;
    ~ImportsFolder() {
      std::error_code ec;
      if (made) fs::remove(path, ec);
    }
  } importsFolder{imports, !fs::exists(fs::symlink_status(imports, importsEc))};
  fs::create_directories(imports);
  ci::need(!ci::isLink(mods) && !ci::isLink(imports), "The mods folder must not be a linked folder.");
  const std::string id = importId();
  Stage workspace, cache;  // declared in this order: the cache goes first
  workspace.create(imports / id);
  const fs::path& work = workspace.path;
  at.work = work;

  fs::path answersFile;
  if (!answers.empty()) {
    ci::need(answers.size() <= kAnswersMax, "Import answers exceed the size limit.");
    answersFile = work / "answers.json";
    std::ofstream out(answersFile, std::ios::binary | std::ios::trunc);
    out.write(answers.data(), std::streamsize(answers.size()));
    out.flush();
    ci::need(out.good(), "Cannot save import answers.");
  }
  cache.create(fs::temp_directory_path() / ("svimport-" + id));
  at.cache = cache.path;

  const fs::path unpacked = work / "unpacked";
  fs::create_directory(unpacked);
  const std::string ext = ci::lower(ci::extension(source));
  const fs::path reports = mods / "import-reports" / id;
  auto runConverter = [&](const fs::path& input, const fs::path& out) {
    ci::convert(input, stock, program, out, reports, answersFile);
  };

  if (ci::donorExtension(ext)) {
    step(kImportStepConvert);
    runConverter(source, unpacked / "converted");
  } else if (fs::is_directory(source)) {
    at.kind = Places::kFolder;
    t_progress.total = folderBytes(source);
    step(kImportStepUnpack);
    ci::copyProject(source, unpacked);
  } else if (ext == ".svm") {
    at.kind = Places::kProject;
    t_progress.total = ci::namedProjectBytes(source);
    step(kImportStepUnpack);
    ci::copyNamedProject(source, unpacked);
  } else if (ext == ".zip") {
    at.kind = Places::kZip;
    const int flags = ci::unzip(source, unpacked, true);
    if ((flags & ci::kZipDonor) && !(flags & ci::kZipProject)) {
      step(kImportStepConvert);
      runConverter(source, unpacked / "converted");
    } else {
      step(kImportStepUnpack);
      ci::unzip(source, unpacked, false);
    }
  } else {
    throw std::runtime_error("Choose a SVEdit project, ZIP, IPS/BPS patch, or SNES ROM hack.");
  }

  Inventory inv = importInventory(unpacked);
  if (inv.packs.empty() && inv.projects.empty() && !inv.donors.empty()) {
    ci::need(ext == ".zip" || inv.donors.size() == 1, "Choose one patch or ROM hack, or its ZIP download.");
    const fs::path converted = work / "converted";
    step(kImportStepConvert);
    runConverter(ext == ".zip" ? source : inv.donors[0], converted);
    inv.packs = {converted / "pack.json"};
  }

  const fs::path catalog = work / "catalog", candidate = catalog / "candidate";
  fs::create_directory(catalog);
  CpPack pack{};
  bool wrapped = false;
  step(kImportStepCompile);
  if (!inv.packs.empty()) {
    ci::need(inv.packs.size() == 1, "This ZIP contains several packs. Import each pack separately.");
    fs::rename(inv.packs[0].parent_path(), candidate);
    ci::preflight(candidate);
    validate(at, catalog, cache.path, &pack);
    ci::refreshManifest(candidate, answers.empty() ? name : std::string());
  } else {
    ci::need(!(inv.projects.empty() && inv.music),
             "This ZIP contains music but no courses or patch. Add recordings to the matching pack's music folder, "
             "using its course filenames.");
    ci::need(inv.projects.size() == 1,
             "Choose a ZIP or folder with one SVEdit project, or a pack that includes pack.json. Multiple projects "
             "need explicit league/order metadata.");
    const fs::path relative = inv.projects[0].lexically_relative(unpacked);
    // A picked folder was copied whole, so a file its project names and the
    // copy left out is still beside the original.
    if (at.kind == Places::kFolder)
      ci::checkNamedTaken(source / relative, pickedName(at) + "/" + relative.generic_string());
    fs::rename(unpacked, candidate);
    // The project's own faults come first, in its words (the validation
    // below then finds the compiled course in the same cache).
    try {
      ci::compileProject(candidate, candidate / relative, cache.path / "courses");
    } catch (const std::runtime_error& e) {
      if (at.kind == Places::kProject) throw;
      throw std::runtime_error(pickedName(at) + (at.kind == Places::kFolder ? "/" : ": ") + e.what());
    }
    ci::wrapRaw(candidate, candidate / relative, name);
    ci::preflight(candidate);
    wrapped = true;
  }
  step(kImportStepValidate);
  validate(at, catalog, cache.path, &pack);

  const std::string packId = pack.id;
  ci::need(packId != "retail" && packId != "bs-zephane",
           "This pack uses a reserved built-in game ID. Its author must choose a unique pack ID.");
  ci::need(!SorvexContentIsBundled(mods, packId),
           "This pack is included with Sorvex Veloria. Import cannot replace an included pack.");
  ci::need(!hasDonorFile(candidate),
           "The content includes ROM or patch files alongside its assets. Import that patch directly, or remove "
           "those files from the editor project.");

  step(kImportStepInstall);
  const fs::path packs = mods / "packs";
  fs::create_directories(packs);
  ci::need(!ci::isLink(packs), "The packs folder must not be a linked folder.");
  for (const fs::directory_entry& entry : fs::directory_iterator(packs)) {
    const std::string entryName = entry.path().filename().string();
    if (entryName.empty() || entryName[0] == '.') continue;
    ci::need(ci::installedId(entry.path()) != packId, "This pack is already installed. Importing will not overwrite it.");
  }
  checkPackScan(packs, packId);
  const fs::path target = packs / packId;
  std::error_code ec;
  ci::need(!fs::exists(fs::symlink_status(target, ec)), "A folder already exists for this pack. Nothing was overwritten.");

  SorvexContentImportResult result;
  result.warnings = importWarnings(candidate);
  fs::rename(candidate, target);
  result.id = pack.id;
  result.title = pack.name;
  result.path = target;
  result.courses = pack.course_count;
  result.wrappedProject = wrapped;
  return result;
}

}  // namespace

SorvexContentImportResult SorvexContentImport(const fs::path& content, const fs::path& mods, const fs::path& stock,
                                              const fs::path& program, const std::string& name,
                                              const std::string& answers,
                                              const SorvexContentImportProgress* progress) {
  ProgressScope progressScope(progress);
  Places at;
  at.content = content;
  try {
    return importRun(at, content, mods, stock, program, name, answers);
  } catch (const SorvexContentNeedsInput&) {
    throw;
  } catch (const SorvexContentCancelled&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(importSentence(at, e));
  }
}
