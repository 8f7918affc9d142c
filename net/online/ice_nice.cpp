// ICE agent over libnice. The record owns one library agent at a time
// (re-created on a peer's ICE restart and on the TURN fallback), the
// receive and candidate rings the library's callbacks fill, and the
// signalling logic. Library agents are created, torn down and released on
// the shared loop thread's terms: teardown runs on that thread and waits,
// so once it returns no callback of the old agent can still be running.
#include "net/online/ice_nice.h"

#include <nice/agent.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/online/ice_text.h"
#include "net/os.h"

namespace {

// Wraps a libnice agent in a record that is driven through a table of functions. Creation copies
// the settings and builds the library agent on the shared loop thread; a request to gather runs at
// once, or is parked until the peer's description or a gather-now signal arrives. Library
// callbacks put datagrams, candidate lines and the gathering-done flag into the record under its
// lock, and the owner takes them out by receiving and polling. A second description from the peer,
// or the TURN fallback, clears the attempt and builds a new library agent while the record and its
// settings stay.
constexpr int kRecvSlots = 256;
constexpr size_t kRecvBytes = 2048;
constexpr int kCandSlots = 32;
constexpr size_t kCandBytes = 280;
constexpr size_t kSdpBytes = 4096;

struct RecvSlot {
  uint8_t data[kRecvBytes];
  uint32_t length;
  uint64_t at_ms;
};

// N() casts the address of base straight to the record, so base has to stay at offset 0.
struct IceNice {
  hnet_ice_agent base;  // first: the dispatch table
  NiceAgent* nice;      // null between a teardown and a re-create
  // Set by each build; the library calls address this stream with component 1.
  guint stream;
  std::mutex lock;      // rings, gathering-done flag, state writes, drops
  // Atomic so that op_state and op_send can read it without the lock. Writers still hold the lock,
  // which makes the no_path check and the state write one step.
  std::atomic<int> state;
  HNetIceSignalFn emit;
  void* user;
  RecvSlot ring[kRecvSlots];
  // The oldest datagram is at ring_head and the next one goes to (ring_head + ring_count) %
  // kRecvSlots. The candidate ring works the same way.
  int ring_head, ring_count;
  // Datagrams pushed out by a full ring, counted over the record's whole life: reset_attempt
  // leaves it alone.
  uint64_t drops;
  char cands[kCandSlots][kCandBytes];
  int cand_head, cand_count;
  int gathering_done_pending;
  // This attempt's local candidates that may be signalled, and whether its
  // gathering ended without one: then nothing can ever connect, and the
  // state stays failed whatever the library reports next.
  int offered;
  int no_path;
  // Settings copied at create.
  char stun_host[128];
  uint16_t stun_port;
  char turn_host[128];
  char turn_user[192];
  char turn_pass[128];
  uint16_t turn_port;
  // 0 or 1. The turn_ fields are filled in only when it is 1.
  int turn_count;
  char bind_addr[64];
  uint16_t local_port;
  // Flags.
  int gather_now, gathering_started, gathering_pending, remote_applied, pair_logged, frozen, force_relay,
      fallback_done;
  // Counts of the candidates signalled singly by the peer in this attempt; those inside its
  // description are not included.
  int remote_count, remote_public;
};

// A null agent stays null through the cast, which the null checks in the callback bodies depend
// on.
IceNice* N(hnet_ice_agent* a) { return (IceNice*)a; }

// The loop thread and its context, shared by every agent of the process.
struct NiceLoop {
  std::once_flag once;
  GMainContext* ctx;
  GMainLoop* loop;
  // Raised when a library agent is created and lowered when it is released, both on the loop
  // thread; atomic because the count is read from elsewhere.
  std::atomic<int> live{0};
};
NiceLoop g_loop;

void loop_start() {
  // The first caller creates the context and starts the thread; concurrent callers wait here until
  // both pointers are set. The detached thread is never joined.
  std::call_once(g_loop.once, [] {
    g_loop.ctx = g_main_context_new();
    g_loop.loop = g_main_loop_new(g_loop.ctx, FALSE);
    // Thread-default, so that the close's completion is dispatched here too.
    std::thread([] {
      g_main_context_push_thread_default(g_loop.ctx);
      g_main_loop_run(g_loop.loop);
    }).detach();
  });
}

// Runs fn on the loop thread and waits for it to finish.
struct LoopCall {
  void (*fn)(void*);
  void* arg;
  std::mutex m;
  std::condition_variable cv;
  bool done;
};
gboolean loop_call_thunk(gpointer p) {
  LoopCall* c = (LoopCall*)p;
  c->fn(c->arg);
  // Notifying with the mutex held matters because c is on the waiter's stack: the waiter cannot
  // return from its wait and destroy the condition variable while notify_one is still using it.
  std::lock_guard<std::mutex> g(c->m);
  c->done = true;
  c->cv.notify_one();
  return G_SOURCE_REMOVE;
}
void loop_call(void (*fn)(void*), void* arg) {
  loop_start();
  LoopCall c;
  c.fn = fn;
  c.arg = arg;
  c.done = false;
  // Called from the loop thread itself, GLib runs the thunk directly; done is then already set and
  // the wait below returns at once. From another thread the thunk is queued for the loop.
  g_main_context_invoke(g_loop.ctx, loop_call_thunk, &c);
  std::unique_lock<std::mutex> g(c.m);
  c.cv.wait(g, [&] { return c.done; });
}

// Copies a text cut to the destination's size, always terminated.
void cut_copy(char* dst, size_t size, const char* src) {
  // The size must be at least 1. A null source gives an empty text; with size 4, "abcdef" becomes
  // "abc" and its terminator.
  size_t n = src ? strnlen(src, size - 1) : 0;
  memcpy(dst, src ? src : "", n);
  dst[n] = 0;
}

// Resolves a host name to a dotted IPv4 text; 0 or -1.
int resolve_ipv4(const char* host, uint16_t port, char* out, size_t size) {
  hnet_sockaddr_in sa;
  if (hnet_os_resolve_sockaddr(host, port, &sa) != 0) return -1;
  uint32_t v = hnet_sockaddr_addr(&sa);
  // The address is split from its top byte down: 0x7F000001 gives 127.0.0.1.
  snprintf(out, size, "%u.%u.%u.%u", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
  return 0;
}

// ---- library callbacks (loop thread, or the owner's thread inside a call) ----

void on_state(NiceAgent* agent, guint, guint, guint state, gpointer user);

void on_candidate(NiceAgent* agent, NiceCandidate* cand, gpointer user) {
  IceNice* a = (IceNice*)user;
  // The library allocates the line, so it is freed here once the callback body has copied it into
  // the ring.
  gchar* line = nice_agent_generate_local_candidate_sdp(agent, cand);
  if (line) hnet_ice_nice_on_candidate(&a->base, line);
  g_free(line);
}

void on_gathering_done(NiceAgent*, guint, gpointer user) { hnet_ice_nice_on_gathering_done(&((IceNice*)user)->base); }

void on_recv(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer user) {
  hnet_ice_nice_on_receive(&((IceNice*)user)->base, buf, len, hnet_os_monotonic_ms());
}

// ---- library agent lifetime ----

void set_bool_property(NiceAgent* agent, const char* name, gboolean value) {
  // Setting a property the class does not have makes GLib log a warning, so names unknown to the
  // installed library are skipped.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), name)) g_object_set(agent, name, value, NULL);
}

struct BuildCall {
  IceNice* a;
  int ok;
};

// Configures a new library agent and stores it in the record as the last step. On a refusal
// a->nice and b->ok keep their old values, null and 0, and the half-built agent is released here.
void build_on_loop(void* p) {
  BuildCall* b = (BuildCall*)p;
  IceNice* a = b->a;
  NiceAgent* agent = nice_agent_new_full(g_loop.ctx, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_ICE_TRICKLE);
  if (!agent) return;
  g_loop.live++;
  set_bool_property(agent, "ice-tcp", FALSE);
  set_bool_property(agent, "upnp", FALSE);
  // Relay-only locally too: filtering what we signal is not enough, as our
  // own host candidate would still pair with the peer's relay candidate.
  if (a->force_relay && a->turn_count) set_bool_property(agent, "force-relay", TRUE);
  char ip[64];
  // A STUN host that does not resolve is tolerated: the agent goes on without a server. A bind
  // address or TURN host that does not resolve refuses the build.
  if (a->stun_host[0] && !a->force_relay && resolve_ipv4(a->stun_host, a->stun_port, ip, sizeof ip) == 0)
    g_object_set(agent, "stun-server", ip, "stun-server-port", (guint)a->stun_port, NULL);
  if (a->bind_addr[0]) {
    NiceAddress addr;
    nice_address_init(&addr);
    if (resolve_ipv4(a->bind_addr, 0, ip, sizeof ip) != 0 || !nice_address_set_from_string(&addr, ip) ||
        !nice_agent_add_local_address(agent, &addr))
      goto refuse;
  }
  a->stream = nice_agent_add_stream(agent, 1);
  if (!a->stream) goto refuse;
  nice_agent_set_stream_name(agent, a->stream, "application");
  // Equal lower and upper bounds pin the component to that one port.
  if (a->local_port) nice_agent_set_port_range(agent, a->stream, 1, a->local_port, a->local_port);
  if (a->turn_count) {
    if (resolve_ipv4(a->turn_host, a->turn_port, ip, sizeof ip) != 0 ||
        !nice_agent_set_relay_info(agent, a->stream, 1, ip, a->turn_port, a->turn_user, a->turn_pass,
                                   NICE_RELAY_TYPE_TURN_UDP))
      goto refuse;
  }
  // Handlers are connected before gathering can start, so that no candidate or state change of
  // this agent is missed. The record is their user data, by which teardown finds them again.
  g_signal_connect(agent, "new-candidate-full", G_CALLBACK(on_candidate), a);
  g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(on_gathering_done), a);
  g_signal_connect(agent, "component-state-changed", G_CALLBACK(on_state), a);
  if (!nice_agent_attach_recv(agent, a->stream, 1, g_loop.ctx, on_recv, a)) goto refuse;
  a->nice = agent;
  b->ok = 1;
  return;
refuse:
  g_object_unref(agent);
  g_loop.live--;
}

// Runs when the asynchronous close has finished and drops the reference held since the build. It
// takes no record pointer, since the record may have been deleted by then.
void closed_on_loop(GObject* source, GAsyncResult*, gpointer) {
  g_object_unref(source);
  g_loop.live--;
}

void teardown_on_loop(void* p) {
  IceNice* a = (IceNice*)p;
  NiceAgent* agent = a->nice;
  // Handlers and the receive callback are detached before the close starts, so that nothing the
  // close sets off can reach a record which its owner is about to reset or delete.
  g_signal_handlers_disconnect_by_data(agent, a);
  nice_agent_attach_recv(agent, a->stream, 1, g_loop.ctx, nullptr, nullptr);
  a->nice = nullptr;
  nice_agent_close_async(agent, closed_on_loop, nullptr);
}

int nice_build(IceNice* a) {
  // The call data can live on this stack because loop_call does not return before build_on_loop
  // has ended.
  BuildCall b = {a, 0};
  loop_call(build_on_loop, &b);
  return b.ok ? 0 : -1;
}

void nice_teardown(IceNice* a) {
  // With no library agent, as after a failed rebuild, there is nothing to do. Otherwise this
  // returns once the close has been started, not finished.
  if (a->nice) loop_call(teardown_on_loop, a);
}

// ---- signalling on the owner's thread ----

void emit_signal(IceNice* a, int type, const char* text) {
  if (!a->emit) return;
  HNetIceSignal s;
  memset(&s, 0, sizeof s);
  s.type = type;
  s.flag = 0;
  s.peer_index = 255;
  cut_copy(s.text, sizeof s.text, text);
  a->emit(a->user, &s);
}

// Destroys the library agent and returns the record to state 0 with empty
// rings and the per-attempt flags cleared.
void reset_attempt(IceNice* a) {
  // Teardown comes first: a callback of the old agent running after the clearing below could
  // refill the rings or overwrite the state. The frozen, force_relay and fallback_done flags
  // survive the reset.
  nice_teardown(a);
  {
    std::lock_guard<std::mutex> g(a->lock);
    a->ring_head = a->ring_count = 0;
    a->cand_head = a->cand_count = 0;
    a->gathering_done_pending = 0;
    a->offered = a->no_path = 0;
    a->state = HNET_ICE_IDLE;
  }
  a->remote_applied = a->gathering_started = a->gathering_pending = a->pair_logged = 0;
  a->remote_count = a->remote_public = 0;
}

// Starts gathering at most once per attempt and sends the local description; a repeated call
// returns 0 without sending it again. The description goes out from inside this call, while
// candidates wait in the ring for op_poll, so the peer is told the description first.
int gather_now(IceNice* a) {
  if (a->gathering_started) return 0;
  if (!a->nice) return -1;
  // The side that describes itself before hearing the peer offers, and
  // the offerer controls.
  if (!a->remote_applied) g_object_set(a->nice, "controlling-mode", TRUE, NULL);
  if (!nice_agent_gather_candidates(a->nice, a->stream)) return -1;
  a->gathering_started = 1;
  gchar* sdp = nice_agent_generate_local_sdp(a->nice);
  if (!sdp) return 0;
  char filtered[kSdpBytes];
  const char* text = sdp;
  // In force-relay mode the other candidates are taken out of the description too, matching what
  // hnet_ice_nice_on_candidate does for single lines.
  if (a->force_relay && hnet_ice_filter_non_relay(sdp, filtered, sizeof filtered) == 0) text = filtered;
  emit_signal(a, HNET_ICE_SIGNAL_LOCAL_DESCRIPTION, text);
  g_free(sdp);
  return 0;
}

int start_gathering(IceNice* a) {
  if (!a->nice) return -1;
  // Neither told to gather nor given a peer description yet: the request is remembered and
  // reported as success. push_description or a gather-now signal carries it out later.
  if (!a->gather_now && !a->remote_applied) {
    a->gathering_pending = 1;
    return 0;
  }
  return gather_now(a);
}

void log_force_relay(IceNice* a) {
  if (!a->force_relay) return;
  if (a->turn_count)
    fprintf(stderr,
            "hnet_ice: force_relay — relay candidates only (libnice force-relay; non-relay stripped from "
            "SDP/trickle)\n");
  else
    fprintf(stderr, "hnet_ice: force_relay set but no TURN server in HNetIceConfig — agent created without relay\n");
}

// Applies the peer's description and, if gathering was waiting for it, starts gathering. A
// description arriving after one was already applied counts as a peer restart and is applied to a
// freshly built agent.
void push_description(IceNice* a, const char* text) {
  if (a->frozen || !text[0]) return;
  int rebuilt = 0;
  if (a->remote_applied) {
    if (a->turn_count && !a->force_relay) {
      // Set before the rebuild, because build_on_loop reads force_relay to configure the new
      // agent. Marking the fallback as done makes a later op_restart_force_relay refuse.
      a->force_relay = 1;
      a->fallback_done = 1;
      fprintf(stderr, "hnet_ice: peer ICE restart — adopting force_relay\n");
    }
    reset_attempt(a);
    if (nice_build(a) != 0) return;
    rebuilt = 1;
  }
  char filtered[kSdpBytes];
  if (a->force_relay && hnet_ice_filter_non_relay(text, filtered, sizeof filtered) == 0) text = filtered;
  if (!a->nice) return;
  // An agent that has begun gathering took the controlling role in gather_now and keeps it; one
  // that hears the peer first becomes the controlled side.
  if (!a->gathering_started) g_object_set(a->nice, "controlling-mode", FALSE, NULL);
  if (nice_agent_parse_remote_sdp(a->nice, text) < 0) return;
  // Set only after a successful parse, so a description that was refused does not make the next
  // one look like a restart. It must precede gather_now, which would otherwise take the
  // controlling role.
  a->remote_applied = 1;
  // An agent with gather_now set normally has its gathering under way when the answer arrives, but
  // a rebuilt one has not started and needs this call.
  if (a->gathering_pending || !a->gather_now || rebuilt) gather_now(a);
}

void push_candidate(IceNice* a, const char* text) {
  if (a->frozen || !a->nice || !text[0]) return;
  // Dropped before the counts below, so op_remote_only_private does not see candidates refused for
  // not being relays.
  if (a->force_relay && !hnet_ice_is_relay_line(text)) return;
  a->remote_count++;
  if (hnet_ice_candidate_address_class(text) == 0) a->remote_public++;
  char line[kCandBytes + 2] = "a=";
  // The parser wants the "a=" prefix. A text of "candidate:1 ..." is copied behind the one already
  // in line, while "a=candidate:1 ..." overwrites it from the start. The two extra bytes of line
  // make room for either.
  cut_copy(line + (strncmp(text, "a=", 2) == 0 ? 0 : 2), kCandBytes, text);
  NiceCandidate* cand = nice_agent_parse_remote_candidate_sdp(a->nice, a->stream, line);
  if (!cand) return;
  GSList* list = g_slist_append(nullptr, cand);
  nice_agent_set_remote_candidates(a->nice, a->stream, 1, list);
  // This frees the list nodes alone; the candidate is freed separately.
  g_slist_free(list);
  nice_candidate_free(cand);
}

// ---- ops ----

void op_destroy(hnet_ice_agent* base) {
  IceNice* a = N(base);
  nice_teardown(a);
  delete a;
}

int op_start_gathering(hnet_ice_agent* a) { return start_gathering(N(a)); }

void op_poll(hnet_ice_agent* base) {
  IceNice* a = N(base);
  // Lines are copied out under the lock and emitted after it is released. The owner's callback may
  // then call back into functions that take the lock, such as op_recv, without deadlock, and the
  // loop thread is not held up by it.
  char lines[kCandSlots][kCandBytes];
  int n = 0, done = 0;
  {
    std::lock_guard<std::mutex> g(a->lock);
    for (; a->cand_count > 0; a->cand_count--, n++) {
      memcpy(lines[n], a->cands[a->cand_head], kCandBytes);
      a->cand_head = (a->cand_head + 1) % kCandSlots;
    }
    done = a->gathering_done_pending;
    a->gathering_done_pending = 0;
  }
  for (int i = 0; i < n; i++) emit_signal(a, HNET_ICE_SIGNAL_LOCAL_CANDIDATE, lines[i]);
  // Sent after the candidates taken in the same pass, so the peer does not hear of the end before
  // them.
  if (done) emit_signal(a, HNET_ICE_SIGNAL_GATHERING_DONE, "");
}

void op_push_signal(hnet_ice_agent* base, const HNetIceSignal* s) {
  IceNice* a = N(base);
  char text[HNET_ICE_SIGNAL_TEXT];
  cut_copy(text, sizeof text, s->text);
  switch (s->type) {
    case HNET_ICE_SIGNAL_REMOTE_DESCRIPTION: push_description(a, text); break;
    case HNET_ICE_SIGNAL_REMOTE_CANDIDATE: push_candidate(a, text); break;
    case HNET_ICE_SIGNAL_GATHERING_DONE:
      if (a->nice) nice_agent_peer_candidate_gathering_done(a->nice, a->stream);
      break;
    case HNET_ICE_SIGNAL_GATHER_NOW:
      a->gather_now = s->flag != 0;
      // Gathers only if an earlier start was parked; the flag alone starts nothing. Clearing the
      // flag does not stop gathering already begun.
      if (a->gather_now && a->gathering_pending && a->nice) gather_now(a);
      break;
    default: break;
  }
}

void op_set_emit(hnet_ice_agent* a, HNetIceSignalFn fn, void* user) {
  N(a)->emit = fn;
  N(a)->user = user;
}
// Makes push_description and push_candidate ignore what the peer sends; sending, receiving and
// polling go on. op_restart_force_relay lifts it.
void op_freeze(hnet_ice_agent* a) { N(a)->frozen = 1; }
int op_is_frozen(hnet_ice_agent* a) { return N(a)->frozen; }
int op_state(hnet_ice_agent* a) { return N(a)->state.load(); }

int op_send(hnet_ice_agent* base, const void* data, size_t length) {
  IceNice* a = N(base);
  int st = a->state.load();
  if ((st != HNET_ICE_CONNECTED && st != HNET_ICE_COMPLETED) || !a->nice || length > 0x7FFFFFFF) return -1;
  gint n = nice_agent_send(a->nice, a->stream, 1, (guint)length, (const gchar*)data);
  return n < 0 ? -1 : (int)length;
}

int op_recv(hnet_ice_agent* base, void* buf, size_t size, uint64_t* length, uint64_t* at_ms) {
  IceNice* a = N(base);
  std::lock_guard<std::mutex> g(a->lock);
  if (!a->ring_count) return -1;
  const RecvSlot& slot = a->ring[a->ring_head];
  // A datagram longer than the buffer is cut, and its rest is lost because the slot is released
  // below.
  size_t n = slot.length < size ? slot.length : size;
  memcpy(buf, slot.data, n);
  *length = n;
  if (at_ms) *at_ms = slot.at_ms;
  a->ring_head = (a->ring_head + 1) % kRecvSlots;
  a->ring_count--;
  return 0;
}

uint64_t op_recv_drops(hnet_ice_agent* base) {
  IceNice* a = N(base);
  std::lock_guard<std::mutex> g(a->lock);
  return a->drops;
}
int op_has_turn(hnet_ice_agent* a) { return N(a)->turn_count; }
int op_is_force_relay(hnet_ice_agent* a) { return N(a)->force_relay; }
int op_fallback_done(hnet_ice_agent* a) { return N(a)->fallback_done; }
void op_mark_fallback(hnet_ice_agent* a) { N(a)->fallback_done = 1; }
int op_remote_only_private(hnet_ice_agent* base) {
  IceNice* a = N(base);
  // False while nothing has been counted: 2 candidates with none public give 1, 2 with one public
  // give 0, and none at all give 0.
  return a->remote_count > 0 && a->remote_public == 0;
}

int op_restart_force_relay(hnet_ice_agent* base) {
  IceNice* a = N(base);
  // Needs a TURN server and works once per record: the mark is set before the rebuild, so a failed
  // rebuild uses it up as well.
  if (!a->turn_count || a->fallback_done) return -1;
  a->force_relay = 1;
  a->fallback_done = 1;
  fprintf(stderr, "hnet_ice: auto TURN fallback — restarting ICE with force_relay (STUN/host path failed or stalled)\n");
  // Clears the peer's description along with the rest, so start_gathering below gathers now only
  // if gather_now is set, and otherwise parks until the peer describes itself again.
  reset_attempt(a);
  a->frozen = 0;
  if (nice_build(a) != 0) return -1;
  return start_gathering(a);
}

// The selected pair's candidate lines (local, remote) and "ip:port" texts.
int selected_lines(IceNice* a, char* lline, char* rline, size_t lsize, char* laddr, char* raddr, size_t asize) {
  // The texts are emptied before anything can fail, which lets both callers ignore the result and
  // use them as they are.
  lline[0] = rline[0] = laddr[0] = raddr[0] = 0;
  NiceCandidate *local = nullptr, *remote = nullptr;
  if (!a->nice || !nice_agent_get_selected_pair(a->nice, a->stream, 1, &local, &remote)) return -1;
  NiceCandidate* sides[2] = {local, remote};
  char* lines[2] = {lline, rline};
  char* addrs[2] = {laddr, raddr};
  for (int i = 0; i < 2; i++) {
    if (!sides[i]) continue;
    // Used for the remote side as well: the call merely writes out the candidate it is given as a
    // line.
    gchar* t = nice_agent_generate_local_candidate_sdp(a->nice, sides[i]);
    cut_copy(lines[i], lsize, t);
    g_free(t);
    char ip[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&sides[i]->addr, ip);
    snprintf(addrs[i], asize, "%s:%u", ip, nice_address_get_port(&sides[i]->addr));
  }
  return 0;
}

void op_selected_info(hnet_ice_agent* base, char* kind, size_t kind_size, char* local, size_t local_size,
                      char* remote, size_t remote_size) {
  IceNice* a = N(base);
  char lline[512], rline[512], laddr[256], raddr[256];
  selected_lines(a, lline, rline, sizeof lline, laddr, raddr, sizeof laddr);
  // Each output is optional: a null pointer or zero size skips it.
  if (kind && kind_size) cut_copy(kind, kind_size, hnet_ice_path_kind(lline, rline));
  if (local && local_size) cut_copy(local, local_size, laddr);
  if (remote && remote_size) cut_copy(remote, remote_size, raddr);
}

void log_selected(IceNice* a) {
  char lline[512], rline[512], laddr[256], raddr[256];
  selected_lines(a, lline, rline, sizeof lline, laddr, raddr, sizeof laddr);
  fprintf(stderr, "hnet_ice: selected candidates\n  local:  %s\n  remote: %s\n", lline[0] ? lline : "(none)",
          rline[0] ? rline : "(none)");
  if (a->force_relay && !(hnet_ice_is_relay_line(lline) && hnet_ice_is_relay_line(rline))) {
    const char* lt = hnet_ice_candidate_type(lline);
    const char* rt = hnet_ice_candidate_type(rline);
    fprintf(stderr,
            "hnet_ice: force_relay but pair is local=%s remote=%s (non-relay was stripped from signaled "
            "SDP/trickle)\n",
            lt ? lt : "unknown", rt ? rt : "unknown");
  }
  fprintf(stderr, "hnet_ice: selected addresses local=%s remote=%s\n", laddr, raddr);
}

void on_state(NiceAgent*, guint, guint, guint state, gpointer user) {
  IceNice* a = (IceNice*)user;
  // Values outside 1 to 5 become 0.
  int st = state >= 1 && state <= 5 ? (int)state : 0;
  {
    std::lock_guard<std::mutex> g(a->lock);
    // After gathering ended with nothing to offer, the failure stands until reset_attempt clears
    // no_path.
    if (a->no_path) return;
    a->state = st;
  }
  // Connected is commonly followed by completed; the flag keeps the pair from being logged twice
  // in an attempt. Logging happens after the lock is released, as it calls into the library.
  if ((st == HNET_ICE_CONNECTED || st == HNET_ICE_COMPLETED) && !a->pair_logged) {
    a->pair_logged = 1;
    log_selected(a);
  }
  if (st == HNET_ICE_FAILED) fprintf(stderr, "hnet_ice: state=FAILED (check STUN/TURN / NAT path)\n");
}

// The entries are matched by position, so their order must follow the declaration of
// HNetIceAgentOps. Some share a signature, such as op_freeze and op_mark_fallback, and swapping
// those would still compile.
const HNetIceAgentOps kNiceOps = {
    op_destroy,         op_start_gathering, op_poll,          op_push_signal,  op_set_emit,
    op_freeze,          op_state,           op_send,          op_recv,         op_recv_drops,
    op_has_turn,        op_is_force_relay,  op_fallback_done, op_remote_only_private,
    op_restart_force_relay, op_is_frozen,   op_mark_fallback, op_selected_info,
};

}  // namespace

void hnet_ice_nice_on_receive(hnet_ice_agent* base, const void* data, size_t length, uint64_t now_ms) {
  IceNice* a = N(base);
  // Empty and oversized datagrams are ignored without counting as drops.
  if (!a || length == 0 || length > kRecvBytes) return;
  std::lock_guard<std::mutex> g(a->lock);
  // A full ring gives up its oldest datagram for the new one.
  if (a->ring_count == kRecvSlots) {
    a->ring_head = (a->ring_head + 1) % kRecvSlots;
    a->ring_count--;
    a->drops++;
  }
  // With ring_head 250 and ring_count 10 the new datagram goes to slot 260 % 256 = 4.
  RecvSlot& slot = a->ring[(a->ring_head + a->ring_count) % kRecvSlots];
  memcpy(slot.data, data, length);
  slot.length = (uint32_t)length;
  slot.at_ms = now_ms;
  a->ring_count++;
}

void hnet_ice_nice_on_candidate(hnet_ice_agent* base, const char* line) {
  IceNice* a = N(base);
  if (!a || !line || !line[0]) return;
  if (a->force_relay && !hnet_ice_is_relay_line(line)) return;
  std::lock_guard<std::mutex> g(a->lock);
  if (a->cand_count == kCandSlots) {
    a->cand_head = (a->cand_head + 1) % kCandSlots;
    a->cand_count--;
  }
  cut_copy(a->cands[(a->cand_head + a->cand_count) % kCandSlots], kCandBytes, line);
  a->cand_count++;
  // Counts lines accepted in this attempt, including ones a full ring has since pushed out, so it
  // is not the ring's fill level.
  a->offered++;
}

void hnet_ice_nice_on_gathering_done(hnet_ice_agent* base) {
  IceNice* a = N(base);
  if (!a) return;
  {
    std::lock_guard<std::mutex> g(a->lock);
    a->gathering_done_pending = 1;
    // A TURN server that refused us (a wrong password) leaves a force-relay
    // agent with nothing to offer; the library would keep gathering.
    if (a->offered || a->no_path) return;
    // Set under the same lock as the state, so that on_state cannot slip a newer state in between.
    a->no_path = 1;
    a->state = HNET_ICE_FAILED;
  }
  fprintf(stderr, "hnet_ice: state=FAILED (check STUN/TURN / NAT path)\n");
}

// Can stay above 0 for a while after an agent is destroyed, until its close has completed on the
// loop thread.
int hnet_ice_nice_live_library_agents() { return g_loop.live.load(); }

hnet_ice_agent* hnet_ice_nice_create(const HNetIceConfig* config, HNetIceSignalFn fn, void* user) {
  if (!config) return nullptr;
  // The empty parentheses zero the record, so rings, counters, flags and the library pointer need
  // no setting below.
  IceNice* a = new (std::nothrow) IceNice();
  if (!a) return nullptr;
  a->base.ops = &kNiceOps;
  a->emit = fn;
  a->user = user;
  cut_copy(a->stun_host, sizeof a->stun_host, config->stun_host);
  a->stun_port = config->stun_port ? config->stun_port : 3478;
  // Host, user and password must all be given and the host must not be empty; otherwise the agent
  // is built without TURN.
  a->turn_count = config->turn_host && config->turn_host[0] && config->turn_user && config->turn_password;
  if (a->turn_count) {
    cut_copy(a->turn_host, sizeof a->turn_host, config->turn_host);
    cut_copy(a->turn_user, sizeof a->turn_user, config->turn_user);
    cut_copy(a->turn_pass, sizeof a->turn_pass, config->turn_password);
    a->turn_port = config->turn_port ? config->turn_port : 3478;
  }
  cut_copy(a->bind_addr, sizeof a->bind_addr, config->bind_address);
  a->local_port = config->local_port;
  a->gather_now = config->gather_now != 0;
  a->force_relay = config->force_relay != 0;
  if (nice_build(a) != 0) {
    // A failed build has already released its library agent, so deleting the record is enough.
    delete a;
    return nullptr;
  }
  log_force_relay(a);
  return &a->base;
}
