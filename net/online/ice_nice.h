// The ICE agent over libnice: one stream with one component per agent,
// trickled candidates, STUN and TURN from HNetIceConfig, force-relay mode
// and the one automatic TURN fallback. All agents share one thread that
// runs the library's main context, where its callbacks fill each agent's
// rings under the agent's own lock; everything else runs on the owner's
// thread. hnet_ice_nice_create is the factory the program installs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/ice_agent.h"

hnet_ice_agent* hnet_ice_nice_create(const HNetIceConfig* config, HNetIceSignalFn fn, void* user);

// The bodies of the library's callbacks, reachable for tests of the rings
// without a network: a received datagram (with its arrival time), a local
// candidate line, gathering done.
void hnet_ice_nice_on_receive(hnet_ice_agent* a, const void* data, size_t length, uint64_t now_ms);
void hnet_ice_nice_on_candidate(hnet_ice_agent* a, const char* line);
void hnet_ice_nice_on_gathering_done(hnet_ice_agent* a);
// Library agents not yet released (each is released on the loop thread
// once its close has finished).
int hnet_ice_nice_live_library_agents();
