// A set of random routines made for one test run: generated from a seed by
// gen_random816, translated by translate816, compiled by the build's own
// compiler into a shared object and loaded into the test program, whose
// runtime (and wrapped bus functions) the routines call. So every run, and
// every set of the slow run, checks routines no earlier run has seen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/dispatch.h"

struct RandomSet {
  uint32_t seed = 0;
  std::string dir;        // temporary folder: image, manifest, sources, object
  std::string image;      // path of the generated cartridge image
  void* library = nullptr;
  const CpuDispatchEntry* table = nullptr;
  uint32_t count = 0;
};

// Makes and loads the set; false with the failing step in *error.
bool random_set_make(uint32_t seed, int routines, RandomSet* out, std::string* error);
// Unloads the set and removes its folder.
void random_set_free(RandomSet* set);
// The seed of this run: SORVEX_RANDOM_SEED when set, else a fresh one.
uint32_t random_set_seed();
