// Course library: runtime cups over the built-in base pack and imported
// folder packs, record keys, the content preparation with its skipped packs
// and requested cup, the catalog identity and the nested save roots.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../../common/temp_dir.h"
#include "../../content/course_pack_util.h"
#include "content/loader_diag.h"
#include "content/pack_loader.h"
#include "content/title_art.h"
#include "tests/game/feature_data_fixture.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_saves.h"
#include "base/sha256.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A cup of the given courses ("c1", ...), each a course file of its own seed.
std::string courses_and_cups(const std::vector<std::vector<std::string>>& cups, const std::string& extra = "") {
  // Builds two JSON lists in one pass: the course objects and each cup's list of ids.
  // {{"a1","a2"},{"a3"}} gives courses a1, a2, a3 with cup1 holding a1, a2 and cup2 holding a3. n
  // counts across cups because the course list is one array, while k restarts for each cup's own
  // commas. extra is raw JSON, put in the first course of the first cup alone; it has to begin
  // with a comma, as the returned text does.
  std::string courses = ",\"courses\":[", list = ",\"cups\":[";
  int n = 0;
  for (size_t c = 0; c < cups.size(); ++c) {
    list += std::string(c ? "," : "") + "{\"id\":\"cup" + std::to_string(c + 1) + "\",\"name\":\"Cup\",\"courses\":[";
    for (size_t k = 0; k < cups[c].size(); ++k) {
      const std::string& id = cups[c][k];
      courses += std::string(n++ ? "," : "") + "{\"id\":\"" + id + "\",\"name\":\"N " + id + "\",\"source\":\"" + id +
                 ".svc\"" + (k == 0 && c == 0 ? extra : "") + "}";
      list += std::string(k ? "," : "") + "\"" + id + "\"";
    }
    list += "]}";
  }
  return courses + "]" + list + "]";
}

struct CourseLibrary : FeatureFixture {
  TempDir dir;
  fs::path packs;
  std::unique_ptr<cpt::ScopedEnv> packs_env, loader_env, cup_env;
  Bytes stock = stock_rom();
  // Allocated memory owned by the fixture. SorvexTracksPrepare gets the address of this pointer
  // and of size and may change both, so whatever image holds at the end is what gets freed.
  uint8_t* image = nullptr;
  size_t size = 0;

  void SetUp() override {
    FeatureFixture::SetUp();
    cpt::reset_installed();
    packs = fs::path(dir.path) / "packs";
    fs::create_directories(packs);
    packs_env = std::make_unique<cpt::ScopedEnv>("SORVEX_PACKS_DIR", packs.c_str());
    loader_env = std::make_unique<cpt::ScopedEnv>("SORVEX_PACK_LOADER", nullptr);
    // Replaces the process's own setting for the length of a test. A subclass that needs the outer
    // value has to read it before calling this SetUp.
    cup_env = std::make_unique<cpt::ScopedEnv>("SORVEX_CUP", nullptr);
    // -1 is the state with no override; tests compare against it to see whether the preparation
    // changed the policy.
    interp_bridge_set_scheduler_aot_policy(-1);
  }
  void TearDown() override {
    // The library state is cleared while the environment overrides still stand; these are then
    // dropped in the reverse of their order of creation, and the base fixture goes last. The
    // temporary folder is a member, so it still exists through all of this.
    free(image);
    tracks_clear();
    tracks_set_identity(nullptr);
    tracks_set_namespace("");
    SorvexTracksSavesResetForTest();
    SorvexTracksInit("", 0);
    SorvexTracksSetError("");
    cup_env.reset();
    loader_env.reset();
    packs_env.reset();
    cpt::reset_installed();
    interp_bridge_set_scheduler_aot_policy(-1);
    RtlSetQuickSaveRoot(nullptr);
    FeatureFixture::TearDown();
  }
  void pack(const std::string& id, const std::vector<std::vector<std::string>>& cups, uint8_t seed = 1,
            const std::string& extra = "") {
    // The seed goes up by one per course, so courses in a pack differ in content: alpha's three
    // courses get 1, 2 and 3. A second pack in the same test passes a later start, such as 10, to
    // stay apart from them.
    uint8_t s = seed;
    for (const auto& cup : cups)
      for (const auto& c : cup) cpt::write_course(packs / id / (c + ".svc"), s++);
    cpt::folder_pack(packs / id, id, cpt::index(id, courses_and_cups(cups, extra)));
  }
  bool prepare() {
    // Can be called again within a test: Init reads the packs folder afresh, so changed files are
    // seen, and the preparation gets a new copy of the stock image instead of one it has already
    // worked on. Pointers to cups or courses from an earlier call should not be kept across it.
    SorvexTracksInit((dir.path + "/settings").c_str(), 1);
    free(image);
    image = owned_copy(stock);
    size = stock.size();
    return SorvexTracksPrepare(&image, &size, nullptr);
  }
  Bytes identity() {
    // Starts as 32 zero bytes, which is also the value tests expect when no identity was built.
    Bytes out(32);
    SorvexTracksActiveHash(out.data());
    return out;
  }
  std::string diagnostics() const {
    std::string all;
    for (uint32_t i = 0; i < SorvexTracksDiagnosticCount(); ++i) all += std::string(SorvexTracksDiagnostic(i)) + "\n";
    return all;
  }
};

TEST_F(CourseLibrary, WithoutImportedPacksTheStockCupsRemainAndNoIdentityIsBuilt) {
  ASSERT_TRUE(prepare());
  EXPECT_EQ(SorvexTracksRuntimeCount(), 3u);
  const CpPack* p = nullptr;
  ASSERT_NE(SorvexTracksRuntimeCup(2, &p), nullptr);
  EXPECT_STREQ(p->id, "retail");
  // Past the last cup the pack pointer is cleared too, so the "retail" pack from the call before
  // does not linger in p.
  EXPECT_EQ(SorvexTracksRuntimeCup(3, &p), nullptr);
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(SorvexTracksRuntimeTrack(0, 4), nullptr) << "stock cups list the base pack's courses";
  EXPECT_EQ(SorvexTracksCourseAt(0, 0), nullptr) << "but have no course records";
  EXPECT_EQ(identity(), Bytes(32, 0));
  EXPECT_EQ(interp_bridge_scheduler_aot_policy(), -1) << "compiled routines stay allowed";
  EXPECT_FALSE(SorvexTracksStateActive());
  EXPECT_FALSE(SorvexTracksActive());
  // A size of 0 stands for "not an imported cup", and the same value is given in practice.
  EXPECT_EQ(SorvexTracksCurrentCupSize(), 0u);
  uint8_t key[32];
  EXPECT_FALSE(SorvexTracksRecordKey(0, nullptr, key)) << "a stock cup has no cup-wide records";
  // With a vehicle the stock cup does get a key; the call without one is what it refuses.
  EXPECT_TRUE(SorvexTracksRecordKey(0, "cobalt-wren", key));

  const SorvexRuleProfile none = {};
  // The three stock cups are joined by two satellite cups once the third argument of the
  // configuration is true.
  SorvexTrackLoaderEnable(false);
  SorvexGameplayConfigure(&none, false, true);
  EXPECT_EQ(SorvexTracksRuntimeCount(), 5u) << "satellite courses";
}

TEST_F(CourseLibrary, ImportedCupsFollowTheStockCupsInCatalogOrder) {
  // The requirement sits on a1 alone, the first course of the first cup.
  pack("alpha", {{"a1", "a2"}, {"a3"}}, 1, R"(,"requires":["fall-down"])");
  pack("beta", {{"b1", "b2", "b3"}}, 10);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(prepare());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[track-library] loaded alpha: 3 standalone courses\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[track-library] loaded beta: 3 standalone courses\n"), std::string::npos) << err;
  // Three stock cups, two from alpha and one from beta. Indices run on in that order, so alpha's
  // cup2 is 3 + 1 = 4 and beta's only cup is 5.
  EXPECT_EQ(SorvexTracksRuntimeCount(), 6u);
  const CpPack* p = nullptr;
  const struct {
    uint32_t r;
    const char* pack;
    const char* cup;
    uint32_t courses;
  } cups[] = {{3, "alpha", "cup1", 2}, {4, "alpha", "cup2", 1}, {5, "beta", "cup1", 3}};
  for (const auto& c : cups) {
    const CpCup* cup = SorvexTracksRuntimeCup(c.r, &p);
    ASSERT_NE(cup, nullptr) << c.r;
    EXPECT_STREQ(p->id, c.pack);
    EXPECT_STREQ(cup->id, c.cup);
    ASSERT_TRUE(SorvexTracksRuntimeSelect(c.r));
    EXPECT_EQ(SorvexTracksCurrentCupSize(), c.courses) << c.r;
    // The practice flag in work RAM overrides the selected cup, so it must be cleared again before
    // the next round reads a size.
    g_ram[0x58] = 1;
    EXPECT_EQ(SorvexTracksCurrentCupSize(), 0u) << "practice";
    g_ram[0x58] = 0;
    EXPECT_NE(SorvexTracksCourseAt(c.r, c.courses - 1), nullptr);
    EXPECT_EQ(SorvexTracksCourseAt(c.r, c.courses), nullptr);
  }
  EXPECT_STREQ(SorvexTracksRuntimeTrack(4, 0)->id, "a3");
  EXPECT_EQ(SorvexTracksRuntimeCup(6, nullptr), nullptr);
  EXPECT_EQ(SorvexTracksRuntimeTrack(6, 0), nullptr);
  uint8_t key[32] = {7};
  EXPECT_FALSE(SorvexTracksRecordKey(6, "cobalt-wren", key));
  EXPECT_EQ(key[0], 7) << "untouched past the end";
  // A refused selection changes nothing: the menu stays on 5, the last cup chosen in the loop.
  EXPECT_FALSE(SorvexTracksRuntimeSelect(6));
  EXPECT_EQ(SorvexTracksMenuIndex(), 5u);
  ASSERT_TRUE(SorvexTracksRuntimeSelect(1));
  EXPECT_EQ(SorvexTracksCurrentCupSize(), 0u) << "a stock cup";
  // Asked while a stock cup is selected, so the answer covers the whole library and not the chosen
  // cup.
  EXPECT_EQ(SorvexTracksRequiredFeatures(), SORVEX_FEATURE_FALL_DOWN);
  EXPECT_TRUE(SorvexTracksActive());
  EXPECT_TRUE(SorvexTracksStateActive());
  // With imported courses the policy moves from -1 to 0, which no longer allows the compiled
  // routines.
  EXPECT_EQ(interp_bridge_scheduler_aot_policy(), 0);

  // Music key of the current course: pack id and index in pack order.
  char id[96];
  uint32_t index = 99;
  // Cups were selected above, but no course was made current, and the key needs a course.
  EXPECT_FALSE(SorvexTracksCurrentMusicKey(id, sizeof id, &index)) << "no course";
  tracks_set_course(SorvexTracksCourseAt(4, 0));
  ASSERT_TRUE(SorvexTracksCurrentMusicKey(id, sizeof id, &index));
  EXPECT_STREQ(id, "alpha");
  // The index counts through the pack, not the cup: a3 is the first course of cup2 but the third
  // of alpha, so 2.
  EXPECT_EQ(index, 2u);
  // "alpha" needs six bytes with its terminator, so a buffer of five is refused and the id is not
  // cut short.
  EXPECT_FALSE(SorvexTracksCurrentMusicKey(id, 5, &index)) << "the id does not fit";
  EXPECT_FALSE(SorvexTracksCurrentMusicKey(id, 0, &index));
  char path[256];
  EXPECT_FALSE(SorvexTracksCurrentMusic(path, sizeof path)) << "the pack has no music";
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search goes on one character after each hit, so overlapping matches count as well.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// The cup key and vehicle key as the layout has them.
Bytes padded(const std::string& s) {
  // Ids go into the hashed layouts as fields of 48 bytes filled up with zeros, so s must not be
  // longer than that.
  Bytes b(48, 0);
  memcpy(b.data(), s.data(), s.size());
  return b;
}
Bytes digest(const Bytes& b) {
  Bytes out(32);
  sha256_compute(b.data(), b.size(), out.data());
  return out;
}

TEST_F(CourseLibrary, RecordKeysCoverTheCupsCoursesAndVehicle) {
  pack("alpha", {{"a1", "a2"}, {"a3"}});
  ASSERT_TRUE(prepare());
  // The expected cup key is rebuilt by hand: pack id, cup id, then an id and a 32-byte content
  // hash per course. Two courses make 48 + 48 + 2 * 80 = 256 bytes. A change of order or width in
  // the library gives other keys, and stored records would no longer be found.
  Bytes cup = padded("alpha"), c2 = padded("cup1");
  cup.insert(cup.end(), c2.begin(), c2.end());
  for (uint32_t n = 0; n < 2; ++n) {
    const Bytes id = padded(n ? "a2" : "a1");
    cup.insert(cup.end(), id.begin(), id.end());
    const uint8_t* h = SorvexTracksCourseAt(3, n)->hash;
    cup.insert(cup.end(), h, h + 32);
  }
  const Bytes cup_key = digest(cup);
  Bytes key(32);
  ASSERT_TRUE(SorvexTracksRecordKey(3, nullptr, key.data()));
  EXPECT_EQ(key, cup_key);

  // A vehicle's key is a hash over the cup key and three padded fields, 32 + 3 * 48 = 176 bytes,
  // so a changed course reaches it through the cup key.
  Bytes block = cup_key;
  for (const char* s : {"alpha", "cup1", "cobalt-wren"}) {
    const Bytes f = padded(s);
    block.insert(block.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(SorvexTracksRecordKey(3, "cobalt-wren", key.data()));
  EXPECT_EQ(key, digest(block));
  Bytes again(32);
  ASSERT_TRUE(SorvexTracksRecordKey(3, "cobalt-wren", again.data()));
  EXPECT_EQ(again, key) << "stable";

  // A stock cup: the vehicle block over 32 zero bytes.
  Bytes stock(32, 0);
  for (const char* s : {"retail", "stock-1", "cobalt-wren"}) {
    const Bytes f = padded(s);
    stock.insert(stock.end(), f.begin(), f.end());
  }
  const CpCup* c0 = SorvexTracksRuntimeCup(0, nullptr);
  // The "stock-1" field is replaced by the id the catalog really gives cup 0; it starts at 80,
  // after 32 zero bytes and the pack field.
  memcpy(stock.data() + 32 + 48, padded(c0->id).data(), 48);
  ASSERT_TRUE(SorvexTracksRecordKey(0, "cobalt-wren", key.data()));
  EXPECT_EQ(key, digest(stock));

  // One changed course file changes the key of the cup listing it only.
  Bytes other(32);
  // The key of cup2 is taken before the change, to compare with after it. cup2 lists a3 alone, so
  // rewriting a2 must leave it as it was.
  ASSERT_TRUE(SorvexTracksRecordKey(4, nullptr, other.data()));
  cpt::write_course(packs / "alpha" / "a2.svc", 40);
  ASSERT_TRUE(prepare());
  ASSERT_TRUE(SorvexTracksRecordKey(3, nullptr, key.data()));
  EXPECT_NE(key, cup_key);
  ASSERT_TRUE(SorvexTracksRecordKey(4, nullptr, again.data()));
  EXPECT_EQ(again, other);
}

TEST_F(CourseLibrary, StockRecordsMergeThePracticeTimes) {
  ASSERT_TRUE(prepare());
  Bytes sram(2048, 0);
  uint8_t* saved = g_sram;
  const int32_t saved_size = g_sram_size;
  // The save code works on g_sram, so a local buffer stands in for it until the end of the test.
  g_sram = sram.data();
  g_sram_size = 2048;
  RtlSetSaveRoot(dir.path.c_str());
  SorvexTracksSavesInit();
  // Empty times are not zero bytes: an unset time starts with 0x09, which is what the last check
  // reads for the other cup.
  for (const CourseSavesBlock& b : kCourseSavesBlocks) course_saves_fill_empty(sram.data(), b);
  // The practice set of (retail, vehicle) holds a time for cup 1's first course.
  Bytes practice_key(32);
  {
    // The same layout as a stock cup's vehicle key, with "practice" in the cup field.
    Bytes block(32, 0);
    for (const char* s : {"retail", "practice", "cobalt-wren"}) {
      const Bytes f = padded(s);
      block.insert(block.end(), f.begin(), f.end());
    }
    practice_key = digest(block);
  }
  // Selecting a key brings that set into the save RAM, so the three bytes written next belong to
  // the practice set; selecting null leaves it, and the time is then kept under its key.
  ASSERT_TRUE(SorvexTracksRecordsSelect(practice_key.data()));
  sram[172] = 0x01, sram[173] = 0x02, sram[174] = 0x03;
  ASSERT_TRUE(SorvexTracksRecordsSelect(nullptr));
  uint8_t image[1024];
  // A local image hides the fixture's member here. The function fills it from the stored sets, and
  // the time shows up in cup 1's records although it was set in practice.
  SorvexTracksReadRecords(1, "cobalt-wren", image);
  EXPECT_EQ(image[172], 0x01);
  EXPECT_EQ(image[174], 0x03);
  SorvexTracksReadRecords(2, "cobalt-wren", image);
  EXPECT_EQ(image[172], 0x09) << "only the cup's own block";
  // Reset before g_sram is put back and while the local buffer still exists.
  SorvexTracksSavesResetForTest();
  g_sram = saved;
  g_sram_size = saved_size;
}

TEST_F(CourseLibrary, APackWhoseCupHasSixCoursesOrNoneIsSkipped) {
  pack("alpha", {{"a1", "a2", "a3", "a4", "a5"}, {"a6"}});
  pack("beta", {{"b1"}});
  // Init and Prepare are called one by one here, because prepare() would run Init again and read
  // the catalog afresh, losing the edit made in between.
  SorvexTracksInit((dir.path + "/settings").c_str(), 1);
  // The index reader refuses such cups; a catalog record can still hold one.
  auto* alpha = const_cast<CpPack*>(cp_catalog_find(SorvexTracksCatalog(), "alpha"));
  ASSERT_NE(alpha, nullptr);
  // Course 5 is a6, the one course of cup2. Moving it gives cup1 six courses and leaves cup2 with
  // none, so both limits are broken at once.
  snprintf(alpha->courses[5].cup, sizeof alpha->courses[5].cup, "cup1");
  image = owned_copy(stock);
  size = stock.size();
  SorvexTracksDiagnosticsClear();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SorvexTracksPrepare(&image, &size, nullptr));
  const std::string err = testing::internal::GetCapturedStderr();
  // One line for the pack, although two of its cups are out of range; the pack is skipped as a
  // whole and beta still loads.
  EXPECT_EQ(diagnostics(), "Pack alpha: This GP adapter supports 1 to 5 courses per cup\n");
  EXPECT_NE(err.find("[track-library] loaded beta: 1 standalone courses\n"), std::string::npos);
  EXPECT_EQ(SorvexTracksImportedCount(), 1u);
  EXPECT_EQ(SorvexTracksRuntimeCount(), 4u);
}

TEST_F(CourseLibrary, RequestedCupSelectsItsRuntimeCupOrFails) {
  pack("alpha", {{"a1"}, {"a2"}});
  // An empty value means no request and starts at cup 0. A pack without a cup name and an unknown
  // cup both make the preparation fail; there is no fallback to the first cup. alpha/cup2 comes
  // after three stock cups and cup1, so 4.
  const struct {
    const char* value;
    bool ok;
    uint32_t index;
  } cases[] = {{"", true, 0}, {"retail/", false, 0}, {"alpha/cup2", true, 4}, {"alpha/cup9", false, 0}};
  std::string first;
  for (const auto& c : cases) {
    cpt::ScopedEnv env("SORVEX_CUP", c.value);
    SorvexTracksDiagnosticsClear();
    EXPECT_EQ(prepare(), c.ok) << c.value;
    if (c.ok) EXPECT_EQ(SorvexTracksMenuIndex(), c.index) << c.value;
    else EXPECT_STREQ(SorvexTracksError(), "Requested SORVEX_CUP is unavailable in this library");
    if (first.empty()) first = SorvexTracksRuntimeCup(0, nullptr)->id;
  }
  // A stock cup can be requested too, by the id the catalog gives it, which was noted during the
  // first round.
  const std::string stock_cup = "retail/" + first;
  cpt::ScopedEnv env("SORVEX_CUP", stock_cup.c_str());
  ASSERT_TRUE(prepare());
  EXPECT_EQ(SorvexTracksMenuIndex(), 0u);
}

// SORVEX_CUP as the program meets it: set for the whole process by ctest
// (CupEnv.*), with the expected outcome.
struct CupEnv : CourseLibrary {
  std::string wanted;
  void SetUp() override {
    // Read before the base SetUp, which overrides the variable; the test later sets it again from
    // wanted.
    const char* v = getenv("SORVEX_CUP");
    wanted = v ? v : "";
    CourseLibrary::SetUp();
  }
};

TEST_F(CupEnv, RequestedCupFromTheEnvironment) {
  const char* expect = getenv("SORVEX_TEST_EXPECT");
  if (!expect) GTEST_SKIP() << "run by ctest with its environment (CupEnv.*)";
  pack("alpha", {{"a1"}, {"a2"}});
  cpt::ScopedEnv env("SORVEX_CUP", wanted.c_str());
  const bool ok = prepare();
  // Success and failure are folded into one string, such as "cup=4" or the error text, so a single
  // expected value covers either outcome.
  const std::string got = ok ? "cup=" + std::to_string(SorvexTracksMenuIndex()) : std::string(SorvexTracksError());
  EXPECT_EQ(got, expect);
}

TEST_F(CourseLibrary, TheCatalogIdentityCoversRulesPacksAndCourses) {
  pack("alpha", {{"a1", "a2"}});
  ASSERT_TRUE(prepare());
  const CpPack* alpha = cp_catalog_find(SorvexTracksCatalog(), "alpha");
  // The block of one pack: its 48-byte id, the raw bytes of its one cup record, then for each
  // course the raw record, the content hash and one byte of features. Since whole structs are
  // hashed, a change to their layout changes the identity of every such library.
  Bytes block(alpha->id, alpha->id + 48);
  block.insert(block.end(), reinterpret_cast<const uint8_t*>(alpha->cups),
               reinterpret_cast<const uint8_t*>(alpha->cups + 1));
  for (uint32_t i = 0; i < 2; ++i) {
    const uint8_t* e = reinterpret_cast<const uint8_t*>(&alpha->courses[i]);
    block.insert(block.end(), e, e + sizeof(CpCourse));
    const SorvexCourse* c = SorvexTracksCourseAt(3, i);
    block.insert(block.end(), c->hash, c->hash + 32);
    // The mask keeps bit 0x08 and drops 0x01 and 0x10, which the course hash already covers.
    block.push_back(c->features & 0xE8);
  }
  // The header is 41 bytes: nine that stay zero with this setup, then the 32-byte rules signature.
  // The digest of the pack's block is added to it, so 73 bytes are hashed.
  Bytes header(41, 0);
  memcpy(header.data() + 9, SorvexGameplaySignature(), 32);
  const Bytes pd = digest(block);
  header.insert(header.end(), pd.begin(), pd.end());
  const Bytes first = identity();
  EXPECT_EQ(first, digest(header));

  ASSERT_TRUE(prepare());
  EXPECT_EQ(identity(), first) << "the same content gives the same identity";
  cpt::write_course(packs / "alpha" / "a1.svc", 50);
  ASSERT_TRUE(prepare());
  EXPECT_NE(identity(), first);
}

// The course hash leaves out the soft-horizon fog bit; the catalog identity
// carries it beside the hash, so every required feature tells two catalogs
// apart whether or not the hash covers it.
TEST_F(CourseLibrary, EveryRequiredFeatureChangesTheCatalogIdentity) {
  // in_course_hash tells whether a1's hash should differ from that of the first case, which
  // requires nothing. The last case joins 0x01 and 0x08, and the first of these is enough to
  // change the hash.
  struct Case {
    const char* needs;
    uint8_t features;
    bool in_course_hash;
  } cases[] = {
      {"", 0, false},
      {"\"soft-horizon-fog\"", 0x08, false},
      {"\"grip-magnets\"", 0x01, true},
      {"\"fall-down\"", 0x10, true},
      {"\"grip-magnets\",\"soft-horizon-fog\"", 0x09, true},
  };
  std::vector<Bytes> identities, hashes;
  for (const Case& c : cases) {
    // The folder is built anew with the same ids and seeds each time, so the requires list is the
    // sole difference between rounds.
    fs::remove_all(packs / "alpha");
    pack("alpha", {{"a1", "a2"}}, 1, std::string(",\"requires\":[") + c.needs + "]");
    ASSERT_TRUE(prepare()) << c.needs << ": " << SorvexTracksError();
    const SorvexCourse* a1 = SorvexTracksCourseAt(3, 0);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->features, c.features) << c.needs;
    hashes.emplace_back(a1->hash, a1->hash + 32);
    identities.push_back(identity());
  }
  for (size_t i = 1; i < std::size(cases); ++i) {
    EXPECT_EQ(hashes[i] != hashes[0], cases[i].in_course_hash) << cases[i].needs;
    // All pairs are compared, not just each case with the first: five cases give ten pairs. Fog
    // alone leaves the course hash equal, so there the difference has to come from the feature
    // byte beside it.
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(identities[i], identities[j]) << cases[i].needs << " against " << cases[j].needs;
  }
}

// The rule bits and custom-vehicle flag, with the satellite option bits.
TEST_F(CourseLibrary, TheIdentityHeaderCarriesTheSatelliteAndRuleFields) {
  SatelliteImage sat;
  // The satellite data has to be active before the configuration that asks for its cars and
  // courses.
  ASSERT_TRUE(sat.activate({{36, {1}}}));
  const SorvexRuleProfile always = {0, 0, 0, 0, 0, 0, 1, {}};
  SorvexGameplayConfigure(&always, true, true);
  SorvexTracksInit((dir.path + "/settings").c_str(), 1);
  image = owned_copy(stock);
  size = stock.size();
  ASSERT_TRUE(SorvexTracksPrepare(&image, &size, nullptr));
  Bytes header(41, 0);
  // Byte 0 tells that the satellite edition is active, and byte 8 joins cars (1) and courses (2),
  // so both give 3. Bytes 1 to 7 are expected to stay zero. With no imported pack nothing follows
  // the signature.
  header[0] = SorvexZephaneActive() ? 1 : 0;
  header[8] = (SorvexBsCars() ? 1 : 0) | (SorvexBsTracks() ? 2 : 0);
  memcpy(header.data() + 9, SorvexGameplaySignature(), 32);
  EXPECT_EQ(identity(), digest(header));
  EXPECT_TRUE(SorvexTracksStateActive()) << "always-show-records";
}

TEST_F(CourseLibrary, TitleArtworkJoinsTheIdentityOrFallsBackToTheOriginal) {
  write_text(dir.file("art.bin"), cpt::title_file(9));
  write_text(dir.file("bad.bin"), "not artwork");
  const struct {
    const char* file;
    bool enabled;
  } cases[] = {{"art.bin", true}, {"bad.bin", false}};
  for (const auto& c : cases) {
    SorvexTracksInit((dir.path + "/settings").c_str(), 1);
    // Registering succeeds for the bad file as well; its content is found wanting during the
    // preparation. That still returns true, so bad artwork costs a diagnostic and the title, not
    // the start of the game.
    ASSERT_TRUE(SorvexTitleRegister("dusk", "Dusk Title", dir.file(c.file).c_str(), 1));
    ASSERT_TRUE(SorvexTracksSetTitleStyle("dusk"));
    SorvexTracksEnableTitle(true);
    free(image);
    image = owned_copy(stock);
    size = stock.size();
    SorvexTracksDiagnosticsClear();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(SorvexTracksPrepare(&image, &size, nullptr)) << c.file;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[track-library] Dusk Title title artwork enabled\n"), c.enabled ? 1u : 0u) << err;
    EXPECT_EQ(SorvexTracksStateActive(), c.enabled);
    if (c.enabled) {
      Bytes header(41, 0);
      memcpy(header.data() + 9, SorvexGameplaySignature(), 32);
      // No packs are imported, so the title hash directly follows the 41 header bytes.
      header.insert(header.end(), SorvexTitleHash(), SorvexTitleHash() + 32);
      EXPECT_EQ(identity(), digest(header)) << "the title hash comes last";
      EXPECT_EQ(interp_bridge_scheduler_aot_policy(), 0);
    } else {
      ASSERT_EQ(SorvexTracksDiagnosticCount(), 1u);
      const std::string text = SorvexTracksDiagnostic(0);
      EXPECT_EQ(text.rfind("Title screen: ", 0), 0u) << text;
      EXPECT_NE(text.find("; using Original"), std::string::npos) << text;
      // The state is the same as if no artwork had been chosen, so saves made without artwork
      // still match.
      EXPECT_EQ(identity(), Bytes(32, 0));
    }
  }
  SorvexTitleReset();
}

TEST_F(CourseLibrary, VehicleAndSatelliteFailuresStopThePreparation) {
  SorvexRuleProfile rebalanced = {};
  // The rebalanced vehicles need a manifest file that is not there in the test, which makes the
  // preparation fail.
  rebalanced.rebalance = 1;
  SorvexGameplayConfigure(&rebalanced, false, false);
  SorvexTracksDiagnosticsClear();
  EXPECT_FALSE(prepare());
  EXPECT_STREQ(SorvexTracksError(), "Missing VIZ P2 vehicle manifest assets/vehicle-packs/viz-p2.ini");
  EXPECT_TRUE(SorvexTracksPrepareMissedManifest()) << "known by the result";
  EXPECT_EQ(SorvexTracksDiagnosticCount(), 0u) << "the shell's line names it; the loader adds none";

  // Satellite vehicles wanted, no satellite data in this build.
  const SorvexRuleProfile none = {};
  SorvexGameplayConfigure(&none, true, false);
  EXPECT_FALSE(prepare());
  // The flag belongs to the latest preparation: this one fails for another reason, so it must be
  // false again.
  EXPECT_FALSE(SorvexTracksPrepareMissedManifest());
  EXPECT_STREQ(SorvexTracksError(), SorvexZephaneError());
  // Two empty strings would also pass the comparison above, so the text is checked to be there.
  EXPECT_STRNE(SorvexTracksError(), "");
}

struct SaveRoots : CourseLibrary {
  void use_root(size_t length) {
    // Makes a root of exactly length characters by filling up with 's'. length must be at least
    // that of the temporary path plus its slash, since the subtraction is unsigned.
    std::string root = dir.path + "/";
    root += std::string(length - root.size(), 's');
    RtlSetSaveRoot(root.c_str());
  }
};

TEST_F(SaveRoots, ImportedPacksNeedRoomForTheCourseFolders) {
  pack("alpha", {{"a1"}});
  ASSERT_TRUE(prepare());
  // 54 characters are the longest root that still leaves room, and 55 is the first one refused.
  // When nothing is nested, the base root and the quick save root both equal the save root.
  use_root(54);
  ASSERT_TRUE(SorvexTracksSelectSaveRoot());
  EXPECT_STREQ(SorvexTracksSaveBaseRoot(), RtlSaveRoot());
  EXPECT_STREQ(RtlQuickSaveRoot(), RtlSaveRoot());
  EXPECT_STREQ(SorvexTracksSaveNamespace(), "");
  use_root(55);
  SorvexTracksDiagnosticsClear();
  EXPECT_FALSE(SorvexTracksSelectSaveRoot());
  EXPECT_STREQ(SorvexTracksError(), "Save root is too long for course records; use a shorter SNESHALCYN_SAVE_ROOT");
  EXPECT_EQ(diagnostics(), "Save root is too long for course records; use a shorter SNESHALCYN_SAVE_ROOT\n");
}

TEST_F(SaveRoots, SatelliteAndRuleSetsNestTheirFolders) {
  SatelliteImage sat;
  ASSERT_TRUE(sat.activate({{36, {1}}}));
  RtlSetSaveRoot(dir.path.c_str());
  ASSERT_TRUE(SorvexTracksSelectSaveRoot());
  EXPECT_STREQ(SorvexTracksSaveNamespace(), "bs-zephane");
  EXPECT_EQ(std::string(SorvexTracksSaveBaseRoot()), dir.path + "/bs-zephane");
  // Turns the satellite edition off again, so the next folder name comes from the rules alone.
  SorvexZephanePrepare(nullptr, nullptr, false, nullptr);

  SorvexRuleProfile rules = {};
  rules.rules = 1;
  SorvexGameplaySetCurrent(&rules);
  uint8_t signature[32];
  // Bytes 0xA0 to 0xBF. The folder name uses the first eight as hex digits, a0 to a7, so the rest
  // of the signature does not show in it.
  for (int i = 0; i < 32; ++i) signature[i] = static_cast<uint8_t>(0xA0 + i);
  SorvexGameplaySetSignature(signature);
  // Selecting has moved the save root into the nested folder, so it must be set back first;
  // otherwise the rules folder would end up inside bs-zephane.
  RtlSetSaveRoot(dir.path.c_str());
  ASSERT_TRUE(SorvexTracksSelectSaveRoot());
  EXPECT_STREQ(SorvexTracksSaveNamespace(), "rules-a0a1a2a3a4a5a6a7");
  EXPECT_EQ(std::string(RtlSaveRoot()), dir.path + "/rules-a0a1a2a3a4a5a6a7");
  EXPECT_TRUE(fs::is_directory(RtlSaveRoot()));

  // 73 characters leave no room for the rule folder: false without a
  // message (the shell has its own text); at 72 the course folders are what
  // does not fit.
  use_root(73);
  // An old message is planted to show that this failure clears it instead of leaving a stale text
  // for the shell.
  SorvexTracksSetError("earlier");
  EXPECT_FALSE(SorvexTracksSelectSaveRoot());
  EXPECT_STREQ(SorvexTracksError(), "");
  // The rule folder adds 23 characters with its slash: 72 + 23 = 95 still fits, while 73 gave 96.
  // The nested root is then far longer than the 54 characters that leave room for course folders.
  use_root(72);
  EXPECT_FALSE(SorvexTracksSelectSaveRoot());
  EXPECT_STREQ(SorvexTracksError(), "Save root is too long for course records; use a shorter SNESHALCYN_SAVE_ROOT");
  // The signature is global state that this test set by hand, so it is put back to zeros.
  SorvexGameplaySetSignature(std::vector<uint8_t>(32, 0).data());
}

}  // namespace
