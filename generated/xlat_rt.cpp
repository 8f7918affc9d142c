// The rare paths of translated routines: returns that do not match their
// call (each case handed to the runtime by one fixed rule, first match
// wins) and the result check of the width-selecting aliases.
#include "generated/xlat_rt.h"

#include <cstdio>
#include <cstdlib>

// For two guest stack values: a lies above b.
static inline bool xlat_above(uint16_t a, uint16_t b) {
  const uint16_t d = (uint16_t)(a - b);
  return d != 0 && (d & 0x8000) == 0;
}

uint32_t xlat_return_irregular(CpuState* cpu, const XlatFrame* f, uint32_t target, uint16_t s0, uint8_t frame,
                               uint32_t site) {
  const uint16_t e = f->entry_s;
  const uint16_t s1 = (uint16_t)(s0 + frame);
  const uint16_t restore = (uint16_t)(e + frame);
  auto pc_from = [&]() {
    HalcynStackPop();
    return cpu_dispatch_pc_from(cpu, target, restore, site);
  };
  auto rewritten = [&]() {
    HalcynStackPop();
    return (uint32_t)interp_tier_dispatch_rewritten_return(cpu, target, site);
  };
  if (s0 == e) {
    if (f->kind == frame) {
      if ((int32_t)target == f->expected) {
        HalcynStackPop();
        return 0;
      }
      if (cpu_dispatch_has_entry(cpu, target)) return pc_from();  // own return address moved to a routine
      return rewritten();                                          // own return address moved (inline data)
    }
    return pc_from();  // entered without matching return bytes
  }
  const int32_t n = cpu_resolve_ancestor_skip(s0);
  if (n >= 0) {
    HalcynStackPop();
    return (uint32_t)n;  // returns for an ancestor: n host frames end
  }
  if (interp_bridge_return_targets_owner(s0, s1)) {
    HalcynStackPopYield();
    return interp_bridge_lle_yield_unwind(cpu, target);
  }
  if (xlat_above(s0, e)) {
    if (interp_bridge_has_direct_paired_bounce()) return rewritten();
    return pc_from();
  }
  if ((uint16_t)(s0 - e) == 0x8000) return pc_from();
  // From here on the routine returns from below its entry S.
  if (s1 == e && interp_bridge_has_direct_paired_bounce()) return rewritten();
  if (xlat_above(s1, e)) return rewritten();
  if (cpu_dispatch_has_entry(cpu, target)) return pc_from();
  // Untranslated code at a pushed address: the interpreter runs it up to
  // this routine's own exit (a return that takes S above the entry S), not
  // only to the first return above the pulled bytes: pushed addresses may
  // chain (the trampoline's two) before the routine's own bytes are pulled.
  HalcynStackPop();
  return (uint32_t)interp_tier_dispatch_balanced(cpu, target, site, e, f->kind, 0);
}

uint32_t xlat_alias_result(uint32_t result, const char* alias_name) {
  if (result == 0) return 0;
  fprintf(stderr, "[halcyn] non-local-return SKIP_%d leaked past void alias %s\n", (int32_t)result, alias_name);
  fflush(stderr);
  abort();
}
