// Preparation jobs on a real worker thread: host callbacks written here
// report progress and wait for the test's go-ahead (every wait bounded),
// the model's poll moves progress and applies the outcome. The job record
// is process-wide: the fixture resets it around every test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the scripted host callbacks do; shared with the worker thread.
struct JobScript {
  std::atomic<int> step{0};     // the test's go-ahead, raised step by step
  std::atomic<int> reached{0};  // how far the worker got
  std::atomic<int> calls{0};
  // Plain members rely on the atomics for their order. A test sets them before a job starts or
  // while staged_job is held at a step, because the worker reads them after its last wait.
  int ok = 1;
  std::string result;
  // Written by the worker, so a test reads it after the poll has taken the finished job.
  std::string input;
};
// The callbacks ignore their context argument and find the script here, so it must stay set for as
// long as a worker runs.
JobScript* g_script = nullptr;

// Steps add up: a step of 2 also satisfies a wait for 1. On timeout it returns false and the job
// fails, so a broken test ends instead of hanging.
bool wait_for_step(int n) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (g_script->step.load() < n)
    if (Clock::now() > deadline) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// Goes through two held phases. It reports unknown progress (-1) and waits for step 1, reports one
// half and waits for step 2, then hands out the script's result. reached is raised after each
// report, so a test that sees it knows the report was made.
int staged_job(void*, const char* path, char* result, int size, char*, int, HalcynLauncherCProgressFn progress,
               void* job) {
  g_script->calls++;
  g_script->input = path;
  progress(job, -1.0f, "Reading disc");
  g_script->reached = 1;
  if (!wait_for_step(1)) return 0;
  progress(job, 0.5f, "Half way");
  g_script->reached = 2;
  if (!wait_for_step(2)) return 0;
  snprintf(result, (size_t)size, "%s", g_script->result.c_str());
  return g_script->ok;
}

// Finishes without reporting progress or waiting. The host's disc, rebuild and optimise callbacks
// share one signature, so it can stand in for any of these.
int quick_job(void*, const char* path, char* result, int size, char*, int, HalcynLauncherCProgressFn, void*) {
  g_script->calls++;
  g_script->input = path;
  snprintf(result, (size_t)size, "%s", g_script->result.c_str());
  return g_script->ok;
}

// Returning 0 tells the job code that no thread was started, and the entry is never called.
int refuse_thread(void (*)(void*), void*) { return 0; }

// A real worker that counts itself out once the job's entry has returned
// (its results published), so a test can wait for a finished job.
std::atomic<int> g_workers_ended{0};
int counted_thread(void (*entry)(void*), void* arg) {
  // entry and arg are captured by value because the detached thread goes on after this function
  // has returned.
  std::thread([entry, arg] {
    entry(arg);
    g_workers_ended++;
  }).detach();
  return 1;
}

struct JobFixture : LauncherFolderFixture {
  HalcynLauncherCHost host{};
  // The worker writes into this member through g_script, so the fixture may not be destroyed while
  // a job runs.
  JobScript script;

  void SetUp() override {
    LauncherFolderFixture::SetUp();
    g_script = &script;
    host.system_name = "PLAYSTATION";
    host.offers_setup_wizard = 1;
    write_text(file("game.cue"), "FILE");
  }
  void TearDown() override {
    // No worker may outlive the test: finish whatever still runs.
    script.step = 99;
    // job_running falls when the owning model polls, not when the worker ends, so waiting without
    // polling would never finish.
    poll_until([&] { return !m->job_running; });
    g_script = nullptr;
    LauncherFolderFixture::TearDown();
  }
  void init() {
    launcher_model_init(m.get(), nullptr, &host, nullptr);
    // Selects the disc image after the init, for jobs that need one. A test that wants no image
    // calls launcher_model_init itself.
    launcher_model_set_rom(m.get(), file("game.cue").c_str());
  }
  // Polls every millisecond until the condition holds (at most 10 s).
  template <typename F>
  bool poll_until(F done, LauncherModel* model = nullptr) {
    LauncherModel* target = model ? model : m.get();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The condition is tested before the first poll, so one that already holds leaves the model
    // untouched.
    while (!done()) {
      if (Clock::now() > deadline) return false;
      launcher_model_poll_prepare_disc(target);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

}  // namespace

TEST_F(JobFixture, ProgressMovesIntoTheModelAndUnknownProgressKeepsTheBarPulsing) {
  host.disc_prepare = staged_job;
  script.result = file("game.cue");
  init();
  launcher_model_start_prepare_disc(m.get(), file("game.cue").c_str());
  ASSERT_EQ(m->job_running, 1);
  // The start call sets this text itself, before any poll.
  EXPECT_STREQ(m->job_status, "Preparing disc image\xE2\x80\xA6");
  ASSERT_TRUE(poll_until([&] { return std::string(m->job_status) == "Reading disc"; }));
  EXPECT_FLOAT_EQ(m->job_progress, -1.0f) << "indeterminate";
  // The worker is held at step 1, so no new report can arrive and the next poll changes nothing
  // but the pulse.
  const float pulse = m->job_pulse;
  launcher_model_poll_prepare_disc(m.get());
  EXPECT_NE(m->job_pulse, pulse) << "the pulse moves";

  script.step = 1;
  ASSERT_TRUE(poll_until([&] { return std::string(m->job_status) == "Half way"; }));
  EXPECT_FLOAT_EQ(m->job_progress, 0.5f);

  script.step = 2;
  ASSERT_TRUE(poll_until([&] { return !m->job_running; }));
  // Finishing puts the progress back to -1, the same value that stands for unknown progress.
  EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
  EXPECT_STREQ(m->job_status, "Disc ready.");
  EXPECT_EQ(m->build_done, 1);
  EXPECT_EQ(script.input, file("game.cue"));
}

TEST_F(JobFixture, ARebuildWithAnEmptyResultIsAFailure) {
  host.rebuild = quick_job;
  host.setup_needs_build = 1;
  // The callback still answers 1 for success; the missing path alone makes this a failure.
  script.result = "";
  init();
  // Closed by hand so that its reopening after the failure can be seen.
  m->setup_wizard_open = 0;
  ASSERT_EQ(launcher_model_start_rebuild(m.get()), 1);
  ASSERT_TRUE(poll_until([&] { return !m->job_running; }));
  EXPECT_STREQ(m->media_status, "Rebuild failed.");
  EXPECT_STREQ(m->job_status, "");
  EXPECT_EQ(m->build_done, 0);
  EXPECT_EQ(m->setup_wizard_open, 1) << "a host that needs a build reopens the wizard";
  EXPECT_EQ(m->setup_wizard_page, 1);

  script.result = file("bin/game-built");
  // There is no second init, so the flag has to reach the model through the host descriptor it was
  // given.
  host.relaunch_after_build = 1;
  ASSERT_EQ(launcher_model_start_rebuild(m.get()), 1);
  ASSERT_TRUE(poll_until([&] { return !m->job_running; }));
  EXPECT_EQ(std::string(m->built_exe_path), file("bin/game-built"));
  EXPECT_STREQ(m->job_status, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
  EXPECT_EQ(m->exit_action, 3);
}

TEST_F(JobFixture, AnotherModelsPollChangesNothing) {
  host.disc_prepare = staged_job;
  script.result = file("game.cue");
  init();
  auto other = std::make_unique<LauncherModel>();
  launcher_model_init(other.get(), nullptr, &host, nullptr);
  // The counter is process-wide and the thread hook must be in place before the start, or this
  // job's end would not be counted.
  g_workers_ended = 0;
  launcher_jobs_set_thread_start_for_test(counted_thread);
  launcher_model_start_prepare_disc(m.get(), file("game.cue").c_str());
  ASSERT_TRUE(poll_until([&] { return script.reached.load() == 1; }));
  other->job_running = 1;  // as if it believed a job of its own ran
  snprintf(other->job_status, sizeof other->job_status, "%s", "mine");
  // Releases both waits at once, so the worker runs to its end while just the other model is being
  // polled.
  script.step = 2;
  // The other model polls a finished job, whose result it must not take.
  ASSERT_TRUE(poll_until([&] { return g_workers_ended.load() == 1; }, other.get()));
  // Polls once more after the worker has ended, so a finished result was certainly there to be
  // taken.
  launcher_model_poll_prepare_disc(other.get());
  EXPECT_STREQ(other->job_status, "mine");
  EXPECT_EQ(other->job_running, 1);
  EXPECT_STREQ(other->rom_path, "");
  ASSERT_TRUE(poll_until([&] { return !m->job_running; }));
  EXPECT_STREQ(m->job_status, "Disc ready.") << "the owner still gets its result";
}

TEST_F(JobFixture, ADiscPrepareChainsTheRebuildInTheSamePoll) {
  host.disc_prepare = quick_job;
  host.rebuild = staged_job;
  host.rebuild_after_disc = 1;
  script.result = file("game.cue");
  init();
  launcher_model_start_prepare_disc(m.get(), file("game.cue").c_str());
  // The poll that takes the disc result starts the rebuild at once.
  ASSERT_TRUE(poll_until([&] { return script.calls.load() == 2 || std::string(m->job_status) == "Building game\xE2\x80\xA6"; }));
  // job_running is still 1 between the two jobs, so the interface sees no idle gap.
  EXPECT_EQ(m->job_running, 1);
  EXPECT_STREQ(m->job_status, "Building game\xE2\x80\xA6");
  // The rebuild is held at its first step and reads the result after the second, so the path can
  // still be changed from the disc's to the program's.
  script.result = file("bin/game-built");
  script.step = 2;
  ASSERT_TRUE(poll_until([&] { return !m->job_running; }));
  EXPECT_EQ(script.calls.load(), 2);
  EXPECT_STREQ(m->job_status, "Build complete.");
  EXPECT_EQ(m->build_done, 1);
  EXPECT_EQ(std::string(m->built_exe_path), file("bin/game-built"));
}

TEST_F(JobFixture, AThreadThatCannotStartIsReportedAtOnce) {
  host.disc_prepare = quick_job;
  init();
  launcher_jobs_set_thread_start_for_test(refuse_thread);
  launcher_model_start_prepare_disc(m.get(), file("game.cue").c_str());
  // The failure is known without a poll, and the model is ready for another job.
  EXPECT_EQ(m->job_running, 0);
  EXPECT_STREQ(m->job_status, "");
  EXPECT_STREQ(m->media_status, "Failed to start prepare thread.");
  EXPECT_EQ(script.calls.load(), 0);
}

TEST_F(JobFixture, AMissingCallbackFailsWithItsMessage) {
  init();
  // The start succeeds even though the host has no callback for this job; the failure arrives with
  // the poll, like any other outcome.
  ASSERT_EQ(lm_start_job(m.get(), 5, "/bios.bin", 0, nullptr, "Prepare this BIOS", "Compiling"), 1);
  // Holds even if the worker has already finished, because its outcome has not been polled yet.
  EXPECT_EQ(lm_start_job(m.get(), 1, "", 0, nullptr, "", ""), 0) << "one job at a time";
  ASSERT_TRUE(poll_until([&] { return !m->job_running; }));
  EXPECT_STREQ(m->media_status, "No BIOS prepare callback.");
}

TEST_F(JobFixture, OptimiseAndTimingJobsAskFirstAndNeedAnImage) {
  host.pgo_optimize = quick_job;
  host.fmv_timing_apply = quick_job;
  script.result = file("bin/game-built");
  // Skips the fixture's init() because that would select a disc image.
  launcher_model_init(m.get(), nullptr, &host, nullptr);
  // The request just opens the question; the job is tried when the question is accepted.
  launcher_model_request_pgo_optimize(m.get());
  ASSERT_EQ(m->pgo_confirm_open, 1);
  launcher_model_pgo_confirm_accept(m.get());
  EXPECT_EQ(m->pgo_confirm_open, 0);
  EXPECT_STREQ(m->media_status, "Select a disc image before optimizing FMV.");
  EXPECT_EQ(m->job_running, 0);

  launcher_model_set_rom(m.get(), file("game.cue").c_str());
  launcher_model_request_fmv_timing_optimize(m.get());
  launcher_model_fmv_timing_confirm_accept(m.get());
  EXPECT_STREQ(m->job_title, "Apply FMV Timing Opt");
  ASSERT_TRUE(poll_until([&] { return !m->job_running; }));
  EXPECT_STREQ(m->job_status, "FMV timing applied.");
  // The job receives the path of the selected image, not one passed by the caller.
  EXPECT_EQ(script.input, file("game.cue"));
}
