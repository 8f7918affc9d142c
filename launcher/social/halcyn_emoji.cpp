// Emoji sequence scanner and render dispatch (see halcyn_emoji.h).
#include "launcher/social/halcyn_emoji.h"

#include <cstdlib>

#include "launcher/social/halcyn_emoji_flags.h"
#include "platform/emoji_font.h"

namespace {

// Both ends belong to the range, so a single character has first equal to last.
struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// Characters shown as emoji by default.
const CodeRange kDefaultEmoji[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Characters shown as text unless U+FE0F follows.
const CodeRange kTextDefault[] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// Asks for the emoji form of the character before it.
constexpr uint32_t kVs16 = 0xFE0F;
// Glues neighbouring emoji into one picture, as in family groups.
constexpr uint32_t kZwj = 0x200D;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kCancelTag = 0xE007F;

// A plain linear search; the array length is deduced, so a table can grow without any other
// change.
template <size_t N>
bool in_ranges(const CodeRange (&table)[N], uint32_t cp) {
  for (const CodeRange& r : table) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
// These codes also lie inside a kDefaultEmoji range, so a modifier standing alone is still an
// element.
bool is_modifier(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// Leaves out kCancelTag, which ends a run and must be told apart from its contents.
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

// The code point at pos (0 at the end), its length in *bytes.
uint32_t peek(const char* text, int length, int pos, int* bytes) {
  // A length of 0 marks the end of the text. Callers test it because the code point 0 alone could
  // also be a real NUL byte, which has length 1.
  if (pos >= length) {
    *bytes = 0;
    return 0;
  }
  return halcyn_utf8_decode(text + pos, length - pos, bytes);
}

// An optional skin-tone modifier after pos: the new position.
int take_modifier(const char* text, int length, int pos) {
  int n;
  const uint32_t cp = peek(text, length, pos, &n);
  return n && is_modifier(cp) ? pos + n : pos;
}

// One emoji element starting exactly at pos: its byte length, or 0.
int element_at(const char* text, int length, int pos) {
  int n;
  const uint32_t cp = peek(text, length, pos, &n);
  if (!n) return 0;
  int end = pos + n;
  int m;
  // Two regional indicators make one flag of 8 bytes; one without a partner counts alone with 4.
  // Taking at most two splits a row of four into two flags.
  if (is_regional(cp)) {
    const uint32_t next = peek(text, length, end, &m);
    return (m && is_regional(next) ? end + m : end) - pos;
  }
  // Digits, # and * are ordinary text unless the keycap mark follows, with or without U+FE0F
  // between. "1" with both is 1 + 3 + 3 = 7 bytes, and a bare "1" gives 0.
  if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
    uint32_t next = peek(text, length, end, &m);
    if (m && next == kVs16) {
      end += m;
      next = peek(text, length, end, &m);
    }
    return m && next == kKeycap ? end + m - pos : 0;
  }
  if (in_ranges(kDefaultEmoji, cp)) {
    if (peek(text, length, end, &m) == kVs16 && m) end += m;
    // A modifier as the base can't take a second one, so two in a row are two elements.
    if (!is_modifier(cp)) end = take_modifier(text, length, end);
    // A tag run belongs to the element only when the cancel tag ends it.
    int tags = end;
    // Looks ahead with tags and leaves end alone, so an unfinished run can be dropped. The comma
    // makes the test use the m that peek has just set.
    uint32_t next;
    while ((next = peek(text, length, tags, &m)), m && is_tag(next)) tags += m;
    if (tags > end && m && next == kCancelTag) end = tags + m;
    return end - pos;
  }
  if (in_ranges(kTextDefault, cp)) {
    // U+2764 alone gives 0 and stays text; with U+FE0F behind it the element is 3 + 3 = 6 bytes.
    if (peek(text, length, end, &m) != kVs16 || !m) return 0;
    return take_modifier(text, length, end + m) - pos;
  }
  return 0;
}

HalcynEmojiRasterFn s_rasteriser = nullptr;  // null: the font rasteriser
// The probe's outcome is kept in these two flags, so the backend is tried once per rasteriser.
bool s_probed = false;
bool s_backend = false;

int raster(const char* sequence, int length, int pixel_size, HalcynEmojiImage* image) {
  if (s_rasteriser) return s_rasteriser(sequence, length, pixel_size, image);
  int w = 0, h = 0;
  uint8_t* pixels = nullptr;
  if (!platform_emoji_font_render(sequence, length, pixel_size, &w, &h, &pixels)) return 0;
  image->width = w;
  image->height = h;
  // The caller now owns the buffer and releases it with halcyn_emoji_free. That calls free(), so a
  // replacement rasteriser must allocate with malloc as well.
  image->pixels = pixels;
  return 1;
}

void probe() {
  if (s_probed) return;
  // Set before the attempt, so a failed probe is remembered too and not repeated for each emoji.
  s_probed = true;
  HalcynEmojiImage img{};
  // Success alone is not enough: the trial image must have pixels and a real size.
  s_backend = raster("\xF0\x9F\x98\x80", 4, 16, &img) == 1 && img.pixels && img.width > 0 && img.height > 0;
  halcyn_emoji_free(&img);
}

}  // namespace

// Reads the first byte without a check, so remaining must be at least 1; peek sees to that.
uint32_t halcyn_utf8_decode(const char* text, int remaining, int* bytes) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned lead = s[0];
  int n;
  uint32_t cp;
  if (lead < 0x80) n = 1, cp = lead;
  else if ((lead & 0xE0) == 0xC0) n = 2, cp = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) n = 3, cp = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) n = 4, cp = lead & 0x07;
  else n = 0, cp = 0;
  // A bad lead byte or a cut-off sequence uses up one byte only, so the caller can pick up again
  // at the next one.
  if (n == 0 || n > remaining) {
    *bytes = 1;
    return 0xFFFD;
  }
  for (int i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80) {
      *bytes = 1;
      return 0xFFFD;
    }
    // Each following byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  *bytes = n;
  return cp;
}

// The offset found counts from text, not from start, so adding the length gives the next start.
int halcyn_emoji_scan(const char* text, int length, int start, int* out_offset, int* out_length) {
  if (!text || !out_offset || !out_length || start < 0) return 0;
  int pos = start;
  while (pos < length) {
    int element = element_at(text, length, pos);
    if (element > 0) {
      int end = pos + element;
      int n;
      // Joined elements extend the match: two 4-byte emoji and a 3-byte joiner give 11 bytes. A
      // joiner with no emoji behind it is left outside.
      while (peek(text, length, end, &n) == kZwj && n) {
        const int joined = element_at(text, length, end + n);
        if (joined == 0) break;
        end += n + joined;
      }
      *out_offset = pos;
      *out_length = end - pos;
      return 1;
    }
    int n;
    // Since pos is below length, n is at least 1 here and the loop always moves on.
    peek(text, length, pos, &n);
    pos += n;
  }
  return 0;
}

void halcyn_emoji_free(HalcynEmojiImage* image) {
  if (!image) return;
  // free accepts null, and clearing the image afterwards makes a second call harmless.
  free(image->pixels);
  *image = HalcynEmojiImage{};
}

int halcyn_emoji_backend_available() {
  probe();
  return s_backend ? 1 : 0;
}

const char* halcyn_emoji_backend_name() { return halcyn_emoji_backend_available() ? "freetype" : "none"; }

int halcyn_emoji_render(const char* sequence, int length, int pixel_size, HalcynEmojiImage* image) {
  if (!sequence || length <= 0 || pixel_size <= 0 || !image) return 0;
  *image = HalcynEmojiImage{};
  char a, b;
  // Flags with a drawing of their own are handled before the probe, so they don't depend on the
  // font backend.
  if (halcyn_emoji_flags_code(sequence, length, &a, &b) && halcyn_emoji_flags_has(a, b))
    return halcyn_emoji_flags_render(a, b, pixel_size, image);
  probe();
  if (!s_backend) return 0;
  return raster(sequence, length, pixel_size, image);
}

void halcyn_emoji_set_rasteriser_for_test(HalcynEmojiRasterFn fn) {
  // Null brings the font rasteriser back. The flags are cleared with it, or the old rasteriser's
  // result would be taken for the new one's.
  s_rasteriser = fn;
  s_probed = false;
  s_backend = false;
}
