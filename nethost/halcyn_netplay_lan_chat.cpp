// Chat and seat-swap talk in the adapter's two-seat LAN room: the 64-line
// chat ring that the pump's drain fills from the direct-IP host or guest
// (every peer text through the chat filter), the chat slots, and the swap
// request a host receives and answers and the answer its guest receives.
// A room-file guest has no channel to its host: it cannot chat.
#include <cstring>

#include "net/chat_filter.h"
#include "nethost/halcyn_netplay_lan_internal.h"

namespace {

using T = HalcynLauncherCNetplayCallbacks;
T s_base;  // the slots laid over

void ring_push(const HNetLanChatLine& l) {
  if (!l.text[0]) return;
  HnhLanState& s = g_hnh_lan;
  if (s.chat_count == HNH_LAN_CHAT_LINES) {  // full: the oldest goes
    s.chat_head = (s.chat_head + 1) % HNH_LAN_CHAT_LINES;
    s.chat_count--;
  }
  HnhLanChatLine& e = s.chat[(s.chat_head + s.chat_count) % HNH_LAN_CHAT_LINES];
  memset(&e, 0, sizeof e);
  hnh_copy(e.sender_key, sizeof e.sender_key, l.sender_key);
  hnh_copy(e.name, sizeof e.name, l.sender_name);
  hnh_copy(e.text, sizeof e.text, l.text);
  hnet_chat_filter_apply(e.text, sizeof e.text);
  const char* me = hnh_lan_display_name();
  e.own = *me && strcmp(e.name, me) == 0;
  e.sequence = ++s.chat_seq;
  s.chat_count++;
}

// The host with its listening handle, or a direct-IP guest between
// re-joins: the two that hold a chat channel.
bool chat_open() {
  if (g_hnh.hosting_lan) return g_hnh_lan.host != nullptr;
  return g_hnh.joined_direct && g_hnh_lan.guest && !g_hnh_lan.rejoin;
}

int lan_chat_send(HalcynNetCtx ctx, const char* text) {
  if (!hnh_lan_active()) return s_base.chat_send(ctx, text);
  const char* me = hnh_lan_display_name();
  if (g_hnh.hosting_lan)
    return hnet_lan_direct_host_send_chat(g_hnh_lan.host, me, *me ? me : "Host", text) == 0 ? 0 : -1;
  if (g_hnh.joined_direct && !g_hnh_lan.rejoin)
    return hnet_lan_direct_guest_send_chat(g_hnh_lan.guest, me, text) == 0 ? 0 : -1;
  return -1;
}

int lan_chat_count(HalcynNetCtx ctx) {
  if (!hnh_lan_active()) return s_base.chat_count(ctx);
  return chat_open() ? g_hnh_lan.chat_count : 0;
}

int lan_chat_get(HalcynNetCtx ctx, int index, HalcynLauncherCNetplayChatMessage* row) {
  if (!hnh_lan_active()) return s_base.chat_get(ctx, index, row);
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  if (!chat_open() || index < 0 || index >= g_hnh_lan.chat_count) return 0;
  const HnhLanChatLine& e = g_hnh_lan.chat[(g_hnh_lan.chat_head + index) % HNH_LAN_CHAT_LINES];
  hnh_copy(row->name, sizeof row->name, e.name);
  hnh_copy(row->message_id, sizeof row->message_id, e.message_id);
  hnh_copy(row->account, sizeof row->account, e.account);
  hnh_copy(row->text, sizeof row->text, e.text);
  row->own = e.own;
  row->system = e.system;
  row->sequence = e.sequence;
  return 1;
}

int lan_swap_incoming(HalcynNetCtx ctx, char* name, int size, int* seat) {
  if (!hnh_lan_active()) return s_base.seat_swap_incoming(ctx, name, size, seat);
  if (!g_hnh.hosting_lan || !g_hnh_lan.swap_in) return 0;
  const HNetLanLobbyRoom& r = g_hnh_lan.room;
  if (name && size > 0) hnh_copy(name, (size_t)size, r.guest_name[0] ? r.guest_name : "Player");
  if (seat) *seat = 1 - r.host_slot;
  return 1;
}

int lan_swap_respond(HalcynNetCtx ctx, int accept) {
  if (!hnh_lan_active()) return s_base.seat_swap_respond(ctx, accept);
  if (!g_hnh.hosting_lan || !g_hnh_lan.swap_in) return -1;
  g_hnh_lan.swap_in = 0;
  int answer = 0;
  if (accept && g_hnh_lan.room.guest_name[0]) answer = hnh_lan_swap_seats("host accepted") == 0;
  hnet_lan_direct_host_send_swap_result(g_hnh_lan.host, answer);
  return 0;
}

}  // namespace

void hnh_lan_chat_clear() {
  g_hnh_lan.chat_head = g_hnh_lan.chat_count = 0;
  memset(g_hnh_lan.chat, 0, sizeof g_hnh_lan.chat);
}

void hnh_lan_chat_drain() {
  HNetLanChatLine l;
  if (g_hnh.hosting_lan && g_hnh_lan.host) {
    while (hnet_lan_direct_host_take_chat(g_hnh_lan.host, &l)) ring_push(l);
    if (hnet_lan_direct_host_take_swap_request(g_hnh_lan.host)) g_hnh_lan.swap_in = 1;
  } else if (g_hnh.joined_direct && g_hnh_lan.guest) {
    while (hnet_lan_direct_guest_take_chat(g_hnh_lan.guest, &l)) ring_push(l);
    int accepted = 0;
    if (hnet_lan_direct_guest_take_swap_result(g_hnh_lan.guest, &accepted)) g_hnh_lan.swap_out = accepted ? 2 : -1;
  }
}

void hnh_fill_lan_chat_slots(T* t, const T* base) {
  s_base = *base;
  t->chat_send = lan_chat_send;
  t->chat_count = lan_chat_count;
  t->chat_get = lan_chat_get;
  t->seat_swap_incoming = lan_swap_incoming;
  t->seat_swap_respond = lan_swap_respond;
}
