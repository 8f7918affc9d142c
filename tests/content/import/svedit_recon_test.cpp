// Reconstruction metadata: the document and group checks, freshness from
// file digests and project values, the field table with its byte and
// scalar rules, and the JSON checks that come before all of them.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "content/course.h"
#include "svedit_test_util.h"

namespace {

using namespace svt;
namespace sv = sneshalcyn::svedit;

// Gives each test two small input files and the project values that name them, which
// reconstruction groups then refer to by key.
class SveditRecon : public SveditTest {
 protected:
  sv::Props keys;
  sv::Files files;
  void SetUp() override {
    // The base set-up runs first because the files below are written under dir.
    SveditTest::SetUp();
    write_file(dir / "proj/a.bin", "alpha");
    write_file(dir / "proj/b.bin", "beta");
    // TrackFile and Extra hold file names that resolve from proj, while Music is a plain value.
    // Groups list the first kind under files with a digest and the second under properties.
    keys = {{"TrackFile", "a.bin"}, {"Extra", "b.bin"}, {"Music", "3"}};
    files = {fs::weakly_canonical(dir), dir / "proj"};
  }
  // Builds the metadata only for its checks and returns the refusal, or an empty string when the
  // document is accepted.
  std::string load(const std::string& json) {
    return error_of([&] { sv::Reconstruction r(json, files, keys); });
  }
  // The value is raw JSON text, so 7 is a number and a quoted 7 would be a string. The group has
  // one field and no inputs, which keeps the scalar rule as the only thing under test.
  ReconGroup setting(const std::string& value = "7") { return {"setting", {}, {}, {{"setting", value}}}; }
};

// A group's fields with each byte field filled with byte fill and each
// scalar set to fill.
std::vector<std::pair<std::string, std::string>> filled(const std::string& group, uint8_t fill) {
  std::vector<std::pair<std::string, std::string>> fields;
  // The fields come out in table order, which the tests below rely on when they pick a layout
  // field by index.
  for (const auto& f : kReconFields) {
    if (group != f.group) continue;
    const std::vector<uint8_t> bytes(f.size, fill);
    fields.emplace_back(f.name, f.scalar ? std::to_string(fill) : hex_field(bytes.data(), bytes.size()));
  }
  return fields;
}

// Each row of the field table names the course record's own field.
TEST(SveditReconTable, RowsAreTheRecordsFields) {
  // The expected places come from the struct itself, so moving a member without updating the table
  // fails here. The blocks row covers two members at once, and therefore needs row_pointers to
  // follow chunk_map directly.
  const struct {
    const char* field;
    size_t offset, size;
  } record[] = {
      {"pool", offsetof(SorvexCourse, pool), sizeof(SorvexCourse::pool)},
      {"blocks", offsetof(SorvexCourse, chunk_map), sizeof(SorvexCourse::chunk_map) + sizeof(SorvexCourse::row_pointers)},
      {"grid", offsetof(SorvexCourse, rows), sizeof(SorvexCourse::rows)},
      {"block_size", offsetof(SorvexCourse, chunk_bytes), 2},
      {"grid_size", offsetof(SorvexCourse, row_bytes), 2},
      {"shortcuts", offsetof(SorvexCourse, shortcuts), sizeof(SorvexCourse::shortcuts)},
      {"path", offsetof(SorvexCourse, checkpoints), sizeof(SorvexCourse::checkpoints)},
      {"last_checkpoint", offsetof(SorvexCourse, checkpoint_last), 1},
      {"finish_checkpoint", offsetof(SorvexCourse, detached_start), 1},
      {"pit_checkpoint", offsetof(SorvexCourse, flagged_checkpoint), 1},
      {"has_pit", offsetof(SorvexCourse, has_flagged_checkpoint), 1},
      {"terrain", offsetof(SorvexCourse, terrain), sizeof(SorvexCourse::terrain)},
      {"sky_graphics", offsetof(SorvexCourse, sky_graphics), sizeof(SorvexCourse::sky_graphics)},
      {"sky_back", offsetof(SorvexCourse, sky_back), sizeof(SorvexCourse::sky_back)},
      {"sky_front", offsetof(SorvexCourse, sky_front), sizeof(SorvexCourse::sky_front)},
      {"name", offsetof(SorvexCourse, name), sizeof(SorvexCourse::name)},
      {"intro_glyphs", offsetof(SorvexCourse, intro_glyphs), sizeof(SorvexCourse::intro_glyphs)},
      {"intro_glyph_count", offsetof(SorvexCourse, intro_glyph_count), 1},
      {"setting", offsetof(SorvexCourse, settings), 1},
      {"gradient", offsetof(SorvexCourse, gradient), 1},
      {"palette_cycles", offsetof(SorvexCourse, palette_cycles), sizeof(SorvexCourse::palette_cycles)},
      {"has_palette_cycles", offsetof(SorvexCourse, has_palette_cycles), 1},
      {"palette_cycle_count", offsetof(SorvexCourse, palette_cycle_count), 1},
  };
  // Checked with an assertion because the loop uses one index for both tables and would run past
  // the shorter one.
  ASSERT_EQ(std::size(record), std::size(kReconFields));
  for (size_t i = 0; i < std::size(record); ++i) {
    EXPECT_STREQ(kReconFields[i].name, record[i].field);
    EXPECT_EQ(kReconFields[i].offset, record[i].offset) << record[i].field;
    EXPECT_EQ(kReconFields[i].size, record[i].size) << record[i].field;
    // Fields of one or two bytes are written as JSON numbers, longer ones as hex strings.
    EXPECT_EQ(kReconFields[i].scalar, record[i].size <= 2) << record[i].field;
  }
}

TEST_F(SveditRecon, EveryFieldOfTheTableIsStoredAtItsOffset) {
  std::vector<ReconGroup> groups;
  const char* names[] = {"layout",     "shortcuts", "checkpoints", "terrain", "horizon_tiles",
                         "horizon_map", "intro",     "setting",     "gradient", "cycles"};
  // Each group gets its own nonzero fill, 1 to 10, so a stored byte shows which group it came from
  // and can be told from the cleared record.
  for (size_t i = 0; i < std::size(names); ++i) groups.push_back({names[i], {}, {}, filled(names[i], uint8_t(i + 1))});
  const sv::Reconstruction r(recon_json(groups), files, keys);
  EXPECT_EQ(r.sections().size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    // These groups list no files or properties, so nothing can make them stale.
    EXPECT_TRUE(r.applies(names[i]));
    std::vector<uint8_t> record(sizeof(SorvexCourse), 0);
    r.write(record.data(), names[i]);
    size_t written = 0;
    for (const auto& f : kReconFields) {
      if (std::string(names[i]) != f.group) continue;
      for (uint32_t b = 0; b < f.size; ++b) {
        // A scalar is stored low byte first. The fill fits one byte, so the second byte of a
        // two-byte scalar must be 0.
        const uint8_t want = f.scalar ? (b == 0 ? uint8_t(i + 1) : 0) : uint8_t(i + 1);
        ASSERT_EQ(record[f.offset + b], want) << f.name << " byte " << b;
      }
      written += f.size;
    }
    size_t nonzero = 0;
    for (uint8_t v : record) nonzero += v != 0;
    // Proves that nothing outside the group was touched: the nonzero bytes must equal the bytes
    // written, less one zero high byte for each two-byte scalar. For layout, with block_size and
    // grid_size, that is two fewer.
    EXPECT_EQ(nonzero, written - std::count_if(std::begin(kReconFields), std::end(kReconFields), [&](const auto& f) {
                         return names[i] == std::string(f.group) && f.scalar && f.size == 2;
                       })) << names[i];
  }
  // Fields are stored in table order: those ahead of a bad one are written.
  auto fields = filled("layout", 5);
  // Field 4 of layout is grid_size, a two-byte scalar, and 65536 is the first value that does not
  // fit.
  fields[4].second = "65536";
  const sv::Reconstruction bad(recon_json({setting()}), files, keys);
  std::vector<uint8_t> record(sizeof(SorvexCourse), 0);
  EXPECT_EQ(load(recon_json({{"layout", {}, {}, fields}})), "Invalid reconstruction scalar");
  // This document has only the setting group, so asking it for layout is an error. The name music
  // has no rows in the field table, so there is nothing to look up and the call succeeds.
  EXPECT_EQ(error_of([&] { bad.write(record.data(), "layout"); }), "Missing reconstruction field");
  EXPECT_EQ(error_of([&] { bad.write(record.data(), "music"); }), "");
}

TEST_F(SveditRecon, EmptyTextHasNoGroups) {
  const sv::Reconstruction r("", files, keys);
  EXPECT_TRUE(r.sections().empty());
  EXPECT_FALSE(r.applies("setting"));
  std::vector<uint8_t> record(sizeof(SorvexCourse), 0);
  // With no metadata at all, writing a known group does nothing. That differs from a document that
  // merely lacks the group, which is refused.
  r.write(record.data(), "setting");
  EXPECT_EQ(record[86944], 0);
}

TEST_F(SveditRecon, DocumentAndGroupRefusals) {
  const std::string groups = ",\"groups\":{}}";
  const auto layout = filled("layout", 0);
  // Layout has five fields, and dropping the last gives a group with the wrong number of them.
  const std::vector<std::pair<std::string, std::string>> four(layout.begin(), layout.begin() + 4);
  // A leading byte order mark is accepted. The version must be the integer 1, not 1.0 or a string.
  // A group needs files, properties and fields, all as objects. A wrong number of fields is
  // refused as a bad group, but the right number with a misspelled name is reported as a missing
  // field.
  const struct {
    std::string json, error;
  } cases[] = {
      {"{\"format\":\"sorvex.reconstruction\",\"version\":1" + groups, ""},
      {"\xEF\xBB\xBF{\"format\":\"sorvex.reconstruction\",\"version\":1" + groups, ""},
      {"{\"format\":\"sorvex.reconstruction\",\"version\":2" + groups, "Invalid reconstruction metadata"},
      {"{\"format\":\"sorvex.reconstruction\",\"version\":\"1\"" + groups, "Invalid reconstruction metadata"},
      {"{\"format\":\"sorvex.reconstruction\",\"version\":1.0" + groups, "Invalid reconstruction metadata"},
      {"{\"format\":\"sorvex.Reconstruction\",\"version\":1" + groups, "Invalid reconstruction metadata"},
      {"{\"version\":1" + groups, "Invalid reconstruction metadata"},
      {"{\"format\":\"sorvex.reconstruction\",\"version\":1}", "Invalid reconstruction metadata"},
      {"{\"format\":\"sorvex.reconstruction\",\"version\":1,\"groups\":[]}", "Invalid reconstruction metadata"},
      {"[]", "Invalid reconstruction metadata"},
      {"{\"format\":", "Invalid reconstruction metadata"},
      // The JSON rules come first.
      {"{\"format\":1,\"format\":1}", "Duplicate or invalid JSON key"},
      {"{\"x\":" + std::string(40, '[') + std::string(40, ']') + "}", "JSON nesting exceeds limit"},
      {recon_json({{"music", {}, {}, {{"x", "1"}}}}), "Invalid reconstruction group: music"},
      {recon_json({{"layout", {}, {}, four}}),
       "Invalid reconstruction group: layout"},
      {"{" + std::string(kReconHead) + ",\"groups\":{\"setting\":{\"files\":{},\"fields\":{\"setting\":1}}}}",
       "Invalid reconstruction group: setting"},
      {"{" + std::string(kReconHead) +
           ",\"groups\":{\"setting\":{\"files\":[],\"properties\":{},\"fields\":{\"setting\":1}}}}",
       "Invalid reconstruction group: setting"},
      {"{" + std::string(kReconHead) + ",\"groups\":{\"setting\":7}}", "Invalid reconstruction group: setting"},
      {recon_json({{"setting", {}, {}, {{"settings", "1"}}}}), "Missing reconstruction field"},
  };
  // The JSON is cut to 160 characters in the failure message, since layout documents carry long
  // hex strings.
  for (const auto& c : cases) EXPECT_EQ(load(c.json), c.error) << c.json.substr(0, 160);
}

TEST_F(SveditRecon, FreshnessFromDigestsAndValues) {
  // The digests come back as JSON strings with their quotes, ready to be placed in a document.
  const std::string a = file_digest(dir / "proj/a.bin"), b = file_digest(dir / "proj/b.bin");
  std::string upper = a;
  // Capitals change the digest unless it happens to have no letters, so the table expects a ==
  // upper instead of a fixed false: the comparison is sensitive to case.
  for (char& c : upper) c = char(toupper(c));
  // Every listed input must match for a group to be fresh. Property values are compared as text,
  // so 03 does not match 3 even though both are the same number.
  const struct {
    ReconGroup group;
    bool fresh;
  } cases[] = {
      {{"setting", {{"TrackFile", a}, {"Extra", b}}, {{"Music", "\"3\""}}, {{"setting", "1"}}}, true},
      {{"setting", {{"TrackFile", b}}, {}, {{"setting", "1"}}}, false},
      {{"setting", {{"TrackFile", upper}}, {}, {{"setting", "1"}}}, a == upper},
      {{"setting", {}, {{"Music", "\"03\""}}, {{"setting", "1"}}}, false},
      {{"setting", {}, {{"Music", "\"3\""}}, {{"setting", "1"}}}, true},
  };
  for (const auto& c : cases) {
    // The gradient group lists no inputs and stays fresh beside a stale one, which shows that each
    // group is judged alone.
    const sv::Reconstruction r(recon_json({c.group, {"gradient", {}, {}, {{"gradient", "2"}}}}), files, keys);
    EXPECT_EQ(r.sections().at("setting"), c.fresh) << recon_json({c.group});
    EXPECT_TRUE(r.applies("gradient"));
  }
  // Changing one byte of a listed file makes only that group stale.
  const std::string json = recon_json(
      {{"setting", {{"TrackFile", a}}, {}, {{"setting", "1"}}}, {"gradient", {{"Extra", b}}, {}, {{"gradient", "2"}}}});
  // The new content has the same length as the old, so only a digest of the bytes can notice the
  // change. The JSON above still holds the digest of the old content.
  write_file(dir / "proj/a.bin", "alphA");
  const sv::Reconstruction r(json, files, keys);
  EXPECT_FALSE(r.applies("setting"));
  EXPECT_TRUE(r.applies("gradient"));
  // Files the cache key does not read already are kept for it, in order.
  EXPECT_EQ(r.extra_inputs(), std::vector<std::string>{"beta"});
}

TEST_F(SveditRecon, InputPropertyAndFieldRefusals) {
  const std::string a = file_digest(dir / "proj/a.bin");
  // Index 0 of the text is the opening quote, so index 9 is the ninth hex digit, the first half of
  // the fifth byte. The length stays right, and only the digit check can refuse it.
  const std::string stale_bad_terrain = hex_field(std::vector<uint8_t>(1024, 0).data(), 1024).replace(9, 1, "g");
  // The short digest keeps the quote and 63 digits, one too few. A property must be a JSON string,
  // so a bare 3 is refused although Music holds 3. The name field takes 256 digits for 128 bytes:
  // 254 are too few, and 256 ending in a capital A fail because hex must be lower case. The
  // terrain case shows that fields are checked even under a digest that does not match.
  const struct {
    ReconGroup group;
    std::string error;
  } cases[] = {
      {{"setting", {{"Missing", a}}, {}, {{"setting", "1"}}}, "Invalid reconstruction input"},
      {{"setting", {{"TrackFile", a.substr(0, 64) + "\""}}, {}, {{"setting", "1"}}}, "Invalid reconstruction input"},
      {{"setting", {{"TrackFile", "7"}}, {}, {{"setting", "1"}}}, "Invalid reconstruction input"},
      {{"setting", {}, {{"Missing", "\"3\""}}, {{"setting", "1"}}}, "Invalid reconstruction property"},
      {{"setting", {}, {{"Music", "3"}}, {{"setting", "1"}}}, "Invalid reconstruction property"},
      {setting("256"), "Invalid reconstruction scalar"},
      {setting("true"), "Invalid reconstruction scalar"},
      {setting("-1"), "Invalid reconstruction scalar"},
      {setting("1.0"), "Invalid reconstruction scalar"},
      {setting("\"1\""), "Invalid reconstruction scalar"},
      {setting("255"), ""},
      {{"intro", {}, {}, {{"name", "\"" + std::string(254, '0') + "\""}, {"intro_glyphs", hex_field(nullptr, 0)},
                          {"intro_glyph_count", "0"}}},
       "Invalid reconstruction byte field"},
      {{"intro", {}, {}, {{"name", "\"" + std::string(255, '0') + "A\""},
                          {"intro_glyphs", "\"" + std::string(1848, '0') + "\""}, {"intro_glyph_count", "0"}}},
       "Invalid reconstruction hex digit"},
      {{"terrain", {{"TrackFile", "\"" + std::string(64, '0') + "\""}}, {}, {{"terrain", stale_bad_terrain}}},
       "Invalid reconstruction hex digit"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(recon_json({c.group})), c.error) << recon_json({c.group}).substr(0, 160);
  // The largest two-byte scalar is accepted.
  auto layout = filled("layout", 0);
  // Field 3 of layout is block_size, which has two bytes, so the limit follows the width of the
  // field: 65535 here, but 255 for the one-byte setting above.
  layout[3].second = "65535";
  EXPECT_EQ(load(recon_json({{"layout", {}, {}, layout}})), "");
}

}  // namespace
