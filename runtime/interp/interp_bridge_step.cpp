// The interpreter step of bridge runs: the decode instantiated over the
// bridge's bus, so that opcode and operand fetches from mapped ROM are read
// in place rather than through a callback per byte.
#include <array>
#include <utility>

#include "runtime/interp/interp816_core.h"
#include "runtime/interp/interp_bridge_internal.h"

template <>
struct Interp816Bus<BridgeInterp816> {
  __attribute__((always_inline)) static uint8_t read(BridgeInterp816* s, uint32_t a) {
    return bridge_read_as<true>(static_cast<CpuState*>(s->user), a);  // the run core times every step
  }
  // The run core has just peeked the opcode; a mapped-ROM byte is taken from
  // there with the fetch's own charge. The peek left the bus note and open
  // bus as this fetch would (the run core drops the peek before anything in
  // between touches the bus).
  __attribute__((always_inline)) static uint8_t opcode(BridgeInterp816* s, uint32_t pc24) {
    if (s->peek_key != (pc24 | kBridgePeekValid)) return read(s, pc24);
    s->peek_key = 0;
    s_interp_bus_cycles++;
    s_interp_bus_master += bridge_rom_speed(pc24);
    return s->peek_op;
  }
  // Operand bytes: from the instruction's ROM window when it has one, with
  // the same charge, bus note and open bus as a read of that byte.
  __attribute__((always_inline)) static uint8_t operand(BridgeInterp816* s) {
    const uint16_t pc = s->regPC++;
    const uint32_t a = static_cast<uint32_t>(s->regPB) << 16 | pc;
    if (__builtin_expect(s->win_page == nullptr, 0)) return read(s, a);
    const uint8_t v = s->win_page[pc & 0x7FFF];
    s_interp_bus_cycles++;
    s_interp_bus_master += s->win_speed;
    bridge_bus_note(static_cast<CpuState*>(s->user), a, v);
    return v;
  }
  // Two operand bytes: from the window both at once with both charges and
  // the second byte's note (nothing reads the bus between the two).
  __attribute__((always_inline)) static uint16_t operand16(BridgeInterp816* s) {
    const uint16_t pc = s->regPC;
    s->regPC = static_cast<uint16_t>(pc + 2);
    const uint32_t bank = static_cast<uint32_t>(s->regPB) << 16;
    if (__builtin_expect(s->win_page == nullptr, 0)) {
      const uint8_t lo = read(s, bank | pc);
      return static_cast<uint16_t>(lo | read(s, bank | static_cast<uint16_t>(pc + 1)) << 8);
    }
    const uint8_t* p = s->win_page + (pc & 0x7FFF);  // the window holds pc + 1 too
    const uint8_t lo = p[0], hi = p[1];
    s_interp_bus_cycles += 2;
    s_interp_bus_master += 2 * s->win_speed;
    bridge_bus_note(static_cast<CpuState*>(s->user), bank | (pc + 1u), hi);
    return static_cast<uint16_t>(lo | hi << 8);
  }
  static void write(BridgeInterp816* s, uint32_t a, uint8_t v) {
    bridge_bus_write_in_run(static_cast<CpuState*>(s->user), a, v);
  }
  __attribute__((always_inline)) static bool read16(BridgeInterp816* s, uint32_t lo, uint32_t hi, uint16_t* v) {
    return bridge_word_window(lo, hi) && bridge_bus_read_word(s->user, lo, hi, v);
  }
  __attribute__((always_inline)) static bool write16(BridgeInterp816* s, uint32_t lo, uint32_t hi, uint16_t v,
                                                     uint8_t high_first) {
    return !high_first && bridge_word_window(lo, hi) && bridge_bus_write_word(s->user, lo, hi, v, high_first);
  }
};

int bridge_step(BridgeInterp816* st) {
  st->win_page = nullptr;  // operands over the bus
  // PC sampling and opcode timing live in the plain step; with either switch
  // on (or not yet read) take it: the record's callbacks are this same bus.
  if (__builtin_expect((s_phase_ms | s_oh_on) != 0, 0)) return interp816_runOpcode(st);
  return step<false>(st);
}

namespace {

// One opcode's step, a function of its own: each keeps to the registers its
// opcode needs, and the common ones need no frame.
template <uint8_t OP>
int step_op(BridgeInterp816* st, uint32_t pc24) {
  Interp816GlobalCount count;
  return step_fetched<OP>(st, count, pc24, OP);
}

using StepOp = int (*)(BridgeInterp816*, uint32_t);
template <size_t... I>
constexpr std::array<StepOp, 256> step_ops(std::index_sequence<I...>) {
  return {&step_op<static_cast<uint8_t>(I)>...};
}
constexpr std::array<StepOp, 256> kStepOps = step_ops(std::make_index_sequence<256>{});

}  // namespace

int bridge_step_fetched(BridgeInterp816* st, uint32_t pc24, uint8_t op) {
  // The fetch: its charge starts the step's bus count; the peek is dropped.
  st->peek_key = 0;
  const uint32_t speed = bridge_rom_speed(pc24);
  s_interp_bus_cycles = 1;
  s_interp_bus_master = speed;
  // The operands share the opcode's ROM half (the peek left it in win_page)
  // unless PC wraps out of it (an opcode within three bytes of its end).
  st->win_speed = speed;
  if (__builtin_expect((pc24 & 0x7FFF) > 0x7FFC, 0)) st->win_page = nullptr;
  return kStepOps[op](st, pc24);
}
