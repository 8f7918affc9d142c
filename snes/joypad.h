// Controller ports: up to eight pad slots behind optional four-player
// multitaps on either port, the serial reads of $4016/$4017 after a strobe,
// the automatic read at vertical blank into $4218-$421F and the $4201/$4213
// I/O bits that select a multitap's pad pair. Owns g_jp (also the joypad
// block of the state stream, byte for byte); the runtime supplies the pad
// words each frame and chooses the multitap setting.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct Snes;
struct SaveLoadHandler;

struct JoypadState {
  uint16_t pads[8];       // slots 0-7 as supplied (12 bits)
  uint8_t connected[8];   // 1 = a pad is present in the slot
  uint8_t multitap[2];    // per port, 1 = multitap attached
  uint8_t ioBit6, ioBit7; // last $4201 bits 6 (port 1 select) and 7 (port 2 select)
  uint16_t latched[8];    // words latched at the last strobe or automatic read
  uint8_t serialPos[4];   // port 1 select high/low, port 2 select high/low
  uint16_t autoResult[4]; // $4218/9, $421A/B, $421C/D, $421E/F
  uint8_t autoValid;
  uint8_t reserved;
};
static_assert(sizeof(JoypadState) == 58, "joypad block is 58 bytes");
static_assert(offsetof(JoypadState, latched) == 28 && offsetof(JoypadState, autoResult) == 48);
static_assert(std::is_trivially_copyable_v<JoypadState>);

extern JoypadState g_jp;

void joypad_reset_state();
int joypad_player_count();
void joypad_set_pad(int slot, uint16_t word);
uint16_t joypad_get_pad(int slot);
void joypad_set_connected(int slot, bool connected);
bool joypad_get_connected(int slot);
void joypad_set_multitap(int port, bool on);
bool joypad_get_multitap(int port);

void joypad_write_strobe(Snes* snes, uint8_t value);
void joypad_write_iobit(Snes* snes, uint8_t value);
uint8_t joypad_read_iobit();
// $4016 (port 0) or $4017 (port 1): only bits 0 and 1 can be set.
uint8_t joypad_read_port(Snes* snes, int port);
// Data line 1 only; a multitap port with the strobe high answers 0.
uint8_t joypad_read_serial(Snes* snes, int port);
void joypad_auto_read(Snes* snes);
uint8_t joypad_auto_read_reg_addr(Snes* snes, uint16_t address);
// Low 16 bits reversed (bit i to bit 15 - i), upper bits kept.
uint32_t joypad_auto_read_word(uint32_t word);
uint8_t joypad_auto_read_reg(uint32_t word, uint16_t address);

void joypad_saveload(SaveLoadHandler* h);
const void* joypad_state_blob(size_t* size_out);
