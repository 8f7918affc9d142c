// The least of the versus mode's start-up and online glue (see versus_shell.h);
// the netplay table is in versus_netplay_table.cpp.
#include "game/versus/versus_shell.h"


bool SorvexNetplayResume() { return false; }
bool SorvexNetplayWanted(const HalcynLauncherCSettings*) { return false; }
bool SorvexNetplayTestLobby(HalcynLauncherCSettings*) { return false; }
bool SorvexNetplayStart(const HalcynLauncherCSettings*) { return false; }
void SorvexNetplayStop() {}
bool SorvexNetplayAdmit(uint16_t, int*) { return true; }
void SorvexNetplayFinish() {}

