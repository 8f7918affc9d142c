// The two content callback tables the game hands to the launcher, slot for
// slot, and the records they fill: the Mods provider (37 pointer-sized
// slots) and the custom-content provider (15). Every slot is optional; every
// record the launcher passes is its own, zero-filled before the call. The
// game's providers (content/) fill these tables; nothing else declares them.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Mods provider records ------------------------------------------------------

struct HalcynLauncherCModAuthorLink {
  char name[64];
  char url[256];
};

struct HalcynLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char authors[96];
  // All eight links are carried inline at 320 bytes each, 2560 in total, however many are used.
  // author_link_count says how many to read and must stay within 0 to 8, or a reader runs into the
  // fields behind the array.
  HalcynLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char license[64];
  char source_label[128];
  char source_url[256];
  char notice[256];
  int32_t enabled;
  // Bounds the index of package_option_get, as the table has no count slot for options.
  // choice_count in the option record does the same for package_choice_get.
  int32_t option_count;
  int32_t removable;
  int32_t has_notice;
};

struct HalcynLauncherCModFeature {
  char id[96];
  char package_id[96];
  char version[32];
  char package_name[128];
  char name[128];
  char authors[96];
  HalcynLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char source_label[128];
  char source_url[256];
  char group[96];
  char status[256];
  int32_t enabled;
  int32_t option_count;
  int32_t attention;
  int32_t camera;
  int32_t hidden;
  int32_t maturity;  // 0 normal, 1 experimental, 2 developer
};

struct HalcynLauncherCModOption {
  char id[96];
  char label[128];
  char tooltip[512];
  char group[96];
  // The value is text for every kind, so the integer 25 travels as "25". set_option and
  // package_set_option take text too. A choice value has 128 bytes, so it fits here uncut.
  char value[256];
  int32_t kind;  // 0 switch ("true"/"false"), 1 choice, 2 integer, 3 text
  // The five texts and kind end at byte 1092, so where int64_t is aligned to 8 bytes the compiler
  // inserts four and this field starts at 1096. Both sides must be built with the same alignment,
  // and no size check covers this record.
  int64_t minimum;
  int64_t maximum;
  int64_t step;
  int32_t choice_count;
  int32_t read_only;
};

struct HalcynLauncherCModChoice {
  char value[128];
  char label[128];
};

struct HalcynLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char patterns[128];  // comma-separated
  char filter_name[128];
  int32_t required;
  int32_t valid;
  // Any text other than the two folder words means a file, including the empty text of a zeroed
  // record. A folder resource must therefore set this field.
  char kind[64];  // "directory" or "folder" for a folder, else a file
};

struct HalcynLauncherCModVersion {
  char version[32];
  int32_t current;
};

struct HalcynLauncherCModPreset {
  char id[64];
  char label[96];
  char description[512];
};

struct HalcynLauncherCModDiagnostic {
  int32_t severity;  // 2: a warning
  char subject[192];
  char message[512];
  char involved_first[96];
  char involved_second[96];
};

// The provider's own record of which preset the settings came from.
struct HalcynLauncherCModPresetState;

// ---- Mods provider table (37 slots) ---------------------------------------------

struct HalcynLauncherCModProvider {
  void* user;                                                                                    // 0
  int (*package_count)(void* user);                                                              // 1
  int (*package_get)(void* user, int index, HalcynLauncherCModPackage* out);                     // 2
  // Package slots take the whole record, while the feature slots take ids. The record is the
  // launcher's own copy, so the provider has to find its package by the contents, not by comparing
  // addresses.
  int (*package_option_get)(void* user, const HalcynLauncherCModPackage* package, int index,
                            HalcynLauncherCModOption* out);                                      // 3
  int (*package_choice_get)(void* user, const HalcynLauncherCModPackage* package,
                            const HalcynLauncherCModOption* option, int index, HalcynLauncherCModChoice* out);  // 4
  int (*version_count)(void* user, const HalcynLauncherCModPackage* package);                     // 5
  int (*version_get)(void* user, const HalcynLauncherCModPackage* package, int index,
                     HalcynLauncherCModVersion* out);                                             // 6
  int (*install)(void* user, const char* file_path);                                             // 7
  int (*remove)(void* user, const HalcynLauncherCModPackage* package, const char* version);       // 8
  int (*package_enable)(void* user, const HalcynLauncherCModPackage* package, int enabled);       // 9
  int (*version_select)(void* user, const HalcynLauncherCModPackage* package, const char* version);  // 10
  int (*package_set_option)(void* user, const HalcynLauncherCModPackage* package,
                            const HalcynLauncherCModOption* option, const char* value);           // 11
  int (*commit)(void* user, const char* rom_path);                                               // 12
  const char* (*last_error)(void* user);                                                         // 13
  int (*feature_count)(void* user);                                                              // 14
  int (*feature_get)(void* user, int index, HalcynLauncherCModFeature* out);                     // 15
  int (*option_get)(void* user, const char* package_id, const char* feature_id, int index,
                    HalcynLauncherCModOption* out);                                               // 16
  int (*choice_get)(void* user, const char* package_id, const char* feature_id, const char* option_id, int index,
                    HalcynLauncherCModChoice* out);                                               // 17
  int (*enable)(void* user, const char* package_id, const char* feature_id, int enabled);        // 18
  int (*set_option)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                    const char* value);                                                           // 19
  int (*feature_diagnostic_count)(void* user, const char* package_id, const char* feature_id);   // 20
  int (*feature_diagnostic)(void* user, const char* package_id, const char* feature_id, int index,
                            HalcynLauncherCModDiagnostic* out);                                   // 21
  const char* (*install_extension)(void* user);                                                  // 22
  const char* (*install_filter)(void* user);                                                     // 23
  int (*clear_for_match)(void* user, const char* rom_path);                                      // 24
  // Takes neither an index nor a record to fill: its int is the count that bounds the index of
  // resource_get for the same package and feature.
  int (*resources)(void* user, const char* package_id, const char* feature_id);                  // 25
  int (*resource_get)(void* user, const char* package_id, const char* feature_id, int index,
                      HalcynLauncherCModResource* out);                                           // 26
  int (*resource_set)(void* user, const char* package_id, const char* feature_id, const char* resource_id,
                      const char* path);                                                          // 27
  int (*diagnostic_count)(void* user);                                                           // 28
  int (*diagnostic)(void* user, int index, HalcynLauncherCModDiagnostic* out);                   // 29
  // Two 32-bit values share one slot, at bytes 240 and 244 with 8-byte pointers, which keeps
  // prepare at slot 31. They are plain data, read without a call, and widening either one would
  // shift the slots behind them.
  int32_t conceal_hidden;                                                                        // 30, first half
  int32_t prepare_enabled;                                                                       // 30, second half
  int (*prepare)(void* user, const char* rom_path);                                              // 31
  // The one slot here with a 64-bit integer result. Keep it in a uint64_t, since an int would drop
  // the upper half and two different stamps could then look equal.
  uint64_t (*prepare_stamp)(void* user);                                                         // 32
  int (*preset_count)(void* user);                                                               // 33
  int (*preset_get)(void* user, int index, HalcynLauncherCModPreset* out);                       // 34
  // The state type is only declared in this header, so code that sees no more than this can pass
  // the pointer on but not read, copy or create the record. The pointer is not const here or in
  // preset_apply, so both calls may write through it.
  const char* (*preset_current)(void* user, HalcynLauncherCModPresetState* state);               // 35
  int (*preset_apply)(void* user, const char* preset_id, HalcynLauncherCModPresetState* state);  // 36
};
// Holds only with 8-byte pointers: 36 pointers and the shared slot make 296 bytes. With 4-byte
// pointers the two int32_t values would take two slots, 152 bytes against the expected 148, and
// the build would stop.
static_assert(sizeof(HalcynLauncherCModProvider) == 37 * sizeof(void*), "Mods provider: 37 slots");

// ---- Custom-content records -----------------------------------------------------

struct HalcynLauncherCCustomContentType {
  char id[96];
  char label[128];
  char description[512];
  char extensions[128];  // comma-separated patterns
  char filter_label[128];
  int32_t folder;
};

struct HalcynLauncherCCustomContentEntry {
  char id[96];
  char name[128];
  char kind[96];
  char description[512];
  char path[1024];
  char status[256];
  int32_t warning;
  char badge[128];
  char badge_detail[1024];
};

// Import states of the status record.
enum {
  // Zero has to remain the idle state: the status record is zeroed before the call, so a provider
  // that writes nothing reports idle. The numbers cross the table as int32_t and must agree on
  // both sides.
  kContentIdle = 0,
  kContentImporting = 1,
  kContentComplete = 2,
  kContentFailed = 3,
  kContentReview = 4,
};

struct HalcynLauncherCCustomContentStatus {
  int32_t state;
  // A zeroed record says 0 percent, not unknown, so an import that cannot measure itself must
  // write -1.
  int32_t progress;  // -1 unknown, else 0..100
  char message[256];
  char detail[1024];
};

struct HalcynLauncherCCustomContentField {
  char id[96];
  char label[128];
  char help[512];
  char default_value[256];
  int32_t kind;  // 0 free text, 1 choice
  // Bounds the index of reviewOption, which finds the field by its id text rather than by its
  // position.
  int32_t option_count;
};

struct HalcynLauncherCCustomContentOption {
  char value[256];
  char label[256];
};

// The id is as large as a field's id, and the value as large as a field's default or an option's
// value, so answers copy over uncut.
struct HalcynLauncherCCustomContentValue {
  char id[96];
  char value[256];
};

// 4 + 4 + 256 + 1024 bytes. These five records hold only char arrays and int32_t at offsets
// divisible by four, so there is no padding and the sizes are the same with 4-byte and 8-byte
// pointers.
static_assert(sizeof(HalcynLauncherCCustomContentStatus) == 1288, "content status record");
static_assert(sizeof(HalcynLauncherCCustomContentField) == 1000, "content field record");
static_assert(sizeof(HalcynLauncherCCustomContentValue) == 352, "content value record");
static_assert(sizeof(HalcynLauncherCCustomContentType) == 996, "content type record");
static_assert(sizeof(HalcynLauncherCCustomContentEntry) == 3268, "content entry record");

// ---- Custom-content provider table (15 slots) -----------------------------------

struct HalcynLauncherCCustomContentProvider {
  void* context;                                                                                 // 0
  // A text pointer, not a callback: read it directly, after a null test, and do not call it.
  const char* intro_text;                                                                        // 1
  int (*types)(void* context);                                                                   // 2
  int (*type)(void* context, int index, HalcynLauncherCCustomContentType* out);                  // 3
  int (*count)(void* context);                                                                   // 4
  int (*entry)(void* context, int index, HalcynLauncherCCustomContentEntry* out);                // 5
  // An import can still be running after this returns. Its progress and result are read through
  // status, and when the state is kContentReview the review slots carry the questions and the
  // answers.
  int (*start)(void* context, const char* type_id, const char* path, const char* rom_path,
               const char* display_name);                                                        // 6
  int (*status)(void* context, HalcynLauncherCCustomContentStatus* out);                         // 7
  int (*openFolder)(void* context, const char* id);                                              // 8
  const char* (*lastError)(void* context);                                                       // 9
  int (*reviewCount)(void* context);                                                             // 10
  int (*reviewField)(void* context, int index, HalcynLauncherCCustomContentField* out);          // 11
  int (*reviewOption)(void* context, const char* field_id, int index, HalcynLauncherCCustomContentOption* out);  // 12
  // values points to count records in one block, 352 bytes apart, so three answers span 1056
  // bytes. Each one names its field by id.
  int (*reviewSubmit)(void* context, const HalcynLauncherCCustomContentValue* values, int count);  // 13
  // Drops a waiting review, or asks a running import to stop before its next step.
  int (*reviewCancel)(void* context);                                                            // 14
};
// No slot is shared here, so the check holds for both pointer sizes: 120 bytes with 8-byte
// pointers, 60 with 4-byte ones.
static_assert(sizeof(HalcynLauncherCCustomContentProvider) == 15 * sizeof(void*), "content provider: 15 slots");
