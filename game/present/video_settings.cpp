// Video options and built-in mod switches: defaults and the stock profile,
// the lenient reader and the atomic in-place writer of sorvex-video.ini, and the
// presentation decisions derived from the record (rate, swap interval,
// viewport, destination rectangle, HUD anchoring).
#include "game/present/video_settings.h"

#include <cerrno>
#include <cmath>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ini_lines.h"
#include "platform/files.h"

SorvexVideoSettings g_video;

// Rule rows the record stores; the others live elsewhere or are retired.
static constexpr unsigned kVizRulesMask = 0x26bf8;
static constexpr size_t kVideoPathCap = sizeof(SorvexVideoSettings::LapBoostWav);

void SorvexVideoDefaults(SorvexVideoSettings* s) {
  memset(s, 0, sizeof(*s));
  s->EnhancedRenderer = 1;
  s->Aspect = 4;
  s->PresentationFPS = 0;
  s->PresentationEnabled = 1;
  s->VIZRules = 0x200;
  s->VIZTuning = 2;
  s->VIZBoost = 2;
  s->VIZExhaust = 2;
  s->VIZStockRebalance = 15;
  s->AlwaysShowRecords = 1;
  s->Mode7Enabled = 1;
  s->Mode7Scale = 4;
  s->Mode7Supersample = 1;
  s->CrashReplay = 1;
  s->LocalPlayers = 2;
  s->LocalTwoPlayer = 1;
}

void SorvexVideoStock(SorvexVideoSettings* s) {
  memset(s, 0, sizeof(*s));
  s->VIZTuning = 2;
  s->VIZBoost = 2;
  s->VIZExhaust = 2;
  s->Mode7Scale = 2;
  s->Mode7Supersample = 1;
  s->LocalPlayers = 2;
}

static const char* const kAspectNames[5] = {"4:3", "16:9", "21:9", "32:9", "Fit"};

const char* SorvexAspectName(int aspect) {
  return (aspect >= 0 && aspect <= 4) ? kAspectNames[aspect] : kAspectNames[0];
}

int SorvexParseAspect(const char* text, int* out) {
  if (!text) return 0;
  for (int i = 0; i < 5; i++) {
    if (strcmp(text, kAspectNames[i]) == 0) {
      if (out) *out = i;
      return 1;
    }
  }
  return 0;
}

bool SorvexValidFps(unsigned fps) {
  switch (fps) {
    case 0: case 60: case 90: case 120: case 144: case 165: case 240: case 360:
      return true;
    default:
      return false;
  }
}


// Decimal digits only, the running value never above max (so no overflow).
static bool parse_digits(const char* text, unsigned max, unsigned* out) {
  if (!text || !*text) return false;
  unsigned v = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10u + (unsigned)(*p - '0');
    if (v > max) return false;
  }
  *out = v;
  return true;
}

int SorvexParseHdScale(const char* text, unsigned* out) {
  unsigned v;
  if (!out || !parse_digits(text, 64, &v) || v == 0) return 0;
  *out = v;
  return 1;
}

// ---- Loading ---------------------------------------------------------------

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

static bool parse_flag(const char* v, uint8_t* out) {
  if ((v[0] == '0' || v[0] == '1') && v[1] == 0) {
    *out = (uint8_t)(v[0] - '0');
    return true;
  }
  return false;
}

// The three recording paths: taken verbatim from the first column on.
static bool load_path_line(const char* line, SorvexVideoSettings* s, bool* ok) {
  static const struct {
    const char* prefix;
    size_t offset;
  } kPaths[] = {
      {"LapBoostWav=", offsetof(SorvexVideoSettings, LapBoostWav)},
      {"FinalLapWav=", offsetof(SorvexVideoSettings, FinalLapWav)},
      {"FinishWav=", offsetof(SorvexVideoSettings, FinishWav)},
  };
  for (const auto& p : kPaths) {
    size_t n = strlen(p.prefix);
    if (strncmp(line, p.prefix, n) != 0) continue;
    const char* v = line + n;
    size_t len = strcspn(v, "\r\n");
    if (len >= kVideoPathCap) {
      *ok = false;
    } else {
      char* dst = (char*)s + p.offset;
      memcpy(dst, v, len);
      dst[len] = 0;
    }
    return true;
  }
  return false;
}

struct VideoLoadSeen {
  bool presentation_enabled, bs_vehicles, bs_tracks, bs_zephane;
  uint8_t legacy_zephane;
};

// One "key = value" line; false when its value is invalid.
static bool load_key(const char* key, const char* v, SorvexVideoSettings* s, VideoLoadSeen* seen) {
  static const struct {
    const char* key;
    size_t offset;
  } kFlags[] = {
      {"EnhancedRenderer", offsetof(SorvexVideoSettings, EnhancedRenderer)},
      {"Mode7Enabled", offsetof(SorvexVideoSettings, Mode7Enabled)},
      {"AlwaysShowRecords", offsetof(SorvexVideoSettings, AlwaysShowRecords)},
      {"Diagnostics", offsetof(SorvexVideoSettings, Diagnostics)},
      {"CrashReplay", offsetof(SorvexVideoSettings, CrashReplay)},
      {"LocalTwoPlayer", offsetof(SorvexVideoSettings, LocalTwoPlayer)},
      {"LapCallouts", offsetof(SorvexVideoSettings, LapCallouts)},
      {"LapBoostSecondLapOnly", offsetof(SorvexVideoSettings, LapBoostSecondLapOnly)},
  };
  for (const auto& f : kFlags)
    if (strcmp(key, f.key) == 0) return parse_flag(v, (uint8_t*)s + f.offset);

  // Flags that count as present even when their value is invalid.
  static const struct {
    const char* key;
    size_t offset;
    size_t seen;
  } kSeenFlags[] = {
      {"PresentationEnabled", offsetof(SorvexVideoSettings, PresentationEnabled),
       offsetof(VideoLoadSeen, presentation_enabled)},
      {"BSVehicles", offsetof(SorvexVideoSettings, BSVehicles), offsetof(VideoLoadSeen, bs_vehicles)},
      {"BSTracks", offsetof(SorvexVideoSettings, BSTracks), offsetof(VideoLoadSeen, bs_tracks)},
  };
  for (const auto& f : kSeenFlags) {
    if (strcmp(key, f.key) == 0) {
      *(bool*)((char*)seen + f.seen) = true;
      return parse_flag(v, (uint8_t*)s + f.offset);
    }
  }
  if (strcmp(key, "BSZephane") == 0) {
    seen->bs_zephane = true;
    return parse_flag(v, &seen->legacy_zephane);
  }

  // Small unsigned values: digits forming the whole token, up to a limit.
  static const struct {
    const char* key;
    size_t offset;
    unsigned min, max;
  } kNumbers[] = {
      {"VIZRules", offsetof(SorvexVideoSettings, VIZRules), 0, 524287},
      {"VIZTuning", offsetof(SorvexVideoSettings, VIZTuning), 0, 2},
      {"VIZBoost", offsetof(SorvexVideoSettings, VIZBoost), 0, 2},
      {"VIZExhaust", offsetof(SorvexVideoSettings, VIZExhaust), 0, 2},
      {"VIZCars", offsetof(SorvexVideoSettings, VIZCars), 0, 7},
      {"VIZStockRebalance", offsetof(SorvexVideoSettings, VIZStockRebalance), 0, 15},
      {"Mode7Scale", offsetof(SorvexVideoSettings, Mode7Scale), 1, 64},
      {"Mode7Supersample", offsetof(SorvexVideoSettings, Mode7Supersample), 1, 4},
  };
  for (const auto& n : kNumbers) {
    if (strcmp(key, n.key) != 0) continue;
    unsigned value;
    if (!parse_digits(v, n.max, &value) || value < n.min) return false;
    *(unsigned*)((char*)s + n.offset) = value;
    return true;
  }

  if (strcmp(key, "Aspect") == 0) return SorvexParseAspect(v, &s->Aspect) != 0;
  if (strcmp(key, "PresentationFPS") == 0) {
    unsigned fps;
    if (strcmp(v, "Auto") == 0) {
      s->PresentationFPS = 0;
      return true;
    }
    if (!parse_digits(v, 360, &fps) || !SorvexValidFps(fps)) return false;
    s->PresentationFPS = fps;
    return true;
  }
  if (strcmp(key, "LocalPlayers") == 0) {
    if (v[0] < '2' || v[0] > '4' || v[1] != 0) return false;
    s->LocalPlayers = (unsigned)(v[0] - '0');
    return true;
  }
  return true;  // unknown keys are ignored
}

// Splits "  key = value  trailing" into a key of up to 63 characters and a
// value token of up to 63; false when the line has no key.
static bool split_line(const char* line, char* key, char* value) {
  const char* p = line;
  while (is_space(*p)) p++;
  size_t k = 0;
  while (*p && *p != '=' && !is_space(*p) && k < 63) key[k++] = *p++;
  key[k] = 0;
  value[0] = 0;
  if (!k) return false;
  while (is_blank(*p)) p++;
  if (*p != '=') return true;
  p++;
  while (is_space(*p)) p++;
  size_t n = 0;
  while (*p && !is_space(*p) && n < 63) value[n++] = *p++;
  value[n] = 0;
  return true;
}

// The record as the reader makes it of the lines (defaults first); false
// when a value is invalid.
static bool video_read(IniLineReader* reader, SorvexVideoSettings* s) {
  SorvexVideoDefaults(s);
  bool ok = true;
  VideoLoadSeen seen = {};
  char line[kIniLineMax];
  IniSeen dups;  // the first copy of a key wins, as in every settings reader
  ini_seen_reset(&dups);
  while (ini_next_line(reader, line, sizeof line)) {
    char key[64], value[64];
    if (split_line(line, key, value) && !ini_seen_first(&dups, "", key)) continue;
    if (load_path_line(line, s, &ok)) continue;
    if (!split_line(line, key, value)) continue;
    if (!value[0]) {
      if (strcmp(key, "Mode7Scale") == 0) ok = false;
      continue;
    }
    if (!load_key(key, value, s, &seen)) ok = false;
  }

  if (!seen.bs_vehicles) s->BSVehicles = seen.legacy_zephane;
  if (!seen.bs_tracks && seen.bs_zephane) s->BSTracks = seen.legacy_zephane;
  if (!seen.presentation_enabled) s->PresentationEnabled = s->EnhancedRenderer;
  s->VIZRules &= kVizRulesMask;
  if (s->BSVehicles) {
    s->VIZCars = 0;
    s->VIZStockRebalance = 0;
  } else {
    if (s->VIZCars) s->VIZCars = 7;
    if (s->VIZStockRebalance) s->VIZStockRebalance = 15;
  }
  return ok;
}

int SorvexVideoLoad(SorvexVideoSettings* s, const char* path) {
  SorvexVideoDefaults(s);
  if (!path || !*path) return 0;
  char why[600];
  FILE* f = platform_file_open_regular_err(path, why, sizeof why);  // a FIFO would block start-up
  if (!f) {
    if (errno == ENOENT) return 1;
    fprintf(stderr, "[video] settings not read: %s\n", why);
    return 0;
  }
  IniLineReader reader;
  ini_lines_begin(&reader, f);
  bool ok = video_read(&reader, s);
  if (ferror(f)) ok = false;
  fclose(f);
  return ok ? 1 : 0;
}

// ---- Saving ----------------------------------------------------------------

static bool path_field_ok(const char* text) {
  const char* end = (const char*)memchr(text, 0, kVideoPathCap);
  return end && !memchr(text, '\r', (size_t)(end - text)) && !memchr(text, '\n', (size_t)(end - text));
}

// The lines the file holds for the record, "[SorvexVideo]" first.
static bool video_lines(FILE* f, const SorvexVideoSettings* s) {
  bool ok = fprintf(f, "[SorvexVideo]\n") > 0;
  ok &= fprintf(f, "EnhancedRenderer=%d\n", s->EnhancedRenderer) > 0;
  ok &= fprintf(f, "Aspect=%s\n", SorvexAspectName(s->Aspect)) > 0;
  ok &= fprintf(f, "PresentationEnabled=%d\n", s->PresentationEnabled) > 0;
  ok &= fprintf(f, "PresentationFPS=%u\n", s->PresentationFPS) > 0;
  ok &= fprintf(f, "BSVehicles=%d\n", s->BSVehicles) > 0;
  ok &= fprintf(f, "BSTracks=%d\n", s->BSTracks) > 0;
  ok &= fprintf(f, "VIZRules=%u\n", s->VIZRules & kVizRulesMask) > 0;
  ok &= fprintf(f, "VIZTuning=%u\n", s->VIZTuning) > 0;
  ok &= fprintf(f, "VIZBoost=%u\n", s->VIZBoost) > 0;
  ok &= fprintf(f, "VIZExhaust=%u\n", s->VIZExhaust) > 0;
  ok &= fprintf(f, "VIZCars=%u\n", s->VIZCars ? 7u : 0u) > 0;
  ok &= fprintf(f, "VIZStockRebalance=%u\n", s->VIZStockRebalance ? 15u : 0u) > 0;
  ok &= fprintf(f, "Mode7Enabled=%d\n", s->Mode7Enabled) > 0;
  unsigned scale = (s->Mode7Scale >= 1 && s->Mode7Scale <= 64) ? s->Mode7Scale : 8;
  unsigned supersample = (s->Mode7Supersample >= 1 && s->Mode7Supersample <= 4) ? s->Mode7Supersample : 1;
  ok &= fprintf(f, "Mode7Scale=%u\n", scale) > 0;
  ok &= fprintf(f, "Mode7Supersample=%u\n", supersample) > 0;
  ok &= fprintf(f, "Diagnostics=%d\n", s->Diagnostics) > 0;
  ok &= fprintf(f, "AlwaysShowRecords=%d\n", s->AlwaysShowRecords) > 0;
  ok &= fprintf(f, "CrashReplay=%d\n", s->CrashReplay) > 0;
  ok &= fprintf(f, "LocalTwoPlayer=%d\n", s->LocalTwoPlayer) > 0;
  ok &= fprintf(f, "LocalPlayers=%u\n", s->LocalPlayers) > 0;
  ok &= fprintf(f, "FinishWav=%s\n", s->FinishWav) > 0;
  ok &= fprintf(f, "LapCallouts=%d\n", s->LapCallouts) > 0;
  ok &= fprintf(f, "LapBoostSecondLapOnly=%d\n", s->LapBoostSecondLapOnly) > 0;
  ok &= fprintf(f, "LapBoostWav=%s\n", s->LapBoostWav) > 0;
  ok &= fprintf(f, "FinalLapWav=%s\n", s->FinalLapWav) > 0;
  return ok && !ferror(f);
}

// Whether the reader takes `line` as the wanted "Key=value": the key as the
// reader splits it, and its value (a path: the whole rest from the first
// column on; else the first token).
static bool video_line_reads_as(const char* line, const char* want) {
  char key[64], value[64], want_key[64], want_value[64];
  SorvexVideoSettings scratch;
  bool ok = true;
  if (load_path_line(want, &scratch, &ok)) return strcmp(line, want) == 0;
  return split_line(line, key, value) && split_line(want, want_key, want_value) && strcmp(key, want_key) == 0 &&
         strcmp(value, want_value) == 0;
}

// The user's line with the wanted line's value in place of its own, so that
// its spacing and trailing comment stay; a line without a "key = value"
// form (a path line) becomes the wanted line. Points into `line`, which it
// rewrites.
static const char* video_line_set_value(char* line, const char* want) {
  SorvexVideoSettings scratch;
  bool ok = true;
  const char* eq = strchr(line, '=');
  const char* want_eq = strchr(want, '=');
  if (!eq || !want_eq || load_path_line(want, &scratch, &ok)) return want;
  const char* begin = eq + 1;
  while (is_space(*begin)) begin++;
  const char* end = begin;
  while (*end && !is_space(*end)) end++;
  const std::string rebuilt = std::string(line, (size_t)(begin - line)) + (want_eq + 1) + end;
  if (rebuilt.size() >= kIniLineMax) return want;
  memcpy(line, rebuilt.c_str(), rebuilt.size() + 1);
  return line;
}

// The old text with each wanted line in place: the reader's first copy of
// its key replaced when it reads otherwise, or the line added at the end;
// the user's other lines and line ends stay. A malloc'd text or null.
static char* video_edit(const char* old, size_t old_size, const char* wanted, size_t wanted_size, size_t* out_size) {
  char* text = static_cast<char*>(malloc(old_size + 1));
  if (!text) return nullptr;
  memcpy(text, old, old_size);
  size_t size = old_size;
  static char want[kIniLineMax], line[kIniLineMax];
  IniLineReader w;
  ini_lines_begin_text(&w, wanted, wanted_size);
  while (text && ini_next_line(&w, want, sizeof want)) {
    char want_key[64], want_value[64];
    if (!split_line(want, want_key, want_value) || !strchr(want, '=')) continue;  // the header
    IniLineReader r;
    ini_lines_begin_text(&r, text, size);
    size_t index = 0, at = (size_t)-1;
    bool too_long = false;
    for (; at == (size_t)-1 && ini_next_raw(&r, line, sizeof line, &too_long); index++) {
      char key[64], value[64];
      if (!too_long && split_line(line, key, value) && strcasecmp(key, want_key) == 0) at = index;
    }
    if (at != (size_t)-1 && video_line_reads_as(line, want)) continue;
    size_t n = 0;
    char* next = ini_text_put_line(text, size, at, at == (size_t)-1 ? want : video_line_set_value(line, want), &n);
    free(text);
    text = next, size = n;
  }
  *out_size = size;
  return text;
}

// The record's lines as a malloc'd text (its size in *size), or null.
static char* video_text(const SorvexVideoSettings* s, size_t* size) {
  char* text = nullptr;
  *size = 0;
  FILE* mem = open_memstream(&text, size);
  bool ok = mem && video_lines(mem, s);
  if (mem) ok = fclose(mem) == 0 && ok;
  if (!ok) {
    free(text);
    return nullptr;
  }
  return text;
}

// The lines of `wanted` that differ from the same line of `held` (both made
// by video_lines, so line for line the same keys): the values that changed.
static std::string video_changed_lines(const char* wanted, size_t wanted_size, const char* held, size_t held_size) {
  std::string out;
  static char want[kIniLineMax], was[kIniLineMax];
  IniLineReader w, h;
  ini_lines_begin_text(&w, wanted, wanted_size);
  ini_lines_begin_text(&h, held, held_size);
  while (ini_next_line(&w, want, sizeof want)) {
    if (!ini_next_line(&h, was, sizeof was)) was[0] = 0;
    if (strcmp(want, was) != 0) out += std::string(want) + "\n";
  }
  return out;
}

// The wanted lines that the text does not read back as.
static bool video_misread_lines(const char* text, size_t size, const char* wanted, size_t wanted_size,
                                std::string* out) {
  SorvexVideoSettings back;
  IniLineReader r;
  ini_lines_begin_text(&r, text, size);
  video_read(&r, &back);
  size_t n = 0;
  char* lines = video_text(&back, &n);
  if (lines) *out = video_changed_lines(wanted, wanted_size, lines, n);
  free(lines);
  return lines != nullptr;
}

// The old text with the lines of the values that differ from what it reads
// set; a value the reader derives from another (PresentationEnabled from
// EnhancedRenderer) that would then read otherwise gets its own line too.
// A malloc'd text or null.
static char* video_edit_changed(const char* old, size_t old_size, const char* wanted, size_t wanted_size,
                                size_t* out_size) {
  std::string changed, misread;
  if (!video_misread_lines(old, old_size, wanted, wanted_size, &changed)) return nullptr;
  for (int pass = 0; pass < 4; pass++) {
    char* text = video_edit(old, old_size, changed.data(), changed.size(), out_size);
    if (!text || !video_misread_lines(text, *out_size, wanted, wanted_size, &misread)) {
      free(text);
      return nullptr;
    }
    if (misread.empty()) return text;
    free(text);
    changed += misread;
  }
  return video_edit(old, old_size, wanted, wanted_size, out_size);  // every line set
}

int SorvexVideoSave(const SorvexVideoSettings* s, const char* path) {
  if (!s || !path || !*path) return 0;
  if (s->LocalPlayers < 2 || s->LocalPlayers > 4) return 0;
  if (!path_field_ok(s->LapBoostWav) || !path_field_ok(s->FinalLapWav) || !path_field_ok(s->FinishWav)) return 0;
  if (strlen(path) + 4 >= sizeof(PlatformAtomicFile::tmp_path)) return 0;

  // A file already there is edited in place: only the lines of values that
  // differ from what the file reads are written, so a save with no change
  // keeps every byte.
  char why[4400];
  size_t old_size = 0;
  uint8_t* old = ReadWholeFile(path, &old_size, why, sizeof why);
  if (!old && errno != ENOENT) {
    // A FIFO, device or folder there stays as it is, and says so; other
    // failures are the caller's one line.
    if (errno == EINVAL || errno == EISDIR) fprintf(stderr, "[video] not saved: %s is not a regular file\n", path);
    return 0;
  }
  size_t wanted_size = 0;
  char* wanted = video_text(s, &wanted_size);
  bool ok = wanted != nullptr;
  size_t size = wanted_size;
  char* text = nullptr;
  if (ok && old) text = video_edit_changed(reinterpret_cast<const char*>(old), old_size, wanted, wanted_size, &size);
  const char* out = old ? text : wanted;
  ok = ok && out;
  const bool same = ok && old && size == old_size && memcmp(out, old, size) == 0;
  if (ok && !same && platform_file_write_atomic(path, out, size, why, sizeof why) != 0) {
    if (strncmp(why, "not saved: ", 11) == 0) fprintf(stderr, "[video] %s\n", why);
    ok = false;
  }
  free(text);
  free(wanted);
  free(old);
  return ok ? 1 : 0;
}

// ---- Presentation decisions -------------------------------------------------

double SorvexPresentationHz(unsigned fps_setting, double display_hz) {
  if (fps_setting != 0 && SorvexValidFps(fps_setting)) return (double)fps_setting;
  if (!std::isfinite(display_hz) || display_hz < 1.0) return 60.0;
  return display_hz > 360.0 ? 360.0 : display_hz;
}

int SorvexPresentationSwapInterval(const SorvexVideoSettings* s) {
  return (s->PresentationEnabled && s->PresentationFPS != 0 && SorvexValidFps(s->PresentationFPS)) ? 0 : 1;
}

void SorvexCalculateViewport(SorvexViewport* out, const SorvexVideoSettings* s, int window_w, int window_h) {
  out->frame_width = 256;
  out->left_extension = 0;
  out->aspect = 4.0 / 3.0;
  out->widened = 0;
  if (!s->EnhancedRenderer) return;
  // Fixed aspects: the even frame widths closest to 224 lines at each ratio.
  static const struct {
    int width, extension;
    double ratio;
  } kFixed[4] = {{0, 0, 0.0}, {342, 43, 16.0 / 9.0}, {448, 96, 7.0 / 3.0}, {682, 213, 32.0 / 9.0}};
  if (s->Aspect >= 1 && s->Aspect <= 3) {
    out->frame_width = kFixed[s->Aspect].width;
    out->left_extension = kFixed[s->Aspect].extension;
    out->aspect = kFixed[s->Aspect].ratio;
    out->widened = 1;
    return;
  }
  if (s->Aspect != 4 || window_w <= 0 || window_h <= 0) return;
  double r = (double)window_w / (double)window_h;
  if (r < 4.0 / 3.0) r = 4.0 / 3.0;
  if (r > 32.0 / 9.0) r = 32.0 / 9.0;
  int e = 2 * (int)std::floor(r * 192.0 * 0.5 + 0.5);
  int width = e < 256 ? 256 : (e > 684 ? 684 : e);
  out->frame_width = width;
  out->left_extension = width / 2 - 128;
  out->aspect = r;
  out->widened = e > 256;
}

void SorvexDestination(SorvexRect* out, const SorvexViewport* vp, int window_w, int window_h) {
  *out = SorvexRect{0, 0, 0, 0};
  double r = vp->aspect;
  if (window_w <= 0 || window_h <= 0 || !std::isfinite(r) || r <= 0.0) return;
  int fill_h = (int)std::floor((double)window_w / r + 0.5);
  if (fill_h <= window_h) {
    *out = SorvexRect{0, (window_h - fill_h) / 2, window_w, fill_h};
    return;
  }
  int fill_w = (int)std::floor((double)window_h * r + 0.5);
  *out = SorvexRect{(window_w - fill_w) / 2, 0, fill_w, window_h};
}

int SorvexHudAnchorX(const SorvexViewport* vp, int x, int anchor) {
  if (anchor < 0) return x;
  return anchor == 0 ? x + vp->left_extension : x + 2 * vp->left_extension;
}
