// Waiting helpers of the lobby tests that talk to the fake lobby server.
#pragma once
#include <chrono>
#include <thread>

#include "net/online/lobby/lobby.h"

// Pumps until cond holds or two seconds of real time pass.
template <class Cond>
bool lobby_pump_until(Cond cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    hnet_lobby_pump();
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Waits (without pumping) until cond holds or two seconds pass.
template <class Cond>
bool lobby_wait_until(Cond cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The configuration and display name the lobby tests run with.
inline void lobby_test_configure() {
  hnet_lobby_set_display_name("Rin");
  HNetLobbyConfig c = {"Veloria", "1.0", "snes", 4, 2, nullptr};
  hnet_lobby_configure(&c);
}
