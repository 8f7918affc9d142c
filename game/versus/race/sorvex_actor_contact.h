// Contact between two machines: the projection of one machine into
// another's view (also used by the rear warning and the sprites), and the
// resolution of a touching pair: damage, spin, speed exchange and the
// lateral push apart.
#pragma once
#include <cstdint>

#include "game/versus/race/sorvex_actor.h"

struct SorvexProjection {
  int32_t lateral;
  int32_t depth;     // negative ahead, positive behind
  int32_t screen_x;  // 128 straight ahead
  uint32_t row;
  uint8_t in_depth_range;
  uint8_t on_screen;
};

// Pair latch values (also the pair's contact result).
enum : uint8_t { kSorvexContactApart = 0, kSorvexContactSide = 1, kSorvexContactHead = 2 };

void SorvexActorProject(SorvexProjection* out, const SorvexMachineState* viewer, const SorvexMachineState* other,
                        const SorvexRomReader& reader);
// Non-zero while the pair is within contact range; `latch` keeps one contact
// from repeating its effects every frame.
int SorvexActorResolveContact(SorvexMachineState* a, SorvexMachineState* b, const SorvexRomReader& reader,
                              uint8_t* latch);
void SorvexActorContactSpeed(SorvexMachineState* rear, SorvexMachineState* front, const SorvexRomReader& reader);
void SorvexActorContactSpin(SorvexMachineState* a, SorvexMachineState* b, const SorvexRomReader& reader,
                            uint32_t side);
void SorvexActorContactLateral(SorvexMachineState* a, SorvexMachineState* b, const SorvexRomReader& reader,
                               uint32_t side, uint32_t distance);
// kind 0 side, 1 head-on; `own` is the machine's group reader.
void SorvexActorDamageContact(SorvexMachineState* state, const SorvexMachineState* other, const SorvexRomReader& own,
                              uint32_t kind);
