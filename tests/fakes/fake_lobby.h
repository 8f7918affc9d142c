// Fake lobby server for tests: one 127.0.0.1 TCP port (ephemeral), plain
// or TLS with a self-signed certificate made when it starts (its PEM file
// is for the test alone to trust). It answers the websocket upgrade, speaks
// first with "welcome", answers ping, list and get_turn_credentials, and
// sends whatever raw bytes a test queues (broken frames, other ops). By
// script it refuses the upgrade, answers with a wrong accept key, stops
// reading, or closes. Clients are served one after another. Runs on its
// own thread from start to stop; it never waits on the client to answer a
// ping or a close.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/os.h"

enum FakeLobbyUpgrade {
  FAKE_LOBBY_UPGRADE_OK = 0,
  FAKE_LOBBY_UPGRADE_REFUSE,      // "HTTP/1.1 403 Forbidden"
  FAKE_LOBBY_UPGRADE_WRONG_KEY,   // 101 with the accept of another key
  FAKE_LOBBY_UPGRADE_SPLIT,       // the 101 reply in three writes, welcome in the last
};

struct FakeLobby {
  int tls = 0;
  FakeLobbyUpgrade upgrade = FAKE_LOBBY_UPGRADE_OK;
  int send_welcome = 1;
  std::atomic<int> answer_ping{1};
  std::atomic<int> stop_reading{0};  // the server stops reading (its window fills)
  std::atomic<int> close_now{0};     // closes the current client
  uint16_t port = 0;
  std::string cert_path;  // the PEM to trust, for tls
  std::string cert_dir;
  // What the server saw and did.
  std::mutex mu;
  std::vector<std::string> received;  // text messages from the client
  std::vector<std::string> upgrade_paths;
  std::vector<std::string> raw_out;   // queued raw bytes, sent in order
  std::atomic<int> connections{0};
  std::atomic<int> control_frames{0};  // non-text frames from the client
  std::atomic<int> handshakes{0};
  std::atomic<int> stop{0};
  hnet_socket_t listener = HNET_INVALID_SOCKET;
  void* ssl_ctx = nullptr;
  std::thread thread;
};

// 0 with the server listening (port set; cert_path for tls), -1 otherwise.
int fake_lobby_start(FakeLobby* f);
void fake_lobby_stop(FakeLobby* f);
// Queues bytes to the current client, as they are.
void fake_lobby_send_raw(FakeLobby* f, const std::string& bytes);
// A final unmasked text frame of the payload (at most 4,092 bytes).
std::string fake_lobby_text_frame(const std::string& payload);
// Any unmasked server frame: first byte b0, 7- or 16-bit length.
std::string fake_lobby_frame(uint8_t b0, const std::string& payload);
void fake_lobby_send_text(FakeLobby* f, const std::string& json);
std::vector<std::string> fake_lobby_received(FakeLobby* f);
// Received messages whose op is the given one.
int fake_lobby_count_op(FakeLobby* f, const char* op);
