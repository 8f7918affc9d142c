// The 65816 interpreter's decode (the 256-way opcode switch) and its step:
// interrupts, wait and stop, fetch, counters. Included by the plain
// interpreter and by owners that step it over a bus of their own.
#pragma once
#include <cstddef>
#include <cstring>

#include "runtime/interp/interp816_counters.h"
#include "runtime/interp/interp816_counters_internal.h"
#include "runtime/interp/interp816_ops.h"

// ---------------------------------------------------------------------------
// Decode

// The accumulator group: row base 0x00 ORA ... 0xE0 SBC (opcode bits 5-7),
// fifteen addressing modes in the low five bits.
#define ALU_GROUP(base, OP)                                         \
  case base + 0x01: alu_mem<OP>(s, ea_dpxind(s)); break;            \
  case base + 0x03: alu_mem<OP>(s, ea_sr(s)); break;                \
  case base + 0x05: alu_mem<OP>(s, ea_dp(s)); break;                \
  case base + 0x07: alu_mem<OP>(s, ea_dpindl(s)); break;            \
  case base + 0x09: alu_imm<OP>(s); break;                          \
  case base + 0x0D: alu_mem<OP>(s, ea_abs(s)); break;               \
  case base + 0x0F: alu_mem<OP>(s, ea_abslong(s)); break;           \
  case base + 0x11: alu_mem<OP>(s, ea_dpindy<true>(s)); break;      \
  case base + 0x12: alu_mem<OP>(s, ea_dpind(s)); break;             \
  case base + 0x13: alu_mem<OP>(s, ea_sriy(s)); break;              \
  case base + 0x15: alu_mem<OP>(s, ea_dpx(s)); break;               \
  case base + 0x17: alu_mem<OP>(s, ea_dpindly(s)); break;           \
  case base + 0x19: alu_mem<OP>(s, ea_absidx<true>(s, s->regY)); break; \
  case base + 0x1D: alu_mem<OP>(s, ea_absidx<true>(s, s->regX)); break; \
  case base + 0x1F: alu_mem<OP>(s, ea_abslongx(s)); break;

// Shifts and rotates: row base 0x00 ASL, 0x20 ROL, 0x40 LSR, 0x60 ROR.
#define SHIFT_GROUP(base, OP)                                       \
  case base + 0x06: rmw_mem<OP>(s, ea_dp(s)); break;                \
  case base + 0x0A: rmw_acc<OP>(s); break;                          \
  case base + 0x0E: rmw_mem<OP>(s, ea_abs(s)); break;               \
  case base + 0x16: rmw_mem<OP>(s, ea_dpx(s)); break;               \
  case base + 0x1E: rmw_mem<OP>(s, ea_absidx<false>(s, s->regX)); break;

// OP >= 0 decodes that opcode alone: the switch is then constant from the
// start, and its other cases go before anything is inlined into them.
template <int OP = -1, class S>
INLINE void execute(S* s, uint8_t op, uint16_t opcode_pc) {
  switch (OP >= 0 ? OP : op) {
    ALU_GROUP(0x00, OP_ORA)
    ALU_GROUP(0x20, OP_AND)
    ALU_GROUP(0x40, OP_EOR)
    ALU_GROUP(0x60, OP_ADC)
    ALU_GROUP(0xA0, OP_LDA)
    ALU_GROUP(0xC0, OP_CMP)
    ALU_GROUP(0xE0, OP_SBC)

    // STA (0x89 is BIT #)
    case 0x81: store_m(s, ea_dpxind(s), s->regA); break;
    case 0x83: store_m(s, ea_sr(s), s->regA); break;
    case 0x85: store_m(s, ea_dp(s), s->regA); break;
    case 0x87: store_m(s, ea_dpindl(s), s->regA); break;
    case 0x8D: store_m(s, ea_abs(s), s->regA); break;
    case 0x8F: store_m(s, ea_abslong(s), s->regA); break;
    case 0x91: store_m(s, ea_dpindy<false>(s), s->regA); break;
    case 0x92: store_m(s, ea_dpind(s), s->regA); break;
    case 0x93: store_m(s, ea_sriy(s), s->regA); break;
    case 0x95: store_m(s, ea_dpx(s), s->regA); break;
    case 0x97: store_m(s, ea_dpindly(s), s->regA); break;
    case 0x99: store_m(s, ea_absidx<false>(s, s->regY), s->regA); break;
    case 0x9D: store_m(s, ea_absidx<false>(s, s->regX), s->regA); break;
    case 0x9F: store_m(s, ea_abslongx(s), s->regA); break;

    // STZ, STX, STY
    case 0x64: store_m(s, ea_dp(s), 0); break;
    case 0x74: store_m(s, ea_dpx(s), 0); break;
    case 0x9C: store_m(s, ea_abs(s), 0); break;
    case 0x9E: store_m(s, ea_absidx<false>(s, s->regX), 0); break;
    case 0x86: store_x(s, ea_dp(s), s->regX); break;
    case 0x8E: store_x(s, ea_abs(s), s->regX); break;
    case 0x96: store_x(s, ea_dpy(s), s->regX); break;
    case 0x84: store_x(s, ea_dp(s), s->regY); break;
    case 0x8C: store_x(s, ea_abs(s), s->regY); break;
    case 0x94: store_x(s, ea_dpx(s), s->regY); break;

    // LDX, LDY, CPX, CPY
    case 0xA2: load_index(s, &s->regX, imm_x(s)); break;
    case 0xA6: load_index(s, &s->regX, read_x(s, ea_dp(s))); break;
    case 0xAE: load_index(s, &s->regX, read_x(s, ea_abs(s))); break;
    case 0xB6: load_index(s, &s->regX, read_x(s, ea_dpy(s))); break;
    case 0xBE: load_index(s, &s->regX, read_x(s, ea_absidx<true>(s, s->regY))); break;
    case 0xA0: load_index(s, &s->regY, imm_x(s)); break;
    case 0xA4: load_index(s, &s->regY, read_x(s, ea_dp(s))); break;
    case 0xAC: load_index(s, &s->regY, read_x(s, ea_abs(s))); break;
    case 0xB4: load_index(s, &s->regY, read_x(s, ea_dpx(s))); break;
    case 0xBC: load_index(s, &s->regY, read_x(s, ea_absidx<true>(s, s->regX))); break;
    case 0xE0: compare_index(s, s->regX, imm_x(s)); break;
    case 0xE4: compare_index(s, s->regX, read_x(s, ea_dp(s))); break;
    case 0xEC: compare_index(s, s->regX, read_x(s, ea_abs(s))); break;
    case 0xC0: compare_index(s, s->regY, imm_x(s)); break;
    case 0xC4: compare_index(s, s->regY, read_x(s, ea_dp(s))); break;
    case 0xCC: compare_index(s, s->regY, read_x(s, ea_abs(s))); break;

    // BIT
    case 0x24: bit_mem(s, ea_dp(s)); break;
    case 0x2C: bit_mem(s, ea_abs(s)); break;
    case 0x34: bit_mem(s, ea_dpx(s)); break;
    case 0x3C: bit_mem(s, ea_absidx<true>(s, s->regX)); break;
    case 0x89:  // immediate: Z only
      if (s->flagM) {
        s->flagZ = (fetch8(s) & s->regA & 0xFF) == 0;
      } else {
        s->cycles++;
        s->flagZ = (fetch16(s) & s->regA) == 0;
      }
      break;

    // Read-modify-write
    SHIFT_GROUP(0x00, RMW_ASL)
    SHIFT_GROUP(0x20, RMW_ROL)
    SHIFT_GROUP(0x40, RMW_LSR)
    SHIFT_GROUP(0x60, RMW_ROR)
    case 0xE6: rmw_mem<RMW_INC>(s, ea_dp(s)); break;
    case 0xEE: rmw_mem<RMW_INC>(s, ea_abs(s)); break;
    case 0xF6: rmw_mem<RMW_INC>(s, ea_dpx(s)); break;
    case 0xFE: rmw_mem<RMW_INC>(s, ea_absidx<false>(s, s->regX)); break;
    case 0x1A: rmw_acc<RMW_INC>(s); break;
    case 0xC6: rmw_mem<RMW_DEC>(s, ea_dp(s)); break;
    case 0xCE: rmw_mem<RMW_DEC>(s, ea_abs(s)); break;
    case 0xD6: rmw_mem<RMW_DEC>(s, ea_dpx(s)); break;
    case 0xDE: rmw_mem<RMW_DEC>(s, ea_absidx<false>(s, s->regX)); break;
    case 0x3A: rmw_acc<RMW_DEC>(s); break;
    case 0x04: rmw_mem<RMW_TSB>(s, ea_dp(s)); break;
    case 0x0C: rmw_mem<RMW_TSB>(s, ea_abs(s)); break;
    case 0x14: rmw_mem<RMW_TRB>(s, ea_dp(s)); break;
    case 0x1C: rmw_mem<RMW_TRB>(s, ea_abs(s)); break;

    // Index steps
    case 0xE8: step_index(s, &s->regX, 1); break;
    case 0xC8: step_index(s, &s->regY, 1); break;
    case 0xCA: step_index(s, &s->regX, -1); break;
    case 0x88: step_index(s, &s->regY, -1); break;

    // Transfers
    case 0xAA: transfer_to_index(s, &s->regX, s->regA); break;  // TAX
    case 0xA8: transfer_to_index(s, &s->regY, s->regA); break;  // TAY
    case 0xBA: transfer_to_index(s, &s->regX, s->regS); break;  // TSX
    case 0x9B: transfer_to_index(s, &s->regY, s->regX); break;  // TXY
    case 0xBB: transfer_to_index(s, &s->regX, s->regY); break;  // TYX
    case 0x8A: transfer_to_a(s, s->regX); break;                // TXA
    case 0x98: transfer_to_a(s, s->regY); break;                // TYA
    case 0x9A: load_stack_pointer(s, s->regX); break;           // TXS
    case 0x1B: load_stack_pointer(s, s->regA); break;           // TCS
    case 0x3B: s->regA = s->regS; nz16(s, s->regA); break;      // TSC
    case 0x5B: s->regD = s->regA; nz16(s, s->regD); break;      // TCD
    case 0x7B: s->regA = s->regD; nz16(s, s->regA); break;      // TDC
    case 0xEB:                                                  // XBA
      s->regA = (uint16_t)(s->regA << 8 | s->regA >> 8);
      nz8(s, (uint8_t)s->regA);
      break;

    // Flags
    case 0x18: s->flagC = 0; break;
    case 0x38: s->flagC = 1; break;
    case 0x58: s->flagI = 0; break;
    case 0x78: s->flagI = 1; break;
    case 0xB8: s->flagV = 0; break;
    case 0xD8: s->flagD = 0; break;
    case 0xF8: s->flagD = 1; break;
    case 0xC2: { uint8_t m = fetch8(s); set_p(s, (uint8_t)(get_p(s) & ~m)); break; }  // REP
    case 0xE2: { uint8_t m = fetch8(s); set_p(s, (uint8_t)(get_p(s) | m)); break; }   // SEP
    case 0xFB: {  // XCE
      uint8_t c = s->flagC;
      s->flagC = s->flagE;
      s->flagE = c;
      apply_width_rules(s);
      break;
    }

    // Branches
    case 0x10: branch(s, !s->flagN); break;
    case 0x30: branch(s, s->flagN); break;
    case 0x50: branch(s, !s->flagV); break;
    case 0x70: branch(s, s->flagV); break;
    case 0x90: branch(s, !s->flagC); break;
    case 0xB0: branch(s, s->flagC); break;
    case 0xD0: branch(s, !s->flagZ); break;
    case 0xF0: branch(s, s->flagZ); break;
    case 0x80: { int8_t off = (int8_t)fetch8(s); s->regPC = (uint16_t)(s->regPC + off); break; }  // BRA
    case 0x82: { uint16_t off = fetch16(s); s->regPC = (uint16_t)(s->regPC + off); break; }       // BRL

    // Jumps, calls, returns
    case 0x4C: s->regPC = fetch16(s); break;  // JMP a
    case 0x5C: {                               // JML al
      uint32_t t = fetch24(s);
      s->regPB = (uint8_t)(t >> 16);
      leave_window(s);
      s->regPC = (uint16_t)t;
      break;
    }
    case 0x6C: s->regPC = read_ptr_bank0(s, fetch16(s)); break;  // JMP (a)
    case 0x7C: {                                                  // JMP (a,X)
      uint32_t pa = (fetch16(s) + s->regX) & 0xFFFF;
      uint32_t pb = (uint32_t)s->regPB << 16;
      s->regPC = rd16(s, pb | pa, pb | ((pa + 1) & 0xFFFF));
      break;
    }
    case 0xDC: {  // JML [a]
      uint32_t a = fetch16(s);
      uint16_t lo = read_ptr_bank0(s, a);
      s->regPB = rd8(s, (a + 2) & 0xFFFF);
      leave_window(s);
      s->regPC = lo;
      break;
    }
    case 0x20: {  // JSR a
      uint16_t t = fetch16(s);
      push16(s, (uint16_t)(s->regPC - 1));
      s->regPC = t;
      break;
    }
    case 0xFC: {  // JSR (a,X)
      uint16_t a = fetch16(s);
      push16(s, (uint16_t)(s->regPC - 1));
      uint32_t pa = (uint32_t)(a + s->regX) & 0xFFFF;
      uint32_t pb = (uint32_t)s->regPB << 16;
      s->regPC = rd16(s, pb | pa, pb | ((pa + 1) & 0xFFFF));
      break;
    }
    case 0x22: {  // JSL al
      uint32_t t = fetch24(s);
      push8(s, s->regPB);
      push16(s, (uint16_t)(s->regPC - 1));
      s->regPB = (uint8_t)(t >> 16);
      leave_window(s);
      s->regPC = (uint16_t)t;
      break;
    }
    case 0x60: s->regPC = (uint16_t)(pull16(s) + 1); break;  // RTS
    case 0x6B:                                               // RTL
      s->regPC = (uint16_t)(pull16(s) + 1);
      s->regPB = pull8(s);
      leave_window(s);
      break;
    case 0x40:  // RTI: the four bytes the interrupt pushed, in both modes
      set_p(s, pull8(s));
      s->regPC = pull16(s);
      s->regPB = pull8(s);
      leave_window(s);
      s->cycles++;
      break;
    case 0x00: op_brk(s, opcode_pc); break;
    case 0x02:  // COP
      s->regPC++;
      enter_vector(s, get_p(s), 0xFFE4);
      break;

    // Stack
    case 0x48:  // PHA
      if (s->flagM) push8(s, (uint8_t)s->regA);
      else { s->cycles++; push16(s, s->regA); }
      break;
    case 0x68:  // PLA
      if (s->flagM) { uint8_t v = pull8(s); set_a8(s, v); nz8(s, v); }
      else { s->cycles++; s->regA = pull16(s); nz16(s, s->regA); }
      break;
    case 0xDA:  // PHX
      if (s->flagX) push8(s, (uint8_t)s->regX);
      else { s->cycles++; push16(s, s->regX); }
      break;
    case 0x5A:  // PHY
      if (s->flagX) push8(s, (uint8_t)s->regY);
      else { s->cycles++; push16(s, s->regY); }
      break;
    case 0xFA:  // PLX
      if (s->flagX) load_index(s, &s->regX, pull8(s));
      else { s->cycles++; load_index(s, &s->regX, pull16(s)); }
      break;
    case 0x7A:  // PLY
      if (s->flagX) load_index(s, &s->regY, pull8(s));
      else { s->cycles++; load_index(s, &s->regY, pull16(s)); }
      break;
    case 0x08: push8(s, get_p(s)); break;                   // PHP
    case 0x28: set_p(s, pull8(s)); break;                                // PLP
    case 0x8B: push8(s, s->regDB); break;                                // PHB
    case 0xAB: s->regDB = pull8(s); nz8(s, s->regDB); break;             // PLB
    case 0x0B: push16(s, s->regD); break;                                // PHD
    case 0x2B: s->regD = pull16(s); nz16(s, s->regD); break;             // PLD
    case 0x4B: push8(s, s->regPB); break;                                // PHK
    case 0xF4: op_pea(s); break;                                         // PEA
    case 0xD4: push16(s, read_ptr_bank0(s, dp_base(s) & 0xFFFF)); break;  // PEI
    case 0x62: {                                                         // PER
      uint16_t off = fetch16(s);
      push16(s, (uint16_t)(s->regPC + off));
      break;
    }

    // Block moves
    case 0x54: block_move<1>(s); break;   // MVN
    case 0x44: block_move<-1>(s); break;  // MVP

    // Processor control
    case 0xCB: s->waiting = 1; leave_window(s); break;  // WAI
    case 0xDB: s->stopped = 1; leave_window(s); break;  // STP
    case 0x42: s->regPC++; break;      // WDM
    case 0xEA: break;                  // NOP
  }
}

// ---------------------------------------------------------------------------
// The step

// Interrupt requests, wait and stop. Returns the step's cycles when it ends
// the step, or 0 to go on to the next instruction.
template <class S>
static int serve_pending(S* s) {
  if (s->stopped) return 1;
  if (s->nmiPending) {
    s->waiting = 0;
    s->nmiPending = 0;
    s->cycles = 7;
    enter_vector(s, get_p(s), 0xFFEA);
    return s->cycles;
  }
  if (s->irqPending) {
    s->waiting = 0;
    if (!s->flagI) {
      s->irqPending = 0;
      s->cycles = 7;
      enter_vector(s, get_p(s), 0xFFEE);
      return s->cycles;
    }
    return 0;  // masked: the request stays pending, execution goes on
  }
  if (s->waiting) return 1;
  return 0;
}

// Opcode histogram: one executed instruction in 64 is timed.
static inline bool hist_begin(uint64_t* t0) {
  if (s_oh_on == 0 || (s_oh_sample++ & 63) != 0) return false;
  *t0 = sneshalcyn_host_now_ns();
  return true;
}

static inline void hist_end(uint8_t op, uint64_t t0) {
  uint64_t dt = sneshalcyn_host_now_ns() - t0;
  s_oh_tot[op] += dt > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)dt;
  s_oh_count[op]++;
}

// Where a step's counts go. The plain form adds to the process-wide
// counters at once; a run of many steps may keep its own (Interp816RunCount)
// and add them when it ends.
struct Interp816GlobalCount {
  __attribute__((always_inline)) void step() { s_interp816_opcodes_run++; }
  __attribute__((always_inline)) void insn(uint32_t pc24, uint8_t c) {
    s_interp816_insns++;
    s_interp816_cycles += c;
    uint32_t page = pc24 >> 8;
    s_interp_page_insns[page]++;
    s_interp_page_cycles[page] += c;
  }
};

// A run's counts in locals, added to the process-wide ones by flush(). The
// steps are the run's own number (add_steps); a page's figures are taken
// as differences when the code leaves it.
struct Interp816RunCount {
  uint64_t steps = 0, insns = 0, cycles = 0;
  uint32_t page = 0;
  uint64_t page_insns0 = 0, page_cycles0 = 0;  // insns and cycles when the page was entered
  __attribute__((always_inline)) void step() {}
  __attribute__((always_inline)) void insn(uint32_t pc24, uint8_t c) {
    const uint32_t pg = pc24 >> 8;
    if (__builtin_expect(pg != page, 0)) {
      flush_page();
      page = pg;
    }
    insns++;
    cycles += c;
  }
  void add_steps(uint64_t n) { steps += n; }
  void flush_page() {
    s_interp_page_insns[page] += insns - page_insns0;
    s_interp_page_cycles[page] += cycles - page_cycles0;
    page_insns0 = insns;
    page_cycles0 = cycles;
  }
  void flush() {
    flush_page();
    s_interp816_opcodes_run += steps;
    s_interp816_insns += insns;
    s_interp816_cycles += cycles;
    steps = insns = cycles = page_insns0 = page_cycles0 = 0;
  }
};

// irqPending, nmiPending, waiting and stopped are tested with one load.
static_assert(offsetof(Interp816State, stopped) - offsetof(Interp816State, irqPending) == 3,
              "the four run-state bytes are contiguous");

// One step. DIAG adds PC sampling and opcode timing; the plain step is a
// copy of its own so that it tests neither switch.
template <bool DIAG, class S, class C>
INLINE int step_counted(S* s, C& count) {
  count.step();
  if (DIAG && s_phase_ms > 0) interp816_counters_pc_step((uint32_t)s->regPB << 16 | s->regPC);
  uint32_t run_state;
  memcpy(&run_state, &s->irqPending, sizeof run_state);
  if (UNLIKELY(run_state != 0)) {
    s->cycles = 0;  // what a wait or stop step leaves
    int c = serve_pending(s);
    if (c) return c;
  }
  uint16_t pc = s->regPC;
  uint32_t pc24 = (uint32_t)s->regPB << 16 | pc;
  g_interp816_cur_pc = pc24;
  uint8_t op = rd_opcode(s, pc24);
  s->regPC = (uint16_t)(pc + 1);
  s->cycles = cyclesPerOpcode[op];
  uint64_t t0 = 0;
  bool timed = DIAG && hist_begin(&t0);
  execute(s, op, pc);
  if (DIAG && timed) hist_end(op, t0);
  uint8_t c = s->cycles;
  count.insn(pc24, c);
  return c;
}

// The plain step's remainder for an owner that fetched the opcode at pc24
// itself, with the fetch's bus effects, and found nothing pending.
// OP >= 0: op is that opcode, decoded alone.
template <int OP = -1, class S, class C>
INLINE int step_fetched(S* s, C& count, uint32_t pc24, uint8_t op) {
  count.step();
  g_interp816_cur_pc = pc24;
  const uint16_t pc = (uint16_t)pc24;
  s->regPC = (uint16_t)(pc + 1);
  s->cycles = cyclesPerOpcode[op];
  execute<OP>(s, op, pc);
  uint8_t c = s->cycles;
  count.insn(pc24, c);
  return c;
}

template <bool DIAG, class S>
INLINE int step(S* s) {
  Interp816GlobalCount count;
  return step_counted<DIAG>(s, count);
}

// The shorthands are the interpreter's own; includers keep their names free.
#undef LIKELY
#undef UNLIKELY
#undef INLINE
