// The title menu's fourth row, "VS MODE": the pad filter in front of the
// guest's title menu, the placement of the guest's title sprites and cursor
// so the row fits, and the row drawn over the frame in the guest's palette
// and brightness. The guest program is not changed; confirming the row only
// raises a request that the shell takes.
#include <cstring>

#include "game/features/rules.h"
#include "game/versus/sorvex_ui.h"
#include "game/versus/versus.h"
#include "runtime/common_rtl.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/cart.h"

namespace {

struct VsMenu {
  uint8_t available;
  uint8_t selected;
  uint8_t requested;
  uint16_t previous;
  SorvexNativeUi ui;
};
VsMenu s_menu;

constexpr uint16_t kUp = 0x010, kDown = 0x020, kConfirm = 0x109;  // B, Start, A

uint8_t cart_read(void*, uint32_t address) {
  if (!g_snes || !g_snes->cart) return 0;
  const uint8_t* p =
      cart_getRomPtr(g_snes->cart, static_cast<uint8_t>(address >> 16), static_cast<uint16_t>(address));
  return p ? *p : 0;
}

bool takes_input(const uint8_t* ram) { return ram[0x54] == 0 && ram[0x55] == 1 && ram[0xC3] == 0; }
bool visible(const uint8_t* ram) {
  return (ram[0x54] == 0 && (ram[0x55] == 1 || ram[0x55] == 2)) || (ram[0x54] == 1 && ram[0x55] == 0);
}

// 20 lines per row; the variant 15 title starts its rows from the records flag.
int row_shift(const uint8_t* ram) {
  if (ram[0xF2] != 15) return 0;
  const SorvexRuleProfile* rules = SorvexGameplaySettingsCurrent();
  return 20 * (rules && rules->always_records ? 1 : 0);
}
uint32_t last_guest_row(const uint8_t* ram) {
  if (ram[0xF2] != 15) return 2;
  const SorvexRuleProfile* rules = SorvexGameplaySettingsCurrent();
  return (rules && rules->always_records ? 1 : 0) + 1;
}

void cursor(uint8_t* ram, int y) {
  ram[0x02CD] = static_cast<uint8_t>(y);
  ram[0x02D1] = static_cast<uint8_t>(y + 8);
}

// Variant 15 puts its last row R lines lower than the plain title's.
int vs_row_y(const uint8_t* ram) { return ram[0xF2] == 15 ? 144 + row_shift(ram) : 164; }
int last_row_y(const uint8_t* ram) { return ram[0xF2] == 15 ? 124 + row_shift(ram) : 144; }

}  // namespace

int SorvexVsMenuConfigure(bool available) {
  s_menu.requested = 0;
  s_menu.selected = 0;
  s_menu.previous = 0;
  s_menu.available = available ? 1 : 0;
  if (!available) return 0;
  memset(&s_menu.ui, 0, sizeof s_menu.ui);
  return SorvexNativeUiInit(&s_menu.ui, SorvexRomReader{&cart_read, nullptr, 0});
}

uint16_t SorvexVsMenuInput(uint16_t pad, uint8_t* ram) {
  const uint16_t pressed = pad & ~s_menu.previous;
  s_menu.previous = pad;
  if (!s_menu.available || !ram || !takes_input(ram)) {
    s_menu.selected = 0;
    return pad;
  }
  if (!s_menu.selected) {
    if ((pressed & kDown) && ram[0x5A] == last_guest_row(ram)) {
      s_menu.selected = 1;
      cursor(ram, vs_row_y(ram));
      return 0;
    }
    return pad;
  }
  if (pressed & kUp) {
    s_menu.selected = 0;
    cursor(ram, last_row_y(ram));
  } else if (pressed & kConfirm) {
    s_menu.selected = 0;
    s_menu.requested = 1;
    ram[0x5A] = 0;
    ram[0x69] = ram[0x6A] = 0;
    memset(ram + 0x65, 0, 4);
    cursor(ram, 104);
  }
  return 0;
}

void SorvexVsMenuTick(uint8_t* ram) {
  if (!s_menu.available || !ram || !visible(ram)) return;
  for (int i = 0; i < 13; i++) {
    uint8_t* record = ram + 0x0261 + 4 * i;
    record[0] = static_cast<uint8_t>(i < 5 ? 104 : i < 9 ? 124 : 144);
    if (s_menu.selected) record[2] = static_cast<uint8_t>((record[2] & 0xF1) | 2);
  }
  cursor(ram, s_menu.selected ? vs_row_y(ram) : 20 * ram[0x5A] + 104);
}

void SorvexVsMenuDraw(SorvexUiTarget* target, int left_extension, const uint8_t* ram) {
  if (!s_menu.available || !target || !ram || !visible(ram) || !g_snes || !g_snes->ppu) return;
  const Ppu* ppu = g_snes->ppu;
  const uint32_t brightness = ppu->inidisp & 0x0F;
  if ((ppu->inidisp & 0x80) || brightness == 0) return;
  for (uint32_t i = 0; i < 32; i++) {
    const uint16_t bgr = ppu->cgram[144 + i];
    uint32_t argb = 0xFF000000u;
    for (int shift = 0; shift < 15; shift += 5) {
      const uint32_t c = (bgr >> shift) & 31, wide = (c << 3 | c >> 2) * brightness / 15;
      argb |= wide << (shift == 0 ? 16 : shift == 5 ? 8 : 0);
    }
    s_menu.ui.extra_palettes[i / 16][i % 16] = argb;
  }
  const bool lit = s_menu.selected && (ram[0x51] & 4);
  SorvexUiTitleText(&s_menu.ui, *target, left_extension + 84, vs_row_y(ram), "VS MODE", lit ? 1 : 0);
}

bool SorvexVsMenuPending() { return s_menu.requested != 0; }

bool SorvexVsMenuRequested() {
  const bool was = s_menu.requested != 0;
  s_menu.requested = 0;
  return was;
}

bool SorvexVsMenuSelected() { return s_menu.selected != 0; }

void SorvexVsMenuRestore(int selected) {
  s_menu.requested = 0;
  s_menu.previous = 0;
  s_menu.selected = s_menu.available && selected ? 1 : 0;
}

void SorvexVsMenuRestoreInput(uint16_t pad) { s_menu.previous = pad & 0x0FFF; }

// Test seam: raise the request as a confirm would.
void SorvexVsMenuRequestForTest() { s_menu.requested = 1; }
