// Library menu and practice (see library_menu.h). Work RAM is the console's
// (g_ram) except where a caller hands in a captured image.
#include "game/features/library_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/catalog.h"
#include "content/course_extract.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/feature_layer.h"
#include "game/features/records_browser.h"
#include "game/features/rules.h"
#include "game/features/vehicles.h"
#include "game/versus/versus.h"
#include "game/features/zephane.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "snes/cart.h"
#include "snes/snes.h"

namespace {

constexpr uint32_t kBank7F = 0x10000;
constexpr uint32_t kGhostPage = kBank7F + 0x4C8A;   // $FE: the satellite ghost-vehicle page
constexpr uint32_t kClassChosen = kBank7F + 0x4C98;  // satellite edition
constexpr uint32_t kPracticeWord = kBank7F + 0x4CFA;
constexpr uint32_t kRecordsMirror = kBank7F + 0x4800;
constexpr uint16_t kStepButtons = kPadSelect | kPadUp | kPadDown;

// $67 newly pressed buttons, joypad register order.
enum : uint16_t {
  kNewB = 1u << 15,
  kNewSelect = 1u << 13,
  kNewStart = 1u << 12,
  kNewUp = 1u << 11,
  kNewDown = 1u << 10,
  kNewLeft = 1u << 9,
  kNewRight = 1u << 8,
  kNewA = 1u << 7,
  kNewL = 1u << 5,
  kNewR = 1u << 4,
};

// Pad history between frames. last_input has to keep the previous frame's word until both
// scene_filter and cup_stepping have run, as they find new presses and holds by comparing against
// it.
struct MenuRepeat {
  uint32_t hold;        // frames the same step buttons are held
  uint16_t last_input;  // the previous pad word
};
MenuRepeat s_menu;

// Environment switches, read once per process.
bool env_set(const char* name) {
  // A variable that is set but empty counts as unset.
  const char* v = getenv(name);
  return v && *v;
}
bool trace_library() {
  static const bool on = env_set("SORVEX_TRACE_LIBRARY");
  return on;
}
bool trace_menus() {
  static const bool on = env_set("SORVEX_TRACE_MENUS");
  return on;
}
// The course the test environment pins, or -1.
int test_course() {
  static const int n = [] {
    const char* v = getenv("SORVEX_TEST_COURSE");
    // atoi turns text without a leading number into 0, so such a value pins course 0 instead of
    // disabling the pin.
    return v && *v ? atoi(v) : -1;
  }();
  return n;
}

// Imported packs or a rule profile (SorvexTracksActive, with its test seam).
bool library_in_force() { return SorvexTracksActive(); }
bool browser_open() { return SorvexRecordsViewState() != nullptr; }

bool active_is_imported() {
  const CpPack* pack = nullptr;
  return tracks_active_cup(&pack) && pack && pack != tracks_base_pack();
}

// League 0's tables for an imported cup; a stock cup shows its own league.
uint8_t league_value() {
  const CpCup* cup = tracks_active_cup(nullptr);
  if (!cup || active_is_imported()) return 0;
  return static_cast<uint8_t>(cup->order);
}

uint32_t active_course_count() {
  const CpPack* pack = nullptr;
  const CpCup* cup = tracks_active_cup(&pack);
  return cup && pack ? tracks_cup_size(pack, cup) : 0;
}

// Tells whether the pad may step cups in this scene. On the satellite ghost page it also cycles
// the ghost vehicle, so it should run once per frame.
bool scene_filter(uint8_t* ram, uint16_t p) {
  if (SorvexZephaneActive()) {
    if (ram[0x54] != 1 || ram[0x55] != 1) return false;
    if (ram[0x58]) {
      if (ram[0x56] != 4) return false;
      if (ram[kGhostPage] == 0xFE) {
        // Buttons down now but not in the last frame; a held L or R therefore cycles one vehicle,
        // not one per frame.
        const uint16_t fresh = p & static_cast<uint16_t>(~s_menu.last_input);
        if (fresh & kPadL) SorvexVehicleGhostCycle(true);
        else if (fresh & kPadR) SorvexVehicleGhostCycle(false);
      }
      return true;
    }
    return ram[0x56] == 2 && ram[kClassChosen] == 0;
  }
  return ram[0x54] == 1 && ram[0x55] == 5 && ram[0x58] == 0;
}

void step_cup(bool up) {
  const uint32_t n = SorvexTracksRuntimeCount();
  if (!n) return;
  const uint32_t m = SorvexTracksMenuIndex();
  // Adding n before subtracting keeps the unsigned value from wrapping below zero: with n = 7 and
  // m = 0, up gives 6 % 7 = 6, the last cup.
  const uint32_t r = up ? (m + n - 1) % n : (m + 1) % n;
  if (!SorvexTracksRuntimeSelect(r)) return;
  const CpCup* cup = SorvexTracksRuntimeCup(r, nullptr);
  fprintf(stderr, "[track-library] menu %u/%u: %s\n", r + 1, n, cup ? cup->name : "");
}

// Steps at once when the set of step buttons changes, then repeats while it stays the same. Up
// goes back; Down or Select without Up goes forward.
void cup_stepping(uint16_t p) {
  const uint16_t bits = p & kStepButtons;
  if (!bits) {
    if (s_menu.last_input & kStepButtons) s_menu.hold = 0;
    return;
  }
  if (bits == (s_menu.last_input & kStepButtons)) {
    // The first repeat comes at hold 24, then every sixth frame: 30, 36, 42.
    if (++s_menu.hold < 24 || s_menu.hold % 6 != 0) return;
  } else {
    s_menu.hold = 0;
  }
  step_cup((p & kPadUp) != 0);
}

// Merges the practice times of the current cup and vehicle into save RAM. It relies on the
// matching record set being selected already, since it writes to whatever image save RAM holds.
void practice_records() {
  const CpCup* cup = tracks_active_cup(nullptr);
  uint8_t practice[kCourseSavesDisplaySize];
  if (!cup || !g_sram || g_sram_size < 512) return;
  if (!tracks_read_practice(SorvexTracksMenuIndex(), SorvexVehicleIdentity(), practice)) return;
  SorvexRecordsMergeCup(g_sram, practice, static_cast<unsigned>(cup->order));
  // The guest's mirror has to follow the merged image, or the two would disagree. The 512-byte
  // copy is why smaller save RAM is refused above.
  memcpy(g_ram + kRecordsMirror, g_sram, 512);
}

// A ghost source below the vehicle count names one vehicle, and failure to import its ghost is
// reported. Any other value means automatic: the vehicles are tried in index order until one
// import succeeds, and finding none is not reported.
void ghost_import() {
  const uint32_t g = SorvexVehicleGhostSource(), m = SorvexVehicleCount();
  const uint32_t r = SorvexTracksMenuIndex();
  const unsigned course = g_ram[0x53];
  uint8_t key[32];
  if (g < m) {
    if (!SorvexTracksRecordKey(r, SorvexVehicleRecordIdentity(g), key) || !SorvexRecordsImportGhost(key, course))
      SorvexRecordsGhostUnavailable();
    return;
  }
  // In automatic mode a ghost already in save RAM for this course is kept. The size test comes
  // first so that byte 928 exists when it is read.
  if (g_sram && g_sram_size > 928 && g_sram[928] == course) return;
  for (uint32_t v = 0; v < m; ++v)
    if (SorvexTracksRecordKey(r, SorvexVehicleRecordIdentity(v), key) && SorvexRecordsImportGhost(key, course)) return;
}

}  // namespace

// The course is cleared first, so it is set only by the records detail page or a nonzero $54. The
// return value reports the fog step alone: false can come back although a course was set.
bool tracks_derive_course() {
  tracks_set_course(nullptr);
  if (SorvexRecordsDetail()) {
    tracks_set_course(SorvexTracksCourseAt(SorvexRecordsCup(), SorvexRecordsOrder()));
  } else if (g_ram[0x54] != 0) {
    const int pinned = test_course();
    const uint32_t n = pinned >= 0 ? static_cast<uint32_t>(pinned) : g_ram[0x53];
    tracks_set_course(SorvexTracksCourseAt(SorvexTracksMenuIndex(), n));
  }
  // Without the library the image keeps the cartridge's own fog bytes.
  if (!library_in_force() || !g_snes || !g_snes->cart || !g_snes->cart->rom) return false;
  return SorvexCourseApplyHorizonFog(SorvexTracksCurrentCourse(), g_snes->cart->rom, g_snes->cart->romSize);
}

// An open records browser takes the pad before anything else. Otherwise the word passes through
// unchanged unless the library is in force, a cup is active and the scene accepts stepping; then
// the buttons used here are removed so that the guest does not act on them too.
uint16_t SorvexTracksMenuInput(uint16_t p, uint8_t* ram) {
  if (!ram) return p;
  if (browser_open()) return SorvexRecordsInput(p);
  if (trace_library() && p)
    fprintf(stderr, "[library-input] %u scene=%u,%u,%u active=%u zephane=%u index=%u\n", p, ram[0x54], ram[0x55],
            ram[0x56], SorvexTracksImportedCount(), SorvexZephaneActive() ? 1u : 0u, SorvexTracksMenuIndex());
  if (!library_in_force() || !tracks_active_cup(nullptr)) return p;
  if (!scene_filter(ram, p)) {
    // The pad is tracked outside the menu as well, so a button held on entry is not a new press:
    // Down held from the previous scene steps only at its 24th frame.
    s_menu.last_input = p;
    s_menu.hold = 0;
    return p;
  }
  cup_stepping(p);
  s_menu.last_input = p;
  // Written after the stepping, so that the league byte belongs to the cup just selected.
  ram[SorvexZephaneActive() ? 0x90 : 0x5A] = league_value();
  if (ram[0x58]) {
    // Stepping cups in practice always starts from the first course, since the course number of
    // the previous cup may not exist in the new one.
    ram[0x53] = 0;
    if (ram[kGhostPage] == 0xFE) return p & static_cast<uint16_t>(~(kStepButtons | kPadL | kPadR));
  }
  return p & static_cast<uint16_t>(~kStepButtons);
}

void SorvexTracksMenuTick(uint8_t* ram, uint32_t old_scene) {
  if (!ram) return;
  // Packs $54, $55 and $56 from the low byte up: 1, 1, 3 becomes 0x030101.
  const uint32_t scene = ram[0x54] | ram[0x55] << 8 | static_cast<uint32_t>(ram[0x56]) << 16;
  if (trace_menus() && scene != old_scene)
    fprintf(stderr, "[menu-scene] %06x -> %06x fade=%02x,%02x,%02x,%02x practice=%u class=%u\n", old_scene, scene,
            ram[0x5B], ram[0x5C], ram[0x5D], ram[0x62], ram[0x58], ram[kClassChosen]);
  if (!SorvexLocalEnabled()) {
    // Entering this practice scene from another $56 value returns to the first cup. Coming from
    // 0x020101 resets it; staying in 0x030101 does not, so the player's choice survives the
    // following frames.
    if (library_in_force() && ram[0x58] && scene == 0x030101 && (old_scene >> 16 & 0xFF) != 3)
      SorvexTracksRuntimeSelect(0);
    SorvexRecordsTick();
    // While the browser is open the state's key field holds its page state, so the record set is
    // left alone until it closes.
    if (ram[0x54] == 0 && !browser_open()) SorvexTracksRecordsSelect(nullptr);
  }
  tracks_derive_course();
}

void SorvexTracksMenuReset() {
  s_menu = {};
  tracks_set_course(nullptr);
}

// The index is stored low byte first: 300 becomes 44, 1. On restore, an index beyond the current
// cup list is ignored and the present selection stays; the pad history is dropped and the course
// derived again either way.
void SorvexTracksMenuState(uint8_t field[2], int restore) {
  if (!restore) {
    const uint32_t m = SorvexTracksMenuIndex();
    field[0] = static_cast<uint8_t>(m);
    field[1] = static_cast<uint8_t>(m >> 8);
    return;
  }
  const uint32_t r = static_cast<uint32_t>(field[0] | field[1] << 8);
  if (r < SorvexTracksRuntimeCount()) SorvexTracksRuntimeSelect(r);
  s_menu = {};
  tracks_derive_course();
}

void SorvexTracksRefreshPresentation() { tracks_derive_course(); }

// Confirm buttons win over stepping in the same frame, and Up with Down cancels out. Select steps
// forward only without a direction or shoulder button.
int SorvexTracksPracticeInput() {
  const uint16_t w = static_cast<uint16_t>(g_ram[0x67] | g_ram[0x68] << 8);
  if (w & (kNewB | kNewStart | kNewA)) return 2;
  const bool down = (w & kNewDown) && !(w & kNewUp);
  const bool up = (w & kNewUp) && !(w & kNewDown);
  const bool select_alone =
      (w & kNewSelect) && !(w & (kNewUp | kNewDown | kNewLeft | kNewRight | kNewL | kNewR));
  if (!down && !up && !select_alone) return 0;
  const uint32_t n = SorvexTracksRuntimeCount();
  if (!n) return 0;
  const uint32_t c = g_ram[0x53];
  uint32_t course;
  if (up) {
    if (c == 0) {
      // The cup is changed before its courses are counted, because stepping back lands on the last
      // course of the new cup. Without a count, five courses are assumed, hence 4.
      SorvexTracksRuntimeSelect((SorvexTracksMenuIndex() + n - 1) % n);
      const uint32_t count = active_course_count();
      course = count ? count - 1 : 4;
    } else {
      course = c - 1;
    }
  } else {
    const uint32_t count = active_course_count();
    course = c + 1;
    // With five courses, stepping on from course 4 gives 5, which moves to the next cup and course
    // 0.
    if (course >= (count ? count : 5)) {
      SorvexTracksRuntimeSelect((SorvexTracksMenuIndex() + 1) % n);
      course = 0;
    }
  }
  // Must be stored before tracks_derive_course, which reads the course number back from here.
  g_ram[0x53] = static_cast<uint8_t>(course);
  g_ram[0x90] = league_value();
  g_ram[kPracticeWord] = g_ram[kPracticeWord + 1] = 0;
  tracks_derive_course();
  fprintf(stderr, "[track-library] practice %u/%u course=%u\n", SorvexTracksMenuIndex() + 1, n, course + 1);
  return 1;
}

// Selects the record set of the current cup and vehicle, then merges into it. With $54 at zero
// there is no key, and the null selection brings the base save RAM back.
void SorvexTracksRefreshCourse() {
  tracks_derive_course();
  if (SorvexLocalEnabled() || browser_open()) return;
  uint8_t key[32];
  const bool has_key = g_ram[0x54] != 0 && SorvexTracksRecordKey(SorvexTracksMenuIndex(), SorvexVehicleIdentity(), key);
  if (!library_in_force()) return;
  // Has to succeed before practice_records and ghost_import run: both write to save RAM, and
  // without the switch they would change another set's image. On failure the course is cleared
  // too.
  if (!SorvexTracksRecordsSelect(has_key ? key : nullptr)) {
    tracks_set_course(nullptr);
    return;
  }
  if (!has_key) return;
  practice_records();
  if (SorvexZephaneActive() && g_ram[0x54] && g_ram[0x58] && g_ram[kGhostPage] == 0xFE) ghost_import();
}

// Covers more scenes than scene_filter accepts: on the satellite edition the practice list shows
// for $56 from 3 to 5, while stepping works only at 4.
bool SorvexTracksMenuVisibleAt(const uint8_t* ram) {
  if (!ram || !library_in_force() || ram[0x54] != 1) return false;
  if (SorvexZephaneActive()) {
    if (ram[0x55] != 1 && ram[0x55] != 7) return false;
    return ram[0x58] ? ram[0x56] >= 3 && ram[0x56] <= 5 : ram[0x56] >= 1 && ram[0x56] <= 2;
  }
  return ram[0x55] >= 4 && ram[0x55] <= 7 && !ram[0x58];
}
bool SorvexTracksMenuVisible() { return SorvexTracksMenuVisibleAt(g_ram); }

bool SorvexTracksClassSelectedAt(const uint8_t* ram) {
  if (!ram) return false;
  return SorvexZephaneActive() ? ram[kClassChosen] != 0 : ram[0x55] > 5;
}
bool SorvexTracksClassSelected() { return SorvexTracksClassSelectedAt(g_ram); }
