// Filling and registering a module record: shared by both modules.
#include <cstring>

#include "generated/program_modules.h"
#include "base/sha256.h"
#include "sorvex_identity.h"

void generated_digest_from_hex(const char* hex, uint8_t out[32]) {
  // On a failed parse all 32 bytes are cleared, so the caller gets a full digest or zeros, never a
  // partly written one.
  if (!sha256_from_hex(hex, out, true)) memset(out, 0, 32);
}

bool generated_module_register(SnesProgramModule* m, const char* id, const char* variant,
                               const CpuDispatchEntry* dispatch, uint32_t dispatch_count,
                               const RamRoutineGuard* guards, uint32_t guard_count, uint32_t rom_size,
                               const char* rom_sha256_hex) {
  m->id = id;
  m->variant = variant;
  m->dispatch = dispatch;
  m->dispatch_count = dispatch_count;
  m->guards = guards;
  m->guard_count = guard_count;
  m->rom_size = rom_size;
  // Hash text that does not parse is not an error here: the digest becomes zeros and registration
  // still goes ahead.
  generated_digest_from_hex(rom_sha256_hex, m->rom_sha256);
  m->program_digest = SORVEX_PROGRAM_DIGEST_HEX;
  m->build_digest = SORVEX_BUILD_DIGEST_HEX;
  // Comes last, so that the registry is handed a record whose fields above are already set.
  return snes_program_module_register(m);
}
