// Fuzzes both readers of keybinds.ini, the game's and the launcher's: the
// input is the file. The game's reader binds only keys it can name, and its
// writer writes what its reader reads back. The launcher's save of an
// unchanged file leaves it byte for byte; a changed binding is either read
// back after the save or refused with the file left as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/keybinds.h"
#include "launcher/binds/keybinds.h"

static const std::string& folder() {
  static const std::string dir = [] {
    std::string d = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/sorvex-fuzz-" +
                    std::to_string(getpid()) + "-keybinds";
    mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

static bool put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && written;
}

static std::string get(const std::string& path) {
  std::string text;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  return text;
}

static void game_reader(const std::string& anchor) {
  keybinds_init(anchor.c_str());
  KeybindsPlayer read[kKeybindsPlayers];
  memcpy(read, keybinds_get(), sizeof read);
  for (const KeybindsPlayer& p : read)
    for (uint32_t sc : p.scancode)
      if (sc >= SDL_NUM_SCANCODES || (sc && strcmp(keybinds_scancode_name((int)sc), "None") == 0)) __builtin_trap();
  keybinds_save();
  keybinds_init(anchor.c_str());
  if (memcmp(read, keybinds_get(), sizeof read) != 0) __builtin_trap();
}

static void launcher_reader(const std::string& anchor, const std::string& file, const std::string& text) {
  halcynui_keybinds_init(anchor.c_str());
  halcynui_keybinds_save();
  if (get(file) != text) __builtin_trap();
  const int want = halcynui_keybinds_get_button(2, 0) == SDL_SCANCODE_G ? SDL_SCANCODE_H : SDL_SCANCODE_G;
  halcynui_keybinds_set_button(2, 0, want);
  if (halcynui_keybinds_save()) {
    halcynui_keybinds_init(anchor.c_str());
    if (halcynui_keybinds_get_button(2, 0) != want) __builtin_trap();
  } else if (get(file) != text) {
    __builtin_trap();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string anchor = folder() + "/program", file = folder() + "/keybinds.ini";
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!put(file, data, size)) return 0;
  game_reader(anchor);
  if (!put(file, data, size)) return 0;
  launcher_reader(anchor, file, text);
  unlink(file.c_str());
  return 0;
}
