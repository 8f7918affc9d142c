// The game loop (see main_loop.h). Each pass: versus lock, a diagnostics
// sample, events, quick actions, pause, the refresh re-read and clock reset,
// the menu requests, up to four simulated frames, then the presentation
// section and the sleep.
#include "game/main_loop.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "content/import/launcher_providers.h"
#include "launcher/window_title.h"
#include "render/hd_gpu.h"
#include "render/renderer.h"
#include "framework/host_report.h"
#include "framework/snes_osd.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_menu.h"
#include "framework/snes_rewind.h"
#include "framework/snes_savestate_menu.h"
#include "game/audio_stream.h"
#include "game/capture/capture.h"
#include "game/capture/diagnostics.h"
#include "game/present/draw_frame.h"
#include "game/features/feature_layer.h"
#include "game/gamepad.h"
#include "game/present/gl_presenter.h"
#include "game/input.h"
#include "game/capture/local_ui.h"
#include "game/present/presentation.h"
#include "game/present/presentation_state.h"
#include "runtime/rtl_host.h"
#include "game/run_frame.h"
#include "game/capture/scripted_input.h"
#include "game/capture/selftest.h"
#include "game/startup.h"
#include "game/state/state_actions.h"
#include "game/versus/versus_shell.h"
#include "game/versus_transitions.h"
#include "game/present/video_settings.h"
#include "platform/clock.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_frame.h"

namespace {

// Runs the guest at the simulation rate and presents at a rate of its own, both paced by the one
// clock in SorvexLoop. SorvexLoopPrepare ties session and devices to the loop and must come before
// SorvexLoopRun, which repeats SorvexLoopPass until it returns false. The steps of a pass talk
// through SorvexLoopState: events raise requests, these open menus, and a menu_state other than
// none puts a modal menu in the place of simulation and presentation. Steps that stall the loop,
// such as a pause or a menu, set g_reset_presentation_clock, and refresh_and_reset then restarts
// the clock instead of catching up.
constexpr double kRefreshCheckSeconds = 0.25;

SorvexSession& session_of(SorvexLoop* loop) { return *loop->session; }

void restore_title(SorvexLoop* loop) {
  SorvexLoopState& st = loop->state;
  // A deadline of 0 means that no temporary title is showing.
  if (!st.title_deadline || platform_tick_count_ms() < st.title_deadline) return;
  if (st.window)
    window_title_set(st.window, sorvex_window_title());
  st.title_deadline = 0;
}

void versus_lock(SorvexLoop* loop) {
  SorvexSession& s = session_of(loop);
  const SorvexVersusSession* world = SorvexVersusCompleted(SorvexLocalSession());
  const uint8_t* w = reinterpret_cast<const uint8_t*>(world);
  // A versus session stays locked while there is no completed world to read, and until its byte
  // 0x7c4 is 3. Outside versus the lock is off.
  loop->state.versus_lock = s.versus && !(w && w[0x7c4] == 3);
  if (s.versus && !s.online && w) {
    const unsigned players = w[6];
    // A player count of 0 in the world is taken as 2.
    g_local_players = players ? players : 2;
  }
}

void sample(SorvexLoop* loop, bool final) {
  if (!session_of(loop).diagnostics) return;
  // Zeroed first, so the pad and GPU fields read as absent when their branches below are skipped.
  SorvexSampleInput in = {};
  SorvexLoopSampleCounters(loop, &in);
  in.settings = g_video;
  in.viewport = loop->devices->presenter.viewport;
  in.output_width = loop->devices->window_width;
  in.output_height = loop->devices->window_height;
  in.effective_scale = (uint32_t)SorvexHdScale();
  // The GPU renderer's figures, and its scale once it has presented a frame.
  const SorvexGlPresenter& gl = loop->devices->gl;
  if (gl.hd_gpu) SnesHdGpuReadStats(gl.hd_gpu, 0, &in.hd_gpu);
  // Replaces the scale set above, which does not describe what the GPU path put on the screen.
  if (gl.hd_gpu && gl.hd_image_presented) in.effective_scale = gl.effective_hd_scale;
  in.render_workers = SorvexGpuHdGridCount() ? SorvexLocalWorkerCount() : SorvexRendererWorkerCount();
  in.target_hz = loop->target_hz;
  in.display_hz = loop->display_hz;
  in.fullscreen = loop->state.window && (SDL_GetWindowFlags(loop->state.window) & SDL_WINDOW_FULLSCREEN);
  in.suspended = loop->state.paused;
  in.scene = g_ram[0x54];
  in.subscene = g_ram[0x55];
  in.source_height = SorvexFrameHeight();
  // A pad that was pulled out can leave its handle behind, so the handle alone does not prove a
  // pad is there.
  if (SDL_GameController* pad = loop->state.gamepad; pad && SDL_GameControllerGetAttached(pad)) {
    in.controller_attached = true;
    in.controller_instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    in.left_x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    in.left_y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    // The bound of 26 keeps the shift inside the 32-bit button mask, whatever number of buttons
    // SDL defines.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 26; b++)
      if (SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)b)) in.controller_buttons |= 1u << b;
  }
  SorvexDiagnosticsSample(&in, final);
}

// A paused pass; false when the pass is not paused.
bool paused_pass(SorvexLoop* loop) {
  SorvexLoopState& st = loop->state;
  // A versus session runs on even when its window is minimized.
  if (session_of(loop).versus) return false;
  // Lifts the pause so that one frame can run; simulate_frame then clears the request and pauses
  // again.
  if (g_compare_pause_after_frame) st.paused = false;
  const bool minimized = st.window && (SDL_GetWindowFlags(st.window) & SDL_WINDOW_MINIMIZED);
  if (!st.paused && !minimized) return false;
  const uint64_t begin = SorvexDiagnosticsBegin();
  // Done on the first paused pass only: was_paused stays set through the pause, since a paused
  // pass returns before the end of SorvexLoopPass clears it.
  if (!st.was_paused) {
    SorvexDiagnosticsEvent("pause", 0);
    SorvexAudioSetPaused(true);
    g_reset_presentation_clock = true;
    if (g_compare_mode7) {
      SorvexPresent(1.0);
      present_frame(&loop->devices->presenter, nullptr, 0, 0, 0);
    }
  }
  // Nothing else paces a paused pass; without the wait the loop would spin. Events are still read
  // about every 10 ms.
  platform_delay_ms(10);
  st.was_paused = true;
  SorvexDiagnosticsEnd(kStagePaused, begin);
  return true;
}

void resume(SorvexLoop* loop) {
  // Acts on the first pass after a pause; the flag is cleared at the end of that pass.
  if (!loop->state.was_paused) return;
  SorvexDiagnosticsEvent("resume", 0);
  SorvexAudioSetPaused(!loop->state.audio_enabled);
  g_reset_presentation_clock = true;
}

void refresh_and_reset(SorvexLoop* loop, double now) {
  if (now >= loop->next_refresh_check) {
    loop->display_hz = SorvexLoopDisplayHz(loop->state.window);
    loop->state.display_hz = loop->display_hz;
    const double target = SorvexLoopTargetHz(loop->display_hz);
    // An unchanged target leaves the pacing alone. A new one takes effect at once, because the
    // next presentation falls due now instead of at the old rate's deadline.
    if (target != loop->target_hz) {
      loop->target_hz = target;
      loop->clock.presentation_deadline = now;
      loop->clock.presentation_rate = target;
    }
    loop->next_refresh_check = now + kRefreshCheckSeconds;
  }
  if (g_reset_presentation_clock) {
    SorvexDiagnosticsEvent("clock_reset", 0);
    // The clock's own count starts again with the reset, so it is added to the loop's total first.
    // SorvexLoopMissed sums the two.
    loop->missed += loop->clock.skipped_presentations;
    SorvexClockReset(&loop->clock, now, loop->target_hz);
    g_reset_presentation_clock = false;
  }
}

void menu_requests(SorvexLoop* loop) {
  SorvexLoopState& st = loop->state;
  // The hotkey opens the browser by handing the menu the input word of its pad combination, so
  // both ways go through the same check.
  if (st.menu_request && !snes_savestate_menu_is_open()) snes_savestate_menu_poll_open(kSorvexSelectR);
  // Cleared whether or not the browser opened, so a refused request does not come back in a later
  // pass.
  st.menu_request = false;
  if (st.rewind_request && !snes_rewind_open())
    SorvexTitleMessage(st.window,
                       snes_rewind_enabled() ? "Rewind: nothing recorded yet"
                                             : "Rewind is off (enable it in the launcher)",
                       &st.title_deadline);
}

void refresh_viewport(SorvexLoop* loop) {
  SorvexDevices& d = *loop->devices;
  // A copy, not a reference: the update below writes to this same viewport, and a reference would
  // never show a change.
  const SorvexViewport before = d.presenter.viewport;
  SorvexDevicesUpdateViewport(&d);
  const SorvexViewport& after = d.presenter.viewport;
  // Only a new frame width or aspect needs the drawing target set again. The pitch is 4 bytes per
  // pixel, so a width of 400 gives 1600.
  if (after.frame_width != before.frame_width || after.aspect != before.aspect) {
    SorvexSetViewport(&after);
    SorvexBeginDrawing(d.frame_pixels, (uint32_t)after.frame_width * 4);
  }
}

uint32_t input_word(SorvexLoop* loop) {
  const int k = loop->devices->keyboard_p1 ? keyboard_guest_input_for_player(0) : 0;
  uint32_t word = ((uint32_t)k | (uint32_t)SorvexGamepadReadShortcuts(loop->state.gamepad, g_quick_pads, 2,
                                                                       nullptr)) |
                  kSorvexOfflineInputFlag;
  // The shell works on the combined keyboard and pad word, so it comes after both are read.
  word = SorvexVersusShellInputWord(loop, word);
  if (SorvexReplayHasInput() && !SorvexSelftestMenuPadReplay())
    word = SorvexReplayInput((uint32_t)loop->frame_counter);
  return word;
}

[[noreturn]] void guest_failed(SorvexLoop* loop) {
  fprintf(stderr,
          "[sorvex-failure] frame=%ld resume=$%06x bus_fault=%d execution=%d state=%02x,%02x,%02x car=%02x\n",
          loop->frame_counter, SorvexResumePc(), 0, (int)SorvexLastLleResult(), g_ram[0x54], g_ram[0x55],
          g_ram[0x56], g_ram[0x52]);
  Die("Sorvex runtime execution failed");
}

// The offline menu checks of one frame's input; true when a menu opened.
bool offline_menus(SorvexLoop* loop, uint32_t* word) {
  SorvexLoopState& st = loop->state;
  // Under the lock the word goes on unfiltered and no menu can open.
  if (st.versus_lock) return false;
  *word = snes_savestate_menu_filter_guest_input(*word);
  // Drops released buttons from the mask, then hides the rest from the guest. With mask binary
  // 0011 and word 0101, the mask becomes 0001 and the word 0100; once bit 0 is let go, the mask is
  // 0 and the button works again.
  g_overlay_release_mask &= *word;
  *word &= ~g_overlay_release_mask;
  if (snes_savestate_menu_poll_open(*word) || snes_savestate_menu_is_open()) {
    // The caller stops before RtlRunFrame, so the guest never sees the input that opened the menu.
    st.menu_state = kSorvexMenuBrowser;
    return true;
  }
  // Every bit of the combination must be down, and only the frame on which it becomes complete
  // counts. The held state is stored even when nothing is recorded to rewind, so holding the
  // buttons does not try again each frame.
  const bool combo = (*word & kSorvexSelectL) == kSorvexSelectL;
  const bool pressed = combo && !loop->rewind_combo_held;
  loop->rewind_combo_held = combo;
  if (pressed && snes_rewind_open()) {
    st.menu_state = kSorvexMenuRewind;
    return true;
  }
  return false;
}

// One simulated frame; false ends the simulation of this pass.
bool simulate_frame(SorvexLoop* loop, double* now) {
  SorvexSession& s = session_of(loop);
  SorvexLoopState& st = loop->state;
  SorvexDevices& d = *loop->devices;
  // The scripted steps use the count before it is raised, so frame 0 acts before the first
  // simulated frame.
  SorvexSelftestFrame(loop->frame_counter);
  SorvexLoopScriptedStates(&st, &loop->scripted_save, &loop->scripted_load, loop->frame_counter);
  SorvexReplayViewport((uint32_t)loop->frame_counter, &g_video);
  int w, h;
  if (SorvexReplayWindow((uint32_t)loop->frame_counter, &w, &h) && st.window) SDL_SetWindowSize(st.window, w, h);
  // Comes after the replay's viewport and window changes, so the frame about to run is already
  // drawn at the new size.
  refresh_viewport(loop);

  uint32_t word = input_word(loop);
  if (s.online) {
    if (!st.versus_lock) {
      // Online the browser does not stop the frame; it only takes its buttons out of the word sent
      // to the session.
      snes_savestate_menu_poll_open(word);
      word = snes_savestate_menu_filter_guest_input(word);
    }
    // Only the low 12 bits are offered to the session. When the tick is not admitted, no frame
    // runs, the clock restarts so that the wait is not made up later, and the thread gives way for
    // 1 ms.
    if (!SorvexNetplayAdmit((uint16_t)(word & 0xFFF), &st.running)) {
      SorvexClockReset(&loop->clock, *now, loop->target_hz);
      platform_delay_ms(1);
      return false;
    }
    // Every peer runs the tick on the session's pads, never its own.
    word = SorvexNetplayFrameWord();
  } else if (offline_menus(loop, &word)) {
    return false;
  }
  // Catches a rewind view that offline_menus did not open itself.
  if (snes_rewind_is_open()) {
    st.menu_state = kSorvexMenuRewind;
    return false;
  }

  uint64_t begin = SorvexDiagnosticsBegin();
  if (SorvexCaptureReplayActive()) {
    // A local copy, so the recorded viewport drives the drawing without overwriting the
    // presenter's own.
    SorvexViewport viewport = d.presenter.viewport;
    const int r = SorvexCaptureReplayNext(&word, &viewport);
    // Below 0 the replay has diverged and the program ends; 0 means the recording is over and the
    // run stops; any other result supplies the word and viewport for this frame.
    if (r < 0) Die("Diagnostic replay diverged");
    if (r == 0) {
      st.running = 0;
      return false;
    }
    SorvexSetViewport(&viewport);
    SorvexBeginDrawing(d.frame_pixels, (uint32_t)viewport.frame_width * 4);
  }
  // Must stand directly before the guest frame, with the final word; SorvexCaptureAfter below
  // closes the pair once the picture is drawn.
  SorvexCaptureBefore(word, &d.presenter.viewport);
  RtlRunFrame(word);
  local_ui_observe_traffic();
  SorvexDiagnosticsEnd(kStageSimulation, begin);
  if (SorvexLastLleResult() == 0) guest_failed(loop);

  begin = SorvexDiagnosticsBegin();
  SorvexDrawPpuFrame();
  if (s.online) SorvexNetplayFinish();
  SorvexMsuUpdateVersus();
  SorvexCalloutsUpdate();
  SorvexDiagnosticsEnd(kStagePpu, begin);
  SorvexCaptureAfter();
  if (SorvexCaptureReplayFailed()) {
    g_selftest_failed = true;
    st.paused = false;
    st.running = 0;
    return false;
  }
  // Netplay frames are not recorded for rewind, which is unavailable there.
  if (!s.online) snes_rewind_note_frame();

  loop->frame_counter++;
  host_report_crash_test_tick();  // the crash drill counts simulated frames
  // The clock must count this frame before simulate asks whether another is due, and the time is
  // read anew because the frame itself took some.
  SorvexClockSimulationDone(&loop->clock);
  *now = SorvexClockNow();
  if (g_compare_pause_after_frame) {
    g_compare_pause_after_frame = false;
    // The single step is over: the game pauses again, except in a benchmark.
    st.paused = !s.benchmark;
    return false;
  }
  // Tested after the count is raised, so a limit of 600 runs exactly 600 frames, numbered 0 to
  // 599.
  if (s.autoclose_frames > 0 && loop->frame_counter >= s.autoclose_frames) {
    st.running = 0;
    return false;
  }
  // Unpaced, a pass presents after one frame, or after the frame that makes
  // the count a multiple of the benchmark's presentation step.
  return !s.benchmark || (s.benchmark_present_every > 1 && loop->frame_counter % s.benchmark_present_every != 0);
}

void simulate(SorvexLoop* loop, double* now) {
  // At most four frames run in one pass, so a slow machine still gets to present and read events.
  // A benchmark does not ask the clock at all.
  for (int i = 0; i < 4; i++) {
    if (!session_of(loop).benchmark && !SorvexClockSimulationDue(&loop->clock, *now)) return;
    if (!simulate_frame(loop, now)) return;
  }
}

void note_effective_hd(SorvexLoop* loop) {
  // On the GPU path the scale is the GL presenter's once it presented an HD
  // image; a pass that prepared no GPU frame tells nothing either way.
  const SorvexGlPresenter& gl = loop->devices->gl;
  int effective = SorvexHdFrame() ? SorvexHdScale() : 0;
  if (gl.hd_gpu && gl.hd_image_presented) effective = (int)gl.effective_hd_scale;
  else if (gl.hd_gpu && !SorvexGpuHdFrame() && SorvexGpuHdGridCount() == 0) return;
  // Outside a race the effective scale says nothing about the requested one, so no notice is given
  // there.
  const bool racing = SorvexLocalSession() != nullptr || (g_ram[0x54] == 2 && g_ram[0x81] != 0);
  if (!g_video.Mode7Enabled || !SorvexRendererHasFrame() || !racing) return;
  SorvexModsNoteHdScale(g_video.Mode7Scale, g_video.Mode7Supersample, (unsigned)effective);
  if (effective >= (int)g_video.Mode7Scale) {
    // Back to -1 once the full scale is reached, so that a later drop is announced again.
    loop->last_effective_hd = -1;
    return;
  }
  // Each new limit is announced once: with 8 requested and 4 reached, the text reads "HD detail
  // limited to 4x (8x requested)" and is not repeated while the scale stays at 4.
  if (effective == loop->last_effective_hd) return;
  loop->last_effective_hd = effective;
  char text[96];
  if (effective == 0) snprintf(text, sizeof text, "HD unavailable; using native rendering");
  else snprintf(text, sizeof text, "HD detail limited to %ux (%ux requested)", effective, g_video.Mode7Scale);
  fprintf(stderr, "[sorvex-hd-effective] %s\n", text);
  snes_osd_push(text, 5000);
}

void present(SorvexLoop* loop) {
  SorvexSession& s = session_of(loop);
  SorvexDevices& d = *loop->devices;
  SorvexClockPresentationBegin(&loop->clock, SorvexClockNow());
  int scale = loop->hd_scale;
  // Local versus with more than two players draws at a scale of 2 at most; online sessions keep
  // the configured scale.
  if (!s.online && s.versus && g_local_players > 2 && scale > 2) scale = 2;
  const uint64_t begin = SorvexDiagnosticsBegin();
  // Without an HD buffer the scale is forced to 0, so nothing is drawn into a missing buffer.
  SorvexSetMode7Hd(d.hd_buffer ? scale : 0, d.hd_buffer, d.hd_pixels);
  // The clock's alpha tells how far the moment lies between simulated frames. A benchmark is not
  // paced by the clock and uses a fixed 1.0.
  SorvexPresent(s.benchmark ? 1.0 : SorvexClockAlpha(&loop->clock, SorvexClockNow()));
  SorvexDiagnosticsEnd(kStageComposition, begin);
  const uint32_t* overlay = nullptr;
  int ow = 0, oh = 0;
  // Online the browser is laid over the running game here; offline it is modal and presents its
  // own frames from browser_loop.
  if (s.online && snes_savestate_menu_is_open() && snes_savestate_menu_overlay_image(&overlay, &ow, &oh))
    present_frame(&d.presenter, overlay, ow, oh, 1);
  else
    present_frame(&d.presenter, nullptr, 0, 0, 0);
  note_effective_hd(loop);
  SorvexDiagnosticsPresented();
  snes_savestate_menu_note_frame(d.frame_pixels, SorvexFrameWidth(), SorvexFrameHeight());
  snes_rewind_note_framebuffer(d.frame_pixels, SorvexFrameWidth(), SorvexFrameHeight());
  loop->presentations++;
}

}  // namespace

double SorvexLoopDisplayHz(SDL_Window* window) {
  if (!window) return 0;
  SDL_DisplayMode mode;
  const int index = SDL_GetWindowDisplayIndex(window);
  // 0 stands for an unknown rate on every path: no window, no display index, no mode, or a mode
  // that names no rate.
  if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
  return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

uint64_t SorvexLoopMissed(const SorvexLoop* loop) { return loop->missed + loop->clock.skipped_presentations; }

void SorvexLoopSampleCounters(const SorvexLoop* loop, SorvexSampleInput* in) {
  in->simulated_frames = (uint64_t)loop->frame_counter;
  in->presentations = loop->presentations;
  in->missed_presentations = SorvexLoopMissed(loop);
}

double SorvexLoopTargetHz(double display_hz) {
  // With separate presentation off, one picture is shown per simulation step.
  return g_video.PresentationEnabled ? SorvexPresentationHz(g_video.PresentationFPS, display_hz) : kSorvexSimulationHz;
}

void SorvexLoopPrepare(SorvexLoop* loop, SorvexSession* session, SorvexDevices* devices) {
  loop->session = session;
  loop->devices = devices;
  SorvexLoopState& st = loop->state;
  st.window = devices->window;
  st.presenter = &devices->presenter;
  st.gamepad = devices->gamepad;
  st.gamepad_enabled = devices->gamepad_p1;
  st.online = session->online;
  st.replay_active = SorvexCaptureReplayActive();
  st.audio_enabled = session->settings.enable_audio != 0;
  st.audio_device = g_audio_stream ? g_audio_stream->device : 0;  // paused while a menu holds the guest
  // display_hz here and target_hz below are read, not set, so the caller must have filled them in
  // before.
  st.display_hz = loop->display_hz;
  st.video_config = kVideoConfig;
  st.running = 1;
  // -1 means no limit has been announced yet; 0 would be taken for an announced fallback to native
  // rendering.
  loop->last_effective_hd = -1;
  loop->hd_scale = devices->hd_buffer ? devices->hd_scale : 0;
  SorvexClockReset(&loop->clock, SorvexClockNow(), loop->target_hz);
  loop->scripted_save = parse_scripted_state("SORVEX_STATE_SAVE_AT");
  loop->scripted_load = parse_scripted_state("SORVEX_STATE_LOAD_AT");
  if (!session->online) SorvexNetplayShowEnded();
}

void SorvexLoopSleepUntil(double deadline) {
  for (double now = SorvexClockNow(); now < deadline; now = SorvexClockNow()) {
    const double remaining_ms = 1000.0 * (deadline - now);
    // Sleeps a little short, then polls with zero delays, because a delay may overrun. With 5.2 ms
    // left it asks for 4 ms, and the last 1.5 ms or less pass in zero-length waits. A deadline
    // already past returns at once.
    platform_delay_ms(remaining_ms > 1.5 ? (uint32_t)(remaining_ms - 0.5) : 0);
  }
}

// Test seam: SORVEX_TEST_PASS_DELAY_MS lengthens every pass, as a busy
// machine would, so that key taps fall between two reads of the input.
static void pass_delay() {
  // The variable is read once, on the first pass; text that is no number gives 0 and no delay.
  static const int ms = [] {
    const char* v = getenv("SORVEX_TEST_PASS_DELAY_MS");
    return v ? atoi(v) : 0;
  }();
  // Values outside 1 to 1000 are ignored, not clamped.
  if (ms > 0 && ms <= 1000) platform_delay_ms((uint32_t)ms);
}

bool SorvexLoopPass(SorvexLoop* loop) {
  SorvexSession& s = session_of(loop);
  SorvexLoopState& st = loop->state;
  // The lock is worked out before events are handled, because the hotkeys test it.
  versus_lock(loop);
  sample(loop, false);
  SorvexSelftestOnlinePass(loop->frame_counter);
  SorvexLoopHandleEvents(&st);
  pass_delay();
  if (local_ui_tick(static_cast<SorvexLocalControls*>(st.controls), st.window)) {
    st.running = 0;
    return false;
  }
  // The fresh boot is the single-player title: without this the pass would
  // run versus frames with no controls and keep the versus lock on.
  if (st.picker_reset) s.versus = st.picker_reset = false;
  if (SorvexVersusShellPass(loop)) {
    // The versus shell took the whole pass, so requests raised by its events must not reach the
    // next single-player pass.
    st.rewind_request = st.was_paused = false;
    return st.running != 0;
  }
  SorvexLoopQuickActions(&st);
  restore_title(loop);
  // An event may have ended the run; leaving here avoids one more frame or a paused wait.
  if (!st.running) return false;
  if (paused_pass(loop)) return true;
  resume(loop);

  double now = SorvexClockNow();
  // Must come before the simulation, so a reset asked for by a pause, a menu or the fullscreen key
  // takes hold before the clock is asked for due frames.
  refresh_and_reset(loop, now);
  menu_requests(loop);
  if (s.online) {
    if (snes_savestate_menu_is_open())
      snes_savestate_menu_poll_nav(input_word(loop), (uint32_t)platform_tick_count_ms());
    snes_netplay_pump();
  } else if (snes_savestate_menu_is_open()) {
    st.menu_state = kSorvexMenuBrowser;
  }
  // Tested after the browser, so the rewind view wins if both are open.
  if (snes_rewind_is_open()) st.menu_state = kSorvexMenuRewind;
  // Passed by address: each frame moves the time on, and the presentation check below needs the
  // later value.
  if (st.menu_state == kSorvexMenuNone) simulate(loop, &now);

  // The presentation section: a modal menu ends the pass; a presentation
  // ends it in benchmark mode or once running stops; else the loop sleeps.
  bool sleep = false;
  if (st.menu_state != kSorvexMenuNone) {
    // No sleep follows a menu. It asked for a clock reset, which the next pass carries out before
    // anything is paced.
    SorvexLoopRunMenu(&st);
  } else if (s.benchmark || SorvexClockPresentationDue(&loop->clock, now)) {
    present(loop);
    sleep = st.running && !s.benchmark;
  } else {
    sleep = st.running != 0;
  }
  if (sleep) {
    const uint64_t begin = SorvexDiagnosticsBegin();
    // Pass times vary, so the wait runs to a deadline of the clock and not for a fixed span.
    SorvexLoopSleepUntil(SorvexClockNextDeadline(&loop->clock));
    SorvexDiagnosticsEnd(kStagePacingWait, begin);
  }
  st.rewind_request = st.was_paused = false;
  return st.running != 0;
}

void SorvexLoopRun(SorvexLoop* loop) {
  while (SorvexLoopPass(loop)) {
  }
}
