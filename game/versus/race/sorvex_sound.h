// Sound cues of the native versus race: once per simulated frame the world
// (phase, countdown, machines' speed, engine, effects, laps, contact and
// retirement) is condensed into one 32-bit word for the APU ports
// $2140-$2143, with an 8-byte state carrying the music command, hold
// counters, the last phase and the laps already announced. Integer code over
// the state and the world only: rollback re-simulates it.
#pragma once
#include <cstdint>

struct SorvexMachineState;
struct SorvexVersusSession;

// 0 music command, 1 effect hold, 2 last phase (0xFF after init),
// 3-6 laps seen per player, 7 lap notice counter.
struct SorvexSoundState {
  uint8_t bytes[8];
};
static_assert(sizeof(SorvexSoundState) == 8);

void SorvexSoundInit(SorvexSoundState* state, uint8_t music_command);
uint32_t SorvexSoundActor(const SorvexMachineState* state);
uint32_t SorvexSoundTick(SorvexSoundState* state, const SorvexVersusSession* world, bool ran);
