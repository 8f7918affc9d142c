// One session of the game program from the command line to the exit code.
#include "game/session.h"

#include "game/startup.h"

int run_game(int argc, char** argv) {
  static SorvexSession session;
  session = SorvexSession{};
  SorvexSession* s = &session;
  if (const int rc = SorvexStartupPrepare(s, argc, argv); rc >= 0) return rc;
  if (const int rc = SorvexStartupConsole(s); rc >= 0) return rc;
  SorvexStartupLoopSwitches(s);
  return g_selftest_failed ? 4 : 0;
}
