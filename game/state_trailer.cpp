// The least of the game's snapshot block (see state_trailer.h).
#include "game/state_trailer.h"

#include "platform/files.h"

void sorvex_state_save_extra(SaveLoadHandler*) {}
bool sorvex_state_load_extra(SaveLoadHandler*, uint32_t) { return true; }
void sorvex_on_state_loaded(uint32_t) {}
bool SorvexStateFileAcceptable(const char* path) { return path && platform_file_size(path) > 0; }
