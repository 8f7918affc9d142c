// Console start-up, game registration and the frame driver: SnesInit and
// RtlRegisterGame (rtl_startup.cpp), RtlRunFrame, RtlReset, the frame/APU
// pacing state, the state generation and the controller-port facade
// (rtl_frame.cpp). The game's record type is in rtl_game.h.
#pragma once
#include <cstdint>

struct Snes;
struct RtlGameInfo;
struct SaveLoadHandler;

// ---- Start-up (rtl_startup.cpp) --------------------------------------------
int RtlRegisterGame(const RtlGameInfo* info);
// The machine built from a ROM image, or null when there is no registered
// game or the cartridge cannot be loaded (then nothing of it is left behind).
Snes* SnesInit(const uint8_t* rom, uint32_t size);
// Frees a console SnesInit made and clears the globals that pointed into it.
void RtlFreeConsole(Snes* snes);
const char* rtl_game_title();
const char* rtl_mapper_name(uint8_t cart_type);
void rtl_snes_charge_master_cycles(Snes* snes, uint64_t clocks);
struct Cpu* SnesEnterNativeMode();
// Writes the coverage manifest for the game's title (checkpoint hook and
// process-exit writer).
void rtl_write_tier2_coverage_manifest();
void rtl_reset_host_pacing();

// ---- Frame driver (rtl_frame.cpp) ------------------------------------------
extern int32_t snes_frame_counter;
extern uint8_t g_apu_frame_time_valid;
extern uint64_t g_apu_frame_start_master;
extern uint64_t g_apu_frame_clock[4];
extern uint8_t g_extended_frame_timing;

// Input word: bits 0-11 controller 1, 12-23 controller 2. Answers 0.
int RtlRunFrame(uint32_t input);
// Bit 0 set: keep save RAM.
int RtlReset(int flags);
uint64_t RtlStateGeneration();
void rtl_state_generation_bump();
void RtlSetPadState(int port, uint16_t mask);
uint16_t RtlGetPadState(int port);
void RtlSetPadConnected(int port, bool connected);
bool RtlGetPadConnected(int port);
void RtlSetMultitap(int port, bool on);
bool RtlGetMultitap(int port);
int RtlPlayerCount();
bool rtl_apu_frame_timeline_active();
bool rtl_apu_extended_frame_timing();
void RtlEnableExtendedFrameTiming();
double RtlLastFramePeriods();
void rtl_apu_snapshot_pacing(uint64_t* start_master, uint8_t* valid);
void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid);
void rtl_apu_perf_snapshot(uint64_t* ns, uint64_t* calls);
// Marks the calling thread as the guest's main thread (every RtlRunFrame does).
bool rtl_on_guest_main_thread();
// Applies an SNES_MULTITAP value; false (with the message printed) when it is
// not understood. RtlRunFrame applies the environment's value once.
bool rtl_apply_multitap_setting(const char* value);

// Frames abandoned by the watchdog since start (the jump lands in RtlRunFrame).
uint64_t rtl_frames_abandoned();

typedef void (*RtlFrameDumpCallback)(int32_t frame, const uint8_t* ram);
extern RtlFrameDumpCallback g_framedump_callback;
