// The "SVVS010" save image of a versus world, its validity rules and the
// world digest. One stream codec measures, hashes, writes and reads, so the
// image and the digest hold the same bytes in the same order; every value is
// coded field by field in little-endian order, never as a struct copy.
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "game/versus/sorvex_versus.h"

namespace {

// Basis and prime of the standard 64-bit FNV-1a hash: fnv() xors the byte in first and multiplies
// afterwards.
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;
constexpr uint32_t kHeaderSize = 32, kImageVersion = 1;
constexpr char kMagic[8] = {'S', 'V', 'V', 'S', '0', '1', '0', 0};
constexpr uint32_t kLastCheckpoint = 0x00AD;

uint64_t fnv(uint64_t h, uint8_t byte) { return (h ^ byte) * kFnvPrime; }

// Read mode with a source, write mode with a destination, else measure and hash.
struct Codec {
  uint8_t* out;
  const uint8_t* in;
  // Checked in read mode only. Write mode does not test the destination, so the caller must have
  // checked the buffer size, as SorvexVersusSave does.
  uint32_t limit;  // of the source
  uint32_t cursor;
  // Grows in measure and write mode. Read mode leaves it alone, and the decoder verifies its input
  // with check_value instead.
  uint64_t hash;
  // Sticky: reading carries on after a failure, so the caller tests it once at the end.
  bool error;
};

void code8(Codec* c, uint8_t* v) {
  if (c->in) {
    if (c->cursor < c->limit) *v = c->in[c->cursor];
    else c->error = true;
  } else {
    if (c->out) c->out[c->cursor] = *v;
    c->hash = fnv(c->hash, *v);
  }
  // Moves on even after a failed read, so the final cursor still tells the full length of the
  // stream.
  c->cursor++;
}

// Handles both directions in one loop. Each byte of the value goes through code8, which writes or
// hashes it, or replaces it with the source byte when reading; r collects the bytes again. 0x1234
// is coded as 34 12 and read back as 0x34 | 0x12 << 8. A read past the end leaves the old byte in
// place and sets the error.
template <typename T>
void code_int(Codec* c, T* v) {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(*v), r = 0;
  for (uint32_t i = 0; i < sizeof(T); i++) {
    uint8_t b = static_cast<uint8_t>(u >> (8 * i));
    code8(c, &b);
    r = static_cast<U>(r | static_cast<U>(b) << (8 * i));
  }
  if (c->in) *v = static_cast<T>(r);
}

void code_bytes(Codec* c, uint8_t* p, uint32_t n) {
  if (c->in) {
    // The sum is taken in 64 bits so that a large n cannot wrap past the limit test. A block that
    // does not fit is skipped whole, never copied in part.
    if (c->cursor + static_cast<uint64_t>(n) > c->limit) {
      c->error = true;
    } else {
      memcpy(p, c->in + c->cursor, n);
    }
    c->cursor += n;
    return;
  }
  if (c->out) memcpy(c->out + c->cursor, p, n);
  uint64_t h = c->hash;
  // Hashes byte by byte exactly as code8 does, so coding a range as a block or as single bytes
  // gives the same digest.
  for (uint32_t i = 0; i < n; i++) h = fnv(h, p[i]);
  c->hash = h;
  c->cursor += n;
}

// A coded byte with an upper bound: a larger value read is an error.
void code_bounded(Codec* c, uint8_t* v, uint8_t most) {
  code8(c, v);
  if (c->in && *v > most) c->error = true;
}

struct Field {
  uint8_t offset, width;
};

// The order of these runs is the stream order, which is not plain offset order; moving one changes
// both the image and the digest. The runs must fill exactly 96 entries: one more fails constant
// evaluation, while one fewer would leave a zero-width entry that code_machine treats as a word at
// offset 0. The total is 35 words and 61 bytes, 131 bytes of stream.
constexpr auto kActorFields = [] {
  struct Table {
    Field f[96];
  } t{};
  uint32_t n = 0;
  const auto words = [&](uint32_t from, uint32_t to) {
    for (uint32_t o = from; o <= to; o += 2) t.f[n++] = Field{static_cast<uint8_t>(o), 2};
  };
  const auto bytes = [&](uint32_t from, uint32_t to) {
    for (uint32_t o = from; o <= to; o++) t.f[n++] = Field{static_cast<uint8_t>(o), 1};
  };
  words(0, 34);
  bytes(48, 60);
  bytes(64, 67);
  bytes(61, 63);
  bytes(68, 68);
  words(36, 44);
  bytes(69, 72);
  words(46, 46);
  bytes(73, 94);
  words(96, 98);
  bytes(100, 104);
  words(108, 114);
  bytes(116, 121);
  words(124, 124);
  bytes(122, 123);
  bytes(126, 126);
  words(128, 134);
  return t;
}();

// 134 bytes: the 96 fields, then bytes 95, 105 and 106; 107 and 127 stay zero.
void code_machine(Codec* c, SorvexMachineState* m) {
  uint8_t* base = reinterpret_cast<uint8_t*>(m);
  for (const Field& f : kActorFields.f) {
    if (f.width == 1) {
      code8(c, base + f.offset);
    } else {
      uint16_t v;
      // Copied through a local so the code needs no aligned or typed access to the record. In read
      // mode the second memcpy stores the value just decoded.
      memcpy(&v, base + f.offset, 2);
      code_int(c, &v);
      memcpy(base + f.offset, &v, 2);
    }
  }
  code_bounded(c, &m->flash_on, 1);
  code_bounded(c, &m->pit_progress, 34);
  code_bounded(c, &m->pit_recovering, 1);
}

// This sequence is the image format, so any change here must be matched in kPayloadSize. Left out
// are the spare key byte, the reader, and traffic_view, which SorvexVersusDecode rebuilds from the
// traffic record.
void code_world(Codec* c, SorvexVersusSession* w) {
  // The course is joined into one 16-bit value and split again afterwards, which stores the
  // decoded bytes in read mode and changes nothing in the other modes.
  uint16_t course = static_cast<uint16_t>(w->key[0] | w->key[1] << 8);
  code_int(c, &course);
  w->key[0] = static_cast<uint8_t>(course);
  w->key[1] = static_cast<uint8_t>(course >> 8);
  code8(c, &w->key[6]);
  for (uint32_t p = 0; p < 4; p++) code8(c, &w->key[2 + p]);
  code_int(c, &w->frame);
  code_int(c, &w->race_tick);
  code_int(c, &w->countdown);
  code8(c, &w->race_state);
  code8(c, &w->suspended);
  code8(c, &w->ready);
  code8(c, &w->contact_level);
  code8(c, &w->winner);
  for (uint8_t& r : w->pairs) code8(c, &r);
  // All four slots are coded whatever the player count, which keeps the length fixed.
  for (uint32_t p = 0; p < 4; p++) {
    SorvexVersusMachine& m = w->machines[p];
    code_machine(c, &w->spawn[p]);
    code_machine(c, &m.state);
    code_machine(c, &m.lap_line);
    code_int(c, &m.finish_tick);
    code_int(c, &m.lap_start_tick);
    code_int(c, &m.pending_tick);
    for (uint64_t& t : m.lap_times) code_int(c, &t);
    code_int(c, &m.balance);
    code8(c, &m.finish_state);
    code8(c, &m.laps);
    code8(c, &m.armed);
    code8(c, &m.boost_notice);
    SorvexMineRecord& mine = w->mines[p];
    code_bounded(c, &mine.drop, 1);
    code_int(c, &mine.x);
    code_int(c, &mine.y);
    code8(c, &mine.kind);
  }
  code_bytes(c, w->traffic.live, sizeof w->traffic.live);
  code_bytes(c, w->traffic.pristine, sizeof w->traffic.pristine);
  code8(c, &w->traffic.enabled);
  code8(c, &w->traffic.active);
  for (uint8_t& b : w->traffic.contact) code8(c, &b);
  code_bytes(c, w->wram, sizeof w->wram);
  code_bytes(c, w->pristine, sizeof w->pristine);
}

// The stream's length does not depend on the values: header fields, four
// players of three 134-byte machine records, 64 bytes of ticks, 8 of lap
// state and a 6-byte mine, the traffic record and both work-RAM copies.
constexpr uint32_t kPayloadSize = 7 + 20 + 5 + 6 + 4 * (3 * 134 + 64 + 8 + 6) + sizeof(SorvexTraffic) + 2 * kSorvexWramSize;
// Fails the build when a record changes size. Bytes added or dropped in code_world alone show up
// at run time instead, where save and decode compare the cursor with the size.
static_assert(kPayloadSize == 280504);

void put32(uint8_t* p, uint32_t v) {
  for (uint32_t i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to unsigned before the shift, so a value of 0x80 or more does not land
// in the sign bit of an int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Hashes bytes 0 to 23 and then everything from 32 on, stepping over bytes 24 to 31 where the
// result itself is stored. SorvexVersusSave hashes in the same order.
uint64_t check_value(const uint8_t* image, uint32_t size) {
  uint64_t h = kFnvBasis;
  for (uint32_t i = 0; i < 24; i++) h = fnv(h, image[i]);
  for (uint32_t i = kHeaderSize; i < size; i++) h = fnv(h, image[i]);
  return h;
}

bool machine_valid(const SorvexMachineState& m, uint32_t slot_machine, uint32_t n, const SorvexRomReader& reader) {
  if (m.machine != slot_machine || m.x > 8191 || m.y > 4095 || m.heading > 0xBFFF || m.direction > 0xBFFF ||
      m.checkpoint > n)
    return false;
  SorvexGroupReader wrapper;
  SorvexRomReader r;
  SorvexMachineTables(&r, &wrapper, reader, m.machine);
  const uint32_t slot = SorvexMachineSlot(m.machine);
  // The row numbers must equal the ROM bytes for this machine's slot, so a state cannot combine
  // one machine with the rows of another.
  return m.speed_row == SorvexRomRead8(r, 0x00FA79 + slot) && m.steer_row == SorvexRomRead8(r, 0x00FA7D + slot);
}

bool player_valid(const SorvexVersusSession* w, uint32_t p) {
  const SorvexVersusMachine& m = w->machines[p];
  const uint32_t machine = w->key[2 + p];
  const uint32_t n = w->wram[kLastCheckpoint];
  // Six times the n + 1 checkpoint steps from 0 to n. With n = 9 the balance may run from -60 to
  // 60.
  const int64_t limit = 6 * static_cast<int64_t>(n) + 6;
  const uint64_t tick = w->race_tick;
  if (!machine_valid(w->spawn[p], machine, n, w->reader) || !machine_valid(m.state, machine, n, w->reader))
    return false;
  if (m.finish_state > 3 || m.laps > 5 || m.armed > 1 || m.boost_notice > 1) return false;
  if (m.boost_notice && (m.laps < 1 || m.laps > 4)) return false;
  if (m.balance < -limit || m.balance > limit) return false;
  if (m.finish_tick > tick || m.lap_start_tick > tick || m.pending_tick > tick) return false;
  // The stored line state is checked only while a crossing is pending; otherwise its content is
  // not looked at.
  if (m.pending_tick && (m.pending_tick < m.lap_start_tick || !m.armed || !machine_valid(m.lap_line, machine, n, w->reader)))
    return false;
  switch (m.finish_state) {
    case kSorvexFinishRacing:
      if (m.finish_tick != 0 || m.laps >= 5) return false;
      break;
    case kSorvexFinishDone:
      if (!m.armed || m.laps != 5 || m.finish_tick == 0) return false;
      break;
    case kSorvexFinishStopped:
      // A stopped machine can exist only once the race has finished. It then also has to meet the
      // lap limit of a retired one through the fallthrough.
      if (w->race_state != kSorvexRaceFinished || (m.state.out_of_control & 0x40)) return false;
      [[fallthrough]];
    default:
      if (m.laps >= 5) return false;
  }
  if (m.finish_state != kSorvexFinishRacing && (m.state.held || m.state.pressed || m.state.released)) return false;
  const SorvexMineRecord& mine = w->mines[p];
  if (mine.drop && (mine.x > 8191 || mine.y > 4095 || mine.kind < 0xC8 || mine.kind > 0xCB)) return false;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < 5; i++) {
    if (i >= m.laps && m.lap_times[i] != 0) return false;
    // Written as a subtraction so that huge lap times cannot overflow the sum: earlier passes keep
    // sum at or below tick. With tick 1000 and laps of 400 and 400, a third lap may be at most
    // 200.
    if (m.lap_times[i] > tick - sum) return false;
    sum += m.lap_times[i];
  }
  return true;
}

bool key_matches(const SorvexVersusSession* w, SorvexVersusKey key) {
  // The key holds the course in bits 0 to 15, one machine per byte from bit 16, and the player
  // count in bits 48 to 55. A count of zero means two players, and slots beyond the count are not
  // compared.
  const uint32_t n = (key >> 48) & 0xFF ? (key >> 48) & 0xFF : 2;
  if ((key & 0xFFFF) != static_cast<uint32_t>(w->key[0] | w->key[1] << 8) || n != w->key[6]) return false;
  for (uint32_t p = 0; p < n; p++)
    if (((key >> (16 + 8 * p)) & 0xFF) != w->key[2 + p]) return false;
  return true;
}

}  // namespace

bool SorvexVersusValid(const SorvexVersusSession* w) {
  if (!w || !SorvexTrafficValid(&w->traffic, w->wram)) return false;
  const uint32_t n = w->key[6];
  if (n < 2 || n > 4 || (w->key[0] | w->key[1] << 8) == 0xFFFF) return false;
  // Machine numbers are checked before player_valid, which uses them to look up ROM tables.
  for (uint32_t p = 0; p < n; p++)
    if (w->key[2 + p] >= kSorvexMachineCount || !SorvexMachineAvailable(w->reader, w->key[2 + p])) return false;
  // One ready bit per player: three players give 7, and a ready bit beyond that is refused.
  const uint32_t all = (1u << n) - 1;
  if (w->race_state > 3 || w->suspended || (w->ready & ~all) || w->contact_level > 2 || w->winner > 5 ||
      w->countdown > kSorvexCountdown || w->race_tick > w->frame)
    return false;
  switch (w->race_state) {
    case kSorvexRaceWaiting:
      // A waiting world has not run a frame and still lacks at least one ready player; with all
      // bits set it must already be in a later state.
      if (w->countdown != kSorvexCountdown || w->frame != 0 || w->ready == all) return false;
      break;
    case kSorvexRaceCountdown:
      if (w->countdown == 0 || w->race_tick != 0 || w->ready != all) return false;
      break;
    case kSorvexRaceRunning:
      if (w->ready != all || w->countdown != 0) return false;
      break;
    default:
      break;
  }
  if (w->race_state != kSorvexRaceFinished && w->winner != 0) return false;
  for (uint32_t p = 0; p < n; p++)
    if (!player_valid(w, p)) return false;
  for (uint8_t r : w->pairs)
    if (r > 2) return false;
  if (w->race_state == kSorvexRaceFinished) {
    for (uint32_t p = 0; p < n; p++)
      if (w->machines[p].finish_state == kSorvexFinishRacing) return false;
    // The winner is worked out again from the machines, so a stored winner that disagrees with the
    // ranks is refused.
    if (w->winner != SorvexVersusResultsWinner(w)) return false;
  }
  return true;
}

uint32_t SorvexVersusSaveSize() { return kHeaderSize + kPayloadSize; }

bool SorvexVersusSave(const SorvexVersusSession* w, uint8_t* buffer, uint32_t size) {
  if (!w || !buffer || size != SorvexVersusSaveSize()) return false;
  memcpy(buffer, kMagic, 8);
  put32(buffer + 8, kImageVersion);
  put32(buffer + 12, kSorvexMachineCount);
  put32(buffer + 16, size);
  put32(buffer + 20, w->reader.flags);
  uint64_t h = kFnvBasis;
  for (uint32_t i = 0; i < 24; i++) h = fnv(h, buffer[i]);
  // The hash starts with the 24 header bytes already in the buffer and goes on through the
  // payload, so the header has to be complete before this point. The result then goes into bytes
  // 24 to 31.
  Codec c = {buffer, nullptr, 0, kHeaderSize, h, false};
  code_world(&c, const_cast<SorvexVersusSession*>(w));  // write mode only reads the world
  if (c.cursor != size) return false;
  for (uint32_t i = 0; i < 8; i++) buffer[24 + i] = static_cast<uint8_t>(c.hash >> (8 * i));
  return true;
}

SorvexVersusSession* SorvexVersusDecode(const uint8_t* image, uint32_t size, const SorvexRomReader& reader,
                                        const SorvexVersusKey* key) {
  if (!image || size != SorvexVersusSaveSize() || !reader.read) return nullptr;
  if (memcmp(image, kMagic, 8) != 0 || get32(image + 8) != kImageVersion || get32(image + 12) != kSorvexMachineCount ||
      get32(image + 16) != size || get32(image + 20) != reader.flags || reader.flags > 15)
    return nullptr;
  uint64_t stored = 0;
  for (uint32_t i = 0; i < 8; i++) stored |= static_cast<uint64_t>(image[24 + i]) << (8 * i);
  // The checksum is compared before anything is allocated or decoded.
  if (stored != check_value(image, size)) return nullptr;
  // Zeroed, because the stream leaves some bytes uncoded and those must not vary between decodes.
  // The caller owns the returned world.
  SorvexVersusSession* w = static_cast<SorvexVersusSession*>(calloc(1, sizeof(SorvexVersusSession)));
  if (!w) return nullptr;
  // Needed before SorvexVersusValid, which reads machine tables through the world's reader.
  w->reader = reader;
  Codec c = {nullptr, image, size, kHeaderSize, 0, false};
  code_world(&c, w);
  SorvexTrafficDescribe(&w->traffic, w->traffic_view);
  if (c.error || c.cursor != size || !SorvexVersusValid(w) || (key && !key_matches(w, *key))) {
    free(w);
    return nullptr;
  }
  return w;
}

bool SorvexVersusRestore(SorvexVersusSession* world, const uint8_t* image, uint32_t size, const SorvexVersusKey* key) {
  if (!world || !world->reader.read) return false;
  // Decodes into a separate record first, so a refused image leaves the running world untouched.
  SorvexVersusSession* decoded = SorvexVersusDecode(image, size, world->reader, key);
  if (!decoded) return false;
  memcpy(world, decoded, sizeof *world);
  free(decoded);
  return true;
}

uint64_t SorvexVersusHash(const SorvexVersusSession* w) {
  if (!w) return 0;
  // With neither source nor destination set, the codec only hashes. The digest begins with the
  // catalog size and reader flags instead of the image header, so it differs from the check value
  // stored in an image.
  Codec c = {};
  c.hash = kFnvBasis;
  uint32_t catalog = kSorvexMachineCount;
  code_int(&c, &catalog);
  uint8_t flags = w->reader.flags;
  code8(&c, &flags);
  code_world(&c, const_cast<SorvexVersusSession*>(w));  // hash mode only reads the world
  return c.hash;
}
