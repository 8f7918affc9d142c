// Snapshot ring: depth rules, which slot a full ring gives up (its lowest
// tick, not the slot written first), drops, the codec paths and the
// millisecond clock read through the clock seam.
#include "net/snap_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace {

// The memory comes from malloc because a store that accepts its arguments takes the blob over, and
// the ring then frees it. The test frees a blob itself only when the store refused its arguments.
void* blob_of(uint32_t value) {
  uint32_t* b = (uint32_t*)malloc(sizeof(uint32_t));
  *b = value;
  return b;
}

// 0xDEAD stands for an absent tick or a blob of the wrong size; no test stores that value, so a
// miss can't pass for a match. The peeked pointer still belongs to the ring and must not be freed
// here.
uint32_t value_at(const rbe_snap_ring* r, uint32_t tick) {
  uint64_t size = 0;
  const void* b = rbe_snap_ring_peek(r, tick, &size);
  return b && size == 4 ? *(const uint32_t*)b : 0xDEADu;
}

// Asks tick by tick, so the result is ascending whatever slots the ticks sit in. Both ends are
// included, and hi must stay below 0xFFFFFFFF or the loop would not end.
std::vector<uint32_t> held(const rbe_snap_ring* r, uint32_t lo, uint32_t hi) {
  std::vector<uint32_t> out;
  for (uint32_t t = lo; t <= hi; t++)
    if (rbe_snap_ring_has(r, t)) out.push_back(t);
  return out;
}

// Each blob holds its own tick, so value_at can show which store a slot came from. A failed ASSERT
// leaves only this helper; the calling test runs on.
void fill(rbe_snap_ring* r, uint32_t first, uint32_t last) {
  for (uint32_t t = first; t <= last; t++) ASSERT_EQ(rbe_snap_ring_store(r, t, blob_of(t), 4), 1);
}

std::vector<uint32_t> range(uint32_t lo, uint32_t hi) {
  std::vector<uint32_t> v;
  for (uint32_t t = lo; t <= hi; t++) v.push_back(t);
  return v;
}

TEST(SnapRing, DepthIsNormalisedAtCreation) {
  struct Case {
    // 0 selects the default of 40, 1 to 512 are kept as asked, and anything above is cut to 512.
    uint32_t asked, depth;
  } cases[] = {{0, 40}, {1, 1}, {40, 40}, {512, 512}, {513, 512}, {600, 512}, {0xFFFFFFFFu, 512}};
  for (const Case& c : cases) {
    rbe_snap_ring* r = rbe_snap_ring_create(c.asked);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rbe_snap_ring_depth(r), c.depth) << c.asked;
    EXPECT_EQ(rbe_snap_ring_count(r), 0u);
    rbe_snap_ring_destroy(r);
  }
}

TEST(SnapRing, AFullRingGivesUpItsLowestTick) {
  rbe_snap_ring* r = rbe_snap_ring_create(0);
  // 46 ticks go into 40 slots, so the six lowest, 0 to 5, are given up.
  fill(r, 0, 45);
  EXPECT_EQ(held(r, 0, 60), range(6, 45));
  EXPECT_EQ(rbe_snap_ring_count(r), 40u);
  rbe_snap_ring_clear(r);
  EXPECT_EQ(rbe_snap_ring_count(r), 0u);

  fill(r, 100, 139);
  // A re-saved older tick replaces the lowest, not the slot written first...
  ASSERT_EQ(rbe_snap_ring_store(r, 95, blob_of(95), 4), 1);
  EXPECT_FALSE(rbe_snap_ring_has(r, 100));
  EXPECT_EQ(value_at(r, 95), 95u);
  EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 95u);
  // ...and is itself the next to go.
  ASSERT_EQ(rbe_snap_ring_store(r, 140, blob_of(140), 4), 1);
  EXPECT_FALSE(rbe_snap_ring_has(r, 95));
  EXPECT_EQ(held(r, 90, 150), range(101, 140));
  rbe_snap_ring_destroy(r);
}

TEST(SnapRing, OneSlotRingAndSameTickReplacement) {
  rbe_snap_ring* r = rbe_snap_ring_create(1);
  fill(r, 7, 9);
  EXPECT_EQ(held(r, 0, 20), std::vector<uint32_t>{9});
  rbe_snap_ring_destroy(r);

  r = rbe_snap_ring_create(40);
  fill(r, 5, 12);
  // Ticks 5 to 12 make eight entries; storing 10 again replaces its blob in place, so the count
  // stays 8.
  ASSERT_EQ(rbe_snap_ring_store(r, 10, blob_of(1010), 4), 1);
  EXPECT_EQ(rbe_snap_ring_count(r), 8u);
  EXPECT_EQ(value_at(r, 10), 1010u);
  EXPECT_EQ(rbe_snap_ring_store(r, 11, nullptr, 4), 0);
  void* b = blob_of(1);
  EXPECT_EQ(rbe_snap_ring_store(r, 11, b, 0), 0);  // refused untouched: still ours
  free(b);
  EXPECT_EQ(value_at(r, 11), 11u);
  rbe_snap_ring_destroy(r);
}

TEST(SnapRing, DropAfterKeepsTheTickAndFreedSlotsRefillFromTheCursor) {
  rbe_snap_ring* r = rbe_snap_ring_create(40);
  fill(r, 100, 139);  // slots 0-39; the cursor wrapped to 0
  // Ticks 121 to 139 go, which frees slots 21 to 39. The cursor stands at 0, so the next store has
  // to pass the 21 slots still in use.
  EXPECT_EQ(rbe_snap_ring_drop_after(r, 120), 19u);
  EXPECT_EQ(held(r, 90, 150), range(100, 120));
  EXPECT_EQ(rbe_snap_ring_count(r), 21u);
  ASSERT_EQ(rbe_snap_ring_store(r, 200, blob_of(200), 4), 1);
  EXPECT_EQ(r->entries[21].tick, 200u);  // the first free slot from the cursor
  EXPECT_EQ(rbe_snap_ring_drop_tick(r, 200), 1);
  EXPECT_EQ(rbe_snap_ring_drop_tick(r, 200), 0);
  EXPECT_EQ(rbe_snap_ring_count(r), 21u);
  EXPECT_EQ(rbe_snap_ring_newest_tick(r), 120u);
  EXPECT_EQ(rbe_snap_ring_drop_after(r, 500), 0u);
  rbe_snap_ring_destroy(r);
}

TEST(SnapRing, OldestAndNewestOfEmptyAndTickZeroRings) {
  rbe_snap_ring* r = rbe_snap_ring_create(4);
  // An empty ring answers 0, just as one holding tick 0 does; only the count tells them apart.
  EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
  EXPECT_EQ(rbe_snap_ring_newest_tick(r), 0u);
  fill(r, 0, 0);
  EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
  EXPECT_EQ(rbe_snap_ring_count(r), 1u);
  // Ticks 0, 3, 4 and 5 exactly fill the four slots, so nothing is evicted.
  fill(r, 3, 5);
  EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
  EXPECT_EQ(rbe_snap_ring_newest_tick(r), 5u);
  rbe_snap_ring_destroy(r);
}

TEST(SnapRing, AStoreWithNoSlotToGiveFreesTheBlob) {
  rbe_snap_ring* r = rbe_snap_ring_create(2);
  r->count = 2;  // counted full, yet no slot in use
  // Unlike a refusal for a null blob or zero size, this 0 means the blob is already gone, and the
  // caller must not free it again.
  EXPECT_EQ(rbe_snap_ring_store(r, 1, blob_of(1), 4), 0);  // a leak shows under the sanitizer build
  r->count = 0;
  rbe_snap_ring_destroy(r);
}

TEST(SnapRing, NullRingAnswersZero) {
  EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
  EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
  EXPECT_EQ(rbe_snap_ring_has(nullptr, 0), 0);
  EXPECT_EQ(rbe_snap_ring_drop_after(nullptr, 0), 0u);
  EXPECT_EQ(rbe_snap_ring_peek(nullptr, 0, nullptr), nullptr);
  rbe_snap_ring_clear(nullptr);
  rbe_snap_ring_destroy(nullptr);
}

// A codec over one integer of "live state".
struct Live {
  uint32_t state = 0;
  // Set to 0, it makes the serializer fail; empty_blob instead makes it report success with a null
  // blob of size 0. A save has to refuse both.
  int serialize_result = 1;
  bool empty_blob = false;
  int loads = 0;
};

int live_serialize(void* user, uint32_t, void** blob, uint64_t* size) {
  Live* l = (Live*)user;
  if (!l->serialize_result) return 0;
  *blob = l->empty_blob ? nullptr : blob_of(l->state);
  *size = l->empty_blob ? 0 : 4;
  return 1;
}

int live_deserialize(void* user, uint32_t, const void* blob, uint64_t size) {
  Live* l = (Live*)user;
  // Counted before the size check, so the test sees every call that reaches the codec.
  l->loads++;
  if (size != 4) return 0;
  memcpy(&l->state, blob, 4);
  return 7;  // passed through unchanged
}

TEST(SnapRing, CodecSavesAndLoadsThroughTheRing) {
  Live live;
  rbe_snap_vt codec = {&live, live_serialize, live_deserialize};
  rbe_snap_ring* r = rbe_snap_ring_create(8);
  live.state = 42;
  ASSERT_EQ(rbe_snap_ring_save(r, 3, &codec), 1);
  // Wiped so that the 42 checked below can only come from the snapshot.
  live.state = 0;
  EXPECT_EQ(rbe_snap_ring_load(r, 3, &codec), 7);
  EXPECT_EQ(live.state, 42u);
  EXPECT_TRUE(rbe_snap_ring_has(r, 3));  // a load keeps the snapshot

  EXPECT_EQ(rbe_snap_ring_load(r, 4, &codec), 0);
  EXPECT_EQ(live.loads, 1);  // an absent tick never reaches the codec
  live.serialize_result = 0;
  EXPECT_EQ(rbe_snap_ring_save(r, 5, &codec), 0);
  live.serialize_result = 1;
  live.empty_blob = true;
  EXPECT_EQ(rbe_snap_ring_save(r, 5, &codec), 0);
  EXPECT_EQ(rbe_snap_ring_count(r), 1u);

  rbe_snap_vt half = {&live, nullptr, nullptr};
  EXPECT_EQ(rbe_snap_ring_save(r, 6, &half), 0);
  // Tick 3 is held, so the 0 comes from the missing callback and not from a missing tick.
  EXPECT_EQ(rbe_snap_ring_load(r, 3, &half), 0);
  EXPECT_EQ(rbe_snap_ring_save(r, 6, nullptr), 0);
  rbe_snap_ring_destroy(r);
}

TEST(SnapRing, MonotonicMillisecondsFollowTheClockSeam) {
  platform_clock_fake_begin(7'000'000'000ull);
  EXPECT_EQ(rbe_mono_ms(), 7000u);
  // 7000 ms plus 2.5 ms is 7002.5, read as 7002.
  platform_clock_fake_advance_ns(2'500'000ull);
  EXPECT_EQ(rbe_mono_ms(), 7002u);  // truncated toward zero
  platform_clock_fake_end();
}

}  // namespace
