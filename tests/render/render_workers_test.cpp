// Render worker pool: sizing from the processor count and the worker
// variable, chunk coverage, inline runs, nested refusal and destruction.
#include "render/render_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Every allocation of this test program is counted, to show that a run
// allocates nothing (not under the address sanitizer, which owns new).
static std::atomic<uint64_t> g_allocations{0};
#ifndef __SANITIZE_ADDRESS__
// The allocation test at the end compares the counter only when this is true, since without the
// replaced operators the counter stays at 0 and would prove nothing.
constexpr bool kCountsAllocations = true;
// Counts first, then takes the memory from malloc. malloc(0) may return null, which would look
// like a failure here, so a request for 0 bytes asks for 1.
void* operator new(size_t n) {
  g_allocations++;
  if (void* p = malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// (GCC takes the replaced pair for a mismatch once it inlines them.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { free(p); }
// The sized form must be replaced too: the memory came from malloc, so both forms have to hand it
// to free.
void operator delete(void* p, size_t) noexcept { free(p); }
#pragma GCC diagnostic pop
#else
constexpr bool kCountsAllocations = false;
#endif

namespace {

// Read through fake_processors when a pool is created. SetUp does not reset it, so a test that
// creates a pool first sets the count it needs.
uint32_t g_processors = 8;
uint32_t fake_processors() { return g_processors; }

// Sets the processor seam and the worker variable; puts both back.
class PoolTest : public ::testing::Test {
 protected:
  // The old value is copied into a string before unsetenv, because the pointer from getenv need
  // not outlive a change to the environment. An unset variable and an empty one are told apart by
  // had_env_.
  void SetUp() override {
    const char* old = getenv("SNESHALCYN_RENDER_WORKERS");
    had_env_ = old != nullptr;
    if (old) old_env_ = old;
    unsetenv("SNESHALCYN_RENDER_WORKERS");
    SnesRenderWorkersSetProcessorSource(fake_processors);
  }
  void TearDown() override {
    SnesRenderWorkersSetProcessorSource(nullptr);
    if (had_env_) setenv("SNESHALCYN_RENDER_WORKERS", old_env_.c_str(), 1);
    else unsetenv("SNESHALCYN_RENDER_WORKERS");
  }
  bool had_env_ = false;
  std::string old_env_;
};

// What log_chunk saw, one entry of chunks and workers for each call. hits has 256 slots indexed by
// item, so a run that logs here must stay at 256 items or fewer; the largest one here has 224.
struct Log {
  std::mutex lock;
  std::vector<std::pair<uint64_t, uint64_t>> chunks;
  std::vector<uint32_t> workers;
  std::vector<int> hits = std::vector<int>(256, 0);
};

// Pool threads call this at the same time, so the lock covers all three vectors. The range is half
// open: a = 8, b = 16 marks items 8 to 15.
int log_chunk(void* user, uint64_t a, uint64_t b, uint32_t worker) {
  auto* log = static_cast<Log*>(user);
  std::lock_guard<std::mutex> g(log->lock);
  log->chunks.push_back({a, b});
  log->workers.push_back(worker);
  for (uint64_t i = a; i < b; i++) log->hits[i]++;
  return 0;
}

}  // namespace

// Without a variable the rows fit one thread fewer than the processors, kept between 1 and 4: 4
// processors give 3, 16 give 4, and 0 still gives 1. "16" on 8 processors is cut to 8, while "8x",
// "0", "33", " 3" and the empty text fall back to the default.
TEST_F(PoolTest, TotalFollowsProcessorsAndTheWorkerVariable) {
  struct Case {
    uint32_t processors;
    const char* env;
    uint32_t total;
  } cases[] = {
      {1, nullptr, 1}, {0, nullptr, 1}, {2, nullptr, 1}, {4, nullptr, 3}, {16, nullptr, 4},
      {8, "1", 1},     {8, "8x", 4},    {8, "0", 4},     {8, "33", 4},    {8, "16", 8},
      {8, " 3", 4},    {64, "32", 32},  {64, "", 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SnesRenderWorkersTotal(0, c.processors, c.env), c.total) << c.processors << " " << (c.env ? c.env : "-");
  // The first argument asks for a number of threads directly. 40 is below the 64 processors, so it
  // is the fixed limit that cuts it, to 32 with the caller.
  EXPECT_EQ(SnesRenderWorkersTotal(40, 64, nullptr), kSnesRenderMaxThreads + 1) << "at most 31 pool threads";
}

// A total of 1 means the caller works alone, so creation returns null. Null is therefore a valid
// pool for the other calls: it counts as 1 worker and may be destroyed.
TEST_F(PoolTest, CreateGivesNoPoolForOneThreadAndCountsTheCaller) {
  g_processors = 1;
  EXPECT_EQ(SnesRenderWorkersCreate(0), nullptr);
  g_processors = 8;
  setenv("SNESHALCYN_RENDER_WORKERS", "1", 1);
  EXPECT_EQ(SnesRenderWorkersCreate(0), nullptr);
  EXPECT_EQ(SnesRenderWorkersCount(nullptr), 1u);
  setenv("SNESHALCYN_RENDER_WORKERS", "16", 1);
  SnesRenderWorkers* pool = SnesRenderWorkersCreate(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(SnesRenderWorkersCount(pool), 8u) << "7 pool threads and the caller";
  SnesRenderWorkersDestroy(pool);
  SnesRenderWorkersDestroy(nullptr);
}

// The same run with and without a pool. 224 items in chunks of 8 make 28 calls on the pool, but a
// single call for the whole range when there is none.
TEST_F(PoolTest, RunCoversEveryItemOnceInChunkOrder) {
  g_processors = 8;
  for (bool with_pool : {false, true}) {
    SCOPED_TRACE(with_pool);
    SnesRenderWorkers* pool = with_pool ? SnesRenderWorkersCreate(0) : nullptr;
    Log log;
    ASSERT_EQ(SnesRenderWorkersRun(pool, 224, 8, log_chunk, &log), 1);
    for (int i = 0; i < 224; i++) ASSERT_EQ(log.hits[i], 1) << i;
    if (with_pool) {
      ASSERT_EQ(log.chunks.size(), 28u);
      // Threads log their chunks in whatever order they finish, so the list is sorted by start
      // before it is compared with 0-8, 8-16 and so on up to 216-224.
      std::sort(log.chunks.begin(), log.chunks.end());
      for (size_t k = 0; k < 28; k++) EXPECT_EQ(log.chunks[k], std::make_pair(8 * k, 8 * k + 8));
      for (uint32_t w : log.workers) EXPECT_LT(w, SnesRenderWorkersCount(pool));
    } else {
      ASSERT_EQ(log.chunks.size(), 1u) << "no pool: one inline call";
      EXPECT_EQ(log.chunks[0], std::make_pair(uint64_t{0}, uint64_t{224}));
      EXPECT_EQ(log.workers[0], 0u);
    }
    // Repeated runs reuse the sleeping threads.
    for (int r = 0; r < 50; r++) ASSERT_EQ(SnesRenderWorkersRun(pool, 224, 8, log_chunk, &log), 1);
    // The first run and the 50 repeats each hit the last item once: 51.
    EXPECT_EQ(log.hits[223], 51);
    SnesRenderWorkersDestroy(pool);
  }
}

TEST_F(PoolTest, SmallCountsZeroChunksAndNullCallbacks) {
  g_processors = 8;
  SnesRenderWorkers* pool = SnesRenderWorkersCreate(0);
  ASSERT_NE(pool, nullptr);
  Log log;
  EXPECT_EQ(SnesRenderWorkersRun(pool, 0, 8, log_chunk, &log), 1);
  EXPECT_TRUE(log.chunks.empty()) << "count 0 calls nothing";
  EXPECT_EQ(SnesRenderWorkersRun(pool, 10, 8, nullptr, &log), 0);
  EXPECT_EQ(SnesRenderWorkersRun(nullptr, 10, 8, nullptr, &log), 0);
  EXPECT_EQ(SnesRenderWorkersRun(pool, 5, 8, log_chunk, &log), 1);
  ASSERT_EQ(log.chunks.size(), 1u);
  EXPECT_EQ(log.chunks[0], std::make_pair(uint64_t{0}, uint64_t{5}));
  EXPECT_EQ(log.workers[0], 0u) << "fewer items than a chunk run on the caller only";
  log.chunks.clear();
  EXPECT_EQ(SnesRenderWorkersRun(pool, 6, 0, log_chunk, &log), 1);
  EXPECT_EQ(log.chunks.size(), 6u) << "chunk 0 acts as 1";
  SnesRenderWorkersDestroy(pool);
}

namespace {
// Shared by the outer and inner jobs, which run on several threads at once, hence the atomic
// counters.
struct Nested {
  SnesRenderWorkers* pool;
  std::atomic<int> inner_results{0};
  std::atomic<int> inner_calls{0};
  std::atomic<int> outer_items{0};
};
int inner_job(void* user, uint64_t, uint64_t, uint32_t) {
  static_cast<Nested*>(user)->inner_calls++;
  return 0;
}
// Tries to start a run from inside a job, once on the busy pool and once with no pool. Both
// results are summed, so a single accepted run would make inner_results nonzero.
int outer_job(void* user, uint64_t a, uint64_t b, uint32_t) {
  auto* n = static_cast<Nested*>(user);
  n->inner_results += SnesRenderWorkersRun(n->pool, 4, 1, inner_job, n);
  n->inner_results += SnesRenderWorkersRun(nullptr, 4, 1, inner_job, n);
  n->outer_items += static_cast<int>(b - a);
  return 0;
}
// The sleep stretches the run: 64 chunks of one item at 2 ms each keep even 3 workers busy for
// over 40 ms, long enough for the destruction to arrive in the middle.
int slow_job(void* user, uint64_t a, uint64_t b, uint32_t) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  static_cast<std::atomic<int>*>(user)->fetch_add(static_cast<int>(b - a));
  return 0;
}
}  // namespace

TEST_F(PoolTest, RunFromInsideAJobIsRefusedAndTheOuterRunCompletes) {
  g_processors = 4;
  Nested n;
  n.pool = SnesRenderWorkersCreate(0);
  ASSERT_NE(n.pool, nullptr);
  EXPECT_EQ(SnesRenderWorkersRun(n.pool, 64, 4, outer_job, &n), 1);
  EXPECT_EQ(n.outer_items, 64);
  EXPECT_EQ(n.inner_results, 0);
  EXPECT_EQ(n.inner_calls, 0);
  // Outside any job the flag is clear again.
  EXPECT_EQ(SnesRenderWorkersRun(n.pool, 4, 1, inner_job, &n), 1);
  SnesRenderWorkersDestroy(n.pool);
}

TEST_F(PoolTest, DestroyDuringARunWaitsForIt) {
  g_processors = 4;
  SnesRenderWorkers* pool = SnesRenderWorkersCreate(0);
  ASSERT_NE(pool, nullptr);
  std::atomic<int> done{0};
  std::atomic<bool> started{false};
  std::thread runner([&] {
    started = true;
    SnesRenderWorkersRun(pool, 64, 1, slow_job, &done);
  });
  while (!started) std::this_thread::yield();
  while (done.load() == 0) std::this_thread::yield();
  SnesRenderWorkersDestroy(pool);
  EXPECT_EQ(done.load(), 64) << "the run finished before the pool went away";
  runner.join();
}

namespace {
int count_items(void* user, uint64_t a, uint64_t b, uint32_t) {
  static_cast<std::atomic<uint64_t>*>(user)->fetch_add(b - a);
  return 0;
}
}  // namespace

TEST_F(PoolTest, RunsAllocateNothingAndThePoolStopsAtThirtyOneThreads) {
  g_processors = 64;
  SnesRenderWorkers* pool = SnesRenderWorkersCreate(40);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(SnesRenderWorkersCount(pool), 32u);
  std::atomic<uint64_t> items{0};
  ASSERT_EQ(SnesRenderWorkersRun(pool, 224, 8, count_items, &items), 1);
  // Taken after a first run, so whatever pool creation and that run allocate is left out and only
  // the 100 repeats are measured.
  const uint64_t before = g_allocations.load();
  for (int r = 0; r < 100; r++) SnesRenderWorkersRun(pool, 224, 8, count_items, &items);
  const uint64_t after = g_allocations.load();
  if (kCountsAllocations) {
    EXPECT_EQ(after, before);
  }
  // The first run and the 100 counted ones: 101 times 224 items, 22,624 in all.
  EXPECT_EQ(items.load(), 101u * 224);
  SnesRenderWorkersDestroy(pool);
}
