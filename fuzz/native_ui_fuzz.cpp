// Fuzzes the native HUD atlas decoder and the drawing over it: the ROM is
// the player's own file, so any bytes must decode without reading outside
// the reader or writing outside the record. The input is the ROM: byte 0
// gives the reader flags, the rest is laid over the whole 16 MiB bus space
// (repeating), so the run list, sprite layouts, texts and background stream
// all read fuzzer bytes. Every element is then drawn onto a small target.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_ship.h"
#include "game/versus/sorvex_ui.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;
};

uint8_t fuzz_read(void* user, uint32_t address) {
  const Bytes* b = static_cast<const Bytes*>(user);
  return b->size ? b->data[(address * 2654435761u >> 7) % b->size] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Bytes bytes{data + 1, size - 1};
  const SorvexRomReader reader{fuzz_read, &bytes, data[0]};
  SorvexNativeUi* ui = static_cast<SorvexNativeUi*>(malloc(sizeof(SorvexNativeUi)));
  if (!SorvexNativeUiInit(ui, reader)) __builtin_trap();
  SorvexNativeUiLoadMachines(ui, reader);
  for (uint32_t p = 0; p < 10; p++)
    if (ui->layout_counts[p] > 64) __builtin_trap();
  // An exact-size heap target so that any write past it is caught.
  const int32_t w = 96, h = 80;
  uint32_t* pixels = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * w * h));
  memset(pixels, 0, sizeof(uint32_t) * w * h);
  const SorvexUiTarget t{pixels, w, h, 1 + data[0] % 3};
  SorvexMachineState state;
  memcpy(&state, data + (size > sizeof state ? size - sizeof state : 0),
         size > sizeof state ? sizeof state : 0);
  state.machine = static_cast<uint8_t>(state.machine % 13);
  SorvexUiText(ui, t, -4, -4, "ABC 0123'\".-:", 0, 1);
  SorvexUiText(ui, t, 40, 60, "XYZ 789", 1, 2);
  SorvexUiFrame(ui, t, -8, 10, 200, 90);
  SorvexUiMachine(ui, t, 80, 70, data[0] % 12, 1);
  SorvexUiMenuMachine(ui, t, -20, -10, data[0] % 12, 0);
  SorvexUiRearWarning(ui, t, data[0], 1000, 3);
  SorvexUiPit(ui, t, 0, &state);
  SorvexUiExplosion(ui, t, 40, 40, data[0] % 9, data[0]);
  SorvexUiCrashOut(ui, t, 60);
  SorvexUiLapNotice(ui, t, 1 + data[0] % 4, data[0], true);
  SorvexUiSpark(ui, t, 50, 50, data[0] % 9, data[0]);
  SorvexUiContact(ui, t, 50, 50, data[0] % 9, data[0]);
  SorvexUiExhaust(ui, t, 50, 70, &state);
  SorvexUiPlayerTag(ui, t, 0, 0, data[0] % 9, 1);
  SorvexUiRaceClock(ui, t, 0, 64, "1'23\"45-");
  SorvexUiRaceInstruments(ui, t, 0, 40, state.energy, state.speed % 1000, state.status);
  SorvexUiBoosts(ui, t, 0, 70, data[0] % 4, data[0] & 1);
  SorvexUiTitleText(ui, t, 0, 20, "GRAND PRIX VS", data[0] % 4);
  SorvexUiMachineSelectScroll(ui, t, data[0] % 12, data[0], 1, true, false, -1);
  SorvexMachineSprite* sprite = static_cast<SorvexMachineSprite*>(malloc(sizeof(SorvexMachineSprite)));
  SorvexShipMenu(sprite, data[0] % 12, data[0], reader);
  SorvexShipBuild(sprite, &state, &state, reader);
  free(sprite);
  free(pixels);
  free(ui);
  return 0;
}
