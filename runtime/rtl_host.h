// Host services the console and runtime rely on: the process-wide recursive
// audio mutex shared with the audio callback thread, and the fatal exit.
// Declared here, below their users; the game shell defines them
// (game/rtl_host.cpp).
#pragma once

// Creates the audio mutex right after SDL starts (false when it cannot be
// had; a second call keeps the first). Before creation and after destruction
// lock and unlock do nothing, so start-up, shutdown and tests can run
// single-threaded.
bool RtlApuMutexCreate();
// Shutdown, once the audio device is closed: no thread may hold it any more.
void RtlApuMutexDestroy();
void RtlApuLock();
void RtlApuUnlock();
// Holds the audio mutex for a scope.
struct RtlApuScope {
  RtlApuScope() { RtlApuLock(); }
  ~RtlApuScope() { RtlApuUnlock(); }
  RtlApuScope(const RtlApuScope&) = delete;
  RtlApuScope& operator=(const RtlApuScope&) = delete;
};

// Keeps the message for the crash report, prints "fatal: <message>" on
// stderr and ends the process with exit code 1 (null reads "unknown error").
[[noreturn]] void Die(const char* message);
