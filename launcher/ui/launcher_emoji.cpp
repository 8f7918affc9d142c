// Emoji sprites and the display form (see launcher_emoji.h).
#include "launcher/ui/launcher_emoji.h"

#include <imgui.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/social/halcyn_emoji.h"

namespace {

// Swaps emoji sequences in text for single code points, each backed by a sprite in the font atlas,
// and swaps them back. emoji_display registers a new sequence through sprite_for, which draws it
// and marks the atlas dirty. A font set-up then calls emoji_font_add_glyphs to reserve atlas
// rectangles and, after that, emoji_font_upload to fill them and clear the mark. emoji_restore
// reads the same sprite table to recover the sequences.
struct EmojiSprite {
  std::string sequence;
  uint32_t code_point;
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;  // RGBA
  bool rendered;
  int32_t glyph_rect;  // atlas custom rectangle, -1 until placed
};

// A sprite's index plus kEmojiFirstCodePoint is its code point, so entries are only appended;
// reordering or erasing one would change the meaning of text already converted.
std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
// Zero until a size is set; emoji_display then leaves emoji as they are.
int g_emoji_px = 0;
size_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;
int g_rendered_px = 0;  // size of the last re-render by the font set-up

// Keeps its own copy of the pixels, so the rendered image is freed here. The byte total only grows
// (a 20 by 20 image adds 1600), so a caller that redraws all sprites must zero it first.
bool render_into(EmojiSprite* s, int px) {
  HalcynEmojiImage img{};
  s->rendered = false;
  s->pixels.clear();
  if (!halcyn_emoji_render(s->sequence.data(), (int)s->sequence.size(), px, &img)) return false;
  const size_t bytes = (size_t)img.width * img.height * 4;
  s->pixels.assign(img.pixels, img.pixels + bytes);
  s->width = img.width;
  s->height = img.height;
  s->rendered = true;
  halcyn_emoji_free(&img);
  g_emoji_sprite_bytes += bytes;
  return true;
}

// The sprite index of a sequence, adding (and drawing) it on first sight.
int sprite_for(const char* seq, int length) {
  const std::string key(seq, (size_t)length);
  const auto found = g_emoji_lookup.find(key);
  if (found != g_emoji_lookup.end()) return found->second;
  // The byte limit is tested before drawing, so the last sprite may pass it. A sequence refused
  // here is not recorded and is tried again on the next call.
  if ((int)g_emoji_sprites.size() >= kEmojiMaxSprites || g_emoji_sprite_bytes > kEmojiMaxSpriteBytes) return -1;
  const int index = (int)g_emoji_sprites.size();
  g_emoji_sprites.push_back(EmojiSprite{key, kEmojiFirstCodePoint + (uint32_t)index, 0, 0, {}, false, -1});
  if (render_into(&g_emoji_sprites.back(), g_emoji_px)) g_emoji_atlas_dirty = true;
  // Recorded either way, so a sequence that cannot be drawn is not retried.
  g_emoji_lookup.emplace(key, index);
  return index;
}

// A stray continuation byte or invalid lead counts as one byte, so the loops that step by this
// length keep advancing.
int utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Copies text[0, n) into dest at *used, whole characters only, keeping one
// byte for the terminator; false once something did not fit.
bool put_text(char* dest, size_t capacity, size_t* used, const char* text, size_t n) {
  size_t i = 0;
  while (i < n) {
    size_t step = (size_t)utf8_length((unsigned char)text[i]);
    if (step > n - i) step = 1;
    // Capacity must be at least 1 or the subtraction wraps; emoji_display returns early on zero.
    // With capacity 8 and 5 bytes used, a two-byte character fits and a three-byte one does not.
    if (*used + step > capacity - 1) return false;
    memcpy(dest + *used, text + i, step);
    *used += step;
    i += step;
  }
  return true;
}

}  // namespace

char* emoji_display(const char* source, char* dest, size_t capacity) {
  if (!dest || capacity == 0) return dest;
  dest[0] = 0;
  if (!source) return dest;
  const int length = (int)strlen(source);
  size_t used = 0;
  int at = 0, off = 0, len = 0;
  while (halcyn_emoji_scan(source, length, at, &off, &len)) {
    if (!put_text(dest, capacity, &used, source + at, (size_t)(off - at))) goto done;
    at = off + len;
    const int index = g_emoji_px > 0 ? sprite_for(source + off, len) : -1;
    // An emoji without a sprite keeps its original bytes.
    if (index < 0 || !g_emoji_sprites[(size_t)index].rendered) {
      if (!put_text(dest, capacity, &used, source + off, (size_t)len)) goto done;
      continue;
    }
    const uint32_t cp = g_emoji_sprites[(size_t)index].code_point;
    if (used + 3 > capacity - 1) goto done;
    // Three bytes encode 0x800 to 0xFFFF, so the sprite code points must stay in that range;
    // 0xE001 would become EE 80 81.
    dest[used++] = (char)(0xE0 | (cp >> 12));
    dest[used++] = (char)(0x80 | ((cp >> 6) & 0x3F));
    dest[used++] = (char)(0x80 | (cp & 0x3F));
  }
  put_text(dest, capacity, &used, source + at, (size_t)(length - at));
done:
  dest[used] = 0;
  return dest;
}

// The capacity is not passed: dest must hold kEmojiRestoreSize bytes.
void emoji_restore(const char* source, char* dest) {
  if (!dest) return;
  dest[0] = 0;
  if (!source) return;
  const size_t n = strlen(source);
  size_t used = 0, i = 0;
  while (i < n) {
    size_t step = (size_t)utf8_length((unsigned char)source[i]);
    if (step > n - i) step = 1;
    const char* piece = source + i;
    size_t piece_len = step;
    if (step == 3) {
      const unsigned char* s = reinterpret_cast<const unsigned char*>(piece);
      const uint32_t cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
      // Only code points already given to a sprite are replaced; other three-byte characters are
      // copied unchanged.
      if ((s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 && cp >= kEmojiFirstCodePoint &&
          cp < kEmojiFirstCodePoint + g_emoji_sprites.size()) {
        const std::string& seq = g_emoji_sprites[cp - kEmojiFirstCodePoint].sequence;
        piece = seq.data();
        piece_len = seq.size();
      }
    }
    // Stops before a piece that does not fit whole, so a sequence is never cut in the middle.
    if (used + piece_len > kEmojiRestoreSize - 1) break;
    memcpy(dest + used, piece, piece_len);
    used += piece_len;
    i += step;
  }
  dest[used] = 0;
}

// Restores the edited text and converts it again, so newly entered emoji take their display form
// while those already converted keep theirs.
int emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char plain[kEmojiRestoreSize], normal[kEmojiRestoreSize];
  emoji_restore(data->Buf, plain);
  emoji_display(plain, normal, sizeof normal);
  const int normal_len = (int)strlen(normal);
  if (strcmp(normal, data->Buf) == 0 || normal_len >= data->BufSize) return 0;
  int head = data->CursorPos > 0 ? data->CursorPos : 0;
  if (head > data->BufTextLen) head = data->BufTextLen;
  if (head > kEmojiRestoreSize - 1) head = kEmojiRestoreSize - 1;
  // The text before the cursor goes through the same conversion, and its new length is the new
  // cursor. With "hi " and a four-byte emoji before it, the cursor moves from 7 to 6 once the
  // emoji has a sprite.
  char prefix[kEmojiRestoreSize], prefix_plain[kEmojiRestoreSize], prefix_normal[kEmojiRestoreSize];
  memcpy(prefix, data->Buf, (size_t)head);
  prefix[head] = 0;
  emoji_restore(prefix, prefix_plain);
  emoji_display(prefix_plain, prefix_normal, sizeof prefix_normal);
  const int cursor = (int)strlen(prefix_normal);
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, normal);
  // Set last, because deleting and inserting move the cursor themselves.
  data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
  return 0;
}

void emoji_set_pixel_size(int px) { g_emoji_px = px; }
int emoji_pixel_size() { return g_emoji_px; }
bool emoji_atlas_dirty() { return g_emoji_atlas_dirty; }
int emoji_sprite_count() { return (int)g_emoji_sprites.size(); }
size_t emoji_sprite_bytes() { return g_emoji_sprite_bytes; }

void emoji_font_add_glyphs(ImFontAtlas* atlas, ImFont* font, float font_px) {
  const int px = (int)(font_px + 0.5f);
  g_emoji_px = px;
  // Sprites are redrawn only when the rounded size changes; the rectangles below are requested on
  // every call.
  if (px != g_rendered_px) {
    g_rendered_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& s : g_emoji_sprites) {
      // Past the byte limit a sprite loses its pixels but keeps its entry, so the later indices
      // still match their code points.
      if (g_emoji_sprite_bytes > kEmojiMaxSpriteBytes) {
        s.rendered = false;
        s.pixels.clear();
        continue;
      }
      render_into(&s, px);
    }
  }
  for (EmojiSprite& s : g_emoji_sprites) {
    s.glyph_rect = -1;
    if (!s.rendered || !atlas || !font) continue;
    // The advance leaves one pixel after the sprite, and the offset centres it in the line: a
    // height of 16 in a 20-pixel font moves it down by 2.
    s.glyph_rect = atlas->AddCustomRectFontGlyph(font, (ImWchar)s.code_point, s.width, s.height,
                                                 (float)s.width + 1, ImVec2(0, (font_px - (float)s.height) / 2));
  }
}

void emoji_font_upload(ImFontAtlas* atlas, ImFont* font) {
  g_emoji_atlas_dirty = false;
  if (!atlas) return;
  unsigned char* tex = nullptr;
  int tex_w = 0, tex_h = 0;
  // Builds the atlas if that has not happened yet, which gives the requested rectangles their
  // positions.
  atlas->GetTexDataAsRGBA32(&tex, &tex_w, &tex_h);
  if (!tex) return;
  for (const EmojiSprite& s : g_emoji_sprites) {
    if (s.glyph_rect < 0) continue;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.glyph_rect);
    if (!r->IsPacked()) continue;
    // Copied row by row because the atlas is wider than the sprite: in a 512-pixel-wide texture, a
    // rectangle at 10,4 starts at byte (4 * 512 + 10) * 4 = 8232.
    for (int y = 0; y < s.height; y++)
      memcpy(tex + ((size_t)(r->Y + y) * tex_w + r->X) * 4, s.pixels.data() + (size_t)y * s.width * 4,
             (size_t)s.width * 4);
    if (font) {
      // Marked as coloured so that the toolkit draws the sprite's own colours instead of tinting
      // it with the text colour.
      if (const ImFontGlyph* g = font->FindGlyphNoFallback((ImWchar)s.code_point))
        const_cast<ImFontGlyph*>(g)->Colored = 1;
    }
  }
}

void emoji_reset_for_test() {
  g_emoji_sprites.clear();
  g_emoji_lookup.clear();
  g_emoji_px = 0;
  g_emoji_sprite_bytes = 0;
  g_emoji_atlas_dirty = false;
  g_rendered_px = 0;
}
