// The four-seat copy of the callback table: 36 slots that act on the
// four-seat LAN room while one is active and otherwise run the slot they
// replaced, so online lobbies keep working from the same table. The room
// itself is in halcyn_netplay_room4_room.cpp.
#include <cstring>

#include "nethost/host/halcyn_netplay_room4_internal.h"

// The static table's slots, which every four-seat operation runs while no
// four-seat room is active.
static HalcynLauncherCNetplayCallbacks s_base;

using T = HalcynLauncherCNetplayCallbacks;

// While a four-seat room is active the slot answers with `active`,
// otherwise the replaced slot runs.
template <auto M>
struct Room4;
// The specialization takes the member pointer's type apart into the return type R and the
// arguments A that follow the context, so call() gets exactly the signature of the slot it
// replaces.
template <typename R, typename... A, R (*HalcynLauncherCNetplayCallbacks::*M)(HalcynNetCtx, A...)>
struct Room4<M> {
  // The active function gets the slot's arguments without the context, because the four-seat room
  // is reached through globals.
  template <R (*Active)(A...)>
  static R call(HalcynNetCtx ctx, A... a) {
    // The flag is read at each call, so the table need not be filled again when a room opens or
    // closes.
    return g_hnh.r4_active ? Active(a...) : (s_base.*M)(ctx, a...);
  }
};

// The replaced pump runs first and the room step follows, both without a test of r4_active.
static void room4_pump(HalcynNetCtx ctx) {
  s_base.pump(ctx);
  hnh_room4_step();
}

// Members are the taken seats in seat order.
static int taken_seat(int index) {
  // Translates a dense member index into a seat. The && keeps index-- from running on an empty
  // seat. With seats 0 and 2 taken, index 1 drops to 0 at seat 0, passes over seat 1 and returns
  // 2. A negative index, or one past the last member, gives -1.
  const HNetLanRoomState* s = hnh_room4_state();
  for (int i = 0; i < s->seats && i < 4; i++)
    if (s->members[i].member_id && index-- == 0) return i;
  return -1;
}

// May be negative, which a_local_ready has to test before it shifts by the seat.
static int local_seat() { return hnet_lan_room_local_slot(g_r4.room); }

// A constant is enough, since Room4 calls this while r4_active is set and runs the replaced slot
// otherwise.
static int a_in_lobby() { return 1; }
static int a_is_host() { return g_hnh.r4_host; }
static int a_member_count() { return hnh_room4_taken(); }
// The index counts taken seats while row->seat carries the real seat number, which is what a_kick
// and a_move expect. The row is cleared before the lookup, so a bad index leaves zeros behind and
// returns 0.
static int a_member_get(int index, HalcynLauncherCNetplayMember* row) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  const int seat = taken_seat(index);
  if (seat < 0) return 0;
  const HNetLanRoomState* s = hnh_room4_state();
  row->seat = seat;
  // One bit per seat: with a mask of binary 0101, seat 2 gives 1 and seat 1 gives 0.
  row->ready = (int)(s->ready_mask >> seat & 1);
  row->host = seat == s->host_slot;
  // The seat is 0 or more here, so a negative local seat marks no row as local.
  row->local = seat == local_seat();
  row->latency_ms = hnet_lan_room_member_rtt(g_r4.room, seat);
  hnh_copy(row->name, sizeof row->name, s->members[seat].name);
  return 1;
}
static int a_move(int from, int to) { return hnet_lan_room_move(g_r4.room, from, to); }
static int a_local_ready() {
  const int seat = local_seat();
  return seat < 0 ? 0 : (int)(hnh_room4_state()->ready_mask >> seat & 1);
}
static int a_all_ready() { return hnet_lan_room_all_ready(g_r4.room); }
static int a_ready(int ready) { return hnet_lan_room_set_ready(g_r4.room, ready); }
static int a_start(const HalcynLauncherCSettings*) { return hnh_room4_start(); }
static int a_clear_launch() { return 1; }
static int a_fill_launch(HalcynLauncherCNetplayLaunch* out) { return out ? hnh_room4_fill(out) : 0; }
static int a_kick(int seat) { return hnet_lan_room_kick(g_r4.room, seat); }
static int a_max_slots() { return hnh_room4_state()->seats; }
static int a_move_self(int to) { return hnet_lan_room_move(g_r4.room, local_seat(), to); }
static int a_swap_request(int) { return -1; }  // no seat swaps in a four-seat room
static int a_swap_incoming(char*, int, int*) { return 0; }
static int a_swap_respond(int) { return -1; }
static int a_swap_outgoing() { return 0; }
static int a_swap_clear() { return 1; }
// Folds every nonzero result of the room into -1.
static int a_chat_send(const char* text) { return hnet_lan_room_send_chat(g_r4.room, text) == 0 ? 0 : -1; }
static int a_chat_count() { return g_r4.chat.count; }
static int a_chat_get(int index, HalcynLauncherCNetplayChatMessage* row) {
  if (row) memset(row, 0, sizeof *row);
  return hnh_chat_get(&g_r4.chat, index, row);
}

// Settings: every change sends the room's current values with only the
// changed one replaced; the host applies it, a guest's call is refused.
static int set_caps(int delay, int rollback, int prediction, int variant) {
  // A negative argument means "keep the room's value". a_rollback_set(1) arrives as (-1, 1, -1,
  // -1), so delay, prediction and variant are sent back as the room state has them, and the caps
  // string or record goes along unchanged.
  const HNetLanRoomState* s = hnh_room4_state();
  return hnet_lan_room_set_caps(g_r4.room, delay >= 0 ? (uint32_t)delay : s->input_delay,
                                rollback >= 0 ? (uint32_t)rollback : s->rollback,
                                prediction >= 0 ? (uint32_t)prediction : s->prediction,
                                variant >= 0 ? variant : s->variant, s->caps);
}
static int a_delay_get() { return (int)hnh_room4_state()->input_delay; }
static int a_delay_set(int frames) { return set_caps(hnh_clamp_delay(frames), -1, -1, -1); }
static int a_rollback_get() { return (int)hnh_room4_state()->rollback; }
// Off is sent as 0 and not as a negative number, which set_caps would take for "no change".
static int a_rollback_set(int on) { return set_caps(-1, on ? 1 : 0, -1, -1); }
static int a_prediction_get() { return (int)hnh_room4_state()->prediction; }
static int a_prediction_set(int frames) { return set_caps(-1, -1, hnh_norm_prediction(frames), -1); }
static int a_variant_get() { return hnh_room4_state()->variant; }
// An unlisted id is refused here, before set_caps could read a negative one as "keep the current
// variant".
static int a_variant_set(int id) { return hnh_variant_listed(id) ? set_caps(-1, -1, -1, id) : -1; }

// Polling this slot also drives the room: it pumps first, so the answer reflects what the step has
// just done. Either an armed launch or a room that reports exactly 1 counts as pending.
static int room4_launch_pending(HalcynNetCtx ctx) {
  if (!g_hnh.r4_active) return s_base.launch_pending(ctx);
  room4_pump(ctx);
  return g_r4.armed || hnet_lan_room_launch_ready(g_r4.room) == 1;
}

static void room4_launch_gate(HalcynNetCtx ctx, int allowed) {
  if (!g_hnh.r4_active) return s_base.local_launch_gate_set(ctx, allowed);
  hnh_room4_gate(allowed);
}

static int room4_join(HalcynNetCtx ctx, const char* id, const char* password, const char* bind) {
  // The id's prefix decides, not r4_active, because a join usually comes before there is an active
  // room. "lr4:" and "lan:" ids go to the four-seat room; other ids and a null one go to the
  // replaced slot.
  if (id && (strncmp(id, "lr4:", 4) == 0 || strncmp(id, "lan:", 4) == 0)) return hnh_room4_join(id, password, bind);
  return s_base.join(ctx, id, password, bind);
}

// The room file's four-seat row, when no row of the normal list (in the
// current scope) already carries its id.
static int room4_file_row(HalcynNetCtx ctx, int normal, HalcynLauncherCNetplayLobbyEntry* row) {
  // The row is filled before the duplicate check, so it can hold data although the result is 0.
  // room4_list_count throws it away and room4_list_get clears it.
  if (!hnh_room4_index(hnh_lan_path(), hnh_game_name(), hnh_lan_version(), row)) return 0;
  for (int i = 0; i < normal; i++) {
    HalcynLauncherCNetplayLobbyEntry e;
    // A row that cannot be read is passed over, since e would then hold nothing to compare.
    if (s_base.list_get(ctx, i, &e) && strcmp(e.id, row->id) == 0) return 0;
  }
  return 1;
}

// Adds one row at most, and must apply the same duplicate test as room4_list_get, or the count
// would promise a row that cannot be fetched.
static int room4_list_count(HalcynNetCtx ctx) {
  const int normal = s_base.list_count(ctx);
  HalcynLauncherCNetplayLobbyEntry row;
  return normal + room4_file_row(ctx, normal, &row);
}

static int room4_list_get(HalcynNetCtx ctx, int index, HalcynLauncherCNetplayLobbyEntry* row) {
  if (!row) return 0;
  const int normal = s_base.list_count(ctx);
  // The file's row sits right behind the normal ones. With 5 normal rows, 0 to 4 go to the
  // replaced slot, 5 is the file's row, and 6 or a negative index clears the row and returns 0.
  if (index >= 0 && index < normal) return s_base.list_get(ctx, index, row);
  if (index == normal && room4_file_row(ctx, normal, row)) return 1;
  memset(row, 0, sizeof *row);
  return 0;
}

static int room4_create(HalcynNetCtx ctx, const char* name, char* endpoint, const char* password,
                        const HalcynLauncherCSettings* options, int lan, int players) {
  // The lan flag alone chooses the path; the number of players is handed on to the four-seat room.
  if (!lan) return s_base.create(ctx, name, endpoint, password, options, lan, players);
  return hnh_room4_create(name, endpoint, password, options, players);
}

static int room4_no_gallery(HalcynNetCtx ctx) {
  return g_hnh.r4_active || hnh_lan_active() ? 0 : s_base.lobby_allow_spectators(ctx);
}

static int room4_no_host_gallery(HalcynNetCtx) { return 0; }

// Asked before a room exists, so it goes by the lan argument and not by r4_active. The LAN limit
// comes from the host configuration.
static int room4_create_max(HalcynNetCtx ctx, int lan) {
  return lan ? g_hnh.h.lan_room_seats : s_base.create_max_slots(ctx, lan);
}

#define R4(slot, active) Room4<&T::slot>::call<active>

void hnh_fill_room4_slots(T* t) {
  // The copy must come before the first assignment, because the slots below call through s_base.
  // For the same reason the table passed in must not already hold these slots: s_base.pump would
  // then be room4_pump, which would call itself without end.
  s_base = *t;
  t->pump = room4_pump;
  t->list_count = room4_list_count;
  t->list_get = room4_list_get;
  t->create = room4_create;
  t->join = room4_join;
  t->in_lobby = R4(in_lobby, a_in_lobby);
  t->is_host = R4(is_host, a_is_host);
  t->member_count = R4(member_count, a_member_count);
  t->member_get = R4(member_get, a_member_get);
  t->move_member = R4(move_member, a_move);
  t->local_ready = R4(local_ready, a_local_ready);
  t->all_ready = R4(all_ready, a_all_ready);
  t->set_ready = R4(set_ready, a_ready);
  t->request_start = R4(request_start, a_start);
  t->launch_pending = room4_launch_pending;
  t->clear_launch_pending = R4(clear_launch_pending, a_clear_launch);
  t->fill_launch = R4(fill_launch, a_fill_launch);
  t->kick_member = R4(kick_member, a_kick);
  t->input_delay_get = R4(input_delay_get, a_delay_get);
  t->input_delay_set = R4(input_delay_set, a_delay_set);
  t->lobby_max_slots = R4(lobby_max_slots, a_max_slots);
  t->rollback_get = R4(rollback_get, a_rollback_get);
  t->rollback_set = R4(rollback_set, a_rollback_set);
  t->input_prediction_get = R4(input_prediction_get, a_prediction_get);
  t->input_prediction_set = R4(input_prediction_set, a_prediction_set);
  t->seat_move_self = R4(seat_move_self, a_move_self);
  // A swap request has no meaning once a four-seat room is up.
  t->seat_swap_request = g_hnh.r4_active ? nullptr : R4(seat_swap_request, a_swap_request);
  t->seat_swap_incoming = R4(seat_swap_incoming, a_swap_incoming);
  t->seat_swap_respond = R4(seat_swap_respond, a_swap_respond);
  t->seat_swap_outgoing = R4(seat_swap_outgoing, a_swap_outgoing);
  t->seat_swap_clear = R4(seat_swap_clear, a_swap_clear);
  t->lobby_allow_spectators = room4_no_gallery;
  t->chat_send = R4(chat_send, a_chat_send);
  t->chat_count = R4(chat_count, a_chat_count);
  t->chat_get = R4(chat_get, a_chat_get);
  t->host_may_spectate = room4_no_host_gallery;
  t->session_variant_get = R4(session_variant_get, a_variant_get);
  t->session_variant_set = R4(session_variant_set, a_variant_set);
  t->create_max_slots = room4_create_max;
  t->local_launch_gate_set = room4_launch_gate;
}

#undef R4
