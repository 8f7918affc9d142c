// The port opener's router texts and datagrams: SSDP LOCATION headers, the
// IGD description's control URL, SOAP bodies, HTTP answers, NAT-PMP
// requests and answers, and the default gateway from the route table.
// Router answers are outside input: every scan stays inside the text it is
// given and every copy inside the output size. Markup is read as XML means
// it: comments hide what they hold, CDATA and entities give their text, and
// elements may carry a namespace prefix or attributes.
#include "net/online/host_port.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Copies text into out, cut to fit; 0 when out has no room at all.
int hr_copy(std::string_view text, char* out, size_t size) {
  if (!out || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), n);
  out[n] = '\0';
  return 1;
}

std::string_view hr_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Appends text to out at *used; 0 (out left NUL-terminated) when it does not fit.
int hr_append(char* out, size_t size, size_t* used, std::string_view text) {
  if (*used + text.size() + 1 > size) return 0;
  memcpy(out + *used, text.data(), text.size());
  *used += text.size();
  out[*used] = '\0';
  return 1;
}

// True for a tag name equal to element or to prefix:element.
bool hr_name_is(std::string_view name, std::string_view element) {
  if (name == element) return true;
  return name.size() > element.size() + 1 && name.substr(name.size() - element.size()) == element &&
         name[name.size() - element.size() - 1] == ':';
}

bool hr_name_end(char c) { return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next start tag at or after *at named element (or prefix:element): its
// qualified name, and the offset just past its '>'. Self-closing tags are
// returned with *empty set.
bool hr_start_tag(std::string_view xml, size_t* at, std::string_view element, std::string_view* qname,
                  size_t* content, bool* empty) {
  size_t i = *at;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    size_t name_start = ++i;
    if (name_start >= xml.size() || xml[name_start] == '/' || xml[name_start] == '?' || xml[name_start] == '!')
      continue;
    size_t name_end = name_start;
    while (name_end < xml.size() && !hr_name_end(xml[name_end])) ++name_end;
    std::string_view name = xml.substr(name_start, name_end - name_start);
    if (!hr_name_is(name, element)) continue;
    size_t tag_end = xml.find('>', name_end);
    if (tag_end == std::string_view::npos) return false;
    *qname = name;
    *content = tag_end + 1;
    *empty = xml[tag_end - 1] == '/';
    *at = tag_end + 1;
    return true;
  }
  return false;
}

// Finds the text of the first start tag named element (or prefix:element)
// inside xml: up to the next end tag of any name.
bool hr_xml_find(std::string_view xml, std::string_view element, std::string_view* value) {
  size_t at = 0, content = 0;
  std::string_view qname;
  bool empty = false;
  if (!hr_start_tag(xml, &at, element, &qname, &content, &empty)) return false;
  if (empty) {  // <name/>: present and empty
    *value = std::string_view();
    return true;
  }
  size_t close = xml.find("</", content);
  if (close == std::string_view::npos) return false;
  *value = xml.substr(content, close - content);
  return true;
}

// The next element named element (any prefix, any attributes) from *at up
// to its own end tag: its content, and *at moved past it.
bool hr_next_block(std::string_view xml, size_t* at, std::string_view element, std::string_view* inner) {
  std::string_view qname;
  size_t content = 0;
  bool empty = false;
  for (;;) {
    if (!hr_start_tag(xml, at, element, &qname, &content, &empty)) return false;
    if (empty) continue;
    for (size_t close = xml.find("</", content); close != std::string_view::npos; close = xml.find("</", close + 2)) {
      size_t name_end = close + 2 + qname.size();
      if (xml.substr(close + 2, qname.size()) != qname || name_end >= xml.size()) continue;
      size_t gt = name_end;
      while (gt < xml.size() && (xml[gt] == ' ' || xml[gt] == '\t' || xml[gt] == '\r' || xml[gt] == '\n')) ++gt;
      if (gt >= xml.size() || xml[gt] != '>') continue;
      *inner = xml.substr(content, close - content);
      *at = gt + 1;
      return true;
    }
    return false;
  }
}

// The markup as the scans should see it: comments removed (a service or a
// URL inside one is not there) and CDATA sections turned into escaped text.
// An unterminated comment or section hides the rest.
std::string hr_visible(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  size_t i = 0;
  while (i < xml.size()) {
    if (xml.compare(i, 4, "<!--") == 0) {
      size_t end = xml.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (xml.compare(i, 9, "<![CDATA[") == 0) {
      size_t end = xml.find("]]>", i + 9);
      if (end == std::string_view::npos) break;
      for (char c : xml.substr(i + 9, end - i - 9)) {
        if (c == '&')
          out += "&amp;";
        else if (c == '<')
          out += "&lt;";
        else if (c == '>')
          out += "&gt;";
        else
          out += c;
      }
      i = end + 3;
      continue;
    }
    out += xml[i++];
  }
  return out;
}

void hr_utf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += char(cp);
  } else if (cp < 0x800) {
    *out += char(0xC0 | cp >> 6);
    *out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += char(0xE0 | cp >> 12);
    *out += char(0x80 | (cp >> 6 & 0x3F));
    *out += char(0x80 | (cp & 0x3F));
  } else {
    *out += char(0xF0 | cp >> 18);
    *out += char(0x80 | (cp >> 12 & 0x3F));
    *out += char(0x80 | (cp >> 6 & 0x3F));
    *out += char(0x80 | (cp & 0x3F));
  }
}

// Element text with the five named entities and numeric character
// references decoded; anything else after '&' stays as written.
std::string hr_decode(std::string_view text) {
  static const struct {
    const char* name;
    char c;
  } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    std::string_view rest = text.substr(i + 1);
    bool done = false;
    for (const auto& e : kNamed) {
      if (rest.substr(0, strlen(e.name)) == e.name) {
        out += e.c;
        i += strlen(e.name);
        done = true;
        break;
      }
    }
    if (!done && rest.size() > 2 && rest[0] == '#') {
      const bool hex = rest[1] == 'x' || rest[1] == 'X';
      size_t j = hex ? 2 : 1;
      uint32_t cp = 0;
      size_t digits = 0;
      for (; j < rest.size() && digits < 8; ++j, ++digits) {
        const char c = rest[j];
        int v = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) break;
        cp = cp * (hex ? 16 : 10) + uint32_t(v);
      }
      if (digits > 0 && j < rest.size() && rest[j] == ';' && cp != 0 && cp <= 0x10FFFF &&
          !(cp >= 0xD800 && cp <= 0xDFFF)) {
        hr_utf8(cp, &out);
        i += j + 1;
        done = true;
      }
    }
    if (!done) out += '&';
  }
  return out;
}

}  // namespace

int hnet_hr_ssdp_location(const char* answer, char* out, size_t size) {
  if (!answer || !out || size == 0) return 0;
  std::string_view rest(answer);
  while (!rest.empty()) {
    size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.size() < 9 || line[8] != ':') continue;
    bool named = true;
    for (size_t i = 0; i < 8; ++i)
      if (tolower(static_cast<unsigned char>(line[i])) != "location"[i]) named = false;
    if (named) return hr_copy(hr_trim(line.substr(9)), out, size);
  }
  return 0;
}

int hnet_hr_xml_text(const char* xml, const char* element, char* out, size_t size) {
  if (!xml || !element || !*element || !out || size == 0) return 0;
  std::string_view value;
  const std::string visible = hr_visible(xml);
  if (!hr_xml_find(visible, element, &value)) return 0;
  return hr_copy(hr_decode(value), out, size);
}

int hnet_hr_absolute_url(const char* url, const char* base, char* out, size_t size) {
  if (!url || !base || !out || size == 0) return 0;
  std::string_view u(url), b(base);
  size_t used = 0;
  out[0] = '\0';
  if (u.find("://") != std::string_view::npos) return hr_append(out, size, &used, u);
  size_t scheme = b.find("://");
  size_t host_start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t path_start = b.find('/', host_start);
  if (path_start == std::string_view::npos) path_start = b.size();
  if (!u.empty() && u[0] == '/') {
    if (!hr_append(out, size, &used, b.substr(0, path_start))) return 0;
  } else {
    size_t last = b.rfind('/');
    if (last == std::string_view::npos || last < path_start) {
      // A base without a path: its root is the directory.
      if (!hr_append(out, size, &used, b.substr(0, path_start)) || !hr_append(out, size, &used, "/")) return 0;
    } else if (!hr_append(out, size, &used, b.substr(0, last + 1))) {
      return 0;
    }
  }
  return hr_append(out, size, &used, u);
}

int hnet_hr_igd_control_url(const char* xml, const char* base_url, char* control, size_t control_size,
                            char* service, size_t service_size) {
  static const char* const wanted[] = {
      "urn:schemas-upnp-org:service:WANIPConnection:2",
      "urn:schemas-upnp-org:service:WANIPConnection:1",
      "urn:schemas-upnp-org:service:WANPPPConnection:1",
  };
  if (!xml || !control || control_size == 0 || !service || service_size == 0) return 0;
  const std::string visible = hr_visible(xml);
  std::string_view doc(visible);
  char base[512] = "";
  std::string_view url_base;
  const std::string decoded_base = hr_xml_find(doc, "URLBase", &url_base) ? hr_decode(url_base) : std::string();
  if (!hr_trim(decoded_base).empty())
    hr_copy(hr_trim(decoded_base), base, sizeof base);
  else if (base_url)
    hr_copy(base_url, base, sizeof base);
  for (const char* type : wanted) {
    size_t at = 0;
    std::string_view block;
    while (hr_next_block(doc, &at, "service", &block)) {
      if (block.size() > 2047) block = block.substr(0, 2047);
      std::string_view found_type, found_url;
      if (!hr_xml_find(block, "serviceType", &found_type) || hr_trim(hr_decode(found_type)) != type) continue;
      if (!hr_xml_find(block, "controlURL", &found_url)) continue;
      const std::string url = hr_decode(found_url);
      if (hr_trim(url).empty()) continue;
      char relative[512];
      if (hr_trim(url).size() >= sizeof relative) continue;
      hr_copy(hr_trim(url), relative, sizeof relative);
      if (!hnet_hr_absolute_url(relative, base, control, control_size)) return 0;
      if (strlen(type) >= service_size) return 0;
      return hr_copy(type, service, service_size);
    }
  }
  return 0;
}

int hnet_hr_soap_body(const char* service, const char* action, const HNetSoapArg* args, int count, char* out,
                      size_t size) {
  if (!service || !action || !out || size == 0 || count < 0 || (count > 0 && !args)) return 0;
  size_t used = 0;
  out[0] = '\0';
  bool ok = hr_append(out, size, &used, "<?xml version=\"1.0\"?>\r\n") &&
            hr_append(out, size, &used,
                      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">") &&
            hr_append(out, size, &used, "<s:Body><u:") && hr_append(out, size, &used, action) &&
            hr_append(out, size, &used, " xmlns:u=\"") && hr_append(out, size, &used, service) &&
            hr_append(out, size, &used, "\">");
  for (int i = 0; ok && i < count; ++i) {
    const char* value = args[i].value ? args[i].value : "";
    ok = hr_append(out, size, &used, "<") && hr_append(out, size, &used, args[i].name) &&
         hr_append(out, size, &used, ">") && hr_append(out, size, &used, value) &&
         hr_append(out, size, &used, "</") && hr_append(out, size, &used, args[i].name) &&
         hr_append(out, size, &used, ">");
  }
  ok = ok && hr_append(out, size, &used, "</u:") && hr_append(out, size, &used, action) &&
       hr_append(out, size, &used, "></s:Body></s:Envelope>\r\n");
  if (!ok) out[0] = '\0';
  return ok ? 1 : 0;
}

void hnet_hr_natpmp_mapping_request(uint8_t out[HNET_NATPMP_MAPPING_REQUEST_SIZE], uint16_t internal_port,
                                    uint16_t external_port, uint32_t lifetime_s) {
  out[0] = 0;
  out[1] = 1;
  out[2] = out[3] = 0;
  out[4] = static_cast<uint8_t>(internal_port >> 8);
  out[5] = static_cast<uint8_t>(internal_port);
  out[6] = static_cast<uint8_t>(external_port >> 8);
  out[7] = static_cast<uint8_t>(external_port);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(lifetime_s >> (24 - 8 * i));
}

int hnet_hr_natpmp_parse_address(const void* data, size_t length, char* out, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || length < 12 || !out || size == 0) return 0;
  if (p[0] != 0 || p[1] != 128 || p[2] != 0 || p[3] != 0) return 0;
  int n = snprintf(out, size, "%u.%u.%u.%u", p[8], p[9], p[10], p[11]);
  return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

int hnet_hr_natpmp_parse_mapping(const void* data, size_t length, uint16_t* external_port, uint16_t* result_code) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (external_port) *external_port = 0;
  if (!p) return 0;
  if (result_code && length >= 4) *result_code = static_cast<uint16_t>(p[2] << 8 | p[3]);
  if (length <= 15 || p[0] != 0 || p[1] != 129 || p[2] != 0 || p[3] != 0) return 0;
  uint16_t port = static_cast<uint16_t>(p[10] << 8 | p[11]);
  if (port == 0) return 0;
  if (external_port) *external_port = port;
  return 1;
}

int hnet_hr_gateway_from_route(const char* table, char* out, size_t size) {
  if (!table || !out || size == 0) return 0;
  std::string_view rest(table);
  bool header = true;
  while (!rest.empty()) {
    size_t eol = rest.find('\n');
    std::string line(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (header) {  // the column names
      header = false;
      continue;
    }
    char iface[64];
    unsigned int destination = 0, gateway = 0;
    if (sscanf(line.c_str(), "%63s %x %x", iface, &destination, &gateway) != 3) continue;
    if (destination != 0 || gateway == 0) continue;
    // The kernel prints the address word as it lies in memory on this
    // (little-endian) machine: the first octet is the lowest byte.
    int n = snprintf(out, size, "%u.%u.%u.%u", gateway & 0xFF, gateway >> 8 & 0xFF, gateway >> 16 & 0xFF,
                     gateway >> 24 & 0xFF);
    return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
  }
  return 0;
}

int hnet_hr_default_gateway(char* out, size_t size) {
  FILE* f = fopen("/proc/net/route", "r");
  if (!f) return 0;
  std::string table;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && table.size() < 1u << 20) table.append(chunk, n);
  fclose(f);
  return hnet_hr_gateway_from_route(table.c_str(), out, size);
}

int hnet_hr_http_split(const char* response, size_t length, int* status, const char** body, size_t* body_length) {
  if (!response || length < 5 || memcmp(response, "HTTP/", 5) != 0) return 0;
  size_t i = 5;
  while (i < length && response[i] != ' ' && response[i] != '\r' && response[i] != '\n') ++i;
  if (i >= length || response[i] != ' ' || i == 5) return 0;
  ++i;
  int code = 0;
  size_t digits = 0;
  while (i < length && isdigit(static_cast<unsigned char>(response[i])) && digits < 4) {
    code = code * 10 + (response[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0) return 0;
  std::string_view whole(response, length);
  size_t end = whole.find("\r\n\r\n");
  size_t start = end == std::string_view::npos ? length : end + 4;
  if (status) *status = code;
  if (body) *body = response + start;
  if (body_length) *body_length = length - start;
  return 1;
}

int hnet_hr_chunked_body(const char* in, size_t length, char* out, size_t* out_length) {
  if (out_length) *out_length = 0;
  if (!in) return 0;
  size_t i = 0, used = 0;
  // One line from i: its end (the CR or LF) and the start of the next.
  auto line = [&](size_t* end, size_t* next) {
    size_t lf = i;
    while (lf < length && in[lf] != '\n') ++lf;
    if (lf >= length) return false;
    *end = lf > i && in[lf - 1] == '\r' ? lf - 1 : lf;
    *next = lf + 1;
    return true;
  };
  for (;;) {
    size_t end = 0, next = 0;
    if (!line(&end, &next)) return 0;
    size_t size = 0, digits = 0, j = i;
    for (; j < end; ++j) {
      const char c = in[j];
      int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (v < 0) break;
      if (++digits > 7) return -1;  // no chunk of ours is near 256 MiB
      size = size * 16 + size_t(v);
    }
    // After the size only an extension (";...") or spaces may follow.
    while (j < end && (in[j] == ' ' || in[j] == '\t')) ++j;
    if (digits == 0 || (j < end && in[j] != ';')) return -1;
    i = next;
    if (size == 0) {
      // Trailer lines up to the empty one.
      for (;;) {
        if (!line(&end, &next)) return 0;
        const bool empty = end == i;
        i = next;
        if (empty) break;
      }
      if (out) out[used] = '\0';
      if (out_length) *out_length = used;
      return 1;
    }
    if (length - i < size) return 0;
    if (out) memmove(out + used, in + i, size);
    used += size;
    i += size;
    if (i < length && in[i] == '\r') ++i;
    if (i >= length) return 0;
    if (in[i] != '\n') return -1;
    ++i;
  }
}
