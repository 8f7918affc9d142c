// libFuzzer target over the websocket frame reader alone: the first byte of
// the input sets how many bytes arrive per read, the rest is the server's
// stream, fed into the receive buffer as the connection does. The reader
// never grows the fill, hands on only valid UTF-8 text that fits the
// buffer, and every broken stream names a close code and a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "net/online/ws.h"

static int take_text(void*, const char* text, size_t length) {
  if (length > HNET_WS_MAX_RX_PAYLOAD || text[length] != '\0' || !utf8_valid(text, length)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = data[0] % 64 + 1;
  const uint8_t* stream = data + 1;
  size_t left = size - 1;
  uint8_t buf[HNET_WS_RX_SIZE];
  size_t fill = 0;
  while (left > 0) {
    size_t room = sizeof buf - fill;
    if (room == 0) break;  // the connection ends here: nothing more fits
    size_t n = step < left ? step : left;
    if (n > room) n = room;
    memcpy(buf + fill, stream, n);
    fill += n;
    stream += n;
    left -= n;
    const size_t before = fill;
    HNetWsFault fault;
    memset(&fault, 0, sizeof fault);
    const int r = hnet_ws_read_frames_checked(buf, &fill, take_text, nullptr, &fault);
    if (fill > before) abort();
    if (r == HNET_WS_READ_BROKEN) {
      if (fault.code < 1000 || fault.code > 1011 || !fault.why[0] || !memchr(fault.why, 0, sizeof fault.why))
        abort();
      break;
    }
    if (r == HNET_WS_READ_CLOSE) break;
    if (r != HNET_WS_READ_WAIT && r != HNET_WS_READ_STOPPED) abort();
  }
  return 0;
}
