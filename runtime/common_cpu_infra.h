// The guest memory bus: every guest access of translated code and of the
// interpreter goes through cpu_read8/16 and cpu_write8/16. The bus decodes
// work RAM and the cartridge itself and hands the I/O window $2000-$5FFF to
// the register layer (common_rtl). Also owns the work RAM, the access-speed
// table, the save-RAM address map and two optional write logs.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;

extern uint8_t g_ram[0x20000];          // work RAM, banks $7E-$7F
extern uint8_t g_memsel;                // bit 0 of the last $420D write (FastROM)
extern uint64_t g_main_cpu_cycles_estimate;  // +256 per I/O-window access
extern uint64_t g_apu_pace_cycles_estimate;  // +256 per $2140-$217F access
extern uint8_t* g_sram;
extern int32_t g_sram_size;
extern uint8_t* g_rom;

typedef void (*CpuStageWindowStoreHook)(uint16_t address, uint32_t pc);
extern CpuStageWindowStoreHook g_stage_window_store_hook;

// Owned by the interpreter, the frame driver and the shadow call stack.
extern uint32_t g_interp816_cur_pc;   // 24-bit address of the last fetched opcode
extern uint32_t g_interp_wlog_pc24;   // PC of the instruction being interpreted (0 outside)
extern int32_t snes_frame_counter;    // frames since the last reset
extern const char* g_last_halcyn_func;
typedef void (*InterpRecentDumpHook)(int count, FILE* out);
extern InterpRecentDumpHook g_interp_recent_dump_hook;

uint8_t cpu_read8(CpuState* s, uint8_t bank, uint16_t address);
uint16_t cpu_read16(CpuState* s, uint8_t bank, uint16_t address);
void cpu_write8(CpuState* s, uint8_t bank, uint16_t address, uint8_t value);
void cpu_write16(CpuState* s, uint8_t bank, uint16_t address, uint16_t value);

// Same accesses, first charging their cost to master_clock (no caller yet).
uint8_t cpu_read8_paced(CpuState* s, uint8_t bank, uint16_t address);
uint16_t cpu_read16_paced(CpuState* s, uint8_t bank, uint16_t address);
void cpu_write8_paced(CpuState* s, uint8_t bank, uint16_t address, uint8_t value);
void cpu_write16_paced(CpuState* s, uint8_t bank, uint16_t address, uint16_t value);

// Master clocks of one access at a 24-bit address (6, 8 or 12).
uint32_t cpu_region_speed(uint32_t address24);
// Offset into g_sram, or -1 when the address is not save RAM.
int32_t cpu_sram_offset(uint8_t bank, uint16_t address);
// LoROM/HiROM ROM reads at $8000 and above without the register decode.
bool cpu_read8_plain_rom(CpuState* s, uint8_t bank, uint16_t address, uint8_t* out);

void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook fn);
void cpu_dbg_funcname(const char* name);

// Per-routine write trace (SNESHALCYN_WLOG).
bool wlog_scope_available();
void wlog_scope_enter(const char* tag);
void wlog_scope_exit();
// A scope is open (whoever opened it).
bool wlog_scope_open();
// The machine's work-RAM-port writes reach the address write log here.
void wlog_addr_note_direct(uint32_t wram_address17, uint8_t value, const char* via);
