// The least of the composition (see presentation.h).
#include "game/presentation.h"

static uint64_t s_presentations;

void SorvexPresent(double) { s_presentations++; }
uint64_t SorvexPresentCount() { return s_presentations; }
