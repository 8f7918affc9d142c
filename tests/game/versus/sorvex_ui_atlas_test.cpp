// The native HUD atlas decoder over the art ROM: failure paths, the bounded
// run list and background stream, the pack-HUD path, the machine loader and
// the synthesised letters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "game/versus/sorvex_ui_internal.h"
#include "tests/game/versus/versus_art_rom.h"

namespace {

struct Atlas {
  std::unique_ptr<SorvexNativeUi> ui = std::make_unique<SorvexNativeUi>();
  SorvexNativeUi* operator->() { return ui.get(); }
  SorvexNativeUi* get() { return ui.get(); }
};

bool all_zero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

TEST(NativeUiAtlas, NullAtlasOrCallbackLeavesTheRecordUntouched) {
  ArtRom rom;
  EXPECT_EQ(SorvexNativeUiInit(nullptr, rom.Reader()), 0);
  Atlas a;
  memset(a.get(), 0xAB, sizeof(SorvexNativeUi));
  EXPECT_EQ(SorvexNativeUiInit(a.get(), SorvexRomReader{nullptr, &rom, 0}), 0);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(a.get());
  for (size_t i = 0; i < sizeof(SorvexNativeUi); i++) ASSERT_EQ(bytes[i], 0xAB) << i;
  EXPECT_EQ(SorvexNativeUiLoadMachines(nullptr, rom.Reader()), 0);
}

TEST(NativeUiAtlas, DecodesTheArtRom) {
  ArtRom rom;
  Atlas a;
  ASSERT_EQ(SorvexNativeUiInit(a.get(), rom.Reader()), 1);
  EXPECT_EQ(a->ready, 1);
  EXPECT_EQ(a->loaded_mask, 15);
  EXPECT_EQ(a->background_complete, 1);
  EXPECT_EQ(a->pack_hud, 0);
  uint8_t expect[64];
  ArtIdTile(200, 7, 1 + 200 % 7, expect);
  EXPECT_EQ(memcmp(a->tiles[200], expect, 64), 0);
  ArtIdTile(30, 3, 2, expect);
  EXPECT_EQ(memcmp(a->tiles[256 + 30], expect, 64), 0);
  ArtIdTile(77, 15, 1 + 77 % 15, expect);
  EXPECT_EQ(memcmp(a->sprites[77], expect, 64), 0);
  // Big digit 3 is sprite tile 131 over 147 of the 2-bit run.
  ArtIdTile(131, 3, 1 + 131 % 3, expect);
  EXPECT_EQ(memcmp(a->big_digits[3], expect, 64), 0);
  ArtIdTile(147, 3, 1 + 147 % 3, expect);
  EXPECT_EQ(memcmp(a->big_digits[3] + 64, expect, 64), 0);
  // Big 'B' (i = 1): font tile 1 over tile 17; 'R' (i = 17): tile 33 over 49.
  EXPECT_EQ(memcmp(a->big_letters[1], a->tiles[1], 64), 0);
  EXPECT_EQ(memcmp(a->big_letters[1] + 64, a->tiles[17], 64), 0);
  EXPECT_EQ(memcmp(a->big_letters[17], a->tiles[33], 64), 0);
  EXPECT_EQ(a->hud_palettes[0][3], 0xFFC60000u);
  EXPECT_EQ(a->hud_palettes[1][2], ArtWide(ArtColour(0x200 + 4 + 2)));
  EXPECT_EQ(memcmp(a->sprite_palettes[5], a->sprite_palettes[1], 64), 0);
  EXPECT_TRUE(all_zero(a->sprite_palettes[7], 64));
  EXPECT_EQ(a->name_palettes[2][4], ArtWide(ArtColour(0x600 + 3 * 2 + 1)));
  EXPECT_EQ(a->name_palettes[2][2], a->ui_palettes[0][2]);
  // Texts: the crash text up to its zero, the two lap texts with their start bytes.
  EXPECT_EQ(a->crash_text.length, 4u);
  EXPECT_EQ(a->lap_texts[0].length, 3u);
  EXPECT_EQ(a->lap_texts[0].start, 40u);
  EXPECT_EQ(a->lap_texts[1].length, 4u);
  EXPECT_EQ(a->lap_texts[1].bytes[0], 110);
  EXPECT_EQ(a->lap_texts[1].start, 24u);
  // Layout 0 is a list of two parts; layout 1 one group piece (two parts); 2 empty.
  ASSERT_EQ(a->layout_counts[0], 2u);
  EXPECT_EQ(a->layouts[0][0].x, 4 * 1 - 8);
  EXPECT_EQ(a->layouts[0][0].y, -8 + 2 * 2);
  EXPECT_EQ(a->layouts[0][1].tile, 0x46 & 0x3F);
  EXPECT_EQ(a->layouts[0][1].attribute, 0x46);
  ASSERT_EQ(a->layout_counts[1], 2u);
  EXPECT_EQ(a->layouts[1][0].x, -8 + 4);
  EXPECT_EQ(a->layouts[1][1].y, -8 - 2 + 16);
  EXPECT_EQ(a->layouts[1][1].tile, 66);
  EXPECT_EQ(a->layout_counts[2], 0u);
  EXPECT_EQ(a->effect_frames[3][0].x, -8);
  EXPECT_EQ(a->effect_frames[3][2].tile, 202);
  EXPECT_EQ(a->positions[5].y, -5);
}

TEST(NativeUiAtlas, RunListLimits) {
  {  // A first header of count 0: no sprite tile, no big digit.
    ArtRom rom;
    rom.Set8(0x0F8000, 0);
    Atlas a;
    ASSERT_EQ(SorvexNativeUiInit(a.get(), rom.Reader()), 1);
    EXPECT_TRUE(all_zero(a->sprites, sizeof a->sprites));
    EXPECT_TRUE(all_zero(a->big_digits, sizeof a->big_digits));
  }
  {  // The second run claims tiles 200..262: the list ends before it.
    ArtRom rom;
    rom.Set8(0x0F8000 + 2 + 63 * 32 + 1, 200);
    Atlas a;
    ASSERT_EQ(SorvexNativeUiInit(a.get(), rom.Reader()), 1);
    EXPECT_FALSE(all_zero(a->sprites[62], 64));
    EXPECT_TRUE(all_zero(a->sprites[63], 64 * (256 - 63)));
    EXPECT_TRUE(all_zero(a->big_digits, sizeof a->big_digits));
  }
  {  // Runs that reach the end of bank $0F: a run whose tiles would pass $0F:FFFF is not read.
    ArtRom rom;
    uint32_t h = 0x8000;
    for (uint32_t i = 0; i < 16; i++, h += 2 + 63 * 32) {
      rom.Set8(0x0F0000 | h, 63);
      rom.Set8(0x0F0000 | (h + 1), 0);
    }
    rom.Set8(0x0F0000 | h, 14);  // 240..253, ending at $FFE2
    rom.Set8(0x0F0000 | (h + 1), 240);
    uint8_t t253[64], t[64];
    ArtIdTile(253, 15, 9, t253);
    rom.Tile(0x0F0000 | (h + 2 + 13 * 32), 4, t253);
    h += 2 + 14 * 32;
    rom.Set8(0x0F0000 | h, 1);  // one tile at 255 would end at $10:0004
    rom.Set8(0x0F0000 | (h + 1), 255);
    ArtIdTile(255, 15, 9, t);
    rom.Tile(0x0F0000 | (h + 2), 4, t);
    Atlas a;
    ASSERT_EQ(SorvexNativeUiInit(a.get(), rom.Reader()), 1);
    EXPECT_EQ(memcmp(a->sprites[253], t253, 64), 0);
    EXPECT_TRUE(all_zero(a->sprites[255], 64));
  }
}

// A run list that fills bank $0F to its last byte: the last run is decoded
// and the list ends there, reading no header at $10:0000 or wrapped to $0F:0000.
TEST(NativeUiAtlas, RunListEndingAtTheBankEnd) {
  ArtRom rom;
  uint32_t h = 0x8000;
  auto header = [&](uint32_t t, uint32_t u) {
    rom.Set8(0x0F0000 | h, static_cast<uint8_t>(t));
    rom.Set8(0x0F0000 | (h + 1), static_cast<uint8_t>(u));
  };
  for (uint32_t i = 0; i < 16; i++, h += 2 + 63 * 32) header(63, 0);
  for (uint32_t i = 0; i < 3; i++, h += 2 + 16) header(0x80 | 1, 100 + i);  // 2-bit, one tile
  header(0x40 | 53, 200);  // 1-bit, 53 tiles: the last byte is $0F:FFFF
  uint8_t last[64];
  for (uint32_t i = 0; i < 64; i++) last[i] = (i % 3) ? 1 : 0;
  rom.Tile(0x0F0000 | (h + 2 + 52 * 8), 1, last);
  ASSERT_EQ(h + 2 + 53 * 8, 0x10000u);
  rom.Set8(0x0F0000, 0x01);  // a header that a wrapped read would find
  rom.Set8(0x0F0001, 250);
  struct Logged {
    ArtRom* rom;
    bool wrapped;
  } logged{&rom, false};
  auto read = [](void* user, uint32_t address) {
    Logged* l = static_cast<Logged*>(user);
    if ((address & 0xFF0000) == 0x0F0000 && (address & 0xFFFF) < 0x8000) l->wrapped = true;
    if ((address & 0xFF0000) == 0x100000) l->wrapped = true;
    return l->rom->Reader().read(l->rom, address);
  };
  auto a = std::make_unique<SorvexNativeUi>();
  ASSERT_EQ(SorvexNativeUiInit(a.get(), SorvexRomReader{read, &logged, 0}), 1);
  EXPECT_FALSE(logged.wrapped);
  for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(a->sprites[252][i], last[i] ? 8 : 0) << i;  // 1-bit: 0 or 8
}

TEST(NativeUiAtlas, BackgroundStreamCompleteOnlyWithAllEntries) {
  struct Case {
    const char* name;
    uint32_t row;  // the row whose repeat command is changed
    uint8_t command;
    bool single_entries;  // one entry per two stream bytes: the stream passes $0F:C0FF
    uint8_t complete;
  } cases[] = {{"whole stream", 0, 0x3E, false, 1},
               {"ends early", 100, 0x40, false, 0},
               {"a last run past 4096 entries is refused", 127, 0x3F, false, 0},
               {"stream read past $0F:C0FF", 0, 0x3E, true, 0}};
  for (const Case& c : cases) {
    ArtRom rom;
    rom.Set8(0x0FB8B0 + 3 * c.row + 2, c.command);
    if (c.single_entries) {
      for (uint32_t i = 0; i < 0x900; i += 2) {
        rom.Set8(0x0FB8B0 + i, 0);
        rom.Set8(0x0FB8B1 + i, 7);
      }
    }
    Atlas a;
    ASSERT_EQ(SorvexNativeUiInit(a.get(), rom.Reader()), 1);
    EXPECT_EQ(a->background_complete, c.complete) << c.name;
  }
  ArtRom rom;
  Atlas a;
  ASSERT_EQ(SorvexNativeUiInit(a.get(), rom.Reader()), 1);
  EXPECT_EQ(a->background[32 * 4 + 5], 0x0400 | 20);
  EXPECT_EQ(a->background[32 * 5 + 31], 21);
}

TEST(NativeUiAtlas, ReaderFlags15ReadTheHudTilesFromMachine0sPack) {
  ArtRom rom;
  uint8_t t[64];
  ArtIdTile(0xA5, 3, 1, t);
  rom.Tile(0x0CC000 + 16 * 4, 2, t, 2);  // machine 0 borrows group 2 with flag bit 0
  for (const uint8_t flags : {uint8_t{15}, uint8_t{14}}) {
    Atlas a;
    ASSERT_EQ(SorvexNativeUiInit(a.get(), rom.Reader(flags)), 1);
    EXPECT_EQ(a->pack_hud, flags == 15 ? 1 : 0);
    EXPECT_EQ(memcmp(a->tiles[256 + 4], t, 64) == 0, flags == 15) << int(flags);
    EXPECT_EQ(a->reader.flags, flags);
  }
}

TEST(NativeUiAtlas, LoaderSetsOnlyTheLoadedMachinesBitsAndStopsAtAnUnavailableOne) {
  ArtRom rom;
  rom.Pack(1);
  uint8_t t[64];
  ArtIdTile(0x5A, 15, 3, t);
  const uint32_t slot = SorvexMachineSlot(5);
  rom.Tile(0x108008 + kSorvexPackBlock * slot + 32 * 3, 4, t, 1);
  rom.Colour(0x108008 + kSorvexPackBlock * slot + 1408 + 2, ArtColour(0x777), 1);
  rom.Tile((0x08 + slot) << 16 | 0xE860, 4, t, 1);
  Atlas a;
  ASSERT_EQ(SorvexNativeUiInit(a.get(), rom.Reader()), 1);
  const std::vector<uint8_t> picture0(a->pictures[0], a->pictures[0] + sizeof a->pictures[0]);
  EXPECT_EQ(SorvexNativeUiLoadMachines(a.get(), rom.Reader()), 0);  // group 2's pack is missing
  EXPECT_EQ(a->loaded_mask, 0x00FF);
  EXPECT_EQ(memcmp(a->portraits[5][3], t, 64), 0);
  EXPECT_EQ(a->name_palettes[5][4], ArtWide(ArtColour(0x777)));
  EXPECT_EQ(memcmp(a->badges[5], t, 8), 0);  // badge tile 0's top row
  EXPECT_TRUE(all_zero(a->pictures[8], sizeof a->pictures[8]));
  EXPECT_EQ(memcmp(a->pictures[0], picture0.data(), picture0.size()), 0);
  rom.Pack(2);
  rom.Pack(3);
  EXPECT_EQ(SorvexNativeUiLoadMachines(a.get(), rom.Reader()), 1);
  EXPECT_EQ(a->loaded_mask, 0x0FFF);
  a->ready = 0;
  EXPECT_EQ(SorvexNativeUiLoadMachines(a.get(), rom.Reader()), 0);
}

TEST(NativeUiAtlas, SynthesisedBigLettersAndTitleLetters) {
  ArtRom rom;
  uint8_t columns[64];
  for (uint32_t i = 0; i < 64; i++) columns[i] = static_cast<uint8_t>(i % 8);  // value = column
  rom.Tile(0x0EE800 + 24 * 8, 3, columns);   // big 'I' top
  rom.Tile(0x0EE800 + 24 * 24, 3, columns);  // big 'I' bottom
  uint8_t m_source[64] = {};
  for (uint32_t r = 0; r < 8; r++) m_source[8 * r + 2] = 3;
  rom.Tile(0x0F8000 + 2 * (2 + 63 * 32) + 2 + 2 * 32 + 2 + 10 * 16, 2, m_source);  // sprite tile 138
  Atlas a;
  ASSERT_EQ(SorvexNativeUiInit(a.get(), rom.Reader()), 1);
  for (char letter : {'K', 'X', 'Z'}) {
    const uint8_t* g = a->big_letters[letter - 'A'];
    for (uint32_t c = 0; c < 8; c++) {
      // Rows 0 and 15 have no mask: only the pixels beside rows 1 and 14 take column 1 of the 'I'.
      EXPECT_EQ(g[c], (c <= 1 || c >= 6) ? 1 : 0) << letter << " row 0 col " << c;
      EXPECT_EQ(g[8 * 15 + c], (c <= 2 || c >= 5) ? 1 : 0) << letter << " row 15 col " << c;
    }
    EXPECT_EQ(g[8 * 1 + 0], 2);  // mask rows 1, 2 from source row 0: columns 0 and 7
    EXPECT_EQ(g[8 * 2 + 7], 2);
    EXPECT_EQ(g[8 * 1 + 3], 0);
    EXPECT_EQ(g[8 * 3 + 1], 2);
  }
  // Title 'M': column 2 rows 1..7 from sprite rows 3..7, shaded by the title 'I' (9), outlined by 5.
  const uint8_t* m = a->title['M' - 'A'];
  EXPECT_EQ(m[8 * 1 + 2], 9);
  EXPECT_EQ(m[8 * 7 + 2], 9);
  EXPECT_EQ(m[8 * 1 + 1], 5);
  EXPECT_EQ(m[8 * 0 + 3], 5);
  EXPECT_EQ(m[8 * 8 + 2], 5);
  EXPECT_EQ(m[8 * 9 + 2], 0);
  EXPECT_EQ(m[8 * 4 + 5], 0);
  // The 9-column 'V'.
  const auto& v = a->title_v;
  EXPECT_EQ(v[1][1], 9);
  EXPECT_EQ(v[1][7], 9);
  EXPECT_EQ(v[1][0], 5);
  EXPECT_EQ(v[1][8], 5);
  EXPECT_EQ(v[1][4], 0);
  EXPECT_EQ(v[0][1], 5);
  EXPECT_EQ(v[14][4], 10);  // 0x10: column 4, bottom half of the 'I'
  EXPECT_EQ(v[15][4], 5);
  EXPECT_EQ(v[15][0], 0);
}

// Every read goes through the reader, so a ROM of random bytes decodes
// without reading outside it or writing outside the record (ASan guards).
TEST(NativeUiAtlas, RandomRomsDecode) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; round++) {
    std::vector<uint8_t> bytes(1 << 20);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    auto read = [](void* user, uint32_t address) {
      const auto* v = static_cast<const std::vector<uint8_t>*>(user);
      return (*v)[(address * 2654435761u) % v->size()];
    };
    Atlas a;
    ASSERT_EQ(SorvexNativeUiInit(a.get(), SorvexRomReader{read, &bytes, static_cast<uint8_t>(round * 5)}), 1);
    SorvexNativeUiLoadMachines(a.get(), SorvexRomReader{read, &bytes, 0});
    for (uint32_t p = 0; p < 10; p++) EXPECT_LE(a->layout_counts[p], 64u);
  }
}

}  // namespace
