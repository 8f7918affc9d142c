// SuperFX host extensions: the hook list and redirects, the process-wide job
// log and its owner rule, presentation replays, the widescreen capture and
// re-render, and what reset keeps.
#include <gtest/gtest.h>

#include <vector>

#include "coproc/superfx.h"
#include "coproc/superfx_internal.h"
#include "gsu_fixture.h"

namespace {

// Exercises the parts of the SuperFX model that serve the host program rather than the emulated
// console. Tests load a few bytes of GSU code, start it at an address and run it to STOP, then
// look at the hook list, the job log, a replayed copy or the wide planes. Hooks act while
// instructions run, whereas a replay or widescreen capture is decided when a job starts, so mode,
// settings and RAM words have to be in place before start. The job log is shared by all chips in
// the process and outlives each test's Gsu.
void nop_hook(SuperFx*, uint32_t, void*, const SuperFxHook*) {}
void other_hook(SuperFx*, uint32_t, void*, const SuperFxHook*) {}

// Lists addresses in storage order, unsorted, because the tests check which slot an entry ends up
// in.
std::vector<uint32_t> hook_addresses(const SuperFx* fx) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < fx->hookCount; i++) out.push_back(fx->hooks[i].address);
  return out;
}

}  // namespace

TEST(GsuHooks, RemovingFromTheMiddleMovesTheLastEntryIntoItsSlot) {
  Gsu g;
  for (uint32_t a : {0x8000u, 0x8001u, 0x8002u, 0x8003u}) ASSERT_EQ(superfx_set_pc_hook(g.fx, a, nop_hook, nullptr), 1);
  ASSERT_EQ(superfx_set_pc_hook(g.fx, 0x8001, nullptr, nullptr), 1);
  // $8001 held slot 1, and the last entry, $8003, now fills it. Removal does not keep the order,
  // so an index into the list is good only until the next removal.
  EXPECT_EQ(hook_addresses(g.fx), (std::vector<uint32_t>{0x8000, 0x8003, 0x8002}));
  ASSERT_EQ(superfx_set_pc_hook(g.fx, 0x8004, nop_hook, nullptr), 1);
  EXPECT_EQ(hook_addresses(g.fx), (std::vector<uint32_t>{0x8000, 0x8003, 0x8002, 0x8004}));

  int user = 0;
  ASSERT_EQ(superfx_set_pc_hook(g.fx, 0x8003, other_hook, &user), 1) << "an existing entry is replaced";
  EXPECT_EQ(g.fx->hooks[1].fn, other_hook);
  EXPECT_EQ(g.fx->hooks[1].user, &user);
  EXPECT_EQ(superfx_set_pc_hook(g.fx, 0x9999, nullptr, nullptr), 1) << "removing an absent address does nothing";
  EXPECT_EQ(g.fx->hookCount, 4);
  EXPECT_EQ(superfx_set_pc_hook(nullptr, 0x8000, nop_hook, nullptr), 0);

  // These 20 join the 4 still present. 24 entries outgrow 8 and then 16, which leaves a capacity
  // of 32.
  for (uint32_t a = 0; a < 20; a++) ASSERT_EQ(superfx_set_pc_hook(g.fx, 0x10000 + a, nop_hook, nullptr), 1);
  EXPECT_EQ(g.fx->hookCount, 24);
  EXPECT_EQ(g.fx->hookCap, 32) << "capacity doubles from 8";
  superfx_clear_pc_hooks(g.fx);
  EXPECT_EQ(g.fx->hookCount, 0);
}

// The user pointer must be a uint32_t that outlives the run; it receives the 24-bit address at
// which the hook fired.
static void redirect_hook(SuperFx* fx, uint32_t address, void* user, const SuperFxHook*) {
  *(uint32_t*)user = address;
  superfx_hook_redirect(fx, 0x8010);
}

TEST(GsuHooks, RedirectSkipsTheHookedInstruction) {
  Gsu g;
  g.load({0xD1, 0xD1, 0x00, 0x01});          // $8000 INC R1 (hooked); INC R1; STOP
  g.load({0xD3, 0x00, 0x01}, 0x0010);         // $8010 INC R3; STOP
  uint32_t seen = 0;
  ASSERT_EQ(superfx_set_pc_hook(g.fx, 0x008000, redirect_hook, &seen), 1);
  g.start(0x8000);
  ASSERT_TRUE(g.run());
  EXPECT_EQ(seen, 0x008000u);
  // Zero shows that neither INC R1 ran: the redirect takes effect before the hooked instruction
  // and execution does not come back to $8001.
  EXPECT_EQ(g.r(1), 0);
  EXPECT_EQ(g.r(3), 1);
}

TEST(GsuJobLog, KeepsTheNewest4096OldestFirst) {
  Gsu g;
  g.load({0x00, 0x01});
  // 5,000 starts are more than the log holds, so entries left by earlier tests are pushed out and
  // cannot disturb the checks. The oldest 904 of these are lost too, which makes the first one
  // returned number 905.
  for (int i = 0; i < 5000; i++) {
    g.sync(1000);
    g.start(0x8000);
    ASSERT_TRUE(g.run());
  }
  std::vector<SuperFxJob> jobs(5000);
  ASSERT_EQ(superfx_job_log(jobs.data(), 5000), 4096);
  // Start n (from 1) happens at n x 1,000 plus the 10,000 each earlier run() took.
  auto start_clock = [](uint64_t n) { return n * 1000 + (n - 1) * 10000; };
  EXPECT_EQ(jobs[0].startMaster, start_clock(905)) << "the oldest returned is the 905th start";
  EXPECT_EQ(jobs[4095].startMaster, start_clock(5000));
  for (int i = 0; i < 4096; i++) {
    ASSERT_GT(jobs[i].stopMaster, jobs[i].startMaster);
    ASSERT_EQ(jobs[i].pc24, 0x008000u);
  }
  // A buffer smaller than the log gets the newest jobs, still oldest first: starts 4,998 to 5,000.
  SuperFxJob three[3];
  ASSERT_EQ(superfx_job_log(three, 3), 3);
  EXPECT_EQ(three[2].startMaster, start_clock(5000));
  EXPECT_EQ(superfx_job_log(jobs.data(), -1), 0);
}

TEST(GsuJobLog, StopFromAChipThatIsNotTheOwnerLeavesTheLogAlone) {
  Gsu a, b;
  a.load({0x00, 0x01});
  // 05 FE is a branch to itself and 01 the NOP in its delay slot, so this job never reaches STOP.
  b.load({0x05, 0xFE, 0x01});  // runs on
  a.sync(100);
  a.start(0x8000);
  b.sync(200);
  // Starting b makes it the owner of the log, although a is still in the middle of its job.
  b.start(0x8000);
  ASSERT_TRUE(a.run());
  // Asking for just two entries leaves out jobs logged by other tests, which may still be there.
  SuperFxJob jobs[2];
  ASSERT_EQ(superfx_job_log(jobs, 2), 2);
  EXPECT_EQ(jobs[0].startMaster, 100u);
  EXPECT_EQ(jobs[0].stopMaster, 0u) << "a was no longer the owner when it stopped";
  EXPECT_EQ(jobs[1].startMaster, 200u);
  EXPECT_EQ(jobs[1].stopMaster, 0u);
}

// ---- Presentation replay -------------------------------------------------------------

namespace {

struct ReplayLog {
  int begins = 0, dones = 0;
  SuperFx* copy = nullptr;
  uint8_t copyRamByte = 0;
};

int replay_begin(void* user, SuperFx*, uint8_t*) {
  ((ReplayLog*)user)->begins++;
  return 1;
}

void replay_done(void* user, SuperFx* copy) {
  ReplayLog* log = (ReplayLog*)user;
  log->dones++;
  log->copy = copy;
  // The byte is taken inside the callback, so it shows the copy's RAM as the replay left it. The
  // check covers a replay that ends without a copy.
  if (copy) log->copyRamByte = copy->ram[0x100];
}

// IWT R1,#$100; IWT R0,#$77; STB (R1); STOP.
const std::vector<uint8_t> kStoreJob = {0xF1, 0x00, 0x01, 0xF0, 0x77, 0x00, 0x3D, 0x31, 0x00, 0x01};

}  // namespace

TEST(GsuReplay, TriggeredJobIsReplayedOnItsOwnCopy) {
  Gsu g;
  g.load(kStoreJob);
  ReplayLog log;
  EXPECT_EQ(superfx_set_presentation_replay(g.fx, 0, 0x8000, replay_begin, replay_done, &log), 0)
      << "only in mode 2";
  superfx_set_enhancement_mode(g.fx, 2);
  ASSERT_EQ(superfx_set_presentation_replay(g.fx, 0, 0x8000, replay_begin, replay_done, &log), 1);
  g.start(0x8000);
  // The begin callback comes during start, before any instruction has run; the done callback comes
  // only once the job has been run.
  EXPECT_EQ(log.begins, 1);
  ASSERT_TRUE(g.run());
  EXPECT_EQ(log.dones, 1);
  ASSERT_NE(log.copy, nullptr);
  EXPECT_EQ(log.copyRamByte, 0x77);
  EXPECT_NE(log.copy->ram, g.ram.data()) << "the copy ran on its own RAM";
  EXPECT_EQ(g.ram[0x100], 0x77);

  // $8001 holds 0x00, an operand byte of the first instruction. Run as code it is STOP, so this
  // job ends at once.
  g.start(0x8001);  // another address: no replay
  ASSERT_TRUE(g.run());
  EXPECT_EQ(log.begins, 1);
}

TEST(GsuReplay, SnapshotRunsACopyToStop) {
  Gsu g;
  g.load(kStoreJob);
  superfx_set_enhancement_mode(g.fx, 2);
  g.start(0x8000);
  std::vector<uint8_t> ram(g.ram.size());
  // The copy shares the ROM but has its own RAM, and both buffers must outlive it. This test
  // created it and so has to destroy it, unlike the fixture's chip.
  SuperFx* dst = superfx_create(g.rom.data(), (uint32_t)g.rom.size(), ram.data(), (uint32_t)ram.size());
  EXPECT_EQ(superfx_replay_snapshot(g.fx, g.ram.data(), dst), 0) << "not on the source's own RAM";
  // A chip cannot be the target of its own snapshot, even with separate RAM.
  EXPECT_EQ(superfx_replay_snapshot(g.fx, ram.data(), g.fx), 0);
  ASSERT_EQ(superfx_replay_snapshot(g.fx, ram.data(), dst), 1);
  EXPECT_EQ(ram[0x100], 0x77);
  EXPECT_EQ(g.ram[0x100], 0) << "the source did not run";
  EXPECT_TRUE(superfx_is_running(g.fx));

  uint32_t seen = 0;
  const SuperFxHook hooks[1] = {{0xFF008010, [](SuperFx*, uint32_t a, void* u, const SuperFxHook*) {
                                   *(uint32_t*)u = a;
                                 }, &seen}};
  ram[0x100] = 0;
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(g.fx, ram.data(), dst, nullptr, 1), 0);
  // Two bad lists are refused before anything runs: a count of 1 with no array, and an entry with
  // no function.
  const SuperFxHook nullFn[1] = {{0x8000, nullptr, nullptr}};
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(g.fx, ram.data(), dst, nullFn, 1), 0);
  ASSERT_EQ(superfx_replay_snapshot_with_hooks(g.fx, ram.data(), dst, hooks, 1), 1);
  EXPECT_EQ(seen, 0u) << "no instruction at $8010 in this job";
  EXPECT_EQ(dst->hookCount, 0) << "the list lived for the run only";
  superfx_destroy(dst);
}

// ---- Widescreen -----------------------------------------------------------------------

namespace {

// Plots row 0 from the left word ($1000) to the right word ($1002) in colour 5.
const std::vector<uint8_t> kRowJob = {
    0x3D, 0xF1, 0x00, 0x10,  // LM R1,($1000)
    0x3D, 0xF3, 0x02, 0x10,  // LM R3,($1002)
    0xA2, 0x00,              // IBT R2,#0
    0xA0, 0x05, 0x4E,        // IBT R0,#5; COLOR
    0x4C,                    // $800D: PLOT
    0xB3, 0x3F, 0x61,        // FROM R3; CMP R1
    0x06, 0xFA,              // BGE $800D
    0x01,                    // delay slot
    0x3D, 0x4C, 0x00, 0x01,  // RPIX; STOP
};

// Both words are stored low byte first, where LM and the capture read them. They must be set
// before start, because the capture decides then whether to arm.
void set_words(Gsu& g, uint16_t left, uint16_t right) {
  g.ram[0x1000] = (uint8_t)left;
  g.ram[0x1001] = (uint8_t)(left >> 8);
  g.ram[0x1002] = (uint8_t)right;
  g.ram[0x1003] = (uint8_t)(right >> 8);
}

}  // namespace

TEST(GsuWidescreen, CaptureIsRefusedForReversedOrTooWideWords) {
  struct Case {
    uint16_t left, right;
    bool armed;
    uint16_t width;
  };
  // The width is 2 x extra + right + 1 and may reach 800: 64 + 735 + 1 just fits. Equal words are
  // accepted as a single column, giving 64 + 7 + 1 = 72. The left word does not enter the sum, and
  // a refusal leaves the width at 0.
  const Case cases[] = {
      {10, 5, false, 0},   // right below left
      {0, 736, false, 0},  // 2 x 32 + 736 + 1 = 801
      {0, 735, true, 800},
      {7, 7, true, 72},
  };
  for (const Case& c : cases) {
    Gsu g;
    g.load({0x05, 0xFE, 0x01});
    superfx_set_enhancement_mode(g.fx, 1);
    superfx_set_widescreen(g.fx, 32, 0, 0x8000, 0x1000, 0x1002, 16);
    set_words(g, c.left, c.right);
    g.start(0x8000);
    EXPECT_EQ(g.fx->wide.armed, c.armed) << c.left << " " << c.right;
    EXPECT_EQ(g.fx->wide.width, c.width);
  }
}

TEST(GsuWidescreen, SettingsAreClampedAndOnlyTakeEffectInMode1) {
  Gsu g;
  // In mode 0 the call stores nothing and allocates no planes; it is not remembered for a later
  // change of mode.
  superfx_set_widescreen(g.fx, 40, 0, 0x8000, 0x1000, 0x1002, 16);
  EXPECT_EQ(g.fx->wide.extra, 0);
  EXPECT_EQ(g.fx->wide.colour, nullptr);
  superfx_set_enhancement_mode(g.fx, 1);
  superfx_set_widescreen(g.fx, 1000, 0, 0x8000, 0x1000, 0x1002, 250);
  EXPECT_EQ(g.fx->wide.extra, 288);
  EXPECT_EQ(g.fx->wide.height, 192);
  EXPECT_NE(g.fx->wide.colour, nullptr);
  // Ten words are offered and eight kept. Changing the mode afterwards empties this list.
  const uint16_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  superfx_set_widescreen_replay_zero_words(g.fx, words, 10);
  EXPECT_EQ(g.fx->wide.zeroCount, 8);
  superfx_set_enhancement_mode(g.fx, 7);  // above 2 selects 0
  EXPECT_EQ(superfx_get_enhancement_mode(g.fx), 0);
  EXPECT_EQ(g.fx->wide.zeroCount, 0);
  EXPECT_EQ(superfx_get_enhancement_mode(nullptr), 0);
}

TEST(GsuWidescreen, JobIsReRenderedIntoTheWidePlanes) {
  Gsu g;
  g.load(kRowJob);
  g.io(0x303A, 0x19);
  superfx_set_enhancement_mode(g.fx, 1);
  superfx_set_widescreen(g.fx, 4, 0, 0x8000, 0x1000, 0x1002, 1);
  set_words(g, 2, 9);
  g.start(0x8000);
  ASSERT_TRUE(g.fx->wide.armed);
  ASSERT_TRUE(g.run());
  EXPECT_TRUE(g.fx->wide.rendered);
  // A finished render is not handed out until it is latched, so the host keeps control of when a
  // new frame appears.
  EXPECT_EQ(superfx_get_widescreen_frame(g.fx, nullptr, nullptr, nullptr, nullptr), 0) << "not latched yet";
  superfx_latch_widescreen_frame(g.fx);
  const uint8_t *colour = nullptr, *coverage = nullptr;
  int width = 0, height = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(g.fx, &colour, &coverage, &width, &height), 1);
  EXPECT_EQ(width, 2 * 4 + 9 + 1);
  EXPECT_EQ(height, 1);
  for (int x = 0; x < width; x++) {
    // The left end moves from 2 to column 6 and the right end from 9 to 17, the last of 18
    // columns. The wide row thus has 12 pixels where the live one has 8. Coverage is checked apart
    // from colour because a colour of 0 alone cannot tell an undrawn pixel from a drawn one.
    const bool drawn = x >= 2 + 4 && x <= 9 + 2 * 4;
    EXPECT_EQ(coverage[x], drawn ? 1 : 0) << x;
    EXPECT_EQ(colour[x], drawn ? 5 : 0) << x;
  }
  EXPECT_EQ(g.ram[0x1000], 2) << "the live RAM keeps its own words";

  superfx_reset(g.fx);
  EXPECT_EQ(superfx_get_enhancement_mode(g.fx), 1) << "reset keeps the mode";
  EXPECT_NE(g.fx->wide.colour, nullptr) << "and the planes";
  EXPECT_EQ(g.fx->wide.extra, 4) << "and the extra columns";
  // The settings survive but the captured frame does not: its width is zeroed and the latched
  // picture withdrawn until another job is rendered and latched.
  EXPECT_EQ(g.fx->wide.width, 0);
  EXPECT_EQ(superfx_get_widescreen_frame(g.fx, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(GsuReset, KeepsHooksAndReplayRecordButClearsTheirFlags) {
  Gsu g;
  ASSERT_EQ(superfx_set_pc_hook(g.fx, 0x8000, nop_hook, nullptr), 1);
  superfx_set_enhancement_mode(g.fx, 2);
  ReplayLog log;
  ASSERT_EQ(superfx_set_presentation_replay(g.fx, 0, 0x8000, replay_begin, replay_done, &log), 1);
  // The endless loop keeps the job, and with it the armed replay, alive until the reset.
  g.load({0x05, 0xFE, 0x01});
  g.start(0x8000);
  ASSERT_TRUE(g.fx->replay->armed);
  superfx_reset(g.fx);
  EXPECT_EQ(g.fx->hookCount, 1);
  ASSERT_NE(g.fx->replay, nullptr);
  EXPECT_FALSE(g.fx->replay->armed);
  EXPECT_FALSE(superfx_is_running(g.fx));
  EXPECT_EQ(g.fx->hookAddr, kSfxHookNone);
  // 0x01 is the NOP opcode, so the first instruction after a reset is harmless. The unary plus
  // passes the member by value as an int, which also makes a failure print a number.
  EXPECT_EQ(+g.fx->s.pipe, 0x01);
  EXPECT_EQ(+g.fx->s.vcr, 4);
}
