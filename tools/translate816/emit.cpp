// Emission of a module's files: one file of routines per bank (names,
// variant entries, bodies, aliases), the declarations header and the
// dispatch and guard tables.
#include <cstdarg>
#include <cstdio>

#include "tools/translate816/emit.h"

// Formats into a fixed buffer first and again into a string of the exact size when that is too
// small. The first pass works on a copy of the argument list, because vsnprintf uses up the list
// it is given and the second pass needs it from the start.
std::string emit_fmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  const int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string s;
  if (n < (int)sizeof small) {
    // A result of 511 characters still fits with its terminator; 512 takes the other path. A
    // formatting error (negative n) gives an empty string.
    s.assign(small, n < 0 ? 0 : (size_t)n);
  } else {
    // One character more for the terminator vsnprintf writes, cut off again afterwards.
    s.resize((size_t)n + 1);
    vsnprintf(&s[0], s.size(), format, ap);
    s.resize((size_t)n);
  }
  va_end(ap);
  return s;
}

// The variant index is M << 1 | X, so 2 gives M1X0. Handler names carry the role and no address,
// so two handlers of one role would share a name.
std::string emit_variant_name(const ManifestRoutine& r, int variant) {
  const int m = variant >> 1 & 1, x = variant & 1;
  if (r.role == ROLE_NMI) return emit_fmt("I_NMI_M%dX%d", m, x);
  if (r.role == ROLE_IRQ) return emit_fmt("I_IRQ_M%dX%d", m, x);
  return emit_fmt("bank_%02X_%04X_M%dX%d", r.pc >> 16, r.pc & 0xFFFF, m, x);
}

std::string emit_alias_name(const ManifestRoutine& r) {
  if (r.role == ROLE_NMI) return "I_NMI";
  if (r.role == ROLE_IRQ) return "I_IRQ";
  return emit_fmt("bank_%02X_%04X", r.pc >> 16, r.pc & 0xFFFF);
}

namespace {

bool write_file(const std::string& path, const std::string& text, std::string* error) {
  // Written beside and renamed over, so a failed run leaves no torn file.
  const std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) {
    *error = "cannot write '" + tmp + "'";
    return false;
  }
  const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first, so the file is closed even after a short write and a failed flush is
  // noticed. The rename is reached only when all the text was written.
  if (fclose(f) != 0 || !ok || rename(tmp.c_str(), path.c_str()) != 0) {
    remove(tmp.c_str());
    *error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

std::string banner(const Manifest& m, const char* what) {
  return emit_fmt("// Module \"%s\": %s.\n// Made by translate816 from the cartridge image and the routine manifest; not edited by hand.\n",
                  m.module_id.c_str(), what);
}

// Appends the body or bodies, two entry functions for each variant and the alias. Bodies are
// static and not in the header, so each must be written before the entry that calls it.
void emit_routine(std::string* out, const TranslatedRoutine& t, const Manifest& m) {
  const ManifestRoutine& r = *t.entry;
  const std::string& p = m.prefix;
  const bool handler = r.role == ROLE_NMI || r.role == ROLE_IRQ;
  const std::string alias = emit_alias_name(r);
  std::string& s = *out;
  s += emit_fmt("// ---- $%02X:%04X ----\n\n", r.pc >> 16, r.pc & 0xFFFF);
  // All variants of a handler call this one body, so it is written once, before the loop, from
  // code[0].
  if (handler) emit_body(out, p + alias + "_body", t.code[0], m, true);
  for (int v = 0; v < 4; v++) {
    // Bit v stands for variant index v: a mask of 0x0A gives variants 1 and 3, M0X1 and M1X1.
    if (!(r.variants & (1u << v))) continue;
    // The prefix goes into the C++ symbol only; the name string passed to xlat_enter stays without
    // it.
    const std::string name = emit_variant_name(r, v);
    const std::string sym = p + name;
    if (!handler) emit_body(out, sym + "_body", t.code[v], m, false);
    s += emit_fmt("static const char kName_%s[] = \"%s\";\n", sym.c_str(), name.c_str());
    // Two entries: the one translated callers take keeps the block-start due
    // clock; the one from outside takes it from the state it finds.
    s += emit_fmt("uint32_t %s_in(CpuState* cpu) {\n  if (xlat_enter(cpu, kName_%s)) return xlat_yield(cpu, 0x%04X);\n"
                  "  return %s(cpu);\n}\n\n",
                  sym.c_str(), sym.c_str(), r.pc & 0xFFFF, handler ? (p + alias + "_body").c_str() : (sym + "_body").c_str());
    s += emit_fmt("uint32_t %s(CpuState* cpu) {\n  xlat_due_enter(cpu);\n  return %s_in(cpu);\n}\n\n", sym.c_str(),
                  sym.c_str());
  }
  // The alias: runs the routine by its address alone, whatever the widths.
  s += emit_fmt("static const char kAlias_%s%s[] = \"%s\";\n", p.c_str(), alias.c_str(), alias.c_str());
  // (No variant serves emulation mode: index 4 matches none.)
  s += emit_fmt("uint32_t %s%s(CpuState* cpu) {\n  const unsigned vi = cpu->E ? 4 : xlat_variant(cpu);\n  uint32_t r;\n  ",
                p.c_str(), alias.c_str());
  // Each variant leaves an open "else", which the interpreter call after the loop closes. With
  // only variant 3 the output reads: if (vi == 3) r = its entry, else r = the interpreter's
  // result. So r is set on every path, even with no variants at all.
  for (int v = 0; v < 4; v++) {
    if (r.variants & (1u << v))
      s += emit_fmt("if (vi == %d) r = %s%s(cpu);\n  else ", v, p.c_str(), emit_variant_name(r, v).c_str());
  }
  s += emit_fmt("r = (uint32_t)interp_tier_dispatch(cpu, 0x%06Xu);\n  return xlat_alias_result(r, kAlias_%s%s);\n}\n\n",
                r.pc, p.c_str(), alias.c_str());
}

// Declares the routines of all banks together, since a bank's file may call into another bank. The
// _in entries are included because translated calls and JML tail calls use them.
std::string emit_header(const Manifest& m, const std::vector<TranslatedRoutine>& routines) {
  const std::string& p = m.prefix;
  std::string s = banner(m, "declarations of the translated routines and tables");
  s += "#pragma once\n#include <cstdint>\n\n#include \"runtime/dispatch.h\"\n\nstruct CpuState;\n\n";
  for (const TranslatedRoutine& t : routines) {
    for (int v = 0; v < 4; v++)
      if (t.entry->variants & (1u << v)) {
        s += emit_fmt("uint32_t %s%s(CpuState* cpu);\n", p.c_str(), emit_variant_name(*t.entry, v).c_str());
        s += emit_fmt("uint32_t %s%s_in(CpuState* cpu);\n", p.c_str(), emit_variant_name(*t.entry, v).c_str());
      }
    s += emit_fmt("uint32_t %s%s(CpuState* cpu);\n", p.c_str(), emit_alias_name(*t.entry).c_str());
  }
  // The extern matters: a const table at namespace scope is otherwise local to its file. The
  // dispatch file includes this header, and that gives its definitions external linkage.
  s += emit_fmt("\nextern const CpuDispatchEntry %sg_dispatch_table[];\nextern const uint32_t %sg_dispatch_table_count;\n"
                "extern const RamRoutineGuard %sg_ram_routine_guards[];\nextern const uint32_t %sg_ram_routine_guard_count;\n",
                p.c_str(), p.c_str(), p.c_str(), p.c_str());
  return s;
}

std::string emit_dispatch(const Manifest& m, const std::string& header) {
  const std::string& p = m.prefix;
  std::string s = banner(m, "dispatch and RAM-routine guard tables");
  s += "#include \"" + header + "\"\n\n";
  s += "// Rows sorted by PC; variants by (M << 1) | X: M0X0, M0X1, M1X0, M1X1.\n";
  s += emit_fmt("const CpuDispatchEntry %sg_dispatch_table[] = {\n", p.c_str());
  // Rows follow the manifest's order and nothing here sorts them, so the manifest must already be
  // ascending by pc. Each variant bit must also belong to a translated routine, or the row names
  // an undeclared function.
  for (const ManifestRoutine& r : m.routines) {
    s += emit_fmt("    {0x%06Xu, {", r.pc);
    for (int v = 0; v < 4; v++) {
      if (v) s += ", ";
      // The table holds the entry for outside callers, which sets the due clock, not the _in one.
      s += (r.variants & (1u << v)) ? p + emit_variant_name(r, v) : "nullptr";
    }
    s += "}, 0},\n";
  }
  // C++ has no empty arrays, so an empty module gets one filler row. The count below is still 0
  // then.
  if (m.routines.empty()) s += "    {0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0},\n";
  s += "};\n";
  s += emit_fmt("const uint32_t %sg_dispatch_table_count = %zu;\n\n", p.c_str(), m.routines.size());
  s += "// No routines run from work RAM: the lone sentinel row.\n";
  s += emit_fmt("const RamRoutineGuard %sg_ram_routine_guards[] = {{0xFFFFFFFFu, 0, 0}};\n", p.c_str());
  // Unlike the dispatch count, this one includes the sentinel row.
  s += emit_fmt("const uint32_t %sg_ram_routine_guard_count = 1;\n", p.c_str());
  return s;
}

}  // namespace

// Writes the bank files, then the header, then the tables, and stops at the first failure; files
// already written stay. The output directory must exist. The header and tables cover all routines
// whatever options.banks says, so a bank left out of it has declarations without definitions from
// this run.
bool emit_module(const Manifest& manifest, const std::vector<TranslatedRoutine>& routines,
                 const EmitOptions& options, std::string* error) {
  // The same name goes into the include lines and the path written below, so the files of one
  // suffix refer to each other.
  const std::string header = "routines" + options.suffix + ".h";
  for (uint8_t bank : options.banks) {
    std::string s = banner(manifest, emit_fmt("the translated routines of bank $%02X", bank).c_str());
    s += "#include \"generated/xlat_rt.h\"\n#include \"" + header + "\"\n\n";
    for (const TranslatedRoutine& t : routines)
      if ((t.entry->pc >> 16) == bank) emit_routine(&s, t, manifest);
    // Bank 0 with the suffix "_v2" gives bank00_v2.cpp. A bank without routines still gets a file,
    // holding just the banner and the includes.
    if (!write_file(options.out_dir + emit_fmt("/bank%02x", bank) + options.suffix + ".cpp", s, error)) return false;
  }
  if (!write_file(options.out_dir + "/" + header, emit_header(manifest, routines), error)) return false;
  return write_file(options.out_dir + "/dispatch" + options.suffix + ".cpp", emit_dispatch(manifest, header), error);
}
