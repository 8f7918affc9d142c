// coturn for tests: configuration written to a temporary folder, the
// server started with an argument vector (no shell) and stopped by its pid.
#include "tests/fakes/turn_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "net/os.h"
#include "net/online/stun.h"

// Launches a coturn process with a generated configuration and waits until it answers a STUN
// binding request. Start fills in dir, password, port and pid as it goes. When it returns -1 the
// folder, and perhaps the process, may still exist, and Stop, which the destructor also calls,
// cleans up whatever those fields name.
extern char** environ;

static const char* turn_binary() {
  static const char* const kPaths[] = {"/usr/bin/turnserver", "/usr/sbin/turnserver"};
  for (const char* p : kPaths)
    if (access(p, X_OK) == 0) return p;
  return nullptr;
}

int TurnServer::Start() {
  const char* bin = turn_binary();
  if (!bin) return 0;
  char tmpl[] = "/tmp/sorvex_turn_XXXXXX";
  if (!mkdtemp(tmpl)) return -1;
  dir = tmpl;
  uint8_t rnd[12];
  if (hnet_os_random_bytes(rnd, sizeof rnd) != 0) return -1;
  char pw[32];
  // Each step writes two digits and a terminator that the next step overwrites, so 12 bytes become
  // 24 characters.
  for (int i = 0; i < 12; i++) snprintf(pw + 2 * i, 3, "%02x", rnd[i]);
  password = pw;
  // The pid spreads parallel test processes over different starting ports: pid 12345 starts at
  // 30000 + 2345 * 4 = 39380.
  int p = hnet_udp_find_free_port(30000 + (int)(getpid() % 5000) * 4, 4000);
  if (p <= 0) return -1;
  port = (uint16_t)p;
  std::string conf = dir + "/turnserver.conf";
  FILE* f = fopen(conf.c_str(), "w");
  if (!f) return -1;
  fprintf(f,
          "listening-ip=127.0.0.1\nrelay-ip=127.0.0.1\nlistening-port=%u\nmin-port=%u\nmax-port=%u\n"
          "lt-cred-mech\nrealm=sorvex.test\nuser=%s:%s\nallow-loopback-peers\nno-tls\nno-dtls\nno-cli\n"
          "no-multicast-peers\nuserdb=%s/turndb\npidfile=%s/turn.pid\nlog-file=%s/turn.log\nsimple-log\n"
          "no-software-attribute\n",
          port, port + 1u, port + 200u, user.c_str(), password.c_str(), dir.c_str(), dir.c_str(), dir.c_str());
  fclose(f);
  std::string arg_c = conf;
  char* argv[] = {(char*)bin, (char*)"-c", (char*)arg_c.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  std::string out = dir + "/stdout.log";
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open above, so that stderr joins stdout in the same log.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  int rc = posix_spawn(&pid, bin, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    pid = -1;
    return -1;
  }
  // Up once it answers a binding request.
  HNetStunConfig c = {"127.0.0.1", port, 200};
  for (int i = 0; i < 50; i++) {
    char addr[32];
    if (hnet_external_ipv4_discover(&c, addr, sizeof addr) == 0) return 1;
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      // The child has been reaped, so its pid may be reused; clearing it keeps Stop from
      // signalling a stranger.
      pid = -1;
      return -1;
    }
  }
  return -1;
}

void TurnServer::Stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // If the loop above already reaped the child, this returns -1 rather than 0 and SIGKILL is
    // skipped. Otherwise the child has had about two seconds (200 waits of 10 ms).
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    dir.clear();
  }
}
