// The 65816 interpreter: one instruction per call against a bus supplied by
// the owner through callbacks. It knows nothing of the console; interrupts
// are requested by setting flags in the record. Several instances exist at
// once (scheduler, SA-1, versus traffic); they share the counters of
// interp816_counters.h and g_interp816_cur_pc.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/w65816_opcodes.h"

struct SaveLoadHandler;

typedef uint8_t (*Interp816ReadByte)(void* user, uint32_t addr24);
typedef void (*Interp816WriteByte)(void* user, uint32_t addr24, uint8_t value);
// Optional 16-bit paths for data, pointer and interrupt-vector accesses
// (never instruction fetches, stack traffic, block moves or bank bytes).
// Returning false makes the interpreter fall back to two byte accesses.
typedef bool (*Interp816ReadWordHook)(void* user, uint32_t lo24, uint32_t hi24, uint16_t* out);
typedef bool (*Interp816WriteWordHook)(void* user, uint32_t lo24, uint32_t hi24, uint16_t value,
                                       uint8_t high_first);

struct Interp816State {
  void* user;
  Interp816ReadByte readByte;
  Interp816WriteByte writeByte;
  Interp816ReadWordHook readWordHook;    // may be null
  Interp816WriteWordHook writeWordHook;  // may be null
  // Saved block (28 bytes): regA through brkReport.
  uint16_t regA, regX, regY, regS, regPC, regD;
  uint8_t regPB, regDB;
  uint8_t flagC, flagZ, flagV, flagN, flagI, flagD, flagX, flagM, flagE;  // each 0 or 1
  uint8_t irqPending;  // set by the owner; cleared when the IRQ is taken
  uint8_t nmiPending;  // set by the owner; cleared when the NMI is taken
  uint8_t waiting;     // WAI
  uint8_t stopped;     // STP; cleared only by interp816_reset
  uint8_t brkReport;   // 1: report BRK on stderr (capped per process)
  // Not saved.
  uint8_t cycles;  // cycles of the instruction or interrupt just executed
  // Optional page maps for interp816_runN (65,536 entries, one per 256-byte
  // page of the 24-bit space) for memory whose accesses have no side
  // effects: a non-null entry is read or written in place, a null entry (or
  // a null map) goes through the callbacks as before. The pages must be the
  // memory the callbacks reach for those addresses, so that either path
  // gives the same result; interp816_runOpcode always takes the callbacks.
  // The owner keeps the maps and the pages alive, and leaves the maps'
  // entries as they are while interp816_runN runs.
  const uint8_t* const* readPages;
  uint8_t* const* writePages;
};

enum { INTERP816_SAVE_BLOCK_SIZE = 28 };
static_assert(offsetof(Interp816State, brkReport) - offsetof(Interp816State, regA) + 1 ==
                  INTERP816_SAVE_BLOCK_SIZE,
              "the save block is the contiguous run regA..brkReport");

// Base cycle count per opcode (extras are added while executing).

// 24-bit address (bank in bits 16-23) of the opcode most recently fetched by
// any instance; the guest bus reads it to attribute writes and calls.
extern uint32_t g_interp816_cur_pc;

// New zeroed record (brkReport = 1), or null when out of memory. Call
// interp816_reset before the first step.
Interp816State* interp816_init(void* user, Interp816ReadByte readByte, Interp816WriteByte writeByte);
void interp816_free(Interp816State* s);
// Emulation mode, S = $0100, I = M = X = E = 1, PC from $00FFFC (byte reads).
void interp816_reset(Interp816State* s);
void interp816_set_brk_hook_enabled(Interp816State* s, int enabled);
// Moves the 28-byte save block through the handler in one transfer.
void interp816_saveload(Interp816State* s, SaveLoadHandler* h);
// One step: an instruction, an interrupt entry, or an idle wait/stop step.
// Returns its cycle count (at least 1).
int interp816_runOpcode(Interp816State* s);
// n steps in one call, for owners with nothing to do between steps, with
// the page maps in use; returns the sum of their cycle counts. With a map
// set the run works on a copy of the record and keeps the counts of
// interp816_counters.h to itself, writing both back when it returns: the
// callbacks must not read or change the record, nor read the counts.
uint64_t interp816_runN(Interp816State* s, uint64_t n);
// Packed P: bit 7 N, 6 V, 5 M, 4 X, 3 D, 2 I, 1 Z, 0 C.
uint8_t interp816_getFlags(const Interp816State* s);
// Loads all eight flags from P, then enforces the width and emulation rules.
void interp816_setFlags(Interp816State* s, uint8_t p);
