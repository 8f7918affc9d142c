// Checkpoint ring, side checks, finish line and the jump check. The side
// masks and heading hints are the cartridge's (or the pack image's) tables
// at $00:E846-$00:E8C4, read as they are.
#include "game/versus/race/sorvex_actor_progress.h"

#include "game/versus/race/sorvex_actor_internal.h"

using namespace sorvex_actor;

namespace {

struct Checkpoint {
  uint16_t x, y;
  uint8_t heading, flags;
};

// The highest index, not the count: the ring goes from this checkpoint back to 0.
uint32_t last_index(const uint8_t* wram) { return wram[0x00AD]; }

Checkpoint lookup(const SorvexMachineState* m, const uint8_t* wram, uint32_t index) {
  // A checkpoint with a counterpart on the alternate route is read there.
  if (wram[0x10DA] && (m->route & 0x80) && (wram[0x1700 + index] & 0x20))
    index = (index - wram[0x10D6] + wram[0x10D8]) & 0xFF;
  // Only the table index is shifted; m->checkpoint keeps its main route number. With 10 at $10D6
  // and 30 at $10D8, checkpoint 12 is read from entry 32.
  return Checkpoint{wram16(wram, 0x1200 + 2 * index), wram16(wram, 0x1400 + 2 * index), wram[0x1600 + index],
                    wram[0x1700 + index]};
}

void set_current(SorvexMachineState* m, const Checkpoint& c) {
  m->checkpoint_x = c.x;
  m->checkpoint_y = c.y;
  m->current_heading = c.heading;
  m->current_flags = c.flags;
}

void set_previous(SorvexMachineState* m, const Checkpoint& c) {
  m->previous_x = c.x;
  m->previous_y = c.y;
  m->previous_heading = c.heading;
  m->previous_flags = c.flags;
}

uint32_t before(uint32_t index, const uint8_t* wram) { return index == 0 ? last_index(wram) : index - 1; }

// The machine keeps copies of both checkpoints, so they must be loaded again whenever the index or
// the route changes outside the two checks.
void reload(SorvexMachineState* m, const uint8_t* wram) {
  set_current(m, lookup(m, wram, m->checkpoint));
  set_previous(m, lookup(m, wram, before(m->checkpoint, wram)));
  m->checkpoint_heading = m->previous_heading;
}

uint32_t circular_mean(uint32_t t, uint32_t h) {
  // Inputs must be below 192. For 190 and 4 the gap is 186, so 95 + 2 + 96 = 193 wraps to 1,
  // between them across zero; 20 and 40 give 30.
  const uint32_t gap = t > h ? t - h : h - t;
  return (t / 2 + h / 2 + 96 - (gap < 96 ? 96 : 0)) % kUnits;
}

// The side check against P: true when the check passes.
bool side_check(SorvexMachineState* m, const SorvexRomReader& r, uint16_t px, uint16_t py, uint8_t flags,
                bool forward) {
  const uint32_t x = m->x, y = m->y;
  const uint32_t dx = x > px ? x - px : px - x, dy = y > py ? y - py : py - y;
  const uint32_t q = (x > px ? 1 : 0) + (y > py ? 2 : 0);
  const uint32_t c = flags & 7;
  const uint32_t o = dy < dx ? q + 4 : q;
  bool bit;
  // On an axis or a diagonal the position picks the byte and the checkpoint's facing c the bit.
  // Elsewhere c picks the byte and the octant o the bit.
  if (dy == 0) bit = SorvexRomRead8(r, x > px ? 0x00E84D : 0x00E84B) & (1u << c);
  else if (dx == 0) bit = SorvexRomRead8(r, 0x00E84A + q) & (1u << c);
  else if (dx == dy) bit = SorvexRomRead8(r, 0x00E846 + q) & (1u << c);
  else bit = SorvexRomRead8(r, 0x00E856 + c) & (1u << o);
  const bool on = dx == 0 && dy == 0;
  // Both directions read the same bit with opposite sense. Standing exactly on the point passes
  // forward and fails backward, so it cannot count as falling back.
  const bool passed = forward ? (on || bit) : (!bit && !on);
  const bool wrong = m->wrong_way & 1;
  // Only a failed check in the machine's direction of travel renews the hint; otherwise
  // heading_hint keeps its last value.
  if (!passed && (forward ? !wrong : wrong)) {
    uint32_t hint;
    if (!forward && on) hint = 0x00E8B9;
    else if (dy == 0) hint = x > px ? 0x00E8B4 : 0x00E8B2;
    else if (dx == 0) hint = 0x00E8B1 + q;
    else if (dx == dy) hint = 0x00E8B5 + q;
    else {
      const uint32_t a = dx > dy ? dx : dy, b = dx > dy ? dy : dx;
      // Sorts the slope into three steps: distances 30 and 20 give 2, 30 and 10 give 1, 50 and 10
      // give 0.
      const uint32_t ratio = a - b < b ? 2 : (a - b < 3 * b ? 1 : 0);
      hint = 0x00E8B9 + 3 * o + ratio;
    }
    m->heading_hint = SorvexRomRead8(r, hint);
  }
  return passed;
}

int forward_check(SorvexMachineState* m, const uint8_t* wram, const SorvexRomReader& r) {
  if (!side_check(m, r, m->checkpoint_x, m->checkpoint_y, m->current_flags, true)) return 0;
  m->checkpoint = m->checkpoint == last_index(wram) ? 0 : static_cast<uint8_t>(m->checkpoint + 1);
  // The old current checkpoint must be copied to previous before set_current overwrites it.
  m->previous_x = m->checkpoint_x;
  m->previous_y = m->checkpoint_y;
  m->previous_heading = m->current_heading;
  m->previous_flags = m->current_flags;
  set_current(m, lookup(m, wram, m->checkpoint));
  // Read after set_current, so this is the heading of the checkpoint now ahead; reload and
  // backward_check take the previous one's instead.
  m->checkpoint_heading = m->current_heading;
  return 1;
}

int backward_check(SorvexMachineState* m, const uint8_t* wram, const SorvexRomReader& r) {
  if (!side_check(m, r, m->previous_x, m->previous_y, m->previous_flags, false)) return 0;
  m->checkpoint = static_cast<uint8_t>(before(m->checkpoint, wram));
  m->checkpoint_x = m->previous_x;
  m->checkpoint_y = m->previous_y;
  m->current_heading = m->previous_heading;
  m->current_flags = m->previous_flags;
  set_previous(m, lookup(m, wram, before(m->checkpoint, wram)));
  m->checkpoint_heading = m->previous_heading;
  return -1;
}

// Steers an airborne, spinning or dash-launched machine towards the course.
void direction_assist(SorvexMachineState* m, const uint8_t* wram) {
  if ((wram[0x2410] & 0x14) && (m->motion & 0x20)) return;
  // Written before the motion tests, so a machine that gets no assist has its drift set too.
  m->drift = m->current_heading;
  const uint32_t h = hi(m->direction) % kUnits, t = m->heading_hint % kUnits;
  uint32_t next;
  if (m->motion & 0x80) {
    next = t;
  } else if (m->motion & 0x40) {
    next = circular_mean(t, h);
  } else if (m->motion & 0x20) {
    const uint32_t course = m->current_heading;
    // The direction reflected about the course heading: course 10 and direction 30 give 20 + 192 -
    // 30 = 182, which is -10. The added 192 keeps the unsigned sum from going below zero.
    const uint32_t mirror = (2 * course + (course < 96 ? 192 : 0) - h) % kUnits;
    // Takes the reflection when it lies at least as near the hint as the present direction does,
    // and otherwise turns halfway to the hint.
    next = units_fold(t, h) >= units_fold(t, mirror) ? mirror : circular_mean(t, h);
  } else {
    return;
  }
  m->direction = static_cast<uint16_t>(next << 8);
}

// Jump rules of the cartridge's and the satellite edition's courses.
enum Rule { kNone, kA, kB, kC, kD, kE, kF, kS1, kS2 };

int rule_target(Rule rule, uint32_t tx, uint32_t lx, uint32_t ly) {
  switch (rule) {
    case kA:
      if (ly > 1023) return (tx >= 4864 && tx <= 5759) ? 15 : 20;
      return -1;
    case kB:
      return (lx > 5887 && ly <= 2559) ? 26 : -1;
    case kC:
      if (tx <= 4223 && ly <= 2551) return lx > 2815 ? 46 : -1;
      // Reached only by takeoffs outside the area above; a takeoff inside it is decided there,
      // even with -1.
      return rule_target(kB, tx, lx, ly);
    case kD:
      if (lx > 6911) return ly > 1023 ? 28 : -1;
      return rule_target(kF, tx, lx, ly);
    case kE:
      return lx > 7679 ? 78 : -1;
    case kF:
      return (lx > 5119 && ly > 1535) ? 55 : -1;
    case kS1:
      return ly <= 1791 ? 22 : -1;
    case kS2:
      if (tx <= 6527 && lx > 7039) return 42;
      if (tx <= 6527 && lx <= 7039 && ly <= 1791 && tx <= 5631 && lx >= 6272) return 42;
      return -1;
    case kNone:
      break;
  }
  return -1;
}

bool inside(uint32_t value, uint32_t from, uint32_t to) { return value >= from && value < to; }

int jump_target(const SorvexMachineState* m, const uint8_t* wram, const SorvexRomReader& r) {
  const uint32_t tx = m->takeoff_x, ty = m->takeoff_y, lx = m->landing_x, ly = m->landing_y;
  if (wram[0x2000]) {
    // Entries of nine words at $2450-$255F; a first word with bit 15 ends it.
    for (uint32_t at = 0x2450; at + 18 <= 0x2560; at += 18) {
      uint16_t w[9];
      for (uint32_t i = 0; i < 9; i++) w[i] = wram16(wram, at + 2 * i);
      if (w[0] & 0x8000) break;
      // Words 0-3 bound the takeoff and 4-7 the landing, each as x, y from and x, y to with the
      // upper end excluded. The first match wins, and word 8 is the checkpoint.
      if (inside(tx, w[0], w[2]) && inside(ty, w[1], w[3]) && inside(lx, w[4], w[6]) && inside(ly, w[5], w[7]))
        return w[8];
    }
    return -1;
  }
  const uint32_t satellite = wram[0x2002];
  if (satellite >= 1 && satellite <= 8) {
    static constexpr Rule kSatellite[8] = {kNone, kS1, kA, kB, kC, kS2, kD, kE};
    return rule_target(kSatellite[satellite - 1], tx, lx, ly);
  }
  if (satellite >= 9) return -1;
  Rule rule = kNone;
  // The table word serves only as a key for the rule; a word not listed leaves kNone, which gives
  // -1.
  switch (SorvexRomRead16(r, 0x00DAB8 + wram[0x1075])) {
    case 0xDA0B: rule = kA; break;
    case 0xDA25: rule = kB; break;
    case 0xDA3A: rule = kC; break;
    case 0xDA58: rule = kD; break;
    case 0xDA6C: rule = kF; break;
    case 0xDA80: rule = kE; break;
    default: break;
  }
  return rule_target(rule, tx, lx, ly);
}

}  // namespace

void SorvexActorCheckpointInitialize(SorvexMachineState* m, const uint8_t* wram) { reload(m, wram); }

int SorvexActorProgressTick(SorvexMachineState* m, const uint8_t* wram, const SorvexRomReader& r, uint8_t frame) {
  if (m->recovery) return 0;
  const bool alternate = m->route & 0x80;
  // Each plate bit acts only on the opposite route, so staying on a plate does not switch back and
  // forth.
  if (((m->route_plate & 0x80) && alternate) || ((m->route_plate & 0x40) && !alternate)) {
    m->route ^= 0x80;
    reload(m, wram);
  }
  const uint32_t d = units_fold(m->current_heading, hi(m->direction));
  // The flag is set at 72 units off the course and cleared at 23 or less. At 50 it keeps its
  // value, so it does not flicker.
  if (m->wrong_way & 1) {
    if (d <= 23) m->wrong_way &= ~1;
  } else if (d >= 72) {
    m->wrong_way |= 1;
  }
  const bool odd = frame & 1;
  // One check per call: forward on odd frames, backward on even ones. While finish_half is set the
  // turns stop, and the check follows the direction of travel on each frame.
  const bool forward = (m->wrong_way & 1) ? (m->finish_half == 0 && odd) : (m->finish_half != 0 || odd);
  const int step = forward ? forward_check(m, wram, r) : backward_check(m, wram, r);
  // Runs after the check, which may have changed the heading hint and the current heading it uses.
  direction_assist(m, wram);
  return step;
}

int SorvexActorCrossFinish(SorvexMachineState* m, const uint8_t* wram) {
  const uint32_t column = m->x >> 8, row = m->y >> 8, line_row = wram[0x00AF];
  if (column != wram[0x00AE] || (row != line_row && row != ((line_row + 1) & 0xFF))) {
    // Leaving the line's blocks forgets the half, so a crossing counts only when both halves are
    // seen in succession. Going from x low byte 0x7E to 0x82 turns 0x80 into 0x40 and returns 1.
    m->finish_half = 0;
    return 0;
  }
  const uint8_t was = m->finish_half;
  if (m->x & 0x80) {
    m->finish_half = 0x40;
    return was == 0x80 ? 1 : 0;
  }
  m->finish_half = 0x80;
  return was == 0x40 ? -1 : 0;
}

void SorvexActorRecoveryTrigger(SorvexMachineState* m, const uint8_t* wram, const SorvexRomReader& r) {
  if (m->recovery) return;
  // jump becomes 255 here, so the takeoff point is stored once and not moved along during the
  // flight.
  if ((m->motion & 0x81) == 0x80 && m->jump == 0) {
    m->takeoff_x = m->x;
    m->takeoff_y = m->y;
    m->jump = 255;
    return;
  }
  if (!m->jump || airborne(m) || (m->out_of_control & 0x40)) return;
  m->landing_x = m->x;
  m->landing_y = m->y;
  m->jump = 0;
  const int target = jump_target(m, wram, r);
  if (target < 0) return;  // landed on the course: stays where it is
  m->checkpoint = static_cast<uint8_t>(target);
  // Checkpoint and route must be set before the reload, which reads both; the return point below
  // is the midpoint of the pair it loads.
  m->route = 0;
  SorvexActorCheckpointInitialize(m, wram);
  m->recovery = 255;
  m->recovery_heading = m->current_heading;
  m->recovery_x = static_cast<uint16_t>(static_cast<uint16_t>(m->checkpoint_x + m->previous_x) >> 1);
  m->recovery_y = static_cast<uint16_t>(static_cast<uint16_t>(m->checkpoint_y + m->previous_y) >> 1);
}
