// Per-frame guest execution: the run-frame slot of every game-info record.
// Decides what kind of frame runs (a guest frame, an idle frame that only
// moves the clock, a native versus frame, a native online-menu frame) and,
// for a guest frame, runs the 65816 program for exactly one frame of emulated
// time from vertical blank to vertical blank: boot from the reset vector, NMI,
// scheduler slices to the deadline, timer IRQs and WAI idling. It records the
// PPU and DMA state at the frame start and each IRQ's effect on the PPU
// (raster events), which the frame drawing replays line by line.
#pragma once
#include <cstddef>
#include <cstdint>

// One IRQ's effect on the PPU; 674 bytes as stored.
struct SorvexRasterEvent {
  uint16_t scanline;        // the machine's line when the handler was entered
  uint8_t regs[64];         // PPU register block after the handler
  uint8_t changed[64];      // 1 where a register byte differs from before the handler
  uint8_t oam[512];
  uint8_t high_oam[32];
};
static_assert(sizeof(SorvexRasterEvent) == 674 && offsetof(SorvexRasterEvent, changed) == 66 &&
              offsetof(SorvexRasterEvent, oam) == 130 && offsetof(SorvexRasterEvent, high_oam) == 642);

constexpr int kSorvexMaxRasterEvents = 16;
constexpr int kSorvexMaxSlices = 8192;
constexpr int kSorvexMaxIrqs = 128;
constexpr uint32_t kSorvexIdleStep = 1364;

struct SorvexFrameState {
  uint8_t initialized;          // the guest CPU has been booted from its reset vector
  uint32_t resume_pc;           // 24-bit PC of the next scheduler slice
  uint64_t next_frame_master;   // master-clock deadline of the current guest frame
  uint32_t host_frames;         // guest and idle frames since the session reset
  uint32_t last_lle_result;     // 0: the last guest run failed
  uint8_t frame_hdmaen;         // HDMA channels enabled at the frame start
  uint8_t irq_event_count;      // 0..16
  SorvexRasterEvent irq_events[kSorvexMaxRasterEvents];
  uint8_t frame_ppu_start[64];
  uint8_t frame_oam_start[512];
  uint8_t frame_high_oam_start[32];
  uint8_t frame_dma_channels[208];
  uint8_t online_bootstrap;       // set while the online frame begin runs inner frames
  uint8_t online_menu_bootstrap;
  uint8_t loaded_runtime_state;   // a loaded snapshot's frame state is pending
};

extern SorvexFrameState g_sorvex_frame;

// Session-reset clear: not booted, no deadline, no events, result success.
void SorvexFrameStateClear();

void run_one_frame();
// Pushes the interrupt frame for the current resume PC and runs the handler of
// the bank-0 vector; the scheduler's result (0 = failure).
int32_t run_interrupt(uint16_t vector, uint64_t deadline);
// Runs the IRQ handler and records its raster event (while fewer than 16).
int32_t run_irq(uint64_t deadline);

uint32_t SorvexResumePc();
uint32_t SorvexLastLleResult();
// Once per drawn frame: hands the lap-callout observation to the feature layer.
void SorvexCalloutsUpdate();
