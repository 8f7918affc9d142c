// A booted shell console with a scratch save root, SDL's dummy video driver
// (events and a hidden window, no display), the default key bindings read
// from an injected key state, and every save-state, guard, browser, rewind
// and loop switch put back as it was found.
#pragma once
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/keybinds.h"
#include "framework/snes_osd.h"
#include "framework/snes_rewind.h"
#include "framework/snes_savestate_menu.h"
#include "game/input.h"
#include "game/loop_services.h"
#include "game/state/save_state_modes.h"
#include "game/shell_flags.h"
#include "game/state/state_guard.h"
#include "game/state/state_trailer.h"
#include "game/present/video_settings.h"
#include "platform/clock.h"
#include "runtime/rtl_saves.h"
#include "runtime/rtl_snapshot.h"
#include "shell_console.h"
#include "tests/common/temp_dir.h"

// Prepares process-wide state for the state tests and puts it back afterwards. SetUp keeps copies
// of the video driver variable, video settings and quick keys before changing them, and points
// saves and key bindings into the scratch directory. ResetShared runs at both ends, so a test
// neither inherits switches nor leaves them behind. Tests that loop over cases call TearDown and
// SetUp themselves to start over.
struct StateConsole : ShellConsole {
  TempDir dir;
  uint8_t keys[kSorvexKeyStateBytes] = {};
  SDL_Window* window = nullptr;
  std::string saved_driver;
  bool had_driver = false;
  SorvexVideoSettings saved_video;
  int saved_quick_keys[2];

  void SetUp() override {
    ShellConsole::SetUp();
    if (const char* d = getenv("SDL_VIDEODRIVER")) {
      had_driver = true;
      // Copies the text, because the setenv below may invalidate the pointer from getenv.
      saved_driver = d;
    }
    // Must come before SDL_Init, which picks the driver from this variable.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    saved_video = g_video;
    memcpy(saved_quick_keys, g_quick_keys, sizeof saved_quick_keys);
    g_quick_keys[0] = g_quick_keys[1] = 0;
    RtlSetSaveRoot(dir.file("saves").c_str());
    testing::internal::CaptureStdout();
    keybinds_init(dir.file("game.exe").c_str());
    testing::internal::GetCapturedStdout();
    // Hands over the fixture's own array, so TearDown has to withdraw it before the fixture is
    // destroyed.
    SorvexKeyboardSetStateOverride(keys);
    ResetShared();
  }
  void TearDown() override {
    ResetShared();
    // The window has to go before SDL_Quit shuts down the video system it belongs to.
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    // The flag tells a variable that was set but empty from one that was not set at all.
    if (had_driver)
      setenv("SDL_VIDEODRIVER", saved_driver.c_str(), 1);
    else
      unsetenv("SDL_VIDEODRIVER");
    SorvexKeyboardSetStateOverride(nullptr);
    memcpy(g_quick_keys, saved_quick_keys, sizeof saved_quick_keys);
    g_video = saved_video;
    RtlSetSaveRoot(nullptr);
    ShellConsole::TearDown();
  }
  static void ResetShared() {
    SorvexStateSetBlockAllocator(nullptr);
    SorvexStateGuardDisarm();
    // Called for its side effect: reading the flag clears it.
    SorvexStateGuardTripped();
    SorvexTracksSetIdentitySaltForTest(nullptr);
    snes_savestate_menu_reset_for_test();
    snes_osd_reset_for_test();
    snes_rewind_shutdown();
    g_sorvex_loop_services = SorvexLoopServices{};
    g_reset_presentation_clock = g_compare_mode7 = g_compare_pause_after_frame = g_selftest_failed = false;
    g_overlay_release_mask = g_previous_quick_actions = 0;
    platform_clock_fake_end();
  }

  // Boots the picture cartridge in the current profile and runs a few frames.
  void BootAndRun(int frames = 3) {
    Boot("shell_picture.sfc");
    for (int i = 0; i < frames; i++) RtlRunFrame(0x40000000);
  }
  // Re-registers the record of the active profile (after a switch changed it).
  static void Reregister() { RtlRegisterGame(SorvexGameInfo()); }
  void OpenWindow() {
    window = SDL_CreateWindow("Sorvex Veloria", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
  }
  std::string Title() const { return window ? SDL_GetWindowTitle(window) : ""; }

  static std::vector<uint8_t> SaveToMemory() {
    std::vector<uint8_t> out(RtlSaveSnapshotToMemory(nullptr, 0));
    // The first call only asked for the size; this one fills the buffer. The vector is cut to the
    // count returned, so a save that returns 0 gives an empty vector.
    if (!out.empty()) out.resize(RtlSaveSnapshotToMemory(out.data(), out.size()));
    return out;
  }
  static std::string SlotPath(int slot) {
    char path[256];
    RtlSaveSlotPath(slot, path, sizeof path);
    // Converting to std::string copies the text before the local buffer goes out of scope.
    return path;
  }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    // An empty vector still leaves an empty file, since opening with "wb" already created or
    // truncated it.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  static std::vector<uint8_t> ReadFile(const std::string& path) {
    const std::string text = read_text(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  }
};
