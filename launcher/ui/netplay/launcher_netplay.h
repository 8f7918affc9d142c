// The launcher's netplay pages: the mode page (view 8), the SIGN IN page
// (view 9), the lobby browser (view 3), and the modals of the netplay flow
// (player name, host, join direct, join lobby, network settings, automatch,
// match found, ignored and blocked). Everything they know of the session
// comes through the host's netplay callback table; their state is the
// model's netplay page record.
#pragma once
#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The network settings file, relative to the working folder.
extern const char* const kNpNetworkSettingsPath;

// Pages.
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_signin_page(LauncherModel* m, const LauncherTheme* t);
void draw_netplay(LauncherModel* m, const LauncherTheme* t);
bool np_mode_card(const LauncherTheme* t, const char* id, const char* title, const char* body, float width,
                  bool primary, bool enabled = true);

// Modals, drawn every frame; each opens on the frame its request is set.
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_network_settings_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_join_lobby_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_join_direct_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme* t);

// Operations the pages and the footer share.
const char* np_effective_name(const LauncherModel* m);
void np_connect_and_list(LauncherModel* m);
void np_join_selected(LauncherModel* m);
void np_try_launch(LauncherModel* m);
void np_push_blocks(LauncherModel* m);
void np_refresh_host_ip(LauncherModel* m);
void np_load_network_settings(LauncherModel* m);
void np_save_network_settings(const LauncherModel* m);
void np_automatch_queue(LauncherModel* m, const char* ruleset_id);
void np_ingest_last_error(LauncherModel* m, const HalcynLauncherCNetplayCallbacks* np);
// The footer's lobby actions.
void np_footer_host(LauncherModel* m);
void np_footer_network_settings(LauncherModel* m);
void np_footer_refresh(LauncherModel* m);
void np_footer_join_direct(LauncherModel* m);
void np_footer_automatch(LauncherModel* m);
// The automatch entry's label (through the emoji display form), whether it
// is enabled, its tooltip and the waiting count line ("" when not queued).
struct NpAutomatchEntry {
  char label[80];
  bool enabled;
  const char* tooltip;
  char waiting[32];
};
void np_automatch_entry(const LauncherModel* m, NpAutomatchEntry* out);

// A port text Create Lobby and Join Direct accept: digits only, 1..65535.
bool np_port_text_ok(const char* text);
// Ends a text a netplay slot filled at its last byte.
template <size_t N>
inline void np_seal(char (&text)[N]) {
  text[N - 1] = 0;
}
// The table when netplay is on and the host gave one, else null.
inline const HalcynLauncherCNetplayCallbacks* np_table(const LauncherModel* m) {
  return m && m->netplay_enabled ? m->netplay : nullptr;
}
// A small flag before a name: the two-letter code's flag emoji.
void np_draw_country_flag(const LauncherTheme* t, const char* code);
// The "Your display" combo over the host's view labels (when more than one).
void np_view_combo(LauncherModel* m);
