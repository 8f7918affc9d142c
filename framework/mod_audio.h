// Mod audio voices mixed over the console's output.
#pragma once
#include <cstdint>

void snes_mod_audio_stop_all();
void snes_mod_audio_mix(int16_t* interleaved, int frames, int rate_hz, int channels);
