// Dotted IPv4 address texts: which of them lie in the private ranges
// (10/8, 172.16/12, 192.168/16). LAN discovery announces only those, and
// the host window says so for any other address it offers.
#pragma once

// 1 when text is exactly "a.b.c.d" (each 0-255) in a private range, else 0.
int ipv4_text_private(const char* text);
