// Two frame drivers for games without one of their own: the generic driver
// (fixed frame length, NMI and IRQ through the vectors, drawing with the
// simplified HDMA walker, a boot policy) and the beam driver (the frame ends
// at line 225, IRQs as the timers and coprocessors raise them, WAI halts the
// CPU until an IRQ source is up, drawing replays the raster log), with the
// beam driver's snapshot block "BFS1". Each keeps the 24-bit PC where the
// next slice resumes (0 = not started).
#pragma once
#include <cstdint>

struct Ppu;
struct RtlGameInfo;
struct SaveLoadHandler;

// ---- Generic driver -----------------------------------------------------------
enum : uint32_t { kBootPolicyPokes = 8 };
struct SnesBootPoke {
  uint32_t address;  // low 24 bits used
  uint8_t value;
};
struct SnesBootPolicy {
  SnesBootPoke pokes[kBootPolicyPokes];
  uint32_t poke_count;  // clamped to 8
  uint32_t entry;       // 0 = the reset vector
};

void snes_generic_frame_driver_run_frame();
void snes_generic_frame_driver_draw_ppu_frame();
void snes_generic_frame_driver_reset();
// Copies the policy (count clamped to 8); null clears it.
void snes_generic_frame_driver_set_boot_policy(const SnesBootPolicy* policy);
const SnesBootPolicy* snes_generic_frame_driver_boot_policy();
// The driver's game record (title "variant" unless one is given).
const RtlGameInfo* snes_generic_frame_driver_game_info(const char* title);

// ---- Beam driver --------------------------------------------------------------
typedef void (*SnesBeamLineObserver)(Ppu* ppu, int line, void* user);

void snes_beam_frame_driver_run_frame();
void snes_beam_frame_driver_draw_ppu_frame();
void snes_beam_frame_driver_draw_ppu_frame_observed(SnesBeamLineObserver observer, void* user);
void snes_beam_frame_driver_reset();
void snes_beam_frame_driver_get_position(uint32_t* pc, uint8_t* halted);
void snes_beam_frame_driver_set_position(uint32_t pc, uint8_t halted);
// Passes the last frame's loop made (at most 1,024), for diagnostics.
uint32_t snes_beam_frame_driver_last_passes();
// Enters an interrupt handler from the beam driver's resume PC (named apart
// from the game shell's own run_interrupt).
void snes_beam_frame_driver_run_interrupt(uint16_t vector, uint64_t deadline);

// Snapshot hooks in the shape of the game record's slots.
const char* snes_beam_frame_driver_state_identity();
bool snes_beam_frame_driver_state_preflight(const uint8_t* snapshot, uint64_t size);
void snes_beam_frame_driver_state_save(SaveLoadHandler* h);
// Any failure marks the stream failed (and answers false).
bool snes_beam_frame_driver_state_load(SaveLoadHandler* h, uint32_t version);
void snes_beam_frame_driver_state_loaded(uint32_t version);
// Whether a snapshot may resume at pc: work RAM, the low 8 KiB of a bank, or
// anywhere outside the register window and the vectors.
bool snes_beam_frame_driver_pc_resumable(uint32_t pc);

// ---- Shared -------------------------------------------------------------------
// Pushes PB (native only), the resume PC and P, sets I, clears D, runs the
// handler from the vector with the deadline, and takes the new resume PC.
void frame_driver_enter_interrupt(uint32_t* resume_pc, uint16_t vector, uint64_t deadline);
