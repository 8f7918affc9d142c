// DSP-1 firmware executor: the firmware search and its byte order, the
// clock against the master clock, the ALU and its flags, the pointer
// modifiers, the multiplier, branches and the stack, the host ports, the
// state block, and (in their own processes) the sync guard and the timing
// trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "damaged_state.h"
#include "dsp1_fixture.h"
#include "base/saveload.h"
#include "tests/common/temp_dir.h"

namespace {

// The search reads the working folder and one variable: both are set for
// the test and put back.
struct SearchPlace {
  char cwd[4096];
  // A copy, because the pointer from getenv may stop being valid once the environment changes.
  std::string saved;
  // Tells a variable that was set to an empty text from one that was not set, which the text alone
  // cannot.
  bool had;
  explicit SearchPlace(const std::string& dir) {
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const char* v = getenv("SNESHALCYN_DSP1_ROM");
    had = v != nullptr;
    saved = v ? v : "";
    unsetenv("SNESHALCYN_DSP1_ROM");
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~SearchPlace() {
    EXPECT_EQ(chdir(cwd), 0);
    if (had) setenv("SNESHALCYN_DSP1_ROM", saved.c_str(), 1);
    else unsetenv("SNESHALCYN_DSP1_ROM");
  }
};

// Returns what the search printed to stderr and passes its result through the pointer. The caller
// may not hold a capture already, since gtest keeps one stderr capture at a time.
std::string load_lines(Dsp1* c, const char* romPath, bool* loaded) {
  testing::internal::CaptureStderr();
  *loaded = dsp1_load_firmware(c, romPath);
  return testing::internal::GetCapturedStderr();
}

// Marks the first and last word of both areas, so a load that shifts, cuts or swaps bytes shows at
// an end. 2048 program words of 3 bytes and 1024 data words of 2 bytes make the 8192 bytes that
// the loader expects.
DspFirmware signed_firmware() {
  DspFirmware fw;
  fw.program[0] = 0x97C000;  // the byte-order signature
  fw.program[1] = 0x123456;
  fw.program[2047] = 0xABCDEF;
  fw.data[0] = 0x1234;
  fw.data[1023] = 0xBEEF;
  return fw;
}

// The literal 716 is the exact size of the state block and has to follow it if the layout grows;
// the state test checks it against a measured size. Equal vectors then mean equal state in every
// saved byte.
std::vector<uint8_t> saved(Dsp1* c) {
  std::vector<uint8_t> out(716);
  SaveLoadHandler h = saveload_memory_save(out.data(), out.size());
  dsp1_saveload(c, &h);
  return out;
}

}  // namespace

TEST(Dsp1Firmware, SearchOrderSkipsWrongSizesAndEndsBesideTheCartridge) {
  TempDir dir;
  // Declared after dir, so it is destroyed first and the process has left the folder before the
  // TempDir goes.
  SearchPlace place(dir.path);
  const std::vector<uint8_t> good = signed_firmware().image(true);
  write_bytes(dir.file("dsp1b.rom"), std::vector<uint8_t>(8191, 0));
  write_bytes(dir.file("dsp1.rom"), std::vector<uint8_t>(10000, 0));
  mkdir(dir.file("firmware").c_str(), 0700);
  write_bytes(dir.file("firmware/dsp1.bin"), good);
  DspChip chip;
  bool loaded = false;
  EXPECT_EQ(load_lines(chip.c, nullptr, &loaded),
            "[dsp1] implementation=LLE (build-fixed)\n"
            "[dsp1] dsp1b.rom is 8191 bytes, expected 8192 - ignoring\n"
            "[dsp1] dsp1.rom is 10000 bytes, expected 8192 - ignoring\n"
            "[dsp1] loaded firmware/dsp1.bin (little-endian firmware byte order)\n");
  EXPECT_TRUE(loaded);
  EXPECT_EQ(dsp1_firmware_loaded(chip.c), 1);

  // The variable comes first.
  write_bytes(dir.file("mine.bin"), signed_firmware().image(false));
  setenv("SNESHALCYN_DSP1_ROM", dir.file("mine.bin").c_str(), 1);
  // The two wrong-sized files are still in the folder, but no line mentions them: a hit on the
  // variable ends the search before the names are tried.
  EXPECT_EQ(load_lines(chip.c, nullptr, &loaded),
            "[dsp1] implementation=LLE (build-fixed)\n[dsp1] loaded " + dir.file("mine.bin") +
                " (reversed firmware byte order)\n");
  unsetenv("SNESHALCYN_DSP1_ROM");

  // Last, the cartridge image's folder.
  remove(dir.file("firmware/dsp1.bin").c_str());
  mkdir(dir.file("game").c_str(), 0700);
  write_bytes(dir.file("game/dsp1.bin"), good);
  const std::string rom = dir.file("game/pilot.sfc");
  std::string lines = load_lines(chip.c, rom.c_str(), &loaded);
  EXPECT_TRUE(loaded);
  EXPECT_NE(lines.find("[dsp1] loaded " + dir.file("game/dsp1.bin") + " (little-endian"), std::string::npos) << lines;

  // Nothing usable: the chip idles with its registers reset.
  remove(dir.file("game/dsp1.bin").c_str());
  // A leftover value in A makes the reset visible. The chip also still has firmware from the
  // search before, so this shows that a failed search drops it.
  chip.c->st.reg.a = 0x1234;
  lines = load_lines(chip.c, rom.c_str(), &loaded);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(dsp1_firmware_loaded(chip.c), 0);
  EXPECT_EQ(chip.c->st.reg.a, 0);
  EXPECT_NE(lines.find("[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set SNESHALCYN_DSP1_ROM or "
                       "place dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n"),
            std::string::npos);
}

TEST(Dsp1Firmware, BothByteOrdersLoadTheSameWords) {
  TempDir dir;
  const DspFirmware fw = signed_firmware();
  write_bytes(dir.file("le.rom"), fw.image(true));
  write_bytes(dir.file("be.rom"), fw.image(false));
  DspChip le, be;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(dsp1_load_firmware_file(le.c, dir.file("le.rom").c_str()));
  ASSERT_TRUE(dsp1_load_firmware_file(be.c, dir.file("be.rom").c_str()));
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("le.rom (little-endian firmware byte order)"), std::string::npos);
  EXPECT_NE(lines.find("be.rom (reversed firmware byte order)"), std::string::npos);
  for (uint32_t i : {0u, 1u, 2047u}) {
    EXPECT_EQ(le.c->program[i], fw.program[i]);
    EXPECT_EQ(be.c->program[i], fw.program[i]);
  }
  EXPECT_EQ(le.c->dataRom[1023], 0xBEEF);
  EXPECT_EQ(be.c->dataRom[1023], 0xBEEF);
  EXPECT_FALSE(dsp1_load_firmware_file(le.c, dir.file("missing.rom").c_str())) << "skipped silently";
}

TEST(Dsp1Clock, RunsAt7600000HzAgainstTheMasterClockWithTheRemainderCarried) {
  DspChip chip(DspFirmware{});  // all no-ops
  dsp1_sync(chip.c, 21477272);
  EXPECT_EQ(dsp1_instructions_executed(chip.c), 7600000u);
  uint64_t clock = 21477272;
  // A thousand uneven steps of 21000 to 21006 clocks, which are not worth whole numbers of
  // instructions: 21000 * 7600000 / 21477272 is about 7431.11. Dropping the fraction at each sync
  // would leave the total short.
  for (int i = 0; i < 1000; i++) dsp1_sync(chip.c, clock += 21000 + (uint64_t)(i % 7));
  dsp1_sync(chip.c, clock - 5);  // an earlier time only moves the mark back (those 5 count again)
  dsp1_sync(chip.c, clock);
  dsp1_sync(chip.c, 2 * 21477272);
  // The 5 repeated clocks are worth 5 * 7600000 / 21477272, about 1.77 instructions, so the count
  // is 15200001 and not 15200000. Multiplying before dividing loses nothing but the final
  // fraction.
  const unsigned __int128 want = (unsigned __int128)(2 * 21477272 + 5) * 7600000 / 21477272;
  EXPECT_EQ(dsp1_instructions_executed(chip.c), (uint64_t)want);
  dsp1_sync(nullptr, 1);
}

TEST(Dsp1Clock, WithoutFirmwareTimePassesWithoutInstructionsAndWarnsOnce) {
  DspChip chip;
  testing::internal::CaptureStderr();
  dsp1_sync(chip.c, 1000000);
  dsp1_sync(chip.c, 2000000);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines,
            "[dsp1] firmware missing; DSP-1 will not execute. Set SNESHALCYN_DSP1_ROM or place dsp1b.rom/dsp1.rom "
            "nearby.\n");
  EXPECT_EQ(dsp1_instructions_executed(chip.c), 0u);
  // Elapsed time is discarded instead of saved up, so no burst of instructions is owed afterwards.
  EXPECT_EQ(chip.c->st.budget, 0);
  EXPECT_EQ(dsp1_read(chip.c, 0), 0);
  EXPECT_EQ(dsp1_read(chip.c, 0), 0);
  // Two data reads are one full 16-bit transfer. After the first alone DRS would be set and this
  // would read 0x10.
  EXPECT_EQ(dsp1_read(chip.c, 1), 0) << "the ports still answer: the 16-bit read completed";
}

namespace {

// One ALU step: q goes into A and p into TR, the old OV1 and S1 go into A's flags and otherC into
// B's C flag; r and f are what A and its flags must hold afterwards.
struct AluCase {
  const char* what;
  uint32_t alu;
  uint16_t q, p;
  uint8_t ov1Before, s1Before, otherC;
  uint16_t r;
  Dsp1Flags f;  // ov0, ov1, z, c, s0, s1
};

}  // namespace

TEST(Dsp1Alu, ResultsAndFlags) {
  // OV1 and S1 remember across steps. 0x7FFF + 1 overflows and sets both; adding 0x8000 to 0x8000
  // overflows back, so OV1 clears while S1 keeps its 1. The rows with otherC set use that carry: 5
  // - 2 - 1 = 2, 1 + 1 + 1 = 3, and the one-bit left shift brings it in at bit 0. The longer left
  // shifts fill with ones: 0x1000 << 4 leaves 0 in 16 bits, and the fill makes it 0x000F.
  const AluCase cases[] = {
      {"add to overflow", 5, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"add again, overflow undone", 5, 0x8000, 0x8000, 1, 1, 0, 0x0000, {1, 0, 1, 1, 0, 1}},
      {"subtract with borrow out", 4, 0x0000, 0x0001, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"subtract other carry", 6, 0x0005, 0x0002, 0, 0, 1, 0x0002, {0, 0, 0, 0, 0, 0}},
      {"add other carry", 7, 0x0001, 0x0001, 0, 0, 1, 0x0003, {0, 0, 0, 0, 0, 0}},
      {"decrement", 8, 0x0000, 0x9999, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"increment to zero", 9, 0xFFFF, 0x9999, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"or", 1, 0x00F0, 0x0F00, 0, 0, 0, 0x0FF0, {0, 0, 0, 0, 0, 0}},
      {"and, S1 kept while OV1 was set", 2, 0x80F0, 0x8F00, 1, 0, 0, 0x8000, {0, 0, 0, 0, 1, 0}},
      {"xor", 3, 0xFFFF, 0xFFFF, 0, 1, 0, 0x0000, {0, 0, 1, 0, 0, 0}},
      {"not", 10, 0x00FF, 0, 0, 0, 0, 0xFF00, {0, 0, 0, 0, 1, 1}},
      {"shift right keeps bit 15", 11, 0x8001, 0, 0, 0, 0, 0xC000, {0, 0, 0, 1, 1, 1}},
      {"shift left takes the other carry", 12, 0x8000, 0, 0, 0, 1, 0x0001, {0, 0, 0, 1, 0, 0}},
      {"shift left 2, Z never set", 13, 0xC000, 0, 0, 0, 0, 0x0003, {0, 0, 0, 0, 0, 0}},
      {"shift left 4", 14, 0x1000, 0, 0, 0, 0, 0x000F, {0, 0, 0, 0, 0, 0}},
      {"swap bytes", 15, 0x1234, 0, 0, 0, 0, 0x3412, {0, 0, 0, 0, 0, 0}},
  };
  for (const AluCase& c : cases) {
    // A new chip for each row, so that no flag from the row before leaks in. It needs no firmware,
    // as dsp1_execute is handed the instruction word.
    DspChip chip;
    Dsp1Saved& s = chip.c->st;
    s.reg.a = c.q;
    s.reg.tr = c.p;
    s.fa.ov1 = c.ov1Before;
    s.fa.s1 = c.s1Before;
    s.fb.c = c.otherC;
    DspOp op;
    op.src = kSrcTr;
    op.alu = c.alu;
    op.pSelect = 1;  // the bus
    dsp1_execute(chip.c, op.word());
    EXPECT_EQ(s.reg.a, c.r) << c.what;
    const Dsp1Flags& f = s.fa;
    EXPECT_EQ((std::vector<int>{f.ov0, f.ov1, f.z, f.c, f.s0, f.s1}),
              (std::vector<int>{c.f.ov0, c.f.ov1, c.f.z, c.f.c, c.f.s0, c.f.s1}))
        << c.what;
  }
}

TEST(Dsp1Ops, SourcesDestinationsAndPointerModifiers) {
  DspChip chip;
  Dsp1Saved& s = chip.c->st;
  // SGN is the value to clamp to after an overflow. 0x7FFF + 1 leaves S1 set and so gives 0x7FFF,
  // the largest positive number; a clear S1 gives 0x8000, the most negative.
  DspOp sgn;
  sgn.src = kSrcSgn;
  sgn.dst = kDstTr;
  dsp1_execute(chip.c, sgn.word());
  EXPECT_EQ(s.reg.tr, 0x8000) << "A's S1 clear";
  s.fa.s1 = 1;
  dsp1_execute(chip.c, sgn.word());
  EXPECT_EQ(s.reg.tr, 0x7FFF);

  // The low part moves inside its own four bits: 0x1F + 1 gives 0x10 and 0x20 - 1 gives 0x2F, with
  // no carry into the high part. The high part is XORed: 0x25 ^ 0x50 = 0x75. In the last row both
  // apply, 0x3E to 0x3F to 0x2F.
  const struct {
    uint16_t dp;
    uint32_t low, high;
    uint16_t expected;
  } dps[] = {{0x1F, 1, 0, 0x10}, {0x20, 2, 0, 0x2F}, {0x25, 3, 0, 0x20}, {0x25, 0, 5, 0x75}, {0x3E, 1, 1, 0x2F}};
  for (const auto& d : dps) {
    s.reg.dp = d.dp;
    DspOp op;
    op.dpLow = d.low;
    op.dpHigh = d.high;
    dsp1_execute(chip.c, op.word());
    EXPECT_EQ(s.reg.dp, d.expected) << std::hex << d.dp;
  }
  s.reg.tr = 0x142;
  DspOp toDp;
  toDp.src = kSrcTr;
  toDp.dst = kDstDp;
  // If these two were applied, 0x42 would turn into 0xB3.
  toDp.dpLow = 1;
  toDp.dpHigh = 15;
  dsp1_execute(chip.c, toDp.word());
  EXPECT_EQ(s.reg.dp, 0x42) << "modifiers skipped for destination DP, low 8 bits kept";

  s.reg.rp = 0;
  DspOp dec;
  dec.rpDec = 1;
  dsp1_execute(chip.c, dec.word());
  EXPECT_EQ(s.reg.rp, 0x3FF);
  // The same word still asks for a decrement; the loaded 0x142 must win over it and not become
  // 0x141.
  dec.src = kSrcTr;
  dec.dst = kDstRp;
  dsp1_execute(chip.c, dec.word());
  EXPECT_EQ(s.reg.rp, 0x142);

  // Status writes take bits $6F83 only.
  s.reg.rqm = 1;
  dsp1_execute(chip.c, dsp_ld(0xFFFF, kDstSr));
  EXPECT_EQ(dsp1_status_pack(chip.c), 0xEF83);
  dsp1_execute(chip.c, dsp_ld(0x0000, kDstSr));
  s.reg.drs = 1;
  EXPECT_EQ(dsp1_status_pack(chip.c), 0x9000) << "DRS shows while transfers are 16-bit";
}

TEST(Dsp1Ops, MultiplierReflectsKAndLOfThePreviousInstruction) {
  DspFirmware fw;
  DspOp takeM;
  takeM.alu = 1;  // OR with M
  takeM.pSelect = 2;
  // ORs the current M into A and moves TR into K in one instruction, so A shows which product the
  // ALU saw.
  DspOp kAndM = takeM;
  kAndM.src = kSrcTr;
  kAndM.dst = kDstK;
  fw.program[0] = kAndM.word();
  DspOp intoB = takeM;
  intoB.useB = 1;
  fw.program[1] = intoB.word();
  DspChip chip(fw);
  // 0x4000 * 0x4001 = 0x10004000. Shifted left once it is 0x20008000, whose upper half is M =
  // 0x2000 and lower half N = 0x8000.
  chip.c->st.reg.tr = 0x4000;
  chip.c->st.reg.l = 0x4001;
  chip.run(1);
  EXPECT_EQ(chip.c->st.reg.a, 0) << "the instruction writing K still sees the old product";
  EXPECT_EQ(chip.c->st.reg.m, 0x2000);
  EXPECT_EQ(chip.c->st.reg.n, 0x8000);
  chip.run(1);
  EXPECT_EQ(chip.c->st.reg.b, 0x2000);
}

TEST(Dsp1Ops, CallsReturnsAndBranchConditions) {
  DspFirmware fw;
  fw.program[0] = dsp_ld(0x0001, kDstTr);
  fw.program[1] = dsp_jp(0x140, 10);  // call
  fw.program[2] = dsp_ld(0x1111, kDstA);
  fw.program[3] = dsp_jp(0x100, 3);
  fw.program[10] = dsp_ld(0x2222, kDstB);
  fw.program[11] = DspOp{}.word(1);  // return
  DspChip chip(fw);
  // Six steps: load TR, call 10, load B, return to 2, load A, jump to 3. The last jump targets
  // itself, so PC stays at 3, and SP back at 0 shows call and return balanced.
  chip.run(6);
  EXPECT_EQ(chip.c->st.reg.a, 0x1111);
  EXPECT_EQ(chip.c->st.reg.b, 0x2222);
  EXPECT_EQ(chip.c->st.reg.sp, 0);
  EXPECT_EQ(chip.c->st.reg.pc, 3);

  const struct {
    uint32_t code;
    void (*set)(Dsp1Saved&);
    bool jumps;
  } branches[] = {
      {0x086, [](Dsp1Saved& s) { s.fb.c = 1; }, true},
      {0x086, [](Dsp1Saved&) {}, false},
      {0x08A, [](Dsp1Saved& s) { s.fa.z = 1; }, true},
      {0x094, [](Dsp1Saved& s) { s.fb.ov0 = 1; }, false},
      {0x09A, [](Dsp1Saved& s) { s.fa.ov1 = 1; }, true},
      {0x0A6, [](Dsp1Saved& s) { s.fb.s0 = 1; }, true},
      {0x0AC, [](Dsp1Saved&) {}, true},
      {0x0B2, [](Dsp1Saved& s) { s.reg.dp = 0x3F; }, true},
      {0x0B1, [](Dsp1Saved&) {}, false},
      {0x0BC, [](Dsp1Saved&) {}, true},
      {0x0BE, [](Dsp1Saved& s) { s.reg.rqm = 1; }, true},
      {0x0B4, [](Dsp1Saved&) {}, true},
      {0x081, [](Dsp1Saved& s) { s.fa.c = 1; }, false},  // not a code: nothing
  };
  for (const auto& b : branches) {
    DspChip t;
    b.set(t.c->st);
    dsp1_execute(t.c, dsp_jp(b.code, 0x123));
    // A jump not taken leaves PC somewhere other than 0x123, so one comparison covers both
    // outcomes.
    EXPECT_EQ(t.c->st.reg.pc == 0x123, b.jumps) << std::hex << b.code;
  }
  DspChip so;
  so.c->st.reg.so = 0xF456;
  dsp1_execute(so.c, dsp_jp(0, 0));
  EXPECT_EQ(so.c->st.reg.pc, 0x456) << "code 0 jumps to SO";
}

TEST(Dsp1Ports, SixteenAndEightBitTransfersWithRqmAndDrs) {
  DspChip chip;
  Dsp1Regs& r = chip.c->st.reg;
  dsp1_execute(chip.c, dsp_ld(0x1234, kDstDr));
  EXPECT_EQ(r.rqm, 1);
  EXPECT_EQ(dsp1_read(chip.c, 1), 0x80);
  EXPECT_EQ(dsp1_read(chip.c, 0), 0x34) << "low byte first";
  EXPECT_EQ(r.rqm, 1);
  EXPECT_EQ(dsp1_read(chip.c, 1), 0x90) << "RQM and DRS";
  EXPECT_EQ(dsp1_read(chip.c, 0), 0x12);
  EXPECT_EQ(r.rqm, 0) << "RQM drops after the high byte";
  // The host writes in the same two steps as it reads, low byte then high byte, and DR is complete
  // when DRS falls.
  dsp1_write(chip.c, 0, 0xCD);
  dsp1_write(chip.c, 1, 0xFF);  // ignored
  EXPECT_EQ(r.drs, 1);
  dsp1_write(chip.c, 0, 0xAB);
  EXPECT_EQ(r.dr, 0xABCD);
  EXPECT_EQ(r.drs, 0);

  dsp1_execute(chip.c, dsp_ld(0x0400, kDstSr));  // 8-bit transfers
  dsp1_execute(chip.c, dsp_ld(0x0077, kDstDr));
  EXPECT_EQ(dsp1_read(chip.c, 1), 0x84);
  EXPECT_EQ(dsp1_read(chip.c, 0), 0x77);
  EXPECT_EQ(r.rqm, 0);
  dsp1_execute(chip.c, dsp_ld(0x0000, kDstDr));
  dsp1_write(chip.c, 0, 0x1A);  // RQM set: a command starts
  dsp1_write(chip.c, 0, 0x1A);  // RQM clear: a data byte
  EXPECT_EQ(dsp1_command_count(chip.c, 0x1A), 1u);
  // Three status and three data reads. Of the five writes above, the one to port 1 is ignored and
  // not counted, hence 4.
  EXPECT_EQ(dsp1_host_reads(chip.c), 6u);
  EXPECT_EQ(dsp1_host_writes(chip.c), 4u);
  dsp1_write_data_ram(chip.c, 0x11, 0xBE);
  dsp1_write_data_ram(chip.c, 0x10, 0xEF);
  EXPECT_EQ(chip.c->st.ram[8], 0xBEEF);
  // 0x211 >> 1 = 0x108, and & 0xFF gives word 8; the odd address picks the high byte.
  EXPECT_EQ(dsp1_read_data_ram(chip.c, 0x211), 0xBE) << "word (address >> 1) & $FF";
}

TEST(Dsp1State, BlockIs716BytesResetKeepsDataRamAndDamageIsRefused) {
  DspChip a(DspFirmware{});
  a.c->st.ram[5] = 0x5555;
  a.c->st.reg.a = 0x1234;
  a.c->st.reg.sp = 3;
  dsp1_sync(a.c, 100000);
  const std::vector<uint8_t> good = saved(a.c);
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  dsp1_saveload(a.c, &m);
  EXPECT_EQ(m.pos, 716u);
  DspChip b;
  SaveLoadHandler h = saveload_memory_load(good.data(), good.size());
  dsp1_saveload(b.c, &h);
  ASSERT_FALSE(h.failed);
  EXPECT_EQ(saved(b.c), good);

  dsp1_reset(a.c);
  EXPECT_EQ(a.c->st.reg.a, 0);
  EXPECT_EQ(a.c->st.reg.sp, 0);
  EXPECT_EQ(a.c->st.ram[5], 0x5555);
  EXPECT_EQ(dsp1_firmware_loaded(a.c), 1);
  dsp1_reset(nullptr);

  constexpr size_t kRegs = 512;
  // A case is one byte, by offset and value, that puts a field out of range. Words are stored low
  // byte first, so 0x08 in PC's second byte is bit 11, one past its 11 bits. The remainder has to
  // stay below the master rate 21477272, which is 0x147B798, so 2 in its top byte is too large.
  const std::vector<DamageCase> cases = {
      {"PC past 11 bits", kRegs + 33, 0x08},      {"RP past 10 bits", kRegs + 35, 0x04},
      {"DP past 8 bits", kRegs + 37, 0x01},       {"stack pointer", kRegs + 38, 16},
      {"DRC flag", kRegs + 67, 2},                {"A flag", kRegs + 76, 2},
      {"remainder", kRegs + 76 + 12 + 8 + 3, 0x02}, {"high-level phase", kRegs + 76 + 12 + 12 + 60, 4},
      {"high-level input count", kRegs + 76 + 12 + 12 + 62, 8},
  };
  struct Fresh {
    DspChip t;
  };
  expect_damaged_blocks_refused<Fresh>(
      good, cases, [](Fresh& f) { return saved(f.t.c); }, [](Fresh& f, SaveLoadHandler* hl) { dsp1_saveload(f.t.c, hl); });
}

// The guard line is once per process: exactly once when this runs as its own
// process (SORVEX_FRESH_PROCESS), at most once otherwise.
TEST(Dsp1Guard, AStepLoopPastItsGuardStopsAndSaysSoOncePerProcess) {
  DspChip chip(DspFirmware{});
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) {
    // The budget is far above the guard of 100, so each dsp1_run stops after 100 instructions and
    // drops the remaining 9900, giving 200 after both.
    chip.c->st.budget = 10000;
    dsp1_run(chip.c, 100);
    EXPECT_EQ(chip.c->st.budget, 0);
  }
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dsp1_instructions_executed(chip.c), 200u);
  const bool once = lines == "[dsp1] sync guard tripped; DSP is not converging\n";
  if (getenv("SORVEX_FRESH_PROCESS"))
    EXPECT_TRUE(once) << lines;
  else
    EXPECT_TRUE(once || lines.empty()) << lines;
  // Through the sync the guard is the budget + 4096: a whole budget runs.
  dsp1_sync(chip.c, 21477272);
  EXPECT_EQ(dsp1_instructions_executed(chip.c), 200u + 7600000u);
}

// With SNESHALCYN_DSP1_TIMING_TRACE=1 (its own process): a firmware that
// takes command $00's two input words and raises RQM at each stage.
TEST(Dsp1TraceEnv, RqmRisesAreTracedWithTheCommandsInputs) {
  const char* env = getenv("SNESHALCYN_DSP1_TIMING_TRACE");
  if (!env || env[0] != '1') GTEST_SKIP() << "runs with SNESHALCYN_DSP1_TIMING_TRACE=1";
  DspFirmware fw;
  DspOp take;
  // This source reads DR and raises RQM again, asking the host for the next word.
  take.src = kSrcDrRqm;
  fw.program[0] = dsp_ld(0x0400, kDstSr);  // 8-bit for the command byte
  fw.program[1] = dsp_ld(0x0080, kDstDr);
  fw.program[2] = dsp_jp(0x0BE, 2);        // wait for the host
  fw.program[3] = dsp_ld(0x0000, kDstSr);  // 16-bit words
  fw.program[4] = take.word();
  fw.program[5] = dsp_jp(0x0BE, 5);
  fw.program[6] = take.word();
  fw.program[7] = dsp_jp(0x0BE, 7);
  fw.program[8] = dsp_ld(0x2000, kDstDr);
  fw.program[9] = dsp_jp(0x100, 9);
  DspChip chip(fw);
  uint64_t clock = 0;
  testing::internal::CaptureStderr();
  dsp1_sync(chip.c, clock += 1000);
  dsp1_write(chip.c, 0, 0x00);
  dsp1_sync(chip.c, clock += 1000);
  dsp1_write(chip.c, 0, 0x00);
  // Low byte 0x00 and high byte 0x40 make the word 0x4000; RQM falls with this second byte and
  // releases the wait loop.
  dsp1_write(chip.c, 0, 0x40);
  dsp1_sync(chip.c, clock += 1000);
  dsp1_write(chip.c, 0, 0x00);
  dsp1_write(chip.c, 0, 0x40);
  dsp1_sync(chip.c, clock += 1000);
  const std::string lines = testing::internal::GetCapturedStderr();
  // Stage 0 comes before the host has written: instructions 0 and 1 run, and 1 raises RQM, hence 2
  // cycles. Stage 1 then covers instructions 2, 3 and 4.
  EXPECT_EQ(lines.find("[dsp1-timing] command=00 stage=0 dsp_cycles=2\n"), 0u) << lines;
  EXPECT_NE(lines.find("[dsp1-timing] command=00 stage=1 dsp_cycles=3\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[dsp1-timing] command=00 stage=3 dsp_cycles=2\n"), std::string::npos) << lines;
  // From the last input byte to the result: the wait at 7 falls through and 8 loads DR, so 2
  // cycles.
  EXPECT_NE(lines.find("[dsp1-compute] command=00 input=4000,4000 dsp_cycles=2\n"), std::string::npos) << lines;
  // Two of the data bytes are also 0x00, but they arrive in 16-bit transfers and do not count as
  // commands.
  EXPECT_EQ(dsp1_command_count(chip.c, 0x00), 1u);
}
