// Machine contact: projection, contact range and the effects of a touch.
// The world's reader serves the projection, the push and the speed
// exchange; damage and spin values come through each machine's own group
// reader.
#include "game/versus/race/sorvex_actor_contact.h"

#include <initializer_list>

#include "game/versus/race/sorvex_actor_internal.h"

using namespace sorvex_actor;

namespace {

// Signed difference on a ring of 2^bits.
int32_t ring_delta(uint32_t to, uint32_t from, uint32_t bits) {
  // The mask wraps the difference onto the ring and the top half reads as negative. With 13 bits,
  // to 10 and from 8190 gives 12, not -8180; a gap of exactly half the ring comes out negative.
  const uint32_t size = 1u << bits;
  const uint32_t d = (to - from) & (size - 1);
  return (d & (size >> 1)) ? -static_cast<int32_t>(size - d) : static_cast<int32_t>(d);
}

// Magnitudes are in 128ths. The shift works on the absolute value and the sign goes on afterwards,
// so results round toward zero: -5 times 64 gives -2, where shifting -320 would give -3.
int32_t product(int32_t offset, uint32_t magnitude, bool negative) {
  const int32_t p = static_cast<int32_t>((static_cast<uint32_t>(offset < 0 ? -offset : offset) * magnitude) >> 7);
  return ((offset < 0) != negative) ? -p : p;
}

uint16_t speed_up(uint16_t speed, uint32_t by) { return static_cast<uint16_t>(speed + by); }

// Only speed and direction of travel change hands; heading and spin stay with their machine.
void swap_motion(SorvexMachineState* a, SorvexMachineState* b) {
  const uint16_t speed = a->speed, direction = a->direction;
  a->speed = b->speed;
  a->direction = b->direction;
  b->speed = speed;
  b->direction = direction;
}

}  // namespace

// Rotates the offset between the machines into the viewer's frame and looks up its screen row and
// scale. Outside the depth range only lateral and depth are filled and the rest is zero, so
// callers must test in_depth_range before using row or screen_x.
void SorvexActorProject(SorvexProjection* out, const SorvexMachineState* viewer, const SorvexMachineState* other,
                        const SorvexRomReader& r) {
  if (!out || !viewer || !other) return;
  // The course wraps at 8192 across and 4096 down, so machines on either side of a seam still
  // count as neighbours.
  const int32_t dx = ring_delta(other->x, viewer->x, 13);
  const int32_t dy = ring_delta(other->y, viewer->y, 12);
  const uint32_t u = hi(viewer->heading);
  // Heading unit 0 needs its own case, because kUnits - 0 would index one past the last angle.
  const uint32_t i = u == 0 ? 0 : (kUnits - u) & 0xFF;  // the angle -u
  const uint32_t sm = SorvexRomRead8(r, kSinMagnitude + i), cm = SorvexRomRead8(r, kCosMagnitude + i);
  const bool sn = SorvexRomRead8(r, kSinSign + i) != 0, cn = SorvexRomRead8(r, kCosSign + i) != 0;
  const int32_t lateral = static_cast<int16_t>(product(dx, cm, cn) - product(dy, sm, sn));
  const int32_t depth = static_cast<int16_t>(product(dx, sm, sn) + product(dy, cm, cn));
  *out = SorvexProjection{lateral, depth, 0, 0, 0, 0};
  // These bounds keep the table index below between 0 and 657.
  if (depth < -639 || depth > 18) return;
  const uint32_t row = SorvexRomRead8(r, 0x09ED00 + static_cast<uint32_t>(depth + 639));
  // The scale table is read backwards from its end: a higher row reads a lower address.
  const uint32_t scale = SorvexRomRead8(r, 0x09ECFF - row);
  // Scale is in 64ths, so a scale of 32 puts a lateral offset of 40 at 20 pixels from the centre,
  // 128.
  const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(lateral < 0 ? -lateral : lateral) * scale / 64);
  out->row = row;
  out->screen_x = lateral < 0 ? 128 - offset : 128 + offset;
  out->in_depth_range = 1;
  out->on_screen = out->screen_x >= -32 && out->screen_x <= 287;
}

// Writes only to `m`. Head-on damage grows with the closing speed, while side damage is a fixed
// value for the machine's slot.
void SorvexActorDamageContact(SorvexMachineState* m, const SorvexMachineState* other, const SorvexRomReader& own,
                              uint32_t kind) {
  m->sound_a |= 0x80;
  const uint32_t slot = slot_of(m);
  uint32_t damage;
  if (kind == 1) {
    int32_t rel = static_cast<int32_t>(hi(other->direction)) - static_cast<int32_t>(hi(m->direction));
    if (rel < 0) rel += kUnits;
    // Speed / 16 times a magnitude in 128ths, divided by 256, is on the same scale as `mine`,
    // speed / 32. Two machines at 1024 with magnitude 128 give 32 each: 64 when the cosine is
    // negative, 0 when it is positive.
    const uint32_t l = (SorvexRomRead8(own, kCosMagnitude + rel) * ((other->speed >> 4) & 0xFF)) >> 8;
    const uint32_t mine = (m->speed >> 5) & 0xFF;
    // Head-on the closing speeds add; side by side only their difference counts.
    const uint32_t o = SorvexRomRead8(own, kCosSign + rel) ? ((l + mine) & 0xFF) : (l > mine ? l - mine : mine - l);
    // The cap at 127 keeps the damage below half of the slot's table byte.
    damage = ((o < 127 ? o : 127) * SorvexRomRead8(own, 0x00FAB1 + slot)) >> 8;
    m->sound_b |= 0x03;
  } else {
    damage = SorvexRomRead8(own, 0x00FAB5 + slot);
    m->sound_b |= 0x01;
  }
  SorvexActorDamage(m, static_cast<uint16_t>(damage));
}

// The order of the arguments matters: the rear machine gets the short grip timer, and in a
// same-way contact it can only lose or keep speed through the swap, never gain it.
void SorvexActorContactSpeed(SorvexMachineState* rear, SorvexMachineState* front, const SorvexRomReader& r) {
  rear->grip_timer = static_cast<uint16_t>((rear->grip_timer & 0xFF00) | 10);
  const uint32_t d = units_diff(hi(rear->heading), hi(front->heading));
  // The difference wraps, so both small and large values mean that the headings roughly agree;
  // those between face across or against each other.
  if (d < 48 || d >= 144) {
    const uint32_t gap = rear->speed > front->speed ? rear->speed - front->speed : front->speed - rear->speed;
    // The gap is taken before the swap. Rear 1000 and front 900 become 900 and 1000; with both
    // profiles 0 the gap of 100 then makes them 772 and 1128.
    if (rear->speed > front->speed) swap_motion(rear, front);
    if (gap < 256) {
      if (SorvexMachineProfile(r, rear->machine) == 0 && SorvexMachineProfile(r, front->machine) == 0) {
        rear->speed = rear->speed < 128 ? 0 : static_cast<uint16_t>(rear->speed - 128);
        front->speed = speed_up(front->speed, 128);
      } else {
        front->speed = speed_up(front->speed, 32);
      }
    }
    front->speed = raise_to(front->speed, 1024);
    return;
  }
  swap_motion(rear, front);
  // After an opposed swap, a pair with little speed between them gets 128 each, so that two nearly
  // stopped machines still move.
  if (rear->speed + front->speed < 512) {
    rear->speed = static_cast<uint16_t>(rear->speed + 128);
    front->speed = static_cast<uint16_t>(front->speed + 128);
  }
}

// Both machines spin the same way, chosen by `side`, but each takes the amount from its own
// tables. The 0x40 motion bit set here is what the lateral push and the explosions read as already
// spinning.
void SorvexActorContactSpin(SorvexMachineState* a, SorvexMachineState* b, const SorvexRomReader& r, uint32_t side) {
  const uint16_t bit = (SorvexRomRead8(r, 0x00BE3D + (side & 6)) & 0x80) ? 0x8000 : 0;
  for (SorvexMachineState* m : {a, b}) {
    SorvexGroupReader wrapper;
    SorvexRomReader own;
    SorvexMachineTables(&own, &wrapper, r, m->machine);
    m->spin = static_cast<uint16_t>((SorvexRomRead16(own, 0x00FADD + 2 * slot_of(m)) & 0x7FFF) | bit);
    m->motion |= 0x40;
  }
}

void SorvexActorContactLateral(SorvexMachineState* a, SorvexMachineState* b, const SorvexRomReader& r, uint32_t side,
                               uint32_t distance) {
  const uint32_t rel = units_diff(hi(b->direction), hi(a->direction));
  // A byte offset into the response words at $00:BC82 (16 words).
  uint32_t index = side & 6;
  // The unsigned byte subtraction tests 48 to 143 in one comparison: 40 - 48 becomes 248 and
  // fails.
  if (static_cast<uint8_t>(rel - 48) < 96) index += 8;
  if (hi(a->speed) < hi(b->speed)) index += 16;
  const uint16_t response = SorvexRomRead16(r, 0x00BC82 + index);
  // The push weakens with distance. Side contacts arrive with distances of 24 to 39, giving 19
  // down to 4 heading units.
  const int32_t h = (43 - static_cast<int32_t>(distance)) * 256;
  int32_t da = -h, db = -h;
  bool spin_bit = false;
  // The response word serves purely as a selector here. An unlisted value turns both directions
  // down, with the spin bit clear.
  switch (response) {
    case 0xBCB0: da = h; db = -h; spin_bit = true; break;
    case 0xBCCC: da = h; db = -h; break;
    case 0xBCE8: da = h; db = h; spin_bit = true; break;
    case 0xBCBE: da = -h; db = h; spin_bit = true; break;
    case 0xBCA2: da = -h; db = h; break;
    default: break;
  }
  a->direction = angle_add(a->direction, da);
  b->direction = angle_add(b->direction, db);
  uint32_t s = (a->speed > b->speed ? a->speed : b->speed) >> 2;
  // Spin is a quarter of the faster machine's speed, held within 128 to 576: 1600 gives 400. A
  // machine already spinning gets 0x100 instead.
  s = s < 128 ? 128 : (s > 576 ? 576 : s);
  const uint16_t bit = spin_bit ? 0x8000 : 0;
  for (SorvexMachineState* m : {b, a}) m->spin = static_cast<uint16_t>(((m->motion & 0x40) ? 0x100 : s) | bit);
}

int SorvexActorResolveContact(SorvexMachineState* a, SorvexMachineState* b, const SorvexRomReader& r,
                              uint8_t* latch) {
  if (!a || !b || !latch) return 0;
  SorvexProjection p{};
  // The pair is judged from a's view alone, so `side` and the row tests below describe where b
  // lies relative to a.
  SorvexActorProject(&p, a, b, r);
  if (a->altitude > 4095 || b->altitude > 4095 || !p.in_depth_range || p.row < 164 || p.row > 212 ||
      p.screen_x < 89 || p.screen_x > 167) {
    *latch = kSorvexContactApart;
    return 0;
  }
  const int32_t s = p.screen_x - 128;
  const uint32_t c = static_cast<uint32_t>(s < 0 ? -s : s);
  // Bit 2 is set for rows past 188 and bit 1 when b is to the left; the same row boundary decides
  // further down which machine is the rear one.
  const uint32_t side = (p.row > 188 ? 4 : 0) + (s < 0 ? 2 : 0);
  const bool head_on = c <= 23;
  // A side contact may still grow into a head contact, but after a head contact nothing repeats
  // until the pair has been apart.
  if ((!head_on && *latch != kSorvexContactApart) || (head_on && *latch == kSorvexContactHead)) return 1;
  // Each machine's damage sees the other as it stood before either was hit.
  const SorvexMachineState before_a = *a, before_b = *b;
  struct Party {
    SorvexMachineState* m;
    const SorvexMachineState* other;
  };
  for (const Party& party : {Party{a, &before_b}, Party{b, &before_a}}) {
    SorvexMachineState* m = party.m;
    // A running hit timer spares the machine the damage, yet it still takes part in the spin,
    // speed or lateral exchange below.
    if (m->hit_timer) continue;
    SorvexGroupReader wrapper;
    SorvexRomReader own;
    SorvexMachineTables(&own, &wrapper, r, m->machine);
    SorvexActorDamageContact(m, party.other, own, head_on ? 1 : 0);
    m->hit_timer = head_on ? 9 : 8;
    if (head_on) {
      m->flash_timer = 9;
      if (m->effect < 32) m->effect = 133;
    }
  }
  if (!head_on) {
    SorvexActorContactLateral(a, b, r, side, c);
    *latch = kSorvexContactSide;
    return 1;
  }
  SorvexActorContactSpin(a, b, r, side);
  if (p.row < 189) {
    SorvexActorContactSpeed(a, b, r);
  } else {
    SorvexActorContactSpeed(b, a, r);
  }
  *latch = kSorvexContactHead;
  return 1;
}
