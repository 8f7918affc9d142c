// Save slots between peers: the slot files and their "PNST" blobs, the
// host's direct save and load keys with the load sync that puts every peer
// on the loaded state ("LOAD" handshake, then a new input epoch), and the
// one-time sync of the host's battery SRAM. Runs inside the netplay pump.
#include <cstdio>
#include <cstring>
#include <string>

#include "net/proto.h"
#include "net/session.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"
#include "nethost/snes_netplay_menu.h"
#include "nethost/snes_rb_host.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_apu.h"
#include "runtime/rtl_saves.h"
#include "runtime/rtl_snapshot.h"
#include "platform/files.h"

constexpr uint32_t kNpLoadCooldownMs = 1500;
// Each step of a direct load waits on the other peers; the menu's steps
// have the same limit.
constexpr uint32_t kNpLoadSyncTimeoutMs = 30000;
constexpr int32_t kNpLoadSyncFailed = 4;
constexpr int kNpSramStartTries = 3;

bool np_slot_in_range(int slot) { return slot >= 0 && slot < kNpSlotLimit; }

bool np_transfer_idle() {
  const hnet_session* s = g_np.session;
  return s && !hnet_session_state_busy(s) && !s->xout.active && hnet_session_state_inbound_mask(s) == 0;
}

uint32_t np_slot_hash(const std::vector<uint8_t>& bytes) { return hnet_checksum(bytes.data(), bytes.size()); }

static std::string np_slot_path(int slot) {
  char path[kRtlSlotPathCap];
  RtlSaveSlotPath(slot, path, sizeof path);
  return path;
}

// The whole file when it holds 1 to max bytes.
static int np_read_whole(const std::string& path, size_t max, std::vector<uint8_t>* out) {
  FILE* f = platform_file_open_regular_note(path.c_str(), "netplay");
  if (!f) return -1;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  int r = -1;
  if (size >= 1 && static_cast<size_t>(size) <= max && fseek(f, 0, SEEK_SET) == 0) {
    out->resize(static_cast<size_t>(size));
    if (fread(out->data(), 1, out->size(), f) == out->size()) r = 0;
  }
  fclose(f);
  if (r != 0) out->clear();
  return r;
}

static int np_write_whole(const std::string& path, const uint8_t* data, size_t size) {
  char why[4400];
  if (platform_file_write_atomic(path.c_str(), data, size, why, sizeof why) != 0) {
    fprintf(stderr, "snes_netplay: %s\n", why);
    return -1;
  }
  return 0;
}

int np_write_slot_file(int slot, const uint8_t* data, size_t size) {
  // A peer's message names the slot: only the slots the browser can reach get a file.
  if (!np_slot_in_range(slot) || !data || size == 0) {
    fprintf(stderr, "snes_netplay: refused slot file for slot %d (%zu bytes)\n", slot, size);
    return -1;
  }
  RtlEnsureSaveDir();
  const std::string path = np_slot_path(slot);
  if (np_write_whole(path, data, size) != 0) return -1;
  fprintf(stderr, "snes_netplay: wrote synced save %s (%zu bytes)\n", path.c_str(), size);
  return 0;
}

int np_read_slot_file(int slot, std::vector<uint8_t>* out) {
  if (!np_slot_in_range(slot)) return -1;
  return np_read_whole(np_slot_path(slot), kNpSlotFileMax, out);
}

int np_apply_slot_file(int slot) {
  std::vector<uint8_t> bytes;
  if (np_read_slot_file(slot, &bytes) != 0) {
    fprintf(stderr, "snes_netplay: load slot=%d — local file missing\n", slot);
    return 0;
  }
  if (!RtlLoadSnapshotFromMemory(bytes.data(), bytes.size())) {
    fprintf(stderr, "snes_netplay: load slot=%d — apply failed (%zu bytes)\n", slot, bytes.size());
    return 0;
  }
  return 1;
}

static void np_put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

static uint32_t np_get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int np_slot_blob(int slot, std::vector<uint8_t>* out) {
  std::vector<uint8_t> file, thumb;
  if (np_read_slot_file(slot, &file) != 0) return 0;
  // The thumbnail rides along only when it is read whole and the blob still fits one transfer.
  const size_t room = HNET_XFER_MAX_SIZE - 8 - file.size();
  if (np_read_whole(np_slot_path(slot) + ".thumb", room, &thumb) != 0) thumb.clear();
  out->assign(8, 0);
  np_put_le32(out->data(), kNpSlotBlobMagic);
  np_put_le32(out->data() + 4, static_cast<uint32_t>(file.size()));
  out->insert(out->end(), file.begin(), file.end());
  out->insert(out->end(), thumb.begin(), thumb.end());
  return 1;
}

int np_store_slot_blob(int slot, const uint8_t* blob, size_t size) {
  if (!blob || size < 8 || np_get_le32(blob) != kNpSlotBlobMagic) return 0;
  const uint32_t length = np_get_le32(blob + 4);
  if (length == 0 || length > kNpSlotFileMax || length > size - 8) return 0;
  if (np_write_slot_file(slot, blob + 8, length) != 0) return 0;
  if (size > 8 + length) np_write_whole(np_slot_path(slot) + ".thumb", blob + 8 + length, size - 8 - length);
  return 1;
}

// ---- Direct save and load (host keys) --------------------------------------

static bool np_direct_busy() { return g_np.menu_state != 0 || g_np.load_sync != 0 || !np_transfer_idle(); }

static int np_clamp_slot(int slot) { return slot < 0 ? 0 : slot >= kNpSlotLimit ? kNpSlotLimit - 1 : slot; }

// A guest's key or a busy session: the request is said and dropped.
static bool np_direct_refused(const char* what) {
  if (!snes_netplay_is_host()) {
    fprintf(stderr, "snes_netplay: ignore %s (guest; host-only)\n", what);
    return true;
  }
  if (np_direct_busy()) {
    fprintf(stderr, "snes_netplay: %s busy\n", what);
    return true;
  }
  return false;
}

int snes_netplay_request_save(int slot) {
  if (!np_active()) return 0;
  if (np_direct_refused("save")) return 1;
  slot = np_clamp_slot(slot);
  const int saved = RtlSaveLoad(1, slot);
  RtlWriteSram();
  // The peers get the host's slot file itself, so every peer's copy is the
  // same file and a later load of the slot finds the hashes equal.
  std::vector<uint8_t> bytes;
  if (!saved || np_read_slot_file(slot, &bytes) != 0) {
    fprintf(stderr, "snes_netplay: snapshot serialize failed\n");
    return 1;
  }
  const uint64_t size = bytes.size();
  if (hnet_session_state_begin(g_np.session, 0, static_cast<uint8_t>(slot), bytes.data(),
                               static_cast<uint32_t>(size)) != 0) {
    fprintf(stderr, "snes_netplay: state_begin(save) failed\n");
    return 1;
  }
  fprintf(stderr, "snes_netplay: host saved; async sync slot=%d (%zu bytes)\n", slot, static_cast<size_t>(size));
  return 1;
}

int snes_netplay_request_load(int slot) {
  if (!np_active()) return 0;
  if (np_direct_refused("load")) return 1;
  if (static_cast<int32_t>(g_np.load_cooldown_until - np_ticks_ms()) > 0) {
    fprintf(stderr, "snes_netplay: load cooldown\n");
    return 1;
  }
  slot = np_clamp_slot(slot);
  std::vector<uint8_t> bytes;
  if (np_read_slot_file(slot, &bytes) != 0) {
    fprintf(stderr, "snes_netplay: no save in slot %d\n", slot);
    return 1;
  }
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  if (hnet_session_state_probe(g_np.session, 1, static_cast<uint8_t>(slot), size, np_slot_hash(bytes)) != 0) {
    fprintf(stderr, "snes_netplay: load probe failed\n");
    return 1;
  }
  g_np.load_sync = 1;
  g_np.load_slot = slot;
  g_np.load_applied = 0;
  fprintf(stderr, "snes_netplay: host load slot=%d — hash probe (%u bytes)\n", slot, size);
  return 1;
}

int np_new_input_epoch(bool resync) {
  if (resync) hnet_session_hard_resync(g_np.session);
  if (snes_netplay_rollback_active() && !snes_netplay_rb_start()) return 0;
  g_np.staged = g_np.staged_pad = 0;
  g_np.admitted = g_np.sampled = 0;
  g_np.sampled_tick = 0;
  g_np.host_sync_valid = 0;
  memset(g_np.host_sync, 0, sizeof g_np.host_sync);
  memset(g_np.published, 0, sizeof g_np.published);
  const uint8_t neutral[4] = {0, 0, 0, 0};
  hnet_session_prime_delay_inputs(g_np.session, neutral, sizeof neutral);
  RtlNetplayAudioReset();
  return 1;
}

void np_commit_load_sync() {
  g_np.load_applied = 0;
  g_np.load_sync = 0;
  if (!np_new_input_epoch(true)) {
    snes_netplay_request_return_to_lobby();
    return;
  }
  g_np.load_cooldown_until = np_ticks_ms() + kNpLoadCooldownMs;
  g_np.load_committed_slot = g_np.load_slot;
  g_np.load_committed_ms = np_ticks_ms();
  fprintf(stderr, "snes_netplay: load sync committed (hard_resync)\n");
}

// The host starts no load within its cooldown after its own commit, which
// comes after every guest's: inside that time a probe of the same slot is
// one the host repeated before our answer reached it.
bool np_load_just_committed(int slot) {
  return g_np.load_sync == 0 && g_np.load_committed_ms != 0 && g_np.load_committed_slot == slot &&
         np_ticks_ms() - g_np.load_committed_ms < kNpLoadCooldownMs;
}

void np_enter_load_ready(int slot) {
  g_np.load_applied = 1;
  g_np.load_sync = 3;
  g_np.load_slot = slot;
  if (!snes_netplay_is_host()) return;
  if (hnet_session_state_probe(g_np.session, 1, static_cast<uint8_t>(slot), 0, kNpLoadReadyWord) != 0) {
    fprintf(stderr, "snes_netplay: load ready probe failed — forcing resync\n");
    np_commit_load_sync();
    return;
  }
  fprintf(stderr, "snes_netplay: load slot=%d — waiting mutual ready\n", slot);
}

void np_load_sync_step() {
  int all = 0;
  if (g_np.load_sync == 1 && hnet_session_state_probe_take_reply(g_np.session, &all)) {
    hnet_session_state_probe_finish(g_np.session);
    const int slot = g_np.load_slot;
    if (all) {
      if (!np_apply_slot_file(slot)) {
        g_np.load_sync = 0;
        return;
      }
      fprintf(stderr, "snes_netplay: host load slot=%d — hashes match, skip transfer\n", slot);
      np_enter_load_ready(slot);
      return;
    }
    std::vector<uint8_t> bytes;
    if (np_read_slot_file(slot, &bytes) != 0 ||
        hnet_session_state_begin(g_np.session, 1, static_cast<uint8_t>(slot), bytes.data(),
                                 static_cast<uint32_t>(bytes.size())) != 0) {
      fprintf(stderr, "snes_netplay: state_begin(load) failed\n");
      g_np.load_sync = 0;
      return;
    }
    g_np.load_sync = 2;
    fprintf(stderr, "snes_netplay: host load slot=%d — transferring %zu bytes\n", slot, bytes.size());
    return;
  }
  if (g_np.load_sync == 3 && hnet_session_state_probe_take_reply(g_np.session, &all)) {
    hnet_session_state_probe_finish(g_np.session);
    np_commit_load_sync();
  }
}

static const char* np_load_sync_waiting(int32_t step, bool host) {
  switch (step) {
    case 1: return "the guests' hash answers";
    case 2: return host ? "the state transfer to the guests" : "the host's state transfer";
    case 3: return host ? "the guests' \"LOAD\" answers" : "the host's \"LOAD\" handshake";
    default: return "?";
  }
}

// The stall watch excuses a load sync (its waits are the peers' answers and
// the transfer, not a stuck game), so each step keeps a limit of its own.
// Past it the match ends through the return to the lobby, with the game
// held: no tick runs on a state the peers may not share.
void np_load_sync_watch() {
  const int32_t step = g_np.load_sync;
  const uint32_t now = np_ticks_ms();
  if (step == 0 || step == kNpLoadSyncFailed) {
    g_np.load_sync_seen = step;
    return;
  }
  if (step != g_np.load_sync_seen) {
    g_np.load_sync_seen = step;
    g_np.load_sync_step_ms = now;
    return;
  }
  const uint32_t waited = now - g_np.load_sync_step_ms;
  if (waited <= kNpLoadSyncTimeoutMs) return;
  fprintf(stderr, "snes_netplay: load sync failed: timeout slot=%d after %u ms waiting for %s — leaving the match\n",
          g_np.load_slot, waited, np_load_sync_waiting(step, snes_netplay_is_host()));
  g_np.load_sync = g_np.load_sync_seen = kNpLoadSyncFailed;
  g_np.load_applied = 0;
  snes_netplay_request_return_to_lobby();
}

// A guest's answer to the host's direct save or load probe (menu closed).
void np_guest_answer_direct(uint8_t kind, uint8_t slot, uint32_t size, uint32_t value) {
  std::vector<uint8_t> bytes;
  bool match = np_read_slot_file(slot, &bytes) == 0 && bytes.size() == size && np_slot_hash(bytes) == value;
  if (kind == 1 && match && !(g_np.load_applied && g_np.load_slot == slot)) {
    if (!np_apply_slot_file(slot)) {
      fprintf(stderr, "snes_netplay: guest load slot=%u — hash matched but apply failed; requesting transfer\n", slot);
      match = false;
    }
  }
  hnet_session_state_probe_reply(g_np.session, match ? 1 : 0);
  if (kind != 1) return;
  if (match) {
    g_np.load_sync = 3;
    g_np.load_applied = 1;
    g_np.load_slot = slot;
    fprintf(stderr, "snes_netplay: guest load slot=%u — hashes match, applied (skip transfer)\n", slot);
  } else {
    g_np.load_sync = 2;
    g_np.load_slot = slot;
    fprintf(stderr, "snes_netplay: guest load slot=%u — hash miss, waiting transfer\n", slot);
  }
}

// A finished direct-save or direct-load blob (menu closed, or any kind the
// menu does not take).
void np_ready_direct(uint8_t kind, uint8_t slot, const uint8_t* data, uint32_t size) {
  const bool host = snes_netplay_is_host();
  if (kind == 0) {
    if (!host) np_write_slot_file(slot, data, size);
    return;
  }
  if (!np_slot_in_range(slot)) {
    fprintf(stderr, "snes_netplay: refused load blob for slot %u (%u bytes)\n", slot, size);
    g_np.load_sync = 0;
    return;
  }
  if (g_np.load_applied) {
    fprintf(stderr, "snes_netplay: load slot=%u transfer done (already applied)\n", slot);
    np_enter_load_ready(slot);
    return;
  }
  if (!RtlLoadSnapshotFromMemory(data, size)) {
    fprintf(stderr, "snes_netplay: load snapshot failed (%zu bytes)\n", static_cast<size_t>(size));
    g_np.load_sync = 0;
    return;
  }
  fprintf(stderr, "snes_netplay: applied synced load slot=%u (%zu bytes)\n", slot, static_cast<size_t>(size));
  if (!host) np_write_slot_file(slot, data, size);
  np_enter_load_ready(slot);
}

// ---- Battery SRAM ------------------------------------------------------------

void np_ready_sram(const uint8_t* data, uint32_t size) {
  if (!snes_netplay_is_host() && g_sram && g_sram_size > 0) {
    const size_t n = size < static_cast<uint32_t>(g_sram_size) ? size : static_cast<size_t>(g_sram_size);
    memcpy(g_sram, data, n);
    memset(g_sram + n, 0, static_cast<size_t>(g_sram_size) - n);
    RtlWriteSram();
    fprintf(stderr, "snes_netplay: applied synced SRAM (%zu bytes)\n", n);
  }
  g_np.sram_done = 1;
  g_np.sram_in_flight = 0;
  g_np.admitted = g_np.sampled = 0;
}

void np_sram_sync_step() {
  if (g_np.sram_sent || g_np.sram_done || g_np.menu_state != 0 || g_np.load_sync != 0 || !np_transfer_idle()) return;
  if (!g_sram || g_sram_size <= 0) {
    g_np.sram_done = 1;
    return;
  }
  g_np.sram_in_flight = 1;
  if (hnet_session_state_begin(g_np.session, 2, 0, g_sram, static_cast<uint32_t>(g_sram_size)) == 0) {
    g_np.sram_sent = 1;
    fprintf(stderr, "snes_netplay: syncing host SRAM (%d bytes)\n", g_sram_size);
    return;
  }
  // The guests wait for this SRAM before they run: try again, then end the match.
  fprintf(stderr, "snes_netplay: state_begin(SRAM) failed\n");
  g_np.sram_in_flight = 0;
  if (++g_np.sram_failures >= kNpSramStartTries) snes_netplay_soft_exit_to_lobby("sram_sync_failed", 1);
}
