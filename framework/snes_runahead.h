// Run-ahead: after each real frame, run 1-4 speculative frames with the same
// input so the host can present the last one, then restore the rollback
// snapshot so the guest never really advances. Also the optional SPC player
// object a host may install.
#pragma once

// Installed by the host; RtlReset calls reset (player, 0, 0) under the audio mutex.
struct SpcPlayer {
  void (*reset)(SpcPlayer* player, int a, int b);
};
extern SpcPlayer* g_spc_player;

// The host's frame capture: 0 before speculative frames, 1 when the frame to
// present is ready.
typedef void (*SnesRunaheadCaptureFn)(void* context, int on);

void snes_runahead_set_frames(int count);
int snes_runahead_frames();
void snes_runahead_set_capture(SnesRunaheadCaptureFn fn, void* context);
void snes_runahead_configure();
bool snes_runahead_active();
void snes_runahead_shutdown();
int snes_runahead_run_frame(unsigned input);

// Test seam: back to a fresh process's state (count 0, warnings unsaid).
void snes_runahead_reset_for_test();
