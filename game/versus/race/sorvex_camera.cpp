// Race camera (see sorvex_camera.h).
#include "game/versus/race/sorvex_camera.h"

#include <cstring>

#include "game/versus/race/sorvex_actor.h"

namespace {

constexpr uint32_t kPerspective = 0x0E8000;  // 49 rows of 176 words
// 176 words of two bytes each. The last word, row 48 column 175, starts 17246 bytes in, so the
// table stays inside bank 0x0E.
constexpr uint32_t kPerspectiveRow = 352;
constexpr uint32_t kBg1Pages = 0x00A69F;
constexpr uint32_t kBg2Pages = 0x00A6A0;

int16_t perspective(const SorvexRomReader& r, uint32_t j, uint32_t i) {
  return static_cast<int16_t>(SorvexRomRead16(r, kPerspective + j * kPerspectiveRow + 2 * i));
}

// The subtraction runs unsigned, so -32768 wraps back to itself.
int16_t neg16(int16_t v) { return static_cast<int16_t>(0u - static_cast<uint16_t>(v)); }

// One cycling step numbered f, applied to the map.
void palette_step(uint8_t* map, uint32_t f, const uint8_t* bases, int count) {
  // Here f & 3 is 0 or 1, so the step swaps entries 42 and 43 or entries 44 and 45.
  if (!(f & 2)) {
    const uint32_t e = 42 + 2 * (f & 3);
    const uint8_t t = map[e];
    map[e] = map[e + 1];
    map[e + 1] = t;
  }
  // Rotates the eight entries of a group up by one, the last returning to the front; the ranges
  // overlap, hence memmove.
  for (int g = 0; g < count; g++) {
    uint8_t* group = map + bases[g];
    const uint8_t last = group[7];
    memmove(group + 1, group, 7);
    group[0] = last;
  }
}

int palette_groups(uint8_t* bases, uint32_t kind, int count, const uint8_t* table) {
  if (count == 0) return 0;
  if (count > 0) {
    if (!table) return 0;
    // The caller's array holds 14 bases. A table byte of 64 gives base 48, and the largest
    // possible base, 143, plus 7 still fits the map.
    const int n = count < 14 ? count : 14;
    for (int g = 0; g < n; g++) bases[g] = static_cast<uint8_t>((table[g] >> 1) + 16);
    return n;
  }
  // A negative count chooses by kind: 0 and 4 take all four groups, 8 the first, 1 and 5 none,
  // other kinds the first three.
  static const uint8_t kFour[] = {48, 64, 80, 72};
  switch (kind) {
    case 1:
    case 5:
      return 0;
    case 8:
      bases[0] = 48;
      return 1;
    case 0:
    case 4:
      memcpy(bases, kFour, 4);
      return 4;
    default:
      memcpy(bases, kFour, 3);
      return 3;
  }
}

}  // namespace

int SorvexCameraBuild(SorvexCamera* camera, const SorvexMachineState* state, const SorvexRomReader* reader) {
  if (!camera || !state || !reader || !reader->read) return 0;
  // The heading limit keeps s below 192 and so q within 0..3. A refused state leaves the camera
  // untouched, because the clearing comes later.
  if (state->x > 8191 || state->y > 4095 || state->heading > 0xBFFF) return 0;
  const SorvexRomReader& r = *reader;
  memset(camera, 0, sizeof *camera);
  // Adding 1024 before the mask keeps the difference positive: x = 100 gives 996. The centre is
  // not masked again and may pass 1023.
  camera->offset_x = static_cast<uint16_t>((state->x + 1024 - 128) & 1023);
  camera->offset_y = static_cast<uint16_t>((state->y + 1024 - 176) & 1023);
  camera->centre_x = static_cast<uint16_t>(camera->offset_x + 128);
  camera->centre_y = static_cast<uint16_t>(camera->offset_y + 176);

  const uint32_t h = state->heading;
  const uint32_t third = h / 3;
  const uint32_t t = third - third / 8;  // 7/8 of a third of the heading
  camera->bg1_hofs = static_cast<uint16_t>((t >> 4) & 0xFF);
  // t is at most 14336, so this reads pages 0 to 3. The two page tables overlap, the second
  // starting one byte later.
  camera->bg1_vofs = SorvexRomRead8(r, kBg1Pages + (t >> 12));
  camera->bg2_hofs = static_cast<uint16_t>((h >> 6) & 0xFF);
  camera->bg2_vofs = SorvexRomRead8(r, kBg2Pages + (h >> 14));

  const uint32_t s = h >> 8;
  const uint32_t d = s == 0 ? 0 : 192 - s;  // the view turns against the machine
  camera->angle = static_cast<uint8_t>(d);
  // A quarter turn is 48 steps, so k is 0..47 and both k and 48 - k are valid among the 49 rows.
  // For d = 60, q is 1 and k is 12, giving a = -row 12 and b = row 36.
  const uint32_t q = d / 48, k = d % 48;
  for (uint32_t i = 0; i < kSorvexCameraRows; i++) {
    const int16_t near = perspective(r, 48 - k, i), far = perspective(r, k, i);
    int16_t a = 0, b = 0;
    switch (q) {
      case 0: a = near; b = far; break;
      case 1: a = neg16(far); b = near; break;
      case 2: a = neg16(near); b = neg16(far); break;
      default: a = far; b = neg16(near); break;
    }
    // C is -B and D is A, so one pair of table words gives the whole matrix of a scanline.
    int16_t* row = camera->rows[i];
    row[0] = a;
    row[1] = b;
    row[2] = neg16(b);
    row[3] = a;
  }
  return 1;
}

bool SorvexCameraAtLine(const SorvexCamera* camera, int scanline, SorvexCameraLine* out) {
  if (!camera || !out || scanline < kSorvexCameraFirstLine || scanline > 224) return false;
  const int row = scanline == 224 ? kSorvexCameraRows - 1 : scanline - kSorvexCameraFirstLine;
  const int16_t* m = camera->rows[row];
  out->a = m[0];
  out->b = m[1];
  out->c = m[2];
  out->d = m[3];
  out->centre_x = camera->centre_x;
  out->centre_y = camera->centre_y;
  out->offset_x = camera->offset_x;
  out->offset_y = camera->offset_y;
  return true;
}

uint16_t SorvexCameraFlashColor(uint16_t color, uint32_t step, bool dim) {
  const uint32_t c = color & 0x7FFF;
  // The mask drops the bit that the shift moves from one channel into the next lower one.
  if (dim) return step == 0 ? color : static_cast<uint16_t>((c >> 1) & 0x3DEF);
  // Brightens towards white and back over eight steps. A channel at 0 goes to 7, 15, 22, then 31
  // for steps 4 to 6, then 15. The sums cannot carry into the next channel.
  step &= 7;
  if (step == 0) return color;
  if (step >= 4 && step <= 6) return 0x7FFF;
  const uint32_t half = ((0x7FFF - c) >> 1) & 0x3DEF;  // half the distance of every channel to 31
  const uint32_t quarter = (half >> 1) & 0x1CE7;
  if (step == 1) return static_cast<uint16_t>(c + quarter);
  if (step == 3) return static_cast<uint16_t>(c + half + quarter);
  return static_cast<uint16_t>(c + half);
}

uint8_t* SorvexCameraCoursePalette(uint8_t* out, const uint8_t* in, uint32_t kind, uint32_t phase, uint32_t frame,
                                   int group_count, const uint8_t* group_bases) {
  if (!out || !in) return out;
  uint8_t bases[14];
  const int groups = palette_groups(bases, kind, group_count, group_bases);
  uint8_t p[256], map[256], next[256];
  for (int i = 0; i < 256; i++) p[i] = map[i] = static_cast<uint8_t>(i);
  // Four steps depend only on f & 3, so they form one permutation P; the map
  // is P to the power frame / 4 by squaring, then the frame & 3 last steps.
  for (uint32_t f = 1; f <= 4; f++) palette_step(p, phase + f, bases, groups);
  // Frame 13 gives e = 3: the map becomes P cubed after two rounds, and one single step remains.
  for (uint32_t e = frame / 4; e; e >>= 1) {
    if (e & 1) {
      for (int i = 0; i < 256; i++) next[i] = map[p[i]];
      memcpy(map, next, 256);
    }
    for (int i = 0; i < 256; i++) next[i] = p[p[i]];
    memcpy(p, next, 256);
  }
  for (uint32_t f = 1; f <= (frame & 3); f++) palette_step(map, phase + f, bases, groups);
  // in and out must not overlap, since an entry already written may still be needed as a source.
  for (int i = 0; i < 256; i++) out[i] = in[map[i]];
  return out + 256;
}

int SorvexCameraArrivalOffset(int n) {
  if (n <= 9) return 127;
  // Falls by two from 84 at n = 10 to 8 at n = 48, then by one to 0 at n = 56.
  if (n <= 48) return 84 - 2 * (n - 10);
  if (n <= 56) return 8 - (n - 48);
  return 0;
}

int SorvexCameraFinishPose(SorvexMachineState* out, const SorvexMachineState* state, const SorvexRomReader* reader,
                           uint32_t n) {
  if (!out || !state || !reader) return 0;
  memcpy(out, state, sizeof *out);
  // Frame 0 returns the state as an unchanged copy, without the coasting pose.
  if (n == 0) return 255;
  if (out->speed < 512) out->speed = 512;
  out->held = 0;
  out->pressed = 0;
  out->released = 0;
  out->damage_timer[0] = out->damage_timer[1] = 0;
  out->damage_flash = 0;
  out->flash_on = 0;
  out->pose = 5;
  out->sprite_attribute = 3;  // the lean
  out->spark = 0;
  SorvexActorScratch scratch;
  SorvexActorScratchReset(&scratch);
  scratch.new_speed = out->speed;
  scratch.new_direction = out->direction;
  SorvexActorVelocity(out, &scratch, *reader);
  SorvexActorStoreVelocity(out, &scratch, *reader);
  // The velocity is set once and the copy is then moved from the start again, so the result
  // depends on state and n alone. The cap bounds the work.
  const uint32_t moves = n < 90 ? n : 90;
  for (uint32_t i = 0; i < moves; i++) SorvexActorMove(out);
  if (n <= 60) return 255;
  // Fades from 255 to 0 between frames 60 and 90; n = 75 gives 127.
  if (n < 90) return static_cast<int>(255 * (90 - n) / 30);
  return 0;
}
