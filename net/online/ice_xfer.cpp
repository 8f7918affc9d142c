// Blob transfer over one ICE agent. Only the oldest queued blob is in
// flight: DATA chunks within a 16 KiB window past the cumulative ACK,
// rewound to the ACK after 200 ms without progress. The receiver takes
// chunks in order only and answers every DATA with its count. Every
// datagram is length-checked before a field is read.
#include <cstdlib>
#include <cstring>

#include "net/online/ice_probe.h"
#include "net/os.h"

namespace {

constexpr uint64_t kConnectMs = 25000;
constexpr uint64_t kRewindMs = 200;
const char kMagic[] = "HNETXF1";
constexpr size_t kHead = 8;  // magic and type
enum { kData = 1, kAck = 2, kFail = 3 };
// DATA: 8 head, 4 id, 8 total, 8 offset and 2 chunk length make 30. ACK: 8, 4 and 8 make 20. FAIL:
// 8 and one length byte make 9, then up to 80 text bytes. The builders and readers use these
// offsets as plain numbers, so they must change together.
constexpr size_t kDataHead = 30, kAckSize = 20, kFailHead = 9, kFailText = 80;

// Little-endian by shifts, so the bytes sent do not depend on the machine's byte order.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | p[i];
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

size_t put_head(uint8_t* out, uint8_t type) {
  memcpy(out, kMagic, 7);
  out[7] = type;
  return kHead;
}

void xfer_emit(void* user, const HNetIceSignal* s) {
  HNetIceXfer* x = (HNetIceXfer*)user;
  if (x->fn) x->fn(x->user, s);
}

// The first failure is kept: a later one does not replace its text. With failed set, the pump does
// nothing more.
void set_failed(HNetIceXfer* x, const char* text) {
  if (x->failed) return;
  x->failed = 1;
  if (!text || !text[0]) text = "transfer failed";
  size_t n = strnlen(text, sizeof x->fail_text - 1);
  memcpy(x->fail_text, text, n);
  x->fail_text[n] = 0;
}

// Frees rx, so code that hands the buffer on must null x->rx first, as on_data does.
void rx_reset(HNetIceXfer* x) {
  free(x->rx);
  x->rx = nullptr;
  x->rx_total = x->rx_got = 0;
  x->rx_id = 0;
  x->receiving = 0;
}

void send_ack(HNetIceXfer* x, uint32_t id, uint64_t got) {
  uint8_t d[kAckSize];
  size_t n = hnet_ice_xfer_build_ack(d, id, got);
  hnet_ice_agent_send(x->agent, d, n);
}

// The length byte comes from the peer, so it must fit both text and the datagram. If it does not,
// the failure still counts, with "peer failed" as its reason.
void on_fail(HNetIceXfer* x, const uint8_t* d, size_t n) {
  char text[kFailText + 1] = "";
  if (n > kHead) {
    size_t len = d[kHead];
    if (len <= kFailText && n >= kFailHead + len) {
      memcpy(text, d + kFailHead, len);
      text[len] = 0;
    }
  }
  set_failed(x, text[0] ? text : "peer failed");
}

void on_ack(HNetIceXfer* x, const uint8_t* d, size_t n) {
  if (n < kAckSize || !x->queue_count) return;
  HNetIceXferBlob& b = x->queue[0];
  uint32_t id = get32(d + 8);
  uint64_t got = get64(d + 12);
  // A late ACK for an earlier blob, one below the last count or one past the end changes nothing.
  if (id != b.id || got < b.acked || got > b.length) return;
  b.acked = got;
  // Keeps acked <= next_offset, so xfer_send does not start below what the peer already has.
  if (b.next_offset < got) b.next_offset = got;
  if (b.acked == b.length) {
    free(b.bytes);
    // The next blob moves to the front. b now names that slot, not the finished blob.
    memmove(&x->queue[0], &x->queue[1], (size_t)(x->queue_count - 1) * sizeof x->queue[0]);
    x->queue_count--;
    memset(&x->queue[x->queue_count], 0, sizeof x->queue[0]);
  }
}

void on_data(HNetIceXfer* x, const uint8_t* d, size_t n) {
  if (n < kDataHead) return;
  uint32_t id = get32(d + 8);
  uint64_t total = get64(d + 12);
  uint64_t offset = get64(d + 20);
  size_t chunk = (size_t)d[28] | (size_t)d[29] << 8;
  if (chunk > HNET_XFER_CHUNK || n < kDataHead + chunk) return;
  // max_total 0 means no configured limit. The test comes before malloc, as total is the peer's
  // number.
  if ((total >> 63) || (x->max_total && total > x->max_total)) {
    set_failed(x, "package too large");
    return;
  }
  // Ids start at 1 in open, so done_id 0 can mean that nothing has completed yet.
  if (x->done_id && id == x->done_id) {
    // A repeat of the blob just completed (its last ACKs were lost): say
    // so again instead of starting it over, or the sender would wait forever.
    send_ack(x, id, x->done_total);
    return;
  }
  if (!x->receiving || id != x->rx_id) {
    rx_reset(x);
    x->rx_id = id;
    x->rx_total = total;
    x->receiving = 1;
    if (total > 0) {
      x->rx = (uint8_t*)malloc((size_t)total);
      if (!x->rx) {
        set_failed(x, "out of memory");
        return;
      }
    }
  }
  // A chunk that comes twice or after a gap is not stored, but the ACK below still tells the
  // sender where to go on: with rx_got 2000, an offset of 3000 is answered with 2000.
  if (offset == x->rx_got) {
    // rx_got never exceeds rx_total, so the subtraction cannot wrap. This test is what bounds the
    // memcpy.
    if (chunk > x->rx_total - x->rx_got) {
      set_failed(x, "chunk overrun");
      return;
    }
    if (chunk) memcpy(x->rx + x->rx_got, d + kDataHead, chunk);
    x->rx_got += chunk;
  }
  send_ack(x, x->rx_id, x->rx_got);
  if (x->rx_got == x->rx_total) {
    x->done_id = x->rx_id;
    x->done_total = x->rx_total;
    if (x->done_count < HNET_XFER_DONE) {
      x->done[x->done_count++] = {x->rx, x->rx_total};
      // The done list owns the bytes now; nulling rx keeps rx_reset from freeing them.
      x->rx = nullptr;
    }
    rx_reset(x);
  }
}

void xfer_read(HNetIceXfer* x) {
  uint8_t d[2048];
  uint64_t len = 0;
  // failed is tested each round because a handler may set it.
  while (!x->failed && hnet_ice_agent_recv(x->agent, d, sizeof d, &len) == 0) {
    size_t n = (size_t)len;
    if (n <= 7 || memcmp(d, kMagic, 7) != 0 || n < kHead) continue;
    switch (d[7]) {
      case kFail: on_fail(x, d, n); break;
      case kAck: on_ack(x, d, n); break;
      case kData: on_data(x, d, n); break;
      default: break;
    }
  }
}

void xfer_send(HNetIceXfer* x, uint64_t now) {
  if (!x->queue_count) return;
  HNetIceXferBlob& b = x->queue[0];
  uint64_t off = b.next_offset;
  // True from 200 ms after the last DATA. With acked 4096 and next_offset 12288, off then drops to
  // 4096 and the unacknowledged part is sent again.
  bool stale = now - b.last_send_ms > kRewindMs - 1;
  if (off > b.acked + HNET_XFER_WINDOW || (stale && off > b.acked)) off = b.acked;
  uint8_t d[kDataHead + HNET_XFER_CHUNK];
  if (b.length == 0) {
    // An empty blob still needs one DATA for the receiver to complete it.
    if (!b.sent || stale) {
      hnet_ice_agent_send(x->agent, d, hnet_ice_xfer_build_data(d, b.id, 0, 0, nullptr, 0));
      b.sent = 1;
      b.last_send_ms = now;
    }
    return;
  }
  while (off < b.length && off < b.acked + HNET_XFER_WINDOW) {
    uint64_t left = b.length - off;
    uint16_t chunk = (uint16_t)(left < HNET_XFER_CHUNK ? left : HNET_XFER_CHUNK);
    hnet_ice_agent_send(x->agent, d, hnet_ice_xfer_build_data(d, b.id, b.length, off, b.bytes + off, chunk));
    b.sent = 1;
    b.last_send_ms = now;
    off += chunk;
  }
  b.next_offset = off;
}

}  // namespace

// out must hold kDataHead + chunk_len bytes. chunk may be null when chunk_len is 0, as for an
// empty blob.
size_t hnet_ice_xfer_build_data(uint8_t* out, uint32_t id, uint64_t total, uint64_t offset, const uint8_t* chunk,
                                uint16_t chunk_len) {
  put_head(out, kData);
  put32(out + 8, id);
  put64(out + 12, total);
  put64(out + 20, offset);
  out[28] = (uint8_t)chunk_len;
  out[29] = (uint8_t)(chunk_len >> 8);
  if (chunk_len) memcpy(out + kDataHead, chunk, chunk_len);
  return kDataHead + chunk_len;
}

size_t hnet_ice_xfer_build_ack(uint8_t* out, uint32_t id, uint64_t received) {
  put_head(out, kAck);
  put32(out + 8, id);
  put64(out + 12, received);
  return kAckSize;
}

size_t hnet_ice_xfer_build_fail(uint8_t* out, const char* text) {
  put_head(out, kFail);
  // Cut to 80 bytes, so the length fits its one byte and out needs at most 89.
  size_t len = text ? strnlen(text, kFailText) : 0;
  out[8] = (uint8_t)len;
  if (len) memcpy(out + kFailHead, text, len);
  return kFailHead + len;
}

int hnet_ice_xfer_open(HNetIceXfer** out, const HNetIceConfig* config, HNetIceSignalFn fn, void* user) {
  if (!out || !config) return -1;
  *out = nullptr;
  HNetIceXfer* x = (HNetIceXfer*)calloc(1, sizeof(HNetIceXfer));
  if (!x) return -1;
  x->fn = fn;
  x->user = user;
  x->next_id = 1;
  x->agent = hnet_ice_agent_create(config, xfer_emit, x);
  if (!x->agent || hnet_ice_agent_start_gathering(x->agent) != 0) {
    hnet_ice_agent_destroy(x->agent);
    free(x);
    return -1;
  }
  x->open_ms = hnet_os_monotonic_ms();
  *out = x;
  return 0;
}

void hnet_ice_xfer_push_signal(HNetIceXfer* x, const HNetIceSignal* s) {
  if (x) hnet_ice_agent_push_signal(x->agent, s);
}

void hnet_ice_xfer_pump(HNetIceXfer* x) {
  if (!x || x->failed) return;
  hnet_ice_agent_poll(x->agent);
  int state = hnet_ice_agent_state(x->agent);
  uint64_t now = hnet_os_monotonic_ms();
  if (state == HNET_ICE_FAILED) {
    set_failed(x, "ICE failed");
    return;
  }
  if (state != HNET_ICE_CONNECTED && state != HNET_ICE_COMPLETED) {
    if (now - x->open_ms >= kConnectMs) set_failed(x, "ICE connect timed out");
    return;
  }
  // Reading first lets fresh ACKs open the window for the send in the same pump.
  xfer_read(x);
  if (!x->failed) xfer_send(x, now);
}

// Takes bytes over in every case: a refused blob is freed here, so the caller must not use or free
// it after -1. The pointer must come from malloc.
int hnet_ice_xfer_queue_blob(HNetIceXfer* x, uint8_t* bytes, uint64_t length) {
  if (!x || x->failed || x->queue_count >= HNET_XFER_QUEUE || (!bytes && length)) {
    free(bytes);
    return -1;
  }
  HNetIceXferBlob& b = x->queue[x->queue_count++];
  memset(&b, 0, sizeof b);
  b.bytes = bytes;
  b.length = length;
  b.id = x->next_id++;
  return 0;
}

// A blob leaves the queue only when it is acknowledged in full, so a blob that is sent but not
// confirmed still counts as work.
int hnet_ice_xfer_send_idle(const HNetIceXfer* x) { return !x || x->queue_count == 0; }

// Oldest first. The caller now owns the bytes and must free them. An empty blob gives 1 with a
// null pointer and length 0.
int hnet_ice_xfer_take_blob(HNetIceXfer* x, uint8_t** bytes, uint64_t* length) {
  if (!x || !bytes || !length || !x->done_count) return 0;
  *bytes = x->done[0].bytes;
  *length = x->done[0].length;
  memmove(&x->done[0], &x->done[1], (size_t)(x->done_count - 1) * sizeof x->done[0]);
  x->done_count--;
  x->done[x->done_count] = {nullptr, 0};
  return 1;
}

// Percent of the blob being received, else of the one being sent: 300 of 1200 bytes gives 25. It
// is -2 after a failure, -1 with nothing to show, and 0 when only finished blobs wait to be taken.
int hnet_ice_xfer_progress(const HNetIceXfer* x) {
  if (!x) return -1;
  if (x->failed) return -2;
  if (x->receiving && x->rx_total) return (int)(x->rx_got * 100 / x->rx_total);
  if (!x->queue_count) return x->done_count ? 0 : -1;
  const HNetIceXferBlob& b = x->queue[0];
  return b.length ? (int)(b.acked * 100 / b.length) : 0;
}

int hnet_ice_xfer_failed(const HNetIceXfer* x, char* out, size_t size) {
  if (!x || !x->failed) return 0;
  if (out && size) {
    size_t n = strnlen(x->fail_text, size - 1);
    memcpy(out, x->fail_text, n);
    out[n] = 0;
  }
  return 1;
}

void hnet_ice_xfer_path(const HNetIceXfer* x, char* out, size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  if (x && x->agent) hnet_ice_agent_selected_info(x->agent, out, size, nullptr, 0, nullptr, 0);
  if (!out[0]) {
    size_t n = strnlen("unknown", size - 1);
    memcpy(out, "unknown", n);
    out[n] = 0;
  }
}

int hnet_ice_xfer_state(const HNetIceXfer* x) { return x ? hnet_ice_agent_state(x->agent) : 0; }

void hnet_ice_xfer_fail(HNetIceXfer* x, const char* text) {
  if (!x || x->failed) return;
  set_failed(x, text);
  // Sent once and right here, since the pump stops at failed. fail_text already holds the cut
  // text, or the default when none was given.
  uint8_t d[kFailHead + kFailText];
  hnet_ice_agent_send(x->agent, d, hnet_ice_xfer_build_fail(d, x->fail_text));
}

void hnet_ice_xfer_set_max_total(HNetIceXfer* x, uint64_t max_total) {
  if (x) x->max_total = max_total;
}

void hnet_ice_xfer_close(HNetIceXfer** px) {
  if (!px || !*px) return;
  HNetIceXfer* x = *px;
  // The agent goes first: it was given x for its callback, so x must outlive it.
  hnet_ice_agent_destroy(x->agent);
  for (int i = 0; i < x->queue_count; i++) free(x->queue[i].bytes);
  for (int i = 0; i < x->done_count; i++) free(x->done[i].bytes);
  free(x->rx);
  free(x);
  *px = nullptr;
}
