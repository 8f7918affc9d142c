// MSU-1: register file, data file, track loading and the resampling mix.
// Process-wide state (the chip is one per process, like the switch that
// enables it). Register access, capture, restore, seek and resolver
// installation take the audio mutex; the mix runs under the caller's hold.
#include "snes/msu1.h"

#include <sys/types.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runtime/rtl_host.h"
#include "platform/files.h"
#include "runtime/rtl_audio.h"

// Plays numbered PCM tracks into the audio output and serves a data file byte by byte, both driven
// through eight registers. msu1_init reads the switch and fixes the base path, or leaves that to
// msu1_set_rom_path; until a base is known, register accesses and the mix do nothing. Writing the
// high byte of a track number opens the file, the control register starts it, and msu1_mix then
// resamples it and adds it to the caller's buffer. The position lives in the file offset, the
// carried frames and the phase together, so a load or restore has to reset them as one. Capture
// and restore reduce it to a frame count and a fraction.
struct Msu1State {
  uint8_t enabled;
  uint8_t awaiting_rom;
  uint8_t base_known;
  char base[MSU1_PATH_MAX + 1];
  FILE* track;
  uint32_t loop_point;   // frames
  uint32_t data_offset;  // 0 or 8 bytes
  uint8_t playing, repeat, missing;
  uint8_t volume;
  uint8_t pending_low;
  uint16_t track_number;
  // Set by a load even when the file could not be opened, so a missing track still counts as
  // loaded.
  uint8_t loaded;
  FILE* data;
  // Limits opening to one attempt per msu1_init; otherwise a missing file would be looked up on
  // each data read.
  uint8_t data_tried;
  uint8_t seek[4];
};

static Msu1State s_msu;
static Msu1TrackResolver s_track_resolver;
static void* s_track_context;

// Mix state. The source buffer is fixed: the mix runs on the audio thread,
// which must not allocate, so long requests are mixed in pieces instead.
enum { MSU1_MIX_SOURCE_FRAMES = 8192 };
static int16_t s_mix_store[MSU1_MIX_SOURCE_FRAMES][2];
static int16_t* const s_mix_buf = &s_mix_store[0][0];
static const size_t s_mix_buf_cap = MSU1_MIX_SOURCE_FRAMES;  // frames
// Source frames already read from the track but still needed as the start of the next piece.
static int16_t s_mix_carry[8][2];
static int s_mix_carry_count;
// Source frames fully passed since the track was loaded. It keeps growing across loops, and
// restore_locked folds it back into the file.
static uint64_t s_mix_consumed;
// Position of the next output frame, in source frames counted from the first carried one.
static double s_mix_phase;

static const double kTrackRate = 44100.0;

static void status_line(const char* fmt, const char* a, int n) {
  printf(fmt, a, n);
  fflush(stdout);
}

static void close_track() {
  if (s_msu.track) fclose(s_msu.track);
  s_msu.track = nullptr;
}

static void reset_mix_position() {
  s_mix_phase = 0;
  s_mix_consumed = 0;
  s_mix_carry_count = 0;
}

// --- Switch and base path ---------------------------------------------------

static bool is_keyword(const char* v) {
  return strcmp(v, "1") == 0 || strcasecmp(v, "on") == 0 || strcasecmp(v, "auto") == 0 ||
         strcasecmp(v, "true") == 0;
}

struct PrefixCount {
  char prefix[MSU1_PATH_MAX + 1];
  int count;
};

struct PrefixScan {
  PrefixCount entries[16];
  int used;
};

// "<prefix>-<digits>.pcm" (any case of ".pcm"): the prefix, or false.
static bool track_prefix(const char* name, char* prefix) {
  size_t len = strlen(name);
  // The shortest name that fits has seven characters, such as "a-1.pcm".
  if (len <= 6 || strcasecmp(name + len - 4, ".pcm") != 0) return false;
  size_t i = len - 4;  // the '.'
  size_t digits_end = i;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') i--;
  if (i == digits_end || i == 0 || name[i - 1] != '-') return false;
  // For "game-12.pcm" the '.' is at 7 and the digits begin at 5, so plen is 4 and the prefix is
  // "game".
  size_t plen = i - 1;
  if (plen < 1 || plen > MSU1_PATH_MAX) return false;
  memcpy(prefix, name, plen);
  prefix[plen] = 0;
  return true;
}

static int scan_entry(void* user, const char* name, bool) {
  PrefixScan* scan = static_cast<PrefixScan*>(user);
  char prefix[MSU1_PATH_MAX + 1];
  if (!track_prefix(name, prefix)) return 0;
  for (int i = 0; i < scan->used; i++)
    if (strcmp(scan->entries[i].prefix, prefix) == 0) {
      scan->entries[i].count++;
      return 0;
    }
  // Once 16 prefixes are held, new ones are ignored, while those already listed go on counting.
  if (scan->used < 16) {
    strcpy(scan->entries[scan->used].prefix, prefix);
    scan->entries[scan->used].count = 1;
    scan->used++;
  }
  return 0;
}

static void detect_pack_base() {
  char dir[MSU1_PATH_MAX + 1];
  strcpy(dir, s_msu.base);
  size_t len = strlen(dir);
  while (len > 0 && (dir[len - 1] == '/' || dir[len - 1] == '\\')) dir[--len] = 0;
  PrefixScan* scan = static_cast<PrefixScan*>(calloc(1, sizeof(PrefixScan)));
  if (!scan) return;
  // A base of "/" is stripped to an empty string, so the root is listed explicitly; the base built
  // below then becomes "/prefix".
  platform_dir_list(len ? dir : "/", scan_entry, scan);
  int best = -1;
  // The strict comparison lets the prefix found first win a tie.
  for (int i = 0; i < scan->used; i++)
    if (best < 0 || scan->entries[i].count > scan->entries[best].count) best = i;
  if (best >= 0) {
    char base[MSU1_PATH_MAX + 1];
    int n = snprintf(base, sizeof base, "%s/%s", dir, scan->entries[best].prefix);
    if (n < 0 || (size_t)n >= sizeof base) {
      // A truncated base would name other files than the ones found.
      status_line("[MSU-1] pack base too long, keeping the directory: %s (%d tracks)\n", s_msu.base,
                  scan->entries[best].count);
    } else {
      strcpy(s_msu.base, base);
      status_line("[MSU-1] pack base auto-detected: %s (%d tracks)\n", s_msu.base, scan->entries[best].count);
    }
  }
  free(scan);
}

bool msu1_init() {
  close_track();
  if (s_msu.data) fclose(s_msu.data);
  // Both files must be closed before this, since it wipes their pointers. The track resolver lives
  // outside s_msu and stays installed.
  memset(&s_msu, 0, sizeof s_msu);
  s_msu.volume = 255;
  reset_mix_position();
  memset(s_mix_carry, 0, sizeof s_mix_carry);
  const char* sw = getenv("SNESHALCYN_MSU1");
  if (!sw || !sw[0]) return true;
  s_msu.enabled = 1;
  if (is_keyword(sw)) {
    s_msu.awaiting_rom = 1;
  } else {
    // Any value that is not a keyword is taken as the base path itself; if it names a directory,
    // the most frequent track prefix found inside is appended.
    snprintf(s_msu.base, sizeof s_msu.base, "%s", sw);
    s_msu.base_known = 1;
    if (platform_dir_exists(s_msu.base)) detect_pack_base();
  }
  printf("[MSU-1] enabled: base='%s'\n", s_msu.base_known ? s_msu.base : "(awaiting ROM path)");
  fflush(stdout);
  return true;
}

void msu1_set_rom_path(const char* path) {
  if (!s_msu.enabled || !s_msu.awaiting_rom || s_msu.base_known || !path || !path[0]) return;
  snprintf(s_msu.base, sizeof s_msu.base, "%s", path);
  char* dot = strrchr(s_msu.base, '.');
  char* slash = strrchr(s_msu.base, '/');
  char* bslash = strrchr(s_msu.base, '\\');
  char* sep = slash > bslash ? slash : bslash;
  // Cuts an extension only when the dot follows the last separator: "/a.b/game.sfc" becomes
  // "/a.b/game", while "/a.b/game" stays whole.
  if (dot && (!sep || dot > sep)) *dot = 0;
  s_msu.base_known = 1;
}

bool msu1_enabled() { return s_msu.enabled && s_msu.base_known; }

void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context) {
  // Resolver and context change together under the lock, so a track load never pairs one with the
  // other's predecessor. A track already open is not affected.
  RtlApuLock();
  s_track_resolver = resolver;
  s_track_context = context;
  RtlApuUnlock();
}

// --- Tracks and data file ---------------------------------------------------

static void load_track(uint16_t n) {
  // Playback stops and the position is cleared before the new file is tried, so a failed load
  // leaves silence instead of the old track. Volume and repeat carry over.
  close_track();
  s_msu.playing = 0;
  s_msu.missing = 0;
  s_msu.loaded = 1;
  s_msu.track_number = n;
  reset_mix_position();
  char path[MSU1_RESOLVER_CAPACITY];
  if (s_track_resolver) {
    memset(path, 0, sizeof path);
    bool ok = s_track_resolver(s_track_context, s_msu.base, n, path, sizeof path);
    // A resolver's answer counts only if it reports success and leaves a non-empty string
    // terminated inside the buffer; otherwise the track is missing, with no fallback to the
    // default name.
    if (!ok || !path[0] || !memchr(path, 0, sizeof path)) {
      s_msu.missing = 1;
      return;
    }
  } else {
    snprintf(path, sizeof path, "%s-%u.pcm", s_msu.base, (unsigned)n);
  }
  s_msu.track = platform_file_open_regular_note(path, "msu1");
  if (!s_msu.track) {
    s_msu.missing = 1;
    return;
  }
  uint8_t head[8];
  size_t got = fread(head, 1, 8, s_msu.track);
  if (got == 8 && memcmp(head, "MSU1", 4) == 0) {
    // The loop point is little-endian: bytes 10 27 00 00 (hex) give frame 10000, which loop_offset
    // turns into byte 8 + 4 * 10000 = 40008.
    s_msu.loop_point = (uint32_t)(head[4] | head[5] << 8 | head[6] << 16 | (uint32_t)head[7] << 24);
    s_msu.data_offset = 8;
  } else {
    // Without the tag the file is taken as bare samples: the eight bytes just read are audio, so
    // it rewinds and loops to the very start.
    s_msu.loop_point = 0;
    s_msu.data_offset = 0;
    fseeko(s_msu.track, 0, SEEK_SET);
  }
}

static void open_data_file() {
  if (s_msu.data_tried) return;
  s_msu.data_tried = 1;
  char path[1032];
  snprintf(path, sizeof path, "%s.msu", s_msu.base);
  s_msu.data = platform_file_open_regular_note(path, "msu1");
}

static uint8_t read_status() {
  // Bit 0 is constantly set; a repeating track that is playing reads 0x31.
  return (uint8_t)(0x01 | s_msu.missing << 3 | s_msu.playing << 4 | s_msu.repeat << 5);
}

uint8_t msu1_read(uint16_t address) {
  if (!msu1_enabled()) return 0;
  RtlApuLock();
  uint8_t value = 0;
  int reg = address & 7;
  if (reg == 0) {
    value = read_status();
  } else if (reg == 1) {
    open_data_file();
    // Each read moves the data file on by one byte. At its end, or without a file, the result is
    // 0.
    int c = s_msu.data ? fgetc(s_msu.data) : EOF;
    value = c == EOF ? 0 : (uint8_t)c;
  } else {
    value = (uint8_t)"S-MSU1"[reg - 2];
  }
  RtlApuUnlock();
  return value;
}

void msu1_write(uint16_t address, uint8_t value) {
  if (!msu1_enabled()) return;
  RtlApuLock();
  switch (address & 7) {
    case 0:
    case 1:
    case 2: s_msu.seek[address & 7] = value; break;
    // The first three seek bytes are only stored; this fourth one performs the seek, so it has to
    // be written last.
    case 3: {
      s_msu.seek[3] = value;
      open_data_file();
      uint32_t pos = (uint32_t)(s_msu.seek[0] | s_msu.seek[1] << 8 | s_msu.seek[2] << 16 | (uint32_t)value << 24);
      // Positions with the top bit set leave the file where it was.
      if (s_msu.data && pos < 0x80000000u) fseeko(s_msu.data, (off_t)pos, SEEK_SET);
      break;
    }
    case 4: s_msu.pending_low = value; break;
    // Loading happens on the high byte, so the low byte must come first: 0x02 to register 4, then
    // 0x01 to register 5, loads track 258.
    case 5: load_track((uint16_t)(value << 8 | s_msu.pending_low)); break;
    case 6: s_msu.volume = value; break;
    case 7:
      s_msu.repeat = (value >> 1) & 1;
      // Play is refused without an open track. Clearing bit 0 keeps the file and mix position, so
      // setting it again resumes instead of restarting. The same write also replaces the repeat
      // flag.
      s_msu.playing = (value & 1) && s_msu.track && !s_msu.missing;
      break;
  }
  RtlApuUnlock();
}

// --- Mixing -----------------------------------------------------------------

static inline int clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

static int64_t loop_offset() { return (int64_t)s_msu.data_offset + 4 * (int64_t)s_msu.loop_point; }

// Fills frames [from, need) of the source buffer from the track.
static void fill_source(size_t from, size_t need) {
  // One rewind per call is the limit: a loop point at or past the end yields no frames and would
  // otherwise keep this loop spinning.
  bool rewound = false;
  while (from < need) {
    // Reads whole 4-byte stereo frames, so an incomplete frame at the end of the file is not
    // counted.
    size_t got = s_msu.playing ? fread(s_mix_buf + 2 * from, 4, need - from, s_msu.track) : 0;
    from += got;
    if (from >= need) break;
    if (s_msu.playing && s_msu.repeat && !rewound) {
      rewound = true;
      clearerr(s_msu.track);
      if (fseeko(s_msu.track, (off_t)loop_offset(), SEEK_SET) == 0) continue;
    }
    s_msu.playing = 0;
    // The rest becomes silence, so the interpolation in mix_piece never reads stale samples after
    // the track has stopped.
    memset(s_mix_buf + 2 * from, 0, (need - from) * 4);
    from = need;
  }
}

// One piece of at most mix_piece_frames output frames: its source frames fit
// the buffer whatever the carried phase.
static void mix_piece(int16_t* out, int n, double step) {
  double span = (double)(n - 1) * step + s_mix_phase;
  // Covers the last output frame's source frame and its right neighbour. With n = 3, step 1.5 and
  // phase 0.25 the span is 3.25, so frames 0 to 4 are needed, five in all.
  size_t need = (size_t)span + 2;
  if (need < 2) need = 2;
  if (need > s_mix_buf_cap) return;  // cannot happen for a piece; never read past the buffer
  size_t carry = (size_t)s_mix_carry_count < need ? (size_t)s_mix_carry_count : need;
  memcpy(s_mix_buf, s_mix_carry, carry * 4);
  fill_source(carry, need);
  // At volume 0 only the adding is skipped; the track still advances, so it stays in time when the
  // volume returns.
  if (s_msu.volume) {
    int vol = s_msu.volume;
    for (int j = 0; j < n; j++) {
      double x = j * step + s_mix_phase;
      size_t k = (size_t)x;
      double f = x - (double)k;
      size_t ka = k < need - 1 ? k : need - 1;
      size_t kb = k + 1 < need - 1 ? k + 1 : need - 1;
      for (int ch = 0; ch < 2; ch++) {
        double a = s_mix_buf[2 * ka + ch], b = s_mix_buf[2 * kb + ch];
        int v = (int)(a + (b - a) * f);
        // Adds to what the buffer already holds and saturates, since a plain 16-bit sum could wrap
        // to the opposite sign.
        out[2 * j + ch] = (int16_t)clamp16(out[2 * j + ch] + (int)((double)v * vol / 255.0));
      }
    }
  }
  double end = (double)n * step + s_mix_phase;
  // Continuing the example above, end is 4.75: four frames are used, frame 4 is carried and the
  // phase becomes 0.75. With steps above 2, end can pass the frames read; used is then capped and
  // the phase keeps the remainder.
  size_t used = (size_t)end < need ? (size_t)end : need;
  // The cap matches the size of s_mix_carry.
  size_t keep = need - used > 8 ? 8 : need - used;
  memcpy(s_mix_carry, s_mix_buf + 2 * used, keep * 4);
  s_mix_carry_count = (int)keep;
  s_mix_consumed += used;
  s_mix_phase = end - (double)used;
}

// The carried phase stays below max(1, step - 1), so a piece needs at most
// n * step + 3 source frames.
static int mix_piece_frames(double step) { return (int)((double)(s_mix_buf_cap - 4) / step); }

void msu1_mix(int16_t* out, int n) {
  if (!msu1_enabled() || !s_msu.playing || !s_msu.track || n <= 0) return;
  double rate = RtlAudioOutputRate();
  // A reported rate below 1, including 0, falls back to one source frame per output frame and
  // avoids the division.
  double step = rate < 1 ? 1.0 : kTrackRate / rate;
  int piece = mix_piece_frames(step);
  // Once the track stops, the rest of the request stays as it is.
  while (n > 0 && s_msu.playing) {
    int m = n < piece ? n : piece;
    mix_piece(out, m, step);
    out += 2 * m;
    n -= m;
  }
}

// --- Playback records -------------------------------------------------------

void msu1_capture_playback(Msu1PlaybackState* out) {
  if (!out) return;
  RtlApuLock();
  // Clears the whole record first, because msu1_playback_state_valid rejects one whose zero bytes
  // are not 0.
  memset(out, 0, sizeof *out);
  memcpy(out->tag, "MSUP", 4);
  out->version = 1;
  out->flags = (uint8_t)((s_msu.loaded ? MSU1_FLAG_LOADED : 0) | (s_msu.playing ? MSU1_FLAG_PLAYING : 0) |
                         (s_msu.repeat ? MSU1_FLAG_REPEAT : 0) | (s_msu.missing ? MSU1_FLAG_MISSING : 0));
  out->volume = s_msu.volume;
  out->pending_low = s_msu.pending_low;
  out->track = s_msu.track_number;
  // At output rates below half the track rate the phase can exceed one
  // frame; fold whole frames into the position so the record stays valid.
  double whole = std::floor(s_mix_phase);
  out->consumed = s_mix_consumed + (uint64_t)whole;
  out->phase = s_mix_phase - whole;
  RtlApuUnlock();
}

bool msu1_playback_state_valid(const Msu1PlaybackState* st) {
  if (!st) return false;
  if (memcmp(st->tag, "MSUP", 4) != 0 || st->version != 1 || st->flags > 15) return false;
  for (int i = 0; i < 6; i++)
    if (st->zero[i]) return false;
  bool loaded = st->flags & MSU1_FLAG_LOADED, missing = st->flags & MSU1_FLAG_MISSING;
  // Accepts only combinations load_track can produce: a playing track is loaded and not missing,
  // and a missing one is still marked loaded.
  if (st->flags & MSU1_FLAG_PLAYING) {
    if (!loaded || missing) return false;
  } else if (missing && !loaded) {
    return false;
  }
  // Also rejects NaN and infinity, which would otherwise reach the index arithmetic in mix_piece.
  return std::isfinite(st->phase) && st->phase >= 0 && st->phase < 1;
}

static bool restore_fail(uint8_t pending) {
  close_track();
  s_msu.playing = 0;
  // The loaded flag from load_track stays set, so the failure looks like an ordinary missing track
  // in the status register and in a later capture.
  s_msu.missing = 1;
  s_msu.pending_low = pending;
  return false;
}

// Expects a validated record and the audio lock held by the caller.
static bool restore_locked(const Msu1PlaybackState* st) {
  if (!msu1_enabled()) return false;
  close_track();
  s_msu.loaded = 0;
  s_msu.track_number = 0;
  s_msu.playing = 0;
  s_msu.missing = 0;
  reset_mix_position();
  // Repeat must be in place before the target frame is computed below, which depends on it.
  s_msu.repeat = (st->flags & MSU1_FLAG_REPEAT) ? 1 : 0;
  s_msu.volume = st->volume;
  if (!(st->flags & MSU1_FLAG_LOADED)) {
    s_msu.pending_low = st->pending_low;
    return true;
  }
  load_track(st->track);
  // A track recorded as missing stays missing even if its file can be opened now.
  if (st->flags & MSU1_FLAG_MISSING) {
    close_track();
    s_msu.missing = 1;
    s_msu.pending_low = st->pending_low;
    return true;
  }
  if (!s_msu.track) return restore_fail(st->pending_low);
  if (fseeko(s_msu.track, 0, SEEK_END) != 0) return restore_fail(st->pending_low);
  off_t size = ftello(s_msu.track);
  if (size < 0 || (uint64_t)size < s_msu.data_offset) return restore_fail(st->pending_low);
  uint64_t frames = ((uint64_t)size - s_msu.data_offset) / 4;
  uint64_t p = st->consumed, target;
  if (p < frames)
    target = p;
  else if (s_msu.repeat && s_msu.loop_point < frames)
    target = s_msu.loop_point + (p - frames) % (frames - s_msu.loop_point);
  else
    target = frames;
  if (frames == 0) return restore_fail(st->pending_low);
  if (fseeko(s_msu.track, (off_t)(s_msu.data_offset + 4 * target), SEEK_SET) != 0)
    return restore_fail(st->pending_low);
  // Keeps the unfolded count, so capturing again returns the same number. The carry is empty after
  // load_track, so the next mix reads straight from the target frame.
  s_mix_consumed = p;
  s_mix_phase = st->phase;
  // A position past the end without a usable loop restores as stopped, whatever the record says.
  s_msu.playing = (st->flags & MSU1_FLAG_PLAYING) && target < frames;
  s_msu.pending_low = st->pending_low;
  return true;
}

bool msu1_restore_playback(const Msu1PlaybackState* st) {
  // Checked before anything is touched: an invalid record leaves the current playback running.
  if (!msu1_playback_state_valid(st)) return false;
  RtlApuLock();
  bool ok = restore_locked(st);
  RtlApuUnlock();
  return ok;
}

bool msu1_seek_playback(uint64_t frame) {
  // Held across capture and restore so no mixing slips in between. Both take the lock again, so it
  // has to allow nested locking by the same thread.
  RtlApuLock();
  Msu1PlaybackState st;
  msu1_capture_playback(&st);
  st.consumed = frame;
  st.phase = 0;
  // The restore reopens the track and keeps its flags, so a paused track stays paused at the new
  // frame. With no track loaded nothing changes.
  bool ok = s_msu.loaded && msu1_restore_playback(&st);
  RtlApuUnlock();
  return ok;
}
