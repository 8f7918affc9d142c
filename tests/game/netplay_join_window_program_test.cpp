// Joining and hosting a LAN room through the real launcher windows of the
// versus program, as players do it: the footer's Join Direct and Host Lobby,
// the fields typed into and the buttons clicked (at 1100 x 880), and what the
// window drew read back from the program's log. Hosts are programs too,
// hosting by their own Host Lobby window. Everything is sent to 127.0.0.1,
// or stays inside a network namespace the test makes for the program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/display/program_window.h"
#include "tests/game/drawn_text.h"
#include "tests/display/xvfb_display.h"

namespace fs = std::filesystem;

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/versus_cartridge.sfc";
const std::string kPacks = SORVEX_TEST_ROM_DIR "/versus-vehicle-packs";

// A UDP port of 127.0.0.1 nobody holds at the moment of asking.
int free_udp_port() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) close(s);
  return port;
}

// Script pieces. A field's text of
// `had` characters is cleared from its end, one key per frame (the toolkit
// takes one press of a key per frame), and the new text typed.
std::string type_into(const char* field, size_t had, const std::string& text) {
  std::string s = std::string("click:") + field + ";wait:2;key:End;wait:1;";
  for (size_t i = 0; i < had; i++) s += "key:Backspace;wait:1;";
  return s + "text:" + text + ";wait:1;";
}
const char kLanPage[] = "wait:5;view:netplay_lan;wait:5;";
const char kOpenJoinDirect[] = "click:981,819;wait:4;";
const char kOpenHostLobby[] = "click:118,820;wait:4;";
const char kHostIpField[] = "357,453";
const char kJoinPortField[] = "343,494";
const char kJoinPasswordField[] = "380,538";
const char kHostPasswordField[] = "528,586";
const char kCreateLobby[] = "click:524,638;wait:8;";
// The Join Direct button moves down by a line for each line of the
// window's sentence above it.
std::string press_join(int sentence_lines) {
  return "click:516," + std::to_string(sentence_lines ? 595 + 18 * sentence_lines : 587) + ";wait:4;";
}

const char kNoAnswer[] =
    "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the firewall "
    "allows the game port.";
const char kJoinHelp[] = "Join a LAN/Direct IP lobby by IP";

// One program's folder: the program, the vehicle packs, the window size,
// the player's name and the Host Lobby window's remembered address.
struct Seat {
  TempDir dir;
  LiveProgram program;
  std::string exe;
};

class NetplayJoinWindow : public SharedXvfbTest<NetplayJoinWindow> {
 protected:
  std::vector<std::unique_ptr<Seat>> seats;

  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (IsSkipped()) return;
  }

  Seat* seat(const char* name, const std::string& address = "127.0.0.1", int port = 7777) {
    auto s = std::make_unique<Seat>();
    s->exe = place_program(SORVEX_VERSUS_PROGRAM, s->dir);
    if (s->exe.empty()) {
      ADD_FAILURE() << "the program cannot be placed in " << s->dir.path;
      return nullptr;
    }
    fs::create_directories(s->dir.file("assets"));
    fs::copy(kPacks, s->dir.file("assets/vehicle-packs"));
    fs::create_directories(s->dir.file("saves/netplay"));
    write_text(s->dir.file("launcher-window.ini"), "logical_width=1100\nlogical_height=880\n");
    write_text(s->dir.file("config.ini"), std::string("[Netplay]\nPlayerName=") + name + "\n");
    write_text(s->dir.file("saves/netplay/network settings"),
               "preferred_ip=" + address + "\npreferred_port=" + std::to_string(port) + "\n");
    seats.push_back(std::move(s));
    return seats.back().get();
  }
  // Starts the program's launcher on the cartridge with this script; with
  // an address, inside a network namespace of its own whose loopback also
  // carries that address.
  static bool start(Seat* s, const std::string& script, const char* netns_address = nullptr) {
    const std::vector<std::pair<std::string, const char*>> env = {
        {"LNG_SCRIPT", script.c_str()}, {"HOME", s->dir.path.c_str()}, {"SDL_AUDIODRIVER", "dummy"},
        {"SORVEX_TEST_LOBBY", nullptr}, {"SNES_NET_ENABLE", nullptr},  {"SORVEX_TEST_NET_TRACE", nullptr}};
    std::vector<std::string> args = {"--launcher", kRom};
    if (!netns_address) return s->program.Start(s->exe, args, s->dir.path, env);
    const std::string setup =
        std::string("ip link set lo up && ip addr add ") + netns_address + "/32 dev lo && exec \"$0\" \"$@\"";
    args.insert(args.begin(), {"-rn", "sh", "-c", setup, s->exe});
    return s->program.Start("/usr/bin/unshare", args, s->dir.path, env);
  }
  // Whether this machine lets the test make a network namespace of its own.
  static bool netns_available() {
    LiveProgram probe;
    TempDir dir;
    return probe.Start("/usr/bin/unshare", {"-rn", "sh", "-c", "ip link set lo up"}, dir.path, {}) &&
           probe.Wait(20000) == 0;
  }
  // A host that created its room by its Host Lobby window (with this
  // password and, when two, Max Players set to 2) and stays in it.
  Seat* host(const char* password, bool two_seats, int port) {
    Seat* h = seat("Ann", "127.0.0.1", port);
    if (!h) return nullptr;
    std::string script = std::string(kLanPage) + kOpenHostLobby;
    if (two_seats) script += "click:384,380;wait:3;click:334,430;wait:3;";
    if (*password) script += std::string("click:") + kHostPasswordField + ";wait:2;text:" + password + ";wait:1;";
    script += std::string(kCreateLobby) + "texts:room;stay";
    EXPECT_TRUE(start(h, script));
    const std::string seated = two_seats ? "1 / 2 seated" : "1 / 4 seated";
    EXPECT_TRUE(h->program.WaitErr(": " + seated)) << h->program.Err();
    return h;
  }
  // Runs a guest's script to its end; its log.
  std::string guest(const std::string& script, const char* netns_address = nullptr) {
    Seat* g = seat("Rin");
    if (!g || !start(g, script + "quit", netns_address)) return "";
    EXPECT_EQ(g->program.Wait(120000), 0) << g->program.Err();
    return g->program.Err();
  }
};

// A wrong port, then a wrong password, each said in the Join Direct window
// that stays open with what was typed; then the right password seats Rin in
// Ann's room.
TEST_F(NetplayJoinWindow, AWrongPortOrPasswordIsSaidInTheJoinWindowAndTheRightOneSeats) {
  const int port = free_udp_port();
  ASSERT_NE(host("secret", false, port), nullptr);
  const std::string nobody = std::to_string(free_udp_port()), there = std::to_string(port);
  const std::string log = guest(std::string(kLanPage) + kOpenJoinDirect + type_into(kJoinPortField, 4, nobody) +
                                press_join(0) + "texts:port;" + type_into(kJoinPortField, nobody.size(), there) +
                                type_into(kJoinPasswordField, 0, "nope") + press_join(2) + "texts:password;" +
                                type_into(kJoinPasswordField, 4, "secret") + press_join(1) + "texts:seated;");
  const std::string at_port = drawn(log, "port"), at_password = drawn(log, "password"), seated = drawn(log, "seated");
  EXPECT_NE(at_port.find(kNoAnswer), std::string::npos) << at_port;
  EXPECT_NE(at_password.find("Incorrect password."), std::string::npos) << at_password;
  for (const std::string* window : {&at_port, &at_password}) {
    EXPECT_NE(window->find(kJoinHelp), std::string::npos) << "still in the join window: " << *window;
    EXPECT_EQ(window->find("seated"), std::string::npos) << "no empty room: " << *window;
    EXPECT_EQ(window->find("Lobby error"), std::string::npos) << *window;
  }
  EXPECT_NE(seated.find("2 / 4 seated"), std::string::npos) << seated;
  EXPECT_NE(seated.find("Ann"), std::string::npos) << seated;
  EXPECT_EQ(seated.find(kJoinHelp), std::string::npos) << "the join window closed: " << seated;
}

// Ann's two-seat room holds her and a scripted guest: the third is told in
// the join window that every seat is taken.
TEST_F(NetplayJoinWindow, AFullRoomIsSaidInTheJoinWindow) {
  const int port = free_udp_port();
  Seat* h = host("", true, port);
  ASSERT_NE(h, nullptr);
  Seat* filler = seat("Kai");
  ASSERT_NE(filler, nullptr);
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(filler->program.Start(filler->exe, {kRom}, filler->dir.path,
                                    {{"SORVEX_TEST_LOBBY", "join"},
                                     {"SORVEX_TEST_LOBBY_ENDPOINT", endpoint.c_str()},
                                     {"SORVEX_TEST_LOBBY_PLAYERS", "2"},
                                     {"SDL_AUDIODRIVER", "dummy"},
                                     {"LNG_SCRIPT", nullptr}}));
  ASSERT_TRUE(filler->program.WaitErr("[sorvex-lobby-test] joined seat=1 cap=2")) << filler->program.Err();
  const std::string log = guest(std::string(kLanPage) + kOpenJoinDirect +
                                type_into(kJoinPortField, 4, std::to_string(port)) + press_join(0) + "texts:full;");
  const std::string window = drawn(log, "full");
  EXPECT_NE(window.find("That lobby is full: every seat is taken."), std::string::npos) << window;
  EXPECT_NE(window.find(kJoinHelp), std::string::npos) << "still in the join window: " << window;
  EXPECT_EQ(window.find("seated"), std::string::npos) << window;
}

// An address nothing answers from: the guest's own network namespace has no
// route to it, so nothing it sends leaves the namespace.
TEST_F(NetplayJoinWindow, AWrongAddressIsSaidInTheJoinWindow) {
  if (!netns_available()) GTEST_SKIP() << "no network namespace of our own (unshare -rn, ip)";
  const std::string log = guest(std::string(kLanPage) + kOpenJoinDirect + type_into(kHostIpField, 9, "10.20.30.40") +
                                    press_join(0) + "texts:away;",
                                "100.64.0.5");
  const std::string window = drawn(log, "away");
  EXPECT_NE(window.find(kNoAnswer), std::string::npos) << window;
  EXPECT_NE(window.find(kJoinHelp), std::string::npos) << window;
  EXPECT_EQ(window.find("seated"), std::string::npos) << window;
}

// A room on a mesh VPN's address (100.64/10, outside the three private
// ranges the LAN list announces): the Host Lobby window says it is not
// announced and how a guest joins it, and the room is hosted.
TEST_F(NetplayJoinWindow, ARoomOutsideThePrivateRangesIsHostedAndTheWindowSaysHowGuestsJoin) {
  if (!netns_available()) GTEST_SKIP() << "no network namespace of our own (unshare -rn, ip)";
  Seat* h = seat("Ann", "100.64.0.5", 7791);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(start(h, std::string(kLanPage) + kOpenHostLobby + "texts:host;" + kCreateLobby + "texts:room;quit",
                    "100.64.0.5"));
  ASSERT_EQ(h->program.Wait(120000), 0) << h->program.Err();
  const std::string log = h->program.Err();
  const std::string window = drawn(log, "host"), room = drawn(log, "room");
  EXPECT_NE(window.find("A room on 100.64.0.5 is not announced in other computers' LAN lists (only 10.x, 172.16-31.x "
                        "and 192.168.x addresses are). Guests join it with Join Direct at 100.64.0.5:7791."),
            std::string::npos)
      << window;
  EXPECT_NE(room.find("1 / 4 seated"), std::string::npos) << room;
}

// On a private address the window has nothing to add.
TEST_F(NetplayJoinWindow, ARoomOnAPrivateAddressNeedsNoWord) {
  if (!netns_available()) GTEST_SKIP() << "no network namespace of our own (unshare -rn, ip)";
  Seat* h = seat("Ann", "192.168.77.5", 7791);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(start(h, std::string(kLanPage) + kOpenHostLobby + "texts:host;quit", "192.168.77.5"));
  ASSERT_EQ(h->program.Wait(120000), 0) << h->program.Err();
  const std::string window = drawn(h->program.Err(), "host");
  EXPECT_NE(window.find("192.168.77.5"), std::string::npos) << window;
  EXPECT_EQ(window.find("not announced"), std::string::npos) << window;
}

}  // namespace
