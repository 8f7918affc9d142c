// SorvexActorTick: one machine's frame in the cartridge's step order. The
// scratch record and the group reader are locals; nothing is kept between
// frames outside the machine state and work RAM.
#include "game/versus/race/sorvex_actor_tick.h"

#include "game/versus/race/sorvex_actor_progress.h"

void SorvexActorLatch(SorvexMachineState* m, uint16_t input) {
  if (!m) return;
  m->pressed = static_cast<uint16_t>(input & ~m->held);
  m->released = static_cast<uint16_t>(m->held & ~input);
  m->held = input;
}

int SorvexActorTick(SorvexMachineState* m, const uint8_t* wram, const SorvexRomReader& reader, uint8_t frame,
                    SorvexMineRecord* mine) {
  if (!m || !wram) return 0;
  // 1. Every later step reads the machine's own table group.
  SorvexGroupReader wrapper;
  SorvexRomReader r;
  SorvexMachineTables(&r, &wrapper, reader, m->machine);

  // 2-3. Per-frame events, pack energy rules.
  m->landing_effect = 0;
  m->sound_a = 0;
  m->sound_b = 0;
  m->events = 0;
  SorvexActorEnergyBoost(m, r);

  // 4. Surface under the machine (none while it is lifted back).
  if (m->recovery) {
    m->surface_effects = 0;
    m->ramp_stage = 0;
    m->route_plate = 0;
    m->surface_flags = 0;
    m->surface_class = 0;
  } else {
    m->surface_code = SorvexActorSampleSurface(wram, m->x, m->y);
    SorvexActorCourseSurface(m, wram);
    if ((m->motion & 0x81) == 0x80) {
      m->ramp_stage = 0;
      m->surface_class = 0;
    }
  }

  // 5-7. Checkpoints, jump check, pit.
  const int step = SorvexActorProgressTick(m, wram, r, frame);
  if (!m->recovery) SorvexActorRecoveryTrigger(m, wram, r);
  SorvexActorPit(m, r);

  // 8-9. Input, for a machine in control.
  if (!m->out_of_control) {
    if (m->recovery) {
      m->control = 0x10;
    } else {
      SorvexActorTurnStage(m);
      SorvexActorInputAction(m, r);
      SorvexActorCourseTurnPerformance(m, r, wram);
      SorvexActorSpinTrigger(m, wram);
      SorvexActorFailedStart(m);
    }
  }

  // 10-12. Targets of the frame.
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  SorvexActorSlide(m);
  SorvexActorCourseDamage(m, r, wram);
  SorvexActorDash(m);
  SorvexActorTopSpeed(m, &s, r);
  SorvexActorGrip(m, &s, r);
  const uint8_t rules = wram[0x2410];
  if ((rules & 0x01) && !(m->motion & 0x80) && (m->surface_flags & 0x08) && m->drift < 40) {
    m->events |= 0x80;
    s.grip = 544;
  }
  if (rules & 0x04) s.pull = 56;

  // 13. Motion.
  SorvexActorSpinState(m, &s);
  SorvexActorMine(m, r, mine);
  SorvexActorCourseAltitude(m, &s, r, frame, wram);
  SorvexActorSpeed(m, &s, r, m->out_of_control);
  SorvexActorApplySpin(m, &s);
  SorvexActorTurn(m, &s);
  SorvexActorApplyGrip(m, &s);
  SorvexActorVelocity(m, &s, r);
  SorvexActorWind(m, &s, r, m->out_of_control);
  SorvexActorStoreVelocity(m, &s, r);
  SorvexActorMove(m);

  // 14-15. Effects.
  SorvexActorAnimation(m, r);
  if (m->destruction == 0) {
    if (m->out_of_control) {
      SorvexActorSpark(m);
    } else {
      SorvexActorExhaust(m, r);
      if (m->destruction == 0) SorvexActorSpark(m);
    }
  }
  SorvexActorTransientEffects(m);

  // 16. Timers.
  if (m->grip_timer & 0xFF) m->grip_timer--;
  if (m->hit_timer) m->hit_timer--;
  return step;
}
