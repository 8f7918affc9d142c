// libFuzzer target over the STUN answer parser: any datagram must be
// accepted or refused without reading outside it, and an accepted one must
// name an address and port the rules allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "net/online/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* d = (uint8_t*)malloc(size ? size : 1);  // exactly the input's size
  if (size) memcpy(d, data, size);
  // The transaction id is the datagram's own (when it has one), so the
  // attribute walk is reached; a fixed one covers the other-transaction path.
  uint8_t own[12] = {0}, fixed[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  if (size >= 20) memcpy(own, d + 8, 12);
  for (const uint8_t* tx : {own, fixed}) {
    uint32_t addr = 0;
    uint16_t port = 0;
    int r = hnet_stun_parse_binding_response_ex(d, size, tx, &addr, &port);
    if (r < -1 || r > 1) abort();
    if (r == 0 && (port == 0 || (addr >> 24) == 0 || (addr >> 24) > 223)) abort();
  }
  free(d);
  return 0;
}
