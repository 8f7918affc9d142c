// What the binding back end's two units share: the remembered paths, the
// profile test, the per-player label refresh, and the routes of the other
// consoles (each answers whether the profile was one of theirs).
#pragma once

struct LauncherModel;

// The game INI ("config.ini" when none was given).
const char* lb_config_path();
// The bind-store path, or the console's default file name.
const char* lb_store_path(const char* default_name);
bool lb_is(const LauncherModel* m, const char* id);
void launcher_binds_refresh_player(LauncherModel* m, int player);

bool lb_other_load(LauncherModel* m);
bool lb_other_refresh_player(LauncherModel* m, int player);
bool lb_other_set_button(LauncherModel* m, int player, int row, int code);
void lb_other_set_pad_button(LauncherModel* m, int player, int row, int kind, int number, int direction);
bool lb_other_reset_player(LauncherModel* m, int player);
