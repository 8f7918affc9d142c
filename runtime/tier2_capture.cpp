// Coverage capture. INTERIM: only the second-CPU cost feed exists, and it
// records nothing until the capture's cost table is built.
#include "runtime/tier2_capture.h"

void tier2_capture_cpu_instruction(int32_t, uint32_t, uint8_t, uint8_t, uint32_t) {}
