// The rollback tests' toy host: it fills every slot of the driver's host
// table with a small deterministic machine advanced from the published
// rows, snapshots in an rbe_snap_ring and digests over three named
// partitions. No test framework here, so the benchmark can use it too.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/rollback/rb_driver.h"
#include "net/snap_ring.h"

namespace rb_test {

// The toy machine: per-seat position and speed, and a shared score.
struct ToyState {
  uint32_t pos[8];
  uint32_t vel[8];
  uint32_t score;
  uint32_t ticks;
};

inline uint32_t fnv(const void* p, size_t n, uint32_t h = 2166136261u) {
  const uint8_t* b = (const uint8_t*)p;
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
  return h;
}

inline void toy_step(ToyState* s, const hnet_input_row* rows, int seats) {
  for (int i = 0; i < seats; i++) {
    s->vel[i] = s->vel[i] * 3 + rows[i].buttons + (uint8_t)rows[i].stick_x;
    s->pos[i] += s->vel[i] ^ (uint8_t)rows[i].stick_y;
    s->score = s->score * 31 + (s->pos[i] >> 3);
  }
  s->ticks++;
}

inline uint32_t toy_digest(const ToyState& s) { return fnv(&s, sizeof s); }

// The raw sample a seat plays when sampled at a tick: buttons, two sticks.
inline void toy_sample(int seat, uint32_t tick, hnet_ring_entry* e) {
  uint32_t h = (tick / 3 + 1) * 2654435761u ^ (uint32_t)(seat + 1) * 40503u;
  e->length = 4;
  e->data[0] = (uint8_t)(h >> 5);
  e->data[1] = (uint8_t)((h >> 13) & 0x0F);
  e->data[2] = (uint8_t)(h >> 17);
  e->data[3] = (uint8_t)(h >> 24);
}

inline void toy_decode(const hnet_ring_entry* e, hnet_input_row* out) {
  uint8_t b[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && i < e->length; i++) b[i] = e->data[i];
  out->buttons = (uint16_t)(b[0] | b[1] << 8);
  out->stick_x = (int8_t)b[2];
  out->stick_y = (int8_t)b[3];
}

struct ToyHost {
  ToyState state = {};
  rbe_snap_ring* ring = nullptr;
  hnet_input_row published[8] = {};
  uint32_t published_tick = 0;
  int published_seats = 0;
  int published_replaying = -1;
  uint32_t publishes = 0;
  uint32_t returns_to_lobby = 0;
  uint32_t boot_noted = 0;
  uint32_t admitted_samples = 0;
  int resim_depth = 0;
  int64_t corrupt_tick = -1;  // this tick's master digest is reported wrong
  int64_t fail_run_tick = -1;   // run_tick of this tick fails
  int64_t fail_save_tick = -1;  // snap_save of this tick fails
  int64_t fail_load_tick = -1;  // snap_load of this tick fails
  bool echo = false;
  // With own_seat set, the rows this peer played for its own seat: the
  // last played (replays included) and the first played live, per tick.
  int own_seat = -1;
  std::vector<hnet_input_row> played, played_live;
  std::vector<std::string> lines;

  // Lines that contain the text.
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
};

// A driver configuration over the toy machine's three partitions, bound to
// the caller's session handle, seat, seat count and input delay.
inline hnet_rb_driver_config toy_config(hnet_session** session, uint32_t* seat, int32_t* seats, int32_t* delay) {
  hnet_rb_driver_config c = {};
  c.session = session;
  c.local_seat = seat;
  c.seats = seats;
  c.input_delay = delay;
  c.part_names[0] = "pos";
  c.part_names[1] = "vel";
  c.part_names[2] = "score";
  c.snap_depth = 40;
  c.log_tag = "toy";
  c.env_prefix = "TOY_RB";
  return c;
}

inline ToyHost* toy(void* u) { return (ToyHost*)u; }

inline int toy_serialize(void* u, uint32_t, void** blob, uint64_t* size) {
  void* p = malloc(sizeof(ToyState));
  if (!p) return 0;
  memcpy(p, &toy(u)->state, sizeof(ToyState));
  *blob = p;
  *size = sizeof(ToyState);
  return 1;
}

inline int toy_deserialize(void* u, uint32_t, const void* blob, uint64_t size) {
  if (size != sizeof(ToyState)) return 0;
  memcpy(&toy(u)->state, blob, sizeof(ToyState));
  return 1;
}

inline rbe_snap_vt toy_codec(ToyHost* h) { return rbe_snap_vt{h, toy_serialize, toy_deserialize}; }

inline hnet_rb_host toy_host_table(ToyHost* h) {
  hnet_rb_host t = {};
  t.user = h;
  t.snap_save = [](void* u, uint32_t tick) {
    if ((int64_t)tick == toy(u)->fail_save_tick) return 0;
    rbe_snap_vt c = toy_codec(toy(u));
    return rbe_snap_ring_save(toy(u)->ring, tick, &c);
  };
  t.snap_load = [](void* u, uint32_t tick) {
    if ((int64_t)tick == toy(u)->fail_load_tick) return 0;
    rbe_snap_vt c = toy_codec(toy(u));
    return rbe_snap_ring_load(toy(u)->ring, tick, &c);
  };
  t.snap_has = [](void* u, uint32_t tick) { return rbe_snap_ring_has(toy(u)->ring, tick); };
  t.snap_oldest = [](void* u, uint32_t* tick) {
    if (!rbe_snap_ring_count(toy(u)->ring)) return 0;
    *tick = rbe_snap_ring_oldest_tick(toy(u)->ring);
    return 1;
  };
  t.snap_drop_after = [](void* u, uint32_t tick) { rbe_snap_ring_drop_after(toy(u)->ring, tick); };
  t.publish = [](void* u, uint32_t tick, const hnet_input_row* rows, int seats, int replaying) {
    ToyHost* h = toy(u);
    memcpy(h->published, rows, sizeof h->published);
    h->published_tick = tick;
    h->published_seats = seats;
    h->published_replaying = replaying;
    h->publishes++;
    if (h->own_seat < 0 || h->own_seat >= seats) return;
    if (h->played.size() <= tick) {
      h->played.resize(tick + 1);
      h->played_live.resize(tick + 1);
    }
    h->played[tick] = rows[h->own_seat];
    if (!replaying && !h->played_live[tick].present) h->played_live[tick] = rows[h->own_seat];
  };
  t.run_tick = [](void* u, uint32_t tick) {
    if ((int64_t)tick == toy(u)->fail_run_tick) return 0;
    toy_step(&toy(u)->state, toy(u)->published, toy(u)->published_seats);
    return 1;
  };
  t.resim_begin = [](void* u) { toy(u)->resim_depth++; };
  t.resim_end = [](void* u) { toy(u)->resim_depth--; };
  t.digest_master = [](void* u) {
    const ToyState& s = toy(u)->state;
    return toy_digest(s) ^ ((int64_t)s.ticks == toy(u)->corrupt_tick + 1 ? 0xDEADu : 0u);
  };
  t.digest_parts = [](void* u, uint32_t out[4]) {
    const ToyState& s = toy(u)->state;
    out[0] = toy_digest(s);
    out[1] = fnv(s.pos, sizeof s.pos);
    out[2] = fnv(s.vel, sizeof s.vel);
    out[3] = fnv(&s.score, sizeof s.score);
  };
  t.decode_sample = [](void*, int, const hnet_ring_entry* e, hnet_input_row* out) { toy_decode(e, out); };
  t.sanitize = [](void*, int, hnet_input_row* row) {
    row->buttons = row->buttons == 0xFFFF ? 0 : row->buttons & 0x0FFF;
    row->aux_x = row->aux_y = 0;
  };
  t.neutral_row = [](void*, int, hnet_input_row* out) { memset(out, 0, sizeof *out); };
  t.admit_sample = [](void* u, int, uint32_t, const hnet_ring_entry*) { toy(u)->admitted_samples++; };
  t.boot_digest_noted = [](void* u) { toy(u)->boot_noted++; };
  t.request_return_to_lobby = [](void* u) { toy(u)->returns_to_lobby++; };
  t.log = [](void* u, const char* text) {
    toy(u)->lines.emplace_back(text);
    if (toy(u)->echo) fprintf(stderr, "[%d] %s", toy(u)->own_seat, text);
  };
  t.now_ms = [](void*) { return (uint32_t)rbe_mono_ms(); };
  return t;
}

}  // namespace rb_test
