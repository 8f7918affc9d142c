// Snapshot ring: linear scans over at most 512 slots; a full ring gives up
// its lowest tick, so re-saved older ticks after a rollback do not push out
// the newer ones.
#include "net/snap_ring.h"

#include <cstdlib>

#include "platform/clock.h"

// Keeps at most one blob per tick in a fixed slot array that owns the blobs. Storing replaces the
// same tick, else fills a free slot searched from cursor, else evicts; save and load put the codec
// around that store and lookup. count must match the number of used slots, because store relies on
// it to decide between filling and evicting. The public functions that take a ring accept null.
rbe_snap_ring* rbe_snap_ring_create(uint32_t depth) {
  if (depth == 0) depth = RBE_SNAP_DEFAULT_DEPTH;
  if (depth > RBE_SNAP_MAX_DEPTH) depth = RBE_SNAP_MAX_DEPTH;
  rbe_snap_ring* r = (rbe_snap_ring*)calloc(1, sizeof(rbe_snap_ring));
  if (!r) return nullptr;
  r->entries = (rbe_snap_slot*)calloc(depth, sizeof(rbe_snap_slot));
  if (!r->entries) {
    free(r);
    return nullptr;
  }
  r->depth = depth;
  return r;
}

static void slot_free(rbe_snap_slot* e) {
  free(e->blob);
  *e = rbe_snap_slot{};
}

void rbe_snap_ring_clear(rbe_snap_ring* r) {
  if (!r) return;
  for (uint32_t i = 0; i < r->depth; i++) slot_free(&r->entries[i]);
  r->count = 0;
  r->cursor = 0;
}

void rbe_snap_ring_destroy(rbe_snap_ring* r) {
  if (!r) return;
  rbe_snap_ring_clear(r);
  free(r->entries);
  free(r);
}

uint32_t rbe_snap_ring_depth(const rbe_snap_ring* r) { return r ? r->depth : 0; }
uint32_t rbe_snap_ring_count(const rbe_snap_ring* r) { return r ? r->count : 0; }

static rbe_snap_slot* find(const rbe_snap_ring* r, uint32_t tick) {
  for (uint32_t i = 0; i < r->depth; i++)
    if (r->entries[i].used && r->entries[i].tick == tick) return &r->entries[i];
  return nullptr;
}

int rbe_snap_ring_has(const rbe_snap_ring* r, uint32_t tick) { return r && find(r, tick) ? 1 : 0; }

// Frees what the slot held, so blob must be a different allocation. count is left to the caller,
// as only filling a free slot raises it.
static void slot_put(rbe_snap_slot* e, uint32_t tick, void* blob, uint64_t size) {
  free(e->blob);
  e->used = 1;
  e->tick = tick;
  e->blob = blob;
  e->size = size;
}

int rbe_snap_ring_store(rbe_snap_ring* r, uint32_t tick, void* blob, uint64_t size) {
  if (!r || !blob || !size) return 0;
  // Checked first so that a tick never occupies two slots; count and cursor stay as they are.
  if (rbe_snap_slot* same = find(r, tick)) {
    slot_put(same, tick, blob, size);
    return 1;
  }
  if (r->count < r->depth) {
    for (uint32_t k = 0; k < r->depth; k++) {
      // Wraps around the array: depth 4 with cursor 3 tries 3, 0, 1, 2.
      uint32_t i = (r->cursor + k) % r->depth;
      if (r->entries[i].used) continue;
      slot_put(&r->entries[i], tick, blob, size);
      r->count++;
      r->cursor = (i + 1) % r->depth;
      return 1;
    }
  }
  // Full: the lowest tick goes; on equal ticks the later slot.
  int victim = -1;
  uint32_t lowest = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < r->depth; i++) {
    const rbe_snap_slot& e = r->entries[i];
    // The <= also lets a slot with tick 0xFFFFFFFF be chosen. The incoming tick is not compared:
    // storing 9 over 10, 11 and 12 evicts 10.
    if (e.used && e.tick <= lowest) {
      lowest = e.tick;
      victim = (int)i;
    }
  }
  if (victim < 0) {
    free(blob);
    return 0;
  }
  slot_put(&r->entries[victim], tick, blob, size);
  r->cursor = ((uint32_t)victim + 1) % r->depth;
  return 1;
}

// The pointer is borrowed and dies once its slot is overwritten, dropped or cleared.
const void* rbe_snap_ring_peek(const rbe_snap_ring* r, uint32_t tick, uint64_t* size) {
  const rbe_snap_slot* e = r ? find(r, tick) : nullptr;
  if (size) *size = e ? e->size : 0;
  return e ? e->blob : nullptr;
}

int rbe_snap_ring_save(rbe_snap_ring* r, uint32_t tick, const rbe_snap_vt* codec) {
  if (!r || !codec || !codec->serialize) return 0;
  void* blob = nullptr;
  uint64_t size = 0;
  // On failure blob is not freed here, so a failing codec must keep or release its own memory.
  if (!codec->serialize(codec->user, tick, &blob, &size)) return 0;
  if (!blob || !size) {
    free(blob);  // an empty blob is not a snapshot, but it is ours to free
    return 0;
  }
  return rbe_snap_ring_store(r, tick, blob, size);
}

int rbe_snap_ring_load(const rbe_snap_ring* r, uint32_t tick, const rbe_snap_vt* codec) {
  if (!r || !codec || !codec->deserialize) return 0;
  const rbe_snap_slot* e = find(r, tick);
  if (!e || !e->blob || !e->size) return 0;
  // The slot keeps its blob, so the same tick can be loaded again.
  return codec->deserialize(codec->user, tick, e->blob, e->size);
}

int rbe_snap_ring_drop_tick(rbe_snap_ring* r, uint32_t tick) {
  rbe_snap_slot* e = r ? find(r, tick) : nullptr;
  if (!e) return 0;
  slot_free(e);
  if (r->count) r->count--;
  return 1;
}

uint32_t rbe_snap_ring_drop_after(rbe_snap_ring* r, uint32_t tick) {
  if (!r) return 0;
  uint32_t dropped = 0;
  for (uint32_t i = 0; i < r->depth; i++) {
    rbe_snap_slot* e = &r->entries[i];
    // Plain unsigned comparison without wraparound. Gaps left in the array are fine, since store
    // probes every slot.
    if (!e->used || e->tick <= tick) continue;
    slot_free(e);
    if (r->count) r->count--;
    dropped++;
  }
  return dropped;
}

uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring* r) {
  if (!r) return 0;
  bool any = false;
  uint32_t best = 0;
  for (uint32_t i = 0; i < r->depth; i++) {
    const rbe_snap_slot& e = r->entries[i];
    // The flag is needed because best starts at 0, which no tick could undercut. A result of 0 can
    // mean tick 0 or an empty ring; count tells them apart.
    if (e.used && (!any || e.tick < best)) best = e.tick, any = true;
  }
  return best;
}

uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring* r) {
  if (!r) return 0;
  uint32_t best = 0;
  for (uint32_t i = 0; i < r->depth; i++)
    if (r->entries[i].used && r->entries[i].tick > best) best = r->entries[i].tick;
  return best;
}

uint64_t rbe_mono_ms() {
  static uint64_t frequency = 0;  // queried once; again only while unknown
  if (!frequency) frequency = platform_perf_frequency();
  if (!frequency) return 0;
  // Multiplying in double avoids 64-bit overflow at large counter values; 25,000,000 counts at
  // 10,000,000 per second give 2500.
  return (uint64_t)((double)platform_perf_counter() * 1000.0 / (double)frequency);
}
