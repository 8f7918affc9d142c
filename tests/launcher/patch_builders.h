// Builders of the IPS and BPS patches the launcher tests apply: records
// with 3- or 4-byte offsets, BPS numbers and a BPS patch with its CRCs.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/launcher_digests.h"

namespace patch_builders {

using Bytes = std::vector<uint8_t>;

inline void put_be(Bytes* b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) b->push_back((uint8_t)(v >> (8 * i)));
}

// One IPS record (data, or a run when data is empty) with `width`-byte offsets.
inline void ips_record(Bytes* p, uint32_t offset, const Bytes& data, int width, uint16_t run = 0, uint8_t fill = 0) {
  put_be(p, offset, width);
  if (data.empty()) {
    put_be(p, 0, 2);
    put_be(p, run, 2);
    p->push_back(fill);
  } else {
    put_be(p, (uint32_t)data.size(), 2);
    p->insert(p->end(), data.begin(), data.end());
  }
}

inline Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

inline void bps_number(Bytes* b, uint64_t v) {
  for (;;) {
    const uint8_t x = v & 0x7F;
    v >>= 7;
    if (!v) {
      b->push_back(0x80 | x);
      return;
    }
    b->push_back(x);
    v--;
  }
}

inline void put_le32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back((uint8_t)(v >> (8 * i)));
}

// A BPS patch from its action stream; the footer carries the real CRCs.
inline Bytes bps_patch(const Bytes& source, const Bytes& actions, const Bytes& target, uint64_t declared_target) {
  Bytes p = text("BPS1");
  bps_number(&p, source.size());
  bps_number(&p, declared_target);
  bps_number(&p, 0);
  p.insert(p.end(), actions.begin(), actions.end());
  put_le32(&p, halcynui_crc32_compute(source.data(), source.size()));
  put_le32(&p, halcynui_crc32_compute(target.data(), target.size()));
  put_le32(&p, halcynui_crc32_compute(p.data(), p.size()));
  return p;
}

// A BPS patch that writes the whole target from its own bytes.
inline Bytes bps_whole_target(const Bytes& source, const Bytes& target) {
  Bytes actions;
  bps_number(&actions, ((uint64_t)(target.size() - 1) << 2) | 1);  // TargetRead
  actions.insert(actions.end(), target.begin(), target.end());
  return bps_patch(source, actions, target, target.size());
}

// "PATCH", one data record at `offset`, "EOF".
inline Bytes ips_one_record(uint32_t offset, const Bytes& data) {
  Bytes p = text("PATCH");
  ips_record(&p, offset, data, 3);
  Bytes eof = text("EOF");
  p.insert(p.end(), eof.begin(), eof.end());
  return p;
}

}  // namespace patch_builders
