// The recording console netplay session (see fake_console_netplay.h).
#include "tests/fakes/fake_console_netplay.h"

#include "runtime/rtl_frame.h"

namespace {

// The calls in kFake get no context argument, so each of them reaches the live fake through this
// pointer, which is valid only between that fake's constructor and destructor. Test scripts and
// recorded calls both live in the fake. A frame goes through barrier_admit, which picks the pad
// row at tick, and then finish_frame, which moves tick to the next row.
FakeConsoleNetplay* g_fake;

int start(const snes_netplay_config* cfg) {
  g_fake->starts.push_back(*cfg);
  return g_fake->start_result;
}

void set_profile_caps(uint32_t q, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                      snes_netplay_profile_settled_fn settled) {
  const uint32_t words[5] = {q, p1, p2, p3, p4};
  for (int i = 0; i < 5; i++) g_fake->caps[i] = words[i];
  g_fake->settled = settled;
}

void set_digest_extra(uint32_t (*hook)()) { g_fake->extra = hook; }
void set_replay_frame(void (*fn)(uint32_t)) { g_fake->replay = fn; }

void set_identity(uint32_t build, uint32_t content) {
  g_fake->build_word = build;
  g_fake->content_word = content;
}

// The second callback is dropped, so check_modset can only run the first one.
void set_modset(const char* text, int (*check)(const char*, char*, size_t), int (*)(const char*, char*, size_t)) {
  g_fake->modset_text = text ? text : "";
  g_fake->modset_check = check;
}

// Sampling and recording come before the decision, so a refused attempt also appears in
// admissions. Pads and published change only on admission, and tick does not move here: admitting
// twice without finish_frame gives the same row again.
int barrier_admit(int launched, int* run_flag, const snes_host_barrier_opts* opts) {
  FakeConsoleNetplay& f = *g_fake;
  const uint16_t sampled = opts && opts->sample ? opts->sample(opts->user) : 0;
  f.admissions.push_back({launched, opts ? opts->peer_gone_ms : 0, opts ? opts->connect_timeout_ms : 0, sampled});
  if (f.ends && run_flag) *run_flag = 0;
  if (!f.admit || f.ends) return 0;
  std::vector<uint16_t> row(4);
  // A short row is filled with zeros and a long one cut to four, since the loop below reads
  // exactly four seats.
  if (f.tick < f.pads.size()) row = f.pads[f.tick], row.resize(4);
  for (int seat = 0; seat < 4; seat++) RtlSetPadState(seat, row[seat]);
  // Twelve bits a seat: pads 0x001 and 0x002 give 0x002001. Higher bits reach RtlSetPadState but
  // not this word.
  f.published = (row[0] & 0xFFFu) | (row[1] & 0xFFFu) << 12;
  (void)run_flag;
  return 1;
}

int peer_disconnected(uint32_t budget_ms) {
  g_fake->silence_asked.push_back(budget_ms);
  // Reaching the budget counts as gone, so a budget of 0 answers 1 even with no silence.
  return g_fake->silent_ms >= budget_ms ? 1 : 0;
}

int64_t peer_silence_ms(int* seat) {
  if (seat) *seat = g_fake->silent_seat;
  return g_fake->silent_ms;
}

const char* last_refusal() { return g_fake->refusal.c_str(); }

uint32_t published_inputs() { return g_fake->published; }
void finish_frame() { g_fake->tick++; }
uint32_t sim_tick() { return g_fake->tick; }
// Stops at 0 instead of wrapping: tick 5 with 2 unconfirmed gives 3, tick 1 with 2 gives 0.
uint32_t confirmed_through() { return g_fake->tick > g_fake->unconfirmed ? g_fake->tick - g_fake->unconfirmed : 0; }
uint32_t confirmed_remaining() { return g_fake->unconfirmed; }
uint32_t zero() { return 0; }
uint64_t no_resim() { return 0; }
// Goes by the record alone: a start counts whatever start_result was, and after one shutdown a
// later start does not make it true again.
bool active() { return !g_fake->starts.empty() && g_fake->shutdowns == 0; }
int shutdown() {
  g_fake->shutdowns++;
  return 0;
}

const SorvexConsoleNetplay kFake = {
    .start = start,
    .set_profile_caps = set_profile_caps,
    .set_digest_extra = set_digest_extra,
    .set_replay_frame = set_replay_frame,
    .set_identity = set_identity,
    .set_modset = set_modset,
    .barrier_admit = barrier_admit,
    .peer_disconnected = peer_disconnected,
    .peer_silence_ms = peer_silence_ms,
    .last_refusal = last_refusal,
    .published_inputs = published_inputs,
    .finish_frame = finish_frame,
    .sim_tick = sim_tick,
    .confirmed_through = confirmed_through,
    .confirmed_remaining = confirmed_remaining,
    .episode_count = zero,
    .desync_count = zero,
    .resim_ticks = no_resim,
    .active = active,
    .say_leaving = [] {},
    .shutdown = shutdown,
};

}  // namespace

FakeConsoleNetplay::FakeConsoleNetplay() {
  // The pointer is set before the table is installed, and the destructor undoes them in reverse,
  // so an installed table never finds it null.
  g_fake = this;
  SorvexNetplayUseConsoleForTest(&kFake);
}

FakeConsoleNetplay::~FakeConsoleNetplay() {
  SorvexNetplayUseConsoleForTest(nullptr);
  g_fake = nullptr;
}

int FakeConsoleNetplay::check_modset(const char* peer_text, std::string* message) const {
  char reason[256] = "";
  // Answers -1 with an empty message when set_modset has given no check.
  const int r = modset_check ? modset_check(peer_text, reason, sizeof reason) : -1;
  if (message) *message = reason;
  return r;
}
