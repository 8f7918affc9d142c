// What a launcher window drew at its script's "texts:LABEL", read from the
// program's log: the runs joined by blanks, so a wrapped sentence reads
// whole.
#pragma once
#include <string>

inline std::string drawn(const std::string& log, const std::string& label) {
  const std::string mark = "[dbg] text: " + label + ": ";
  std::string out;
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const size_t run = log.find(": ", at + mark.size());
    const size_t end = log.find('\n', at);
    if (run == std::string::npos || run > end) continue;
    out += log.substr(run + 2, end - run - 2) + " ";
  }
  return out;
}
