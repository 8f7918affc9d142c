// Cost of the chat word filter, which runs on every received chat line and
// on every checked name. Prints the mean time to copy one line into a
// 256-byte chat field and filter it (hnet_chat_filter_copy), for:
// - chat_filter_clean_ns: a short everyday ASCII line, nothing to mask;
// - chat_filter_masked_ns: a short ASCII line with one blocked word;
// - chat_filter_full_ns: a 255-byte ASCII line of words, nothing to mask;
// - chat_filter_unicode_ns: a line of accented Latin, Cyrillic and Japanese;
// - chat_filter_evasion_ns: a line of blocked words hidden by invisible
//   characters, separators, styled letters and an invalid byte.
// Times are the thread's CPU time, so a figure taken on a shared machine
// does not count the time other programs held the processor.
// Usage: bench_chat_filter [rounds]   (default 200000, at most 100,000,000)
#include <time.h>

#include <cstdio>
#include <string>

#include "bench/bench_args.h"
#include "net/online/chat_filter.h"

static double cpu_s() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static double mean_ns(const std::string& line, unsigned long long rounds, volatile int* sink) {
  char field[256];
  hnet_chat_filter_copy(line.c_str(), field, sizeof field);  // loads the table outside the timing
  const double t0 = cpu_s();
  for (unsigned long long i = 0; i < rounds; i++) *sink = *sink + hnet_chat_filter_copy(line.c_str(), field, sizeof field);
  return (cpu_s() - t0) * 1e9 / (double)rounds;
}

int main(int argc, char** argv) {
  const unsigned long long rounds =
      bench_arg_count(argc, argv, "usage: bench_chat_filter [rounds]", 200000ull, 100000000ull);
  std::string full;
  while (full.size() < 250) full += "gg that was a close race, rematch on the next course? ";
  full.resize(255);
  const struct {
    const char* name;
    std::string line;
  } lines[] = {
      {"chat_filter_clean_ns", "gg that was close, rematch?"},
      {"chat_filter_masked_ns", "you absolute bitch, rematch?"},
      {"chat_filter_full_ns", full},
      {"chat_filter_unicode_ns",
       "caf\xC3\xA9 na\xC3\xAFve \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
       "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF \xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xB9"},
      {"chat_filter_evasion_ns",
       "bi\xE2\x80\x8Ftch s/h/i/t \xF0\x9D\x90\x9B\xF0\x9D\x90\xA2\xF0\x9D\x90\xAD\xF0\x9D\x90\x9C\xF0\x9D\x90\xA1 "
       "wh\xEF\xB8\x8Fore bi\xFFtch"},
  };
  volatile int sink = 0;
  for (const auto& l : lines) printf("%s: %.0f ns\n", l.name, mean_ns(l.line, rounds, &sink));
  printf("chat_filter_rounds: %llu lines\n", rounds);
  return sink < 0;
}
