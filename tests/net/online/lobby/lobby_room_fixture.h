// A lobby client connected to one end of a local socket pair, past its
// handshake: the test reads what it sends from the other end (masked
// client frames, decoded here). Server messages are fed to the dispatcher
// directly.
#pragma once
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_seats.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "tests/net/online/lobby/lobby_wait.h"

class LobbyRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hnet_lobby_disconnect();
    lobby_test_configure();
    s = lobby_state();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    s->stream.sock = pair[0];
    peer_ = pair[1];
    platform_socket_set_io_timeout(peer_, 1);
    s->connected = 1;
    s->handshake = 1;
    snprintf(s->player_id, sizeof s->player_id, "me");
  }
  void TearDown() override {
    hnet_lobby_disconnect();
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
    hnet_lobby_set_launch_blocked(0);
    hnet_lobby_set_allow_spectators(0);
    hnet_lobby_set_relay_host_pref(1);
    hnet_lobby_set_relay_via_ice(1);
    hnet_ice_set_agent_factory(nullptr);
    platform_clock_fake_end();
  }
  static void feed(const std::string& json) { lobby_handle_server_json(json.c_str(), json.size()); }
  // What the client sent since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> out(s->pre, s->pre + s->pre_count);
    s->pre_count = 0;
    char buf[16384];
    for (;;) {
      ssize_t n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      wire_.append(buf, (size_t)n);
    }
    while (wire_.size() >= 6) {
      const uint8_t* p = (const uint8_t*)wire_.data();
      size_t len = p[1] & 0x7f, head = 2;
      if (len == 126) {
        len = ((size_t)p[2] << 8) | p[3];
        head = 4;
      }
      if (wire_.size() < head + 4 + len) break;
      std::string text = wire_.substr(head + 4, len);
      for (size_t i = 0; i < len; i++) text[i] ^= (char)p[head + (i & 3)];
      out.push_back(text);
      wire_.erase(0, head + 4 + len);
    }
    return out;
  }
  std::string last() {
    auto all = sent();
    return all.empty() ? "" : all.back();
  }
  static std::string row(int slot, const char* id, bool ready, const char* name = "P", const char* extra = "") {
    return "{\"slot\":" + std::to_string(slot) + ",\"player_id\":\"" + id + "\",\"display_name\":\"" + name +
           "\",\"ready\":" + (ready ? "true" : "false") + extra + "}";
  }
  // Enters a room as host or guest with the given member rows.
  void enter(bool host, const std::string& slots, const std::string& extra = "") {
    feed(std::string("{\"op\":\"") + (host ? "created" : "joined") +
         "\",\"lobby_id\":\"L1\",\"host_player_id\":\"" + (host ? "me" : "h") + "\",\"slots\":[" + slots + "]" + extra +
         "}");
    sent();
  }
  HNetLobbyState* s = nullptr;
  int peer_ = -1;
  std::string wire_;
};
