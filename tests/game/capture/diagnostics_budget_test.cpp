// The diagnostics folder's budget across runs: the newest runs within a
// count and a size stay, older ones go oldest first; runs still going, files
// that are not a run's and links stay; a file that cannot go is reported.
#include "game/capture/diagnostics_budget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/game/capture/diagnostics_runs.h"

namespace fs = std::filesystem;

namespace {

// Fills a temporary diagnostics folder with fake runs, prunes it once and checks which runs are
// left, what was counted and what was printed. A capture folder and a log with the same stamp and
// process id make up one run, and a higher run number means a newer one. Prune turns MiB into
// bytes and hands back the messages with the result, so a test can compare both. The last test
// covers the config file from which such a budget is read.
struct BudgetTest : testing::Test {
  TempDir tmp;
  std::string diag = tmp.file("diagnostics");
  void SetUp() override { fs::create_directories(diag); }
  SorvexDiagnosticsPruned Prune(uint64_t mib, uint32_t runs, std::string* err) {
    // The size limit is in bytes: 5 MiB becomes 5 << 20, or 5242880.
    const SorvexDiagnosticsBudget b = {mib << 20, runs};
    testing::internal::CaptureStderr();
    const SorvexDiagnosticsPruned r = SorvexDiagnosticsPrune(diag.c_str(), &b);
    *err = testing::internal::GetCapturedStderr();
    return r;
  }
  // symlink_status does not follow links, so a link counts as present even when its target is
  // missing.
  bool Has(const std::string& name) const { return fs::exists(fs::symlink_status(diag + "/" + name)); }
};

}  // namespace

TEST_F(BudgetTest, TwentyEarlierRunsKeepTheNewestSixteenAndThoseStillGoing) {
  for (int i = 0; i < 20; i++) {
    make_fake_capture(diag, i, 1000 + i);
    // Only odd runs get a log, so runs with and without one are both covered.
    if (i % 2) make_fake_log(diag, i, 1000 + i);  // the same run's log
  }
  // Run 1 is still going: its owner holds the capture's lock (and run 3's
  // log is open); run 2 holds a file that cannot be removed.
  const int lock = platform_lock_open((diag + "/" + fake_capture_name(1, 1001) + "/run.lock").c_str(), true, false,
                                      false);
  const int log_lock = platform_lock_open((diag + "/" + fake_log_name(3, 1003)).c_str(), true, false, false);
  ASSERT_GE(lock, 0);
  ASSERT_GE(log_lock, 0);
  UnremovableFile stuck(diag + "/" + fake_capture_name(2, 1002) + "/segment-000000.sav");
  if (!stuck.ok()) GTEST_SKIP() << "no way to make a file unremovable here";

  std::string err;
  const SorvexDiagnosticsPruned r = Prune(kSorvexDiagnosticsKeepMiB, kSorvexDiagnosticsKeepRuns, &err);
  // The locks have to stay open until the prune is over, since a held lock is what marks runs 1
  // and 3 as still going.
  platform_lock_close(lock);
  platform_lock_close(log_lock);
  // Runs 19..4 are the newest sixteen; of 3..0 the two still going stay.
  EXPECT_EQ(r.removed, 1u);  // run 0
  // A run that could be removed only in part counts as failed and not as removed.
  EXPECT_EQ(r.failed, 1u);   // run 2
  EXPECT_FALSE(Has(fake_capture_name(0, 1000)));
  EXPECT_TRUE(Has(fake_capture_name(1, 1001)));
  EXPECT_TRUE(Has(fake_capture_name(2, 1002) + "/segment-000000.sav"));
  EXPECT_FALSE(Has(fake_capture_name(2, 1002) + "/session.json")) << "the rest of the run still goes";
  // One held file protects the whole run: only the log of run 3 is locked, yet its capture folder
  // stays too.
  EXPECT_TRUE(Has(fake_capture_name(3, 1003)) && Has(fake_log_name(3, 1003)));
  for (int i = 4; i < 20; i++) EXPECT_TRUE(Has(fake_capture_name(i, 1000 + i))) << i;
  EXPECT_NE(err.find("[sorvex-diagnostics] Cannot remove " + diag + "/" + fake_capture_name(2, 1002) +
                     "/segment-000000.sav: "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[sorvex-diagnostics] Removed 1 earlier runs ("), std::string::npos) << err;
}

TEST_F(BudgetTest, OldestGoFirstUntilTheRestFitsTheSize) {
  for (int i = 0; i < 8; i++) {
    // Five snapshots of 1 MiB alone would fill the 5 MiB budget, so the small files beside them
    // push a fifth run over it and four remain.
    make_fake_capture(diag, i, 2000 + i, 1 << 20);
    make_fake_log(diag, i, 2000 + i);
  }
  std::string err;
  // Eight runs are below the limit of 16, so the size alone decides here.
  const SorvexDiagnosticsPruned r = Prune(5, 16, &err);
  EXPECT_EQ(r.removed, 4u) << "four runs of a little over 1 MiB fit in 5 MiB";
  // The four removed snapshots make exactly 4 MiB; the other files of those runs bring the sum
  // above it.
  EXPECT_GT(r.freed_bytes, 4u << 20);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(Has(fake_capture_name(i, 2000 + i)), i >= 4) << i;
    EXPECT_EQ(Has(fake_log_name(i, 2000 + i)), i >= 4) << "a run's log goes with it " << i;
  }
  EXPECT_NE(err.find("Removed 4 earlier runs"), std::string::npos) << err;

  // Within the budget nothing is removed and nothing is said.
  EXPECT_EQ(Prune(5, 16, &err).removed, 0u);
  EXPECT_EQ(err, "");
}

TEST_F(BudgetTest, ForeignFilesOtherNamesAndLinksAreLeftAlone) {
  TempDir outside;
  const std::string target = make_fake_capture(outside.path, 0, 3000);
  const std::string foreign = make_fake_capture(diag, 1, 3001);
  write_text(foreign + "/notes.txt", "mine");
  // The name starts like a capture's but has no stamp or process id, so it is not taken for a run.
  fs::create_directories(diag + "/replay-old-copy/segment-000000.records");
  // The link itself has a fitting run name, so only its being a link protects it and the folder
  // behind it.
  fs::create_directory_symlink(target, diag + "/" + fake_capture_name(2, 3002));
  fs::create_symlink(outside.path + "/x.jsonl", diag + "/" + fake_log_name(3, 3003));
  write_text(outside.path + "/x.jsonl", "keep");
  const std::string linked = make_fake_capture(diag, 4, 3004);
  fs::create_directory_symlink(outside.path, linked + "/segment-000001.records");
  make_fake_capture(diag, 5, 3005);
  make_fake_capture(diag, 9, 3009);  // the newest, kept

  std::string err;
  // With room for one run, only number 9 is within the budget. Everything older is a candidate,
  // and run 5 is the only one with nothing foreign about it.
  const SorvexDiagnosticsPruned r = Prune(512, 1, &err);
  EXPECT_EQ(r.removed, 1u) << err;
  EXPECT_FALSE(Has(fake_capture_name(5, 3005))) << "the one plain earlier run goes";
  EXPECT_TRUE(Has(fake_capture_name(1, 3001) + "/notes.txt") && Has(fake_capture_name(1, 3001) + "/session.json"));
  EXPECT_TRUE(Has("replay-old-copy"));
  EXPECT_TRUE(Has(fake_capture_name(2, 3002)) && Has(fake_log_name(3, 3003)));
  EXPECT_TRUE(Has(fake_capture_name(4, 3004) + "/segment-000000.sav")) << "a link inside makes the folder foreign";
  // The targets outside must be untouched, which shows that no link was followed.
  EXPECT_TRUE(fs::exists(target + "/segment-000000.sav") && fs::exists(outside.path + "/x.jsonl"));
}

TEST_F(BudgetTest, ConfigKeysAndTheirDefaults) {
  // Section and key names match in any case, and spaces and a trailing comment are ignored. A bad
  // value gives its default and a message, while an absent key gives the default silently.
  struct Case {
    const char* text;
    uint64_t mib;
    uint32_t runs;
    bool message;
  } cases[] = {
      {"", 512, 16, false},
      {"[Diagnostics]\nKeepMiB = 64\nKeepRuns=3 ; a comment\n", 64, 3, false},
      {"[diagnostics]\nkeepmib=1048576\n", 1048576, 16, false},
      {"[Diagnostics]\nKeepMiB=0\nKeepRuns=10001\n", 512, 16, true},
      {"[Diagnostics]\nKeepMiB=lots\nKeepRuns=-2\n", 512, 16, true},
      {"[Diagnostics]\nKeepMiB=99999999999999999999\n", 512, 16, true},
      {"[Other]\nKeepMiB=8\n", 512, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(tmp.file("config.ini"), c.text);
    testing::internal::CaptureStderr();
    const SorvexDiagnosticsBudget b = SorvexDiagnosticsBudgetRead(tmp.file("config.ini").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // The largest size tried, 1048576 MiB, is 2 to the 40th bytes, so the limit needs 64 bits.
    EXPECT_EQ(b.max_bytes, c.mib << 20);
    EXPECT_EQ(b.max_runs, c.runs);
    // find returns 0 only when the output begins with the message, so the comparison gives true or
    // false to match c.message.
    EXPECT_EQ(err.find("[sorvex-diagnostics] config.ini [Diagnostics] ") == 0, c.message) << err;
  }
  // A missing file is no error and gives both defaults.
  const SorvexDiagnosticsBudget none = SorvexDiagnosticsBudgetRead(tmp.file("missing.ini").c_str());
  EXPECT_EQ(none.max_bytes, kSorvexDiagnosticsKeepMiB << 20);
  EXPECT_EQ(none.max_runs, kSorvexDiagnosticsKeepRuns);
}
