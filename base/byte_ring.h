// The single-producer single-consumer byte ring behind the background trace
// and replay writers: records are copied in byte by byte with wrap-around;
// the producer publishes the write position after the bytes are in place,
// the consumer publishes the read position after it has taken a record.
// The first error code sticks.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Large copies into a ring bypass the cache: the consumer reads them much
// later from another core, and the producer's own working set (a game
// frame) would otherwise be pushed out by every copy. Kept out of line: it
// is rare, and inlined into a caller of small records it only misleads the
// compiler's bounds warnings.
[[gnu::noinline]] inline void byte_ring_stream_copy(uint8_t* dst, const uint8_t* src, uint32_t n) {
#if defined(__SSE2__)
  const uint32_t head = static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(dst) & 15);
  memcpy(dst, src, head);
  uint32_t i = head;
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
  }
  memcpy(dst + i, src + i, n - i);
  _mm_sfence();  // streamed bytes are in place before the position is published
#else
  memcpy(dst, src, n);
#endif
}

inline void byte_ring_copy(uint8_t* dst, const void* src_v, uint32_t n) {
  if (n == 0) return;  // an empty block may come without a pointer
  const uint8_t* src = static_cast<const uint8_t*>(src_v);
  if (n >= 64 * 1024) {
    byte_ring_stream_copy(dst, src, n);
    return;
  }
  memcpy(dst, src, n);
}

template <uint32_t Bytes>
struct ByteRing {
  static_assert((Bytes & (Bytes - 1)) == 0, "a power of two");
  static constexpr uint32_t kMask = Bytes - 1;

  std::atomic<int> closing{0};
  std::atomic<int> error{0};
  std::atomic<int> held{0};  // test seam: the consumer takes nothing while set
  std::atomic<uint32_t> read_pos{0};
  std::atomic<uint32_t> write_pos{0};
  uint32_t producer_pos = 0;
  uint8_t data[Bytes];

  bool refusing() const { return closing.load() || error.load(); }
  void fail(int code) {
    int none = 0;
    error.compare_exchange_strong(none, code);
  }
  uint32_t room() const { return (read_pos.load() - producer_pos - 1) & kMask; }
  uint32_t queued() const { return (write_pos.load() - read_pos.load()) & kMask; }
  bool waiting(uint32_t rp) const { return !held.load() && write_pos.load() != rp; }

  // Bytes at ring offset `at` (any value; wrapped here).
  uint32_t contiguous(uint32_t at, uint32_t n) const {
    const uint32_t to_end = Bytes - (at & kMask);
    return n < to_end ? n : to_end;
  }
  void put(uint32_t at, const void* src, uint32_t n) {
    const uint32_t first = contiguous(at, n);
    byte_ring_copy(data + (at & kMask), src, first);
    byte_ring_copy(data, static_cast<const uint8_t*>(src) + first, n - first);
  }
  void get(uint32_t at, void* dst, uint32_t n) const {
    const uint32_t first = contiguous(at, n);
    memcpy(dst, data + (at & kMask), first);
    memcpy(static_cast<uint8_t*>(dst) + first, data, n - first);
  }
  void publish(uint32_t n) {
    producer_pos = (producer_pos + n) & kMask;
    write_pos.store(producer_pos);
  }
  void consume(uint32_t rp, uint32_t n) { read_pos.store((rp + n) & kMask); }
};
