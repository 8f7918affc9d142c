// Emission of one routine body: the prologue, then every block with its
// check and charge, then its instructions on the CpuState record. The
// output calls the inline helpers of generated/xlat_rt.h.
#include <cstdio>

#include "tools/translate816/emit.h"

namespace {

struct Ea {
  std::string pre;   // statements before the access (extras, sums, pointer reads)
  std::string bank;  // expression
  std::string addr;  // expression
};

Ea ea_of(const Insn& in, bool read) {
  Ea e;
  const uint32_t v = in.operand;
  switch (in.mode) {
    case MODE_DP:
      e.pre = "if (cpu->D & 0xFF) xlat_extra(cpu); ";
      e.bank = "0";
      e.addr = emit_fmt("(uint16_t)(cpu->D + 0x%02X)", v & 0xFF);
      break;
    case MODE_ABS:
      e.bank = "cpu->DB";
      e.addr = emit_fmt("0x%04X", v & 0xFFFF);
      break;
    case MODE_ABSX:
    case MODE_ABSY: {
      const char* reg = in.mode == MODE_ABSX ? "cpu->X" : "cpu->Y";
      e.pre = emit_fmt("const uint32_t ea = ((uint32_t)cpu->DB << 16 | 0x%04X) + %s; ", v & 0xFFFF, reg);
      if (read && in.w.x == 1)
        e.pre += emit_fmt("if (((0x%04Xu + %s) >> 8) != 0x%02Xu) xlat_extra(cpu); ", v & 0xFFFF, reg, (v >> 8) & 0xFF);
      e.bank = "(uint8_t)(ea >> 16)";
      e.addr = "(uint16_t)ea";
      break;
    }
    case MODE_LONG:
      e.bank = emit_fmt("0x%02X", (v >> 16) & 0xFF);
      e.addr = emit_fmt("0x%04X", v & 0xFFFF);
      break;
    case MODE_LONGX:
      e.pre = emit_fmt("const uint32_t ea = 0x%06Xu + cpu->X; ", v & 0xFFFFFF);
      e.bank = "(uint8_t)(ea >> 16)";
      e.addr = "(uint16_t)ea";
      break;
    case MODE_SR:
      e.bank = "0";
      e.addr = emit_fmt("(uint16_t)(cpu->S + 0x%02X)", v & 0xFF);
      break;
    case MODE_DPILY:
      e.pre = emit_fmt(
          "if (cpu->D & 0xFF) xlat_extra(cpu); const uint16_t pa = (uint16_t)(cpu->D + 0x%02X); "
          "const uint16_t pl = xlat_read16(cpu, 0, pa); const uint8_t pk = xlat_read8(cpu, 0, (uint16_t)(pa + 2)); "
          "const uint32_t ea = ((uint32_t)pk << 16 | pl) + cpu->Y; ",
          v & 0xFF);
      e.bank = "(uint8_t)(ea >> 16)";
      e.addr = "(uint16_t)ea";
      break;
    default:
      break;
  }
  return e;
}

// The operand value at width 8 or 16: an immediate or one bus read.
std::string operand_read(const Insn& in, bool wide, Ea* e) {
  if (in.mode == MODE_IMM_M || in.mode == MODE_IMM_X)
    return wide ? emit_fmt("(uint16_t)0x%04X", in.operand & 0xFFFF) : emit_fmt("(uint8_t)0x%02X", in.operand & 0xFF);
  *e = ea_of(in, true);
  return emit_fmt("%s(cpu, %s, %s)", wide ? "xlat_read16" : "xlat_read8", e->bank.c_str(), e->addr.c_str());
}

std::string hexpc(uint32_t pc) { return emit_fmt("0x%06Xu", pc & 0xFFFFFF); }

const char* index_reg(Op op) {
  return (op == OP_LDX || op == OP_STX || op == OP_PHX || op == OP_PLX || op == OP_INX || op == OP_DEX ||
          op == OP_TAX)
             ? "&cpu->X"
             : "&cpu->Y";
}

// Accumulator-width operations with an operand.
std::string emit_alu(const Insn& in) {
  const bool wide = in.w.m == 0;
  const char* t = wide ? "uint16_t" : "uint8_t";
  const char* nz = wide ? "xlat_nz16" : "xlat_nz8";
  const char* a = wide ? "cpu->A" : "(uint8_t)cpu->A";
  Ea e;
  const std::string v = operand_read(in, wide, &e);
  std::string body;
  switch (in.op) {
    case OP_LDA: body = emit_fmt("const %s v = %s; %s(cpu, v); xlat_pnz(cpu); xlat_wa(cpu, v);", t, v.c_str(), nz); break;
    case OP_ORA: case OP_AND: case OP_EOR: {
      const char* o = in.op == OP_ORA ? "|" : in.op == OP_AND ? "&" : "^";
      body = emit_fmt("const %s r = (%s)(%s %s %s); %s(cpu, r); xlat_wa(cpu, r);", t, t, a, o, v.c_str(), nz);
      break;
    }
    case OP_ADC: body = emit_fmt("xlat_wa(cpu, xlat_adc%d(cpu, %s));", wide ? 16 : 8, v.c_str()); break;
    case OP_SBC: body = emit_fmt("xlat_wa(cpu, xlat_sbc%d(cpu, %s));", wide ? 16 : 8, v.c_str()); break;
    case OP_CMP: body = emit_fmt("xlat_cmp%d(cpu, %s, %s);", wide ? 16 : 8, a, v.c_str()); break;
    default: break;
  }
  return "{ " + e.pre + body + " }";
}

std::string emit_store(const Insn& in) {
  const bool index = in.op == OP_STX || in.op == OP_STY;
  const bool wide = index ? in.w.x == 0 : in.w.m == 0;
  std::string value = in.op == OP_STZ ? "0" : in.op == OP_STX ? "cpu->X" : in.op == OP_STY ? "cpu->Y" : "cpu->A";
  const Ea e = ea_of(in, false);
  if (wide)
    return emit_fmt("{ %sxlat_write16(cpu, %s, %s, %s); }", e.pre.c_str(), e.bank.c_str(), e.addr.c_str(), value.c_str());
  return emit_fmt("{ %sxlat_write8(cpu, %s, %s, (uint8_t)%s); }", e.pre.c_str(), e.bank.c_str(), e.addr.c_str(),
                  value.c_str());
}

std::string emit_load_index(const Insn& in) {
  const bool wide = in.w.x == 0;
  Ea e;
  const std::string v = operand_read(in, wide, &e);
  return emit_fmt("{ %sconst %s v = %s; %s(cpu, v); xlat_pnz(cpu); xlat_wx(cpu, %s, v); }", e.pre.c_str(),
                  wide ? "uint16_t" : "uint8_t", v.c_str(), wide ? "xlat_nz16" : "xlat_nz8", index_reg(in.op));
}

std::string emit_rmw(const Insn& in) {
  const bool wide = in.w.m == 0;
  const char* t = wide ? "uint16_t" : "uint8_t";
  const Ea e = ea_of(in, false);
  std::string s = "{ " + e.pre;
  s += emit_fmt("const %s v = %s(cpu, %s, %s); ", t, wide ? "xlat_read16" : "xlat_read8", e.bank.c_str(), e.addr.c_str());
  const char* a = wide ? "cpu->A" : "(uint8_t)cpu->A";
  switch (in.op) {
    case OP_INC: s += emit_fmt("const %s r = (%s)(v + 1); %s(cpu, r); ", t, t, wide ? "xlat_nz16" : "xlat_nz8"); break;
    case OP_DEC: s += emit_fmt("const %s r = (%s)(v - 1); %s(cpu, r); ", t, t, wide ? "xlat_nz16" : "xlat_nz8"); break;
    case OP_TSB: s += emit_fmt("cpu->Z = (%s)(v & %s) == 0; const %s r = (%s)(v | %s); ", t, a, t, t, a); break;
    case OP_TRB: s += emit_fmt("cpu->Z = (%s)(v & %s) == 0; const %s r = (%s)(v & (%s)~%s); ", t, a, t, t, t, a); break;
    default: break;
  }
  s += emit_fmt("%s(cpu, %s, %s, r); }", wide ? "xlat_write16" : "xlat_write8", e.bank.c_str(), e.addr.c_str());
  return s;
}

// The rest of the routine, from `pc` on, in the interpreter: an interrupt
// handler's rest runs to its RTI (an interrupt run), any other routine's to
// its own return.
std::string handoff_at(uint32_t pc, bool handler) {
  if (handler)
    return emit_fmt("HalcynStackPop(); return xlat_from_runtime((uint32_t)interp_tier_dispatch_handler_rest(cpu, "
                    "(uint32_t)cpu->PB << 16 | 0x%04X, 0x%04X));",
                    pc & 0xFFFF, pc & 0xFFFF);
  return emit_fmt("HalcynStackPop(); return xlat_from_runtime((uint32_t)interp_tier_dispatch_balanced(cpu, "
                  "(uint32_t)cpu->PB << 16 | 0x%04X, 0x%04X, f.entry_s, f.kind, 1));",
                  pc & 0xFFFF, pc & 0xFFFF);
}
std::string handoff(const Insn& in, bool handler) { return handoff_at(in.pc, handler); }

// One instruction in the interpreter, then on at the next block, which was
// translated for the widths before it (they are checked: an interrupt the
// run took on the way could only have put them back). A run that went
// elsewhere has run the rest of the routine: its answer is returned.
std::string emit_resume(const Insn& in, uint32_t next, bool handler) {
  std::string cond = "cpu->E";
  if (in.w.m >= 0) cond += in.w.m ? " || !cpu->M" : " || cpu->M";
  if (in.w.x >= 0) cond += in.w.x ? " || !cpu->Xf" : " || cpu->Xf";
  std::string s = emit_fmt("{ const int32_t r = interp_tier_dispatch_resume(cpu, (uint32_t)cpu->PB << 16 | 0x%04X, "
                           "(uint32_t)cpu->PB << 16 | 0x%04X, f.entry_s, f.kind, %d); xlat_due_reset(); "
                           "if (r != TIER_RESUMED) { HalcynStackPop(); return (uint32_t)r; } ",
                           in.pc & 0xFFFF, next & 0xFFFF, handler ? 1 : 0);
  s += emit_fmt("if (%s) { %s } goto b_%04X; }", cond.c_str(), handoff_at(next, handler).c_str(), next & 0xFFFF);
  return s;
}

// After a call returned 0: the code that follows was translated for
// native mode and the widths in `cont` (the callee's proven exit widths);
// a callee that left another way (through the interpreter, a rewritten
// return) may have changed them, and then the interpreter goes on instead.
std::string emit_after_call_check(const Insn& in, uint32_t next, bool handler) {
  std::string cond = "cpu->E";
  if (in.cont.m >= 0) cond += in.cont.m ? " || !cpu->M" : " || cpu->M";
  if (in.cont.x >= 0) cond += in.cont.x ? " || !cpu->Xf" : " || cpu->Xf";
  return "if (" + cond + ") { " + handoff_at(next, handler) + " } ";
}

// A call of the routine at `target`: its entry when the manifest has a
// variant for the widths at run time, else the interpreted call frame.
std::string emit_call(const Insn& in, const Manifest& manifest, bool handler) {
  const bool jsl = in.op == OP_JSL;
  std::string s = "{ ";
  if (jsl) s += "xlat_write8(cpu, 0, cpu->S, cpu->PB); cpu->S = (uint16_t)(cpu->S - 1); ";
  s += emit_fmt("xlat_push_return(cpu, 0x%04X); ", (in.pc + (jsl ? 3 : 2)) & 0xFFFF);
  if (jsl) s += emit_fmt("const uint8_t saved_pb = cpu->PB; cpu->PB = 0x%02X; ", (in.target >> 16) & 0xFF);
  s += emit_fmt("cpu->host_return_valid = %d; uint32_t r; ", jsl ? 3 : 2);
  const std::string fallback =
      jsl ? emit_fmt("r = xlat_from_runtime((uint32_t)interp_tier_run_call_frame(cpu, %s, %s, 3, nullptr));",
                     hexpc(in.target).c_str(), hexpc(in.pc).c_str())
          : emit_fmt("r = xlat_from_runtime((uint32_t)interp_tier_run_call_frame(cpu, (uint32_t)cpu->PB << 16 | 0x%04X, "
                     "%s, 2, nullptr));",
                     in.target & 0xFFFF, hexpc(in.pc).c_str());
  const ManifestRoutine* callee = manifest_find(manifest, in.target);
  if (callee && callee->variants) {
    s += "const unsigned vi = xlat_variant(cpu); ";
    for (int v = 0; v < 4; v++) {
      if (!(callee->variants & (1u << v))) continue;
      s += emit_fmt("if (vi == %d) r = %s%s_in(cpu); else ", v, manifest.prefix.c_str(),
                    emit_variant_name(*callee, v).c_str());
    }
  }
  s += fallback + " ";
  if (jsl) s += "cpu->PB = saved_pb; ";
  s += "if (r) { HalcynStackPop(); return r - 1; } ";
  s += emit_after_call_check(in, (in.pc & 0xFF0000) | ((in.pc + in.len) & 0xFFFF), handler);
  s += "}";
  return s;
}

// JML: a tail call of a translated routine with a variant for the static
// widths; otherwise the interpreter takes the jump and the rest.
std::string emit_jml(const Insn& in, const Manifest& manifest, bool handler) {
  const ManifestRoutine* callee = manifest_find(manifest, in.target);
  const int v = in.w.m >= 0 && in.w.x >= 0 ? (in.w.m << 1 | in.w.x) : -1;
  if (!callee || v < 0 || !(callee->variants & (1u << v))) return handoff(in, handler);
  return emit_fmt(
      "{ cpu->PB = 0x%02X; cpu->host_return_valid = f.kind; cpu_tailcall_inherit_return_context(f.entry_s, f.kind); "
      "const uint32_t r = %s%s_in(cpu); HalcynStackPop(); return r; }",
      (in.target >> 16) & 0xFF, manifest.prefix.c_str(), emit_variant_name(*callee, v).c_str());
}

// JMP (abs) through a pointer in low work RAM: where it leads to a routine of
// this module with a variant for the widths at run time (the pointer bytes
// looked at, not yet read), the jump is taken as a tail call of that entry,
// which returns for this routine. Otherwise, and in an interrupt handler or
// code in work RAM, the interpreter takes the jump and the rest.
std::string emit_jmpi(const Insn& in, const Manifest& manifest, bool handler) {
  const uint32_t bank = (in.pc >> 16) & 0xFF;
  const uint16_t at = (uint16_t)in.operand, at1 = (uint16_t)(at + 1);
  if (handler || (bank & 0xFE) == 0x7E || at >= 0x1FFF) return handoff(in, handler);
  const std::string& p = manifest.prefix;
  std::string s = emit_fmt(
      "{ const CpuDispatchFn fn = xlat_module_entry(%sg_dispatch_table, %sg_dispatch_table_count, "
      "0x%02X0000u | (uint32_t)g_ram[0x%04X] << 8 | g_ram[0x%04X], cpu); ",
      p.c_str(), p.c_str(), bank, at1, at);
  s += emit_fmt(
      "if (fn) { xlat_read8(cpu, 0, 0x%04X); xlat_read8(cpu, 0, 0x%04X); xlat_charge(cpu, %u); "
      "cpu->host_return_valid = f.kind; cpu_tailcall_inherit_return_context(f.entry_s, f.kind); "
      "const uint32_t r = fn(cpu); HalcynStackPop(); return r; } ",
      at, at1, in.cycles);
  return s + handoff(in, handler) + " }";
}

std::string emit_mvn(const Insn& in) {
  const uint8_t dst = in.operand & 0xFF, src = (in.operand >> 8) & 0xFF;
  return emit_fmt(
      "{ cpu->DB = 0x%02X; for (;;) { const uint8_t v = xlat_read8(cpu, 0x%02X, cpu->X); xlat_write8(cpu, 0x%02X, cpu->Y, v); "
      "cpu->X = cpu->Xf ? (uint16_t)((cpu->X + 1) & 0xFF) : (uint16_t)(cpu->X + 1); "
      "cpu->Y = cpu->Xf ? (uint16_t)((cpu->Y + 1) & 0xFF) : (uint16_t)(cpu->Y + 1); "
      "cpu->A = (uint16_t)(cpu->A - 1); if (cpu->A == 0xFFFF) break; "
      "if (interp_bridge_lle_master_deadline_reached(cpu)) return xlat_yield(cpu, 0x%04X); "
      "cpu->cycles += 7; cpu->master_clock += 7 * xlat_rate(cpu); } }",
      dst, src, dst, in.pc & 0xFFFF);
}

std::string emit_insn(const Insn& in, const Manifest& manifest, uint32_t next, bool handler) {
  const bool mw = in.w.m == 0, xw = in.w.x == 0;
  switch (in.op) {
    case OP_ORA: case OP_AND: case OP_EOR: case OP_ADC: case OP_SBC: case OP_CMP: case OP_LDA:
      return emit_alu(in);
    case OP_STA: case OP_STZ: case OP_STX: case OP_STY:
      return emit_store(in);
    case OP_LDX: case OP_LDY:
      return emit_load_index(in);
    case OP_INC: case OP_DEC: case OP_TSB: case OP_TRB:
      return emit_rmw(in);
    case OP_INA: return "xlat_inc_a(cpu, 1);";
    case OP_DEA: return "xlat_inc_a(cpu, -1);";
    case OP_INX: return "xlat_step_index(cpu, &cpu->X, 1);";
    case OP_DEX: return "xlat_step_index(cpu, &cpu->X, -1);";
    case OP_DEY: return "xlat_step_index(cpu, &cpu->Y, -1);";
    case OP_TAX: return "xlat_ta_index(cpu, &cpu->X);";
    case OP_TAY: return "xlat_ta_index(cpu, &cpu->Y);";
    case OP_TXA: return "xlat_txa(cpu);";
    case OP_TCD: return "cpu->D = cpu->A; xlat_nz16(cpu, cpu->D); xlat_pnz(cpu);";
    case OP_LSRA:
      return mw ? "{ const uint16_t v = cpu->A; cpu->C = v & 1; const uint16_t r = (uint16_t)(v >> 1); xlat_nz16(cpu, r); xlat_wa(cpu, r); }"
                : "{ const uint8_t v = (uint8_t)cpu->A; cpu->C = v & 1; const uint8_t r = (uint8_t)(v >> 1); xlat_nz8(cpu, r); xlat_wa(cpu, r); }";
    case OP_CLC: return "cpu->C = 0; cpu->P &= 0xFE;";
    case OP_SEC: return "cpu->C = 1; cpu->P |= 0x01;";
    case OP_XBA: return "cpu->A = (uint16_t)(cpu->A >> 8 | cpu->A << 8); xlat_nz8(cpu, (uint8_t)cpu->A);";
    case OP_REP: return emit_fmt("xlat_rep(cpu, 0x%02X);", in.operand & 0xFF);
    case OP_SEP: return emit_fmt("xlat_sep(cpu, 0x%02X);", in.operand & 0xFF);
    case OP_PHA: return mw ? "xlat_push16(cpu, cpu->A);" : "xlat_push8(cpu, (uint8_t)cpu->A);";
    case OP_PHX: return xw ? "xlat_push16(cpu, cpu->X);" : "xlat_push8(cpu, (uint8_t)cpu->X);";
    case OP_PHY: return xw ? "xlat_push16(cpu, cpu->Y);" : "xlat_push8(cpu, (uint8_t)cpu->Y);";
    case OP_PLA:
      return mw ? "cpu->A = xlat_pull16(cpu); xlat_nz16(cpu, cpu->A); xlat_pnz(cpu);"
                : "{ const uint8_t v = xlat_pull8(cpu); cpu->A = (uint16_t)((cpu->A & 0xFF00) | v); xlat_nz8(cpu, v); xlat_pnz(cpu); }";
    case OP_PLX: case OP_PLY: {
      const char* r = in.op == OP_PLX ? "cpu->X" : "cpu->Y";
      return xw ? emit_fmt("%s = xlat_pull16(cpu); xlat_nz16(cpu, %s); xlat_pnz(cpu);", r, r)
                : emit_fmt("%s = xlat_pull8(cpu); xlat_nz8(cpu, (uint8_t)%s); xlat_pnz(cpu);", r, r);
    }
    case OP_PHB: return "xlat_push8(cpu, cpu->DB);";
    case OP_PHK: return "xlat_push8(cpu, cpu->PB);";
    case OP_PHP: return "cpu->P = xlat_p_rebuild(cpu); xlat_push8(cpu, cpu->P);";
    case OP_PHD: return "xlat_push16(cpu, cpu->D);";
    case OP_PLB: return "cpu->DB = xlat_pull8(cpu); xlat_nz8(cpu, cpu->DB); xlat_pnz(cpu);";
    case OP_PLP: return "xlat_p_apply(cpu, xlat_pull8(cpu));";
    case OP_PLD: return "cpu->D = xlat_pull16(cpu); xlat_nz16(cpu, cpu->D); xlat_pnz(cpu);";
    case OP_PEA: return emit_fmt("xlat_push16(cpu, 0x%04X);", in.operand & 0xFFFF);
    case OP_BEQ: case OP_BNE: case OP_BCC: case OP_BCS: case OP_BPL: case OP_BMI: {
      const char* cond = in.op == OP_BEQ ? "cpu->Z" : in.op == OP_BNE ? "!cpu->Z" : in.op == OP_BCS ? "cpu->C"
                         : in.op == OP_BCC ? "!cpu->C" : in.op == OP_BMI ? "cpu->N" : "!cpu->N";
      return emit_fmt("if (%s) { xlat_extra(cpu); goto b_%04X; } goto b_%04X;", cond, in.target & 0xFFFF,
                      next & 0xFFFF);
    }
    case OP_BRA: return emit_fmt("goto b_%04X;", in.target & 0xFFFF);
    case OP_JSR: case OP_JSL: return emit_call(in, manifest, handler);
    case OP_RTS: return emit_fmt("return xlat_return(cpu, &f, 2, %s);", hexpc(in.pc).c_str());
    case OP_RTL: return emit_fmt("return xlat_return(cpu, &f, 3, %s);", hexpc(in.pc).c_str());
    case OP_RTI: return "return xlat_rti(cpu);";
    case OP_JML: return emit_jml(in, manifest, handler);
    case OP_MVN: return emit_mvn(in);
    case OP_HANDOFF: return in.resumes ? emit_resume(in, next, handler) : handoff(in, handler);
    case OP_JMPI: return emit_jmpi(in, manifest, handler);
  }
  return "";
}

}  // namespace

namespace {

std::string arm_name(const std::string& symbol, uint32_t pc, int v) {
  return symbol + emit_fmt("_c%04X_M%dX%d", pc & 0xFFFF, v >> 1, v & 1);
}

// After a PLP whose code goes on at run-time widths: the arm decoded for the
// widths the pulled status gave, with this invocation's entry context; the
// interpreter where no arm could be translated.
std::string emit_split(const std::string& symbol, uint32_t pc,
                       const std::array<std::shared_ptr<const RoutineCode>, 4>& arms, bool handler) {
  std::string s = "switch (xlat_variant(cpu)) {";
  for (int v = 0; v < 4; v++) {
    if (arms[v]) s += emit_fmt(" case %d: return %s(cpu, &f);", v, arm_name(symbol, pc, v).c_str());
    else s += emit_fmt(" case %d: { %s }", v, handoff_at(pc, handler).c_str());
  }
  return s + " } __builtin_unreachable();";
}

// The blocks of one decoded code, after its function's opening lines.
void emit_blocks(std::string* out, const std::string& symbol, const RoutineCode& code, const Manifest& manifest,
                 bool handler) {
  std::string& s = *out;
  for (auto it = code.insns.begin(); it != code.insns.end(); ++it) {
    const Insn& in = it->second;
    const uint32_t next = (in.pc & 0xFF0000) | ((in.pc + in.len) & 0xFFFF);
    if (code.block_starts.count(in.pc)) {
      s += emit_fmt("b_%04X:\n  if (xlat_block(cpu)) return xlat_yield(cpu, 0x%04X);\n", in.pc & 0xFFFF, in.pc & 0xFFFF);
      // A block of a lone hand-over charges nothing: the interpreter charges it.
      const uint32_t n = blocks_cycles(code, in.pc);
      if (n) s += emit_fmt("  xlat_charge(cpu, %u);\n", n);
    }
    if (in.width_unknown)
      s += emit_fmt("  // $%02X:%04X opcode $%02X: its size depends on a width not known here\n", in.pc >> 16,
                    in.pc & 0xFFFF, in.opcode);
    else if (in.op == OP_HANDOFF || in.op == OP_JMPI)
      s += emit_fmt("  // $%02X:%04X %s: opcode $%02X\n", in.pc >> 16, in.pc & 0xFFFF, decode_mnemonic(in.op), in.opcode);
    else
      s += emit_fmt("  // $%02X:%04X %s (opcode $%02X)\n", in.pc >> 16, in.pc & 0xFFFF, decode_mnemonic(in.op), in.opcode);
    s += "  " + emit_insn(in, manifest, next, handler) + "\n";
    if (in.op == OP_PLP) {
      if (auto arms = code.continuations.find(next); arms != code.continuations.end()) {
        s += "  " + emit_split(symbol, next, arms->second, handler) + "\n";
        continue;
      }
    }
    // Falling into the next block: its check comes next (the jump is explicit
    // so that every label has a use, wherever the block was placed).
    const bool falls = !decode_is_terminator(in.op) && !decode_is_cond_branch(in.op);
    if (falls && code.block_starts.count(next)) s += emit_fmt("  goto b_%04X;\n", next & 0xFFFF);
  }
}

// The arms of every split in the code, innermost first: each is a function
// of its own that takes the invocation's entry context.
void emit_arms(std::string* out, const std::string& symbol, const RoutineCode& code, const Manifest& manifest,
               bool handler) {
  for (const auto& [pc, arms] : code.continuations) {
    for (int v = 0; v < 4; v++) {
      if (!arms[v]) continue;
      const std::string name = arm_name(symbol, pc, v);
      emit_arms(out, name, *arms[v], manifest, handler);
      *out += emit_fmt("static uint32_t %s(CpuState* cpu, const XlatFrame* entry) {\n  const XlatFrame f = *entry;\n"
                       "  goto b_%04X;\n",
                       name.c_str(), arms[v]->start & 0xFFFF);
      emit_blocks(out, name, *arms[v], manifest, handler);
      *out += "}\n\n";
    }
  }
}

}  // namespace

void emit_body(std::string* out, const std::string& symbol, const RoutineCode& code, const Manifest& manifest,
               bool handler) {
  emit_arms(out, symbol, code, manifest, handler);
  std::string& s = *out;
  s += emit_fmt("static uint32_t %s(CpuState* cpu) {\n  XlatFrame f;\n  xlat_prologue(cpu, &f);\n  goto b_%04X;\n",
                symbol.c_str(), code.start & 0xFFFF);
  emit_blocks(out, symbol, code, manifest, handler);
  s += "}\n\n";
}
