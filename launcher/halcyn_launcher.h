// The launcher library's flat interface as the game program uses it: the
// settings record it loads and stores, the host descriptor the game fills,
// the window entry, and the INI key writer. The launcher window itself is not
// part of this build: the entry answers "no launcher" unless a test installs
// a scripted stand-in through the seam below.
#pragma once
#include <cstdint>

struct HalcynLauncherCModProvider;
struct HalcynLauncherCCustomContentProvider;
struct HalcynLauncherCNetplayCallbacks;

struct HalcynLauncherCSettings {
  int WindowScale;
  int Fullscreen;
  int LinearFiltering;
  int EnableAudio;
  int AudioFreq;
  int Volume;
  int Source[4];    // per player: 0 none, 1 keyboard, 2 gamepad
  int Deadzone[4];  // per player, percent
  int SkipLauncher;
  int Msu1Enabled;
  int DisplayAspect;
  char Guid[4][40];  // per player controller GUID text
  int QuickSaveKey;
  int QuickLoadKey;
  int QuickSavePad;
  int QuickLoadPad;
  int RewindDepth;
  int RewindInterval;
  int RewindEnabled;
  char Shader[512];
};

struct HalcynLauncherCHost {
  const char* title;
  const char* region;
  const uint8_t (*sha256)[32];
  uint64_t sha256_count;
  const uint8_t (*sha1)[20];
  uint64_t sha1_count;
  int player_count;
  int msu1_support;
  const char* music_note;
  const char* sram_path;
  const char* platform_name;
  const char* settings_path;
  const char* media_label;
  const char* const* aspect_labels;
  int aspect_label_count;
  const char* rom_sidecar;
  const HalcynLauncherCModProvider* mods;
  int netplay_enabled;
  const HalcynLauncherCNetplayCallbacks* netplay;
  int netplay_resume;
  const char* netplay_resume_endpoint;
  int rewind_support;
  const char* aspect_caption;
  const char* aspect_help;
  const char* const* quick_labels;
  int quick_label_count;
  int shader_support;
  void (*mode_callback)(int mode);
  int hide_soundtrack_picker;
  const HalcynLauncherCCustomContentProvider* content;
};

// Results of the window entry.
enum {
  kHalcynLauncherPlay = 0,
  kHalcynLauncherQuit = 1,
  kHalcynLauncherUnavailable = 2,
  kHalcynLauncherRelaunch = 3,
};

// Runs the launcher window until the user leaves; the chosen ROM path goes
// into `out` (0 and 3), else see the result codes above.
int halcyn_launcher_run_window(const char* window_title, HalcynLauncherCSettings* settings,
                               const HalcynLauncherCHost* host, const char* program_folder,
                               const char* default_rom, char* out, int out_size);

// Sets `key` in `section` of the INI file to `value`, adding the key (and the
// section) when missing; other lines, comments and unknown keys stay as they
// are. The file is replaced atomically, so a failed write keeps the old one.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

// Test seam: a scripted launcher run in place of the window (null: none).
using HalcynLauncherWindowFn = int (*)(const char* window_title, HalcynLauncherCSettings* settings,
                                       const HalcynLauncherCHost* host, const char* program_folder,
                                       const char* default_rom, char* out, int out_size);
void halcyn_launcher_set_window_for_test(HalcynLauncherWindowFn fn);
