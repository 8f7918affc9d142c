// The local versus set-up pages and race menus (see versus_controls.h):
// device binding, the page steps, the pause and results menus and the
// drawing of the pages. The gamepads it opens are its own SDL game
// controllers, read through the gamepad module's per-player profiles.
#include "game/versus/versus_controls.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "game/gamepad.h"
#include "game/versus/race/sorvex_machine.h"
#include "game/versus/sorvex_ui.h"
#include "game/versus/sorvex_versus.h"

namespace {

// These bits form the 12-bit pad word. On the set-up pages B steps back, so kConfirm leaves it
// out. The race menus take B as a confirm, except that it closes the pause menu before the confirm
// test is reached.
constexpr uint32_t kB = 0x001, kStart = 0x008, kUp = 0x010, kDown = 0x020, kLeft = 0x040, kRight = 0x080;
constexpr uint32_t kSelectPlayers = 0x200;  // X; the hint in player 1's pane names it
constexpr uint32_t kConfirm = 0x108;        // Start or A
constexpr uint32_t kMenuConfirm = 0x109;    // B, Start or A
constexpr uint32_t kMoves = 0x0F4;          // Select, Up, Down, Left, Right
constexpr int kStartButton = 6;             // the gamepad's Start
// A player's device is one of these two values or an index 0-15 into the open gamepad slots. Zero
// is therefore a real gamepad slot, not "nothing".
constexpr int kNoDevice = -2, kKeyboard = -1;

// A count byte of 0 reads as two players, so a zero key still gives loops over the players
// something to visit.
uint32_t players(const SorvexLocalControls* c) {
  const uint32_t n = static_cast<uint32_t>((c->key >> 48) & 0xFF);
  return n == 0 ? 2 : n;
}
void set_players(SorvexLocalControls* c, uint32_t n) {
  c->key = (c->key & ~(0xFFull << 48)) | static_cast<uint64_t>(n) << 48;
}
uint32_t machine_of(const SorvexLocalControls* c, uint32_t p) {
  return static_cast<uint32_t>((c->key >> (16 + 8 * p)) & 0xFF);
}
// The machine is cut to one byte so it cannot spill into its neighbour. Player index 2 uses shift
// 32: key $0003000000000005 with machine 7 becomes $0003000700000005.
void set_machine(SorvexLocalControls* c, uint32_t p, uint32_t m) {
  const uint32_t shift = 16 + 8 * p;
  c->key = (c->key & ~(0xFFull << shift)) | static_cast<uint64_t>(m & 0xFF) << shift;
}
uint32_t course_of(const SorvexLocalControls* c) { return static_cast<uint32_t>(c->key & 0xFFFF); }
void set_course(SorvexLocalControls* c, uint32_t course) { c->key = (c->key & ~0xFFFFull) | (course & 0xFFFF); }

// Latches all four players: each then reads 0 until their pad has been fully released. Without
// this, the button that confirmed one page would act again on the page it opened.
void reset_inputs(SorvexLocalControls* c) {
  for (int p = 0; p < 4; p++) {
    c->latch[p] = 1;
    c->previous_pad[p] = c->current_pad[p] = 0;
  }
}

// A course that is in no runtime cup leaves the league as it was.
void derive_league(SorvexLocalControls* c) {
  uint32_t cup = 0;
  if (SorvexLocalCourseLocation(course_of(c), &cup, nullptr)) c->league = cup;
}

// Device bindings survive this, so players returning from a race need only confirm their machines
// again.
void open_pages(SorvexLocalControls* c) {
  c->pages_open = 1;
  c->page = 0;
  derive_league(c);
  memset(c->confirmed, 0, sizeof c->confirmed);
  reset_inputs(c);
}

// Only players below the current count are looked at, so a binding left in a higher seat does not
// block the device.
bool device_used(const SorvexLocalControls* c, int32_t device) {
  for (uint32_t p = 0; p < players(c); p++)
    if (c->device[p] == device) return true;
  return false;
}

// The first player below the count without a device, or -1.
int free_player(const SorvexLocalControls* c) {
  for (uint32_t p = 0; p < players(c); p++)
    if (c->device[p] == kNoDevice) return static_cast<int>(p);
  return -1;
}

// The latch matters because devices are claimed with Start, which is also a confirm: the claiming
// press would otherwise confirm the machine at once.
void give(SorvexLocalControls* c, int p, int32_t device) {
  c->device[p] = device;
  c->confirmed[p] = 0;
  c->latch[p] = 1;
}

// Picks whose keyboard word works the shell-level menu actions: the lowest player on the keyboard,
// else the first one without a device, else player 1.
uint32_t menu_player(const SorvexLocalControls* c) {
  for (uint32_t p = 0; p < players(c); p++)
    if (c->device[p] == kKeyboard) return p;
  const int f = free_player(c);
  return f >= 0 ? static_cast<uint32_t>(f) : 0;
}

// 0 is no menu, 1 the pause menu, 2 the results. A finished race wins over a menu owner that is
// still set.
uint32_t derived_mode() {
  const SorvexVersusSession* w = SorvexLocalSession();
  if (w && w->race_state == kSorvexRaceFinished) return 2;
  return SorvexLocalMenuOwner() ? 1 : 0;
}

void guid_text(SDL_GameController* pad, char* out, int cap) {
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad)), out, cap);
}

// Runs in three steps whose order counts: detached pads are dropped first so their slots and
// players are free, then new pads are opened, and last the assigned devices are bound to players
// still without one.
void rescan(SorvexLocalControls* c) {
  for (int s = 0; s < 16; s++) {
    SorvexLocalPadSlot& slot = c->pads[s];
    if (!slot.pad || SDL_GameControllerGetAttached(slot.pad)) continue;
    SDL_GameControllerClose(slot.pad);
    slot = SorvexLocalPadSlot{};
    for (uint32_t p = 0; p < players(c); p++) {
      if (c->device[p] != s) continue;
      c->device[p] = kNoDevice;
      c->confirmed[p] = 0;
      c->current_pad[p] = 0;
      c->latch[p] = 1;
    }
    // The machine page is the only one that checks for a device per player, so losing a pad during
    // set-up returns there. Only the affected player loses the confirmation.
    if (c->pages_open) c->page = 0;
    if (SorvexLocalSession()) SorvexLocalControlChanged();
  }
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; i++) {
    if (!SDL_IsGameController(i)) continue;
    // The device index i can shift as pads come and go. The instance id stays with a connected
    // pad, so it is what tells whether the pad is already open.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    bool held = false;
    int free_slot = -1;
    for (int s = 0; s < 16; s++) {
      if (c->pads[s].pad && c->pads[s].joystick_id == id) held = true;
      if (!c->pads[s].pad && free_slot < 0) free_slot = s;
    }
    // With all 16 slots taken a further gamepad stays unopened until a later rescan finds a free
    // slot.
    if (held || free_slot < 0) continue;
    SDL_GameController* pad = SDL_GameControllerOpen(i);
    if (pad) c->pads[free_slot] = SorvexLocalPadSlot{pad, id, 0};
  }
  c->rescan = 0;
  // Without assignments nobody is bound here; players claim a device by pressing Start.
  if (!c->assigned) return;
  // Kind 1 is the keyboard. This also serves seats added on the player-count page, which start
  // without a device.
  for (uint32_t p = 0; p < players(c); p++)
    if (c->assigned_kind[p] == 1 && c->device[p] == kNoDevice) give(c, static_cast<int>(p), kKeyboard);
  bool any_pad = false;
  for (const SorvexLocalPadSlot& slot : c->pads) any_pad |= slot.pad != nullptr;
  for (uint32_t p = 0; p < players(c); p++) {
    if (c->assigned_kind[p] != 2 || c->device[p] != kNoDevice) continue;
    for (int s = 0; s < 16; s++) {
      if (!c->pads[s].pad || device_used(c, s)) continue;
      char guid[40];
      guid_text(c->pads[s].pad, guid, sizeof guid);
      // An empty assigned name accepts the first unused gamepad. Otherwise the name must equal the
      // pad's GUID, ignoring case. Identical models can share a GUID; the used check above then
      // gives the second pad to the next player.
      if (c->assigned_name[p][0] && strcasecmp(guid, c->assigned_name[p]) != 0) continue;
      give(c, static_cast<int>(p), s);
      break;
    }
  }
  // With no gamepad connected player 2 plays on the keyboard, on a layout
  // of its own.
  if (!any_pad && players(c) >= 2 && c->assigned_kind[1] == 2 && c->device[1] == kNoDevice)
    give(c, 1, kKeyboard);
}

// One step back through the pages: course to league, league or player count to machines, and
// machines out of set-up. The page is read once up front, since testing c->page itself would let
// one call fall from 2 through 1 to 0.
uint32_t back_step(SorvexLocalControls* c) {
  const uint32_t page = c->page;
  if (page == 2) c->page = 1;
  if (page == 3) {
    c->page = 0;
    // Stepping back this way returns to two players, whereas B on the count page keeps the count
    // shown.
    set_players(c, 2);
  }
  if (page == 1) {
    c->page = 0;
    // If the confirmations stayed, the next update would find everyone ready and go straight to
    // the league page again.
    memset(c->confirmed, 0, sizeof c->confirmed);
  }
  reset_inputs(c);
  return page == 0 ? static_cast<uint32_t>(kSorvexLocalLeave) : 0u;
}

// Page and menu handlers return this to let the loop continue. Any other value, 0 included, ends
// the update and is its result.
constexpr int kGoOn = -1;  // the next player is looked at

// Handles one player's new presses on the machine page. B first withdraws a confirmation; from an
// unconfirmed player it leaves set-up for everybody. Confirming does not turn the page, because
// the update does that once all players are ready.
int machine_page(SorvexLocalControls* c, uint32_t p, uint32_t pressed) {
  if (p == 0 && !c->confirmed[0]) {
    if (pressed & kSelectPlayers) {
      reset_inputs(c);
      c->page = 3;
      return 0;
    }
    if (pressed & kB) return static_cast<int>(back_step(c));
  }
  if (c->confirmed[p] && (pressed & kB)) {
    c->confirmed[p] = 0;
    return kGoOn;
  }
  if (p > 0 && !c->confirmed[p] && (pressed & kB)) return static_cast<int>(back_step(c));
  // After a move the player's input is ignored while the change scrolls: a move at update 100
  // blocks 101 to 111, and 112 is accepted. Confirms are blocked too, and a press in that window
  // is lost because it is not stored. The direction test lets a player who has not moved yet
  // through at start-up.
  if (c->move_direction[p] != 0 && c->update_counter - c->last_move[p] < 12) return kGoOn;
  if (!c->confirmed[p] && (pressed & kMoves)) {
    int32_t direction = 0;
    set_machine(c, p, SorvexLocalMachineMove(machine_of(c, p), pressed, &direction));
    c->move_direction[p] = direction;
    c->last_move[p] = c->update_counter;
  }
  // Tested after the move, so pressing a direction and Start in the same update confirms the new
  // machine.
  if (pressed & kConfirm) c->confirmed[p] = 1;
  return kGoOn;
}

// Only player 1 changes the count, which wraps within 2 to 4. When opposite directions arrive
// together, Up or Left wins and the count goes down.
int count_page(SorvexLocalControls* c, uint32_t p, uint32_t pressed) {
  if (p != 0) return kGoOn;
  if (pressed & kB) {
    c->page = 0;
    reset_inputs(c);
    return 0;
  }
  const uint32_t n = players(c);
  uint32_t next = n;
  if ((pressed & (kDown | kRight)) && !(pressed & (kUp | kLeft))) next = n == 4 ? 2 : n + 1;
  else if (pressed & (kUp | kLeft)) next = n == 2 ? 4 : n - 1;
  if (next != n) {
    set_players(c, next);
    // The scan in the next update binds assigned devices to any seats just added.
    c->rescan = 1;
    memset(c->confirmed, 0, sizeof c->confirmed);
    // Dropped seats give up their device; otherwise a later increase would bring back a stale
    // binding, perhaps to a pad another player now holds.
    for (uint32_t q = next; q < 4; q++) {
      c->device[q] = kNoDevice;
      c->current_pad[q] = 0;
    }
  }
  if (pressed & kConfirm) {
    c->page = 0;
    reset_inputs(c);
    return 0;
  }
  return kGoOn;
}

// The highlighted course's index within the shown league (0 when outside it).
uint32_t course_index(const SorvexLocalControls* c) {
  uint32_t cup = 0, index = 0;
  return SorvexLocalCourseLocation(course_of(c), &cup, &index) && cup == c->league ? index : 0;
}

// Serves both the league page (1) and the course page (2), and every player may steer it.
int list_page(SorvexLocalControls* c, uint32_t pressed) {
  if (pressed & kB) return static_cast<int>(back_step(c));
  if (pressed & (kUp | kDown)) {
    const int step = (pressed & kUp) ? -1 : 1;
    if (c->page == 1) {
      const uint32_t cups = SorvexLocalCupCount();
      // Adding the count before the remainder keeps the value from going negative: league 0 with
      // step -1 and 3 cups gives (0 - 1 + 3) % 3 = 2.
      if (cups) c->league = static_cast<uint32_t>((static_cast<int>(c->league) + step + static_cast<int>(cups)) % static_cast<int>(cups));
    } else {
      const uint32_t n = SorvexLocalCourseCount(c->league);
      if (n) {
        const uint32_t i = static_cast<uint32_t>((static_cast<int>(course_index(c)) + step + static_cast<int>(n)) % static_cast<int>(n));
        set_course(c, SorvexLocalCourseId(c->league, i));
      }
    }
    // A move ends the update, unless a confirm came with it; then the entry just moved to is the
    // one confirmed.
    if (!(pressed & kConfirm)) return 0;
  }
  if (pressed & kConfirm) {
    reset_inputs(c);
    if (c->page == 1) {
      uint32_t cup = 0;
      // The current course is kept when it belongs to the chosen league, so reopening the pages
      // does not lose it. Otherwise the league's first course is highlighted.
      if (!SorvexLocalCourseLocation(course_of(c), &cup, nullptr) || cup != c->league)
        set_course(c, SorvexLocalCourseId(c->league, 0));
      c->page = 2;
      return 0;
    }
    c->pages_open = 0;
    return kSorvexLocalStart;
  }
  // Any press, even an unused button, ends the update. Later players were not sampled, so a button
  // they still hold counts as new next time.
  return pressed ? 0 : kGoOn;
}

void ready_all(SorvexVersusSession* w, uint32_t n) {
  for (uint32_t p = 0; p < n; p++) SorvexVersusReady(w, p, true);
}

// Needs a session, which the caller checks. In the results any player steers; in the pause menu
// only its owner does, while the other players' pad words pass through unchanged.
int race_menu(SorvexLocalControls* c, uint32_t p, uint32_t pressed) {
  SorvexVersusSession* w = SorvexLocalSession();
  const bool results = w->race_state == kSorvexRaceFinished;
  uint32_t rows = 3;
  if (results) {
    if (!pressed || !SorvexLocalMenuReady()) return kGoOn;
  } else {
    const uint32_t owner = SorvexLocalMenuOwner();
    if (owner == 0) {
      if (pressed & kStart) {
        // The owner is stored as player index plus one, so that 0 can mean no menu. Clearing the
        // pad word keeps this Start out of the race.
        SorvexLocalSetMenuOwner(p + 1);
        c->current_pad[p] = 0;
      }
      return kGoOn;
    }
    if (owner != p + 1) return kGoOn;
    // While the menu is open its owner drives with an empty pad word.
    c->current_pad[p] = 0;
    if (pressed & kB) {
      SorvexLocalSetMenuOwner(0);
      return kGoOn;
    }
    rows = 4;
  }
  uint32_t row = SorvexLocalMenuSelection();
  // The selection can exceed the shorter menu: row 3 of the four-row pause menu becomes row 0 in
  // the three-row results.
  if (row >= rows) row = 0;
  if (pressed & kUp) SorvexLocalSetMenuSelection((row + rows - 1) % rows);
  else if (pressed & kDown) SorvexLocalSetMenuSelection((row + 1) % rows);
  // The row was read before the move above, so Down and confirm together act on the old row. This
  // differs from the league and course lists.
  if (!(pressed & kMenuConfirm)) return kGoOn;
  // Must be read before the owner is cleared, because CONTINUE needs to know whose buttons to
  // latch.
  const uint32_t former = SorvexLocalMenuOwner();
  SorvexLocalSetMenuOwner(0);
  // The rows of both menus as one list: results skip CONTINUE and RESTART RACE.
  enum { kContinue, kRestart, kAgain, kChange, kMain } action;
  if (results) action = row == 0 ? kAgain : row == 1 ? kChange : kMain;
  else action = row == 0 ? kContinue : row == 1 ? kRestart : row == 2 ? kChange : kMain;
  switch (action) {
    case kAgain:
    case kRestart:
      if (action == kAgain) SorvexVersusRematch(w);
      else SorvexVersusRestart(w);
      ready_all(w, players(c));
      SorvexLocalSetMenuSelection(0);
      SorvexLocalControlChanged();
      reset_inputs(c);
      return 0;
    case kContinue:
      if (former >= 1 && former <= players(c)) {
        // The confirming button is still held; the latch keeps it from reaching the race until
        // released.
        c->latch[former - 1] = 1;
        c->current_pad[former - 1] = 0;
      }
      return 0;
    case kChange:
      open_pages(c);
      return kSorvexLocalChangeRace;
    case kMain:
      reset_inputs(c);
      return kSorvexLocalLeave;
  }
  return 0;
}

// Each keyboard player reads their own layout's word, and a gamepad is read through the profile of
// the player holding it, not of its slot. An unbound player reads 0.
uint32_t read_raw(const SorvexLocalControls* c, uint32_t p, const uint16_t words[4]) {
  const int32_t d = c->device[p];
  if (d == kKeyboard) return words[p] & 0xFFF;
  if (d >= 0 && d < 16 && c->pads[d].pad)
    return static_cast<uint32_t>(SorvexGamepadReadPlayer(c->pads[d].pad, static_cast<int>(p))) & 0xFFF;
  return 0;
}

}  // namespace

// Returns null for a player count of 1 or above 4, or when out of memory; a count of 0 becomes 2.
// With `resume` the pages start closed and later device assignments are ignored. The caller frees
// the result with SorvexLocalControlsDestroy.
SorvexLocalControls* SorvexLocalControlsCreate(SorvexVersusKey key, bool resume) {
  const uint32_t count = static_cast<uint32_t>((key >> 48) & 0xFF);
  const uint32_t n = count == 0 ? 2 : count;
  if (n < 2 || n > 4) return nullptr;
  SorvexLocalControls* c = static_cast<SorvexLocalControls*>(calloc(1, sizeof(SorvexLocalControls)));
  if (!c) return nullptr;
  c->key = key;
  set_players(c, n);
  derive_league(c);
  c->pages_open = resume ? 0 : 1;
  // The zeroed memory would otherwise bind every player to gamepad slot 0.
  for (int32_t& d : c->device) d = kNoDevice;
  c->rescan = 1;
  c->resume = resume ? 1 : 0;
  return c;
}

// `names` is one flat block with 40 bytes per player, so the third name starts at byte 80. Either
// pointer may be null. Kinds are 1 for keyboard and 2 for gamepad.
void SorvexLocalControlsAssignPlayers(SorvexLocalControls* c, const int32_t* kinds, const char* names, uint32_t n) {
  if (!c || c->resume || n > 4) return;
  c->assigned = 1;
  c->rescan = 1;
  for (uint32_t i = 0; i < 4; i++) {
    if (i >= n) {
      c->assigned_kind[i] = 0;
      continue;
    }
    c->assigned_kind[i] = kinds ? static_cast<uint32_t>(kinds[i]) : 0;
    const char* name = names ? names + 40 * i : "";
    snprintf(c->assigned_name[i], sizeof c->assigned_name[i], "%.*s", utf8_fit(name, 39), name);
    // The keyboard can be bound at once; a gamepad has to wait for the rescan, which opens the
    // pads and compares GUIDs.
    c->device[i] = i < players(c) && c->assigned_kind[i] == 1 ? kKeyboard : kNoDevice;
    c->previous_pad[i] = c->current_pad[i] = 0;
    c->latch[i] = 1;
  }
}

void SorvexLocalControlsAssign(SorvexLocalControls* c, const int32_t kinds[2], const char* names) {
  SorvexLocalControlsAssignPlayers(c, kinds, names, 2);
}

void SorvexLocalControlsDestroy(SorvexLocalControls* c) {
  if (!c) return;
  for (SorvexLocalPadSlot& s : c->pads)
    if (s.pad) SDL_GameControllerClose(s.pad);
  free(c);
}

// Only raises a flag, so pads are opened and closed at one point in the update and never in the
// middle of a player loop.
void SorvexLocalControlsEvent(SorvexLocalControls* c, const SDL_Event* e) {
  if (!c || !e) return;
  if (e->type == SDL_CONTROLLERDEVICEADDED || e->type == SDL_CONTROLLERDEVICEREMOVED ||
      e->type == SDL_CONTROLLERDEVICEREMAPPED)
    c->rescan = 1;
}

void SorvexLocalControlsBack(SorvexLocalControls* c) {
  if (c) c->back_request = 1;
}

// One step of set-up and race menus, in a fixed order: device scan, device claims by Start, menu
// mode change, a pending back request, then each player's input. Returns 0 or one of the
// kSorvexLocal codes for the shell to act on.
uint32_t SorvexLocalControlsUpdateKeyboards(SorvexLocalControls* c, const uint16_t words[4]) {
  if (!c || !words) return 0;
  const uint32_t menu_word = words[menu_player(c)] & 0xFFF;
  c->update_counter++;
  // During a race the session's key is the authority; the copy here follows it so that the player
  // count matches.
  if (!c->pages_open && SorvexLocalSession()) c->key = SorvexLocalConfig();
  if (c->rescan) rescan(c);
  if ((menu_word & ~c->previous_menu_word & kStart) && !device_used(c, kKeyboard)) {
    const int p = free_player(c);
    if (p >= 0) give(c, p, kKeyboard);
  }
  // A free player who presses the Start of their own keyboard layout takes
  // the keyboard too (each keyboard player reads their own layout). Bits
  // 16-19 of the previous menu word keep those layouts' Start.
  uint32_t starts = 0;
  for (uint32_t q = 0; q < 4; q++) {
    if (!(words[q] & kStart)) continue;
    starts |= 1u << (16 + q);
    // Only a new press claims: the bit from the last update must be clear. Player 3's Start is bit
    // 18, clear of the 12-bit menu word kept below it.
    if (!(c->previous_menu_word >> (16 + q) & 1) && q < players(c) && c->device[q] == kNoDevice)
      give(c, static_cast<int>(q), kKeyboard);
  }
  c->previous_menu_word = menu_word | starts;
  for (int s = 0; s < 16; s++) {
    SorvexLocalPadSlot& slot = c->pads[s];
    if (!slot.pad) continue;
    const uint8_t start = SDL_GameControllerGetButton(slot.pad, static_cast<SDL_GameControllerButton>(kStartButton));
    if (start && !slot.start_held && !device_used(c, s)) {
      const int p = free_player(c);
      if (p >= 0) give(c, p, s);
    }
    // Recorded even when no player was free, so a Start held since then does not claim a seat that
    // opens later.
    slot.start_held = start ? 1 : 0;
  }
  const uint32_t mode = derived_mode();
  // A change of menu starts at its first row, so a pause selection does not carry over to the
  // results.
  if (mode != c->menu_mode) {
    c->menu_mode = mode;
    SorvexLocalSetMenuSelection(0);
  }
  if (c->back_request) {
    c->back_request = 0;
    if (c->pages_open) return back_step(c);
    if (mode == 2) {
      reset_inputs(c);
      return kSorvexLocalLeave;
    }
    if (!SorvexLocalSession()) return 0;
    // Back toggles the pause menu: it closes an open one, whoever owns it, or opens it for the
    // menu player.
    SorvexLocalSetMenuOwner(mode == 1 ? 0 : menu_player(c) + 1);
    return 0;
  }
  const uint32_t n = players(c);
  for (uint32_t p = 0; p < n; p++) {
    const uint32_t raw = read_raw(c, p, words);
    uint32_t input = raw;
    if (c->latch[p]) {
      input = 0;
      // The update that sees the release still reads 0; the next press is then a fresh one.
      if (raw == 0) c->latch[p] = 0;
    }
    // Keeps just the newly pressed bits: previous $010 and input $018 give $008.
    const uint32_t pressed = input & ~c->previous_pad[p];
    // Both are set before the menus run. A menu may then clear current_pad to hide a button from
    // the race, while previous_pad still knows it is held and does not report it again.
    c->previous_pad[p] = c->current_pad[p] = input;
    int r = kGoOn;
    if (c->pages_open) {
      if (c->page == 0) r = machine_page(c, p, pressed);
      else if (c->page == 3) r = count_page(c, p, pressed);
      else r = list_page(c, pressed);
    } else if (SorvexLocalSession()) {
      r = race_menu(c, p, pressed);
    }
    if (r != kGoOn) return static_cast<uint32_t>(r);
  }
  if (c->pages_open && c->page == 0) {
    bool all = true;
    // A confirmation without a device does not count, so an unclaimed seat holds the page.
    for (uint32_t p = 0; p < n; p++) all = all && c->confirmed[p] && c->device[p] != kNoDevice;
    if (all) {
      c->page = 1;
      reset_inputs(c);
    }
  }
  return 0;
}

uint32_t SorvexLocalControlsUpdate(SorvexLocalControls* c, uint16_t word) {
  const uint16_t words[4] = {word, word, word, word};
  return SorvexLocalControlsUpdateKeyboards(c, words);
}

void SorvexLocalControlsInputs(const SorvexLocalControls* c, uint16_t out[4]) {
  for (uint32_t p = 0; p < 4; p++)
    out[p] = c && p < players(c) ? static_cast<uint16_t>(c->current_pad[p] & 0xFFF) : 0;
}

// Packs two players as SorvexLocalTick takes them: $008 and $100 give $100008. Players 3 and 4 are
// reported only by SorvexLocalControlsInputs.
uint32_t SorvexLocalControlsInput(const SorvexLocalControls* c) {
  if (!c) return 0;
  return (c->current_pad[0] & 0xFFF) | (c->current_pad[1] & 0xFFF) << 12;
}

SorvexVersusKey SorvexLocalControlsConfig(const SorvexLocalControls* c) { return c ? c->key : 0; }
bool SorvexLocalControlsSetup(const SorvexLocalControls* c) { return c && c->pages_open; }
uint32_t SorvexLocalControlsPage(const SorvexLocalControls* c) { return c ? c->page : 0; }
uint32_t SorvexLocalControlsKeyboardPlayer(const SorvexLocalControls* c) { return c ? menu_player(c) : 0; }

void SorvexLocalControlsLoaded(SorvexLocalControls* c) {
  if (!c) return;
  c->key = SorvexLocalConfig();
  c->pages_open = 0;
  // Set here directly so that the next update sees no mode change and leaves the menu selection
  // alone.
  c->menu_mode = derived_mode();
  c->rescan = 1;
  reset_inputs(c);
}

void SorvexLocalControlsReopen(SorvexLocalControls* c) {
  if (c) open_pages(c);
}

// ---- Drawing -----------------------------------------------------------------------

namespace {

void draw_list(const SorvexLocalControls* c, const SorvexNativeUi* ui, SorvexUiTarget t, int cx) {
  const bool courses = c->page == 2;
  const uint32_t count = courses ? SorvexLocalCourseCount(c->league) : SorvexLocalCupCount();
  const uint32_t lit = courses ? course_index(c) : c->league;
  // A window of five rows that scrolls once the highlight passes the fifth: entry 3 starts the
  // list at 0, entry 6 at 2, which puts it on the bottom row.
  const uint32_t first = lit < 4 ? 0 : lit - 4;
  for (uint32_t row = 0; row < 5 && first + row < count; row++) {
    const uint32_t entry = first + row;
    const char* name =
        courses ? SorvexLocalCourseName(SorvexLocalCourseId(c->league, entry)) : SorvexLocalCupName(entry);
    SorvexUiListRow(ui, t, cx, 196 + 24 * static_cast<int>(row), name, entry == lit, c->update_counter);
  }
}

}  // namespace

void SorvexLocalControlsDraw(const SorvexLocalControls* c, uint32_t* pixels, int width, int height) {
  // 448 lines are needed for two rows of 224-line machine panes.
  if (!c || !pixels || !c->pages_open || width < 256 || height < 448) return;
  const SorvexNativeUi* ui = SorvexLocalUi();
  if (!ui) return;
  for (int i = 0; i < width * height; i++) pixels[i] = 0xFF000000u;
  const SorvexUiTarget t{pixels, width, height, 1};
  const int cx = width / 2;
  char text[48];
  if (c->page == 3) {
    SorvexUiCenter(ui, t, 152, "SELECT PLAYERS", 1, 1);
    snprintf(text, sizeof text, "%u PLAYERS", players(c));
    SorvexUiCenter(ui, t, 192, text, 1, 2);
    return;
  }
  if (c->page == 0) {
    // Two players get full-width panes one above the other; three or four share a 2 x 2 grid,
    // whose last quarter stays black with three.
    const uint32_t n = players(c), columns = n > 2 ? 2 : 1;
    const int pane_w = columns == 2 ? cx : width;
    // Each pane is drawn in a buffer of its own size and then copied row by row, so the two line
    // widths may differ. If the allocation fails the page stays black.
    uint32_t* scratch = static_cast<uint32_t*>(calloc(static_cast<size_t>(pane_w) * 224, sizeof(uint32_t)));
    if (!scratch) return;
    for (uint32_t p = 0; p < n; p++) {
      memset(scratch, 0, static_cast<size_t>(pane_w) * 224 * sizeof(uint32_t));
      const SorvexUiTarget pane{scratch, pane_w, 224, 1};
      SorvexUiMachineSelectScroll(ui, pane, machine_of(c, p), c->update_counter - c->last_move[p], p,
                                  c->device[p] != kNoDevice, c->confirmed[p] != 0, c->move_direction[p]);
      if (p == 0) SorvexUiText(ui, pane, 8, 208, "X: SELECT PLAYERS", 0, 1);
      // In the grid, player index 3 lands at x = pane_w, y = 224; with one column, index 1 lands
      // at x = 0, y = 224.
      const int x0 = static_cast<int>(p % columns) * pane_w, y0 = static_cast<int>(p / columns) * 224;
      for (int y = 0; y < 224; y++)
        memcpy(pixels + static_cast<size_t>(y0 + y) * width + x0, scratch + static_cast<size_t>(y) * pane_w,
               static_cast<size_t>(pane_w) * sizeof(uint32_t));
    }
    free(scratch);
    return;
  }
  SorvexUiCenter(ui, t, 120, "VS MODE", 1, 1);
  SorvexUiFrame(ui, t, cx - 120, 160, 240, 168);
  SorvexUiCenter(ui, t, 144, c->page == 1 ? "SELECT LEAGUE" : "SELECT COURSE", 1, 1);
  if (c->page == 2) {
    snprintf(text, sizeof text, "%.24s", SorvexLocalCupName(c->league));
    SorvexUiCenter(ui, t, 168, text, 0, 1);
  }
  draw_list(c, ui, t, cx);
}
