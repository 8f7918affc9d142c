// The flag sprite sheet: one image of 26 x 26 cells, the cell in row r and
// column c the flag of the letters ('A' + r, 'A' + c). It draws country
// flags (pairs of regional indicators) scaled to the wanted pixel size.
// One process-wide sheet, replaced by the next successful load.
#pragma once
#include "launcher/social/halcyn_emoji.h"

// 1 when the image (both sides multiples of 26, at least 26) was loaded; a
// refused image keeps the previous sheet.
int halcyn_emoji_flags_load(const char* path);
int halcyn_emoji_flags_available();
// 1 when the sheet's cell for the pair holds any pixel (letters in either case).
int halcyn_emoji_flags_has(char first, char second);
// 1 and the capital letters when the sequence is exactly two regional indicators.
int halcyn_emoji_flags_code(const char* sequence, int length, char* first, char* second);
// 1 with the flag scaled to `pixel_size` high (box-averaged, straight alpha).
int halcyn_emoji_flags_render(char first, char second, int pixel_size, HalcynEmojiImage* image);
// Forgets the sheet (tests).
void halcyn_emoji_flags_unload();
