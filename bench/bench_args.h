// Command lines of the benchmark programs: a benchmark takes no argument, or
// one count; anything else prints its usage line and exits with status 2.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
