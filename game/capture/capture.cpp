// Crash-replay capture (see capture.h): the capture folder, its segments and
// the status text the post-mortem report reads. The per-frame work on this
// thread is one flushed input line and a copy of the four state blocks into
// the replay writer's queue; the writer thread hashes and writes them.
#include "game/capture/capture.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "content/catalog.h"
#include "framework/replay_writer.h"
#include "game/capture/capture_internal.h"
#include "game/capture/capture_records.h"
#include "game/capture/diagnostics.h"
#include "game/capture/diagnostics_budget.h"
#include "content/pack_loader.h"
#include "game/features/feature_layer.h"
#include "game/capture/json_text.h"
#include "runtime/rtl_host.h"
#include "game/run_frame.h"
#include "game/versus/versus.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "base/crc32.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_rollback.h"
#include "runtime/rtl_snapshot.h"
#include "base/saveload.h"
#include "snes/ppu.h"
#include "sorvex_identity.h"

// Records the running game as segments, each holding a saved start state and one input line per
// frame. SorvexCaptureStart makes the folder and its description files; from then on
// SorvexCaptureBefore belongs ahead of a frame and SorvexCaptureAfter behind it. The first opens a
// new segment through checkpoint when the current one cannot go on, the second queues the
// resulting state for the writer and advances the frame count. Everything is kept in s_cap, of
// which the status text alone is built to be read from other threads. A write failure ends the
// capture and leaves the game running.
constexpr size_t kRootCap = 1400;
constexpr size_t kPathCap = 1500;
constexpr size_t kStatusFolderStop = 2793;  // escaped folder bytes

struct CaptureState {
  bool recording;
  char root[kRootCap];
  uint32_t sequence;
  uint32_t segment;
  // Number of the next frame to record, counted from 0 over the whole capture and not per segment.
  uint64_t frame;
  // Frames reported as recorded; equal to `frame` until a writer failure lowers it.
  uint64_t completed;
  uint64_t segment_start;
  // The state generation and local epoch seen when the segment began; a change in either means the
  // state was altered outside the recorded inputs, so the segment cannot go on.
  uint64_t generation;
  uint64_t local_epoch;
  // Master clock at the end of the last recorded frame, compared with the clock before the next
  // one.
  uint64_t completed_master;
  uint32_t retained_segments = kSorvexRetainedSegments;
  uint32_t last_input;
  // True from the written input line until its frame completes, so a report made in between shows
  // that the last input was not finished.
  bool pending;
  FILE* inputs;  // open while a segment is
  FILE* segments;
  int lock = -1;  // the capture folder's run lock, held while recording
  // Owned here: created by the first checkpoint, reused for later segments and destroyed in
  // SorvexCaptureStop, even after a write failure.
  SnesReplayWriter* checks;
  uint8_t* local_image;
  uint64_t local_capacity;
  SorvexViewport capture_viewport = {256, 0, 4.0 / 3.0, 0};
  // Count of published texts; its low bit picks the slot in `reports` that holds the newest one. 0
  // means none was published.
  std::atomic<uint64_t> report_sequence;
  char reports[2][kSorvexCaptureStatusBytes];
  char root_json[kStatusFolderStop + 8];  // `root` escaped once, for the status text
};

static CaptureState s_cap;  // zero apart from the defaults above

// ------------------------------------------------------------ status text

static void publish(const char* status) {
  // The new text goes into the slot readers are not pointed at, and the counter moves only once it
  // is complete. A fault in the middle of the formatting therefore still finds the previous text
  // whole: while the counter is 5, slot 1 is read and slot 0 is written.
  const uint64_t next = s_cap.report_sequence.load(std::memory_order_relaxed) + 1;
  char* slot = s_cap.reports[next & 1];
  snprintf(slot, kSorvexCaptureStatusBytes,
           "\"sorvex_replay\":{\"enabled\":true,\"status\":\"%s\",\"directory\":\"%s\",\"segment\":%u,"
           "\"next_frame\":%llu,\"completed_frames\":%llu,\"pending_input\":%s,\"last_input\":%u,"
           "\"before_fault\":{\"resume_pc\":%u,\"master_cycles\":%llu,\"scene\":[%u,%u,%u],\"vehicle_slot\":%u}},\n",
           status, s_cap.root_json, s_cap.segment, (unsigned long long)s_cap.frame, (unsigned long long)s_cap.completed,
           s_cap.pending ? "true" : "false", s_cap.last_input, SorvexResumePc(),
           (unsigned long long)g_cpu.master_clock, g_ram[0x54], g_ram[0x55], g_ram[0x56], g_ram[0x52]);
  s_cap.report_sequence.store(next, std::memory_order_release);
}

void SorvexCaptureReport(FILE* f) {
  if (s_cap.report_sequence.load(std::memory_order_acquire) == 0) {
    fputs("\"sorvex_replay\":{\"enabled\":false},\n", f);
    return;
  }
  // The main thread may publish while this runs (on any thread): a copy is
  // good when the counter did not move across it.
  char copy[kSorvexCaptureStatusBytes];
  // A single publish during the copy writes the other slot, but a second one would overwrite this
  // slot. The counter has moved by then, so the copy is dropped and taken again; after three tries
  // a short busy status is written instead of waiting.
  for (int attempt = 0; attempt < 3; attempt++) {
    const uint64_t before = s_cap.report_sequence.load(std::memory_order_acquire);
    const volatile char* slot = s_cap.reports[before & 1];
    size_t n = 0;
    while (n < kSorvexCaptureStatusBytes - 1 && slot[n]) {
      copy[n] = slot[n];
      n++;
    }
    copy[n] = 0;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s_cap.report_sequence.load(std::memory_order_acquire) == before) {
      fputs(copy, f);
      return;
    }
  }
  fputs("\"sorvex_replay\":{\"enabled\":true,\"status\":\"summary_busy\"},\n", f);
}

// ------------------------------------------------------------ file helpers

static bool segment_path(char* out, uint32_t segment, const char* ext) {
  const int n = snprintf(out, kPathCap, "%s/segment-%06u.%s", s_cap.root, segment, ext);
  return n > 0 && (size_t)n < kPathCap;
}

static bool root_path(char* out, const char* name) {
  const int n = snprintf(out, kPathCap, "%s/%s", s_cap.root, name);
  return n > 0 && (size_t)n < kPathCap;
}

// Covers the first 8192 bytes of the RAM only; a change above them does not show in the value.
uint32_t sorvex_wram_fingerprint() { return crc32_compute(g_ram, 8192); }

// The execution residue stream over a file: a short read fills the rest
// with zeros and fails the stream.
struct ResidueStream {
  // Has to stay the first member: residue_transfer gets a pointer to it and casts that back to the
  // whole ResidueStream.
  SaveLoadHandler h;
  FILE* file;
};

static void residue_transfer(SaveLoadHandler* h, void* data, size_t n) {
  ResidueStream* s = reinterpret_cast<ResidueStream*>(h);
  // Once failed, the stream stays failed: later loads get zeros and later saves write nothing, so
  // the caller need check the flag only at the end.
  if (h->failed) {
    if (!h->save) memset(data, 0, n);
    return;
  }
  const size_t moved = h->save ? fwrite(data, 1, n, s->file) : fread(data, 1, n, s->file);
  if (moved == n) return;
  // If 16 bytes are asked for and 10 arrive, the last 6 are zeroed, so the loader never sees
  // uninitialised data.
  if (!h->save) memset(static_cast<uint8_t*>(data) + moved, 0, n - moved);
  h->failed = 1;
}

static ResidueStream residue_stream(FILE* f, bool save) {
  ResidueStream s = {};
  s.h.func = residue_transfer;
  s.h.save = save ? 1 : 0;
  s.file = f;
  return s;
}

// Segment files go through a ".tmp" sibling but are not synced: a segment
// starts on the game's thread while it plays, a sync would stall frames, and
// what a crash of the program leaves behind is in the system's cache anyway.
struct SegmentFile {
  FILE* file;
  char tmp[kPathCap + 8];
};

static bool segment_file_begin(SegmentFile* sf, const char* path) {
  const int n = snprintf(sf->tmp, sizeof sf->tmp, "%s.tmp", path);
  sf->file = n > 0 && (size_t)n < sizeof sf->tmp ? platform_file_open_write(sf->tmp, "wb") : nullptr;
  return sf->file != nullptr;
}

static bool segment_file_commit(SegmentFile* sf, const char* path, bool ok) {
  // The close comes first in the expression so that it runs even when the write has already
  // failed. It also has to precede the rename, since buffered bytes may fail to reach the file
  // only here.
  ok = fclose(sf->file) == 0 && ok;
  sf->file = nullptr;
  if (ok && platform_file_rename_replace(sf->tmp, path) == 0) return true;
  platform_file_remove(sf->tmp);
  return false;
}

static bool save_snapshot(const char* path) {
  // Called twice: without a buffer it yields the size needed, then it fills a buffer of that size.
  // A result of 0 from either call fails the save.
  const uint64_t need = RtlSaveSnapshotToMemory(nullptr, 0);
  uint8_t* bytes = need ? static_cast<uint8_t*>(malloc(need)) : nullptr;
  const uint64_t n = bytes ? RtlSaveSnapshotToMemory(bytes, need) : 0;
  SegmentFile sf;
  bool ok = n && segment_file_begin(&sf, path);
  // The fwrite is an argument, so it has finished before segment_file_commit closes the file.
  if (ok) ok = segment_file_commit(&sf, path, fwrite(bytes, 1, n, sf.file) == n);
  free(bytes);
  return ok;
}

bool sorvex_capture_save_execution(const char* path) {
  SegmentFile sf;
  if (!segment_file_begin(&sf, path)) return false;
  ResidueStream s = residue_stream(sf.file, true);
  // The lock is held while the state is streamed out, file writes included, and released before
  // the file is closed and renamed.
  RtlApuLock();
  RtlSaveExecutionState(&s.h);
  RtlApuUnlock();
  return segment_file_commit(&sf, path, !s.h.failed);
}

bool sorvex_capture_load_execution(const char* path) {
  FILE* f = path ? platform_file_open_regular_note(path, "capture") : nullptr;
  if (!f) return false;
  ResidueStream s = residue_stream(f, false);
  RtlApuLock();
  const int loaded = RtlLoadExecutionState(&s.h);
  RtlApuUnlock();
  // The file must end exactly where the state does: one extra byte rejects it as surely as a short
  // read does.
  const bool rest_empty = fgetc(f) == EOF && !ferror(f);
  const bool closed = fclose(f) == 0;
  if (!loaded || s.h.failed || !rest_empty || !closed) return false;
  // Reached only when the load, the stream, the end of the file and the close all passed.
  RtlApplyExecutionState();
  return true;
}

// Writes a whole small file through its ".tmp" sibling.
typedef bool (*FileWriter)(FILE* f, const void* ctx);

static bool write_whole(const char* path, FileWriter writer, const void* ctx) {
  PlatformAtomicFile af;
  if (platform_atomic_begin(&af, path, nullptr, 0) != 0) return false;
  // The ferror test also catches a write whose own result the writer did not look at.
  if (!writer(af.file, ctx) || ferror(af.file)) {
    platform_atomic_abort(&af);
    return false;
  }
  return platform_atomic_commit(&af, nullptr, 0) == 0;
}

static bool text_member(FILE* f, const char* key, const char* value) {
  // Begins with a comma, so it may only follow an earlier member of the same object.
  return fprintf(f, ",\"%s\":", key) > 0 && sorvex_json_put(f, value);
}

static bool session_writer(FILE* f, const void*) {
  const bool online = SorvexOnlineEnabled();
  const bool versus = SorvexLocalEnabled();
  const char* mode = online ? "online" : versus ? "local-2p" : "single-player";
  unsigned players = 1;
  if (versus) {
    // The player count sits in bits 48 to 55 of the config: 0x0003000000000000 gives 3, and a
    // stored 0 is taken as 2.
    players = (unsigned)((SorvexLocalConfig() >> 48) & 0xFF);
    if (players == 0) players = 2;
  }
  bool ok = fputs("{\"format\":3", f) >= 0 && text_member(f, "game", "sorvex-usa") &&
            text_member(f, "revision", SORVEX_REVISION_TEXT) &&
            text_member(f, "framework", SORVEX_FRAMEWORK_REVISION_TEXT) &&
            text_member(f, "ui", SORVEX_UI_REVISION_TEXT) && text_member(f, "version", SORVEX_VERSION_TEXT) &&
            text_member(f, "build", SORVEX_BUILD_DIGEST_HEX) && text_member(f, "mode", mode);
  ok = ok && fprintf(f, ",\"players\":%u,\"versus_rules\":%u", players, versus ? 12u : 0u) > 0;
  if (online)
    ok = ok && fprintf(f, ",\"online_view\":%d,\"online_aspect\":%u", SorvexOnlineView(),
                       SorvexOnlineCompleted()[kSorvexOnlineAspectAt]) > 0;
  ok = ok && text_member(f, "save_namespace", versus ? "local-2p" : SorvexTracksSaveNamespace());
  uint8_t identity[32];
  // 32 hash bytes become 64 hex digits plus the terminator.
  char hash[65];
  SorvexTracksActiveHash(identity);
  cp_hash_format(identity, hash);
  ok = ok && text_member(f, "content_signature", hash) && fputs(",\"packs\":[", f) >= 0;
  // Without a catalog the loop does not run and the pack list is written as an empty array.
  const CpCatalog* catalog = SorvexTracksCatalog();
  for (uint32_t i = 0; ok && catalog && i < catalog->count; i++)
    ok = (i == 0 || fputc(',', f) != EOF) && sorvex_json_put(f, catalog->packs[i]->id);
  return ok && fputs("]}\n", f) >= 0;
}

static bool loader_writer(FILE* f, const void*) { return SorvexTracksWriteSettings(f); }

// Carries the host information and the output size through the single context pointer of
// write_whole.
struct HostFile {
  const SorvexHostInfo* host;
  int width, height, aspect;
};

static bool host_writer(FILE* f, const void* ctx) {
  const HostFile* c = static_cast<const HostFile*>(ctx);
  const SorvexHostInfo* h = c->host;
  return fputs("{\"backend\":", f) >= 0 && sorvex_json_put(f, h->backend) && text_member(f, "gpu", h->gpu) &&
         text_member(f, "vendor", h->gpu_vendor) && text_member(f, "driver", h->graphics_driver) &&
         text_member(f, "shader", h->shader_path) &&
         fprintf(f,
                 ",\"linear_filter\":%u,\"audio_enabled\":%u,\"rewind_enabled\":%u,\"vsync\":%d,"
                 "\"allocated_scale\":%u,\"output_width\":%d,\"output_height\":%d,\"aspect_index\":%d}\n",
                 h->linear_filter, h->audio_enabled, h->rewind_enabled, h->vsync, h->allocated_scale, c->width,
                 c->height, c->aspect) > 0;
}

// ------------------------------------------------------------ start, stop

uint32_t sorvex_capture_retained_setting(const char* text) {
  // strtoul would accept leading blanks and signs, and would wrap "-1" to a huge number, so the
  // text must start with a digit.
  if (!text || *text < '0' || *text > '9') return kSorvexRetainedSegments;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = strtoul(text, &end, 10);
  // The setting can only lower the number of kept segments: 0, trailing text such as "2x", and
  // values above the default all give the default.
  if (errno || *end || v < 1 || v > kSorvexRetainedSegments) return kSorvexRetainedSegments;
  return (uint32_t)v;
}

static void close_streams() {
  if (s_cap.inputs) fclose(s_cap.inputs);
  if (s_cap.segments) fclose(s_cap.segments);
  // Cleared so that a second call, as when SorvexCaptureStop follows a write failure, closes
  // nothing twice.
  s_cap.inputs = s_cap.segments = nullptr;
  platform_lock_close(s_cap.lock);
  s_cap.lock = -1;
}

// Frames the writer took but never wrote are not reported as recorded. The
// writer may still drain its queue after a failure, so each call counts from
// the frames queued, not from an earlier lowered count.
static void count_written_only(uint32_t written_frame) {
  // With 120 frames queued and 100 written, 100 are reported; a writer count above the queued
  // frames is cut to them.
  s_cap.completed = written_frame < s_cap.frame ? written_frame : s_cap.frame;
}

// Any write failure: the game goes on without capture.
static void write_failure() {
  close_streams();
  s_cap.recording = false;
  // Lowers the count before publishing, so the failure status already carries it. The writer is
  // left alive here, and SorvexCaptureStop destroys it.
  if (s_cap.checks && SnesReplayWriterError(s_cap.checks)) count_written_only(SnesReplayWriterWrittenFrame(s_cap.checks));
  publish("write_failed");
  fprintf(stderr, "[sorvex-replay] Capture failed; gameplay continues.\n");
}

static const char* const kSideFiles[] = {"frames.sav", "frames.config.ini", "frames.mods.toml", "frames.mods.txt"};
// Everything removed when a segment is retired, apart from its records, which checkpoint deletes
// through SorvexCaptureRecords. A new kind of segment file has to be added here or it outlives its
// segment.
static const char* const kSegmentFiles[] = {"sav",        "execution",         "inputs",           "frames",
                                            "frames.sav", "frames.config.ini", "frames.mods.toml", "frames.mods.txt"};

// Queues the end of the writer's recording and the removal of its side files.
static bool end_recording(uint32_t segment) {
  // After the first step that fails, no further removal is queued.
  bool ok = SnesReplayWriterEnd(s_cap.checks) != 0;
  char path[kPathCap];
  for (const char* ext : kSideFiles)
    ok = ok && segment_path(path, segment, ext) && SnesReplayWriterRemove(s_cap.checks, path);
  return ok;
}

void SorvexCaptureStop() {
  // Skipped after a write failure, whose status must not be replaced by "finished".
  if (s_cap.recording) {
    s_cap.pending = false;
    publish("finished");
  }
  close_streams();
  s_cap.recording = false;
  if (!s_cap.checks) return;
  end_recording(s_cap.segment);
  uint32_t written = 0;
  // Errors can still surface while the writer shuts down, after "finished" was published; the
  // status is then corrected to "write_failed" with the lower count.
  const char* error = SnesReplayWriterDestroyWritten(s_cap.checks, &written);
  s_cap.checks = nullptr;
  if (error) {
    fprintf(stderr, "[sorvex-replay] Incomplete frame checks: %s\n", error);
    count_written_only(written);
    publish("write_failed");
  }
}

static bool make_capture_folder(const char* folder) {
  char stamp[32];
  if (!platform_utc_format(platform_wall_clock_ms(), "%Y%m%d-%H%M%SZ", stamp, sizeof stamp)) return false;
  // The sequence number rises with each attempt, so two captures started by one process within the
  // same second still get different folder names.
  const int n = snprintf(s_cap.root, sizeof s_cap.root, "%s/replay-%s-%d-%u", folder, stamp, platform_process_id(),
                         s_cap.sequence++);
  sorvex_json_escape(s_cap.root, s_cap.root_json, sizeof s_cap.root_json, kStatusFolderStop);
  return n > 0 && (size_t)n < sizeof s_cap.root && platform_make_dir(s_cap.root) == 0;
}

bool SorvexCaptureStart(bool enable, const char* folder, const SorvexVideoSettings* settings) {
  // Comes before the enable test, so a call with enable false also ends a running capture.
  SorvexCaptureStop();
  if (!enable) return true;
  if (!folder || !settings || strlen(folder) > kSorvexCaptureFolderMax) return false;
  if (platform_make_dir(folder) != 0 || !make_capture_folder(folder)) return false;
  // Held for the run, so the start-up of another instance never removes
  // this folder while it fills.
  char path[kPathCap];
  if (root_path(path, kSorvexCaptureLockName)) s_cap.lock = platform_lock_open(path, true, false, true);
  s_cap.segment_start = s_cap.completed = s_cap.frame = 0;
  s_cap.segment = 0;
  s_cap.pending = false;
  s_cap.last_input = 0;
  // Neither value matches a real state, but the first frame opens a segment in any case, because
  // no input file is open yet.
  s_cap.completed_master = s_cap.generation = ~0ull;
  s_cap.retained_segments = sorvex_capture_retained_setting(getenv("SORVEX_CAPTURE_SEGMENTS"));
  if (!root_path(path, "video.ini") || !SorvexVideoSave(settings, path) || !root_path(path, "session.json") ||
      !write_whole(path, session_writer, nullptr) || !root_path(path, "loader.cfg") ||
      !write_whole(path, loader_writer, nullptr) || !root_path(path, "segments.jsonl") ||
      !(s_cap.segments = platform_file_open_write(path, "wb"))) {
    close_streams();
    return false;
  }
  // Set only once all the files above exist; until then the per-frame hooks record nothing.
  s_cap.recording = true;
  publish("recording");
  fprintf(stderr, "[sorvex-replay] Recording %s\n", s_cap.root);
  return true;
}

void SorvexCaptureHost(const SorvexHostInfo* host, int output_width, int output_height, int aspect_index) {
  if (!s_cap.recording || !host) return;
  const HostFile ctx = {host, output_width, output_height, aspect_index};
  char path[kPathCap];
  if (root_path(path, "host.json")) write_whole(path, host_writer, &ctx);
}

// ------------------------------------------------------------ segments

static bool checkpoint() {
  char path[kPathCap];
  char video[kPathCap];
  char loader[kPathCap];
  // An open input file means a segment is running: its inputs are closed and the writer's
  // recording ended before the number moves on. The first checkpoint skips this and stays at
  // segment 0.
  if (s_cap.inputs) {
    const bool closed = fclose(s_cap.inputs) == 0;
    s_cap.inputs = nullptr;
    if (!closed || (s_cap.checks && !end_recording(s_cap.segment))) return false;
    s_cap.segment++;
  }
  // The start state is saved before the input file is opened, so the inputs that follow apply to
  // exactly this state.
  if (!segment_path(path, s_cap.segment, "sav") || !save_snapshot(path)) return false;
  if (!segment_path(path, s_cap.segment, "execution") || !sorvex_capture_save_execution(path)) return false;
  if (!segment_path(path, s_cap.segment, "records") || !SorvexCaptureRecords(path, kRecordsCapture)) return false;
  if (!segment_path(path, s_cap.segment, "inputs") || !(s_cap.inputs = platform_file_open_write(path, "wb"))) return false;
  if (!s_cap.checks && !(s_cap.checks = SnesReplayWriterCreate())) return false;
  if (!segment_path(path, s_cap.segment, "frames") || !root_path(video, "video.ini") ||
      !root_path(loader, "loader.cfg") || !SnesReplayWriterBegin(s_cap.checks, path, "", video, loader, ""))
    return false;
  s_cap.segment_start = s_cap.frame;
  s_cap.generation = RtlStateGeneration();
  s_cap.local_epoch = SorvexLocalEpoch();
  // Flushed at once, so the index already lists the segment if the program dies while it is being
  // recorded.
  if (fprintf(s_cap.segments, "{\"segment\":%u,\"start_frame\":%llu}\n", s_cap.segment,
              (unsigned long long)s_cap.frame) < 0 ||
      fflush(s_cap.segments) != 0)
    return false;
  // With 3 retained segments, opening segment 3 removes segment 0 and leaves 1, 2 and 3, the
  // current one included.
  if (s_cap.segment >= s_cap.retained_segments) {
    // Queued behind the old segment's own writes, so nothing is re-created.
    const uint32_t old = s_cap.segment - s_cap.retained_segments;
    for (const char* ext : kSegmentFiles)
      if (!segment_path(path, old, ext) || !SnesReplayWriterRemove(s_cap.checks, path)) return false;
    if (segment_path(path, old, "records")) SorvexCaptureRecords(path, kRecordsDelete);
  }
  return true;
}

static bool segment_continues() {
  // A segment replays only if each frame starts where the last one ended. A full segment, a
  // changed generation or epoch, or a clock that moved between frames therefore calls for a fresh
  // start state.
  return s_cap.inputs && s_cap.frame - s_cap.segment_start < kSorvexSegmentFrames &&
         RtlStateGeneration() == s_cap.generation && SorvexLocalEpoch() == s_cap.local_epoch &&
         g_cpu.master_clock == s_cap.completed_master;
}

void SorvexCaptureBefore(uint32_t input, const SorvexViewport* viewport) {
  // Stored even when nothing records, because SorvexCaptureViewport returns it regardless.
  if (viewport) s_cap.capture_viewport = *viewport;
  if (!s_cap.recording) return;
  // The writer works on its own thread, so an error in an earlier frame is first noticed here.
  if (s_cap.checks && SnesReplayWriterError(s_cap.checks)) return write_failure();
  s_cap.last_input = input;
  if (!segment_continues() && !checkpoint()) return write_failure();
  const SorvexViewport& vp = s_cap.capture_viewport;
  // The line describes the state before the frame runs: clock, resume address and RAM fingerprint
  // give a replay something to compare. 17 significant digits bring the aspect back as the same
  // double.
  int n = fprintf(s_cap.inputs, "%llu %u %llu %u %u %d %d %.17g %u", (unsigned long long)s_cap.frame, input,
                  (unsigned long long)g_cpu.master_clock, SorvexResumePc(), sorvex_wram_fingerprint(),
                  vp.frame_width, vp.left_extension, vp.aspect, vp.widened ? 1u : 0u);
  if (n >= 0 && SorvexLocalEnabled())
    n = fprintf(s_cap.inputs, " %llu %u %u", (unsigned long long)SorvexVersusHash(SorvexLocalSession()),
                RtlGetPadState(2), RtlGetPadState(3));
  // Flushed before the frame runs, so the input that leads to a crash is already out of the
  // program's own buffer.
  if (n < 0 || fputc('\n', s_cap.inputs) == EOF || fflush(s_cap.inputs) != 0) return write_failure();
  s_cap.pending = true;
  publish("recording");
}

// The versus save block into the reused scratch buffer; false on failure.
static bool local_block(uint64_t* size) {
  *size = SorvexLocalSaveSize();
  // An empty block is valid: the caller then passes size 0 and the buffer goes unread.
  if (*size == 0) return true;
  // The buffer grows to the largest block met and is never shrunk, so most frames need no
  // allocation.
  if (*size > s_cap.local_capacity) {
    uint8_t* grown = static_cast<uint8_t*>(realloc(s_cap.local_image, *size));
    if (!grown) return false;
    s_cap.local_image = grown;
    s_cap.local_capacity = *size;
  }
  return SorvexLocalSave(s_cap.local_image, *size);
}

void SorvexCaptureAfter() {
  // The state blocks also serve a replay being checked, so the work is done when either of the two
  // is active.
  if (!s_cap.recording && !sorvex_replay_checking()) return;
  uint64_t local_size = 0;
  if (SorvexLocalEnabled() && !local_block(&local_size)) {
    if (s_cap.recording) write_failure();
    else sorvex_replay_mark_failed();
    return;
  }
  static uint8_t online[kSorvexOnlineBlockSize];
  const bool is_online = SorvexOnlineEnabled();
  if (is_online) SorvexOnlineSave(online);
  // The four blocks keep fixed places: RAM, versus state, online state, video memory. An absent
  // one has size 0 and does not move the others.
  const void* const blocks[4] = {g_ram, s_cap.local_image, online, g_ppu ? g_ppu->vram : nullptr};
  const size_t sizes[4] = {sizeof g_ram, (size_t)local_size, is_online ? sizeof online : 0,
                           g_ppu ? sizeof g_ppu->vram : 0};
  if (sorvex_replay_checking()) sorvex_replay_check_blocks(blocks, sizes);
  if (!s_cap.recording) return;
  // Frames are numbered from 1 for the writer: frame 0 goes in as 1, so the last number written is
  // also a count of frames, as count_written_only needs.
  if (!SnesReplayWriterFrame(s_cap.checks, (uint32_t)(s_cap.frame + 1), blocks[0], sizes[0], blocks[1], sizes[1],
                             blocks[2], sizes[2], blocks[3], sizes[3]))
    return write_failure();
  s_cap.pending = false;
  // Taken after the frame has run; if the clock differs when the next frame starts,
  // segment_continues ends the segment.
  s_cap.completed_master = g_cpu.master_clock;
  s_cap.frame++;
  s_cap.completed = s_cap.frame;
  publish("recording");
}

SorvexViewport SorvexCaptureViewport() { return s_cap.capture_viewport; }
// Points into s_cap: the text stays after a stop and changes when the next capture makes its
// folder.
const char* SorvexCaptureDirectory() { return s_cap.root; }
uint32_t sorvex_capture_queued_bytes() { return SnesReplayWriterQueued(s_cap.checks); }
