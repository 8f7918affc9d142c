// Pack catalog records: id rule, digest text, catalog order and limits,
// cup references, and the built-in packs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "content/builtin_packs.h"
#include "content/catalog.h"

namespace {

// Builds packs in memory, adds them to a catalog and reads back order, messages and lookups. The
// fixture gives each test one zeroed catalog and a message buffer that a refused add() fills;
// TearDown frees the copies still held, so a test may free the catalog midway and go on using it.
// The id rule and the digest text are checked on their own, without a catalog.
std::unique_ptr<CpPack> pack_with_id(const std::string& id) {
  auto p = std::make_unique<CpPack>(CpPack{});
  snprintf(p->id, sizeof p->id, "%s", id.c_str());
  return p;
}

struct CatalogFixture : testing::Test {
  CpCatalog catalog{};
  char msg[256] = "";
  void TearDown() override { cp_catalog_free(&catalog); }
  bool add(const CpPack& p) { return cp_catalog_add(&catalog, &p, msg, sizeof msg); }
  // Puts a space after each id, so a single comparison covers both the sequence and the number of
  // packs.
  std::string order() const {
    std::string s;
    for (uint32_t i = 0; i < catalog.count; i++) s += std::string(catalog.packs[i]->id) + " ";
    return s;
  }
};

}  // namespace

TEST(CpIdRule, AcceptsOnlyShortLowerCaseDigitsAndHyphens) {
  // 47 characters is the longest id that passes and 48 the first that is refused. A lone or
  // trailing hyphen is allowed; bytes above 0x7f are not.
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {std::string(47, 'a'), true}, {std::string(48, 'a'), false}, {"", false},
      {"Retail", false},            {"my_pack", false},             {"0-9-", true},
      {"-", true},                  {"a.b", false},                 {"a/b", false},
      {"pack one", false},          {"\xc3\xa9t\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cp_id_valid(c.id.c_str()), c.ok) << c.id;
  EXPECT_FALSE(cp_id_valid(nullptr));
}

TEST(CpHashText, ParsesOnlyExactLowerCaseDigests) {
  uint8_t digest[32];
  // The odd factor makes all 32 bytes different, so a swapped or lost byte shows. The first two
  // are 5 and 42, hence the text begins 05 2a.
  for (int i = 0; i < 32; i++) digest[i] = (uint8_t)(i * 37 + 5);
  char text[65];
  cp_hash_format(digest, text);
  EXPECT_EQ(strlen(text), 64u);
  EXPECT_EQ(std::string(text, 4), "052a");
  uint8_t back[32];
  ASSERT_TRUE(cp_hash_parse(text, back));
  EXPECT_EQ(memcmp(back, digest, 32), 0);

  // In turn: 63 characters, 65, an upper-case digit, a letter past f, a 0x prefix that keeps the
  // length at 64, and nothing.
  const std::string good(text);
  const std::string bad[] = {good.substr(0, 63), good + "0", "A" + good.substr(1), good.substr(0, 63) + "g",
                             "0x" + good.substr(2), ""};
  // The marker shows a parser that writes as it goes: in the "g" case the first 63 digits are
  // good, and the first byte must still be left alone.
  uint8_t untouched[32];
  memset(untouched, 0x77, 32);
  for (const std::string& b : bad) {
    EXPECT_FALSE(cp_hash_parse(b.c_str(), untouched)) << b;
    EXPECT_EQ(untouched[0], 0x77);
  }
  EXPECT_FALSE(cp_hash_parse(nullptr, untouched));
}

TEST_F(CatalogFixture, KeepsIdOrderAndOwnsCopies) {
  for (const char* id : {"b", "a", "c"}) {
    auto p = pack_with_id(id);
    ASSERT_TRUE(add(*p)) << msg;
  }
  EXPECT_EQ(order(), "a b c ");
  auto p = pack_with_id("zz");
  snprintf(p->name, sizeof p->name, "first");
  ASSERT_TRUE(add(*p));
  // The caller's pack changes after the add and the catalog does not follow, so callers may reuse
  // or free their pack.
  snprintf(p->name, sizeof p->name, "changed");
  EXPECT_STREQ(cp_catalog_find(&catalog, "zz")->name, "first");
  EXPECT_EQ(cp_catalog_find(&catalog, "z"), nullptr);
  EXPECT_EQ(cp_catalog_find(&catalog, nullptr), nullptr);
}

TEST_F(CatalogFixture, RefusesDuplicatesBadIdsAndThe65thPack) {
  const char* refused = "Duplicate/reserved pack ID or catalog limit reached";
  for (unsigned i = 0; i < CP_MAX_PACKS; i++) {
    auto p = pack_with_id("pack-" + std::to_string(i));
    ASSERT_TRUE(add(*p)) << i;
  }
  // "aaa" sorts ahead of every pack-N, so an insert that shifted entries before it checked the
  // limit would change this string.
  const std::string before = order();
  auto extra = pack_with_id("aaa");
  EXPECT_FALSE(add(*extra));
  EXPECT_STREQ(msg, refused);
  EXPECT_EQ(catalog.count, 64u);
  EXPECT_EQ(order(), before);
  EXPECT_EQ(cp_catalog_find(&catalog, "aaa"), nullptr);

  cp_catalog_free(&catalog);
  EXPECT_EQ(catalog.count, 0u);
  // The slots must be null again because the same catalog is filled below and freed once more in
  // TearDown.
  for (CpPack* p : catalog.packs) EXPECT_EQ(p, nullptr);

  auto a = pack_with_id("a");
  ASSERT_TRUE(add(*a));
  msg[0] = 0;
  EXPECT_FALSE(add(*a));
  EXPECT_STREQ(msg, refused);
  auto upper = pack_with_id("Upper");
  EXPECT_FALSE(add(*upper));
  EXPECT_EQ(catalog.count, 1u);
  // No buffer: refused quietly.
  EXPECT_FALSE(cp_catalog_add(&catalog, a.get(), nullptr, 0));
}

TEST_F(CatalogFixture, RefusesIdsThatCouldLeaveAFolder) {
  // Cup and course ids later name files; only the stable-id alphabet passes.
  auto p = pack_with_id("pack");
  p->cup_count = 1;
  p->course_count = 1;
  // The underscore is fine in a cup id, although the rule for pack ids refuses it.
  snprintf(p->cups[0].id, sizeof p->cups[0].id, "cup_1");
  snprintf(p->courses[0].id, sizeof p->courses[0].id, "course-1");
  snprintf(p->courses[0].cup, sizeof p->courses[0].cup, "cup_1");
  ASSERT_TRUE(add(*p)) << msg;
  // Emptied so that the altered copies below are not refused merely as duplicates of this pack's
  // id.
  cp_catalog_free(&catalog);

  const char* bad_ids[] = {"../x", "a/b", "", "A", "a.b"};
  for (const char* bad : bad_ids) {
    auto q = std::make_unique<CpPack>(*p);
    snprintf(q->courses[0].id, sizeof q->courses[0].id, "%s", bad);
    EXPECT_FALSE(add(*q)) << bad;
    auto r = std::make_unique<CpPack>(*p);
    snprintf(r->cups[0].id, sizeof r->cups[0].id, "%s", bad);
    EXPECT_FALSE(add(*r)) << bad;
  }
  auto over = std::make_unique<CpPack>(*p);
  over->cup_count = 33;
  EXPECT_FALSE(add(*over));
  EXPECT_STREQ(msg, "Duplicate/reserved pack ID or catalog limit reached");
  EXPECT_EQ(catalog.count, 0u);
}

TEST_F(CatalogFixture, BuiltInPacksTakeTheirIdsFirst) {
  CpPack builtin;
  for (unsigned which = 0; which < CP_BUILTIN_COUNT; which++) {
    ASSERT_TRUE(cp_builtin_pack_fill(which, &builtin));
    ASSERT_TRUE(add(builtin)) << msg;
  }
  EXPECT_FALSE(cp_builtin_pack_fill(CP_BUILTIN_COUNT, &builtin));
  EXPECT_EQ(order(), "bs-zephane retail ");
  auto clash = pack_with_id("retail");
  EXPECT_FALSE(add(*clash));
  auto installed = pack_with_id("community");
  ASSERT_TRUE(add(*installed));
  EXPECT_EQ(order(), "bs-zephane community retail ");

  const CpPack* stock = cp_catalog_find(&catalog, "retail");
  ASSERT_NE(stock, nullptr);
  EXPECT_STREQ(stock->name, "Sorvex");
  EXPECT_STREQ(stock->author, "Original cartridge");
  EXPECT_STREQ(stock->adapter, "retail");
  EXPECT_EQ(stock->cup_count, 3u);
  EXPECT_EQ(stock->course_count, 15u);
  EXPECT_STREQ(stock->courses[14].id, "onyx-5");
  EXPECT_STREQ(stock->courses[14].name, "Solvane");
  EXPECT_STREQ(stock->courses[14].cup, "onyx");
  // Positions count from 0 within the cup: index 14 is the fifth course of the third cup, so 4.
  EXPECT_EQ(stock->courses[14].position, 4);
  const CpPack* sat = cp_catalog_find(&catalog, "bs-zephane");
  ASSERT_NE(sat, nullptr);
  EXPECT_STREQ(sat->author, "Satellite edition");
  EXPECT_EQ(sat->cup_count, 5u);
  EXPECT_EQ(sat->course_count, 25u);
  EXPECT_STREQ(sat->cups[4].name, "Cobalt League");
  EXPECT_EQ(sat->cups[4].order, 4);
  EXPECT_STREQ(sat->courses[24].name, "Bastionne II");
}

TEST_F(CatalogFixture, CupReferences) {
  CpPack stock;
  ASSERT_TRUE(cp_builtin_pack_fill(CP_BUILTIN_STOCK, &stock));
  ASSERT_TRUE(add(stock));
  CpPack* owner = nullptr;
  const CpCup* cup = cp_catalog_cup(&catalog, "retail/onyx", &owner);
  ASSERT_NE(cup, nullptr);
  // The result points into the catalog's own copy of the pack, so it must not be used after the
  // catalog is freed.
  EXPECT_EQ(cup, &catalog.packs[0]->cups[2]);
  EXPECT_EQ(owner, catalog.packs[0]);
  EXPECT_NE(cp_catalog_cup(&catalog, "retail/quartz", nullptr), nullptr);
  // In turn: no pack id, no slash, a pack id one character too long, a cup this pack lacks, a pack
  // that was not added, and no cup id.
  const std::string misses[] = {"/onyx", "retailonyx", std::string(48, 'r') + "/onyx", "retail/bs-1", "bs-zephane/onyx",
                                "retail/"};
  for (const std::string& ref : misses) EXPECT_EQ(cp_catalog_cup(&catalog, ref.c_str(), nullptr), nullptr) << ref;
}
