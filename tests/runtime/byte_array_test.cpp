// The string copy and the growable byte buffer's growth rule.
#include "runtime/byte_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Checks that StrSet can replace or clear a string slot, and how the byte buffer's capacity moves
// as data is appended, resized and destroyed.
TEST(UtilText, StrSetReplacesAndClears) {
  char* slot = nullptr;
  StrSet(&slot, "first");
  StrSet(&slot, "second");
  EXPECT_STREQ(slot, "second");
  StrSet(&slot, nullptr);
  EXPECT_EQ(slot, nullptr);
}

TEST(UtilByteArray, GrowthRule) {
  ByteArray a = {};
  std::vector<uint64_t> caps;
  for (int i = 0; i < 70; i++) {
    uint8_t b = (uint8_t)i;
    ByteArray_AppendData(&a, &b, 1);
    if (caps.empty() || caps.back() != a.capacity) caps.push_back(a.capacity);
  }
  // A full buffer grows to capacity + capacity / 2 + 8 in whole numbers: 0 gives 8, 8 gives 20, 65
  // gives 65 + 32 + 8 = 105.
  EXPECT_EQ(caps, (std::vector<uint64_t>{8, 20, 38, 65, 105}));
  EXPECT_EQ(a.size, 70u);
  EXPECT_EQ(a.data[69], 69);
  ByteArray_AppendData(&a, std::vector<uint8_t>(500).data(), 500);
  EXPECT_EQ(a.capacity, 570u);  // the needed size beats 105 + 52 + 8
  ByteArray_Resize(&a, 3);
  EXPECT_EQ(a.size, 3u);
  EXPECT_EQ(a.capacity, 570u);
  ByteArray_Destroy(&a);
  EXPECT_EQ(a.data, nullptr);
}
}  // namespace
