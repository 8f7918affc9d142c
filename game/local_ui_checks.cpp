// UI self-test checks after each presentation (see local_ui_checks.h). Built
// so far: the solo presenter dump.
#include "game/local_ui_checks.h"

#include <cstdio>
#include <cstdlib>

#include "game/versus/versus.h"
#include "game/window_dump.h"
#include "runtime/common_cpu_infra.h"

namespace {

// Presentations are counted from the race's first; the dump waits 1.5 s so
// the race's picture has settled.
constexpr unsigned kSoloDumpPresentation = 90;
unsigned s_solo_presentations;

bool single_player_race() {
  return SorvexLocalSession() == nullptr && g_ram[0x54] == 2 && g_ram[0x55] == 3;
}

void solo_dump(SorvexPresenter* presenter) {
  static const char* const path = getenv("SORVEX_TEST_SOLO_PRESENTER_DUMP");
  if (!path || !*path || s_solo_presentations >= kSoloDumpPresentation || !single_player_race()) return;
  if (++s_solo_presentations < kSoloDumpPresentation) return;
  dump_presenter(presenter, path);
  fprintf(stderr, "solo-presenter: captured real race\n");
}

}  // namespace

void local_ui_presented(SorvexPresenter* presenter) { solo_dump(presenter); }
