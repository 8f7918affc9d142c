// Internal to the guest bus: the write logs' entry from cpu_write8/16.
#pragma once
#include <cstdint>

struct CpuState;

// Non-zero while a write log may want the write (one check per write when off).
extern uint8_t g_cpu_wlog_flags;

void cpu_wlog_write(CpuState* s, uint8_t bank, uint16_t address, uint32_t value, int width);
