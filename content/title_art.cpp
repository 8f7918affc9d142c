// Title artwork identity (see title_art.h).
#include "content/title_art.h"

#include <cstring>

static uint8_t s_title_hash[32];
static bool s_title_hash_set;

const uint8_t* SorvexTitleHash() { return s_title_hash_set ? s_title_hash : nullptr; }

void SorvexTitleHashSet(const uint8_t* digest32) {
  s_title_hash_set = digest32 != nullptr;
  if (digest32) memcpy(s_title_hash, digest32, sizeof s_title_hash);
}
