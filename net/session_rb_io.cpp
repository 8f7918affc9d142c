// Rollback control channel, the driver's side: one send function per
// message (tagged with the resync epoch, to every peer, never repeated by
// the session) and one take per queue, oldest first.
#include <cstring>

#include "net/session.h"
#include "net/session_internal.h"

// 0 once framed and handed to the transport; -1 when encoding or framing failed.
static int rb_send(hnet_session* s, uint8_t* b, int n) {
  // The encoder's result comes in unchecked, so its failure is reported here along with a framing
  // failure. Framing is told the buffer holds HNET_MAX_DATAGRAM bytes, so callers must pass one of
  // that size even for a tiny message.
  n = session_frame(s, b, n, HNET_MAX_DATAGRAM);
  if (n < 0) return -1;
  hnet_transport_send(&s->transport, b, (size_t)n);
  return 0;
}

// Gate for the sends that go through rb_send: before the session runs, or with a null session,
// they return -1 and nothing is transmitted.
static bool rb_ready(const hnet_session* s) { return s && s->state == HNET_SESSION_RUNNING; }

int hnet_session_send_rb_sync(hnet_session* s, uint32_t epoch, uint32_t arg0, uint32_t arg1, uint32_t arg2,
                              uint8_t small_arg, uint8_t kind, uint8_t flags) {
  // The message goes out under wire_slot, which receivers compare with their own slot and their
  // peer filter. A result of 0 means it was handed over, not that it arrived.
  if (!rb_ready(s)) return -1;
  uint8_t b[HNET_MAX_DATAGRAM];
  return rb_send(s, b, hnet_proto_encode_rb_sync(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, epoch,
                                                 arg0, arg1, arg2, small_arg, kind, flags));
}

int hnet_session_send_rb_seal_rows(hnet_session* s, uint32_t epoch, uint32_t load_tick, uint32_t target_tick,
                                   uint8_t seat, uint32_t first_row, const hnet_input_row* rows, int count) {
  // A null row pointer is refused even when count is 0.
  if (!rb_ready(s) || !rows || count < 0) return -1;
  // Extra rows are cut off and the call can still return 0. A caller with more rows than the limit
  // has to send the rest itself, with first_row moved on by HNET_SEAL_MAX_ROWS.
  if (count > HNET_SEAL_MAX_ROWS) count = HNET_SEAL_MAX_ROWS;
  hnet_rb_packed_row packed[HNET_SEAL_MAX_ROWS];
  for (int i = 0; i < count; i++) {
    const hnet_input_row& r = rows[i];
    // The rows' own ticks are not packed. The receiver numbers them from first_row, so rows must
    // be consecutive and start at that tick. The seat must also be the sender's own, or recv_seal
    // drops the message.
    packed[i] = {r.buttons, r.stick_x, r.stick_y, r.mode, r.predicted, r.present, r.aux_x, r.aux_y};
  }
  uint8_t b[HNET_MAX_DATAGRAM];
  return rb_send(s, b, hnet_proto_encode_rb_seal_rows(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot,
                                                      epoch, load_tick, target_tick, seat, first_row, packed, count));
}

int hnet_session_send_rb_baseline(hnet_session* s, uint32_t epoch, uint32_t load_tick, const uint32_t digests[4]) {
  // The pointer must lead to four digests. Sending again for the same epoch and load tick replaces
  // the digests if the receiver still has the earlier message queued.
  if (!rb_ready(s) || !digests) return -1;
  uint8_t b[HNET_MAX_DATAGRAM];
  return rb_send(s, b, hnet_proto_encode_rb_baseline(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot,
                                                     epoch, load_tick, digests));
}

int hnet_session_send_rb_post(hnet_session* s, uint32_t epoch, uint32_t target_tick, uint32_t digest,
                              uint32_t word4, uint8_t flag) {
  // A second post for the same epoch and target tick likewise updates a queued one at the
  // receiver.
  if (!rb_ready(s)) return -1;
  uint8_t b[HNET_MAX_DATAGRAM];
  return rb_send(s, b, hnet_proto_encode_rb_post(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, epoch,
                                                 target_tick, digest, word4, flag));
}

int hnet_session_send_rb_frame_commit(hnet_session* s, uint32_t tick, uint32_t digest) {
  // Carries no epoch, only a tick and its digest. The receiver keeps a limited number of the
  // newest commits, so a slow driver there loses the oldest.
  if (!rb_ready(s)) return -1;
  uint8_t b[HNET_MAX_DATAGRAM];
  return rb_send(s, b, hnet_proto_encode_rb_frame_commit(b, sizeof b, s->cfg.magic, s->cfg.session_id,
                                                         s->wire_slot, tick, digest));
}

int hnet_session_send_rb_resolved(hnet_session* s, uint32_t tick) {
  // Also without an epoch. The receiver keeps the furthest tick per sender, so sending an older
  // one after a newer one does not move a queued entry back.
  if (!rb_ready(s)) return -1;
  uint8_t b[HNET_MAX_DATAGRAM];
  return rb_send(s, b, hnet_proto_encode_rb_resolved(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot,
                                                     tick));
}

// ---- Takes -------------------------------------------------------------------

int hnet_session_take_rb_sync(hnet_session* s, uint32_t* epoch, uint32_t* arg0, uint32_t* arg1, uint32_t* arg2,
                              uint8_t* small_arg, uint8_t* kind, uint8_t* flags) {
  // The take yields the slot of the oldest entry, or a negative number when there is none. The
  // slot is released at once, yet its contents stay readable below because nothing is pushed
  // before this function returns.
  int i = s ? session_rbq_take(s->q_sync, HNET_RBQ_ENTRIES) : -1;
  if (i < 0) return 0;
  const hnet_rbq_sync& e = s->rb_sync[i];
  // Null output pointers skip their field, but the entry is consumed all the same; a field not
  // asked for can't be fetched later.
  if (epoch) *epoch = e.epoch;
  if (arg0) *arg0 = e.arg[0];
  if (arg1) *arg1 = e.arg[1];
  if (arg2) *arg2 = e.arg[2];
  if (small_arg) *small_arg = e.small_arg;
  if (kind) *kind = e.kind;
  if (flags) *flags = e.flags;
  // The sender is not an output parameter. It is kept for hnet_session_rb_last_take_from, which
  // has to be called before the next take overwrites it.
  s->rb_last_sender = e.sender;
  return 1;
}

int hnet_session_take_rb_seal_rows(hnet_session* s, uint32_t* epoch, uint32_t* load_tick, uint32_t* target_tick,
                                   uint8_t* seat, uint32_t* first_row, hnet_input_row* rows, int* count) {
  // Here count is purely an output and doesn't state the capacity of rows. The caller must provide
  // room for the largest seal, HNET_SEAL_MAX_ROWS.
  int i = s ? session_rbq_take(s->q_seal, HNET_RBQ_ENTRIES) : -1;
  if (i < 0) return 0;
  const hnet_rbq_seal& e = s->rb_seal[i];
  if (epoch) *epoch = e.epoch;
  if (load_tick) *load_tick = e.load_tick;
  if (target_tick) *target_tick = e.target_tick;
  if (seat) *seat = e.seat;
  if (first_row) *first_row = e.first_row;
  if (count) *count = e.count;
  // With a null rows pointer the loop is skipped; the seal is still consumed and its count
  // reported.
  for (int k = 0; rows && k < e.count; k++) {
    const hnet_rb_packed_row& p = e.rows[k];
    hnet_input_row& r = rows[k];
    // Clears the fields that the packed form doesn't carry.
    r = hnet_input_row{};
    // Ticks are rebuilt from the position: with first_row 200, the third row gets tick 202.
    r.tick = e.first_row + (uint32_t)k;
    r.buttons = p.buttons;
    r.stick_x = p.stick_x;
    r.stick_y = p.stick_y;
    r.mode = p.mode;
    r.predicted = p.predicted;
    r.present = p.present;
    r.aux_x = p.aux_x;
    r.aux_y = p.aux_y;
  }
  s->rb_last_sender = e.sender;
  return 1;
}

int hnet_session_take_rb_baseline(hnet_session* s, uint32_t* epoch, uint32_t* load_tick, uint32_t* d0,
                                  uint32_t* d1, uint32_t* d2, uint32_t* d3) {
  // Epoch and load tick tell the driver which episode the four digests belong to; a repeat
  // received before this call has already overwritten them.
  int i = s ? session_rbq_take(s->q_baseline, HNET_RBQ_ENTRIES) : -1;
  if (i < 0) return 0;
  const hnet_rbq_baseline& e = s->rb_baseline[i];
  if (epoch) *epoch = e.epoch;
  if (load_tick) *load_tick = e.load_tick;
  // The four separate outputs are gathered in an array so that each can be null on its own.
  uint32_t* out[4] = {d0, d1, d2, d3};
  for (int k = 0; k < 4; k++)
    if (out[k]) *out[k] = e.digests[k];
  s->rb_last_sender = e.sender;
  return 1;
}

int hnet_session_take_rb_post(hnet_session* s, uint32_t* epoch, uint32_t* target_tick, uint32_t* digest,
                              uint32_t* word4, uint8_t* flag) {
  // Returns the values of the latest repeat, since recv_post updates queued entries in place.
  int i = s ? session_rbq_take(s->q_post, HNET_RBQ_ENTRIES) : -1;
  if (i < 0) return 0;
  const hnet_rbq_post& e = s->rb_post[i];
  if (epoch) *epoch = e.epoch;
  if (target_tick) *target_tick = e.target_tick;
  if (digest) *digest = e.digest;
  if (word4) *word4 = e.word4;
  if (flag) *flag = e.flag;
  s->rb_last_sender = e.sender;
  return 1;
}

int hnet_session_take_rb_frame_commit(hnet_session* s, uint32_t* tick, uint32_t* digest) {
  // The capacity must be the one recv_commit uses, HNET_RBQ_COMMITS, because slot numbers wrap at
  // it. The other queues wrap at HNET_RBQ_ENTRIES.
  int i = s ? session_rbq_take(s->q_commit, HNET_RBQ_COMMITS) : -1;
  if (i < 0) return 0;
  const hnet_rbq_commit& e = s->rb_commit[i];
  if (tick) *tick = e.tick;
  if (digest) *digest = e.digest;
  s->rb_last_sender = e.sender;
  return 1;
}

int hnet_session_take_rb_resolved(hnet_session* s, uint32_t* tick) {
  // Gives one tick per sender, the furthest received since that sender's last entry was taken.
  int i = s ? session_rbq_take(s->q_resolved, HNET_RBQ_ENTRIES) : -1;
  if (i < 0) return 0;
  if (tick) *tick = s->rb_resolved[i].tick;
  s->rb_last_sender = s->rb_resolved[i].sender;
  return 1;
}

// Mod-set answers set this sender too; mod-set texts and SIO messages leave it alone. A failed
// take doesn't change it, so use it only after a take that returned 1.
int hnet_session_rb_last_take_from(const hnet_session* s) { return s ? s->rb_last_sender : -1; }
// Counts messages refused because a queue was full, not entries evicted to make room.
// session_rb_reset doesn't clear it.
uint32_t hnet_session_rb_ctrl_dropped(const hnet_session* s) { return s ? s->rb_dropped : 0; }

void hnet_session_set_rb_peer_slot(hnet_session* s, int seat) {
  // Anything outside 0 to 7 means no filter. The same slot also narrows state transfers, both
  // their default receivers and their accepted senders. Entries already queued from other peers
  // stay.
  if (s) s->rb_peer_slot = seat >= 0 && seat <= 7 ? seat : -1;
}

// ---- Mod sets and the SIO channel ------------------------------------------------

int hnet_session_send_modset(hnet_session* s, const char* text) {
  // A null text is refused here, whereas the answer function below passes its text to the encoder
  // as it is.
  if (!rb_ready(s) || !text) return -1;
  uint8_t b[HNET_MAX_DATAGRAM];
  return rb_send(s, b, hnet_proto_encode_modset(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, text));
}

int hnet_session_take_modset(hnet_session* s, char* buffer, size_t size) {
  if (!s || !buffer || !s->modset_received) return 0;
  // The flag is cleared before the size check, so each text is offered once. A text of 10
  // characters needs a buffer of 11 bytes.
  s->modset_received = 0;
  size_t length = strlen(s->modset_text);
  if (length >= size) return 0;  // does not fit: lost
  memcpy(buffer, s->modset_text, length + 1);
  return 1;
}

int hnet_session_send_modset_ack(hnet_session* s, uint8_t answer, const char* text) {
  if (!rb_ready(s)) return -1;
  uint8_t b[HNET_MAX_DATAGRAM];
  return rb_send(s, b, hnet_proto_encode_modset_ack(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot,
                                                    answer, text));
}

int hnet_session_take_modset_ack(hnet_session* s, uint8_t* answer, char* buffer, size_t size) {
  if (!s || !s->modset_ack_pending) return 0;
  // Answers come out by lowest seat, not by arrival: with seats 3 and 5 pending, 3 is first. The
  // zero check above is required because __builtin_ctz is undefined for 0.
  int seat = __builtin_ctz(s->modset_ack_pending);
  s->modset_ack_pending &= ~(1u << seat);
  s->rb_last_sender = seat;
  if (answer) *answer = s->modset_ack_code[seat];
  if (buffer && size) {
    size_t n = strnlen(s->modset_ack_text[seat], HNET_MODSET_ACK_TEXT);
    // Unlike a mod set, an answer that doesn't fit is shortened: a size of 8 keeps 7 characters
    // and the terminator.
    if (n > size - 1) n = size - 1;
    memcpy(buffer, s->modset_ack_text[seat], n);
    buffer[n] = 0;
  }
  return 1;
}

int hnet_session_send_sio_multi_xfer(hnet_session* s, uint8_t arg8, uint32_t arg32, uint16_t word0, uint16_t word1) {
  // Allowed as soon as a peer has been heard, earlier than the rollback messages, but it needs a
  // real transport.
  if (!s || (s->state != HNET_SESSION_PEER_HEARD && s->state != HNET_SESSION_RUNNING) ||
      s->transport.mode == HNET_TRANSPORT_NONE)
    return -1;
  // This datagram bypasses rb_send and is not framed, so a small buffer is enough.
  uint8_t b[64];
  int n = hnet_proto_encode_sio_multi_xfer(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, arg8, arg32,
                                           word0, word1);
  if (n < 0) return -1;
  for (int i = 0; i < 2; i++) hnet_transport_send(&s->transport, b, (size_t)n);  // no repeats later: twice now
  return 0;
}

int hnet_session_poll_sio_multi_xfer(hnet_session* s, uint8_t* arg8, uint32_t* arg32, uint16_t* word0,
                                     uint16_t* word1) {
  // Entries hold no sender, so rb_last_sender keeps the value of an earlier take.
  int i = s ? session_rbq_take(s->q_sio, HNET_RBQ_ENTRIES) : -1;
  if (i < 0) return 0;
  const hnet_sio_entry& e = s->sio[i];
  if (arg8) *arg8 = e.arg8;
  if (arg32) *arg32 = e.arg32;
  if (word0) *word0 = e.words[0];
  if (word1) *word1 = e.words[1];
  return 1;
}
