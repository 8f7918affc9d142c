// INTERIM controller ports: the paths of two pads without multitaps. The
// multitap streams and the remaining accessors come with the full unit.
#include "snes/joypad.h"

#include <cstring>

#include "snes/snes.h"

JoypadState g_jp;

void joypad_reset_state() {
  const uint8_t tap0 = g_jp.multitap[0], tap1 = g_jp.multitap[1];
  memset(&g_jp, 0, sizeof g_jp);
  g_jp.multitap[0] = tap0;
  g_jp.multitap[1] = tap1;
  g_jp.connected[0] = g_jp.connected[1] = 1;
}

static void joypad_latch(Snes* snes) {
  g_jp.pads[0] = snes->pad1State & 0x0FFF;
  g_jp.pads[1] = snes->pad2State & 0x0FFF;
  memcpy(g_jp.latched, g_jp.pads, sizeof g_jp.latched);
  memset(g_jp.serialPos, 0, sizeof g_jp.serialPos);
  snes->joyLatched1 = g_jp.latched[0];
  snes->joyLatched2 = g_jp.latched[1];
}

void joypad_write_strobe(Snes* snes, uint8_t value) {
  if (!snes) return;
  if ((value & 1) || snes->joyStrobe) {
    joypad_latch(snes);
    snes->joyReadCount1 = snes->joyReadCount2 = 0;
  }
  snes->joyStrobe = value & 1;
}

void joypad_write_iobit(Snes*, uint8_t value) {
  g_jp.ioBit7 = (value >> 7) & 1;
  g_jp.ioBit6 = (value >> 6) & 1;
}

uint8_t joypad_read_iobit() { return static_cast<uint8_t>(g_jp.ioBit7 << 7 | g_jp.ioBit6 << 6); }

uint8_t joypad_read_port(Snes* snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  const uint16_t live = port == 0 ? snes->pad1State : snes->pad2State;
  if (snes->joyStrobe) return live & 1;
  uint8_t& pos = g_jp.serialPos[port * 2];
  uint8_t bit = 1;
  if (pos < 16) bit = (g_jp.latched[port] >> pos) & 1;
  if (pos < 255) pos++;
  uint8_t& count = port == 0 ? snes->joyReadCount1 : snes->joyReadCount2;
  if (count < 16) count++;
  return bit;
}

uint8_t joypad_read_serial(Snes* snes, int port) { return joypad_read_port(snes, port) & 1; }

uint32_t joypad_auto_read_word(uint32_t word) {
  uint32_t r = 0;
  for (int i = 0; i < 16; i++) r |= ((word >> i) & 1) << (15 - i);
  return (word & 0xFFFF0000u) | r;
}

void joypad_auto_read(Snes* snes) {
  if (!snes) return;
  joypad_latch(snes);
  g_jp.autoResult[0] = static_cast<uint16_t>(joypad_auto_read_word(g_jp.latched[0]));
  g_jp.autoResult[1] = static_cast<uint16_t>(joypad_auto_read_word(g_jp.latched[1]));
  g_jp.autoResult[2] = g_jp.autoResult[3] = 0;
  g_jp.serialPos[0] = g_jp.serialPos[2] = 16;
  snes->joyReadCount1 = snes->joyReadCount2 = 16;
  g_jp.autoValid = 1;
}

uint8_t joypad_auto_read_reg_addr(Snes* snes, uint16_t address) {
  if (!snes || address < 0x4218 || address > 0x421F) return 0;
  const int pair = (address - 0x4218) / 2;
  uint16_t word = 0;
  if (pair == 0) word = static_cast<uint16_t>(joypad_auto_read_word(snes->pad1State));
  if (pair == 1) word = static_cast<uint16_t>(joypad_auto_read_word(snes->pad2State));
  return (address & 1) ? word >> 8 : word & 0xFF;
}
