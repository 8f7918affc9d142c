// Fake automatch probe endpoint (see the header).
#include "tests/fakes/fake_probe_echo.h"

#include <cstring>

// Loops on its own thread until stop is set, keeping the latest datagram under mu and answering it
// by the mode in force at that moment. Its short poll lets a stop request be noticed without
// traffic, and the join comes before the socket is destroyed.
static void echo_run(FakeProbeEcho* f) {
  while (!f->stop) {
    if (hnet_os_poll_recv(f->sock, 10) <= 0) continue;
    uint8_t d[64];
    hnet_sockaddr_in from;
    int32_t wb = 0;
    int n = hnet_os_recvfrom(f->sock, d, sizeof d, &from, &wb);
    if (n <= 0) continue;
    {
      std::lock_guard<std::mutex> lock(f->mu);
      memcpy(f->last, d, (size_t)n);
      f->last_length = n;
    }
    f->received++;
    int mode = f->mode.load();
    if (mode == FAKE_PROBE_SILENT) continue;
    // XOR with a nonzero value always changes the byte; last already holds the datagram as it
    // came.
    if (mode == FAKE_PROBE_WRONG_NONCE && n >= 10) d[6] ^= 0x5a;
    if (hnet_os_sendto(f->sock, d, n, &from) == n) f->answered++;
  }
}

int fake_probe_echo_start(FakeProbeEcho* f) {
  f->sock = hnet_os_socket_create_dgram();
  hnet_sockaddr_in addr = hnet_sockaddr_make(0x7f000001u, 0);
  if (!hnet_os_socket_valid(f->sock) || hnet_os_bind(f->sock, &addr) != 0) return -1;
  if (platform_socket_local_addr(f->sock, &addr) != 0) return -1;
  f->port = hnet_sockaddr_port(&addr);
  f->stop = 0;
  // Started last, once the port is known and stop is cleared.
  f->thread = std::thread(echo_run, f);
  return 0;
}

// Safe to call again, and on a fake that never started.
void fake_probe_echo_stop(FakeProbeEcho* f) {
  f->stop = 1;
  if (f->thread.joinable()) f->thread.join();
  hnet_os_socket_destroy(&f->sock);
}

FakeProbeEcho::~FakeProbeEcho() { fake_probe_echo_stop(this); }
