// One frame of the launcher window: the backdrop, the header (brand mark,
// title, the view's buttons), the gradient rule, the body with the current
// view's page, the footer, and every modal in a fixed order. It also keeps
// the view in step with the netplay session (into and out of the lobby room).
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_custom_content.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_settings_page.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/netplay/launcher_lobby.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_setup_wizard.h"
#include "launcher/ui/launcher_ui_internal.h"

namespace {

using PageFn = void (*)(LauncherModel* m, const LauncherTheme* t);
using ModalFn = void (*)(LauncherModel* m, const LauncherTheme* t);

// Called by draw_modals with each row's title; null means no hook.
void (*s_modal_hook)(const char*) = nullptr;
// Width for the dashboard, set at the start of draw_ui. It is kept here because a page function
// takes only the model and the theme.
int s_logical_w = 0;
int s_room_latch = 0;
// Last frame's answer from any_row_unsaved, so draw_ui can act on the change from unsaved to saved
// and not on the state itself.
bool s_rows_were_unsaved = false;
// Index of draw_settings in kPages; the two have to stay in step, since draw_ui uses this to keep
// the status line's place on that page.
constexpr int kSettingsView = 1;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Applies to the next window begun, so it has to come just before BeginPopupModal. The position is
// set only when the popup appears, so the user can still drag it afterwards.
void centre_next_popup() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
}

// A popup that stays open while its request flag is set; false when not shown.
bool modal_begin(const char* title, uint8_t* request, float width) {
  // OpenPopup is called only while the popup is not open yet, since the request flag stays set for
  // as long as the popup is shown.
  if (*request && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  if (!*request) return false;
  centre_next_popup();
  // A width of 0 or less leaves the size to the content; otherwise the height of 0 is fitted to
  // the content.
  if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) return false;
  if (!open) {
    *request = 0;
    ImGui::CloseCurrentPopup();
  }
  return true;
}

// The shape of both confirmation popups here: the buttons call the model, the model owns the
// request flag, and the popup closes once that flag is clear. EndPopup belongs only to the path
// where modal_begin returned true.
void modal_skip_launcher(LauncherModel* m, const LauncherTheme*) {
  if (!modal_begin("Skip the launcher on boot?", &m->skip_confirm_open, 0)) return;
  // The window sizes itself to its content, so without a wrap limit the message would stretch it
  // to one long line.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
  ImGui::TextUnformatted(tr("The launcher will no longer appear - the game boots straight in. Run with "
                            "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back."));
  ImGui::PopTextWrapPos();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) launcher_model_skip_cancel(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Skip on Boot"), ImVec2(140, 0))) launcher_model_skip_confirm(m);
  // Tested after both buttons, so whichever one clears the flag closes the popup in the same
  // frame.
  if (!m->skip_confirm_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Works like modal_skip_launcher. The footer's Restore Defaults button only sends a request; the
// reset itself is called from the second button here.
void modal_restore_defaults(LauncherModel* m, const LauncherTheme*) {
  if (!modal_begin("Restore default settings?", &m->restore_confirm_open, 0)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
  ImGui::TextUnformatted(tr("This resets display, audio, controller, and launcher choices. Your selected ROM, "
                            "SRAM, and save states are not changed."));
  ImGui::PopTextWrapPos();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 0))) launcher_model_restore_defaults(m);
  if (!m->restore_confirm_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Step 9's order. Rows without a function belong to pages not built yet.
struct ModalRow {
  // Passed to the test hook only; the draw function names its own popup.
  const char* title;
  ModalFn draw;
};
// Walked from top to bottom on each frame, so the position in the table is the order in which
// popups are drawn and reported to the hook.
const ModalRow kModals[] = {
    {"Import custom content", draw_content_import_modal},
    {"Setup wizard", draw_setup_modals},
    {"Switch BIOS?", nullptr},
    {"BIOS not ready to Play", nullptr},
    {"Optimize FMV Playback?", nullptr},
    {"Apply FMV Timing Opt?", nullptr},
    {"##builtin_picker_modal", draw_builtin_picker_modal},
    {"Skip the launcher on boot?", modal_skip_launcher},
    {"Player name", draw_netplay_player_modal},
    {"Network Settings", draw_netplay_network_settings_modal},
    {"Host Lobby", draw_netplay_host_modal},
    {"Join Lobby", draw_netplay_join_lobby_modal},
    {"Join Direct", draw_netplay_join_direct_modal},
    {"Automatch", draw_netplay_automatch_modal},
    {"Ignored & Blocked", draw_netplay_moderation_modal},
    {"Report Message", draw_netplay_report_modal},
    {"Restore default settings?", modal_restore_defaults},
};

// The commit job pointer may be null, which counts as not busy.
bool prep_busy() { return s_launch_commit && s_launch_commit->job.busy; }

// Supplied credits are shown as they are; only the fallback sentence is translated. A wrap
// position of 0 wraps at the edge of the window.
void draw_credits(LauncherModel* m, const LauncherTheme* t) {
  ui_auto_child_begin("credits_page", -1);
  eyebrow_tracked(tr("CREDITS"));
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->text));
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(m->credits && m->credits[0] ? m->credits
                                                     : tr("Credits have not been supplied for this title."));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ui_auto_child_end();
}

// Looks up the profile's "controller_config" panel and lets it draw the whole page. Without a
// profile, a matching row or a draw function the page stays empty.
void draw_controller_view(LauncherModel* m, const LauncherTheme* t) {
  const LauncherPanel* row = find_composed(m->profile ? m->profile->controller_panels : nullptr,
                                           "controller_config", m);
  if (row && row->draw) row->draw(m, t);
}

// Gives draw_dashboard the signature the page table needs and adds the width stored by draw_ui.
void draw_dashboard_view(LauncherModel* m, const LauncherTheme* t) { draw_dashboard(m, t, s_logical_w); }

// Pages by view number; null ones land with their own pages.
const PageFn kPages[11] = {
    draw_dashboard_view,   // 0 dashboard
    draw_settings,         // 1 settings
    draw_controller_view,  // 2 controller configuration
    draw_netplay,          // 3 lobby browser
    draw_mods_page,        // 4 mods
    draw_assist_tools,     // 5 assist tools
    draw_credits,          // 6 credits
    draw_lobby,            // 7 lobby room
    draw_netplay_mode_page,  // 8 netplay mode
    draw_netplay_signin_page,  // 9 sign in
    draw_custom_content,   // 10 custom content
};

// The session's own callback decides when it is supplied; the model's in_lobby flag counts only
// without it.
bool session_in_lobby(const LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = m->netplay;
  if (np && np->in_lobby) return np->in_lobby(np->context) != 0;
  return m->in_lobby != 0;
}

// Compares the session with the view and acts only when they disagree, so a settled state costs
// nothing. draw_ui calls it before the header, so header, page and footer of one frame all show
// the same view. With netplay off the view is left alone.
void lobby_sync(LauncherModel* m) {
  if (!m->netplay_enabled) return;
  const bool in = session_in_lobby(m);
  if (in && m->view != 7) {
    launcher_model_set_view(m, 7);
    s_room_latch = 0;
    // A newly entered room starts as not synced, whatever the previous room left behind.
    g_lobby_settings_synced = false;
  } else if (!in && m->view == 7) {
    // Clears the room's flag and requests, so nothing asked for in the room is carried out after
    // it is gone; then the lobby browser takes over.
    m->in_lobby = 0;
    m->lobby_settings_request = 0;
    m->lobby_mods_request = 0;
    s_room_latch = 0;
    launcher_model_set_view(m, 3);
    m->lobby_browser_live = 0;
  }
}

bool header_button(const char* label, float width) { return ImGui::Button(tr(label), ImVec2(width, 34)); }

void header_right(LauncherModel* m, const LauncherTheme* t, float top, float right) {
  const float gap = 6;
  // A negative view is treated as the dashboard, as draw_ui does when it picks the page.
  if (m->view <= 0) {
    struct Item {
      const char* label;
      float width;
      int view;
      bool on;
    };
    const bool content = launcher_model_custom_content_available(m) != 0;
    const Item items[] = {
        {"Settings", 110, 1, true},
        {"Mods", 110, 4, m->mod_provider != nullptr},
        {"Custom Content", 155, 10, content},
        {"Assist Tools", 110, 5, m->offers_assist_tools != 0},
        {"Credits", 110, 6, m->credits && m->credits[0]},
    };
    int n = 0;
    for (const Item& it : items) n += it.on;
    // Each button counts as 110, and Custom Content adds the 45 by which its 155 is wider. All
    // five take 550 + 24 + 45 = 619; Settings and Mods alone take 220 + 6 = 226. Settings is
    // always on, so n is at least 1. A button of another width needs its own correction here.
    const float row = 110.0f * n + gap * (n - 1) + (content ? 45.0f : 0.0f);
    ImGui::SetCursorPos(ImVec2(right - row, top));
    bool first = true;
    for (const Item& it : items) {
      if (!it.on) continue;
      if (!first) ImGui::SameLine(0, gap);
      first = false;
      if (header_button(it.label, it.width)) launcher_model_set_view(m, it.view);
    }
    return;
  }
  if (m->view == 7) {
    char status[160];
    snprintf(status, sizeof status, "%s", tr("LOBBY"));
    const HalcynLauncherCModProvider* mp = m->mod_provider;
    if (mp) snprintf(status, sizeof status, "%s", tr("Mods: vanilla match"));
    const ImVec2 ts = ImGui::CalcTextSize(status);
    ImGui::SetCursorPos(ImVec2(right - ts.x, top + (34 - ts.y) * 0.5f));
    ImGui::TextColored(theme_vec4(t->highlight), "%s", status);
    return;
  }
  // Back sits against the right edge. On the lobby browser and netplay mode pages the player name
  // button goes to its left, so x moves a further 176 left.
  float x = right - 110;
  if ((m->view == 3 || m->view == 8) && m->netplay_enabled) {
    x -= 170 + gap;
    ImGui::SetCursorPos(ImVec2(x, top));
    // The name takes at most 127 bytes and "##np_player" 11, so with the terminator 139 of the
    // label's 144 are used. The suffix is never cut off, which would change the button's id.
    char name[128], label[144];
    const char* effective = np_effective_name(m);
    emoji_display(effective[0] ? effective : tr("Set player name"), name, sizeof name);
    snprintf(label, sizeof label, "%s##np_player", name);  // one id whatever the name
    if (ImGui::Button(label, ImVec2(170, 34))) {
      // The edit field starts from the real name, not from the "Set player name" prompt. It is
      // filled in display form, so it has to go through emoji_restore before the name is used
      // outside the UI.
      emoji_display(effective, m->np.name_edit, sizeof m->np.name_edit);
      m->np.player_error[0] = 0;
      m->np.player_request = 1;
    }
    ImGui::SameLine(0, gap);
  } else {
    ImGui::SetCursorPos(ImVec2(x, top));
  }
  // The lobby browser and the sign-in page go back to the netplay mode page; other views, that
  // page included, go back to the dashboard.
  if (header_button("< Back", 110)) launcher_model_set_view(m, m->view == 3 || m->view == 9 ? 8 : 0);
}

void header(LauncherModel* m, const LauncherTheme* t, float content_w) {
  const ImVec2 start = ImGui::GetCursorPos();
  const float line = ImGui::GetTextLineHeight();
  // Expected height of the text block: a title line at 1.55 scale, a normal line and the spacing
  // between them. With a line of 20 and spacing of 8 it is 59, so a brand image 32 high starts
  // 13.5 down.
  const float block = line * 2.55f + ImGui::GetStyle().ItemSpacing.y;
  if (g_art.brand.id) {
    ImVec2 box(44, 33);
    if (m->profile && m->profile->display_name) {
      // A title with a display name gets a box 32 high and as wide as the image's shape asks, up
      // to 130: an aspect of 2 gives 64, an aspect of 5 would give 160 and is held at 130.
      const float aspect = (float)g_art.brand.width / (float)g_art.brand.height;
      box = ImVec2(32 * aspect < 130 ? 32 * aspect : 130, 32);
    }
    const ImVec2 size = image_fit_size(&g_art.brand, box.x, box.y);
    ImGui::SetCursorPos(ImVec2(start.x, start.y + (block - size.y) * 0.5f));
    image_fit(&g_art.brand, box.x, box.y);
    ImGui::SameLine(0, 12);
    // The image was moved down to centre it, and SameLine keeps that height; the title has to
    // start at the top again.
    ImGui::SetCursorPosY(start.y);
  }
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title ? m->title : "(null)");
  // The scale belongs to the window and not to the text, so everything after the title would stay
  // enlarged without this.
  ImGui::SetWindowFontScale(1.0f);
  if (g_art.wordmark.id) {
    ImGui::Dummy(ImVec2(0, 2));
    image_fit(&g_art.wordmark, 240, 20);
  } else if (m->subtitle && m->subtitle[0]) {
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", m->subtitle);
  }
  ImGui::EndGroup();
  // Read before header_right, which moves the cursor to place its buttons.
  const float header_bottom = ImGui::GetCursorPosY();
  header_right(m, t, start.y + 6, start.x + content_w);
  // The buttons start 6 down and are 34 high, so 40 is the least height that keeps the rule below
  // them.
  ImGui::SetCursorPos(ImVec2(start.x, header_bottom > start.y + 40 ? header_bottom : start.y + 40));
}

void header_rule(const LauncherTheme* t, float content_w) {
  // ImGui adds its item spacing after the dummy, so subtracting it makes the gap 8 in total. The
  // gap of 12 below the rule works the same way.
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + content_w, a.y + 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float half = content_w * 0.5f;
  // Three stacked rectangles behind the left half, growing by 6, 4 and 2 with rising opacity. They
  // overlap, so the glow is strongest near the rule and fades outwards.
  for (int k = 1; k <= 3; k++) {
    const float grow = (float)(8 - 2 * k);
    dl->AddRectFilled(ImVec2(a.x - grow, a.y - grow), ImVec2(a.x + half + grow, b.y + grow),
                      theme_u32(t->highlight, 0.05f * (float)k / 3.0f), grow + 1);
  }
  dl->AddRectFilledMultiColor(a, b, theme_u32(t->highlight, 0.9f), theme_u32(t->highlight, 0.15f),
                              theme_u32(t->highlight, 0.15f), theme_u32(t->highlight, 0.9f));
  ImGui::Dummy(ImVec2(content_w, 2));
  ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
}

// Nothing is drawn while the commit job runs, and the hook is silent too. The request flags are
// not touched, so a popup that was asked for appears once the job ends.
void draw_modals(LauncherModel* m, const LauncherTheme* t) {
  if (prep_busy()) return;
  for (const ModalRow& row : kModals) {
    // Called before the null check, so rows without a draw function are reported as well.
    if (s_modal_hook) s_modal_hook(row.title);
    if (row.draw) row.draw(m, t);
  }
}

// Whether any row of the settings or controller pages holds a change its
// file did not take.
bool any_row_unsaved(const LauncherModel* m) {
  // Takes the two-dimensional arrays as one run of bytes. One mark is one byte, so sizeof is also
  // the number of marks; that holds only while the fields are arrays inside the model and not
  // pointers.
  const auto any = [](const uint8_t* marks, size_t n) {
    for (size_t i = 0; i < n; i++)
      if (marks[i]) return true;
    return false;
  };
  return any(m->settings_unsaved, sizeof m->settings_unsaved) || any(&m->key_unsaved[0][0], sizeof m->key_unsaved) ||
         any(&m->pad_unsaved[0][0], sizeof m->pad_unsaved) || any(m->hotkey_unsaved, sizeof m->hotkey_unsaved);
}

// The reason a settings write failed, in `warn` under the header. The
// Settings page keeps one line for it whether or not there is one, so no
// row moves when it appears or clears; there a longer reason ends in "..."
// and shows whole under the pointer. Other pages show it wrapped.
void status_line(const LauncherTheme* t, const char* failed, bool keep_place, float w) {
  if (!keep_place) {
    if (!failed[0]) return;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->warn));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(failed);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    return;
  }
  // The position is taken before the dummy moves the cursor. The dummy reserves the line, and as
  // the text is painted without making an item, it is also what the hover test at the end refers
  // to.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  ImGui::Dummy(ImVec2(w, h));
  if (!failed[0]) return;
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->warn));
  // The slot's height with its spacing: a descender may reach below the
  // line, and a clipped glyph would be cut.
  const ImVec2 end(at.x + w, at.y + ImGui::GetTextLineHeightWithSpacing());
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, end, end.x, end.x, failed, nullptr, nullptr);
  ImGui::PopStyleColor();
  if (ImGui::CalcTextSize(failed).x > w && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", failed);
}

}  // namespace

// Passing null removes the hook.
void launcher_frame_set_modal_hook_for_test(void (*hook)(const char* modal)) { s_modal_hook = hook; }

// Forgets the last frame of an earlier run, so the first frame of a new one cannot take a leftover
// mark for rows that were just saved and clear an error.
void draw_ui_begin_run() { s_rows_were_unsaved = false; }

// Draws one frame. Pending changes are saved first, so the error line below the header already
// reflects this frame's write. The body, footer and popups follow, and their calls into the model
// take effect at once, so a view changed by a button is complete only on the next frame.
void draw_ui(LauncherModel* m, const LauncherTheme* t, int logical_w, int logical_h) {
  (void)logical_h;
  // Without a usable logical width, the viewport's width is used.
  s_logical_w = logical_w > 0 ? logical_w : (int)ImGui::GetMainViewport()->Size.x;
  launcher_model_custom_content_poll(m);
  // A change is written once its control lets go (a slider is written when
  // dropped, not on every step of the drag).
  if (!ImGui::IsAnyItemActive()) launcher_model_save_settings_changes(m);
  // A failed write is no longer news once no row is left unsaved (a row
  // set back to what its file holds).
  const bool unsaved = any_row_unsaved(m);
  // Only the step from unsaved to saved clears the error, so an error that came with no unsaved
  // row is not wiped here.
  if (s_rows_were_unsaved && !unsaved) launcher_ini_clear_error();
  s_rows_were_unsaved = unsaved;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // Painted before the window begins; the transparent window colour pushed next lets it show
  // through. The pop can follow directly, because Begin has already used the colour.
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  lobby_sync(m);
  const float content_w = ImGui::GetContentRegionAvail().x;
  header(m, t, content_w);
  header_rule(t, content_w);
  // A settings write that failed is said where the user looks, until the
  // next one succeeds, no row is left unsaved or the launcher closes.
  const char* failed = launcher_ini_last_error();
  status_line(t, failed ? failed : "", m->view == kSettingsView, content_w);
  // Keeps 92 at the bottom for the footer. In a very low window the body still gets 80: with 150
  // left it would be 58, so the footer is pushed down instead of the page vanishing.
  float body_h = ImGui::GetContentRegionAvail().y - 92;
  if (body_h < 80) body_h = 80;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(content_w, body_h), false);
  // A view above 10 leaves the body empty, which keeps the lookup inside the eleven entries; a new
  // page needs the table and this limit raised together.
  if (m->view <= 10) {
    const PageFn page = kPages[m->view < 0 ? 0 : m->view];
    if (page) page(m, t);
  }
  // Called whether or not BeginChild reported the child as visible, as ImGui requires.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  draw_footer(m, t);
  // Last, so a popup requested by the header, the page or the footer opens in the same frame.
  draw_modals(m, t);
  ImGui::End();
}
