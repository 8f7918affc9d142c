// The session's process-wide values and build values.
#include "game/startup.h"

char kVideoConfig[1024] = "sorvex-video.ini";
uint32_t g_local_players = 2;
SorvexShellConfig g_config;
const char kBuildVersion[] = "1.0.0-rc1";
