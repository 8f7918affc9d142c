// Defines a console's thin wrappers over the generic gamepad store: each
// passes the console's spec first and everything else through unchanged.
// Used once per console source file: HUI_PAD_BINDS_FORWARDERS(snes, kSnesPadSpec).
#pragma once
#include "launcher/binds/pad_binds.h"

// Pastes the console token into function names and turns the spec into an address, so with snes
// and kSnesPadSpec, hui_snes_pad_binds_reset(path, guid) becomes
// hui_pad_binds_reset(&kSnesPadSpec, path, guid). The spec must therefore be a named object,
// declared before the expansion, that outlives the calls. The functions are ordinary external
// definitions, so expanding the same console in two source files breaks the link. Parameter lists
// must match the prototypes in the console's header: a differing list defines an overload and
// leaves the declared function without a body. Inside the macro, a // comment would swallow the
// continued lines after it.
#define HUI_PAD_BINDS_FORWARDERS(console, spec)                                                                      \
  void hui_##console##_pad_binds_init(const char* path) { hui_pad_binds_init(&spec, path); }                          \
  void hui_##console##_pad_binds_label(const char* path, const char* guid, int button, char* out, size_t size) {    \
    hui_pad_binds_label(&spec, path, guid, button, out, size);                                                       \
  }                                                                                                                  \
  int hui_##console##_pad_binds_set(const char* path, const char* guid, int button, int kind, int number,           \
                                    int direction) {                                                                 \
    return hui_pad_binds_set(&spec, path, guid, button, kind, number, direction);                                    \
  }                                                                                                                  \
  int hui_##console##_pad_binds_reset(const char* path, const char* guid) {                                         \
    return hui_pad_binds_reset(&spec, path, guid);                                                                   \
  }                                                                                                                  \
  int hui_##console##_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {      \
    return hui_pad_binds_remember(&spec, path, guid, name, deadzone);                                                \
  }                                                                                                                  \
  int hui_##console##_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom,      \
                                             int deadzone) {                                                         \
    return hui_pad_binds_save_profile(&spec, path, guid, name, custom, deadzone);                                    \
  }                                                                                                                  \
  int hui_##console##_pad_binds_rename(const char* path, const char* guid, const char* name) {                      \
    return hui_pad_binds_rename(&spec, path, guid, name);                                                            \
  }                                                                                                                  \
  int hui_##console##_pad_binds_delete(const char* path, const char* guid) {                                        \
    return hui_pad_binds_delete(&spec, path, guid);                                                                  \
  }                                                                                                                  \
  int hui_##console##_pad_binds_known_count(const char* path) { return hui_pad_binds_known_count(&spec, path); }    \
  int hui_##console##_pad_binds_known_at(const char* path, int index, char* guid, size_t guid_size, char* name,      \
                                         size_t name_size) {                                                         \
    return hui_pad_binds_known_at(&spec, path, index, guid, guid_size, name, name_size);                             \
  }                                                                                                                  \
  void hui_##console##_pad_binds_name(const char* path, const char* guid, char* out, size_t size) {                 \
    hui_pad_binds_name(&spec, path, guid, out, size);                                                                \
  }                                                                                                                  \
  int hui_##console##_pad_binds_name_is_custom(const char* path, const char* guid) {                                \
    return hui_pad_binds_name_is_custom(&spec, path, guid);                                                          \
  }                                                                                                                  \
  int hui_##console##_pad_binds_deadzone(const char* path, const char* guid) {                                      \
    return hui_pad_binds_deadzone(&spec, path, guid);                                                                \
  }
