// Start, mines, pit, recovery and effects: the engine rev of the countdown
// and the launch, the stall of an over-revved start, surface spins, mines
// and their craters in the shared course map, the pit that refills energy,
// the recovery that puts a machine back on the course, and the per-frame
// effect state (pose, sparks, exhaust flame, flashes) the presentation reads.
#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_actor_internal.h"

using namespace sorvex_actor;

namespace {

// Damage-flash on/off events by low nibble 1-10: 1 on, 2 off, 0 unchanged.
const uint8_t palette_event[10] = {2, 1, 0, 2, 0, 1, 0, 2, 0, 1};

// The entry belongs to a block that the course map looks up by number, so the new cell shows
// wherever that block number stands in the map.
void set_cell_entry(uint8_t* wram, uint32_t x, uint32_t y, uint16_t cell) {
  const uint32_t at = cell_entry(wram, x, y);
  wram[kSorvexWramBank7F + (at & 0xFFFF)] = static_cast<uint8_t>(cell);
  wram[kSorvexWramBank7F + ((at + 1) & 0xFFFF)] = static_cast<uint8_t>(cell >> 8);
}

// One step of a position towards its target on a ring of `size`; beyond half
// the ring the short way runs across the wrap.
uint16_t approach(uint16_t at, uint16_t target, uint32_t size) {
  const uint32_t mask = size - 1;
  if (at == target) return at;
  const bool below = at < target;
  const uint32_t gap = below ? target - at : at - target;
  // From 10 to 8000 on a ring of 8192 the gap is 7990, so the position steps down to 4, then to
  // 8190 across the wrap, and goes on by the plain branch below.
  if (gap > size / 2) return static_cast<uint16_t>((at + (below ? -6 : 6)) & mask);
  // A gap that fits in one step lands exactly on the target. Overshooting would leave the position
  // swinging around it, and the equality test in SorvexActorRecovery could fail for good.
  if (below) return static_cast<uint16_t>(gap <= 7 ? target : at + 7);
  return static_cast<uint16_t>(gap <= 6 ? target : at - 6);
}

}  // namespace

// ---- Start ------------------------------------------------------------------------------

void SorvexActorPreRace(SorvexMachineState* m, const SorvexRomReader& r) {
  uint32_t rev = m->speed;
  if (m->held >= 0x8000 && m->held <= 0xBFFF) {  // B without Y
    // The rev picks its own gain: 1000 >> 7 adds 7 to the machine's start index, so the step can
    // change as the rev climbs.
    const uint32_t i =
        (SorvexRomRead8(r, 0x00FA79 + slot_of(m)) + (rev >> 7) + ((rev & 0x8000) ? 1 : 0)) & 0xFF;
    rev += SorvexRomRead8(r, (is_pack(m, r) ? 0x02CA42 : 0x02CA37) + i);
    // The cap has to be exactly 2047, the one value that SorvexActorLaunch treats as over-revved.
    if (rev > 2046) rev = 2047;
  } else {
    rev = s16(static_cast<uint16_t>(rev)) < 40 ? 0 : rev - 40;
  }
  m->speed = static_cast<uint16_t>(rev);
  const uint8_t pitch = static_cast<uint8_t>(rev >> 5);
  m->engine_pitch = pitch ? pitch : 1;
}

// Replaces the rev that SorvexActorPreRace left in speed: 2047 with B held stalls, any other rev
// from 512 up starts at 512, and less starts from rest.
void SorvexActorLaunch(SorvexMachineState* m) {
  if (m->speed == 2047 && (m->held & kSorvexInputB)) {
    m->motion |= 0x02;  // over-revved: the engine stalls
    m->speed = 1792;
  } else {
    m->speed = m->speed >= 512 ? 512 : 0;
  }
}

void SorvexActorFailedStart(SorvexMachineState* m) {
  if (!(m->motion & 0x02)) return;
  if (m->speed < 512) {
    m->motion &= ~0x02;
  } else {
    // Overwrites all but the low two control bits, so it must run after the input steps. The stall
    // begins at speed 1792 and is lifted below 512.
    m->control = static_cast<uint8_t>((m->control & 0x03) | 0x18);
  }
}

void SorvexActorSpinTrigger(SorvexMachineState* m, const uint8_t* wram) {
  if ((m->motion & 0x40) || m->speed < 2048) return;
  // Rule bits 0x14 rule out the class 64 branch, but class 0 still passes the test for below 32,
  // so the surface_effects branch stays open.
  const uint32_t cls = (wram[0x2410] & 0x14) ? 0 : m->surface_class;
  uint16_t spin = 0;
  if (cls >= 64) {
    // This difference wraps at 256, not 192, and is shifted by one: with checkpoint heading 10,
    // heading 10 gives 255 and spin 0x8140, heading 11 gives 0 and spin 320.
    const uint32_t d = (hi(m->heading) - m->checkpoint_heading - 1) & 0xFF;
    spin = ((d >= 48 && d <= 95) || d >= 144) ? 0x8140 : 320;
  } else if (cls < 32 && (m->surface_effects & 0x80)) {
    const uint32_t d = units_diff(hi(m->heading), hi(m->direction));
    if (d >= 96 && d <= 173) spin = 0x8140;
    else if (d >= 18 && d <= 95) spin = 320;
  }
  if (!spin) return;
  m->spin = spin;
  m->motion |= 0x40;
}

// ---- Mines ---------------------------------------------------------------------------------

void SorvexActorMine(SorvexMachineState* m, const SorvexRomReader& r, SorvexMineRecord* mine) {
  SorvexMineRecord unused;
  // With a null record the hit still takes effect. The record is cleared before the early return,
  // so drop is 0 in a frame without a mine.
  if (!mine) mine = &unused;
  *mine = SorvexMineRecord{};
  if (!(m->surface_flags & 0x20) || airborne(m)) return;
  const uint32_t code = m->surface_code;
  *mine = SorvexMineRecord{1, m->x, m->y, m->surface_code, 0};
  // Only the low byte is the countdown. SorvexActorAnimation ends the 0x40 effect set below once
  // that byte reaches 0.
  m->grip_timer = static_cast<uint16_t>((m->grip_timer & 0xFF00) | 32);
  // 133 is bit 7 plus a count of 5: the next SorvexActorTransientEffects takes it to 4 and turns
  // the flash on, and four calls later it reaches 0 and goes off.
  m->flash_timer = 133;
  SorvexActorDamage(m, SorvexRomRead8(r, 0x00FAC1 + slot_of(m)));
  // Bit 0 sets this lift apart from a jump: the jump pose and the takeoff test in
  // SorvexActorRecoveryTrigger both need 0x80 with bit 0 clear.
  m->motion |= 0x81;
  m->vertical_speed = 256;
  // Adding 168 turns back by 24 units, which centres the sectors on 0, 48, 96 and 144: direction 0
  // gives 168 / 48 = 3, direction 24 gives 0.
  const uint32_t quadrant = units_add(hi(m->direction), 168) / 48;
  const uint32_t e = SorvexRomRead8(r, 0x009E63 + 4 * quadrant + ((code - 200) & 0xFF));
  m->speed = 2048;
  // 172 is 20 units back on the ring of 192.
  uint32_t turn = 172;
  if (m->motion & 0x40) {
    m->spin = static_cast<uint16_t>(e * 256 - 256);
    if (!(e & 0x80)) turn = 20;
  } else {
    m->spin = static_cast<uint16_t>(e * 256);
  }
  m->direction = static_cast<uint16_t>(units_add(hi(m->direction), turn) << 8 | (m->direction & 0xFF));
  // Both codes carry 0x40 and cycle their low two bits in SorvexActorAnimation; bit 2 makes 67 use
  // pose entries 0-3 and 71 entries 4-7.
  m->effect = turn == 172 ? 67 : 71;
}

void SorvexActorCommitMine(uint8_t* wram, const SorvexMineRecord* mine) {
  if (!wram || !mine || !mine->drop) return;
  // Bits 0 and 1 of the kind step back to the crater's top left cell. An x of 8 with bit 0 set
  // wraps to 8184.
  const uint32_t x = ((mine->kind & 1) ? mine->x - 16u : mine->x) & 0x1FFF;
  const uint32_t y = ((mine->kind & 2) ? mine->y - 16u : mine->y) & 0x0FFF;
  // Four cells of 16 x 16 pixels: a 32 x 32 crater at $7F:3FF0-$7F:3FFF.
  set_cell_entry(wram, x, y, 0x3FF0);
  set_cell_entry(wram, (x + 16) & 0x1FFF, y, 0x3FF4);
  set_cell_entry(wram, x, (y + 16) & 0x0FFF, 0x3FF8);
  set_cell_entry(wram, (x + 16) & 0x1FFF, (y + 16) & 0x0FFF, 0x3FFC);
}

// ---- Pit and recovery ---------------------------------------------------------------------

void SorvexActorPit(SorvexMachineState* m, const SorvexRomReader& r) {
  // pit_state climbs from 1 to 34 and then 35, where the refill or the recovery acts. From 0, a
  // refill begins on call 36; a recovering machine skips from 1 to 33 and gets there on call 5.
  const bool recovering = m->recovery != 0;
  if (!m->out_of_control && (recovering || (m->surface_effects & 0x10))) {
    if (m->pit_state == 0) {
      m->pit_state = 1;
      m->status |= 0x01;
      return;
    }
    // Reloaded on each call inside, so that after leaving, the state holds for 16 calls before it
    // counts down.
    m->pit_timer = 16;
    if (m->pit_state <= 33) {
      m->pit_progress = m->pit_state;
      m->pit_state = (recovering && m->pit_state < 33) ? 33 : m->pit_state + 1;
    } else if (m->pit_state == 34) {
      m->pit_state = 35;
      m->pit_phase[0] = 0x00;
      m->pit_phase[1] = 0x50;
      if (recovering) m->pit_recovering = 1;
    } else {
      for (uint8_t& phase : m->pit_phase) phase = phase >= 160 ? 0 : static_cast<uint8_t>(phase + 16);
      if (recovering) {
        SorvexActorRecovery(m);
      } else {
        m->sound_b |= 0x40;
        // Negative energy is only brought up to 0 here; the refill starts with the next call.
        if (m->energy & 0x8000) {
          m->energy = 0;
        } else {
          const uint32_t energy = m->energy + SorvexRomRead16(r, 0x00FAC5 + 2 * slot_of(m));
          m->energy = static_cast<uint16_t>(energy > 2048 ? 2048 : energy);
        }
      }
    }
    return;
  }
  if (m->pit_state == 0) return;
  if (m->pit_state == 35) {
    m->pit_state = 34;
    if (s16(m->energy) >= 512) m->status &= ~0x40;
  } else if (m->pit_timer) {
    m->pit_timer--;
  } else {
    m->pit_state--;
    m->pit_progress = m->pit_state;
    if (m->pit_state == 0) {
      m->status &= ~0x01;
      m->pit_progress = 0;
    }
  }
}

void SorvexActorRecovery(SorvexMachineState* m) {
  if (!m->recovery) return;
  m->engine_pitch |= 0x40;
  // The machine must stand still before it is moved; until then it only rises.
  if (m->speed != 0) {
    if (m->altitude < 8192) m->altitude = static_cast<uint16_t>(m->altitude + 256);
    return;
  }
  const uint32_t target = m->recovery_heading % kUnits;
  const uint32_t unit = hi(m->heading);
  if (unit != target) {
    // From unit 190 to target 4 the difference is 6, so the heading counts up through 191 and 0.
    const int32_t step = units_diff(target, unit) < 96 ? 1 : -1;
    m->heading = static_cast<uint16_t>(units_add(unit, step) << 8 | (m->heading & 0xFF));
  }
  m->x = approach(m->x, m->recovery_x & 0x1FFF, 8192);
  m->y = approach(m->y, m->recovery_y & 0x0FFF, 4096);
  const bool there = m->x == (m->recovery_x & 0x1FFF) && m->y == (m->recovery_y & 0x0FFF) && hi(m->heading) == target;
  if (!there) {
    if (m->altitude < 8192) m->altitude = static_cast<uint16_t>(m->altitude + 256);
    return;
  }
  m->altitude = m->altitude >= 256 ? static_cast<uint16_t>(m->altitude - 256) : 0;
  // Sinking from 8192, the recovery ends on the 28th call at 1024; the height that remains is left
  // in altitude.
  if (m->altitude < 1280) m->recovery = 0;
}

// ---- Effects ----------------------------------------------------------------------------------

void SorvexActorAnimation(SorvexMachineState* m, const SorvexRomReader& r) {
  if (m->out_of_control) {
    m->spark = 0;
    return;
  }
  if ((m->motion & 0x81) == 0x80 && ((m->control & 0x04) || m->air_frames <= 15)) {
    m->sprite_attribute = 128;
    m->pose = 5;
    return;
  }
  const uint8_t code = m->effect;
  if (code & 0x80) {
    m->pose = SorvexRomRead8(r, 0x00BB54 + (code & 15));
    m->effect = code == 0x80 ? 0 : static_cast<uint8_t>(code - 1);
    m->spark = 0;
  } else if (code & 0x40) {
    if ((m->grip_timer & 0xFF) == 0) {
      m->effect = 0;
      return;
    }
    m->pose = SorvexRomRead8(r, 0x00BB5E + (code & 15));
    const uint8_t low = code & 3;
    m->effect = static_cast<uint8_t>((code & ~3) | (low == 0 ? 3 : low - 1));
  } else if (code & 0x20) {
    m->spark = 0;
    m->pose = static_cast<uint8_t>((code & 1) | 0x80);
    m->effect = 0;
  } else {
    // Centres the signed steering byte: 0xF0 (-16) gives 0, straight gives 16 and 0x10 gives 32,
    // which fits the 33 bytes between the two tables.
    const uint32_t a = (hi(m->steering) + 16) & 0xFF;
    m->pose = SorvexRomRead8(r, 0x00BB12 + a);
    m->sprite_attribute = SorvexRomRead8(r, 0x00BB33 + a);
    if (m->pose != 0 && m->pose != 10) {
      m->spark = 0;
    } else if (m->spark == 0) {
      m->spark = m->pose == 10 ? 129 : 1;
    }
  }
}

void SorvexActorSpark(SorvexMachineState* m) {
  if (!m->out_of_control && !airborne(m) && m->speed >= 1024) {
    const uint8_t count = m->spark & 0x7F;
    // The count runs from 1 to 10 and starts again, with bit 7 kept. Counts 9 and 10 pass the bit
    // test below and request the sound.
    m->spark = static_cast<uint8_t>((m->spark & 0x80) | (count >= 10 ? 1 : count + 1));
    if ((m->spark - 1) & 0x08) m->sound_a |= 0x10;
    return;
  }
  if (!(m->out_of_control && (m->out_of_control & 0x10))) m->spark = 0;
}

void SorvexActorExhaust(SorvexMachineState* m, const SorvexRomReader& r) {
  // engine holds the ignition stage from 0x80 to 0x83 and after that, from 4 down, the length of a
  // flame phase.
  const uint8_t sequence = m->engine;
  if (sequence == 0) return;
  if (sequence == 0x80) {
    m->engine = 0x81;
    m->flame_sprite = SorvexRomRead8(r, 0x00C77E);
    return;
  }
  if (sequence == 0x81) {
    m->engine = 0x82;
    m->flame_timer = 2;
    m->flame_sprite = SorvexRomRead8(r, 0x00C77D);
    return;
  }
  if (m->flame_timer) m->flame_timer--;
  const bool out = m->flame_timer == 0;
  if (sequence == 0x82) {
    if (!out) return;
    m->engine = 0x83;
    m->exhaust_marker = 1;
    m->flame_timer = 2;
    m->flame_sprite = SorvexRomRead8(r, 0x00C77C);
    return;
  }
  if (sequence >= 0x83) {
    if (!out) return;
    m->engine = 4;
    m->flame_timer = 1;
    m->flame_size = 0;
    m->flame_phase = 0;
    return;
  }
  // Steady flame: the phase cycles 3..0 and each cycle runs slower.
  if (out) {
    if (m->flame_phase == 0) {
      m->flame_phase = 3;
      // A phase lasts m->engine calls: 3 in the first cycle, 2 in the second and 1 from then on.
      if (m->engine > 1) m->engine--;
    } else {
      m->flame_phase--;
    }
    m->flame_timer = m->engine;
    return;
  }
  // Speed 1024 gives 128 * 94 / 256 = 47. The shown size follows this target by one per call.
  const uint32_t size = m->speed > 2046 ? 93 : ((m->speed / 8u) * 94u) / 256u;
  const uint32_t target = size < 93 ? size : 93;
  if (m->flame_size < target) m->flame_size++;
  else if (m->flame_size > target) m->flame_size--;
  m->flame_sprite = SorvexRomRead8(r, 0x00C77C + m->flame_phase);
}

void SorvexActorTransientEffects(SorvexMachineState* m) {
  if (m->damage_timer[1]) m->damage_timer[1]--;
  if (m->damage_timer[0]) m->damage_timer[0]--;
  if (m->destruction == 0 && m->damage_flash) {
    const uint8_t before = m->damage_flash;
    if (before == 139) {
      m->sound_a |= 0x20;
      m->flash_on = 1;
    }
    const uint8_t now = static_cast<uint8_t>(before - 1);
    const uint32_t nibble = now & 15;
    m->damage_flash = nibble ? now : 0;
    if ((now & 0x80) && nibble >= 1 && nibble <= 10) {
      // Started at 139, the nibble turns the flash on at 10, 6 and 2 and off at 8, 4 and 1: three
      // flashes.
      const uint8_t event = palette_event[nibble - 1];
      if (event) m->flash_on = event == 1 ? 1 : 0;
    } else if (now & 0x40) {
      if (nibble == 4) m->flash_on = 1;
      if (nibble == 2) m->flash_on = 0;
    }
  }
  // Writes the same flash_on as the block above, so its event wins when both fall in one call.
  if (m->flash_timer) {
    if (m->flash_timer & 0x80) {
      const uint8_t count = static_cast<uint8_t>((m->flash_timer & 0x7F) - 1);
      if (count == 4) m->flash_on = 1;
      if (count == 0) m->flash_on = 0;
      m->flash_timer = count ? static_cast<uint8_t>(0x80 | count) : 0;
    } else {
      m->flash_timer--;
      if (m->flash_timer == 8) m->flash_on = 1;
      if (m->flash_timer == 6) m->flash_on = 0;
    }
  }
}
