// LAN room host and guest state machines over the packets of lan_room_proto.
// The host's state is authoritative; guests only ask and acknowledge, and
// losses are covered by repetition every 200 ms (request numbers make a
// repeated request harmless). Packets are built on the stack: after open
// nothing allocates.
#include "nethost/lan/lan_room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kPeriodMs = 200;         // guest sends, host broadcast, removal notices
constexpr uint64_t kSilenceMs = 10000;      // member removal, guest time-out, start window
constexpr uint64_t kLaunchDelayMs = 800;    // guest: start seen to launch
constexpr uint64_t kRttCapMs = 60000;
constexpr int kPumpBudget = 256;
constexpr int kRemovals = 16;

// The host's transport side of a seat, at the same index as st.members. A member and its link must
// move and be cleared together, as move_member and clear_seat do.
struct SeatLink {
  hnet_sockaddr_in addr;
  uint32_t member_id;  // 0 = no remote member
  // Highest request number handled. It goes out as the seq of each state packet, which tells the
  // guest that its request was dealt with.
  uint32_t request_seq;
  // Last revision confirmed by either kind of acknowledgement; the next field counts START_ACK
  // alone, so a plain ACK cannot confirm a start.
  uint32_t acked_revision;
  uint32_t started_acked_revision;
  uint32_t chat_seq;
  uint64_t last_seen_ms;
  uint64_t ping_ms;  // when the ping went out
  int ping_outstanding;
  int32_t rtt_ms;  // -1 = not measured
};

// Outlives the cleared seat, so that the notice can be repeated to a member that missed it and its
// id can be refused when it asks to join again.
struct Removal {
  uint32_t member_id;
  hnet_sockaddr_in addr;
  int32_t reason;
  uint64_t last_notice_ms;
};

}  // namespace

struct HNetLanRoom {
  hnet_socket_t sock;
  uint32_t ping_held_us;  // guest: how long the last ping waited to be read
  hnet_sockaddr_in host_addr;  // guest: where the host answers from
  int is_host;
  int error;   // guest: 1 while joining; 0 fine; negative codes stick
  int active;
  uint32_t own_id;
  // Guest: the most seats it can handle; a state with more is ignored.
  int most_seats;
  char game[64];
  char version[32];
  char name[64];
  char password[64];
  // Guest request slot.
  uint32_t request_counter;
  // 0 means no request waits. There is a single slot, and a newer request replaces the older one.
  uint32_t pending_kind;
  uint32_t pending_value;
  uint32_t pending_arg;
  // The revision the guest saw when it asked. Repeats carry this one, not the current one, so the
  // host can tell that the request was based on an older state.
  uint32_t pending_revision;
  HNetLanRoomState st;
  // Host: a start was asked for but not yet made. Every revise() clears it, so a start cannot
  // apply to a state that changed after the request.
  int start_requested;
  uint32_t last_token;  // host: the previous start's token, never drawn again at once
  uint64_t start_ms;
  int start_seen;
  uint64_t start_seen_ms;
  int sent_once;  // 0: the periodic send is due at once
  uint64_t last_send_ms;
  uint64_t last_state_ms;
  SeatLink seat[4];
  Removal removals[kRemovals];
  // Counts all removals, not just those kept; taken modulo 16 it gives the next entry to
  // overwrite.
  uint32_t removal_count;
  // On the host it numbers the lines relayed to guests, on a guest the lines it sends; the two
  // series are unrelated.
  uint32_t chat_counter;
  uint32_t chat_received;
  hnet_lan_chat_ring chat;
};

static uint64_t now_ms() { return hnet_os_monotonic_ms(); }

// How long the datagram just read waited in the socket, in microseconds (0
// when the system keeps no stamp).
static uint64_t receive_age_us(const HNetLanRoom* r) {
  const int64_t age = hnet_os_last_receive_age_us(r->sock);
  return age > 0 ? (uint64_t)age : 0;
}


static void send_packet(HNetLanRoom* r, const hnet_sockaddr_in* to, hnet_lr_writer* w) {
  // A packet that could not be built is dropped without a report, and so is a failed send. State,
  // joins and requests are covered by their repeats; chat goes out once.
  int n = hnet_lr_finish(w);
  if (n > 0) hnet_os_sendto(r->sock, w->buf, n, to);
}

// ---- host -------------------------------------------------------------

static int seat_of(const HNetLanRoom* r, uint32_t member_id) {
  // 0 marks an empty seat, so looking it up would find the first free one.
  if (member_id == 0) return -1;
  for (int i = 0; i < r->st.seats; i++)
    if (r->st.members[i].member_id == member_id) return i;
  return -1;
}

static bool remote_seat(const HNetLanRoom* r, int i) {
  return i != r->st.host_slot && r->st.members[i].member_id != 0;
}

// Every change of the host's state: the revision rises (the exhausted
// counter is a final error), a requested start is cancelled and the next
// pump broadcasts at once. Seating changes also demand a fresh ready round.
static int revise(HNetLanRoom* r, bool new_epoch) {
  // A wrapped revision would look older than what guests hold, and they would ignore every later
  // state.
  if (r->st.revision == UINT32_MAX) {
    r->error = -11;
    return -11;
  }
  r->st.revision++;
  r->start_requested = 0;
  r->sent_once = 0;
  if (new_epoch) {
    // The new revision serves as the epoch. Since revisions only rise, a ready sent for an earlier
    // round cannot match it.
    r->st.ready_epoch = r->st.revision;
    r->st.ready_mask = 0;
  }
  return 0;
}

static void host_send_state(HNetLanRoom* r, int seat, int32_t code) {
  uint8_t buf[HNET_LR_BUFFER_SIZE];
  // The seq is this seat's last handled request number, so the same packet is both broadcast and
  // answer; the code carries the result when it is an answer.
  hnet_lr_header h = {r->st.started ? (uint32_t)LR_STATE_STARTED : (uint32_t)LR_STATE, r->st.room_id,
                      r->st.members[seat].member_id, r->seat[seat].request_seq, r->st.revision, code};
  hnet_lr_writer w;
  hnet_lr_begin(&w, buf, &h);
  hnet_lr_put_room(&w, &r->st);
  send_packet(r, &r->seat[seat].addr, &w);
}

static void host_send_notice(HNetLanRoom* r, uint32_t type, uint32_t member_id, int32_t code,
                             const hnet_sockaddr_in* to) {
  uint8_t buf[HNET_LR_BUFFER_SIZE];
  hnet_lr_header h = {type, r->st.room_id, member_id, 0, r->st.revision, code};
  hnet_lr_writer w;
  hnet_lr_begin(&w, buf, &h);
  send_packet(r, to, &w);
}

static void clear_seat(HNetLanRoom* r, int i) {
  memset(&r->st.members[i], 0, sizeof r->st.members[i]);
  memset(&r->seat[i], 0, sizeof r->seat[i]);
  // A zero would read as a measured round trip of 0 ms.
  r->seat[i].rtt_ms = -1;
}

static void remove_member(HNetLanRoom* r, int i, int32_t reason) {
  // Only the last 16 removals are kept: the 17th overwrites the first, whose id is no longer
  // recognised after that.
  Removal* e = &r->removals[r->removal_count % kRemovals];
  r->removal_count++;
  // Id and address must be copied before clear_seat wipes them; the notice below uses the copies
  // as well.
  e->member_id = r->st.members[i].member_id;
  e->addr = r->seat[i].addr;
  e->reason = reason;
  e->last_notice_ms = now_ms();
  host_send_notice(r, LR_REMOVED, e->member_id, reason, &e->addr);
  clear_seat(r, i);
  // Losing a member also takes back a start already made. The new epoch then clears the ready
  // bits, so the remaining members must ready up again.
  r->st.started = 0;
  r->st.start_token = 0;
  revise(r, true);
}

static int move_member(HNetLanRoom* r, int from, int to) {
  if (r->st.started) return -5;
  if (from < 0 || from >= r->st.seats || to < 0 || to >= r->st.seats || r->st.members[from].member_id == 0)
    return -7;
  // Tested before the check for an occupied target, because a member's own seat would otherwise be
  // refused with -12.
  if (from == to) return 0;
  if (r->st.members[to].member_id != 0) return -12;
  r->st.members[to] = r->st.members[from];
  // The link moves along with its address and last request number; without it the member's packets
  // would be ignored and an old request could run again.
  r->seat[to] = r->seat[from];
  clear_seat(r, from);
  if (r->st.host_slot == from) r->st.host_slot = to;
  // Ready bits belong to seats, not members, so they would point at the wrong ones after a move;
  // the new epoch clears them.
  revise(r, true);
  return 0;
}

static int broadcast_chat(HNetLanRoom* r, int from_seat, const char* text) {
  if (r->chat_counter == UINT32_MAX) return -7;
  r->chat_counter++;
  const HNetLanRoomMember& m = r->st.members[from_seat];
  char key[40];
  // The key is the member id as eight hex digits: 0x1a2b gives "lan:00001a2b". Guests build the
  // same key from the id in the packet.
  snprintf(key, sizeof key, "lan:%08x", m.member_id);
  hnet_lan_chat_push(&r->chat, key, m.name, text);
  // The sender is not skipped: a guest does not store its own line and sees it through this
  // packet. The shared number lets receivers drop a line that arrives twice.
  for (int i = 0; i < r->st.seats; i++) {
    if (!remote_seat(r, i)) continue;
    uint8_t buf[HNET_LR_BUFFER_SIZE];
    hnet_lr_header h = {LR_CHAT, r->st.room_id, r->st.members[i].member_id, r->chat_counter, r->st.revision, 0};
    hnet_lr_writer w;
    hnet_lr_begin(&w, buf, &h);
    hnet_lr_put_u32(&w, m.member_id);
    hnet_lr_put_str(&w, m.name, sizeof m.name);
    hnet_lr_put_str(&w, text, 256);
    send_packet(r, &r->seat[i].addr, &w);
  }
  return 0;
}

static bool removed_before(const HNetLanRoom* r, uint32_t member_id) {
  int n = r->removal_count < (uint32_t)kRemovals ? (int)r->removal_count : kRemovals;
  for (int i = 0; i < n; i++)
    if (r->removals[i].member_id == member_id) return true;
  return false;
}

// Serves a first JOIN (seated is -1) and a repeat from a known member id (seated is its seat). A
// malformed one, or one without id or name, gets no answer.
static void host_admit(HNetLanRoom* r, const hnet_lr_header* h, hnet_lr_reader* rd, const hnet_sockaddr_in* from,
                       int seated) {
  hnet_lr_join j;
  if (hnet_lr_get_join(rd, &j) != 0 || h->member_id == 0 || !j.name[0]) return;
  int32_t code = 0;
  // Game and version must match exactly, and the guest must cope with all seats: one that handles
  // 2 is refused with -4 by a room of 4.
  if (strcmp(j.game, r->st.game) || strcmp(j.version, r->st.version) || j.most_seats < (uint32_t)r->st.seats)
    code = -4;
  else if (strcmp(j.password, r->password))
    code = -3;
  else if (r->st.started)
    code = -5;
  // Comes after the other checks and overrides them, so a removed member hears -8 whatever else is
  // wrong.
  if (removed_before(r, h->member_id)) code = -8;
  if (code == 0 && seated >= 0) {
    // An id already in use is accepted only from the address it joined from, and the host's own id
    // from nowhere.
    if (seated == r->st.host_slot || !hnet_sockaddr_equal(from, &r->seat[seated].addr)) {
      code = -4;
    } else {
      // The guest repeats JOIN until a state reaches it. It gets the state again, without a new
      // revision that would reset everyone's ready mark.
      r->seat[seated].last_seen_ms = now_ms();
      host_send_state(r, seated, 0);
      return;
    }
  }
  int empty = -1;
  if (code == 0) {
    // One address can hold one seat: a second id from the same socket address is refused with -4.
    for (int i = 0; i < r->st.seats && code == 0; i++)
      if (remote_seat(r, i) && hnet_sockaddr_equal(from, &r->seat[i].addr)) code = -4;
    // The lowest free seat is taken: with seats 0 and 2 occupied the newcomer gets seat 1.
    for (int i = 0; i < r->st.seats && empty < 0; i++)
      if (r->st.members[i].member_id == 0) empty = i;
    if (code == 0 && empty < 0) code = -2;
  }
  if (code != 0) {
    host_send_notice(r, LR_JOIN_REFUSED, h->member_id, code, from);
    return;
  }
  r->st.members[empty].member_id = h->member_id;
  hnet_lan_copy(r->st.members[empty].name, sizeof r->st.members[empty].name, j.name);
  SeatLink* s = &r->seat[empty];
  memset(s, 0, sizeof *s);
  s->addr = *from;
  s->member_id = h->member_id;
  // Must be set here, because a zero would look like long silence and host_timers would remove the
  // member in the same pump.
  s->last_seen_ms = now_ms();
  s->rtt_ms = -1;
  if (revise(r, true) == 0) host_send_state(r, empty, 0);
}

static void host_request(HNetLanRoom* r, int seat, const hnet_lr_header* h, hnet_lr_reader* rd) {
  uint32_t kind = hnet_lr_get_u32(rd);
  uint32_t value = hnet_lr_get_u32(rd);
  uint32_t arg = hnet_lr_get_u32(rd);
  // A request that is too short, too long or unnumbered is dropped without an answer and leaves
  // the last number as it is.
  if (!hnet_lr_ends_exactly(rd) || h->seq == 0) return;
  if (h->seq <= r->seat[seat].request_seq) {
    host_send_state(r, seat, 0);  // a repeat: the answer is the state as it is
    return;
  }
  // Recorded before the request is carried out, so the answer already bears the number, and
  // move_member takes it along to the new seat.
  r->seat[seat].request_seq = h->seq;
  // The seat may change below, so the answer looks the member up again by id.
  const uint32_t member = r->st.members[seat].member_id;
  int32_t result;
  if (r->st.started) {
    result = -5;
  } else if (kind == HNET_LR_REQ_READY && value <= 1) {
    result = -8;
    // Ready is checked against the epoch, not the revision. When one guest becomes ready the
    // revision rises, and another's ready sent at the same moment would otherwise be refused as
    // stale.
    if (arg == r->st.ready_epoch) {
      // One bit per seat: with seats 0 and 1 ready the mask is 3, and seat 2 makes it 7.
      uint32_t mask = value ? r->st.ready_mask | 1u << seat : r->st.ready_mask & ~(1u << seat);
      result = 0;
      // An unchanged mask must not raise the revision, since that would cancel a requested start
      // and call for new acknowledgements.
      if (mask != r->st.ready_mask) {
        r->st.ready_mask = mask;
        revise(r, false);
      }
    }
  } else if (h->revision != r->st.revision) {
    result = -8;
  } else if (kind == HNET_LR_REQ_MOVE && arg < 4 && value == (uint32_t)seat) {
    result = move_member(r, seat, (int)arg);
  } else if (kind == HNET_LR_REQ_READY) {
    // Reached by a ready whose value is neither 0 nor 1: -7 for the bad value, or -8 when its
    // round has passed as well.
    result = arg == r->st.ready_epoch ? -7 : -8;
  } else {
    result = -7;
  }
  int now_seat = seat_of(r, member);
  if (now_seat >= 0) host_send_state(r, now_seat, result);
}

static void host_datagram(HNetLanRoom* r, const hnet_lr_header* h, hnet_lr_reader* rd, const hnet_sockaddr_in* from) {
  // The seat comes from the member id; the sender's address is checked separately before anything
  // changes the seat.
  const int seat = seat_of(r, h->member_id);
  const bool bare = rd->len == HNET_LR_HEADER_SIZE;
  if (seat < 0) {
    if (h->type == LR_JOIN) {
      host_admit(r, h, rd, from, -1);
      return;
    }
    if (h->room_id != r->st.room_id) return;
    // A removed member that keeps sending is reminded, at most every 200 ms.
    const uint64_t now = now_ms();
    int n = r->removal_count < (uint32_t)kRemovals ? (int)r->removal_count : kRemovals;
    for (int i = 0; i < n; i++) {
      Removal* e = &r->removals[i];
      if (e->member_id != h->member_id || !hnet_sockaddr_equal(&e->addr, from)) continue;
      if (now - e->last_notice_ms < kPeriodMs) continue;
      host_send_notice(r, LR_REMOVED, e->member_id, e->reason, from);
      e->last_notice_ms = now;
    }
    return;
  }
  if (h->type == LR_JOIN) {
    host_admit(r, h, rd, from, seat);
    return;
  }
  // A known id sent from another address is ignored and does not refresh last_seen_ms, so it
  // cannot keep a silent member seated.
  if (h->room_id != r->st.room_id || seat == r->st.host_slot || !hnet_sockaddr_equal(from, &r->seat[seat].addr))
    return;
  SeatLink* s = &r->seat[seat];
  // Any packet type from the member counts as a sign of life; the guest's periodic
  // acknowledgements are enough to stay.
  s->last_seen_ms = now_ms();
  switch (h->type) {
    case LR_ACK:
    case LR_START_ACK:
      // A late acknowledgement of an earlier revision says nothing about the present state and is
      // dropped.
      if (bare && h->revision == r->st.revision) {
        s->acked_revision = h->revision;
        if (h->type == LR_START_ACK && r->st.started) s->started_acked_revision = h->revision;
      }
      break;
    case LR_REQUEST:
      host_request(r, seat, h, rd);
      break;
    case LR_LEAVE:
      // A guest may leave after the start as well; remove_member then takes the start back.
      if (bare) remove_member(r, seat, -11);
      break;
    case LR_PONG:
      if ((bare || rd->len == HNET_LR_HEADER_SIZE + 4) && s->ping_outstanding) {
        // The round trip on the wire: not the wait for this pump to read the
        // answer, nor the guest's wait to read the ping (its answer says how
        // long that was).
        const uint64_t held_us = (bare ? 0 : hnet_lr_get_u32(rd)) + receive_age_us(r);
        // With 30 ms elapsed, 4 ms held by the guest and 6 ms waited here, 20 ms remain. Held
        // times above the elapsed time give 0, where the unsigned difference would wrap.
        const uint64_t elapsed_us = (now_ms() - s->ping_ms) * 1000;
        const uint64_t rtt_us = elapsed_us > held_us ? elapsed_us - held_us : 0;
        s->rtt_ms = (int32_t)std::min<uint64_t>((rtt_us + 500) / 1000, kRttCapMs);
        s->ping_outstanding = 0;
      }
      break;
    case LR_CHAT_SEND: {
      char text[256];
      hnet_lr_get_str(rd, text, sizeof text);
      // Numbers must rise, so a line delivered twice is relayed once and one overtaken by a newer
      // line is dropped.
      if (hnet_lr_ends_exactly(rd) && text[0] && h->seq > s->chat_seq) {
        s->chat_seq = h->seq;
        broadcast_chat(r, seat, text);
      }
      break;
    }
    default:
      break;
  }
}

// True when no remote member is seated, so the start also asks hnet_lan_room_all_ready, which
// wants at least two members.
static bool all_acked(const HNetLanRoom* r, bool started_revision) {
  for (int i = 0; i < r->st.seats; i++) {
    if (!remote_seat(r, i)) continue;
    uint32_t rev = started_revision ? r->seat[i].started_acked_revision : r->seat[i].acked_revision;
    if (rev != r->st.revision) return false;
  }
  return true;
}

static void host_timers(HNetLanRoom* r) {
  const uint64_t now = now_ms();
  // Silence removes members only before the start. Removing a member raises the revision, and the
  // loop stops if that exhausts the counter.
  if (!r->st.started) {
    for (int i = 0; i < r->st.seats && r->error == 0; i++)
      if (remote_seat(r, i) && now - r->seat[i].last_seen_ms > kSilenceMs) remove_member(r, i, -6);
  }
  if (r->error) return;
  // The start waits until every guest has confirmed the current revision, so all of them agree on
  // seats and settings before it is made.
  if (!r->st.started && r->start_requested && all_acked(r, false) && hnet_lan_room_all_ready(r)) {
    uint32_t token = 0;
    // 0 stands for no start, and a guest tells a new start from a repeated one by its token, so
    // neither 0 nor the previous token will do.
    if (hnet_os_random_bytes(&token, sizeof token) != 0 || token == 0 || token == r->last_token) {
      r->error = -1;
      return;
    }
    r->st.start_token = token;
    r->last_token = token;
    // Set before revise(), which raises the revision so that earlier acknowledgements do not count
    // for the started state, and makes the broadcast below due at once.
    r->st.started = 1;
    if (revise(r, false) != 0) return;
    r->start_ms = now;
  }
  // After the start the guests have 10 s to confirm it; if one does not, the host gives up with
  // -6.
  if (r->st.started && now - r->start_ms > kSilenceMs && !all_acked(r, true)) {
    r->error = -6;
    return;
  }
  if (r->sent_once && now - r->last_send_ms < kPeriodMs) return;
  r->sent_once = 1;
  r->last_send_ms = now;
  for (int i = 0; i < r->st.seats; i++) {
    if (!remote_seat(r, i)) continue;
    // The full state goes out every 200 ms even when unchanged: it replaces lost packets and keeps
    // the guests' time-out from running down.
    host_send_state(r, i, 0);
    if (!r->seat[i].ping_outstanding) {
      host_send_notice(r, LR_PING, r->st.members[i].member_id, 0, &r->seat[i].addr);
      r->seat[i].ping_ms = now;
      r->seat[i].ping_outstanding = 1;
    }
  }
}

// ---- guest ------------------------------------------------------------

static void guest_send(HNetLanRoom* r, uint32_t type) {
  uint8_t buf[HNET_LR_BUFFER_SIZE];
  hnet_lr_header h = {type, r->st.room_id, r->own_id, r->request_counter, r->st.revision, 0};
  hnet_lr_writer w;
  if (type == LR_JOIN) {
    // A joining guest knows no room id or revision yet, so these go out as zero and the host takes
    // the member id and the body from the packet.
    h.room_id = 0;
    h.seq = 0;
    h.revision = 0;
    hnet_lr_begin(&w, buf, &h);
    hnet_lr_join j;
    memset(&j, 0, sizeof j);
    hnet_lan_copy(j.game, sizeof j.game, r->game);
    hnet_lan_copy(j.version, sizeof j.version, r->version);
    hnet_lan_copy(j.password, sizeof j.password, r->password);
    hnet_lan_copy(j.name, sizeof j.name, r->name);
    j.most_seats = (uint32_t)r->most_seats;
    hnet_lr_put_join(&w, &j);
  } else if (type == LR_REQUEST) {
    // The revision at the time of asking replaces the current one, so that repeats do not make an
    // old request look fresh.
    h.revision = r->pending_revision;
    hnet_lr_begin(&w, buf, &h);
    hnet_lr_put_u32(&w, r->pending_kind);
    hnet_lr_put_u32(&w, r->pending_value);
    hnet_lr_put_u32(&w, r->pending_arg);
  } else if (type == LR_PONG) {
    hnet_lr_begin(&w, buf, &h);
    hnet_lr_put_u32(&w, r->ping_held_us);
  } else {
    hnet_lr_begin(&w, buf, &h);
  }
  send_packet(r, &r->host_addr, &w);
}

static void guest_state(HNetLanRoom* r, const hnet_lr_header* h, hnet_lr_reader* rd) {
  HNetLanRoomState s;
  hnet_lr_get_room(rd, h, &s);
  // A state that is malformed, too large for this guest or for another game or version is ignored;
  // it neither ends the join nor counts as a sign of life.
  if (!hnet_lr_ends_exactly(rd) || !hnet_lr_valid_room(&s) || s.seats > r->most_seats ||
      strcmp(s.game, r->game) || strcmp(s.version, r->version))
    return;
  if (r->active) {
    // Datagrams can overtake each other, and a lower revision is an older state arriving late.
    if (s.revision < r->st.revision) return;
    // One revision stands for one state, so equal numbers with different content mean that the two
    // sides disagree, and this is final.
    if (s.revision == r->st.revision && memcmp(&s, &r->st, sizeof s) != 0) {
      r->error = -4;
      return;
    }
  }
  bool seated = false;
  for (int i = 0; i < s.seats; i++)
    if (s.members[i].member_id == r->own_id) seated = true;
  // The host no longer lists this guest. The state itself reveals a removal even when the notice
  // was lost.
  if (!seated) {
    r->error = -10;
    return;
  }
  const uint64_t now = now_ms();
  const bool started_packet = h->type == LR_STATE_STARTED && s.started == 1;
  if (s.started == 0) {
    r->start_seen = 0;
  } else if (started_packet && (!r->st.started || r->st.start_token != s.start_token)) {
    r->start_seen = 1;
    r->start_seen_ms = now;
  }
  r->st = s;
  r->active = 1;
  // Ends the joining state (1).
  r->error = 0;
  r->last_state_ms = now;
  // The host has handled everything up to seq, whether granted or refused. With the counter at 5,
  // a state with seq 4 leaves the request pending and seq 5 clears it.
  if (h->seq >= r->request_counter) r->pending_kind = 0;
  // Covers a start first learned from a packet of the other type: st.started is then already set,
  // and the test above does not see a new start.
  if (started_packet && !r->start_seen) {
    r->start_seen = 1;
    r->start_seen_ms = now;
  }
  // Sent after st was replaced, because guest_send takes the acknowledged revision from there.
  guest_send(r, started_packet ? LR_START_ACK : LR_ACK);
}

static void guest_datagram(HNetLanRoom* r, const hnet_lr_header* h, hnet_lr_reader* rd, const hnet_sockaddr_in* from) {
  // Only the host's address is heard, and only packets meant for this member id.
  if (!hnet_sockaddr_equal(from, &r->host_addr) || h->member_id != r->own_id) return;
  if (h->type == LR_STATE || h->type == LR_STATE_STARTED) {
    // Before the first state no room id is known, so any is accepted; from then on it must match.
    if (!r->active || h->room_id == r->st.room_id) guest_state(r, h, rd);
    return;
  }
  if (!r->active) {
    // Only negative errors end the pump, so a refusal with any other code is turned into -4 to be
    // final too.
    if (h->type == LR_JOIN_REFUSED) r->error = h->code < 0 ? h->code : -4;
    return;
  }
  if (h->room_id != r->st.room_id) return;
  switch (h->type) {
    case LR_REMOVED:
      r->error = h->code < 0 ? h->code : -11;
      break;
    case LR_PING:
      // Reported back in the answer, so the host can take this guest's delay in reading off the
      // round trip.
      r->ping_held_us = (uint32_t)std::min<uint64_t>(receive_age_us(r), UINT32_MAX);
      guest_send(r, LR_PONG);
      break;
    case LR_CHAT: {
      if (rd->len < 40) break;
      uint32_t sender = hnet_lr_get_u32(rd);
      char name[64], text[256];
      hnet_lr_get_str(rd, name, sizeof name);
      hnet_lr_get_str(rd, text, sizeof text);
      // Numbers come from the host's chat counter; a repeated or overtaken line is dropped.
      if (!hnet_lr_ends_exactly(rd) || sender == 0 || !text[0] || h->seq <= r->chat_received) break;
      r->chat_received = h->seq;
      char key[40];
      snprintf(key, sizeof key, "lan:%08x", sender);
      hnet_lan_chat_push(&r->chat, key, name, text);
      break;
    }
    default:
      break;
  }
}

static void guest_timers(HNetLanRoom* r) {
  const uint64_t now = now_ms();
  // The clock starts at open, so a join that gets no state ends after 10 s with -6, just like a
  // room that falls silent.
  if (now - r->last_state_ms > kSilenceMs) {
    r->error = -6;
    return;
  }
  if (r->sent_once && now - r->last_send_ms < kPeriodMs) return;
  r->sent_once = 1;
  r->last_send_ms = now;
  // One packet per period, by priority: join until a state arrives, then a pending request until
  // it is answered, otherwise an acknowledgement, which also keeps the host from removing this
  // guest.
  if (!r->active) guest_send(r, LR_JOIN);
  else if (r->pending_kind) guest_send(r, LR_REQUEST);
  else guest_send(r, r->st.started ? LR_START_ACK : LR_ACK);
}

// ---- handles ----------------------------------------------------------

static void free_room(HNetLanRoom* r) {
  hnet_os_socket_destroy(&r->sock);
  delete r;
}

static int allocate(HNetLanRoom** out, const char* local_endpoint, HNetLanRoom** made) {
  // Comes first, since resolving the endpoint already uses the network.
  hnet_os_startup();
  hnet_sockaddr_in local;
  // The caller's handle must be null on entry; an open room is refused instead of being
  // overwritten and leaked.
  if (!out || *out || hnet_lan_endpoint_addr(local_endpoint, &local) != 0) return -7;
  HNetLanRoom* r = new (std::nothrow) HNetLanRoom();
  if (!r) return -1;
  r->sock = hnet_lan_udp_open(&local, 0, 0);
  // An id of 0 would mark an empty seat, so drawing it counts as a failure. The host uses its id
  // as the room id too.
  if (!hnet_os_socket_valid(r->sock) || hnet_os_random_bytes(&r->own_id, sizeof r->own_id) != 0 || r->own_id == 0) {
    free_room(r);
    return -1;
  }
  hnet_os_last_receive_age_us(r->sock);  // the first ask turns the system's receive stamps on
  for (SeatLink& s : r->seat) s.rtt_ms = -1;
  r->last_state_ms = now_ms();
  *made = r;
  return 0;
}

int hnet_lan_room_host_open(HNetLanRoom** room, const char* local_endpoint, const HNetLanRoomState* state,
                            const char* password) {
  // Checked before the state is copied, because host_slot is used as an index into members below.
  if (!state || state->seats < 2 || state->seats > 4 || state->host_slot < 0 || state->host_slot >= state->seats)
    return -7;
  HNetLanRoom* r = nullptr;
  int rc = allocate(room, local_endpoint, &r);
  if (rc != 0) return rc;
  r->is_host = 1;
  r->st = *state;
  // Seats, settings and texts come from the caller, but of the members only the host's name
  // survives: the other seats start empty and the host gets its random id.
  const HNetLanRoomMember host = state->members[state->host_slot];
  memset(r->st.members, 0, sizeof r->st.members);
  r->st.members[state->host_slot].member_id = r->own_id;
  memcpy(r->st.members[state->host_slot].name, host.name, sizeof host.name);
  r->st.room_id = r->own_id;
  r->st.revision = 1;
  r->st.ready_epoch = 1;
  r->st.start_token = 0;
  r->st.ready_mask = 0;
  r->st.started = 0;
  if (!password) password = "";
  bool ok = hnet_lr_text_ok(password, sizeof r->password) && hnet_lr_text_ok(host.name, sizeof host.name) &&
            hnet_lr_valid_room(&r->st);
  // Builds one packet as a trial, so a state that cannot be encoded fails here with -7 instead of
  // being dropped silently at each broadcast.
  if (ok) {
    uint8_t buf[HNET_LR_BUFFER_SIZE];
    hnet_lr_header h = {LR_STATE, r->st.room_id, 0, 0, r->st.revision, 0};
    hnet_lr_writer w;
    hnet_lr_begin(&w, buf, &h);
    hnet_lr_put_room(&w, &r->st);
    ok = hnet_lr_finish(&w) > 0;
  }
  if (!ok) {
    free_room(r);
    return -7;
  }
  hnet_lan_copy(r->password, sizeof r->password, password);
  r->active = 1;
  *room = r;
  return 0;
}

// Sends nothing itself: sent_once is still 0, so the first pump sends the JOIN.
int hnet_lan_room_guest_open(HNetLanRoom** room, const char* local_endpoint, const char* host_endpoint,
                             const char* game, const char* version, const char* password, const char* name,
                             int most_seats) {
  if (most_seats < 2 || most_seats > 4) return -7;
  HNetLanRoom* r = nullptr;
  int rc = allocate(room, local_endpoint, &r);
  if (rc != 0) return rc;
  if (!password) password = "";
  bool ok = hnet_lan_endpoint_addr(host_endpoint, &r->host_addr) == 0 && hnet_lr_text_ok(game, sizeof r->game) &&
            hnet_lr_text_ok(version, sizeof r->version) && hnet_lr_text_ok(password, sizeof r->password) &&
            hnet_lr_text_ok(name, sizeof r->name) && game[0] && version[0] && name[0];
  if (!ok) {
    free_room(r);
    return -7;
  }
  hnet_lan_copy(r->game, sizeof r->game, game);
  hnet_lan_copy(r->version, sizeof r->version, version);
  hnet_lan_copy(r->password, sizeof r->password, password);
  hnet_lan_copy(r->name, sizeof r->name, name);
  r->most_seats = most_seats;
  // 1 marks the join in progress; the pump returns it until a state arrives or a negative code
  // takes its place.
  r->error = 1;
  *room = r;
  return 0;
}

int hnet_lan_room_pump(HNetLanRoom* r) {
  if (!r) return -7;
  // A negative error is final: nothing is read or sent any more, and the handle can only be
  // closed.
  if (r->error < 0) return r->error;
  for (int n = 0; n < kPumpBudget && r->error >= 0; n++) {
    uint8_t buf[HNET_LR_BUFFER_SIZE];
    hnet_sockaddr_in from;
    int32_t would_block = 0;
    int len = hnet_os_recvfrom(r->sock, buf, sizeof buf, &from, &would_block);
    if (len < 0) break;
    hnet_lr_header h;
    hnet_lr_reader rd;
    if (hnet_lr_open(buf, (size_t)len, &h, &rd) != 0) continue;
    if (r->is_host) host_datagram(r, &h, &rd, &from);
    else guest_datagram(r, &h, &rd, &from);
  }
  // Timers run after reading, so waiting acknowledgements and states count before silence is
  // judged. A datagram that set an error skips them.
  if (r->error >= 0) {
    if (r->is_host) host_timers(r);
    else guest_timers(r);
  }
  return r->error;
}

int hnet_lan_room_guest_wait(HNetLanRoom* r, int timeout_ms) {
  if (!r || r->is_host || timeout_ms <= 0) return -7;
  const uint64_t start = now_ms();
  // Time spent in polls that nothing woke: it bounds the wait even on a
  // clock that stands still.
  uint64_t idle = 0;
  for (;;) {
    const int rc = hnet_lan_room_pump(r);
    // Anything but 1 is an outcome: 0 for joined, or the error that ended the join.
    if (rc != 1) return rc;
    const uint64_t waited = now_ms() - start;
    if (waited >= (uint64_t)timeout_ms || idle >= (uint64_t)timeout_ms) return -6;
    // Woken by the host's answer; the join repeats on the period.
    const uint64_t left = (uint64_t)timeout_ms - (waited > idle ? waited : idle);
    const int32_t slice = (int32_t)(left < kPeriodMs ? left : kPeriodMs);
    // Only a poll that ran its full length counts as idle. With a 500 ms limit and 350 ms waited,
    // the slice is 150 ms.
    if (hnet_os_poll_recv(r->sock, slice) == 0) idle += (uint64_t)slice;
  }
}

// Points at the live record, not at a copy: a pump or a host call can change it, and closing the
// room ends it.
const HNetLanRoomState* hnet_lan_room_state(const HNetLanRoom* r) { return r ? &r->st : nullptr; }

int hnet_lan_room_local_slot(const HNetLanRoom* r) {
  if (!r || !r->active) return -1;
  // Searched by id on each call because the member can move to another seat.
  for (int i = 0; i < r->st.seats && i < 4; i++)
    if (r->st.members[i].member_id == r->own_id) return i;
  return -1;
}

int hnet_lan_room_is_host(const HNetLanRoom* r) { return r && r->is_host ? 1 : 0; }

int hnet_lan_room_all_ready(const HNetLanRoom* r) {
  if (!r || !r->active) return 0;
  int taken = 0;
  for (int i = 0; i < r->st.seats && i < 4; i++) {
    if (r->st.members[i].member_id == 0) continue;
    taken++;
    if (!(r->st.ready_mask >> i & 1)) return 0;
  }
  // The host counts as a member and must be ready as well: seats 0 and 2 taken need mask 5, and a
  // lone ready host is not enough.
  return taken >= 2 ? 1 : 0;
}

// Guest: a request replaces the pending one and goes out at the next pump.
static int guest_queue(HNetLanRoom* r, uint32_t kind, uint32_t value, uint32_t arg) {
  // The number must keep rising for the host to tell new from repeated, so an exhausted counter
  // ends requests.
  if (r->request_counter == UINT32_MAX) return -7;
  r->request_counter++;
  r->pending_kind = kind;
  r->pending_value = value;
  r->pending_arg = arg;
  r->pending_revision = r->st.revision;
  // Makes the request due at the next pump instead of after the rest of the period.
  r->sent_once = 0;
  return 0;
}

int hnet_lan_room_set_ready(HNetLanRoom* r, int ready) {
  if (!r || !r->active || r->st.started) return -7;
  if (r->is_host) {
    const uint32_t bit = 1u << r->st.host_slot;
    uint32_t mask = ready ? r->st.ready_mask | bit : r->st.ready_mask & ~bit;
    // Setting the same value again raises no revision and so leaves a requested start alone.
    if (mask != r->st.ready_mask) {
      r->st.ready_mask = mask;
      revise(r, false);
    }
    return 0;
  }
  if (r->error) return -7;
  // The guest's own state does not change here; the ready mark shows once the host's answer
  // arrives. The epoch ties it to the round the guest saw.
  return guest_queue(r, HNET_LR_REQ_READY, ready ? 1 : 0, r->st.ready_epoch);
}

int hnet_lan_room_move(HNetLanRoom* r, int from, int to) {
  if (!r || !r->active) return -7;
  if (r->is_host) return move_member(r, from, to);
  // These checks use the guest's copy of the state and save a pointless request; the host checks
  // again and its answer counts.
  if (from != hnet_lan_room_local_slot(r) || to < 0 || to >= r->st.seats) return -7;
  if (r->st.members[to].member_id != 0) return -12;
  if (r->error) return -7;
  if (r->st.started) return -5;
  return guest_queue(r, HNET_LR_REQ_MOVE, (uint32_t)from, (uint32_t)to);
}

int hnet_lan_room_kick(HNetLanRoom* r, int seat) {
  if (!r || !r->is_host || seat < 0 || seat >= r->st.seats || !remote_seat(r, seat) || r->st.started)
    return -7;
  // The member hears -10, the same code it would set itself on finding that it is missing from a
  // state.
  remove_member(r, seat, -10);
  return 0;
}

int hnet_lan_room_set_caps(HNetLanRoom* r, uint32_t input_delay, uint32_t rollback, uint32_t prediction,
                           int32_t variant, const char* caps) {
  if (!r || !r->is_host || r->st.started) return -7;
  if (!caps) caps = "";
  // Changes are made on a copy, so a rejected value leaves the room as it was.
  HNetLanRoomState s = r->st;
  if (!hnet_lr_text_ok(caps, sizeof s.caps)) return -7;
  s.input_delay = input_delay;
  s.rollback = rollback;
  s.prediction = prediction;
  s.variant = variant;
  // Clears the rest of the old text. The states are compared byte by byte, and leftovers behind a
  // shorter text would look like a change.
  memset(s.caps, 0, sizeof s.caps);
  hnet_lan_copy(s.caps, sizeof s.caps, caps);
  if (!hnet_lr_valid_room(&s)) return -7;
  if (memcmp(&s, &r->st, sizeof s) == 0) return 0;
  r->st = s;
  // Members agreed to the old settings, so changed ones open a new ready round; the early return
  // above spares them that when nothing changed.
  revise(r, true);
  return 0;
}

int hnet_lan_room_start(HNetLanRoom* r) {
  if (!r || !r->is_host || r->st.started || !r->active || !hnet_lan_room_all_ready(r)) return -9;
  // Only a wish: host_timers makes the start once all guests have confirmed the current revision,
  // and any change before that cancels it.
  r->start_requested = 1;
  return 0;
}

int hnet_lan_room_launch_ready(const HNetLanRoom* r) {
  if (!r || !r->active || r->error || !r->st.started) return 0;
  // The host may launch when every guest has confirmed the started state. A guest cannot see the
  // others' confirmations and waits 800 ms from first seeing the start.
  if (r->is_host) return all_acked(r, true) ? 1 : 0;
  return r->start_seen && now_ms() - r->start_seen_ms >= kLaunchDelayMs ? 1 : 0;
}

int hnet_lan_room_member_rtt(const HNetLanRoom* r, int seat) {
  if (!r || !r->is_host || seat < 0 || seat >= r->st.seats || !remote_seat(r, seat)) return -1;
  return r->seat[seat].rtt_ms;
}

int hnet_lan_room_send_chat(HNetLanRoom* r, const char* text) {
  if (!r || !r->active || r->error || !hnet_lr_text_ok(text, 256) || !text[0]) return -7;
  // The host's line takes the same path as a guest's: into its own ring and out to all.
  if (r->is_host) return broadcast_chat(r, r->st.host_slot, text);
  if (r->chat_counter == UINT32_MAX) return -7;
  // Not stored locally: the line comes back through the host's broadcast. It is sent once, so 0
  // means handed to the socket, not delivered.
  r->chat_counter++;
  uint8_t buf[HNET_LR_BUFFER_SIZE];
  hnet_lr_header h = {LR_CHAT_SEND, r->st.room_id, r->own_id, r->chat_counter, r->st.revision, 0};
  hnet_lr_writer w;
  hnet_lr_begin(&w, buf, &h);
  hnet_lr_put_str(&w, text, 256);
  int n = hnet_lr_finish(&w);
  return n > 0 && hnet_os_sendto(r->sock, buf, n, &r->host_addr) == n ? 0 : -1;
}

int hnet_lan_room_take_chat(HNetLanRoom* r, HNetLanChatLine* out) { return r ? hnet_lan_chat_take(&r->chat, out) : 0; }

void hnet_lan_room_close(HNetLanRoom** room) {
  if (!room || !*room) return;
  HNetLanRoom* r = *room;
  if (r->is_host) {
    // Once every guest has confirmed the start the match goes on without the room, and a removal
    // notice would disturb it. In any other case each guest is told -11.
    if (!(r->st.started && r->error == 0 && all_acked(r, true)))
      for (int i = 0; i < r->st.seats; i++)
        if (remote_seat(r, i)) host_send_notice(r, LR_REMOVED, r->st.members[i].member_id, -11, &r->seat[i].addr);
  } else if (r->active) {
    // Leaving in the first 800 ms after the start withdraws from it.
    bool launched = r->st.started && r->error == 0 && r->start_seen && now_ms() - r->start_seen_ms >= kLaunchDelayMs;
    // Must be sent before free_room destroys the socket. It goes out once; if it is lost, the host
    // notices the silence.
    if (!launched) guest_send(r, LR_LEAVE);
  }
  free_room(r);
  *room = nullptr;
}

int hnet_lan_room_local_port(const HNetLanRoom* r) { return r ? hnet_lan_udp_port(r->sock) : -1; }

// The room keeps ownership: the caller may wait on this socket but must not close it, and it ends
// with hnet_lan_room_close.
hnet_socket_t hnet_lan_room_socket(const HNetLanRoom* r) { return r ? r->sock : HNET_INVALID_SOCKET; }
