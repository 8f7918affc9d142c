// The byte stream under the lobby websocket: a TCP socket, and for wss://
// an OpenSSL session over it whose certificate chain is checked against the
// system store (plus one extra CA file a test may name) and whose
// certificate must carry the host the URL names.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>

#include "net/online/lobby/lobby_internal.h"

// Opens, reads, writes and closes the lobby's byte stream, either directly on a TCP socket or
// through a TLS session on top of it. Opening connects first and then runs the handshake if asked;
// afterwards a null session pointer is what sends each call down the plain path. Both paths report
// alike: a positive byte count, 0 for an orderly close, or -1 with a separate flag for
// would-block.
static void log_tls_failure(const char* host, const char* what, SSL* ssl) {
  char detail[256] = "";
  unsigned long e = ERR_get_error();
  if (e) ERR_error_string_n(e, detail, sizeof detail);
  long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
  // A certificate verdict replaces the queued error text, since it names the actual cause.
  if (verify != X509_V_OK) snprintf(detail, sizeof detail, "%s", X509_verify_cert_error_string(verify));
  fprintf(stderr, "hnet_lobby: TLS to %s failed (%s): %s\n", host, what, detail[0] ? detail : "no detail");
  ERR_clear_error();
}

static SSL* tls_begin(hnet_socket_t sock, const char* host, const char* extra_ca) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(ctx);
  if (extra_ca && extra_ca[0]) SSL_CTX_load_verify_locations(ctx, extra_ca, nullptr);
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the session keeps its own reference
  if (!ssl) return nullptr;
  uint32_t ip = 0;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // An IP literal is matched against the certificate's address entries. A name is checked as a
  // host name and also sent as SNI, which cannot carry addresses.
  int named = platform_ipv4_parse(host, &ip) == 0 ? X509_VERIFY_PARAM_set1_ip_asc(param, host)
                                                  : SSL_set1_host(ssl, host) && SSL_set_tlsext_host_name(ssl, host);
  if (!named || !SSL_set_fd(ssl, (int)sock) || SSL_connect(ssl) != 1) {
    log_tls_failure(host, named ? "handshake or certificate check" : "host name", ssl);
    // Frees the session only: SSL_set_fd leaves the socket's ownership with the caller, which
    // closes it.
    SSL_free(ssl);
    return nullptr;
  }
  return ssl;
}

int lobby_stream_open(HNetLobbyStream* st, const hnet_sockaddr_in* addr, const char* host, int tls, int timeout_ms,
                      const char* extra_ca) {
  st->ssl = nullptr;
  st->sock = platform_tcp_connect(addr, timeout_ms);
  if (st->sock == HNET_INVALID_SOCKET) return HNET_LOBBY_NO_CONNECT;
  if (!tls) return 0;
  // A server that never answers the handshake must not hold the program.
  platform_socket_set_io_timeout(st->sock, timeout_ms);
  st->ssl = tls_begin(st->sock, host, extra_ca);
  // The timeout is for the handshake alone, so it is reset before the stream is used.
  platform_socket_set_io_timeout(st->sock, 0);
  if (!st->ssl) {
    platform_socket_close(st->sock);
    st->sock = HNET_INVALID_SOCKET;
    return HNET_LOBBY_NO_CONNECT;
  }
  return 0;
}

// Maps an OpenSSL result onto the plain socket's convention.
static int tls_result(SSL* ssl, int n, int* would_block) {
  if (n > 0) return n;
  int err = SSL_get_error(ssl, n);
  // Emptied only after SSL_get_error, which consults this queue; leftovers would distort the next
  // call's result.
  ERR_clear_error();
  // Either direction can be wanted by a read or a write, so both mean try again later.
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
    if (would_block) *would_block = 1;
    return -1;
  }
  // Only the peer's TLS close notice gives 0; a connection that just drops gives -1.
  return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

int lobby_stream_send(void* user, const void* data, int length, int* would_block) {
  HNetLobbyStream* st = (HNetLobbyStream*)user;
  if (would_block) *would_block = 0;
  if (!st->ssl) return platform_tcp_send(st->sock, data, length, would_block);
  return tls_result((SSL*)st->ssl, SSL_write((SSL*)st->ssl, data, length), would_block);
}

int lobby_stream_recv(HNetLobbyStream* st, void* buf, int size, int* would_block) {
  if (would_block) *would_block = 0;
  if (!st->ssl) return platform_tcp_recv(st->sock, buf, size, would_block);
  return tls_result((SSL*)st->ssl, SSL_read((SSL*)st->ssl, buf, size), would_block);
}

// Repeats after partial writes: if 60 of 100 bytes go out, the next pass sends 40. Would-block
// counts as failure here, so it suits a blocking stream, and after -1 part of the data may already
// be sent.
int lobby_stream_send_all(HNetLobbyStream* st, const void* data, int length) {
  const char* p = (const char*)data;
  while (length > 0) {
    int n = lobby_stream_send(st, p, length, nullptr);
    if (n <= 0) return -1;
    p += n;
    length -= n;
  }
  return 0;
}

int lobby_stream_set_nonblocking(HNetLobbyStream* st) { return platform_socket_set_nonblocking(st->sock); }

// The session goes before the socket it runs on. Both fields are reset, so closing again does
// nothing.
void lobby_stream_close(HNetLobbyStream* st) {
  if (st->ssl) {
    SSL_free((SSL*)st->ssl);
    st->ssl = nullptr;
  }
  if (st->sock != HNET_INVALID_SOCKET) platform_socket_close(st->sock);
  st->sock = HNET_INVALID_SOCKET;
}
