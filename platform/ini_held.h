// A settings file's keys for its readers (base/ini_keys.h), read through the
// platform's file layer: a FIFO, device or folder in the file's place is
// refused without blocking.
//
// One file may be held for the whole run (ini_held_keep): it is read on its
// first use and again only when its stamp changes (the program's own writer
// replaces the file, which gives it a new inode), so a start opens it once
// however many keys its readers ask for. Any other path is read for the call.
#pragma once
#include <cstddef>
#include <functional>

#include "base/ini_keys.h"

// Runs fn on path's keys (an absent file has none). False, with the reason
// in why, when the file is there but cannot be read (the held file is then
// not opened again until it changes). fn runs under a lock and must not
// read keys again.
bool ini_held_use(const char* path, const std::function<void(const IniKeys&)>& fn, char* why = nullptr,
                  size_t why_cap = 0);
// Holds path's keys for the run (null lets go).
void ini_held_keep(const char* path);
// Whether path is the file held.
bool ini_held_holds(const char* path);
