// The mod preparation and commit job with a fake Mods provider: the worker
// thread, idle preparation once per ROM path or stamp change, the failure
// and exception texts, closing during a job, and the game's provider (no
// preparation) committing on the UI thread. Waits are bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_footer.h"

namespace {

// The test sets answers and failures before a job, and the callbacks count and record the calls.
// When a worker runs the commit, commits and last_path are written on its thread without a lock,
// so the tests read them after the job is collected.
struct FakeMods {
  int prepare_answer = 0;
  int commit_answer = 1;
  int throw_kind = 0;  // 1 text exception, 2 empty-text exception, 3 not an exception, 4 a file-system error
  bool throw_in_prepare = false;
  uint64_t stamp = 7;
  int prepares = 0, commits = 0;
  std::string error = "disk full";
  std::string last_path;
};

FakeMods* fake(void* u) { return static_cast<FakeMods*>(u); }

void maybe_throw(int kind) {
  if (kind == 1) throw std::runtime_error("pack missing");
  if (kind == 2) throw std::runtime_error("");
  // An int is not a std::exception, so only a catch-all handler can take it and there is no text
  // to show; the tests expect a general sentence instead.
  if (kind == 3) throw 42;
  // This also derives from std::exception, so it has to be told apart from kind 1 or its text
  // would reach the player.
  if (kind == 4)
    throw std::filesystem::filesystem_error("cannot copy", "/x/mods/.imports/7/pack.json",
                                            std::make_error_code(std::errc::permission_denied));
}

int fake_prepare(void* u, const char*) {
  // Counted before any throw, so a preparation that fails still counts as one call.
  fake(u)->prepares++;
  if (fake(u)->throw_in_prepare) maybe_throw(fake(u)->throw_kind);
  return fake(u)->prepare_answer;
}
int fake_commit(void* u, const char* path) {
  fake(u)->commits++;
  fake(u)->last_path = path;
  // throw_in_prepare selects which of the two callbacks throws, so a case fails in one place only.
  if (!fake(u)->throw_in_prepare) maybe_throw(fake(u)->throw_kind);
  return fake(u)->commit_answer;
}
const char* fake_error(void* u) { return fake(u)->error.c_str(); }
uint64_t fake_stamp(void* u) { return fake(u)->stamp; }

}  // namespace

// Tests start work through launcher_commit_on_play or launcher_commit_idle and, where a worker is
// expected, run the frame steps that start and collect the job. The model points at provider and
// provider at mods, so a test can change either after SetUp and the launcher sees it.
struct CommitJob : testing::Test {
  FakeMods mods;
  HalcynLauncherCModProvider provider{};
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  LauncherModPreparation prep;
  uint8_t quit = 0;

  void SetUp() override {
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    provider.user = &mods;
    provider.commit = fake_commit;
    provider.last_error = fake_error;
    provider.prepare_enabled = 1;
    provider.prepare = fake_prepare;
    provider.prepare_stamp = fake_stamp;
    m->mod_provider = &provider;
    choose("/roms/a.sfc");
  }
  void TearDown() override {
    // The worker reaches mods through provider, so it must be joined before the fixture's members
    // are destroyed. s_launch_commit outlives the fixture and is cleared for the same reason.
    prep.job.join();
    s_launch_commit = nullptr;
  }
  void choose(const char* path) {
    m->rom_chosen = 1;
    snprintf(m->rom_path, sizeof m->rom_path, "%s", path);
  }
  // Runs the back end's per-frame steps until the launcher ends or the job
  // is collected; false when the worker does not finish in time.
  bool frames_until_collected(int* ended) {
    // A steady clock is not moved by changes to the system time, so the loop keeps to its ten
    // seconds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    *ended = 0;
    while (std::chrono::steady_clock::now() < limit) {
      launcher_commit_start_pending(&prep, quit != 0);
      *ended = launcher_commit_complete(m.get(), &prep, &quit);
      // A job from PLAY sets ended, while an idle job only stops being busy; either one ends the
      // wait.
      if (*ended || !prep.job.busy) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(CommitJob, PrepareReadyStartsAtOnce) {
  // An answer of 1 means the mods are ready, so no commit is needed and the game starts within the
  // same call.
  mods.prepare_answer = 1;
  launcher_commit_on_play(m.get(), &prep);
  EXPECT_EQ(m->exit_action, 1);
  EXPECT_FALSE(prep.job.busy) << "no worker";
  EXPECT_EQ(mods.commits, 0);
}

TEST_F(CommitJob, PlayRunsTheCommitOnTheWorkerAndThenStarts) {
  // The default prepare_answer of 0 asks for a commit, so exit_action has to wait until the
  // worker's result is collected.
  launcher_commit_on_play(m.get(), &prep);
  EXPECT_EQ(m->exit_action, 0);
  EXPECT_TRUE(prep.job.busy);
  int ended = 0;
  ASSERT_TRUE(frames_until_collected(&ended));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(m->exit_action, 1);
  EXPECT_EQ(mods.commits, 1);
  EXPECT_EQ(mods.last_path, "/roms/a.sfc");
}

TEST_F(CommitJob, IdlePreparationRunsOncePerPathOrStamp) {
  int ended = 0;
  launcher_commit_idle(m.get(), &prep, false);
  ASSERT_TRUE(frames_until_collected(&ended));
  EXPECT_EQ(ended, 0) << "an idle job does not start the game";
  EXPECT_EQ(m->exit_action, 0);
  EXPECT_EQ(mods.prepares, 1);
  EXPECT_EQ(mods.commits, 1);
  for (int i = 0; i < 3; i++) launcher_commit_idle(m.get(), &prep, false);
  EXPECT_EQ(mods.prepares, 1) << "nothing changed";
  // The same path with a new stamp counts as a change, and so does a new path with the same stamp,
  // which takes the count from 1 to 2 and then 3.
  mods.stamp = 8;
  launcher_commit_idle(m.get(), &prep, false);
  ASSERT_TRUE(frames_until_collected(&ended));
  EXPECT_EQ(mods.prepares, 2);
  choose("/roms/b.sfc");
  launcher_commit_idle(m.get(), &prep, false);
  ASSERT_TRUE(frames_until_collected(&ended));
  EXPECT_EQ(mods.prepares, 3);
  // Not on the netplay views, and not over a running game.
  choose("/roms/c.sfc");
  // c.sfc has not been prepared yet, so only the view here, and close_continues below, can hold
  // the preparation back.
  m->view = 8;
  launcher_commit_idle(m.get(), &prep, false);
  m->view = 0;
  m->close_continues = 1;
  launcher_commit_idle(m.get(), &prep, false);
  EXPECT_EQ(mods.prepares, 3);
}

TEST_F(CommitJob, FailureTextsReachTheStatusLineAndTheModsPage) {
  struct Case {
    int throw_kind;
    bool in_prepare;
    int commit_answer;
    const char* error;
    const char* want;
  } const cases[] = {
      {0, false, 0, "disk full", "disk full"},
      {0, false, 0, "", "The mod operation failed."},
      {1, false, 1, "", "pack missing"},
      {2, false, 1, "", "The mod operation failed."},
      {3, false, 1, "", "The mod operation raised an exception."},
      {3, true, 1, "", "The mod preparation callback raised an exception."},
      {1, true, 1, "", "pack missing"},
      // The library's text is no sentence: the player reads what failed.
      {4, false, 1, "", "The mod operation failed."},
      {4, true, 1, "", "The mod preparation failed."},
  };
  for (const Case& c : cases) {
    // A preparation remembers the ROM it has tried, so each case needs a new one; with a shared
    // one the same path and stamp would be skipped.
    LauncherModPreparation fresh;
    mods = FakeMods{};
    mods.throw_kind = c.throw_kind;
    mods.throw_in_prepare = c.in_prepare;
    mods.commit_answer = c.commit_answer;
    mods.error = c.error;
    m->view = 0;
    m->exit_action = 0;
    m->mods_status[0] = 0;
    launcher_commit_idle(m.get(), &fresh, false);
    launcher_commit_start_pending(&fresh, false);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fresh.job.busy && std::chrono::steady_clock::now() < limit) {
      launcher_commit_complete(m.get(), &fresh, &quit);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Needed in case the wait above ran out: the worker must not outlive fresh, and the next case
    // overwrites mods.
    fresh.job.join();
    EXPECT_STREQ(m->mods_status, c.want) << c.want;
    EXPECT_EQ(m->view, 4) << c.want;
    EXPECT_EQ(m->exit_action, 0);
    if (c.in_prepare) {
      const int before = mods.prepares;
      launcher_commit_idle(m.get(), &fresh, false);
      EXPECT_EQ(mods.prepares, before) << "a failed preparation is not retried for the same ROM";
    }
  }
}

TEST_F(CommitJob, ClosingDuringAJobWaitsThenQuitsWithoutPlaying) {
  launcher_commit_on_play(m.get(), &prep);
  quit = 1;  // the window was closed while the job is set up
  int ended = 0;
  ASSERT_TRUE(frames_until_collected(&ended));
  // The close request is kept here while the job finishes; only then does the launcher end, with
  // quit set and exit_action still 0.
  EXPECT_TRUE(prep.close_after);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(quit, 1);
  EXPECT_EQ(m->exit_action, 0) << "the game does not start";
  EXPECT_EQ(mods.commits, 1) << "the job was not abandoned";
}

TEST_F(CommitJob, GameProviderCommitsOnTheUiThread) {
  // Clearing the preparation members after SetUp is enough, because the model holds a pointer to
  // this table.
  provider.prepare_enabled = 0;
  provider.prepare = nullptr;
  provider.prepare_stamp = nullptr;
  launcher_commit_idle(m.get(), &prep, false);
  EXPECT_EQ(mods.commits, 0) << "no idle preparation";
  launcher_commit_on_play(m.get(), &prep);
  // No frame steps have run, so a commit count of 1 shows that the commit ran inside the call.
  EXPECT_FALSE(prep.job.busy);
  EXPECT_EQ(mods.commits, 1);
  EXPECT_EQ(m->exit_action, 1);
  // Its failure shows its error and opens the Mods page; PLAY can be pressed again.
  m->exit_action = 0;
  mods.commit_answer = 0;
  launcher_commit_on_play(m.get(), &prep);
  EXPECT_STREQ(m->mods_status, "disk full");
  EXPECT_EQ(m->view, 4);
  EXPECT_EQ(m->exit_action, 0);
}
