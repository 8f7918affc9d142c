// Vehicle packs (see vehicles.h): manifests, pack images, the roster, the
// cohort images and the vehicle queries. All of it runs on the main thread
// before the console starts, except the queries, which read work RAM.
#include "game/features/vehicles.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "content/import/patch.h"
#include "game/features/feature_alloc.h"
#include "game/features/rule_patches.h"
#include "game/features/rules.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp_bridge.h"
#include "base/sha256.h"
#include "platform/files.h"

// The array index is the identity number used throughout. Identities 0-3 are the base vehicles,
// with image 0 and a slot equal to their number, and code tests id < 4 to tell them apart; the
// rest name the pack that brings them. The slug must match a manifest exactly, and the name must
// be upper case because manifest names are raised before the comparison.
const SorvexVehicleRow sorvex_vehicles[kVehicleIdentityCount] = {
    {"cobalt-wren", "COBALT WREN", 0, 0},   {"moss-ibex", "MOSS IBEX", 0, 1},
    {"saffron-hare", "SAFFRON HARE", 0, 2}, {"crimson-manta", "CRIMSON MANTA", 0, 3},
    {"slate-owl", "SLATE OWL", 1, 0},       {"rust-kestrel", "RUST KESTREL", 1, 1},
    {"bright-vane", "BRIGHT VANE", 1, 2},   {"grim-keel", "GRIM KEEL", 1, 3},
    {"v-jasper", "V. JASPER", 2, 1},        {"sable-ox", "SABLE OX", 2, 3},
    {"pearl-lynx", "PEARL LYNX", 3, 0},     {"scarlet-oryx", "SCARLET ORYX", 3, 2},
};

// Column s holds only identities whose own slot is s, and a base vehicle in row 2 or 3 stands in
// the row that source_image gives when it is rebalanced. SorvexVehicleAcceleration depends on both
// when it finds a rival's row from its source image and slot.
const uint8_t sorvex_vehicle_cohort[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 8, 2, 9}, {10, 1, 11, 3}};

namespace {

constexpr size_t kStockSize = 0x80000;
constexpr size_t kSatelliteSize = 0x100000;
// The card block starts where the stock ROM ends. A pack image is 529952 bytes, so the block takes
// the last 5664.
constexpr uint32_t kCardTag = 0x80000;
// Indexed by slot, not by address: slot 1 is at 0xF5B40 and slot 2 at 0xF5B30. The entries lie
// past the end of the 512 KiB stock ROM, so only images with the satellite layout have them.
constexpr uint32_t kNameEntry[4] = {0xF5B20, 0xF5B40, 0xF5B30, 0xF5B50};
constexpr uint32_t kIconTiles = 0x46AA0;
constexpr uint32_t kPalettes = 0x7CD80;
// Work RAM ($7E:0000 is index 0).
constexpr uint32_t kRamSelected = 0x14DFF;  // $7F:4DFF
constexpr uint32_t kRamGhost = 0x14CEC;     // $7F:4CEC
constexpr uint32_t kRamRaceMode = 0x0058;

struct Range {
  uint32_t start, length;
};
// The per-slot regions a pack changes: graphics, 384 bytes of tables, the
// palette (the icon lies inside the graphics).
Range slot_region(uint32_t slot, int which) {
  // Slot 2, for example, has its graphics at 0x50000, its tables at 0x76500 and its palette at
  // 0x7CDC0.
  switch (which) {
    case 0:
      return {0x40000 + 0x8000 * slot, 0x8000};
    case 1:
      return {0x76200 + 384 * slot, 384};
    default:
      return {kPalettes + 32 * slot, 32};
  }
}
// These lie outside every slot region, so copy_pack_changes does not reach them. build_temp copies
// them whole, and cohort n inherits them from temporary image n.
constexpr Range kPackShared[2] = {{0x640D0, 0x30}, {0x641B0, 0x80}};
// Shared HUD and fog resources no pack may change.
constexpr Range kHudFog[2] = {{0x5EC00, 0x400}, {0x46F80, 0x80}};

// SorvexVehiclesLoad fills the choices, the stock copy, the pack images and the roster;
// SorvexVehiclesPrepare then adds the cohort images, their settings, digests and handling rows. A
// count of 0 means that no vehicle set is loaded and sends Prepare down the plain path. The image
// pointers are owned here and released by free_images.
struct VehiclesState {
  uint8_t* stock_image;
  uint8_t* art[4];     // pack images P1-P3 (index 0 unused)
  uint8_t* images[4];  // cohort images
  SorvexRuleProfile image_settings[4];
  uint8_t digests[4][32];
  // Snapshot taken at load. build_temp reconfigures the current rule profile for each image, so
  // the player's choices have to be read from here during the build.
  SorvexRuleProfile choices;
  // Handling rows per cohort and slot, kept apart from the images so that the queries need not
  // know which row layout an image uses.
  uint8_t race_turn[4][4][kTurnRowSize];
  uint8_t race_acceleration[4][4][kAccelerationRowSize];
  uint8_t roster[kVehicleIdentityCount];
  uint32_t count;
  uint32_t selected_image = kVehicleNone;
  uint32_t selected_rival = kVehicleNone;
  uint32_t selected_rival_slot;
  bool manifest_missing;  // the last load stopped at a manifest that is not there
};
VehiclesState s_veh;

void message(char* msg, size_t msg_size, const char* text) {
  if (msg && msg_size) snprintf(msg, msg_size, "%s", text);
}

// Clears each pointer after freeing it, so repeated calls do no harm. The count, the settings and
// the handling rows are left alone, and the caller resets what it needs.
void free_images() {
  free(s_veh.stock_image);
  s_veh.stock_image = nullptr;
  for (int i = 0; i < 4; i++) {
    free(s_veh.art[i]);
    free(s_veh.images[i]);
    s_veh.art[i] = s_veh.images[i] = nullptr;
  }
  memset(s_veh.digests, 0, sizeof s_veh.digests);
}

// Bit n - 1 stands for pack n: a value of 5 turns on P1 and P3. The range test comes first, so
// image 0, the stock ROM, reads as off instead of shifting by a wrapped n - 1.
bool pack_on(uint32_t n) { return n >= 1 && n <= 3 && (s_veh.choices.vehicle_packs >> (n - 1) & 1); }

// Pack image n is needed for its own vehicles or for rebalanced base
// vehicles (P2: vehicles 0 and 2, P3: vehicles 1 and 3).
bool pack_needed(uint32_t n) {
  const uint32_t reb = s_veh.choices.rebalance;
  return pack_on(n) || (n == 2 && (reb & 5)) || (n == 3 && (reb & 10));
}

// The identity can be a raw byte from work RAM, so the bound must be tested before the table is
// indexed.
bool available(uint32_t id) { return id < 4 || (id < kVehicleIdentityCount && pack_on(sorvex_vehicles[id].image)); }

// The image a vehicle's art and handling come from: its pack, the P2/P3
// image for a rebalanced base vehicle, else the stock ROM (0).
uint32_t source_image(uint32_t id) {
  // The caller must pass an identity below 12, as nothing here checks it. With rebalance 4,
  // vehicle 2 gives 4 >> 2 & 1 = 1 and so image 2, while vehicle 1 stays on image 0.
  if (id >= 4) return sorvex_vehicles[id].image;
  return (s_veh.choices.rebalance >> id & 1) ? (id == 0 || id == 2 ? 2 : 3) : 0;
}

const uint8_t* source_bytes(uint32_t image) { return image ? s_veh.art[image] : s_veh.stock_image; }

uint32_t selected_identity() { return g_ram[kRamSelected]; }

// ---- Manifests -------------------------------------------------------------

struct Manifest {
  uint8_t source_sha256[32];
  uint8_t target_sha256[32];
  uint32_t seen;  // bits 0-4: the single keys; 8-11: vehicle slots
};

// What is wrong with a manifest line, for the one line that names it.
struct ManifestFault {
  char text[96];
};

bool fault(ManifestFault* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The false result lets a check end in "return fault(...)" or "test || fault(...)". Text over 95
// characters is cut.
bool fault(ManifestFault* f, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(f->text, sizeof f->text, fmt, ap);
  va_end(ap);
  return false;
}

// Splits value in place and accepts only the identity that the cohort table puts in pack n's slot.
// For P2, "cobalt-wren|Cobalt Wren|0|rebalance" passes: row 2, slot 0 is identity 0, a base
// vehicle. In P1 the same slot must be slate-owl with kind "new".
bool manifest_vehicle(uint32_t n, char* value, Manifest* m, ManifestFault* f) {
  char* fields[4];
  for (int i = 0; i < 4; i++) {
    fields[i] = value;
    char* bar = strchr(value, '|');
    // The first three fields must end in a bar and the fourth must not, so both a missing and an
    // extra field are refused.
    if ((i < 3 && !bar) || (i == 3 && bar)) return fault(f, "a vehicle line is slug|name|slot|kind");
    if (bar) *bar = 0;
    value = bar ? bar + 1 : value + strlen(value);
  }
  const char* slot_text = fields[2];
  // The second character must be the terminator, which refuses "01" as well as an empty field.
  if (slot_text[0] < '0' || slot_text[0] > '3' || slot_text[1]) return fault(f, "the vehicle slot must be 0-3");
  const uint32_t slot = static_cast<uint32_t>(slot_text[0] - '0');
  const uint32_t id = sorvex_vehicle_cohort[n][slot];
  const SorvexVehicleRow& v = sorvex_vehicles[id];
  char upper[64];
  size_t i = 0;
  for (; fields[1][i] && i + 1 < sizeof upper; i++)
    upper[i] = fields[1][i] >= 'a' && fields[1][i] <= 'z' ? static_cast<char>(fields[1][i] - 32) : fields[1][i];
  upper[i] = 0;
  // A character left at index i means the name did not fit in upper. It is refused then, so a cut
  // name is never compared as if it were whole.
  if (fields[1][i] || strcmp(fields[0], v.slug) != 0 || strcmp(upper, v.name) != 0)
    return fault(f, "slot %u holds %s|%s", slot, v.slug, v.name);
  const char* kind = id < 4 ? "rebalance" : "new";
  if (strcmp(fields[3], kind) != 0) return fault(f, "the kind of slot %u must be %s", slot, kind);
  const uint32_t bit = 1u << (8 + slot);
  if (m->seen & bit) return fault(f, "slot %u is given twice", slot);
  m->seen |= bit;
  return true;
}

constexpr const char* kManifestKeys[5] = {"format", "id", "profile", "source_sha256", "target_sha256"};

bool manifest_line(uint32_t n, char* line, Manifest* m, ManifestFault* f) {
  char* eq = strchr(line, '=');
  // The split is at the first "=", and nothing trims spaces: "id = viz-p1" gives the key "id " and
  // is refused as unknown.
  if (!eq) return fault(f, "no \"=\"");
  *eq = 0;
  char* value = eq + 1;
  if (strcmp(line, "vehicle") == 0) return manifest_vehicle(n, value, m, f);
  int key = -1;
  for (int i = 0; i < 5; i++)
    if (strcmp(line, kManifestKeys[i]) == 0) key = i;
  if (key < 0) return fault(f, "unknown key \"%.32s\"", line);
  if (m->seen >> key & 1) return fault(f, "%s is given twice", line);
  m->seen |= 1u << key;
  switch (key) {
    case 0:
      return strcmp(value, "sorvex-vehicles-2") == 0 || fault(f, "format must be sorvex-vehicles-2");
    case 1: {
      char want[16];
      snprintf(want, sizeof want, "viz-p%u", n);
      return strcmp(value, want) == 0 || fault(f, "id must be %s", want);
    }
    case 2:
      return (value[0] == static_cast<char>('0' + n) && value[1] == 0) || fault(f, "profile must be %u", n);
    // Keys 3 and 4 share this case. line now ends where the "=" was, so the message names the
    // right key.
    default: {
      uint8_t* digest = key == 3 ? m->source_sha256 : m->target_sha256;
      return (strlen(value) == 64 && sha256_from_hex(value, digest, true)) ||
             fault(f, "%s must be 64 hex digits", line);
    }
  }
}

// The first key or vehicle slot a manifest that read to its end lacks.
void manifest_gap(uint32_t seen, ManifestFault* f) {
  for (int i = 0; i < 5; i++)
    if (!(seen >> i & 1)) {
      fault(f, "no %s line", kManifestKeys[i]);
      return;
    }
  for (uint32_t slot = 0; slot < 4; slot++)
    if (!(seen >> (8 + slot) & 1)) {
      fault(f, "no vehicle line for slot %u", slot);
      return;
    }
}

// Reads "assets/vehicle-packs/viz-p<n>.ini" into the pack record's digests.
// A refusal names the file and what is wrong with it.
bool read_manifest(uint32_t n, CpPack* pack, char* msg, size_t msg_size) {
  char path[64], text[256];
  snprintf(path, sizeof path, "assets/vehicle-packs/viz-p%u.ini", n);
  FILE* f = platform_file_open_regular_note(path, "vehicles");
  if (!f) {
    // Set for a manifest that cannot be opened, not for one with bad contents or for a patch that
    // fails, so the caller can tell these cases apart.
    s_veh.manifest_missing = true;
    snprintf(text, sizeof text, "Missing VIZ P%u vehicle manifest %s", n, path);
    message(msg, msg_size, text);
    return false;
  }
  Manifest m = {};
  char why[128] = "";
  bool ok = true;
  char line[256];
  unsigned number = 0;
  while (ok && fgets(line, sizeof line, f)) {
    number++;
    size_t len = strlen(line);
    // fgets stores at most 255 characters, so a full buffer without a newline is a line that did
    // not fit. 254 characters and their newline still do. This must be tested before the line end
    // is stripped.
    const bool cut = len == sizeof line - 1 && line[len - 1] != '\n';  // a line too long to end here
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
    ManifestFault fl = {};
    if (cut) ok = fault(&fl, "longer than 254 characters");
    else if (len && line[0] != '#') ok = manifest_line(n, line, &m, &fl);
    if (!ok) snprintf(why, sizeof why, "line %u: %s", number, fl.text);
  }
  fclose(f);
  // 0x1F stands for the five single keys and 0xF00 for the four vehicle slots. The test runs only
  // after a clean read, so an earlier line fault keeps its own message.
  if (ok && m.seen != 0xF1F) {
    ok = false;
    ManifestFault gap = {};
    manifest_gap(m.seen, &gap);
    snprintf(why, sizeof why, "%s", gap.text);
  }
  if (!ok) {
    snprintf(text, sizeof text, "Invalid VIZ P%u vehicle manifest %s: %s", n, path, why);
    message(msg, msg_size, text);
    return false;
  }
  // The pack record is written only once the whole manifest has passed; a refusal leaves it as it
  // was.
  memset(pack, 0, sizeof *pack);
  memcpy(pack->source_sha256, m.source_sha256, 32);
  memcpy(pack->target_sha256, m.target_sha256, 32);
  return true;
}

// The pack image of pack n: the manifest, the patch, and the checks of its
// card block and the shared resources. bad_payload and bad_shared are the
// texts for the two checks (loading and versus word them apart).
uint8_t* build_pack_image(const uint8_t* stock, uint32_t n, const char* bad_payload, const char* bad_shared, char* msg,
                          size_t msg_size) {
  CpPack* pack = static_cast<CpPack*>(calloc(1, sizeof(CpPack)));
  if (!pack) {
    message(msg, msg_size, "Cannot allocate vehicle source");
    return nullptr;
  }
  uint8_t* out = nullptr;
  size_t out_size = 0;
  char path[64];
  snprintf(path, sizeof path, "assets/vehicle-packs/viz-p%u.ips", n);
  // The patch is applied only after the manifest has been accepted, since the digests in pack come
  // from it.
  const bool ok = read_manifest(n, pack, msg, msg_size) &&
                  cp_pack_apply(pack, stock, kStockSize, path, &out, &out_size, msg, msg_size);
  free(pack);
  if (!ok) return nullptr;
  const char* refused = nullptr;
  // The size is tested first, so the tag is read only from an image long enough to hold it. The
  // eight bytes compared include the zero after "SVCARD1". Once refused is set, the loop below
  // skips its comparisons and the first reason stands.
  if (out_size != kVehiclePackImageSize || memcmp(out + kCardTag, "SVCARD1", 8) != 0) refused = bad_payload;
  for (const Range& r : kHudFog)
    if (!refused && memcmp(out + r.start, stock + r.start, r.length) != 0) refused = bad_shared;
  if (refused) {
    free(out);
    message(msg, msg_size, refused);
    return nullptr;
  }
  return out;
}

// Lists each enabled pack's vehicles, then whichever base vehicles are not there yet. With P1 and
// P3 on the order is 4, 6, 5, 7, 10, 11, 1, 3, 0, 2, a count of 10; with rebalances alone it is 0,
// 2, 1, 3. Record rows and the ghost source are positions in this list, not identities.
void build_roster() {
  static const uint8_t blocks[4][4] = {{}, {4, 6, 5, 7}, {0, 2, 8, 9}, {10, 11, 1, 3}};
  bool listed[kVehicleIdentityCount] = {};
  s_veh.count = 0;
  auto add = [&](uint8_t id) {
    if (listed[id]) return;
    listed[id] = true;
    s_veh.roster[s_veh.count++] = id;
  };
  for (uint32_t n = 1; n <= 3; n++)
    if (pack_on(n))
      for (uint8_t id : blocks[n]) add(id);
  for (uint8_t id : {0, 2, 1, 3}) add(id);
}

// ---- Cohort images ---------------------------------------------------------

// Bytes of the slot's regions that pack image n changes against the stock
// ROM, taken from from (the pack image, or the adapted copy to undo them).
void copy_pack_changes(uint8_t* image, const uint8_t* from, uint32_t n, uint32_t slot) {
  // The pack's difference from stock decides which bytes are written, and from decides their
  // value. Bytes the pack leaves alone keep what the image holds, so the satellite image's own
  // changes there survive.
  const uint8_t* art = s_veh.art[n];
  for (int which = 0; which < 3; which++) {
    const Range r = slot_region(slot, which);
    for (uint32_t i = r.start; i < r.start + r.length; i++)
      if (art[i] != s_veh.stock_image[i]) image[i] = from[i];
  }
}

void copy_stat_fields(uint8_t* to, const uint8_t* from, uint32_t slot) {
  for (const SatStatField& f : kSatStatFields) {
    const uint32_t at = sat_stat_source(f, slot);
    memcpy(to + at, from + at, f.length);
  }
}

// The adapter: the stock ROM's stat fields and handling rows in the
// satellite image's base layout and per-vehicle blocks.
void adapt(uint8_t* copy) {
  const uint8_t* stock = s_veh.stock_image;
  // Each stat field goes to two places: its stock offset in the copy and its place in the
  // vehicle's block. finish_cohort later copies both, so they have to agree.
  for (uint32_t v = 0; v < 4; v++) {
    uint8_t* block = copy + kSatBlockOffset + kSatBlockSize * v;
    for (const SatStatField& f : kSatStatFields) {
      const uint32_t at = sat_stat_source(f, v);
      memcpy(copy + at, stock + at, f.length);
      memcpy(block + f.block_offset, stock + at, f.length);
    }
    // The stock rows are 19 bytes each. The turn row fills 0x63-0x75 of the block, and the second
    // row follows directly at 0x76.
    memcpy(block + 0x63, stock + kTurnTableOffset + 19 * v, 19);
    memcpy(block + 0x76, stock + 0x14A37 + 19 * v, 19);
  }
}

// Cohort image c from temporary image c; temps[w] are the prepared images.
void finish_cohort(uint32_t c, uint8_t* image, uint8_t* const temps[4], const uint8_t* adapted) {
  // Decides, slot by slot, which vehicle is shown and which prepared image it comes from, then
  // carries over its art, stats, block, handling rows and name. build_cohorts has made temps[w]
  // for every w chosen here, because pack_needed covers enabled packs and rebalanced base vehicles
  // alike.
  uint32_t last_source = 0;
  for (uint32_t s = 0; s < 4; s++) {
    uint32_t u = sorvex_vehicle_cohort[c][s];
    uint32_t w;
    if (u >= 4 && pack_on(sorvex_vehicles[u].image)) {
      w = sorvex_vehicles[u].image;
    } else {
      // A pack vehicle whose pack is off gives way to the base vehicle of the same slot. With only
      // vehicle 0 rebalanced, cohort 2 is still built, and its slot 1 holds vehicle 1 from stock
      // instead of identity 8.
      if (u > 3) u = s;
      w = source_image(u);
    }
    // Pack c's changes are undone before those of source w go in. Otherwise a slot filled from
    // another source would keep pack c's bytes wherever w has no change. Cohort 0 starts without
    // pack changes and needs no undoing.
    if (c > 0) copy_pack_changes(image, adapted, c, s);
    if (w > 0) copy_pack_changes(image, s_veh.art[w], w, s);
    copy_stat_fields(image, temps[w], s);
    uint8_t* block = image + kSatBlockOffset + kSatBlockSize * s;
    memcpy(block, temps[w] + kSatBlockOffset + kSatBlockSize * s, kSatBlockSize);

    uint8_t* turn = s_veh.race_turn[c][s];
    uint8_t* accel = s_veh.race_acceleration[c][s];
    if (w > 0) {
      memcpy(turn, temps[w] + kTurnTableOffset + kTurnRowSize * s, kTurnRowSize);
      memcpy(accel, temps[w] + kAccelerationTableOffset + kAccelerationRowSize * s, kAccelerationRowSize);
    } else {
      memcpy(turn, block + 0x63, 19);
      // The satellite layout has 19-byte rows, while the queries read 30 turn steps and 29
      // acceleration steps. The turn row gets an 11-byte tail, the same for all slots, and the
      // acceleration row is filled up with 10 zeros.
      memcpy(turn + 19, adapted + 0x14A0A, 11);
      memcpy(accel, block + 0x76, 19);
      memset(accel + 19, 0, 10);
    }
    // Cohorts 1-3 carry the long rows in the image itself. Cohort 0 keeps its tables as prepared,
    // and its long rows serve only the queries.
    if (c > 0) {
      memcpy(image + kTurnTableOffset + kTurnRowSize * s, turn, kTurnRowSize);
      memcpy(image + kAccelerationTableOffset + kAccelerationRowSize * s, accel, kAccelerationRowSize);
    }
    // Records the vehicle really placed here, after any fallback, which may differ from the cohort
    // table.
    block[0xFF] = static_cast<uint8_t>(u);
    sorvex_vehicle_write_name(image + kNameEntry[s], sorvex_vehicles[u].name);
    if (w > 0) last_source = w;
  }
  // These 29 bytes exist once per image, so the highest slot with a non-stock source supplies
  // them. With all four base vehicles rebalanced the sources of cohort 0 are 2, 3, 2, 3, and image
  // 3 wins.
  if (last_source) {
    memcpy(image + 0x14AD6, temps[last_source] + 0x14AD6, 29);
    for (uint32_t s = 0; s < 4; s++) image[kSatBlockOffset + kSatBlockSize * s + 0xBB] = 0x94;
  }
  // Must stay the last step: sign_cohorts builds the signature from this digest, and a later edit
  // would not show in it.
  sha256_compute(image, kVehicleCohortImageSize, s_veh.digests[c]);
}

// Temporary image n: the adapted copy with pack n's slot regions and shared
// bytes, prepared with its rule profile.
bool build_temp(uint32_t n, const uint8_t* adapted, size_t adapted_size, uint8_t** out, char* msg, size_t msg_size) {
  uint8_t* image = static_cast<uint8_t*>(feature_calloc(kVehicleCohortImageSize));
  if (!image) {
    message(msg, msg_size, "Cannot allocate vehicle cartridge");
    return false;
  }
  memcpy(image, adapted, adapted_size);
  // Works on a copy, so the player's choices survive for the next image. Image 0 drops the three
  // low rule bits; a pack image sets them and selects the variant n - 1, so P1 uses 0.
  SorvexRuleProfile p = s_veh.choices;
  if (n == 0) {
    p.rules &= ~7u;
  } else {
    for (uint32_t s = 0; s < 4; s++) copy_pack_changes(image, s_veh.art[n], n, s);
    for (const Range& r : kPackShared) memcpy(image + r.start, s_veh.art[n] + r.start, r.length);
    p.rules |= 7;
    p.tuning = p.boost = p.exhaust = n - 1;
  }
  SorvexGameplayConfigure(&p, SorvexBsCars(), SorvexBsTracks());
  // Read back from the rule module after the configure call, so the stored profile is the one in
  // force when this image is prepared.
  s_veh.image_settings[n] = *SorvexGameplaySettingsCurrent();
  size_t size = kVehicleCohortImageSize;
  if (!SorvexGameplayPrepare(&image, &size)) {
    free(image);
    char text[160];
    snprintf(text, sizeof text, "Cannot prepare VIZ vehicle runtime: %.120s", SorvexGameplayError());
    message(msg, msg_size, text);
    return false;
  }
  *out = image;
  return true;
}

// Works in two passes: first one prepared temporary image for stock and for each pack needed, then
// one cohort for each temporary image. The first pass has to finish, because a cohort may take
// slots from any of them. On failure no cohort image is left behind.
bool build_cohorts(const uint8_t* caller, size_t caller_size, char* msg, size_t msg_size) {
  uint8_t* adapted = static_cast<uint8_t*>(feature_calloc(caller_size));
  if (!adapted) {
    message(msg, msg_size, "Cannot allocate vehicle adapter");
    return false;
  }
  memcpy(adapted, caller, caller_size);
  adapt(adapted);
  uint8_t* temps[4] = {};
  bool ok = true;
  for (uint32_t n = 0; ok && n < 4; n++)
    if (n == 0 || pack_needed(n)) ok = build_temp(n, adapted, caller_size, &temps[n], msg, msg_size);
  for (uint32_t c = 0; ok && c < 4; c++) {
    if (!temps[c]) continue;
    s_veh.images[c] = static_cast<uint8_t*>(feature_calloc(kVehicleCohortImageSize));
    if (!s_veh.images[c]) {
      message(msg, msg_size, "Cannot allocate vehicle cartridge");
      ok = false;
      break;
    }
    // The cohort is a copy because the temporary images must stay unedited: later cohorts still
    // read them as sources.
    memcpy(s_veh.images[c], temps[c], kVehicleCohortImageSize);
    finish_cohort(c, s_veh.images[c], temps, adapted);
  }
  for (uint8_t* t : temps) free(t);
  free(adapted);
  // The loop above left the last image's profile in force. Cohort 0 is the one handed to the
  // caller, so its profile is put back.
  SorvexGameplaySetCurrent(&s_veh.image_settings[0]);
  if (!ok)
    for (uint8_t*& img : s_veh.images) {
      free(img);
      img = nullptr;
    }
  return ok;
}

void sign_cohorts() {
  // Eight header bytes and four 32-byte digests make 136. The place of a cohort that was not built
  // stays zero, and both choice masks fit a byte because loading limits them to 7 and 15.
  uint8_t message_bytes[136] = {
      3, 0, 0, 0, static_cast<uint8_t>(s_veh.choices.vehicle_packs), static_cast<uint8_t>(s_veh.choices.rebalance)};
  for (uint32_t c = 0; c < 4; c++)
    if (s_veh.images[c]) memcpy(message_bytes + 8 + 32 * c, s_veh.digests[c], 32);
  uint8_t signature[32];
  sha256_compute(message_bytes, sizeof message_bytes, signature);
  SorvexGameplaySetSignature(signature);
}

// The row of a handling table for the given cohort; k of 4 or more reads 0.
uint32_t cohort_of_selection() { return s_veh.selected_image < 4 ? s_veh.selected_image : 0; }

// Scales a 5-bit colour level to 8 bits, rounding down: 31 gives 255 and 16 gives 131.
uint32_t widen(uint32_t v) { return v * 255 / 31; }

}  // namespace

bool SorvexVehiclesLoad(const uint8_t* stock, size_t size, char* msg, size_t msg_size) {
  free_images();
  s_veh.count = 0;
  s_veh.manifest_missing = false;
  s_veh.selected_image = kVehicleNone;
  s_veh.choices = *SorvexGameplaySettingsCurrent();
  // The count is still 0 here, so SorvexVehiclesPrepare will only run the rule preparation.
  if (!s_veh.choices.vehicle_packs && !s_veh.choices.rebalance) return true;
  if (!stock || size != kStockSize || s_veh.choices.vehicle_packs > 7 || s_veh.choices.rebalance > 15) {
    message(msg, msg_size, "Invalid vehicle catalog input");
    return false;
  }
  s_veh.stock_image = static_cast<uint8_t*>(feature_calloc(kStockSize));
  if (!s_veh.stock_image) {
    message(msg, msg_size, "Cannot allocate vehicle source");
    return false;
  }
  memcpy(s_veh.stock_image, stock, kStockSize);
  for (uint32_t n = 1; n <= 3; n++) {
    if (!pack_needed(n)) continue;
    s_veh.art[n] = build_pack_image(stock, n, "Invalid vehicle artwork/card payload",
                                    "Vehicle artwork changes shared HUD/fog resources", msg, msg_size);
    if (!s_veh.art[n]) {
      free_images();
      return false;
    }
  }
  // Runs last, so the count becomes nonzero only when every image needed has loaded. A failed load
  // therefore leaves an empty roster.
  build_roster();
  return true;
}

bool SorvexVehiclesPrepare(uint8_t** image, size_t* size, char* msg, size_t msg_size) {
  if (s_veh.count == 0) {
    if (SorvexGameplayPrepare(image, size)) return true;
    message(msg, msg_size, SorvexGameplayError());
    return false;
  }
  // Custom vehicles run on the satellite edition's engine: its image is the base.
  if (!image || !*image || !size || *size != kSatelliteSize) {
    message(msg, msg_size, "Invalid vehicle catalog input");
    return false;
  }
  if (!build_cohorts(*image, *size, msg, msg_size)) return false;
  // The caller gets its own copy of cohort 0, because the stored one stays owned here and is
  // handed out by SorvexVehicleCohortImage. The caller's image is freed only after this allocation
  // succeeds, so up to then a failure leaves it in place.
  uint8_t* copy = static_cast<uint8_t*>(feature_calloc(kVehicleCohortImageSize));
  if (!copy) {
    for (uint8_t*& img : s_veh.images) {
      free(img);
      img = nullptr;
    }
    message(msg, msg_size, "Cannot allocate vehicle cartridge");
    return false;
  }
  memcpy(copy, s_veh.images[0], kVehicleCohortImageSize);
  free(*image);
  *image = copy;
  *size = kVehicleCohortImageSize;
  sign_cohorts();
  cpu_select_program(nullptr, 0, nullptr, 0);
  interp_bridge_set_scheduler_aot_policy(0);
  fprintf(stderr, "[vehicles] %u identities; VIZ packs=%u rebalances=%u\n", s_veh.count, s_veh.choices.vehicle_packs,
          s_veh.choices.rebalance);
  return true;
}

bool SorvexVehiclesActive() {
  const SorvexRuleProfile* p = SorvexGameplaySettingsCurrent();
  return p->vehicle_packs || p->rebalance;
}

uint32_t SorvexVehicleCount() { return s_veh.count; }
bool SorvexVehiclesManifestMissing() { return s_veh.manifest_missing; }

uint32_t SorvexVehicleSelected() {
  const uint32_t id = selected_identity();
  return available(id) ? id : 0;
}

const char* SorvexVehicleIdentity() {
  if (!s_veh.count) return nullptr;
  return sorvex_vehicles[SorvexVehicleSelected()].slug;
}

const char* SorvexVehicleRecordIdentity(uint32_t row) {
  return row < s_veh.count ? sorvex_vehicles[s_veh.roster[row]].slug : nullptr;
}

const char* SorvexVehicleRecordName(uint32_t row) {
  return row < s_veh.count ? sorvex_vehicles[s_veh.roster[row]].name : "ALL CARS";
}

uint32_t SorvexVehicleGhostSource() { return g_ram[kRamGhost] < s_veh.count ? g_ram[kRamGhost] : s_veh.count; }

int SorvexVehicleGhostCycle(bool backwards) {
  // There are count + 1 positions, the last meaning all. Adding count is one step back modulo
  // count + 1: with 4 vehicles, 0 goes back to 4 and 3 goes back to 2.
  const uint32_t sum = SorvexVehicleGhostSource() + (backwards ? s_veh.count : 1);
  g_ram[kRamGhost] = static_cast<uint8_t>(sum % (s_veh.count + 1));
  return sum > s_veh.count ? 1 : 0;
}

bool SorvexVehicleRecordIcon(uint32_t row, uint32_t pixels[256]) {
  if (row >= s_veh.count) return false;
  const uint32_t id = s_veh.roster[row];
  const uint8_t* image = source_bytes(source_image(id));
  if (!image) return false;
  const uint32_t slot = sorvex_vehicles[id].slot;
  const uint8_t* tiles = image + kIconTiles + 0x8000 * slot;
  const uint8_t* palette = image + kPalettes + 32 * slot;
  for (uint32_t y = 0; y < 16; y++)
    for (uint32_t x = 0; x < 16; x++) {
      // The icon is two by two tiles of 32 bytes, each row holding planes 0 and 1 together and
      // planes 2 and 3 16 bytes further on. Pixel x = 9, y = 3 is in tile 1 at byte offset 6, bit
      // 6.
      const uint8_t* tile = tiles + 32 * ((y / 8) * 2 + x / 8) + 2 * (y & 7);
      const int bit = 7 - static_cast<int>(x & 7);
      const uint32_t index =
          (tile[0] >> bit & 1) | (tile[1] >> bit & 1) << 1 | (tile[16] >> bit & 1) << 2 | (tile[17] >> bit & 1) << 3;
      uint32_t argb = 0;
      // Colour 0 is transparent and stays 0. The others are 15-bit values with red in the low five
      // bits, so 0x7FFF becomes 0xFFFFFFFF.
      if (index) {
        const uint32_t bgr = palette[2 * index] | palette[2 * index + 1] << 8;
        argb = 0xFF000000u | widen(bgr & 31) << 16 | widen(bgr >> 5 & 31) << 8 | widen(bgr >> 10 & 31);
      }
      pixels[16 * y + x] = argb;
    }
  return true;
}

uint8_t SorvexVehicleAcceleration(uint32_t slot, uint32_t step) {
  if (step > 28) step = 28;
  const uint32_t rival = s_veh.selected_rival;
  // Outside race mode 0 the rival's slot is answered from the rival's own source, not the selected
  // cohort. Identity 8 reads row 1 of cohort 2, whichever cohort is loaded.
  if (g_ram[kRamRaceMode] != 0 && rival < kVehicleIdentityCount && slot == s_veh.selected_rival_slot)
    return s_veh.race_acceleration[source_image(rival)][sorvex_vehicles[rival].slot][step];
  return s_veh.race_acceleration[cohort_of_selection()][slot & 3][step];
}

uint8_t SorvexVehicleTurn(uint32_t step) {
  if (step > 29) step = 29;
  const uint32_t id = selected_identity();
  // An unavailable identity falls back to slot 0, the slot of the vehicle that
  // SorvexVehicleSelected reports in that case.
  const uint32_t slot = available(id) ? sorvex_vehicles[id].slot : 0;
  return s_veh.race_turn[cohort_of_selection()][slot][step];
}

uint8_t* SorvexVehicleVersusImage(const uint8_t* stock, size_t size, uint32_t pack, char* msg, size_t msg_size) {
  if (!stock || size != kStockSize || pack < 1 || pack > 3) {
    message(msg, msg_size, "Invalid vehicle catalog input");
    return nullptr;
  }
  char refused[64];
  snprintf(refused, sizeof refused, "Invalid VIZ P%u VS resources", pack);
  uint8_t* art = build_pack_image(stock, pack, refused, refused, msg, msg_size);
  if (!art) return nullptr;
  uint8_t* image = static_cast<uint8_t*>(feature_calloc(kVehicleCohortImageSize));
  // When the allocation fails, control still reaches the free below, and the null image is
  // returned as the failure.
  if (image) {
    memcpy(image, art, kVehiclePackImageSize);
    SorvexGameplayBuildVehicleProfile(image, pack);
  } else {
    message(msg, msg_size, "Cannot allocate vehicle profile");
  }
  free(art);
  return image;
}

bool SorvexVehiclePacksInstalled() {
  for (uint32_t n = 1; n <= 3; n++)
    for (const char* kind : {"ini", "ips"}) {
      char path[64];
      snprintf(path, sizeof path, "assets/vehicle-packs/viz-p%u.%s", n, kind);
      if (FILE* f = platform_file_open_regular_note(path, "vehicles")) {
        fclose(f);
        return true;
      }
    }
  return false;
}

// Values are stored unchecked; the handling queries guard their use. An image of 4 or more reads
// as cohort 0, and a rival of 12 or more is ignored.
void SorvexVehiclesSetSelection(uint32_t image, uint32_t rival, uint32_t rival_slot) {
  s_veh.selected_image = image;
  s_veh.selected_rival = rival;
  s_veh.selected_rival_slot = rival_slot;
}

// The image stays owned by the state here. The caller must not free it, and the next
// SorvexVehiclesLoad releases it.
uint8_t* SorvexVehicleCohortImage(uint32_t c) { return c < 4 ? s_veh.images[c] : nullptr; }
const SorvexRuleProfile* SorvexVehicleCohortSettings(uint32_t c) { return c < 4 ? &s_veh.image_settings[c] : nullptr; }

void sorvex_vehicle_write_name(uint8_t* entry, const char* name) {
  memset(entry, ' ', 15);
  entry[15] = 0;
  const size_t len = strlen(name) < 15 ? strlen(name) : 15;
  // An odd space goes to the right: "PEARL LYNX" has 10 characters, so 2 spaces stand before it
  // and 3 after. Longer names are cut to 15.
  for (size_t i = 0; i < len; i++) entry[(15 - len) / 2 + i] = name[i] == '.' ? '_' : name[i];
}

uint32_t SorvexVehicleRosterId(uint32_t k) { return k < s_veh.count ? s_veh.roster[k] : kVehicleNone; }
bool SorvexVehicleAvailable(uint32_t id) { return available(id); }
bool SorvexVehiclePackOn(uint32_t n) { return pack_on(n); }
uint32_t SorvexVehicleSourceImage(uint32_t id) { return id < kVehicleIdentityCount ? source_image(id) : 0; }
const uint8_t* SorvexVehicleArt(uint32_t image) { return image < 4 ? source_bytes(image) : nullptr; }

void SorvexVehiclesSelection(uint32_t* image, uint32_t* rival, uint32_t* rival_slot) {
  *image = s_veh.selected_image;
  *rival = s_veh.selected_rival;
  *rival_slot = s_veh.selected_rival_slot;
}
