// Content variant registry: the variants a title can run (the base game, an
// edition from another ROM, declared packages), each naming its program
// module, display title, save namespace and selector group. Preparing one
// selects its module, registers its game record and moves the save root to
// a per-variant, per-profile folder; the last choice is kept in
// "<saves>/variants/last-selection.txt". Fixed arrays, nothing allocated.
// Part of the framework's toolkit: the game program selects its editions
// through its own feature layer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/frame_drivers.h"

struct RtlGameInfo;
struct SnesProgramModule;

constexpr int kSnesVariantCapacity = 32;
constexpr int kSnesVariantBindings = 16;

// One entry. A declaration is the same record up to and including the
// boot policy.
struct SnesContentVariant {
  char id[64];
  char title[64];
  char module[64];
  char save_namespace[64];
  char group[64];
  int32_t order;
  int32_t selector_allowed;
  uint32_t guard_address;  // work RAM, 0..0x1FFFF
  uint8_t guard_value;
  uint8_t declaration[63];  // the declarer's own data, not read here
  SnesBootPolicy boot_policy;
  int32_t built_in;
  int32_t available;
  char status[160];
  SnesProgramModule* module_record;
};

SnesContentVariant* snes_variant_register_builtin(const char* id, const char* title, const char* module,
                                                  const char* group, int order, int selector_allowed,
                                                  uint32_t guard_address, uint8_t guard_value);
SnesContentVariant* snes_variant_register_declared(const SnesContentVariant* declaration);
void snes_variant_clear_declared();
int snes_variant_count();
SnesContentVariant* snes_variant_at(int index);
SnesContentVariant* snes_variant_find(const char* id);
SnesContentVariant* snes_variant_active();
int snes_variant_active_profile();
void snes_variant_bind_game_info(const char* module_id, const RtlGameInfo* info);
const RtlGameInfo* snes_variant_game_info_for(const SnesContentVariant* entry);
void snes_variant_refresh();
size_t snes_variant_save_root(const SnesContentVariant* entry, int profile, const char* base_root, char* out,
                              size_t size);
int snes_variant_load_last_selection(const char* base_root, char* id, size_t size, int* profile);
int snes_variant_store_last_selection(const char* base_root, const SnesContentVariant* entry, int profile);
int snes_variant_prepare(const char* id, int profile, const uint8_t* rom, uint32_t rom_size,
                         const uint8_t** rom_out, uint32_t* rom_size_out, int* flag_out, char* message,
                         size_t message_size);
// Empties the registry, its bindings, the active entry and the base root
// (a fresh process's state; for tests).
void snes_variant_registry_reset();
