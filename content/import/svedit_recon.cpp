// The editor project's reconstruction metadata ("sorvex.reconstruction"):
// recorded contents of course-record field groups, each with the digests of
// the project files and the project values it was made from. A group whose
// inputs still match is fresh and overrides what the compile derived; a
// stale one is ignored, so edits made in the editor win. The whole document
// is checked on load, stale groups included.
#include <cstring>

#include "content/data_pack.h"
#include "content/import/svedit_internal.h"
#include "base/sha256.h"

using sneshalcyn::data_pack::check;

namespace sneshalcyn::svedit {

// Groups are matched by name, and the number of rows sharing a name is the number of fields the
// group must hold. Scalars are one or two bytes wide; other fields are hex text of twice their
// size. The highest field ends at 87288 + 924 = 88212, so an added row must still fit the
// constructor's scratch record.
const ReconField kReconFields[23] = {
    {"layout", "pool", 0, 9216, false},
    {"layout", "blocks", 9216, 8704, false},
    {"layout", "grid", 17920, 36864, false},
    {"layout", "block_size", 87232, 2, true},
    {"layout", "grid_size", 87234, 2, true},
    {"shortcuts", "shortcuts", 86957, 274, false},
    {"checkpoints", "path", 84384, 2560, false},
    {"checkpoints", "last_checkpoint", 86950, 1, true},
    {"checkpoints", "finish_checkpoint", 86951, 1, true},
    {"checkpoints", "pit_checkpoint", 86952, 1, true},
    {"checkpoints", "has_pit", 86953, 1, true},
    {"terrain", "terrain", 83232, 1024, false},
    {"horizon_tiles", "sky_graphics", 71392, 8192, false},
    {"horizon_map", "sky_back", 79584, 1792, false},
    {"horizon_map", "sky_front", 81376, 1344, false},
    {"intro", "name", 84256, 128, false},
    {"intro", "intro_glyphs", 87288, 924, false},
    {"intro", "intro_glyph_count", 87287, 1, true},
    {"setting", "setting", 86944, 1, true},
    {"gradient", "gradient", 86945, 1, true},
    {"cycles", "palette_cycles", 87270, 14, false},
    {"cycles", "has_palette_cycles", 87268, 1, true},
    {"cycles", "palette_cycle_count", 87269, 1, true},
};

namespace {

// Project keys whose files the cache key folds in anyway.
const char* const kKeyedFiles[] = {"ReconstructionFile", "AiPathFile",         "PaletteFile",
                                   "TilesetFile",        "HorizonTileSetFile", "HorizonTileMapFile",
                                   "MiniMapFile",        "TilesetTSX",         "TrackFile"};

// Gives 5 for "layout" and 0 for a name not in the table, which is how the constructor recognises
// an unknown group.
uint32_t field_count(const std::string& group) {
  uint32_t n = 0;
  for (const ReconField& f : kReconFields) n += group == f.group;
  return n;
}

bool keyed(const std::string& key) {
  for (const char* k : kKeyedFiles)
    if (key == k) return true;
  return false;
}

// v must already be known to be an object, since FindMember requires one; the constructor tests
// IsObject first.
bool object_member(const rapidjson::Value& v, const char* name) {
  const auto m = v.FindMember(name);
  return m != v.MemberEnd() && m->value.IsObject();
}

// Accepts lower-case digits only; -1 marks anything else, including upper case.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Stores one field after checking its type and range. Bytes are written as they are decoded, so a
// bad digit late in the text leaves the earlier bytes changed; the constructor's trial write finds
// such faults before a real record is involved.
void write_field(const ReconField& f, const rapidjson::Value& v, uint8_t* record) {
  if (f.scalar) {
    check(v.IsUint() && v.GetUint() <= (f.size == 1 ? 255u : 65535u), "Invalid reconstruction scalar");
    if (f.size == 1) record[f.offset] = uint8_t(v.GetUint());
    else put16(record, f.offset, v.GetUint());
    return;
  }
  check(v.IsString() && v.GetStringLength() == 2 * f.size, "Invalid reconstruction byte field");
  const char* s = v.GetString();
  for (uint32_t i = 0; i < f.size; ++i) {
    const int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
    check(hi >= 0 && lo >= 0, "Invalid reconstruction hex digit");
    // Two characters make one byte, high digit first: "1f" gives 16 * 1 + 15 = 31.
    record[f.offset + i] = uint8_t(16 * hi + lo);
  }
}

}  // namespace

Reconstruction::Reconstruction(const std::string& json, const Files& files, const Props& keys) {
  // Without text doc_ stays null and sections_ empty, so applies answers false for every group and
  // write returns without touching the record.
  if (json.empty()) return;
  sneshalcyn::data_pack::parse_json(doc_, json.data(), json.size(), "Invalid reconstruction metadata");
  const rapidjson::Value& doc = doc_;  // const iterators throughout
  const auto format = doc.FindMember("format");
  const auto version = doc.FindMember("version");
  check(format != doc.MemberEnd() && format->value.IsString() &&
            std::string(format->value.GetString(), format->value.GetStringLength()) == "sorvex.reconstruction" &&
            version != doc.MemberEnd() && version->value.IsUint() && version->value.GetUint() == 1 &&
            object_member(doc, "groups"),
        "Invalid reconstruction metadata");
  // Receives a trial write of each group to validate its fields; the contents are never read.
  std::vector<uint8_t> scratch(88310);
  for (const auto& g : doc["groups"].GetObject()) {
    const std::string name(g.name.GetString(), g.name.GetStringLength());
    const uint32_t count = field_count(name);
    // The tests run left to right, so members are looked up only once the value is known to be an
    // object. An equal field count, together with write finding each table name, leaves no room
    // for unknown or repeated fields.
    check(count != 0 && g.value.IsObject() && object_member(g.value, "files") &&
              object_member(g.value, "properties") && object_member(g.value, "fields") &&
              g.value["fields"].MemberCount() == count,
          "Invalid reconstruction group: " + name);
    bool fresh = true;
    for (const auto& f : g.value["files"].GetObject()) {
      const std::string key(f.name.GetString(), f.name.GetStringLength());
      const auto value = keys.find(key);
      // The length is fixed at 64 here because the digest comparison below reads exactly 64
      // characters. A key the project doesn't have is an error, not a sign of staleness.
      check(f.value.IsString() && f.value.GetStringLength() == 64 && value != keys.end(),
            "Invalid reconstruction input");
      // The input is the named file's: its faults are said about it.
      std::string contents;
      file_step(files, keys, key.c_str(), [&](const std::filesystem::path& path) { contents = text(path); });
      uint8_t digest[32];
      sha256_compute(contents.data(), contents.size(), digest);
      char hex[65];
      sha256_hex(digest, hex);
      // A mismatch only marks the group stale. The loops carry on, so its remaining inputs and
      // fields are still checked.
      if (memcmp(hex, f.value.GetString(), 64) != 0) fresh = false;
      // Kept whether or not the digest matched, because the file's contents decide the group's
      // freshness either way. The move comes after hashing, the last use of contents.
      if (!keyed(key)) extra_.push_back(std::move(contents));
    }
    for (const auto& p : g.value["properties"].GetObject()) {
      const auto value = keys.find(std::string(p.name.GetString(), p.name.GetStringLength()));
      check(p.value.IsString() && value != keys.end(), "Invalid reconstruction property");
      // Values are compared as text, so "1" and "01" count as different.
      if (value->second != std::string(p.value.GetString(), p.value.GetStringLength())) fresh = false;
    }
    sections_[name] = fresh;
    // Runs for stale groups too, so a malformed field fails the load even if the group would never
    // be applied.
    write(scratch.data(), name);
  }
}

// A group that is absent and one that is stale both give false; sections tells them apart.
bool Reconstruction::applies(const std::string& group) const {
  const auto s = sections_.find(group);
  return s != sections_.end() && s->second;
}

// Doesn't look at freshness, so callers ask applies first. A group missing from a loaded document
// throws, while an empty document is left as a silent no-op.
void Reconstruction::write(uint8_t* record, const std::string& group) const {
  if (!doc_.IsObject() || !doc_.HasMember("groups")) return;
  const rapidjson::Value& groups = doc_["groups"];
  const auto g = groups.FindMember(group.c_str());
  const rapidjson::Value* fields = nullptr;
  if (g != groups.MemberEnd() && g->value.IsObject()) {
    const auto m = g->value.FindMember("fields");
    if (m != g->value.MemberEnd() && m->value.IsObject()) fields = &m->value;
  }
  for (const ReconField& f : kReconFields) {
    if (group != f.group) continue;
    // The default iterator only fills the other branch; the check below tests fields first, so it
    // is never compared or dereferenced.
    const auto v = fields ? fields->FindMember(f.name) : rapidjson::Value::ConstMemberIterator();
    check(fields && v != fields->MemberEnd(), "Missing reconstruction field");
    write_field(f, v->value, record);
  }
}

}  // namespace sneshalcyn::svedit
