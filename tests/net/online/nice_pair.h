// Helpers of the tests over real libnice agents on 127.0.0.1: a signal
// sink, and a pair of agents whose signals are carried to each other (the
// local description and candidates become the peer's remote ones) on the
// test's thread, as a lobby would carry them.
#pragma once
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/ice_agent.h"
#include "net/online/ice_nice.h"

namespace nice_test {

struct Signals {
  std::vector<HNetIceSignal> all;
  static void emit(void* user, const HNetIceSignal* s) { ((Signals*)user)->all.push_back(*s); }
  int count(int type) const {
    int n = 0;
    for (const HNetIceSignal& s : all) n += s.type == type;
    return n;
  }
  std::vector<std::string> of(int type) const {
    std::vector<std::string> v;
    for (const HNetIceSignal& s : all)
      if (s.type == type) v.push_back(s.text);
    return v;
  }
};

inline void push(hnet_ice_agent* a, int type, const char* text, uint8_t flag = 0) {
  HNetIceSignal s;
  memset(&s, 0, sizeof s);
  s.type = type;
  s.flag = flag;
  snprintf(s.text, sizeof s.text, "%s", text);
  hnet_ice_agent_push_signal(a, &s);
}

// The peer's view of a signal this side emitted: 1 -> 2, 3 -> 4, 5 -> 5.
inline int peer_type(int type) { return type == 1 ? 2 : type == 3 ? 4 : type; }

// Carries every signal from sink[from] not yet carried to the agent.
inline void carry(Signals* from, size_t* done, hnet_ice_agent* to) {
  while (*done < from->all.size()) {
    HNetIceSignal s = from->all[(*done)++];
    s.type = peer_type(s.type);
    if (to) hnet_ice_agent_push_signal(to, &s);
  }
}

inline bool ready(hnet_ice_agent* a) {
  int st = hnet_ice_agent_state(a);
  return st == 3 || st == 4;
}

struct Pair {
  hnet_ice_agent* a = nullptr;
  hnet_ice_agent* b = nullptr;
  Signals sa, sb;
  size_t da = 0, db = 0;
  bool Open(HNetIceConfig ca, HNetIceConfig cb) {
    if (!ca.bind_address) ca.bind_address = "127.0.0.1";
    if (!cb.bind_address) cb.bind_address = "127.0.0.1";
    ca.gather_now = 1;
    a = hnet_ice_nice_create(&ca, Signals::emit, &sa);
    b = hnet_ice_nice_create(&cb, Signals::emit, &sb);
    return a && b && hnet_ice_agent_start_gathering(a) == 0 && hnet_ice_agent_start_gathering(b) == 0;
  }
  void Pump() {
    hnet_ice_agent_poll(a);
    hnet_ice_agent_poll(b);
    carry(&sa, &da, b);
    carry(&sb, &db, a);
  }
  // Pumps until both sides can send (state 3 or 4) or the time is up.
  bool Connect(int timeout_ms, bool both_completed = false) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      bool ok = both_completed ? hnet_ice_agent_state(a) == 4 && hnet_ice_agent_state(b) == 4 : ready(a) && ready(b);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void Close() {
    hnet_ice_agent_destroy(a);
    hnet_ice_agent_destroy(b);
    a = b = nullptr;
  }
  ~Pair() { Close(); }
};

inline bool wait_recv(hnet_ice_agent* a, void* buf, size_t size, uint64_t* len, int timeout_ms) {
  for (int i = 0; i < timeout_ms; i++) {
    if (hnet_ice_agent_recv(a, buf, size, len) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace nice_test
