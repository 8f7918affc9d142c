// The port opener's HTTP client: one GET or SOAP POST at a time to the
// home router over a non-blocking TCP socket, driven by the opener's pump.
// The response is read into one 65,535-byte buffer until the body's
// Content-Length (or its last chunk) has arrived, the router closes, or the
// buffer is full. A chunked body is joined in place before it is read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "net/online/host_port.h"

// Carries one request from URL to parsed response: get or post_soap resets the client, writes the
// request text and starts the connection, and repeated hnet_http_pump calls then connect, send and
// receive until the state is done or failed. All progress is kept in HNetHttpClient, so a call
// returns whenever the socket would block and the next one resumes there. Before the first request
// the client's sock must be HNET_INVALID_SOCKET, since the reset closes any other value. The
// response buffer is kept between requests until hnet_http_free.
int hnet_http_split_url(const char* url, char* host, size_t host_size, uint16_t* port, char* path, size_t path_size) {
  if (!url || strncmp(url, "http://", 7) != 0) return 0;
  const char* h = url + 7;
  size_t hl = strcspn(h, ":/");
  if (hl == 0 || hl >= host_size || hl > 127) return 0;
  memcpy(host, h, hl);
  host[hl] = 0;
  const char* rest = h + hl;
  *port = 80;
  if (*rest == ':') {
    rest++;
    unsigned long v = 0;
    size_t digits = 0;
    while (rest[digits] >= '0' && rest[digits] <= '9' && digits < 6) v = v * 10 + (unsigned long)(rest[digits++] - '0');
    // The digit loop stops after six, so v stays at 999999 or less and cannot overflow. A seventh
    // digit, or other text after the number, is then refused because only "/" or the end may
    // follow.
    if (digits == 0 || v == 0 || v > 65535 || (rest[digits] && rest[digits] != '/')) return 0;
    *port = (uint16_t)v;
    rest += digits;
  }
  const char* p = *rest ? rest : "/";
  size_t pl = strlen(p);
  if (pl >= path_size || pl > 511) return 0;
  memcpy(path, p, pl + 1);
  return 1;
}

// A finished state and the response stay, so the status and body can still be read after closing;
// an unfinished request goes back to idle.
void hnet_http_close(HNetHttpClient* c) {
  if (c->sock != HNET_INVALID_SOCKET) platform_socket_close(c->sock);
  c->sock = HNET_INVALID_SOCKET;
  c->request[0] = 0;
  c->request_length = 0;
  if (c->state != HNET_HTTP_DONE && c->state != HNET_HTTP_FAILED) c->state = HNET_HTTP_IDLE;
}

void hnet_http_free(HNetHttpClient* c) {
  hnet_http_close(c);
  free(c->response);
  c->response = nullptr;
}

// Resets the client and connects; the request text is already in place.
static int http_start(HNetHttpClient* c, const char* host, uint16_t port, int timeout_ms) {
  hnet_sockaddr_in addr;
  if (hnet_os_resolve_sockaddr(host, port, &addr) != 0) return -1;
  // The extra byte holds the NUL that http_receive writes after the data even when the buffer is
  // full.
  if (!c->response) c->response = (char*)malloc(HNET_HTTP_RESPONSE_MAX + 1);
  if (!c->response) return -1;
  c->sock = platform_tcp_connect_begin(&addr);
  if (c->sock == HNET_INVALID_SOCKET) return -1;
  c->state = HNET_HTTP_CONNECTING;
  // One deadline covers connecting, sending and receiving together. A timeout of 0 or less expires
  // at once, so the next pump fails the request.
  c->deadline_ms = hnet_os_monotonic_ms() + (uint64_t)(timeout_ms > 0 ? timeout_ms : 0);
  return 0;
}

static void http_reset(HNetHttpClient* c) {
  if (c->sock != HNET_INVALID_SOCKET) platform_socket_close(c->sock);
  c->sock = HNET_INVALID_SOCKET;
  c->state = HNET_HTTP_IDLE;
  c->request[0] = 0;
  c->request_length = c->sent = c->received = c->content_length = c->header_end = 0;
  c->chunked = 0;
  c->status = 0;
  // Empties the text but keeps the allocation for the next request.
  if (c->response) c->response[0] = 0;
}

int hnet_http_get(HNetHttpClient* c, const char* url, int timeout_ms) {
  http_reset(c);
  char host[128], path[512];
  uint16_t port;
  if (!hnet_http_split_url(url, host, sizeof host, &port, path, sizeof path)) return -1;
  // "Connection: close" makes the router end the stream after its answer, which marks the end of a
  // body that has neither a length nor chunks.
  int n = snprintf(c->request, sizeof c->request,
                   "GET %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: halcyn-net\r\nAccept: text/xml\r\n"
                   "Connection: close\r\n\r\n",
                   path, host, (unsigned)port);
  // snprintf reports the length it wanted, so a request that was cut is refused instead of being
  // sent incomplete.
  if (n < 0 || (size_t)n >= sizeof c->request) return -1;
  c->request_length = (size_t)n;
  return http_start(c, host, port, timeout_ms);
}

int hnet_http_post_soap(HNetHttpClient* c, const char* url, const char* action, const char* body, int timeout_ms) {
  http_reset(c);
  char host[128], path[512];
  uint16_t port;
  if (!hnet_http_split_url(url, host, sizeof host, &port, path, sizeof path)) return -1;
  int n = snprintf(c->request, sizeof c->request,
                   "POST %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: halcyn-net\r\n"
                   "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"%s\"\r\nContent-Length: %u\r\n"
                   "Connection: close\r\n\r\n%s",
                   path, host, (unsigned)port, action, (unsigned)strlen(body), body);
  if (n < 0 || (size_t)n >= sizeof c->request) return -1;
  c->request_length = (size_t)n;
  return http_start(c, host, port, timeout_ms);
}

// Once the header block has ended: its Content-Length, matched in any case.
static void http_note_header(HNetHttpClient* c) {
  // The search relies on the NUL that http_receive puts after the bytes so far; until the blank
  // line arrives it finds nothing and is repeated after the next read.
  const char* end = strstr(c->response, "\r\n\r\n");
  if (!end) return;
  // The 4 skips the blank line's own characters: found at offset 120, the body starts at 124.
  c->header_end = (size_t)(end - c->response) + 4;
  c->content_length = 0;
  for (const char* line = c->response; line < end;) {
    const char* next = strstr(line, "\r\n");
    if (!next) break;
    if (strncasecmp(line, "content-length:", 15) == 0) c->content_length = strtoul(line + 15, nullptr, 10);
    if (strncasecmp(line, "transfer-encoding:", 18) == 0) {
      // Looks along the whole line, since the word may follow other codings as in "gzip, chunked";
      // the bound keeps a match from running past the line's end.
      for (const char* w = line + 18; w + 7 <= next; ++w)
        if (strncasecmp(w, "chunked", 7) == 0) c->chunked = 1;
    }
    line = next + 2;
  }
  if (c->chunked) c->content_length = 0;  // the chunks say where the body ends
}

// 1 once a chunked body has its last chunk.
static int http_chunks_done(const HNetHttpClient* c) {
  // The null output makes this a check only. Joining now would destroy the chunk sizes while more
  // data may still arrive.
  return hnet_hr_chunked_body(c->response + c->header_end, c->received - c->header_end, nullptr, nullptr) == 1;
}

static int http_complete(HNetHttpClient* c) {
  if (c->sock != HNET_INVALID_SOCKET) platform_socket_close(c->sock);
  c->sock = HNET_INVALID_SOCKET;
  int status = 0;
  const char* body = nullptr;
  size_t body_length = 0;
  if (c->chunked && c->header_end) {
    // Joined in place; a body cut before its last chunk is no answer.
    size_t joined = 0;
    char* start = c->response + c->header_end;
    if (hnet_hr_chunked_body(start, c->received - c->header_end, start, &joined) != 1)
      return c->state = HNET_HTTP_FAILED;
    // received shrinks to the joined size, so that hnet_http_body later splits off the right
    // length. The chunk sizes are gone after this, so the joining must happen once per response.
    c->received = c->header_end + joined;
  }
  if (hnet_hr_http_split(c->response, c->received, &status, &body, &body_length)) {
    c->status = status;
    return c->state = HNET_HTTP_DONE;
  }
  return c->state = HNET_HTTP_FAILED;
}

static int http_fail(HNetHttpClient* c) {
  if (c->sock != HNET_INVALID_SOCKET) platform_socket_close(c->sock);
  c->sock = HNET_INVALID_SOCKET;
  return c->state = HNET_HTTP_FAILED;
}

static int http_receive(HNetHttpClient* c) {
  for (;;) {
    if (c->received >= HNET_HTTP_RESPONSE_MAX) return http_complete(c);
    int would_block = 0;
    int n = platform_tcp_recv(c->sock, c->response + c->received, (int)(HNET_HTTP_RESPONSE_MAX - c->received),
                              &would_block);
    if (n < 0 && would_block) return c->state;
    // A connection error after the header block ends the response as a close would; before it
    // there is nothing to use.
    if (n < 0) return c->header_end ? http_complete(c) : http_fail(c);
    if (n == 0) return http_complete(c);
    c->received += (size_t)n;
    c->response[c->received] = 0;
    if (!c->header_end) http_note_header(c);
    // With the body at 124 and a length of 300, the response is complete at 424 bytes without
    // waiting for the router to close. The subtraction cannot wrap, as header_end lies within the
    // received bytes.
    if (c->header_end && c->content_length && c->received - c->header_end >= c->content_length) return http_complete(c);
    if (c->header_end && c->chunked && http_chunks_done(c)) return http_complete(c);
  }
}

int hnet_http_pump(HNetHttpClient* c) {
  if (c->state == HNET_HTTP_IDLE || c->state == HNET_HTTP_DONE || c->state == HNET_HTTP_FAILED) return c->state;
  // At the deadline a response whose headers are in is completed with what has arrived, though a
  // chunked one still needs its last chunk; anything earlier fails.
  if (hnet_os_monotonic_ms() >= c->deadline_ms) return c->header_end ? http_complete(c) : http_fail(c);
  if (c->state == HNET_HTTP_CONNECTING) {
    int rc = platform_tcp_connect_status(c->sock, 0);
    if (rc < 0) return http_fail(c);
    if (rc == 0) return c->state;
    c->state = HNET_HTTP_SENDING;
  }
  if (c->state == HNET_HTTP_SENDING) {
    // A send may take only part of the request, so sent remembers where the next round goes on.
    while (c->sent < c->request_length) {
      int would_block = 0;
      int n = platform_tcp_send(c->sock, c->request + c->sent, (int)(c->request_length - c->sent), &would_block);
      if (n < 0 && would_block) return c->state;
      if (n <= 0) return http_fail(c);
      c->sent += (size_t)n;
    }
    c->state = HNET_HTTP_RECEIVING;
  }
  // Each stage runs on into the next, so a quick router can be connected, asked and read in a
  // single call.
  return http_receive(c);
}

// The pointer leads into the client's own buffer and holds only until the next request or
// hnet_http_free. Without a done response it is an empty string, so callers can parse it without a
// null check.
const char* hnet_http_body(const HNetHttpClient* c) {
  if (c->state != HNET_HTTP_DONE || !c->response) return "";
  int status = 0;
  const char* body = nullptr;
  size_t body_length = 0;
  if (!hnet_hr_http_split(c->response, c->received, &status, &body, &body_length)) return "";
  return body;
}
