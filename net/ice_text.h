// ICE texts: the force-relay filter over SDP, the address class of a
// remote candidate line and the path kind of a selected pair (read by the
// agent), and the ping datagrams of the hub and the round-trip probe
// ("<magic><letter><time> <number>"). Pure functions over the text;
// nothing here talks to the ICE library.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies text into out (size bytes) keeping only relay candidate lines;
// every line ends with one LF. -1 (out unusable) when it does not fit.
int hnet_ice_filter_non_relay(const char* text, char* out, size_t size);
// 1 when the line's address (fifth field) is a private IPv4 address, 0
// for a public one, -1 when it is neither (host name, IPv6, too few fields).
int hnet_ice_candidate_address_class(const char* line);
// "host", "srflx", "prflx", "relay" from a line's " typ " text, or NULL.
const char* hnet_ice_candidate_type(const char* line);
// The path kind of a pair: "relay" when either side is, else the remote
// side's type, else the local one's, else "unknown".
const char* hnet_ice_path_kind(const char* local_line, const char* remote_line);
// 1 when the line carries " typ relay".
int hnet_ice_is_relay_line(const char* line);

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
