// The SNES description of the generic gamepad store and its thin entry
// points, for a host that keeps SNES pad mappings in "input.ini". This
// program keeps them in the game INI instead (launcher_binds.cpp), so
// nothing here is called by the launcher; the unit serves other hosts.
#pragma once
#include <cstddef>

#include "launcher/binds/pad_binds.h"

extern const PadBindSpec kSnesPadSpec;

// Store key index of launcher button 0..11 (Up, Down, Left, Right, A, B, X,
// Y, L, R, Start, Select); -1 otherwise.
int hui_snes_pad_binds_index_from_ui(int index);
// The source name an older token stands for ("Lb" -> "leftshoulder"),
// letter case ignored; null for an unknown, empty or over-long name.
const char* hui_snes_pad_binds_legacy_token(const char* name);

void hui_snes_pad_binds_init(const char* path);
void hui_snes_pad_binds_label(const char* path, const char* guid, int button, char* out, size_t size);
int hui_snes_pad_binds_set(const char* path, const char* guid, int button, int kind, int number, int direction);
int hui_snes_pad_binds_reset(const char* path, const char* guid);
int hui_snes_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
int hui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
int hui_snes_pad_binds_rename(const char* path, const char* guid, const char* name);
int hui_snes_pad_binds_delete(const char* path, const char* guid);
int hui_snes_pad_binds_known_count(const char* path);
int hui_snes_pad_binds_known_at(const char* path, int index, char* guid, size_t guid_size, char* name,
                                size_t name_size);
void hui_snes_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int hui_snes_pad_binds_name_is_custom(const char* path, const char* guid);
int hui_snes_pad_binds_deadzone(const char* path, const char* guid);
