// Helpers of the netplay host adapter tests: a game config like the one the
// versus layer gives, and a fixture that starts the fake lobby server and
// the fake STUN responder on 127.0.0.1, names the responder as the default
// STUN server, puts the executable folder into a scratch folder, and puts
// the lobby client and the adapter back afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/host_paths.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_room.h"
#include "net/online/stun.h"
#include "nethost/host/halcyn_netplay_host.h"
#include "nethost/host/halcyn_netplay_internal.h"
#include "nethost/snes_lobby.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/fakes/fake_stun.h"
#include "tests/common/watchdog.h"

namespace hnh_test {

inline const HalcynNetplayVariant kVariants[] = {{0, "4:3"}, {1, "16:9"}, {2, "21:9"}};

inline halcyn_netplay_host_config game_config() {
  halcyn_netplay_host_config c = {};
  c.game_name = "Sorvex Veloria";
  c.game_identity = "sorvex-vs12-test";
  c.lobby_title = "Sorvex Veloria VS";
  c.room_file = "sorvex-netplay-lan.txt";
  c.platform = "snes";
  c.env_prefix = "SNES_NET_";
  c.max_players = 4;
  c.input_player = -1;
  c.variants = kVariants;
  c.variant_count = 3;
  c.default_variant = 1;
  c.max_online_players = 4;
  c.lan_room_seats = 0;
  return c;
}

// Pumps the table (and so the lobby client) until cond holds or 3 s pass.
template <class Cond>
bool pump_until(const HalcynLauncherCNetplayCallbacks* t, Cond cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    t->pump(t->context);
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Waits (without pumping) until cond holds or 3 s pass.
template <class Cond>
bool lobby_wait(Cond cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class HostFixture : public ::testing::Test {
 protected:
  TestWatchdog watchdog{"a lobby or STUN socket"};
  void SetUp() override {
    hnet_lobby_disconnect();
    halcyn_netplay_reset_process_state_for_test();
    ASSERT_EQ(fake_lobby_start(&lobby), 0);
    ASSERT_EQ(fake_stun_start(&stun), 0);
    hnet_stun_set_default_server("127.0.0.1", stun.port);
    dir = std::filesystem::temp_directory_path() /
          ("hnh_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    exe = (dir / "SorvexSNESHalcyn").string();
    sneshalcyn_set_exe_path_for_test(exe.c_str());
    url = "ws://127.0.0.1:" + std::to_string(lobby.port) + "/";
  }
  void TearDown() override {
    halcyn_netplay_host_shutdown();
    halcyn_netplay_set_account_ops_for_test(nullptr);
    halcyn_netplay_reset_process_state_for_test();
    fake_lobby_stop(&lobby);
    fake_stun_stop(&stun);
    hnet_stun_set_default_server(nullptr, 0);
    sneshalcyn_set_exe_path_for_test(nullptr);
    // The lobby client is process-wide: give back the console's own setup.
    HNetLobbyConfig c = {nullptr, SNES_LOBBY_GAME_VERSION, "snes", 4, 0, "SNES_NET_"};
    hnet_lobby_configure(&c);
    hnet_lobby_set_caps_codec(nullptr);
    hnet_lobby_set_display_name("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Init with the config and connect the table to the fake lobby.
  const HalcynLauncherCNetplayCallbacks* connect(const halcyn_netplay_host_config& c) {
    if (halcyn_netplay_host_init(&c) != 0) return nullptr;
    const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
    t->set_url(t->context, url.c_str());
    if (t->connect(t->context) != 0) return nullptr;
    if (!pump_until(t, [] { return hnet_lobby_ready() != 0; })) return nullptr;
    return t;
  }
  FakeLobby lobby;
  FakeStun stun;
  std::filesystem::path dir;
  std::string exe, url;
};

}  // namespace hnh_test
