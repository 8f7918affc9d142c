// The bridge's bus callbacks (per-access clock charge, APU catch-up before
// port accesses, progress epochs and the 64-slot dynamic-value cache), the
// pre-opcode hook table, the idle-poll list and the register copies between
// the interpreter and CpuState. The run core is interp_sched.cpp.
#include <cstdio>
#include <cstdlib>

#include "runtime/rtl_host.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_wlog.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "runtime/interp/interp_diag.h"
#include "runtime/rtl_apu.h"
#include "runtime/rtl_frame.h"
#include "runtime/interp/tier2_capture.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/snes.h"

int32_t s_interp_bus_timing_active = 0;
uint32_t s_interp_bus_cycles = 0;
uint64_t s_interp_bus_master = 0;
uint64_t g_interp_bridge_write_epoch = 0;
uint64_t s_interp_continuous_read_epoch = 0;
uint64_t s_interp_idle_live_epoch = 0;
uint64_t s_interp_volatile_read_epoch = 0;
uint64_t s_interp_dynamic_progress_epoch = 0;
BridgeDynSlot s_bridge_dynamic_values[64];
uint64_t s_apu_pending_master = 0;
int32_t s_idle_poll_now = 0;
uint32_t s_idle_poll_pcs[8];
int32_t s_idle_poll_count = 0;

struct PreOpcodeHook {
  uint32_t pc;  // 23 bits: the bank's bit 7 is ignored
  PreOpcodeHookFn fn;
};
enum { kHookCap = 256 };
static PreOpcodeHook s_pre_opcode_hooks[kHookCap];
int32_t s_pre_opcode_hook_count = 0;
uint8_t g_interp_rare_features = 0;

void interp_bridge_rare_features_changed() {
  g_interp_rare_features = (s_guest_scope_active | g_interp_diag_step | g_tier2_capture_active) != 0 ||
                           s_pre_opcode_hook_count != 0 || s_idle_poll_count != 0;
}
static int32_t s_pre_opcode_redirect_valid = 0;
static uint32_t s_pre_opcode_redirect_pc24 = 0;

// Environment switches, read once (-1 = unread).
static int s_regwrite_diag = -1, s_apu_port_diag = -1, s_noapu = -1;
static int64_t s_flush_thresh = -1;

static int env_set(const char* name) {
  const char* v = getenv(name);
  return v != nullptr ? 1 : 0;
}

uint64_t bridge_apu_flush_threshold() {
  if (s_flush_thresh < 0) {
    const char* v = getenv("SNESHALCYN_LLE_APU_FLUSH_THRESH");
    long long t = 1024;
    if (v && *v) t = strtoll(v, nullptr, 0);
    s_flush_thresh = t < 0 ? 0 : t;
  }
  return static_cast<uint64_t>(s_flush_thresh);
}

static bool sa1_present() { return g_snes && g_snes->cart && g_snes->cart->type == CART_SA1 && g_snes->cart->sa1; }
static bool sdd1_cart() { return g_snes && g_snes->cart && g_snes->cart->type == CART_SDD1; }

bool bridge_apu_accumulates() {
  return !(!rtl_apu_extended_frame_timing() && sa1_present() && rtl_apu_frame_timeline_active());
}

// ---------------------------------------------------------------- APU flush

static bool flush_on_timeline() {
  return rtl_apu_frame_timeline_active() &&
         (sa1_present() || (rtl_apu_extended_frame_timing() && g_snes && g_snes->apu && g_snes->apu->scheduleActive));
}

void bridge_apu_flush_periodic_booked(CpuState* cpu) {
  if (s_noapu < 0) s_noapu = env_set("SNESHALCYN_INTERP_NOAPU");
  if (!s_noapu && s_apu_pending_master != 0 && !flush_on_timeline() && !sa1_present() && g_snes && g_snes->apu) {
    RtlApuLock();
    rtl_apu_make_owed_bookings_locked();  // the kept bookings come first
    const double owed = rtl_apu_cycles_owed(s_apu_pending_master);
    const double before = g_snes->apuCatchupCycles;
    g_snes->apuCatchupCycles += owed;
    if (rtl_apu_book_catchup_locked()) {
      g_apu_last_sync_master = cpu->master_clock;
      rtl_apu_owed_ring_reopen_locked();  // the next flushes may be kept as they come
      RtlApuUnlock();
      s_apu_pending_master = 0;
      return;
    }
    g_snes->apuCatchupCycles = before;  // not booked: the plain flush adds it
    RtlApuUnlock();
  }
  bridge_apu_flush(cpu);
}

void bridge_apu_flush(CpuState* cpu) {
  if (s_noapu < 0) s_noapu = env_set("SNESHALCYN_INTERP_NOAPU");
  if (s_noapu) {
    s_apu_pending_master = 0;
    return;
  }
  if (s_apu_pending_master == 0) {
    rtl_apu_settle();  // the callers are about to observe the unit
    return;
  }
  const bool timeline = flush_on_timeline();
  RtlApuLock();
  rtl_apu_settle_locked();
  if (timeline) {
    g_apu_last_sync_master = cpu->master_clock;
    rtl_sync_apu_to_cpu_locked();
  } else {
    if (g_snes) g_snes->apuCatchupCycles += rtl_apu_cycles_owed(s_apu_pending_master);
    g_apu_last_sync_master = cpu->master_clock;
    if (g_snes && g_snes->apu) snes_catchupApu(g_snes);
    rtl_sync_apu_to_cpu_locked();
  }
  RtlApuUnlock();
  s_apu_pending_master = 0;
}

// ------------------------------------------------------------------ the bus

static inline bool is_apu_port(uint8_t bank, uint16_t a) {
  return !(bank & 0x40) && a >= 0x2140 && a <= 0x217F;
}

static inline bool dynamic_io_offset(uint16_t a) {
  return (a >= 0x2134 && a <= 0x217F) || (a >= 0x3000 && a <= 0x32FF) || a == 0x4016 || a == 0x4017 ||
         a == 0x4212;
}

static void dyn_cache_update(uint32_t address24, uint8_t value) {
  BridgeDynSlot& slot = s_bridge_dynamic_values[((address24 >> 8) ^ (address24 >> 16) ^ address24) & 63];
  if (slot.valid && slot.address == address24 && slot.value == value) return;
  s_interp_dynamic_progress_epoch++;
  slot.address = address24;
  slot.value = value;
  slot.valid = 1;
}

static bool rom_unmapped(uint8_t bank, uint16_t a) {
  if (!g_snes || !g_snes->cart) return true;
  const Cart* c = g_snes->cart;
  // Plain boards always map ROM at $8000 and above: skip the pointer lookup
  // on the opcode and operand fetches that make up most reads.
  if (a >= 0x8000 && c->rom && c->romSize &&
      (c->type == CART_LOROM || c->type == CART_HIROM || c->type == CART_CX4))
    return false;
  return cart_getRomPtr(g_snes->cart, bank, a) == nullptr;
}

BridgeRomPages s_rom_pages;
// No pages: what the bus reads through while no run is open.
static const uint8_t* const s_no_rom_pages[512] = {};
const uint8_t* const* s_rom_pages_live = s_no_rom_pages;
int32_t s_cart_view_chips = 1;  // the open run's cartridge has a coprocessor (1 when unknown)
int32_t s_bridge_wram_inline = 0;
int32_t g_bus_in_place = 1;

void interp_bridge_set_bus_in_place(int32_t on) { g_bus_in_place = on ? 1 : 0; }

void bridge_cart_view_open() {
  s_rom_pages_live = s_no_rom_pages;
  s_bridge_wram_inline = 0;
  Cart* c = g_snes ? g_snes->cart : nullptr;
  s_cart_view_chips = !c || c->superfx || c->cx4 || c->dsp1 || c->sdd1 || c->sa1;
  if (!c || !c->rom || !c->romSize || (c->type != CART_LOROM && c->type != CART_HIROM)) return;
  if (c != s_rom_pages.cart || c->rom != s_rom_pages.rom || c->romSize != s_rom_pages.size ||
      c->type != s_rom_pages.type) {
    s_rom_pages.cart = c;
    s_rom_pages.rom = c->rom;
    s_rom_pages.size = c->romSize;
    s_rom_pages.type = c->type;
    for (int b = 0; b < 256; b++) {
      const uint8_t bank = static_cast<uint8_t>(b);
      const uint8_t* p = bank == 0x7E || bank == 0x7F ? nullptr : cart_getRomPtr(c, bank, 0x8000);
      // Linear mappings: both ends 32 KiB apart means the whole half is one run.
      s_rom_pages.half[2 * b] = nullptr;
      s_rom_pages.half[2 * b + 1] = p && cart_getRomPtr(c, bank, 0xFFFF) == p + 0x7FFF ? p : nullptr;
    }
  }
  // With the bus in place off, ROM too goes through cpu_read8: a tool that
  // watches the bus functions must see the run's data reads of ROM.
  s_rom_pages_live = g_bus_in_place ? s_rom_pages.half : s_no_rom_pages;
  s_bridge_wram_inline = g_bus_in_place;
}

void bridge_cart_view_close() {
  s_rom_pages_live = s_no_rom_pages;
  s_bridge_wram_inline = 0;
  s_cart_view_chips = 1;
}

// Kind of a byte read: true = dynamic. Counts the volatile epoch as it goes.
static bool classify_read(uint8_t bank, uint16_t a) {
  if (bank == 0x7E || bank == 0x7F) return sdd1_cart();
  const bool hi6 = (bank & 0x40) != 0;
  if (!hi6 && a < 0x2000) return true;
  if (a >= 0x8000 || hi6) {
    const bool sdd1_hi = sdd1_cart() && bank >= 0xC0;
    if (sdd1_hi || rom_unmapped(bank, a)) s_interp_volatile_read_epoch++;
    if (hi6) return sdd1_cart();
    return false;
  }
  s_interp_volatile_read_epoch++;  // $2000-$7FFF of a low bank
  return dynamic_io_offset(a);
}

// While a caller times the bus, each access adds one cycle and its region's
// master clocks.
// Work RAM's charge: 8 master clocks wherever it is mapped.
static inline void bus_charge_wram() {
  if (!s_interp_bus_timing_active) return;
  s_interp_bus_cycles++;
  s_interp_bus_master += 8;
}

static inline void bus_timing_charge(uint32_t address) {
  if (!s_interp_bus_timing_active) return;
  s_interp_bus_cycles++;
  s_interp_bus_master += cpu_region_speed(address & 0xFFFFFF);
}

uint8_t bridge_bus_read_classified(CpuState* cpu, uint32_t address) {
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t a = static_cast<uint16_t>(address);
  bus_timing_charge(address);
  if (!classify_read(bank, a)) return cpu_read8(cpu, bank, a);
  s_interp_continuous_read_epoch++;
  if (!s_idle_poll_now) s_interp_idle_live_epoch++;
  if (is_apu_port(bank, a)) bridge_apu_flush(cpu);
  const uint8_t v = cpu_read8(cpu, bank, a);
  dyn_cache_update(address & 0xFFFFFF, v);
  return v;
}

// Work RAM of a plain board inside a run: what classify_read and cpu_read8
// do there, in place. Both regions cost 8 master clocks; the low-bank
// mirror is dynamic (epochs and the value cache), banks $7E-$7F are not.
uint8_t bridge_bus_read_other(CpuState* cpu, uint32_t address) {
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t a = static_cast<uint16_t>(address);
  if (s_bridge_wram_inline) {
    if ((bank & 0xFE) == 0x7E) {
      bus_charge_wram();
      const uint8_t v = g_ram[static_cast<uint32_t>(bank & 1) << 16 | a];
      bridge_bus_note(cpu, address, v);
      return v;
    }
    if (!(bank & 0x40) && a < 0x2000) {
      bus_charge_wram();
      s_interp_continuous_read_epoch++;
      if (!s_idle_poll_now) s_interp_idle_live_epoch++;
      const uint8_t v = g_ram[a];
      bridge_bus_note(cpu, address, v);
      dyn_cache_update(address & 0xFFFFFF, v);
      return v;
    }
  }
  return bridge_bus_read_classified(cpu, address);
}

uint8_t bridge_bus_read(void* user, uint32_t address) { return bridge_read(static_cast<CpuState*>(user), address); }

// The "[apu_port]" line of a CPU write to an audio port (its own cap per caller).
static void apu_port_write_note(const CpuState* cpu, const char* form, uint16_t a, unsigned value, int digits,
                                uint32_t* reports) {
  if (s_apu_port_diag < 0) s_apu_port_diag = env_set("SNESHALCYN_APU_PORT_DIAG");
  if (!s_apu_port_diag || *reports >= 131072) return;
  (*reports)++;
  fprintf(stderr, "[apu_port] %s $%04X=%0*X master=%llu\n", form, a, digits, value,
          static_cast<unsigned long long>(cpu->master_clock));
}

// Before and after a guest store to an audio port. Rare next to the other
// stores, and kept out of line so that the store path stays small.
// Before: the store's note, then the pending time.
__attribute__((cold)) static void apu_port_store_begin(CpuState* cpu, uint16_t a, const char* form, unsigned value,
                                                       int digits, uint32_t* reports) {
  apu_port_write_note(cpu, form, a, value, digits, reports);
  bridge_apu_flush(cpu);
}

// After: the store reaches the audio unit at once, so it sees the byte at
// the store's guest time.
__attribute__((cold)) static void apu_port_store_end() {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

// Work RAM and registers of a plain board inside a run: what
// bridge_bus_write and cpu_write8 do there, without the board decode. Work
// RAM is stored in place (8 master clocks); a register store other than an
// audio port goes straight to the register layer. With a write log, the
// store hook or the register trace on, the full path runs.
void bridge_bus_write_in_run(CpuState* cpu, uint32_t address, uint8_t value) {
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t a = static_cast<uint16_t>(address);
  if (!s_bridge_wram_inline || g_cpu_wlog_flags) {
    bridge_bus_write(cpu, address, value);
    return;
  }
  uint32_t offset;
  if ((bank & 0xFE) == 0x7E) {
    offset = static_cast<uint32_t>(bank & 1) << 16 | a;
  } else if (!(bank & 0x40) && a < 0x2000) {
    offset = a;
  } else if (!(bank & 0x40) && a < 0x6000 && !is_apu_port(bank, a) && s_regwrite_diag == 0) {
    bus_timing_charge(address);
    g_interp_bridge_write_epoch++;
    bridge_bus_note(cpu, address, value);
    g_main_cpu_cycles_estimate += 256;
    WriteReg(a, value);
    return;
  } else {
    bridge_bus_write(cpu, address, value);
    return;
  }
  if (g_stage_window_store_hook) {
    bridge_bus_write(cpu, address, value);
    return;
  }
  bus_charge_wram();
  g_interp_bridge_write_epoch++;
  bridge_bus_note(cpu, address, value);
  g_ram[offset] = value;
}

__attribute__((noinline)) void bridge_bus_write(void* user, uint32_t address, uint8_t value) {
  CpuState* cpu = static_cast<CpuState*>(user);
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t a = static_cast<uint16_t>(address);
  if (s_regwrite_diag < 0) s_regwrite_diag = env_set("SNESHALCYN_REGWRITE_DIAG");
  const bool diag = s_regwrite_diag && a >= 0x2100 && a <= 0x43FF;
  if (diag) fprintf(stderr, "[regwrite] -> $%04X = %02X\n", a, value);
  bus_timing_charge(address);
  g_interp_bridge_write_epoch++;
  static uint32_t reports = 0;
  const bool port = is_apu_port(bank, a);
  if (port) apu_port_store_begin(cpu, a, "write", value, 2, &reports);
  cpu_write8(cpu, bank, a, value);
  if (port) apu_port_store_end();
  if (diag) fprintf(stderr, "[regwrite]    $%04X done\n", a);
}

bool bridge_bus_read_word(void* user, uint32_t lo, uint32_t hi, uint16_t* out) {
  if (!bridge_word_window(lo, hi)) return false;
  CpuState* cpu = static_cast<CpuState*>(user);
  const uint8_t bank = static_cast<uint8_t>(lo >> 16);
  const uint16_t a = static_cast<uint16_t>(lo);
  bus_timing_charge(lo);
  bus_timing_charge(hi);
  s_interp_volatile_read_epoch++;
  const uint16_t ha = static_cast<uint16_t>(a + 1);
  const bool dynamic = dynamic_io_offset(a) || dynamic_io_offset(ha) || ha < 0x2000;
  if (!dynamic) {
    *out = cpu_read16(cpu, bank, a);
    return true;
  }
  s_interp_continuous_read_epoch++;
  if (is_apu_port(bank, a)) bridge_apu_flush(cpu);
  const uint16_t v = cpu_read16(cpu, bank, a);
  dyn_cache_update(lo & 0xFFFFFF, static_cast<uint8_t>(v));
  dyn_cache_update(hi & 0xFFFFFF, static_cast<uint8_t>(v >> 8));
  if (a == 0x2140) {
    static uint16_t last = 0;
    static uint32_t reports = 0;
    if (s_apu_port_diag < 0) s_apu_port_diag = env_set("SNESHALCYN_APU_PORT_DIAG");
    if (s_apu_port_diag && v != last && reports < 256) {
      reports++;
      last = v;
      fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", v,
              static_cast<unsigned long long>(cpu->master_clock),
              static_cast<unsigned long long>(s_apu_pending_master));
    }
  }
  *out = v;
  return true;
}

bool bridge_bus_write_word(void* user, uint32_t lo, uint32_t hi, uint16_t value, uint8_t high_first) {
  if (high_first || !bridge_word_window(lo, hi)) return false;
  CpuState* cpu = static_cast<CpuState*>(user);
  const uint8_t bank = static_cast<uint8_t>(lo >> 16);
  const uint16_t a = static_cast<uint16_t>(lo);
  bus_timing_charge(lo);
  bus_timing_charge(hi);
  g_interp_bridge_write_epoch++;
  static uint32_t reports = 0;
  const bool port = is_apu_port(bank, a);
  if (port) apu_port_store_begin(cpu, a, "writew", value, 4, &reports);
  cpu_write16(cpu, bank, a, value);
  if (port) apu_port_store_end();
  return true;
}

// ------------------------------------------------------------------- hooks

void interp_bridge_set_pre_opcode_hook(uint32_t pc, PreOpcodeHookFn fn) {
  if (!fn) {
    s_pre_opcode_hook_count = 0;
    interp_bridge_rare_features_changed();
    return;
  }
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].pc == pc) {
      s_pre_opcode_hooks[i].fn = fn;
      return;
    }
  }
  if (s_pre_opcode_hook_count >= kHookCap) {
    static bool told = false;
    if (!told) {
      told = true;
      fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n", kHookCap, pc);
    }
    return;
  }
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = PreOpcodeHook{pc, fn};
  interp_bridge_rare_features_changed();
}

int32_t interp_bridge_add_pre_opcode_hook(int32_t pc, PreOpcodeHookFn fn) {
  if (!fn) return 0;
  const uint32_t p = static_cast<uint32_t>(pc) & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++)
    if (s_pre_opcode_hooks[i].pc == p && s_pre_opcode_hooks[i].fn == fn) return 1;
  if (s_pre_opcode_hook_count >= kHookCap) return 0;
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = PreOpcodeHook{p, fn};
  interp_bridge_rare_features_changed();
  return 1;
}

void interp_bridge_pre_opcode_redirect(uint32_t pc24) {
  s_pre_opcode_redirect_valid = 1;
  s_pre_opcode_redirect_pc24 = pc24 & 0xFFFFFF;
}

bool bridge_run_pre_opcode_hooks_slow(Interp816State* st, CpuState* cpu) {
  const uint32_t pc24 = static_cast<uint32_t>(st->regPB) << 16 | st->regPC;
  const uint32_t pc23 = pc24 & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {  // the count is re-read: rows added meanwhile are seen
    if (s_pre_opcode_hooks[i].pc != pc23) continue;
    sync_interp_to_cpu(st, cpu);
    s_pre_opcode_redirect_valid = 0;
    s_pre_opcode_hooks[i].fn(cpu, pc24);
    bridge_load_interp_from_cpu(st, cpu);
    if (s_pre_opcode_redirect_valid) {
      s_pre_opcode_redirect_valid = 0;
      st->regPB = static_cast<uint8_t>(s_pre_opcode_redirect_pc24 >> 16);
      st->regPC = static_cast<uint16_t>(s_pre_opcode_redirect_pc24);
      return true;
    }
  }
  return false;
}

int32_t interp_bridge_set_idle_poll(int32_t pc) {
  const uint32_t p = static_cast<uint32_t>(pc) & 0x7FFFFF;
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == p) return 1;
  if (s_idle_poll_count >= 8) return 0;
  s_idle_poll_pcs[s_idle_poll_count++] = p;
  interp_bridge_rare_features_changed();
  return 1;
}

void interp_bridge_clear_idle_polls() {
  s_idle_poll_count = 0;
  s_idle_poll_now = 0;
  interp_bridge_rare_features_changed();
}

bool bridge_pc_is_idle_poll(uint32_t pc24) {
  const uint32_t p = pc24 & 0x7FFFFF;
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == p) return true;
  return false;
}

int32_t interp_bridge_reset_dynamic_cache() {
  for (auto& slot : s_bridge_dynamic_values) slot = BridgeDynSlot{};
  s_interp_continuous_read_epoch = s_interp_idle_live_epoch = 0;
  s_interp_volatile_read_epoch = s_interp_dynamic_progress_epoch = 0;
  g_interp_bridge_write_epoch = 0;
  return 0;
}

int interp816_opcode_hook() { return 0; }

// ---------------------------------------------------------- register copies

void sync_interp_to_cpu(const Interp816State* s, CpuState* cpu) {
  cpu->A = s->regA;
  cpu->X = s->regX;
  cpu->Y = s->regY;
  cpu->S = s->regS;
  cpu->D = s->regD;
  cpu->DB = s->regDB;
  cpu->PB = s->regPB;
  cpu->P = static_cast<uint8_t>(s->flagC | s->flagZ << 1 | s->flagI << 2 | s->flagD << 3 | s->flagX << 4 |
                                s->flagM << 5 | s->flagV << 6 | s->flagN << 7);
  cpu->M = s->flagM;
  cpu->Xf = s->flagX;
  cpu->E = s->flagE;
  cpu->N = s->flagN;
  cpu->V = s->flagV;
  cpu->Z = s->flagZ;
  cpu->C = s->flagC;
  cpu->I = s->flagI;
  cpu->Dflag = s->flagD;
}

void bridge_load_interp_from_cpu(Interp816State* st, const CpuState* cpu) {
  st->regA = cpu->A;
  st->regX = cpu->X;
  st->regY = cpu->Y;
  st->regS = cpu->S;
  st->regD = cpu->D;
  st->regDB = cpu->DB;
  st->regPB = cpu->PB;
  st->flagC = cpu->C ? 1 : 0;
  st->flagZ = cpu->Z ? 1 : 0;
  st->flagV = cpu->V ? 1 : 0;
  st->flagN = cpu->N ? 1 : 0;
  st->flagI = cpu->I ? 1 : 0;
  st->flagD = cpu->Dflag ? 1 : 0;
  st->flagX = cpu->Xf ? 1 : 0;
  st->flagM = cpu->M ? 1 : 0;
  st->flagE = cpu->E ? 1 : 0;
}

// ------------------------------------------------------------- guest scope

int32_t interp_bridge_guest_scope_idle() {
  return s_interp_bridge_depth == 0 && s_lle_sched_depth == 0 && s_interp_bounce_owner_depth == 0 &&
                 s_lle_unwind_active == 0
             ? 1
             : 0;
}

int32_t interp_bridge_guest_scope_unwind() {
  s_lle_sched_depth = 0;
  s_interp_bridge_depth = 0;
  s_interp_bounce_owner_depth = 0;
  s_interp_owner_exit_s = 0;
  s_interp_owner_exit_valid = 0;
  s_interp_owner_is_scheduler = 0;
  s_sched_yield_pc = 0;
  s_sched_yield_flag_addr = 0;
  s_sched_yield_flag_value = 0;
  s_lle_unwind_active = 0;
  s_lle_unwind_pc24 = 0;
  s_lle_unwind_owner_depth = 0;
  s_lle_unwind_is_deadline = 0;
  s_lle_next_unwind_is_deadline = 0;
  g_interp_wlog_pc24 = 0;
  s_interp_bounce_halcyn_base = -1;
  bridge_cart_view_close();
  return 0;
}
