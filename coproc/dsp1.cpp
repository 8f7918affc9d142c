// DSP-1 chip: the record's life cycle, the firmware search and its byte
// order, the conversion from master clocks to DSP cycles with the step loop
// and its guard, the host ports, the timing trace and the state block. The
// instruction set is in dsp1_ops.cpp; the high-level commands in
// dsp1_hle.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/dsp1_internal.h"
#include "base/saveload.h"
#include "platform/files.h"

// Loads an 8192-byte image into program and data ROM, then runs it in step with the host:
// dsp1_sync turns elapsed master clocks into a cycle budget and dsp1_run spends it one instruction
// at a time. The host ports exchange bytes with the program through the data register and its
// request flag, and do not advance the chip themselves, so it sees a transfer only in a later run.
// Without firmware the budget is thrown away. The state block is checked before it replaces the
// live state.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the state blocks are copied as little-endian bytes");

static bool trace_on() {
  // The variable is read once, at the first call; changing it later has no effect.
  static const bool on = [] {
    const char* v = getenv("SNESHALCYN_DSP1_TIMING_TRACE");
    return v && v[0] == '1';
  }();
  return on;
}

// ---- Life cycle ---------------------------------------------------------------------

Dsp1* dsp1_create() { return (Dsp1*)calloc(1, sizeof(Dsp1)); }

void dsp1_destroy(Dsp1* c) { free(c); }

// Data RAM, the loaded firmware, the counters and the high-level state are left as they are. Since
// lastClock returns to 0, the next dsp1_sync would convert the whole clock value into cycles
// unless dsp1_set_sync_clock moves it first.
static void reset_core(Dsp1* c) {
  memset(&c->st.reg, 0, sizeof c->st.reg);
  memset(&c->st.fa, 0, sizeof c->st.fa);
  memset(&c->st.fb, 0, sizeof c->st.fb);
  c->st.budget = 0;
  c->st.remainder = 0;
  c->lastClock = 0;
}

void dsp1_reset(Dsp1* c) {
  if (c) reset_core(c);
}

// ---- Firmware -------------------------------------------------------------------------

bool dsp1_load_firmware_file(Dsp1* c, const char* path) {
  if (!c || !path || !*path) return false;
  FILE* f = platform_file_open_regular_note(path, "coproc");
  if (!f) return false;
  uint8_t* img = (uint8_t*)malloc(8193);
  if (!img) {
    fclose(f);
    return false;
  }
  // Asking for one byte more than a valid image tells a larger file from an exact one.
  size_t got = fread(img, 1, 8193, f);
  uint64_t size = got;
  if (got == 8193) {
    // Only the size is wanted from a larger file.
    fseek(f, 0, SEEK_END);
    const long end = ftell(f);
    size = end > 0 ? (uint64_t)end : got;
  }
  const bool readError = ferror(f) != 0;
  fclose(f);
  if (readError) {
    free(img);
    return false;
  }
  if (size != 8192) {
    fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, (unsigned)size);
    free(img);
    return false;
  }
  const uint32_t w = (uint32_t)img[2] << 16 | img[1] << 8 | img[0];
  const uint32_t wb = (uint32_t)img[0] << 16 | img[1] << 8 | img[2];
  // The first word decides the byte order. If it reads as 0x97C000 in one order, that order wins.
  // Otherwise the image counts as reversed only when its first byte is 0xC0 or more and its third
  // is below that; everything else is taken as little-endian.
  const bool little = w == 0x97C000 || (wb != 0x97C000 && ((w >> 22) == 3 || img[0] < 0xC0));
  for (uint32_t i = 0; i < 2048; i++) {
    const uint8_t* b = &img[3 * i];
    c->program[i] = little ? (uint32_t)b[2] << 16 | b[1] << 8 | b[0] : (uint32_t)b[0] << 16 | b[1] << 8 | b[2];
  }
  for (uint32_t i = 0; i < 1024; i++) {
    // The data words follow the 2048 three-byte program words, which end at byte 6144, and share
    // their byte order.
    const uint8_t* b = &img[6144 + 2 * i];
    c->dataRom[i] = little ? (uint16_t)(b[1] << 8 | b[0]) : (uint16_t)(b[0] << 8 | b[1]);
  }
  free(img);
  // The new program starts at PC 0 with no leftover budget.
  reset_core(c);
  c->firmwareLoaded = 1;
  fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, little ? "little-endian" : "reversed");
  return true;
}

bool dsp1_load_firmware(Dsp1* c, const char* romPath) {
  if (!c) return false;
  // Cleared first, so a failed search leaves the chip marked as without firmware even if an
  // earlier load succeeded.
  c->firmwareLoaded = 0;
  c->hleMode = 0;
  fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", dsp1_build_implementation());
  const char* env = getenv("SNESHALCYN_DSP1_ROM");
  if (env && *env && dsp1_load_firmware_file(c, env)) return true;
  static const char* const kNames[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                                       "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};
  for (const char* name : kNames)
    if (dsp1_load_firmware_file(c, name)) return true;
  // Leaves room in the 1024-byte path for the folder, the longest plain name and the terminator.
  if (romPath && strlen(romPath) < 1004) {
    const char* slash = nullptr;
    for (const char* p = romPath; *p; p++)
      if (*p == '/' || *p == '\\') slash = p;
    if (slash) {
      char path[1024];
      const int folder = (int)(slash - romPath + 1);
      for (const char* name : kNames) {
        // Stopping at the first name with a folder relies on the plain names coming first in
        // kNames; a plain name added after them would not be tried here.
        if (strchr(name, '/')) break;  // beside the image: the plain names only
        snprintf(path, sizeof path, "%.*s%s", folder, romPath, name);
        if (dsp1_load_firmware_file(c, path)) return true;
      }
    }
  }
  reset_core(c);
  fprintf(stderr,
          "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set SNESHALCYN_DSP1_ROM or place "
          "dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
  return false;
}

// ---- Timing trace ---------------------------------------------------------------------

static void trace_transfer(Dsp1* c, bool word) {
  if (!trace_on()) return;
  // Each completed transfer opens a new stage, and the mark lets trace_rqm_raised count the
  // instructions run since then.
  c->traceStage++;
  c->traceMark = c->instructions;
  if (word && c->traceInputs < 7) c->traceInput[c->traceInputs++] = c->st.reg.dr;
}

static void trace_rqm_raised(Dsp1* c) {
  const unsigned long long cycles = c->instructions - c->traceMark;
  fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", c->traceCommand, c->traceStage, cycles);
  uint8_t inCount;
  // The command byte is stage 1 and each input word adds one, so a command with two inputs prints
  // its compute line when the request flag rises at stage 3, after the last input.
  if (!dsp1_hle_command_shape(c->traceCommand, &inCount, nullptr) || c->traceStage != inCount + 1) return;
  fprintf(stderr, "[dsp1-compute] command=%02x input=", c->traceCommand);
  for (uint8_t i = 0; i < c->traceInputs; i++) fprintf(stderr, i ? ",%04x" : "%04x", c->traceInput[i]);
  fprintf(stderr, " dsp_cycles=%llu\n", cycles);
}

// ---- Clock ------------------------------------------------------------------------------

static bool rqm_branch(uint32_t w) {
  // Matches a top field of 2 with a nine-bit code of 0xBC or 0xBE. 0x97C000, the word the loader
  // looks for, is one of these, with code 0xBE.
  const uint32_t code = (w >> 13) & 0x1FF;
  return (w >> 22) == 2 && (code == 0xBC || code == 0xBE);
}

void dsp1_run(Dsp1* c, uint64_t limit) {
  // While this is set, dsp1_sync returns at once, so a sync made during a step cannot start a
  // second loop.
  c->inSync = 1;
  uint64_t steps = 0;
  while (c->st.budget > 0) {
    if (++steps > limit) {
      // Static, so the message appears once per process, not once per chip.
      static bool warned = false;
      if (!warned) fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
      warned = true;
      c->st.budget = 0;
      break;
    }
    Dsp1Regs& r = c->st.reg;
    const uint8_t rqmBefore = r.rqm;
    const uint32_t w = c->program[r.pc & 0x7FF];
    // Advanced before the instruction runs, so that a PC the instruction sets itself is not
    // incremented afterwards. The mask wraps at 2048 words.
    r.pc = (r.pc + 1) & 0x7FF;
    dsp1_execute(c, w);
    c->instructions++;
    // The multiplier always reflects the K and L of the previous instruction.
    const int32_t product = (int32_t)(int16_t)r.k * (int16_t)r.l;
    // M takes the signed product from bit 15 up and N the low 15 bits moved up by one, leaving bit
    // 0 clear. K = L = 0x4000 gives M = 0x2000 and N = 0; K = L = 3 gives M = 0 and N = 18.
    r.m = (uint16_t)(product >> 15);
    r.n = (uint16_t)((uint32_t)product << 1);
    if (!rqmBefore && r.rqm && !rqm_branch(w) && trace_on()) trace_rqm_raised(c);
    c->st.budget--;
  }
  c->inSync = 0;
}

void dsp1_sync(Dsp1* c, uint64_t target) {
  if (!c || c->inSync) return;
  // A clock that stands still or goes back earns no cycles; the chip just adopts it as its new
  // reference.
  if (target <= c->lastClock) {
    c->lastClock = target;
    return;
  }
  // The 128-bit product cannot overflow, and the remainder carries the fraction into the next call
  // so that no time is lost. With made-up rates of 3 to 8, five clocks give 15: one cycle,
  // remainder 7. Five more give 22: two cycles, remainder 6.
  const unsigned __int128 total = (unsigned __int128)(target - c->lastClock) * kDsp1Hz + c->st.remainder;
  c->lastClock = target;
  c->st.budget += (int64_t)(total / kDsp1MasterHz);
  c->st.remainder = (uint32_t)(total % kDsp1MasterHz);
  if (c->st.budget <= 0) return;
  if (!c->firmwareLoaded) {
    if (c->missingWarnings++ == 0)
      fprintf(stderr,
              "[dsp1] firmware missing; DSP-1 will not execute. Set SNESHALCYN_DSP1_ROM or place dsp1b.rom/dsp1.rom "
              "nearby.\n");
    // Dropped so that no backlog builds up to be run at once when firmware is loaded later.
    c->st.budget = 0;
    return;
  }
  dsp1_run(c, (uint64_t)c->st.budget + 4096);
}

// Moves the reference clock without running anything; budget and remainder stay.
void dsp1_set_sync_clock(Dsp1* c, uint64_t target) {
  if (c) c->lastClock = target;
}

// ---- Host ports ----------------------------------------------------------------------------

uint8_t dsp1_read(Dsp1* c, uint8_t port) {
  if (!c) return 0;
  c->hostReads++;
  Dsp1Regs& r = c->st.reg;
  // Odd ports give the high byte of the status word and leave the handshake untouched, so the host
  // can poll them freely.
  if (port & 1) return (uint8_t)(dsp1_status_pack(c) >> 8);
  if (r.drc) {
    r.rqm = 0;
    return (uint8_t)r.dr;
  }
  // In 16-bit mode the low byte goes first and DRS remembers that the high byte is due. Only the
  // second read clears RQM: with DR = 0x1234 the host gets 0x34, then 0x12. Writes use the same
  // flag, so a half-finished read would make the next write count as a high byte.
  if (!r.drs) {
    r.drs = 1;
    return (uint8_t)r.dr;
  }
  r.drs = 0;
  r.rqm = 0;
  trace_transfer(c, false);
  return (uint8_t)(r.dr >> 8);
}

void dsp1_write(Dsp1* c, uint8_t port, uint8_t v) {
  if (!c || (port & 1)) return;
  c->hostWrites++;
  Dsp1Regs& r = c->st.reg;
  if (r.drc) {
    // In 8-bit mode, a byte sent while the chip is requesting data counts as the start of a
    // command and restarts the trace.
    if (r.rqm) {
      c->commandStarts[v]++;
      c->traceCommand = v;
      c->traceStage = 0;
      c->traceInputs = 0;
    }
    r.rqm = 0;
    r.dr = (uint16_t)((r.dr & 0xFF00) | v);
    trace_transfer(c, false);
    return;
  }
  if (!r.drs) {
    r.dr = (uint16_t)((r.dr & 0xFF00) | v);
    r.drs = 1;
    return;
  }
  // The second byte completes the word; only now is RQM cleared, telling the program that the data
  // has arrived.
  r.dr = (uint16_t)((r.dr & 0x00FF) | (v << 8));
  r.drs = 0;
  r.rqm = 0;
  trace_transfer(c, true);
}

// ---- Queries ------------------------------------------------------------------------------------

const char* dsp1_build_implementation() { return "LLE"; }
int dsp1_firmware_loaded(const Dsp1* c) { return c && c->firmwareLoaded; }
int dsp1_hle_active(const Dsp1* c) { return c && c->hleMode; }
uint64_t dsp1_instructions_executed(const Dsp1* c) { return c ? c->instructions : 0; }
uint64_t dsp1_host_reads(const Dsp1* c) { return c ? c->hostReads : 0; }
uint64_t dsp1_host_writes(const Dsp1* c) { return c ? c->hostWrites : 0; }
uint64_t dsp1_command_count(const Dsp1* c, uint8_t command) { return c ? c->commandStarts[command] : 0; }
int dsp1_hle_failed(const Dsp1* c) { return c && c->st.hle.phase == 3; }
uint8_t dsp1_hle_failed_command(const Dsp1* c) { return c ? c->st.hle.failedCommand : 0; }

uint8_t dsp1_read_data_ram(const Dsp1* c, uint16_t address) {
  if (!c) return 0;
  // Byte addresses wrap at 512, and odd ones pick the high byte: 0x203 is the high byte of word 1.
  const uint16_t w = c->st.ram[(address >> 1) & 0xFF];
  return (uint8_t)((address & 1) ? w >> 8 : w);
}

void dsp1_write_data_ram(Dsp1* c, uint16_t address, uint8_t value) {
  if (!c) return;
  uint16_t& w = c->st.ram[(address >> 1) & 0xFF];
  w = (address & 1) ? (uint16_t)((w & 0x00FF) | value << 8) : (uint16_t)((w & 0xFF00) | value);
}

// ---- State block ----------------------------------------------------------------------------------

static bool flag_ok(uint8_t v) { return v <= 1; }

// Pointers past their memories, a stack pointer past the stack, a remainder
// that breaks the clock conversion or a high-level phase or count outside its
// table would index outside the chip's arrays, so such a block is refused.
static bool state_valid(const Dsp1Saved& s) {
  const Dsp1Regs& r = s.reg;
  if (r.pc > 0x7FF || r.rp > 0x3FF || r.dp > 0xFF || r.sp > 15) return false;
  const uint8_t flags[] = {r.p0,   r.p1,   r.ei,  r.sic,   r.soc,   r.drc,  r.dma,  r.drs,  r.usf0,
                           r.usf1, r.rqm,  r.siack, r.soack, s.fa.ov0, s.fa.ov1, s.fa.z, s.fa.c, s.fa.s0,
                           s.fa.s1, s.fb.ov0, s.fb.ov1, s.fb.z, s.fb.c, s.fb.s0, s.fb.s1};
  for (uint8_t f : flags)
    if (!flag_ok(f)) return false;
  // dsp1_sync leaves a remainder below the divisor, so a larger one cannot come from a running
  // chip.
  if (s.remainder >= kDsp1MasterHz) return false;
  const Dsp1HleState& h = s.hle;
  return h.phase <= 3 && h.inCount <= 7 && h.outCount <= 4 && h.inIndex <= 14 && h.outIndex <= 8 &&
         flag_ok(h.writeDuringOutput) && flag_ok(h.accessed) && flag_ok(h.projection.valid);
}

void dsp1_saveload(Dsp1* c, SaveLoadHandler* h) {
  if (!c || !h) return;
  // The handler works on a copy, so a refused block leaves the live chip as it was. lastClock is
  // not part of st, so a load does not restore it.
  Dsp1Saved block;
  memcpy(&block, &c->st, sizeof block);
  uint8_t* at = reinterpret_cast<uint8_t*>(&block);
  // The sizes fix the stream order and add up to 716 bytes; changing one changes the saved format.
  static const size_t kBlocks[] = {512, 76, 6, 6, 8, 4, 104};
  for (size_t n : kBlocks) {
    saveload_bytes(h, at, n);
    at += n;
  }
  if (state_valid(block))
    memcpy(&c->st, &block, sizeof block);
  else
    RtlStateStreamFail(h);
}
