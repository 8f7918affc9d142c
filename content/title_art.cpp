// Title-screen catalog (see title_art.h): 32 registry entries, the prepared
// artwork and its digest, all in static storage.
#include "content/title_art.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/content_internal.h"
#include "content/import/patch.h"
#include "base/sha256.h"
#include "platform/files.h"

namespace {

// Two flows share g_title. SorvexTitleCatalogInit resets the registry and passes list lines to
// SorvexTitleRegister, and the find and choice calls search the result. SorvexTitlePrepare
// separately fills the artwork buffer, hashes it and raises the active flag, which SorvexTitleHash
// and SorvexTitleLoad require before they hand anything out.
const char kScreensFile[] = "assets/track-packs/presentation/screens.txt";
constexpr size_t kReadMax = 65536;
// Equals the end of the palette slice: 0x7C2E0 is 508,640, plus 128 bytes. The tile slice ends
// earlier, so this one bound covers both copies.
constexpr size_t kImageMin = 508768;
constexpr size_t kTilesOffset = 0x66C00, kPaletteOffset = 0x7C2E0;
constexpr size_t kTileBytes = 5120, kPaletteBytes = 128;

// vram_word counts 16-bit words, while offset and bytes count bytes in the artwork. The sixteen
// rows below add up to 5,120 bytes, the whole tile part.
struct Transfer {
  uint16_t vram_word;
  uint16_t offset;
  uint16_t bytes;
};

// Video memory layout of the title tiles: rows are stored last to first.
const Transfer kTransfers[16] = {
    {0x4000, 0, 384},    {0x4100, 512, 384},  {0x4200, 1024, 384}, {0x4300, 1536, 384},
    {0x4400, 2048, 384}, {0x4500, 2560, 384}, {0x4600, 384, 128},  {0x4700, 896, 128},
    {0x4640, 1408, 128}, {0x4740, 1920, 128}, {0x4680, 2432, 128}, {0x4780, 2944, 128},
    {0x5200, 3072, 1344}, {0x5500, 4608, 320}, {0x5060, 4416, 192}, {0x5160, 4928, 192},
};

// active alone decides whether graphics and identity may be used; their old bytes stay in place
// when it is cleared.
struct TitleState {
  SorvexTitleScreen screens[SORVEX_TITLE_MAX];
  uint32_t count;
  uint8_t graphics[SORVEX_TITLE_ART_BYTES];
  uint8_t identity[32];
  bool active;
};

// Starts with "original" registered, so lookups work even before SorvexTitleCatalogInit runs.
TitleState g_title = {{{"original", "Original", "", 0}}, 1, {}, {}, false};

bool title_id_ok(const char* id) {
  size_t n = strlen(id);
  // 47 characters plus the terminator fill the 48-byte id field.
  if (n < 1 || n > 47) return false;
  for (size_t i = 0; i < n; i++)
    if (!strchr("abcdefghijklmnopqrstuvwxyz0123456789-", id[i])) return false;
  return true;
}

// One "id|name|flag" line of the title list.
void title_read_line(char* line) {
  // Only the first two bars split the line; a third stays in the flag text, which then matches
  // neither word and is reported.
  char* bar1 = strchr(line, '|');
  char* bar2 = bar1 ? strchr(bar1 + 1, '|') : nullptr;
  if (bar1 && bar2) {
    *bar1 = *bar2 = 0;
    const char *id = line, *name = bar1 + 1, *flag = bar2 + 1;
    // Visible entries are accepted without a message but not registered.
    if (!strcmp(flag, "visible")) return;
    char path[1024];
    snprintf(path, sizeof path, "assets/track-packs/presentation/%s.ips", id);
    const size_t name_len = strlen(name);
    // The id check runs before registration and admits neither slash nor dot, so the path built
    // from it stays in the presentation folder. A duplicate id or a full registry also ends in the
    // message below.
    if (title_id_ok(id) && name_len >= 1 && name_len <= 95 && !strcmp(flag, "hidden") &&
        SorvexTitleRegister(id, name, path, 1))
      return;
  }
  fprintf(stderr, "[title-screen] Invalid artwork registry entry\n");
}

}  // namespace

void SorvexTitleCatalogInit() {
  memset(g_title.screens, 0, sizeof g_title.screens);
  snprintf(g_title.screens[0].id, sizeof g_title.screens[0].id, "%s", "original");
  snprintf(g_title.screens[0].name, sizeof g_title.screens[0].name, "%s", "Original");
  g_title.count = 1;
  FILE* f = platform_file_open_regular_note(kScreensFile, "packs");
  // Without the list file the registry simply holds "original".
  if (!f) return;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0] || line[0] == '#') continue;
    title_read_line(line);
  }
  fclose(f);
}

bool SorvexTitleRegister(const char* id, const char* name, const char* path, int hidden) {
  // These limits match the field sizes, so the snprintf calls below never truncate.
  if (!id || !name || !path || strlen(id) >= 48 || strlen(name) >= 96 || strlen(path) >= 1024) return false;
  if (g_title.count >= SORVEX_TITLE_MAX || SorvexTitleFind(id)) return false;
  SorvexTitleScreen& s = g_title.screens[g_title.count++];
  memset(&s, 0, sizeof s);
  snprintf(s.id, sizeof s.id, "%s", id);
  snprintf(s.name, sizeof s.name, "%s", name);
  snprintf(s.path, sizeof s.path, "%s", path);
  s.hidden = hidden ? 1 : 0;
  return true;
}

const SorvexTitleScreen* SorvexTitleFind(const char* id) {
  if (!id) return nullptr;
  // Only the first count entries are live. The pointer returned leads into static storage, which
  // SorvexTitleCatalogInit rewrites.
  for (uint32_t i = 0; i < g_title.count; i++)
    if (!strcmp(g_title.screens[i].id, id)) return &g_title.screens[i];
  return nullptr;
}

const SorvexTitleScreen* SorvexTitleChoice(uint32_t n) {
  // Hidden entries don't use up n, so choice numbers run without gaps.
  for (uint32_t i = 0; i < g_title.count; i++)
    if (!g_title.screens[i].hidden && n-- == 0) return &g_title.screens[i];
  return nullptr;
}

uint32_t SorvexTitleChoiceCount() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < g_title.count; i++) n += g_title.screens[i].hidden ? 0 : 1;
  return n;
}

bool SorvexTitlePrepare(const uint8_t* rom, size_t rom_len, const char* path, char* msg, size_t msg_size) {
  // Cleared before anything can fail, so each error return leaves no artwork active.
  g_title.active = false;
  FILE* f = path ? platform_file_open_regular_note(path, "packs") : nullptr;
  if (!f) return cp_fail(msg, msg_size, "Missing title artwork patch");
  uint8_t* bytes = static_cast<uint8_t*>(malloc(kReadMax));
  const size_t n = bytes ? fread(bytes, 1, kReadMax, f) : 0;
  // A full buffer can't be told from a longer file, so the largest accepted size is 65,535 bytes.
  const bool whole = bytes && n < kReadMax && feof(f) && !ferror(f);
  fclose(f);
  if (!whole) {
    free(bytes);
    return cp_fail(msg, msg_size, "Cannot read title artwork patch (64 KiB limit)");
  }
  // The raw form needs the exact length and the 9-byte header; 5,257 minus 9 leaves the 5,248
  // artwork bytes. Everything else is treated as a patch.
  if (n == SORVEX_TITLE_FILE_BYTES && !memcmp(bytes, "SVTITLE\x01\x00", 9)) {
    memcpy(g_title.graphics, bytes + 9, SORVEX_TITLE_ART_BYTES);
  } else {
    uint8_t* image = nullptr;
    size_t image_len = 0;
    const bool ok = cp_patch_apply(rom, rom_len, bytes, n, &image, &image_len, msg, msg_size);
    free(bytes);
    // Nulled so that the shared free after the branches does nothing on this path.
    bytes = nullptr;
    if (!ok) return false;
    if (image_len < kImageMin) {
      free(image);
      return cp_fail(msg, msg_size, "Incomplete title artwork");
    }
    memcpy(g_title.graphics, image + kTilesOffset, kTileBytes);
    memcpy(g_title.graphics + kTileBytes, image + kPaletteOffset, kPaletteBytes);
    free(image);
  }
  free(bytes);
  // The digest covers the extracted artwork alone, so a raw file and a patch that yield the same
  // bytes get the same digest.
  sha256_compute(g_title.graphics, sizeof g_title.graphics, g_title.identity);
  g_title.active = true;
  return true;
}

void SorvexTitleReset() { g_title.active = false; }

const uint8_t* SorvexTitleHash() { return g_title.active ? g_title.identity : nullptr; }

void SorvexTitleLoad(uint16_t* vram, uint8_t* palette) {
  if (!g_title.active || !vram || !palette) return;
  // The destinations don't overlap, so the row order has no effect on the result. Row 12, for
  // example, fills words 0x5200 to 0x549F from 1,344 bytes.
  for (int row = 15; row >= 0; row--) {
    const Transfer& t = kTransfers[row];
    for (unsigned k = 0; k < t.bytes / 2u; k++) {
      const uint8_t* p = g_title.graphics + t.offset + 2 * k;
      // Tile words are stored low byte first: 0x34, 0x12 becomes 0x1234.
      vram[t.vram_word + k] = (uint16_t)(p[0] | (p[1] << 8));
    }
  }
  memcpy(palette, g_title.graphics + kTileBytes, kPaletteBytes);
}

void SorvexTitleHashSet(const uint8_t* digest32) {
  // graphics is left as it was; only the flag and the digest change.
  g_title.active = digest32 != nullptr;
  if (digest32) memcpy(g_title.identity, digest32, 32);
}
