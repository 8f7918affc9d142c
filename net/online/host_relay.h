// Host relay: the lobby-side manager of a match carried over the host's own
// UDP port. On the host it opens the game port through the port opener and
// advertises the public endpoint to the lobby server ("set_host_endpoint");
// on a guest it probes the host's advertised endpoint and reports the path
// ("path_report": "direct" or "fail"). The lobby client owns one for its
// connection and updates it every pump. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/online/host_port.h"

struct HNetHostRelayStatus {
  int32_t mode;  // 0 off, 1 host, 2 guest
  HNetHostPortStatus port;
  char advertised[64];
  int32_t probing;
  char probe_target[64];
  char last_path[8];
  int32_t path_reports;
};

// One update's request, borrowed for the call.
typedef int (*HNetHostRelaySendFn)(const char* text, void* user);
struct HNetHostRelayUpdate {
  int32_t active;
  int32_t is_host;
  uint16_t game_port;        // 0: the opener picks 7777-7808
  const char* probe_target;  // guest: the host's "host:port"
  const char* stun_server;   // host: for the port opener
  HNetHostRelaySendFn send_lobby_text;  // 0 when queued
  void* user;
};

// A guest's reachability probe of the host's endpoint.
struct HNetHostProbe {
  hnet_socket_t sock;
  hnet_sockaddr_in target;
  char probe[96];
  size_t probe_length;
  char expected[112];
  size_t expected_length;
  int32_t sent;
  int32_t limit;
  uint64_t next_send_ms;
};

struct HNetHostRelay {
  HNetHostPort* port;
  HNetHostProbe* probe;
  uint64_t next_open_ms;
  uint64_t next_probe_ms;
  int32_t mode;
  HNetHostPortStatus port_status;
  char advertised[64];
  int32_t probing;
  char probe_target[64];
  char last_path[8];
  int32_t path_reports;
};

HNetHostRelay* hnet_host_relay_create();
void hnet_host_relay_update(HNetHostRelay* r, const HNetHostRelayUpdate* request);
void hnet_host_relay_status(const HNetHostRelay* r, HNetHostRelayStatus* out);
// At launch: frees the opener keeping the router mapping, closes the probe.
void hnet_host_relay_release_port(HNetHostRelay* r);
// Leaving: deletes the mapping, frees everything, clears times, mode, status.
void hnet_host_relay_leave(HNetHostRelay* r);
void hnet_host_relay_destroy(HNetHostRelay** handle);
// A guest's reported path went stale: probe again at the next update.
void hnet_host_relay_path_cleared(HNetHostRelay* r);

// 0 or -1 (bad target, port 0, resolve or socket failure, no memory); a
// limit of 0 or less means 6.
int hnet_host_probe_open(HNetHostProbe** out, const char* target, int limit);
// 1 answered, 0 still waiting, -1 no answer after the limit (or null).
int hnet_host_probe_pump(HNetHostProbe* probe);
void hnet_host_probe_close(HNetHostProbe** handle);
