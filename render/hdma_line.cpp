// HDMA line stepper (see hdma_line.h). Entry n (1..127) transfers on its first
// line and waits n - 1 more; $80 + n transfers on each of n lines. The repeat
// bit is part of the counter that each line decrements, so $80 transfers once
// and becomes $7F: 127 silent lines follow and the next entry loads on line 129.
#include "render/hdma_line.h"

#include "snes/dma.h"

static uint8_t bus_read(SorvexHdmaBus* bus, uint8_t bank, uint16_t address) {
  const uint8_t v = bus->read(bus->context, static_cast<uint32_t>(bank) << 16 | address,
                              static_cast<uint8_t>(bus->last_byte));
  bus->last_byte = v;
  return v;
}

static bool load_entry(SorvexHdmaChannel* c, SorvexHdmaBus* bus) {
  const uint8_t entry = bus_read(bus, c->table_bank, c->table_address++);
  if (entry == 0) {
    c->active = 0;
    return false;
  }
  c->line_counter = entry;
  if (c->indirect) {
    const uint8_t lo = bus_read(bus, c->table_bank, c->table_address++);
    const uint8_t hi = bus_read(bus, c->table_bank, c->table_address++);
    c->indirect_address = static_cast<uint16_t>(lo | hi << 8);
  }
  return true;
}

void SorvexHdmaLine(SorvexHdmaChannel* c, SorvexHdmaBus* bus) {
  if (!c || !bus || !c->active || !bus->read || !bus->write) return;
  bool transfer;
  if ((c->line_counter & 0x7F) == 0) {
    if (!load_entry(c, bus)) return;
    transfer = true;
  } else {
    transfer = (c->line_counter & 0x80) != 0;
  }
  if (transfer) {
    const int pattern = c->transfer_mode & 7;
    for (int i = 0; i < kDmaUnitBytes[pattern]; i++) {
      const uint8_t v = c->indirect ? bus_read(bus, c->indirect_bank, c->indirect_address++)
                                    : bus_read(bus, c->table_bank, c->table_address++);
      bus->write(bus->context, static_cast<uint8_t>(c->b_register + kDmaBOffsets[pattern][i]), v);
    }
  }
  c->line_counter--;
}
