// The step-history detector fed interpreter states directly, one check per
// step as a quiescent run makes them: where a loop is found, and what the
// per-step record keeps for later steps.
#include <vector>

#include "runtime/interp/interp_spin_step.h"
#include "tests/runtime/sched_fixture.h"

namespace {

struct SpinHistoryTest : SchedTest {
  SpinHistory hist{};
  Interp816State st{};
  int32_t step = 0;
  uint32_t last_pc = 0;

  void SetUp() override {
    SchedTest::SetUp();
    spin_history_clear(&hist);
    st.flagI = 1;  // no vblank fast-forward; bank $80, away from the $D9 loop
    st.regPB = 0x80;
  }
  // One step's checks at the counter's current value, then the step's cost.
  SpinResult Check(uint16_t pc, uint16_t x, uint8_t irq_request) {
    st.regPC = pc;
    st.regX = x;
    st.irqPending = irq_request;
    SpinRun run{&st, &g_cpu, &hist, 2000000, 0, 0, &last_pc};
    const SpinResult r = spin_quiescent_checks(&run, step);
    if (r == SPIN_NONE) spin_note_step_cost(&hist, step, 12, 2, 0);
    return r;
  }
};

// Loops with nothing changing stop once a slot holding a repeat is met again
// (slot 0 is rewritten at step 64). The owner's IRQ request byte lies beside
// the flags but is no part of the state; states that share only a PC byte
// are no repeat.
TEST_F(SpinHistoryTest, LoopsStopWhereTheyRepeatWhateverTheIrqRequestByte) {
  struct Case {
    const char* name;
    std::vector<uint16_t> pcs;  // the loop's PCs
    int irq_every;              // the IRQ request byte set every n steps (0: never)
    bool x_counts;              // X differs every step: nothing ever repeats
    int32_t stop_at;            // -1: none within 400 steps
  };
  const Case cases[] = {
      {"one instruction", {0x8100}, 0, false, 65},
      {"one instruction, IRQ request every other step", {0x8100}, 2, false, 65},
      {"two instructions", {0x8100, 0x8102}, 0, false, 66},
      {"two instructions, IRQ request every third step", {0x8100, 0x8102}, 3, false, 66},
      {"PCs sharing the low byte bits, X counting", {0x8100, 0x8140}, 0, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spin_history_clear(&hist);
    step = 0;
    int32_t stopped = -1;
    for (int n = 0; n < 400 && stopped < 0; n++) {
      const uint8_t irq = c.irq_every && n % c.irq_every == 0 ? 1 : 0;
      const SpinResult r = Check(c.pcs[n % c.pcs.size()], c.x_counts ? static_cast<uint16_t>(n) : 0, irq);
      if (r == SPIN_STOP) stopped = step;
      ASSERT_TRUE(r == SPIN_NONE || r == SPIN_STOP) << r;
      step++;
    }
    EXPECT_EQ(stopped, c.stop_at);
  }
}

// When the counter does not go on by one (it restarts, or a step goes
// unrecorded), the slots below the step may hold an earlier count's states:
// once the run core says so, as it does at each, a repeat of one of them is
// found like any other, even where the new count's own steps so far share no
// filter bit with it.
TEST_F(SpinHistoryTest, ACountBreakStillFindsTheEarlierCountsSlots) {
  struct Case {
    const char* name;
    int32_t second_count;  // steps 1 .. n - 1 of a second count, before step 3
  };
  const Case cases[] = {{"restart at step 3", 0}, {"step 2 of a second count unrecorded", 2}};
  const uint16_t pcs[] = {0x8101, 0x8105, 0x8109, 0x810D, 0x8111};  // steps 0 .. 4, apart in the filter
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spin_history_clear(&hist);
    for (step = 0; step < 5; step++) ASSERT_EQ(Check(pcs[step], 0, 0), SPIN_NONE);
    if (c.second_count) spin_note_count_break(&hist, 1);  // the counter restarted
    for (step = 1; step < c.second_count; step++) ASSERT_EQ(Check(pcs[step], 0, 0), SPIN_NONE);
    step = 3;
    spin_note_count_break(&hist, step);
    ASSERT_EQ(Check(pcs[2], 0, 0), SPIN_NONE);  // the first count's step 2
    EXPECT_EQ(hist.tail[3].repeat, 1) << "the first count's slot 2 taken as a first repeat";
  }
}

}  // namespace
