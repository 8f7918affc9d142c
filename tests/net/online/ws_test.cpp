// Websocket layer: frame encoding, the send queue and its stalls, the
// handshake reply check, the frame reader and SHA-1.
#include "net/online/ws.h"
#include "tests/fakes/fake_lobby.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Websocket, FrameLengthsAndMasking) {
  std::string t125(125, 'a'), t126(126, 'b'), t65536(65536, 'c');
  std::vector<uint8_t> out(70000);
  int n = hnet_ws_frame_text(t125.c_str(), 1, out.data(), out.size());
  // 2 header bytes, 4 mask bytes and 125 payload bytes make 131. In 0xFD the top bit marks the
  // frame as masked and the other seven hold 125, the largest length that fits there.
  ASSERT_EQ(n, 131);
  EXPECT_EQ(out[0], 0x81);
  EXPECT_EQ(out[1], 0xFD);
  // The mask key lies in bytes 2 to 5 and repeats every four payload bytes. XOR with the matching
  // key byte must restore the text.
  for (int i = 0; i < 125; i++) ASSERT_EQ((uint8_t)(out[6 + i] ^ out[2 + (i & 3)]), 'a');
  n = hnet_ws_frame_text(t126.c_str(), 1, out.data(), out.size());
  // From 126 on, the 7-bit field holds the marker 126 and the length follows in two bytes, high
  // byte first: 2 + 2 + 4 + 126 = 134, with 0x00 0x7E as the length.
  ASSERT_EQ(n, 134);
  EXPECT_EQ(out[1], 0xFE);
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(out[3], 0x7E);
  // The buffer has 70000 bytes, so room is not the reason for the refusal: 65536 is one more than
  // a 16-bit length can express.
  EXPECT_EQ(hnet_ws_frame_text(t65536.c_str(), 1, out.data(), out.size()), -1);
  n = hnet_ws_frame_text("abc", 0, out.data(), out.size());
  ASSERT_EQ(n, 5);
  // The literal is split because a hex escape takes as many hex digits as follow, and "abc" would
  // be read as part of it.
  EXPECT_EQ(0, memcmp(out.data(), "\x81\x03" "abc", 5));
  EXPECT_EQ(hnet_ws_frame_text("abc", 0, out.data(), 4), -1);  // buffer one short
}

TEST(Websocket, QueueRefusesPastItsCapAndLeavesItUnchanged) {
  HNetWsTxQueue q = {};
  q.data = (uint8_t*)malloc(262144);
  q.capacity = 262144;
  // 44 bytes are left. A masked frame with 40 characters takes 2 + 4 + 40 = 46, so it misses by
  // two. Nothing has been sent, so there is no used space to reclaim either.
  q.end = 262100;
  HNetWsTxQueue before = q;
  std::string t(40, 'x');
  EXPECT_EQ(hnet_ws_tx_queue_text(&q, t.c_str(), 1), -2);
  // Comparing the whole struct catches any counter or offset that moved before the refusal.
  EXPECT_EQ(0, memcmp(&q, &before, sizeof q));
  // -1 means the text can never be framed, while -2 above means there is no room at the moment.
  EXPECT_EQ(hnet_ws_tx_queue_text(&q, std::string(65536, 'y').c_str(), 1), -1);
  // Freeing resets the buffer fields but keeps cap_limit, so a queue that is used again still has
  // its configured limit.
  q.cap_limit = 77;
  hnet_ws_tx_free(&q);
  EXPECT_EQ(q.data, nullptr);
  EXPECT_EQ(q.end, 0u);
  EXPECT_EQ(q.cap_limit, 77u);
}

// Stands in for a socket. Each send call uses up one entry of takes, and got collects the accepted
// bytes across calls, so a frame sent in pieces can be checked as a whole.
struct ScriptedSink {
  std::vector<int> takes;  // bytes taken per call; -1 would block, -2 error, 0 closed
  size_t call = 0;
  std::string got;
};

int scripted_send(void* user, const void* data, int length, int* would_block) {
  ScriptedSink* s = (ScriptedSink*)user;
  *would_block = 0;
  // Once the script runs out, every call accepts all it is offered. Tests use this to let a
  // stalled queue drain.
  int take = s->call < s->takes.size() ? s->takes[s->call] : length;
  s->call++;
  if (take == -1) {
    *would_block = 1;
    return -1;
  }
  // A scripted -2 returns the same -1 as a blocked call but leaves the would-block flag at 0. That
  // flag is the only thing that tells an error from a stall.
  if (take < 0) return -1;
  if (take > length) take = length;
  s->got.append((const char*)data, (size_t)take);
  return take;
}

TEST(Websocket, FlushStallsMidFrameAndKeepsThePartlySentFrame) {
  HNetWsTxQueue q = {};
  ASSERT_EQ(hnet_ws_tx_queue_text(&q, "12345678", 0), 0);  // 10-byte frame
  ScriptedSink sink;
  sink.takes = {3, -1};
  // The sink takes 3 of the 10 bytes and then blocks, so 7 stay pending. This also counts as a
  // mid-frame stall, because the frame is begun but not finished.
  EXPECT_EQ(hnet_ws_tx_flush_to(&q, scripted_send, &sink), 7);
  EXPECT_EQ(q.would_blocks, 1u);
  EXPECT_EQ(q.mid_frame_stalls, 1u);
  EXPECT_EQ(q.frames_done, 0u);
  ASSERT_EQ(hnet_ws_tx_queue_text(&q, "ab", 0), 0);
  EXPECT_EQ(q.sent, 3u);  // the partly sent frame did not move
  // The 7 bytes left of the first frame plus the 4 of the new one. The new frame must go behind
  // the rest of the old one, or the peer would see a corrupt stream.
  EXPECT_EQ(hnet_ws_tx_pending(&q), 11u);
  EXPECT_EQ(hnet_ws_tx_flush_to(&q, scripted_send, &sink), 0);
  // The length 14 covers both frames, 10 + 4 bytes. The output is the same as if no stall had
  // happened.
  EXPECT_EQ(sink.got, std::string("\x81\x08" "12345678\x81\x02" "ab", 14));
  EXPECT_EQ(hnet_ws_tx_pending(&q), 0u);
  // The high-water mark stays at the largest backlog, 11, although the queue is now empty.
  EXPECT_EQ(q.high_water, 11u);
  // A closed stream or an error is -1.
  ASSERT_EQ(hnet_ws_tx_queue_text(&q, "z", 0), 0);
  // The "z" frame queued above gives the flush something to send; with an empty queue the sink's
  // answer would not matter.
  ScriptedSink closed;
  closed.takes = {0};
  EXPECT_EQ(hnet_ws_tx_flush_to(&q, scripted_send, &closed), -1);
  ScriptedSink failed;
  failed.takes = {-2};
  EXPECT_EQ(hnet_ws_tx_flush_to(&q, scripted_send, &failed), -1);
  EXPECT_EQ(hnet_ws_tx_flush_to(nullptr, scripted_send, &failed), -1);
  hnet_ws_tx_free(&q);
}

TEST(Websocket, QueueGrowsFromFourKilobytesByDoubling) {
  HNetWsTxQueue q = {};
  ASSERT_EQ(hnet_ws_tx_queue_text(&q, "a", 1), 0);
  // The first frame takes only 7 bytes, but the buffer starts at 4096.
  EXPECT_EQ(q.capacity, 4096u);
  ASSERT_EQ(hnet_ws_tx_queue_text(&q, std::string(5000, 'b').c_str(), 1), 0);
  // The second frame takes 2 + 2 + 4 + 5000 = 5008 bytes. With the 7 already queued that is 5015,
  // which needs one doubling.
  EXPECT_EQ(q.capacity, 8192u);
  EXPECT_EQ(q.frames_queued, 2u);
  hnet_ws_tx_free(&q);
  ASSERT_EQ(hnet_ws_tx_queue_text(&q, std::string(20000, 'c').c_str(), 1), 0);
  // After the free, growth starts from nothing again: 20008 bytes need 4096, 8192, 16384 and then
  // 32768 in a single call.
  EXPECT_EQ(q.capacity, 32768u);
  hnet_ws_tx_free(&q);
}

TEST(Websocket, AcceptKeyOfTheRfcExample) {
  // A SHA-1 digest has 20 bytes, which Base64 turns into 28 characters, plus the terminator.
  char out[29];
  ASSERT_EQ(hnet_ws_accept_key("dGhlIHNhbXBsZSBub25jZQ==", out), 0);
  EXPECT_STREQ(out, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(hnet_ws_accept_key(std::string(100, 'k').c_str(), out), -1);  // 136 characters with the GUID
  char key[25];
  ASSERT_EQ(hnet_ws_make_key(key), 0);
  // 24 Base64 characters ending in "==" correspond to 16 bytes, the nonce size the websocket
  // handshake asks for.
  EXPECT_EQ(strlen(key), 24u);
  EXPECT_EQ(std::string(key + 22), "==");
}

// Builds a complete reply whose accept value fits the key, so a different status is the only thing
// wrong with it. The accept header name is in lower case, so the check has to ignore case.
std::string reply_for(const char* key, const char* status = "HTTP/1.1 101 Switching Protocols") {
  char accept[29];
  hnet_ws_accept_key(key, accept);
  return std::string(status) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nsec-websocket-accept: " + accept +
         "\r\n\r\n";
}

TEST(Websocket, ReplyCheck) {
  const char* key = "dGhlIHNhbXBsZSBub25jZQ==";
  std::string ok = reply_for(key);
  size_t head = 0;
  // Every prefix short of the blank line waits.
  for (size_t n = 0; n + 1 < ok.size(); n++) ASSERT_EQ(hnet_ws_reply_check(ok.c_str(), n, key, &head), 0) << n;
  // A server may send its first frame in the same packet as the reply. The head must end at the
  // blank line, so that the frame bytes are left for the frame reader.
  std::string with_frame = ok + "\x81\x02hi";
  ASSERT_EQ(hnet_ws_reply_check(with_frame.c_str(), with_frame.size(), key, &head), 1);
  EXPECT_EQ(head, ok.size());
  // Each reply ends with a blank line, so it is complete and must give -1 instead of 0 for "wait".
  // Status 1010 is there because a comparison of the first three digits alone would accept it as
  // 101.
  struct {
    std::string reply;
    const char* why;
  } refused[] = {
      {reply_for("AAAAAAAAAAAAAAAAAAAAAA=="), "accept of another key"},
      {reply_for(key, "HTTP/1.1 200 OK"), "status 200"},
      {reply_for(key, "HTTP/1.1 1010 Odd"), "status 1010"},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", "no accept header"},
      {"garbage\r\n\r\n", "no status line"},
  };
  for (auto& c : refused) EXPECT_EQ(hnet_ws_reply_check(c.reply.c_str(), c.reply.size(), key, &head), -1) << c.why;
}

struct Collected {
  std::vector<std::string> texts;
};
// Returning 0 lets the reader go on to the next frame. The text is built from its length, not from
// a terminator.
int collect(void* user, const char* text, size_t length) {
  ((Collected*)user)->texts.emplace_back(text, length);
  return 0;
}

std::string server_frame(uint8_t b0, const std::string& payload) { return fake_lobby_frame(b0, payload); }

// Runs the reader once over a full-size receive buffer. The bytes must fit into HNET_WS_RX_SIZE.
// The reader updates fill to the count it left unread, which comes back through left.
int feed(const std::string& bytes, Collected* c, size_t* left = nullptr) {
  std::vector<uint8_t> buf(HNET_WS_RX_SIZE);
  size_t fill = bytes.size();
  memcpy(buf.data(), bytes.data(), fill);
  int rc = hnet_ws_read_frames(buf.data(), &fill, collect, c);
  if (left) *left = fill;
  return rc;
}

TEST(Websocket, ReaderWaitsForWholeFramesAndSkipsControlFrames) {
  std::string big = server_frame(0x81, std::string(200, 'q'));
  // Server frames carry no mask: 2 header bytes, 2 length bytes and 200 payload bytes.
  ASSERT_EQ(big.size(), 204u);
  Collected c;
  size_t left = 0;
  // One byte short: nothing is consumed or delivered, so the caller can append more data and try
  // again.
  EXPECT_EQ(feed(big.substr(0, 203), &c, &left), HNET_WS_READ_WAIT);
  EXPECT_EQ(left, 203u);
  EXPECT_TRUE(c.texts.empty());
  // Three bytes end inside the extended length, so even the frame's size is not known yet.
  EXPECT_EQ(feed(big.substr(0, 3), &c, &left), HNET_WS_READ_WAIT);
  // WAIT is also the normal result after whole frames. It means that more input is needed, not
  // that nothing was read.
  EXPECT_EQ(feed(big, &c, &left), HNET_WS_READ_WAIT);
  ASSERT_EQ(c.texts.size(), 1u);
  EXPECT_EQ(c.texts[0], std::string(200, 'q'));
  EXPECT_EQ(left, 0u);
  // A ping, a pong and a binary frame are consumed; texts around them land.
  c.texts.clear();
  std::string mix = server_frame(0x81, "one") + server_frame(0x89, "p") + server_frame(0x8A, "") +
                    server_frame(0x82, "bin") + server_frame(0x81, "two");
  EXPECT_EQ(feed(mix, &c, &left), HNET_WS_READ_WAIT);
  EXPECT_EQ(c.texts, (std::vector<std::string>{"one", "two"}));
  // Close stops at once: what follows stays unread.
  c.texts.clear();
  EXPECT_EQ(feed(server_frame(0x88, "") + server_frame(0x81, "late"), &c, &left), HNET_WS_READ_CLOSE);
  EXPECT_TRUE(c.texts.empty());
}

TEST(Websocket, ReaderEndsTheConnectionOnFramesItMustNotTake) {
  // The byte strings are given with explicit lengths because some contain zero bytes, which would
  // otherwise end them early.
  struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {std::string("\x81\x83" "abcdxyz", 9), "masked"},
      {std::string("\x81\x7f\0\0\0\0\0\0\0\x03" "abc", 13), "64-bit length"},
      {std::string("\x01\x03" "abc", 5), "first fragment (FIN 0)"},
      {std::string("\x80\x03" "abc", 5), "continuation"},
      {std::string("\x81\x7e\x0f\xfd", 4), "4,093 bytes can never fit"},
  };
  for (auto& c : cases) {
    Collected got;
    // A good text precedes each bad frame. It must still be delivered, so a fault stops the reader
    // without dropping what came before it. The last case would need 4097 bytes with its header,
    // and waiting for it would never end.
    EXPECT_EQ(feed(server_frame(0x81, "before") + c.bytes, &got), HNET_WS_READ_BROKEN) << c.why;
    EXPECT_EQ(got.texts, std::vector<std::string>{"before"}) << c.why;
  }
  // Each fault carries the close code RFC 6455 names for it.
  struct {
    std::string bytes;
    // -1 is a marker for the test, not a close code: it selects the row that must end as an
    // ordinary close.
    int code;
  } coded[] = {
      {std::string("\xA1\x00", 2), 1002},          {std::string("\x84\x00", 2), 1002},
      {std::string("\x8F\x00", 2), 1002},          {std::string("\x81\x81" "abcdx", 7), 1002},
      {std::string("\x8A\x7e\x00\x7e", 4), 1002},  {std::string("\x0A\x00", 2), 1002},
      {std::string("\x81\x01\xFF", 3), 1007},      {std::string("\x81\x02\xC0\xAF", 4), 1007},
      {std::string("\x88\x03\x03\xE8\x80", 5), 1007}, {std::string("\x88\x02\x03\xEE", 4), 1002},
      {std::string("\x88\x02\x0B\xB8", 4), -1},   {std::string("\x81\x7f\0\0\0\0\0\0\0\x03" "abc", 13), 1009},
  };
  for (auto& c : coded) {
    std::vector<uint8_t> buf(HNET_WS_RX_SIZE);
    size_t fill = c.bytes.size();
    memcpy(buf.data(), c.bytes.data(), fill);
    HNetWsFault fault;
    // The user pointer is null and collect writes through it, so no row here may deliver a text.
    // Bad UTF-8 must be found before the callback runs.
    const int rc = hnet_ws_read_frames_checked(buf.data(), &fill, collect, nullptr, &fault);
    if (c.code < 0) {
      EXPECT_EQ(rc, HNET_WS_READ_CLOSE) << "close code 3000 is allowed";
      continue;
    }
    EXPECT_EQ(rc, HNET_WS_READ_BROKEN) << c.code;
    EXPECT_EQ(fault.code, c.code) << fault.why;
    EXPECT_NE(fault.why[0], 0);
  }
  // 4,092 payload bytes fill the buffer exactly and are read.
  std::string max = server_frame(0x81, std::string(4092, 'm'));
  // The 4-byte header and 4092 payload bytes make 4096. One payload byte more is the refused case
  // in the first table.
  Collected got;
  EXPECT_EQ(feed(max, &got), HNET_WS_READ_WAIT);
  ASSERT_EQ(got.texts.size(), 1u);
}

std::string hex(const uint8_t* d, size_t n) {
  std::string s;
  // Two hex digits and the terminator.
  char b[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

TEST(Websocket, Sha1MatchesThePublishedExamplesAndOpenSsl) {
  uint8_t out[20];
  hnet_sha1("abc", 3, out);
  EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  hnet_sha1(two, strlen(two), out);
  EXPECT_EQ(hex(out, 20), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // These sizes lie around SHA-1's padding limit. 55 bytes, a marker byte and the 8-byte length
  // fill one 64-byte block exactly; 56 bytes force a second block, and 64 leave the padding a
  // block of its own.
  for (size_t n : {0, 55, 56, 64}) {
    std::string data(n, 0);
    // Varying bytes make the digest depend on their order, which a buffer of equal bytes would not
    // show.
    for (size_t i = 0; i < n; i++) data[i] = (char)(i * 7 + 1);
    uint8_t ref[20];
    SHA1((const unsigned char*)data.data(), n, ref);
    hnet_sha1(data.data(), n, out);
    EXPECT_EQ(hex(out, 20), hex(ref, 20)) << n << " bytes";
  }
}

}  // namespace
