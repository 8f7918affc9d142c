// The rule patch layout and the rule data file reader (see rule_table.h).
#include "game/features/rule_table.h"

#include <cstdio>
#include <cstring>

namespace {

// Tuning rows (P1-P3 share the offsets).
constexpr RulePatchPlace kTuning0[] = {
    {0x10F6, 1}, {0x123A, 1},   {0x124A, 1},    {0x124E, 1},    {0x1258, 1}, {0x1411, 1}, {0x14B7, 2}, {0x14C2, 4},
    {0x14D4, 1}, {0x16F6, 1},   {0x185F, 1},    {0x1876, 1},    {0x188F, 1}, {0x194A, 1}, {0x389A, 2}, {0x38F0, 1},
    {0x3D0E, 2}, {0x3D13, 2},   {0x3DDE, 2},    {0x3DED, 2},    {0x5411, 1}, {0x6335, 1}, {0x64B0, 2}, {0x7078, 1},
    {0x7A36, 1}, {0x7A79, 120}, {0x149AB, 328}, {0x17B20, 117}, {0x181A5, 1}};
// The satellite edition lacks four of them (0x5411, 0x6335, 0x7078, 0x7A36).
constexpr RulePatchPlace kTuning1[] = {{0x10F6, 1}, {0x123A, 1},   {0x124A, 1},    {0x124E, 1},    {0x1258, 1},
                                      {0x1411, 1}, {0x14B7, 2},   {0x14C2, 4},    {0x14D4, 1},    {0x16F6, 1},
                                      {0x185F, 1}, {0x1876, 1},   {0x188F, 1},    {0x194A, 1},    {0x389A, 2},
                                      {0x38F0, 1}, {0x3D0E, 2},   {0x3D13, 2},    {0x3DDE, 2},    {0x3DED, 2},
                                      {0x64B0, 2}, {0x7A79, 120}, {0x149AB, 328}, {0x17B20, 117}, {0x181A5, 1}};
// The four places below 0x60000 are the same in the three boost rows, so a boost row copied later
// takes them over from an earlier one. The last block has an offset of its own in each profile.
constexpr RulePatchPlace kBoostP1[] = {{0x3E, 4}, {0x791, 4}, {0x382F, 6}, {0x5EC94, 12}, {0x198000, 227}};
constexpr RulePatchPlace kBoostP2[] = {{0x3E, 4}, {0x791, 4}, {0x382F, 6}, {0x5EC94, 12}, {0x1A0000, 212}};
constexpr RulePatchPlace kBoostP3[] = {{0x3E, 4}, {0x791, 4}, {0x382F, 6}, {0x5EC94, 12}, {0x1A8000, 227}};
// The blocks at 0x468C and 0x87000 differ in length between the profiles (180, 187 and 164 bytes
// at 0x468C). A shorter row copied over a longer one would leave the tail of the longer one in
// place.
constexpr RulePatchPlace kExhaustP1[] = {{0x3E98, 6},   {0x4516, 2},  {0x4597, 2},   {0x45AE, 2},
                                        {0x468C, 180}, {0x4762, 26}, {0x87000, 286}};
constexpr RulePatchPlace kExhaustP2[] = {{0x3E98, 6},   {0x4516, 2},  {0x4597, 2},   {0x45AE, 2},
                                        {0x468C, 187}, {0x4762, 26}, {0x87000, 312}};
constexpr RulePatchPlace kExhaustP3[] = {{0x3E98, 6},   {0x4516, 2},  {0x4597, 2},   {0x45AE, 2},
                                        {0x468C, 164}, {0x4762, 26}, {0x87000, 234}};
// The satellite rows carry only the 0x87000 block, at the length the base row of the same profile
// gives it.
constexpr RulePatchPlace kExhaustP1Sat[] = {{0x87000, 286}};
constexpr RulePatchPlace kExhaustP2Sat[] = {{0x87000, 312}};
constexpr RulePatchPlace kExhaustP3Sat[] = {{0x87000, 234}};
constexpr RulePatchPlace kRow9[] = {{0x52C2, 2}};
constexpr RulePatchPlace kRow10[] = {{0x1829, 5}, {0x1842, 5}, {0x1D0000, 28}};
constexpr RulePatchPlace kRow11[] = {{0x3E02, 4}, {0x1D8000, 128}};
constexpr RulePatchPlace kRow11Sat[] = {{0x3E02, 4}, {0x1D8000, 134}};
constexpr RulePatchPlace kRow12[] = {{0x3C6D, 5}};
constexpr RulePatchPlace kRow13[] = {{0x3D1A, 4}, {0x1E8000, 26}};
constexpr RulePatchPlace kRow14[] = {{0x3CAB, 3}, {0x3CB9, 3}, {0x3CE3, 3}, {0x3CF1, 3}};
// This row overlaps the tuning rows: 0x17B20 spans 235 bytes against their 117, the 29 bytes at
// 0x14AD6 end at 0x14AF3 just as the tuning block from 0x149AB does, and 0x5410, 0x6334 and 0x7077
// cover single tuned bytes. Whichever row is copied last wins there, so the order of application
// matters.
constexpr RulePatchPlace kRow15[] = {{0x19A9, 10},  {0x2C15, 5},    {0x2C1D, 5},  {0x5410, 5},    {0x5556, 5},
                                    {0x5568, 3},   {0x5580, 3},    {0x5598, 3},  {0x55AF, 3},    {0x55B8, 3},
                                    {0x55C1, 3},   {0x55CE, 3},    {0x6334, 5},  {0x69A9, 6},    {0x7077, 5},
                                    {0x14AD6, 29}, {0x17B20, 235}, {0x17FDA, 4}, {0x1F8000, 186}};
constexpr RulePatchPlace kRow17[] = {{0x1968, 5}, {0x208000, 26}};
constexpr RulePatchPlace kRow20[] = {{0x1E4A, 2}};
constexpr RulePatchPlace kRow21[] = {{0x3BD2, 8}};
constexpr RulePatchPlace kRow24[] = {{0x6, 6}, {0x788A, 5}, {0x78AD, 5}, {0x141CC, 241}};

// A row that is never applied has a null pointer with count 0. Code that loops up to count
// therefore never touches the pointer.
struct RowRef {
  const RulePatchPlace* patches;
  uint32_t count;
};
// The argument must be the array itself, as the count comes from its sizeof; a pointer would give
// a wrong count.
#define ROW(a) \
  { a, sizeof a / sizeof a[0] }
#define NONE \
  { nullptr, 0 }
// Rows 16, 18, 19, 22, 23 and 25 are never applied: the rule hooks handle
// what they patched, or their rules are retired.
// clang-format off
constexpr RowRef kRows[2][kRuleRowsPerEdition] = {
    {ROW(kTuning0), ROW(kTuning0), ROW(kTuning0),           // 0-2 tuning P1-P3
     ROW(kBoostP1), ROW(kBoostP2), ROW(kBoostP3),           // 3-5 boost
     ROW(kExhaustP1), ROW(kExhaustP2), ROW(kExhaustP3),     // 6-8 exhaust
     ROW(kRow9), ROW(kRow10), ROW(kRow11), ROW(kRow12),     // 9-15: rule bits 3-9
     ROW(kRow13), ROW(kRow14), ROW(kRow15),
     NONE, ROW(kRow17), NONE, NONE,                         // 16-19: bit 11 is row 17
     ROW(kRow20), ROW(kRow21), NONE, NONE, ROW(kRow24),     // 20-24: bits 13, 14, 17
     NONE},
    {ROW(kTuning1), ROW(kTuning1), ROW(kTuning1),
     ROW(kBoostP1), ROW(kBoostP2), ROW(kBoostP3),
     ROW(kExhaustP1Sat), ROW(kExhaustP2Sat), ROW(kExhaustP3Sat),
     ROW(kRow9), ROW(kRow10), ROW(kRow11Sat), ROW(kRow12),
     ROW(kRow13), ROW(kRow14), ROW(kRow15),
     NONE, ROW(kRow17), NONE, NONE,
     ROW(kRow20), ROW(kRow21), NONE, NONE, ROW(kRow24),
     NONE},
};
// clang-format on
#undef ROW
#undef NONE

// Runs at compile time for the assertion below. Edition 0 adds up to 163 patches and edition 1 to
// 133, together 296.
constexpr uint32_t total_patches() {
  uint32_t n = 0;
  for (const auto& edition : kRows)
    for (const RowRef& r : edition) n += r.count;
  return n;
}

// The top byte is widened before its shift, because a byte of 0x80 or more shifted by 24 as a
// plain int would not fit. Reading byte by byte also works at any alignment and on any host byte
// order.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

constexpr char kMagic[8] = {'S', 'V', 'R', 'U', 'L', 'E', '1', 0};

}  // namespace

// A patch added to or removed from a row stops the build until kRulePatchTotal follows. The parser
// compares the count in the file with that constant and fills one pointer per patch, so the two
// must agree.
static_assert(total_patches() == kRulePatchTotal);

RuleRowLayout rule_row_layout(uint32_t edition, uint32_t row) {
  if (edition > 1 || row >= kRuleRowsPerEdition) return {nullptr, 0, 0};
  uint32_t first = 0;
  // Walks the rows in file order as one flat list, 26 to an edition, and adds up the patches
  // before the wanted row. Edition 1 row 0 passes the 26 rows of edition 0 and gets first = 163;
  // edition 0 row 3 gets 3 * 29 = 87.
  for (uint32_t i = 0; i < edition * kRuleRowsPerEdition + row; i++)
    first += kRows[i / kRuleRowsPerEdition][i % kRuleRowsPerEdition].count;
  return {kRows[edition][row].patches, kRows[edition][row].count, first};
}

// The table leads and the file must follow it record by record. The pointers stored in bytes refer
// into data, so data must outlive them, and bytes needs room for kRulePatchTotal entries. After a
// failure some entries may already be filled and must not be used; msg is written only on failure.
bool rule_data_parse(const uint8_t* data, size_t size, const uint8_t** bytes, char* msg, size_t msg_size) {
  // The size test comes first so that the 8 magic bytes and the count behind them can be read.
  if (!data || size < 12 || memcmp(data, kMagic, sizeof kMagic) != 0) {
    snprintf(msg, msg_size, "is not a rule data file (magic \"SVRULE1\")");
    return false;
  }
  if (le32(data + 8) != kRulePatchTotal) {
    snprintf(msg, msg_size, "announces %u patches, not %u", le32(data + 8), kRulePatchTotal);
    return false;
  }
  size_t at = 12;
  uint32_t index = 0;
  for (uint32_t edition = 0; edition < 2; edition++) {
    for (uint32_t row = 0; row < kRuleRowsPerEdition; row++) {
      const RowRef& r = kRows[edition][row];
      for (uint32_t k = 0; k < r.count; k++, index++) {
        const RulePatchPlace& want = r.patches[k];
        // The position never passes size, so this subtraction cannot wrap, whereas adding to the
        // position could.
        if (size - at < 12) {
          snprintf(msg, msg_size, "ends before patch %u", index);
          return false;
        }
        const uint8_t* h = data + at;
        // A record must repeat the table's edition, row, offset and length exactly; the first one
        // has to say edition 0, row 0, 0x10F6, 1. Offsets from the file are thus never used unless
        // they equal those of the table.
        if (h[0] != edition || h[1] != row || h[2] || h[3] || le32(h + 4) != want.offset ||
            le32(h + 8) != want.length) {
          snprintf(msg, msg_size, "patch %u is not edition %u row %u at 0x%X+%u", index, edition, row, want.offset,
                   want.length);
          return false;
        }
        at += 12;
        if (size - at < want.length) {
          snprintf(msg, msg_size, "ends inside patch %u", index);
          return false;
        }
        bytes[index] = data + at;
        at += want.length;
      }
    }
  }
  // Leftover bytes mean that the file does not belong to this table, so it is refused as a whole.
  if (at != size) {
    snprintf(msg, msg_size, "has %zu bytes after the last patch", size - at);
    return false;
  }
  return true;
}
