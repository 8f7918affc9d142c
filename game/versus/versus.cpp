// The stand-in seam of versus mode (see versus.h).
#include "game/versus/versus.h"

SorvexVersusStandIn g_sorvex_versus_stand_in;
