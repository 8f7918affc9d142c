// The versus world: creation and its checks, traffic set-up, ready and
// countdown, the racing frame in its fixed order, laps, results, ranks and
// the rear warning. The save image and digest are in sorvex_versus_image.
#include "game/versus/sorvex_versus.h"

#include <cstdlib>
#include <cstring>

#include "game/versus/race/sorvex_actor_contact.h"
#include "game/versus/race/sorvex_actor_progress.h"
#include "game/versus/race/sorvex_actor_tick.h"

namespace {

// Offsets into wram, not values: the course's last checkpoint number and the tile position of the
// finish line.
constexpr uint32_t kLastCheckpoint = 0x00AD, kLineX = 0x00AE, kLineY = 0x00AF;
constexpr uint8_t kRetired = 0x40;  // state byte 76
// The index of a pair here is also its index in w->pairs, so the order must not change. The second
// player is the larger, so testing it against the player count is enough.
constexpr uint8_t kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Key layout from the low end: 16 bits of course, one machine byte per player, then the player
// count. Player 2's machine is at bit 32.
uint32_t key_course(SorvexVersusKey key) { return key & 0xFFFF; }
uint32_t key_machine(SorvexVersusKey key, uint32_t p) { return (key >> (16 + 8 * p)) & 0xFF; }
// A count of 0 stands for two players.
uint32_t key_players(SorvexVersusKey key) {
  const uint32_t n = (key >> 48) & 0xFF;
  return n == 0 ? 2 : n;
}

void clear_inputs(SorvexMachineState* m) { m->held = m->pressed = m->released = 0; }

// The race part: every field between the key and the spawn records.
void reset_race(SorvexVersusSession* w) {
  // Depends on the field order of the session: whatever lies from machines up to spawn is lost at
  // each reset. The pristine image, the spawns and the key are read after the clearing, so they
  // must stay outside that range.
  uint8_t* base = reinterpret_cast<uint8_t*>(w);
  memset(base + offsetof(SorvexVersusSession, machines), 0,
         offsetof(SorvexVersusSession, spawn) - offsetof(SorvexVersusSession, machines));
  w->countdown = kSorvexCountdown;
  // Going back to the pristine image also removes mines committed to wram during the race.
  memcpy(w->wram, w->pristine, sizeof w->wram);
  for (uint32_t p = 0; p < SorvexVersusPlayers(w); p++) w->machines[p].state = w->spawn[p];
  SorvexTrafficReset(&w->traffic);
  SorvexTrafficDescribe(&w->traffic, w->traffic_view);
}

// The line is one tile wide and two high, with 256 position units to a tile. With kLineY holding
// 4, y 0x0512 is tile 5 and still counts.
bool line_tiles(const SorvexMachineState& m, const uint8_t* wram) {
  const uint32_t ty = m.y >> 8;
  return (m.x >> 8) == wram[kLineX] && (ty == wram[kLineY] || ty == wram[kLineY] + 1u);
}

// 0 finished, 1 racing or stopped, 2 retired: the rank classes.
uint32_t rank_class(const SorvexVersusMachine& m) {
  if (m.finish_state == kSorvexFinishDone) return 0;
  return m.finish_state == kSorvexFinishRetired ? 2 : 1;
}

// Finishers compare by tick, and equal ticks put neither ahead. Machines still under way compare
// by lap, then checkpoint: lap 2 checkpoint 3 (515) beats lap 1 checkpoint 200 (456). Their ties,
// and the order among retired machines, go to the lower player number.
bool ahead(const SorvexVersusSession* w, uint32_t o, uint32_t p) {
  const SorvexVersusMachine &a = w->machines[o], &b = w->machines[p];
  const uint32_t ca = rank_class(a), cb = rank_class(b);
  if (ca != cb) return ca < cb;
  if (ca == 0) return a.finish_tick < b.finish_tick;
  if (ca == 2) return o < p;
  const uint32_t pa = a.state.lap * 256u + a.state.checkpoint, pb = b.state.lap * 256u + b.state.checkpoint;
  return pa > pb || (pa == pb && o < p);
}

// Machines still racing are stopped where they are and keep their rank by lap and checkpoint.
// Finished and retired ones keep their own state and tick.
void finish_race(SorvexVersusSession* w) {
  const uint32_t n = SorvexVersusPlayers(w);
  for (uint32_t p = 0; p < n; p++) {
    SorvexVersusMachine& m = w->machines[p];
    if (m.finish_state == kSorvexFinishRacing) {
      m.finish_state = kSorvexFinishStopped;
      m.finish_tick = w->race_tick;
    }
  }
  w->race_state = kSorvexRaceFinished;
  w->winner = SorvexVersusResultsWinner(w);
  for (uint32_t p = 0; p < n; p++) clear_inputs(&w->machines[p].state);
}

// The caller provides the wrapper and declares it beside the returned reader, so that both last
// equally long.
SorvexRomReader tables_of(const SorvexRomReader& reader, const SorvexMachineState& m, SorvexGroupReader* wrapper) {
  SorvexRomReader r;
  return SorvexMachineTables(&r, wrapper, reader, m.machine);
}

// From 180 down to 1, each frame runs two pre-race steps per machine. The frame that brings the
// counter to 0 also launches everyone, and racing begins with the next tick.
void countdown_frame(SorvexVersusSession* w) {
  const uint32_t n = SorvexVersusPlayers(w);
  if (w->countdown <= 180) {
    for (uint32_t p = 0; p < n; p++) {
      SorvexGroupReader wrapper;
      const SorvexRomReader r = tables_of(w->reader, w->machines[p].state, &wrapper);
      SorvexActorPreRace(&w->machines[p].state, r);
      SorvexActorPreRace(&w->machines[p].state, r);
    }
  }
  if (w->countdown > 0) w->countdown--;
  if (w->countdown != 0) return;
  w->race_state = kSorvexRaceRunning;
  for (uint32_t p = 0; p < n; p++) SorvexActorLaunch(&w->machines[p].state);
}

// Counts laps by two conditions together: a crossing of the line and enough checkpoint progress in
// balance. The crossing may come slightly before the last checkpoint step, so it is held as
// pending while the machine stays on the line tiles. Its tick, not the later one, becomes the lap
// time.
void lap_step(SorvexVersusSession* w, SorvexVersusMachine& m, int step) {
  SorvexMachineState& st = m.state;
  // Contacts with machines and traffic run after racing_frame's own retirement test, so the bit is
  // tested again before a lap can count.
  if (st.out_of_control & kRetired) {
    m.finish_state = kSorvexFinishRetired;
    m.finish_tick = w->race_tick;
    clear_inputs(&st);
    return;
  }
  // A lap is n + 1 checkpoints, and balance is held within six laps either way. With n = 39 the
  // limit is 240.
  const int32_t n = w->wram[kLastCheckpoint], limit = 6 * n + 6;
  m.balance += step;
  if (m.balance > limit) m.balance = limit;
  if (m.balance < -limit) m.balance = -limit;
  const int crossing = SorvexActorCrossFinish(&st, w->wram);
  // A negative crossing, or leaving the line tiles without a new crossing, cancels a pending lap.
  if (crossing < 0 || (crossing == 0 && !line_tiles(st, w->wram))) {
    m.pending_tick = 0;
    return;
  }
  if (crossing > 0) {
    // The first crossing only starts lap 1 and discards the progress made on the way to the line.
    if (!m.armed) {
      m.armed = 1;
      m.balance = 0;
      st.lap = 1;
      return;
    }
    // Reaching n is enough to hold a crossing, but the lap needs more than n. With n = 39, a
    // crossing at 39 waits; the step to 40 completes the lap and leaves balance 0.
    if (m.balance < n) return;
    m.lap_line = st;
    m.pending_tick = w->race_tick;
  }
  // Tick 0 can mean "nothing pending" because race_tick is at least 1 in any racing frame.
  if (m.pending_tick == 0 || m.balance <= n) return;
  const uint64_t t = m.pending_tick;
  m.pending_tick = 0;
  m.balance -= n + 1;
  // lap_start_tick is 0 after a reset, so the first lap also includes the run from the launch to
  // the line.
  m.lap_times[m.laps] = t - m.lap_start_tick;
  m.lap_start_tick = t;
  m.laps++;
  st.lap = static_cast<uint8_t>(m.laps + 1);
  if (m.laps == 5) {
    m.boost_notice = 0;
    // The state saved at the crossing replaces the current one, so frames spent waiting for the
    // last checkpoint do not alter the result. The lap number and cleared inputs must be set after
    // this copy, or it would overwrite them.
    st = m.lap_line;
    m.finish_state = kSorvexFinishDone;
    m.finish_tick = t;
    st.lap = 6;
    clear_inputs(&st);
    return;
  }
  m.boost_notice = st.boosts < 3 ? 1 : 0;
  st.boost_grant = 1;  // the input step grants the boost next frame
}

// One racing frame; false when the traffic step failed.
bool racing_frame(SorvexVersusSession* w) {
  // The order of steps is fixed: machine ticks, machine contacts, traffic, traffic contacts,
  // mines, laps. Each stage tests finish_state anew because an earlier one may have ended a
  // machine's race.
  const uint32_t n = SorvexVersusPlayers(w);
  const uint8_t frame = static_cast<uint8_t>(w->frame);
  w->race_tick++;
  // Each machine's tick fills its own mine record; the records are committed to wram only after
  // the traffic has moved and made its contacts.
  memset(w->mines, 0, sizeof w->mines);
  int steps[4] = {};
  for (uint32_t p = 0; p < n; p++) {
    SorvexVersusMachine& m = w->machines[p];
    if (m.finish_state != kSorvexFinishRacing) {
      clear_inputs(&m.state);
      continue;
    }
    steps[p] = SorvexActorTick(&m.state, w->wram, w->reader, frame, &w->mines[p]);
    if (m.state.out_of_control & kRetired) {
      m.finish_state = kSorvexFinishRetired;
      m.finish_tick = w->race_tick;
    }
  }
  w->contact_level = 0;
  for (uint32_t i = 0; i < 6; i++) {
    const uint32_t a = kPairs[i][0], b = kPairs[i][1];
    if (b >= n) continue;
    if (w->machines[a].finish_state != kSorvexFinishRacing || w->machines[b].finish_state != kSorvexFinishRacing) {
      // A pair with a machine out of the race loses its stored contact value, so nothing carries
      // over from earlier frames.
      w->pairs[i] = 0;
      continue;
    }
    SorvexActorResolveContact(&w->machines[a].state, &w->machines[b].state, w->reader, &w->pairs[i]);
    if (w->pairs[i] > w->contact_level) w->contact_level = w->pairs[i];
  }
  // The traffic step receives copies of all machines, finished ones included. Changes to the real
  // machines come from SorvexTrafficContact, which runs for racing ones alone.
  SorvexMachineState copies[4] = {};
  for (uint32_t p = 0; p < n; p++) copies[p] = w->machines[p].state;
  // On failure the frame ends here, with its ticks already counted but no mines committed and no
  // laps stepped.
  if (!SorvexTrafficTickPlayers(&w->traffic, w->wram, copies, n, frame, w->reader)) return false;
  for (uint32_t p = 0; p < n; p++)
    if (w->machines[p].finish_state == kSorvexFinishRacing)
      SorvexTrafficContact(&w->traffic, p, &w->machines[p].state, w->reader);
  SorvexTrafficDescribe(&w->traffic, w->traffic_view);
  for (uint32_t p = 0; p < n; p++) SorvexActorCommitMine(w->wram, &w->mines[p]);
  for (uint32_t p = 0; p < n; p++)
    if (w->machines[p].finish_state == kSorvexFinishRacing) lap_step(w, w->machines[p], steps[p]);
  if (SorvexVersusRaceComplete(w->machines, n)) finish_race(w);
  return true;
}

}  // namespace

// Gives 0 for a null session, so loops over players simply do not run, and caps the count at 4,
// the size of the per-player arrays used here.
uint32_t SorvexVersusPlayers(const SorvexVersusSession* w) {
  const uint32_t n = w ? w->key[6] : 0;
  return n > 4 ? 4 : n;
}

// Returns null if a check or the allocation fails; otherwise the caller owns the session and
// releases it with SorvexVersusDestroy. All checks precede the allocation, so a refusal has
// nothing to release.
SorvexVersusSession* SorvexVersusCreate(SorvexVersusKey key, const uint8_t* wram, const SorvexMachineState* spawns,
                                        const SorvexRomReader& reader) {
  const uint32_t n = key_players(key);
  if (key_course(key) == 0xFFFF || n < 2 || n > 4) return nullptr;
  for (uint32_t p = 0; p < n; p++)
    if (key_machine(key, p) >= kSorvexMachineCount) return nullptr;
  if (!wram || !spawns || !reader.read || reader.flags >= 16) return nullptr;
  for (uint32_t p = 0; p < n; p++) {
    const SorvexMachineState& s = spawns[p];
    if (!SorvexMachineAvailable(reader, key_machine(key, p))) return nullptr;
    // Position, heading and checkpoint must be in range; the loop below also refuses two players
    // on the same spot.
    if (s.x >= 8192 || s.y >= 4096 || s.heading > 0xBFFF || s.checkpoint > wram[kLastCheckpoint]) return nullptr;
    for (uint32_t o = 0; o < p; o++)
      if (spawns[o].x == s.x && spawns[o].y == s.y) return nullptr;
  }
  SorvexVersusSession* w = static_cast<SorvexVersusSession*>(calloc(1, sizeof(SorvexVersusSession)));
  if (!w) return nullptr;
  // The key is stored low byte first. Byte 6 then takes the resolved count, so a key count of 0 is
  // stored as 2, where SorvexVersusPlayers reads it.
  for (uint32_t i = 0; i < 8; i++) w->key[i] = static_cast<uint8_t>(key >> (8 * i));
  w->key[6] = static_cast<uint8_t>(n);
  w->key[7] = 0;
  w->reader = reader;
  memcpy(w->wram, wram, kSorvexWramSize);
  memcpy(w->pristine, wram, kSorvexWramSize);
  for (uint32_t p = 0; p < n; p++) {
    SorvexMachineState& s = w->spawn[p];
    // Only position, heading, checkpoint and route come from the caller's record; everything else
    // starts at zero or is set here.
    s = SorvexMachineState{};
    s.x = spawns[p].x;
    s.y = spawns[p].y;
    s.heading = s.direction = spawns[p].heading;
    s.checkpoint = spawns[p].checkpoint;
    s.route = spawns[p].route;
    s.machine = static_cast<uint8_t>(key_machine(key, p));
    s.energy = 2048;
    SorvexGroupReader wrapper;
    const SorvexRomReader r = tables_of(reader, s, &wrapper);
    const uint32_t slot = SorvexMachineSlot(s.machine);
    s.speed_row = SorvexRomRead8(r, 0x00FA79 + slot);
    s.steer_row = SorvexRomRead8(r, 0x00FA7D + slot);
    SorvexActorCheckpointInitialize(&s, w->wram);
  }
  // Must come last: it builds the machines from the spawns and wram from the pristine image.
  reset_race(w);
  return w;
}

void SorvexVersusDestroy(SorvexVersusSession* w) { free(w); }

// Accepted only while waiting and before the first frame. SorvexTrafficInit works on wram, so the
// result is copied to pristine; without that, reset_race would undo it here and at every rematch.
bool SorvexVersusEnableTraffic(SorvexVersusSession* w, const uint8_t* guest_wram) {
  if (!w || w->race_state != kSorvexRaceWaiting || w->frame != 0) return false;
  const int ok = SorvexTrafficInit(&w->traffic, w->wram, guest_wram, w->reader);
  memcpy(w->pristine, w->wram, sizeof w->pristine);
  reset_race(w);
  return ok == 1;
}

const SorvexVersusSession* SorvexVersusCompleted(const SorvexVersusSession* w) { return w; }
const uint8_t* SorvexVersusWorld(const SorvexVersusSession* w) { return w ? w->wram : nullptr; }

// A player may withdraw while the race is still waiting. The countdown starts once every bit is
// set, mask 3 for two players and 15 for four.
SorvexVersusSession* SorvexVersusReady(SorvexVersusSession* w, uint32_t player, bool ready) {
  const uint32_t n = SorvexVersusPlayers(w);
  if (!w || player >= n || w->race_state != kSorvexRaceWaiting) return w;
  w->ready = static_cast<uint8_t>(ready ? w->ready | 1u << player : w->ready & ~(1u << player));
  if (w->ready != (1u << n) - 1) return w;
  for (uint32_t p = 0; p < n; p++) clear_inputs(&w->machines[p].state);
  w->race_state = kSorvexRaceCountdown;
  return w;
}

void SorvexVersusPause(SorvexVersusSession*) {}

void SorvexVersusResume(SorvexVersusSession* w) {
  if (!w) return;
  // Buttons latched before the pause are dropped, so they do not act on the first frame after it.
  for (uint32_t p = 0; p < SorvexVersusPlayers(w); p++) clear_inputs(&w->machines[p].state);
  w->suspended = 0;
}

// Returns 1 when a frame ran, and 0 when none was due or the traffic step failed. The frame
// counter covers countdown and race, while race_tick counts racing frames alone.
int SorvexVersusTick(SorvexVersusSession* w, const int16_t inputs[4]) {
  if (!w || !inputs || w->suspended || w->race_state == kSorvexRaceWaiting || w->race_state == kSorvexRaceFinished)
    return 0;
  const uint32_t n = SorvexVersusPlayers(w);
  for (uint32_t p = 0; p < n; p++) SorvexActorLatch(&w->machines[p].state, static_cast<uint16_t>(inputs[p]));
  w->frame++;
  if (w->race_state == kSorvexRaceCountdown) {
    countdown_frame(w);
    return 1;
  }
  return racing_frame(w) ? 1 : 0;
}

// One plus the number of players ahead, so equal finish ticks share a rank: 100, 100 and 120 give
// 1, 1 and 3. A null session or unknown player gives 0.
uint32_t SorvexVersusRank(const SorvexVersusSession* w, uint32_t player) {
  const uint32_t n = SorvexVersusPlayers(w);
  if (player >= n) return 0;
  uint32_t rank = 1;
  for (uint32_t o = 0; o < n; o++)
    if (o != player && ahead(w, o, player)) rank++;
  return rank;
}

// 0 means no winner, 1 to 4 the player number, and 5 a shared first place. Retired machines never
// win, even at rank 1.
uint8_t SorvexVersusResultsWinner(const SorvexVersusSession* w) {
  uint32_t first = 0, count = 0;
  for (uint32_t p = 0; p < SorvexVersusPlayers(w); p++)
    if (w->machines[p].finish_state != kSorvexFinishRetired && SorvexVersusRank(w, p) == 1) {
      first = p;
      count++;
    }
  if (count == 0) return 0;
  return count > 1 ? 5 : static_cast<uint8_t>(first + 1);
}

// Finished machines still count as standing, so one finisher and one racer go on, while a
// retirement in a two-player race ends it at once.
bool SorvexVersusRaceComplete(const SorvexVersusMachine* machines, uint32_t count) {
  if (!machines) return true;
  uint32_t racing = 0, standing = 0;
  for (uint32_t p = 0; p < count && p < 4; p++) {
    racing += machines[p].finish_state == kSorvexFinishRacing;
    standing += machines[p].finish_state != kSorvexFinishRetired;
  }
  return racing == 0 || standing < 2;
}

// Retires whoever is still racing, so only machines that already finished can win; with none, the
// winner is 0.
void SorvexVersusEndRace(SorvexVersusSession* w) {
  if (!w || w->race_state == kSorvexRaceWaiting || w->race_state == kSorvexRaceFinished) return;
  for (uint32_t p = 0; p < SorvexVersusPlayers(w); p++) {
    SorvexVersusMachine& m = w->machines[p];
    if (m.finish_state != kSorvexFinishRacing) continue;
    m.finish_state = kSorvexFinishRetired;
    m.finish_tick = w->race_tick;
  }
  w->contact_level = 0;
  finish_race(w);
}

// Accepted only after a finished race, whereas SorvexVersusRestart resets from any state.
bool SorvexVersusRematch(SorvexVersusSession* w) {
  if (!w || w->race_state != kSorvexRaceFinished) return false;
  reset_race(w);
  return true;
}

bool SorvexVersusRestart(SorvexVersusSession* w) {
  if (!w) return false;
  reset_race(w);
  return true;
}

// Reports the nearest racing machine with positive depth. The output is cleared first, so an early
// return or no match leaves it empty.
void SorvexVersusRearWarning(SorvexRearWarning* out, const SorvexVersusSession* w, uint32_t player,
                             const SorvexRomReader& reader) {
  if (!out) return;
  *out = SorvexRearWarning{};
  const uint32_t n = SorvexVersusPlayers(w);
  if (!w || w->race_state != kSorvexRaceRunning || player >= n || !reader.read ||
      w->machines[player].finish_state != kSorvexFinishRacing)
    return;
  const uint32_t threshold = SorvexRomRead16(reader, 0x02FBC2);
  uint32_t best = threshold;
  for (uint32_t o = 0; o < n; o++) {
    if (o == player || w->machines[o].finish_state != kSorvexFinishRacing) continue;
    SorvexProjection p;
    SorvexActorProject(&p, &w->machines[player].state, &w->machines[o].state, reader);
    if (p.depth <= 0) continue;
    // Squared distance in units of 8: depth 80 and lateral -24 give 10 and 3, so 109. It must be
    // below the ROM threshold, then below the best so far; a tie keeps the lower player.
    const uint32_t d8 = static_cast<uint32_t>(p.depth / 8), l8 = static_cast<uint32_t>((p.lateral < 0 ? -p.lateral : p.lateral) / 8);
    const uint32_t d = d8 * d8 + l8 * l8;
    if (d >= best) continue;
    best = d;
    // The marker is centred on 128 and held within 16 to 240: lateral -24 gives 32, and lateral 50
    // gives 328, cut to 240.
    int32_t marker = 4 * p.lateral + 128;
    marker = marker < 16 ? 16 : (marker > 240 ? 240 : marker);
    *out = SorvexRearWarning{1, static_cast<uint32_t>(marker), d};
  }
}
