// SuperFX host extensions: PC hooks through which native code stands in for
// GSU routines, the process-wide job log, the presentation replay (mode 2)
// and the widescreen re-render into wide colour and coverage planes
// (mode 1). All of it runs on the game thread, inside superfx_sync and the
// main-CPU register writes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/superfx_internal.h"

// ---- Job log --------------------------------------------------------------------

constexpr uint32_t kJobRing = 4096;
// A ring in which a new run overwrites the oldest once 4096 are held. A stopMaster of 0 marks a
// run not yet closed.
static SuperFxJob s_jobs[kJobRing];
static uint32_t s_job_head;  // records ever written; the next one is head & 4095
// The chip that started last. It is only compared, not followed, so that a replay copy reaching
// STOP does not close the live chip's entry.
static const SuperFx* s_job_owner;

int superfx_job_log(SuperFxJob* dst, int max) {
  if (!dst || max <= 0) return 0;
  uint32_t n = s_job_head < kJobRing ? s_job_head : kJobRing;
  if ((uint32_t)max < n) n = (uint32_t)max;
  // With 5000 runs recorded and max 3, this copies runs 4997 to 4999 from slots 901 to 903.
  for (uint32_t i = 0; i < n; i++) dst[i] = s_jobs[(s_job_head - n + i) & (kJobRing - 1)];
  return (int)n;
}

// ---- Hooks ----------------------------------------------------------------------

int superfx_set_pc_hook(SuperFx* c, uint32_t address, SuperFxHookFn fn, void* user) {
  if (!c) return 0;
  address &= 0xFFFFFF;
  for (uint32_t i = 0; i < c->hookCount; i++) {
    if (c->hooks[i].address != address) continue;
    if (fn) {
      c->hooks[i].fn = fn;
      c->hooks[i].user = user;
    } else {
      // The last entry fills the gap, so the list keeps no order. That does no harm, as no two
      // entries share an address.
      c->hooks[i] = c->hooks[--c->hookCount];
    }
    return 1;
  }
  if (!fn) return 1;
  if (c->hookCount == c->hookCap) {
    if (c->hookCap == 0xFFFF) return 0;
    // Capacity runs 8, 16, up to 32768 and then 65535, the most the 16-bit count can hold. If
    // realloc fails, the old list stays in use.
    const uint32_t cap = c->hookCap ? (c->hookCap * 2u > 0xFFFFu ? 0xFFFFu : c->hookCap * 2u) : 8u;
    SuperFxHook* grown = (SuperFxHook*)realloc(c->hooks, cap * sizeof(SuperFxHook));
    if (!grown) return 0;
    c->hooks = grown;
    c->hookCap = (uint16_t)cap;
  }
  c->hooks[c->hookCount++] = SuperFxHook{address, fn, user};
  return 1;
}

// The array itself is kept for reuse; sfx_host_free releases it.
void superfx_clear_pc_hooks(SuperFx* c) {
  if (c) c->hookCount = 0;
}

// Takes effect only when called from inside a hook, since sfx_run_hooks clears the flag before
// each call and reads it right after.
void superfx_hook_redirect(SuperFx* c, uint16_t address) {
  if (!c) return;
  c->redirect = 1;
  c->redirectAddr = address;
}

bool sfx_run_hooks(SuperFx* c) {
  for (uint32_t i = 0; i < c->hookCount; i++) {
    if (c->hooks[i].address != c->hookAddr) continue;
    // A copy: the hook may change the list while it runs.
    const SuperFxHook entry = c->hooks[i];
    c->redirect = 0;
    entry.fn(c, c->hookAddr, entry.user, &entry);
    // Without a redirect the hook was only an observer, and the instruction at its address runs as
    // usual.
    if (!c->redirect) return false;
    c->redirect = 0;
    const uint16_t target = c->redirectAddr;
    // Leaves the chip as if a normal step had just fetched the target: for 0x9000 the pipe holds
    // that byte, R15 is 0x9001 and hookAddr is 0x9000, so a hook placed there fires on the next
    // step. PBR is read after the call, so a bank set by the hook applies.
    c->hookAddr = ((uint32_t)c->s.pbr << 16) | target;
    c->s.pipe = sfx_read_opcode(c, target);
    c->s.r[15].v = (uint16_t)(target + 1);
    return true;
  }
  return false;
}

// ---- Plain copies -----------------------------------------------------------------

void sfx_make_plain(SuperFx* c, uint8_t* ram) {
  c->ram = ram;
  c->replay = nullptr;
  c->mode = 0;
  c->hooks = nullptr;
  c->hookCount = c->hookCap = 0;
  c->redirect = 0;
  memset(&c->wide, 0, sizeof c->wide);
}

// Asks for at least one byte, so that a null result means failure and not a cartridge without RAM.
static void* alloc_ram(uint32_t size) { return calloc(size ? size : 1, 1); }

// ---- Enhancement mode and presentation replay -----------------------------------------

void superfx_set_enhancement_mode(SuperFx* c, int mode) {
  if (!c) return;
  if (mode < 0 || mode > 2) mode = 0;
  // Setting the current mode again changes nothing, so a caller may repeat it without losing an
  // armed replay or a latched frame. A real change drops both but keeps the buffers.
  if (mode == c->mode) return;
  c->mode = (uint8_t)mode;
  if (c->replay) c->replay->armed = 0;
  c->wide.zeroCount = 0;
  c->wide.width = 0;
  c->wide.latched = 0;
}

int superfx_get_enhancement_mode(const SuperFx* c) { return c ? c->mode : 0; }

int superfx_set_presentation_replay(SuperFx* c, uint8_t bank, uint16_t address, SuperFxReplayBeginFn begin,
                                    SuperFxReplayDoneFn done, void* user) {
  if (!c || c->mode != 2) return 0;
  if (!c->replay) {
    SuperFxReplay* r = (SuperFxReplay*)calloc(1, sizeof(SuperFxReplay));
    uint8_t* ram = r ? (uint8_t*)alloc_ram(c->ramSize) : nullptr;
    if (!ram) {
      free(r);
      return 0;
    }
    r->ram = ram;
    c->replay = r;
  }
  SuperFxReplay* r = c->replay;
  // A capture taken under another trigger or other callbacks must not be delivered to the new
  // ones. Repeating the same registration leaves an armed capture alone.
  if (r->trigBank != bank || r->trigAddr != address || r->begin != begin || r->done != done || r->user != user)
    r->armed = 0;
  r->trigBank = bank;
  r->trigAddr = address;
  r->begin = begin;
  r->done = done;
  r->user = user;
  return 1;
}

static int replay_into(const SuperFx* src, uint8_t* ram, SuperFx* dst, SuperFxHook* hooks, uint16_t count) {
  // Releases what dst owns before the copy overwrites its pointers, so dst must be a zeroed or
  // properly built record, not raw memory.
  sfx_host_free(dst);
  *dst = *src;
  sfx_make_plain(dst, ram);
  // The hook list is only lent for the run and is detached afterwards, since the caller frees it.
  // The RAM contents are the caller's to prepare; nothing is copied into ram here.
  dst->hooks = hooks;
  dst->hookCount = dst->hookCap = count;
  const bool stopped = sfx_run_to_stop(dst, kSfxMaxReplaySteps);
  dst->hooks = nullptr;
  dst->hookCount = dst->hookCap = 0;
  return stopped ? 1 : 0;
}

// Demanding a separate record and separate RAM keeps the replay from altering the live chip's
// state or memory.
static bool replay_args_ok(const SuperFx* src, const uint8_t* ram, const SuperFx* dst) {
  return src && ram && dst && src != dst && ram != src->ram && src->mode == 2;
}

int superfx_replay_snapshot(const SuperFx* src, uint8_t* ram, SuperFx* dst) {
  if (!replay_args_ok(src, ram, dst)) return 0;
  return replay_into(src, ram, dst, nullptr, 0);
}

int superfx_replay_snapshot_with_hooks(const SuperFx* src, uint8_t* ram, SuperFx* dst, const SuperFxHook* hooks,
                                       int count) {
  if (!replay_args_ok(src, ram, dst) || count < 0 || count > 0xFFFF || (count > 0 && !hooks)) return 0;
  SuperFxHook* list = nullptr;
  if (count > 0) {
    list = (SuperFxHook*)malloc((size_t)count * sizeof(SuperFxHook));
    if (!list) return 0;
    for (int i = 0; i < count; i++) {
      // One entry without a function refuses the whole list before dst is touched.
      if (!hooks[i].fn) {
        free(list);
        return 0;
      }
      list[i] = hooks[i];
      list[i].address &= 0xFFFFFF;
    }
  }
  const int result = replay_into(src, ram, dst, list, (uint16_t)count);
  free(list);
  return result;
}

static bool at_trigger(const SuperFx* c, uint8_t bank, uint16_t address) {
  return c->s.pbr == bank && c->s.r[15].v == address;
}

// Copies the record and RAM at the start of the job, because the live run will change both. A new
// start overwrites an earlier capture.
static void replay_capture(SuperFx* c) {
  SuperFxReplay* r = c->replay;
  r->copy = *c;
  if (c->ram) memcpy(r->ram, c->ram, c->ramSize);
  sfx_make_plain(&r->copy, r->ram);
  // Called once the RAM copy is filled, so what the callback changes there is seen by the replay
  // alone.
  r->armed = r->begin(r->user, c, r->ram) != 0;
  r->pending = 0;
}

static void replay_run(SuperFx* c) {
  SuperFxReplay* r = c->replay;
  r->pending = 0;
  const bool stopped = sfx_run_to_stop(&r->copy, kSfxMaxReplaySteps);
  if (r->done) r->done(r->user, stopped ? &r->copy : nullptr);
}

// ---- Widescreen ---------------------------------------------------------------------

static void wide_free(SuperFxWide& w) {
  free(w.colour);
  free(w.coverage);
  free(w.latchedColour);
  free(w.latchedCoverage);
  free(w.shadow);
  free(w.ramCopy);
  w.colour = w.coverage = w.latchedColour = w.latchedCoverage = nullptr;
  w.shadow = nullptr;
  w.ramCopy = nullptr;
}

// All or nothing: one failed allocation frees the rest and leaves null pointers, so testing
// w.colour is enough to know whether the set exists.
static bool wide_alloc(SuperFx* c) {
  SuperFxWide& w = c->wide;
  w.colour = (uint8_t*)calloc(kSfxPlaneBytes, 1);
  w.coverage = (uint8_t*)calloc(kSfxPlaneBytes, 1);
  w.latchedColour = (uint8_t*)calloc(kSfxPlaneBytes, 1);
  w.latchedCoverage = (uint8_t*)calloc(kSfxPlaneBytes, 1);
  w.shadow = (SuperFx*)calloc(1, sizeof(SuperFx));
  w.ramCopy = (uint8_t*)alloc_ram(c->ramSize);
  if (w.colour && w.coverage && w.latchedColour && w.latchedCoverage && w.shadow && w.ramCopy) return true;
  wide_free(w);
  return false;
}

void superfx_set_widescreen(SuperFx* c, int extra, uint8_t bank, uint16_t address, uint16_t leftWord,
                            uint16_t rightWord, int height) {
  if (!c) return;
  SuperFxWide& w = c->wide;
  if (c->mode != 1) {
    w.extra = 0;
    return;
  }
  height = height < 0 ? 0 : height > kSfxWideMaxHeight ? kSfxWideMaxHeight : height;
  extra = extra < 0 ? 0 : extra > kSfxWideMaxExtra ? kSfxWideMaxExtra : extra;
  if (extra == 0) {
    w.rendered = w.armed = w.renderRequested = w.capture = w.latched = 0;
    w.extra = 0;
  } else if (extra != w.extra) {
    // Another column count means another row width, so frames rendered or latched with the old one
    // are discarded.
    w.extra = (uint16_t)extra;
    w.latched = 0;
    w.rendered = 0;
  }
  w.trigBank = bank;
  w.trigAddr = address;
  w.leftAddr = leftWord;
  w.rightAddr = rightWord;
  w.height = (uint8_t)height;
  // A failed allocation turns the feature off through extra 0, and a later call may try again.
  if (extra && !w.colour && !wide_alloc(c)) w.extra = 0;
}

void superfx_set_widescreen_replay_zero_words(SuperFx* c, const uint16_t* addresses, int count) {
  if (!c) return;
  SuperFxWide& w = c->wide;
  if (c->mode != 1 || !addresses || count <= 0) {
    w.zeroCount = 0;
    return;
  }
  w.zeroCount = (uint8_t)(count < 8 ? count : 8);
  memcpy(w.zeroWords, addresses, w.zeroCount * sizeof(uint16_t));
}

static uint16_t ram_word(const SuperFx* c, uint16_t a) {
  if (!c->ram) return 0;
  // The second address is computed wider than 16 bits and then masked, so the read wraps at the
  // RAM size. put_word instead skips a word that does not fit.
  return (uint16_t)(c->ram[a & c->ramMask] | (c->ram[(uint32_t)(a + 1) & c->ramMask] << 8));
}

static void put_word(uint8_t* ram, uint32_t size, uint16_t a, uint16_t v) {
  if ((uint32_t)a + 1 >= size) return;
  ram[a] = (uint8_t)v;
  ram[a + 1] = (uint8_t)(v >> 8);
}

static void wide_capture(SuperFx* c) {
  SuperFxWide& w = c->wide;
  const uint16_t left = ram_word(c, w.leftAddr), right = ram_word(c, w.rightAddr);
  // The right word is the last visible column, counted from 0. With extra 56 and right 223 the
  // width is 112 + 224 = 336; at extra 288 the limit of 800 allows a right word of 223 at most. A
  // refused pair leaves nothing newly armed.
  if (right < left || 2u * w.extra + right + 1u > (uint32_t)kSfxWideMaxWidth) return;
  w.width = (uint16_t)(2u * w.extra + right + 1u);
  w.leftValue = left;
  w.rightValue = right;
  *w.shadow = *c;
  w.shadow->hooks = nullptr;
  w.shadow->hookCount = w.shadow->hookCap = 0;
  // Blanking the nested record keeps the shadow from pointing at the live planes. The shadow is
  // released with plain free, so the pointers still in it are not freed twice.
  memset(&w.shadow->wide, 0, sizeof w.shadow->wide);
  if (c->ram) memcpy(w.ramCopy, c->ram, c->ramSize);
  w.armed = 1;
}

// Re-runs the captured job on a copy whose screen words are widened, after
// seeding the wide colour plane with the frame as it stood at the start.
static int render_widescreen_frame(SuperFx* c) {
  const SuperFxWide& w = c->wide;
  const uint32_t size = c->ramSize;
  uint8_t* ram = (uint8_t*)alloc_ram(size);
  if (!ram) return 0;
  if (size) memcpy(ram, w.ramCopy, size);
  SuperFx* t = (SuperFx*)malloc(sizeof(SuperFx));
  if (!t) {
    free(ram);
    return 0;
  }
  *t = *w.shadow;
  sfx_make_plain(t, size ? ram : nullptr);
  t->mode = 1;
  t->wide.capture = 1;
  t->wide.width = w.width;
  t->wide.height = w.height;
  t->wide.extra = w.extra;
  t->wide.colour = w.colour;
  t->wide.coverage = w.coverage;
  t->wide.leftValue = w.leftValue;
  for (uint32_t i = 0; i < w.zeroCount; i++) put_word(ram, size, w.zeroWords[i], 0);
  // Pixels still held in the two caches are not in RAM yet, and the seed below reads RAM, so they
  // are flushed into the private copy first.
  sfx_flush_pixel(t, &t->s.pix[1]);
  sfx_flush_pixel(t, &t->s.pix[0]);
  // Each narrow column lands extra places to the right: with extra 56 and right 223, columns 56 to
  // 279 of 336 are seeded and both margins stay 0. Only colour is seeded, not coverage.
  for (uint32_t y = 0; y < w.height; y++)
    for (uint32_t x = 0; x <= w.rightValue; x++)
      w.colour[y * w.width + x + w.extra] = sfx_read_pixel_untimed(t, (uint8_t)x, (uint8_t)y);
  put_word(ram, size, w.leftAddr, (uint16_t)(w.leftValue + w.extra));
  // The new right word equals width - 1: 223 + 112 is 335 for a width of 336.
  put_word(ram, size, w.rightAddr, (uint16_t)(w.rightValue + 2 * w.extra));
  const bool stopped = sfx_run_to_stop(t, kSfxMaxReplaySteps);
  if (!stopped) fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
  // Plain free, not superfx_destroy: the planes were only borrowed from the live record, and they
  // hold the result.
  free(t);
  free(ram);
  return stopped ? 1 : 0;
}

void superfx_latch_widescreen_frame(SuperFx* c) {
  if (!c || c->mode != 1 || !c->wide.rendered) return;
  SuperFxWide& w = c->wide;
  uint8_t* colour = w.colour;
  uint8_t* coverage = w.coverage;
  // Swapping the planes lets the next render write elsewhere while the latched frame stays
  // readable. Clearing rendered keeps a second call from swapping the old frame back in.
  w.colour = w.latchedColour;
  w.coverage = w.latchedCoverage;
  w.latchedColour = colour;
  w.latchedCoverage = coverage;
  w.latched = 1;
  w.rendered = 0;
}

int superfx_get_widescreen_frame(const SuperFx* c, const uint8_t** colour, const uint8_t** coverage, int* width,
                                 int* height) {
  if (!c || !c->wide.latched || !c->wide.latchedColour || !c->wide.latchedCoverage) return 0;
  if (colour) *colour = c->wide.latchedColour;
  if (coverage) *coverage = c->wide.latchedCoverage;
  if (width) *width = c->wide.width;
  if (height) *height = c->wide.height;
  return 1;
}

// ---- Events from the core -------------------------------------------------------------

void sfx_host_on_start(SuperFx* c) {
  // The run is logged at the clock of the latest sync, the most recent time the chip knows.
  s_job_owner = c;
  s_jobs[s_job_head & (kJobRing - 1)] = SuperFxJob{c->s.lastClock, 0, ((uint32_t)c->s.pbr << 16) | c->s.r[15].v};
  s_job_head++;
  if (c->mode == 2 && c->replay && c->replay->begin && at_trigger(c, c->replay->trigBank, c->replay->trigAddr))
    replay_capture(c);
  const SuperFxWide& w = c->wide;
  if (c->mode == 1 && w.extra && w.colour && w.shadow && w.ramCopy && at_trigger(c, w.trigBank, w.trigAddr))
    wide_capture(c);
}

void sfx_host_on_stop(SuperFx* c) {
  if (s_job_head && s_job_owner == c) {
    SuperFxJob& job = s_jobs[(s_job_head - 1) & (kJobRing - 1)];
    // The budget left is time the chip has not yet used: with lastClock 10000 and 400 left, the
    // stop is logged at 9600. An overspent budget counts as 0.
    if (job.stopMaster == 0) job.stopMaster = c->s.lastClock - (uint64_t)(c->s.budget > 0 ? c->s.budget : 0);
  }
  // Only flags change here, since the STOP instruction is still executing; sfx_host_after_step
  // does the work once the step ends.
  if (c->replay && c->replay->armed) {
    c->replay->armed = 0;
    c->replay->pending = 1;
  }
  if (c->wide.armed) {
    c->wide.armed = 0;
    if (c->mode == 1) c->wide.renderRequested = 1;
  }
}

void sfx_host_after_step(SuperFx* c) {
  if (c->replay && c->replay->pending) replay_run(c);
  SuperFxWide& w = c->wide;
  if (w.renderRequested) {
    w.renderRequested = 0;
    // The planes still hold an older frame, and seeding covers only the middle columns, so stale
    // margins would show through without this.
    memset(w.colour, 0, kSfxPlaneBytes);
    memset(w.coverage, 0, kSfxPlaneBytes);
    // A render that failed or hit the step limit leaves rendered at 0, so the latch ignores it and
    // the previous latched frame stays.
    w.rendered = (uint8_t)render_widescreen_frame(c);
  }
}

// ---- Life cycle ------------------------------------------------------------------------

void sfx_host_reset(SuperFx* c) {
  SuperFxWide& w = c->wide;
  if (c->replay) c->replay->armed = c->replay->pending = 0;
  w.trigBank = 0;
  w.trigAddr = 0;
  w.leftAddr = w.rightAddr = 0;
  w.leftValue = w.rightValue = 0;
  w.zeroCount = 0;
  w.width = 0;
  w.height = 0;
  w.armed = w.renderRequested = w.capture = w.latched = w.rendered = 0;
}

void sfx_host_free(SuperFx* c) {
  // Without this, a later chip allocated at the same address could be taken for the owner of the
  // old run.
  if (s_job_owner == c) s_job_owner = nullptr;
  wide_free(c->wide);
  if (c->replay) free(c->replay->ram);
  free(c->replay);
  free(c->hooks);
  c->replay = nullptr;
  c->hooks = nullptr;
  c->hookCount = c->hookCap = 0;
}
