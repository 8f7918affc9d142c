// SHA-256 against FIPS 180-4 vectors, including one and two final blocks.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Pieces of any size give the one-shot digest; a file is digested in fixed
// blocks to the same value.
TEST(Sha256, StreamsAndFilesGiveTheOneShotDigest) {
  std::string text(3 * kDigestFileBlock + 17, 0);
  for (size_t i = 0; i < text.size(); i++) text[i] = (char)(i * 7 + (i >> 11));
  uint8_t want[32], got[32];
  sha256_compute(text.data(), text.size(), want);
  for (size_t piece : {1u, 63u, 64u, 65u, 4096u, 100000u}) {
    Sha256Stream s;
    ASSERT_TRUE(sha256_stream_begin(&s));
    for (size_t i = 0; i < text.size(); i += piece) sha256_stream_update(&s, text.data() + i, std::min(piece, text.size() - i));
    ASSERT_TRUE(sha256_stream_end(&s, got));
    EXPECT_EQ(memcmp(got, want, 32), 0) << piece;
  }
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  rewind(f);
  uint64_t bytes = 0;
  ASSERT_TRUE(sha256_stream_file(f, got, &bytes));
  fclose(f);
  EXPECT_EQ(bytes, text.size());
  EXPECT_EQ(memcmp(got, want, 32), 0);
}

}  // namespace
