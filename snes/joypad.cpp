// Controller ports: slot assignment behind the multitaps, latching, the
// serial streams, the automatic read and the state block. Register routing
// lives in the machine (snes.cpp); the pad words come from the frame driver.
#include "snes/joypad.h"

#include <cstring>

#include "base/saveload.h"
#include "snes/snes.h"

// Turns pad words into what a program reads from the controller ports, either bit by bit or as
// finished words. A latch copies the pads into g_jp.latched and rewinds the four stream positions;
// serial reads then shift bits out of that copy, while the automatic read reverses it into
// autoResult. With a multitap on either port the words come from joypad_set_pad, otherwise the
// latch takes them from pad1State and pad2State. The select bits stored by joypad_write_iobit
// decide which pad pair a multitap port serves, so they must be set before the read that depends
// on them.
JoypadState g_jp;

static bool any_tap() { return g_jp.multitap[0] || g_jp.multitap[1]; }

int joypad_player_count() { return 2 + 3 * g_jp.multitap[0] + 3 * g_jp.multitap[1]; }

static void mark_default_connected() {
  const int n = joypad_player_count();
  // Only switches slots on: after a multitap is removed, the higher slots keep the flag they had.
  for (int i = 0; i < n; i++) g_jp.connected[i] = 1;
}

void joypad_reset_state() {
  const uint8_t tap0 = g_jp.multitap[0], tap1 = g_jp.multitap[1];
  memset(&g_jp, 0, sizeof g_jp);
  g_jp.multitap[0] = tap0;
  g_jp.multitap[1] = tap1;
  // Has to follow the restored multitap bytes, since they decide whether 2, 5 or 8 slots are
  // marked.
  mark_default_connected();
}

void joypad_set_pad(int slot, uint16_t word) {
  if (slot >= 0 && slot < 8) g_jp.pads[slot] = word & 0x0FFF;
}
uint16_t joypad_get_pad(int slot) { return slot >= 0 && slot < 8 ? g_jp.pads[slot] : 0; }

void joypad_set_connected(int slot, bool connected) {
  if (slot >= 0 && slot < 8) g_jp.connected[slot] = connected ? 1 : 0;
}
bool joypad_get_connected(int slot) { return slot >= 0 && slot < 8 && g_jp.connected[slot]; }

void joypad_set_multitap(int port, bool on) {
  if (port < 0 || port > 1) return;
  const uint8_t v = on ? 1 : 0;
  // Repeating the current setting must not reach mark_default_connected, which would undo slots
  // marked absent through joypad_set_connected.
  if (g_jp.multitap[port] == v) return;
  g_jp.multitap[port] = v;
  mark_default_connected();
}
bool joypad_get_multitap(int port) { return port >= 0 && port <= 1 && g_jp.multitap[port]; }

// First slot of a port's select-high pair (or its only slot).
static int port_first_slot(int port) {
  if (port == 0) return 0;
  return g_jp.multitap[0] ? 4 : 1;
}

// Slots on data lines 1 and 2 of a multitap port for its current select level.
static void tap_slots(int port, int* first, int* second, int* stream) {
  const uint8_t select = port == 0 ? g_jp.ioBit6 : g_jp.ioBit7;
  // With both multitaps on, port index 1 and a low select bit give base 4 + 2 = 6: slots 6 and 7
  // on stream 3.
  const int base = port_first_slot(port) + (select ? 0 : 2);
  *first = base;
  *second = base + 1;
  *stream = port * 2 + (select ? 0 : 1);
}

static void joypad_latch(Snes* snes) {
  if (!any_tap()) {
    g_jp.pads[0] = snes->pad1State & 0x0FFF;
    g_jp.pads[1] = snes->pad2State & 0x0FFF;
  }
  memcpy(g_jp.latched, g_jp.pads, sizeof g_jp.latched);
  memset(g_jp.serialPos, 0, sizeof g_jp.serialPos);
  snes->joyLatched1 = g_jp.latched[0];
  snes->joyLatched2 = g_jp.latched[1];
}

void joypad_write_strobe(Snes* snes, uint8_t value) {
  if (!snes) return;
  // Latches on a write with bit 0 set and again on the write that drops it, so serial reads return
  // the pads as of the falling strobe. A 0 written while the strobe is already low changes
  // nothing.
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

static void count_read(Snes* snes, int port) {
  uint8_t& count = port == 0 ? snes->joyReadCount1 : snes->joyReadCount2;
  if (count < 16) count++;
}

static void advance(uint8_t& pos) {
  // Stops at 255, because wrapping to 0 would send the latched word again.
  if (pos < 255) pos++;
}

uint8_t joypad_read_port(Snes* snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  uint8_t out;
  if (!g_jp.multitap[port]) {
    const int slot = port_first_slot(port);
    // With the strobe high the stream stays at its first bit: the live bit 0 is returned, and
    // neither the position nor the read count moves.
    if (snes->joyStrobe) {
      const uint16_t live = any_tap() ? g_jp.pads[slot] : (port == 0 ? snes->pad1State : snes->pad2State);
      return live & 1;
    }
    uint8_t& pos = g_jp.serialPos[port * 2];
    out = pos < 16 ? (g_jp.latched[slot] >> pos) & 1 : 1;
    advance(pos);
  } else {
    if (snes->joyStrobe) return 2;
    int first, second, stream;
    tap_slots(port, &first, &second, &stream);
    uint8_t& pos = g_jp.serialPos[stream];
    if (pos < 16) {
      // Pad words hold 12 bits, so positions 12 to 15 read 0 on both lines.
      out = static_cast<uint8_t>(((g_jp.latched[first] >> pos) & 1) | ((g_jp.latched[second] >> pos) & 1) << 1);
    } else if (pos == 16) {
      out = static_cast<uint8_t>((g_jp.connected[first] ? 1 : 0) | (g_jp.connected[second] ? 2 : 0));
    } else {
      out = 3;
    }
    advance(pos);
  }
  count_read(snes, port);
  return out;
}

uint8_t joypad_read_serial(Snes* snes, int port) {
  if (snes && port >= 0 && port <= 1 && g_jp.multitap[port] && snes->joyStrobe) return 0;
  return joypad_read_port(snes, port) & 1;
}

uint32_t joypad_auto_read_word(uint32_t word) {
  uint32_t r = 0;
  // Bit 0 moves to bit 15, so a pad word of 0x0001 becomes 0x8000: the odd register reads 0x80 and
  // the even one 0.
  for (int i = 0; i < 16; i++) r |= ((word >> i) & 1) << (15 - i);
  return (word & 0xFFFF0000u) | r;
}

uint8_t joypad_auto_read_reg(uint32_t word, uint16_t address) {
  const uint32_t r = joypad_auto_read_word(word);
  return static_cast<uint8_t>((address & 1) ? (r >> 8) & 0xFF : r & 0xFF);
}

static uint16_t reversed(int slot) { return static_cast<uint16_t>(joypad_auto_read_word(g_jp.latched[slot])); }

void joypad_auto_read(Snes* snes) {
  if (!snes) return;
  joypad_latch(snes);
  if (g_jp.multitap[0]) {
    int first, second, stream;
    tap_slots(0, &first, &second, &stream);
    g_jp.autoResult[0] = reversed(first);
    g_jp.autoResult[2] = reversed(second);
    // The selected pair counts as fully shifted out, so its next serial read returns the connected
    // flags. The other pair's stream stays at 0 from the latch.
    g_jp.serialPos[stream] = 16;
  } else {
    g_jp.autoResult[0] = reversed(0);
    g_jp.autoResult[2] = 0;
    g_jp.serialPos[0] = 16;
  }
  if (g_jp.multitap[1]) {
    int first, second, stream;
    tap_slots(1, &first, &second, &stream);
    g_jp.autoResult[1] = reversed(first);
    g_jp.autoResult[3] = reversed(second);
    g_jp.serialPos[stream] = 16;
  } else {
    g_jp.autoResult[1] = reversed(port_first_slot(1));
    g_jp.autoResult[3] = 0;
    g_jp.serialPos[2] = 16;
  }
  snes->joyReadCount1 = snes->joyReadCount2 = 16;
  g_jp.autoValid = 1;
}

uint8_t joypad_auto_read_reg_addr(Snes* snes, uint16_t address) {
  if (!snes || address < 0x4218 || address > 0x421F) return 0;
  const int pair = (address - 0x4218) / 2;
  uint16_t word = 0;
  // With a multitap the results stay as the last automatic read left them; without one the word is
  // computed from the current pad state at each access.
  if (any_tap()) {
    if (g_jp.autoValid) word = g_jp.autoResult[pair];
  } else if (pair == 0) {
    word = static_cast<uint16_t>(joypad_auto_read_word(snes->pad1State));
  } else if (pair == 1) {
    word = static_cast<uint16_t>(joypad_auto_read_word(snes->pad2State));
  }
  return static_cast<uint8_t>((address & 1) ? word >> 8 : word & 0xFF);
}

void joypad_saveload(SaveLoadHandler* h) {
  if (h) saveload_bytes(h, &g_jp, sizeof g_jp);
}

const void* joypad_state_blob(size_t* size_out) {
  if (size_out) *size_out = sizeof g_jp;
  // Points at the live state, not a copy, so its bytes change with the next latch or read.
  return &g_jp;
}
