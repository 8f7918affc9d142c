// What only the content units share: the one way a lower layer hands a
// user-facing message back through the caller's buffer. Texts are cut with
// base/utf8.h's utf8_copy_text, which never splits a character.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"

// Writes text into msg (truncated, only when a buffer was given) and
// returns false, so that every failing path is a single return.
inline bool cp_fail(char* msg, size_t msg_size, const char* text) {
  if (msg && msg_size) snprintf(msg, msg_size, "%s", text);
  return false;
}
