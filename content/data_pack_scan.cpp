// The data-pack scan and the flat interface over its result: candidates of
// one packs folder admitted one by one (a bad pack never hides the others),
// held to the scan's payload budget, duplicate ids refused together, the
// rest ordered by id. No exception leaves these functions.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <vector>

#include "content/data_pack_internal.h"

namespace fs = std::filesystem;
namespace dp = sneshalcyn::data_pack;

// Turns one packs folder into an id-ordered list of packs and hands it out through plain C-style
// calls. A scan collects candidates, loads them in name order, refuses ids that occur twice, and
// only then points each view at the strings its entry owns. Later calls work on that result by
// index: they fetch a view, make a directory, read a file or drop the payloads. Work that can
// throw runs inside dp_guard, which turns an exception into a callback report. Views point into
// the result, so they end with snes_data_packs_destroy.
struct SnesDataPacks {
  std::vector<dp::Entry> packs;
};

static std::atomic<uint64_t> g_payload_budget{SNES_DATA_PACKS_PAYLOAD_BUDGET};

// Returns the previous budget so that a caller can put it back afterwards.
uint64_t dp::setScanPayloadBudget(uint64_t bytes) { return g_payload_budget.exchange(bytes); }

static void dp_report(SnesDataPackErrorFn fn, void* user, const std::string& source, const char* message) {
  if (fn) fn(user, source.c_str(), message);
}

// Runs body, reporting whatever it throws; false after a failure.
template <typename Body>
static bool dp_guard(SnesDataPackErrorFn fn, void* user, const std::string& source, Body&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& ex) {
    dp_report(fn, user, source, dp::sentence(ex).c_str());
  } catch (...) {
    dp_report(fn, user, source, "Unexpected failure");
  }
  return false;
}

// Appends the UTF-16 code units of a UTF-8 name. Bytes that are not
// well-formed UTF-8 stand for themselves in the low-surrogate range, so any
// name still has one place in the order.
static void dp_utf16(const std::string& s, std::vector<uint16_t>* out) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    const size_t len = dp::utf8Next(s, i, &cp);
    if (len == 0) {
      // Example: a stray byte 0xFF becomes the unit 0xDCFF, and the scan moves on by one byte
      // only, so a valid character right after it is still decoded.
      out->push_back((uint16_t)(0xDC00 | (unsigned char)s[i]));
      i++;
      continue;
    }
    // Above the basic plane a character takes a surrogate pair: U+10400 gives 0xD801, 0xDC00. It
    // therefore sorts before U+FF5E, whereas comparing the UTF-8 bytes (F0 against EF) would put
    // it after.
    if (cp >= 0x10000) {
      out->push_back((uint16_t)(0xD800 + ((cp - 0x10000) >> 10)));
      out->push_back((uint16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out->push_back((uint16_t)cp);
    }
    i += len;
  }
}

static bool dp_name_before(const std::string& a, const std::string& b) {
  std::vector<uint16_t> ua, ub;
  dp_utf16(a, &ua);
  dp_utf16(b, &ub);
  return ua < ub;
}

// Only the last four characters count and case is ignored, so "A.ZIP" passes.
static bool dp_is_zip_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = dp::asciiLower(c);
  return ext == ".zip";
}

static void dp_scan_into(SnesDataPacks* result, const char* packs_dir, const char* game, const char* payload_format,
                         const uint8_t* base_rom_sha256, const char* const* capabilities, size_t capability_count,
                         SnesDataPackErrorFn error_fn, void* user) {
  const fs::path dir(packs_dir);
  if (!fs::exists(dir)) return;
  struct Candidate {
    std::string name;
    fs::path path;
  };
  std::vector<Candidate> candidates;
  for (const auto& de : fs::directory_iterator(dir)) {
    const std::string name = de.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code ec;
    // The error_code form does not throw. An entry whose status cannot be read, such as a dangling
    // link, counts as neither folder nor regular file and is skipped without a report.
    const fs::file_status st = fs::status(de.path(), ec);
    if (fs::is_directory(st)) {
      // symlink_status looks at the link itself, so a folder whose pack.json is a dangling link
      // still becomes a candidate instead of vanishing silently.
      if (!fs::exists(fs::symlink_status(de.path() / "pack.json", ec))) continue;
    } else if (!fs::is_regular_file(st) || !dp_is_zip_name(name)) {
      continue;
    }
    candidates.push_back({name, de.path()});
    // This runs outside the per-pack guard: 128 candidates pass, and the 129th fails the whole
    // scan, which then returns null.
    dp::check(candidates.size() <= SNES_DATA_PACKS_CANDIDATES_MAX, "Too many pack candidates");
  }
  // Directory order is unspecified. Sorting first fixes the order of loading and reporting, and
  // with it which packs get the payload budget.
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return dp_name_before(a.name, b.name); });

  std::set<std::string> caps;
  for (size_t i = 0; i < capability_count; i++) {
    dp::check(capabilities[i] != nullptr, "Null capability");
    caps.insert(capabilities[i]);
  }

  // Read once, so a change made during a scan applies from the next scan on.
  const uint64_t budget = g_payload_budget.load();
  uint64_t total = 0;
  for (const Candidate& c : candidates) {
    // Each candidate has its own guard, so a throw in here costs only this pack and the loop goes
    // on.
    dp_guard(error_fn, user, c.path.string(), [&] {
      dp::Entry e = dp::load(c.path, game, payload_format, base_rom_sha256, caps);
      // The total grows only after the check. With a 512 MiB budget and 500 used, a 20 MiB pack is
      // refused, yet a later 10 MiB pack still fits.
      dp::check(total + e.payload.size() <= budget, "Catalog payload limit exceeded");
      total += e.payload.size();
      result->packs.push_back(std::move(e));
    });
  }

  // Ids are counted before the first decision, so both copies of a pack are refused, not just the
  // second. Their payloads have already been charged to the budget by then.
  std::map<std::string, int> uses;
  for (const dp::Entry& e : result->packs) uses[e.id]++;
  std::vector<dp::Entry> kept;
  for (dp::Entry& e : result->packs) {
    if (uses[e.id] > 1)
      dp_report(error_fn, user, e.path_text, dp::kDuplicatePackId);
    else
      kept.push_back(std::move(e));
  }
  std::sort(kept.begin(), kept.end(), [](const dp::Entry& a, const dp::Entry& b) { return a.id < b.id; });
  result->packs = std::move(kept);
  // The views are filled last because moving an entry can move the characters of a short string.
  // From here on the entries must not be moved, and these strings must not change without updating
  // the view.
  for (dp::Entry& e : result->packs) {
    e.view.id = e.id.c_str();
    e.view.title = e.title.c_str();
    e.view.path = e.path_text.c_str();
    e.view.payload_format = e.payload_format.c_str();
    e.view.payload = e.payload.empty() ? nullptr : (const uint8_t*)e.payload.data();
    e.view.payload_size = e.payload.size();
  }
}

SnesDataPacks* snes_data_packs_scan(const char* packs_dir, const char* game, const char* payload_format,
                                    const uint8_t* base_rom_sha256, const char* const* capabilities,
                                    size_t capability_count, SnesDataPackErrorFn error_fn, void* user) {
  // Declared outside the guarded body so that a partly filled result can still be deleted when the
  // scan throws.
  SnesDataPacks* result = nullptr;
  // A null packs_dir becomes "" here because a std::string cannot be built from null, and this
  // argument is evaluated before the guard's try block.
  const bool ok = dp_guard(error_fn, user, packs_dir ? packs_dir : "", [&] {
    dp::check(packs_dir && game && payload_format && base_rom_sha256 && (capability_count == 0 || capabilities),
              "Invalid catalog arguments");
    result = new SnesDataPacks;
    dp_scan_into(result, packs_dir, game, payload_format, base_rom_sha256, capabilities, capability_count,
                 error_fn, user);
  });
  if (ok) return result;
  delete result;
  return nullptr;
}

size_t snes_data_packs_count(const SnesDataPacks* packs) { return packs ? packs->packs.size() : 0; }

const SnesDataPack* snes_data_packs_get(const SnesDataPacks* packs, size_t index) {
  if (!packs || index >= packs->packs.size()) return nullptr;
  return &packs->packs[index].view;
}

void snes_data_packs_destroy(SnesDataPacks* packs) { delete packs; }

void snes_data_packs_drop_payloads(SnesDataPacks* packs) {
  if (!packs) return;
  for (dp::Entry& e : packs->packs) {
    // Swapping with an empty string gives the memory back; clear() may keep the capacity.
    std::string().swap(e.payload);
    e.view.payload = nullptr;
    e.view.payload_size = 0;
  }
}

const char* snes_data_pack_directory(SnesDataPacks* packs, size_t index, const char* cache_root,
                                     SnesDataPackErrorFn error_fn, void* user) {
  const bool valid = packs && index < packs->packs.size();
  dp::Entry* e = valid ? &packs->packs[index] : nullptr;
  const char* out = nullptr;
  dp_guard(error_fn, user, e ? e->path_text : std::string(), [&] {
    dp::check(valid && cache_root, "Invalid directory request");
    // The path is stored only once materialize has returned, so a failure leaves it empty and the
    // next call tries again. After a success, later calls return the stored path and cache_root no
    // longer matters.
    if (e->directory.empty()) e->directory = dp::materialize(*e, fs::path(cache_root)).string();
    out = e->directory.c_str();
  });
  return out;
}

int snes_data_pack_read(const SnesDataPacks* packs, size_t index, const char* name, uint64_t limit,
                        uint8_t** out_data, uint64_t* out_size, SnesDataPackErrorFn error_fn, void* user) {
  // Both outputs are reset before the checks, so each failure path leaves null and 0.
  if (out_data) *out_data = nullptr;
  if (out_size) *out_size = 0;
  const bool ok = dp_guard(error_fn, user, name ? name : "", [&] {
    dp::check(packs && out_data && name && out_size && index < packs->packs.size(), "Invalid asset read arguments");
    const std::string bytes = packs->packs[index].read(name, limit);
    // malloc(0) may return null, which would look like a failed allocation, so an empty file gets
    // one byte and still reports size 0.
    uint8_t* buf = (uint8_t*)malloc(bytes.empty() ? 1 : bytes.size());
    dp::check(buf != nullptr, "Cannot allocate asset buffer");
    memcpy(buf, bytes.data(), bytes.size());
    *out_data = buf;
    *out_size = bytes.size();
  });
  return ok ? 1 : 0;
}
