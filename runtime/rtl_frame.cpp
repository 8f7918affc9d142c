// The frame driver: RtlRunFrame runs one frame of the console through the
// game's run-frame hook with the watchdog's recovery point armed, then the
// per-frame traces, the frame counter and the frame-boundary APU run; also
// RtlReset, the frame/APU pacing state, the state generation and the
// controller-port facade over the joypad unit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/mod_audio.h"
#include "framework/ppudma_trace.h"
#include "framework/snes_runahead.h"
#include "framework/audio_trace.h"
#include "runtime/rtl_host.h"
#include "nethost/snes_netplay_probe.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp816_counters.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_apu.h"
#include "runtime/rtl_audio.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "platform/files.h"

// A frame passes through fixed stages: the input is cleaned and latched, the clocks are noted, the
// guest runs under the watchdog, the observers look at the result, and the APU is then brought up
// to the frame's end. The frame counter advances between the observers and the APU run, so traces
// see the index of the frame just run while the APU target counts it as complete. The state
// generation ties resets and snapshot loads to the DSP capture, which must not span a jump.
// Speculative frames skip the capture and the boundary run.
int32_t snes_frame_counter = 0;
uint8_t g_apu_frame_time_valid = 0;
uint64_t g_apu_frame_start_master = 0;
// Slots: 0 is the master clock at frame start, 1 the APU cycle target the frame starts from, 2 the
// target it ends at, 3 the difference. Slot 2 becomes the next frame's slot 1; slots 2 and 3 are
// written only with extended timing.
uint64_t g_apu_frame_clock[4] = {0, 0, 0, 0};
uint8_t g_extended_frame_timing = 0;
RtlFrameDumpCallback g_framedump_callback = nullptr;
// Compared only for equality: a changed value tells the DSP capture that its cursor belongs to an
// earlier state.
static uint64_t s_state_generation = 0;
static uint64_t s_apu_boundary_calls = 0, s_apu_boundary_ns = 0;
// Set by RtlRunFrame and never cleared, so a thread that has once driven a frame keeps answering
// true.
static thread_local uint8_t s_guest_main_thread = 0;
static uint64_t s_frames_abandoned = 0;

static const uint64_t kApuCyclesPerFrame = 17088;
static const uint64_t kMasterPerFrame = 357368;
// Caps one boundary run at about 61 frames' worth of APU cycles, so an APU that makes no progress
// cannot hang the driver.
static const uint64_t kBoundaryBudget = 1048576;

bool rtl_on_guest_main_thread() { return s_guest_main_thread != 0; }
uint64_t rtl_frames_abandoned() { return s_frames_abandoned; }
uint64_t RtlStateGeneration() { return s_state_generation; }
// A successful snapshot load that is not a rollback load is a state jump too.
void rtl_state_generation_bump() { s_state_generation++; }
bool rtl_apu_frame_timeline_active() { return g_apu_frame_time_valid != 0; }
bool rtl_apu_extended_frame_timing() { return g_extended_frame_timing != 0; }
void RtlEnableExtendedFrameTiming() { g_extended_frame_timing = 1; }

double RtlLastFramePeriods() {
  // A frame that took 34,176 APU cycles answers 2.0. The boundary run never makes a frame shorter
  // than 17,088 cycles, so the answer does not fall below 1.
  if (g_extended_frame_timing && g_apu_frame_clock[3]) return static_cast<double>(g_apu_frame_clock[3]) / 17088.0;
  return 1.0;
}

void rtl_apu_snapshot_pacing(uint64_t* start_master, uint8_t* valid) {
  if (start_master) *start_master = g_apu_frame_start_master;
  if (valid) *valid = g_apu_frame_time_valid;
}

void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid) {
  g_apu_frame_start_master = start_master;
  g_apu_frame_time_valid = valid ? 1 : 0;
}

// Both totals stay at zero unless SNESHALCYN_PHASE_MS is set.
void rtl_apu_perf_snapshot(uint64_t* ns, uint64_t* calls) {
  if (ns) *ns = s_apu_boundary_ns;
  if (calls) *calls = s_apu_boundary_calls;
}

// ------------------------------------------------------------------- pads

static uint32_t cancel_opposites(uint32_t v, int up_bit, int left_bit) {
  // Each pair sits in neighbouring bits, and when both are held both are dropped. With bits 4 and
  // 6, mask 0x0D0 has 6 and 7 set together and becomes 0x010.
  if ((v >> up_bit & 1) && (v >> (up_bit + 1) & 1)) v &= ~(3u << up_bit);
  if ((v >> left_bit & 1) && (v >> (left_bit + 1) & 1)) v &= ~(3u << left_bit);
  return v;
}

// RtlRunFrame writes ports 0 and 1 again from its input word, so a value set here for those ports
// lasts only until the next frame that runs. Other ports go to the joypad unit alone.
void RtlSetPadState(int port, uint16_t mask) {
  const uint16_t m = static_cast<uint16_t>(cancel_opposites(mask, 4, 6) & 0x0FFF);
  joypad_set_pad(port, m);
  if (g_snes && port == 0) g_snes->pad1State = m;
  if (g_snes && port == 1) g_snes->pad2State = m;
}

uint16_t RtlGetPadState(int port) { return joypad_get_pad(port); }
void RtlSetPadConnected(int port, bool connected) { joypad_set_connected(port, connected); }
bool RtlGetPadConnected(int port) { return joypad_get_connected(port); }
void RtlSetMultitap(int port, bool on) { joypad_set_multitap(port, on); }
bool RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount() { return joypad_player_count(); }

bool rtl_apply_multitap_setting(const char* v) {
  // Unset or empty counts as success and leaves the ports as they are; an unknown word also
  // changes nothing but answers false.
  if (!v || !*v) return true;
  int p1, p2;
  if (!strcmp(v, "off") || !strcmp(v, "none") || !strcmp(v, "0")) {
    p1 = p2 = 0;
  } else if (!strcmp(v, "port1") || !strcmp(v, "1")) {
    p1 = 1, p2 = 0;
  } else if (!strcmp(v, "port2") || !strcmp(v, "2")) {
    p1 = 0, p2 = 1;
  } else if (!strcmp(v, "both") || !strcmp(v, "8")) {
    p1 = p2 = 1;
  } else {
    fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n", v);
    return false;
  }
  joypad_set_multitap(0, p1);
  joypad_set_multitap(1, p2);
  // The states are read back from the joypad unit, so the line reports what took effect.
  fprintf(stderr, "sneshalcyn: multitap port1=%d port2=%d (%d seats)\n", joypad_get_multitap(0) ? 1 : 0,
          joypad_get_multitap(1) ? 1 : 0, joypad_player_count());
  return true;
}

// ----------------------------------------------------------------- traces

struct ByteTrace {
  const char* env;
  int state;  // -1 unread, 0 off, 1 on
  FILE* file;
  uint32_t frame;
  uint8_t* prev;
};
static ByteTrace s_traces[3] = {{"SNESHALCYN_WRAM_TRACE_FILE", -1, nullptr, 0, nullptr},
                                {"SNESHALCYN_APURAM_TRACE_FILE", -1, nullptr, 0, nullptr},
                                {"SNESHALCYN_DSPREG_TRACE_FILE", -1, nullptr, 0, nullptr}};

// The file is opened on the first call and a failure turns the trace off for good. The copy of the
// previous bytes is sized then, so n must stay the same for a given trace.
static void trace_frame(ByteTrace* t, const uint8_t* bytes, uint32_t n) {
  if (t->state < 0) {
    const char* path = getenv(t->env);
    t->state = 0;
    if (path && *path) {
      t->file = platform_file_open_write(path, "a");
      t->prev = t->file ? static_cast<uint8_t*>(calloc(1, n)) : nullptr;
      if (t->prev) t->state = 1;
      else if (t->file) fclose(t->file), t->file = nullptr;
    }
  }
  if (t->state != 1 || !bytes) return;
  // The first traced frame logs every byte against 0x00 as a baseline, which for APU RAM means
  // 65,536 lines; later frames log changes only.
  const bool first = t->frame == 0;
  // Counts frames this trace has seen, not snes_frame_counter: calls without bytes do not advance
  // it.
  t->frame++;
  for (uint32_t i = 0; i < n; i++) {
    if (first)
      fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", t->frame, i, bytes[i]);
    else if (bytes[i] != t->prev[i])
      fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t->frame, i,
              t->prev[i], bytes[i]);
  }
  memcpy(t->prev, bytes, n);
  // Flushing every 30 traced frames limits what a crash can lose without paying for a flush each
  // frame.
  if (t->frame % 30 == 0) fflush(t->file);
}

static void run_frame_traces() {
  Apu* apu = g_snes ? g_snes->apu : nullptr;
  trace_frame(&s_traces[0], g_ram, 8192);
  trace_frame(&s_traces[1], apu ? apu->ram : nullptr, 65536);
  trace_frame(&s_traces[2], apu && apu->dsp ? apu->dsp->regs : nullptr, 128);
}

// ------------------------------------------------------------ DSP capture

// Raw S-DSP output of every frame, for comparing sound runs byte for byte.
// The cursor follows the output ring's free-running write counter; a state
// jump or a span the ring has already overwritten would silently corrupt
// the capture, so both end the process instead.
struct DspCapture {
  int state;  // -1 unread, 0 off, 1 on
  const char* path;
  FILE* file;
  bool primed;
  uint32_t cursor;
  uint64_t generation;
};
static DspCapture s_dsp_capture = {-1, nullptr, nullptr, false, 0, 0};

static Dsp* capture_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

static bool dsp_capture_on() {
  if (s_dsp_capture.state < 0) {
    const char* path = getenv("SNESHALCYN_DSPOUT");
    s_dsp_capture.path = path;
    s_dsp_capture.state = path && *path ? 1 : 0;
  }
  return s_dsp_capture.state == 1;
}

static void dsp_capture_prime() {
  if (g_rtl_speculative_frame || !dsp_capture_on()) return;
  // With an unchanged generation the cursor stays put, so samples made by the boundary run after
  // the last write go out with the next frame. After a jump it moves to the current write position
  // and leaves those samples out.
  if (s_dsp_capture.primed && s_dsp_capture.generation == s_state_generation) return;
  Dsp* dsp = capture_dsp();
  RtlApuLock();
  s_dsp_capture.cursor = dsp ? dsp_output_ring_write(dsp) : 0;
  RtlApuUnlock();
  s_dsp_capture.primed = true;
  s_dsp_capture.generation = s_state_generation;
}

static void dsp_capture_fail(const char* message) {
  fputs(message, stderr);
  exit(1);
}

// Runs after the guest frame that dsp_capture_prime opened, so a generation change in between
// means the state jumped during the frame.
static void dsp_capture_write() {
  if (g_rtl_speculative_frame || !dsp_capture_on()) return;
  if (!s_dsp_capture.file) {
    s_dsp_capture.file = platform_file_open_write(s_dsp_capture.path, "wb");
    if (!s_dsp_capture.file) dsp_capture_fail("[dsp_capture] cannot open requested output\n");
  }
  Dsp* dsp = capture_dsp();
  RtlApuLock();
  const uint32_t write = dsp ? dsp_output_ring_write(dsp) : s_dsp_capture.cursor;
  // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 frames. A
  // counter moved backwards gives a huge span and ends the process.
  const uint32_t pending = write - s_dsp_capture.cursor;
  if (!s_dsp_capture.primed || s_dsp_capture.generation != s_state_generation || pending > DSP_RING_FRAMES) {
    fprintf(stderr, "[dsp_capture] invalid epoch or overwritten sample span: %u\n", pending);
    exit(1);
  }
  for (; s_dsp_capture.cursor != write; s_dsp_capture.cursor++) {
    // The mask turns the free-running counter into a ring index, which requires DSP_RING_FRAMES to
    // be a power of two. Without a DSP the cursor already equals write, so the loop does not run.
    const int16_t* frame = dsp->ring[s_dsp_capture.cursor & (DSP_RING_FRAMES - 1)];
    if (fwrite(frame, 4, 1, s_dsp_capture.file) != 1) dsp_capture_fail("[dsp_capture] sample write failed\n");
  }
  RtlApuUnlock();
  if (fflush(s_dsp_capture.file) != 0) dsp_capture_fail("[dsp_capture] sample flush failed\n");
}

// ----------------------------------------------------- frame-boundary APU

static void frame_boundary_apu() {
  static int phase_ms = -1;
  if (phase_ms < 0) phase_ms = getenv("SNESHALCYN_PHASE_MS") ? 1 : 0;
  const uint64_t t0 = phase_ms ? sneshalcyn_host_now_ns() : 0;
  RtlApuLock();
  rtl_apu_settle_locked();
  audio_trace_set_producer(1);
  Apu* apu = g_snes ? g_snes->apu : nullptr;
  const uint64_t before = apu ? apu->cycles64 : 0;
  uint64_t target;
  if (g_extended_frame_timing) {
    const uint64_t m = g_cpu.master_clock, start = g_apu_frame_clock[0];
    // Master clocks are scaled to APU cycles: 714,736 elapsed gives 34,176. A clock behind the
    // start counts as zero, and the next line raises anything short to one full frame.
    const uint64_t elapsed = m < start ? 0 : (m - start) * kApuCyclesPerFrame / kMasterPerFrame;
    target = g_apu_frame_clock[1] + (elapsed > kApuCyclesPerFrame ? elapsed : kApuCyclesPerFrame);
    g_apu_frame_clock[2] = target;
    g_apu_frame_clock[3] = target - g_apu_frame_clock[1];
  } else {
    // An absolute target, so a shortfall left by one frame is made up by the next. It relies on
    // the counter having been advanced already: the first frame aims at 17,088, not 0.
    target = static_cast<uint64_t>(snes_frame_counter) * kApuCyclesPerFrame;
  }
  bool reached = apu == nullptr;
  uint64_t budget = kBoundaryBudget;
  // At most 62 slices are run, 61 full ones and a last one of 6,208 cycles.
  while (apu && budget > 0) {
    const uint64_t slice = budget < kApuCyclesPerFrame ? budget : kApuCyclesPerFrame;
    reached = apu_runToGuestCycle(apu, target, slice);
    budget -= slice;
    if (reached) break;
    RtlApuUnlock();  // let the audio thread in between slices
    RtlApuLock();
  }
  audio_trace_on_guest_sync(1, apu ? apu->cycles64 - before : 0);
  audio_trace_set_producer(0);
  if (!reached) fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  RtlApuUnlock();
  if (phase_ms) {
    s_apu_boundary_calls++;
    s_apu_boundary_ns += sneshalcyn_host_now_ns() - t0;
  }
}

static void fps_tick() {
  static int on = -1;
  static long last_second = -1;
  static int count = 0;
  if (on < 0) on = getenv("SNESHALCYN_FPS") ? 1 : 0;
  if (!on) return;
  const long now = static_cast<long>(time(nullptr));
  count++;
  // The first call only marks the current second, because a count begun partway through it would
  // read low.
  if (last_second < 0) {
    last_second = now;
    count = 0;
    return;
  }
  if (now != last_second) {
    fprintf(stderr, "[fps] %d fps (frame=%d)\n", count, snes_frame_counter);
    last_second = now;
    count = 0;
  }
}

// ------------------------------------------------------------ the frame

// The guest part of the frame, in its own host frame so that the watchdog's
// jump lands here with nothing above it to unwind.
static bool run_guest_frame() {
  // The arming call answers 0; a watchdog jump returns here a second time with another value, and
  // the frame is reported as abandoned.
  if (PLATFORM_RECOVERY_ARM(&g_watchdog_jmp) == 0) {
    g_rtl_game_info->run_frame();
    return true;
  }
  return false;
}

int RtlRunFrame(uint32_t input) {
  s_guest_main_thread = 1;
  if (!g_rtl_game_info) return 0;
  // The hook may rewrite the input or refuse the frame, so it runs before anything is latched;
  // opposite directions it adds are still cancelled below.
  if (g_rtl_game_info->frame_begin && !g_rtl_game_info->frame_begin(&input)) return 0;
  // The cursor has to be taken before the guest runs, or this frame's first samples would be
  // missed.
  dsp_capture_prime();
  input = cancel_opposites(input, 4, 6);
  input = cancel_opposites(input, 16, 18);
  static bool multitap_read = false;
  // The environment is applied once, on the first frame that gets this far, so later
  // RtlSetMultitap calls are not overridden.
  if (!multitap_read) {
    multitap_read = true;
    rtl_apply_multitap_setting(getenv("SNES_MULTITAP"));
  }
  if (g_snes) {
    // The pads are latched both in the console and in the joypad unit, keeping the two views equal
    // before the guest reads either.
    g_snes->pad1State = input & 0xFFF;
    g_snes->pad2State = (input >> 12) & 0xFFF;
  }
  joypad_set_pad(0, input & 0xFFF);
  joypad_set_pad(1, (input >> 12) & 0xFFF);
  g_apu_frame_time_valid = 1;
  // The start clocks must be noted before the guest advances master_clock, as the extended target
  // is measured from them.
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_frame_clock[0] = g_cpu.master_clock;
  g_apu_frame_clock[1] = g_apu_frame_clock[2];
  WatchdogFrameStart();
  const bool finished = run_guest_frame();
  // The jump point died with run_guest_frame's host frame: a check made
  // between frames must not jump into it.
  g_watchdog_enabled = 0;
  if (!finished) {
    // Abandoned by the watchdog: the runs it cut short never closed their
    // bookkeeping, so close it here (otherwise audio catch-up stays off).
    s_frames_abandoned++;
    interp_bridge_abandon_runs();
    halcyn_stack_reset();
  }
  if (g_framedump_callback) g_framedump_callback(snes_frame_counter, g_ram);
  ppudma_frame_snapshot(snes_frame_counter);
  run_frame_traces();
  dsp_capture_write();
  // Advanced for abandoned frames too, so the APU target keeps moving.
  snes_frame_counter += 1;
  Tier2CoverageTick();
  if (!g_rtl_speculative_frame) frame_boundary_apu();
  fps_tick();
  snes_rb_probe_after_frame(input);
  if (g_rtl_game_info->frame_end) g_rtl_game_info->frame_end();
  return 0;
}

int RtlReset(int flags) {
  rtl_reset_host_pacing();
  // Makes the DSP capture take a fresh cursor instead of treating the reset as a continuous run.
  s_state_generation++;
  if (g_snes) {
    snes_reset(g_snes, true);
    // Set after snes_reset so that the console's clock agrees with the CPU's running master clock.
    g_snes->masterClock = g_cpu.master_clock;
    SnesEnterNativeMode();
    ppu_reset(g_snes->ppu);
  }
  if (!(flags & 1) && g_sram && g_sram_size > 0) memset(g_sram, 0, static_cast<size_t>(g_sram_size));
  // One lock covers both resets, so the audio thread cannot render between a cleared output and a
  // player not yet reset. The nested call locks again.
  RtlApuLock();
  rtl_audio_output_reset();
  if (g_spc_player && g_spc_player->reset) g_spc_player->reset(g_spc_player, 0, 0);
  RtlApuUnlock();
  // The game's hook comes last and outside the lock, when the console, save RAM and audio are
  // already in their reset state.
  if (g_rtl_game_info && g_rtl_game_info->after_reset) g_rtl_game_info->after_reset();
  return 0;
}
