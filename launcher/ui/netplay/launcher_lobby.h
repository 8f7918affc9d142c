// The lobby room (view 7) and what it draws: the seat tables and their
// rows, the right-click player menu, the room's modals (Lobby Settings,
// the seat-swap question, Game ROM needed, Lobby Mods, Mod files needed),
// the chat panel it shares with the lobby browser, the Report Message
// modal and the room footer. Everything is read afresh every frame through
// the host's netplay table; the few statics below are the room's memory.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "launcher/halcyn_launcher_netplay.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/netplay/launcher_lobby_rules.h"

// One chat as the panel reaches it: the lobby room's or the server's slots.
struct ChatPanelIo {
  HalcynNetCtx context;
  int (*send)(HalcynNetCtx, const char* text);
  int (*count)(HalcynNetCtx);
  int (*get)(HalcynNetCtx, int index, HalcynLauncherCNetplayChatMessage* row);
};

// Seconds on the toolkit clock until which swap requests are declined
// unasked; the ROM prompt's "Later"; the host's one settings read.
extern double s_swap_decline_until;
extern bool s_lobby_rom_dismissed;
extern bool g_lobby_settings_synced;
// Puts every static of the room back as at start (tests).
void lobby_room_reset_for_test();

void draw_lobby(LauncherModel* m, const LauncherTheme* t);

// Seat rows, player menu and the small shared widgets.
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme* t, const LobbySeatView* view, int index,
                         const LobbySeatView* views, int view_count, bool host, float line_height);
void np_player_menu(LauncherModel* m, const LauncherTheme* t, const char* account, const char* name,
                    const char* message_id);
void np_copyable_readonly_input(const char* id, char* buffer, size_t size, const LauncherTheme* t);

// Lobby mods: the modal (opened by the room while its request is set) and
// the prompt for the files the lobby's mods need from the local player.
void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme* t, bool host);
void draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np,
                                bool host);
void lobby_mods_reset_for_test();

// Chat: `input` holds 256 bytes; `last_seen` and `refocus` carry the log's
// follow state and the field's focus across frames.
void draw_chat_panel(LauncherModel* m, const LauncherTheme* t, const ChatPanelIo& io, const char* id,
                     const char* heading, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, uint32_t* last_seen, uint8_t* refocus);
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme* t);

// Room footer (the launcher footer's row while view 7 shows), the ROOM
// section of Lobby Settings and the room's ROM request.
void draw_lobby_footer(LauncherModel* m, const LauncherTheme* t, ImVec2 origin, float width);
void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np);
void lobby_pick_game_rom(LauncherModel* m);
