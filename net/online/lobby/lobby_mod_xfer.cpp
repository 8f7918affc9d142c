// Peer-to-peer mod transfer: a guest that lacks a planned package asks the
// room's host for it (signal 110); the host packs it through the export hook
// and sends a JSON header and the package over an ICE transfer link, or
// refuses (signal 111). Relayed links carry 5 MiB at most. The guest's link
// accepts at most the header's 599 bytes, then exactly the header's length,
// so a peer cannot make it allocate more than it announced. One transfer at
// a time, process-wide; main thread only.
#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "net/online/ice_probe.h"
#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_mods.h"
#include "net/online/lobby/lobby_read.h"
#include "net/online/stun.h"

// The cap is inclusive: a package of exactly 5242880 bytes may still be relayed.
static const uint64_t RELAY_CAP = 5242880;  // 5 MiB
// Also sizes the text buffer in guest_header, so the two change together. The host's header buffer
// of 512 bytes stays below it.
static const uint64_t HEADER_MAX = 599;

static struct {
  HNetModExportFn export_fn;
  HNetModFreeFn free_fn;
  HNetModInstallFn install_fn;
  void* user;
} g_hooks;

// The single transfer, used by both roles. active guards the other fields: after a reset some of
// them, such as sending, keep old values that mean nothing until the next transfer sets them.
struct ModXfer {
  HNetIceXfer* link;
  int active;
  int sending;
  char peer[40];
  char id[96];
  char ver[32];
  // Doubles as the guest's phase: while it is empty the next blob is read as the header, and once
  // it is set the next blob is the package.
  char expected_sha[65];
  uint64_t expected_length;
  char header[512];
  // Memory from the export hook. It belongs to this struct until host_send gives it to the link,
  // and must go back through the free hook if that does not happen.
  uint8_t* blob;
  uint32_t blob_length;
  int queued;
  // The last known progress while active, starting at 0; -1 stands for none and -2 for a failure.
  int progress;
  char failure[256];
  int last_state;
  // connected_ms is 0 until the link first connects, and the pump tests it to choose which time
  // limit applies.
  uint64_t opened_ms, connected_ms;
};
static ModXfer g_xfer = {nullptr, 0, 0, "", "", "", "", 0, "", nullptr, 0, 0, -1, "", -1, 0, 0};

static HNetModOfferFn g_offer_fn;
static void* g_offer_user;

void hnet_lobby_set_mod_offer_supplier(HNetModOfferFn fn, void* user) {
  g_offer_fn = fn;
  g_offer_user = user;
}

// Writes a fragment with a leading comma, to be placed after another member of a JSON object.
// Without a supplier it returns 1 with empty text; 0 means there was an offer that could not be
// written.
int lobby_append_mod_offer(char* out, size_t size) {
  if (!size) return 0;
  out[0] = 0;
  if (!g_offer_fn) return 1;
  HNetModPackage rows[HNET_MOD_PLAN_MAX];
  memset(rows, 0, sizeof rows);
  int n = g_offer_fn(rows, HNET_MOD_PLAN_MAX, g_offer_user);
  // The supplier's count is not taken as it is: a negative one becomes 0 and one above the array
  // size is cut to it.
  n = n < 0 ? 0 : n > HNET_MOD_PLAN_MAX ? HNET_MOD_PLAN_MAX : n;
  char pkgs[4144];
  size_t length = hnet_lobby_append_mod_pkg_array(pkgs, sizeof pkgs, "pkgs", rows, n);
  size_t object = length + 2;  // the braces around it
  // The limit is set at 2000 bytes, leaving room below the server's 2048. An array text of 1998
  // bytes makes an object of 2000 and passes; 1999 does not.
  if (!length || object > 2000) {
    fprintf(stderr,
            "hnet_lobby: the installed mod set is %zu bytes, over the lobby server's 2048-byte limit; it was not "
            "announced\n",
            length ? object : sizeof pkgs);
    return 0;
  }
  int w = snprintf(out, size, ",\"mod_offer\":{%s}", pkgs);
  if (w < 0 || (size_t)w >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

void hnet_lobby_set_mod_transfer_hooks(HNetModExportFn export_fn, HNetModFreeFn free_fn, HNetModInstallFn install_fn,
                                       void* user) {
  g_hooks.export_fn = export_fn;
  g_hooks.free_fn = free_fn;
  g_hooks.install_fn = install_fn;
  g_hooks.user = user;
}

// A peer's names and file names: cut on a character boundary.
static void copy_cut(char* out, size_t size, const char* text) { utf8_copy_text(out, size, text ? text : ""); }

static void free_blob() {
  // The exporter allocated this memory, so its own hook releases it and not free().
  if (g_xfer.blob && g_hooks.free_fn) g_hooks.free_fn(g_xfer.blob);
  g_xfer.blob = nullptr;
  g_xfer.blob_length = 0;
}

// Closes the link and forgets the transfer; the progress and failure text
// are the caller's.
static void xfer_reset() {
  hnet_ice_xfer_close(&g_xfer.link);
  g_xfer.active = 0;
  g_xfer.peer[0] = g_xfer.id[0] = g_xfer.ver[0] = g_xfer.expected_sha[0] = 0;
  g_xfer.expected_length = 0;
  free_blob();
  g_xfer.header[0] = 0;
  g_xfer.queued = 0;
}

static void mod_xfer_fail(const char* text) {
  // The reason is stored before the reset and survives it, so hnet_lobby_mod_failed can report it
  // until the next transfer opens or lobby_mod_xfer_forget clears it.
  copy_cut(g_xfer.failure, sizeof g_xfer.failure, text && text[0] ? text : "transfer failed");
  fprintf(stderr, "hnet_lobby: mod transfer failed - %s\n", g_xfer.failure);
  g_xfer.progress = -2;
  xfer_reset();
  // Signals still held belong to the failed attempt and must not be replayed into the next link.
  hnet_sig_hold_clear(&lobby_state()->xfer_hold);
}

void hnet_lobby_mod_cancel() {
  if (!g_xfer.active) return;
  fprintf(stderr, "hnet_lobby: mod transfer cancelled\n");
  g_xfer.progress = -1;
  xfer_reset();
}

// Closing after a success: as cancel, without the log.
static void xfer_done(int progress) {
  g_xfer.progress = progress;
  xfer_reset();
}

void lobby_mod_xfer_disconnect() {
  if (g_xfer.active) xfer_done(-1);
}

// While a transfer runs this is its own progress. Afterwards only the failure text decides: -2
// when there is one, otherwise -1, including after a success.
int hnet_lobby_mod_progress() {
  if (g_xfer.active) return g_xfer.progress;
  return g_xfer.failure[0] ? -2 : -1;
}

int hnet_lobby_mod_failed(char* out, size_t size) {
  if (g_xfer.active || !g_xfer.failure[0]) return 0;
  if (out && size) copy_cut(out, size, g_xfer.failure);
  return 1;
}

HNetIceXfer* lobby_mod_xfer_link() { return g_xfer.link; }

int hnet_lobby_need_mods_count() { return lobby_state()->need_mod_count; }
const HNetModPackage* hnet_lobby_need_mods_get(int index) {
  HNetLobbyState* s = lobby_state();
  return index >= 0 && index < s->need_mod_count && index < HNET_MOD_PLAN_MAX ? &s->need_mods[index] : nullptr;
}
int hnet_lobby_need_mods_can_transfer() { return lobby_state()->need_can_transfer; }

// Goes further than a cancel: it also removes the failure text, so the queries answer as if no
// transfer had taken place.
void lobby_mod_xfer_forget() {
  xfer_reset();
  g_xfer.progress = -1;
  g_xfer.failure[0] = 0;
}

const char* hnet_lobby_mod_in_flight() { return g_xfer.active ? g_xfer.id : ""; }

// The user text of a package too large for the relay.
static void relay_text(const char* id, uint64_t length, char* out, size_t size) {
  // Sizes are shown in units of 1048576 bytes, so 6291456 reads as 6.0 MB against a cap of 5 MB.
  snprintf(out, size,
           "%s is %.1f MB. This connection could not find a direct route between the two of you, so the file would "
           "have to go through the relay server, which is capped at %u MB. Download the mod from its original source "
           "instead.",
           id && id[0] ? id : "that mod", (double)length / 1048576.0, (unsigned)(RELAY_CAP / 1048576));
}

int hnet_lobby_mod_relay_size_allows(const char* path, uint64_t length, const char* name, char* out, size_t size) {
  // Only the path named "relay" is capped; a null path or another name passes at this point
  // whatever the length.
  if (!path || strcmp(path, "relay") != 0 || length <= RELAY_CAP) return 1;
  if (out && size) relay_text(name, length, out, size);
  return 0;
}

// The link's own signals go to the peer as 120 + their type.
static void mod_xfer_emit(void*, const HNetIceSignal* signal) {
  HNetLobbyState* s = lobby_state();
  if (!hnet_lobby_connected() || !s->handshake || !s->in_room || !g_xfer.peer[0]) return;
  // The offset keeps the link's signals apart from the request (110) and the refusal (111), which
  // use the same channel.
  lobby_send_signal(g_xfer.peer, 120 + signal->type, signal->flag, signal->text);
}

// Opens the link for either role and starts the clocks. The caller fills in the role, id and
// package afterwards, so a failure in here cannot release a package the host has just packed.
static int mod_xfer_open(const char* peer, int host) {
  hnet_ice_xfer_close(&g_xfer.link);
  HNetStunConfig stun;
  hnet_external_ipv4_config_init(&stun);
  HNetIceConfig c;
  memset(&c, 0, sizeof c);
  c.stun_host = stun.host;
  c.stun_port = stun.port;
  const HNetTurnCredentials* t = hnet_lobby_turn_credentials();
  // Lent credentials replace the default STUN server, and only they bring a TURN server. A port
  // outside 1 to 65535 becomes 3478, so a value of 70000 is not squeezed into 16 bits.
  if (t->valid && t->stun_host[0]) {
    c.stun_host = t->stun_host;
    c.stun_port = (uint16_t)(t->stun_port > 0 && t->stun_port <= 65535 ? t->stun_port : 3478);
  }
  if (t->valid && t->turn_host[0]) {
    c.turn_host = t->turn_host;
    c.turn_port = (uint16_t)(t->turn_port > 0 && t->turn_port <= 65535 ? t->turn_port : 3478);
    c.turn_user = t->username;
    c.turn_password = t->password;
  }
  // The host gathers its candidates at once; the guest opens with gathering off, before it has
  // asked the host.
  c.gather_now = (uint8_t)(host ? 1 : 0);
  if (hnet_ice_xfer_open(&g_xfer.link, &c, mod_xfer_emit, nullptr) != 0) {
    mod_xfer_fail("could not open a direct connection");
    return -1;
  }
  // Until a header has been read, a guest takes no blob larger than one.
  if (!host) hnet_ice_xfer_set_max_total(g_xfer.link, HEADER_MAX);
  copy_cut(g_xfer.peer, sizeof g_xfer.peer, peer);
  g_xfer.failure[0] = 0;
  g_xfer.active = 1;
  g_xfer.progress = 0;
  // No state was logged yet, so the pump's first comparison reports the state the link starts in.
  g_xfer.last_state = -1;
  g_xfer.opened_ms = hnet_os_monotonic_ms();
  g_xfer.connected_ms = 0;
  HNetSigHold* hold = &lobby_state()->xfer_hold;
  // The peer's signals can arrive before this link exists. They were held by
  // lobby_mod_on_link_signal and are replayed in order, then dropped so that a later link does not
  // get them again.
  int held = hnet_sig_hold_count(hold, peer);
  if (held > 0) {
    fprintf(stderr, "hnet_lobby: replaying %d held ICE signal(s)\n", held);
    for (int i = 0; i < held; i++) hnet_ice_xfer_push_signal(g_xfer.link, &hnet_sig_hold_get(hold, peer, i)->signal);
    hnet_sig_hold_drop(hold, peer);
  }
  hnet_sig_hold_expire(hold, g_xfer.opened_ms, 30000);
  return 0;
}

// Returns 0 when the request went out, -2 when a transfer is already running and -1 for other
// failures. Only a guest in a room with a known host may ask.
int hnet_lobby_mod_request(const char* id, const char* version) {
  HNetLobbyState* s = lobby_state();
  if (!hnet_lobby_connected() || !s->handshake || !s->in_room || s->is_host || !s->host_player_id[0]) return -1;
  if (g_xfer.active) {
    fprintf(stderr, "hnet_lobby: not asking for %s - already transferring %s\n", id ? id : "", g_xfer.id);
    return -2;
  }
  if (!id || !id[0]) return -1;
  // The link is opened before the request is sent, so it already exists when the host's first
  // signals come back.
  if (mod_xfer_open(s->host_player_id, 0) != 0) return -1;
  g_xfer.sending = 0;
  g_xfer.expected_sha[0] = 0;
  g_xfer.expected_length = 0;
  copy_cut(g_xfer.id, sizeof g_xfer.id, id);
  copy_cut(g_xfer.ver, sizeof g_xfer.ver, version);
  char text[160];
  // Fits whole: at most 95 characters of id, the separator and 31 of version make 127 in a buffer
  // of 160. The host splits the text at the first '@'.
  snprintf(text, sizeof text, "%s@%s", g_xfer.id, g_xfer.ver);
  if (lobby_send_signal(s->host_player_id, 110, 0, text) != 0) {
    mod_xfer_fail("could not reach the host");
    return -1;
  }
  fprintf(stderr, "hnet_lobby: asked the host for %s\n", g_xfer.id);
  return 0;
}

static void refuse(const char* to, const char* text) { lobby_send_signal(to, 111, 0, text); }

void lobby_mod_on_request(const char* from, const char* text) {
  if (!from || !from[0]) return;
  fprintf(stderr, "hnet_lobby: %s asked for \"%s\"\n", from, text);
  if (g_xfer.active) {
    fprintf(stderr, "hnet_lobby: refusing - already transferring\n");
    return refuse(from, "the host is already sending a mod; try again in a moment");
  }
  const char* at = strchr(text, '@');
  size_t id_length = at ? (size_t)(at - text) : 0;
  // The id must have 1 to 95 characters to fit the buffer with its terminator. A malformed request
  // is dropped without a refusal.
  if (!at || id_length == 0 || id_length > 95) return;
  char id[96];
  memcpy(id, text, id_length);
  id[id_length] = 0;
  const HNetMatchCaps* caps = &lobby_state()->caps;
  // Only packages in the published plan are sent. The row also supplies the version, so the part
  // of the request after '@' is not used.
  const HNetModPackage* row = nullptr;
  for (int i = 0; i < caps->mod_plan_count && i < HNET_MOD_PLAN_MAX && !row; i++)
    if (strcmp(caps->mod_plan[i].id, id) == 0) row = &caps->mod_plan[i];
  if (!row) {
    fprintf(stderr, "hnet_lobby: refusing - \"%s\" is not in this host's published plan (%d package(s))\n", id,
            caps->mod_plan_count);
    return refuse(from, "that mod is not part of this lobby's plan");
  }
  if (!g_hooks.export_fn) {
    fprintf(stderr, "hnet_lobby: refusing - no mod export hook is installed in this build\n");
    return refuse(from, "the host's build cannot send mods");
  }
  uint8_t* blob = nullptr;
  uint32_t length = 0;
  char sha[65] = "", error[192] = "";
  // The version asked for does not matter: the plan's is the one sent.
  if (!g_hooks.export_fn(row->id, row->ver, &blob, &length, sha, sizeof sha, error, sizeof error, g_hooks.user)) {
    fprintf(stderr, "hnet_lobby: refusing - packing %s@%s failed: %s\n", row->id, row->ver,
            error[0] ? error : "(the exporter gave no reason)");
    return refuse(from, error[0] ? error : "could not pack the mod");
  }
  if (mod_xfer_open(from, 1) != 0) {
    // The package is not stored in g_xfer yet, so the cleanup inside mod_xfer_open did not see it
    // and it has to be released here.
    if (blob && g_hooks.free_fn) g_hooks.free_fn(blob);
    return;
  }
  g_xfer.sending = 1;
  copy_cut(g_xfer.id, sizeof g_xfer.id, row->id);
  copy_cut(g_xfer.ver, sizeof g_xfer.ver, row->ver);
  snprintf(g_xfer.header, sizeof g_xfer.header, "{\"id\":\"%s\",\"ver\":\"%s\",\"len\":%u,\"sha256\":\"%s\"}",
           g_xfer.id, g_xfer.ver, (unsigned)length, sha);
  g_xfer.blob = blob;
  g_xfer.blob_length = length;
  // Nothing is queued yet, because the size cap depends on the path and the path is known only
  // after the link connects. The pump calls host_send for that.
  g_xfer.queued = 0;
  fprintf(stderr, "hnet_lobby: packed %s@%s (%u bytes) for %s - waiting for the path before sending\n", g_xfer.id,
          g_xfer.ver, (unsigned)length, from);
}

void lobby_mod_on_refusal(const char* from, const char* text) {
  // A refusal counts only for a guest with a transfer running, and only from the peer it asked.
  if (!g_xfer.active || g_xfer.sending || strcmp(from, g_xfer.peer) != 0) return;
  mod_xfer_fail(text && text[0] ? text : "the host refused");
}

void lobby_mod_on_link_signal(const char* from, const HNetIceSignal* signal) {
  HNetLobbyState* s = lobby_state();
  // Signals from the current peer go straight to the link. Those from other players, or ahead of
  // the link, are held until a link to that player opens.
  if (g_xfer.link && strcmp(from, g_xfer.peer) == 0) {
    hnet_ice_xfer_push_signal(g_xfer.link, signal);
    return;
  }
  if (!from[0]) return;
  if (hnet_sig_hold_push(&s->xfer_hold, from, -1, signal, hnet_os_monotonic_ms()) != 0)
    fprintf(stderr, "hnet_lobby: ICE hold buffer full; dropping a candidate\n");
}

// Host: queues header and package once the path is known. 0 to go on.
static int host_send(uint64_t now) {
  char path[32] = "";
  hnet_ice_xfer_path(g_xfer.link, path, sizeof path);
  int known = strcmp(path, "relay") == 0 || strcmp(path, "host") == 0 || strcmp(path, "srflx") == 0 ||
              strcmp(path, "prflx") == 0;
  if (!known) {
    // Returning 0 with queued still 0 makes the pump come back. A link connected at 1000 still
    // waits at 3000 and sends from 3001 on, without the size check, since that applies to known
    // paths only.
    if (now - g_xfer.connected_ms <= 2000) return 0;
    fprintf(stderr, "hnet_lobby: could not tell whether this link is relayed (path=\"%s\") - sending %s@%s uncapped\n",
            path, g_xfer.id, g_xfer.ver);
  }
  char text[400];
  if (known && !hnet_lobby_mod_relay_size_allows(path, g_xfer.blob_length, g_xfer.id, text, sizeof text)) {
    fprintf(stderr, "hnet_lobby: refusing to relay %s@%s - %s\n", g_xfer.id, g_xfer.ver, text);
    // The guest is told before xfer_done, which clears the peer's name. On this side it ends
    // without a failure text.
    refuse(g_xfer.peer, text);
    xfer_done(-1);
    return -1;
  }
  size_t header_length = strlen(g_xfer.header);
  // The link takes ownership of what is queued and frees it, so it gets a heap copy and not the
  // buffer inside g_xfer. One byte is requested for an empty header, since malloc(0) may return
  // null.
  uint8_t* header = (uint8_t*)malloc(header_length ? header_length : 1);
  if (!header) {
    mod_xfer_fail("out of memory");
    return -1;
  }
  memcpy(header, g_xfer.header, header_length);
  if (hnet_ice_xfer_queue_blob(g_xfer.link, header, header_length) != 0) {  // it freed the copy
    mod_xfer_fail("could not queue the mod for sending");
    return -1;
  }
  uint8_t* blob = g_xfer.blob;
  g_xfer.blob = nullptr;  // the link owns (or, refusing it, has freed) it from here
  // The package must follow the header, because the guest reads the first blob it receives as the
  // description of the second.
  if (hnet_ice_xfer_queue_blob(g_xfer.link, blob, g_xfer.blob_length) != 0) {
    mod_xfer_fail("could not queue the mod for sending");
    return -1;
  }
  g_xfer.queued = 1;
  fprintf(stderr, "hnet_lobby: sending %s@%s (%u bytes) over the %s path\n", g_xfer.id, g_xfer.ver,
          (unsigned)g_xfer.blob_length, known ? path : "unknown");
  return 0;
}

// Guest: the header blob. 0 to go on.
static int guest_header(const uint8_t* bytes, uint64_t length) {
  char text[HEADER_MAX + 1];
  // The blob has no terminator, so at most 599 bytes are copied and one is added before parsing.
  size_t n = length < HEADER_MAX ? (size_t)length : (size_t)HEADER_MAX;
  memcpy(text, bytes, n);
  text[n] = 0;
  rapidjson::Document d;
  d.Parse(text);
  char sha[65] = "", id[96] = "", ver[32] = "";
  uint64_t len = 0;
  if (!d.HasParseError() && d.IsObject()) {
    lobby_read_str(d, "sha256", sha, sizeof sha);
    lobby_read_str(d, "id", id, sizeof id);
    lobby_read_str(d, "ver", ver, sizeof ver);
    auto it = d.FindMember("len");
    // A length that is missing, negative or not an integer leaves len at 0, which is rejected
    // below together with an empty digest.
    if (it != d.MemberEnd() && it->value.IsUint64()) len = it->value.GetUint64();
  }
  if (g_xfer.id[0] && strcmp(id, g_xfer.id) != 0) {
    mod_xfer_fail("the host offered a different mod than the one requested");
    return -1;
  }
  if (!g_xfer.id[0]) copy_cut(g_xfer.id, sizeof g_xfer.id, id);
  // The host sends the version in its plan, which may differ from the one asked for, so the
  // announced version replaces it.
  copy_cut(g_xfer.ver, sizeof g_xfer.ver, ver);
  if (!sha[0] || len == 0) {
    mod_xfer_fail("the host described the mod in a way we cannot read");
    return -1;
  }
  char path[32] = "", relay[400];
  hnet_ice_xfer_path(g_xfer.link, path, sizeof path);
  // The guest applies the relay cap as well, using its own view of the path, before it accepts any
  // of the package.
  if (!hnet_lobby_mod_relay_size_allows(path, len, g_xfer.id, relay, sizeof relay)) {
    mod_xfer_fail(relay);
    return -1;
  }
  // Setting the digest switches take_blobs to the package. It was checked to be non-empty above,
  // so a second blob cannot be read as a header again.
  copy_cut(g_xfer.expected_sha, sizeof g_xfer.expected_sha, sha);
  g_xfer.expected_length = len;
  hnet_ice_xfer_set_max_total(g_xfer.link, len);  // the package may be no larger than announced
  return 0;
}

// Guest: the package blob. 0 to go on (never: it ends the transfer).
static int guest_package(uint8_t* bytes, uint64_t length) {
  if (length != g_xfer.expected_length) {
    mod_xfer_fail("the mod arrived a different size than the host said");
    return -1;
  }
  if (!g_hooks.install_fn) {
    mod_xfer_fail("this build cannot install mods");
    return -1;
  }
  char id[96] = "", ver[32] = "", error[192] = "";
  // The announced digest goes to the hook and is not compared here. The bytes are freed by
  // take_blobs right after this returns, so the hook must copy what it wants to keep.
  if (!g_hooks.install_fn(bytes, (uint32_t)length, g_xfer.expected_sha, id, sizeof id, ver, sizeof ver, error,
                          sizeof error, g_hooks.user)) {
    mod_xfer_fail(error[0] ? error : "the mod could not be installed");
    return -1;
  }
  fprintf(stderr, "hnet_lobby: installed %s@%s from the host\n", id, ver);
  xfer_done(100);
  lobby_send_set_ready(lobby_state()->local_ready);
  // Success also returns -1, because xfer_done has closed the link and take_blobs must stop.
  return -1;
}

static void take_blobs() {
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
  // The link is tested on each round because handling a blob can close it. Each blob taken belongs
  // to this loop, which frees it whatever the handler returned.
  while (g_xfer.link && hnet_ice_xfer_take_blob(g_xfer.link, &bytes, &length)) {
    fprintf(stderr, "hnet_lobby: received %u byte(s) over the direct link\n", (unsigned)length);
    int rc = g_xfer.expected_sha[0] ? guest_package(bytes, length) : guest_header(bytes, length);
    free(bytes);
    if (rc != 0) return;
  }
}

// Drives both roles from the lobby pump. Steps that can end the transfer are followed by a return
// or a new test of the link, since a reset closes it.
void hnet_lobby_mod_xfer_pump() {
  if (!g_xfer.link) return;
  hnet_ice_xfer_pump(g_xfer.link);
  uint64_t now = hnet_os_monotonic_ms();
  int state = hnet_ice_xfer_state(g_xfer.link);
  if (state != g_xfer.last_state) {
    fprintf(stderr, "hnet_lobby: mod transfer link is %s\n", hnet_ice_state_name(state));
    g_xfer.last_state = state;
  }
  int connected = state == HNET_ICE_CONNECTED || state == HNET_ICE_COMPLETED;
  // Set once, at the first connection, and kept if the link drops for a while. A clock value of 0
  // is stored as 1 because 0 means not connected.
  if (connected && !g_xfer.connected_ms) g_xfer.connected_ms = now ? now : 1;
  char text[160];
  if (hnet_ice_xfer_failed(g_xfer.link, text, sizeof text)) return mod_xfer_fail(text);
  if (!g_xfer.connected_ms) {
    // Before the first connection the limit is 45 seconds from opening.
    if (now - g_xfer.opened_ms > 45000)
      mod_xfer_fail("could not open a direct connection to the other player (no route found)");
    return;
  }
  // After connecting, the whole transfer has three minutes, counted from the first connection.
  if (now - g_xfer.connected_ms > 180000) return mod_xfer_fail("the transfer stopped making progress");
  if (g_xfer.sending && !g_xfer.queued && host_send(now) != 0) return;
  int progress = hnet_ice_xfer_progress(g_xfer.link);
  // A negative value from the link leaves the last progress in place.
  if (progress >= 0) g_xfer.progress = progress;
  take_blobs();
  // The host is done when its queue has drained. The link is tested again because take_blobs may
  // have ended the transfer, and queued must be set because an idle link before that means nothing
  // was sent yet.
  if (g_xfer.link && g_xfer.sending && g_xfer.queued && hnet_ice_xfer_send_idle(g_xfer.link)) {
    fprintf(stderr, "hnet_lobby: %s@%s sent\n", g_xfer.id, g_xfer.ver);
    xfer_done(-1);
  }
}
