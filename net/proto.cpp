// Peer datagram protocol: encoders, decoder and checksum. Every encoder
// checks capacity and arguments first and writes nothing usable on failure;
// the decoder refuses anything whose magic, checksum, type or lengths do
// not hold together.
#include "net/proto.h"

#include <cstring>

// Builds and reads little-endian datagrams with one common layout: magic at byte 0, type at 4,
// session at 6, fields by type from byte 10 and a 4-byte checksum at the end. Encoders test their
// arguments, let put_header clear and start the body, fill in fixed offsets and let seal add the
// checksum. hnet_proto_decode tests magic, checksum and minimum length before it reads the fields
// of a type at the same offsets, so a layout change must be made on both sides. Rollback control
// messages may carry an extra epoch, inserted after sealing. No state is kept between calls.
static void wr16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
// wr16 keeps only the low 16 bits of what it gets, so v can be passed whole: 0x12345678 is stored
// as 78 56 34 12.
static void wr32(uint8_t* p, uint32_t v) {
  wr16(p, v);
  wr16(p + 2, v >> 16);
}
static uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// Each half is widened to unsigned 32 bits before the shift; a bare 16-bit value would be promoted
// to int, and its top bit would be shifted into the sign.
static uint32_t rd32(const uint8_t* p) { return (uint32_t)rd16(p) | (uint32_t)rd16(p + 2) << 16; }

// 32-bit FNV-1a: each byte is xored in before the multiply, which wraps modulo 2^32. Empty input
// gives the start value. Both peers must compute it identically, or the decoder refuses the
// datagram.
uint32_t hnet_proto_checksum(const void* bytes, size_t length) {
  const uint8_t* p = (const uint8_t*)bytes;
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < length; i++) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

uint32_t hnet_checksum(const void* bytes, size_t length) { return hnet_proto_checksum(bytes, length); }

const char* hnet_version_string() { return "0.1.0"; }

// Both ends count: 20 and 25 give 1, 19 and 26 give 0. A control type numbered outside this range
// would be missed.
int hnet_proto_is_rb_control(uint16_t type) { return type >= 20 && type <= 25; }

// Zero-fills the body (everything before the checksum) and writes the header.
static void put_header(uint8_t* buf, size_t body, uint32_t magic, uint16_t type, uint32_t session) {
  // Clearing first makes the bytes an encoder skips go out as 0, so the checksum does not depend
  // on old buffer contents. Fields must be written after this, or they would be wiped.
  memset(buf, 0, body);
  wr32(buf, magic);
  wr16(buf + 4, type);
  wr32(buf + 6, session);
}

// Appends the checksum after `body` bytes; returns the datagram length.
static int seal(uint8_t* buf, size_t body) {
  // Covers the body as it stands now, so any later change to it needs a new checksum. The caller
  // must have made sure that body + 4 bytes fit.
  wr32(buf + body, hnet_proto_checksum(buf, body));
  return (int)(body + 4);
}

// Puts the epoch where the checksum was and writes a new checksum two bytes further on. A 20-byte
// RB_RESOLVED becomes 22 bytes: epoch at 16, checksum at 18, computed over the first 18 bytes.
// Call it once, on a sealed datagram; a second epoch would leave four extra bytes, which the
// decoder refuses for rollback messages.
int hnet_proto_tag_rb_epoch(uint8_t* buf, int length, size_t capacity, uint16_t resync_epoch) {
  if (!buf || length < 14 || capacity < (size_t)length + 2) return -1;
  wr16(buf + length - 4, resync_epoch);
  wr32(buf + length - 2, hnet_proto_checksum(buf, (size_t)length - 2));
  return length + 2;
}

int hnet_proto_encode_hello(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                            uint8_t seat_count, uint8_t delay) {
  if (!buf || cap < 20) return -1;
  put_header(buf, 14, magic, HNET_MSG_HELLO, session);
  buf[10] = sender;
  buf[11] = seat_count;
  buf[12] = delay;
  buf[13] = HNET_PROTO_VERSION;
  return seal(buf, 14);
}

// READY and BYE share this form: the sender at byte 10, then three spare bytes that put_header
// leaves zero. hnet_proto_encode_bye_leaving uses the first of them.
static int encode_slot_only(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint16_t type,
                            uint8_t sender) {
  if (!buf || cap < 18) return -1;
  put_header(buf, 14, magic, type, session);
  buf[10] = sender;
  return seal(buf, 14);
}

int hnet_proto_encode_ready(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender) {
  return encode_slot_only(buf, cap, magic, session, HNET_MSG_READY, sender);
}

int hnet_proto_encode_bye(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender) {
  return encode_slot_only(buf, cap, magic, session, HNET_MSG_BYE, sender);
}

int hnet_proto_encode_bye_leaving(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender) {
  const int n = encode_slot_only(buf, cap, magic, session, HNET_MSG_BYE, sender);
  if (n < 0) return n;
  buf[11] = 1;  // a spare byte of the BYE, zero in a plain one
  // The first seal covered byte 11 as 0, so the checksum must be computed again; it replaces the
  // old one at offset 14 and the length stays 18.
  return seal(buf, 14);
}

int hnet_proto_encode_start(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint32_t start_tick) {
  if (!buf || cap < 20) return -1;
  put_header(buf, 14, magic, HNET_MSG_START, session);
  wr32(buf + 10, start_tick);
  return seal(buf, 14);
}

// The first pass checks the rows and adds up the size before anything is written, so a refusal
// leaves buf untouched. The body is 18 fixed bytes, then 6 + length per row, then an optional
// block of 1 + 4 per ack. Two rows of 4 bytes and three acks, for instance, make 18 + 20 + 13 =
// 51, a datagram of 55 bytes.
static int encode_input_common(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                               uint16_t resync_epoch, uint32_t ack_tick, const hnet_msg_input_row* rows,
                               int row_count, const uint32_t* ack_ticks, int ack_count) {
  if (!buf || !rows || row_count < 1 || row_count > HNET_INPUT_MAX_ROWS) return -1;
  size_t body = 18;
  for (int i = 0; i < row_count; i++) {
    if (rows[i].length > HNET_INPUT_MAX_SAMPLE) return -1;
    body += 6 + rows[i].length;
  }
  // Without acks not even a zero count is written; the decoder tells the two forms apart by
  // whether the body ends after the last row.
  if (ack_count) body += 1 + 4 * (size_t)ack_count;
  if (cap < 32 || cap < body + 4) return -1;
  put_header(buf, body, magic, HNET_MSG_INPUT, session);
  buf[10] = sender;
  // The row count, each row's length and the ack count travel in one byte each, so their limits
  // must stay at 255 or less.
  buf[11] = (uint8_t)row_count;
  wr16(buf + 12, resync_epoch);
  wr32(buf + 14, ack_tick);
  uint8_t* p = buf + 18;
  for (int i = 0; i < row_count; i++) {
    wr32(p, rows[i].tick);
    p[4] = (uint8_t)rows[i].length;
    p[5] = 0;
    memcpy(p + 6, rows[i].data, rows[i].length);
    p += 6 + rows[i].length;
  }
  if (ack_count) {
    *p++ = (uint8_t)ack_count;
    for (int i = 0; i < ack_count; i++, p += 4) wr32(p, ack_ticks[i]);
  }
  return seal(buf, body);
}

int hnet_proto_encode_input(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                            uint16_t resync_epoch, uint32_t ack_tick, const hnet_msg_input_row* rows, int row_count) {
  return encode_input_common(buf, cap, magic, session, sender, resync_epoch, ack_tick, rows, row_count, nullptr, 0);
}

int hnet_proto_encode_input_acks(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                 uint16_t resync_epoch, uint32_t ack_tick, const hnet_msg_input_row* rows,
                                 int row_count, const uint32_t* ack_ticks, int ack_count) {
  // encode_input_common does not test ack_ticks or the range of ack_count, so it must be done
  // here.
  if (!ack_ticks || ack_count < HNET_ACK_MIN || ack_count > HNET_ACK_MAX) return -1;
  return encode_input_common(buf, cap, magic, session, sender, resync_epoch, ack_tick, rows, row_count, ack_ticks,
                             ack_count);
}

int hnet_proto_encode_delay_sync(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t delay,
                                 uint32_t commit_tick) {
  if (!buf || cap < 24) return -1;
  put_header(buf, 18, magic, HNET_MSG_DELAY_SYNC, session);
  // Byte 10 holds the delay here, not a sender; bytes 11 to 13 stay zero.
  buf[10] = delay;
  wr32(buf + 14, commit_tick);
  return seal(buf, 18);
}

int hnet_proto_encode_input_confirm(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                    uint16_t resync_epoch, uint32_t tick, uint32_t checksum) {
  if (!buf || cap < 28) return -1;
  put_header(buf, 22, magic, HNET_MSG_INPUT_CONFIRM, session);
  buf[10] = sender;
  wr16(buf + 11, resync_epoch);
  wr32(buf + 14, tick);
  wr32(buf + 18, checksum);
  return seal(buf, 22);
}

int hnet_proto_encode_state_begin(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint8_t kind, uint8_t slot, uint32_t transfer_id, uint32_t size, uint32_t checksum) {
  if (!buf || cap < 32) return -1;
  put_header(buf, 26, magic, HNET_MSG_STATE_BEGIN, session);
  buf[10] = sender;
  buf[11] = kind;
  buf[12] = slot;
  wr32(buf + 14, transfer_id);
  wr32(buf + 18, size);
  wr32(buf + 22, checksum);
  return seal(buf, 26);
}

int hnet_proto_encode_state_chunk(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint32_t transfer_id, uint32_t offset, const void* data, size_t length) {
  // The limit on length is tested before the sum, so length + 30 cannot wrap. The 30 is 26 bytes
  // before the data plus 4 for the checksum: a 100-byte chunk needs 130. Bytes 24 and 25 are
  // spare.
  if (!buf || !data || length < 1 || length > HNET_CHUNK_MAX || cap < length + 30) return -1;
  put_header(buf, 26 + length, magic, HNET_MSG_STATE_CHUNK, session);
  buf[10] = sender;
  wr32(buf + 14, transfer_id);
  wr32(buf + 18, offset);
  wr16(buf + 22, (uint32_t)length);
  memcpy(buf + 26, data, length);
  return seal(buf, 26 + length);
}

int hnet_proto_encode_state_ack(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                uint32_t transfer_id, uint32_t acked_bytes) {
  if (!buf || cap < 26) return -1;
  put_header(buf, 22, magic, HNET_MSG_STATE_ACK, session);
  buf[10] = sender;
  wr32(buf + 14, transfer_id);
  wr32(buf + 18, acked_bytes);
  return seal(buf, 22);
}

// One layout serves the probe, its reply and the done message; only the type and the use of byte
// 13 differ: a replied mask, a match flag of 0 or 1, or 0.
static int encode_probe(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint16_t type, uint8_t sender,
                        uint8_t kind, uint8_t slot, uint8_t byte13, uint32_t size, uint32_t value) {
  if (!buf || cap < 28) return -1;
  put_header(buf, 22, magic, type, session);
  buf[10] = sender;
  buf[11] = kind;
  buf[12] = slot;
  buf[13] = byte13;
  wr32(buf + 14, size);
  wr32(buf + 18, value);
  return seal(buf, 22);
}

int hnet_proto_encode_state_probe(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint8_t kind, uint8_t slot, uint32_t size, uint32_t value) {
  return encode_probe(buf, cap, magic, session, HNET_MSG_STATE_PROBE, sender, kind, slot, 0, size, value);
}

int hnet_proto_encode_state_probe_ex(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                     uint8_t kind, uint8_t slot, uint32_t size, uint32_t value, uint8_t replied_mask) {
  return encode_probe(buf, cap, magic, session, HNET_MSG_STATE_PROBE, sender, kind, slot, replied_mask, size, value);
}

int hnet_proto_encode_state_probe_reply(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                        uint8_t kind, uint8_t slot, uint8_t match, uint32_t size, uint32_t value) {
  return encode_probe(buf, cap, magic, session, HNET_MSG_STATE_PROBE_REPLY, sender, kind, slot, match ? 1 : 0, size,
                      value);
}

int hnet_proto_encode_state_probe_done(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                       uint8_t kind, uint8_t slot, uint32_t size, uint32_t value) {
  return encode_probe(buf, cap, magic, session, HNET_MSG_STATE_PROBE_DONE, sender, kind, slot, 0, size, value);
}

int hnet_proto_encode_sio_multi_xfer(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                     uint8_t arg8, uint32_t arg32, uint16_t word0, uint16_t word1) {
  if (!buf || cap < 24) return -1;
  put_header(buf, 20, magic, HNET_MSG_SIO_MULTI_XFER, session);
  buf[10] = sender;
  buf[11] = arg8;
  wr32(buf + 12, arg32);
  wr16(buf + 16, word0);
  wr16(buf + 18, word1);
  return seal(buf, 20);
}

int hnet_proto_encode_rb_sync(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                              uint32_t epoch, uint32_t arg0, uint32_t arg1, uint32_t arg2, uint8_t small_arg,
                              uint8_t kind, uint8_t flags) {
  if (!buf || cap < 36) return -1;
  put_header(buf, 30, magic, HNET_MSG_RB_SYNC, session);
  buf[10] = sender;
  buf[11] = small_arg;
  buf[12] = kind;
  buf[13] = flags;
  wr32(buf + 14, epoch);
  wr32(buf + 18, arg0);
  wr32(buf + 22, arg1);
  wr32(buf + 26, arg2);
  return seal(buf, 30);
}

int hnet_proto_encode_rb_seal_rows(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                   uint32_t epoch, uint32_t load_tick, uint32_t target_tick, uint8_t seat,
                                   uint32_t first_row_tick, const hnet_rb_packed_row* rows, int row_count) {
  if (!buf || row_count < 0) return -1;
  // Rows beyond the limit are dropped, not refused, and the count sent is the reduced one, so
  // success does not tell the caller that all its rows went out.
  if (row_count > HNET_SEAL_MAX_ROWS) row_count = HNET_SEAL_MAX_ROWS;
  if (row_count > 0 && !rows) return -1;
  // 30 fixed bytes and 9 per row: two rows give a body of 48 and a datagram of 52.
  size_t body = 30 + 9 * (size_t)row_count;
  if (cap < body + 4) return -1;
  put_header(buf, body, magic, HNET_MSG_RB_SEAL_ROWS, session);
  buf[10] = sender;
  buf[11] = seat;
  wr16(buf + 12, (uint32_t)row_count);
  wr32(buf + 14, epoch);
  wr32(buf + 18, load_tick);
  wr32(buf + 22, target_tick);
  wr32(buf + 26, first_row_tick);
  uint8_t* p = buf + 30;
  for (int i = 0; i < row_count; i++, p += 9) {
    wr16(p, rows[i].buttons);
    // Signed values travel as their raw byte, and the int8_t casts in the decoder restore the
    // sign: -1 is sent as 0xFF.
    p[2] = (uint8_t)rows[i].stick_x;
    p[3] = (uint8_t)rows[i].stick_y;
    p[4] = rows[i].mode;
    p[5] = rows[i].predicted;
    p[6] = rows[i].present;
    p[7] = (uint8_t)rows[i].aux_x;
    p[8] = (uint8_t)rows[i].aux_y;
  }
  return seal(buf, body);
}

int hnet_proto_encode_rb_baseline(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint32_t epoch, uint32_t load_tick, const uint32_t digests[4]) {
  if (!buf || !digests || cap < 40) return -1;
  put_header(buf, 36, magic, HNET_MSG_RB_BASELINE, session);
  buf[10] = sender;
  // The epoch sits at byte 12 here and in RB_POST, but at 14 in RB_SYNC and RB_SEAL_ROWS, so the
  // offsets cannot be shared.
  wr32(buf + 12, epoch);
  wr32(buf + 16, load_tick);
  for (int i = 0; i < 4; i++) wr32(buf + 20 + 4 * i, digests[i]);
  return seal(buf, 36);
}

int hnet_proto_encode_rb_post(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                              uint32_t epoch, uint32_t target_tick, uint32_t digest, uint32_t word4, uint8_t flag) {
  if (!buf || cap < 32) return -1;
  put_header(buf, 28, magic, HNET_MSG_RB_POST, session);
  buf[10] = sender;
  buf[11] = flag ? 1 : 0;
  wr32(buf + 12, epoch);
  wr32(buf + 16, target_tick);
  wr32(buf + 20, digest);
  wr32(buf + 24, word4);
  return seal(buf, 28);
}

int hnet_proto_encode_rb_frame_commit(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                      uint32_t tick, uint32_t digest) {
  if (!buf || cap < 24) return -1;
  put_header(buf, 20, magic, HNET_MSG_RB_FRAME_COMMIT, session);
  buf[10] = sender;
  wr32(buf + 12, tick);
  wr32(buf + 16, digest);
  return seal(buf, 20);
}

int hnet_proto_encode_rb_resolved(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint32_t resolved_tick) {
  if (!buf || cap < 20) return -1;
  put_header(buf, 16, magic, HNET_MSG_RB_RESOLVED, session);
  buf[10] = sender;
  wr32(buf + 12, resolved_tick);
  return seal(buf, 16);
}

static int encode_modset_common(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint16_t type,
                                uint8_t sender, uint8_t answer, const char* text, size_t max_text) {
  // Counts at most max_text characters and reads none beyond that, so longer text is cut without
  // an error. Null text is sent as empty.
  size_t tl = 0;
  if (text)
    while (tl < max_text && text[tl]) tl++;
  if (!buf || cap < 18 + tl) return -1;
  put_header(buf, 14 + tl, magic, type, session);
  buf[10] = sender;
  buf[11] = answer;
  // The text goes out without a terminator, so this length alone marks its end; the text limits
  // must fit in 16 bits.
  wr16(buf + 12, (uint32_t)tl);
  if (tl) memcpy(buf + 14, text, tl);
  return seal(buf, 14 + tl);
}

int hnet_proto_encode_modset(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                             const char* text) {
  return encode_modset_common(buf, cap, magic, session, HNET_MSG_MODSET, sender, 0, text, HNET_MODSET_MAX_TEXT);
}

int hnet_proto_encode_modset_ack(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                 uint8_t answer, const char* text) {
  return encode_modset_common(buf, cap, magic, session, HNET_MSG_MODSET_ACK, sender, answer, text,
                              HNET_MODSET_ACK_MAX_TEXT);
}

// Minimum datagram length per type (0: invalid type).
static size_t proto_min_length(uint16_t type) {
  // Each number is the fixed part of the body plus 4 for the checksum, RB_BASELINE being 36 + 4 =
  // 40. Variable parts count as empty, so INPUT has 22 although decode_input wants at least one
  // row. The decoder reads fixed fields without further tests, so a new fixed field must raise the
  // number here.
  switch (type) {
    case HNET_MSG_HELLO: case HNET_MSG_READY: case HNET_MSG_START: case HNET_MSG_BYE:
    case HNET_MSG_MODSET: case HNET_MSG_MODSET_ACK:
      return 18;
    case HNET_MSG_INPUT: case HNET_MSG_DELAY_SYNC:
      return 22;
    case HNET_MSG_INPUT_CONFIRM: case HNET_MSG_STATE_ACK: case HNET_MSG_STATE_PROBE:
    case HNET_MSG_STATE_PROBE_REPLY: case HNET_MSG_STATE_PROBE_DONE:
      return 26;
    case HNET_MSG_STATE_BEGIN: case HNET_MSG_STATE_CHUNK:
      return 30;
    case HNET_MSG_SIO_MULTI_XFER: case HNET_MSG_RB_FRAME_COMMIT:
      return 24;
    case HNET_MSG_RB_SYNC: case HNET_MSG_RB_SEAL_ROWS:
      return 34;
    case HNET_MSG_RB_BASELINE:
      return 40;
    case HNET_MSG_RB_POST:
      return 32;
    case HNET_MSG_RB_RESOLVED:
      return 20;
    default:
      return 0;
  }
}

// Relies on end being at least 18, which the minimum length of 22 for INPUT gives. pos does not
// pass end, so the unsigned end - pos cannot wrap.
static int decode_input(const uint8_t* d, size_t end, hnet_msg* m) {
  int count = d[11];
  if (count < 1 || count > HNET_INPUT_MAX_ROWS) return -1;
  m->resync_epoch = rd16(d + 12);
  m->ack_tick = rd32(d + 14);
  m->row_count = count;
  size_t pos = 18;
  for (int i = 0; i < count; i++) {
    if (end - pos < 6) return -1;
    uint8_t len = d[pos + 4];
    // The length must fit both the row's storage and the bytes left after its 6-byte header; the
    // test above keeps this subtraction from wrapping.
    if (len > HNET_INPUT_MAX_SAMPLE || end - pos - 6 < len) return -1;
    m->rows[i].tick = rd32(d + pos);
    m->rows[i].length = len;
    memcpy(m->rows[i].data, d + pos + 6, len);
    pos += 6 + (size_t)len;
  }
  if (pos == end) return 0;
  int n = d[pos];
  // What follows the rows must be exactly one ack block: three acks take 1 + 12 = 13 bytes, and
  // one byte more or less refuses the datagram.
  if (n < HNET_ACK_MIN || n > HNET_ACK_MAX || end - pos - 1 != 4 * (size_t)n) return -1;
  m->ack_count = (uint8_t)n;
  for (int i = 0; i < n; i++) m->ack_ticks[i] = rd32(d + pos + 1 + 4 * i);
  return 0;
}

// Clears m once the arguments pass and fills it along the way, so its contents must not be used on
// -1. On success, fields the type does not carry are zero.
int hnet_proto_decode(const uint8_t* d, size_t length, uint32_t expected_magic, hnet_msg* m) {
  if (!m || !d || length < HNET_MIN_DATAGRAM) return -1;
  memset(m, 0, sizeof *m);
  if (rd32(d) != expected_magic) return -1;
  m->type = rd16(d + 4);
  m->session_id = rd32(d + 6);
  size_t end = length - 4;  // the checksum's offset
  // Tested before any count or length in the body is used. It also covers an epoch added by
  // hnet_proto_tag_rb_epoch, which lies before the checksum.
  if (rd32(d + end) != hnet_proto_checksum(d, end)) return -1;
  size_t min = proto_min_length(m->type);
  if (!min) return -1;
  if (length < min) return -1;
  // In these two types byte 10 belongs to the start tick or the delay, so sender stays 0.
  if (m->type != HNET_MSG_START && m->type != HNET_MSG_DELAY_SYNC) m->sender = d[10];

  size_t payload_end = 0;  // rollback control: where the optional epoch starts
  switch (m->type) {
    case HNET_MSG_HELLO:
      m->seat_count = d[11];
      m->delay = d[12];
      m->wire_version = d[13];
      break;
    case HNET_MSG_READY:
      break;
    case HNET_MSG_BYE:
      m->leaving = d[11] != 0;
      break;
    case HNET_MSG_START:
      m->start_tick = rd32(d + 10);
      break;
    case HNET_MSG_INPUT:
      if (decode_input(d, end, m) != 0) return -1;
      break;
    case HNET_MSG_DELAY_SYNC:
      m->delay = d[10];
      m->commit_tick = rd32(d + 14);
      break;
    case HNET_MSG_INPUT_CONFIRM:
      m->resync_epoch = rd16(d + 11);
      m->tick = rd32(d + 14);
      m->input_checksum = rd32(d + 18);
      break;
    case HNET_MSG_STATE_BEGIN:
      m->kind = d[11];
      m->slot = d[12];
      m->transfer_id = rd32(d + 14);
      m->size = rd32(d + 18);
      m->value = rd32(d + 22);
      break;
    case HNET_MSG_STATE_CHUNK: {
      m->transfer_id = rd32(d + 14);
      m->chunk_offset = rd32(d + 18);
      uint16_t n = rd16(d + 22);
      // The minimum length of 30 puts end at 26 or more, so the subtraction cannot wrap. Both
      // bounds must hold before the copy: the storage in m and the bytes received.
      if (n < 1 || n > HNET_CHUNK_MAX || end - 26 < n) return -1;
      m->chunk_length = n;
      memcpy(m->chunk, d + 26, n);
      break;
    }
    case HNET_MSG_STATE_ACK:
      m->transfer_id = rd32(d + 14);
      m->acked_bytes = rd32(d + 18);
      break;
    case HNET_MSG_STATE_PROBE: case HNET_MSG_STATE_PROBE_REPLY: case HNET_MSG_STATE_PROBE_DONE:
      m->kind = d[11];
      m->slot = d[12];
      if (m->type == HNET_MSG_STATE_PROBE) m->probe_replied_mask = d[13];
      if (m->type == HNET_MSG_STATE_PROBE_REPLY) m->probe_match = d[13];
      m->size = rd32(d + 14);
      m->value = rd32(d + 18);
      break;
    case HNET_MSG_SIO_MULTI_XFER:
      m->sio_arg8 = d[11];
      m->sio_arg32 = rd32(d + 12);
      m->sio_words[0] = rd16(d + 16);
      m->sio_words[1] = rd16(d + 18);
      break;
    case HNET_MSG_RB_SYNC:
      m->rb_small = d[11];
      m->rb_kind = d[12];
      m->rb_flags = d[13];
      m->rb_epoch = rd32(d + 14);
      for (int i = 0; i < 3; i++) m->rb_arg[i] = rd32(d + 18 + 4 * i);
      payload_end = 30;
      break;
    case HNET_MSG_RB_SEAL_ROWS: {
      m->rb_seal_seat = d[11];
      uint16_t n = rd16(d + 12);
      if (n > HNET_SEAL_MAX_ROWS || end - 30 < 9 * (size_t)n) return -1;
      m->rb_row_count = n;
      m->rb_epoch = rd32(d + 14);
      m->rb_load_tick = rd32(d + 18);
      m->rb_target_tick = rd32(d + 22);
      m->rb_first_row_tick = rd32(d + 26);
      for (int i = 0; i < n; i++) {
        const uint8_t* p = d + 30 + 9 * i;
        hnet_rb_packed_row* r = &m->rb_rows[i];
        r->buttons = rd16(p);
        r->stick_x = (int8_t)p[2];
        r->stick_y = (int8_t)p[3];
        r->mode = p[4];
        r->predicted = p[5];
        r->present = p[6];
        r->aux_x = (int8_t)p[7];
        r->aux_y = (int8_t)p[8];
      }
      // The epoch follows the last row, so its place depends on the count: with two rows it is at
      // 48.
      payload_end = 30 + 9 * (size_t)n;
      break;
    }
    case HNET_MSG_RB_BASELINE:
      m->rb_epoch = rd32(d + 12);
      m->rb_load_tick = rd32(d + 16);
      for (int i = 0; i < 4; i++) m->rb_baseline[i] = rd32(d + 20 + 4 * i);
      payload_end = 36;
      break;
    case HNET_MSG_RB_POST:
      m->rb_post_flag = d[11];
      m->rb_epoch = rd32(d + 12);
      m->rb_target_tick = rd32(d + 16);
      m->rb_post_digest = rd32(d + 20);
      m->rb_post_word4 = rd32(d + 24);
      payload_end = 28;
      break;
    case HNET_MSG_RB_FRAME_COMMIT:
      m->rb_commit_tick = rd32(d + 12);
      m->rb_commit_digest = rd32(d + 16);
      payload_end = 20;
      break;
    case HNET_MSG_RB_RESOLVED:
      m->rb_resolved_tick = rd32(d + 12);
      payload_end = 16;
      break;
    case HNET_MSG_MODSET: case HNET_MSG_MODSET_ACK: {
      bool ack = m->type == HNET_MSG_MODSET_ACK;
      uint16_t n = rd16(d + 12);
      size_t limit = ack ? HNET_MODSET_ACK_MAX_TEXT + 1 : HNET_MODSET_MAX_TEXT + 1;
      // The limit is one above the longest text, so n may equal the maximum, and the terminator
      // added below lands at index n, at most that maximum.
      if (n >= limit || end - 14 < n) return -1;
      m->modset_length = n;
      if (ack) {
        m->modset_answer = d[11];
        memcpy(m->modset_ack_text, d + 14, n);
        m->modset_ack_text[n] = 0;
      } else {
        memcpy(m->modset_text, d + 14, n);
        m->modset_text[n] = 0;
      }
      break;
    }
    default:
      return -1;
  }
  if (payload_end) {
    // The minimum length, or the row test for RB_SEAL_ROWS, keeps payload_end from passing end.
    // Only nothing or a 2-byte epoch may remain: a plain RB_POST of 32 bytes has end 28 and rest
    // 0, a tagged one of 34 has end 30 and rest 2. Without an epoch, resync_epoch stays 0.
    size_t rest = end - payload_end;
    if (rest == 2)
      m->resync_epoch = rd16(d + payload_end);
    else if (rest != 0)
      return -1;
  }
  return 0;
}
