// The course index reader: courses.json of one installed pack, checked
// member by member in a fixed order (the first fault decides the message),
// every course a cup lists loaded into a course record, course ZIPs read
// as one-course packs of their own, and renamed course ZIPs of folder
// packs found again and written back.
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

#include "content/course_pack_internal.h"
#include "content/data_pack.h"
#include "content/data_pack_internal.h"
#include "content/import/svedit.h"
#include "sorvex_identity.h"

namespace sorvex::course_pack {

namespace dp = sneshalcyn::data_pack;

// These arrays are const yet visible to other units because the header declares them extern first.
const char kGame[] = "sorvex";
const char kPayloadFormat[] = "sorvex.course-index";
const char kEngine[] = "sorvex-course-v1";

void baseRomDigest(uint8_t out[32]) {
  require(cp_hash_parse(SORVEX_ROM_SHA256_HEX, out), "Invalid base ROM digest");
}

// The returned handle destroys the scan, so pack views and paths taken from it must not outlive
// it.
Scan scanCoursePacks(const fs::path& folder, SnesDataPackErrorFn report, void* user) {
  uint8_t digest[32];
  baseRomDigest(digest);
  const char* caps[] = {kEngine};
  return Scan(snes_data_packs_scan(folder.c_str(), kGame, kPayloadFormat, digest, caps, 1, report, user));
}

// Both arguments are evaluated before the call, so the condition cannot protect its own message
// expression; that expression has to be valid even when the condition fails.
void require(bool condition, const std::string& message) {
  if (!condition) throw std::runtime_error(message);
}

// Returns its argument by reference. Given a temporary, the result lasts only to the end of the
// full expression, so callers copy it at once.
const std::string& ident(const std::string& text) {
  bool ok = !text.empty() && text.size() <= 47;
  for (char c : text) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  require(ok, "Invalid stable ID: " + text);
  return text;
}

// Touches ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// unchanged.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
  return text;
}

void copy(char* field, size_t size, const std::string& text) {
  // Strictly less, because the terminator needs a byte: a 48-byte field takes at most 47
  // characters. Longer text is refused rather than cut.
  require(text.size() < size, "Metadata string too long");
  memcpy(field, text.data(), text.size());
  field[text.size()] = 0;
}

namespace {

const char* const kCues[] = {"countdown", "ready", "lost-life", "title", "select", "ending"};

// Everything one parse call keeps while it runs.
struct Reader {
  fs::path root;
  fs::path cache;
  bool nested = false;
  bool folderPack = false;
  rapidjson::Document doc;
  // Resolved source paths already claimed by the pack's courses, so that a rename repair cannot
  // hand one course the ZIP of another.
  std::set<fs::path> used;
  // Points into doc. The entries stay valid because the course array is not resized after it is
  // indexed; a repair changes only a string inside a course.
  std::map<std::string, rapidjson::Value*> courseObjects;
  // One scan per folder, kept until the reader goes away because the raw pointers and pack views
  // used while loading belong to it.
  std::map<fs::path, Scan> scans;
  // Keyed by the source path the scanner reports; a later message for the same path replaces the
  // earlier one.
  std::map<std::string, std::string> scanMessages;
  // Pairs of missing and found path, gathered during loading and saved by parse at the end.
  std::vector<std::pair<fs::path, fs::path>> renamed;
  int32_t packBits = 0;
};

// The plain function that the scanner calls back, with the Reader as user. Null texts become empty
// strings, since std::string cannot be built from null.
void collect(void* user, const char* source, const char* message) {
  static_cast<Reader*>(user)->scanMessages[source ? source : ""] = message ? message : "";
}

SnesDataPacks* folderScan(Reader& r, const fs::path& folder) {
  auto it = r.scans.find(folder);
  if (it != r.scans.end()) return it->second.get();
  Scan scan = scanCoursePacks(folder, collect, &r);
  // Taken before the move, which leaves scan empty. The map owns the object from then on, so
  // callers must not destroy it.
  SnesDataPacks* raw = scan.get();
  r.scans.emplace(folder, std::move(scan));
  return raw;
}

fs::path resolve(const Reader& r, const rapidjson::Value& object, const char* key) {
  return dp::inside(r.root, dp::string(object, key));
}

// Compares without regard to case, so "Loop.ZIP" matches ".zip". The wanted extension must be
// passed in lower case with its dot.
bool hasExtension(const fs::path& path, const char* ext) { return lower(path.extension().string()) == ext; }

// Throws the scan's duplicate-id line when the packs it refused as
// duplicates in folder carry the id wanted.
void duplicateCandidate(const Reader& r, const fs::path& folder, const std::string& wanted) {
  uint8_t digest[32];
  baseRomDigest(digest);
  for (const auto& [path, message] : r.scanMessages) {
    if (message != dp::kDuplicatePackId || fs::path(path).parent_path() != folder) continue;
    std::string id;
    // A refused pack is not listed in the scan, so its id has to be read from the file again. If
    // that fails, id stays empty and does not match a non-empty wanted id.
    try {
      id = dp::load(path, kGame, kPayloadFormat, digest, {kEngine}).id;
    } catch (const std::exception&) {
    }
    require(id != wanted, pathString(fs::path(path).filename()) + ": " + message);
  }
}

// A folder pack whose index names a ZIP that is gone: the one unused ZIP
// pack of that folder carrying the course's identity takes its place.
void repairRenamed(Reader& r, rapidjson::Value& course, const std::string& courseId, fs::path& source) {
  const std::string packId = r.doc["id"].GetString();
  // Without a source_id, the ZIP is expected to carry the pack and course ids joined: pack
  // "alpine" with course "loop" looks for "alpine-loop".
  const std::string wanted = course.HasMember("source_id") ? dp::string(course, "source_id") : packId + "-" + courseId;
  SnesDataPacks* scan = folderScan(r, source.parent_path());
  fs::path found;
  for (size_t i = 0; i < snes_data_packs_count(scan) && found.empty(); i++) {
    const SnesDataPack* p = snes_data_packs_get(scan, i);
    // The identity decides, not the file name. ZIPs that another course already claims are passed
    // over.
    if (wanted == p->id && !r.used.count(fs::path(p->path))) found = p->path;
  }
  // The scan admits no two packs of one id, so two copies of the course
  // leave no candidate: say that, not that the ZIP is gone.
  if (found.empty()) duplicateCandidate(r, source.parent_path(), wanted);
  require(!found.empty(), "Cannot locate renamed course ZIP: " + pathString(source.filename()));
  const std::string relative = pathString(found.lexically_relative(r.root));
  bool stays = hasExtension(found, ".zip");
  try {
    // The relative text about to be stored must lead back to exactly the file found; otherwise the
    // repaired index would point elsewhere on the next read.
    stays = stays && dp::inside(r.root, relative) == found;
  } catch (const std::exception&) {
    stays = false;
  }
  require(stays, "Renamed course must remain a ZIP in its course folder");
  r.renamed.emplace_back(source, found);
  // Claims the file, so a second missing course cannot be matched to it.
  r.used.insert(found);
  // Passing the allocator makes RapidJSON copy the text, which is needed because relative ends
  // with this function. A course listed in a second cup then resolves to the new path and needs no
  // second repair.
  course["source"].SetString(relative.c_str(), (rapidjson::SizeType)relative.size(), r.doc.GetAllocator());
  // source refers to the entry in pack.sources, so the pack records the file actually loaded.
  source = found;
}

void loadZip(Reader& r, rapidjson::Value& course, const std::string& courseId, fs::path& source, SorvexCourse* out) {
  // Nesting stops at one level: the inner parse below runs with nested set, so a ZIP source inside
  // this ZIP ends here.
  require(!r.nested, "A course ZIP cannot contain another course ZIP");
  folderScan(r, source.parent_path());
  // Repair is tried only for folder packs and only when the named file is gone; an existing ZIP
  // that does not load is reported as it is.
  if (r.folderPack && !fs::exists(source)) repairRenamed(r, course, courseId, source);
  SnesDataPacks* scan = folderScan(r, source.parent_path());
  const std::string text = source.string();
  // Prefers what the scanner said about this very ZIP and falls back to the general text.
  auto message = [&](const char* fallback) {
    auto it = r.scanMessages.find(text);
    return it != r.scanMessages.end() ? it->second : std::string(fallback);
  };
  size_t index = 0;
  const SnesDataPack* view = nullptr;
  for (size_t i = 0; i < snes_data_packs_count(scan) && !view; i++) {
    // index is kept along with the view because opening the pack's directory takes the position,
    // not the view.
    if (text == snes_data_packs_get(scan, i)->path) view = snes_data_packs_get(scan, index = i);
  }
  require(view != nullptr, message("Course ZIP has no valid pack manifest"));
  const fs::path sources = r.cache / "sources";
  const char* dir = snes_data_pack_directory(scan, index, sources.c_str(), collect, &r);
  require(dir != nullptr, message("Cannot open course ZIP"));
  // The inner pack's soundtracks land in these local variables and are dropped; only its course
  // record reaches the outer pack.
  std::vector<Sound> innerSounds;
  std::string innerPrimary;
  Pack inner = parse(fs::path(dir), *view, innerSounds, innerPrimary, r.cache, true, false);
  // This counts cup entries, not the course list: one course placed in two cups counts as two and
  // is refused, as is a pack with audio only.
  require(inner.courses.size() == 1, "A course ZIP must contain exactly one course");
  memcpy(out, &inner.courses[0], sizeof *out);
}

// Works on top of what the source file set. The spc and soundtrack members are independent, and
// one that is absent leaves the record's values alone.
void applyMusic(const rapidjson::Value& music, SorvexCourse* c) {
  require(music.IsObject(), "Invalid music mapping");
  if (music.HasMember("spc")) {
    const rapidjson::Value& spc = music["spc"];
    require(spc.IsUint() && spc.GetUint() <= 9, "SPC song index must be 0..9");
    c->has_music = 1;
    // The stored value is nine times the index, so song 4 becomes 36 and song 9 becomes 81, which
    // fits the byte.
    c->music = (uint8_t)(spc.GetUint() * 9);
  }
  if (music.HasMember("soundtrack")) {
    copy(c->msu_source, sizeof c->msu_source, ident(dp::string(music, "soundtrack")));
    // HasMember has to come first, because RapidJSON's operator[] asserts on a missing member.
    // IsUint also turns away negative and fractional numbers.
    const bool ok = music.HasMember("track") && music["track"].IsUint() && music["track"].GetUint() >= 1 &&
                    music["track"].GetUint() <= 255;
    require(ok, "PCM track number must be 1..255");
    c->msu_track = (uint8_t)music["track"].GetUint();
  }
}

// Loads course entry i into the pack: its record, then the index's
// overrides of features and music, then a fresh identity.
void loadCourse(Reader& r, Pack& pack, rapidjson::Value& course, const std::string& courseId) {
  // The caller must have pushed this course's path just before. It is a reference because loadZip
  // may replace the path after a rename.
  fs::path& source = pack.sources.back();
  // Kept on the heap because a record takes more than 88000 bytes.
  auto record = std::make_unique<SorvexCourse>();
  memset(record.get(), 0, sizeof *record);
  // Room for a project's sentence with its file names, uncut.
  char msg[512] = {0};
  const std::string kind = lower(source.extension().string());
  bool ok = true;
  if (kind == ".zip") {
    loadZip(r, course, courseId, source, record.get());
  } else if (kind == ".svc") {
    ok = SorvexCourseFileRead(source.c_str(), record.get(), msg, sizeof msg);
  } else if (kind == ".svm") {
    const fs::path compiled = r.cache / "courses";
    ok = SorvexSveditReadCached(r.root.c_str(), source.c_str(), compiled.c_str(), record.get(), msg, sizeof msg);
  } else {
    ok = false;
    snprintf(msg, sizeof msg, "%s", "Expected .svm, .svc or single-course .zip source");
  }
  require(ok, courseId + ": " + msg);

  if (course.HasMember("requires")) {
    const int32_t bits = requiredFeatures(course["requires"]);
    // For a ZIP the index adds to the features the inner pack declared; for the other kinds it
    // replaces them. With 0x01 in the record and 0x04 listed, a ZIP ends up with 0x05 and a .svc
    // with 0x04.
    record->features = (uint8_t)(kind == ".zip" ? (record->features | bits) : bits);
  }
  // Pack-wide and per-course mechanics are added last, so a "requires" list cannot remove them.
  record->features = (uint8_t)((r.packBits | record->features | mechanics(r.root, course)) & 0xFF);
  if (course.HasMember("music")) applyMusic(course["music"], record.get());
  // Features and music may have changed since the source was read, so the identity is computed
  // again from the final record.
  SorvexCourseHash(record.get());
  pack.courses.push_back(*record);
}

void readTitles(Reader& r, Pack& pack) {
  if (!r.doc.HasMember("titles")) return;
  const rapidjson::Value& list = r.doc["titles"];
  require(list.IsArray(), "Invalid title list");
  for (const auto& t : list.GetArray()) {
    Title title;
    title.id = ident(dp::string(t, "id"));
    title.source = resolve(r, t, "source");
    const std::string bytes = dp::read(title.source, 4u << 20);
    // The size test guards the comparison, which covers nine bytes: seven letters, a one and a
    // zero. memcmp is needed because of that zero.
    require(bytes.size() == 5257 && !memcmp(bytes.data(), "SVTITLE\x01\x00", 9), "Invalid title resource");
    title.name = dp::string(t, "name");
    pack.titles.push_back(std::move(title));
  }
}

// sounds and primary belong to the caller and may already hold entries from packs read earlier, so
// the conflict check below reaches across packs.
void readSoundtracks(Reader& r, std::vector<Sound>& sounds, std::string& primary) {
  if (!r.doc.HasMember("soundtracks")) return;
  const rapidjson::Value& list = r.doc["soundtracks"];
  require(list.IsArray(), "soundtracks must be an array");
  for (const auto& s : list.GetArray()) {
    Sound sound;
    sound.id = ident(dp::string(s, "id"));
    sound.prefix = dp::string(s, "prefix");
    // The prefix must be a bare name part: separators and colons are refused, so it cannot name
    // another directory.
    require(!sound.prefix.empty() && sound.prefix.size() <= 95 && sound.prefix.find_first_of("/:\\") == std::string::npos,
            "Invalid PCM prefix");
    sound.directory = resolve(r, s, "directory");
    sounds.push_back(sound);
    if (!s.HasMember("primary")) continue;
    require(s["primary"].IsBool(), "primary must be boolean");
    if (!s["primary"].GetBool()) continue;
    // Naming the same id as primary again is allowed; only a different one conflicts.
    require(primary.empty() || primary == sound.id, "Conflicting primary soundtracks");
    primary = sound.id;
  }
}

void readMenuMusic(Reader& r, Pack& pack) {
  if (!r.doc.HasMember("menu_music")) return;
  const rapidjson::Value& cues = r.doc["menu_music"];
  require(cues.IsObject(), "menu_music must be an object");
  for (const auto& m : cues.GetObject()) {
    // Built with its length, so a name with an embedded zero is compared whole and cannot pass as
    // a known cue.
    const std::string key(m.name.GetString(), m.name.GetStringLength());
    bool known = false;
    for (const char* cue : kCues) known = known || key == cue;
    require(known && m.value.IsString(), "Unknown menu_music cue: " + key);
    const fs::path file = dp::inside(r.root, std::string(m.value.GetString(), m.value.GetStringLength()));
    require(hasExtension(file, ".pcm"), "Menu music must be PCM");
    // emplace keeps the first file if a cue is listed twice.
    pack.menuMusic.emplace(key, file);
  }
}

// Relies on parse for the array type and the upper limit of cups; only the limits inside a cup and
// the total number of entries are checked here.
void readCups(Reader& r, Pack& pack) {
  std::set<std::string> cupIds;
  CpPack& info = pack.info;
  for (auto& cup : r.doc["cups"].GetArray()) {
    const std::string cupId = ident(dp::string(cup, "id"));
    require(cupIds.insert(cupId).second, "Duplicate cup ID");
    CpCup& c = info.cups[info.cup_count];
    copy(c.id, sizeof c.id, cupId);
    copy(c.name, sizeof c.name, dp::string(cup, "name"));
    c.order = (int32_t)info.cup_count++;
    require(cup.HasMember("courses") && cup["courses"].IsArray() && !cup["courses"].Empty() &&
                cup["courses"].Size() <= 5,
            "Cups need 1 to 5 courses");
    for (const auto& ref : cup["courses"].GetArray()) {
      // Anything but a string is treated like an unknown id, so both give the same message.
      const auto it = ref.IsString() ? r.courseObjects.find(std::string(ref.GetString(), ref.GetStringLength()))
                                     : r.courseObjects.end();
      require(it != r.courseObjects.end(), "Unknown cup course");
      // One course may stand in several cups, so the entries can outnumber the course list that
      // parse has already limited.
      require(info.course_count < CP_MAX_COURSES, "Too many cup entries");
      rapidjson::Value& course = *it->second;
      CpCourse& e = info.courses[info.course_count];
      copy(e.id, sizeof e.id, it->first);
      copy(e.name, sizeof e.name, dp::string(course, "name"));
      copy(e.cup, sizeof e.cup, cupId);
      // Positions run on through the whole pack: a cup of three courses followed by one of two
      // gives 0 to 2 and then 3 and 4. The path is pushed and the record loaded right after, which
      // keeps the three lists in step.
      e.position = (int32_t)info.course_count++;
      pack.sources.push_back(resolve(r, course, "source"));
      loadCourse(r, pack, course, it->first);
    }
  }
}

}  // namespace

// Throws on the first fault, so the caller gets either a complete pack or none.
Pack parse(const fs::path& root, const SnesDataPack& envelope, std::vector<Sound>& sounds, std::string& primary,
           const fs::path& cache, bool nested, bool folderPack) {
  Reader r;
  r.cache = cache;
  r.nested = nested;
  r.folderPack = folderPack;
  // Read in place: the scan holds the index already, and it may be large.
  const char* text = reinterpret_cast<const char*>(envelope.payload);
  const size_t size = envelope.payload ? envelope.payload_size : 0;
  dp::parse_json(r.doc, text ? text : "", size, "Invalid courses.json");
  require(r.doc.HasMember("format") && r.doc["format"].IsInt() && r.doc["format"].GetInt() == 1,
          "Unsupported pack format");

  Pack pack;
  pack.root = r.root = root;
  const std::string id = dp::string(r.doc, "id"), name = dp::string(r.doc, "name");
  // The same id and name stand in the envelope and in the index, and they must agree before
  // anything else is taken from the index.
  require(id == envelope.id && name == envelope.title, "Course index identity differs from pack envelope");
  copy(pack.info.id, sizeof pack.info.id, ident(id));
  copy(pack.info.name, sizeof pack.info.name, name);
  copy(pack.info.author, sizeof pack.info.author, dp::string(r.doc, "author"));
  copy(pack.info.adapter, sizeof pack.info.adapter, kEngine);
  if (r.doc.HasMember("order")) {
    require(r.doc["order"].IsInt(), "order must be an integer");
    pack.order = r.doc["order"].GetInt();
  }
  // Titles and audio are read before the course list because a pack without "courses" returns
  // straight after them.
  readTitles(r, pack);
  readSoundtracks(r, sounds, primary);
  readMenuMusic(r, pack);
  if (!r.doc.HasMember("courses")) {
    require(!sounds.empty() || !pack.menuMusic.empty(), "Pack has no courses or audio");
    return pack;
  }
  rapidjson::Value& courses = r.doc["courses"];
  require(courses.IsArray() && courses.Size() <= CP_MAX_COURSES, "Invalid course list");
  require(r.doc.HasMember("cups") && r.doc["cups"].IsArray() && r.doc["cups"].Size() <= CP_MAX_CUPS, "Invalid cups");
  // Must be set before readCups, since loadCourse merges these bits into each record.
  r.packBits = mechanics(root, r.doc);
  // All courses are registered before any is loaded, so a repair sees every claimed path. A course
  // that no cup lists still has its id and source checked here, but is not loaded.
  for (auto& course : courses.GetArray()) {
    const std::string courseId = ident(dp::string(course, "id"));
    require(r.courseObjects.emplace(courseId, &course).second, "Duplicate course ID");
    r.used.insert(resolve(r, course, "source"));
  }
  readCups(r, pack);
  require(pack.info.course_count > 0, "Empty course pack");
  // Saved only after every course has loaded, so a pack that fails on a later course leaves its
  // index file unchanged. The document holds the new paths, while text is still the index as it
  // was read.
  if (!r.renamed.empty()) saveRenamedSources(root, r.doc, std::string(text, size), r.renamed);
  return pack;
}

}  // namespace sorvex::course_pack
