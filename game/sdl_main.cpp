// The game program: one session after another while an online match from
// the launcher's lobby asks for the launcher again, or one started from the
// environment lost its peer and play goes on at the title; a signal's quit
// (SIGTERM, SIGINT) ends it instead.
#include <cstdlib>

#include "game/loop_events.h"
#include "game/session.h"
#include "game/versus/versus_shell.h"

int main(int argc, char** argv) {
  int rc;
  do {
    rc = run_game(argc, argv);
  } while (rc == 0 && !SorvexLoopQuitAsked() &&
           ((SorvexNetplayResume() && SorvexNetplayTestLobbyResumes()) || SorvexNetplayTakeTitleReturn()));
  SorvexNetplayLeaveRoom();
  return rc;
}
