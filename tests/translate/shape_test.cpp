// Differential runs of the shape cartridges' translated routines against the
// interpreter, and the timing, width and flag rules they show.
#include "shape_main/routines_v2.h"
#include "shape_zephane/routines_v2.h"
#include "tests/translate/xlat_harness.h"

#include "runtime/common_cpu_infra.h"
#include "runtime/shadow_stack.h"

namespace {

struct ZephaneShape : XlatTest {
  void SetUp() override {
    XlatTest::SetUp();
    Load("shape_zephane.sfc", 0x2000);
  }
};

TEST_F(ZephaneShape, WorkedExampleMatchesTheInterpreterOnEveryPath) {
  const struct {
    uint8_t value;  // $0EEA
    uint8_t d_low;
  } cases[] = {{0, 0}, {3, 0}, {7, 0}, {7, 1}, {12, 0}};
  for (const auto& c : cases) {
    Native(1, 1, 0);
    g_ram[0x0EEA] = c.value;
    g_cpu.D = c.d_low;
    const DiffRun run = diff_run(shapez_bank_00_F9FA_M1X1, 0x00F9FA, 2);
    EXPECT_EQ(diff_verdict(run), "") << "value " << int(c.value);
  }
}

}  // namespace
