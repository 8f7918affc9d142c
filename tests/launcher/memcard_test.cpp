// The formatted memory card image, read back from the file it writes, and
// the model's "new memory card" action on it.
#include "launcher/memcard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// Formats a card into a temporary folder, reads the bytes back and checks them frame by frame, 128
// bytes each, with frame_xor giving the checksum of a frame's first 127 bytes. The model tests
// then go through the launcher's own actions, where a new or chosen card path updates that slot's
// state.
uint8_t frame_xor(const LauncherBytes& b, size_t frame) {
  uint8_t x = 0;
  for (size_t i = 0; i < 127; i++) x ^= b[frame * 128 + i];
  return x;
}

}  // namespace

TEST(Memcard, FormattedImageHasItsHeaderDirectoryAndErasedBlocks) {
  TempDir dir;
  const std::string path = dir.file("card.mcd");
  // Longer than a card, so the size check below also proves that the old tail is gone.
  write_text(path, std::string(300000, 'x'));  // an existing file is overwritten
  ASSERT_EQ(halcynui_memcard_format_file(path.c_str()), 0);
  const LauncherBytes b = launcher_read_bytes(path);
  ASSERT_EQ(b.size(), 131072u);
  EXPECT_EQ(b[0], 'M');
  EXPECT_EQ(b[1], 'C');
  // The checksum of the header: 'M' is 0x4D and 'C' is 0x43, which give 0x0E.
  EXPECT_EQ(b[127], 0x0E);
  for (size_t f = 1; f <= 15; f++) {
    EXPECT_EQ(b[f * 128], 0xA0) << f;
    EXPECT_EQ(b[f * 128 + 8], 0xFF);
    // 0xA0 with a single 0xFF would give 0x5F, so the rest of the frame must cancel the one at
    // byte 8.
    EXPECT_EQ(b[f * 128 + 127], 0xA0) << "directory checksum " << f;
    EXPECT_EQ(frame_xor(b, f), b[f * 128 + 127]);
  }
  for (size_t f = 16; f <= 35; f++) {
    EXPECT_EQ(b[f * 128 + 3], 0xFF) << f;
    EXPECT_EQ(b[f * 128 + 127], 0x00) << "broken-sector checksum " << f;
  }
  for (size_t i = 36 * 128; i < 63 * 128; i++) ASSERT_EQ(b[i], 0) << i;
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 128, b.begin() + 63 * 128)) << "frame 63 copies frame 0";
  for (size_t i = 8192; i < b.size(); i++) ASSERT_EQ(b[i], 0xFF) << i;
}

TEST(Memcard, BadPathsWriteNothing) {
  TempDir dir;
  EXPECT_EQ(halcynui_memcard_format_file(dir.file("missing/card.mcd").c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  EXPECT_EQ(halcynui_memcard_format_file(""), -1);
  EXPECT_EQ(halcynui_memcard_format_file(nullptr), -1);
}

TEST_F(LauncherFolderFixture, NewMemoryCardIsStoredAndCountsNoBlocks) {
  HalcynLauncherCHost host{};
  host.system_name = "PLAYSTATION";
  launcher_model_init(m.get(), nullptr, &host, nullptr);
  launcher_model_new_memcard(m.get(), 1, file("slot1.mcd").c_str());
  EXPECT_EQ(std::string(m->settings.memcard_path[1]), file("slot1.mcd"));
  EXPECT_EQ(m->memcard_formatted[1], 1);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 37) << "the preview of an unformatted slot";
  // The folder does not exist, so formatting fails and the slot keeps its empty path.
  launcher_model_new_memcard(m.get(), 0, file("nowhere/slot0.mcd").c_str());
  EXPECT_STREQ(m->settings.memcard_path[0], "");
}

namespace {
// Byte 0 says the card is valid and the bytes from 8 on stand for one block each. 1 and 0x40 both
// count as used.
int inspect_card(const char*, void* record) {
  uint8_t* r = static_cast<uint8_t*>(record);
  r[0] = 1;          // valid
  r[8 + 0] = 1;      // block 1 used
  r[8 + 2] = 0x40;   // block 3 used
  return 1;
}
}  // namespace

TEST_F(LauncherFolderFixture, AHostInspectorFillsTheUsedBlockMask) {
  HalcynLauncherCHost host{};
  host.system_name = "PLAYSTATION";
  host.memcard_inspect = inspect_card;
  launcher_model_init(m.get(), nullptr, &host, nullptr);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0) << "an inspector but no card";
  // Setting the path is what runs the inspector.
  launcher_model_set_memcard_path(m.get(), 0, "/cards/a.mcd");
  EXPECT_EQ(m->memcard_inspected[0], 1);
  EXPECT_EQ(m->memcard_valid[0], 1);
  // A mask, not a count: bit 0 is block 1 and bit 2 is block 3.
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0b101);
}
