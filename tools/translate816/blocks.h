// The block finder: decodes one routine variant from its first instruction,
// follows branches, calls and REP/SEP width changes, and splits the code
// into blocks (entry, branch targets, after every conditional branch and
// after every call). Everything reachable this way belongs to the routine.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "tools/translate816/decode.h"

struct Image;

struct RoutineCode {
  uint32_t start;                    // 24-bit
  std::map<uint32_t, Insn> insns;    // by pc
  std::set<uint32_t> block_starts;   // pcs
};

// Widths {-1, -1} decode an interrupt handler that sets them itself.
bool blocks_find(const Image& image, uint32_t start, Widths entry, RoutineCode* out, std::string* error);
// Native cycles of the block starting at pc (its instructions up to the
// next block start or the instruction that ends it).
uint32_t blocks_cycles(const RoutineCode& code, uint32_t pc);
