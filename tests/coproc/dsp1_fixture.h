// Synthetic DSP-1 firmware in the chip's instruction encoding, written out
// as an 8 KiB image in either byte order, and a chip to run it on.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coproc/dsp1.h"
#include "coproc/dsp1_internal.h"

// OP (class 0) and RT (class 1): bus from src to dst, optional ALU step.
struct DspOp {
  uint32_t dst = 0, src = 0, rpDec = 0, dpHigh = 0, dpLow = 0, useB = 0, alu = 0, pSelect = 0;
  uint32_t word(uint32_t cls = 0) const {
    return cls << 22 | pSelect << 20 | alu << 16 | useB << 15 | dpLow << 13 | dpHigh << 9 | rpDec << 8 | src << 4 |
           dst;
  }
};
constexpr uint32_t dsp_ld(uint16_t value, uint32_t dst) { return 3u << 22 | (uint32_t)value << 6 | dst; }
constexpr uint32_t dsp_jp(uint32_t code, uint32_t target) { return 2u << 22 | code << 13 | target << 2; }

// Destinations and sources by number.
enum : uint32_t { kDstA = 1, kDstB = 2, kDstTr = 3, kDstDp = 4, kDstRp = 5, kDstDr = 6, kDstSr = 7, kDstK = 10, kDstL = 13 };
enum : uint32_t { kSrcTr = 3, kSrcSgn = 7, kSrcDrRqm = 8, kSrcDr = 9 };

struct DspFirmware {
  std::vector<uint32_t> program = std::vector<uint32_t>(2048, 0);
  std::vector<uint16_t> data = std::vector<uint16_t>(1024, 0);

  std::vector<uint8_t> image(bool little) const {
    std::vector<uint8_t> out;
    for (uint32_t w : program) {
      const uint8_t b[3] = {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)(w >> 16)};
      if (little) out.insert(out.end(), {b[0], b[1], b[2]});
      else out.insert(out.end(), {b[2], b[1], b[0]});
    }
    for (uint16_t d : data) {
      if (little) out.insert(out.end(), {(uint8_t)d, (uint8_t)(d >> 8)});
      else out.insert(out.end(), {(uint8_t)(d >> 8), (uint8_t)d});
    }
    return out;
  }
};

// The firmware the dsp1_compute cartridge runs: it asks for a word (RQM up),
// waits for the host's two bytes, answers with the word plus one and waits
// for the host to read it, then starts again.
inline DspFirmware dsp_plus_one_firmware() {
  DspFirmware fw;
  fw.program[0] = dsp_ld(0, kDstA);
  fw.program[1] = dsp_ld(0, kDstDr);  // RQM: a word is wanted
  fw.program[2] = dsp_jp(0x0BE, 2);   // JRQM: until the host has written it
  DspOp add;                          // A = A + DR (P from the bus)
  add.src = kSrcDr;
  add.alu = 5;
  add.pSelect = 1;
  fw.program[3] = add.word();
  DspOp inc;  // A = A + 1
  inc.alu = 9;
  fw.program[4] = inc.word();
  DspOp out;  // DR = A, RQM up: the answer waits for the host
  out.dst = kDstDr;
  out.src = 1;
  fw.program[5] = out.word();
  fw.program[6] = dsp_jp(0x0BE, 6);
  fw.program[7] = dsp_jp(0x100, 0);
  return fw;
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A firmware image in a temporary file that SNESHALCYN_DSP1_ROM names while
// this lives, for a cartridge load to find; the variable is put back after.
struct DspFirmwareEnv {
  std::string path;
  bool had = false;
  std::string saved;

  void install(const DspFirmware& fw) {
    char name[] = "/tmp/sorvex_dsp1_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
    write_bytes(path, fw.image(true));
    const char* v = getenv("SNESHALCYN_DSP1_ROM");
    had = v != nullptr;
    if (v) saved = v;
    setenv("SNESHALCYN_DSP1_ROM", path.c_str(), 1);
  }
  ~DspFirmwareEnv() {
    if (path.empty()) return;
    if (had) setenv("SNESHALCYN_DSP1_ROM", saved.c_str(), 1);
    else unsetenv("SNESHALCYN_DSP1_ROM");
    remove(path.c_str());
  }
};

// A chip with the program copied in directly (no file), as loading leaves it.
struct DspChip {
  Dsp1* c = dsp1_create();
  DspChip() = default;
  explicit DspChip(const DspFirmware& fw) { put(fw); }
  DspChip(const DspChip&) = delete;
  DspChip& operator=(const DspChip&) = delete;
  ~DspChip() { dsp1_destroy(c); }
  void put(const DspFirmware& fw) {
    for (size_t i = 0; i < 2048; i++) c->program[i] = fw.program[i];
    for (size_t i = 0; i < 1024; i++) c->dataRom[i] = fw.data[i];
    c->firmwareLoaded = 1;
  }
  // Runs n instructions.
  void run(int64_t n) {
    c->st.budget = n;
    dsp1_run(c, (uint64_t)n + 4096);
  }
};
