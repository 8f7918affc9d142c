// Host port opening: the opener that binds the game port and asks the home
// router to forward it (UPnP, then NAT-PMP) or learns its public endpoint by
// STUN, answering the guests' reachability probes meanwhile; its one-request
// HTTP client; and the text and datagram helpers its steps use to talk to a
// router (SSDP answers, the device description, SOAP bodies, HTTP answers,
// NAT-PMP requests and answers, the default gateway in the IPv4 route
// table). The helpers are pure over their inputs (bar
// hnet_hr_default_gateway, which reads the system's table) and never write
// past the output size they are given. Everything runs on the main thread
// and never blocks, bar the bounded wait of the mapping deletion.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/os.h"

// What the opener shows: copied out by hnet_host_port_status.
struct HNetHostPortStatus {
  int32_t done;
  char public_endpoint[64];
  char method[12];  // "upnp", "nat-pmp", "stun", "env", or empty
  char step[32];    // "upnp", "nat-pmp", "stun", "done"
  char message[200];
  uint16_t game_port;
  int32_t probes_answered;
};

constexpr size_t HNET_HTTP_RESPONSE_MAX = 65535;

// One HTTP/1.1 request at a time over a non-blocking TCP socket.
enum HNetHttpState { HNET_HTTP_IDLE, HNET_HTTP_CONNECTING, HNET_HTTP_SENDING, HNET_HTTP_RECEIVING, HNET_HTTP_DONE,
                     HNET_HTTP_FAILED };
struct HNetHttpClient {
  int32_t state;
  hnet_socket_t sock;
  char request[4096];
  size_t request_length;
  size_t sent;
  char* response;  // HNET_HTTP_RESPONSE_MAX bytes and a NUL, allocated on first use and kept
  size_t received;
  size_t content_length;  // 0 when absent
  int32_t chunked;        // the body comes in chunks (joined when the response is done)
  size_t header_end;      // 0 until "\r\n\r\n" was seen
  uint64_t deadline_ms;
  int32_t status;
};

enum HNetHostPortStep { HNET_HP_SSDP, HNET_HP_DESCRIPTION, HNET_HP_ADD_MAPPING, HNET_HP_EXTERNAL_IP,
                        HNET_HP_NATPMP_ADDRESS, HNET_HP_NATPMP_MAPPING, HNET_HP_STUN, HNET_HP_DONE };

// One opening attempt; owned by the relay manager.
struct HNetHostPort {
  hnet_socket_t game_sock, ssdp_sock, natpmp_sock;
  HNetHttpClient http;
  int32_t step;
  int32_t router_allowed;
  uint64_t step_deadline_ms;
  uint64_t stun_next_send_ms;
  int32_t stun_sent;
  uint8_t stun_txid[12];
  hnet_sockaddr_in stun_addr;
  char stun_server[128];
  char description_url[512], control_url[512], service_type[96];
  char lan_address[48], gateway[48], natpmp_public[48];
  hnet_sockaddr_in natpmp_addr;
  uint16_t mapped_port;
  int32_t natpmp_mapped;
  HNetHostPortStatus status;
};

// 0 with a new opener already working in *out; -1 bad argument or no
// memory; -2 no port could be bound (port 0: the first free of 7777-7808).
int hnet_host_port_open(HNetHostPort** out, uint16_t game_port, const char* stun_server, int router_allowed);
// Drains the game socket (probes, STUN answers), then runs the current step.
void hnet_host_port_pump(HNetHostPort* p);
void hnet_host_port_status(const HNetHostPort* p, HNetHostPortStatus* out);
// Frees the opener without touching the router; nulls the handle.
void hnet_host_port_release(HNetHostPort** handle);
struct HNetHostRelay;
// Deletes the router mapping when one was made (waiting 600 ms at most),
// then frees the relay manager's opener and clears its handle.
void hnet_host_port_unmap_release(HNetHostRelay* relay);
// The same on a bare handle.
void hnet_host_port_unmap(HNetHostPort** handle);

// A non-blocking UDP socket bound to 0.0.0.0 and port (0: any), or invalid.
hnet_socket_t hnet_host_port_udp(uint16_t port);

// Test seams: where the SSDP search goes ("host:port"; default
// 239.255.255.250:1900), a device description URL taken as if an SSDP
// answer had named it (no search is sent), and the NAT-PMP gateway ("host"
// or "host:port"; default the route table's gateway on port 5351). Texts
// are copied; null fields and a null record restore the defaults.
struct HNetHostPortSeams {
  const char* ssdp_target;
  const char* description_url;
  const char* gateway;
};
void hnet_host_port_set_seams(const HNetHostPortSeams* seams);

// HTTP client: 0 when the request started (GET without body, or POST of a
// SOAP action); -1 for a URL other than http://, an unresolvable host, a
// request that does not fit or no socket.
int hnet_http_get(HNetHttpClient* c, const char* url, int timeout_ms);
int hnet_http_post_soap(HNetHttpClient* c, const char* url, const char* action, const char* body, int timeout_ms);
// One round; the state after it (HNET_HTTP_DONE with c->status, or FAILED).
int hnet_http_pump(HNetHttpClient* c);
// The body of a done response (NUL-terminated) or "".
const char* hnet_http_body(const HNetHttpClient* c);
void hnet_http_close(HNetHttpClient* c);
// Also frees the response buffer.
void hnet_http_free(HNetHttpClient* c);
// Splits "http://host[:port][/path]": 1 with port 80 and path "/" by default.
int hnet_http_split_url(const char* url, char* host, size_t host_size, uint16_t* port, char* path, size_t path_size);

// One SOAP argument: element name and its text.
struct HNetSoapArg {
  const char* name;
  const char* value;
};

// 1 with the URL of the answer's LOCATION header (trimmed, cut to fit).
int hnet_hr_ssdp_location(const char* answer, char* out, size_t size);
// 1 with the text of the first start tag named element (or prefix:element).
int hnet_hr_xml_text(const char* xml, const char* element, char* out, size_t size);
// 1 with url made absolute against base; 0 when it does not fit.
int hnet_hr_absolute_url(const char* url, const char* base, char* out, size_t size);
// 1 with the absolute control URL and the service type of the first wanted
// WAN connection service the description lists.
int hnet_hr_igd_control_url(const char* xml, const char* base_url, char* control, size_t control_size,
                            char* service, size_t service_size);
// 1 when the SOAP body of the action fits out.
int hnet_hr_soap_body(const char* service, const char* action, const HNetSoapArg* args, int count, char* out,
                      size_t size);

constexpr size_t HNET_NATPMP_MAPPING_REQUEST_SIZE = 12;
constexpr uint32_t HNET_NATPMP_LEASE_S = 7200;
// The UDP mapping request (a deletion with external port 0, lifetime 0).
void hnet_hr_natpmp_mapping_request(uint8_t out[HNET_NATPMP_MAPPING_REQUEST_SIZE], uint16_t internal_port,
                                    uint16_t external_port, uint32_t lifetime_s);
// 1 with "%u.%u.%u.%u" for a successful public address answer.
int hnet_hr_natpmp_parse_address(const void* data, size_t length, char* out, size_t size);
// 1 for a successful UDP mapping answer with a non-zero external port; the
// result code is reported whenever the answer is long enough to hold one.
int hnet_hr_natpmp_parse_mapping(const void* data, size_t length, uint16_t* external_port, uint16_t* result_code);

// 1 with the dotted gateway of the first default route of a route table in
// the kernel's text form (header line, then hexadecimal columns).
int hnet_hr_gateway_from_route(const char* table, char* out, size_t size);
// The same from the system's table.
int hnet_hr_default_gateway(char* out, size_t size);
// A chunked body (Transfer-Encoding: chunked): 1 when it ends with its last
// chunk, the data joined into out (which may be in itself; null only
// checks) with a NUL after it and its length; 0 while more must arrive;
// -1 for a body that is not chunked data. out needs length + 1 bytes.
int hnet_hr_chunked_body(const char* in, size_t length, char* out, size_t* out_length);
// 1 for a response starting "HTTP/<version> ", with its status and body.
int hnet_hr_http_split(const char* response, size_t length, int* status, const char** body, size_t* body_length);
