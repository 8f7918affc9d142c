// The console's match-caps codec, its caps record conversions, its lobby
// configuration and the wrappers over the lobby client.
#include "nethost/snes_lobby.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>

#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_room.h"

static_assert(sizeof(SnesCapsExt) <= sizeof(HNetMatchCaps::host_ext), "the console keys fit the host area");

static SnesCapsExt ext_of(const HNetMatchCaps* caps) {
  SnesCapsExt e;
  memcpy(&e, caps->host_ext, sizeof e);
  return e;
}

static void set_ext(HNetMatchCaps* caps, const SnesCapsExt& e) { memcpy(caps->host_ext, &e, sizeof e); }

int snes_caps_write(const HNetMatchCaps* caps, char* out, size_t size, void*) {
  if (!caps || !out) return -1;
  SnesCapsExt e = ext_of(caps);
  int n = snprintf(out, size, ",\"widescreen\":%s,\"widescreen_hud\":%s,\"ignore_aspect\":%s,\"ws_extra\":%d",
                   e.widescreen ? "true" : "false", e.widescreen_hud ? "true" : "false",
                   e.ignore_aspect ? "true" : "false", e.ws_extra);
  return n < 0 || (size_t)n >= size ? -1 : n;
}

static int read_bool(const rapidjson::Value& obj, const char* key, int def) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return def;
  return it->value.IsTrue() ? 1 : it->value.IsFalse() ? 0 : def;
}

// The object's own members only: a package row's text never stands in.
void snes_caps_parse(const char* text, HNetMatchCaps* caps, void*) {
  if (!caps) return;
  rapidjson::Document doc;
  if (text) doc.Parse(text);
  if (!text || doc.HasParseError() || !doc.IsObject()) doc.SetObject();
  SnesCapsExt e;
  e.widescreen = read_bool(doc, "widescreen", 0);
  e.widescreen_hud = read_bool(doc, "widescreen_hud", 1);
  e.ignore_aspect = read_bool(doc, "ignore_aspect", 0);
  auto it = doc.FindMember("ws_extra");
  int extra = it != doc.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
  e.ws_extra = extra < 0 ? 0 : extra;
  set_ext(caps, e);
}

static const HNetCapsCodec g_snes_codec = {snes_caps_write, snes_caps_parse, nullptr};

const HNetCapsCodec* snes_lobby_caps_codec() { return &g_snes_codec; }

// The fields both records share, by name.
template <class From, class To>
static void copy_shared(const From* c, To* out) {
  out->valid = c->valid;
  out->input_delay = c->input_delay;
  out->input_prediction = c->input_prediction;
  out->force_turn = c->force_turn;
  out->force_input_relay = c->force_input_relay;
  out->rollback = c->rollback;
  out->mod_plan_count = c->mod_plan_count;
  memcpy(out->mod_plan, c->mod_plan, sizeof out->mod_plan);
  memcpy(out->mod_set, c->mod_set, sizeof out->mod_set);
  memcpy(out->mod_cosmetic_allow, c->mod_cosmetic_allow, sizeof out->mod_cosmetic_allow);
}

void snes_lobby_caps_to_hnet(const SnesLobbyCaps* c, HNetMatchCaps* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (!c) return;
  copy_shared(c, out);
  set_ext(out, {c->widescreen, c->widescreen_hud, c->ignore_aspect, c->ws_extra});
}

void snes_lobby_caps_from_hnet(const HNetMatchCaps* c, SnesLobbyCaps* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (!c) return;
  copy_shared(c, out);
  SnesCapsExt e = ext_of(c);
  out->widescreen = e.widescreen;
  out->widescreen_hud = e.widescreen_hud;
  out->ignore_aspect = e.ignore_aspect;
  out->ws_extra = e.ws_extra;
}

void snes_lobby_configure() {
  static int configured;
  if (configured) return;
  configured = 1;
  // No game name: the host adapter sets it later.
  HNetLobbyConfig c = {nullptr, SNES_LOBBY_GAME_VERSION, "snes", 4, 0, "SNES_NET_"};
  hnet_lobby_configure(&c);
  hnet_lobby_set_caps_codec(&g_snes_codec);
}

const char* snes_lobby_default_url() {
  snes_lobby_configure();
  return hnet_lobby_default_url();
}

const SnesLobbyCaps* snes_lobby_match_caps() {
  static SnesLobbyCaps snapshot;
  snes_lobby_caps_from_hnet(hnet_lobby_match_caps(), &snapshot);
  return &snapshot;
}

int snes_lobby_connect(const char* url) {
  snes_lobby_configure();
  return hnet_lobby_connect(url);
}

void snes_lobby_set_game_identity(const char* game_name, const char* game_version) {
  snes_lobby_configure();
  hnet_lobby_set_game_identity(game_name, game_version && game_version[0] ? game_version : SNES_LOBBY_GAME_VERSION);
}

const char* snes_lobby_game_version() {
  snes_lobby_configure();
  return hnet_lobby_game_version();
}

int snes_lobby_version_filter_strict() {
  snes_lobby_configure();
  return hnet_lobby_version_filter_strict();
}

// A console record as the lobby's, or null for null.
static const HNetMatchCaps* converted(const SnesLobbyCaps* caps, HNetMatchCaps* scratch) {
  if (!caps) return nullptr;
  snes_lobby_caps_to_hnet(caps, scratch);
  return scratch;
}

int snes_lobby_create(const char* name, const char* game_name, const char* game_version, const char* password,
                      const char* host_bind, const SnesLobbyCaps* caps, int max_slots) {
  snes_lobby_configure();
  HNetMatchCaps scratch;
  return hnet_lobby_create(name, game_name, game_version, password, host_bind, converted(caps, &scratch), max_slots);
}

int snes_lobby_set_match_caps(const SnesLobbyCaps* caps) {
  HNetMatchCaps scratch;
  return hnet_lobby_set_match_caps(converted(caps, &scratch));
}

int snes_lobby_request_start(const SnesLobbyCaps* caps) {
  HNetMatchCaps scratch;
  return hnet_lobby_request_start(converted(caps, &scratch));
}
