// The ROM patch prepared at PLAY and the MSU-1 patch offer, on ROM and
// patch files the test writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "launcher/launcher_digests.h"
#include "launcher/launcher_model.h"
#include "base/sha256.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/patch_builders.h"

namespace {

using namespace patch_builders;

// Builds a folder holding an 8192-byte ROM whose SHA-256 and SHA-1 are the host's expected
// digests, then drives the launcher model through choosing, preparing and refusing patches,
// checking return values, status text and files on disk. A test changes the host's fields first
// and then calls init, which hands them to the model; choose_patch comes after that, and
// preparation last. The host holds raw pointers into the fixture's own strings and arrays, so
// these must stay unchanged while the model is in use. The two naming functions are tested apart
// from the fixture, on plain strings.
struct PatchFixture : LauncherFolderFixture {
  HalcynLauncherCHost host{};
  HalcynLauncherCSettings settings{};
  LauncherBytes rom = launcher_pattern(8192, 5);
  uint8_t sha256[1][32] = {};
  std::string sha1;
  const char* sha1_list[1] = {nullptr};
  // Evaluated while the fixture is being constructed, before SetUp runs, so file() has to work by
  // then.
  std::string cache = file("cache");

  void SetUp() override {
    LauncherFolderFixture::SetUp();
    std::filesystem::create_directories(cache);
    launcher_write_bytes(file("game.sfc"), rom);
    sha256_compute(rom.data(), rom.size(), sha256[0]);
    sha1 = launcher_sha1_hex(rom);
    // Taken only after sha1 has its final value, because assigning to the string again could leave
    // this pointer dangling.
    sha1_list[0] = sha1.c_str();
    host.system_name = "SUPER NINTENDO";
    host.sha256_digests = sha256;
    host.sha256_count = 1;
    host.sha1_digests = sha1_list;
    host.sha1_count = 1;
    host.offers_rom_patch = 1;
    host.rom_patch_cache_dir = cache.c_str();
  }
  void init(const std::string& rom_path) { launcher_model_init(m.get(), &settings, &host, rom_path.c_str()); }
  // Each call overwrites the same fix.ips before selecting it. BPS patches are stored under that
  // name too, so those cases pass only if the format is not judged by the extension.
  void choose_patch(const Bytes& patch) {
    launcher_write_bytes(file("fix.ips"), patch);
    launcher_model_set_rom_patch(m.get(), file("fix.ips").c_str());
  }
  // The expected outcome of ips_one_record(16, {0xAB, 0xCD}): bytes 16 and 17 replaced, the length
  // unchanged.
  Bytes patched_rom() const {
    Bytes b = rom;
    b[16] = 0xAB;
    b[17] = 0xCD;
    return b;
  }
};

}  // namespace

TEST_F(PatchFixture, PatchingOffPassesTheRomThrough) {
  host.offers_rom_patch = 0;
  init(file("game.sfc"));
  // A result of 1 means PLAY may go on, not that a patch was applied. With patching off, or with
  // no model at all, there is nothing to prepare and the answer is still 1.
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
  EXPECT_STREQ(m->settings.rom_patch_source_path, file("game.sfc").c_str());
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), file("game.sfc").c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);

  host.offers_rom_patch = 1;
  init(file("game.sfc"));
  launcher_model_toggle_rom_patch(m.get());
  EXPECT_STREQ(m->rom_patch_status, "Select a patch file first.");
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  choose_patch(ips_one_record(16, {0xAB, 0xCD}));
  // Selecting a patch turns patching on by itself, so the toggle that follows turns it off.
  EXPECT_EQ(m->settings.rom_patch_enabled, 1);
  launcher_model_toggle_rom_patch(m.get());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << "switched off again";
  EXPECT_STREQ(m->patched_rom_path, "");
}

TEST_F(PatchFixture, APreparedCopyIsNamedByBothDigestsAndBecomesTheEffectiveRom) {
  init(file("game.sfc"));
  const Bytes patch = ips_one_record(16, {0xAB, 0xCD});
  choose_patch(patch);
  ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_status;
  // The name joins the source ROM's SHA-1, a dash, the patch's SHA-1 and the ROM's extension, so a
  // different ROM or a different patch gets a file of its own.
  const std::string name = cache + "/" + sha1 + "-" + launcher_sha1_hex(patch) + ".sfc";
  EXPECT_STREQ(m->patched_rom_path, name.c_str());
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), name.c_str());
  EXPECT_EQ(launcher_read_bytes(name), patched_rom());
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
  EXPECT_STREQ(m->rom_patch_status, "Patch prepared and checksum-verified.");
  EXPECT_EQ(m->settings.rom_patch_result_sha1, launcher_sha1_hex(patched_rom()));
  // Eight hex digits and the terminator. The %08x keeps leading zeros: 0x1a2b would read
  // "00001a2b".
  char crc[9];
  snprintf(crc, sizeof crc, "%08x", halcynui_crc32_compute(patched_rom().data(), patched_rom().size()));
  EXPECT_STREQ(m->settings.rom_patch_result_crc32, crc);
  EXPECT_STREQ(m->settings.rom_patch_source_path, file("game.sfc").c_str());

  // The same preparation again replaces the copy under the same name.
  ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
  EXPECT_STREQ(m->patched_rom_path, name.c_str());
  // Choosing another ROM drops the prepared copy.
  launcher_model_set_rom(m.get(), file("game.sfc").c_str());
  // The path selected is the same game.sfc, so the prepared copy is dropped even when the choice
  // does not change.
  EXPECT_STREQ(m->patched_rom_path, "");
}

TEST_F(PatchFixture, RefusalsLeaveThePlayButtonClosed) {
  // Without SHA-1 expectations a matching SHA-256 is not enough.
  host.sha1_count = 0;
  init(file("game.sfc"));
  ASSERT_EQ(launcher_model_rom_verified(m.get()), 1);
  choose_patch(ips_one_record(16, {1}));
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, "The source ROM must verify before applying a patch.");

  // A BPS made for another ROM fails its source check.
  host.sha1_count = 1;
  init(file("game.sfc"));
  // Same length as the real ROM but another pattern, so the size cannot give the mismatch away;
  // only the contents can.
  const Bytes other = launcher_pattern(8192, 77);
  choose_patch(bps_whole_target(other, patched_rom()));
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
  // ... while the one made for this ROM applies.
  choose_patch(bps_whole_target(rom, patched_rom()));
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_status;

  // An empty folder name counts as no cache at all. The ROM still verifies here, so the refusal
  // comes from the missing cache directory.
  host.rom_patch_cache_dir = "";
  init(file("game.sfc"));
  choose_patch(ips_one_record(16, {1}));
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, "Patch file or cache directory is unavailable.");
}

TEST_F(PatchFixture, ExpectedResultDigestIsComparedExactly) {
  // The same digest in upper case. The comparison is by character, so it must be refused just like
  // a different digest, and no prepared path may be left behind.
  std::string upper = launcher_sha1_hex(patched_rom());
  // The unsigned char parameter matters because toupper is undefined for negative values other
  // than EOF.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return (char)toupper(c); });
  host.rom_patch_expected_sha1 = upper.c_str();
  init(file("game.sfc"));
  choose_patch(ips_one_record(16, {0xAB, 0xCD}));
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, "This executable was built for a different patch release.");
  EXPECT_STREQ(m->patched_rom_path, "");

  // A named string rather than a temporary, since the host keeps only the pointer and preparation
  // runs several statements later.
  const std::string lower = launcher_sha1_hex(patched_rom());
  host.rom_patch_expected_sha1 = lower.c_str();
  init(file("game.sfc"));
  choose_patch(ips_one_record(16, {0xAB, 0xCD}));
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
}

TEST_F(PatchFixture, AnUnreadablePatchLeavesRomAndPatchAlone) {
  init(file("game.sfc"));
  // A folder exists under the patch's name but cannot be read as a file, which tests the read
  // itself rather than a check for existence. The failure must come before anything is written to
  // the cache.
  std::filesystem::create_directories(file("folder.ips"));
  launcher_model_set_rom_patch(m.get(), file("folder.ips").c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, "Could not read the source ROM or patch file.");
  EXPECT_EQ(launcher_read_bytes(file("game.sfc")), rom);
  EXPECT_TRUE(std::filesystem::is_directory(file("folder.ips")));
  EXPECT_TRUE(std::filesystem::is_empty(cache));

  launcher_model_set_rom_patch(m.get(), file("gone.ips").c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, "Could not read the source ROM or patch file.");
}

TEST(LauncherPatchNames, CacheNameKeepsShortExtensionsOnly) {
  struct Case {
    const char* folder;
    const char* rom;
    const char* name;
  } cases[] = {
      {"/c", "/r/game.backup-2024.sfc", "/c/aa-bb.sfc"},
      {"/c/", "/r/game", "/c/aa-bb.rom"},
      {"/c\\", "/r.d/game", "/c\\aa-bb.rom"},
      {"/c", "/r/game.abcdefghijkl", "/c/aa-bb.rom"},  // a 13-character extension
      {"/c", "/r/game.abcdefghijk", "/c/aa-bb.abcdefghijk"},
  };
  // The extension starts at the last dot of the file name, so "/r.d/game" has none and gets
  // ".rom". A folder already ending in a slash or backslash gets no second separator. Counting the
  // dot, ".abcdefghijk" has 12 characters and is kept, while 13 are too many and fall back to
  // ".rom".
  for (const Case& c : cases) {
    char out[600];
    ASSERT_EQ(lm_patch_cache_name(c.folder, c.rom, "aa", "bb", out, sizeof out), 1) << c.rom;
    EXPECT_STREQ(out, c.name) << c.rom;
  }
  char out[600];
  // 505 characters plus "/aa-bb.sfc" make 515, which would fit in the 600 bytes of out. The
  // refusal therefore comes from a limit inside the function, not from the caller's buffer.
  EXPECT_EQ(lm_patch_cache_name(std::string(505, 'f').c_str(), "/r/game.sfc", "aa", "bb", out, sizeof out), 0);

  struct Msu {
    const char* rom;
    const char* name;
  } msu[] = {{"/r/game.sfc", "/r/game.msu1.sfc"}, {"game", "game.msu1"}, {"/r.d/a.b.smc", "/r.d/a.b.msu1.smc"}};
  // The ".msu1" goes in front of the last extension, or at the end when there is none; the dot in
  // "/r.d" is not taken for one.
  for (const Msu& c : msu) {
    ASSERT_EQ(lm_msu1_patched_name(c.rom, out, sizeof out), 1);
    EXPECT_STREQ(out, c.name);
  }
}

TEST_F(PatchFixture, MsuPatchIsOfferedOnlyWithACrcExpectationAndAppliedOnce) {
  const Bytes msu_patch = ips_one_record(16, {0xAB, 0xCD});
  launcher_write_bytes(file("msu1.ips"), msu_patch);
  const std::string patch_path = file("msu1.ips");
  host.offers_msu1 = 1;
  host.msu1_patch = patch_path.c_str();
  init(file("game.sfc"));
  EXPECT_EQ(m->msu1_patch_offer, 0) << "this game gives no CRC-32, so it never sees the offer";

  host.check_crc32 = 1;
  // Computed from the unpatched ROM, so the chosen file matches and the offer can appear.
  host.expected_crc32 = halcynui_crc32_compute(rom.data(), rom.size());
  init(file("game.sfc"));
  ASSERT_EQ(m->msu1_patch_offer, 1);
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(m.get());
  const std::string log = testing::internal::GetCapturedStderr();
  // The patched ROM is written beside the source, not in the cache folder, and the model then
  // switches to it.
  const std::string written = file("game.msu1.sfc");
  EXPECT_EQ(log, "launcher: wrote MSU-1 patched ROM: " + written + "\n");
  EXPECT_EQ(launcher_read_bytes(written), patched_rom());
  EXPECT_FALSE(std::filesystem::exists(written + ".tmp"));
  EXPECT_STREQ(m->rom_path, written.c_str());
  EXPECT_EQ(m->msu1_patch_offer, 0);
  EXPECT_EQ(m->msu1_patch_handled, 1);
  launcher_model_set_rom(m.get(), file("game.sfc").c_str());
  EXPECT_EQ(m->msu1_patch_offer, 0) << "handled once for the model";

  // A skipped offer does not come back when the same ROM is chosen again.
  init(file("game.sfc"));
  ASSERT_EQ(m->msu1_patch_offer, 1);
  launcher_model_skip_msu1_patch(m.get());
  launcher_model_set_rom(m.get(), file("game.sfc").c_str());
  EXPECT_EQ(m->msu1_patch_offer, 0);
}

TEST_F(PatchFixture, AFailedMsuWriteKeepsTheOfferAndWhatWasThere) {
  launcher_write_bytes(file("msu1.ips"), ips_one_record(16, {0xAB}));
  const std::string patch_path = file("msu1.ips");
  host.offers_msu1 = 1;
  host.msu1_patch = patch_path.c_str();
  host.check_crc32 = 1;
  host.expected_crc32 = halcynui_crc32_compute(rom.data(), rom.size());
  // With a folder in the way the finished file cannot take its name. The offer must then stay
  // open, the ROM path must not change, and no temporary file may remain.
  std::filesystem::create_directories(file("game.msu1.sfc"));  // the name is taken by a folder
  init(file("game.sfc"));
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(m.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: cannot write " + file("game.msu1.sfc") + "\n");
  EXPECT_EQ(m->msu1_patch_offer, 1);
  EXPECT_STREQ(m->rom_path, file("game.sfc").c_str());
  EXPECT_TRUE(std::filesystem::is_directory(file("game.msu1.sfc")));
  EXPECT_FALSE(std::filesystem::exists(file("game.msu1.sfc.tmp")));

  // A patch that ends right after its header, without a complete record or an end marker. The
  // offer is still open from the failed write, so applying works again without another init.
  launcher_write_bytes(file("msu1.ips"), text("PATCH\x00\x00"));
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(m.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (" + patch_path + ")\n");
}
