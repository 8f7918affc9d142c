// Fake lobby server for tests: one 127.0.0.1 TCP port (ephemeral), plain
// or TLS with a self-signed certificate made when it starts (its PEM file
// is for the test alone to trust). It answers the websocket upgrade, speaks
// first with "welcome", answers ping, list and get_turn_credentials, and
// sends whatever raw bytes a test queues (broken frames, other ops). By
// script it refuses the upgrade, answers with a wrong accept key, stops
// reading, closes or resets. Clients are served at the same time, each on its own
// thread, and share one room: create, join, leave, kick, move, readiness
// with "all_ready", seat moves and swaps, match caps, start and the launch
// (transport, relay endpoint, relay_via, host_spectates and match caps by
// script), and signals forwarded between members. It never waits on a
// client to answer a ping or a close, and records every message it gets.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/os.h"

enum FakeLobbyUpgrade {
  FAKE_LOBBY_UPGRADE_OK = 0,
  FAKE_LOBBY_UPGRADE_REFUSE,      // "HTTP/1.1 403 Forbidden"
  FAKE_LOBBY_UPGRADE_WRONG_KEY,   // 101 with the accept of another key
  FAKE_LOBBY_UPGRADE_SPLIT,       // the 101 reply in three writes, welcome in the last
};

// One connected client as the server sees it.
struct FakeLobbyClient {
  int id = 0;
  std::string player_id;
  std::string name;
  std::string bind;
  int in_room = 0;
  int slot = -1;
  int ready = 0;
  int spectator = 0;
  std::vector<std::string> outbox;  // frames its thread sends next
  int gone = 0;
  int offline = 0;  // a stand-in member: its outbox is only kept
};

// What a test scripts: the launch's keys and the room's spectator base.
struct FakeLobbyScript {
  std::string transport = "host";
  std::string relay_endpoint;
  std::string relay_via;
  int host_spectates = 0;
  std::string launch_caps;  // a match_caps object text; empty: the room's own caps
  int created_slots = 1;    // 0: "created" carries no member list
  int spectator_slot_base = 64;
  std::string stun_host = "127.0.0.1";
  int stun_port = 3478;
  int ttl_secs = 600;
  std::string turn_password = "p";
  std::string turn_user = "u";
  int turn_port = 3478;
};

// The sign-in side: HTTP POSTs on the same port (plain or TLS like the
// websocket), one request per connection, answered and closed.
struct FakeLobbyHttp {
  std::string secret = "fake-identity-secret-7f3a";
  std::string player_id = "acct-7";
  std::string nonce = "nonce-0001";
  std::string session = "sess-abc";
  std::string handle = "Rin";
  std::string start_url = "https://example.invalid/login";
  int start_unavailable = 0;  // /auth/discord/start answers 503
  int poll_pending = 0;       // 202 answers before the 200
  int poll_reply_secret = 1;  // the 200 carries the secret and player id
  // Statuses answered first on a path (consumed in order), with that body.
  std::map<std::string, std::deque<int>> script;
  std::map<std::string, std::string> script_body;
  std::vector<std::string> paths;   // every request's path, in order
  std::vector<std::string> bodies;  // and its body
};

struct FakeLobby {
  int tls = 0;
  FakeLobbyUpgrade upgrade = FAKE_LOBBY_UPGRADE_OK;
  int send_welcome = 1;
  std::atomic<int> answer_ping{1};
  std::atomic<int> stop_reading{0};  // the server stops reading (its window fills)
  std::atomic<int> close_now{0};     // closes the connected clients
  std::atomic<int> reset_now{0};     // resets them instead (fake_lobby_reset)
  uint16_t port = 0;
  std::string cert_path;  // the PEM to trust, for tls
  std::string cert_names = "IP:127.0.0.1";  // the certificate's subject alternative names
  std::string cert_dir;
  // Under mu: the script, the room, and what the server saw and did.
  std::mutex mu;
  FakeLobbyScript script;
  std::list<FakeLobbyClient> clients;
  std::string room_id;  // empty: no room
  std::string room_host;
  int room_max_slots = 2;
  int room_allow_spectators = 0;
  std::string room_caps;  // the match_caps object text
  uint32_t room_session = 0;  // the room's session id, drawn at random as a server would
  std::vector<std::string> received;     // text messages from the clients
  std::vector<std::string> received_by;  // the player id of each
  std::vector<std::string> upgrade_paths;
  std::vector<std::string> raw_out;  // queued raw bytes for the newest client, sent in order
  // Frames taken from an outbox or raw_out and not yet written to their
  // socket: a test that waits for a message to be on the wire waits for
  // empty queues and none in flight.
  int in_flight = 0;
  std::atomic<int> connections{0};
  std::atomic<int> control_frames{0};  // non-text frames from the clients
  std::vector<int> close_codes;        // the codes of the clients' close frames (under mu)
  std::atomic<int> handshakes{0};
  std::atomic<int> stop{0};
  hnet_socket_t listener = HNET_INVALID_SOCKET;
  void* ssl_ctx = nullptr;
  std::thread thread;
  std::vector<std::thread> serving;
  // Under mu: replies the server sends when it gets an op (each text is
  // one message to the sender, in order), the members' chat lines are
  // echoed to the room and server chat to everyone; the HTTP side.
  std::map<std::string, std::vector<std::string>> replies;
  FakeLobbyHttp http;
  int chat_mid = 0;

  // Stops and joins a fake still running (see fake_probe_echo.h).
  ~FakeLobby();
};

// 0 with the server listening (port set; cert_path for tls), -1 otherwise.
int fake_lobby_start(FakeLobby* f);
void fake_lobby_stop(FakeLobby* f);
// Queues bytes to the newest client, as they are.
void fake_lobby_send_raw(FakeLobby* f, const std::string& bytes);
// A final unmasked text frame of the payload (at most 4,092 bytes).
std::string fake_lobby_text_frame(const std::string& payload);
// Any unmasked server frame: first byte b0, 7- or 16-bit length.
std::string fake_lobby_frame(uint8_t b0, const std::string& payload);
void fake_lobby_send_text(FakeLobby* f, const std::string& json);
// One text message to the client with that player id.
void fake_lobby_send_to(FakeLobby* f, const std::string& player_id, const std::string& json);
std::vector<std::string> fake_lobby_received(FakeLobby* f);
// A member without a connection, seated in the room (a stand-in for another
// player): what the server sends it is kept for the test to read.
void fake_lobby_add_member(FakeLobby* f, const std::string& player_id, const std::string& name, int slot, int ready);
std::vector<std::string> fake_lobby_sent_to(FakeLobby* f, const std::string& player_id);
// A room hosted by a stand-in member (seated at 0, ready), "lobby-" + its id.
void fake_lobby_open_room(FakeLobby* f, const std::string& host_id, const std::string& host_name);
// The room's launch, as if its host had started the match.
void fake_lobby_launch(FakeLobby* f);
// A stand-in member turns ready or not, and the room hears of it.
void fake_lobby_set_member_ready(FakeLobby* f, const std::string& player_id, int ready);
// Drops every connected client at once with a TCP reset rather than a
// close, so that the client's next send fails; returns once all are gone.
void fake_lobby_reset(FakeLobby* f);
// Received messages whose op is the given one (from anyone, or from one player).
int fake_lobby_count_op(FakeLobby* f, const char* op);
std::vector<std::string> fake_lobby_messages(FakeLobby* f, const char* op, const std::string& from = "");
// The op of a message text ("" when none).
std::string fake_lobby_op_of(const std::string& json);
// The HTTP requests the server got on a path (their bodies).
std::vector<std::string> fake_lobby_http_bodies(FakeLobby* f, const std::string& path);
