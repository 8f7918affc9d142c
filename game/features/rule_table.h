// The layout of the rule patch rows: for each edition (0 the base game, 1 the
// satellite edition) and row, the image offsets and lengths of its patches,
// and the reader of the rule data file that carries their bytes. The bytes
// themselves are an optional build input, never part of the source tree.
// This unit needs nothing but the C library, so the build's checker of that
// input compiles it as well.
//
// Rule data file, all integers little-endian:
//   8 bytes  "SVRULE1" and a zero byte
//   u32      patch count (kRulePatchTotal)
//   then, in table order (edition 0 rows 0-25, then edition 1), one record
//   per patch: u8 edition, u8 row, u16 zero, u32 offset, u32 length, bytes.
// Rows the rules never apply carry no records.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kRuleRowsPerEdition = 26;
constexpr uint32_t kRuleImageSize = 0x400000;  // every patch lies below 4 MiB

struct RulePatchPlace {
  uint32_t offset;
  uint32_t length;
};

struct RuleRowLayout {
  const RulePatchPlace* patches;
  uint32_t count;
  uint32_t first;  // index of its first patch in table order
};

// Patches of every applied row of both editions.
constexpr uint32_t kRulePatchTotal = 296;

// The row's layout; rows outside the table give an empty row.
RuleRowLayout rule_row_layout(uint32_t edition, uint32_t row);

// Checks a rule data file against the table. On success bytes[i] points at
// the data of patch i (table order) inside data; on failure msg says why.
bool rule_data_parse(const uint8_t* data, size_t size, const uint8_t** bytes, char* msg, size_t msg_size);
