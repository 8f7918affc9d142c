// The shell's process-wide flags and build values.
#include "game/startup.h"

char kVideoConfig[1024] = "sorvex-video.ini";
uint32_t g_local_players = 2;
int g_selftest_failed = 0;
bool g_reset_presentation_clock = false;
bool g_compare_mode7 = false;
bool g_compare_pause_after_frame = false;
SorvexShellConfig g_config;
const char kBuildVersion[] = "1.0.0-rc1";
