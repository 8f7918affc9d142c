// Course hooks: the pre-opcode callbacks that feed the guest an imported
// course in place of the cartridge's own (course load, Mode 7 graphics,
// palettes, sky, names, terrain, checkpoints, shortcuts, cup-size compares),
// the custom title artwork hook, and the swap of a course's intro glyphs into
// VRAM around the drawing of a frame. VRAM is written through one helper that
// the HD capture and the widescreen shadow both see.
#pragma once
#include <cstddef>
#include <cstdint>

struct CpuState;
struct Ppu;

// The hooked guest addresses, in the order they are installed.
constexpr uint32_t kCourseHookPcs[26] = {
    0x009F08, 0x009F1B, 0x009F28, 0x009F4C, 0x00A0B0, 0x00A10D, 0x00A11D, 0x00A127, 0x00A4AB,
    0x00A4D1, 0x00A51F, 0x008895, 0x00ABD3, 0x00D609, 0x00A30D, 0x008E36, 0x009C9A, 0x00EB90,
    0x00DA04, 0x0088D3, 0x008BB4, 0x00CBA5, 0x009A6B, 0x00B4A9, 0x00C1CF, 0x00F7E6};
constexpr uint32_t kCourseHookSatellitePcs[4] = {0x00ABCB, 0x1EA7FA, 0x1EBA88, 0x1EBBF7};
constexpr uint32_t kTitleHookPc = 0x0380F5;
constexpr uint32_t kRomTileTable = 0x78000;

void course_hook(CpuState* cpu, uint32_t pc24);
void title_hook(CpuState* cpu, uint32_t pc24);
// SEP #$30 as the guest leaves it: P and the flag bytes, high bytes of X and Y cleared.
void width8(CpuState* cpu);

// One VRAM word as a guest write leaves it: counted as a change for the HD
// capture and shown to the widescreen shadow.
void tracks_vram_put(Ppu* ppu, uint16_t word, uint16_t value);
// A 2-bit tile of 16 bytes stored as a 4-bit tile at word w (planes 2, 3 empty).
void tracks_vram_expanded_tile(Ppu* ppu, uint16_t w, const uint8_t* src16);
// The stock 2-bit tile t from the ROM tile table, or null when no run holds it.
const uint8_t* tracks_rom_tile(const uint8_t* rom, size_t size, uint32_t t);
