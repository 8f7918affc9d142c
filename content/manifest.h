// Key-value content manifest: "key=value" lines describing a patch-based
// content pack (identity, source and target ROM digests, cups and tracks),
// read into a pack record for cp_catalog_add and cp_pack_apply.
#pragma once
#include <cstddef>

#include "content/catalog.h"

// Fills *out only on success; false with the message otherwise.
bool cp_manifest_read(const char* path, CpPack* out, char* msg, size_t msg_size);
