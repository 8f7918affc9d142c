// Pack mechanics: feature lists and mechanics modules.
#include <gtest/gtest.h>

#include "course_pack_util.h"

namespace {

namespace cpk = sorvex::course_pack;
namespace fs = std::filesystem;

// The bits of a feature list, or the message it fails with.
std::string features_of(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  try {
    // A number and an exception's text come back as the same kind of string, so one table column
    // can hold either outcome.
    return std::to_string(cpk::requiredFeatures(doc));
  } catch (const std::exception& ex) {
    return ex.what();
  }
}

TEST(PackMechanics, FeatureListsGiveTheOrOfTheirBits) {
  // The bits are 1 for grip-magnets, 2 for up-magnets, 4 for prism-lane, 8 for soft-horizon-fog
  // and 16 for fall-down. They are ORed, so naming fall-down twice gives 16 and not 32, and all
  // five give 31. Names are matched with their case.
  const struct {
    const char* list;
    const char* expected;
  } cases[] = {
      {"[]", "0"},
      {"[\"fall-down\",\"fall-down\"]", "16"},
      {"[\"grip-magnets\",\"soft-horizon-fog\"]", "9"},
      {"[\"grip-magnets\",\"up-magnets\",\"prism-lane\",\"soft-horizon-fog\",\"fall-down\"]", "31"},
      {"[1]", "Invalid required feature"},
      {"[\"Fall-Down\"]", "Unsupported required mechanic: Fall-Down"},
      {"{}", "requires must be an array"},
  };
  for (const auto& c : cases) EXPECT_EQ(features_of(c.list), c.expected) << c.list;
}

class MechanicsModule : public dpt::TempDirTest {
 protected:
  // The bits the object's "mechanics" member gives, or the message.
  std::string bits(const std::string& object) {
    rapidjson::Document doc;
    doc.Parse(object.c_str());
    try {
      return std::to_string(cpk::mechanics(fs::canonical(dir), doc));
    } catch (const std::exception& ex) {
      return ex.what();
    }
  }
};

TEST_F(MechanicsModule, ModulesAreCheckedMemberByMember) {
  // A leading UTF-8 byte order mark is accepted. A missing format is reported like a wrong one,
  // and JSON that is no object like JSON that does not parse. An empty requires list is valid and
  // gives 0, but leaving the member out is an error.
  const struct {
    const char* module;
    const char* expected;
  } cases[] = {
      {R"({"format":1,"id":"m","engine":"sorvex-course-v1","requires":["up-magnets"]})", "2"},
      {"\xEF\xBB\xBF{\"format\":1,\"id\":\"m\",\"engine\":\"sorvex-course-v1\",\"requires\":[]}", "0"},
      {R"({"format":2,"id":"m","engine":"sorvex-course-v1","requires":[]})", "Unsupported mechanics module format"},
      {R"({"id":"m","engine":"sorvex-course-v1","requires":[]})", "Unsupported mechanics module format"},
      {R"({"format":1,"id":"m","requires":[]})", "Missing string: engine"},
      {R"({"format":1,"id":"M!","engine":"sorvex-course-v1","requires":[]})", "Invalid stable ID: M!"},
      {R"({"format":1,"id":"m","engine":"sorvex-course-v2","requires":[]})", "Unsupported mechanics engine"},
      {R"({"format":1,"id":"m","engine":"sorvex-course-v1"})", "Mechanics module has no requirements"},
      {R"({"format":1,"id":"m","engine":"sorvex-course-v1","requires":[true]})", "Invalid required feature"},
      {R"([1])", "Invalid mechanics module"},
      {R"({"format":1,)", "Invalid mechanics module"},
  };
  for (const auto& c : cases) {
    // Each row overwrites the same file, so a result remembered by path would show up as the wrong
    // message.
    dpt::write_file(dir / "mech.json", c.module);
    EXPECT_EQ(bits(R"({"mechanics":["mech.json"]})"), c.expected) << c.module;
  }
}

TEST_F(MechanicsModule, ListsAreReadInOrderAndOredTogether) {
  dpt::write_file(dir / "a.json", R"({"format":1,"id":"a","engine":"sorvex-course-v1","requires":["grip-magnets"]})");
  dpt::write_file(dir / "sub/b.json", R"({"format":1,"id":"b","engine":"sorvex-course-v1","requires":["fall-down"]})");
  // a.json is listed twice and changes nothing the second time: 1 | 16 | 1 is 17.
  EXPECT_EQ(bits(R"({"mechanics":["a.json","sub/b.json","a.json"]})"), "17");
  // An object without a mechanics member needs nothing, whereas a member of the wrong type is
  // refused.
  EXPECT_EQ(bits(R"({"other":1})"), "0");
  EXPECT_EQ(bits(R"({"mechanics":{}})"), "mechanics must be an array of module paths");
  EXPECT_EQ(bits(R"({"mechanics":[3]})"), "Expected mechanics module path");
  EXPECT_EQ(bits(R"({"mechanics":["missing.json"]})"), "Missing pack file");
  // The path is refused for its ".." component, before the question whether the file exists.
  EXPECT_EQ(bits(R"({"mechanics":["../a.json"]})"), "Invalid pack path component");
}

TEST_F(MechanicsModule, ModulesOf16KiBAreReadAndOneByteMoreIsRefused) {
  std::string module = R"({"format":1,"id":"m","engine":"sorvex-course-v1","requires":["prism-lane"]})";
  // Trailing spaces are legal JSON, so padding changes the size and nothing else: 16384 bytes
  // load, 16385 do not.
  module.append(16384 - module.size(), ' ');
  dpt::write_file(dir / "m.json", module);
  EXPECT_EQ(bits(R"({"mechanics":["m.json"]})"), "4");
  dpt::write_file(dir / "m.json", module + " ");
  EXPECT_EQ(bits(R"({"mechanics":["m.json"]})"), "Pack file exceeds size limit");
}

TEST_F(MechanicsModule, APathLeavingThePackThroughALinkIsRefused) {
  // The folder's path begins with the full text of dir, so comparing the paths as plain strings
  // would wrongly place it inside the pack; the check has to work on whole components.
  const fs::path outside = dir.string() + "_outside";
  dpt::write_file(outside / "m.json", R"({"format":1,"id":"m","engine":"sorvex-course-v1","requires":[]})");
  fs::create_directory_symlink(outside, dir / "link");
  EXPECT_EQ(bits(R"({"mechanics":["link/m.json"]})"), "Pack symlink escapes its directory");
  // This folder lies beside dir, not in it, so the test removes it itself.
  fs::remove_all(outside);
}

}  // namespace
