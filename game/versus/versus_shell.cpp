// Versus mode's start-up glue lives in versus_mode.cpp; the online glue in
// versus_netplay.cpp (the match), versus_netplay_table.cpp (the launcher's
// table and the scripted lobby) and versus_netplay_mods.cpp (the Mods page).
#include "game/versus/versus_shell.h"
