// Versus mode as the shell's frame code sees it: the configured local versus
// key, the native versus world's results view and digest (the world itself
// is sorvex_versus.h), the online versus state record and its per-frame
// phase machine (versus_online.cpp) with its screens and the shared online
// aspect (versus_online_draw.cpp), and the title VS MODE menu row.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint64_t SorvexVersusKey;  // bits 0-15 course, bytes 2-5 machines, byte 6 players
struct SorvexVersusSession;

// ---- Local versus ---------------------------------------------------------
// The session (versus_local.cpp) reads every ROM table through its own
// reader: a copy of the stock 512 KiB image and the three vehicle-pack
// images, made once at start-up.
// With no vehicle pack installed it keeps only the stock copy (1) and
// SorvexLocalStockOnly says so: versus offers the cartridge's four machines.
// An installed pack that does not build gives 0 with the vehicle layer's
// reason (it names the pack file) in `why`.
int SorvexLocalStockTables(const uint8_t* rom, size_t size, char* why = nullptr, size_t why_size = 0);
int SorvexLocalStockOnly();
// The machine the set-up selection moves to (SorvexMachineMove over all
// twelve; over the four stock rows when only the cartridge's machines exist).
uint32_t SorvexLocalMachineMove(uint32_t machine, uint32_t pressed, int32_t* direction);
// The machines versus offers, bit n for machine n (0 before the tables exist).
uint32_t SorvexLocalMachineMask();
void SorvexLocalFreeTables();
// Course list over the runtime cups (built-in leagues, then installed packs).
uint32_t SorvexLocalCupCount();
uint32_t SorvexLocalCourseCount(uint32_t cup);
uint16_t SorvexLocalCourseId(uint32_t cup, uint32_t index);
int SorvexLocalCourseLocation(uint32_t course, uint32_t* cup, uint32_t* index);
const char* SorvexLocalCupName(uint32_t cup);
const char* SorvexLocalCourseName(uint32_t course);
// 0 when the key is rejected (course past the end, a player count of 1 or
// above 4, a machine above 11 or unavailable: the session stays as it was)
// or the HUD atlas cannot be built (local versus is then off).
int SorvexLocalConfigure(SorvexVersusKey key);
SorvexVersusKey SorvexLocalConfig();
bool SorvexLocalEnabled();
SorvexVersusSession* SorvexLocalSession();
// Ends the native race and local versus; the configured key stays.
void SorvexLocalShutdown();
// Shuts down and drops the configured key too.
void SorvexLocalDisable();
// One native frame from four 12-bit pad words; false without a world (the
// guest runs instead). SorvexLocalTick takes P1 in bits 0-11, P2 in 12-23.
bool SorvexLocalTickInputs(const uint16_t pads[4]);
bool SorvexLocalTick(uint32_t packed);
uint16_t SorvexLocalJoypadWord(uint16_t pad);
void SorvexLocalPublish();
uint16_t SorvexLocalSetupInput();
void SorvexLocalSetupTick(uint32_t frame);
// The course hook's work at $00:9F08 (once per configure).
void SorvexLocalPrepareCourse(uint8_t* ram);
void SorvexLocalCapture();
uint64_t SorvexLocalEpoch();
void SorvexLocalControlChanged();
// The versus music command byte (low 3 bits the command, bit 2 repeat, bit 7
// fade): the world's sound byte 0, or work RAM $46 while no world exists.
uint8_t SorvexLocalMusicCommand();
uint32_t SorvexLocalMenuOwner();
uint32_t SorvexLocalMenuSelection();
void SorvexLocalSetMenuOwner(uint32_t player);
void SorvexLocalSetMenuSelection(uint32_t row);
bool SorvexLocalMenuReady();
uint32_t SorvexLocalWorkerCount();
// The folder "local-2p" under the save root as save and quick-save root.
bool SorvexLocalSelectSaveRoot();
// The world's results view (the world itself), or null.
const SorvexVersusSession* SorvexVersusCompleted(const SorvexVersusSession* world);
// 64-bit digest of the world's state; 0 without a world.
uint64_t SorvexVersusHash(const SorvexVersusSession* world);

// The versus save block: the 80-byte header "SVLOCAL2" and a world image.
constexpr uint32_t kSorvexLocalHeaderSize = 80;
uint32_t SorvexLocalSaveSize();
bool SorvexLocalSave(uint8_t* block, uint32_t size);
int SorvexLocalValidate(const uint8_t* block, uint32_t size);
int SorvexLocalRestore(const uint8_t* block, uint32_t size);
void SorvexLocalResetViews();
// Test seam: local versus on with `key` and a world made by the test (owned
// by the session from now on), as a capture would leave it but without video.
void SorvexLocalAdoptForTest(SorvexVersusKey key, SorvexVersusSession* world);

// ---- Online versus --------------------------------------------------------
// The state record every peer steps on the same published pads; zeroed while
// online versus is off.
struct SorvexOnlineState {
  uint64_t tick;           // SorvexOnlineTickInputs calls while enabled
  uint64_t failed_tick;    // tick at which phase 6 began
  uint64_t seat_tick[4];   // tick of each seat's last machine move
  SorvexVersusKey key;     // course, machines, seat count
  uint16_t pad[4];         // previous pad words ($0FFF: held, a release is due)
  uint16_t league;         // runtime cup on the league page
  uint8_t phase;           // 0 title, 1 machine, 2 league, 3 course, 4 loading, 5 race, 6 failed
  uint8_t ready;           // bit per seat: machine confirmed
  uint8_t aspect;          // shared aspect 0-2
  uint8_t load_failed;
  uint8_t release_mask;    // bit per seat: input reads 0 until all is released
  uint8_t move_direction[4];  // 0 none, 1 left step, 2 right step
};
constexpr int kSorvexOnlineRecordSize = 80;
bool SorvexOnlineEnabled();
// The 80-byte online state record (a SorvexOnlineState).
const uint8_t* SorvexOnlineCompleted();
// One simulated frame over the seats' pad words (changed in place: seats that
// must not drive the race read 0); true for a menu frame (no race input).
bool SorvexOnlineTickInputs(uint16_t pads[4]);
// Seats 1 and 2 in bits 0-11 and 12-23; the words are written back with
// $C0000000 set.
bool SorvexOnlineTick(uint32_t* packed);
// The title's VS MODE row confirmed during phase 0.
void SorvexOnlineEnterVs();
// The 128-byte online state block "SVONLINE" (version 4).
constexpr uint32_t kSorvexOnlineBlockSize = 128;
void SorvexOnlineSave(uint8_t block[kSorvexOnlineBlockSize]);
int SorvexOnlineValidate(const uint8_t* block);
// Only while enabled, for a valid block of the running aspect and seat count;
// the local seat stays.
int SorvexOnlineRestore(const uint8_t* block);
// The local seat, -1 when off.
int SorvexOnlineView();
// Starts the online state (aspect 0..2, local seat below the count 2..4);
// invalid values switch online versus off.
void SorvexOnlineBeginPlayers(unsigned aspect, unsigned seat, unsigned players);
void SorvexOnlineBegin(unsigned aspect, unsigned seat);
void SorvexOnlineEnd();
constexpr int kSorvexOnlineAspectAt = 0x44;  // in the online state record

// ---- Title VS MODE row ----------------------------------------------------
// Clears the request, highlight and previous word and stores the switch;
// when available decodes the row's atlas from the running cartridge and
// returns that result (0 when not available).
int SorvexVsMenuConfigure(bool available);
uint16_t SorvexVsMenuInput(uint16_t pad, uint8_t* ram);
void SorvexVsMenuTick(uint8_t* ram);
bool SorvexVsMenuPending();
bool SorvexVsMenuRequested();
void SorvexVsMenuRestore(int highlighted);
void SorvexVsMenuRestoreInput(uint16_t pad);
bool SorvexVsMenuSelected();
// Test seam: the request a confirm raises.
void SorvexVsMenuRequestForTest();

// ---- Presentation ----------------------------------------------------------
struct SnesHdFrame;
struct SorvexViewport;
struct SorvexNativeUi;  // game/versus/sorvex_ui.h
struct SorvexUiTarget;
// The presentation viewport for an output size (the shared online aspect
// forced when online).
struct SorvexVideoSettings;
void SorvexNetplayViewport(SorvexViewport* out, const SorvexVideoSettings* video, int width, int height);
// Online lobby-state screens into the frame.
void SorvexOnlineDraw(uint32_t* pixels, const SorvexViewport* viewport, int scale);
// The local session's HUD atlas (null while none is loaded: text then draws nothing).
const SorvexNativeUi* SorvexLocalUi();
// Pane frames of the 2 x 2 GPU grid (count written), the single versus GPU
// frame, the CPU HD combined frame and the native panes.
uint32_t SorvexLocalPrepareHdGrid(uint32_t* pixels, const SorvexViewport* viewport, double alpha,
                                  SnesHdFrame* frames[4]);
SnesHdFrame* SorvexLocalPrepareHd(uint32_t* pixels, const SorvexViewport* viewport, double alpha);
bool SorvexLocalDrawCombined(uint32_t* pixels, uint32_t* hd_pixels, uint64_t capacity,
                             const SorvexViewport* viewport, double alpha, int scale);
void SorvexLocalDraw(uint32_t* pixels, int pixel_count, const SorvexViewport* viewport, double alpha, int scale);
// One player's pane alone into a buffer of its own (the viewport is the pane's).
bool SorvexLocalDrawPane(uint32_t* pixels, uint64_t capacity, const SorvexViewport* pane_viewport, double alpha,
                         int scale, int pane);
// The title VS MODE row over the frame when the menu state asks for it.
void SorvexVsMenuDraw(SorvexUiTarget* target, int left_extension, const uint8_t* ram);

// ---- Stand-in seams -------------------------------------------------------
// The running race as the MSU-1 music reads it, for tests without a world:
// present, its state byte (1 countdown, 2 racing, 3 finished), countdown
// counter and race frames.
struct SorvexVersusStandIn {
  bool world_present;
  uint8_t world_state;
  uint32_t world_countdown;
  uint64_t world_race_frames;
};
extern SorvexVersusStandIn g_sorvex_versus_stand_in;
