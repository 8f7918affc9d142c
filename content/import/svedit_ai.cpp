// The editor project's AI path file (".aip"): a main path and an optional
// branch path, written into the course record's AI checkpoint tables on a
// grid of 8 units, the rounding error carried from point to point.
#include <stdexcept>

#include "content/data_pack.h"
#include "content/import/svedit_internal.h"

using sneshalcyn::data_pack::check;

namespace sneshalcyn::svedit {
namespace {

// Record offsets of the AI tables.
enum : size_t {
  kAiX = 84384,
  kAiY = 84896,
  kAiPath = 85665,
  kAiMain = 85921,
  kAiGreen = 86177,
  kAiPurple = 86433,
  kLastCheckpoint = 86950,
  kFinishCheckpoint = 86951,
  kPitCheckpoint = 86952,
  kHasPit = 86953,
};

const char kMainTag[] = "MAIN_PATH:";
const char kBranchTag[] = "BRANCH_PATH:";

// One section starting at slot first; returns its checkpoint count (0 for
// an ignored branch).
uint32_t section(const std::string& text, uint32_t first, bool branch, uint8_t* record) {
  const Props keys = props(text, ':');
  const auto origin = csv(prop(keys, "ORIGIN", "AI path file"), 65535);
  const auto xy = csv(prop(keys, "XY", "AI path file"), 65535);
  const auto path = csv(prop(keys, "PATH", "AI path file"), 255);
  const auto main = csv(prop(keys, "MAIN", "AI path file"), 255);
  const auto green = csv(prop(keys, "GREEN", "AI path file"), 255);
  const auto purple = csv(prop(keys, "PURPLE", "AI path file"), 255);
  if (branch && path.empty()) return 0;
  const size_t n = path.size();
  check(origin.size() == 2 && n > 0 && xy.size() == 2 * n && main.size() == n && green.size() == n &&
            purple.size() == n,
        "Invalid AI path arrays");
  check(first + n <= 254, "Too many AI checkpoints");
  if (branch) record[kFinishCheckpoint] = uint8_t(first);
  put16(record, kAiX + 2 * first, origin[0]);
  put16(record, kAiY + 2 * first, origin[1]);
  int32_t in_x = int32_t(origin[0]), in_y = int32_t(origin[1]);
  uint32_t at_x = origin[0], at_y = origin[1];
  int32_t rx = 0, ry = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t s = first + 1 + uint32_t(i);
    const int32_t dx = int32_t(xy[2 * i]) - in_x + rx;
    const int32_t dy = int32_t(xy[2 * i + 1]) - in_y + ry;
    // -1031..1023 are exactly the steps whose eighth fits a signed byte.
    check(dx >= -1031 && dx <= 1023 && dy >= -1031 && dy <= 1023, "AI checkpoint delta cannot be represented");
    at_x = uint16_t(at_x + uint32_t(dx / 8 * 8));
    at_y = uint16_t(at_y + uint32_t(dy / 8 * 8));
    put16(record, kAiX + 2 * s, at_x);
    put16(record, kAiY + 2 * s, at_y);
    rx = dx - dx / 8 * 8;
    ry = dy - dy / 8 * 8;
    in_x = int32_t(xy[2 * i]);
    in_y = int32_t(xy[2 * i + 1]);
    record[kAiPath + s] = uint8_t(path[i]);
    record[kAiMain + s] = uint8_t(main[i]);
    record[kAiGreen + s] = uint8_t(green[i]);
    record[kAiPurple + s] = uint8_t(purple[i]);
    if (!record[kHasPit] && (path[i] & 0x20)) {
      record[kHasPit] = 1;
      record[kPitCheckpoint] = uint8_t(s - 1);
    }
  }
  return uint32_t(n);
}

}  // namespace

void checkpoints(const std::string& text, uint8_t* record) {
  check(text.compare(0, sizeof kMainTag - 1, kMainTag) == 0, "Missing main AI path");
  const size_t branch = text.find(kBranchTag);
  const size_t main_end = branch == std::string::npos ? text.size() : branch;
  const uint32_t n = section(text.substr(sizeof kMainTag - 1, main_end - (sizeof kMainTag - 1)), 0, false, record);
  if (branch != std::string::npos) section(text.substr(branch + sizeof kBranchTag - 1), n + 1, true, record);
  record[kLastCheckpoint] = uint8_t(n - 1);
}

}  // namespace sneshalcyn::svedit
