// PlayStation bind stores: the keyboard store (two keys per DualShock input
// for five players, "keybinds.ini") and the PlayStation description of the
// generic gamepad store ("input.ini" beside it). Served to PlayStation
// hosts; this program never selects the "psx" profile.
#pragma once
#include <cstddef>

#include "launcher/binds/pad_binds.h"

extern const PadBindSpec kPsxPadSpec;

void hui_psx_binds_init(const char* path);
int hui_psx_binds_get(const char* path, int player, int input);  // player 0..4, input 0..23
int hui_psx_binds_get_slot(const char* path, int player, int input, int slot);
void hui_psx_binds_set(const char* path, int player, int input, int code);
void hui_psx_binds_set_slot(const char* path, int player, int input, int slot, int code);
void hui_psx_binds_save(const char* path);
void hui_psx_binds_reset(const char* path, int player);

void hui_psx_pad_binds_init(const char* path);
void hui_psx_pad_binds_label(const char* path, const char* guid, int button, char* out, size_t size);
int hui_psx_pad_binds_set(const char* path, const char* guid, int button, int kind, int number, int direction);
int hui_psx_pad_binds_reset(const char* path, const char* guid);
int hui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
int hui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
int hui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
int hui_psx_pad_binds_delete(const char* path, const char* guid);
int hui_psx_pad_binds_known_count(const char* path);
int hui_psx_pad_binds_known_at(const char* path, int index, char* guid, size_t guid_size, char* name,
                               size_t name_size);
void hui_psx_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int hui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int hui_psx_pad_binds_deadzone(const char* path, const char* guid);
