// Coverage capture: how the setting resolves from the game default, the
// launch option and the environment; the identity, paths and capture id;
// the cost table; the journal and checkpoint documents and their schedule on
// the wall clock; and start-up, frames and the scheduler feeding it all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp_bridge.h"
#include "base/sha256.h"
#include "tests/runtime/test_game.h"
#include "tests/runtime/interp/coverage_fixture.h"
#include "tests/runtime/process_state.h"

namespace {

// The fixture unsets these six names before a test body runs, so a value in the developer's shell
// cannot decide a result. LOCALAPPDATA is among them because it also supplies the export folder
// when SNESHALCYN_COVERAGE_DIR is unset, as the paths test shows. A new variable that steers the
// capture belongs in this list too.
const char* const kCoverageVars[] = {"SNESHALCYN_TIER2_CAPTURE", "SNESHALCYN_TIER2",        "SNESHALCYN_TIER2_JOURNAL",
                                     "SNESHALCYN_TIER2_MANIFEST", "SNESHALCYN_COVERAGE_DIR", "LOCALAPPDATA"};
// Divided by 1000 this gives 1800000000, the seconds figure that the paths test expects inside the
// capture id.
const int64_t kWall = 1800000000000;  // a fixed wall clock (ms)

// Shared ground for the tests: runtime state reset, variables cleared, wall clock frozen at kWall.
// TearDown resets the runtime first, while the test's variables, scratch folder and fake clock are
// still in place. The scratch folder goes last, when the members are destroyed.
struct CoverageTest : ::testing::Test {
  CoverageScratch scratch;
  // Owning pointers, oldest first. They are freed by hand in TearDown because the order of release
  // matters.
  std::vector<ScopedEnv*> env;
  void SetUp() override {
    runtime_reset_process_state();
    for (const char* v : kCoverageVars) env.push_back(new ScopedEnv(v, nullptr));
    platform_wall_clock_fake_set_ms(kWall);
  }
  void TearDown() override {
    runtime_reset_process_state();
    platform_wall_clock_fake_end();
    // Newest first, because a test may set the same name several times. With MANIFEST cleared by
    // SetUp, then set to run.json and run.out, the run.out entry restores run.json, the next one
    // restores the cleared state, and the SetUp entry restores what the process started with.
    // Deleting oldest first would leave an intermediate value behind.
    for (auto it = env.rbegin(); it != env.rend(); ++it) delete *it;
  }
  // The override lasts until TearDown, not until the end of the calling block. Null unsets the
  // variable.
  void Set(const char* name, const char* value) { env.push_back(new ScopedEnv(name, value)); }
  // Capture on under the scratch folder, with an identity.
  void On(const char* rom = "ab12") {
    // The folder is set before capture goes on, so nothing is exported outside the scratch folder.
    // The identity comes last, and tests that need another one call tier2_capture_set_identity
    // again.
    Set("SNESHALCYN_COVERAGE_DIR", scratch.dir.c_str());
    tier2_capture_configure(0, -1, 1);
    tier2_capture_set_identity(rom, "main", "p0", "lorom");
  }
};

// One row of the settings table: the inputs, then the expected state and the name of the source
// that decided it.
struct Resolution {
  const char* capture;  // SNESHALCYN_TIER2_CAPTURE (null: unset)
  const char* tier2;    // SNESHALCYN_TIER2
  const char* journal;  // SNESHALCYN_TIER2_JOURNAL
  // A launch value of -1 means that no launch option was given, while 0 and 1 are explicit choices
  // that beat the environment.
  int game_default, launch;
  int active;
  const char* source;
  // True when the row must print the message about 'on '. The test looks for that exact text, so
  // another invalid spelling would need its own check.
  bool invalid_message;
};

TEST_F(CoverageTest, SettingResolvesByDefaultEnvironmentJournalAndLaunch) {
  // The rows fix the precedence: launch, then TIER2_CAPTURE, then TIER2 or the journal variable,
  // then the game default. An empty TIER2_CAPTURE counts as no answer, so "" with TIER2 "off"
  // resolves to off. A journal value of "0" turns nothing on, while "00" is taken as a path and
  // switches capture on with the source "journal environment".
  const Resolution cases[] = {
      {nullptr, nullptr, nullptr, 0, -1, 0, "default", false},
      {nullptr, nullptr, nullptr, 1, -1, 1, "default", false},
      {"ON", nullptr, nullptr, 0, -1, 1, "environment", false},
      {"Off", nullptr, nullptr, 1, -1, 0, "environment", false},
      {"YES", "off", nullptr, 0, -1, 1, "environment", false},
      {"on ", nullptr, nullptr, 1, -1, 1, "default", true},     // trailing blank: invalid
      {"enabled1", nullptr, nullptr, 0, -1, 0, "default", false},  // 8 characters: ignored silently
      {"", "off", nullptr, 1, -1, 0, "environment", false},
      {"", "off", nullptr, 1, 1, 1, "launch", false},
      {nullptr, nullptr, "0", 0, -1, 0, "default", false},
      {nullptr, nullptr, "00", 0, -1, 1, "journal environment", false},
      {"false", nullptr, "00", 0, -1, 0, "environment", false},
      {nullptr, nullptr, "00", 0, 0, 0, "launch", false},
  };
  Set("SNESHALCYN_COVERAGE_DIR", scratch.dir.c_str());
  for (const Resolution& c : cases) {
    SCOPED_TRACE(std::string(c.capture ? c.capture : "-") + "/" + (c.tier2 ? c.tier2 : "-") + "/" +
                 (c.journal ? c.journal : "-"));
    // These three live for one pass of the loop, so the next row starts from the cleared variables
    // again. A null in the row leaves its variable unset.
    ScopedEnv a("SNESHALCYN_TIER2_CAPTURE", c.capture), b("SNESHALCYN_TIER2", c.tier2),
        j("SNESHALCYN_TIER2_JOURNAL", c.journal);
    // Without this reset the default or launch choice of the previous row would carry over into
    // this one.
    tier2_capture_reset_state();
    testing::internal::CaptureStderr();
    tier2_capture_set_default_enabled(c.game_default);
    tier2_capture_configure(0, -1, c.launch);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tier2_capture_enabled(), c.active);
    EXPECT_EQ(g_tier2_capture_active, c.active);
    EXPECT_STREQ(tier2_capture_setting_source(), c.source);
    // Compares presence with expectation in both directions, so a row fails if the message is
    // missing where it is due and also if it turns up elsewhere.
    EXPECT_EQ(err.find("[coverage] invalid boolean 'on '; override ignored\n") != std::string::npos,
              c.invalid_message);
    // Rows without the message must print nothing whatever. This is what shows that "enabled1" is
    // dropped silently, since its state and source look the same as for an unset variable.
    if (!c.invalid_message) {
      EXPECT_EQ(err, "");
    }
  }
  tier2_capture_reset_state();
  // The loop has restored the cleared variables and launch is -1, so the second argument decides
  // and the source reads "config". The first argument is what tier2_capture_exposed reports.
  tier2_capture_configure(1, 1, -1);
  EXPECT_STREQ(tier2_capture_setting_source(), "config");
  EXPECT_EQ(tier2_capture_exposed(), 1);
  tier2_capture_reset_state();
  // A selection made through this call, after a fresh reset, both switches capture on and reports
  // "mod" as its source.
  tier2_capture_set_selection(1);
  EXPECT_STREQ(tier2_capture_setting_source(), "mod");
  EXPECT_EQ(tier2_capture_enabled(), 1);
}

TEST_F(CoverageTest, OffByDefaultAndTheTickDoesNothing) {
  Set("SNESHALCYN_COVERAGE_DIR", scratch.dir.c_str());
  tier2_capture_set_identity("ab12", "main", "", "lorom");
  EXPECT_EQ(tier2_capture_enabled(), 0);
  EXPECT_STREQ(tier2_capture_setting_source(), "default");
  // The clock reads 0, 10 and 20 seconds after kWall, well past the five-second checkpoint
  // interval, so an active capture would have written by now.
  for (int i = 0; i < 3; i++) {
    platform_wall_clock_fake_set_ms(kWall + i * 10000);
    Tier2CoverageTick();
  }
  // A sample taken while off must not even allocate the cost table, hence the null below.
  tier2_capture_cpu_instruction(0, 0x8000, 3, 0, 2);
  EXPECT_EQ(tier2_capture_cost_table(), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(tier2_capture_journal("t"), nullptr);
  testing::internal::GetCapturedStderr();
  // ls -A also lists dot files, and test -z succeeds on empty output alone, so status 0 means that
  // the scratch folder holds nothing, hidden or not.
  EXPECT_EQ(system(("test -z \"$(ls -A '" + scratch.dir + "')\"").c_str()), 0) << "no folder made while off";
}

TEST_F(CoverageTest, PathsStemCaptureIdAndJournalEnding) {
  testing::internal::CaptureStderr();
  // Off: paths under the current directory, no folders made.
  const std::string off = tier2_capture_manifest_path("Big Race v1.0/a");
  // The space, the dot and the slash of "Big Race v1.0/a" each become an underscore, which also
  // keeps the title from adding a folder level. Then follow the wall clock in seconds, the process
  // id and the session number, here 1.
  const std::string id = "Big_Race_v1_0_a_1800000000_p" + std::to_string(getpid()) + "_s1";
  EXPECT_EQ(off, "./sneshalcyn-coverage/Big_Race_v1_0_a/" + id + ".json");
  // The title "x" has no effect: the first path request fixed the stem, and it stays fixed until
  // the identity changes.
  EXPECT_STREQ(tier2_capture_journal_path("x"), ("./sneshalcyn-coverage/Big_Race_v1_0_a/" + id + ".jsonl").c_str());
  EXPECT_FALSE(platform_dir_exists("./sneshalcyn-coverage/Big_Race_v1_0_a"));
  // A new identity takes the next session; a long title is cut to 79.
  Set("LOCALAPPDATA", scratch.dir.c_str());
  // SNESHALCYN_COVERAGE_DIR is unset in this test, so LOCALAPPDATA supplies the base folder, and
  // sneshalcyn-coverage is added below it.
  tier2_capture_configure(0, -1, 1);
  // A new identity discards the paths worked out above and moves the session from _s1 to _s2. Null
  // is accepted for the module, program and mapper texts.
  tier2_capture_set_identity("ab", nullptr, nullptr, nullptr);
  const std::string long_title(100, 'x');
  const std::string stem(79, 'x');
  EXPECT_EQ(std::string(tier2_capture_manifest_path(long_title.c_str())),
            scratch.dir + "/sneshalcyn-coverage/" + stem + "/" + stem + "_1800000000_p" + std::to_string(getpid()) +
                "_s2.json");
  // With capture on, asking for the path is enough to create its folder. The same request while
  // off left the disk alone.
  EXPECT_TRUE(platform_dir_exists((scratch.dir + "/sneshalcyn-coverage/" + stem).c_str()));
  // Explicit manifest paths: .json becomes .jsonl, another ending gets it appended.
  Set("SNESHALCYN_TIER2_MANIFEST", (scratch.dir + "/run.json").c_str());
  // Paths are kept per identity, so a changed variable takes effect after the next
  // tier2_capture_set_identity. That is why the call follows each change below.
  tier2_capture_set_identity("ab", "main", "", "");
  EXPECT_EQ(std::string(tier2_capture_journal_path("t")), scratch.dir + "/run.jsonl");
  Set("SNESHALCYN_TIER2_MANIFEST", (scratch.dir + "/run.out").c_str());
  tier2_capture_set_identity("ab", "main", "", "");
  EXPECT_EQ(std::string(tier2_capture_journal_path("t")), scratch.dir + "/run.out.jsonl");
  Set("SNESHALCYN_TIER2_JOURNAL", "00");
  tier2_capture_set_identity("ab", "main", "", "");
  // An explicit journal path is used as given, with no ending added, and wins over the name
  // derived from the manifest.
  EXPECT_STREQ(tier2_capture_journal_path("t"), "00");
  // A folder that cannot be made empties both paths and stops the journal.
  Set("SNESHALCYN_TIER2_MANIFEST", nullptr);
  // Two levels of the path are missing, so the folder cannot be made. The journal variable still
  // holds "00" here, yet the journal is refused as well.
  Set("SNESHALCYN_COVERAGE_DIR", (scratch.dir + "/no/such/parent").c_str());
  tier2_capture_set_identity("ab", "main", "", "");
  EXPECT_STREQ(tier2_capture_manifest_path("t"), "");
  EXPECT_EQ(tier2_capture_journal("t"), nullptr);
  EXPECT_NE(tier2_capture_journal_failed(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[coverage] disabled (default); export: ./sneshalcyn-coverage/Big_Race_v1_0_a/"), std::string::npos);
  EXPECT_NE(err.find("[coverage] enabled (launch); export: " + scratch.dir), std::string::npos);
  EXPECT_NE(err.find("[coverage] cannot create capture directory/path\n"), std::string::npos);
}

TEST_F(CoverageTest, IdentityCarriesBothDigestsAndStoresTextSafely) {
  // The expected build digest is worked out independently, by hashing the running test executable
  // from disk.
  char exe[1024];
  ASSERT_GT(platform_exe_path(exe, sizeof exe), 0);
  const std::string bytes = coverage_read_file(exe);
  uint8_t digest[32];
  char hex[65];
  sha256_compute(bytes.data(), bytes.size(), digest);
  sha256_hex(digest, hex);
  testing::internal::CaptureStderr();
  On();
  // Replaces the identity set by On with text that would break a JSON string: a quote, a backslash
  // and a newline. Each is stored as an underscore, so the header needs no escaping and
  // coverage_member can stop at the next quote.
  tier2_capture_set_identity("ab\"12", "mod\\x", "prog", "lo\nrom");
  // This value lands in generation_digest. The header's build_digest stays the hash of the
  // executable, so the two fields can differ.
  tier2_capture_set_build_digest("gen1");
  const std::string h = coverage_header("Say \"hi\"", 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(coverage_member(h, "schema"), "sneshalcyn tier2 discovery v2");
  EXPECT_EQ(coverage_member(h, "rom_title"), "Say _hi_");
  EXPECT_EQ(coverage_member(h, "rom_sha256"), "ab_12");
  EXPECT_EQ(coverage_member(h, "module_id"), "mod_x");
  EXPECT_EQ(coverage_member(h, "mapper"), "lo_rom");
  EXPECT_EQ(coverage_member(h, "build_digest"), hex) << "the executable's SHA-256";
  EXPECT_EQ(coverage_member(h, "generation_digest"), "gen1") << "the program module's build digest";
  EXPECT_EQ(coverage_member(h, "capture_id"), tier2_capture_id());
  EXPECT_TRUE(tier2_capture_has_identity());
  // An empty ROM digest counts as having no identity.
  tier2_capture_set_identity("", nullptr, nullptr, nullptr);
  EXPECT_FALSE(tier2_capture_has_identity());
  // No entry probe is installed in this test, so the reason is the fixed fallback text.
  EXPECT_STREQ(tier2_capture_entry_reason(0x8000, 3), "exact_entry_unavailable");
}

TEST_F(CoverageTest, CostTableAddsSamplesAndDropsAKeyWithoutAFreeSlot) {
  On();
  // Two samples with the same key add up in one slot: 2 + 4 = 6 guest cycles. The SA-1 sample at
  // the same address keeps its own 5.
  tier2_capture_instruction(0x008000, 3, 0, 2);
  tier2_capture_instruction(0x008000, 3, 0, 4);
  tier2_capture_cpu_instruction(1, 0x008000, 3, 0, 5);  // the SA-1's own key
  // Addresses $20000 apart share a start slot: 32 of them fill its run.
  for (uint32_t j = 0; j < 32; j++) tier2_capture_instruction(0x001234 + j * 0x20000, 0, 0, 1);
  EXPECT_EQ(tier2_capture_dropped_costs(), 0u);
  // The 33rd address with the shared start slot finds its run full. It is never stored, so each of
  // the three samples counts as a drop; the counter tells lost samples, not lost addresses.
  for (int i = 0; i < 3; i++) tier2_capture_instruction(0x001234 + 32 * 0x20000, 0, 0, 1);
  EXPECT_EQ(tier2_capture_dropped_costs(), 3u) << "dropped on every sample";
  const Tier2CostSample* t = tier2_capture_cost_table();
  ASSERT_NE(t, nullptr);
  uint64_t cpu_cycles = 0, sa1_cycles = 0, used = 0;
  for (uint32_t i = 0; i < kTier2CostSlots; i++) {
    if (!t[i].used) continue;
    used++;
    if (t[i].address == 0x008000 && t[i].processor == 0) cpu_cycles = t[i].guest_cycles;
    if (t[i].address == 0x008000 && t[i].processor == 1) sa1_cycles = t[i].guest_cycles;
  }
  // 32 colliding addresses plus two keys for $008000, one per processor. The dropped address takes
  // no slot.
  EXPECT_EQ(used, 34u);
  EXPECT_EQ(cpu_cycles, 6u);
  EXPECT_EQ(sa1_cycles, 5u);
  // The table belongs to the capture, so the pointer t must not be read after this call.
  tier2_capture_set_identity("cd", "main", "", "");
  EXPECT_EQ(tier2_capture_cost_table(), nullptr) << "a new identity frees the table";
  EXPECT_EQ(tier2_capture_dropped_costs(), 0u);
}

TEST_F(CoverageTest, EmptyCheckpointIsExactAndSequencesFollowEachOther) {
  testing::internal::CaptureStderr();
  On();
  const std::string path = tier2_capture_manifest_path("t");
  Tier2CoverageWriteManifest(path.c_str(), "t");
  const std::string first = coverage_read_file(path);
  // The header is built after the write and still matches, sequence included, so writing a header
  // reads the current sequence number without advancing it. The number moves with the next
  // checkpoint, which carries 2.
  EXPECT_EQ(first, coverage_header("t") +
                       "\"total_tier_hits\":0,\"distinct_sites\":0,\"overflowed_tuples\":0,\"journal_write_failures\":0,"
                       "\"discoveries\":[],\"ram_routines_overflow\":0,\"ram_routines\":[],\"dropped_cost_samples\":0,"
                       "\"costs\":[],\"checkpoint_complete\":true}\n");
  EXPECT_NE(first.find("\"sequence\":1,"), std::string::npos);
  Tier2CoverageWriteManifest(path.c_str(), "t");
  EXPECT_NE(coverage_read_file(path).find("\"sequence\":2,"), std::string::npos);
  // The document is written under a .tmp name and then moved into place, so none may be left after
  // a success.
  EXPECT_FALSE(platform_file_exists((path + ".tmp").c_str()));
  // Cost-only checkpoint.
  tier2_capture_cpu_instruction(1, 0x00ABCD, 2, 1, 7);
  // Replaces the full checkpoint at the same path. The capture_scope member marks a document with
  // instruction costs alone, and its discoveries list is empty by design. In mode 2 the M bit is
  // set and the X bit clear, which prints as M1X0, and emulation comes from its own argument.
  EXPECT_EQ(tier2_capture_write_cost_checkpoint("t"), 1);
  EXPECT_EQ(coverage_read_file(path),
            coverage_header("t") +
                "\"dropped_cost_samples\":0,\"costs\":[{\"record_kind\":\"instruction\",\"site_pc24\":0,"
                "\"processor\":\"sa1\",\"target_pc24\":\"0x00ABCD\",\"entry_mx\":\"M1X0\",\"emulation\":1,"
                "\"interpreted_instructions\":1,\"guest_cycles\":7}],\"capture_scope\":\"instruction_costs_only\","
                "\"discoveries\":[],\"checkpoint_complete\":true}\n");
  testing::internal::GetCapturedStderr();
}

TEST_F(CoverageTest, SitesRoutinesAndCostsInTheCheckpointAndTheJournal) {
  testing::internal::CaptureStderr();
  On();
  // The reason depends on the mode, so the document shows which mode reached the probe: 7 gives
  // "wide", the other modes "narrow".
  tier2_capture_set_entry_probe([](uint32_t, uint32_t mode) { return mode == 7 ? "wide" : "narrow"; });
  // $7E1234 is work RAM at offset 0x1234, so these bytes are the body of the routine discovered
  // below. The cast makes the pattern 00 to FF twice.
  for (uint32_t i = 0; i < 512; i++) g_ram[0x1234 + i] = static_cast<uint8_t>(i);
  // The frame counter is global, so it is put back once the records are made. The value 7 comes
  // back as first_frame and last_frame.
  const int32_t saved_frame = snes_frame_counter;
  snes_frame_counter = 7;
  tier2_discover(0x008010, 0x7E1234, 7, T2K_CALL_GAP, -1);
  tier2_record(0x008010, 0x7E1234, 7, T2K_CALL_GAP, T2O_COMPLETED);
  tier2_record(0x008020, 0x008400, 3, 5, T2O_OBSERVED);  // kind 5 has no name of its own
  tier2_record(0x008030, 0x008400, 0, T2K_INDIRECT_DISPATCH, T2O_BAIL);
  snes_frame_counter = saved_frame;
  tier2_capture_instruction(0x008000, 2, 0, 3);
  const std::string path = tier2_capture_manifest_path("t");
  const std::string journal_path = tier2_capture_journal_path("t");
  Tier2CoverageWriteManifest(path.c_str(), "t");
  const std::string doc = coverage_read_file(path);
  EXPECT_NE(doc.find("\"distinct_sites\":3,\"overflowed_tuples\":0,\"journal_write_failures\":0,\"discoveries\":[\n  "
                     "{\"site_pc24\":\"0x008010\",\"target_pc24\":\"0x7E1234\",\"entry_mx\":\"M1X1\",\"emulation\":1,"
                     "\"site_kind\":\"call_gap\",\"fallback_reason\":\"wide\",\"observed_hits\":0,\"completed_hits\":1,"
                     "\"yielded_hits\":0,\"pending_hits\":0,\"bail_hits\":0,\"sequence\":2,\"first_frame\":7,"
                     "\"last_frame\":7},\n  {\"site_pc24\":\"0x008020\""),
            std::string::npos)
      << doc;
  // This is the row of site $008020: kind 5 is printed under the name indirect_dispatch, and its
  // observed outcome gives the count of 1.
  EXPECT_NE(doc.find("\"site_kind\":\"indirect_dispatch\",\"fallback_reason\":\"narrow\",\"observed_hits\":1"),
            std::string::npos);
  std::string hex;
  // Two hex digits and the terminating zero that snprintf writes.
  char two[3];
  for (int i = 0; i < 512; i++) {
    snprintf(two, sizeof two, "%02X", i & 0xFF);
    hex += two;
  }
  EXPECT_NE(doc.find("\"ram_routines\":[\n  {\"entry_pc24\":\"0x7E1234\",\"likely_len\":512,\"terminated\":false,"),
            std::string::npos);
  EXPECT_NE(doc.find("\"first_caller\":\"0x008010\",\"entry_mx\":\"M1X1\",\"emulation\":1,\"nondeterministic\":false,"
                     "\"bytes\":\"" + hex + "\"}],\"dropped_cost_samples\":0,\"costs\":[{"),
            std::string::npos);
  EXPECT_NE(doc.find("\"target_pc24\":\"0x008000\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
                     "\"interpreted_instructions\":1,\"guest_cycles\":3}],\"checkpoint_complete\":true}\n"),
            std::string::npos);
  // The journal: one line per first outcome of a row, each with its own sequence.
  const std::string journal = coverage_read_file(journal_path);
  std::vector<std::string> lines;
  // Collects newline-terminated lines, so a half-written tail would not be counted.
  for (size_t at = 0, nl; (nl = journal.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(journal.substr(at, nl - at));
  // Discovery, completed, observed and bail make four lines. The cost sample adds none, since
  // costs go into checkpoints.
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].rfind("{\"schema\":\"sneshalcyn tier2 discovery v2\",", 0), 0u);
    EXPECT_NE(lines[i].find("\"sequence\":" + std::to_string(i + 1) + ",\"identity\""), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("},\"row\":{\"site_pc24\":"), std::string::npos);
  }
  // The report section.
  char* buf = nullptr;
  // The buffer and its length are final once fclose has run, and the caller then owns the memory,
  // hence the copy and the free below.
  size_t n = 0;
  FILE* f = open_memstream(&buf, &n);
  Tier2CoverageDumpJson(f);
  fclose(f);
  const std::string report(buf, n);
  free(buf);
  // total_tier_hits stays 0 although three sites are known, because the records made here do not
  // raise that total.
  EXPECT_EQ(report.rfind("  \"tier2_coverage\": {\n    \"total_tier_hits\": 0,\n    \"distinct_sites\": 3,\n", 0), 0u);
  EXPECT_NE(report.find("\"discoveries\": [\n      {\"site_pc24\":\"0x008010\""), std::string::npos);
  // The last 13 characters close the row, the list and the section. The trailing comma means that
  // the section is written to be followed by another member.
  EXPECT_EQ(report.substr(report.size() - 13), "}\n    ]\n  },\n");
  int sites = 0;
  uint64_t completed = 0, bails = 0;
  interp_tier2_stats(&sites, &completed, &bails);
  EXPECT_EQ(sites, 3);
  EXPECT_EQ(completed, 1u);
  EXPECT_EQ(bails, 1u);
  testing::internal::GetCapturedStderr();
}

TEST_F(CoverageTest, CompactDiscoveryLineAppendsToTheJournal) {
  testing::internal::CaptureStderr();
  On();
  const std::string path = tier2_capture_journal_path("t");
  // The site is cut to 24 bits, so 0x1008010 is written as 0x008010. The outcome -3 counts as
  // pending, and the outcome 1 on the next line as observed.
  EXPECT_EQ(tier2_capture_append_discovery("t", 0x1008010, 0x00C000, "M0X1", "bank_miss", -3, 42), 1);
  EXPECT_EQ(tier2_capture_append_discovery("t", 1, 2, "M0X0", "call_gap", 1, 43), 1);
  // Closing the journal puts buffered lines on disk, so the read below sees both.
  tier2_capture_close();
  const std::string j = coverage_read_file(path);
  EXPECT_NE(j.find("\"row\":{\"site_pc24\":\"0x008010\",\"target_pc24\":\"0x00C000\",\"entry_mx\":\"M0X1\","
                   "\"site_kind\":\"bank_miss\",\"observed_hits\":0,\"bail_hits\":0,\"pending_hits\":1,"
                   "\"first_frame\":42,\"last_frame\":42}}\n{\"schema\""),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"observed_hits\":1,\"bail_hits\":0,\"pending_hits\":0,\"first_frame\":43"), std::string::npos);
  tier2_capture_configure(0, -1, 0);
  EXPECT_EQ(tier2_capture_append_discovery("t", 1, 2, "M0X0", "call_gap", 0, 1), 1) << "off answers 1";
  testing::internal::GetCapturedStderr();
}

TEST_F(CoverageTest, AFailedCheckpointKeepsThePreviousDocument) {
  testing::internal::CaptureStderr();
  On();
  const std::string path = tier2_capture_manifest_path("t");
  Tier2CoverageWriteManifest(path.c_str(), "t");
  const std::string before = coverage_read_file(path);
  ASSERT_FALSE(before.empty());
  // A device in the temporary file's place (a link to /dev/full) is
  // refused and left as it is; the failed checkpoint is counted.
  ASSERT_EQ(symlink("/dev/full", (path + ".tmp").c_str()), 0);
  Tier2CoverageWriteManifest(path.c_str(), "t");
  EXPECT_EQ(coverage_read_file(path), before);
  // The cost-only checkpoint goes through the same temporary file and reports its failure as 0,
  // leaving the earlier document in place.
  EXPECT_EQ(tier2_capture_write_cost_checkpoint("t"), 0);
  EXPECT_EQ(coverage_read_file(path), before);
  EXPECT_NE(tier2_capture_journal_failed(), 0);
  // lstat looks at the link itself. A plain stat would follow it to the device and could not tell
  // whether the link had been replaced.
  struct stat link_st;
  EXPECT_TRUE(lstat((path + ".tmp").c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode));
  // A temporary file that cannot be created at all.
  unlink((path + ".tmp").c_str());
  // A folder under the temporary name cannot be opened as a file for writing, so this failure
  // comes at the open step.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
  Tier2CoverageWriteManifest(path.c_str(), "t");
  EXPECT_EQ(coverage_read_file(path), before);
  // The move itself fails (the target is a folder that holds a file): the
  // finished temporary file stays beside it.
  const std::string blocked = scratch.dir + "/blocked.json";
  ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
  // The file inside makes the folder non-empty, and reading it back later shows that the failed
  // move did not clear the folder away.
  ASSERT_TRUE(coverage_write_file(blocked + "/keep", "x"));
  Tier2CoverageWriteManifest(blocked.c_str(), "t");
  EXPECT_EQ(coverage_read_file(blocked + "/keep"), "x");
  EXPECT_NE(coverage_read_file(blocked + ".tmp").find("\"checkpoint_complete\":true}\n"), std::string::npos);
  const std::string err = testing::internal::GetCapturedStderr();
  // The two failures have separate messages: a failed move names the final path and says that the
  // earlier export was kept, while an unusable temporary file is reported under its own .tmp name.
  EXPECT_NE(err.find("[coverage] checkpoint failed; previous export retained: " + blocked + "\n"), std::string::npos);
  EXPECT_NE(err.find("[coverage] cannot write checkpoint: " + path + ".tmp\n"), std::string::npos);
}

TEST_F(CoverageTest, ExplicitManifestIsArchivedOnTheNextIdentity) {
  testing::internal::CaptureStderr();
  const std::string path = scratch.dir + "/explicit.json";
  Set("SNESHALCYN_TIER2_MANIFEST", path.c_str());
  On();
  Tier2CoverageWriteManifest(tier2_capture_manifest_path("t"), "t");
  // Both are copied before the identity changes, because the archive is named after the old id and
  // the document is about to be moved.
  const std::string old_id = tier2_capture_id();
  const std::string old_doc = coverage_read_file(path);
  // A fixed manifest path would be overwritten by the next session, so the change of identity
  // first moves the old document to a name carrying its id. The plain path is then free, and the
  // new session uses it again.
  tier2_capture_set_identity("cd", "main", "", "lorom");
  EXPECT_EQ(coverage_read_file(path + "." + old_id + ".previous.json"), old_doc);
  EXPECT_FALSE(platform_file_exists(path.c_str()));
  EXPECT_STREQ(tier2_capture_manifest_path("t"), path.c_str());
  EXPECT_NE(std::string(tier2_capture_id()), old_id) << "the next session";
  testing::internal::GetCapturedStderr();
}

// The hook captures nothing, so it reports through these globals. The test zeroes them first,
// which keeps repeated runs independent.
int g_hook_calls = 0, g_hook_saw_active = 0;

TEST_F(CoverageTest, SwitchingOffWritesAFinalManifestFirst) {
  testing::internal::CaptureStderr();
  On();
  g_hook_calls = g_hook_saw_active = 0;
  tier2_capture_set_checkpoint_hook([] {
    g_hook_calls++;
    // Must read 1: the hook runs before the flag drops. If the flag dropped first, the hook would
    // find capture already off when it writes the final manifest.
    g_hook_saw_active = g_tier2_capture_active;
    Tier2CoverageWriteDefaultManifest("t");
  });
  const std::string path = tier2_capture_manifest_path("t");
  tier2_capture_configure(0, -1, 1);  // staying on writes nothing
  EXPECT_EQ(g_hook_calls, 0);
  tier2_capture_configure(0, -1, 0);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_saw_active, 1);
  EXPECT_EQ(g_tier2_capture_active, 0);
  EXPECT_NE(coverage_read_file(path).find("\"checkpoint_complete\":true}\n"), std::string::npos);
  testing::internal::GetCapturedStderr();
}

TEST_F(CoverageTest, TickFlushesEachSecondAndCheckpointsEveryFiveSeconds) {
  testing::internal::CaptureStderr();
  On();
  const std::string path = tier2_capture_manifest_path("sorvex-test");
  const std::string journal = tier2_capture_journal_path("sorvex-test");
  // The tick takes its title from the registered game. The paths above were fixed with the same
  // title, so the test watches the files that the tick writes.
  RtlRegisterGame(&g_test_game_info);
  Tier2CoverageTick();  // the first tick starts the clock
  tier2_record(0x008010, 0x008020, 3, T2K_CALL_GAP, T2O_OBSERVED);
  Tier2CoverageTick();
  // coverage_read_file also returns an empty string for a missing file, so this holds whether or
  // not the journal exists yet.
  EXPECT_EQ(coverage_read_file(journal), "") << "buffered within the second";
  platform_wall_clock_fake_set_ms(kWall + 1000);
  Tier2CoverageTick();
  EXPECT_NE(coverage_read_file(journal), "") << "flushed in the next second";
  // One millisecond short of the interval, which pins the limit: nothing at 4999, a checkpoint at
  // 5000.
  platform_wall_clock_fake_set_ms(kWall + 4999);
  Tier2CoverageTick();
  EXPECT_FALSE(platform_file_exists(path.c_str()));
  platform_wall_clock_fake_set_ms(kWall + 5000);
  Tier2CoverageTick();
  EXPECT_TRUE(platform_file_exists(path.c_str()));
  EXPECT_NE(coverage_read_file(path).find("\"rom_title\":\"sorvex-test\""), std::string::npos);
  testing::internal::GetCapturedStderr();
  RtlRegisterGame(nullptr);
}

// Start-up sets the hooks and the identity, frames tick, and the scheduler
// feeds the cost table and checkpoints inside a long frame.
struct CoverageRunTest : CoverageTest {
  // The game is shut down before the base class resets the runtime and restores the variables.
  void TearDown() override {
    test_game_shutdown();
    CoverageTest::TearDown();
  }
};

TEST_F(CoverageRunTest, GameDefaultStartUpAndFramesFeedTheCapture) {
  testing::internal::CaptureStderr();
  Set("SNESHALCYN_COVERAGE_DIR", scratch.dir.c_str());
  test_game_reset_state();
  std::vector<uint8_t> rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/frame_busy.sfc");
  ASSERT_EQ(rom.size(), 524288u);
  // A local copy, so the changed default does not leak into other tests through g_test_game_info.
  // It must be unregistered before it goes out of scope, which the last line of the test does.
  RtlGameInfo info = g_test_game_info;
  info.coverage_default = 1;
  RtlRegisterGame(&info);
  // Registration alone switches capture on through the game's default, with no call to
  // tier2_capture_configure.
  EXPECT_EQ(tier2_capture_enabled(), 1);
  ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  SnesProgramModule* main_module = snes_program_module_find("main");
  ASSERT_NE(main_module, nullptr);
  const std::string h = coverage_header("sorvex-test");
  EXPECT_EQ(coverage_member(h, "module_id"), "main");
  // A module without a digest has a null pointer, which the header writes as an empty string.
  EXPECT_EQ(coverage_member(h, "program_digest"), main_module->program_digest ? main_module->program_digest : "");
  EXPECT_EQ(coverage_member(h, "generation_digest"), main_module->build_digest ? main_module->build_digest : "");
  // Start-up has installed the dispatch's probe; without one the answer would be
  // "exact_entry_unavailable".
  EXPECT_STREQ(tier2_capture_entry_reason(0x123456, 0), "missing_entry") << "the dispatch's explanation";
  // A frame run this way also ticks the capture, which starts the five-second clock at kWall.
  RtlRunFrame(0);
  const uint64_t steps0 = g_interp_bridge_steps;
  const std::string path = tier2_capture_manifest_path("sorvex-test");
  EXPECT_FALSE(platform_file_exists(path.c_str()));
  // Within the next frames (no tick between them) the scheduler's check
  // sees the clock 6 s on.
  platform_wall_clock_fake_set_ms(kWall + 6000);
  // Calling run_frame directly skips the tick in RtlRunFrame, so a checkpoint found afterwards can
  // come from the scheduler alone.
  info.run_frame();
  info.run_frame();
  ASSERT_GE(g_interp_bridge_steps - steps0, 16384u) << "long enough for the check";
  EXPECT_TRUE(platform_file_exists(path.c_str())) << "checkpointed inside the frame";
  const Tier2CostSample* t = tier2_capture_cost_table();
  ASSERT_NE(t, nullptr);
  uint64_t insns = 0;
  for (uint32_t i = 0; i < kTier2CostSlots; i++) insns += t[i].used ? t[i].instructions : 0;
  // The table also holds samples from the frame before steps0 was read, so the sum may exceed the
  // difference but must not fall below it.
  EXPECT_GE(insns, g_interp_bridge_steps - steps0);
  // The exit-time writer has nothing to do once capture is off.
  tier2_capture_configure(0, -1, 0);
  testing::internal::GetCapturedStderr();
  RtlRegisterGame(nullptr);
}

TEST_F(CoverageRunTest, TheSelectedModuleGivesTheIdentity) {
  SnesProgramModule* satellite = snes_program_module_find("bs-zephane");
  ASSERT_NE(satellite, nullptr);
  // The module is selected before SnesInit, since start-up takes the identity from the selected
  // module. "main" is the result in the previous test, where nothing was selected.
  snes_program_module_select(satellite);
  test_game_reset_state();
  std::vector<uint8_t> rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/sched_frames.sfc");
  RtlRegisterGame(&g_test_game_info);
  ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  testing::internal::CaptureStderr();
  const std::string h = coverage_header("t");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(coverage_member(h, "module_id"), "bs-zephane");
  EXPECT_EQ(coverage_member(h, "program_digest"), satellite->program_digest ? satellite->program_digest : "");
  EXPECT_EQ(coverage_member(h, "generation_digest"), satellite->build_digest ? satellite->build_digest : "");
}

// Read once per process: run as its own ctest entry with the switch set.
TEST(CoverageEnv, VerboseLineFollowsEachManifestWrite) {
  const char* v = getenv("SNESHALCYN_TIER2_VERBOSE");
  // Unset, empty and values beginning with 0 all skip the test.
  if (!v || !*v || *v == '0') GTEST_SKIP() << "needs SNESHALCYN_TIER2_VERBOSE=1";
  // This test has no fixture, so it resets the runtime itself at both ends.
  runtime_reset_process_state();
  CoverageScratch scratch;
  ScopedEnv dir("SNESHALCYN_COVERAGE_DIR", scratch.dir.c_str());
  testing::internal::CaptureStderr();
  tier2_capture_configure(0, -1, 1);
  tier2_capture_set_identity("ab", "main", "", "lorom");
  Tier2CoverageWriteDefaultManifest("t");
  const std::string err = testing::internal::GetCapturedStderr();
  // Asking for the path again after the write gives the same file, because the path is kept for
  // the whole session.
  EXPECT_NE(err.find(std::string("[tier2] per-run coverage manifest: ") + tier2_capture_manifest_path("t") + "\n"),
            std::string::npos);
  runtime_reset_process_state();
}

}  // namespace
