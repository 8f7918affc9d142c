// The program-module registry: the generated modules register here before
// main runs; one of them (or none, meaning the built-in base tables) is the
// active program whose tables the dispatch lookups search.
#include <cstdio>
#include <cstring>

#include "runtime/dispatch.h"
#include "base/sha256.h"

// Zero-initialised before any constructor runs, so registration from the
// generated modules' start-up constructors is safe in any order.
static SnesProgramModule* s_modules[kDispatchRegistryCapacity];
static uint32_t s_module_count = 0;
static SnesProgramModule* s_active = nullptr;

bool snes_program_module_register(SnesProgramModule* module) {
  if (!module || !module->id || !module->id[0]) {
    fprintf(stderr, "[program-module] refusing a module with no id\n");
    return false;
  }
  if (snes_program_module_find(module->id)) {
    fprintf(stderr,
            "[program-module] duplicate module id '%s' -- two generated trees claim the same identity; the second "
            "is ignored\n",
            module->id);
    return false;
  }
  if (s_module_count >= kDispatchRegistryCapacity) {
    fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n",
            (unsigned)kDispatchRegistryCapacity, module->id);
    return false;
  }
  s_modules[s_module_count++] = module;
  return true;
}

uint32_t snes_program_module_count() { return s_module_count; }

SnesProgramModule* snes_program_module_at(uint32_t index) {
  return index < s_module_count ? s_modules[index] : nullptr;
}

SnesProgramModule* snes_program_module_find(const char* id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_module_count; i++) {
    if (strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  }
  return nullptr;
}

bool snes_program_module_rom_matches(const SnesProgramModule* module, const uint8_t* rom, uint32_t size) {
  if (!module || !rom || size == 0) return false;
  if (module->rom_size != 0 && module->rom_size != size) return false;
  uint8_t digest[32];
  sha256_compute(rom, size, digest);
  return memcmp(digest, module->rom_sha256, sizeof digest) == 0;
}

void snes_program_module_select(SnesProgramModule* module) {
  s_active = module;
  if (module) cpu_select_program(module->dispatch, module->dispatch_count, module->guards, module->guard_count);
  else cpu_select_program(nullptr, 0, nullptr, 0);
}

SnesProgramModule* snes_program_module_active() { return s_active; }
