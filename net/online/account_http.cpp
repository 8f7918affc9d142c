// The sign-in worker's HTTP exchange: one POST per connection ("Connection:
// close"), 5 s send and receive limits, the reply read until the peer
// closes or 4,095 bytes arrived. A wss:// lobby means https with the
// lobby's certificate and host-name checks; plain http reaches loopback only.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/online/account_internal.h"
#include "net/online/lobby/lobby_internal.h"

// Tries the resolved addresses in order until one connects, sends head and body as one buffer,
// then splits the raw answer into a status number and body text. A negative result is one of the
// ACCOUNT_HTTP_ codes. The reply buffer is emptied first, so every early return leaves an empty
// string, and each return after a successful connect closes the stream before it.
int account_http_post(const AccountServer* server, const char* path, const char* body, char* reply, size_t size) {
  if (reply && size) reply[0] = 0;
  if (!server->tls && !lobby_host_is_loopback(server->host)) {
    fprintf(stderr, "hnet_account: refusing plain http to %s (only loopback may go unencrypted)\n", server->host);
    return ACCOUNT_HTTP_REFUSED_PLAIN;
  }
  hnet_os_startup();
  hnet_sockaddr_in addrs[8];
  int n = platform_tcp_resolve(server->host, (uint16_t)server->port, addrs, 8);
  if (n <= 0) return ACCOUNT_HTTP_NO_RESOLVE;
  HNetLobbyStream st;
  st.sock = HNET_INVALID_SOCKET;
  st.ssl = nullptr;
  int connected = 0;
  for (int i = 0; i < n && i < 8 && !connected; i++)
    connected = lobby_stream_open(&st, &addrs[i], server->host, server->tls, 5000,
                                  server->extra_ca[0] ? server->extra_ca : nullptr) == 0;
  if (!connected) return ACCOUNT_HTTP_NO_CONNECT;
  platform_socket_set_io_timeout(st.sock, 5000);
  char request[2048];
  size_t body_len = strlen(body);
  int head = snprintf(request, sizeof request,
                      "POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n"
                      "Connection: close\r\n\r\n",
                      path, server->host, server->port, body_len);
  // snprintf returns the length it wanted, so a cut head is caught here too. The >= keeps a byte
  // for the body's terminator: a 150-byte head allows a body of at most 1,897 bytes.
  if (head < 0 || (size_t)head + body_len >= sizeof request) {
    lobby_stream_close(&st);
    return ACCOUNT_HTTP_NO_SEND;
  }
  memcpy(request + head, body, body_len + 1);
  if (lobby_stream_send_all(&st, request, head + (int)body_len) != 0) {
    lobby_stream_close(&st);
    return ACCOUNT_HTTP_NO_SEND;
  }
  char in[4096];
  int fill = 0;
  while (fill < 4095) {
    int wb = 0;
    int got = lobby_stream_recv(&st, in + fill, 4095 - fill, &wb);
    if (got <= 0) break;
    fill += got;
  }
  lobby_stream_close(&st);
  in[fill] = 0;
  // "HTTP/1.1 200" is 12 characters with the status at offset 9, where atoi reads 200 and stops at
  // the next non-digit.
  if (fill < 12) return ACCOUNT_HTTP_SHORT;
  int status = atoi(in + 9);
  const char* text = strstr(in, "\r\n\r\n");
  // Without the blank line that ends the headers, the reply stays empty but the status is still
  // returned.
  if (reply && size) lobby_copy_cut(reply, size, text ? text + 4 : "");
  return status;
}
