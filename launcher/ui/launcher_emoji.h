// Emoji in launcher texts: each distinct emoji sequence is rasterised once
// into a sprite with its own private-use code point, and texts are shown in
// a display form where a sequence is that one character. The font set-up
// adds every sprite to the UI font as a coloured glyph. Dear ImGui here has
// 16-bit glyphs, so the code points start at U+E000 (at most 1024 of them,
// three UTF-8 bytes each); the display form never leaves the process.
// Process-wide sprite table of the launcher window; main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

constexpr uint32_t kEmojiFirstCodePoint = 0xE000;
constexpr int kEmojiMaxSprites = 1024;
constexpr size_t kEmojiMaxSpriteBytes = 0x7FFFFF;
constexpr int kEmojiRestoreSize = 1024;

// Writes the display form of `source` (at most capacity - 1 bytes,
// terminated); returns dest.
char* emoji_display(const char* source, char* dest, size_t capacity);
// Writes the plain UTF-8 form into a 1024-byte destination.
void emoji_restore(const char* source, char* dest);
// Installed with ImGuiInputTextFlags_CallbackEdit: keeps a field in display
// form while the user types or pastes; returns 0.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// Font set-up: the pixel size sprites are drawn at (0 or less: texts keep
// their emoji as plain characters).
void emoji_set_pixel_size(int px);
int emoji_pixel_size();
// Before the atlas is built: re-renders the sprites when the size changed
// and adds a glyph rectangle per drawn sprite to `font`.
void emoji_font_add_glyphs(ImFontAtlas* atlas, ImFont* font, float font_px);
// After the build: copies the sprites into the atlas image and marks their
// glyphs coloured. Clears the dirty flag.
void emoji_font_upload(ImFontAtlas* atlas, ImFont* font);
// A sprite was added since the last font build.
bool emoji_atlas_dirty();
int emoji_sprite_count();
size_t emoji_sprite_bytes();
// Forgets every sprite and the pixel size (tests).
void emoji_reset_for_test();
