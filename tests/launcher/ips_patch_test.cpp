// The launcher's patch appliers and checksums on patches built here.
#include "launcher/ips_patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_digests.h"
#include "tests/launcher/patch_builders.h"

namespace {

using namespace patch_builders;
// Builds small IPS, IPS32 and BPS patches in memory, applies them to made-up ROM images and checks
// the result's size and bytes, or the refusal. The appliers share one signature, so a single
// helper runs them all and handles the output buffer. Format detection and the launcher's
// checksums are tested at the end on fixed inputs. This cap of 64 MiB is the output limit unless a
// test passes its own.
constexpr size_t kCap = 64u << 20;

// The image stays empty when ok is 0, so check ok before indexing into it.
struct Result {
  int ok = 0;
  Bytes image;
};

// Takes the applier as a function pointer, so one case can run through a single format's applier
// or through rom_patch_apply, which picks the format by magic.
Result apply(int (*fn)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t**, size_t*, size_t),
             const Bytes& source, const Bytes& patch, size_t cap = kCap) {
  Result r;
  uint8_t* out = nullptr;
  size_t size = 0;
  r.ok = fn(source.data(), source.size(), patch.data(), patch.size(), &out, &size, cap);
  if (r.ok) {
    // The applier hands over a buffer from malloc. It is copied here because it is freed below; on
    // failure the pointer is null and free does nothing.
    r.image.assign(out, out + size);
  } else {
    EXPECT_EQ(out, nullptr) << "nothing stored on failure";
  }
  free(out);
  return r;
}

}  // namespace

TEST(IpsApply, GrowsZeroFilledToTheFarthestRecord) {
  const Bytes rom(512 * 1024, 0x11);
  Bytes patch = text("PATCH");
  // The record covers 0x100000 to 0x10000F, so the image must end at 0x100010. The gap from the
  // ROM's end at 0x80000 up to the record reads as zero.
  ips_record(&patch, 0x100000, Bytes(16, 0xAB), 3);
  patch.insert(patch.end(), {'E', 'O', 'F'});
  const Result r = apply(ips_apply, rom, patch);
  ASSERT_EQ(r.ok, 1);
  ASSERT_EQ(r.image.size(), 0x100010u);
  EXPECT_EQ(r.image[512 * 1024 - 1], 0x11);
  EXPECT_EQ(r.image[512 * 1024], 0x00);
  EXPECT_EQ(r.image[0xFFFFF], 0x00);
  EXPECT_EQ(r.image[0x100000], 0xAB);
  EXPECT_EQ(r.image[0x10000F], 0xAB);
}

TEST(IpsApply, RecordsRunsTerminatorsAndTruncation) {
  const Bytes rom(64, 0);
  struct Case {
    const char* name;
    Bytes patch;
    int ok;
    size_t size;
  };
  Bytes clean = text("PATCH"), run = text("PATCH"), cut = text("PATCH"), data_cut = text("PATCH");
  ips_record(&clean, 4, {1, 2, 3}, 3);  // no "EOF": ends where the next offset would begin
  // With no data, the last two arguments make a run: 8 bytes of 0x5A from offset 60, which grows
  // the 64-byte ROM to 68.
  ips_record(&run, 60, {}, 3, 8, 0x5A);
  run.insert(run.end(), {'E', 'O', 'F', 'x', 'y'});  // bytes after the terminator are ignored
  ips_record(&cut, 4, {1, 2, 3}, 3);
  // Three bytes of offset and one of the two size bytes. Ending before an offset is accepted,
  // ending inside a record is not.
  cut.insert(cut.end(), {0, 0, 9, 0});  // ends inside a size field
  ips_record(&data_cut, 4, {1, 2, 3}, 3);
  // The record still declares 3 bytes but holds 2.
  data_cut.pop_back();
  Case cases[] = {
      {"no EOF", clean, 1, 64},   {"run", run, 1, 68},
      {"cut size", cut, 0, 0},    {"cut data", data_cut, 0, 0},
      {"magic only", text("PATCH"), 0, 0},  {"not IPS", text("PATC\x01\x02\x03\x04"), 0, 0},
  };
  for (const Case& c : cases) {
    const Result r = apply(ips_apply, rom, c.patch);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    if (r.ok) {
      EXPECT_EQ(r.image.size(), c.size) << c.name;
    }
  }
  const Result r = apply(ips_apply, rom, run);
  EXPECT_EQ(r.image[60], 0x5A);
  EXPECT_EQ(r.image[67], 0x5A);
  // The record starts at offset 4, so byte 5 is its second value.
  EXPECT_EQ(apply(rom_patch_apply, rom, clean).image[5], 2) << "IPS dispatch";
}

TEST(IpsApply, Ips32ReachesPastSixteenMegabytes) {
  const Bytes rom(1024, 0);
  Bytes wide = text("IPS32"), narrow = text("PATCH");
  // A 3-byte offset ends at 0xFFFFFF, so this one needs the 4-byte form. Two bytes at 0x01000010
  // give a size of 0x01000012.
  ips_record(&wide, 0x01000010, {7, 8}, 4);
  wide.insert(wide.end(), {'E', 'E', 'O', 'F'});
  const Result r = apply(rom_patch_apply, rom, wide);
  ASSERT_EQ(r.ok, 1);
  ASSERT_EQ(r.image.size(), 0x01000012u);
  EXPECT_EQ(r.image[0x01000011], 8);
  // The same bytes read with 3-byte offsets are another patch: 0x010000 and a
  // 0x1000-byte record that the patch does not hold.
  narrow.insert(narrow.end(), wide.begin() + 5, wide.end());
  EXPECT_EQ(apply(ips_apply, rom, narrow).ok, 0);
}

TEST(IpsApply, OutputAboveTheCallersCapIsRefused) {
  const Bytes rom(1024, 0);
  Bytes patch = text("IPS32");
  ips_record(&patch, 0xFFFFFF00u, {}, 4, 0xFFFF, 1);  // would grow to almost 4 GiB
  patch.insert(patch.end(), {'E', 'E', 'O', 'F'});
  EXPECT_EQ(apply(ips_apply, rom, patch).ok, 0);
  Bytes fits = text("IPS32");
  ips_record(&fits, 2048, {}, 4, 16, 1);
  fits.insert(fits.end(), {'E', 'E', 'O', 'F'});
  // The run ends at 2048 + 16 = 2064. A cap of exactly that size is enough, and one byte less is
  // refused.
  EXPECT_EQ(apply(ips_apply, rom, fits, 2064).ok, 1);
  EXPECT_EQ(apply(ips_apply, rom, fits, 2063).ok, 0);
}

TEST(BpsApply, ActionsChecksumsAndBounds) {
  const Bytes source = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  // Source read of 2 ("AB"), target read "x", target copy of 4 from offset 2
  // (delta +2): it reads each byte just written, giving "xxxx"; source copy
  // of 2 from offset 6 ("GH").
  Bytes actions;
  // An action number holds the length minus one above two bits of action kind, so 1 shifted by 2
  // is a length of 2.
  bps_number(&actions, (1u << 2) | 0);
  bps_number(&actions, (0u << 2) | 1);
  actions.push_back('x');
  bps_number(&actions, (3u << 2) | 3);
  // Copy offsets are relative and keep their sign in the lowest bit, so 2 shifted by 1 means +2.
  bps_number(&actions, 2u << 1);
  bps_number(&actions, (1u << 2) | 2);
  bps_number(&actions, 6u << 1);
  const Bytes target = {'A', 'B', 'x', 'x', 'x', 'x', 'x', 'G', 'H'};
  const Bytes patch = bps_patch(source, actions, target, target.size());
  const Result r = apply(rom_patch_apply, source, patch);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.image, target);

  // The patch ends with checksums of the source, the target and the patch itself, so one flipped
  // bit in any byte has to be noticed.
  for (size_t i = 0; i < patch.size(); i++) {
    Bytes bad = patch;
    bad[i] ^= 0x01;
    EXPECT_EQ(apply(bps_apply, source, bad).ok, 0) << "byte " << i;
  }
  Bytes other = source;
  other[0] = 'Z';
  EXPECT_EQ(apply(bps_apply, other, patch).ok, 0) << "made for another ROM";
  // The smallest patch has 4 bytes of magic, three numbers of at least one byte and 12 bytes of
  // checksums: 19 in all.
  EXPECT_EQ(apply(bps_apply, source, Bytes(patch.begin(), patch.begin() + 18)).ok, 0) << "shorter than 19 bytes";
}

TEST(BpsApply, DeclaredTargetAboveTheCapIsRefused) {
  const Bytes source = {1, 2, 3};
  Bytes actions;
  // A source read of 3 bytes copies the whole source, so source and target are the same.
  bps_number(&actions, (2u << 2) | 0);
  EXPECT_EQ(apply(bps_apply, source, bps_patch(source, actions, source, 3)).ok, 1);
  EXPECT_EQ(apply(bps_apply, source, bps_patch(source, actions, source, 3), 2).ok, 0);
  // A patch claiming a 1 TiB target: refused before anything is allocated.
  EXPECT_EQ(apply(bps_apply, source, bps_patch(source, actions, source, 1ull << 40)).ok, 0);
}

TEST(PatchFormat, DetectedByMagic) {
  struct Case {
    const char* bytes;
    size_t size;
    int format;
  } cases[] = {{"BPS1", 4, kPatchBps}, {"PATC", 4, kPatchUnknown}, {"PATCH", 5, kPatchIps},
               {"IPS32", 5, kPatchIps32}, {"IPS3", 4, kPatchUnknown}, {"BPS", 3, kPatchUnknown}};
  for (const Case& c : cases)
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(c.bytes), c.size), c.format) << c.bytes;
  // A null pointer is unknown whatever size comes with it, so it must be tested before any byte is
  // read.
  EXPECT_EQ(ips_detect_format(nullptr, 8), kPatchUnknown);
}

TEST(LauncherChecksums, Sha1MatchesTheFipsVectors) {
  // A long input runs through many 64-byte blocks. The 56-character one leaves no room for the
  // length field in its own block, so the padding needs a second.
  const std::string million(1000000, 'a');
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    uint8_t digest[20];
    char hex[41];
    // Filling the buffer first means that a match proves all 40 digits and the final zero were
    // written.
    memset(hex, 'Z', sizeof hex);
    halcynui_sha1_compute(c.input.data(), c.input.size(), digest);
    halcynui_sha1_hex(digest, hex);
    EXPECT_STREQ(hex, c.hex) << c.input.size();
  }
  // The standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(halcynui_crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(halcynui_crc32_compute(nullptr, 0), 0u);
}
