// Course index reader: every refusal of courses.json, what a good index
// builds, course ZIPs, and the index's overrides of features and music.
#include <gtest/gtest.h>

#include <cstring>

#include "course_pack_util.h"
#include "tests/content/import/svedit_test_util.h"

namespace {

namespace cpk = sorvex::course_pack;
namespace fs = std::filesystem;

// Returns a "cups" member with its leading comma, ready to follow a course list. Each cup gets its
// own ID (u0, u1, ...) and lists c1 per_cup times, so cups_of(26, 5) makes 130 entries without a
// duplicate cup ID or an unknown course.
std::string cups_of(int cups, int per_cup) {
  std::string s = ",\"cups\":[";
  for (int i = 0; i < cups; i++) {
    s += std::string(i ? "," : "") + "{\"id\":\"u" + std::to_string(i) + "\",\"name\":\"U\",\"courses\":[";
    for (int k = 0; k < per_cup; k++) s += std::string(k ? "," : "") + "\"c1\"";
    s += "]}";
  }
  return s + "]";
}

// The index with a member holding levels nested arrays (the root is level 0).
std::string deeper(const std::string& index, int levels) {
  // substr(1) drops the index's opening brace, since the new member supplies one, so the text must
  // start with "{" and hold at least one member after it.
  return "{\"deep\":" + std::string(levels, '[') + std::string(levels, ']') + "," + index.substr(1);
}

// Bare array elements without a leading comma. The cup lists c1, so the two form a valid pack once
// each sits in its own list.
const std::string kCourse = R"({"id":"c1","name":"Course 1","source":"c1.svc"})";
const std::string kCup = R"({"id":"cup1","name":"Cup 1","courses":["c1"]})";

class ParseTest : public cpt::PackTest {
 protected:
  // Gives every case the same resources on disk, so that a refusal comes from the index text and
  // not from a file that is absent by accident.
  void SetUp() override {
    cpt::PackTest::SetUp();
    cpt::write_course(dir / "c1.svc", 1);
    dpt::write_file(dir / "title.svt", cpt::title_file());
    // A full title file is 9 + 5248 = 5257 bytes, so this one is a single byte short and must be
    // refused as a title resource.
    dpt::write_file(dir / "short.svt", cpt::title_file().substr(0, 5256));
    fs::create_directories(dir / "tracks");
    // The upper-case extension is deliberate: a later case names proj/course.SVM and expects it to
    // be accepted like .svm.
    fs::rename(svt::make_project(dir), dir / "proj/course.SVM");
  }
  // Members are spliced in after the author, so they must be empty or start with a comma. The
  // result is the exception text, or an empty string when the index parses; out is filled only in
  // that second case.
  std::string err(const std::string& members, cpk::Pack* out = nullptr) {
    return cpt::parse_error(dir, cpt::index("pk", members), out);
  }
  // Passes the text on unwrapped, for cases that break the root object or the identity fields
  // which index() would otherwise write correctly.
  std::string raw(const std::string& text) { return cpt::parse_error(dir, text); }
};

TEST_F(ParseTest, RootAndIdentityRefusals) {
  const std::string ok = cpt::index("pk", cpt::one_course("c1.svc"));
  // An empty expected string means the text is accepted. The order of checks shows here too: the
  // "pj" case also has no courses, yet the identity error is the one reported. A format of 1.0 is
  // refused although it equals 1, and a leading UTF-8 byte order mark is tolerated.
  const struct {
    std::string text, expected;
  } cases[] = {
      {"not json", "Invalid courses.json"},
      {"[1]", "Invalid courses.json"},
      {"{\"format\":1,\"format\":1}", "Duplicate or invalid JSON key"},
      {R"({"format":1.0,"id":"pk","name":"Pack pk","author":"A"})", "Unsupported pack format"},
      {R"({"format":"1","id":"pk","name":"Pack pk","author":"A"})", "Unsupported pack format"},
      {R"({"id":"pk","name":"Pack pk","author":"A"})", "Unsupported pack format"},
      {R"({"format":1,"id":"pj","name":"Pack pk","author":"A","menu_music":{}})",
       "Course index identity differs from pack envelope"},
      {R"({"format":1,"id":"pk","name":"Pack pK","author":"A"})", "Course index identity differs from pack envelope"},
      {R"({"format":1,"id":"pk","author":"A"})", "Missing string: name"},
      {R"({"format":1,"id":"pk","name":"Pack pk"})", "Missing string: author"},
      {R"({"format":1,"id":"pk","name":"Pack pk","author":")" + std::string(96, 'a') + "\"}",
       "Metadata string too long"},
      {R"({"format":1,"id":"pk","name":"Pack pk","author":"A","order":2.5})", "order must be an integer"},
      {R"({"format":1,"id":"pk","name":"Pack pk","author":"A","order":"2"})", "order must be an integer"},
      {R"({"format":1,"id":"pk","name":"Pack pk","author":"A"})", "Pack has no courses or audio"},
      {"\xEF\xBB\xBF" + ok, ""},
      {ok, ""},
      {deeper(ok, 32), ""},
      {deeper(ok, 33), "JSON nesting exceeds limit"},
      // Refused where the limit is crossed, not after the whole text.
      {std::string(1 << 20, '['), "JSON nesting exceeds limit"},
      {std::string(40, '[') + "not json", "JSON nesting exceeds limit"},
  };
  // One text is a megabyte of brackets, so only its first 80 characters go into a failure message.
  for (const auto& c : cases) EXPECT_EQ(raw(c.text), c.expected) << c.text.substr(0, 80);
}

TEST_F(ParseTest, TitleSoundtrackAndMenuMusicRefusals) {
  const std::string course = cpt::one_course("c1.svc");
  // The two sides of the length limit: a prefix of 95 characters passes and one of 96 is refused.
  const std::string p95(95, 'p'), p96(96, 'p');
  // Two primary soundtracks conflict only when their IDs differ; the pair that shares the ID "s"
  // is accepted. Menu music is checked by cue name, value type, extension and path. The fixture
  // writes no music/A.PCM, so acceptance of that case shows that the file itself need not exist at
  // this stage.
  const struct {
    std::string members, expected;
  } cases[] = {
      {R"(,"titles":{})", "Invalid title list"},
      {R"(,"titles":[{"id":"t1","source":"short.svt","name":"T"}])", "Invalid title resource"},
      {R"(,"titles":[{"id":"t1","source":"c1.svc","name":"T"}])", "Invalid title resource"},
      {R"(,"titles":[{"id":"T1","source":"title.svt","name":"T"}])", "Invalid stable ID: T1"},
      {R"(,"titles":[{"id":"t1","source":"title.svt"}])", "Missing string: name"},
      {R"(,"soundtracks":{})", "soundtracks must be an array"},
      {R"(,"soundtracks":[{"id":"s","prefix":")" + p95 + R"(","directory":"tracks"}])", ""},
      {R"(,"soundtracks":[{"id":"s","prefix":")" + p96 + R"(","directory":"tracks"}])", "Invalid PCM prefix"},
      {R"(,"soundtracks":[{"id":"s","prefix":"","directory":"tracks"}])", "Invalid PCM prefix"},
      {R"(,"soundtracks":[{"id":"s","prefix":"a:b","directory":"tracks"}])", "Invalid PCM prefix"},
      {R"(,"soundtracks":[{"id":"s","prefix":"a/b","directory":"tracks"}])", "Invalid PCM prefix"},
      {R"(,"soundtracks":[{"id":"s","prefix":"p","directory":"tracks","primary":1}])", "primary must be boolean"},
      {R"(,"soundtracks":[{"id":"s","prefix":"p","directory":"tracks","primary":true},)"
       R"({"id":"t","prefix":"q","directory":"tracks","primary":true}])",
       "Conflicting primary soundtracks"},
      {R"(,"soundtracks":[{"id":"s","prefix":"p","directory":"tracks","primary":true},)"
       R"({"id":"s","prefix":"q","directory":"tracks","primary":true}])",
       ""},
      {R"(,"menu_music":[])", "menu_music must be an object"},
      {R"(,"menu_music":{"Title":"a.pcm"})", "Unknown menu_music cue: Title"},
      {R"(,"menu_music":{"title":3})", "Unknown menu_music cue: title"},
      {R"(,"menu_music":{"title":"a.wav"})", "Menu music must be PCM"},
      {R"(,"menu_music":{"title":"music/A.PCM"})", ""},
      {R"(,"menu_music":{"title":"../a.pcm"})", "Invalid pack path component"},
  };
  // A valid course and cup follow the members under test, so the accepted cases do not fail for an
  // empty pack.
  for (const auto& c : cases) EXPECT_EQ(err(c.members + course), c.expected) << c.members;
}

TEST_F(ParseTest, CourseAndCupRefusals) {
  // Pairs on both sides of a limit: IDs may have 47 characters but not 48, names 95 but not 96.
  // The name limit holds for courses and cups alike.
  const std::string id47(47, 'c'), id48(48, 'c'), n95(95, 'n'), n96(96, 'n');
  // Wraps raw element text in both lists, which lets a case repeat, drop or damage single entries.
  auto one = [](const std::string& course, const std::string& cups) {
    return ",\"courses\":[" + course + "],\"cups\":[" + cups + "]";
  };
  // Builds 129 entries, c0 to c128. They have distinct IDs and a source that exists, so the count
  // is what gets the list refused.
  std::string many_courses = ",\"courses\":[";
  for (int i = 0; i < 129; i++)
    many_courses += std::string(i ? "," : "") + R"({"id":"c)" + std::to_string(i) + R"(","source":"c1.svc"})";
  // Cups are limited in number and in total entries: 33 cups fail even with one course each, while
  // 25 cups of 5 (125 entries) pass and 26 of 5 (130) do not. A course that no cup lists is
  // neither opened nor required to have a name, so c2 with the absent gone.svc is accepted, but
  // its path is still checked and "../gone.svc" is refused.
  const struct {
    std::string members, expected;
  } cases[] = {
      {R"(,"courses":{},"cups":[])", "Invalid course list"},
      {many_courses + "],\"cups\":[]", "Invalid course list"},
      {R"(,"courses":[)" + kCourse + "]", "Invalid cups"},
      {R"(,"courses":[)" + kCourse + R"(],"cups":{})", "Invalid cups"},
      {R"(,"courses":[)" + kCourse + "]" + cups_of(33, 1), "Invalid cups"},
      {R"(,"courses":[)" + kCourse + R"(],"cups":[])", "Empty course pack"},
      {one(kCourse + "," + kCourse, kCup), "Duplicate course ID"},
      {one(kCourse, kCup + "," + kCup), "Duplicate cup ID"},
      {one(kCourse, R"({"id":"cup1","name":"C","courses":[]})"), "Cups need 1 to 5 courses"},
      {one(kCourse, R"({"id":"cup1","name":"C","courses":["c1","c1","c1","c1","c1","c1"]})"),
       "Cups need 1 to 5 courses"},
      {one(kCourse, R"({"id":"cup1","name":"C"})"), "Cups need 1 to 5 courses"},
      {one(kCourse, R"({"id":"cup1","name":"C","courses":["c2"]})"), "Unknown cup course"},
      {one(kCourse, R"({"id":"cup1","name":"C","courses":[1]})"), "Unknown cup course"},
      {",\"courses\":[" + kCourse + "]" + cups_of(25, 5) + "", ""},
      {",\"courses\":[" + kCourse + "]" + cups_of(26, 5) + "", "Too many cup entries"},
      {one(R"({"id":")" + id47 + R"(","name":"N","source":"c1.svc"})",
           R"({"id":"cup1","name":"C","courses":[")" + id47 + "\"]}"),
       ""},
      {one(R"({"id":")" + id48 + R"(","name":"N","source":"c1.svc"})", kCup), "Invalid stable ID: " + id48},
      {one(R"({"id":"C1","name":"N","source":"c1.svc"})", kCup), "Invalid stable ID: C1"},
      {one(R"({"id":"c.1","name":"N","source":"c1.svc"})", kCup), "Invalid stable ID: c.1"},
      {one(kCourse, R"({"id":"Cup","name":"C","courses":["c1"]})"), "Invalid stable ID: Cup"},
      {one(R"({"id":"c1","name":")" + n95 + R"(","source":"c1.svc"})", kCup), ""},
      {one(R"({"id":"c1","name":")" + n96 + R"(","source":"c1.svc"})", kCup), "Metadata string too long"},
      {one(kCourse, R"({"id":"cup1","name":")" + n96 + R"(","courses":["c1"]})"), "Metadata string too long"},
      {one(R"({"id":"c1","source":"c1.svc"})", kCup), "Missing string: name"},
      {one(R"({"id":"c1","name":"N"})", kCup), "Missing string: source"},
      {one(kCourse + R"(,{"id":"c2","source":"gone.svc"})", kCup), ""},
      {one(kCourse + R"(,{"id":"c2","source":"../gone.svc"})", kCup), "Invalid pack path component"},
      {one(R"({"id":"c1","name":"N","source":"c1.txt"})", kCup),
       "c1: Expected .svm, .svc or single-course .zip source"},
      {one(R"({"id":"c1","name":"N","source":"gone.svc"})", kCup), "c1: Cannot open course resource"},
      {one(R"({"id":"c1","name":"N","source":"proj/course.SVM"})", kCup), ""},
      {one(R"({"id":"c1","name":"N","source":"gone.zip"})", kCup), "Course ZIP has no valid pack manifest"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.members), c.expected) << c.members.substr(0, 200);
}

TEST_F(ParseTest, MusicMappingsAreCheckedAndStored) {
  // The last three columns are the stored values and count only for accepted mappings. Song 9 is
  // stored as music 81 and song 0 as music 0, so has_music is what tells song 0 from no song at
  // all. A soundtrack mapping leaves has_music at 0 and fills the track and its source instead.
  // "ost" is not declared in this index, and the mapping is still accepted.
  const struct {
    std::string music, expected;
    uint8_t has_music, music_value, track;
  } cases[] = {
      {R"({"spc":9})", "", 1, 81, 0},
      {R"({"spc":0})", "", 1, 0, 0},
      {R"({"spc":10})", "SPC song index must be 0..9", 0, 0, 0},
      {R"({"spc":-1})", "SPC song index must be 0..9", 0, 0, 0},
      {R"({"soundtrack":"ost","track":255})", "", 0, 0, 255},
      {R"({"soundtrack":"ost"})", "PCM track number must be 1..255", 0, 0, 0},
      {R"({"soundtrack":"ost","track":0})", "PCM track number must be 1..255", 0, 0, 0},
      {R"({"soundtrack":"ost","track":256})", "PCM track number must be 1..255", 0, 0, 0},
      {R"({"soundtrack":"Ost","track":1})", "Invalid stable ID: Ost", 0, 0, 0},
      {R"("spc")", "Invalid music mapping", 0, 0, 0},
  };
  for (const auto& c : cases) {
    cpk::Pack pack;
    ASSERT_EQ(err(cpt::one_course("c1.svc", ",\"music\":" + c.music), &pack), c.expected) << c.music;
    // A refused index leaves pack as it was constructed, with no courses, so reading courses[0]
    // below would run past the end.
    if (!c.expected.empty()) continue;
    const SorvexCourse& rec = pack.courses[0];
    EXPECT_EQ(rec.has_music, c.has_music) << c.music;
    EXPECT_EQ(rec.music, c.music_value) << c.music;
    EXPECT_EQ(rec.msu_track, c.track) << c.music;
    EXPECT_STREQ(rec.msu_source, c.track ? "ost" : "");
    // Hashing a copy again must reproduce the stored hash. This fails if the reader changes a
    // hashed field, such as the music, after it has computed the hash.
    SorvexCourse fresh = rec;
    SorvexCourseHash(&fresh);
    EXPECT_EQ(memcmp(fresh.hash, rec.hash, 32), 0);
  }
}

TEST_F(ParseTest, AGoodIndexFillsThePackRecord) {
  // Written with the same seed as C2.SVC below, so the expected hashes are the same whether or not
  // the file system tells the two names apart.
  cpt::write_course(dir / "c2.svc", 2);
  // The cups use c2, c1, c2 and then c1, which gives four flattened entries. c3 is in no cup and
  // must not show up among them, and a negative order is valid.
  const std::string members =
      R"(,"order":-4,"titles":[{"id":"t1","source":"title.svt","name":"Dawn"}])"
      R"(,"soundtracks":[{"id":"ost","prefix":"Ost","directory":"tracks","primary":true}])"
      R"(,"menu_music":{"title":"music/t.pcm","select":"music/s.pcm"})"
      R"(,"courses":[{"id":"c1","name":"One","source":"c1.svc"},{"id":"c2","name":"Two","source":"C2.SVC"},)"
      R"({"id":"c3","name":"Three","source":"c2.svc"}])"
      R"(,"cups":[{"id":"a","name":"Cup A","courses":["c2","c1","c2"]},{"id":"b","name":"Cup B","courses":["c1"]}])";
  cpt::write_course(dir / "C2.SVC", 2);
  cpk::Pack pack;
  std::vector<cpk::Sound> sounds;
  ASSERT_EQ(cpt::parse_error(dir, cpt::index("pk", members), &pack, &sounds), "");
  EXPECT_STREQ(pack.info.id, "pk");
  EXPECT_STREQ(pack.info.name, "Pack pk");
  EXPECT_STREQ(pack.info.author, "Tester");
  EXPECT_STREQ(pack.info.adapter, "sorvex-course-v1");
  EXPECT_EQ(pack.order, -4);
  ASSERT_EQ(pack.info.cup_count, 2u);
  EXPECT_STREQ(pack.info.cups[1].id, "b");
  EXPECT_EQ(pack.info.cups[1].order, 1);
  ASSERT_EQ(pack.info.course_count, 4u);
  ASSERT_EQ(pack.courses.size(), 4u);
  ASSERT_EQ(pack.sources.size(), 4u);
  const char* ids[] = {"c2", "c1", "c2", "c1"};
  const char* cups[] = {"a", "a", "a", "b"};
  // Entries follow cup order, then the order within the cup, with repeats kept. The position runs
  // on through the whole pack: c1 in cup b has position 3, not 0.
  for (int i = 0; i < 4; i++) {
    EXPECT_STREQ(pack.info.courses[i].id, ids[i]);
    EXPECT_STREQ(pack.info.courses[i].cup, cups[i]);
    EXPECT_EQ(pack.info.courses[i].position, i);
  }
  // The source keeps the spelling used in the index, upper case included.
  EXPECT_EQ(pack.sources[0].filename(), "C2.SVC");
  const SorvexCourse one = cpt::course_record(1), two = cpt::course_record(2);
  // The hashes match bare course records, so the names and IDs given by the index do not enter
  // them. Entry 0 is c2 and entry 1 is c1, hence the crossed seeds.
  EXPECT_EQ(memcmp(pack.courses[1].hash, one.hash, 32), 0);
  EXPECT_EQ(memcmp(pack.courses[0].hash, two.hash, 32), 0);
  ASSERT_EQ(pack.titles.size(), 1u);
  EXPECT_EQ(pack.titles[0].name, "Dawn");
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].prefix, "Ost");
  // parse_error passes the canonical root, so expected paths must be canonical too or a symlinked
  // temporary directory would break the comparison.
  EXPECT_EQ(sounds[0].directory, fs::canonical(dir / "tracks"));
  EXPECT_EQ(pack.menuMusic.size(), 2u);
  // Only the root goes through canonical() here, because music/t.pcm does not exist and
  // canonical() throws on a path that is absent.
  EXPECT_EQ(pack.menuMusic.at("title"), fs::canonical(dir) / "music/t.pcm");
}

TEST_F(ParseTest, RequiresReplacesACourseFilesFeaturesAndMechanicsAddToThem) {
  SorvexCourse c = cpt::course_record(3);
  // This is bit 0x01, the value the first case expects when the index says nothing about features.
  c.features = SORVEX_FEATURE_GRIP_MAGNETS;
  char msg[256];
  ASSERT_TRUE(SorvexCourseFileWrite((dir / "f.svc").c_str(), &c, msg, sizeof msg)) << msg;
  dpt::write_file(dir / "m.json", R"({"format":1,"id":"m","engine":"sorvex-course-v1","requires":["prism-lane"]})");
  dpt::write_file(dir / "n.json", R"({"format":1,"id":"n","engine":"sorvex-course-v1","requires":["up-magnets"]})");
  // "requires" takes the place of the file's own bits, even when it is empty, and mechanics from
  // pack and course are then added. In the last case 0x01 from the file, 0x04 from m.json and 0x02
  // from n.json give 0x07. In the one before it the empty list clears 0x01, and only 0x04 from the
  // pack's mechanics remains.
  const struct {
    std::string pack_extra, course_extra;
    uint8_t features;
  } cases[] = {
      {"", "", 0x01},
      {"", R"(,"requires":["fall-down"])", 0x10},
      {"", R"(,"requires":[])", 0x00},
      {R"(,"mechanics":["m.json"])", R"(,"requires":[])", 0x04},
      {R"(,"mechanics":["m.json"])", R"(,"mechanics":["n.json"])", 0x07},
  };
  for (const auto& k : cases) {
    cpk::Pack pack;
    ASSERT_EQ(err(k.pack_extra + cpt::one_course("f.svc", k.course_extra), &pack), "") << k.course_extra;
    EXPECT_EQ(pack.courses[0].features, k.features) << k.pack_extra << k.course_extra;
  }
}

TEST_F(ParseTest, CourseZipsAreOneCoursePacksOfTheirOwn) {
  cpt::course_zip(dir / "zips/inner.zip", "inner", 5);
  // The upper-case extension checks that ZIP sources are recognised regardless of case.
  cpt::course_zip(dir / "zips/LOUD.ZIP", "loud", 6);
  {
    SorvexCourse c = cpt::course_record(7);
    c.features = SORVEX_FEATURE_GRIP_MAGNETS;
    char msg[256];
    ASSERT_TRUE(SorvexCourseFileWrite((dir / "g.svc").c_str(), &c, msg, sizeof msg));
    // The inner pack carries a course file that already has feature 0x01 set, so the outer index
    // has something to add to.
    cpt::zip_pack(dir / "zips/feat.zip", "feat", cpt::index("feat", cpt::one_course("course.svc")),
                  {{"course.svc", dpt::slurp(dir / "g.svc")}});
  }
  // With a ZIP source the outer "requires" adds to the course's features instead of replacing
  // them: 0x01 from the inner file and 0x10 from fall-down give 0x11. For a plain course file the
  // same member would give 0x10.
  const struct {
    std::string source, extra;
    uint8_t seed, features;
  } cases[] = {
      {"zips/inner.zip", "", 5, 0},
      {"zips/LOUD.ZIP", "", 6, 0},
      {"zips/feat.zip", R"(,"requires":["fall-down"])", 7, 0x11},
  };
  for (const auto& c : cases) {
    cpk::Pack pack;
    ASSERT_EQ(err(cpt::one_course(c.source, c.extra), &pack), "") << c.source;
    SorvexCourse expected = cpt::course_record(c.seed);
    expected.features = c.features;
    // course_record() hashed the record before its features were set, so the hash has to be taken
    // again.
    SorvexCourseHash(&expected);
    // Compares the entire record, so nothing else from the inner or outer index may leak into it.
    EXPECT_EQ(memcmp(&pack.courses[0], &expected, sizeof expected), 0) << c.source;
  }
}

TEST_F(ParseTest, CourseZipRefusals) {
  const std::string course = dpt::slurp(dir / "c1.svc");
  // One course listed twice in a cup counts as two: the limit is on cup entries, not on distinct
  // courses.
  cpt::zip_pack(dir / "two.zip", "two",
                cpt::index("two", R"(,"courses":[{"id":"a","name":"A","source":"c.svc"}],)"
                                  R"("cups":[{"id":"u","name":"U","courses":["a","a"]}])"),
                {{"c.svc", course}});
  cpt::course_zip(dir / "deep/in.zip", "in");
  cpt::zip_pack(dir / "nest.zip", "nest", cpt::index("nest", cpt::one_course("deep/in.zip")),
                {{"deep/in.zip", dpt::slurp(dir / "deep/in.zip")}});
  // The quotes are part of the match, 8 characters in all, so the swap hits the quoted value and
  // not a longer word. The payload "x" is no valid index either, which shows that the target game
  // is checked first.
  std::string other = cpt::envelope("other", "x");
  other.replace(other.find("\"sorvex\""), 8, "\"snake\"");
  dpt::write_zip(dir / "other.zip", {{"pack.json", other}, {"courses.json", "x"}});
  // The last source treats the regular file c1.svc as a directory. Such a path cannot exist, and
  // it must end in the ordinary ZIP refusal rather than a file system error.
  const struct {
    std::string source, expected;
  } cases[] = {
      {"two.zip", "A course ZIP must contain exactly one course"},
      {"nest.zip", "A course ZIP cannot contain another course ZIP"},
      {"other.zip", "Pack targets a different game"},
      {"c1.svc/x.zip", "Course ZIP has no valid pack manifest"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(cpt::one_course(c.source)), c.expected) << c.source;
}

}  // namespace
