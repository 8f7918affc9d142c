// ICE texts read by the agent: the force-relay filter over SDP, the
// address class of a remote candidate line, and the path kind of a
// selected pair. Pure functions over the text; nothing here talks to the
// ICE library.
#pragma once
#include <cstddef>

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
