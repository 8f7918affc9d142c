// Local versus transitions of the game loop (see versus_transitions.h).
// Everything that rebuilds the session or runs native frames holds the audio
// mutex with the device paused, so the audio callback never sees a
// half-built machine; the picker's title frames run without it, as normal
// frames do. A failed step is fatal: there is no partial way back.
#include "game/versus_transitions.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "framework/host_report.h"
#include "framework/snes_rewind.h"
#include "game/audio_stream.h"
#include "game/capture/capture.h"
#include "game/present/draw_frame.h"
#include "game/game_info.h"
#include "game/input.h"
#include "game/loop_services.h"
#include "game/main_loop.h"
#include "game/capture/mode_capture.h"
#include "game/present/presentation_state.h"
#include "runtime/rtl_host.h"
#include "game/run_frame.h"
#include "game/startup.h"
#include "game/state/state_guard.h"
#include "game/versus/versus_controls.h"
#include "game/versus/versus_shell.h"
#include "platform/clock.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_audio.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"

namespace {

// Stands in for the versus set-up step when that reports false: the runtime is reset first, then
// the game record's own hook runs on the reset machine. A game without a record or a hook gets
// just the runtime reset.
void reset_session() {
  RtlReset(1);
  const RtlGameInfo* game = SorvexGameInfo();
  if (game && game->session_reset) game->session_reset();
}

void hd_output(bool gpu_hd, int scale, uint32_t* buffer, uint64_t pixels) {
  SorvexSetGpuHd(gpu_hd);
  SorvexSetMode7Hd(scale, buffer, pixels);
}

// Two independent signs count as failure: a raised fault flag, or a zero result from the last
// guest run.
bool frame_failed() { return g_fail != 0 || SorvexLastLleResult() == 0; }
bool has_session() { return SorvexLocalSession() != nullptr; }
void run_frame(uint32_t word) { RtlRunFrame(word); }
void vs_menu_restore(int highlighted) { SorvexVsMenuRestore(highlighted); }

}  // namespace

// The entries are positional and must follow the field order of SorvexVersusShellOps. Several
// neighbours share the signature void(), so two swapped entries would still build and would run
// the wrong step.
const SorvexVersusShellOps kSorvexVersusShellOps = {
    RtlApuLock,
    RtlApuUnlock,
    SorvexAudioSetPaused,
    SorvexCaptureStop,
    restart_mode_capture,
    snes_rewind_shutdown,
    snes_rewind_configure,
    SorvexStateGuardDisarm,
    SorvexSetMenuAudioOnly,
    hd_output,
    SorvexVsMenuRequested,
    vs_menu_restore,
    SorvexLocalModeEnter,
    SorvexLocalModeSetup,
    SorvexLocalModeReturn,
    SorvexLocalConfigure,
    SorvexLocalConfig,
    has_session,
    reset_session,
    run_frame,
    SorvexDrawPpuFrame,
    frame_failed,
    RtlRenderAudio,
    RtlStateGeneration,
    SDL_PumpEvents,
    SorvexLocalControlsUpdateKeyboards,
    keyboard_guest_input_for_player,
    Die,
};
SorvexVersusShellOps g_versus_shell_ops = kSorvexVersusShellOps;

namespace {

// Looks the record up on each call, so a table swapped into g_versus_shell_ops takes effect at
// once.
const SorvexVersusShellOps& ops() { return g_versus_shell_ops; }

// Several callers hold the audio mutex here. Nothing unlocks it, because control does not come
// back.
[[noreturn]] void fail(const char* message) {
  ops().die(message);
  abort();  // a die that returns would leave a half-built machine running
}

SorvexLocalControls* controls_of(SorvexLoop* loop) { return static_cast<SorvexLocalControls*>(loop->state.controls); }

bool test_local_ui() {
  const char* v = getenv("SORVEX_TEST_LOCAL_UI");
  return v && *v;
}

// Records the generation after this unit has changed the machine itself. Without it controls_step
// would see a mismatch on its next pass and treat the change as a loaded state.
void take_generation(SorvexLoop* loop) { loop->state_generation = ops().state_generation(); }

// The HD output of start-up: the GPU flag and the CPU HD frame.
void restore_hd(SorvexLoop* loop) {
  const SorvexDevices& d = *loop->devices;
  ops().hd_output(d.hd_gpu_active, d.hd_buffer ? d.hd_scale : 0, d.hd_buffer, d.hd_pixels);
}

void hd_off() { ops().hd_output(false, 0, nullptr, 0); }

// Lifts the pause taken for a transition, unless the loop itself is paused or audio is disabled.
void audio_resume(SorvexLoop* loop) { ops().audio_paused(loop->state.paused || !loop->state.audio_enabled); }

// The split-screen viewport and drawing target for a player count.
void split_viewport(SorvexLoop* loop, int players) {
  SorvexDevicesSetViewport(loop->devices, loop->session->local_split, players);
}

// One unpresented frame of the versus guest; its sound is dropped so no
// backlog builds up while nothing is heard.
void native_frame(const char* failure) {
  // Interleaved stereo, so two samples for each of the 534 frames. The content is discarded, which
  // lets the calls share one static buffer.
  static int16_t scratch[2 * kSorvexAudioDrainFrames];
  ops().run_frame(0);
  ops().draw_frame();
  if (ops().frame_failed()) fail(failure);
  ops().render_audio(scratch, kSorvexAudioDrainFrames, 2);
}

// The caller holds the audio mutex with the device paused. The machine has to be set up or reset
// before the key is applied, and the generation is taken last so that it covers both steps.
void rebuild(SorvexLoop* loop, uint64_t key, const char* failure) {
  if (!ops().mode_setup()) ops().session_reset();
  if (!ops().local_configure(key)) fail(failure);
  take_generation(loop);
}

// Runs once per pass while the pages are open over the versus guest. The audio device stays paused
// on return; start_race, back_to_courses or leave_versus resumes it later.
void course_preparation(SorvexLoop* loop) {
  SorvexLocalControls* c = controls_of(loop);
  ops().audio_paused(true);
  ops().lock();
  const uint64_t key = SorvexLocalControlsConfig(c);
  if (key != ops().local_config()) rebuild(loop, key, "Cannot prepare selected course");
  // The work is spread over passes so the pages keep drawing. If the session appears after 20
  // native frames, three passes run 8, 8 and 4, and later passes with the same key run none.
  for (int i = 0; i < kSorvexPreparationFrames && !ops().local_session(); i++)
    native_frame("Native versus course preparation failed");
  ops().unlock();
  loop->state.picker_active = false;
}

// The cartridge keeps its title running behind the pages at the fixed step.
void picker_title_frames(SorvexLoop* loop) {
  // Runs as many steps as the clock is behind, up to four. About 40 ms behind gives three frames
  // (3 x 16.6 = 49.9 ms), which puts menu_time ahead of the clock, so the next passes return early
  // until it is reached.
  double now = SorvexClockNow();
  if (now < loop->menu_time) return;
  for (int i = 0; i < 4 && now >= loop->menu_time; i++) {
    ops().run_frame(0);
    loop->menu_time += kSorvexPickerStep;
    now = SorvexClockNow();
  }
  // After a long stall four frames are not enough. The remaining backlog is dropped here,
  // otherwise the title would run fast for many passes to make it up.
  if (loop->menu_time < now - kSorvexPickerStep) loop->menu_time = now;
}

// Bits 48 to 55 of the key hold the player count, with zero taken as two. The count is stored in
// g_local_players, from which start_race and back_to_courses later size their viewports.
void draw_pages(SorvexLoop* loop) {
  const SorvexVersusKey key = SorvexLocalControlsConfig(controls_of(loop));
  const uint32_t players = static_cast<uint32_t>((key >> 48) & 0xFF);
  g_local_players = players ? players : 2;
  split_viewport(loop, static_cast<int>(g_local_players));
  SorvexDevices& d = *loop->devices;
  if (d.frame_pixels)
    SorvexLocalControlsDraw(controls_of(loop), d.frame_pixels, d.presenter.viewport.frame_width, 448);
  // The pages are 448 lines high. The override stands just for this present call and goes back to
  // 0 afterwards.
  d.presenter.frame_height = 448;
  if (g_sorvex_loop_services.present_frame) g_sorvex_loop_services.present_frame(&d.presenter, nullptr, 0, 0, 0);
  d.presenter.frame_height = 0;
  // An open page ends the pass without a race frame, so this wait keeps the loop from spinning.
  platform_delay_ms(10);
  g_reset_presentation_clock = true;
}

// Reached from the title picker, where versus mode must be entered first, or from the course
// pages, where the guest is already versus. If course preparation has built the session for the
// same key, no native frames are left to run and the start is short.
void start_race(SorvexLoop* loop) {
  SorvexLocalControls* c = controls_of(loop);
  const double begin = SorvexClockNow();
  ops().audio_paused(true);
  ops().lock();
  ops().menu_audio_only(false);
  const uint64_t key = SorvexLocalControlsConfig(c);
  if (loop->state.picker_active) {
    if (!ops().mode_enter(key)) fail("Cannot enter selected local versus");
    take_generation(loop);
  }
  // Entering the mode may already have applied the key, so the configuration is compared after
  // that step and rebuilt just on a difference.
  if (key != ops().local_config()) rebuild(loop, key, "Cannot start selected local race");
  unsigned frames = 0;
  // Blocks the loop until the session exists or the budget of 2400 is spent. A session that
  // appears after 40 frames takes batches of 16, 16 and 8 with an event pump after each; the pumps
  // keep the window answering while the loop is held here.
  while (!ops().local_session() && frames < kSorvexStartFrames) {
    for (int i = 0; i < kSorvexStartBatch && frames < kSorvexStartFrames && !ops().local_session(); i++, frames++)
      native_frame("Native versus setup failed");
    ops().pump_events();
  }
  if (!ops().local_session()) fail("Native versus setup did not reach the starting grid");
  fprintf(stderr, "[local-versus] setup %.3f seconds (%u native frames)\n", SorvexClockNow() - begin, frames);
  split_viewport(loop, static_cast<int>(g_local_players));
  restore_hd(loop);
  if (!loop->state.replay_active) ops().capture_restart();
  ops().unlock();
  ops().rewind_shutdown();
  ops().rewind_configure();
  audio_resume(loop);
  g_reset_presentation_clock = true;
  // The pages can still be open after a start. This must follow the unlock and the audio resume,
  // because course_preparation takes the mutex and pauses the device itself, and it clears
  // picker_active again.
  loop->state.picker_active = SorvexLocalControlsSetup(c);
  if (loop->state.picker_active) {
    hd_off();
    course_preparation(loop);
  }
}

// Drops the race and rebuilds even when the key is unchanged, unlike the other callers that
// compare it first. The capture stays stopped until start_race restarts it. controls_step then
// carries on in the same pass and finds the pages open.
void back_to_courses(SorvexLoop* loop) {
  ops().audio_paused(true);
  ops().lock();
  ops().capture_stop();
  ops().rewind_shutdown();
  if (!ops().mode_setup()) ops().session_reset();
  if (!ops().local_configure(SorvexLocalControlsConfig(controls_of(loop)))) fail("Cannot reopen local setup");
  take_generation(loop);
  ops().rewind_configure();
  ops().unlock();
  audio_resume(loop);
  split_viewport(loop, static_cast<int>(g_local_players));
  g_reset_presentation_clock = true;
}

void leave_versus(SorvexLoop* loop) {
  SorvexLoopState& st = loop->state;
  ops().audio_paused(true);
  ops().lock();
  ops().capture_stop();
  ops().rewind_shutdown();
  ops().guard_disarm();
  ops().menu_audio_only(false);
  // With the picker active the cartridge's title is still the running machine, so restoring its
  // menu is enough. Otherwise a versus guest is running and the single-player machine has to be
  // brought back.
  if (st.picker_active) ops().vs_menu_restore(1);
  else if (!ops().mode_return()) fail("Cannot return to single-player menu");
  SorvexLocalControlsDestroy(controls_of(loop));
  // A null pointer is how SorvexVersusShellInputWord knows that local controls are gone; the
  // destroyed object must not stay reachable.
  st.controls = nullptr;
  restore_hd(loop);
  if (!st.replay_active) ops().capture_restart();
  ops().rewind_configure();
  ops().unlock();
  audio_resume(loop);
  SorvexDevicesSetViewport(loop->devices, false, 1);
  st.picker_active = false;
  loop->session->versus = false;
  // The button that chose to leave may still be held, so player 1's bits are withheld until they
  // are released.
  loop->release_latch = true;
  g_reset_presentation_clock = true;
}

// What the title music is doing as the picker opens (SORVEX_TEST_MENU_MUSIC):
// the guest's music byte, the ports it wrote, the S-DSP's master volumes and
// flags, and how much sound has reached the test output.
void menu_music_probe(const SorvexLoop* loop) {
  const char* on = getenv("SORVEX_TEST_MENU_MUSIC");
  if (!on || !*on) return;
  const Apu* apu = g_snes ? g_snes->apu : nullptr;
  Dsp* dsp = apu ? apu->dsp : nullptr;
  uint8_t ports[4] = {};
  for (int i = 0; apu && i < 4; i++) ports[i] = apu->inPorts[i];
  // The master volumes are signed bytes, so 0x81 prints as -127. Without a machine each value
  // stays zero.
  const int master_left = dsp ? static_cast<int8_t>(dsp_read(dsp, 0x0C)) : 0;
  const int master_right = dsp ? static_cast<int8_t>(dsp_read(dsp, 0x1C)) : 0;
  const unsigned flags = dsp ? dsp_read(dsp, 0x6C) : 0;
  const long samples = g_test_audio_output ? ftell(g_test_audio_output) / 4 : 0;
  fprintf(stderr,
          "[menu-music] command=%02x ports=%02x,%02x,%02x,%02x master=%d,%d flags=%02x samples=%ld suspended=%d "
          "enabled=%d\n",
          g_ram[0x46], ports[0], ports[1], ports[2], ports[3], master_left, master_right, flags, samples,
          loop->state.was_paused ? 1 : 0, loop->state.audio_enabled ? 1 : 0);
}

// Opens the pages over the running title without rebuilding anything; the versus guest is entered
// later, in start_race. Setting versus at the end sends the following passes to controls_step.
void enter_picker(SorvexLoop* loop) {
  SorvexLoopState& st = loop->state;
  SorvexSession& s = *loop->session;
  if (test_local_ui()) host_report_breadcrumb("Entering title VS picker");
  ops().lock();
  ops().capture_stop();
  ops().rewind_shutdown();
  ops().guard_disarm();
  loop->menu_time = SorvexClockNow();
  ops().menu_audio_only(true);
  menu_music_probe(loop);
  SorvexLocalControls* c = SorvexLocalControlsCreate(s.cmd.selection, false);
  if (!c) fail("Cannot allocate local controls");
  SorvexLocalControlsAssignPlayers(c, s.settings.source, &s.settings.pad_guid[0][0], 4);
  st.controls = c;
  take_generation(loop);
  if (test_local_ui()) host_report_breadcrumb("Title VS controls ready");
  ops().rewind_configure();
  ops().unlock();
  ops().audio_paused(!st.audio_enabled);
  g_reset_presentation_clock = true;
  st.was_paused = false;
  st.picker_gpu_hd = loop->devices->hd_gpu_active;
  s.local_split = !s.online;
  st.picker_active = true;
  s.versus = true;
}

// True when the pass ends here.
bool controls_step(SorvexLoop* loop) {
  SorvexLocalControls* c = controls_of(loop);
  // A generation this unit did not record means the machine state was replaced elsewhere, so the
  // controls are told before they read input.
  if (const uint64_t generation = ops().state_generation(); generation != loop->state_generation) {
    loop->state_generation = generation;
    SorvexLocalControlsLoaded(c);
  }
  uint16_t words[4];
  for (int p = 0; p < 4; p++) words[p] = static_cast<uint16_t>(ops().keyboard_word(p));
  // A replay supplies its own input, so live controls cannot leave, change or start a race during
  // one.
  if (!loop->state.replay_active) {
    const uint32_t action = ops().controls_update(c, words);
    if (action & kSorvexLocalLeave) {
      leave_versus(loop);
      // Must return at once: leave_versus has destroyed the controls that c points to.
      return true;
    }
    if (action & kSorvexLocalChangeRace) back_to_courses(loop);
    if (action & kSorvexLocalStart) start_race(loop);
  }
  // Asked after the actions, since they can open or close the pages. With the pages closed the
  // pass goes on to a normal race frame.
  if (!SorvexLocalControlsSetup(c)) return false;
  hd_off();
  if (loop->state.picker_active) picker_title_frames(loop);
  else course_preparation(loop);
  draw_pages(loop);
  return true;
}

}  // namespace

void SorvexVersusShellOpenControls(SorvexLoop* loop) {
  SorvexSession& s = *loop->session;
  loop->state_generation = ops().state_generation();
  if (!s.local_split) return;
  // Being set is enough here, even to an empty string, unlike the test variables above.
  const char* ready = getenv("SORVEX_TEST_LOCAL_READY");
  SorvexLocalControls* c = SorvexLocalControlsCreate(s.cmd.selection, ready != nullptr);
  if (!c) fail("Cannot allocate local two-player controls");
  SorvexLocalControlsAssignPlayers(c, s.settings.source, &s.settings.pad_guid[0][0], 4);
  loop->state.controls = c;
}

bool SorvexVersusShellPass(SorvexLoop* loop) {
  // Versus without local controls returns false, so the pass carries on to its frame.
  if (loop->session->versus) return loop->state.controls && controls_step(loop);
  if (loop->state.replay_active || !ops().vs_menu_requested()) return false;
  enter_picker(loop);
  return controls_step(loop);
}

uint32_t SorvexVersusShellInputWord(SorvexLoop* loop, uint32_t word) {
  if (const SorvexLocalControls* c = controls_of(loop)) {
    uint16_t pads[4];
    SorvexLocalControlsInputs(c, pads);
    RtlSetPadState(2, pads[2]);
    RtlSetPadState(3, pads[3]);
    // Twelve bits per pad, the first lowest: pads 0x801 and 0x010 give 0x010801. The word passed
    // in is ignored while local controls exist.
    return static_cast<uint32_t>(pads[0] & 0xFFF) | static_cast<uint32_t>(pads[1] & 0xFFF) << 12;
  }
  if (!loop->release_latch) return word;
  // With the latch set, 0x3005 becomes 0x3000 and the latch stays. A word of 0x3000 clears it, and
  // the next frame's word passes whole. Bits above the low twelve are not held back.
  if (!(word & 0xFFF)) loop->release_latch = false;
  return word & ~0xFFFu;
}
