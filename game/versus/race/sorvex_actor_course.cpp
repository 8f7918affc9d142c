// Course data of the native race: the capture of guest work RAM into the
// world's image, the native course area a course record adds, surface
// look-up and classification, the altitude step (ground hops, jump plates,
// flight, landing and bouncing) and the damage surfaces and explosions deal.
#include <cstring>

#include "content/course.h"
#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_actor_internal.h"

using namespace sorvex_actor;

namespace {

// Course area of bank $7E: four 256-entry tables by surface code.
constexpr uint32_t kAreaPresent = 0x2000;
// The four tables lie back to back, so one 1024-byte copy to kRoutePlates fills them and ends just
// before kCourseRules.
constexpr uint32_t kRoutePlates = 0x2010, kSurfaceFlags = 0x2110, kSurfaceEffects = 0x2210, kSurfaceClass = 0x2310;
constexpr uint32_t kCourseRules = 0x2410;

// Lift surfaces of high-altitude courses: limit and gain by nose bits.
const int16_t limit[3] = {400, 512, 288};
// Entries exist for nose bits 0 to 2; the altitude step handles 3 itself with the values of entry
// 0.
const uint8_t gain[3] = {7, 8, 5};

// Offsets wrap inside the bank: 32 bytes from 0xFFF0 end at 0x000F of the same bank.
void copy_bank7f(uint8_t* image, const uint8_t* guest, uint32_t offset, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) {
    const uint32_t at = kSorvexWramBank7F + ((offset + i) & 0xFFFF);
    image[at] = guest[at];
  }
}

void copy_range(uint8_t* image, const uint8_t* guest, uint32_t from, uint32_t to_inclusive) {
  std::memcpy(image + from, guest + from, to_inclusive - from + 1);
}

uint32_t course_rules(const uint8_t* wram) { return wram ? wram[kCourseRules] : 0; }

// Advances one stage per call. A native course has already set the class from its table, so stage
// 0 leaves it alone and stores no ramp direction there; stage 2 writes class 64 for both kinds.
void ramp_step(SorvexMachineState* m, bool native) {
  // The ramp counter climbs 0 -> 1 -> 2 -> 3; 255 marks a wall.
  if (m->ramp_stage & 0x80) {
    m->speed = raise_to(m->speed, 256);
    return;
  }
  switch (m->ramp_stage) {
    case 0:
      m->ramp_stage = 1;
      if (!native) {
        m->surface_class = 32;
        m->ramp_direction = m->direction;
      }
      break;
    case 2:
      m->ramp_stage = 3;
      m->surface_class = 64;
      break;
    case 3:
      break;
    default:
      m->ramp_stage++;
      // Leaving early skips the speed call below, so the step from stage 1 to 2 does not touch the
      // speed.
      return;
  }
  m->speed = raise_to(m->speed, 128);
}

// Sets the airborne bit and clears the bounce bit, so the next touchdown counts as a first
// landing.
void launch(SorvexMachineState* m, uint16_t ground) {
  m->motion = static_cast<uint8_t>((m->motion & 0x7E) | 0x80);
  // The climb uses the speed before the launch cost is taken: 1000 gives a vertical speed of 500
  // and leaves 872.
  uint32_t v = m->speed / 2;
  v = v < 256 ? 256 : (v > 1152 ? 1152 : v);
  m->vertical_speed = static_cast<uint16_t>(v);
  if (m->speed >= 512) m->speed = static_cast<uint16_t>(m->speed - 128);
  m->air_frames = 0;
  m->altitude = ground;
}

void bounce(SorvexMachineState* m, uint16_t speed_up) {
  m->vertical_speed = speed_up;
  if (!(m->damage_flash & 0x80)) m->damage_flash = 69;
  if (m->speed >= 512) {
    m->speed = static_cast<uint16_t>(m->speed - 256);
    m->sound_b |= 0x08;
  }
  // Airborne and bouncing together: land() reads bit 0 to tell a repeat touchdown from the first.
  m->motion |= 0x81;
}

// The order of the outcomes matters: destruction comes first, then a jump plate, then a bounce,
// and only then does the machine settle.
void land(SorvexMachineState* m, uint16_t ground, const uint8_t* area) {
  const int32_t v = s16(m->vertical_speed);
  const bool hard = v <= -640;
  // A bounce returns a quarter of the impact: landing at -1000 is hard and gives 250 upwards.
  const uint16_t up = static_cast<uint16_t>((v < 0 ? -v : v) / 4);
  const bool bouncing = m->motion & 0x01;
  const bool nose_down = m->control & 0x04;
  // This is the same height altitude_step compares against. The ground is at least 1024, so the
  // subtraction cannot wrap.
  m->altitude = static_cast<uint16_t>(ground - 512);
  m->motion &= ~0x80;
  const uint32_t code = m->surface_code;
  bool destroy = false, effect = false;
  if (area) {
    const uint8_t cls = area[kSurfaceClass + code];
    if (cls & 0x80) {
      destroy = true;
      // Class 0x80 destroys on every touchdown, but the landing effect appears only on the first;
      // class 0x20 destroys only when the machine is not bouncing.
      effect = !bouncing;
    } else if ((cls & 0x20) && !bouncing) {
      destroy = effect = true;
    }
  } else if (code >= 208) {
    destroy = true;
    effect = !bouncing;
  } else if ((code == 105 || code == 165) && !bouncing) {
    destroy = effect = true;
  }
  if (destroy) {
    if (effect) m->landing_effect = 12;
    SorvexActorDestroy(m);
    return;
  }
  if (m->surface_flags & 0x40) {
    launch(m, ground);
    return;
  }
  // Holding the nose down absorbs a hard landing; the machine then keeps the quarter speed without
  // taking off again.
  if (hard && !nose_down) {
    bounce(m, up);
    return;
  }
  m->grip_assist = 1;
  if (bouncing) {
    // The last bounce is over: later landings are ordinary ones again.
    m->motion &= ~0x01;
    return;
  }
  m->landing_effect = 12;
  if (hard) m->vertical_speed = up;
}

// Settles the hover height first, since the ground level derives from it, then handles either the
// machine on the ground or one frame of flight. `area` is null for courses without native tables,
// which also means no course rules.
void altitude_step(SorvexMachineState* m, SorvexActorScratch* s, const SorvexRomReader& r, uint8_t frame,
                   const uint8_t* area) {
  if (m->recovery) return;
  const uint32_t rules = course_rules(area);
  if ((rules & 1) && (m->surface_flags & 0x08)) {
    if (m->hop_height) m->hop_height--;
  } else if (m->engine) {
    // Engine value 0x80 restarts the hop curve. The index stops at 6 and keeps reading that last
    // entry while the engine stays on.
    if (m->engine == 0x80) m->hop_index = 0;
    const uint8_t hop = SorvexRomRead8(r, 0x009B7E + m->hop_index);
    // Rising follows the curve at once, but sinking takes one step per frame: from height 5, a
    // table value of 2 gives 4.
    if (hop < m->hop_height) {
      m->hop_height--;
    } else {
      m->hop_height = hop;
    }
    if (m->hop_index < 6) m->hop_index++;
  } else if (m->hop_height) {
    m->hop_height--;
  }
  const uint16_t ground = static_cast<uint16_t>((m->hop_height + 4) * 256);
  if (!airborne(m)) {
    if (m->surface_flags & 0x40) {
      launch(m, ground);
      return;
    }
    // The low byte of the old altitude survives; only the whole part is rebuilt from the ground
    // level.
    uint32_t altitude = ground + (m->altitude & 0xFF);
    // Shaking surfaces lift the machine for two frames out of four at speed 256 or more; otherwise
    // a running engine lowers it on even frames.
    if ((m->surface_flags & 0x80) && m->speed >= 256) {
      if (frame & 2) altitude += 256;
    } else if (m->engine && !(frame & 1)) {
      altitude -= 256;
    }
    m->altitude = static_cast<uint16_t>(altitude);
    return;
  }
  // The altitude moves by last frame's vertical speed; the pull is applied only after the landing
  // test.
  m->altitude = static_cast<uint16_t>(m->altitude + m->vertical_speed);
  const uint16_t landing = static_cast<uint16_t>(ground - 512);
  const int32_t v = s16(m->vertical_speed);
  const bool falling = v < 0;
  bool in_air;
  // With rule 2 heights are compared unsigned, so 0x9000 is still high flight; a falling machine
  // above 0xBFFF is taken to have wrapped below zero. Without the rule the same 0x9000 is
  // negative, and a falling machine lands.
  if (rules & 2) {
    in_air = !(m->altitude < landing && falling) && !(falling && m->altitude > 0xBFFF);
  } else {
    in_air = (s16(m->altitude) >= 0 && s16(m->altitude) >= s16(landing)) || !falling;
  }
  if (!in_air) {
    land(m, ground, area);
    return;
  }
  const uint32_t code = m->surface_code;
  int32_t next;
  if ((rules & 2) && (m->surface_flags & 0x08)) {
    if (code == 182 || (code >= 204 && code <= 207)) {
      const uint32_t i = (m->control >> 2) & 3;
      const int32_t o = i == 3 ? 400 : limit[i];
      const int32_t g = i == 3 ? 7 : gain[i];
      // Lift fades with height and ends above 0x7000. At 0x3000 with gain 7 it is 16 * 7 = 112.
      const int32_t t = m->altitude > 0x7000 ? 0 : ((0x7000 - m->altitude) >> 10) * g;
      const int32_t pull = 97;
      // From level flight a lift of 112 leaves 15 upwards; at 97 or more the extra 1 makes the net
      // pull 96. The limit then caps the climb, not the fall.
      int32_t lifted = v - pull + t + (v >= pull ? 1 : 0);
      next = lifted < o ? lifted : o;
    } else {
      next = v - (code >= 208 ? 0x60 : 0x61);
    }
  } else {
    // Outside flag 0x08 the pull comes from the scratch record, so it must be filled in for this
    // frame before the altitude step runs.
    next = v - ((m->surface_flags & 0x08) ? 97 : s->pull + 1);
  }
  m->vertical_speed = static_cast<uint16_t>(next);
  m->events |= (m->control & 0x04) ? 0x80 : 0x40;
}

// Chooses between light surface damage and barrier damage. The hit timer limits only the energy
// loss; the slowdown and effects further down still apply on each call.
void damage_step(SorvexMachineState* m, const SorvexRomReader& r, uint32_t rules) {
  const uint8_t saved = m->surface_flags;
  // The flag is masked only while `k` is built and restored right after, because the altitude step
  // also reads it.
  if (rules & 1) m->surface_flags &= ~0x08;  // icy courses: no rough damage
  const uint32_t c = m->surface_class;
  // In the air the ground flags are ignored and only the class can do damage.
  const uint32_t k = airborne(m) ? c : (c | (m->surface_flags & 0x0C));
  const uint32_t slot = slot_of(m);
  m->surface_flags = saved;
  if (rules & 0x14) {
    if ((k & 0x8C) == 0 || m->out_of_control) return;
    if (c & 0x80) {
      // An open course has no barriers: a wall is the end.
      m->out_of_control = 0;
      SorvexActorDestroy(m);
      return;
    }
  } else if (m->out_of_control) {
    return;
  }
  if (!(k & 0xFC)) return;
  // Light damage is tested first, so a class of 32, 64 or 128 combined with flag 4 or 8 takes this
  // branch and not the barrier one.
  if (k & 0x1C) {
    if ((c & 0x10) && m->damage_timer[1] == 0) m->damage_timer[1] = 8;
    if (m->hit_timer == 0) {
      m->hit_timer = 2;
      SorvexActorDamage(m, SorvexRomRead8(r, 0x00FAB9 + slot));
    }
  } else {
    if (m->damage_timer[0] == 0) m->damage_timer[0] = 9;
    m->grip_timer = SorvexRomRead8(r, 0x00FAED + slot);
    m->sound_a |= 0x40;
    if (m->hit_timer == 0) {
      m->hit_timer = 9;
      SorvexActorDamage(m, SorvexRomRead8(r, 0x00FABD + slot));
    }
  }
  // Each call takes 16 off the speed, but only at or above the slot's threshold, so damage alone
  // does not stop the machine.
  if (m->speed >= SorvexRomRead16(r, 0x00FACD + 2 * slot)) m->speed = static_cast<uint16_t>(m->speed - 16);
  if (m->effect < 32) m->effect = 137;
  if (!(m->energy & 0x8000) && !(m->damage_flash & 0x80)) m->damage_flash = 139;
}

}  // namespace

// ---- Capture and course area ------------------------------------------------------

bool SorvexActorCaptureWorld(uint8_t* image, const uint8_t* guest) {
  // Capturing in place is refused, because the clear below would wipe the source before it is
  // read.
  if (!image || !guest || image == guest) return false;
  std::memset(image, 0, kSorvexWramSize);
  copy_range(image, guest, 0x00AD, 0x00B1);
  image[0x1075] = guest[0x1075];
  image[0x10D6] = guest[0x10D6];
  image[0x10D8] = guest[0x10D8];
  image[0x10DA] = guest[0x10DA];
  copy_range(image, guest, 0x1200, 0x17FF);
  // From here the copy follows pointers: a map of 512 block numbers, 16 row pointers per block, 16
  // cell pointers per row and 4 surface codes per cell. Surface sampling later walks the image, so
  // a skipped level would read as zero.
  const uint32_t base = wram16(guest, 0x00B0);
  copy_bank7f(image, guest, base, 512);
  bool seen[256] = {};
  for (uint32_t i = 0; i < 512; i++) {
    const uint32_t block = bank7f(guest, base + i);
    // Map entries repeat block numbers; each block needs copying only once.
    if (seen[block]) continue;
    seen[block] = true;
    const uint32_t rows = 0x5000 + 32 * block;
    copy_bank7f(image, guest, rows, 32);
    for (uint32_t row = 0; row < 16; row++) {
      const uint32_t cells = bank7f16(guest, rows + 2 * row);
      copy_bank7f(image, guest, cells, 32);
      for (uint32_t cell = 0; cell < 16; cell++) copy_bank7f(image, guest, bank7f16(guest, cells + 2 * cell), 4);
    }
  }
  copy_bank7f(image, guest, 0x3FF0, 16);  // the crater cells of mines
  return true;
}

// Call this after SorvexActorCaptureWorld, which zeroes the image and with it this area. The
// record is read by byte offset, so it must be a complete SorvexCourse.
void SorvexActorSetCourseResources(uint8_t* image, const SorvexCourse* course) {
  if (!image || !course) return;
  const uint8_t* record = reinterpret_cast<const uint8_t*>(course);
  image[kAreaPresent] = 1;
  std::memcpy(image + kRoutePlates, record + 0x14520, 1024);
  image[kCourseRules] = record[0x154F4];
  image[0x2001] = record[0x154E4];
  // 255 is stored when the record's byte at 0x154E4 is zero.
  image[0x2411] = record[0x154E4] ? record[0x154E5] : 255;
  std::memcpy(image + 0x2412, record + 0x154E6, 14);
  std::memcpy(image + 0x2430, record + 0x154C4, 32);
  std::memcpy(image + 0x2450, record + 0x153AD, 274);
}

// Writes the same bytes as SorvexActorSetCourseResources, so the later call wins. Palette 2 maps
// to 1, and values of 4 or more fall back to 3.
void SorvexActorSetNativePalette(uint8_t* image, uint32_t palette) {
  if (!image) return;
  static constexpr uint8_t kPalettes[4] = {0, 3, 1, 4};
  static constexpr uint8_t kColours[4] = {0x40, 0x60, 0x80, 0x70};
  image[0x2001] = 1;
  image[0x2411] = palette < 4 ? kPalettes[palette] : 3;
  std::memcpy(image + 0x2412, kColours, 4);
}

// ---- Surface -------------------------------------------------------------------------

uint8_t SorvexActorSampleSurface(const uint8_t* wram, uint16_t x, uint16_t y) {
  const uint32_t cell = bank7f16(wram, cell_entry(wram, x, y));
  // A cell holds its four codes column first, one per 8-pixel square: x 12, y 3 picks byte 2.
  return bank7f(wram, cell + 2 * ((x >> 3) & 1) + ((y >> 3) & 1));
}

void SorvexActorCourseSurface(SorvexMachineState* m, const uint8_t* wram) {
  // Without a native area the tables are zero, so the fixed code ranges classify the surface
  // instead.
  if (!wram[kAreaPresent]) {
    SorvexActorSurface(m);
    return;
  }
  const uint32_t s = m->surface_code;
  m->route_plate = wram[kRoutePlates + s];
  m->surface_flags = wram[kSurfaceFlags + s];
  m->surface_effects = wram[kSurfaceEffects + s];
  m->surface_class = wram[kSurfaceClass + s];
  // The highest class bit wins. Any class without bits 5 to 7 resets the ramp counter, so leaving
  // a ramp starts the climb over.
  if (m->surface_class & 0x80) {
    m->ramp_stage = 255;
    m->speed = raise_to(m->speed, 256);
  } else if (m->surface_class & 0x40) {
    m->ramp_stage = 3;
    m->speed = raise_to(m->speed, 128);
  } else if (m->surface_class & 0x20) {
    ramp_step(m, true);
  } else {
    m->ramp_stage = 0;
  }
}

void SorvexActorSurface(SorvexMachineState* m) {
  m->surface_flags = 0;
  m->surface_effects = 0;
  m->route_plate = 0;
  const uint32_t s = m->surface_code;
  if (s <= 104) {
    m->surface_class = 16;
    m->ramp_stage = 0;
    return;
  }
  // The class is not reset on this path: ramp_step writes it only at stages 0 and 2, and the calls
  // between rely on the earlier value.
  if (s <= 129 || s == 165) {
    m->route_plate = s == 105 ? 0x80 : (s == 165 ? 0x40 : 0);
    ramp_step(m, false);
    return;
  }
  if (s >= 208) {
    m->surface_class = 128;
    m->ramp_stage = 255;
    m->speed = raise_to(m->speed, 256);
    return;
  }
  // From here the codes are 130 to 207 without 165; those not listed below keep zero flags,
  // effects and plate.
  m->ramp_stage = 0;
  m->surface_class = 0;
  if (s == 156) m->surface_effects = 32;
  else if (s == 158 || s == 161 || s == 162) m->surface_flags = 4;
  else if (s == 160) m->surface_effects = 64;
  else if (s == 166) m->surface_flags = 8;
  else if (s >= 167 && s <= 175) m->surface_flags = 128;
  else if (s >= 176 && s <= 184) m->surface_effects = 128;
  else if (s == 185) m->surface_effects = 16;
  else if (s >= 186 && s <= 191) m->surface_flags = 64;
  else if (s == 192) m->route_plate = 0x80;
  else if (s == 193) m->route_plate = 0x40;
  else if (s >= 195 && s <= 199) m->surface_flags = 16;
  else if (s >= 200 && s <= 203) m->surface_flags = 32;
  else if (s >= 204) m->surface_flags = 128;
}

// ---- Altitude and damage ------------------------------------------------------------------

void SorvexActorCourseAltitude(SorvexMachineState* m, SorvexActorScratch* s, const SorvexRomReader& r, uint8_t frame,
                               const uint8_t* wram) {
  // Passing null makes land() fall back on fixed surface codes and turns the course rules off.
  altitude_step(m, s, r, frame, wram[kAreaPresent] ? wram : nullptr);
}

void SorvexActorAltitude(SorvexMachineState* m, SorvexActorScratch* s, const SorvexRomReader& r, uint8_t frame) {
  altitude_step(m, s, r, frame, nullptr);
}

void SorvexActorCourseDamage(SorvexMachineState* m, const SorvexRomReader& r, const uint8_t* wram) {
  // Needs no test for a native area: on a captured image without one the rules byte is zero, which
  // gives the ordinary damage.
  damage_step(m, r, wram[kCourseRules]);
}

void SorvexActorDamageSurface(SorvexMachineState* m, const SorvexRomReader& r) { damage_step(m, r, 0); }

// Throws the machine up as if it were already bouncing, so the next landing skips the checks that
// destroy only on a first touchdown. Spin and deflection depend on `kind` and on whether it was
// spinning before.
void SorvexActorBumperExplosion(SorvexMachineState* m, const SorvexRomReader& r, uint32_t kind) {
  const bool spinning = m->motion & 0x40;
  m->sound_b |= 0x08;
  m->grip_timer = 32;
  m->flash_timer = 133;
  SorvexActorDamage(m, SorvexRomRead8(r, 0x00FAC1 + slot_of(m)));
  m->motion |= 0x81;
  m->vertical_speed = 256;
  const uint32_t unit = hi(m->direction);
  if (kind != 0 && spinning) {
    m->spin = 256;
    // Only the whole heading unit turns; the fraction in the low byte is kept.
    m->direction = static_cast<uint16_t>(units_add(unit, 20) << 8 | (m->direction & 0xFF));
    m->effect = 71;
    return;
  }
  // Kind 0 sets bit 15, which spins the heading downwards, at 256 if already spinning and 512 if
  // not; other kinds that reach here spin upwards at 512.
  m->spin = kind != 0 ? 512 : (spinning ? 0x8100 : 0x8200);
  m->direction = static_cast<uint16_t>(units_add(unit, 172) << 8 | (m->direction & 0xFF));
  m->effect = 67;
}
