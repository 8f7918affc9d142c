// Shadow call stack: frames and their entry state, the 64-frame cap with
// counted dropped levels, non-local return resolution, tail-call return
// contexts, interrupt depth and the unresolved-abandon log.
#include "runtime/shadow_stack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"

namespace {

struct ShadowStackTest : ::testing::Test {
  void SetUp() override {
    cpu_state_init(&g_cpu, nullptr);
    cpu_guest_scope_unwind();
    snes_frame_counter = 0;
    g_unresolved_abandon_count = 0;
    g_unresolved_abandon_total = 0;
    g_unresolved_abandon_overflow = 0;
  }
  void TearDown() override { cpu_guest_scope_unwind(); }
  // A compiled frame entered with S = s and the caller's return frame size hrv.
  static void Push(const char* name, uint16_t s, uint8_t hrv = 2) {
    g_cpu.S = s;
    g_cpu.host_return_valid = hrv;
    HalcynStackPush(name);
  }
};

TEST_F(ShadowStackTest, PushRecordsEntryStateAndPopNamesTheNewTop) {
  EXPECT_STREQ(HalcynStackPop(), "(none)");  // popping an empty stack changes nothing else
  EXPECT_EQ(g_halcyn_stack_top, 0);
  Push("outer", 0x1F0, 3);
  Push("inner", 0x1E0, 1);  // a legacy boolean is no frame size
  g_cpu.host_return_valid = 2;
  HalcynStackPushInterpreter("interp@$008000");
  EXPECT_STREQ(g_last_halcyn_func, "interp@$008000");
  ASSERT_EQ(g_halcyn_stack_top, 3);
  EXPECT_EQ(g_cpu_entry_s[0], 0x1F0);
  EXPECT_EQ(g_cpu_entry_return_frame[0], 3);
  EXPECT_EQ(g_cpu_entry_return_frame[1], 0);
  EXPECT_EQ(g_cpu_entry_s_valid[1], 1);
  EXPECT_EQ(g_cpu_entry_s_valid[2], 0);
  EXPECT_STREQ(HalcynStackPopYield(), "inner");
  EXPECT_STREQ(HalcynStackPop(), "outer");
  EXPECT_STREQ(HalcynStackPop(), "(none)");
  EXPECT_STREQ(g_last_halcyn_func, "(none)");
}

TEST_F(ShadowStackTest, AncestorSkipCountsNonTailFramesAboveTheMatch) {
  // [A, B, C], C innermost; a return with A's entry S lands in A's caller's frame.
  struct Case {
    uint8_t b_tail, c_tail;
    int32_t want;
  } cases[] = {{0, 0, 2}, {0, 1, 1}, {1, 0, 2}, {1, 1, 1}};
  for (const Case& k : cases) {
    cpu_guest_scope_unwind();
    Push("A", 0x1F0);
    Push("B", 0x1E0);
    Push("C", 0x1D0);
    g_cpu_entry_tailcall[1] = k.b_tail;
    g_cpu_entry_tailcall[2] = k.c_tail;
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F0), k.want) << "B tail " << +k.b_tail << " C tail " << +k.c_tail;
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x1E0), 1);   // B's entry S: lands one frame up
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x1D0), -1);  // the innermost frame itself is not searched
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x1C0), -1);
  }
  // The frame whose entry S may not be matched (interpreter frame, or cleared) is skipped over.
  g_cpu_entry_s_valid[0] = 0;
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F0), -1);
}

TEST_F(ShadowStackTest, AncestorSkipNeedsTwoFramesAndPrintsNothing) {
  Push("only", 0x1F0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ShadowStackTest, PostReturnSkipMatchesEntrySPlusReturnFrame) {
  Push("A", 0x1F0, 3);
  Push("B", 0x1E0, 2);
  Push("C", 0x1D0, 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1F3), 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1F0), -1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1D2), -1);  // the top frame itself is not searched
}

TEST_F(ShadowStackTest, PastSixtyFourFramesDroppedLevelsKeepPopsMatched) {
  static char names[70][16];
  for (int i = 0; i < 64; i++) {
    snprintf(names[i], sizeof names[i], "f%d", i);
    Push(names[i], (uint16_t)(0x1FF - 2 * i));
  }
  ASSERT_EQ(g_halcyn_stack_top, 64);
  testing::internal::CaptureStderr();
  Push("deep65", 0x100);
  Push("deep66", 0x0FE);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_halcyn_stack_top, 64);
  EXPECT_EQ(g_halcyn_stack_dropped, 2);
  EXPECT_STREQ(g_last_halcyn_func, "deep66");
  // While frames are unrecorded no skip can be counted: refuse instead of a short count.
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF), -1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x201), -1);
  // The two deep pops leave every caller's frame in place.
  HalcynStackPop();
  HalcynStackPop();
  EXPECT_EQ(g_halcyn_stack_top, 64);
  EXPECT_EQ(g_halcyn_stack_dropped, 0);
  EXPECT_STREQ(g_last_halcyn_func, "f63");
  EXPECT_STREQ(HalcynStackPop(), "f62");
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF), 62);
}

TEST_F(ShadowStackTest, CapAbortSettingAbortsWithTheDump) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setenv("SNESHALCYN_STACK_CAP_ABORT", "1", 1);
        for (int i = 0; i < 65; i++) Push(i == 64 ? "next_one" : "frame", 0x100);
      },
      "\\[halcyn-stack-cap\\] next=next_one depth=64\nHalcyn call stack \\(64 deep\\):\n  \\[0\\] frame");
}

TEST_F(ShadowStackTest, TailCallContextTravelsToTheNextFrame) {
  Push("caller", 0x1F0);
  uint16_t s = 0;
  uint8_t kind = 0;
  EXPECT_FALSE(cpu_take_tailcall_return_context(&s, &kind));
  cpu_tailcall_inherit_return_context(0x1F0, 3);
  Push("target", 0x1F0, 0);
  EXPECT_TRUE(cpu_take_tailcall_return_context(&s, &kind));
  EXPECT_EQ(s, 0x1F0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(g_cpu_entry_tailcall[1], 1);
  EXPECT_FALSE(cpu_take_tailcall_return_context(&s, &kind));  // taken once

  // Without an entry-S output the top frame stops being an ancestor candidate.
  cpu_tailcall_inherit_return_context(0x1E0, 2);
  EXPECT_TRUE(cpu_take_tailcall_return_context(nullptr, &kind));
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(g_cpu_entry_s_valid[1], 0);
  EXPECT_FALSE(cpu_take_tailcall_return_context(nullptr, nullptr));

  CpuTailcallContext saved = {};
  cpu_tailcall_inherit_return_context(0x1D0, 2);
  cpu_tailcall_context_save(&saved);
  cpu_guest_scope_unwind();
  EXPECT_EQ(g_halcyn_stack_top, 0);
  EXPECT_EQ(g_tailcall_context_valid, 0);
  cpu_tailcall_context_restore(&saved);
  cpu_tailcall_context_restore(nullptr);
  EXPECT_TRUE(cpu_take_tailcall_return_context(&s, &kind));
  EXPECT_EQ(s, 0x1D0);
}

TEST_F(ShadowStackTest, InterruptDepthNeverGoesNegative) {
  EXPECT_FALSE(cpu_interrupt_context_active());
  cpu_interrupt_context_enter();
  cpu_interrupt_context_enter();
  EXPECT_EQ(cpu_interrupt_context_leave(), 1);
  EXPECT_TRUE(cpu_interrupt_context_active());
  EXPECT_EQ(cpu_interrupt_context_leave(), 0);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0);
  cpu_interrupt_context_enter();
  cpu_guest_scope_unwind();
  EXPECT_FALSE(cpu_interrupt_context_active());
}

TEST_F(ShadowStackTest, UnresolvedAbandonDropsTheReturnFrameAndLogsSites) {
  g_cpu.S = 0x1A0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0x12345678, 0x1F0, 3), 0);
  EXPECT_EQ(g_cpu.S, 0x1F3);
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0x345678, 0x1F0, 2), 0);
  EXPECT_EQ(g_cpu.S, 0x1F2);
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0x008000, 0x1E0, 1), 0);  // legacy: baseline only
  EXPECT_EQ(g_cpu.S, 0x1E0);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x008001, 0x1E0, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[unresolved-abandon] first hit site=$345678 frame=0 entry_s=$01F0 hrv=3 (handler side effects "
                     "SKIPPED \xE2\x80\x94 authorize this dispatch)\n"),
            std::string::npos)
      << err;
  size_t first = err.find("[abandon_balanced] LEGACY hrv==1 seen at $008000 (S=$01F2 entry_s=$01E0)");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("[abandon_balanced]", first + 1), std::string::npos);  // once a process
  ASSERT_EQ(g_unresolved_abandon_count, 3);
  EXPECT_EQ(g_unresolved_abandons[0].hits, 2u);
  EXPECT_EQ(g_unresolved_abandons[0].last_hrv, 2);
  EXPECT_EQ(g_unresolved_abandons[1].last_hrv, 0);

  testing::internal::CaptureStderr();
  for (uint32_t i = 3; i < 257; i++) cpu_unresolved_abandon_balanced(&g_cpu, 0x400000 + i, 0x1F0, 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_unresolved_abandon_count, 256);
  EXPECT_EQ(g_unresolved_abandon_overflow, 1u);  // the 257th distinct site
  const uint64_t total = g_unresolved_abandon_total;
  cpu_unresolved_abandon_balanced(&g_cpu, 0x345678, 0x1F0, 2);
  EXPECT_EQ(g_unresolved_abandon_total, total + 1);
  EXPECT_EQ(g_unresolved_abandon_overflow, 1u);
  EXPECT_EQ(g_unresolved_abandons[0].hits, 3u);
}

TEST_F(ShadowStackTest, ReportsInTheirFormats) {
  Push("A", 0x1F0, 3);
  Push("B", 0x1E0, 2);
  g_cpu_entry_tailcall[1] = 1;
  char buf[1024] = {};
  FILE* f = fmemopen(buf, sizeof buf, "w");
  halcyn_dump_frame_array(f, 0x1F0);
  fclose(f);
  EXPECT_STREQ(buf,
               "    [ 1] entry_s=$01E0 hrv=2 B (tail)   <- innermost\n"
               "    [ 0] entry_s=$01F0 hrv=3 A   <== MATCH\n");
  cpu_guest_scope_unwind();
  g_cpu.S = 0;
  cpu_unresolved_abandon_balanced(&g_cpu, 0x00ABCD, 0x1F0, 2);
  memset(buf, 0, sizeof buf);
  f = fmemopen(buf, sizeof buf, "w");
  CpuUnresolvedAbandonDumpJson(f);
  HalcynStackBalDumpJson(f);
  fclose(f);
  EXPECT_STREQ(buf,
               "  \"unresolved_abandons\": {\n"
               "    \"total_hits\": 1,\n"
               "    \"distinct_sites\": 1,\n"
               "    \"overflowed_hits\": 0,\n"
               "    \"sites\": [\n"
               "      {\"site\": \"0x00ABCD\", \"hits\": 1, \"first_frame\": 0, \"last_frame\": 0, \"last_hrv\": 2}\n"
               "    ]\n"
               "  },\n"
               "  \"stack_balance\": [],\n"
               "  \"stack_balance_disabled\": true,\n");
}

// A frame whose name has the handler prefix opens the write-log scope and its
// own pop closes it; nested frames, and frames pushed while another scope is
// open, leave the open scope alone.
TEST_F(ShadowStackTest, HandlerFramesOpenTheWriteLogScopeOnlyWhenNoneIsOpen) {
  const std::string path = testing::TempDir() + "shadow_stack_wlog.txt";
  setenv("SNESHALCYN_WLOG", path.c_str(), 1);
  if (!wlog_scope_available()) GTEST_SKIP() << "the write log was set up earlier in this process";
  Push("outer", 0x1F0);
  Push("vram_payload_handler_M1X1", 0x1E0);
  EXPECT_TRUE(wlog_scope_open());
  Push("vram_payload_handler_M0X0", 0x1D0);
  HalcynStackPop();
  EXPECT_TRUE(wlog_scope_open());  // the nested handler did not own it
  HalcynStackPop();
  EXPECT_FALSE(wlog_scope_open());
  // A scope opened elsewhere (an interpreted target's) outlives a handler frame inside it.
  wlog_scope_enter("interp:scoped_target");
  Push("vram_payload_handler_M1X1", 0x1E0);
  HalcynStackPop();
  EXPECT_TRUE(wlog_scope_open());
  wlog_scope_exit();
  EXPECT_FALSE(wlog_scope_open());
}

}  // namespace
