// State the bridge's files share among themselves (bus, run core, spin
// detection, rollback block and rings). Nothing outside interp_*.cpp includes
// this; the public surface is interp_bridge.h.
#pragma once
#include <cstdint>

#include "runtime/interp/interp_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl_apu.h"
#include "snes/cart.h"
#include "snes/snes.h"

struct CpuState;

// ---- Bus bookkeeping -------------------------------------------------------
struct BridgeDynSlot {
  uint32_t address;
  uint8_t value;
  uint8_t valid;
};
extern int32_t s_interp_bus_timing_active;
extern uint32_t s_interp_bus_cycles;
extern uint64_t s_interp_bus_master;
extern uint64_t s_interp_continuous_read_epoch;
extern uint64_t s_interp_idle_live_epoch;
extern uint64_t s_interp_volatile_read_epoch;
extern uint64_t s_interp_dynamic_progress_epoch;
extern BridgeDynSlot s_bridge_dynamic_values[64];
extern uint64_t s_apu_pending_master;
extern int32_t s_idle_poll_now;
extern uint32_t s_idle_poll_pcs[8];
extern int32_t s_idle_poll_count;

// ---- Scheduler -------------------------------------------------------------
extern uint64_t s_lle_master_deadline;
extern int32_t s_lle_sched_depth;
extern int32_t s_interp_bridge_depth;
extern uint32_t s_lle_resume_pc24;
extern int32_t s_lle_wai_yield;
extern int32_t s_lle_quiescent_yield;
extern int32_t s_lle_unwind_active;
extern uint32_t s_lle_unwind_pc24;
extern int32_t s_lle_unwind_owner_depth;
extern int32_t s_lle_unwind_is_deadline;
extern int32_t s_lle_next_unwind_is_deadline;
extern int32_t s_interp_bounce_owner_depth;
extern int32_t s_interp_bounce_halcyn_base;
extern uint16_t s_interp_owner_exit_s;
extern int32_t s_interp_owner_exit_valid;
extern int32_t s_interp_owner_is_scheduler;
extern int32_t s_sched_yield_pc;
extern uint16_t s_sched_yield_flag_addr;
extern uint8_t s_sched_yield_flag_value;

// ---- Guest byte reads -----------------------------------------------------
// Upper halves ($8000-$FFFF) of the banks whose ROM the bus reads straight
// from the image on plain LoROM and HiROM boards, taken from cart_getRomPtr
// so that the cartridge's own mapping stays the only one. Most guest reads
// are opcode and operand fetches from there. Checked against the cartridge
// when an outermost run opens (the image cannot change inside a run) and
// used only while one is open.
struct BridgeRomPages {
  Cart* cart;
  const uint8_t* rom;
  uint32_t size;
  uint8_t type;
  // By address >> 15 (bank and half): the upper half's 32 KiB, or null.
  const uint8_t* half[512];
};
extern BridgeRomPages s_rom_pages;
// The page table the bus reads from: s_rom_pages.half while a run is open,
// else one with no pages, so that the read path needs no separate test.
extern const uint8_t* const* s_rom_pages_live;
__attribute__((always_inline)) inline const uint8_t* bridge_rom_page(uint32_t address) {
  return s_rom_pages_live[(address >> 15) & 0x1FF];
}
// cpu_region_speed of the upper half of a bank (uniform there): 6 master
// clocks in banks $80-$FF with FastROM on, else 8. One table load by the
// FastROM bit and the page number the read has already worked out.
struct BridgeRomSpeeds {
  uint8_t v[1024];  // by FastROM bit << 9 | address >> 15 (bank and half)
};
constexpr BridgeRomSpeeds bridge_rom_speeds() {
  BridgeRomSpeeds t{};
  for (uint32_t i = 0; i < 1024; i++) t.v[i] = (i >> 9) && (i & 0x100) ? 6 : 8;
  return t;
}
inline constexpr BridgeRomSpeeds kBridgeRomSpeeds = bridge_rom_speeds();
__attribute__((always_inline)) inline uint32_t bridge_rom_speed(uint32_t address) {
  return kBridgeRomSpeeds.v[static_cast<uint32_t>(g_memsel & 1) << 9 | ((address >> 15) & 0x1FF)];
}
// Every read but mapped ROM: clock charge, dynamic and volatile epochs, APU
// catch-up before a port, the dynamic-value cache. Out of line, so that the
// ROM path below stays small enough to inline into the interpreter.
__attribute__((noinline)) uint8_t bridge_bus_read_classified(CpuState* cpu, uint32_t address);
// The same, with work RAM of a plain board inside a run read in place
// (see s_bridge_wram_inline).
__attribute__((noinline)) uint8_t bridge_bus_read_other(CpuState* cpu, uint32_t address);
// A guest byte write inside a run: work RAM of a plain board in place, the
// rest through bridge_bus_write.
__attribute__((noinline)) void bridge_bus_write_in_run(CpuState* cpu, uint32_t address, uint8_t value);
// The I/O window where the word hooks take both bytes at once; any other
// word goes as two byte accesses. Tested inline before the hook's call.
inline bool bridge_word_window(uint32_t lo, uint32_t hi) {
  const uint8_t bank = static_cast<uint8_t>(lo >> 16);
  const uint16_t a = static_cast<uint16_t>(lo);
  return hi == lo + 1 && !(bank & 0x40) && a >= 0x2000 && a <= 0x5FFE;
}
// What a guest access leaves on the bus: the address note and the open-bus byte.
__attribute__((always_inline)) inline void bridge_bus_note(CpuState* cpu, uint32_t address, uint8_t v) {
  s_rom_pages.cart->cpuBus = address & 0xFFFFFF;
  cpu->open_bus = v;
}
// A guest byte read (bridge_bus_read is this behind the callback type).
// Mapped ROM of a plain board is neither dynamic nor volatile: the same bus
// note, byte and open-bus value as cpu_read8 gives. TIMED: the caller times
// the bus (inside an interpreter step), so the charge needs no test.
template <bool TIMED>
__attribute__((always_inline)) inline uint8_t bridge_read_as(CpuState* cpu, uint32_t address) {
  const uint8_t* page = bridge_rom_page(address);
  if (__builtin_expect(page == nullptr, 0)) return bridge_bus_read_other(cpu, address);
  if (TIMED || s_interp_bus_timing_active) {
    s_interp_bus_cycles++;
    s_interp_bus_master += bridge_rom_speed(address);
  }
  const uint8_t v = page[address & 0x7FFF];
  bridge_bus_note(cpu, address, v);
  return v;
}
__attribute__((always_inline)) inline uint8_t bridge_read(CpuState* cpu, uint32_t address) {
  return bridge_read_as<false>(cpu, address);
}

// Set while a run on a plain LoROM or HiROM board is open (the ROM pages
// are live) unless interp_bridge_set_bus_in_place turned it off: work RAM
// there is plain memory with no board decode, so the bus reads and writes it
// in place unless a write log or store hook is on.
extern int32_t s_bridge_wram_inline;

// The interpreter record of bridge runs: its own type, so that the run core
// steps it over the bridge's bus with the reads above inlined.
struct BridgeInterp816 : Interp816State {
  // The opcode byte the run core peeked from mapped ROM for the next step
  // and its address | kBridgePeekValid (else 0). The step's own fetch then
  // only repeats the charge, bus note and open bus.
  uint32_t peek_key;
  uint8_t peek_op;
  // Inside a step: the mapped-ROM half that holds the whole instruction (its
  // operand bytes are read from there, each with the charge win_speed), or
  // null when the step reads them over the bus. The peek leaves the opcode's
  // half here for bridge_step_fetched.
  uint32_t win_speed;
  const uint8_t* win_page;
};
enum : uint32_t { kBridgePeekValid = 1u << 24 };
// The run core's untimed look at the opcode before a step (same byte, bus
// note and open bus as bridge_read); remembers a mapped-ROM byte for the
// step. The clock charge is left out: the run core clears the bus counters
// right after, before the step. cpu is the record's user.
__attribute__((always_inline)) inline uint8_t bridge_peek_opcode(BridgeInterp816* st, CpuState* cpu, uint32_t pc24) {
  const uint8_t* page = bridge_rom_page(pc24);
  if (__builtin_expect(page == nullptr, 0)) {
    st->peek_key = 0;
    return bridge_bus_read_other(cpu, pc24);
  }
  const uint8_t v = page[pc24 & 0x7FFF];
  bridge_bus_note(cpu, pc24, v);
  st->peek_key = (pc24 & 0xFFFFFF) | kBridgePeekValid;
  st->peek_op = v;
  st->win_page = page;
  return v;
}
// One interpreter step of a bridge run (the same as interp816_runOpcode with
// the bridge's callbacks installed).
int bridge_step(BridgeInterp816* st);
// The same step for the opcode the run core's peek found in mapped ROM at
// pc24, with no interrupt, wait or stop pending and neither PC sampling nor
// opcode timing on: it charges the fetch and drops the peek, and neither
// tests those again nor fetches. The bus counters need no clearing first.
int bridge_step_fetched(BridgeInterp816* st, uint32_t pc24, uint8_t op);

// Pending APU master clocks that trigger a flush.
uint64_t bridge_apu_flush_threshold();
// The flushes a run makes as guest time passes: kept in the audio unit's
// ring of owed bookings while it is open (inline: no lock, no checks), else
// the catch-up is booked (see rtl_apu_book_catchup_locked) where it can be,
// else flushed.
void bridge_apu_flush_periodic_booked(CpuState* cpu);
inline void bridge_apu_flush_periodic(CpuState* cpu) {
  if (s_apu_pending_master != 0 && rtl_apu_owe(s_apu_pending_master)) {
    g_apu_last_sync_master = cpu->master_clock;
    s_apu_pending_master = 0;
    return;
  }
  bridge_apu_flush_periodic_booked(cpu);
}
// Whether steps add their time to the pending APU clock (not for an SA-1
// board on the frame timeline without extended timing).
bool bridge_apu_accumulates();
// Hooks matching the PC; true when one redirected (the step then ends).
// Most runs have none: the count is tested inline before every step.
extern int32_t s_pre_opcode_hook_count;
bool bridge_run_pre_opcode_hooks_slow(Interp816State* st, CpuState* cpu);
inline bool bridge_run_pre_opcode_hooks(Interp816State* st, CpuState* cpu) {
  return s_pre_opcode_hook_count != 0 && bridge_run_pre_opcode_hooks_slow(st, cpu);
}
bool bridge_pc_is_idle_poll(uint32_t pc24);
// What the bridge keeps of the cartridge while a run is open (direct ROM
// pages, whether it has a coprocessor): taken when an outermost run opens
// (the cartridge cannot change inside a run), dropped when it closes and
// when runs are abandoned.
void bridge_cart_view_open();
void bridge_cart_view_close();
void bridge_load_interp_from_cpu(Interp816State* st, const CpuState* cpu);
// Advances the machine and the coprocessors to the CpuState's master clock
// (every step: inline).
extern int32_t s_cart_view_chips;
inline void bridge_sync_machine(CpuState* cpu) {
  if (!g_snes) return;
  snes_sync_master_clock(g_snes, cpu->master_clock);
  if (g_snes->cart && s_cart_view_chips) cart_sync_coprocessors(g_snes->cart, cpu->master_clock);
}

// ---- Recent steps ring (every interpreted instruction) --------------------
struct ItraceStep {
  uint32_t pc;
  uint32_t frame;
  uint16_t s;
  uint8_t op;
  uint8_t zero;
};
enum : uint32_t { kItraceRecentCap = 8192 };
extern ItraceStep g_itrace_recent[kItraceRecentCap];
extern uint64_t g_itrace_recent_n;
inline void itrace_note_step(uint32_t pc, uint32_t frame, uint16_t s, uint8_t op) {
  ItraceStep& e = g_itrace_recent[g_itrace_recent_n++ & (kItraceRecentCap - 1)];
  e.pc = pc;
  e.frame = frame;
  e.s = s;
  e.op = op;
  e.zero = 0;
}

// ---- Spin detection (interp_spin.cpp) --------------------------------------
// Per-run step history and poll-gate ring.
// One recorded step, split in two so that the record made before every
// quiescent step writes one cache line of what later comparisons read, plus
// a small tail of counters and cost.
struct alignas(64) SpinSlot {
  // The interpreter's registers and flags before the instruction: the bytes
  // regA..flagE of Interp816State as they lie, read as three words. The top
  // byte of the last word (the owner's IRQ request) is stored as found and
  // masked off wherever words are compared or hashed.
  uint64_t regs[3];
  uint64_t write_epoch, read_epoch, idle_live_epoch, volatile_epoch;
  int32_t step;
  uint8_t bucket;  // kSpinNoBucket: not in the bucket index
  uint8_t used;
};
static_assert(sizeof(SpinSlot) == 64, "a slot is one cache line");
struct SpinSlotTail {
  uint64_t master_delta;  // after the instruction
  uint32_t stable;        // candidate counters (repeat is 0 or 1)
  uint8_t repeat;
  uint8_t cycles, open_bus;  // after the instruction
};
struct SpinHistory {
  SpinSlot slot[64];
  SpinSlotTail tail[64];
  uint64_t key_filter;  // filter bits of the current count's PC words (see interp_spin.cpp)
  // Bucket index over the slots: bucket_mask[b] has bit i for every slot i
  // put in bucket b since the last clear; slot[i].bucket says which one
  // still holds (a record does not clear the bit of the bucket it leaves).
  // Short counts are scanned directly and indexed only once they grow.
  uint64_t bucket_mask[64];
  int32_t short_indexed;  // the current count's first slots have joined the index
  SpinSlot gate[4];
  uint32_t gate_next;
};
enum : uint8_t { kSpinNoBucket = 0xFF };
enum SpinResult { SPIN_NONE = 0, SPIN_STOP, SPIN_CAP, SPIN_CONTINUE_AT_CAP_CHECK };
struct SpinRun {
  Interp816State* st;
  CpuState* cpu;
  SpinHistory* hist;
  int32_t step_cap;
  int32_t interrupt;
  int32_t yield_run;        // 1: this run owns a yield PC
  const uint32_t* last_pc;  // PC of the previous step (valid once the run has made one)
};
void spin_history_clear(SpinHistory* h);
// After the instruction of a quiescent run's step `step` (which the checks
// before it recorded): its clock cost into the step's slot.
inline void spin_note_step_cost(SpinHistory* h, int32_t step, uint64_t master_delta, uint8_t cycles,
                                uint8_t open_bus) {
  SpinSlotTail& s = h->tail[step & 63];
  s.master_delta = master_delta;
  s.cycles = cycles;
  s.open_bus = open_bus;
}
// Yield-PC runs and plain runs nested under one: poll gate, yield flag and
// nested hand-off. Returns SPIN_STOP (run ends with 1) or SPIN_NONE.
// `total`: the run's steps so far (never reset).
SpinResult spin_yield_checks(SpinRun* run, int32_t step, int64_t total);

// Stop of a scheduler run at the current PC with a resume note.
void sched_stop_at(Interp816State* st, CpuState* cpu, uint8_t site);
// The step-cap exit (the "[interp_cap]" report, where one is due, is the caller's).
int32_t sched_cap_exit(Interp816State* st, CpuState* cpu, int32_t interrupt);
