// Spin detection and clock fast-forward: the checks the run core applies
// before each instruction to recognise wait loops and either end the slice
// early or advance the guest clock in one move with the exact cost the loop
// would have spent. Quiescent runs: the $D9 wait loop, the vblank poll
// fast-forward and the step-history detector. Yield-PC runs (and plain runs
// nested in one): the poll gate, the yield flag and the nested hand-off.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "runtime/interp/interp_diag.h"
#include "runtime/interp/interp_spin_step.h"
#include "base/util.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/snes.h"

// Each check looks at the state before an instruction and answers whether to run it, stop the
// slice or go on after a skipped wait. The history search compares registers and memory epochs
// with earlier steps: a repeat with no new reads ends the slice, while a stable idle poll under a
// deadline has its recorded costs replayed. The yield checks compare revisits of a loop head and
// then test the scheduler's yield address and flag. A stop leaves through sched_stop_at, through
// cooperative_yield or by syncing the registers directly, and the environment switches are read
// once and kept.
static int s_no_d9 = -1, s_no_vff = -1, s_vff_log = -1, s_no_pollgate = -1, s_yield_diag = -1;
static int s_d9_code = -1;  // 1 when $C0:84B2 holds LDA $D9; BEQ $84B2 (read once)

static int env_flag_on(const char* name) { return SwitchTextOn(getenv(name)) ? 1 : 0; }

static inline uint32_t pc_of(const Interp816State* st) { return static_cast<uint32_t>(st->regPB) << 16 | st->regPC; }

// Marks the slots unused instead of wiping them, so their old register words stay behind and must
// not be read without checking the mark. The bucket masks and the key filter have to be cleared
// with them, since they point at slots.
void spin_history_clear(SpinHistory* h) {
  for (auto& s : h->slot) {
    s.used = 0;
    s.bucket = kSpinNoBucket;
  }
  memset(h->bucket_mask, 0, sizeof h->bucket_mask);
  h->key_filter = 0;
  h->short_indexed = 0;
  for (auto& g : h->gate) g.used = 0;
  h->gate_next = 0;
}

// The 24-bit PC of a captured state (PB and PC lie in the second word).
static uint32_t slot_pc(const SpinSlot* s) {
  // Reads the raw register image, so it depends on the field offsets in Interp816State and on a
  // little-endian host: the low byte of the PC comes first.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(s->regs);
  enum : size_t {
    kPcAt = offsetof(Interp816State, regPC) - kSpinRegImageAt,
    kPbAt = offsetof(Interp816State, regPB) - kSpinRegImageAt,
  };
  return static_cast<uint32_t>(b[kPbAt]) << 16 | static_cast<uint32_t>(b[kPcAt + 1]) << 8 | b[kPcAt];
}

static uint8_t slot_flag_i(const SpinSlot* s) { return reinterpret_cast<const uint8_t*>(s->regs)[kSpinFlagIAt]; }

// The last word is masked because the image ends inside it; the bits outside the mask are not part
// of the compared state.
static bool same_state(const SpinSlot* a, const SpinSlot* b) {
  return a->regs[0] == b->regs[0] && a->regs[1] == b->regs[1] && ((a->regs[2] ^ b->regs[2]) & kSpinLastWordMask) == 0;
}

// The top six bits give a bucket from 0 to 63. The hash covers the registers and the write and
// idle epochs, which must match exactly. The read and volatile epochs are left out, because the
// search still has to find candidates that differ in them.
static uint8_t state_bucket(const SpinSlot* s) {
  const uint64_t h = s->regs[0] * 0x9E3779B97F4A7C15ull ^ s->regs[1] * 0xC2B2AE3D27D4EB4Full ^
                     (s->regs[2] & kSpinLastWordMask) * 0x165667B19E3779F9ull ^
                     (s->write_epoch ^ s->idle_live_epoch << 32) * 0x27D4EB2F165667C5ull;
  return static_cast<uint8_t>(h >> 58);
}

// Books a skipped instruction as if it had run. The instruction clock is moved too, so the next
// one is timed from here, and the machine is synced so that interrupts falling due become visible.
static void charge(CpuState* cpu, uint32_t cycles, uint64_t master) {
  cpu->cycles += cycles;
  cpu->master_clock += master;
  cpu->insn_master_clock = cpu->master_clock;
  bridge_sync_machine(cpu);
}

// ------------------------------------------------- 1. the $D9 wait loop

static bool d9_code_present(CpuState* cpu) {
  // Reads the four bytes over the bus once and keeps the answer for the life of the process.
  if (s_d9_code < 0) {
    const uint8_t b0 = bridge_bus_read(cpu, 0xC084B2), b1 = bridge_bus_read(cpu, 0xC084B3);
    const uint8_t b2 = bridge_bus_read(cpu, 0xC084B4), b3 = bridge_bus_read(cpu, 0xC084B5);
    s_d9_code = (b0 == 0xA5 && b1 == 0xD9 && b2 == 0xF0 && b3 == 0xFC) ? 1 : 0;
  }
  return s_d9_code == 1;
}

// Returns SPIN_STOP, SPIN_CONTINUE_AT_CAP_CHECK (left the loop) or SPIN_NONE.
// The loop itself and the fast-forward are rare: out of line, so that the
// per-step path below keeps few registers.
SpinResult spin_d9(SpinRun* run) {
  Interp816State* st = run->st;
  CpuState* cpu = run->cpu;
  snes_beam_settle();  // the wait reads the beam
  if (st->regPB != 0xC0 || (st->regPC != 0x84B2 && st->regPC != 0x84B4)) return SPIN_NONE;
  if (s_no_d9 < 0) s_no_d9 = env_flag_on("SNESHALCYN_NO_D9FF");
  // The shortcut reads g_ram[$D9] as one byte, which matches the guest's load only with an 8-bit
  // accumulator and direct page 0. Interrupts must be enabled, since the IRQ is one of the ways
  // out of the wait.
  if (s_no_d9 || !g_snes || st->flagI || s_interp_bus_timing_active || !st->flagM || st->flagE || st->regD != 0)
    return SPIN_NONE;
  if (!g_snes->vIrqEnabled || g_snes->vTimer != 216 || !d9_code_present(cpu)) return SPIN_NONE;
  auto stop_check = [&]() -> bool {
    if (!st->flagI && g_snes->irqFlag) {
      sched_stop_at(st, cpu, RS_D9_IRQ);
      return true;
    }
    if (s_lle_master_deadline && cpu->master_clock >= s_lle_master_deadline) {
      sched_stop_at(st, cpu, RS_D9_DEADLINE);
      return true;
    }
    return false;
  };
  for (;;) {
    // Tested before each of the two instructions, so a stop always falls on an instruction
    // boundary, with the PC at the load or at the branch.
    if (stop_check()) return SPIN_STOP;
    if (st->regPC == 0x84B4) {
      if (st->flagZ) {
        charge(cpu, 3, 18);
        st->regPC = 0x84B2;
        continue;
      }
      charge(cpu, 2, 12);
      st->regPC = 0x84B6;
      return SPIN_CONTINUE_AT_CAP_CHECK;
    }
    charge(cpu, 3, 18);  // LDA $D9
    const uint8_t v = g_ram[0xD9];
    // An 8-bit load leaves the high half of the accumulator as it was.
    st->regA = static_cast<uint16_t>((st->regA & 0xFF00) | v);
    st->flagZ = v == 0;
    st->flagN = v >> 7;
    st->regPC = 0x84B4;
    if (stop_check()) return SPIN_STOP;
    if (v) {
      charge(cpu, 2, 12);
      st->regPC = 0x84B6;
      return SPIN_CONTINUE_AT_CAP_CHECK;
    }
    // The branch is taken and the loop starts over. A full idle round thus costs 6 cycles and 36
    // master clocks.
    charge(cpu, 3, 18);
    st->regPC = 0x84B2;
  }
}

// ----------------------------------------------- 2. vblank poll fast-forward

static bool vff_loop_head(uint32_t pc) {
  for (uint32_t h : kSpinVffHeads)
    if (h == pc) return true;
  return false;
}

// At most 64 parts of up to 188220 clocks each are booked and flushed one by one, so the pending
// amount does not grow by the whole skip at once. A skip of 200000 becomes 188220 and 11780.
static void flush_pending_chunks(CpuState* cpu, uint64_t d) {
  // Pays the skipped time to the APU in bounded chunks.
  for (int chunk = 0; chunk < 64 && d > 0; chunk++) {
    const uint64_t part = d < 188220 ? d : 188220;
    s_apu_pending_master += part;
    d -= part;
    bridge_apu_flush(cpu);
  }
}

void spin_vff(SpinRun* run) {
  Interp816State* st = run->st;
  CpuState* cpu = run->cpu;
  snes_beam_settle();  // the fast-forward reads the beam
  // With a deadline set, waiting is left to the history search, which stops at the deadline; this
  // skip does not look at one.
  if (!g_snes || st->flagI || s_lle_master_deadline) return;
  const uint32_t pc = pc_of(st);
  if ((pc >> 16) < 0xC0 || (pc >> 16) > 0xCC || !vff_loop_head(pc)) return;
  if (s_no_vff < 0) s_no_vff = env_flag_on("SNESHALCYN_NO_VBLANK_FF");
  if (s_vff_log < 0) s_vff_log = env_flag_on("SNESHALCYN_VFF_LOG");
  if (s_no_vff) return;
  const uint64_t m = cpu->master_clock;
  const uint64_t intra = m % kClocksPerFrame;
  const unsigned v = g_snes->vPos;
  if (s_vff_log)
    fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
            snes_frame_counter, pc, static_cast<unsigned long long>(m), static_cast<unsigned long long>(intra), v,
            g_snes->hPos, static_cast<unsigned long long>(g_snes->masterClock),
            static_cast<unsigned long long>(s_apu_pending_master));
  if (snes_frame_counter <= 10 || g_snes->hIrqEnabled) return;
  // The address list alone is not enough: the bytes must really be a load of $4212, absolute or
  // long, followed by a branch back on its top bit, the vblank flag.
  const uint8_t b0 = cpu_read8(cpu, st->regPB, st->regPC);
  const uint8_t b1 = cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 1));
  const uint8_t b2 = cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 2));
  uint64_t q;
  uint16_t branch_at;
  if (b0 == 0xAD && b1 == 0x12 && b2 == 0x42) {
    // The master clocks of one round: 7 cycles of 6 for the absolute load and a taken branch, 8
    // cycles for the long form below.
    q = 42;
    branch_at = static_cast<uint16_t>(st->regPC + 3);
  } else if (b0 == 0xAF && b1 == 0x12 && b2 == 0x42 && cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 3)) == 0x00) {
    q = 48;
    branch_at = static_cast<uint16_t>(st->regPC + 4);
  } else {
    return;
  }
  const uint8_t br = cpu_read8(cpu, st->regPB, branch_at);
  uint64_t d = 0;
  const uint32_t vt = g_snes->vTimer;
  if (br == 0x10 && v >= 1 && v <= 224) {
    if (g_snes->vIrqEnabled && v < vt && vt <= 224) {
      // BPL waits for vblank to begin, but a vertical IRQ comes first. The skip ends before the
      // IRQ line, so the interrupt is taken in normal stepping. With 100 clocks to the line and q
      // = 42, 99 rounds down to 84.
      const uint64_t at = static_cast<uint64_t>(vt) * kClocksPerLine;
      if (intra < at && at - intra - 1 >= q) d = at - intra - 1;
    } else if (kVblankStartClock > intra && kVblankStartClock - intra >= q) {
      // Rounds up to the first poll at or after the start of vblank. With 100 clocks left and q =
      // 42, 99 + 42 = 141 becomes 126, or three rounds.
      d = kVblankStartClock - 1 - intra + q;
    }
  } else if (br == 0x30 && v >= 225 && v <= 261) {
    if (!g_snes->vIrqEnabled || vt < v || vt > 261) {
      const uint64_t left = kClocksPerFrame - intra;
      if (left >= q) d = left;
    }
  }
  // Only whole rounds are skipped, so the PC may stay at the loop head and the next poll falls
  // where stepping would have put it.
  d -= d % q;
  if (d == 0) return;
  if (s_vff_log)
    fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n", snes_frame_counter, pc,
            static_cast<unsigned long long>(m), v, g_snes->hPos, static_cast<unsigned long long>(d),
            static_cast<unsigned long long>(m + d), static_cast<unsigned long long>(d / q));
  flush_pending_chunks(cpu, d);
  cpu->master_clock = m + d;
  snes_sync_master_clock(g_snes, cpu->master_clock);
}

// --------------------------------------------- 3. the step-history detector

static bool hdma_aims_at_wram_port() {
  if (!g_snes || !g_snes->dma) return false;
  // Such a transfer can change work RAM behind the loop's back. One HDMA unit touches up to four
  // registers from its base, so $7D is the lowest base that can reach $2180: $7D + 3 = $80.
  for (const DmaChannel& c : g_snes->dma->channels)
    if (c.hdmaActive && !c.terminated && c.bAdr >= 0x7D && c.bAdr <= 0x83) return true;
  return false;
}

static bool replay_allowed(SpinRun* run, const SpinSlot* cand, int32_t loop_len) {
  const Interp816State* st = run->st;
  // A replay needs a deadline to run up to. Loops are limited to 32 steps, half of the 64-slot
  // ring, so the whole loop is still recorded.
  if (!s_lle_master_deadline || loop_len < 1 || loop_len > 32 || !g_snes) return false;
  if (!(st->flagI || (!g_snes->hIrqEnabled && !g_snes->vIrqEnabled))) return false;
  const Cart* c = g_snes->cart;
  // These cartridges carry processors that run beside the CPU and could end the wait at a moment
  // the recorded steps do not show.
  if (c && (c->superfx || c->cx4 || c->sa1)) return false;
  if (hdma_aims_at_wram_port()) return false;
  bool poll_seen = false;
  for (int32_t k = 0; k < loop_len; k++) {
    const SpinSlot& s = run->hist->slot[(cand->step + k) & 63];
    if (bridge_pc_is_idle_poll(slot_pc(&s))) poll_seen = true;
    if (!slot_flag_i(&s) && (g_snes->hIrqEnabled || g_snes->vIrqEnabled)) return false;
  }
  return poll_seen;
}

static void load_slot_state(Interp816State* st, const SpinSlot* s) {
  memcpy(reinterpret_cast<uint8_t*>(st) + kSpinRegImageAt, s->regs, kSpinRegImageLen);
}

// Replays the loop's recorded costs up to the deadline; SPIN_STOP or SPIN_CAP.
__attribute__((noinline)) static SpinResult replay_loop(SpinRun* run, const SpinSlot* cand, int32_t loop_len, int32_t step) {
  CpuState* cpu = run->cpu;
  const uint64_t threshold = bridge_apu_flush_threshold();
  const bool accumulate = bridge_apu_accumulates();
  const int32_t base = cand->step;
  int32_t k = 0;
  // One recorded step is paid at a time, not a whole round, so the replay stops at the same
  // instruction as stepping would. The refresh charge is also made per step because it depends on
  // the clock reached.
  while (step + k < run->step_cap && cpu->master_clock < s_lle_master_deadline) {
    const SpinSlotTail& s = run->hist->tail[(base + (k % loop_len)) & 63];
    g_interp_bridge_steps++;
    cpu->cycles += s.cycles;
    cpu->master_clock += s.master_delta;
    snes_refresh_charge();
    cpu->open_bus = s.open_bus;
    if (accumulate) {
      s_apu_pending_master += s.master_delta;
      if (s_apu_pending_master >= threshold) {
        snes_sync_master_clock(g_snes, cpu->master_clock);
        bridge_apu_flush_periodic(cpu);
      }
    }
    k++;
  }
  // The registers are those recorded before the step that comes next. With base 40, a loop of 3
  // and k = 7, slot 41 is loaded, as 7 % 3 = 1.
  const SpinSlot& reached = run->hist->slot[(base + (k % loop_len)) & 63];
  load_slot_state(run->st, &reached);
  cpu->insn_master_clock = cpu->master_clock;
  bridge_sync_machine(cpu);
  if (cpu->master_clock >= s_lle_master_deadline) {
    sched_stop_at(run->st, cpu, RS_DEADLINE);
    return SPIN_STOP;
  }
  return SPIN_CAP;
}

static void index_slot(SpinHistory* h, int i) {
  SpinSlot& s = h->slot[i];
  s.bucket = state_bucket(&s);
  h->bucket_mask[s.bucket] |= 1ull << i;
}

// The steps that may have a candidate: the search, then the record.
SpinResult spin_history_search(SpinRun* run, int32_t step) {
  SpinHistory* h = run->hist;
  SpinSlot cur;  // only the compared fields
  spin_capture_state(&cur, run->st);
  spin_capture_epochs(&cur);
  uint8_t bucket = kSpinNoBucket;
  uint64_t mask;
  // In a short run, comparing the PC word of each slot costs less than keeping the hash index.
  // Once the run is longer, the early slots are indexed in one go and lookups use the buckets.
  if (step <= kSpinShortCount) {
    mask = 0;  // slots 1 .. step - 1 whose PC word matches, in slot order
    for (int32_t k = 1; k < step; k++) mask |= static_cast<uint64_t>(h->slot[k].regs[1] == cur.regs[1]) << k;
    h->key_filter |= spin_key_bit(cur.regs[1]);
  } else {
    if (!h->short_indexed) {
      for (int32_t k = 1; k <= kSpinShortCount; k++)
        if (h->slot[k].used && h->slot[k].bucket == kSpinNoBucket) index_slot(h, k);
      h->short_indexed = 1;
    }
    bucket = state_bucket(&cur);
    mask = h->bucket_mask[bucket];
  }
  uint32_t repeat = 0, stable = 0;
  bool stable_branch_taken = false;
  while (mask) {
    const int i = __builtin_ctzll(mask);
    mask &= mask - 1;
    const SpinSlot& c = h->slot[i];
    // A slot that left this bucket since (short counts: every slot scanned).
    if (bucket != kSpinNoBucket && c.bucket != bucket) continue;
    if (c.regs[1] != cur.regs[1]) continue;  // holds the PC: most candidates fail here
    if (c.step == 0 || c.step >= step || step - c.step > 256) continue;
    if (c.write_epoch != cur.write_epoch || c.idle_live_epoch != cur.idle_live_epoch || !same_state(&c, &cur))
      continue;
    const SpinSlotTail& ct = h->tail[i];
    // The looser match: ordinary reads may have happened, but volatile ones may not. It is used
    // once per search, on the first such candidate, and replays when that candidate had itself
    // matched an earlier one.
    if (s_idle_poll_count > 0 && !stable_branch_taken && c.volatile_epoch == cur.volatile_epoch) {
      stable_branch_taken = true;
      stable = ct.stable + 1;
      if (ct.stable >= 1 && replay_allowed(run, &c, step - c.step)) return replay_loop(run, &c, step - c.step, step);
    }
    // The strict match: no read was counted since the same state was last seen, so nothing from
    // outside can change the outcome. A candidate that was already a repeat ends the slice; a
    // first repeat is just recorded.
    if (c.read_epoch == cur.read_epoch) {
      if (ct.repeat >= 1) {
        s_lle_quiescent_yield = 1;
        sched_stop_at(run->st, run->cpu, RS_QUIESCENT);
        return SPIN_STOP;
      }
      repeat = ct.repeat + 1;
      break;
    }
  }
  spin_record_slot(h, run->st, step, bucket, repeat, stable);
  return SPIN_NONE;
}

// ------------------------------------------- 4-7. yield-PC run checks

static SpinResult cooperative_yield(SpinRun* run, uint8_t site, uint32_t pc) {
  Interp816State* st = run->st;
  // A scheduled run stores where to resume. A plain run nested in it arms an unwind for the run
  // one level out: at depth 3 it names owner 2, and the bounce made at depth 2 takes it up.
  if (run->yield_run) {
    interp_resume_note(s_lle_resume_pc24, pc, st->regS, site, RK_SET);
    s_lle_resume_pc24 = pc;
  } else {
    const uint32_t from = s_lle_unwind_active ? s_lle_unwind_pc24 : 0;
    s_lle_unwind_active = 1;
    s_lle_unwind_pc24 = pc;
    s_lle_unwind_owner_depth = s_interp_bridge_depth - 1;
    s_lle_unwind_is_deadline = 0;
    interp_resume_note(from, pc, st->regS, site, RK_UNWIND_ARM);
  }
  st->regPB = static_cast<uint8_t>(pc >> 16);
  st->regPC = static_cast<uint16_t>(pc);
  sync_interp_to_cpu(st, run->cpu);
  bridge_apu_flush(run->cpu);
  return SPIN_STOP;
}

static SpinResult poll_gate(SpinRun* run, int32_t step, int64_t total) {
  if (s_no_pollgate < 0) s_no_pollgate = env_flag_on("SNESHALCYN_NO_POLLGATE");
  if (s_no_pollgate) return SPIN_NONE;
  Interp816State* st = run->st;
  CpuState* cpu = run->cpu;
  SpinHistory* h = run->hist;
  const uint32_t pc = pc_of(st);
  // The probe of the opcode is not a guest read. The epoch is put back so that it does not make
  // the poll below look as if it had new input.
  const uint64_t vol = s_interp_volatile_read_epoch;
  const uint8_t op = bridge_bus_read(cpu, pc);
  s_interp_volatile_read_epoch = vol;
  const uint32_t prev = *run->last_pc;
  // A short jump back in the same bank marks a loop head: from $C01020 to $C01000 is 32 bytes and
  // counts, more than 64 does not.
  if (total > 0 && (prev >> 16) == (pc >> 16) && prev > pc && prev - pc <= 64) {
    SpinSlot cur{};
    spin_capture_state(&cur, st);
    spin_capture_epochs(&cur);
    cur.step = step;
    cur.used = 1;
    SpinSlot* slot = nullptr;
    for (auto& g : h->gate)
      if (g.used && slot_pc(&g) == pc) slot = &g;
    // Coming back to the head with the same registers, no writes and no volatile reads since means
    // that another round would change nothing, so the run yields.
    if (slot && step - slot->step <= 256 && step >= slot->step && same_state(slot, &cur) &&
        slot->write_epoch == cur.write_epoch && slot->volatile_epoch == cur.volatile_epoch)
      return cooperative_yield(run, RS_STABLE_POLL, pc);
    // A head already known keeps its slot and is refreshed below; a new one replaces the four
    // slots in turn.
    if (!slot) slot = &h->gate[h->gate_next++ & 3];
    *slot = cur;
  }
  // Matches a taken BEQ behind LDA $4218, BNE +5, LDA $4219, the wait for a joypad press. It
  // yields at the branch target instead of the branch, so the pads are read again on resume. With
  // the BEQ at $8008 and a displacement of -10, that is $8000.
  if (op == 0xF0 && st->flagZ) {
    static const uint8_t kWait[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
    bool match = true;
    for (int i = 0; i < 8 && match; i++)
      match = cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC - 8 + i)) == kWait[i];
    const int8_t disp = static_cast<int8_t>(cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 1)));
    if (match && disp < 0) {
      const uint32_t target = (pc & 0xFF0000) | static_cast<uint16_t>(st->regPC + 2 + disp);
      return cooperative_yield(run, RS_JOYPAD_WAIT, target);
    }
  }
  return SPIN_NONE;
}

SpinResult spin_yield_checks(SpinRun* run, int32_t step, int64_t total) {
  Interp816State* st = run->st;
  CpuState* cpu = run->cpu;
  // The poll gate comes first and applies at any address, so a run without a yield address can
  // still give way in a polling loop.
  if (poll_gate(run, step, total) == SPIN_STOP) return SPIN_STOP;
  if (s_sched_yield_pc <= 0) return SPIN_NONE;
  const uint32_t pc = pc_of(st);
  if ((pc & 0x7FFFFF) != (static_cast<uint32_t>(s_sched_yield_pc) & 0x7FFFFF)) return SPIN_NONE;
  const uint16_t fa = s_sched_yield_flag_addr;
  const uint8_t flag = cpu_read8(cpu, 0x00, fa);
  if (run->yield_run) {
    if (flag == s_sched_yield_flag_value) {
      sched_stop_at(st, cpu, RS_YIELD_FLAG);
      return SPIN_STOP;
    }
    if (s_yield_diag < 0) s_yield_diag = getenv("SNESHALCYN_YIELD_DIAG") ? 1 : 0;  // on when set, as the other diagnostics
    static int diag_count = 0;
    if (s_yield_diag && total > 16 && diag_count < 64) {
      diag_count++;
      fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n", pc,
              flag, s_sched_yield_flag_value, st->flagM, st->flagX, st->regDB, st->regS, st->regA, st->flagZ);
    }
    // Recognises LDA flag; BNE back to the load: the branch ends five bytes after the head, and
    // $FB is -5.
    const bool wait_form = cpu_read8(cpu, st->regPB, st->regPC) == 0xAD &&
                           cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 1)) == (fa & 0xFF) &&
                           cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 2)) == (fa >> 8) &&
                           cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 3)) == 0xD0 &&
                           cpu_read8(cpu, st->regPB, static_cast<uint16_t>(st->regPC + 4)) == 0xFB;
    // The accumulator is set to 8 bits, so the load takes a single flag byte, and the data bank is
    // set to the program bank. The run ends here only once total has passed 16.
    if (wait_form) {
      st->flagM = 1;
      st->regDB = st->regPB;
      if (total > 16) {
        sync_interp_to_cpu(st, cpu);
        return SPIN_STOP;
      }
    }
    return SPIN_NONE;
  }
  // A plain run nested in a scheduled one cannot end the slice itself. When the flag matches, it
  // arms an unwind for the run one level out and leaves the PC on the yield address, so the outer
  // run goes on from there.
  if (s_interp_bridge_depth >= 2 && s_lle_sched_depth > 0 && flag == s_sched_yield_flag_value) {
    s_lle_unwind_active = 1;
    s_lle_unwind_pc24 = pc;
    s_lle_unwind_owner_depth = s_interp_bridge_depth - 1;
    s_lle_unwind_is_deadline = 0;
    interp_resume_note(0, pc, st->regS, RS_NESTED_HANDOFF, RK_UNWIND_ARM);
    interp_diag_ibr_handoff(pc, st->regS, flag, s_lle_unwind_owner_depth);
    sync_interp_to_cpu(st, cpu);
    return SPIN_STOP;
  }
  return SPIN_NONE;
}
