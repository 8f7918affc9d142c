// Scripted input timeline: the two script parsers and the lookups by frame.
#include "game/capture/scripted_input.h"

#include <cctype>
#include <cstring>

struct ReplaySpan {
  uint32_t first, last, mask;
};
struct ReplayView {
  uint32_t frame, aspect, width, height;  // width 0: no window change
};

// One timeline per process: the configure call refills it and the lookups only read it. Only the
// first span_count and view_count entries hold valid data.
static struct {
  bool has_input;
  uint32_t span_count;
  ReplaySpan spans[kSorvexReplayMaxSpans];
  uint32_t view_count;
  ReplayView views[kSorvexReplayMaxViews];
} s_replay;

// An unsigned number starting with a decimal digit: decimal, 0x hexadecimal
// or leading-zero octal. False when it does not fit 32 bits.
static bool parse_number(const char** cursor, const char* end, uint32_t* out) {
  const char* p = *cursor;
  if (p >= end || *p < '0' || *p > '9') return false;
  unsigned base = 10;
  // A lone "0" also lands here and reads as octal zero.
  if (*p == '0') {
    base = 8;
    // Without a hexadecimal digit after the x, the prefix does not count: "0x" reads as 0 and the
    // cursor stops at the x, for the caller to refuse.
    if (p + 2 < end && (p[1] == 'x' || p[1] == 'X') && isxdigit((unsigned char)p[2])) {
      base = 16;
      p += 2;
    }
  }
  uint64_t v = 0;
  for (; p < end; p++) {
    unsigned d;
    if (*p >= '0' && *p <= '9') d = (unsigned)(*p - '0');
    else if (*p >= 'a' && *p <= 'f') d = (unsigned)(*p - 'a' + 10);
    else if (*p >= 'A' && *p <= 'F') d = (unsigned)(*p - 'A' + 10);
    else break;
    // A digit too large for the base ends the number instead of failing it. "09" gives 0 and
    // leaves the 9, which fails where the caller expects a separator.
    if (d >= base) break;
    v = v * base + d;
    // Checking after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit product cannot wrap however long the text is.
    if (v > 0xFFFFFFFFu) return false;
  }
  *cursor = p;
  *out = (uint32_t)v;
  return true;
}

// Reads "first-last:mask" or "frame:mask" entries parted by commas. "10-12:3,20:0x10" holds mask 3
// on frames 10 to 12 and mask 16 on frame 20.
static bool parse_input(const char* text, uint32_t mask_limit) {
  const char* p = text;
  const char* end = text + strlen(text);
  for (;;) {
    if (s_replay.span_count >= kSorvexReplayMaxSpans) return false;
    ReplaySpan span;
    if (!parse_number(&p, end, &span.first)) return false;
    span.last = span.first;
    if (*p == '-') {
      p++;
      if (!parse_number(&p, end, &span.last)) return false;
    }
    // At the end of the text this reads the terminating zero, which is no colon, so a cut-off
    // entry fails before p is used again.
    if (*p++ != ':') return false;
    if (!parse_number(&p, end, &span.mask)) return false;
    if (span.last < span.first || span.mask > mask_limit) return false;
    s_replay.spans[s_replay.span_count++] = span;
    if (!*p) return true;
    // Only a comma may follow, and the loop then demands another number, so a trailing comma is
    // refused.
    if (*p++ != ',') return false;
  }
}

static bool parse_view_entry(const char* text, const char* end, ReplayView* view) {
  // The limit covers the whole entry, size included, so that any name cut from it fits the 32-byte
  // buffer with its terminator.
  if (end - text > 31) return false;
  const char* at = (const char*)memchr(text, '@', (size_t)(end - text));
  const char* name_end = at ? at : end;
  char name[32];
  memcpy(name, text, (size_t)(name_end - text));
  name[name_end - text] = 0;
  int aspect;
  if (!SorvexParseAspect(name, &aspect)) return false;
  view->aspect = (uint32_t)aspect;
  view->width = view->height = 0;
  if (!at) return true;
  const char* p = at + 1;
  uint32_t w, h;
  // The size must fill the rest of the entry: "1280x720" passes, "1280x720p" stops short of end
  // and fails.
  if (!parse_number(&p, end, &w) || p >= end || *p++ != 'x' || !parse_number(&p, end, &h) || p != end) return false;
  if (w < 1 || w > 16384 || h < 1 || h > 16384) return false;
  view->width = w;
  view->height = h;
  return true;
}

static bool parse_views(const char* text) {
  const char* p = text;
  const char* end = text + strlen(text);
  for (;;) {
    if (s_replay.view_count >= kSorvexReplayMaxViews) return false;
    ReplayView view;
    if (!parse_number(&p, end, &view.frame)) return false;
    if (*p++ != ':') return false;
    const char* entry_end = strchr(p, ',');
    if (!entry_end) entry_end = end;
    if (!parse_view_entry(p, entry_end, &view)) return false;
    // Frames must strictly rise, so a frame has at most one view entry and the lookups may stop at
    // the first match.
    if (s_replay.view_count && view.frame <= s_replay.views[s_replay.view_count - 1].frame) return false;
    s_replay.views[s_replay.view_count++] = view;
    p = entry_end;
    if (!*p) return true;
    p++;  // the comma; a further entry must follow
  }
}

bool SorvexReplayConfigurePlayers(const char* input_script, const char* view_script, int players) {
  if (players != 1 && players != 2) return false;
  // The counts are cleared before parsing, so a call replaces the old timeline. After a false
  // return, entries read before the fault remain stored.
  s_replay.span_count = 0;
  s_replay.view_count = 0;
  s_replay.has_input = input_script && *input_script;
  // One player may use 12 mask bits, two players 24.
  if (s_replay.has_input && !parse_input(input_script, players == 2 ? 0xFFFFFFu : 4095u)) return false;
  if (!view_script || !*view_script) return true;
  return parse_views(view_script);
}

// Passing a null input script drops all spans; the online source drill uses this to let go of the
// boot script.
bool SorvexReplayConfigure(const char* input_script, const char* view_script) {
  return SorvexReplayConfigurePlayers(input_script, view_script, 1);
}

bool SorvexReplayHasInput() { return s_replay.has_input; }

uint32_t SorvexReplayInput(uint32_t frame) {
  uint32_t mask = 0;
  // Spans may overlap and come in any order, so all are visited. With "10-20:1,15:2" frame 15
  // gives 3 and frame 14 gives 1.
  for (uint32_t i = 0; i < s_replay.span_count; i++)
    if (s_replay.spans[i].first <= frame && frame <= s_replay.spans[i].last) mask |= s_replay.spans[i].mask;
  return mask;
}

bool SorvexReplayViewport(uint32_t frame, SorvexVideoSettings* video) {
  for (uint32_t i = 0; i < s_replay.view_count; i++) {
    if (s_replay.views[i].frame != frame) continue;
    video->Aspect = (int)s_replay.views[i].aspect;
    video->EnhancedRenderer = s_replay.views[i].aspect != 0;
    return true;
  }
  return false;
}

bool SorvexReplayWindow(uint32_t frame, int* width, int* height) {
  for (uint32_t i = 0; i < s_replay.view_count; i++) {
    // An entry without a size is passed over, and on false the caller's width and height stay
    // untouched.
    if (s_replay.views[i].frame != frame || !s_replay.views[i].width) continue;
    *width = (int)s_replay.views[i].width;
    *height = (int)s_replay.views[i].height;
    return true;
  }
  return false;
}
