// Fake home router: HTTP, SSDP and NAT-PMP on loopback, served in turn by
// one thread. Each HTTP connection carries one request and is closed after
// the answer, as the opener asks ("Connection: close").
#include "tests/fakes/fake_router.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/sockets.h"

// Runs three loopback sockets from a single polling thread, which hands each ready one to its
// handler. The handlers record what arrived and read the test's settings under mu, so a test can
// change answers while the fake runs. A client can follow the SSDP answer's Location to the HTTP
// description, whose @BASE@ marks become the real address. Ports are chosen by the system, so the
// address texts are useful only after a successful start.
static hnet_socket_t open_loopback_udp(uint16_t* port) {
  hnet_socket_t s = hnet_os_socket_create_dgram();
  if (!hnet_os_socket_valid(s)) return HNET_INVALID_SOCKET;
  hnet_sockaddr_in a = hnet_sockaddr_make(0x7F000001u, 0);
  PlatformSockAddrIn bound;
  if (hnet_os_bind(s, &a) != 0 || hnet_os_set_nonblocking(s) != 0 || platform_socket_local_addr(s, &bound) != 0) {
    hnet_os_socket_destroy(&s);
    return HNET_INVALID_SOCKET;
  }
  *port = hnet_sockaddr_port(&bound);
  return s;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again.
static std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string fake_router_base(FakeRouter* r) { return "http://127.0.0.1:" + std::to_string(r->http_port); }
std::string fake_router_ssdp_target(FakeRouter* r) { return "127.0.0.1:" + std::to_string(r->ssdp_port); }
std::string fake_router_gateway(FakeRouter* r) { return "127.0.0.1:" + std::to_string(r->natpmp_port); }

// Returns a copy taken under the lock, so the caller can walk it while the thread keeps recording.
std::vector<std::string> fake_router_calls(FakeRouter* r) {
  std::lock_guard<std::mutex> lock(r->mu);
  return r->calls;
}

// Matches from the start of each entry: "AddPortMapping" counts "AddPortMapping /ctl", and an
// empty prefix counts every call.
int fake_router_count(FakeRouter* r, const std::string& prefix) {
  int n = 0;
  for (const std::string& c : fake_router_calls(r)) n += c.compare(0, prefix.size(), prefix) == 0;
  return n;
}

std::string fake_router_description(const std::vector<std::pair<std::string, std::string>>& services,
                                    const std::string& base) {
  std::string xml = "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">";
  if (!base.empty()) xml += "<URLBase>" + base + "</URLBase>";
  xml += "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><serviceList>";
  for (const auto& s : services)
    xml += "<service><serviceType>" + s.first + "</serviceType><controlURL>" + s.second + "</controlURL></service>";
  return xml + "</serviceList></device></root>\r\n";
}

static void send_all(hnet_socket_t s, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    int would_block = 0;
    int n = platform_tcp_send(s, data.data() + sent, (int)(data.size() - sent), &would_block);
    if (n <= 0) return;  // the opener may close once its buffer is full
    sent += (size_t)n;
  }
}

static std::string soap_answer(const std::string& action, const std::string& inner) {
  return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<u:" + action + "Response xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">" + inner +
         "</u:" + action + "Response></s:Body></s:Envelope>\r\n";
}

static void serve_http(FakeRouter* r) {
  hnet_socket_t c = platform_tcp_accept(r->http);
  if (c == HNET_INVALID_SOCKET) return;
  // Reads may block here, and the timeout keeps a stalled client from holding up the thread that
  // also serves SSDP and NAT-PMP.
  platform_socket_set_blocking(c);
  platform_socket_set_io_timeout(c, 1000);
  std::string req;
  char buf[4096];
  size_t want = std::string::npos;
  while (req.size() < (1u << 20)) {
    int would_block = 0;
    int n = platform_tcp_recv(c, buf, sizeof buf, &would_block);
    if (n <= 0) break;
    req.append(buf, (size_t)n);
    size_t end = req.find("\r\n\r\n");
    if (end != std::string::npos && want == std::string::npos) {
      size_t cl = req.find("Content-Length: ");
      // The whole request's length, worked out once when the blank line arrives: headers ending at
      // 100 with a Content-Length of 20 give 100 + 4 + 20 = 124. The test against end ignores a
      // match inside the body, and without the header the request ends at the blank line.
      want = end + 4 + (cl != std::string::npos && cl < end ? strtoul(req.c_str() + cl + 16, nullptr, 10) : 0);
    }
    if (want != std::string::npos && req.size() >= want) break;
  }
  // A client that gave up before sending a whole request line gets nothing.
  if ((req.compare(0, 4, "GET ") != 0 && req.compare(0, 5, "POST ") != 0) || req.find(' ', 5) == std::string::npos) {
    platform_socket_close(c);
    return;
  }
  int status = 200;
  std::string body;
  {
    std::lock_guard<std::mutex> lock(r->mu);
    if (req.compare(0, 4, "GET ") == 0) {
      r->calls.push_back("GET " + req.substr(4, req.find(' ', 4) - 4));
      body = replace_all(r->description, "@BASE@", fake_router_base(r));
    } else {
      // Each search passes a failure on to the next, so a missing or malformed header is recorded
      // as "?". A value ending in #AddPortMapping" yields AddPortMapping.
      size_t a = req.find("SOAPAction: \"");
      size_t hash = a == std::string::npos ? a : req.find('#', a);
      size_t q = hash == std::string::npos ? hash : req.find('"', hash);
      std::string action = q == std::string::npos ? "?" : req.substr(hash + 1, q - hash - 1);
      r->calls.push_back(action + " " + req.substr(5, req.find(' ', 5) - 5));
      size_t end = req.find("\r\n\r\n");
      r->soap_bodies.push_back(end == std::string::npos ? "" : req.substr(end + 4));
      // Only the status changes; the body is still the usual answer envelope.
      if (action == "AddPortMapping") status = r->add_status;
      std::string inner;
      if (action == "GetExternalIPAddress" && !r->external_ip.empty())
        inner = "<NewExternalIPAddress>" + r->external_ip + "</NewExternalIPAddress>";
      body = soap_answer(action, inner);
    }
  }
  size_t chunk = 0;
  {
    // The lock is released before sending, so a slow client does not block a test that reads the
    // calls.
    std::lock_guard<std::mutex> lock(r->mu);
    chunk = (size_t)r->chunked;
  }
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                     "\r\nContent-Type: text/xml\r\n";
  if (chunk) {
    // Pieces with an extension on the first, and a trailer after the last.
    std::string chunks;
    for (size_t at = 0; at < body.size(); at += chunk) {
      char size[24];
      // Sizes are hexadecimal, and the last piece takes what remains: a 40-byte body in chunks of
      // 16 gives 10, 10 and 8.
      snprintf(size, sizeof size, "%zx", std::min(chunk, body.size() - at));
      chunks += std::string(size) + (at == 0 ? ";piece=1" : "") + "\r\n" + body.substr(at, chunk) + "\r\n";
    }
    send_all(c, head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunks +
                    "0\r\nX-Trailer: done\r\n\r\n");
  } else {
    send_all(c, head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }
  platform_socket_close(c);
}

static void serve_ssdp(FakeRouter* r) {
  char buf[2048];
  hnet_sockaddr_in from;
  int32_t would_block = 0;
  // One byte is held back for the terminator that strstr needs.
  int n = hnet_os_recvfrom(r->ssdp, buf, (int32_t)sizeof buf - 1, &from, &would_block);
  if (n <= 0) return;
  buf[n] = 0;
  // The leading line break makes ST match only at the start of a header line; the 6 skipped below
  // covers the break and "ST: ".
  const char* st = strstr(buf, "\r\nST: ");
  std::lock_guard<std::mutex> lock(r->mu);
  r->calls.push_back(std::string("ssdp ") + (st ? std::string(st + 6, strcspn(st + 6, "\r")) : "?"));
  if (!r->ssdp_answers) return;
  const std::string base = r->location_host.empty()
                               ? fake_router_base(r)
                               : "http://" + r->location_host + ":" + std::to_string(r->http_port);
  std::string answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: upnp:rootdevice\r\nLocation: " +
                       base + "/rootDesc.xml\r\n\r\n";
  hnet_os_sendto(r->ssdp, answer.data(), (int32_t)answer.size(), &from);
}

static void put16(uint8_t* p, unsigned v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}

static void serve_natpmp(FakeRouter* r) {
  uint8_t in[64], out[16] = {};
  hnet_sockaddr_in from;
  int32_t would_block = 0;
  int n = hnet_os_recvfrom(r->natpmp, in, (int32_t)sizeof in, &from, &would_block);
  // Requests need a version byte of 0 and an opcode; others are dropped unrecorded.
  if (n < 2 || in[0] != 0) return;
  std::lock_guard<std::mutex> lock(r->mu);
  FakeNatPmpMode mode;
  int length;
  // An answer carries the request's opcode plus 128, so a mapping request of 1 is answered with
  // 129.
  out[1] = (uint8_t)(128 + in[1]);
  if (in[1] == 0) {
    r->calls.push_back("natpmp-address");
    mode = r->natpmp_address;
    unsigned a[4] = {};
    // Parts that do not parse stay 0.
    sscanf(r->natpmp_public.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
    for (int i = 0; i < 4; i++) out[8 + i] = (uint8_t)a[i];
    length = 12;
  } else {
    if (n < 12) return;
    // Fields are big-endian: bytes 0x1F and 0x90 make port 8080.
    unsigned internal = (unsigned)(in[4] << 8 | in[5]), external = (unsigned)(in[6] << 8 | in[7]);
    unsigned lifetime = (unsigned)in[8] << 24 | (unsigned)in[9] << 16 | (unsigned)in[10] << 8 | in[11];
    r->calls.push_back("natpmp-map " + std::to_string(internal) + " " + std::to_string(external) + " " +
                       std::to_string(lifetime));
    mode = r->natpmp_mapping;
    put16(out + 8, internal);
    // The granted port follows the internal one, not the one asked for: internal 5000 with the
    // default offset gives 6000. A requested external port of 0 is answered with 0.
    put16(out + 10, external ? internal + r->natpmp_port_offset : 0);
    memcpy(out + 12, in + 8, 4);
    length = 16;
  }
  // Checked after recording, so a silent router still shows the request in calls.
  if (mode == FAKE_NATPMP_SILENT) return;
  if (mode == FAKE_NATPMP_RESULT) put16(out + 2, (unsigned)r->result_code);
  // One byte less than a full address answer, and five less than a mapping answer.
  if (mode == FAKE_NATPMP_SHORT) length = 11;
  hnet_os_sendto(r->natpmp, out, length, &from);
}

static void fake_router_serve(FakeRouter* r) {
  while (!r->stop.load()) {
    // Polls do not wait, so an idle socket never delays the other two; the sleep below keeps the
    // loop from spinning.
    if (platform_socket_poll_readable(r->http, 0) == 1) serve_http(r);
    if (hnet_os_poll_recv(r->ssdp, 0) > 0) serve_ssdp(r);
    if (hnet_os_poll_recv(r->natpmp, 0) > 0) serve_natpmp(r);
    platform_sleep_micros(500);
  }
}

int fake_router_start(FakeRouter* r) {
  PlatformSockAddrIn a = hnet_sockaddr_make(0x7F000001u, 0), bound;
  r->http = platform_tcp_listen(&a, 8);
  // Sockets opened before a failure stay in the struct, where fake_router_stop closes them.
  if (r->http == HNET_INVALID_SOCKET || platform_socket_local_addr(r->http, &bound) != 0) return -1;
  r->http_port = hnet_sockaddr_port(&bound);
  r->ssdp = open_loopback_udp(&r->ssdp_port);
  r->natpmp = open_loopback_udp(&r->natpmp_port);
  if (r->ssdp == HNET_INVALID_SOCKET || r->natpmp == HNET_INVALID_SOCKET) return -1;
  r->stop = 0;
  // The handlers read the ports without the lock, so these must be written before the thread
  // starts.
  r->thread = std::thread(fake_router_serve, r);
  return 0;
}

// Safe to call again, and on a fake that never started.
void fake_router_stop(FakeRouter* r) {
  r->stop = 1;
  // Joined before the sockets are closed, as the thread still polls them. Marking http invalid
  // afterwards keeps a second call from closing it twice.
  if (r->thread.joinable()) r->thread.join();
  if (r->http != HNET_INVALID_SOCKET) platform_socket_close(r->http);
  r->http = HNET_INVALID_SOCKET;
  hnet_os_socket_destroy(&r->ssdp);
  hnet_os_socket_destroy(&r->natpmp);
}

FakeRouter::~FakeRouter() { fake_router_stop(this); }
