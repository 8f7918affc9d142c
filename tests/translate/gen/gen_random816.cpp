// Generator of random 65816 routines for the translator's randomised
// differential test: straight-line and branching code over every opcode and
// addressing mode the translator translates (both widths, decimal mode
// through REP/SEP, loops, pushes and pulls, PLP of a pushed status, block
// moves, calls of per-width leaf routines, a tail JML or a JMP (abs) into
// them) and, rarely, instructions it hands to the interpreter, written as a
// 512 KiB LoROM image and a routine manifest. The routines of banks $01-$03
// return by RTS (or through a leaf's), those of bank $04 are entered as
// interrupt handlers and end in RTI; the stack is balanced at the end. Data
// accesses are kept in work RAM where the generator can steer them (DB and
// long banks $7E, D in low work RAM); the test sets the JMP (abs) pointers
// at $00:1F00 (one per width pair: the leaf of those widths).
//
//   gen_random816 SEED ROUTINES IMAGE MANIFEST [PREFIX]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Gen {
  std::mt19937 rng;
  std::vector<uint8_t> code;  // bytes of the routine being made
  int m = 1, x = 1;           // static widths
  struct Item {
    int size;     // 1 or 2
    bool db_safe; // a byte that PLB may take (pushed by PHB)
    bool d_safe;  // a word that PLD may take (PHD, PEA of a low address)
    int p_m = -1, p_x = -1;  // a status pushed by PHP: the widths PLP brings back
  };
  std::vector<Item> stack;
  bool d_changed = false;  // [dp],Y only through the pointers prepared for the entry D
  bool p_unknown = false;  // a final PLP pulled a byte that was no status: nothing width-bound follows
  bool handler = false;    // an interrupt handler: nothing handed over (the rest would run past its RTI)
  uint16_t leaf[4];  // per-width leaf routine in the current bank
  uint32_t bank;

  uint32_t r(uint32_t n) { return rng() % n; }
  void b(uint32_t v) { code.push_back((uint8_t)v); }
  void w(uint32_t v) {
    b(v);
    b(v >> 8);
  }
  void imm_m(uint32_t v) {
    b(v);
    if (!m) b(v >> 8);
  }
  void imm_x(uint32_t v) {
    b(v);
    if (!x) b(v >> 8);
  }
  uint32_t dp() { return r(0xE0); }          // pointer bytes live at $E0-$FF
  uint32_t abs_addr() { return 0x2000 + r(0xD000); }
  // Bank $7E above the stack and the jump pointers ($1F00), so that an
  // index carrying out of the address stays in work RAM ($7F).
  uint32_t long_addr() { return 0x7E2000 + r(0xE000); }

  // One operand-carrying accumulator operation; base is the row's opcode base.
  void alu(uint32_t base, bool store) {
    static const uint8_t modes[] = {0x03, 0x05, 0x09, 0x0D, 0x0F, 0x17, 0x19, 0x1D, 0x1F};
    int pushed = 0;
    for (const Item& it : stack) pushed += it.size;
    uint8_t mode;
    do mode = modes[r(sizeof modes)];
    while ((store && mode == 0x09) || (store && mode == 0x03 && pushed - (m ? 0 : 1) < 1) || (mode == 0x17 && d_changed));
    b(base + mode);
    switch (mode) {
      case 0x03:
        if (store) {
          // Only over what this routine pushed (never its return address),
          // and what PLB or PLD would take is no longer known.
          b(1 + r((uint32_t)(pushed - (m ? 0 : 1))));
          for (Item& it : stack) {
            it.db_safe = it.d_safe = false;
            it.p_m = it.p_x = -1;
          }
        } else {
          b(1 + r(8));
        }
        break;
      case 0x05: b(dp()); break;
      case 0x09: imm_m(rng()); break;
      case 0x0D: case 0x19: case 0x1D: w(abs_addr()); break;
      case 0x0F: case 0x1F: { const uint32_t a = long_addr(); w(a); b(a >> 16); break; }
      case 0x17: b(0xE0 + 3 * r(10)); break;  // [dp],Y through a prepared pointer
    }
  }

  void push(int size, bool db_safe, bool d_safe) { stack.push_back({size, db_safe, d_safe}); }

  // A pull that matches the top item, or nothing when none fits here.
  bool pull_top(bool final) {
    if (stack.empty()) return false;
    const Item it = stack.back();
    std::vector<int> choices;
    if (it.size == 1) {
      if (it.db_safe) choices.push_back(0xAB);  // PLB
      if (x) choices.push_back(0xFA), choices.push_back(0x7A);
      if (final && stack.size() == 1) choices.push_back(0x28);  // PLP, only before the RTS
      if (it.p_m >= 0 && !handler) choices.push_back(0x128);     // PLP of a PHP: widths known again
    } else {
      if (it.d_safe && !final) choices.push_back(0x2B);  // PLD
      if (!m) choices.push_back(0x68);
      if (!x) choices.push_back(0xFA), choices.push_back(0x7A);
    }
    if (choices.empty()) return false;
    const int op = choices[r((uint32_t)choices.size())];
    b(op & 0xFF);
    if (op == 0x2B) d_changed = true;
    if ((op & 0xFF) == 0x28) {
      if (it.p_m >= 0) m = it.p_m, x = it.p_x;
      else p_unknown = true;  // a byte that was no status: the widths are the guest's own now
    }
    stack.pop_back();
    return true;
  }

  // One instruction the translator does not translate, so hands to the
  // interpreter with the rest of the routine (none changes X or the stack).
  void handed_over() {
    switch (r(12)) {
      case 0: b(0xC8); break;                       // INY
      case 1: b(0x98); break;                       // TYA
      case 2: b(0x24); b(dp()); break;              // BIT dp
      case 3: b(0x2C); w(abs_addr()); break;        // BIT abs
      case 4: b(0x89); imm_m(rng()); break;         // BIT #
      case 5: b(0x0A); break;                       // ASL A
      case 6: b(0x2A); break;                       // ROL A
      case 7: b(0x6A); break;                       // ROR A
      case 8: b(0xE0); imm_x(rng()); break;         // CPX #
      case 9: b(0xC0); imm_x(rng()); break;         // CPY #
      case 10: b(0xB8); break;                      // CLV
      case 11: b(0x7B); break;                      // TDC
    }
  }

  // Instructions that change no register a loop counts with (X) and leave
  // the stack as it is.
  void plain(bool allow_x) {
    if (!handler && r(150) == 0) return handed_over();
    switch (r(allow_x ? 27 : 19)) {
      case 0: alu(0x00, false); break;   // ORA
      case 1: alu(0x20, false); break;   // AND
      case 2: alu(0x40, false); break;   // EOR
      case 3: alu(0x60, false); break;   // ADC
      case 4: alu(0xE0, false); break;   // SBC
      case 5: alu(0xC0, false); break;   // CMP
      case 6: alu(0xA0, false); break;   // LDA
      case 7: alu(0x80, true); break;    // STA
      case 8: if (r(2)) { b(0x64); b(dp()); } else { b(0x9C); w(abs_addr()); } break;  // STZ
      case 9: {  // INC/DEC/TSB/TRB, dp or abs
        static const uint8_t ops[] = {0xE6, 0xEE, 0xC6, 0xCE, 0x04, 0x0C, 0x14, 0x1C};
        const uint8_t op = ops[r(8)];
        b(op);
        if ((op & 0x0F) == 0x06 || (op & 0x0F) == 0x04) b(dp());
        else w(abs_addr());
        break;
      }
      case 10: { static const uint8_t ops[] = {0x1A, 0x3A, 0x4A, 0x18, 0x38, 0xEB}; b(ops[r(6)]); break; }
      case 11: b(0x88); break;  // DEY
      case 12: b(0xA8); break;  // TAY
      case 13: { b(0xA0); imm_x(rng()); break; }  // LDY #
      case 14: if (r(2)) { b(0xA4); b(dp()); } else { b(0xAC); w(abs_addr()); } break;
      case 15: if (r(2)) { b(0x84); b(dp()); } else { b(0x8C); w(abs_addr()); } break;  // STY
      case 16: if (r(2)) { b(0x86); b(dp()); } else { b(0x8E); w(abs_addr()); } break;  // STX
      case 17: { b(0xBC); w(abs_addr()); break; }  // LDY abs,X
      case 18: { b(r(2) ? 0xC2 : 0xE2); b(0x08 | (r(2) ? 0x01 : 0) | (r(2) ? 0x80 : 0) | (r(2) ? 0x40 : 0) | (r(2) ? 0x02 : 0)); break; }  // REP/SEP of D, C, N, V, Z
      case 19: b(0xE8); break;  // INX
      case 20: b(0xCA); break;  // DEX
      case 21: b(0xAA); break;  // TAX
      case 22: b(0x8A); break;  // TXA
      case 23: { b(0xA2); imm_x(rng()); break; }  // LDX #
      case 24: { b(0xA6); b(dp()); break; }       // LDX dp
      case 25: { b(0xAE); w(abs_addr()); break; } // LDX abs
      case 26: { b(0xBE); w(abs_addr()); break; } // LDX abs,Y
    }
  }

  void width_change() {
    const int set = (int)r(2);
    const int bits = (int)(1 + r(3)) << 4;  // $10, $20 or $30
    b(set ? 0xE2 : 0xC2);
    b(bits | (r(2) ? 0x08 : 0) | (r(2) ? 0x01 : 0));
    if (bits & 0x20) m = set;
    if (bits & 0x10) x = set;
  }

  void stack_op() {
    switch (r(8)) {
      case 0: b(0x48); push(m ? 1 : 2, false, false); break;  // PHA
      case 1: b(0xDA); push(x ? 1 : 2, false, false); break;  // PHX
      case 2: b(0x5A); push(x ? 1 : 2, false, false); break;  // PHY
      case 3: b(0x8B); push(1, true, false); break;           // PHB
      case 4: b(0x4B); push(1, false, false); break;          // PHK
      case 5:                                                  // PHP
        b(0x08);
        push(1, false, false);
        stack.back().p_m = m;
        stack.back().p_x = x;
        break;
      case 6: b(0x0B); push(2, false, true); break;           // PHD
      case 7: {                                               // PEA
        uint16_t v;
        do v = (uint16_t)(r(2) ? r(0x0E00) : rng());
        while (v == 0xC2AE);  // the interpreter's one game-specific PEA
        b(0xF4);
        w(v);
        push(2, false, v < 0x0E00);
        break;
      }
    }
  }

  // A forward branch over a few plain instructions.
  void forward_branch() {
    static const uint8_t ops[] = {0xF0, 0xD0, 0x90, 0xB0, 0x10, 0x30, 0x80};
    b(ops[r(7)]);
    const size_t at = code.size();
    b(0);
    const int n = 1 + (int)r(3);
    for (int i = 0; i < n; i++) plain(true);
    code[at] = (uint8_t)(code.size() - at - 1);
  }

  // LDX #n; body; DEX; BNE back: a loop whose head is a block start.
  void loop() {
    b(0xA2);
    imm_x(1 + r(4));
    const size_t head = code.size();
    const int n = 1 + (int)r(3);
    for (int i = 0; i < n; i++) plain(false);
    b(0xCA);
    b(0xD0);
    b((uint8_t)(head - (code.size() + 1)));
  }

  void block_move() {
    if (m) return;
    b(0xA9);
    w(r(12));           // LDA #count - 1
    b(0xA2);
    imm_x(x ? r(0x80) : 0x2000 + r(0x8000));
    b(0xA0);
    imm_x(x ? 0x80 + r(0x70) : 0x2000 + r(0x8000));
    b(0x54);
    b(0x7E);            // destination bank (it becomes DB)
    b(0x7E + r(2));     // source bank
  }

  void set_d() {
    if (m) return;
    b(0xA9);
    w(r(0x0E00));
    b(0x5B);  // TCD
    d_changed = true;
  }

  void call_leaf() {
    const int v = m << 1 | x;
    if (r(3) == 0) {
      b(0x22);  // JSL to the leaf of the same widths in the next bank
      const uint32_t t = ((bank % 3) + 1) << 16 | (uint32_t)(leaf[v] + 0x100);
      w(t);
      b(t >> 16);
    } else {
      b(0x20);
      w(leaf[v]);
    }
  }

  // The end of a routine whose stack is balanced: RTI for an interrupt
  // handler, else RTS, a tail JML into the leaf of the widths (which
  // returns for the routine) or a JMP (abs) through its pointer.
  void routine_end() {
    if (handler) return b(0x40);
    const int v = m << 1 | x;
    switch (p_unknown ? 9 : r(10)) {
      case 0: b(0x5C); w(leaf[v]); b(bank); break;  // JML
      case 1: b(0x6C); w(0x1F00 + 2 * (uint32_t)v); break;  // JMP (abs)
      default: b(0x60); break;  // RTS
    }
  }

  std::vector<uint8_t> routine(int m0, int x0, bool is_handler) {
    handler = is_handler;
    code.clear();
    stack.clear();
    d_changed = false;
    p_unknown = false;
    m = m0;
    x = x0;
    const int n = 6 + (int)r(24);
    for (int i = 0; i < n; i++) {
      const uint32_t k = r(100);
      if (k < 55) plain(true);
      else if (k < 63) width_change();
      else if (k < 73) stack_op();
      else if (k < 80) { if (!pull_top(false)) plain(true); }
      else if (k < 87) forward_branch();
      else if (k < 91) loop();
      else if (k < 94) block_move();
      else if (k < 96) set_d();
      else call_leaf();
    }
    while (!stack.empty()) {
      if (pull_top(true)) continue;
      width_change();  // a width at which the top item can be pulled
    }
    routine_end();
    return code;
  }

  // A leaf of fixed widths: a little arithmetic on work RAM, then RTS or RTL.
  std::vector<uint8_t> leaf_routine(int m0, int x0) {
    code.clear();
    m = m0;
    x = x0;
    b(0xAF); w(0x2100 + (uint32_t)(m0 << 1 | x0) * 4); b(0x7E);  // LDA long
    b(0x18);                                                   // CLC
    b(0x69); imm_m(1 + r(200));                                // ADC #
    b(0x8F); w(0x2100 + (uint32_t)(m0 << 1 | x0) * 4); b(0x7E);  // STA long
    b(0xE8);                                                   // INX
    b(0x60);                                                   // RTS (JSL callers: see below)
    return code;
  }
};

const char* variant_name(int v) {
  static const char* const names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return names[v];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: gen_random816 SEED ROUTINES IMAGE MANIFEST [PREFIX]\n");
    return 2;
  }
  const std::string prefix = argc == 6 ? argv[5] : "rnd_";
  Gen g;
  g.rng.seed((uint32_t)strtoul(argv[1], nullptr, 0));
  const int count = atoi(argv[2]);
  std::vector<uint8_t> image(0x80000, 0);
  std::string manifest =
      "# Random routines for the differential test (made by gen_random816).\nmodule random prefix " + prefix + "\n";
  // Banks $01-$04: per bank the four leaves (RTS for JSR callers at $8000+,
  // RTL twins at $8100+ for JSL callers), then the routines: a sixteenth of
  // them, the interrupt handlers, in bank $04.
  const int handlers = count / 16;
  const uint32_t per_bank = (uint32_t)(count - handlers + 2) / 3;
  int made = 0;
  for (uint32_t bank = 1; bank <= 4; bank++) {
    uint32_t at = 0x8000;
    for (int v = 0; v < 4; v++) {
      std::vector<uint8_t> leaf = g.leaf_routine(v >> 1, v & 1);
      for (int twin = 0; twin < 2; twin++) {
        const uint32_t pc = 0x8000 + (uint32_t)v * 0x20 + (uint32_t)twin * 0x100;
        if (twin) leaf.back() = 0x6B;  // RTL
        for (size_t i = 0; i < leaf.size(); i++) image[(bank * 0x8000) + (pc - 0x8000) + i] = leaf[i];
        char line[64];
        snprintf(line, sizeof line, "routine %02X:%04X %s\n", bank, pc, variant_name(v));
        manifest += line;
      }
      g.leaf[v] = (uint16_t)(0x8000 + v * 0x20);
    }
    at = 0x8200;
    g.bank = bank;
    const uint32_t here = bank == 4 ? (uint32_t)handlers : per_bank;
    for (uint32_t i = 0; i < here && made < count; i++, made++) {
      const int v = (int)g.r(4);
      std::vector<uint8_t> code = g.routine(v >> 1, v & 1, bank == 4);
      if (at + code.size() > 0x10000) break;
      for (size_t k = 0; k < code.size(); k++) image[bank * 0x8000 + (at - 0x8000) + k] = code[k];
      char line[64];
      snprintf(line, sizeof line, "routine %02X:%04X %s\n", bank, at, variant_name(v));
      manifest += line;
      at += (uint32_t)code.size();
    }
  }
  FILE* f = fopen(argv[3], "wb");
  if (!f || fwrite(image.data(), 1, image.size(), f) != image.size() || fclose(f) != 0) {
    fprintf(stderr, "gen_random816: cannot write %s\n", argv[3]);
    return 1;
  }
  f = fopen(argv[4], "w");
  if (!f || fputs(manifest.c_str(), f) < 0 || fclose(f) != 0) {
    fprintf(stderr, "gen_random816: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
