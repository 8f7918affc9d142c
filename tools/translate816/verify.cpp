// Manifest checks of the translator.
#include "tools/translate816/verify.h"

#include <cstdio>

namespace {

// Bits 16-23 are the bank and the low 16 bits the offset, so 0x018000 prints as $01:8000. Higher
// bits are masked off.
std::string hex24(uint32_t pc) { return emit_fmt("$%02X:%04X", (pc >> 16) & 0xFF, pc & 0xFFFF); }

// The instruction at `site` in any decoded variant of the routine.
const Insn* insn_at(const TranslatedRoutine& t, uint32_t site) {
  // Variants are searched in the order of t.code and the first hit wins.
  for (const RoutineCode& c : t.code)
    if (const Insn* in = blocks_insn_at(c, site)) return in;
  return nullptr;
}

bool check_tail(const Manifest& m, const TranslatedRoutine& t, std::string* error) {
  const ManifestRoutine& r = *t.entry;
  // Finds the lowest set bit of the variant mask, which is also the index into t.code: a mask of
  // 0b1100 gives v = 2. The loop relies on at least one bit being set.
  int v = 0;
  while (!(r.variants & (1u << v))) v++;
  const RoutineCode& code = t.code[v];
  const char* what = r.role == ROLE_THUNK ? "thunk" : "trampoline";
  const Insn* jml = nullptr;
  for (const auto& [pc, in] : code.insns) {
    // Matches the opcode byte rather than op, so a handed-over JML is still recorded here and is
    // turned down later, by the variant test with its more exact message.
    if (in.opcode == 0x5C) jml = &in;  // a JML, translated or (target without a variant) handed over
    else if (r.role == ROLE_THUNK || decode_is_terminator(in.op) || decode_is_cond_branch(in.op) || in.op == OP_JSR ||
             in.op == OP_JSL || in.op == OP_MVN) {
      *error = emit_fmt("%s %s: %s at %s; it must be %s", what, hex24(r.pc).c_str(), decode_mnemonic(in.op),
                        hex24(pc).c_str(),
                        r.role == ROLE_THUNK ? "a lone JML" : "straight-line code ending in a JML");
      return false;
    }
  }
  if (!jml || jml->target != r.tail_target) {
    *error = emit_fmt("%s %s does not end in JML %s", what, hex24(r.pc).c_str(), hex24(r.tail_target).c_str());
    return false;
  }
  const ManifestRoutine* target = manifest_find(m, r.tail_target);
  // Variant number with m as bit 1 and x as bit 0: m = 1, x = 0 gives 2, tested as mask 4. A
  // negative width means unknown, and the condition below rejects it before tv serves as a shift
  // count.
  const int tv = jml->w.m << 1 | jml->w.x;
  if (!target || jml->op != OP_JML || jml->w.m < 0 || jml->w.x < 0 || !(target->variants & (1u << tv))) {
    *error = emit_fmt("%s %s jumps to %s, which has no translated %s variant", what, hex24(r.pc).c_str(),
                      hex24(r.tail_target).c_str(), jml->w.m < 0 || jml->w.x < 0 ? "known-width" : manifest_variant_name(tv));
    return false;
  }
  return true;
}

bool check_site(const Manifest& m, const TranslatedRoutine* t, const ManifestSite& s, std::string* error) {
  const std::string where = emit_fmt("manifest line %d: ", s.line);
  const Insn* in = insn_at(*t, s.site);
  Op want = OP_HANDOFF;
  switch (s.kind) {
    case ManifestSite::CALL_JSR: want = OP_JSR; break;
    case ManifestSite::CALL_JSL: want = OP_JSL; break;
    case ManifestSite::RET_RTS: want = OP_RTS; break;
    case ManifestSite::RET_RTL: want = OP_RTL; break;
    case ManifestSite::RET_RTI: want = OP_RTI; break;
    case ManifestSite::JUMP_INDIRECT: want = OP_JMPI; break;
  }
  if (!in || in->op != want) {
    *error = where + "the routine " + hex24(s.routine) + " has no " + decode_mnemonic(want) + " at " + hex24(s.site) +
             (in ? std::string(" (it decodes ") + decode_mnemonic(in->op) + " there)" : std::string(" (no instruction starts there)"));
    return false;
  }
  // Only direct calls carry a target to compare; returns and indirect jumps are done once the
  // opcode matches.
  if (want == OP_JSR || want == OP_JSL) {
    if (in->target != s.target) {
      *error = where + decode_mnemonic(want) + " at " + hex24(s.site) + " calls " + hex24(in->target) + ", not " +
               hex24(s.target);
      return false;
    }
    const ManifestRoutine* callee = manifest_find(m, s.target);
    // A negative variant means the site tests none, so the callee may then be absent from the
    // manifest.
    if (s.variant >= 0 && (!callee || !(callee->variants & (1u << s.variant)))) {
      *error = where + "the call at " + hex24(s.site) + " tests variant " + manifest_variant_name(s.variant) + " of " +
               hex24(s.target) + ", which the manifest does not translate";
      return false;
    }
  }
  return true;
}

}  // namespace

bool verify_module(const Manifest& manifest, std::string* error) {
  for (const ManifestSite& s : manifest.sites) {
    const ManifestRoutine* r = manifest_find(manifest, s.routine);
    // A ROLE_ROW entry is listed but does not count as translated, so it cannot own a site.
    if (!r || r->role == ROLE_ROW) {
      *error = emit_fmt("manifest line %d: %s is not a translated routine of the manifest", s.line,
                        hex24(s.routine).c_str());
      return false;
    }
  }
  return true;
}

bool verify_routine(const Manifest& manifest, const TranslatedRoutine& t, std::string* error) {
  if ((t.entry->role == ROLE_THUNK || t.entry->role == ROLE_TRAMPOLINE) && !check_tail(manifest, t, error))
    return false;
  // Sites are picked by routine address, so one naming an unlisted routine would never be looked
  // at here; verify_module catches those. The first failure ends the loop and leaves its message
  // in error.
  for (const ManifestSite& s : manifest.sites)
    if (s.routine == t.entry->pc && !check_site(manifest, &t, s, error)) return false;
  return true;
}
