// Rule hooks, exhaust tables and the class-menu filter (see rule_hooks.h),
// with the shell's entry points SorvexGameplayInstallHooks and
// SorvexGameplayMenuInput. Each hook case either lets the guest instruction
// run (after editing state or not) or does the work of the stretch it
// replaces and continues past it with a redirect.
#include "game/features/rule_hooks.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "content/course.h"
#include "game/features/feature_layer.h"
#include "game/features/guest_regs.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp/interp_bridge.h"

// Stands in for short stretches of guest code while the emulated game runs, and moves the class
// selection from the pad. Installation gathers the session's editions, course features and rule
// bits, turns them into a list of guest addresses, and registers one callback on each. When the
// guest reaches one of them, the callback finds the case by address; a case edits guest RAM and
// registers, then returns either a continue address or 0 to let the instruction run. Cases test
// the current course and rules again when they fire. The class filter is a separate per-frame path
// whose state the installation clears.
const uint8_t kSorvexExhaustCounts[3][4] = {{4, 4, 2, 1}, {1, 3, 4, 4}, {4, 2, 1, 2}};

namespace {

constexpr uint32_t kLegendRule = 9;
constexpr uint32_t kClassCount = 5;      // four stock classes and Legend
constexpr uint32_t kRepeatDelay = 24;    // frames before a held key repeats
constexpr uint32_t kRepeatPeriod = 6;

// Carries the previous pad word and the hold count from frame to frame; installing the hooks
// clears it.
SorvexClassFilter s_filter;
const uint8_t* s_exhaust_test_table;

// ---- Exhaust table ----------------------------------------------------------

const uint8_t* exhaust_table() {
  // A test table wins over the embedded one. Embedded data of any size but the expected one counts
  // as absent, so the lookup cannot run past a short table.
  if (s_exhaust_test_table) return s_exhaust_test_table;
  return sorvex_exhaust_data_size == kSorvexExhaustDataSize ? sorvex_exhaust_data : nullptr;
}

// ---- Hook helpers -----------------------------------------------------------

bool rule_on(uint32_t bit) { return SorvexRuleEnabled(bit); }

// Gives 0 when no imported course is current, so every feature test built on it fails and the
// guest's own code runs.
uint8_t course_features() {
  const SorvexCourse* k = SorvexTracksCurrentCourse();
  return k ? k->features : 0;
}

bool magnet_state(const uint8_t* ram) { return !(ram[0x0D51] & 0x80) && (ram[0x0D50] & 0x08); }

uint8_t bus8(CpuState* cpu, uint8_t bank, uint32_t address) {
  return cpu_read8(cpu, bank, static_cast<uint16_t>(address));
}

// The magnet hooks share one step: grip held, speed capped.
uint32_t magnet_grip(CpuState* cpu, uint32_t next) {
  uint8_t* ram = cpu->ram;
  // Returning 0 leaves RAM untouched and lets the guest instruction run, so the grip is held just
  // while the course has the feature and the magnet state is on.
  if (!(course_features() & SORVEX_FEATURE_GRIP_MAGNETS) || !magnet_state(ram)) return 0;
  ram[0x0AD3] |= 0x80;
  guest_put16(ram, 0x0017, 0x0220);
  return next;
}

// The prism-lane / fall-down rules.
uint32_t hook_prism(CpuState* cpu, uint32_t pc) {
  uint8_t* ram = cpu->ram;
  const uint8_t f = course_features();
  // This case sets or clears the flag at $0ADF for the current course, then lets the instruction
  // run. The other cases below do nothing while the flag is 0.
  if (pc == 0x008976) {
    if (f & 0x14) {
      ram[0x0ADF] = 0xFF;
      ram[0x1075] = 0;
    } else {
      ram[0x0ADF] = 0;
    }
    return 0;
  }
  if (!ram[0x0ADF]) return 0;
  switch (pc) {
    case 0x0091E6:
      if (!(f & SORVEX_FEATURE_PRISM_LANE)) return 0;
      ram[0x0014] = 0x38;
      ram[0x0002] = 0;
      guest_load_a(cpu, guest_ram16(ram, 0x0B10 + (cpu->X & 0xFF)));
      return 0x0091EB;
    case 0x0098F5:
      if (!(f & 0x14)) return 0;
      if (ram[0x0000] & 0x80) {
        ram[0x00C3] |= 0x40;
        ram[0x00CF] = 6;
        ram[0x0F38] = ram[0x0D40];
        return 0x009967;
      }
      // Bit 7 was dealt with above, so bits 3 and 2 decide here: $04 or $08 continues at $992D,
      // $01 at $9967.
      return (ram[0x0000] & 0x8C) ? 0x00992D : 0x009967;
    case 0x00BA20:
      if (!(f & 0x14)) return 0;
      guest_load_a(cpu, 0);
      return 0x00BA25;
    case 0x00E70B:
      return cpu->X == 0 && (f & 0x14) ? 0x00E716 : 0;
  }
  return 0;
}

// The grip-magnet rules and the turn table ($00:B890).
uint32_t hook_grip(CpuState* cpu, uint32_t pc) {
  uint8_t* ram = cpu->ram;
  const bool grip = course_features() & SORVEX_FEATURE_GRIP_MAGNETS;
  switch (pc) {
    case 0x0098B1:
    case 0x0098BC:
    case 0x0098CE:
    case 0x0098F1: {
      if (!grip) return 0;
      // One case serves four masking sites, and the address picks the mask: $04 at $98B1, $14 at
      // $98CE, $F4 at the other two.
      const uint16_t mask = pc == 0x0098B1 ? 0x04 : pc == 0x0098CE ? 0x14 : 0xF4;
      const uint16_t v = cpu->M ? static_cast<uint16_t>(cpu->A & mask & 0xFF) : static_cast<uint16_t>(cpu->A & mask);
      guest_load_a(cpu, v);
      return pc + 2;
    }
    case 0x0098F9:
      if (!grip) return 0;
      // Sets just the zero flag from bit 2 and leaves A as it was.
      cpu->Z = !(cpu->A & 0x04);
      return 0x0098FB;
    case 0x009B59: {
      if (!grip) return 0;
      cpu->X = 0;
      const bool held = ram[0x0D50] & 0x08;
      guest_load_a(cpu, held ? ram[0x0D50] : ram[0x00E1]);
      // With the magnet bit held the branch goes to $9B85 whatever $E1 holds; otherwise a zero $E1
      // goes there and a non-zero one goes to $9B5F.
      return held || ram[0x00E1] == 0 ? 0x009B85 : 0x009B5F;
    }
    case 0x009292:
      return magnet_grip(cpu, 0x0092F9);
    case 0x00B8E6: {
      if (!grip) return 0;
      // One table step for each 128 units of the word at $0B20: $0900 gives index 18.
      const uint32_t i = guest_ram16(ram, 0x0B20) >> 7;
      const uint8_t v = magnet_state(ram) ? 0x50 : bus8(cpu, 0x02, 0xCA18 + (rule_on(0) ? 11 : 0) + i);
      guest_load_a(cpu, v);
      return 0x00B8F3;
    }
    case 0x00B890: {
      const bool vehicles = SorvexVehiclesActive();
      if (!grip && !rule_on(0) && !vehicles) return 0;
      uint8_t v;
      const uint32_t i = guest_ram16(ram, 0x0B20) >> 7;
      const uint8_t c = ram[0x0052];
      // The order of these tests is the priority. A held magnet beats every table, custom vehicles
      // beat the tuned rows, and a set bit 2 in $52 skips both and falls to the edition's own
      // table. In the satellite edition indexes 0-17 come from work RAM and later ones from ROM,
      // so 18 reads $02:CA09.
      if (grip && magnet_state(ram)) v = 0x38;
      else if (vehicles && !(c & 4)) v = SorvexVehicleTurn(i);
      else if (!vehicles && rule_on(0) && !(c & 4)) v = SorvexGameplayTurnRow(c & 7)[std::min<uint32_t>(i, 29)];
      else if (!SorvexZephaneActive()) v = bus8(cpu, 0x02, 0xC9AB + ram[0x00EF] + i);
      else if (i > 17) v = bus8(cpu, 0x02, 0xC9F7 + i);
      else v = ram[kGuestBank7F + 0x4D63 + i];
      // Writing $4203 starts the console's hardware multiply, so the byte has to go there as well
      // as into A before the guest resumes.
      cpu_write8(cpu, 0x00, 0x4203, v);
      guest_load_a(cpu, v);
      return 0x00B8B1;
    }
  }
  return 0;
}

// Reverse magnets: the height compare and the lift arithmetic.
uint32_t hook_up_magnets(CpuState* cpu, uint32_t pc) {
  uint8_t* ram = cpu->ram;
  if (!(course_features() & SORVEX_FEATURE_UP_MAGNETS)) return 0;
  if (pc == 0x009C55) {
    // Two of the three outcomes continue at $9C8C, and carry tells them apart: clear when A is
    // below the word at $29, set when A is $C000 or more. Values between go on to $9C5B.
    if (cpu->A < guest_ram16(ram, 0x0029)) {
      cpu->C = 0;
      return 0x009C8C;
    }
    cpu->C = cpu->A > 0xBFFF;
    return cpu->C ? 0x009C8C : 0x009C5B;
  }
  static const uint16_t kGain[3] = {7, 8, 5};
  static const uint16_t kLimit[3] = {0x190, 0x200, 0x120};
  const uint32_t x = cpu->X & 0xFF;
  const uint16_t t = guest_ram16(ram, 0x0CD0 + x), d = guest_ram16(ram, 0x0BB0 + x);
  uint16_t v;
  // These codes take the lift path, and any other value of t takes the plain subtraction at the
  // end. Slot 0 picks its gain and limit from bits 2-3 of $0B10, with 3 treated as 0; other slots
  // use entry 1.
  if ((t >= 0xCC && t <= 0xCF) || t == 0xB6) {
    uint32_t k = 1;
    if (x == 0) {
      k = ram[0x0B10] >> 2 & 3;
      if (k == 3) k = 0;
    }
    const uint16_t g = guest_ram16(ram, 0x0BC0 + x);
    // Values above $7000 give 0 rather than wrapping to a huge factor. For example, $3000 leaves
    // $4000, which shifted by 10 gives 16.
    const uint16_t m = g > 0x7000 ? 0 : static_cast<uint16_t>((0x7000 - g) >> 10);
    cpu_write16(cpu, 0x00, 0x4202, m);
    cpu_write16(cpu, 0x00, 0x4203, kGain[k]);
    const uint16_t base = guest_ram16(ram, 0x0014);
    const uint16_t a = static_cast<uint16_t>(d - base), b = static_cast<uint16_t>(m * kGain[k]);
    // Follows 65816 arithmetic, where the carry left by a subtraction without borrow goes into the
    // next addition. With d $300, base $2C0, m 16 and gain 8 the sum is 64 + 1 + 128 = 193.
    const uint32_t s = static_cast<uint32_t>(a) + (d >= base ? 1 : 0) + b;
    const uint16_t s16 = static_cast<uint16_t>(s);
    cpu->V = ((~(a ^ b) & (a ^ s16)) & 0x8000) != 0;
    cpu->C = s16 >= kLimit[k];
    // The limit test uses the sign of the 16-bit difference, so a negative sum such as $F000
    // passes through unclamped, while carry above comes from the unsigned compare.
    v = static_cast<int16_t>(s16 - kLimit[k]) < 0 ? s16 : kLimit[k];
  } else {
    // Subtracts $61 below $D0 and $60 from there on, as a borrow left by a compare would. With d
    // $100 and t $80 the result is $9F.
    const uint16_t f = static_cast<uint16_t>(0x60 + (t < 0xD0 ? 1 : 0));
    v = static_cast<uint16_t>(d - f);
    cpu->C = d >= f;
  }
  guest_load_a(cpu, v);
  return 0x009C71;
}

// The opponents' acceleration table ($02:CAD6), read by both editions.
uint8_t opponent_step(CpuState* cpu, uint8_t a, uint8_t c) {
  // Both callers pass a c of at least $94, so c $94 with a 5 reads entry 5. Sums past the table
  // use its last entry, 28.
  const int sum = a + c - 0x94;
  return bus8(cpu, 0x02, 0xCAD6 + static_cast<uint32_t>(sum < 0 || sum > 28 ? 28 : sum));
}

// Serves two addresses. $94CE handles just the opponents of the base edition, while the other also
// covers vehicles 0-3 with custom or tuned rows. Y is loaded with the slot number before
// continuing in both.
uint32_t hook_acceleration(CpuState* cpu, uint32_t pc) {
  uint8_t* ram = cpu->ram;
  const uint32_t x = cpu->X & 0xFF;
  const uint8_t a = cpu->A & 0xFF;
  const uint8_t row = ram[(0x0D71 + x) & 0x1FFF];
  if (pc == 0x0094CE) {
    if (SorvexZephaneActive() || cpu->X == 0 || row <= 0x93) return 0;
    cpu->Y = static_cast<uint16_t>(x);
    guest_load_a(cpu, opponent_step(cpu, a, row));
    return 0x0094D7;
  }
  const bool vehicles = SorvexVehiclesActive();
  // Tells "no table applies" apart from a table value of 0, which is a valid result.
  bool set = false;
  uint8_t v = 0;
  if (x != 0 && row > 0x93) {
    if (rule_on(kLegendRule) || vehicles) v = opponent_step(cpu, a, row), set = true;
  } else {
    const uint8_t c = x ? row : ram[0x0052];
    if (vehicles && c <= 3) v = SorvexVehicleAcceleration(c, a), set = true;
    else if (!vehicles && rule_on(0) && c <= 3)
      v = SorvexGameplayAccelerationRow(c)[std::min<uint32_t>(a, 28)], set = true;
  }
  if (!set) return 0;
  guest_set_a(cpu, v);
  cpu->Y = static_cast<uint16_t>(x);
  return 0x1EAD13;
}

// Writes the exhaust entries from the offset table in place of the guest's loop. It steps aside
// when the rule is off, the vehicle is above 3 or no offset table is present.
uint32_t hook_exhaust(CpuState* cpu) {
  uint8_t* ram = cpu->ram;
  const uint8_t c = ram[0x0052];
  if (!rule_on(2) || c > 3 || !SorvexExhaustPositionsPresent()) return 0;
  const uint32_t profile = std::min<uint32_t>(SorvexGameplaySettingsCurrent()->exhaust, 2);
  const uint32_t n = kSorvexExhaustCounts[profile][c];
  const uint32_t frame = std::min<uint32_t>(cpu->Y & 0xFF, 12);
  // Each addition passes its carry to the next, as chained 16-bit adds do on the guest: a sum of
  // $10005 stores $0005 and adds 1 to the following entry.
  uint32_t carry = 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t sum = guest_ram16(ram, 0x0020) + SorvexExhaustPosition(profile, c, frame, i) + carry;
    guest_put16(ram, 0x02F0 + 4 * i, static_cast<uint16_t>(sum));
    carry = sum >> 16;
  }
  // Two bits for each of four entries: the n entries in use get zeros and the rest ones, so n = 1
  // gives $FC, n = 2 gives $F0 and n = 4 gives 0.
  ram[0x040F] = static_cast<uint8_t>(0xFF << (2 * n));
  return 0x1EAE28;
}

// Takes the byte from the imported course when there is one, else from the satellite table or the
// table saved from the base image. The class is clamped to 2, so Legend shares the third entry.
uint32_t hook_opponent_frequency(CpuState* cpu) {
  uint8_t* ram = cpu->ram;
  const bool sat = SorvexZephaneActive();
  ram[0x0000] = 0x1E;
  const uint32_t c = std::min<uint8_t>(ram[0x0057], 2);
  const uint32_t d = sat ? ram[0x0090] : ram[0x0090] >> 1;
  uint8_t b;
  if (const SorvexCourse* k = SorvexTracksCurrentCourse()) {
    b = k->opponents[c];
  } else {
    // Fifteen entries for each step of d, five for each class: class 2, $53 = 3 and d = 1 give 10
    // + 3 + 15 = 28. An index past the base table falls back to entry 0.
    const uint32_t i = c * 5 + ram[0x0053] + 15 * d;
    if (sat) b = bus8(cpu, 0x1E, 0xA839 + i);
    else b = SorvexGameplayNativeFrequency()[i < kNativeFrequencySize ? i : 0];
  }
  // Multiplying by $101 puts the same byte in both halves of the word, so $12 is stored as $1212.
  guest_put16(ram, 0x1065, static_cast<uint16_t>(b * 0x101));
  return 0x00D44F;
}

// The case of one hooked address: its continue address, or 0 to let the
// guest instruction run.
uint32_t rule_case(CpuState* cpu, uint32_t pc) {
  uint8_t* ram = cpu->ram;
  switch (pc) {
    case 0x008976: case 0x0091E6: case 0x0098F5: case 0x00BA20: case 0x00E70B:
      return hook_prism(cpu, pc);
    case 0x0098B1: case 0x0098BC: case 0x0098CE: case 0x0098F1: case 0x0098F9:
    case 0x009B59: case 0x009292: case 0x00B8E6: case 0x00B890:
      return hook_grip(cpu, pc);
    case 0x1EAC6D:
      return magnet_grip(cpu, 0x1EACC6);
    case 0x009C55: case 0x009C6B:
      return hook_up_magnets(cpu, pc);
    case 0x02C26A:
      guest_load_a(cpu, static_cast<uint16_t>(SorvexGameplayMusicTrack(ram[0x0046] & 7)));
      return 0x02C283;
    case 0x0094CE: case 0x1EACF0:
      return hook_acceleration(cpu, pc);
    case 0x1EADDE:
      return hook_exhaust(cpu);
    case 0x1EB805:
      // Without satellite courses, values 15 to 24 are answered as equal by setting Z and skipping
      // ahead; others run the guest's own test.
      if (SorvexBsTracks() || (cpu->A & 0xFF) < 15 || (cpu->A & 0xFF) > 24) return 0;
      cpu->Z = 1;
      return 0x1EB80A;
    case 0x1EC740:
      if (!SorvexBsCars()) ram[0x0052] &= 3;
      return 0;
    case 0x1ED04F:
      if (SorvexBsCars() || (cpu->A & 0xF8)) return 0;
      // Folds 0-7 onto 0-3, so 5 becomes 1. N and Z are set to match the folded value because the
      // guest instruction still runs after this.
      guest_set_a(cpu, static_cast<uint16_t>(cpu->A & 3));
      cpu->N = 0;
      cpu->Z = (cpu->A & 3) == 0;
      return 0;
    case 0x038841: case 0x1EC835:
      ram[0x0F3D] = 0;
      // Counts down from 7 as the class goes up: class 0 gives 7 and class 4 gives 3. Anything
      // above 4 gives 7 instead of going negative.
      ram[0x0059] = static_cast<uint8_t>(ram[0x0057] <= 4 ? 7 - ram[0x0057] : 7);
      return pc == 0x038841 ? 0x03884A : 0x1EC84A;
    case 0x00D432:
      return hook_opponent_frequency(cpu);
    case 0x00D54C: {
      const uint32_t x = cpu->X & 0xFF;
      // Satellite vehicles 4-7 share the entries of 0-3; an X beyond the range reads as 0.
      const uint8_t v = x < (SorvexBsCars() ? 8u : 4u) ? bus8(cpu, 0x02, 0xFFDA + (x & 3)) : 0;
      guest_load_a(cpu, v);
      return 0x00D54F;
    }
  }
  return 0;
}

// ---- Class-menu filter ------------------------------------------------------

bool class_row_shown(const uint8_t* ram, bool satellite) {
  // The satellite edition also needs a non-zero byte at $7F:4C98 on top of its three menu bytes.
  if (satellite) return ram[0x54] == 1 && ram[0x55] == 1 && ram[0x56] == 2 && ram[0x14C98] != 0;
  return ram[0x54] == 1 && ram[0x55] == 6;
}

// Select comes first and wraps from 4 to 0, then Up, then Down. Up stops at 0, except that Down
// held with it gives 1, and Down stops at 4.
uint8_t class_step(uint8_t c, uint16_t keys) {
  if (keys & 0x04) return static_cast<uint8_t>((c + 1) % kClassCount);
  if (keys & 0x10) {
    if (c > 0) return static_cast<uint8_t>(c - 1);
    return (keys & 0x20) ? 1 : 0;
  }
  if ((keys & 0x20) && c <= 3) return static_cast<uint8_t>(c + 1);
  return c;
}

}  // namespace

bool SorvexExhaustPositionsPresent() { return exhaust_table() != nullptr; }

uint16_t SorvexExhaustPosition(uint32_t profile, uint32_t vehicle, uint32_t frame, uint32_t i) {
  const uint8_t* t = exhaust_table();
  // Out-of-range arguments and a missing table give an offset of 0 instead of a read outside the
  // data.
  if (!t || profile > 2 || vehicle > 3 || frame >= kSorvexExhaustFrames || i > 3) return 0;
  // Profile 1, vehicle 2, frame 3, entry 1 is word ((6 * 13 + 3) * 4 + 1) = 325, bytes 650 and
  // 651.
  const size_t at = 2 * (((profile * 4 + vehicle) * kSorvexExhaustFrames + frame) * 4 + i);
  return static_cast<uint16_t>(t[at] | t[at + 1] << 8);
}

// Keeps the pointer, not a copy, so the table must outlive its use.
void SorvexExhaustPositionsSetForTest(const uint8_t* table) { s_exhaust_test_table = table; }

size_t sorvex_rule_hook_pcs(const SorvexRuleHookConditions& c, uint32_t out[kSorvexRuleHookMax]) {
  size_t n = 0;
  // Appends without a bounds check, so a new group must keep the total within kSorvexRuleHookMax.
  // The fullest case today is 27 addresses, in the satellite edition.
  auto add = [&](std::initializer_list<uint32_t> pcs) {
    for (uint32_t pc : pcs) out[n++] = pc;
  };
  const bool rule0 = c.rules & 1, rule2 = c.rules & 4, legend = c.rules & (1u << kLegendRule);
  if (c.sat && !c.tracks) add({0x1EB805});
  if (c.sat && !c.cars) add({0x1EC740, 0x1ED04F});
  if (c.features & 0x14) add({0x008976, 0x0091E6, 0x0098F5, 0x00BA20, 0x00E70B});
  if (c.features & 0x02) add({0x009C55, 0x009C6B});
  if (c.rules & (1u << 17)) add({0x02C26A});
  if (c.features & 0x01) {
    add({0x00B8E6, 0x0098B1, 0x0098BC, 0x0098CE, 0x0098F1, 0x0098F9, 0x009B59});
    if (!c.sat) add({0x009292});
  }
  // Three conditions want this address, so it has a group of its own and is listed once.
  if (rule0 || c.vehicles || (c.features & 0x01)) add({0x00B890});
  if (c.sat && (rule0 || c.vehicles || legend)) add({0x1EACF0});
  if (c.sat && (rule2 || c.vehicles)) add({0x1EADDE});
  if (c.sat && (c.features & 0x01)) add({0x1EAC6D});
  if (legend) {
    add({0x038841});
    if (c.sat) add({0x1EC835});
    add({0x00D432, 0x00D54C, 0x0094CE});
  }
  return n;
}

void rule_hook(CpuState* cpu, uint32_t pc24) {
  if (!cpu || !cpu->ram) return;
  // The hook also fires in the FastROM mirror banks: dispatch on the bank
  // below $80 and continue in the bank the guest runs in.
  const uint32_t pc = pc24 & 0x7FFFFF, mirror = pc24 & 0x800000;
  // A hit at $80:B890 is looked up as $00:B890, and its result $00:B8B1 becomes $80:B8B1. A result
  // of 0 leaves the guest where it is.
  const uint32_t next = rule_case(cpu, pc);
  if (next) interp_bridge_pre_opcode_redirect(mirror | next);
}

void sorvex_class_filter_reset(SorvexClassFilter* f) { *f = {}; }

uint16_t sorvex_class_filter(SorvexClassFilter* f, uint16_t pad, uint8_t* ram, bool satellite, bool legend) {
  const uint16_t keys = pad & kSorvexClassKeys;
  const uint16_t before = f->last & kSorvexClassKeys;
  // Stored even when the class row is hidden, so a key already held as the row appears counts as
  // held and does not move the class at once.
  f->last = pad;
  if (!legend || ram[0x58] != 0 || !class_row_shown(ram, satellite)) {
    f->held = 0;
    return pad;
  }
  bool act = false;
  if (keys == 0) {
    f->held = 0;
  } else if (keys != before) {
    f->held = 0;
    act = true;
  } else {
    ++f->held;
    // A press acts on its first frame, then again at hold counts 24, 30, 36 and so on.
    act = f->held >= kRepeatDelay && f->held % kRepeatPeriod == 0;
  }
  if (act) {
    uint8_t& cls = ram[satellite ? 0x57 : 0x5A];
    cls = class_step(cls, keys);
  }
  // The keys are removed on every frame the filter is in charge, moved or not, so the guest's menu
  // does not act on them too.
  return static_cast<uint16_t>(pad & ~kSorvexClassKeys);
}

void SorvexGameplayInstallHooks() {
  sorvex_class_filter_reset(&s_filter);
  // The conditions are read once here, so edition, courses, vehicles and settings must be final
  // before the call; later changes need a new installation.
  const SorvexRuleHookConditions c = {SorvexZephaneActive(),         SorvexBsCars(),
                                      SorvexBsTracks(),              SorvexVehiclesActive(),
                                      SorvexTracksRequiredFeatures(), SorvexGameplaySettingsCurrent()->rules};
  uint32_t pcs[kSorvexRuleHookMax];
  const size_t n = sorvex_rule_hook_pcs(c, pcs);
  for (size_t i = 0; i < n; i++) interp_bridge_set_pre_opcode_hook(pcs[i], rule_hook);
}

uint16_t SorvexGameplayMenuInput(uint16_t pad, uint8_t* ram) {
  if (!ram) return pad;
  return sorvex_class_filter(&s_filter, pad, ram, SorvexZephaneActive(), SorvexRuleEnabled(kLegendRule));
}
