// What only the content units share: the one way a lower layer hands a
// user-facing message back through the caller's buffer, and the cut of a
// text that never splits a UTF-8 character (the launcher draws what it gets).
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

// Writes text into msg (truncated, only when a buffer was given) and
// returns false, so that every failing path is a single return.
inline bool cp_fail(char* msg, size_t msg_size, const char* text) {
  if (msg && msg_size) snprintf(msg, msg_size, "%s", text);
  return false;
}

// Back to the last whole UTF-8 character at or before cut.
inline size_t cp_utf8_boundary(std::string_view text, size_t cut) {
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return cut;
}

// text into a fixed field of size bytes, NUL-terminated, cut at a
// character boundary when it does not fit.
inline void cp_copy_text(char* dst, size_t size, std::string_view text) {
  if (!size) return;
  const size_t n = text.size() < size ? text.size() : cp_utf8_boundary(text, size - 1);
  memcpy(dst, text.data(), n);
  dst[n] = 0;
}
template <size_t N>
void cp_copy_text(char (&dst)[N], std::string_view text) {
  cp_copy_text(dst, N, text);
}
