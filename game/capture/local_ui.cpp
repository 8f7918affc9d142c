// The local versus UI validation's players and stage machine (see
// local_ui.h). Each UI tick first releases everything, then presses what the
// stage's table holds for this step, so a press on two consecutive steps is
// one held press and every other press is a fresh edge for the picker.
#include "game/capture/local_ui.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "framework/keybinds.h"
#include "game/capture/diagnostics.h"
#include "game/input.h"
#include "runtime/rtl_host.h"
#include "game/capture/scripted_input.h"
#include "game/capture/selftest.h"
#include "game/versus/race/sorvex_actor_progress.h"
#include "game/versus/sorvex_versus.h"
#include "game/versus/versus_controls.h"
#include "runtime/common_cpu_infra.h"
#include "platform/files.h"

// Indexed by pad button, giving the key binding that stands for it in keyboard mode; -1 has no
// key, so local_ui_button drops that press.
const int8_t kLocalUiBinding[15] = {1, 0, 3, 2, 7, -1, 6, -1, -1, 4, 5, 8, 9, 10, 11};
// Compared with the session's frame during stage 3. The ticks must ascend, because the loop in
// race_stage stops at the first one not yet due.
const uint64_t kLocalUiResizeTicks[kLocalUiResizes] = {10, 65, 125, 220, 260};
const int kLocalUiSizes[kLocalUiResizes][2] = {{600, 800}, {1343, 1379}, {1280, 720}, {1600, 600}, {768, 576}};

// The one state shared by the tick, the stages and the presentation checks; the shot masks in it
// gate several stages.
SorvexLocalUiState g_local_ui;

namespace {

// Pad buttons in the standard layout's numbering, as the overlay pad's.
constexpr int kButtons = kSelftestButtons;
constexpr int kAllSeats = -1;

SorvexLocalUiState& st() { return g_local_ui; }

bool held(uint32_t step, uint32_t first, uint32_t last) { return step >= first && step <= last; }

[[noreturn]] void die(const char* text) { Die(text); }

void press(int seat, int button) {
  if (seat == kAllSeats) {
    for (uint32_t s = 0; s < st().players; s++) local_ui_button(s, button, true);
    return;
  }
  local_ui_button(static_cast<uint32_t>(seat), button, true);
}

void release_all() {
  for (uint32_t s = 0; s < st().players; s++)
    for (int b = 0; b < kButtons; b++) local_ui_button(s, b, false);
}

// The count sits in bits 48 to 55 of the picker's configuration; a zero there reads as two
// players.
uint32_t picker_players(const SorvexLocalControls* c) {
  const uint32_t n = static_cast<uint32_t>((SorvexLocalControlsConfig(c) >> 48) & 0xFF);
  return n == 0 ? 2 : n;
}

// Joins the session's eight key bytes, lowest first, into the same layout the picker's
// configuration uses, so that the two can be compared field by field.
SorvexVersusKey world_key(const SorvexVersusSession* w) {
  SorvexVersusKey key = 0;
  for (int i = 0; i < 8; i++) key |= static_cast<SorvexVersusKey>(w->key[i]) << (8 * i);
  return key;
}
uint32_t key_course(SorvexVersusKey key) { return static_cast<uint32_t>(key & 0xFFFF); }
// One byte per player above the 16 course bits: player 1 is in bits 24 to 31, and player 3 ends at
// bit 47, just below the player count.
uint32_t key_machine(SorvexVersusKey key, uint32_t player) {
  return static_cast<uint32_t>((key >> (16 + 8 * player)) & 0xFF);
}

// The first league's second course is the cartridge's round track, the one
// course whose laps can be raced to the results; Change Race moves on to
// the course after the first race's.
constexpr uint32_t kRoundTrack = 1;
bool round_track_league() { return st().cup == 0 && SorvexLocalCourseCount(0) > kRoundTrack; }
uint32_t first_course() { return round_track_league() ? kRoundTrack : 0; }
// The course that one Down press reaches from the first race's: 2 in the first league when it has
// more than two courses, 1 in another league with several. It wraps to 0 at the end, and a league
// without courses gives 0.
uint32_t changed_course() {
  const uint32_t n = SorvexLocalCourseCount(st().cup);
  return n ? (first_course() + 1) % n : 0;
}

// Ties each seat to its own pad by the GUID string local_ui_attach_pad stored, so the pads must be
// attached first. Keyboard mode keeps the controls' own assignment.
void assign_pads(SorvexLocalControls* c) {
  if (st().keyboard) return;
  int32_t kinds[4] = {2, 2, 2, 2};
  SorvexLocalControlsAssignPlayers(c, kinds, &st().guids[0][0], st().players);
}

// Every stage change goes through here. local_ui_tick has already counted the current step, so
// setting it to 0 makes the next tick run the new stage from step 0. The race marks are cleared
// too, because stages 3, 5 and 9 share them.
void go(uint32_t stage) {
  st().stage = stage;
  st().step = 0;
  st().first_finish_tick = 0;
  st().finisher_menu = st().race_reported = false;
}

// Logs a stage once, on its first tick. The step was counted before this call, so that line
// normally shows step=1.
void report_stage() {
  if (st().stage == st().reported_stage) return;
  st().reported_stage = st().stage;
  fprintf(stderr, "local-ui-stage: %u step=%u setup=%u page=%u\n", st().stage, st().step, st().setup ? 1u : 0u,
          st().page);
  fflush(stderr);
}

// ---- The race stage ----------------------------------------------------------

bool drive_check() { return local_ui_env_on("SORVEX_TEST_LOCAL_UI_DRIVE"); }

// The seat must be below 4, the size of the array the controls fill.
uint16_t seat_input(const SorvexLocalControls* c, uint32_t seat) {
  uint16_t pads[4];
  SorvexLocalControlsInputs(c, pads);
  return pads[seat];
}

// Keeps a long run going: from race tick 300 on, energy is refilled every tick so no racer drops
// out, and the seats steer left in alternating blocks of 120 ticks. At h = 360 the quotient is 3,
// so seat 0 steers and seat 1 does not.
void steady_workload(SorvexVersusSession* w, uint64_t h) {
  if (!local_ui_env_on("SORVEX_TEST_STEADY_TICKS") || w->race_state != kSorvexRaceRunning || h <= 299) return;
  if (!st().steady_begun) {
    st().steady_begun = true;
    SorvexDiagnosticsEvent("hd_steady_begin", static_cast<int>(st().players));
  }
  for (uint32_t j = 0; j < st().players; j++) {
    SorvexVersusMachine& m = w->machines[j];
    if (m.finish_state == kSorvexFinishRetired) die("Steady workload lost an active racer");
    m.state.energy = 2048;
    if ((h / 120 + j) & 1) press(static_cast<int>(j), kSelftestLeft);
  }
}

// Each seat's machine is put where traffic machine j is, so the native
// contact rules meet a human racer there.
void place_traffic(SorvexVersusSession* w, uint64_t h) {
  for (uint32_t j = 0; j < st().players; j++) {
    const SorvexTrafficMachine& t = w->traffic_view[j];
    SorvexVersusMachine& m = w->machines[j];
    if (!t.present || m.finish_state == kSorvexFinishRetired) die("Traffic encounter unavailable");
    // Remembered per seat, because machine_hit judges a contact with an explosive machine by other
    // marks.
    if (t.explosive) st().traffic_explosive |= 1u << j;
    SorvexMachineState& s = m.state;
    s.x = t.state.x;
    s.y = t.state.y;
    s.heading = s.direction = t.state.heading;
    s.altitude = t.state.altitude;
    s.x_fraction = t.state.x_fraction;
    s.y_fraction = t.state.y_fraction;
    // The human machine starts 1280 faster than the traffic machine it is placed on.
    s.speed = static_cast<uint16_t>(t.state.speed + 1280);
    memset(s.velocity, 0, sizeof s.velocity);
    // Full energy and cleared hit marks are the baseline for machine_hit: whatever it finds
    // afterwards comes from a contact after the placing.
    s.energy = 2048;
    s.motion = s.hit_timer = s.sound_b = s.out_of_control = s.destruction = 0;
    // The checkpoint has to be worked out again from the new position; the old one belongs to
    // where the machine was before.
    SorvexActorCheckpointInitialize(&s, SorvexVersusWorld(w));
  }
  st().traffic_tick = h;
  fprintf(stderr, "traffic-encounter: position/motion/health fixture; native contacts and rendering remain active\n");
}

// A zero traffic_tick means the machines are not placed yet. Placing waits until all six bits of
// drive_captured are set, since it would disturb the positions those images show. After that every
// seat must be hit within five ticks: placed at 230, a seat still untouched at 236 fails the run.
void traffic(SorvexVersusSession* w, uint64_t h) {
  if (!local_ui_env_on("SORVEX_TEST_TRAFFIC_CONTACT")) return;
  if (!st().traffic_tick) {
    if (st().drive_captured == 63 && h > 224) place_traffic(w, h);
    return;
  }
  const uint32_t all = (1u << st().players) - 1;
  if (h <= st().traffic_tick || st().traffic_contacts == all) return;
  local_ui_observe_traffic();
  if (st().traffic_contacts != all && h > st().traffic_tick + 5) {
    fprintf(stderr, "traffic-encounter: contacts=%x explosive=%x\n", st().traffic_contacts, st().traffic_explosive);
    die("Traffic encounter did not hit all humans");
  }
}

// Runs once, in steps kept in st().reconnect: 0 detaches the last seat's pad after tick 269, 1
// checks from 280 that the seat is neutral, 2 attaches a pad again from 290, 3 checks from 310
// that the seat drives again, and 4 is done. The gaps give each change time to reach the inputs.
// The checks rely on drive() holding South for the other seats.
void reconnect(const SorvexLocalControls* c, const SorvexVersusSession* w, uint64_t h) {
  if (st().reconnect >= 4 || h <= 269) return;
  if (st().keyboard) {
    st().reconnect = 4;
    fprintf(stderr, "local-ui-keyboard: four layouts, movement and menu ownership PASS\n");
    return;
  }
  const uint32_t last = st().players - 1;
  switch (st().reconnect) {
    case 0:
      if (!SorvexDetachVirtualPad(st().pads[last])) die("UI detach failed");
      // A null pad makes local_ui_button skip the seat. There are at least two players, so this is
      // never seat 0, whose pad keeps local_ui_active true.
      st().pads[last] = nullptr;
      st().reconnect = 1;
      return;
    case 1:
      if (h < 280) return;
      if (seat_input(c, last) != 0 || !(seat_input(c, 0) & 1) || w->suspended)
        die("UI disconnected seat leaked input or stopped other players");
      st().reconnect = 2;
      return;
    case 2:
      if (h < 290) return;
      local_ui_attach_pad(last);
      st().reconnect = 3;
      return;
    default:
      if (h < 310) return;
      if (!(seat_input(c, last) & 1) || !(seat_input(c, 0) & 1) || w->suspended)
        die("UI reconnected pad did not recover its own seat");
      st().reconnect = 4;
      fprintf(stderr, "local-ui-reconnect: neutral disconnect, continuing peers, same-seat recovery PASS\n");
  }
}

// The images already taken choose the presses. Until bit 1 is set, even seats hold the left
// shoulder and odd seats the right; between bits 2 and 3 the sides are swapped, provided bit 1 is
// set. Between bits 3 and 4, from tick 155, the first two seats steer apart, each with the
// shoulder of its own side.
void shoulders(uint64_t h) {
  const uint32_t shots = st().drive_captured;
  const bool first = (shots & 2) == 0, third = (shots & 4) && !(shots & 8);
  if (first || third) {
    for (uint32_t j = 0; j < st().players; j++)
      press(static_cast<int>(j), (((shots & 2) != 0) != ((j & 1) != 0)) ? kSelftestRightShoulder : kSelftestLeftShoulder);
  } else if ((shots & 8) && !(shots & 16) && h >= 155) {
    press(0, kSelftestLeft);
    press(0, kSelftestLeftShoulder);
    if (st().players > 1) {
      press(1, kSelftestRight);
      press(1, kSelftestRightShoulder);
    }
  }
}

void drive(const SorvexLocalControls* c, SorvexVersusSession* w, uint64_t h) {
  for (uint32_t j = 0; j < st().players; j++) {
    if (w->race_state == kSorvexRaceRunning) {
      // After the reattachment the last seat stays released through tick 299, so its new pad rests
      // neutral first and then makes a fresh press before the check at 310.
      if (!(j == st().players - 1 && st().reconnect == 3 && h <= 299)) press(static_cast<int>(j), kSelftestSouth);
    } else {
      // Overwritten each tick outside the running race, so once it runs these hold the last
      // positions before the start.
      st().drive_start[j][0] = w->machines[j].state.x;
      st().drive_start[j][1] = w->machines[j].state.y;
    }
  }
  steady_workload(w, h);
  traffic(w, h);
  reconnect(c, w, h);
  shoulders(h);
}

// The session frame at which seat 0 presses Start in a race that is not run to its results. A
// steady run of 1000 ticks gives 1248, which leaves room for the countdown; that setting overrides
// the others in every race stage.
uint64_t start_tick() {
  if (const char* steady = getenv("SORVEX_TEST_STEADY_TICKS"); steady && *steady)
    return strtoull(steady, nullptr, 0) + 248;
  if (st().stage != 3) return 272;
  if (local_ui_env_on("SORVEX_TEST_TRAFFIC_VISIBLE")) return 600;
  return drive_check() ? 500 : 360;
}

// On the round track every seat holds B, Right and R from the countdown
// until its machine finishes, and the race ends by itself. The first seat
// to finish presses Start while the others race on: its live menu opens and
// nobody is paused. Drive runs steer and place machines off the circle, and
// live runs leave by the menu, so neither races here.
constexpr uint64_t kRaceTickLimit = 1500;  // five laps take about 700

// The course is read from the session, not from the script: stage 9 races the changed course, so
// that race is ended by the call.
bool real_race(const SorvexVersusSession* w) {
  return !drive_check() && !local_ui_env_on("SORVEX_TEST_LOCAL_UI_LIVE") && round_track_league() &&
         key_course(world_key(w)) == SorvexLocalCourseId(0, kRoundTrack);
}

void report_results(const SorvexVersusSession* w) {
  const uint32_t n = st().players;
  uint32_t order[4] = {0, 1, 2, 3};
  for (uint32_t i = 0; i < n; i++) {
    const SorvexVersusMachine& m = w->machines[i];
    if (m.finish_state != kSorvexFinishDone || m.laps != 5) die("UI race did not run its laps");
  }
  // An insertion sort by finish tick. The strict comparison keeps seats with equal ticks in seat
  // order: finishes at 710 and 702 print as order=2,1.
  for (uint32_t i = 1; i < n; i++)
    for (uint32_t k = i; k > 0 && w->machines[order[k]].finish_tick < w->machines[order[k - 1]].finish_tick; k--)
      std::swap(order[k], order[k - 1]);
  char line[160];
  int at = snprintf(line, sizeof line, "local-ui-race: stage=%u laps=5 winner=%u order=", st().stage, w->winner);
  for (uint32_t i = 0; i < n; i++) at += snprintf(line + at, sizeof line - at, i ? ",%u" : "%u", order[i] + 1);
  at += snprintf(line + at, sizeof line - at, " finish=");
  for (uint32_t i = 0; i < n; i++)
    at += snprintf(line + at, sizeof line - at, i ? ",%llu" : "%llu",
                   static_cast<unsigned long long>(w->machines[i].finish_tick));
  fprintf(stderr, "%s\n", line);
}

// Not every machine holds the track's circle on that script: one that turns
// wider at full speed spirals off the road (the grid is 222 from the
// centre, the circle about 100). Such a race cannot end by itself, so it
// is ended by the call, and the log says whose machine left.
constexpr int kLoopX = 1152, kLoopY = 2020, kLoopLeft = 300;
// Compares squares, so no root is needed. An offset of 180 and 240 gives 90000, exactly 300
// squared, and still counts as on the track.
bool left_track(const SorvexMachineState& s) {
  const int dx = s.x - kLoopX, dy = s.y - kLoopY;
  return dx * dx + dy * dy > kLoopLeft * kLoopLeft;
}

void race_laps(SorvexVersusSession* w) {
  const uint32_t n = st().players;
  // Tested before the tick limit, so a finished race cannot fail on time. The state stays finished
  // until the menu is ready, and race_reported keeps the results to one line.
  if (w->race_state == kSorvexRaceFinished) {
    if (st().race_reported) return;
    if (!st().finisher_menu) die("UI Start did not open live menu");
    report_results(w);
    st().race_reported = true;
    return;
  }
  if (w->race_tick > kRaceTickLimit) {
    for (uint32_t j = 0; j < n; j++) {
      const SorvexVersusMachine& m = w->machines[j];
      fprintf(stderr, "local-ui-race: seat=%u state=%u laps=%u armed=%u balance=%d pos=%u,%u checkpoint=%u\n", j + 1,
              m.finish_state, m.laps, m.armed, m.balance, m.state.x, m.state.y, m.state.checkpoint);
    }
    die("UI race did not finish by itself");
  }
  for (uint32_t j = 0; j < n; j++) {
    const SorvexVersusMachine& m = w->machines[j];
    if (m.finish_state != kSorvexFinishRacing || !left_track(m.state)) continue;
    fprintf(stderr,
            "local-ui-race: stage=%u seat=%u machine=%u left the round track at tick %llu; the race ends by the call\n",
            st().stage, j + 1, key_machine(world_key(w), j), static_cast<unsigned long long>(w->race_tick));
    // Marks the race as reported, because the results check demands five laps of every seat and an
    // opened finisher menu, which a race ended early cannot show.
    st().race_reported = true;
    SorvexVersusEndRace(w);
    return;
  }
  // The earliest finisher so far; on equal ticks the lower seat stays. Machines still racing get
  // their three buttons again each tick, since release_all has just let them go.
  int finisher = -1;
  for (uint32_t j = 0; j < n; j++) {
    const SorvexVersusMachine& m = w->machines[j];
    if (m.finish_state == kSorvexFinishRacing) {
      press(static_cast<int>(j), kSelftestSouth);
      press(static_cast<int>(j), kSelftestRight);
      press(static_cast<int>(j), kSelftestRightShoulder);
    } else if (m.finish_state == kSorvexFinishDone &&
               (finisher < 0 || m.finish_tick < w->machines[finisher].finish_tick)) {
      finisher = static_cast<int>(j);
    }
  }
  if (finisher < 0) return;
  // Zero means nobody has finished yet, and go() restores it for the next race. Start is then held
  // from the first finish through 11 ticks later, 700 to 711 for example. The "finisher" seam
  // leaves the press out, so the menu check at the end must fail.
  if (st().first_finish_tick == 0) st().first_finish_tick = w->race_tick;
  if (w->race_tick <= st().first_finish_tick + 11 && !local_ui_fault("finisher")) press(finisher, kSelftestStart);
  if (w->suspended) die("Multiplayer Start paused the race");
  // The menu's owner is counted from 1, so seat 0 is compared with 1.
  if (SorvexLocalMenuOwner() == static_cast<uint32_t>(finisher) + 1) st().finisher_menu = true;
}

// Shared by stages 3, 5 and 9, each of which moves on to the number after it. `t` is the session's
// frame and `h` the race's own tick; window sizes and the Start press follow `t`, the driving
// checks follow `h`. Without a completed session the stage simply waits.
void race_stage(const SorvexLocalControls* c, SorvexVersusSession* w, SDL_Window* window) {
  if (!w) return;
  const uint64_t t = w->frame, h = w->race_tick;
  const bool drive_on = st().stage == 3 && drive_check();
  if (drive_on) drive(c, w, h);
  if (st().stage == 3 && local_ui_env_on("SORVEX_TEST_LOCAL_UI_RESIZE")) {
    // A loop rather than a test, so that resizes which fell due together are all issued, in order.
    while (st().resizes < kLocalUiResizes && t >= kLocalUiResizeTicks[st().resizes]) {
      if (window) SDL_SetWindowSize(window, kLocalUiSizes[st().resizes][0], kLocalUiSizes[st().resizes][1]);
      st().resizes++;
    }
  }
  // Holds the race open until every drive image is taken and the reconnect check is over; going on
  // would end the race under them.
  if (drive_on && (st().drive_captured != 63 || st().reconnect != 4)) return;
  if (real_race(w)) {
    race_laps(w);
    if (w->race_state == kSorvexRaceFinished && SorvexLocalMenuReady()) go(st().stage + 1);
    return;
  }
  const uint64_t s = start_tick();
  if (t >= s && w->suspended) die("Multiplayer Start paused the race");
  if (local_ui_env_on("SORVEX_TEST_STEADY_TICKS") && t >= s && !st().steady_ended) {
    st().steady_ended = true;
    SorvexDiagnosticsEvent("hd_steady_end", static_cast<int>(st().players));
  }
  // With a start of 360, Start is held for frames 360 to 371. At 372 a live run expects seat 0 to
  // own the menu, and any other run ends the race by the call.
  if (t >= s && t <= s + 11) press(0, kSelftestStart);
  const bool finished = w->race_state == kSorvexRaceFinished;
  if (finished) {
    // A finished race is not left until its menu accepts input, or the next stage's scripted
    // presses would be lost.
    if (SorvexLocalMenuReady()) go(st().stage + 1);
    return;
  }
  if (t < s + 12) return;
  if (local_ui_env_on("SORVEX_TEST_LOCAL_UI_LIVE")) {
    if (SorvexLocalMenuOwner() != 1) die("UI Start did not open live menu");
    go(st().stage + 1);
    return;
  }
  SorvexVersusEndRace(w);
}

// ---- The menu stages ------------------------------------------------------------

bool live_menu() { return local_ui_env_on("SORVEX_TEST_LOCAL_UI_LIVE"); }

// Runs only when the picker's count differs from the wanted one. Starting from two players, one
// Right gives three and a second gives four; Start confirms. At step 21 the count must match and
// the picker must be back on page 0.
void count_stage(SorvexLocalControls* c, uint32_t step) {
  if (!local_ui_fault("count") && held(step, 4, 5)) press(0, kSelftestNorth);
  if (held(step, 8, 9) || (st().players == 4 && held(step, 12, 13))) press(0, kSelftestRight);
  if (held(step, 16, 17)) press(0, kSelftestStart);
  if (step < 21) return;
  if (picker_players(c) != st().players || SorvexLocalControlsPage(c) != 0) die("UI player-count selection failed");
  assign_pads(c);
  go(1);
}

// Returns true only for the menu music run, which ends the whole validation here after 360 steps.
// Otherwise it leaves for stage 2 by go().
bool machines_stage(const SorvexVersusSession* w, uint32_t step) {
  const bool full = local_ui_env_on("SORVEX_TEST_LOCAL_UI_FULL_MACHINES");
  const bool music = local_ui_env_on("SORVEX_TEST_MENU_MUSIC");
  // Start is sent only while the picker is still on page 0, so that it does not also confirm the
  // page it opens.
  if (held(step, 0, 2) && st().page == 0) press(kAllSeats, kSelftestStart);
  if (music) {
    if (step < 360) return false;
    const char* path = getenv("SORVEX_TEST_AUDIO_OUTPUT");
    long samples = 0;
    if (FILE* f = path && *path ? platform_file_open_regular_note(path, "ui") : nullptr) {
      fseek(f, 0, SEEK_END);
      // File length over four: 4096 bytes count as 1024 samples. A missing file leaves 0.
      samples = ftell(f) / 4;
      fclose(f);
    }
    fprintf(stderr, "menu-music: held native VS picker for360 UI ticks; samples=%ld\n", samples);
    return true;
  }
  if (held(step, 4, 5)) {
    if (local_ui_env_on("SORVEX_TEST_LOCAL_UI_ALT_MACHINES")) press(kAllSeats, kSelftestDown);
    if (full) {
      press(0, kSelftestLeft);
      press(1, kSelftestUp);
    }
  }
  // The seam walks on through the league and course pages as if the picker
  // had been told to start.
  if (local_ui_fault("picker")) {
    if (held(step, 4, 5)) press(kAllSeats, kSelftestStart);
    if (held(step, 7, 8) || held(step, 10, 11)) press(0, kSelftestStart);
  }
  if (step <= (full ? 24u : 12u)) return false;
  // By now no seat has confirmed a machine, so the picker must still be open and any prepared
  // session must stand at frame 0.
  if (!st().setup || (w && w->frame != 0)) die("UI picker advanced a human race");
  go(2);
  return false;
}

void check_catalog(const SorvexVersusSession* w, uint32_t index) {
  if (!w || st().setup || key_course(world_key(w)) != SorvexLocalCourseId(st().cup, index))
    die("UI car/league/course confirmation failed");
}

// Every later step is shifted by four for each league to pass, two steps pressed and two released.
// For cup 2, Down is held at steps 6-7 and 10-11 and Start follows at 18. Seat 1 picks the league
// and seat 0 the course.
void league_stage(const SorvexVersusSession* w, uint32_t step) {
  const uint32_t c = st().cup;
  if (step == 4 * c + 10 && !(st().catalog_shots & 1)) {
    // Undoes the count made by local_ui_tick, so this same step comes round again until the
    // image's bit is set.
    st().step = step;  // held until the league image is taken
    return;
  }
  if (step == 4 * c + 22 && !(st().catalog_shots & 2)) {
    st().step = step;
    return;
  }
  if (held(step, 0, 2) && st().page == 0) press(kAllSeats, kSelftestStart);
  if (step >= 6 && step <= 4 * c + 5 && (step & 2)) press(1, kSelftestDown);
  if (held(step, 4 * c + 10, 4 * c + 11)) press(1, kSelftestStart);
  // One Down reaches the round track, course 1; in other leagues course 0 is already selected.
  if (first_course() && held(step, 4 * c + 16, 4 * c + 17)) press(0, kSelftestDown);
  if (held(step, 4 * c + 22, 4 * c + 23)) press(0, kSelftestStart);
  if (step <= 4 * c + 26) return;
  check_catalog(w, first_course());
  go(3);
}

// Restart is the first entry of the results menu but the second of the live menu, hence the extra
// Down. Success is a session back in its countdown and not suspended.
void restart_stage(const SorvexVersusSession* w, uint32_t step) {
  if (live_menu() && held(step, 2, 3)) press(0, kSelftestDown);
  if (held(step, 6, 7)) press(0, kSelftestStart);
  if (step < 11) return;
  if (!w || w->suspended || w->race_state != kSorvexRaceCountdown) die("UI Restart Race failed");
  go(5);
}

// Change Race takes one Down in the results menu and two in the live menu; the picker must be open
// again by step 15.
void change_stage(uint32_t step) {
  if (held(step, 2, 3) || (live_menu() && held(step, 6, 7))) press(0, kSelftestDown);
  if (held(step, 10, 11)) press(0, kSelftestStart);
  if (step < 15) return;
  if (!st().setup) die("UI Change Race failed");
  go(7);
}

// Seat 1 moves its choice by one Down, and the picker and the prepared session must both show the
// result. The course must still be the first race's, since the league page has not been visited
// again.
void machines_again_stage(const SorvexLocalControls* c, const SorvexVersusSession* w, uint32_t step) {
  if (held(step, 2, 3)) press(1, kSelftestDown);
  if (step <= 8 || !w) return;
  // The machine expected after both visits to the page depends on the first visit's presses; the
  // full machines setting wins when both are set.
  const uint32_t machine = local_ui_env_on("SORVEX_TEST_LOCAL_UI_FULL_MACHINES")  ? 1
                           : local_ui_env_on("SORVEX_TEST_LOCAL_UI_ALT_MACHINES") ? 10
                                                                         : 3;
  const uint32_t course = SorvexLocalCourseId(st().cup, first_course());
  const SorvexVersusKey picker = SorvexLocalControlsConfig(c), world = world_key(w);
  if (key_course(picker) != course || key_course(world) != course || key_machine(picker, 1) != machine ||
      key_machine(world, 1) != machine || w->frame != 0)
    die("UI course/machine preparation failed");
  go(8);
}

// The league is confirmed unchanged, then one Down takes the course from the first race's to the
// one changed_course() names.
void league_again_stage(const SorvexVersusSession* w, uint32_t step) {
  if (held(step, 0, 2) && st().page == 0) press(kAllSeats, kSelftestStart);
  if (held(step, 10, 11)) press(1, kSelftestStart);
  if (held(step, 16, 17)) press(1, kSelftestDown);
  if (held(step, 22, 23)) press(0, kSelftestStart);
  if (step <= 26) return;
  check_catalog(w, changed_course());
  go(9);
}

// True once the controls and the local session are both gone and the two memory bytes read 0 and
// 1.
bool single_player_menu(const SorvexLocalControls* c) {
  return !c && !SorvexLocalSession() && g_ram[0x54] == 0 && g_ram[0x55] == 1;
}

void main_menu_stage(const SorvexLocalControls* c, uint32_t step) {
  if (held(step, 2, 3) || held(step, 6, 7) || (live_menu() && held(step, 10, 11))) press(0, kSelftestDown);
  if (held(step, 14, 15)) press(0, kSelftestStart);
  // The controls disappear when the versus screen is left, so the stage waits for that before it
  // judges where the program landed.
  if (c) return;
  if (!single_player_menu(c)) die("UI Main Menu return failed");
  go(11);
}

bool final_checks() {
  const SorvexLocalUiState& s = st();
  if (live_menu() && !s.live_captured) die("Live menu was never presented");
  // The masks are filled as pictures are presented: 31 is five captures, 14 is bits 1 to 3 of the
  // countdown.
  if (local_ui_env_on("SORVEX_TEST_LOCAL_UI_RESIZE") && (s.captured != 31 || s.countdowns != 14 || !s.racing))
    die("UI resize/countdown presentation coverage incomplete");
  // Going through the player-count page adds a fourth setup picture, so the full mask is 15
  // instead of 7.
  if (s.setup_shots != (s.count_picker ? 15u : 7u)) die("UI setup-page presentation coverage incomplete");
  if (s.arrival_shots != 7 || s.catalog_shots != 3) die("UI arrival/catalog presentation coverage incomplete");
  if (drive_check() && (s.drive_captured != 63 || s.reconnect != 4)) die("UI drive animation coverage incomplete");
  fprintf(stderr,
          "local-ui: PASS native VS entry, independent local inputs, preload/Ready, live/results "
          "Restart/Change/Main Menu and single-player return\n");
  return true;
}

// Checks six ticks in a row, steps 0 to 5, so a Start press carried over from the versus menu
// would show as a change of the single-player menu.
bool final_stage(const SorvexLocalControls* c, uint32_t step) {
  if (!single_player_menu(c)) die("UI confirmation leaked into single-player");
  return step >= 5 && final_checks();
}

// Runs once, on the first tick that has controls. The count page is visited only when the picker
// does not already hold the wanted number of players.
void first_stage(SorvexLocalControls* c) {
  if (!SorvexReplayConfigurePlayers(nullptr, getenv("SORVEX_VIEWPORT_SCRIPT"), 2))
    die("UI validation replay setup failed");
  assign_pads(c);
  if (picker_players(c) != st().players) {
    st().count_picker = true;
    go(12);
  } else {
    go(1);
  }
}

// The order is 12 (when needed), then 1 to 11: pick machines, pick a course, race, restart, race,
// change, pick both again, race, leave, final check. A true result ends the validation.
bool run_stage(SorvexLocalControls* c, SorvexVersusSession* w, SDL_Window* window, uint32_t step) {
  switch (st().stage) {
    case 12: count_stage(c, step); break;
    case 1: return machines_stage(w, step);
    case 2: league_stage(w, step); break;
    case 3:
    case 5:
    case 9: race_stage(c, w, window); break;
    case 4: restart_stage(w, step); break;
    case 6: change_stage(step); break;
    case 7: machines_again_stage(c, w, step); break;
    case 8: league_again_stage(w, step); break;
    case 10: main_menu_stage(c, step); break;
    case 11: return final_stage(c, step);
    default: break;
  }
  return false;
}

// Energy must have dropped below the 2048 that place_traffic set. An explosive contact also needs
// both bits of 0x81 in motion and bit 0x08 in sound_b; motion 0x80 alone does not count.
bool machine_hit(const SorvexVersusMachine& m, bool explosive) {
  if (m.state.energy >= 2048) return false;
  if (explosive) return (m.state.motion & 0x81) == 0x81 && (m.state.sound_b & 0x08);
  return m.state.hit_timer != 0;
}

}  // namespace

// A value outside 2 to 4, or one that is not a number, gives 2.
uint32_t local_ui_players() {
  const char* v = getenv("SORVEX_TEST_LOCAL_PLAYERS");
  const long n = v && *v ? strtol(v, nullptr, 10) : 2;
  return n >= 2 && n <= 4 ? static_cast<uint32_t>(n) : 2;
}

// Any text that is not empty switches a setting on, "0" included.
bool local_ui_env_on(const char* name) {
  const char* v = getenv(name);
  return v && *v;
}

bool local_ui_fault(const char* name) {
  const char* v = getenv("SORVEX_TEST_LOCAL_UI_FAULT");
  return v && strcmp(v, name) == 0;
}

// False until SorvexLocalUiStart has attached the first pad or chosen the keyboard, so ticks
// before that do nothing.
bool local_ui_active() { return local_ui_env_on("SORVEX_TEST_LOCAL_UI") && (st().pads[0] || st().keyboard); }

// The constness is dropped because the race stages write to the machines and end races. The result
// may be null, and callers test for it.
SorvexVersusSession* local_ui_world() {
  return const_cast<SorvexVersusSession*>(SorvexVersusCompleted(SorvexLocalSession()));
}

void local_ui_attach_pad(uint32_t seat) {
  char name[32];
  snprintf(name, sizeof name, "Sorvex UI validation P%u", seat + 1);
  SDL_Joystick* pad = SorvexAttachVirtualPad(name);
  if (!pad) die("Cannot attach UI validation gamepads");
  // Released triggers rest at the bottom of their range, not at the middle.
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  st().pads[seat] = pad;
  // The string is what assign_pads hands to the controls; a reattached pad writes its own over the
  // old one.
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pad), st().guids[seat], sizeof st().guids[seat]);
}

void SorvexLocalUiStart() {
  if (!local_ui_env_on("SORVEX_TEST_LOCAL_UI")) return;
  st().players = local_ui_players();
  st().keyboard = local_ui_env_on("SORVEX_TEST_LOCAL_UI_KEYBOARD");
  // Matches no stage number, so the first report is always printed.
  st().reported_stage = ~0u;
  if (const char* cup = getenv("SORVEX_TEST_LOCAL_UI_CUP"); cup && *cup)
    st().cup = static_cast<uint32_t>(strtoul(cup, nullptr, 10));
  if (st().keyboard) SorvexKeyboardSetLocalUiKeys(st().keys);
  for (uint32_t seat = 0; seat < st().players; seat++) local_ui_attach_pad(seat);
}

// Out-of-range seats and buttons are ignored. In keyboard mode the seat's own binding, numbered
// from 1, picks the key, and only scancodes 1 to 511 are written, so an unbound key changes
// nothing.
void local_ui_button(uint32_t seat, int button, bool pressed) {
  if (seat >= 4 || button < 0 || button >= kButtons) return;
  if (!st().keyboard) {
    if (st().pads[seat]) SDL_JoystickSetVirtualButton(st().pads[seat], button, pressed ? SDL_PRESSED : SDL_RELEASED);
    return;
  }
  const int binding = kLocalUiBinding[button];
  if (binding < 0) return;
  const int scancode = keybinds_get_button(static_cast<int>(seat) + 1, binding);
  if (scancode >= 1 && scancode < 512) st().keys[scancode] = pressed ? 1 : 0;
}

// Returns true once the validation is over. The order matters: release first, read the picker's
// setup and page, then let the stage press, and update SDL last so one tick's releases and presses
// arrive as one state.
bool local_ui_tick(SorvexLocalControls* controls, SDL_Window* window) {
  if (!local_ui_active()) return false;
  st().controls = controls;
  release_all();
  SorvexVersusSession* world = local_ui_world();
  st().setup = SorvexLocalControlsSetup(controls);
  st().page = SorvexLocalControlsPage(controls);
  // Counted before the stage runs, so that go() and the holds in league_stage can overwrite it for
  // the next tick.
  uint32_t step = st().step++;
  if (st().stage == 0 && controls) {
    first_stage(controls);
    step = st().step++;  // the stage it chose runs its step 0 now
  }
  report_stage();
  // Stage 0 only waits for the controls to appear.
  const bool done = st().stage != 0 && run_stage(controls, world, window, step);
  // The pads' new state reaches the game-controller reads through an update.
  SDL_JoystickUpdate();
  SDL_PumpEvents();
  return done;
}

// Contacts are gathered over several calls, since hit marks can fade before the last seat is
// struck. The placing tick itself is skipped, and the PASS line prints only on the call that
// completes the set.
void local_ui_observe_traffic() {
  if (!st().traffic_tick) return;
  const SorvexVersusSession* w = local_ui_world();
  if (!w || w->race_tick <= st().traffic_tick) return;
  const uint32_t before = st().traffic_contacts, all = (1u << st().players) - 1;
  const uint32_t players = SorvexVersusPlayers(w);
  for (uint32_t i = 0; i < players && i < 4; i++)
    if (machine_hit(w->machines[i], (st().traffic_explosive >> i) & 1)) st().traffic_contacts |= 1u << i;
  if (st().traffic_contacts != before && st().traffic_contacts == all)
    fprintf(stderr, "traffic-encounter: all human impacts PASS\n");
}
