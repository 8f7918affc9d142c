// LAN room wire format: the room state record both ends hold, the 36-byte
// packet header "HNETLR4" (little-endian words, FNV-1a checksum over the
// datagram with the checksum field zeroed), length-prefixed printable
// strings, and the encoders and decoders of every packet payload. The two
// state machines that exchange these packets live in nethost/lan/lan_room.*.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nethost/lan/lan_common.h"

struct HNetLanRoomMember {
  uint32_t member_id;  // 0 = empty seat
  char name[64];
};

struct HNetLanRoomState {
  char room_name[96];
  char game[64];
  char version[32];
  char endpoint[64];
  char caps[512];
  uint32_t room_id;
  uint32_t revision;
  uint32_t ready_epoch;
  uint32_t start_token;
  uint32_t ready_mask;
  int32_t seats;
  int32_t host_slot;
  uint32_t input_delay;
  uint32_t rollback;
  uint32_t prediction;
  int32_t variant;
  uint32_t started;
  HNetLanRoomMember members[4];
};

enum HNetLanRoomPacketType : uint32_t {
  LR_JOIN = 1,
  LR_STATE = 2,
  LR_ACK = 3,
  LR_REQUEST = 4,
  LR_LEAVE = 5,
  LR_STATE_STARTED = 6,
  LR_START_ACK = 7,
  LR_JOIN_REFUSED = 8,
  LR_REMOVED = 9,
  LR_PING = 10,
  LR_PONG = 11,
  LR_CHAT_SEND = 12,
  LR_CHAT = 13,
};

// Request kinds carried by LR_REQUEST.
constexpr uint32_t HNET_LR_REQ_READY = 1;
constexpr uint32_t HNET_LR_REQ_MOVE = 2;

constexpr size_t HNET_LR_HEADER_SIZE = 36;
constexpr size_t HNET_LR_BUFFER_SIZE = 2048;  // senders never exceed it
constexpr size_t HNET_LR_MAX_DATAGRAM = 2047;  // longer datagrams are dropped
constexpr size_t HNET_LR_MAX_STATE_PACKET = 1143;

struct hnet_lr_header {
  uint32_t type;
  uint32_t room_id;
  uint32_t member_id;
  uint32_t seq;
  uint32_t revision;
  int32_t code;
};

// A packet under construction in the caller's 2048-byte buffer. `ok` drops
// to false when something would not fit; the length then means nothing.
struct hnet_lr_writer {
  uint8_t* buf;
  size_t len;
  bool ok;
};
// A received datagram's payload being read; `ok` drops on any breach.
struct hnet_lr_reader {
  const uint8_t* data;
  size_t len;
  size_t pos;
  bool ok;
};

// 1 when every byte of the NUL-terminated text is printable (32..255 but 127).
int hnet_lr_printable(const char* text);
// 1 when the NUL falls within size bytes and the text is printable.
int hnet_lr_text_ok(const char* text, size_t size);

// The record rules: seat count and host seat, ids and revisions, ready bits,
// ranges, names and distinct ids, non-empty identity texts.
int hnet_lr_valid_room(const HNetLanRoomState* s);

// Writing: begin puts the header (checksum still 0); finish stamps the
// checksum and returns the datagram's length, or -1 when it did not fit.
void hnet_lr_begin(hnet_lr_writer* w, uint8_t* buf, const hnet_lr_header* h);
void hnet_lr_put_u32(hnet_lr_writer* w, uint32_t v);
// A string of at most cap-1 printable bytes; anything else spoils the packet.
void hnet_lr_put_str(hnet_lr_writer* w, const char* text, size_t cap);
void hnet_lr_put_room(hnet_lr_writer* w, const HNetLanRoomState* s);
int hnet_lr_finish(hnet_lr_writer* w);

// Reading: 0 and the header when the datagram is 36..2047 bytes with the
// right magic, version byte and checksum; -1 (drop silently) otherwise. The
// reader then stands at the payload.
int hnet_lr_open(const uint8_t* data, size_t len, hnet_lr_header* h, hnet_lr_reader* r);
uint32_t hnet_lr_get_u32(hnet_lr_reader* r);
// Into out[cap]: refuses a count of cap or more, unprintable bytes and a
// string that runs past the datagram.
void hnet_lr_get_str(hnet_lr_reader* r, char* out, size_t cap);
// The room payload; room_id and revision come from the header.
void hnet_lr_get_room(hnet_lr_reader* r, const hnet_lr_header* h, HNetLanRoomState* out);
// 1 when the reader is intact and stands exactly at the datagram's end.
int hnet_lr_ends_exactly(const hnet_lr_reader* r);

// The LR_JOIN payload.
struct hnet_lr_join {
  char game[64];
  char version[32];
  char password[64];
  char name[64];
  uint32_t most_seats;
};
void hnet_lr_put_join(hnet_lr_writer* w, const hnet_lr_join* j);
// 0 when the payload reads whole and ends exactly, else -1.
int hnet_lr_get_join(hnet_lr_reader* r, hnet_lr_join* out);
