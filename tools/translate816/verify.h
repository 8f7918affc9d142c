// Checks of the decoded code against the manifest: every listed call,
// return and indirect jump is where the manifest puts it, thunks are a lone
// JML and trampolines straight-line code ending in one, each into a listed
// variant. A contradiction is an error naming the address.
#pragma once
#include <string>
#include <vector>

#include "tools/translate816/emit.h"

// The manifest's own consistency: every site names a listed routine.
bool verify_module(const Manifest& manifest, std::string* error);
// One decoded routine against the manifest: its tail (thunks, trampolines)
// and its listed sites.
bool verify_routine(const Manifest& manifest, const TranslatedRoutine& routine, std::string* error);
