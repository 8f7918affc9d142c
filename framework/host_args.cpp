// Framework command line: the shared options, the list compaction that
// leaves the game its own arguments, and the usage text.
#include "framework/host_args.h"

#include <cstdio>
#include <cstring>

#include "framework/host_paths.h"
#include "runtime/interp/tier2_capture.h"

// Splits a command line between the framework and the game. The parser consumes the shared
// options, packs the remaining arguments to the front of the same list and fills a record with
// flags and resolved paths. The game's parser should then take its own options out, after which
// the reject function treats any option still in the list as an error. Both print the shared usage
// text when they fail on an option.
static const char* const kUsageLines[] = {
    "  <rom>                 ROM to run. Optional: the launcher or a",
    "                        cached rom.cfg supplies one otherwise.",
    "  --rom <path>          the same thing under a flag, for callers",
    "                        that build a command line programmatically.",
    "  --no-launcher         boot straight into the game.",
    "  --launcher            force the launcher even with a ROM given.",
    "  --config <path>       use this config.ini instead of anchoring to",
    "                        the executable's directory.",
    "  --expose-coverage-mod show the optional Coverage Capture mod.",
    "  --coverage-capture=on|off override capture for this run.",
    "  --paused              start paused.",
    "  --script <path>       run an input script.",
    "  --framedump <dir>     write frames to this directory.",
    "  --resume-state <path> load this save state before the first frame,",
    "                        then delete it (the in-game launcher's restart).",
    "  --help, -h            this message.",
};

// The game's text is printed unchanged after the shared lines, so it has to bring its own line
// breaks.
void sneshalcyn_host_args_usage(const char* program, const char* game_usage) {
  fprintf(stderr, "usage: %s [options] [<rom>]\n\n", program && *program ? program : "<game>");
  for (const char* line : kUsageLines) fprintf(stderr, "%s\n", line);
  if (game_usage && *game_usage) fputs(game_usage, stderr);
}

// Call this last, when both parsers have taken what they know. Bare words and a lone "-" pass; the
// first real option left over ends the scan with 0.
int sneshalcyn_host_args_reject_unknown(int argc, char** argv, const char* program, const char* game_usage) {
  for (int i = 1; argv && i < argc; i++) {
    const char* a = argv[i];
    if (a && a[0] == '-' && a[1] != '\0') {
      fprintf(stderr, "unknown option: %s\n\n", a);
      const char* name = program && *program ? program : argc > 0 && argv[0] ? argv[0] : nullptr;
      sneshalcyn_host_args_usage(name, game_usage);
      return 0;
    }
  }
  return 1;
}

// The five options that take a path, in the order of the record's buffers.
static const char* const kPathOptions[5] = {"--rom", "--config", "--script", "--framedump", "--resume-state"};

// Maps an index in kPathOptions to its field in the record. Both lists and the paths buffers share
// one order, so a new path option must be added at the same place in each.
static const char** path_field(SnesHostArgs* a, int i) {
  const char** fields[5] = {&a->rom, &a->config, &a->script, &a->framedump, &a->resume_state};
  return fields[i];
}

// Reads the list once and writes kept arguments back into it. From "game --paused --foo a.sfc b"
// it takes the flag and the ROM a.sfc and leaves "game --foo b" with a count of 3.
int sneshalcyn_host_args_parse(int* argc, char*** argv, SnesHostArgs* out) {
  if (!argc || !argv || !*argv || !out) return 0;
  memset(out, 0, sizeof *out);
  out->coverage_capture = -1;
  char** list = *argv;
  const int n = *argc;
  const char* program = n > 0 && list[0] ? list[0] : "<game>";
  const char* given[5] = {};
  const char* positional = nullptr;
  // Slot 0, the program name, stays in place. The write position never passes the read position,
  // so no unread argument is overwritten.
  int kept = 1;
  for (int i = 1; i < n; i++) {
    char* a = list[i];
    if (!a) continue;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      out->help = 1;
    } else if (!strcmp(a, "--no-launcher")) {
      out->no_launcher = 1;
    } else if (!strcmp(a, "--launcher")) {
      out->launcher = 1;
    } else if (!strcmp(a, "--paused")) {
      out->paused = 1;
    } else if (!strcmp(a, "--expose-coverage-mod")) {
      out->expose_coverage_mod = 1;
    } else if (!strncmp(a, "--coverage-capture=", 19)) {
      // 19 is the length of "--coverage-capture=", so v starts right after the equals sign.
      const char* v = a + 19;
      if (strcmp(v, "on") && strcmp(v, "off")) {
        fprintf(stderr, "--coverage-capture requires on or off\n");
        return 0;
      }
      out->coverage_capture = !strcmp(v, "on");
    } else {
      int opt = -1;
      for (int k = 0; k < 5; k++)
        if (!strcmp(a, kPathOptions[k])) opt = k;
      if (opt >= 0) {
        if (i + 1 >= n || !list[i + 1]) {
          fprintf(stderr, "%s requires a path\n\n", a);
          sneshalcyn_host_args_usage(program, nullptr);
          return 0;
        }
        given[opt] = list[++i];  // a repeated option keeps the last path
      } else if (!positional && a[0] != '-' && a[0] != '\0') {
        positional = a;
      } else {
        list[kept++] = a;  // for the game, in order
      }
    }
  }
  // Ends the shortened list with a null pointer, as argv has one after its last argument.
  if (kept < n) list[kept] = nullptr;
  *argc = kept;
  // Help wins over the checks below: conflicting launcher flags are not reported and the path
  // fields stay null.
  if (out->help) return 1;
  if (out->launcher && out->no_launcher) {
    fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    sneshalcyn_host_args_usage(program, nullptr);
    return 0;
  }
  if (given[0] && positional && strcmp(given[0], positional))
    fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", given[0], positional);
  // A ROM given with --rom comes first; the bare word is used only without it.
  if (!given[0]) given[0] = positional;
  for (int k = 0; k < 5; k++) {
    // An option that was not given leaves its field null. Otherwise the field points into this
    // record's own buffer, or at the argument if no absolute form could be made, so a copied
    // record still points into the first one.
    if (!given[k]) continue;
    *path_field(out, k) =
        sneshalcyn_abspath(given[k], out->paths[k], sizeof out->paths[k]) ? out->paths[k] : given[k];
  }
  tier2_capture_configure(out->expose_coverage_mod, -1, out->coverage_capture);
  return 1;
}
