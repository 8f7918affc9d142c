// Operating-system randomness over getrandom(2), retrying short reads and
// interruptions.
#include "platform/random.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

// Calls getrandom until n bytes are in, as one call may return fewer. Up to 99 interruptions per
// fill are retried; the hundredth, like another error, fails it. The integer helpers' failure
// value 0 can also be a real draw.
int platform_random_bytes(void* buf, size_t n) {
  uint8_t* p = (uint8_t*)buf;
  size_t got = 0;
  int tries = 0;
  while (got < n) {
    ssize_t r = getrandom(p + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR && ++tries < 100) continue;
      memset(buf, 0, n);
      return -1;
    }
    got += (size_t)r;
  }
  return 0;
}

uint32_t platform_random_u32() {
  uint32_t v = 0;
  if (platform_random_bytes(&v, sizeof v) != 0) return 0;
  return v;
}

uint64_t platform_random_u64() {
  uint64_t v = 0;
  if (platform_random_bytes(&v, sizeof v) != 0) return 0;
  return v;
}
