// Guarded snapshot envelope: identity rule, building, and every refusal.
#include "runtime/snapshot_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the guarded snapshot envelope: a 48-byte header with magic, length and identity, then the
// payload, then 4 more bytes. make_guarded leaves room for the header, copies the payload behind
// it and lets snes_snapshot_guard_finish complete the envelope in place. The tests pass such a
// buffer, or a damaged copy, to snes_snapshot_guard_open, which returns 1 and hands back a pointer
// and a length, or returns 0.
std::vector<uint8_t> make_guarded(const std::vector<uint8_t>& payload, const char* id) {
  std::vector<uint8_t> buf(payload.size() + kSnapshotGuardOverhead);
  memcpy(buf.data() + kSnapshotGuardHeaderSize, payload.data(), payload.size());
  uint64_t n = snes_snapshot_guard_finish(buf.data(), buf.size(), payload.size(), id);
  EXPECT_EQ(n, buf.size());
  return buf;
}

TEST(SnapshotGuard, IdentityRule) {
  // The identity field spans header bytes 16 to 47, so 31 characters and their terminator just
  // fill its 32 bytes.
  std::string s31(31, 'x'), s32(32, 'x');
  EXPECT_TRUE(snes_snapshot_guard_identity_valid(s31.c_str()));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(s32.c_str()));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(""));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(nullptr));
  EXPECT_TRUE(snes_snapshot_guard_identity_valid("v"));
}

TEST(SnapshotGuard, FinishLayoutAndSizes) {
  std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
  std::vector<uint8_t> g = make_guarded(payload, "versus-2p");
  EXPECT_EQ(0, memcmp(g.data(), "RSGUARD\x01", 8));
  EXPECT_EQ(g[8], 5);
  // Ten bytes are compared for a nine-character identity, which takes in the terminator.
  EXPECT_EQ(0, memcmp(g.data() + 16, "versus-2p", 10));
  EXPECT_EQ(g[47], 0);

  // A null buffer asks for the size alone: 100 payload bytes plus 52 of overhead.
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 100, "id"), 152u);
  std::vector<uint8_t> small(151);
  EXPECT_EQ(snes_snapshot_guard_finish(small.data(), 151, 100, "id"), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 100, ""), 0u);
  // UINT64_MAX - 51 plus 52 would wrap to 0 and is refused; one byte less gives exactly
  // UINT64_MAX.
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, UINT64_MAX - 51, "id"), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, UINT64_MAX - 52, "id"), UINT64_MAX);
}

TEST(SnapshotGuard, OpenAcceptsIntactEnvelopeOfTheExpectedIdentity) {
  std::vector<uint8_t> payload(300);
  for (size_t i = 0; i < payload.size(); i++) payload[i] = (uint8_t)i;
  std::vector<uint8_t> g = make_guarded(payload, "local-vs");
  const uint8_t* out = nullptr;
  uint64_t len = 0;
  ASSERT_EQ(snes_snapshot_guard_open(g.data(), g.size(), "local-vs", &out, &len), 1);
  // The payload is handed out in place, not copied, so the pointer is good only as long as the
  // envelope's buffer.
  EXPECT_EQ(out, g.data() + 48);
  EXPECT_EQ(len, 300u);
}

TEST(SnapshotGuard, OpenRefusesDamagedOrForeignEnvelopes) {
  std::vector<uint8_t> payload(64, 0x5A);
  const std::vector<uint8_t> good = make_guarded(payload, "local-vs");
  const uint8_t* out;
  uint64_t len;

  // 51 bytes is one less than the envelope of an empty payload.
  std::vector<uint8_t> runt(good.begin(), good.begin() + 51);
  EXPECT_EQ(snes_snapshot_guard_open(runt.data(), runt.size(), "local-vs", &out, &len), 0);

  std::vector<uint8_t> wrong_len = good;
  wrong_len[8] = 63;
  EXPECT_EQ(snes_snapshot_guard_open(wrong_len.data(), wrong_len.size(), "local-vs", &out, &len), 0);

  EXPECT_EQ(snes_snapshot_guard_open(good.data(), good.size(), "online-vs", &out, &len), 0);
  // A prefix of the stored identity must not match, so the comparison has to cover the terminator
  // too.
  EXPECT_EQ(snes_snapshot_guard_open(good.data(), good.size(), "local-v", &out, &len), 0);

  // Bits in byte 48, byte 100 and byte 111: the first payload byte, one in the middle and the
  // last.
  for (size_t bit : {48u * 8, 100u * 8 + 3, (48u + 63) * 8 + 7}) {
    std::vector<uint8_t> flipped = good;
    flipped[bit / 8] ^= (uint8_t)(1 << (bit % 8));
    EXPECT_EQ(snes_snapshot_guard_open(flipped.data(), flipped.size(), "local-vs", &out, &len), 0) << bit;
  }
  // Guarded, but no identity expected.
  EXPECT_EQ(snes_snapshot_guard_open(good.data(), good.size(), nullptr, &out, &len), 0);
}

TEST(SnapshotGuard, PlainSnapshotOnlyWithoutIdentity) {
  std::vector<uint8_t> plain = {'S', 'N', 'A', 'P', 0, 1, 2, 3, 4, 5};
  const uint8_t* out = nullptr;
  uint64_t len = 0;
  ASSERT_EQ(snes_snapshot_guard_open(plain.data(), plain.size(), nullptr, &out, &len), 1);
  // Without an envelope the whole buffer is the payload, so the pointer is its very start.
  EXPECT_EQ(out, plain.data());
  EXPECT_EQ(len, plain.size());
  EXPECT_EQ(snes_snapshot_guard_open(plain.data(), plain.size(), "local-vs", &out, &len), 0);
  EXPECT_EQ(snes_snapshot_guard_open(plain.data(), plain.size(), "", &out, &len), 0);
  EXPECT_EQ(snes_snapshot_guard_open(plain.data(), plain.size(), nullptr, nullptr, &len), 0);
}

}  // namespace
