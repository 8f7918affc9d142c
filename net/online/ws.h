// Websocket client layer of the lobby connection (RFC 6455, client side):
// the upgrade request and the check of the server's reply, masked text
// frames, the send queue that outlives a socket that would block, the
// reader that cuts received bytes into frames, and the SHA-1 and accept
// key the handshake needs. The TCP connection, its TLS and the messages
// themselves belong to the lobby client (net/online/lobby/lobby.*).
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/os.h"

constexpr size_t HNET_WS_MAX_TEXT = 65535;
constexpr uint64_t HNET_WS_DEFAULT_CAP = 262144;
// Receive buffers of the connection: the handshake reply and the frames.
constexpr size_t HNET_WS_RX_SIZE = 4096;
constexpr size_t HNET_WS_MAX_RX_PAYLOAD = HNET_WS_RX_SIZE - 4;

struct HNetWsTxQueue {
  uint8_t* data;
  uint64_t end;
  uint64_t sent;
  uint64_t frames_done;
  uint64_t capacity;
  uint64_t cap_limit;  // 0: HNET_WS_DEFAULT_CAP; survives hnet_ws_tx_free
  uint64_t frames_queued;
  uint64_t would_blocks;
  uint64_t mid_frame_stalls;
  uint64_t high_water;
};

// Where a flush sends: bytes taken, or -1 (*would_block 1 when the stream
// cannot take anything now). Plain sockets and TLS streams both fit.
typedef int (*HNetWsSendFn)(void* user, const void* data, int length, int* would_block);

int hnet_ws_frame_text(const char* text, int masked, uint8_t* out, size_t out_size);
int hnet_ws_tx_queue_text(HNetWsTxQueue* q, const char* text, int masked);
int hnet_ws_tx_flush(HNetWsTxQueue* q, hnet_socket_t s);
int hnet_ws_tx_flush_to(HNetWsTxQueue* q, HNetWsSendFn send, void* user);
uint64_t hnet_ws_tx_pending(const HNetWsTxQueue* q);
void hnet_ws_tx_free(HNetWsTxQueue* q);
int hnet_ws_write_text(hnet_socket_t s, const char* text, int masked);
int hnet_ws_accept_key(const char* key, char out[29]);
void hnet_sha1(const void* data, size_t length, uint8_t out[20]);

// Standard Base64 of length bytes into out (NUL-terminated): the text length,
// or -1 when out_size cannot hold it.
int hnet_ws_base64(const uint8_t* data, size_t length, char* out, size_t out_size);
// A fresh request key: 16 random bytes in Base64 (24 characters). 0 or -1.
int hnet_ws_make_key(char out[25]);
// The upgrade request text into out: its length, or -1 when it does not fit.
int hnet_ws_upgrade_request(const char* path, const char* host, int port, const char* key, char* out, size_t out_size);

// The server's reply held in buf (len bytes, NUL-terminated): 0 while the
// blank line has not arrived, 1 accepted (*header_len = bytes up to and
// including the blank line), -1 refused (status other than 101, or a
// missing or wrong Sec-WebSocket-Accept).
int hnet_ws_reply_check(const char* buf, size_t len, const char* key, size_t* header_len);

// One received text message, NUL-terminated; non-zero stops the reader.
typedef int (*HNetWsTextFn)(void* user, const char* text, size_t length);

enum HNetWsReadResult {
  HNET_WS_READ_WAIT = 0,     // every complete frame handled; the rest waits
  HNET_WS_READ_STOPPED = 1,  // the handler asked to stop
  HNET_WS_READ_CLOSE = 2,    // a close frame: end the connection
  HNET_WS_READ_BROKEN = -1,  // a frame this client must not accept: end the connection
};
// Handles every complete frame at the start of buf and removes it. What
// RFC 6455 says must fail the connection does (reserved bits or opcodes, a
// masked frame, a control frame over 125 bytes or fragmented, a text frame
// or close reason that is not UTF-8, a close code no peer may send), and so
// do what this client does not take (a 64-bit length, a fragmented message,
// a frame that can never fit the receive buffer); pings are not answered.
int hnet_ws_read_frames(uint8_t* buf, size_t* fill, HNetWsTextFn fn, void* user);
// Why a read failed the connection: the close code to send and one line.
struct HNetWsFault {
  int code;  // 1002 protocol error, 1003 unacceptable data, 1007 not UTF-8, 1009 too big
  char why[96];
};
// The same reader, filling *fault (when given) on HNET_WS_READ_BROKEN.
int hnet_ws_read_frames_checked(uint8_t* buf, size_t* fill, HNetWsTextFn fn, void* user, HNetWsFault* fault);
// A close frame carrying `code` into out (at least 8 bytes): its length, or -1.
int hnet_ws_frame_close(int code, int masked, uint8_t* out, size_t out_size);
