// Pack mechanics: the feature ids a course may require and the small JSON
// modules inside a pack that name them. Pure functions of their arguments
// and the pack files; faults throw the user-facing text.
#include "content/course_pack_internal.h"
#include "content/data_pack.h"

namespace sorvex::course_pack {

namespace dp = sneshalcyn::data_pack;

namespace {

// Turns feature names from pack JSON into one bit mask. mechanics() walks an object's list of
// module paths, moduleBits() reads and checks each module file, and requiredFeatures() maps its
// names to bits through the table below. Bits are ORed together, so neither order nor duplicates
// change the result, and one fault ends the whole call.
struct Feature {
  const char* id;
  int32_t bit;
};

const Feature kFeatures[] = {
    {"grip-magnets", SORVEX_FEATURE_GRIP_MAGNETS}, {"up-magnets", SORVEX_FEATURE_UP_MAGNETS},
    {"prism-lane", SORVEX_FEATURE_PRISM_LANE},     {"soft-horizon-fog", SORVEX_FEATURE_SOFT_HORIZON_FOG},
    {"fall-down", SORVEX_FEATURE_FALL_DOWN},
};

constexpr uint64_t kModuleMax = 16384;

int32_t moduleBits(const fs::path& packFolder, const std::string& name) {
  const std::string bytes = dp::read(dp::inside(packFolder, name), kModuleMax);
  rapidjson::Document doc;
  dp::parse_json(doc, bytes.data(), bytes.size(), "Invalid mechanics module");
  // HasMember comes first because rapidjson's operator[] asserts on a missing member.
  require(doc.HasMember("format") && doc["format"].IsInt() && doc["format"].GetInt() == 1,
          "Unsupported mechanics module format");
  // The returned id is dropped; the call is here for its check alone.
  ident(dp::string(doc, "id"));
  require(dp::string(doc, "engine") == kEngine, "Unsupported mechanics engine");
  require(doc.HasMember("requires"), "Mechanics module has no requirements");
  return requiredFeatures(doc["requires"]);
}

}  // namespace

int32_t requiredFeatures(const rapidjson::Value& list) {
  require(list.IsArray(), "requires must be an array");
  int32_t bits = 0;
  for (const auto& v : list.GetArray()) {
    require(v.IsString(), "Invalid required feature");
    // The explicit length keeps a name with an embedded null from matching on its first part.
    const std::string text(v.GetString(), v.GetStringLength());
    bool known = false;
    for (const Feature& f : kFeatures) {
      if (text == f.id) {
        bits |= f.bit;
        known = true;
      }
    }
    // An unknown name is refused, not skipped, so the mask can't silently lack a requirement.
    require(known, "Unsupported required mechanic: " + text);
  }
  return bits;
}

int32_t mechanics(const fs::path& packFolder, const rapidjson::Value& object) {
  // An absent list means no features, while one of the wrong type throws below.
  if (!object.IsObject() || !object.HasMember("mechanics")) return 0;
  const rapidjson::Value& list = object["mechanics"];
  require(list.IsArray(), "mechanics must be an array of module paths");
  int32_t bits = 0;
  for (const auto& v : list.GetArray()) {
    require(v.IsString(), "Expected mechanics module path");
    bits |= moduleBits(packFolder, std::string(v.GetString(), v.GetStringLength()));
  }
  return bits;
}

}  // namespace sorvex::course_pack
