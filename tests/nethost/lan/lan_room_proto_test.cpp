// LAN room packets: what the decoder drops, the string rules, exact
// lengths, the validity rule of the room record and the largest packet.
#include "nethost/lan/lan_room_proto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the LAN room packet code by feeding it datagrams and room records built here. packet()
// wraps raw payload bytes in a finished datagram, hnet_lr_open() then judges the framing, and the
// get functions judge the payload, so a packet can open with 0 and still fail to decode. The room
// tests start from one small valid record, zeroed before it is filled, and edit a fresh copy. The
// last test writes a full record and reads it back byte for byte.
HNetLanRoomState sample_room() {
  HNetLanRoomState s;
  memset(&s, 0, sizeof s);
  strcpy(s.room_name, "Room");
  strcpy(s.game, "sorvex");
  strcpy(s.version, "1.0");
  strcpy(s.endpoint, "192.168.1.5:7777");
  s.room_id = 0x11;
  s.revision = 5;
  s.ready_epoch = 3;
  s.seats = 3;
  s.host_slot = 0;
  s.input_delay = 2;
  s.prediction = 4;
  s.members[0] = {0x11, "Host"};
  s.members[1] = {0x22, "Guest"};
  s.ready_mask = 0x3;
  return s;
}

// Copies the payload in behind the header and advances w.len by hand, so malformed strings and
// stray bytes get past the checks of the put functions. The payload must fit in the buffer behind
// the header. If hnet_lr_finish() fails, the result is an empty vector.
std::vector<uint8_t> packet(uint32_t type, const std::vector<uint8_t>& payload = {}) {
  uint8_t buf[HNET_LR_BUFFER_SIZE];
  hnet_lr_header h = {type, 7, 9, 1, 2, 0};
  hnet_lr_writer w;
  hnet_lr_begin(&w, buf, &h);
  if (!payload.empty()) memcpy(buf + w.len, payload.data(), payload.size());
  w.len += payload.size();
  int n = hnet_lr_finish(&w);
  return std::vector<uint8_t>(buf, buf + (n > 0 ? n : 0));
}

int open_packet(const std::vector<uint8_t>& p) {
  hnet_lr_header h;
  hnet_lr_reader r;
  return hnet_lr_open(p.data(), p.size(), &h, &r);
}

// Recomputes the checksum after an edit, so that a rejected packet is rejected for the edit and
// not for a stale sum. The sum is 32-bit FNV-1a (xor, then multiply) over the whole datagram with
// bytes 32 to 35 counted as zero, which is why they are cleared first. p needs at least 36 bytes
// and at most HNET_LR_BUFFER_SIZE.
void restamp(std::vector<uint8_t>& p) {
  memset(&p[32], 0, 4);
  uint8_t copy[HNET_LR_BUFFER_SIZE];
  memcpy(copy, p.data(), p.size());
  uint32_t sum = 0x811C9DC5u;
  for (size_t i = 0; i < p.size(); i++) sum = (sum ^ copy[i]) * 16777619u;
  memcpy(&p[32], &sum, 4);
}

TEST(LanRoomProto, DecoderDropsMalformedDatagrams) {
  std::vector<uint8_t> good = packet(LR_ACK);
  ASSERT_EQ(good.size(), HNET_LR_HEADER_SIZE);
  EXPECT_EQ(open_packet(good), 0);

  std::vector<uint8_t> big(2048, 'x');
  memcpy(big.data(), good.data(), good.size());
  restamp(big);
  // Dropping the last byte changes the data under the checksum, so this copy needs a stamp of its
  // own. It is the accepted side of the size limit: 2047 bytes open, 2048 do not. Its filler
  // payload does no harm, because opening does not check the payload against the type.
  std::vector<uint8_t> largest(big.begin(), big.end() - 1);
  restamp(largest);
  std::vector<uint8_t> short35(good.begin(), good.end() - 1);
  std::vector<uint8_t> magic = good;
  magic[3] = 'X';
  restamp(magic);
  std::vector<uint8_t> version = good;
  version[7] = 0x02;
  restamp(version);
  // The checksum of the datagram taken as it stands, without zeroing its field.
  std::vector<uint8_t> unzeroed = good;
  // The stored checksum is still in bytes 32 to 35 while this sum runs, so the result differs from
  // the one the decoder computes over a zeroed field.
  uint32_t sum = 0x811C9DC5u;
  for (uint8_t b : unzeroed) sum = (sum ^ b) * 16777619u;
  memcpy(&unzeroed[32], &sum, 4);

  struct Case {
    const char* what;
    const std::vector<uint8_t>* data;
    int rc;
  } cases[] = {{"2047 bytes", &largest, 0},  {"2048 bytes", &big, -1},        {"35 bytes", &short35, -1},
               {"wrong magic", &magic, -1},  {"wrong version", &version, -1}, {"unzeroed checksum", &unzeroed, -1}};
  for (const Case& c : cases) EXPECT_EQ(open_packet(*c.data), c.rc) << c.what;
}

// Encodes a string as a 4-byte length in the machine's byte order, then the bytes with no
// terminator. "abc" takes 7 bytes and an empty string just the 4 of its length.
std::vector<uint8_t> str_bytes(const std::string& s) {
  const uint32_t n = (uint32_t)s.size();
  std::vector<uint8_t> v(4 + s.size());
  memcpy(v.data(), &n, 4);
  if (n) memcpy(v.data() + 4, s.data(), n);
  return v;
}

// A join payload whose name string is given raw.
std::vector<uint8_t> join_payload(const std::vector<uint8_t>& name) {
  // The order is fixed: game, version, an empty password, the name, then the 4-byte seat limit.
  // With the 200-byte claim in StringRules only 7 bytes follow the length: "abc" and the seat
  // limit.
  std::vector<uint8_t> p;
  for (const char* s : {"sorvex", "1.0", ""}) {
    std::vector<uint8_t> b = str_bytes(s);
    p.insert(p.end(), b.begin(), b.end());
  }
  p.insert(p.end(), name.begin(), name.end());
  uint32_t seats = 4;
  p.insert(p.end(), (uint8_t*)&seats, (uint8_t*)&seats + 4);
  return p;
}

TEST(LanRoomProto, StringRules) {
  std::vector<uint8_t> past_end = str_bytes("abc");
  past_end[0] = 200;  // claims more bytes than the datagram holds
  struct Case {
    const char* what;
    std::vector<uint8_t> name;
    int rc;
  } cases[] = {
      {"63 bytes", str_bytes(std::string(63, 'n')), 0},
      {"64 bytes = capacity", str_bytes(std::string(64, 'n')), -1},
      {"byte 127", str_bytes("ab\x7f"), -1},
      {"byte 31", str_bytes("ab\x1f"), -1},
      {"utf-8", str_bytes("J\xc3\xbcrgen"), 0},
      {"runs past the datagram", past_end, -1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = packet(LR_JOIN, join_payload(c.name));
    hnet_lr_header h;
    hnet_lr_reader r;
    // Opening has to succeed even for the bad names, since the checksum covers them as they are.
    // The refusal comes from hnet_lr_get_join().
    ASSERT_EQ(hnet_lr_open(p.data(), p.size(), &h, &r), 0) << c.what;
    hnet_lr_join j;
    EXPECT_EQ(hnet_lr_get_join(&r, &j), c.rc) << c.what;
    if (c.rc == 0) {
      // Skips the 4 length bytes, which are not part of the decoded name.
      EXPECT_EQ(std::string(j.name), std::string(c.name.begin() + 4, c.name.end())) << c.what;
    }
  }
  // A trailing byte after the join payload breaks "ends exactly".
  std::vector<uint8_t> payload = join_payload(str_bytes("Ann"));
  payload.push_back(0);
  std::vector<uint8_t> p = packet(LR_JOIN, payload);
  hnet_lr_header h;
  hnet_lr_reader r;
  ASSERT_EQ(hnet_lr_open(p.data(), p.size(), &h, &r), 0);
  hnet_lr_join j;
  EXPECT_EQ(hnet_lr_get_join(&r, &j), -1);
  // Writers refuse what readers would refuse.
  uint8_t buf[HNET_LR_BUFFER_SIZE];
  hnet_lr_header wh = {LR_CHAT_SEND, 1, 1, 1, 1, 0};
  hnet_lr_writer w;
  hnet_lr_begin(&w, buf, &wh);
  // The text is far below the limit of 256, so the tab, a byte below 32, is what fails. The put
  // call's result is not looked at here: the error stays in the writer and comes out of
  // hnet_lr_finish().
  hnet_lr_put_str(&w, "tab\there", 256);
  EXPECT_EQ(hnet_lr_finish(&w), -1);
}

TEST(LanRoomProto, ValidRoomRule) {
  struct Case {
    const char* what;
    void (*edit)(HNetLanRoomState&);
    int valid;
  } cases[] = {
      {"sample", [](HNetLanRoomState&) {}, 1},
      {"empty room name", [](HNetLanRoomState& s) { s.room_name[0] = 0; }, 1},
      {"empty endpoint", [](HNetLanRoomState& s) { s.endpoint[0] = 0; }, 0},
      {"empty game", [](HNetLanRoomState& s) { s.game[0] = 0; }, 0},
      {"ready_epoch 0", [](HNetLanRoomState& s) { s.ready_epoch = 0; }, 0},
      {"ready_epoch > revision", [](HNetLanRoomState& s) { s.ready_epoch = 6; }, 0},
      {"ready_epoch = revision", [](HNetLanRoomState& s) { s.ready_epoch = 5; }, 1},
      {"duplicate ids", [](HNetLanRoomState& s) { s.members[2] = {0x22, "Twin"}; }, 0},
      {"fourth seat of three", [](HNetLanRoomState& s) { s.members[3] = {0x44, "Extra"}; }, 0},
      {"fourth seat of four", [](HNetLanRoomState& s) { s.seats = 4, s.members[3] = {0x44, "Extra"}; }, 1},
      {"started without token", [](HNetLanRoomState& s) { s.started = 1; }, 0},
      {"started with token", [](HNetLanRoomState& s) { s.started = 1, s.start_token = 9; }, 1},
      {"seats 1", [](HNetLanRoomState& s) { s.seats = 1; }, 0},
      {"seats 5", [](HNetLanRoomState& s) { s.seats = 5; }, 0},
      {"host seat empty", [](HNetLanRoomState& s) { s.host_slot = 2; }, 0},
      {"ready bit on empty seat", [](HNetLanRoomState& s) { s.ready_mask = 0x4; }, 0},
      {"member without name", [](HNetLanRoomState& s) { s.members[1].name[0] = 0; }, 0},
      {"room_id 0", [](HNetLanRoomState& s) { s.room_id = 0; }, 0},
      {"delay 21", [](HNetLanRoomState& s) { s.input_delay = 21; }, 0},
      {"prediction 1", [](HNetLanRoomState& s) { s.prediction = 1; }, 0},
      {"rollback 2", [](HNetLanRoomState& s) { s.rollback = 2; }, 0},
      {"variant -1", [](HNetLanRoomState& s) { s.variant = -1; }, 0},
  };
  for (const Case& c : cases) {
    // A fresh sample for each case keeps edits from adding up. The expected values lean on the
    // sample's numbers: with revision 5, a ready_epoch of 5 is valid and 6 is not, and seat 2 is
    // free among three seats.
    HNetLanRoomState s = sample_room();
    c.edit(s);
    EXPECT_EQ(hnet_lr_valid_room(&s), c.valid) << c.what;
  }
}

TEST(LanRoomProto, LargestStatePacketRoundTrips) {
  HNetLanRoomState s = sample_room();
  // Each fill stops short of the array's end, and the zeros left by sample_room() terminate the
  // strings.
  memset(s.room_name, 'r', 95);
  memset(s.game, 'g', 63);
  memset(s.version, 'v', 31);
  memset(s.endpoint, 'e', 63);
  memset(s.caps, 'c', 511);
  s.seats = 4;
  for (int i = 0; i < 4; i++) {
    // The ids must differ and be nonzero for the record to be valid. A different letter per name
    // makes swapped seats show up in the final comparison.
    s.members[i].member_id = 0x100u + (uint32_t)i;
    memset(s.members[i].name, 'a' + i, 63);
  }
  s.room_id = s.members[0].member_id;
  s.started = 1;
  s.start_token = 0xABCDEF01u;
  s.rollback = 1;
  s.variant = 3;
  ASSERT_EQ(hnet_lr_valid_room(&s), 1);
  uint8_t buf[HNET_LR_BUFFER_SIZE];
  hnet_lr_header h = {LR_STATE_STARTED, s.room_id, 0x101, 4, s.revision, -8};
  hnet_lr_writer w;
  hnet_lr_begin(&w, buf, &h);
  hnet_lr_put_room(&w, &s);
  int n = hnet_lr_finish(&w);
  EXPECT_EQ(n, (int)HNET_LR_MAX_STATE_PACKET);

  hnet_lr_header rh;
  hnet_lr_reader r;
  ASSERT_EQ(hnet_lr_open(buf, (size_t)n, &rh, &r), 0);
  EXPECT_EQ(rh.type, (uint32_t)LR_STATE_STARTED);
  EXPECT_EQ(rh.member_id, 0x101u);
  EXPECT_EQ(rh.seq, 4u);
  EXPECT_EQ(rh.code, -8);
  HNetLanRoomState back;
  hnet_lr_get_room(&r, &rh, &back);
  EXPECT_EQ(hnet_lr_ends_exactly(&r), 1);
  // back was never initialised, so equality over the whole struct also requires hnet_lr_get_room()
  // to set the unused bytes behind the strings to zero.
  EXPECT_EQ(memcmp(&back, &s, sizeof s), 0);
}

}  // namespace
