// Records browser: while the guest is on its records screens, a records view
// (course saves) holds the base save RAM aside and three runtime cups at a
// time are written into the guest's three cup blocks, per vehicle filter (one
// custom vehicle, or all of them merged with the vehicle of every time). The
// pad filter pages through cups and vehicles and moves the selection; the
// record hooks answer the guest's questions about which slots hold a course
// and which course its detail screen shows. The always-show-records flag
// makes the guest show the entries it would otherwise hide. The browser's
// own fields live in the view's 16-byte state inside the course saves block,
// so save states carry them.
#pragma once
#include <cstdint>

struct CpuState;

// The browser's fields, at their offsets in SorvexRecordsViewState.
struct RecordsBrowserView {
  uint16_t page;         // page p shows runtime cups 3p .. 3p + 2
  uint16_t cup_cursor;   // the library's menu index when the view opened
  uint16_t previous_pad;
  uint16_t hold;         // frames the same directions have been held
  uint8_t vehicle;       // 0 .. count - 1 one vehicle, count all vehicles
  uint8_t reserved;
  uint8_t selected;      // slot 0-14 (course s mod 5 of cup s / 5), 15 none
  uint8_t previous_selected;
  uint16_t idle;
  uint8_t detail_mode;   // 1 on the detail scene where the selection moves
  uint8_t pad_[1];
};
static_assert(sizeof(RecordsBrowserView) == 16);

constexpr uint32_t kRecordsHookPcsBase[4] = {0x0380FE, 0x038151, 0x03822E, 0x038271};
constexpr uint32_t kRecordsHookPcsSatellite[7] = {0x1EEF87, 0x1EEFE7, 0x1EF024, 0x1EB805,
                                                  0x1EEB1A, 0x1EEC0B, 0x1EE826};

void SorvexRecordsTick();
uint16_t SorvexRecordsInput(uint16_t pad);
bool SorvexRecordsDetail();
uint32_t SorvexRecordsCup();
uint32_t SorvexRecordsOrder();
// SorvexRecordsInstallHooks is declared by game/features/feature_layer.h.

// A copy of the open view's fields; false (and zeros) while it is closed.
bool records_view(RecordsBrowserView* out);
// Whether slot s of page p holds a course.
bool records_slot_has_course(uint32_t page, uint32_t slot);
void records_hook(CpuState* cpu, uint32_t pc24);
