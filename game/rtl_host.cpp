// The audio mutex (recursive, guards the audio unit, S-DSP ring, MSU-1 and mod
// voices against the audio callback thread) and the fatal-error exit.
#include "game/rtl_host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "framework/host_report.h"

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

// No error box yet: the window layer does not exist at this level.
void Die(const char* message) {
  if (!message) message = "unknown error";
  host_report_fatal(message);
  fprintf(stderr, "fatal: %s\n", message);
  fflush(stderr);
  exit(1);
}
