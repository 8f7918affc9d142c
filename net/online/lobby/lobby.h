// Lobby client: the program's one websocket connection to the lobby
// server (JSON messages naming their operation in "op"). This header holds
// its configuration and identity, the server URL and connection, the pump
// that drives it every frame, the round-trip time to the server, the last
// error code, the match signal ring and the flat JSON helpers the lobby
// code shares. Framing lives in net/online/ws.*, the dispatcher of server messages
// in net/online/lobby/lobby_dispatch.cpp, the TLS stream in net/online/lobby/lobby_stream.cpp.
// Main thread only; one client per process.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/os.h"

// A deployment setting: the system's own lobby server. Tests never reach it.
extern const char* const HNET_LOBBY_DEFAULT_URL;
constexpr int HNET_LOBBY_DEFAULT_PORT = 8765;
constexpr size_t HNET_LOBBY_MAX_MESSAGE = 12287;
constexpr int HNET_LOBBY_PRE_SLOTS = 8;
constexpr int HNET_LOBBY_SIGNAL_RING = 32;
constexpr uint64_t HNET_LOBBY_PING_LOST_MS = 10000;
constexpr int HNET_LOBBY_RTT_SAMPLE_CAP_MS = 2000;

struct HNetLobbyConfig {
  const char* game_name;
  const char* game_version;
  const char* platform;
  int32_t max_players;
  int32_t automatch_seats;
  const char* env_prefix;
};

// Connect results.
enum {
  HNET_LOBBY_OK = 0,
  HNET_LOBBY_REFUSED_URL = -1,  // plain ws:// to a host that is not loopback
  HNET_LOBBY_NO_RESOLVE = -2,
  HNET_LOBBY_NO_CONNECT = -3,   // no address took the connection, or TLS failed
  HNET_LOBBY_NO_REQUEST = -4,   // the upgrade request could not be sent
};

// A URL as the client reads it: scheme, host, port and path.
struct HNetLobbyUrl {
  int32_t tls;  // 1 for wss://
  char host[128];
  int32_t port;
  char path[128];
};
// 0, or -1 for an empty text.
int hnet_lobby_parse_url(const char* url, HNetLobbyUrl* out);

void hnet_lobby_configure(const HNetLobbyConfig* config);
void hnet_lobby_set_game_identity(const char* game_name, const char* game_version);
const char* hnet_lobby_game_version();
const char* hnet_lobby_game_name();
const char* hnet_lobby_platform();
int hnet_lobby_max_online_players();
int hnet_lobby_automatch_seats();
int hnet_lobby_version_filter_strict();
void hnet_lobby_set_display_name(const char* name);
const char* hnet_lobby_display_name();
const char* hnet_lobby_player_id();

const char* hnet_lobby_default_url();
int hnet_lobby_connect(const char* url);
void hnet_lobby_disconnect();
int hnet_lobby_connected();
int hnet_lobby_ready();
const char* hnet_lobby_url();
void hnet_lobby_pump();
int hnet_lobby_server_rtt_ms();
const char* hnet_lobby_last_error();
void hnet_lobby_clear_last_error();
// Queues {"op":"list",...} and wants a new server ping.
int hnet_lobby_request_list();
int hnet_lobby_request_turn_credentials();
// The oldest queued match signal: 1 with its fields, 0 when none waits.
int hnet_lobby_poll_signal(int* type, int* flag, char* text, size_t text_size);
// Automatch's failure text ("" when none); its state: 0 idle, 1 queued,
// 2 offered, 3 accepted, 4 failed (net/online/lobby/lobby_automatch.h holds the rest;
// setting 0 resets the queue state, any other state clears the text).
const char* hnet_lobby_automatch_error();
int hnet_lobby_automatch_state();
void hnet_lobby_automatch_set_state(int state);
// Any message text through the client's send path: 0 queued or sent, -1
// refused (too long, queue full before the handshake, connection lost).
int hnet_lobby_send_text(const char* json);

int hnet_lobby_json_get_int(const char* text, const char* key, int def);
int hnet_lobby_json_get_bool(const char* text, const char* key, int def);
char* hnet_lobby_json_get_str(const char* text, const char* key, char* out, size_t size);
size_t hnet_lobby_json_escape(const char* text, char* out, size_t size);

// Test seams. The resolver stands in for the system's look-up (null
// restores it); the extra CA file is trusted beside the system store (null
// removes it); the connect time limit defaults to 5,000 ms.
typedef int (*HNetLobbyResolveFn)(const char* host, uint16_t port, hnet_sockaddr_in* out, int cap);
void hnet_lobby_set_resolver(HNetLobbyResolveFn fn);
void hnet_lobby_set_tls_extra_ca(const char* pem_path);
void hnet_lobby_set_connect_timeout_ms(int ms);
// Runs on the connected stream's socket just before the upgrade request is
// sent (null removes it); a test shuts the socket to make that send fail.
typedef void (*HNetLobbyStreamHook)(hnet_socket_t sock);
void hnet_lobby_set_before_request_hook(HNetLobbyStreamHook fn);
// Counters tests read: pending bytes and stalls of the send queue, the
// pre-handshake slots in use, and whether the lost flag is set.
uint64_t hnet_lobby_tx_pending();
int hnet_lobby_pre_handshake_count();
int hnet_lobby_lost();
// Puts the process-wide round-trip state back to its start values.
void hnet_lobby_rtt_reset();
