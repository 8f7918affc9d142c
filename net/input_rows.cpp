// Input rings and the input history: fixed arrays indexed by tick mod 128.
#include "net/input_rows.h"

#include <cstring>

// Stores per-tick entries in a ring and per-seat input rows in a history, both in fixed slots that
// newer ticks reuse. A slot keeps its full tick, and lookups compare it, so an overwritten tick
// reads as absent instead of returning another tick's data. For the history, hnet_ih_reset comes
// first because it sets the seat count that later calls check. Missing rows can then be invented
// from earlier ones and replaced by hnet_ih_promote once the input is known.
void hnet_ring_clear(hnet_ring* ring) {
  if (ring) memset(ring, 0, sizeof *ring);
}

void hnet_ring_store(hnet_ring* ring, const hnet_ring_entry* entry) {
  if (!ring || !entry || !entry->valid) return;
  // Overwrites without comparing ticks: 5 and 133 share slot 5, and the last one stored wins even
  // if it is older.
  ring->e[entry->tick % HNET_RING_TICKS] = *entry;
}

int hnet_ring_has(const hnet_ring* ring, uint32_t tick) {
  if (!ring) return 0;
  const hnet_ring_entry* e = &ring->e[tick % HNET_RING_TICKS];
  return e->valid && e->tick == tick;
}

int hnet_ring_get(const hnet_ring* ring, uint32_t tick, hnet_ring_entry* out) {
  if (!hnet_ring_has(ring, tick)) return 0;
  if (out) *out = ring->e[tick % HNET_RING_TICKS];
  return 1;
}

// Returns 0 both for an empty ring and for one whose only valid tick is 0; hnet_ring_has tells
// them apart.
uint32_t hnet_ring_highest_valid(const hnet_ring* ring) {
  uint32_t best = 0;
  if (!ring) return 0;
  for (const hnet_ring_entry& e : ring->e)
    if (e.valid && e.tick > best) best = e.tick;
  return best;
}

static hnet_input_row* ih_slot(hnet_input_history* h, int32_t seat, uint32_t tick) {
  // Seats lie one after another, so seat 1, tick 130 is row 128 + 2 = 130. The seat must have been
  // checked already.
  return &h->rows[seat * HNET_RING_TICKS + (int)(tick % HNET_RING_TICKS)];
}

static bool ih_seat_ok(const hnet_input_history* h, int32_t seat) { return h && seat >= 0 && seat < h->seats; }

void hnet_ih_reset(hnet_input_history* h, int32_t seats) {
  if (!h) return;
  memset(h, 0, sizeof *h);
  h->seats = seats < 1 ? 1 : (seats > HNET_IH_SEATS ? HNET_IH_SEATS : seats);
  for (hnet_input_row& n : h->neutral) n.buttons = 0xFFFF;
}

// The fields a row hands on to an invented or neutral row.
static void ih_copy_input(hnet_input_row* to, const hnet_input_row* from) {
  to->buttons = from->buttons;
  to->stick_x = from->stick_x;
  to->stick_y = from->stick_y;
  to->mode = from->mode;
  to->aux_x = from->aux_x;
  to->aux_y = from->aux_y;
}

int hnet_ih_set_neutral(hnet_input_history* h, int32_t seat, const hnet_input_row* row) {
  // Checked against the capacity, not the active seat count, so a seat beyond h->seats is accepted
  // too.
  if (!h || !row || seat < 0 || seat >= HNET_IH_SEATS) return 0;
  hnet_input_row n;
  memset(&n, 0, sizeof n);
  ih_copy_input(&n, row);
  h->neutral[seat] = n;
  return 1;
}

int hnet_ih_put(hnet_input_history* h, int32_t seat, const hnet_input_row* row) {
  if (!row || !row->present || !ih_seat_ok(h, seat)) return 0;
  hnet_input_row* slot = ih_slot(h, seat, row->tick);
  *slot = *row;
  slot->present = 1;
  return 1;
}

int hnet_ih_get(const hnet_input_history* h, int32_t seat, uint32_t tick, hnet_input_row* out) {
  if (!ih_seat_ok(h, seat)) return 0;
  const hnet_input_row* slot = &h->rows[seat * HNET_RING_TICKS + (int)(tick % HNET_RING_TICKS)];
  if (!slot->present || slot->tick != tick) return 0;
  if (out) *out = *slot;
  return 1;
}

// The newest real (present) row of the seat within the look-back, or null.
static const hnet_input_row* ih_last_real(hnet_input_history* h, int32_t seat, uint32_t tick) {
  // The bound on tick keeps the unsigned subtraction from wrapping: for tick 2 only 1 and 0 are
  // tried. Invented rows are present as well, so a held input can carry on from one invented row
  // to the next.
  for (uint32_t back = 1; back <= HNET_IH_LOOKBACK && back <= tick; back++) {
    const hnet_input_row* r = ih_slot(h, seat, tick - back);
    if (r->present && r->tick == tick - back) return r;
  }
  return nullptr;
}

static int ih_invent(hnet_input_history* h, int32_t seat, uint32_t tick, hnet_input_row* out, bool hold) {
  if (!ih_seat_ok(h, seat)) return 0;
  hnet_input_row row;
  memset(&row, 0, sizeof row);
  // The neutral input is the fallback when no earlier row is found.
  ih_copy_input(&row, &h->neutral[seat]);
  if (const hnet_input_row* last = ih_last_real(h, seat, tick)) {
    if (hold)
      ih_copy_input(&row, last);
    else
      row.mode = last->mode;  // idle keeps only the controller mode
  }
  row.tick = tick;
  row.predicted = 1;
  row.present = 1;
  *ih_slot(h, seat, tick) = row;
  h->invented++;
  if (out) *out = row;
  return 1;
}

int hnet_ih_invent_hold_last(hnet_input_history* h, int32_t seat, uint32_t tick, hnet_input_row* out) {
  return ih_invent(h, seat, tick, out, true);
}

int hnet_ih_invent_idle(hnet_input_history* h, int32_t seat, uint32_t tick, hnet_input_row* out) {
  return ih_invent(h, seat, tick, out, false);
}

int hnet_ih_promote(hnet_input_history* h, int32_t seat, const hnet_input_row* row) {
  if (!row || !row->present || !ih_seat_ok(h, seat)) return 0;
  hnet_input_row* slot = ih_slot(h, seat, row->tick);
  // Written field by field, so the row's own predicted flag is not taken over. The previous
  // content is lost, so a caller comparing it with the new input must read it first.
  slot->tick = row->tick;
  ih_copy_input(slot, row);
  slot->predicted = 0;
  slot->present = 1;
  h->promoted++;
  return 1;
}
