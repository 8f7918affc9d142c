// Host services the console and runtime rely on: the process-wide recursive
// audio mutex shared with the audio callback thread, and the fatal exit.
#pragma once

// Creates the audio mutex; call once before audio starts. Until then lock and
// unlock do nothing, so start-up and tests can run single-threaded.
void RtlApuMutexCreate();
void RtlApuLock();
void RtlApuUnlock();

// Keeps the message for the crash report, prints "fatal: <message>" on
// stderr and ends the process with exit code 1 (null reads "unknown error").
[[noreturn]] void Die(const char* message);
