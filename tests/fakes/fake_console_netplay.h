// A recording stand-in for the console netplay session under the versus
// glue: it takes the start's configuration, capability profile, identity
// words, mod-set text and check, digest extra and replay hook; it admits
// frames while told to, publishing the next row of scripted pads to the
// pads of every seat, and records the limits and sampled pad of each
// admission; silence, unconfirmed ticks and the counters are the test's to
// set. One at a time: the table's calls carry no context.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/versus/versus_netplay_internal.h"

struct FakeConsoleNetplay {
  struct Admission {
    int launched;
    uint32_t peer_gone_ms, connect_timeout_ms;
    uint16_t sampled;
  };

  // Script.
  int start_result = 0;
  bool admit = true;
  std::vector<std::vector<uint16_t>> pads;  // one row of seat words per admitted frame; then all zero
  uint32_t silent_ms = 0;                    // how long the peer has been quiet
  int silent_seat = 1;                       // which seat that is
  std::string refusal;                       // what last_refusal reports
  bool ends = false;                         // the barrier ends the match (clears the run flag)
  uint32_t unconfirmed = 0;                  // what confirmed_remaining reports

  // Record.
  std::vector<snes_netplay_config> starts;
  uint32_t caps[5] = {};
  snes_netplay_profile_settled_fn settled = nullptr;
  uint32_t (*extra)() = nullptr;
  void (*replay)(uint32_t word) = nullptr;
  uint32_t build_word = 0, content_word = 0;
  std::string modset_text;
  int (*modset_check)(const char* host_text, char* reason, size_t size) = nullptr;
  std::vector<Admission> admissions;
  std::vector<uint32_t> silence_asked;  // the budgets of peer_disconnected
  uint32_t published = 0;               // seats 1 and 2 of the last admitted row, as the frame word has them
  uint32_t tick = 0;                    // finished frames
  int shutdowns = 0;

  // Installs itself under the glue; the destructor puts the real session back.
  FakeConsoleNetplay();
  ~FakeConsoleNetplay();
  FakeConsoleNetplay(const FakeConsoleNetplay&) = delete;
  FakeConsoleNetplay& operator=(const FakeConsoleNetplay&) = delete;

  // The mod-set check as the peer's text reaches it: its answer and message.
  int check_modset(const char* peer_text, std::string* message) const;
};
