// libFuzzer target over the port opener's router texts: the input is taken
// as an SSDP answer, a device description, a SOAP answer, an HTTP answer
// and a chunked body, each in a buffer of exactly its size, with small and
// large outputs. Nothing may be read outside the input or written outside
// an output, and every text found is terminated inside its output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/online/host_port.h"

static void terminated(const char* out, size_t size) {
  if (!memchr(out, 0, size)) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  for (size_t cap : {size_t(1), size_t(8), size_t(512)}) {
    std::vector<char> out(cap), service(cap < 96 ? cap : 96);
    if (hnet_hr_ssdp_location(text.data(), out.data(), cap)) terminated(out.data(), cap);
    if (hnet_hr_xml_text(text.data(), "NewExternalIPAddress", out.data(), cap)) terminated(out.data(), cap);
    if (hnet_hr_igd_control_url(text.data(), "http://192.168.1.1:5000/desc.xml", out.data(), cap, service.data(),
                                service.size())) {
      terminated(out.data(), cap);
      terminated(service.data(), service.size());
    }
    if (hnet_hr_absolute_url(text.data(), "http://192.168.1.1:5000/igd/desc.xml", out.data(), cap))
      terminated(out.data(), cap);
  }
  int status = 0;
  const char* body = nullptr;
  size_t body_length = 0;
  if (hnet_hr_http_split(text.data(), size, &status, &body, &body_length) &&
      (body < text.data() || body + body_length > text.data() + size))
    abort();
  // The chunked reader over the bytes as they are, into a copy and in place.
  std::vector<char> exact(data, data + size);
  std::vector<char> joined(size + 1);
  size_t n = 0;
  const int r = hnet_hr_chunked_body(exact.data(), size, joined.data(), &n);
  if (r < -1 || r > 1 || (r == 1 && (n > size || joined[n] != '\0'))) abort();
  if (hnet_hr_chunked_body(exact.data(), size, nullptr, nullptr) != r) abort();
  std::vector<char> in_place(data, data + size);
  in_place.push_back('\0');
  size_t m = 0;
  if (hnet_hr_chunked_body(in_place.data(), size, in_place.data(), &m) != r) abort();
  if (r == 1 && (m != n || memcmp(in_place.data(), joined.data(), n) != 0)) abort();
  uint16_t port = 0, code = 0;
  hnet_hr_natpmp_parse_mapping(data, size, &port, &code);
  char address[48];
  hnet_hr_natpmp_parse_address(data, size, address, sizeof address);
  char gateway[48];
  if (hnet_hr_gateway_from_route(text.data(), gateway, sizeof gateway)) terminated(gateway, sizeof gateway);
  return 0;
}
