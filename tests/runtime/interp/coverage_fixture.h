// Helpers for coverage capture tests: documents read back whole, the header
// as a string, and a scratch folder that SNESHALCYN_COVERAGE_DIR points at.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "runtime/interp/tier2_capture.h"

inline std::string coverage_read_file(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

inline bool coverage_write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// The document header for a title, as a checkpoint (kind 0) or journal line writes it.
inline std::string coverage_header(const char* title, int kind = 0) {
  char* buf = nullptr;
  size_t n = 0;
  FILE* f = open_memstream(&buf, &n);
  tier2_capture_write_header(f, title, kind);
  fclose(f);
  std::string s(buf, n);
  free(buf);
  return s;
}

// The text of a JSON string member ("key":"value") in a compact document.
inline std::string coverage_member(const std::string& doc, const std::string& key) {
  const std::string k = "\"" + key + "\":\"";
  const size_t at = doc.find(k);
  if (at == std::string::npos) return "<missing>";
  const size_t start = at + k.size();
  return doc.substr(start, doc.find('"', start) - start);
}

// A fresh folder under the system's temporary folder, removed with its files.
struct CoverageScratch {
  std::string dir;
  CoverageScratch() {
    char templ[] = "/tmp/sorvex-coverage-XXXXXX";
    if (platform_make_temp_dir(templ) == 0) dir = templ;
  }
  ~CoverageScratch() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

// Sets (or, with null, unsets) an environment variable for one scope.
struct ScopedEnv {
  std::string name, old;
  bool had;
  ScopedEnv(const char* n, const char* value) : name(n) {
    const char* v = getenv(n);
    had = v != nullptr;
    if (had) old = v;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~ScopedEnv() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Capture switched on as the launch option does it, writing under a scratch
// folder; off again and forgotten at the end of the scope.
struct CoverageOn {
  CoverageScratch scratch;
  ScopedEnv dir{"SNESHALCYN_COVERAGE_DIR", scratch.dir.c_str()};
  CoverageOn() { tier2_capture_configure(0, -1, 1); }
  void Off() { tier2_capture_configure(0, -1, 0); }
  ~CoverageOn() { tier2_capture_reset_state(); }
};
