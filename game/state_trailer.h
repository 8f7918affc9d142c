// The game's part of every snapshot: what it appends after the machine state,
// how it reads that back, and what it redoes after a load. This unit holds
// the least of it: nothing is appended, anything left over is accepted
// unread, and a load needs no follow-up.
#pragma once
#include <cstdint>

struct SaveLoadHandler;

void sorvex_state_save_extra(SaveLoadHandler* writer);
bool sorvex_state_load_extra(SaveLoadHandler* reader, uint32_t version);
void sorvex_on_state_loaded(uint32_t version);
// True when the snapshot file may be loaded into the running session; here
// any readable, non-empty file.
bool SorvexStateFileAcceptable(const char* path);
