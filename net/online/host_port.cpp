// The host port opener: binds the game port, then asks the home router to
// forward it (UPnP: SSDP search, device description, AddPortMapping and
// GetExternalIPAddress; then NAT-PMP to the default gateway) or learns its
// public endpoint by STUN from the game socket itself. Each method's
// failure moves on to the next without a message; only the outcome sets
// one. The game socket answers reachability probes from open to release.
// The texts and datagrams it reads and writes live in host_port_text.cpp,
// the HTTP client in host_port_http.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/online/host_port.h"
#include "net/online/host_relay.h"
#include "net/online/stun.h"

// Runs one opening attempt as a state machine: hnet_host_port_open binds the game socket and
// starts the first method, then each hnet_host_port_pump call drains that socket and advances the
// one current step. A begin function either sets its own step or hands over to the next method, so
// a failure falls through within the same call until finish records the outcome. The state sits in
// HNetHostPort, and mapped_port, natpmp_mapped, control_url and gateway outlive the outcome
// because hnet_host_port_unmap needs them to delete the mapping.
static const char SSDP_TARGET[] = "239.255.255.250:1900";
static const uint16_t NATPMP_PORT = 5351;
// The probe code counts this word's 16 characters in plain numbers (16, 17 and 20), so a word of
// another length means changing those too.
static const char PROBE_WORD[] = "NUVOX_HOSTPROBE1";
static const char WAN_IP_SERVICE[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
static const char STUN_FAILED[] =
    "Could not find a public address for this machine: the lobby server will relay the match.";

enum : uint64_t {
  // The search asks devices to answer within 2 seconds (MX: 2); this leaves half a second for the
  // answers to travel.
  SSDP_WAIT_MS = 2500,
  HTTP_REQUEST_MS = 4000,
  // Longer than HTTP_REQUEST_MS, so the HTTP client normally reaches its own deadline first and
  // reports a result; this one is the backstop.
  HTTP_STEP_MS = 4500,
  NATPMP_WAIT_MS = 800,
  STUN_REPEAT_MS = 500,
  UNMAP_WAIT_MS = 600,
};

// Test seams (copies; empty means the default).
static struct {
  char ssdp_target[128];
  char description_url[512];
  char gateway[128];
} g_seams;

// The seams are read when a method starts, and upnp_begin runs inside hnet_host_port_open, so they
// have to be set before the opener is created.
void hnet_host_port_set_seams(const HNetHostPortSeams* seams) {
  snprintf(g_seams.ssdp_target, sizeof g_seams.ssdp_target, "%s",
           seams && seams->ssdp_target ? seams->ssdp_target : "");
  snprintf(g_seams.description_url, sizeof g_seams.description_url, "%s",
           seams && seams->description_url ? seams->description_url : "");
  snprintf(g_seams.gateway, sizeof g_seams.gateway, "%s", seams && seams->gateway ? seams->gateway : "");
}

// The two switches, read once per process.
struct HostPortEnv {
  int read;
  int no_router;
  char endpoint[64];
};
// The static record starts zeroed and is filled on the first call; later changes to the
// environment go unseen. Only the first character of the router switch counts: "1" and "10" turn
// the router off, "yes" does not.
static const HostPortEnv* host_port_env() {
  static HostPortEnv env;
  if (!env.read) {
    const char* n = getenv("HNET_HOST_RELAY_NO_ROUTER");
    env.no_router = n && n[0] == '1';
    const char* e = getenv("HNET_HOST_RELAY_ENDPOINT");
    snprintf(env.endpoint, sizeof env.endpoint, "%s", e ? e : "");
    env.read = 1;
  }
  return &env;
}

// Does nothing to a socket that is already invalid, so the begin functions, finish and release can
// call it without knowing which methods have run.
static void close_socket(hnet_socket_t* s) {
  if (*s != HNET_INVALID_SOCKET) hnet_os_socket_destroy(s);
  *s = HNET_INVALID_SOCKET;
}

// A port already in use comes back as an invalid socket with nothing left open; bind_game_port
// relies on that to try the next candidate.
hnet_socket_t hnet_host_port_udp(uint16_t port) {
  hnet_socket_t s = hnet_os_socket_create_dgram();
  if (!hnet_os_socket_valid(s)) return HNET_INVALID_SOCKET;
  hnet_sockaddr_in any = hnet_sockaddr_make(0, port);
  if (hnet_os_bind(s, &any) != 0 || hnet_os_set_nonblocking(s) != 0) {
    hnet_os_socket_destroy(&s);
    return HNET_INVALID_SOCKET;
  }
  return s;
}

// A null text keeps the step name already shown, so the several steps of one method appear under
// one name. The deadline counts from this call, which gives each step its own full wait.
static void set_step(HNetHostPort* p, int step, const char* text, uint64_t wait_ms) {
  p->step = step;
  if (text) snprintf(p->status.step, sizeof p->status.step, "%s", text);
  p->step_deadline_ms = hnet_os_monotonic_ms() + wait_ms;
}

// The single way an attempt ends, with or without an endpoint; an empty endpoint and method mean
// that none was found. It closes the router sockets but leaves game_sock open, because the match
// and the probes still need it.
static void finish(HNetHostPort* p, const char* endpoint, const char* method, const char* message) {
  snprintf(p->status.public_endpoint, sizeof p->status.public_endpoint, "%s", endpoint);
  snprintf(p->status.method, sizeof p->status.method, "%s", method);
  snprintf(p->status.message, sizeof p->status.message, "%s", message);
  p->status.done = 1;
  set_step(p, HNET_HP_DONE, "done", 0);
  close_socket(&p->ssdp_sock);
  close_socket(&p->natpmp_sock);
  hnet_http_close(&p->http);
}

// ---- STUN ----

static void stun_begin(HNetHostPort* p) {
  close_socket(&p->natpmp_sock);
  hnet_http_close(&p->http);
  // The wait of 0 has no effect here: stun_pump goes by its send count and stun_next_send_ms, not
  // by the step deadline.
  set_step(p, HNET_HP_STUN, "stun", 0);
  p->stun_sent = 0;
  // A next send time of 0 has already passed, so the first pump sends at once. With 500 ms between
  // sends, requests leave at about 0, 500 and 1000 ms, and the attempt gives up at about 1500 ms.
  p->stun_next_send_ms = 0;
  char host[128];
  uint16_t port = 0;
  if (hnet_os_parse_hostport(p->stun_server, host, sizeof host, &port) != 0 || port == 0 ||
      hnet_os_resolve_sockaddr(host, port, &p->stun_addr) != 0 ||
      hnet_os_random_bytes(p->stun_txid, sizeof p->stun_txid) != 0)
    finish(p, "", "", STUN_FAILED);
}

static void stun_pump(HNetHostPort* p) {
  uint64_t now = hnet_os_monotonic_ms();
  if (now < p->stun_next_send_ms) return;
  if (p->stun_sent >= 3) {
    finish(p, "", "", STUN_FAILED);
    return;
  }
  uint8_t request[HNET_STUN_REQUEST_SIZE];
  // The three requests share one transaction id, so a late answer to an earlier request still
  // matches.
  hnet_stun_build_request(request, p->stun_txid);
  // A NAT assigns the public port per local socket, so a request from another socket would learn a
  // port that does not lead to the game.
  hnet_os_sendto(p->game_sock, request, (int32_t)sizeof request, &p->stun_addr);
  p->stun_sent++;
  p->stun_next_send_ms = now + STUN_REPEAT_MS;
}

static void stun_answer(HNetHostPort* p, const uint8_t* data, int n) {
  uint32_t addr = 0;
  uint16_t port = 0;
  // An answer that does not parse against the current transaction id, or names port 0, is dropped
  // without ending the step; the resends go on.
  if (hnet_stun_parse_binding_response_ex(data, (size_t)n, p->stun_txid, &addr, &port) != 0 || port == 0) return;
  char endpoint[64], message[200];
  // The address is a number with its first octet in the top byte, hence the shifts from 24 down to
  // 0.
  snprintf(endpoint, sizeof endpoint, "%u.%u.%u.%u:%u", addr >> 24, (addr >> 16) & 255, (addr >> 8) & 255, addr & 255,
           (unsigned)port);
  snprintf(message, sizeof message,
           "No UPnP or NAT-PMP router answered. Players reach you only if UDP port %u is forwarded to this machine; "
           "otherwise the lobby server relays the match.",
           (unsigned)p->status.game_port);
  finish(p, endpoint, "stun", message);
}

// ---- NAT-PMP ----

// The gateway's NAT-PMP address: the seam, or the route table's default.
static int natpmp_gateway(HNetHostPort* p) {
  uint16_t port = NATPMP_PORT;
  if (g_seams.gateway[0]) {
    // A colon means the seam carries its own port; without one the text is copied whole, NUL
    // included, and the standard port stays. Text too long for gateway is refused rather than cut,
    // since a cut name would be another host.
    if (strchr(g_seams.gateway, ':')) {
      if (hnet_os_parse_hostport(g_seams.gateway, p->gateway, sizeof p->gateway, &port) != 0 || port == 0) return -1;
    } else {
      size_t n = strlen(g_seams.gateway);
      if (n >= sizeof p->gateway) return -1;
      memcpy(p->gateway, g_seams.gateway, n + 1);
    }
  } else if (!hnet_hr_default_gateway(p->gateway, sizeof p->gateway)) {
    return -1;
  }
  return hnet_os_resolve_sockaddr(p->gateway, port, &p->natpmp_addr);
}

// Also the landing place for a UPnP step that failed, so it first closes whatever that step left
// open.
static void natpmp_begin(HNetHostPort* p) {
  close_socket(&p->ssdp_sock);
  hnet_http_close(&p->http);
  if (!p->router_allowed) return stun_begin(p);
  p->gateway[0] = 0;
  if (natpmp_gateway(p) != 0) {
    // gateway stays filled only when natpmp_addr was resolved with it; natpmp_delete takes a
    // non-empty gateway as proof that the address can be used.
    p->gateway[0] = 0;
    return stun_begin(p);
  }
  p->natpmp_sock = hnet_host_port_udp(0);
  // Version 0, operation 0 asks for the public address. It is asked first because the later
  // mapping answer carries ports but no address, and the endpoint needs both.
  const uint8_t request[2] = {0, 0};
  if (p->natpmp_sock == HNET_INVALID_SOCKET || hnet_os_sendto(p->natpmp_sock, request, 2, &p->natpmp_addr) < 0)
    return stun_begin(p);
  set_step(p, HNET_HP_NATPMP_ADDRESS, "nat-pmp", NATPMP_WAIT_MS);
}

static void natpmp_send_mapping(HNetHostPort* p, hnet_socket_t s, uint16_t external, uint32_t lifetime) {
  uint8_t request[HNET_NATPMP_MAPPING_REQUEST_SIZE];
  hnet_hr_natpmp_mapping_request(request, p->status.game_port, external, lifetime);
  hnet_os_sendto(s, request, (int32_t)sizeof request, &p->natpmp_addr);
}

static void natpmp_pump(HNetHostPort* p) {
  for (;;) {
    uint8_t data[64];
    hnet_sockaddr_in from;
    int32_t would_block = 0;
    int n = hnet_os_recvfrom(p->natpmp_sock, data, (int32_t)sizeof data, &from, &would_block);
    if (n < 0) break;
    // Any host can send to this UDP port, so only datagrams from the gateway's own address and
    // port count.
    if (!hnet_sockaddr_equal(&from, &p->natpmp_addr)) continue;
    if (p->step == HNET_HP_NATPMP_ADDRESS) {
      if (!hnet_hr_natpmp_parse_address(data, (size_t)n, p->natpmp_public, sizeof p->natpmp_public)) continue;
      // The address answer leads straight to the mapping request on the same socket, and set_step
      // starts a fresh 800 ms wait for its answer.
      natpmp_send_mapping(p, p->natpmp_sock, p->status.game_port, HNET_NATPMP_LEASE_S);
      set_step(p, HNET_HP_NATPMP_MAPPING, nullptr, NATPMP_WAIT_MS);
      continue;
    }
    uint16_t external = 0, code = 0;
    if (!hnet_hr_natpmp_parse_mapping(data, (size_t)n, &external, &code)) return stun_begin(p);
    // The router may grant another external port than the one asked for, so the granted one is
    // kept and advertised. With game port 7777 and a grant of 40001, players are sent to 40001.
    p->mapped_port = external;
    p->natpmp_mapped = 1;
    char endpoint[64], message[200];
    snprintf(endpoint, sizeof endpoint, "%s:%u", p->natpmp_public, (unsigned)external);
    snprintf(message, sizeof message, "Your router forwards UDP port %u (NAT-PMP).", (unsigned)external);
    return finish(p, endpoint, "nat-pmp", message);
  }
  // Checked only once the socket is empty, so an answer that came in before a late pump is still
  // used.
  if (hnet_os_monotonic_ms() >= p->step_deadline_ms) stun_begin(p);
}

// ---- UPnP ----

// 1 when the http:// URL's host is exactly host.
static int same_host(const char* url, const char* host) {
  char url_host[128], path[512];
  uint16_t port = 0;
  // The comparison is on text, not on resolved addresses: a URL that names the router by host name
  // does not match its dotted address.
  return hnet_http_split_url(url, url_host, sizeof url_host, &port, path, sizeof path) && strcmp(url_host, host) == 0;
}

static int fetch_description(HNetHostPort* p) {
  if (hnet_http_get(&p->http, p->description_url, HTTP_REQUEST_MS) != 0) return -1;
  set_step(p, HNET_HP_DESCRIPTION, nullptr, HTTP_STEP_MS);
  return 0;
}

static void upnp_begin(HNetHostPort* p) {
  if (!p->router_allowed) return stun_begin(p);
  // Set here because fetch_description passes a null text to set_step and would otherwise leave
  // the step name empty on the seam path.
  snprintf(p->status.step, sizeof p->status.step, "upnp");
  if (g_seams.description_url[0]) {
    snprintf(p->description_url, sizeof p->description_url, "%s", g_seams.description_url);
    if (fetch_description(p) != 0) natpmp_begin(p);
    return;
  }
  char host[128];
  uint16_t port = 0;
  hnet_sockaddr_in target;
  p->ssdp_sock = hnet_host_port_udp(0);
  if (p->ssdp_sock == HNET_INVALID_SOCKET ||
      hnet_os_parse_hostport(g_seams.ssdp_target[0] ? g_seams.ssdp_target : SSDP_TARGET, host, sizeof host, &port) !=
          0 ||
      hnet_os_resolve_sockaddr(host, port, &target) != 0)
    return natpmp_begin(p);
  // Asks for the gateway device and for the WAN connection service as well, so a router that
  // answers only one of the two searches is still found.
  static const char* const targets[2] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1", WAN_IP_SERVICE};
  for (const char* st : targets) {
    char search[256];
    int n = snprintf(search, sizeof search,
                     "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
                     "ST: %s\r\n\r\n",
                     st);
    // A failed send is not checked: the step then runs out its wait and moves on to NAT-PMP.
    hnet_os_sendto(p->ssdp_sock, search, n, &target);
  }
  set_step(p, HNET_HP_SSDP, "upnp", SSDP_WAIT_MS);
}

static void ssdp_pump(HNetHostPort* p) {
  for (;;) {
    char answer[2048];
    hnet_sockaddr_in from;
    int32_t would_block = 0;
    // One byte is held back for the NUL written below, since the header parser reads text.
    int n = hnet_os_recvfrom(p->ssdp_sock, answer, (int32_t)sizeof answer - 1, &from, &would_block);
    if (n < 0) break;
    answer[n] = 0;
    if (!hnet_hr_ssdp_location(answer, p->description_url, sizeof p->description_url) || !p->description_url[0])
      continue;
    // Only the device that answered may describe itself: a description
    // named on another host is someone else's.
    char answered[48];
    uint32_t a = hnet_sockaddr_addr(&from);
    snprintf(answered, sizeof answered, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    if (!same_host(p->description_url, answered)) {
      p->description_url[0] = 0;
      continue;
    }
    // The first acceptable answer wins; closing the socket discards the others, such as the same
    // router's answer to the second search.
    close_socket(&p->ssdp_sock);
    if (fetch_description(p) != 0) natpmp_begin(p);
    return;
  }
  if (hnet_os_monotonic_ms() >= p->step_deadline_ms) natpmp_begin(p);
}

// POSTs one SOAP action of the control service; -1 when it cannot start.
static int post_action(HNetHostPort* p, HNetHttpClient* http, const char* action, const HNetSoapArg* args, int count,
                       size_t body_max, int timeout_ms) {
  char body[2048], soap_action[160];
  // body_max counts the NUL and caps the body below the buffer's 2048 bytes: the callers pass 2048
  // for the mapping and 1024 for the shorter actions.
  if (body_max > sizeof body || !hnet_hr_soap_body(p->service_type, action, args, count, body, body_max)) return -1;
  int n = snprintf(soap_action, sizeof soap_action, "%s#%s", p->service_type, action);
  if (n < 0 || (size_t)n >= sizeof soap_action) return -1;
  return hnet_http_post_soap(http, p->control_url, soap_action, body, timeout_ms);
}

// This machine's address toward the control host (a connected UDP socket
// to its port 9 sends nothing).
static int learn_lan_address(HNetHostPort* p) {
  char host[128], path[512];
  uint16_t port;
  hnet_sockaddr_in target;
  if (!hnet_http_split_url(p->control_url, host, sizeof host, &port, path, sizeof path) ||
      hnet_os_resolve_sockaddr(host, 9, &target) != 0)
    return -1;
  // On a machine with several interfaces this picks the one that routes to the router, the address
  // it must forward to.
  uint32_t a = hnet_ipv4_default_route_source(&target);
  if (!a) return -1;
  snprintf(p->lan_address, sizeof p->lan_address, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
  return 0;
}

static int add_mapping(HNetHostPort* p) {
  char described[128], path[512];
  uint16_t described_port = 0;
  // The mapping goes to the router that gave the description, never to a
  // control URL it names on another host.
  if (!hnet_hr_igd_control_url(hnet_http_body(&p->http), p->description_url, p->control_url, sizeof p->control_url,
                               p->service_type, sizeof p->service_type) ||
      !hnet_http_split_url(p->description_url, described, sizeof described, &described_port, path, sizeof path) ||
      !same_host(p->control_url, described) || learn_lan_address(p) != 0)
    return -1;
  char port[8];
  snprintf(port, sizeof port, "%u", (unsigned)p->status.game_port);
  // The arguments may point at locals and at lan_address because post_action writes them out as
  // text before it returns.
  const HNetSoapArg args[8] = {{"NewRemoteHost", ""},
                               {"NewExternalPort", port},
                               {"NewProtocol", "UDP"},
                               {"NewInternalPort", port},
                               {"NewInternalClient", p->lan_address},
                               {"NewEnabled", "1"},
                               {"NewPortMappingDescription", "Nuvox netplay host"},
                               {"NewLeaseDuration", "7200"}};
  // Reuses the client that holds the description, and starting a request clears its response;
  // control_url and service_type therefore had to be copied out first.
  return post_action(p, &p->http, "AddPortMapping", args, 8, 2047 + 1, HTTP_REQUEST_MS);
}

static void http_step_pump(HNetHostPort* p) {
  int state = hnet_http_pump(&p->http);
  // A refusal by the router arrives as a completed response with another status than 200, and is
  // treated like a lost connection.
  if (state == HNET_HTTP_FAILED || hnet_os_monotonic_ms() >= p->step_deadline_ms ||
      (state == HNET_HTTP_DONE && p->http.status != 200))
    return natpmp_begin(p);
  if (state != HNET_HTTP_DONE) return;
  if (p->step == HNET_HP_DESCRIPTION) {
    if (add_mapping(p) != 0) return natpmp_begin(p);
    return set_step(p, HNET_HP_ADD_MAPPING, nullptr, HTTP_STEP_MS);
  }
  if (p->step == HNET_HP_ADD_MAPPING) {
    // Noted as soon as the router accepts, before the public address is known: if the address
    // request fails and the attempt ends with STUN, hnet_host_port_unmap still deletes the
    // mapping.
    p->mapped_port = p->status.game_port;
    if (post_action(p, &p->http, "GetExternalIPAddress", nullptr, 0, 1023 + 1, HTTP_REQUEST_MS) != 0)
      return natpmp_begin(p);
    return set_step(p, HNET_HP_EXTERNAL_IP, nullptr, HTTP_STEP_MS);
  }
  char address[48];
  // A router without a working outside connection can report an empty or all-zero address, which
  // no player could reach.
  if (!hnet_hr_xml_text(hnet_http_body(&p->http), "NewExternalIPAddress", address, sizeof address) || !address[0] ||
      strcmp(address, "0.0.0.0") == 0)
    return natpmp_begin(p);
  char endpoint[64], message[200];
  snprintf(endpoint, sizeof endpoint, "%s:%u", address, (unsigned)p->status.game_port);
  snprintf(message, sizeof message, "Your router forwards UDP port %u (UPnP).", (unsigned)p->status.game_port);
  finish(p, endpoint, "upnp", message);
}

// ---- the opener ----

// A probe is "NUVOX_HOSTPROBE1 " and more; the answer inserts "_ACK".
static void answer_probe(HNetHostPort* p, const uint8_t* data, int n, const hnet_sockaddr_in* from) {
  // The answer is 4 bytes longer than the probe and has to stay below 256, so the longest probe
  // answered has 251 bytes. The caller has checked that more than 17 bytes came, which keeps n -
  // 16 positive.
  if (n + 4 >= 256) return;
  uint8_t answer[256];
  memcpy(answer, PROBE_WORD, 16);
  memcpy(answer + 16, "_ACK", 4);
  // Copies from the space onward: a 30-byte probe gives a 34-byte answer of word, "_ACK" and the
  // probe's last 14 bytes.
  memcpy(answer + 20, data + 16, (size_t)n - 16);
  if (hnet_os_sendto(p->game_sock, answer, n + 4, from) >= 0) p->status.probes_answered++;
}

static void drain_game_socket(HNetHostPort* p) {
  for (;;) {
    uint8_t data[1500];
    hnet_sockaddr_in from;
    int32_t would_block = 0;
    int n = hnet_os_recvfrom(p->game_sock, data, (int32_t)sizeof data, &from, &would_block);
    if (n < 0) return;
    // The probe test comes first, so probes are answered during the STUN step too. Other datagrams
    // are read and dropped, except in that step, where they may be its answer.
    if (n > 17 && memcmp(data, PROBE_WORD, 16) == 0 && data[16] == ' ')
      answer_probe(p, data, n, &from);
    else if (p->step == HNET_HP_STUN)
      stun_answer(p, data, n);
  }
}

void hnet_host_port_pump(HNetHostPort* p) {
  if (!p) return;
  // Runs before the step so that a STUN answer already waiting is taken before stun_pump can give
  // up. It also runs after the attempt is done, which keeps probes answered.
  drain_game_socket(p);
  switch (p->step) {
    case HNET_HP_SSDP: return ssdp_pump(p);
    case HNET_HP_DESCRIPTION:
    case HNET_HP_ADD_MAPPING:
    case HNET_HP_EXTERNAL_IP: return http_step_pump(p);
    case HNET_HP_NATPMP_ADDRESS:
    case HNET_HP_NATPMP_MAPPING: return natpmp_pump(p);
    case HNET_HP_STUN: return stun_pump(p);
    default: return;
  }
}

// A port the caller chose is tried alone, with no fallback. For 0, the 32 candidates are tried in
// order and the one bound is written back for the status and the mapping requests.
static hnet_socket_t bind_game_port(uint16_t* port) {
  if (*port) return hnet_host_port_udp(*port);
  for (uint16_t candidate = 7777; candidate <= 7808; candidate++) {
    hnet_socket_t s = hnet_host_port_udp(candidate);
    if (s != HNET_INVALID_SOCKET) {
      *port = candidate;
      return s;
    }
  }
  return HNET_INVALID_SOCKET;
}

// Once the opener exists the call returns 0 even if each method fails at once; the caller learns
// that from the status.
int hnet_host_port_open(HNetHostPort** out, uint16_t game_port, const char* stun_server, int router_allowed) {
  if (!out) return -1;
  *out = nullptr;
  const HostPortEnv* env = host_port_env();
  hnet_socket_t game = bind_game_port(&game_port);
  if (game == HNET_INVALID_SOCKET) return -2;
  HNetHostPort* p = (HNetHostPort*)calloc(1, sizeof *p);
  if (!p) {
    hnet_os_socket_destroy(&game);
    return -1;
  }
  p->game_sock = game;
  // calloc leaves 0 in these fields, which can be a real socket handle; without this, the first
  // close would shut a socket the opener does not own.
  p->ssdp_sock = p->natpmp_sock = p->http.sock = HNET_INVALID_SOCKET;
  p->status.game_port = game_port;
  p->router_allowed = router_allowed && !env->no_router;
  if (stun_server && stun_server[0]) {
    snprintf(p->stun_server, sizeof p->stun_server, "%s", stun_server);
  } else {
    HNetStunConfig c;
    hnet_external_ipv4_config_init(&c);
    snprintf(p->stun_server, sizeof p->stun_server, "%s:%u", c.host, (unsigned)c.port);
  }
  snprintf(p->status.message, sizeof p->status.message, "Opening UDP port %u...", (unsigned)game_port);
  *out = p;
  // The override ends the attempt before any request goes to the router or the STUN server, but
  // the game socket stays bound and answers probes.
  if (env->endpoint[0])
    finish(p, env->endpoint, "env", "Advertising HNET_HOST_RELAY_ENDPOINT (test override).");
  else
    upnp_begin(p);
  return 0;
}

void hnet_host_port_status(const HNetHostPort* p, HNetHostPortStatus* out) {
  if (!out) return;
  if (!p) {
    memset(out, 0, sizeof *out);
    return;
  }
  *out = p->status;
}

void hnet_host_port_release(HNetHostPort** handle) {
  if (!handle || !*handle) return;
  HNetHostPort* p = *handle;
  close_socket(&p->game_sock);
  close_socket(&p->ssdp_sock);
  close_socket(&p->natpmp_sock);
  hnet_http_free(&p->http);
  free(p);
  *handle = nullptr;
}

// The NAT-PMP deletion goes out from a fresh socket; no answer is awaited.
static void natpmp_delete(HNetHostPort* p) {
  // finish has closed natpmp_sock by now, but natpmp_addr is still in place.
  if (!p->gateway[0]) return;
  hnet_socket_t s = hnet_host_port_udp(0);
  if (s == HNET_INVALID_SOCKET) return;
  natpmp_send_mapping(p, s, 0, 0);
  hnet_os_socket_destroy(&s);
}

static void upnp_delete(HNetHostPort* p) {
  HNetHttpClient http;
  memset(&http, 0, sizeof http);
  // Starting a request closes the socket it finds in the client, so a zeroed handle must not be
  // left here.
  http.sock = HNET_INVALID_SOCKET;
  char port[8];
  snprintf(port, sizeof port, "%u", (unsigned)p->mapped_port);
  const HNetSoapArg args[3] = {{"NewRemoteHost", ""}, {"NewExternalPort", port}, {"NewProtocol", "UDP"}};
  if (post_action(p, &http, "DeletePortMapping", args, 3, 1023 + 1, UNMAP_WAIT_MS) == 0) {
    // Bounded by rounds as well as by the clock, so a test clock that
    // stands still cannot hold the leave.
    uint64_t end = hnet_os_monotonic_ms() + UNMAP_WAIT_MS;
    // 600 / 10 gives 60 rounds of 10 ms sleep, about the same 600 ms as the clock limit. The
    // outcome is not looked at, as the opener is freed either way.
    for (int round = 0; round < (int)(UNMAP_WAIT_MS / 10); round++) {
      int state = hnet_http_pump(&http);
      if (state == HNET_HTTP_DONE || state == HNET_HTTP_FAILED || hnet_os_monotonic_ms() >= end) break;
      hnet_os_sleep_micros(10000);
    }
  }
  hnet_http_free(&http);
}

void hnet_host_port_unmap(HNetHostPort** handle) {
  if (!handle || !*handle) return;
  HNetHostPort* p = *handle;
  // control_url can be filled although NAT-PMP made the mapping, when UPnP described itself but
  // then refused; natpmp_mapped therefore decides which deletion goes out. mapped_port is 0 when
  // no router mapping was made.
  if (p->mapped_port && p->control_url[0]) {
    if (p->natpmp_mapped)
      natpmp_delete(p);
    else
      upnp_delete(p);
  } else if (p->mapped_port && p->natpmp_mapped) {
    natpmp_delete(p);
  }
  hnet_host_port_release(handle);
}

void hnet_host_port_unmap_release(HNetHostRelay* relay) {
  if (relay) hnet_host_port_unmap(&relay->port);
}
