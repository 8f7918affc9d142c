// The local versus session: the ROM reader over the stock copy and the three
// vehicle-pack images, the course list of the runtime cups, configuring a
// race, the synthetic set-up input and course hook that steer the guest to
// its race, the capture of the guest's grid into a native world, the native
// frame with its optional race trace, the pause and results menu state, the
// save root and the drawing calls handed on to the split-screen video. The
// "SVLOCAL2" block is in versus_local_save.cpp. One process-wide session,
// main thread only.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/catalog.h"
#include "framework/trace_writer.h"
#include "game/features/feature_layer.h"
#include "game/features/library_menu.h"
#include "game/versus/sorvex_video.h"
#include "game/versus/versus_local_internal.h"
#include "platform/files.h"
#include "render/frame_capture.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_saves.h"
#include "snes/cart.h"
#include "snes/snes.h"

LocalSession g_local;

constexpr uint32_t kCourseHookPc = 0x009F08;

// ---- ROM reader ------------------------------------------------------------------

static uint8_t local_read(void*, uint32_t address) {
  const uint32_t top = address >> 24, bank = (address >> 16) & 0xFF;
  const uint32_t pos = ((bank & 0x7F) << 15) + (address & 0x7FFF);  // LoROM: $80-$FF mirror $00-$7F
  if (top == 0) {
    if (g_local.have_stock_tables) return pos <= 0x7FFFF ? g_local.stock_tables[pos] : 0;
    if (!g_snes || !g_snes->cart) return 0;
    const uint8_t* p = cart_getRomPtr(g_snes->cart, static_cast<uint8_t>(bank), static_cast<uint16_t>(address));
    return p ? *p : 0;
  }
  if (top <= 3) {
    const uint8_t* image = g_local.machine_tables[top - 1];
    return image && pos < kVehicleCohortImageSize ? image[pos] : 0;
  }
  return 0;
}

// Without packs the stock machines keep their own tables (flags 0); the
// pack machines read image bytes of 0 and so are unavailable.
SorvexRomReader local_reader() {
  return SorvexRomReader{&local_read, nullptr, static_cast<uint8_t>(g_local.stock_only ? 0 : 15)};
}

uint32_t local_players(SorvexVersusKey key) {
  const uint32_t n = static_cast<uint32_t>((key >> 48) & 0xFF);
  return n == 0 ? 2 : n;
}

int SorvexLocalStockTables(const uint8_t* rom, size_t size, char* why, size_t why_size) {
  if (why && why_size) why[0] = 0;
  if (!rom || size != kLocalStockSize) {
    if (why && why_size) snprintf(why, why_size, "Invalid vehicle catalog input");
    return 0;
  }
  memcpy(g_local.stock_tables, rom, kLocalStockSize);
  g_local.have_stock_tables = 1;
  memset(&g_local.ui, 0, sizeof g_local.ui);
  g_local.ui_failed = 0;
  g_local.stock_only = 0;
  if (!SorvexVehiclePacksInstalled()) {
    for (uint8_t*& image : g_local.machine_tables) {
      free(image);
      image = nullptr;
    }
    g_local.stock_only = 1;
    return 1;
  }
  for (uint32_t n = 1; n <= 3; n++) {
    free(g_local.machine_tables[n - 1]);
    char message[256] = "";
    g_local.machine_tables[n - 1] = SorvexVehicleVersusImage(rom, kLocalStockSize, n, message, sizeof message);
    if (!g_local.machine_tables[n - 1]) {
      if (why && why_size) snprintf(why, why_size, "%s", message);
      return 0;
    }
  }
  return 1;
}

uint32_t SorvexLocalMachineMask() {
  if (!g_local.have_stock_tables) return 0;
  const SorvexRomReader reader = local_reader();
  uint32_t mask = 0;
  for (uint32_t m = 0; m < kSorvexMachineCount; m++)
    if (SorvexMachineAvailable(reader, m)) mask |= 1u << m;
  return mask;
}

uint32_t SorvexLocalMachineMove(uint32_t machine, uint32_t pressed, int32_t* direction) {
  if (!SorvexLocalStockOnly()) return SorvexMachineMove(machine, pressed, direction);
  // One group of four, in the rows the select column draws them: Up and Down
  // (Select too) walk the rows, Left and Right have no other column.
  static const uint32_t rows[4] = {0, 2, 1, 3};
  uint32_t row = 0;
  while (row < 4 && rows[row] != machine) row++;
  if (row == 4) row = 0;
  *direction = 0;
  const bool sideways = (pressed & (kSorvexPadLeft | kSorvexPadRight)) != 0;
  if (pressed & kSorvexPadSelect) row = (row + 1) & 3;
  else if (!sideways && (pressed & kSorvexPadUp)) row = (row + 3) & 3;
  else if (!sideways && (pressed & kSorvexPadDown)) row = (row + 1) & 3;
  return rows[row];
}

int SorvexLocalStockOnly() { return g_local.have_stock_tables && g_local.stock_only; }

void SorvexLocalFreeTables() {
  for (uint8_t*& image : g_local.machine_tables) {
    free(image);
    image = nullptr;
  }
  g_local.have_stock_tables = 0;
  g_local.stock_only = 0;
  memset(&g_local.ui, 0, sizeof g_local.ui);
  g_local.ui_failed = 0;
}

const SorvexNativeUi* SorvexLocalUi() {
  if (!g_local.have_stock_tables) return nullptr;
  if (g_local.ui.ready) return &g_local.ui;
  if (g_local.ui_failed) return nullptr;
  const SorvexRomReader reader = local_reader();
  if (!SorvexNativeUiInit(&g_local.ui, reader) ||
      (!g_local.stock_only && !SorvexNativeUiLoadMachines(&g_local.ui, reader))) {
    memset(&g_local.ui, 0, sizeof g_local.ui);
    g_local.ui_failed = 1;
    return nullptr;
  }
  return g_local.ui.ready ? &g_local.ui : nullptr;
}

// ---- Course list -----------------------------------------------------------------

uint32_t SorvexLocalCupCount() { return SorvexTracksRuntimeCount(); }

uint32_t SorvexLocalCourseCount(uint32_t cup) {
  if (cup >= SorvexTracksRuntimeCount()) return 0;
  uint32_t n = 0;
  while (SorvexTracksRuntimeTrack(cup, n)) n++;
  return n;
}

uint16_t SorvexLocalCourseId(uint32_t cup, uint32_t index) {
  uint32_t id = index;
  for (uint32_t c = 0; c < cup; c++) id += SorvexLocalCourseCount(c);
  return static_cast<uint16_t>(id);
}

int SorvexLocalCourseLocation(uint32_t course, uint32_t* cup, uint32_t* index) {
  const uint32_t cups = SorvexTracksRuntimeCount();
  for (uint32_t c = 0; c < cups; c++) {
    const uint32_t n = SorvexLocalCourseCount(c);
    if (course < n) {
      if (cup) *cup = c;
      if (index) *index = course;
      return 1;
    }
    course -= n;
  }
  return 0;
}

const char* SorvexLocalCupName(uint32_t cup) {
  const CpCup* c = cup < SorvexTracksRuntimeCount() ? SorvexTracksRuntimeCup(cup, nullptr) : nullptr;
  return c ? c->name : "";
}

const char* SorvexLocalCourseName(uint32_t course) {
  uint32_t cup = 0, index = 0;
  if (!SorvexLocalCourseLocation(course, &cup, &index)) return "";
  const CpCourse* k = SorvexTracksRuntimeTrack(cup, index);
  return k ? k->name : "";
}

// ---- Configure and shut down -------------------------------------------------------

void local_drop_world() {
  SorvexVersusVideoDestroy(g_local.video);
  SorvexVersusDestroy(g_local.session);
  g_local.video = nullptr;
  g_local.session = nullptr;
}

static void clear_race_state() {
  g_local.setup_started = 0;
  g_local.setup_frame = 0;
  memset(&g_local.sound, 0, sizeof g_local.sound);
  g_local.menu_owner = 0;
  g_local.result_ticks = 0;
  g_local.menu_selection = 0;
}

static void trace_close();

void SorvexLocalShutdown() {
  trace_close();
  if (g_local.enabled) interp_bridge_set_scheduler_aot_policy(-1);
  local_drop_world();
  g_local.enabled = 0;
  clear_race_state();
}

void SorvexLocalDisable() {
  SorvexLocalShutdown();
  g_local.config = 0;
  g_local.epoch++;
}

static void course_config(CpuState* cpu, uint32_t) {
  SorvexLocalPrepareCourse(cpu && cpu->ram ? cpu->ram : g_ram);
  SorvexTracksRefreshCourse();
}

void local_install_hook() {
  // Interpreted guest code must not be bounced into translated routines
  // while the hook steers the set-up.
  interp_bridge_set_scheduler_aot_policy(0);
  interp_bridge_set_pre_opcode_hook(kCourseHookPc, course_config);
}

int SorvexLocalConfigure(SorvexVersusKey key) {
  uint32_t total = 0;
  for (uint32_t c = 0; c < SorvexLocalCupCount(); c++) total += SorvexLocalCourseCount(c);
  if ((key & 0xFFFF) >= total) return 0;
  const uint32_t count = static_cast<uint32_t>((key >> 48) & 0xFF);
  const uint32_t players = count == 0 ? 2 : count;
  if (players < 2 || players > 4) return 0;
  const SorvexRomReader reader = local_reader();
  for (uint32_t p = 0; p < players; p++) {
    const uint32_t machine = static_cast<uint32_t>((key >> (16 + 8 * p)) & 0xFF);
    if (machine > 11 || !SorvexMachineAvailable(reader, machine)) return 0;
  }
  if (g_local.enabled) interp_bridge_set_scheduler_aot_policy(-1);
  local_drop_world();
  g_local.config = (key & ~(0xFFull << 48)) | static_cast<uint64_t>(players) << 48;
  g_local.epoch++;
  clear_race_state();
  g_local.fast_setup = 1;
  g_local.enabled = 1;
  if (!SorvexLocalUi()) {
    SorvexLocalShutdown();
    return 0;
  }
  local_install_hook();
  return 1;
}

SorvexVersusKey SorvexLocalConfig() { return g_local.config; }
bool SorvexLocalEnabled() { return g_local.enabled != 0; }
SorvexVersusSession* SorvexLocalSession() { return g_local.session; }
uint64_t SorvexLocalEpoch() { return g_local.epoch; }

// ---- Set-up ----------------------------------------------------------------------

uint16_t SorvexLocalSetupInput() {
  if (!g_local.enabled) return 0;
  const uint32_t f = g_local.setup_frame;
  if (g_local.fast_setup) return (g_ram[0x54] == 0 || g_ram[0x54] == 1) && (f & 6) == 0 ? 8 : 0;
  const bool window = (f >= 320 && f <= 326) || (f >= 800 && f <= 806) || (f >= 920 && f <= 926) ||
                      (f >= 1090 && f <= 1096) || (f >= 1150 && f <= 1156);
  return window || (f > 1400 && f % 90 <= 5) ? 8 : 0;
}

void SorvexLocalSetupTick(uint32_t frame) { g_local.setup_frame = frame; }

void SorvexLocalPrepareCourse(uint8_t* ram) {
  if (!g_local.enabled || g_local.setup_started || !ram || ram[0x54] != 2) return;
  if (SorvexOnlineEnabled() && SorvexOnlineCompleted()[0x42] == 0) return;
  uint32_t cup = 0, index = 0;
  if (!SorvexLocalCourseLocation(static_cast<uint32_t>(g_local.config & 0xFFFF), &cup, &index)) return;
  const CpPack* pack = nullptr;
  const CpCup* record = SorvexTracksRuntimeCup(cup, &pack);
  SorvexTracksRuntimeSelect(cup);
  const uint32_t slot = SorvexMachineSlot(static_cast<uint32_t>((g_local.config >> 16) & 0xFF));
  ram[0x52] = static_cast<uint8_t>(slot);
  ram[0xD1] = static_cast<uint8_t>(2 * slot);
  ram[0x53] = static_cast<uint8_t>(index);
  g_local.setup_started = 1;
  // Installed course packs have no league of the guest's own.
  const bool installed = pack && strcmp(pack->adapter, "sorvex-course-v1") == 0;
  ram[0x90] = installed || !record ? 0 : static_cast<uint8_t>(record->order);
}

static uint16_t ram16(uint32_t a) { return static_cast<uint16_t>(g_ram[a] | g_ram[a + 1] << 8); }

static bool capture_ready() {
  if (!g_local.enabled || g_local.session || g_local.setup_started != 1 || g_ram[0x54] != 2) return false;
  const bool racing = g_ram[0x55] == 3 || (g_local.fast_setup && g_ram[0x55] == 2 && g_ram[0x56] == 1);
  return racing && g_ram[0xC3] == 0 && SorvexRendererHasFrame();
}

void SorvexLocalCapture() {
  if (!capture_ready()) return;
  const uint32_t players = local_players(g_local.config);
  SorvexMachineState starts[4];
  memset(starts, 0, sizeof starts);
  for (uint32_t p = 0; p < players; p++) {
    starts[p].x = ram16(0x0B70 + 2 * p);
    starts[p].y = ram16(0x0B90 + 2 * p);
    starts[p].heading = ram16(0x0BD0 + 2 * p);
    starts[p].checkpoint = g_ram[0x0D00 + 2 * p];
    starts[p].route = ram16(0x1130 + 2 * p);
  }
  uint8_t* image = static_cast<uint8_t*>(calloc(1, kSorvexWramSize));
  if (!image) return;
  SorvexActorCaptureWorld(image, g_ram);
  const SorvexCourse* course = SorvexTracksCurrentCourse();
  SorvexActorSetCourseResources(image, course);
  if (SorvexZephaneActive() && !course) {
    SorvexActorSetNativePalette(image, g_ram[0x14C03]);
    image[0x2002] = static_cast<uint8_t>(g_ram[0x14C2A] + 1);
  }
  const SorvexRomReader reader = local_reader();
  SorvexVersusSession* world = SorvexVersusCreate(g_local.config, image, starts, reader);
  free(image);
  SorvexVersusVideo* video = nullptr;
  if (world && SorvexVersusEnableTraffic(world, g_ram)) video = SorvexVersusVideoCreate();
  if (!video || !SorvexVersusVideoCapture(video, nullptr, world, reader)) {
    SorvexVersusVideoDestroy(video);
    SorvexVersusDestroy(world);
    return;
  }
  g_local.session = world;
  g_local.video = video;
  SorvexVersusVideoCourseHud(video, g_snes ? g_snes->ppu : nullptr, g_ram);
  for (uint32_t p = 0; p < players; p++) SorvexVersusReady(world, p, true);
  SorvexSoundInit(&g_local.sound, g_ram[0x46]);
  fprintf(stderr, "[local-versus] course=%u machines=%u,%u grid=%u,%u / %u,%u shared session ready\n",
          static_cast<unsigned>(g_local.config & 0xFFFF), static_cast<unsigned>((g_local.config >> 16) & 0xFF),
          static_cast<unsigned>((g_local.config >> 24) & 0xFF), starts[0].x, starts[0].y, starts[1].x, starts[1].y);
}

// ---- Race trace ------------------------------------------------------------------

// With SORVEX_TEST_RACE_TRACE set, every native frame of a local race adds a
// row: the world's tick, race tick and state, then per player position,
// laps, checkpoint, finish state and rank, so a test can follow the race
// order tick by tick. Segments "<path>-NNN.csv" of 16 MiB, two kept. The
// trace ends with the first session shut down (a later one would write its
// segments over it), or when it cannot be opened.
constexpr const char* kRaceTraceHeader =
    "tick,race,state,x1,y1,laps1,checkpoint1,status1,rank1,x2,y2,laps2,checkpoint2,status2,rank2,"
    "x3,y3,laps3,checkpoint3,status3,rank3,x4,y4,laps4,checkpoint4,status4,rank4\n";
static SnesTraceWriter* s_trace;
static bool s_trace_ended;

// Read once per process, like every environment switch.
static const char* trace_path() {
  static const char* path = [] {
    const char* v = getenv("SORVEX_TEST_RACE_TRACE");
    return v && *v ? v : nullptr;
  }();
  return path;
}

static void trace_close() {
  if (!s_trace) return;
  s_trace_ended = true;
  const char* loss = SnesTraceWriterClose(s_trace);
  s_trace = nullptr;
  if (loss && *loss) fprintf(stderr, "[local-versus] race trace incomplete: %s\n", loss);
}

static void trace_row(const SorvexVersusSession* w) {
  if (!trace_path() || s_trace_ended) return;
  if (!s_trace) {
    s_trace = SnesTraceWriterOpen(trace_path(), kRaceTraceHeader, 16ull << 20, 2);
    if (!s_trace) {
      s_trace_ended = true;
      fprintf(stderr, "[local-versus] race trace not opened: %s\n", trace_path());
      return;
    }
  }
  char row[512];
  int n = snprintf(row, sizeof row, "%" PRIu64 ",%" PRIu64 ",%u", w->frame, w->race_tick, w->race_state);
  const uint32_t players = local_players(g_local.config);
  for (uint32_t p = 0; p < 4 && n > 0 && static_cast<size_t>(n) < sizeof row; p++) {
    const SorvexVersusMachine& m = w->machines[p];
    const bool on = p < players;
    n += snprintf(row + n, sizeof row - n, ",%u,%u,%u,%u,%u,%u", on ? m.state.x : 0u, on ? m.state.y : 0u,
                  on ? m.laps : 0u, on ? m.state.checkpoint : 0u, on ? m.finish_state : 0u,
                  on ? SorvexVersusRank(w, p) : 0u);
  }
  if (n <= 0 || static_cast<size_t>(n) + 1 >= sizeof row) return;
  row[n++] = '\n';
  SnesTraceWriterWrite(s_trace, row, static_cast<size_t>(n));
}

// ---- Native frame ----------------------------------------------------------------

uint16_t SorvexLocalJoypadWord(uint16_t pad) {
  // 12-bit pad order B Y Select Start Up Down Left Right A X L R to the
  // joypad register's bits 15 down to 4.
  uint16_t word = 0;
  for (int bit = 0; bit < 12; bit++)
    if (pad & (1u << bit)) word |= static_cast<uint16_t>(0x8000u >> bit);
  return word;
}

bool SorvexLocalTickInputs(const uint16_t pads[4]) {
  SorvexVersusSession* world = g_local.session;
  if (!world) return false;
  const uint8_t before = world->race_state;
  const bool suspended = world->suspended != 0;
  const uint32_t players = local_players(g_local.config);
  int16_t words[4] = {};
  for (uint32_t p = 0; p < players && pads; p++) words[p] = static_cast<int16_t>(SorvexLocalJoypadWord(pads[p]));
  const int r = SorvexVersusTick(world, words);
  // A suspended world does not step by design: only a live countdown or
  // race that refuses to step has failed.
  if ((r & 0xFF) == 0 && (before == kSorvexRaceCountdown || before == kSorvexRaceRunning) && !suspended) {
    fprintf(stderr, "[local-versus] shared simulation failed\n");
    g_fail = 1;
  }
  trace_row(world);
  const uint8_t now = world->race_state;
  if (now == kSorvexRaceFinished) g_local.menu_owner = 0;
  if (now != kSorvexRaceFinished || before != kSorvexRaceFinished) g_local.result_ticks = 0;
  else if (!world->suspended && g_local.result_ticks != 0xFFFFFFFFu) g_local.result_ticks++;
  const uint32_t cue = SorvexSoundTick(&g_local.sound, world, (r & 0xFF) != 0);
  if (g_snes)
    for (int i = 0; i < 4; i++) snes_writeBBus(g_snes, static_cast<uint8_t>(0x40 + i), static_cast<uint8_t>(cue >> (8 * i)));
  return true;
}

bool SorvexLocalTick(uint32_t packed) {
  const uint16_t pads[4] = {static_cast<uint16_t>(packed & 0xFFF), static_cast<uint16_t>((packed >> 12) & 0xFFF), 0, 0};
  return SorvexLocalTickInputs(pads);
}

static void hand_menu() {
  SorvexVersusVideoMenu(g_local.video, g_local.menu_selection, g_local.result_ticks);
}

void SorvexLocalPublish() {
  if (!g_local.video) return;
  hand_menu();
  SorvexVersusVideoCourseHud(g_local.video, g_snes ? g_snes->ppu : nullptr, g_ram);
  SorvexVersusVideoCapture(g_local.video, nullptr, g_local.session, local_reader());
}

void SorvexLocalResetViews() {
  if (!g_local.video) return;
  SorvexVersusVideoReset(g_local.video);
  hand_menu();
  SorvexVersusVideoCapture(g_local.video, nullptr, g_local.session, local_reader());
}

void SorvexLocalControlChanged() {
  g_local.epoch++;
  SorvexLocalResetViews();
}

uint8_t SorvexLocalMusicCommand() { return g_local.session ? g_local.sound.bytes[0] : g_ram[0x46]; }

// ---- Menu state ------------------------------------------------------------------

uint32_t SorvexLocalMenuOwner() { return g_local.menu_owner; }
uint32_t SorvexLocalMenuSelection() { return g_local.menu_selection; }

void SorvexLocalSetMenuOwner(uint32_t player) {
  if (player > local_players(g_local.config) || player == g_local.menu_owner) return;
  g_local.epoch++;
  g_local.menu_owner = player;
  g_local.menu_selection = 0;
}

void SorvexLocalSetMenuSelection(uint32_t row) {
  if (row > 3 || row == g_local.menu_selection) return;
  g_local.epoch++;
  g_local.menu_selection = row;
}

bool SorvexLocalMenuReady() {
  const SorvexVersusSession* world = g_local.session;
  if (!world) return false;
  if (world->race_state == kSorvexRaceFinished) return SorvexVersusVideoResultsReady(world, g_local.result_ticks) != 0;
  return g_local.menu_owner != 0;
}

// ---- Save root ---------------------------------------------------------------------

bool SorvexLocalSelectSaveRoot() {
  char root[kRtlSaveRootCap + 16];
  const char* base = RtlSaveRoot();
  const int n = snprintf(root, sizeof root, "%s/local-2p", base ? base : "");
  if (n < 0 || static_cast<size_t>(n) >= kRtlSaveRootCap) return false;
  if (base && *base) platform_make_dir(base);
  RtlSetSaveRoot(root);
  platform_make_dir(root);
  RtlSetQuickSaveRoot(root);
  return true;
}

// ---- Drawing -----------------------------------------------------------------------

static void hand_draw_menus() {
  SorvexVersusVideoLiveMenu(g_local.video, g_local.menu_owner);
  hand_menu();
}

void SorvexLocalDraw(uint32_t* pixels, int pixel_count, const SorvexViewport* viewport, double alpha, int scale) {
  if (!g_local.session || !g_local.video) return;
  hand_draw_menus();
  const uint64_t capacity = pixel_count > 0 ? static_cast<uint64_t>(pixel_count) : 0;
  if (SorvexOnlineEnabled())
    SorvexVersusVideoDrawPlayer(g_local.video, pixels, capacity, viewport, alpha, scale, SorvexOnlineView());
  else
    SorvexVersusVideoDraw(g_local.video, pixels, capacity, viewport, alpha, scale);
}

bool SorvexLocalDrawPane(uint32_t* pixels, uint64_t capacity, const SorvexViewport* pane_viewport, double alpha,
                         int scale, int pane) {
  if (!g_local.session || !g_local.video) return false;
  hand_draw_menus();
  return SorvexVersusVideoDrawPlayer(g_local.video, pixels, capacity, pane_viewport, alpha, scale, pane) != 0;
}

static int local_pane() { return SorvexOnlineEnabled() ? SorvexOnlineView() : -1; }

bool SorvexLocalDrawCombined(uint32_t* pixels, uint32_t* hd_pixels, uint64_t capacity, const SorvexViewport* viewport,
                             double alpha, int scale) {
  if (!g_local.session || !g_local.video) return false;
  hand_draw_menus();
  return SorvexVersusVideoDrawCombined(g_local.video, pixels, hd_pixels, capacity, viewport, alpha, scale,
                                       local_pane()) != 0;
}

SnesHdFrame* SorvexLocalPrepareHd(uint32_t* pixels, const SorvexViewport* viewport, double alpha) {
  if (!g_local.session || !g_local.video) return nullptr;
  hand_draw_menus();
  return SorvexVersusVideoPrepareHd(g_local.video, pixels, viewport, alpha, local_pane());
}

uint32_t SorvexLocalPrepareHdGrid(uint32_t* pixels, const SorvexViewport* viewport, double alpha,
                                  SnesHdFrame* frames[4]) {
  if (!g_local.session || !g_local.video || SorvexOnlineEnabled()) return 0;
  hand_draw_menus();
  const int n = SorvexVersusVideoPrepareHdGrid(g_local.video, pixels, viewport, alpha, frames);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

uint32_t SorvexLocalWorkerCount() { return SorvexVersusVideoWorkerCount(g_local.video); }

void SorvexLocalAdoptForTest(SorvexVersusKey key, SorvexVersusSession* world) {
  local_drop_world();
  clear_race_state();
  g_local.config = key;
  g_local.enabled = 1;
  g_local.session = world;
  g_local.epoch++;
}
