// Which cartridge image the game runs: the command-line path, else
// sorvex.sfc in the current folder, else the remembered ROM of rom.cfg, with
// the launcher opened unless SkipLauncher lets a verified candidate through.
// Also the shell's config.ini keys, read before the launcher and written
// back after it, and the reader of cartridge image files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/halcyn_launcher.h"
#include "launcher/launcher_rom_verdict.h"

// Results of resolve_rom.
enum { kRomResolveNone = -1, kRomResolveQuit = 0, kRomResolvePlay = 1 };

// Fills `settings` (zeroed, defaults, config.ini, SORVEX_SHADER) and picks
// the ROM into `out` (1,024 bytes, zero-filled by the caller).
int resolve_rom(const char* argv0, const char* command_line_rom, bool force_launcher, char* out,
                HalcynLauncherCSettings* settings);

// The image at the start of a new buffer (free() it) with *size = 524,288;
// a 524,800-byte file loses its 512-byte copier header. Null on any failure,
// whose cause `outcome` (may be null) keeps for the refusal's reason.
uint8_t* read_rom(const char* path, size_t* size, LmRomOpenResult* outcome = nullptr);

// ---- config.ini keys ---------------------------------------------------------
void SorvexLauncherSettingsDefaults(HalcynLauncherCSettings* s, int display_aspect);
// Reads the launcher's rows by the launcher's reader, then the keys only the
// shell owns; missing keys, and values that do not read, keep their value.
void SorvexLauncherSettingsRead(const char* path, HalcynLauncherCSettings* s);
// Writes back, one key at a time, only the keys whose value differs from
// `was` (the settings the launcher was given).
void SorvexLauncherSettingsWrite(const char* path, const HalcynLauncherCSettings* s,
                                 const HalcynLauncherCSettings* was);
// Fills the host descriptor the launcher is given.
void SorvexLauncherHostFill(HalcynLauncherCHost* host);
