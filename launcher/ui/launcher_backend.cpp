// The launcher window's back end and run loop: Dear ImGui set up on the
// platform's SDL window and OpenGL 3.3 context, the run's artwork and fonts,
// then an event-driven loop (wait for an event, up to 16 ms while anything
// moves, on a poll timer while netplay is live, until a focused text
// field's caret next blinks, and longer at rest, hand
// events to the toolkit, poll pads, draw one frame, one step of the scripted
// driver, present when the frame looks different, and a page just opened
// once it has settled) until the model's action is set or the window is
// closed.
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/social/halcyn_emoji_flags.h"
#include "launcher/social/halcyn_moderation.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_footer.h"
#include "launcher/ui/launcher_controls.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pacing.h"
#include "launcher/ui/launcher_ui_internal.h"
#include "platform/files.h"

const LauncherTheme* g_th = nullptr;
LauncherArt g_art{};

static LauncherBackendRunFn s_run_for_test = nullptr;
static bool s_gamepad_used = false;

void launcher_backend_set_run_for_test(LauncherBackendRunFn fn) { s_run_for_test = fn; }
LauncherBackendRunFn launcher_backend_run_for_test() { return s_run_for_test; }

static const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                          "cart_green.tga"};
static const char* const kVerdictFiles[4] = {"assets/img/verdict_ok.tga", "assets/img/verdict_warn.tga",
                                             "assets/img/verdict_bad.tga", "assets/img/verdict_none.tga"};
static const char* const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};

static void load_img(LauncherTexture* t, const char* name) {
  char path[1024];
  snprintf(path, sizeof path, "assets/img/%s", name);
  launcher_texture_load(t, asset(path));
}

// A TGA whose header says 32 bits per pixel carries its own alpha; any
// other picture is keyed on its corner colour. One open serves the header
// and the picture, so a refused file is named once and not tried again.
static void load_pad_picture(LauncherTexture* t, const char* name) {
  char rel[1024];
  snprintf(rel, sizeof rel, "assets/img/%s", name);
  const char* path = asset(rel);
  FILE* f = platform_file_open_regular_note(path, "hui");
  unsigned char head[18] = {0};
  bool alpha = false;
  const size_t n = strlen(path);
  if (f && n > 4 && strcasecmp(path + n - 4, ".tga") == 0) {
    alpha = fread(head, 1, sizeof head, f) == sizeof head && head[16] == 32;
    if (fseek(f, 0, SEEK_SET) != 0) {
      fclose(f);
      f = nullptr;
    }
  }
  launcher_texture_decode(t, f, !alpha, 24);
  if (f) fclose(f);
}

static void load_art(const LauncherModel* m) {
  g_art = LauncherArt{};
  const LauncherSystemProfile* p = m->profile;
  launcher_texture_load(&g_art.box_art, asset(m->box_art_path[0] ? m->box_art_path : "assets/img/boxart.tga"));
  load_pad_picture(&g_art.pad[0], p && p->pad_picture ? p->pad_picture : "pad.tga");
  if (p && p->pad_picture_analog) load_pad_picture(&g_art.pad[1], p->pad_picture_analog);
  if (p && p->pad_picture_digital) load_pad_picture(&g_art.pad[2], p->pad_picture_digital);
  const char* brand = p && p->brand_picture ? p->brand_picture : "brand_mark.tga";
  if (brand[0]) load_img(&g_art.brand, brand);
  if (p && p->wordmark_picture && p->wordmark_picture[0]) load_img(&g_art.wordmark, p->wordmark_picture);
  if (launcher_model_pak_ports(m) > 0) {
    for (int i = 0; i < 5; i++) load_img(&g_art.carts[i], kCartFiles[i]);
    load_img(&g_art.carts[5], "tpak_empty.tga");
  }
  for (int i = 0; i < 4; i++) launcher_texture_load(&g_art.verdict[i], asset(kVerdictFiles[i]));
  launcher_texture_load(&g_art.memcard, asset("assets/img/memcard.tga"));
  if (!halcyn_emoji_flags_load(asset("assets/img/flags.png")))
    fprintf(stderr, "[hui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

static void free_art() {
  LauncherTexture* all = reinterpret_cast<LauncherTexture*>(&g_art);
  for (size_t i = 0; i < sizeof g_art / sizeof(LauncherTexture); i++) launcher_texture_free(&all[i]);
  g_art = LauncherArt{};
}

// The launcher's fonts when assets/fonts/ holds them; otherwise Debian's
// Lato as the base, DejaVu Sans for symbols and IPA Gothic for kana and
// kanji (names of packs, players and rooms). Resolved
// once a run: a refused file is named here and not tried again when the
// fonts are rebuilt at another scale.
static const char* first_opening(const char* a, const char* b) {
  if (FILE* f = platform_file_open_regular_note(a, "hui")) {
    fclose(f);
    return a;
  }
  return b;
}

void launcher_font_paths(LauncherFontPaths* out) {
  char own[1024];
  snprintf(own, sizeof own, "%s", asset("assets/fonts/LatoLatin-Regular.ttf"));
  snprintf(out->base, sizeof out->base, "%s",
           first_opening(own, "/usr/share/fonts/truetype/lato/Lato-Regular.ttf"));
  snprintf(own, sizeof own, "%s", asset("assets/fonts/NotoSansJP-Subset.ttf"));
  snprintf(out->japanese, sizeof out->japanese, "%s",
           first_opening(own, "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"));
  snprintf(own, sizeof own, "%s", asset("assets/fonts/NotoSansSymbols2-Regular.ttf"));
  snprintf(out->symbols, sizeof out->symbols, "%s",
           first_opening(own, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  snprintf(out->emoji, sizeof out->emoji, "%s", asset("assets/fonts/OpenMoji-black-glyf.ttf"));
}

static bool mouse_event(Uint32 type) {
  return type == SDL_MOUSEMOTION || type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP ||
         type == SDL_MOUSEWHEEL;
}

// This toolkit reads keys as held or not once a frame, so a key pressed and
// released between two frames would never count as pressed: its release
// waits for the next frame.
static SDL_Scancode s_batch_down[16];
static int s_batch_down_count = 0;
static SDL_Event s_deferred_up[16];
static int s_deferred_up_count = 0;

static bool defer_key_up(const SDL_Event* e) {
  if (e->type == SDL_KEYDOWN && s_batch_down_count < 16) s_batch_down[s_batch_down_count++] = e->key.keysym.scancode;
  if (e->type != SDL_KEYUP || s_deferred_up_count >= 16) return false;
  for (int i = 0; i < s_batch_down_count; i++)
    if (s_batch_down[i] == e->key.keysym.scancode) {
      s_deferred_up[s_deferred_up_count++] = *e;
      return true;
    }
  return false;
}

static void handle_event(LauncherPlatform* p, LauncherModel* m, SDL_Event* e, bool job_running) {
  if (defer_key_up(e)) return;
  const float scale = p->ui_scale > 0 ? p->ui_scale : 1.0f;
  if (scale != 1.0f && mouse_event(e->type)) {
    if (e->type == SDL_MOUSEMOTION) e->motion.x = (int)(e->motion.x / scale), e->motion.y = (int)(e->motion.y / scale);
    else if (e->type != SDL_MOUSEWHEEL) e->button.x = (int)(e->button.x / scale), e->button.y = (int)(e->button.y / scale);
  }
  if (e->type == SDL_QUIT || (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE)) {
    if (job_running && s_launch_commit) s_launch_commit->close_after = true;
    else p->quit_requested = 1;
  }
  if (!job_running && (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_JOYBUTTONDOWN)) s_gamepad_used = true;
  // A running capture takes every input event; the toolkit sees none.
  if (!job_running && capture_handle_event(m, e)) return;
  if ((e->type == SDL_CONTROLLERBUTTONDOWN &&
       (e->cbutton.button == SDL_CONTROLLER_BUTTON_START || e->cbutton.button == SDL_CONTROLLER_BUTTON_B)) ||
      (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_BACKSPACE))
    footer_request_focus_next();
  ImGui_ImplSDL2_ProcessEvent(e);
  // Without a window manager focus may never arrive, and the SDL back end
  // then ignores the global mouse: the event's own position (already in
  // logical units) is the pointer.
  ImGuiIO& io = ImGui::GetIO();
  if (e->type == SDL_MOUSEMOTION) io.MousePos = ImVec2((float)e->motion.x, (float)e->motion.y);
  else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP)
    io.MousePos = ImVec2((float)e->button.x, (float)e->button.y);
}

// The output devices SDL lists, when its audio side is already up (the
// launcher never starts it for a list).
static void list_audio_devices(LauncherModel* m) {
  m->audio_device_count = 0;
  if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
  const int n = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < n && m->audio_device_count < 16; i++) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name && name[0]) snprintf(m->audio_devices[m->audio_device_count++], 128, "%s", name);
  }
}

static void frame_sizes(LauncherPlatform* p) {
  ImGuiIO& io = ImGui::GetIO();
  const Uint32 flags = SDL_GetWindowFlags(p->window);
  if (flags & SDL_WINDOW_MINIMIZED) {
    io.DisplaySize = ImVec2(0, 0);
    return;
  }
  if (p->ui_scale == 1.0f || p->logical_w <= 0 || p->logical_h <= 0) return;
  io.DisplaySize = ImVec2((float)p->logical_w, (float)p->logical_h);
  io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
  const char* driver = SDL_GetCurrentVideoDriver();
  bool listed = false;
  for (const char* d : kWhitelist) listed = listed || (driver && strcmp(driver, d) == 0);
  if (listed && SDL_GetKeyboardFocus() == p->window) {
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(p->window, &wx, &wy);
    io.MousePos = ImVec2((float)(gx - wx) / p->ui_scale, (float)(gy - wy) / p->ui_scale);
  }
}

// Whether the next frame must come on time: a job, an import, a capture, a
// script. A live netplay page wakes on the poll timer instead and a focused
// text field at its caret's next blink (launcher_pacing.h); at rest the
// loop waits for the next event.
static bool ui_moving(const LauncherModel* m, bool job_busy) {
  if (job_busy || m->job_running || launcher_model_custom_content_busy(m)) return true;
  if (capture_running(m) || m->map_all_active || s_automap_i >= 0) return true;
  return launcher_debug_script_running();
}

// The loop's wait: the pace's, or less when a caret blinks sooner. The
// caret's time counts from the last frame's start (its blink timer ran to
// then), so the time that frame took to draw is taken off.
static int loop_wait_ms(LauncherPace pace, int caret_ms, Uint64 frame_start_ms) {
  int wait = pace_wait_ms(pace);
  if (caret_ms < 0) return wait;
  const Uint64 spent = SDL_GetTicks64() - frame_start_ms;
  const int left = spent >= (Uint64)caret_ms ? 0 : caret_ms - (int)spent;
  return left < wait ? left : wait;
}

// Frames drawn on time after the last event: at least kSettleFrames (the
// toolkit settles hover, focus and popups over the next frame or two), then
// on until two frames in a row look the same, so that a page whose layout
// is measured over its first frames (the settings page's columns) is on
// screen in its final place, not until the next wake; at most
// kSettleMaxFrames, for a look that never stops changing.
constexpr int kSettleFrames = 3;
constexpr int kSettleMaxFrames = 60;
constexpr int kSettleHoldFrames = 12;
// Presents owed to a drawable size not shown yet: the GL's buffer takes the
// window's new size only at the swap after it, so the first present at a
// new size lands in the old one (cut and stale) and a second is needed.
constexpr int kSizePresents = 2;

// Events after which the window's pixels must be drawn again even when the
// frame's draw lists are unchanged: the window was shown, exposed or sized.
static bool window_redraw_event(const SDL_Event& e) {
  if (e.type != SDL_WINDOWEVENT) return false;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      return true;
    default:
      return false;
  }
}

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  LauncherModPreparation prep;
  LauncherModCommitJob& job = prep.job;
  s_launch_commit = &prep;
  launcher_ini_clear_error();  // what failed before this window was said on stderr then
  draw_ui_begin_run();
  launcher_boot_timing_mark("hui:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  s_gamepad_used = false;
  const char* nav = getenv("LNG_NAV_ALWAYS");
  const bool nav_always = nav && nav[0] == '1';
  g_th = theme;
  ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  list_audio_devices(m);
  launcher_boot_timing_mark("hui:imgui_gl_ready");
  load_art(m);
  launcher_boot_timing_mark("hui:textures_loaded");
  LauncherFontPaths fonts;
  launcher_font_paths(&fonts);
  launcher_debug_init();
  halcyn_moderation_load(asset(""));
  const char* smoke_text = getenv("LNG_SMOKE_FRAMES");
  const int smoke = smoke_text ? atoi(smoke_text) : 0;
  int passes = 0;
  bool fonts_built = false, first_swap = false;
  int settle = kSettleFrames, settled_for = 0;  // frames owed; frames since the last event
  uint64_t shown_look = 0, last_look = 0;
  int shown_view = -1, held = 0;  // the page on screen; frames it has been held back
  int shown_w = 0, shown_h = 0, size_owed = 0;  // the drawable size last presented; presents owed to a new one
  bool redraw = true;
  int caret_ms = -1;
  Uint64 frame_start_ms = 0;

  for (;;) {
    if (smoke > 0 && ++passes > smoke) {
      if (job.busy) prep.close_after = true;
      else p->quit_requested = 1;
      if (launcher_commit_complete(m, &prep, &p->quit_requested)) break;
      continue;
    }
    SDL_Event e;
    const int deferred = s_deferred_up_count;
    s_batch_down_count = s_deferred_up_count = 0;
    for (int i = 0; i < deferred; i++) handle_event(p, m, &s_deferred_up[i], job.busy);
    const LauncherPace pace = pace_of(m, settle > 0 || size_owed > 0 || ui_moving(m, job.busy));
    const int wait_ms = deferred ? 0 : loop_wait_ms(pace, caret_ms, frame_start_ms);
    // A wake on the caret's timer with nothing owed draws the caret's blink
    // and nothing else: it needs no settle frame after it.
    bool caret_wake = false;
    if (SDL_WaitEventTimeout(&e, wait_ms)) {
      do {
        redraw = redraw || window_redraw_event(e);
        handle_event(p, m, &e, job.busy);
      } while (SDL_PollEvent(&e));
      settle = kSettleFrames;
      settled_for = 0;
    } else if (settle > 0) {
      settle--;
    } else {
      caret_wake = !deferred && caret_ms >= 0 && wait_ms < pace_wait_ms(pace);
    }
    launcher_platform_fit_frame(p);
    launcher_platform_refresh_metrics(p);
    if (p->pixel_w != shown_w || p->pixel_h != shown_h) size_owed = kSizePresents;
    if (!fonts_built || p->font_scale != p->ui_scale || emoji_atlas_dirty()) {
      apply_scale(theme, p->ui_scale, fonts.base, fonts.japanese, fonts.symbols, fonts.emoji);
      p->font_scale = p->ui_scale;
      redraw = true;  // a new atlas under the same draw lists
      if (!fonts_built) launcher_boot_timing_mark("hui:fonts_built");
      fonts_built = true;
    }
    if (!job.busy) {
      g_pad_count = launcher_input_poll(g_pads, 8, 0);
      launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
      launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
      capture_frame(m);
    }
    frame_start_ms = SDL_GetTicks64();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    const bool pad_nav = !job.busy && !capture_running(m) && !m->map_all_active && s_automap_i < 0 && s_gamepad_used;
    if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    frame_sizes(p);
    ImGui::NewFrame();
    if (nav_always) ui_nav_cursor_always_visible();
    if (job.busy) launcher_commit_draw_overlay(&prep);
    else draw_ui(m, theme, p->logical_w, p->logical_h);
    launcher_commit_idle(m, &prep, p->quit_requested != 0);
    launcher_commit_start_pending(&prep, p->quit_requested != 0);
    ImGui::Render();
    caret_ms = pace_text_caret_ms();
    // A frame that looks like the one on screen is neither rendered nor
    // presented: the software GL's raster is what an idle window would
    // spend its time on. A script reads the frame it drew back, so it
    // always renders.
    const uint64_t look = pace_draw_fingerprint(ImGui::GetDrawData());
    const bool changed = look != last_look;
    if (settle == 0 && !caret_wake && changed && settled_for < kSettleMaxFrames) settle = 1;  // still settling
    settled_for++;
    last_look = look;
    const bool scripted = !job.busy && launcher_debug_script_running();
    // The window's first picture and a page just opened are shown once two
    // frames in a row look the same, not in the layout of their first
    // frames (at most kSettleHoldFrames held, for a page that animates).
    const bool new_page = !first_swap || m->view != shown_view;
    const bool hold = !scripted && new_page && changed && held < kSettleHoldFrames;
    held = hold ? held + 1 : 0;
    const bool present = !hold && (redraw || scripted || !first_swap || size_owed > 0 || look != shown_look);
    if (present) {
      glViewport(0, 0, p->pixel_w, p->pixel_h);
      glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (!job.busy) launcher_debug_step(p, m);
      launcher_platform_present(p);
      if (!first_swap) launcher_boot_timing_mark("hui:first_swap");
      first_swap = true;
      shown_look = look;
      shown_view = m->view;
      shown_w = p->pixel_w, shown_h = p->pixel_h;
      if (size_owed > 0) size_owed--;
      redraw = false;
    } else if (!job.busy) {
      launcher_debug_step(p, m);
    }
    launcher_debug_note_frame(present);
    if (job.busy && launcher_debug_step_pending(p)) prep.close_after = true;
    if (launcher_commit_complete(m, &prep, &p->quit_requested)) break;
  }
  job.join();

  launcher_boot_timing_mark("hui:action_requested");
  launcher_input_shutdown();
  launcher_boot_timing_mark("hui:input_closed");
  free_art();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  launcher_boot_timing_mark("hui:backend_closed");
  if (!m->exit_action) {
    if (!m->close_continues) {
      m->exit_action = 2;
    } else {
      const HalcynLauncherCModProvider* mp = m->mod_provider;
      if (mp && mp->commit && !mp->commit(mp->user, launcher_model_effective_rom_path(m))) {
        const char* why = mp->last_error ? mp->last_error(mp->user) : nullptr;
        snprintf(m->mods_status, sizeof m->mods_status, "%s", why && why[0] ? why : "The mod operation failed.");
      }
      m->exit_action = 1;
    }
  }
  if (m->exit_action == 1 || m->exit_action == 3) launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
  s_launch_commit = nullptr;
  g_th = nullptr;
  return m->exit_action;
}
