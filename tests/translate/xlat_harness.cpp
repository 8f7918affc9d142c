// Harness of the translated-routine tests (see xlat_harness.h).
#include "tests/translate/xlat_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/interp/interp816.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "tests/runtime/process_state.h"

// ---- Bus trace through the linker's wrapped bus functions ----------------------

static bool s_trace_on = false;
// Set around a single read, which still goes over the bus but is not recorded; s_trace_on covers a
// whole run.
static bool s_trace_suppressed = false;
static bool s_in_prologue = false;  // from an entry sequence to its body's first block check
static std::vector<BusAccess> s_trace;

extern "C" {
// With the linker's wrap option a call of a symbol goes to its __wrap_ form, and the __real_ form
// reaches the original. The names are the mangled C++ ones and encode the parameter types (h for
// uint8_t, t for uint16_t), so a changed name or signature of a bus function has to be followed
// here.
uint8_t __real__Z9cpu_read8P8CpuStateht(CpuState* s, uint8_t bank, uint16_t address);
uint16_t __real__Z10cpu_read16P8CpuStateht(CpuState* s, uint8_t bank, uint16_t address);
void __real__Z10cpu_write8P8CpuStatehth(CpuState* s, uint8_t bank, uint16_t address, uint8_t value);
void __real__Z11cpu_write16P8CpuStatehtt(CpuState* s, uint8_t bank, uint16_t address, uint16_t value);
}

// The runtime's interpreter fetches through the bus functions too (the
// bridge's bus is not in place while a trace runs): its opcode and operand
// fetches are left out by the rule the harness's own interpreter hides them
// by (h_read below). A step's first read is its opcode; the run core looks at
// it before the step, so the step reads it once more.
struct CoreStepWatch {
  uint64_t step;  // g_interp_bridge_steps + 1 of the step, 0 before the first
  uint32_t pc24;
  int reads;      // byte reads of the step, the repeated opcode not counted
  bool repeated;  // the opcode's second read was seen
};
static CoreStepWatch s_core_step;

// Answers whether a read is an instruction fetch. It counts as it goes, so it must see each byte
// read once and in order. For a three-byte instruction at $05:8200 the reads $8200, $8200, $8201
// and $8202 are fetches; a following read of $00:0060 has k = 3 and is data, as $8203 would be the
// address expected.
static bool core_fetch(uint8_t bank, uint16_t addr) {
  const uint64_t step = g_interp_bridge_steps + 1;
  const uint32_t a24 = (uint32_t)bank << 16 | addr;
  if (s_core_step.step != step) {
    s_core_step = CoreStepWatch{step, a24, 1, false};
    return true;
  }
  if (!s_core_step.repeated && s_core_step.reads == 1 && a24 == s_core_step.pc24) {
    s_core_step.repeated = true;
    return true;
  }
  // Data reads advance the count too. An instruction has at most four bytes, hence k < 4, and the
  // cast wraps the address inside the bank as the program counter does.
  const int k = s_core_step.reads++;
  return k < 4 && bank == (s_core_step.pc24 >> 16) && addr == (uint16_t)(s_core_step.pc24 + k);
}

static void trace_note(uint8_t write, uint8_t bank, uint16_t addr, uint8_t value, bool word = false) {
  if (!s_trace_on || s_trace_suppressed) return;
  // core_fetch keeps state, so it is asked only for recorded reads made while the bridge's
  // interpreter is running.
  if (!write && s_interp_bridge_depth > 0 && core_fetch(bank, addr)) return;
  s_trace.push_back(BusAccess{write, bank, addr, value, (int8_t)g_halcyn_stack_top, g_cpu.host_return_valid,
                             g_halcyn_stack_top > 0 ? g_halcyn_stack[0] : nullptr, s_in_prologue, word,
                             s_interp_bridge_depth > 0 ? g_interp_bridge_steps + 1 : 0});
}

extern "C" uint8_t __wrap__Z9cpu_read8P8CpuStateht(CpuState* s, uint8_t bank, uint16_t address) {
  const uint8_t v = __real__Z9cpu_read8P8CpuStateht(s, bank, address);
  trace_note(0, bank, address, v);
  return v;
}
// A word is noted as two byte entries. The second address wraps inside the bank: a read at
// $7E:FFFF is noted as $7E:FFFF and $7E:0000.
extern "C" uint16_t __wrap__Z10cpu_read16P8CpuStateht(CpuState* s, uint8_t bank, uint16_t address) {
  const uint16_t v = __real__Z10cpu_read16P8CpuStateht(s, bank, address);
  trace_note(0, bank, address, (uint8_t)v, true);
  trace_note(0, bank, (uint16_t)(address + 1), (uint8_t)(v >> 8), true);
  return v;
}
extern "C" void __wrap__Z10cpu_write8P8CpuStatehth(CpuState* s, uint8_t bank, uint16_t address, uint8_t value) {
  trace_note(1, bank, address, value);
  __real__Z10cpu_write8P8CpuStatehth(s, bank, address, value);
}
extern "C" void __wrap__Z11cpu_write16P8CpuStatehtt(CpuState* s, uint8_t bank, uint16_t address, uint16_t value) {
  // High byte first, as a push of the same word byte by byte writes it;
  // reads of a word come low byte first both ways.
  trace_note(1, bank, (uint16_t)(address + 1), (uint8_t)(value >> 8), true);
  trace_note(1, bank, address, (uint8_t)value, true);
  __real__Z11cpu_write16P8CpuStatehtt(s, bank, address, value);
}

static std::vector<BlockMark> s_blocks;
// Block marks count cycles from the start of the run, because the interpreter's instruction starts
// count from zero as well.
static uint64_t s_block_base_cycles = 0;
// Once the bridge's step count has moved from this value, each later block of the run is marked as
// coming after the interpreter.
static uint64_t s_block_base_steps = 0;

// An entry sequence makes a deadline test of its own, and so does each continued byte of a block
// move. clock_verdict takes both off before it compares with the block marks: 7 tests, 1 entry and
// 2 continued bytes leave 4 blocks.
static uint64_t s_deadline_tests = 0, s_entries = 0;

extern "C" int32_t __real__Z41interp_bridge_lle_master_deadline_reachedP8CpuState(CpuState* cpu);
extern "C" int32_t __wrap__Z41interp_bridge_lle_master_deadline_reachedP8CpuState(CpuState* cpu) {
  if (s_trace_on) s_deadline_tests++;
  return __real__Z41interp_bridge_lle_master_deadline_reachedP8CpuState(cpu);
}
extern "C" void __real__Z16cpu_dbg_funcnamePKc(const char* name);
extern "C" void __wrap__Z16cpu_dbg_funcnamePKc(const char* name) {
  if (s_trace_on) s_entries++;
  s_in_prologue = true;
  __real__Z16cpu_dbg_funcnamePKc(name);
}

extern "C" void __real__Z13WatchdogCheckv();
extern "C" void __wrap__Z13WatchdogCheckv() {
  // The real check goes first, since it charges the refresh that is due, and the mark below must
  // hold the master clock after that charge.
  __real__Z13WatchdogCheckv();
  s_in_prologue = false;
  if (s_trace_on)
    s_blocks.push_back(BlockMark{{g_cpu.cycles - s_block_base_cycles, g_cpu.master_clock},
                                 g_interp_bridge_steps != s_block_base_steps});
}

// The wrapped functions see every access only while the bridge does not
// take work RAM and registers in place.
void trace_start() {
  s_trace.clear();
  s_blocks.clear();
  s_deadline_tests = s_entries = 0;
  s_in_prologue = false;
  s_block_base_cycles = g_cpu.cycles;
  s_block_base_steps = g_interp_bridge_steps;
  s_trace_suppressed = false;
  // Step 0 never equals a bridge step plus one, so the first fetch of the run opens a new step.
  s_core_step = CoreStepWatch{};
  s_trace_on = true;
  interp_bridge_set_bus_in_place(0);
}

// Also called from TearDown, so a test that stops early leaves neither the trace on nor the
// bridge's direct access off. The list is moved out; trace_start clears it before it is filled
// again.
std::vector<BusAccess> trace_stop() {
  s_trace_on = false;
  interp_bridge_set_bus_in_place(1);
  return std::move(s_trace);
}

void trace_suppress(bool on) { s_trace_suppressed = on; }

// Reads between a routine's entry and its first block check have no counterpart in the
// interpreter. Writes made there are kept, because they change the machine and must match.
std::vector<BusAccess> trace_drop_prologue_reads(const std::vector<BusAccess>& t) {
  std::vector<BusAccess> out;
  for (const BusAccess& a : t)
    if (!(a.prologue && !a.write)) out.push_back(a);
  return out;
}

// Within one step the bridge's interpreter may write a word as two bytes, low first. Such a pair
// is turned to high first, the order in which trace_note gets a word write: $0100 then $0101
// becomes $0101 then $0100.
std::vector<BusAccess> trace_words_in_one_order(std::vector<BusAccess> t) {
  for (size_t k = 0; k + 1 < t.size(); k++) {
    BusAccess &a = t[k], &b = t[k + 1];
    if (a.write && b.write && a.core_step && a.core_step == b.core_step && !a.word && !b.word && a.bank == b.bank &&
        b.addr == (uint16_t)(a.addr + 1)) {
      std::swap(a, b);
      // Skips the pair just swapped, so that its second byte is not paired again with the write
      // after it.
      k++;
    }
  }
  return t;
}

// Bit 6 of the bank is clear in banks $00-$3F and $80-$BF, where $2000-$7FFF is not work RAM. So
// $80:4200 counts, and $7E:2000 does not.
bool trace_touches_io(const std::vector<BusAccess>& t) {
  for (const BusAccess& a : t)
    if (!(a.bank & 0x40) && a.addr >= 0x2000 && a.addr < 0x8000) return true;
  return false;
}

// Looks for neighbouring accesses at $FFFF and $0000 of one bank, in either order since words are
// written high byte first. Bank 0 is left out.
bool trace_word_at_bank_end(const std::vector<BusAccess>& t) {
  for (size_t k = 0; k + 1 < t.size(); k++) {
    const BusAccess &a = t[k], &b = t[k + 1];
    if (a.bank != 0 && a.bank == b.bank && a.write == b.write &&
        ((a.addr == 0xFFFF && b.addr == 0x0000) || (a.addr == 0x0000 && b.addr == 0xFFFF)))
      return true;
  }
  return false;
}

std::string trace_text(const std::vector<BusAccess>& t, size_t from, size_t count) {
  std::string s;
  char b[48];
  for (size_t k = from; k < t.size() && k < from + count; k++) {
    const BusAccess& a = t[k];
    snprintf(b, sizeof b, "%s $%02X:%04X=%02X\n", a.write ? "W" : "R", a.bank, a.addr, a.value);
    s += b;
  }
  return s;
}

// ---- Interpreter run ------------------------------------------------------------------

namespace {
// State of the instruction being interpreted. harness_interpret resets it before each step, h_read
// fills in the opcode, and the loop uses that afterwards to update packed P.
struct StepWatch {
  uint32_t pc24;
  int reads;      // byte reads in this step
  uint8_t opcode;
};
StepWatch s_step;

uint8_t h_read(void* user, uint32_t a) {
  CpuState* cpu = static_cast<CpuState*>(user);
  // The first read of a step is the opcode; operand bytes follow it directly.
  bool hide = s_step.reads == 0;
  if (s_step.reads > 0 && s_step.reads < 4 && (a >> 16) == (s_step.pc24 >> 16) &&
      (a & 0xFFFF) == ((s_step.pc24 + s_step.reads) & 0xFFFF))
    hide = true;
  // RTI: the return address and bank that translated code never reads.
  if (s_step.opcode == 0x40 && s_step.reads >= 2) hide = true;
  // A hidden read is still made through the bus function, so the value and any effect of the read
  // stay the same; only the trace entry is dropped.
  trace_suppress(hide);
  const uint8_t v = cpu_read8(cpu, (uint8_t)(a >> 16), (uint16_t)a);
  trace_suppress(false);
  // The opcode is known only after the first read. For RTI the second read, the pulled status,
  // therefore stays on the trace, and those from the third on are hidden.
  if (s_step.reads == 0) s_step.opcode = v;
  s_step.reads++;
  return v;
}
void h_write(void* user, uint32_t a, uint8_t v) {
  cpu_write8(static_cast<CpuState*>(user), (uint8_t)(a >> 16), (uint16_t)a, v);
}
// Bank wrap counts as adjacent, bank crossing does not: $7EFFFF with $7E0000 is true, $7EFFFF with
// $7F0000 is false.
bool same_bank_next(uint32_t lo, uint32_t hi) {
  return (lo & 0xFF0000) == (hi & 0xFF0000) && (hi & 0xFFFF) == ((lo + 1) & 0xFFFF);
}
// Answers false, with nothing read, when the two bytes cannot be taken as one word of a single
// bank.
bool h_read16(void* user, uint32_t lo, uint32_t hi, uint16_t* out) {
  if (!same_bank_next(lo, hi)) return false;
  *out = cpu_read16(static_cast<CpuState*>(user), (uint8_t)(lo >> 16), (uint16_t)lo);
  // Counts both bytes, so that later reads of the step are not mistaken for its opcode.
  s_step.reads += 2;
  return true;
}
bool h_write16(void* user, uint32_t lo, uint32_t hi, uint16_t v, uint8_t) {
  if (!same_bank_next(lo, hi)) return false;
  cpu_write16(static_cast<CpuState*>(user), (uint8_t)(lo >> 16), (uint16_t)lo, v);
  return true;
}

uint8_t flags_byte(const Interp816State* s) { return interp816_getFlags(s); }

// Packed P as the translated routines keep it: which opcodes touch it.
enum PEffect { P_NONE, P_NZ, P_C, P_FULL, P_UNKNOWN };
// This follows the packed byte alone, not the separate flag fields. An opcode such as ADC #imm
// ($69) changes flags but falls to P_NONE, so p stays as it was. The table has to agree with which
// translated instructions update P, or the comparison of P fails.
PEffect p_effect(uint8_t op) {
  switch (op) {
    case 0xA1: case 0xA3: case 0xA5: case 0xA7: case 0xA9: case 0xAD: case 0xAF: case 0xB1: case 0xB2:
    case 0xB3: case 0xB5: case 0xB7: case 0xB9: case 0xBD: case 0xBF:  // LDA
    case 0xA2: case 0xA6: case 0xAE: case 0xB6: case 0xBE:             // LDX
    case 0xA0: case 0xA4: case 0xAC: case 0xB4: case 0xBC:             // LDY
    case 0x68: case 0xFA: case 0x7A: case 0xAB: case 0x2B:             // pulls
    case 0xAA: case 0xA8: case 0x8A:                                   // TAX TAY TXA
      return P_NZ;
    case 0x18: case 0x38: return P_C;
    case 0x08: case 0xC2: case 0xE2: case 0x28: case 0x40: return P_FULL;
    case 0x5B: return P_UNKNOWN;  // TCD: left open
    default: return P_NONE;
  }
}
}  // namespace

// Runs from pc24 on the state in g_cpu until the program counter equals stop24 after an
// instruction, or until max_steps. The return frame must already be on the stack and lead to
// stop24. The final state goes back into g_cpu; res.reached stays false when the limit ended the
// run.
InterpResult harness_interpret(uint32_t pc24, uint32_t stop24, uint64_t max_steps) {
  InterpResult res;
  Interp816State* st = interp816_init(&g_cpu, h_read, h_write);
  st->readWordHook = h_read16;
  st->writeWordHook = h_write16;
  st->brkReport = 0;
  st->regA = g_cpu.A;
  st->regX = g_cpu.X;
  st->regY = g_cpu.Y;
  st->regS = g_cpu.S;
  st->regD = g_cpu.D;
  st->regDB = g_cpu.DB;
  st->regPB = (uint8_t)(pc24 >> 16);
  st->regPC = (uint16_t)pc24;
  st->flagC = g_cpu.C != 0;
  st->flagZ = g_cpu.Z != 0;
  st->flagV = g_cpu.V != 0;
  st->flagN = g_cpu.N != 0;
  st->flagI = g_cpu.I != 0;
  st->flagD = g_cpu.Dflag != 0;
  st->flagX = g_cpu.Xf != 0;
  st->flagM = g_cpu.M != 0;
  st->flagE = g_cpu.E != 0;
  uint8_t p = g_cpu.P;
  for (uint64_t i = 0; i < max_steps; i++) {
    s_step = StepWatch{(uint32_t)st->regPB << 16 | st->regPC, 0, 0};
    // Refresh is charged before the start is noted, in the same order as a translated block's
    // check and mark, so that the two clocks can be compared.
    snes_refresh_charge();
    res.starts.push_back(ClockMark{res.cycles, g_cpu.master_clock});
    // Taken before the instruction runs, because a long jump changes the bank. Two cycles cost 12
    // clocks in bank $80 with g_memsel set, and 16 in bank $00.
    const uint64_t rate = g_memsel && st->regPB >= 0x80 ? 6 : 8;
    const uint64_t c = (uint64_t)interp816_runOpcode(st);
    res.cycles += c;
    g_cpu.master_clock += c * rate;
    res.insns++;
    // $54 is MVN, which runs again for each byte until A wraps to $FFFF. With A = 2 it moves three
    // bytes and counts two continuations.
    if (s_step.opcode == 0x54 && st->regA != 0xFFFF) res.move_continues++;
    switch (p_effect(s_step.opcode)) {
      // The mask $7D clears bit 7 (N) and bit 1 (Z) and keeps the rest.
      case P_NZ: p = (uint8_t)((p & 0x7D) | st->flagN << 7 | st->flagZ << 1); break;
      case P_C: p = (uint8_t)((p & 0xFE) | st->flagC); break;
      // The whole status byte is known again here, even if a TCD had made it uncertain before.
      case P_FULL: p = flags_byte(st); res.p_known = true; break;
      case P_UNKNOWN: res.p_known = false; break;
      case P_NONE: break;
    }
    if (((uint32_t)st->regPB << 16 | st->regPC) == stop24) {
      res.reached = true;
      break;
    }
  }
  snes_refresh_charge();
  // The clock was advanced by hand in g_cpu, so it is saved across the sync and put back. P and
  // the cycle count are likewise set after the sync.
  const uint64_t master = g_cpu.master_clock;
  sync_interp_to_cpu(st, &g_cpu);
  g_cpu.master_clock = master;
  g_cpu.P = p;
  g_cpu.cycles += res.cycles;
  interp816_free(st);
  return res;
}

// ---- Machine state -------------------------------------------------------------------------

MachineState machine_capture() {
  MachineState s;
  s.cpu = g_cpu;
  s.ram.assign(g_ram, g_ram + sizeof g_ram);
  if (g_sram && g_sram_size > 0) s.sram.assign(g_sram, g_sram + g_sram_size);
  return s;
}

// Expects the cartridge that was loaded at the capture, as the save RAM is copied back at its
// captured size.
void machine_restore(const MachineState& s) {
  g_cpu = s.cpu;
  memcpy(g_ram, s.ram.data(), sizeof g_ram);
  if (g_sram && !s.sram.empty()) memcpy(g_sram, s.sram.data(), s.sram.size());
}

std::string machine_text(const MachineState& s) {
  const CpuState& c = s.cpu;
  char b[256];
  snprintf(b, sizeof b,
           "A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X M=%d X=%d E=%d N=%d V=%d Z=%d C=%d I=%d D=%d "
           "cycles=%llu master=%llu",
           c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, c.M, c.Xf, c.E, c.N, c.V, c.Z, c.C, c.I, c.Dflag,
           (unsigned long long)c.cycles, (unsigned long long)c.master_clock);
  return b;
}

std::string machine_diff(const MachineState& t, const MachineState& i, bool compare_p, bool compare_clocks) {
  std::string d;
  auto field = [&](const char* name, unsigned a, unsigned b) {
    if (a == b) return;
    char buf[96];
    snprintf(buf, sizeof buf, "%s: translated %X, interpreter %X\n", name, a, b);
    d += buf;
  };
  const CpuState &a = t.cpu, &b = i.cpu;
  field("A", a.A, b.A);
  field("X", a.X, b.X);
  field("Y", a.Y, b.Y);
  field("S", a.S, b.S);
  field("D", a.D, b.D);
  field("DB", a.DB, b.DB);
  field("PB", a.PB, b.PB);
  if (compare_p) field("P", a.P, b.P);
  // Flags are compared as true or false, since two different nonzero values mean the same.
  field("M", a.M != 0, b.M != 0);
  field("Xf", a.Xf != 0, b.Xf != 0);
  field("E", a.E != 0, b.E != 0);
  field("N", a.N != 0, b.N != 0);
  field("V", a.V != 0, b.V != 0);
  field("Z", a.Z != 0, b.Z != 0);
  field("C", a.C != 0, b.C != 0);
  field("I", a.I != 0, b.I != 0);
  field("Dflag", a.Dflag != 0, b.Dflag != 0);
  // The master clock is not compared here; clock_verdict does that, and leaves out the end of runs
  // that were handed over.
  if (compare_clocks) field("cycles", (unsigned)a.cycles, (unsigned)b.cycles);
  for (size_t k = 0; k < t.ram.size() && k < i.ram.size(); k++) {
    if (t.ram[k] != i.ram[k]) {
      char buf[96];
      snprintf(buf, sizeof buf, "WRAM $%05zX: translated %02X, interpreter %02X\n", k, t.ram[k], i.ram[k]);
      d += buf;
      // Limits the report when much of memory differs. The save RAM loop can still add its first
      // difference after this.
      if (d.size() > 2000) break;
    }
  }
  for (size_t k = 0; k < t.sram.size() && k < i.sram.size(); k++) {
    if (t.sram[k] != i.sram[k]) {
      char buf[96];
      snprintf(buf, sizeof buf, "SRAM $%04zX: translated %02X, interpreter %02X\n", k, t.sram[k], i.sram[k]);
      d += buf;
      if (d.size() > 2000) break;
    }
  }
  return d;
}

// Writes the frame straight into work RAM, so it is not on the trace; S must lie in the low work
// RAM that bank 0 mirrors. Kind 0 is an interrupt frame with the exact address and P, 2 that of a
// JSR, 3 that of a JSL.
void harness_push_frame(uint8_t kind, uint32_t sentinel) {
  auto push = [](uint8_t v) {
    g_ram[g_cpu.S] = v;
    g_cpu.S = (uint16_t)(g_cpu.S - 1);
  };
  if (kind == 0) {
    push((uint8_t)(sentinel >> 16));
    push((uint8_t)(sentinel >> 8));
    push((uint8_t)sentinel);
    push(g_cpu.P);
    return;
  }
  // RTS and RTL add one to the pulled address, so one less is pushed: for $FFF0 the bytes are $FF
  // and $EF.
  const uint16_t r = (uint16_t)(sentinel - 1);
  if (kind == 3) push((uint8_t)(sentinel >> 16));
  push((uint8_t)(r >> 8));
  push((uint8_t)r);
}

// ---- Fixture --------------------------------------------------------------------------------

void XlatTest::SetUp() { runtime_reset_process_state(); }

void XlatTest::Load(const char* rom_name, uint32_t sram_size) {
  LoadPath(std::string(SORVEX_TEST_ROM_DIR) + "/" + rom_name, sram_size);
}

// May be called again in one test; the previous machine is freed first. A failed assertion returns
// from this function only, not from its caller.
void XlatTest::LoadPath(const std::string& path, uint32_t sram_size) {
  if (snes) snes_free(snes);
  snes = nullptr;
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  rom.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) rom.insert(rom.end(), buf, buf + n);
  fclose(f);
  memset(g_ram, 0, sizeof g_ram);
  snes = snes_init(g_ram);
  ASSERT_NE(snes, nullptr);
  char err[128] = "";
  ASSERT_TRUE(cart_load(snes->cart, CART_LOROM, rom.data(), (uint32_t)rom.size(), sram_size, err, sizeof err)) << err;
  g_snes = snes;
  g_snes_cpu = snes->cpu;
  g_dma = snes->dma;
  cpu_state_init(&g_cpu, g_ram);
  snes_reset(snes, true);
  // These pointers refer to memory of the cartridge, which belongs to snes, and are valid only
  // until it is freed.
  g_rom = snes->cart->rom;
  g_sram = snes->cart->sram;
  g_sram_size = (int32_t)snes->cart->sramSize;
  g_memsel = 0;
  g_fail = 0;
  // Cleared again after the initialisation and reset above, so a test starts from zeroed work RAM
  // whatever they left in it.
  memset(g_ram, 0, sizeof g_ram);
}

void XlatTest::TearDown() {
  trace_stop();
  // The globals are cleared before the machine they point into is freed.
  g_snes = nullptr;
  g_snes_cpu = nullptr;
  g_dma = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
  g_memsel = 0;
  g_fail = 0;
  if (snes) snes_free(snes);
  snes = nullptr;
  // Undoes a program table that a test selected, which would otherwise carry over into the next
  // test.
  cpu_select_interpreted_program();
  snes_program_module_select(nullptr);
  snes_refresh_state_set(0, 0);
  runtime_reset_process_state();
}

void XlatTest::Native(uint8_t m, uint8_t x, uint8_t pb) {
  g_cpu.E = 0;
  g_cpu.M = m;
  g_cpu.Xf = x;
  // Packed P must agree with the separate fields: M is bit 5 and X bit 4, so M = 1 and X = 0 give
  // $20.
  g_cpu.P = (uint8_t)(m << 5 | x << 4);
  g_cpu.N = g_cpu.V = g_cpu.Z = g_cpu.C = g_cpu.I = g_cpu.Dflag = 0;
  g_cpu.S = 0x1FF0;
  g_cpu.D = 0;
  g_cpu.DB = 0;
  g_cpu.PB = pb;
  g_cpu.A = g_cpu.X = g_cpu.Y = 0;
  g_cpu.cycles = g_cpu.master_clock = g_cpu.insn_master_clock = 0;
  g_cpu.host_return_valid = 0;
}

// ---- Differential run --------------------------------------------------------------------------

DiffRun diff_run(CpuDispatchFn entry, uint32_t pc24, uint8_t kind, int pushed) {
  // Runs the routine translated, captures the result, restores the start and runs the interpreter
  // from the same state. At the end the translated result is put back, so a test can look at g_ram
  // and g_cpu directly afterwards.
  DiffRun run;
  if (pushed < 0) pushed = kind;
  // An RTS stays in its bank, so the return address lies in the routine's own bank: $05:FFF0 for
  // $05:82C0. The other frames return to $00:FFF0.
  const uint32_t sentinel = (pushed == 2 ? (pc24 & 0xFF0000) : 0) | 0xFFF0;
  harness_push_frame((uint8_t)pushed, sentinel);
  // This is the kind of call the routine is told of; the frame on the stack may differ, as for the
  // thunks, which are entered with kind 2 over a three-byte frame.
  g_cpu.host_return_valid = kind;
  g_cpu.PB = (uint8_t)(pc24 >> 16);
  // A clock already running, with the refresh line part-way through (a
  // phase drawn from the state), so that blocks cross refresh lines.
  if (!g_cpu.master_clock) g_cpu.master_clock = 4096;
  const uint64_t phase = (g_cpu.A * 7u + g_cpu.X) % kRefreshLineClocks;
  run.start = machine_capture();
  run.depth_before = g_halcyn_stack_top;
  const uint64_t steps = g_interp_bridge_steps;
  snes_refresh_state_set(phase, run.start.cpu.master_clock);
  trace_start();
  run.result = entry(&g_cpu);
  // Copied now, because the trace_start of the interpreter's run clears the marks and counters.
  run.blocks = s_blocks;
  run.deadline_tests = s_deadline_tests;
  run.entries = s_entries;
  run.trace_translated = trace_stop();
  run.handed_over = g_interp_bridge_steps != steps;
  run.handed_steps = g_interp_bridge_steps - steps;
  snes_refresh_charge();  // as the caller's next block start would
  // A translated RTL leaves PB alone: its JSL caller puts its own back; so
  // does whoever entered an interrupt handler (the RTI reads no bank).
  if (kind == 3 || kind == 0) g_cpu.PB = (uint8_t)(sentinel >> 16);
  run.depth_after = g_halcyn_stack_top;
  run.translated = machine_capture();
  machine_restore(run.start);
  // The same phase and clock as for the first run; otherwise refresh would fall on different
  // instructions and the clocks would differ.
  snes_refresh_state_set(phase, run.start.cpu.master_clock);
  trace_start();
  run.interp = harness_interpret(pc24, sentinel, 200000);
  run.trace_interpreted = trace_stop();
  run.interpreted = machine_capture();
  machine_restore(run.translated);
  return run;
}

// Every translated block start before a hand-over must be an instruction
// start of the interpreted run with the same cycles and master clock.
static std::string clock_verdict(const DiffRun& run) {
  // Both lists rise in cycles, so a single index moves through the interpreter's starts once. The
  // first mismatch ends the search, as later blocks would mostly repeat it.
  std::string d;
  const auto& starts = run.interp.starts;
  size_t k = 0;
  for (const BlockMark& b : run.blocks) {
    if (b.after_interpreter) break;
    while (k < starts.size() && starts[k].cycles < b.at.cycles) k++;
    if (k == starts.size() || starts[k].cycles != b.at.cycles) {
      d += "a block starts at cycle " + std::to_string(b.at.cycles) + ", where no interpreted instruction starts\n";
      break;
    }
    if (starts[k].master != b.at.master) {
      d += "master clock at the block of cycle " + std::to_string(b.at.cycles) + ": translated " +
           std::to_string(b.at.master) + ", interpreter " + std::to_string(starts[k].master) + "\n";
      break;
    }
  }
  // Every block start's deadline test came after its WatchdogCheck (which
  // charges the refresh that the test and the charge must see).
  if (!run.handed_over && run.blocks.size() != run.deadline_tests - run.entries - run.interp.move_continues)
    d += std::to_string(run.deadline_tests - run.entries - run.interp.move_continues) + " block starts, " +
         std::to_string(run.blocks.size()) + " watchdog checks\n";
  // After a hand-over the end clock is not compared, just as blocks after it are not.
  if (!run.handed_over && run.translated.cpu.master_clock != run.interpreted.cpu.master_clock)
    d += "master clock at the end: translated " + std::to_string(run.translated.cpu.master_clock) + ", interpreter " +
         std::to_string(run.interpreted.cpu.master_clock) + "\n";
  return d;
}

std::string diff_verdict(const DiffRun& run, bool compare_p) {
  // An empty answer means that the runs agree. The checks add to one text, so a failure shows all
  // the kinds of difference at once.
  std::string d;
  if (!run.interp.reached) d += "interpreter did not reach the return\n";
  if (run.result != 0) d += "translated result " + std::to_string(run.result) + "\n";
  if (run.depth_after != run.depth_before) d += "shadow stack depth changed\n";
  // After a hand-over the runtime's interpreter has kept packed P its own way.
  d += machine_diff(run.translated, run.interpreted, compare_p && run.interp.p_known && !run.handed_over, true);
  d += clock_verdict(run);
  // Entry reads are dropped on the translated side alone; the interpreter has no entry sequence.
  const auto t = trace_words_in_one_order(trace_drop_prologue_reads(run.trace_translated));
  const auto i = trace_words_in_one_order(run.trace_interpreted);
  if (t != i) {
    size_t k = 0;
    while (k < t.size() && k < i.size() && t[k] == i[k]) k++;
    // Shows up to four matching accesses before the difference, ten in all: for k = 7 the entries
    // 3 to 12.
    const size_t from = k > 4 ? k - 4 : 0;
    d += "data accesses differ at access " + std::to_string(k) + " (" + std::to_string(t.size()) + " translated, " +
         std::to_string(i.size()) + " interpreted):\n-- translated:\n" + trace_text(t, from, 10) +
         "-- interpreter:\n" + trace_text(i, from, 10);
  }
  if (!d.empty()) d = "start: " + machine_text(run.start) + "\n" + d;
  return d;
}
