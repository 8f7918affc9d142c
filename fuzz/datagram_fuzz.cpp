// libFuzzer target over the peer datagram decoder: any input must decode or
// be refused without reading outside it, and a datagram that decodes must
// keep every count inside its record's arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/proto.h"

static hnet_msg g_msg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so reads past it are caught.
  uint8_t* d = (uint8_t*)malloc(size ? size : 1);
  if (size) memcpy(d, data, size);
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1 && size >= 4) {
      // Second pass: the same bytes with a correct trailer, to get past the
      // checksum and exercise the per-type checks.
      uint32_t h = hnet_proto_checksum(d, size - 4);
      memcpy(d + size - 4, &h, 4);
    }
    uint32_t magic = size >= 4 ? (uint32_t)d[0] | d[1] << 8 | d[2] << 16 | (uint32_t)d[3] << 24 : 0;
    if (hnet_proto_decode(d, size, magic, &g_msg) == 0) {
      if (g_msg.row_count < 0 || g_msg.row_count > HNET_INPUT_MAX_ROWS) abort();
      if (g_msg.ack_count > HNET_ACK_MAX || g_msg.chunk_length > HNET_CHUNK_MAX) abort();
      if (g_msg.rb_row_count > HNET_SEAL_MAX_ROWS) abort();
      if (g_msg.modset_length > HNET_MODSET_MAX_TEXT) abort();
      for (int i = 0; i < g_msg.row_count; i++)
        if (g_msg.rows[i].length > HNET_INPUT_MAX_SAMPLE) abort();
    }
  }
  free(d);
  return 0;
}
