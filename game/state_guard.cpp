// The least of the versus snapshot guard (see state_guard.h).
#include "game/state_guard.h"

const char* sorvex_snapshot_identity() { return nullptr; }
bool sorvex_snapshot_preflight(const uint8_t*, uint64_t) { return true; }
