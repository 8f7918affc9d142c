// Helpers of the adapter's LAN mode tests: a direct-IP host pumped on a
// second thread, a guest seated while the table pumps, the room as another
// copy of the game writes it, and a fixture that keeps the room file in the
// test's scratch folder and picks free endpoints on 127.0.0.1.
#pragma once
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net/os.h"
#include "nethost/lan/lan_direct.h"
#include "nethost/lan/lan_room_file.h"
#include "platform/clock.h"
#include "tests/nethost/host/netplay_host_fixture.h"

namespace hnh_test {

// A direct-IP host of d-14a's, answered from a second thread while the
// adapter's join blocks.
struct PumpedHost {
  HNetDirectHost* host = nullptr;
  HNetLanLobbyRoom room;
  std::atomic<bool> stop{false};
  std::thread pumper;
  void start() {
    stop = false;
    pumper = std::thread([this] {
      while (!stop) {
        int32_t rtt;
        hnet_lan_direct_host_pump(host, &room, &rtt);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void halt() {
    stop = true;
    if (pumper.joinable()) pumper.join();
  }
  ~PumpedHost() {
    halt();
    hnet_lan_direct_host_close(&host);
  }
};

// Pumps a direct-IP guest until it reports code (1 start, 2 kicked), for
// at most 10 s (a loaded machine may be slow to deliver it).
inline bool guest_hears(HNetDirectGuest* guest, HNetLanLobbyRoom* room, int code) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    int32_t rtt;
    if (hnet_lan_direct_guest_pump(guest, room, &rtt) == code) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A guest seated over direct IP by a second thread while the table pumps.
struct SeatedGuest {
  HNetDirectGuest* guest = nullptr;
  HNetLanLobbyRoom room = {};
  ~SeatedGuest() { hnet_lan_direct_guest_close(&guest); }
};

inline bool seat_guest(const HalcynLauncherCNetplayCallbacks* t, const std::string& ep, SeatedGuest* g) {
  std::atomic<int> rc{1};
  std::thread joiner([&] {
    rc = hnet_lan_direct_guest_join(ep.c_str(), "Sorvex Veloria", "sorvex-vs12-test", "", "Rin", nullptr, 2500,
                                    &g->room, &g->guest);
  });
  const bool seated = pump_until(t, [&] { return t->all_ready(t->context) == 1; });
  joiner.join();
  return seated && rc == 0;
}

// Moves the clock seam on 3 s at every reading while it lives, so a join
// toward an endpoint nobody answers gives up at once instead of after its
// 2.5 s on the real clock.
struct FastClock {
  static inline uint64_t base_ns, reads;
  static uint64_t source() { return base_ns + (++reads) * 3000000000ull; }
  FastClock() {
    base_ns = platform_clock_now_ns();
    reads = 0;
    platform_clock_set_source(source);
  }
  ~FastClock() { platform_clock_set_source(nullptr); }
};

class LanModeFixture : public HostFixture {
 protected:
  const HalcynLauncherCNetplayCallbacks* init() { return init(game_config()); }
  const HalcynLauncherCNetplayCallbacks* init(halcyn_netplay_host_config c) {
    path = (dir / "lan-room.txt").string();
    c.room_file = path.c_str();
    if (halcyn_netplay_host_init(&c) != 0) return nullptr;
    return halcyn_netplay_host_callbacks();
  }
  static std::string free_endpoint() {
    const int port = hnet_udp_find_free_port(20000 + (int)(getpid() * 37 % 20000), 20000);
    return "127.0.0.1:" + std::to_string(port);
  }
  // A room as another copy of the game writes it.
  HNetLanLobbyRoom file_room(const char* password) {
    HNetLanLobbyRoom r = {};
    strcpy(r.room_name, "Other");
    strcpy(r.game, "Sorvex Veloria");
    strcpy(r.version, "sorvex-vs12-test");
    strcpy(r.endpoint, "127.0.0.1:1");
    strcpy(r.host_name, "Aoi");
    strcpy(r.password, password);
    r.input_delay = 4;
    r.prediction = 2;
    return r;
  }
  // Creates a two-seat room on a free endpoint of 127.0.0.1.
  bool host_room(const HalcynLauncherCNetplayCallbacks* t, std::string* ep) {
    *ep = free_endpoint();
    char endpoint[64];
    snprintf(endpoint, sizeof endpoint, "%s", ep->c_str());
    return t->create(t->context, "Den", endpoint, "", nullptr, 1, 2) == 0;
  }
  // Joins a d-14a host over direct IP as "Rin", its room carrying the plan
  // text caps; the host is pumped on a second thread only while the join
  // waits.
  bool join_direct(const HalcynLauncherCNetplayCallbacks* t, PumpedHost* ph, std::string* ep, const char* caps = "") {
    *ep = free_endpoint();
    if (hnet_lan_direct_host_open(&ph->host, ep->c_str()) != 0) return false;
    ph->room = file_room("");
    snprintf(ph->room.caps, sizeof ph->room.caps, "%s", caps);
    snprintf(ph->room.endpoint, sizeof ph->room.endpoint, "%s", ep->c_str());
    ph->start();
    hnet_lobby_set_display_name("Rin");
    const int rc = t->join(t->context, ("lan:" + *ep).c_str(), "", nullptr);
    ph->halt();
    return rc == 0;
  }
  // d-14a's host starts the match: the adapter's guest arms its launch.
  static bool host_starts(const HalcynLauncherCNetplayCallbacks* t, PumpedHost* ph) {
    ph->room.started = 1;
    return hnet_lan_direct_host_notify_start(ph->host, &ph->room) == 0 &&
           lobby_wait([&] { return t->launch_pending(t->context) == 1; });
  }
  std::string path;
};

}  // namespace hnh_test
