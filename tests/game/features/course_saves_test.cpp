// Course saves: record sets swapped through save RAM, records.bin files,
// display reads, practice merges, ghost import, the records view and the
// save-state block, over synthetic save RAM under a temporary save root.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../common/temp_dir.h"
#include "content/loader_diag.h"
#include "tests/game/feature_data_fixture.h"
#include "game/features/course_saves.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_saves.h"
#include "base/saveload.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Index into g_ram of a 512-byte mirror of the save RAM's start. After a select without a file,
// both hold the same 512 bytes; after that each can change on its own.
constexpr uint32_t kMirror = 0x14800;

// Neighbouring seeds give keys that differ in every byte: seed 1 starts at 7 and counts up, seed 2
// starts at 14.
Bytes key_of(uint8_t seed) {
  Bytes k(32);
  for (int i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(seed * 7 + i);
  return k;
}

// The folder name uses just the first 16 of the key's 32 bytes, two digits each. key_of(1) gives
// "0708090a" and so on up to "16". The whole key stands at the head of records.bin.
std::string hex32(const Bytes& key) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) s += {d[key[i] >> 4], d[key[i] & 15]};
  return s;
}

// Adds up the block's record bytes modulo 65,536, independently of the code under test. The stored
// sum lies outside the bytes added: cup 1 covers 172 to 336 and keeps its sum at 337 and 338, low
// byte first.
uint16_t block_sum(const uint8_t* image, const CourseSavesBlock& b) {
  uint16_t sum = 0;
  for (int i = 0; i < b.length; ++i) sum = static_cast<uint16_t>(sum + image[b.start + i]);
  return sum;
}

// Points the global save RAM at a vector owned by the fixture and puts the old pointer, size and
// mirror back afterwards. Tests can therefore overwrite save RAM freely, as long as they change
// its size through use_sram.
struct CourseSaves : FeatureFixture {
  TempDir dir;
  Bytes sram;
  uint8_t* saved_sram = nullptr;
  int32_t saved_size = 0;
  Bytes saved_mirror;

  void SetUp() override {
    FeatureFixture::SetUp();
    saved_sram = g_sram;
    saved_size = g_sram_size;
    // Has to run before use_sram, which overwrites the mirror with its own pattern.
    saved_mirror.assign(g_ram + kMirror, g_ram + kMirror + 512);
    use_sram(2048);
    // The root is set before the init call. The tests expect this root back whenever no set is
    // selected.
    RtlSetSaveRoot(dir.path.c_str());
    SorvexTracksSavesInit();
    SorvexTracksDiagnosticsClear();
  }
  void TearDown() override {
    // Switches the forced write failure off first, so that it cannot reach into the reset below or
    // the next test.
    SorvexTracksSavesFailWriteForTest(0);
    SorvexTracksSavesResetForTest();
    // The vector dies with the fixture, so the global pointer must stop referring to it here. The
    // reset above still runs against the test's own buffer.
    g_sram = saved_sram;
    g_sram_size = saved_size;
    memcpy(g_ram + kMirror, saved_mirror.data(), 512);
    RtlSetQuickSaveRoot(nullptr);
    SorvexTracksDiagnosticsClear();
    FeatureFixture::TearDown();
  }
  // Fills save RAM and mirror with two different patterns, so a restore that copied one from the
  // other would show: with seed 3, byte 1 is 16 in save RAM and 2 in the mirror. Bytes 5 and 517
  // both come out as 0x44, which cannot be mistaken for the 0x09 of an empty time.
  void use_sram(uint32_t size, uint8_t seed = 3) {
    sram.resize(size);
    for (uint32_t i = 0; i < size; ++i) sram[i] = static_cast<uint8_t>(seed + i * 13);
    // Resizing may move the vector's storage, so pointer and size are set again on each call.
    g_sram = sram.data();
    g_sram_size = static_cast<int32_t>(size);
    for (int i = 0; i < 512; ++i) g_ram[kMirror + i] = static_cast<uint8_t>(seed ^ i);
  }
  Bytes mirror() const { return Bytes(g_ram + kMirror, g_ram + kMirror + 512); }
  std::string set_dir(const Bytes& key) const { return dir.path + "/courses/" + hex32(key); }
  std::string records_path(const Bytes& key) const { return set_dir(key) + "/records.bin"; }
  // Joins the messages in order, one per line. Comparing the whole text therefore checks wording,
  // order and number together, and an empty string means nothing was reported.
  std::string diagnostics() const {
    std::string all;
    for (uint32_t i = 0; i < SorvexTracksDiagnosticCount(); ++i) all += std::string(SorvexTracksDiagnostic(i)) + "\n";
    return all;
  }
  // A records.bin for key holding image (save RAM size) and a mirror.
  void write_set(const Bytes& key, const Bytes& image, size_t extra = 0) {
    std::filesystem::create_directories(set_dir(key));
    // Layout is the 32-byte key, the save RAM image, then 512 mirror bytes: 32 + 2,048 + 512 =
    // 2,592 bytes for the default size. A nonzero extra makes the file too long, which is how
    // tests produce one that fails validation.
    std::string bytes(key.begin(), key.end());
    bytes.append(image.begin(), image.end());
    bytes.append(512 + extra, '\x5A');
    write_text(records_path(key), bytes);
  }
};

TEST_F(CourseSaves, ASetWithoutAFileShowsEmptyTimesAndLeavingItWritesTheFileAndRestoresTheBase) {
  const Bytes base = sram, base_mirror = mirror();
  const Bytes key = key_of(1);
  ASSERT_TRUE(SorvexTracksRecordsSelect(key.data()));
  EXPECT_EQ(RtlSaveRoot(), set_dir(key));
  EXPECT_EQ(RtlQuickSaveRoot(), dir.path) << "quick saves stay in the base root";
  // Without the satellite edition only the first three blocks are reset. An empty time is 9:59.99,
  // stored as the bytes 09 59 99, so the loop walks in steps of three.
  for (int b = 0; b < 3; ++b) {
    const CourseSavesBlock& blk = kCourseSavesBlocks[b];
    for (int i = 0; i < blk.length; i += 3) {
      ASSERT_EQ(sram[blk.start + i], 0x09);
      ASSERT_EQ(sram[blk.start + i + 1], 0x59);
      ASSERT_EQ(sram[blk.start + i + 2], 0x99);
    }
    EXPECT_EQ(sram[blk.sum] | sram[blk.sum + 1] << 8, block_sum(sram.data(), blk)) << b;
  }
  // Still the pattern byte from use_sram: a select must leave blocks it does not reset as they
  // were.
  EXPECT_EQ(sram[517], base[517]) << "cups 3 and 4 belong to the satellite edition";
  EXPECT_EQ(mirror(), Bytes(sram.begin(), sram.begin() + 512));

  // The same key again neither flushes nor reloads.
  sram[5] = 0x01;
  EXPECT_TRUE(SorvexTracksRecordsSelect(key.data()));
  EXPECT_EQ(sram[5], 0x01);
  // Had the second select flushed, records.bin would exist by now; the first write is due when the
  // set is left.
  EXPECT_FALSE(std::filesystem::exists(records_path(key)));

  // Image and mirror are captured separately because the edit to byte 5 went to save RAM alone.
  // The file and the later reload have to keep the two apart.
  const Bytes set_image = sram, set_mirror = mirror();
  ASSERT_TRUE(SorvexTracksRecordsSelect(nullptr));
  EXPECT_EQ(sram, base);
  EXPECT_EQ(mirror(), base_mirror);
  EXPECT_EQ(RtlSaveRoot(), dir.path);
  // Spells out the whole file, so that a change in order or length of its three parts is noticed.
  std::string expected(key.begin(), key.end());
  expected.append(set_image.begin(), set_image.end());
  expected.append(set_mirror.begin(), set_mirror.end());
  EXPECT_EQ(read_text(records_path(key)), expected);
  EXPECT_FALSE(std::filesystem::exists(records_path(key) + ".tmp"));

  // Selecting it again loads the file.
  ASSERT_TRUE(SorvexTracksRecordsSelect(key.data()));
  EXPECT_EQ(sram, set_image);
  EXPECT_EQ(mirror(), set_mirror);
  // Covers the first select too: a set that has no file yet is a normal case and is not reported.
  EXPECT_EQ(diagnostics(), "");
}

TEST_F(CourseSaves, TheSatelliteEditionResetsFiveCupsAndTheExtraBlock) {
  SatelliteImage sat;
  ASSERT_TRUE(sat.activate({{36, {1}}}));
  ASSERT_TRUE(SorvexTracksRecordsSelect(key_of(2).data()));
  // With the satellite edition active the loop covers the whole block table, where the test above
  // stops after three.
  for (const CourseSavesBlock& blk : kCourseSavesBlocks) {
    EXPECT_EQ(sram[blk.start], 0x09) << blk.start;
    EXPECT_EQ(sram[blk.sum] | sram[blk.sum + 1] << 8, block_sum(sram.data(), blk)) << blk.start;
  }
  // The set is left before use_sram swaps the buffer, so the base goes back into the 2,048 bytes
  // it was taken from.
  SorvexTracksRecordsSelect(nullptr);
  // One byte short of 1,024. The edition is still active, so the size alone decides that byte 517
  // keeps its pattern value.
  use_sram(1023);
  ASSERT_TRUE(SorvexTracksRecordsSelect(key_of(3).data()));
  EXPECT_NE(sram[517], 0x09) << "below 1,024 bytes only three cups";
}

TEST_F(CourseSaves, SaveRamOutsideItsLimitsRefusesASelection) {
  // One byte less than the 512-byte mirror, and one byte more than 32 KiB.
  for (uint32_t size : {511u, 32769u}) {
    use_sram(size);
    const Bytes before = sram, before_mirror = mirror();
    EXPECT_FALSE(SorvexTracksRecordsSelect(key_of(1).data())) << size;
    EXPECT_EQ(sram, before);
    EXPECT_EQ(mirror(), before_mirror);
    EXPECT_EQ(RtlSaveRoot(), dir.path);
    // A null key means that no set is selected, so a refusal leaves no half-made selection behind.
    EXPECT_EQ(SorvexTracksRecordsKey(), nullptr);
  }
}

TEST_F(CourseSaves, AnInvalidFileIsPreservedAndValidatedAgainOnTheNextSelect) {
  const Bytes key = key_of(4);
  // One surplus byte, 2,593 instead of 2,592; key and image are as they should be.
  write_set(key, Bytes(sram.size(), 0x11), 1);
  const std::string before = read_text(records_path(key));
  // The select itself succeeds: the set becomes active with empty records, and only writing its
  // file is held back.
  ASSERT_TRUE(SorvexTracksRecordsSelect(key.data()));
  EXPECT_EQ(diagnostics(), "Imported cup records failed validation; this session will preserve that file\n");
  EXPECT_EQ(sram[5], 0x09) << "its records show as empty";
  ASSERT_TRUE(SorvexTracksRecordsSelect(nullptr));
  EXPECT_EQ(read_text(records_path(key)), before) << "not written while selected";
  ASSERT_TRUE(SorvexTracksRecordsSelect(key.data()));
  // A second message shows that the file was checked afresh, not remembered as bad from the first
  // select.
  EXPECT_EQ(SorvexTracksDiagnosticCount(), 2u);

  // A file of another key is as invalid as a long one.
  SorvexTracksRecordsSelect(nullptr);
  const Bytes other = key_of(5);
  write_set(other, Bytes(sram.size(), 0x11));
  // Replaces the long file with one of the right length whose header names key 5 while the folder
  // belongs to key 4. Only the key comparison can reject it.
  std::filesystem::rename(records_path(other), records_path(key));
  ASSERT_TRUE(SorvexTracksRecordsSelect(key.data()));
  EXPECT_EQ(SorvexTracksDiagnosticCount(), 3u);
}

TEST_F(CourseSaves, ASaveRootTooLongForTheSetFolderFails) {
  // 55 characters + "/courses/" + 32 digits = 96.
  std::string root = dir.path + "/";
  // Pads to 55 characters whatever the length of the temporary path, so the total does not depend
  // on the machine.
  root += std::string(55 - root.size(), 'r');
  RtlSetSaveRoot(root.c_str());
  // Init runs again because the fixture's call saw the shorter root.
  SorvexTracksSavesInit();
  EXPECT_FALSE(SorvexTracksRecordsSelect(key_of(1).data()));
  EXPECT_EQ(diagnostics(), "Save root too long for imported cup records\n");
  EXPECT_EQ(RtlSaveRoot(), root);
  EXPECT_EQ(SorvexTracksRecordsKey(), nullptr);
}

TEST_F(CourseSaves, FailedWritesReportAndKeepTheOldFile) {
  const Bytes key = key_of(6);
  const struct {
    int stage;
    const char* text;
  } cases[] = {{1, "Cannot save imported cup records\n"}, {2, "Could not finish saving imported cup records\n"}};
  for (const auto& c : cases) {
    // Written anew for each case, since leaving the set at the end of the round saves the edited
    // image with the failure switched off.
    write_set(key, Bytes(sram.size(), 0x22));
    const std::string before = read_text(records_path(key));
    ASSERT_TRUE(SorvexTracksRecordsSelect(key.data()));
    // Makes memory differ from the file (0x01 against 0x22). Without this edit a write that went
    // through would look the same as one that failed.
    sram[5] = 0x01;
    SorvexTracksDiagnosticsClear();
    SorvexTracksSavesFailWriteForTest(c.stage);
    SorvexTracksFlush();
    // Must be off again before the set is left below, as leaving writes too.
    SorvexTracksSavesFailWriteForTest(0);
    EXPECT_EQ(diagnostics(), c.text);
    EXPECT_EQ(read_text(records_path(key)), before);
    EXPECT_FALSE(std::filesystem::exists(records_path(key) + ".tmp"));
    SorvexTracksRecordsSelect(nullptr);
  }
}

TEST_F(CourseSaves, DisplayReadsCopyTheFirstKilobyteOrShowEmptyRecords) {
  uint8_t out[1024];
  const Bytes key = key_of(7);
  EXPECT_FALSE(SorvexRecordsRead(key.data(), out)) << "no file";
  // Even when the read returns false the buffer is filled with empty times, so a caller can draw
  // it without checking the result. A missing file is not reported.
  for (const CourseSavesBlock& blk : kCourseSavesBlocks) EXPECT_EQ(out[blk.start], 0x09);
  EXPECT_EQ(diagnostics(), "");

  Bytes image(sram.size());
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5);
  write_set(key, image);
  ASSERT_TRUE(SorvexRecordsRead(key.data(), out));
  // The image has 2,048 bytes, but the read hands out 1,024, the size of the caller's buffer.
  EXPECT_EQ(Bytes(out, out + 1024), Bytes(image.begin(), image.begin() + 1024));

  write_set(key, image, 1);
  const std::string before = read_text(records_path(key));
  EXPECT_FALSE(SorvexRecordsRead(key.data(), out));
  EXPECT_EQ(diagnostics(), "Records file failed validation; displaying empty records without modifying it\n");
  EXPECT_EQ(read_text(records_path(key)), before);

  // Without a key the base save RAM: live, or the backup while a set is selected.
  const Bytes base = sram;
  ASSERT_TRUE(SorvexRecordsRead(nullptr, out));
  EXPECT_EQ(Bytes(out, out + 1024), Bytes(base.begin(), base.begin() + 1024));
  // Live save RAM now shows the empty times of key 8, so a null-key read that used it would no
  // longer match the base.
  ASSERT_TRUE(SorvexTracksRecordsSelect(key_of(8).data()));
  ASSERT_TRUE(SorvexRecordsRead(nullptr, out));
  EXPECT_EQ(Bytes(out, out + 1024), Bytes(base.begin(), base.begin() + 1024));
}

// One course's ten times and best lap, as "m:ss.hh" values of the
// sort order (minutes, seconds BCD, hundredths BCD).
void put_time(uint8_t* p, uint32_t v) {
  // Minutes sit in bits 16 to 23, so packed values compare in time order: 0x010300 becomes 01 03
  // 00, which is 1:03.00.
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}

TEST_F(CourseSaves, MergingInsertsFasterTimesDropsTheTenthAndTakesTheBestLap) {
  uint8_t dst[1024], src[1024];
  for (const CourseSavesBlock& blk : kCourseSavesBlocks) {
    course_saves_fill_empty(dst, blk);
    course_saves_fill_empty(src, blk);
  }
  // A course takes 33 bytes: ten times of three bytes, then the best lap at offset 30. Five
  // courses make the 165 bytes of a cup.
  uint8_t* d = dst + 172;  // cup 1, course 0
  uint8_t* s = src + 172;
  for (int i = 0; i < 10; ++i) put_time(d + i * 3, 0x010000 + 0x100 * i);  // 1:00 .. 1:09
  put_time(d + 30, 0x003000);
  put_time(s, 0x010300);  // equal to the fourth: nothing changes
  put_time(s + 30, 0x003000);
  const Bytes before(dst, dst + 1024);
  SorvexRecordsMergeCup(dst, src, 1);
  EXPECT_EQ(Bytes(dst + 172, dst + 172 + 165), Bytes(before.begin() + 172, before.begin() + 172 + 165));
  // put_time changes record bytes without touching the sum, so a correct sum here shows that the
  // merge recomputes it even when no time moves.
  EXPECT_EQ(dst[337] | dst[338] << 8, block_sum(dst, kCourseSavesBlocks[1]));

  put_time(s, 0x005900);  // 0:59: first, pushing 1:09 out
  put_time(s + 3, 0x099999);  // empty: skipped
  put_time(s + 30, 0x002900);
  SorvexRecordsMergeCup(dst, src, 1);
  EXPECT_EQ(course_saves_time_value(d), 0x005900u);
  // The old times moved down one slot: 1:00 is now second and 1:08 holds the tenth place at offset
  // 27.
  EXPECT_EQ(course_saves_time_value(d + 27), 0x010800u);
  EXPECT_EQ(course_saves_time_value(d + 30), 0x002900u);
  EXPECT_EQ(dst[337] | dst[338] << 8, block_sum(dst, kCourseSavesBlocks[1]));

  const Bytes now(dst, dst + 1024);
  // Cups are numbered 0 to 4, so 5 is the first number past the end and must change nothing.
  SorvexRecordsMergeCup(dst, src, 5);
  EXPECT_EQ(Bytes(dst, dst + 1024), now) << "cup 5 does not exist";
}

// A set's save RAM with a ghost for course 3 (vehicle 2) at offset 1,100.
Bytes ghost_image(uint32_t size, uint8_t course = 3) {
  Bytes image(size, 0);
  image[928] = course;
  image[930] = 1100 & 0xFF, image[931] = 1100 >> 8;
  image[932] = 20;
  uint16_t sum = 0;
  // The second condition keeps the loop inside small images: with 1,023 bytes nothing is written
  // at 1,100 and the sum stays 0. At full size the bytes 40 to 59 add up to 990, stored as DE 03.
  for (int i = 0; i < 20 && 1100 + i < static_cast<int>(size); ++i)
    sum = static_cast<uint16_t>(sum + (image[1100 + i] = static_cast<uint8_t>(40 + i)));
  image[934] = static_cast<uint8_t>(sum), image[935] = static_cast<uint8_t>(sum >> 8);
  image[938] = 2;
  return image;
}

TEST_F(CourseSaves, AGhostIsImportedAndLeavingTheSetWritesItsOwnGhost) {
  const Bytes donor = key_of(9), own = key_of(10);
  write_set(donor, ghost_image(2048));
  ASSERT_TRUE(SorvexTracksRecordsSelect(own.data()));
  // Gives the set a recognisable ghost area of its own: byte 928 becomes 160 and byte 1,100
  // becomes 76, against 3 and 40 in the donor's image.
  for (uint32_t i = 928; i < 2048; ++i) sram[i] = static_cast<uint8_t>(i);
  const Bytes own_image = sram;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SorvexRecordsImportGhost(donor.data(), 3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[records-ghost] imported course=3 vehicle=2\n");
  EXPECT_EQ(sram[928], 3);
  EXPECT_EQ(sram[1100], 40);
  // This flag marks that the ghost in save RAM is a borrowed one, which must not end up in the
  // set's own file.
  EXPECT_EQ(SorvexTracksSavesStateForTest()->ghost_replaced, 1);

  ASSERT_TRUE(SorvexTracksRecordsSelect(nullptr));
  const std::string file = read_text(records_path(own));
  // Skips the 32-byte key. The file holds the image as it was before the import, so the donor's
  // ghost was only on loan.
  EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + 32 + 2048), own_image);

  // Unavailable: 255 at 928 while the own ghost is kept for the file.
  ASSERT_TRUE(SorvexTracksRecordsSelect(own.data()));
  SorvexRecordsGhostUnavailable();
  EXPECT_EQ(sram[928], 255);
  ASSERT_TRUE(SorvexTracksRecordsSelect(nullptr));
  EXPECT_EQ(read_text(records_path(own)), file);
}

TEST_F(CourseSaves, GhostImportRefusals) {
  const Bytes donor = key_of(11), own = key_of(12);
  // Takes the image by value, so each case alters its own copy and the good image stays intact for
  // the others.
  auto with = [](Bytes image, uint32_t at, uint8_t value) {
    image[at] = value;
    return image;
  };
  const Bytes good = ghost_image(2048);
  // The altered bytes give offset 0x03FF = 1,023, one below the limit, and length 0x0414 = 1,044,
  // which from 1,100 would end at 2,144, past the 2,048 bytes. An empty image stands for no donor
  // file.
  const struct {
    const char* what;
    Bytes image;
    unsigned course;
    bool select = true;
    uint32_t size = 2048;
    bool no_key = false;
  } cases[] = {
      {"no key", good, 3, true, 2048, true},
      {"no selected set", good, 3, false},
      {"save RAM below 1,024", ghost_image(1023), 3, true, 1023},
      {"course 256", good, 256},
      {"byte 928 is another course", good, 4},
      {"offset below 1,024", with(with(good, 930, 0xFF), 931, 0x03), 3},
      {"length 0", with(good, 932, 0), 3},
      {"past the save RAM", with(good, 933, 0x04), 3},
      {"wrong sum", with(good, 934, 0), 3},
      {"no donor file", {}, 3},
  };
  for (const auto& c : cases) {
    use_sram(c.size);
    // Leaving a set writes its file, so the folders of the previous round are removed; otherwise
    // an old donor file would still be found in the case that needs none.
    std::filesystem::remove_all(dir.path + "/courses");
    if (!c.image.empty()) write_set(donor, c.image);
    if (c.select) {
      ASSERT_TRUE(SorvexTracksRecordsSelect(own.data())) << c.what;
    }
    // Taken after the select, because selecting replaces the records in save RAM.
    const Bytes before = sram;
    EXPECT_FALSE(SorvexRecordsImportGhost(c.no_key ? nullptr : donor.data(), c.course)) << c.what;
    EXPECT_EQ(sram, before) << c.what;
    SorvexTracksRecordsSelect(nullptr);
  }
}

TEST_F(CourseSaves, TheViewKeepsAndRestoresSaveRamAndMirrorExactly) {
  const Bytes base = sram, base_mirror = mirror();
  ASSERT_TRUE(SorvexTracksRecordsSelect(key_of(13).data()));
  ASSERT_TRUE(SorvexRecordsViewBegin()) << "selects the base first";
  EXPECT_EQ(sram, base);
  EXPECT_EQ(SorvexRecordsViewState(), SorvexTracksSavesStateForTest()->key);
  // A view opens on 32 zero bytes, which stand for the base records here.
  EXPECT_EQ(Bytes(SorvexRecordsViewState(), SorvexRecordsViewState() + 32), Bytes(32, 0));
  // Rows 0 to 14 exist, so 14 and 15 lie on either side of the limit.
  EXPECT_NE(SorvexRecordsRowVehicles(14), nullptr);
  EXPECT_EQ(SorvexRecordsRowVehicles(15), nullptr);
  EXPECT_TRUE(SorvexRecordsViewBegin()) << "already open";
  std::fill(sram.begin(), sram.end(), 0x77);  // the browser writes other cups' records
  // The mirror gets a value different from save RAM, so each must be restored from its own copy.
  memset(g_ram + kMirror, 0x66, 512);
  SorvexRecordsViewEnd();
  EXPECT_EQ(sram, base);
  EXPECT_EQ(mirror(), base_mirror);
  EXPECT_EQ(SorvexRecordsViewState(), nullptr);
  EXPECT_EQ(SorvexRecordsRowVehicles(0), nullptr);

  // A select closes an open view the same way.
  ASSERT_TRUE(SorvexRecordsViewBegin());
  std::fill(sram.begin(), sram.end(), 0x78);
  ASSERT_TRUE(SorvexTracksRecordsSelect(nullptr));
  EXPECT_EQ(sram, base);
}

TEST_F(CourseSaves, TheStateBlockRoundTripReentersTheSetFolder) {
  const Bytes key = key_of(14);
  ASSERT_TRUE(SorvexTracksRecordsSelect(key.data()));
  EXPECT_EQ(SorvexTracksSaveStateSize(), 65322u);
  Bytes block(65322);
  SaveLoadHandler w = saveload_memory_save(block.data(), block.size());
  // The last argument picks the direction: 0 writes the state out, 1 reads it back.
  ASSERT_TRUE(SorvexTracksSaveState(&w, 0));
  // Copied by value, since the live state behind the pointer changes with the next select.
  const SorvexCourseSavesState saved = *SorvexTracksSavesStateForTest();

  ASSERT_TRUE(SorvexTracksRecordsSelect(nullptr));
  EXPECT_EQ(RtlSaveRoot(), dir.path);
  SaveLoadHandler r = saveload_memory_load(block.data(), block.size());
  ASSERT_TRUE(SorvexTracksSaveState(&r, 1));
  EXPECT_EQ(memcmp(SorvexTracksSavesStateForTest(), &saved, sizeof saved), 0);
  // Loading has to restore the save root along with the memory, or later writes would go to the
  // base folder while the set's records are showing.
  EXPECT_EQ(RtlSaveRoot(), set_dir(key));

  // Out-of-range flags or browser fields are refused and change nothing.
  ASSERT_TRUE(SorvexTracksRecordsSelect(nullptr));
  const SorvexCourseSavesState now = *SorvexTracksSavesStateForTest();
  const struct {
    const char* what;
    size_t at;
    uint8_t value;
    bool view = false;
  } cases[] = {
      {"active 2", 0, 2},          {"base saved 2", 1, 2},
      {"preserve 2", 2, 2},        {"view open 2", 3, 2},
      {"ghost replaced 2", offsetof(SorvexCourseSavesState, ghost_replaced), 2},
      {"selected 16", 4 + 10, 16, true}, {"previous selected 16", 4 + 11, 16, true},
      {"detail mode 2", 4 + 14, 2, true},
  };
  for (const auto& c : cases) {
    Bytes bad = block;
    // The block was saved with a set selected. Browser fields are tried with the view open
    // instead, so the active flag is cleared and the view flag set.
    if (c.view) {
      bad[0] = 0;
      bad[3] = 1;
    }
    // Written last, so the flags set above cannot overwrite the value under test.
    bad[c.at] = c.value;
    SaveLoadHandler h = saveload_memory_load(bad.data(), bad.size());
    EXPECT_FALSE(SorvexTracksSaveState(&h, 1)) << c.what;
    EXPECT_EQ(memcmp(SorvexTracksSavesStateForTest(), &now, sizeof now), 0) << c.what;
    EXPECT_EQ(RtlSaveRoot(), dir.path) << c.what;
  }
  Bytes view = block;
  // The same fields at accepted values: slot 15 passes where 16 was refused, and detail mode 1
  // where 2 was.
  view[0] = 0, view[3] = 1, view[4 + 10] = 15, view[4 + 11] = 0, view[4 + 14] = 1;
  SaveLoadHandler h = saveload_memory_load(view.data(), view.size());
  EXPECT_TRUE(SorvexTracksSaveState(&h, 1)) << "an open view with slot 15 (none) and the detail scene";
  EXPECT_EQ(RtlSaveRoot(), dir.path);
}

TEST_F(CourseSaves, RebasingTakesTheNestedRootOnlyWhileNoSetIsSelected) {
  const std::string nested = dir.path + "/msu1";
  RtlSetSaveRoot(nested.c_str());
  ASSERT_TRUE(SorvexTracksSavesRebase());
  EXPECT_EQ(SorvexTracksSaveBaseRoot(), nested);
  EXPECT_EQ(RtlQuickSaveRoot(), nested);
  ASSERT_TRUE(SorvexTracksRecordsSelect(key_of(15).data()));
  EXPECT_EQ(RtlSaveRoot(), nested + "/courses/" + hex32(key_of(15)));
  // The save root is now the set's own folder. Accepting it as base would put later sets inside
  // that folder.
  EXPECT_FALSE(SorvexTracksSavesRebase());
  EXPECT_EQ(SorvexTracksSaveBaseRoot(), nested);
  SorvexTracksSavesFinish();
  EXPECT_EQ(RtlSaveRoot(), nested);
}

}  // namespace
