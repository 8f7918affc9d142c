// INTERIM mod audio: no voices exist yet, so stopping and mixing do nothing.
#include "framework/mod_audio.h"

void snes_mod_audio_stop_all() {}
void snes_mod_audio_mix(int16_t*, int, int, int) {}
