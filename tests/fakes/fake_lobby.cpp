// Fake lobby server: the serving thread, the upgrade, the frame codec of
// the server side and the self-signed certificate.
#include "tests/fakes/fake_lobby.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "net/ws.h"

namespace {

struct Conn {
  hnet_socket_t sock = HNET_INVALID_SOCKET;
  SSL* ssl = nullptr;
};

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
    ERR_clear_error();
    return err == SSL_ERROR_WANT_READ ? 0 : -1;
  }
  int wb = 0;
  int n = platform_tcp_recv(c->sock, buf, size, &wb);
  if (n < 0 && wb) return 0;
  return n <= 0 ? -1 : n;
}

void conn_close(Conn* c) {
  if (c->ssl) SSL_free(c->ssl);
  c->ssl = nullptr;
  platform_socket_close(c->sock);
  c->sock = HNET_INVALID_SOCKET;
}

int make_certificate(FakeLobby* f) {
  char dir[] = "/tmp/fake_lobby_XXXXXX";
  if (!mkdtemp(dir)) return -1;
  f->cert_dir = dir;
  f->cert_path = f->cert_dir + "/cert.pem";
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) return -1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), (long)getpid());
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)"fake lobby", -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Only the loopback address: a client that asks for "localhost" must fail.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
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
  SSL_CTX_use_certificate(sctx, cert);
  SSL_CTX_use_PrivateKey(sctx, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  f->ssl_ctx = sctx;
  return 0;
}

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

int upgrade(FakeLobby* f, Conn* c, std::string* after) {
  std::string req;
  char buf[4096];
  while (req.find("\r\n\r\n") == std::string::npos) {
    if (f->stop || f->close_now) return -1;
    int n = conn_recv(c, buf, sizeof buf);
    if (n < 0 || req.size() > 8192) return -1;
    req.append(buf, (size_t)n);
  }
  *after = req.substr(req.find("\r\n\r\n") + 4);
  {
    std::lock_guard<std::mutex> lock(f->mu);
    f->upgrade_paths.push_back(req.substr(4, req.find(' ', 4) - 4));
  }
  if (f->upgrade == FAKE_LOBBY_UPGRADE_REFUSE) {
    conn_send_all(c, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return -1;
  }
  std::string key = header_value(req, "Sec-WebSocket-Key");
  if (f->upgrade == FAKE_LOBBY_UPGRADE_WRONG_KEY) key = "AAAAAAAAAAAAAAAAAAAAAA==";
  char accept[29] = "";
  hnet_ws_accept_key(key.c_str(), accept);
  std::string reply = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n") +
                      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
  int id = f->connections.load();
  char welcome[96];
  snprintf(welcome, sizeof welcome, "{\"op\":\"welcome\",\"player_id\":\"player-%d\"}", id);
  std::string first = f->send_welcome ? fake_lobby_text_frame(welcome) : std::string();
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
  f->handshakes++;
  return 0;
}

// One client message frame (masked, as clients must); -1 when broken.
int take_frame(std::string* in, std::string* text, int* opcode) {
  if (in->size() < 2) return 0;
  const uint8_t* p = (const uint8_t*)in->data();
  size_t len = p[1] & 0x7f, head = 2;
  if (len == 127) return -1;
  if (len == 126) {
    if (in->size() < 4) return 0;
    len = ((size_t)p[2] << 8) | p[3];
    head = 4;
  }
  int masked = (p[1] & 0x80) != 0;
  if (masked) head += 4;
  if (in->size() < head + len) return 0;
  text->assign(in->data() + head, len);
  if (masked)
    for (size_t i = 0; i < len; i++) (*text)[i] ^= (char)p[head - 4 + (i & 3)];
  *opcode = p[0] & 0x0f;
  in->erase(0, head + len);
  return masked ? 1 : -1;
}

std::string op_of(const std::string& json) {
  size_t at = json.find("\"op\":\"");
  if (at == std::string::npos) return "";
  at += 6;
  return json.substr(at, json.find('"', at) - at);
}

void answer(FakeLobby* f, Conn* c, const std::string& json) {
  std::string op = op_of(json);
  if (op == "ping" && f->answer_ping) conn_send_all(c, fake_lobby_text_frame("{\"op\":\"pong\"}"));
  if (op == "list")
    conn_send_all(c, fake_lobby_text_frame("{\"op\":\"lobby_list\",\"players\":[],\"lobbies\":[]}"));
  if (op == "get_turn_credentials")
    conn_send_all(c, fake_lobby_text_frame(
                         "{\"op\":\"turn_credentials\",\"ok\":true,\"stun_host\":\"127.0.0.1\",\"stun_port\":3478,"
                         "\"turn_host\":\"127.0.0.1\",\"turn_port\":3478,\"username\":\"u\",\"password\":\"p\","
                         "\"ttl_secs\":600}"));
}

void serve(FakeLobby* f, Conn* c) {
  std::string after;
  if (upgrade(f, c, &after) != 0) return;
  std::string in = after;
  char buf[4096];
  while (!f->stop && !f->close_now) {
    std::vector<std::string> out;
    {
      std::lock_guard<std::mutex> lock(f->mu);
      out.swap(f->raw_out);
    }
    for (auto& bytes : out) conn_send_all(c, bytes);
    if (f->stop_reading) {
      usleep(5000);
      continue;
    }
    int n = conn_recv(c, buf, sizeof buf);
    if (n < 0) return;
    in.append(buf, (size_t)n);
    std::string text;
    int opcode = 0, rc;
    while ((rc = take_frame(&in, &text, &opcode)) == 1) {
      if (opcode != 1) {
        f->control_frames++;
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(f->mu);
        f->received.push_back(text);
      }
      answer(f, c, text);
    }
    if (rc < 0) return;  // an unmasked client frame
  }
}

void run(FakeLobby* f) {
  while (!f->stop) {
    if (platform_socket_poll_readable(f->listener, 10) != 1) continue;
    Conn c;
    c.sock = platform_tcp_accept(f->listener);
    if (c.sock == HNET_INVALID_SOCKET) continue;
    f->connections++;
    f->close_now = 0;
    platform_socket_set_io_timeout(c.sock, 10);
    if (f->tls) {
      c.ssl = SSL_new((SSL_CTX*)f->ssl_ctx);
      SSL_set_fd(c.ssl, (int)c.sock);
      // The handshake itself gets a longer limit; a client that refuses
      // the certificate just closes.
      platform_socket_set_io_timeout(c.sock, 2000);
      int ok = SSL_accept(c.ssl) == 1;
      platform_socket_set_io_timeout(c.sock, 10);
      if (!ok) {
        ERR_clear_error();
        conn_close(&c);
        continue;
      }
    }
    serve(f, &c);
    conn_close(&c);
    std::lock_guard<std::mutex> lock(f->mu);
    f->raw_out.clear();
  }
}

}  // namespace

std::string fake_lobby_text_frame(const std::string& payload) { return fake_lobby_frame(0x81, payload); }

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
  hnet_sockaddr_in addr = hnet_sockaddr_make(0x7f000001u, 0);
  f->listener = platform_tcp_listen(&addr, 8);
  if (f->listener == HNET_INVALID_SOCKET || platform_socket_local_addr(f->listener, &addr) != 0) return -1;
  f->port = hnet_sockaddr_port(&addr);
  f->stop = 0;
  f->thread = std::thread(run, f);
  return 0;
}

void fake_lobby_stop(FakeLobby* f) {
  f->stop = 1;
  if (f->thread.joinable()) f->thread.join();
  platform_socket_close(f->listener);
  f->listener = HNET_INVALID_SOCKET;
  if (f->ssl_ctx) SSL_CTX_free((SSL_CTX*)f->ssl_ctx);
  f->ssl_ctx = nullptr;
  if (!f->cert_path.empty()) unlink(f->cert_path.c_str());
  if (!f->cert_dir.empty()) rmdir(f->cert_dir.c_str());
}

void fake_lobby_send_raw(FakeLobby* f, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(f->mu);
  f->raw_out.push_back(bytes);
}

void fake_lobby_send_text(FakeLobby* f, const std::string& json) { fake_lobby_send_raw(f, fake_lobby_text_frame(json)); }

std::vector<std::string> fake_lobby_received(FakeLobby* f) {
  std::lock_guard<std::mutex> lock(f->mu);
  return f->received;
}

int fake_lobby_count_op(FakeLobby* f, const char* op) {
  int n = 0;
  for (auto& m : fake_lobby_received(f))
    if (op_of(m) == op) n++;
  return n;
}
