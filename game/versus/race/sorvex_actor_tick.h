// The fixed-order machine tick of the native race: the input latch and the
// sixteen steps one machine runs every racing frame. Contact between
// machines is not part of it; the world resolves pairs after all moved.
#pragma once
#include <cstdint>

#include "game/versus/race/sorvex_actor.h"

void SorvexActorLatch(SorvexMachineState* state, uint16_t input);
// Returns the checkpoint step (+1, -1, 0). `frame` is the low byte of the
// world's frame counter; `mine` (may be null) receives a mine this machine
// set off.
int SorvexActorTick(SorvexMachineState* state, const uint8_t* wram, const SorvexRomReader& reader, uint8_t frame,
                    SorvexMineRecord* mine);
