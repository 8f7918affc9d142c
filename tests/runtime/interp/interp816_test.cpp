// The 65816 interpreter on a flat 16 MiB test bus: cycle counts of every
// opcode in every width and mode, address forming and wrap rules, ALU and
// decimal arithmetic, widths and transfers, the stack, control flow,
// interrupts, wait/stop, block moves, word hooks, the save block and the
// BRK report, and the page map.
#include "runtime/interp/interp816.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/saveload.h"

namespace {

// A zero-filled 16 MiB memory plus a record of what the interpreter asked of it. Writes are always
// recorded and reads only while log is set, because a long run would otherwise pile up a fetch
// entry for each instruction byte. The struct owns mem through a raw pointer freed in the
// destructor, so pass it by reference or pointer; a copy would free the block twice.
struct TestBus {
  uint8_t* mem = (uint8_t*)calloc(1, 1u << 24);
  std::vector<std::pair<uint32_t, uint8_t>> writes;  // in order
  std::vector<uint32_t> reads;
  bool log = false;
  ~TestBus() { free(mem); }
};

// The log keeps the address exactly as the interpreter passed it, and the mask to 24 bits is
// applied just for the memory index. A test that compares addresses therefore sees what was really
// asked for.
uint8_t bus_read(void* user, uint32_t a) {
  TestBus* b = static_cast<TestBus*>(user);
  if (b->log) b->reads.push_back(a);
  return b->mem[a & 0xFFFFFF];
}
// Appends to writes without looking at log, so a test that counts writes has to clear the vector
// first or start from a fresh bus. Code placed with poke goes straight into mem and leaves no
// entry here.
void bus_write(void* user, uint32_t a, uint8_t v) {
  TestBus* b = static_cast<TestBus*>(user);
  b->writes.emplace_back(a, v);
  b->mem[a & 0xFFFFFF] = v;
}

// Gives each test its own bus and interpreter in one known state: native mode, 8-bit A and index
// registers, S=$1FF0 and PC=$00:8000, with BRK reports off. Tests set registers and flags directly
// in the record, place bytes with code or poke, and advance one instruction at a time with step.
class Interp816 : public ::testing::Test {
 protected:
  TestBus bus;
  Interp816State* s = nullptr;

  void SetUp() override {
    s = interp816_init(&bus, bus_read, bus_write);
    ASSERT_NE(s, nullptr);
    // interp816_init switches the BRK report on. It goes off here so that tests which execute BRK
    // print nothing and do not use up the report's per-process allowance.
    s->brkReport = 0;
    native(1, 1);
    s->regS = 0x1FF0;
    at(0x008000);
  }
  void TearDown() override { interp816_free(s); }

  // Writes the three mode flags directly and does not go through interp816_setFlags, so the high
  // bytes of X and Y are not trimmed when x is 1. A test that picks 8-bit index registers should
  // load values below $100 itself.
  void native(int m, int x) {
    s->flagE = 0;
    s->flagM = (uint8_t)m;
    s->flagX = (uint8_t)x;
  }
  // Sets up by hand the conditions that hold while E = 1: M and X are 1, S lies in page 1 and the
  // index high bytes are zero. With S=$1FF0 before, S becomes $01F0. Tests that need other index
  // or stack values assign them after this call, because it changes all three registers.
  void emulation() {
    s->flagE = 1;
    s->flagM = s->flagX = 1;
    s->regS = (uint16_t)(0x0100 | (s->regS & 0xFF));
    s->regX &= 0xFF;
    s->regY &= 0xFF;
  }
  void at(uint32_t pc24) {
    s->regPB = (uint8_t)(pc24 >> 16);
    s->regPC = (uint16_t)pc24;
  }
  uint32_t pc24() const { return (uint32_t)s->regPB << 16 | s->regPC; }
  // Stores consecutive bytes and wraps from $FFFFFF to $000000. It steps a flat 24-bit address, so
  // bytes poked at $01FFFF continue in bank $02 and not at $010000; tests of bank wrap poke the
  // two sides separately.
  void poke(uint32_t a, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) bus.mem[a++ & 0xFFFFFF] = v;
  }
  void poke16(uint32_t a, uint16_t v) { poke(a, {(uint8_t)v, (uint8_t)(v >> 8)}); }
  // Reads a little-endian word. The second address wraps at 24 bits, but the first is used as
  // given and must already be below $1000000.
  uint16_t peek16(uint32_t a) const { return (uint16_t)(bus.mem[a] | bus.mem[(a + 1) & 0xFFFFFF] << 8); }
  // Places code at the current PC.
  void code(std::initializer_list<uint8_t> bytes) { poke(pc24(), bytes); }
  // Executes one opcode, or one interrupt entry or idle step, and returns the cycles it took.
  int step() { return interp816_runOpcode(s); }
};

// ---------------------------------------------------------------------------
// Cycle counts of all 256 opcodes

// The opcode matrix as published for the W65C816S: mnemonic and mode.
const char* const kMatrix[256] = {
    "BRK s", "ORA (d,x)", "COP s", "ORA d,s", "TSB d", "ORA d", "ASL d", "ORA [d]",
    "PHP s", "ORA #", "ASL A", "PHD s", "TSB a", "ORA a", "ASL a", "ORA al",
    "BPL r", "ORA (d),y", "ORA (d)", "ORA (d,s),y", "TRB d", "ORA d,x", "ASL d,x", "ORA [d],y",
    "CLC i", "ORA a,y", "INC A", "TCS i", "TRB a", "ORA a,x", "ASL a,x", "ORA al,x",
    "JSR a", "AND (d,x)", "JSL al", "AND d,s", "BIT d", "AND d", "ROL d", "AND [d]",
    "PLP s", "AND #", "ROL A", "PLD s", "BIT a", "AND a", "ROL a", "AND al",
    "BMI r", "AND (d),y", "AND (d)", "AND (d,s),y", "BIT d,x", "AND d,x", "ROL d,x", "AND [d],y",
    "SEC i", "AND a,y", "DEC A", "TSC i", "BIT a,x", "AND a,x", "ROL a,x", "AND al,x",
    "RTI s", "EOR (d,x)", "WDM #8", "EOR d,s", "MVP xyc", "EOR d", "LSR d", "EOR [d]",
    "PHA s", "EOR #", "LSR A", "PHK s", "JMP a", "EOR a", "LSR a", "EOR al",
    "BVC r", "EOR (d),y", "EOR (d)", "EOR (d,s),y", "MVN xyc", "EOR d,x", "LSR d,x", "EOR [d],y",
    "CLI i", "EOR a,y", "PHY s", "TCD i", "JML al", "EOR a,x", "LSR a,x", "EOR al,x",
    "RTS s", "ADC (d,x)", "PER rl", "ADC d,s", "STZ d", "ADC d", "ROR d", "ADC [d]",
    "PLA s", "ADC #", "ROR A", "RTL s", "JMP (a)", "ADC a", "ROR a", "ADC al",
    "BVS r", "ADC (d),y", "ADC (d)", "ADC (d,s),y", "STZ d,x", "ADC d,x", "ROR d,x", "ADC [d],y",
    "SEI i", "ADC a,y", "PLY s", "TDC i", "JMP (a,x)", "ADC a,x", "ROR a,x", "ADC al,x",
    "BRA r", "STA (d,x)", "BRL rl", "STA d,s", "STY d", "STA d", "STX d", "STA [d]",
    "DEY i", "BIT #", "TXA i", "PHB s", "STY a", "STA a", "STX a", "STA al",
    "BCC r", "STA (d),y", "STA (d)", "STA (d,s),y", "STY d,x", "STA d,x", "STX d,y", "STA [d],y",
    "TYA i", "STA a,y", "TXS i", "TXY i", "STZ a", "STA a,x", "STZ a,x", "STA al,x",
    "LDY #", "LDA (d,x)", "LDX #", "LDA d,s", "LDY d", "LDA d", "LDX d", "LDA [d]",
    "TAY i", "LDA #", "TAX i", "PLB s", "LDY a", "LDA a", "LDX a", "LDA al",
    "BCS r", "LDA (d),y", "LDA (d)", "LDA (d,s),y", "LDY d,x", "LDA d,x", "LDX d,y", "LDA [d],y",
    "CLV i", "LDA a,y", "TSX i", "TYX i", "LDY a,x", "LDA a,x", "LDX a,y", "LDA al,x",
    "CPY #", "CMP (d,x)", "REP #8", "CMP d,s", "CPY d", "CMP d", "DEC d", "CMP [d]",
    "INY i", "CMP #", "DEX i", "WAI i", "CPY a", "CMP a", "DEC a", "CMP al",
    "BNE r", "CMP (d),y", "CMP (d)", "CMP (d,s),y", "PEI d", "CMP d,x", "DEC d,x", "CMP [d],y",
    "CLD i", "CMP a,y", "PHX s", "STP i", "JML [a]", "CMP a,x", "DEC a,x", "CMP al,x",
    "CPX #", "SBC (d,x)", "SEP #8", "SBC d,s", "CPX d", "SBC d", "INC d", "SBC [d]",
    "INX i", "SBC #", "NOP i", "XBA i", "CPX a", "SBC a", "INC a", "SBC al",
    "BEQ r", "SBC (d),y", "SBC (d)", "SBC (d,s),y", "PEA a", "SBC d,x", "INC d,x", "SBC [d],y",
    "SED i", "SBC a,y", "PLX s", "XCE i", "JSR (a,x)", "SBC a,x", "INC a,x", "SBC al,x",
};

struct OpInfo {
  std::string mne, mode;
};
// Splits a matrix entry at its first space, so "ORA (d,x)" becomes mnemonic "ORA" and mode
// "(d,x)". The helpers below match these strings exactly, so a changed spelling in the matrix
// would silently move an opcode to another rule.
OpInfo op_info(int op) {
  std::string t = kMatrix[op];
  size_t sp = t.find(' ');
  return {t.substr(0, sp), t.substr(sp + 1)};
}
// Compares whole strings, so "a,x" does not match "(a,x)" and "d" does not match "d,x".
bool among(const std::string& m, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (m == n) return true;
  return false;
}

// Cycles the rules predict for the sweep's set-up: no page crossings, all
// flags clear (so BPL/BVC/BCC/BNE are taken), memory full of $10.
int expected_cycles(int op, int m, int x, int e, bool dl) {
  OpInfo i = op_info(op);
  // The base count comes from the interpreter's own table. The sweep therefore checks that the
  // extras are added correctly on top of it; it does not check the table values independently.
  int c = cyclesPerOpcode[op];
  // Any mode with a 'd' goes through the direct page, except the stack-relative forms "d,s" and
  // "(d,s),y", where the letter stands for a displacement from S. Those must not pay the extra
  // cycle for a nonzero low byte of D.
  bool dp_mode = i.mode.find('d') != std::string::npos && i.mode.find(",s") == std::string::npos;
  if (dp_mode && dl) c++;
  bool read_m = among(i.mne, {"ORA", "AND", "EOR", "ADC", "LDA", "CMP", "SBC", "BIT"});
  bool write_m = among(i.mne, {"STA", "STZ"});
  bool read_x = among(i.mne, {"LDX", "LDY", "CPX", "CPY"});
  bool write_x = among(i.mne, {"STX", "STY"});
  // The "A" forms are left out because they work on the register and have no second memory byte to
  // pay for, whatever the width.
  bool rmw = among(i.mne, {"ASL", "ROL", "LSR", "ROR", "INC", "DEC", "TSB", "TRB"}) && i.mode != "A";
  if ((read_m || write_m) && !m) c++;
  if ((read_x || write_x) && !x) c++;
  // A 16-bit read-modify-write moves one more byte on the read and one more on the write, hence
  // two cycles where a plain load or store adds one.
  if (rmw && !m) c += 2;
  bool indexed_read = among(i.mode, {"a,x", "a,y", "(d),y"});
  // With 16-bit index registers these reads always pay the indexing cycle. With 8-bit ones they
  // pay just on a page crossing, which the sweep avoids: its operands give base $1010 and the
  // index is 1. Stores and read-modify-writes are not in this rule.
  if ((read_m || read_x) && indexed_read && !x) c++;
  if (among(i.mne, {"PHA", "PLA"}) && !m) c++;
  if (among(i.mne, {"PHX", "PLX", "PHY", "PLY"}) && !x) c++;
  // The sweep starts with N, V, C and Z at 0, so exactly these four conditional branches are taken
  // and pay one cycle. BRA is taken too, but its table value already includes that.
  if (among(i.mne, {"BPL", "BVC", "BCC", "BNE"})) c++;
  // These frames are one byte longer than their table count allows for: COP and RTI move four
  // bytes in either mode, while BRK pushes the bank byte in native mode only. BRK thus costs 7
  // cycles with E = 1 and 8 with E = 0.
  if (i.mne == "COP" || i.mne == "RTI" || (i.mne == "BRK" && !e)) c++;
  return c;
}

// Instruction length, or -1 for instructions that move PC themselves.
int expected_length(int op, int m, int x) {
  OpInfo i = op_info(op);
  // These opcodes load PC from a target, a vector or the stack, or may repeat in place, so a fixed
  // length says nothing about where PC ends. They must be filtered first, because the mode tests
  // below would give some of them a length.
  if (among(i.mne, {"BRK", "COP", "RTI", "RTS", "RTL", "JMP", "JML", "JSR", "JSL", "BRA", "BRL", "BPL", "BMI",
                    "BVC", "BVS", "BCC", "BCS", "BNE", "BEQ", "MVN", "MVP"}))
    return -1;
  const std::string& md = i.mode;
  if (md == "i" || md == "s" || md == "A") return 1;
  if (md == "#") {
    bool index = among(i.mne, {"LDX", "LDY", "CPX", "CPY"});
    // An immediate operand follows the width of the register it is for: LDX, LDY, CPX and CPY look
    // at X, the others at M. With m=0 and x=1, LDA # is 3 bytes long and LDX # is 2.
    return (index ? x : m) ? 2 : 3;
  }
  // Testing just the first character covers the indexed and indirect direct-page forms, such as
  // "d,x", "(d),y" and "[d],y". The absolute indirect modes also begin with a bracket but belong
  // to jumps, which have already returned -1.
  if (md == "#8" || md[0] == 'd' || md == "(d)" || md[0] == '(' || md[0] == '[' || md == "r") return 2;
  if (md == "al" || md == "al,x") return 4;
  return 3;  // a, a,x, a,y, rl
}

// Runs each of the 256 opcodes in five mode and width combinations, with the low byte of D zero
// and nonzero, and compares the cycles with expected_cycles. For opcodes that do not move PC
// themselves it also checks the length. Emulation appears in one combination because M and X
// cannot be 0 there.
TEST_F(Interp816, EveryOpcodeTakesTheTableCyclesPlusItsExtrasInEveryWidthAndMode) {
  // Filling memory with $10 makes each operand and pointer predictable: an absolute operand reads
  // $1010, an indirect pointer too, and a branch goes forward by $10 without leaving the page.
  memset(bus.mem, 0x10, 1u << 24);
  struct Config {
    int e, m, x;
  } configs[] = {{1, 1, 1}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}};
  int checked = 0;
  for (const Config& cf : configs) {
    for (int dl = 0; dl < 2; dl++) {
      for (int op = 0; op < 256; op++) {
        // A new record for each opcode keeps effects such as a stopped or waiting state, a mode
        // switch by XCE or a moved stack from reaching the next one. Zeroing it also leaves the
        // condition flags clear, the BRK report off and no hooks or page tables set.
        Interp816State st = {};
        st.user = &bus;
        st.readByte = bus_read;
        st.writeByte = bus_write;
        st.flagE = (uint8_t)cf.e;
        st.flagM = (uint8_t)cf.m;
        st.flagX = (uint8_t)cf.x;
        st.regS = cf.e ? 0x01F0 : 0x1FF0;
        st.regX = st.regY = 1;
        st.regA = 0x1010;
        st.regD = dl ? 0x0001 : 0x0000;
        st.regDB = 0x03;
        st.regPB = 0x02;
        st.regPC = 0x8000;
        bus.writes.clear();
        bus.mem[0x028000] = (uint8_t)op;
        int c = interp816_runOpcode(&st);
        std::string where = std::string(kMatrix[op]) + " e=" + std::to_string(cf.e) + " m=" +
                            std::to_string(cf.m) + " x=" + std::to_string(cf.x) + " dl=" + std::to_string(dl);
        EXPECT_EQ(c, expected_cycles(op, cf.m, cf.x, cf.e, dl)) << where;
        EXPECT_EQ(c, st.cycles) << where;
        int len = expected_length(op, cf.m, cf.x);
        if (len > 0) {
          EXPECT_EQ(st.regPC, 0x8000 + len) << where;
          EXPECT_EQ(st.regPB, 0x02) << where;
        }
        // Puts $10 back wherever the opcode wrote, which is far cheaper than refilling 16 MiB for
        // each of the 2560 runs. Without it a stored value could become a later opcode's pointer
        // and cause a page crossing that expected_cycles does not foresee.
        for (auto& w : bus.writes) bus.mem[w.first] = 0x10;
        checked++;
      }
    }
  }
  // 5 mode combinations times 2 values of D times 256 opcodes. The count guards against a loop
  // that silently covers less.
  EXPECT_EQ(checked, 2560);
}

// Covers the extras the sweep keeps out of its way. A read whose index carries into another page
// pays one cycle, while stores, read-modify-writes and [dp],Y cost the same either way. A nonzero
// low byte of D costs one cycle: LDA dp,X takes 5 with D=$FFF0 and 4 with D=$FF00.
TEST_F(Interp816, PageCrossingAndDirectPageExtrasFollowTheirRules) {
  struct Case {
    const char* what;
    int e, m, x;
    uint16_t d, xr, yr;
    std::vector<uint8_t> code;
    int cycles;
  } cases[] = {
      {"LDA $12,X D=$FFF0 native", 0, 1, 1, 0xFFF0, 0x20, 0, {0xB5, 0x12}, 5},
      {"LDA $12,X D=$FFF0 emulation", 1, 1, 1, 0xFFF0, 0x20, 0, {0xB5, 0x12}, 5},
      {"LDA $12,X D=$FF00", 0, 1, 1, 0xFF00, 0x20, 0, {0xB5, 0x12}, 4},
      {"LDA $10FF,X crosses", 0, 1, 1, 0, 1, 0, {0xBD, 0xFF, 0x10}, 5},
      {"LDA $1000,X same page", 0, 1, 1, 0, 1, 0, {0xBD, 0x00, 0x10}, 4},
      {"STA $10FF,X never pays the crossing", 0, 1, 1, 0, 1, 0, {0x9D, 0xFF, 0x10}, 5},
      {"LDA $FFFF,Y carries out of 16 bits", 0, 1, 1, 0, 0, 1, {0xB9, 0xFF, 0xFF}, 5},
      {"LDA $1000,X 16-bit index", 0, 1, 0, 0, 1, 0, {0xBD, 0x00, 0x10}, 5},
      {"ASL $10FF,X crossing costs nothing extra", 0, 1, 1, 0, 1, 0, {0x1E, 0xFF, 0x10}, 7},
      {"LDX $10FF,Y crosses", 0, 1, 1, 0, 0, 1, {0xBE, 0xFF, 0x10}, 5},
      {"LDA ($20),Y crosses", 0, 1, 1, 0, 0, 1, {0xB1, 0x20}, 6},
      {"STA ($20),Y crossing", 0, 1, 1, 0, 0, 1, {0x91, 0x20}, 6},
      {"LDA [$20],Y no crossing cycle", 0, 1, 1, 0, 0, 1, {0xB7, 0x20}, 6},
      {"INC $1234 16-bit", 0, 0, 1, 0, 0, 0, {0xEE, 0x34, 0x12}, 8},
      {"LDA #$1234 16-bit", 0, 0, 1, 0, 0, 0, {0xA9, 0x34, 0x12}, 3},
      {"CPX #$1234 16-bit", 0, 1, 0, 0, 0, 0, {0xE0, 0x34, 0x12}, 3},
      {"BIT #$1234 16-bit", 0, 0, 1, 0, 0, 0, {0x89, 0x34, 0x12}, 3},
      {"PEI ($20) D=$0101", 0, 1, 1, 0x0101, 0, 0, {0xD4, 0x20}, 7},
      {"BRA back across a page, emulation", 1, 1, 1, 0, 0, 0, {0x80, 0x80}, 3},
      {"BNE taken across a page, emulation", 1, 1, 1, 0, 0, 0, {0xD0, 0x80}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer ends in $FF, so Y=1 moves the access from $10FF to $1100 and forces a crossing
    // in the (dp),Y cases.
    poke16(0x000020, 0x10FF);  // pointer for the (dp) cases
    s->regD = c.d;
    if (c.e) {
      emulation();
    } else {
      native(c.m, c.x);
    }
    // The index registers are loaded after the mode is chosen, since emulation() masks them.
    s->regX = c.xr;
    s->regY = c.yr;
    // Z must be 0 for the BNE case to be taken. Its displacement $80 means -128, so it jumps from
    // $8002 to $7F82, in another page, and the expected count is still 3.
    s->flagZ = 0;
    s->regDB = 0;
    at(0x008000);
    for (size_t i = 0; i < c.code.size(); i++) bus.mem[0x8000 + i] = c.code[i];
    EXPECT_EQ(step(), c.cycles);
  }
}

// ---------------------------------------------------------------------------
// Address forming and wrap rules

TEST_F(Interp816, AddressModesReachTheDocumentedBytes) {
  // Each case names the two addresses a 16-bit load must read. For "(dp),Y carries into the next
  // bank" the pointer at $0010 is $FFF0 and DB is $7F, so adding Y=$20 to $7FFFF0 gives $800010.
  // For "(sr,S),Y" the pointer sits at $01F0+5, holds $FFF8, and with DB=$20 and Y=$10 leads to
  // $210008.
  struct Case {
    const char* what;
    int e;
    uint16_t d, s, xr, yr;
    uint8_t db;
    std::vector<std::pair<uint32_t, uint8_t>> setup;  // byte pokes
    std::vector<uint8_t> code;
    uint32_t lo, hi;  // where the 16-bit operand's bytes must come from
  } cases[] = {
      {"dp,X wraps in bank 0", 0, 0xFFF0, 0x1FF0, 0x20, 0, 0, {}, {0xB5, 0x12}, 0x000022, 0x000023},
      {"dp high byte wraps at $FFFF", 0, 0xFF00, 0x1FF0, 0, 0, 0x7E, {}, {0xA5, 0xFF}, 0x00FFFF, 0x000000},
      {"dp,X in emulation does not wrap in the page", 1, 0x0000, 0x01F0, 0x05, 0, 0, {}, {0xB5, 0xFF}, 0x000104,
       0x000105},
      {"(dp) uses DB, data carries into the next bank", 0, 0, 0x1FF0, 0, 0, 0x12, {{0x0010, 0xFF}, {0x0011, 0xFF}}, {0xB2, 0x10},
       0x12FFFF, 0x130000},
      {"(dp,X)", 0, 0, 0x1FF0, 0x05, 0, 0x12, {{0x0015, 0x56}, {0x0016, 0x34}}, {0xA1, 0x10}, 0x123456, 0x123457},
      {"(dp),Y carries into the next bank", 0, 0, 0x1FF0, 0, 0x20, 0x7F, {{0x0010, 0xF0}, {0x0011, 0xFF}}, {0xB1, 0x10},
       0x800010, 0x800011},
      {"(dp) pointer high byte wraps in bank 0", 0, 0xFF00, 0x1FF0, 0, 0, 0x01, {{0xFFFF, 0x34}, {0x0000, 0x56}}, {0xB2, 0xFF},
       0x015634, 0x015635},
      {"[dp]", 0, 0, 0x1FF0, 0, 0, 0, {{0x0010, 0x34}, {0x0011, 0x12}, {0x0012, 0x7E}}, {0xA7, 0x10}, 0x7E1234, 0x7E1235},
      {"[dp],Y carries into the next bank", 0, 0, 0x1FF0, 0, 0xFFFF, 0,
       {{0x0010, 0x34}, {0x0011, 0x12}, {0x0012, 0x7E}}, {0xB7, 0x10}, 0x7F1233, 0x7F1234},
      {"sr,S", 0, 0, 0x01F0, 0, 0, 0, {}, {0xA3, 0x05}, 0x0001F5, 0x0001F6},
      {"(sr,S),Y", 0, 0, 0x01F0, 0, 0x10, 0x20, {{0x01F5, 0xF8}, {0x01F6, 0xFF}}, {0xB3, 0x05}, 0x210008, 0x210009},
      {"abs uses DB, high byte in the next bank", 0, 0, 0x1FF0, 0, 0, 0x12, {}, {0xAD, 0xFF, 0xFF}, 0x12FFFF,
       0x130000},
      {"abs,X carries into the next bank", 0, 0, 0x1FF0, 0x10, 0, 0x12, {}, {0xBD, 0xF8, 0xFF}, 0x130008,
       0x130009},
      {"long high byte wraps at 24 bits", 0, 0, 0x1FF0, 0, 0, 0, {}, {0xAF, 0xFF, 0xFF, 0xFF}, 0xFFFFFF,
       0x000000},
      {"long,X wraps at 24 bits", 0, 0, 0x1FF0, 0x20, 0, 0, {}, {0xBF, 0xF0, 0xFF, 0xFF}, 0x000010, 0x000011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what earlier cases left, so that a load from a wrong address reads 0 and cannot pick
    // up an old $CD or $AB by chance.
    memset(bus.mem, 0, 1u << 24);
    for (auto& p : c.setup) bus.mem[p.first] = p.second;
    s->regD = c.d;
    // S is set before the mode because emulation() then keeps its low byte and forces page 1. The
    // index registers are set after it for the opposite reason: they would be trimmed.
    s->regS = c.s;
    if (c.e) {
      emulation();
    } else {
      native(0, 0);
    }
    s->regX = c.xr;
    s->regY = c.yr;
    s->regDB = c.db;
    at(0x008000);
    for (size_t i = 0; i < c.code.size(); i++) bus.mem[0x8000 + i] = c.code[i];
    // The two marker bytes differ, so A=$ABCD proves that both bytes came from the expected
    // addresses and in the right order.
    bus.mem[c.lo] = 0xCD;
    bus.mem[c.hi] = 0xAB;
    step();
    // A is 8 bits wide in emulation mode, so the load reads one byte and the case's hi address is
    // not exercised.
    if (c.e) {
      EXPECT_EQ(s->regA & 0xFF, 0xCD);
    } else {
      EXPECT_EQ(s->regA, 0xABCD);
    }
  }
}

// The order of the two byte writes matters to anything with side effects on the bus, such as
// hardware registers, so it is pinned here. STA writes $EF and then $BE. INC turns $BEEF into
// $BEF0 and writes $BE at $1235 before $F0 at $1234.
TEST_F(Interp816, StoresWriteLowThenHighAndReadModifyWriteHighFirst) {
  native(0, 1);
  s->regDB = 0;
  s->regA = 0xBEEF;
  code({0x8D, 0x34, 0x12});  // STA $1234
  step();
  ASSERT_EQ(bus.writes.size(), 2u);
  EXPECT_EQ(bus.writes[0], std::make_pair(0x001234u, (uint8_t)0xEF));
  EXPECT_EQ(bus.writes[1], std::make_pair(0x001235u, (uint8_t)0xBE));
  bus.writes.clear();
  // PC has moved on to $8003, and code places its bytes at the current PC, so this instruction
  // follows the store without a call to at.
  code({0xEE, 0x34, 0x12});  // INC $1234
  step();
  ASSERT_EQ(bus.writes.size(), 2u);
  EXPECT_EQ(bus.writes[0], std::make_pair(0x001235u, (uint8_t)0xBE));
  EXPECT_EQ(bus.writes[1], std::make_pair(0x001234u, (uint8_t)0xF0));
}

// Word hooks record what they were asked and serve from the same memory.
struct HookLog {
  TestBus* bus;
  std::vector<std::vector<uint32_t>> reads, writes;  // {lo, hi[, high_first]}
  // When false, the hooks still log the request but return false, which tells the interpreter to
  // do the access itself byte by byte.
  bool handle = true;
};
// Declared ahead because the hooks below need the log, while the struct that holds it is complete
// only further down. hooked_log hides that cast.
struct HookedBus;
HookLog* hooked_log(void* user);
bool hook_read(void* user, uint32_t lo, uint32_t hi, uint16_t* out) {
  HookLog* h = hooked_log(user);
  h->reads.push_back({lo, hi});
  if (!h->handle) return false;
  *out = (uint16_t)(h->bus->mem[lo] | h->bus->mem[hi] << 8);
  return true;
}
// Stores straight into the memory, so a write served here leaves no entry in the bus's own write
// list. That lets a test tell a hooked word from two byte writes. The high_first value is only
// recorded, as both bytes land together.
bool hook_write(void* user, uint32_t lo, uint32_t hi, uint16_t v, uint8_t high_first) {
  HookLog* h = hooked_log(user);
  h->writes.push_back({lo, hi, high_first});
  if (!h->handle) return false;
  h->bus->mem[lo] = (uint8_t)v;
  h->bus->mem[hi] = (uint8_t)(v >> 8);
  return true;
}

// The hooks' user pointer is the bus; the log lives beside it.
struct HookedBus {
  HookLog* log;
  TestBus bus;
};
HookLog* hooked_log(void* user) { return static_cast<HookedBus*>(user)->log; }
uint8_t hooked_read(void* user, uint32_t a) { return bus_read(&static_cast<HookedBus*>(user)->bus, a); }
void hooked_write(void* user, uint32_t a, uint8_t v) { bus_write(&static_cast<HookedBus*>(user)->bus, a, v); }

// Walks a short 16-bit program and checks after each step which accesses reached the hooks. Data
// words, direct-page pointers and interrupt vectors do; immediate operands, stack pushes and the
// reset vector do not. The last part turns the hooks down and checks the byte fallback.
TEST(Interp816Hooks, WordHooksServeDataPointersAndVectorsButNotFetchesOrStack) {
  HookedBus hb;
  HookLog log{&hb.bus, {}, {}, true};
  hb.log = &log;
  Interp816State st = {};
  st.user = &hb;
  st.readByte = hooked_read;
  st.writeByte = hooked_write;
  st.readWordHook = hook_read;
  st.writeWordHook = hook_write;
  st.regS = 0x1FF0;
  st.regPC = 0x8000;
  st.flagX = 1;
  uint8_t* mem = hb.bus.mem;
  // LDA #$1234 (fetch), LDA ($10) (pointer + data), INC $1234, STA $2000, PHA
  const uint8_t prog[] = {0xA9, 0x34, 0x12, 0xB2, 0x10, 0xEE, 0x34, 0x12, 0x8D, 0x00, 0x20, 0x48};
  memcpy(mem + 0x8000, prog, sizeof prog);
  mem[0x10] = 0x00;
  mem[0x11] = 0x30;
  interp816_runOpcode(&st);
  EXPECT_TRUE(log.reads.empty()) << "immediate operands are instruction fetches";
  interp816_runOpcode(&st);
  // Two hook calls for one instruction: first the pointer at $0010, which holds $3000, then the
  // data word it points to.
  ASSERT_EQ(log.reads.size(), 2u);
  EXPECT_EQ(log.reads[0], (std::vector<uint32_t>{0x000010, 0x000011}));
  EXPECT_EQ(log.reads[1], (std::vector<uint32_t>{0x003000, 0x003001}));
  interp816_runOpcode(&st);
  ASSERT_EQ(log.writes.size(), 1u);
  // The final 1 is the high_first argument. INC passes it because its write-back goes high byte
  // first; the plain store below passes 0.
  EXPECT_EQ(log.writes[0], (std::vector<uint32_t>{0x001234, 0x001235, 1}));
  interp816_runOpcode(&st);
  ASSERT_EQ(log.writes.size(), 2u);
  EXPECT_EQ(log.writes[1], (std::vector<uint32_t>{0x002000, 0x002001, 0}));
  size_t before = log.writes.size();
  hb.bus.writes.clear();
  interp816_runOpcode(&st);  // PHA, 16-bit: byte pushes only
  EXPECT_EQ(log.writes.size(), before);
  // The high byte goes to $1FF0 and the low byte to $1FEF, through the ordinary byte callback.
  ASSERT_EQ(hb.bus.writes.size(), 2u);
  EXPECT_EQ(hb.bus.writes[0].first, 0x001FF0u);
  EXPECT_EQ(hb.bus.writes[1].first, 0x001FEFu);

  // Vector through the hook; reset vector never through it.
  mem[0xFFEA] = 0x00;
  mem[0xFFEB] = 0x90;
  log.reads.clear();
  st.nmiPending = 1;
  interp816_runOpcode(&st);
  EXPECT_EQ(st.regPC, 0x9000);
  // The single entry also shows that the four bytes pushed on interrupt entry did not go through
  // the hooks.
  ASSERT_EQ(log.reads.size(), 1u);
  EXPECT_EQ(log.reads[0], (std::vector<uint32_t>{0x00FFEA, 0x00FFEB}));
  mem[0xFFFC] = 0x34;
  mem[0xFFFD] = 0x12;
  log.reads.clear();
  interp816_reset(&st);
  EXPECT_EQ(st.regPC, 0x1234);
  EXPECT_TRUE(log.reads.empty());

  // A declining hook falls back to byte accesses in the hook's order.
  log.handle = false;
  hb.bus.writes.clear();
  // The reset above left the interpreter in emulation mode with an 8-bit A. Both flags have to be
  // cleared again, or INC would touch one byte and show no order at all.
  st.flagE = 0;
  st.flagM = 0;
  st.regPC = 0x8005;  // INC $1234
  st.regPB = 0;
  interp816_runOpcode(&st);
  ASSERT_EQ(hb.bus.writes.size(), 2u);
  EXPECT_EQ(hb.bus.writes[0].first, 0x001235u);
  EXPECT_EQ(hb.bus.writes[1].first, 0x001234u);
}

// Pages mapped in place change nothing the program sees: the same registers,
// memory and cycles as the plain callback bus, with only the accesses to
// unmapped pages left on the callbacks, in the same order. Words straddling
// a mapped and an unmapped page fall back to bytes; runN is n single steps.
TEST(Interp816Pages, MappedPagesRunTheProgramAsTheCallbacksDo) {
  // Native, 16-bit: loads and stores in mapped page $7E:10 and unmapped page
  // $00:21, a word at $7E:10FF whose high byte lies in the unmapped page
  // $7E:11, INC on either kind, a pointer in the direct page, JSR/RTS
  // through the stack, a loop.
  const uint8_t prog[] = {
      0x18, 0xFB, 0xC2, 0x30,        // CLC XCE REP #$30
      0xA2, 0x10, 0x00,              // LDX #$0010
      0xAF, 0xFF, 0x10, 0x7E,        // loop: LDA $7E10FF (straddles)
      0x69, 0x01, 0x01,              // ADC #$0101
      0x8F, 0x00, 0x10, 0x7E,        // STA $7E1000 (mapped)
      0x8D, 0x18, 0x21,              // STA $2118 (unmapped)
      0xEE, 0x00, 0x21,              // INC $2100 (unmapped)
      0xB2, 0x20,                    // LDA ($20) -> $0300 (mapped)
      0x9F, 0xFE, 0x10, 0x7E,        // STA $7E10FE (mapped pair)
      0x20, 0x40, 0x80,              // JSR $8040
      0xCA, 0xD0, 0xE3,              // DEX BNE loop
      0xCB,                          // WAI
  };
  const uint8_t sub[] = {0xEE, 0x02, 0x03, 0x48, 0x68, 0x60};  // INC $0302 PHA PLA RTS
  // Both buses get identical contents, with a byte pattern in the data pages so that a misdirected
  // read shows up. Read logging is switched on here because the test compares the order of reads
  // as well as writes.
  auto load = [&](TestBus& b) {
    memcpy(b.mem + 0x8000, prog, sizeof prog);
    memcpy(b.mem + 0x8040, sub, sizeof sub);
    b.mem[0x20] = 0x00;
    b.mem[0x21] = 0x03;
    for (int i = 0; i < 256; i++) b.mem[0x7E1000 + i] = b.mem[0x7E1100 + i] = b.mem[0x300 + i] = (uint8_t)(i * 7);
    b.log = true;
  };
  // Starts in emulation mode, since the program itself switches to native with CLC and XCE. The
  // mapped run therefore has to handle the mode and width changes as well.
  auto start = [](Interp816State* st) {
    st->brkReport = 0;
    st->regS = 0x01F0;
    st->regPC = 0x8000;
    st->flagE = st->flagM = st->flagX = 1;
  };
  // More than the program needs: 4 set-up instructions, 16 passes of 14 instructions and the WAI
  // make 229. The remaining 171 steps are idle ones, so the comparison includes waiting as well.
  const int kSteps = 400;

  TestBus plain;
  load(plain);
  Interp816State* a = interp816_init(&plain, bus_read, bus_write);
  ASSERT_NE(a, nullptr);
  start(a);
  uint64_t plain_cycles = 0;
  for (int i = 0; i < kSteps; i++) plain_cycles += (uint64_t)interp816_runOpcode(a);

  TestBus mapped;
  load(mapped);
  // One entry for each 256-byte page of the 24-bit space, indexed by address >> 8. A null entry
  // sends accesses in that page to the callbacks.
  std::vector<const uint8_t*> rpages(65536, nullptr);
  std::vector<uint8_t*> wpages(65536, nullptr);
  const uint32_t pages[] = {0x0000, 0x0001, 0x0003, 0x0080, 0x7E10};  // direct page, stack, pointer data, code
  for (uint32_t pg : pages) rpages[pg] = wpages[pg] = mapped.mem + (pg << 8);
  Interp816State* b = interp816_init(&mapped, bus_read, bus_write);
  ASSERT_NE(b, nullptr);
  start(b);
  b->readPages = rpages.data();
  b->writePages = wpages.data();
  // Splitting the run in two checks that it can stop and resume with nothing lost. The first 200
  // steps end after 14 of the 16 passes, so the second call picks up in the middle of the loop.
  const uint64_t mapped_cycles = interp816_runN(b, kSteps / 2) + interp816_runN(b, kSteps / 2);

  EXPECT_EQ(mapped_cycles, plain_cycles);
  // Compares the saved part of the record in one go, which relies on it being one contiguous block
  // that starts at regA. The callbacks and page tables lie outside it and differ between the two
  // instances on purpose.
  EXPECT_EQ(0, memcmp(&a->regA, &b->regA, INTERP816_SAVE_BLOCK_SIZE));
  EXPECT_EQ(b->waiting, 1) << "the loop ran to its end";
  EXPECT_EQ(0, memcmp(plain.mem, mapped.mem, 1u << 24));
  auto unmapped = [&](uint32_t addr) {
    for (uint32_t pg : pages)
      if (((addr >> 8) & 0xFFFF) == pg) return false;
    return true;
  };
  // The plain run logs each access, so dropping those to mapped pages leaves the exact sequence
  // the mapped run should have sent to its callbacks. Comparing the lists checks order and values,
  // not just the number of calls.
  std::vector<uint32_t> want_reads;
  for (uint32_t r : plain.reads)
    if (unmapped(r)) want_reads.push_back(r);
  std::vector<std::pair<uint32_t, uint8_t>> want_writes;
  for (const auto& wr : plain.writes)
    if (unmapped(wr.first)) want_writes.push_back(wr);
  EXPECT_EQ(mapped.reads, want_reads);
  EXPECT_EQ(mapped.writes, want_writes);
  // Two empty lists would also compare equal. These checks make sure that unmapped accesses really
  // took place.
  EXPECT_FALSE(mapped.reads.empty());
  EXPECT_FALSE(mapped.writes.empty());
  interp816_free(a);
  interp816_free(b);
}

// ---------------------------------------------------------------------------
// Arithmetic

TEST_F(Interp816, AdcAndSbcInBinaryAndDecimalMode) {
  // In decimal mode V follows the sum before its top digit is corrected. For 58+46 with carry the
  // low digits give 5 and a carry, and the high digits give $A, so the intermediate value is $A5:
  // two positive operands with a negative sum set V, although the final result is $05 with carry
  // 1.
  struct Case {
    const char* what;
    bool sbc, wide, dec;
    uint16_t a, operand;
    int carry_in;
    uint16_t result;
    int c, v;
  } cases[] = {
      {"bin 7F+01", false, false, false, 0x7F, 0x01, 0, 0x80, 0, 1},
      {"bin FF+01", false, false, false, 0xFF, 0x01, 0, 0x00, 1, 0},
      {"bin 7FFF+1", false, true, false, 0x7FFF, 0x0001, 0, 0x8000, 0, 1},
      {"bin FFFF+1+C", false, true, false, 0xFFFF, 0x0001, 1, 0x0001, 1, 0},
      {"bin 00-01", true, false, false, 0x00, 0x01, 1, 0xFF, 0, 0},
      {"bin 80-01", true, false, false, 0x80, 0x01, 1, 0x7F, 1, 1},
      {"bin 8000-1", true, true, false, 0x8000, 0x0001, 1, 0x7FFF, 1, 1},
      {"dec 09+01", false, false, true, 0x09, 0x01, 0, 0x10, 0, 0},
      {"dec 99+01", false, false, true, 0x99, 0x01, 0, 0x00, 1, 0},
      {"dec 58+46+C", false, false, true, 0x58, 0x46, 1, 0x05, 1, 1},
      {"dec 50+50", false, false, true, 0x50, 0x50, 0, 0x00, 1, 1},
      {"dec 99+99", false, false, true, 0x99, 0x99, 0, 0x98, 1, 1},
      {"dec 10-01", true, false, true, 0x10, 0x01, 1, 0x09, 1, 0},
      {"dec 00-01", true, false, true, 0x00, 0x01, 1, 0x99, 0, 0},
      {"dec 46-12", true, false, true, 0x46, 0x12, 1, 0x34, 1, 0},
      {"dec 40-13 borrow in", true, false, true, 0x40, 0x13, 0, 0x26, 1, 0},
      {"dec 9999+0001", false, true, true, 0x9999, 0x0001, 0, 0x0000, 1, 0},
      {"dec 0999+0001", false, true, true, 0x0999, 0x0001, 0, 0x1000, 0, 0},
      {"dec 1234+4321", false, true, true, 0x1234, 0x4321, 0, 0x5555, 0, 0},
      {"dec 1000-0001", true, true, true, 0x1000, 0x0001, 1, 0x0999, 1, 0},
      {"dec 0000-0001", true, true, true, 0x0000, 0x0001, 1, 0x9999, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    native(c.wide ? 0 : 1, 1);
    // For 8-bit cases the hidden high byte of A gets a marker, $AB, which the operation must leave
    // alone.
    s->regA = c.wide ? c.a : (uint16_t)(0xAB00 | c.a);
    // For SBC the carry is an inverted borrow: 1 means nothing extra is taken off. That is why
    // decimal 40-13 with carry 0 gives 26, while 46-12 with carry 1 gives 34.
    s->flagC = (uint8_t)c.carry_in;
    s->flagD = c.dec;
    at(0x008000);
    uint8_t op = c.sbc ? 0xE9 : 0x69;
    if (c.wide) {
      code({op, (uint8_t)c.operand, (uint8_t)(c.operand >> 8)});
    } else {
      code({op, (uint8_t)c.operand});
    }
    step();
    if (c.wide) {
      EXPECT_EQ(s->regA, c.result);
      // N is the top bit of the final result at the current width, in decimal mode as well as in
      // binary.
      EXPECT_EQ(s->flagN, c.result >> 15);
    } else {
      EXPECT_EQ(s->regA, 0xAB00 | c.result) << "the high byte of A stays";
      EXPECT_EQ(s->flagN, c.result >> 7);
    }
    EXPECT_EQ(s->flagC, c.c);
    EXPECT_EQ(s->flagV, c.v);
    EXPECT_EQ(s->flagZ, c.result == 0);
  }
}

// Compares and BIT must change flags but not A, so each case also states the value of A
// afterwards. CMP works as a subtraction without borrow: $41 against $42 gives $FF, hence N=1, and
// C=0 because A is smaller.
TEST_F(Interp816, LogicCompareAndBitSetTheirFlags) {
  struct Case {
    const char* what;
    int m;
    uint16_t a;
    std::vector<uint8_t> code;
    uint16_t mem;  // 16-bit value at $0010
    uint16_t a_after;
    int n, v, z, c;  // -1: not checked
  } cases[] = {
      {"ORA", 1, 0x0F, {0x05, 0x10}, 0x80, 0x8F, 1, -1, 0, -1},
      {"AND to zero", 1, 0x0F, {0x25, 0x10}, 0xF0, 0x00, 0, -1, 1, -1},
      {"EOR 16", 0, 0xFFFF, {0x45, 0x10}, 0x7FFF, 0x8000, 1, -1, 0, -1},
      {"CMP equal", 1, 0x42, {0xC5, 0x10}, 0x42, 0x42, 0, -1, 1, 1},
      {"CMP less", 1, 0x41, {0xC5, 0x10}, 0x42, 0x41, 1, -1, 0, 0},
      {"CMP 16 greater", 0, 0x8000, {0xC5, 0x10}, 0x7FFF, 0x8000, 0, -1, 0, 1},
      {"BIT mem takes N V from memory", 1, 0x01, {0x24, 0x10}, 0xC0, 0x01, 1, 1, 1, -1},
      {"BIT mem 16", 0, 0x8000, {0x24, 0x10}, 0x4000, 0x8000, 0, 1, 1, -1},
      {"BIT # sets only Z", 1, 0x01, {0x89, 0xC0}, 0, 0x01, 0, 0, 1, -1},
      {"LDA 16", 0, 0, {0xA5, 0x10}, 0x8001, 0x8001, 1, -1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    native(c.m, 1);
    s->regA = c.a;
    s->regD = 0;
    // All four start at 0 so that a flag that is set must have been set by this instruction. This
    // is what gives the "BIT #" case its meaning: the operand $C0 would raise N and V in the
    // memory form, and the immediate form must leave both at 0.
    s->flagN = s->flagV = s->flagZ = s->flagC = 0;
    poke16(0x0010, c.mem);
    at(0x008000);
    for (size_t i = 0; i < c.code.size(); i++) bus.mem[0x8000 + i] = c.code[i];
    step();
    EXPECT_EQ(s->regA, c.a_after);
    if (c.n >= 0) {
      EXPECT_EQ(s->flagN, c.n);
    }
    if (c.v >= 0) {
      EXPECT_EQ(s->flagV, c.v);
    }
    if (c.z >= 0) {
      EXPECT_EQ(s->flagZ, c.z);
    }
    if (c.c >= 0) {
      EXPECT_EQ(s->flagC, c.c);
    }
  }
}

// Runs shifts, increments and bit set and clear on a direct-page operand at both widths. TSB and
// TRB take Z from A AND the old memory value, not from the result: with A=$0F and memory $F0 TSB
// stores $FF and still sets Z.
TEST_F(Interp816, ReadModifyWriteOperations) {
  struct Case {
    const char* what;
    uint8_t op;
    int m, c_in;
    uint16_t a, before, after;
    int c, n, z;  // -1: not checked
  } cases[] = {
      {"ASL", 0x06, 1, 0, 0, 0x81, 0x02, 1, 0, 0},
      {"ROL carry in", 0x26, 1, 1, 0, 0x40, 0x81, 0, 1, 0},
      {"LSR", 0x46, 1, 0, 0, 0x01, 0x00, 1, 0, 1},
      {"ROR carry in", 0x66, 1, 1, 0, 0x02, 0x81, 0, 1, 0},
      {"INC wraps", 0xE6, 1, 0, 0, 0xFF, 0x00, -1, 0, 1},
      {"DEC", 0xC6, 1, 0, 0, 0x00, 0xFF, -1, 1, 0},
      {"ASL 16", 0x06, 0, 0, 0, 0x8001, 0x0002, 1, 0, 0},
      {"ROR 16", 0x66, 0, 1, 0, 0x0001, 0x8000, 1, 1, 0},
      {"INC 16", 0xE6, 0, 0, 0, 0x00FF, 0x0100, -1, 0, 0},
      {"TSB sets bits, Z from A&mem", 0x04, 1, 0, 0x0F, 0xF0, 0xFF, -1, -1, 1},
      {"TRB clears bits", 0x14, 1, 0, 0x0F, 0xFF, 0xF0, -1, -1, 0},
      {"TSB 16", 0x04, 0, 0, 0x0101, 0x1000, 0x1101, -1, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    native(c.m, 1);
    s->regD = 0;
    s->regA = c.a;
    s->flagC = (uint8_t)c.c_in;
    poke16(0x0010, c.before);
    // An 8-bit operation that wrongly handled a word would change this neighbour, for example by
    // carrying INC $FF into it.
    if (c.m) bus.mem[0x11] = 0x77;  // untouched by 8-bit operations
    at(0x008000);
    code({c.op, 0x10});
    step();
    if (c.m) {
      EXPECT_EQ(bus.mem[0x10], c.after);
      EXPECT_EQ(bus.mem[0x11], 0x77);
    } else {
      EXPECT_EQ(peek16(0x10), c.after);
    }
    if (c.c >= 0) {
      EXPECT_EQ(s->flagC, c.c);
    }
    if (c.n >= 0) {
      EXPECT_EQ(s->flagN, c.n);
    }
    if (c.z >= 0) {
      EXPECT_EQ(s->flagZ, c.z);
    }
  }
  // Accumulator forms keep the hidden high byte at 8 bits.
  native(1, 1);
  s->regA = 0x1281;
  at(0x008000);
  code({0x0A});  // ASL A
  step();
  // Only the low byte shifts: $81 becomes $02 with its top bit in the carry, and $12 stays where
  // it is.
  EXPECT_EQ(s->regA, 0x1202);
  EXPECT_EQ(s->flagC, 1);
}

// ---------------------------------------------------------------------------
// Widths, transfers, flag loads

TEST_F(Interp816, TransfersCopyByDestinationWidth) {
  struct Case {
    const char* what;
    uint8_t op;
    int m, x;
    uint16_t a, xr, yr, sp, d;
    uint16_t a2, x2, y2, s2, d2;
    int n, z;  // -1 unchecked
  } cases[] = {
      {"TAX 8-bit index", 0xAA, 0, 1, 0x1280, 0, 0, 0x1FF0, 0, 0x1280, 0x0080, 0, 0x1FF0, 0, 1, 0},
      {"TAX 16-bit index from 8-bit A", 0xAA, 1, 0, 0x1280, 0, 0, 0x1FF0, 0, 0x1280, 0x1280, 0, 0x1FF0, 0, 0, 0},
      {"TXA 8-bit A keeps its high byte", 0x8A, 1, 0, 0xAB00, 0x1234, 0, 0x1FF0, 0, 0xAB34, 0x1234, 0, 0x1FF0, 0, 0,
       0},
      {"TYA 16-bit A from 8-bit Y", 0x98, 0, 1, 0xAB00, 0, 0x0080, 0x1FF0, 0, 0x0080, 0, 0x0080, 0x1FF0, 0, 0, 0},
      {"TSX 8-bit", 0xBA, 1, 1, 0, 0, 0, 0x1F00, 0, 0, 0x0000, 0, 0x1F00, 0, 0, 1},
      {"TXS full 16 bits, no flags", 0x9A, 1, 0, 0, 0x1234, 0, 0x1FF0, 0, 0, 0x1234, 0, 0x1234, 0, -1, -1},
      {"TCS", 0x1B, 1, 1, 0xBEEF, 0, 0, 0x1FF0, 0, 0xBEEF, 0, 0, 0xBEEF, 0, -1, -1},
      {"TSC 16-bit flags", 0x3B, 1, 1, 0, 0, 0, 0x8000, 0, 0x8000, 0, 0, 0x8000, 0, 1, 0},
      {"TCD", 0x5B, 1, 1, 0x0000, 0, 0, 0x1FF0, 0x1234, 0, 0, 0, 0x1FF0, 0x0000, 0, 1},
      {"TDC", 0x7B, 1, 1, 0, 0, 0, 0x1FF0, 0x8001, 0x8001, 0, 0, 0x1FF0, 0x8001, 1, 0},
      {"TXY", 0x9B, 1, 0, 0, 0x8000, 0, 0x1FF0, 0, 0, 0x8000, 0x8000, 0x1FF0, 0, 1, 0},
      {"TYX 8-bit", 0xBB, 1, 1, 0, 0, 0x0080, 0x1FF0, 0, 0, 0x0080, 0x0080, 0x1FF0, 0, 1, 0},
      {"XBA flags from the new low byte", 0xEB, 0, 1, 0x8000, 0, 0, 0x1FF0, 0, 0x0080, 0, 0, 0x1FF0, 0, 1, 0},
      {"INX 8-bit wraps", 0xE8, 1, 1, 0, 0xFF, 0, 0x1FF0, 0, 0, 0x00, 0, 0x1FF0, 0, 0, 1},
      {"DEY 16-bit", 0x88, 1, 0, 0, 0, 0x0000, 0x1FF0, 0, 0, 0, 0xFFFF, 0x1FF0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // native must come before the registers are loaded only for readability of the state; it
    // changes flags alone, so the values below stand as the case gives them.
    native(c.m, c.x);
    s->regA = c.a;
    s->regX = c.xr;
    s->regY = c.yr;
    s->regS = c.sp;
    s->regD = c.d;
    s->flagN = 0;
    s->flagZ = 0;
    at(0x008000);
    code({c.op});
    step();
    EXPECT_EQ(s->regA, c.a2);
    EXPECT_EQ(s->regX, c.x2);
    EXPECT_EQ(s->regY, c.y2);
    EXPECT_EQ(s->regS, c.s2);
    EXPECT_EQ(s->regD, c.d2);
    if (c.n >= 0) {
      EXPECT_EQ(s->flagN, c.n);
    }
    if (c.z >= 0) {
      EXPECT_EQ(s->flagZ, c.z);
    }
  }
}

// Checks the rules each way of loading the flags has to keep: setting X drops the index high
// bytes, and emulation mode holds M and X at 1. SEP, REP, XCE, PLP and interp816_setFlags are
// tried in turn.
TEST_F(Interp816, FlagLoadsKeepTheWidthAndEmulationRules) {
  // SEP #$10 in native mode drops the index high bytes.
  native(0, 0);
  s->regX = 0x1234;
  s->regY = 0xABCD;
  code({0xE2, 0x10});
  step();
  EXPECT_EQ(s->flagX, 1);
  EXPECT_EQ(s->regX, 0x34);
  EXPECT_EQ(s->regY, 0xCD);
  // REP #$30 in emulation mode cannot clear M and X.
  emulation();
  at(0x008000);
  code({0xC2, 0x30});
  step();
  EXPECT_EQ(s->flagM, 1);
  EXPECT_EQ(s->flagX, 1);
  // XCE into emulation pins S to page 1 and clears the index high bytes.
  native(0, 0);
  s->regS = 0x1FF0;
  s->regX = 0x1234;
  // XCE swaps C and E, so C=1 in native mode enters emulation and leaves the old E, 0, in C.
  s->flagC = 1;
  at(0x008000);
  code({0xFB});
  step();
  EXPECT_EQ(s->flagE, 1);
  EXPECT_EQ(s->flagC, 0);
  EXPECT_EQ(s->regS, 0x01F0);
  EXPECT_EQ(s->regX, 0x34);
  EXPECT_EQ(s->flagM, 1);
  // XCE back to native leaves M and X at 1.
  s->flagC = 0;
  at(0x008000);
  // No new code is placed: the XCE byte written above still lies at $8000 and runs a second time,
  // now with C=0 and E=1.
  step();
  EXPECT_EQ(s->flagE, 0);
  EXPECT_EQ(s->flagC, 1);
  EXPECT_EQ(s->flagM, 1);
  EXPECT_EQ(s->flagX, 1);
  // PLP in emulation: M = X = 1 whatever was pulled.
  emulation();
  s->regS = 0x01F0;
  // A pull increments S first, so with S=$01F0 the byte comes from $01F1. The value $C3 has bits 4
  // and 5 clear, and forcing M and X to 1 turns it into $F3.
  bus.mem[0x01F1] = 0xC3;
  at(0x008000);
  code({0x28});
  step();
  EXPECT_EQ(interp816_getFlags(s), 0xF3);
  // setFlags applies the same rules.
  native(0, 0);
  s->regX = 0x1234;
  interp816_setFlags(s, 0x10);
  EXPECT_EQ(s->regX, 0x34);
  EXPECT_EQ(interp816_getFlags(s), 0x10);
}

// ---------------------------------------------------------------------------
// Stack

TEST_F(Interp816, EmulationStackStaysInPageOne) {
  // TXS and TCS cannot move the stack out of page 1.
  emulation();
  s->regX = 0x00F0;
  code({0x9A});  // TXS
  step();
  EXPECT_EQ(s->regS, 0x01F0);
  s->regA = 0x12E0;
  at(0x008000);
  code({0x1B});  // TCS
  step();
  EXPECT_EQ(s->regS, 0x01E0);
  // At the bottom of the page a push stores at $0100 and S then wraps to $01FF instead of moving
  // down to $00FF.
  s->regS = 0x0100;
  at(0x008000);
  s->regA = 0x42;
  code({0x48});  // PHA
  step();
  EXPECT_EQ(bus.mem[0x000100], 0x42);
  EXPECT_EQ(s->regS, 0x01FF);
  // The long forms wrap the same way.
  s->regS = 0x0100;
  at(0x008000);
  code({0xF4, 0x34, 0x12});  // PEA $1234
  step();
  // The two bytes of one push end up at opposite ends of page 1: the high byte at $0100 and, after
  // the wrap, the low byte at $01FF.
  EXPECT_EQ(bus.mem[0x000100], 0x12);
  EXPECT_EQ(bus.mem[0x0001FF], 0x34);
  EXPECT_EQ(s->regS, 0x01FE);
  s->regS = 0x01FF;
  at(0x008000);
  code({0x2B});  // PLD pulls across the wrap
  bus.mem[0x000100] = 0xCD;
  bus.mem[0x000101] = 0xAB;
  step();
  EXPECT_EQ(s->regD, 0xABCD);
  // Starting from $01FF, the first increment wraps to $0100 for the low byte and the second
  // reaches $0101 for the high byte.
  EXPECT_EQ(s->regS, 0x0101);
}

// Pushes five registers of different widths and then pulls the same bytes back through other
// instructions, so a wrong width or byte order shows as a shifted value. D, DB and PB have fixed
// sizes, while A and X follow M and X.
TEST_F(Interp816, PushesAndPullsByWidth) {
  native(0, 0);
  s->regS = 0x1FF0;
  s->regA = 0x1234;
  s->regX = 0x5678;
  s->regD = 0x9ABC;
  s->regDB = 0x7E;
  s->regPB = 0x00;
  // PHA PHX PHD PHB PHK PLA(16) PLB PLD PLX
  const uint8_t prog[] = {0x48, 0xDA, 0x0B, 0x8B, 0x4B, 0x68, 0xAB, 0x2B, 0xFA};
  memcpy(bus.mem + 0x8000, prog, sizeof prog);
  for (int i = 0; i < 5; i++) step();
  // Three words for A, X and D and one byte each for DB and PB make 8 bytes.
  EXPECT_EQ(s->regS, 0x1FF0 - 8);
  EXPECT_EQ(peek16(0x1FEF), 0x1234);
  EXPECT_EQ(peek16(0x1FED), 0x5678);
  EXPECT_EQ(peek16(0x1FEB), 0x9ABC);
  EXPECT_EQ(bus.mem[0x1FEA], 0x7E);
  EXPECT_EQ(bus.mem[0x1FE9], 0x00);
  step();  // PLA: PB byte and DB byte
  // The 16-bit pull takes the last two single-byte pushes together: PB=$00 becomes the low byte
  // and DB=$7E the high byte.
  EXPECT_EQ(s->regA, 0x7E00);
  s->regS = 0x1FEA;
  step();  // PLB
  // The next byte up is $1FEB, the low half of the pushed D value $9ABC. Its top bit is set, so
  // PLB raises N.
  EXPECT_EQ(s->regDB, 0xBC);
  EXPECT_EQ(s->flagN, 1);
  step();  // PLD
  // This word is made of two different pushes: $9A, the high byte of D, at $1FEC and $78, the low
  // byte of X, at $1FED.
  EXPECT_EQ(s->regD, 0x789A);
  s->flagX = 1;
  s->regS = 0x1FEF;
  step();  // PLX 8-bit
  EXPECT_EQ(s->regX, 0x12);
}

// All three push a 16-bit value even though A and the index registers are 8 bits wide here. PEA
// pushes its operand, PEI the word stored at direct page $20, and PER the address of the next
// instruction plus its operand: $8008 + $10 = $8018.
TEST_F(Interp816, PeaPeiAndPer) {
  native(1, 1);
  s->regS = 0x1FF0;
  s->regD = 0;
  poke16(0x0020, 0xBEEF);
  // PEA $1234; PEI ($20); PER +$0010
  const uint8_t prog[] = {0xF4, 0x34, 0x12, 0xD4, 0x20, 0x62, 0x10, 0x00};
  memcpy(bus.mem + 0x8000, prog, sizeof prog);
  step();
  step();
  step();
  EXPECT_EQ(peek16(0x1FEF), 0x1234);
  EXPECT_EQ(peek16(0x1FED), 0xBEEF);
  EXPECT_EQ(peek16(0x1FEB), 0x8008 + 0x10);
  EXPECT_EQ(s->regS, 0x1FEA);
}

// The rule adds to the normal PEA and does not replace it: the operand is still pushed and Y
// becomes 0 as well. The second half uses a value one higher to show that the whole 16-bit operand
// has to match.
TEST_F(Interp816, PeaOfTheGamesTrampolineOperandClearsY) {
  native(1, 0);
  s->regY = 0x1234;
  code({0xF4, 0xAE, 0xC2});  // PEA $C2AE
  step();
  EXPECT_EQ(s->regY, 0);
  EXPECT_EQ(peek16(0x1FEF), 0xC2AE);
  s->regY = 0x1234;
  at(0x008000);
  code({0xF4, 0xAF, 0xC2});  // PEA $C2AF
  step();
  EXPECT_EQ(s->regY, 0x1234);
}

// ---------------------------------------------------------------------------
// Control flow

TEST_F(Interp816, CallsAndReturns) {
  native(1, 1);
  s->regS = 0x1FF0;
  at(0x018000);
  code({0x20, 0x00, 0x90});  // JSR $9000
  step();
  EXPECT_EQ(pc24(), 0x019000u);
  EXPECT_EQ(peek16(0x1FEF), 0x8002);
  poke(0x019000, {0x60});  // RTS
  step();
  EXPECT_EQ(pc24(), 0x018003u);

  at(0x018000);
  code({0x22, 0x56, 0x34, 0x12});  // JSL $123456
  step();
  EXPECT_EQ(pc24(), 0x123456u);
  EXPECT_EQ(bus.mem[0x1FF0], 0x01);
  EXPECT_EQ(peek16(0x1FEE), 0x8003);
  poke(0x123456, {0x6B});  // RTL
  step();
  EXPECT_EQ(pc24(), 0x018004u);
  EXPECT_EQ(s->regS, 0x1FF0);

  // JMP (a) reads its pointer in bank 0; JMP (a,X) and JSR (a,X) in bank PB.
  poke16(0x001000, 0x4321);
  // X is 4 below, so JMP (a,X) and JSR (a,X) must find their pointer at $1004 in bank $01, the
  // program bank. JMP (a) reads $1000 in bank $00, and the different values show which bank was
  // used.
  poke16(0x011004, 0x8765);
  at(0x018000);
  code({0x6C, 0x00, 0x10});
  step();
  EXPECT_EQ(pc24(), 0x014321u);
  s->regX = 4;
  at(0x018000);
  code({0x7C, 0x00, 0x10});
  step();
  EXPECT_EQ(pc24(), 0x018765u);
  at(0x018000);
  code({0xFC, 0x00, 0x10});
  step();
  EXPECT_EQ(pc24(), 0x018765u);
  EXPECT_EQ(peek16(0x1FEF), 0x8002);
  // JMP (a,X) pointer wraps inside bank PB.
  poke(0x01FFFF, {0x11});
  poke(0x010000, {0x22});
  // $FF00 plus $FF is $FFFF, so the pointer's low byte is the last byte of bank $01 and its high
  // byte must come from $01:0000, giving $2211. A carry into the next bank would read $02:0000
  // instead.
  s->regX = 0xFF;
  at(0x018000);
  code({0x7C, 0x00, 0xFF});
  step();
  EXPECT_EQ(pc24(), 0x012211u);
  // JML [a]: three bytes in bank 0.
  poke(0x002000, {0x00, 0x80, 0x7E});
  at(0x018000);
  code({0xDC, 0x00, 0x20});
  step();
  EXPECT_EQ(pc24(), 0x7E8000u);
  // JML al
  at(0x018000);
  code({0x5C, 0x00, 0xC0, 0x05});
  step();
  EXPECT_EQ(pc24(), 0x05C000u);
}

// The displacement counts from the address after the operand, and the sum is kept to 16 bits, so
// PB never changes. BRL from $01:8000 adds $7FFD to $8003, which overflows to $0000 in the same
// bank.
TEST_F(Interp816, BranchesStayInTheProgramBank) {
  native(1, 1);
  at(0x01FFFE);
  s->flagZ = 1;
  code({0xF0, 0x10});  // BEQ +$10 from $0000 after the operand
  // A taken branch costs 3 cycles and an untaken one 2, even here, where the two instruction bytes
  // end the bank and the target lies past the wrap.
  EXPECT_EQ(step(), 3);
  EXPECT_EQ(pc24(), 0x010010u);
  at(0x018000);
  s->flagZ = 0;
  code({0xF0, 0x10});  // not taken
  EXPECT_EQ(step(), 2);
  EXPECT_EQ(pc24(), 0x018002u);
  at(0x018000);
  code({0x82, 0xFD, 0x7F});  // BRL +$7FFD
  EXPECT_EQ(step(), 4);
  EXPECT_EQ(pc24(), 0x010000u);
  at(0x018000);
  code({0x80, 0xFE});  // BRA to itself
  EXPECT_EQ(step(), 3);
  EXPECT_EQ(pc24(), 0x018000u);
}

// ---------------------------------------------------------------------------
// Interrupts, BRK, COP, WAI, STP

TEST_F(Interp816, ResetStartsInEmulationModeFromTheResetVector) {
  poke16(0x00FFFC, 0x8123);
  // Dirty values for A and both run-state flags, so the checks below show that reset clears them
  // and are not just reading the state after init.
  s->regA = 0x1234;
  s->stopped = 1;
  s->waiting = 1;
  interp816_reset(s);
  EXPECT_EQ(s->regPC, 0x8123);
  EXPECT_EQ(s->regS, 0x0100);
  EXPECT_EQ(s->regA, 0);
  EXPECT_EQ(interp816_getFlags(s), 0x34);
  EXPECT_EQ(s->flagE, 1);
  EXPECT_EQ(s->stopped, 0);
  EXPECT_EQ(s->waiting, 0);
  poke(0x008123, {0xA9, 0x77});  // LDA #$77 is the first instruction
  // Reset only loads PC from the vector. The very next step already executes the instruction there
  // and does not spend a step on reset itself.
  step();
  EXPECT_EQ(s->regA, 0x77);
}

// Runs the same sequence in both modes: NMI entry, RTI back, then IRQ entry. Frame, vectors and
// cycles must not depend on E here. The emulation vectors hold an address that no check expects,
// so using one of them fails at once.
TEST_F(Interp816, NmiAndIrqUseTheNativeFrameAndVectorsInBothModes) {
  poke16(0x00FFEA, 0x9000);  // NMI
  poke16(0x00FFEE, 0xA000);  // IRQ
  poke16(0x00FFFA, 0xDEAD);  // emulation vectors, never used for interrupts
  poke16(0x00FFFE, 0xDEAD);
  for (int e = 0; e < 2; e++) {
    SCOPED_TRACE(e ? "emulation" : "native");
    if (e) {
      emulation();
      // So low in page 1 that the four-byte frame has to wrap: PB goes to $0101, the PC bytes to
      // $0100 and $01FF, and P to $01FE.
      s->regS = 0x0101;
    } else {
      native(0, 0);
      s->regS = 0x1FF0;
    }
    uint16_t sp = s->regS;
    at(0x128765);
    s->flagD = 1;
    s->flagC = 1;
    uint8_t p = interp816_getFlags(s);
    s->nmiPending = 1;
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(pc24(), 0x009000u);
    EXPECT_EQ(s->nmiPending, 0);
    EXPECT_EQ(s->flagI, 1);
    EXPECT_EQ(s->flagD, 0);
    auto stack_at = [&](int k) {
      uint16_t a = (uint16_t)(sp - k);
      // Follows the same wrap as the stack itself, so the four checks below work unchanged in
      // either mode.
      if (e) a = (uint16_t)(0x0100 | (a & 0xFF));
      return bus.mem[a];
    };
    EXPECT_EQ(stack_at(0), 0x12);  // PB
    EXPECT_EQ(stack_at(1), 0x87);
    EXPECT_EQ(stack_at(2), 0x65);
    EXPECT_EQ(stack_at(3), p);
    // RTI pulls the same four bytes.
    poke(0x009000, {0x40});
    EXPECT_EQ(step(), 7);
    EXPECT_EQ(pc24(), 0x128765u);
    EXPECT_EQ(s->regS, sp);
    EXPECT_EQ(s->flagD, 1);
    // IRQ with I clear.
    s->flagI = 0;
    s->irqPending = 1;
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(pc24(), 0x00A000u);
    EXPECT_EQ(s->irqPending, 0);
  }
}

// A masked IRQ is not lost, it stays pending while the program goes on. When NMI and an unmasked
// IRQ are both waiting, one step serves NMI and leaves the IRQ request for later.
TEST_F(Interp816, MaskedIrqStaysPendingAndNmiWinsOverIrq) {
  poke16(0x00FFEA, 0x9000);
  poke16(0x00FFEE, 0xA000);
  s->flagI = 1;
  s->irqPending = 1;
  code({0xEA});
  EXPECT_EQ(step(), 2);  // the NOP runs
  EXPECT_EQ(s->irqPending, 1);
  EXPECT_EQ(s->regPC, 0x8001);
  s->nmiPending = 1;
  s->flagI = 0;
  step();
  EXPECT_EQ(s->regPC, 0x9000);  // NMI first, even with an IRQ waiting
  EXPECT_EQ(s->irqPending, 1);
}

// A waiting processor costs one cycle per step until a request arrives, which a frame loop can
// count on to make progress. A stopped one also returns 1 per step but ignores requests; here
// reset is what brings it back.
TEST_F(Interp816, WaitAndStop) {
  poke16(0x00FFEA, 0x9000);
  // WAI: idle steps return 1 and do nothing until a request arrives.
  code({0xCB, 0xEA});
  step();
  EXPECT_EQ(s->waiting, 1);
  uint16_t sp = s->regS;
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(s->regPC, 0x8001);
  // With I = 1 an IRQ request ends the wait without entering the handler.
  s->flagI = 1;
  s->irqPending = 1;
  // The masked request wakes the processor without pushing a frame: the same step already runs the
  // NOP, and the unchanged S proves that no entry took place.
  EXPECT_EQ(step(), 2);  // the NOP after WAI
  EXPECT_EQ(s->regPC, 0x8002);
  EXPECT_EQ(s->regS, sp);
  EXPECT_EQ(s->waiting, 0);
  EXPECT_EQ(s->irqPending, 1);
  s->irqPending = 0;
  // NMI ends a wait through the handler.
  at(0x008000);
  step();
  s->nmiPending = 1;
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(s->regPC, 0x9000);
  EXPECT_EQ(s->waiting, 0);
  // STP: every step returns 1 and changes nothing, interrupts included.
  at(0x008000);
  code({0xDB});
  step();
  // Requested after the stop, so the check that it is still pending shows that a stopped processor
  // does not even consume the request.
  s->nmiPending = 1;
  uint16_t a = s->regA;
  for (int i = 0; i < 3; i++) EXPECT_EQ(step(), 1);
  EXPECT_EQ(s->regPC, 0x8001);
  EXPECT_EQ(s->regA, a);
  EXPECT_EQ(s->nmiPending, 1);
  poke16(0x00FFFC, 0x8000);
  interp816_reset(s);
  EXPECT_EQ(s->stopped, 0);
  // 3 is the cost of STP itself. Had the NMI survived the reset, this step would have been an
  // interrupt entry of 8 cycles.
  EXPECT_EQ(step(), 3);  // reset dropped the NMI request as well: the STP itself runs again
  EXPECT_EQ(s->stopped, 1);
}

// BRK has two frames and COP one. Both instructions skip a signature byte, so the pushed return
// address is $8002 for an opcode at $8000. The three handlers lie at different addresses, so PC
// afterwards tells which vector was read.
TEST_F(Interp816, BrkAndCopFrames) {
  poke16(0x00FFE6, 0x9100);  // native BRK
  poke16(0x00FFFE, 0x9200);  // emulation BRK
  poke16(0x00FFE4, 0x9300);  // COP
  // Native BRK: four bytes, P with bit 4 from X (E = 0), 8 cycles.
  native(0, 1);
  s->regS = 0x1FF0;
  at(0x058000);
  code({0x00, 0xAA});
  uint8_t p = interp816_getFlags(s);
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(pc24(), 0x009100u);
  EXPECT_EQ(bus.mem[0x1FF0], 0x05);
  EXPECT_EQ(peek16(0x1FEE), 0x8002);
  EXPECT_EQ(bus.mem[0x1FED], p);
  EXPECT_EQ(s->flagI, 1);
  EXPECT_EQ(s->regS, 0x1FEC);
  // Emulation BRK: three bytes, bit 4 set, vector $FFFE, 7 cycles.
  emulation();
  s->regS = 0x01F0;
  s->flagD = 1;
  at(0x008000);
  code({0x00, 0xAA});
  EXPECT_EQ(step(), 7);
  EXPECT_EQ(pc24(), 0x009200u);
  EXPECT_EQ(peek16(0x01EF), 0x8002);
  EXPECT_EQ(bus.mem[0x01EE] & 0x10, 0x10);
  // The pushed copy keeps D=1 while the live flag is cleared on entry, which the next check
  // confirms.
  EXPECT_EQ(bus.mem[0x01EE] & 0x08, 0x08);
  EXPECT_EQ(s->flagD, 0);
  EXPECT_EQ(s->regS, 0x01ED);
  // COP in emulation mode still pushes PB: four bytes, 8 cycles.
  s->regS = 0x01F0;
  at(0x038000);
  code({0x02, 0xAA});
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(pc24(), 0x009300u);
  EXPECT_EQ(bus.mem[0x01F0], 0x03);
  EXPECT_EQ(s->regS, 0x01EC);
}

// The cap counts for the whole process, so the test means something only as
// the one test of its process, which is how ctest runs every test; in a
// whole-binary run it is skipped.
TEST_F(Interp816, BrkReportIsWordedAndCappedAtEightPerProcess) {
  if (testing::UnitTest::GetInstance()->test_to_run_count() != 1) GTEST_SKIP() << "runs as its own process";
  // The handler address is the BRK itself, so each step of the loop runs another BRK without
  // further set-up.
  poke16(0x00FFE6, 0x8000);
  s->brkReport = 1;
  native(1, 0);
  s->regS = 0x1FF0;
  poke(0x008000, {0x00, 0x00});  // BRK vectors back onto itself
  testing::internal::CaptureStderr();
  for (int i = 0; i < 10; i++) {
    // Each BRK pushes four bytes. Setting S again keeps the stack, and the sp value in the report,
    // the same for every pass.
    s->regS = 0x1FF0;
    step();
  }
  interp816_set_brk_hook_enabled(nullptr, 0);  // ignored
  std::string err = testing::internal::GetCapturedStderr();
  const std::string first =
      "[brk] architectural BRK at $00:8000 (m=1 x=0 e=0 sp=$1FF0) -- vectoring; a guest that reaches BRK is off "
      "the rails\n";
  EXPECT_EQ(err.substr(0, first.size()), first);
  size_t lines = 0;
  for (char ch : err) lines += ch == '\n';
  // Ten BRKs ran and eight lines came out, so the last two were executed without a report.
  EXPECT_EQ(lines, 8u);
  // Switched off, an instance reports nothing.
  interp816_set_brk_hook_enabled(s, 0);
  EXPECT_EQ(s->brkReport, 0);
}

// ---------------------------------------------------------------------------
// Block moves

TEST_F(Interp816, BlockMovesOneBytePerStep) {
  native(0, 0);
  poke(0x120100, {0xA1, 0xA2, 0xA3});
  s->regA = 2;  // three bytes
  s->regX = 0x0100;
  s->regY = 0x0200;
  // In the encoding the destination bank comes first and the source bank second, the reverse of
  // how the move is usually written.
  code({0x54, 0x34, 0x12});  // MVN $12 -> $34
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(step(), 7);
    EXPECT_EQ(s->regPC, i < 2 ? 0x8000 : 0x8003);
  }
  // The move leaves DB set to the destination bank, which the data accesses of the following code
  // then use.
  EXPECT_EQ(s->regDB, 0x34);
  EXPECT_EQ(s->regA, 0xFFFF);
  EXPECT_EQ(s->regX, 0x0103);
  EXPECT_EQ(s->regY, 0x0203);
  EXPECT_EQ(bus.mem[0x340200], 0xA1);
  EXPECT_EQ(bus.mem[0x340202], 0xA3);
  // MVP walks down; 8-bit index registers wrap at 8 bits.
  native(1, 1);
  s->regA = 0;  // one byte, no repeat
  s->regX = 0x00;
  s->regY = 0x00;
  at(0x008000);
  code({0x44, 0x56, 0x12});
  poke(0x120000, {0x5A});
  step();
  EXPECT_EQ(s->regPC, 0x8003);
  // The count is the full 16-bit A even with M = 1: from 0 it goes to $FFFF and not to $00FF.
  EXPECT_EQ(s->regA, 0xFFFF);
  EXPECT_EQ(s->regX, 0xFF);
  EXPECT_EQ(s->regY, 0xFF);
  EXPECT_EQ(bus.mem[0x560000], 0x5A);
}

// ---------------------------------------------------------------------------
// Save block

TEST_F(Interp816, SaveBlockRoundTripsTwentyEightBytes) {
  s->regA = 0x1122;
  s->regX = 0x3344;
  s->regY = 0x5566;
  s->regS = 0x7788;
  s->regPC = 0x99AA;
  s->regD = 0xBBCC;
  s->regPB = 0xDD;
  s->regDB = 0xEE;
  s->flagC = 1;
  s->flagN = 1;
  s->flagE = 0;
  s->irqPending = 1;
  s->stopped = 1;
  s->brkReport = 1;
  // Nonzero so that the check after loading can show that the cycle count is not part of the
  // block: the loading instance still has 0.
  s->cycles = 9;

  // With no buffer the handler only advances its position, which yields the size of the block.
  SaveLoadHandler measure = saveload_memory_save(nullptr, 0);
  interp816_saveload(s, &measure);
  EXPECT_EQ(measure.pos, 28u);

  uint8_t buf[28] = {};
  SaveLoadHandler save = saveload_memory_save(buf, sizeof buf);
  interp816_saveload(s, &save);
  ASSERT_FALSE(save.failed);
  const uint8_t want[28] = {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77, 0xAA, 0x99, 0xCC, 0xBB, 0xDD, 0xEE,
                            1,    0,    0,    1,    0,    0,    1,    1,    0,    1,    0,    0,    1,    1};
  EXPECT_EQ(memcmp(buf, want, 28), 0);

  TestBus other;
  Interp816State* t = interp816_init(&other, bus_read, bus_write);
  SaveLoadHandler load = saveload_memory_load(buf, sizeof buf);
  interp816_saveload(t, &load);
  ASSERT_FALSE(load.failed);
  EXPECT_EQ(memcmp(&t->regA, &s->regA, 28), 0);
  EXPECT_EQ(t->readByte, bus_read) << "callbacks are not part of the block";
  EXPECT_EQ(t->cycles, 0);
  // A short stream fails and leaves the record alone.
  Interp816State* u = interp816_init(&other, bus_read, bus_write);
  // One byte less than the block needs.
  SaveLoadHandler shortload = saveload_memory_load(buf, 27);
  interp816_saveload(u, &shortload);
  EXPECT_TRUE(shortload.failed);
  EXPECT_EQ(u->regA, 0);
  // A damaged block loads with its flag and run-state bytes as 0 or 1.
  uint8_t bad[28];
  memcpy(bad, want, 28);
  bad[14] = 7;     // C
  bad[19] = 0x80;  // D
  bad[22] = 2;     // E
  bad[27] = 0xFF;  // BRK report switch
  SaveLoadHandler badload = saveload_memory_load(bad, sizeof bad);
  interp816_saveload(u, &badload);
  ASSERT_FALSE(badload.failed);
  EXPECT_EQ(u->flagC, 1);
  EXPECT_EQ(u->flagD, 1);
  EXPECT_EQ(u->flagE, 1);
  EXPECT_EQ(u->brkReport, 1);
  // $B9 is N, M, X, D and C. The damaged C and D bytes have therefore become plain ones; used
  // unchanged, values such as 7 or $80 would spill into other bits of P.
  EXPECT_EQ(interp816_getFlags(u), 0xB9);
  interp816_free(u);
  interp816_free(t);
}

// A second instance on the same bus is used because SetUp has already changed the fixture's own
// one, including its report switch.
TEST_F(Interp816, InitGivesAZeroedRecordWithTheReportOn) {
  Interp816State* t = interp816_init(&bus, bus_read, bus_write);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->user, &bus);
  EXPECT_EQ(t->brkReport, 1);
  EXPECT_EQ(t->readWordHook, nullptr);
  EXPECT_EQ(t->writeWordHook, nullptr);
  // OR-ing the fields gives 0 only if each of them is 0, so one check covers them all.
  EXPECT_EQ(t->regPC | t->regS | t->flagE | t->flagI, 0);
  interp816_free(t);
}

TEST_F(Interp816, CurrentPcNamesTheLastFetchedOpcode) {
  at(0x7E1234);
  code({0xEA});
  step();
  // The global holds the 24-bit address where the opcode began. PC itself has already moved on to
  // $1235.
  EXPECT_EQ(g_interp816_cur_pc, 0x7E1234u);
}

}  // namespace

// A mapped run reads an instruction's operand bytes from its opcode's page
// only while the whole instruction lies in it: near a page end the bytes
// past it come from the next page, mapped or not, and an operand the
// previous instruction rewrote is read as rewritten.
TEST(Interp816Pages, OperandsNearAPageEndComeFromWhereTheyLie) {
  struct Case {
    const char* name;
    uint8_t code[4];
    uint32_t len;
  };
  const Case cases[] = {
      {"LDA #imm16", {0xA9, 0x34, 0x12}, 3},
      {"LDA abs", {0xAD, 0x34, 0x12}, 3},
      {"LDA long", {0xAF, 0x34, 0x12, 0x7E}, 4},
      {"JSL", {0x22, 0x00, 0x90, 0x00}, 4},
      {"BRA", {0x80, 0x10}, 2},
      {"MVN", {0x54, 0x7E, 0x7E}, 3},
  };
  auto fill = [](TestBus& b) {
    // Within a page the pattern steps by 7, and the same offset one page further on differs by 13.
    // Data taken from the right offset of a neighbouring page is therefore noticed.
    for (uint32_t i = 0; i < 0x20000; i++) b.mem[i] = (uint8_t)(i * 7 + (i >> 8) * 13);
    for (uint32_t i = 0; i < 0x10000; i++) b.mem[0x7E0000 + i] = (uint8_t)(i * 5 + 1);
  };
  for (const Case& c : cases) {
    // The range covers both sides of the boundary for each length. A 4-byte instruction just fits
    // at $FC and crosses from $FD on, a 3-byte one crosses from $FE, and a 2-byte one at $FF.
    for (uint32_t off = 0xF9; off <= 0xFF; off++) {
      for (int next_mapped = 0; next_mapped < 2; next_mapped++) {
        char trace[96];
        snprintf(trace, sizeof trace, "%s at page offset $%02X, next page %s", c.name, off,
                 next_mapped ? "mapped" : "unmapped");
        SCOPED_TRACE(trace);
        const uint32_t pc = 0x8100 + off;
        TestBus plain, mapped;
        fill(plain);
        fill(mapped);
        memcpy(plain.mem + pc, c.code, c.len);
        memcpy(mapped.mem + pc, c.code, c.len);
        std::vector<const uint8_t*> rpages(65536, nullptr);
        std::vector<uint8_t*> wpages(65536, nullptr);
        for (uint32_t pg = 0; pg < 0x100; pg++) rpages[pg] = wpages[pg] = mapped.mem + (pg << 8);
        for (uint32_t pg = 0x7E00; pg < 0x7F00; pg++) rpages[pg] = wpages[pg] = mapped.mem + (pg << 8);
        // The instruction starts in page $81 and its tail may lie in page $82. Without an entry
        // for $82 those bytes have to come through the callback, while the opcode is still read in
        // place.
        if (!next_mapped) rpages[0x82] = wpages[0x82] = nullptr;
        Interp816State* a = interp816_init(&plain, bus_read, bus_write);
        Interp816State* b = interp816_init(&mapped, bus_read, bus_write);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (Interp816State* st : {a, b}) {
          st->brkReport = 0;
          st->flagE = 0;
          st->flagM = 0;
          st->flagX = 0;
          st->regS = 0x1FF0;
          // A is also the MVN count. With 2 the move has bytes left after this one step, so PC
          // must return to the opcode in both runs.
          st->regA = 2;
          st->regX = 0x1000;
          st->regY = 0x2000;
          st->regPB = 0;
          st->regPC = (uint16_t)pc;
        }
        b->readPages = rpages.data();
        b->writePages = wpages.data();
        const int want = interp816_runOpcode(a);
        // The address is kept in a global shared by all instances, so it must be copied before the
        // mapped run overwrites it.
        const uint32_t want_pc = g_interp816_cur_pc;
        EXPECT_EQ(interp816_runN(b, 1), (uint64_t)want);
        EXPECT_EQ(b->cycles, a->cycles);
        EXPECT_EQ(g_interp816_cur_pc, want_pc);
        EXPECT_EQ(0, memcmp(&a->regA, &b->regA, INTERP816_SAVE_BLOCK_SIZE));
        EXPECT_EQ(0, memcmp(plain.mem, mapped.mem, 1u << 24));
        interp816_free(a);
        interp816_free(b);
      }
    }
  }

  // LDA #$0042 / STA $8108 (the operand of the next instruction) / LDA #$0000
  // in one page: the second load takes the stored byte.
  TestBus bus;
  // The program starts at $8101, so the last load sits at $8107 with its operand at $8108 and
  // $8109. The 16-bit store writes $42 and $00 there just before that load is fetched, so operand
  // bytes read ahead of time would give 0.
  const uint8_t prog[] = {0xA9, 0x42, 0x00, 0x8D, 0x08, 0x81, 0xA9, 0x00, 0x00};
  memcpy(bus.mem + 0x8101, prog, sizeof prog);
  std::vector<const uint8_t*> rpages(65536, nullptr);
  std::vector<uint8_t*> wpages(65536, nullptr);
  for (uint32_t pg = 0; pg < 0x100; pg++) rpages[pg] = wpages[pg] = bus.mem + (pg << 8);
  Interp816State* st = interp816_init(&bus, bus_read, bus_write);
  ASSERT_NE(st, nullptr);
  st->brkReport = 0;
  st->flagE = st->flagM = st->flagX = 0;
  st->regS = 0x1FF0;
  st->regPC = 0x8101;
  st->readPages = rpages.data();
  st->writePages = wpages.data();
  interp816_runN(st, 3);
  EXPECT_EQ(st->regA, 0x0042);
  EXPECT_EQ(st->regPC, 0x810A);
  // The run leaves what a step does: the last instruction's cycles and address.
  EXPECT_EQ(st->cycles, 3);
  EXPECT_EQ(g_interp816_cur_pc, 0x008107u);
  interp816_free(st);
}
