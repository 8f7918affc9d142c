// Runs one pre-opcode hook the way the interpreter meets it: alone in the
// bridge's table at its address, called by the bridge's own runner over a
// CpuState, the registers synced back after it.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/interp/interp_bridge_internal.h"

// The address the hook continues at, or 0 when it lets the instruction run.
inline uint32_t run_pre_opcode_hook(CpuState* cpu, uint32_t pc, PreOpcodeHookFn fn) {
  uint8_t* ram = cpu->ram;
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  interp_bridge_set_pre_opcode_hook(pc, fn);
  static Interp816State st;
  memset(&st, 0, sizeof st);
  bridge_load_interp_from_cpu(&st, cpu);
  st.regPB = static_cast<uint8_t>(pc >> 16);
  st.regPC = static_cast<uint16_t>(pc);
  const bool redirected = bridge_run_pre_opcode_hooks_slow(&st, cpu);
  sync_interp_to_cpu(&st, cpu);
  cpu->ram = ram;
  return redirected ? static_cast<uint32_t>(st.regPB) << 16 | st.regPC : 0;
}
