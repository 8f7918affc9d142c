// The port opener's router texts: SSDP LOCATION, IGD control URLs, SOAP
// bodies, HTTP answers, NAT-PMP datagrams and the route table's gateway.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/online/host_port.h"

namespace {

// Both texts go in unescaped, so a test can pass entities, character references or CDATA. The
// serviceId in between makes the parser step over an element it does not need.
std::string ServiceBlock(const char* type, const char* control) {
  return std::string("<service><serviceType>") + type + "</serviceType><serviceId>x</serviceId><controlURL>" +
         control + "</controlURL></service>";
}

// A null url_base leaves the element out, while "" writes an empty URLBase. The parser must treat
// both as no base, and the tests use both.
std::string Description(const std::string& services, const char* url_base = nullptr) {
  std::string xml = "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">";
  if (url_base) xml += std::string("<URLBase>") + url_base + "</URLBase>";
  return xml + "<device><serviceList>" + services + "</serviceList></device></root>";
}

}  // namespace

TEST(PortOpenText, SsdpLocationIsFoundInAnyCaseAndTrimmed) {
  char out[512];
  // The header name is matched in any case, and blanks and tabs on both sides of the value are
  // dropped.
  EXPECT_EQ(hnet_hr_ssdp_location("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nLoCaTiOn: \t http://10.0.0.1:5000/"
                                  "desc.xml \r\nST: x\r\n\r\n",
                                  out, sizeof out),
            1);
  EXPECT_STREQ(out, "http://10.0.0.1:5000/desc.xml");
  // "locationx:" and "X-Location:" are other headers.
  EXPECT_EQ(hnet_hr_ssdp_location("HTTP/1.1 200 OK\r\nLocationX: a\r\nX-Location: b\r\n\r\n", out, sizeof out), 0);
  char small[8];
  EXPECT_EQ(hnet_hr_ssdp_location("LOCATION: http://10.0.0.1/d.xml\r\n", small, sizeof small), 1);
  EXPECT_STREQ(small, "http://");
}

TEST(PortOpenText, XmlTextTakesPrefixedStartTagsOnly) {
  char out[64];
  // The closing tag that comes first must not be taken for the element. The value belongs to the
  // start tag with the "m:" prefix.
  EXPECT_EQ(hnet_hr_xml_text("<a></NewExternalIPAddress><m:NewExternalIPAddress>203.0.113.9</m:NewExternalIPAddress>",
                             "NewExternalIPAddress", out, sizeof out),
            1);
  EXPECT_STREQ(out, "203.0.113.9");
  // A name that merely ends in the wanted one is another element: only a prefix with a colon may
  // stand before it.
  EXPECT_EQ(hnet_hr_xml_text("<XNewExternalIPAddress>1</XNewExternalIPAddress>", "NewExternalIPAddress", out,
                             sizeof out),
            0);
  EXPECT_EQ(hnet_hr_xml_text("<u:GetExternalIPAddressResponse></u:GetExternalIPAddressResponse>",
                             "NewExternalIPAddress", out, sizeof out),
            0);
  // A start tag without any closing tag after it, and one cut at the end.
  EXPECT_EQ(hnet_hr_xml_text("<NewExternalIPAddress>1.2.3.4", "NewExternalIPAddress", out, sizeof out), 0);
  EXPECT_EQ(hnet_hr_xml_text("<NewExternalIPAddress", "NewExternalIPAddress", out, sizeof out), 0);
}

TEST(PortOpenText, AbsoluteUrlForms) {
  // A rooted path keeps only the base's scheme, host and port. A relative one replaces what
  // follows the last slash of the base: "ctl/ip" on /dev/desc.xml gives /dev/ctl/ip. A base
  // without a path gets the missing slash.
  struct Case {
    const char* url;
    const char* base;
    const char* want;
  } cases[] = {
      {"http://10.0.0.2:80/ctl", "http://10.0.0.1:5000/dev/desc.xml", "http://10.0.0.2:80/ctl"},
      {"/upnp/control/WANIP", "http://10.0.0.1:5000/dev/desc.xml", "http://10.0.0.1:5000/upnp/control/WANIP"},
      {"ctl/ip", "http://10.0.0.1:5000/dev/desc.xml", "http://10.0.0.1:5000/dev/ctl/ip"},
      {"ctl/ip", "http://10.0.0.1:5000", "http://10.0.0.1:5000/ctl/ip"},
      {"/ctl", "http://10.0.0.1:5000", "http://10.0.0.1:5000/ctl"},
  };
  for (const Case& c : cases) {
    char out[128];
    ASSERT_EQ(hnet_hr_absolute_url(c.url, c.base, out, sizeof out), 1) << c.url;
    EXPECT_STREQ(out, c.want) << c.url << " on " << c.base;
  }
  // A URL that does not fit fails instead of being cut, since a cut URL would name another path on
  // the router.
  char small[16];
  EXPECT_EQ(hnet_hr_absolute_url("/a/long/control/path", "http://10.0.0.1:5000/d.xml", small, sizeof small), 0);
}

TEST(PortOpenText, ControlUrlPrefersWanIpOverAnEarlierWanPpp) {
  // The PPP service comes first in the text, so taking the first match would give "/ppp".
  std::string xml = Description(ServiceBlock("urn:schemas-upnp-org:service:WANPPPConnection:1", "/ppp") +
                                ServiceBlock("urn:schemas-upnp-org:service:WANIPConnection:1", "/ip"));
  char control[512], service[96];
  ASSERT_EQ(hnet_hr_igd_control_url(xml.c_str(), "http://127.0.0.1:4000/desc.xml", control, sizeof control, service,
                                    sizeof service),
            1);
  EXPECT_STREQ(control, "http://127.0.0.1:4000/ip");
  EXPECT_STREQ(service, "urn:schemas-upnp-org:service:WANIPConnection:1");
  // Only PPP: it is taken; an empty controlURL does not count.
  xml = Description(ServiceBlock("urn:schemas-upnp-org:service:WANIPConnection:1", "") +
                    ServiceBlock("urn:schemas-upnp-org:service:WANPPPConnection:1", "ppp"));
  ASSERT_EQ(hnet_hr_igd_control_url(xml.c_str(), "http://127.0.0.1:4000/igd/desc.xml", control, sizeof control,
                                    service, sizeof service),
            1);
  EXPECT_STREQ(control, "http://127.0.0.1:4000/igd/ppp");
  EXPECT_STREQ(service, "urn:schemas-upnp-org:service:WANPPPConnection:1");
}

TEST(PortOpenText, ControlUrlResolvesAgainstUrlBaseWhenPresent) {
  // The two bases differ in port and path, so the result shows which one was used.
  std::string xml =
      Description(ServiceBlock("urn:schemas-upnp-org:service:WANIPConnection:1", "ctl"), "http://127.0.0.1:4100/base/");
  char control[512], service[96];
  ASSERT_EQ(hnet_hr_igd_control_url(xml.c_str(), "http://127.0.0.1:4000/igd/desc.xml", control, sizeof control,
                                    service, sizeof service),
            1);
  EXPECT_STREQ(control, "http://127.0.0.1:4100/base/ctl");
  // An empty URLBase falls back to the description's URL.
  xml = Description(ServiceBlock("urn:schemas-upnp-org:service:WANIPConnection:1", "ctl"), "");
  ASSERT_EQ(hnet_hr_igd_control_url(xml.c_str(), "http://127.0.0.1:4000/igd/desc.xml", control, sizeof control,
                                    service, sizeof service),
            1);
  EXPECT_STREQ(control, "http://127.0.0.1:4000/igd/ctl");
}

TEST(PortOpenText, ControlUrlWithoutAWantedServiceFails) {
  char control[512], service[96];
  // The first service has an unwanted type. The second has the right type but neither a controlURL
  // nor a closing tag, so neither can be used.
  std::string xml = Description(ServiceBlock("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3f") +
                                "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>");
  EXPECT_EQ(hnet_hr_igd_control_url(xml.c_str(), "http://127.0.0.1:4000/d.xml", control, sizeof control, service,
                                    sizeof service),
            0);
}

// The parser has to skip comments and decode text before it compares or resolves it. "&#50;&#x33;"
// is "23", in decimal and then in hex, and "&#58;" is the colon, so an escaped service type still
// matches. Text in CDATA is taken literally, and an entity the parser does not know stays as
// written.
TEST(PortOpenText, ControlUrlReadsMarkupAsXmlDoes) {
  const std::string ip1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
  struct Case {
    const char* name;
    std::string services;
    const char* want;  // null: no usable service
  } cases[] = {
      {"a service inside a comment is not there",
       "<!-- " + ServiceBlock(ip1.c_str(), "/commented") + " -->" + ServiceBlock(ip1.c_str(), "/real"),
       "http://127.0.0.1:4000/real"},
      {"an unterminated comment hides the rest", "<!-- " + ServiceBlock(ip1.c_str(), "/hidden"), nullptr},
      {"prefixed service elements", "<n:service><n:serviceType>" + ip1 + "</n:serviceType><n:controlURL>/n</n:controlURL>"
       "</n:service>", "http://127.0.0.1:4000/n"},
      {"a service element with attributes", "<service a=\"1\"><serviceType>" + ip1 +
       "</serviceType><controlURL>/attr</controlURL></service>", "http://127.0.0.1:4000/attr"},
      {"entities and character references", ServiceBlock(ip1.c_str(), " /c?x=1&amp;y=&#50;&#x33;&lt; "),
       "http://127.0.0.1:4000/c?x=1&y=23<"},
      {"an unknown entity stays as written", ServiceBlock(ip1.c_str(), "/c&nbsp;"), "http://127.0.0.1:4000/c&nbsp;"},
      {"a CDATA control URL", ServiceBlock(ip1.c_str(), "<![CDATA[/cd?a&b]]>"), "http://127.0.0.1:4000/cd?a&b"},
      {"an escaped service type", "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection&#58;1"
       "</serviceType><controlURL>/esc</controlURL></service>", "http://127.0.0.1:4000/esc"},
  };
  for (const Case& c : cases) {
    char control[512], service[96];
    int found = hnet_hr_igd_control_url(Description(c.services).c_str(), "http://127.0.0.1:4000/d.xml", control,
                                        sizeof control, service, sizeof service);
    EXPECT_EQ(found, c.want ? 1 : 0) << c.name;
    // The control URL is compared only when a service was wanted and found; a failed search
    // promises nothing about the buffer.
    if (c.want && found) {
      EXPECT_STREQ(control, c.want) << c.name;
    }
  }
  char out[64];
  // The same rules hold for a single element: the commented address is passed over, and "&#57;"
  // becomes the final 9.
  EXPECT_EQ(hnet_hr_xml_text("<!-- <NewExternalIPAddress>10.0.0.1</NewExternalIPAddress> --><m:NewExternalIPAddress>"
                             "203.0.113.&#57;</m:NewExternalIPAddress>",
                             "NewExternalIPAddress", out, sizeof out),
            1);
  EXPECT_STREQ(out, "203.0.113.9");
}

// The result is 1 for a complete body, 0 when more bytes must come and -1 when no further bytes
// could mend it. A caller can thus keep reading on 0 and stop on -1.
TEST(PortOpenText, ChunkedBodies) {
  // Sizes are hexadecimal, so "A" announces ten bytes, and whatever follows a semicolon after the
  // size is ignored. The body is complete only after the empty line that ends the trailers, not at
  // the chunk of size 0.
  struct Case {
    const char* in;
    int want;
    const char* joined;
  } cases[] = {
      {"5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n", 1, "hello world"},
      {"3\nabc\n0\nTrailer: t\n\n", 1, "abc"},  // bare line feeds, a trailer
      {"A\r\n0123456789\r\n0\r\n\r\n", 1, "0123456789"},
      {"0\r\n\r\n", 1, ""},
      {"5\r\nhel", 0, nullptr},                   // more must come
      {"5\r\nhello\r\n", 0, nullptr},            // no last chunk yet
      {"5\r\nhello\r\n0\r\n", 0, nullptr},      // no end of trailers
      {"", 0, nullptr},
      {"zz\r\nhello\r\n0\r\n\r\n", -1, nullptr},  // not a size
      {"5\r\nhelloX\r\n0\r\n\r\n", -1, nullptr},  // data longer than its size
      {"5 junk\r\nhello\r\n0\r\n\r\n", -1, nullptr},
      {"FFFFFFFF\r\nx\r\n", -1, nullptr},  // a size no router sends
  };
  for (const Case& c : cases) {
    std::string buf = c.in;
    size_t n = 0;
    // Without an output buffer the call only checks the body, and it must reach the same verdict
    // as the call that joins.
    EXPECT_EQ(hnet_hr_chunked_body(buf.data(), buf.size(), nullptr, nullptr), c.want) << c.in;
    // The joined body is never longer than the chunked one. The extra byte keeps the vector from
    // being empty for the "" case.
    std::vector<char> out(buf.size() + 1);
    EXPECT_EQ(hnet_hr_chunked_body(buf.data(), buf.size(), out.data(), &n), c.want) << c.in;
    if (c.want == 1) {
      EXPECT_EQ(std::string(out.data(), n), c.joined) << c.in;
    }
    // Joined in place, as the HTTP client does.
    if (c.want == 1) {
      // Joining in place works because each chunk follows its own size line, so writing never
      // overtakes reading. It comes last because it overwrites buf.
      EXPECT_EQ(hnet_hr_chunked_body(buf.data(), buf.size(), buf.data(), &n), 1);
      EXPECT_EQ(std::string(buf.data(), n), c.joined);
    }
  }
}

TEST(PortOpenText, SoapBodyOfAddPortMappingAndItsLimit) {
  // The arguments appear in the body in the order given here, and an empty value still gets its
  // pair of tags.
  HNetSoapArg args[] = {{"NewRemoteHost", ""}, {"NewExternalPort", "7777"}, {"NewProtocol", "UDP"}};
  char out[2048];
  ASSERT_EQ(hnet_hr_soap_body("urn:schemas-upnp-org:service:WANIPConnection:1", "DeletePortMapping", args, 3, out,
                              sizeof out),
            1);
  EXPECT_STREQ(out,
               "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:DeletePortMapping "
               "xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewRemoteHost></NewRemoteHost>"
               "<NewExternalPort>7777</NewExternalPort><NewProtocol>UDP</NewProtocol></u:DeletePortMapping>"
               "</s:Body></s:Envelope>\r\n");
  // The text needs its length plus one byte for the terminator: exactly that much succeeds, and
  // one byte less fails.
  size_t whole = strlen(out);
  EXPECT_EQ(hnet_hr_soap_body("urn:schemas-upnp-org:service:WANIPConnection:1", "DeletePortMapping", args, 3, out,
                              whole + 1),
            1);
  EXPECT_EQ(hnet_hr_soap_body("urn:schemas-upnp-org:service:WANIPConnection:1", "DeletePortMapping", args, 3, out,
                              whole),
            0);
  // On failure the buffer holds an empty string, so a cut envelope cannot be sent by mistake.
  EXPECT_STREQ(out, "");
}

TEST(PortOpenText, NatPmpMappingRequestAndDeletion) {
  uint8_t req[HNET_NATPMP_MAPPING_REQUEST_SIZE];
  hnet_hr_natpmp_mapping_request(req, 7777, 7777, HNET_NATPMP_LEASE_S);
  // The numbers are big-endian: 7777 is 0x1E61, here as the internal and then the external port,
  // and the lease of 7200 seconds is 0x1C20 in the last four bytes. The second byte, 1, asks for a
  // UDP mapping.
  const uint8_t want[] = {0, 1, 0, 0, 0x1E, 0x61, 0x1E, 0x61, 0, 0, 0x1C, 0x20};
  EXPECT_EQ(memcmp(req, want, sizeof want), 0);
  // A deletion is the same request with external port and lifetime 0; only the internal port says
  // which mapping is meant.
  hnet_hr_natpmp_mapping_request(req, 7777, 0, 0);
  const uint8_t del[] = {0, 1, 0, 0, 0x1E, 0x61, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(req, del, sizeof del), 0);
}

TEST(PortOpenText, NatPmpAnswers) {
  // An answer's second byte is the request's code plus 128, so 128 answers the address request,
  // code 0. The result code is in bytes 2 and 3, and the address fills the last four.
  const uint8_t address[12] = {0, 128, 0, 0, 0, 0, 0, 1, 198, 51, 100, 7};
  char text[48];
  EXPECT_EQ(hnet_hr_natpmp_parse_address(address, 12, text, sizeof text), 1);
  EXPECT_STREQ(text, "198.51.100.7");
  // One byte less would cut the last part of the address, so the whole answer is refused.
  EXPECT_EQ(hnet_hr_natpmp_parse_address(address, 11, text, sizeof text), 0);
  uint8_t bad[12];
  memcpy(bad, address, 12);
  // This is the low byte of the result code. With any code but 0 the address bytes must not be
  // used, even though they are there.
  bad[3] = 3;  // result code 3
  EXPECT_EQ(hnet_hr_natpmp_parse_address(bad, 12, text, sizeof text), 0);

  // The internal port is 0x1E61, or 7777, and the external one is 0x1E62, or 7778. They differ so
  // that the test sees which of the two is returned.
  uint8_t mapping[16] = {0, 129, 0, 0, 0, 0, 0, 1, 0x1E, 0x61, 0x1E, 0x62, 0, 0, 0x1C, 0x20};
  // Starting from values other than 0 shows that the parser really writes both outputs.
  uint16_t port = 1, result = 9;
  EXPECT_EQ(hnet_hr_natpmp_parse_mapping(mapping, 16, &port, &result), 1);
  EXPECT_EQ(port, 7778);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(hnet_hr_natpmp_parse_mapping(mapping, 15, &port, &result), 0);
  mapping[3] = 2;  // not authorised
  EXPECT_EQ(hnet_hr_natpmp_parse_mapping(mapping, 16, &port, &result), 0);
  // A refusal returns 0 but still passes on the router's code, and the port is cleared so that no
  // earlier value is taken for a granted one.
  EXPECT_EQ(result, 2);
  EXPECT_EQ(port, 0);
  mapping[3] = 0;
  // The result code says success here, but nobody can be reached on port 0, so it does not count
  // as a mapping.
  mapping[10] = mapping[11] = 0;  // external port 0
  EXPECT_EQ(hnet_hr_natpmp_parse_mapping(mapping, 16, &port, &result), 0);
}

TEST(PortOpenText, GatewayFromRouteTable) {
  const char* header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  // The table shows addresses as hex with the bytes reversed: 0102A8C0 reads from its end as C0 A8
  // 02 01, or 192.168.2.1. A row is a default route only if its destination is all zeros, so
  // 0002A8C0 is passed over. The blank before FE01000A must not matter.
  struct Case {
    std::string rows;
    int found;
    const char* want;
  } cases[] = {
      {"eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
       "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       1, "192.168.2.1"},
      // A default route without a next hop is skipped for the next one.
      {"tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
       "wlan0\t00000000\t FE01000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
       1, "10.0.1.254"},
      {"eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", 0, ""},
      {"garbage line\n\n", 0, ""},
  };
  for (const Case& c : cases) {
    char out[48] = "";
    std::string table = header + c.rows;
    EXPECT_EQ(hnet_hr_gateway_from_route(table.c_str(), out, sizeof out), c.found) << c.rows;
    if (c.found) {
      EXPECT_STREQ(out, c.want);
    }
  }
  // The header line alone is never read as a route, even one that looks like one.
  char out[48];
  EXPECT_EQ(hnet_hr_gateway_from_route("eth0\t00000000\t0102A8C0\n", out, sizeof out), 0);
}

TEST(PortOpenText, HttpSplit) {
  const char ok[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  int status = 0;
  const char* body = nullptr;
  size_t body_length = 0;
  // The length leaves out the literal's terminator, since an answer from a socket has none.
  ASSERT_EQ(hnet_hr_http_split(ok, sizeof ok - 1, &status, &body, &body_length), 1);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(std::string(body, body_length), "hello");
  const char err[] = "HTTP/1.0 500 Internal Server Error\r\n\r\n";
  // An error status is still a well-formed answer: the split succeeds and leaves judging the 500
  // to the caller. An empty body has length 0.
  ASSERT_EQ(hnet_hr_http_split(err, sizeof err - 1, &status, &body, &body_length), 1);
  EXPECT_EQ(status, 500);
  EXPECT_EQ(body_length, 0u);
  // In turn: a wrong protocol name, no status, no version, a word where the status belongs, and a
  // text cut inside the protocol name.
  for (const char* bad : {"HTTX/1.1 200 OK\r\n\r\n", "HTTP/1.1\r\n\r\n", "HTTP/ 200\r\n", "HTTP/1.1 OK\r\n", "HTT"})
    EXPECT_EQ(hnet_hr_http_split(bad, strlen(bad), &status, &body, &body_length), 0) << bad;
}

// Router answers cut at every length, each in a buffer of exactly its size
// (the sanitizer build sees any read past it): nothing is found in a cut
// datagram, and the text parsers stay inside the text.
TEST(PortOpenText, CutAnswersAreReadInsideTheirBuffers) {
  std::string xml = Description(ServiceBlock("urn:schemas-upnp-org:service:WANIPConnection:1", "ctl"), "http://h/");
  // The loop includes the full length, so the last round parses the whole text.
  for (size_t n = 0; n <= xml.size(); ++n) {
    std::vector<char> cut(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(n));
    // The terminator becomes the last byte of the allocation, so a parser that steps over it reads
    // outside the buffer.
    cut.push_back('\0');
    char control[512], service[96], text[64];
    int found = hnet_hr_igd_control_url(cut.data(), "http://127.0.0.1/d.xml", control, sizeof control, service,
                                        sizeof service);
    // Only the whole text has a fixed result. A cut within the closing tags after the service
    // still leaves a complete service, so shorter texts may succeed too.
    if (n == xml.size()) {
      EXPECT_EQ(found, 1);
    }
    // The results of these calls are not checked; what matters is that they stay inside the
    // buffer.
    hnet_hr_xml_text(cut.data(), "controlURL", text, sizeof text);
    hnet_hr_ssdp_location(cut.data(), text, sizeof text);
    int status = 0;
    const char* body = nullptr;
    size_t body_length = 0;
    // This parser gets a length, so n leaves out the terminator added above.
    hnet_hr_http_split(cut.data(), n, &status, &body, &body_length);
  }
  const uint8_t mapping[16] = {0, 129, 0, 0, 0, 0, 0, 1, 0x1E, 0x61, 0x1E, 0x61, 0, 0, 0x1C, 0x20};
  // At length 0 the vector is empty and its data() may be null, so the parsers must check the
  // length before they read a byte.
  for (size_t n = 0; n < sizeof mapping; ++n) {
    std::vector<uint8_t> cut(mapping, mapping + n);
    uint16_t port = 0, result = 0;
    char text[48];
    EXPECT_EQ(hnet_hr_natpmp_parse_mapping(cut.data(), n, &port, &result), 0) << n;
    // The address parser must refuse lengths 12 to 15 as well, where its size would be met: the
    // second byte, 129, marks an answer to a mapping request.
    EXPECT_EQ(hnet_hr_natpmp_parse_address(cut.data(), n, text, sizeof text), 0) << n;
  }
}
