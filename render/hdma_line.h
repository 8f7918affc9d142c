// The game's own HDMA line stepper: advances one HDMA channel by one line,
// reading its table and data through a bus record's callbacks and writing the
// picture unit's registers through them, so the caller decides what memory a
// table may live in.
#pragma once
#include <cstdint>

// Bus record: read(context, 24-bit address, open bus) -> byte;
// write(context, B-bus register low byte, value). last_byte is the open-bus
// byte: every read stores its byte there and passes it to the next read.
struct SorvexHdmaBus {
  uint8_t (*read)(void* context, uint32_t address, uint8_t open_bus);
  void (*write)(void* context, uint8_t reg, uint8_t value);
  void* context;
  uintptr_t last_byte;
};

// One channel's walking state, built from the DMA unit's channel record.
struct SorvexHdmaChannel {
  uint16_t table_address;
  uint16_t indirect_address;
  uint8_t table_bank;
  uint8_t indirect_bank;
  uint8_t transfer_mode;  // 0-7
  uint8_t b_register;     // low byte of $21xx
  uint8_t line_counter;   // bit 7 repeat, bits 0-6 lines left (0 reads the next entry); decremented whole
  uint8_t indirect;
  uint8_t active;
};

// One line of one channel: an entry of 0 ends it; an inactive channel does nothing.
void SorvexHdmaLine(SorvexHdmaChannel* channel, SorvexHdmaBus* bus);
