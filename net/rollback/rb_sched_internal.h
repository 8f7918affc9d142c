// What the scheduler's two files share: the settings read once per
// process, readers of the current context's binding, and the diagnostic
// lines of rb_sched_diag.cpp.
#pragma once
#include <cstdint>

#include "net/rollback/rb_sched.h"

struct hnet_sched_settings {
  bool zero_delay, timesync, auto_delay, adapt_delay, gap1_invent;
  bool gap1_flat;
  int gap1_cap_ms;
  int grace_floor_ms;
  bool cross_os_diag;
};

const hnet_sched_settings& sched_settings();
hnet_sched_ctx& sched_ctx();
uint32_t sched_now();
uint32_t sched_rtt_raw();
uint32_t sched_rtt_floor_k();
int sched_delay();
int sched_pred();
int sched_seat();
hnet_session* sched_session();
bool sched_episode();
bool sched_tip_hold();
bool sched_media();
bool sched_no_invent();

void sched_log_runway(hnet_sched_ctx& c, uint32_t sim, uint32_t wire, const hnet_session_stats* st, uint32_t now);
void sched_scorecard(hnet_sched_ctx& c, uint32_t sim, uint32_t wire, const hnet_session_stats* st, uint32_t now);
void np_admit_maybe_log_stats(hnet_sched_ctx& c, uint32_t now);
void np_diag_wire_hole(hnet_sched_ctx& c, int seat, uint32_t sim, uint32_t need, const hnet_session_stats* st,
                       const char* stall);
void np_cross_os_maybe_log(hnet_sched_ctx& c, uint32_t sim, uint32_t now);
void np_scorecard_window_reset(hnet_sched_ctx& c, uint32_t now);
