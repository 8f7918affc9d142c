// Session profile exchange: every participating seat offers a 16-byte
// capability profile; once all offers are known each peer decides the
// highest common capability bit and a digest over all offers, announces
// it, and the match is admitted only when every peer announced the same.
// Offers and decisions travel as RB_SYNC kinds 7 and 8.
#include <cstring>

#include "net/session_internal.h"

enum { PROFILE_OFFER = 7, PROFILE_DECISION = 8 };

// Writes the low byte first whatever the machine's byte order, so all peers hash the same bytes:
// 0x01020304 becomes 04 03 02 01.
static void put_u32(uint8_t* b, size_t* n, uint32_t v) {
  for (int i = 0; i < 4; i++) b[(*n)++] = (uint8_t)(v >> (8 * i));
}

static void put_byte3(uint8_t* b, size_t* n, uint8_t v) {
  b[(*n)++] = v;
  b[(*n)++] = 0;
  b[(*n)++] = 0;
}

// Nothing in these functions clears the flag again. Once set, sending and receiving stop and
// session_profile_blocks stays true.
static void profile_fail(hnet_session* s) { s->prof_failed = 1; }

// Does nothing until the last required offer is in, and runs only once. Every peer must build the
// same bytes in the same order, or the digests differ and the exchange fails.
static void profile_decide(hnet_session* s) {
  if (s->prof_offers != s->prof_required || s->prof_decided) return;
  // Eleven bytes of header, 19 per seat (3 for the seat, 16 for its four words) and 3 for the
  // level; two seats use 52 bytes.
  uint8_t buf[4 + 3 + 4 + HNET_SESSION_SEATS * 19 + 3];
  size_t n = 0;
  put_u32(buf, &n, s->prof_mode);
  put_byte3(buf, &n, s->cfg.seats);
  put_u32(buf, &n, s->prof_required);
  uint32_t common = 0xFFFFFFFFu;
  // Ascending seat order, not arrival order, keeps the digest equal on all peers.
  for (int seat = 0; seat < HNET_SESSION_SEATS; seat++) {
    if (!(s->prof_required >> seat & 1u)) continue;
    put_byte3(buf, &n, (uint8_t)seat);
    for (uint32_t w : s->profiles[seat].w) put_u32(buf, &n, w);
    common &= s->profiles[seat].w[2];
  }
  // Bit 0 is the baseline each offer must have; without it in common there is no level to agree
  // on.
  if (!(common & 1u)) {
    profile_fail(s);
    return;
  }
  // The highest common bit wins: 0b1011 gives level 3, and bit 0 alone leaves level 0.
  uint32_t level = 0;
  if (common >> 31 & 1u) {
    level = 31;
  } else {
    for (int bit = 30; bit >= 1; bit--)
      if (common >> bit & 1u) {
        level = (uint32_t)bit;
        break;
      }
  }
  // Added before the checksum, so the digest covers the chosen level too.
  put_byte3(buf, &n, (uint8_t)level);
  uint32_t local = 1u << s->cfg.local_seat;
  // Plain assignment loses nothing, because decisions from others are ignored until all offers are
  // in.
  s->prof_decided = s->prof_confirmed = local;
  s->prof_level = level;
  s->prof_digest = hnet_proto_checksum(buf, n);
  s->prof_resend_now = 1;
}

int hnet_session_profiles_begin(hnet_session* s, uint32_t mode, const hnet_profile* profile) {
  // w[3] must stay below 256 because it travels as a single byte in the offer.
  if (!s || !profile || !mode || !(profile->w[2] & 1u) || profile->w[3] >= 256 || s->observer || s->prof_started)
    return -1;
  int local = s->cfg.local_seat;
  if (local > 7 || local >= s->cfg.seats || !session_participates(s, local)) return -1;
  if (s->state != HNET_SESSION_CONNECTING || s->tick != 0) return -1;
  s->prof_required = 0;
  for (int seat = 0; seat < s->cfg.seats && seat < HNET_SESSION_SEATS; seat++)
    if (session_participates(s, seat)) s->prof_required |= 1u << seat;
  s->prof_mode = mode;
  s->prof_started = 1;
  s->profiles[local] = *profile;
  s->prof_offers = 1u << local;
  s->prof_resend_now = 1;
  // Decides at once when this seat is the only one required.
  profile_decide(s);
  return 0;
}

// Returns 1 only after every required seat announced the same decision; hnet_session_profiles_own
// already does so once this peer has decided.
int hnet_session_profiles_status(const hnet_session* s, uint32_t* level, uint32_t* digest) {
  if (!s || !s->prof_started || s->prof_failed) return -1;
  if (s->prof_decided != s->prof_required) return 0;
  if (level) *level = s->prof_level;
  if (digest) *digest = s->prof_digest;
  return 1;
}

int hnet_session_profiles_own(const hnet_session* s, uint32_t* level, uint32_t* digest) {
  if (!s || !s->prof_started || s->prof_failed) return -1;
  if (!(s->prof_decided >> s->cfg.local_seat & 1u)) return 0;
  if (level) *level = s->prof_level;
  if (digest) *digest = s->prof_digest;
  return 1;
}

int hnet_session_profiles_peer(const hnet_session* s, int seat, hnet_profile* out) {
  if (!s || !out || seat < 0 || seat >= s->cfg.seats || seat > 7 || !(s->prof_offers >> seat & 1u)) return 0;
  *out = s->profiles[seat];
  return 1;
}

// A session that never began the exchange is not held back.
bool session_profile_blocks(const hnet_session* s) {
  return s->prof_started && (s->prof_failed || s->prof_decided != s->prof_required);
}

static void send_profile(hnet_session* s, int kind) {
  uint8_t b[64];
  int n;
  if (kind == PROFILE_OFFER) {
    const hnet_profile& p = s->profiles[s->cfg.local_seat];
    n = hnet_proto_encode_rb_sync(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, s->prof_mode, p.w[0],
                                  p.w[1], p.w[2], (uint8_t)p.w[3], PROFILE_OFFER, 0);
  } else {
    // The decided mask tells each receiver whether its own announcement has arrived here.
    n = hnet_proto_encode_rb_sync(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, s->prof_mode,
                                  s->prof_level, s->prof_digest, s->prof_decided, 0, PROFILE_DECISION, 0);
  }
  session_send(s, b, n, sizeof b);
}

void session_profile_step(hnet_session* s) {
  if (s->state != HNET_SESSION_RUNNING || !s->prof_started || s->prof_failed) return;
  // Repeating ends once all seats confirmed ours, but a pending prof_resend_now still forces one
  // more round.
  if (!s->prof_resend_now && s->prof_confirmed == s->prof_required) return;
  uint64_t now = session_now(s);
  if (!s->prof_resend_now && !session_due(now, s->prof_resend_ms, 99)) return;
  // The offer goes along even after deciding, since a peer that still lacks it ignores decisions.
  send_profile(s, PROFILE_OFFER);
  if (s->prof_decided) send_profile(s, PROFILE_DECISION);
  s->prof_resend_now = 0;
  s->prof_resend_ms = session_stamp(now);
}

void session_recv_profile(hnet_session* s, const hnet_msg* m) {
  int sender = m->sender;
  if (!s->prof_started || s->prof_failed || sender >= s->cfg.seats || sender == s->cfg.local_seat ||
      !(s->prof_required >> sender & 1u))
    return;
  // The epoch field carries the mode here, so a peer that began with another mode fails the
  // exchange.
  if (m->rb_epoch != s->prof_mode || m->rb_flags != 0) return profile_fail(s);
  if (m->rb_kind == PROFILE_OFFER) {
    hnet_profile p = {{m->rb_arg[0], m->rb_arg[1], m->rb_arg[2], m->rb_small}};
    if (!(p.w[2] & 1u)) return profile_fail(s);
    if (s->prof_offers >> sender & 1u) {
      // Repeated offers are normal but must be identical; a changed one fails the exchange.
      if (memcmp(&p, &s->profiles[sender], sizeof p) != 0) profile_fail(s);
      return;
    }
    s->profiles[sender] = p;
    s->prof_offers |= 1u << sender;
    profile_decide(s);
    return;
  }
  if (s->prof_offers != s->prof_required) return;  // repeated once the offers are in
  uint32_t theirs = m->rb_arg[2];
  // Level and digest must equal ours, and the sender's mask must include itself and name no seat
  // outside the required ones.
  if (m->rb_arg[0] != s->prof_level || m->rb_arg[1] != s->prof_digest || m->rb_small != 0 ||
      !(theirs >> sender & 1u) || (theirs & ~s->prof_required))
    return profile_fail(s);
  // The first decision from a seat is answered on the next step, without waiting out the gap, so
  // it soon sees its own bit in our mask.
  if (!(s->prof_decided >> sender & 1u)) s->prof_resend_now = 1;
  s->prof_decided |= 1u << sender;
  // If we are seat 0 and seat 1 sends 0b11, it has our decision and seat 1 counts as confirmed;
  // 0b10 would only mark it as decided.
  if (theirs >> s->cfg.local_seat & 1u) s->prof_confirmed |= 1u << sender;
}
