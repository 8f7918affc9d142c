// Replay writer: a single-producer single-consumer ring of 28-byte headers
// (seven little-endian u32 words) and payloads, both wrapping byte by byte,
// carried out in order by one thread.
#include "framework/replay_writer.h"

#include "base/byte_ring.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/files.h"

// Indexed by the ring's error code, so the order must match the numbers passed to fail(): 1 for a
// full queue, 2 for bad input, 3 for a file error. Code 0 maps to null, meaning no error.
static const char* const kReplayErrors[] = {
    nullptr,
    "replay disk writer fell behind; bounded queue full",
    "invalid or oversized replay write",
    "replay file write failed",
};

enum ReplayKind : uint32_t { kBegin = 0, kSnapshot = 1, kLine = 2, kFrame = 3, kRemove = 4, kEnd = 5 };
// The ring size is a power of two, so masking wraps a position: 16,777,216 + 5 becomes index 5.
static constexpr uint32_t kMask = kReplayRingBytes - 1;
static constexpr uint32_t kHeaderBytes = 28;
// One byte short of the ring, 16,777,215, which leaves 16,777,187 bytes for the largest payload
// after the 28-byte header.
static constexpr uint64_t kRecordMax = kReplayRingBytes - 1;  // header + payload at most

struct SnesReplayWriter {
  // Must be joined before the struct is deleted, because destroying a joinable std::thread
  // terminates the process.
  std::thread thread;
  ByteRing<kReplayRingBytes> ring;
  std::atomic<uint32_t> written_frame{0};  // last frame whose line reached the file system
};

// Each byte is xored in before the multiply, and the product wraps modulo 2^32. The single byte
// 0x61 gives 0xE40C292C. ring_fnv and fnv_pair repeat the same step and must stay in agreement
// with it.
uint32_t replay_fnv1a32(const void* bytes, size_t n) {
  uint32_t h = 0x811C9DC5u;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

// ---------------------------------------------------------------- producer

struct Block {
  const void* bytes;
  size_t n;
};

// Queues one record whose payload is the given blocks back to back.
static int queue(SnesReplayWriter* w, uint32_t kind, uint32_t frame, const uint32_t lens[4], const Block* blocks,
                 int nblocks) {
  uint64_t payload = 0;
  for (int i = 0; i < nblocks; i++) payload += blocks[i].n;
  // Tested before the free room, so a record that could not fit even an empty ring reports error 2
  // rather than blaming a slow writer with error 1.
  if (payload + kHeaderBytes > kRecordMax) {
    w->ring.fail(2);
    return 0;
  }
  if (w->ring.room() < payload + kHeaderBytes) {
    w->ring.fail(1);
    return 0;
  }
  // A null pointer is allowed for an empty block. Checking all blocks before the first put means a
  // refusal leaves no half-written record behind.
  for (int i = 0; i < nblocks; i++)
    if (blocks[i].n && !blocks[i].bytes) {
      w->ring.fail(2);
      return 0;
    }
  // The payload length in word 1 tells the reader where the next record starts; the four lengths
  // let it split a frame's payload back into blocks.
  const uint32_t words[7] = {kind, static_cast<uint32_t>(payload), frame, lens[0], lens[1], lens[2], lens[3]};
  uint8_t head[kHeaderBytes];
  for (int i = 0; i < 7; i++)
    for (int b = 0; b < 4; b++) head[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  uint32_t at = w->ring.producer_pos;
  w->ring.put(at, head, kHeaderBytes);
  at += kHeaderBytes;
  for (int i = 0; i < nblocks; i++) {
    w->ring.put(at, blocks[i].bytes, static_cast<uint32_t>(blocks[i].n));
    at += static_cast<uint32_t>(blocks[i].n);
  }
  // Publishing once, after header and payload are both in place, means the writer thread does not
  // see a partial record.
  w->ring.publish(static_cast<uint32_t>(kHeaderBytes + payload));
  return 1;
}

static bool refused(const SnesReplayWriter* w) { return !w || w->ring.refusing(); }

static int queue_single(SnesReplayWriter* w, uint32_t kind, const void* bytes, size_t n) {
  const uint32_t lens[4] = {static_cast<uint32_t>(n), 0, 0, 0};
  const Block b{bytes, n};
  return queue(w, kind, 0, lens, &b, 1);
}

int SnesReplayWriterBegin(SnesReplayWriter* w, const char* data_path, const char* header, const char* settings_path,
                          const char* mods_path, const char* inline_text) {
  if (refused(w)) return 0;
  // Kept out of the stack because the record is over 20 KB. The length tests use >= so that each
  // text leaves room for its terminator: data_path may have at most 1279 characters.
  static thread_local ReplayBeginRecord rec;
  if (!data_path || !header || !settings_path || !mods_path || !inline_text ||
      strlen(data_path) >= sizeof rec.data_path || strlen(header) >= sizeof rec.header ||
      strlen(settings_path) >= sizeof rec.settings_path || strlen(mods_path) >= sizeof rec.mods_path ||
      strlen(inline_text) >= sizeof rec.inline_text) {
    w->ring.fail(2);
    return 0;
  }
  // The record is reused between calls, so without clearing it the tail of an earlier, longer text
  // would be queued behind a shorter one.
  memset(&rec, 0, sizeof rec);
  strcpy(rec.data_path, data_path);
  strcpy(rec.header, header);
  strcpy(rec.settings_path, settings_path);
  strcpy(rec.mods_path, mods_path);
  strcpy(rec.inline_text, inline_text);
  return queue_single(w, kBegin, &rec, sizeof rec);
}

int SnesReplayWriterSnapshot(SnesReplayWriter* w, const void* bytes, size_t length) {
  if (refused(w)) return 0;
  if (length >= kReplayRingBytes || (length && !bytes)) {
    w->ring.fail(2);
    return 0;
  }
  return queue_single(w, kSnapshot, bytes, length);
}

int SnesReplayWriterLine(SnesReplayWriter* w, const char* text) {
  // A null text is turned away without recording an error, so later records are still accepted.
  if (refused(w) || !text) return 0;
  const size_t n = strlen(text);
  if (n >= kReplayRingBytes) {
    w->ring.fail(2);
    return 0;
  }
  return queue_single(w, kLine, text, n);
}

// Queues the four blocks as one record. The writer thread digests them and prints a single "H"
// line; the block contents themselves are not written to a file.
int SnesReplayWriterFrame(SnesReplayWriter* w, uint32_t frame, const void* b0, size_t n0, const void* b1, size_t n1,
                          const void* b2, size_t n2, const void* b3, size_t n3) {
  if (refused(w)) return 0;
  const Block blocks[4] = {{b0, n0}, {b1, n1}, {b2, n2}, {b3, n3}};
  for (const Block& b : blocks)
    if (b.n > kRecordMax) {
      w->ring.fail(2);
      return 0;
    }
  const uint32_t lens[4] = {static_cast<uint32_t>(n0), static_cast<uint32_t>(n1), static_cast<uint32_t>(n2),
                            static_cast<uint32_t>(n3)};
  return queue(w, kFrame, frame, lens, blocks, 4);
}

int SnesReplayWriterRemove(SnesReplayWriter* w, const char* path) {
  if (refused(w)) return 0;
  // The limit matches the path buffer in handle(): 1399 characters plus the terminator fill its
  // 1400 bytes.
  if (!path || strlen(path) >= 1400) {
    w->ring.fail(2);
    return 0;
  }
  return queue_single(w, kRemove, path, strlen(path) + 1);
}

int SnesReplayWriterEnd(SnesReplayWriter* w) {
  if (refused(w)) return 0;
  const uint32_t lens[4] = {0, 0, 0, 0};
  return queue(w, kEnd, 0, lens, nullptr, 0);
}

const char* SnesReplayWriterError(const SnesReplayWriter* w) {
  return w ? kReplayErrors[w->ring.error.load()] : nullptr;
}

void SnesReplayWriterHold(SnesReplayWriter* w, int held) {
  if (w) w->ring.held.store(held ? 1 : 0);
}

uint32_t SnesReplayWriterQueued(const SnesReplayWriter* w) { return w ? w->ring.queued() : 0; }

// ---------------------------------------------------------- writer thread

struct ReplayFiles {
  FILE* data = nullptr;
  FILE* payload = nullptr;
  // Position in the payload file where the next snapshot will start; it is printed in that
  // snapshot's "S" line.
  uint64_t offset = 0;
  uint32_t printed_frame = 0;  // last frame line handed to the data file's buffer
  bool frame_printed = false;
  // These buffers are handed to setvbuf, so this object must outlive both open streams.
  char data_buffer[64 * 1024];
  char payload_buffer[64 * 1024];
};

// Frame lines count as written only once a flush or close has taken them.
static void note_written(SnesReplayWriter* w, ReplayFiles* f) {
  if (f->frame_printed) w->written_frame.store(f->printed_frame);
  f->frame_printed = false;
}

// The fclose call stands before "&& ok" so the second stream is closed even if the first one
// failed. Nulling the pointers makes a repeated call do nothing.
static bool close_files(ReplayFiles* f) {
  bool ok = true;
  if (f->payload) ok = fclose(f->payload) == 0 && ok;
  if (f->data) ok = fclose(f->data) == 0 && ok;
  f->payload = f->data = nullptr;
  return ok;
}

static bool close_written(SnesReplayWriter* w, ReplayFiles* f) {
  if (!close_files(f)) return false;
  note_written(w, f);
  return true;
}

static uint32_t ring_fnv(const SnesReplayWriter* w, uint32_t at, uint32_t n) {
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < n; i++) h = (h ^ w->ring.data[(at + i) & kMask]) * 16777619u;
  return h;
}

// FNV-1a is one serial chain of multiplies per block, so two blocks are
// digested side by side: the processor overlaps their chains, and the
// frame's digests cost little more than its longest block alone.
static void fnv_pair(uint32_t* ha, const uint8_t* a, uint32_t na, uint32_t* hb, const uint8_t* b, uint32_t nb) {
  uint32_t x = *ha, y = *hb;
  const uint32_t both = na < nb ? na : nb;
  for (uint32_t i = 0; i < both; i++) {
    x = (x ^ a[i]) * 16777619u;
    y = (y ^ b[i]) * 16777619u;
  }
  for (uint32_t i = both; i < na; i++) x = (x ^ a[i]) * 16777619u;
  for (uint32_t i = both; i < nb; i++) y = (y ^ b[i]) * 16777619u;
  *ha = x;
  *hb = y;
}

// The four block digests of a frame record whose blocks start at `at`.
static void ring_fnv_frame(const SnesReplayWriter* w, uint32_t at, const uint32_t* len, uint32_t* d) {
  uint64_t total = 0;
  for (int i = 0; i < 4; i++) total += len[i];
  // A record at index 16,777,200 with 100 bytes of blocks ends at 16,777,300, past 16,777,216, and
  // takes the masked path. One ending exactly at the ring's end is still contiguous.
  if ((at & kMask) + total > kReplayRingBytes) {  // the record wraps the ring's end: one block at a time
    for (int i = 0; i < 4; i++) {
      d[i] = ring_fnv(w, at, len[i]);
      at += len[i];
    }
    return;
  }
  const uint8_t* p[4];
  const uint8_t* base = w->ring.data + (at & kMask);
  for (int i = 0; i < 4; i++) {
    p[i] = base;
    base += len[i];
    d[i] = 0x811C9DC5u;
  }
  // Work RAM beside video RAM, the versus block beside the online block.
  fnv_pair(&d[0], p[0], len[0], &d[3], p[3], len[3]);
  fnv_pair(&d[1], p[1], len[1], &d[2], p[2], len[2]);
}

// Writes the run up to the ring's end, then the rest from its start. Without a wrap the second
// count is 0, and fwrite returning 0 still compares equal.
static bool ring_write(const SnesReplayWriter* w, uint32_t at, uint32_t n, FILE* f) {
  const uint32_t first = w->ring.contiguous(at, n);
  return fwrite(w->ring.data + (at & kMask), 1, first, f) == first &&
         fwrite(w->ring.data, 1, n - first, f) == n - first;
}

// A missing source is no error: nothing is created for it.
static bool copy_optional(const char* src, const char* dst) {
  FILE* in = platform_file_open_regular(src);
  if (!in) return errno == ENOENT;
  FILE* out = platform_file_open_write(dst, "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  bool ok = platform_file_copy_stream(in, out);
  ok = (fclose(in) == 0) && ok;
  ok = (fclose(out) == 0) && ok;
  return ok;
}

static bool side_name(char* out, const char* base, const char* suffix) {
  // snprintf returns the length it needed, so 1400 or more means the name was cut; it is refused
  // rather than used to open some other file.
  const int n = snprintf(out, 1400, "%s%s", base, suffix);
  return n > 0 && n < 1400;
}

static bool handle_begin(SnesReplayWriter* w, ReplayFiles* f, uint32_t at) {
  static thread_local ReplayBeginRecord rec;
  w->ring.get(at, &rec, sizeof rec);
  // The previous recording is closed before its stream pointers are replaced, so a begin without
  // an end still finishes the older files.
  if (!close_written(w, f)) return false;
  char name[1400];
  if (!side_name(name, rec.data_path, "")) return false;
  f->data = platform_file_open_write(name, "wb");
  if (!side_name(name, rec.data_path, ".sav")) return false;
  f->payload = platform_file_open_write(name, "wb");
  // setvbuf has to come before any other operation on a stream, so it runs ahead of the header
  // write.
  if (!f->data || !f->payload || setvbuf(f->data, f->data_buffer, _IOFBF, sizeof f->data_buffer) != 0 ||
      setvbuf(f->payload, f->payload_buffer, _IOFBF, sizeof f->payload_buffer) != 0)
    return false;
  const size_t hl = strlen(rec.header);
  if (fwrite(rec.header, 1, hl, f->data) != hl) return false;
  if (!side_name(name, rec.data_path, ".config.ini") || !copy_optional(rec.settings_path, name)) return false;
  if (!side_name(name, rec.data_path, ".mods.toml") || !copy_optional(rec.mods_path, name)) return false;
  if (!side_name(name, rec.data_path, ".mods.txt")) return false;
  FILE* t = platform_file_open_write(name, "wb");
  if (!t) return false;
  const size_t tl = strlen(rec.inline_text);
  const bool ok = fwrite(rec.inline_text, 1, tl, t) == tl;
  if (fclose(t) != 0 || !ok) return false;
  f->offset = 0;
  return true;
}

// Carries out one record; false sets error 3. *flush_check says whether the
// flush step follows.
static bool handle(SnesReplayWriter* w, ReplayFiles* f, const uint32_t* h, uint32_t body, bool* flush_check) {
  *flush_check = false;
  switch (h[0]) {
    case kBegin:
      *flush_check = true;
      return h[1] == sizeof(ReplayBeginRecord) && handle_begin(w, f, body);
    case kSnapshot: {
      *flush_check = true;
      // The payload goes out before its index line, so a failed payload write leaves no "S" line.
      // Snapshots of 1000 and 500 bytes give lines starting "S 0 1000" and "S 1000 500".
      if (!f->data || !f->payload || !ring_write(w, body, h[1], f->payload)) return false;
      if (fprintf(f->data, "S %zu %u %08x\n", static_cast<size_t>(f->offset), h[1], ring_fnv(w, body, h[1])) < 0)
        return false;
      f->offset += h[1];
      return true;
    }
    case kLine:
      *flush_check = true;
      return f->data && ring_write(w, body, h[1], f->data);
    case kFrame: {
      *flush_check = true;
      uint32_t d[4];
      ring_fnv_frame(w, body, h + 3, d);
      if (!f->data || fprintf(f->data, "H %u %08x %08x %08x %08x\n", h[2], d[0], d[1], d[2], d[3]) < 0) return false;
      // Only remembered here. note_written turns it into written_frame after a successful flush or
      // close.
      f->printed_frame = h[2];
      f->frame_printed = true;
      return true;
    }
    case kRemove: {
      char path[1400];
      const uint32_t n = h[1] < sizeof path ? h[1] : sizeof path;
      w->ring.get(body, path, n);
      path[sizeof path - 1] = 0;
      *flush_check = f->data != nullptr;
      return remove(path) == 0 || errno == ENOENT;
    }
    case kEnd:
      return close_written(w, f);
    default:
      return false;
  }
}

static void replay_thread(SnesReplayWriter* w) {
  platform_thread_set_name("snes-replay-writer");
  // On the heap because of its two 64 KiB buffers. The nothrow form turns lack of memory into
  // error 3 instead of an exception that would end the process.
  ReplayFiles* files = new (std::nothrow) ReplayFiles();
  if (!files) {
    w->ring.fail(3);
    return;
  }
  uint64_t last_flush = platform_clock_now_ms();
  bool pending_flush = false;
  for (;;) {
    bool flush_check = false;
    const uint32_t rp = w->ring.read_pos.load();
    if (w->ring.waiting(rp)) {
      uint8_t raw[kHeaderBytes];
      w->ring.get(rp, raw, kHeaderBytes);
      uint32_t h[7];
      for (int i = 0; i < 7; i++) h[i] = raw[i * 4] | raw[i * 4 + 1] << 8 | raw[i * 4 + 2] << 16 |
                                         static_cast<uint32_t>(raw[i * 4 + 3]) << 24;
      if (!handle(w, files, h, rp + kHeaderBytes, &flush_check)) {
        w->ring.fail(3);
        close_files(files);
        break;
      }
      // Released only after handle() returns, because the handlers read straight from ring memory;
      // earlier, the producer could overwrite bytes still being written or digested.
      w->ring.consume(rp, kHeaderBytes + h[1]);
    } else {
      // Reached only when no record is waiting, so closing the writer lets queued records be
      // carried out before the files are closed.
      if (w->ring.refusing()) {
        if (!close_written(w, files)) w->ring.fail(3);
        break;
      }
      platform_sleep_micros(2000);
      // Retries a flush put off by the 100 ms limit, so the last lines reach the file system even
      // if no further record arrives.
      flush_check = pending_flush;
    }
    if (!flush_check) continue;
    if (platform_clock_now_ms() - last_flush >= 100) {
      if ((files->payload && fflush(files->payload) != 0) || (files->data && fflush(files->data) != 0)) {
        w->ring.fail(3);
        close_files(files);
        break;
      }
      note_written(w, files);
      last_flush = platform_clock_now_ms();
      pending_flush = false;
    } else {
      pending_flush = true;
    }
  }
  delete files;
}

SnesReplayWriter* SnesReplayWriterCreate() {
  SnesReplayWriter* w = new (std::nothrow) SnesReplayWriter();
  if (!w) return nullptr;
  try {
    w->thread = std::thread(replay_thread, w);
  } catch (...) {
    delete w;
    return nullptr;
  }
  return w;
}

const char* SnesReplayWriterDestroy(SnesReplayWriter* w) { return SnesReplayWriterDestroyWritten(w, nullptr); }

const char* SnesReplayWriterDestroyWritten(SnesReplayWriter* w, uint32_t* written_frame) {
  if (written_frame) *written_frame = 0;
  if (!w) return nullptr;
  // The hold is released first, since a held thread consumes nothing and the join below could wait
  // on it. Setting closing then lets the thread finish the queue and end.
  w->ring.held.store(0);
  w->ring.closing.store(1);
  if (w->thread.joinable()) w->thread.join();
  // Read after the join so that an error from the final close is included, and before the delete.
  // The text is static, so the returned pointer outlives the writer.
  const char* verdict = kReplayErrors[w->ring.error.load()];
  if (written_frame) *written_frame = w->written_frame.load();
  delete w;
  return verdict;
}

uint32_t SnesReplayWriterWrittenFrame(const SnesReplayWriter* w) { return w ? w->written_frame.load() : 0; }
