// Traffic machines: the private bus and routine calls, enable and reset, the
// per-frame spawn/run/remove pass, player contacts, the description and the
// validation of a decoded record.
#include "game/versus/race/sorvex_traffic.h"

#include <cstring>
#include <initializer_list>

#include "game/versus/race/sorvex_actor_contact.h"
#include "runtime/interp/interp816.h"

namespace {

// Guest racer tables, indexed by racer entry X (traffic machine t: X = 2t + 2).
enum : uint32_t {
  kFlags = 0x0B00,  // bit 7 active, bit 5 explosive
  // Tables at odd addresses are the high bytes of 16-bit slots. X steps by 2, so for X = 4 kFlags
  // is at 0x0B04 and kFlags2 at 0x0B05; a 16-bit write to one of them would overwrite the other.
  kFlags2 = 0x0B01,
  kControl = 0x0B10,
  kSpeed = 0x0B20,
  kX = 0x0B70,
  kXFraction = 0x0B80,
  kY = 0x0B90,
  kYFraction = 0x0BA0,
  kVertical = 0x0BB0,
  kAltitude = 0x0BC0,
  kHeading = 0x0BD0,
  kDirection = 0x0BE0,
  kRampDirection = 0x0BF0,
  kClassCopy = 0x0C00,
  kStageCopy = 0x0C01,
  kTurnRate = 0x0C10,
  kSpin = 0x0C20,
  kKind = 0x0C41,
  kClass = 0x0CC0,
  kStage = 0x0CC1,
  kCode = 0x0CD0,
  kCheckpoint = 0x0D00,
  kGripTimer = 0x0D20,
  kLap = 0x0D40,
  kSurfaceFlags = 0x0D50,
  kMotion = 0x0D51,
  kSpeedFraction = 0x0D60,
  kRoutePlate = 0x0D70,
  kPlate2 = 0x0D71,
  kSpawnX = 0x1080,
  // The base looks unaligned because X starts at 2 for traffic: machine 0 has its value at 0x1090.
  kSpawnY = 0x108E,
  kSpawnHeading = 0x109D,
  kRoute = 0x1130,
  kRemove = 0x1140,
  // From here on the addresses are single variables, not tables, and are used without X.
  kSpawnCounter = 0x1064,
  kLastCheckpoint = 0x00AD,
  kFrameByte = 0x0051,
  kPlayerFlag = 0x00C3,
  kDamageFlash = 0x00E9,
  kPull = 0x0014,
};

constexpr uint16_t kSpawnRoutine = 0xE309, kMoveRoutine = 0xE5CF, kSteerRoutine = 0xDE57, kSharedRoutine = 0x9144;
constexpr uint16_t kAltitudeRoutine = 0x9B4F;
// Bounds a routine that does not return; running into it makes the call fail.
constexpr uint32_t kInstructionLimit = 50000;
constexpr uint32_t kImageAreaPresent = 0x2000, kImageCourseRules = 0x2410;
// Squares of 900, 680 and 360 course units, compared with distance2 directly so that no root is
// needed.
constexpr uint32_t kSeenClose = 810000, kSpawnClear = 462400, kTrafficClear = 129600;

// Entry 0 is left to the lead player, so machines 0..3 use X = 2, 4, 6 and 8.
uint32_t entry_of(uint32_t t) { return 2 * t + 2; }
uint16_t get16(const uint8_t* ram, uint32_t at) { return static_cast<uint16_t>(ram[at] | ram[at + 1] << 8); }
void put16(uint8_t* ram, uint32_t at, uint16_t v) {
  ram[at] = static_cast<uint8_t>(v);
  ram[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Squared distance on the wrapping course.
uint32_t distance2(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  // The course is 8192 by 4096 units and wraps on both axes, so the shorter way round counts: x
  // 8190 and 10 differ by 8180, which becomes 12. The largest sum, 4096² + 2048², fits 32 bits.
  uint32_t dx = static_cast<uint32_t>(x1 - x2) & 0x1FFF, dy = static_cast<uint32_t>(y1 - y2) & 0x0FFF;
  if (dx > 0x1000) dx = 0x2000 - dx;
  if (dy > 0x800) dy = 0x1000 - dy;
  return dx * dx + dy * dy;
}

// Projects a bare point with zero altitude into the viewer's picture. The range is the 256-pixel
// screen plus 320 pixels on either side, so a machine does not appear or vanish right at the edge.
bool sees(const SorvexMachineState& viewer, uint16_t x, uint16_t y, const SorvexRomReader& reader) {
  SorvexMachineState point = {};
  point.x = x;
  point.y = y;
  SorvexProjection p;
  SorvexActorProject(&p, &viewer, &point, reader);
  return p.in_depth_range && p.screen_x >= -320 && p.screen_x <= 576;
}

// True when some player is closer than `clear` (squared) or sees the point.
bool near_player(const SorvexMachineState* machines, uint32_t players, uint16_t x, uint16_t y, uint32_t clear,
                 const SorvexRomReader& reader) {
  for (uint32_t p = 0; p < players; p++)
    if (distance2(machines[p].x, machines[p].y, x, y) < clear || sees(machines[p], x, y, reader)) return true;
  return false;
}

void clear_contacts(SorvexTraffic* tr, uint32_t t) {
  for (uint32_t p = 0; p < 4; p++) tr->contact[4 * p + t] = 0;
}

// The surface under a point as the course-surface step classifies it.
SorvexMachineState surface_at(const uint8_t* image, uint16_t x, uint16_t y) {
  SorvexMachineState s = {};
  s.x = x;
  s.y = y;
  s.surface_code = SorvexActorSampleSurface(image, x, y);
  SorvexActorCourseSurface(&s, image);
  return s;
}

void write_surface(uint8_t* ram, uint32_t x, const SorvexMachineState& s) {
  // Class and stage go to both the table and its copy, so guest code sees the same surface
  // whichever it reads.
  ram[kClass + x] = ram[kClassCopy + x] = s.surface_class;
  ram[kCode + x] = s.surface_code;
  ram[kStage + x] = ram[kStageCopy + x] = s.ramp_stage;
  ram[kSurfaceFlags + x] = s.surface_flags;
  ram[kRoutePlate + x] = s.route_plate;
  put16(ram, kRampDirection + x, s.ramp_direction);
  // Speed is stored as well because the surface step works on the whole machine and may have
  // changed it.
  put16(ram, kSpeed + x, s.speed);
}

SorvexMachineState pose_of(const uint8_t* ram, uint32_t x) {
  SorvexMachineState m = {};
  m.control = ram[kControl + x];
  m.speed = get16(ram, kSpeed + x);
  m.speed_fraction = get16(ram, kSpeedFraction + x);
  m.x = get16(ram, kX + x);
  m.x_fraction = get16(ram, kXFraction + x);
  m.y = get16(ram, kY + x);
  m.y_fraction = get16(ram, kYFraction + x);
  m.altitude = get16(ram, kAltitude + x);
  m.vertical_speed = get16(ram, kVertical + x);
  m.heading = get16(ram, kHeading + x);
  m.direction = get16(ram, kDirection + x);
  m.turn_rate = get16(ram, kTurnRate + x);
  m.spin = get16(ram, kSpin + x);
  m.grip_timer = get16(ram, kGripTimer + x);
  m.ramp_direction = get16(ram, kRampDirection + x);
  m.motion = ram[kMotion + x];
  m.surface_flags = ram[kSurfaceFlags + x];
  m.surface_class = ram[kClass + x];
  m.surface_code = ram[kCode + x];
  m.ramp_stage = ram[kStage + x];
  m.route_plate = ram[kRoutePlate + x];
  m.lap = ram[kLap + x];
  m.checkpoint = ram[kCheckpoint + x];
  m.route = ram[kRoute + x];
  // No energy is read from the tables; each pose reports this fixed value. Fields not set here
  // stay zero.
  m.energy = 2048;
  return m;
}

// The guest's altitude routine replaced by the native step (imported courses).
void native_altitude(SorvexTrafficBus* bus, uint32_t x) {
  uint8_t* ram = bus->live;
  SorvexMachineState m = pose_of(ram, x);
  // The flash byte is one variable shared by the whole guest state, not one per machine, so it is
  // loaded before the step and stored after it.
  m.damage_flash = ram[kDamageFlash];
  m.hop_height = 3;
  SorvexActorScratch scratch;
  SorvexActorScratchReset(&scratch);
  scratch.pull = (bus->image[kImageCourseRules] & 0x04) ? 56 : get16(ram, kPull);
  SorvexActorCourseAltitude(&m, &scratch, bus->reader, ram[kFrameByte], bus->image);
  // Only these results go back to the tables; whatever else the step changed in m is dropped.
  put16(ram, kAltitude + x, m.altitude);
  put16(ram, kVertical + x, m.vertical_speed);
  put16(ram, kSpeed + x, m.speed);
  ram[kMotion + x] = m.motion;
  ram[kDamageFlash] = m.damage_flash;
  // Clearing the flags ends the machine: the next tick finds bit 7 off and frees its slot.
  if (m.out_of_control & 0x40) ram[kFlags + x] = 0;
}

bool in_low_banks(uint32_t bank) { return bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF); }

SorvexTrafficBus make_bus(SorvexTraffic* tr, uint8_t* image, const SorvexRomReader& reader) {
  SorvexTrafficBus bus = {};
  bus.live = tr->live;
  bus.image = image;
  bus.reader = reader;
  return bus;
}

}  // namespace

// Serves reads in order of priority. The low 8 KiB come from the live copy, both in bank $7E and
// through the mirrors in the low banks, so the same bytes in the image are not consulted. The rest
// of $7E-$7F comes from the image, then follow the four arithmetic result registers, and last the
// ROM for addresses with bit 15 set. Anything else raises the fault, which ends the running call.
uint8_t SorvexTrafficBusRead(void* user, uint32_t a) {
  SorvexTrafficBus* bus = static_cast<SorvexTrafficBus*>(user);
  a &= 0xFFFFFF;
  const uint32_t bank = a >> 16, offset = a & 0xFFFF;
  if (bank == 0x7E && offset < kSorvexTrafficLowRam) return bus->live[offset];
  if (bank == 0x7E || bank == 0x7F) return bus->image[a - 0x7E0000];
  if (in_low_banks(bank) && offset < kSorvexTrafficLowRam) return bus->live[offset];
  if (bank == 0) {
    switch (offset) {
      case 0x4214: return static_cast<uint8_t>(bus->quotient);
      case 0x4215: return static_cast<uint8_t>(bus->quotient >> 8);
      case 0x4216: return static_cast<uint8_t>(bus->product);
      case 0x4217: return static_cast<uint8_t>(bus->product >> 8);
      default: break;
    }
  }
  if (offset & 0x8000) return SorvexRomRead8(bus->reader, a);
  bus->fault = 1;
  return 0;
}

void SorvexTrafficBusWrite(void* user, uint32_t a, uint8_t v) {
  SorvexTrafficBus* bus = static_cast<SorvexTrafficBus*>(user);
  a &= 0xFFFFFF;
  const uint32_t bank = a >> 16, offset = a & 0xFFFF;
  if (bank == 0x7E && offset < kSorvexTrafficLowRam) {
    bus->live[offset] = v;
  } else if (bank == 0x7E) {
    bus->fault = 1;  // the routines own no work RAM beyond the low 8 KiB of bank $7E
  } else if (bank == 0x7F) {
    // This changes the world's image itself, which SorvexTrafficReset does not restore.
    bus->image[a - 0x7E0000] = v;
  } else if (in_low_banks(bank) && offset < kSorvexTrafficLowRam) {
    bus->live[offset] = v;
  } else if (bank == 0 && offset == 0x4202) {
    bus->multiplicand = v;
  } else if (bank == 0 && offset == 0x4203) {
    // The product is ready at once, without the delay of the hardware; 255 x 255 = 65025 still
    // fits 16 bits.
    bus->product = static_cast<uint16_t>(v * bus->multiplicand);
  } else if (bank == 0 && offset == 0x4204) {
    bus->dividend = static_cast<uint16_t>((bus->dividend & 0xFF00) | v);
  } else if (bank == 0 && offset == 0x4205) {
    bus->dividend = static_cast<uint16_t>((bus->dividend & 0x00FF) | v << 8);
  } else if (bank == 0 && offset == 0x4206) {
    // Writing the divisor starts the division: 1000 / 7 leaves quotient 142 and remainder 6. A
    // zero divisor gives 0xFFFF and the dividend as remainder. The remainder shares its register
    // with the product, so a later multiplication overwrites it.
    bus->quotient = v ? static_cast<uint16_t>(bus->dividend / v) : 0xFFFF;
    bus->product = v ? static_cast<uint16_t>(bus->dividend % v) : bus->dividend;
  } else {
    bus->fault = 1;
  }
}

bool SorvexTrafficCall(SorvexTrafficBus* bus, uint16_t entry, uint16_t x, uint16_t y) {
  // A stack record filled field by field: no allocation, no page maps.
  Interp816State cpu = {};
  cpu.user = bus;
  cpu.readByte = SorvexTrafficBusRead;
  cpu.writeByte = SorvexTrafficBusWrite;
  cpu.regX = x & 0xFF;
  cpu.regY = y & 0xFF;
  // With S at 0x01FD the final RTS pulls 0xFFFF from 0x01FE, adds 1 and lands on PC 0 with S =
  // 0x01FF. The loop below looks for exactly that state.
  cpu.regS = 0x01FD;
  cpu.regPC = entry;
  cpu.flagM = 1;
  cpu.flagX = 1;
  put16(bus->live, 0x01FE, 0xFFFF);  // the return address that ends the routine
  // The guest bus reads the global to attribute its accesses: leave it as found.
  const uint32_t saved_pc = g_interp816_cur_pc;
  bool ok = false;
  for (uint32_t i = 0; i < kInstructionLimit; i++) {
    // On an imported course the altitude routine is caught at its entry, before its first opcode
    // runs. Only the traffic entries 2..8 are replaced; for any other X the guest code runs.
    if (cpu.regPB == 0 && cpu.regPC == kAltitudeRoutine && bus->image[kImageAreaPresent] && cpu.regX >= 2 &&
        cpu.regX <= 8) {
      native_altitude(bus, cpu.regX);
      // Does the work of RTS by hand: the stacked address is that of the last byte of the JSR, so
      // execution resumes one byte after it.
      const uint16_t ret = get16(bus->live, (cpu.regS + 1) & 0x1FFF);
      cpu.regPC = static_cast<uint16_t>(ret + 1);
      cpu.regS = static_cast<uint16_t>(cpu.regS + 2);
    } else {
      interp816_runOpcode(&cpu);
    }
    if (bus->fault) break;
    // An empty stack ends the call either way, but it counts as success only if execution arrived
    // at $00:0000.
    if (cpu.regS == 0x01FF) {
      ok = cpu.regPB == 0 && cpu.regPC == 0;
      break;
    }
  }
  g_interp816_cur_pc = saved_pc;
  return ok && !bus->fault;
}

int SorvexTrafficInit(SorvexTraffic* tr, uint8_t* image, const uint8_t* guest, const SorvexRomReader& reader) {
  if (!tr || !image || !guest || !reader.read) return 0;
  // Checks the first opcode byte of two routines before anything is written, so a cartridge
  // without them leaves the record and the image untouched.
  if (SorvexRomRead8(reader, 0x00DE57) != 0xE2 || SorvexRomRead8(reader, 0x009144) != 0x08) return 0;
  memset(tr, 0, sizeof *tr);
  // Both bounds are inclusive. Bytes outside the kept ranges stay zero, among them the racer
  // flags, so every machine starts inactive.
  const auto keep = [&](uint32_t first, uint32_t last) {
    memcpy(tr->pristine + first, guest + first, last - first + 1);
  };
  keep(0x00AD, 0x00B1);
  keep(0x1000, 0x104F);
  keep(0x104E, 0x1055);
  keep(0x1075, 0x1075);
  keep(0x10D6, 0x10D6);
  keep(0x10D8, 0x10D8);
  keep(0x10DA, 0x10DA);
  keep(0x1200, 0x1DFF);
  tr->pristine[kSpawnCounter] = 4;
  tr->enabled = 1;
  // Where the routines find these through banks $7E-$7F.
  memcpy(image + 0x8000, guest + 0x2000, 0x6000);
  memcpy(image + 0x7E00, guest + 0x0500, 0x0200);
  // Must come last, because it copies the finished pristine block, including the spawn counter,
  // into live.
  SorvexTrafficReset(tr);
  return 1;
}

// Returns the guest memory to its state at enabling. The enabled byte is kept, so a disabled
// record stays disabled.
void SorvexTrafficReset(SorvexTraffic* tr) {
  if (!tr) return;
  memcpy(tr->live, tr->pristine, sizeof tr->live);
  tr->active = 0;
  memset(tr->contact, 0, sizeof tr->contact);
}

namespace {

// One spawn pass of machine t; false when a routine failed.
bool spawn(SorvexTraffic* tr, SorvexTrafficBus* bus, uint32_t t, const SorvexMachineState* machines,
           uint32_t players, uint32_t n, const SorvexRomReader& reader) {
  uint8_t* ram = tr->live;
  const uint32_t x = entry_of(t);
  // Machines are shared out among the players: with two players, machines 0 and 2 follow player 0
  // and machines 1 and 3 follow player 1.
  const uint32_t from_cp = machines[t % players].checkpoint;
  const uint32_t last = n - 1 < 31 ? n - 1 : 31;
  // Tries checkpoints ahead of that player, starting further on for higher machine numbers. With n
  // = 40, player checkpoint 35 and t = 1 the first candidate is (35 + 3) % 40 = 38, and k = 5
  // wraps to 0. On a course with too few checkpoints the loop does not run.
  for (uint32_t k = t + 2; k <= last; k++) {
    const uint32_t cp = (from_cp + k) % n;
    ram[kRoute + x] = static_cast<uint8_t>(t % 3);
    ram[kFlags2 + x] = 8;
    if (!SorvexTrafficCall(bus, kSpawnRoutine, static_cast<uint16_t>(x), static_cast<uint16_t>(cp))) return false;
    const uint16_t px = get16(ram, kSpawnX + x), py = get16(ram, kSpawnY + x);
    // The routine's result can lie off the 8192 x 4096 course; such a candidate is passed over.
    if (px > 0x1FFF || py > 0x0FFF) continue;
    if (near_player(machines, players, px, py, kSpawnClear, reader)) continue;
    bool crowded = false;
    for (uint32_t o = 0; o < kSorvexTrafficMachines; o++)
      if (o != t && (tr->active >> o & 1) &&
          distance2(get16(ram, kX + entry_of(o)), get16(ram, kY + entry_of(o)), px, py) < kTrafficClear)
        crowded = true;
    if (crowded) continue;
    const SorvexMachineState s = surface_at(bus->image, px, py);
    // The class limit also rejects walls, whose class has bit 7 set.
    if (s.surface_class >= 4 || (s.surface_flags & 0x48)) continue;
    put16(ram, kX + x, px);
    put16(ram, kY + x, py);
    for (uint32_t table : {kXFraction, kYFraction, kAltitude, kVertical, kSpeedFraction, kSpin, kTurnRate,
                           kGripTimer})
      put16(ram, table + x, 0);
    put16(ram, kSpeed + x, 0x0500);
    const uint8_t h = ram[kSpawnHeading + x];
    // Headings run from 0 to 0xBFFF, so a high byte of 0xC0 or more is no direction. The position
    // is already in the tables by then, but that has no effect while the active bit is clear.
    if (h >= 0xC0) continue;
    put16(ram, kHeading + x, static_cast<uint16_t>(h << 8));
    put16(ram, kDirection + x, static_cast<uint16_t>(h << 8));
    // Every fourth spawned machine is explosive.
    const bool explosive = ram[kSpawnCounter] == 1;
    // Counts 4, 3, 2 for ordinary machines; at 1 the explosive one comes and the count restarts at
    // 4.
    ram[kSpawnCounter] = explosive ? 4 : static_cast<uint8_t>(ram[kSpawnCounter] - 1);
    ram[kFlags + x] = explosive ? 0xE1 : 0xC1;
    ram[kKind + x] = explosive ? 6 : 4;
    ram[kClass + x] = ram[kStage + x] = 0;
    ram[kCheckpoint + x] = static_cast<uint8_t>(cp);
    ram[kRemove + x] = 0;
    ram[kMotion + x] = 0;
    ram[kLap + x] = 1;
    ram[kControl + x] = 0x80;
    ram[kPlate2 + x] = 0x94;
    tr->active = static_cast<uint8_t>(tr->active | 1u << t);
    // A contact state left by the slot's previous machine would otherwise be taken for one with
    // the new machine.
    clear_contacts(tr, t);
    return true;
  }
  // Finding no place is not a failure; the next tick tries again.
  return true;
}

// One frame of a running machine; false when a routine failed.
bool run(SorvexTrafficBus* bus, uint32_t t) {
  uint8_t* ram = bus->live;
  const uint32_t x = entry_of(t);
  SorvexMachineState m = pose_of(ram, x);
  m.surface_code = SorvexActorSampleSurface(bus->image, m.x, m.y);
  SorvexActorCourseSurface(&m, bus->image);
  bool wall = false;
  // With motion bit 7 set and bit 0 clear the ground below is ignored, so the guest routines get a
  // neutral class and stage.
  if ((m.motion & 0x81) == 0x80) {
    m.surface_class = 0;
    m.ramp_stage = 0;
  } else {
    wall = !(m.motion & 0x80) && (m.surface_class & 0x80);
  }
  // Has to precede the guest calls, which work on these tables and not on m.
  write_surface(ram, x, m);
  if (wall) {
    ram[kFlags + x] = 0;  // it stops next frame
    return true;
  }
  // The first failing call skips the rest. The spawn routine comes first so that the position and
  // heading entries belong to the machine's current checkpoint.
  return SorvexTrafficCall(bus, kSpawnRoutine, static_cast<uint16_t>(x), ram[kCheckpoint + x]) &&
         SorvexTrafficCall(bus, kMoveRoutine, static_cast<uint16_t>(x), 0) &&
         SorvexTrafficCall(bus, kSteerRoutine, static_cast<uint16_t>(x), 0);
}

}  // namespace

int SorvexTrafficTickPlayers(SorvexTraffic* tr, uint8_t* image, const SorvexMachineState* machines,
                             uint32_t players, uint8_t frame, const SorvexRomReader& reader) {
  if (!tr || !image) return 0;
  if (!tr->enabled) return 1;
  if (!machines || players < 2 || players > 4) return 0;
  uint8_t* ram = tr->live;
  const SorvexMachineState& lead = machines[0];
  // Entry 0 mirrors machine 0 for the guest code, whatever the number of players. Its flags stay
  // 0, which SorvexTrafficValid demands.
  put16(ram, kX, lead.x);
  put16(ram, kY, lead.y);
  put16(ram, kSpeed, lead.speed);
  put16(ram, kHeading, lead.heading);
  put16(ram, kDirection, lead.direction);
  ram[kCheckpoint] = lead.checkpoint;
  ram[kFlags] = 0;
  ram[kPlayerFlag] = 0;
  ram[kFrameByte] = frame;
  // Index of the last checkpoint plus one, so n is at least 1 and the remainders below are
  // defined.
  const uint32_t n = ram[kLastCheckpoint] + 1u;
  SorvexTrafficBus bus = make_bus(tr, image, reader);
  for (uint32_t t = 0; t < kSorvexTrafficMachines; t++) {
    const uint32_t x = entry_of(t);
    if (tr->active >> t & 1) {
      // How many checkpoints the assigned player is past the machine, counted around the lap. With
      // n = 40, machine at 38 and player at 3 it is (40 - 38 + 3) % 40 = 5, so the machine is
      // behind; with the player at 35 it is 37, so the machine is ahead and stays.
      const uint32_t d = (n - ram[kCheckpoint + x] % n + machines[t % players].checkpoint) % n;
      const uint16_t mx = get16(ram, kX + x), my = get16(ram, kY + x);
      const bool lost = d > 0 && d < n / 2 && !near_player(machines, players, mx, my, kSeenClose, reader);
      if (!(ram[kFlags + x] & 0x80) || ram[kRemove + x] || lost) {
        // The slot is free at once, and the spawn below may refill it in this same tick.
        tr->active = static_cast<uint8_t>(tr->active & ~(1u << t));
        ram[kRemove + x] = 0;
        ram[kFlags + x] = 0;
        clear_contacts(tr, t);
      }
    }
    // A machine spawned this frame starts running on the next one.
    const bool ok = (tr->active >> t & 1) ? run(&bus, t) : spawn(tr, &bus, t, machines, players, n, reader);
    if (!ok) return 0;
  }
  // Runs once for all machines, after each of them has moved.
  if (!SorvexTrafficCall(&bus, kSharedRoutine, 0, 0)) return 0;
  for (uint32_t t = 0; t < kSorvexTrafficMachines; t++) {
    const uint32_t x = entry_of(t);
    // The machines have moved since run() looked at their surface, so the ground is checked again.
    // One that now stands on a wall loses its flags and is removed in the next tick; those with
    // motion bit 7 set are exempt.
    if (!(ram[kFlags + x] & 0x80) || (ram[kMotion + x] & 0x80)) continue;
    if (surface_at(image, get16(ram, kX + x), get16(ram, kY + x)).surface_class & 0x80) ram[kFlags + x] = 0;
  }
  return 1;
}

int SorvexTrafficTick(SorvexTraffic* tr, uint8_t* image, const SorvexMachineState* machines, uint8_t frame,
                      const SorvexRomReader& reader) {
  // Always reads two players, so machines must point to at least two states.
  return SorvexTrafficTickPlayers(tr, image, machines, 2, frame, reader);
}

void SorvexTrafficContact(SorvexTraffic* tr, uint32_t p, SorvexMachineState* player, const SorvexRomReader& reader) {
  if (!tr || !player || !reader.read || p > 3) return;
  if (!tr->enabled) {
    for (uint32_t t = 0; t < kSorvexTrafficMachines; t++) tr->contact[4 * p + t] = 0;
    return;
  }
  uint8_t* ram = tr->live;
  for (uint32_t t = 0; t < kSorvexTrafficMachines; t++) {
    const uint32_t x = entry_of(t);
    uint8_t& stored = tr->contact[4 * p + t];
    // Covers machines whose flags were cleared during this tick while their active bit is still
    // set.
    if (!(tr->active >> t & 1) || !(ram[kFlags + x] & 0x80)) {
      stored = 0;
      continue;
    }
    SorvexMachineState view = pose_of(ram, x);
    if (ram[kFlags + x] & 0x20) {
      // An explosive machine blows up on the player and leaves next frame.
      SorvexMachineState own = *player;
      uint8_t latch = stored;
      SorvexActorResolveContact(&own, &view, reader, &latch);
      // Requires a new, nonzero state, so a contact that lasts does not trigger the explosion
      // again.
      if (latch != 0 && latch != stored) {
        SorvexProjection proj;
        SorvexActorProject(&proj, player, &view, reader);
        SorvexRomReader tables;
        SorvexGroupReader wrapper;
        SorvexMachineTables(&tables, &wrapper, reader, player->machine);
        SorvexActorBumperExplosion(player, tables, proj.screen_x <= 127 ? 1 : 0);
        // The machine stays in its slot until the next tick, but SorvexTrafficDescribe already
        // reports it as not present.
        ram[kRemove + x] = 1;
      }
      stored = latch;
      continue;
    }
    SorvexActorResolveContact(player, &view, reader, &stored);
    // Only motion values go back to the tables; a position changed in view would be lost.
    put16(ram, kSpeed + x, view.speed);
    put16(ram, kDirection + x, view.direction);
    put16(ram, kSpin + x, view.spin);
    put16(ram, kTurnRate + x, view.turn_rate);
    put16(ram, kGripTimer + x, view.grip_timer);
    ram[kMotion + x] = view.motion;
  }
}

SorvexMachineState SorvexTrafficPose(const SorvexTraffic* tr, uint32_t t) {
  // The mask keeps the index within the four machines; tr itself must not be null.
  return pose_of(tr->live, entry_of(t & 3));
}

void SorvexTrafficDescribe(const SorvexTraffic* tr, SorvexTrafficMachine out[kSorvexTrafficMachines]) {
  if (!tr || !out) return;
  for (uint32_t t = 0; t < kSorvexTrafficMachines; t++) {
    const uint32_t x = entry_of(t);
    const uint8_t flags = tr->live[kFlags + x];
    // The state is filled for empty slots too, so a caller has to look at present first.
    out[t].state = pose_of(tr->live, x);
    out[t].present = tr->enabled && (tr->active >> t & 1) && (flags & 0x80) && tr->live[kRemove + x] == 0;
    out[t].explosive = (flags & 0x20) ? 1 : 0;
  }
}

int SorvexTrafficValid(const SorvexTraffic* tr, const uint8_t* wram) {
  if (!tr || !wram || tr->enabled > 1 || tr->active >= 16) return 0;
  const uint8_t* live = tr->live;
  const uint8_t* pristine = tr->pristine;
  if (tr->enabled) {
    // Both copies must agree with the world, because the tick takes its checkpoint count from live
    // and a reset brings back pristine.
    if (live[kLastCheckpoint] != wram[kLastCheckpoint] || pristine[kLastCheckpoint] != wram[kLastCheckpoint])
      return 0;
    // Spawning keeps the counter within 1..4, and Init stores 4 in pristine.
    if (live[kSpawnCounter] < 1 || live[kSpawnCounter] > 4 || pristine[kSpawnCounter] != 4) return 0;
  } else if (tr->active != 0) {
    return 0;
  }
  // Checks the entries on either side of the traffic: 0 is the player's and 10 lies just past
  // machine 3.
  if (live[kFlags] || live[kFlags + 10]) return 0;
  for (uint32_t x = 0; x <= 10; x += 2)
    if (pristine[kFlags + x]) return 0;
  for (uint8_t c : tr->contact)
    if (c > 2) return 0;
  for (uint32_t t = 0; t < kSorvexTrafficMachines; t++) {
    const uint32_t x = entry_of(t);
    // Only an explosive machine is ever marked for removal, so the mark without that flag is
    // inconsistent.
    if (live[kRemove + x] > 1 || (live[kRemove + x] && !(live[kFlags + x] & 0x20))) return 0;
    if (!(tr->active >> t & 1)) continue;
    const SorvexMachineState m = pose_of(live, x);
    // The limits match what the tick relies on: the course size, headings below 0xC000, an
    // existing checkpoint and the routes 0..2 that spawn assigns.
    if (m.x > 8191 || m.y > 4095 || m.heading > 0xBFFF || m.direction > 0xBFFF ||
        m.checkpoint > wram[kLastCheckpoint] || m.route > 2)
      return 0;
  }
  return 1;
}
