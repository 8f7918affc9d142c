// LAN room pump cost. Prints:
// - lan_room_pump_us: one host pump of a four-seat room with three guests
//   on 127.0.0.1 when the 200 ms broadcast falls due (three states and
//   pings sent, three acknowledgements and answers taken), median;
// - lan_flood_pump_us: one host pump that drops 128 queued junk datagrams
//   with wrong checksums, median;
// - lan_mode_pump_us: one netplay adapter pump (table slot 5) while it hosts
//   a four-seat room with three guests on 127.0.0.1, with one settings
//   change per pump so the room file and the beacon row are written every
//   time, median (it runs every frame on the main thread).
// The clock is driven, so the room's timers fire without waiting.
// Usage: bench_lan [rounds]   (default 2000, at most 1,000,000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_args.h"
#include "nethost/host/halcyn_netplay_host.h"
#include "nethost/host/halcyn_netplay_internal.h"
#include "nethost/lan/lan_room.h"
#include "platform/clock.h"

using Clock = std::chrono::steady_clock;

static double median_us(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// The adapter hosting a four-seat room; its room file in /tmp, its beacon
// aimed at a loopback port nobody reads.
static int mode_pump(unsigned long long rounds) {
  static const HalcynNetplayVariant variants[] = {{0, "4:3"}, {1, "16:9"}, {2, "21:9"}};
  const std::string path = "/tmp/bench_lan_mode_" + std::to_string(getpid()) + ".txt";
  halcyn_netplay_host_config c = {};
  c.game_name = "sorvex";
  c.game_identity = "1.0";
  c.room_file = path.c_str();
  c.max_players = 4;
  c.input_player = -1;
  c.variants = variants;
  c.variant_count = 3;
  c.default_variant = 1;
  c.max_online_players = 4;
  c.lan_room_seats = 4;
  if (halcyn_netplay_host_init(&c) != 0) return -1;
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  t->set_url(t->context, "ws://127.0.0.1:9/");  // never reached: no connect
  hnh_lan_set_beacon_target_for_test("127.0.0.1:9");
  hnet_sockaddr_in any = hnet_sockaddr_make(0x7F000001u, 0);
  hnet_socket_t probe = hnet_lan_udp_open(&any, 0, 0);
  const int port = hnet_lan_udp_port(probe);
  hnet_os_socket_destroy(&probe);
  char endpoint[64];
  snprintf(endpoint, sizeof endpoint, "192.168.1.5:%d", port);  // private, so the beacon row is accepted
  if (t->create(t->context, "bench", endpoint, "", nullptr, 1, 4) != 0) return -1;
  const std::string ep = "127.0.0.1:" + std::to_string(port);
  HNetLanRoom* guests[3] = {};
  for (int i = 0; i < 3; i++) {
    std::string name = "Guest" + std::to_string(i);
    if (hnet_lan_room_guest_open(&guests[i], "127.0.0.1:0", ep.c_str(), "sorvex", "1.0", nullptr, name.c_str(), 4))
      return -1;
  }
  for (int k = 0; k < 8; k++) {
    for (HNetLanRoom* g : guests) hnet_lan_room_pump(g);
    t->pump(t->context);
  }
  if (t->member_count(t->context) != 4) return -1;
  std::vector<double> us;
  us.reserve(rounds);
  for (unsigned long long r = 0; r < rounds; r++) {
    t->input_delay_set(t->context, 2 + (int)(r % 2));  // a new revision
    auto t0 = Clock::now();
    t->pump(t->context);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    for (HNetLanRoom* g : guests) hnet_lan_room_pump(g);
  }
  const int members = t->member_count(t->context);
  for (HNetLanRoom*& g : guests) hnet_lan_room_close(&g);
  halcyn_netplay_host_shutdown();
  hnh_lan_set_beacon_target_for_test("");
  unlink(path.c_str());
  if (members != 4) return -1;
  printf("lan_mode_pump_us: %.1f us\n", median_us(us));
  return 0;
}

int main(int argc, char** argv) {
  const unsigned long long rounds = bench_arg_count(argc, argv, "bench_lan [rounds]", 2000, 1000000);
  platform_clock_fake_begin(1'000'000'000'000ull);
  HNetLanRoomState s;
  memset(&s, 0, sizeof s);
  strcpy(s.game, "sorvex");
  strcpy(s.version, "1.0");
  strcpy(s.endpoint, "127.0.0.1:7777");
  strcpy(s.room_name, "bench");
  strcpy(s.members[0].name, "Host");
  s.seats = 4;
  s.input_delay = 2;
  s.prediction = 4;
  HNetLanRoom* host = nullptr;
  HNetLanRoom* guests[3] = {};
  if (hnet_lan_room_host_open(&host, "127.0.0.1:0", &s, nullptr) != 0) {
    fprintf(stderr, "bench_lan: cannot open the host room\n");
    return 1;
  }
  const std::string ep = "127.0.0.1:" + std::to_string(hnet_lan_room_local_port(host));
  for (int i = 0; i < 3; i++) {
    std::string name = "Guest" + std::to_string(i);
    if (hnet_lan_room_guest_open(&guests[i], "127.0.0.1:0", ep.c_str(), "sorvex", "1.0", nullptr, name.c_str(), 4) !=
        0) {
      fprintf(stderr, "bench_lan: cannot open a guest\n");
      return 1;
    }
  }
  for (int k = 0; k < 8; k++) {
    for (HNetLanRoom* g : guests) hnet_lan_room_pump(g);
    hnet_lan_room_pump(host);
  }
  for (HNetLanRoom* g : guests)
    if (hnet_lan_room_pump(g) != 0) {
      fprintf(stderr, "bench_lan: a guest did not join\n");
      return 1;
    }

  std::vector<double> room_us, flood_us;
  room_us.reserve(rounds);
  flood_us.reserve(rounds);
  // Junk with a wrong checksum, sent from a socket of its own.
  hnet_sockaddr_in any = hnet_sockaddr_make(0x7F000001u, 0);
  hnet_socket_t junk = hnet_lan_udp_open(&any, 0, 0);
  hnet_sockaddr_in to;
  hnet_lan_endpoint_addr(ep.c_str(), &to);
  uint8_t bad[64] = {'H', 'N', 'E', 'T', 'L', 'R', '4', 1};
  for (unsigned long long r = 0; r < rounds; r++) {
    // The guests' acknowledgements and answers of the last round wait at
    // the host; the broadcast is due.
    platform_clock_fake_advance_ns(200'000'000ull);
    auto t0 = Clock::now();
    hnet_lan_room_pump(host);
    room_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());

    for (int i = 0; i < 128; i++) hnet_os_sendto(junk, bad, sizeof bad, &to);
    t0 = Clock::now();
    hnet_lan_room_pump(host);  // nothing else waits and no timer is due
    flood_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());

    for (HNetLanRoom* g : guests) hnet_lan_room_pump(g);  // acknowledge and answer the pings
  }
  for (HNetLanRoom* g : guests)
    if (hnet_lan_room_pump(g) != 0) {
      fprintf(stderr, "bench_lan: a guest fell out of the room\n");
      return 1;
    }
  printf("lan_room_pump_us: %.1f us\n", median_us(room_us));
  printf("lan_flood_pump_us: %.1f us\n", median_us(flood_us));
  hnet_os_socket_destroy(&junk);
  for (HNetLanRoom*& g : guests) hnet_lan_room_close(&g);
  hnet_lan_room_close(&host);
  platform_clock_fake_end();
  if (mode_pump(rounds) != 0) {
    fprintf(stderr, "bench_lan: the adapter's four-seat room did not come up\n");
    return 1;
  }
  return 0;
}
