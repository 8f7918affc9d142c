// Background CSV trace writer: the producer queues rows into a 4 MiB ring and
// never waits; the "snes-trace-writer" thread writes them into numbered
// segment files "<base>-NNN.csv", each starting with the header, keeping the
// newest few. Failures are sticky and reported as text.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesTraceWriter;

constexpr uint32_t kTraceRingBytes = 4u << 20;
constexpr uint32_t kTraceRowMax = 8192;

SnesTraceWriter* SnesTraceWriterOpen(const char* base_path, const char* header, uint64_t bytes_per_segment,
                                     int segments_kept);
int SnesTraceWriterWrite(SnesTraceWriter* w, const void* row, size_t length);
const char* SnesTraceWriterError(const SnesTraceWriter* w);
const char* SnesTraceWriterClose(SnesTraceWriter* w);

// Test seam: while held, the writer thread consumes nothing, so a test can
// fill the ring to an exact state.
void SnesTraceWriterHold(SnesTraceWriter* w, int held);
// Bytes queued and not yet taken by the writer thread.
uint32_t SnesTraceWriterQueued(const SnesTraceWriter* w);
