// The interpreter step of bridge runs: the decode instantiated over the
// bridge's bus, so that opcode and operand fetches from mapped ROM are read
// in place rather than through a callback per byte.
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
  // PC sampling and opcode timing live in the plain step; with either switch
  // on (or not yet read) take it: the record's callbacks are this same bus.
  if (__builtin_expect((s_phase_ms | s_oh_on) != 0, 0)) return interp816_runOpcode(st);
  return step<false>(st);
}

int bridge_step_fetched(BridgeInterp816* st, uint32_t pc24, uint8_t op) {
  // The fetch: its charge starts the step's bus count; the peek is dropped.
  st->peek_key = 0;
  s_interp_bus_cycles = 1;
  s_interp_bus_master = bridge_rom_speed(pc24);
  Interp816GlobalCount count;
  return step_fetched(st, count, pc24, op);
}
