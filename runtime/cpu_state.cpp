// The single guest register record and its power-on values.
#include "runtime/cpu_state.h"

CpuState g_cpu;

void cpu_state_init(CpuState* s, uint8_t* ram) {
  s->A = s->X = s->Y = 0;
  s->S = 0x01FF;
  s->D = 0;
  s->DB = s->PB = 0;
  s->host_return_valid = 0;
  s->P = 0x34;
  s->M = s->Xf = s->E = 1;
  s->N = s->V = s->Z = s->C = 0;
  s->I = 1;
  s->Dflag = 0;
  s->open_bus = 0;
  s->ram = ram;
  s->cycles = s->master_clock = s->insn_master_clock = 0;
}
