// Course saves: swaps record sets (one per imported cup, and per stock cup
// and custom vehicle) in and out of the guest's battery save RAM. While a
// set is selected, save RAM holds its image and the base game's own save RAM
// waits in a backup; leaving the set writes it to its own records.bin
// ("<base>/courses/<32 hex digits of the key>/records.bin": key, save RAM,
// the 512-byte records mirror at $7F:4800) and brings the base image back.
// Also reads sets for display, merges practice times, imports another set's
// ghost and gives save states one fixed block. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadHandler;

constexpr uint32_t kCourseSavesSramMax = 32768;
constexpr uint32_t kCourseSavesMirrorSize = 512;
constexpr uint32_t kCourseSavesGhostStart = 928;
constexpr uint32_t kCourseSavesDisplaySize = 1024;

// The state block, byte for byte as save states carry it.
struct SorvexCourseSavesState {
  uint8_t active;          // a set is selected and save RAM holds its image
  uint8_t base_saved;      // the backups hold the base save RAM and mirror
  uint8_t preserve;        // the set's file failed validation: never written
  uint8_t view_open;       // the records browser's view is open
  uint8_t key[32];         // the set's key; the browser's page state while the view is open
  uint8_t sram_backup[kCourseSavesSramMax];
  uint8_t mirror_backup[kCourseSavesMirrorSize];
  uint8_t row_vehicles[15 * 11];
  uint8_t ghost_replaced;  // save RAM from 928 holds another set's ghost
  uint8_t own_ghost[kCourseSavesSramMax - kCourseSavesGhostStart];
};
static_assert(sizeof(SorvexCourseSavesState) == 65322);

// Cup blocks of the guest's save RAM: start, length, checksum offset.
struct CourseSavesBlock {
  uint16_t start, length, sum;
};
constexpr CourseSavesBlock kCourseSavesBlocks[6] = {
    {5, 165, 170}, {172, 165, 337}, {339, 165, 504}, {517, 165, 682}, {684, 165, 849}, {851, 66, 917}};

// The time's sort value; a minutes nibble above 8 is the empty time.
uint32_t course_saves_time_value(const uint8_t* t);
bool course_saves_time_empty(const uint8_t* t);
// Fills a block with empty times (09 59 99).
void course_saves_fill_empty(uint8_t* image, const CourseSavesBlock& b);
// Merges a 33-byte row of times (ten and the best lap) into another: empty
// times and times already there are skipped, each goes before the first
// slower one and the tenth falls off; a faster lap replaces the row's. With
// row vehicles (11 bytes) a time counts as there only for the same vehicle,
// and the vehicle moves with its time.
void course_saves_merge_row(uint8_t* row, uint8_t* vehicles, const uint8_t* src, uint8_t vehicle);
// The 16-bit sum of the block's bytes, stored little-endian at its checksum.
void course_saves_store_sum(uint8_t* image, const CourseSavesBlock& b);

// Zeroes the state and records the current save root as the base root and
// the quick-save root.
void SorvexTracksSavesInit();
// Records the current save root as base and quick-save root again (after
// another unit nested it); false and no change while a set is selected.
bool SorvexTracksSavesRebase();
const char* SorvexTracksSaveBaseRoot();
bool SorvexTracksRecordsSelect(const uint8_t* key);
void SorvexTracksFlush();
void SorvexTracksSavesFinish();
// The set's key, or null when none is selected.
const uint8_t* SorvexTracksRecordsKey();

bool SorvexRecordsRead(const uint8_t* key, uint8_t out[kCourseSavesDisplaySize]);
void SorvexRecordsMergeCup(uint8_t* image, const uint8_t* source, unsigned cup);
bool SorvexRecordsImportGhost(const uint8_t* key, unsigned course);
void SorvexRecordsGhostUnavailable();
void SorvexRecordsGhostWritten();

bool SorvexRecordsViewBegin();
void SorvexRecordsViewEnd();
uint8_t* SorvexRecordsViewState();
uint8_t* SorvexRecordsRowVehicles(unsigned row);

uint32_t SorvexTracksSaveStateSize();
// Moves the block through the handler. A loaded block is taken only when
// its flags and browser fields are in range (false, nothing changed, else);
// then the matching folder is entered again.
bool SorvexTracksSaveState(SaveLoadHandler* h, int load);

// Test seams: the state itself; the start-up state (zeros, no base root, so
// the base root follows the save root); and a records.bin write that fails
// at its open (1) or at its finish (2), 0 writing normally.
const SorvexCourseSavesState* SorvexTracksSavesStateForTest();
void SorvexTracksSavesResetForTest();
void SorvexTracksSavesFailWriteForTest(int stage);
