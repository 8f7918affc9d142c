// Course library runtime: the runtime cups (the base pack's stock cups, then
// every imported pack's cups), the table of imported packs with their course
// records, the active cup and course, the record keys under which records
// and ghosts are filed, and the content preparation that fills the table
// before the console starts (course_prepare.cpp) with the catalog identity
// and the nested save root. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct CpPack;
struct CpCup;
struct CpCourse;
struct SorvexCourse;

constexpr uint32_t kTracksImportedMax = 64;

uint32_t SorvexTracksRuntimeCount();
const CpCup* SorvexTracksRuntimeCup(uint32_t r, const CpPack** pack_out);
const CpCourse* SorvexTracksRuntimeTrack(uint32_t r, uint32_t n);
const SorvexCourse* SorvexTracksCourseAt(uint32_t r, uint32_t n);
bool SorvexTracksRuntimeSelect(uint32_t r);
// Courses of the active imported cup; 0 on a stock cup or in practice ($58).
uint32_t SorvexTracksCurrentCupSize();
const SorvexCourse* SorvexTracksCurrentCourse();
uint32_t SorvexTracksMenuIndex();

bool SorvexTracksActive();
bool SorvexTracksStateActive();
const char* SorvexTracksActiveId();
void SorvexTracksActiveHash(uint8_t out[32]);
const char* SorvexTracksSaveNamespace();
uint32_t SorvexTracksImportedCount();

bool SorvexTracksRecordKey(uint32_t r, const char* vehicle, uint8_t key[32]);
void SorvexTracksReadRecords(uint32_t r, const char* vehicle, uint8_t image[1024]);
uint8_t SorvexTracksRequiredFeatures();
bool SorvexTracksCurrentMusicKey(char* buf, size_t cap, uint32_t* index);
bool SorvexTracksCurrentMusic(char* path, size_t cap);

// Prepares the image and the course library before the console exists; may
// replace the image. The message of a failure that stops it is in
// SorvexTracksError.
bool SorvexTracksPrepare(uint8_t** image, size_t* size, const char* satellite_data_path);
// True when the last preparation failed for a missing vehicle manifest.
bool SorvexTracksPrepareMissedManifest();
bool SorvexTracksSelectSaveRoot();

// ---- Within the course library --------------------------------------------
// The base pack ("bs-zephane" with the satellite edition, else "retail").
const CpPack* tracks_base_pack();
// Courses of the pack whose cup id is the cup's.
uint32_t tracks_cup_size(const CpPack* pack, const CpCup* cup);
// Imported row i: pack and course records (null past the end).
const CpPack* tracks_imported_pack(uint32_t i);
const SorvexCourse* tracks_imported_courses(uint32_t i);
// Frees the table and clears the active cup and course.
void tracks_clear();
// Appends a loaded pack (the table takes the array); false when full.
bool tracks_append(const CpPack* pack, SorvexCourse* courses);
void tracks_set_identity(const uint8_t identity[32]);
void tracks_set_namespace(const char* text);
// The imported course being shown or played (the course hooks set it).
void tracks_set_course(const SorvexCourse* course);
// The active cup and its pack (null before the first selection).
const CpCup* tracks_active_cup(const CpPack** pack);
// The stock practice records of stock cup r for the vehicle; false when none.
bool tracks_read_practice(uint32_t r, const char* vehicle, uint8_t practice[1024]);

// Test seams: stand in imported content (the shell's session tests), or
// another content identity (null: none).
void SorvexTracksSetActiveForTest(bool on);
void SorvexTracksSetIdentitySaltForTest(const char* salt);
