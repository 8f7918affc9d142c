// Opcode table and instruction decode of the translator.
#include "tools/translate816/decode.h"

#include <cstdio>

#include "base/w65816_opcodes.h"
#include "tools/translate816/image.h"

namespace {

// One row of the opcode table. It holds what the opcode alone decides; decode_insn adds the length
// and the cycles that depend on the widths.
struct OpInfo {
  Op op;
  Mode mode;
  uint8_t cycles;  // native base count at 8-bit widths; 0 = not translated
};

// The interpreter's base cycles, but RTI at its native count: translated
// code always runs in native mode. A hand-over charges its instruction by it.
constexpr uint8_t base_cycles(int opcode) { return opcode == 0x40 ? 7 : cyclesPerOpcode[opcode]; }

struct Table {
  OpInfo rows[256];
};

// Every row starts as a hand-over that still carries its base cycles, and the set calls then
// replace the rows that can be translated. An opcode left out here goes to the interpreter. A new
// operation also needs a case in emit_insn and, where its size or timing depends on M or X, a
// place in the width tests below.
Table make_table() {
  Table t;
  for (int i = 0; i < 256; i++) t.rows[i] = {OP_HANDOFF, MODE_IMP, base_cycles(i)};
  auto set = [&](int opcode, Op op, Mode mode) { t.rows[opcode] = {op, mode, base_cycles(opcode)}; };
  // The accumulator group: the same nine addressing modes in each row.
  const Op alu[8] = {OP_ORA, OP_AND, OP_EOR, OP_ADC, OP_STA, OP_LDA, OP_CMP, OP_SBC};
  // The row is the top three bits of the opcode and the offset its low five. Row 5 is LDA, so base
  // is 0xA0 and the immediate form lands on 0xA9.
  for (int row = 0; row < 8; row++) {
    const int base = row << 5;
    const Op op = alu[row];
    set(base + 0x03, op, MODE_SR);
    set(base + 0x05, op, MODE_DP);
    // STA has no immediate form: 0x80 + 0x09 is 0x89, which is BIT immediate and stays a
    // hand-over.
    if (op != OP_STA) set(base + 0x09, op, MODE_IMM_M);
    set(base + 0x0D, op, MODE_ABS);
    set(base + 0x0F, op, MODE_LONG);
    set(base + 0x17, op, MODE_DPILY);
    set(base + 0x19, op, MODE_ABSY);
    set(base + 0x1D, op, MODE_ABSX);
    set(base + 0x1F, op, MODE_LONGX);
  }
  set(0x64, OP_STZ, MODE_DP);
  set(0x9C, OP_STZ, MODE_ABS);
  set(0xA2, OP_LDX, MODE_IMM_X);
  set(0xA6, OP_LDX, MODE_DP);
  set(0xAE, OP_LDX, MODE_ABS);
  set(0xBE, OP_LDX, MODE_ABSY);
  set(0xA0, OP_LDY, MODE_IMM_X);
  set(0xA4, OP_LDY, MODE_DP);
  set(0xAC, OP_LDY, MODE_ABS);
  set(0xBC, OP_LDY, MODE_ABSX);
  set(0x86, OP_STX, MODE_DP);
  set(0x8E, OP_STX, MODE_ABS);
  set(0x84, OP_STY, MODE_DP);
  set(0x8C, OP_STY, MODE_ABS);
  set(0xE6, OP_INC, MODE_DP);
  set(0xEE, OP_INC, MODE_ABS);
  set(0xC6, OP_DEC, MODE_DP);
  set(0xCE, OP_DEC, MODE_ABS);
  set(0x04, OP_TSB, MODE_DP);
  set(0x0C, OP_TSB, MODE_ABS);
  set(0x14, OP_TRB, MODE_DP);
  set(0x1C, OP_TRB, MODE_ABS);
  set(0x1A, OP_INA, MODE_IMP);
  set(0x3A, OP_DEA, MODE_IMP);
  set(0xE8, OP_INX, MODE_IMP);
  set(0xCA, OP_DEX, MODE_IMP);
  set(0x88, OP_DEY, MODE_IMP);
  set(0xAA, OP_TAX, MODE_IMP);
  set(0xA8, OP_TAY, MODE_IMP);
  set(0x8A, OP_TXA, MODE_IMP);
  set(0x5B, OP_TCD, MODE_IMP);
  set(0x4A, OP_LSRA, MODE_IMP);
  set(0x18, OP_CLC, MODE_IMP);
  set(0x38, OP_SEC, MODE_IMP);
  set(0xEB, OP_XBA, MODE_IMP);
  set(0xC2, OP_REP, MODE_IMM8);
  set(0xE2, OP_SEP, MODE_IMM8);
  set(0x48, OP_PHA, MODE_IMP);
  set(0xDA, OP_PHX, MODE_IMP);
  set(0x5A, OP_PHY, MODE_IMP);
  set(0x68, OP_PLA, MODE_IMP);
  set(0xFA, OP_PLX, MODE_IMP);
  set(0x7A, OP_PLY, MODE_IMP);
  set(0x8B, OP_PHB, MODE_IMP);
  set(0x4B, OP_PHK, MODE_IMP);
  set(0x08, OP_PHP, MODE_IMP);
  set(0x0B, OP_PHD, MODE_IMP);
  set(0xAB, OP_PLB, MODE_IMP);
  set(0x28, OP_PLP, MODE_IMP);
  set(0x2B, OP_PLD, MODE_IMP);
  set(0xF4, OP_PEA, MODE_IMM16);
  set(0xF0, OP_BEQ, MODE_REL);
  set(0xD0, OP_BNE, MODE_REL);
  set(0x90, OP_BCC, MODE_REL);
  set(0xB0, OP_BCS, MODE_REL);
  set(0x10, OP_BPL, MODE_REL);
  set(0x30, OP_BMI, MODE_REL);
  set(0x80, OP_BRA, MODE_REL);
  set(0x20, OP_JSR, MODE_ABS);
  set(0x22, OP_JSL, MODE_LONG);
  set(0x60, OP_RTS, MODE_IMP);
  set(0x6B, OP_RTL, MODE_IMP);
  set(0x40, OP_RTI, MODE_IMP);
  set(0x6C, OP_JMPI, MODE_ABSIND);
  set(0x5C, OP_JML, MODE_LONG);
  set(0x54, OP_MVN, MODE_MOVE);
  return t;
}

// Filled during static initialisation, so the decode functions must not be called from another
// file's static initialisers.
const Table kTable = make_table();

// Matches 0x09, 0x29 and so on up to 0xE9, with BIT immediate (0x89) among them: it is handed
// over, but its size is still needed to go on after it.
bool imm_m_opcode(uint8_t op) { return (op & 0x1F) == 0x09; }
// LDY, LDX, CPY and CPX immediate. The two compares are hand-overs that need a size for the same
// reason.
bool imm_x_opcode(uint8_t op) { return op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0; }

// Indexed by Op, so the order must follow the enum. The assertion below checks the count only; two
// swapped names would still compile.
const char* const kNames[] = {
    "ORA", "AND", "EOR", "ADC", "SBC", "CMP", "LDA", "STA", "STZ", "LDX", "LDY", "STX", "STY", "INC", "DEC",
    "TSB", "TRB", "INC A", "DEC A", "INX", "DEX", "DEY", "TAX", "TAY", "TXA", "TCD", "LSR A", "CLC", "SEC",
    "XBA", "REP", "SEP", "PHA", "PHX", "PHY", "PLA", "PLX", "PLY", "PHB", "PHK", "PHP", "PHD", "PLB", "PLP",
    "PLD", "PEA", "BEQ", "BNE", "BCC", "BCS", "BPL", "BMI", "BRA", "JSR", "JSL", "RTS", "RTL", "RTI",
    "JMP (abs)", "JML", "MVN", "(interpreted)",
};
static_assert(sizeof kNames / sizeof kNames[0] == OP_HANDOFF + 1, "a name per operation");

// Operations on one data item of M's width, which cost one extra cycle when it is 16 bits. The
// read-modify-write group is kept apart because it costs two. INC A, DEC A and TXA are absent
// because their emitted helpers are given no width.
bool acc_width(Op op) {
  switch (op) {
    case OP_ORA: case OP_AND: case OP_EOR: case OP_ADC: case OP_SBC: case OP_CMP: case OP_LDA: case OP_STA:
    case OP_STZ: case OP_PHA: case OP_PLA:
      return true;
    default:
      return false;
  }
}
bool rmw(Op op) { return op == OP_INC || op == OP_DEC || op == OP_TSB || op == OP_TRB; }
bool index_width(Op op) {
  switch (op) {
    case OP_LDX: case OP_LDY: case OP_STX: case OP_STY: case OP_PHX: case OP_PHY: case OP_PLX: case OP_PLY:
      return true;
    default:
      return false;
  }
}
std::string hex24(uint32_t pc) {
  char b[16];
  snprintf(b, sizeof b, "$%02X:%04X", (pc >> 16) & 0xFF, pc & 0xFFFF);
  return b;
}

}  // namespace

const char* decode_mnemonic(Op op) { return kNames[op]; }

// Looks at the table alone. An opcode accepted here can still decode as a hand-over where a width
// it needs is unknown.
bool decode_translates(uint8_t opcode) { return kTable.rows[opcode].op != OP_HANDOFF; }

// The default is true, so an opcode that can leave the straight line or alter M, X or E has to be
// listed. If one were missed, decoding would go on behind it at widths that may no longer hold.
bool decode_falls_through(uint8_t opcode) {
  switch (opcode) {
    case 0x00: case 0x02:                                    // BRK, COP
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80:  // branches
    case 0x90: case 0xB0: case 0xD0: case 0xF0: case 0x82:
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:  // jumps
    case 0x20: case 0x22: case 0xFC:                        // calls
    case 0x40: case 0x60: case 0x6B:                        // returns
    case 0x28: case 0xC2: case 0xE2: case 0xFB:             // PLP, REP, SEP, XCE
    case 0x44: case 0x54:                                   // block moves (repeat in place)
    case 0xCB: case 0xDB:                                   // WAI, STP
      return false;
    default:
      return true;
  }
}

// A hand-over counts even when resumes is set, because emit_resume writes its own jump to the next
// block. Calls do not count, since the code after them runs once they return.
bool decode_is_terminator(Op op) {
  return op == OP_RTS || op == OP_RTL || op == OP_RTI || op == OP_JMPI || op == OP_JML || op == OP_BRA ||
         op == OP_HANDOFF;
}

bool decode_is_cond_branch(Op op) {
  return op == OP_BEQ || op == OP_BNE || op == OP_BCC || op == OP_BCS || op == OP_BPL || op == OP_BMI;
}

bool decode_insn(const Image& image, uint32_t pc24, Widths w, Insn* out, std::string* error) {
  const uint32_t bank = pc24 & 0xFF0000;
  // Addresses wrap inside the bank, as the program counter does: byte 1 of an instruction at
  // $00:FFFF comes from $00:0000, not $01:0000.
  auto at = [&](uint32_t i, uint8_t* b) { return image_byte(image, bank | ((pc24 + i) & 0xFFFF), b); };
  uint8_t opcode;
  if (!at(0, &opcode)) {
    *error = "code at " + hex24(pc24) + " does not lie in the cartridge's ROM";
    return false;
  }
  const OpInfo& info = kTable.rows[opcode];
  // Zeroed, so that len, target, resumes and width_unknown mean "none" on the early returns below.
  Insn in{};
  in.pc = pc24;
  in.opcode = opcode;
  in.op = info.op;
  in.mode = info.mode;
  in.w = w;
  in.cycles = info.cycles;
  if (info.op == OP_HANDOFF) {
    // Sized where its size is known here: then the code after it is translated too.
    const bool sized = !(imm_m_opcode(opcode) && w.m < 0) && !(imm_x_opcode(opcode) && w.x < 0);
    // (One whose bytes run past the ROM stays the interpreter's with the rest.)
    if (decode_falls_through(opcode) && sized) {
      // A 16-bit immediate is one byte longer than its table length, for example CPX immediate at
      // X = 0.
      const uint8_t len = (uint8_t)(lengthPerOpcode[opcode] + ((imm_m_opcode(opcode) && !w.m) || (imm_x_opcode(opcode) && !w.x)));
      bool in_rom = true;
      // Only probes that the bytes exist. A miss is no error here, unlike for a translated
      // instruction: resumes just stays false.
      for (uint32_t i = 1; i < len; i++) {
        uint8_t b;
        in_rom = in_rom && at(i, &b);
      }
      if (in_rom) {
        in.resumes = true;
        in.len = len;
      }
    }
    *out = in;
    return true;
  }
  const bool needs_m = acc_width(info.op) || rmw(info.op) || info.op == OP_LSRA || info.mode == MODE_IMM_M;
  // Indexed reads need X because their extra cycle is fixed at 16-bit indexes but depends on a
  // page crossing at 8-bit ones. Indexed stores take the same time either way.
  const bool needs_x = index_width(info.op) || info.mode == MODE_IMM_X || info.op == OP_MVN ||
                       ((info.mode == MODE_ABSX || info.mode == MODE_ABSY) && info.op != OP_STA);
  if ((needs_m && w.m < 0) || (needs_x && w.x < 0)) {
    // LDA immediate with M unknown may be two or three bytes long, so the next instruction cannot
    // be located. len and resumes stay zero, which leaves the rest of the routine to the
    // interpreter.
    in.op = OP_HANDOFF;
    in.mode = MODE_IMP;
    in.width_unknown = true;
    *out = in;
    return true;
  }
  uint8_t len = 1;
  switch (info.mode) {
    case MODE_IMP: len = 1; break;
    case MODE_IMM_M: len = w.m ? 2 : 3; break;
    case MODE_IMM_X: len = w.x ? 2 : 3; break;
    case MODE_IMM8: case MODE_DP: case MODE_SR: case MODE_DPILY: case MODE_REL: len = 2; break;
    case MODE_IMM16: case MODE_ABS: case MODE_ABSX: case MODE_ABSY: case MODE_ABSIND: case MODE_MOVE: len = 3; break;
    case MODE_LONG: case MODE_LONGX: len = 4; break;
  }
  uint32_t operand = 0;
  for (uint32_t i = 1; i < len; i++) {
    uint8_t b;
    if (!at(i, &b)) {
      *error = "instruction at " + hex24(pc24) + " runs past the cartridge's ROM";
      return false;
    }
    // Operands are little-endian: the bytes 40 81 after a JSR give 0x8140.
    operand |= (uint32_t)b << (8 * (i - 1));
  }
  in.len = len;
  in.operand = operand;
  // Cycles at the static widths (the run-time extras are the emitter's).
  if (!w.m && acc_width(info.op)) in.cycles += 1;
  // Two cycles, since the high byte is both read and written back.
  if (!w.m && rmw(info.op)) in.cycles += 2;
  if (!w.x && index_width(info.op)) in.cycles += 1;
  const bool indexed_read = (info.mode == MODE_ABSX || info.mode == MODE_ABSY) && info.op != OP_STA;
  // LDX abs,Y at X = 0 gets two extra cycles, one above for the wide value and one here. At 8-bit
  // indexes ea_of emits a page-crossing test instead, as the index is known only at run time.
  if (indexed_read && !w.x) in.cycles += 1;
  if (info.mode == MODE_REL) {
    const int8_t off = (int8_t)operand;
    // The signed displacement counts from the next instruction: at $00:8000 an operand of 0xFE is
    // -2, and the branch leads back to $00:8000.
    in.target = bank | ((pc24 + 2 + off) & 0xFFFF);
  } else if (info.op == OP_JSR) {
    // JSR stays in its own bank: operand 0x8140 at $01:9000 gives $01:8140. JMP (abs) gets no
    // target, because its pointer is read at run time.
    in.target = bank | operand;
  } else if (info.op == OP_JSL || info.op == OP_JML) {
    in.target = operand & 0xFFFFFF;
  }
  *out = in;
  return true;
}
