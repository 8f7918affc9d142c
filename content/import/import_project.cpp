// The files of one picked editor project: the project file and what its
// key lines and its reconstruction metadata name, copied out of the
// project's folder under the same checks as a folder copy. Nothing else in
// that folder (documents, photos, other projects) comes along. A named file
// the copy leaves out (hidden, or of a kind no project uses) is refused
// here, in words that say why: the compile would only find it missing. The
// project is compiled before it is wrapped, so its own sentence comes first.
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/course.h"
#include "content/import/import_internal.h"
#include "content/import/svedit.h"
#include "content/import/svedit_internal.h"

namespace sorvex::content_import {

namespace {

namespace sv = sneshalcyn::svedit;

// The project keys whose values are file names.
const char* const kFileKeys[] = {"ReconstructionFile", "AiPathFile",  "PaletteFile", "TilesetFile",
                                 "HorizonTileSetFile", "HorizonTileMapFile", "MiniMapFile", "TilesetTSX",
                                 "TrackFile"};

// A project-named file as a path relative to the project's folder; empty
// when the name is absolute or leaves the folder (the compile refuses
// those in its own words).
std::string relativeName(const std::string& name) {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n.empty() || n[0] == '/' || n.find(':') != std::string::npos) return "";
  const fs::path rel = fs::path(n).lexically_normal();
  if (rel.empty() || rel == "." || *rel.begin() == "..") return "";
  return rel.generic_string();
}

// The project keys that the metadata's groups list under "files".
void reconstructionKeys(const std::string& text, std::set<std::string>& keys) {
  const size_t bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  rapidjson::Document doc;
  doc.Parse(text.data() + bom, text.size() - bom);
  if (doc.HasParseError() || !doc.IsObject()) return;  // the compile says why
  auto groups = doc.FindMember("groups");
  if (groups == doc.MemberEnd() || !groups->value.IsObject()) return;
  for (const auto& group : groups->value.GetObject()) {
    if (!group.value.IsObject()) continue;
    auto files = group.value.FindMember("files");
    if (files == group.value.MemberEnd() || !files->value.IsObject()) continue;
    for (const auto& entry : files->value.GetObject())
      keys.insert(std::string(entry.name.GetString(), entry.name.GetStringLength()));
  }
}

bool hiddenElement(const std::string& relative) {
  for (const fs::path& e : fs::path(relative)) {
    const std::string s = e.string();
    if (!s.empty() && s[0] == '.') return true;
  }
  return false;
}

// What the file a key names must be, as the refusal says it.
const char* keyKind(const std::string& key) {
  static const struct {
    const char* key;
    const char* kind;
  } kKinds[] = {
      {"AiPathFile", "an .aip AI path file"},        {"PaletteFile", "a .png, .gif or .bmp picture"},
      {"TilesetFile", "a .png, .gif or .bmp picture"}, {"HorizonTileSetFile", "a .png, .gif or .bmp picture"},
      {"MiniMapFile", "a .png, .gif or .bmp picture"}, {"HorizonTileMapFile", "a .tmx map"},
      {"TrackFile", "a .tmx map"},                    {"TilesetTSX", "a .tsx tile set"},
      {"ReconstructionFile", "a .json file"},
  };
  for (const auto& k : kKinds)
    if (key == k.key) return k.kind;
  return "a file of a kind a project uses";
}

// Every key of the project that names a file (its own file keys and those
// its metadata lists), with the name as written and as a path relative to
// the project's folder (empty when absolute or outside it).
struct Named {
  std::string key, name, relative;
};
std::vector<Named> namedKeys(const fs::path& project) {
  const fs::path folder = project.parent_path();
  sv::Props keys;
  try {
    keys = sv::props(sv::text(project), '=');
  } catch (const std::exception&) {
    keys.clear();  // a damaged project travels alone; its validation names the fault
  }
  std::set<std::string> fileKeys(std::begin(kFileKeys), std::end(kFileKeys));
  auto recon = keys.find("ReconstructionFile");
  if (recon != keys.end()) {
    const std::string rel = relativeName(recon->second);
    struct stat st {};
    if (!rel.empty() && lstat((folder / rel).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      try {
        reconstructionKeys(sv::text(folder / rel), fileKeys);
      } catch (const std::exception&) {
        // unreadable metadata: its validation names the fault
      }
    }
  }
  std::vector<Named> out;
  for (const std::string& key : fileKeys) {
    auto it = keys.find(key);
    if (it != keys.end()) out.push_back({key, it->second, relativeName(it->second)});
  }
  return out;
}

// The project file and every named file the copy takes, relative to the
// project's folder, with their sizes and how a refusal names them; links
// and special files refused.
struct NamedFile {
  std::string relative;
  uint64_t size;
  std::string shown;
};
std::vector<NamedFile> namedFiles(const fs::path& project) {
  const fs::path folder = project.parent_path();
  const std::string projectName = project.filename().string();
  std::map<std::string, std::string> names = {{projectName, projectName}};
  checkNamedTaken(project, projectName);
  for (const Named& n : namedKeys(project))
    if (!n.relative.empty()) names.emplace(n.relative, projectName + " names " + n.key + " " + n.name + ", which");

  Budget budget;
  std::vector<NamedFile> out;
  for (const auto& [rel, shown] : names) {
    const fs::path from = folder / rel;
    fs::path walk = folder;
    for (const fs::path& e : fs::path(rel)) {
      walk /= e;
      need(!isLink(walk), shown + " is " + linkedKind(walk));
    }
    // A folder copy leaves these out too; the compile then names the missing file.
    if (hiddenElement(rel) || !allowed(from)) continue;
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    budget.add(rel, uint64_t(st.st_size));
    out.push_back({rel, uint64_t(st.st_size), shown});
  }
  return out;
}

}  // namespace

void checkNamedTaken(const fs::path& project, const std::string& shown) {
  const fs::path folder = project.parent_path();
  for (const Named& n : namedKeys(project)) {
    if (n.relative.empty()) continue;
    const std::string start = shown + " names " + n.key + " " + n.name + ", which ";
    // A link on the way is named by its place in the project: the file
    // itself, or the linked folder it lies in.
    fs::path walk = folder;
    std::string inside;
    for (const fs::path& e : fs::path(n.relative)) {
      walk /= e;
      inside += (inside.empty() ? "" : "/") + e.string();
      if (!isLink(walk)) continue;
      need(inside != n.relative, start + "is " + linkedKind(walk));
      throw std::runtime_error(start + "lies in " + inside + ", " + linkedKind(walk));
    }
    struct stat st {};
    if (lstat((folder / n.relative).c_str(), &st) != 0) continue;
    need(!S_ISDIR(st.st_mode), start + "is a folder, not a file: name " + keyKind(n.key) + " in the project.");
    need(S_ISREG(st.st_mode), specialFileSentence(shown + " names " + n.key + " " + n.name + ", which", st.st_mode));
    need(!hiddenElement(n.relative),
         start + "is hidden (its name starts with a dot) and the import leaves hidden files out: rename it.");
    need(allowed(folder / n.relative), start + "is not a kind of file the import takes: save it as " +
                                           keyKind(n.key) + " and name that in the project.");
  }
}

void compileProject(const fs::path& root, const fs::path& project, const fs::path& cache) {
  auto course = std::make_unique<SorvexCourse>();
  char message[512] = {};
  need(SorvexSveditReadCached(root.c_str(), project.c_str(), cache.c_str(), course.get(), message, sizeof message),
       message);
}

uint64_t namedProjectBytes(const fs::path& project) {
  uint64_t total = 0;
  for (const auto& file : namedFiles(project)) total += file.size;
  return total;
}

void copyNamedProject(const fs::path& project, const fs::path& destination) {
  const fs::path folder = project.parent_path();
  for (const auto& file : namedFiles(project)) {
    const fs::path target = destination / file.relative;
    fs::create_directories(target.parent_path());
    copyRegularFile(folder / file.relative, target, file.shown);
  }
}

}  // namespace sorvex::content_import
