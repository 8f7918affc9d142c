// The ending signals: the watch goes in front of the handler in place, which
// still runs, remembers the signal, and leaves a default action alone.
#include "platform/quit_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

volatile sig_atomic_t s_library_calls = 0;
void library_handler(int) { s_library_calls = s_library_calls + 1; }

// Puts both signals' handlers back as they were, whatever the test left.
struct SavedHandlers {
  struct sigaction term {}, intr {};
  SavedHandlers() {
    sigaction(SIGTERM, nullptr, &term);
    sigaction(SIGINT, nullptr, &intr);
  }
  ~SavedHandlers() {
    platform_quit_signal_forget_for_test();
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGINT, &intr, nullptr);
  }
};

void install(int sig, void (*handler)(int)) {
  struct sigaction a {};
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  sigaction(sig, &a, nullptr);
}

}  // namespace

TEST(QuitSignal, ChainsInFrontOfTheLibrarysHandlerAndLeavesTheDefaultAlone) {
  SavedHandlers saved;
  EXPECT_EQ(platform_quit_signal_seen(), 0);
  // With the default action in place nothing goes in front of it: the
  // signal must still end a process that has no handler.
  install(SIGTERM, SIG_DFL);
  platform_quit_signal_watch();
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);

  for (int sig : {SIGTERM, SIGINT}) {
    install(sig, library_handler);
    s_library_calls = 0;
    platform_quit_signal_watch();
    platform_quit_signal_watch();  // again, as after a second start: no loop of ours
    raise(sig);
    EXPECT_EQ(s_library_calls, 1) << "the library's handler still runs, once";
    EXPECT_EQ(platform_quit_signal_seen(), 1);
  }
}
