// Host port opening: the text and datagram helpers the opener's steps use
// to talk to a home router (SSDP answers, the gateway's device description,
// SOAP bodies and HTTP answers for UPnP, NAT-PMP requests and answers) and
// to find the default gateway in the IPv4 route table. Every function is
// pure over its inputs (bar hnet_hr_default_gateway, which reads the
// system's table) and never writes past the output size it is given.
#pragma once
#include <cstddef>
#include <cstdint>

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
// 1 for a response starting "HTTP/<version> ", with its status and body.
int hnet_hr_http_split(const char* response, size_t length, int* status, const char** body, size_t* body_length);
