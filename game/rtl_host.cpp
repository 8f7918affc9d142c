// The audio mutex (recursive, guards the audio unit, S-DSP ring, MSU-1 and mod
// voices against the audio callback thread) and the fatal-error exit.
#include "runtime/rtl_host.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "framework/host_report.h"
#include "platform/process.h"

// Destroyed only after the audio device is closed, so no audio thread can
// still hold it then.
static std::atomic<std::recursive_mutex*> s_apu_mutex{nullptr};

bool RtlApuMutexCreate() {
  if (s_apu_mutex.load(std::memory_order_acquire)) return true;
  auto* m = new (std::nothrow) std::recursive_mutex();
  if (!m) return false;
  std::recursive_mutex* expected = nullptr;
  if (!s_apu_mutex.compare_exchange_strong(expected, m, std::memory_order_acq_rel)) delete m;
  return true;
}

void RtlApuMutexDestroy() { delete s_apu_mutex.exchange(nullptr, std::memory_order_acq_rel); }

void RtlApuLock() {
  if (auto* m = s_apu_mutex.load(std::memory_order_acquire)) m->lock();
}

void RtlApuUnlock() {
  if (auto* m = s_apu_mutex.load(std::memory_order_acquire)) m->unlock();
}

// Drills, replays and hidden test windows run unattended: no box there.
static bool error_box_wanted() {
  for (const char* name : {"SNESHALCYN_CRASH_TEST", "SORVEX_REPLAY_INPUT_FILE", "SORVEX_TEST_LOCAL_UI_HIDDEN"})
    if (getenv(name)) return false;
  return true;
}

// SDL turns SIGTERM and SIGINT into quit events that nobody reads while the
// box is up: with these the program still ends with the fatal status. The
// exit handlers write the report as after the box; should one of them
// block (the signal came amid a lock), the alarm ends the process a second
// later all the same.
static void end_now(int) { _exit(1); }
static void end_with_fatal_status(int) {
  alarm(1);
  exit(1);
}

static void box_ends_on_terminate() {
  // SDL shows the box from a child process (its own drawing or zenity):
  // without the tie it would stay on the screen after the program's end.
  platform_process_tie_forks_to_this_process();
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = end_now;
  sigaction(SIGALRM, &sa, nullptr);
  sa.sa_handler = end_with_fatal_status;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

void Die(const char* message) {
  host_report_fatal(message ? message : "unknown error");
  fprintf(stderr, "fatal: %s\n", message ? message : "unknown error");
  fflush(stderr);
  if (error_box_wanted()) {
    box_ends_on_terminate();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Sorvex Veloria", message ? message : "Unknown error", nullptr);
  }
  exit(1);
}
