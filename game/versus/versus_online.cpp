// Online versus phases: the state record every peer of a rollback session
// steps on the same published pads (machine select, league, course, loading,
// race menus, failed), and its 128-byte "SVONLINE" block. Decisions read only
// the record, the pads and the world, never the local seat or a clock, so a
// re-simulated frame steps exactly the same logic again.
#include <cstring>

#include "game/online_frame.h"
#include "game/versus/race/sorvex_machine.h"
#include "game/versus/sorvex_versus.h"
#include "game/versus/versus.h"

// load and store copy the record as raw bytes and outside readers go by offset, so a field that
// moves here must move for those readers too.
static_assert(sizeof(SorvexOnlineState) == kSorvexOnlineRecordSize);
static_assert(offsetof(SorvexOnlineState, key) == 0x30);
static_assert(offsetof(SorvexOnlineState, pad) == 0x38);
static_assert(offsetof(SorvexOnlineState, league) == 0x40);
static_assert(offsetof(SorvexOnlineState, phase) == 0x42);
static_assert(offsetof(SorvexOnlineState, ready) == 0x43);
static_assert(offsetof(SorvexOnlineState, aspect) == kSorvexOnlineAspectAt);

namespace {

constexpr uint16_t kPadB = 0x001, kPadStart = 0x008, kPadUp = 0x010, kPadDown = 0x020,
                   kPadA = 0x100;
constexpr uint16_t kPadConfirm = kPadStart | kPadA;
constexpr uint16_t kPadMove = 0x0F4;
constexpr uint16_t kPadHeld = 0x0FFF;
constexpr uint8_t kWorldFinished = 3;

bool s_enabled = false;
// The local seat stays outside the record because it differs from peer to peer.
int s_view = -1;
// The shell reads the record by offset (SorvexOnlineCompleted); the phases
// copy it in and out so the typed fields stay aligned.
alignas(8) uint8_t s_record[kSorvexOnlineRecordSize];

SorvexOnlineState load() {
  SorvexOnlineState s;
  memcpy(&s, s_record, sizeof s);
  return s;
}
void store(const SorvexOnlineState& s) { memcpy(s_record, &s, sizeof s); }

// The key packs the course in bits 0-15, one machine byte per seat in bits 16-47 and the seat
// count from bit 48. 0x0004030201000000 is four seats with machines 0 to 3 on course 0.
uint32_t seat_count(const SorvexOnlineState& s) { return (uint32_t)(s.key >> 48) & 0xFF; }
uint32_t all_seats(const SorvexOnlineState& s) { return (1u << seat_count(s)) - 1; }
uint32_t machine_of(const SorvexOnlineState& s, uint32_t seat) { return (uint32_t)(s.key >> (16 + 8 * seat)) & 0xFF; }
void set_machine(SorvexOnlineState& s, uint32_t seat, uint32_t m) {
  const int shift = 16 + 8 * (int)seat;
  s.key = (s.key & ~(0xFFull << shift)) | (uint64_t)(m & 0xFF) << shift;
}
uint16_t course_of(const SorvexOnlineState& s) { return (uint16_t)s.key; }
void set_course(SorvexOnlineState& s, uint16_t c) { s.key = (s.key & ~0xFFFFull) | c; }

// Marks every button as already down, so the next step sees no new press. A button held across a
// phase change must be released and pressed again to count.
void hold_all(SorvexOnlineState& s) {
  for (uint16_t& p : s.pad) p = kPadHeld;
}

// Adding count before the last remainder keeps a step back from going negative: value 0, step -1,
// count 5 gives 4. An empty list gives 0.
uint32_t wrap_step(uint32_t value, int step, uint32_t count) {
  if (!count) return 0;
  return (uint32_t)(((int64_t)value % count + step + count) % count);
}

// Seats act in order on newly pressed buttons. B first withdraws a seat's own confirm; from seat 0
// when unconfirmed it leaves for phase 0 at once, before later seats are looked at.
bool machine_select(SorvexOnlineState& s, const uint16_t pressed[4]) {
  const uint32_t count = seat_count(s);
  for (uint32_t seat = 0; seat < count; seat++) {
    const uint16_t p = pressed[seat];
    const uint8_t bit = (uint8_t)(1u << seat);
    if (p & kPadB) {
      if (s.ready & bit) {
        s.ready &= (uint8_t)~bit;
      } else if (seat == 0) {
        s.phase = 0;
        s.release_mask = (uint8_t)all_seats(s);
        return true;
      }
    }
    // 12 ticks after a step the seat acts again (its confirm included).
    if (s.move_direction[seat] && s.tick - s.seat_tick[seat] < 12) continue;
    if (((p & kPadB) || !(s.ready & bit)) && (p & kPadMove)) {
      int32_t direction = 0;
      set_machine(s, seat, SorvexLocalMachineMove(machine_of(s, seat), p & kPadMove, &direction));
      // Stored as 1 for a negative direction, 2 for a positive one and 0 for none; with 0 the seat
      // has no 12-tick wait.
      s.move_direction[seat] = direction < 0 ? 1 : direction > 0 ? 2 : 0;
      s.seat_tick[seat] = s.tick;
    }
    // A move and a confirm in the same tick both count, so the seat confirms the machine it has
    // just moved to.
    if (p & kPadConfirm) s.ready |= bit;
  }
  if (s.ready == all_seats(s)) s.phase = 2;
  return true;
}

void league_or_course(SorvexOnlineState& s, uint16_t p) {
  if (p & kPadB) {
    if (s.phase == 3) {
      s.phase = 2;
    } else {
      s.phase = 1;
      // Without this the ready mask would still be full and machine_select would go straight back
      // to phase 2.
      s.ready = 0;
    }
    return;
  }
  const int step = (p & kPadUp) ? -1 : (p & kPadDown) ? 1 : 0;
  if (step) {
    if (s.phase == 2) {
      // The course is left alone while leagues are browsed; the confirm below brings it into line.
      s.league = (uint16_t)wrap_step(s.league, step, SorvexLocalCupCount());
    } else {
      uint32_t cup = 0, index = 0;
      // A course outside the chosen league counts as index 0, and the step is taken from there.
      if (!SorvexLocalCourseLocation(course_of(s), &cup, &index) || cup != s.league) index = 0;
      set_course(s, SorvexLocalCourseId(s.league, wrap_step(index, step, SorvexLocalCourseCount(s.league))));
    }
  }
  if (!(p & kPadConfirm)) return;
  if (s.phase == 2) {
    uint32_t cup = 0;
    // A course already in this league is kept, so going back and confirming the same league does
    // not lose the choice.
    if (!SorvexLocalCourseLocation(course_of(s), &cup, nullptr) || cup != s.league)
      set_course(s, SorvexLocalCourseId(s.league, 0));
    s.phase = 3;
    return;
  }
  s.phase = 4;
  s.release_mask = (uint8_t)all_seats(s);
  store(s);  // the course load reads the record
  // On failure the caller's store writes phase 6 over the record saved above. step never leaves
  // that phase; a new begin, an end or a restore replaces it.
  if (!SorvexOnlineLoadCourse(s.key)) {
    s.load_failed = 1;
    s.failed_tick = s.tick;
    s.phase = 6;
  }
}

// After a menu choice: the menu starts at its top and every seat must
// release what it holds before it drives again.
void menu_reset(SorvexOnlineState& s, uint16_t* pads, uint32_t count) {
  hold_all(s);
  s.release_mask = (uint8_t)all_seats(s);
  for (uint32_t i = 0; i < count; i++) pads[i] = 0;
}

// Returns true only when a choice leaves the race phase; an open menu alone returns false. Seat 0
// answers the results menu, while the pause menu belongs to the seat that opened it. Owner and
// selection are kept behind the SorvexLocal calls, not in s.
bool race_menus(SorvexOnlineState& s, uint16_t* pads, uint16_t pressed[4]) {
  SorvexVersusSession* world = SorvexLocalSession();
  if (!world) return false;
  const uint32_t count = seat_count(s);
  enum { kContinue, kRestart, kChange, kMainMenu, kRaceAgain };
  static const int kPauseRows[] = {kContinue, kRestart, kChange, kMainMenu};
  static const int kResultRows[] = {kRaceAgain, kChange};
  const int* rows;
  uint32_t row_count;
  uint16_t p, confirm;
  if (world->race_state == kWorldFinished) {
    // Drops a pause menu still open when the race finished.
    SorvexLocalSetMenuOwner(0);
    if (!SorvexLocalMenuReady()) return false;
    rows = kResultRows;
    row_count = 2;
    p = pressed[0];
    confirm = kPadB | kPadConfirm;
  } else {
    uint32_t owner = SorvexLocalMenuOwner();
    if (!owner) {
      for (uint32_t seat = 0; seat < count && !owner; seat++) {
        if (pressed[seat] & kPadStart) {
          owner = seat + 1;
          // Start is also a confirm button, so the press that opens the menu must not choose a row
          // as well.
          pressed[seat] &= (uint16_t)~kPadStart;
        }
      }
      if (!owner) return false;
      SorvexLocalSetMenuOwner(owner);
    }
    // The owner's pad is blanked even while the menu is not ready; the other seats keep driving.
    pads[owner - 1] = 0;
    if (!SorvexLocalMenuReady()) return false;
    p = pressed[owner - 1];
    if (p & kPadB) {
      SorvexLocalSetMenuOwner(0);
      return false;
    }
    rows = kPauseRows;
    row_count = 4;
    confirm = kPadConfirm;
  }
  uint32_t selection = SorvexLocalMenuSelection();
  // Both menus share one selection: row 3 of the pause menu becomes row 1 of the two result rows.
  if (selection % row_count != selection) SorvexLocalSetMenuSelection(selection %= row_count);
  if (p & kPadUp) SorvexLocalSetMenuSelection(selection = (selection + row_count - 1) % row_count);
  else if (p & kPadDown) SorvexLocalSetMenuSelection(selection = (selection + 1) % row_count);
  if (!(p & confirm)) return false;
  SorvexLocalSetMenuOwner(0);
  switch (rows[selection]) {
    case kContinue:
      return false;
    case kMainMenu:
      s.phase = 0;
      s.ready = 0;
      menu_reset(s, pads, count);
      return true;
    case kChange:
      s.phase = 1;
      s.ready = 0;
      break;
    default:
      if (rows[selection] == kRaceAgain) SorvexVersusRematch(world);
      else SorvexVersusRestart(world);
      for (uint32_t seat = 0; seat < count; seat++) SorvexVersusReady(world, seat, true);
      break;
  }
  SorvexLocalSetMenuSelection(0);
  menu_reset(s, pads, count);
  return s.phase != 5;
}

bool step(SorvexOnlineState& s, uint16_t* pads) {
  s.tick++;
  const uint32_t count = seat_count(s);
  uint16_t pressed[4] = {};
  for (uint32_t seat = 0; seat < count; seat++) {
    const uint8_t bit = (uint8_t)(1u << seat);
    // A seat in the mask reads as zero until its pad is really empty once, which clears its bit.
    if (s.release_mask & bit) {
      if (pads[seat]) pads[seat] = 0;
      else s.release_mask &= (uint8_t)~bit;
    }
    // Only buttons that were up on the last step count: pad 0x108 after 0x008 gives 0x100.
    pressed[seat] = pads[seat] & (uint16_t)~s.pad[seat];
    s.pad[seat] = pads[seat];
  }
  switch (s.phase) {
    case 0:
      return false;
    case 1:
      return machine_select(s, pressed);
    case 2:
    case 3:
      league_or_course(s, pressed[0]);
      return true;
    case 4:
      if (SorvexLocalSession()) {
        s.phase = 5;
        // Keeps a Start held through loading from opening the pause menu on the first race tick.
        hold_all(s);
      }
      return false;
    case 5:
      return race_menus(s, pads, pressed);
    default:
      return true;
  }
}

}  // namespace

bool SorvexOnlineEnabled() { return s_enabled; }
// Points at the live record, so its contents change with each store.
const uint8_t* SorvexOnlineCompleted() { return s_record; }
int SorvexOnlineView() { return s_enabled ? s_view : -1; }

// Arguments out of range switch online play off and zero the record, which is how SorvexOnlineEnd
// works. Otherwise seat i starts on machine i, on course 0 in phase 0.
void SorvexOnlineBeginPlayers(unsigned aspect, unsigned seat, unsigned players) {
  SorvexOnlineState s = {};
  const bool ok = players >= 2 && players <= 4 && aspect <= 2 && seat < players;
  s_enabled = ok;
  s_view = ok ? (int)seat : -1;
  if (ok) {
    s.key = 0x03020100ull << 16 | (uint64_t)players << 48;
    s.aspect = (uint8_t)aspect;
  }
  store(s);
}

void SorvexOnlineBegin(unsigned aspect, unsigned seat) { SorvexOnlineBeginPlayers(aspect, seat, 2); }

void SorvexOnlineEnd() { SorvexOnlineBeginPlayers(0, 0, 0); }

// Acts only from phase 0, so a repeated call does not disturb a selection under way.
void SorvexOnlineEnterVs() {
  if (!SorvexOnlineEnabled()) return;
  SorvexOnlineState s = load();
  if (s.phase != 0) return;
  s.phase = 1;
  s.ready = 0;
  s.release_mask = (uint8_t)all_seats(s);
  for (uint64_t& t : s.seat_tick) t = s.tick;
  hold_all(s);
  store(s);
}

// Edits pads in place, and the caller should pass on the filtered values. When online play is off
// they stay untouched and the result is false.
bool SorvexOnlineTickInputs(uint16_t pads[4]) {
  if (!SorvexOnlineEnabled()) return false;
  SorvexOnlineState s = load();
  const bool menu = step(s, pads);
  store(s);
  return menu;
}

bool SorvexOnlineTick(uint32_t* packed) {
  // Two 12-bit pads share the word: 0x008100 is 0x100 for seat 0 and 0x008 for seat 1. Bits 24-29
  // are dropped on repacking.
  uint16_t pads[4] = {(uint16_t)(*packed & 0xFFF), (uint16_t)(*packed >> 12 & 0xFFF), 0, 0};
  const bool menu = SorvexOnlineTickInputs(pads);
  *packed = pads[0] | (uint32_t)pads[1] << 12 | 0xC0000000u;
  return menu;
}

// ---- The "SVONLINE" block ---------------------------------------------------
namespace {

// memcpy because some block offsets are odd, such as 67 and 79. Values keep the machine's own byte
// order.
void put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
void put64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }
uint16_t get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Where each seat's machine, pad, tick and move direction sit in the block
// (seats 1 and 2 kept their places when seats 3 and 4 joined).
struct SeatAt {
  int machine, pad, tick, move;
};
constexpr SeatAt kSeatAt[4] = {{30, 32, 44, 61}, {31, 34, 52, 62}, {64, 65, 67, 75}, {76, 77, 79, 87}};

bool all_zero(const uint8_t* p, int n) {
  for (int i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

// Checks nothing; SorvexOnlineValidate uses it to read a block before judging the values.
SorvexOnlineState decode(const uint8_t* b) {
  SorvexOnlineState s = {};
  s.tick = get64(b + 12);
  s.failed_tick = get64(b + 20);
  uint64_t key = get16(b + 28) | (uint64_t)b[63] << 48;
  for (int i = 0; i < 4; i++) {
    key |= (uint64_t)b[kSeatAt[i].machine] << (16 + 8 * i);
    s.pad[i] = get16(b + kSeatAt[i].pad);
    s.seat_tick[i] = get64(b + kSeatAt[i].tick);
    s.move_direction[i] = b[kSeatAt[i].move];
  }
  s.key = key;
  s.league = get16(b + 36);
  s.phase = b[38];
  s.ready = b[39];
  s.aspect = b[40];
  s.load_failed = b[43];
  s.release_mask = b[60];
  return s;
}

}  // namespace

// The memset matters beyond tidiness: validation requires bytes 41, 42 and 88-127 to be zero. A
// record saved while online play is off has seat count 0 and will not validate.
void SorvexOnlineSave(uint8_t block[kSorvexOnlineBlockSize]) {
  const SorvexOnlineState s = load();
  memset(block, 0, kSorvexOnlineBlockSize);
  memcpy(block, "SVONLINE", 8);
  block[8] = 4;
  put64(block + 12, s.tick);
  put64(block + 20, s.failed_tick);
  put16(block + 28, course_of(s));
  put16(block + 36, s.league);
  block[38] = s.phase;
  block[39] = s.ready;
  block[40] = s.aspect;
  block[43] = s.load_failed;
  block[60] = s.release_mask;
  block[63] = (uint8_t)seat_count(s);
  for (int i = 0; i < 4; i++) {
    block[kSeatAt[i].machine] = (uint8_t)machine_of(s, (uint32_t)i);
    put16(block + kSeatAt[i].pad, s.pad[i]);
    put64(block + kSeatAt[i].tick, s.seat_tick[i]);
    block[kSeatAt[i].move] = s.move_direction[i];
  }
}

int SorvexOnlineValidate(const uint8_t* block) {
  if (!block || memcmp(block, "SVONLINE", 8) != 0 || (get64(block + 8) & 0xFFFFFFFFu) != 4) return 0;
  const SorvexOnlineState s = decode(block);
  const uint32_t count = block[63];
  // Must come before the shift below, which a large count byte would overrun.
  if (count < 2 || count > 4) return 0;
  const uint32_t seats = (1u << count) - 1;
  if (!SorvexLocalCourseLocation(course_of(s), nullptr, nullptr)) return 0;
  // seats is all ones, so a greater value has a bit for a seat that does not exist: with three
  // seats the mask is 7 and 8 fails.
  if (s.league >= SorvexLocalCupCount() || s.phase > 6 || s.ready > seats || s.release_mask > seats) return 0;
  if (s.aspect > 2 || s.load_failed > 1 || block[41] || block[42] || !all_zero(block + 88, 40)) return 0;
  if (s.failed_tick > s.tick) return 0;
  for (uint32_t i = 0; i < 4; i++) {
    // Unused seats are checked too. No seat tick may lie ahead of tick, or the unsigned difference
    // in machine_select would wrap.
    if (machine_of(s, i) > 11 || s.pad[i] > kPadHeld || s.seat_tick[i] > s.tick || s.move_direction[i] > 2) return 0;
  }
  return 1;
}

int SorvexOnlineRestore(const uint8_t* block) {
  if (!SorvexOnlineEnabled() || !SorvexOnlineValidate(block)) return 0;
  const SorvexOnlineState live = load();
  const SorvexOnlineState s = decode(block);
  // Aspect and seat count are fixed when the session begins, so a block from a different set-up is
  // refused. Every test precedes the store, and a refusal leaves the live record as it was.
  if (s.aspect != live.aspect || seat_count(s) != seat_count(live)) return 0;
  store(s);
  return 1;
}
