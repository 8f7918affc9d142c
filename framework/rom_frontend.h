// The framework's ROM front-end: finds the ROM a game built on the
// framework needs, from the command line, the remembered rom.cfg, or an
// open-file dialog asked again until the user picks one that passes or
// cancels. Four variants differ only in their check (an expected CRC-32, an
// expected SHA-256, a full identity description, a list of accepted
// SHA-256 digests); every accepted ROM is remembered in rom.cfg. Part of the
// framework's toolkit: the game program resolves its ROM itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/rom_identity_check.h"

// A whole ROM file; data skips a 512-byte copier header.
struct SnesRomImage {
  uint8_t* file;
  size_t file_length;
  const uint8_t* data;
  size_t length;
};

// What the identity variant checks against; every field may be null or 0,
// and with no expected digest every file passes.
struct SnesRomIdentity {
  const char* sha256;
  const SnesRomRevision* revisions;
  int revision_count;
  const char* name;
  const char* advice;
};

// 1 and the image; 0 when the file cannot be opened (with a line), is
// empty, is larger than SNES_ROM_FILE_MAX, or cannot be read whole.
int rom_image_load(const char* path, SnesRomImage* out);
void rom_image_free(SnesRomImage* image);
int sneshalcyn_rom_is_readable(const char* path);
int sneshalcyn_rom_verify_crc32(const char* path, uint32_t expected);
int sneshalcyn_rom_verify_sha256(const char* path, const uint8_t* expected);
int sneshalcyn_rom_match_sha256(const char* path, const uint8_t (*digests)[32], int count);
int sneshalcyn_pick_rom_file(char* out, size_t size);

int sneshalcyn_launcher_resolve_rom(int argc, char** argv, char* out, size_t size, uint32_t expected_crc32);
int sneshalcyn_launcher_resolve_rom_sha256(int argc, char** argv, char* out, size_t size, const uint8_t* expected);
int sneshalcyn_launcher_resolve_rom_identity(int argc, char** argv, char* out, size_t size,
                                             const SnesRomIdentity* identity);
int sneshalcyn_launcher_resolve_rom_sha256_multi(int argc, char** argv, char* out, size_t size,
                                                 const uint8_t (*digests)[32], int count);

// Seams: the picker that stands for the dialog and the warning box (null
// puts the real ones back).
typedef int (*SnesRomPicker)(char* out, size_t size);
typedef void (*SnesRomMessageBox)(const char* title, const char* text);
void sneshalcyn_rom_frontend_set_picker(SnesRomPicker picker);
void sneshalcyn_rom_frontend_set_message_box(SnesRomMessageBox box);
