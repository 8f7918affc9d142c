// Machine catalog: the twelve-row table, roster movement, profiles,
// availability and the group-reader wrapping.
#include "game/versus/race/sorvex_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/versus/versus_fixtures.h"

namespace {

struct CatalogRow {
  const char* name;
  uint32_t group, slot, position;
};

TEST(SorvexMachineCatalog, TwelveRowsWithNamesGroupsSlotsAndRosterPositions) {
  // Rows stand in machine number order, which is not roster order. Groups 2 and 3 have two
  // machines each, in slots 1, 3 and 0, 2, so a slot cannot be worked out as m % 4.
  const CatalogRow rows[12] = {
      {"COBALT WREN", 0, 0, 4},  {"MOSS IBEX", 0, 1, 10},   {"SAFFRON HARE", 0, 2, 5}, {"CRIMSON MANTA", 0, 3, 11},
      {"SLATE OWL", 1, 0, 0},    {"RUST KESTREL", 1, 1, 2}, {"BRIGHT VANE", 1, 2, 1},  {"GRIM KEEL", 1, 3, 3},
      {"V. JASPER", 2, 1, 6},    {"SABLE OX", 2, 3, 7},     {"PEARL LYNX", 3, 0, 8},   {"SCARLET ORYX", 3, 2, 9},
  };
  for (uint32_t m = 0; m < 12; m++) {
    SCOPED_TRACE(m);
    EXPECT_STREQ(SorvexMachineName(m), rows[m].name);
    EXPECT_EQ(SorvexMachineGroup(m), rows[m].group);
    EXPECT_EQ(SorvexMachineSlot(m), rows[m].slot);
    EXPECT_EQ(SorvexMachineIndex(m), rows[m].position);
    EXPECT_EQ(SorvexMachineAt(rows[m].position), m);
    // A roster position wraps at 12, so callers may step past the end.
    EXPECT_EQ(SorvexMachineAt(rows[m].position + 12), m);
  }
  EXPECT_STREQ(SorvexMachineName(12), "");
  EXPECT_EQ(SorvexMachineGroup(12), 0u);
  EXPECT_EQ(SorvexMachineSlot(200), 0u);
  // An unknown machine reports the group, slot and position of machine 0, here 4.
  EXPECT_EQ(SorvexMachineIndex(12), 4u);
}

uint32_t machine_named(const char* name) {
  for (uint32_t m = 0; m < 12; m++)
    if (std::string(SorvexMachineName(m)) == name) return m;
  // 99 is no machine number, so a misspelt name in a case cannot match a move's result.
  return 99;
}

// The grid has three columns of four, filled downwards: column = position / 4, row = position % 4.
// Up and Down wrap inside a column, Left and Right keep the row, and Select goes to the next
// position of all twelve. From position 0, Left therefore lands on 8 and Right on 4.
TEST(SorvexMachineCatalog, SelectionMovesOverTheRosterGrid) {
  struct Case {
    const char* from;
    uint32_t pressed;
    const char* to;
    // -1 for Left, 1 for Right and Select, 0 for vertical moves and for no press.
    int32_t direction;
  };
  const Case cases[] = {
      {"SLATE OWL", kSorvexPadUp, "GRIM KEEL", 0},
      {"SLATE OWL", kSorvexPadLeft, "PEARL LYNX", -1},
      {"SLATE OWL", kSorvexPadRight, "COBALT WREN", 1},
      {"SLATE OWL", kSorvexPadDown, "BRIGHT VANE", 0},
      {"SLATE OWL", kSorvexPadUp | kSorvexPadDown, "GRIM KEEL", 0},        // Up wins
      {"SLATE OWL", kSorvexPadLeft | kSorvexPadRight, "PEARL LYNX", -1},  // Left wins
      {"CRIMSON MANTA", kSorvexPadSelect, "SLATE OWL", 1},                 // 11 wraps to 0
      {"SLATE OWL", kSorvexPadSelect | kSorvexPadLeft, "BRIGHT VANE", 1},  // Select first
      {"SCARLET ORYX", kSorvexPadRight, "BRIGHT VANE", 1},  // column 2 wraps to 0
      {"GRIM KEEL", kSorvexPadDown, "SLATE OWL", 0},
      {"MOSS IBEX", 0, "MOSS IBEX", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    // No case expects 55, so this shows that the direction is written even when nothing moves.
    int32_t direction = 55;
    EXPECT_EQ(SorvexMachineMove(machine_named(c.from), c.pressed, &direction), machine_named(c.to));
    EXPECT_EQ(direction, c.direction);
  }
  int32_t direction = 7;
  EXPECT_EQ(SorvexMachineMove(40, 0, &direction), 0u);  // an unknown machine comes back as machine 0
  EXPECT_EQ(direction, 0);
  // Machine 40 counts as machine 0 at position 4, and Select moves on to position 5.
  EXPECT_EQ(SorvexMachineMove(40, kSorvexPadSelect, &direction), machine_named("SAFFRON HARE"));
}

// Flag bit m matters for machines 0 to 3 only: clear gives profile 0, set gives 2 for an even
// machine and 3 for an odd one. The others have their own group whatever the flags are.
TEST(SorvexMachineCatalog, ProfileFollowsTheReaderFlags) {
  const SorvexRomReader all{nullptr, nullptr, 15}, none{nullptr, nullptr, 0}, some{nullptr, nullptr, 0x5};
  const uint32_t with_all[12] = {2, 3, 2, 3, 1, 1, 1, 1, 2, 2, 3, 3};
  const uint32_t with_none[12] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3};
  for (uint32_t m = 0; m < 12; m++) {
    EXPECT_EQ(SorvexMachineProfile(all, m), with_all[m]) << m;
    EXPECT_EQ(SorvexMachineProfile(none, m), with_none[m]) << m;
  }
  // 0x5 sets bits 0 and 2, so machines 0 and 2 change profile and machine 1 keeps profile 0.
  EXPECT_EQ(SorvexMachineProfile(some, 0), 2u);
  EXPECT_EQ(SorvexMachineProfile(some, 1), 0u);
  EXPECT_EQ(SorvexMachineProfile(some, 2), 2u);
  EXPECT_EQ(SorvexMachineProfile(all, 12), 0u);
}

// These three bytes are what the availability check needs to find in a group's image.
void mark_group_image(FakeRom* rom, uint32_t image) { rom->Fill(image, 0x00FA7A, {29, 58, 87}); }

TEST(SorvexMachineCatalog, AvailabilityNeedsTheGroupImage) {
  FakeRom rom;
  mark_group_image(&rom, 0);
  for (uint32_t m = 0; m < 12; m++) {
    EXPECT_EQ(SorvexMachineAvailable(rom.Reader(0), m), m < 4) << m;  // images 1-3 missing
    // With all flags set, machines 0 to 3 read groups 2 and 3, so the marked image 0 no longer
    // helps them.
    EXPECT_FALSE(SorvexMachineAvailable(rom.Reader(15), m)) << m;
  }
  for (uint32_t image = 1; image < 4; image++) mark_group_image(&rom, image);
  for (uint32_t m = 0; m < 12; m++) EXPECT_TRUE(SorvexMachineAvailable(rom.Reader(15), m)) << m;
  // One wrong byte in group 3's image takes its machines away.
  rom.Set8(3, 0x00FA7C, 86);
  // The profile decides, not the machine number: under flags 15, machines 1 and 3 are lost along
  // with 10 and 11.
  for (uint32_t m = 0; m < 12; m++)
    EXPECT_EQ(SorvexMachineAvailable(rom.Reader(15), m), SorvexMachineProfile(rom.Reader(15), m) != 3) << m;
  // Machine 12 is refused although its fallback profile 0 has a marked image.
  EXPECT_FALSE(SorvexMachineAvailable(rom.Reader(0), 12));
  const SorvexRomReader no_callback{nullptr, &rom, 0};
  for (uint32_t m = 0; m < 12; m++) EXPECT_FALSE(SorvexMachineAvailable(no_callback, m)) << m;
}

TEST(SorvexMachineCatalog, GroupReaderAddressesItsImage) {
  std::vector<uint32_t> log;
  FakeRom rom;
  rom.SetLog(&log);
  rom.Set8(2, 0x00FA91, 0x5A);
  // The wrapper stores the inner reader and the group, which do not fit in the reader itself, so
  // it must outlive the tables made from it.
  SorvexGroupReader wrapper;
  SorvexRomReader tables;
  SorvexMachineTables(&tables, &wrapper, rom.Reader(15), 0);  // stock 0 reads group 2
  EXPECT_TRUE(SorvexMachineIsGroupReader(tables));
  EXPECT_EQ(tables.flags, 15);
  // Whatever image bits the caller puts in, the read goes to group 2.
  EXPECT_EQ(SorvexRomRead8(tables, 0x03'00FA91), 0x5A);
  ASSERT_EQ(log.size(), 1u);
  // The log entry carries the image in the bits above 24: the 3 asked for has been replaced by 2,
  // not combined with it.
  EXPECT_EQ(log[0], (2u << 24) | 0x00FA91u);
  // Group 0 is the plain reader.
  SorvexRomReader plain;
  SorvexMachineTables(&plain, &wrapper, rom.Reader(0), 1);
  // For group 0 the result calls the ROM directly and leaves the wrapper out.
  EXPECT_EQ(plain.read, rom.Reader(0).read);
  EXPECT_EQ(plain.user, &rom);
}

// Comparing the user pointers also tells whether two readers share the same wrapper storage.
bool same_reader(const SorvexRomReader& a, const SorvexRomReader& b) {
  return a.read == b.read && a.user == b.user && a.flags == b.flags;
}

TEST(SorvexMachineCatalog, TablesTwiceGiveAnEqualReaderAndForeignGroupsAreUnwrapped) {
  FakeRom rom;
  // Images 1 and 3 hold their own number at this address, so one read shows which group answered.
  rom.Set8(1, 0x00FA81, 1);
  rom.Set8(3, 0x00FA81, 3);
  SorvexGroupReader w1, w2;
  SorvexRomReader first, second, again;
  SorvexMachineTables(&first, &w1, rom.Reader(0), 5);
  SorvexMachineTables(&second, &w1, rom.Reader(0), 5);
  EXPECT_TRUE(same_reader(first, second));
  // An already-wrapped reader of the same group is copied unchanged.
  SorvexMachineTables(&again, &w2, first, 5);
  // The copy still points at w1; w2 plays no part in it.
  EXPECT_TRUE(same_reader(again, first));
  // Of another group: unwrapped first, then wrapped for machine 10 (group 3),
  // also when the wrapper storage is the one it came from.
  SorvexRomReader other;
  // Here w1 is both source and target, so its inner reader has to be taken out before the storage
  // is filled again.
  SorvexMachineTables(&other, &w1, first, 10);
  EXPECT_EQ(w1.group, 3u);
  EXPECT_EQ(w1.inner.user, &rom);
  // Wrappers do not nest: the inner reader is the plain one, so the read below meets a single
  // change of group.
  EXPECT_FALSE(SorvexMachineIsGroupReader(w1.inner));
  EXPECT_EQ(SorvexRomRead8(other, 0x00FA81), 3);
  // Unwrapped to the plain reader for a stock machine.
  SorvexRomReader stock;
  // With flags 0, machine 2 has profile 0, so the wrapper comes off and nothing replaces it.
  SorvexMachineTables(&stock, &w2, other, 2);
  EXPECT_FALSE(SorvexMachineIsGroupReader(stock));
  EXPECT_EQ(stock.user, &rom);
}

}  // namespace
