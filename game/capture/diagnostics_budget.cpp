// Diagnostics disk budget (see diagnostics_budget.h). A capture folder is
// removed only when every entry in it is one the capture or the crash report
// writes, so a folder the user put something into stays whole; nothing is
// followed through a link, and the walk never leaves the named folder.
#include "game/capture/diagnostics_budget.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "game/input_config.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ settings

uint64_t budget_key(const char* config_path, const char* key, uint64_t fallback, uint64_t max) {
  char text[64];
  // A key that cannot be read gives the fallback silently; unusable text gives it with a message.
  if (!SorvexIniReadString(config_path, "Diagnostics", key, text, sizeof text)) return fallback;
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  char* end = nullptr;
  errno = 0;
  // strtoull would also take a sign and turn "-1" into a huge value, so a digit must come first.
  // Otherwise end stays null and the text is refused below.
  const unsigned long long v = *p >= '0' && *p <= '9' ? strtoull(p, &end, 10) : 0;
  if (end)
    while (*end == ' ' || *end == '\t') end++;
  // Only blanks may follow the digits: "64 " passes, "64 MiB" does not. errno catches a number too
  // large for 64 bits.
  if (!end || *end || errno || v < 1 || v > max) {
    fprintf(stderr, "[sorvex-diagnostics] config.ini [Diagnostics] %s=%s is not a number in 1..%llu; using %llu\n",
            key, text, (unsigned long long)max, (unsigned long long)fallback);
    return fallback;
  }
  return v;
}

// ------------------------------------------------------------ names

struct RunName {
  std::string stamp;  // "YYYYMMDD-HHMMSS", ordered as text
  unsigned long pid;
  unsigned long sequence;
};

bool digits(const std::string& s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A decimal number of 1-10 digits at `at`; its end in *next.
bool number(const std::string& s, size_t at, unsigned long* v, size_t* next) {
  // Stops after ten digits. An eleventh stays at *next, where parse_run_name expects a dash or the
  // suffix and refuses the name.
  size_t e = at;
  while (e < s.size() && e - at < 10 && s[e] >= '0' && s[e] <= '9') e++;
  if (e == at) return false;
  *v = strtoul(s.substr(at, e - at).c_str(), nullptr, 10);
  *next = e;
  return true;
}

// "<prefix>YYYYMMDD-HHMMSSZ-<pid>-<n><suffix>", exactly.
bool parse_run_name(const std::string& name, const char* prefix, const char* suffix, RunName* out) {
  const size_t p = strlen(prefix);
  // Counted from the end of the prefix: 0-7 the day, 8 a dash, 9-14 the time, 15-16 "Z-", the pid
  // from 17. The size test must precede the last compare, which throws when its start lies past
  // the end.
  if (name.compare(0, p, prefix) != 0 || !digits(name, p, 8) || name.size() < p + 17 || name[p + 8] != '-' ||
      !digits(name, p + 9, 6) || name.compare(p + 15, 2, "Z-") != 0)
    return false;
  size_t at = p + 17;
  if (!number(name, at, &out->pid, &at) || at >= name.size() || name[at] != '-' ||
      !number(name, at + 1, &out->sequence, &at))
    return false;
  // Comparing the whole rest makes the match exact, so a log renamed to end in ".jsonl.bak" is not
  // taken for a run.
  if (name.substr(at) != suffix) return false;
  out->stamp = name.substr(p, 15);
  return true;
}

// ------------------------------------------------------------ capture folder contents

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A process that dies before a rename can leave a file such as copy_bounded's "records.bin.tmp";
// unrecognised, that one leftover would keep the whole folder from being pruned.
std::string without_tmp(const std::string& name) {
  return ends_with(name, ".tmp") ? name.substr(0, name.size() - 4) : name;
}

// "segment-NNNNNN." followed by the rest; the rest in *ext.
bool segment_name(const std::string& name, std::string* ext) {
  static const char kPrefix[] = "segment-";
  if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
  size_t at = sizeof kPrefix - 1, e = at;
  while (e < name.size() && name[e] >= '0' && name[e] <= '9') e++;
  // Six digits are the minimum, so longer segment numbers match too. The number ends at the first
  // dot: "segment-000012.frames.sav" gives "frames.sav".
  if (e - at < 6 || e >= name.size() || name[e] != '.') return false;
  *ext = name.substr(e + 1);
  return true;
}

bool capture_file_name(const std::string& raw) {
  // Both lists must grow with the capture: one file name not covered here makes list_entries
  // refuse the folder, which is then neither pruned nor counted.
  static const char* const kRootFiles[] = {"video.ini", "session.json", "loader.cfg",
                                           "segments.jsonl", "host.json", kSorvexCaptureLockName};
  static const char* const kSegmentFiles[] = {"sav",        "execution",         "inputs",           "frames",
                                              "frames.sav", "frames.config.ini", "frames.mods.toml", "frames.mods.txt"};
  const std::string name = without_tmp(raw);
  for (const char* f : kRootFiles)
    if (name == f) return true;
  std::string ext;
  if (segment_name(name, &ext))
    for (const char* e : kSegmentFiles)
      if (ext == e) return true;
  // Crash reports land in the capture folder while it records.
  return (name.rfind("crash_report_", 0) == 0 && ends_with(name, ".json")) ||
         (name.rfind("crash_minidump_", 0) == 0 && ends_with(name, ".dmp"));
}

// Must accept the same names as course_name in capture_records.cpp, which picks the folders copied
// into a segment.
bool course_folder_name(const std::string& name) {
  if (name.size() != 32) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Looks at the entry itself, not at a link's target, so a link is neither regular file nor
// directory and list_entries refuses the folder holding it.
fs::file_type kind_of(const fs::path& p) {
  std::error_code ec;
  const fs::file_type t = fs::symlink_status(p, ec).type();
  return ec ? fs::file_type::unknown : t;
}

uint64_t size_of(const fs::path& p) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : (uint64_t)n;
}

// What a capture folder holds, deepest first, so removing in order empties
// each folder before it goes. False when anything in it is not the capture's.
struct Listing {
  std::vector<fs::path> paths;
  uint64_t bytes = 0;
};

// depth is 0 in the capture folder, 1 in a segment's records folder and 2 in a course folder,
// where the recursion ends because no directory is accepted there. On false, out may be partly
// filled and must be dropped.
bool list_entries(const fs::path& folder, int depth, Listing* out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::path p = it->path();
    const std::string name = p.filename().string();
    const fs::file_type t = kind_of(p);
    bool known = false;
    if (t == fs::file_type::regular) {
      known = depth == 0 ? capture_file_name(name) : depth == 2 && without_tmp(name) == "records.bin";
      out->bytes += size_of(p);
    } else if (t == fs::file_type::directory) {
      std::string ext;
      known = depth == 0 ? segment_name(name, &ext) && ext == "records" : depth == 1 && course_folder_name(name);
      known = known && list_entries(p, depth + 1, out);
    }
    if (!known) return false;
    out->paths.push_back(p);
  }
  return !ec;
}

// ------------------------------------------------------------ runs

struct Entry {
  fs::path path;
  bool folder;
  Listing contents;  // of a capture folder
  uint64_t bytes;
  bool locked;
};

// Entries are grouped by pid, so a process's capture folders and performance logs are kept or
// removed together, and one locked entry keeps them all.
struct Run {
  unsigned long pid;
  std::string newest;  // stamp of its newest entry
  unsigned long sequence;
  std::vector<Entry> entries;
  uint64_t bytes = 0;
  bool locked = false;
};

// Held by a running owner: the lock cannot be had without waiting.
bool lock_held(const fs::path& lock) {
  if (kind_of(lock) != fs::file_type::regular) return false;
  // Getting the lock shows that nobody holds it, so it is given back at once. Only a would-block
  // error counts as held.
  const int fd = platform_lock_open(lock.c_str(), true, false, false);
  if (fd >= 0) {
    platform_lock_close(fd);
    return false;
  }
  return errno == EWOULDBLOCK || errno == EAGAIN;
}

void add_entry(std::vector<Run>* runs, const RunName& n, Entry e) {
  auto it = std::find_if(runs->begin(), runs->end(), [&](const Run& r) { return r.pid == n.pid; });
  if (it == runs->end()) {
    runs->push_back(Run{});
    it = runs->end() - 1;
    it->pid = n.pid;
  }
  // The run takes the age of its newest entry; the sequence decides between entries of the same
  // second.
  if (n.stamp > it->newest || (n.stamp == it->newest && n.sequence > it->sequence)) {
    it->newest = n.stamp;
    it->sequence = n.sequence;
  }
  it->bytes += e.bytes;
  it->locked = it->locked || e.locked;
  it->entries.push_back(std::move(e));
}

std::vector<Run> find_runs(const fs::path& folder) {
  std::vector<Run> runs;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    const std::string name = p.filename().string();
    const fs::file_type t = kind_of(p);
    RunName n;
    Entry e{p, false, {}, 0, false};
    if (t == fs::file_type::directory && parse_run_name(name, "replay-", "", &n)) {
      if (!list_entries(p, 0, &e.contents)) continue;  // not only the capture's own files
      e.folder = true;
      e.bytes = e.contents.bytes;
      e.locked = lock_held(p / kSorvexCaptureLockName);
    } else if (t == fs::file_type::regular && parse_run_name(name, "performance-", ".jsonl", &n)) {
      e.bytes = size_of(p);
      // A performance log is locked on the file itself, a capture folder through a lock file
      // inside it.
      e.locked = lock_held(p);
    } else {
      continue;
    }
    add_entry(&runs, n, std::move(e));
  }
  return runs;
}

bool remove_path(const fs::path& p) {
  std::error_code ec;
  // A path already gone gives false without an error and counts as removed. fs::remove does not
  // empty folders, so one that gained a file since the listing stays.
  if (fs::remove(p, ec) || !ec) return true;
  fprintf(stderr, "[sorvex-diagnostics] Cannot remove %s: %s\n", p.c_str(), ec.message().c_str());
  return false;
}

// Removes every entry of the run; false when anything stayed.
bool remove_run(const Run& run) {
  bool ok = true;
  for (const Entry& e : run.entries) {
    bool whole = true;
    // remove_path stands left of && so that it runs for each path even after a failure. The folder
    // is tried only when its contents all went; a performance log has none, so whole stays true.
    for (const fs::path& p : e.contents.paths) whole = remove_path(p) && whole;
    ok = (whole ? remove_path(e.path) : false) && ok;
  }
  return ok;
}

}  // namespace

SorvexDiagnosticsBudget SorvexDiagnosticsBudgetRead(const char* config_path) {
  SorvexDiagnosticsBudget b;
  // The shift turns MiB into bytes: 2 becomes 2,097,152.
  b.max_bytes = budget_key(config_path, "KeepMiB", kSorvexDiagnosticsKeepMiB, kSorvexDiagnosticsKeepMiBMax) << 20;
  b.max_runs = (uint32_t)budget_key(config_path, "KeepRuns", kSorvexDiagnosticsKeepRuns, kSorvexDiagnosticsKeepRunsMax);
  return b;
}

SorvexDiagnosticsPruned SorvexDiagnosticsPrune(const char* folder, const SorvexDiagnosticsBudget* budget) {
  SorvexDiagnosticsPruned result = {0, 0, 0};
  // A folder that is itself a link is left alone, like a missing one.
  if (!folder || !*folder || !budget || kind_of(folder) != fs::file_type::directory) return result;
  std::vector<Run> runs = find_runs(folder);
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    if (a.newest != b.newest) return a.newest > b.newest;
    if (a.sequence != b.sequence) return a.sequence > b.sequence;
    return a.pid > b.pid;
  });
  uint32_t kept = 0;
  uint64_t kept_bytes = 0;
  // Points into runs, which must not be changed after the sort.
  std::vector<const Run*> beyond;
  // A run that does not fit is passed over without ending the search: with 100 MiB allowed, runs
  // of 60, 70 and 30 MiB, newest first, keep the 60, pass the 70 (130 in all) and keep the 30 (90
  // in all).
  for (const Run& r : runs) {
    // A run still going is kept and counted, whatever the budget says.
    if (r.locked || (kept < budget->max_runs && kept_bytes + r.bytes <= budget->max_bytes)) {
      kept++;
      kept_bytes += r.bytes;
    } else {
      beyond.push_back(&r);
    }
  }
  // Goes from oldest to newest, so an interruption leaves the newer runs.
  for (auto it = beyond.rbegin(); it != beyond.rend(); ++it) {
    if (remove_run(**it)) {
      result.removed++;
      // Counts completely removed runs only; what a partly removed one gave up is not included.
      result.freed_bytes += (*it)->bytes;
    } else {
      result.failed++;
    }
  }
  if (result.removed)
    fprintf(stderr, "[sorvex-diagnostics] Removed %u earlier runs (%.1f MiB) from %s to keep at most %u runs and %llu MiB\n",
            result.removed, (double)result.freed_bytes / (1 << 20), folder, budget->max_runs,
            (unsigned long long)(budget->max_bytes >> 20));
  return result;
}
