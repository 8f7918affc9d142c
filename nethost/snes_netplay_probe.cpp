// The rollback probe: its setting (read once per process), and the
// after-frame step that saves a rollback snapshot, checks it re-saves to the
// same bytes and restores to the same digests, runs D frames, replays them
// from the snapshot and compares, reports what differs on standard error,
// and leaves the console at the frame it started from.
#include "nethost/snes_netplay_probe.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nethost/snes_state_digest.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_rollback.h"
#include "snes/snes.h"

static int s_period = -1;  // -1 until read; 0 off
static int s_depth = 3;
// Set while the probe runs frames of its own. RtlRunFrame ends in the same after-frame call, so
// without this guard a replayed frame could start another probe inside the first.
static int s_active;
// A probe counts as a run once its replay pass has finished; early exits on a refused save or
// restore leave both counters alone. Fails counts replay divergences, not the lossy or asymmetric
// findings.
static int s_runs, s_fails;
static void (*s_test_hook)(uint8_t*, uint64_t);

constexpr size_t kProbeWram = 0x20000;
constexpr size_t kProbeHostTail = 1200;  // the residue record's end of the snapshot

// Reads "period" or "period:depth". "60:5" gives 60 and 5, "60:99" caps the depth at 16, and "60:"
// keeps depth 3. Text without a leading number, or a period below 1, returns before the depth is
// looked at, so "0:5" yields period 0 and depth 3. The cap of 16 also protects the fixed digest
// arrays in probe_run.
void snes_rb_probe_parse(const char* v, int* period_out, int* depth_out) {
  *period_out = 0;
  *depth_out = 3;
  if (!v || !*v) return;
  char* end = nullptr;
  const long period = strtol(v, &end, 10);
  if (end == v || period < 1) return;
  if (*end == ':' && end[1]) {
    const long depth = strtol(end + 1, nullptr, 10);
    *depth_out = static_cast<int>(depth < 1 ? 1 : depth > 16 ? 16 : depth);
  }
  *period_out = static_cast<int>(period > 0x7fffffffL ? 0x7fffffffL : period);
}

static void rb_probe_read_setting() {
  snes_rb_probe_parse(getenv("SNESHALCYN_RB_PROBE"), &s_period, &s_depth);
  if (s_period > 0)
    fprintf(stderr, "rb_probe: armed — every %d frames, replay depth %d (SNESHALCYN_RB_PROBE)\n", s_period, s_depth);
}

bool snes_rb_probe_armed() {
  // Parsing leaves the period at 0 or above, so the environment is read on the first call and not
  // again.
  if (s_period < 0) rb_probe_read_setting();
  return s_period > 0;
}

SnesRbProbeStats snes_rb_probe_stats() { return {s_period, s_depth, s_runs, s_fails}; }
void snes_rb_probe_set_test_hook(void (*after_save)(uint8_t*, uint64_t)) { s_test_hook = after_save; }

// Names the first differing part in a fixed order, so a frame where both wram and ppu differ
// reports "wram". "other" means the master digests differ while these three agree.
static const char* probe_partition(const SnesStateDigest& a, const SnesStateDigest& b) {
  if (a.wram != b.wram) return "wram";
  if (a.apu != b.apu) return "apu";
  if (a.ppu != b.ppu) return "ppu";
  return "other";
}

// Points into the live machine at hPos, the start of kSnesStateBlockSize bytes. Running a frame or
// restoring can change them, so the caller copies the block when it needs to keep it.
static uint8_t* probe_field_block() { return g_snes ? reinterpret_cast<uint8_t*>(&g_snes->hPos) : nullptr; }

// Step 2: save B at once and C after restoring A; bytes where A and B
// already differ are volatile and do not count.
static void probe_symmetry(int frame, uint8_t* a, uint64_t size_a, uint64_t bound) {
  uint8_t* b = static_cast<uint8_t*>(malloc(bound));
  uint8_t* c = static_cast<uint8_t*>(malloc(bound));
  if (!b || !c) {
    free(b);
    free(c);
    return;
  }
  // B has to be saved before A is restored: with no frame and no restore in between, a byte that
  // differs between A and B varies from save to save by itself.
  const uint64_t size_b = RtlRollbackSaveToMemory(b, bound);
  // A refused restore gives size 0, which is then reported as a size mismatch.
  const uint64_t size_c = RtlRollbackLoadFromMemory(a, size_a) ? RtlRollbackSaveToMemory(c, bound) : 0;
  if (size_c != size_a) {
    fprintf(stderr, "rb_probe: ASYMMETRIC frame=%d — re-save is %zu bytes, original %zu\n", frame,
            static_cast<size_t>(size_c), static_cast<size_t>(size_a));
  } else {
    size_t volatile_bytes = 0, first = SIZE_MAX;
    for (size_t j = 0; j < size_a; j++) {
      // Offsets line up only when both saves have the same length; otherwise no byte is excluded
      // as volatile.
      if (size_b == size_a && a[j] != b[j]) {
        volatile_bytes++;
        continue;
      }
      if (a[j] != c[j] && first == SIZE_MAX) first = j;
    }
    if (first != SIZE_MAX) {
      fprintf(stderr,
              "rb_probe: ASYMMETRIC frame=%d — byte +%zu of %zu differs after restore (%02X->%02X, %s) and is NOT "
              "volatile (%zu volatile bytes were excluded). A field is captured but not applied; see the resync "
              "contract in common_rtl\n",
              frame, first, static_cast<size_t>(size_a), a[first], c[first],
              size_a - first <= kProbeHostTail ? "host residue tail" : "guest blob", volatile_bytes);
    } else if (getenv("SNESHALCYN_RB_PROBE_VERBOSE")) {
      fprintf(stderr, "rb_probe: symmetric frame=%d (%zu volatile bytes excluded)\n", frame, volatile_bytes);
    }
  }
  free(b);
  free(c);
}

// Counters read before and after the third pass. The first three are reported as differences, the
// last two as before and after values.
struct ProbeCharge {
  uint64_t master, pace, blocks;
  double catchup;
  unsigned hpos;
};

static ProbeCharge probe_charge() {
  return {g_cpu.master_clock, g_apu_pace_cycles_estimate, g_main_cpu_cycles_estimate,
          g_snes ? g_snes->apuCatchupCycles : 0.0, g_snes ? g_snes->hPos : 0u};
}

// Step 7 (the dumps at the last step): what of work RAM and the machine's
// field block differs between the first run and the replay.
static void probe_dump(int step, int depth, const uint8_t* wram_copy, const uint8_t* tail_copy, bool wram_differs) {
  if (wram_copy && wram_differs) {
    // The live g_ram holds the end of the last replayed frame, so it can be compared with the copy
    // of the last step alone. With depth 3 and a divergence at step index 1, the message asks for
    // depth 2, which makes that step the last one.
    if (step == depth - 1) {
      unsigned count = 0;
      size_t first = 0;
      for (size_t k = 0; k < kProbeWram; k++)
        if (wram_copy[k] != g_ram[k] && count++ == 0) first = k;
      // An offset of 0x12345 is printed as address 2345 with bank 1.
      fprintf(stderr, "rb_probe:   wram bytes differ=%u first=$7E:%04X (bank %u) run=%02X replay=%02X\n", count,
              static_cast<unsigned>(first & 0xFFFF), static_cast<unsigned>(first >> 16 & 1), wram_copy[first],
              g_ram[first]);
    } else {
      fprintf(stderr, "rb_probe:   (re-run with depth=%d to dump the differing WRAM bytes)\n", step + 1);
    }
  }
  const uint8_t* now = probe_field_block();
  if (!tail_copy || !now || step != depth - 1) return;
  unsigned count = 0;
  size_t first = 0;
  for (size_t k = 0; k < kSnesStateBlockSize; k++)
    if (tail_copy[k] != now[k] && count++ == 0) first = k;
  const size_t base = offsetof(Snes, hPos);
  fprintf(stderr, "rb_probe:   Snes tail bytes differ=%u/%u first=+0x%zx (offsetof=0x%zx) run=%02X replay=%02X\n", count,
          static_cast<unsigned>(kSnesStateBlockSize), count ? first : 0, base + (count ? first : 0),
          count ? tail_copy[first] : 0, count ? now[first] : 0);
  if (!count) return;
  fprintf(stderr, "rb_probe:   tail offsets:");
  for (size_t k = 0; k < kSnesStateBlockSize; k++)
    if (tail_copy[k] != now[k]) fprintf(stderr, " +%zu(%02X/%02X)", k, tail_copy[k], now[k]);
  fprintf(stderr, "\n");
}

static void probe_run(int frame, uint32_t input) {
  const uint64_t bound = RtlRollbackSnapshotBound();
  uint8_t* a = static_cast<uint8_t*>(malloc(bound));
  if (!a) return;
  const uint64_t size_a = RtlRollbackSaveToMemory(a, bound);
  if (!size_a) {
    fprintf(stderr, "rb_probe: FAIL frame=%d — snapshot save returned 0\n", frame);
    free(a);
    return;
  }
  if (s_test_hook) s_test_hook(a, size_a);
  if (!getenv("SNESHALCYN_RB_PROBE_NO_SYMMETRY")) probe_symmetry(frame, a, size_a, bound);

  const int depth = s_depth;
  // The depth is at most 16, so every index used stays inside the arrays. Entry 0 first holds the
  // digests around the restore check and is overwritten by the first frame of each pass.
  SnesStateDigest run[17], replay[17];
  snes_state_digest_parts(&run[0]);
  if (!RtlRollbackLoadFromMemory(a, size_a)) {
    fprintf(stderr, "rb_probe: FAIL frame=%d — round-trip restore refused\n", frame);
    free(a);
    return;
  }
  snes_state_digest_parts(&replay[0]);
  // A mismatch here is reported, but the probe carries on with the replay.
  if (run[0].master != replay[0].master)
    fprintf(stderr,
            "rb_probe: LOSSY SNAPSHOT frame=%d partition=%s saved=%08x restored=%08x (wram %08x/%08x apu %08x/%08x ppu "
            "%08x/%08x)\n",
            frame, probe_partition(run[0], replay[0]), run[0].master, replay[0].master, run[0].wram, replay[0].wram,
            run[0].apu, replay[0].apu, run[0].ppu, replay[0].ppu);

  // At depth 16 this is 2 MiB. The copies serve the dumps alone, so if either allocation fails the
  // comparison still runs and that dump is skipped.
  uint8_t* wram_copies = static_cast<uint8_t*>(malloc(kProbeWram * depth));
  uint8_t* tail_copies = g_snes ? static_cast<uint8_t*>(malloc(kSnesStateBlockSize * depth)) : nullptr;
  s_active = 1;
  for (int i = 0; i < depth; i++) {
    // All passes feed the same input word to each frame, so a difference between them can't come
    // from the input.
    RtlRunFrame(input);
    snes_state_digest_parts(&run[i]);
    if (wram_copies) memcpy(wram_copies + kProbeWram * i, g_ram, kProbeWram);
    if (tail_copies) memcpy(tail_copies + kSnesStateBlockSize * i, probe_field_block(), kSnesStateBlockSize);
  }
  int diverged = -1;
  if (!RtlRollbackLoadFromMemory(a, size_a)) {
    fprintf(stderr, "rb_probe: FAIL frame=%d — snapshot restore refused\n", frame);
    s_active = 0;
    free(wram_copies);
    free(tail_copies);
    free(a);
    return;
  }
  // The first differing step is kept, since later frames start from a state that has already
  // diverged. The loop still runs to the full depth, which leaves live memory at the last step for
  // probe_dump.
  for (int i = 0; i < depth; i++) {
    RtlRunFrame(input);
    snes_state_digest_parts(&replay[i]);
    if (diverged < 0 && replay[i].master != run[i].master) diverged = i;
  }
  // A third pass from the same snapshot is compared with the second. If they agree, the first run
  // began with something the snapshot doesn't restore; if not, replaying itself changes state
  // outside the snapshot. With depth 3, a complete probe runs 9 extra frames.
  if (RtlRollbackLoadFromMemory(a, size_a)) {
    const ProbeCharge before = probe_charge();
    bool same = true;
    for (int i = 0; i < depth; i++) {
      RtlRunFrame(input);
      SnesStateDigest third;
      snes_state_digest_parts(&third);
      if (third.master != replay[i].master) same = false;
    }
    s_active = 0;
    const ProbeCharge after = probe_charge();
    if (diverged >= 0) {
      fprintf(stderr, "rb_probe:   pass3 charged: master+%llu pace+%llu blocks+%llu catchup %.3f->%.3f hPos %u->%u\n",
              static_cast<unsigned long long>(after.master - before.master),
              static_cast<unsigned long long>(after.pace - before.pace),
              static_cast<unsigned long long>(after.blocks - before.blocks), before.catchup, after.catchup, before.hpos,
              after.hpos);
      fprintf(stderr, "rb_probe:   pass2==pass3: %s\n",
              same ? "YES (carrier predates the probe)" : "NO (a replayed frame mutates unrestored host state)");
    }
  }
  s_runs++;
  if (diverged >= 0) {
    const int i = diverged;
    s_fails++;
    fprintf(stderr, "rb_probe: DIVERGED frame=%d step=%d/%d partition=%s first=%08x replay=%08x (fail %d of %d probes)\n",
            frame, i + 1, depth, probe_partition(run[i], replay[i]), run[i].master, replay[i].master, s_fails, s_runs);
    probe_dump(i, depth, wram_copies ? wram_copies + kProbeWram * i : nullptr,
               tail_copies ? tail_copies + kSnesStateBlockSize * i : nullptr, run[i].wram != replay[i].wram);
  }
  // Puts the console back at the starting frame. This must follow probe_dump, which reads the live
  // memory the replay left behind.
  RtlRollbackLoadFromMemory(a, size_a);
  // Needed for the path where the third restore was refused and the flag is still set.
  s_active = 0;
  free(wram_copies);
  free(tail_copies);
  free(a);
}

void snes_rb_probe_after_frame(uint32_t input_word) {
  if (s_active) return;
  if (s_period < 0) rb_probe_read_setting();
  // Frame 0 is excluded explicitly because 0 % period is 0. A period of 60 probes at frames 60,
  // 120 and 180.
  if (s_period <= 0 || snes_frame_counter < 1 || snes_frame_counter % s_period != 0) return;
  probe_run(snes_frame_counter, input_word);
}
