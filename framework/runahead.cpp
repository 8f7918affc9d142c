// INTERIM run-ahead: never active; no SPC player is installed.
#include "framework/runahead.h"

SpcPlayer* g_spc_player = nullptr;

bool snes_runahead_active() { return false; }
