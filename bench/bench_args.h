// Command lines of the benchmark programs: a benchmark takes no argument, or
// one count; anything else prints its usage line and exits with status 2.
// Every benchmark includes this header, which also prints the machine's load
// average as the program starts, so that a figure taken on a busy machine
// reads as such.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

// "load_average_1m: 3.20 load" and the 5-minute figure, flushed so that a
// child process started later cannot repeat it.
inline bool bench_print_load() {
  double load[3];
  if (getloadavg(load, 3) < 2) {
    printf("load_average_1m: unknown\n");
  } else {
    printf("load_average_1m: %.2f load\n", load[0]);
    printf("load_average_5m: %.2f load\n", load[1]);
  }
  fflush(stdout);
  return true;
}
// Runs before main: the figure is the load the benchmark started under.
inline const bool bench_load_printed = bench_print_load();

// Exits with the usage line unless argv holds no argument.
inline void bench_args_none(int argc, char** argv, const char* name) {
  if (argc <= 1) return;
  fprintf(stderr, "usage: %s\n  (takes no arguments; got \"%s\")\n", name, argv[1]);
  exit(2);
}

// The optional first argument as a count in 1..max (decimal digits only), or
// `fallback` when it is absent; anything else exits with the usage line.
inline unsigned long long bench_arg_count(int argc, char** argv, const char* usage, unsigned long long fallback,
                                          unsigned long long max) {
  if (argc <= 1) return fallback;
  const char* text = argv[1];
  unsigned long long v = 0;
  bool ok = argc == 2 && *text;
  for (const char* p = text; ok && *p; p++) {
    if (*p < '0' || *p > '9') ok = false;
    else if (v > (max - static_cast<unsigned>(*p - '0')) / 10) ok = false;
    else v = v * 10 + static_cast<unsigned>(*p - '0');
  }
  if (!ok || v == 0) {
    fprintf(stderr, "usage: %s\n", usage);
    exit(2);
  }
  return v;
}
