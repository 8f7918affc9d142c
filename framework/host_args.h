// The framework's shared command line: which ROM, launcher or not, another
// settings file, start paused, an input script, a frame dump folder, a save
// state to resume and the coverage-capture switches. It takes its own
// options out of the argument list and leaves the rest for the game's
// parser; a second call rejects what nobody recognised. Part of the
// framework's toolkit: the game program has its own command line.
#pragma once

struct SnesHostArgs {
  const char* rom;
  const char* config;
  const char* script;
  const char* framedump;
  const char* resume_state;
  int paused;
  int launcher;
  int no_launcher;
  int expose_coverage_mod;
  int coverage_capture;  // -1 not given, 0 off, 1 on
  int help;
  // Absolute forms of rom, config, script, framedump and resume_state; a
  // path field points into its buffer or at the argument itself.
  char paths[5][1024];
};

// 1 on success or when help was asked for; 0 on a usage error (message and
// usage printed) or a null pointer. Rewrites the list and count in place.
int sneshalcyn_host_args_parse(int* argc, char*** argv, SnesHostArgs* out);
// 1 when no argument after the first is an option ("-" and at least one
// more character); otherwise prints "unknown option: ..." and the usage.
int sneshalcyn_host_args_reject_unknown(int argc, char** argv, const char* program, const char* game_usage);
void sneshalcyn_host_args_usage(const char* program, const char* game_usage);
