// Trace writer: a single-producer single-consumer byte ring (length word +
// row, both wrapping byte by byte) drained by one thread into segment files.
#include "framework/trace_writer.h"

#include "base/byte_ring.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/files.h"

// Turns rows from one producer thread into numbered CSV files without making that thread wait for
// the disk. Write copies a row into the ring; trace_thread, started by Open, copies it out and
// appends it to the current segment. The two sides meet through the ring's positions and flags,
// and either may record an error code there, which indexes this table (0 is no error). Close must
// follow the producer's last call, because it joins the thread and frees the writer.
static const char* const kTraceErrors[] = {
    nullptr,
    "disk writer fell behind; bounded queue full",
    "diagnostic row exceeds its bounded buffer",
    "cannot write diagnostic file",
};

struct SnesTraceWriter {
  std::thread thread;
  char base[2048];
  char* header = nullptr;
  uint64_t bytes_per_segment = 0;
  // A negative count given to Open becomes a huge value here, so no segment is ever removed.
  uint32_t kept = 0;
  ByteRing<kTraceRingBytes> ring;
};

int SnesTraceWriterWrite(SnesTraceWriter* w, const void* row, size_t length) {
  if (!w || w->ring.refusing()) return 0;
  if (!row || length == 0 || length > kTraceRowMax) {
    w->ring.fail(2);
    return 0;
  }
  const uint32_t n = static_cast<uint32_t>(length);
  // The row needs its own bytes plus 4 for the length word. If they don't fit, the whole trace
  // fails, not just this row.
  if (w->ring.room() < n + 4) {
    w->ring.fail(1);
    return 0;
  }
  const uint8_t len[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                          static_cast<uint8_t>(n >> 24)};
  // Both parts go in before publish, so the thread never finds a length word without its row.
  w->ring.put(w->ring.producer_pos, len, 4);
  w->ring.put(w->ring.producer_pos + 4, row, n);
  w->ring.publish(n + 4);
  return 1;
}

struct Segment {
  FILE* file = nullptr;
  uint32_t number = 0;
  uint64_t bytes = 0;
  uint64_t rows = 0;
  char buffer[64 * 1024];
};

static bool segment_name(const SnesTraceWriter* w, uint32_t n, char* out, size_t cap) {
  const int len = snprintf(out, cap, "%s-%03u.csv", w->base, n);
  return len > 0 && static_cast<size_t>(len) < cap;
}

static bool segment_open(SnesTraceWriter* w, Segment* s, uint32_t n) {
  char name[2100];
  // With kept at 3, opening segment 4 first removes segment 1, leaving 2, 3 and 4. A file already
  // gone is no failure.
  if (w->kept < n) {
    if (!segment_name(w, n - w->kept, name, sizeof name)) return false;
    if (remove(name) != 0 && errno != ENOENT) return false;
  }
  if (!segment_name(w, n, name, sizeof name)) return false;
  s->file = platform_file_open_write(name, "wb");
  if (!s->file) return false;
  const size_t hl = strlen(w->header);
  // setvbuf has to precede the first write. The stream then uses the Segment's own buffer, so the
  // file must be closed before the Segment goes away.
  if (setvbuf(s->file, s->buffer, _IOFBF, sizeof s->buffer) != 0 || fwrite(w->header, 1, hl, s->file) != hl) {
    fclose(s->file);
    s->file = nullptr;
    return false;
  }
  s->number = n;
  s->bytes = hl;
  s->rows = 0;
  return true;
}

static bool segment_close(Segment* s) {
  if (!s->file) return true;
  const bool ok = fclose(s->file) == 0;
  s->file = nullptr;
  return ok;
}

static void make_parent_dir(const char* base) {
  char dir[2048];
  snprintf(dir, sizeof dir, "%s", base);
  char* a = strrchr(dir, '/');
  char* b = strrchr(dir, '\\');
  char* cut = a > b ? a : b;
  if (!cut) return;
  *cut = 0;
  if (dir[0]) platform_make_dir(dir);  // one level; an existing folder is fine
}

static void trace_thread(SnesTraceWriter* w) {
  platform_thread_set_name("snes-trace-writer");
  make_parent_dir(w->base);
  Segment seg;  // its 64 KiB buffer lives on this thread's stack
  if (!segment_open(w, &seg, 1)) {
    w->ring.fail(3);
    return;
  }
  uint64_t last_flush = platform_clock_now_ms();
  bool unflushed = false;
  uint8_t row[kTraceRowMax];
  for (;;) {
    const uint32_t rp = w->ring.read_pos.load();
    if (w->ring.waiting(rp)) {
      uint8_t len[4];
      w->ring.get(rp, len, 4);
      // Low byte first, as Write stores it: 300 arrives as 44, 1, 0, 0. Write queues only lengths
      // from 1 to kTraceRowMax, so with any other value the next row's start is unknown.
      const uint32_t n = len[0] | len[1] << 8 | len[2] << 16 | static_cast<uint32_t>(len[3]) << 24;
      if (n == 0 || n > kTraceRowMax) {
        w->ring.fail(2);
        segment_close(&seg);
        return;
      }
      w->ring.get(rp + 4, row, n);
      w->ring.consume(rp, n + 4);  // the room is free before the disk write
      // A segment takes at least one row, so a limit below the header size
      // still gives one row per segment.
      if (seg.rows > 0 && seg.bytes >= w->bytes_per_segment) {
        // The size is tested before the row goes in, so a file may pass the limit: at 990 of 1000
        // bytes a 50-byte row still fits the test and makes 1040, and the row after it starts a
        // new file.
        const uint32_t next = seg.number + 1;
        if (!segment_close(&seg) || !segment_open(w, &seg, next)) {
          w->ring.fail(3);
          return;
        }
      }
      if (fwrite(row, 1, n, seg.file) != n) {
        w->ring.fail(3);
        segment_close(&seg);
        return;
      }
      seg.bytes += n;
      seg.rows++;
      unflushed = true;
    } else {
      if (w->ring.refusing()) {
        if (!segment_close(&seg)) w->ring.fail(3);
        return;
      }
      platform_sleep_micros(2000);
    }
    // last_flush moves only on a flush, so after a quiet second the next row is flushed at once.
    if (unflushed && platform_clock_now_ms() - last_flush >= 1000) {
      if (fflush(seg.file) != 0) {
        w->ring.fail(3);
        segment_close(&seg);
        return;
      }
      last_flush = platform_clock_now_ms();
      unflushed = false;
    }
  }
}

SnesTraceWriter* SnesTraceWriterOpen(const char* base_path, const char* header, uint64_t bytes_per_segment,
                                     int segments_kept) {
  if (!base_path || !header || !base_path[0] || bytes_per_segment == 0 || segments_kept == 0) return nullptr;
  if (strlen(base_path) >= sizeof(SnesTraceWriter::base)) return nullptr;
  SnesTraceWriter* w = new (std::nothrow) SnesTraceWriter();
  if (!w) return nullptr;
  w->header = strdup(header);
  if (!w->header) {
    delete w;
    return nullptr;
  }
  snprintf(w->base, sizeof w->base, "%s", base_path);
  w->bytes_per_segment = bytes_per_segment;
  w->kept = static_cast<uint32_t>(segments_kept);
  // The thread reads the fields above without a lock, so they are set before it starts. A segment
  // that cannot be opened shows up later, through SnesTraceWriterError.
  try {
    w->thread = std::thread(trace_thread, w);
  } catch (...) {
    free(w->header);
    delete w;
    return nullptr;
  }
  return w;
}

const char* SnesTraceWriterError(const SnesTraceWriter* w) {
  return w ? kTraceErrors[w->ring.error.load()] : nullptr;
}

void SnesTraceWriterHold(SnesTraceWriter* w, int held) {
  if (w) w->ring.held.store(held ? 1 : 0);
}

uint32_t SnesTraceWriterQueued(const SnesTraceWriter* w) { return w ? w->ring.queued() : 0; }

const char* SnesTraceWriterClose(SnesTraceWriter* w) {
  if (!w) return nullptr;
  w->ring.held.store(0);
  w->ring.closing.store(1);
  if (w->thread.joinable()) w->thread.join();
  // Read after the join, since the thread's final fclose can still fail. The text is static and
  // outlives the writer.
  const char* verdict = kTraceErrors[w->ring.error.load()];
  free(w->header);
  delete w;
  return verdict;
}
