// ICE agent dispatch: every call goes through the agent's own table; a null
// agent or missing slot gets the neutral answer.
#include "net/ice_agent.h"

#include <atomic>

// Keeps one process-wide agent factory and forwards calls to the callbacks of whichever agent it
// is given. A factory has to be installed before hnet_ice_agent_create runs, otherwise creation
// returns null. From then on the agent pointer carries all the state used here. What counts as
// neutral depends on the call: -1 for starting, sending, receiving and restarting, 0 for the
// queries, and no action for calls without a result.
static std::atomic<HNetIceAgentFactory> s_factory{nullptr};

void hnet_ice_set_agent_factory(HNetIceAgentFactory factory) { s_factory.store(factory); }

hnet_ice_agent* hnet_ice_agent_create(const HNetIceConfig* config, HNetIceSignalFn fn, void* user) {
  // Loaded once into a local, so the null test and the call below use the same pointer even if
  // another thread swaps the factory in between.
  HNetIceAgentFactory f = s_factory.load();
  if (!config || !f) return nullptr;
  return f(config, fn, user);
}

// The left-to-right order matters: each pointer is tested before it is followed. The argument is
// expanded three times, so it must be an expression without side effects.
#define ICE_OPS(a, slot) ((a) && (a)->ops && (a)->ops->slot)

void hnet_ice_agent_destroy(hnet_ice_agent* a) {
  if (ICE_OPS(a, destroy)) a->ops->destroy(a);
}
int hnet_ice_agent_start_gathering(hnet_ice_agent* a) { return ICE_OPS(a, start_gathering) ? a->ops->start_gathering(a) : -1; }
void hnet_ice_agent_poll(hnet_ice_agent* a) {
  if (ICE_OPS(a, poll)) a->ops->poll(a);
}
void hnet_ice_agent_push_signal(hnet_ice_agent* a, const HNetIceSignal* s) {
  if (s && ICE_OPS(a, push_signal)) a->ops->push_signal(a, s);
}
void hnet_ice_agent_set_emit(hnet_ice_agent* a, HNetIceSignalFn fn, void* user) {
  if (ICE_OPS(a, set_emit)) a->ops->set_emit(a, fn, user);
}
void hnet_ice_agent_freeze(hnet_ice_agent* a) {
  if (ICE_OPS(a, freeze)) a->ops->freeze(a);
}
int hnet_ice_agent_is_frozen(hnet_ice_agent* a) { return ICE_OPS(a, is_frozen) ? a->ops->is_frozen(a) : 0; }
void hnet_ice_agent_mark_relay_fallback_done(hnet_ice_agent* a) {
  if (ICE_OPS(a, mark_relay_fallback_done)) a->ops->mark_relay_fallback_done(a);
}
const char* hnet_ice_state_name(int state) {
  static const char* const kNames[] = {"idle", "gathering", "connecting", "connected", "completed", "failed"};
  return state >= 0 && state <= 5 ? kNames[state] : "unknown";
}
// A null agent reads as 0, which is HNET_ICE_IDLE, so the caller cannot tell it from an agent that
// has not started.
int hnet_ice_agent_state(hnet_ice_agent* a) { return ICE_OPS(a, state) ? a->ops->state(a) : 0; }
int hnet_ice_agent_send(hnet_ice_agent* a, const void* data, size_t length) {
  if (!data || !length || !ICE_OPS(a, send)) return -1;
  return a->ops->send(a, data, length);
}
int hnet_ice_agent_recv(hnet_ice_agent* a, void* buf, size_t size, uint64_t* length) {
  return hnet_ice_agent_recv_at(a, buf, size, length, nullptr);
}
int hnet_ice_agent_recv_at(hnet_ice_agent* a, void* buf, size_t size, uint64_t* length, uint64_t* at_ms) {
  // Refused arguments return before *length is written. at_ms is not tested because null is a
  // legal value there, and hnet_ice_agent_recv relies on that.
  if (!buf || !size || !length || !ICE_OPS(a, recv)) return -1;
  return a->ops->recv(a, buf, size, length, at_ms);
}
uint64_t hnet_ice_agent_recv_drops(hnet_ice_agent* a) { return ICE_OPS(a, recv_drops) ? a->ops->recv_drops(a) : 0; }
int hnet_ice_agent_has_turn(hnet_ice_agent* a) { return ICE_OPS(a, has_turn) ? a->ops->has_turn(a) : 0; }
int hnet_ice_agent_is_force_relay(hnet_ice_agent* a) { return ICE_OPS(a, is_force_relay) ? a->ops->is_force_relay(a) : 0; }
int hnet_ice_agent_relay_fallback_done(hnet_ice_agent* a) {
  return ICE_OPS(a, relay_fallback_done) ? a->ops->relay_fallback_done(a) : 0;
}
int hnet_ice_agent_remote_only_private(hnet_ice_agent* a) {
  return ICE_OPS(a, remote_only_private) ? a->ops->remote_only_private(a) : 0;
}
int hnet_ice_agent_restart_force_relay(hnet_ice_agent* a) {
  return ICE_OPS(a, restart_force_relay) ? a->ops->restart_force_relay(a) : -1;
}
void hnet_ice_agent_selected_info(hnet_ice_agent* a, char* kind, size_t kind_size, char* local, size_t local_size,
                                  char* remote, size_t remote_size) {
  // Emptied first, so the caller holds terminated strings even when the agent has no selected_info
  // slot. The size test protects buffers of zero bytes.
  if (kind && kind_size) kind[0] = 0;
  if (local && local_size) local[0] = 0;
  if (remote && remote_size) remote[0] = 0;
  if (ICE_OPS(a, selected_info)) a->ops->selected_info(a, kind, kind_size, local, local_size, remote, remote_size);
}
