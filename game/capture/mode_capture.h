// Restart of the diagnostic capture when the game switches between
// single-player and local versus (a new capture folder for the new mode).
#pragma once

void restart_mode_capture();
