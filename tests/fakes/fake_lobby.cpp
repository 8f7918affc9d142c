// Fake lobby server: the serving threads, the upgrade, the room, the frame codec of
// the server side and the self-signed certificate.
#include "tests/fakes/fake_lobby.h"

#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "net/online/ws.h"
#include "platform/random.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// One accepted connection, owned by serve_client. A null ssl means plain TCP, and the helpers
// below choose their calls by it.
struct Conn {
  hnet_socket_t sock = HNET_INVALID_SOCKET;
  SSL* ssl = nullptr;
};

// Loops because one call may take only part of the bytes. The callers in this file ignore the
// result; the serving loop learns of a closed connection from conn_recv.
int conn_send_all(Conn* c, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    int n = c->ssl ? SSL_write(c->ssl, bytes.data() + off, (int)(bytes.size() - off))
                   : platform_tcp_send(c->sock, bytes.data() + off, (int)(bytes.size() - off), nullptr);
    if (n <= 0) return -1;
    off += (size_t)n;
  }
  return 0;
}

// Bytes read, 0 when nothing came within the socket's 10 ms limit, -1 closed.
int conn_recv(Conn* c, char* buf, int size) {
  if (c->ssl) {
    int n = SSL_read(c->ssl, buf, size);
    if (n > 0) return n;
    int err = SSL_get_error(c->ssl, n);
    // OpenSSL's error queue belongs to the thread, and a stale entry would distort the next
    // SSL_get_error. A read that ran into the time limit shows up as WANT_READ, which counts as no
    // data yet.
    ERR_clear_error();
    return err == SSL_ERROR_WANT_READ ? 0 : -1;
  }
  int wb = 0;
  int n = platform_tcp_recv(c->sock, buf, size, &wb);
  if (n < 0 && wb) return 0;
  return n <= 0 ? -1 : n;
}

void conn_close(Conn* c) {
  // SSL_set_fd leaves ownership of the descriptor with the caller, so SSL_free does not close it
  // and the socket needs its own close.
  if (c->ssl) SSL_free(c->ssl);
  c->ssl = nullptr;
  platform_socket_close(c->sock);
  c->sock = HNET_INVALID_SOCKET;
}

// Creates a self-signed P-256 certificate for one run. The certificate goes to a file in a new
// directory, where a client can load it; the private key stays in memory. The paths are stored
// early, so fake_lobby_stop can remove what a failed attempt left behind.
int make_certificate(FakeLobby* f) {
  char dir[] = "/tmp/fake_lobby_XXXXXX";
  if (!mkdtemp(dir)) return -1;
  f->cert_dir = dir;
  f->cert_path = f->cert_dir + "/cert.pem";
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) return -1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), (long)getpid());
  // Valid from one hour ago until one day ahead, so a clock that runs slightly behind still
  // accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)"fake lobby", -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate requires.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Only the loopback address: a client that asks for "localhost" must fail.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, f->cert_names.c_str());
  // Marked as a CA, so that a client can use the certificate itself as its trust anchor.
  X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
  X509_add_ext(cert, san, -1);
  X509_add_ext(cert, bc, -1);
  X509_EXTENSION_free(san);
  X509_EXTENSION_free(bc);
  X509_sign(cert, key, EVP_sha256());
  FILE* out = fopen(f->cert_path.c_str(), "w");
  if (!out) return -1;
  PEM_write_X509(out, cert);
  fclose(out);
  SSL_CTX* sctx = SSL_CTX_new(TLS_server_method());
  // The context takes its own references to the certificate and key, so both can be freed below.
  SSL_CTX_use_certificate(sctx, cert);
  SSL_CTX_use_PrivateKey(sctx, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  f->ssl_ctx = sctx;
  return 0;
}

// Starts at the first line break, which skips the request line. The name matches in either case
// and must be followed directly by a colon. Returns the text up to the line's end without leading
// spaces, or "" when the header is absent.
std::string header_value(const std::string& req, const char* name) {
  size_t n = strlen(name);
  for (size_t at = req.find("\r\n"); at != std::string::npos; at = req.find("\r\n", at + 2)) {
    if (strncasecmp(req.c_str() + at + 2, name, n) == 0 && req[at + 2 + n] == ':') {
      size_t v = req.find_first_not_of(' ', at + 3 + n);
      return req.substr(v, req.find("\r\n", v) - v);
    }
  }
  return "";
}

// Lowercase, high half first: the byte 0xAF becomes "af". The case matters, because expected_proof
// uses this text as a key.
std::string hex_of(const unsigned char* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

// The proof the client must send, computed apart from the client's code.
std::string expected_proof(const std::string& secret, const std::string& nonce) {
  unsigned char digest[32], mac[32];
  unsigned int len = 0;
  SHA256((const unsigned char*)secret.data(), secret.size(), digest);
  // The HMAC key is the 64-character hex text of the digest, not its 32 raw bytes. The message is
  // the nonce, and the result is again 64 hex characters.
  std::string key = hex_of(digest, 32);
  HMAC(EVP_sha256(), key.data(), (int)key.size(), (const unsigned char*)nonce.data(), nonce.size(), mac, &len);
  return hex_of(mac, len);
}

// Declared early because http_answer needs them before their definitions.
std::string json_str(const std::string& body, const char* key);
std::string esc(const std::string& text);

// One HTTP request of the sign-in side: the status and the reply body.
int http_answer(FakeLobby* f, const std::string& path, const std::string& body, std::string* reply) {
  std::lock_guard<std::mutex> lock(f->mu);
  FakeLobbyHttp& h = f->http;
  // Path and body are stored at the same index under one lock; fake_lobby_http_bodies relies on
  // that pairing.
  h.paths.push_back(path);
  h.bodies.push_back(body);
  auto it = h.script.find(path);
  // Scripted statuses are used up one per request and win over the built-in answers, which return
  // once the queue for the path is empty. The scripted body is shared by the statuses of that
  // path.
  if (it != h.script.end() && !it->second.empty()) {
    int status = it->second.front();
    it->second.pop_front();
    *reply = h.script_body[path];
    return status;
  }
  const std::string id = "\"player_id\":" + esc(h.player_id);
  if (path == "/auth/challenge") {
    *reply = "{\"nonce\":" + esc(h.nonce) + "}";
    return 200;
  }
  if (path == "/auth/session" || path == "/auth/handle" || path == "/auth/secret/revoke") {
    // The three routes share this check: player id, nonce and proof must all match, otherwise the
    // reply is 401 and nothing changes.
    if (json_str(body, "player_id") != h.player_id || json_str(body, "nonce") != h.nonce ||
        json_str(body, "proof") != expected_proof(h.secret, h.nonce)) {
      *reply = "{\"error\":\"bad proof\"}";
      return 401;
    }
    // The handle is stored before the reply is built, so the reply already carries the new one.
    if (path == "/auth/handle") h.handle = json_str(body, "handle");
    *reply = "{\"session\":" + esc(h.session) + ",\"handle\":" + esc(h.handle) +
             ",\"discord_username\":\"rin#0001\"," + id + "}";
    return 200;
  }
  if (path == "/auth/discord/start") {
    if (h.start_unavailable) return 503;
    *reply = "{\"url\":" + esc(h.start_url) + ",\"code\":\"code-42\"}";
    return 200;
  }
  if (path == "/auth/discord/poll") {
    // Counts down one per poll: with poll_pending at 2 the client gets 202, 202 and then 200.
    if (h.poll_pending > 0) {
      h.poll_pending--;
      *reply = "{\"status\":\"pending\"}";
      return 202;
    }
    *reply = "{\"session\":" + esc(h.session) + ",\"handle\":" + esc(h.handle) +
             ",\"discord_username\":\"rin#0001\"";
    // The player id goes out only together with the secret; without this flag the reply holds just
    // the session, the handle and the user name.
    if (h.poll_reply_secret) *reply += ",\"rqeijlv_ewpish\":" + esc(h.secret) + "," + id;
    *reply += "}";
    return 200;
  }
  // An unknown path gets 404 with an empty body, since reply was not touched.
  return 404;
}

const char* http_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 503: return "Service Unavailable";
    // A script may name any status, so codes outside this list still get a reason phrase.
    default: return "Error";
  }
}

// A POST: reads its body, answers, and the caller closes.
void serve_http(FakeLobby* f, Conn* c, const std::string& req, std::string body) {
  // A missing Content-Length gives 0, so no further bytes are awaited. The body argument already
  // holds what arrived together with the headers.
  size_t want = (size_t)atoi(header_value(req, "Content-Length").c_str());
  char buf[4096];
  while (body.size() < want && !f->stop) {
    // A result of 0 appends nothing and returns to the loop condition, which lets a stop end the
    // wait.
    int n = conn_recv(c, buf, sizeof buf);
    if (n < 0) return;
    body.append(buf, (size_t)n);
  }
  // The path starts after the five characters of "POST ". In "POST /auth/challenge HTTP/1.1" the
  // next space is at 20, so 15 characters are taken.
  std::string path = req.substr(5, req.find(' ', 5) - 5);
  std::string reply;
  int status = http_answer(f, path, body.substr(0, want), &reply);
  conn_send_all(c, "HTTP/1.1 " + std::to_string(status) + " " + http_reason(status) +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply.size()) +
                       "\r\nConnection: close\r\n\r\n" + reply);
}

// Returns 0 only when the connection has become a WebSocket. A POST is answered here too but
// returns -1, so that the caller closes it. Bytes behind the headers go into after, because they
// may already hold the client's first frame.
int upgrade(FakeLobby* f, Conn* c, FakeLobbyClient* me, std::string* after) {
  std::string req;
  char buf[4096];
  while (req.find("\r\n\r\n") == std::string::npos) {
    // Checked on each pass, and conn_recv returns after at most about 10 ms, so a silent client
    // cannot hold up a stop or reset.
    if (f->stop || f->close_now || f->reset_now) return -1;
    int n = conn_recv(c, buf, sizeof buf);
    // The size limit ends a request whose headers do not finish.
    if (n < 0 || req.size() > 8192) return -1;
    req.append(buf, (size_t)n);
  }
  *after = req.substr(req.find("\r\n\r\n") + 4);
  if (req.rfind("POST ", 0) == 0) {
    serve_http(f, c, req, *after);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(f->mu);
    // Recorded before the upgrade mode is looked at, so refused attempts are listed as well. The 4
    // skips "GET ".
    f->upgrade_paths.push_back(req.substr(4, req.find(' ', 4) - 4));
  }
  if (f->upgrade == FAKE_LOBBY_UPGRADE_REFUSE) {
    conn_send_all(c, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return -1;
  }
  std::string key = header_value(req, "Sec-WebSocket-Key");
  // The accept value is then computed from a different key, so a client that verifies it must
  // reject the reply.
  if (f->upgrade == FAKE_LOBBY_UPGRADE_WRONG_KEY) key = "AAAAAAAAAAAAAAAAAAAAAA==";
  // A SHA-1 digest is 28 characters in base64, plus the terminator.
  char accept[29] = "";
  hnet_ws_accept_key(key.c_str(), accept);
  std::string reply = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n") +
                      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
  char welcome[96];
  snprintf(welcome, sizeof welcome, "{\"op\":\"welcome\",\"player_id\":\"%s\"}", me->player_id.c_str());
  std::string first = f->send_welcome ? fake_lobby_text_frame(welcome) : std::string();
  // Three writes with pauses: "HTTP/1.1 1", then everything up to the last two bytes, then the
  // closing line break together with the welcome. The client has to join partial headers and keep
  // the frame that follows them.
  if (f->upgrade == FAKE_LOBBY_UPGRADE_SPLIT) {
    conn_send_all(c, reply.substr(0, 10));
    usleep(20000);
    conn_send_all(c, reply.substr(10, reply.size() - 12));
    usleep(20000);
    conn_send_all(c, reply.substr(reply.size() - 2) + first);
  } else {
    // The welcome rides in the same write as the reply.
    conn_send_all(c, reply + first);
  }
  // Counts replies sent, including those with a wrong accept value.
  f->handshakes++;
  return 0;
}

// One client message frame (masked, as clients must); -1 when broken.
int take_frame(std::string* in, std::string* text, int* opcode) {
  // Returns 0 while the frame is incomplete and leaves the buffer as it is, so the caller can
  // append more bytes and try again. Returns 1 when one frame was taken off the front.
  if (in->size() < 2) return 0;
  const uint8_t* p = (const uint8_t*)in->data();
  size_t len = p[1] & 0x7f, head = 2;
  // The 64-bit length form is treated as broken.
  if (len == 127) return -1;
  // 126 announces a 16-bit length, high byte first: 0x01 0x2C means 300.
  if (len == 126) {
    if (in->size() < 4) return 0;
    len = ((size_t)p[2] << 8) | p[3];
    head = 4;
  }
  int masked = (p[1] & 0x80) != 0;
  // The mask key is the last four bytes of the header. A short masked frame has a head of 6 and
  // its key at p[2] to p[5], applied in turn to the payload.
  if (masked) head += 4;
  if (in->size() < head + len) return 0;
  text->assign(in->data() + head, len);
  if (masked)
    for (size_t i = 0; i < len; i++) (*text)[i] ^= (char)p[head - 4 + (i & 3)];
  *opcode = p[0] & 0x0f;
  // This invalidates p, so the opcode and payload must have been read before.
  in->erase(0, head + len);
  return masked ? 1 : -1;
}

typedef rapidjson::Value Val;

// The result includes the surrounding quotes, so callers insert it into JSON without adding their
// own.
std::string esc(const std::string& text) {
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  w.String(text.c_str(), (rapidjson::SizeType)text.size());
  return sb.GetString();
}

// A missing key and a value of another type both give "", so callers need no separate check.
std::string str_of(const Val& m, const char* key) {
  auto it = m.FindMember(key);
  return it != m.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                     : std::string();
}

// Invalid JSON also gives "", which is how a malformed sign-in body ends up at the 401.
std::string json_str(const std::string& body, const char* key) {
  rapidjson::Document m;
  m.Parse(body.c_str(), body.size());
  return !m.HasParseError() && m.IsObject() ? str_of(m, key) : std::string();
}

// A number with a fraction or outside the int range counts as missing and gives the default.
int int_of(const Val& m, const char* key, int def) {
  auto it = m.FindMember(key);
  return it != m.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : def;
}

int bool_of(const Val& m, const char* key) {
  auto it = m.FindMember(key);
  return it != m.MemberEnd() && it->value.IsTrue();
}

// Serializes the object again as compact text. "" stands for absent, and room_keys then leaves
// match_caps out.
std::string object_of(const Val& m, const char* key) {
  auto it = m.FindMember(key);
  if (it == m.MemberEnd() || !it->value.IsObject()) return "";
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  it->value.Accept(w);
  return sb.GetString();
}

// The address a member's bind is reached at: the wildcard is loopback here.
std::string endpoint_of(const std::string& bind) {
  if (bind.rfind("0.0.0.0:", 0) == 0) return "127.0.0.1:" + bind.substr(8);
  return bind;
}

// Everything below runs under f->mu.
void push(FakeLobbyClient* c, const std::string& json) {
  // Accepts null, so a failed by_id lookup can be passed straight in. This only queues the frame;
  // the client's own serving thread sends it later.
  if (c && !c->gone) c->outbox.push_back(fake_lobby_text_frame(json));
}

// Skips clients that have disconnected, whose entries stay in the list.
FakeLobbyClient* by_id(FakeLobby* f, const std::string& player_id) {
  for (auto& c : f->clients)
    if (!c.gone && c.player_id == player_id) return &c;
  return nullptr;
}

// Players and spectators share one range of slot numbers, so a hit may be either.
FakeLobbyClient* at_slot(FakeLobby* f, int slot) {
  for (auto& c : f->clients)
    if (!c.gone && c.in_room && c.slot == slot) return &c;
  return nullptr;
}

std::vector<FakeLobbyClient*> members(FakeLobby* f) {
  std::vector<FakeLobbyClient*> out;
  for (auto& c : f->clients)
    if (!c.gone && c.in_room) out.push_back(&c);
  return out;
}

// Spectators do not count, and a single ready player is not enough: at least two are needed.
int all_ready(FakeLobby* f) {
  int players = 0;
  for (FakeLobbyClient* c : members(f)) {
    if (c->spectator) continue;
    if (!c->ready) return 0;
    players++;
  }
  return players >= 2;
}

// The spectators argument must be exactly 0 or 1, since it is compared with the flag. Rows follow
// the client list, not the slot numbers.
std::string member_rows(FakeLobby* f, int spectators) {
  std::string out;
  for (FakeLobbyClient* c : members(f)) {
    if (c->spectator != spectators) continue;
    if (!out.empty()) out += ",";
    out += "{\"slot\":" + std::to_string(c->slot) + ",\"player_id\":" + esc(c->player_id) +
           ",\"display_name\":" + esc(c->name) + ",\"ready\":" + (c->ready ? "true" : "false") +
           ",\"country\":\"\",\"path\":\"\"}";
  }
  return "[" + out + "]";
}

// A room's session id: random and never 0, as a real server's would be, so
// that the client is seen to take the id as it is sent, all 32 bits of it.
uint32_t fresh_session() {
  const uint32_t id = platform_random_u32();
  return id ? id : 1;
}

// The room's keys as one member sees them; the member rows come first.
std::string room_keys(FakeLobby* f, FakeLobbyClient* to, int with_slots) {
  // The host can be null here; its endpoint is then sent as "". Each key below starts with a
  // comma, so the result must follow an existing member of the object.
  FakeLobbyClient* host = by_id(f, f->room_host);
  int players = 0, spectators = 0;
  FakeLobbyClient* first_guest = nullptr;
  for (FakeLobbyClient* c : members(f)) {
    (c->spectator ? spectators : players)++;
    if (!first_guest && c != host && !c->spectator) first_guest = c;
  }
  // The host hears of its first guest, a guest of itself.
  FakeLobbyClient* guest = to == host ? first_guest : to;
  std::string keys;
  if (with_slots) keys += ",\"slots\":" + member_rows(f, 0) + ",\"spectators\":" + member_rows(f, 1);
  keys += ",\"lobby_id\":" + esc(f->room_id) + ",\"session_id\":" + std::to_string(f->room_session) +
          ",\"local_slot\":" + std::to_string(to->slot) +
          ",\"host_endpoint\":" + esc(host ? endpoint_of(host->bind) : "") +
          ",\"guest_endpoint\":" + esc(guest ? endpoint_of(guest->bind) : "") +
          ",\"host_player_id\":" + esc(f->room_host) + ",\"player_count\":" + std::to_string(players) +
          ",\"max_slots\":" + std::to_string(f->room_max_slots) + ",\"all_ready\":" + (all_ready(f) ? "true" : "false") +
          ",\"allow_spectators\":" + (f->room_allow_spectators ? "true" : "false") +
          ",\"max_spectators\":4,\"spectator_count\":" + std::to_string(spectators) +
          ",\"spectator_slot_base\":" + std::to_string(f->script.spectator_slot_base) + ",\"spectator_relay_base\":0";
  // The caps are already JSON text and go in without quoting.
  if (!f->room_caps.empty()) keys += ",\"match_caps\":" + f->room_caps;
  return keys;
}

// The message is built anew for each member, because local_slot and guest_endpoint depend on the
// receiver.
void update_all(FakeLobby* f) {
  for (FakeLobbyClient* c : members(f)) push(c, "{\"op\":\"lobby_update\"" + room_keys(f, c, 1) + "}");
}

// Takes one member out; op tells that member why, "left" or "kicked". When the host goes, the room
// closes for the rest, otherwise they get an update.
void leave_room(FakeLobby* f, FakeLobbyClient* c, const char* op) {
  if (!c->in_room) return;
  // Cleared before members() is called, so the leaver gets neither the close message nor the
  // update.
  c->in_room = 0;
  c->ready = 0;
  push(c, std::string("{\"op\":\"") + op + "\"}");
  if (c->player_id == f->room_host) {
    for (FakeLobbyClient* m : members(f)) {
      m->in_room = 0;
      push(m, "{\"op\":\"lobby_closed\"}");
    }
    // With an empty id, later joins are answered with no_such_lobby.
    f->room_id.clear();
    return;
  }
  update_all(f);
}

// The upper bound is exclusive; -1 means that no slot is free.
int first_free(FakeLobby* f, int from, int to) {
  for (int slot = from; slot < to; slot++)
    if (!at_slot(f, slot)) return slot;
  return -1;
}

void on_join(FakeLobby* f, FakeLobbyClient* c, const Val& m) {
  // The check for an empty id is needed because a join without lobby_id would otherwise match a
  // closed room.
  if (f->room_id.empty() || str_of(m, "lobby_id") != f->room_id) {
    push(c, "{\"op\":\"error\",\"code\":\"no_such_lobby\"}");
    return;
  }
  int slot = first_free(f, 0, f->room_max_slots), spectator = 0;
  // Player slots come first. Only when they are full, and the room allows it, are the four
  // spectator slots from spectator_slot_base on tried.
  if (slot < 0 && f->room_allow_spectators) {
    slot = first_free(f, f->script.spectator_slot_base, f->script.spectator_slot_base + 4);
    spectator = 1;
  }
  if (slot < 0) {
    push(c, "{\"op\":\"error\",\"code\":\"lobby_full\"}");
    return;
  }
  // The newcomer is entered before the keys are built, so its own reply already lists and counts
  // it.
  c->in_room = 1;
  c->slot = slot;
  c->spectator = spectator;
  c->ready = 0;
  c->bind = str_of(m, "guest_bind");
  push(c, "{\"op\":\"joined\"" + room_keys(f, c, 1) + "}");
  for (FakeLobbyClient* o : members(f))
    if (o != c) push(o, "{\"op\":\"lobby_update\"" + room_keys(f, o, 1) + "}");
}

void on_launch(FakeLobby* f) {
  const FakeLobbyScript& sc = f->script;
  // Scripted launch caps stand in for the room's own (one match_caps key).
  const std::string room_caps = f->room_caps;
  if (!sc.launch_caps.empty()) f->room_caps = sc.launch_caps;
  for (FakeLobbyClient* c : members(f)) {
    std::string keys = room_keys(f, c, 1);
    std::string json = "{\"op\":\"launch\"" + keys + ",\"relay_endpoint\":" + esc(sc.relay_endpoint) +
                       ",\"transport\":" + esc(sc.transport) + ",\"host_spectates\":" +
                       (sc.host_spectates ? "true" : "false");
    if (!sc.relay_via.empty()) json += ",\"relay_via\":" + esc(sc.relay_via);
    push(c, json + "}");
  }
  // Puts the room's own caps back, so later updates do not show the scripted ones.
  f->room_caps = room_caps;
}

// An empty to_player_id goes to the room's host, or, when the host itself
// sent it (its ICE offer, a ping answer), to the room's other players: a
// sender never hears its own signal back.
void forward_signal(FakeLobby* f, FakeLobbyClient* c, const Val& m, const std::string& op) {
  std::string to = str_of(m, "to_player_id");
  std::vector<FakeLobbyClient*> targets;
  // A named receiver gets the message directly. A probe_signal from the host without a receiver
  // reaches nobody, since only "signal" fans out to the other members.
  if (!to.empty() || c->player_id != f->room_host) {
    if (FakeLobbyClient* t = by_id(f, to.empty() ? f->room_host : to)) targets.push_back(t);
  } else if (op == "signal") {
    for (FakeLobbyClient* o : members(f))
      if (o != c) targets.push_back(o);
  }
  // Rebuilt from known fields, with the sender taken from the connection rather than from the
  // message.
  const std::string json = "{\"op\":\"" + op + "\",\"lobby_id\":" + esc(str_of(m, "lobby_id")) +
                           ",\"type\":" + std::to_string(int_of(m, "type", 0)) + ",\"flag\":" +
                           std::to_string(int_of(m, "flag", 0)) + ",\"text\":" + esc(str_of(m, "text")) +
                           ",\"from_player_id\":" + esc(c->player_id) + "}";
  for (FakeLobbyClient* t : targets) push(t, json);
}

// Applies one client message to the room. Text that is not a JSON object changes nothing, though
// serve has already recorded it. Replies are only queued here.
void answer(FakeLobby* f, FakeLobbyClient* c, const std::string& json) {
  rapidjson::Document m;
  m.Parse(json.c_str(), json.size());
  if (m.HasParseError() || !m.IsObject()) return;
  std::string op = str_of(m, "op");
  int is_host = c->in_room && c->player_id == f->room_host;
  if (op == "ping" && f->answer_ping) push(c, "{\"op\":\"pong\"}");
  if (op == "hello") c->name = str_of(m, "display_name");
  // A script for "list" replaces the built-in answer; for other ops the scripted replies are added
  // to the built-in handling.
  if (op == "list" && !f->replies.count("list")) push(c, "{\"op\":\"lobby_list\",\"players\":[],\"lobbies\":[]}");
  auto scripted = f->replies.find(op);
  if (scripted != f->replies.end())
    for (const std::string& r : scripted->second) push(c, r);
  if (op == "server_chat") {
    std::string line = "{\"op\":\"server_chat\",\"text\":" + esc(str_of(m, "text")) + ",\"from_player_id\":" +
                       esc(c->player_id) + ",\"from\":" + esc(c->name) + ",\"mid\":\"m" +
                       std::to_string(++f->chat_mid) + "\"}";
    // Goes to clients outside the room as well, and back to the sender.
    for (auto& o : f->clients) push(&o, line);
  }
  if (op == "get_turn_credentials")
    push(c, "{\"op\":\"turn_credentials\",\"ok\":true,\"stun_host\":" + esc(f->script.stun_host) +
                ",\"stun_port\":" + std::to_string(f->script.stun_port) +
                ",\"turn_host\":\"127.0.0.1\",\"turn_port\":" + std::to_string(f->script.turn_port) +
                ",\"username\":" + esc(f->script.turn_user) + ",\"password\":" + esc(f->script.turn_password) +
                ",\"ttl_secs\":" +
                std::to_string(f->script.ttl_secs) + "}");
  if (op == "create") {
    // There is only one room at a time. A new one drops the previous members without telling them.
    for (FakeLobbyClient* o : members(f)) o->in_room = 0;
    f->room_id = "lobby-" + std::to_string(c->id);
    f->room_session = fresh_session();
    f->room_host = c->player_id;
    f->room_max_slots = int_of(m, "max_slots", 2);
    f->room_allow_spectators = bool_of(m, "allow_spectators");
    f->room_caps = object_of(m, "match_caps");
    c->in_room = 1;
    c->slot = 0;
    c->spectator = 0;
    c->ready = 0;
    c->bind = str_of(m, "host_bind");
    // Without a display_name the name from an earlier hello is kept.
    if (!str_of(m, "display_name").empty()) c->name = str_of(m, "display_name");
    push(c, "{\"op\":\"created\"" + room_keys(f, c, f->script.created_slots) + "}");
  }
  if (op == "join") on_join(f, c, m);
  // A probe's signal reaches the listed room's host; a host's answer its prober.
  if (op == "probe_signal") forward_signal(f, c, m, op);
  // The ops below need membership; from anyone outside the room they are ignored.
  if (!c->in_room) return;
  if (op == "set_ready") {
    c->ready = bool_of(m, "ready");
    update_all(f);
  }
  if (op == "leave") leave_room(f, c, "left");
  if (op == "kick" && is_host) {
    FakeLobbyClient* t = at_slot(f, int_of(m, "slot", -1));
    // The host cannot kick itself, which would close the room.
    if (t && t != c) leave_room(f, t, "kicked");
  }
  if ((op == "move" && is_host) || op == "seat_move") {
    // A move by the host names the slot to be moved, while seat_move acts on the sender's own
    // seat.
    FakeLobbyClient* who = op == "move" ? at_slot(f, int_of(m, "from_slot", -1)) : c;
    int to = int_of(m, "to_slot", -1);
    // The target must be free. A missing to_slot reads as -1 and is refused.
    if (who && to >= 0 && !at_slot(f, to)) {
      who->slot = to;
      // The role follows from the slot number: from spectator_slot_base on, the member is a
      // spectator.
      who->spectator = to >= f->script.spectator_slot_base;
      update_all(f);
    }
  }
  if (op == "seat_swap_request") {
    // The request is only passed on and not stored, so the answer has to name the asker.
    FakeLobbyClient* t = at_slot(f, int_of(m, "target_slot", -1));
    if (t && t != c)
      push(t, "{\"op\":\"seat_swap_ask\",\"asker_player_id\":" + esc(c->player_id) + ",\"asker_name\":" + esc(c->name) +
                  ",\"from_slot\":" + std::to_string(c->slot) + "}");
  }
  if (op == "seat_swap_answer") {
    FakeLobbyClient* asker = by_id(f, str_of(m, "asker_player_id"));
    // The asker may have left between the request and the answer.
    if (asker && asker->in_room) {
      int accept = bool_of(m, "accept");
      if (accept) std::swap(asker->slot, c->slot);
      push(asker, std::string("{\"op\":\"seat_swap_result\",\"accept\":") + (accept ? "true" : "false") + "}");
      if (accept) update_all(f);
    }
  }
  if (op == "set_match_caps" && is_host) {
    f->room_caps = object_of(m, "match_caps");
    update_all(f);
  }
  if (op == "start" && is_host) {
    // Caps sent with the start replace the room's own and stay in force afterwards.
    if (!object_of(m, "match_caps").empty()) f->room_caps = object_of(m, "match_caps");
    on_launch(f);
  }
  if (op == "signal") forward_signal(f, c, m, op);
  if (op == "chat") {
    std::string line = "{\"op\":\"chat\",\"text\":" + esc(str_of(m, "text")) + ",\"from_player_id\":" +
                       esc(c->player_id) + ",\"from\":" + esc(c->name) + ",\"mid\":\"m" +
                       std::to_string(++f->chat_mid) + "\"}";
    for (FakeLobbyClient* o : members(f)) push(o, line);
  }
}

// Runs one WebSocket client: take what is queued, send it, read, answer. Answers queued in one
// pass go out in the next, which is why the short read limit matters.
void serve(FakeLobby* f, Conn* c, FakeLobbyClient* me) {
  std::string after;
  if (upgrade(f, c, me, &after) != 0) return;
  // Bytes that came along with the upgrade request are parsed first.
  std::string in = after;
  char buf[4096];
  while (!f->stop && !f->close_now && !f->reset_now) {
    std::vector<std::string> out;
    {
      std::lock_guard<std::mutex> lock(f->mu);
      // The queue is taken under the lock but sent without it, so a slow client does not block the
      // other threads.
      out.swap(me->outbox);
      // Raw bytes go only to the newest connection, whose id equals the connection count.
      if (me->id == f->connections.load()) {
        out.insert(out.end(), f->raw_out.begin(), f->raw_out.end());
        f->raw_out.clear();
      }
      // Counts messages taken from a queue but not yet written; an empty queue alone does not mean
      // that they were sent.
      f->in_flight += (int)out.size();
    }
    for (auto& bytes : out) conn_send_all(c, bytes);
    if (!out.empty()) {
      std::lock_guard<std::mutex> lock(f->mu);
      f->in_flight -= (int)out.size();
    }
    if (f->stop_reading) {
      // Sending continues while input is left unread. The pause stands in for the read limit,
      // without which this loop would spin.
      usleep(5000);
      continue;
    }
    int n = conn_recv(c, buf, sizeof buf);
    if (n < 0) return;
    in.append(buf, (size_t)n);
    std::string text;
    int opcode = 0, rc;
    // One read may hold several frames, or only part of one; an unfinished rest stays in the
    // buffer.
    while ((rc = take_frame(&in, &text, &opcode)) == 1) {
      if (opcode != 1) {
        // Frames other than text are counted but not answered: a ping gets no pong and a close is
        // not echoed.
        f->control_frames++;
        if (opcode == 8 && text.size() >= 2) {
          std::lock_guard<std::mutex> lock(f->mu);
          // The close code is two bytes, high byte first: 0x03 0xE8 is 1000.
          f->close_codes.push_back(((uint8_t)text[0] << 8) | (uint8_t)text[1]);
        }
        continue;
      }
      std::lock_guard<std::mutex> lock(f->mu);
      // The message is recorded and answered under one lock, so whoever sees it in received also
      // sees its effect on the room.
      f->received.push_back(text);
      f->received_by.push_back(me->player_id);
      answer(f, me, text);
    }
    if (rc < 0) return;  // an unmasked client frame
  }
}

// One client from its accept to its close.
void serve_client(FakeLobby* f, hnet_socket_t sock, FakeLobbyClient* me) {
  Conn c;
  c.sock = sock;
  // With this limit a read returns regularly, so the loops can notice the stop, close and reset
  // flags.
  platform_socket_set_io_timeout(c.sock, 10);
  bool ok = true;
  if (f->tls) {
    c.ssl = SSL_new((SSL_CTX*)f->ssl_ctx);
    SSL_set_fd(c.ssl, (int)c.sock);
    // The handshake itself gets a longer limit; a client that refuses
    // the certificate just closes.
    platform_socket_set_io_timeout(c.sock, 2000);
    ok = SSL_accept(c.ssl) == 1;
    platform_socket_set_io_timeout(c.sock, 10);
    // A failed handshake is an expected outcome; the connection then skips serve and is just
    // closed.
    if (!ok) ERR_clear_error();
  }
  if (ok) serve(f, &c, me);
  if (f->reset_now) {
    // A zero linger makes the close send a reset instead of a FIN.
    linger hard = {1, 0};
    setsockopt((int)c.sock, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  conn_close(&c);
  std::lock_guard<std::mutex> lock(f->mu);
  // A lost connection counts as leaving, so a disconnecting host closes the room.
  if (me->in_room) leave_room(f, me, "left");
  // The entry is only marked, not removed, so the other lookups skip it while its data remains.
  me->gone = 1;
  // Raw bytes meant for this connection must not reach the next one.
  if (me->id == f->connections.load()) f->raw_out.clear();
}

void run(FakeLobby* f) {
  while (!f->stop) {
    // Waits at most 10 ms, so that a stop is noticed even when nobody connects.
    if (platform_socket_poll_readable(f->listener, 10) != 1) continue;
    hnet_socket_t sock = platform_tcp_accept(f->listener);
    if (sock == HNET_INVALID_SOCKET) continue;
    // A close request applies to the connections present when it was made; without this the new
    // one would end at once.
    f->close_now = 0;
    FakeLobbyClient* me;
    {
      std::lock_guard<std::mutex> lock(f->mu);
      f->clients.emplace_back();
      // The serving thread keeps this pointer for its whole life, so the list must not move its
      // elements when it grows.
      me = &f->clients.back();
      me->id = ++f->connections;
      me->player_id = "player-" + std::to_string(me->id);
    }
    f->serving.emplace_back(serve_client, f, sock, me);
  }
  // The serving threads watch f->stop themselves; they must end before the fake's data may go
  // away.
  for (auto& t : f->serving) t.join();
  f->serving.clear();
}

}  // namespace

// 0x81 is a final frame with the text opcode.
std::string fake_lobby_text_frame(const std::string& payload) { return fake_lobby_frame(0x81, payload); }

// Server frames carry no mask. The first byte is taken as given, so a test can build other frame
// types too. A payload of 300 bytes gets the length bytes 126, 0x01, 0x2C; the payload must stay
// within 65535 bytes.
std::string fake_lobby_frame(uint8_t b0, const std::string& payload) {
  std::string f(1, (char)b0);
  if (payload.size() <= 125) {
    f += (char)payload.size();
  } else {
    f += (char)126;
    f += (char)(payload.size() >> 8);
    f += (char)(payload.size() & 0xff);
  }
  return f + payload;
}

int fake_lobby_start(FakeLobby* f) {
  if (f->tls && make_certificate(f) != 0) return -1;
  // Loopback with port 0 lets the system choose a free port, which is read back below into
  // f->port.
  hnet_sockaddr_in addr = hnet_sockaddr_make(0x7f000001u, 0);
  f->listener = platform_tcp_listen(&addr, 8);
  if (f->listener == HNET_INVALID_SOCKET || platform_socket_local_addr(f->listener, &addr) != 0) return -1;
  f->port = hnet_sockaddr_port(&addr);
  f->stop = 0;
  f->thread = std::thread(run, f);
  return 0;
}

// Safe to call again, and on a fake that never started.
void fake_lobby_stop(FakeLobby* f) {
  // The threads are joined before the listener and the TLS context are released, because they
  // still use both.
  f->stop = 1;
  if (f->thread.joinable()) f->thread.join();
  if (f->listener != HNET_INVALID_SOCKET) platform_socket_close(f->listener);
  f->listener = HNET_INVALID_SOCKET;
  if (f->ssl_ctx) SSL_CTX_free((SSL_CTX*)f->ssl_ctx);
  f->ssl_ctx = nullptr;
  if (!f->cert_path.empty()) unlink(f->cert_path.c_str());
  // rmdir removes only an empty directory, so the certificate file has to go first.
  if (!f->cert_dir.empty()) rmdir(f->cert_dir.c_str());
  f->cert_path.clear();
  f->cert_dir.clear();
}

FakeLobby::~FakeLobby() { fake_lobby_stop(this); }

// The bytes go out unchanged, so a test can send broken frames. Without a connection they wait for
// the next one.
void fake_lobby_send_raw(FakeLobby* f, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(f->mu);
  f->raw_out.push_back(bytes);
}

void fake_lobby_send_text(FakeLobby* f, const std::string& json) { fake_lobby_send_raw(f, fake_lobby_text_frame(json)); }

// Returns a copy made under the lock, since the serving threads keep appending.
std::vector<std::string> fake_lobby_received(FakeLobby* f) {
  std::lock_guard<std::mutex> lock(f->mu);
  return f->received;
}

std::string fake_lobby_op_of(const std::string& json) {
  rapidjson::Document m;
  m.Parse(json.c_str(), json.size());
  return !m.HasParseError() && m.IsObject() ? str_of(m, "op") : std::string();
}

std::vector<std::string> fake_lobby_http_bodies(FakeLobby* f, const std::string& path) {
  std::lock_guard<std::mutex> lock(f->mu);
  std::vector<std::string> out;
  for (size_t i = 0; i < f->http.paths.size(); i++)
    if (f->http.paths[i] == path) out.push_back(f->http.bodies[i]);
  return out;
}

int fake_lobby_count_op(FakeLobby* f, const char* op) { return (int)fake_lobby_messages(f, op).size(); }

std::vector<std::string> fake_lobby_messages(FakeLobby* f, const char* op, const std::string& from) {
  // This takes the lock itself, so it must not be called with f->mu held. An empty from matches
  // any sender.
  std::lock_guard<std::mutex> lock(f->mu);
  std::vector<std::string> out;
  for (size_t i = 0; i < f->received.size(); i++)
    if ((from.empty() || f->received_by[i] == from) && fake_lobby_op_of(f->received[i]) == op)
      out.push_back(f->received[i]);
  return out;
}

void fake_lobby_open_room(FakeLobby* f, const std::string& host_id, const std::string& host_name) {
  {
    std::lock_guard<std::mutex> lock(f->mu);
    f->room_id = "lobby-" + host_id;
    f->room_session = fresh_session();
    f->room_host = host_id;
  }
  // Outside the block above, because adding the member locks the same mutex again.
  fake_lobby_add_member(f, host_id, host_name, 0, 1);
}

// Launches without a start message from the host and without checking that the players are ready.
void fake_lobby_launch(FakeLobby* f) {
  std::lock_guard<std::mutex> lock(f->mu);
  on_launch(f);
}

void fake_lobby_set_member_ready(FakeLobby* f, const std::string& player_id, int ready) {
  std::lock_guard<std::mutex> lock(f->mu);
  if (FakeLobbyClient* c = by_id(f, player_id)) {
    c->ready = ready;
    update_all(f);
  }
}

void fake_lobby_reset(FakeLobby* f) {
  f->reset_now = 1;
  // Waits until the connected clients are gone, for about five seconds at most (2500 rounds of 2
  // ms).
  for (int round = 0; round < 2500; round++) {
    {
      std::lock_guard<std::mutex> lock(f->mu);
      bool live = false;
      // Added members have no connection or thread and are never marked gone by one, so they must
      // not be waited for.
      for (const FakeLobbyClient& c : f->clients) live = live || (!c.offline && !c.gone);
      if (!live) break;
    }
    usleep(2000);
  }
  // Cleared only after the wait, so that the serving threads get to see the flag.
  f->reset_now = 0;
}

void fake_lobby_add_member(FakeLobby* f, const std::string& player_id, const std::string& name, int slot, int ready) {
  std::lock_guard<std::mutex> lock(f->mu);
  f->clients.emplace_back();
  FakeLobbyClient* c = &f->clients.back();
  c->player_id = player_id;
  c->name = name;
  c->bind = "127.0.0.1:9";
  c->in_room = 1;
  c->slot = slot;
  c->spectator = slot >= f->script.spectator_slot_base;
  c->ready = ready;
  // No thread serves this member, so its outbox keeps what the room sends; fake_lobby_sent_to
  // reads it there.
  c->offline = 1;
  update_all(f);
}

std::vector<std::string> fake_lobby_sent_to(FakeLobby* f, const std::string& player_id) {
  std::lock_guard<std::mutex> lock(f->mu);
  std::vector<std::string> out;
  FakeLobbyClient* c = by_id(f, player_id);
  if (!c) return out;
  for (const std::string& frame : c->outbox) {
    // Undoes the framing: queued frames are unmasked, with a header of 2 bytes, or 4 when the
    // length byte is 126. For a connected client the outbox holds only what has not been picked up
    // yet.
    size_t len = (uint8_t)frame[1], head = 2;
    if (len == 126) head = 4;
    out.push_back(frame.substr(head));
  }
  return out;
}

void fake_lobby_send_to(FakeLobby* f, const std::string& player_id, const std::string& json) {
  std::lock_guard<std::mutex> lock(f->mu);
  // An unknown player id gives null, which push ignores.
  push(by_id(f, player_id), json);
}
