// Rollback host adapter: g_rb, the snapshot codec over the runtime's
// rollback snapshots, the 19-slot host table the driver calls back through,
// the start with its ring depth, and the forwarding of the driver's
// operations and questions.
#include "nethost/snes_rb_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/rtl_host.h"
#include "net/snap_ring.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_state_digest.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_audio.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_rollback.h"
#include "runtime/watchdog.h"
#include "snes/apu.h"
#include "snes/audio_shadow.h"
#include "snes/snes.h"

namespace {

// The single adapter's whole state. The binding and the driver object outlive a match, while the
// fields from the ring down are reset by rb_clear_match at each start. The driver's callbacks
// reach this state through g_rb, so none of them needs the user pointer they are given.
struct RbAdapter {
  snes_netplay_rb_binding binding;
  // Made on first need by start, set_identity or set_modset, whichever runs first, and kept
  // through shutdown, so a later start uses the same object.
  hnet_rb_driver* driver;
  rbe_snap_ring* ring;
  uint32_t depth;
  // Work buffer for rb_snap_serialize. It only grows during a match, so once it is large enough a
  // save no longer reallocates it.
  uint8_t* scratch;
  uint64_t scratch_size;
  // Button words of the last published tick, one per seat. rb_host_run_tick builds the frame's
  // word from here, so publish has to come before run_tick for the same tick.
  uint16_t published[8];
  // The two extra bytes taken from seat 0's latest sample. They mean nothing until host_sync_seen
  // is 1.
  uint8_t host_sync[2];
  int32_t host_sync_seen;
  uint32_t resim_audio_cursor;
  // Holds the console's resimulating flag as it was before the episode, so the end puts back that
  // value and not a plain 0.
  int32_t resim_saved_no_draw;
};

RbAdapter g_rb;
int s_rb_default = 1;
// Replaces RtlRunFrame as the tick runner when set. It lives outside g_rb, so starting or ending a
// match leaves it alone.
void (*s_replay_frame)(uint32_t word);

constexpr uint32_t kRbDefaultDepth = 40;

const rbe_snap_vt g_snap_vt = {nullptr, rb_snap_serialize, rb_snap_deserialize};

// Pointers and size are cleared together with the memory. The snapshot callbacks then see a null
// ring and answer 0, and the next serialize sees size 0 and allocates afresh.
void rb_free_ring_and_scratch() {
  rbe_snap_ring_destroy(g_rb.ring);
  g_rb.ring = nullptr;
  free(g_rb.scratch);
  g_rb.scratch = nullptr;
  g_rb.scratch_size = 0;
}

// Leaves the binding and the driver alone, because snes_netplay_rb_start calls this first and then
// reads both.
void rb_clear_match() {
  rb_free_ring_and_scratch();
  g_rb.depth = 0;
  memset(g_rb.published, 0, sizeof g_rb.published);
  memset(g_rb.host_sync, 0, sizeof g_rb.host_sync);
  g_rb.host_sync_seen = 0;
  g_rb.resim_audio_cursor = 0;
  g_rb.resim_saved_no_draw = 0;
}

// A whole decimal number 16-240; anything else is 40 and is not looked up
// again under the second name.
uint32_t rb_depth_from(const char* v) {
  if (!v || !*v) return kRbDefaultDepth;
  char* end = nullptr;
  const long n = strtol(v, &end, 10);
  // strtol skips leading blanks and takes a sign, so the first character is tested separately.
  // "24" gives 24, while " 24", "+24", "24x" and "300" all give 40. A number too big for long is
  // clamped by strtol and then fails the upper limit.
  if (*end || v[0] < '0' || v[0] > '9' || n < 16 || n > 240) return kRbDefaultDepth;
  return static_cast<uint32_t>(n);
}

// The ring is null before a start, after a shutdown and after a refused start. The save, load and
// has callbacks then report 0 instead of touching it.
int rb_host_snap_save(void*, uint32_t tick) { return g_rb.ring ? rbe_snap_ring_save(g_rb.ring, tick, &g_snap_vt) : 0; }
int rb_host_snap_load(void*, uint32_t tick) { return g_rb.ring ? rbe_snap_ring_load(g_rb.ring, tick, &g_snap_vt) : 0; }
int rb_host_snap_has(void*, uint32_t tick) { return g_rb.ring ? rbe_snap_ring_has(g_rb.ring, tick) : 0; }

// An empty ring counts as having no oldest tick: the result is 0 and *tick is left as it was, so
// the caller must check the result first.
int rb_host_snap_oldest(void*, uint32_t* tick) {
  if (!g_rb.ring || rbe_snap_ring_count(g_rb.ring) == 0) return 0;
  if (tick) *tick = rbe_snap_ring_oldest_tick(g_rb.ring);
  return 1;
}

void rb_host_snap_drop_after(void*, uint32_t tick) {
  if (g_rb.ring) rbe_snap_ring_drop_after(g_rb.ring, tick);
}

// Keeps the low 12 bits of each row and stores at most 8 seats; entries past count keep their
// earlier words. The bound publish function runs before apply_sync, and apply_sync is held back
// until a sample from seat 0 has brought its bytes.
void rb_host_publish(void*, uint32_t tick, const hnet_input_row* rows, int count, int) {
  const int n = count < 8 ? count : 8;
  for (int seat = 0; seat < n; seat++) g_rb.published[seat] = static_cast<uint16_t>(rows[seat].buttons & 0xFFF);
  if (g_rb.binding.publish) g_rb.binding.publish(tick, g_rb.published, count);
  if (g_rb.host_sync_seen && g_rb.binding.apply_sync) g_rb.binding.apply_sync(g_rb.host_sync);
}

int rb_host_run_tick(void*, uint32_t) {
  // Seat 0 fills bits 0-11 and seat 1 bits 12-23, and the top two bits are set on every tick. With
  // seat 0 at 0x001 and seat 1 at 0x800 the word is 0xC0800001.
  uint32_t word = g_rb.published[0];
  const int32_t* seats = g_rb.binding.seats;
  // With a seat count of 1 the second field stays 0, whatever an earlier publish left in
  // published[1]. Without a bound seat count both words are used.
  if (!seats || *seats > 1) word |= static_cast<uint32_t>(g_rb.published[1]) << 12;
  word |= 0xC0000000u;
  if (s_replay_frame) s_replay_frame(word);
  else RtlRunFrame(word);
  return 1;
}

// Re-simulated frames are neither drawn nor heard: the producer goes back
// to where the episode started and the S-DSP output filter holds still.
void rb_host_resim_begin(void*) {
  // Taken before the machine check, because rb_host_resim_end rewinds to this cursor even when
  // there is no machine.
  g_rb.resim_audio_cursor = RtlAudioProducerCursor();
  if (!g_snes) return;
  // The lock covers only the filter switch on the APU's DSP; the resimulating flag is changed
  // outside it.
  RtlApuLock();
  if (g_snes->apu) dsp_suspend_output_filter(g_snes->apu->dsp, true);
  RtlApuUnlock();
  g_rb.resim_saved_no_draw = g_snes->resimulating;
  g_snes->resimulating = 1;
}

// Undoes rb_host_resim_begin and must be paired with it: without a begin, the cursor and flag
// restored here would be those of an earlier episode, or 0.
void rb_host_resim_end(void*) {
  RtlAudioRewindProducer(g_rb.resim_audio_cursor);
  if (!g_snes) return;
  RtlApuLock();
  if (g_snes->apu) dsp_suspend_output_filter(g_snes->apu->dsp, false);
  RtlApuUnlock();
  g_snes->resimulating = static_cast<uint8_t>(g_rb.resim_saved_no_draw);
}

uint32_t rb_host_digest_master(void*) { return snes_state_digest(0); }

// The order is fixed: the master word first, then wram, apu and ppu. snes_netplay_rb_start names
// the last three in the same order, so a change here needs the same change there.
void rb_host_digest_parts(void*, uint32_t out[4]) {
  SnesStateDigest d;
  snes_state_digest_parts(&d);
  out[0] = d.master;
  out[1] = d.wram;
  out[2] = d.apu;
  out[3] = d.ppu;
}

// The first two sample bytes are the buttons, low byte first, cut to 12 bits: 0x34, 0xF2 reads as
// 0xF234 and becomes 0x234. The other fields of the row stay 0.
void rb_host_decode(void*, int, const hnet_ring_entry* sample, hnet_input_row* out) {
  memset(out, 0, sizeof *out);
  out->buttons = static_cast<uint16_t>((sample->data[0] | sample->data[1] << 8) & 0xFFF);
}

void rb_host_sanitize(void*, int, hnet_input_row* row) {
  // 0xFFFF has to be tested before the mask. Masked first, it would become 0xFFF, which is all
  // twelve buttons held, instead of none.
  row->buttons = row->buttons == 0xFFFF ? 0 : static_cast<uint16_t>(row->buttons & 0xFFF);
  row->stick_x = row->stick_y = 0;
  row->mode = 0;  // the flag byte
}

// Touches only the buttons; the other fields keep what the caller had in them.
void rb_host_neutral(void*, int, hnet_input_row* out) { out->buttons = 0; }

// Bytes 2 and 3 follow the buttons that rb_host_decode reads. Samples from other seats, or shorter
// than 4 bytes, leave the previous pair in force.
void rb_host_admit_sample(void*, int seat, uint32_t, const hnet_ring_entry* sample) {
  if (seat != 0 || !sample || sample->length < 4) return;
  g_rb.host_sync[0] = sample->data[2];
  g_rb.host_sync[1] = sample->data[3];
  g_rb.host_sync_seen = 1;
}

// Logs to stderr only. The two lines let the boot states of two peers be compared part by part;
// without a machine the digests and beam position print as 0.
void rb_host_boot_digest_noted(void*) {
  SnesStateDigest d;
  snes_state_digest_parts(&d);
  fprintf(stderr, "snes_netplay: RB boot parts master=%08x cpu=%08x wram=%08x apu=%08x ppu=%08x dma=%08x cart=%08x\n",
          d.master, d.cpu, d.wram, d.apu, d.ppu, d.dma, d.cart);
  uint64_t phase = 0, upto = 0;
  snes_refresh_state_get(&phase, &upto);
  fprintf(stderr, "snes_netplay: RB boot taken at frame=%llu apu_catchup=%.3f vpos=%u hpos=%u refresh_phase=%llu\n",
          static_cast<unsigned long long>(snes_frame_counter), g_snes ? g_snes->apuCatchupCycles : 0.0,
          g_snes ? g_snes->vPos : 0u, g_snes ? g_snes->hPos : 0u, static_cast<unsigned long long>(phase));
}

void rb_host_return_to_lobby(void*) { snes_netplay_request_return_to_lobby(); }
uint32_t rb_host_now_ms(void*) { return static_cast<uint32_t>(rbe_mono_ms()); }

}  // namespace

int rb_snap_serialize(void*, uint32_t, void** blob, uint64_t* size) {
  const uint64_t bound = RtlRollbackSnapshotBound();
  if (bound > g_rb.scratch_size) {
    // The result goes to a separate pointer first, so if realloc fails the old buffer is still
    // owned by g_rb and its recorded size still holds.
    uint8_t* grown = static_cast<uint8_t*>(realloc(g_rb.scratch, bound));
    if (!grown) return 0;
    g_rb.scratch = grown;
    g_rb.scratch_size = bound;
  }
  const uint64_t n = RtlRollbackSaveToMemory(g_rb.scratch, g_rb.scratch_size);
  if (!n) return 0;
  // The blob gets its own allocation of exactly n bytes: the scratch is overwritten by the next
  // save, and its size is the upper bound, not the length used. *blob and *size are written only
  // on success.
  void* copy = malloc(n);
  if (!copy) return 0;
  memcpy(copy, g_rb.scratch, n);
  *blob = copy;
  *size = n;
  return 1;
}

int rb_snap_deserialize(void*, uint32_t, const void* blob, uint64_t size) {
  return RtlRollbackLoadFromMemory(static_cast<const uint8_t*>(blob), size) ? 1 : 0;
}

// Returned by value, so each caller gets its own copy. The user pointer is null because the
// callbacks work on g_rb and g_snes.
hnet_rb_host snes_netplay_rb_host_table() {
  hnet_rb_host h = {};
  h.user = nullptr;
  h.snap_save = rb_host_snap_save;
  h.snap_load = rb_host_snap_load;
  h.snap_has = rb_host_snap_has;
  h.snap_oldest = rb_host_snap_oldest;
  h.snap_drop_after = rb_host_snap_drop_after;
  h.publish = rb_host_publish;
  h.run_tick = rb_host_run_tick;
  h.resim_begin = rb_host_resim_begin;
  h.resim_end = rb_host_resim_end;
  h.digest_master = rb_host_digest_master;
  h.digest_parts = rb_host_digest_parts;
  h.decode_sample = rb_host_decode;
  h.sanitize = rb_host_sanitize;
  h.neutral_row = rb_host_neutral;
  h.admit_sample = rb_host_admit_sample;
  h.boot_digest_noted = rb_host_boot_digest_noted;
  h.request_return_to_lobby = rb_host_return_to_lobby;
  h.log = nullptr;
  h.now_ms = rb_host_now_ms;
  return h;
}

// Copies the struct, but the pointers inside stay the caller's and must remain valid:
// rb_host_run_tick reads the seat count through one on each tick. The driver's configuration is
// filled from the binding only at start, so bind first.
void snes_netplay_rb_bind(const snes_netplay_rb_binding* binding) {
  if (binding) g_rb.binding = *binding;
  else g_rb.binding = snes_netplay_rb_binding{};
}

uint32_t snes_netplay_rb_depth_setting() {
  const char* v = getenv("SNES_RB_SNAP_DEPTH");
  if (!v) v = getenv("HNET_RB_SNAP_DEPTH");
  return rb_depth_from(v);
}

int snes_netplay_rb_start() {
  if (!g_rb.driver) g_rb.driver = hnet_rb_driver_create();
  if (!g_rb.driver) {
    rb_clear_match();
    fprintf(stderr, "snes_netplay: RB start refused — could not allocate the rollback driver\n");
    return 0;
  }
  // The driver is stopped before its ring is freed, since its snapshot callbacks go through that
  // ring. This also makes a start during a running match a restart.
  hnet_rb_driver_shutdown(g_rb.driver);
  rb_clear_match();
  if (!g_rb.binding.session) {
    fprintf(stderr, "snes_netplay: RB start with no session binding — call snes_netplay_rb_bind() before "
                    "snes_netplay_rb_start().\n");
    return 0;
  }
  const uint32_t depth = snes_netplay_rb_depth_setting();
  g_rb.ring = rbe_snap_ring_create(depth);
  if (!g_rb.ring) return 0;
  g_rb.depth = depth;
  hnet_rb_driver_config cfg = {};
  // The session, seats, delay and prediction are passed as addresses, not as present values.
  cfg.session = g_rb.binding.session;
  cfg.local_seat = reinterpret_cast<const uint32_t*>(g_rb.binding.local_seat);
  cfg.seats = g_rb.binding.seats;
  cfg.input_delay = g_rb.binding.input_delay;
  cfg.prediction = g_rb.binding.prediction;
  cfg.mode = g_rb.binding.reserved;
  cfg.seat_mask = 0;
  cfg.replay_shape = HNET_RB_REPLAY_INLINE;
  // Parts 2, 3 and 4 are wram, apu and ppu, matching out[1] to out[3] of rb_host_digest_parts.
  cfg.part_names[0] = snes_state_digest_part_name(2);
  cfg.part_names[1] = snes_state_digest_part_name(3);
  cfg.part_names[2] = snes_state_digest_part_name(4);
  // The same number that sized the ring, so the driver's idea of how far back it can go agrees
  // with what is stored.
  cfg.snap_depth = static_cast<int32_t>(depth);
  cfg.log_tag = "snes_netplay";
  cfg.env_prefix = "SNES_RB";
  const hnet_rb_host host = snes_netplay_rb_host_table();
  if (hnet_rb_driver_start(g_rb.driver, &cfg, &host)) return 1;
  rbe_snap_ring_destroy(g_rb.ring);
  g_rb.ring = nullptr;
  return 0;
}

// Stops the driver before freeing the ring it saves into. The driver object, the binding and the
// depth stay; clearing host_sync_seen keeps this match's bytes from being applied later.
void snes_netplay_rb_shutdown() {
  hnet_rb_driver_shutdown(g_rb.driver);
  rb_free_ring_and_scratch();
  g_rb.host_sync_seen = 0;
}

void snes_netplay_rb_set_default(int on) { s_rb_default = on ? 1 : 0; }
int snes_netplay_rb_enabled() { return s_rb_default; }
void snes_netplay_rb_set_replay_frame(void (*fn)(uint32_t word)) { s_replay_frame = fn; }
// The driver takes local samples through the session's sample callback,
// which reads the staged word; nothing more to note here.
void snes_netplay_rb_stage_local(int) {}
// Only a driver answer of exactly 1 counts as admitted; any other value becomes 0.
int snes_netplay_rb_poll_admit() { return hnet_rb_driver_poll_admit(g_rb.driver) == 1 ? 1 : 0; }
void snes_netplay_rb_finish_frame() { hnet_rb_driver_finish_frame(g_rb.driver); }

void snes_netplay_rb_set_identity(uint32_t build_word, uint32_t content_word) {
  // Creating the driver here lets the identity be given before the first start, which then uses
  // this same driver.
  if (!g_rb.driver) g_rb.driver = hnet_rb_driver_create();
  hnet_rb_driver_set_identity(g_rb.driver, build_word, content_word);
}

void snes_netplay_rb_set_modset(const char* context, hnet_rb_modset_check_fn check, hnet_rb_modset_adopt_fn adopt) {
  if (!g_rb.driver) g_rb.driver = hnet_rb_driver_create();
  hnet_rb_driver_set_modset(g_rb.driver, context, check, adopt);
}

uint32_t snes_netplay_rb_sim_tick() { return hnet_rb_driver_sim_tick(g_rb.driver); }
void snes_netplay_rb_set_hold(uint32_t tick) { hnet_rb_driver_set_hold(g_rb.driver, tick); }
void snes_netplay_rb_clear_hold() { hnet_rb_driver_clear_hold(g_rb.driver); }
int snes_netplay_rb_hold_settled() { return hnet_rb_driver_hold_settled(g_rb.driver); }
uint32_t snes_netplay_rb_episode_count() { return hnet_rb_driver_episode_count(g_rb.driver); }
uint32_t snes_netplay_rb_invent_count() { return hnet_rb_driver_invent_count(g_rb.driver); }
uint32_t snes_netplay_rb_promote_count() { return hnet_rb_driver_promote_count(g_rb.driver); }
uint64_t snes_netplay_rb_resim_ticks() { return hnet_rb_driver_resim_ticks(g_rb.driver); }
uint32_t snes_netplay_rb_desync_count() { return hnet_rb_driver_desync_count(g_rb.driver); }
uint32_t snes_netplay_rb_rtt_estimate_ms() { return hnet_rb_driver_rtt_estimate_ms(g_rb.driver); }
uint32_t snes_netplay_rb_confirmed_through() { return hnet_rb_driver_confirmed_through(g_rb.driver); }
uint32_t snes_netplay_rb_confirmed_remaining() { return hnet_rb_driver_confirmed_remaining(g_rb.driver); }
int snes_netplay_rb_agreed_through(uint32_t* tick) { return hnet_rb_driver_agreed_through(g_rb.driver, tick); }
int snes_netplay_rb_local_digest(uint32_t tick, uint32_t* digest) {
  return hnet_rb_driver_local_digest(g_rb.driver, tick, digest);
}
void snes_netplay_rb_request_quiesce(const char* reason) { hnet_rb_driver_request_quiesce(g_rb.driver, reason); }
int snes_netplay_rb_episode_active() { return hnet_rb_driver_episode_active(g_rb.driver); }
const char* snes_netplay_rb_stall_tag() { return hnet_rb_driver_stall_tag(g_rb.driver); }
const char* snes_netplay_rb_refusal() { return hnet_rb_driver_refusal(g_rb.driver); }

int snes_netplay_rb_last_fork(uint32_t* tick, const char** partition) {
  return hnet_rb_driver_last_fork(g_rb.driver, tick, partition);
}

int snes_netplay_rb_fork_digests(uint32_t* local, uint32_t* remote) {
  return hnet_rb_driver_fork_digests(g_rb.driver, local, remote);
}

int snes_netplay_rb_draining() { return hnet_rb_driver_quiesce_state(g_rb.driver) == 1 ? 1 : 0; }

// States 2 and 3 both count as quiesced, and state 1 is what snes_netplay_rb_draining reports. In
// any other state both functions return 0.
int snes_netplay_rb_quiesced() {
  const int q = hnet_rb_driver_quiesce_state(g_rb.driver);
  return q == 2 || q == 3 ? 1 : 0;
}

// Keeps its value after a shutdown, until the next start resets it.
uint32_t snes_netplay_rb_depth() { return g_rb.depth; }
uint32_t snes_netplay_rb_ring_count() { return g_rb.ring ? rbe_snap_ring_count(g_rb.ring) : 0; }
