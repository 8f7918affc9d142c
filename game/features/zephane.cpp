// The satellite edition (see zephane.h). The payload is our own format:
//   0  8 bytes  "BSZEPH1" and a zero byte
//   8  u32      target size, 0x100000
//  12  u32      record count, 1 to 0x100000
//  16  32 bytes SHA-256 of the stock ROM it was made for
//  48  32 bytes SHA-256 of the finished image
//  80  records  {u32 offset, u32 length (not 0), bytes}, ascending and not
//               overlapping, ending exactly with the payload
// Both digests are the program's own (the stock identity the shell checks
// and the satellite module's), so a payload made for anything else is
// refused before a byte is copied.
#include "game/features/zephane.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/rom_identity.h"
#include "generated/program_modules.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_saves.h"
#include "base/sha256.h"
#include "platform/files.h"

namespace {

constexpr size_t kHeaderSize = 80;
constexpr uint32_t kMaxRecords = 0x100000;
constexpr char kMagic[8] = {'B', 'S', 'Z', 'E', 'P', 'H', '1', 0};

struct ZephaneState {
  uint8_t active;
  char error[160];
  // Test seam: stand-ins for the build's target identity and payload.
  bool test_identity;
  uint8_t test_target[32];
  const uint8_t* test_payload;
  size_t test_payload_size;
};
ZephaneState s_zephane;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

const uint8_t* target_identity() {
  return s_zephane.test_identity ? s_zephane.test_target : zephane_g_program_module.rom_sha256;
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

void set_error(const char* text) { snprintf(s_zephane.error, sizeof s_zephane.error, "%s", text); }

// The patch file whole, or null when it cannot be opened, sized or read, or
// is empty or larger than 2 MiB.
uint8_t* read_patch_file(const char* path, size_t* size) {
  uint8_t* data = ReadWholeFile(path, size);
  if (data && (*size == 0 || *size > kZephanePatchFileMax)) {
    free(data);
    data = nullptr;
  }
  return data;
}

// Copies the records into the image; false at the first that breaks a rule.
bool apply_records(const uint8_t* payload, size_t size, uint32_t count, uint8_t* image) {
  size_t at = kHeaderSize;
  uint64_t floor = 0;
  uint32_t seen = 0;
  while (size - at >= 8 && seen < count) {
    const uint32_t offset = le32(payload + at);
    const uint32_t length = le32(payload + at + 4);
    at += 8;
    if (length == 0 || offset < floor || offset >= kZephaneImageSize || length > kZephaneImageSize - offset ||
        length > size - at)
      return false;
    memcpy(image + offset, payload + at, length);
    at += length;
    floor = static_cast<uint64_t>(offset) + length;
    seen++;
  }
  return seen == count && at == size;
}

}  // namespace

uint8_t* zephane_apply(const uint8_t* payload, size_t payload_size, const uint8_t* stock, size_t stock_size) {
  if (!payload || payload_size < kHeaderSize || memcmp(payload, kMagic, sizeof kMagic) != 0) return nullptr;
  const uint32_t count = le32(payload + 12);
  const uint8_t* target = target_identity();
  if (le32(payload + 8) != kZephaneImageSize || count == 0 || count > kMaxRecords) return nullptr;
  // A build that knows no satellite digest never activates the edition.
  if (all_zero(target, 32) || memcmp(payload + 16, SorvexRomExpectedSha256(), 32) != 0 ||
      memcmp(payload + 48, target, 32) != 0)
    return nullptr;
  uint8_t* image = static_cast<uint8_t*>(calloc(1, kZephaneImageSize));
  if (!image) return nullptr;
  memcpy(image, stock, stock_size < kZephaneImageSize ? stock_size : kZephaneImageSize);
  uint8_t digest[32];
  if (apply_records(payload, payload_size, count, image)) {
    sha256_compute(image, kZephaneImageSize, digest);
    if (memcmp(digest, target, 32) == 0) return image;
  }
  free(image);
  return nullptr;
}

bool SorvexZephanePrepare(uint8_t** image, size_t* size, bool enable, const char* patch_path) {
  s_zephane.active = 0;
  s_zephane.error[0] = 0;
  snes_program_module_select(nullptr);
  interp_bridge_set_scheduler_aot_policy(-1);
  if (!enable) return true;

  if (!image || !*image || !size || *size != kSorvexRomSize || !SorvexRomVerified(*image, *size)) {
    set_error("BS Zephane needs the verified stock ROM.");
    return false;
  }
  uint8_t* built = nullptr;
  bool had_file = false;
  if (patch_path && *patch_path) {
    size_t file_size = 0;
    if (uint8_t* file = read_patch_file(patch_path, &file_size)) {
      had_file = true;
      built = zephane_apply(file, file_size, *image, *size);
      free(file);
      if (!built) fprintf(stderr, "[bs-zephane] %s failed verification; using the embedded copy\n", patch_path);
    }
  }
  const uint8_t* payload = s_zephane.test_identity ? s_zephane.test_payload : sorvex_zephane_payload;
  const size_t payload_size = s_zephane.test_identity ? s_zephane.test_payload_size : sorvex_zephane_payload_size;
  if (!built && payload_size == 0 && !had_file) {
    // Not a failed check: there is nothing to check.
    set_error("The satellite data is not part of this build; nothing activated.");
    return false;
  }
  if (!built) built = zephane_apply(payload, payload_size, *image, *size);
  if (!built) {
    set_error("BS Zephane data verification failed; nothing activated.");
    return false;
  }
  free(*image);
  *image = built;
  *size = kZephaneImageSize;
  snes_program_module_select(&zephane_g_program_module);
  s_zephane.active = 1;
  interp_bridge_set_scheduler_aot_policy(0);
  fprintf(stderr, "[bs-zephane] USA 1.1 native module active; separate 32 KiB saves\n");
  return true;
}

bool SorvexZephaneActive() { return s_zephane.active; }
const char* SorvexZephaneError() { return s_zephane.error; }

bool SorvexZephaneSelectSaveRoot() {
  if (!s_zephane.active) return true;
  char root[kRtlSaveRootCap];
  const int n = snprintf(root, sizeof root, "%s/bs-zephane", RtlSaveRoot());
  if (n < 0 || static_cast<size_t>(n) >= sizeof root) {
    set_error("BS Zephane save directory is too long; choose a shorter save root.");
    return false;
  }
  RtlEnsureSaveDir();
  RtlSetSaveRoot(root);
  RtlEnsureSaveDir();
  fprintf(stderr, "[bs-zephane] saves: %s/save.srm\n", RtlSaveRoot());
  return true;
}

void SorvexZephaneSetTestIdentity(const uint8_t* target_sha256, const uint8_t* payload, size_t payload_size) {
  s_zephane.test_identity = target_sha256 != nullptr;
  if (target_sha256) memcpy(s_zephane.test_target, target_sha256, 32);
  s_zephane.test_payload = payload;
  s_zephane.test_payload_size = payload_size;
}
