// Fake home router for the port opener's tests, on 127.0.0.1 only: an IGD
// device-description and SOAP control HTTP server (plain or chunked bodies; AddPortMapping,
// GetExternalIPAddress, DeletePortMapping, each call recorded), an SSDP
// responder that names the description URL, and a NAT-PMP responder whose
// answers a test chooses (result codes, a short answer, or silence). All on
// ephemeral ports; one thread serves them from start to stop.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/os.h"

enum FakeNatPmpMode {
  FAKE_NATPMP_OK = 0,
  FAKE_NATPMP_SILENT,
  FAKE_NATPMP_SHORT,   // an 11-byte answer
  FAKE_NATPMP_RESULT,  // the answer carries result_code
};

struct FakeRouter {
  hnet_socket_t http = HNET_INVALID_SOCKET, ssdp = HNET_INVALID_SOCKET, natpmp = HNET_INVALID_SOCKET;
  uint16_t http_port = 0, ssdp_port = 0, natpmp_port = 0;

  std::mutex mu;  // guards everything below
  // Served for every GET; "@BASE@" becomes "http://127.0.0.1:<http_port>".
  std::string description;
  int ssdp_answers = 1;             // 0: SSDP stays silent
  std::string location_host;        // the host the SSDP answer names; empty: 127.0.0.1
  int chunked = 0;                  // HTTP bodies go out in chunks of this many bytes (0: Content-Length)
  std::string external_ip = "203.0.113.7";  // empty: the answer has no NewExternalIPAddress
  int add_status = 200;
  FakeNatPmpMode natpmp_address = FAKE_NATPMP_OK;
  FakeNatPmpMode natpmp_mapping = FAKE_NATPMP_OK;
  int result_code = 2;
  std::string natpmp_public = "198.51.100.4";
  uint16_t natpmp_port_offset = 1000;  // mapped external = internal + offset
  // What arrived: "GET <path>", "<SOAP action> <path>", "natpmp-address",
  // "natpmp-map <internal> <external> <lifetime>", "ssdp <ST>".
  std::vector<std::string> calls;
  std::vector<std::string> soap_bodies;

  std::atomic<int> stop{0};
  std::thread thread;

  // Stops and joins a fake still running (see fake_probe_echo.h).
  ~FakeRouter();
};

// 0 with every socket listening, -1 otherwise.
int fake_router_start(FakeRouter* r);
void fake_router_stop(FakeRouter* r);
// "127.0.0.1:<port>" texts for the opener's seams.
std::string fake_router_ssdp_target(FakeRouter* r);
std::string fake_router_gateway(FakeRouter* r);
std::string fake_router_base(FakeRouter* r);
std::vector<std::string> fake_router_calls(FakeRouter* r);
int fake_router_count(FakeRouter* r, const std::string& prefix);
// A description listing the given (service type, controlURL) pairs, with a
// URLBase when base is non-empty.
std::string fake_router_description(const std::vector<std::pair<std::string, std::string>>& services,
                                    const std::string& base);
