// Bounded IPS/BPS applier and patch-based pack activation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/import/patch.h"
#include "base/crc32.h"
#include "base/sha256.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Every refusal by the applier is expected to carry this one text, for IPS and BPS alike, so the
// failure tables tell cases apart only by their `what` label.
const char* kInvalid = "Invalid IPS/BPS patch, CRC, size or copy range";

Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// IPS pieces.
Bytes ips_record(uint32_t offset, const Bytes& data) {
  // The offset takes three bytes and the size two, high byte first. Offset 2 with "XY" becomes 00
  // 00 02 00 02 58 59. Data must not be empty: a size of 0 is how a run is marked, see ips_run.
  Bytes r = {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, (uint8_t)(data.size() >> 8),
             (uint8_t)data.size()};
  return cat(r, data);
}
Bytes ips_run(uint32_t offset, uint16_t count, uint8_t fill) {
  // The zero size in the fourth and fifth bytes marks a run; a two-byte count and the fill byte
  // follow. A run of three '*' at offset 10 is 00 00 0A 00 00 00 03 2A.
  return {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, 0, 0, (uint8_t)(count >> 8),
          (uint8_t)count, fill};
}
Bytes ips(const std::vector<Bytes>& records, const Bytes& tail = {}) {
  Bytes p = text("PATCH");
  for (const Bytes& r : records) p = cat(p, r);
  // The tail goes behind the end marker, where the applier expects either nothing or a three-byte
  // output length.
  return cat(cat(p, text("EOF")), tail);
}

// BPS pieces.
void bps_put(Bytes& out, uint64_t n) {
  for (;;) {
    // Seven bits go out per byte, lowest group first, and the high bit is set on the last byte
    // only. So 16 becomes the single byte 0x90.
    const uint8_t x = n & 0x7F;
    n >>= 7;
    if (n == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    // Taking one off after the shift gives each number exactly one encoding, since a longer form
    // starts where the shorter one ends. 128 leaves n = 1 after the first byte 0x00, drops to 0
    // here and ends with 0x80. The decoder has to add the same amount back.
    n--;
  }
}
// The sign sits in the lowest bit and the magnitude above it: 12 is put as 24, and -16 as 33.
void bps_put_signed(Bytes& out, int64_t v) { bps_put(out, ((uint64_t)(v < 0 ? -v : v) << 1) | (v < 0)); }
void put_le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}
struct Bps {
  Bytes body;
  // The low two bits hold the kind: 0 source read, 1 target read, 2 source copy, 3 target copy.
  // The length is stored less one, so it must be at least 1 here. action(3, 8) puts 7 * 4 + 3 =
  // 31.
  void action(unsigned kind, uint64_t length) { bps_put(body, ((length - 1) << 2) | kind); }
};
// Wraps actions into a full BPS patch with correct CRCs unless told otherwise.
Bytes bps(const Bytes& source, const Bytes& target, const Bytes& actions, uint64_t source_size,
          uint64_t target_size, int crc_damage = 0) {
  Bytes p = text("BPS1");
  bps_put(p, source_size);
  bps_put(p, target_size);
  // Each patch built here carries three bytes of metadata, so the applier must skip them before it
  // finds the first action.
  bps_put(p, 3);
  p = cat(p, text("abc"));
  p = cat(p, actions);
  // The comparison yields 0 or 1, so damage flips just the lowest bit of the chosen checksum.
  put_le32(p, crc32_compute(source.data(), source.size()) ^ (crc_damage == 1));
  put_le32(p, crc32_compute(target.data(), target.size()) ^ (crc_damage == 2));
  // This checksum covers everything written so far, including the two before it. With damage 1 or
  // 2 it is taken over the damaged bytes and still matches, so only the source or target check can
  // refuse the patch.
  put_le32(p, crc32_compute(p.data(), p.size()) ^ (crc_damage == 3));
  return p;
}

struct Result {
  bool ok;
  Bytes image;
  std::string msg;
};
// Runs the applier once and turns its C-style results into values. On success the buffer belongs
// to the caller, so it is copied and then released with free; on failure no buffer may be handed
// out, which is checked for every failing case that comes through here.
Result patch_run(const Bytes& source, const Bytes& patch) {
  uint8_t* out = nullptr;
  size_t len = 0;
  char msg[128] = "";
  Result r;
  r.ok = cp_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &len, msg, sizeof msg);
  if (r.ok) {
    r.image.assign(out, out + len);
    free(out);
  } else {
    EXPECT_EQ(out, nullptr);
  }
  r.msg = msg;
  return r;
}

const Bytes kSource = text("0123456789abcdef");

}  // namespace

TEST(IpsPatch, RecordsRunsAndTheEndMarker) {
  EXPECT_EQ(ips({}).size(), 8u);
  // With no records and no length after the marker, the output is the source unchanged.
  Result r = patch_run(kSource, ips({}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image, kSource);

  r = patch_run(kSource, ips({ips_record(2, text("XY")), ips_run(10, 3, '*')}));
  ASSERT_TRUE(r.ok);
  // The record covers offsets 2 and 3 and the run covers 10 to 12; everything else still comes
  // from the source.
  EXPECT_EQ(r.image, text("01XY456789***def"));

  // Growing past the end leaves zeros between the old end and the record.
  r = patch_run(kSource, ips({ips_record(20, text("Z"))}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image, cat(cat(kSource, Bytes(4, 0)), text("Z")));

  // Truncation extension: three bytes after "EOF" give the length.
  r = patch_run(kSource, ips({}, {0x00, 0x00, 0x10}));
  ASSERT_TRUE(r.ok);
  // 0x10 is 16, the source's own length, so nothing is cut.
  EXPECT_EQ(r.image, kSource);
  r = patch_run(kSource, ips({}, {0x00, 0x00, 0x04}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image, text("0123"));
  r = patch_run(kSource, ips({}, {0x00, 0x00, 0x14}));
  ASSERT_TRUE(r.ok);
  // The length can also lengthen the image: 0x14 is 20, four more than the source, and the added
  // bytes are zero.
  EXPECT_EQ(r.image, cat(kSource, Bytes(4, 0)));

  // A record at offset 0x454F46 reads as "EOF": the rest is the length.
  r = patch_run(kSource, cat(text("PATCH"), {'E', 'O', 'F', 0x00, 0x00, 0x02}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image, text("01"));

  // The largest record that still fits the 16 MiB output.
  r = patch_run(kSource, ips({ips_run(0xFFFFFF, 1, 7)}));
  ASSERT_TRUE(r.ok);
  // A one-byte run at 0xFFFFFF ends at 0x1000000, which is exactly 16 MiB. The next test moves the
  // end one byte further and expects a refusal.
  EXPECT_EQ(r.image.size(), 16u * 1024 * 1024);
  EXPECT_EQ(r.image.back(), 7);
}

TEST(IpsPatch, MalformedPatchesFail) {
  // Several rows sit one step beyond a limit. Two bytes at 0xFFFFFF end at 16 MiB plus one. In
  // "run cut short" the bytes after the zero size read as count 0x0045 and fill 'O', which leaves
  // a lone 'F' where the next record or the end marker must start. "data past the patch" announces
  // nine bytes and holds three.
  const struct {
    const char* what;
    Bytes patch;
  } cases[] = {
      {"one byte after EOF", ips({}, {0x00})},
      {"two bytes after EOF", ips({}, {0x00, 0x10})},
      {"four bytes after EOF", ips({}, {0, 0, 0, 1})},
      {"truncated to zero", ips({}, {0, 0, 0})},
      {"run count 0", ips({ips_run(0, 0, 1)})},
      {"record past 16 MiB", ips({ips_record(0xFFFFFF, text("ab"))})},
      {"run past 16 MiB", ips({ips_run(0xFFFFFF, 2, 1)})},
      {"no EOF", cat(text("PATCH"), ips_record(0, text("abc")))},
      {"data past the patch", cat(text("PATCH"), {0, 0, 1, 0, 9, 'a', 'b', 'c'})},
      {"run cut short", cat(text("PATCH"), {0, 0, 1, 0, 0, 0, 'E', 'O', 'F'})},
      {"short record", cat(text("PATCH"), {0, 0, 1, 0})},
      {"seven bytes", text("PATCHEO")},
      {"unknown format", text("NOTAPATCHEOF")},
  };
  for (const auto& c : cases) {
    Result r = patch_run(kSource, c.patch);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.msg, kInvalid) << c.what;
  }
  uint8_t* out = nullptr;
  size_t len = 0;
  const Bytes p = ips({});
  // An empty source is refused even though the pointer is valid, and the next call refuses a null
  // source with a non-zero size. All three calls also pass no message buffer, so a failure has to
  // work without one.
  EXPECT_FALSE(cp_patch_apply(kSource.data(), 0, p.data(), p.size(), &out, &len, nullptr, 0));
  EXPECT_FALSE(cp_patch_apply(nullptr, 4, p.data(), p.size(), &out, &len, nullptr, 0));
  // The buffer behind p holds only eight bytes, so the length limit has to be tested before the
  // patch bytes are read.
  EXPECT_FALSE(cp_patch_apply(kSource.data(), kSource.size(), p.data(), CP_PATCH_MAX_PATCH + 1, &out, &len, nullptr, 0));
}

TEST(BpsPatch, AllFourActions) {
  // target: "0123" (source read) "XYZ" (target read) "cdef" (source copy)
  //         "ffffffff" (target copy from one byte back, length 8)
  const Bytes target = text("0123XYZcdefffffffff");
  Bps a;
  a.action(0, 4);
  a.action(1, 3);
  a.body = cat(a.body, text("XYZ"));
  a.action(2, 4);
  // The source copy position starts at 0, so +12 lands on 'c'. The source read before it does not
  // move this position.
  bps_put_signed(a.body, 12);
  a.action(3, 8);
  // The target copy position also starts at 0, and +10 is the 'f' just written while the output
  // stands at 11. Seven of the eight bytes copied do not exist when the copy begins, so it must go
  // byte by byte, forwards; a block copy would read bytes not yet written.
  bps_put_signed(a.body, 10);
  Result r = patch_run(kSource, bps(kSource, target, a.body, kSource.size(), target.size()));
  ASSERT_TRUE(r.ok) << r.msg;
  EXPECT_EQ(r.image, target);

  // Source copy moving backwards.
  Bps b;
  b.action(2, 2);
  bps_put_signed(b.body, 14);
  b.action(2, 2);
  // Offsets count from the end of the previous copy. After reading 14 and 15 the position is 16,
  // and -16 brings it back to 0 for "01".
  bps_put_signed(b.body, -16);
  r = patch_run(kSource, bps(kSource, text("ef01"), b.body, kSource.size(), 4));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.image, text("ef01"));
}

TEST(BpsPatch, ChecksSizesCrcsAndCopyRanges) {
  const Bytes target = text("01234444");
  Bps good;
  good.action(0, 5);
  good.action(3, 3);
  bps_put_signed(good.body, 4);
  // This unspoiled patch must pass first: five bytes from the source give "01234", then three
  // copies of the '4' at position 4. The rows below that reuse it can then fail only through the
  // one thing they change.
  ASSERT_TRUE(patch_run(kSource, bps(kSource, target, good.body, 16, 8)).ok);

  // The copy position starts at 0, so delta is the absolute start. The output stands at 5 by then,
  // which makes 4 the last usable start; 5 and 6 point at unwritten bytes and -1 lies before the
  // output.
  auto target_copy = [](int64_t delta) {
    Bps b;
    b.action(0, 5);
    b.action(3, 3);
    bps_put_signed(b.body, delta);
    return b.body;
  };
  Bps source_read_past;
  // One byte more than the source holds. The matching table row declares a target of 17 bytes, so
  // the target limit is not what refuses it.
  source_read_past.action(0, 17);
  Bps source_copy_negative;
  source_copy_negative.action(2, 1);
  bps_put_signed(source_copy_negative.body, -1);
  Bps source_copy_past;
  source_copy_past.action(2, 2);
  // Position 15 is the last source byte; the second byte of the copy would be at 16.
  bps_put_signed(source_copy_past.body, 15);
  Bps too_long;
  too_long.action(0, 9);
  Bps target_read_past;
  // No literal bytes follow this action. The twelve checksum bytes do follow and would be enough
  // to supply eight, so the applier has to treat the footer as outside the action data.
  target_read_past.action(1, 8);
  Bps short_actions;
  // The actions end with four of the eight target bytes produced.
  short_actions.action(0, 4);

  // bps() computes fresh checksums for the rows built through it, so a broken action or size is
  // not hidden behind a checksum mismatch. The last row is written by hand: it has valid sizes 16
  // and 8 and empty metadata, but is too short to hold the twelve-byte footer as well.
  const struct {
    const char* what;
    Bytes patch;
  } cases[] = {
      {"source size differs", bps(kSource, target, good.body, 15, 8)},
      {"patch crc", bps(kSource, target, good.body, 16, 8, 3)},
      {"source crc", bps(kSource, target, good.body, 16, 8, 1)},
      {"target crc", bps(kSource, target, good.body, 16, 8, 2)},
      {"target copy at output position", bps(kSource, target, target_copy(5), 16, 8)},
      {"target copy after output position", bps(kSource, target, target_copy(6), 16, 8)},
      {"target copy before zero", bps(kSource, target, target_copy(-1), 16, 8)},
      {"source read past source", bps(kSource, Bytes(17, '0'), source_read_past.body, 16, 17)},
      {"source copy below zero", bps(kSource, text("0"), source_copy_negative.body, 16, 1)},
      {"source copy past source", bps(kSource, text("fx"), source_copy_past.body, 16, 2)},
      {"action longer than target", bps(kSource, target, too_long.body, 16, 8)},
      {"target read into footer", bps(kSource, target, target_read_past.body, 16, 8)},
      {"actions run out", bps(kSource, target, short_actions.body, 16, 8)},
      {"bytes after the last action", bps(kSource, target, cat(good.body, {0x80}), 16, 8)},
      {"target size 0", bps(kSource, {}, {}, 16, 0)},
      {"target size over 16 MiB", bps(kSource, target, good.body, 16, CP_PATCH_MAX_IMAGE + 1)},
      {"fifteen bytes", Bytes{'B', 'P', 'S', '1', 0x90, 0x88, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Result r = patch_run(kSource, c.patch);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.msg, kInvalid) << c.what;
  }
}

namespace {

std::string temp_file(const char* name, const Bytes& bytes) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files.
  const std::string path = testing::TempDir() + "sorvex_patch_" + std::to_string(getpid()) + "_" + name;
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  // An empty vector still creates the file, with length 0; the oversized patch test starts from
  // that.
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

void digest_of(const Bytes& b, uint8_t out[32]) { sha256_compute(b.data(), b.size(), out); }

// Holds a pack whose digests fit the ROM, the expected result and a patch file that leads from one
// to the other. The pack starts zeroed, so no alternates count until a test sets alternate_count.
struct PackApply : testing::Test {
  CpPack pack{};
  Bytes rom = kSource;
  Bytes result = text("01XY456789abcdef");
  std::string patch_path;
  void SetUp() override {
    digest_of(rom, pack.source_sha256);
    digest_of(result, pack.target_sha256);
    patch_path = temp_file("good.ips", ips({ips_record(2, text("XY"))}));
  }
  void TearDown() override { remove(patch_path.c_str()); }
  // Returns "ok" or the message, so a test can compare the whole outcome in one line. with_rom
  // swaps the ROM while the pack keeps the digest of the usual one.
  std::string run(const std::string& path, Bytes* out_image = nullptr, const Bytes* with_rom = nullptr) {
    const Bytes& r = with_rom ? *with_rom : rom;
    uint8_t* out = nullptr;
    size_t len = 0;
    char msg[128] = "";
    const bool ok = cp_pack_apply(&pack, r.data(), r.size(), path.c_str(), &out, &len, msg, sizeof msg);
    if (!ok) {
      EXPECT_EQ(out, nullptr);
      return msg;
    }
    if (out_image) out_image->assign(out, out + len);
    free(out);
    return "ok";
  }
};

}  // namespace

TEST_F(PackApply, ActivatesOnlyWhenBothDigestsMatch) {
  Bytes image;
  EXPECT_EQ(run(patch_path, &image), "ok");
  EXPECT_EQ(image, result);
  // The ROM is input only; the patched image comes back in a buffer of its own.
  EXPECT_EQ(rom, kSource);

  // The result matches only the second alternate.
  memset(pack.target_sha256, 0, 32);
  // The main digest and the first alternate now hold values that do not match, which leaves entry
  // 1 as the only one that can.
  memset(pack.alternate_target_sha256[0], 1, 32);
  digest_of(result, pack.alternate_target_sha256[1]);
  pack.alternate_count = 2;
  EXPECT_EQ(run(patch_path), "ok");
  // The matching digest is still stored at index 1, but a count of 1 puts it out of reach.
  pack.alternate_count = 1;
  EXPECT_EQ(run(patch_path), "Patch output does not match this pack/revision; nothing activated");
  pack.alternate_count = 200;  // only eight entries exist
  EXPECT_EQ(run(patch_path), "ok");

  // It has the same length and differs in the last letter's case only, so the digest has to refuse
  // it, not the size check.
  const Bytes other_rom = text("0123456789abcdeF");
  EXPECT_EQ(run(patch_path, nullptr, &other_rom), "Patch requires a different source ROM");
  const Bytes empty;
  EXPECT_EQ(run(patch_path, nullptr, &empty), "Invalid source ROM size");
}

TEST_F(PackApply, PatchFileFaults) {
  EXPECT_EQ(run(patch_path + ".absent"), "Selected patch is missing; locate it in Track Packs");
  const std::string seven = temp_file("seven.ips", text("PATCHEO"));
  // The applier refuses these same bytes with its own message in MalformedPatchesFail. Here the
  // file is turned down earlier, while it is being read, so the text differs.
  EXPECT_EQ(run(seven), "Cannot read bounded patch input");
  remove(seven.c_str());

  const std::string big = temp_file("big.ips", {});
  // Sets the file's length to one byte over the limit without the test writing that much data.
  ASSERT_EQ(truncate(big.c_str(), (off_t)CP_PATCH_MAX_PATCH + 1), 0);
  EXPECT_EQ(run(big), "Cannot read bounded patch input");
  remove(big.c_str());

  const std::string broken = temp_file("broken.ips", ips({ips_run(0, 0, 1)}));
  // The file has an acceptable size, so it reaches the applier, whose message comes through
  // unchanged.
  EXPECT_EQ(run(broken), kInvalid);
  remove(broken.c_str());
}
