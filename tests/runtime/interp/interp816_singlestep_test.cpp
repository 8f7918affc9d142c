// Runs the interpreter over the public 65816 single-step files kept under
// tests/data/65816 (native-mode XX.n.json, first tests of each opcode) on a
// flat 16 MiB bus, comparing final registers, memory and the cycle count.
// Where our interpreter deliberately differs from real hardware, the case
// is listed in kExceptions with the reason; any other mismatch fails.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/interp/interp816.h"

namespace {

// ---- A small JSON reader: enough for the suite's numbers, strings, null,
// arrays and objects.
struct JVal {
  enum Kind { NUL, NUM, STR, ARR, OBJ } kind = NUL;
  double num = 0;
  std::string str;
  std::vector<JVal> arr;
  std::vector<std::pair<std::string, JVal>> obj;

  const JVal* get(const char* key) const {
    for (const auto& kv : obj)
      if (kv.first == key) return &kv.second;
    return nullptr;
  }
};

struct JParser {
  const char* p;
  const char* end;
  bool ok = true;

  void ws() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) p++;
  }
  bool lit(const char* w) {
    size_t n = strlen(w);
    if ((size_t)(end - p) < n || memcmp(p, w, n) != 0) return false;
    p += n;
    return true;
  }
  std::string string() {
    std::string out;
    p++;  // opening quote
    while (p < end && *p != '"') {
      if (*p == '\\' && p + 1 < end) p++;
      out += *p++;
    }
    if (p >= end) ok = false;
    else p++;
    return out;
  }
  JVal value() {
    JVal v;
    ws();
    if (p >= end) {
      ok = false;
      return v;
    }
    if (*p == '{') {
      v.kind = JVal::OBJ;
      p++;
      ws();
      if (p < end && *p == '}') {
        p++;
        return v;
      }
      while (ok) {
        ws();
        if (p >= end || *p != '"') {
          ok = false;
          break;
        }
        std::string key = string();
        ws();
        if (p >= end || *p != ':') {
          ok = false;
          break;
        }
        p++;
        v.obj.emplace_back(key, value());
        ws();
        if (p < end && *p == ',') {
          p++;
          continue;
        }
        if (p < end && *p == '}') {
          p++;
          break;
        }
        ok = false;
      }
    } else if (*p == '[') {
      v.kind = JVal::ARR;
      p++;
      ws();
      if (p < end && *p == ']') {
        p++;
        return v;
      }
      while (ok) {
        v.arr.push_back(value());
        ws();
        if (p < end && *p == ',') {
          p++;
          continue;
        }
        if (p < end && *p == ']') {
          p++;
          break;
        }
        ok = false;
      }
    } else if (*p == '"') {
      v.kind = JVal::STR;
      v.str = string();
    } else if (lit("null")) {
      v.kind = JVal::NUL;
    } else if (lit("true")) {
      v.kind = JVal::NUM;
      v.num = 1;
    } else if (lit("false")) {
      v.kind = JVal::NUM;
    } else {
      char* e = nullptr;
      v.kind = JVal::NUM;
      v.num = strtod(p, &e);
      if (e == p) ok = false;
      p = e;
    }
    return v;
  }
};

bool parse_json(const std::string& text, JVal* out) {
  JParser jp{text.data(), text.data() + text.size()};
  *out = jp.value();
  jp.ws();
  return jp.ok && jp.p == jp.end;
}

TEST(Json, ReaderHandlesTheSuiteShapes) {
  JVal v;
  ASSERT_TRUE(parse_json(R"([{"a": 1, "b": [[2, null, "d-r"]], "c": {}}])", &v));
  ASSERT_EQ(v.kind, JVal::ARR);
  EXPECT_EQ(v.arr[0].get("a")->num, 1);
  EXPECT_EQ(v.arr[0].get("b")->arr[0].arr[2].str, "d-r");
  EXPECT_EQ(v.arr[0].get("b")->arr[0].arr[1].kind, JVal::NUL);
  EXPECT_FALSE(parse_json("[1, 2", &v));
  EXPECT_FALSE(parse_json("{\"a\" 1}", &v));
}

// ---- The flat bus

struct FlatBus {
  std::unique_ptr<uint8_t, decltype(&free)> mem{(uint8_t*)calloc(1, 1u << 24), &free};
  // Every page mapped in place, for the mapped run.
  std::vector<uint8_t*> pages = [this] {
    std::vector<uint8_t*> p(65536);
    for (uint32_t pg = 0; pg < 65536; pg++) p[pg] = mem.get() + (pg << 8);
    return p;
  }();
};

uint8_t flat_read(void* user, uint32_t a) { return static_cast<FlatBus*>(user)->mem.get()[a & 0xFFFFFF]; }
void flat_write(void* user, uint32_t a, uint8_t v) { static_cast<FlatBus*>(user)->mem.get()[a & 0xFFFFFF] = v; }

// The registers a case ends with, as the suite records them.
struct Regs {
  int pc, s, p, a, x, y, dbr, d, pbr, e;
};

int num(const JVal& o, const char* key) {
  const JVal* v = o.get(key);
  return v ? (int)v->num : -1;
}

Regs regs_of(const JVal& o) {
  return Regs{num(o, "pc"), num(o, "s"),   num(o, "p"), num(o, "a"),   num(o, "x"),
              num(o, "y"),  num(o, "dbr"), num(o, "d"), num(o, "pbr"), num(o, "e")};
}

// The byte the suite placed at a 24-bit address before the step (0 if none).
int initial_byte(const JVal& test, uint32_t addr) {
  for (const JVal& cell : test.get("initial")->get("ram")->arr)
    if (((uint32_t)cell.arr[0].num & 0xFFFFFF) == addr) return (int)cell.arr[1].num;
  return 0;
}

// Deliberate differences from the hardware the suite records. Each entry
// names the opcode it covers (-1: any) and the reason, and rewrites the
// expected final registers the way this interpreter defines them; it
// returns false when it does not apply to the case. A mismatching case
// counts as excused only when it matches after the rewrite.
//
// Not listed, because they cannot occur in native-mode files: interrupt
// entry always builds the native frame through the native vectors, RTI
// always pulls four bytes, COP pushes PB in emulation mode too, and taken
// branches never pay a page-cross cycle; all of these differ from the
// hardware only when E = 1 at the start of the instruction.
struct SuiteException {
  int opcode;
  const char* reason;
  bool (*rewrite)(const JVal& test, Regs* want);
};

// The hardware has no register bit 4 in emulation mode (it exists only as B
// in a pushed copy); the suite reports it as 0. Our P byte has one layout in
// all modes, so bit 4 is the X flag, which emulation pins to 1. Pushed
// bytes agree with the hardware either way.
bool p_bit4_is_x_in_emulation(const JVal&, Regs* want) {
  if (want->e != 1) return false;
  want->p |= 0x10;
  return true;
}

// The game's trampoline rule: PEA $C2AE also sets Y to 0 (see op_pea).
bool pea_c2ae_clears_y(const JVal& test, Regs* want) {
  Regs ini = regs_of(*test.get("initial"));
  uint32_t operand_at = (uint32_t)ini.pbr << 16 | (uint16_t)(ini.pc + 1);
  uint32_t high_at = (uint32_t)ini.pbr << 16 | (uint16_t)(ini.pc + 2);
  if (initial_byte(test, operand_at) != 0xAE || initial_byte(test, high_at) != 0xC2) return false;
  want->y = 0;
  return true;
}

const SuiteException kExceptions[] = {
    {-1, "emulation-mode P bit 4 reads as the X flag (1)", p_bit4_is_x_in_emulation},
    {0xF4, "PEA $C2AE clears Y (game-specific rule)", pea_c2ae_clears_y},
};

// Runs one case, as one step or (mapped) as a mapped run of one step;
// returns an empty string on a match, else what differed. With an
// exception, the expected registers are rewritten as it says.
std::string run_case(FlatBus& bus, const JVal& test, const SuiteException* ex, bool mapped) {
  const JVal* ini = test.get("initial");
  const JVal* fin = test.get("final");
  const JVal* cyc = test.get("cycles");
  if (!ini || !fin || !cyc || !ini->get("ram") || !fin->get("ram")) return "malformed case";
  uint8_t* mem = bus.mem.get();
  for (const JVal& cell : ini->get("ram")->arr) mem[(uint32_t)cell.arr[0].num & 0xFFFFFF] = (uint8_t)cell.arr[1].num;

  Regs start = regs_of(*ini);
  Interp816State st = {};
  st.user = &bus;
  st.readByte = flat_read;
  st.writeByte = flat_write;
  st.regPC = (uint16_t)start.pc;
  st.regS = (uint16_t)start.s;
  st.regA = (uint16_t)start.a;
  st.regX = (uint16_t)start.x;
  st.regY = (uint16_t)start.y;
  st.regDB = (uint8_t)start.dbr;
  st.regD = (uint16_t)start.d;
  st.regPB = (uint8_t)start.pbr;
  st.flagE = (uint8_t)start.e;
  interp816_setFlags(&st, (uint8_t)start.p);
  int cycles;
  if (mapped) {
    st.readPages = bus.pages.data();
    st.writePages = bus.pages.data();
    cycles = (int)interp816_runN(&st, 1);
  } else {
    cycles = interp816_runOpcode(&st);
  }

  char buf[512];
  std::string diff;
  Regs want = regs_of(*fin);
  if (ex && !ex->rewrite(test, &want)) diff += " (exception does not apply)";
  auto cmp = [&](const char* name, int got, int expected) {
    if (got != expected) {
      snprintf(buf, sizeof buf, " %s=%d(want %d)", name, got, expected);
      diff += buf;
    }
  };
  cmp("pc", st.regPC, want.pc);
  cmp("s", st.regS, want.s);
  cmp("p", interp816_getFlags(&st), want.p);
  cmp("a", st.regA, want.a);
  cmp("x", st.regX, want.x);
  cmp("y", st.regY, want.y);
  cmp("dbr", st.regDB, want.dbr);
  cmp("d", st.regD, want.d);
  cmp("pbr", st.regPB, want.pbr);
  cmp("e", st.flagE, want.e);
  cmp("cycles", cycles, (int)cyc->arr.size());
  for (const JVal& cell : fin->get("ram")->arr) {
    uint32_t a = (uint32_t)cell.arr[0].num & 0xFFFFFF;
    if (mem[a] != (uint8_t)cell.arr[1].num) {
      snprintf(buf, sizeof buf, " ram[%06X]=%d(want %d)", a, mem[a], (int)cell.arr[1].num);
      diff += buf;
    }
  }
  // Leave the bus clean for the next case.
  for (const JVal& cell : ini->get("ram")->arr) mem[(uint32_t)cell.arr[0].num & 0xFFFFFF] = 0;
  for (const JVal& cell : fin->get("ram")->arr) mem[(uint32_t)cell.arr[0].num & 0xFFFFFF] = 0;
  return diff;
}

bool read_file(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, n);
  fclose(f);
  return true;
}

// Judges one case: 0 when it matches, 1 when an exception excuses it (the
// exception in *by), -1 when it differs (what differed in *diff).
int judge(FlatBus& bus, const JVal& test, int opcode, std::string* diff, const SuiteException** by,
          bool mapped = false) {
  *diff = run_case(bus, test, nullptr, mapped);
  if (diff->empty()) return 0;
  for (const SuiteException& ex : kExceptions) {
    if ((ex.opcode == -1 || ex.opcode == opcode) && run_case(bus, test, &ex, mapped).empty()) {
      *by = &ex;
      return 1;
    }
  }
  return -1;
}

// Two cases in the suite's format, written here: the hardware's PEA $C2AE
// leaves Y alone, which only the game rule excuses; PEA $C2AF with a wrong
// expected Y must not be excused by it.
TEST(Interp816SingleStep, ExceptionsExcuseOnlyTheDifferenceTheyName) {
  const char* kCases = R"([
    {"name": "f4 c2ae", "initial": {"pc": 32768, "s": 8176, "p": 32, "a": 0, "x": 0, "y": 4660, "dbr": 0,
       "d": 0, "pbr": 1, "e": 0, "ram": [[98304, 244], [98305, 174], [98306, 194], [8175, 0], [8176, 0]]},
     "final": {"pc": 32771, "s": 8174, "p": 32, "a": 0, "x": 0, "y": 4660, "dbr": 0, "d": 0, "pbr": 1, "e": 0,
       "ram": [[98304, 244], [98305, 174], [98306, 194], [8175, 174], [8176, 194]]},
     "cycles": [[1, 1, "x"], [2, 2, "x"], [3, 3, "x"], [4, 4, "x"], [5, 5, "x"]]},
    {"name": "f4 c2af", "initial": {"pc": 32768, "s": 8176, "p": 32, "a": 0, "x": 0, "y": 4660, "dbr": 0,
       "d": 0, "pbr": 1, "e": 0, "ram": [[98304, 244], [98305, 175], [98306, 194], [8175, 0], [8176, 0]]},
     "final": {"pc": 32771, "s": 8174, "p": 32, "a": 0, "x": 0, "y": 0, "dbr": 0, "d": 0, "pbr": 1, "e": 0,
       "ram": [[98304, 244], [98305, 175], [98306, 194], [8175, 175], [8176, 194]]},
     "cycles": [[1, 1, "x"], [2, 2, "x"], [3, 3, "x"], [4, 4, "x"], [5, 5, "x"]]}
  ])";
  JVal root;
  ASSERT_TRUE(parse_json(kCases, &root));
  FlatBus bus;
  std::string diff;
  const SuiteException* by = nullptr;
  EXPECT_EQ(judge(bus, root.arr[0], 0xF4, &diff, &by), 1) << diff;
  ASSERT_NE(by, nullptr);
  EXPECT_EQ(by->opcode, 0xF4);
  by = nullptr;
  EXPECT_EQ(judge(bus, root.arr[1], 0xF4, &diff, &by), -1);
  EXPECT_EQ(diff, " y=4660(want 0)");
}

// The suite's files through the plain step and through the mapped run.
void check_native_files(bool mapped) {
  const std::string dir = std::string(SORVEX_TESTDATA_DIR) + "/65816";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr) << "missing " << dir;
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() == 9 && name.compare(2, 7, ".n.json") == 0) files.push_back(name);
  }
  closedir(d);
  ASSERT_FALSE(files.empty());

  FlatBus bus;
  struct Tally {
    int pass = 0, excused = 0, total = 0;
    std::string first_failure;
  };
  std::map<int, Tally> per_op;
  std::map<std::string, int> excused_by;
  int failures = 0, cases = 0;
  for (const std::string& name : files) {
    int opcode = (int)strtol(name.substr(0, 2).c_str(), nullptr, 16);
    std::string text;
    ASSERT_TRUE(read_file(dir + "/" + name, &text)) << name;
    JVal root;
    ASSERT_TRUE(parse_json(text, &root)) << name << ": not valid JSON";
    ASSERT_EQ(root.kind, JVal::ARR) << name;
    Tally& t = per_op[opcode];
    for (const JVal& test : root.arr) {
      cases++;
      t.total++;
      std::string diff;
      const SuiteException* by = nullptr;
      int verdict = judge(bus, test, opcode, &diff, &by, mapped);
      if (verdict == 0) {
        t.pass++;
      } else if (verdict > 0) {
        t.excused++;
        excused_by[by->reason]++;
      } else {
        failures++;
        if (t.first_failure.empty()) {
          const JVal* nm = test.get("name");
          t.first_failure = (nm ? nm->str : std::string("?")) + ":" + diff;
        }
      }
    }
  }
  EXPECT_GT(cases, 0);
  int excused_total = 0;
  for (const auto& kv : per_op) excused_total += kv.second.excused;
  printf("single-step%s: %d cases over %zu opcodes, %d excused, %d failed\n", mapped ? " (mapped run)" : "", cases,
         per_op.size(), excused_total, failures);
  for (const auto& [reason, n] : excused_by) printf("  excused %d: %s\n", n, reason.c_str());
  if (failures) {
    std::string report;
    char line[160];
    for (const auto& [op, t] : per_op) {
      snprintf(line, sizeof line, "  %02X: %d/%d passed (%d excused)", op, t.pass, t.total, t.excused);
      report += line;
      if (!t.first_failure.empty()) report += "  first failure " + t.first_failure;
      report += "\n";
    }
    ADD_FAILURE() << failures << " of " << cases << " single-step cases differ:\n" << report;
  }
}

TEST(Interp816SingleStep, NativeFilesMatchFinalStateAndCycles) { check_native_files(false); }
TEST(Interp816SingleStep, NativeFilesMatchInTheMappedRun) { check_native_files(true); }

}  // namespace
