// Data packs, flat interface: scan one packs folder for folder and ZIP packs
// whose pack.json suits the caller, hand out the admitted packs in id order,
// give each a real directory (ZIP packs through the on-disk ZIP cache) and
// read single files of them. Failures arrive through the callback; nothing
// here throws. The readers behind it live in data_pack.h.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint64_t {
  SNES_DATA_PACK_JSON_MAX = 65536,                 // pack.json bytes
  SNES_DATA_PACK_PAYLOAD_MAX = 134217728,          // one payload, 128 MiB
  SNES_DATA_PACKS_PAYLOAD_BUDGET = 536870912,      // all payloads of one scan, 512 MiB
  SNES_DATA_PACKS_CANDIDATES_MAX = 128,
  SNES_DATA_PACK_CACHE_LIMIT_DEFAULT = 2147483648, // ZIP cache cap, 2 GiB
};

// One admitted pack. Every pointer stays valid until the result is destroyed.
struct SnesDataPack {
  const char* id;
  const char* title;
  const char* path;            // absolute pack folder or ZIP file, links kept
  const char* payload_format;
  const uint8_t* payload;      // null for an empty payload
  uint64_t payload_size;
};
static_assert(sizeof(SnesDataPack) == 6 * sizeof(void*));

struct SnesDataPacks;

// source: the candidate path, pack path or requested name the message is
// about ("" when none is known). Both texts live only during the call.
typedef void (*SnesDataPackErrorFn)(void* user, const char* source, const char* message);

// Admits the packs of packs_dir for this game, payload format, base ROM
// (32-byte SHA-256) and capability set. A folder that does not exist gives
// an empty result; null after a fatal failure (reported first).
SnesDataPacks* snes_data_packs_scan(const char* packs_dir, const char* game, const char* payload_format,
                                    const uint8_t* base_rom_sha256, const char* const* capabilities,
                                    size_t capability_count, SnesDataPackErrorFn error_fn, void* user);
size_t snes_data_packs_count(const SnesDataPacks* packs);  // 0 for null
// Null when packs is null or index is not below the count.
const SnesDataPack* snes_data_packs_get(const SnesDataPacks* packs, size_t index);
void snes_data_packs_destroy(SnesDataPacks* packs);  // null is allowed
// Frees every payload (views then give null and 0) for a result kept only
// for its directories and the cache folders they hold. Null is allowed.
void snes_data_packs_drop_payloads(SnesDataPacks* packs);
// The pack's directory: the canonical folder of a folder pack, or the
// extracted copy of a ZIP pack under cache_root. Made once per result; null
// after reporting the failure (a later call tries again).
const char* snes_data_pack_directory(SnesDataPacks* packs, size_t index, const char* cache_root,
                                     SnesDataPackErrorFn error_fn, void* user);
// Reads one file (a relative pack path) of at most limit bytes into a
// malloc'd buffer the caller frees. 1, or 0 after reporting the failure with
// *out_data null and *out_size 0.
int snes_data_pack_read(const SnesDataPacks* packs, size_t index, const char* name, uint64_t limit,
                        uint8_t** out_data, uint64_t* out_size, SnesDataPackErrorFn error_fn, void* user);

// Cap on the ZIP cache's total size in bytes, process-wide (default 2 GiB).
// After each extraction the oldest cached archives are removed until the
// cache fits, never one in use by a live result or the one just extracted.
uint64_t snes_data_pack_cache_limit();
void snes_data_pack_set_cache_limit(uint64_t bytes);
