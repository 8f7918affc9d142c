// Plain snapshots: header rules, sizes, the game's hooks, files, and that a
// refused or failed load leaves the machine exactly as it was.
#include "runtime/rtl_snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/snapshot_guard.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "tests/runtime/snapshot_fixture.h"

namespace {

using PlainSnapshot = ConsoleTest;

// Switches that decide what the fake game hooks answer, and counters of how often they ran. SetUp
// puts all of it back to these defaults before each test that uses the game.
struct Hooks {
  int extra_saves = 0, extra_loads = 0, loaded = 0;
  uint32_t loaded_version = 0;
  bool extra_ok = true, preflight_ok = true, permission = true, extra_save_fails = false;
  const char* identity = nullptr;
  uint8_t extra[3] = {1, 2, 3};
};
Hooks g_hooks;

// The failure is marked on the stream before the bytes are written, and the hook itself has no
// return value. The save code must therefore look at the handler's state afterwards.
void hook_save_extra(SaveLoadHandler* h) {
  g_hooks.extra_saves++;
  if (g_hooks.extra_save_fails) RtlStateStreamFail(h);
  saveload_bytes(h, g_hooks.extra, sizeof g_hooks.extra);
}
// The bytes land in g_hooks.extra before the answer is given, so a refusal through extra_ok comes
// after the block was already consumed.
bool hook_load_extra(SaveLoadHandler* h, uint32_t) {
  g_hooks.extra_loads++;
  saveload_bytes(h, g_hooks.extra, sizeof g_hooks.extra);
  return g_hooks.extra_ok;
}
void hook_loaded(uint32_t v) {
  g_hooks.loaded++;
  g_hooks.loaded_version = v;
}
bool hook_preflight(const uint8_t*, uint64_t) { return g_hooks.preflight_ok; }
bool hook_permission() { return g_hooks.permission; }
const char* hook_identity() { return g_hooks.identity; }

// One game description shared by the tests of this file. It outlives each test, so SetUp resets
// min_snapshot_version, the one field that a test changes.
RtlGameInfo g_game = [] {
  RtlGameInfo g = {};
  g.title = "test";
  g.save_extra = hook_save_extra;
  g.load_extra = hook_load_extra;
  g.state_loaded = hook_loaded;
  g.snapshot_preflight = hook_preflight;
  g.snapshot_permission = hook_permission;
  g.snapshot_identity = hook_identity;
  return g;
}();

struct SnapshotWithGame : ConsoleTest {
  // The base SetUp resets the process state and builds the console, so the game is installed after
  // it. The base TearDown clears the pointer again.
  void SetUp() override {
    ConsoleTest::SetUp();
    g_hooks = Hooks{};
    g_game.min_snapshot_version = 0;
    g_rtl_game_info = &g_game;
  }
};

std::string temp_path(const char* name) {
  // The pid keeps runs of this binary in parallel (ctest -j) apart.
  return (std::filesystem::temp_directory_path() /
          ("sorvex_snap_" + std::to_string(getpid()) + "_" + name)).string();
}

TEST_F(PlainSnapshot, HeaderAndExactSizes) {
  // A null buffer makes the save only measure, which gives the exact size that the later calls
  // must agree with.
  const uint64_t need = RtlSaveSnapshotToMemory(nullptr, 0);
  uint32_t v = 0;
  EXPECT_EQ(RtlSnapshotGuestSize(&v), need) << "no game block without a game";
  EXPECT_EQ(v, 10u);
  uint64_t wram = 0;
  EXPECT_EQ(RtlSnapshotGuestLayout(nullptr, &wram), need);
  // Four bytes more than needed, so that the returned size must be that of the snapshot and not
  // that of the buffer.
  std::vector<uint8_t> buf(need + 4, 0xEE);
  ASSERT_EQ(RtlSaveSnapshotToMemory(buf.data(), buf.size()), need);
  EXPECT_EQ(0, memcmp(buf.data(), "SLTR", 4));
  EXPECT_EQ(buf[4], 10);
  EXPECT_EQ(0, memcmp(buf.data() + wram, g_ram, 0x20000)) << "the work RAM lies at the reported offset";
  // One byte short: the call returns 0 although the start of the buffer was already written.
  // Callers have to go by the return value, not by the contents.
  std::vector<uint8_t> small(need - 1);
  EXPECT_EQ(RtlSaveSnapshotToMemory(small.data(), small.size()), 0u);
  EXPECT_EQ(0, memcmp(small.data(), "SLTR", 4)) << "the header still fits";
  // Seven bytes cannot even hold the 8-byte header of magic and version.
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), 7), 0u);
}

TEST_F(PlainSnapshot, RoundTripRestoresTheMachineAndCountsAGeneration) {
  Scribble(5);
  const std::vector<uint8_t> snap = Snapshot();
  const std::vector<uint8_t> before = Image();
  Scribble(99);
  // The clock belongs to the guest CPU, not to the machine image. After the load the machine has
  // to match it and not keep the saved value.
  g_cpu.master_clock = 123456;
  const uint64_t gen = RtlStateGeneration();
  ASSERT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 1);
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(RtlStateGeneration(), gen + 1);
  EXPECT_EQ(s->masterClock, 123456u) << "the machine takes the guest's clock";
  EXPECT_EQ(s->ppu->oam_hist_line, -1) << "sprite history forgotten";
}

TEST_F(PlainSnapshot, RefusedHeadersLeaveTheMachineUntouched) {
  Scribble(5);
  const std::vector<uint8_t> good = Snapshot();
  // The live machine gets another seed than the snapshot, so a load that applied even a part of it
  // would change the image.
  Scribble(6);
  const std::vector<uint8_t> before = Image();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto with_version = [&](uint32_t v) {
    std::vector<uint8_t> b = good;
    if (b.size() >= 8) put_le32(b.data() + 4, v);  // a real image always has its 8-byte header
    return b;
  };
  cases.push_back({"version 5", with_version(5)});
  cases.push_back({"version 11", with_version(11)});
  std::vector<uint8_t> dsp1 = good;
  memcpy(dsp1.data(), "SLP1", 4);
  cases.push_back({"DSP-1 magic on a plain cartridge", dsp1});
  cases.push_back({"7 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7)});
  // The cuts leave the header alone, then end inside the stream at several depths, the last one a
  // single byte short.
  for (uint64_t cut : {uint64_t{8}, uint64_t{20}, uint64_t{5000}, uint64_t{good.size() / 2}, uint64_t{good.size() - 1}})
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
  for (const Case& c : cases) {
    EXPECT_EQ(RtlLoadSnapshotFromMemory(c.bytes.data(), c.bytes.size()), 0) << c.what << " " << c.bytes.size();
    EXPECT_EQ(Image(), before) << c.what;
  }
  EXPECT_EQ(RtlLoadSnapshotFromMemory(nullptr, 100), 0);
  // The claimed length is far beyond the real buffer, so it must be refused by its value before
  // any data is read.
  EXPECT_EQ(RtlLoadSnapshotFromMemory(good.data(), kSnapshotLoadLimit + 1), 0);
}

TEST_F(PlainSnapshot, DspOneCartridgeWritesAndWantsItsOwnMagic) {
  const std::vector<uint8_t> plain = Snapshot();
  // The board type decides the magic (this build carries no DSP-1 chip).
  s->cart->type = CART_DSP1;
  // Same machine, other board type: now the save writes the second magic. Each form must then be
  // refused on the other board and load on its own.
  const std::vector<uint8_t> dsp1 = Snapshot();
  ASSERT_FALSE(dsp1.empty());
  EXPECT_EQ(0, memcmp(dsp1.data(), "SLP1", 4));
  EXPECT_EQ(RtlLoadSnapshotFromMemory(plain.data(), plain.size()), 0);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(dsp1.data(), dsp1.size()), 1);
  s->cart->type = CART_LOROM;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(dsp1.data(), dsp1.size()), 0);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(plain.data(), plain.size()), 1);
}

TEST_F(PlainSnapshot, AFailureInTheRealPassPutsTheMachineBack) {
  // A version 6 snapshot whose legacy DMA block holds mode 9: both dry runs
  // pass (they only measure); the real pass fails after the CPU and audio
  // blocks were already loaded.
  Scribble(5);
  std::vector<uint8_t> snap = Snapshot();
  put_le32(snap.data() + 4, 6);
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  // A save into a null buffer only counts. Starting at 8 accounts for the header, and calling the
  // block functions in stream order then yields each block's offset in the snapshot.
  m.pos = 8;
  cpu_saveload(s->cpu, &m);
  apu_saveload(s->apu, &m);
  const size_t dma_at = m.pos;
  dma_saveload(s->dma, &m);
  const size_t dma_len = m.pos - dma_at;
  // Rebuild the stream as version 6 wants it: 216-byte DMA block, 40-byte machine block, no joypad fields.
  std::vector<uint8_t> v6(snap.begin(), snap.begin() + dma_at);
  std::vector<uint8_t> dma(216, 0);
  dma[16] = 9;  // channel 0 mode
  v6.insert(v6.end(), dma.begin(), dma.end());
  // Measures the PPU and cartridge blocks together, since they are copied over unchanged.
  SaveLoadHandler p = saveload_memory_save(nullptr, 0);
  ppu_saveload(s->ppu, &p);
  cart_saveload(s->cart, &p);
  const size_t ppu_cart = p.pos;
  // Points just behind the current DMA block, where the PPU block starts.
  const auto rest = snap.begin() + dma_at + dma_len;
  v6.insert(v6.end(), rest, rest + ppu_cart);
  v6.insert(v6.end(), 40, 0);
  // Skips the current machine block, which the 40 zero bytes replace, and takes over the rest of
  // the stream: 0x20000 + 4 bytes.
  v6.insert(v6.end(), rest + ppu_cart + kSnesStateBlockSize, rest + ppu_cart + kSnesStateBlockSize + 0x20000 + 4);

  Scribble(44);
  // A value that differs from the snapshot's 0x1205. The CPU block is loaded before the failure,
  // so this register shows whether it was put back.
  s->cpu->a = 0x4444;
  const std::vector<uint8_t> before = Image();
  // Reading a version 6 stream needs another version in force, and a failed load must put that
  // setting back too.
  const uint32_t version = snes_saveload_get_version();
  EXPECT_EQ(RtlLoadSnapshotFromMemory(v6.data(), v6.size()), 0);
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(s->cpu->a, 0x4444);
  EXPECT_EQ(snes_saveload_get_version(), version);

  dma[16] = 1;  // the same snapshot with a sound mode loads
  memcpy(v6.data() + dma_at, dma.data(), dma.size());
  EXPECT_EQ(RtlLoadSnapshotFromMemory(v6.data(), v6.size()), 1);
  // Scribble(5) had set the register to 0x1200 + 5. The load works once the mode is valid, which
  // proves that the mode alone caused the refusal.
  EXPECT_EQ(s->cpu->a, 0x1205);
}

TEST_F(PlainSnapshot, StateBytesUsedAsTableIndexesAreRefusedWithTheMachineKept) {
  Scribble(6);
  std::vector<uint8_t> good = Snapshot();
  // Where the S-DSP block and the DMA block lie in this snapshot.
  uint64_t dsp_at = 0;
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  m.pos = 8;
  // With a capture pointer set, the counting pass also notes the stream offset at which that block
  // goes by. This finds the S-DSP block, which lies inside the audio block.
  m.capture_ptr = s->apu->dsp;
  m.capture_len = DSP_STATE_SIZE;
  m.capture_out = &dsp_at;
  cpu_saveload(s->cpu, &m);
  apu_saveload(s->apu, &m);
  // The DMA block follows the audio block, so the count reached so far is its start.
  const uint64_t dma_at = m.pos;
  ASSERT_GT(dsp_at, 0u);
  struct Case {
    const char* what;
    uint64_t at;
    uint8_t value;
  } cases[] = {
      {"FIR index", dsp_at + offsetof(Dsp, fir_index), 8},
      {"gain curve", dsp_at + offsetof(Dsp, voice) + 5 * sizeof(DspVoice) + offsetof(DspVoice, gain_curve), 4},
      {"DMA mode", dma_at + 2 * sizeof(DmaChannel) + offsetof(DmaChannel, mode), 8},
      {"DMA offset index", dma_at + 7 * sizeof(DmaChannel) + offsetof(DmaChannel, offIndex), 4},
  };
  Scribble(60);
  const std::vector<uint8_t> before = Image();
  for (const Case& c : cases) {
    // Each case spoils one byte of a fresh copy. DMA modes run from 0 to 7, for example, so 8 is
    // the first value out of range.
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(RtlLoadSnapshotFromMemory(bad.data(), bad.size()), 0) << c.what;
    EXPECT_EQ(Image(), before) << c.what;
  }
  // The unspoiled snapshot must still load, so the refusals above came from the changed bytes.
  EXPECT_EQ(RtlLoadSnapshotFromMemory(good.data(), good.size()), 1);
}

TEST_F(PlainSnapshot, OlderVersionsLoadThroughTheirLayouts) {
  for (uint32_t v : {7u, 8u, 9u}) {
    Scribble(static_cast<uint8_t>(v));
    // Image writes the bare stream in the layout of version v. The magic and version are put in
    // front by hand because a save always uses the current version.
    const std::vector<uint8_t> stream = Image(v);
    std::vector<uint8_t> snap(8);
    memcpy(snap.data(), "SLTR", 4);
    put_le32(snap.data() + 4, v);
    snap.insert(snap.end(), stream.begin(), stream.end());
    // Seed 200 overwrites the fields checked below, so their values must come from the loaded
    // stream.
    Scribble(200);
    ASSERT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 1) << v;
    // This has to be checked before the save calls below, which switch the version back to 10.
    EXPECT_EQ(snes_saveload_get_version(), v) << "a load leaves the loaded version in force";
    EXPECT_EQ(s->cpu->a, 0x1200 + v);
    EXPECT_EQ(s->mulResult, 0x4321 + v);
    EXPECT_EQ(g_ram[97 * 3], static_cast<uint8_t>(v + 97 * 3));
    // Seeds 7 and 9 had set this flag before the stream was made, and seed 200 cleared it. The
    // load does not bring it back.
    EXPECT_EQ(s->beamNmiFlag, 0);
    EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), Snapshot().size());
    EXPECT_EQ(snes_saveload_get_version(), 10u) << "a save sets the current version";
  }
}

TEST_F(SnapshotWithGame, ExtraBlockTravelsAfterTheMachine) {
  // The guest size leaves out the game's block, so the full snapshot is longer by the three extra
  // bytes.
  const uint64_t guest = RtlSnapshotGuestSize(nullptr);
  const std::vector<uint8_t> snap = Snapshot();
  EXPECT_EQ(snap.size(), guest + 3);
  EXPECT_EQ(snap[snap.size() - 1], 3);
  // Changed after the save, so the 3 seen after the load can only come from the snapshot.
  g_hooks.extra[2] = 0;
  ASSERT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 1);
  EXPECT_EQ(g_hooks.extra[2], 3);
  EXPECT_EQ(g_hooks.loaded, 1);
  EXPECT_EQ(g_hooks.loaded_version, 10u);
  // Ending right after the machine stream: no extra-load call.
  ASSERT_EQ(RtlLoadSnapshotFromMemory(snap.data(), guest), 1);
  // Still 1 from the first load: the hook runs once per load and is skipped when no bytes are left
  // for it.
  EXPECT_EQ(g_hooks.extra_loads, 1);
}

TEST_F(SnapshotWithGame, GameRefusalsLeaveTheMachineUntouched) {
  Scribble(1);
  const std::vector<uint8_t> snap = Snapshot();
  Scribble(2);
  const std::vector<uint8_t> before = Image();
  g_hooks.extra_ok = false;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 0) << "extra block refused";
  EXPECT_EQ(Image(), before);
  // Each switch is turned back before the next one is tried, so every refusal has a single cause.
  g_hooks.extra_ok = true;
  g_hooks.preflight_ok = false;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 0);
  g_hooks.preflight_ok = true;
  // The snapshot is version 10, one below the minimum that the game now asks for.
  g_game.min_snapshot_version = 11;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 0);
  g_game.min_snapshot_version = 0;
  g_hooks.permission = false;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 0);
  // Permission covers saving as well; even a call that only measures gets 0.
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u);
  EXPECT_EQ(Image(), before);
  // The state_loaded hook reports finished loads, so none of these refusals may reach it.
  EXPECT_EQ(g_hooks.loaded, 0);
}

TEST_F(SnapshotWithGame, GuardedFormNeedsAValidIdentityBothWays) {
  const std::vector<uint8_t> plain = Snapshot();
  g_hooks.identity = "versus";
  const uint64_t need = RtlSaveSnapshotToMemory(nullptr, 0);
  // An identity from the hook switches the memory form to the envelope, which adds the guard's
  // overhead to the plain size.
  EXPECT_EQ(need, plain.size() + kSnapshotGuardOverhead);
  std::vector<uint8_t> guarded(need);
  ASSERT_EQ(RtlSaveSnapshotToMemory(guarded.data(), guarded.size()), need);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(guarded.data(), guarded.size()), 1);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(plain.data(), plain.size()), 0) << "plain refused when an identity is expected";
  // Byte 100 lies behind the 48-byte header, so the damage is in the payload.
  guarded[100] ^= 1;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(guarded.data(), guarded.size()), 0) << "CRC";
  // One character too many for the identity field. Saving and loading must both fail and not fall
  // back to the plain form.
  g_hooks.identity = "0123456789abcdef0123456789abcdef";  // 32 characters
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(guarded.data(), guarded.size()), 0);
  g_hooks.identity = nullptr;
  // The same XOR again repairs the byte, so this refusal is due to the missing identity and not to
  // damage.
  guarded[100] ^= 1;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(guarded.data(), guarded.size()), 0) << "guarded refused when none is expected";
}

TEST_F(SnapshotWithGame, FilesRoundTripAndBadSizesAreRefusedUnread) {
  const std::string path = temp_path("slot.sav");
  Scribble(8);
  ASSERT_EQ(RtlSaveSnapshot(path.c_str()), 1);
  const std::vector<uint8_t> before = Image();
  // The hook gives no identity here, yet the file is larger than the memory snapshot: the file
  // route adds an envelope of its own.
  EXPECT_EQ(std::filesystem::file_size(path), Snapshot().size() + kSnapshotGuardOverhead) << "in its envelope";
  Scribble(9);
  ASSERT_EQ(RtlLoadSnapshot(path.c_str()), 1);
  EXPECT_EQ(Image(), before);

  Scribble(10);
  const std::vector<uint8_t> now = Image();
  const std::string empty = temp_path("empty.sav");
  fclose(fopen(empty.c_str(), "wb"));
  EXPECT_EQ(RtlLoadSnapshot(empty.c_str()), 0);
  EXPECT_EQ(RtlLoadSnapshot(temp_path("missing.sav").c_str()), 0);
  // Sparse files: one just past the limit, and one whose size modulo 2^32
  // would look like a good snapshot.
  const std::string big = temp_path("big.sav");
  // The file starts as a copy of a good save, so nothing but its size can cause the refusals that
  // follow.
  std::filesystem::copy_file(path, big, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(big, kSnapshotLoadLimit + 1);
  EXPECT_EQ(RtlLoadSnapshot(big.c_str()), 0);
  std::filesystem::resize_file(big, (uint64_t{1} << 32) + std::filesystem::file_size(path));
  EXPECT_EQ(RtlLoadSnapshot(big.c_str()), 0);
  EXPECT_EQ(Image(), now);
  EXPECT_EQ(RtlSaveSnapshot("/nonexistent-dir/x.sav"), 0);
  for (const std::string& p : {path, empty, big}) std::filesystem::remove(p);
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  FILE* f = fopen(path.c_str(), "rb");
  EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  return bytes;
}

// Opening with "wb" empties an existing file, so a test can reuse one path for many variants
// without old bytes left at the end.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
}

// A slot file with a byte, 8 bytes or 64 bytes changed anywhere, or cut
// anywhere, is refused and leaves the machine as it was; the unchanged file
// still loads.
TEST_F(SnapshotWithGame, ADamagedOrCutFileIsRefusedWithTheMachineKept) {
  const std::string path = temp_path("damaged.sav"), bad = temp_path("damaged-copy.sav");
  Scribble(31);
  ASSERT_EQ(RtlSaveSnapshot(path.c_str()), 1);
  const std::vector<uint8_t> good = read_file(path);
  Scribble(32);
  const std::vector<uint8_t> now = Image();
  const size_t n = good.size();
  int tried = 0;
  for (size_t run : {size_t{1}, size_t{8}, size_t{64}}) {
    // Tries each offset below 96, which covers the header and the start of the payload, and then
    // moves in steps of 1/97 of the file to keep the number of loads small.
    for (size_t at = 0; at + run <= n; at += at < 96 ? 1 : n / 97) {
      std::vector<uint8_t> damaged = good;
      // XOR with a nonzero value changes each byte for certain, whatever it held before.
      for (size_t i = at; i < at + run; i++) damaged[i] ^= 0xA5;
      write_file(bad, damaged);
      EXPECT_EQ(RtlLoadSnapshot(bad.c_str()), 0) << run << " bytes changed at " << at;
      tried++;
    }
  }
  // The cuts at 47 and 48 lie on either side of the header's end, and 52 is the size of an
  // envelope with nothing in it. The last two remove the final four bytes and the final one.
  for (size_t cut : {size_t{1}, size_t{8}, size_t{47}, size_t{48}, size_t{52}, n / 2, n - 4, n - 1}) {
    write_file(bad, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(RtlLoadSnapshot(bad.c_str()), 0) << "cut to " << cut << " bytes";
  }
  // The original bytes are all intact here, so the file size itself must agree with the envelope.
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  write_file(bad, longer);
  EXPECT_EQ(RtlLoadSnapshot(bad.c_str()), 0) << "a byte appended";
  // Guards the test itself: a small snapshot or a wrong step would otherwise let the loops pass
  // after trying very little.
  EXPECT_GT(tried, 400);
  EXPECT_EQ(Image(), now) << "no refused file touched the machine";
  // The damage must be found before the stream is read, so the game's load hook never ran.
  EXPECT_EQ(g_hooks.extra_loads, 0);
  ASSERT_EQ(RtlLoadSnapshot(path.c_str()), 1);
  // Scribble sets the same fields each time, so the seed used for the save gives the reference
  // image for the reload below.
  Scribble(31);
  const std::vector<uint8_t> saved = Image();
  Scribble(33);
  ASSERT_EQ(RtlLoadSnapshot(path.c_str()), 1);
  EXPECT_EQ(Image(), saved);
  for (const std::string& p : {path, bad}) std::filesystem::remove(p);
}

// A file written before slot files had their envelope is the plain snapshot
// itself: it loads as it did.
TEST_F(SnapshotWithGame, APlainFileOfTheOlderFormStillLoads) {
  const std::string path = temp_path("older.sav");
  Scribble(41);
  // Snapshot() yields the plain form because the identity hook returns null at this point.
  write_file(path, Snapshot());
  const std::vector<uint8_t> saved = Image();
  Scribble(42);
  ASSERT_EQ(RtlLoadSnapshot(path.c_str()), 1);
  EXPECT_EQ(Image(), saved);
  // The game's block is read from the plain file too, and just once.
  EXPECT_EQ(g_hooks.extra_loads, 1);
  // Another game's envelope is not taken for a slot file of this one.
  g_hooks.identity = "versus";
  // The save now carries the identity "versus". With the hook back at null, the load expects the
  // slot file's own form again.
  ASSERT_EQ(RtlSaveSnapshot(path.c_str()), 1);
  g_hooks.identity = nullptr;
  EXPECT_EQ(RtlLoadSnapshot(path.c_str()), 0);
  std::filesystem::remove(path);
}

TEST_F(SnapshotWithGame, FileSavesReportTheirFailuresOnlyOnThePlainRoute) {
  const std::string path = temp_path("report.sav");
  struct Case {
    const char* what;
    const char* identity;
    bool extra_fails;
    std::string target;
    std::string line;
  } cases[] = {
      {"stream failure", nullptr, true, path, "Save write error: " + path + "\n"},
      {"cannot open", nullptr, false, "/nonexistent-dir/x.sav", "Failed fopen for save: /nonexistent-dir/x.sav\n"},
      {"guarded stream failure", "versus", true, path, ""},
      {"guarded cannot open", "versus", false, "/nonexistent-dir/x.sav", ""},
  };
  for (const Case& c : cases) {
    // The identity picks the route: null takes the plain one, which prints a line on failure, and
    // a set identity takes the guarded one, which fails silently.
    g_hooks.identity = c.identity;
    g_hooks.extra_save_fails = c.extra_fails;
    // Output is captured around the save call alone, so the comparison sees exactly what the save
    // printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(RtlSaveSnapshot(c.target.c_str()), 0) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.what;
    // A failed save must not leave a file at the slot path, not even when the failure came from
    // the stream.
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
}

TEST_F(SnapshotWithGame, AFailedFileSaveKeepsThePreviousFile) {
  const std::string path = temp_path("keep.sav");
  Scribble(21);
  ASSERT_EQ(RtlSaveSnapshot(path.c_str()), 1);
  // The save writes to a ".tmp" file beside the target and then moves it into place, so after
  // success that name must be gone.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << "published, nothing left beside it";
  const std::vector<uint8_t> first = Image();
  // The new bytes cannot be written (their ".tmp" is taken by a folder):
  // the old save state must still be whole.
  std::filesystem::create_directory(path + ".tmp");
  Scribble(22);
  // The write fails before the target is touched, so the file from seed 21 must still be the one
  // that loads.
  EXPECT_EQ(RtlSaveSnapshot(path.c_str()), 0);
  std::filesystem::remove(path + ".tmp");
  ASSERT_EQ(RtlLoadSnapshot(path.c_str()), 1);
  EXPECT_EQ(Image(), first);
  std::filesystem::remove(path);
}

}  // namespace
