// The game's HDMA line stepper over a fake bus: plain, repeat and $80 entries,
// patterns and register wrap, indirect tables, the end entry, open-bus
// passing and inactive channels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/hdma_line.h"

namespace {

// Keeps the stepper's bus traffic for inspection: each write as text, and for each read the
// open-bus value passed in. The fixture zero-initialises it, so table bytes a test leaves unset
// read as 0, the end entry.
struct FakeBus {
  uint8_t mem[0x20000];  // banks 0 and 1
  std::vector<std::string> writes;
  std::vector<uint8_t> open_seen;
};

uint8_t fake_read(void* ctx, uint32_t address, uint8_t open_bus) {
  FakeBus* b = static_cast<FakeBus*>(ctx);
  b->open_seen.push_back(open_bus);
  // The mask keeps the index inside the two banks, whatever the upper address bits hold.
  return b->mem[address & 0x1FFFF];
}

void fake_write(void* ctx, uint8_t reg, uint8_t value) {
  char text[16];
  snprintf(text, sizeof text, "%02x=%02x", reg, value);
  static_cast<FakeBus*>(ctx)->writes.push_back(text);
}

struct HdmaLineTest : ::testing::Test {
  FakeBus bus{};
  SorvexHdmaBus record{fake_read, fake_write, &bus, 0};
  // Lines until the channel ends (at most 300), each line's writes joined.
  std::vector<std::string> Run(SorvexHdmaChannel c) {
    // The channel is a copy, so stepping it leaves the caller's unchanged. The call that reads the
    // end entry still adds a line, which is why expected lists close with an empty string.
    std::vector<std::string> lines;
    for (int i = 0; i < 300 && c.active; i++) {
      // Without this, each joined string would repeat the writes of the lines before it.
      bus.writes.clear();
      SorvexHdmaLine(&c, &record);
      std::string joined;
      for (const std::string& w : bus.writes) joined += (joined.empty() ? "" : " ") + w;
      lines.push_back(joined);
    }
    return lines;
  }
};

TEST_F(HdmaLineTest, PlainEntryWritesOnceAndWaitsRepeatEntryWritesEveryLine) {
  const uint8_t table[] = {3, 0x11, 0x82, 0x21, 0x22, 0};
  memcpy(bus.mem + 0x100, table, sizeof table);
  // Count 3 writes 0x11 and waits two lines. 0x82 is the repeat bit over a count of 2, so 0x21 and
  // 0x22 go out on successive lines. The 0 ends the channel on the sixth.
  const std::vector<std::string> lines = Run({0x100, 0, 0, 0, 0, 0x0D, 0, 0, 1});
  const std::vector<std::string> expected = {"0d=11", "", "", "0d=21", "0d=22", ""};
  EXPECT_EQ(lines, expected);
}

// $80 transfers once and becomes $7F: the repeat bit counts down with the rest.
TEST_F(HdmaLineTest, EntryOf80TransfersOnceThenWaits127Lines) {
  const uint8_t table[] = {0x80, 0x11, 0x01, 0x22, 0};
  memcpy(bus.mem + 0x100, table, sizeof table);
  const std::vector<std::string> lines = Run({0x100, 0, 0, 0, 0, 0x26, 0, 0, 1});
  // 130 is 128 lines for the first entry, one for the second and one for the end entry. It must
  // hold before the indexing below, which has no bounds check.
  ASSERT_EQ(lines.size(), 130u);
  EXPECT_EQ(lines[0], "26=11");
  for (int i = 1; i < 128; i++) EXPECT_EQ(lines[i], "") << "line " << i + 1;
  EXPECT_EQ(lines[128], "26=22") << "the next entry on line 129";
}

TEST_F(HdmaLineTest, CounterPatternAndRegisterWrapCases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> table;
    uint8_t mode, b_register;
    std::vector<std::string> expected;  // writes per line until the channel ends
  };
  const Case cases[] = {
      {"0x05 pattern 0: first of five lines, next entry on the sixth",
       {0x05, 0x11, 0x01, 0x22, 0},
       0,
       0x0D,
       {"0d=11", "", "", "", "", "0d=22", ""}},
      {"0x83 pattern 1: two bytes on each of three lines",
       {0x83, 0xA1, 0xA2, 0xB1, 0xB2, 0xC1, 0xC2, 0},
       1,
       0x18,
       {"18=a1 19=a2", "18=b1 19=b2", "18=c1 19=c2", ""}},
      {"B-bus 0xFF pattern 4 wraps in the low byte",
       {0x01, 1, 2, 3, 4, 0},
       4,
       0xFF,
       {"ff=01 00=02 01=03 02=04", ""}},
  };
  for (const Case& c : cases) {
    memset(bus.mem, 0, sizeof bus.mem);
    memcpy(bus.mem + 0x100, c.table.data(), c.table.size());
    EXPECT_EQ(Run({0x100, 0, 0, 0, c.mode, c.b_register, 0, 0, 1}), c.expected) << c.name;
  }
}

TEST_F(HdmaLineTest, EndEntryLeavesLaterCallsSilent) {
  // The bytes after the zero would transfer data if the stepper read on, so a missed end shows up
  // as writes.
  const uint8_t table[] = {0x00, 0x11, 0x01, 0x22};
  memcpy(bus.mem + 0x100, table, sizeof table);
  SorvexHdmaChannel c{0x100, 0, 0, 0, 0, 0x0D, 0, 0, 1};
  SorvexHdmaLine(&c, &record);
  EXPECT_EQ(c.active, 0);
  // Taken after the ending call, so that call's own reads do not count against the four later
  // ones.
  const size_t reads = bus.open_seen.size();
  for (int i = 0; i < 4; i++) SorvexHdmaLine(&c, &record);
  EXPECT_TRUE(bus.writes.empty());
  EXPECT_EQ(bus.open_seen.size(), reads) << "a finished channel reads nothing";
}

TEST_F(HdmaLineTest, IndirectTableReadsDataFromTheIndirectBankWithThePattern) {
  const uint8_t table[] = {0x81, 0x00, 0x02, 0};  // one line, data at $01:0200
  memcpy(bus.mem + 0x100, table, sizeof table);
  const uint8_t data[] = {0xA1, 0xA2, 0xA3, 0xA4};
  // The pointer bytes 0x00, 0x02 are little-endian 0x0200, and indirect bank 1 puts the data at
  // index 0x10200.
  memcpy(bus.mem + 0x10200, data, sizeof data);
  // Pattern 3 writes two bytes to each of two registers.
  const std::vector<std::string> lines = Run({0x100, 0, 0, 1, 3, 0x0D, 0, 1, 1});
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "0d=a1 0d=a2 0e=a3 0e=a4");
  EXPECT_EQ(bus.open_seen[1], 0x81) << "each read passes the last byte as open bus";
}

TEST_F(HdmaLineTest, InactiveChannelDoesNothing) {
  // With a live count here, a stepper that ignored the cleared active field would read and write.
  bus.mem[0x100] = 1;
  SorvexHdmaChannel c{0x100, 0, 0, 0, 0, 0x0D, 0, 0, 0};
  SorvexHdmaLine(&c, &record);
  EXPECT_TRUE(bus.writes.empty());
  EXPECT_TRUE(bus.open_seen.empty());
}

}  // namespace
