// What the account client's own files share: the HTTP exchange of the
// worker, over plain TCP to loopback or TLS for a wss:// lobby.
#pragma once
#include <cstddef>

struct AccountServer {
  char host[192];
  int port;
  int tls;
  char extra_ca[512];
};

enum {
  ACCOUNT_HTTP_NO_RESOLVE = -1,
  ACCOUNT_HTTP_NO_CONNECT = -2,  // also a failed TLS handshake
  ACCOUNT_HTTP_NO_SEND = -3,
  ACCOUNT_HTTP_SHORT = -4,
  ACCOUNT_HTTP_REFUSED_PLAIN = -5,  // plain http to a host that is not loopback: nothing sent
};

// POSTs body to path: the HTTP status, or one of the codes above. The
// reply body is copied into reply (cut to its size).
int account_http_post(const AccountServer* server, const char* path, const char* body, char* reply, size_t size);
