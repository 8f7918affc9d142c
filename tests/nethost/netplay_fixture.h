// Helpers of the console netplay tests: the other peer of a match as a bare
// session in the test process (its own pad word, its own admission), a
// fixture that runs on the clock fake in a scratch folder (the guest save
// root is made relative to the working folder) and puts the process-wide
// netplay, save-root and pad state back, and an environment guard.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "net/os.h"
#include "net/proto.h"
#include "net/session.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"
#include "nethost/snes_rb_host.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_saves.h"
#include "tests/env_guard.h"

namespace np_test {

using ::EnvGuard;

inline std::string endpoint_of(const hnet_session* s) {
  PlatformSockAddrIn a;
  if (!s || platform_socket_local_addr(s->transport.sock, &a) != 0) return "";
  return "127.0.0.1:" + std::to_string(hnet_sockaddr_port(&a));
}

// The far end of a match: a session of its own with a fixed pad word,
// admitting and advancing its ticks as a console would.
struct RemotePeer {
  hnet_session* s = nullptr;
  uint16_t pad = 0;
  bool hold = false;  // stops sending and admitting while set
  std::vector<std::vector<uint16_t>> published;

  static void sample(uint32_t tick, hnet_ring_entry* out, void* user) {
    const RemotePeer* p = static_cast<const RemotePeer*>(user);
    out->tick = tick;
    out->length = 4;
    out->data[0] = static_cast<uint8_t>(p->pad);
    out->data[1] = static_cast<uint8_t>(p->pad >> 8);
    out->valid = 1;
  }
  static void publish(uint32_t, const hnet_ring_entry* rows, uint8_t seats, void* user) {
    std::vector<uint16_t> words;
    for (int i = 0; i < seats; i++) words.push_back(static_cast<uint16_t>(rows[i].data[0] | rows[i].data[1] << 8));
    static_cast<RemotePeer*>(user)->published.push_back(words);
  }
  bool open(int seats, int seat, int delay) {
    hnet_session_config c = {static_cast<uint8_t>(seats), static_cast<uint8_t>(seat), 0, static_cast<uint8_t>(delay),
                             3, 1, HNET_PROTO_MAGIC, 0};
    hnet_session_observer o = {};
    o.sample_local = sample;
    o.publish = publish;
    o.user = this;
    s = hnet_session_create(&c, &o);
    return s != nullptr;
  }
  bool host(int seats = 2, int delay = 2) { return open(seats, 0, delay) && hnet_session_start_lan(s, "127.0.0.1:0", nullptr) == 0; }
  bool guest_of(const std::string& endpoint, int seat = 1, int seats = 2, int delay = 2) {
    return open(seats, seat, delay) && hnet_session_start_lan(s, "127.0.0.1:0", endpoint.c_str()) == 0;
  }
  void step() {
    if (!s || hold) return;
    hnet_session_pump(s);
    if (hnet_session_is_running(s) && hnet_session_try_admit(s, hnet_session_sim_tick(s))) hnet_session_advance(s);
  }
  ~RemotePeer() { hnet_session_destroy(s); }
};

inline void advance_ms(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }

// The console's config for a LAN match on 127.0.0.1.
inline snes_netplay_config lan_config(int slot, const std::string& peer) {
  snes_netplay_config c;
  snes_netplay_config_defaults(&c);
  c.enabled = 1;
  c.slot = slot;
  c.rollback = 0;
  c.transport = 2;
  snprintf(c.bind, sizeof c.bind, "127.0.0.1:0");
  snprintf(c.peer, sizeof c.peer, "%s", peer.c_str());
  return c;
}

inline int start_with(snes_netplay_config c) { return snes_netplay_start(&c); }

// The barrier clears its starvation latch whenever netplay is not active.
inline void clear_latch() {
  snes_netplay_shutdown();
  snes_host_barrier_opts none = {};
  snes_host_barrier_admit(0, nullptr, &none);
}

struct NetplayTest : ::testing::Test {
  void SetUp() override {
    platform_clock_fake_begin(7'000'000'000'000ull);
    old_cwd = std::filesystem::current_path();
    char tmpl[] = "/tmp/sorvex_np_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::current_path(dir);
    RtlSetSaveRoot(nullptr);
    snes_netplay_set_profile_caps(0, 0, 0, 0, 0, nullptr);
    RtlSetMultitap(0, false);
    RtlSetMultitap(1, false);
    clear_latch();
  }
  void TearDown() override {
    clear_latch();
    snes_netplay_rb_set_replay_frame(nullptr);
    np_lobby_set_test_room(nullptr);
    snes_netplay_set_profile_caps(0, 0, 0, 0, 0, nullptr);
    snes_netplay_connect_wait_reset();
    RtlSetSaveRoot(nullptr);
    RtlSetMultitap(0, false);
    RtlSetMultitap(1, false);
    for (int p = 0; p < 8; p++) RtlSetPadState(p, 0);
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
    platform_clock_fake_end();
  }
  // Runs console and remote a frame at a time until done() or the limit.
  template <class Done>
  bool run_until(RemotePeer& remote, Done done, int limit = 3000) {
    for (int i = 0; i < limit; i++) {
      if (done()) return true;
      remote.step();
      snes_netplay_pump();
      advance_ms(2);
    }
    return done();
  }
  std::filesystem::path old_cwd, dir;
};

}  // namespace np_test
