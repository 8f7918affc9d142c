// The data-pack envelope: pack.json read from a folder or ZIP pack, parsed
// strictly (UTF-8 checked, iterative, standard JSON, nesting refused as it
// is read), checked member by member in a fixed order, and the payload it
// names read whole and checked against its SHA-256. Also the JSON parse and
// the string and structure checks the other content readers share.
#include <cstring>
#include <set>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "content/data_pack_internal.h"
#include "base/sha256.h"

namespace fs = std::filesystem;

namespace sneshalcyn::data_pack {

// The member of an object, or null.
static const rapidjson::Value* dp_member(const rapidjson::Value& object, const char* key) {
  return object.IsObject() && object.HasMember(key) ? &object[key] : nullptr;
}

std::string string(const rapidjson::Value& value, const char* key) {
  const rapidjson::Value* member = dp_member(value, key);
  check(member && member->IsString(), std::string("Missing string: ") + key);
  std::string text(member->GetString(), member->GetStringLength());
  check(text.find('\0') == std::string::npos, "NUL in metadata");
  return text;
}

namespace {

constexpr int kJsonDepthMax = 32;

// Hands the reader's events on to the document, stopping the parse at the
// first value nested deeper than the limit: the document's stack never
// grows past it, whatever the text holds.
class DepthBound {
 public:
  using Ch = char;
  explicit DepthBound(rapidjson::Document& doc) : doc_(doc) {}
  bool tripped() const { return tripped_; }

  bool Null() { return value() && doc_.Null(); }
  bool Bool(bool b) { return value() && doc_.Bool(b); }
  bool Int(int i) { return value() && doc_.Int(i); }
  bool Uint(unsigned u) { return value() && doc_.Uint(u); }
  bool Int64(int64_t i) { return value() && doc_.Int64(i); }
  bool Uint64(uint64_t u) { return value() && doc_.Uint64(u); }
  bool Double(double d) { return value() && doc_.Double(d); }
  bool RawNumber(const Ch* s, rapidjson::SizeType n, bool copy) { return value() && doc_.RawNumber(s, n, copy); }
  bool String(const Ch* s, rapidjson::SizeType n, bool copy) { return value() && doc_.String(s, n, copy); }
  bool Key(const Ch* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
  bool StartObject() { return open() && doc_.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { return close() && doc_.EndObject(n); }
  bool StartArray() { return open() && doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return close() && doc_.EndArray(n); }

 private:
  // A value at depth d (the root at 0) is allowed up to the limit.
  bool value() {
    tripped_ = depth_ > kJsonDepthMax;
    return !tripped_;
  }
  bool open() {
    if (!value()) return false;
    depth_++;
    return true;
  }
  bool close() {
    depth_--;
    return true;
  }
  rapidjson::Document& doc_;
  int depth_ = 0;
  bool tripped_ = false;
};

// Runs the strict reader over the text into the document (Populate's
// generator form, so the document keeps its own allocator and stack).
struct BoundedParse {
  const char* data;
  size_t size;
  bool ok = false, tripped = false;
  bool operator()(rapidjson::Document& doc) {
    DepthBound bound(doc);
    rapidjson::MemoryStream in(data, size);
    rapidjson::Reader reader;
    ok = !reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(in, bound).IsError();
    tripped = bound.tripped();
    return ok;
  }
};

}  // namespace

void parse_json(rapidjson::Document& doc, const char* data, size_t size, const char* invalid) {
  if (size >= 3 && !memcmp(data, "\xEF\xBB\xBF", 3)) data += 3, size -= 3;
  BoundedParse parse{data, size};
  doc.Populate(parse);
  check(!parse.tripped, "JSON nesting exceeds limit");
  check(parse.ok && doc.IsObject(), invalid);
  validate_json(doc);
}

void validate_json(const rapidjson::Value& value, int depth) {
  check(depth <= kJsonDepthMax, "JSON nesting exceeds limit");
  if (value.IsArray()) {
    for (const auto& v : value.GetArray()) validate_json(v, depth + 1);
  } else if (value.IsObject()) {
    std::set<std::string> keys;
    for (const auto& m : value.GetObject()) {
      std::string key(m.name.GetString(), m.name.GetStringLength());
      check(key.find('\0') == std::string::npos && keys.insert(std::move(key)).second,
            "Duplicate or invalid JSON key");
      validate_json(m.value, depth + 1);
    }
  }
}

// The stable pack id: it becomes a folder and cache name, hence the narrow
// alphabet and the portable-path rule on top.
static bool dp_id_valid(const std::string& id) {
  if (id.empty() || id.size() > 63 || id[0] == '.' || id[0] == '_' || id[0] == '-') return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

Entry load(const fs::path& pack, const char* game, const char* payload_format, const uint8_t base_rom_sha256[32],
           const std::set<std::string>& capabilities) {
  Entry e;
  e.path = fs::absolute(pack);
  e.path_text = e.path.string();
  e.is_zip = !fs::is_directory(e.path);
  if (e.is_zip) e.zip_prefix = zipRoot(e.path);

  std::string text = e.read("pack.json", SNES_DATA_PACK_JSON_MAX);
  check(!text.empty(), "Empty pack.json");
  rapidjson::Document doc;
  parse_json(doc, text.data(), text.size(), "Invalid pack.json");

  const bool format_ok = string(doc, "format") == "sneshalcyn.data-pack";
  const rapidjson::Value* version = dp_member(doc, "version");
  check(format_ok && version && version->IsInt() && version->GetInt() == 1,
        "Unsupported pack format/version");
  check(string(doc, "game") == game, "Pack targets a different game");
  check(string(doc, "base_rom_sha256") == hex(base_rom_sha256), "Pack targets a different base ROM");
  e.id = string(doc, "id");
  e.title = string(doc, "title");
  check(dp_id_valid(e.id), "Invalid stable pack ID");
  relativePath(e.id, false);
  check(!e.title.empty() && e.title.size() <= 95, "Invalid pack title");
  for (unsigned char c : e.title) check(c >= 0x20 && c != 0x7F, "Control character in title");

  if (const rapidjson::Value* needs = dp_member(doc, "requires")) {
    check(needs->IsArray(), "requires must be an array");
    for (const auto& cap : needs->GetArray()) {
      check(cap.IsString(), "Invalid capability");
      const std::string name(cap.GetString(), cap.GetStringLength());
      check(capabilities.count(name) != 0, "Unsupported required capability: " + name);
    }
  }

  const rapidjson::Value* payload = dp_member(doc, "payload");
  check(payload != nullptr, "Missing payload");
  e.payload_format = string(*payload, "format");
  check(e.payload_format == payload_format, "Unsupported game payload format");
  e.payload_file = string(*payload, "file");
  e.payload = e.read(e.payload_file, SNES_DATA_PACK_PAYLOAD_MAX);
  uint8_t digest[32];
  sha256_compute(e.payload.data(), e.payload.size(), digest);
  check(string(*payload, "sha256") == hex(digest), "Payload SHA-256 mismatch");
  return e;
}

}  // namespace sneshalcyn::data_pack
