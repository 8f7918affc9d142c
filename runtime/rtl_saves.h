// Where the game's files live: the save root (default "saves"), the quick-save
// root, the numbered save-state slot files and the quick slot, and the
// cartridge's battery save RAM in "save.srm" under the save root, written
// crash-safely (".tmp" flushed to disk, old file rotated to ".bak", atomic
// rename). The snapshot bytes themselves come from rtl_snapshot.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kRtlQuickSlot = 12;
constexpr size_t kRtlSaveRootCap = 96;  // 95 characters at most
constexpr size_t kRtlSlotPathCap = 128;
constexpr size_t kRtlLegacyPathCap = 64;

// Null or empty restores "saves"; trailing '/' and '\' go (never the first character).
void RtlSetSaveRoot(const char* path);
const char* RtlSaveRoot();
// Null or empty: the quick slot uses the save root.
void RtlSetQuickSaveRoot(const char* path);
const char* RtlQuickSaveRoot();
// Creates the save root (and "saves" first for a "saves/..." root), then the quick root.
void RtlEnsureSaveDir();

// Formats the slot's path into the buffer (truncated, always terminated);
// answers the length the whole path needs.
int RtlSaveSlotPath(int slot, char* buffer, size_t size);
int RtlSramFilePath(char* buffer, size_t size);
// command 1 saves the slot, anything else loads it: 1 on success.
int RtlSaveLoad(int command, int slot);

void RtlReadSram();
void RtlMigrateLegacySram(const char* title);
int RtlWriteSram();
int RtlTryWriteSram();
int RtlWriteSramImage(const char* path, const uint8_t* data, size_t length);
