// The NES bind store ("keybinds.ini" of an NES host): player keys, the
// Zapper light-gun options and the 3D-camera keys, each written as one key
// through the INI key writer so the rest of the file (the runtime's
// [gamepad1]/[gamepad2] sections) stays as it was. Served to NES hosts;
// this program never selects the "nes" profile.
#pragma once

void hui_nes_binds_init(const char* path);
int hui_nes_binds_get(const char* path, int player, int button);  // player 0..3, button 0..7
void hui_nes_binds_set(const char* path, int player, int button, int code);
void hui_nes_binds_reset(const char* path, int player);
void hui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void hui_nes_zapper_set(const char* path, int mouse, int crosshair);
int hui_nes_camera_bind_get(const char* path, int action);  // action 0..11
void hui_nes_camera_bind_set(const char* path, int action, int code);
void hui_nes_camera_bind_reset(const char* path);
