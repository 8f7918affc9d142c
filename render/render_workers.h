// Render worker pool: a small fixed set of threads that, together with the
// calling thread (always worker 0), runs one callback over the chunks of an
// item range and returns when every chunk is done. The HD draws of the main
// renderer, of each render view and of the split-screen video use one each.
// A total of one thread means no pool at all: every operation accepts null
// and then runs on the caller.
#pragma once
#include <cstdint>

struct SnesRenderWorkers;

// Job callback: items [first, end) on worker `worker` (0 = the caller).
typedef int (*SnesRenderJob)(void* user, uint64_t first, uint64_t end, uint32_t worker);

constexpr uint32_t kSnesRenderMaxThreads = 31;  // pool threads; the caller is one more

// `requested` threads in total, the caller included; 0 asks for the default.
// Null when that comes to one thread or creation fails.
SnesRenderWorkers* SnesRenderWorkersCreate(uint32_t requested);
// Started pool threads + 1; 1 for null.
uint32_t SnesRenderWorkersCount(const SnesRenderWorkers* pool);
// 1 when every chunk ran (also for count 0); 0 for a null callback or a run
// from inside a job on any pool.
int SnesRenderWorkersRun(SnesRenderWorkers* pool, uint64_t count, uint64_t chunk, SnesRenderJob callback,
                         void* user);
// Waits for a run in progress, stops and joins the threads; null is ignored.
void SnesRenderWorkersDestroy(SnesRenderWorkers* pool);

// The total a creation with `requested` gives on `processors` processors with
// the worker variable's text (null when unset); 1 means no pool.
uint32_t SnesRenderWorkersTotal(uint32_t requested, uint32_t processors, const char* env);
// Processor count seam for tests; null restores std::thread::hardware_concurrency.
void SnesRenderWorkersSetProcessorSource(uint32_t (*source)());
