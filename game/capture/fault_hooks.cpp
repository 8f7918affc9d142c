// Fault hooks over the platform's signal handlers. On a fatal signal the
// handler (on its alternate stack) writes the report and the process ends
// with status 128 + the signal number, without running exit handlers.
#include "game/capture/fault_hooks.h"

#include <atomic>
#include <cstdlib>

#include "framework/host_report.h"
#include "framework/post_mortem.h"
#include "game/capture/capture.h"
#include "platform/crash.h"

static std::atomic<bool> s_finished{false};

static void fault_report(const char* reason, const PlatformFaultInfo* info) {
  // A signal sent by another process is no fault here: the report names the
  // sender, with no fault record.
  if (info && info->sender_pid > 0) {
    host_report_breadcrumb("Signal %d sent by process %d", info->signo, info->sender_pid);
    halcyn_post_mortem_dump("signal", nullptr);
    return;
  }
  halcyn_post_mortem_dump(reason, info);
}

static void exit_report() {
  if (!s_finished.load()) halcyn_post_mortem_dump("atexit", nullptr);
}

void SorvexFaultInstall() {
  halcyn_post_mortem_set_game_section(SorvexCaptureReport);
  platform_crash_install(fault_report);
  atexit(exit_report);
}

void SorvexFaultFinish() {
  SorvexCaptureStop();
  halcyn_post_mortem_dump("normal_exit", nullptr);
  s_finished.store(true);
}
