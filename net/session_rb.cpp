// Rollback control channel: the six rollback control messages, their bounded
// queues with de-duplication and overflow rules, the peer filter of a
// channel that serves one peer, the mod-set messages and the spare SIO
// channel. The session only carries, filters and queues; the rollback driver
// gives the messages their meaning and drains the queues between pumps.
#include <cstdio>
#include <cstring>

#include "net/session.h"
#include "net/session_internal.h"

// ---- Queues ------------------------------------------------------------------

// Slot of the k-th oldest entry.
static uint32_t q_at(const hnet_rbq& q, uint32_t cap, uint32_t k) { return (q.read + k) % cap; }

// Value-initialising the bookkeeping empties the six queues; the entry arrays keep their old
// bytes, which no take can reach any more. The SIO queue, the mod-set state, the peer filter and
// the drop counter are left as they were.
void session_rb_reset(hnet_session* s) {
  s->q_sync = s->q_seal = s->q_baseline = s->q_post = s->q_commit = s->q_resolved = hnet_rbq{};
}

static void overflow(hnet_session* s, const char* type) {
  // The counter rises before the test, so the first drop of a session is logged, then the 65th,
  // the 129th and so on. A host that stops draining therefore doesn't flood stderr.
  s->rb_dropped++;
  if ((s->rb_dropped - 1) % 64 == 0)
    fprintf(stderr,
            "halcyn_net: %s dropped -- episode-control queue full (%d entries, %u dropped this session); the host is "
            "not draining rb_* messages between pumps\n",
            type, HNET_RBQ_ENTRIES, s->rb_dropped);
}

// Room for an entry of `epoch` in a full queue: older episodes at the head
// give way; otherwise the new entry is dropped.
template <typename Entry>
static bool make_room(hnet_session* s, hnet_rbq& q, const Entry* entries, uint32_t epoch, const char* type) {
  // Must run before the push, since it is what keeps the queue within its capacity. Only the head
  // is examined, so an older episode further back is not looked for.
  while (q.count >= HNET_RBQ_ENTRIES) {
    // The signed difference keeps the order right when epochs wrap: a head of epoch 5 against a
    // new 7 gives -2 and is evicted, and so is 0xFFFFFFFF against 1. An equal or newer head gives
    // 0 or more, and the new entry loses.
    if ((int32_t)(entries[q.read].epoch - epoch) >= 0) {
      overflow(s, type);
      return false;
    }
    // An evicted entry is not added to rb_dropped; that counter covers refused newcomers.
    session_rbq_take(q, HNET_RBQ_ENTRIES);
  }
  return true;
}

// ---- Receiving ---------------------------------------------------------------

static void recv_sync(hnet_session* s, const hnet_msg* m) {
  // The entry is built first so that it can be compared whole: a repeat must match in every field,
  // sender included. Only entries still queued are compared, so a copy that arrives after the
  // driver took the first is queued again.
  hnet_rbq_sync e = {m->rb_epoch, {m->rb_arg[0], m->rb_arg[1], m->rb_arg[2]}, m->rb_small, m->rb_kind,
                     m->rb_flags, m->sender};
  for (uint32_t k = 0; k < s->q_sync.count; k++)
    if (memcmp(&s->rb_sync[q_at(s->q_sync, HNET_RBQ_ENTRIES, k)], &e, sizeof e) == 0) return;
  // No make_room here: a full queue refuses the new message whatever its epoch, and older episodes
  // keep their places.
  if (s->q_sync.count >= HNET_RBQ_ENTRIES) {
    overflow(s, "RB_SYNC");
    return;
  }
  s->rb_sync[session_rbq_push(s->q_sync, HNET_RBQ_ENTRIES)] = e;
}

static void recv_seal(hnet_session* s, const hnet_msg* m) {
  // A peer seals only its own rows.
  if (m->rb_seal_seat != m->sender) {
    fprintf(stderr, "halcyn_net: RB_SEAL_ROWS from slot %u for slot %u dropped -- a peer seals only its own rows\n",
            (unsigned)m->sender, (unsigned)m->rb_seal_seat);
    return;
  }
  // Sender, epoch, ticks, seat and row range identify a seal; the row contents are not compared.
  // The first copy queued wins, and a later one with the same range is ignored.
  for (uint32_t k = 0; k < s->q_seal.count; k++) {
    const hnet_rbq_seal& q = s->rb_seal[q_at(s->q_seal, HNET_RBQ_ENTRIES, k)];
    if (q.sender == m->sender && q.epoch == m->rb_epoch && q.load_tick == m->rb_load_tick &&
        q.target_tick == m->rb_target_tick && q.seat == m->rb_seal_seat && q.first_row == m->rb_first_row_tick &&
        q.count == m->rb_row_count)
      return;
  }
  if (!make_room(s, s->q_seal, s->rb_seal, m->rb_epoch, "RB_SEAL_ROWS")) return;
  hnet_rbq_seal& e = s->rb_seal[session_rbq_push(s->q_seal, HNET_RBQ_ENTRIES)];
  // The slot may still hold an earlier seal. Clearing it leaves the rows beyond count at zero
  // instead of stale input.
  e = hnet_rbq_seal{};
  e.epoch = m->rb_epoch;
  e.load_tick = m->rb_load_tick;
  e.target_tick = m->rb_target_tick;
  e.first_row = m->rb_first_row_tick;
  e.seat = m->rb_seal_seat;
  e.count = m->rb_row_count;
  memcpy(e.rows, m->rb_rows, sizeof e.rows[0] * e.count);
  e.sender = m->sender;
}

static void recv_baseline(hnet_session* s, const hnet_msg* m) {
  // Identity is sender, epoch and load tick. A repeat overwrites the queued digests in place, so
  // the driver sees the latest values and the entry keeps its turn in the queue.
  for (uint32_t k = 0; k < s->q_baseline.count; k++) {
    hnet_rbq_baseline& q = s->rb_baseline[q_at(s->q_baseline, HNET_RBQ_ENTRIES, k)];
    if (q.sender == m->sender && q.epoch == m->rb_epoch && q.load_tick == m->rb_load_tick) {
      memcpy(q.digests, m->rb_baseline, sizeof q.digests);
      return;
    }
  }
  if (!make_room(s, s->q_baseline, s->rb_baseline, m->rb_epoch, "RB_BASELINE")) return;
  hnet_rbq_baseline& e = s->rb_baseline[session_rbq_push(s->q_baseline, HNET_RBQ_ENTRIES)];
  e.epoch = m->rb_epoch;
  e.load_tick = m->rb_load_tick;
  memcpy(e.digests, m->rb_baseline, sizeof e.digests);
  e.sender = m->sender;
}

static void recv_post(hnet_session* s, const hnet_msg* m) {
  // Works like the baseline queue, but keyed by target tick: a newer digest, word4 and flag
  // replace the queued ones, and nothing is added.
  for (uint32_t k = 0; k < s->q_post.count; k++) {
    hnet_rbq_post& q = s->rb_post[q_at(s->q_post, HNET_RBQ_ENTRIES, k)];
    if (q.sender == m->sender && q.epoch == m->rb_epoch && q.target_tick == m->rb_target_tick) {
      q.digest = m->rb_post_digest;
      q.word4 = m->rb_post_word4;
      q.flag = m->rb_post_flag;
      return;
    }
  }
  if (!make_room(s, s->q_post, s->rb_post, m->rb_epoch, "RB_POST")) return;
  s->rb_post[session_rbq_push(s->q_post, HNET_RBQ_ENTRIES)] = {m->rb_epoch, m->rb_target_tick, m->rb_post_digest,
                                                     m->rb_post_word4, m->rb_post_flag, m->sender};
}

static void recv_commit(hnet_session* s, const hnet_msg* m) {
  // Commits have their own capacity and are not compared with each other. When full, the newest
  // message is the one worth keeping, so the head is discarded without touching the drop counter.
  if (s->q_commit.count >= HNET_RBQ_COMMITS) session_rbq_take(s->q_commit, HNET_RBQ_COMMITS);  // the oldest goes
  s->rb_commit[session_rbq_push(s->q_commit, HNET_RBQ_COMMITS)] = {m->rb_commit_tick, m->rb_commit_digest, m->sender};
}

static void recv_resolved(hnet_session* s, const hnet_msg* m) {
  // At most one entry per sender is queued, so a burst of these messages collapses into a single
  // tick.
  for (uint32_t k = 0; k < s->q_resolved.count; k++) {
    hnet_rbq_resolved& q = s->rb_resolved[q_at(s->q_resolved, HNET_RBQ_ENTRIES, k)];
    if (q.sender != m->sender) continue;
    // The tick only moves forward, by signed difference: with 100 queued, 103 raises it and a late
    // 98 is ignored. Once the entry is taken there is nothing to compare with, and the next
    // message is queued whatever its tick.
    if ((int32_t)(m->rb_resolved_tick - q.tick) > 0) q.tick = m->rb_resolved_tick;
    return;
  }
  if (s->q_resolved.count >= HNET_RBQ_ENTRIES) {
    overflow(s, "RB_RESOLVED");
    return;
  }
  s->rb_resolved[session_rbq_push(s->q_resolved, HNET_RBQ_ENTRIES)] = {m->rb_resolved_tick, m->sender};
}

static void recv_modset(hnet_session* s, const hnet_msg* m) {
  // There is one buffer, not a queue: a second mod set that arrives before the take replaces the
  // first.
  memcpy(s->modset_text, m->modset_text, HNET_MODSET_TEXT);
  // The take runs strlen on this buffer, so it must end in a zero whatever arrived.
  s->modset_text[HNET_MODSET_TEXT - 1] = 0;
  s->modset_received = 1;
}

static void recv_modset_ack(hnet_session* s, const hnet_msg* m) {
  // The sender indexes the per-seat arrays and selects a mask bit, so it is bounded before either
  // use.
  if (m->sender > 7) return;
  memcpy(s->modset_ack_text[m->sender], m->modset_ack_text, HNET_MODSET_ACK_TEXT);
  s->modset_ack_text[m->sender][HNET_MODSET_ACK_TEXT - 1] = 0;
  s->modset_ack_code[m->sender] = m->modset_answer;
  // One pending bit per seat: a second answer from the same seat overwrites the first and is still
  // taken once.
  s->modset_ack_pending |= 1u << m->sender;
}

static void recv_sio(hnet_session* s, const hnet_msg* m) {
  // The oldest entry gives way, uncounted. Entries are not compared, so equal messages occupy
  // separate slots.
  if (s->q_sio.count >= HNET_RBQ_ENTRIES) session_rbq_take(s->q_sio, HNET_RBQ_ENTRIES);
  s->sio[session_rbq_push(s->q_sio, HNET_RBQ_ENTRIES)] = {m->sio_arg32, {m->sio_words[0], m->sio_words[1]}, m->sio_arg8};
}

void session_recv_rb(hnet_session* s, const hnet_msg* m) {
  // Messages that carry our own slot are ignored, so a peer never queues what it sent itself.
  if (m->sender == s->wire_slot) return;
  bool filtered = m->type == HNET_MSG_RB_SYNC || m->type == HNET_MSG_RB_BASELINE || m->type == HNET_MSG_RB_POST;
  // With a peer slot set, sync, baseline and post are accepted from that peer alone. Seals,
  // commits, resolved ticks, mod sets and SIO messages still pass from other peers. A negative
  // slot turns the filter off.
  if (filtered && s->rb_peer_slot >= 0 && m->sender != s->rb_peer_slot) return;
  switch (m->type) {
    case HNET_MSG_RB_SYNC: recv_sync(s, m); break;
    case HNET_MSG_RB_SEAL_ROWS: recv_seal(s, m); break;
    case HNET_MSG_RB_BASELINE: recv_baseline(s, m); break;
    case HNET_MSG_RB_POST: recv_post(s, m); break;
    case HNET_MSG_RB_FRAME_COMMIT: recv_commit(s, m); break;
    case HNET_MSG_RB_RESOLVED: recv_resolved(s, m); break;
    case HNET_MSG_MODSET: recv_modset(s, m); break;
    case HNET_MSG_MODSET_ACK: recv_modset_ack(s, m); break;
    case HNET_MSG_SIO_MULTI_XFER: recv_sio(s, m); break;
    default: break;
  }
}
