// The programmable netplay table: one recording thunk per slot, made from
// the slot's own function type, so every slot records its arguments and
// answers from the script without a hand-written body.
#include "tests/fakes/fake_netplay_table.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Builds a callback table whose slots all lead back to one fake. The list of slot names expands
// twice, once into the name and number pairs of kSlots and once into the chain of matches in
// install, so a name belongs here before either can find it. A call through the table enters the
// Thunk made for that slot, which finds the fake through the context, logs the call, fills a text
// buffer if the arguments are one, and answers from ints, texts and has_text. Those arrays and the
// log share the same slot number.
#define FAKE_NETPLAY_SLOTS(X) \
  X(default_url) X(set_url) X(connect) X(connected) X(pump) X(set_player_name) X(player_name) X(request_list) \
  X(list_count) X(list_get) X(local_ip) X(external_ip) X(create) X(join) X(leave) X(in_lobby) X(is_host) \
  X(member_count) X(member_get) X(move_member) X(local_ready) X(all_ready) X(set_ready) X(request_start) \
  X(launch_pending) X(clear_launch_pending) X(fill_launch) X(local_address_get) X(kick_member) X(last_error) \
  X(clear_last_error) X(input_delay_get) X(input_delay_set) X(force_input_relay_get) X(force_input_relay_set) \
  X(lobby_max_slots) X(force_turn_get) X(force_turn_set) X(rollback_get) X(rollback_set) \
  X(input_prediction_get) X(input_prediction_set) X(multitap_analog_get) X(multitap_analog_set) X(connecting) \
  X(need_mods_count) X(need_mods_get) X(need_mods_can_transfer) X(mod_xfer_cancel) X(mod_xfer_progress) \
  X(mod_xfer_failed) X(lobby_kind_available) X(lobby_kind_get) X(lobby_kind_set) X(push_match_caps) \
  X(lobby_mods_count) X(lobby_mods_get) X(lobby_mods_missing) X(lobby_mods_download) X(lobby_mods_can_download) \
  X(lobby_mods_download_one) X(lobby_mods_progress_one) X(seat_move_self) X(seat_swap_request) \
  X(seat_swap_incoming) X(seat_swap_respond) X(seat_swap_outgoing) X(seat_swap_clear) X(allow_spectators_get) \
  X(allow_spectators_set) X(lobby_allow_spectators) X(lobby_max_spectators) X(lobby_spectator_count) \
  X(local_is_spectator) X(spectator_slot) X(memcard_offer_set) X(guest_memcards_allowed) \
  X(guest_memcards_allow_set) X(chat_send) X(chat_count) X(chat_get) X(host_may_spectate) X(online_count) \
  X(online_get) X(server_chat_send) X(server_chat_count) X(server_chat_get) X(name_rejected) \
  X(account_available) X(account_login_begin) X(account_state) X(account_handle) X(account_username) \
  X(account_error) X(account_sign_out) X(account_set_handle) X(chat_report) X(set_blocks) X(list_scope_set) \
  X(automatch_available) X(automatch_ruleset_count) X(automatch_ruleset_get) X(automatch_queue) \
  X(automatch_cancel) X(automatch_state) X(automatch_queued_secs) X(automatch_pool) X(automatch_found_get) \
  X(automatch_accept) X(automatch_error) X(session_variant_count) X(session_variant_label) \
  X(session_variant_get) X(session_variant_set) X(create_max_slots) X(create_default_rollback) \
  X(accept_launch_record) X(relay_host_get) X(relay_host_set) X(relay_status) X(local_launch_gate_set) \
  X(relay_via_ice_get) X(relay_via_ice_set) X(session_variant_caption)

struct SlotName {
  const char* name;
  int slot;
};

// The slot number is the member's byte offset divided by the pointer size, so with 8-byte pointers
// a member at offset 24 is slot 3. It comes from the table's layout, not from the order of the
// list above.
#define X(n) {#n, (int)(offsetof(HalcynLauncherCNetplayCallbacks, n) / sizeof(void*))},
const SlotName kSlots[] = {FAKE_NETPLAY_SLOTS(X)};
#undef X

// A (buffer, size) pair receives the slot's text; other shapes take none.
template <typename... Rest>
void fill_buffer(FakeNetplayTable*, int, Rest...) {}
// Overload resolution prefers this non-template when the slot's arguments are exactly a buffer and
// its size; with another argument in front, the empty template takes the call. Long text is cut to
// fit: "hello" into a size of 4 leaves "hel" and the terminator. With no text set the buffer stays
// untouched.
void fill_buffer(FakeNetplayTable* f, int slot, char* buffer, int size) {
  if (f->has_text[slot] && buffer && size > 0) snprintf(buffer, (size_t)size, "%s", f->texts[slot].c_str());
}

template <int Slot, typename F>
struct Thunk;

// Splits the slot's function type into its result and the arguments after the context. The primary
// template has no body, so a listed slot of any other shape fails to compile.
template <int Slot, typename R, typename... A>
struct Thunk<Slot, R (*)(HalcynNetCtx, A...)> {
  static R call(HalcynNetCtx context, A... args) {
    FakeNetplayTable* f = FakeNetplayTable::from(context);
    // Logged before the buffer is filled, so the script's text is not yet in it.
    f->log.add(Slot, FakeNetplayTable::slot_name(Slot), {fake_arg(args)...});
    fill_buffer(f, Slot, args...);
    // The result type picks the answer at compile time. A text slot without a text returns null,
    // and a returned pointer lasts only until that text is set again or the fake is destroyed.
    // Everything else casts the slot's integer, 0 by default.
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_same_v<R, const char*>) return f->has_text[Slot] ? f->texts[Slot].c_str() : nullptr;
    else return (R)f->ints[Slot];
  }
};

// Sets (or, with install false, empties) the slot of that name.
bool install(HalcynLauncherCNetplayCallbacks& t, const char* name, bool on) {
// A null name matches each slot in turn and runs through the whole list; a given name returns at
// its match. An unknown name falls out at the end, where the final comparison yields false.
#define X(n)                                                                                              \
  if (!name || strcmp(name, #n) == 0) {                                                                   \
    t.n = on ? &Thunk<(int)(offsetof(HalcynLauncherCNetplayCallbacks, n) / sizeof(void*)),                \
                      decltype(HalcynLauncherCNetplayCallbacks::n)>::call                                 \
             : nullptr;                                                                                   \
    if (name) return true;                                                                                \
  }
  FAKE_NETPLAY_SLOTS(X)
#undef X
  return name == nullptr;
}

}  // namespace

// The thunks recover the fake from this pointer, so the object must stay at its address while the
// table is in use.
FakeNetplayTable::FakeNetplayTable(bool fill_all) {
  table.context = this;
  if (fill_all) install(table, nullptr, true);
}

// The null check matters because install reads a null name as every slot.
bool FakeNetplayTable::fill(const char* name) { return name && install(table, name, true); }
bool FakeNetplayTable::clear(const char* name) { return name && install(table, name, false); }

bool FakeNetplayTable::set_int(const char* name, int value) {
  const int slot = slot_of(name);
  if (slot < 0) return false;
  ints[slot] = value;
  return true;
}

// Null removes the text, while "" is still a text: the slot then returns an empty string, or
// writes just a terminator.
bool FakeNetplayTable::set_text(const char* name, const char* text) {
  const int slot = slot_of(name);
  if (slot < 0) return false;
  texts[slot] = text ? text : "";
  has_text[slot] = text != nullptr;
  return true;
}

int FakeNetplayTable::slot_of(const char* name) {
  for (const SlotName& s : kSlots)
    if (name && strcmp(s.name, name) == 0) return s.slot;
  return -1;
}

const char* FakeNetplayTable::slot_name(int slot) {
  for (const SlotName& s : kSlots)
    if (s.slot == slot) return s.name;
  return "?";
}
