// The machine's shared rules (scratch reset, damage) and the driving steps:
// boost, steering position, input, turn rate, drift, dash plates, target
// speed, grip, spin, speed, heading and direction, velocity, wind and
// movement. Every constant a machine differs by is read from ROM through its
// group reader each time it is needed.
#include "game/versus/race/sorvex_actor.h"

#include "game/versus/race/sorvex_actor_internal.h"

using namespace sorvex_actor;

namespace {

// Energy drained by a pack boost every eighth frame, by (profile - 1) x 4 + slot.
const uint8_t drain[12] = {23, 21, 19, 23, 22, 21, 23, 20, 22, 17, 22, 21};

// Control-bit groups.
constexpr uint8_t kAccelerate = 0x80, kForced = 0x40, kBrake = 0x20, kCoast = 0x10;

// The two highest bits are accelerate and forced, so one comparison covers both: 0x40 counts and
// 0x3F does not. Masking control with 0x3F therefore turns off either kind of drive.
bool accelerating(const SorvexMachineState* m) { return m->control >= kForced; }

// A loss never takes the speed below 0.
void lose_speed(SorvexMachineState* m, SorvexActorScratch* s, uint32_t loss) {
  // An equal loss also lands here. With speed 20 and loss 24 the machine stops, and turn and
  // new_speed are cleared too, since SorvexActorSpeed can return without writing turn again.
  if (loss >= m->speed) {
    m->speed = 0;
    s->turn = 0;
    s->new_speed = 0;
    return;
  }
  m->speed = static_cast<uint16_t>(m->speed - loss);
}

}  // namespace

// Clears everything, then sets three defaults that hold until SorvexActorTopSpeed replaces them
// with ROM values.
void SorvexActorScratchReset(SorvexActorScratch* scratch) {
  *scratch = SorvexActorScratch{};
  scratch->pull = 24;
  scratch->coast_loss = 4;
  scratch->over_loss = 24;
}

// Records the lap at this moment. The out_of_control bit also ends the boost drain in
// SorvexActorEnergyBoost.
void SorvexActorDestroy(SorvexMachineState* m) {
  m->out_of_control |= 0x40;
  m->destruction = 6;
  m->lap_at_destruction = m->lap;
}

// Energy is a signed value in an unsigned field, and the sign is tested before the subtraction.
// With energy 100, a hit of 150 leaves -50 and does not destroy the machine; the next call does,
// even with damage 0.
void SorvexActorDamage(SorvexMachineState* m, uint16_t damage) {
  if (m->energy & 0x8000) {
    SorvexActorDestroy(m);
    return;
  }
  const int32_t before = s16(m->energy);
  m->energy = static_cast<uint16_t>(m->energy - damage);
  // Raised only on the way down through 512: 520 to 510 sets it, 510 to 500 does not.
  if (before >= 512 && s16(m->energy) < 512) m->status |= 0x40;
}

// ---- Boost and input -----------------------------------------------------------

void SorvexActorEnergyBoost(SorvexMachineState* m, const SorvexRomReader& r) {
  const uint32_t profile = SorvexMachineProfile(r, m->machine);
  if (profile == 0) return;
  if (m->lap > 1) {
    // Profile 2 is also considered during a boost, the others only outside one. The grant is a
    // request: SorvexActorInputAction turns it into a stored boost, and not before the running
    // boost has ended.
    if (profile == 2 || !(m->motion & 0x08)) {
      if (s16(m->energy) <= 0) {
        m->boosts = 0;
      } else if (m->boosts < 3 && m->boost_grant == 0) {
        m->boost_grant = 1;
      }
    }
    if (m->lap > 5) return;
  }
  // Drains only while bit 0x08 is set with both dash bits clear, and only when the timer is a
  // multiple of 8.
  if ((m->motion & 0x38) != 0x08 || m->out_of_control || (m->recovery & 0x80) || (m->boost_timer & 7)) return;
  // Profile 2 in slot 1 reads entry (2 - 1) x 4 + 1 = 5, which is 21.
  const uint8_t d = drain[(profile - 1) * 4 + slot_of(m)];
  // The sign is tested first because a negative energy looks large as unsigned and would pass the
  // second test. A timer of 1 makes the next SorvexActorInputAction end the boost.
  if (s16(m->energy) < 0 || m->energy < d) {
    m->boost_timer = 1;
    m->energy = 0;
  } else {
    m->energy = static_cast<uint16_t>(m->energy - d);
  }
}

void SorvexActorInputAction(SorvexMachineState* m, const SorvexRomReader& r) {
  // Control is rebuilt from nothing on each call, so the steps that add steering bits or force the
  // drive must come later in the frame.
  m->control = 0;
  if (m->motion & 0x08) {
    if (--m->boost_timer == 0) {
      m->motion &= ~0x08;
    } else {
      m->events |= 0x40;
    }
  } else {
    // A grant is used up even when three boosts are already stored, which is the most that can be
    // held.
    if (m->boost_grant) {
      m->boost_grant--;
      if (m->boosts != 3) m->boosts++;
    }
    if (m->pressed & kSorvexInputA) {
      if (m->boosts) {
        m->motion |= 0x08;
        m->boosts--;
        // A stock boost's timer wraps from 0: it runs 256 frames.
        m->boost_timer = is_pack(m, r) ? 150 : 0;
      } else if (!m->exhaust_marker) {
        m->buzzer = 16;
      }
    }
  }
  // SorvexActorTopSpeed shifts these two bits down to choose one of four pull values: none gives
  // 0, Down 1, Up 2 and both 3.
  if (airborne(m)) {
    if (m->held & kSorvexInputUp) m->control |= 0x08;
    if (m->held & kSorvexInputDown) m->control |= 0x04;
  }
  // Braking wins when the accelerator is held as well, and it resets engine, so the next throttle
  // counts as a new start.
  if (m->held & (kSorvexInputX | kSorvexInputY)) {
    m->control |= kBrake;
    m->engine = 0;
  } else if (m->held & kSorvexInputB) {
    m->control |= kAccelerate;
    // Engine stays non-zero while the throttle is held, so the start assist is considered once per
    // press, and given only on the ground at or below the slot's ROM speed.
    if (m->engine == 0) {
      m->engine = 0x80;
      if (!airborne(m) && m->speed <= SorvexRomRead16(r, 0x00FAA1 + 2 * slot_of(m))) m->grip_assist = 1;
    }
  } else {
    m->engine = 0;
  }
}

// ---- Steering ---------------------------------------------------------------------

void SorvexActorTurnStage(SorvexMachineState* m) {
  const uint16_t left_right = kSorvexInputLeft | kSorvexInputRight;
  if (m->pressed & left_right) {
    m->steering_rate = 256;
    if (m->pose & 0x80) {
      // Out of a side drift the wheel snaps to the near lock.
      if ((m->pose & 1) && (m->pressed & kSorvexInputRight) && m->steering < 3584) {
        m->steering = 3584;
        if (!(m->held & kSorvexInputR)) return;
      } else if (!(m->pose & 1) && (m->pressed & kSorvexInputLeft) &&
                 static_cast<uint16_t>(m->steering - 256) > 0xF1FF) {
        m->steering = static_cast<uint16_t>(-3584);
        if (!(m->held & kSorvexInputL)) return;
      }
    }
  }
  const int32_t position = s16(m->steering);
  // With nothing held the wheel returns 256 per call and stops exactly at the centre: 300, 44, 0.
  if (!(m->held & left_right)) {
    m->steering_rate = 256;
    m->steering = static_cast<uint16_t>(position > 0 ? (position > 256 ? position - 256 : 0)
                                                     : (position < -256 ? position + 256 : 0));
    return;
  }
  // Right wins when both directions are held. The sign then lets one set of rules serve both
  // sides.
  const bool left = (m->held & kSorvexInputLeft) && !(m->held & kSorvexInputRight);
  const int32_t sign = left ? -1 : 1;
  const int32_t limit = sign * ((m->held & (left ? kSorvexInputL : kSorvexInputR)) ? 4096 : 3584);
  const int32_t beyond = sign * (position - limit);  // > 0 past the lock
  // Reached when the shoulder button is let go beyond the normal lock: 4096 goes back to 3840 and
  // then 3584.
  if (beyond > 0) {
    m->steering = static_cast<uint16_t>(position - sign * 256);
  } else if (beyond < 0) {
    // The step grows by 30 per call while the direction is held: from the centre the wheel reaches
    // 256, then 542, then 858, and is cut off at the lock.
    int32_t next = position + sign * static_cast<int32_t>(m->steering_rate);
    if (sign * (next - limit) > 0) next = limit;
    m->steering = static_cast<uint16_t>(next);
    m->steering_rate = static_cast<uint16_t>(m->steering_rate + 30);
  }
}

// Works from the signed high byte of the steering, so full lock at 3584 counts as 14 and at -3584
// as -14. Speed selects table entries in steps of 128.
static void turn_performance(SorvexMachineState* m, const SorvexRomReader& r, bool icy) {
  const int32_t s = static_cast<int8_t>(hi(m->steering));
  const uint32_t v = m->speed >> 7;
  const uint32_t slot = slot_of(m);
  const bool pack = is_pack(m, r);
  if (s != 0) {
    const uint32_t a = s < 0 ? -s : s;
    if (icy) {
      // On ice the rate depends on the wheel alone: 14 x 28 = 392 at any speed.
      m->turn_rate = static_cast<uint16_t>(a * 28);
    } else {
      uint32_t t;
      if (pack) {
        // Each slot has 30 entries, and the cap at 29 keeps a high speed from reading into the
        // next slot's row.
        t = SorvexRomRead8(r, 0x02C9AB + (v < 29 ? v : 29) + 30 * slot);
      } else if (v < 18) {
        t = SorvexRomRead8(r, 0x02C9AB + ((v + m->steer_row) & 0xFF));
      } else {
        t = SorvexRomRead8(r, 0x02C9F7 + v);
      }
      // A wheel at 14 with a table value of 20 gives 140.
      m->turn_rate = static_cast<uint16_t>((a * t) >> 1);
    }
    m->control |= s > 0 ? 0x01 : 0x02;
    return;
  }
  m->turn_rate = 0;
  if (m->control & kCoast) return;
  const bool l = m->held & kSorvexInputL, rr = m->held & kSorvexInputR;
  // Both shoulders together cancel out, just like neither.
  if (l == rr) return;
  // A shoulder slides the machine sideways against its heading.
  const uint32_t d = units_diff(hi(m->direction), hi(m->heading));
  const int32_t push = icy ? 1280 : 16 * SorvexRomRead8(r, (pack ? 0x02CA23 : 0x02CA18) + v);
  if (l) {
    // The left slide is withheld for a difference of 96 to 185, the right one for 6 to 95, though
    // the effect is set either way. Assist value 2 leaves bit 0 clear, the bit SorvexActorGrip
    // tests for its stronger rule.
    if (d < 96 || d > 185) {
      m->grip_assist = 2;
      m->direction = angle_add(m->direction, -push);
    }
    m->effect = 32;
  } else {
    if (d < 6 || d > 95) {
      m->grip_assist = 2;
      m->direction = angle_add(m->direction, push);
    }
    m->effect = 33;
  }
}

void SorvexActorCourseTurnPerformance(SorvexMachineState* m, const SorvexRomReader& r, const uint8_t* wram) {
  // All three conditions are needed: the course bit in work RAM, contact with the ground and the
  // surface flag.
  const bool icy = (wram[0x2410] & 1) && !airborne(m) && (m->surface_flags & 0x08);
  turn_performance(m, r, icy);
}

void SorvexActorTurnPerformance(SorvexMachineState* m, const SorvexRomReader& r) { turn_performance(m, r, false); }

// Must run before SorvexActorGrip and SorvexActorSpeed, which take the angle between heading and
// direction from drift.
void SorvexActorSlide(SorvexMachineState* m) {
  m->drift = static_cast<uint8_t>(units_fold(hi(m->heading), hi(m->direction)));
}

// Bit 0x10 marks the push itself and 0x20 the whole dash, including the run-out after it. It
// changes control, so it belongs after the input step and before SorvexActorTopSpeed.
void SorvexActorDash(SorvexMachineState* m) {
  if (!(m->motion & 0x10)) {
    // The plate works only when the heading is within 24 units of the checkpoint heading. Travel
    // then snaps to that heading, while the machine's own heading is left alone.
    if ((m->surface_flags & 0x10) && units_fold(hi(m->heading), m->checkpoint_heading) <= 24) {
      m->direction = static_cast<uint16_t>((m->checkpoint_heading % kUnits) << 8);
      m->motion |= 0x30;
    } else {
      if (m->motion & 0x20) {
        m->events |= 0x80;
        // In the run-out the drive stays off until the speed falls below 2304, and then the dash
        // is over.
        if (m->speed >= 2304) {
          m->control &= 0x3F;
        } else {
          m->motion &= ~0x20;
        }
      }
      return;
    }
  }
  m->events |= 0x80;
  // Bit 0x20 stays set here, and that is what starts the run-out on the next call.
  if (m->speed >= 3328) {
    m->speed = 3584;
    m->speed_fraction &= 0xFF00;
    m->motion &= ~0x10;
    m->control &= 0x3F;
  } else {
    // Keeps the steering and pitch bits but drops brake and coast: 0x21 becomes 0xC1. The forced
    // bit makes SorvexActorTopSpeed aim for 3584.
    m->control = static_cast<uint8_t>((m->control & 0x0F) | 0xC0);
  }
}

// ---- Speed ----------------------------------------------------------------------------

void SorvexActorTopSpeed(SorvexMachineState* m, SorvexActorScratch* s, const SorvexRomReader& r) {
  // While the low byte of the timer runs, accelerate, brake and both steering bits are dropped;
  // forced, coast and pitch survive.
  if (m->grip_timer & 0xFF) m->control &= 0x5C;
  const uint32_t slot = slot_of(m);
  const bool pack = is_pack(m, r);
  s->coast_loss = SorvexRomRead8(r, 0x00FAA9 + slot);
  s->over_loss = SorvexRomRead8(r, 0x00FAAD + slot);
  s->pull = SorvexRomRead8(r, 0x009260 + ((m->control >> 2) & 3));
  // The first match wins, so the order is the priority: a boost on a surface with flag 0x80 gets
  // 1536, not the full boost target.
  if (m->control & kForced) {
    s->target = 3584;
  } else if (airborne(m)) {
    s->target = pack ? 2560 : 2304;
  } else if (m->surface_flags & 0x80) {
    s->target = (m->motion & 0x08) ? 1536 : (pack ? 1024 : 768);
  } else if (m->motion & 0x40) {
    s->target = pack ? 2432 : 1920;
  } else if (m->motion & 0x08) {
    s->target = pack ? 2560 : 2304;
  } else {
    uint32_t target = SorvexRomRead16(r, 0x00FA91 + 2 * slot);
    const int32_t energy = s16(m->energy);
    // Below 512 the target falls by the slot's factor for every 8 points missing. Energy 256 with
    // a factor of 4 costs 4 x 32 = 128.
    if (energy <= 511) target -= SorvexRomRead8(r, 0x00FAD5 + 2 * slot) * static_cast<uint32_t>((512 - energy) >> 3);
    s->target = static_cast<uint16_t>(target);
  }
}

// Chooses how far SorvexActorApplyGrip may swing the direction towards the heading in one call.
// The lambdas are the separate rules, and the slot's threshold b splits small drift from large.
void SorvexActorGrip(SorvexMachineState* m, SorvexActorScratch* s, const SorvexRomReader& r) {
  const uint32_t slot = slot_of(m);
  const uint32_t b = SorvexRomRead8(r, 0x00FA81 + slot);
  const uint32_t a = m->drift, v = m->speed;
  const bool accel = accelerating(m);
  auto rule_r = [&] { return static_cast<uint16_t>(256 * SorvexRomRead8(r, 0x00FA85 + slot)); };
  auto rule_c = [&] {
    if (v < SorvexRomRead16(r, 0x00FA99 + 2 * slot)) return uint16_t{640};
    return static_cast<uint16_t>(8 * SorvexRomRead8(r, (a < b ? 0x00FA89 : 0x00FA8D) + slot));
  };
  // The order matters: the start assist beats the airborne value, which beats the slippery
  // surface.
  auto rule_b = [&] {
    if (m->grip_assist & 1) return rule_r();
    if (airborne(m)) return uint16_t{160};
    if ((m->surface_effects & 0x80) && a > 7) return uint16_t{32};
    return rule_c();
  };
  auto rule_a = [&] { return accel ? rule_b() : uint16_t{384}; };
  if (a == 0) {
    // The assist ends as soon as heading and direction agree.
    m->grip_assist = 0;
    s->grip = (b == 0 || accel) ? (airborne(m) ? uint16_t{160} : rule_c()) : uint16_t{384};
  } else if (v > 1279) {
    m->events |= a < b ? 0x20 : 0x40;
    s->grip = a > 39 ? rule_r() : (a < b ? rule_a() : rule_b());
  } else {
    s->grip = a > 39 ? rule_r() : (a >= b ? rule_b() : rule_a());
  }
}

void SorvexActorSpinState(SorvexMachineState* m, SorvexActorScratch* s) {
  if (!(m->motion & 0x40)) {
    s->spin_decay = 32;
    return;
  }
  if (m->speed < 256 || m->spin == 0) {
    m->motion &= ~0x40;
    s->spin_decay = 32;
    return;
  }
  // Overwrites the value from SorvexActorGrip, so this step has to follow that one. With no grip
  // the direction holds while the heading turns.
  s->grip = 0;
  s->spin_decay = 2;
  if (m->spin >= 128) {
    m->events |= 0x80;
    const bool decreasing = m->spin & 0x8000;
    // Steering against the spin stops it sooner.
    if (((m->control & 0x01) && decreasing) || ((m->control & 0x02) && !decreasing)) s->spin_decay = 8;
    // Only after the counter-steering test above may the steering bits go, together with
    // accelerate.
    m->control &= 0x7C;
  }
}

void SorvexActorSpeed(SorvexMachineState* m, SorvexActorScratch* s, const SorvexRomReader& r,
                      uint8_t out_of_control) {
  const uint32_t t = s->target;
  const bool pack = is_pack(m, r);
  bool set_turn = true;
  // On these surface classes neither throttle nor brake has an effect; speed is only worn down to
  // the target.
  if (m->surface_class >= 32) {
    if (m->speed > t) lose_speed(m, s, s->over_loss);
  } else if (!accelerating(m)) {
    if (m->control & kBrake) {
      lose_speed(m, s, SorvexRomRead8(r, (pack ? 0x02CAB6 : 0x02CA96) + (m->speed >> 7)));
    } else if (m->control & kCoast) {
      lose_speed(m, s, 32);
      // An out-of-control machine that coasts keeps the turn already in the scratch, unless
      // lose_speed has just stopped it.
      if (out_of_control) set_turn = false;
    } else {
      lose_speed(m, s, m->speed <= t ? s->coast_loss : s->over_loss);
    }
  } else if (m->speed > t) {
    lose_speed(m, s, s->over_loss);
  } else {
    int32_t gain = 0;
    uint32_t fraction = 0;
    bool table = false;
    uint32_t index = m->speed >> 7;
    if (airborne(m) && m->air_frames < 20) {
      // The first four airborne frames gain nothing, the next sixteen take
      // the table entry of a standing start.
      if (m->air_frames >= 4) {
        table = true;
        index = 0;
      }
      m->air_frames++;
    } else if ((m->motion & 0x08) || (m->control & kForced)) {
      // A pack machine gains 156 and 64/256 per frame, so the low byte carries one extra unit
      // every fourth frame.
      gain = pack ? 156 : 256;
      fraction = pack ? 64 : 0;
    } else if ((m->control & 0x03) && m->speed > 1535 && m->drift > 4) {
      gain = -1;
    } else {
      table = true;
    }
    if (table) {
      uint32_t a;
      if (pack) {
        a = SorvexRomRead8(r, 0x02CA42 + (index < 28 ? index : 28) + 29 * slot_of(m));
      } else {
        const uint32_t overflow = (index != 0 && (m->speed & 0x8000)) ? 1 : 0;
        a = SorvexRomRead8(r, 0x02CA37 + ((index + overflow + m->speed_row) & 0xFF));
      }
      const uint32_t c = SorvexRomRead8(r, kCosMagnitude + m->drift);
      // The table value is scaled by the cosine of the drift: 40 with a magnitude of 255 gives
      // 10,200 >> 9 = 19. Where the cosine is negative the machine slows instead, by 4 for a
      // magnitude of 128.
      gain = SorvexRomRead8(r, kCosSign + m->drift) ? -static_cast<int32_t>((8 * c) >> 8)
                                                     : static_cast<int32_t>((a * c) >> 9);
    }
    const uint32_t low = (m->speed_fraction & 0xFF) + fraction;
    m->speed_fraction = static_cast<uint16_t>((m->speed_fraction & 0xFF00) | (low & 0xFF));
    const uint16_t next = static_cast<uint16_t>(m->speed + gain + (low >> 8));
    // A set top bit is taken as a result below zero: speed 2 with a gain of -4 stops the machine
    // and lines its direction up with the heading.
    if (next & 0x8000) {
      m->speed = 0;
      m->speed_fraction = 0;
      m->direction = m->heading;
    } else {
      m->speed = next;
    }
  }
  s->new_speed = m->speed;
  if (!set_turn) return;
  // A stopped machine cannot turn on the spot.
  uint16_t turn = m->speed ? m->turn_rate : 0;
  if ((m->surface_flags & 0x80) && !airborne(m) && !(m->motion & 0x40)) turn >>= 1;
  s->turn = turn;
}

// ---- Heading and direction ------------------------------------------------------------

void SorvexActorApplySpin(SorvexMachineState* m, SorvexActorScratch* s) {
  // The top bit is the way of turning and the rest the amount. 0x8064 takes 100 off the heading
  // and, with a decay of 2, becomes 0x8062.
  const uint16_t bit = m->spin & 0x8000;
  const uint16_t magnitude = m->spin & 0x7FFF;
  m->heading = angle_add(m->heading, bit ? -static_cast<int32_t>(magnitude) : magnitude);
  const uint16_t left = magnitude > s->spin_decay ? static_cast<uint16_t>(magnitude - s->spin_decay) : 0;
  m->spin = static_cast<uint16_t>(bit | left);
}

// Needs the turn from SorvexActorSpeed and must come before SorvexActorApplyGrip, which closes the
// gap to the new heading.
void SorvexActorTurn(SorvexMachineState* m, SorvexActorScratch* s) {
  if (m->control & 0x01) m->heading = angle_add(m->heading, s->turn);
  if (m->control & 0x02) m->heading = angle_add(m->heading, -static_cast<int32_t>(s->turn));
  s->new_heading = m->heading;
}

void SorvexActorApplyGrip(SorvexMachineState* m, SorvexActorScratch* s) {
  s->new_direction = m->direction;
  if (s->new_speed == 0) {
    m->direction = m->heading;
  } else if ((m->control & 0xC3) && m->grip_timer == 0) {
    // The gap is a wrapped angle, so anything above 0x5FFF is closed the other way round. With a
    // gap of 300 and a grip of 160 the direction moves 160, and the next call covers the remaining
    // 140 by taking the heading itself. With neither drive nor steering the direction stays put.
    const int32_t gap = angle_add(m->heading, -static_cast<int32_t>(m->direction));
    if (gap > 0x5FFF) {
      const int32_t back = kTurn - gap;
      m->direction = s->grip >= back ? m->heading : angle_add(m->direction, -static_cast<int32_t>(s->grip));
    } else if (gap != 0) {
      m->direction = s->grip >= gap ? m->heading : angle_add(m->direction, s->grip);
    }
  }
  s->new_direction = m->direction;
}

// ---- Motion ------------------------------------------------------------------------------

static void split(uint32_t value, uint16_t* integer, uint16_t* fraction) {
  *integer = static_cast<uint16_t>(value >> 16);
  *fraction = static_cast<uint16_t>(value);
}
// The inverse of split: integer word first, then the fraction, as one 16.16 number.
static uint32_t join(const uint16_t* words) { return (static_cast<uint32_t>(words[0]) << 16) | words[1]; }

void SorvexActorVelocity(const SorvexMachineState*, SorvexActorScratch* s, const SorvexRomReader& r) {
  const uint32_t u = hi(s->new_direction);
  const uint32_t v = s->new_speed;
  // The product is already 16.16: speed 2304 with a magnitude of 128 gives 589,824, exactly 9
  // pixels. Negation is done in unsigned arithmetic, so the integer word reads correctly as a
  // signed value.
  uint32_t x = 2 * v * SorvexRomRead8(r, kSinMagnitude + u);
  uint32_t y = 2 * v * SorvexRomRead8(r, kCosMagnitude + u);
  if (SorvexRomRead8(r, kSinSign + u)) x = 0u - x;
  if (!SorvexRomRead8(r, kCosSign + u)) y = 0u - y;  // y grows downwards
  split(x, &s->velocity[0], &s->velocity[1]);
  split(y, &s->velocity[2], &s->velocity[3]);
}

void SorvexActorWind(const SorvexMachineState* m, SorvexActorScratch* s, const SorvexRomReader& r,
                     uint8_t out_of_control) {
  if (out_of_control || m->surface_class || (m->motion & 0x20) || !(m->surface_effects & 0x60)) return;
  const uint32_t w = m->checkpoint_heading + ((m->surface_effects & 0x40) ? 52 : 148);
  // Masking with 0x3E gives an even byte offset into a table of 16-bit words, one for every 8
  // units: 52 becomes 13, then 12.
  const uint32_t index = ((w % kUnits) >> 2) & 0x3E;
  const int32_t wx = s16(SorvexRomRead16(r, 0x09EF92 + index));
  const int32_t wy = s16(SorvexRomRead16(r, 0x09EFC2 + index));
  const uint32_t x = join(&s->velocity[0]) + static_cast<uint32_t>(8 * wx) + (wy < 0 ? 1 : 0);
  const uint32_t y = join(&s->velocity[2]) + static_cast<uint32_t>(8 * wy);
  split(x, &s->velocity[0], &s->velocity[1]);
  split(y, &s->velocity[2], &s->velocity[3]);
}

void SorvexActorStoreVelocity(SorvexMachineState* m, const SorvexActorScratch* s, const SorvexRomReader& r) {
  uint16_t xi = s->velocity[0], xf = s->velocity[1], yi = s->velocity[2], yf = s->velocity[3];
  // Boosting and dashing machines are exempt. The x limit keeps the fraction and the y limit
  // clears it, so 11.5 becomes 9.5 on x but 9.0 on y. The scratch velocity is not changed.
  if (!is_pack(m, r) && !(m->motion & 0x28)) {
    // A stock machine moves at most 9 pixels a frame on an axis.
    if (s16(xi) > 9) xi = 9;
    if (s16(xi) < -9) xi = static_cast<uint16_t>(-9);
    if (s16(yi) > 9 || s16(yi) < -9) {
      yi = static_cast<uint16_t>(s16(yi) > 9 ? 9 : -9);
      yf = 0;
    }
  }
  m->velocity[0] = xi;
  m->velocity[1] = xf;
  m->velocity[2] = yi;
  m->velocity[3] = yf;
}

// The fractions are added in 32 bits so that their carry reaches the pixel position. The masks
// wrap x at 8192 and y at 4096, also for negative velocities: x 2 moved by -3 becomes 8191.
void SorvexActorMove(SorvexMachineState* m) {
  const uint32_t fx = static_cast<uint32_t>(m->x_fraction) + m->velocity[1];
  const uint32_t fy = static_cast<uint32_t>(m->y_fraction) + m->velocity[3];
  m->x_fraction = static_cast<uint16_t>(fx);
  m->y_fraction = static_cast<uint16_t>(fy);
  m->x = static_cast<uint16_t>((m->x + m->velocity[0] + (fx >> 16)) & 0x1FFF);
  m->y = static_cast<uint16_t>((m->y + m->velocity[2] + (fy >> 16)) & 0x0FFF);
}
