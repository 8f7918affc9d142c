// Audio unit: 64 KiB audio RAM shared by the SPC700 (spc.h) and the S-DSP
// (dsp.h), the four port bytes each way, three timers, our 64-byte boot
// program and the queue of CPU port writes stamped with guest time. The unit
// runs lazily: callers run it up to a guest time; queued writes become visible
// to the SPC700 at the cycle their guest time maps to. Owns the Spc and Dsp.
// Callers hold the audio mutex (RtlApuLock) whenever the audio thread may run.
#pragma once
#include <cstddef>
#include <cstdint>

struct Spc;
struct Dsp;
struct SaveLoadHandler;

struct ApuTimer {
  uint8_t countdown;  // prescaler: the divider ticks when it is 0
  uint8_t divider;
  uint8_t target;     // 0 acts as 256
  uint8_t counter;    // 4 bits, cleared by reading $FD-$FF
  uint8_t enabled;
};

struct ApuPortWrite {
  uint64_t due;  // 64-bit APU cycle at which the write becomes visible
  uint8_t port;
  uint8_t value;
  uint8_t zero[6];
};
static_assert(sizeof(ApuPortWrite) == 16, "queue slot is 16 bytes");

enum { APU_QUEUE_SIZE = 1024, APU_STATE_SIZE = 65576, APU_PORT_SCHED_SIZE = 16433 };

struct Apu {
  // Saved block (APU_STATE_SIZE bytes, stored as laid out; little-endian host).
  uint8_t ram[65536];
  uint8_t romReadable;  // $FFC0-$FFFF read the boot program while set
  uint8_t dspAdr;
  uint8_t reserved0[2];
  uint32_t cycles;      // wraps; low five bits pace the S-DSP
  uint8_t inPorts[4];   // CPU -> APU, read by the SPC700 at $F4-$F7
  uint8_t ramF8F9[2];
  uint8_t outPorts[4];  // APU -> CPU, written by the SPC700 at $F4-$F7
  ApuTimer timer[3];
  uint8_t cpuCyclesLeft;  // cycles left in the current SPC700 instruction
  uint8_t reserved1[6];
  // Host-only from here.
  Spc* spc;
  Dsp* dsp;
  ApuPortWrite queue[APU_QUEUE_SIZE];
  uint32_t queueRead, queueWrite;  // free-running; slot = index & 1023
  uint64_t cycles64;
  uint64_t anchorGuest, anchorApu;
  uint64_t lastGuest, lastDue;
  uint8_t scheduleActive;
  // Cycles the prescalers are behind `cycles` inside a run: the timers only
  // matter where the SPC700 touches $F1 or $FA-$FF, so the stepper brings
  // them up to date there and when a run ends (always 0 between calls).
  uint32_t timerLag;
};
static_assert(offsetof(Apu, cycles) == 65540 && offsetof(Apu, inPorts) == 65544 &&
              offsetof(Apu, outPorts) == 65550 && offsetof(Apu, timer) == 65554 &&
              offsetof(Apu, cpuCyclesLeft) == 65569 && offsetof(Apu, spc) >= APU_STATE_SIZE,
              "APU state block layout");

extern const uint8_t bootRom[64];
extern uint64_t g_apu_timer0_total_ticks;

Apu* apu_init();
void apu_free(Apu* apu);
void apu_reset(Apu* apu);
void apu_cycle(Apu* apu);
void apu_runCycles(Apu* apu, uint32_t n);
void apu_saveload(Apu* apu, SaveLoadHandler* h);

// Port queue.
bool apu_schedulePortWrite(Apu* apu, uint8_t port, uint8_t value, uint64_t guestTime);
void apu_writePortNow(Apu* apu, uint8_t port, uint8_t value);
bool apu_runToGuestCycle(Apu* apu, uint64_t guestTarget, uint64_t budget);
bool apu_runUntilPortQueueEmpty(Apu* apu, uint64_t budget);
void apu_clearPortQueue(Apu* apu);
uint32_t apu_portQueueDepth(const Apu* apu);
void apu_port_sched_save(const Apu* apu, uint8_t* dst);       // APU_PORT_SCHED_SIZE bytes
void apu_port_sched_restore(Apu* apu, const uint8_t* src);

// Upload steps of the high-level SPC upload.
bool apu_waitForTransferReady(Apu* apu, uint8_t port, uint8_t value, uint64_t budget);
bool apu_finishHleTransfer(Apu* apu, uint16_t startAddress, uint64_t budget);

// The SPC700's memory bus. Plain RAM and the boot program page are served
// inline (they are most of the traffic); the register page $00F0-$00FF goes
// to the register functions.
uint8_t apu_readRegister(Apu* apu, uint16_t adr);
void apu_writeRegister(Apu* apu, uint16_t adr, uint8_t value);
[[gnu::always_inline]] inline uint8_t apu_cpuRead(Apu* apu, uint16_t adr) {
  if (static_cast<uint16_t>(adr - 0xF0) < 0x10) return apu_readRegister(apu, adr);
  if (adr >= 0xFFC0 && apu->romReadable) return bootRom[adr - 0xFFC0];
  return apu->ram[adr];
}
[[gnu::always_inline]] inline void apu_cpuWrite(Apu* apu, uint16_t adr, uint8_t value) {
  apu->ram[adr] = value;
  if (static_cast<uint16_t>(adr - 0xF0) < 0x10) apu_writeRegister(apu, adr, value);
}

const char* apu_time_implementation();
