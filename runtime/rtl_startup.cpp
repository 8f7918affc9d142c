// Console start-up and game registration: RtlRegisterGame keeps the game's
// record, SnesInit builds the machine over the runtime's work RAM, installs
// the runtime's hooks, loads the cartridge, computes its SHA-256 identity,
// lets the game initialise itself and leaves the processor in native mode.
// Owns g_rtl_game_info; the machine's globals (g_snes, g_snes_cpu, g_dma)
// are defined with the register layer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/audio_trace.h"
#include "framework/mod_audio.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/rtl_apu.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "base/sha256.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/cart_load.h"
#include "snes/dma.h"
#include "snes/msu1.h"
#include "snes/ppu.h"
#include "snes/snes.h"

const RtlGameInfo* g_rtl_game_info = nullptr;

// Indexed by cartridge type, so the order of the names is fixed: a type of 5 gives "dsp1". A new
// type needs both a name here and a higher bound in rtl_mapper_name, which answers "unknown" for
// anything past 8.
static const char* const kMappers[9] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                        "dsp1",    "dsp1_hirom", "sa1", "sdd1"};

const char* rtl_mapper_name(uint8_t cart_type) { return cart_type <= 8 ? kMappers[cart_type] : "unknown"; }

// The record is kept by pointer, not copied, so it must stay alive as long as the game is
// registered. A null record turns default coverage off and makes SnesInit refuse to start. The
// record stays registered even when msu1_init fails and the result is 0.
int RtlRegisterGame(const RtlGameInfo* info) {
  g_rtl_game_info = info;
  RtlSetStateExtraBound(nullptr);
  tier2_capture_set_default_enabled(info && info->coverage_default != 0);
  return msu1_init() ? 1 : 0;
}

const char* rtl_game_title() {
  return g_rtl_game_info && g_rtl_game_info->title ? g_rtl_game_info->title : "unknown";
}

// The processor's count is the master: it is advanced first, and the machine is then synchronised
// to the new absolute count rather than given the increment.
void rtl_snes_charge_master_cycles(Snes* snes, uint64_t clocks) {
  g_cpu.master_clock += clocks;
  snes_sync_master_clock(snes, g_cpu.master_clock);
}

static void snes_beam_probe_for_audio_trace(int16_t* line, uint16_t* dot, int) {
  if (line) *line = g_snes ? static_cast<int16_t>(g_snes->vPos) : 0;
  if (dot) *dot = g_snes ? g_snes->hPos : 0;
}

// Sets the 65816 registers directly: emulation off, stack at $01FF, direct page 0, interrupts
// masked, decimal off, and 16-bit accumulator and index registers (both width flags 0). Returns
// null when there is no machine or it has no processor.
Cpu* SnesEnterNativeMode() {
  Cpu* c = g_snes ? g_snes->cpu : nullptr;
  if (!c) return nullptr;
  c->e = 0;
  c->sp = 0x01FF;
  c->dp = 0;
  c->i = 1;
  c->d = 0;
  c->xf = 0;
  c->mf = 0;
  return c;
}

void rtl_reset_host_pacing() {
  memset(g_apu_frame_clock, 0, sizeof g_apu_frame_clock);
  snes_frame_counter = 0;
  // Both marks take the current clock instead of zero, so the first interval measured afterwards
  // starts here and does not include all the cycles already run.
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_last_sync_master = g_cpu.master_clock;
  g_apu_frame_time_valid = 0;
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  snes_mod_audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master_clock);
}

void rtl_write_tier2_coverage_manifest() { Tier2CoverageWriteDefaultManifest(rtl_game_title()); }

// Coverage hooks, the ROM digest and the capture identity of the active
// program module (else "main").
static void set_identity(Cart* cart) {
  static bool exit_writer_registered = false;
  tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
  tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
  // SnesInit can run more than once in a process; without this flag each run would add another
  // exit handler and the manifest would be written repeatedly.
  if (!exit_writer_registered) {
    exit_writer_registered = true;
    atexit(rtl_write_tier2_coverage_manifest);
  }
  Tier2CoverageReset();
  uint8_t digest[32];
  // 32 digest bytes make 64 hex digits, plus the terminating NUL.
  char hex[65];
  sha256_compute(cart->rom, cart->romSize, digest);
  sha256_hex(digest, hex);
  const char* mapper = rtl_mapper_name(cart->type);
  SnesProgramModule* m = snes_program_module_active();
  if (!m) m = snes_program_module_find("main");
  if (m) {
    tier2_capture_set_identity(hex, m->id ? m->id : "main", m->program_digest, mapper);
    tier2_capture_set_build_digest(m->build_digest);
  } else {
    tier2_capture_set_identity(hex, "main", "", mapper);
    tier2_capture_set_build_digest("");
  }
}

void RtlFreeConsole(Snes* snes) {
  // The globals are cleared only when they belong to the console being freed, so freeing another
  // one leaves the current machine reachable. They are cleared before the free so that none of
  // them points at released memory.
  if (g_snes == snes) {
    g_snes = nullptr;
    g_snes_cpu = nullptr;
    g_dma = nullptr;
    g_ppu = nullptr;
  }
  snes_free(snes);
}

// Leaves no trace of a refused start-up.
static Snes* startup_refuse(Snes* snes) {
  RtlFreeConsole(snes);
  return nullptr;
}

Snes* SnesInit(const uint8_t* rom, uint32_t size) {
  if (!g_rtl_game_info) {
    fprintf(stderr, "[rtl] SnesInit: no game registered (call RtlRegisterGame first)\n");
    return nullptr;
  }
  Snes* snes = snes_init(g_ram);
  if (!snes) return nullptr;
  // Set before anything below can fail, because startup_refuse clears the globals only if g_snes
  // is this machine.
  g_snes = snes;
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wlog_addr_note_direct);
  cpu_state_init(&g_cpu, g_ram);
  cart_set_master_clock_source(snes->cart, &g_cpu.insn_master_clock);
  g_snes_cpu = snes->cpu;
  g_dma = snes->dma;
  g_ppu = snes->ppu;
  audio_trace_set_beam_probe(snes_beam_probe_for_audio_trace);
  // A size of 0 starts without a cartridge image: the machine gets 2 KiB of zeroed save RAM, and
  // the identity, full reset and native mode steps are skipped.
  if (size == 0) {
    snes->cart->sram = static_cast<uint8_t*>(calloc(1, 2048));
    if (!snes->cart->sram) return startup_refuse(snes);
    snes->cart->sramSize = 2048;
    if (g_rtl_game_info->init) g_rtl_game_info->init();
    ppu_reset(snes->ppu);
    dma_reset(snes->dma);
  } else {
    if (!rom || !snes_loadRom(snes, rom, size)) return startup_refuse(snes);
    g_rom = snes->cart->rom;
    // Needs the loaded ROM, as it hashes it. The game's init follows, so it already finds g_rom
    // and the identity set, and the reset comes after both.
    set_identity(snes->cart);
    if (g_rtl_game_info->init) g_rtl_game_info->init();
    snes_reset(snes, true);
    rtl_reset_host_pacing();
    snes->masterClock = g_cpu.master_clock;
    SnesEnterNativeMode();
  }
  // Read last, so the globals match what the cartridge holds once either branch has finished.
  g_sram = snes->cart->sram;
  g_sram_size = static_cast<int32_t>(snes->cart->sramSize);
  return snes;
}
