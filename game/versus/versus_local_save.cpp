// The "SVLOCAL2" block of the local versus session: an 80-byte header (the
// key, set-up flags, menu state, sound state and content identity) and room
// for one world image. Save states and snapshots carry it while local versus
// is configured and the netplay digest hashes it, so its bytes follow only
// the inputs and the world, never the clock or the drawing.
#include <cstring>

#include "game/features/course_library.h"
#include "game/versus/sorvex_video.h"
#include "game/versus/versus_local_internal.h"

constexpr uint32_t kVersion = 7;

static void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint32_t SorvexLocalSaveSize() { return kSorvexLocalHeaderSize + SorvexVersusSaveSize(); }

static void content_identity(uint8_t out[32]) {
  memset(out, 0, 32);
  if (SorvexTracksStateActive()) SorvexTracksActiveHash(out);
}

bool SorvexLocalSave(uint8_t* block, uint32_t size) {
  if (!g_local.enabled || !block || size != SorvexLocalSaveSize()) return false;
  const SorvexVersusSession* world = g_local.session;
  const uint8_t* s = g_local.sound.bytes;
  const SorvexVersusKey key = g_local.config;
  memset(block, 0, size);
  memcpy(block, "SVLOCAL2", 8);
  put32(block + 8, kVersion);
  put32(block + 12, kSorvexMachineCount);
  put32(block + 16, size);
  uint32_t counter = g_local.setup_frame;
  if (world) counter = world->race_state == kSorvexRaceFinished ? g_local.result_ticks : 0;
  put32(block + 20, counter);
  block[24] = static_cast<uint8_t>(key);
  block[25] = static_cast<uint8_t>(key >> 8);
  block[26] = static_cast<uint8_t>(key >> 16);
  block[27] = static_cast<uint8_t>(key >> 24);
  block[28] = static_cast<uint8_t>((g_local.setup_started ? 1 : 0) | (g_local.fast_setup ? 2 : 0));
  block[29] = world ? 1 : 0;
  block[30] = s[0];
  block[31] = s[1];
  block[32] = static_cast<uint8_t>((s[2] == 0xFF ? 8 : (s[2] & 0x0F)) | (g_local.menu_selection & 0x0F) << 4);
  block[33] = static_cast<uint8_t>(g_local.menu_owner);
  block[34] = s[3];
  block[35] = s[4];
  block[36] = s[7];
  block[37] = static_cast<uint8_t>(local_players(key));
  block[38] = static_cast<uint8_t>(key >> 32);
  block[39] = static_cast<uint8_t>(key >> 40);
  block[40] = s[5];
  block[41] = s[6];
  content_identity(block + 48);
  return world ? SorvexVersusSave(world, block + kSorvexLocalHeaderSize, size - kSorvexLocalHeaderSize) : true;
}

static SorvexVersusKey block_key(const uint8_t* b) {
  return static_cast<uint64_t>(b[24]) | static_cast<uint64_t>(b[25]) << 8 | static_cast<uint64_t>(b[26]) << 16 |
         static_cast<uint64_t>(b[27]) << 24 | static_cast<uint64_t>(b[38]) << 32 |
         static_cast<uint64_t>(b[39]) << 40 | static_cast<uint64_t>(b[37]) << 48;
}

// The rules in their order; with `world_out` the decoded world is kept for
// the caller instead of destroyed.
static bool block_valid(const uint8_t* b, uint32_t size, SorvexVersusSession** world_out) {
  if (!b || size != SorvexLocalSaveSize()) return false;
  if (memcmp(b, "SVLOCAL2", 8) != 0 || get32(b + 8) != kVersion || get32(b + 12) != kSorvexMachineCount ||
      get32(b + 16) != size)
    return false;
  if (!SorvexLocalCourseLocation(static_cast<uint32_t>(b[24] | b[25] << 8), nullptr, nullptr)) return false;
  const bool running = b[29] == 1;
  if (b[26] > 11 || b[27] > 11 || b[28] > 3 || b[29] > 1 || (running && !(b[28] & 1))) return false;
  if ((b[30] & 0x70) || b[31] > 12 || (b[32] & 0x0F) > 8 || b[32] >= 64) return false;
  uint8_t identity[32];
  content_identity(identity);
  if (memcmp(b + 48, identity, 32) != 0) return false;
  if (b[37] < 2 || b[37] > 4 || b[38] > 11 || b[39] > 11 || b[40] > 5 || b[41] > 5) return false;
  if (b[33] > b[37] || (b[33] && !running) || b[34] > 5 || b[35] > 5 || b[36] > 108) return false;
  for (int i = 42; i < 48; i++)
    if (b[i]) return false;
  if (!running) {
    for (uint32_t i = kSorvexLocalHeaderSize; i < size; i++)
      if (b[i]) return false;
    return true;
  }
  const SorvexVersusKey key = block_key(b);
  SorvexVersusSession* world =
      SorvexVersusDecode(b + kSorvexLocalHeaderSize, size - kSorvexLocalHeaderSize, local_reader(), &key);
  if (!world) return false;
  if (world_out) *world_out = world;
  else SorvexVersusDestroy(world);
  return true;
}

int SorvexLocalValidate(const uint8_t* block, uint32_t size) { return block_valid(block, size, nullptr) ? 1 : 0; }

int SorvexLocalRestore(const uint8_t* b, uint32_t size) {
  if (!g_local.enabled) return 0;
  SorvexVersusSession* world = nullptr;
  if (!block_valid(b, size, &world)) return 0;
  const uint32_t counter = get32(b + 20);
  if (world) {
    SorvexVersusVideo* video = SorvexVersusVideoCreate();
    if (!video) {
      SorvexVersusDestroy(world);
      return 0;
    }
    local_drop_world();
    g_local.session = world;
    g_local.video = video;
    g_local.setup_frame = 0;
    g_local.result_ticks = counter;
  } else {
    local_drop_world();
    g_local.setup_frame = counter;
    g_local.result_ticks = 0;
  }
  g_local.config = block_key(b);
  g_local.setup_started = b[28] & 1;
  g_local.fast_setup = (b[28] >> 1) & 1;
  g_local.menu_selection = b[32] >> 4;
  g_local.menu_owner = b[33];
  uint8_t* s = g_local.sound.bytes;
  s[0] = b[30];
  s[1] = b[31];
  s[2] = (b[32] & 0x0F) == 8 ? 0xFF : (b[32] & 0x0F);
  s[3] = b[34];
  s[4] = b[35];
  s[5] = b[40];
  s[6] = b[41];
  s[7] = b[36];
  local_install_hook();
  return 1;
}
