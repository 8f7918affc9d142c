// The generic gamepad profile store ("input.ini"): for a console described
// by a spec record, a global default mapping and up to 16 per-pad mappings
// keyed by the pad's SDL GUID text, each with a display name, a custom-name
// flag and a dead zone. At most four specs at once, in a static table. The
// consoles' wrappers (hui_psx_pad_binds_*, hui_snes_pad_binds_*, ...) pass
// their spec first; every change rewrites the file through a ".tmp" sibling.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kPadBindMaxButtons = 24;
constexpr int kPadBindMaxDevices = 16;
constexpr int kPadBindMaxStores = 4;  // HUI_PAD_MAX_STORES

// Owned by the caller, never changed here.
struct PadBindSpec {
  const char* const* keys;      // lower-case key names, one per button
  const char* const* defaults;  // default sources (null: unbound)
  int32_t button_count;         // only the first 24 are used
  int32_t cardinal_count;       // the d-pad group
  int32_t default_deadzone;     // percent
  int32_t key_width;            // 0 or less: at least 11 and the longest key
  const char* header;           // top of a new file (may be null)
  const char* const* markers;   // null-ended prefixes; a file without any is rewritten once
  int32_t cardinal_start;
};

struct PadBindDevice {
  char guid[40];  // lower case
  char name[64];
  int32_t name_custom;
  int32_t deadzone;
  char sources[kPadBindMaxButtons][48];
  int32_t in_use;
};

struct PadBindStore {
  const PadBindSpec* spec;
  char defaults[kPadBindMaxButtons][48];  // the [mapping] section
  PadBindDevice devices[kPadBindMaxDevices];
  int32_t loaded;
  char path[1024];
};

void hui_pad_binds_init(const PadBindSpec* spec, const char* path);
int hui_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid, const char* name, int deadzone);
int hui_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                               int custom, int deadzone);
int hui_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid, const char* name);
int hui_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid);
// kind 1: SDL button number, 2: SDL axis and direction, else unbound.
int hui_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, int button, int kind, int number,
                      int direction);
int hui_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid);
void hui_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, int button, char* out,
                         size_t size);
int hui_pad_binds_known_count(const PadBindSpec* spec, const char* path);
int hui_pad_binds_known_at(const PadBindSpec* spec, const char* path, int index, char* guid, size_t guid_size,
                           char* name, size_t name_size);
void hui_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* out, size_t size);
int hui_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid);
int hui_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid);
// The folder of `base` (up to its last '/' or '\') followed by `file`.
void hui_pad_binds_sibling_path(const char* base, const char* file, char* out, size_t size);
// Test seam: frees every store of the table.
void hui_pad_binds_reset_for_test();
