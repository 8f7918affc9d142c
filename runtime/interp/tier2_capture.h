// Coverage capture: whether it is on (game default, launch option,
// environment), the identity of the running build and ROM, the output paths,
// the append-only journal, the per-instruction cost table and the periodic
// checkpoint (tier2_capture.cpp, tier2_capture_costs.cpp); the exact text of
// the journal lines and checkpoint documents (tier2_capture_docs.cpp). The site
// and RAM-routine tables they report are the bridge's (interp_coverage.cpp).
#pragma once
#include <cstdint>
#include <cstdio>

// Non-zero while capture is on; read directly by the scheduler and the SA-1.
extern uint8_t g_tier2_capture_active;

// One slot of the instruction cost table; the key is (processor, address,
// entry mode, emulation).
struct Tier2CostSample {
  uint32_t address;  // 24 bits used
  uint8_t entry_mode;  // M << 1 | X
  uint8_t emulation;
  uint8_t used;
  uint8_t processor;  // 0 main CPU, 1 SA-1
  uint64_t instructions;
  uint64_t guest_cycles;
};
enum : uint32_t { kTier2CostSlots = 131072, kTier2CostProbes = 32 };

typedef void (*Tier2CheckpointHook)(void);
// Why a target has no exact compiled entry; the mode arrives narrowed to a byte.
typedef const char* (*Tier2EntryProbe)(uint32_t pc24, uint32_t entry_mode);

// ---- Setting ----------------------------------------------------------------
void tier2_capture_set_default_enabled(int flag);
// expose: the launcher shows the capture mod; config and launch: 1 on, 0 off,
// -1 not given.
void tier2_capture_configure(int expose, int config, int launch);
void tier2_capture_set_selection(int flag);
int tier2_capture_enabled();
int tier2_capture_exposed();
const char* tier2_capture_setting_source();

// ---- Identity ---------------------------------------------------------------
void tier2_capture_set_identity(const char* rom_digest, const char* module_id, const char* program_digest,
                                const char* mapper);
void tier2_capture_set_build_digest(const char* digest);
int tier2_capture_has_identity();
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook);
void tier2_capture_set_entry_probe(Tier2EntryProbe probe);
const char* tier2_capture_entry_reason(uint32_t target, uint32_t entry_mode);

// ---- Paths and journal ------------------------------------------------------
const char* tier2_capture_manifest_path(const char* title);
const char* tier2_capture_journal_path(const char* title);
const char* tier2_capture_id();
FILE* tier2_capture_journal(const char* title);
void tier2_capture_flush();
void tier2_capture_close();
// Moves a finished file over its target, on disk before it returns.
bool tier2_capture_replace(const char* from, const char* to);
uint64_t tier2_capture_next_sequence();
uint64_t tier2_capture_sequence();
int tier2_capture_journal_failed();
void tier2_capture_count_failure();

// ---- Cost table ---------------------------------------------------------------
void tier2_capture_cpu_instruction(int32_t processor, uint32_t address, uint8_t entry_mode, uint8_t emulation,
                                   uint32_t cycles);
void tier2_capture_instruction(uint32_t address, uint8_t entry_mode, uint8_t emulation, uint32_t cycles);
uint64_t tier2_capture_dropped_costs();
// The table (kTier2CostSlots slots) or null before the first sample.
const Tier2CostSample* tier2_capture_cost_table();

// ---- Schedule -----------------------------------------------------------------
void Tier2CoverageTick();
// The scheduler's check every 16,384 interpreted instructions: the flush and
// checkpoint of the tick, sharing its remembered seconds.
void tier2_capture_periodic_check();
void Tier2CoverageReset();
void Tier2CoverageWriteDefaultManifest(const char* title);

// ---- Documents (tier2_capture_docs.cpp) --------------------------------------------
// kind 0 = coverage, non-zero = discovery. No trailing newline.
void tier2_capture_write_header(FILE* f, const char* title, int kind);
void tier2_capture_write_costs(FILE* f);
void Tier2CoverageWriteManifest(const char* path, const char* title);
int tier2_capture_write_cost_checkpoint(const char* title);
int tier2_capture_append_discovery(const char* title, uint32_t site, uint32_t target, const char* entry_mx,
                                   const char* site_kind, int status, int frame);
void Tier2CoverageDumpJson(FILE* f);
long interp_tier_hit_count();
void interp_tier2_stats(int* sites, uint64_t* completed, uint64_t* bails);

// Puts capture back to its state at process start (closes the journal, frees
// the table, forgets settings, identity and paths).
void tier2_capture_reset_state();
