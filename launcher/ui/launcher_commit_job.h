// The mod commit job: before the game starts the Mods provider commits the
// user's mod choices for the ROM about to play. A provider that enables
// preparation gets it done ahead of time while the launcher is idle, on one
// worker thread, and PLAY then starts at once; the game's own provider
// commits directly on the UI thread. The back end owns one preparation for
// the window's life and reaches it through `s_launch_commit`.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "launcher/halcyn_launcher_providers.h"

struct LauncherModel;

struct LauncherModCommitJob {
  std::thread worker;
  std::atomic<bool> done{false};
  bool busy = false;
  bool start_requested = false;
  bool success = false;
  int (*operation)(void* user, const char* rom_path) = nullptr;
  const char* (*error_fn)(void* user) = nullptr;
  void* user = nullptr;
  std::string path;
  char message[1024] = "";

  void start();
  void join();
};

struct LauncherModPreparation {
  LauncherModCommitJob job;
  const HalcynLauncherCModProvider* provider = nullptr;
  std::string path;
  uint64_t stamp = 0;
  bool observed = false;
  bool launch_after = false;
  bool failed = false;
  char message[1024] = "";
  bool close_after = false;

  bool observe(const HalcynLauncherCModProvider* p, const char* rom_path, uint64_t stamp);
  // 1 ready, 2 job set up, 3 failed.
  int request(const HalcynLauncherCModProvider* p, const char* rom_path, bool launch);
  // Sets the job up for the provider's commit; false when an exception
  // stopped it (the job message says why).
  bool setup_job(const HalcynLauncherCModProvider* p, const char* rom_path);
};

// The preparation of the running launcher window (null outside a run).
extern LauncherModPreparation* s_launch_commit;

// The model's status text from the preparation or job message; view 4.
void launcher_commit_error_step(LauncherModel* m, LauncherModPreparation* prep);
// The idle preparation of one frame (after drawing); `quitting` is the
// platform's quit request.
void launcher_commit_idle(LauncherModel* m, LauncherModPreparation* prep, bool quitting);
// Starts a requested worker; a quit request marks the job to close after.
void launcher_commit_start_pending(LauncherModPreparation* prep, bool quitting);
// Completion after presenting: 1 when the launcher ends now (the quit
// request may be set through `quit`), 0 to go on with the next frame.
int launcher_commit_complete(LauncherModel* m, LauncherModPreparation* prep, uint8_t* quit);
// The footer's PLAY path once the BIOS and ROM patch checks passed.
void launcher_commit_on_play(LauncherModel* m, LauncherModPreparation* prep);
// The "Preparing game" window drawn in place of the views while busy.
void launcher_commit_draw_overlay(LauncherModPreparation* prep);
