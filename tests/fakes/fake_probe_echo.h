// Fake automatch probe endpoint for tests: a UDP responder on 127.0.0.1
// (ephemeral port) that answers the 14-byte latency probe with the nonce
// in bytes 6-9 sent back, with a wrong nonce, or not at all. It keeps the
// last datagram it got and counts its answers once sent. Runs on its own
// thread from start to stop.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "net/os.h"

enum FakeProbeEchoMode {
  FAKE_PROBE_ECHO = 0,     // the datagram back as it came
  FAKE_PROBE_WRONG_NONCE,  // back with the nonce changed
  FAKE_PROBE_SILENT,       // no answer
};

struct FakeProbeEcho {
  hnet_socket_t sock = HNET_INVALID_SOCKET;
  uint16_t port = 0;
  std::atomic<int> mode{FAKE_PROBE_ECHO};
  std::atomic<int> received{0};
  std::atomic<int> answered{0};
  std::mutex mu;
  uint8_t last[64] = {};
  int last_length = 0;
  std::atomic<int> stop{0};
  std::thread thread;

  // Stops and joins a fake still running (a failed assertion returned
  // early): a joinable thread's destructor would abort the binary.
  ~FakeProbeEcho();
};

int fake_probe_echo_start(FakeProbeEcho* f);
void fake_probe_echo_stop(FakeProbeEcho* f);
