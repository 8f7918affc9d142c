// The console's match-caps codec and caps conversions, and its one-time
// lobby configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/online/lobby/lobby.h"
#include "nethost/snes_lobby.h"

namespace {

SnesCapsExt ext_of(const HNetMatchCaps& c) {
  SnesCapsExt e;
  memcpy(&e, c.host_ext, sizeof e);
  return e;
}

TEST(ConsoleCaps, ParseDefaultsAndClamps) {
  struct {
    const char* object;
    SnesCapsExt expect;
  } cases[] = {
      {"{}", {0, 1, 0, 0}},
      {"{\"widescreen\":true,\"ignore_aspect\":true,\"ws_extra\":48}", {1, 1, 1, 48}},
      {"{\"widescreen_hud\":false,\"ws_extra\":-3}", {0, 0, 0, 0}},
      {"{\"widescreen\":1,\"ws_extra\":\"9\"}", {0, 1, 0, 0}},  // not a boolean, not a number
      // A package row named like a key is not the object's own key.
      {"{\"mod_plan\":[{\"id\":\"a\",\"widescreen\":true}],\"ws_extra\":2}", {0, 1, 0, 2}},
      {"not json", {0, 1, 0, 0}},
  };
  for (auto& c : cases) {
    HNetMatchCaps caps = {};
    snes_caps_parse(c.object, &caps, nullptr);
    SnesCapsExt e = ext_of(caps);
    EXPECT_EQ(e.widescreen, c.expect.widescreen) << c.object;
    EXPECT_EQ(e.widescreen_hud, c.expect.widescreen_hud) << c.object;
    EXPECT_EQ(e.ignore_aspect, c.expect.ignore_aspect) << c.object;
    EXPECT_EQ(e.ws_extra, c.expect.ws_extra) << c.object;
  }
}

TEST(ConsoleCaps, WriteNeedsRoomForAllFourKeys) {
  HNetMatchCaps caps = {};
  SnesCapsExt e = {1, 0, 1, 32};
  memcpy(caps.host_ext, &e, sizeof e);
  const std::string want = ",\"widescreen\":true,\"widescreen_hud\":false,\"ignore_aspect\":true,\"ws_extra\":32";
  char out[128];
  EXPECT_EQ(snes_caps_write(&caps, out, sizeof out, nullptr), (int)want.size());
  EXPECT_EQ(out, want);
  EXPECT_EQ(snes_caps_write(&caps, out, want.size(), nullptr), -1);  // no room for the terminator
  EXPECT_EQ(snes_caps_write(&caps, out, 20, nullptr), -1);
  const HNetCapsCodec* codec = snes_lobby_caps_codec();
  EXPECT_EQ(codec->write, snes_caps_write);
  EXPECT_EQ(codec->parse, snes_caps_parse);
  EXPECT_EQ(codec->user, nullptr);
}

TEST(ConsoleCaps, ConversionsRoundTripTheConsoleRecord) {
  SnesLobbyCaps c = {};
  c.valid = 1;
  c.widescreen = 1;
  c.widescreen_hud = 1;
  c.ignore_aspect = 0;
  c.input_delay = 5;
  c.ws_extra = 64;
  c.force_turn = 1;
  c.force_input_relay = 1;
  c.rollback = 1;
  c.input_prediction = 4;
  c.mod_plan_count = 1;
  snprintf(c.mod_plan[0].id, sizeof c.mod_plan[0].id, "tex");
  snprintf(c.mod_plan[0].ver, sizeof c.mod_plan[0].ver, "2");
  snprintf(c.mod_set, sizeof c.mod_set, "set");
  snprintf(c.mod_cosmetic_allow, sizeof c.mod_cosmetic_allow, "skins");
  HNetMatchCaps h;
  snes_lobby_caps_to_hnet(&c, &h);
  EXPECT_EQ(h.relay_host, 0);
  EXPECT_EQ(h.session_variant, 0u);
  EXPECT_EQ(ext_of(h).ws_extra, 64);
  SnesLobbyCaps back;
  snes_lobby_caps_from_hnet(&h, &back);
  EXPECT_EQ(memcmp(&back, &c, sizeof c), 0);
  // The lobby's relay fields and session variant do not survive the trip.
  h.relay_host = 1;
  h.relay_via_ice = 1;
  h.session_variant = 9;
  snes_lobby_caps_from_hnet(&h, &back);
  HNetMatchCaps again;
  snes_lobby_caps_to_hnet(&back, &again);
  EXPECT_EQ(again.relay_host, 0);
  EXPECT_EQ(again.relay_via_ice, 0);
  EXPECT_EQ(again.session_variant, 0u);
  // Null sources give cleared records; null outputs are left alone.
  snes_lobby_caps_to_hnet(nullptr, &again);
  EXPECT_EQ(again.valid, 0);
  snes_lobby_caps_to_hnet(&c, nullptr);
  snes_lobby_caps_from_hnet(nullptr, &back);
  EXPECT_EQ(back.valid, 0);
}

TEST(ConsoleCaps, ConfigureOnceKeepsAGameNameSetInBetween) {
  snes_lobby_configure();
  EXPECT_STREQ(hnet_lobby_platform(), "snes");
  EXPECT_STREQ(snes_lobby_game_version(), SNES_LOBBY_GAME_VERSION);
  snes_lobby_set_game_identity("Sorvex Veloria", nullptr);
  snes_lobby_configure();
  EXPECT_STREQ(hnet_lobby_game_name(), "Sorvex Veloria");
  EXPECT_STREQ(hnet_lobby_game_version(), SNES_LOBBY_GAME_VERSION);
  // The snapshot reads the lobby client's current caps (none outside a room).
  const SnesLobbyCaps* now = snes_lobby_match_caps();
  EXPECT_EQ(now->valid, 0);
  EXPECT_EQ(now->input_delay, 6);
  // The lobby client is process-wide: put its codec and identity back.
  hnet_lobby_set_caps_codec(nullptr);
  hnet_lobby_set_game_identity("", "dev");
}

}  // namespace
