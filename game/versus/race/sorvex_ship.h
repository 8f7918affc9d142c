// Machine sprites of the versus panes: one 64 x 64 picture per machine and
// view, rebuilt from the ROM's part lists and tile graphics (projected
// machines, the own machine assembled from its sprite table, traffic
// machines from the graphics in work RAM, the turning menu machine), and the
// speed the speedometer shows. Pure functions of the states, the work RAM
// and the ROM read through the reader.
#pragma once
#include <cstdint>

#include "game/versus/race/sorvex_machine.h"

struct SorvexMachineState;
struct SorvexTrafficMachine;

struct SorvexMachineSprite {
  uint32_t pixels[64 * 64];  // 0xAARRGGBB, 0 transparent
  int32_t left;              // screen x - 32
  int32_t top;               // screen row - height - 48
  int32_t x;
  int32_t row;
  uint32_t size_step;
  uint32_t part_list;  // own machine: its group offset + 0x10000
  uint32_t frame;      // own machine: lean x 256 + pose
  uint8_t valid;
  uint8_t spare[3];
};
static_assert(sizeof(SorvexMachineSprite) == 4104 * 4);

int SorvexShipBuild(SorvexMachineSprite* sprite, const SorvexMachineState* viewer, const SorvexMachineState* drawn,
                    const SorvexRomReader& reader);
int SorvexShipBumper(SorvexMachineSprite* sprite, const SorvexMachineState* viewer,
                     const SorvexTrafficMachine* traffic, const uint8_t* wram, const SorvexRomReader& reader, bool lit);
int SorvexShipMenu(SorvexMachineSprite* sprite, uint32_t machine, uint32_t frame_counter,
                   const SorvexRomReader& reader);
uint32_t SorvexDisplaySpeed(uint16_t speed);
// Where tile 0..511 of the own machine's sprite name space lies in the ROM
// (4-bit, 32 bytes) for a table slot; 0 for a tile that is transparent.
uint32_t SorvexShipTileAddress(uint32_t tile, uint32_t slot);
