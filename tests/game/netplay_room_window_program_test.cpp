// Match after match from one room of the versus program's launcher, as two
// players play them: each program on an X server of its own, the host's
// room made by its Host Lobby window and the guest seated by Join Direct or
// by the room's row in its LAN list (their scripts, which then leave the
// windows alone), and every match started by a click on the host's PLAY
// through XTest once both are back in the room. Each match ends at its
// frame limit; both trace it, and the traces agree on every tick.
#include <filesystem>
#include <memory>
#include <string>

#include "tests/game/drawn_text.h"
#include "tests/game/netplay_program_fixture.h"
// After GoogleTest: X11 defines None.
#include "tests/display/program_window.h"
#include "tests/display/screen_at_rest.h"

namespace {

constexpr int kFrames = 300;
// Frames of a match that ends by a side leaving, long before this.
constexpr int kLongMatch = 20000;
constexpr int kMatches = 3;
const char kLanPage[] = "wait:5;view:netplay_lan;wait:5;";
// The host's PLAY and anyone's Leave Lobby in the room's footer.
constexpr int kPlayX = 981, kPlayY = 818;
constexpr int kLeaveX = 99, kLeaveY = 820;
// The LAN page's Host Lobby, then its Create Lobby.
const char kHostLobby[] = "click:118,820;wait:4;click:524,638;wait:8;";
// A start waits at most this long for the guest to be back in the room.
constexpr int kStartMs = 120000;

struct NetplayRoomWindow : NetplayVersusProgram {
  // The guest's server; the fixture's own is the host's.
  XvfbDisplay guest_x;
  void SetUp() override {
    NetplayVersusProgram::SetUp();
    if (IsSkipped()) return;
    std::string why;
    if (!guest_x.Start(&why)) GTEST_SKIP() << why;
  }
  void TearDown() override {
    guest_x.Stop();  // before the host's: each puts back what it found
    NetplayVersusProgram::TearDown();
  }
  // A player's folder: the window's size, the player's name and the
  // address the Host Lobby and Join Direct windows start from.
  Peer* player(const char* name, int port) {
    Peer* p = add_peer();
    if (!p) return nullptr;
    write_text(p->dir.file("launcher-window.ini"), "logical_width=1100\nlogical_height=880\n");
    write_text(p->dir.file("config.ini"), std::string("[Netplay]\nPlayerName=") + name + "\n");
    fs::create_directories(p->dir.file("saves/netplay"));
    write_text(p->dir.file("saves/netplay/network settings"),
               "preferred_ip=127.0.0.1\npreferred_port=" + std::to_string(port) + "\n");
    return p;
  }
  // Opens the program's launcher on `display` with this script (in `cwd`,
  // another player's folder, when given: a second copy of the game there).
  void open_launcher(Peer* p, const XvfbDisplay& display, const std::string& script, const std::string& cwd = "",
                     int frames = kFrames) {
    const Env env = {{"DISPLAY", strdup_kept(display.name())},
                     {"LNG_SCRIPT", strdup_kept(script)},
                     {"HOME", strdup_kept(cwd.empty() ? p->dir.path : cwd)},
                     {"SDL_AUDIODRIVER", "dummy"},
                     {"SNESHALCYN_AUTOCLOSE_FRAMES", strdup_kept(std::to_string(frames))},
                     {"SORVEX_TEST_NET_TRACE", strdup_kept(p->trace())},
                     {"SORVEX_TEST_LOBBY", nullptr},
                     {"SNES_NET_ENABLE", nullptr},
                     {"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                     {"SORVEX_BENCHMARK", nullptr},
                     {"SORVEX_DIAGNOSTICS_DIR", nullptr},
                     {"SNES_NET_DIAG", nullptr},
                     // Mesa's software renderer takes a thread per core
                     // otherwise: two programs then cost three times the
                     // CPU for no shorter run.
                     {"LP_NUM_THREADS", "2"}};
    p->status = -1;
    p->pid = spawn_program(p->exe, {"--launcher", kRom}, cwd.empty() ? p->dir.path : cwd, env, p->dir.file("stdout"),
                           p->dir.file("stderr"));
    ASSERT_GT(p->pid, 0);
  }
  static size_t count(const Peer& p, const std::string& line) { return LiveProgram::Count(p.err(), line); }
  // Waits until both logs hold `line` `n` times (see wait_until).
  static bool both(Peer& h, Peer& g, const std::string& line, size_t n) {
    return wait_until({&h, &g}, std::to_string(n) + " times the line \"" + line + "\" on both", kLimitMs,
                      [&] { return count(h, line) >= n && count(g, line) >= n; });
  }

  // Plays kMatches matches from the room both are in, each started by
  // PLAY on the host's window: a click before the guest is back in the
  // room meets a PLAY that is off and starts nothing, so the click is made
  // again until the match has begun on both sides.
  void play_matches(Peer& h, Peer& g) {
    ProgramWindow window(x.name().c_str());
    ASSERT_TRUE(window.Find(h.pid)) << "no window\n" << h.err();
    const std::string begun = "snes_netplay: ROLLBACK start", ended = "[sorvex-netplay] final tick=",
                      opened = "[sorvex-launcher] opening";
    // A match's trace is moved aside once both are back in the room (the
    // next one opens its trace only after the next PLAY).
    const auto back_after = [&](size_t match) {
      ASSERT_TRUE(both(h, g, opened, match + 1)) << "both back in the room\n" << h.err() << g.err();
      for (Peer* p : {&h, &g})
        fs::rename(p->trace() + "-001.csv", p->trace() + "-m" + std::to_string(match) + ".csv");
    };
    for (size_t match = 1; match <= kMatches; match++) {
      SCOPED_TRACE("match " + std::to_string(match));
      if (match > 1) {
        ASSERT_NO_FATAL_FAILURE(back_after(match - 1));
      }
      const auto refused = [&] { return count(h, "match refused") + count(g, "match refused") > 0; };
      const bool started = wait_until({&h, &g}, "match " + std::to_string(match) + " to begin", kStartMs, [&] {
        if (refused() || count(h, begun) >= match) return true;
        window.Click(kPlayX, kPlayY);
        return LiveProgram::Poll(3000, [&] { return refused() || count(h, begun) >= match; });
      });
      ASSERT_FALSE(refused()) << "PLAY bounced\n" << h.err() << g.err();
      ASSERT_TRUE(started && count(h, begun) >= match) << h.err() << g.err();
      ASSERT_TRUE(both(h, g, ended, match)) << h.err() << g.err();
    }
    ASSERT_NO_FATAL_FAILURE(back_after(kMatches));
    // Every match began from the room's PLAY on both sides and raced to
    // its frame limit with no desync, and both traced the same digest on
    // each tick they share.
    for (Peer* p : {&h, &g}) {
      const std::string err = p->err();
      EXPECT_EQ(count(*p, begun), size_t(kMatches)) << err;
      for (size_t at = err.find(ended); at != std::string::npos; at = err.find(ended, at + 1))
        EXPECT_NE(err.substr(at, err.find('\n', at) - at).find(" desync=0"), std::string::npos) << err;
    }
    for (int match = 1; match <= kMatches; match++) {
      const std::string m = "-m" + std::to_string(match) + ".csv";
      EXPECT_GE(same_digests(hashes_in(h.trace() + m), hashes_in(g.trace() + m)), size_t(kFrames - 40))
          << "match " << match;
    }
  }

  // The host's room, made by its Host Lobby window; the host once it is in.
  // Its script goes on with `then` (and its matches run `frames` frames).
  Peer* host(int port, const std::string& then = "stay", int frames = kFrames) {
    Peer* h = player("Ann", port);
    if (!h) return nullptr;
    open_launcher(h, x, std::string(kLanPage) + kHostLobby + "texts:room;" + then, "", frames);
    EXPECT_TRUE(wait_line(*h, ": 1 / 4 seated")) << h->err();
    return h;
  }
  // Rin, seated in the host's room at `port` by Join Direct (her own
  // address holds another port), then her script's `then`.
  Peer* guest(int port, const std::string& then, int frames = kFrames) {
    Peer* g = player("Rin", free_udp_port());
    if (!g) return nullptr;
    std::string clear = "key:End;wait:1;";
    for (int i = 0; i < 6; i++) clear += "key:Backspace;wait:1;";
    open_launcher(g, guest_x,
                  std::string(kLanPage) + "click:981,819;wait:4;click:343,494;wait:2;" + clear + "text:" +
                      std::to_string(port) + ";wait:1;click:516,587;wait:4;texts:seated;" + then,
                  "", frames);
    EXPECT_TRUE(wait_line(*g, ": 2 / 4 seated")) << g->err();
    return g;
  }
  // Waits until `p` drew `text` at its script's await (false when the
  // await ran out first or the program ended).
  static bool awaited(Peer& p, const std::string& text) {
    return wait_line(p, "[dbg] await ends: ", 180000) && p.err().find("[dbg] await ends: text drawn: " + text) !=
                                                              std::string::npos;
  }
  // Starts a match from the host's PLAY and waits until both have raced
  // `ticks` ticks of it.
  // (The host's window on `on` when given, its PLAY at play_y.)
  void start_match(Peer& h, Peer& g, uint64_t ticks, const XvfbDisplay* on = nullptr, int play_y = kPlayY) {
    ProgramWindow window((on ? *on : x).name().c_str());
    ASSERT_TRUE(window.Find(h.pid)) << "no window\n" << h.err();
    const std::string begun = "snes_netplay: ROLLBACK start";
    const bool started = wait_until({&h, &g}, "the match to begin", kStartMs, [&] {
      if (count(h, begun) >= 1) return true;
      window.Click(kPlayX, play_y);
      return LiveProgram::Poll(3000, [&] { return count(h, begun) >= 1; });
    });
    ASSERT_TRUE(started && count(h, begun) >= 1) << h.err() << g.err();
    ASSERT_TRUE(wait_until({&h, &g}, std::to_string(ticks) + " traced ticks on both", kLimitMs,
                           [&] { return trace_rows(h).size() >= ticks && trace_rows(g).size() >= ticks; }));
    ASSERT_LT(h.status, 0) << h.err();
    ASSERT_LT(g.status, 0) << g.err();
  }
  // Ends a program by signal and waits for it.
  static void end_by(Peer& p, int sig) {
    if (p.status >= 0 || waitpid(p.pid, &p.status, WNOHANG) == p.pid) return;
    kill(p.pid, sig);
    LiveProgram::Poll(60000, [&] { return p.status >= 0 || waitpid(p.pid, &p.status, WNOHANG) == p.pid; });
  }
};

TEST_F(NetplayRoomWindow, ADirectIpRoomPlaysMatchAfterMatchFromPlay) {
  const int port = free_udp_port();
  Peer* h = host(port);
  ASSERT_TRUE(h && !HasFailure());
  Peer* g = player("Rin", 7777);
  ASSERT_NE(g, nullptr);
  // Join Direct at 127.0.0.1 on the host's port (the field held 7777).
  const std::string there = std::to_string(port);
  open_launcher(g, guest_x,
       std::string(kLanPage) + "click:981,819;wait:4;click:343,494;wait:2;key:End;wait:1;" +
           "key:Backspace;wait:1;key:Backspace;wait:1;key:Backspace;wait:1;key:Backspace;wait:1;text:" + there +
           ";wait:1;click:516,587;wait:4;stay");
  play_matches(*h, *g);
}

// The guest, a second copy of the game in the host's folder, finds the room
// in its LAN list (the same-machine room file) and joins it by its row.
TEST_F(NetplayRoomWindow, ALanListRoomPlaysMatchAfterMatchFromPlay) {
  Peer* h = host(free_udp_port());
  ASSERT_TRUE(h && !HasFailure());
  Peer* g = add_peer();
  ASSERT_NE(g, nullptr);
  g->exe = h->exe;
  open_launcher(g, guest_x, std::string(kLanPage) + "wait:5;texts:list;click:1035,172;wait:4;stay", h->dir.path);
  ASSERT_TRUE(wait_line(*g, "LAN - Ann's Lobby")) << "the room is listed\n" << g->err();
  play_matches(*h, *g);
}

// The host's launcher on a laptop's screen under openbox, as it reopens
// after a match with no input and no script drawing its frames: once at
// rest its picture is whole and the same as after a click on an empty
// spot. The screen cuts the window's height, and openbox's frame cuts it
// again once the window is up. The guest leaves mid-match, so nothing the
// room hears afterwards redraws the window.
TEST_F(NetplayRoomWindow, TheLauncherAfterAMatchIsWholeOnASmallScreenUnderOpenbox) {
  constexpr int kScreenW = 1366, kScreenH = 768;
  XvfbDisplay small(std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24");
  std::string why;
  ASSERT_TRUE(small.Start(&why)) << why;
  WindowManager wm;
  if (!wm.Start(&why)) {
    if (window_manager_required()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  // The window is 1100x711 there (the screen less its margin and openbox's
  // frame), 169 px shorter than on a large screen: the footer's Host Lobby
  // and PLAY move up by that, the centred Create Lobby by half.
  constexpr int kCut = 880 - 711;  // the size file's height less the window's
  const int port = free_udp_port();
  Peer* h = player("Ann", port);
  ASSERT_NE(h, nullptr);
  const std::string lobby = "click:118," + std::to_string(820 - kCut) + ";wait:4;click:524," +
                            std::to_string(638 - kCut / 2) + ";wait:8;";
  open_launcher(h, small, std::string(kLanPage) + lobby + "texts:room;stay", "", kLongMatch);
  ASSERT_TRUE(wait_line(*h, ": 1 / 4 seated")) << "the room is made at the cut window's places\n" << h->err();
  Peer* g = guest(port, "stay", kLongMatch);
  ASSERT_TRUE(g && !HasFailure()) << h->err();
  ASSERT_NO_FATAL_FAILURE(start_match(*h, *g, 60, &small, kPlayY - kCut));
  // PLAY's click left the pointer on the window; nothing may hover.
  park_pointer(kScreenW - 1, kScreenH - 1, small.name().c_str());
  end_by(*g, SIGINT);
  ASSERT_TRUE(wait_line(*h, "[dbg] script ended before; the window stays", kLimitMs)) << h->err();

  ProgramWindow window(small.name().c_str());
  ASSERT_TRUE(window.Find(h->pid, 60000, false)) << h->err();
  ASSERT_TRUE(wait_at_rest(window)) << "the launcher never came to rest\n" << h->err();
  const std::vector<uint32_t> first = window.Screen();
  const int w = window.Width();
  ASSERT_GT(w, 0);
  ASSERT_FALSE(first.empty());
  const int ht = (int)(first.size() / w);
  EXPECT_EQ(flat_edge(first, w, ht), "") << "an edge of the " << w << "x" << ht << " window was never drawn";
  window.Click(w * 30 / 100, ht * 65 / 100);  // below the seats
  ASSERT_TRUE(wait_at_rest(window));
  EXPECT_TRUE(first == window.Screen()) << "the reopened launcher's picture differs from the one after a click";
}

}  // namespace

namespace {

const char kClosed[] = "The host closed the lobby.";
const char kNoAnswer[] = "The LAN lobby's host stopped answering.";

// Rin's room ends under her when Ann leaves it by Leave Lobby, or Ann's
// program is killed (no goodbye: the room's silence limit): her window goes
// back to the lobby list with one sentence saying so, and the sentence is
// gone once she hosts a room of her own, which offers four seats.
TEST_F(NetplayRoomWindow, AGuestWhoseHostGoesIsBackAtTheListAndToldWhy) {
  const struct {
    bool kill;
    const char* said;
  } cases[] = {{false, kClosed}, {true, kNoAnswer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const int port = free_udp_port();
    Peer* h = host(port);
    ASSERT_TRUE(h && !HasFailure());
    Peer* g = guest(port, std::string("await:text:") + c.said + ";texts:closed;" + kHostLobby + "texts:hosted;quit");
    ASSERT_TRUE(g && !HasFailure()) << h->err();
    // Once Rin is seated Ann leaves by her window's Leave Lobby, or is
    // killed and says nothing.
    if (c.kill) {
      end_by(*h, SIGKILL);
    } else {
      ProgramWindow window(x.name().c_str());
      ASSERT_TRUE(window.Find(h->pid)) << "no window\n" << h->err();
      window.Click(kLeaveX, kLeaveY);
    }
    ASSERT_TRUE(awaited(*g, c.said)) << g->err();
    ASSERT_TRUE(wait_line(*g, "[dbg] texts: hosted: ", 120000)) << g->err();
    const std::string log = g->err(), closed = drawn(log, "closed"), hosted = drawn(log, "hosted");
    EXPECT_EQ(LiveProgram::Count(closed, c.said), 1u) << closed;
    EXPECT_NE(closed.find("LOBBIES"), std::string::npos) << "the lobby list: " << closed;
    EXPECT_EQ(closed.find("seated"), std::string::npos) << "no dead room: " << closed;
    EXPECT_NE(hosted.find("1 / 4 seated"), std::string::npos) << hosted;
    EXPECT_EQ(hosted.find(c.said), std::string::npos) << "the sentence stays behind: " << hosted;
    for (Peer* p : {h, g}) end_by(*p, SIGKILL);
  }
}

// One side ends mid-match by a signal: the other's window names who left
// within moments, never as a silence. Ann's program ending closes her room,
// so Rin is taken to the list; Rin's ending sends Ann back to her room,
// which says Rin left.
TEST_F(NetplayRoomWindow, ASideThatQuitsMidMatchIsNamedOnTheOther) {
  const struct {
    bool host_quits;
    const char* said;  // as awaited (a script's command cannot hold ';')
    const char* whole;
  } cases[] = {{true, "the lobby is closed.", "Ann left the match; the lobby is closed."},
               {false, "Rin left the match.", "Rin left the match."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.whole);
    const int port = free_udp_port();
    const std::string told = std::string("await:text:") + c.said + ";texts:told;stay";
    Peer* h = host(port, c.host_quits ? "stay" : told, kLongMatch);
    ASSERT_TRUE(h && !HasFailure());
    Peer* g = guest(port, c.host_quits ? told : "stay", kLongMatch);
    ASSERT_TRUE(g && !HasFailure());
    ASSERT_NO_FATAL_FAILURE(start_match(*h, *g, 60));
    Peer& quits = c.host_quits ? *h : *g;
    Peer& stays = c.host_quits ? *g : *h;
    const auto signalled = std::chrono::steady_clock::now();
    end_by(quits, SIGINT);
    EXPECT_TRUE(WIFEXITED(quits.status) && WEXITSTATUS(quits.status) == 0) << quits.err();
    ASSERT_TRUE(awaited(stays, c.said)) << stays.err();
    printf("[ figures ] the other side drew it %.2f s after the signal\n",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count());
    // The texts are listed on a frame after the await's end: read once they are.
    ASSERT_TRUE(wait_line(stays, "[dbg] texts: told: ")) << stays.err();
    const std::string told_text = drawn(stays.err(), "told");
    EXPECT_NE(told_text.find(c.whole), std::string::npos) << told_text;
    for (const char* timeout : {"stopped answering", "no word from"})
      EXPECT_EQ(told_text.find(timeout), std::string::npos) << told_text;
    if (c.host_quits) {
      EXPECT_NE(told_text.find("LOBBIES"), std::string::npos) << "the lobby list: " << told_text;
      EXPECT_EQ(told_text.find("seated"), std::string::npos) << "no empty room: " << told_text;
    } else {
      EXPECT_NE(told_text.find("1 / 4 seated"), std::string::npos) << "back in her room: " << told_text;
      EXPECT_NE(told_text.find("Rin left the room."), std::string::npos) << told_text;
    }
    end_by(stays, SIGKILL);
  }
}

}  // namespace
