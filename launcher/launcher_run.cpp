// The launcher entry: the windowless netplay hand-off, the window-size file,
// building the model around one window run and handing the result back to
// the game (the ROM path, the settings record, the relaunch target).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <strings.h>
#include <unistd.h>

#include "base/ini_lines.h"
#include "base/utf8.h"
#include "launcher/halcyn_launcher.h"
#include "launcher/halcyn_launcher_providers.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_imgui.h"
#include "platform/files.h"

static char g_last_relaunch_exe[512];

int halcyn_launcher_relaunch_exe(char* buffer, int size) {
  if (!buffer || size <= 0 || !g_last_relaunch_exe[0]) return 0;
  snprintf(buffer, (size_t)size, "%s", g_last_relaunch_exe);
  return 1;
}

void halcyn_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

unsigned launcher_window_dimension(const char* text) {
  if (!text || *text < '0' || *text > '9') return 0;
  unsigned long v = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (unsigned long)(*p - '0');
    if (v > 16384) return 0;
  }
  for (; *p; p++)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return 0;
  return v >= 200 ? (unsigned)v : 0;
}

// ---- Netplay hand-off ----------------------------------------------------------------

// One line of JSON beside the record: the game's starter reads it.
static void handoff_status(const char* record_path, const char* why) {
  char path[1100];
  snprintf(path, sizeof path, "%s.status", record_path);
  FILE* f = platform_file_open_write(path, "wb");
  if (!f) return;
  if (!why) {
    fputs("{\"ok\":true}\n", f);
  } else {
    fputs("{\"ok\":false,\"why\":\"", f);
    for (const char* c = why; *c; c++) {
      if ((unsigned char)*c < 32) fputc(' ', f);
      else if (*c == '"' || *c == '\\') fputc('\\', f), fputc(*c, f);
      else fputc(*c, f);
    }
    fputs("\"}\n", f);
  }
  fclose(f);
}

// The record's whole text, NUL-ended; null with the message set.
static char* handoff_read(const char* path, char* message, size_t size) {
  FILE* f = platform_file_open_regular(path);
  if (!f) {
    snprintf(message, size, "cannot read the launch record %.*s", utf8_fit(path, 400), path);
    return nullptr;
  }
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length == 0 || length > 4194304) {
    fclose(f);
    snprintf(message, size, "the launch record %.*s is empty or too large", utf8_fit(path, 400), path);
    return nullptr;
  }
  char* text = length > 0 && fseek(f, 0, SEEK_SET) == 0 ? (char*)malloc((size_t)length + 1) : nullptr;
  if (!text || fread(text, 1, (size_t)length, f) != (size_t)length) {
    free(text);
    fclose(f);
    snprintf(message, size, "cannot read the launch record %.*s", utf8_fit(path, 400), path);
    return nullptr;
  }
  fclose(f);
  text[length] = '\0';
  return text;
}

// The steps that can fail: 0 with the launch record filled, else 1 and the message.
static int handoff_accept(const char* record_path, const HalcynLauncherCHost* host, const char* default_rom,
                          HalcynLauncherCNetplayLaunch* launch, char* message, size_t size) {
  const HalcynLauncherCNetplayCallbacks* np = host ? host->netplay : nullptr;
  if (!np || !np->accept_launch_record || !np->fill_launch) {
    snprintf(message, size, "this build of the game cannot start a match it did not negotiate itself; update the game");
    return 1;
  }
  char* text = handoff_read(record_path, message, size);
  if (!text) return 1;
  const int refused = np->accept_launch_record(np->context, text, message, (int)size);
  free(text);
  if (refused) {
    if (!message[0]) snprintf(message, size, "the game refused the launch record");
    return 1;
  }
  *launch = HalcynLauncherCNetplayLaunch{};
  if (!np->fill_launch(np->context, launch) || !launch->launched) {
    const char* why = np->last_error ? np->last_error(np->context) : nullptr;
    const bool has_why = why && why[0];
    snprintf(message, size, "the game could not settle the match%s%s", has_why ? ": " : "", has_why ? why : "");
    return 1;
  }
  const HalcynLauncherCModProvider* mods = host->mod_provider;
  if (mods && mods->clear_for_match && !mods->clear_for_match(mods->user, default_rom ? default_rom : "")) {
    snprintf(message, size, "the game's mods could not be cleared for the match");
    return 1;
  }
  if (np->clear_launch_pending) np->clear_launch_pending(np->context);
  return 0;
}

static int netplay_handoff(const char* variable, HalcynLauncherCSettings* settings, const HalcynLauncherCHost* host,
                           const char* default_rom, char* out, int out_size) {
  char record_path[1024];
  snprintf(record_path, sizeof record_path, "%s", variable);
  // Consumed here, so that a later run or a started program does not repeat it.
  setenv("HALCYN_NETPLAY_LAUNCH", "", 1);
  char message[512] = "";
  HalcynLauncherCNetplayLaunch launch{};
  if (handoff_accept(record_path, host, default_rom, &launch, message, sizeof message) != 0) {
    fprintf(stderr, "netplay handoff: %s\n", message);
    handoff_status(record_path, message);
    return 1;
  }
  if (settings) settings->netplay_launch = launch;
  if (out && out_size > 0) snprintf(out, (size_t)out_size, "%s", default_rom ? default_rom : "");
  fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, launch.session_id, launch.local_seat);
  handoff_status(record_path, nullptr);
  return 0;
}

// ---- Window-size file ----------------------------------------------------------------

// "launcher-window.ini" beside the host's INI file; false when none is used.
static bool window_file_path(const HalcynLauncherCHost* host, char* out, size_t size) {
  if (!host || !host->ini_path || !host->ini_path[0]) return false;
  const char* ini = host->ini_path;
  const char* slash = strrchr(ini, '/');
  const char* back = strrchr(ini, '\\');
  if (back && (!slash || back > slash)) slash = back;
  if (!slash) {
    snprintf(out, size, "launcher-window.ini");
    return true;
  }
  const size_t folder = (size_t)(slash - ini);
  if (folder + 21 > 1024) return false;
  snprintf(out, size, "%.*slauncher-window.ini", (int)(folder + 1), ini);
  return true;
}

void launcher_window_file_read(const char* path, int* w, int* h) {
  char why[600];
  FILE* f = path ? platform_file_open_regular_err(path, why, sizeof why) : nullptr;
  if (path && !f && errno != ENOENT) fprintf(stderr, "[hui] window size not read: %s\n", why);
  if (f) {
    char line[kIniLineMax];
    IniLineReader reader;
    ini_lines_begin(&reader, f);
    bool seen_w = false, seen_h = false;  // the first copy wins, as in every settings reader
    while (ini_next_line(&reader, line, sizeof line)) {
      const IniLine l = ini_parse_line(line);
      if (l.kind != kIniKeyValue) continue;
      ini_value_text(l.value);
      // Keys in any case, as the writer finds them.
      if (!seen_w && strcasecmp(l.name, "logical_width") == 0) *w = (int)launcher_window_dimension(l.value), seen_w = true;
      else if (!seen_h && strcasecmp(l.name, "logical_height") == 0)
        *h = (int)launcher_window_dimension(l.value), seen_h = true;
    }
    fclose(f);
  }
  // A key missing or unreadable takes its default; the other keeps its value.
  if (*w == 0) *w = 1100;
  if (*h == 0) *h = 880;
}

static void window_file_write(const char* path, int w, int h) {
  if (w < 200 || w > 16384 || h < 200 || h > 16384) return;
  // The two keys edited in place (the user's other lines kept), through a
  // ".tmp" sibling and a rename: never torn; a FIFO or device the user put
  // in the file's place is left as it is.
  char width[16], height[16], why[4400];
  snprintf(width, sizeof width, "%d", w);
  snprintf(height, sizeof height, "%d", h);
  const char* keys[2] = {"logical_width", "logical_height"};
  const char* values[2] = {width, height};
  if (!launcher_file_set_keys(path, "# Launcher dimensions in logical UI units.\nlogical_width=\nlogical_height=\n", 2, keys, values, why, sizeof why))
    fprintf(stderr, "[hui] %s\n", why);
}

// The window's size goes into the file only when the user chose it; a
// missing file is made with the size asked for, and one that holds a size
// the screen cut or a maximise changed is left byte for byte.
static void window_file_keep(const char* path, const LauncherPlatform* platform, int asked_w, int asked_h) {
  if (!platform->window) return;
  if (launcher_platform_user_sized(platform)) window_file_write(path, platform->logical_w, platform->logical_h);
  else if (access(path, F_OK) != 0 && errno == ENOENT) window_file_write(path, asked_w, asked_h);
}

// ---- The entry -------------------------------------------------------------------------

// as_read: the settings as read, before the model fits them to its lists.
static void model_build(LauncherModel* m, HalcynLauncherCSettings* settings, const HalcynLauncherCHost* host,
                        LauncherPlatform* platform, const char* default_rom, HalcynLauncherCSettings* as_read) {
  if (host) {
    launcher_platform_set_icon(platform, host->icon_path);
    if (!host->close_continues && !host->settings_loaded) launcher_settings_load(settings, host);
    *as_read = *settings;
    launcher_model_init(m, settings, host, default_rom);
    m->settings_supported = (uint8_t)launcher_settings_supported(host);
    launcher_binds_load(m, host->ini_path, host->bind_store_path);
  } else {
    launcher_settings_load(settings, nullptr);
    *as_read = *settings;
    launcher_model_init(m, settings, nullptr, default_rom);
    m->settings_supported = 0;
    launcher_binds_load(m, nullptr, nullptr);
  }
}

int halcyn_launcher_run_window(const char* window_title, HalcynLauncherCSettings* settings,
                               const HalcynLauncherCHost* host, const char* program_folder,
                               const char* default_rom, char* out, int out_size) {
  (void)program_folder;
  g_last_relaunch_exe[0] = '\0';
  if (launcher_file_picker_selftest()) return kHalcynLauncherUnavailable;
  const char* handoff = getenv("HALCYN_NETPLAY_LAUNCH");
  if (handoff && handoff[0]) return netplay_handoff(handoff, settings, host, default_rom, out, out_size);
  launcher_boot_timing_mark("hui:run_window:enter");

  char size_file[1100];
  const bool has_size_file = window_file_path(host, size_file, sizeof size_file);
  int width = 0, height = 0;
  launcher_window_file_read(has_size_file ? size_file : nullptr, &width, &height);

  LauncherPlatform platform{};
  const LauncherBackendRunFn test_run = launcher_backend_run_for_test();
  if (!test_run && !launcher_platform_open(&platform, window_title, width, height)) return kHalcynLauncherUnavailable;

  // Several hundred KiB each: on the heap, not the main thread's stack.
  auto model = std::make_unique<LauncherModel>();
  auto baseline = std::make_unique<HalcynLauncherCSettings>();
  auto as_read = std::make_unique<HalcynLauncherCSettings>();
  HalcynLauncherCSettings scratch{};
  HalcynLauncherCSettings* target = settings ? settings : &scratch;
  model_build(model.get(), target, host, &platform, default_rom, as_read.get());
  *baseline = model->settings;
  memcpy(&model->settings_on_disk, &model->settings, sizeof model->settings);
  memcpy(&model->settings_tried, &model->settings, sizeof model->settings);
  launcher_boot_timing_mark("hui:model+binds_ready");

  const LauncherTheme theme = launcher_theme_for_tag(host ? host->console_tag : nullptr);
  const int result = test_run ? test_run(&platform, model.get(), &theme)
                              : launcher_backend_run(&platform, model.get(), &theme);
  if (test_run && result == 0) return kHalcynLauncherUnavailable;

  if (has_size_file) window_file_keep(size_file, &platform, width, height);
  launcher_platform_close(&platform);
  launcher_boot_timing_mark("hui:platform_closed");

  launcher_model_commit(model.get(), target);
  launcher_settings_keep_as_read(target, baseline.get(), &model->settings_on_disk, as_read.get());
  launcher_settings_save(&model->settings, baseline.get(), host);

  if (result == 1 || result == 3) {
    if (out && out_size > 0) {
      const char* rom = launcher_model_effective_rom_path(model.get());
      if (!rom || !rom[0]) rom = default_rom;
      snprintf(out, (size_t)out_size, "%s", rom ? rom : "");
    }
    if (result == 1) return kHalcynLauncherPlay;
    if (model->relaunch_exe[0]) snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", model->relaunch_exe);
    return kHalcynLauncherRelaunch;
  }
  if (settings) settings->netplay_launch = HalcynLauncherCNetplayLaunch{};
  return kHalcynLauncherQuit;
}
