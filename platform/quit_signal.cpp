// The ending signals, remembered in front of the windowing library's own
// handler (see quit_signal.h).
#include "platform/quit_signal.h"

#include <signal.h>

namespace {

volatile sig_atomic_t s_seen = 0;
// The handler found in place when ours went in, per signal; read only by
// ours, written only while ours is not installed.
struct sigaction s_next[2];

int slot_of(int sig) { return sig == SIGTERM ? 1 : 0; }

void quit_signal(int sig) {
  s_seen = 1;
  const struct sigaction& next = s_next[slot_of(sig)];
  if (next.sa_flags & SA_SIGINFO) return;  // none of ours installs one
  if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN && next.sa_handler != quit_signal)
    next.sa_handler(sig);
}

void watch(int sig) {
  struct sigaction now {};
  if (sigaction(sig, nullptr, &now) != 0) return;
  if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == quit_signal) return;
  if (!(now.sa_flags & SA_SIGINFO) && (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN)) return;
  s_next[slot_of(sig)] = now;
  struct sigaction mine {};
  mine.sa_handler = quit_signal;
  sigemptyset(&mine.sa_mask);
  mine.sa_flags = SA_RESTART;
  sigaction(sig, &mine, nullptr);
}

}  // namespace

void platform_quit_signal_watch() {
  watch(SIGINT);
  watch(SIGTERM);
}

int platform_quit_signal_seen() { return s_seen ? 1 : 0; }

void platform_quit_signal_forget_for_test() { s_seen = 0; }
