// Coverage capture's cost table as the other CPUs feed it.
// INTERIM: the capture's documents and switches are not built yet; this
// declares the one call a second CPU makes, and it ignores what it is given.
#pragma once
#include <cstdint>

// Capture switch, owned by the coverage code (interp_coverage.cpp).
extern uint8_t g_tier2_capture_active;

// One instruction of CPU `processor` (0 main, 1 SA-1) at a 24-bit address,
// entry mode (M << 1) | X, emulation flag and its cycles.
void tier2_capture_cpu_instruction(int32_t processor, uint32_t address, uint8_t entryMode, uint8_t emulation,
                                   uint32_t cycles);
