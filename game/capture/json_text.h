// JSON strings as the shell's logs and capture files write them: bytes below
// 0x20 as \u00XX, a quote or backslash behind a backslash, every other byte
// (UTF-8 included) as it is; a null text is the empty string.
#pragma once
#include <cstddef>
#include <cstdio>

// Writes the text quoted; false on a stream error.
bool sorvex_json_put(FILE* f, const char* text);
// Escapes into out (always terminated, never cut inside an escape) and stops
// adding once `stop` bytes are held; the length written.
size_t sorvex_json_escape(const char* text, char* out, size_t cap, size_t stop);
