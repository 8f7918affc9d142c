// STUN client: the answer parser on built datagrams, and discovery against
// the fake responder on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstring>

#include "net/online/stun.h"
#include "tests/fakes/fake_stun.h"

// The same 12-byte id goes to the fake that builds an answer and to the parser that checks it. A
// datagram carrying another id gives 1 instead of 0.
static const uint8_t kTx[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// addr and port are compared only where result is 0, so the zeros in the other rows are fillers
// and say nothing about what the parser writes then.
struct ParseCase {
  FakeStunMode mode;
  int result;
  uint32_t addr;
  uint16_t port;
};

TEST(StunClient, ParserAcceptsXorOverMappedAndRefusesBrokenAddresses) {
  // The results separate three outcomes: 0 is a usable address, 1 is an answer to some other
  // transaction, and -1 is a broken answer. Discovery relies on the difference between the last
  // two.
  const ParseCase cases[] = {
      {FAKE_STUN_XOR, 0, 0xCB007107u, 5000},
      {FAKE_STUN_XOR_AND_MAPPED, 0, 0xCB007107u, 5000},  // XOR wins over the MAPPED placed first
      {FAKE_STUN_OTHER_TXID_ONLY, 1, 0, 0},
      {FAKE_STUN_BAD_LENGTH, -1, 0, 0},
      {FAKE_STUN_PORT0, -1, 0, 0},  // also with a valid MAPPED-ADDRESS beside it
      {FAKE_STUN_OCTET0, -1, 0, 0},
      {FAKE_STUN_OCTET224, -1, 0, 0},
  };
  for (const ParseCase& c : cases) {
    uint8_t d[128];
    int n = fake_stun_answer(c.mode, kTx, 0xCB007107u, 5000, 0x01020304u, 4242, d);
    uint32_t addr = 0;
    uint16_t port = 0;
    EXPECT_EQ(hnet_stun_parse_binding_response_ex(d, (size_t)n, kTx, &addr, &port), c.result) << c.mode;
    if (c.result == 0) {
      EXPECT_EQ(addr, c.addr);
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(StunClient, ParserLengthRules) {
  uint8_t d[128];
  int n = fake_stun_answer(FAKE_STUN_XOR, kTx, 0xCB007107u, 5000, 0, 0, d);
  uint32_t addr;
  // The untouched datagram has to parse first. Otherwise the -1 results below could come from
  // something other than the edit under test.
  ASSERT_EQ(hnet_stun_parse_binding_response(d, (size_t)n, kTx, &addr), 0);
  // Message length not a multiple of 4, zero, or past the datagram.
  for (uint16_t len : {(uint16_t)(n - 20 - 1), (uint16_t)0, (uint16_t)(n - 20 + 4)}) {
    uint8_t c[128];
    memcpy(c, d, (size_t)n);
    // The STUN length field sits in bytes 2 and 3, high byte first, and counts what follows the
    // 20-byte header. The correct value would be n - 20.
    c[2] = (uint8_t)(len >> 8);
    c[3] = (uint8_t)len;
    EXPECT_EQ(hnet_stun_parse_binding_response(c, (size_t)n, kTx, &addr), -1) << len;
  }
  // An attribute announcing more than is left; a datagram cut short.
  uint8_t c[128];
  memcpy(c, d, (size_t)n);
  // The first attribute starts at byte 20 with a two-byte type and a two-byte length, so byte 23
  // is the low byte of its length. 200 is more than the whole 128-byte buffer.
  c[20 + 3] = 200;
  EXPECT_EQ(hnet_stun_parse_binding_response(c, (size_t)n, kTx, &addr), -1);
  // 19 bytes is one short of the fixed STUN header, so the parser has to check the size before it
  // reads any field.
  EXPECT_EQ(hnet_stun_parse_binding_response(d, 19, kTx, &addr), -1);
  // Wrong type or cookie.
  memcpy(c, d, (size_t)n);
  // The low byte of the message type changes, which turns a binding success (0x0101) into 0x0111.
  c[1] = 0x11;
  EXPECT_EQ(hnet_stun_parse_binding_response(c, (size_t)n, kTx, &addr), -1);
  memcpy(c, d, (size_t)n);
  // The magic cookie fills bytes 4 to 7. One flipped bit is enough for a refusal, and the copy was
  // renewed first so that the type is right again.
  c[4] ^= 1;
  EXPECT_EQ(hnet_stun_parse_binding_response(c, (size_t)n, kTx, &addr), -1);
}

// Zero and negative timeouts take the default of 750, and values above 1000 are cut to 1000.
TEST(StunClient, TimeoutClampsAndRetransmitSteps) {
  EXPECT_EQ(hnet_stun_timeout_ms(0), 750);
  EXPECT_EQ(hnet_stun_timeout_ms(-5), 750);
  EXPECT_EQ(hnet_stun_timeout_ms(900), 900);
  EXPECT_EQ(hnet_stun_timeout_ms(1001), 1000);
  // 750 ms: waits of 250 then 500, so requests at 0 and 250 ms.
  EXPECT_EQ(hnet_stun_next_step_ms(250, 750), 500);
  // The step doubles but is held to the timeout: 500 would become 1000, which 750 caps. With a
  // timeout of 1000 the same step reaches its full double.
  EXPECT_EQ(hnet_stun_next_step_ms(500, 750), 750);
  EXPECT_EQ(hnet_stun_next_step_ms(250, 1000), 500);
  EXPECT_EQ(hnet_stun_next_step_ms(500, 1000), 1000);
  HNetStunConfig c;
  hnet_external_ipv4_config_init(&c);
  EXPECT_EQ(c.port, 19302);
  EXPECT_EQ(c.timeout, 750);
  EXPECT_STREQ(c.host, hnet_stun_default_host());
}

// gtest builds a new fixture object for each test, so a script or request count never carries
// over. TearDown also runs after a failed ASSERT, so the fake is stopped on that path too.
class StunClientFake : public ::testing::Test {
 protected:
  void SetUp() override {}
  void TearDown() override { fake_stun_stop(&fake_); }
  // Scripts the fake, starts it, and only then reads its port into the config. EXPECT_EQ is used
  // because ASSERT_EQ returns without a value and would not compile in a function that returns
  // one.
  HNetStunConfig Start(std::initializer_list<FakeStunMode> script) {
    fake_stun_script(&fake_, script.begin(), (int)script.size());
    EXPECT_EQ(fake_stun_start(&fake_), 0);
    return HNetStunConfig{"127.0.0.1", fake_.port, 750};
  }
  FakeStun fake_;
};

TEST_F(StunClientFake, DiscoversTheSendersAddressAndEndpoint) {
  HNetStunConfig c = Start({FAKE_STUN_XOR});
  char out[32];
  ASSERT_EQ(hnet_external_ipv4_discover(&c, out, sizeof out), 0);
  EXPECT_STREQ(out, "127.0.0.1");
  // The local port must be known beforehand, because the test compares it with the port the fake
  // saw as the sender.
  int port = hnet_udp_find_free_port(40000, 2000);
  ASSERT_GT(port, 0);
  char bind[32];
  snprintf(bind, sizeof bind, "127.0.0.1:%d", port);
  ASSERT_EQ(hnet_external_udp_endpoint_discover(&c, bind, out, sizeof out), 0);
  char want[32];
  snprintf(want, sizeof want, "127.0.0.1:%d", port);
  EXPECT_STREQ(out, want);
  // Port 0 and an empty bind text are both refused: the caller has to name the local endpoint it
  // wants to learn about.
  EXPECT_EQ(hnet_external_udp_endpoint_discover(&c, "127.0.0.1:0", out, sizeof out), -1);
  EXPECT_EQ(hnet_external_udp_endpoint_discover(&c, "", out, sizeof out), -1);
}

// One request with a result of 0 shows that the client kept reading after the foreign answer. It
// neither gave up nor sent the request again.
TEST_F(StunClientFake, OlderTransactionIsSkipped) {
  HNetStunConfig c = Start({FAKE_STUN_OTHER_TXID});
  char out[32];
  EXPECT_EQ(hnet_external_ipv4_discover(&c, out, sizeof out), 0);
  EXPECT_EQ(fake_.requests.load(), 1);
}

// With 750 ms the waits of 250 and 500 use up the whole time, so no third request goes out.
TEST_F(StunClientFake, SilenceGivesMinus4AfterTwoRequests) {
  HNetStunConfig c = Start({FAKE_STUN_SILENT});
  char out[32];
  EXPECT_EQ(hnet_external_ipv4_discover(&c, out, sizeof out), -4);
  EXPECT_EQ(fake_.requests.load(), 2);
}

TEST_F(StunClientFake, MalformedAnswerGivesMinus5) {
  HNetStunConfig c = Start({FAKE_STUN_BAD_LENGTH, FAKE_STUN_SILENT});
  // Start always sets 750, so the shorter timeout has to be written afterwards.
  c.timeout = 300;
  char out[32];
  // The second script entry is silence, yet the result is -5 and not the -4 of a silent server, so
  // callers can tell the two apart.
  EXPECT_EQ(hnet_external_ipv4_discover(&c, out, sizeof out), -5);
}

TEST_F(StunClientFake, OutputTooSmallGivesMinus1) {
  // An 8-byte output cannot hold "127.0.0.1" either.
  HNetStunConfig c = Start({FAKE_STUN_XOR});
  // The text has 9 characters and needs 10 bytes with its terminator.
  char out[8];
  EXPECT_EQ(hnet_external_ipv4_discover(&c, out, sizeof out), -1);
  EXPECT_EQ(hnet_external_ipv4_discover(&c, nullptr, 0), -1);
}
