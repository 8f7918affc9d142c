// SPC700: the sound processor of the audio unit. Executes one whole
// instruction at a time on the Apu's memory bus (apu_cpuRead/apu_cpuWrite) and
// reports its cycle count; the Apu spreads the instruction over that many
// cycles. Owns its registers and the process-wide instruction trace ring.
#pragma once
#include <cstdint>

struct Apu;
struct SaveLoadHandler;

struct Spc {
  Apu* apu;
  uint8_t a, x, y, sp;
  uint16_t pc;
  uint8_t c, z, v, n, i, h, p, b;  // flags, 0 or 1; p selects direct page $01xx
  uint8_t stopped;                 // SLEEP or STOP executed
  uint8_t cyclesUsed;              // cycles of the current instruction
};

enum { SPC_STATE_SIZE = 15 };

Spc* spc_init(Apu* apu);
void spc_free(Spc* spc);
void spc_reset(Spc* spc);
// Executes one instruction; returns its cycles (2-12, +2 for a taken branch), 1 while halted.
int spc_runOpcode(Spc* spc);
void spc_saveload(Spc* spc, SaveLoadHandler* h);

// Memory-to-memory ADC/SBC (dp,dp; dp,#imm; (X),(Y)): reads source, then destination.
void spc_adcm(Spc* spc, uint16_t dst, uint16_t src);
void spc_sbcm(Spc* spc, uint16_t dst, uint16_t src);
void spc_doOpcode(Spc* spc, uint8_t opcode);

// Processor status byte as BRK / PUSH PSW store it.
uint8_t spc_psw(const Spc* spc);
void spc_setPsw(Spc* spc, uint8_t value);

// False when the instruction at pc (the processor's) cannot start a wait: its
// opcode byte is none a wait begins with. A cheap first test (a loop that is
// no wait fails it at every lap); true leaves the answer to the checks below.
bool spc_mayWait(const Apu* apu, uint16_t pc);

// The input port (0-3) of a wait on it that the next instruction repeats
// unchanged: CBNE on a port in direct page 0 branching to itself, the port
// differing from A, its bytes outside the register page and where the S-DSP
// cannot overwrite them (boot program, or out of the echo buffer's reach)
// and the trace off. -1 otherwise. Until the port changes, each run of it
// only reads the port and takes SPC_PORT_SPIN_CYCLES cycles.
int spc_portSpin(const Spc* spc);
enum { SPC_PORT_SPIN_CYCLES = 7 };  // CBNE, branch taken

// The timer (0-2) of a wait on its counter at pc: MOV A, X or Y from $FD-$FF
// in direct page 0, then BEQ back to it, with the same conditions on the
// bytes and the trace. -1 otherwise. While the counter reads 0 a lap leaves
// the register 0, Z set and N clear, and takes the two instructions' cycles.
int spc_timerWait(const Spc* spc, uint32_t* readCycles, uint32_t* lapCycles);
// The state laps of the wait at pc leave, the last one stopped after its
// read (`branched` false) or after its branch.
void spc_timerWaitRan(Spc* spc, bool branched);

// The cycle table's entry for an opcode (2-12).
uint8_t spc_opcode_cycles(uint8_t opcode);
