// The execution policy (mode names, the environment, the forced floor, the
// printed summary and the fallback cadence) and guarded byte patches (apply,
// revert, verify, the registry and nested suspension).
#include "runtime/execution_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/runtime/interp/coverage_fixture.h"

namespace {

// Tests two separate pieces of process-wide state. The execution policy resolves its mode once,
// from the environment or a build default, prints a summary and then keeps the answer, so
// PolicyTest resets it before and after each test. Guarded patches swap bytes in memory only where
// the expected bytes are found; PatchTest runs them through apply, verify, revert and nested
// suspension on a small array. Most policy tests capture stderr, because the printed text is part
// of what they check.
struct PolicyTest : ::testing::Test {
  void SetUp() override { sneshalcyn_execution_reset_state(); }
  void TearDown() override { sneshalcyn_execution_reset_state(); }
};

TEST_F(PolicyTest, ModeNamesAndWhatEachModeAllows) {
  // The sixth name is for mode 5, one past the last mode: out-of-range values, 5 and -1 alike,
  // read as off.
  const char* const names[] = {"off", "on", "force", "verify", "auto", "off"};
  for (int m = 0; m <= 5; m++) EXPECT_STREQ(sneshalcyn_execution_mode_name(m), names[m]);
  EXPECT_STREQ(sneshalcyn_execution_mode_name(-1), "off");
  // These tables are indexed by mode. Verify is the one mode that allows optimized code and still
  // publishes the floor, and force is the one in which a fallback is a failure.
  const bool allowed[] = {false, true, true, true, true};
  const bool floor[] = {true, false, false, true, false};
  const bool failure[] = {false, false, true, false, false};
  for (int m = 0; m < 5; m++) {
    EXPECT_EQ(sneshalcyn_execution_optimized_allowed(m), allowed[m]) << m;
    EXPECT_EQ(sneshalcyn_execution_publishes_floor(m), floor[m]) << m;
    EXPECT_EQ(sneshalcyn_execution_fallback_is_failure(m), failure[m]) << m;
  }
}

TEST_F(PolicyTest, BuildDefaultIsResolvedOnceAndListsItsReplacements) {
  // The expected summary says "from build default", so neither variable may reach this test from
  // the caller's environment.
  ScopedEnv mode("SNESHALCYN_EXECUTION_MODE", nullptr), floor("SNESHALCYN_FORCE_FLOOR", nullptr);
  testing::internal::CaptureStderr();
  sneshalcyn_execution_register_optimization(nullptr);
  sneshalcyn_execution_register_optimization("");
  // The registry keeps the name pointers: the names must outlive the test.
  static std::string names[33];
  for (int i = 0; i < 33; i++) {
    names[i] = "opt" + std::to_string(i);
    sneshalcyn_execution_register_optimization(names[i].c_str());
  }
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(sneshalcyn_execution_optimization_count(), 33u) << "empty names are ignored, the 33rd is counted";
  // Registration has to come first: the summary is printed by the call that resolves the mode, and
  // it lists what is registered by then.
  testing::internal::CaptureStderr();
  EXPECT_EQ(sneshalcyn_execution_mode(EXEC_MODE_AUTO), EXEC_MODE_AUTO);
  EXPECT_EQ(sneshalcyn_execution_mode(EXEC_MODE_OFF), EXEC_MODE_AUTO) << "cached whatever the argument";
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start, so this pins the text as a prefix.
  EXPECT_EQ(err.rfind("[execution_mode] policy=auto (default auto, from build default) \xE2\x80\x94 optimized=allowed "
                      "publishes=optimized registered=33\n[execution_mode]   optimization[0]=",
                      0),
            0u)
      << err;
  EXPECT_NE(err.find("[execution_mode]   optimization[31]="), std::string::npos);
  EXPECT_EQ(err.find("optimization[32]"), std::string::npos) << "a 33rd is counted, not listed";
}

TEST_F(PolicyTest, NoReplacementsSaysEveryPolicyRunsTheFloor) {
  ScopedEnv mode("SNESHALCYN_EXECUTION_MODE", nullptr), floor("SNESHALCYN_FORCE_FLOOR", nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sneshalcyn_execution_mode(EXEC_MODE_OFF), EXEC_MODE_OFF);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[execution_mode] policy=off (default off, from build default) \xE2\x80\x94 optimized=blocked "
            "publishes=floor registered=0\n"
            "[execution_mode] no optimized replacements are registered in this build \xE2\x80\x94 every policy runs "
            "the faithful floor.\n");
}

TEST_F(PolicyTest, FallbacksPrintTheFirstEightThenEvery256th) {
  testing::internal::CaptureStderr();
  // i = 255 is the 256th note, one of those that print, so the null name shows up as (unnamed).
  for (int i = 0; i < 512; i++) sneshalcyn_execution_note_fallback(i == 255 ? nullptr : "floor_fn");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sneshalcyn_execution_fallback_count(), 512u);
  for (unsigned n : {1u, 8u})
    EXPECT_NE(err.find("[execution_mode] FALLBACK to floor: floor_fn (total " + std::to_string(n) + ")\n"),
              std::string::npos);
  EXPECT_NE(err.find("FALLBACK to floor: (unnamed) (total 256)\n"), std::string::npos);
  EXPECT_NE(err.find("(total 512)\n"), std::string::npos);
  EXPECT_EQ(err.find("(total 9)"), std::string::npos);
  EXPECT_EQ(err.find("(total 255)"), std::string::npos);
}

// The switches are read once: each value runs as its own ctest process.
TEST(ExecEnv, ModeFromTheEnvironment) {
  const char* mode = getenv("SNESHALCYN_EXECUTION_MODE");
  const char* want = getenv("SORVEX_TEST_EXPECT_POLICY");
  if (!want) GTEST_SKIP() << "run by ctest with SNESHALCYN_EXECUTION_MODE and SORVEX_TEST_EXPECT_POLICY";
  // A mode cached by an earlier test would hide the environment, so the state is cleared before
  // the first resolving call.
  sneshalcyn_execution_reset_state();
  testing::internal::CaptureStderr();
  sneshalcyn_execution_mode(EXEC_MODE_ON);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(want), std::string::npos) << err;
  // mode is null when only the expectation is set, so it is tested before strcmp.
  if (mode && strcmp(mode, "fast") == 0) {
    EXPECT_NE(err.find("[execution_mode] ignoring SNESHALCYN_EXECUTION_MODE='fast' (expected "
                       "off|on|force|verify|auto)\n"),
              std::string::npos);
  }
  sneshalcyn_execution_reset_state();
}

// mem holds 1 to 8, so expected {3, 4} is found at offset 2, the default of Make, and not at
// offset 0. The registry hands back the record pointers it was given, so it is emptied around each
// test.
struct PatchTest : ::testing::Test {
  uint8_t mem[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t expected[2] = {3, 4};
  const uint8_t bytes[2] = {0xEA, 0xEA};
  void SetUp() override { guarded_patch_reset_registry(); }
  void TearDown() override { guarded_patch_reset_registry(); }
  GuardedPatch Make(uint32_t at = 2) {
    GuardedPatch p;
    // Init does not compare memory with expected: Make(0) gets OK though the bytes there differ.
    // The null name gives the default, guarded_patch.
    EXPECT_EQ(guarded_patch_init(&p, nullptr, mem + at, 2, expected, bytes), GUARDED_PATCH_OK);
    return p;
  }
};

TEST_F(PatchTest, StatusNamesAndInvalidRecords) {
  const char* const names[] = {"ok", "already-applied", "not-applied", "expected-mismatch", "patch-mismatch",
                               "invalid", "registry-full", "unknown"};
  for (uint32_t s = 0; s < 8; s++) EXPECT_STREQ(guarded_patch_status_name(s), names[s]);
  GuardedPatch p;
  EXPECT_EQ(guarded_patch_init(nullptr, "x", mem, 2, expected, bytes), GUARDED_PATCH_INVALID);
  EXPECT_EQ(guarded_patch_init(&p, "x", mem, 0, expected, bytes), GUARDED_PATCH_INVALID);
  EXPECT_EQ(guarded_patch_init(&p, "x", mem, 257, expected, bytes), GUARDED_PATCH_INVALID);
  EXPECT_EQ(guarded_patch_init(&p, "x", nullptr, 2, expected, bytes), GUARDED_PATCH_INVALID);
  EXPECT_EQ(p.last_status, GUARDED_PATCH_INVALID);
  // A record that failed init stays unusable: apply and register refuse it too, instead of working
  // with its null target.
  EXPECT_EQ(guarded_patch_apply(&p), GUARDED_PATCH_INVALID);
  EXPECT_EQ(guarded_patch_register(&p), GUARDED_PATCH_INVALID);
  p = Make();
  EXPECT_STREQ(p.name, "guarded_patch");
}

TEST_F(PatchTest, ApplyRevertAndVerifyWithTheirChecks) {
  GuardedPatch p = Make();
  EXPECT_EQ(guarded_patch_revert(&p), GUARDED_PATCH_NOT_APPLIED);
  // Verify compares with the bytes that the record's state calls for: expected while unapplied,
  // the patch bytes while applied.
  EXPECT_EQ(guarded_patch_verify(&p), GUARDED_PATCH_OK);
  EXPECT_EQ(guarded_patch_apply(&p), GUARDED_PATCH_OK);
  EXPECT_EQ(mem[2], 0xEA);
  EXPECT_EQ(mem[3], 0xEA);
  EXPECT_EQ(guarded_patch_apply(&p), GUARDED_PATCH_ALREADY_APPLIED);
  EXPECT_EQ(p.apply_count, 1u);
  EXPECT_EQ(guarded_patch_verify(&p), GUARDED_PATCH_OK);
  mem[3] = 0x00;  // someone else wrote over the patch
  EXPECT_EQ(guarded_patch_verify(&p), GUARDED_PATCH_PATCH_MISMATCH);
  EXPECT_EQ(guarded_patch_revert(&p), GUARDED_PATCH_PATCH_MISMATCH);
  EXPECT_EQ(mem[2], 3);
  EXPECT_EQ(mem[3], 4) << "the expected bytes come back all the same";
  // Both the verify and the revert above met the stray 0x00, and each counted it.
  EXPECT_EQ(p.mismatch_count, 2u);
  EXPECT_EQ(p.applied, 0u);
  // Guard bytes that differ: refused, nothing written.
  mem[2] = 9;
  const uint8_t before[8] = {mem[0], mem[1], mem[2], mem[3], mem[4], mem[5], mem[6], mem[7]};
  EXPECT_EQ(guarded_patch_apply(&p), GUARDED_PATCH_EXPECTED_MISMATCH);
  EXPECT_EQ(memcmp(mem, before, 8), 0);
  EXPECT_EQ(guarded_patch_verify(&p), GUARDED_PATCH_EXPECTED_MISMATCH);
  EXPECT_EQ(p.last_status, GUARDED_PATCH_EXPECTED_MISMATCH);
}

TEST_F(PatchTest, NestedSuspendResumesOnlyAtTheOutermostLevel) {
  GuardedPatch a = Make(0), b = Make(2);
  // a guards bytes {3,4} at 0 which hold {1,2}: it stays unapplied.
  EXPECT_EQ(guarded_patch_register(&a), GUARDED_PATCH_OK);
  EXPECT_EQ(guarded_patch_register(&b), GUARDED_PATCH_OK);
  // Registering b again is accepted but adds nothing, so the count stays 2.
  EXPECT_EQ(guarded_patch_register(&b), GUARDED_PATCH_OK);
  EXPECT_EQ(guarded_patch_registered_count(), 2u);
  EXPECT_EQ(guarded_patch_apply(&b), GUARDED_PATCH_OK);
  guarded_patch_suspend_all();
  guarded_patch_suspend_all();
  EXPECT_EQ(mem[2], 3) << "suspended: the original bytes";
  EXPECT_EQ(guarded_patch_verify(&b), GUARDED_PATCH_OK);
  EXPECT_EQ(guarded_patch_revert(&b), GUARDED_PATCH_NOT_APPLIED) << "a suspended patch is not reverted";
  // The depth goes from 2 to 1, so the original bytes stay; the next resume reaches 0 and writes
  // the patch again.
  guarded_patch_resume_all();
  EXPECT_EQ(mem[2], 3);
  EXPECT_EQ(b.suspended, 1u);
  guarded_patch_resume_all();
  EXPECT_EQ(mem[2], 0xEA);
  EXPECT_EQ(b.suspended, 0u);
  guarded_patch_resume_all();  // at depth 0: nothing
  EXPECT_EQ(mem[2], 0xEA);
  // Bytes changed while suspended: the patch is dropped on resume.
  guarded_patch_suspend_all();
  // mem[2] is 3 again and mem[3] is now 0x77, so the guard {3, 4} fails on resume. Writing 0xEA
  // there would destroy the other change.
  mem[3] = 0x77;
  guarded_patch_resume_all();
  EXPECT_EQ(b.applied, 0u);
  EXPECT_EQ(b.last_status, GUARDED_PATCH_EXPECTED_MISMATCH);
  EXPECT_EQ(mem[3], 0x77);
  EXPECT_EQ(a.applied, 0u);
  guarded_patch_unregister(&a);
  EXPECT_EQ(guarded_patch_registered_count(), 1u);
  // b moves down to index 0 once a is gone, so indexes do not outlast an unregister.
  EXPECT_EQ(guarded_patch_registered_at(0), &b);
  EXPECT_EQ(guarded_patch_registered_at(1), nullptr);
}

TEST_F(PatchTest, RevertAllAndAFullRegistry) {
  GuardedPatch b = Make(2);
  guarded_patch_register(&b);
  guarded_patch_apply(&b);
  guarded_patch_suspend_all();
  // Called while suspended, at depth 1: it clears both flags and the depth, and the apply below
  // checks that.
  guarded_patch_revert_all();
  EXPECT_EQ(mem[2], 3);
  EXPECT_EQ(b.applied | b.suspended, 0u);
  EXPECT_EQ(guarded_patch_apply(&b), GUARDED_PATCH_OK) << "the suspend depth went back to 0";
  guarded_patch_revert_all();
  EXPECT_EQ(mem[2], 3);
  static GuardedPatch many[64];
  for (GuardedPatch& p : many) guarded_patch_init(&p, "p", mem, 1, expected, bytes);
  // b still holds one slot, so 63 more fill the registry at 64 and the last record is refused.
  // These records are registered but never applied, so it does not matter that they all target
  // mem[0].
  for (int i = 0; i < 63; i++) EXPECT_EQ(guarded_patch_register(&many[i]), GUARDED_PATCH_OK);
  EXPECT_EQ(guarded_patch_register(&many[63]), GUARDED_PATCH_REGISTRY_FULL);
}

}  // namespace
