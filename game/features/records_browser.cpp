// Records browser (see records_browser.h). Work RAM and save RAM are the
// console's; the view state is the course saves' while the view is open.
#include "game/features/records_browser.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "content/catalog.h"
#include "content/course.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/feature_layer.h"
#include "game/features/library_menu.h"
#include "game/features/rules.h"
#include "game/features/vehicles.h"
#include "game/features/zephane.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "snes/cart.h"
#include "snes/snes.h"

namespace {

// Runs the records view from three main entry points that share one 16-byte state: each copies it
// out with load_view, and the tick and the pad filter write it back with store_view.
// SorvexRecordsTick opens the view on the records scenes and ends it outside them. page_records
// fills the save RAM blocks and their work RAM mirror, and must run again after a change of page
// or vehicle. SorvexRecordsInput moves the selection, and records_hook calls the tick first so
// that open_view_hook answers from the current state.
constexpr uint32_t kBank7F = 0x10000;
constexpr uint32_t kRecordsMirror = kBank7F + 0x4800;
constexpr uint32_t kSelectionWord = kBank7F + 0x4C88;
constexpr uint32_t kDetailBuffer = kBank7F + 0x4C00;
constexpr uint32_t kMinimapBuffer = kBank7F + 0x03C0;
constexpr uint32_t kStockSettings = 0x16129;  // 15 settings bytes of the stock courses
constexpr uint32_t kStockDetail = 0xF2000;    // 64 bytes per stock course
constexpr uint8_t kNone = 15;
constexpr uint16_t kDirections = kPadUp | kPadDown | kPadLeft | kPadRight;

bool satellite() { return SorvexZephaneActive(); }
bool always_records() { return SorvexGameplaySettingsCurrent()->always_records != 0; }

bool load_view(RecordsBrowserView* v) {
  const uint8_t* s = SorvexRecordsViewState();
  if (!s) return false;
  memcpy(v, s, sizeof *v);
  return true;
}
void store_view(const RecordsBrowserView& v) {
  if (uint8_t* s = SorvexRecordsViewState()) memcpy(s, &v, sizeof v);
}

bool records_scene(const uint8_t* ram) {
  return ram[0x54] == 0 && ram[0x55] >= 2 && ram[0x55] <= (satellite() ? 3 : 5);
}
// With satellite() true, $55 = 3 covers both list and detail, and $56 = 0 tells the list apart.
bool records_list(const uint8_t* ram) { return ram[0x55] == 3 && (!satellite() || ram[0x56] == 0); }

uint32_t page_count() { return (SorvexTracksRuntimeCount() + 2) / 3; }

// ---- Page build ------------------------------------------------------------
// Where row i of runtime cup c stands in a records image read for that cup.
const uint8_t* source_row(const uint8_t* image, uint32_t c, uint32_t i) {
  const CpPack* pack = nullptr;
  const CpCup* cup = SorvexTracksRuntimeCup(c, &pack);
  // A cup from another pack has its five rows at the start of the first block.
  if (!cup || pack != tracks_base_pack()) return image + kCourseSavesBlocks[0].start + i * 33;
  // Base cups are numbered through by course: order 2, row 3 gives m = 13, which is row 3 of block
  // 2. From m = 25 the rows lie in one run instead, the first at byte 851, and a row past the
  // image yields null.
  const uint32_t m = static_cast<uint32_t>(cup->order) * 5 + i;
  if (m <= 24) return image + kCourseSavesBlocks[m / 5].start + (m % 5) * 33;
  const uint32_t at = m * 33 + 26;
  return at + 33 <= kCourseSavesDisplaySize ? image + at : nullptr;
}

void fill_row_empty(uint8_t* row) {
  for (int t = 0; t < 11; ++t) {
    row[t * 3] = 0x09;
    row[t * 3 + 1] = 0x59;
    row[t * 3 + 2] = 0x99;
  }
}

uint8_t first_slot_with_course(uint32_t page) {
  for (uint8_t s = 0; s < kNone; ++s)
    if (records_slot_has_course(page, s)) return s;
  return kNone;
}

void page_records(RecordsBrowserView* v) {
  if (!g_sram || g_sram_size < static_cast<int32_t>(kCourseSavesMirrorSize)) return;
  const uint32_t count = SorvexVehicleCount();
  const bool all = v->vehicle >= count;
  uint8_t image[kCourseSavesDisplaySize], each[kCourseSavesDisplaySize];
  for (uint32_t a = 0; a < 3; ++a) {
    const uint32_t c = v->page * 3u + a;
    const CourseSavesBlock& block = kCourseSavesBlocks[a];
    const bool cup = SorvexTracksRuntimeCup(c, nullptr) != nullptr;
    // With all vehicles chosen, this first read uses identity `count`; the single vehicles are
    // merged over it below.
    if (cup) SorvexTracksReadRecords(c, SorvexVehicleRecordIdentity(all ? count : v->vehicle), image);
    for (uint32_t i = 0; i < 5; ++i) {
      uint8_t* row = g_sram + block.start + i * 33;
      uint8_t* vehicles = SorvexRecordsRowVehicles(a * 5 + i);
      uint8_t own[11];
      if (!vehicles) vehicles = own;
      memset(vehicles, all ? 255 : v->vehicle, 11);
      // image is filled only when the cup exists, so the source must stay null otherwise.
      const uint8_t* src = cup && SorvexTracksRuntimeTrack(c, i) ? source_row(image, c, i) : nullptr;
      if (src) memcpy(row, src, 33);
      else fill_row_empty(row);
    }
    if (cup && all)
      for (uint32_t vehicle = 0; vehicle < count; ++vehicle) {
        SorvexTracksReadRecords(c, SorvexVehicleRecordIdentity(vehicle), each);
        for (uint32_t i = 0; i < 5; ++i) {
          const uint8_t* src = SorvexTracksRuntimeTrack(c, i) ? source_row(each, c, i) : nullptr;
          uint8_t* vehicles = SorvexRecordsRowVehicles(a * 5 + i);
          if (src && vehicles)
            course_saves_merge_row(g_sram + block.start + i * 33, vehicles, src, static_cast<uint8_t>(vehicle));
        }
      }
    // The sum is stored after the last row change, and the mirror is copied after all three
    // blocks, so that work RAM and save RAM agree.
    course_saves_store_sum(g_sram, block);
  }
  memcpy(g_ram + kRecordsMirror, g_sram, kCourseSavesMirrorSize);
  // The selection survives a page or vehicle change if its slot still has a course; otherwise the
  // first filled slot, or 15, takes over.
  if (v->selected >= kNone || !records_slot_has_course(v->page, v->selected)) v->selected = first_slot_with_course(v->page);
  const char* name = SorvexVehicleRecordName(all ? count : v->vehicle);
  fprintf(stderr, "[records-browser] page=%u vehicle=%s selected=%u\n", v->page, name ? name : "", v->selected);
}

// ---- Selection ---------------------------------------------------------------
void write_selection(uint8_t selected) {
  if (satellite()) {
    g_ram[0x53] = selected >= kNone ? 0xFF : selected;
    g_ram[kSelectionWord] = g_ram[kSelectionWord + 1] = 0;
  } else {
    g_ram[0xF2] = selected;
  }
}

// Walks a ring of 16 places, the 15 slots and then none, skipping empty slots; adding 15 modulo 16
// is one step back. With courses only in slots 0 to 2, down from 2 lands on 15.
uint8_t step_list(uint32_t page, uint8_t s, bool up) {
  for (int i = 0; i < 16; ++i) {
    s = static_cast<uint8_t>((s + (up ? 15 : 1)) % 16);
    if (s == kNone || records_slot_has_course(page, s)) return s;
  }
  return kNone;
}

// Unlike step_list, this ring has 15 places and no stop for none; adding 14 is one step back, so
// back from 0 tries 14 first. s comes back unchanged if the page has no course.
uint8_t step_detail(uint32_t page, uint8_t s, bool back) {
  uint8_t t = s >= kNone ? 0 : s;
  for (int i = 0; i < 15; ++i) {
    t = static_cast<uint8_t>((t + (back ? 14 : 1)) % 15);
    if (records_slot_has_course(page, t)) return t;
  }
  return s;
}

uint16_t list_input(RecordsBrowserView* v, uint16_t p, uint16_t fresh) {
  if (fresh & (kPadY | kPadX | kPadL | kPadR)) {
    // At least one page keeps the modulo from dividing by zero; the extra choice is the
    // all-vehicles filter.
    const uint32_t pages = page_count() ? page_count() : 1, choices = SorvexVehicleCount() + 1;
    if (fresh & kPadL) v->page = static_cast<uint16_t>((v->page + pages - 1) % pages);
    if (fresh & kPadR) v->page = static_cast<uint16_t>((v->page + 1) % pages);
    if (fresh & kPadY) v->vehicle = static_cast<uint8_t>((v->vehicle + choices - 1) % choices);
    if (fresh & kPadX) v->vehicle = static_cast<uint8_t>((v->vehicle + 1) % choices);
    page_records(v);
  } else if (fresh & (kPadLeft | kPadRight)) {
    const uint8_t s = v->selected;
    // Sideways moves keep the row: slots 0-9 go to the third cup (7 to 12), the third cup goes to
    // the first (12 to 2), and none goes to slot 5.
    const uint8_t t = s <= 9 ? static_cast<uint8_t>(s % 5 + 10) : s < kNone ? static_cast<uint8_t>(s % 5) : 5;
    v->selected = records_slot_has_course(v->page, t) ? t : kNone;
  } else if (fresh & (kPadUp | kPadDown)) {
    v->selected = step_list(v->page, v->selected, (fresh & kPadUp) != 0);
  }
  uint16_t out = p & (kPadA | kPadStart);
  // B acts as the exit: it selects none and sends Start in place of the held buttons.
  if (fresh & kPadB) {
    v->selected = kNone;
    out = kPadStart;
  }
  write_selection(v->selected);
  return out;
}

// ---- Hooks -----------------------------------------------------------------
void detail_setup() {
  RecordsBrowserView v{};
  if (!load_view(&v)) return;
  const uint32_t c = SorvexRecordsCup();
  const CpPack* pack = nullptr;
  const CpCup* cup = SorvexTracksRuntimeCup(c, &pack);
  const bool stock = cup && pack == tracks_base_pack();
  uint32_t index = stock ? static_cast<uint32_t>(cup->order) * 5 + v.selected % 5 : 0;
  const uint8_t* rom = g_snes && g_snes->cart ? g_snes->cart->rom : nullptr;
  const size_t size = rom ? g_snes->cart->romSize : 0;
  SorvexTracksRefreshCourse();
  const SorvexCourse* k = SorvexTracksCurrentCourse();
  if (k && rom && size >= kStockSettings + 15) {
    // The first stock course with the same settings byte supplies the detail data; failing that,
    // the first with the same low four bits does. When neither matches, index keeps its earlier
    // value.
    int exact = -1, nibble = -1;
    for (int i = 0; i < 15; ++i) {
      const uint8_t b = rom[kStockSettings + i];
      if (exact < 0 && b == k->settings) exact = i;
      if (nibble < 0 && (b & 15) == (k->settings & 15)) nibble = i;
    }
    if (exact >= 0) index = static_cast<uint32_t>(exact);
    else if (nibble >= 0) index = static_cast<uint32_t>(nibble);
  }
  if (rom && kStockDetail + 64 * index + 64 <= size) memcpy(g_ram + kDetailBuffer, rom + kStockDetail + 64 * index, 64);
  // These bytes lie inside the 64 just copied, so they must be written afterwards.
  g_ram[kDetailBuffer + 0x26] = 0xFF;
  g_ram[kDetailBuffer + 0x25] = g_ram[kDetailBuffer + 0x27] = g_ram[kDetailBuffer + 0x28] = v.selected;
  g_ram[kDetailBuffer + 0x29] = 0;
  SorvexTracksRefreshCourse();
  const CpCourse* track = SorvexTracksRuntimeTrack(c, SorvexRecordsOrder());
  fprintf(stderr, "[records-browser] detail %s/%s course=%s slot=%u\n", pack ? pack->id : "", cup ? cup->id : "",
          track ? track->id : "", v.selected);
}

// The records hook's work with the view open; the continue address or 0.
uint32_t open_view_hook(CpuState* cpu, uint32_t pc, const RecordsBrowserView& v) {
  uint8_t* ram = cpu->ram;
  switch (pc) {
    case 0x03822E:
    case 0x1EEF87:
      write_selection(v.selected);
      if (satellite()) memset(ram + kBank7F + 0x4CF0, 0xFF, 10);
      return 0;
    case 0x038271:
    case 0x1EF024:
      write_selection(v.selected);
      return 0;
    case 0x1EEFE7:
      cpu->A = v.selected >= kNone ? 0xFFFF : v.selected;
      return 0x1EEFEA;
    case 0x1EB805: {
      // Outside these steps, 0 lets the guest run its own test; inside them, Z set means the slot
      // has no course.
      if (!(ram[0x55] == 2 || (ram[0x54] == 0 && ram[0x55] == 3 && ram[0x56] == 0))) return 0;
      const uint32_t slot = cpu->A & 0xFF;
      cpu->Z = slot > 14 || !records_slot_has_course(v.page, slot);
      return 0x1EB80A;
    }
    case 0x1EEB1A:
      detail_setup();
      return 0;
    case 0x1EEC0B: {
      SorvexTracksRefreshCourse();
      const SorvexCourse* k = SorvexTracksCurrentCourse();
      if (!k) return 0;
      // Each 32-byte step of the guest buffer takes 16 course bytes and 16 zeros, so u = 2 copies
      // from offset 32 to offset 64.
      for (int u = 0; u < 32; ++u) {
        memcpy(ram + kMinimapBuffer + u * 32, k->minimap + u * 16, 16);
        memset(ram + kMinimapBuffer + u * 32 + 16, 0, 16);
      }
      return 0x1EEC45;
    }
    case 0x1EE826: {
      const SorvexCourse* k = SorvexTracksCurrentCourse();
      if (k) memcpy(ram + 0x05C0, reinterpret_cast<const uint8_t*>(k->palettes) + sizeof k->palettes - 64, 64);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

bool records_view(RecordsBrowserView* out) {
  *out = {};
  return load_view(out);
}

// Page 2, slot 7 is course 2 of runtime cup 7. Slots of 15 and up are refused first, as they would
// otherwise run on into the next page's cups.
bool records_slot_has_course(uint32_t page, uint32_t slot) {
  return slot < kNone && SorvexTracksRuntimeTrack(page * 3 + slot / 5, slot % 5) != nullptr;
}

void SorvexRecordsTick() {
  RecordsBrowserView v{};
  if (!records_scene(g_ram)) {
    SorvexRecordsViewEnd();
    return;
  }
  if (!SorvexTracksActive() && !always_records()) return;
  if (!load_view(&v)) {
    if (!SorvexRecordsViewBegin() || !load_view(&v)) return;
    // The view opens on the library's cup: menu index 7 gives page 2 and slot 5, its first course.
    // page_records then moves off that slot if it is empty.
    const uint32_t m = SorvexTracksMenuIndex();
    v = {};
    v.cup_cursor = static_cast<uint16_t>(m);
    v.page = static_cast<uint16_t>(m / 3);
    v.selected = static_cast<uint8_t>(m % 3 * 5);
    v.vehicle = static_cast<uint8_t>(SorvexVehicleCount());
    page_records(&v);
  }
  int mode = -1;
  if (satellite()) {
    if (g_ram[0x55] == 3) mode = g_ram[0x56] == 4 ? 1 : g_ram[0x56] == 0 ? 0 : -1;
  } else {
    mode = g_ram[0x55] == 5 ? 1 : g_ram[0x55] == 3 ? 0 : -1;
  }
  // Between settled scenes mode stays -1 and these fields keep their values, so the overlay, which
  // draws the detail from previous_selected, holds the old course until the new one is up.
  // Clearing idle restarts the scrolling of long names.
  if (mode >= 0) {
    if (v.selected != v.previous_selected || v.detail_mode != mode) v.idle = 0;
    v.previous_selected = v.selected;
    v.detail_mode = static_cast<uint8_t>(mode);
  }
  store_view(v);
}

uint16_t SorvexRecordsInput(uint16_t p) {
  RecordsBrowserView v{};
  if (!load_view(&v)) return p;
  uint16_t fresh = p & static_cast<uint16_t>(~v.previous_pad);
  const uint16_t dirs = p & kDirections;
  // Held directions repeat: hold must reach 24 before the first extra press, then every sixth
  // count adds one (30, 36).
  if (dirs && dirs == (v.previous_pad & kDirections)) {
    ++v.hold;
    if (v.hold > 23 && v.hold % 6 == 0) fresh |= dirs;
  } else {
    v.hold = 0;
  }
  const bool list = records_list(g_ram);
  const bool detail = SorvexRecordsDetail();
  if (list) v.idle = fresh ? 0 : static_cast<uint16_t>(v.idle + 1);
  else if (detail && v.detail_mode == 1) v.idle = (fresh & kDirections) ? 0 : static_cast<uint16_t>(v.idle + 1);
  v.previous_pad = p;
  uint16_t out = 0;
  if (list) {
    out = list_input(&v, p, fresh);
  } else if (detail) {
    if (v.detail_mode == 1 && (fresh & kDirections)) {
      v.selected = step_detail(v.page, v.selected, (fresh & (kPadUp | kPadLeft)) != 0);
      write_selection(v.selected);
      // These writes take the guest from its settled detail step ($56 = 4, or $55 = 5) back to the
      // one before it, so the screen is built again for the new course.
      if (satellite()) {
        g_ram[0x56] = 3;
      } else {
        g_ram[0x60] = 2;
        g_ram[0x55] = 4;
      }
    }
    out = static_cast<uint16_t>((p & (kPadA | kPadStart)) | ((fresh & kPadB) ? kPadStart : 0));
  }
  store_view(v);
  return out;
}

bool SorvexRecordsDetail() {
  if (!SorvexRecordsViewState() || g_ram[0x54] != 0) return false;
  if (satellite()) return g_ram[0x55] == 3 && g_ram[0x56] >= 2 && g_ram[0x56] <= 4;
  return g_ram[0x55] == 4 || g_ram[0x55] == 5;
}

uint32_t SorvexRecordsCup() {
  RecordsBrowserView v{};
  return load_view(&v) ? v.page * 3u + v.selected / 5u : 0;
}

uint32_t SorvexRecordsOrder() {
  RecordsBrowserView v{};
  return load_view(&v) ? v.selected % 5u : 0;
}

void records_hook(CpuState* cpu, uint32_t pc24) {
  if (!cpu || !cpu->ram) return;
  // Banks $80-$FF mirror $00-$7F for this code, so bit 23 is removed for matching and put back
  // into the redirect address.
  const uint32_t pc = pc24 & 0x7FFFFF, mirror = pc24 & 0x800000;
  // These two addresses depend only on the flag and are answered before the tick, so they never
  // open the view.
  if (pc == 0x0380FE || pc == 0x038151) {
    if (always_records()) interp_bridge_pre_opcode_redirect(mirror | (pc == 0x0380FE ? 0x03810A : 0x038154));
    return;
  }
  SorvexRecordsTick();
  RecordsBrowserView v{};
  uint32_t next = 0;
  if (load_view(&v)) {
    next = open_view_hook(cpu, pc, v);
  } else if (pc == 0x1EB805 && !SorvexBsTracks()) {
    // With the view closed, slots 15 to 24 are reported as empty by setting Z, the same answer
    // open_view_hook gives.
    const uint32_t slot = cpu->A & 0xFF;
    if (slot >= 15 && slot <= 24) {
      cpu->Z = 1;
      next = 0x1EB80A;
    }
  }
  if (next) interp_bridge_pre_opcode_redirect(mirror | next);
}

void SorvexRecordsInstallHooks() {
  const bool always = always_records();
  if (always)
    for (uint32_t pc : {kRecordsHookPcsBase[0], kRecordsHookPcsBase[1]}) interp_bridge_set_pre_opcode_hook(pc, records_hook);
  // The view can open for the flag or for active tracks, so its hooks go in for either, while the
  // two above need the flag.
  if (!always && !SorvexTracksActive()) return;
  if (satellite()) {
    for (uint32_t pc : kRecordsHookPcsSatellite) interp_bridge_set_pre_opcode_hook(pc, records_hook);
  } else {
    for (uint32_t pc : {kRecordsHookPcsBase[2], kRecordsHookPcsBase[3]}) interp_bridge_set_pre_opcode_hook(pc, records_hook);
  }
}
