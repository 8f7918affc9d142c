// Audio unit: the SPC700's memory map over audio RAM, the timers, the boot
// program, the cycle stepper and its batch form, and the queue that delays CPU
// port writes to the APU cycle their guest time maps to. The SPC700 lives in
// spc.cpp, the S-DSP in dsp.cpp; guest-time bookkeeping lives in the runtime.
#include "snes/apu.h"

#include <cstdlib>
#include <cstring>

#include "framework/audio_trace.h"
#include "base/saveload.h"
#include "snes/dsp.h"
#include "snes/spc.h"

uint64_t g_apu_timer0_total_ticks = 0;

// Our boot program, mapped at $FFC0-$FFFF while the boot ROM flag is set. It
// clears $00-$EF, shows the ready signature $AA/$BB on ports 0/1, then serves
// the console's upload protocol: the CPU puts an address on ports 2/3, a
// command on port 1 and a kick value on port 0 (first kick $CC), which is
// echoed. Command non-zero: data bytes follow, each on port 1 with its index
// (0, 1, 2, ...) on port 0, each index echoed; any other new port-0 value is
// the next kick. Command zero: jump to the address with A = X = Y = 0.
// Registers in the transfer loop: X = the port-0 value last echoed, Y = index,
// $00/$01 = destination pointer.
//
//   FFC0  E8 00     mov  a,#$00
//   FFC2  5D        mov  x,a
//   FFC3  AF        clr:  mov (x)+,a
//   FFC4  C8 F0     cmp  x,#$F0
//   FFC6  D0 FB     bne  clr
//   FFC8  1D        dec  x              ; stack at $01EF
//   FFC9  BD        mov  sp,x
//   FFCA  E8 AA     mov  a,#$AA
//   FFCC  8D BB     mov  y,#$BB
//   FFCE  DA F4     movw $F4,ya         ; ready signature on ports 0 and 1
//   FFD0  E8 CC     mov  a,#$CC
//   FFD2  2E F4 FD  wait: cbne $F4,wait ; first kick
//   FFD5  BA F6     kick: movw ya,$F6   ; address from ports 2/3
//   FFD7  DA 00     movw $00,ya
//   FFD9  F8 F4     mov  x,$F4          ; the kick value
//   FFDB  8D 00     mov  y,#$00
//   FFDD  E4 F5     mov  a,$F5          ; command; sets Z
//   FFDF  D8 F4     mov  $F4,x          ; echo the kick
//   FFE1  F0 17     beq  run
//   FFE3  3E F4     loop: cmp x,$F4     ; port 0 unchanged: keep waiting
//   FFE5  F0 FC     beq  loop
//   FFE7  7E F4     cmp  y,$F4          ; it changed and now holds still until
//   FFE9  D0 EA     bne  kick           ; we echo: the next index, or a kick
//   FFEB  E4 F5     mov  a,$F5
//   FFED  D7 00     mov  [$00]+y,a
//   FFEF  CB F4     mov  $F4,y          ; echo the index
//   FFF1  DD        mov  a,y
//   FFF2  5D        mov  x,a
//   FFF3  FC        inc  y
//   FFF4  D0 ED     bne  loop
//   FFF6  AB 01     inc  $01            ; next 256-byte page
//   FFF8  2F E9     bra  loop
//   FFFA  5D        run:  mov x,a       ; A = 0 here
//   FFFB  1F 00 00  jmp  [$0000+x]
//   FFFE  C0 FF     reset vector
const uint8_t bootRom[64] = {
    0xE8, 0x00, 0x5D, 0xAF, 0xC8, 0xF0, 0xD0, 0xFB, 0x1D, 0xBD, 0xE8, 0xAA, 0x8D, 0xBB, 0xDA, 0xF4,
    0xE8, 0xCC, 0x2E, 0xF4, 0xFD, 0xBA, 0xF6, 0xDA, 0x00, 0xF8, 0xF4, 0x8D, 0x00, 0xE4, 0xF5, 0xD8,
    0xF4, 0xF0, 0x17, 0x3E, 0xF4, 0xF0, 0xFC, 0x7E, 0xF4, 0xD0, 0xEA, 0xE4, 0xF5, 0xD7, 0x00, 0xCB,
    0xF4, 0xDD, 0x5D, 0xFC, 0xD0, 0xED, 0xAB, 0x01, 0x2F, 0xE9, 0x5D, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

// Prescaler reloads: timers 0 and 1 tick every 128 cycles, timer 2 every 16.
static constexpr uint8_t kTimerReload[3] = {127, 127, 15};
// The periods are powers of two: the prescaler step below shifts and masks
// instead of dividing (it runs at every batch of cycles).
static constexpr uint8_t kTimerPeriodLog2[3] = {7, 7, 4};
static_assert(kTimerReload[0] + 1 == 1 << kTimerPeriodLog2[0] && kTimerReload[1] + 1 == 1 << kTimerPeriodLog2[1] &&
                  kTimerReload[2] + 1 == 1 << kTimerPeriodLog2[2],
              "each prescaler period is a power of two");

Apu* apu_init() {
  Apu* apu = static_cast<Apu*>(calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->ram);
  if (!apu->spc || !apu->dsp) {
    apu_free(apu);
    return nullptr;
  }
  return apu;
}

void apu_free(Apu* apu) {
  if (!apu) return;
  spc_free(apu->spc);
  if (apu->dsp) dsp_free(apu->dsp);
  free(apu);
}

static void clear_queue(Apu* apu) {
  apu->queueRead = apu->queueWrite = 0;
  apu->anchorGuest = apu->anchorApu = apu->lastGuest = apu->lastDue = 0;
  apu->scheduleActive = 0;
}

void apu_reset(Apu* apu) {
  apu->romReadable = 1;  // before the SPC700 fetches its reset vector
  spc_reset(apu->spc);
  dsp_reset(apu->dsp);
  memset(apu->ram, 0, sizeof apu->ram);
  apu->dspAdr = 0;
  apu->ramF8F9[0] = apu->ramF8F9[1] = 0;
  apu->cycles = 0;
  memset(apu->inPorts, 0, sizeof apu->inPorts);
  memset(apu->outPorts, 0, sizeof apu->outPorts);
  memset(apu->timer, 0, sizeof apu->timer);
  apu->cpuCyclesLeft = 7;
  apu->timerLag = 0;
  clear_queue(apu);
  apu->cycles64 = 0;
}

// ---- SPC700 memory map ------------------------------------------------------

static void timers_sync(Apu* apu);

uint8_t apu_readRegister(Apu* apu, uint16_t adr) {
  switch (adr) {
    case 0xF2: return apu->dspAdr;
    case 0xF3: return dsp_read(apu->dsp, apu->dspAdr & 0x7F);
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      uint8_t v = apu->inPorts[adr - 0xF4];
      audio_trace_on_spc_port_read(adr - 0xF4, v);
      return v;
    }
    case 0xF8: case 0xF9: return apu->ramF8F9[adr - 0xF8];
    case 0xFD: case 0xFE: case 0xFF: {
      timers_sync(apu);
      ApuTimer* t = &apu->timer[adr - 0xFD];
      uint8_t v = t->counter;
      t->counter = 0;
      return v;
    }
    default: return 0;  // $F0, $F1, $FA-$FC read as 0
  }
}

static void write_control(Apu* apu, uint8_t v) {
  for (int i = 0; i < 3; i++) {
    uint8_t on = (v >> i) & 1;
    if (on && !apu->timer[i].enabled) {
      apu->timer[i].divider = 0;
      apu->timer[i].counter = 0;
    }
    apu->timer[i].enabled = on;
  }
  if (v & 0x10) apu->inPorts[0] = apu->inPorts[1] = 0;
  if (v & 0x20) apu->inPorts[2] = apu->inPorts[3] = 0;
  apu->romReadable = v >> 7;
}

void apu_writeRegister(Apu* apu, uint16_t adr, uint8_t value) {
  switch (adr) {
    case 0xF1: timers_sync(apu); write_control(apu, value); break;
    case 0xF2: apu->dspAdr = value; break;
    case 0xF3:
      if (apu->dspAdr < 0x80) dsp_write(apu->dsp, apu->dspAdr, value);
      break;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7:
      apu->outPorts[adr - 0xF4] = value;
      audio_trace_on_spc_port_write(adr - 0xF4, value);
      break;
    case 0xF8: case 0xF9: apu->ramF8F9[adr - 0xF8] = value; break;
    case 0xFA: case 0xFB: case 0xFC:
      timers_sync(apu);
      apu->timer[adr - 0xFA].target = value;
      break;
    default: break;  // $F0, $FD-$FF: RAM only
  }
}

// ---- stepping ---------------------------------------------------------------

// Applies the queued writes due at or before cycle `last`.
static void apply_writes_through(Apu* apu, uint64_t last) {
  while (apu->queueRead != apu->queueWrite) {
    const ApuPortWrite* w = &apu->queue[apu->queueRead & (APU_QUEUE_SIZE - 1)];
    if (w->due > last) break;
    apu->inPorts[w->port & 3] = w->value;
    audio_trace_on_cpu_port_apply(w->port & 3, w->value);
    apu->queueRead++;
  }
}

static void apply_due_writes(Apu* apu) { apply_writes_through(apu, apu->cycles64); }

// `ticks` divider ticks of an enabled timer; target 0 counts 256 ticks.
static void timer_ticks(ApuTimer* t, uint32_t ticks, int index) {
  uint32_t untilMatch = static_cast<uint8_t>(t->target - t->divider - 1) + 1u;
  if (ticks < untilMatch) {
    t->divider = static_cast<uint8_t>(t->divider + ticks);
    return;
  }
  uint32_t period = t->target ? t->target : 256u;
  ticks -= untilMatch;
  uint32_t steps = 1 + ticks / period;
  t->divider = static_cast<uint8_t>(ticks % period);
  t->counter = static_cast<uint8_t>((t->counter + steps) & 15);
  if (index == 0) g_apu_timer0_total_ticks += steps;
}

// The prescalers run whether or not a timer is enabled.
static void timers_advance(Apu* apu, uint32_t k) {
  for (int i = 0; i < 3; i++) {
    ApuTimer* t = &apu->timer[i];
    if (k <= t->countdown) {
      t->countdown = static_cast<uint8_t>(t->countdown - k);
      continue;
    }
    uint32_t rest = k - t->countdown - 1;
    uint32_t ticks = 1 + (rest >> kTimerPeriodLog2[i]);
    t->countdown = static_cast<uint8_t>(kTimerReload[i] - (rest & kTimerReload[i]));
    if (t->enabled) timer_ticks(t, ticks, i);
  }
}

void apu_cycle(Apu* apu) {
  apply_due_writes(apu);
  if (apu->cpuCyclesLeft == 0) apu->cpuCyclesLeft = static_cast<uint8_t>(spc_runOpcode(apu->spc));
  apu->cpuCyclesLeft--;
  if ((apu->cycles & 31) == 0) dsp_cycle(apu->dsp);
  timers_advance(apu, 1);
  apu->cycles++;
  apu->cycles64++;
}

static void timers_sync(Apu* apu) {
  if (!apu->timerLag) return;
  timers_advance(apu, apu->timerLag);
  apu->timerLag = 0;
}

// ---- waits ------------------------------------------------------------------

// A wait repeated from cycle `from` of a chunk changes nothing a later
// instruction sees until a queued write is due (the span stops there, so
// the write is applied as stepping applies it) or the chunk ends. The end of
// such a span, before any limit of the wait's own.
static uint32_t wait_span_end(const Apu* apu, uint64_t start64, uint32_t n, uint32_t from) {
  if (apu->queueRead == apu->queueWrite) return n;
  // Due after the current cycle: the writes due by now are applied.
  const uint64_t due = apu->queue[apu->queueRead & (APU_QUEUE_SIZE - 1)].due - (start64 + from);
  return due < n - from ? from + static_cast<uint32_t>(due) : n;
}

// The S-DSP frames of the 32-cycle boundaries in [from, end) of a chunk.
static void run_dsp_frames(Apu* apu, uint32_t start, uint32_t from, uint32_t end) {
  for (uint32_t at = from + ((0u - (start + from)) & 31); at < end; at += 32) dsp_cycle(apu->dsp);
}

// A port wait repeated over its span: every repeat reads the same value and
// branches back, so only the read count and the S-DSP frames are owed (the
// first read comes before a frame at its own cycle, as stepping has it).
// Leaves `*left` the cycles of the repeat running at the span's end.
static void skip_port_spin(Apu* apu, int port, uint32_t start, uint64_t start64, uint32_t n, uint32_t* done,
                           uint32_t* left) {
  const uint32_t from = *done, end = wait_span_end(apu, start64, n, from);
  const uint32_t repeats = (end - from + SPC_PORT_SPIN_CYCLES - 1) / SPC_PORT_SPIN_CYCLES;
  audio_trace_on_spc_port_reads(port, apu->inPorts[port], repeats);
  apu->spc->cyclesUsed = SPC_PORT_SPIN_CYCLES;
  run_dsp_frames(apu, start, from, end);
  *done = end;
  *left = from + repeats * SPC_PORT_SPIN_CYCLES - end;
}

// Cycles from the prescalers' present state until the timer's counter leaves
// 0: the prescaler's next tick, then one period per divider step to the match.
static uint32_t cycles_to_count(const ApuTimer* t, int index) {
  const uint32_t untilMatch = static_cast<uint8_t>(t->target - t->divider - 1) + 1u;
  return t->countdown + 1u + ((untilMatch - 1) << kTimerPeriodLog2[index]);
}

// A timer wait repeated over its span, cut at the first lap whose read finds
// the counter past 0 (that lap runs as usual). Reading a 0 counter clears
// nothing, so the laps leave only the wait's register state. The prescalers
// are brought up to `*done` first (`*synced` follows); they stay lazy after.
// False, with nothing run, when the counter is not 0 now.
static bool skip_timer_wait(Apu* apu, uint32_t start, uint64_t start64, uint32_t n, uint32_t* done,
                            uint32_t* left, uint32_t* synced) {
  uint32_t readCycles = 0, lapCycles = 0;
  const int timer = spc_timerWait(apu->spc, &readCycles, &lapCycles);
  if (timer < 0) return false;
  const uint32_t from = *done;
  apu->timerLag = from - *synced;
  timers_sync(apu);
  *synced = from;
  const ApuTimer* t = &apu->timer[timer];
  if (t->counter) return false;
  uint32_t end = wait_span_end(apu, start64, n, from);
  if (t->enabled) {
    const uint32_t laps = (cycles_to_count(t, timer) + lapCycles - 1) / lapCycles;
    if (laps < (end - from + lapCycles - 1) / lapCycles) end = from + laps * lapCycles;
  }
  // The last lap started in the span; its branch ran if it started there too.
  const uint32_t lapStart = from + (end - from - 1) / lapCycles * lapCycles;
  const bool branched = lapStart + readCycles < end;
  spc_timerWaitRan(apu->spc, branched);
  run_dsp_frames(apu, start, from, end);
  *done = end;
  *left = (branched ? lapStart + lapCycles : lapStart + readCycles) - end;
  return true;
}

// Same result as n single cycles. Batches stop at every instruction boundary
// and 32-cycle boundary; the prescalers run lazily (timerLag; n stays below
// 2^31 so the lag cannot overflow). Queued writes are applied at the first
// batch start at or after their due cycle: only an instruction start reads
// the ports, and the writes of a batch are in place before it, before the
// S-DSP frame of that boundary and, as the end of the run shows them, where
// a single-cycle stepper would have applied them.
static void run_chunk(Apu* apu, uint32_t n) {
  // Time is counted in locals and written back at the end; the SPC700 finds
  // the prescalers' lag in timerLag (it may bring them up to date, which
  // clears it), and nothing inside reads the cycle counters.
  const uint32_t start = apu->cycles;
  const uint64_t start64 = apu->cycles64;
  uint32_t left = apu->cpuCyclesLeft;
  uint32_t done = 0, synced = 0;  // cycles run; where the prescalers stand
  int lastPc = -1;  // where the last instruction started: a wait branches back
  do {
    if (apu->queueRead != apu->queueWrite) apply_writes_through(apu, start64 + done);
    if (left == 0) {
      // A branch back to an instruction a wait can start with: perhaps a wait.
      if (apu->spc->pc <= lastPc && spc_mayWait(apu, apu->spc->pc)) {
        const int port = spc_portSpin(apu->spc);
        if (port >= 0) {
          skip_port_spin(apu, port, start, start64, n, &done, &left);
          continue;
        }
        if (skip_timer_wait(apu, start, start64, n, &done, &left, &synced)) continue;
      }
      lastPc = apu->spc->pc;
      apu->timerLag = done - synced;
      left = static_cast<uint32_t>(spc_runOpcode(apu->spc));
      synced = done - apu->timerLag;
    }
    uint32_t phase = (start + done) & 31;
    if (phase == 0) dsp_cycle(apu->dsp);
    uint32_t k = 32 - phase;
    if (left < k) k = left;
    if (n - done < k) k = n - done;
    done += k;
    left -= k;
  } while (done < n);
  apu->cycles = start + n;
  apu->cycles64 = start64 + n;
  apu->cpuCyclesLeft = static_cast<uint8_t>(left);
  apu->timerLag = n - synced;
  // A single-cycle stepper has applied every write due before the end.
  apply_writes_through(apu, apu->cycles64 - 1);
  timers_sync(apu);
}

static void run_cycles(Apu* apu, uint64_t n) {
  while (n > (1u << 30)) {
    run_chunk(apu, 1u << 30);
    n -= 1u << 30;
  }
  if (n) run_chunk(apu, static_cast<uint32_t>(n));
}

void apu_runCycles(Apu* apu, uint32_t n) { run_cycles(apu, n); }

// ---- port queue -------------------------------------------------------------

bool apu_schedulePortWrite(Apu* apu, uint8_t port, uint8_t value, uint64_t guestTime) {
  if (apu->queueWrite - apu->queueRead >= APU_QUEUE_SIZE) return false;
  uint64_t mapped;
  if (apu->scheduleActive && guestTime >= apu->lastGuest) {
    mapped = guestTime + apu->anchorApu - apu->anchorGuest;
    if (mapped < apu->cycles64) {
      apu->anchorGuest = guestTime;
      apu->anchorApu = apu->cycles64;
      mapped = apu->cycles64;
    }
  } else {
    apu->anchorGuest = guestTime;
    apu->anchorApu = apu->cycles64;
    apu->scheduleActive = 1;
    mapped = apu->cycles64;
  }
  uint64_t due = mapped > apu->lastDue ? mapped : apu->lastDue;
  ApuPortWrite* w = &apu->queue[apu->queueWrite & (APU_QUEUE_SIZE - 1)];
  memset(w, 0, sizeof *w);
  w->due = due;
  w->port = port & 3;
  w->value = value;
  apu->queueWrite++;
  apu->lastGuest = guestTime;
  apu->lastDue = due;
  return true;
}

void apu_writePortNow(Apu* apu, uint8_t port, uint8_t value) {
  apu->inPorts[port & 3] = value;
  audio_trace_on_cpu_port_apply(port & 3, value);
}

bool apu_runToGuestCycle(Apu* apu, uint64_t guestTarget, uint64_t budget) {
  if (!apu->scheduleActive || guestTarget < apu->anchorGuest) return true;
  uint64_t target = guestTarget + apu->anchorApu - apu->anchorGuest;
  if (target < apu->lastDue) target = apu->lastDue;
  for (;;) {
    bool empty = apu->queueRead == apu->queueWrite;
    if (empty && apu->cycles64 >= target) return true;
    if (apu->cycles64 < target) {
      if (!budget) return false;
      uint64_t k = target - apu->cycles64;
      if (budget < k) k = budget;
      run_cycles(apu, k);
      budget -= k;
      continue;
    }
    if (apu->queue[apu->queueRead & (APU_QUEUE_SIZE - 1)].due > target) return true;
    if (!budget) return false;
    run_cycles(apu, 1);
    budget--;
  }
}

bool apu_runUntilPortQueueEmpty(Apu* apu, uint64_t budget) {
  while (apu->queueRead != apu->queueWrite) {
    if (!budget) return false;
    uint64_t due = apu->queue[apu->queueRead & (APU_QUEUE_SIZE - 1)].due;
    if (due > apu->cycles64) {
      uint64_t dist = due - apu->cycles64;
      if (dist >= budget) {
        run_cycles(apu, budget);
        return apu->queueRead == apu->queueWrite;
      }
      run_cycles(apu, dist + 1);
      budget -= dist + 1;
    } else {
      run_cycles(apu, 1);
      budget--;
    }
  }
  return true;
}

void apu_clearPortQueue(Apu* apu) { clear_queue(apu); }

uint32_t apu_portQueueDepth(const Apu* apu) { return apu->queueWrite - apu->queueRead; }

static void put_le(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static uint64_t get_le(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

void apu_port_sched_save(const Apu* apu, uint8_t* dst) {
  if (!apu || !dst) return;
  for (int i = 0; i < APU_QUEUE_SIZE; i++) {
    uint8_t* e = dst + 16 * i;
    put_le(e, apu->queue[i].due, 8);
    e[8] = apu->queue[i].port;
    e[9] = apu->queue[i].value;
    memset(e + 10, 0, 6);
  }
  uint8_t* t = dst + 16 * APU_QUEUE_SIZE;
  put_le(t + 0, apu->queueRead, 4);
  put_le(t + 4, apu->queueWrite, 4);
  put_le(t + 8, apu->cycles64, 8);
  put_le(t + 16, apu->anchorGuest, 8);
  put_le(t + 24, apu->anchorApu, 8);
  put_le(t + 32, apu->lastGuest, 8);
  put_le(t + 40, apu->lastDue, 8);
  t[48] = apu->scheduleActive;
}

void apu_port_sched_restore(Apu* apu, const uint8_t* src) {
  if (!apu || !src) return;
  for (int i = 0; i < APU_QUEUE_SIZE; i++) {
    const uint8_t* e = src + 16 * i;
    memset(&apu->queue[i], 0, sizeof apu->queue[i]);
    apu->queue[i].due = get_le(e, 8);
    apu->queue[i].port = e[8] & 3;
    apu->queue[i].value = e[9];
  }
  const uint8_t* t = src + 16 * APU_QUEUE_SIZE;
  apu->queueRead = static_cast<uint32_t>(get_le(t + 0, 4));
  apu->queueWrite = static_cast<uint32_t>(get_le(t + 4, 4));
  apu->cycles64 = get_le(t + 8, 8);
  apu->anchorGuest = get_le(t + 16, 8);
  apu->anchorApu = get_le(t + 24, 8);
  apu->lastGuest = get_le(t + 32, 8);
  apu->lastDue = get_le(t + 40, 8);
  apu->scheduleActive = t[48] ? 1 : 0;
}

// ---- state and upload steps -------------------------------------------------

void apu_saveload(Apu* apu, SaveLoadHandler* h) {
  memset(apu->reserved0, 0, sizeof apu->reserved0);
  memset(apu->reserved1, 0, sizeof apu->reserved1);
  saveload_bytes(h, apu, APU_STATE_SIZE);
  // Keep loaded values inside the ranges the stepper assumes.
  apu->romReadable = apu->romReadable ? 1 : 0;
  for (ApuTimer& t : apu->timer) {
    t.counter &= 15;
    t.enabled = t.enabled ? 1 : 0;
  }
  dsp_saveload(apu->dsp, h);
  spc_saveload(apu->spc, h);
}

bool apu_waitForTransferReady(Apu* apu, uint8_t port, uint8_t value, uint64_t budget) {
  while (!(apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB)) {
    if (apu->inPorts[port & 3] != value) apu_writePortNow(apu, port, value);
    if (!budget) return false;
    apu_cycle(apu);
    budget--;
  }
  return true;
}

bool apu_finishHleTransfer(Apu* apu, uint16_t startAddress, uint64_t budget) {
  apu_writePortNow(apu, 2, static_cast<uint8_t>(startAddress));
  apu_writePortNow(apu, 3, static_cast<uint8_t>(startAddress >> 8));
  apu_writePortNow(apu, 1, 0);
  apu_writePortNow(apu, 0, 0xCC);
  while (apu->outPorts[0] != 0xCC) {
    if (!budget) return false;
    apu_cycle(apu);
    budget--;
  }
  memset(apu->inPorts, 0, sizeof apu->inPorts);
  return true;
}

const char* apu_time_implementation() { return "NATIVE"; }
