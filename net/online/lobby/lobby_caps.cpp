// Match caps of the lobby client: the current record, its JSON writer and
// reader, the mod package arrays, and the host's codec for its own keys.
// Received objects are read by their own top-level members (RapidJSON), so
// a package name can never stand in for a caps key.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>

#include "net/online/host_ice.h"
#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_read.h"

// Turns match caps into JSON and back. Outgoing, hnet_lobby_set_match_caps stores the host's
// record, has hnet_lobby_append_match_caps_json build the text around the mod array and the
// codec's keys, and queues the message. Incoming, both parse routes end in caps_from_value, which
// fills in defaults, forces numbers into range and then calls the codec. The current record lives
// in the shared lobby state, while the codec and the ICE switch are file-wide and apply to every
// conversion.
typedef rapidjson::Value Val;

static HNetCapsCodec g_codec;
static int g_relay_via_ice = 1;  // process-wide, kept across connections

// Copies the codec struct, so the caller's own need not outlive the call, though whatever its user
// pointer refers to must. Null removes the codec, and both directions then handle the shared keys
// only.
void hnet_lobby_set_caps_codec(const HNetCapsCodec* codec) {
  if (codec) g_codec = *codec;
  else memset(&g_codec, 0, sizeof g_codec);
}

int hnet_lobby_set_relay_via_ice(int on) { return g_relay_via_ice = on ? 1 : 0; }
int hnet_lobby_relay_via_ice() { return g_relay_via_ice; }

const HNetMatchCaps* hnet_lobby_match_caps() { return &lobby_state()->caps; }

// Escapes into a scratch buffer large enough for every byte doubled.
static const char* esc(const char* text, char* out, size_t size) {
  hnet_lobby_json_escape(text, out, size);
  return out;
}

// Writes "key":[...] with no comma around it and returns its length. An empty list still gives
// text ("mod_plan":[] is 13 bytes), so 0 can only mean bad arguments or too little room.
size_t hnet_lobby_append_mod_pkg_array(char* out, size_t size, const char* key, const HNetModPackage* rows,
                                       int count) {
  if (!out || size < 8 || !key) return 0;
  int n = snprintf(out, size, "\"%s\":[", key);
  if (n < 0 || (size_t)n >= size) return 0;
  size_t len = (size_t)n;
  // Rows without an id or version are skipped, so the comma depends on rows written and not on the
  // index.
  int written = 0;
  for (int i = 0; i < count && rows; i++) {
    const HNetModPackage* r = &rows[i];
    if (!r->id[0] || !r->ver[0]) continue;
    char id[194], ver[66], name[130], files[386], missing[386];
    n = snprintf(out + len, size - len, "%s{\"id\":\"%s\",\"ver\":\"%s\",\"n\":\"%s\",\"f\":\"%s\"%s%s%s}",
                 written ? "," : "", esc(r->id, id, sizeof id), esc(r->ver, ver, sizeof ver),
                 esc(r->name, name, sizeof name), esc(r->files, files, sizeof files),
                 r->missing_files[0] ? ",\"nf\":\"" : "", esc(r->missing_files, missing, sizeof missing),
                 r->missing_files[0] ? "\"" : "");
    // snprintf returns the length it wanted, so this catches a row that was cut short. The whole
    // array is given up, since half a row would break the JSON.
    if (n < 0 || (size_t)n >= size - len) return 0;
    len += (size_t)n;
    written++;
  }
  // Room for the closing bracket and the terminating zero.
  if (len + 2 > size) return 0;
  out[len++] = ']';
  out[len] = 0;
  return len;
}

// Starts with a comma because the result is placed after another member of a message. Returns 0 if
// the record is not valid or any part does not fit.
size_t hnet_lobby_append_match_caps_json(char* out, size_t size, const HNetMatchCaps* caps) {
  if (!out || !caps || !caps->valid) return 0;
  char plan[4112];
  if (!hnet_lobby_append_mod_pkg_array(plan, sizeof plan, "mod_plan", caps->mod_plan, caps->mod_plan_count)) return 0;
  char engine[1024] = "";
  if (g_codec.write) {
    // The codec returns the length it wrote. Its text goes in straight after the rollback value,
    // so it must begin with a comma unless it is empty.
    int n = g_codec.write(caps, engine, sizeof engine, g_codec.user);
    if (n < 0 || n > 1023) {
      fprintf(stderr, "hnet_lobby: the engine's match caps keys did not fit; nothing was published\n");
      return 0;
    }
    engine[n] = 0;
  }
  char prediction[40] = "", variant[40] = "";
  // Zero values are left out; the reader takes a missing key as 0, so nothing is lost.
  if (caps->input_prediction > 0) snprintf(prediction, sizeof prediction, ",\"input_prediction\":%d", caps->input_prediction);
  if (caps->session_variant) snprintf(variant, sizeof variant, ",\"session_variant\":%d", (int)caps->session_variant);
  const char* relay = "";
  // The ICE route is announced from this process's own switch and ICE support, not from the
  // record's relay_via_ice. Each variant ends in a comma because rollback follows it.
  if (caps->relay_host)
    relay = g_relay_via_ice && hnet_host_ice_available() ? "\"relay\":\"host\",\"relay_via\":\"ice\"," : "\"relay\":\"host\",";
  char mod_set[1024], cosmetic[1024];
  int n = snprintf(out, size,
                   ",\"match_caps\":{\"v\":1,\"input_delay\":%d%s%s,\"force_turn\":%s,\"force_input_relay\":%s,%s"
                   "\"rollback\":%s%s,%s,\"mod_set\":\"%s\",\"mod_cosmetic_allow\":\"%s\"}",
                   caps->input_delay, prediction, variant, caps->force_turn ? "true" : "false",
                   caps->force_input_relay ? "true" : "false", relay, caps->rollback ? "true" : "false", engine, plan,
                   esc(caps->mod_set, mod_set, sizeof mod_set), esc(caps->mod_cosmetic_allow, cosmetic, sizeof cosmetic));
  if (n < 0 || (size_t)n >= size) return 0;
  if ((size_t)n > HNET_MATCH_CAPS_MAX_TEXT) {
    fprintf(stderr,
            "hnet_lobby: match caps are %d bytes with %d mod(s); the lobby server discards anything over 4096, so "
            "nothing was published -- reduce the enabled mod set\n",
            n, caps->mod_plan_count);
    return 0;
  }
  return (size_t)n;
}

// Measures an element as compact JSON, so spacing in the received message does not count towards
// the size limit.
static size_t serialized_size(const Val& v) {
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  v.Accept(w);
  return sb.GetSize();
}

// Fills rows from the start and returns how many were kept. The caller must provide space for
// HNET_MOD_PLAN_MAX rows.
int lobby_read_pkg_rows(const Val& obj, const char* key, HNetModPackage* rows) {
  if (!obj.IsObject()) return 0;
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd() || !it->value.IsArray()) return 0;
  int kept = 0;
  for (const Val& e : it->value.GetArray()) {
    if (!e.IsObject() || kept == HNET_MOD_PLAN_MAX) break;
    // An oversized row is skipped and the ones after it are still read.
    if (serialized_size(e) >= 1024) continue;
    HNetModPackage r;
    memset(&r, 0, sizeof r);
    lobby_read_str(e, "id", r.id, sizeof r.id);
    lobby_read_str(e, "ver", r.ver, sizeof r.ver);
    lobby_read_str(e, "n", r.name, sizeof r.name);
    lobby_read_str(e, "f", r.files, sizeof r.files);
    lobby_read_str(e, "nf", r.missing_files, sizeof r.missing_files);
    if (r.id[0] && r.ver[0]) rows[kept++] = r;
  }
  return kept;
}

int hnet_lobby_parse_mod_pkg_array(const char* message, const char* key, HNetModPackage* rows) {
  if (!message || !key || !rows) return 0;
  rapidjson::Document doc;
  doc.Parse(message);
  if (doc.HasParseError()) return 0;
  return lobby_read_pkg_rows(doc, key, rows);
}

// Only a JSON true counts; 1, "true" and a missing key all read as off.
static int flag_true(const Val& obj, const char* key) {
  auto it = obj.FindMember(key);
  return it != obj.MemberEnd() && it->value.IsTrue();
}

// Overwrites the whole record, so no value from an earlier one remains.
static void caps_from_value(const Val& obj, const char* text, HNetMatchCaps* caps) {
  memset(caps, 0, sizeof *caps);
  caps->input_delay = 6;
  caps->mod_plan_count = lobby_read_pkg_rows(obj, "mod_plan", caps->mod_plan);
  lobby_read_str(obj, "mod_set", caps->mod_set, sizeof caps->mod_set);
  lobby_read_str(obj, "mod_cosmetic_allow", caps->mod_cosmetic_allow, sizeof caps->mod_cosmetic_allow);
  int delay = lobby_read_int(obj, "input_delay", 6);
  // Keeps the delay within 2 to 20: 0 and 1 become 2, 25 becomes 20, and a missing key gives 6.
  caps->input_delay = delay <= 1 ? 2 : delay > 20 ? 20 : delay;
  int prediction = lobby_read_int(obj, "input_prediction", 0);
  // Allows 0 for off or 2 to 16: -3 becomes 0, 1 becomes 2 and 30 becomes 16.
  caps->input_prediction = prediction < 0 ? 0 : prediction == 1 ? 2 : prediction > 16 ? 16 : prediction;
  caps->session_variant = (uint32_t)lobby_read_int(obj, "session_variant", 0);
  caps->force_turn = flag_true(obj, "force_turn");
  caps->force_input_relay = flag_true(obj, "force_input_relay");
  auto rb = obj.FindMember("rollback");
  // The reverse of flag_true: rollback is on unless the key is an explicit false.
  caps->rollback = !(rb != obj.MemberEnd() && rb->value.IsFalse());
  char relay[12], via[12];
  lobby_read_str(obj, "relay", relay, sizeof relay);
  lobby_read_str(obj, "relay_via", via, sizeof via);
  caps->relay_host = strcmp(relay, "host") == 0;
  caps->relay_via_ice = strcmp(via, "ice") == 0;
  // Runs after the shared keys are read, so the codec can rely on them and its own fields are not
  // wiped by the memset above.
  if (g_codec.parse) g_codec.parse(text, caps, g_codec.user);
  caps->valid = 1;
}

// Always leaves a filled record when caps is given: null or malformed text is read as an empty
// object, which gives the defaults and still sets valid.
void hnet_lobby_parse_match_caps_object(const char* text, HNetMatchCaps* caps) {
  if (!caps) return;
  rapidjson::Document doc;
  if (text) doc.Parse(text);
  if (!text || doc.HasParseError() || !doc.IsObject()) doc.SetObject();
  caps_from_value(doc, text ? text : "{}", caps);
}

// Takes the match_caps member out of a whole server message. Each early return keeps the current
// record, so a message without caps does not clear it.
void hnet_lobby_ingest_match_caps(const char* message) {
  if (!message) return;
  rapidjson::Document doc;
  doc.Parse(message);
  if (doc.HasParseError() || !doc.IsObject()) return;
  auto it = doc.FindMember("match_caps");
  if (it == doc.MemberEnd() || !it->value.IsObject()) return;
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  it->value.Accept(w);
  if (sb.GetSize() > 4607) return;
  caps_from_value(it->value, sb.GetString(), &lobby_state()->caps);
}

// Only the host, in a room and after the handshake, may publish. A return of 0 means the message
// was queued, not that the server accepted it.
int hnet_lobby_set_match_caps(const HNetMatchCaps* caps) {
  HNetLobbyState* s = lobby_state();
  if (!hnet_lobby_connected() || !s->handshake || !s->in_room || !s->is_host || !caps || !caps->valid) return -1;
  // The local record changes here, before the text is built, and is not put back if a later step
  // fails.
  s->caps = *caps;
  char text[4160], message[4352];
  size_t n = hnet_lobby_append_match_caps_json(text, sizeof text, caps);
  if (!n) {
    fprintf(stderr, "hnet_lobby: match caps would not serialise for `%s` -- sending it without them\n", "set_match_caps");
    text[0] = 0;
  }
  // The caps text brings its own leading comma, so an empty text still leaves a well-formed
  // message.
  int m = snprintf(message, sizeof message, "{\"op\":\"set_match_caps\"%s}", text);
  if (m < 0 || (size_t)m >= sizeof message) return -1;
  lobby_queue_send(message);
  if (s->handshake) lobby_flush_pending();
  return 0;
}
