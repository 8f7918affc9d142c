// Audio-port glue between the guest register layer and the audio unit: CPU
// port writes with their guest time, port reads brought up to the CPU's time,
// the lazy catch-up credit (port touches and wall clock), port observers and
// the high-level SPC upload. The audio unit itself is snes/apu.h; the frame
// driver owns the frame timeline that guest time is measured on.
#pragma once
#include <cstdint>

struct CpuState;
struct Snes;

typedef int (*RtlApuPortReadObserver)(uint16_t address, uint8_t* value);
typedef int (*RtlApuPortObserver)(uint16_t address, uint8_t value);

// CPU write of $2140-$217F (queued with its guest time).
void RtlApuWrite(uint16_t address, uint8_t value);
// Brings the audio unit up to the guest's time; the caller holds the audio mutex.
void rtl_sync_apu_to_cpu_locked();
// Booked catch-up: inside interpreter runs a periodic flush may only book
// what its catch-up and guest-time sync would run (the same arithmetic, the
// same end cycle); the unit runs it all at once past a threshold or as soon
// as anything observes it. The caller holds the audio mutex and has added
// the flush's owed cycles; false (nothing taken) when the flush cannot be
// booked: outside a run, or with port writes still queued.
bool rtl_apu_book_catchup_locked();
// Audio cycles owed for `master` master clocks of guest time (master *
// 17088 / 357368, the same double for every caller).
double rtl_apu_cycles_owed(uint64_t master);
// Bookings kept as the master clocks they were made for, in order, while
// nothing they read can change before they are made: on the frame timeline,
// no port write scheduled or queued, the interpreter driving the unit. A
// run's periodic flush appends one (no lock, no checks) while the ring is
// open; every settle makes them, one by one in the same order (the
// same debt, end cycle and statistics), and closes the ring; a booking made
// with the ring's conditions holding opens it again.
// Each booking's take is worked out as it is appended, from the debt the
// ring opened with: that chain of dependent floating-point steps then runs
// beside the guest's instructions rather than all at once at the settle. A
// settle that finds the debt other than the chain started from works the
// takes out again from the masters.
enum : uint32_t { kApuOwedRingCap = 64 };
struct RtlApuOwedRing {
  uint8_t open;
  uint32_t n;
  uint64_t master[kApuOwedRingCap];
  uint32_t take[kApuOwedRingCap];        // each booking's whole cycles
  double debt[kApuOwedRingCap + 1];      // before each booking (debt[0]: the chain's start)
};
extern RtlApuOwedRing g_apu_owed_ring;
void rtl_apu_make_owed_bookings();
void rtl_apu_make_owed_bookings_locked();
void rtl_apu_owed_append(uint64_t master);
// Appends one booking of `master` clocks; false (nothing kept) when closed.
// (rtl_apu_owed_append: the same on an open ring.)
inline bool rtl_apu_owe(uint64_t master) {
  if (!g_apu_owed_ring.open) return false;
  rtl_apu_owed_append(master);
  return true;
}
// After a booking made under the audio mutex: opens the ring if its
// conditions hold.
void rtl_apu_owed_ring_reopen_locked();
// Runs what is booked. Every reader of the unit's state settles first.
void rtl_apu_settle_locked();
void rtl_apu_settle();
// True while cycles are booked.
bool rtl_apu_booked();
// APU-to-CPU port byte (port 0-3) as the CPU sees it now; caller holds the audio mutex.
uint8_t rtl_apu_read_port(Snes* snes, uint8_t port);
// Offers a CPU-side port byte to the read observers; answers the (possibly replaced) byte.
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);
bool rtl_apu_port_observers_filter(uint16_t address, uint8_t value);
// Adds the audio-unit credit earned by port touches (and wall time) since the last call.
void rtl_accumulate_apu_catchup();
// The APU cycle on the guest's time line that a guest master clock maps to
// (17,088 cycles a frame of 357,368 master clocks).
uint64_t rtl_apu_guest_time(uint64_t master_clock);

bool RtlAddApuPortReadObserver(RtlApuPortReadObserver fn);
void RtlRemoveApuPortReadObserver(RtlApuPortReadObserver fn);
bool RtlAddApuPortObserver(RtlApuPortObserver fn);
void RtlRemoveApuPortObserver(RtlApuPortObserver fn);

void RtlNetplayAudioReset();

// High-level replacement of the boot program's upload loop; non-zero on success.
int RtlUploadSpcImageFromDp(CpuState* cpu);
int RtlUploadSpcImageFromDpLive(CpuState* cpu);
int RtlHandleSpcUpload(CpuState* cpu);
int RtlUploadSpcImageFromDpInternal(CpuState* cpu, bool register_update, bool handshake);

extern uint64_t g_apu_last_sync_master;
extern uint64_t g_apu_last_sync_cycles;

// The frame timeline, owned by the frame driver (rtl_frame.cpp).
extern uint8_t g_apu_frame_time_valid;
extern uint64_t g_apu_frame_start_master;
// Frame start master clock, frame base APU cycle, last boundary target, last frame length.
extern uint64_t g_apu_frame_clock[4];
extern uint8_t g_extended_frame_timing;

// Wall-clock credit state (part of the catch-up state the frame driver resets).
void rtl_apu_reset_wall_credit();
