// The online match's life on the console side: whether one is wanted, its
// start (configuration from the lobby's launch record or the environment,
// the refusals, the online phases, the compatibility identity, the
// execution-profile caps, the digest extra and the replay hook), the
// per-frame admission and finish with the session counters and the
// optional CSV trace, and the stop that prepares the rematch. The
// launcher's table and the scripted lobby are versus_netplay_table.cpp.
// Every console netplay call goes through one table, which tests replace by
// a recording one. Main thread only.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/snes_osd.h"
#include "framework/trace_writer.h"
#include "game/capture/capture.h"
#include "game/features/course_library.h"
#include "game/loop_events.h"
#include "game/present/draw_frame.h"
#include "game/present/presentation_state.h"
#include "game/run_frame.h"
#include "game/versus/sorvex_versus.h"
#include "game/versus/versus_netplay_internal.h"
#include "game/versus/versus_shell.h"
#include "launcher/halcyn_launcher.h"
#include "nethost/host/halcyn_netplay_host.h"
#include "nethost/snes_host_session.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_rb_host.h"
#include "nethost/snes_state_digest.h"
#include "platform/files.h"
#include "base/crc32.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_saves.h"
#include "sorvex_identity.h"

namespace {

constexpr uint32_t kPeerSilentMs = 10000;
// Below this a quiet link is ordinary jitter and the screen says nothing.
constexpr int64_t kLostNoticeAfterMs = 1000;
constexpr uint32_t kConnectTimeoutMs = 30000;
constexpr uint64_t kTraceSegmentBytes = 16ull << 20;
constexpr int kTraceSegmentsKept = 2;

constexpr const char* kTraceHeader =
    "tick,hash,phase,course,p1,p2,race,x1,y1,x2,y2,stage,lap1,lap2,status1,status2,winner,pause,menu,music,npcs,"
    "npc0x,npc0y,players,p3,p4,x3,y3,x4,y4,lap3,lap4,status3,status4,ready\n";

// Sent back to the host in the mod-set answer, which holds 95 characters;
// the rollback driver ends the sentence itself.
constexpr const char* kModsetMismatch = "The host's build, course packs, viewport or execution profile differ from this side's";

// The machine set each side offers rides in the profile exchange as one
// capability bit (its machine count) beside the bit every side has: the
// settled profile is that bit when both sides offer the same set, and 0
// when they differ (no other bit is offered). Both sides learn it from the same decision, so each
// refuses on its own, before the match starts.
constexpr uint32_t kQualification = 0xF2060001u;

// What the screen shows where the player lands after a refused match, and
// the launcher's error code for it.
constexpr const char* kMachinesRefusedShown = "Match refused: the players' machines differ";
constexpr const char* kMachinesRefusedCode = "machine_set_mismatch";

struct SessionStats {
  uint32_t tick, confirmed, episodes, desyncs;
  uint64_t resim;
};

struct NetplayState {
  char base_identity[400];
  char identity[512];
  uint8_t aspect = 1;
  bool from_lobby;
  bool resume;
  bool exit_ready;
  SessionStats last_stats;
  SnesTraceWriter* trace;
  uint8_t* image;  // the "SVLOCAL2" block of the digest extra
  uint32_t capacity;
  char notice[64];  // the countdown line last shown
  char ended[64];   // why the lost peer ended the match, for the screen the player lands on
  bool timed_out;   // the wait for a silent peer ran out (a peer's goodbye ends the match as before)
  bool offline;     // an environment-started match timed out: this process plays on alone
  bool to_title;    // the next run starts at the title
  bool refused;     // the other side offers other machines
  uint32_t machines;  // the machine set this side offers (bit n: machine n)
};

NetplayState g_np;

const SorvexConsoleNetplay kSession = {
    .start = snes_netplay_start,
    .set_profile_caps = snes_netplay_set_profile_caps,
    .set_digest_extra = snes_state_digest_set_extra,
    .set_replay_frame = snes_netplay_rb_set_replay_frame,
    .set_identity = snes_netplay_rb_set_identity,
    .set_modset = snes_netplay_rb_set_modset,
    .barrier_admit = snes_host_barrier_admit,
    .peer_disconnected = snes_netplay_peer_disconnected,
    .peer_silence_ms = snes_netplay_peer_silence_ms,
    .last_refusal = snes_netplay_last_refusal,
    .published_inputs = snes_netplay_published_inputs,
    .finish_frame = snes_netplay_finish_frame,
    .sim_tick = snes_netplay_sim_tick,
    .confirmed_through = snes_netplay_rb_confirmed_through,
    .confirmed_remaining = snes_netplay_rb_confirmed_remaining,
    .episode_count = snes_netplay_rb_episode_count,
    .desync_count = snes_netplay_rb_desync_count,
    .resim_ticks = snes_netplay_rb_resim_ticks,
    .active = snes_netplay_active,
    .say_leaving = snes_netplay_say_leaving,
    .shutdown = snes_netplay_shutdown,
};
const SorvexConsoleNetplay* g_console = &kSession;
const SorvexConsoleNetplay& net() { return *g_console; }

// ---- Identity and digest -----------------------------------------------------

void catalog_hex(char out[65]) {
  uint8_t hash[32] = {};
  if (SorvexTracksStateActive()) SorvexTracksActiveHash(hash);
  for (int i = 0; i < 32; i++) snprintf(out + 2 * i, 3, "%02x", hash[i]);
}

int modset_check(const char* host_text, char* reason, size_t size) {
  if (host_text && strcmp(host_text, g_np.identity) == 0) return 0;
  if (reason && size) snprintf(reason, size, "%s", kModsetMismatch);
  return 1;
}

uint32_t machines_bit(uint32_t machines) { return static_cast<uint32_t>(__builtin_popcount(machines & 0x7FFFFFFFu)); }

void machines_offered(char* out, size_t size) {
  const int count = __builtin_popcount(g_np.machines);
  if (g_np.machines == 0xF)
    snprintf(out, size, "the cartridge's four machines");
  else if (g_np.machines & ~0xFu)
    snprintf(out, size, "%d machines with the vehicle packs", count);
  else
    snprintf(out, size, "%d machines", count);
}

// The other side offers other machines: one line with what this side
// offers, and the reason kept for the screen the player lands on. The
// match ends at the next admission, before any identity or mod set is
// compared.
void refuse_machines() {
  char offer[64];
  machines_offered(offer, sizeof offer);
  fprintf(stderr,
          "[sorvex-netplay] match refused: the two sides offer different machines (the vehicle packs are installed "
          "on one side only); this side offers %s\n",
          offer);
  g_np.refused = true;
  snprintf(g_np.ended, sizeof g_np.ended, "%s", kMachinesRefusedShown);
}

int profile_settled(uint32_t profile, uint32_t transcript) {
  // The settled bit is the highest both offered: below this side's own
  // machine bit, the other side's set lacks it.
  if (profile < machines_bit(g_np.machines)) {
    refuse_machines();
    // No driver starts; a kept identity of an earlier match must not be
    // compared by the next one either.
    net().set_identity(0, 0);
    net().set_modset(nullptr, nullptr, nullptr);
    return 0;
  }
  snprintf(g_np.identity, sizeof g_np.identity, "%s;startup=%u:%08x", g_np.base_identity, profile, transcript);
  const char* build = SorvexNetplayBuildIdentity();
  net().set_identity(~crc32_compute(build, strlen(build)), ~crc32_compute(g_np.identity, strlen(g_np.identity)));
  net().set_modset(g_np.identity, modset_check, nullptr);
  return 1;
}

// Grows the reusable block buffer; false when it cannot hold `size`.
bool image_fits(uint32_t size) {
  if (size <= g_np.capacity) return true;
  uint8_t* grown = static_cast<uint8_t*>(realloc(g_np.image, size));
  if (!grown) return false;
  g_np.image = grown;
  g_np.capacity = size;
  return true;
}

// The online state, the local session, and the frame loop's place (where
// the next slice resumes and the guest frame ends): a load that missed the
// place runs on from another frame end with RAM still equal.
uint32_t digest_extra() {
  uint8_t online[kSorvexOnlineBlockSize];
  SorvexOnlineSave(online);
  uint32_t crc = crc32_update(0xFFFFFFFFu, online, sizeof online);
  const SorvexFrameState& f = g_sorvex_frame;
  const uint64_t place[3] = {f.initialized, f.resume_pc, f.next_frame_master};
  crc = crc32_update(crc, place, sizeof place);
  const uint32_t size = SorvexLocalSaveSize();
  if (size && image_fits(size) && SorvexLocalSave(g_np.image, size)) crc = crc32_update(crc, g_np.image, size);
  return ~crc;
}

// ---- Trace -------------------------------------------------------------------

void trace_row() {
  if (!g_np.trace) return;
  const SorvexOnlineState* o = reinterpret_cast<const SorvexOnlineState*>(SorvexOnlineCompleted());
  const SorvexVersusSession* w = SorvexLocalSession();
  uint64_t race = 0;
  unsigned x[4] = {}, y[4] = {}, lap[4] = {}, status[4] = {};
  unsigned stage = 0, winner = 0, pause = 0, npcs = 0, npc_x = 0, npc_y = 0;
  if (w) {
    race = w->race_tick;
    for (int p = 0; p < 4; p++) {
      x[p] = w->machines[p].state.x;
      y[p] = w->machines[p].state.y;
      lap[p] = w->machines[p].laps;
      status[p] = w->machines[p].finish_state;
    }
    stage = w->race_state;
    winner = w->winner;
    pause = w->suspended;
    for (uint32_t t = 0; t < kSorvexTrafficMachines; t++) npcs += w->traffic_view[t].present ? 1 : 0;
    npc_x = w->traffic_view[0].state.x;
    npc_y = w->traffic_view[0].state.y;
  }
  const unsigned players = (unsigned)((o->key >> 48) & 0xFF);
  const uint32_t hash = snes_state_digest(0);
  char row[kTraceRowMax];
  const int n = snprintf(row, sizeof row,
                         "%" PRIu64 ",%08x,%u,%u,%u,%u,%" PRIu64 ",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,"
                         "%u,%u,%u,%u,%u,%u,%u,%u,%u,%u\n",
                         o->tick, hash, o->phase, (unsigned)(o->key & 0xFFFF), o->pad[0], o->pad[1], race, x[0], y[0],
                         x[1], y[1], stage, lap[0], lap[1], status[0], status[1], winner, pause,
                         w ? SorvexLocalMenuOwner() : 0u, SorvexLocalMusicCommand(), npcs, npc_x, npc_y, players,
                         o->pad[2], o->pad[3], x[2], y[2], x[3], y[3], lap[2], lap[3], status[2], status[3], o->ready);
  if (n > 0 && (size_t)n < sizeof row) SnesTraceWriterWrite(g_np.trace, row, (size_t)n);
}

void trace_close() {
  if (!g_np.trace) return;
  const char* loss = SnesTraceWriterClose(g_np.trace);
  g_np.trace = nullptr;
  if (loss && *loss) fprintf(stderr, "[sorvex-netplay] trace incomplete: %s\n", loss);
}

// ---- Frames ----------------------------------------------------------------------

void replay_frame(uint32_t word) {
  const SorvexViewport viewport = g_sorvex_present.viewport;
  SorvexCaptureBefore(word, &viewport);
  RtlRunFrame(word);
  SorvexDrawPpuFrame();
  SorvexCaptureAfter();
  trace_row();
}

uint16_t sample_pad(void* user) { return *static_cast<const uint16_t*>(user); }

// While the link is silent the screen counts down the wait, a new line
// each second (the log keeps each); when the wait runs out the barrier ends
// the match, and the reason goes on screen now and again where the player
// lands.
void watch_link() {
  int seat = -1;
  const int64_t quiet = net().peer_silence_ms(&seat);
  if (seat < 0 || quiet < kLostNoticeAfterMs) {
    g_np.notice[0] = '\0';
    return;
  }
  if (quiet >= kPeerSilentMs) {
    if (g_np.ended[0]) return;
    g_np.timed_out = true;
    snprintf(g_np.ended, sizeof g_np.ended, "Match ended: no word from player %d for %u s", seat + 1,
             kPeerSilentMs / 1000);
    fprintf(stderr, "[sorvex-netplay] %s\n", g_np.ended);
    snes_osd_push(g_np.ended, 6000);
    return;
  }
  char text[sizeof g_np.notice];
  // The on-screen font has only ASCII: a plain dash.
  snprintf(text, sizeof text, "Connection to player %d lost - waiting %u s", seat + 1,
           (unsigned)((kPeerSilentMs - quiet + 999) / 1000));
  if (strcmp(text, g_np.notice) == 0) return;
  snprintf(g_np.notice, sizeof g_np.notice, "%s", text);
  fprintf(stderr, "[sorvex-netplay] %s\n", text);
  snes_osd_push(text, 1500);
}

// A match the peers' compatibility texts refused (builds, course packs,
// viewport or execution profile): one line that says so.
void say_refusal() {
  const char* why = net().last_refusal();
  if (why && strncmp(why, "mod_set_", 8) == 0) fprintf(stderr, "[sorvex-netplay] match refused: %s\n", kModsetMismatch);
}

void refresh_stats() {
  const SorvexConsoleNetplay& n = net();
  g_np.last_stats = {n.sim_tick(), n.confirmed_through(), n.episode_count(), n.desync_count(), n.resim_ticks()};
}

// ---- Start -------------------------------------------------------------------------

// The configuration and shared aspect of this start (a SORVEX_NET_ASPECT that
// is no plain decimal number leaves the default).
void start_config(const HalcynLauncherCSettings* settings, snes_netplay_config* cfg, int* aspect) {
  if (g_np.from_lobby) {
    snes_host_launch_config launch;
    snes_host_app_apply_launch(&settings->netplay_launch, &launch);
    *cfg = launch.config;
    *aspect = settings->netplay_launch.session_variant;
    return;
  }
  snes_netplay_config_defaults(cfg);
  snes_netplay_apply_env(cfg);
  cfg->enabled = 1;
  *aspect = 1;
  if (const char* v = getenv("SORVEX_NET_ASPECT"); v && *v) {
    char* end = nullptr;
    const long n = strtol(v, &end, 10);
    if (*end == '\0' && v[0] != '-' && v[0] != '+' && v[0] != ' ') *aspect = n > 255 ? 255 : (int)n;
  }
}

const char* start_refusal(const snes_netplay_config& cfg, int aspect) {
  if (aspect < 0 || aspect > 2) return "the shared aspect must be 0-2";
  if (cfg.slots < 2 || cfg.slots > 4) return "online versus needs 2-4 seats";
  if (cfg.slot < 0 || cfg.slot >= cfg.slots) return "the local seat is not one of the match's seats";
  if (cfg.spectator) return "online versus has no spectators";
  if (!cfg.rollback) return "online versus needs rollback";
  return nullptr;
}

bool fixture_accepted(const char* fixture) {
  return !fixture || !*fixture || strcmp(fixture, "teleport") == 0 || strcmp(fixture, "crash") == 0;
}

bool refuse(const char* why) {
  fprintf(stderr, "[sorvex-netplay] start refused: %s\n", why);
  SorvexOnlineEnd();
  net().set_digest_extra(nullptr);
  net().set_profile_caps(0, 0, 0, 0, 0, nullptr);
  return false;
}

uint32_t cpu_feature_bits() {
  uint32_t bits = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) bits |= 1u;
  if (__builtin_cpu_supports("sse4.1")) bits |= 2u;
  if (__builtin_cpu_supports("avx2")) bits |= 4u;
#elif defined(__ARM_NEON)
  bits |= 8u;
#endif
  return bits;
}

void use_save_roots() {
  platform_make_dir("saves");
  platform_make_dir("saves/netplay");
  RtlSetSaveRoot("saves/netplay/sorvex");
  RtlSetQuickSaveRoot("saves/netplay/sorvex");
}

}  // namespace

void SorvexNetplayUseConsoleForTest(const SorvexConsoleNetplay* calls) { g_console = calls ? calls : &kSession; }
void SorvexNetplayForgetLossForTest() {
  g_np.notice[0] = g_np.ended[0] = '\0';
  g_np.timed_out = g_np.offline = g_np.to_title = g_np.refused = false;
}

const char* SorvexNetplayBuildIdentity() { return SORVEX_BUILD_IDENTITY_HEX; }
const char* SorvexNetplayIdentity() { return g_np.identity; }
uint32_t SorvexNetplayDigestExtra() { return digest_extra(); }
uint32_t SorvexNetplayCpuFeatures() { return cpu_feature_bits(); }
bool SorvexNetplayExitReady() { return g_np.exit_ready; }
void SorvexNetplaySetResume(bool on) { g_np.resume = on; }
bool SorvexNetplayTakeTitleReturn() {
  const bool r = g_np.to_title;
  g_np.to_title = false;
  return r;
}

void SorvexNetplayShowEnded() {
  if (!g_np.offline || !g_np.ended[0]) return;
  fprintf(stderr, "[sorvex-netplay] back at the title: %s\n", g_np.ended);
  snes_osd_push(g_np.ended, 6000);
  g_np.ended[0] = '\0';
}
bool SorvexNetplayTakeResume() {
  const bool r = g_np.resume;
  g_np.resume = false;
  return r;
}

bool SorvexNetplayResume() { return g_np.resume; }

bool SorvexNetplayWanted(const HalcynLauncherCSettings* settings) {
  if (settings && settings->netplay_launch.launched) return true;
  if (g_np.offline) return false;
  const char* v = getenv("SNES_NET_ENABLE");
  return v && strcmp(v, "1") == 0;
}

bool SorvexNetplayStart(const HalcynLauncherCSettings* settings) {
  g_np.exit_ready = false;
  g_np.last_stats = {};
  g_np.notice[0] = g_np.ended[0] = '\0';
  g_np.timed_out = g_np.refused = false;
  g_np.from_lobby = settings && settings->netplay_launch.launched;
  snes_netplay_config cfg;
  int aspect = 1;
  start_config(settings, &cfg, &aspect);
  if (const char* why = start_refusal(cfg, aspect)) return refuse(why);

  if (cfg.slots > 2) {
    RtlSetMultitap(1, true);
    if (!g_np.from_lobby && cfg.slot == 0) {
      cfg.lan_hub = 1;
      cfg.peer[0] = '\0';
    }
  }
  SorvexOnlineBeginPlayers((unsigned)aspect, (unsigned)cfg.slot, (unsigned)cfg.slots);
  if (!SorvexOnlineEnabled()) return refuse("the online state did not start");
  g_np.aspect = (uint8_t)aspect;

  char catalog[65];
  catalog_hex(catalog);
  // The machines each side offers are part of what the peers must share.
  g_np.machines = SorvexLocalMachineMask();
  int n = snprintf(g_np.base_identity, sizeof g_np.base_identity,
                   "sorvex-vs12;build=%s;catalog=%s;machines=%03x;portable-scalar-v1;aspect=%u;players=%u",
                   SorvexNetplayBuildIdentity(), catalog, g_np.machines, (unsigned)aspect, (unsigned)cfg.slots);
  const char* fixture = getenv("SORVEX_TEST_ONLINE_FIXTURE");
  if (!fixture_accepted(fixture)) return refuse("unknown online test fixture");
  if (fixture && *fixture && n > 0 && (size_t)n < sizeof g_np.base_identity)
    snprintf(g_np.base_identity + n, sizeof g_np.base_identity - (size_t)n, ";qa=%s", fixture);
  snprintf(g_np.identity, sizeof g_np.identity, "%s;startup=pending", g_np.base_identity);

  // The digest extra covers the local-versus block, which the shell has
  // configured by now; without it (or its buffer) peers could not compare.
  if (!SorvexLocalEnabled()) return refuse("local versus is not configured");
  if (!image_fits(SorvexLocalSaveSize())) return refuse("no memory for the versus digest block");

  net().set_profile_caps(kQualification, cpu_feature_bits(), 1, 1u | 1u << machines_bit(g_np.machines), 1,
                         profile_settled);
  net().set_digest_extra(digest_extra);
  net().set_replay_frame(replay_frame);
  if (net().start(&cfg) != 0) return refuse("the console netplay session did not start");

  if (const char* path = getenv("SORVEX_TEST_NET_TRACE"); path && *path) {
    g_np.trace = SnesTraceWriterOpen(path, kTraceHeader, kTraceSegmentBytes, kTraceSegmentsKept);
    if (!g_np.trace) fprintf(stderr, "[sorvex-netplay] trace not opened: %s\n", path);
  }
  use_save_roots();
  return true;
}

bool SorvexNetplayAdmit(uint16_t local_pad, int* running) {
  const SorvexOnlineState* o = reinterpret_cast<const SorvexOnlineState*>(SorvexOnlineCompleted());
  watch_link();
  if (g_np.refused || g_np.exit_ready || (o->phase == 6 && net().peer_disconnected(kPeerSilentMs))) {
    if (running) *running = 0;
    return false;
  }
  uint16_t pad = local_pad;
  snes_host_barrier_opts opts = {};
  opts.sample = sample_pad;
  opts.user = &pad;
  opts.peer_gone_ms = kPeerSilentMs;
  opts.connect_timeout_ms = kConnectTimeoutMs;
  const bool admitted = net().barrier_admit(g_np.from_lobby ? 1 : 0, running, &opts) == 1;
  if (g_np.refused) {  // the profile settled in this admission: no frame of it runs
    if (running) *running = 0;
    return false;
  }
  if (running && !*running) say_refusal();
  return admitted;
}

uint32_t SorvexNetplayFrameWord() { return net().published_inputs() | snes_netplay_active_mask(); }

void SorvexNetplayFinish() {
  trace_row();
  net().finish_frame();
  refresh_stats();
  const SorvexOnlineState* o = reinterpret_cast<const SorvexOnlineState*>(SorvexOnlineCompleted());
  if (o->phase == 6 && o->tick >= o->failed_tick &&
      (uint64_t)net().confirmed_remaining() < o->tick - o->failed_tick)
    g_np.exit_ready = true;
}

void SorvexNetplayStop() {
  if (!SorvexOnlineEnabled()) return;
  if (net().active()) refresh_stats();
  const SessionStats& s = g_np.last_stats;
  // A refused match ran no tick: its refusal stays its last line.
  if (!g_np.refused)
    fprintf(stderr, "[sorvex-netplay] final tick=%u confirmed=%u episodes=%u resim=%llu desync=%u\n", s.tick,
            s.confirmed, s.episodes, (unsigned long long)s.resim, s.desyncs);
  trace_close();
  const bool quitting = SorvexLoopQuitAsked();
  // The others learn from this side's goodbye that it is not going back to
  // the room, so none of them waits there for it.
  if (quitting) net().say_leaving();
  net().shutdown();
  net().set_digest_extra(nullptr);
  net().set_profile_caps(0, 0, 0, 0, 0, nullptr);
  SorvexOnlineEnd();
  free(g_np.image);
  g_np.image = nullptr;
  g_np.capacity = 0;
  // The match's saves stay under their own root; the player's are theirs again.
  RtlSetSaveRoot(nullptr);
  RtlSetQuickSaveRoot(nullptr);
  if (g_np.from_lobby && quitting) {
    // The program ends: its room closes rather than waiting for a rematch.
    snes_host_lobby_leave();
  } else if (g_np.from_lobby) {
    // The soft return: the room is prepared for the next match and the
    // ended match's return request is dropped. Preparing the room clears
    // the lobby's error, so the reason the session left (a refusal) is put
    // back for the room to show.
    char reason[64];
    snprintf(reason, sizeof reason, "%s", halcyn_netplay_host_runtime_error());
    snes_host_app_begin_soft_return(nullptr, 0);
    if (g_np.refused) snes_host_lobby_set_runtime_error(kMachinesRefusedCode);
    else if (g_np.ended[0]) snes_host_lobby_set_runtime_error(g_np.ended);
    else if (reason[0] && !halcyn_netplay_host_runtime_error()[0]) snes_host_lobby_set_runtime_error(reason);
    if (SorvexNetplayTestLobbyResumes()) g_np.resume = true;
  } else if (g_np.timed_out || g_np.refused) {
    // The title shows why (a refused start would otherwise just close).
    g_np.offline = g_np.to_title = true;
  }
  g_np.from_lobby = false;
  g_np.exit_ready = false;  // the ended match's verdict must not refuse the next one's frames
}
