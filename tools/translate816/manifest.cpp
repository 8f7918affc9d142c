// Reader of the routine manifest (format in manifest.h).
#include "tools/translate816/manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Turns manifest text into a Manifest and looks up routines in it. manifest_read splits each line
// into words and lets the first decide whether a routine, a site or the module name is stored; the
// first bad statement ends the reading. The routines are then sorted by address, which
// manifest_find needs, and an address listed twice is refused. The caller's Manifest is assigned
// only after all this succeeds.
bool parse_pc(const std::string& text, uint32_t* out) {
  unsigned bank = 0, addr = 0;
  char tail = 0;
  // The %c must find nothing: "00:800G" has the right length, but the G becomes a third conversion
  // and the text is refused. "80:8123" gives 0x808123.
  if (text.size() != 7 || sscanf(text.c_str(), "%2x:%4x%c", &bank, &addr, &tail) != 2) return false;
  *out = bank << 16 | addr;
  return true;
}

int parse_variant(const std::string& text) {
  // The order is the bit order of ManifestRoutine::variants, M << 1 | X, so M1X0 is index 2 and
  // sets bit value 4.
  static const char* const names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  for (int i = 0; i < 4; i++)
    if (text == names[i]) return i;
  return -1;
}

struct Reader {
  const char* path;
  int line = 0;
  std::string* error;
  // Returns false so that a caller can store the message and clear ok in one assignment.
  bool fail(const std::string& what) {
    *error = std::string(path) + ":" + std::to_string(line) + ": " + what;
    return false;
  }
};

}  // namespace

const char* manifest_variant_name(int index) {
  static const char* const names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return index >= 0 && index < 4 ? names[index] : "?";
}

// Binary search, valid only while routines is sorted by pc. The result points into m.routines, so
// it must not be used after that vector changes or goes away.
const ManifestRoutine* manifest_find(const Manifest& m, uint32_t pc24) {
  auto it = std::lower_bound(m.routines.begin(), m.routines.end(), pc24,
                             [](const ManifestRoutine& r, uint32_t pc) { return r.pc < pc; });
  return it != m.routines.end() && it->pc == pc24 ? &*it : nullptr;
}

bool manifest_read(const char* path, Manifest* out, std::string* error) {
  FILE* f = fopen(path, "r");
  if (!f) {
    *error = std::string("cannot open manifest '") + path + "'";
    return false;
  }
  Reader rd{path, 0, error};
  Manifest m;
  char buf[1024];
  bool ok = true;
  while (ok && fgets(buf, sizeof buf, f)) {
    rd.line++;
    // Cutting the comment before the split leaves a comment-only line with no words, and it is
    // skipped like a blank one.
    if (char* hash = strchr(buf, '#')) *hash = 0;
    std::istringstream in(buf);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.empty()) continue;
    const std::string& kw = w[0];
    uint32_t a = 0, b = 0, c = 0;
    if (kw == "module") {
      if (!(w.size() == 2 || (w.size() == 4 && w[2] == "prefix"))) {
        ok = rd.fail("expected: module <id> [prefix <symbol prefix>]");
        break;
      }
      m.module_id = w[1];
      if (w.size() == 4) m.prefix = w[3];
      continue;
    }
    if (kw == "routine" || kw == "nmi" || kw == "irq" || kw == "row" || kw == "thunk" || kw == "trampoline") {
      ManifestRoutine r{};
      r.line = rd.line;
      if (w.size() < 2 || !parse_pc(w[1], &r.pc)) {
        ok = rd.fail("expected a routine address BB:AAAA after '" + kw + "'");
        break;
      }
      if (kw == "routine") {
        r.role = ROLE_PLAIN;
        if (w.size() < 3) ok = rd.fail("a routine needs at least one variant");
        for (size_t i = 2; ok && i < w.size(); i++) {
          const int v = parse_variant(w[i]);
          if (v < 0) ok = rd.fail("unknown variant '" + w[i] + "' (M0X0, M0X1, M1X0 or M1X1)");
          else r.variants |= (uint8_t)(1u << v);
        }
      } else if (kw == "nmi" || kw == "irq") {
        r.role = kw == "nmi" ? ROLE_NMI : ROLE_IRQ;
        // All four bits are set, so a lookup by any width pair finds the handler.
        r.variants = 0xF;
        if (w.size() != 2) ok = rd.fail("expected: " + kw + " <BB:AAAA>");
      } else if (kw == "row") {
        r.role = ROLE_ROW;
        if (w.size() != 2) ok = rd.fail("expected: row <BB:AAAA>");
      } else {
        r.role = kw == "thunk" ? ROLE_THUNK : ROLE_TRAMPOLINE;
        const int v = w.size() == 4 ? parse_variant(w[2]) : -1;
        // v is -1 unless there are four words, so the test stops before w[3] is read on a short
        // line.
        if (v < 0 || !parse_pc(w[3], &r.tail_target)) ok = rd.fail("expected: " + kw + " <BB:AAAA> <variant> <BB:AAAA>");
        else r.variants = (uint8_t)(1u << v);
      }
      // Testing ok first keeps an earlier message from being overwritten.
      if (ok && r.role == ROLE_NMI && (r.pc >> 16) != 0) ok = rd.fail("an interrupt handler lies in bank $00");
      if (ok && r.role == ROLE_IRQ && (r.pc >> 16) != 0) ok = rd.fail("an interrupt handler lies in bank $00");
      if (ok) m.routines.push_back(r);
      continue;
    }
    if (kw == "call" || kw == "return" || kw == "jump") {
      ManifestSite s{};
      s.line = rd.line;
      s.variant = -1;
      if (w.size() < 3 || !parse_pc(w[1], &a) || !parse_pc(w[2], &b)) {
        ok = rd.fail("expected: " + kw + " <routine BB:AAAA> <site BB:AAAA> ...");
        break;
      }
      s.routine = a;
      s.site = b;
      if (kw == "call") {
        if (w.size() < 5 || (w[3] != "JSR" && w[3] != "JSL") || !parse_pc(w[4], &c) || w.size() > 6) {
          ok = rd.fail("expected: call <routine> <site> JSR|JSL <target> [<variant>]");
          break;
        }
        s.kind = w[3] == "JSR" ? ManifestSite::CALL_JSR : ManifestSite::CALL_JSL;
        s.target = c;
        // Without a sixth word the variant keeps the -1 set above, meaning not given; an unknown
        // name also yields -1 but is refused here.
        if (w.size() == 6 && (s.variant = parse_variant(w[5])) < 0) {
          ok = rd.fail("unknown variant '" + w[5] + "'");
          break;
        }
      } else if (kw == "return") {
        if (w.size() != 4 || (w[3] != "RTS" && w[3] != "RTL" && w[3] != "RTI")) {
          ok = rd.fail("expected: return <routine> <site> RTS|RTL|RTI");
          break;
        }
        s.kind = w[3] == "RTS" ? ManifestSite::RET_RTS : w[3] == "RTL" ? ManifestSite::RET_RTL : ManifestSite::RET_RTI;
      } else {
        if (w.size() != 3) {
          ok = rd.fail("expected: jump <routine> <site>");
          break;
        }
        s.kind = ManifestSite::JUMP_INDIRECT;
      }
      m.sites.push_back(s);
      continue;
    }
    ok = rd.fail("unknown statement '" + kw + "'");
  }
  // Errors inside the loop leave by break or by clearing ok, never by return, so the file is
  // closed on those paths too.
  fclose(f);
  if (!ok) return false;
  if (m.module_id.empty()) {
    *error = std::string(path) + ": no 'module' statement";
    return false;
  }
  // Statements may come in any order. Sorting also puts equal addresses side by side, so the loop
  // below need only compare neighbours.
  std::sort(m.routines.begin(), m.routines.end(),
            [](const ManifestRoutine& x, const ManifestRoutine& y) { return x.pc < y.pc; });
  for (size_t i = 1; i < m.routines.size(); i++) {
    if (m.routines[i].pc == m.routines[i - 1].pc) {
      char b2[96];
      // Only the short, bounded part goes through the fixed buffer; the path, of any length, is
      // joined as a string.
      snprintf(b2, sizeof b2, ":%d: $%02X:%04X is listed twice", m.routines[i].line, m.routines[i].pc >> 16,
               m.routines[i].pc & 0xFFFF);
      *error = std::string(path) + b2;
      return false;
    }
  }
  *out = std::move(m);
  return true;
}
