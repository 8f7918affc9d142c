// The launcher footer (PLAY, NETPLAY, the status line). The frame reserves
// its 92-pixel band; the footer's own controls land with the game panel's
// ROM choice, which PLAY needs.
#include "launcher/ui/launcher_imgui.h"

void draw_footer(LauncherModel*, const LauncherTheme*) {}
