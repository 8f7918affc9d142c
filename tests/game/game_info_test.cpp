// Game-info records: slot values, the six cartridge profiles with their names
// and save namespaces, records rewritten in place, and the session reset.
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/present/draw_frame.h"
#include "game/online_frame.h"
#include "game/state/state_guard.h"
#include "game/state/state_trailer.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "shell_console.h"
#include "tests/game/feature_data_fixture.h"

namespace {

// Checks which game-info record the current switches select and what a session reset restores.
// Tests set switches such as versus, tracks, title artwork, satellite and MSU, then ask for the
// record and compare its names and function slots. The switches, the frame and present state and
// the hook table are shared globals, so a test that tries several combinations must reset them in
// between. The last two tests call the session reset directly, on dirtied state and under
// different aspect settings.
struct GameInfoTest : ShellConsole {};

// The satellite edition, activated over the test cartridge with a synthetic
// payload (the shell's reset switches it off again).
void select_satellite_module() {
  SatelliteImage sat;
  // A fatal assertion returns from this helper only; the calling test carries on and would then
  // fail on the record's names.
  ASSERT_TRUE(sat.activate({{36, {1}}}));
  // Drops the test identity again. The activated edition stays selected, which the satellite rows
  // of the profile table rely on.
  SorvexZephaneSetTestIdentity(nullptr, nullptr, 0);
}

TEST_F(GameInfoTest, StockRecordFillsItsSlotsAndLeavesTheRestZero) {
  const RtlGameInfo* r = SorvexGameInfo();
  EXPECT_EQ(r, &kSorvexGameInfo);
  EXPECT_STREQ(r->title, "sorvex");
  EXPECT_STREQ(r->save_prefix, "sorvex");
  EXPECT_EQ(r->init, session_reset);
  EXPECT_EQ(r->session_reset, session_reset);
  EXPECT_EQ(r->run_frame, run_one_frame);
  EXPECT_EQ(r->draw_frame, SorvexDrawPpuFrame);
  EXPECT_EQ(r->save_extra, sorvex_state_save_extra);
  EXPECT_EQ(r->load_extra, sorvex_state_load_extra);
  EXPECT_EQ(r->state_loaded, sorvex_on_state_loaded);
  EXPECT_EQ(r->unused4, nullptr);
  EXPECT_EQ(r->after_reset, nullptr);
  EXPECT_EQ(r->coverage_default, 0u);
  EXPECT_EQ(r->min_snapshot_version, 0u);
  EXPECT_EQ(r->rollback_bound, nullptr);
  EXPECT_EQ(r->rollback_save, nullptr);
  EXPECT_EQ(r->rollback_load, nullptr);
  EXPECT_EQ(r->snapshot_identity, nullptr);
  EXPECT_EQ(r->snapshot_preflight, nullptr);
  EXPECT_EQ(r->snapshot_permission, nullptr);
  EXPECT_EQ(r->frame_begin, nullptr);
  EXPECT_EQ(r->frame_end, nullptr);
}

TEST_F(GameInfoTest, VersusRecordAddsGuardPreflightAndFrameBegin) {
  ASSERT_EQ(shell_local_versus(0x0002000000000000ull), 1);
  const RtlGameInfo* r = SorvexLocalGameInfo();
  // While versus is on, the general lookup hands out the very same record as the versus lookup,
  // not a copy.
  EXPECT_EQ(SorvexGameInfo(), r);
  EXPECT_STREQ(r->title, "sorvex_local_2p");
  EXPECT_STREQ(r->save_prefix, "sorvex-local-2p");
  EXPECT_EQ(r->snapshot_identity, sorvex_snapshot_identity);
  EXPECT_EQ(r->snapshot_preflight, sorvex_snapshot_preflight);
  EXPECT_EQ(r->frame_begin, online_frame_begin);
  EXPECT_EQ(r->run_frame, run_one_frame);
  EXPECT_EQ(r->session_reset, session_reset);
  EXPECT_EQ(r->after_reset, nullptr);
  EXPECT_EQ(r->snapshot_permission, nullptr);
  EXPECT_EQ(r->frame_end, nullptr);
}

TEST_F(GameInfoTest, ProfilesPickTheirNamesAndNamespacesFirstMatchWins) {
  struct Case {
    const char* what;
    bool versus, tracks, title_art, satellite, msu;
    const char* title;
    // The rows fix the precedence: versus, then library, then satellite, then stock, with MSU only
    // adding a suffix to the last two. With tracks, satellite and MSU all on, the result is still
    // "sorvex_library". Title artwork selects the library profile even without tracks.
    const char* prefix;
  } cases[] = {
      {"stock", false, false, false, false, false, "sorvex", "sorvex"},
      {"msu", false, false, false, false, true, "sorvex_msu1", "sorvex-msu1"},
      {"satellite", false, false, false, true, false, "bs_sorvex_zephane", "sorvex-bs-zephane"},
      {"satellite msu", false, false, false, true, true, "bs_sorvex_zephane_msu1", "sorvex-bs-zephane-msu1"},
      {"library", false, true, false, false, false, "sorvex_library", "sorvex-library"},
      {"library over satellite and msu", false, true, false, true, true, "sorvex_library", "sorvex-library"},
      {"title artwork alone", false, false, true, false, false, "sorvex_library", "sorvex-library"},
      {"versus over everything", true, true, true, true, true, "sorvex_local_2p", "sorvex-local-2p"},
  };
  const uint8_t digest[32] = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in each round: versus and satellite are only ever switched on below, so without the
    // reset they would leak into the next row.
    shell_reset_switches();
    if (c.versus) {
      ASSERT_EQ(shell_local_versus(0), 1);
    }
    SorvexTracksSetActiveForTest(c.tracks);
    SorvexTitleHashSet(c.title_art ? digest : nullptr);
    if (c.satellite) select_satellite_module();
    SorvexMsuSetActiveForTest(c.msu);
    const RtlGameInfo* r = SorvexGameInfo();
    EXPECT_STREQ(r->title, c.title);
    EXPECT_STREQ(r->save_prefix, c.prefix);
    EXPECT_EQ(r->run_frame, run_one_frame);
    EXPECT_EQ(r->draw_frame, SorvexDrawPpuFrame);
  }
}

TEST_F(GameInfoTest, VariantRecordIsRewrittenInPlaceSoARegisteredRecordFollows) {
  SorvexMsuSetActiveForTest(true);
  const RtlGameInfo* first = SorvexGameInfo();
  ASSERT_STREQ(first->title, "sorvex_msu1");
  RtlRegisterGame(first);
  SorvexTracksSetActiveForTest(true);
  // Asking again is what rewrites the record. Since first points to the same storage, its old
  // title is gone afterwards; a caller that needs the earlier values must copy them before this
  // call.
  const RtlGameInfo* second = SorvexGameInfo();
  EXPECT_EQ(second, first);
  EXPECT_STREQ(g_rtl_game_info->title, "sorvex_library");
  EXPECT_STREQ(rtl_game_title(), "sorvex_library");
}

// Does nothing; it only has to occupy an entry in the hook table that the reset must remove.
void other_hook(CpuState*, uint32_t) {}

TEST_F(GameInfoTest, SessionResetLeavesOnlyItsHooksAndClearsTheFrameState) {
  interp_bridge_set_pre_opcode_hook(0x008123, other_hook);
  g_sorvex_frame.initialized = 1;
  g_sorvex_frame.resume_pc = 0x8123;
  g_sorvex_frame.next_frame_master = 99;
  g_sorvex_frame.host_frames = 7;
  // Set to 0 because the reset value is 1, unlike the neighbouring fields, which return to 0.
  g_sorvex_frame.last_lle_result = 0;
  g_sorvex_frame.frame_hdmaen = 3;
  g_sorvex_frame.irq_event_count = 2;
  // Slot 15 lies beyond the event count of 2, so this catches a reset that clears only the slots
  // in use.
  g_sorvex_frame.irq_events[15].scanline = 5;
  g_sorvex_frame.loaded_runtime_state = 1;
  g_sorvex_frame.frame_ppu_start[0] = 0x0F;  // kept
  g_sorvex_present.widened_accepts = 12;
  g_sorvex_present.viewport = SorvexViewport{448, 96, 7.0 / 3.0, 1};
  interp_bridge_set_master_deadline(1234);
  // The first round must drop the foreign hook; the second shows that repeated resets do not pile
  // up hooks, as the count stays at 1.
  for (int round = 0; round < 2; round++) {
    session_reset();
    EXPECT_EQ(s_pre_opcode_hook_count, 1);
  }
  const SorvexFrameState& f = g_sorvex_frame;
  EXPECT_EQ(f.initialized, 0);
  EXPECT_EQ(f.resume_pc, 0u);
  EXPECT_EQ(f.next_frame_master, 0u);
  EXPECT_EQ(f.host_frames, 0u);
  EXPECT_EQ(f.last_lle_result, 1u);
  EXPECT_EQ(f.frame_hdmaen, 0);
  EXPECT_EQ(f.irq_event_count, 0);
  EXPECT_EQ(f.irq_events[15].scanline, 0);
  EXPECT_EQ(f.loaded_runtime_state, 0);
  EXPECT_EQ(f.frame_ppu_start[0], 0x0F);
  EXPECT_EQ(g_sorvex_present.widened_accepts, 0u);
  // The reset takes the viewport from SORVEX_ASPECT, so 256 holds only if that variable does not
  // ask for a wide aspect when the test runs.
  EXPECT_EQ(g_sorvex_present.viewport.frame_width, 256);
  EXPECT_FALSE(g_sorvex_present.viewport.widened);
  EXPECT_EQ(interp_bridge_master_deadline(), 0u);
}

TEST_F(GameInfoTest, SessionResetTakesTheAspectOfTheEnvironment) {
  const char* old = getenv("SORVEX_ASPECT");
  // Copied before the loop, because setenv may invalidate the text getenv returned. Afterwards old
  // only tells whether the variable was set at all.
  const std::string kept = old ? old : "";
  struct Case {
    const char* text;
    int width;
    // Widening 256 by 4/3 gives 341.3 and by 8/3 gives 682.7; 342 and 682 are the nearest even
    // widths. "16x9", written without the colon, stays at 256 just as "4:3" does.
    bool widened;
  } cases[] = {{"16:9", 342, true}, {"Fit", 342, true}, {"32:9", 682, true}, {"16x9", 256, false}, {"4:3", 256, false}};
  for (const Case& c : cases) {
    setenv("SORVEX_ASPECT", c.text, 1);
    session_reset();
    EXPECT_EQ(g_sorvex_present.viewport.frame_width, c.width) << c.text;
    EXPECT_EQ(g_sorvex_present.viewport.widened != 0, c.widened) << c.text;
  }
  // An unset variable is removed again rather than set to an empty text, so later tests find the
  // environment as it was.
  if (old) setenv("SORVEX_ASPECT", kept.c_str(), 1);
  else unsetenv("SORVEX_ASPECT");
}

}  // namespace
