// INTERIM UI self-test presentation checks: the self-test harness is not
// built yet, so a presentation has nothing to check.
#include "game/local_ui_checks.h"

void local_ui_presented(SorvexPresenter*) {}
