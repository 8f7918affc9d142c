// libFuzzer target over what the lobby server's bytes reach: the upgrade
// reply check, the frame reader and the message dispatcher. Each input is
// taken three ways; nothing may read outside it, and the reader must leave
// a fill no larger than what it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/online/lobby/lobby_internal.h"
#include "net/online/ws.h"

static int dispatch(void*, const char* text, size_t length) {
  lobby_handle_server_json(text, length);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reply check reads a NUL-terminated buffer of the handshake's size.
  if (size < HNET_WS_RX_SIZE) {
    char* reply = (char*)malloc(size + 1);
    memcpy(reply, data, size);
    reply[size] = 0;
    size_t head = 0;
    int r = hnet_ws_reply_check(reply, size, "dGhlIHNhbXBsZSBub25jZQ==", &head);
    if (r < -1 || r > 1 || (r == 1 && head > size)) abort();
    free(reply);
  }
  uint8_t buf[HNET_WS_RX_SIZE];
  size_t take = size < sizeof buf ? size : sizeof buf;
  memcpy(buf, data, take);
  size_t fill = take;
  hnet_ws_read_frames(buf, &fill, dispatch, nullptr);
  if (fill > take) abort();
  char* text = (char*)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = 0;
  lobby_handle_server_json(text, size);
  free(text);
  hnet_lobby_disconnect();
  return 0;
}
