// The game program's command line.
#pragma once
#include <cstdint>

typedef uint64_t SorvexVersusKey;

struct SorvexCommandLine {
  bool force_launcher;
  bool compare_mode7;
  bool profile_mode7;
  bool versus_requested;
  bool players_given;
  SorvexVersusKey selection;  // course, machines, player count
  char rom[1024];             // absolute, or empty
};

// Course 0, machines 0-3 for players 1-4, two players.
SorvexVersusKey SorvexDefaultSelection();

// Scans argv into `out` (whose force_launcher the caller may have set). 0 to
// go on; else the exit code, its line already printed (2).
int SorvexParseCommandLine(int argc, char** argv, SorvexCommandLine* out);
