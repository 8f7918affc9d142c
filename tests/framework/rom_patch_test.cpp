// IPS and BPS patch utility: status codes and texts, growth and limits,
// truncation, and BPS's three checksums and its copy actions.
#include "framework/rom_patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/crc32.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
  int status;
  Bytes out;
};

Result apply(const Bytes& src, const Bytes& patch, size_t limit) {
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  size_t n = 99;
  Result r;
  r.status = snes_rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), limit, &out, &n);
  if (r.status == 0) r.out.assign(out, out + n);
  else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0u);
  }
  free(r.status == 0 ? out : nullptr);
  return r;
}

Bytes ips(std::initializer_list<Bytes> records, Bytes tail = {}) {
  Bytes p = {'P', 'A', 'T', 'C', 'H'};
  for (const Bytes& r : records) p.insert(p.end(), r.begin(), r.end());
  p.insert(p.end(), {'E', 'O', 'F'});
  p.insert(p.end(), tail.begin(), tail.end());
  return p;
}

TEST(RomPatchIps, Cases) {
  const Bytes src(512 * 1024, 0x11);
  EXPECT_EQ(apply(src, ips({}), 4 << 20).out, src);  // "PATCH" + "EOF": a copy
  // 16 bytes at 0x100000: a 1 MiB + 16 image with the gap zero-filled.
  Bytes rec = {0x10, 0x00, 0x00, 0x00, 0x10};
  rec.insert(rec.end(), 16, 0xAB);
  Result grown = apply(src, ips({rec}), 2 << 20);
  ASSERT_EQ(grown.status, 0);
  ASSERT_EQ(grown.out.size(), (1u << 20) + 16);
  EXPECT_EQ(grown.out[0x7FFFF], 0x11);
  EXPECT_EQ(grown.out[0x80000], 0x00);
  EXPECT_EQ(grown.out[0xFFFFF], 0x00);
  EXPECT_EQ(grown.out[0x100000], 0xAB);
  EXPECT_EQ(apply(src, ips({rec}), 1 << 20).status, 4);
  // Truncation only shortens.
  EXPECT_EQ(apply(src, ips({}, {0x10, 0x00, 0x00}), 4 << 20).out.size(), src.size());
  EXPECT_EQ(apply(src, ips({}, {0x00, 0x01, 0x00}), 4 << 20).out.size(), 256u);
  struct Case {
    const char* what;
    Bytes patch;
    size_t limit;
    int status;
  } cases[] = {
      {"run of count 0", ips({{0, 0, 4, 0, 0, 0, 0, 0x55}}), 4 << 20, 1},
      {"run", ips({{0, 0, 4, 0, 0, 0, 3, 0x55}}), 4 << 20, 0},
      {"record cut short", {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 5, 1, 2}, 4 << 20, 1},
      {"no EOF", {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 1, 9}, 4 << 20, 1},
      {"bytes after EOF", ips({}, {1, 2}), 4 << 20, 1},
      {"limit below the source", ips({}), 1024, 4},
      {"seven bytes", {'P', 'A', 'T', 'C', 'H', 'E', 'O'}, 4 << 20, 1},
      {"neither format", {'N', 'O', 'P', 'E', 0, 0, 0, 0, 0}, 4 << 20, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(apply(src, c.patch, c.limit).status, c.status) << c.what;
}

void bps_num(Bytes& out, uint64_t n) {
  for (;;) {
    uint8_t x = n & 0x7F;
    n >>= 7;
    if (n == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    n--;
  }
}
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

// A patch from actions; the footer's CRCs of the given source and target.
Bytes bps(const Bytes& src, const Bytes& target, const Bytes& actions, size_t target_size) {
  Bytes p = {'B', 'P', 'S', '1'};
  bps_num(p, src.size());
  bps_num(p, target_size);
  bps_num(p, 0);
  p.insert(p.end(), actions.begin(), actions.end());
  put32(p, crc32_compute(src.data(), src.size()));
  put32(p, crc32_compute(target.data(), target.size()));
  put32(p, crc32_compute(p.data(), p.size()));
  return p;
}

TEST(RomPatchBps, Checksums) {
  Bytes src(32);
  for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 7 + 1);
  // SourceRead 8, TargetRead "QR", SourceCopy 6 from +16.
  Bytes actions;
  bps_num(actions, (8 - 1) << 2 | 0);
  bps_num(actions, (2 - 1) << 2 | 1);
  actions.push_back('Q');
  actions.push_back('R');
  bps_num(actions, (6 - 1) << 2 | 2);
  bps_num(actions, 16 << 1);
  Bytes target(src.begin(), src.begin() + 8);
  target.push_back('Q');
  target.push_back('R');
  target.insert(target.end(), src.begin() + 16, src.begin() + 22);
  const Bytes patch = bps(src, target, actions, target.size());
  EXPECT_EQ(snes_rom_patch_detect(patch.data(), patch.size()), 2);
  Result ok = apply(src, patch, 1 << 20);
  ASSERT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, target);
  Bytes changed_src = src;
  changed_src[3] ^= 1;
  EXPECT_EQ(apply(changed_src, patch, 1 << 20).status, 2);
  Bytes damaged = patch;
  damaged[damaged.size() - 20] ^= 1;  // a target byte inside the patch
  EXPECT_EQ(apply(src, damaged, 1 << 20).status, 1);
  Bytes wrong_target = target;
  wrong_target[0] ^= 1;
  EXPECT_EQ(apply(src, bps(src, wrong_target, actions, target.size()), 1 << 20).status, 3);
  EXPECT_EQ(apply(src, patch, 4).status, 4);
  // Actions that stop short of the target size.
  EXPECT_EQ(apply(src, bps(src, target, actions, target.size() + 1), 1 << 20).status, 1);
}

TEST(RomPatchBps, TargetCopyRepeatsTheLastByte) {
  Bytes src(16, 0);
  Bytes actions;
  bps_num(actions, (1 - 1) << 2 | 1);
  actions.push_back('Z');
  bps_num(actions, (9 - 1) << 2 | 3);
  bps_num(actions, 0 << 1);  // offset 0: the byte just written
  Bytes target(10, 'Z');
  Result r = apply(src, bps(src, target, actions, target.size()), 1 << 20);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, target);
}

// A TargetCopy must read output already written: one that starts at the
// output position would read the zero fill, so the patch is refused even
// when its target checksum was made from that fill.
TEST(RomPatchBps, TargetCopyAtTheOutputPositionIsRefused) {
  const Bytes src(16, 0);
  struct Case {
    const char* name;
    int literals;      // 'Z' bytes written before the copy
    uint64_t offset;   // the copy's relative offset number
    int status;
  } cases[] = {
      {"first action, offset 0", 0, 0 << 1, 1},
      {"after one byte, offset +1", 1, 1 << 1, 1},
      {"after two bytes, offset +1: the byte before", 2, 1 << 1, 0},
  };
  for (const Case& c : cases) {
    Bytes actions;
    if (c.literals) {
      bps_num(actions, (uint64_t)(c.literals - 1) << 2 | 1);
      actions.insert(actions.end(), (size_t)c.literals, 'Z');
    }
    bps_num(actions, (4 - 1) << 2 | 3);
    bps_num(actions, c.offset);
    Bytes target((size_t)c.literals, 'Z');
    // The bytes a copy from the output position would produce.
    const uint64_t rel = c.offset >> 1;
    for (int i = 0; i < 4; i++) target.push_back(rel + i < target.size() ? target[rel + i] : 0);
    Result r = apply(src, bps(src, target, actions, target.size()), 1 << 20);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 0) { EXPECT_EQ(r.out, Bytes({'Z', 'Z', 'Z', 'Z', 'Z', 'Z'})) << c.name; }
  }
}

TEST(RomPatch, StatusTexts) {
  const char* texts[] = {"ok",
                         "patch is not a valid IPS or BPS file",
                         "patch was made for a different source ROM",
                         "patched result failed its own checksum",
                         "patched result exceeds the size limit",
                         "out of memory"};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(snes_rom_patch_status_text(i), texts[i]);
  EXPECT_STREQ(snes_rom_patch_status_text(9), "unknown patch error");
  EXPECT_EQ(snes_rom_patch_detect((const uint8_t*)"PATCHEOF", 8), 1);
  EXPECT_EQ(snes_rom_patch_detect((const uint8_t*)"PATCHEO", 7), 0);
}

}  // namespace
