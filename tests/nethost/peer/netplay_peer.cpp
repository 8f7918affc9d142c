// One peer of a console netplay match, as its own process: boots a
// synthetic cartridge through the frame driver, starts netplay from the
// SNES_NET_* environment, plays a given number of ticks through the
// admission barrier with a scripted pad word, then prints the master state
// digest and lingers a while so the other peers can finish too.
//   sorvex_netplay_peer ROM TICKS [learn|hub|-] [SCRIPT]
//   sorvex_netplay_peer ROM TICKS host|guest LOBBY_URL
// "learn" leaves the peer endpoint empty (a host that learns its guest's
// address), "hub" also serves the guests from one LAN hub endpoint; the
// "lan-*" and "room4-*" roles first meet through the netplay host
// adapter's LAN rooms (lobby_drive.h), and a four-seat room's launch
// record then configures the match. SCRIPT
// names a file of synced-menu steps the host runs in order between ticks
// (netplay_peer_script.h).
// "host" and "guest" first meet in the online lobby at LOBBY_URL through
// the netplay host adapter's scripted drive and start from its launch
// record (with TICKS 0 they print the applied configuration and stop there).
// Prints "endpoint=127.0.0.1:PORT" once started, "epoch=E first tick=T
// master=XXXXXXXX clock=C frame_end=F" when a new input epoch runs its
// first tick (C the guest's master clock, F where the frame loop ends the
// frame), and "final tick=N master=XXXXXXXX ... confirmed=C" at the end (in
// rollback mode the digest of tick N-1 once every peer agrees on it,
// "agreed tick=N-1 master=XXXXXXXX with every peer" when this peer saw that,
// and C the newest tick every peer had confirmed); exits 0 when every tick
// ran.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/crc32.h"
#include "launcher/halcyn_launcher.h"
#include "net/ice_agent.h"
#include "net/online/lobby/lobby.h"
#include "net/online/ice_nice.h"
#include "net/os.h"
#include "nethost/host/halcyn_netplay_host.h"
#include "nethost/snes_host_session.h"
#include "net/session.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"
#include "nethost/snes_rb_host.h"
#include "nethost/snes_state_digest.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "tests/nethost/peer/lobby_drive.h"
#include "runtime/rtl_saves.h"
#include "tests/nethost/peer/netplay_peer_script.h"
#include "tests/runtime/test_game.h"

namespace {

// The pad word of a seat at a tick: held for 8 ticks, then another.
uint16_t scripted_pad(int seat, uint32_t tick) {
  uint32_t h = (tick / 8 + 1) * 2654435761u ^ static_cast<uint32_t>(seat + 1) * 40503u;
  h ^= h >> 13;
  return static_cast<uint16_t>(h & 0xF0F);  // no opposite directions pressed
}

struct PeerInput {
  int seat;
};

uint16_t sample(void* user) {
  return scripted_pad(static_cast<PeerInput*>(user)->seat, snes_netplay_sim_tick());
}

// The test game's frame place for the digest, as a game installs its own
// state: a load that missed it runs on from another frame end.
uint32_t frame_place_digest() {
  const uint64_t place[3] = {g_test_game.booted ? 1u : 0u, g_test_game.frame_end, g_test_game.pc};
  return crc32_compute(place, sizeof place);
}

void print_endpoint() {
  PlatformSockAddrIn a;
  if (g_np.session && platform_socket_local_addr(g_np.session->transport.sock, &a) == 0)
    printf("endpoint=127.0.0.1:%u\n", hnet_sockaddr_port(&a));
  fflush(stdout);
}

// Meets the other peer in the lobby and turns the launch into the match's
// configuration; false (with the drive's stage lines) when it fails.
bool lobby_config(const std::string& role, const char* url, snes_netplay_config* cfg) {
  static const HalcynNetplayVariant kVariants[] = {{0, "4:3"}, {1, "16:9"}, {2, "21:9"}};
  halcyn_netplay_host_config c = {};
  c.game_name = "Sorvex Veloria";
  c.game_identity = "sorvex-vs12-peer";
  c.platform = "snes";
  c.env_prefix = "SNES_NET_";
  c.max_players = 2;
  c.input_player = -1;
  c.variants = kVariants;
  c.variant_count = 3;
  c.default_variant = 1;
  c.max_online_players = 2;
  if (halcyn_netplay_host_init(&c) != 0) return false;
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  t->set_url(t->context, url);
  HalcynLauncherCNetplayLaunch record;
  if (halcyn_netplay_host_auto_launch(role.c_str(), nullptr, "Peer QA", 30000, &record) != 0) return false;
  snes_host_launch_config launch;
  snes_host_app_apply_launch(&record, &launch);
  *cfg = launch.config;
  return true;
}

// The end of a rollback match. The tip at the last tick may rest on
// predicted rows, so the peers play on past it, following each other's
// corrections and answering digest requests, until every peer's digest of
// the last tick (TICKS - 1) agrees with ours. Then this peer asks every peer
// to open no more corrections (quiesce), and the barrier ends the match
// once all have promised. The digest printed at the end is that of the
// last tick, as the confirmation records last held it: a peer that leaves
// before it has heard every other peer's digest prints the one another
// peer found agreed.
struct FinalWatch {
  uint32_t tick = 0;         // the simulation tick last seen
  bool reached = false;      // the last tick ran at least once in this epoch
  bool have_digest = false;
  uint32_t digest = 0;       // our digest of the last tick
  bool agreed = false;
  uint32_t agreed_through = 0;
  unsigned long long resim_ticks = 0;
  uint64_t reached_ms = 0;
};

constexpr uint64_t kAgreeLimitMs = 30000;

// Notes what the driver says now (it forgets everything when the match
// ends); false when the last tick found no agreement in time.
bool final_watch(FinalWatch* f, uint32_t ticks) {
  f->tick = snes_netplay_sim_tick();
  f->resim_ticks = snes_netplay_rb_resim_ticks();
  uint32_t through = 0;
  if (snes_netplay_rb_agreed_through(&through)) f->agreed_through = through;
  if (f->tick >= ticks && !f->reached) {
    f->reached = true;
    f->reached_ms = platform_clock_now_ms();
  }
  if (!f->reached) return true;
  uint32_t digest;
  if (snes_netplay_rb_local_digest(ticks - 1, &digest)) {
    f->digest = digest;
    f->have_digest = true;
  }
  if (!f->agreed && f->have_digest && snes_netplay_rb_agreed_through(&through) && through >= ticks - 1) {
    f->agreed = true;
    printf("agreed tick=%u master=%08x with every peer\n", ticks - 1, f->digest);
    fflush(stdout);
    snes_netplay_rb_request_quiesce("the last tick is agreed");
  }
  if (f->agreed || platform_clock_now_ms() - f->reached_ms <= kAgreeLimitMs) return true;
  printf("no agreement on tick %u within %llu ms\n", ticks - 1, static_cast<unsigned long long>(kAgreeLimitMs));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: sorvex_netplay_peer ROM TICKS\n");
    return 2;
  }
  const uint32_t ticks = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
  std::vector<uint8_t> rom = test_game_read_rom(argv[1]);
  // The block carries the frame loop's place: every load (a rollback, the
  // host's pause state, a slot file) must put it back with the console.
  static RtlGameInfo game = test_game_info_with_block();
  RtlRegisterGame(&game);
  if (rom.empty() || !SnesInit(rom.data(), static_cast<uint32_t>(rom.size()))) {
    fprintf(stderr, "netplay_peer: cannot boot %s\n", argv[1]);
    return 2;
  }
  RtlReadSram();  // the player's own battery save, as the program reads it at start
  snes_state_digest_set_extra(frame_place_digest);
  snes_netplay_config cfg;
  snes_netplay_config_defaults(&cfg);
  snes_netplay_apply_env(&cfg);
  const std::string role = argc > 3 ? argv[3] : "";  // "-": neither
  if (role.rfind("lan-", 0) == 0 || role.rfind("room4-", 0) == 0) {
    int run_match = 0;
    if (lobby_drive(role.c_str(), &cfg, &run_match) != 0) return 4;
    if (!run_match) return 0;
  }
  const bool online = (role == "host" || role == "guest") && argc > 4;  // argv[4] is the lobby URL
  if (online) {
    hnet_ice_set_agent_factory(hnet_ice_nice_create);
    // PEER_LOBBY_CA: a PEM the lobby client trusts besides the default store
    // (a wss:// test server's certificate).
    if (const char* ca = getenv("PEER_LOBBY_CA"); ca && *ca) hnet_lobby_set_tls_extra_ca(ca);
    if (!lobby_config(role, argv[4], &cfg)) return 4;
    if (ticks == 0) {  // only the meeting: the launch as the console applies it
      printf("applied slot=%d slots=%d rollback=%u session=%u\n", cfg.slot, cfg.slots, cfg.rollback, cfg.session_id);
      fflush(stdout);
      // A host that left at once would close the room before the guest
      // has read its launch.
      const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
      for (uint64_t until = platform_clock_now_ms() + 1500; platform_clock_now_ms() < until;) {
        t->pump(t->context);
        platform_delay_ms(5);
      }
      halcyn_netplay_host_shutdown();
      test_game_shutdown();
      return 0;
    }
  }
  if (role == "learn" || role == "hub") cfg.peer[0] = '\0';
  if (role == "hub") cfg.lan_hub = 1;
  if (cfg.slots > 2) RtlSetMultitap(1, true);
  if (int r = snes_netplay_start(&cfg); r != 0) {
    fprintf(stderr, "netplay_peer: start failed (%d)\n", r);
    return 3;
  }
  print_endpoint();
  PeerInput in = {snes_netplay_local_slot()};
  snes_host_barrier_opts opts = {};
  opts.sample = sample;
  opts.user = &in;
  opts.peer_gone_ms = 10000;
  opts.connect_timeout_ms = 30000;
  PeerScript script;
  if (argc > 4 && !online && !peer_script_load(&script, argv[4])) {
    fprintf(stderr, "netplay_peer: cannot read script %s\n", argv[4]);
    return 2;
  }
  // PEER_MUTE_AT_TICK=N: from tick N on this peer only keeps its link
  // alive (the session goes on answering and sending again what it has) and
  // admits no tick, until the other peers leave.
  const char* mute_text = getenv("PEER_MUTE_AT_TICK");
  const uint32_t mute_at = mute_text ? static_cast<uint32_t>(strtoul(mute_text, nullptr, 10)) : UINT32_MAX;
  int run = 1;
  const uint64_t limit = platform_clock_now_ms() + 120000;
  uint32_t last_tick = 0;
  uint16_t epoch = g_np.session ? g_np.session->resync_epoch : 0;
  uint64_t last_move = platform_clock_now_ms();
  const bool rollback = snes_netplay_rollback_active() != 0;
  FinalWatch fin;
  while (run && platform_clock_now_ms() < limit) {
    if (snes_netplay_sim_tick() >= ticks && (!rollback || ticks == 0)) break;
    if (snes_netplay_sim_tick() != last_tick) {
      last_tick = snes_netplay_sim_tick();
      last_move = platform_clock_now_ms();
    } else if (platform_clock_now_ms() - last_move > 20000) {
      break;  // stuck: report it below rather than wait out the limit
    }
    if (snes_netplay_sim_tick() >= mute_at) {
      printf("muted at tick %u\n", snes_netplay_sim_tick());
      fflush(stdout);
      while (snes_netplay_active() && !hnet_session_peer_disconnected(g_np.session, 0) &&
             platform_clock_now_ms() < limit) {
        snes_netplay_pump();
        platform_delay_ms(1);
      }
      printf("muted peer: the others left\n");
      break;
    }
    if (rollback && !final_watch(&fin, ticks)) break;
    snes_netplay_pump();
    if (!fin.reached && !peer_script_step(&script)) break;
    if (!snes_host_barrier_admit(0, &run, &opts)) {
      platform_delay_ms(1);
      continue;
    }
    if (g_np.session && g_np.session->resync_epoch != epoch) {
      // The first tick of a new input epoch runs from the loaded state:
      // every peer must print the same line here. The digest holds the
      // clock and the frame place too; they are printed to be read.
      epoch = g_np.session->resync_epoch;
      printf("epoch=%u first tick=%u master=%08x clock=%llu frame_end=%llu\n", epoch, snes_netplay_sim_tick(),
             snes_state_digest(0), static_cast<unsigned long long>(g_cpu.master_clock),
             static_cast<unsigned long long>(g_test_game.frame_end));
      fflush(stdout);
    }
    RtlRunFrame(snes_netplay_published_inputs() | snes_netplay_active_mask());
    snes_netplay_finish_frame();
  }
  if (rollback && snes_netplay_rollback_active()) final_watch(&fin, ticks);
  const uint32_t reached = rollback ? (fin.reached ? ticks : fin.tick) : snes_netplay_sim_tick();
  if (script.failed.empty() && script.at < script.steps.size()) script.failed = "not finished by the last tick";
  if (!script.failed.empty()) printf("script failed: %s\n", script.failed.c_str());
  if (reached != ticks && g_np.session) {
    hnet_session_stats st;
    hnet_session_get_stats(g_np.session, &st);
    printf("stalled stall=%s run=%u remote_tip=%u lead=%d desync=%d running=%d\n", hnet_admit_stall_name(static_cast<int>(st.stall)),
           st.stall_run, st.remote_tip, st.remote_lead, st.desync, st.running);
  }
  printf("final tick=%u master=%08x mode=%s resim_ticks=%llu confirmed=%u\n", reached,
         rollback && fin.have_digest ? fin.digest : snes_state_digest(0), rollback ? "rollback" : "delay",
         static_cast<unsigned long long>(rollback ? fin.resim_ticks : 0), rollback ? fin.agreed_through : reached);
  fflush(stdout);
  // The others may still need this peer's inputs for their last ticks.
  for (uint64_t until = platform_clock_now_ms() + 1500; snes_netplay_active() && platform_clock_now_ms() < until;) {
    snes_netplay_pump();
    platform_delay_ms(1);
  }
  snes_netplay_shutdown();
  test_game_shutdown();
  return reached == ticks && script.failed.empty() ? 0 : 1;
}
