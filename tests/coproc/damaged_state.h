// Shared check of the chips' state mend: a block with one damaged byte is
// refused (the stream fails) and the chip that read it stays as it was.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/saveload.h"

struct DamageCase {
  const char* what;
  size_t offset;  // within the saved bytes
  uint8_t value;
};

// Chip: a fixture owning a fresh chip; save(chip) answers its saved bytes;
// load(chip, handler) reads a block into it.
template <class Chip, class Save, class Load>
void expect_damaged_blocks_refused(const std::vector<uint8_t>& good, const std::vector<DamageCase>& cases, Save save,
                                   Load load) {
  for (const DamageCase& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.offset] = c.value;
    Chip chip;
    const std::vector<uint8_t> before = save(chip);
    SaveLoadHandler h = saveload_memory_load(bad.data(), bad.size());
    load(chip, &h);
    EXPECT_TRUE(h.failed) << c.what;
    EXPECT_EQ(save(chip), before) << c.what;
  }
}
