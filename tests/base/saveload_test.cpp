// The save/load stream: memory, file and dry-run forms.
#include "base/saveload.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The fields add up to 4 + 5 + 2 = 11 bytes, but the usual alignment puts a padding byte before c.
// Moving field by field keeps that byte out of the stream.
struct Thing {
  uint32_t a;
  uint8_t b[5];
  uint16_t c;
};

// One routine serves measuring, saving and loading; the handler decides the direction. The order
// of the calls fixes the stream layout: a at 0, b at 4, c at 9.
void thing_saveload(Thing* t, SaveLoadHandler* h) {
  saveload_bytes(h, &t->a, sizeof t->a);
  saveload_bytes(h, t->b, sizeof t->b);
  saveload_bytes(h, &t->c, sizeof t->c);
}

TEST(SaveLoad, MeasuringPassCountsWhatASaveWrites) {
  Thing t = {0x11223344, {1, 2, 3, 4, 5}, 0xBEEF};
  // A save with a null buffer and no capacity just counts: pos advances and nothing fails.
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  thing_saveload(&t, &m);
  EXPECT_FALSE(m.failed);
  EXPECT_EQ(m.pos, 11u);

  uint8_t buf[11];
  SaveLoadHandler s = saveload_memory_save(buf, sizeof buf);
  thing_saveload(&t, &s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.pos, m.pos);

  Thing back = {};
  SaveLoadHandler l = saveload_memory_load(buf, sizeof buf);
  thing_saveload(&back, &l);
  EXPECT_FALSE(l.failed);
  EXPECT_EQ(back.a, t.a);
  EXPECT_EQ(0, memcmp(back.b, t.b, 5));
  EXPECT_EQ(back.c, t.c);
  EXPECT_EQ(RtlStateBytesRemaining(&l), 0);
}

TEST(SaveLoad, LoadWithoutBufferFailsAndMovesNothing) {
  SaveLoadHandler l = saveload_memory_load(nullptr, 0);
  uint32_t v = 0xAAAAAAAA;
  saveload_bytes(&l, &v, 4);
  EXPECT_TRUE(l.failed);
  EXPECT_EQ(l.pos, 0u);
  EXPECT_EQ(v, 0xAAAAAAAAu);
}

TEST(SaveLoad, OverrunFailsAndStaysFailed) {
  uint8_t buf[6] = {};
  SaveLoadHandler s = saveload_memory_save(buf, sizeof buf);
  uint32_t v = 0x01020304;
  saveload_bytes(&s, &v, 4);
  saveload_bytes(&s, &v, 4);  // would end at 8 > 6
  EXPECT_TRUE(s.failed);
  uint8_t one = 0x77;
  saveload_bytes(&s, &one, 1);  // would fit, but the handler is failed
  EXPECT_EQ(s.pos, 4u);
  // The refused transfer is not cut short: the two bytes that would have fitted are left
  // untouched.
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(buf[5], 0);
}

TEST(SaveLoad, PositionOverflowFails) {
  uint8_t buf[4];
  SaveLoadHandler s = saveload_memory_save(nullptr, 0);
  // Adding 4 here wraps round to 2, so a bounds check on the sum alone would see a small,
  // valid-looking end.
  s.pos = UINT64_MAX - 1;
  saveload_bytes(&s, buf, 4);
  EXPECT_TRUE(s.failed);
}

TEST(SaveLoad, CaptureRecordsThePositionOfTheWatchedTransfer) {
  Thing t = {};
  uint64_t where = 999;
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  m.capture_ptr = &t.c;
  m.capture_len = sizeof t.c;
  m.capture_out = &where;
  thing_saveload(&t, &m);
  // The position is taken before the watched transfer: 4 bytes of a and 5 of b come first.
  EXPECT_EQ(where, 9u);
}

TEST(SaveLoad, PeekReadsAheadWithoutMoving) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SaveLoadHandler l = saveload_memory_load(buf, sizeof buf);
  uint8_t x[2];
  saveload_bytes(&l, x, 2);
  uint8_t p[3] = {};
  // The offset counts from pos: 2 + 1 = index 3, which holds 4. At offset 4 the end would be 2 + 4
  // + 3 = 9, past the 8 bytes.
  EXPECT_EQ(l.peek(&l, 1, p, 3), 1);
  EXPECT_EQ(p[0], 4);
  EXPECT_EQ(p[2], 6);
  EXPECT_EQ(l.peek(&l, 4, p, 3), 0);  // one byte past the end
  EXPECT_EQ(l.peek(&l, 3, p, 3), 1);  // exactly to the end
  EXPECT_EQ(l.pos, 2u);

  SaveLoadHandler s = saveload_memory_save(buf, sizeof buf);
  EXPECT_EQ(memory_sli_peek(&s, 0, p, 1), 0);
  EXPECT_EQ(s.peek, nullptr);
}

TEST(SaveLoad, DryRunAdvancesWithoutTouchingData) {
  SaveLoadHandler d = saveload_memory_load(nullptr, 0);
  // The dry run is a load handler with its func replaced; capacity is set by hand because the
  // handler was made with 0. junk can stay uninitialised since no data is touched.
  d.func = snapshot_check_func;
  d.capacity = 10;
  uint8_t junk[16];
  saveload_bytes(&d, junk, 6);
  saveload_bytes(&d, junk, 4);
  EXPECT_FALSE(d.failed);
  EXPECT_EQ(d.pos, 10u);
  saveload_bytes(&d, junk, 1);
  EXPECT_TRUE(d.failed);
}

TEST(SaveLoad, BytesRemainingByForm) {
  uint8_t buf[8] = {};
  SaveLoadHandler s = saveload_memory_save(buf, sizeof buf);
  EXPECT_EQ(RtlStateBytesRemaining(&s), -1);
  SaveLoadHandler l = saveload_memory_load(buf, sizeof buf);
  EXPECT_EQ(RtlStateBytesRemaining(&l), 8);
  RtlStateStreamFail(&l);
  EXPECT_EQ(RtlStateBytesRemaining(&l), -1);
  EXPECT_EQ(RtlStateBytesRemaining(nullptr), -1);
  RtlStateStreamFail(nullptr);  // ignored

  // With no func set the handler matches none of the forms, so failing it changes nothing.
  SaveLoadHandler unknown = {};
  RtlStateStreamFail(&unknown);
  EXPECT_FALSE(unknown.failed);
  EXPECT_EQ(RtlStateBytesRemaining(&unknown), -1);
}

TEST(SaveLoad, FileFormRoundTripAndShortRead) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  Thing t = {7, {9, 8, 7, 6, 5}, 3};
  SaveLoadFileHandler w = saveload_file(f, true);
  thing_saveload(&t, (SaveLoadHandler*)&w);
  EXPECT_FALSE(w.failed);
  EXPECT_EQ(RtlStateBytesRemaining((SaveLoadHandler*)&w), -1);

  // C requires a positioning call between writing and reading one stream; it also takes the read
  // back to the first byte.
  rewind(f);
  SaveLoadFileHandler r = saveload_file(f, false);
  EXPECT_EQ(RtlStateBytesRemaining((SaveLoadHandler*)&r), 11);
  Thing back = {};
  thing_saveload(&back, (SaveLoadHandler*)&r);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(back.a, 7u);
  EXPECT_EQ(back.c, 3);
  EXPECT_EQ(RtlStateBytesRemaining((SaveLoadHandler*)&r), 0);

  EXPECT_FALSE(saveload_failed((SaveLoadHandler*)&r));
  uint8_t more;
  saveload_bytes((SaveLoadHandler*)&r, &more, 1);
  EXPECT_TRUE(r.failed);
  // Read through the file form's own layout, not the memory form's.
  EXPECT_TRUE(saveload_failed((SaveLoadHandler*)&r));
  EXPECT_TRUE(saveload_failed(nullptr));
  RtlStateStreamFail((SaveLoadHandler*)&w);
  EXPECT_TRUE(w.failed);
  fclose(f);
}

}  // namespace
