// Build step of the scenes test program: a rule data file of filler bytes at
// the rule table's offsets, so that the program's rules switch on as with
// the real rows (the rows never ship). Patch i, byte k holds 0x11 + 7i + k,
// the filler the feature tests use.
//   sorvex_rule_filler <out>
#include <cstdio>
#include <vector>

#include "game/features/rule_table.h"

namespace {

void put32(std::vector<uint8_t>* d, uint32_t v) {
  for (int i = 0; i < 4; i++) d->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: sorvex_rule_filler OUT\n");
    return 2;
  }
  std::vector<uint8_t> d = {'S', 'V', 'R', 'U', 'L', 'E', '1', 0};
  put32(&d, kRulePatchTotal);
  for (uint32_t e = 0; e < 2; e++)
    for (uint32_t row = 0; row < kRuleRowsPerEdition; row++) {
      const RuleRowLayout layout = rule_row_layout(e, row);
      for (uint32_t k = 0; k < layout.count; k++) {
        d.insert(d.end(), {static_cast<uint8_t>(e), static_cast<uint8_t>(row), 0, 0});
        put32(&d, layout.patches[k].offset);
        put32(&d, layout.patches[k].length);
        for (uint32_t j = 0; j < layout.patches[k].length; j++)
          d.push_back(static_cast<uint8_t>(0x11 + (layout.first + k) * 7 + j));
      }
    }
  FILE* f = fopen(argv[1], "wb");
  if (!f || fwrite(d.data(), 1, d.size(), f) != d.size() || fclose(f) != 0) {
    fprintf(stderr, "%s: cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
