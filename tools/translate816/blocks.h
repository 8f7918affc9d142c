// The block finder: decodes one routine variant from its first instruction,
// follows branches, calls and REP/SEP width changes, and splits the code
// into blocks (entry, branch targets, after every conditional branch and
// after every call). Everything reachable this way belongs to the routine.
// Widths are never guessed: after PLP the code goes on at the widths found
// at run time (it is decoded once for each pair), after a call they are the
// callee's proven exit widths or unknown, and an instruction that needs an
// unknown width is handed to the interpreter.
#pragma once
#include <cstdint>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "tools/translate816/decode.h"

struct Image;

struct RoutineCode {
  uint32_t start;                    // 24-bit
  std::map<uint32_t, Insn> insns;    // by pc
  std::set<uint32_t> block_starts;   // pcs
  // Widths at every RTS and RTL of the variant (and at the returns of a
  // tail-called target), where they all agree; -1 where not.
  Widths exit;
  // The code after each PLP (by the PLP's next address), decoded from there
  // for each width pair the pulled status may give (by variant index, as
  // M << 1 | X); null where that pair cannot be translated, and the
  // interpreter goes on there. Nested PLPs split again, to a fixed depth.
  std::map<uint32_t, std::array<std::shared_ptr<const RoutineCode>, 4>> continuations;
};

// The instruction at pc in the code or any of its continuations; null when
// none starts there.
const Insn* blocks_insn_at(const RoutineCode& code, uint32_t pc);

// What the block finder asks about the routines that code calls or jumps
// to: whether the module translates a variant of `target` for widths `w`
// (both known), and that variant's exit widths.
struct BlocksCallees {
  std::function<bool(uint32_t target, Widths w)> has_variant;
  std::function<Widths(uint32_t target, Widths w)> exit_widths;
  // Whether the module has a routine (of any role) at pc or its mirror: a
  // hand-over does not stop there to go on translated, since the run would
  // enter that routine instead (null: none).
  std::function<bool(uint32_t pc)> is_routine;
};

// Widths {-1, -1} decode an interrupt handler that sets them itself.
bool blocks_find(const Image& image, uint32_t start, Widths entry, const BlocksCallees& callees, RoutineCode* out,
                 std::string* error);
// Native cycles of the block starting at pc (its instructions up to the
// next block start or the instruction that ends it). An instruction handed
// to the interpreter is left out: the interpreter charges it when it runs it.
uint32_t blocks_cycles(const RoutineCode& code, uint32_t pc);
