// Chat and seat-swap talk in the adapter's two-seat LAN room: the 64-line
// chat ring that the pump's drain fills from the direct-IP host or guest
// (every peer text through the chat filter), the chat slots, and the swap
// request a host receives and answers and the answer its guest receives.
// A room-file guest has no channel to its host: it cannot chat.
#include <cstring>

#include "net/online/chat_filter.h"
#include "nethost/host/halcyn_netplay_lan_internal.h"

namespace {

using T = HalcynLauncherCNetplayCallbacks;
T s_base;  // the slots laid over

void ring_push(const HNetLanChatLine& l) {
  if (!l.text[0]) return;
  const char* me = hnh_lan_display_name();
  hnh_chat_push(&g_hnh_lan.chat, l.sender_name, l.text, *me && strcmp(l.sender_name, me) == 0);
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
  return chat_open() ? g_hnh_lan.chat.count : 0;
}

int lan_chat_get(HalcynNetCtx ctx, int index, HalcynLauncherCNetplayChatMessage* row) {
  if (!hnh_lan_active()) return s_base.chat_get(ctx, index, row);
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  return chat_open() ? hnh_chat_get(&g_hnh_lan.chat, index, row) : 0;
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

void hnh_chat_push(HnhChatRing* ring, const char* name, const char* text, int own) {
  if (ring->count == HNH_CHAT_LINES) {  // full: the oldest goes
    ring->head = (ring->head + 1) % HNH_CHAT_LINES;
    ring->count--;
  }
  HalcynLauncherCNetplayChatMessage& e = ring->lines[(ring->head + ring->count) % HNH_CHAT_LINES];
  memset(&e, 0, sizeof e);
  // Both come from a peer: neither reaches the launcher unfiltered.
  hnet_chat_filter_copy(name, e.name, sizeof e.name);
  hnet_chat_filter_copy(text, e.text, sizeof e.text);
  e.own = own;
  e.sequence = ++ring->seq;
  ring->count++;
}

void hnh_chat_push_system(HnhChatRing* ring, const char* text) {
  hnh_chat_push(ring, "", text, 0);
  ring->lines[(ring->head + ring->count - 1) % HNH_CHAT_LINES].system = 1;
}

int hnh_chat_get(const HnhChatRing* ring, int index, HalcynLauncherCNetplayChatMessage* row) {
  if (!row || index < 0 || index >= ring->count) return 0;
  *row = ring->lines[(ring->head + index) % HNH_CHAT_LINES];
  return 1;
}

void hnh_chat_clear(HnhChatRing* ring) { ring->head = ring->count = 0; }

void hnh_lan_chat_clear() { hnh_chat_clear(&g_hnh_lan.chat); }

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
