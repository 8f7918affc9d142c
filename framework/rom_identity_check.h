// ROM identity check: digests a file (SHA-256, SHA-1, CRC-32 after a copier
// header), compares it with the expected SHA-256 and a game's table of
// known revisions, recognises archives picked in error, and for an unknown
// file reads the cartridge header to say what it claims to be. Messages in
// a long style for a player (a game name given) or a short one for a list.
// Kept apart from the game program's own accepted-cartridge check.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesRomRevision {
  const char* name;
  const char* sha256;
  const char* sha1;
  const char* crc32;
  const char* note;
};

struct SnesRomIdentityResult {
  int32_t status;  // 0 accepted, 1 another revision, 2 not recognised, 3 archive, 4 unreadable or empty
  const char* archive;
  int32_t revision;  // -1 none
  char sha256[65];
  char sha1[41];
  char crc32[9];
};

int snes_rom_identity_check_image(const uint8_t* image, size_t length, const SnesRomRevision* table, int rows,
                                  const char* expected_sha256, const char* game_name, const char* advice,
                                  SnesRomIdentityResult* result, char* message, size_t message_size);
// Files above 16 MiB + 512 bytes are refused unread as unreadable.
int snes_rom_identity_check_file(const char* path, const SnesRomRevision* table, int rows, const char* expected_sha256,
                                 const char* game_name, const char* advice, SnesRomIdentityResult* result,
                                 char* message, size_t message_size);
int snes_rom_describe_header(const uint8_t* data, size_t length, char* out, size_t size);
int snes_rom_revision_matches(const SnesRomRevision* row, const char* sha256, const char* sha1, const char* crc32);
int snes_rom_revision_find_sha256(const SnesRomRevision* table, int rows, const char* sha256);
void snes_sha1_compute(const void* data, size_t length, uint8_t out[20]);
// Appends formatted text while room is left; always terminated.
void appendf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The largest file the ROM checks read: 16 MiB and a copier header.
constexpr int64_t SNES_ROM_FILE_MAX = 16 * 1024 * 1024 + 512;
