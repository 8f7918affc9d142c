// The routine manifest: what the translator is told about a program rather
// than finding by decoding. One statement a line, '#' starts a comment,
// addresses as BB:AAAA in hexadecimal, variants as M1X1, M1X0, M0X1, M0X0:
//
//   module <id> [prefix <symbol prefix>]
//   routine <BB:AAAA> <variant> [<variant> ...]   translated routine
//   nmi <BB:AAAA>                                 NMI handler: four variants, one body
//   irq <BB:AAAA>                                 IRQ handler: four variants, one body
//   thunk <BB:AAAA> <variant> <BB:AAAA>           a lone JML into a translated routine
//   trampoline <BB:AAAA> <variant> <BB:AAAA>      straight-line code ending in such a JML
//   row <BB:AAAA>                                 dispatch row without any variant
//   call <routine> <site> JSR|JSL <target> [<variant>]   a transfer the code must contain
//   return <routine> <site> RTS|RTL|RTI
//   jump <routine> <site>                         an indirect jump handed to the interpreter
//
// The call, return and jump statements are checks: the translator refuses a
// manifest whose routine does not decode to them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum RoutineRole : uint8_t { ROLE_PLAIN, ROLE_NMI, ROLE_IRQ, ROLE_THUNK, ROLE_TRAMPOLINE, ROLE_ROW };

struct ManifestRoutine {
  uint32_t pc;          // 24-bit
  RoutineRole role;
  uint8_t variants;     // bit (M << 1 | X) set for each variant translated
  uint32_t tail_target; // thunks and trampolines
  int line;
};

struct ManifestSite {
  enum Kind : uint8_t { CALL_JSR, CALL_JSL, RET_RTS, RET_RTL, RET_RTI, JUMP_INDIRECT } kind;
  uint32_t routine, site, target;
  int variant;  // -1 when not given
  int line;
};

struct Manifest {
  std::string module_id;
  std::string prefix;
  std::vector<ManifestRoutine> routines;  // sorted by pc
  std::vector<ManifestSite> sites;
};

bool manifest_read(const char* path, Manifest* out, std::string* error);
const ManifestRoutine* manifest_find(const Manifest& m, uint32_t pc24);
// "M1X1" for index 3 and so on.
const char* manifest_variant_name(int index);
