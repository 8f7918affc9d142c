// Frame capture and render views (see frame_capture.h): the capture-side
// operations, the pane capture of a versus player and the main renderer's
// static view with its supersampling factor.
#include "render/frame_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_camera.h"
#include "render/frame_dump.h"
#include "render/render_workers.h"
#include "snes/ppu.h"
#include "platform/files.h"

// Collects frames in a view's two slots: beginning a frame switches slots and copies work RAM,
// each line adds its registers, palette and sprite memory, and ending it adds video RAM and the
// finished picture before the slot is marked ready. A race pane is not collected line by line but
// derived from the main view's ready slot, with a player's own memory, camera and flash colours
// put in. The main renderer runs the same operations on one static view. Registers are copied as
// raw bytes from the start of Ppu, so both layouts must agree, as checked here.
static_assert(offsetof(Ppu, cgwsel) == offsetof(SorvexRegisterBlock, cgwsel));
static_assert(offsetof(Ppu, m7x) == offsetof(SorvexRegisterBlock, m7x));
static_assert(offsetof(Ppu, wobjsel) == offsetof(SorvexRegisterBlock, wobjsel));

namespace {

SorvexRenderView s_main;
int s_supersample = 1;
void* (*s_allocate)(size_t, size_t) = calloc;

constexpr int kDimmed[] = {25, 26, 39};  // flash colours of the second flash step

// Low byte first: bytes 0x34, 0x12 read as 0x1234.
uint16_t rd16(const uint8_t* p, uint32_t a) { return static_cast<uint16_t>(p[a] | (p[a + 1] << 8)); }
void wr16(uint8_t* p, uint32_t a, uint16_t v) {
  p[a] = static_cast<uint8_t>(v);
  p[a + 1] = static_cast<uint8_t>(v >> 8);
}

SorvexFrameCapture& current_slot(SorvexRenderView* v) { return v->slots[v->current]; }

// Palette, flash colours and camera values of one pane line.
bool pane_line(SorvexLineCapture* line, const SorvexLineCapture& main_line, int index, const uint8_t* map,
               const SorvexMachineState* machine, const SorvexCamera* camera) {
  // Colours are read from the main line, not from this line's own copy, because a remap in place
  // would read entries already replaced.
  for (int n = 0; n < 256; n++) line->cgram[n] = main_line.cgram[map[n]];
  SorvexRegisterBlock r = line->regs;
  // Bits 0 and 1 are BG1 and BG2; the other layers and the sprites are dropped from both screens.
  r.tm &= 0x03;
  r.ts &= 0x03;
  if ((r.bgmode & 7) == 7) {
    SorvexCameraLine cam;
    // The camera counts lines from 1, the slot from 0. A line it cannot give makes the whole pane
    // fail.
    if (!SorvexCameraAtLine(camera, index + 1, &cam)) return false;
    r.m7_matrix[0] = cam.a;
    r.m7_matrix[1] = cam.b;
    r.m7_matrix[2] = cam.c;
    r.m7_matrix[3] = cam.d;
    r.m7x = cam.centre_x;
    r.m7y = cam.centre_y;
    r.m7hofs = cam.offset_x;
    r.m7vofs = cam.offset_y;
    r.cgadsub = 0;
  } else if (index <= 46) {
    r.tm = 0x03;
    r.cgadsub = 0;
    r.bg_hofs[0] = camera->bg1_hofs;
    r.bg_vofs[0] = camera->bg1_vofs;
    r.bg_hofs[1] = camera->bg2_hofs;
    r.bg_vofs[1] = camera->bg2_vofs;
  }
  r.tmw = r.tsw = 0;
  // Clears the colour-window bits; with the window masks also zeroed, the main frame's windows cut
  // nothing out of the pane.
  r.cgwsel &= 0x0F;
  r.w12sel = r.w34sel = r.wobjsel = r.reserved = 0;
  // The flash comes after the remap so that it acts on the pane's final colours. The two groups of
  // entries follow separate damage timers.
  for (int n = 18; n <= 22; n++) line->cgram[n] = SorvexCameraFlashColor(line->cgram[n], machine->damage_timer[1], false);
  for (const int n : kDimmed) line->cgram[n] = SorvexCameraFlashColor(line->cgram[n], machine->damage_timer[0], true);
  line->regs = r;
  return true;
}

}  // namespace

// Null restores calloc. View structures are not affected: they come from calloc directly.
void SorvexRendererSetAllocator(void* (*allocate)(size_t, size_t)) { s_allocate = allocate ? allocate : calloc; }
void* SorvexRendererAllocate(size_t count, size_t size) { return s_allocate(count, size); }

// ---- Render views ----------------------------------------------------------------

SorvexRenderView* SorvexRenderViewCreate() { return static_cast<SorvexRenderView*>(calloc(1, sizeof(SorvexRenderView))); }

void SorvexRenderViewRelease(SorvexRenderView* v) {
  if (!v) return;
  // The workers go first, before the buffers they may be using. Pointers are cleared so that the
  // view can be released again or reused; the captured slots stay as they are.
  SnesRenderWorkersDestroy(v->pool);
  v->pool = nullptr;
  free(v->worker_scratch);
  v->worker_scratch = nullptr;
  free(v->tilemap);
  free(v->tilemap_bank);
  free(v->tilemap_mask);
  v->tilemap = v->tilemap_bank = v->tilemap_mask = nullptr;
  v->tilemap_base = 0;
  v->pool_tried = 0;
}

void SorvexRenderViewDestroy(SorvexRenderView* v) {
  // The main view is static storage and must not reach free.
  if (!v || v == &s_main) return;
  SorvexRenderViewRelease(v);
  free(v);
}

void SorvexRenderViewBeginFrame(SorvexRenderView* v, const uint8_t* wram, uint32_t frame) {
  if (!v || !wram) return;
  // Switches between 0 and 1, so the previous frame stays whole in the other slot while this one
  // is filled.
  v->current ^= 1;
  SorvexFrameCapture& s = current_slot(v);
  v->pane[v->current] = 0;
  // Until the frame is ended the view reports no frame, which keeps a half-filled slot from being
  // used.
  s.ready = 0;
  s.frame = frame;
  memcpy(s.wram, wram, sizeof s.wram);
}

Ppu* SorvexRenderViewCaptureLine(SorvexRenderView* v, Ppu* ppu, int line) {
  if (!v || !ppu || line < 1 || line > kSorvexCaptureLines) return ppu;
  SorvexLineCapture& l = current_slot(v).lines[line - 1];
  memcpy(&l.regs, ppu, sizeof l.regs);
  // One copy fills three arrays, so cgram, oam and oam_high must follow each other without gaps in
  // both structures.
  memcpy(l.cgram, ppu->cgram, sizeof l.cgram + sizeof l.oam + sizeof l.oam_high);
  return ppu;
}

void SorvexRenderViewEndFrame(SorvexRenderView* v, const Ppu* ppu, const uint32_t* native) {
  if (!v || !ppu || !native) return;
  SorvexFrameCapture& s = current_slot(v);
  // Video RAM is taken once, at the end, so all lines of the frame share this state.
  memcpy(s.vram, ppu->vram, sizeof s.vram);
  memcpy(s.native, native, sizeof s.native);
  s.ready = 1;
}

bool SorvexRenderViewHasFrame(const SorvexRenderView* v) { return v && v->slots[v->current].ready; }

void SorvexRenderViewReset(SorvexRenderView* v) {
  if (!v) return;
  // Only the marks are cleared; the slots' contents remain.
  v->slots[0].ready = v->slots[1].ready = 0;
}

int SorvexRenderViewLoadCapture(SorvexRenderView* v, const char* path) {
  if (!v || !path) return 0;
  // Only a file that opens switches the slot: an unopenable one changes nothing.
  FILE* f = platform_file_open_regular_note(path, "capture");
  if (!f) return 0;
  v->current ^= 1;
  v->pane[v->current] = 0;
  SorvexFrameCapture& s = current_slot(v);
  const size_t got = fread(&s, 1, sizeof s, f);
  // The file must be exactly one slot long: a short read fails the count, and an extra byte fails
  // the end-of-file test.
  const bool exact = got == sizeof s && fgetc(f) == EOF && !ferror(f);
  fclose(f);
  // The read has overwritten this mark with the file's own value, so it is set afterwards. After a
  // bad file the view has no current frame.
  s.ready = exact ? 1 : 0;
  return exact ? 1 : 0;
}

// Points into the slot, ready or not; the second slot switch from now reuses that memory.
const uint32_t* SorvexRenderViewStockFrame(const SorvexRenderView* v) { return v ? v->slots[v->current].native : nullptr; }
const SorvexFrameCapture* SorvexRenderViewCurrent(const SorvexRenderView* v) {
  return v ? &v->slots[v->current] : nullptr;
}
uint32_t SorvexRenderViewWorkerCount(const SorvexRenderView* v) { return v ? SnesRenderWorkersCount(v->pool) : 0; }

int SorvexRenderViewCaptureRace(SorvexRenderView* v, const SorvexRenderView* main, const uint8_t* wram,
                                const SorvexMachineState* machine, const SorvexCamera* camera, uint32_t frame) {
  if (!main) main = &s_main;
  // A view cannot be its own source, since the copy below would disturb the frame it reads.
  if (!v || v == main || !wram || !machine || !camera) return 0;
  if (machine->x >= 8192 || machine->y >= 4096) return 0;
  const SorvexFrameCapture& src = main->slots[main->current];
  if (!src.ready || src.wram[0x54] != 2 || src.wram[0x81] == 0) return 0;

  v->current ^= 1;
  v->pane[v->current] = 0;
  SorvexFrameCapture& s = current_slot(v);
  // Starts from the whole main slot, then replaces work RAM with the player's. The fixed values
  // and position must be written after that copy, or it would undo them.
  memcpy(&s, &src, sizeof s);
  memcpy(s.wram, wram, sizeof s.wram);
  // The copy brought the source's ready mark along; it must be off while lines can still fail.
  s.ready = 0;
  s.frame = frame;
  s.wram[0x54] = 2;
  s.wram[0x55] = 3;
  s.wram[0x56] = 0;
  s.wram[0x81] = 1;
  s.wram[0xAC] = camera->angle;
  wr16(s.wram, 0x0B70, machine->x);
  wr16(s.wram, 0x0B90, machine->y);

  uint8_t identity[256], map[256];
  for (int n = 0; n < 256; n++) identity[n] = static_cast<uint8_t>(n);
  // The player's memory decides the groups, with -1 when its flag byte is 0, while the other
  // palette inputs come from the main frame.
  const int groups = wram[0x2001] ? wram[0x2411] : -1;
  SorvexCameraCoursePalette(map, identity, src.wram[0x0CF5], rd16(src.wram, 0x009A), frame, groups, wram + 0x2412);

  for (int i = 0; i < kSorvexCaptureLines; i++)
    if (!pane_line(&s.lines[i], src.lines[i], i, map, machine, camera)) return 0;
  v->pane[v->current] = 1;
  s.ready = 1;
  return 1;
}

// ---- Main renderer -------------------------------------------------------------

SorvexRenderView* SorvexRendererView() { return &s_main; }

int SorvexRendererSetSupersample(int n) {
  // A factor outside 1 to 4 is refused and the old one stays in force.
  if (n < 1 || n > 4) return 0;
  s_supersample = n;
  return 1;
}
int SorvexRendererSupersample() { return s_supersample; }
void SorvexRendererBeginFrame(const uint8_t* wram, uint32_t frame) { SorvexRenderViewBeginFrame(&s_main, wram, frame); }
Ppu* SorvexRendererCaptureLine(Ppu* ppu, int line) { return SorvexRenderViewCaptureLine(&s_main, ppu, line); }
// A dump is the slot as it stands, so its file and the slot are one layout.
static_assert(sizeof(SorvexFrameCapture) == kDumpSlotBytes && offsetof(SorvexFrameCapture, vram) == kDumpVramOffset &&
              offsetof(SorvexFrameCapture, wram) == kDumpWramOffset);

void SorvexRendererEndFrame(const Ppu* ppu, const uint32_t* native) {
  SorvexRenderViewEndFrame(&s_main, ppu, native);
  // Only the main renderer's completed captures are offered for a dump;
  // pane views never are.
  const SorvexFrameCapture* slot = SorvexRenderViewCurrent(&s_main);
  if (slot->ready) SorvexFrameDumpCheck(slot, slot->frame);
}
bool SorvexRendererHasFrame() { return SorvexRenderViewHasFrame(&s_main); }
void SorvexRendererReset() { SorvexRenderViewReset(&s_main); }
int SorvexRendererLoadCapture(const char* path) { return SorvexRenderViewLoadCapture(&s_main, path); }
const uint32_t* SorvexRendererStockFrame() { return SorvexRenderViewStockFrame(&s_main); }
uint32_t SorvexRendererWorkerCount() { return SorvexRenderViewWorkerCount(&s_main); }
// Releases the buffers and workers but keeps the static view, which can be used again.
void SorvexRendererShutdown() { SorvexRenderViewRelease(&s_main); }
