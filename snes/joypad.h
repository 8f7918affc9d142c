// Controller ports: serial reads of $4016/$4017 after a strobe, the automatic
// read into $4218-$421F and the $4201/$4213 I/O bits. INTERIM: two plain pads,
// no multitap yet; the record keeps its final layout.
#pragma once
#include <cstdint>

struct Snes;

struct JoypadState {
  uint16_t pads[8];
  uint8_t connected[8];
  uint8_t multitap[2];
  uint8_t ioBit6, ioBit7;
  uint16_t latched[8];
  uint8_t serialPos[4];
  uint16_t autoResult[4];
  uint8_t autoValid;
  uint8_t reserved;
};
static_assert(sizeof(JoypadState) == 58, "joypad block is 58 bytes");

extern JoypadState g_jp;

void joypad_reset_state();
void joypad_write_strobe(Snes* snes, uint8_t value);
void joypad_write_iobit(Snes* snes, uint8_t value);
uint8_t joypad_read_iobit();
uint8_t joypad_read_port(Snes* snes, int port);
uint8_t joypad_read_serial(Snes* snes, int port);
void joypad_auto_read(Snes* snes);
uint8_t joypad_auto_read_reg_addr(Snes* snes, uint16_t address);
uint32_t joypad_auto_read_word(uint32_t word);
