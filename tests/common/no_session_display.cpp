// Linked into every test binary: the binary forgets the display of the
// session that runs it before anything else runs. A test that wants a window
// starts its own Xvfb (which sets DISPLAY while it runs); everything else,
// the test itself and every program, tool or server it starts, has no
// display at all, so a developer's desktop never gets a test's window or
// box, and a program that would open one on a desktop refuses as in CI.
#include <cstdlib>

namespace {

__attribute__((constructor(101))) void drop_session_display() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
