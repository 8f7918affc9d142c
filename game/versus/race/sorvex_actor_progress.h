// Checkpoint progress of a machine: the side checks against the ring of
// checkpoints that yield the frame's checkpoint step, the wrong-way flag,
// the direction assist of airborne and spinning machines, the route switch,
// the finish-line half and the jump check that starts a recovery.
#pragma once
#include <cstdint>

#include "game/versus/race/sorvex_actor.h"

// Loads the current checkpoint (byte 116) and the one before it.
void SorvexActorCheckpointInitialize(SorvexMachineState* state, const uint8_t* wram);
// +1 passed forward, -1 fell back behind the previous checkpoint, 0 neither
// (always 0 while recovering). `reader` is the machine's group reader.
int SorvexActorProgressTick(SorvexMachineState* state, const uint8_t* wram, const SorvexRomReader& reader,
                            uint8_t frame);
// +1 over the finish line forward, -1 backward, 0 none.
int SorvexActorCrossFinish(SorvexMachineState* state, const uint8_t* wram);
void SorvexActorRecoveryTrigger(SorvexMachineState* state, const uint8_t* wram, const SorvexRomReader& reader);
