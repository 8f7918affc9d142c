// Automatch (see the header). The probe datagram is 14 bytes: magic, type
// and nonce little-endian, four zero bytes; a reply counts when bytes 6-9
// carry the nonce back. The server's messages arrive through the
// dispatcher; the probe reply is read by the lobby pump.
#include "net/online/lobby/lobby_automatch.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_read.h"

namespace {

// Carries a player from the ruleset list through queueing and an offer to a room, all in the one
// record g_am. Calls from the program send a JSON request and mostly leave the state to the
// server's answer, which lobby_on_automatch hands to an on_ function. The latency probe runs
// beside this: probe_send opens a socket, lobby_automatch_pump collects the reply, and the result
// travels either inside the queue request or in a separate automatch_rtt message. The fingerprint
// must be set before queueing, and a ruleset list must have arrived if the caller names no
// ruleset.
typedef rapidjson::Value Val;

// The whole automatch record. The queue fields are cleared together by reset_queue_state, while
// the rulesets, probe, error text and fingerprint survive that.
struct Automatch {
  int32_t available;
  int32_t requested;
  HNetAutomatchRuleset rulesets[HNET_AUTOMATCH_RULESETS];
  int32_t count;
  int32_t state;
  char ticket[40];
  int32_t queued_secs;
  int32_t pool;
  char error[160];
  HNetAutomatchFound found;
  uint64_t deadline_ms;
  HNetAutomatchProbe probe;
  // Set once the server has been told the latency for this queue entry, so it is sent once
  // whichever of the probe reply and the queued answer comes first.
  int32_t rtt_reported;
  // Covers the gap between sending the queue request and the server's answer, while state does not
  // yet say queued.
  int32_t pending;
  int32_t room;
  char disc_fp[65];
};

// A zeroed record would claim socket 0 and a measured latency of 0 ms, so both start at -1.
Automatch g_am = [] {
  Automatch a{};
  a.probe.sock = -1;
  a.probe.rtt_ms = -1;
  a.probe.type = 200;
  return a;
}();

// Safe to call with no probe open. Clearing sent_ms is what allows probe_send to start another
// one; the measured rtt_ms stays.
void close_probe() {
  hnet_socket_t sock = (hnet_socket_t)g_am.probe.sock;
  if (g_am.probe.sock >= 0) hnet_os_socket_destroy(&sock);
  g_am.probe.sock = -1;
  g_am.probe.sent_ms = 0;
}

// Leaves the error text alone, so a failure can still be shown after the queue state is gone.
// Clearing rtt_reported makes the next queue entry report its latency again.
void reset_queue_state() {
  g_am.state = HNET_AUTOMATCH_IDLE;
  g_am.ticket[0] = 0;
  g_am.queued_secs = 0;
  g_am.pool = 0;
  g_am.rtt_reported = 0;
  g_am.pending = 0;
  memset(&g_am.found, 0, sizeof g_am.found);
}

void fail(const char* text) {
  g_am.state = HNET_AUTOMATCH_FAILED;
  lobby_copy_cut(g_am.error, sizeof g_am.error, text);
  fprintf(stderr, "hnet_lobby: automatch failed: %s\n", g_am.error);
}

void send_rtt() {
  char text[64];
  snprintf(text, sizeof text, "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", g_am.probe.rtt_ms);
  hnet_lobby_send_text(text);
  g_am.rtt_reported = 1;
}

// Starts a probe unless one is in flight or no usable endpoint is known. Each failure returns with
// sent_ms still 0, so a later call can try again.
void probe_send() {
  HNetAutomatchProbe* p = &g_am.probe;
  if (!p->host[0] || p->port <= 0 || p->port > 65535 || p->sent_ms) return;
  hnet_sockaddr_in to;
  if (hnet_os_resolve_sockaddr(p->host, (uint16_t)p->port, &to) != 0) return;
  hnet_socket_t sock = hnet_os_socket_create_dgram();
  if (!hnet_os_socket_valid(sock)) return;
  uint64_t now = hnet_os_monotonic_ms();
  // The nonce is derived from the clock, so that a reply to an earlier probe is not taken for this
  // one.
  uint32_t nonce = ((uint32_t)now * 0x9E3779B1u) ^ 0x9E3779B9u;
  uint16_t type = p->type ? p->type : 200;
  uint8_t d[14] = {};
  for (int i = 0; i < 4; i++) d[i] = (uint8_t)(p->magic >> (8 * i));
  d[4] = (uint8_t)type;
  d[5] = (uint8_t)(type >> 8);
  for (int i = 0; i < 4; i++) d[6 + i] = (uint8_t)(nonce >> (8 * i));
  if (hnet_os_set_nonblocking(sock) != 0 || hnet_os_sendto(sock, d, sizeof d, &to) != (int)sizeof d) {
    hnet_os_socket_destroy(&sock);
    return;
  }
  close_probe();
  p->sock = (int64_t)sock;
  p->nonce = nonce;
  // A sent_ms of 0 means no probe is in flight, so a clock reading of 0 is stored as 1.
  p->sent_ms = now ? now : 1;
}

// Splits the endpoint at its last colon: "probe.example:9000" gives the host "probe.example" and
// port 9000. A message without a usable endpoint keeps the earlier one.
void ingest_probe(const Val& m) {
  auto it = m.FindMember("probe");
  if (it == m.MemberEnd() || !it->value.IsObject()) return;
  const Val& o = it->value;
  char endpoint[160];
  lobby_read_str(o, "endpoint", endpoint, sizeof endpoint);
  const char* colon = strrchr(endpoint, ':');
  if (!colon || !colon[1]) return;
  size_t n = (size_t)(colon - endpoint);
  if (n > sizeof g_am.probe.host - 1) n = sizeof g_am.probe.host - 1;
  memcpy(g_am.probe.host, endpoint, n);
  g_am.probe.host[n] = 0;
  g_am.probe.port = atoi(colon + 1);
  g_am.probe.magic = (uint32_t)lobby_read_int(o, "magic", 0);
  g_am.probe.type = (uint16_t)lobby_read_int(o, "type", 200);
}

// Takes the pool size from the first title only, as the queue request names just one. No titles
// member keeps the last value; an empty list sets 0.
void first_pool(const Val& m) {
  auto it = m.FindMember("titles");
  if (it == m.MemberEnd()) return;
  g_am.pool = 0;
  if (!it->value.IsArray() || it->value.Empty()) return;
  g_am.pool = lobby_read_int(it->value[0], "pool", 0);
}

// Replaces the whole list. Clearing requested allows the next request to go out.
void on_rulesets(const Val& m) {
  g_am.available = 1;
  g_am.requested = 0;
  g_am.count = 0;
  ingest_probe(m);
  auto it = m.FindMember("rulesets");
  if (it != m.MemberEnd() && it->value.IsArray()) {
    for (const Val& o : it->value.GetArray()) {
      if (g_am.count >= HNET_AUTOMATCH_RULESETS) break;
      if (!o.IsObject()) continue;
      // The row is filled in place, but count moves on only if it has an id; otherwise the next
      // entry overwrites it.
      HNetAutomatchRuleset* r = &g_am.rulesets[g_am.count];
      memset(r, 0, sizeof *r);
      lobby_read_str(o, "id", r->id, sizeof r->id);
      lobby_read_str(o, "label", r->label, sizeof r->label);
      lobby_read_str(o, "caps_summary", r->caps_summary, sizeof r->caps_summary);
      lobby_read_str(o, "game_version", r->game_version, sizeof r->game_version);
      auto caps = o.FindMember("match_caps");
      if (caps != o.MemberEnd() && caps->value.IsObject()) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        caps->value.Accept(w);
        // Caps over 511 bytes are not parsed. The row stays listed with its caps zeroed, so their
        // valid flag is 0.
        if (sb.GetSize() <= 511) hnet_lobby_parse_match_caps_object(sb.GetString(), &r->match_caps);
      }
      if (r->id[0]) g_am.count++;
    }
  }
  fprintf(stderr, "hnet_lobby: automatch %d ruleset(s) for \"%s\"\n", g_am.count, hnet_lobby_game_name());
  // Probing as soon as the list arrives gives the reply time to come in before the player queues.
  if (g_am.count > 0 && g_am.probe.rtt_ms < 0) probe_send();
}

void on_queued(const Val& m) {
  g_am.state = HNET_AUTOMATCH_QUEUED;
  g_am.error[0] = 0;
  g_am.pending = 0;
  lobby_read_str(m, "ticket_id", g_am.ticket, sizeof g_am.ticket);
  g_am.queued_secs = 0;
  first_pool(m);
  ingest_probe(m);
  // A reply that came between the queue request and this answer was stored but not sent, because
  // the state was not yet queued; it is reported here. With no measurement yet, a probe is started
  // and the pump reports its result.
  if (g_am.probe.rtt_ms < 0)
    probe_send();
  else if (!g_am.rtt_reported)
    send_rtt();
  fprintf(stderr, "hnet_lobby: automatch queued (pool=%d)\n", g_am.pool);
}

void on_status(const Val& m) {
  // A status that arrives after an offer, a cancel or a failure must not touch the record.
  if (g_am.state != HNET_AUTOMATCH_QUEUED) return;
  g_am.queued_secs = lobby_read_int(m, "queued_secs", g_am.queued_secs);
  first_pool(m);
}

void on_found(const Val& m) {
  HNetAutomatchFound* f = &g_am.found;
  memset(f, 0, sizeof *f);
  lobby_read_str(m, "ticket_id", g_am.ticket, sizeof g_am.ticket);
  lobby_read_str(m, "opponent", f->opponent, sizeof f->opponent);
  lobby_read_str(m, "opponent_country", f->opponent_country, sizeof f->opponent_country);
  lobby_read_str(m, "ruleset_id", f->ruleset_id, sizeof f->ruleset_id);
  lobby_read_str(m, "label", f->label, sizeof f->label);
  f->est_rtt_ms = lobby_read_int(m, "est_rtt_ms", 0);
  f->accept_secs = lobby_read_int(m, "accept_secs", 15);
  g_am.state = HNET_AUTOMATCH_OFFERED;
  int secs = f->accept_secs > 0 ? f->accept_secs : 0;
  // The limit is kept as a local deadline, so the time left can be worked out at any moment: 15
  // seconds gives now + 15,000 ms. A negative value counts as 0.
  g_am.deadline_ms = hnet_os_monotonic_ms() + (uint64_t)secs * 1000;
  fprintf(stderr, "hnet_lobby: automatch found opponent=\"%s\" est_rtt=%d ms, %d s to answer\n", f->opponent,
          f->est_rtt_ms, f->accept_secs);
}

// The queue request's exemptions array into out; -1 when it passes 767 bytes.
int exemptions_array(const char* text, char* out, size_t size) {
  // Entries are separated by semicolons or newlines, and empty ones are skipped: "a;;b" becomes
  // ["a","b"].
  size_t at = 0;
  out[at++] = '[';
  const char* p = text ? text : "";
  int first = 1;
  while (*p) {
    size_t n = strcspn(p, ";\n");
    if (n >= 1 && n <= 159) {
      char piece[160], esc[330];
      memcpy(piece, p, n);
      piece[n] = 0;
      hnet_lobby_json_escape(piece, esc, sizeof esc);
      // Counts the escaped text, its two quotes and the comma before all but the first entry. The
      // tests below also reserve the closing bracket and, for the buffer, the terminating zero.
      size_t k = strlen(esc) + 2 + (first ? 0 : 1);
      if (at + k + 1 > 767 || at + k + 2 > size) return -1;
      if (!first) out[at++] = ',';
      out[at++] = '"';
      memcpy(out + at, esc, strlen(esc));
      at += strlen(esc);
      out[at++] = '"';
      first = 0;
    }
    p += n;
    if (*p) p++;
  }
  out[at++] = ']';
  out[at] = 0;
  return 0;
}

}  // namespace

// Accepts exactly 64 hex digits and stores them in lower case. The old value is cleared first, so
// a null or malformed text leaves no fingerprint and queueing is then refused.
void hnet_lobby_set_disc_fp(const char* text) {
  g_am.disc_fp[0] = 0;
  if (!text || strlen(text) != 64) return;
  char fp[65];
  for (int i = 0; i < 64; i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'F') c = (char)(c + 32);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return;
    fp[i] = c;
  }
  fp[64] = 0;
  memcpy(g_am.disc_fp, fp, sizeof fp);
  fprintf(stderr, "hnet_lobby: rom fingerprint %.16s... (disc_fp)\n", g_am.disc_fp);
}
const char* hnet_lobby_disc_fp() { return g_am.disc_fp; }

int hnet_lobby_automatch_request_rulesets() {
  const char* game = hnet_lobby_game_name();
  if (!game[0]) return -1;
  // One request at a time: a repeated call reports success without sending until the list arrives
  // or the record is reset.
  if (g_am.requested) return 0;
  char esc[136], text[200];
  hnet_lobby_json_escape(game, esc, sizeof esc);
  snprintf(text, sizeof text, "{\"op\":\"automatch_rulesets\",\"game_name\":\"%s\"}", esc);
  hnet_lobby_send_text(text);
  g_am.requested = 1;
  return 0;
}

int hnet_lobby_automatch_available() { return g_am.available && g_am.count > 0; }
int hnet_lobby_automatch_ruleset_count() { return g_am.count; }
int hnet_lobby_automatch_ruleset_get(int index, HNetAutomatchRuleset* out) {
  if (!out || index < 0 || index >= g_am.count) return 0;
  *out = g_am.rulesets[index];
  return 1;
}

// Returns 0 once the request is handed to the send path; the state turns to queued only when the
// server answers. A missing connection or an entry already queued or offered gives a plain -1,
// while a missing fingerprint or too many exemptions also sets the failed state and its text.
int hnet_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* mod_exemptions) {
  int connected = hnet_lobby_connected();
  const char* id = ruleset_id;
  if (!id || !id[0]) {
    if (g_am.count == 0 || !connected) return -1;
    // No id given means the first ruleset the server listed.
    id = g_am.rulesets[0].id;
  } else if (!connected) {
    return -1;
  }
  if (g_am.state == HNET_AUTOMATCH_QUEUED || g_am.state == HNET_AUTOMATCH_OFFERED) return -1;
  if (strlen(g_am.disc_fp) != 64) {
    fail("this build cannot fingerprint its ROM, so it cannot queue");
    return -1;
  }
  char exempt[800];
  if (exemptions_array(mod_exemptions, exempt, sizeof exempt) != 0) {
    fail("too many mod exemptions to declare");
    return -1;
  }
  // The request does not wait for this probe. A latency not known yet is left out here and follows
  // in its own message.
  if (g_am.probe.rtt_ms < 0) probe_send();
  char rtt[32] = "";
  if (g_am.probe.rtt_ms >= 0) snprintf(rtt, sizeof rtt, ",\"rtt_ms\":%d", g_am.probe.rtt_ms);
  const char* ice = hnet_lobby_relay_via_ice() && hnet_host_ice_available() ? ",\"ice_relay\":true" : "";
  char game[136], version[72], rid[104];
  static char text[2048];
  const char* v = hnet_lobby_game_version();
  hnet_lobby_json_escape(hnet_lobby_game_name(), game, sizeof game);
  hnet_lobby_json_escape(v[0] ? v : "dev", version, sizeof version);
  hnet_lobby_json_escape(id, rid, sizeof rid);
  snprintf(text, sizeof text,
           "{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":\"%s\",\"game_version\":\"%s\",\"disc_fp\":\"%s\","
           "\"ruleset_id\":\"%s\",\"max_slots\":%d}],\"mods_enabled\":%s,\"mod_exempt\":%s%s%s}",
           game, version, g_am.disc_fp, rid, hnet_lobby_automatch_seats(), mods_enabled ? "true" : "false", exempt,
           ice, rtt);
  hnet_lobby_send_text(text);
  g_am.error[0] = 0;
  g_am.pending = 1;
  // The latency went out with the request, so on_queued must not send it a second time.
  if (rtt[0]) g_am.rtt_reported = 1;
  return 0;
}

int hnet_lobby_automatch_cancel() {
  if (!hnet_lobby_connected()) return -1;
  hnet_lobby_send_text("{\"op\":\"automatch_cancel\"}");
  return 0;
}

// Only a standing offer can be answered. The state changes at once, without waiting for
// automatch_accept_ok, so a second call is refused.
int hnet_lobby_automatch_accept(int accept) {
  if (!hnet_lobby_connected() || g_am.state != HNET_AUTOMATCH_OFFERED) return -1;
  char ticket[96], text[192];
  hnet_lobby_json_escape(g_am.ticket, ticket, sizeof ticket);
  snprintf(text, sizeof text, "{\"op\":\"automatch_accept\",\"ticket_id\":\"%s\",\"accept\":%s}", ticket,
           accept ? "true" : "false");
  hnet_lobby_send_text(text);
  if (accept)
    g_am.state = HNET_AUTOMATCH_ACCEPTED;
  else
    reset_queue_state();
  return 0;
}

const char* hnet_lobby_automatch_error() { return g_am.error; }
int hnet_lobby_automatch_state() { return g_am.state; }
int hnet_lobby_automatch_queued_secs() { return g_am.queued_secs; }
int hnet_lobby_automatch_pool() { return g_am.pool; }
int hnet_lobby_automatch_room() { return g_am.room; }

int hnet_lobby_automatch_found_get(HNetAutomatchFound* out) {
  if (!out || g_am.state != HNET_AUTOMATCH_OFFERED) return 0;
  *out = g_am.found;
  uint64_t now = hnet_os_monotonic_ms();
  uint64_t left = g_am.deadline_ms > now ? g_am.deadline_ms - now : 0;
  // Replaces the server's figure with the time left, rounded up: 14,001 ms reads 15, and 0 appears
  // only when the deadline is reached.
  out->accept_secs = (int)((left + 999) / 1000);
  return 1;
}

void hnet_lobby_automatch_refuse_local(const char* text) { fail(text && text[0] ? text : "automatch failed"); }

const HNetAutomatchProbe* hnet_lobby_automatch_probe() { return &g_am.probe; }

// Returns everything but the fingerprint to its start values. The socket must be closed before the
// memset, which would lose its handle.
void hnet_lobby_automatch_reset() {
  close_probe();
  char fp[65];
  memcpy(fp, g_am.disc_fp, sizeof fp);
  memset(&g_am, 0, sizeof g_am);
  g_am.probe.sock = -1;
  g_am.probe.rtt_ms = -1;
  g_am.probe.type = 200;
  memcpy(g_am.disc_fp, fp, sizeof fp);
}

// The room mark and the idle state of a room's start and end.
void lobby_automatch_on_joined() {
  // Must be read before the reset below wipes the state: the room counts as an automatch room only
  // if an offer was standing or accepted.
  g_am.room = g_am.state == HNET_AUTOMATCH_OFFERED || g_am.state == HNET_AUTOMATCH_ACCEPTED;
  reset_queue_state();
}
void lobby_automatch_on_room_end() { reset_queue_state(); }
void hnet_lobby_automatch_set_state(int state) {
  if (state == HNET_AUTOMATCH_IDLE) {
    reset_queue_state();
    return;
  }
  g_am.state = state;
  g_am.error[0] = 0;
}

int lobby_automatch_active() {
  // The range test relies on queued, offered and accepted being consecutive values, 1 to 3.
  return g_am.pending || (g_am.state >= HNET_AUTOMATCH_QUEUED && g_am.state <= HNET_AUTOMATCH_ACCEPTED);
}

void lobby_automatch_fail(const char* text) {
  g_am.pending = 0;
  fail(text);
}

// An op not listed here changes nothing.
void lobby_on_automatch(const Val& m, const char* op) {
  if (strcmp(op, "automatch_rulesets_ok") == 0) {
    on_rulesets(m);
  } else if (strcmp(op, "automatch_queued") == 0) {
    on_queued(m);
  } else if (strcmp(op, "automatch_status") == 0) {
    on_status(m);
  } else if (strcmp(op, "automatch_found") == 0) {
    on_found(m);
  } else if (strcmp(op, "automatch_accept_ok") == 0) {
    // An answer without the accept member counts as accepted.
    if (lobby_read_bool(m, "accept", 1))
      g_am.state = HNET_AUTOMATCH_ACCEPTED;
    else
      reset_queue_state();
  } else if (strcmp(op, "automatch_requeue") == 0) {
    // The ticket and rtt_reported are kept, since the player goes on waiting in the same entry and
    // the latency has been dealt with.
    g_am.state = HNET_AUTOMATCH_QUEUED;
    memset(&g_am.found, 0, sizeof g_am.found);
    first_pool(m);
    fprintf(stderr, "hnet_lobby: automatch re-queued (the offer lapsed)\n");
  } else if (strcmp(op, "automatch_cancelled") == 0) {
    reset_queue_state();
  }
}

// The probe reply: every frame while a probe is in flight.
void lobby_automatch_pump(uint64_t now) {
  HNetAutomatchProbe* p = &g_am.probe;
  if (!p->sent_ms || p->sock < 0) return;
  hnet_socket_t sock = (hnet_socket_t)p->sock;
  // Drains the socket, so a stray datagram does not hold back the real reply until the next frame.
  // The loop ends at the first failed receive, including the one that finds nothing waiting.
  for (;;) {
    uint8_t d[64];
    hnet_sockaddr_in from;
    int32_t would_block = 0;
    int n = hnet_os_recvfrom(sock, d, sizeof d, &from, &would_block);
    if (n < 0) break;
    // The nonce ends at byte 9, so anything under 10 bytes cannot hold it.
    if (n < 10) continue;
    uint32_t nonce = (uint32_t)d[6] | ((uint32_t)d[7] << 8) | ((uint32_t)d[8] << 16) | ((uint32_t)d[9] << 24);
    if (nonce != p->nonce) continue;
    // The pump's now can be older than the moment of sending; that gives 0 instead of wrapping
    // round. The result is capped at 2,000 ms.
    uint64_t rtt = now > p->sent_ms ? now - p->sent_ms : 0;
    if (rtt > 2000) rtt = 2000;
    p->rtt_ms = (int)rtt;
    fprintf(stderr, "hnet_lobby: automatch probe %s:%d rtt=%d ms\n", p->host, p->port, p->rtt_ms);
    close_probe();
    // In any other state the value is only stored, for the next queue request or on_queued to pass
    // on.
    if (g_am.state == HNET_AUTOMATCH_QUEUED && !g_am.rtt_reported) send_rtt();
    return;
  }
  if (now - p->sent_ms > HNET_AUTOMATCH_PROBE_TIMEOUT_MS) {
    fprintf(stderr, "hnet_lobby: automatch probe timed out (%s:%d) -- queueing without a latency estimate\n", p->host,
            p->port);
    close_probe();
  }
}
