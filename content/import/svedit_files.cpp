// The editor project's file helpers: trimming, the bounded number parser,
// the bounded whole-file read and the resolver that keeps every named file
// inside the pack root.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "content/data_pack.h"
#include "content/import/svedit_internal.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using sneshalcyn::data_pack::check;

namespace sneshalcyn::svedit {

std::string trim(const std::string& s) {
  const char* ws = "\t\n\r ";
  const size_t first = s.find_first_not_of(ws);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

uint32_t number(const std::string& s, uint32_t maximum) {
  const std::string t = trim(s);
  size_t used = 0;
  const unsigned long wide = std::stoul(t, &used, 10);  // "stoul" without digits
  // Projects are written for a 32-bit unsigned long: the magnitude must fit
  // 32 bits and a minus sign negates modulo 2^32.
  const size_t sign = t.find_first_not_of(" \t\n\v\f\r");
  const bool negative = sign != std::string::npos && t[sign] == '-';
  const unsigned long magnitude = negative ? 0 - wide : wide;
  if (magnitude > 0xFFFFFFFFul) throw std::out_of_range("stoul");
  const uint32_t value = negative ? uint32_t(0 - uint32_t(magnitude)) : uint32_t(magnitude);
  check(value <= maximum && used == t.size(), "Numeric value out of range");
  return value;
}

std::string text(const fs::path& path) {
  check(fs::file_size(path) < kSourceLimit, kOversized);
  struct Closer {
    void operator()(FILE* f) const { fclose(f); }
  };
  std::unique_ptr<FILE, Closer> f(platform_file_open_regular(path.c_str()));
  check(f != nullptr, kCannotRead + path.string());
  // The size was looked up before the open: a file that grew since, or a
  // special file reporting 0, must not make the read unbounded.
  std::string bytes;
  char buf[65536];
  for (;;) {
    const size_t n = fread(buf, 1, sizeof buf, f.get());
    bytes.append(buf, n);
    check(bytes.size() < kSourceLimit, kOversized);
    if (n < sizeof buf) break;
  }
  check(!ferror(f.get()), kCannotRead + path.string());
  return bytes;
}

fs::path Files::get(const std::string& name) const {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  const fs::path p(n);
  check(!(p.has_root_name() && p.has_root_directory()) && n.find(':') == std::string::npos, kAbsolutePath);
  // On this system an absolute name has no root name: joining replaces the
  // folder, and the escape check below refuses it.
  const fs::path candidate = fs::weakly_canonical(folder / p);
  const fs::path relative = candidate.lexically_relative(root);
  check(!relative.empty() && *relative.begin() != "..", kEscapesPack);
  return candidate;
}

}  // namespace sneshalcyn::svedit
