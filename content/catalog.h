// Pack catalog records: the fixed-size pack, cup and course records every
// pack the game knows is described by, the id rule, the text form of
// SHA-256 digests, and the catalog of at most 64 pack copies. The two
// built-in packs are filled by builtin_packs.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

enum : uint32_t {
  CP_ID_MAX = 47,          // id bytes, without the NUL
  CP_TEXT_MAX = 95,        // name/author bytes, without the NUL
  CP_MAX_PACKS = 64,
  CP_MAX_CUPS = 32,
  CP_MAX_COURSES = 128,
  CP_MAX_ALTERNATES = 8,
};

struct CpCup {
  char id[48];
  char name[96];
  int32_t order;
};

struct CpCourse {
  char id[48];
  char name[96];
  char cup[48];      // id of the cup it belongs to
  int32_t position;
};

struct CpPack {
  char id[48];
  char name[96];
  char author[96];
  char adapter[48];  // "retail", "bs-zephane", "sorvex-course-v1", or empty
  uint8_t source_sha256[32];
  uint8_t target_sha256[32];
  uint8_t alternate_target_sha256[8][32];
  uint32_t alternate_count;
  CpCup cups[32];
  CpCourse courses[128];
  uint32_t cup_count;
  uint32_t course_count;
};

static_assert(sizeof(CpCup) == 148);
static_assert(sizeof(CpCourse) == 196);
static_assert(sizeof(CpPack) == 30444);
static_assert(std::is_trivially_copyable_v<CpPack>);

struct CpCatalog {
  CpPack* packs[64];  // heap copies owned by the catalog
  uint32_t count;
};

// Non-empty, at most 47 bytes of a-z, 0-9 and "-"; false for null.
bool cp_id_valid(const char* text);
// Exactly 64 lower-case hex digits; out is written only on success.
bool cp_hash_parse(const char* text, uint8_t out[32]);
// 64 lower-case hex digits and a NUL.
void cp_hash_format(const uint8_t digest[32], char out[65]);

// First pack whose id equals id exactly, or null.
CpPack* cp_catalog_find(const CpCatalog* catalog, const char* id);
// Adds a heap copy of the whole record, keeping the catalog in id order.
bool cp_catalog_add(CpCatalog* catalog, const CpPack* pack, char* msg, size_t msg_size);
// Frees every copy; the catalog is empty afterwards.
void cp_catalog_free(CpCatalog* catalog);
// Finds a cup by "pack-id/cup-id"; the pack goes to *pack_out when given.
CpCup* cp_catalog_cup(const CpCatalog* catalog, const char* reference, CpPack** pack_out);
