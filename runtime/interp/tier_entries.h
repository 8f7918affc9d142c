// Tier dispatch entries: where translated code cannot reach a control
// transfer in translated form (no entry for the widths, an indirect jump, a
// rewritten return address, an unknown bank) it calls one of these, which runs
// the guest in the interpreter as a plain scheduler run, records the site for
// coverage, checks the stack balance and answers a guest return code:
// 0 = continue, n >= 1 = non-local return over n host frames,
// GUEST_RET_YIELD = a cooperative yield is unwinding to the scheduler.
// PCs are 24-bit (masked on entry); return bytes are 2 (JSR) or 3 (JSL).
#pragma once
#include <cstdint>

struct CpuState;

int32_t interp_tier_dispatch(CpuState* cpu, uint32_t target);
int32_t interp_tier_dispatch_interrupt(CpuState* cpu, uint32_t target);
int32_t interp_tier_run_call(CpuState* cpu, uint32_t target, uint32_t site);
// exit_pc (optional) receives the PC after the callee's returning RTS/RTL.
int32_t interp_tier_run_call_frame(CpuState* cpu, uint32_t target, uint32_t site, uint8_t return_bytes,
                                   uint32_t* exit_pc);
int32_t interp_tier_dispatch_balanced(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s,
                                      uint8_t return_bytes, int resolve);
// The rest of an interrupt handler from `target` (a jump the handler hands
// over): interpreted as the handler's own run, which ends at its RTI.
int32_t interp_tier_dispatch_handler_rest(CpuState* cpu, uint32_t target, uint32_t site);
// One instruction the translation hands over, after which the translated
// code goes on at `resume` (the next instruction): the interpreter runs from
// `target` and stops on reaching `resume`, answering TIER_RESUMED. A run that
// ends otherwise (the instruction left another way, a yield) has run the rest
// of the routine, and answers as interp_tier_dispatch_balanced (resolve) or,
// for an interrupt handler, interp_tier_dispatch_handler_rest does.
enum : int32_t { TIER_RESUMED = -1 };
int32_t interp_tier_dispatch_resume(CpuState* cpu, uint32_t target, uint32_t resume, uint16_t entry_s,
                                    uint8_t return_bytes, int handler);
int32_t interp_tier_dispatch_tail(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s,
                                  uint8_t return_bytes);
int32_t interp_tier_dispatch_tail_ex(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s,
                                     uint8_t return_bytes, int resolve);
int32_t interp_tier_dispatch_popped_return(CpuState* cpu, uint32_t target, uint32_t site, uint16_t restore_s);
int32_t interp_tier_dispatch_rewritten_return(CpuState* cpu, uint32_t target, uint32_t site);
int32_t interp_tier_dispatch_bank_miss(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t return_bytes);
