// A start's reads of config.ini with a 10 MB line in it: the launcher's
// settings, the game's own keys, every hotkey, four players' controls and
// the pack cache limit, as the program asks for them. Held (as the program
// holds the file) they cost one read of the file; unheld, every key reads
// it again, which is what a start did before the file was held. Best of a
// few runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ini_keys.h"
#include "bench/bench_args.h"
#include "game/input_config.h"
#include "game/rom_resolve.h"
#include "launcher/launcher_entry.h"
#include "platform/files.h"
#include "platform/ini_held.h"

namespace {

const char* const kHotkeys[] = {"Fullscreen", "Reset",         "Pause",          "PauseDimmed",  "Turbo",
                                "WindowBigger", "WindowSmaller", "VolumeUp",     "VolumeDown",   "DisplayPerf",
                                "ToggleRenderer", "Rewind",      "SaveStateMenu", "OpenLauncher", "TurboToggle"};

void start_reads(const char* path) {
  HalcynLauncherCSettings s;
  SorvexLauncherSettingsDefaults(&s, 0);
  SorvexLauncherSettingsRead(path, &s);
  HalcynLauncherCHost host{};
  host.system_name = "SUPER NINTENDO";
  host.ini_path = path;
  launcher_settings_load(&s, &host);
  for (const char* name : kHotkeys) {
    SorvexHotkey hk;
    SorvexHotkeyFromIni(path, name, &hk);
  }
  for (int p = 0; p < 4; p++) {
    SorvexPadMap map;
    int percent = 0;
    SorvexPadConfigLoad(path, "030000005e0400008e02000010010000", p, 25, &map, &percent);
  }
  int mib = 0;
  SorvexIniReadInt(path, "General", "PackCacheMiB", &mib);
}

template <class Fn>
double best_ms(Fn fn) {
  double best = 1e9;
  for (int run = 0; run < 5; run++) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_config_read");
  char path[] = "/tmp/sorvex-bench-config-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  std::string text = "[Graphics]\nWindowScale = 2\nLinearFiltering = true\n; " + std::string(10u << 20, 'x') +
                     "\n[Sound]\nVolume = 80\n[Rewind]\nDepth = 120\n[KeyMap]\nRewind = R\n";
  const bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  close(fd);
  if (!written) return 1;

  // Reading the file once through the shared line reader.
  const double once = best_ms([&] {
    size_t n = 0;
    uint8_t* data = ReadWholeFile(path, &n);
    IniKeys keys;
    if (data) ini_keys_parse(&keys, reinterpret_cast<const char*>(data), n);
    free(data);
  });
  const double held = best_ms([&] {
    ini_held_keep(path);  // a fresh start: the first key reads the file
    start_reads(path);
  });
  ini_held_keep(nullptr);
  const double unheld = best_ms([&] { start_reads(path); });
  unlink(path);
  printf("config_read_once_ms: %.1f ms\n", once);
  printf("config_start_reads_held_ms: %.1f ms\n", held);
  printf("config_start_reads_unheld_ms: %.1f ms\n", unheld);
  return 0;
}
