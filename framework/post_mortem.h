// The post-mortem report last_run_report.json: why the run ended, the host
// report, the fault, the guest CPU and work-RAM probes, the shadow call stack,
// the game's and the runtime's sections and the process's threads.
#pragma once
#include <cstdio>

struct PlatformFaultInfo;

typedef void (*HalcynPostMortemSectionFn)(FILE* f);

void halcyn_post_mortem_set_game_section(HalcynPostMortemSectionFn fn);
// Writes the report (for "seh" and "signal" a minidump first). The fault
// facts come with "seh"; null otherwise.
void halcyn_post_mortem_dump(const char* reason, const PlatformFaultInfo* fault);
