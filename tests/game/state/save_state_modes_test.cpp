// Save-state modes: names, the compatibility rule, and the probes that read
// a trailer's mode from the end of a buffer or file.
#include "game/state/save_state_modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/state/state_trailer.h"
#include "tests/common/temp_dir.h"

namespace {

// Checks which save-state modes may be loaded into which sessions, and how a mode is read back
// from a trailer in memory or in a file. The probe tests build their input with trailer_bytes,
// which places a minimal valid trailer between filler bytes, and then change one property at a
// time. A probe describes the trailer's size, the place of its mode byte, its magic and its
// version, and it is matched against the end of the data.
TEST(StateModes, NamesAndCompatibilityMatrix) {
  const char* names[] = {"untagged", "stock", "BS Sorvex Zephane", "stock + MSU-1", "BS Sorvex Zephane + MSU-1",
                         "track pack", "versus"};
  for (int m = 0; m <= 6; m++) EXPECT_STREQ(SorvexStateModeName(m), names[m]);
  for (int m : {-1, 7, 255}) EXPECT_STREQ(SorvexStateModeName(m), "untagged") << m;
  // Rows: snapshot mode 0..6; columns: session mode 0..6.
  const char* matrix[] = {"0110000", "0100000", "0010000", "0001000", "0000100", "0000010", "0000001"};
  // Row 0 is the exception: an untagged snapshot loads into session modes 1 and 2 but not into
  // mode 0. The other rows accept just their own mode.
  for (int snap = 0; snap <= 6; snap++)
    for (int session = 0; session <= 6; session++)
      EXPECT_EQ(SorvexStateModeCompatible(snap, session), matrix[snap][session] - '0') << snap << " into " << session;
}

// The filler is 0xEE and the trailer is zeroed first, so a probe that looks at the wrong place
// finds no magic. Byte 4 is the version and byte 93 the mode.
std::vector<uint8_t> trailer_bytes(uint8_t mode, size_t before = 0, size_t after = 0) {
  std::vector<uint8_t> b(before + kSorvexTrailerSize + after, 0xEE);
  uint8_t* t = b.data() + before;
  memset(t, 0, kSorvexTrailerSize);
  memcpy(t, "SVRX", 4);
  t[4] = 2;
  t[93] = mode;
  return b;
}

TEST(StateModes, ProbeBytesChecksTheProbeAndTheTrailerAtTheEnd) {
  const std::vector<uint8_t> good = trailer_bytes(3, 100);
  const SorvexStateProbe p = kSorvexStateTrailer;
  EXPECT_EQ(p.size, 12048u);
  EXPECT_EQ(p.mode_offset, 93u);
  int mode = -1;
  ASSERT_EQ(SorvexStateProbeBytes(good.data(), good.size(), &p, &mode), 1);
  EXPECT_EQ(mode, 3);

  std::vector<uint8_t> bad_magic = good, bad_version = good;
  // The trailer starts after 100 filler bytes, so index 100 is its first magic byte and 104 its
  // version.
  bad_magic[100] = 'T';
  bad_version[104] = 3;
  const SorvexStateProbe tiny = {8, 4, p.magic, p.version}, low = {12048, 7, p.magic, p.version},
                         past = {12048, 12048, p.magic, p.version};
  // The short buffer holds 12148 - 101 = 12047 bytes, one fewer than a trailer.
  const struct {
    const char* name;
    const uint8_t* data;
    uint64_t length;
    const SorvexStateProbe* probe;
  } refused[] = {
      {"null data", nullptr, good.size(), &p},
      {"null probe", good.data(), good.size(), nullptr},
      {"probe size 8", good.data(), good.size(), &tiny},
      {"mode offset below 8", good.data(), good.size(), &low},
      {"mode offset at the size", good.data(), good.size(), &past},
      {"buffer shorter than the trailer", good.data() + 101, good.size() - 101, &p},
      {"wrong magic", bad_magic.data(), bad_magic.size(), &p},
      {"wrong version", bad_version.data(), bad_version.size(), &p},
  };
  for (const auto& c : refused) EXPECT_EQ(SorvexStateProbeBytes(c.data, c.length, c.probe, &mode), 0) << c.name;

  // An unknown mode does not make the probe fail: it returns 1 and reports mode 0, as for the
  // stored 7 and 200.
  for (const auto& [stored, reported] : std::vector<std::pair<int, int>>{{0, 0}, {6, 6}, {7, 0}, {200, 0}}) {
    const std::vector<uint8_t> t = trailer_bytes(static_cast<uint8_t>(stored));
    ASSERT_EQ(SorvexStateProbeBytes(t.data(), t.size(), &p, &mode), 1);
    EXPECT_EQ(mode, reported) << stored;
  }
}

TEST(StateModes, ProbeFileFindsATrailerAtTheEndOrInFrontOfTheCourseBlocks) {
  TempDir dir;
  const std::string plain = dir.file("plain.state"), library = dir.file("library.state"),
                    shorter = dir.file("short.state"), empty = dir.file("empty.state");
  auto put = [](const std::string& path, const std::vector<uint8_t>& bytes) {
    write_text(path, std::string(bytes.begin(), bytes.end()));
  };
  put(plain, trailer_bytes(1, 5000));
  put(library, trailer_bytes(5, 5000, 65354));
  put(shorter, std::vector<uint8_t>(12047, 0));
  put(empty, {});
  int mode = -1;
  EXPECT_EQ(SorvexStateProbeFile(plain.c_str(), &kSorvexStateTrailer, &mode), 1);
  EXPECT_EQ(mode, 1);
  SorvexStateProbe wide = kSorvexStateTrailer;
  // With 65354 bytes behind the trailer, the widened probe covers the last 77402 bytes and so
  // begins at the magic. The plain probe begins inside the filler and is refused.
  wide.size += 65354;
  EXPECT_EQ(SorvexStateProbeFile(library.c_str(), &kSorvexStateTrailer, &mode), 0);
  EXPECT_EQ(SorvexStateProbeFile(library.c_str(), &wide, &mode), 1);
  EXPECT_EQ(mode, 5);
  for (const std::string& path : {shorter, empty, dir.file("missing.state"), std::string()})
    EXPECT_EQ(SorvexStateProbeFile(path.c_str(), &kSorvexStateTrailer, &mode), 0) << path;
}

}  // namespace
