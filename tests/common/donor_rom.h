// A synthetic donor ROM for the course extraction: a small LoROM image
// holding two course slots in the table layout a ".layout" manifest
// describes, and that manifest's text. Tests change bytes through at().
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct DonorRom {
  std::vector<uint8_t> image;
  std::string layout;  // manifest text
  uint32_t tiles[2] = {}, paths[2] = {}, names[2] = {};
  uint32_t next = 0;  // image offset of the next free byte

  static uint32_t address(uint32_t offset) { return ((offset / 0x8000) << 16) | 0x8000 | (offset & 0x7FFF); }
  static uint32_t offset(uint32_t address) { return ((address >> 16) & 0x7F) * 0x8000 + (address & 0x7FFF); }
  uint8_t* at(uint32_t addr) { return image.data() + offset(addr); }

  // n bytes that do not cross a bank.
  uint32_t alloc(uint32_t n) {
    if ((next % 0x8000) + n > 0x8000) next = (next / 0x8000 + 1) * 0x8000;
    const uint32_t a = address(next);
    next += n;
    return a;
  }
  void put8(uint32_t a, uint32_t v) { at(a)[0] = (uint8_t)v; }
  void put16(uint32_t a, uint32_t v) {
    put8(a, v);
    put8(a + 1, v >> 8);
  }
  void put24(uint32_t a, uint32_t v) {
    put16(a, v);
    put8(a + 2, v >> 16);
  }
  // A pointer table of one 3-byte pointer per slot to n bytes of fill.
  uint32_t table(uint32_t n, uint8_t fill) {
    const uint32_t t = alloc(6);
    for (int s = 0; s < 2; s++) {
      const uint32_t d = alloc(n);
      memset(at(d), fill + s, n);
      put24(t + 3 * s, d);
    }
    return t;
  }
  void line(const char* key, uint32_t value) {
    char text[64];
    snprintf(text, sizeof text, "%s=%06x\n", key, value);
    layout += text;
  }

  // path_points: checkpoints in slot 0's single path record (1..255).
  explicit DonorRom(uint32_t path_points = 4) : image(0x40000, 0) {
    next = 0x100;
    layout = "# synthetic donor\nformat=sorvex-course-1\ncount=2\n";
    line("pools", table(9216, 0x10));
    line("palettes", table(224, 0x20));
    line("sky_graphics", table(8192, 0x30));
    line("sky_back", table(1792, 0x40));
    line("sky_front", table(1344, 0x50));
    line("terrain", table(1024, 0x60));
    const uint32_t minimaps = alloc(6);
    const uint32_t maps = alloc(20), settings = alloc(2), gradients = alloc(2), positions = alloc(8);
    const uint32_t opponents = alloc(6), graphics = alloc(6), path_table = alloc(6), name_table = alloc(6);
    const uint32_t shortcuts = alloc(6), cycles = alloc(4), list = alloc(6), music = alloc(2);
    for (uint32_t s = 0; s < 2; s++) {
      const uint32_t mini = alloc(512);
      memset(at(mini), 0x70 + s, 512);
      put24(minimaps + 3 * s, mini - 0x8000);
      // Map: 544 chunk units (all cells chunk 0, its rows at 0x7000), two rows.
      const uint32_t chunks = alloc(8704);
      for (int r = 0; r < 16; r++) put16(chunks + 512 + 2 * r, 0x7000);
      const uint32_t rows = alloc(32);
      // Slot 0's words carry low bit pairs; slot 1's are whole pool offsets.
      for (int k = 0; k < 16; k++) put8(rows + k, (uint8_t)(k & 1 ? 0 : s == 0 ? 4 * k + 2 : 4 * (k + 2)));
      put24(maps + 10 * s, chunks);
      put16(maps + 10 * s + 3, 544);
      put24(maps + 10 * s + 5, rows);
      put16(maps + 10 * s + 8, 2);
      put8(settings + s, 0x11 + s);
      put8(gradients + s, 0x21 + s);
      put24(positions + 4 * s, 0x030201);
      put8(positions + 4 * s + 3, 4);
      put24(opponents + 3 * s, 0x0C0B0A);
      tiles[s] = alloc(256 * 33);
      for (int t = 0; t < 256; t++) {
        put8(tiles[s] + 33 * t, 0x10 * (t % 8));
        for (int k = 0; k < 32; k++) put8(tiles[s] + 33 * t + 1 + k, (uint8_t)(t + k));
      }
      put24(graphics + 3 * s, tiles[s]);
      const uint32_t points = s == 0 ? path_points : 4;
      paths[s] = alloc(9 * 2 + 12 + 6 * 256);
      const uint32_t steps = paths[s] + 18;
      put8(paths[s], 1);
      put16(paths[s] + 1, steps & 0xFFFF);
      put8(paths[s] + 3, 0);
      put8(paths[s] + 4, points - 1);
      put16(paths[s] + 5, 100);
      put16(paths[s] + 7, 200);
      put8(paths[s] + 9, 0);
      for (int k = 0; k < 6; k++) {
        const uint32_t column = steps + 12 + 256 * k;
        put16(steps + 2 * k, column & 0xFFFF);
        for (uint32_t j = 0; j < 256; j++) put8(column + j, k == 0 ? 1 : k == 1 ? 0xFF : k == 2 ? (j == 2 ? 0x20 : 0) : k);
      }
      put24(path_table + 3 * s, paths[s]);
      names[s] = alloc(128);
      memcpy(at(names[s]), s == 0 ? "AB\0" : "CD\0", 3);
      put24(name_table + 3 * s, names[s]);
      const uint32_t cuts = alloc(17 + 2);
      put16(cuts, 0x0010);
      put8(cuts + 16, 0x99);
      put16(cuts + 17, 0xFFFF);
      put24(shortcuts + 3 * s, cuts);
      put8(music + s, 18);
    }
    // Palette cycles live in the bank of their table.
    put16(list, 32);
    put16(list + 2, 48);
    put16(list + 4, 0xFFFF);
    put16(cycles, list & 0xFFFF);
    put16(cycles + 2, list & 0xFFFF);
    line("maps", maps);
    line("settings", settings);
    line("gradients", gradients);
    line("map_positions", positions);
    line("opponents", opponents);
    line("graphics", graphics);
    line("paths", path_table);
    line("names", name_table);
    line("minimaps", minimaps);
    line("shortcuts", shortcuts);
    line("palette_cycles", cycles);
    line("music", music);
  }
};
