// The game loop: fixed 60.0988 Hz simulation steps (at most four a pass),
// paced presentation between them, pause and minimise, the modal menus, and
// the sleep that hits the next deadline. Time comes through the platform
// clock seam and delays through platform_delay_ms, so tests drive the loop
// on an injected clock.
#pragma once
#include <cstdint>

#include "game/clock.h"
#include "game/loop_events.h"
#include "game/present/window_setup.h"

struct SorvexSession;
struct SorvexSampleInput;

struct SorvexLoop {
  SorvexSession* session;
  SorvexDevices* devices;
  SorvexLoopState state;  // events, hotkeys and menus
  SorvexClock clock;
  long frame_counter;
  uint64_t presentations;
  uint64_t missed;
  double target_hz;
  double display_hz;
  double next_refresh_check;
  double start_time;
  int hd_scale;  // HD scale of presentations (0 without an HD buffer)
  SorvexScriptedState scripted_save, scripted_load;
  bool rewind_combo_held;  // Select+L held in the previous frame
  int last_effective_hd;   // last reported limited HD scale, -1 none
  // Local versus transitions (versus_transitions.cpp).
  double menu_time;           // next title frame behind the picker's pages
  uint64_t state_generation;  // the last state generation the controls were told of
  bool release_latch;         // player 1's bits kept from the guest until released
};

// The refresh rate of the window's display, 0 when unknown.
double SorvexLoopDisplayHz(SDL_Window* window);
// Skipped presentations: those of earlier clock resets and the current clock's.
uint64_t SorvexLoopMissed(const SorvexLoop* loop);
// The loop's counters of a diagnostics sample (frames, presentations, missed).
void SorvexLoopSampleCounters(const SorvexLoop* loop, SorvexSampleInput* in);
// The target presentation rate for a display refresh (0 unknown).
double SorvexLoopTargetHz(double display_hz);
// Fills the loop at the end of start-up (clock reset, scripted states).
void SorvexLoopPrepare(SorvexLoop* loop, SorvexSession* session, SorvexDevices* devices);
// One pass; false once the loop has ended.
bool SorvexLoopPass(SorvexLoop* loop);
void SorvexLoopRun(SorvexLoop* loop);
// Reports, dumps, saves and takes every service down; the exit code.
int SorvexShutdown(SorvexLoop* loop);
// Sleeps until the counter reaches the deadline (seconds): whole-millisecond
// delays of remaining - 0.5 ms while more than 1.5 ms remain, then yields.
void SorvexLoopSleepUntil(double deadline);

// Frame input word bits.
constexpr uint32_t kSorvexOfflineInputFlag = 0x40000000;
constexpr uint32_t kSorvexSelectR = 0x804;
constexpr uint32_t kSorvexSelectL = 0x404;
