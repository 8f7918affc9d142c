// Console match configuration: the defaults and each SNES_NET_* override,
// including the texts that must change nothing.
#include "nethost/snes_netplay_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/net/session_harness.h"

using session_test::EnvGuard;

namespace {

// Every variable set by a test below must be listed here too: the fixture unsets just these names,
// and a value from the host would otherwise reach snes_netplay_apply_env.
const char* const kVars[] = {"SNES_NETPLAY",       "SNES_NET_SLOT",      "SNES_NET_SLOTS",
                             "SNES_NET_INPUT_PLAYER", "SNES_NET_DELAY",  "SNES_NET_SESSION_ID",
                             "SNES_NET_BIND",      "SNES_NET_PEER",      "SNES_RB_PREDICTION",
                             "SNES_NET_MODE",      "SNES_NET_TRANSPORT"};

// Clears every override for the test so the host's environment cannot leak in.
struct ConsoleNetplayConfig : ::testing::Test {
  ConsoleNetplayConfig() {
    // A null value unsets the variable. The guards are stored in guards_ so that they last as long
    // as the fixture; as temporaries they would end with their own statement, before the test body
    // runs.
    for (const char* v : kVars) guards_.push_back(std::make_unique<EnvGuard>(v, nullptr));
    snes_netplay_config_defaults(&cfg);
  }
  snes_netplay_config cfg;
  std::vector<std::unique_ptr<EnvGuard>> guards_;
};

TEST_F(ConsoleNetplayConfig, DefaultsClearTheRecordFirst) {
  // The constructor has already put the defaults into cfg, so it is filled with 0xAB bytes first.
  // A field that the second call left unwritten would then show a wrong value instead of passing
  // on the earlier result.
  memset(&cfg, 0xAB, sizeof cfg);
  snes_netplay_config_defaults(&cfg);
  EXPECT_EQ(cfg.enabled, 0);
  EXPECT_EQ(cfg.slot, 0);
  EXPECT_EQ(cfg.slots, 2);
  EXPECT_EQ(cfg.spectator, 0u);
  EXPECT_EQ(cfg.relay_slot, 0u);
  EXPECT_EQ(cfg.input_player, -1);
  EXPECT_EQ(cfg.delay, 2);
  EXPECT_EQ(cfg.prediction, 0);
  EXPECT_EQ(cfg.rollback, 1u);
  EXPECT_EQ(cfg.session_id, 1u);
  EXPECT_STREQ(cfg.bind, "0.0.0.0:7777");
  EXPECT_STREQ(cfg.peer, "127.0.0.1:7778");
  EXPECT_EQ(cfg.transport, 0);
  EXPECT_EQ(cfg.force_turn + cfg.force_input_relay + cfg.lan_hub + cfg.ice_hub, 0u);
  EXPECT_EQ(cfg.bind[63], '\0');  // the tail past the text is cleared too
  // Both calls must accept null and return. There is nothing to compare, so getting past them is
  // the check.
  snes_netplay_config_defaults(nullptr);
  snes_netplay_apply_env(nullptr);
}

// One row of the override table. Fields are read back as text so that numbers and endpoint strings
// share one comparison.
struct EnvCase {
  const char* var;
  const char* value;
  // Reads the field the variable writes, as a text, for one table.
  std::string (*field)(const snes_netplay_config&);
  const char* want;
};

// The wide parameter keeps a large session id positive: 4000000000 is above 2147483647, the top of
// a signed 32-bit int.
std::string num(long long v) { return std::to_string(v); }

// Numbers are taken from the front of the text and not held to a range: "-2x" gives slot -2. An
// unknown mode writes 0 over the default of 1, so "ROLLBACK" turns rollback off. A transport
// matches in all-lower or all-upper case, and a mixed one such as "Ice" leaves the default 0.
const EnvCase kCases[] = {
    {"SNES_NETPLAY", "1", [](const snes_netplay_config& c) { return num(c.enabled); }, "1"},
    {"SNES_NETPLAY", "yes", [](const snes_netplay_config& c) { return num(c.enabled); }, "1"},
    {"SNES_NETPLAY", "0", [](const snes_netplay_config& c) { return num(c.enabled); }, "0"},
    {"SNES_NETPLAY", "", [](const snes_netplay_config& c) { return num(c.enabled); }, "0"},
    {"SNES_NET_SLOT", "3", [](const snes_netplay_config& c) { return num(c.slot); }, "3"},
    {"SNES_NET_SLOT", "abc", [](const snes_netplay_config& c) { return num(c.slot); }, "0"},
    {"SNES_NET_SLOT", "-2x", [](const snes_netplay_config& c) { return num(c.slot); }, "-2"},
    {"SNES_NET_SLOTS", "9", [](const snes_netplay_config& c) { return num(c.slots); }, "9"},
    {"SNES_NET_INPUT_PLAYER", "1", [](const snes_netplay_config& c) { return num(c.input_player); }, "1"},
    {"SNES_NET_DELAY", "25", [](const snes_netplay_config& c) { return num(c.delay); }, "25"},
    {"SNES_NET_SESSION_ID", "4000000000",
     [](const snes_netplay_config& c) { return num(c.session_id); }, "4000000000"},
    {"SNES_NET_BIND", "127.0.0.1:0", [](const snes_netplay_config& c) { return std::string(c.bind); },
     "127.0.0.1:0"},
    {"SNES_RB_PREDICTION", "40", [](const snes_netplay_config& c) { return num(c.prediction); }, "40"},
    {"SNES_NET_MODE", "rollback", [](const snes_netplay_config& c) { return num(c.rollback); }, "1"},
    {"SNES_NET_MODE", "rb", [](const snes_netplay_config& c) { return num(c.rollback); }, "1"},
    {"SNES_NET_MODE", "ROLLBACK", [](const snes_netplay_config& c) { return num(c.rollback); }, "0"},
    {"SNES_NET_MODE", "rollbacks", [](const snes_netplay_config& c) { return num(c.rollback); }, "0"},
    {"SNES_NET_MODE", "delay", [](const snes_netplay_config& c) { return num(c.rollback); }, "0"},
    {"SNES_NET_TRANSPORT", "ice", [](const snes_netplay_config& c) { return num(c.transport); }, "1"},
    {"SNES_NET_TRANSPORT", "ICE", [](const snes_netplay_config& c) { return num(c.transport); }, "1"},
    {"SNES_NET_TRANSPORT", "lan", [](const snes_netplay_config& c) { return num(c.transport); }, "2"},
    {"SNES_NET_TRANSPORT", "LAN", [](const snes_netplay_config& c) { return num(c.transport); }, "2"},
    {"SNES_NET_TRANSPORT", "Ice", [](const snes_netplay_config& c) { return num(c.transport); }, "0"},
    {"SNES_NET_TRANSPORT", "lAN", [](const snes_netplay_config& c) { return num(c.transport); }, "0"},
    {"SNES_NET_TRANSPORT", "udp", [](const snes_netplay_config& c) { return num(c.transport); }, "0"},
};

TEST_F(ConsoleNetplayConfig, EachOverrideAsTable) {
  for (const EnvCase& k : kCases) {
    SCOPED_TRACE(std::string(k.var) + "=\"" + k.value + "\"");
    // The guard and the record are local to the pass, so each row starts from the defaults and
    // carries nothing into the next.
    EnvGuard g(k.var, k.value);
    snes_netplay_config c;
    snes_netplay_config_defaults(&c);
    snes_netplay_apply_env(&c);
    EXPECT_EQ(k.field(c), k.want);
  }
}

TEST_F(ConsoleNetplayConfig, ZeroNeverClearsEnabledAndUnknownTransportKeepsTheOldOne) {
  // Both fields start away from their default of 0, because from there a field left alone and a
  // field overwritten with 0 would look the same.
  cfg.enabled = 1;
  cfg.transport = 2;
  EnvGuard a("SNES_NETPLAY", "0");
  EnvGuard b("SNES_NET_TRANSPORT", "Lan");
  snes_netplay_apply_env(&cfg);
  EXPECT_EQ(cfg.enabled, 1);
  EXPECT_EQ(cfg.transport, 2);
}

TEST_F(ConsoleNetplayConfig, LongEndpointKeepsSixtyThreeCharacters) {
  // Of the 70 characters the last 7 are dropped, which leaves room for the terminator that the
  // std::string below relies on.
  const std::string peer(70, 'p');
  EnvGuard g("SNES_NET_PEER", peer.c_str());
  snes_netplay_apply_env(&cfg);
  EXPECT_EQ(std::string(cfg.peer), peer.substr(0, 63));
}

TEST_F(ConsoleNetplayConfig, ProfileRecordStoresAndSwitchesOff) {
  auto cb = [](uint32_t, uint32_t) { return 1; };
  snes_netplay_set_profile_caps(7, 1, 2, 3, 4, cb);
  const snes_netplay_profile_caps& p = snes_netplay_profile_caps_get();
  EXPECT_EQ(p.qualification, 7u);
  EXPECT_EQ(p.profiles[3], 4u);
  // The plus sign turns the captureless lambda into a plain function pointer, the type that the
  // record holds.
  EXPECT_EQ(p.settled, +cb);
  // The record is shared by the whole process, so this call also leaves it empty for later tests.
  snes_netplay_set_profile_caps(0, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(snes_netplay_profile_caps_get().qualification, 0u);
  EXPECT_EQ(snes_netplay_profile_caps_get().settled, nullptr);
}

}  // namespace
