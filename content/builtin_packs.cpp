// Built-in course packs: one static table of cups with their five course
// names; the stock pack takes the first three cups, the satellite edition
// all five. Course ids are "<cup>-<n>" with n = 1..5.
#include "content/builtin_packs.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies one of two built-in packs out of static tables into a caller's CpPack. Both packs share a
// single cup table and take a prefix of it, so the row order there decides which cups each pack
// gets. The texts are printed into the record's fixed arrays, so the filled record keeps no
// pointers into the tables.
struct BuiltinCup {
  const char* id;
  const char* name;
  const char* courses[5];
};

const BuiltinCup kBuiltinCups[5] = {
    {"quartz", "Quartz League", {"Ashford I", "Tidewater", "Dunmere", "Galehollow I", "Vespera"}},
    {"garnet", "Garnet League", {"Ashford II", "Brackwell I", "Cragmoor I", "Glimmerfen I", "Glimmerfen II"}},
    {"onyx", "Onyx League", {"Ashford III", "Galehollow II", "Brackwell II", "Cragmoor II", "Solvane"}},
    {"bs-1", "Beryl League", {"Larchmont I", "Tidewater II", "Dustvale I", "Larchmont II", "Vespera II"}},
    {"bs-2", "Cobalt League", {"Ashford IV", "Larchmont III", "Dustvale II", "Bastionne I", "Bastionne II"}},
};

struct BuiltinPack {
  const char* id;
  const char* name;
  const char* author;
  const char* adapter;
  unsigned cups;
};

// Indexed directly by the CpBuiltinPack value, so the rows must stay in enum order. The last
// number may not exceed the five rows of kBuiltinCups.
const BuiltinPack kBuiltinPacks[CP_BUILTIN_COUNT] = {
    {"retail", "Sorvex", "Original cartridge", "retail", 3},
    {"bs-zephane", "BS Zephane", "Satellite edition", "bs-zephane", 5},
};

}  // namespace

bool cp_builtin_pack_fill(unsigned which, CpPack* out) {
  if (which >= CP_BUILTIN_COUNT || !out) return false;
  const BuiltinPack& b = kBuiltinPacks[which];
  // Besides clearing the digests and alternates, this sets course_count to 0, which the loop below
  // relies on as its running index.
  memset(out, 0, sizeof *out);
  snprintf(out->id, sizeof out->id, "%s", b.id);
  snprintf(out->name, sizeof out->name, "%s", b.name);
  snprintf(out->author, sizeof out->author, "%s", b.author);
  snprintf(out->adapter, sizeof out->adapter, "%s", b.adapter);
  for (unsigned n = 0; n < b.cups; n++) {
    const BuiltinCup& cup = kBuiltinCups[n];
    CpCup& c = out->cups[n];
    snprintf(c.id, sizeof c.id, "%s", cup.id);
    snprintf(c.name, sizeof c.name, "%s", cup.name);
    c.order = (int32_t)n;
    for (unsigned k = 0; k < 5; k++) {
      // Courses of successive cups go into one flat array: the third course of the second cup
      // lands at index 7 as "garnet-3", position 2.
      CpCourse& course = out->courses[out->course_count++];
      snprintf(course.id, sizeof course.id, "%s-%u", cup.id, k + 1);
      snprintf(course.name, sizeof course.name, "%s", cup.courses[k]);
      snprintf(course.cup, sizeof course.cup, "%s", cup.id);
      course.position = (int32_t)k;
    }
  }
  out->cup_count = b.cups;
  return true;
}
