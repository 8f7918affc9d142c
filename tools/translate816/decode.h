// The translator's 65816 decoder: the opcode table of the instructions it
// translates (operation, addressing mode, native-mode base cycles) and the
// decode of one instruction at a guest address under known register widths.
// Every other opcode decodes as a hand-over to the interpreter.
#pragma once
#include <cstdint>
#include <string>

struct Image;

enum Op : uint8_t {
  OP_ORA, OP_AND, OP_EOR, OP_ADC, OP_SBC, OP_CMP, OP_LDA, OP_STA, OP_STZ,
  OP_LDX, OP_LDY, OP_STX, OP_STY, OP_INC, OP_DEC, OP_TSB, OP_TRB,
  OP_INA, OP_DEA, OP_INX, OP_DEX, OP_DEY, OP_TAX, OP_TAY, OP_TXA, OP_TCD, OP_LSRA,
  OP_CLC, OP_SEC, OP_XBA, OP_REP, OP_SEP,
  OP_PHA, OP_PHX, OP_PHY, OP_PLA, OP_PLX, OP_PLY, OP_PHB, OP_PHK, OP_PHP, OP_PHD,
  OP_PLB, OP_PLP, OP_PLD, OP_PEA,
  OP_BEQ, OP_BNE, OP_BCC, OP_BCS, OP_BPL, OP_BMI, OP_BRA,
  OP_JSR, OP_JSL, OP_RTS, OP_RTL, OP_RTI, OP_JMPI, OP_JML, OP_MVN,
  OP_HANDOFF,  // not translated: the interpreter runs it and the rest
};

enum Mode : uint8_t {
  MODE_IMP, MODE_IMM_M, MODE_IMM_X, MODE_IMM8, MODE_IMM16, MODE_DP, MODE_ABS, MODE_ABSX, MODE_ABSY,
  MODE_LONG, MODE_LONGX, MODE_SR, MODE_DPILY, MODE_REL, MODE_ABSIND, MODE_MOVE,
};

// Register widths as the translation knows them: 1 = 8-bit, 0 = 16-bit,
// -1 = not known yet (an interrupt handler before its first REP/SEP).
struct Widths {
  int8_t m, x;
  bool operator==(const Widths& o) const { return m == o.m && x == o.x; }
};

struct Insn {
  uint32_t pc;        // 24-bit
  uint8_t opcode;
  Op op;
  Mode mode;
  uint8_t len;        // 0 for a hand-over (its length does not matter)
  uint32_t operand;   // immediate, address, 24-bit long address, or (dst << 8 | src) for MVN
  uint32_t target;    // branch and call targets (24-bit), 0 otherwise
  Widths w;           // widths the instruction runs at
  uint8_t cycles;     // native cycles at these widths, without run-time extras
  // Calls: the widths the code after the call is translated for (the
  // callee's proven exit widths; -1 where not proven). The caller checks
  // the known ones at run time before it goes on.
  Widths cont;
  bool width_unknown; // a hand-over because its size depends on a width not known here
  // A hand-over of this one instruction: it falls through and keeps the
  // widths, so the translated code goes on after it (len is its size).
  bool resumes;
};

const char* decode_mnemonic(Op op);
// Whether the translator translates the opcode (else it hands it over).
bool decode_translates(uint8_t opcode);
// Whether an instruction ends a block without falling through.
bool decode_is_terminator(Op op);
bool decode_is_cond_branch(Op op);

// Whether an opcode the translator hands over always falls through to the
// next instruction with M, X and E as they were (no jump, call, return,
// interrupt, wait, block move or mode change).
bool decode_falls_through(uint8_t opcode);

// Decodes the instruction at pc24; false with a message when its bytes lie
// outside ROM. An instruction whose size or timing depends on a width that
// is not known here decodes as a hand-over (width_unknown set): the
// interpreter, which reads the flags, runs it and the rest.
bool decode_insn(const Image& image, uint32_t pc24, Widths w, Insn* out, std::string* error);
