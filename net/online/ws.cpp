// Websocket framing, send queue, handshake check and frame reader.
#include "net/online/ws.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sha1.h"
#include "base/utf8.h"

static const char WS_GUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

void hnet_sha1(const void* data, size_t length, uint8_t out[20]) { sha1_compute(data, length, out); }

int hnet_ws_base64(const uint8_t* data, size_t length, char* out, size_t out_size) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t need = (length + 2) / 3 * 4;
  if (!out || out_size < need + 1) return -1;
  size_t o = 0;
  for (size_t i = 0; i < length; i += 3) {
    uint32_t v = (uint32_t)data[i] << 16;
    if (i + 1 < length) v |= (uint32_t)data[i + 1] << 8;
    if (i + 2 < length) v |= data[i + 2];
    out[o++] = alphabet[(v >> 18) & 63];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = i + 1 < length ? alphabet[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < length ? alphabet[v & 63] : '=';
  }
  out[o] = 0;
  return (int)o;
}

int hnet_ws_make_key(char out[25]) {
  uint8_t raw[16];
  if (hnet_os_random_bytes(raw, sizeof raw) != 0) return -1;
  return hnet_ws_base64(raw, sizeof raw, out, 25) == 24 ? 0 : -1;
}

int hnet_ws_accept_key(const char* key, char out[29]) {
  if (!key || !out) return -1;
  char joined[128];
  size_t n = strlen(key) + sizeof WS_GUID - 1;
  if (n < 1 || n > 127) return -1;
  snprintf(joined, sizeof joined, "%s%s", key, WS_GUID);
  uint8_t digest[20];
  hnet_sha1(joined, n, digest);
  return hnet_ws_base64(digest, sizeof digest, out, 29) == 28 ? 0 : -1;
}

int hnet_ws_upgrade_request(const char* path, const char* host, int port, const char* key, char* out,
                            size_t out_size) {
  int n = snprintf(out, out_size,
                   "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                   path, host, port, key);
  return n < 0 || (size_t)n >= out_size ? -1 : n;
}

static size_t frame_header_size(size_t length, int masked) {
  return (length <= 125 ? 2 : 4) + (masked ? 4 : 0);
}

int hnet_ws_frame_text(const char* text, int masked, uint8_t* out, size_t out_size) {
  if (!text || !out) return -1;
  size_t length = strlen(text);
  if (length > HNET_WS_MAX_TEXT) return -1;
  size_t header = frame_header_size(length, masked);
  if (out_size < header + length) return -1;
  uint8_t mask_bit = masked ? 0x80 : 0;
  out[0] = 0x81;
  size_t p = 2;
  if (length <= 125) {
    out[1] = (uint8_t)(mask_bit | length);
  } else {
    out[1] = (uint8_t)(mask_bit | 126);
    out[2] = (uint8_t)(length >> 8);
    out[3] = (uint8_t)length;
    p = 4;
  }
  uint8_t key[4] = {0, 0, 0, 0};
  if (masked) {
    if (hnet_os_random_bytes(key, 4) != 0) return -1;
    memcpy(out + p, key, 4);
    p += 4;
  }
  for (size_t i = 0; i < length; i++) out[p + i] = (uint8_t)text[i] ^ key[i & 3];
  return (int)(header + length);
}

static uint64_t queue_cap(const HNetWsTxQueue* q) { return q->cap_limit ? q->cap_limit : HNET_WS_DEFAULT_CAP; }

uint64_t hnet_ws_tx_pending(const HNetWsTxQueue* q) { return q ? q->end - q->sent : 0; }

int hnet_ws_tx_queue_text(HNetWsTxQueue* q, const char* text, int masked) {
  if (!q || !text) return -1;
  size_t length = strlen(text);
  if (length > HNET_WS_MAX_TEXT) return -1;
  if (hnet_ws_tx_pending(q) + length + 8 > queue_cap(q)) return -2;
  uint64_t need = q->end - q->frames_done + length + 8;
  uint64_t capacity = q->capacity;
  if (!q->data) {
    capacity = need <= 4096 ? 4096 : 8192;
  }
  while (capacity < need) capacity *= 2;
  if (capacity != q->capacity || !q->data) {
    uint8_t* grown = (uint8_t*)realloc(q->data, capacity);
    if (!grown) return -3;
    q->data = grown;
    q->capacity = capacity;
  }
  // Compacting only now keeps a partly sent frame where the socket left it.
  if (q->frames_done > 0) {
    uint64_t shift = q->frames_done;
    memmove(q->data, q->data + shift, q->end - shift);
    q->end -= shift;
    q->sent -= shift;
    q->frames_done = 0;
  }
  int n = hnet_ws_frame_text(text, masked, q->data + q->end, q->capacity - q->end);
  if (n < 0) return -1;
  q->end += (uint64_t)n;
  q->frames_queued++;
  if (hnet_ws_tx_pending(q) > q->high_water) q->high_water = hnet_ws_tx_pending(q);
  return 0;
}

// Size of the frame that starts at p (its own header says).
static uint64_t queued_frame_size(const uint8_t* p) {
  uint64_t length = p[1] & 0x7f;
  uint64_t header = 2;
  if (length == 126) {
    length = ((uint64_t)p[2] << 8) | p[3];
    header = 4;
  }
  if (p[1] & 0x80) header += 4;
  return header + length;
}

int hnet_ws_tx_flush_to(HNetWsTxQueue* q, HNetWsSendFn send, void* user) {
  if (!q) return -1;
  while (q->sent < q->end) {
    int would_block = 0;
    uint64_t left = q->end - q->sent;
    int n = send(user, q->data + q->sent, left > 0x40000000u ? 0x40000000 : (int)left, &would_block);
    if (n < 0 && would_block) {
      q->would_blocks++;
      if (q->sent != q->frames_done) q->mid_frame_stalls++;
      return (int)(q->end - q->sent);
    }
    if (n <= 0) return -1;
    q->sent += (uint64_t)n;
    while (q->frames_done < q->end && q->frames_done + queued_frame_size(q->data + q->frames_done) <= q->sent) {
      q->frames_done += queued_frame_size(q->data + q->frames_done);
    }
  }
  q->end = q->sent = q->frames_done = 0;
  return 0;
}

static int socket_send(void* user, const void* data, int length, int* would_block) {
  return platform_tcp_send(*(const hnet_socket_t*)user, data, length, would_block);
}

int hnet_ws_tx_flush(HNetWsTxQueue* q, hnet_socket_t s) { return hnet_ws_tx_flush_to(q, socket_send, &s); }

void hnet_ws_tx_free(HNetWsTxQueue* q) {
  if (!q) return;
  uint64_t cap = q->cap_limit;
  free(q->data);
  memset(q, 0, sizeof *q);
  q->cap_limit = cap;
}

int hnet_ws_write_text(hnet_socket_t s, const char* text, int masked) {
  if (!text) return -1;
  uint8_t local[2048];
  size_t need = strlen(text) + 8;
  uint8_t* buf = need <= sizeof local ? local : (uint8_t*)malloc(need);
  if (!buf) return -1;
  int n = hnet_ws_frame_text(text, masked, buf, need <= sizeof local ? sizeof local : need);
  int rc = n < 0 ? -1 : 0;
  for (int off = 0; rc == 0 && off < n;) {
    int sent = platform_tcp_send(s, buf + off, n - off, nullptr);
    if (sent <= 0) rc = -1;
    else off += sent;
  }
  if (buf != local) free(buf);
  return rc;
}

// Case-blind match of a header name at the start of a line.
static int header_is(const char* line, const char* name) {
  size_t n = strlen(name);
  for (size_t i = 0; i < n; i++) {
    char a = line[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
    if (a != b) return 0;
  }
  return 1;
}

int hnet_ws_reply_check(const char* buf, size_t len, const char* key, size_t* header_len) {
  const char* end = (const char*)memmem(buf, len, "\r\n\r\n", 4);
  if (!end) return 0;
  size_t head = (size_t)(end - buf) + 4;
  if (header_len) *header_len = head;
  // Status line: "HTTP/1.x 101 ...".
  const char* sp = (const char*)memchr(buf, ' ', head);
  if (!sp || strncmp(buf, "HTTP/", 5) != 0 || sp + 4 > end || strncmp(sp + 1, "101", 3) != 0 ||
      (sp[4] != ' ' && sp[4] != '\r'))
    return -1;
  char expected[29];
  if (!key || hnet_ws_accept_key(key, expected) != 0) return -1;
  static const char name[] = "Sec-WebSocket-Accept:";
  for (const char* line = (const char*)memchr(buf, '\n', head); line && line < end; line = (const char*)memchr(line, '\n', (size_t)(end - line))) {
    line++;
    size_t rest = (size_t)(end - line);
    if (rest < sizeof name - 1 || !header_is(line, name)) continue;
    const char* v = line + sizeof name - 1;
    const char* eol = (const char*)memchr(v, '\r', (size_t)(end + 2 - v));
    while (v < eol && (*v == ' ' || *v == '\t')) v++;
    const char* ve = eol;
    while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t')) ve--;
    return (size_t)(ve - v) == 28 && memcmp(v, expected, 28) == 0 ? 1 : -1;
  }
  return -1;
}

// Records why the connection fails: the close code RFC 6455 gives for it
// and one line for the log.
static int fail(HNetWsFault* fault, int code, const char* why) {
  if (fault) {
    fault->code = code;
    snprintf(fault->why, sizeof fault->why, "%s", why);
  }
  return HNET_WS_READ_BROKEN;
}

// A close code a peer may send (RFC 6455 7.4): 1000-1003, 1007-1014 and
// 3000-4999; 1004-1006, 1015 and the rest are never on the wire.
static bool close_code_allowed(unsigned code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

int hnet_ws_read_frames(uint8_t* buf, size_t* fill, HNetWsTextFn fn, void* user) {
  return hnet_ws_read_frames_checked(buf, fill, fn, user, nullptr);
}

int hnet_ws_read_frames_checked(uint8_t* buf, size_t* fill, HNetWsTextFn fn, void* user, HNetWsFault* fault) {
  char text[HNET_WS_RX_SIZE + 1];
  if (fault) fault->code = 0, fault->why[0] = 0;
  for (;;) {
    size_t have = *fill;
    if (have < 2) return HNET_WS_READ_WAIT;
    uint8_t b0 = buf[0], b1 = buf[1];
    uint8_t opcode = b0 & 0x0f;
    const bool control = (opcode & 0x08) != 0;
    // No extension is ever negotiated, so a reserved bit is a protocol error.
    if (b0 & 0x70) return fail(fault, 1002, "a frame with reserved bits set (no extension was agreed)");
    if ((opcode >= 3 && opcode <= 7) || opcode >= 11) return fail(fault, 1002, "a frame with a reserved opcode");
    if (b1 & 0x80) return fail(fault, 1002, "a masked frame from the server");
    if (control && !(b0 & 0x80)) return fail(fault, 1002, "a fragmented control frame");
    if (control && (b1 & 0x7f) > 125) return fail(fault, 1002, "a control frame over 125 bytes");
    // This client takes neither 64-bit lengths nor fragmented messages.
    if ((b1 & 0x7f) == 127) return fail(fault, 1009, "a frame too large for this client");
    if (!(b0 & 0x80) || opcode == 0) return fail(fault, 1003, "a fragmented message, which this client does not take");
    size_t length = b1 & 0x7f, header = 2;
    if (length == 126) {
      if (have < 4) return HNET_WS_READ_WAIT;
      length = ((size_t)buf[2] << 8) | buf[3];
      header = 4;
    }
    if (header + length > HNET_WS_RX_SIZE) return fail(fault, 1009, "a frame too large for this client");
    if (have < header + length) return HNET_WS_READ_WAIT;
    const char* payload = reinterpret_cast<const char*>(buf + header);
    if (opcode == 1 && !utf8_valid(payload, length)) return fail(fault, 1007, "a text frame that is not valid UTF-8");
    if (opcode == 8) {
      if (length == 1) return fail(fault, 1002, "a close frame with a one-byte body");
      if (length >= 2 && !close_code_allowed(((unsigned)buf[header] << 8) | buf[header + 1]))
        return fail(fault, 1002, "a close frame with a code no peer may send");
      if (length > 2 && !utf8_valid(payload + 2, length - 2))
        return fail(fault, 1007, "a close reason that is not valid UTF-8");
    }
    int stop = 0;
    if (opcode == 1) {
      memcpy(text, payload, length);
      text[length] = 0;
      stop = fn ? fn(user, text, length) : 0;
    }
    memmove(buf, buf + header + length, have - header - length);
    *fill = have - header - length;
    if (opcode == 8) return HNET_WS_READ_CLOSE;
    if (stop) return HNET_WS_READ_STOPPED;
  }
}

int hnet_ws_frame_close(int code, int masked, uint8_t* out, size_t out_size) {
  if (!out || out_size < 8 || code < 1000 || code > 4999) return -1;
  uint8_t key[4] = {0, 0, 0, 0};
  if (masked && hnet_os_random_bytes(key, 4) != 0) return -1;
  out[0] = 0x88;
  out[1] = (uint8_t)((masked ? 0x80 : 0) | 2);
  size_t p = 2;
  if (masked) {
    memcpy(out + 2, key, 4);
    p = 6;
  }
  out[p] = (uint8_t)((code >> 8) ^ key[0]);
  out[p + 1] = (uint8_t)((code & 0xff) ^ key[1]);
  return (int)(p + 2);
}
