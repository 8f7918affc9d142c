// Ping datagrams over an ICE agent, shared by the host ICE hub ("HNETHP1")
// and the round-trip probe ("HNETIR2"): "<magic><letter><time> <number>",
// 'P' carrying the sender's clock and 0, 'Q' echoing it with the replier's
// hold time. Answering pings and taking reply samples is one drain.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/ice_agent.h"

// Ping and reply datagrams: magic, 'P' or 'Q', a decimal time and a number.
// format returns the length written (no terminator counted).
int hnet_ice_ping_format(char* out, size_t size, const char* magic, char letter, uint64_t time_ms, uint32_t number);
// 0 with letter, time and number (0 when absent); -1 when the datagram is
// not longer than the magic, does not start with it, or has no time.
int hnet_ice_ping_parse(const char* magic, const void* data, size_t length, char* letter, uint64_t* time_ms,
                        uint32_t* number);
// The round-trip sample of a reply: arrival minus the echoed time, used
// only when 0 to 59,999 ms, less the peer's hold time when that is
// smaller (else 0). 0 with the sample, -1 when it is not used.
int hnet_ice_ping_sample(uint64_t arrival_ms, uint64_t echoed_ms, uint32_t hold_ms, uint64_t* sample);

// Reads every queued datagram of the agent (63 bytes at most each): pings
// of this magic are answered at once with the hold time (now minus their
// arrival), each usable reply's sample goes to on_sample; others are dropped.
void hnet_ice_ping_drain(hnet_ice_agent* agent, const char* magic, uint64_t now_ms,
                         void (*on_sample)(void* user, uint64_t sample_ms), void* user);
