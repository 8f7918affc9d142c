// The adapter's mod plan synchronisation over the game's mod operations.
// Mod set texts are one entry per line locally ("id@version/files") and
// ';'-separated in the caps. This game installs no operations, so a room
// that requires mods is refused at launch and no package is ever unpacked
// here; a game that installs a transfer install operation must unpack
// through the content package checks (safe relative paths, a size budget,
// no links), since the SHA-256 it checks against comes from the same peer.
#include "nethost/host/halcyn_netplay_mods.h"

#include <cstdio>
#include <cstring>

#include "launcher/halcyn_launcher_netplay.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_room.h"
#include "net/online/lobby/lobby_seats.h"
#include "nethost/host/halcyn_netplay_internal.h"

using Ctx = void*;

// State that the pump steps carry from one call to the next. published keeps the line form that
// mod_set_text gives, adopted the ';'-separated caps form. Queue rows from queue_next up to
// queue_count are still to be requested, and both counters are 0 when no download-all runs.
static struct {
  char published[1024];  // a host's last published mod set
  char adopted[512];     // a guest's last adopted mod set
  char queue_id[HNET_MOD_PLAN_MAX][96];
  char queue_ver[HNET_MOD_PLAN_MAX][32];
  int queue_count;
  int queue_next;
  char announced[4640];  // the offer last re-sent by an online guest
  int announced_primed;
  unsigned announce_calls;
} g_mods;

// All zero is the idle state: nothing published or adopted, an empty queue and no offer
// remembered. The struct holds only plain data, so memset may clear it.
void hnh_mods_reset() { memset(&g_mods, 0, sizeof g_mods); }

// Reads the operations table once, at the time of the call, so g_hnh.mods has to be set before
// this runs for the transfer hooks to go in. The other functions look the table up again on each
// use.
void hnh_mods_install_hooks() {
  // The supplier goes in with or without mod operations: without them it
  // offers no rows, and peers read that as an empty mod set.
  hnet_lobby_set_mod_offer_supplier(hnh_mod_offer_rows, nullptr);
  const HalcynNetplayModOps* o = g_hnh.mods;
  // The lobby client moves packages both ways, so it takes all three or none.
  if (o && o->transfer_export && o->transfer_free && o->transfer_install) {
    hnet_lobby_set_mod_transfer_hooks(o->transfer_export, o->transfer_free, o->transfer_install, o->user);
    fprintf(stderr, "netplay: mod transfer hooks installed (this build can send and receive mods)\n");
    return;
  }
  hnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
  fprintf(stderr, "netplay: %s; this build cannot send or receive mods\n",
          o ? "the mod runtime supplied no transfer hooks" : "built without mod support");
}

// Null means a build without mod support, and single entries may be null as well, so callers test
// the table first and then the entry they need.
static const HalcynNetplayModOps* ops() { return g_hnh.mods; }

// Line feeds to ';': leading ones skipped, a run giving one ';', a
// trailing one dropped. 0 when the result does not fit size.
static int lines_to_caps(const char* text, char* out, size_t size) {
  // A separator is only noted when a line feed is seen and written when the next character
  // arrives, which is why a trailing one disappears. "\na@1/x\n\nb@2/y\n" becomes "a@1/x;b@2/y".
  size_t n = 0;
  int pending = 0;
  for (const char* p = text; *p; p++) {
    if (*p == '\n') {
      // With nothing written yet there is no entry to separate, so leading line feeds leave
      // pending at 0.
      pending = n > 0;
      continue;
    }
    if (pending) {
      // The + 1 keeps a byte for the terminator. On this return out holds a partial text without a
      // terminator, so the caller has to discard it.
      if (n + 1 >= size) return 0;
      out[n++] = ';';
      pending = 0;
    }
    if (n + 1 >= size) return 0;
    out[n++] = *p;
  }
  out[n] = 0;
  return 1;
}

// ';' to line feeds, with a final one unless the text ends with either.
static void caps_to_lines(const char* plan, char* out, size_t size) {
  // The loop stops two bytes short of size, which leaves room for the closing line feed and the
  // terminator. With the 600-byte buffer of hnh_mods_match_plan at most 598 characters are taken
  // over and the rest is cut without a report.
  size_t n = 0;
  for (const char* p = plan; *p && n + 2 < size; p++) out[n++] = *p == ';' ? '\n' : *p;
  // n == 0 is tested first because an empty plan has no last character to look at.
  if (n == 0 || (out[n - 1] != '\n' && plan[strlen(plan) - 1] != ';')) out[n++] = '\n';
  out[n] = 0;
}

// Returns the length the mod runtime reports, or -1 when it cannot be asked. A result of size or
// more means that the text did not fit, and then no terminator is set here, so callers compare the
// length with their buffer before they use the text.
static int local_mod_set(char* out, int size) {
  if (!ops() || !ops()->mod_set_text) return -1;
  out[0] = 0;
  int n = ops()->mod_set_text(ops()->user, out, size);
  if (n >= 0 && n < size) out[n] = 0;
  return n;
}

// Fills only the mod fields of the caps. The plan count and the set text are cleared first, so a
// return without mod support still leaves a valid, empty plan.
void hnh_mods_publish(HNetMatchCaps* caps) {
  caps->mod_plan_count = 0;
  caps->mod_set[0] = 0;
  if (!ops()) {
    fprintf(stderr, "netplay: publishing mod plan (none) - this build has no mod support\n");
    return;
  }
  // The allow list goes into the caps for the guests and to the local mod runtime as well, before
  // plan_rows and mod_set_text are called, so both are answered with the list in place.
  hnh_copy(caps->mod_cosmetic_allow, sizeof caps->mod_cosmetic_allow, g_hnh.h.cosmetic_allow);
  if (ops()->set_allow_list) ops()->set_allow_list(ops()->user, caps->mod_cosmetic_allow);
  if (ops()->plan_rows) {
    int n = ops()->plan_rows(ops()->user, caps->mod_plan, HNET_MOD_PLAN_MAX);
    // The count is forced into 0 to HNET_MOD_PLAN_MAX, since later loops index mod_plan with it. A
    // negative result counts as no rows.
    caps->mod_plan_count = n > 0 ? (n < HNET_MOD_PLAN_MAX ? n : HNET_MOD_PLAN_MAX) : 0;
  }
  char set[1024];
  int n = local_mod_set(set, sizeof set);
  // "(none)\n" is how the mod runtime writes an empty set. It is left out so that mod_set stays
  // empty, which hnh_room_mods_ready takes as no requirement.
  if (n >= 1 && n <= 1023 && strcmp(set, "(none)\n") != 0 && !lines_to_caps(set, caps->mod_set, sizeof caps->mod_set)) {
    fprintf(stderr, "netplay: mod set too long to publish; guests will be asked to match it at launch instead\n");
    // The failed conversion may have left a piece of the text without a terminator, so it must be
    // blanked before the caps are used.
    caps->mod_set[0] = 0;
  }
  if (caps->mod_plan_count == 0) {
    fprintf(stderr, "netplay: publishing mod plan (none) - vanilla match\n");
    return;
  }
  fprintf(stderr,
          "netplay: publishing mod plan (%d package(s)) - peers may join without these, but the match will not start "
          "until they have them\n",
          caps->mod_plan_count);
  for (int i = 0; i < caps->mod_plan_count; i++)
    fprintf(stderr, "netplay:   requires %s@%s [%s]\n", caps->mod_plan[i].id, caps->mod_plan[i].ver,
            caps->mod_plan[i].files);
}

// Collects the runtime's rows in a local array and copies them over one id at a time. The first
// row of an id wins: a@1, b@1, a@2 gives a@1 and b@1. The copied rows start from zero and carry
// just the id, the version and the missing files.
int hnh_mod_offer_rows(HNetModPackage* rows, int max, void*) {
  if (!rows || max <= 0 || !ops() || !ops()->offer_rows) return 0;
  HNetModPackage installed[HNET_MOD_PLAN_MAX];
  memset(installed, 0, sizeof installed);
  // The smaller of the two limits is passed because installed has HNET_MOD_PLAN_MAX rows, whatever
  // max the caller gives.
  int n = ops()->offer_rows(ops()->user, installed, max < HNET_MOD_PLAN_MAX ? max : HNET_MOD_PLAN_MAX);
  int count = 0;
  for (int i = 0; i < n && i < HNET_MOD_PLAN_MAX && count < max; i++) {
    int taken = 0;
    for (int k = 0; k < count && !taken; k++) taken = strcmp(rows[k].id, installed[i].id) == 0;
    if (taken) continue;
    HNetModPackage* row = &rows[count++];
    memset(row, 0, sizeof *row);
    hnh_copy(row->id, sizeof row->id, installed[i].id);
    hnh_copy(row->ver, sizeof row->ver, installed[i].ver);
    // By now the row holds its id and version, so the runtime can tell from it which package is
    // meant.
    if (ops()->offer_row_files) ops()->offer_row_files(ops()->user, row, row->missing_files, sizeof row->missing_files);
  }
  return count;
}

// Replaces each line feed one for one, so unlike lines_to_caps it keeps the final separator:
// "a@1/x\n" becomes "a@1/x;". caps_to_lines allows for that ending and adds no second line feed.
void hnh_fill_lan_mod_set(char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  if (!ops()) return;
  if (ops()->set_allow_list) ops()->set_allow_list(ops()->user, nullptr);
  if (!ops()->mod_set_text) return;
  char set[512];
  int n = local_mod_set(set, sizeof set);
  // A set that cannot be read or does not fit gets a marker text, so that it is not mistaken for
  // the empty text a build without mod support gives.
  if (n > 511 || n < 0) {
    hnh_copy(out, size, "(plan-too-large)");
    return;
  }
  size_t i = 0;
  for (; i < (size_t)n && i + 1 < size; i++) out[i] = set[i] == '\n' ? ';' : set[i];
  out[i] = 0;
}

static int online_guest() { return hnet_lobby_in_lobby() && !hnet_lobby_is_host(); }

// Hosting wins if both flags are set, so a LAN host is not treated as its own guest.
static int lan_guest() { return g_hnh.joined_lan && !g_hnh.hosting_lan; }

// Runs on every pump and so has to be cheap and repeatable: it compares the room's text with the
// one adopted last and calls apply_plan only for a new text that the local mods do not match.
void hnh_mod_set_sync_step() {
  if (!ops()) return;
  // A host or a player outside any room has nothing to follow. Forgetting the adopted text here
  // lets the same set be applied again when the player joins a room later.
  if (g_hnh.hosting_lan || (!lan_guest() && !online_guest())) {
    g_mods.adopted[0] = 0;
    // An online host is in the lobby and keeps the allow list that hnh_mods_publish handed over;
    // clearing it here would undo that on the next pump.
    if (!hnet_lobby_in_lobby() && ops()->set_allow_list) ops()->set_allow_list(ops()->user, nullptr);
    return;
  }
  const HNetMatchCaps* caps = hnh_valid_room_caps();
  if (!caps) return;
  if (ops()->set_allow_list) ops()->set_allow_list(ops()->user, caps->mod_cosmetic_allow);
  // An empty set asks nothing of the guest. An equal text has been tried already, whether or not
  // applying it worked.
  if (!caps->mod_set[0] || strcmp(caps->mod_set, g_mods.adopted) == 0) return;
  char plan[600], reason[160] = "";
  size_t n = 0;
  for (const char* p = caps->mod_set; *p && n + 2 < sizeof plan; p++) plan[n++] = *p == ';' ? '\n' : *p;
  plan[n++] = '\n';
  plan[n] = 0;
  // The local mods match already, so nothing is applied. The text is not recorded as adopted, so
  // if the local mods change later, a following pump sees the difference and applies the plan.
  if (ops()->plan_differs && ops()->plan_differs(ops()->user, plan, reason, sizeof reason) == 0) return;
  // Recorded before the attempt, so a plan that cannot be applied is tried and logged once and not
  // on every pump. A changed text from the host starts a new attempt.
  hnh_copy(g_mods.adopted, sizeof g_mods.adopted, caps->mod_set);
  reason[0] = 0;
  if (!ops()->apply_plan || ops()->apply_plan(ops()->user, plan, reason, sizeof reason) != 0) {
    fprintf(stderr, "netplay: cannot match the host's mod set: %s\n", reason[0] ? reason : "(no reason given)");
    return;
  }
  fprintf(stderr, "netplay: matched the host's mod configuration:\n%s", plan);
  if (!lan_guest()) hnet_lobby_set_ready(1);  // a LAN room's guest is ready by being seated
}

// Turns the caps form back into lines for plan_differs. An empty or null text becomes "(none)\n",
// the runtime's own text for no mods. Any nonzero answer from plan_differs counts as no match.
int hnh_mods_match_plan(const char* caps_text) {
  if (!ops() || !ops()->plan_differs) return -1;
  char plan[600], reason[160] = "";
  if (caps_text && *caps_text) caps_to_lines(caps_text, plan, sizeof plan);
  else hnh_copy(plan, sizeof plan, "(none)\n");
  return ops()->plan_differs(ops()->user, plan, reason, sizeof reason) == 0 ? 1 : 0;
}

// A room without caps or with an empty set lets everyone through, even a build without mod
// support. Otherwise only a clear match passes: -1 sets "mods_unsupported" and 0 sets
// "mod_set_mismatch".
int hnh_room_mods_ready() {
  const HNetMatchCaps* caps = hnh_valid_room_caps();
  if (!caps || !caps->mod_set[0]) return 1;
  const int match = hnh_mods_match_plan(caps->mod_set);
  if (match == 1) return 1;
  halcyn_netplay_host_set_runtime_error(match < 0 ? "mods_unsupported" : "mod_set_mismatch");
  return 0;
}

int hnh_mod_set_rows(const char* mod_set, HNetModPackage* rows, int max) {
  int count = 0;
  for (const char* entry = mod_set; *entry && count < max;) {
    const size_t length = strcspn(entry, ";");
    const char* at = (const char*)memchr(entry, '@', length);
    // The search starts at the '@' and ends with the entry, so a '/' inside the id or in a later
    // entry is not picked up.
    const char* slash = at ? (const char*)memchr(at, '/', length - (size_t)(at - entry)) : nullptr;
    if (slash) {  // id@version/files; anything else is skipped
      HNetModPackage* row = &rows[count++];
      memset(row, 0, sizeof *row);
      snprintf(row->id, sizeof row->id, "%.*s", (int)(at - entry), entry);
      hnh_copy(row->name, sizeof row->name, row->id);
      snprintf(row->ver, sizeof row->ver, "%.*s", (int)(slash - at - 1), at + 1);
      const char* files = slash + 1;
      // What is left of the entry after the slash. The files text ends at the first blank or tab
      // within it, so anything behind that is dropped.
      const size_t rest = length - (size_t)(files - entry);
      size_t n = 0;
      while (n < rest && files[n] != ' ' && files[n] != '\t') n++;
      snprintf(row->files, sizeof row->files, "%.*s", (int)n, files);
    }
    // Each turn moves past an entry or a ';', so empty entries as in "a@1/x;;b@2/y" cannot stall
    // the loop.
    entry += length;
    if (*entry == ';') entry++;
  }
  return count;
}

// A host republishes when its local mod set changes: a LAN host its room,
// an online host its caps.
static void host_caps_watch_step() {
  // Compares the set text itself on each pump. Outside a hosted room the remembered text is
  // emptied, so a newly hosted room gets its caps republished on the first pump that reads a set.
  if (!ops() || !ops()->mod_set_text) return;
  const int online_host = !hnh_lan_active() && hnet_lobby_in_lobby() && hnet_lobby_is_host();
  if (!g_hnh.hosting_lan && !online_host) {
    g_mods.published[0] = 0;
    return;
  }
  char set[1024];
  int n = local_mod_set(set, sizeof set);
  if (n < 1 || n > 1023 || strcmp(set, g_mods.published) == 0) return;
  // Stored before the caps go out, so one change leads to one republish.
  hnh_copy(g_mods.published, sizeof g_mods.published, set);
  fprintf(stderr, "netplay: mod configuration changed - republishing to the lobby\n");
  if (g_hnh.hosting_lan) {
    hnh_lan_push_caps();
    return;
  }
  HNetMatchCaps caps;
  hnh_default_caps(&caps, nullptr);
  hnet_lobby_set_match_caps(&caps);
}

// ---- lobby mod rows (slots 57-63) ----

static int cb_lobby_mods_count(Ctx) {
  const HNetMatchCaps* caps = hnh_valid_room_caps();
  return caps ? caps->mod_plan_count : 0;
}

// The file texts of this id's entries of the caps' mod set, one per line.
static void entry_files(const char* mod_set, const char* id, char* out, size_t size) {
  // An id may have several entries. With "a@1/x;b@2/y;a@3/z" and the id "a" the result is "x\nz".
  size_t n = 0, id_length = strlen(id);
  out[0] = 0;
  for (const char* entry = mod_set; *entry;) {
    size_t length = strcspn(entry, ";");
    // The '@' right behind the id makes the match exact, so "a" does not match "ab@1/x". The
    // length test comes first and keeps the comparison inside this entry.
    if (length > id_length + 1 && strncmp(entry, id, id_length) == 0 && entry[id_length] == '@') {
      const char* slash = (const char*)memchr(entry, '/', length);
      if (slash) {
        size_t part = length - (size_t)(slash + 1 - entry);
        int w = snprintf(out + n, size - n, "%s%.*s", n ? "\n" : "", (int)part, slash + 1);
        // When the text is full, snprintf has already written a cut but terminated piece, which
        // stays as the result.
        if (w < 0 || n + (size_t)w >= size) break;
        n += (size_t)w;
      }
    }
    entry += length;
    if (*entry == ';') entry++;
  }
}

// Returns 1 for each valid index, installed or not; the caller reads row.installed for that. The
// row is cleared even when the index is refused. The name shown is the mod runtime's if it gives
// one, then the plan's, then the id.
static int cb_lobby_mods_get(Ctx, int index, HalcynLauncherCNetplayLobbyMod* row) {
  const HNetMatchCaps* caps = hnh_valid_room_caps();
  if (row) memset(row, 0, sizeof *row);
  if (!row || !caps || index < 0 || index >= caps->mod_plan_count) return 0;
  const HNetModPackage* plan = &caps->mod_plan[index];
  hnh_copy(row->id, sizeof row->id, plan->id);
  hnh_copy(row->version, sizeof row->version, plan->ver);
  hnh_copy(row->features, sizeof row->features, plan->files);  // the source: the plan row's files
  hnh_copy(row->name, sizeof row->name, plan->name[0] ? plan->name : plan->id);
  entry_files(caps->mod_set, plan->id, row->files, sizeof row->files);
  if (!ops() || !ops()->package_installed) {
    hnh_copy(row->status, sizeof row->status, "this build has no mod support");
    return 1;
  }
  char name[64] = "";
  // A null version asks for the package in any version; the second call further down asks for
  // exactly the host's.
  int have = ops()->package_installed(ops()->user, plan->id, nullptr, name, sizeof name);
  if (name[0]) hnh_copy(row->name, sizeof row->name, name);
  if (have <= 0) {
    hnh_copy(row->status, sizeof row->status, "not installed");
    return 1;
  }
  row->installed = 1;
  // Another version still counts as installed and only changes the status text, so
  // cb_lobby_mods_missing and download-all pass over such a row.
  if (plan->ver[0] && ops()->package_installed(ops()->user, plan->id, plan->ver, nullptr, 0) == 0)
    snprintf(row->status, sizeof row->status, "host runs %s; you have another version", plan->ver);
  return 1;
}

static int cb_lobby_mods_missing(Ctx ctx) {
  int missing = 0;
  HalcynLauncherCNetplayLobbyMod row;
  for (int i = 0; i < cb_lobby_mods_count(ctx); i++) missing += cb_lobby_mods_get(ctx, i, &row) && !row.installed;
  return missing;
}

static int cb_lobby_mods_can_download(Ctx) {
  return ops() && ops()->transfer_install && !hnh_lan_active() && !g_hnh.r4_active && online_guest() &&
         hnet_lobby_host_player_id()[0];
}

// Asks for one package at once, without touching the download-all queue, and hands back the lobby
// client's code. -1 is also the answer when downloading is not possible or the index is out of
// range.
static int cb_lobby_mods_download_one(Ctx ctx, int index) {
  const HNetMatchCaps* caps = hnh_valid_room_caps();
  if (!cb_lobby_mods_can_download(ctx) || !caps || index < 0 || index >= caps->mod_plan_count) return -1;
  return hnet_lobby_mod_request(caps->mod_plan[index].id, caps->mod_plan[index].ver);
}

static int cb_lobby_mods_progress_one(Ctx, int index) {
  const HNetMatchCaps* caps = hnh_valid_room_caps();
  if (!caps || index < 0 || index >= caps->mod_plan_count) return -1;
  const char* flight = hnet_lobby_mod_in_flight();
  // -1 means that this row is not the package being moved. An empty name means that no transfer
  // runs.
  return flight[0] && strcmp(flight, caps->mod_plan[index].id) == 0 ? hnet_lobby_mod_progress() : -1;
}

// Requests one package per call. With two queued, the first call requests row 0, the next one row
// 1, and the one after that finds queue_next at 2 and sets both counters to 0, which stops the
// pump from calling again.
static void download_step() {
  if (g_mods.queue_next >= g_mods.queue_count) {
    g_mods.queue_count = g_mods.queue_next = 0;
    return;
  }
  int i = g_mods.queue_next++;
  int rc = hnet_lobby_mod_request(g_mods.queue_id[i], g_mods.queue_ver[i]);
  if (rc == 0) {
    fprintf(stderr, "netplay: download-all %d/%d: %s\n", i + 1, g_mods.queue_count, g_mods.queue_id[i]);
  } else if (rc == -2) {
    g_mods.queue_next = i;  // a transfer runs: the same package next time
  } else {
    // Any other code ends the whole run: the remaining packages are dropped and the player has to
    // start download-all again.
    fprintf(stderr, "netplay: download-all stopped at %s\n", g_mods.queue_id[i]);
    g_mods.queue_count = g_mods.queue_next = 0;
  }
}

// Queues the packages that are not installed and requests the first at once; the pump does the
// rest. Ids and versions are copied, so the queue does not depend on the caps staying as they are.
// 0 means that the run was started, even if the first request failed.
static int cb_lobby_mods_download(Ctx ctx) {
  if (!cb_lobby_mods_can_download(ctx)) return -1;
  g_mods.queue_count = g_mods.queue_next = 0;
  HalcynLauncherCNetplayLobbyMod row;
  for (int i = 0; i < cb_lobby_mods_count(ctx) && g_mods.queue_count < HNET_MOD_PLAN_MAX; i++) {
    if (!cb_lobby_mods_get(ctx, i, &row) || row.installed) continue;
    hnh_copy(g_mods.queue_id[g_mods.queue_count], sizeof g_mods.queue_id[0], row.id);
    hnh_copy(g_mods.queue_ver[g_mods.queue_count], sizeof g_mods.queue_ver[0], row.version);
    g_mods.queue_count++;
  }
  if (!g_mods.queue_count) return -1;
  fprintf(stderr, "netplay: downloading all %d missing mod(s) from the host\n", g_mods.queue_count);
  download_step();
  return 0;
}

// An online guest re-sends its offer when its installed files change
// (every 60th pump, since building the offer asks the mod runtime).
static void reannounce_offer_on_change() {
  if (!hnet_lobby_in_lobby()) {
    // Makes the first check in the next lobby send the offer whatever its text is.
    g_mods.announced_primed = 0;
    return;
  }
  if (!ops() || !ops()->offer_row_files || hnet_lobby_is_host() || hnet_lobby_local_is_spectator()) return;
  if (++g_mods.announce_calls % 60 != 0) return;
  HNetModPackage rows[HNET_MOD_PLAN_MAX];
  const int n = hnh_mod_offer_rows(rows, HNET_MOD_PLAN_MAX, nullptr);
  char text[sizeof g_mods.announced] = "";
  size_t len = 0;
  for (int i = 0; i < n; i++) {
    const int w = snprintf(text + len, sizeof text - len, "%s:%s;", rows[i].id, rows[i].missing_files);
    // snprintf may have written part of the row that did not fit. len still points in front of it,
    // and the terminator set after the loop cuts it off.
    if (w < 0 || (size_t)w >= sizeof text - len) break;  // what fits: a repeat check, not a record
    len += (size_t)w;
  }
  text[len] = 0;
  if (g_mods.announced_primed && strcmp(text, g_mods.announced) == 0) return;
  if (g_mods.announced_primed) fprintf(stderr, "netplay: mod files changed; re-announcing the offer\n");
  // The ready state keeps its value; the call is made because it sends the offer along.
  hnet_lobby_set_ready(hnet_lobby_local_ready());
  g_mods.announced_primed = 1;
  hnh_copy(g_mods.announced, sizeof g_mods.announced, text);
}

// The queue moves on only when no transfer is in flight, so download-all fetches the packages one
// after another.
void hnh_mods_pump() {
  host_caps_watch_step();
  reannounce_offer_on_change();
  hnh_mod_set_sync_step();
  if (g_mods.queue_count && !hnet_lobby_mod_in_flight()[0]) download_step();
}

// ---- the need-mods refusal and the transfer state (slots 46-47, 50-52) ----

static int cb_need_mods_count(Ctx) { return hnet_lobby_need_mods_count(); }
static int cb_need_mods_get(Ctx, int index, HalcynLauncherCNetplayNeedMod* row) {
  if (row) memset(row, 0, sizeof *row);
  const HNetModPackage* p = hnet_lobby_need_mods_get(index);
  if (!row || !p) return 0;
  hnh_copy(row->id, sizeof row->id, p->id);
  hnh_copy(row->version, sizeof row->version, p->ver);
  hnh_copy(row->name, sizeof row->name, p->name);
  return 1;
}

static void cb_mod_xfer_cancel(Ctx) { hnet_lobby_mod_cancel(); }
static int cb_mod_xfer_progress(Ctx) { return hnet_lobby_mod_progress(); }
static int cb_mod_xfer_failed(Ctx, char* out, int size) {
  if (out && size > 0) out[0] = 0;
  // A null buffer or a size of 0 or less is passed on as size 0; a negative int cast to size_t
  // would turn into a huge one.
  return hnet_lobby_mod_failed(out, out && size > 0 ? (size_t)size : 0);
}

// Sets only the mod slots and leaves the others alone, so it has to run after hnh_fill_table has
// zeroed the table.
void hnh_fill_mod_slots(HalcynLauncherCNetplayCallbacks* t) {
  t->need_mods_count = cb_need_mods_count;
  t->need_mods_get = cb_need_mods_get;
  t->mod_xfer_cancel = cb_mod_xfer_cancel;
  t->mod_xfer_progress = cb_mod_xfer_progress;
  t->mod_xfer_failed = cb_mod_xfer_failed;
  t->lobby_mods_count = cb_lobby_mods_count;
  t->lobby_mods_get = cb_lobby_mods_get;
  t->lobby_mods_missing = cb_lobby_mods_missing;
  t->lobby_mods_download = cb_lobby_mods_download;
  t->lobby_mods_can_download = cb_lobby_mods_can_download;
  t->lobby_mods_download_one = cb_lobby_mods_download_one;
  t->lobby_mods_progress_one = cb_lobby_mods_progress_one;
}
