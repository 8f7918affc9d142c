// Ping datagrams of the hub and the round-trip probe.
#include "net/online/ice_ping.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Writes and reads the text datagrams of a ping exchange and turns replies into round-trip
// samples. Draining an agent parses each datagram, answers a 'P' with a 'Q' that returns its time,
// and hands samples from 'Q' replies to a callback.
int hnet_ice_ping_format(char* out, size_t size, const char* magic, char letter, uint64_t time_ms, uint32_t number) {
  int n = snprintf(out, size, "%s%c%llu %u", magic, letter, (unsigned long long)time_ms, number);
  // A cut text reports size - 1, the characters really written, not the longer length snprintf
  // returns.
  return n < 0 ? 0 : (size_t)n >= size ? (int)size - 1 : n;
}

int hnet_ice_ping_parse(const char* magic, const void* data, size_t length, char* letter, uint64_t* time_ms,
                        uint32_t* number) {
  const char* d = (const char*)data;
  size_t m = strlen(magic);
  if (!d || length <= m || memcmp(d, magic, m) != 0) return -1;
  char text[64];
  size_t n = length < sizeof text - 1 ? length : sizeof text - 1;
  memcpy(text, d, n);
  text[n] = 0;
  const char* p = text + m;
  *letter = *p++;
  if (*p < '0' || *p > '9') return -1;
  char* end = nullptr;
  *time_ms = strtoull(p, &end, 10);
  *number = 0;
  if (*end == ' ') *number = (uint32_t)strtoul(end + 1, nullptr, 10);
  return 0;
}

int hnet_ice_ping_sample(uint64_t arrival_ms, uint64_t echoed_ms, uint32_t hold_ms, uint64_t* sample) {
  // The order is tested first because the unsigned difference would wrap.
  if (arrival_ms < echoed_ms || arrival_ms - echoed_ms > 59999) return -1;
  uint64_t s = arrival_ms - echoed_ms;
  *sample = hold_ms < s ? s - hold_ms : 0;
  return 0;
}

void hnet_ice_ping_drain(hnet_ice_agent* agent, const char* magic, uint64_t now_ms,
                         void (*on_sample)(void* user, uint64_t sample_ms), void* user) {
  uint8_t buf[63];
  uint64_t len = 0, at = 0;
  while (hnet_ice_agent_recv_at(agent, buf, sizeof buf, &len, &at) == 0) {
    char letter;
    uint64_t t, sample;
    uint32_t number;
    if (hnet_ice_ping_parse(magic, buf, (size_t)len, &letter, &t, &number) != 0) continue;
    if (letter == 'P') {
      char reply[64];
      // An arrival later than now_ms gives a hold time of 0 instead of a wrapped one.
      int n = hnet_ice_ping_format(reply, sizeof reply, magic, 'Q', t, (uint32_t)(now_ms > at ? now_ms - at : 0));
      hnet_ice_agent_send(agent, reply, (size_t)n);
    } else if (letter == 'Q' && hnet_ice_ping_sample(at, t, number, &sample) == 0) {
      on_sample(user, sample);
    }
  }
}
