// DSP-1 coprocessor. INTERIM: no chip in this build; boards that need one are
// refused by the cartridge because dsp1_create answers null.
#include "coproc/dsp1.h"

Dsp1* dsp1_create() { return nullptr; }
bool dsp1_load_firmware(Dsp1*, const char*) { return false; }
void dsp1_destroy(Dsp1*) {}
void dsp1_reset(Dsp1*) {}
void dsp1_sync(Dsp1*, uint64_t) {}
void dsp1_saveload(Dsp1*, SaveLoadHandler*) {}
uint8_t dsp1_read(Dsp1*, uint8_t) { return 0; }
void dsp1_write(Dsp1*, uint8_t, uint8_t) {}
