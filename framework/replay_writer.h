// Background replay writer: the producer queues typed records (begin,
// snapshot, line, frame, remove, end) into a 16 MiB ring and never waits; the
// "snes-replay-writer" thread writes the data file (header, "S" and "H"
// lines), the snapshot payload file "<data>.sav" and the side files
// ".config.ini", ".mods.toml", ".mods.txt". Failures are sticky.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesReplayWriter;

constexpr uint32_t kReplayRingBytes = 1u << 24;

// The begin record's payload: five terminated texts padded with zeros.
struct ReplayBeginRecord {
  char data_path[1280];
  char header[512];
  char settings_path[1200];
  char mods_path[1200];
  char inline_text[16384];
};
static_assert(sizeof(ReplayBeginRecord) == 20576, "the begin payload is 20,576 bytes");

SnesReplayWriter* SnesReplayWriterCreate();
int SnesReplayWriterBegin(SnesReplayWriter* w, const char* data_path, const char* header, const char* settings_path,
                          const char* mods_path, const char* inline_text);
int SnesReplayWriterSnapshot(SnesReplayWriter* w, const void* bytes, size_t length);
int SnesReplayWriterLine(SnesReplayWriter* w, const char* text);
int SnesReplayWriterFrame(SnesReplayWriter* w, uint32_t frame, const void* b0, size_t n0, const void* b1, size_t n1,
                          const void* b2, size_t n2, const void* b3, size_t n3);
int SnesReplayWriterRemove(SnesReplayWriter* w, const char* path);
int SnesReplayWriterEnd(SnesReplayWriter* w);
const char* SnesReplayWriterError(const SnesReplayWriter* w);
const char* SnesReplayWriterDestroy(SnesReplayWriter* w);
// Destroy that also gives back SnesReplayWriterWrittenFrame as the thread left it.
const char* SnesReplayWriterDestroyWritten(SnesReplayWriter* w, uint32_t* written_frame);
// The number of the last frame record whose "H" line a flush or close has
// handed to the file system (0 before any): frames queued after it may still
// be lost, so a failed recording reports no more than this as written.
uint32_t SnesReplayWriterWrittenFrame(const SnesReplayWriter* w);

// Test seam: while held, the writer thread consumes nothing.
void SnesReplayWriterHold(SnesReplayWriter* w, int held);
// Bytes queued and not yet carried out by the writer thread.
uint32_t SnesReplayWriterQueued(const SnesReplayWriter* w);

// FNV-1a 32-bit digest (0x811C9DC5 for no bytes).
uint32_t replay_fnv1a32(const void* bytes, size_t n);
