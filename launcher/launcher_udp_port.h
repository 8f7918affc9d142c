// The launcher's UDP port probe: whether a local UDP port can be bound, the
// first free port near a wanted one, the guest's bind text, and reading and
// rewriting the port of a "host:port" endpoint text. Each probe binds a
// socket to 0.0.0.0 and closes it at once, so the netplay link can bind the
// port itself later (another program may still take it in between).
#pragma once

// Starts the socket library once; 0 (also when already started).
int lng_net_startup();
// 1 when a UDP socket binds 0.0.0.0:port; 0 outside 1..65535 or on failure.
int launcher_udp_port_available(unsigned port);
// The first port from `start` (7777 when outside 1..65535) of `span`
// candidates (32 when span <= 0, never past 65535) that binds; -1 for none.
int launcher_udp_find_free_port(int start, int span);
// Writes "0.0.0.0:%d" with the first free port of 7778..7809: 0, or -1 when
// none binds or the buffer is missing, under 16 bytes or too small.
int launcher_udp_prepare_guest_bind(char* buffer, int capacity);
// The port after the last ':' when its leading digits give 1..65535; else 7777.
int launcher_endpoint_port(const char* endpoint);
// Rewrites the buffer to host part, ':' and port: 0, or -1 on bad input or
// when the result does not fit.
int launcher_endpoint_set_port(char* buffer, int capacity, int port);

// Test seam: the bind probe (null: the real one), so a test can see which
// ports are tried without touching them.
void launcher_udp_set_probe_for_test(int (*probe)(int port));
