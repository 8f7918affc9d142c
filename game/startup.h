// The game program's session: start-up from the command line to the first
// pass of the loop, with the values the loop and the shutdown read, and the
// process-wide shell flags.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/command_line.h"
#include "game/shell_flags.h"
#include "launcher/halcyn_launcher.h"

struct Snes;

// ---- Process-wide shell flags ----------------------------------------------
extern char kVideoConfig[1024];  // video settings file in use
extern uint32_t g_local_players;  // 2..4
struct SorvexShellConfig {
  bool linear_filtering;
};
extern SorvexShellConfig g_config;

extern const char kBuildVersion[];

// ---- One session --------------------------------------------------------------
struct SorvexSession {
  SorvexCommandLine cmd;
  HalcynLauncherCSettings settings;
  char rom_path[1024];
  uint8_t* image;
  size_t image_size;
  bool online;
  bool versus;
  bool vs_menu;
  bool local_split;
  int script_players;
  char satellite_data[2048];
  char music_folder[1024];
  bool installed_music;
  Snes* console;
  int autoclose_frames;  // 0: no limit
  bool benchmark;
  int benchmark_present_every;  // a benchmark pass runs frames up to a multiple of it (1-4), then presents
  int overlay_selftest_frame;  // -1: off
  bool menu_pad_replay;
  char diagnostics_dir[1200];
  bool diagnostics;
};

// Steps before SDL: command line, settings, catalog, ROM choice and check,
// music, content preparation. -1 to go on, else the exit code.
int SorvexStartupPrepare(SorvexSession* s, int argc, char** argv);
// SDL, the audio mutex, key bindings, the game record and the console, save
// roots, save RAM, the online session, rewind. -1 to go on, else 3.
int SorvexStartupConsole(SorvexSession* s);
// The environment-only switches of the loop (test hooks, autoclose, benchmark).
void SorvexStartupLoopSwitches(SorvexSession* s);
// Frees what a session holds before the console exists (the image).
void SorvexSessionRelease(SorvexSession* s);
