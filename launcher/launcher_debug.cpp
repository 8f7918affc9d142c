// The driver's state is process-wide (one window per process). Synthetic
// input goes through SDL's event queue with the launcher window's id, so it
// takes the same path as a person's input.
#include "launcher/launcher_debug.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

namespace {

struct DebugDriver {
  // The script's own copy, cut into commands in place: every command given
  // is kept, however many and however long.
  std::string text;
  std::vector<const char*> commands;
  int count;
  int next;
  int wait;
  int active;
  char last_text[256];
  // The import status the window showed last, printed when it changes.
  HalcynLauncherCCustomContentStatus shown;
  // "await:import" holds the script until an import has been asked for
  // and has ended (or was refused at once); "await:step:TEXT" until the
  // running import's step line holds TEXT, or it has ended without. An
  // import that has not begun yet (the click that starts it lands a frame
  // or two later) is waited for, up to kAwaitBeginMs; one that began and
  // ended between two frames counts as ended (the model counts every ask).
  char await_step[128];
  int await_import;
  // "await:text:TEXT": held until a drawn frame holds TEXT.
  char await_text[256];
  // The launcher closed mid-script to run a netplay match: the rest of the
  // script is for the launcher that opens after it.
  int match_began;
  uint32_t awaited;        // the model's count of imports asked for, at the last ended await
  uint64_t await_since;    // when the await began (ms)
  // Frames drawn and presented since the script ended with "stay".
  int stayed;
  // The script as given: a launcher that opens again in the same process
  // (a room's match ended) after it stayed leaves the window to whoever
  // drives it then, as before the match, rather than run it over again.
  std::string source;
  int rest_drawn;
  int rest_presented;
};

DebugDriver s_dbg;

// An await whose import never begins (a click that missed) ends after this.
constexpr uint64_t kAwaitBeginMs = 30000;
// An awaited text that never comes ends the await after this (generous: a
// loaded machine only makes it come later).
constexpr uint64_t kAwaitTextMs = 90000;

struct ViewName {
  const char* name;
  int view;
};

const ViewName kViews[] = {
    {"dashboard", 0}, {"settings", 1}, {"controller", 2},    {"netplay", 3},       {"mods", 4},
    {"assist_tools", 5}, {"credits", 6}, {"lobby", 7}, {"netplay_mode", 8}, {"custom_content", 10},
    {"netplay_lan", 3}, {"netplay_online", 3},
};

bool has_prefix(const char* s, const char* p, const char** rest) {
  const size_t n = strlen(p);
  if (strncmp(s, p, n) != 0) return false;
  *rest = s + n;
  return true;
}

bool parse_int(const char* s, int* out) {
  char* end = nullptr;
  const long v = strtol(s, &end, 10);
  if (end == s) return false;
  *out = (int)v;
  return true;
}

bool parse_pair(const char* s, char sep, int* a, int* b) {
  char* end = nullptr;
  const long x = strtol(s, &end, 10);
  if (end == s || *end != sep) return false;
  const char* t = end + 1;
  const long y = strtol(t, &end, 10);
  if (end == t) return false;
  *a = (int)x;
  *b = (int)y;
  return true;
}

Uint32 window_id(LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void push_pad_button(int button) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = 1;
  e.cbutton.button = (Uint8)button;
  e.cbutton.state = SDL_PRESSED;
  SDL_PushEvent(&e);
  e.type = SDL_CONTROLLERBUTTONUP;
  e.cbutton.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void push_pad_axis(int axis, int value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = 1;
  e.caxis.axis = (Uint8)axis;
  e.caxis.value = (Sint16)value;
  SDL_PushEvent(&e);
}

void push_click(LauncherPlatform* p, const char* args) {
  char* end = nullptr;
  const float x = strtof(args, &end);
  if (end == args || *end != ',') return;
  const char* t = end + 1;
  const float y = strtof(t, &end);
  if (end == t) return;
  if (p && p->window) SDL_WarpMouseInWindow(p->window, (int)x, (int)y);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id(p);
  e.motion.x = (int)x;
  e.motion.y = (int)y;
  SDL_PushEvent(&e);
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.windowID = window_id(p);
  b.button.button = SDL_BUTTON_LEFT;
  b.button.state = SDL_PRESSED;
  b.button.clicks = 1;
  b.button.x = (int)x;
  b.button.y = (int)y;
  SDL_PushEvent(&b);
  b.type = SDL_MOUSEBUTTONUP;
  b.button.state = SDL_RELEASED;
  SDL_PushEvent(&b);
}

void push_key(LauncherPlatform* p, const char* name) {
  const SDL_Keycode key = strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (key == SDLK_UNKNOWN) {
    fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = window_id(p);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void push_text(LauncherPlatform* p, const char* text) {
  snprintf(s_dbg.last_text, sizeof s_dbg.last_text, "%s", text);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window_id(p);
  snprintf(e.text.text, sizeof e.text.text, "%.31s", s_dbg.last_text);  // SDL2 carries 32 bytes
  SDL_PushEvent(&e);
}

bool window_command(const char* c) {
  const char* rest;
  return has_prefix(c, "size:", &rest) || has_prefix(c, "click:", &rest) || has_prefix(c, "key:", &rest) ||
         has_prefix(c, "text:", &rest) || has_prefix(c, "wait:", &rest) || has_prefix(c, "shot:", &rest) ||
         has_prefix(c, "cuts:", &rest) || has_prefix(c, "texts:", &rest) || strcmp(c, "quit") == 0 ||
         strcmp(c, "stay") == 0;
}

// Runs one command; 1 for "quit".
int run_command(LauncherPlatform* p, LauncherModel* m, const char* c) {
  const char* a;
  int x = 0, y = 0;
  if (strcmp(c, "quit") == 0) return 1;
  if (has_prefix(c, "view:", &a)) {
    for (const ViewName& v : kViews) {
      if (strcmp(a, v.name) != 0) continue;
      if (v.view == 3) m->lobby_browser_live = 0;
      // The browser's scope as the mode page's two cards set it.
      if (strcmp(v.name, "netplay_lan") == 0) m->np.browse_mode = 1;
      if (strcmp(v.name, "netplay_online") == 0) m->np.browse_mode = 2;
      launcher_model_set_view(m, v.view);
    }
  } else if (has_prefix(c, "player:", &a)) {
    if (parse_int(a, &x)) m->config_player = x < 0 ? 0 : x > 7 ? 7 : x;
  } else if (has_prefix(c, "capbtn:", &a)) {
    if (parse_int(a, &x)) launcher_model_begin_capture(m, x);
  } else if (has_prefix(c, "caphk:", &a)) {
    if (parse_int(a, &x)) launcher_model_begin_hk_capture(m, x);
  } else if (has_prefix(c, "capassist:", &a)) {
    if (parse_pair(a, ',', &x, &y)) launcher_model_begin_assist_capture(m, x, y != 0);
  } else if (has_prefix(c, "padbutton:", &a)) {
    if (parse_int(a, &x)) push_pad_button(x);
  } else if (has_prefix(c, "padaxis:", &a)) {
    if (parse_pair(a, ',', &x, &y)) push_pad_axis(x, y);
  } else if (has_prefix(c, "size:", &a)) {
    if (parse_pair(a, 'x', &x, &y) && x > 0 && y > 0 && p && p->window) {
      SDL_SetWindowSize(p->window, x, y);
      launcher_platform_refresh_metrics(p);
    }
  } else if (has_prefix(c, "click:", &a)) {
    push_click(p, a);
  } else if (has_prefix(c, "key:", &a)) {
    push_key(p, a);
  } else if (has_prefix(c, "text:", &a)) {
    push_text(p, a);
  } else if (has_prefix(c, "wait:", &a)) {
    if (parse_int(a, &x)) s_dbg.wait = x;
  } else if (has_prefix(c, "shot:", &a)) {
    if (p) launcher_capture_png(a, p->pixel_w, p->pixel_h);
  } else if (has_prefix(c, "await:text:", &a)) {
    snprintf(s_dbg.await_text, sizeof s_dbg.await_text, "%s", a);
    s_dbg.await_since = SDL_GetTicks64();
  } else if (has_prefix(c, "await:step:", &a)) {
    snprintf(s_dbg.await_step, sizeof s_dbg.await_step, "%s", a);
    s_dbg.await_since = SDL_GetTicks64();
  } else if (strcmp(c, "await:import") == 0) {
    s_dbg.await_import = 1;
    s_dbg.await_since = SDL_GetTicks64();
  } else if (has_prefix(c, "cuts:", &a)) {
    launcher_report_cut_controls(a);
  } else if (has_prefix(c, "texts:", &a)) {
    launcher_report_drawn_text(a);
  } else if (strcmp(c, "stay") == 0) {
    // The script ends here and the window stays open, at rest, as a
    // person would leave it (the idle benchmark measures it so).
    fprintf(stderr, "[dbg] script ends; the window stays\n");
    s_dbg.active = 0;
    s_dbg.stayed = 1;
  } else {
    fprintf(stderr, "[dbg] unknown command: %s\n", c);
  }
  return 0;
}

// Prints the window's import status when it changed since the last frame.
void note_import(const LauncherModel* m) {
  const HalcynLauncherCCustomContentStatus& now = m->content_status;
  HalcynLauncherCCustomContentStatus& was = s_dbg.shown;
  if (now.state == was.state && now.progress == was.progress && strcmp(now.message, was.message) == 0 &&
      strcmp(now.detail, was.detail) == 0)
    return;
  const bool quiet = now.state == kContentIdle && !now.message[0] && was.state == kContentIdle && !was.message[0];
  was = now;
  if (quiet) return;  // no import yet: nothing to say
  fprintf(stderr, "[dbg] import: state=%d progress=%d %s | %s\n", (int)now.state, (int)now.progress, now.message,
          now.detail);
}

bool awaiting_text() {
  if (!s_dbg.await_text[0]) return false;
  if (launcher_drawn_text_holds(s_dbg.await_text)) {
    fprintf(stderr, "[dbg] await ends: text drawn: %s\n", s_dbg.await_text);
  } else if (SDL_GetTicks64() - s_dbg.await_since >= kAwaitTextMs) {
    fprintf(stderr, "[dbg] await ends: not drawn within %u s: %s\n", (unsigned)(kAwaitTextMs / 1000), s_dbg.await_text);
  } else {
    return true;
  }
  s_dbg.await_text[0] = 0;
  return false;
}

// True while an await command holds the script. Its end says where the
// import stands, so a script's log shows the outcome it waited for.
bool awaiting(const LauncherModel* m) {
  if (awaiting_text()) return true;
  if (!s_dbg.await_import && !s_dbg.await_step[0]) return false;
  const HalcynLauncherCCustomContentStatus& s = m->content_status;
  const bool running = s.state == kContentImporting;
  const bool begun = m->content_attempts != s_dbg.awaited;
  const bool step_seen = s_dbg.await_step[0] && running && strstr(s.detail, s_dbg.await_step);
  if (!begun && SDL_GetTicks64() - s_dbg.await_since >= kAwaitBeginMs) {
    fprintf(stderr, "[dbg] await ends: no import began within %u s\n", (unsigned)(kAwaitBeginMs / 1000));
  } else if (step_seen) {
    fprintf(stderr, "[dbg] await ends: step shown: %s\n", s.detail);
  } else if (!begun || running) {
    return true;
  } else {
    // The import this await waited for has ended: a later await waits for the next.
    s_dbg.awaited = m->content_attempts;
    fprintf(stderr, "[dbg] await ends: state=%d %s | %s%s%s\n", (int)s.state, s.message, s.detail,
            m->content_message[0] ? " | " : "", m->content_message);
  }
  s_dbg.await_import = 0;
  s_dbg.await_step[0] = 0;
  return false;
}

// The common step; answers 1 at the script's end.
int step(LauncherPlatform* p, LauncherModel* m) {
  if (!s_dbg.active || (m && m->exit_action)) return 0;
  if (m) {
    note_import(m);
    if (awaiting(m)) return 0;
  }
  if (s_dbg.wait > 0) {
    s_dbg.wait--;
    return 0;
  }
  if (s_dbg.next >= s_dbg.count) return 1;
  const char* c = s_dbg.commands[s_dbg.next];
  if (!m && !window_command(c)) return 0;
  s_dbg.next++;
  return run_command(p, m, c);
}

}  // namespace

void launcher_debug_load(const char* script) {
  s_dbg = DebugDriver{};
  if (!script || !script[0]) return;
  s_dbg.text = script;
  s_dbg.source = script;
  char* save = nullptr;
  for (char* piece = strtok_r(s_dbg.text.data(), ";", &save); piece; piece = strtok_r(nullptr, ";", &save)) {
    while (*piece == ' ' || *piece == '\t') piece++;
    if (!*piece) continue;
    s_dbg.commands.push_back(piece);
  }
  s_dbg.count = (int)s_dbg.commands.size();
  if (s_dbg.count > 0) {
    s_dbg.active = 1;
    fprintf(stderr, "[dbg] script: %d commands\n", s_dbg.count);
  }
}

void launcher_debug_init() {
  const char* script = getenv("LNG_SCRIPT");
  if (script && s_dbg.stayed && s_dbg.source == script) {
    fprintf(stderr, "[dbg] script ended before; the window stays\n");
    return;
  }
  // The launcher closed in the middle of the script for a match: the rest
  // of it is for the launcher that opens after the match.
  if (script && s_dbg.active && s_dbg.match_began && s_dbg.source == script) {
    s_dbg.match_began = 0;
    fprintf(stderr, "[dbg] script goes on at command %d\n", s_dbg.next + 1);
    s_dbg.await_since = SDL_GetTicks64();  // an await's limit counts from here, not across the match
    return;
  }
  launcher_debug_load(script);
}

int launcher_debug_active() { return s_dbg.active; }

int launcher_debug_command_count() { return s_dbg.count; }

const char* launcher_debug_command(int index) {
  return index >= 0 && index < s_dbg.count ? s_dbg.commands[index] : nullptr;
}

void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
  if (!model) return;
  if (model->exit_action == 1 && model->settings.netplay_launch.launched) s_dbg.match_began = 1;
  if (step(platform, model)) model->exit_action = 2;
}

int launcher_debug_step_pending(LauncherPlatform* platform) { return step(platform, nullptr); }

int launcher_debug_script_running() {
  return s_dbg.active && (s_dbg.wait > 0 || s_dbg.next < s_dbg.count || s_dbg.await_import || s_dbg.await_step[0] ||
                          s_dbg.await_text[0]);
}

void launcher_debug_note_frame(bool presented) {
  if (!s_dbg.stayed) return;
  s_dbg.rest_drawn++;
  s_dbg.rest_presented += presented;
  fprintf(stderr, "[dbg] at rest: %d drawn, %d presented\n", s_dbg.rest_drawn, s_dbg.rest_presented);
}

void launcher_debug_reset_for_test() { s_dbg = DebugDriver{}; }

int launcher_capture_png(const char* path, int width, int height) {
  if (width < 1 || height < 1) return 0;
  std::vector<uint8_t> rgba((size_t)width * height * 4), rgb((size_t)width * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (int y = 0; y < height; y++) {
    const uint8_t* src = rgba.data() + (size_t)(height - 1 - y) * width * 4;
    uint8_t* dst = rgb.data() + (size_t)y * width * 3;
    for (int x = 0; x < width; x++) memcpy(dst + x * 3, src + x * 4, 3);
  }
  if (!path || !stbi_write_png(path, width, height, 3, rgb.data(), width * 3)) {
    fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return 0;
  }
  fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}
