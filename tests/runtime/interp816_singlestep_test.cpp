// Runs the interpreter over the public 65816 single-step files kept under
// testdata/65816 (native-mode XX.n.json, first tests of each opcode) on a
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

#include "runtime/interp816.h"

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
};

uint8_t flat_read(void* user, uint32_t a) { return static_cast<FlatBus*>(user)->mem.get()[a & 0xFFFFFF]; }
void flat_write(void* user, uint32_t a, uint8_t v) { static_cast<FlatBus*>(user)->mem.get()[a & 0xFFFFFF] = v; }

// Deliberate differences from the hardware the suite records. Each entry
// names the opcode it covers (-1: any) and the reason, and rewrites the
// expected final state the way our interpreter defines it; a mismatching
// case counts as excused only when it matches after that rewrite.
struct SuiteException {
  int opcode;
  const char* reason;
  // Returns the expected P after the rewrite, or -1 when it does not apply.
  int (*expected_p)(int final_e, int final_p);
};

int p_bit4_from_x_in_emulation(int final_e, int final_p) {
  return final_e == 1 ? (final_p | 0x10) : -1;
}

const SuiteException kExceptions[] = {
    // The hardware has no register bit 4 in emulation mode (it exists only
    // as B in a pushed copy); the suite reports it as 0. Our P byte uses one
    // layout in all modes, so bit 4 is the X flag, which emulation pins to 1.
    // Pushed bytes agree with the hardware either way.
    {-1, "emulation-mode P bit 4 reads as the X flag (1)", p_bit4_from_x_in_emulation},
};

int num(const JVal& o, const char* key) {
  const JVal* v = o.get(key);
  return v ? (int)v->num : -1;
}

// Runs one case; returns an empty string on a match, else what differed.
// With an exception, the expected P is rewritten as the exception says.
std::string run_case(FlatBus& bus, const JVal& test, const SuiteException* ex) {
  const JVal* ini = test.get("initial");
  const JVal* fin = test.get("final");
  const JVal* cyc = test.get("cycles");
  if (!ini || !fin || !cyc) return "malformed case";
  uint8_t* mem = bus.mem.get();
  for (const JVal& cell : ini->get("ram")->arr) mem[(uint32_t)cell.arr[0].num & 0xFFFFFF] = (uint8_t)cell.arr[1].num;

  Interp816State st = {};
  st.user = &bus;
  st.readByte = flat_read;
  st.writeByte = flat_write;
  st.regPC = (uint16_t)num(*ini, "pc");
  st.regS = (uint16_t)num(*ini, "s");
  st.regA = (uint16_t)num(*ini, "a");
  st.regX = (uint16_t)num(*ini, "x");
  st.regY = (uint16_t)num(*ini, "y");
  st.regDB = (uint8_t)num(*ini, "dbr");
  st.regD = (uint16_t)num(*ini, "d");
  st.regPB = (uint8_t)num(*ini, "pbr");
  st.flagE = (uint8_t)num(*ini, "e");
  interp816_setFlags(&st, (uint8_t)num(*ini, "p"));
  int cycles = interp816_runOpcode(&st);

  char buf[512];
  std::string diff;
  auto cmp = [&](const char* name, int got, int want) {
    if (got != want) {
      snprintf(buf, sizeof buf, " %s=%d(want %d)", name, got, want);
      diff += buf;
    }
  };
  cmp("pc", st.regPC, num(*fin, "pc"));
  cmp("s", st.regS, num(*fin, "s"));
  int want_p = num(*fin, "p");
  if (ex) {
    want_p = ex->expected_p(num(*fin, "e"), want_p);
    if (want_p < 0) diff += " (exception does not apply)";
  }
  cmp("p", interp816_getFlags(&st), want_p);
  cmp("a", st.regA, num(*fin, "a"));
  cmp("x", st.regX, num(*fin, "x"));
  cmp("y", st.regY, num(*fin, "y"));
  cmp("dbr", st.regDB, num(*fin, "dbr"));
  cmp("d", st.regD, num(*fin, "d"));
  cmp("pbr", st.regPB, num(*fin, "pbr"));
  cmp("e", st.flagE, num(*fin, "e"));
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

TEST(Interp816SingleStep, NativeFilesMatchFinalStateAndCycles) {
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
      std::string diff = run_case(bus, test, nullptr);
      bool ok = diff.empty();
      if (ok) {
        t.pass++;
        continue;
      }
      for (const SuiteException& ex : kExceptions) {
        if ((ex.opcode == -1 || ex.opcode == opcode) && run_case(bus, test, &ex).empty()) {
          t.excused++;
          ok = true;
          break;
        }
      }
      if (!ok) {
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
  printf("single-step: %d cases over %zu opcodes, %d excused, %d failed\n", cases, per_op.size(), excused_total,
         failures);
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

}  // namespace
