// The shell's side of local versus: entering the title VS picker, the local
// controls step of each pass (set-up pages, course preparation, start, back
// to course selection, leave), the unpresented native frames that prepare a
// race, the controls made at start-up and the pad word they give the race.
// The versus logic itself lives in game/versus/; this unit fixes the order
// of the calls, the audio mutex around them, the frame budgets and the
// fatal texts. Every call into another unit goes through one record so
// tests can record the order.
#pragma once
#include <cstdint>

struct SorvexLoop;
struct SorvexLocalControls;

struct SorvexVersusShellOps {
  void (*lock)();    // g_audio_mutex
  void (*unlock)();
  void (*audio_paused)(bool paused);
  void (*capture_stop)();
  void (*capture_restart)();  // the capture in the diagnostics folder, as at start-up
  void (*rewind_shutdown)();
  void (*rewind_configure)();
  void (*guard_disarm)();
  void (*menu_audio_only)(bool on);
  void (*hd_output)(bool gpu_hd, int scale, uint32_t* buffer, uint64_t pixels);
  bool (*vs_menu_requested)();
  void (*vs_menu_restore)(int highlighted);
  bool (*mode_enter)(uint64_t key);
  bool (*mode_setup)();
  bool (*mode_return)();
  int (*local_configure)(uint64_t key);
  uint64_t (*local_config)();
  bool (*local_session)();
  void (*session_reset)();  // a reset boot and the game record's session reset
  void (*run_frame)(uint32_t word);
  void (*draw_frame)();
  bool (*frame_failed)();  // a bus fault or a failed guest run
  void (*render_audio)(int16_t* out, int frames, int channels);
  uint64_t (*state_generation)();
  void (*pump_events)();
  uint32_t (*controls_update)(SorvexLocalControls* controls, const uint16_t words[4]);
  int (*keyboard_word)(int player);
  void (*die)(const char* message);  // must not return
};

// The real calls; tests swap in a recording copy and put this back.
extern const SorvexVersusShellOps kSorvexVersusShellOps;
extern SorvexVersusShellOps g_versus_shell_ops;

// The picker's title frames run at the simulation step; at most four a pass.
constexpr double kSorvexPickerStep = 0.016639264055605934;
constexpr int kSorvexPreparationFrames = 8;   // a pass of course preparation
constexpr int kSorvexStartBatch = 16;         // native frames between event pumps
constexpr int kSorvexStartFrames = 2400;      // the start's budget
constexpr int kSorvexAudioDrainFrames = 534;  // stereo frames dropped per native frame

// The start-up controls of the local split screen (pages closed with
// SORVEX_TEST_LOCAL_READY); none outside it.
void SorvexVersusShellOpenControls(SorvexLoop* loop);
// Step 6 of a pass: the local controls step in versus, or entering the
// picker on the title's VS MODE request. True when the pass ends here.
bool SorvexVersusShellPass(SorvexLoop* loop);
// The frame's input word from the local controls (pads 3 and 4 to the
// runtime, no flag bits), or the offline word with player 1's bits held
// back while the release latch after leaving versus stands.
uint32_t SorvexVersusShellInputWord(SorvexLoop* loop, uint32_t word);
