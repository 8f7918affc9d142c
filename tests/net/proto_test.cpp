// Peer datagram protocol: every type round-trips with its exact size, and
// the decoder refuses foreign, damaged and inconsistent datagrams.
#include "net/proto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t M = HNET_PROTO_MAGIC;
// Four different bytes, so reading them back in another order would give another id.
constexpr uint32_t S = 0x01020304;

// Rewrites the trailer after a test edits a datagram, so only the edit is wrong.
void reseal(uint8_t* d, size_t len) {
  // The checksum covers everything before the last 4 bytes, so len must be the full size with the
  // trailer and at least 4. memcpy is used because the trailer can lie at any alignment.
  uint32_t h = hnet_proto_checksum(d, len - 4);
  memcpy(d + len - 4, &h, 4);
}

// Shared by all tests in this file and overwritten by decode, so a field has to be read before the
// next decode call.
hnet_msg g_msg;  // large; keep it off the test's stack

// Decodes with the expected magic fixed. 0 means accepted and -1 refused; the fields are checked
// only after a 0.
int decode(const uint8_t* d, size_t len) { return hnet_proto_decode(d, len, M, &g_msg); }

TEST(Proto, ChecksumIsFnv1a) {
  // With no input the hash is the FNV-1a start value itself, which is a quick check of the
  // constant.
  EXPECT_EQ(hnet_proto_checksum("", 0), 0x811C9DC5u);
  EXPECT_EQ(hnet_proto_checksum("a", 1), 0xE40C292Cu);
  EXPECT_EQ(hnet_checksum("foobar", 6), 0xBF9CF968u);
  EXPECT_STREQ(hnet_version_string(), "0.1.0");
  // 19 and 26 are the neighbours on both sides of the accepted range, 20 to 25.
  EXPECT_EQ(hnet_proto_is_rb_control(19), 0);
  EXPECT_EQ(hnet_proto_is_rb_control(20), 1);
  EXPECT_EQ(hnet_proto_is_rb_control(25), 1);
  EXPECT_EQ(hnet_proto_is_rb_control(26), 0);
}

TEST(Proto, FixedSizeTypesRoundTrip) {
  uint8_t b[64];
  const uint32_t dig[4] = {11, 22, 33, 44};
  // Encoders return the number of bytes written. HELLO writes 18 but demands a buffer of 20, so 19
  // is refused below. Several other types also want two bytes more than they write, while READY
  // and BYE need just their own size.
  ASSERT_EQ(hnet_proto_encode_hello(b, 20, M, S, 3, 4, 2), 18);
  ASSERT_EQ(decode(b, 18), 0);
  EXPECT_EQ(g_msg.type, HNET_MSG_HELLO);
  EXPECT_EQ(g_msg.session_id, S);
  EXPECT_EQ(g_msg.sender, 3);
  EXPECT_EQ(g_msg.seat_count, 4);
  EXPECT_EQ(g_msg.delay, 2);
  EXPECT_EQ(g_msg.wire_version, 2);
  EXPECT_EQ(hnet_proto_encode_hello(b, 19, M, S, 3, 4, 2), -1);

  ASSERT_EQ(hnet_proto_encode_ready(b, 18, M, S, 5), 18);
  ASSERT_EQ(decode(b, 18), 0);
  EXPECT_EQ(g_msg.sender, 5);
  ASSERT_EQ(hnet_proto_encode_bye(b, 18, M, S, 6), 18);
  ASSERT_EQ(decode(b, 18), 0);
  EXPECT_EQ(g_msg.type, HNET_MSG_BYE);
  // An ordinary BYE decodes with leaving at 0, so the flag is optional and both forms share one
  // type and length.
  EXPECT_EQ(g_msg.leaving, 0);
  EXPECT_EQ(hnet_proto_encode_bye(b, 17, M, S, 6), -1);
  ASSERT_EQ(hnet_proto_encode_bye_leaving(b, 18, M, S, 6), 18) << "the same length: the flag takes a spare byte";
  ASSERT_EQ(decode(b, 18), 0);
  EXPECT_EQ(g_msg.type, HNET_MSG_BYE);
  EXPECT_EQ(g_msg.sender, 6);
  EXPECT_EQ(g_msg.leaving, 1);
  EXPECT_EQ(hnet_proto_encode_bye_leaving(b, 17, M, S, 6), -1);

  ASSERT_EQ(hnet_proto_encode_start(b, 20, M, S, 0xABCDEF01), 18);
  ASSERT_EQ(decode(b, 18), 0);
  EXPECT_EQ(g_msg.start_tick, 0xABCDEF01u);
  // The message decoded before this one had sender 6. The 0 therefore shows that the decoder does
  // not let old values in the reused struct show through.
  EXPECT_EQ(g_msg.sender, 0);  // START carries no sender

  ASSERT_EQ(hnet_proto_encode_delay_sync(b, 24, M, S, 7, 900), 22);
  ASSERT_EQ(decode(b, 22), 0);
  EXPECT_EQ(g_msg.delay, 7);
  EXPECT_EQ(g_msg.commit_tick, 900u);
  EXPECT_EQ(g_msg.sender, 0);
  EXPECT_EQ(hnet_proto_encode_delay_sync(b, 23, M, S, 7, 900), -1);

  ASSERT_EQ(hnet_proto_encode_input_confirm(b, 28, M, S, 2, 0x1234, 77, 0xCAFEBABE), 26);
  ASSERT_EQ(decode(b, 26), 0);
  EXPECT_EQ(g_msg.resync_epoch, 0x1234);
  EXPECT_EQ(g_msg.tick, 77u);
  EXPECT_EQ(g_msg.input_checksum, 0xCAFEBABEu);

  ASSERT_EQ(hnet_proto_encode_state_begin(b, 32, M, S, 1, 3, 9, 555, 8388608, 0x99), 30);
  ASSERT_EQ(decode(b, 30), 0);
  EXPECT_EQ(g_msg.kind, 3);
  EXPECT_EQ(g_msg.slot, 9);
  EXPECT_EQ(g_msg.transfer_id, 555u);
  EXPECT_EQ(g_msg.size, 8388608u);
  EXPECT_EQ(g_msg.value, 0x99u);

  ASSERT_EQ(hnet_proto_encode_state_ack(b, 26, M, S, 1, 555, 4096), 26);
  ASSERT_EQ(decode(b, 26), 0);
  EXPECT_EQ(g_msg.acked_bytes, 4096u);

  ASSERT_EQ(hnet_proto_encode_state_probe_ex(b, 28, M, S, 0, 2, 4, 100, 0xD1, 0x06), 26);
  ASSERT_EQ(decode(b, 26), 0);
  EXPECT_EQ(g_msg.type, HNET_MSG_STATE_PROBE);
  EXPECT_EQ(g_msg.probe_replied_mask, 0x06);
  EXPECT_EQ(g_msg.value, 0xD1u);
  ASSERT_EQ(hnet_proto_encode_state_probe_reply(b, 28, M, S, 1, 2, 4, 5, 100, 0xD1), 26);
  // The match argument is 5, but only yes or no travels.
  EXPECT_EQ(b[13], 1);  // non-zero match written as 1
  ASSERT_EQ(decode(b, 26), 0);
  EXPECT_EQ(g_msg.probe_match, 1);
  ASSERT_EQ(hnet_proto_encode_state_probe_done(b, 28, M, S, 0, 2, 4, 100, 0xD1), 26);
  ASSERT_EQ(decode(b, 26), 0);
  EXPECT_EQ(g_msg.type, HNET_MSG_STATE_PROBE_DONE);
  // 26 bytes would fit, but this encoder asks for 28.
  EXPECT_EQ(hnet_proto_encode_state_probe(b, 27, M, S, 0, 2, 4, 100, 0xD1), -1);

  ASSERT_EQ(hnet_proto_encode_sio_multi_xfer(b, 24, M, S, 1, 0x42, 0x11223344, 0xAAAA, 0x5555), 24);
  ASSERT_EQ(decode(b, 24), 0);
  EXPECT_EQ(g_msg.sio_arg8, 0x42);
  EXPECT_EQ(g_msg.sio_arg32, 0x11223344u);
  EXPECT_EQ(g_msg.sio_words[1], 0x5555);

  ASSERT_EQ(hnet_proto_encode_rb_baseline(b, 40, M, S, 1, 8, 120, dig), 40);
  ASSERT_EQ(decode(b, 40), 0);
  EXPECT_EQ(g_msg.rb_epoch, 8u);
  EXPECT_EQ(g_msg.rb_load_tick, 120u);
  EXPECT_EQ(g_msg.rb_baseline[3], 44u);

  ASSERT_EQ(hnet_proto_encode_rb_post(b, 32, M, S, 1, 9, 130, 0xDEAD, 0, 7), 32);
  EXPECT_EQ(b[11], 1);
  ASSERT_EQ(decode(b, 32), 0);
  EXPECT_EQ(g_msg.rb_target_tick, 130u);
  EXPECT_EQ(g_msg.rb_post_digest, 0xDEADu);

  ASSERT_EQ(hnet_proto_encode_rb_frame_commit(b, 24, M, S, 1, 140, 0xBEEF), 24);
  ASSERT_EQ(decode(b, 24), 0);
  EXPECT_EQ(g_msg.rb_commit_tick, 140u);
  EXPECT_EQ(g_msg.rb_commit_digest, 0xBEEFu);

  ASSERT_EQ(hnet_proto_encode_rb_resolved(b, 20, M, S, 1, 150), 20);
  ASSERT_EQ(decode(b, 20), 0);
  EXPECT_EQ(g_msg.rb_resolved_tick, 150u);
}

// Makes rows with ticks from 1000 upwards and a pattern that differs from row to row, so a
// mixed-up row shows in the comparison. len must not exceed the 32 bytes a row may carry.
std::vector<hnet_msg_input_row> rows_of(int count, int len) {
  std::vector<hnet_msg_input_row> r(count);
  for (int i = 0; i < count; i++) {
    r[i].tick = 1000 + i;
    r[i].length = (uint16_t)len;
    for (int k = 0; k < len; k++) r[i].data[k] = (uint8_t)(i * 7 + k);
  }
  return r;
}

TEST(Proto, LargestInputWithAcksIs853Bytes) {
  uint8_t b[HNET_MAX_DATAGRAM];
  auto rows = rows_of(21, 32);
  uint32_t acks[8] = {1, 2, 3, 0xFFFFFFFF, 5, 6, 7, 8};
  int n = hnet_proto_encode_input_acks(b, sizeof b, M, S, 3, 9, 444, rows.data(), 21, acks, 8);
  // 22 fixed bytes, 21 rows of 4 + 2 + 32 bytes, one count byte and 8 acknowledgements of 4 bytes:
  // 22 + 798 + 33 = 853.
  ASSERT_EQ(n, 853);
  ASSERT_EQ(decode(b, n), 0);
  EXPECT_EQ(g_msg.row_count, 21);
  EXPECT_EQ(g_msg.ack_count, 8);
  // An acknowledgement of 0xFFFFFFFF passes through like any other tick; the codec gives it no
  // special treatment.
  EXPECT_EQ(g_msg.ack_ticks[3], 0xFFFFFFFFu);
  EXPECT_EQ(g_msg.ack_tick, 444u);
  EXPECT_EQ(g_msg.resync_epoch, 9);
  EXPECT_EQ(g_msg.rows[20].tick, 1020u);
  EXPECT_EQ(0, memcmp(g_msg.rows[20].data, rows[20].data, 32));
  EXPECT_EQ(hnet_proto_encode_input_acks(b, 852, M, S, 3, 9, 444, rows.data(), 21, acks, 8), -1);
  // The acknowledgement block takes 3 to 8 entries, so 2 and 9 are the nearest refused counts.
  EXPECT_EQ(hnet_proto_encode_input_acks(b, sizeof b, M, S, 3, 9, 444, rows.data(), 21, acks, 2), -1);
  EXPECT_EQ(hnet_proto_encode_input_acks(b, sizeof b, M, S, 3, 9, 444, rows.data(), 21, acks, 9), -1);
}

TEST(Proto, InputLimitsAndTrailers) {
  uint8_t b[HNET_MAX_DATAGRAM];
  auto rows = rows_of(22, 4);
  // Rows ending exactly at the checksum: no acknowledgement block.
  int n = hnet_proto_encode_input(b, sizeof b, M, S, 1, 0, 5, rows.data(), 2);
  // Each row has a 4-byte tick, a 2-byte length and its 4 data bytes. The 22 are 18 bytes before
  // the rows and the 4-byte checksum.
  ASSERT_EQ(n, 22 + 2 * 10);
  ASSERT_EQ(decode(b, n), 0);
  EXPECT_EQ(g_msg.ack_count, 0);
  EXPECT_EQ(g_msg.rows[1].length, 4);

  EXPECT_EQ(hnet_proto_encode_input(b, sizeof b, M, S, 1, 0, 5, rows.data(), 0), -1);
  EXPECT_EQ(hnet_proto_encode_input(b, sizeof b, M, S, 1, 0, 5, rows.data(), 22), -1);
  EXPECT_EQ(hnet_proto_encode_input(b, sizeof b, M, S, 1, 0, 5, nullptr, 1), -1);
  EXPECT_EQ(hnet_proto_encode_input(b, 31, M, S, 1, 0, 5, rows.data(), 1), -1);  // minimum 32
  rows[0].length = 33;
  EXPECT_EQ(hnet_proto_encode_input(b, sizeof b, M, S, 1, 0, 5, rows.data(), 1), -1);
  // Restored because the same rows are encoded again below.
  rows[0].length = 4;

  // Trailing bytes after the rows: a count of 0-2 or 9+, or a wrong number
  // of words, is refused.
  for (int count : {0, 1, 2, 3, 8, 9, 200}) {
    for (int words : {2, 3, 8}) {
      uint8_t t[HNET_MAX_DATAGRAM];
      int base = hnet_proto_encode_input(t, sizeof t, M, S, 1, 0, 5, rows.data(), 2);
      // Start writing where the old checksum was, so the added block follows the rows directly.
      // The 4 bytes added after the loop make room for the new checksum.
      size_t len = (size_t)base - 4;
      t[len++] = (uint8_t)count;
      for (int w = 0; w < words; w++, len += 4) memset(t + len, 0xEE, 4);
      len += 4;
      reseal(t, len);
      // Only 3/3 and 8/8 pass. 2/2 is refused although its length is consistent, because the count
      // itself is out of range.
      bool valid = count >= 3 && count <= 8 && words == count;
      EXPECT_EQ(decode(t, len), valid ? 0 : -1) << count << "/" << words;
    }
  }
  // Two garbage bytes after the rows.
  uint8_t g[64];
  int base = hnet_proto_encode_input(g, sizeof g, M, S, 1, 0, 5, rows.data(), 1);
  // The checksum moves up by two bytes and the gap gets 3 and 0. The 3 is a valid acknowledgement
  // count, but the 12 bytes it promises are not there.
  memmove(g + base - 2, g + base - 4, 4);
  g[base - 4] = 3;
  g[base - 3] = 0;
  reseal(g, base + 2);
  EXPECT_EQ(decode(g, base + 2), -1);

  // A row claiming more sample bytes than the datagram holds.
  base = hnet_proto_encode_input(g, sizeof g, M, S, 1, 0, 5, rows.data(), 1);
  // The first row starts at byte 18 and its length follows the 4-byte tick. 20 is an allowed
  // length but more than the datagram holds.
  g[18 + 4] = 20;
  reseal(g, base);
  EXPECT_EQ(decode(g, base), -1);
  // 33 is also above the limit for a single row, so this one would be refused whatever the
  // datagram's size.
  g[18 + 4] = 33;
  reseal(g, base);
  EXPECT_EQ(decode(g, base), -1);
  // Row count 0.
  base = hnet_proto_encode_input(g, sizeof g, M, S, 1, 0, 5, rows.data(), 1);
  // Byte 11 holds the row count, and an input message without rows is invalid, just as the encoder
  // refuses to build one.
  g[11] = 0;
  reseal(g, base);
  EXPECT_EQ(decode(g, base), -1);
}

TEST(Proto, StateChunkLengths) {
  uint8_t b[HNET_MAX_DATAGRAM];
  // One byte more than a chunk may carry, so the call with 1121 reads real data and fails only
  // because of the limit.
  std::vector<uint8_t> data(1121, 0x3C);
  int n = hnet_proto_encode_state_chunk(b, sizeof b, M, S, 2, 77, 4096, data.data(), 1120);
  // The overhead is 30 bytes, so a full chunk gives 1150 and the smallest, with one byte, gives
  // 31.
  ASSERT_EQ(n, 1150);
  ASSERT_EQ(decode(b, n), 0);
  EXPECT_EQ(g_msg.chunk_length, 1120);
  EXPECT_EQ(g_msg.chunk_offset, 4096u);
  EXPECT_EQ(g_msg.chunk[1119], 0x3C);
  EXPECT_EQ(hnet_proto_encode_state_chunk(b, sizeof b, M, S, 2, 77, 0, data.data(), 1121), -1);
  EXPECT_EQ(hnet_proto_encode_state_chunk(b, sizeof b, M, S, 2, 77, 0, data.data(), 0), -1);
  EXPECT_EQ(hnet_proto_encode_state_chunk(b, 30, M, S, 2, 77, 0, data.data(), 1), -1);
  ASSERT_EQ(hnet_proto_encode_state_chunk(b, 31, M, S, 2, 77, 0, data.data(), 1), 31);

  // Length fields of 0 and 1121 in otherwise sound datagrams.
  n = hnet_proto_encode_state_chunk(b, sizeof b, M, S, 2, 77, 0, data.data(), 1120);
  for (uint16_t bad : {(uint16_t)0, (uint16_t)1121}) {
    // The extra space is needed because the 1121 case makes the datagram one byte longer.
    uint8_t t[HNET_MAX_DATAGRAM + 8];
    memcpy(t, b, n);
    size_t len = n;
    if (bad == 1121) {  // make room so only the limit is wrong
      memmove(t + len - 3, t + len - 4, 4);
      len += 1;
    }
    // The length lies in bytes 22 and 23, low byte first: 1121 is 0x0461 and is stored as 0x61,
    // 0x04.
    t[22] = (uint8_t)bad;
    t[23] = (uint8_t)(bad >> 8);
    reseal(t, len);
    EXPECT_EQ(decode(t, len), -1) << bad;
  }
  // Length larger than what the datagram holds.
  n = hnet_proto_encode_state_chunk(b, sizeof b, M, S, 2, 77, 0, data.data(), 10);
  // The field now claims 11 bytes while 10 are present. Without this check the decoder would take
  // a checksum byte as data.
  b[22] = 11;
  reseal(b, n);
  EXPECT_EQ(decode(b, n), -1);
}

TEST(Proto, RollbackControlTagging) {
  uint8_t b[64];
  int n = hnet_proto_encode_rb_sync(b, 36, M, S, 1, 0x10, 1, 2, 3, 4, 5, 6);
  ASSERT_EQ(n, 34);
  // 34 bytes are written, but the encoder wants 36, the size the message has once the two-byte
  // epoch tag is added.
  EXPECT_EQ(hnet_proto_encode_rb_sync(b, 35, M, S, 1, 0x10, 1, 2, 3, 4, 5, 6), -1);
  ASSERT_EQ(decode(b, 34), 0);
  // Without a tag the epoch reads as 0.
  EXPECT_EQ(g_msg.resync_epoch, 0);
  EXPECT_EQ(g_msg.rb_small, 4);
  EXPECT_EQ(g_msg.rb_kind, 5);
  EXPECT_EQ(g_msg.rb_flags, 6);
  EXPECT_EQ(g_msg.rb_arg[2], 3u);

  EXPECT_EQ(hnet_proto_tag_rb_epoch(b, n, 35, 0x4242), -1);
  // Tagging puts two bytes behind the payload and renews the checksum, since the result decodes.
  // The caller passes the current length and the buffer size, and has to send the returned length.
  ASSERT_EQ(hnet_proto_tag_rb_epoch(b, n, sizeof b, 0x4242), 36);
  ASSERT_EQ(decode(b, 36), 0);
  EXPECT_EQ(g_msg.resync_epoch, 0x4242);
  // The rollback epoch inside the message and the resync epoch from the tag are separate values;
  // tagging must not alter the first.
  EXPECT_EQ(g_msg.rb_epoch, 0x10u);

  // One stray byte between the payload and the checksum: refused.
  uint8_t t[64];
  hnet_proto_encode_rb_sync(t, 36, M, S, 1, 0x10, 1, 2, 3, 4, 5, 6);
  // 35 lies between the plain 34 bytes and the tagged 36. The checksum is renewed, so only the odd
  // length can cause the refusal.
  memmove(t + 31, t + 30, 4);
  t[30] = 0;
  reseal(t, 35);
  EXPECT_EQ(decode(t, 35), -1);

  // Every rollback control type takes the tag.
  const uint32_t dig[4] = {1, 2, 3, 4};
  ASSERT_EQ(hnet_proto_encode_rb_baseline(b, sizeof b, M, S, 1, 1, 2, dig), 40);
  ASSERT_EQ(hnet_proto_tag_rb_epoch(b, 40, sizeof b, 7), 42);
  ASSERT_EQ(decode(b, 42), 0);
  EXPECT_EQ(g_msg.resync_epoch, 7);
  ASSERT_EQ(hnet_proto_encode_rb_resolved(b, sizeof b, M, S, 1, 9), 20);
  ASSERT_EQ(hnet_proto_tag_rb_epoch(b, 20, sizeof b, 8), 22);
  ASSERT_EQ(decode(b, 22), 0);
  EXPECT_EQ(g_msg.resync_epoch, 8);
}

TEST(Proto, SealRows) {
  uint8_t b[HNET_MAX_DATAGRAM];
  // More rows than one message can carry, for the cut to 24 below. The sticks hold negative values
  // to show that their sign survives.
  hnet_rb_packed_row rows[30] = {};
  for (int i = 0; i < 30; i++) {
    rows[i].buttons = (uint16_t)(0x100 + i);
    rows[i].stick_x = (int8_t)-i;
    rows[i].present = 1;
    rows[i].aux_y = -5;
  }
  int n = hnet_proto_encode_rb_seal_rows(b, sizeof b, M, S, 1, 3, 10, 20, 2, 11, rows, 5);
  // 34 fixed bytes and 5 rows of 9 bytes.
  ASSERT_EQ(n, 34 + 45);
  ASSERT_EQ(decode(b, n), 0);
  EXPECT_EQ(g_msg.rb_row_count, 5);
  EXPECT_EQ(g_msg.rb_seal_seat, 2);
  EXPECT_EQ(g_msg.rb_first_row_tick, 11u);
  EXPECT_EQ(g_msg.rb_rows[4].buttons, 0x104);
  EXPECT_EQ(g_msg.rb_rows[4].stick_x, -4);
  EXPECT_EQ(g_msg.rb_rows[4].aux_y, -5);
  ASSERT_EQ(hnet_proto_tag_rb_epoch(b, n, sizeof b, 3), n + 2);
  EXPECT_EQ(decode(b, n + 2), 0);

  // A count above 24 is cut to 24.
  n = hnet_proto_encode_rb_seal_rows(b, sizeof b, M, S, 1, 3, 10, 20, 2, 11, rows, 30);
  // 34 + 216 = 250 bytes. The encoder shortens the list without an error, so a caller with more
  // rows has to send the rest itself.
  ASSERT_EQ(n, 34 + 9 * 24);
  ASSERT_EQ(decode(b, n), 0);
  EXPECT_EQ(g_msg.rb_row_count, 24);
  // Null rows are refused only when the count asks for some; with a count of 0 the message is
  // valid and has its minimum size of 34.
  EXPECT_EQ(hnet_proto_encode_rb_seal_rows(b, sizeof b, M, S, 1, 3, 10, 20, 2, 11, nullptr, 1), -1);
  EXPECT_EQ(hnet_proto_encode_rb_seal_rows(b, sizeof b, M, S, 1, 3, 10, 20, 2, 11, nullptr, 0), 34);
  // A count field claiming more rows than present.
  n = hnet_proto_encode_rb_seal_rows(b, sizeof b, M, S, 1, 3, 10, 20, 2, 11, rows, 2);
  // The count is in byte 12. Three rows would need 27 bytes, but only 18 are present.
  b[12] = 3;
  reseal(b, n);
  EXPECT_EQ(decode(b, n), -1);
}

TEST(Proto, ModsetTexts) {
  uint8_t b[HNET_MAX_DATAGRAM + 64];
  std::string long_text(1500, 'm');
  int n = hnet_proto_encode_modset(b, sizeof b, M, S, 1, long_text.c_str());
  ASSERT_EQ(n, 18 + 1023);  // cut to 1023
  ASSERT_EQ(decode(b, n), 0);
  EXPECT_EQ(g_msg.modset_length, 1023);
  // The decoded text ends with a terminator right at the limit, so it can be used as a C string.
  EXPECT_EQ(strlen(g_msg.modset_text), 1023u);
  EXPECT_EQ(hnet_proto_encode_modset(b, sizeof b, M, S, 1, nullptr), 18);
  ASSERT_EQ(decode(b, 18), 0);
  EXPECT_STREQ(g_msg.modset_text, "");

  n = hnet_proto_encode_modset_ack(b, sizeof b, M, S, 1, 4, long_text.c_str());
  ASSERT_EQ(n, 18 + 95);
  ASSERT_EQ(decode(b, n), 0);
  EXPECT_EQ(g_msg.modset_answer, 4);
  EXPECT_EQ(strlen(g_msg.modset_ack_text), 95u);
  // "hello" needs 18 + 5 = 23 bytes. Text above the protocol limit is cut, but a buffer that is
  // too small is an error.
  EXPECT_EQ(hnet_proto_encode_modset(b, 18 + 4, M, S, 1, "hello"), -1);

  // A hand-built MODSET with a 1024-byte text is refused.
  uint8_t t[14 + 1024 + 4] = {};
  n = hnet_proto_encode_modset(t, sizeof t, M, S, 1, long_text.c_str());
  // The length is stored low byte first: 1024 is 0x0400. The encoder stops at 1023, so the larger
  // message has to be made by hand.
  t[12] = 0x00;
  t[13] = 0x04;  // 1024
  memset(t + 14 + 1023, 'm', 1);
  reseal(t, sizeof t);
  EXPECT_EQ(decode(t, sizeof t), -1);
  // MODSET_ACK with 96.
  n = hnet_proto_encode_modset_ack(t, sizeof t, M, S, 1, 0, long_text.c_str());
  t[12] = 96;
  t[13] = 0;
  // The 96th character goes where the checksum began, and resealing for the longer size puts a new
  // checksum behind it.
  t[14 + 95] = 'm';
  reseal(t, 14 + 96 + 4);
  EXPECT_EQ(decode(t, 14 + 96 + 4), -1);
}

TEST(Proto, DecoderRefusesForeignAndDamagedDatagrams) {
  uint8_t b[64];
  int n = hnet_proto_encode_ready(b, sizeof b, M, S, 1);
  ASSERT_EQ(decode(b, n), 0);

  EXPECT_EQ(hnet_proto_decode(b, n, 0x12345678, &g_msg), -1);  // foreign magic
  EXPECT_EQ(hnet_proto_decode(b, n, M, nullptr), -1);
  EXPECT_EQ(hnet_proto_decode(nullptr, n, M, &g_msg), -1);
  EXPECT_EQ(decode(b, 9), -1);

  uint8_t t[64];
  memcpy(t, b, n);
  // Not resealed on purpose: the payload changes while the checksum stays the same.
  t[11] ^= 1;  // checksum no longer matches
  EXPECT_EQ(decode(t, n), -1);

  for (uint16_t type : {0, 15, 16, 19, 28, 0xFFFF}) {
    memcpy(t, b, n);
    t[4] = (uint8_t)type;
    t[5] = (uint8_t)(type >> 8);
    // With a valid checksum the unknown type is the only reason left for the refusal.
    reseal(t, n);
    EXPECT_EQ(decode(t, n), -1) << type;
  }
  // Right checksum, another magic.
  memcpy(t, b, n);
  // This time the datagram itself is altered, whereas the earlier check passed another expected
  // magic. Neither side of the comparison may be skipped.
  t[0] ^= 0xFF;
  reseal(t, n);
  EXPECT_EQ(decode(t, n), -1);

  // Below a type's minimum (a HELLO cut to 14 bytes with a valid trailer).
  hnet_proto_encode_hello(t, sizeof t, M, S, 1, 2, 3);
  // The datagram is cut by passing a shorter length, and the new checksum takes the place of the
  // last 4 bytes of those 14.
  reseal(t, 14);
  EXPECT_EQ(decode(t, 14), -1);

  // Minimum lengths: a RB_BASELINE of 39 bytes, RB_SYNC of 33.
  hnet_proto_encode_rb_sync(t, sizeof t, M, S, 1, 0, 0, 0, 0, 0, 0, 0);
  reseal(t, 33);
  EXPECT_EQ(decode(t, 33), -1);

  // The session id is not the decoder's business.
  hnet_proto_encode_ready(t, sizeof t, M, 0xFFFFFFFF, 1);
  // The decoder passes any session id through, so its caller has to compare the id with its own
  // session.
  EXPECT_EQ(decode(t, 18), 0);
  EXPECT_EQ(g_msg.session_id, 0xFFFFFFFFu);
}

}  // namespace
