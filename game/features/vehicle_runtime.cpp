// Vehicle runtime (see vehicle_runtime.h): the per-frame sync of cohort
// image and rival, the state-load re-derivation, the 14 menu hooks and the
// menu and rival resources. Everything runs on the main thread; the running
// image is the console's cartridge ROM, the loaded selection lives with the
// vehicle packs (SorvexVehiclesSelection).
#include "game/features/vehicle_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/features/course_hooks.h"
#include "game/features/feature_layer.h"
#include "game/features/guest_regs.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/interp/interp_bridge.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"

const uint16_t kVehicleTileSource[15] = {21984, 22016, 22048, 22080, 22112, 22240, 22272, 22304,
                                         22336, 22368, 22144, 22176, 22208, 22400, 22432};
const uint8_t kVehicleRivalTileBase[8] = {0x00, 0x30, 0x60, 0x0A, 0x05, 0x35, 0x65, 0x3A};

namespace {

// Work RAM ($7F:xxxx at 0x10000 + xxxx).
constexpr uint32_t kSelected = kGuestBank7F + 0x4DFF;
// Bit 2 says which half of the eight cards the cursor is on and bits 0-1 give the card in that
// half, so 6 means the third card of the second half.
constexpr uint32_t kCursor = kGuestBank7F + 0x4C84;
constexpr uint32_t kRivalRow = kGuestBank7F + 0x4C8A;
constexpr uint32_t kPickFlags = kGuestBank7F + 0x4CA0;
constexpr uint32_t kPickIdentity = kGuestBank7F + 0x4CFD;
constexpr uint32_t kMenuActive = kGuestBank7F + 0x4CE0;
// Byte 0 is the roster page on cards 0-3 and byte 1 the page on cards 4-7.
constexpr uint32_t kPages = kGuestBank7F + 0x4CE1;  // two page bytes
constexpr uint32_t kPageChange = kGuestBank7F + 0x4CE7;
constexpr uint32_t kRival = kGuestBank7F + 0x4CE8;
// Roster index of the first visible rival row. It starts at 0 and moves by two, so it stays even
// and columns of two stay intact.
constexpr uint32_t kRivalTop = kGuestBank7F + 0x4CE9;
constexpr uint32_t kRivalChosen = kGuestBank7F + 0x4CEA;
constexpr uint32_t kRivalSlot = kGuestBank7F + 0x4CEB;
constexpr uint32_t kGhost = kGuestBank7F + 0x4CEC;
constexpr uint32_t kRivalChoice = 0x0CF2;
constexpr uint32_t kPad = 0x0067;

constexpr uint32_t kSlotArt = 0x40000;
constexpr uint32_t kSlotPalettes = 0x7CD80;
constexpr uint32_t kSlotTables = 0x76180;
constexpr uint32_t kCardRecords = 0x80008;
// A record is the 1,408-byte card followed by the six stat bytes hook_stats reads.
constexpr uint32_t kCardStride = 1414;
constexpr uint32_t kRivalTiles = 0x46862;
// Two values that sit beside real list indexes: 255 is the position off the list, 254 the second
// non-vehicle position. Test for both before using an index or row as a number.
constexpr uint8_t kNoEntry = 255, kNoRival = 254;

uint8_t* running_rom() {
  // An image of any other size yields null, and the callers then do nothing, so the fixed offsets
  // used here stay inside the buffer.
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->rom && cart->romSize == kVehicleCohortImageSize ? cart->rom : nullptr;
}
Ppu* console_ppu() { return g_snes ? g_snes->ppu : nullptr; }

uint32_t count() { return SorvexVehicleCount(); }
uint32_t pages() { return (count() + 3) / 4; }
bool available(uint32_t id) { return SorvexVehicleAvailable(id); }
uint32_t selected() { return available(g_ram[kSelected]) ? g_ram[kSelected] : 0; }
uint8_t* block(uint8_t* image, uint32_t slot) { return image + kSatBlockOffset + kSatBlockSize * slot; }
const uint8_t* block(const uint8_t* image, uint32_t slot) { return image + kSatBlockOffset + kSatBlockSize * slot; }

// An identity missing from the roster gives 0, the same answer as the first entry, so the result
// doesn't prove membership.
uint32_t roster_position(uint32_t id) {
  for (uint32_t k = 0; k < count(); k++)
    if (SorvexVehicleRosterId(k) == id) return k;
  return 0;
}

// The identity at roster index k, or kVehicleNone past the roster.
uint32_t roster_id(uint32_t k) { return SorvexVehicleRosterId(k); }

// Page byte h (0 or 1) as a page number: 0 when it is not a page.
uint32_t page_of(uint32_t h) { return g_ram[kPages + h] < pages() ? g_ram[kPages + h] : 0; }

// ---- Sync -------------------------------------------------------------------

struct Choice {
  // cohort is the image to copy, rival an identity or kVehicleNone, and slot the block (0-3) the
  // rival takes over.
  uint32_t cohort, rival, slot;
};

// The tests run in order of precedence: e forces the stock image, an identity from 4 up needs its
// own image, and g takes the image that holds the identity. Otherwise identities 0 and 2 go with
// cohort 2, and 1 and 3 with cohort 3, when that pack is on or the identity comes from a pack
// image. With only pack 3 on and stock sources, id 1 gives 3 and id 0 gives 0.
uint32_t sync_cohort(uint32_t id, bool e, bool g) {
  if (e) return 0;
  if (id >= 4) return sorvex_vehicles[id].image;
  if (g) return SorvexVehicleSourceImage(id);
  const bool rebalanced = SorvexVehicleSourceImage(id) != 0;
  if (id == 0 || id == 2) return SorvexVehiclePackOn(2) || rebalanced ? 2 : 0;
  return SorvexVehiclePackOn(3) || rebalanced ? 3 : 0;
}

// The rival from the guest's rival byte, or none.
uint32_t guest_rival() { return available(g_ram[kRival]) ? g_ram[kRival] : kVehicleNone; }

// A non-vehicle choice made outside the menus unloads the rival.
bool take_non_vehicle_choice() {
  if (g_ram[kRivalChoice] <= 253) return false;
  g_ram[kRival] = g_ram[kRivalChoice];
  g_ram[kRivalChosen] = 1;
  return true;
}

// Besides returning the wanted state, this writes guest RAM: the rival slot while in a menu, and
// the rival byte when a non-vehicle choice is taken over.
Choice sync_choice(uint32_t id) {
  const bool e = g_ram[0x005B] != 0, g = g_ram[0x0058] != 0, menu = g_ram[0x0054] < 2;
  Choice c = {sync_cohort(id, e, g), kVehicleNone, 0};
  if (menu) {
    // The next slot round the ring of four, so the rival never overwrites the selected vehicle's
    // block: slot 3 gives 0. Outside the menus the stored slot is used, so it holds still once the
    // menus are left.
    c.slot = (vehicle_slot(id) + 1) & 3;
    g_ram[kRivalSlot] = static_cast<uint8_t>(c.slot);
  } else {
    c.slot = g_ram[kRivalSlot] & 3;
  }
  if (!g) return c;
  if (e) {
    if (!menu) take_non_vehicle_choice();
    return c;
  }
  // The menu test comes first so that the choice byte can't overwrite the rival byte while the
  // list is still being used.
  if (menu || !take_non_vehicle_choice()) c.rival = guest_rival();
  return c;
}

// Must run after the cohort image has been copied, because it patches that copy: art, handling
// block and palette of one slot.
void load_rival(uint8_t* rom, uint32_t rival, uint32_t slot) {
  const uint32_t h = SorvexVehicleSourceImage(rival), m = vehicle_slot(rival);
  const uint8_t* cohort = SorvexVehicleCohortImage(h);
  const uint8_t* art = SorvexVehicleArt(h);
  if (!cohort || !art) return;
  memcpy(rom + kVehicleRivalArt, cohort + kSlotArt + 0x8000 * m, 0x8000);
  uint8_t* b = block(rom, slot);
  // Byte 0 is left out of the copy because it is the art bank. It becomes $6A, where the art was
  // just placed (0x6A * 0x8000 = 0x350000).
  memcpy(b + 1, block(cohort, m) + 1, kSatBlockSize - 1);
  b[0] = 0x6A;
  memcpy(rom + kVehicleRivalPalette, art + kSlotPalettes + 32 * m, 32);
  // Low byte first these make $6B:8000, the address of the palette copied above. They must follow
  // the block copy, which would overwrite them.
  b[0x97] = 0x00;
  b[0x98] = 0x80;
  b[0x99] = 0x6B;
  if (h > 0) rom[0x16F6] = 0x80;
}

void load(uint8_t* rom, uint32_t id, const Choice& c) {
  const uint8_t* image = SorvexVehicleCohortImage(c.cohort);
  // Leaving before the selection is recorded means the next sync still sees a difference and tries
  // again.
  if (!image) return;
  // This replaces the whole image, including earlier rival and menu data, so the settings, the
  // rival and the menu resources all have to be applied again afterwards.
  memcpy(rom, image, kVehicleCohortImageSize);
  SorvexGameplayActivateVehicles(SorvexVehicleCohortSettings(c.cohort), rom);
  SorvexVehiclesSetSelection(c.cohort, c.rival, c.slot);
  if (c.rival != kVehicleNone) load_rival(rom, c.rival, c.slot);
  menu_resources(false);
  fprintf(stderr, "[vehicles] active %s (cohort %u)\n", sorvex_vehicles[id].slug, c.cohort);
}

// ---- Menu resources ---------------------------------------------------------

void put24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
uint32_t get24(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }
// LoROM address to file offset: each bank holds 32 KiB and the fast mirror bit is dropped.
// $68:9000 gives 0x68 * 0x8000 + 0x1000 = 0x341000.
uint32_t lorom_offset(uint32_t address) { return ((address >> 16) & 0x7F) << 15 | (address & 0x7FFF); }

// The identity shown at menu card position j, or kVehicleNone.
uint32_t card_identity(uint32_t j) {
  // With a single page the second half would repeat the first, so it stays empty. Otherwise, with
  // page byte 1 holding 2, position 5 is roster index 4 * 2 + 1 = 9.
  if (j >= 4 && count() <= 4) return kVehicleNone;
  return roster_id(4 * page_of(j / 4) + (j & 3));
}

// 32-byte tiles into VRAM at word w, one after the other.
void put_tiles(Ppu* ppu, uint32_t w, const uint8_t* const* tiles, uint32_t n) {
  for (uint32_t t = 0; t < n; t++)
    for (uint32_t i = 0; i < 16; i++) {
      // A null tile pointer writes zeros, which is how empty cards and rows are wiped from VRAM.
      const uint16_t v = tiles[t] ? static_cast<uint16_t>(tiles[t][2 * i] | tiles[t][2 * i + 1] << 8) : 0;
      tracks_vram_put(ppu, static_cast<uint16_t>(w + 16 * t + i), v);
    }
}

// Moves card j's two pointers to the areas in bank $68 and carries along the palette table entries
// that held the old values. The old values must be read before they are overwritten, since the
// entries are matched by value. On a second run old and new are equal, so nothing changes.
void card_pointers(uint8_t* rom, uint32_t j) {
  const uint32_t old_a = get24(rom + kVehicleCardPointersA + 4 * j);
  const uint32_t old_b = get24(rom + kVehicleCardPointersB + 4 * j);
  const uint32_t new_a = 0x688000 + 32 * j, new_b = 0x688100 + 32 * j;
  put24(rom + kVehicleCardPointersA + 4 * j, new_a);
  put24(rom + kVehicleCardPointersB + 4 * j, new_b);
  for (uint32_t e = 0; e < 16; e++) {
    uint8_t* entry = rom + kVehiclePaletteTable + 6 * e;
    if (get24(entry) == old_a) put24(entry, new_a);
    if (get24(entry + 3) == old_b) put24(entry + 3, new_b);
  }
}

// The 1,408-byte card of an identity: its pack card, else the stock card
// the unchanged cohort image points at.
const uint8_t* card_source(uint32_t id) {
  // The pointers for slots 1 and 2 are stored in swapped order.
  static const uint32_t kStockCardPointer[4] = {0xF5BA0, 0xF5BA8, 0xF5BA4, 0xF5BAC};
  const uint32_t slot = vehicle_slot(id), src = SorvexVehicleSourceImage(id);
  if (src > 0) {
    const uint8_t* art = SorvexVehicleArt(src);
    return art ? art + kCardRecords + kCardStride * slot : nullptr;
  }
  // Read from the cohort image, not the running one, because menu_card overwrites these same
  // pointers in the running image.
  const uint8_t* base = SorvexVehicleCohortImage(0);
  if (!base) return nullptr;
  const uint32_t at = lorom_offset(get24(base + kStockCardPointer[slot]));
  // Keeps the caller's fixed-size copy within the image when the pointer lies too near its end.
  return at + kVehicleCardSize <= kVehicleCohortImageSize ? base + at : nullptr;
}

// Each area is indexed by position j from 0 to 7, and several touch: the art ends at 0x340000
// where the palettes begin, the palettes end at the tables, and the names end at 0xF5BA0 where the
// card pointers begin. More positions would overwrite a neighbour.
void menu_card(uint8_t* rom, Ppu* ppu, uint32_t j) {
  const uint32_t id = card_identity(j);
  const uint8_t* art = id != kVehicleNone ? vehicle_source_bytes(id) : nullptr;
  const uint32_t slot = id != kVehicleNone ? vehicle_slot(id) : 0;
  uint8_t* gfx = rom + kVehicleCardArt + 0x8000 * j;
  if (art) memcpy(gfx, art + kSlotArt + 0x8000 * slot, 0x8000);
  else memset(gfx, 0, 0x8000);
  rom[kVehicleCardBanks + j] = static_cast<uint8_t>(0x60 + j);

  uint8_t* pal = rom + kVehicleCardPalettes + 32 * j;
  uint8_t* tab = rom + kVehicleCardTables + 32 * j;
  if (art) {
    memcpy(pal, art + kSlotPalettes + 32 * slot, 32);
    memcpy(tab, art + kSlotTables + 32 * slot, 32);
  } else {
    memset(pal, 0, 32);
    memset(tab, 0, 32);
  }
  card_pointers(rom, j);

  const uint32_t card_at = kVehicleCards + kVehicleCardSize * j;
  const uint8_t* card = art ? card_source(id) : nullptr;
  if (card) memcpy(rom + card_at, card, kVehicleCardSize);
  else memset(rom + card_at, 0, kVehicleCardSize);
  // All eight cards fit in bank $68. For j = 1 the card lies at 0x341580, so the pointer is
  // $68:9580.
  put24(rom + kVehicleCardPointers + 4 * j, 0x680000 | 0x8000 | (card_at & 0x7FFF));

  sorvex_vehicle_write_name(rom + kVehicleNames + 16 * j, art ? sorvex_vehicles[id].name : "");

  if (ppu) {
    const uint8_t* tiles[15];
    for (uint32_t t = 0; t < 15; t++) tiles[t] = gfx + kVehicleTileSource[t];
    // Fifteen tiles of 16 words make 240 words per card. They come from the copy filled above, so
    // an empty card draws blank.
    put_tiles(ppu, 0x4000 + 240 * j, tiles, 15);
  }
}

// Rival list entry at list index i: a roster identity, else kVehicleNone.
uint32_t rival_entry(uint32_t i) { return i < count() ? roster_id(i) : kVehicleNone; }

// Cursor on the rival list after one frame of input; index or 255/254.
uint32_t rival_list_step(CpuState* cpu, uint32_t index, uint8_t row) {
  const uint16_t pad = guest_ram16(g_ram, kPad);
  const uint32_t n = count();
  // Bit 0x2000 without a direction steps through everything in one ring: 255, 254, 0, 1 and so on
  // to n - 1, then 255 again.
  if ((pad & 0x2F00) == 0x2000) {
    if (index == kNoEntry) return kNoRival;
    if (index == kNoRival) {
      g_ram[kRivalTop] = 0;
      return n ? 0 : kNoEntry;
    }
    return index + 1 < n ? index + 1 : kNoEntry;
  }
  // Off the list, the guest's own result in A decides. Values 0-7 enter the visible window at that
  // row, 254 is kept, and the rest become 255.
  if (row > 7) {
    const uint32_t a = cpu->A & 0xFF;
    if (a == kNoRival) return kNoRival;
    if (a >= 8) return kNoEntry;
    index = g_ram[kRivalTop] + a;
  } else {
    // Indexes run in columns of two, even above odd. Left and right change column by two, up and
    // down move within a column, and leaving it at either edge gives 255. With n = 5, right from 3
    // stays at 3 because 5 is past the end.
    const bool right = pad & 0x100, left = pad & 0x200;
    if (right && index + 2 < n) index += 2;
    else if (left && index >= 2) index -= 2;
    if (pad & 0x800) index = (index & 1) ? index - 1 : kNoEntry;
    else if (pad & 0x400) index = !(index & 1) && index + 1 < n ? index + 1 : kNoEntry;
    // Without this return, 255 would count as greater than n below and turn into 254.
    if (index == kNoEntry) return kNoEntry;
  }
  // The first position past the roster is 255 and those beyond it 254: with n = 5, top 0 and A =
  // 6, the result is 254.
  if (index == n) return kNoEntry;
  return index > n ? kNoRival : index;
}

// ---- Menu hooks ---------------------------------------------------------------

const char* test_vehicle() {
  static const char* slug = getenv("SORVEX_TEST_VEHICLE");
  return slug && *slug ? slug : nullptr;
}

void hook_menu_open() {
  g_ram[kMenuActive] = 1;
  g_ram[kPageChange] = 1;
  g_ram[kGhost] = 255;
  g_ram[kRivalTop] = 0;
  g_ram[kRivalChosen] = 1;
  const uint32_t d = vehicle_selected_position();
  g_ram[kPages] = static_cast<uint8_t>(d / 4);
  g_ram[kCursor] = static_cast<uint8_t>(d & 3);
  g_ram[kRival] = static_cast<uint8_t>(roster_id(0));
  // The other half gets the following page, wrapping round. Position 5 of 8 opens on page 1 with
  // cursor 1, and the second half holds page 0.
  g_ram[kPages + 1] = static_cast<uint8_t>((d / 4 + 1) % pages());
  // Sync first: it may replace the running image, and the resources must then be built in the new
  // one and sent to VRAM.
  SorvexVehiclesSync();
  menu_resources(true);
}

// The halves work as two buffers: a page change loads the new page into the half not in use and
// moves the cursor there. The outcome goes back to the guest in A, while the selected identity is
// written straight to RAM.
void hook_vehicle_select(CpuState* cpu) {
  const uint32_t n = count(), p = pages();
  const uint8_t cursor = g_ram[kCursor];
  const uint32_t half = cursor >> 2 & 1, o = page_of(half), slot = cursor & 3;
  auto entries = [&](uint32_t page) { return n - 4 * page < 4 ? n - 4 * page : 4; };
  const uint16_t pad = guest_ram16(g_ram, kPad);
  const uint16_t lr = pad & 0x300;
  uint32_t new_half = half, new_slot = slot;
  bool left = false;
  auto show_page = [&](uint32_t page) {
    g_ram[kPages + (half ^ 1)] = static_cast<uint8_t>(page);
    new_half = half ^ 1;
  };
  if ((pad & 0x2F00) == 0x2000) {
    // Steps through the whole roster and wraps. With n = 6 on page 1, slot 1, u = 6 % 6 = 0, so
    // page 0 appears in the other half at slot 0.
    const uint32_t u = (4 * o + slot + 1) % n;
    if (u / 4 != o) show_page(u / 4);
    new_slot = u & 3;
  } else if ((lr == 0x200 || lr == 0x100) && p > 1) {
    left = lr == 0x200;
    const uint32_t page = left ? (o + p - 1) % p : (o + 1) % p;
    show_page(page);
    // The target page may be partly filled: with n = 6, moving from slot 3 of page 0 to page 1
    // lands on slot 1.
    if (new_slot > entries(page) - 1) new_slot = entries(page) - 1;
  } else if (!(lr == 0x200 || lr == 0x100)) {
    // With no single left or right press the guest's own cursor move stands, limited to cards that
    // exist.
    new_slot = cpu->A & 3;
    if (new_slot > entries(o) - 1) new_slot = entries(o) - 1;
  }
  if (const char* slug = test_vehicle()) {
    for (uint32_t k = 0; k < n; k++) {
      if (strcmp(sorvex_vehicles[roster_id(k)].slug, slug) != 0) continue;
      // Drops the move worked out above before placing the cursor on the named vehicle.
      new_half = half;
      left = false;
      if (k / 4 != o) show_page(k / 4);
      new_slot = k & 3;
      break;
    }
  }
  const uint8_t next = static_cast<uint8_t>(new_slot + 4 * new_half);
  if (new_half != half) g_ram[kPageChange] = left ? 255 : 1;
  guest_set_a(cpu, next);
  const uint32_t index = (next & 3) + 4 * page_of(new_half);
  g_ram[kSelected] = static_cast<uint8_t>(index >= n || (n <= 4 && new_half) ? kVehicleNone : roster_id(index));
  SorvexVehiclesSync();
  if (next != cursor) {
    g_ram[kCursor] = next;
    menu_resources(true);
    // The old value is put back, so on return the guest finds its cursor byte unchanged and learns
    // the new position only from A.
    g_ram[kCursor] = cursor;
  }
}

void hook_rival_list(CpuState* cpu) {
  const uint8_t row = g_ram[kRivalRow];
  const uint32_t top = g_ram[kRivalTop];
  const uint32_t index = rival_list_step(cpu, row == kNoEntry || row == kNoRival ? row : top + row, row);
  uint8_t shown;
  if (index == kNoEntry || index == kNoRival) {
    g_ram[kRival] = static_cast<uint8_t>(index);
    shown = static_cast<uint8_t>(index);
  } else {
    // Scrolls by whole columns until the index is in view. Index 9 with top 0 moves the top to 2,
    // and the row passed back in A is 7.
    uint32_t t = g_ram[kRivalTop];
    while (index < t && t >= 2) t -= 2;
    while (index >= t + 8) t += 2;
    g_ram[kRivalTop] = static_cast<uint8_t>(t);
    g_ram[kRival] = static_cast<uint8_t>(roster_id(index));
    shown = static_cast<uint8_t>(index - t);
  }
  guest_set_a(cpu, shown);
  SorvexVehiclesSync();
  rival_resources(true);
}

void hook_hud_colours() {
  static const uint8_t kHudRow[4] = {3, 0, 2, 1};
  static const uint16_t kTargets[4][3] = {
      {0x0666, 0x0766, 0x0866}, {0x0606, 0x0706, 0x0806}, {0x0646, 0x0746, 0x0846}, {0x0626, 0x0726, 0x0826}};
  uint8_t* rom = running_rom();
  if (!rom) return;
  for (uint32_t k = 0; k < 4; k++) {
    // The identity comes from the block in the running image rather than from the selection, so
    // each of the four slots is coloured by what its block names.
    const uint32_t u = block(rom, k)[0xFF];
    const uint8_t* art = u < kVehicleIdentityCount ? vehicle_source_bytes(u) : nullptr;
    if (!art) continue;
    const uint8_t* colour = art + 0x7CD06 + 32 * kHudRow[vehicle_slot(u)];
    for (uint16_t at : kTargets[k]) guest_put16(g_ram, at, static_cast<uint16_t>(colour[0] | colour[1] << 8));
  }
}

void hook_stats() {
  const uint32_t id = selected(), slot = vehicle_slot(id), src = SorvexVehicleSourceImage(id);
  const uint8_t* art = SorvexVehicleArt(src);
  if (!art) return;
  // Pack stats start at 0x80588, which is the first record at 0x80008 plus its 1,408-byte card.
  // Stock stats are a plain table of six bytes per slot.
  const uint8_t* stats = src > 0 ? art + 0x80588 + kCardStride * slot : art + 0x18901 + 6 * slot;
  memcpy(g_ram + 0x0532, stats, 6);
  memcpy(g_ram + 0x0544, stats, 6);
}

// Bit 7 of the pick marks an identity in the low seven bits, so 0x85 is identity 5. When it isn't
// a usable vehicle, 0 is returned and nothing is changed.
uint32_t hook_rival_pick(CpuState* cpu) {
  const uint8_t pick = g_ram[kPickIdentity];
  const uint32_t r = pick & 0x7F;
  if (!(pick & 0x80) || (g_ram[kPickFlags] & 0x40) || r > 11 || (r >= 4 && !SorvexVehiclePackOn(sorvex_vehicles[r].image)))
    return 0;
  const uint32_t id = g_ram[kSelected];
  const uint8_t d = static_cast<uint8_t>(available(id) ? (vehicle_slot(id) + 1) & 3 : 1);
  g_ram[kRival] = static_cast<uint8_t>(r);
  g_ram[kRivalSlot] = d;
  g_ram[kRivalChosen] = 1;
  // A slot number from 0 to 3 also keeps sync_choice from reading this as a non-vehicle choice, so
  // it must be set before the sync.
  g_ram[kRivalChoice] = d;
  SorvexVehiclesSync();
  guest_set_a(cpu, d);
  // Execution resumes at another address, so Z and N are set here to match A. d is at most 3, so N
  // is clear.
  cpu->Z = d == 0;
  cpu->N = 0;
  return 0x1EB3F7;
}

// The case of one hooked address: its continue address, or 0.
uint32_t menu_case(CpuState* cpu, uint32_t pc) {
  const uint32_t id = g_ram[kSelected];
  switch (pc) {
    case 0x1EDD01:
      hook_menu_open();
      return 0;
    case 0x1EC76E:
      g_ram[kCursor] = static_cast<uint8_t>(vehicle_selected_position() & 3);
      // The seven bytes after the cursor include the rival row at 0x4C8A, which therefore starts
      // at 0 too.
      memset(g_ram + kCursor + 1, 0, 7);
      return 0;
    case 0x1ED90A:
      hook_vehicle_select(cpu);
      return 0;
    case 0x1EDB0C:
      cpu->A = static_cast<uint16_t>(available(id) ? vehicle_slot(id) : 0);
      return 0;
    case 0x1EC81B:
      // Only the low byte is replaced here, whereas the case above sets all 16 bits of A.
      cpu->A = static_cast<uint16_t>((cpu->A & 0xFF00) | (available(id) ? vehicle_slot(id) : 0));
      return 0;
    case 0x1ED04F:
      hook_rival_list(cpu);
      return 0;
    case 0x1EC831:
      // Identities 0-11 are turned into the slot holding the rival; higher values such as 254 and
      // 255 pass through.
      guest_set_a(cpu, g_ram[kRival] <= 11 ? g_ram[kRivalSlot] : g_ram[kRival]);
      return 0;
    case 0x00D54C: {
      uint32_t image, rival, slot;
      SorvexVehiclesSelection(&image, &rival, &slot);
      const uint8_t* rom = running_rom();
      const uint32_t at = g_ram[kRivalSlot];
      guest_load_a(cpu, rom && rival != kVehicleNone && at <= 3 ? rom[0x17FDA + at] : 0);
      // Continues three bytes further on, so the hooked instruction is replaced by the load above.
      return 0x00D54F;
    }
    case 0x00C163:
    case 0x00A1AC:
      hook_hud_colours();
      return 0;
    case 0x1EC4DA:
      hook_stats();
      return 0;
    case 0x1EB4E7:
      // Bit 7 marks the value as an identity, the form the next case and hook_rival_pick decode.
      // An unavailable selection is written as identity 0.
      guest_set_a(cpu, static_cast<uint16_t>(available(id) ? id | 0x80 : 0x80));
      SorvexRecordsGhostWritten();
      return 0;
    case 0x1EB24F: {
      if (!(cpu->A & 0x80)) return 0;
      // With M set the accumulator is 8 bits wide and only the low seven count. In 16-bit mode the
      // high byte is kept, so just the marker bit is removed.
      const uint32_t u = cpu->A & (cpu->M ? 0x7F : 0xFF7F);
      guest_set_a(cpu, static_cast<uint16_t>(available(u) ? vehicle_slot(u) : 0xFFFF));
      return 0;
    }
    case 0x1EB3F3:
      return hook_rival_pick(cpu);
  }
  return 0;
}

}  // namespace

const uint8_t* vehicle_source_bytes(uint32_t id) {
  return id < kVehicleIdentityCount ? SorvexVehicleArt(SorvexVehicleSourceImage(id)) : nullptr;
}
// Out-of-range identities give 0 instead of reading past the table; rival_resources calls this
// before it knows whether a row is filled.
uint32_t vehicle_slot(uint32_t id) { return id < kVehicleIdentityCount ? sorvex_vehicles[id].slot : 0; }

uint32_t vehicle_selected_position() {
  const uint32_t k = roster_position(selected());
  return count() && k > count() - 1 ? count() - 1 : k;
}

void menu_resources(bool write_vram) {
  uint8_t* rom = running_rom();
  if (!rom || !count()) return;
  Ppu* ppu = write_vram ? console_ppu() : nullptr;
  for (uint32_t j = 0; j < 8; j++) menu_card(rom, ppu, j);
  rival_resources(write_vram);
}

// Uses the list top in RAM, so hook_rival_list stores the new top before calling it.
void rival_resources(bool write_vram) {
  uint8_t* rom = running_rom();
  if (!rom || !count()) return;
  Ppu* ppu = write_vram ? console_ppu() : nullptr;
  for (uint32_t row = 0; row < 8; row++) {
    const uint32_t id = rival_entry(g_ram[kRivalTop] + row);
    const uint8_t* art = id != kVehicleNone ? vehicle_source_bytes(id) : nullptr;
    const uint32_t slot = vehicle_slot(id);
    uint8_t* at = rom + kVehicleRivalRows + 64 * row;
    if (art) {
      memcpy(at, art + kSlotTables + 32 * slot, 32);
      memcpy(at + 32, art + kSlotPalettes + 32 * slot, 32);
    } else {
      memset(at, 0, 64);
    }
    for (uint32_t e = 0; e < 12; e++) {
      uint8_t* entry = rom + kVehicleSpriteTable + 16 * e;
      // Several entries may name the same row, so the whole table is searched and each match is
      // redirected.
      if (entry[10] != row) continue;
      // The first 32 bytes of bank $6B hold the loaded rival's palette, so the rows start after
      // it. Row 1 has its tables at $6B:8060 and its palette at $6B:8080.
      const uint32_t tables = 0x8000 + 32 + 64 * row, palette = 0x8000 + 64 + 64 * row;
      entry[0] = static_cast<uint8_t>(tables);
      entry[1] = static_cast<uint8_t>(tables >> 8);
      entry[3] = 0x6B;
      entry[4] = static_cast<uint8_t>(palette);
      entry[5] = static_cast<uint8_t>(palette >> 8);
      entry[7] = 0x6B;
    }
    if (!ppu) continue;
    const uint8_t* src = art ? art + kRivalTiles + 0x8000 * slot : nullptr;
    const uint32_t base = 512 + kVehicleRivalTileBase[row];
    // Six consecutive source tiles become two rows of three. Adding 16 to the tile number moves
    // down one line of the 16-tile-wide sheet.
    for (uint32_t r = 0; r < 2; r++) {
      const uint8_t* tiles[3];
      for (uint32_t c = 0; c < 3; c++) tiles[c] = src ? src + 32 * (3 * r + c) : nullptr;
      put_tiles(ppu, 16 * (base + 16 * r), tiles, 3);
    }
  }
}

void menu_hook(CpuState* cpu, uint32_t pc24) {
  if (!cpu || !count()) return;
  // The mirror bit is removed for matching and put back on the way out, so 0x9EB3F3 is handled as
  // 0x1EB3F3 and continues at 0x9EB3F7.
  const uint32_t pc = pc24 & 0x7FFFFF, mirror = pc24 & 0x800000;
  const uint32_t next = menu_case(cpu, pc);
  if (next) interp_bridge_pre_opcode_redirect(mirror | next);
}

void SorvexVehiclesInstallHooks() {
  if (!count()) return;
  for (uint32_t pc : kVehicleMenuHookPcs) interp_bridge_set_pre_opcode_hook(pc, menu_hook);
}

// Cheap when nothing has changed: the wanted state is worked out and compared, and only a
// difference costs a full image copy. The hooks must therefore write their RAM bytes before
// calling it.
void SorvexVehiclesSync() {
  uint8_t* rom = running_rom();
  if (!count() || !rom) return;
  const uint32_t id = selected();
  const Choice c = sync_choice(id);
  uint32_t image, rival, slot;
  SorvexVehiclesSelection(&image, &rival, &slot);
  // The slot counts only with a rival loaded; otherwise moving the cursor between vehicles of one
  // cohort would reload the image each time.
  const bool changed = c.cohort != image || c.rival != rival || (c.rival != kVehicleNone && c.slot != slot);
  if (changed) load(rom, id, c);
}

void SorvexVehiclesLoaded() {
  // A state whose chosen byte is not 1 has no usable rival identity, so it is worked out from the
  // guest's choice byte.
  if (count() && g_ram[0x0058] != 0 && g_ram[kRivalChosen] != 1) {
    const uint32_t r = g_ram[kRivalChoice];
    uint32_t rival = r;
    if (r < 4) {
      const uint32_t id = g_ram[kSelected];
      uint32_t b;
      if (available(id)) b = id >= 4 ? sorvex_vehicles[id].image : SorvexVehicleSourceImage(id);
      else b = SorvexVehicleSourceImage(0) ? 2 : 0;
      // A choice from 0 to 3 is a slot, which the cohort table turns into an identity. If that
      // vehicle is unavailable, the slot number itself serves as a stock identity.
      rival = sorvex_vehicle_cohort[b][r];
      if (!available(rival)) rival = r;
    }
    g_ram[kRival] = static_cast<uint8_t>(rival);
    g_ram[kRivalTop] = 0;
    g_ram[kRivalChosen] = 1;
    g_ram[kRivalSlot] = static_cast<uint8_t>(r & 3);
  }
  uint32_t image, rival, slot;
  SorvexVehiclesSelection(&image, &rival, &slot);
  // Marking the cohort as none makes the comparison in the sync fail, so the image is reloaded
  // even when the restored choices equal the previous ones.
  SorvexVehiclesSetSelection(kVehicleNone, rival, slot);
  SorvexVehiclesSync();
}
