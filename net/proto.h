// Peer datagram protocol: one encoder per message type, one decoder that
// checks a received datagram and spreads it into an hnet_msg, and the
// FNV-1a-32 checksum. Layout: u32 magic, u16 type, u32 session id, payload
// (byte 10 is the sender's wire slot except in START and DELAY_SYNC), an
// optional u16 resync epoch on rollback control types, u32 FNV-1a trailer.
// Pure and stateless; nothing allocates.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t HNET_PROTO_MAGIC = 0x484E4554u;
constexpr int HNET_PROTO_VERSION = 2;
constexpr size_t HNET_MAX_DATAGRAM = 1200;
constexpr size_t HNET_MIN_DATAGRAM = 10;
constexpr int HNET_INPUT_MAX_ROWS = 21;
constexpr int HNET_INPUT_MAX_SAMPLE = 32;
constexpr int HNET_ACK_MIN = 3;
constexpr int HNET_ACK_MAX = 8;
constexpr int HNET_CHUNK_MAX = 1120;
constexpr int HNET_SEAL_MAX_ROWS = 24;
constexpr int HNET_MODSET_MAX_TEXT = 1023;
constexpr int HNET_MODSET_ACK_MAX_TEXT = 95;

enum hnet_msg_type : uint16_t {
  HNET_MSG_HELLO = 1,
  HNET_MSG_READY = 2,
  HNET_MSG_START = 3,
  HNET_MSG_INPUT = 4,
  HNET_MSG_DELAY_SYNC = 5,
  HNET_MSG_INPUT_CONFIRM = 6,
  HNET_MSG_BYE = 7,
  HNET_MSG_STATE_BEGIN = 8,
  HNET_MSG_STATE_CHUNK = 9,
  HNET_MSG_STATE_ACK = 10,
  HNET_MSG_STATE_PROBE = 11,
  HNET_MSG_STATE_PROBE_REPLY = 12,
  HNET_MSG_SIO_MULTI_XFER = 13,
  HNET_MSG_STATE_PROBE_DONE = 14,
  HNET_MSG_RB_SYNC = 20,
  HNET_MSG_RB_SEAL_ROWS = 21,
  HNET_MSG_RB_BASELINE = 22,
  HNET_MSG_RB_POST = 23,
  HNET_MSG_RB_FRAME_COMMIT = 24,
  HNET_MSG_RB_RESOLVED = 25,
  HNET_MSG_MODSET = 26,
  HNET_MSG_MODSET_ACK = 27,
};

// One INPUT row as the encoder takes it and the decoder gives it.
struct hnet_msg_input_row {
  uint32_t tick;
  uint16_t length;  // 0-32
  uint8_t data[HNET_INPUT_MAX_SAMPLE];
};

// One rollback row as RB_SEAL_ROWS carries it (9 bytes on the wire).
struct hnet_rb_packed_row {
  uint16_t buttons;
  int8_t stick_x;
  int8_t stick_y;
  uint8_t mode;
  uint8_t predicted;
  uint8_t present;
  int8_t aux_x;
  int8_t aux_y;
};
static_assert(sizeof(hnet_rb_packed_row) == 10, "packed rows are 10-byte records");

// Decoded message; cleared before every decode, so fields the type does not
// carry read as zero.
struct hnet_msg {
  uint16_t type;
  uint32_t session_id;
  uint8_t sender;
  uint16_t resync_epoch;  // INPUT, INPUT_CONFIRM, tagged rollback control
  // HELLO
  uint8_t seat_count;
  uint8_t delay;  // HELLO, DELAY_SYNC
  uint8_t wire_version;
  // BYE
  uint8_t leaving;
  // START
  uint32_t start_tick;
  // INPUT
  uint32_t ack_tick;
  uint8_t ack_count;
  uint32_t ack_ticks[HNET_ACK_MAX];
  int32_t row_count;
  hnet_msg_input_row rows[HNET_INPUT_MAX_ROWS];
  // DELAY_SYNC
  uint32_t commit_tick;
  // INPUT_CONFIRM
  uint32_t tick;
  uint32_t input_checksum;
  // State transfer and probes
  uint8_t kind;
  uint8_t slot;
  uint32_t transfer_id;
  uint32_t size;
  uint32_t value;  // STATE_BEGIN blob checksum, probe value
  uint32_t chunk_offset;
  uint16_t chunk_length;
  uint32_t acked_bytes;
  uint8_t chunk[HNET_CHUNK_MAX];
  uint8_t probe_match;
  uint8_t probe_replied_mask;
  // SIO_MULTI_XFER
  uint8_t sio_arg8;
  uint32_t sio_arg32;
  uint16_t sio_words[2];
  // Rollback control
  uint32_t rb_epoch;
  uint32_t rb_arg[3];  // RB_SYNC: mismatch, load, target ticks
  uint8_t rb_small;
  uint8_t rb_kind;
  uint8_t rb_flags;
  uint32_t rb_load_tick;    // RB_SEAL_ROWS, RB_BASELINE
  uint32_t rb_target_tick;  // RB_SEAL_ROWS, RB_POST
  uint8_t rb_seal_seat;
  uint32_t rb_first_row_tick;
  uint16_t rb_row_count;
  hnet_rb_packed_row rb_rows[HNET_SEAL_MAX_ROWS];
  uint32_t rb_baseline[4];
  uint32_t rb_post_digest;
  uint32_t rb_post_word4;
  uint8_t rb_post_flag;
  uint32_t rb_commit_tick;
  uint32_t rb_commit_digest;
  uint32_t rb_resolved_tick;
  // MODSET / MODSET_ACK
  char modset_text[HNET_MODSET_MAX_TEXT + 1];
  uint16_t modset_length;
  uint8_t modset_answer;
  char modset_ack_text[HNET_MODSET_ACK_MAX_TEXT + 1];
};

uint32_t hnet_proto_checksum(const void* bytes, size_t length);
uint32_t hnet_checksum(const void* bytes, size_t length);
const char* hnet_version_string();
int hnet_proto_is_rb_control(uint16_t type);
int hnet_proto_tag_rb_epoch(uint8_t* buf, int length, size_t capacity, uint16_t resync_epoch);

int hnet_proto_encode_hello(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                            uint8_t seat_count, uint8_t delay);
int hnet_proto_encode_ready(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender);
int hnet_proto_encode_start(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint32_t start_tick);
int hnet_proto_encode_input(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                            uint16_t resync_epoch, uint32_t ack_tick, const hnet_msg_input_row* rows, int row_count);
int hnet_proto_encode_input_acks(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                 uint16_t resync_epoch, uint32_t ack_tick, const hnet_msg_input_row* rows,
                                 int row_count, const uint32_t* ack_ticks, int ack_count);
int hnet_proto_encode_delay_sync(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t delay,
                                 uint32_t commit_tick);
int hnet_proto_encode_input_confirm(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                    uint16_t resync_epoch, uint32_t tick, uint32_t checksum);
int hnet_proto_encode_bye(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender);
// A BYE that also says the sender leaves its room (its program ends), so the
// others do not wait for it there; a plain BYE reads the flag as 0.
int hnet_proto_encode_bye_leaving(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender);
int hnet_proto_encode_state_begin(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint8_t kind, uint8_t slot, uint32_t transfer_id, uint32_t size, uint32_t checksum);
int hnet_proto_encode_state_chunk(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint32_t transfer_id, uint32_t offset, const void* data, size_t length);
int hnet_proto_encode_state_ack(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                uint32_t transfer_id, uint32_t acked_bytes);
int hnet_proto_encode_state_probe(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint8_t kind, uint8_t slot, uint32_t size, uint32_t value);
int hnet_proto_encode_state_probe_ex(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                     uint8_t kind, uint8_t slot, uint32_t size, uint32_t value, uint8_t replied_mask);
int hnet_proto_encode_state_probe_reply(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                        uint8_t kind, uint8_t slot, uint8_t match, uint32_t size, uint32_t value);
int hnet_proto_encode_state_probe_done(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                       uint8_t kind, uint8_t slot, uint32_t size, uint32_t value);
int hnet_proto_encode_sio_multi_xfer(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                     uint8_t arg8, uint32_t arg32, uint16_t word0, uint16_t word1);
int hnet_proto_encode_rb_sync(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                              uint32_t epoch, uint32_t arg0, uint32_t arg1, uint32_t arg2, uint8_t small_arg,
                              uint8_t kind, uint8_t flags);
int hnet_proto_encode_rb_seal_rows(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                   uint32_t epoch, uint32_t load_tick, uint32_t target_tick, uint8_t seat,
                                   uint32_t first_row_tick, const hnet_rb_packed_row* rows, int row_count);
int hnet_proto_encode_rb_baseline(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint32_t epoch, uint32_t load_tick, const uint32_t digests[4]);
int hnet_proto_encode_rb_post(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                              uint32_t epoch, uint32_t target_tick, uint32_t digest, uint32_t word4, uint8_t flag);
int hnet_proto_encode_rb_frame_commit(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                      uint32_t tick, uint32_t digest);
int hnet_proto_encode_rb_resolved(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint32_t resolved_tick);
int hnet_proto_encode_modset(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                             const char* text);
int hnet_proto_encode_modset_ack(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                 uint8_t answer, const char* text);

// 0 when the datagram is valid, -1 otherwise (the record must then not be used).
int hnet_proto_decode(const uint8_t* data, size_t length, uint32_t expected_magic, hnet_msg* out);
