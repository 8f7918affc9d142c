// Block finder of the translator.
#include "tools/translate816/blocks.h"

#include <cstdio>
#include <vector>

#include "tools/translate816/image.h"

namespace {

enum : size_t { kMaxInsns = 8192 };
// How deep PLPs split the code after them; past that the widths after a PLP
// are unknown (each split decodes the rest up to four times).
enum : int { kMaxSplitDepth = 2 };

std::string hex24(uint32_t pc) {
  char b[16];
  snprintf(b, sizeof b, "$%02X:%04X", (pc >> 16) & 0xFF, pc & 0xFFFF);
  return b;
}

std::string widths_text(Widths w) {
  auto one = [](int8_t v) { return v < 0 ? std::string("?") : std::to_string(v); };
  return "M" + one(w.m) + "X" + one(w.x);
}

// Widths after REP/SEP #v, known bits only.
Widths after_rep_sep(const Insn& in) {
  Widths w = in.w;
  const bool set = in.op == OP_SEP;
  if (in.operand & 0x20) w.m = set ? 1 : 0;
  if (in.operand & 0x10) w.x = set ? 1 : 0;
  return w;
}

uint32_t next_pc(const Insn& in) { return (in.pc & 0xFF0000) | ((in.pc + in.len) & 0xFFFF); }

bool known(Widths w) { return w.m >= 0 && w.x >= 0; }

// Field by field: a width both know the same, else unknown.
Widths widths_meet(Widths a, Widths b) {
  return Widths{a.m == b.m ? a.m : (int8_t)-1, a.x == b.x ? a.x : (int8_t)-1};
}

// The widths the code after a call runs at, as far as they are proven: a
// direct call of a translated variant returns with that variant's exit
// widths (the caller checks them at run time); an interpreted callee, or a
// call whose widths are not known, leaves them unknown.
Widths widths_after_call(const Insn& in, const BlocksCallees& callees) {
  const Widths none{-1, -1};
  if (!known(in.w) || !callees.has_variant(in.target, in.w)) return none;
  return callees.exit_widths(in.target, in.w);
}

// The variant's exit widths: those at its returns, and a tail call's.
Widths exit_of(const RoutineCode& code, const BlocksCallees& callees) {
  bool any = false;
  Widths exit{-1, -1};
  for (const auto& [pc, in] : code.insns) {
    Widths w;
    if (in.op == OP_RTS || in.op == OP_RTL) w = in.w;
    else if (in.op == OP_JML) w = callees.exit_widths(in.target, in.w);
    else continue;
    exit = any ? widths_meet(exit, w) : w;
    any = true;
  }
  return exit;
}

}  // namespace

static bool find_code(const Image& image, uint32_t start, Widths entry, const BlocksCallees& callees, int depth,
                      RoutineCode* out, std::string* error) {
  RoutineCode code;
  std::set<uint32_t> splits;  // the next addresses of PLPs whose code goes on at run-time widths
  code.start = start;
  code.block_starts.insert(start);
  struct Work {
    uint32_t pc;
    Widths w;
  };
  std::vector<Work> work{{start, entry}};
  while (!work.empty()) {
    const Work item = work.back();
    work.pop_back();
    auto seen = code.insns.find(item.pc);
    if (seen != code.insns.end()) {
      if (!(seen->second.w == item.w)) {
        *error = "code at " + hex24(item.pc) + " is reached with widths " + widths_text(seen->second.w) +
                 " and with " + widths_text(item.w) + "; a translation needs one pair";
        return false;
      }
      continue;
    }
    if (code.insns.size() >= kMaxInsns) {
      *error = "routine at " + hex24(start) + " has more than 8192 instructions";
      return false;
    }
    Insn in;
    if (!decode_insn(image, item.pc, item.w, &in, error)) return false;
    // A jump the module cannot take in translated form: the interpreter takes it.
    if (in.op == OP_JML && (!known(in.w) || !callees.has_variant(in.target, in.w))) in.op = OP_HANDOFF;
    if (in.resumes && callees.is_routine && callees.is_routine(next_pc(in))) {
      in.resumes = false;
      in.len = 0;
    }
    Widths next = item.w;
    if (in.op == OP_REP || in.op == OP_SEP) next = after_rep_sep(in);
    if (in.op == OP_PLP) next = Widths{-1, -1};  // the pulled status is not known here
    if (in.op == OP_JSR || in.op == OP_JSL) next = in.cont = widths_after_call(in, callees);
    code.insns[item.pc] = in;
    if (in.op == OP_PLP && depth < kMaxSplitDepth) {
      splits.insert(next_pc(in));
    } else if (decode_is_cond_branch(in.op)) {
      code.block_starts.insert(in.target);
      code.block_starts.insert(next_pc(in));
      work.push_back({in.target, next});
      work.push_back({next_pc(in), next});
    } else if (in.op == OP_BRA) {
      code.block_starts.insert(in.target);
      work.push_back({in.target, next});
    } else if (in.op == OP_JSR || in.op == OP_JSL || in.resumes) {
      code.block_starts.insert(next_pc(in));
      work.push_back({next_pc(in), next});
    } else if (!decode_is_terminator(in.op)) {
      work.push_back({next_pc(in), next});
    }
  }
  // No byte may belong to two instructions (a jump into an operand).
  uint32_t covered_to = 0;
  uint32_t covering = 0;
  for (const auto& [pc, in] : code.insns) {
    const uint32_t lo = pc & 0xFFFF;
    if (covered_to > lo && ((covering ^ pc) & 0xFF0000) == 0) {
      *error = "code at " + hex24(pc) + " starts inside the instruction at " + hex24(covering);
      return false;
    }
    covered_to = lo + (in.len ? in.len : 1);
    covering = pc;
  }
  code.exit = exit_of(code, callees);
  for (uint32_t pc : splits) {
    auto& arms = code.continuations[pc];
    for (int v = 0; v < 4; v++) {
      auto arm = std::make_shared<RoutineCode>();
      std::string why;  // an arm that cannot be translated is the interpreter's
      if (find_code(image, pc, Widths{(int8_t)(v >> 1), (int8_t)(v & 1)}, callees, depth + 1, arm.get(), &why))
        arms[v] = std::move(arm);
    }
  }
  // The arms' returns are left out of the exit widths, as hand-overs are:
  // they give whatever widths were pulled, and a caller checks the widths it
  // goes on with when the call returns.
  *out = std::move(code);
  return true;
}

bool blocks_find(const Image& image, uint32_t start, Widths entry, const BlocksCallees& callees, RoutineCode* out,
                 std::string* error) {
  return find_code(image, start, entry, callees, 0, out, error);
}

const Insn* blocks_insn_at(const RoutineCode& code, uint32_t pc) {
  if (auto it = code.insns.find(pc); it != code.insns.end()) return &it->second;
  for (const auto& [at, arms] : code.continuations)
    for (const auto& arm : arms)
      if (arm)
        if (const Insn* in = blocks_insn_at(*arm, pc)) return in;
  return nullptr;
}

uint32_t blocks_cycles(const RoutineCode& code, uint32_t pc) {
  uint32_t n = 0;
  for (auto it = code.insns.find(pc); it != code.insns.end(); ++it) {
    if (it->first != pc && code.block_starts.count(it->first)) break;
    const Insn& in = it->second;
    if (in.op != OP_HANDOFF && in.op != OP_JMPI) n += in.cycles;
    if (decode_is_terminator(in.op) || decode_is_cond_branch(in.op) || in.op == OP_JSR || in.op == OP_JSL) break;
    if (in.op == OP_PLP && code.continuations.count(next_pc(in))) break;  // an arm goes on, a block of its own
    // A gap (the next instruction is not the next in memory) ends the block too.
    auto nx = std::next(it);
    if (nx == code.insns.end() || nx->first != next_pc(in)) break;
  }
  return n;
}
