// In-memory ICE agent for tests: two agents in one process joined by
// queues, with settable states 0-5 and a scripted link (loss, delay,
// reorder) on each agent's outgoing side. Single-threaded; timed by the
// netplay clock, so tests drive it with the platform clock fake.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/ice_agent.h"

constexpr int FAKE_ICE_RING = 256;

struct FakeIceDatagram {
  uint8_t data[1200];
  size_t length;
  uint64_t due_ms;
};

struct FakeIceAgent {
  hnet_ice_agent base;  // first: the dispatch table
  FakeIceAgent* peer;
  int state;
  int frozen;
  int gathering_started;
  int gather_now;
  int has_turn;
  int force_relay;
  int fallback_done;  // the one automatic relay restart was used
  int only_private;   // answer of remote_only_private
  const char* selected_kind;  // non-null: the selected pair's kind instead of "relay"/"host"
  int restarts;
  // Receive ring (what the peer sent us), kept in delivery order.
  FakeIceDatagram ring[FAKE_ICE_RING];
  int ring_count;
  uint64_t recv_drops;
  // Outgoing link script.
  uint32_t loss_pct;
  uint32_t delay_ms;
  uint32_t jitter_ms;  // each datagram's delay varies by up to this either way
  int reorder;  // each datagram overtakes the one sent before it
  uint32_t rng;
  uint64_t sent;
  uint64_t lost;
  // Signals.
  HNetIceSignalFn emit;
  void* emit_user;
  int signals_pushed;
  HNetIceSignal last_pushed;
  int answer_descriptions;
  // The settings it was created with.
  char stun_host[128];
  uint16_t stun_port;
  char bind_address[64];  // a pushed remote description is answered with a type 1 signal
};

// Creates one agent (usable as the program's agent factory).
hnet_ice_agent* fake_ice_agent_create(const HNetIceConfig* config, HNetIceSignalFn fn, void* user);
FakeIceAgent* fake_ice_of(hnet_ice_agent* a);
// Joins two agents and puts both in state 3 (connected).
void fake_ice_connect(FakeIceAgent* a, FakeIceAgent* b);
void fake_ice_set_state(FakeIceAgent* a, int state);
void fake_ice_set_link(FakeIceAgent* a, uint32_t loss_pct, uint32_t delay_ms, int reorder, uint32_t seed);
// Set after the link: spreads each delay over delay_ms ± jitter_ms.
void fake_ice_set_jitter(FakeIceAgent* a, uint32_t jitter_ms);
// Places a datagram straight into the agent's receive ring, due now.
void fake_ice_inject(FakeIceAgent* a, const void* data, size_t length);
