// SHA-256 against FIPS 180-4 vectors, including one and two final blocks.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string hex_of(const std::string& msg) {
  uint8_t d[32];
  sha256_compute(msg.data(), msg.size(), d);
  char h[65];
  sha256_hex(d, h);
  return h;
}

TEST(Sha256, StandardVectors) {
  struct Case {
    std::string msg;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits, so two final blocks.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_of(c.msg), c.hex) << c.msg.size();
}

TEST(Sha256, BlockFunctionIsTheFirstRound) {
  // One padded block of "abc" through sha256_block gives the digest words.
  uint8_t block[64] = {'a', 'b', 'c', 0x80};
  block[63] = 24;
  uint32_t st[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  sha256_block(st, block);
  EXPECT_EQ(st[0], 0xba7816bfu);
  EXPECT_EQ(st[7], 0xf20015adu);
}

}  // namespace
