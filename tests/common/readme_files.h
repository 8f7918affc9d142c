// The README's list of the files the program writes, held against what a
// program run left in its folder: each bullet of the list under "Files the
// program writes" names its files and folders in backticks before its first
// ": " (`<UTC>` and `*` stand for any text within a name, a name ending in
// "/" for a folder and everything in it). A test that ran the program gives
// the paths it put there itself and gets back every path the list does not
// name.
#pragma once

#include <fnmatch.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

// The names the README's list gives, as fnmatch patterns; empty when the
// README or its list cannot be found.
inline std::vector<std::string> readme_written_patterns(const std::string& readme) {
  const std::string text = read_text(readme);
  std::vector<std::string> out;
  size_t at = text.find("\nFiles the program writes");
  if (at == std::string::npos) return out;
  bool in_list = false;
  while (at < text.size()) {
    const size_t end = text.find('\n', at + 1);
    const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end == std::string::npos ? text.size() : end;
    if (line.rfind("- `", 0) != 0) {
      if (in_list && line.rfind("  ", 0) != 0) break;  // the list ends at its first line of other text
      continue;
    }
    in_list = true;
    // The bullet's head: up to its first ": " outside backticks.
    bool quoted = false;
    std::string name;
    for (size_t i = 2; i < line.size(); i++) {
      if (line[i] == '`') {
        if (quoted) {
          for (size_t p; (p = name.find("<UTC>")) != std::string::npos;) name.replace(p, 5, "*");
          out.push_back(name);
          name.clear();
        }
        quoted = !quoted;
      } else if (quoted) {
        name += line[i];
      } else if (line.compare(i, 2, ": ") == 0) {
        break;
      }
    }
  }
  return out;
}

// Whether a pattern names the path (relative, '/'-separated), or the folder
// is on the way to what a pattern names.
inline bool readme_names(const std::vector<std::string>& patterns, const std::string& rel, bool folder) {
  for (const std::string& p : patterns) {
    if (p.back() == '/') {
      if (rel + "/" == p || rel.rfind(p, 0) == 0) return true;
    } else if (fnmatch(p.c_str(), rel.c_str(), FNM_PATHNAME) == 0) {
      return true;
    }
    if (folder && p.rfind(rel + "/", 0) == 0) return true;
  }
  return false;
}

// Every file, and every empty folder, under `home` that the README's list
// does not name, leaving out the paths the test placed there (patterns as
// above; a placed folder with all it holds).
inline std::vector<std::string> readme_unlisted(const std::string& readme, const std::string& home,
                                                const std::vector<std::string>& placed) {
  namespace fs = std::filesystem;
  const std::vector<std::string> patterns = readme_written_patterns(readme);
  if (patterns.empty()) return {"(no list of files written in " + readme + ")"};
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(home).generic_string();
    bool mine = false;
    for (const std::string& p : placed)
      mine = mine || rel.rfind(p + "/", 0) == 0 || fnmatch(p.c_str(), rel.c_str(), FNM_PATHNAME) == 0;
    if (mine) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    const bool folder = it->is_directory() && !it->is_symlink();
    if (folder && !fs::is_empty(it->path())) continue;  // its contents are checked
    if (!readme_names(patterns, rel, folder)) out.push_back(rel);
  }
  return out;
}

// The README of the tree the test binary was built from.
inline std::string readme_path() { return std::string(SORVEX_TESTDATA_DIR) + "/../../README.md"; }
