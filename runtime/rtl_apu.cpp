// Audio-port glue: schedules CPU port writes at their guest time, runs the
// audio unit up to the guest before a port read (in slices, letting the audio
// thread in between), pays the unit for port touches and for wall time while
// nobody drains its output, keeps the port observers and performs the
// high-level SPC upload. Everything touching the unit holds RtlApuLock.
#include "runtime/rtl_apu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/audio_trace.h"
#include "framework/snes_runahead.h"
#include "runtime/rtl_host.h"
#include "nethost/snes_netplay_probe.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dsp.h"
#include "snes/snes.h"
#include "snes/spc.h"

uint64_t g_apu_last_sync_master = 0;
uint64_t g_apu_last_sync_cycles = 0;


static const uint64_t kApuCyclesPerFrame = 17088;
static const uint64_t kMasterPerFrame = 357368;
static const uint64_t kSyncBudget = 1048576;
static const uint64_t kUploadDrainBudget = 4194304;
static const int kMaxUploadBlocks = 513;

enum { kMaxObservers = 8 };
static RtlApuPortReadObserver s_apu_read_observers[kMaxObservers];
static int s_apu_read_observer_count = 0;
static RtlApuPortObserver s_apu_port_observers[kMaxObservers];
static int s_apu_port_observer_count = 0;

static double s_touch_scale = -1.0;  // < 0: switch not read yet
static uint32_t s_consumer_pos = 0;
static uint64_t s_consumer_seen_ms = 0;
static uint8_t s_consumer_seen = 0;
static uint64_t s_wall_last_ms = 0;
static uint8_t s_wall_last_valid = 0;

static Apu* live_apu() { return g_snes ? g_snes->apu : nullptr; }

// ---- booked catch-up --------------------------------------------------------------

static const uint64_t kBookedCycles = 2048;  // run the unit once this far behind
static Apu* s_booked_apu = nullptr;           // the unit the booking belongs to
static uint64_t s_booked_to = 0;              // its cycle counter once settled

RtlApuOwedRing g_apu_owed_ring = {};
static Apu* s_owed_apu = nullptr;  // the unit the ring's bookings belong to

// Flushes come every few hundred clocks; the table holds the same doubles
// for those, which keeps a division off the path to the catch-up.
static double apu_cycles_owed_exact(uint64_t master) { return static_cast<double>(master) * 17088.0 / 357368.0; }
struct ApuOwedTable {
  double cycles[2048];
};
static const ApuOwedTable kApuOwed = [] {
  ApuOwedTable t{};
  for (uint64_t i = 0; i < 2048; i++) t.cycles[i] = apu_cycles_owed_exact(i);
  return t;
}();
double rtl_apu_cycles_owed(uint64_t master) {
  return master < 2048 ? kApuOwed.cycles[master] : apu_cycles_owed_exact(master);
}

bool rtl_apu_booked() { return s_booked_apu != nullptr || g_apu_owed_ring.n != 0; }

// With no queued port write, a catch-up runs n cycles and a guest-time sync
// runs up to a target the queue's anchors fix: both move one end cycle.
static Apu* bookable_apu() {
  Apu* apu = live_apu();
  return apu && g_interp_apu_driving && apu->queueRead == apu->queueWrite ? apu : nullptr;
}

static void book_end_cycle(Apu* apu);

// One booking's take on `debt`, kept in the ring: the debt it leaves.
static inline double owed_take(RtlApuOwedRing& r, uint32_t i, double debt) {
  debt += rtl_apu_cycles_owed(r.master[i]);
  r.take[i] = snes_apu_debt_take(&debt);
  r.debt[i + 1] = debt;
  return debt;
}

void rtl_apu_owed_append(uint64_t master) {
  RtlApuOwedRing& r = g_apu_owed_ring;
  const uint32_t i = r.n++;
  r.master[i] = master;
  owed_take(r, i, r.debt[i]);
  if (r.n == kApuOwedRingCap) rtl_apu_make_owed_bookings();
}

// The ring's bookings, in order; the ring closes first (a settle within
// them finds nothing more to make).
void rtl_apu_make_owed_bookings_locked() {
  RtlApuOwedRing& r = g_apu_owed_ring;
  r.open = 0;
  const uint32_t n = r.n;
  if (!n) return;
  r.n = 0;
  Apu* apu = live_apu();
  Snes* snes = g_snes;
  if (!apu || apu != s_owed_apu || !snes) return;  // owed to a unit that is gone: dropped
  if (!g_apu_frame_time_valid || apu->scheduleActive) {  // not the ring's conditions: one by one
    for (uint32_t i = 0; i < n; i++) {
      snes->apuCatchupCycles += rtl_apu_cycles_owed(r.master[i]);
      book_end_cycle(apu);
    }
    return;
  }
  // On the frame timeline with nothing scheduled a booking is its take added
  // to the booked end cycle: the end cycle and counts are kept in locals and
  // written back where the unit runs and at the end.
  uint32_t i = 0;
  double chained = r.debt[0];  // the debt the takes from i on were worked out from
  while (i < n) {
    if (snes->apuCatchupCycles != chained) {  // set since: the takes again, from it
      double debt = chained = snes->apuCatchupCycles;
      for (uint32_t k = i; k < n; k++) debt = owed_take(r, k, debt);
    }
    uint64_t to = s_booked_apu == apu ? s_booked_to : apu->cycles64;
    uint64_t taken = 0;
    const uint32_t first = i;
    bool run = false;
    while (i < n && !run) {
      const uint32_t k = r.take[i++];
      taken += k;
      to += k;
      run = to - apu->cycles64 >= kBookedCycles;
    }
    snes->apuCatchupCycles = chained = r.debt[i];
    snes_catchup_count(i - first, taken);
    s_booked_apu = apu;
    s_booked_to = to;
    if (run) rtl_apu_settle_locked();
  }
}

void rtl_apu_make_owed_bookings() {
  RtlApuLock();
  rtl_apu_make_owed_bookings_locked();
  RtlApuUnlock();
}

void rtl_apu_owed_ring_reopen_locked() {
  Apu* apu = bookable_apu();
  if (!apu || !g_apu_frame_time_valid || apu->scheduleActive || g_apu_owed_ring.n) return;
  s_owed_apu = apu;
  g_apu_owed_ring.debt[0] = g_snes->apuCatchupCycles;
  g_apu_owed_ring.open = 1;
}

bool rtl_apu_book_catchup_locked() {
  rtl_apu_make_owed_bookings_locked();
  Apu* apu = bookable_apu();
  if (!apu) return false;
  book_end_cycle(apu);
  return true;
}

static void book_end_cycle(Apu* apu) {
  uint64_t to = s_booked_apu == apu ? s_booked_to : apu->cycles64;
  to += snes_takeApuCatchup(g_snes);
  if (!g_apu_frame_time_valid) {
    // What rtl_sync_apu_to_cpu_locked does off the frame timeline; its
    // wall-clock and touch credit waits while the interpreter drives.
    to += snes_takeApuCatchup(g_snes);
  } else if (apu->scheduleActive) {
    const uint64_t guest = rtl_apu_guest_time(g_cpu.master_clock);
    if (guest >= apu->anchorGuest) {
      uint64_t target = guest + apu->anchorApu - apu->anchorGuest;
      if (target < apu->lastDue) target = apu->lastDue;
      if (target > to) to = target;
    }
  }
  s_booked_apu = apu;
  s_booked_to = to;
  if (to - apu->cycles64 >= kBookedCycles) rtl_apu_settle_locked();
}

void rtl_apu_settle_locked() {
  rtl_apu_make_owed_bookings_locked();
  if (!s_booked_apu) return;
  Apu* apu = live_apu();
  if (apu == s_booked_apu && s_booked_to > apu->cycles64) {
    audio_trace_set_producer(1);
    apu_runCycles(apu, static_cast<uint32_t>(s_booked_to - apu->cycles64));
    audio_trace_set_producer(0);
  }
  s_booked_apu = nullptr;  // a booking for a unit that is gone is dropped
  s_booked_to = 0;
}

void rtl_apu_settle() {
  if (!s_booked_apu && !g_apu_owed_ring.open && !g_apu_owed_ring.n) return;
  RtlApuLock();
  rtl_apu_settle_locked();
  RtlApuUnlock();
}

uint64_t rtl_apu_guest_time(uint64_t m) {
  if (g_extended_frame_timing) {
    uint64_t start = g_apu_frame_clock[0], base = g_apu_frame_clock[1];
    return m < start ? base : base + (m - start) * kApuCyclesPerFrame / kMasterPerFrame;
  }
  // A clock before the frame start (a state jump) counts as the frame start.
  uint64_t into = m > g_apu_frame_start_master ? m - g_apu_frame_start_master : 0;
  if (into > kMasterPerFrame - 1) into = kMasterPerFrame - 1;
  uint64_t frames = snes_frame_counter > 0 ? static_cast<uint64_t>(snes_frame_counter) : 0;
  return into * kApuCyclesPerFrame / kMasterPerFrame + frames * kApuCyclesPerFrame;
}

static double touch_scale() {
  if (s_touch_scale < 0) {
    const char* v = getenv("SNESHALCYN_APU_TOUCH_CYCLES");
    double d = (v && *v) ? strtod(v, nullptr) / 256.0 : 0.0;
    s_touch_scale = d > 0 ? d : 1.0;
  }
  return s_touch_scale;
}

void rtl_apu_reset_wall_credit() {
  s_consumer_pos = 0;
  s_consumer_seen_ms = 0;
  s_consumer_seen = 0;
  s_wall_last_ms = 0;
  s_wall_last_valid = 0;
}

// Keeps the unit running in real time while nothing drains its output (no
// audio device, paused consumer); a moving ring read counter means the audio
// thread paces the unit through its own pulls.
static uint32_t wall_credit(Snes* snes, int* consumerActive) {
  if (snes_rb_probe_armed() || snes_runahead_active() || snes_netplay_active()) {
    *consumerActive = 1;
    return 0;
  }
  uint32_t pos = (snes->apu && snes->apu->dsp) ? snes->apu->dsp->ring_read : 0;
  uint64_t now = audio_trace_wall_ms();
  int active;
  if (pos != s_consumer_pos) {
    s_consumer_pos = pos;
    s_consumer_seen_ms = now;
    s_consumer_seen = 1;
    active = now != 0;
  } else {
    active = s_consumer_seen && now - s_consumer_seen_ms < 250;
  }
  uint32_t credit = 0;
  if (!active && s_wall_last_valid) {
    uint64_t ms = now > s_wall_last_ms ? now - s_wall_last_ms : 0;
    if (ms > 32) ms = 32;
    credit = static_cast<uint32_t>(ms * 1024);
    snes->apuCatchupCycles += credit;
  }
  s_wall_last_ms = now;
  s_wall_last_valid = 1;
  *consumerActive = active;
  return credit;
}

void rtl_accumulate_apu_catchup() {
  if (g_interp_apu_driving || !g_snes) return;
  uint64_t touches = g_apu_pace_cycles_estimate - g_apu_last_sync_cycles;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  double credit = static_cast<double>(static_cast<uint64_t>(static_cast<double>(touches) * touch_scale()));
  g_snes->apuCatchupCycles += credit * 2.0 / 7.0;
  g_apu_last_sync_master = g_cpu.master_clock;
  int active = 0;
  uint32_t wall = wall_credit(g_snes, &active);
  audio_trace_on_pace(active, wall);
}

void RtlApuWrite(uint16_t address, uint8_t value) {
  if (s_guest_scope_active) return;
  int dropped = 0;
  for (int i = 0; i < s_apu_port_observer_count; i++)
    if (s_apu_port_observers[i](address, value)) dropped = 1;
  if (dropped) return;
  Apu* apu = live_apu();
  if (!apu) return;
  RtlApuLock();
  rtl_apu_settle_locked();
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(g_snes);
  }
  uint8_t port = address & 3;
  audio_trace_on_cpu_port_write(port, value);
  if (g_apu_frame_time_valid) {
    uint64_t t = rtl_apu_guest_time(g_cpu.master_clock);
    while (!apu_schedulePortWrite(apu, port, value, t)) apu_cycle(apu);  // full: free a slot
  } else {
    apu_writePortNow(apu, port, value);
  }
  RtlApuUnlock();
}

void rtl_sync_apu_to_cpu_locked() {
  Apu* apu = live_apu();
  if (!apu) return;
  rtl_apu_settle_locked();
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(g_snes);
    return;
  }
  audio_trace_set_producer(1);
  uint64_t target = rtl_apu_guest_time(g_cpu.master_clock);
  uint64_t start = apu->cycles64;
  uint64_t budget = kSyncBudget;
  bool reached = false;
  while (!reached && budget) {
    uint64_t slice = budget < kApuCyclesPerFrame ? budget : kApuCyclesPerFrame;
    reached = apu_runToGuestCycle(apu, target, slice);
    budget -= slice;
    if (!reached && budget) {  // let the audio thread in between slices
      RtlApuUnlock();
      RtlApuLock();
    }
  }
  audio_trace_on_guest_sync(0, apu->cycles64 - start);
  audio_trace_set_producer(0);
  if (!reached) fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

uint8_t rtl_apu_read_port(Snes* snes, uint8_t port) {
  return (snes && snes->apu) ? snes->apu->outPorts[port & 3] : 0;
}

// ---- observers ----------------------------------------------------------------

uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value) {
  if (s_guest_scope_active) return value;
  uint8_t copy = value;
  for (int i = 0; i < s_apu_read_observer_count; i++)
    if (s_apu_read_observers[i](address, &copy)) break;
  return copy;
}

bool rtl_apu_port_observers_filter(uint16_t address, uint8_t value) {
  if (s_guest_scope_active) return true;
  bool any = false;
  for (int i = 0; i < s_apu_port_observer_count; i++)
    if (s_apu_port_observers[i](address, value)) any = true;
  return any;
}

template <typename Fn>
static bool observer_add(Fn* list, int* count, Fn fn) {
  if (!fn) return false;
  for (int i = 0; i < *count; i++)
    if (list[i] == fn) return true;
  if (*count >= kMaxObservers) return false;
  list[(*count)++] = fn;
  return true;
}

template <typename Fn>
static void observer_remove(Fn* list, int* count, Fn fn) {
  for (int i = 0; i < *count; i++) {
    if (list[i] != fn) continue;
    for (int j = i + 1; j < *count; j++) list[j - 1] = list[j];
    list[--(*count)] = nullptr;
    return;
  }
}

bool RtlAddApuPortReadObserver(RtlApuPortReadObserver fn) {
  return observer_add(s_apu_read_observers, &s_apu_read_observer_count, fn);
}
void RtlRemoveApuPortReadObserver(RtlApuPortReadObserver fn) {
  observer_remove(s_apu_read_observers, &s_apu_read_observer_count, fn);
}
bool RtlAddApuPortObserver(RtlApuPortObserver fn) {
  return observer_add(s_apu_port_observers, &s_apu_port_observer_count, fn);
}
void RtlRemoveApuPortObserver(RtlApuPortObserver fn) {
  observer_remove(s_apu_port_observers, &s_apu_port_observer_count, fn);
}

void RtlNetplayAudioReset() {}

// ---- high-level upload ----------------------------------------------------------

// End of the ROM image that holds p, so a stream cannot be read past it; null
// when p is not inside the cartridge's ROM (nothing can then be read safely).
static const uint8_t* stream_end(const uint8_t* p) {
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || !p) return nullptr;
  if (p < cart->rom || p >= cart->rom + cart->romSize) return nullptr;
  return cart->rom + cart->romSize;
}

int RtlUploadSpcImageFromDpInternal(CpuState* cpu, bool register_update, bool handshake) {
  Apu* apu = live_apu();
  if (!apu || !cpu) return 0;
  const uint16_t d = cpu->D;
  const uint32_t addr = g_ram[d] | g_ram[static_cast<uint16_t>(d + 1)] << 8 |
                        g_ram[static_cast<uint16_t>(d + 2)] << 16;
  const uint8_t* p = RomPtr(addr);
  const uint8_t* end = stream_end(p);

  RtlApuLock();
  rtl_apu_settle_locked();
  const uint8_t bootMapped = apu->romReadable;
  if (!apu_runUntilPortQueueEmpty(apu, kUploadDrainBudget)) {
    RtlApuUnlock();
    fprintf(stderr, "[apu] queued port events did not reach upload boundary\n");
    return 0;
  }
  if (bootMapped != 1 && handshake &&
      !apu_waitForTransferReady(apu, 1, apu->inPorts[1], kSyncBudget)) {
    fprintf(stderr,
            "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x "
            "edge=%02x%02x buf=%02x%02x\n",
            apu->spc->pc, apu->spc->stopped, apu->inPorts[0], apu->inPorts[1], apu->outPorts[0],
            apu->outPorts[1], apu->ram[0x0000], apu->ram[0x0001], apu->ram[0x0004],
            apu->ram[0x0005]);
    RtlApuUnlock();
    return 0;
  }
  apu_clearPortQueue(apu);

  bool ended = false;
  uint16_t start = 0;
  for (int n = 0; n < kMaxUploadBlocks && end; n++) {
    if (end - p < 4) break;
    const uint16_t len = static_cast<uint16_t>(p[0] | p[1] << 8);
    const uint16_t dst = static_cast<uint16_t>(p[2] | p[3] << 8);
    p += 4;
    if (len == 0) {
      start = dst;
      ended = true;
      break;
    }
    if (end - p < len) break;
    for (uint32_t i = 0; i < len; i++) apu->ram[static_cast<uint16_t>(dst + i)] = p[i];
    p += len;
  }
  if (!ended) {
    RtlApuUnlock();
    fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", (addr >> 16) & 0xFF, addr & 0xFFFF);
    return 0;
  }

  if (apu->romReadable) {
    audio_trace_on_spc_port_read(1, apu->inPorts[1]);
    memset(apu->inPorts, 0, sizeof apu->inPorts);
    memset(apu->outPorts, 0, sizeof apu->outPorts);
    apu->romReadable = 0;
    g_snes->apuCatchupCycles = 0;
    apu->cpuCyclesLeft = 0;
    if (start) {
      Spc* spc = apu->spc;
      spc->a = spc->x = spc->y = 0;
      if (spc->sp == 0) spc->sp = 0xEF;
      spc->pc = start;
    }
  } else if (!handshake) {
    memset(apu->inPorts, 0, sizeof apu->inPorts);
    memset(apu->outPorts, 0, sizeof apu->outPorts);
  } else if (!apu_finishHleTransfer(apu, start, kSyncBudget)) {
    RtlApuUnlock();
    fprintf(stderr, "[apu] SPC transfer terminator timed out\n");
    return 0;
  }
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  g_apu_last_sync_master = g_cpu.master_clock;
  RtlApuUnlock();

  if (register_update) {
    cpu->A &= 0xFF00;
    cpu->X = cpu->Y = 0;
    cpu->Z = 1;
    cpu->N = 0;
    cpu->P = static_cast<uint8_t>((cpu->P | 0x02) & ~0x80);
  }
  return 1;
}

int RtlUploadSpcImageFromDp(CpuState* cpu) { return RtlUploadSpcImageFromDpInternal(cpu, false, false); }
int RtlUploadSpcImageFromDpLive(CpuState* cpu) { return RtlUploadSpcImageFromDpInternal(cpu, false, true); }
int RtlHandleSpcUpload(CpuState* cpu) { return RtlUploadSpcImageFromDpInternal(cpu, true, false); }
