// N64 bind stores: "input.cfg", two bindings per N64 input for the keyboard
// and the one gamepad all pads share, and the N64 description of the
// generic gamepad store ("input.ini" beside it). Served to N64 hosts; this
// program never selects the "n64" profile.
#pragma once
#include <cstddef>

#include "launcher/binds/pad_binds.h"

extern const PadBindSpec kN64PadSpec;

// Binding kinds: 0 unbound (code -1), 1 key, 2 button, 3 axis+, 4 axis-,
// 5 joystick button, 6 joystick axis+, 7 joystick axis-.
void hui_n64_binds_init(const char* path);
void hui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code);
void hui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code);
void hui_n64_binds_reset_device(const char* path, int device);
void hui_n64_binds_label(int kind, int code, char* out, size_t size);
void hui_n64_pad_binds_path(const char* cfg_path, char* out, size_t size);
void hui_n64_pad_binds_source(const char* ini_path, const char* guid, int input, char* out, size_t size);

void hui_n64_pad_binds_init(const char* path);
void hui_n64_pad_binds_label(const char* path, const char* guid, int button, char* out, size_t size);
int hui_n64_pad_binds_set(const char* path, const char* guid, int button, int kind, int number, int direction);
int hui_n64_pad_binds_reset(const char* path, const char* guid);
int hui_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
int hui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
int hui_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
int hui_n64_pad_binds_delete(const char* path, const char* guid);
int hui_n64_pad_binds_known_count(const char* path);
int hui_n64_pad_binds_known_at(const char* path, int index, char* guid, size_t guid_size, char* name,
                               size_t name_size);
void hui_n64_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int hui_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int hui_n64_pad_binds_deadzone(const char* path, const char* guid);
