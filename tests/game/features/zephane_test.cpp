// The satellite edition: building the 1 MiB image from the test cartridge
// and a synthetic payload, the payload and patch-file checks, the module and
// scheduler switches, and the nested save root.
#include "game/features/zephane.h"

#include <gtest/gtest.h>

#include "generated/program_modules.h"
#include "runtime/dispatch.h"
#include "tests/game/feature_data_fixture.h"

namespace {

// Checks how a stock ROM plus a list of byte records becomes the satellite image, and what is left
// untouched when either is refused. The fixture builds the expected image, takes its digest, wraps
// the records in a payload and sets both as the test identity. Tests then prepare a heap copy of
// the ROM and look at the buffer, the error text and the selected module. The identity must be set
// before preparing, and the save root nests only after an activation. One record crosses 0x80000
// (0x7FFF0 + 32 = 0x80010), another sits on the last byte, 0xFFFFF.
const std::vector<ZephaneRecord> kRecords = {
    {36, {1, 2, 3}}, {0x7FFF0, Bytes(32, 0xAB)}, {0xFA000, {9, 8, 7, 6}}, {0xFFFFF, {0x5A}}};

struct Zephane : FeatureFixture {
  Bytes stock = stock_rom();
  Bytes target = zephane_target(stock, kRecords);
  uint8_t target_sha[32];
  Bytes good;
  TempDir dir;
  // The order matters: payload() passes target_sha on to the builder, so the digest has to be
  // computed first, and the identity needs both.
  void SetUp() override {
    FeatureFixture::SetUp();
    sha256_compute(target.data(), target.size(), target_sha);
    good = payload(kRecords, 4);
    SorvexZephaneSetTestIdentity(target_sha, good.data(), good.size());
  }
  // The announced count is separate from the records, so a test can make the two disagree, for
  // example four records announced as five.
  Bytes payload(const std::vector<ZephaneRecord>& records, uint32_t count) {
    return zephane_payload(SorvexRomExpectedSha256(), target_sha, records, count);
  }
  // Each call writes to the same name, so a returned path stands for the bytes of the latest call
  // only.
  std::string file(const Bytes& bytes) {
    const std::string path = dir.file("bs-zephane.dat");
    write_text(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }
  // Runs the preparation on a copy of the stock ROM; stderr goes to *log.
  bool prepare(const char* path, std::string* log, uint8_t** out = nullptr, size_t* out_size = nullptr) {
    // The preparation takes the address of the pointer because success puts a different buffer
    // there. Whatever image holds afterwards is the one to free. GoogleTest allows one stderr
    // capture at a time, so callers must not have their own running around this helper.
    uint8_t* image = owned_copy(stock);
    size_t size = stock.size();
    testing::internal::CaptureStderr();
    const bool ok = SorvexZephanePrepare(&image, &size, true, path);
    *log = testing::internal::GetCapturedStderr();
    // With out given, the caller owns the buffer and must free it, after a failure too; without it
    // the buffer is released here.
    if (out) {
      *out = image;
      *out_size = size;
    } else {
      free(image);
    }
    return ok;
  }
};

TEST_F(Zephane, EmbeddedPayloadBuildsTheImageAndSelectsTheModule) {
  uint8_t* image = owned_copy(stock);
  size_t size = stock.size();
  // Kept only to compare addresses: after success the image lives in a new buffer, so old must not
  // be read or freed.
  uint8_t* const old = image;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SorvexZephanePrepare(&image, &size, true, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[bs-zephane] USA 1.1 native module active; separate 32 KiB saves\n");
  EXPECT_NE(image, old);
  ASSERT_EQ(size, 0x100000u);
  EXPECT_EQ(memcmp(image, target.data(), size), 0);
  EXPECT_TRUE(SorvexZephaneActive());
  EXPECT_STREQ(SorvexZephaneError(), "");
  EXPECT_EQ(snes_program_module_active(), &zephane_g_program_module);
  EXPECT_STREQ(snes_program_module_active()->id, "bs-zephane");
  EXPECT_EQ(interp_bridge_scheduler_aot_policy(), 0);
  free(image);
}

TEST_F(Zephane, EnableFalseLeavesTheRomAndResetsModuleAndPolicy) {
  // Module and policy start at values the reset has to change; otherwise the checks for a null
  // module and policy -1 could pass without any reset. Declining the edition counts as success, so
  // the call returns true.
  snes_program_module_select(&zephane_g_program_module);
  interp_bridge_set_scheduler_aot_policy(1);
  uint8_t* image = owned_copy(stock);
  uint8_t* const old = image;
  size_t size = stock.size();
  EXPECT_TRUE(SorvexZephanePrepare(&image, &size, false, nullptr));
  EXPECT_EQ(image, old);
  EXPECT_EQ(size, stock.size());
  EXPECT_EQ(memcmp(image, stock.data(), size), 0);
  EXPECT_FALSE(SorvexZephaneActive());
  EXPECT_EQ(snes_program_module_active(), nullptr);
  EXPECT_EQ(interp_bridge_scheduler_aot_policy(), -1);
  free(image);
}

TEST_F(Zephane, OnlyTheVerifiedStockRomIsAccepted) {
  // Three ways to miss the stock ROM: one flipped bit at the right size, zero padding up to 1 MiB,
  // and a single extra byte. A refusal must leave the caller's pointer and size as they were.
  Bytes other = stock;
  other[100] ^= 1;
  Bytes big = stock;
  big.resize(0x100000);
  Bytes one_more = stock;
  one_more.push_back(0);
  for (const Bytes* rom : {&big, &one_more, &other}) {
    uint8_t* image = owned_copy(*rom);
    uint8_t* const old = image;
    size_t size = rom->size();
    EXPECT_FALSE(SorvexZephanePrepare(&image, &size, true, nullptr)) << rom->size();
    EXPECT_STREQ(SorvexZephaneError(), "BS Zephane needs the verified stock ROM.");
    EXPECT_EQ(image, old);
    EXPECT_EQ(size, rom->size());
    EXPECT_FALSE(SorvexZephaneActive());
    free(image);
  }
}

TEST_F(Zephane, UnreadableSizedPatchFilesAreIgnoredSilently) {
  std::string log;
  // The sizes lie just outside the accepted range: an empty file and one byte over the maximum.
  // Both are treated like a missing file, so the embedded payload is used and the log holds the
  // activation line alone.
  for (size_t n : {size_t{0}, kZephanePatchFileMax + 1}) {
    EXPECT_TRUE(prepare(file(Bytes(n, 0x42)).c_str(), &log)) << n;
    EXPECT_EQ(log, "[bs-zephane] USA 1.1 native module active; separate 32 KiB saves\n") << n;
  }
  EXPECT_TRUE(prepare(dir.file("missing.dat").c_str(), &log));
  EXPECT_EQ(log.find("failed verification"), std::string::npos);
}

TEST_F(Zephane, AValidPatchFileIsUsedInPlaceOfTheEmbeddedCopy) {
  // Takes the embedded payload away, so the activation below can only have come from the file.
  SorvexZephaneSetTestIdentity(target_sha, nullptr, 0);
  std::string log;
  uint8_t* image = nullptr;
  size_t size = 0;
  ASSERT_TRUE(prepare(file(good).c_str(), &log, &image, &size));
  EXPECT_EQ(log, "[bs-zephane] USA 1.1 native module active; separate 32 KiB saves\n");
  EXPECT_EQ(memcmp(image, target.data(), size), 0);
  free(image);
}

TEST_F(Zephane, BadPatchFilesAreReportedAndTheEmbeddedCopyIsUsed) {
  // Serves as the wrong digest in both the stock and the target case.
  const Bytes wrong_stock_sha(32, 0x33);
  const Bytes with_trailing = [&] {
    Bytes b = good;
    b.push_back(0);
    return b;
  }();
  const Bytes wrong_magic = [&] {
    Bytes b = good;
    b[6] = '2';
    return b;
  }();
  // Each entry breaks one rule. The first record covers bytes 36 to 38, so one at 38 overlaps it;
  // 0xFFFFE + 3 ends at 0x100001, one past the image; a count of 0x100001 exceeds the image's
  // number of bytes. "Other result" is well formed and differs in one byte (4 for 3), so only the
  // digest of the finished image can expose it.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"overlapping records", payload({{36, {1, 2, 3}}, {38, {4}}}, 2)},
      {"record past 1 MiB", payload({{0xFFFFE, {1, 2, 3}}}, 1)},
      {"record at 1 MiB", payload({{0x100000, {1}}}, 1)},
      {"zero length", payload({{36, {}}}, 1)},
      {"trailing byte", with_trailing},
      {"fewer records than announced", payload(kRecords, 5)},
      {"wrong magic", wrong_magic},
      {"target size", zephane_payload(SorvexRomExpectedSha256(), target_sha, kRecords, 4, 0x80000)},
      {"record count 0", payload({}, 0)},
      {"record count 0x100001", payload(kRecords, 0x100001)},
      {"stock digest", zephane_payload(wrong_stock_sha.data(), target_sha, kRecords, 4)},
      {"target digest", zephane_payload(SorvexRomExpectedSha256(), wrong_stock_sha.data(), kRecords, 4)},
      {"other result",
       payload({{36, {1, 2, 4}}, {0x7FFF0, Bytes(32, 0xAB)}, {0xFA000, {9, 8, 7, 6}}, {0xFFFFF, {0x5A}}}, 4)},
      {"shorter than its header", Bytes(good.begin(), good.begin() + 79)},
  };
  for (const auto& c : cases) {
    std::string log;
    uint8_t* image = nullptr;
    size_t size = 0;
    const std::string path = file(c.bytes);
    ASSERT_TRUE(prepare(path.c_str(), &log, &image, &size)) << c.what;
    // The rejected file is reported first, then the embedded copy activates. The comparison with
    // target below also shows that no record of the bad file stayed in the image.
    EXPECT_EQ(log, "[bs-zephane] " + path +
                       " failed verification; using the embedded copy\n"
                       "[bs-zephane] USA 1.1 native module active; separate 32 KiB saves\n")
        << c.what;
    EXPECT_EQ(memcmp(image, target.data(), size), 0) << c.what;
    free(image);
  }
}

TEST_F(Zephane, BothPayloadsFailingActivatesNothing) {
  // Its header carries the expected target digest, but its single record builds a different image,
  // so it fails on the result.
  const Bytes other = payload({{36, {1, 2, 4}}}, 1);
  // The cast gives both list elements the same type, which the braced list needs to compile. In
  // the second round no payload is embedded, yet the message still speaks of failed verification,
  // because the file was present and failed.
  for (const Bytes* embedded : {&other, static_cast<const Bytes*>(nullptr)}) {
    SorvexZephaneSetTestIdentity(target_sha, embedded ? embedded->data() : nullptr, embedded ? embedded->size() : 0);
    uint8_t* image = owned_copy(stock);
    uint8_t* const old = image;
    size_t size = stock.size();
    EXPECT_FALSE(SorvexZephanePrepare(&image, &size, true, file(other).c_str()));
    EXPECT_STREQ(SorvexZephaneError(), "BS Zephane data verification failed; nothing activated.");
    EXPECT_EQ(image, old);
    EXPECT_EQ(size, stock.size());
    EXPECT_EQ(memcmp(image, stock.data(), size), 0);
    EXPECT_FALSE(SorvexZephaneActive());
    EXPECT_EQ(snes_program_module_active(), nullptr);
    free(image);
  }
}

// Neither a data file nor data built in: nothing failed a check, the build
// simply holds no satellite data, and the line says so.
TEST_F(Zephane, WithNoDataAnywhereTheErrorSaysTheBuildHoldsNone) {
  SorvexZephaneSetTestIdentity(target_sha, nullptr, 0);
  for (const std::string& path : {std::string(), dir.file("absent.dat")}) {
    uint8_t* image = owned_copy(stock);
    size_t size = stock.size();
    EXPECT_FALSE(SorvexZephanePrepare(&image, &size, true, path.c_str()));
    EXPECT_STREQ(SorvexZephaneError(), "The satellite data is not part of this build; nothing activated.");
    EXPECT_FALSE(SorvexZephaneActive());
    free(image);
  }
}

TEST_F(Zephane, WithoutASatelliteDigestTheEditionNeverActivates) {
  const uint8_t none[32] = {};
  // The payload remains the good one, so the refusal comes from the digest in the identity alone.
  SorvexZephaneSetTestIdentity(none, good.data(), good.size());
  std::string log;
  EXPECT_FALSE(prepare(nullptr, &log));
  EXPECT_STREQ(SorvexZephaneError(), "BS Zephane data verification failed; nothing activated.");
}

TEST_F(Zephane, SaveRootNestsWhileActiveAndRefusesOverlongRoots) {
  RtlSetSaveRoot(dir.file("saves").c_str());
  // Without an active edition this succeeds and does nothing, so it can be called unconditionally.
  EXPECT_TRUE(SorvexZephaneSelectSaveRoot());
  EXPECT_EQ(RtlSaveRoot(), dir.file("saves")) << "inactive: the root stays";

  std::string log;
  uint8_t* image = nullptr;
  size_t size = 0;
  ASSERT_TRUE(prepare(nullptr, &log, &image, &size));
  free(image);
  // The two sides of the limit: "/bs-zephane" adds 11 characters, so a root of 84 gives an
  // accepted 95 and a root of 85 a refused 96.
  for (size_t length : {size_t{84}, size_t{85}}) {
    std::string root = dir.file("s");
    root += std::string(length - root.size(), 'x');
    ASSERT_EQ(root.size(), length);
    // Set again in each round, because the accepted round leaves the root nested. A refusal must
    // keep the root given here, with nothing appended.
    RtlSetSaveRoot(root.c_str());
    testing::internal::CaptureStderr();
    const bool ok = SorvexZephaneSelectSaveRoot();
    log = testing::internal::GetCapturedStderr();
    if (length == 84) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(RtlSaveRoot(), root + "/bs-zephane");
      EXPECT_EQ(log, "[bs-zephane] saves: " + root + "/bs-zephane/save.srm\n");
      EXPECT_TRUE(std::filesystem::is_directory(root + "/bs-zephane"));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_STREQ(SorvexZephaneError(), "BS Zephane save directory is too long; choose a shorter save root.");
      EXPECT_EQ(RtlSaveRoot(), root);
    }
  }
}

}  // namespace
