// The visual kit over Dear ImGui 1.86. Sizes are logical pixels; the fonts
// are rasterised at the display scale and drawn at its inverse, so text
// stays sharp while layouts keep their logical sizes.
#include "launcher/ui/launcher_kit.h"

#include <SDL.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "launcher/social/halcyn_emoji.h"
#include "launcher/social/halcyn_emoji_flags.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_imgui.h"
#include "platform/files.h"

namespace {

// Inclusive first-last pairs ended by 0. ImGui keeps the pointer until the atlas is built, so the
// array must have static lifetime. The second pair takes in U+2026, the ellipsis elide_left needs.
const ImWchar kRanges[] = {0x20, 0xFF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// A font file read through the regular-file open (ImGui's own file load
// would block on a FIFO) and handed to the atlas, which frees the bytes
// with its allocator when it is cleared. A missing file is silent; anything
// else refused is named in one line. Null when nothing was added.
ImFont* font_add_file(ImFontAtlas* atlas, const char* path, float px, const ImFontConfig* cfg, const ImWchar* ranges) {
  if (!path || !path[0]) return nullptr;
  char why[4200];
  size_t size = 0;
  // Cleared first so that an ENOENT left by an earlier call cannot silence a different failure
  // here.
  errno = 0;
  uint8_t* data = ReadWholeFile(path, &size, why, sizeof why);
  if (!data) {
    if (errno != ENOENT) fprintf(stderr, "[hui] not read: %s\n", why);
    return nullptr;
  }
  // The atlas releases font data through ImGui's allocator while the file buffer belongs to free,
  // hence the copy. An empty file leaves this null and adds no font.
  void* owned = size ? IM_ALLOC(size) : nullptr;
  if (owned) memcpy(owned, data, size);
  free(data);
  if (!owned) return nullptr;
  // Works on a copy, so the caller's configuration can serve for several fonts.
  ImFontConfig c = *cfg;
  c.FontDataOwnedByAtlas = true;
  return atlas->AddFontFromMemoryTTF(owned, (int)size, px, &c, ranges);
}

// With merge set, the glyphs join the font added before instead of forming a new one; snap aligns
// them to whole pixels.
ImFontConfig font_config(bool merge, bool snap) {
  ImFontConfig c;
  c.OversampleH = 2;
  c.OversampleV = 2;
  c.MergeMode = merge;
  c.PixelSnapH = snap;
  return c;
}

// Fills a fresh style and installs it whole at the end, so nothing carries over from an earlier
// theme, and colours not set here keep ImGui's dark defaults. Sizes stay logical, unscaled.
void map_style(const LauncherTheme* t) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = ImVec2(t->space_l, t->space_l);
  style.WindowRounding = t->radius_l;
  style.ChildRounding = t->radius_l;
  style.FramePadding = ImVec2(t->space_m, t->space_s);
  style.ItemSpacing = ImVec2(t->space_m, t->space_s);
  style.FrameRounding = t->radius_s;
  style.GrabRounding = t->radius_s;
  style.ChildBorderSize = 1;
  style.FrameBorderSize = 1;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = theme_vec4(t->text);
  c[ImGuiCol_TextDisabled] = theme_vec4(t->text_muted);
  c[ImGuiCol_WindowBg] = theme_vec4(t->bg);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = theme_vec4(t->surface);
  c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = theme_vec4(t->border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = theme_vec4(t->control);
  for (ImGuiCol k : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                     ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
    c[k] = theme_vec4(t->control_hover);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = theme_vec4(t->accent);
  // The navigation cursor of newer toolkits is NavHighlight here; text links
  // take `highlight` straight from the theme (ui_text_link).
  c[ImGuiCol_NavHighlight] = theme_vec4(t->focus);
  ImGui::GetStyle() = style;
}

}  // namespace

// alpha_scale multiplies the theme colour's own alpha: 0.5 scaled by 0.1 gives 0.05.
ImU32 theme_u32(const LauncherColor& c, float alpha_scale) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

ImVec4 theme_vec4(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char* asset(const char* path) {
  // Four results can be held at once; the fifth call overwrites the first. The buffers and the
  // turn counter are shared without a lock, so calls must not overlap between threads.
  static char buffers[4][1024];
  static int turn = 0;
  char* out = buffers[turn];
  turn = (turn + 1) % 4;
  char rel[1024];
  snprintf(rel, sizeof rel, "%s", path ? path : "");
  for (char* c = rel; *c; c++)
    if (*c == '\\') *c = '/';
  // Setting bit 32 folds an ASCII letter to lower case, so "C:/x" and "c:/x" both count as
  // absolute. Each test guards the next, so a short string is not read past its end.
  const bool drive = ((rel[0] | 32) >= 'a' && (rel[0] | 32) <= 'z') && rel[1] == ':' && rel[2] == '/';
  if (rel[0] == '/' || drive) {
    snprintf(out, 1024, "%s", rel);
    return out;
  }
  // If SDL gives no base path this stays empty and the result is the relative path itself. The
  // string SDL returns has to be released with SDL_free.
  char base[1024] = "";
  if (char* sdl = SDL_GetBasePath()) {
    snprintf(base, sizeof base, "%s", sdl);
    SDL_free(sdl);
  }
  for (char* c = base; *c; c++)
    if (*c == '\\') *c = '/';
  const size_t n = strlen(base);
  // A separator is added only between two non-empty parts when the base does not already end in
  // one; an empty path yields the base directory alone.
  const bool slash = n && rel[0] && base[n - 1] != '/';
  // An over-long path is cut, never overrun.
  size_t k = n < 1023 ? n : 1023;
  memcpy(out, base, k);
  if (slash && k < 1023) out[k++] = '/';
  size_t r = strlen(rel);
  // Keeps the last byte for the terminator: with 1000 bytes already written, at most 23 more are
  // copied.
  if (r > 1023 - k) r = 1023 - k;
  memcpy(out + k, rel, r);
  out[k + r] = '\0';
  return out;
}

// Must run outside an ImGui frame, since the atlas is locked between NewFrame and Render. The base
// font goes in first because the Japanese and symbol fonts merge into it.
void apply_scale(const LauncherTheme* t, float scale, const char* base_font, const char* japanese_font,
                 const char* symbol_font, const char* emoji_font) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  // Also protects the division for FontGlobalScale below.
  if (scale <= 0) scale = 1;
  // With font_px 16 and scale 1.5 glyphs are rasterised at 24 pixels, and the global factor of
  // 1/1.5 brings them back to 16 logical pixels.
  const float px = t->font_px * scale;
  ImFontConfig base = font_config(false, false);
  ImFont* font = font_add_file(io.Fonts, base_font, px, &base, kRanges);
  // Merging needs an existing font, so ImGui's embedded one steps in when the base file cannot be
  // used.
  if (!font) {
    ImFontConfig builtin;
    builtin.SizePixels = px;
    io.Fonts->AddFontDefault(&builtin);
  }
  const ImFontConfig symbols = font_config(true, true);
  // Some 3,300 kana and kanji: rasterised without oversampling, which would
  // quadruple their share of the atlas and of its build at every start.
  ImFontConfig japanese = font_config(true, false);
  japanese.OversampleH = japanese.OversampleV = 1;
  font_add_file(io.Fonts, japanese_font, px, &japanese, io.Fonts->GetGlyphRangesJapanese());
  font_add_file(io.Fonts, symbol_font, px, &symbols, kSymbolRanges);
  // Emoji outlines lie above U+FFFF, out of reach of 16-bit glyphs: the
  // emoji font is resolved but not merged; colour sprites stand in for it.
  (void)emoji_font;
  ImFont* ui_font = io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0] : nullptr;
  // Additions to the atlas must precede Build, while packed positions and pixels exist only after
  // it, so the two emoji calls stand on either side and cannot be swapped.
  emoji_font_add_glyphs(io.Fonts, ui_font, px);
  io.Fonts->Build();
  emoji_font_upload(io.Fonts, ui_font);
  static bool logged = false;
  if (!logged) {
    logged = true;
    fprintf(stderr, "[hui] color emoji backend: %s; flags: %s\n", halcyn_emoji_backend_name(),
            halcyn_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  io.FontGlobalScale = 1.0f / scale;
  // With a renderer running, its texture still holds the old atlas and has to be replaced, or the
  // new glyph coordinates would sample the wrong pixels. Without one there is no texture to
  // replace.
  if (io.BackendRendererUserData) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  map_style(t);
}

void draw_crt_background(ImVec2 pos, ImVec2 size) {
  if (!g_th) return;
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  // Two vertical gradients meet here in bg_mid, so no seam shows: at height 600 the split lies 252
  // below the top.
  const float split = pos.y + size.y * 0.42f;
  const ImU32 bg = theme_u32(g_th->bg), mid = theme_u32(g_th->bg_mid);
  dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, split), bg, bg, mid, mid);
  dl->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(pos.x + size.x, pos.y + size.y), mid, mid, bg, bg);
  // The transparent end keeps the accent's colour and drops only its alpha, so the wash fades
  // without shifting in hue.
  const ImU32 wash = theme_u32(g_th->accent, 0.1f), clear = theme_u32(g_th->accent, 0.0f);
  const float wash_h = size.y < 90 ? size.y : 90;
  dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + wash_h), wash, wash, clear, clear);
  if (!g_th->scanlines) return;
  // Lines go to the foreground list and therefore cover the windows too, one unit high in every
  // three.
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  const ImU32 line = theme_u32(g_th->scanline);
  for (float y = pos.y; y < pos.y + size.y; y += 3)
    fg->AddRectFilled(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y + 1), line);
}

bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow) {
  const LauncherTheme* t = g_th;
  // The invisible button supplies the layout, click and focus, and the look is painted over its
  // rectangle afterwards. Disabling it stops clicks while the item keeps its space.
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool hovered = enabled && ImGui::IsItemHovered();
  const bool focused = ImGui::IsItemFocused();
  ImGui::EndDisabled();
  // Without a theme nothing is painted, but the button still answers clicks.
  if (!t) return clicked && enabled;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const ImVec2 ts = ImGui::CalcTextSize(label);
  // The arrow adds 21: a triangle 11 wide and a gap of 10. A label 79 wide thus makes a block of
  // 100, which starts 50 in on a button 200 wide.
  const float block = ts.x + (arrow ? 21.0f : 0.0f);
  const float left = a.x + (size.x - block) * 0.5f, cy = a.y + size.y * 0.5f;
  if (!enabled) {
    // Drawn as a plain control without the accent and its glow: a disabled
    // call to action must not look like one that can be pressed.
    dl->AddRectFilled(a, b, theme_u32(t->control), t->radius_s);
    dl->AddRect(a, b, theme_u32(t->border, 0.6f), t->radius_s, 0, 1.0f);
    if (focused)
      dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), theme_u32(t->focus, 0.5f), t->radius_s + 2, 0,
                  t->focus_w);
    const ImU32 ink = theme_u32(t->text_muted, 0.7f);
    if (arrow) dl->AddTriangleFilled(ImVec2(left, cy - 6.05f), ImVec2(left + 11, cy), ImVec2(left, cy + 6.05f), ink);
    dl->AddText(ImVec2(arrow ? left + 21 : left, cy - ts.y * 0.5f), ink, label);
    return false;
  }
  const float glow = hovered ? 0.16f : 0.10f;
  // Six stacked rectangles form the glow, from 12 units outside the button at a sixth of the
  // strength to 2 units at full strength. They overlap, so it brightens towards the edge.
  for (int k = 1; k <= 6; k++) {
    const float grow = (float)(14 - 2 * k);
    dl->AddRectFilled(ImVec2(a.x - grow, a.y - grow), ImVec2(b.x + grow, b.y + grow),
                      theme_u32(t->accent, glow * (float)k / 6.0f), t->radius_s + grow);
  }
  dl->AddRectFilled(a, b, theme_u32(t->accent_deep), t->radius_s);
  dl->PushClipRect(a, b, true);
  dl->AddRectFilledMultiColor(a, b, theme_u32(t->accent), theme_u32(t->accent), theme_u32(t->accent_deep),
                              theme_u32(t->accent_deep));
  dl->PopClipRect();
  dl->AddRect(a, b, theme_u32(t->accent, hovered ? 0.9f : 0.5f), t->radius_s, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), theme_u32(t->focus), t->radius_s + 2, 0,
                t->focus_w);
  if (arrow) {
    dl->AddTriangleFilled(ImVec2(left, cy - 6.05f), ImVec2(left + 11, cy), ImVec2(left, cy + 6.05f),
                          theme_u32(t->on_accent));
  }
  dl->AddText(ImVec2(arrow ? left + 21 : left, cy - ts.y * 0.5f), theme_u32(t->on_accent), label);
  return clicked && enabled;
}

// A muted line right-aligned to `right` just below `y`, kept inside the
// window; drawn without a layout item so the footer keeps its height.
void cta_reason_line(const LauncherTheme* t, const char* text, float right, float y) {
  if (!text || !text[0]) return;
  const ImVec2 size = ImGui::CalcTextSize(text);
  const ImVec2 origin = ImGui::GetWindowPos();
  const float bottom = origin.y + ImGui::GetWindowHeight();
  // Turns window coordinates into screen ones, which draw lists use, by adding the window origin
  // and taking off the scroll.
  float sy = origin.y + y - ImGui::GetScrollY() + 3;
  // Moves the line up when it would cross the bottom: in a window 100 high, a text 16 high with y
  // 90 would end at 109, so it is placed at 82.
  if (sy + size.y > bottom - 2) sy = bottom - 2 - size.y;
  ImGui::GetWindowDrawList()->AddText(ImVec2(origin.x + right - ImGui::GetScrollX() - size.x, sy),
                                      theme_u32(t->text), text);
}


void state_mark(bool ok, const LauncherTheme* t) {
  const float l = ImGui::GetTextLineHeight();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Maps fractions of a one-line square to screen positions, so the mark scales with the font; the
  // Dummy at the end claims exactly that square, which verdict_line counts on when centring.
  auto at = [&](float x, float y) { return ImVec2(o.x + x * l, o.y + y * l); };
  if (ok) {
    const ImVec2 pts[3] = {at(0.16f, 0.5f), at(0.4f, 0.76f), at(0.84f, 0.24f)};
    dl->AddPolyline(pts, 3, theme_u32(t->ok), 0, 2.0f);
  } else {
    dl->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), theme_u32(t->warn), 2.0f);
    dl->AddLine(at(0.78f, 0.26f), at(0.22f, 0.74f), theme_u32(t->warn), 2.0f);
  }
  ImGui::Dummy(ImVec2(l, l));
}

void eyebrow_tracked(const char* text) {
  if (!g_th || !text) return;
  const float l = ImGui::GetTextLineHeight();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 col = theme_u32(g_th->highlight);
  dl->AddRectFilled(ImVec2(o.x, o.y + 0.12f * l), ImVec2(o.x + 3, o.y + 0.9f * l), col, 1.5f);
  float x = o.x + 10;
  // Characters are drawn singly because the extra 2.2 after each one has to be added by hand. The
  // scan for the next character stops at the terminator, as a zero byte is no continuation byte.
  for (const char* c = text; *c;) {
    const char* next = c + 1;
    while ((*next & 0xC0) == 0x80) next++;  // one whole UTF-8 character at a time
    dl->AddText(ImVec2(x, o.y), col, c, next);
    x += ImGui::CalcTextSize(c, next).x + 2.2f;
    c = next;
  }
  ImGui::Dummy(ImVec2(x - o.x, l));
}

// Returns the length actually stored in out, so a result cut to fit the buffer still reports the
// right count.
size_t elide_left(const char* text, float max_width, char* out, size_t size) {
  if (!out || size == 0) return 0;
  if (!text) text = "";
  if (ImGui::CalcTextSize(text).x <= max_width) {
    snprintf(out, size, "%s", text);
    return strlen(out);
  }
  char candidate[320];
  // Drops one more leading character on each pass, so the first candidate that fits keeps the
  // longest tail. Each pass measures the text anew, which makes long strings costlier.
  for (const char* c = text + 1; *c; c++) {
    if ((*c & 0xC0) == 0x80) continue;  // never start inside a character
    snprintf(candidate, sizeof candidate, "%s%s", kEllipsis, c);
    if (ImGui::CalcTextSize(candidate).x <= max_width) {
      snprintf(out, size, "%s", candidate);
      return strlen(out);
    }
  }
  // Last resort when no tail fits: the ellipsis is returned even if it is itself wider than
  // max_width.
  snprintf(out, size, "%s", kEllipsis);
  return strlen(out);
}

ImVec2 image_fit_size(const LauncherTexture* t, float max_w, float max_h) {
  if (!t || !t->id || t->width <= 0 || t->height <= 0) return ImVec2(max_w, max_h);
  const float sx = max_w / (float)t->width, sy = max_h / (float)t->height;
  // The smaller factor keeps both sides within bounds: 640x480 into 320x320 has factors 0.5 and
  // 0.67 and becomes 320x240. Small pictures are enlarged in the same way.
  const float s = sx < sy ? sx : sy;
  return ImVec2((float)t->width * s, (float)t->height * s);
}

void image_fit(const LauncherTexture* t, float max_w, float max_h) {
  const ImVec2 size = image_fit_size(t, max_w, max_h);
  // A missing picture still takes up the full maximum size, so its place in the layout is held.
  if (t && t->id && t->width > 0 && t->height > 0) ImGui::Image((ImTextureID)(intptr_t)t->id, size);
  else ImGui::Dummy(size);
}

bool ui_text_link(const char* label) {
  const ImVec4 colour = g_th ? theme_vec4(g_th->highlight) : ImGui::GetStyleColorVec4(ImGuiCol_Text);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(label);
  ImGui::PopStyleColor();
  // The item queries here refer to the last item submitted, so no other widget may come between
  // the text and these lines.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::ColorConvertFloat4ToU32(colour), 1.0f);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // True on the mouse press, not the release; plain text takes no keyboard focus, so the link
  // answers to the mouse alone.
  return ImGui::IsItemClicked();
}

// The keys of the open auto-height groups (they nest only a few deep).
static ImGuiID s_auto_keys[8];
// Counts every open group, even past the eight stored keys, so that begin and end stay paired.
static int s_auto_depth = 0;

void ui_auto_child_begin(const char* id, float width, bool border) {
  // Key and storage are taken before BeginChild and so belong to the parent window; the end
  // function writes only after EndChild, when the parent is current again.
  const ImGuiID key = ImGui::GetID(id);
  const float last = ImGui::GetStateStorage()->GetFloat(key, 0.0f);
  if (s_auto_depth < 8) s_auto_keys[s_auto_depth] = key;
  s_auto_depth++;
  // On the first frame no height is known and 1 is passed, because a height of 0 would tell ImGui
  // to fill the remaining space.
  ImGui::BeginChild(id, ImVec2(width, last > 0 ? last : 1.0f), border, ImGuiWindowFlags_NoScrollbar);
}

void ui_auto_child_end() {
  // The height the content took this frame sizes the box on the next one.
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // Must be read while the child is still current. With the child's top at 100, content down to
  // 340 and padding 16, the next frame's height is 256.
  const float content = w->DC.CursorMaxPos.y - w->Pos.y + w->WindowPadding.y;
  ImGui::EndChild();
  // The depth is lowered before use, so it indexes the key its matching begin stored; an end
  // without a begin changes nothing.
  if (s_auto_depth > 0 && --s_auto_depth < 8) ImGui::GetStateStorage()->SetFloat(s_auto_keys[s_auto_depth], content);
}

void ui_nav_cursor_always_visible() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  // ImGui sets this internal flag again when the mouse is used, so a single call does not last.
  if (g) g->NavDisableHighlight = false;
}
