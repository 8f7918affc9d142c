// What the capture and the replay share, and their test seams.
#pragma once
#include <cstddef>
#include <cstdint>

// The execution residue file: true when every byte moved and the file closed.
bool sorvex_capture_save_execution(const char* path);
// Loads and applies it; true only for a complete file with nothing after it.
bool sorvex_capture_load_execution(const char* path);
// CRC-32 of the first 8 KiB of work RAM.
uint32_t sorvex_wram_fingerprint();

// Replay's side of the after-frame step.
bool sorvex_replay_checking();
void sorvex_replay_check_blocks(const void* const blocks[4], const size_t sizes[4]);
void sorvex_replay_mark_failed();

// SORVEX_CAPTURE_SEGMENTS: 1..120, anything else 120.
uint32_t sorvex_capture_retained_setting(const char* text);
// Test seams: bytes the replay writer still has to carry out (0 without
// one), and the replay put back to inactive.
uint32_t sorvex_capture_queued_bytes();
void sorvex_replay_end();
