// Custom course record: the flat 88,310-byte image that carries everything
// the game needs to race on a course that is not in the cartridge, its
// identity digest and its structural check. The course file (".svc") that
// stores it lives in course_file.cpp; both are declared here.
//
// The byte layout is a file format: the identity is computed over the raw
// bytes and the course file copies fixed ranges of it. Always build a record
// from an all-zero image so that bytes no producer writes stay zero.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

enum : uint32_t {
  SORVEX_COURSE_SIZE = 88310,
  SORVEX_COURSE_POOL_BYTES = 9216,
  SORVEX_COURSE_ROWS_BYTES = 36864,
  SORVEX_COURSE_ROWS_GUEST_BASE = 0x7000,  // guest address of rows[0]
  SORVEX_COURSE_MAP_CELLS = 512,
  SORVEX_COURSE_SHORTCUTS = 16,
  SORVEX_COURSE_SHORTCUT_BYTES = 17,
  SORVEX_COURSE_GLYPH_SLOTS = 28,
  SORVEX_COURSE_GLYPH_BYTES = 33,
  SORVEX_COURSE_PALETTE_CYCLES = 14,
  SORVEX_COURSE_HASHED_BYTES = 87236,  // everything before `hash`
};

// Required course features (bit set in `features`).
enum : uint8_t {
  SORVEX_FEATURE_GRIP_MAGNETS = 0x01,
  SORVEX_FEATURE_UP_MAGNETS = 0x02,
  SORVEX_FEATURE_PRISM_LANE = 0x04,
  SORVEX_FEATURE_SOFT_HORIZON_FOG = 0x08,  // never part of the identity
  SORVEX_FEATURE_FALL_DOWN = 0x10,
};

// Checkpoint section layout (byte offsets inside `checkpoints`).
enum : uint32_t {
  SORVEX_CHECKPOINT_X = 0,      // u16 per checkpoint
  SORVEX_CHECKPOINT_Y = 512,    // u16 per checkpoint
  SORVEX_CHECKPOINT_ATTR0 = 1282,  // first attribute byte (flag 0x20)
  SORVEX_CHECKPOINT_ATTR1 = 1538,
  SORVEX_CHECKPOINT_ATTR2 = 1794,
  SORVEX_CHECKPOINT_ATTR3 = 2050,
};

static_assert(std::endian::native == std::endian::little,
              "the course record's u16 fields are little-endian on disk");

#pragma pack(push, 1)
struct SorvexCourse {
  uint8_t pool[9216];              // 4-byte tile entries, addressed by byte offset
  uint8_t chunk_map[512];          // chunk number per map cell
  uint16_t row_pointers[256][16];  // per chunk, guest addresses of its 16 rows
  uint8_t rows[36864];             // rows of 16 u16 map-tile values
  uint8_t graphics[16384];         // Mode 7 characters, one byte per pixel
  uint16_t palettes[112];          // colour numbers 16..127
  uint8_t sky_graphics[8192];
  uint8_t sky_back[1792];
  uint8_t sky_front[1344];
  uint8_t minimap[512];
  uint8_t terrain[1024];           // four 256-byte tables by terrain number
  char name[128];                  // game character codes, NUL-terminated
  uint8_t checkpoints[2560];       // see SORVEX_CHECKPOINT_*
  uint8_t settings;
  uint8_t gradient;
  uint8_t map_position[4];
  uint8_t checkpoint_last;         // counted checkpoints minus 1
  uint8_t detached_start;
  uint8_t flagged_checkpoint;
  uint8_t has_flagged_checkpoint;
  uint8_t opponents[3];
  uint8_t shortcuts[274];          // 16 records of 17 bytes + terminator slot
  uint8_t filler0;
  uint16_t chunk_bytes;            // used bytes of chunk_map + row_pointers
  uint16_t row_bytes;              // used bytes of rows
  uint8_t hash[32];                // identity, see SorvexCourseHash
  uint8_t has_palette_cycles;
  uint8_t palette_cycle_count;
  uint8_t palette_cycles[14];      // byte offsets into palettes of 8-colour runs
  uint8_t features;                // SORVEX_FEATURE_*
  uint8_t has_music;
  uint8_t music;                   // multiple of 9, 0..81
  uint8_t intro_glyph_count;
  uint8_t intro_glyphs[28][33];    // code, then two 2bpp 8x8 tiles
  char msu_source[96];             // MSU-1 track source, NUL-terminated
  uint8_t msu_track;               // 0 = none
  uint8_t filler1;
};
#pragma pack(pop)

static_assert(sizeof(SorvexCourse) == SORVEX_COURSE_SIZE);
static_assert(std::is_trivially_copyable_v<SorvexCourse>);
static_assert(offsetof(SorvexCourse, chunk_map) == 9216);
static_assert(offsetof(SorvexCourse, row_pointers) == 9728);
static_assert(offsetof(SorvexCourse, rows) == 17920);
static_assert(offsetof(SorvexCourse, graphics) == 54784);
static_assert(offsetof(SorvexCourse, palettes) == 71168);
static_assert(offsetof(SorvexCourse, sky_graphics) == 71392);
static_assert(offsetof(SorvexCourse, sky_back) == 79584);
static_assert(offsetof(SorvexCourse, sky_front) == 81376);
static_assert(offsetof(SorvexCourse, minimap) == 82720);
static_assert(offsetof(SorvexCourse, terrain) == 83232);
static_assert(offsetof(SorvexCourse, name) == 84256);
static_assert(offsetof(SorvexCourse, checkpoints) == 84384);
static_assert(offsetof(SorvexCourse, settings) == 86944);
static_assert(offsetof(SorvexCourse, map_position) == 86946);
static_assert(offsetof(SorvexCourse, checkpoint_last) == 86950);
static_assert(offsetof(SorvexCourse, has_flagged_checkpoint) == 86953);
static_assert(offsetof(SorvexCourse, opponents) == 86954);
static_assert(offsetof(SorvexCourse, shortcuts) == 86957);
static_assert(offsetof(SorvexCourse, filler0) == 87231);
static_assert(offsetof(SorvexCourse, chunk_bytes) == 87232);
static_assert(offsetof(SorvexCourse, row_bytes) == 87234);
static_assert(offsetof(SorvexCourse, hash) == 87236);
static_assert(offsetof(SorvexCourse, has_palette_cycles) == 87268);
static_assert(offsetof(SorvexCourse, palette_cycles) == 87270);
static_assert(offsetof(SorvexCourse, features) == 87284);
static_assert(offsetof(SorvexCourse, music) == 87286);
static_assert(offsetof(SorvexCourse, intro_glyph_count) == 87287);
static_assert(offsetof(SorvexCourse, intro_glyphs) == 87288);
static_assert(offsetof(SorvexCourse, msu_source) == 88212);
static_assert(offsetof(SorvexCourse, msu_track) == 88308);
static_assert(offsetof(SorvexCourse, filler1) == 88309);

// Computes the identity and stores it in course->hash.
void SorvexCourseHash(SorvexCourse* course);
// Structural check; false with the first failing check's message in msg.
bool SorvexCourseValidate(const SorvexCourse* course, char* msg, size_t msg_size);

// Course file (".svc", magic "SVCOURSE"). The writer validates first and
// replaces the target atomically, so a failed write keeps the old file. The
// reader fills dest only on full success, with the identity computed afresh.
bool SorvexCourseFileWrite(const char* path, const SorvexCourse* course, char* msg, size_t msg_size);
bool SorvexCourseFileRead(const char* path, SorvexCourse* dest, char* msg, size_t msg_size);
