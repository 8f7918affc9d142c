// Library menu and practice: the pad filter that lets the guest's cup menus
// step through every runtime cup, the league byte it forces, the practice
// course stepping across cup boundaries, the course and records refresh when
// the guest loads a course, the current-course derivation, and whether the
// library's cup menu is on screen. The state itself (menu index, hold
// counter, last pad word) lives in the course library runtime.
#pragma once
#include <cstdint>

// SorvexTracksMenuInput, MenuTick, MenuReset, MenuState and
// RefreshPresentation are declared by game/features/feature_layer.h.
bool SorvexTracksMenuVisible();
bool SorvexTracksMenuVisibleAt(const uint8_t* ram);
bool SorvexTracksClassSelected();
bool SorvexTracksClassSelectedAt(const uint8_t* ram);
// 0 no change, 1 practice course changed, 2 confirm.
int SorvexTracksPracticeInput();
void SorvexTracksRefreshCourse();
// Sets the current course from the guest's state; the horizon fog's result.
bool tracks_derive_course();

// Pad mask bits the menu acts on.
enum : uint16_t {
  kPadB = 1u << 0,
  kPadY = 1u << 1,
  kPadSelect = 1u << 2,
  kPadStart = 1u << 3,
  kPadUp = 1u << 4,
  kPadDown = 1u << 5,
  kPadLeft = 1u << 6,
  kPadRight = 1u << 7,
  kPadA = 1u << 8,
  kPadX = 1u << 9,
  kPadL = 1u << 10,
  kPadR = 1u << 11,
};
