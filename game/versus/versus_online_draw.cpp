// The online versus screens of the local seat (machine select with the other
// seats' rows, league and course lists, loading and failed) and the shared
// online aspect of the presentation viewport. Drawing only reads the state
// record; nothing here feeds back into the phases.
#include <cstdio>
#include <cstring>

#include "game/versus/sorvex_ui.h"
#include "game/versus/versus.h"
#include "game/present/video_settings.h"

namespace {

SorvexOnlineState record() {
  SorvexOnlineState s;
  memcpy(&s, SorvexOnlineCompleted(), sizeof s);
  return s;
}

uint32_t seats_of(const SorvexOnlineState& s) { return static_cast<uint32_t>(s.key >> 48) & 0xFF; }
uint32_t machine_of(const SorvexOnlineState& s, uint32_t seat) {
  return static_cast<uint32_t>(s.key >> (16 + 8 * seat)) & 0xFF;
}

void machine_select(const SorvexNativeUi* ui, SorvexUiTarget t, const SorvexOnlineState& s, int cx) {
  const uint32_t view = static_cast<uint32_t>(SorvexOnlineView());
  const uint32_t count = seats_of(s);
  const uint8_t moved = s.move_direction[view & 3];
  SorvexUiMachineSelectScroll(ui, t, machine_of(s, view), static_cast<uint32_t>(s.tick - s.seat_tick[view & 3]), view,
                              true, (s.ready >> view) & 1, moved == 1 ? -1 : moved == 2 ? 1 : 0);
  int y = 184;
  for (uint32_t seat = 0; seat < count; seat++) {
    if (seat == view) continue;
    const uint32_t machine = machine_of(s, seat);
    SorvexUiPlayerTag(ui, t, cx - 120, y, seat + 1, seat == 0 ? 2 : 1);
    SorvexUiMachine(ui, t, cx - 96, y, machine, 1);
    SorvexUiText(ui, t, cx - 64, y + 4, (s.ready >> seat) & 1 ? "READY" : SorvexUiMachineName(machine), 0, 2);
    y += 12;
  }
}

// Five rows at most, from four entries above the highlighted one; a long
// highlighted name scrolls with the online tick.
void list(const SorvexNativeUi* ui, SorvexUiTarget t, const SorvexOnlineState& s, int cx) {
  const bool courses = s.phase == 3;
  const uint32_t count = courses ? SorvexLocalCourseCount(s.league) : SorvexLocalCupCount();
  uint32_t lit = s.league;
  if (courses) {
    uint32_t cup = 0, index = 0;
    lit = SorvexLocalCourseLocation(static_cast<uint16_t>(s.key), &cup, &index) && cup == s.league ? index : 0;
  }
  const uint32_t first = lit < 4 ? 0 : lit - 4;
  for (uint32_t row = 0; row < 5 && first + row < count; row++) {
    const uint32_t entry = first + row;
    const char* name = courses ? SorvexLocalCourseName(SorvexLocalCourseId(s.league, entry)) : SorvexLocalCupName(entry);
    SorvexUiListRow(ui, t, cx, 84 + 24 * static_cast<int>(row), name, entry == lit, s.tick);
  }
}

}  // namespace

void SorvexOnlineDraw(uint32_t* pixels, const SorvexViewport* viewport, int scale) {
  if (!SorvexOnlineEnabled() || !pixels || !viewport || scale < 1) return;
  const int width = viewport->frame_width;
  const int pixel_count = width * scale * 224 * scale;
  for (int i = 0; i < pixel_count; i++) pixels[i] = 0xFF000000u;
  const SorvexUiTarget t{pixels, width * scale, 224 * scale, scale};
  const SorvexNativeUi* ui = SorvexLocalUi();
  const SorvexOnlineState s = record();
  const int cx = width / 2;
  if (s.phase == 4 || s.phase == 6) {
    SorvexUiCenter(ui, t, 80, "VS MODE", 1, 1);
    const char* line = s.load_failed ? "CONNECTION FAILED" : s.phase == 4 ? "SELECTED COURSE" : "RETURN TO LOBBY";
    SorvexUiCenter(ui, t, 112, line, 1, 2);
    return;
  }
  if (s.phase == 1) {
    machine_select(ui, t, s, cx);
    return;
  }
  SorvexUiCenter(ui, t, 8, "VS MODE", 1, 1);
  SorvexUiFrame(ui, t, cx - 120, 48, 240, 168);
  SorvexUiCenter(ui, t, 32, s.phase == 2 ? "SELECT LEAGUE" : "SELECT COURSE", 1, 1);
  if (s.phase != 2) {
    char text[32];
    const char* league = SorvexLocalCupName(s.league);
    snprintf(text, sizeof text, "%.24s", league ? league : "");
    SorvexUiCenter(ui, t, 56, text, 0, 1);
  }
  list(ui, t, s, cx);
}

// Every peer frames the race alike: the enhanced renderer with the shared
// aspect, whatever the local settings say.
void SorvexNetplayViewport(SorvexViewport* out, const SorvexVideoSettings* video, int width, int height) {
  if (!out || !video) return;
  if (!SorvexOnlineEnabled()) {
    SorvexCalculateViewport(out, video, width, height);
    return;
  }
  SorvexVideoSettings shared = *video;
  shared.EnhancedRenderer = 1;
  shared.Aspect = SorvexOnlineCompleted()[kSorvexOnlineAspectAt];
  SorvexCalculateViewport(out, &shared, width, height);
}
