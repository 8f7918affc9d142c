// The least of the online frame begin (see online_frame.h).
#include "game/online_frame.h"

#include "game/versus/versus.h"

int SorvexOnlineLoadCourse(uint64_t key) { return SorvexLocalConfigure(key); }
bool online_frame_begin(uint32_t*) { return true; }
