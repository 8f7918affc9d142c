// Match caps: the read clamps, the relay keys, the published size limit,
// the host codec, package rows and keys that stand inside other values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/online/host_ice.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/match_caps.h"

namespace {

// Filling the record with 0x55 first means a field the parser leaves alone comes back as garbage,
// not as a lucky zero. The checks for 0 in these tests therefore show that the parser wrote that 0
// itself.
HNetMatchCaps parse(const std::string& object) {
  HNetMatchCaps c;
  memset(&c, 0x55, sizeof c);
  hnet_lobby_parse_match_caps_object(object.c_str(), &c);
  return c;
}

// Out-of-range values are pulled to the nearest bound instead of being refused: a delay of 0
// becomes 2 and 25 becomes 20. A prediction of 1 is raised to 2 and 40 is cut to 16, while 0 or
// less means none. A missing delay gives the default 6, but a delay that is present and unreadable
// counts as 0 and so ends at 2.
TEST(MatchCaps, ReadClamps) {
  struct {
    const char* object;
    int delay, prediction;
  } cases[] = {
      {"{\"input_delay\":0}", 2, 0},       {"{\"input_delay\":25}", 20, 0},     {"{}", 6, 0},
      {"{\"input_prediction\":1}", 6, 2},  {"{\"input_prediction\":40}", 6, 16}, {"{\"input_prediction\":-3}", 6, 0},
      {"{\"input_delay\":\"x\"}", 2, 0},  // not a number reads as 0
  };
  for (auto& c : cases) {
    HNetMatchCaps caps = parse(c.object);
    EXPECT_EQ(caps.valid, 1) << c.object;
    EXPECT_EQ(caps.input_delay, c.delay) << c.object;
    EXPECT_EQ(caps.input_prediction, c.prediction) << c.object;
    // No case names these two keys, so the values are the defaults: rollback on, force_turn off.
    EXPECT_EQ(caps.rollback, 1) << c.object;
    EXPECT_EQ(caps.force_turn, 0) << c.object;
  }
  HNetMatchCaps caps = parse("{\"rollback\":false,\"force_turn\":true,\"force_input_relay\":1,\"session_variant\":3}");
  EXPECT_EQ(caps.rollback, 0);
  EXPECT_EQ(caps.force_turn, 1);
  EXPECT_EQ(caps.force_input_relay, 0);  // only the literal true
  EXPECT_EQ(caps.session_variant, 3u);
}

// The smallest record the writer accepts: valid is set, every string is empty and the plan has no
// rows. Each test adds just the fields it checks.
HNetMatchCaps base_caps() {
  HNetMatchCaps c;
  memset(&c, 0, sizeof c);
  c.valid = 1;
  c.input_delay = 4;
  c.rollback = 1;
  return c;
}

// The preference is set outside the record, so the same c must give two different texts.
TEST(MatchCaps, RelayHostWritesRelayViaIceOnlyWithThePreference) {
  HNetMatchCaps c = base_caps();
  c.relay_host = 1;
  char out[4160];
  hnet_lobby_set_relay_via_ice(0);
  ASSERT_GT(hnet_lobby_append_match_caps_json(out, sizeof out, &c), 0u);
  // Matching straight through to the rollback key proves that no relay_via was written between the
  // two.
  EXPECT_NE(strstr(out, "\"relay\":\"host\",\"rollback\""), nullptr) << out;
  hnet_lobby_set_relay_via_ice(1);
  ASSERT_GT(hnet_lobby_append_match_caps_json(out, sizeof out, &c), 0u);
  // The skip stands after the first half, so builds without the hub still check that the key is
  // absent when the preference is off.
  if (!hnet_host_ice_available()) GTEST_SKIP() << "this build has no host ICE hub";
  EXPECT_NE(strstr(out, "\"relay\":\"host\",\"relay_via\":\"ice\","), nullptr) << out;
  // Read back: the object after ,"match_caps":
  HNetMatchCaps back = parse(strchr(out, '{'));
  EXPECT_EQ(back.relay_host, 1);
  // The field was 0 in c, so this 1 can only come from the relay_via key in the text.
  EXPECT_EQ(back.relay_via_ice, 1);
  EXPECT_EQ(back.input_delay, 4);
}

// Zeroing first leaves the fields not passed in, such as missing_files, empty. snprintf cuts text
// that is too long for its field and keeps the terminator.
HNetModPackage row(const std::string& id, const std::string& ver, const std::string& files = "") {
  HNetModPackage r;
  memset(&r, 0, sizeof r);
  snprintf(r.id, sizeof r.id, "%s", id.c_str());
  snprintf(r.ver, sizeof r.ver, "%s", ver.c_str());
  snprintf(r.files, sizeof r.files, "%s", files.c_str());
  return r;
}

// The limit applies to the finished text, not to the buffer: out has 4160 bytes, so the refusal at
// 4001 is not a lack of room. Rows bring the text near the limit, then single characters in two
// string fields bring it to exactly 4000.
TEST(MatchCaps, FourThousandBytesArePublishedAndOneMoreIsNot) {
  HNetMatchCaps c = base_caps();
  char out[4160];
  while (hnet_lobby_append_match_caps_json(out, sizeof out, &c) < 3300 && c.mod_plan_count < HNET_MOD_PLAN_MAX) {
    c.mod_plan[c.mod_plan_count] = row("pkg" + std::to_string(c.mod_plan_count), "1", std::string(150, 'f'));
    c.mod_plan_count++;
  }
  size_t base = hnet_lobby_append_match_caps_json(out, sizeof out, &c);
  ASSERT_GT(base, 3000u);
  // Each padding character adds one byte to the text. With a base of 3400, for example, pad is
  // 600: 511 characters go into mod_set and the other 89 into mod_cosmetic_allow. The zeroed
  // record supplies the terminators.
  size_t pad = 4000 - base;
  size_t a = pad > 511 ? 511 : pad;
  memset(c.mod_set, 's', a);
  memset(c.mod_cosmetic_allow, 'c', pad - a);
  EXPECT_EQ(hnet_lobby_append_match_caps_json(out, sizeof out, &c), 4000u);
  // Overwrites the first zero after the padding, which makes the text one byte longer; the zero
  // behind it now ends the string.
  c.mod_cosmetic_allow[pad - a] = 'c';
  testing::internal::CaptureStderr();
  EXPECT_EQ(hnet_lobby_append_match_caps_json(out, sizeof out, &c), 0u);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("match caps are 4001 bytes with " + std::to_string(c.mod_plan_count) + " mod(s)"),
            std::string::npos);
  // An invalid record writes nothing.
  c.valid = 0;
  EXPECT_EQ(hnet_lobby_append_match_caps_json(out, sizeof out, &c), 0u);
}

// A negative result from the host's writer must make the whole append return 0, not just leave out
// the host's keys.
int failing_write(const HNetMatchCaps*, char*, size_t, void*) { return -1; }
// The text begins with its own comma because it is placed directly after the rollback value. The
// return value is the length written, as snprintf reports it.
int engine_write(const HNetMatchCaps*, char* out, size_t size, void*) {
  return snprintf(out, size, ",\"engine_mode\":7");
}
// Carries the value out of engine_parse, since the codec here is registered with a null user
// pointer.
int parsed_mode;
void engine_parse(const char* text, HNetMatchCaps*, void*) {
  // The fallback of -1 keeps a missing key apart from the 7 that the test expects.
  parsed_mode = hnet_lobby_json_get_int(text, "engine_mode", -1);
}

TEST(MatchCaps, HostCodecWritesAndReadsItsKeys) {
  HNetMatchCaps c = base_caps();
  char out[4160];
  HNetCapsCodec codec = {engine_write, engine_parse, nullptr};
  hnet_lobby_set_caps_codec(&codec);
  ASSERT_GT(hnet_lobby_append_match_caps_json(out, sizeof out, &c), 0u);
  EXPECT_NE(strstr(out, "\"rollback\":true,\"engine_mode\":7,\"mod_plan\":[]"), nullptr) << out;
  // Cleared so that the 7 below must come from this read. The record parse returns is dropped; the
  // call is made for its effect on parsed_mode.
  parsed_mode = 0;
  parse(strchr(out, '{'));
  EXPECT_EQ(parsed_mode, 7);
  HNetCapsCodec broken = {failing_write, nullptr, nullptr};
  hnet_lobby_set_caps_codec(&broken);
  testing::internal::CaptureStderr();
  EXPECT_EQ(hnet_lobby_append_match_caps_json(out, sizeof out, &c), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("engine's match caps keys did not fit"), std::string::npos);
  // The codec outlives a single call, so it is removed here; otherwise the broken writer would
  // make appends in later tests fail.
  hnet_lobby_set_caps_codec(nullptr);
}

// Writing and reading apply the same rule: a row without a version is left out. Three rows go in,
// two come out, and no stray comma marks the gap. The nf key appears just for the row that has
// missing files.
TEST(MatchCaps, PackageRows) {
  HNetModPackage rows[18];
  rows[0] = row("a", "1");
  rows[1] = row("noversion", "");
  rows[2] = row("q\"uote", "2");
  snprintf(rows[2].missing_files, sizeof rows[2].missing_files, "x.bin");
  char out[4112];
  size_t n = hnet_lobby_append_mod_pkg_array(out, sizeof out, "mod_plan", rows, 3);
  ASSERT_GT(n, 0u);
  EXPECT_STREQ(out,
               "\"mod_plan\":[{\"id\":\"a\",\"ver\":\"1\",\"n\":\"\",\"f\":\"\"},"
               "{\"id\":\"q\\\"uote\",\"ver\":\"2\",\"n\":\"\",\"f\":\"\",\"nf\":\"x.bin\"}]");
  char small[20];
  EXPECT_EQ(hnet_lobby_append_mod_pkg_array(small, sizeof small, "mod_plan", rows, 3), 0u);  // overflow
  HNetModPackage back[HNET_MOD_PLAN_MAX];
  // The writer yields a bare key and array, so braces are put round it to make the object the
  // reader looks in.
  std::string msg(1, '{');
  msg.append(out).append("}");
  ASSERT_EQ(hnet_lobby_parse_mod_pkg_array(msg.c_str(), "mod_plan", back), 2);
  EXPECT_STREQ(back[1].id, "q\"uote");  // the escaped quote did not end the object
  EXPECT_STREQ(back[1].missing_files, "x.bin");
  // Seventeen rows: sixteen kept; an empty version is dropped on reading too.
  std::string many = "{\"mod_plan\":[{\"id\":\"z\",\"ver\":\"\"}";
  for (int i = 0; i < 17; i++) many += ",{\"id\":\"m" + std::to_string(i) + "\",\"ver\":\"1\"}";
  many += "]}";
  // The dropped row z takes no slot: the sixteen kept are m0 to m15, and m16 is the one that no
  // longer fits.
  ASSERT_EQ(hnet_lobby_parse_mod_pkg_array(many.c_str(), "mod_plan", back), 16);
  EXPECT_STREQ(back[0].id, "m0");
  EXPECT_STREQ(back[15].id, "m15");
}

TEST(MatchCaps, KeysInsideOtherValuesDoNotCount) {
  // A package named "relay" and a nested relay_via stand in for nothing.
  HNetMatchCaps c = parse(
      "{\"mod_plan\":[{\"id\":\"relay\",\"ver\":\"1\",\"n\":\"relay_via\",\"f\":\"ice\"}],"
      "\"x\":{\"relay\":\"host\",\"input_delay\":15},\"input_delay\":3}");
  EXPECT_EQ(c.relay_host, 0);
  EXPECT_EQ(c.relay_via_ice, 0);
  // The nested 15 comes first in the text, so a plain search for the key would have returned it
  // instead of 3.
  EXPECT_EQ(c.input_delay, 3);
  EXPECT_EQ(c.mod_plan_count, 1);
}

// The ingested caps are state shared by the whole process, so the test disconnects first to start
// from the defaults, valid 0 and delay 6, and again at the end to leave them that way.
TEST(MatchCaps, IngestTakesOnlyTheMessagesOwnObject) {
  hnet_lobby_disconnect();
  EXPECT_EQ(hnet_lobby_match_caps()->valid, 0);
  EXPECT_EQ(hnet_lobby_match_caps()->input_delay, 6);
  hnet_lobby_ingest_match_caps("{\"op\":\"lobby_update\",\"x\":{\"match_caps\":{\"input_delay\":9}}}");
  EXPECT_EQ(hnet_lobby_match_caps()->valid, 0);
  hnet_lobby_ingest_match_caps("{\"op\":\"lobby_update\",\"match_caps\":{\"input_delay\":9}}");
  EXPECT_EQ(hnet_lobby_match_caps()->valid, 1);
  EXPECT_EQ(hnet_lobby_match_caps()->input_delay, 9);
  std::string big = "{\"match_caps\":{\"mod_set\":\"" + std::string(4700, 'b') + "\"}}";
  hnet_lobby_ingest_match_caps(big.c_str());
  EXPECT_EQ(hnet_lobby_match_caps()->input_delay, 9);  // oversize: the old caps stay
  // Not in a room (nor its host): refused.
  HNetMatchCaps c = base_caps();
  EXPECT_EQ(hnet_lobby_set_match_caps(&c), -1);
  hnet_lobby_disconnect();
  EXPECT_EQ(hnet_lobby_match_caps()->valid, 0);
}

}  // namespace
