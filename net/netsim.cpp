// Link simulator: xorshift32-driven loss and jitter over a hold queue sized
// for the configured hold, timed by the netplay monotonic clock. Lines go to
// stderr. The held entries are listed in arrival order, so a due search
// looks only at what is held.
#include "net/netsim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads the leading decimal digits and ignores what follows, so "50ms" gives 50. An unset, empty
// or "-5" value returns 0 and leaves *out as it was.
static int parse_env_u32(const char* name, uint32_t* out) {
  const char* v = getenv(name);
  if (!v) return 0;
  uint64_t value = 0;
  int digits = 0;
  for (; *v >= '0' && *v <= '9'; v++, digits++) {
    value = value * 10 + (uint64_t)(*v - '0');
    // Capping after each digit keeps the 64-bit product from overflowing however long the digit
    // string is: 5000000000 reads as 4294967295.
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  if (!digits) return 0;
  *out = (uint32_t)value;
  return 1;
}

void hnet_netsim_settings_from_env(hnet_netsim_settings* s) {
  memset(s, 0, sizeof *s);
  s->latency_valid = parse_env_u32("HNET_SIM_LATENCY_MS", &s->latency);
  s->jitter_valid = parse_env_u32("HNET_SIM_JITTER_MS", &s->jitter);
  s->loss_valid = parse_env_u32("HNET_SIM_LOSS_PCT", &s->loss);
  s->seed_valid = parse_env_u32("HNET_SIM_SEED", &s->seed);
}

// One xorshift32 step. A state of 0 would stay 0 for good, so creation replaces a zero seed. Loss
// and jitter share this generator, so adding or removing a draw shifts the later ones.
static uint32_t netsim_next(hnet_netsim* sim) {
  uint32_t x = sim->rng;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  sim->rng = x;
  return x;
}

static void netsim_status(const hnet_netsim* sim) {
  fprintf(stderr,
          "hnet: *** LINK SIMULATOR ENGAGED *** +%ums recv delay, +/-%ums jitter, %u%% loss (this side only; peer adds "
          "its own). held=%llu dropped=%llu overflow=%llu queue=%u/%u\n",
          sim->latency, sim->jitter, sim->loss, (unsigned long long)sim->held, (unsigned long long)sim->dropped,
          (unsigned long long)sim->overflow, sim->peak, (unsigned)sim->capacity);
  fflush(stderr);
}

uint32_t hnet_netsim_capacity(uint32_t latency, uint32_t jitter) {
  // A transfer's sender keeps its window in flight and, on a round trip
  // longer than its time-out, sends it again: what arrives within one hold
  // grows with the hold (a 300-600 KB load peaked near 510 entries at
  // 30 +/- 10 ms and 560 at 50 +/- 15 ms).
  const uint32_t hold = latency + jitter;
  // Rounds the hold up to whole 10 ms steps: 50 + 15 ms is 7 steps, which gives 4096 + 7 * 256 =
  // 5888 entries. From 471 ms of hold on the result is 16384.
  const uint64_t steps = (hold + HNET_NETSIM_QUEUE_STEP_MS - 1) / HNET_NETSIM_QUEUE_STEP_MS;
  const uint64_t n = (uint64_t)HNET_NETSIM_QUEUE + HNET_NETSIM_QUEUE_STEP * steps;
  return n < HNET_NETSIM_QUEUE_MAX ? (uint32_t)n : HNET_NETSIM_QUEUE_MAX;
}

hnet_netsim* hnet_netsim_create_from(const hnet_netsim_settings* s) {
  uint32_t latency = s->latency_valid ? s->latency : 0;
  uint32_t loss = s->loss_valid ? s->loss : 0;
  uint32_t jitter = s->jitter_valid ? s->jitter : 0;
  // Jitter alone does not engage the simulator, since it only spreads an existing latency.
  if (latency == 0 && loss == 0) return nullptr;
  if (loss > HNET_NETSIM_MAX_LOSS_PCT) {
    fprintf(stderr,
            "hnet: HNET_SIM_LOSS_PCT=%u clamped to 90 — above that the handshakes never complete and the run measures "
            "nothing\n",
            loss);
    fflush(stderr);
    loss = HNET_NETSIM_MAX_LOSS_PCT;
  }
  if (latency > HNET_NETSIM_MAX_LATENCY_MS) {
    fprintf(stderr,
            "hnet: HNET_SIM_LATENCY_MS=%u exceeds the %u ms ceiling — refusing to engage (a hold that long is "
            "indistinguishable from a hung link)\n",
            latency, HNET_NETSIM_MAX_LATENCY_MS);
    fflush(stderr);
    return nullptr;
  }
  // Keeps latency - jitter from going below zero, which the unsigned due time in hnet_netsim_hold
  // relies on. With loss alone the latency is 0, so the jitter becomes 0 too and what survives is
  // due at once.
  if (jitter > latency) {
    fprintf(stderr, "hnet: HNET_SIM_JITTER_MS=%u clamped to the %u ms latency (a wider spread would need negative delay)\n",
            jitter, latency);
    fflush(stderr);
    jitter = latency;
  }
  hnet_netsim* sim = (hnet_netsim*)calloc(1, sizeof(hnet_netsim));
  if (!sim) return nullptr;
  sim->capacity = hnet_netsim_capacity(latency, jitter);
  sim->queue = (hnet_netsim_entry*)calloc(sim->capacity, sizeof(hnet_netsim_entry));
  sim->order = (uint32_t*)calloc(sim->capacity, sizeof(uint32_t));
  sim->spare = (uint32_t*)calloc(sim->capacity, sizeof(uint32_t));
  // A failed calloc leaves a null pointer, which free accepts, so one exit serves whichever of the
  // three failed.
  if (!sim->queue || !sim->order || !sim->spare) {
    fprintf(stderr, "hnet: link simulator not engaged — no memory for its %u-entry queue\n", (unsigned)sim->capacity);
    fflush(stderr);
    free(sim->queue);
    free(sim->order);
    free(sim->spare);
    free(sim);
    return nullptr;
  }
  // The top of the spare stack sits at index capacity - 1 - queued, so `queued` alone gives both
  // the length of `order` and the top of `spare`.
  for (uint32_t i = 0; i < sim->capacity; i++) sim->spare[i] = sim->capacity - 1 - i;  // entry 0 on top
  sim->read_burst = HNET_NETSIM_READ_BURST;
  sim->latency = latency;
  sim->jitter = jitter;
  sim->loss = loss;
  sim->rng = (s->seed_valid && s->seed) ? s->seed : HNET_NETSIM_DEFAULT_SEED;
  netsim_status(sim);
  sim->next_report = hnet_os_monotonic_ms() + HNET_NETSIM_REPORT_MS;
  return sim;
}

hnet_netsim* hnet_netsim_create() {
  hnet_netsim_settings s;
  hnet_netsim_settings_from_env(&s);
  return hnet_netsim_create_from(&s);
}

// An empty datagram, or one larger than an entry's 1200 bytes, returns 0 and so goes past the
// simulator without loss or delay.
int hnet_netsim_hold(hnet_netsim* sim, const void* data, size_t length, const hnet_sockaddr_in* sender) {
  if (!sim || !data || length < 1 || length > sizeof sim->queue[0].data) return 0;
  // With loss 5 the remainders 0 to 4 out of 100 drop the datagram. Loss 0 skips the draw, leaving
  // the generator to the jitter.
  if (sim->loss && netsim_next(sim) % 100 < sim->loss) {
    sim->dropped++;
    return 1;
  }
  if (sim->queued >= sim->capacity) {
    sim->overflow++;
    fprintf(stderr,
            "hnet: LINK SIMULATOR OVERFLOW — hold queue full at %u, delivering undelayed (total %llu). Timings in this "
            "run are NOT the configured ones.\n",
            (unsigned)sim->capacity, (unsigned long long)sim->overflow);
    fflush(stderr);
    return 0;
  }
  // Reads the top spare entry; the pop itself happens when `queued` grows below.
  const uint32_t slot = sim->spare[sim->capacity - 1 - sim->queued];
  hnet_netsim_entry* e = &sim->queue[slot];
  uint64_t now = hnet_os_monotonic_ms();
  uint64_t due = now + sim->latency;
  if (sim->jitter) {
    uint32_t j = sim->jitter;
    // Spreads the due time evenly around the latency: 50 ms with jitter 15 gives 35 + (0 to 30),
    // so 35 to 65 ms. Datagrams can therefore fall due in another order than they arrived.
    due = now + sim->latency - j + netsim_next(sim) % (2 * j + 1);
  }
  memcpy(e->data, data, length);
  e->length = length;
  e->due = due;
  if (sender)
    e->sender = *sender;
  else
    memset(&e->sender, 0, sizeof e->sender);
  e->used = 1;
  sim->order[sim->queued] = slot;
  sim->held++;
  sim->queued++;
  if (sim->queued > sim->peak) sim->peak = sim->queued;
  return 1;
}

// Call it repeatedly to drain what is due, since one call hands out at most one datagram.
int hnet_netsim_due(hnet_netsim* sim, void* buf, size_t size, hnet_sockaddr_in* sender_out) {
  if (!sim) return 0;
  uint64_t now = hnet_os_monotonic_ms();
  // The earliest due; on equal times the one that came first.
  uint32_t at = sim->queued;
  for (uint32_t k = 0; k < sim->queued; k++) {
    const hnet_netsim_entry* e = &sim->queue[sim->order[k]];
    // at == queued means nothing found yet. The strict comparison keeps the earlier arrival on
    // equal due times.
    if (e->due <= now && (at == sim->queued || e->due < sim->queue[sim->order[at]].due)) at = k;
  }
  if (at == sim->queued) return 0;
  const uint32_t slot = sim->order[at];
  hnet_netsim_entry* best = &sim->queue[slot];
  best->used = 0;
  // Closing the gap keeps `order` in arrival order, which the tie rule above depends on.
  memmove(sim->order + at, sim->order + at + 1, (sim->queued - at - 1) * sizeof(uint32_t));
  sim->queued--;
  // Pushes the entry back after `queued` has shrunk, so the index is the new stack top. Its bytes
  // stay readable below because nothing is stored in between.
  sim->spare[sim->capacity - 1 - sim->queued] = slot;
  // The entry has already left the queue here, so a datagram that does not fit is gone and a retry
  // with a larger buffer will not find it.
  if (!buf || size < best->length) {
    fprintf(stderr,
            "hnet: link simulator dropping a %u-byte datagram into a %u-byte buffer — this is a caller bug, not "
            "simulated loss\n",
            (unsigned)best->length, (unsigned)size);
    fflush(stderr);
    return 0;
  }
  memcpy(buf, best->data, best->length);
  if (sender_out) *sender_out = best->sender;
  return (int)best->length;
}

void hnet_netsim_heartbeat(hnet_netsim* sim) {
  if (!sim) return;
  uint64_t now = hnet_os_monotonic_ms();
  if (now < sim->next_report) return;
  netsim_status(sim);
  // Counted from now rather than from the missed time, so a long gap between calls gives one
  // report and not a burst.
  sim->next_report = now + HNET_NETSIM_REPORT_MS;
}

// Datagrams still held are discarded with the queue.
void hnet_netsim_destroy(hnet_netsim* sim) {
  if (!sim) return;
  fprintf(stderr, "hnet: link simulator released — held=%llu dropped=%llu overflow=%llu peak queue=%u\n",
          (unsigned long long)sim->held, (unsigned long long)sim->dropped, (unsigned long long)sim->overflow,
          sim->peak);
  fflush(stderr);
  free(sim->queue);
  free(sim->order);
  free(sim->spare);
  free(sim);
}
