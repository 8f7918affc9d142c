// Render worker pool (see render_workers.h). Chunks are handed out in item
// order under the state lock; callbacks run with no lock held. The run lock
// serialises runs on one pool and makes destruction wait for a run.
#include "render/render_workers.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Splits an item range into chunks and runs them on the calling thread together with a fixed set
// of parked threads. A run publishes its range and callback under the state lock, raises the
// generation and wakes the threads. Caller and threads then take chunks from one shared cursor,
// and the last joined thread to finish signals the caller. Between runs the threads sleep on the
// work signal, and they leave when the stop flag is set. Where both locks are needed, the run lock
// is taken before the state lock.
struct WorkerSlot {
  SnesRenderWorkers* pool;
  std::thread thread;
  uint32_t index;  // 1..31
};

// A run from inside any job is refused: the flag belongs to the thread.
thread_local bool t_in_job = false;

uint32_t default_processors() { return std::thread::hardware_concurrency(); }
uint32_t (*s_processors)() = default_processors;

}  // namespace

struct SnesRenderWorkers {
  std::mutex run_lock;
  std::mutex state_lock;
  std::condition_variable work_signal;
  std::condition_variable done_signal;
  WorkerSlot threads[kSnesRenderMaxThreads];
  uint32_t started = 0;
  uint32_t participants = 0;
  uint32_t pending = 0;
  uint64_t cursor = 0, end = 0, chunk = 1;
  uint64_t generation = 0;
  bool stop = false;
  SnesRenderJob callback = nullptr;
  void* user = nullptr;
};

// With the flag set, a run started inside the callback is refused at once instead of blocking on a
// run lock that its own run already holds. The callback's return value is dropped, so a job must
// report failure through user.
static void workers_call(SnesRenderJob cb, void* user, uint64_t first, uint64_t end, uint32_t worker) {
  t_in_job = true;
  cb(user, first, end, worker);
  t_in_job = false;
}

// Takes chunks until the range is exhausted; the state lock is held on entry
// and on return.
static void workers_take_chunks(SnesRenderWorkers* p, std::unique_lock<std::mutex>& lock, uint32_t worker) {
  while (p->cursor != p->end) {
    const uint64_t first = p->cursor;
    const uint64_t left = p->end - first;
    // The last chunk is cut to what is left: 20 items in chunks of 8 give 8, 8 and 4.
    const uint64_t n = p->chunk < left ? p->chunk : left;
    p->cursor = first + n;
    SnesRenderJob cb = p->callback;
    void* user = p->user;
    lock.unlock();
    workers_call(cb, user, first, first + n, worker);
    lock.lock();
  }
}

static void worker_entry(WorkerSlot* slot) {
  SnesRenderWorkers* p = slot->pool;
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(p->state_lock);
  for (;;) {
    if (p->stop) return;
    // Testing the generation before each wait covers spurious wake-ups and a run published before
    // this thread first waited.
    if (p->generation == seen) {
      p->work_signal.wait(lock);
      continue;
    }
    seen = p->generation;
    // A thread skipped here was not counted in pending, so it must not decrement it either.
    if (p->participants < slot->index) continue;  // no chunk would be left for this thread
    workers_take_chunks(p, lock, slot->index);
    if (--p->pending == 0) p->done_signal.notify_one();
  }
}

static bool workers_parse_env(const char* text, uint32_t* out) {
  if (!text || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  const unsigned long v = strtoul(text, &end, 10);
  if (*end != '\0' || v < 1 || v > 32) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

uint32_t SnesRenderWorkersTotal(uint32_t requested, uint32_t processors, const char* env) {
  if (processors == 0) processors = 1;
  uint32_t total = requested;
  if (total == 0) {
    // The default leaves one processor free and stops at 4 threads: 8 processors give 4, 3 give 2,
    // and 1 or 2 give 1.
    total = (processors < 2 ? 2 : processors) - 1;
    if (total > 4) total = 4;
    uint32_t from_env = 0;
    // The variable replaces only the default and may exceed 4, but the processor cap below still
    // applies: 6 on 4 processors gives 4.
    if (workers_parse_env(env, &from_env)) total = from_env;
  }
  if (total > processors) total = processors;
  if (total > kSnesRenderMaxThreads + 1) total = kSnesRenderMaxThreads + 1;
  return total;
}

void SnesRenderWorkersSetProcessorSource(uint32_t (*source)()) { s_processors = source ? source : default_processors; }

static void workers_stop_and_join(SnesRenderWorkers* p) {
  {
    std::lock_guard<std::mutex> lock(p->state_lock);
    p->stop = true;
  }
  p->work_signal.notify_all();
  for (uint32_t i = 0; i < p->started; i++)
    if (p->threads[i].thread.joinable()) p->threads[i].thread.join();
}

SnesRenderWorkers* SnesRenderWorkersCreate(uint32_t requested) {
  const uint32_t total = SnesRenderWorkersTotal(requested, s_processors(), getenv("SNESHALCYN_RENDER_WORKERS"));
  if (total <= 1) return nullptr;
  auto* p = new (std::nothrow) SnesRenderWorkers();
  if (!p) return nullptr;
  for (uint32_t i = 0; i + 1 < total; i++) {
    WorkerSlot& slot = p->threads[i];
    slot.pool = p;
    slot.index = i + 1;
    try {
      slot.thread = std::thread(worker_entry, &slot);
    } catch (const std::system_error&) {
      // The threads already running point into the pool, so they must end before it is freed.
      workers_stop_and_join(p);
      delete p;
      return nullptr;
    }
    p->started++;
  }
  return p;
}

uint32_t SnesRenderWorkersCount(const SnesRenderWorkers* pool) { return pool ? pool->started + 1 : 1; }

int SnesRenderWorkersRun(SnesRenderWorkers* p, uint64_t count, uint64_t chunk, SnesRenderJob callback, void* user) {
  if (t_in_job) return 0;
  if (count == 0) return 1;
  if (!callback) return 0;
  if (!p) {
    workers_call(callback, user, 0, count, 0);
    return 1;
  }
  std::lock_guard<std::mutex> run(p->run_lock);
  if (chunk == 0) chunk = 1;
  if (chunk >= count) {
    workers_call(callback, user, 0, count, 0);
    return 1;
  }
  std::unique_lock<std::mutex> lock(p->state_lock);
  // Counts the chunks beyond the caller's first: 224 items by 8 give 27, so at most 27 threads
  // join.
  const uint64_t spare = (count - 1) / chunk;
  const uint32_t joining = static_cast<uint32_t>(spare < p->started ? spare : p->started);
  p->participants = joining;
  p->pending = joining;
  p->cursor = 0;
  p->end = count;
  p->chunk = chunk;
  p->callback = callback;
  p->user = user;
  p->generation++;
  p->work_signal.notify_all();
  workers_take_chunks(p, lock, 0);
  // An empty cursor only means that every chunk was handed out; some may still be running and
  // using user.
  p->done_signal.wait(lock, [p] { return p->pending == 0; });
  p->callback = nullptr;
  p->user = nullptr;
  return 1;
}

void SnesRenderWorkersDestroy(SnesRenderWorkers* p) {
  if (!p) return;
  {
    // The inner scope releases the run lock before delete destroys the mutex.
    std::lock_guard<std::mutex> run(p->run_lock);
    workers_stop_and_join(p);
  }
  delete p;
}
