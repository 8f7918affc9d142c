// Input rows, rings and the input history: the two shapes a peer's input
// takes in the netplay library. The session keeps raw samples of 1-32 bytes
// per tick in 128-tick rings (hnet_ring); the rollback path keeps one fixed
// 16-byte row per seat and tick (hnet_input_row) in the input history,
// where missing rows are invented and later promoted to the real ones.
// Plain data and pure functions on the caller's thread; nothing allocates.
#pragma once
#include <cstdint>
#include <type_traits>

constexpr int HNET_RING_TICKS = 128;
constexpr int HNET_RING_SAMPLE = 32;
constexpr int HNET_IH_SEATS = 8;
constexpr int HNET_IH_LOOKBACK = 127;

// One seat's input of one tick in the rollback path (16 bytes, little-endian).
struct hnet_input_row {
  uint32_t tick;
  uint16_t buttons;  // 0xFFFF in a neutral row that was never supplied
  int8_t stick_x;
  int8_t stick_y;
  uint8_t predicted;  // 1: invented by prediction
  uint8_t present;    // 0: empty row
  uint8_t mode;
  int8_t aux_x;
  int8_t aux_y;
  uint8_t reserved[3];
};
static_assert(sizeof(hnet_input_row) == 16, "input rows are 16 bytes");
static_assert(std::is_trivially_copyable_v<hnet_input_row>, "rows travel as bytes");

// One raw input sample in a session ring (40 bytes). A neutral entry is
// valid with length 0 and zero sample bytes.
struct hnet_ring_entry {
  uint32_t tick;
  uint16_t length;  // 0-32
  uint8_t data[HNET_RING_SAMPLE];
  uint8_t valid;
  uint8_t pad;
};
static_assert(sizeof(hnet_ring_entry) == 40, "ring entries are 40 bytes");

// 128 entries indexed by tick mod 128; a slot answers only for its own tick.
struct hnet_ring {
  hnet_ring_entry e[HNET_RING_TICKS];
};

void hnet_ring_clear(hnet_ring* ring);
void hnet_ring_store(hnet_ring* ring, const hnet_ring_entry* entry);
int hnet_ring_get(const hnet_ring* ring, uint32_t tick, hnet_ring_entry* out);
// Largest valid tick; 0 when none (the same answer as a ring holding tick 0).
uint32_t hnet_ring_highest_valid(const hnet_ring* ring);
// 1 when the slot of tick holds that tick (no copy).
int hnet_ring_has(const hnet_ring* ring, uint32_t tick);

// The rollback driver's input history (16,528 bytes).
struct hnet_input_history {
  hnet_input_row rows[HNET_IH_SEATS * HNET_RING_TICKS];  // seat-major
  int32_t seats;                                          // 1-8
  uint32_t invented;
  uint32_t promoted;
  uint8_t reserved[4];
  hnet_input_row neutral[HNET_IH_SEATS];
};
static_assert(sizeof(hnet_input_history) == 16528, "the history is 16,528 bytes");

void hnet_ih_reset(hnet_input_history* h, int32_t seats);
int hnet_ih_set_neutral(hnet_input_history* h, int32_t seat, const hnet_input_row* row);
int hnet_ih_put(hnet_input_history* h, int32_t seat, const hnet_input_row* row);
int hnet_ih_get(const hnet_input_history* h, int32_t seat, uint32_t tick, hnet_input_row* out);
int hnet_ih_invent_hold_last(hnet_input_history* h, int32_t seat, uint32_t tick, hnet_input_row* out);
int hnet_ih_invent_idle(hnet_input_history* h, int32_t seat, uint32_t tick, hnet_input_row* out);
int hnet_ih_promote(hnet_input_history* h, int32_t seat, const hnet_input_row* row);
