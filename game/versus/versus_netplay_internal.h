// What the versus layer's netplay units share among themselves and show
// their tests: the build identity, the compatibility identity of the
// running match, the digest extra, the processor bits of the caps, the
// resume flag, the console netplay calls as one table (so tests can record
// them) and the online Mods table (versus_netplay_mods.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_config.h"

struct HalcynLauncherCModProvider;

// The 64 hexadecimal digits every peer of this build shares.
const char* SorvexNetplayBuildIdentity();
// "...;startup=pending" until the peers' profiles settle, then
// "...;startup=%u:%08x"; empty before the first start.
const char* SorvexNetplayIdentity();
uint32_t SorvexNetplayDigestExtra();
uint32_t SorvexNetplayCpuFeatures();
bool SorvexNetplayExitReady();
void SorvexNetplaySetResume(bool on);
// The resume flag, cleared by the reading.
bool SorvexNetplayTakeResume();

// Test seam: the launcher set-up takes this table as the adapter's (the
// game's copy with its own slots then serves the launcher and the scripted
// lobby); null forgets it, and the next launcher set-up runs again.
struct HalcynLauncherCNetplayCallbacks;
void SorvexNetplayUseTableForTest(const HalcynLauncherCNetplayCallbacks* table);

// Every console netplay call a match's start, admission, finish and stop
// make. The real session's by default; a test installs a recording one.
struct SorvexConsoleNetplay {
  int (*start)(const snes_netplay_config* cfg);
  void (*set_profile_caps)(uint32_t qualification, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                           snes_netplay_profile_settled_fn settled);
  void (*set_digest_extra)(uint32_t (*hook)());
  void (*set_replay_frame)(void (*fn)(uint32_t word));
  void (*set_identity)(uint32_t build_word, uint32_t content_word);
  void (*set_modset)(const char* text, int (*check)(const char* host_text, char* reason, size_t size),
                     int (*adopt)(const char* host_text, char* buffer, size_t size));
  int (*barrier_admit)(int launched_from_lobby, int* run_flag, const snes_host_barrier_opts* opts);
  int (*peer_disconnected)(uint32_t budget_ms);
  int64_t (*peer_silence_ms)(int* seat);  // the quietest remote seat; -1 before any was heard
  const char* (*last_refusal)();          // why the barrier last refused a match; "" for none
  uint32_t (*published_inputs)();
  void (*finish_frame)();
  uint32_t (*sim_tick)();
  uint32_t (*confirmed_through)();
  uint32_t (*confirmed_remaining)();
  uint32_t (*episode_count)();
  uint32_t (*desync_count)();
  uint64_t (*resim_ticks)();
  bool (*active)();
  void (*say_leaving)();  // the program ends with this match: the goodbye says it leaves its room
  int (*shutdown)();
};
// Null puts the real session's calls back.
void SorvexNetplayUseConsoleForTest(const SorvexConsoleNetplay* calls);
// Test seam: forgets a match lost to a silent peer (this process would
// otherwise play on alone at the title).
void SorvexNetplayForgetLossForTest();

// The online wrapper of a Mods provider (the wrapper itself comes back
// unchanged) and the mode the launcher's netplay pages switch.
const HalcynLauncherCModProvider* SorvexNetplayMods(const HalcynLauncherCModProvider* provider);
void SorvexNetplayModsMode(int on);
