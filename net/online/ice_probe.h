// Two small users of the ICE agent that the lobby client runs outside a
// match, each on its own agent: the round-trip probe ("HNETIR2" pings,
// one automatic TURN fallback after 3.5 s, best time kept) and the blob
// transfer ("HNETXF1": 1,024-byte chunks, cumulative acknowledgements, a
// 16 KiB window, retransmission after 200 ms). Both hand their agent's
// signals to the caller's callback and take the peer's through a push
// function. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/ice_agent.h"

struct HNetIceRtt {
  hnet_ice_agent* agent;  // owned
  HNetIceSignalFn fn;
  void* user;
  int prober;   // this side sends pings (the config's gather_now)
  int best_ms;  // -1 until measured
  int replies;
  uint64_t next_ping_ms;
  uint64_t start_ms;  // reset by the fallback
  int fallback_used;
  char path[16];  // "pending", a path kind, or "failed"
};

int hnet_ice_rtt_open(HNetIceRtt** out, const HNetIceConfig* config, HNetIceSignalFn fn, void* user);
void hnet_ice_rtt_push_signal(HNetIceRtt* probe, const HNetIceSignal* signal);
void hnet_ice_rtt_pump(HNetIceRtt* probe);
int hnet_ice_rtt_state(const HNetIceRtt* probe);
int hnet_ice_rtt_ms(const HNetIceRtt* probe);
int hnet_ice_rtt_samples(const HNetIceRtt* probe);
void hnet_ice_rtt_selected_path(const HNetIceRtt* probe, char* out, size_t size);
void hnet_ice_rtt_close(HNetIceRtt** probe);

constexpr int HNET_XFER_QUEUE = 16;
constexpr int HNET_XFER_DONE = 4;
constexpr size_t HNET_XFER_CHUNK = 1024;
constexpr uint64_t HNET_XFER_WINDOW = 16384;

struct HNetIceXferBlob {
  uint8_t* bytes;  // owned
  uint64_t length;
  uint32_t id;
  uint64_t acked;
  uint64_t next_offset;
  uint64_t last_send_ms;
  int sent;  // at least one DATA went out (an empty blob needs one)
};

struct HNetIceXferDone {
  uint8_t* bytes;  // owned
  uint64_t length;
};

struct HNetIceXfer {
  hnet_ice_agent* agent;  // owned
  HNetIceSignalFn fn;
  void* user;
  uint64_t open_ms;
  int failed;
  char fail_text[96];
  uint32_t next_id;
  HNetIceXferBlob queue[HNET_XFER_QUEUE];
  int queue_count;
  uint8_t* rx;  // owned
  uint64_t rx_total;
  uint64_t rx_got;
  uint32_t rx_id;
  int receiving;
  uint32_t done_id;  // the blob completed last (0: none) and its total
  uint64_t done_total;
  HNetIceXferDone done[HNET_XFER_DONE];
  int done_count;
  uint64_t max_total;  // 0: any total without the top bit; else the largest accepted
};

int hnet_ice_xfer_open(HNetIceXfer** out, const HNetIceConfig* config, HNetIceSignalFn fn, void* user);
void hnet_ice_xfer_push_signal(HNetIceXfer* xfer, const HNetIceSignal* signal);
void hnet_ice_xfer_pump(HNetIceXfer* xfer);
int hnet_ice_xfer_queue_blob(HNetIceXfer* xfer, uint8_t* bytes, uint64_t length);
int hnet_ice_xfer_send_idle(const HNetIceXfer* xfer);
int hnet_ice_xfer_take_blob(HNetIceXfer* xfer, uint8_t** bytes, uint64_t* length);
int hnet_ice_xfer_progress(const HNetIceXfer* xfer);
int hnet_ice_xfer_failed(const HNetIceXfer* xfer, char* out, size_t size);
void hnet_ice_xfer_path(const HNetIceXfer* xfer, char* out, size_t size);
int hnet_ice_xfer_state(const HNetIceXfer* xfer);
void hnet_ice_xfer_fail(HNetIceXfer* xfer, const char* text);
void hnet_ice_xfer_close(HNetIceXfer** xfer);
// The largest blob total the receiver accepts from now on (set between
// blobs; 0 restores the default rule). A larger announced total fails the
// transfer with "package too large" before anything is allocated.
void hnet_ice_xfer_set_max_total(HNetIceXfer* xfer, uint64_t max_total);

// Datagram builders shared with the tests: their lengths.
size_t hnet_ice_xfer_build_data(uint8_t* out, uint32_t id, uint64_t total, uint64_t offset, const uint8_t* chunk,
                                uint16_t chunk_len);
size_t hnet_ice_xfer_build_ack(uint8_t* out, uint32_t id, uint64_t received);
size_t hnet_ice_xfer_build_fail(uint8_t* out, const char* text);
