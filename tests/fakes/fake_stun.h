// Fake STUN server for tests: a UDP responder on 127.0.0.1 (ephemeral
// port) that answers binding requests with the sender's own address as
// XOR-MAPPED-ADDRESS, or, by a per-request script, with a broken answer or
// none at all. It counts the requests it sees. Runs on its own thread from
// start to stop.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "net/os.h"

enum FakeStunMode {
  FAKE_STUN_XOR = 0,          // XOR-MAPPED-ADDRESS of the sender
  FAKE_STUN_XOR_AND_MAPPED,   // plus a MAPPED-ADDRESS naming mapped_addr:mapped_port (placed first)
  FAKE_STUN_OTHER_TXID,       // an answer for another transaction, then the right one
  FAKE_STUN_OTHER_TXID_ONLY,  // only the answer for another transaction
  FAKE_STUN_BAD_LENGTH,       // message length 2 short of the payload
  FAKE_STUN_PORT0,            // XOR-MAPPED port 0 (with a valid MAPPED-ADDRESS)
  FAKE_STUN_OCTET0,           // XOR-MAPPED address 0.x.x.x (with a valid MAPPED-ADDRESS)
  FAKE_STUN_OCTET224,         // XOR-MAPPED address 224.x.x.x (with a valid MAPPED-ADDRESS)
  FAKE_STUN_SILENT,           // no answer
};

struct FakeStun {
  hnet_socket_t sock = HNET_INVALID_SOCKET;
  uint16_t port = 0;
  // Mode of the n-th request; requests past the script use the last entry.
  FakeStunMode script[8] = {};
  int script_len = 0;
  uint32_t mapped_addr = 0x01020304u;  // host order, for the MAPPED-ADDRESS modes
  uint16_t mapped_port = 4242;
  std::atomic<int> requests{0};
  std::atomic<int> stop{0};
  std::thread thread;

  // Stops and joins a fake still running (see fake_probe_echo.h).
  ~FakeStun();
};

// 0 with the responder listening (f->port set), -1 when it cannot bind.
int fake_stun_start(FakeStun* f);
void fake_stun_stop(FakeStun* f);
void fake_stun_script(FakeStun* f, const FakeStunMode* modes, int count);
// Builds the answer of one mode into out (at least 64 bytes); its length.
int fake_stun_answer(FakeStunMode mode, const uint8_t txid[12], uint32_t addr, uint16_t port, uint32_t mapped_addr,
                     uint16_t mapped_port, uint8_t* out);
