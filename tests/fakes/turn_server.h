// A real TURN server for tests: Debian's coturn started on 127.0.0.1 on a
// free port, with a temporary configuration, user database and one
// long-term user of its own; stopped (by its process id) when the object
// goes away. Relays to loopback peers are allowed, nothing else listens.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// Under CI=true a missing coturn fails the test that needs it instead of
// skipping it.
inline bool turn_server_required() {
  const char* ci = getenv("CI");
  return ci && std::string(ci) == "true";
}

struct TurnServer {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string dir;
  std::string user = "sorvex";
  std::string password;
  // 1 with the server answering, 0 when coturn is not installed, -1 when it
  // would not start.
  int Start();
  void Stop();
  ~TurnServer() { Stop(); }
};
