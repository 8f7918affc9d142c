// What only the content units share: the one way a lower layer hands a
// user-facing message back through the caller's buffer.
#pragma once
#include <cstddef>
#include <cstdio>

// Writes text into msg (truncated, only when a buffer was given) and
// returns false, so that every failing path is a single return.
inline bool cp_fail(char* msg, size_t msg_size, const char* text) {
  if (msg && msg_size) snprintf(msg, msg_size, "%s", text);
  return false;
}
