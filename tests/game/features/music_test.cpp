// MSU-1 music set-up: music path words into SNESHALCYN_MSU1, the legacy
// patch (identity, sizes, IPS records, the text of each refusal) and where
// it is looked for, the nested "msu1" save root, the race-music track rule,
// and the checks of the save-state record.
#include "game/features/music.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/catalog.h"
#include "content/course.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/rule_patches.h"
#include "game/features/rules.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_saves.h"
#include "runtime/rtl_snapshot.h"
#include "base/sha256.h"
#include "tests/common/temp_dir.h"
#include "tests/content/course_pack_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kMiB = 1u << 20;

// An unset variable gets its own text, because an empty value is a real result here: it is what a
// switched-off chip leaves behind.
std::string env_music() {
  const char* v = getenv("SNESHALCYN_MSU1");
  return v ? v : "(unset)";
}

// A 709-byte IPS patch: "PATCH", two records (291 bytes at $000100 and 400
// at $0FFE00, inside the grown half), "EOF" at byte 706.
Bytes legacy_patch() {
  // The layout matters to the refusal cases, which overwrite bytes by position: first record
  // header at 5-9 and its data at 10-300, second header at 301-305 and its data at 306-705, then
  // "EOF". That adds up to 5 + 296 + 405 + 3 = 709 bytes.
  Bytes p = {'P', 'A', 'T', 'C', 'H'};
  auto record = [&](uint32_t offset, uint32_t length, uint8_t fill) {
    // An IPS record starts with a 3-byte offset and a 2-byte length, both big-endian.
    p.insert(p.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), uint8_t(length >> 8),
                       uint8_t(length)});
    for (uint32_t i = 0; i < length; i++) p.push_back(static_cast<uint8_t>(fill + i));
  };
  record(0x000100, 291, 0x10);
  // Ends at 0x0FFE00 + 400 = 0x0FFF90, below 1 MiB but far past a 512 KiB image, so this record
  // can only be applied after the image has grown.
  record(0x0FFE00, 400, 0x80);
  p.insert(p.end(), {'E', 'O', 'F'});
  return p;
}

struct Music : testing::Test {
  TempDir dir;
  std::string saved_root;
  // Owned by the fixture and allocated with malloc. Prepare gets the addresses of both fields
  // since growing the image changes them, so a pointer taken before a successful call must not be
  // used after it.
  uint8_t* image = nullptr;
  size_t size = 0;

  void SetUp() override {
    saved_root = RtlSaveRoot();
    unsetenv("SORVEX_MSU1_PATCH");
    Identify(legacy_patch());
  }
  // The music set-up, scheduler policy, save roots and track list are process-wide, so all of them
  // go back to neutral here or the next test would start with this one's state.
  void TearDown() override {
    free(image);
    unsetenv("SORVEX_MSU1_PATCH");
    SorvexMsuSetPatchIdentityForTest(nullptr);
    SorvexMsuConfigure("", false, "");
    interp_bridge_set_scheduler_aot_policy(-1);
    RtlSetSaveRoot(saved_root.c_str());
    RtlSetQuickSaveRoot(nullptr);
    SorvexTracksSavesResetForTest();  // the course saves' base root follows the save root
    tracks_clear();
    g_ram[0x53] = 0;
  }
  // Patches are accepted by SHA-256 digest, so the synthetic patch has to be registered as the
  // supported one before Prepare can take it.
  static void Identify(const Bytes& patch) {
    uint8_t digest[32];
    sha256_compute(patch.data(), patch.size(), digest);
    SorvexMsuSetPatchIdentityForTest(digest);
  }
  std::string Place(const Bytes& patch, const std::string& folder = "") {
    const std::string f = dir.file(folder.empty() ? "sorvex_msu1.ips" : folder + "/sorvex_msu1.ips");
    write_text(f, std::string(patch.begin(), patch.end()));
    return f;
  }
  void Image(size_t n) {
    free(image);
    size = n;
    image = static_cast<uint8_t*>(malloc(n));
    // A position-dependent pattern lets a test tell an original byte from a patched or added one:
    // byte 0xFF holds 255 * 7 modulo 256 = 0xF9.
    for (size_t i = 0; i < n; i++) image[i] = static_cast<uint8_t>(i * 7);
  }
  bool Prepare(const std::string& path, const char* rom = "") {
    // Captured only to keep the test output quiet; the tests read the reason for a refusal from
    // SorvexMsuError().
    testing::internal::CaptureStderr();
    const bool ok = SorvexMsuPrepare(&image, &size, path.c_str(), rom);
    testing::internal::GetCapturedStderr();
    return ok;
  }
};

// The table fixes these rules: none words give an empty base; "1", "on" and "auto" give the ROM
// path without its extension, or "sorvex" when there is no ROM path; a dot in a folder name is no
// extension; surrounding quotes and one ".msu" in either case are removed from a path.
TEST_F(Music, PathWordsBecomeTheBaseThatTheChipReads) {
  const std::string long_path(1024, 'a');
  struct Case {
    const char* path;
    const char* rom;
    const char* base;  // null: refused
  } cases[] = {
      {"", "games/sorvex.sfc", ""},
      {"0", "games/sorvex.sfc", ""},
      {"off", "games/sorvex.sfc", ""},
      {"1", "games/sorvex.sfc", "games/sorvex"},
      {"on", "games/My.Game.sfc", "games/My.Game"},
      {"auto", "", "sorvex"},
      {"auto", "dir.v2/rom", "dir.v2/rom"},
      {"\"music/Pack.MSU\"", "", "music/Pack"},
      {"music/pack.msu", "", "music/pack"},
      {"\"music/pack\"", "", "music/pack"},
      {"music/pack.msu.msu", "", "music/pack.msu"},
      {long_path.c_str(), "", nullptr},
      {std::string(1023, 'b').c_str(), "", nullptr},  // placeholder replaced below
  };
  const std::string just_fits(1023, 'b');
  // The string behind this row's first pointer was a temporary that ended with the array's
  // declaration, so the row must be replaced before the loop reads it. With 1024 characters
  // refused and 1023 accepted, this row marks the longest valid path.
  cases[12] = {just_fits.c_str(), "", just_fits.c_str()};
  for (const Case& c : cases) {
    // A stale value goes in before each call, so an expected base can only have been written by
    // that call.
    setenv("SNESHALCYN_MSU1", "stale", 1);
    const bool ok = SorvexMsuConfigureVersus(c.path, true, c.rom);
    EXPECT_EQ(ok, c.base != nullptr) << c.path;
    if (c.base) EXPECT_EQ(env_music(), c.base) << c.path;
    else EXPECT_STREQ(SorvexMsuError(), "Music path is too long");
  }
  // Single player without installed music: a none word switches the chip off.
  for (const char* none : {"", "0", "off"}) {
    setenv("SNESHALCYN_MSU1", "stale", 1);
    EXPECT_TRUE(SorvexMsuConfigure(none, false, "rom.sfc"));
    EXPECT_EQ(env_music(), "");
    EXPECT_FALSE(SorvexMsuActive());
  }
  // Installed music needs no legacy patch: the call succeeds although this test places no patch
  // file.
  EXPECT_TRUE(SorvexMsuConfigure("\"packs/Ost.msu\"", true, "rom.sfc"));
  EXPECT_EQ(env_music(), "packs/Ost");
  char trimmed[] = "\"a.MsU\"";
  msu_trim_suffix(trimmed);
  EXPECT_STREQ(trimmed, "a");
}

TEST_F(Music, LegacyPatchGrowsAndPatchesTheImage) {
  Place(legacy_patch());
  const Bytes patch = legacy_patch();
  for (size_t n : {size_t{512 * 1024}, kMiB, 4 * kMiB}) {
    Image(n);
    // Reset on each pass, so the 0 expected below comes from this pass's Prepare and not from the
    // one before.
    interp_bridge_set_scheduler_aot_policy(-1);
    ASSERT_TRUE(Prepare(dir.path + "/", "rom.sfc")) << SorvexMsuError();
    EXPECT_EQ(size, n < kMiB ? kMiB : n);
    EXPECT_TRUE(SorvexMsuActive());
    EXPECT_EQ(interp_bridge_scheduler_aot_policy(), 0);
    EXPECT_EQ(env_music(), dir.path + "/");
    EXPECT_EQ(image[0x100], 0x10);
    // Fill values wrap at 256: 0x10 + 290 = 306 is stored as 0x32, and in the second record 0x80 +
    // 399 = 527 as 0x0F.
    EXPECT_EQ(image[0x100 + 290], static_cast<uint8_t>(0x10 + 290));
    EXPECT_EQ(image[0x0FFE00 + 399], static_cast<uint8_t>(0x80 + 399));
    EXPECT_EQ(image[0xFF], static_cast<uint8_t>(0xFF * 7)) << "the old image is kept";
    if (n == 512 * 1024) {
      EXPECT_EQ(image[0x80000], 0xFF) << "the added half is 0xFF";
      // The last byte before the second record and, on the next line, the last byte of the image:
      // the patch must leave the 0xFF filler on both sides of its data.
      EXPECT_EQ(image[0xFFDFF], 0xFF);
      EXPECT_EQ(image[0xFFFFF], 0xFF);
    }
  }
  // "auto" looks next to the ROM.
  Image(512 * 1024);
  EXPECT_TRUE(Prepare("auto", (dir.path + "/sorvex.sfc").c_str()));
  EXPECT_EQ(env_music(), dir.path + "/sorvex");
}

TEST_F(Music, LegacyPatchRefusalsLeaveTheImageAndSwitchTheChipOff) {
  const std::string unsupported =
      "Unsupported MSU-1 patch or music path: the supported legacy patch (709-byte IPS) was expected. "
      "No ROM changes were applied.";
  // Overwrites bytes in place and keeps the length at 709, so the size check cannot be what
  // refuses these patches.
  auto with = [](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes p = legacy_patch();
    std::copy(bytes.begin(), bytes.end(), p.begin() + static_cast<long>(at));
    return p;
  };
  Bytes short_patch = legacy_patch();
  // Leaves 708 bytes. Its digest is registered as the supported one, so only the size is wrong.
  short_patch.erase(short_patch.begin() + 300);
  // Every row but the last registers its own digest, so the refusal comes from the flaw it names
  // and not from the identity check. The record written at byte 5 claims 0x02C1 = 705 bytes from
  // byte 10, ending at 715 in a 709-byte file; the one at 301 targets 0x0FFF00 + 400 = 0x100090,
  // beyond 1 MiB.
  struct Case {
    const char* what;
    Bytes patch;
    size_t image;
    bool identify;  // the digest of this patch is the supported one
  } cases[] = {
      {"2 MiB image", legacy_patch(), 2 * kMiB, true},
      {"EOF before byte 706", with(5, {'E', 'O', 'F'}), 512 * 1024, true},
      {"zero-length record", with(8, {0, 0}), 512 * 1024, true},
      {"record past byte 710", with(5, {0, 1, 0, 0x02, 0xC1}), 512 * 1024, true},
      {"record past 1 MiB", with(301, {0x0F, 0xFF, 0x00, 0x01, 0x90}), 512 * 1024, true},
      {"not an IPS", with(0, {'P', 'A', 'T', 'C', 'X'}), 512 * 1024, true},
      {"another size", short_patch, 512 * 1024, true},
      {"another digest", with(200, {0}), 512 * 1024, false},
  };
  for (const Case& c : cases) {
    Place(c.patch);
    if (c.identify) Identify(c.patch);
    else Identify(legacy_patch());
    Image(c.image);
    // A refusal must leave the same block in place with the same size, so a caller can go on using
    // its image.
    uint8_t* before = image;
    setenv("SNESHALCYN_MSU1", "stale", 1);
    EXPECT_FALSE(Prepare(dir.path)) << c.what;
    EXPECT_EQ(SorvexMsuError(), unsupported) << c.what;
    EXPECT_EQ(image, before);
    EXPECT_EQ(size, c.image);
    EXPECT_EQ(env_music(), "") << c.what;
    EXPECT_FALSE(SorvexMsuActive());
  }
  // No identity in the build: no patch is accepted.
  Place(legacy_patch());
  SorvexMsuSetPatchIdentityForTest(nullptr);
  Image(512 * 1024);
  EXPECT_FALSE(Prepare(dir.path));
}

TEST_F(Music, LegacyPatchIsFoundInTheMusicFolderOrNamedByTheVariable) {
  Image(512 * 1024);
  EXPECT_FALSE(Prepare(dir.file("music/pack")));
  const std::string missing = SorvexMsuError();
  EXPECT_NE(missing.find("\"sorvex_msu1.ips\""), std::string::npos) << missing;
  EXPECT_NE(missing.find("SORVEX_MSU1_PATCH"), std::string::npos) << missing;
  EXPECT_FALSE(SorvexMsuHasLegacyPatch(dir.file("music/pack").c_str()));

  std::filesystem::create_directories(dir.file("music"));
  Place(legacy_patch(), "music");
  // A folder, a base path inside it and that base with its suffix all lead to the same
  // music/sorvex_msu1.ips.
  for (const std::string& path : {dir.file("music"), dir.file("music/pack"), dir.file("music/pack.msu")}) {
    EXPECT_TRUE(SorvexMsuHasLegacyPatch(path.c_str())) << path;
    Image(512 * 1024);
    EXPECT_TRUE(Prepare(path)) << path;
  }
  EXPECT_FALSE(SorvexMsuHasLegacyPatch(""));
  EXPECT_TRUE(SorvexMsuHasLegacyPatch("auto"));
  EXPECT_FALSE(SorvexMsuHasLegacyPatch(std::string(1024, 'x').c_str()));

  // The variable names the file wherever it is, and wins over the folder.
  const std::string elsewhere = dir.file("other.ips");
  // Finding and accepting are separate steps: SorvexMsuHasLegacyPatch says yes to this file
  // because it exists, while Prepare refuses its content.
  write_text(elsewhere, "not a patch");
  setenv("SORVEX_MSU1_PATCH", elsewhere.c_str(), 1);
  EXPECT_TRUE(SorvexMsuHasLegacyPatch(dir.file("nowhere/pack").c_str()));
  Image(512 * 1024);
  // The music folder still holds a good patch, so this failure shows that the variable is not
  // merely tried first: there is no fallback to the folder.
  EXPECT_FALSE(Prepare(dir.file("music")));
  const Bytes patch = legacy_patch();
  write_text(elsewhere, std::string(patch.begin(), patch.end()));
  EXPECT_TRUE(Prepare(dir.file("nowhere/pack")));
  setenv("SORVEX_MSU1_PATCH", std::string(1200, 'p').c_str(), 1);
  Image(512 * 1024);
  EXPECT_FALSE(Prepare(dir.file("music")));
  EXPECT_NE(std::string(SorvexMsuError()).find("too long"), std::string::npos);
  EXPECT_EQ(env_music(), "");
}

// Two phases: SorvexMsuConfigure checks the patch file and remembers it, then
// SorvexGameplayPrepare applies it to the image. Size and active state may change only in the
// second.
TEST_F(Music, ConfiguredPatchIsValidatedThenAppliedByTheGameplayPreparation) {
  Place(legacy_patch());
  Image(512 * 1024);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SorvexMsuConfigure(dir.path.c_str(), false, "rom.sfc")) << SorvexMsuError();
  EXPECT_FALSE(SorvexMsuActive()) << "validation alone patches nothing";
  SorvexGameplayConfigure(nullptr, false, false);
  const bool ok = SorvexGameplayPrepare(&image, &size);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok) << SorvexGameplayError();
  EXPECT_EQ(size, kMiB);
  EXPECT_TRUE(SorvexMsuActive());
  EXPECT_NE(log.find("[sorvex-msu1] Legacy MSU-1 patch active"), std::string::npos) << log;
  // A bad patch fails the configuration with its text.
  Place(Bytes(709, 0));
  EXPECT_FALSE(SorvexMsuConfigure(dir.path.c_str(), false, "rom.sfc"));
  EXPECT_NE(std::string(SorvexMsuError()).find("709-byte IPS"), std::string::npos);
  size_t before = size;
  // The failed configuration left nothing to apply, which counts as success and must not touch the
  // image. It is already 1 MiB from the step above, hence the comparison with its current size.
  EXPECT_TRUE(SorvexMsuApplyConfigured(&image, &size)) << "nothing configured";
  EXPECT_EQ(size, before);
}

TEST_F(Music, SaveRootNestsInMsu1AndTheCourseSavesFollow) {
  Place(legacy_patch());
  std::string root = dir.path + "/";
  // Pads the root to exactly 90 characters, the longest that is accepted. The subtraction is
  // unsigned, so the temporary folder's path has to be shorter than that.
  root += std::string(90 - root.size(), 'r');
  ASSERT_EQ(root.size(), 90u);
  RtlSetSaveRoot(root.c_str());
  // Runs after the save root is set, so the course saves start from it; the later check shows that
  // their base root moves along when the music nests the saves.
  SorvexTracksSavesInit();
  EXPECT_TRUE(SorvexMsuSelectSaveRoot()) << "not active: nothing to nest";
  EXPECT_EQ(std::string(RtlSaveRoot()), root);
  Image(512 * 1024);
  ASSERT_TRUE(Prepare(dir.path));
  ASSERT_TRUE(SorvexMsuSelectSaveRoot()) << SorvexMsuError();
  EXPECT_EQ(std::string(RtlSaveRoot()), root + "/msu1");
  EXPECT_EQ(std::string(SorvexTracksSaveBaseRoot()), root + "/msu1");
  char slot[kRtlSlotPathCap];
  ASSERT_GT(RtlSaveSlotPath(kRtlQuickSlot, slot, sizeof slot), 0);
  EXPECT_EQ(std::string(slot).rfind(root + "/msu1/", 0), 0u) << slot;
  EXPECT_TRUE(std::filesystem::is_directory(root + "/msu1"));

  // One character more, 91, is refused, and the save root must stay as it was instead of being
  // half changed.
  root += "r";
  RtlSetSaveRoot(root.c_str());
  EXPECT_FALSE(SorvexMsuSelectSaveRoot());
  EXPECT_STREQ(SorvexMsuError(), "MSU-1 save directory is too long; choose a shorter save root.");
  EXPECT_EQ(std::string(RtlSaveRoot()), root);
}

TEST_F(Music, RaceMusicTrackComesFromTheCourseOrTheCupOrder) {
  char source[96];
  // Reads the current selection back through a save-state record: the source text at byte 32 and
  // the low flag bits at byte 322. The source buffer is refreshed only by this call, so each check
  // of it must follow a call to selected().
  auto selected = [&] {
    SorvexMsuAudioState record;
    SorvexMsuSaveAudio(&record);
    memcpy(source, record.bytes + 32, sizeof source);
    return record.bytes[322] & 3;  // bit 0 source given, bit 1 race
  };
  // Sets a source and the race flag first, so the clearing by command 4 can be seen.
  SorvexMsuSelectTrackSource("ost", true);
  EXPECT_EQ(SorvexGameplayMusicTrack(4), 4u);
  EXPECT_EQ(selected(), 0) << "a non-race command clears the source";
  EXPECT_EQ(SorvexGameplayMusicTrack(6), 10u) << "no cup";
  EXPECT_EQ(selected(), 3);
  EXPECT_STREQ(source, "");

  // Static because the track list holds their addresses until TearDown clears it, which is after
  // the locals of the test body are gone.
  static CpPack builtin{}, imported{};
  snprintf(builtin.id, sizeof builtin.id, "bs-zephane");
  builtin.cup_count = 2;
  builtin.cups[0].order = 3;
  builtin.cups[1].order = 39;
  snprintf(imported.id, sizeof imported.id, "pk");
  imported.cup_count = 1;
  tracks_clear();
  ASSERT_TRUE(tracks_append(&builtin, nullptr));
  ASSERT_TRUE(tracks_append(&imported, nullptr));
  uint32_t first = 0;
  // Looks up where the list placed the first cup of this pack, as its position is not assumed. The
  // steps below count on the second cup and the imported one following directly. The loop also
  // ends when the list runs out.
  for (const CpPack* p = nullptr; SorvexTracksRuntimeCup(first, &p) && p != &builtin;) first++;
  ASSERT_TRUE(SorvexTracksRuntimeSelect(first));
  g_ram[0x53] = 4;
  // The track is 10 + order * 5 + $0053: 10 + 3 * 5 + 4 = 29.
  EXPECT_EQ(SorvexGameplayMusicTrack(6), 29u);
  EXPECT_EQ(selected(), 3);
  ASSERT_TRUE(SorvexTracksRuntimeSelect(first + 1));
  g_ram[0x53] = 5;
  EXPECT_EQ(SorvexGameplayMusicTrack(6), 210u) << "order x 5 + $0053 = 200";
  EXPECT_EQ(selected(), 2) << "210 passes no source";
  g_ram[0x53] = 6;
  EXPECT_EQ(SorvexGameplayMusicTrack(6), 211u);
  ASSERT_TRUE(SorvexTracksRuntimeSelect(first + 2));
  // The formula is not used here: with order 0 and $0053 at 6 it would give 16. An imported cup
  // gets the fixed track 210.
  EXPECT_EQ(SorvexGameplayMusicTrack(6), 210u) << "an imported cup without own music";
  EXPECT_EQ(selected(), 2);

  static SorvexCourse course{};
  snprintf(course.msu_source, sizeof course.msu_source, "custom-ost");
  course.msu_track = 42;
  // The list reads the course through this pointer, so the change of msu_track further down takes
  // effect without setting the course again.
  tracks_set_course(&course);
  EXPECT_EQ(SorvexGameplayMusicTrack(6), 42u);
  EXPECT_EQ(selected(), 3);
  EXPECT_STREQ(source, "custom-ost");
  course.msu_track = 0;
  EXPECT_EQ(SorvexGameplayMusicTrack(6), 210u) << "no own track: the cup decides";
}

TEST_F(Music, SaveStateRecordChecks) {
  SorvexMsuAudioState zero{};
  EXPECT_EQ(SorvexMsuAudioStateValid(&zero), 1);
  rtl_snapshot_set_rollback_save(true);
  SorvexMsuAudioState rollback;
  // Filled with 0xAA so that the all-zero result proves the save wrote the whole record.
  memset(rollback.bytes, 0xAA, sizeof rollback.bytes);
  SorvexMsuSaveAudio(&rollback);
  rtl_snapshot_set_rollback_save(false);
  EXPECT_EQ(memcmp(&rollback, &zero, sizeof zero), 0) << "rollback saves carry no MSU-1 state";

  SorvexMsuSelectTrackSource("ost", true);
  SorvexMsuAudioState good;
  SorvexMsuSaveAudio(&good);
  ASSERT_EQ(SorvexMsuAudioStateValid(&good), 1);
  EXPECT_EQ(memcmp(good.bytes, "MSUP", 4), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(good.bytes + 32), "ost");
  EXPECT_EQ(good.bytes[322], 3);
  // Three 96-byte texts start at bytes 32, 128 and 224, and each needs a terminator inside its
  // field. Flag bits above 0x1F and the bytes at 323 and 327 must be zero. Bit 0x10 is valid only
  // together with bit 0x08 and a non-empty text at 224, which is why the 0x1F row also writes a
  // key.
  struct Case {
    const char* what;
    void (*spoil)(uint8_t*);
    int valid;
  } cases[] = {
      {"flags 0x1F", [](uint8_t* b) { b[322] = 0x1F, b[224] = 'k'; }, 1},
      {"flags above 0x1F", [](uint8_t* b) { b[322] = 0x20; }, 0},
      {"unterminated source", [](uint8_t* b) { memset(b + 32, 'a', 96); }, 0},
      {"unterminated route", [](uint8_t* b) { memset(b + 128, 'a', 96); }, 0},
      {"unterminated key", [](uint8_t* b) { memset(b + 224, 'a', 96); }, 0},
      {"byte 323", [](uint8_t* b) { b[323] = 1; }, 0},
      {"byte 327", [](uint8_t* b) { b[327] = 1; }, 0},
      {"course music without race", [](uint8_t* b) { b[322] = 0x10, b[224] = 'k'; }, 0},
      {"course music without a key", [](uint8_t* b) { b[322] = 0x18, b[224] = 0; }, 0},
      {"course music with its key", [](uint8_t* b) { b[322] = 0x18, b[224] = 'k'; }, 1},
      {"bad playback record", [](uint8_t* b) { b[0] = 'X'; }, 0},
  };
  for (const Case& c : cases) {
    // Works on a copy, so each row spoils a valid record and no change carries over to the next.
    SorvexMsuAudioState r = good;
    c.spoil(r.bytes);
    EXPECT_EQ(SorvexMsuAudioStateValid(&r), c.valid) << c.what;
  }
}

}  // namespace
