// Pack manifests of imported content: the bounded JSON reader and the
// manifest writer the import shares, the wrapping of a bare editor project
// into a one-course pack (its id taken from a digest of the whole folder),
// the re-stamping of a pack that came complete, the id of an installed pack
// folder or ZIP, and the included-pack index check.
#include <archive.h>
#include <archive_entry.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "content/data_pack.h"
#include "content/import/import.h"
#include "content/import/import_internal.h"
#include "base/sha256.h"
#include "sorvex_identity.h"
#include "platform/files.h"

namespace sorvex::content_import {

namespace dp = sneshalcyn::data_pack;

namespace {

// Bounds the JSON texts handled whole in memory. A ZIP's pack.json that declares a larger size
// yields no id instead of being read.
const uint64_t kJsonLimit = 4194304;      // 4 MiB
// The same number as kBudgetEntryBytes, so the budget and the digest of a project work with one
// size per file. Change the two together.
const uint64_t kProjectFileLimit = 268435456;
const uint32_t kZipEntriesExamined = 20000;

// wrapRaw fills the blanks by position, so "cups" and "courses" must each keep their element 0.
// The cup lists its course by the id "course", so those two texts must stay equal.
const char kCoursesTemplate[] =
    R"({"format":1,"id":"","name":"","author":"Imported SVEdit project",)"
    R"("cups":[{"id":"course","name":"","courses":["course"]}],)"
    R"("courses":[{"id":"course","name":"","source":""}]})";
// The payload's "file" must be the name under which wrapRaw writes the index.
const char kPackTemplate[] =
    R"({"format":"sneshalcyn.data-pack","version":1,"game":"sorvex","id":"","title":"",)"
    R"("base_rom_sha256":"","requires":["sorvex-course-v1"],)"
    R"("payload":{"format":"sorvex.course-index","file":"courses.json","sha256":""}})";

// Strict parse of a whole text; the root must be an object.
rapidjson::Document parseObject(const std::string& text, const std::string& invalid) {
  rapidjson::Document doc;
  // Default flags: strict, and only white space may follow the root value.
  doc.Parse(text.data(), text.size());
  // The root must be an object because callers go straight on to FindMember, which RapidJSON
  // allows on objects only.
  bool ok = !doc.HasParseError() && doc.IsObject();
  need(ok, invalid);
  dp::validate_json(doc);
  return doc;
}

// Replaces the member or appends it. The text is copied into alloc, which must belong to the
// document that owns the object, so the caller's string may go away afterwards.
void setMember(rapidjson::Value& object, const char* member, const std::string& text,
               rapidjson::Document::AllocatorType& alloc) {
  rapidjson::Value value(text.c_str(), rapidjson::SizeType(text.size()), alloc);
  auto it = object.FindMember(member);
  if (it != object.MemberEnd()) {
    // RapidJSON assignment moves the value. The member keeps its place, so the written order of
    // members does not change.
    it->value = value;
    return;
  }
  object.AddMember(rapidjson::Value(member, alloc), value, alloc);
}

// Strips spaces and tabs on the left, and on the right only when asked: " Key " gives "Key" with
// right set and "Key " without. A blank text gives an empty one.
std::string trimmed(const std::string& s, bool right) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = right ? s.find_last_not_of(" \t") + 1 : s.size();
  return s.substr(b, e - b);
}

// Takes the course name from the first InGameMapName line. An unreadable file, an empty name and a
// missing line each throw their own sentence.
std::string mapName(const fs::path& project) {
  // Through the regular-file open: a FIFO named as the project must not block.
  char why[4200] = "";
  size_t length = 0;
  uint8_t* data = ReadWholeFile(project.c_str(), &length, why, sizeof why);
  // The reason would name the workspace copy; the project's name is enough.
  need(data != nullptr, project.filename().string() + " cannot be read.");
  const std::string text(reinterpret_cast<const char*>(data), length);
  free(data);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline ends at the text's end. start then lies one past the size,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first "=" separates, so "InGameMapName=A=B" names the course "A=B".
    size_t eq = line.find('=');
    if (line.empty() || eq == std::string::npos) continue;
    if (trimmed(line.substr(0, eq), true) != "InGameMapName") continue;
    std::string value = trimmed(line.substr(eq + 1), false);
    // The first matching line decides: an empty name there is refused even if a later line has
    // one.
    need(!value.empty(), project.filename().string() +
                             " gives the course no name: its InGameMapName is empty. Name the course in SVEdit.");
    return value;
  }
  throw std::runtime_error(project.filename().string() +
                           " has no InGameMapName line, which names the course: export the project again from SVEdit.");
}

// UTF-16 code units of a UTF-8 text; a byte that starts no valid sequence
// stands for itself, so any name still has a fixed place in the order.
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte such as 0x80 matches no case and gets 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char t = s[i + k];
      ok = (t & 0xc0) == 0x80;
      // Each further byte adds six bits: 0xC3 0xA9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (t & 0x3f);
    }
    if (!ok) {
      out.push_back(char16_t(c));
      // Only one byte is consumed, so the bytes after a broken lead are judged on their own.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and
      // whose lower ten bits 0x200 give 0xDE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xd800 + (cp >> 10)));
      out.push_back(char16_t(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

// The id follows from the relative names and the contents of the regular files, so equal folders
// get equal ids, and a renamed or edited file changes the digest.
std::string projectId(const fs::path& candidate) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(candidate); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) files.push_back(it->path().lexically_relative(candidate).generic_string());
  // Directory iteration has no fixed order. Without the sort the same folder could digest
  // differently.
  std::sort(files.begin(), files.end(), pathLess);
  std::string digest;
  for (const std::string& rel : files)
    digest += rel + "\n" + dp::sha256File(candidate / rel, kProjectFileLimit) + "\n";  // streamed: no whole-file copy
  return "svedit-" + hash(digest).substr(0, 24);
}

// The envelope of a ZIP pack: the first pack.json at the root or one folder
// below it, among the first 20,000 entries.
std::string zipPackId(const fs::path& path) {
  platform_thread_utf8_names();  // UTF-8 names (café/, コース/) are names, not damage
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  if (!a) return "";
  archive_read_support_format_zip(a.get());
  if (sneshalcyn::data_pack::zipOpenRegular(a.get(), path.c_str()) != ARCHIVE_OK) return "";
  archive_entry* entry = nullptr;
  for (uint32_t n = 0; n < kZipEntriesExamined && archive_read_next_header(a.get(), &entry) == ARCHIVE_OK; ++n) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    if (!utf8) return "";
    std::vector<std::string> elements = pathElements(utf8);
    // "pack.json" and "a/pack.json" match, "a/b/pack.json" does not. A folder entry "pack.json/"
    // ends in an empty element and is passed over too.
    if (elements.empty() || elements.back() != "pack.json" || elements.size() > 2) continue;
    la_int64_t size = archive_entry_size(entry);
    // Tested before the buffer is allocated, so a huge declared size costs no memory.
    if (size < 0 || uint64_t(size) > kJsonLimit) return "";
    std::string data(size_t(size), '\0');
    // The reader hands data over in pieces; an entry that ends early fails.
    for (size_t got = 0; got < data.size();) {
      la_ssize_t n = archive_read_data(a.get(), data.data() + got, data.size() - got);
      if (n <= 0) return "";
      got += size_t(n);
    }
    // The first match decides. If it does not parse, this throws, and installedId turns that into
    // an empty id.
    rapidjson::Document doc = parseObject(data, "Invalid JSON: pack.json");
    return dp::string(doc, "id");
  }
  return "";
}

}  // namespace

rapidjson::Document json(const fs::path& path) {
  return parseObject(dp::read(path, kJsonLimit), "Invalid JSON: " + path.filename().string());
}

// The text is complete in memory before the file is opened and truncated.
void writeJson(const fs::path& path, const rapidjson::Value& value) {
  rapidjson::StringBuffer buf;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buf);
  writer.SetIndent(' ', 4);
  value.Accept(writer);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  need(out.is_open(), "Cannot write the pack manifest.");
  out.write(buf.GetString(), std::streamsize(buf.GetSize()));
  // Pushes buffered bytes out now, so that a failed write shows in the check below. The stream's
  // destructor would not report it.
  out.flush();
  need(!out.fail(), "Cannot write the pack manifest.");
}

void set(rapidjson::Document& doc, const char* member, const std::string& text) {
  setMember(doc, member, text, doc.GetAllocator());
}

std::string hash(const std::string& text) {
  uint8_t digest[32];
  sha256_compute(text.data(), text.size(), digest);
  return dp::hex(digest);
}

// Comparing by component puts "a/b" before "a-b", since "a" is a prefix of "a-b". A plain byte
// comparison would put "-" before "/" and reverse them. projectId's digest depends on this order.
bool pathLess(const std::string& a, const std::string& b) {
  std::vector<std::string> x = pathElements(a), y = pathElements(b);
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (x[i] == y[i]) continue;
    return utf16(x[i]) < utf16(y[i]);
  }
  // When all shared components are equal the shorter path comes first: "a" before "a/b".
  return x.size() < y.size();
}

// project must lie inside candidate, because the course's source is written as its path relative
// to that folder. Reading the map name comes first, so a project without one is refused before
// anything is written.
void wrapRaw(const fs::path& candidate, const fs::path& project, const std::string& name) {
  const std::string map = mapName(project);
  // Must run before the two manifests are written, or they would enter the digest and a repeated
  // run would give another id.
  const std::string id = projectId(candidate);
  // A given name titles the pack only. The cup and the course keep the project's own map name.
  const std::string packName = name.empty() ? map : name;

  rapidjson::Document courses;
  courses.Parse(kCoursesTemplate);
  auto& alloc = courses.GetAllocator();
  set(courses, "id", id);
  set(courses, "name", packName);
  setMember(courses["cups"][0], "name", map, alloc);
  setMember(courses["courses"][0], "name", map, alloc);
  setMember(courses["courses"][0], "source", project.lexically_relative(candidate).generic_string(), alloc);
  writeJson(candidate / "courses.json", courses);

  rapidjson::Document pack;
  pack.Parse(kPackTemplate);
  set(pack, "id", id);
  set(pack, "title", packName);
  set(pack, "base_rom_sha256", SORVEX_ROM_SHA256_HEX);
  // The digest is taken from the bytes on disk, so courses.json has to be written first and not
  // touched afterwards.
  setMember(pack["payload"], "sha256", hash(dp::read(candidate / "courses.json", kJsonLimit)), pack.GetAllocator());
  writeJson(candidate / "pack.json", pack);
}

// Rewrites the index and the envelope of a complete pack and stamps the index's new digest. An
// empty titleOverride keeps both names.
void refreshManifest(const fs::path& candidate, const std::string& titleOverride) {
  const fs::path envelopePath = candidate / "pack.json";
  rapidjson::Document pack = json(envelopePath);
  auto payload = pack.FindMember("payload");
  need(payload != pack.MemberEnd() && payload->value.IsObject(), "Pack has no payload.");
  const fs::path indexPath = dp::inside(candidate, dp::string(payload->value, "file"));
  rapidjson::Document index = json(indexPath);
  if (!titleOverride.empty()) {
    set(index, "name", titleOverride);
    set(pack, "title", titleOverride);
  }
  // The rewrite can change the layout even when no title is given, so the old digest cannot be
  // kept.
  writeJson(indexPath, index);
  // The payload is looked up afresh: setting "title" may have added a member and moved the member
  // array, which would leave the earlier iterator dangling.
  setMember(pack["payload"], "sha256", hash(dp::read(indexPath, kJsonLimit)), pack.GetAllocator());
  writeJson(envelopePath, pack);
}

// Returns an empty id for whatever cannot be identified: another kind of file, an unreadable pack
// or bad JSON. Standard exceptions stop here.
std::string installedId(const fs::path& path) {
  try {
    if (fs::is_directory(path)) return dp::string(json(path / "pack.json"), "id");
    if (lower(extension(path)) == ".zip") return zipPackId(path);
  } catch (const std::exception&) {
  }
  return "";
}

}  // namespace sorvex::content_import

// A missing index means that nothing is bundled, while a damaged one throws, so callers must
// expect an exception.
bool SorvexContentIsBundled(const std::filesystem::path& mods, const std::string& id) {
  namespace ci = sorvex::content_import;
  const std::filesystem::path index = mods / ".bundled-packs.json";
  std::error_code ec;
  // Looks at the entry itself, so a dangling link counts as present and goes on to the read.
  if (!std::filesystem::exists(std::filesystem::symlink_status(index, ec))) return false;
  rapidjson::Document doc = ci::json(index);
  auto packs = doc.FindMember("packs");
  ci::need(packs != doc.MemberEnd() && packs->value.IsArray(),
           "The included-pack index is damaged. Restore it from your download.");
  for (const rapidjson::Value& element : packs->value.GetArray())
    if (element.IsObject() && sneshalcyn::data_pack::string(element, "id") == id) return true;
  return false;
}
