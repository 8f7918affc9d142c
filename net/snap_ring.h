// Snapshot ring: whole-state snapshots of recent simulation ticks, kept in
// memory so that a rollback can load an older tick and simulate forward
// again. A fixed number of slots, each holding at most one heap blob tagged
// with its tick; a codec table turns the owner's live state into a blob and
// back. Ticks compare as plain unsigned numbers. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t RBE_SNAP_DEFAULT_DEPTH = 40;
constexpr uint32_t RBE_SNAP_MAX_DEPTH = 512;

struct rbe_snap_slot {
  uint32_t used;
  uint32_t tick;
  void* blob;  // malloc'd; the ring's while used
  uint64_t size;
};

struct rbe_snap_ring {
  rbe_snap_slot* entries;
  uint32_t depth;
  uint32_t count;
  uint32_t cursor;  // where the search for a free slot starts
};

// The owner's codec. serialize hands back a fresh malloc'd blob (non-zero
// on success); deserialize's result is passed through by load.
struct rbe_snap_vt {
  void* user;
  int (*serialize)(void* user, uint32_t tick, void** blob, uint64_t* size);
  int (*deserialize)(void* user, uint32_t tick, const void* blob, uint64_t size);
};

rbe_snap_ring* rbe_snap_ring_create(uint32_t depth);  // 0: 40; above 512: 512
void rbe_snap_ring_destroy(rbe_snap_ring* ring);
void rbe_snap_ring_clear(rbe_snap_ring* ring);
uint32_t rbe_snap_ring_depth(const rbe_snap_ring* ring);
uint32_t rbe_snap_ring_count(const rbe_snap_ring* ring);
int rbe_snap_ring_has(const rbe_snap_ring* ring, uint32_t tick);
// Takes the blob whenever it returns 1, and frees it when no slot can be
// given; a null blob or size 0 is refused untouched.
int rbe_snap_ring_store(rbe_snap_ring* ring, uint32_t tick, void* blob, uint64_t size);
const void* rbe_snap_ring_peek(const rbe_snap_ring* ring, uint32_t tick, uint64_t* size);
int rbe_snap_ring_save(rbe_snap_ring* ring, uint32_t tick, const rbe_snap_vt* codec);
int rbe_snap_ring_load(const rbe_snap_ring* ring, uint32_t tick, const rbe_snap_vt* codec);
int rbe_snap_ring_drop_tick(rbe_snap_ring* ring, uint32_t tick);
// Drops every snapshot newer than tick (tick itself stays); the count dropped.
uint32_t rbe_snap_ring_drop_after(rbe_snap_ring* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring* ring);  // 0 when empty
uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring* ring);  // 0 when empty

// Monotonic milliseconds from the performance counter.
uint64_t rbe_mono_ms();
