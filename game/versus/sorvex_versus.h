// The native versus race: one world record holding the course's work RAM
// (live and as captured), one record per player, the race clocks and
// state, the traffic machines and the ROM reader. Its life cycle
// (create, ready, countdown, race, results, rematch, restart), the fixed
// per-frame order, lap and finish rules, ranks and the rear warning live
// here, and so do the "SVVS010" save image and the world digest, which
// code the same field stream. Plain data: rollback saves, restores and
// re-simulates it, so nothing a later frame depends on lives outside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_traffic.h"
#include "game/versus/versus.h"

struct SorvexVersusMachine {
  SorvexMachineState state;
  SorvexMachineState lap_line;  // as it crossed the line with a full lap behind it
  uint64_t finish_tick;
  uint64_t lap_start_tick;
  uint64_t lap_times[5];
  uint64_t pending_tick;  // a line crossing waiting for the checkpoint count (0 none)
  int32_t balance;        // checkpoint steps since the last counted lap
  uint8_t finish_state;   // kSorvexFinish*
  uint8_t laps;
  uint8_t armed;          // crossed the line once (the start)
  uint8_t boost_notice;
};
static_assert(sizeof(SorvexVersusMachine) == 344);
static_assert(offsetof(SorvexVersusMachine, laps) == 341);

enum : uint8_t { kSorvexFinishRacing = 0, kSorvexFinishDone = 1, kSorvexFinishRetired = 2, kSorvexFinishStopped = 3 };
enum : uint8_t { kSorvexRaceWaiting = 0, kSorvexRaceCountdown = 1, kSorvexRaceRunning = 2, kSorvexRaceFinished = 3 };

constexpr uint32_t kSorvexCountdown = 248;

struct SorvexVersusSession {
  uint8_t key[8];  // course (16 bits), machines of players 1-4, player count, spare
  SorvexVersusMachine machines[4];
  SorvexMineRecord mines[4];
  SorvexTrafficMachine traffic_view[kSorvexTrafficMachines];
  uint64_t frame;
  uint64_t race_tick;
  uint32_t countdown;
  uint8_t race_state;
  uint8_t suspended;
  uint8_t ready;
  uint8_t contact_level;
  uint8_t winner;  // 1-4, 5 shared rank 1, 0 none
  uint8_t pairs[6];
  SorvexMachineState spawn[4];
  uint8_t wram[kSorvexWramSize];
  uint8_t pristine[kSorvexWramSize];
  SorvexRomReader reader;
  SorvexTraffic traffic;
};
// The shell reads these through SorvexVersusCompleted.
static_assert(offsetof(SorvexVersusSession, machines) == 8);
static_assert(offsetof(SorvexVersusSession, frame) == 0x7B0);
static_assert(offsetof(SorvexVersusSession, race_tick) == 0x7B8);
static_assert(offsetof(SorvexVersusSession, race_state) == 0x7C4);
static_assert(offsetof(SorvexVersusSession, suspended) == 0x7C5);

struct SorvexRearWarning {
  uint32_t active;
  uint32_t marker_x;
  uint32_t distance2;
};

// `spawns` holds one record per player (x, y, heading, checkpoint, route).
SorvexVersusSession* SorvexVersusCreate(SorvexVersusKey key, const uint8_t* wram, const SorvexMachineState* spawns,
                                        const SorvexRomReader& reader);
void SorvexVersusDestroy(SorvexVersusSession* world);
bool SorvexVersusEnableTraffic(SorvexVersusSession* world, const uint8_t* guest_wram);
const uint8_t* SorvexVersusWorld(const SorvexVersusSession* world);
SorvexVersusSession* SorvexVersusReady(SorvexVersusSession* world, uint32_t player, bool ready);
void SorvexVersusPause(SorvexVersusSession* world);
void SorvexVersusResume(SorvexVersusSession* world);
int SorvexVersusTick(SorvexVersusSession* world, const int16_t inputs[4]);
uint32_t SorvexVersusRank(const SorvexVersusSession* world, uint32_t player);
// The winner the results rule gives: the only rank-1 machine among those
// not retired, 5 when several share rank 1, 0 when all retired.
uint8_t SorvexVersusResultsWinner(const SorvexVersusSession* world);
bool SorvexVersusRaceComplete(const SorvexVersusMachine* machines, uint32_t count);
void SorvexVersusEndRace(SorvexVersusSession* world);
bool SorvexVersusRematch(SorvexVersusSession* world);
bool SorvexVersusRestart(SorvexVersusSession* world);
void SorvexVersusRearWarning(SorvexRearWarning* out, const SorvexVersusSession* world, uint32_t player,
                             const SorvexRomReader& reader);
uint32_t SorvexVersusPlayers(const SorvexVersusSession* world);

// ---- Save image and digest -------------------------------------------------------
uint32_t SorvexVersusSaveSize();
bool SorvexVersusSave(const SorvexVersusSession* world, uint8_t* buffer, uint32_t size);
// Null unless the image is whole, valid and matches `key` (when given).
SorvexVersusSession* SorvexVersusDecode(const uint8_t* image, uint32_t size, const SorvexRomReader& reader,
                                        const SorvexVersusKey* key);
bool SorvexVersusRestore(SorvexVersusSession* world, const uint8_t* image, uint32_t size, const SorvexVersusKey* key);
// Checks a world's fields (the rules a decoded image must pass).
bool SorvexVersusValid(const SorvexVersusSession* world);
