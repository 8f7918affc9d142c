// STUN client: one binding request/response exchange over UDP (IPv4) that
// tells this machine's public address, or the public endpoint of one local
// port, and the answer parser the host port opener shares. Synchronous on
// the caller's thread, bounded by the time-out (1,000 ms at most) plus name
// resolution. Nothing here logs; callers show the codes as they see fit.
#pragma once
#include <cstddef>
#include <cstdint>

struct HNetStunConfig {
  const char* host;  // NULL or empty: the default public STUN server
  uint16_t port;     // 0: 19302
  int32_t timeout;   // ms; 0 or less: 750; above 1,000: 1,000
};

// The default public server; a setting of the build (SORVEX_STUN_DEFAULT_HOST).
const char* hnet_stun_default_host();
// Replaces the default server that config_init names (null restores the
// build's; port 0 means 19302).
void hnet_stun_set_default_server(const char* host, uint16_t port);
constexpr uint16_t HNET_STUN_DEFAULT_PORT = 19302;
constexpr uint32_t HNET_STUN_COOKIE = 0x2112A442u;
constexpr size_t HNET_STUN_REQUEST_SIZE = 20;

void hnet_external_ipv4_config_init(HNetStunConfig* config);
// 0 with "%u.%u.%u.%u" in out; -1 missing or too small output; else the
// discovery codes: -2 resolve, -3 socket/send/receive/wait, -4 no answer,
// -5 no answer but a malformed one arrived, -6 random source, -7 bind.
int hnet_external_ipv4_discover(const HNetStunConfig* config, char* out, size_t out_size);
// As above for the local port named by bind ("host:port", port non-zero),
// answering "%s:%u"; -1 also for a bad bind text.
int hnet_external_udp_endpoint_discover(const HNetStunConfig* config, const char* bind, char* out, size_t out_size);

// 0 with the mapped address (host order) and port; 1 for a binding success
// of another transaction; -1 when not acceptable.
int hnet_stun_parse_binding_response_ex(const void* data, size_t length, const uint8_t txid[12], uint32_t* addr,
                                        uint16_t* port);
int hnet_stun_parse_binding_response(const void* data, size_t length, const uint8_t txid[12], uint32_t* addr);

// The 20-byte binding request for a transaction id.
void hnet_stun_build_request(uint8_t out[HNET_STUN_REQUEST_SIZE], const uint8_t txid[12]);
// Effective time-out after the clamps.
int32_t hnet_stun_timeout_ms(int32_t timeout);
// The wait of the step after one that lasted step_ms: twice as long, or the
// whole time-out once the step has reached half of it.
int32_t hnet_stun_next_step_ms(int32_t step_ms, int32_t timeout_ms);
