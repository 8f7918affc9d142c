// The launcher entry's host settings table: the rows of config.ini that the
// launcher edits (section, key, field of the settings record, value type,
// range, and the host switch that gates the row), the load that fills the
// settings record from the file and the save that writes back only the rows
// the user changed. Only the SNES host ("SUPER NINTENDO") has this table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/halcyn_launcher.h"

// Value types of the table.
enum {
  kSettingInt = 0,
  kSettingBool = 1,
  kSettingText = 2,
  kSettingOutputMethod = 3,
  kSettingVsync = 4,
  kSettingDisplayAspect = 5,
};

struct LauncherSettingKey {
  const char* section;
  const char* key;
  size_t field;  // byte offset in HalcynLauncherCSettings
  size_t size;   // 4 for numbers, the buffer size for texts
  long gate;     // byte offset of a 32-bit switch in HalcynLauncherCHost, -1 always
  int type;
  int32_t min;
  int32_t max;
};

extern const LauncherSettingKey kSettings[26];

// 1 when the host is the SNES host (display name "SUPER NINTENDO", any case).
int launcher_settings_supported(const HalcynLauncherCHost* host);
// Fills the record from the host's INI file ("config.ini" without one);
// values that do not parse or lie outside their range leave the field.
void launcher_settings_load(HalcynLauncherCSettings* settings, const HalcynLauncherCHost* host);
// What the launcher showed of a row is its list's nearest entry (a rewind
// depth of 120 shows as 50): a row the user left as shown (in `out`, the
// settings at the close, equal to `shown` at the open) and that was never
// written (`written`, what the file holds as the launcher knows) gets its
// value as read back, so that the snapping writes nothing and the run
// keeps the user's value.
void launcher_settings_keep_as_read(HalcynLauncherCSettings* out, const HalcynLauncherCSettings* shown,
                                    const HalcynLauncherCSettings* written, const HalcynLauncherCSettings* read);
// Writes the rows whose value differs from the baseline.
void launcher_settings_save(const HalcynLauncherCSettings* edited, const HalcynLauncherCSettings* baseline,
                            const HalcynLauncherCHost* host);
// The same while the window is open, so that a change that cannot be
// written says so at once: writes the rows whose value differs from
// `on_disk` (what the file holds as far as the launcher knows) and copies
// each row written, or found already held, into it. unsaved[i] (one per
// table row, then one per EnableGamepad1/2) is set for a row not written
// and cleared for one written. The number of rows not written.
int launcher_settings_save_changes(const HalcynLauncherCSettings* edited, HalcynLauncherCSettings* on_disk,
                                   const HalcynLauncherCHost* host, uint8_t* unsaved, int unsaved_cap);
// How many marks launcher_settings_save_changes keeps.
constexpr int kLauncherSettingMarks = 26 + 2;
// Whether the table row that holds the settings field at `offset` (its byte
// offset in HalcynLauncherCSettings) is marked in `unsaved`.
bool launcher_settings_field_unsaved(size_t offset, const uint8_t* unsaved);
