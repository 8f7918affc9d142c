// Checks of the decoded code against the manifest: every listed call,
// return and indirect jump is where the manifest puts it, thunks are a lone
// JML and trampolines straight-line code ending in one, each into a listed
// variant. A contradiction is an error naming the address.
#pragma once
#include <string>
#include <vector>

#include "tools/translate816/emit.h"

bool verify_module(const Manifest& manifest, const std::vector<TranslatedRoutine>& routines, std::string* error);
