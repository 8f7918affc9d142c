/*
 * Reads the arguments once from left to right into the caller's structure: flags, a versus
 * selection packed into one integer key, and a ROM path. Options take effect as they are met, so a
 * later repeat overrides an earlier one and a refusal leaves the earlier changes in place. The
 * path is resolved only after the whole line has been accepted. The parser returns 0 on success
 * and 2 on refusal, after printing the reason.
 */
#include "game/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/host_paths.h"

namespace {

const char kUsage[] =
    "usage: SorvexSNESHalcyn [--launcher] [--profile-mode7] [--compare-mode7] [--players 2..4 | --local-2p] "
    "[--course ID] [--p1-machine ID ... --p4-machine ID] [path-to-rom.sfc]\n";

// Every refusal says what was wrong, then how the command line goes.
int usage(const char* what, const char* arg = nullptr) {
  if (arg) fprintf(stderr, "SorvexSNESHalcyn: %s \"%s\"\n", what, arg);
  else fprintf(stderr, "SorvexSNESHalcyn: %s\n", what);
  fputs(kUsage, stderr);
  return 2;
}

// An unsigned base-10 number using the whole, non-empty text.
bool parse_whole(const char* text, unsigned long max, unsigned long* out) {
  // strtoul itself would accept leading spaces and a sign, and turn "-1" into a huge value, so the
  // first character must be a digit.
  if (!text || !*text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long v = strtoul(text, &end, 10);
  // errno catches overflow of unsigned long, *end catches trailing text such as "3x", and out is
  // written only on success.
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

void set_byte(SorvexVersusKey* key, int byte, unsigned long value) {
  *key = (*key & ~(0xFFull << (byte * 8))) | ((SorvexVersusKey)(value & 0xFF) << (byte * 8));
}

// "--pN-machine" for N in 1..4: the player number, else 0.
int machine_option(const char* arg) {
  // The order matters for short arguments: for "--p" the test of arg[3] meets the terminator and
  // stops before arg + 4 is read.
  if (strncmp(arg, "--p", 3) != 0 || arg[3] < '1' || arg[3] > '4' || strcmp(arg + 4, "-machine") != 0) return 0;
  return arg[3] - '0';
}

}  // namespace

// Course 0 in bytes 0 and 1, machines 0 to 3 for players 1 to 4 in bytes 2 to 5, and two players
// in byte 6: 0x0002030201000000.
SorvexVersusKey SorvexDefaultSelection() {
  SorvexVersusKey key = 0;
  for (int p = 0; p < 4; p++) set_byte(&key, 2 + p, (unsigned long)p);
  set_byte(&key, 6, 2);
  return key;
}

int SorvexParseCommandLine(int argc, char** argv, SorvexCommandLine* out) {
  const char* rom = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (strcmp(arg, "--") == 0) {
      // After "--" at most one argument may follow, and none if a ROM was already named. That
      // argument is taken as the path even if it starts with a dash.
      if (i + 1 < argc && (rom || i + 2 < argc))
        return usage("more than one ROM path, the second is", rom ? argv[i + 1] : argv[i + 2]);
      if (i + 1 < argc) rom = argv[i + 1];
      break;
    }
    if (strcmp(arg, "--launcher") == 0) {
      out->force_launcher = true;
    } else if (strcmp(arg, "--compare-mode7") == 0) {
      out->compare_mode7 = true;
    } else if (strcmp(arg, "--profile-mode7") == 0) {
      out->profile_mode7 = true;
    } else if (strcmp(arg, "--local-2p") == 0) {
      // Leaves the player count in the selection and players_given as they are.
      out->versus_requested = true;
    } else if (strcmp(arg, "--players") == 0) {
      if (i + 1 >= argc) return usage("--players needs a player count");
      unsigned long n;
      if (!parse_whole(argv[i + 1], 4, &n) || n < 2)
        return usage("--players takes 2, 3 or 4, not", argv[i + 1]);
      out->versus_requested = out->players_given = true;
      set_byte(&out->selection, 6, n);
      // Steps over the value so that the loop does not take it for a ROM path.
      i++;
    } else if (strcmp(arg, "--course") == 0 || machine_option(arg)) {
      const int player = machine_option(arg);
      if (i + 1 >= argc)
        return usage(player ? "a machine option needs a machine number" : "--course needs a course number");
      unsigned long v;
      if (!parse_whole(argv[i + 1], player ? 11 : 0xFFFE, &v)) {
        fprintf(stderr, "Invalid local race selection: %s takes %s, not \"%s\"\n", arg,
                player ? "0 to 11" : "0 to 65534", argv[i + 1]);
        fputs(kUsage, stderr);
        return 2;
      }
      // Player 1 sits in byte 2, so "--p2-machine 7" puts 7 in bits 24 to 31. The course replaces
      // the low 16 bits.
      if (player) set_byte(&out->selection, 1 + player, v);
      else out->selection = (out->selection & ~0xFFFFull) | v;
      i++;
    } else if (!rom && arg[0] != '-') {
      rom = arg;
    } else {
      return usage(arg[0] == '-' ? "unknown option" : "more than one ROM path, the second is", arg);
    }
  }
  // An empty path tells the caller that no ROM was given.
  out->rom[0] = 0;
  if (rom && !sneshalcyn_abspath(rom, out->rom, sizeof out->rom)) {
    fputs("Unable to resolve the command-line ROM path\n", stderr);
    return 2;
  }
  return 0;
}
