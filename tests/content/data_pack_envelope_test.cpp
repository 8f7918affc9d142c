// pack.json: the field rules in their order of checks, the size bounds of a
// folder and a ZIP pack, the strict parser and the structural check.
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "content/data_pack_internal.h"
#include "data_pack_test_util.h"

namespace dp = sneshalcyn::data_pack;
using namespace dpt;

namespace {

// Used twice for each default pack: written out as courses.json and hashed into the envelope. Both
// uses need the same bytes, or a case would end in "Payload SHA-256 mismatch".
const std::string kPayload = "{\"courses\":[]}";

// Turns the outcome of dp::load into a string, so a table row can hold "ok" or an exact error
// text. Packs are built under dir, which comes from TempDirTest.
struct EnvelopeTest : TempDirTest {
  // Matches the one capability the template requires. The row that also asks for "x" fails because
  // "x" is not in this set.
  std::set<std::string> caps{"sorvex-course-v1"};

  // The tests edit this text by exact substring, such as "version":1 with no space after the
  // colon. A change to spacing or member order in envelope() therefore breaks the edits, not the
  // loader.
  std::string base() { return envelope("pack-a", "Pack A", kPayload); }

  // "ok" or the message of the first broken rule.
  std::string load_folder(const std::string& pack_json, const std::string& payload = kPayload) {
    const fs::path pack = dir / "pack";
    // The tables call this many times within one test, so each case starts from an absent folder
    // and inherits no file from the case before.
    fs::remove_all(pack);
    write_file(pack / "pack.json", pack_json);
    write_file(pack / "courses.json", payload);
    return run(pack);
  }
  // Takes a folder or a ZIP path. The loader reports a broken rule by throwing, so the message
  // returned is that of the first check to fail.
  std::string run(const fs::path& pack) {
    try {
      dp::Entry e = dp::load(pack, "sorvex", "sorvex.course-index", kBaseRom, caps);
      return "ok";
    } catch (const std::exception& ex) {
      return ex.what();
    }
  }
};

// Applies the edits in turn, each to the first match in the text left by the edits before it.
// Wrapping the payload in an array needs this: "payload":{ becomes "payload":[{ and then }}
// becomes }]}.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    // A pattern that no longer matches would leave the envelope valid and test nothing, so it
    // counts as a failure. EXPECT is needed because ASSERT macros do not compile in a function
    // that returns a value.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

TEST_F(EnvelopeTest, TemplateEnvelopeIsAdmittedWithItsFields) {
  const fs::path pack = dir / "pack";
  make_folder_pack(pack, "pack-a", kPayload);
  // Calls dp::load directly, since run() drops the Entry whose fields are checked here.
  dp::Entry e = dp::load(pack, "sorvex", "sorvex.course-index", kBaseRom, caps);
  EXPECT_EQ(e.id, "pack-a");
  EXPECT_EQ(e.title, "Pack pack-a");
  EXPECT_EQ(e.payload_format, "sorvex.course-index");
  EXPECT_EQ(e.payload_file, "courses.json");
  EXPECT_EQ(e.payload, kPayload);
  EXPECT_FALSE(e.is_zip);
  EXPECT_TRUE(e.path.is_absolute());
  EXPECT_TRUE(e.directory.empty());
}

// Each row breaks one rule, or two to show which check comes first.
TEST_F(EnvelopeTest, FieldRulesInTheirOrder) {
  const std::string hexrom = base_rom_hex();
  // The same digest spelled in capitals. The rows using it expect a refusal, so digests compare by
  // case; this needs at least one letter a to f in the hash, or the edit would change nothing.
  std::string upper = hexrom;
  for (char& c : upper) c = (char)toupper(c);
  const std::string psha = sha256_hex_of(kPayload);
  std::string psha_upper = psha;
  for (char& c : psha_upper) c = (char)toupper(c);
  struct Case {
    // Two edits in a row break two rules at once, and the expected text then belongs to the rule
    // checked earlier.
    std::vector<std::pair<std::string, std::string>> edits;
    std::string expected;
  };
  // Includes the trailing comma, so that removing the member leaves well-formed JSON. Leaving the
  // comma behind would stop at the parser with "Invalid pack.json" before the version rule is
  // reached.
  const std::string v = "\"version\":1,";
  // 4294967297 is 2^32 + 1, which cut to 32 bits would pass as version 1; 1.0 is refused because
  // it is not written as an integer. A title of 95 bytes passes and 96 does not. The literal
  // holding "berfahrt" is split because a \x escape swallows following hex digits, and b and e are
  // such digits. A payload that is an array counts as present but yields no format string, hence
  // the same message as a missing top-level format.
  const std::vector<Case> cases = {
      {{{"\"version\":1", "\"version\":1.0"}}, "Unsupported pack format/version"},
      {{{"\"version\":1", "\"version\":\"1\""}}, "Unsupported pack format/version"},
      {{{"\"version\":1", "\"version\":2"}}, "Unsupported pack format/version"},
      {{{"\"version\":1", "\"version\":4294967297"}}, "Unsupported pack format/version"},
      {{{v, ""}}, "Unsupported pack format/version"},
      {{{"\"format\":\"sneshalcyn.data-pack\",", ""}}, "Missing string: format"},
      {{{"sneshalcyn.data-pack", "sneshalcyn.data-pak"}, {"\"game\":\"sorvex\"", "\"game\":\"other\""}},
       "Unsupported pack format/version"},
      {{{"\"game\":\"sorvex\"", "\"game\":\"sorvex2\""}, {hexrom, upper}}, "Pack targets a different game"},
      {{{"\"game\":\"sorvex\",", ""}}, "Missing string: game"},
      {{{hexrom, upper}, {"\"id\":\"pack-a\"", "\"id\":\"Bad\""}}, "Pack targets a different base ROM"},
      {{{"\"id\":\"pack-a\"", "\"id\":\"Bad\""}, {"\"title\":\"Pack A\"", "\"title\":\"\""}},
       "Invalid stable pack ID"},
      // Both strings are read before either rule.
      {{{"\"id\":\"pack-a\"", "\"id\":\"Bad\""}, {"\"title\":\"Pack A\",", ""}}, "Missing string: title"},
      {{{"\"title\":\"Pack A\"", "\"title\":\"\""}, {"[\"sorvex-course-v1\"]", "\"x\""}}, "Invalid pack title"},
      {{{"\"title\":\"Pack A\"", "\"title\":\"a\\tb\""}}, "Control character in title"},
      {{{"\"title\":\"Pack A\"", "\"title\":\"a\\u007fb\""}}, "Control character in title"},
      {{{"\"title\":\"Pack A\"", "\"title\":\"a\\u0000b\""}}, "NUL in metadata"},
      {{{"\"title\":\"Pack A\"", "\"title\":\"\xc3\x9c" "berfahrt \xe9\x80\x9f\xf0\x9f\x9a\x97\""}}, "ok"},
      {{{"\"title\":\"Pack A\"", "\"title\":\"" + std::string(95, 't') + "\""}}, "ok"},
      {{{"\"title\":\"Pack A\"", "\"title\":\"" + std::string(96, 't') + "\""}}, "Invalid pack title"},
      {{{"[\"sorvex-course-v1\"]", "\"sorvex-course-v1\""}, {"\"payload\"", "\"payloads\""}},
       "requires must be an array"},
      {{{"[\"sorvex-course-v1\"]", "[]"}}, "ok"},
      {{{"\"requires\":[\"sorvex-course-v1\"],", ""}}, "ok"},
      {{{"[\"sorvex-course-v1\"]", "[1]"}}, "Invalid capability"},
      {{{"[\"sorvex-course-v1\"]", "[\"sorvex-course-v1\",\"x\"]"}}, "Unsupported required capability: x"},
      {{{"\"payload\"", "\"payloads\""}}, "Missing payload"},
      {{{"\"payload\":{", "\"payload\":[{"}, {"}}", "}]}"}}, "Missing string: format"},
      {{{"sorvex.course-index", "sorvex.other"}}, "Unsupported game payload format"},
      {{{"\"file\":\"courses.json\"", "\"file\":\"../courses.json\""}}, "Invalid pack path component"},
      {{{"\"file\":\"courses.json\"", "\"file\":\"missing.json\""}}, "Missing pack file"},
      {{{"\"file\":\"courses.json\"", "\"file\":\"a/\""}}, "File path ends in slash"},
      {{{"\"file\":\"courses.json\",", ""}}, "Missing string: file"},
      {{{psha, psha_upper}}, "Payload SHA-256 mismatch"},
      {{{psha, std::string(64, '0')}}, "Payload SHA-256 mismatch"},
      {{{"\"sha256\":\"" + psha + "\"", "\"sha256\":1"}}, "Missing string: sha256"},
  };
  for (const Case& c : cases) {
    // Each row edits a fresh copy of the template, so rows are independent and can be reordered.
    const std::string text = replaced(base(), c.edits);
    EXPECT_EQ(load_folder(text), c.expected) << text;
  }
}

TEST_F(EnvelopeTest, StableIdRule) {
  // The pattern allows 1 to 63 characters and needs a lowercase letter or digit first. An ID that
  // meets it must still pass the file name rules, which is why "abc." and "con" give other
  // messages. Windows device names are reserved even with an extension, as in "nul.x"; com1 is one
  // of them, com0 and com10 are not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.b_c-1", "ok"},
      {"9", "ok"},
      {std::string(63, 'a'), "ok"},
      {"com0", "ok"},
      {"com10", "ok"},
      {"", "Invalid stable pack ID"},
      {"-a", "Invalid stable pack ID"},
      {".a", "Invalid stable pack ID"},
      {"_a", "Invalid stable pack ID"},
      {"Abc", "Invalid stable pack ID"},
      {"a/b", "Invalid stable pack ID"},
      {std::string(64, 'a'), "Invalid stable pack ID"},
      {"abc.", "Invalid pack path component"},
      {"con", "Reserved pack filename"},
      {"nul.x", "Reserved pack filename"},
      {"com1", "Reserved pack filename"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(load_folder(envelope(id, "T", kPayload)), expected) << id;
}

TEST_F(EnvelopeTest, ParserIsStrictStandardJson) {
  const std::string ok = base();
  // A byte order mark and surrounding JSON whitespace are accepted. An array or a bare string is
  // valid JSON but still refused, since the root must be an object. \xff cannot occur in UTF-8 and
  // \xc0\xaf is an overlong slash. The raw NUL row passes the length 6 because a std::string built
  // from the pointer alone would stop before the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xEF\xBB\xBF" + ok, "ok"},
      {" \n" + ok + "\r\n\t ", "ok"},
      {ok + " {}", "Invalid pack.json"},
      {ok + "x", "Invalid pack.json"},
      {"[" + ok + "]", "Invalid pack.json"},
      {"\"text\"", "Invalid pack.json"},
      {replaced(ok, {{"\"version\":1", "\"version\":NaN"}}), "Invalid pack.json"},
      {replaced(ok, {{"\"version\":1,", "\"version\":1,,"}}), "Invalid pack.json"},
      {replaced(ok, {{"}}", "},}"}}), "Invalid pack.json"},
      {"/* c */" + ok, "Invalid pack.json"},
      {replaced(ok, {{"Pack A", "Pack \xff"}}), "Invalid pack.json"},
      {replaced(ok, {{"Pack A", "Pack \xc0\xaf"}}), "Invalid pack.json"},
      {replaced(ok, {{"Pack A", std::string("Pack \0", 6)}}), "Invalid pack.json"},
      {"\xEF\xBB\xBF", "Invalid pack.json"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(load_folder(text), expected) << text;
  // No bytes at all has its own message, unlike a lone byte order mark, which the table expects as
  // "Invalid pack.json".
  EXPECT_EQ(load_folder(""), "Empty pack.json");
}

TEST_F(EnvelopeTest, RepeatedOrNulKeysAreRefusedAnywhere) {
  const std::string ok = base();
  // RapidJSON keeps repeated members and a lookup finds the first, so repeats need a check of
  // their own. It covers the root, the payload and objects inside members the loader does not
  // know, such as "extra". Repeating a key with an equal value is refused too, as "game" shows.
  const std::vector<std::string> cases = {
      replaced(ok, {{"\"id\"", "\"game\":\"sorvex\",\"id\""}}),
      replaced(ok, {{"\"file\"", "\"file\":\"courses.json\",\"file\""}}),
      replaced(ok, {{"{\"format\"", "{\"extra\":[{\"k\":1,\"k\":2}],\"format\""}}),
      replaced(ok, {{"{\"format\"", "{\"a\\u0000\":1,\"format\""}}),
  };
  for (const std::string& text : cases) EXPECT_EQ(load_folder(text), "Duplicate or invalid JSON key") << text;
  // Keys equal only up to a NUL are different keys, but still invalid.
  EXPECT_EQ(load_folder(replaced(ok, {{"{\"format\"", "{\"k\":1,\"k\\u0000x\":1,\"format\""}})),
            "Duplicate or invalid JSON key");
}

TEST_F(EnvelopeTest, NestingStopsThirtyTwoLevelsBelowTheRoot) {
  // Builds arrays each holding the next: nested(2) is [[]].
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  rapidjson::Document doc;
  doc.Parse(("[" + nested(32) + "]").c_str());  // 33 arrays: innermost 32 below the root
  EXPECT_NO_THROW(dp::validate_json(doc));
  doc.Parse(("[" + nested(33) + "]").c_str());
  // Caught by hand instead of with EXPECT_THROW, so that the message can be compared as well.
  try {
    dp::validate_json(doc);
    ADD_FAILURE() << "34 levels passed";
  } catch (const std::exception& ex) {
    EXPECT_STREQ(ex.what(), "JSON nesting exceeds limit");
  }
  // In pack.json the root object takes the place of the outer array above: the value of "x" is one
  // level below the root, so nested(32) reaches level 32 and passes, while nested(33) reaches 33.
  const std::string ok = base();
  EXPECT_EQ(load_folder(replaced(ok, {{"{\"format\"", "{\"x\":" + nested(32) + ",\"format\""}})), "ok");
  EXPECT_EQ(load_folder(replaced(ok, {{"{\"format\"", "{\"x\":" + nested(33) + ",\"format\""}})),
            "JSON nesting exceeds limit");
  // Hostile depth far beyond the limit neither crashes the parser nor the check.
  EXPECT_EQ(load_folder(replaced(ok, {{"{\"format\"", "{\"x\":" + nested(30000) + ",\"format\""}})),
            "JSON nesting exceeds limit");
}

TEST_F(EnvelopeTest, StringHelperReadsTheWholeStoredString) {
  rapidjson::Document doc;
  doc.Parse("{\"a\":\"xyz\",\"n\":1,\"z\":\"a\\u0000b\"}");
  EXPECT_EQ(dp::string(doc, "a"), "xyz");
  auto message = [&](const rapidjson::Value& v, const char* key) {
    try {
      dp::string(v, key);
      return std::string("ok");
    } catch (const std::exception& ex) {
      return std::string(ex.what());
    }
  };
  EXPECT_EQ(message(doc, "n"), "Missing string: n");
  EXPECT_EQ(message(doc, "missing"), "Missing string: missing");
  // doc["a"] is itself a string, not an object. RapidJSON asserts on a member lookup in a
  // non-object, so the helper has to test the type before it searches.
  EXPECT_EQ(message(doc["a"], "a"), "Missing string: a");
  EXPECT_EQ(message(doc, "z"), "NUL in metadata");
}

// pack.json may fill 64 KiB; one more byte is refused by the folder and the
// ZIP reader, each with its own message.
TEST_F(EnvelopeTest, PackJsonSizeBoundInFolderAndZip) {
  std::string exact = base();
  // Pads with trailing spaces, which the parser accepts, so size is the one thing that differs
  // between the passing and the refused text.
  exact += std::string(65536 - exact.size(), ' ');
  ASSERT_EQ(exact.size(), 65536u);
  EXPECT_EQ(load_folder(exact), "ok");
  EXPECT_EQ(load_folder(exact + " "), "Pack file exceeds size limit");

  const fs::path zip = dir / "p.zip";
  write_zip(zip, {{"pack.json", exact}, {"courses.json", kPayload}});
  EXPECT_EQ(run(zip), "ok");
  // The ZIP holds the same two texts as the folder cases: 65536 bytes pass and 65537 do not.
  write_zip(zip, {{"pack.json", exact + " "}, {"courses.json", kPayload}});
  EXPECT_EQ(run(zip), "Missing or oversized ZIP asset");
}

TEST_F(EnvelopeTest, PayloadBoundsAndEmptyPayload) {
  EXPECT_EQ(load_folder(envelope("pack-a", "T", ""), ""), "ok");
  // A sparse file one byte past 128 MiB costs no disk and is refused unread.
  const fs::path pack = dir / "big";
  // The digest here is that of zero bytes. If the grown file were read and hashed before its size
  // was checked, the result would be a mismatch message and not the size message.
  write_file(pack / "pack.json", envelope("big", "T", ""));
  write_file(pack / "courses.json", "");
  // resize_file works on an existing file, so the empty one must be written first.
  fs::resize_file(pack / "courses.json", SNES_DATA_PACK_PAYLOAD_MAX + 1);
  // Uses run() because load_folder() would build its own pack with a small payload.
  EXPECT_EQ(run(pack), "Pack file exceeds size limit");
}

TEST_F(EnvelopeTest, ZipPackReadsThroughItsEnclosingFolder) {
  const fs::path zip = dir / "p.zip";
  // All entries sit under inner/, yet pack.json still names its payload as plain courses.json:
  // file names resolve from the folder that holds pack.json, which the entry keeps as zip_prefix.
  make_zip_pack(zip, "zipped", kPayload, "inner/");
  dp::Entry e = dp::load(zip, "sorvex", "sorvex.course-index", kBaseRom, caps);
  EXPECT_TRUE(e.is_zip);
  EXPECT_EQ(e.zip_prefix, "inner/");
  EXPECT_EQ(e.payload, kPayload);
  // Archive faults come before any pack.json rule.
  write_zip(zip, {{"pack.json", "{"}, {"a/pack.json", "{"}});
  // A lone { is not valid JSON, so parsing either copy first would have given "Invalid pack.json".
  EXPECT_EQ(run(zip), "ZIP needs exactly one pack.json");
}
