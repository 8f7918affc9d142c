// ICE agent interface: the agent calls the netplay session and transport
// make, dispatched through a callback table that each agent carries. The
// concrete agent (the adapter over the ICE library, or the in-memory fake
// of the tests) embeds hnet_ice_agent as its first member and fills the
// table. Creation goes through the factory the program installs at start-up;
// without one, hnet_ice_agent_create answers NULL (no ICE available).
#pragma once
#include <cstddef>
#include <cstdint>

struct HNetIceConfig {
  const char* stun_host;  // NULL or empty: none
  uint16_t stun_port;     // 0: 3478
  const char* turn_host;
  uint16_t turn_port;  // 0: 3478
  const char* turn_user;
  const char* turn_password;
  const char* bind_address;
  uint16_t local_port;
  uint8_t gather_now;
  uint8_t force_relay;
};

enum {
  HNET_ICE_SIGNAL_LOCAL_DESCRIPTION = 1,
  HNET_ICE_SIGNAL_REMOTE_DESCRIPTION = 2,
  HNET_ICE_SIGNAL_LOCAL_CANDIDATE = 3,
  HNET_ICE_SIGNAL_REMOTE_CANDIDATE = 4,
  HNET_ICE_SIGNAL_GATHERING_DONE = 5,
  HNET_ICE_SIGNAL_GATHER_NOW = 6,
};
constexpr size_t HNET_ICE_SIGNAL_TEXT = 2048;

struct HNetIceSignal {
  int32_t type;
  uint8_t flag;        // owner-defined byte beside the type on the lobby wire; agents emit 0
  uint8_t peer_index;  // 255 in an agent's own signals (not on the wire); the session puts the seat here
  char text[HNET_ICE_SIGNAL_TEXT];
};

// ICE states.
enum { HNET_ICE_IDLE = 0, HNET_ICE_GATHERING = 1, HNET_ICE_CONNECTING = 2, HNET_ICE_CONNECTED = 3,
       HNET_ICE_COMPLETED = 4, HNET_ICE_FAILED = 5 };

typedef void (*HNetIceSignalFn)(void* user, const HNetIceSignal* signal);

struct hnet_ice_agent;
struct HNetIceAgentOps {
  void (*destroy)(hnet_ice_agent* a);
  int (*start_gathering)(hnet_ice_agent* a);
  void (*poll)(hnet_ice_agent* a);
  void (*push_signal)(hnet_ice_agent* a, const HNetIceSignal* s);
  void (*set_emit)(hnet_ice_agent* a, HNetIceSignalFn fn, void* user);
  void (*freeze)(hnet_ice_agent* a);
  int (*state)(hnet_ice_agent* a);
  int (*send)(hnet_ice_agent* a, const void* data, size_t length);
  // at_ms, when non-null, gets the datagram's arrival time (monotonic ms).
  int (*recv)(hnet_ice_agent* a, void* buf, size_t size, uint64_t* length, uint64_t* at_ms);
  uint64_t (*recv_drops)(hnet_ice_agent* a);
  int (*has_turn)(hnet_ice_agent* a);
  int (*is_force_relay)(hnet_ice_agent* a);
  int (*relay_fallback_done)(hnet_ice_agent* a);
  int (*remote_only_private)(hnet_ice_agent* a);
  int (*restart_force_relay)(hnet_ice_agent* a);
  int (*is_frozen)(hnet_ice_agent* a);
  void (*mark_relay_fallback_done)(hnet_ice_agent* a);
  void (*selected_info)(hnet_ice_agent* a, char* kind, size_t kind_size, char* local, size_t local_size,
                        char* remote, size_t remote_size);
};

struct hnet_ice_agent {
  const HNetIceAgentOps* ops;
};

typedef hnet_ice_agent* (*HNetIceAgentFactory)(const HNetIceConfig* config, HNetIceSignalFn fn, void* user);
void hnet_ice_set_agent_factory(HNetIceAgentFactory factory);

hnet_ice_agent* hnet_ice_agent_create(const HNetIceConfig* config, HNetIceSignalFn fn, void* user);
void hnet_ice_agent_destroy(hnet_ice_agent* a);
int hnet_ice_agent_start_gathering(hnet_ice_agent* a);
void hnet_ice_agent_poll(hnet_ice_agent* a);
void hnet_ice_agent_push_signal(hnet_ice_agent* a, const HNetIceSignal* s);
void hnet_ice_agent_set_emit(hnet_ice_agent* a, HNetIceSignalFn fn, void* user);
void hnet_ice_agent_freeze(hnet_ice_agent* a);
int hnet_ice_agent_is_frozen(hnet_ice_agent* a);
int hnet_ice_agent_state(hnet_ice_agent* a);
// "idle" ... "failed" for 0-5, "unknown" otherwise.
const char* hnet_ice_state_name(int state);
int hnet_ice_agent_send(hnet_ice_agent* a, const void* data, size_t length);
int hnet_ice_agent_recv(hnet_ice_agent* a, void* buf, size_t size, uint64_t* length);
int hnet_ice_agent_recv_at(hnet_ice_agent* a, void* buf, size_t size, uint64_t* length, uint64_t* at_ms);
uint64_t hnet_ice_agent_recv_drops(hnet_ice_agent* a);
int hnet_ice_agent_has_turn(hnet_ice_agent* a);
int hnet_ice_agent_is_force_relay(hnet_ice_agent* a);
int hnet_ice_agent_relay_fallback_done(hnet_ice_agent* a);
int hnet_ice_agent_remote_only_private(hnet_ice_agent* a);
int hnet_ice_agent_restart_force_relay(hnet_ice_agent* a);
void hnet_ice_agent_mark_relay_fallback_done(hnet_ice_agent* a);
void hnet_ice_agent_selected_info(hnet_ice_agent* a, char* kind, size_t kind_size, char* local, size_t local_size,
                                  char* remote, size_t remote_size);
