// Link simulator: delays and drops datagrams on this side's receive path
// for playing under bad network conditions, switched on by HNET_SIM_*
// environment variables read once per transport start. The queue is
// allocated at creation, sized for the configured hold (a state transfer
// keeps a whole window in flight, sent again after each time-out); nothing
// is allocated per datagram.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/os.h"

// The least queue: a pump that comes late takes everything that arrived
// since in one go, and a delay-mode peer repeats its confirms every 4 ms.
constexpr int HNET_NETSIM_QUEUE = 4096;
constexpr uint32_t HNET_NETSIM_QUEUE_STEP = 256;     // more entries for each further step of hold
constexpr uint32_t HNET_NETSIM_QUEUE_STEP_MS = 10;
constexpr uint32_t HNET_NETSIM_QUEUE_MAX = 16384;    // about 20 MB; longer holds overflow and say so
// Datagrams one receive reads from the socket into the queue at most: more
// than the socket holds at once (about 630 small ones in its 512 KB), so a
// late pump still takes everything that waited, but a reader starved while
// it reads (a hub relays each one it takes) stops rather than fill the queue
// from senders that keep up with it; the rest waits in the socket.
constexpr uint32_t HNET_NETSIM_READ_BURST = 1024;
constexpr uint32_t HNET_NETSIM_MAX_LATENCY_MS = 2000;
constexpr uint32_t HNET_NETSIM_MAX_LOSS_PCT = 90;
constexpr uint32_t HNET_NETSIM_DEFAULT_SEED = 0x5EED1234u;
constexpr uint64_t HNET_NETSIM_REPORT_MS = 10000;

struct hnet_netsim_entry {
  uint8_t data[1200];
  uint64_t length;
  uint64_t due;
  hnet_sockaddr_in sender;
  int32_t used;
};

struct hnet_netsim {
  hnet_netsim_entry* queue;  // `capacity` entries
  uint32_t* order;           // numbers of the held entries, oldest first (`queued` of them)
  uint32_t* spare;           // numbers of the free entries, a stack (`capacity - queued`)
  uint32_t capacity;
  uint32_t read_burst;  // HNET_NETSIM_READ_BURST
  uint32_t latency;
  uint32_t jitter;
  uint32_t loss;
  uint32_t rng;
  uint64_t next_report;
  uint64_t held;
  uint64_t overflow;
  uint64_t dropped;
  uint32_t queued;
  uint32_t peak;
};

// The four settings as read from the environment (valid: a digit was read).
struct hnet_netsim_settings {
  int latency_valid, jitter_valid, loss_valid, seed_valid;
  uint32_t latency, jitter, loss, seed;
};
void hnet_netsim_settings_from_env(hnet_netsim_settings* out);
// Entries the queue gets for a hold of latency + jitter ms.
uint32_t hnet_netsim_capacity(uint32_t latency, uint32_t jitter);
// Null when the settings ask for no simulation or are refused.
hnet_netsim* hnet_netsim_create_from(const hnet_netsim_settings* s);
hnet_netsim* hnet_netsim_create();  // from the environment
// 1 when taken (queued or dropped), 0 when the caller must deliver it now.
int hnet_netsim_hold(hnet_netsim* sim, const void* data, size_t length, const hnet_sockaddr_in* sender);
// Length of the earliest due datagram copied out, or 0.
int hnet_netsim_due(hnet_netsim* sim, void* buf, size_t size, hnet_sockaddr_in* sender_out);
void hnet_netsim_heartbeat(hnet_netsim* sim);
void hnet_netsim_destroy(hnet_netsim* sim);
