// Pack catalog: id rule, digest text form and the id-sorted catalog of heap
// pack copies. Searches are linear because discovery may re-sort the array.
#include "content/catalog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/content_internal.h"
#include "base/sha256.h"

// Keeps owned pack copies in strcmp order and looks packs and cups up by id. A record is checked
// whole before cp_catalog_add copies it, so the lookups can use plain string compares on stored
// ids. Returned pointers lead into the catalog's own copies; adding another pack moves only the
// pointer array, so they hold until cp_catalog_free.
bool cp_id_valid(const char* text) {
  if (!text) return false;
  size_t n = 0;
  for (; text[n]; n++) {
    const char c = text[n];
    if (n >= CP_ID_MAX) return false;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return n > 0;
}

bool cp_hash_parse(const char* text, uint8_t out[32]) { return sha256_from_hex(text, out, false); }

void cp_hash_format(const uint8_t digest[32], char out[65]) { sha256_hex(digest, out); }

CpPack* cp_catalog_find(const CpCatalog* catalog, const char* id) {
  if (!catalog || !id) return nullptr;
  for (uint32_t i = 0; i < catalog->count && i < CP_MAX_PACKS; i++) {
    if (catalog->packs[i] && strcmp(catalog->packs[i]->id, id) == 0) return catalog->packs[i];
  }
  return nullptr;
}

// Cup and course ids end up in file names (records, saves) later. Installed
// packs use the stable-id alphabet (the id rule plus "_"); nothing else may
// enter the catalog, nor a record whose counts or texts run past their arrays.
static bool cat_path_safe_id(const char* text, size_t cap) {
  // The NUL must be found within cap first, because the loop below reads until it meets one.
  if (!memchr(text, 0, cap) || !text[0]) return false;
  for (size_t n = 0; text[n]; n++) {
    const char c = text[n];
    if (n >= CP_ID_MAX) return false;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

static bool cat_terminated(const char* text, size_t cap) { return memchr(text, 0, cap) != nullptr; }

static bool cat_record_sound(const CpPack* p) {
  // cp_id_valid gives up at index 47 at the latest, so an id field without a NUL is refused
  // without reading past its 48 bytes.
  if (!cp_id_valid(p->id)) return false;
  if (!cat_terminated(p->name, sizeof p->name) || !cat_terminated(p->author, sizeof p->author) ||
      !cat_terminated(p->adapter, sizeof p->adapter))
    return false;
  // The counts are bounded before the loops below use them as limits.
  if (p->cup_count > CP_MAX_CUPS || p->course_count > CP_MAX_COURSES || p->alternate_count > CP_MAX_ALTERNATES)
    return false;
  for (uint32_t i = 0; i < p->cup_count; i++) {
    if (!cat_path_safe_id(p->cups[i].id, sizeof p->cups[i].id)) return false;
    if (!cat_terminated(p->cups[i].name, sizeof p->cups[i].name)) return false;
  }
  for (uint32_t i = 0; i < p->course_count; i++) {
    const CpCourse& c = p->courses[i];
    if (!cat_path_safe_id(c.id, sizeof c.id) || !cat_path_safe_id(c.cup, sizeof c.cup)) return false;
    if (!cat_terminated(c.name, sizeof c.name)) return false;
  }
  return true;
}

bool cp_catalog_add(CpCatalog* catalog, const CpPack* pack, char* msg, size_t msg_size) {
  static const char kRefused[] = "Duplicate/reserved pack ID or catalog limit reached";
  // The order matters: the record check proves pack->id is terminated before cp_catalog_find
  // compares it. An id already present is refused, not replaced.
  if (!catalog || !pack || !cat_record_sound(pack) || catalog->count >= CP_MAX_PACKS ||
      cp_catalog_find(catalog, pack->id))
    return cp_fail(msg, msg_size, kRefused);
  CpPack* copy = static_cast<CpPack*>(malloc(sizeof(CpPack)));
  if (!copy) return cp_fail(msg, msg_size, "Out of memory");
  memcpy(copy, pack, sizeof(CpPack));
  uint32_t i = catalog->count;
  // Shifts larger ids up one slot from the end: with "retail" stored, adding "bs-zephane" moves
  // "retail" to slot 1 and leaves slot 0 for the copy. Equal ids were refused above.
  while (i > 0 && strcmp(catalog->packs[i - 1]->id, copy->id) > 0) {
    catalog->packs[i] = catalog->packs[i - 1];
    i--;
  }
  catalog->packs[i] = copy;
  catalog->count++;
  return true;
}

void cp_catalog_free(CpCatalog* catalog) {
  if (!catalog) return;
  // Walks the full array rather than count entries, so unused slots must be null; a catalog has to
  // start out zeroed.
  for (CpPack*& p : catalog->packs) {
    free(p);
    p = nullptr;
  }
  catalog->count = 0;
}

CpCup* cp_catalog_cup(const CpCatalog* catalog, const char* reference, CpPack** pack_out) {
  if (!catalog || !reference) return nullptr;
  const char* slash = strchr(reference, '/');
  if (!slash) return nullptr;
  const size_t pack_len = (size_t)(slash - reference);
  // At most 47 bytes leaves room for the NUL in pack_id. "retail/onyx" gives a length of 6, while
  // "/onyx" is refused.
  if (pack_len < 1 || pack_len > CP_ID_MAX) return nullptr;
  char pack_id[48];
  memcpy(pack_id, reference, pack_len);
  pack_id[pack_len] = 0;
  CpPack* pack = cp_catalog_find(catalog, pack_id);
  if (!pack) return nullptr;
  // The rest after the first slash is the cup id. A second slash simply finds no match, since
  // cp_catalog_add admits no slash in a cup id.
  const char* cup_id = slash + 1;
  for (uint32_t i = 0; i < pack->cup_count && i < CP_MAX_CUPS; i++) {
    if (strcmp(pack->cups[i].id, cup_id) == 0) {
      if (pack_out) *pack_out = pack;
      return &pack->cups[i];
    }
  }
  return nullptr;
}
