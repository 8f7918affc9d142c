// Test harness of the translated routines: a machine with a shape cartridge
// loaded, a trace of every guest bus call (the test program links the bus
// functions wrapped), a plain interpreter run of the same code from the same
// state, and the comparison of the two runs.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"

struct Snes;

struct BusAccess {
  uint8_t write;
  uint8_t bank;
  uint16_t addr;
  uint8_t value;
  int8_t depth;  // shadow stack levels at the access
  uint8_t kind;  // call kind byte at the access
  const char* bottom;  // name of the lowest shadow level (null when empty)
  bool prologue;       // made between a translated entry and its first block check
  bool word;           // one byte of a 16-bit call
  uint64_t core_step;  // made by the runtime's interpreter: its step number + 1; else 0
  bool operator==(const BusAccess& o) const {
    return write == o.write && bank == o.bank && addr == o.addr && value == o.value;
  }
};

// Recording of the bus calls: a 16-bit call as its two bytes, a read low
// byte first, a write high byte first (the order of a word pushed byte by
// byte), so that both forms of the same access compare equal.
void trace_start();
std::vector<BusAccess> trace_stop();
// Bus calls with recording suppressed (fetches, set-up).
void trace_suppress(bool on);

// The translated trace without the prologue's return-byte reads.
std::vector<BusAccess> trace_drop_prologue_reads(const std::vector<BusAccess>& t);
// The runtime's interpreter writes the bytes of a word one by one, low byte
// first: two such writes of one of its steps to consecutive addresses are
// reordered high byte first, as the recording writes a 16-bit call.
std::vector<BusAccess> trace_words_in_one_order(std::vector<BusAccess> t);
// Whether a trace reached the I/O or expansion window ($2000-$7FFF of a
// bank with bit 6 clear), whose state a differential run does not restore.
bool trace_touches_io(const std::vector<BusAccess>& t);
// Whether a trace holds a word access at $FFFF of a bank other than 0.
bool trace_word_at_bank_end(const std::vector<BusAccess>& t);
// `count` accesses from index `from`, one a line.
std::string trace_text(const std::vector<BusAccess>& t, size_t from, size_t count);

// The clocks at one point of a run: relative cycles and the master clock.
struct ClockMark {
  uint64_t cycles, master;
};
// Block starts of translated code (after the check's refresh charge), noted
// through the wrapped WatchdogCheck while a trace runs; a mark taken after
// the runtime's interpreter has run a step (a hand-over) is flagged.
struct BlockMark {
  ClockMark at;
  bool after_interpreter;
};

struct InterpResult {
  uint64_t cycles = 0;
  uint64_t insns = 0;
  bool reached = false;  // stopped at the stop PC (not the step cap)
  bool p_known = true;   // packed P model is defined (no TCD since the last full rebuild)
  // The clocks at every instruction start, refresh charged, as translated
  // blocks charge them: each instruction's cycles at the rate of its bank.
  std::vector<ClockMark> starts;
  uint64_t move_continues = 0;  // MVN bytes after which the move went on
};

// Interprets from pc24 over g_cpu's state until PB:PC equals stop24; the
// registers and flag bytes go back to g_cpu, packed P as the translated
// routines keep it (where it is defined), the cycles and the master clock
// (refresh charged at every instruction start and once at the end, as the
// next block start would). Instruction fetches and RTI's return-address
// pulls are not recorded.
InterpResult harness_interpret(uint32_t pc24, uint32_t stop24, uint64_t max_steps);

// Machine state that a differential run compares.
struct MachineState {
  CpuState cpu;
  std::vector<uint8_t> ram, sram;
};
MachineState machine_capture();
void machine_restore(const MachineState& s);
// Empty text when equal, else the differences.
std::string machine_diff(const MachineState& translated, const MachineState& interpreted, bool compare_p,
                         bool compare_clocks);
std::string machine_text(const MachineState& s);

// Pushes a return frame that ends at sentinel (24-bit): kind 2 (JSR bytes),
// 3 (JSL bytes) or 0 (an interrupt frame: PB, PC, P).
void harness_push_frame(uint8_t kind, uint32_t sentinel);

struct XlatTest : ::testing::Test {
  Snes* snes = nullptr;
  std::vector<uint8_t> rom;
  void Load(const char* rom_name, uint32_t sram_size);  // from the test cartridges' folder
  void LoadPath(const std::string& path, uint32_t sram_size);
  void SetUp() override;
  void TearDown() override;
  // Native mode, given widths, S $1FF0, D 0, DB 0, the clocks at zero.
  void Native(uint8_t m, uint8_t x, uint8_t pb);
};

// One differential run: from the current state, the translated entry and
// the interpreter; fills both end states and traces. kind as above.
struct DiffRun {
  uint32_t result = 0;
  MachineState start, translated, interpreted;
  std::vector<BusAccess> trace_translated, trace_interpreted;
  std::vector<BlockMark> blocks;  // the translated run's block starts
  // Deadline tests and entry sequences the translated run made: each
  // deadline test is an entry's, a block start's (after its WatchdogCheck)
  // or one between MVN bytes.
  uint64_t deadline_tests = 0, entries = 0;
  bool handed_over = false;       // the translated run used the runtime's interpreter
  uint64_t handed_steps = 0;      // instructions the runtime's interpreter ran for it
  InterpResult interp;
  int depth_before = 0, depth_after = 0;
};
// `pushed` return bytes (default: as the kind has them; 3 with kind 2 is a
// PHK and JSR frame).
DiffRun diff_run(CpuDispatchFn entry, uint32_t pc24, uint8_t kind, int pushed = -1);
// Empty when the runs agree on state, cycles, shadow depth, result, data
// accesses and the master clock at every translated block start and at the
// end. The runtime's interpreter charges each bus access at its region's
// speed, not the blocks' rate per cycle: after a hand-over only the cycles
// are compared.
std::string diff_verdict(const DiffRun& run, bool compare_p = true);
