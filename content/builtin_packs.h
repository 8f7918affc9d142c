// The two built-in course packs: the stock cartridge's three cups and the
// satellite edition's five, as pack records ready for cp_catalog_add.
#pragma once
#include "content/catalog.h"

enum CpBuiltinPack : unsigned {
  CP_BUILTIN_STOCK = 0,      // id "retail"
  CP_BUILTIN_SATELLITE = 1,  // id "bs-zephane"
  CP_BUILTIN_COUNT = 2,
};

// Zeroes *out and fills the built-in pack; false for an unknown index.
bool cp_builtin_pack_fill(unsigned which, CpPack* out);
