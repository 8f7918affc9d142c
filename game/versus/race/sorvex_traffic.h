// Traffic machines of the native versus race: up to four computer-driven
// machines whose behaviour is the cartridge's own racer routines, run in a
// private 65816 interpreter over a private bus on an 8 KiB copy of the
// guest's low work RAM. The native side spawns them ahead of the players,
// removes the lost ones, swaps in the native altitude step for imported
// courses, resolves player contacts and describes them for drawing. The
// record lives inside the versus world and travels in its save image.
#pragma once
#include <cstdint>

#include "game/versus/race/sorvex_actor.h"

constexpr uint32_t kSorvexTrafficMachines = 4;
constexpr uint32_t kSorvexTrafficLowRam = 0x2000;

struct SorvexTraffic {
  uint8_t live[kSorvexTrafficLowRam];      // guest $0000-$1FFF as the routines left it
  uint8_t pristine[kSorvexTrafficLowRam];  // the same 8 KiB as enabled
  uint8_t enabled;                         // 0/1
  uint8_t active;                          // bit t: machine t runs
  uint8_t contact[16];                     // 4 p + t: contact state 0-2 of player p and machine t
};
static_assert(sizeof(SorvexTraffic) == 16402);

// One machine as the world draws and collides it.
struct SorvexTrafficMachine {
  SorvexMachineState state;
  uint8_t present;
  uint8_t explosive;
};
static_assert(sizeof(SorvexTrafficMachine) == 138);

// The private bus of one routine call.
struct SorvexTrafficBus {
  uint8_t* live;  // 8 KiB low work RAM
  uint8_t* image;  // the world's 128 KiB work-RAM image
  SorvexRomReader reader;
  uint8_t multiplicand;
  uint16_t dividend;
  uint16_t product;  // or remainder
  uint16_t quotient;
  uint8_t fault;
};

uint8_t SorvexTrafficBusRead(void* bus, uint32_t address);
void SorvexTrafficBusWrite(void* bus, uint32_t address, uint8_t value);
// Runs the guest routine at $00:entry with 8-bit registers; true when it
// returned through the end-of-routine address without a bus fault.
bool SorvexTrafficCall(SorvexTrafficBus* bus, uint16_t entry, uint16_t x, uint16_t y);

// 1 when traffic is enabled (the cartridge holds the routines it runs).
int SorvexTrafficInit(SorvexTraffic* traffic, uint8_t* image, const uint8_t* guest_wram, const SorvexRomReader& reader);
void SorvexTrafficReset(SorvexTraffic* traffic);
// 1 on success, 0 when a guest routine failed or the arguments are bad.
int SorvexTrafficTickPlayers(SorvexTraffic* traffic, uint8_t* image, const SorvexMachineState* machines,
                             uint32_t players, uint8_t frame, const SorvexRomReader& reader);
int SorvexTrafficTick(SorvexTraffic* traffic, uint8_t* image, const SorvexMachineState* machines, uint8_t frame,
                      const SorvexRomReader& reader);
void SorvexTrafficContact(SorvexTraffic* traffic, uint32_t player, SorvexMachineState* machine,
                          const SorvexRomReader& reader);
void SorvexTrafficDescribe(const SorvexTraffic* traffic, SorvexTrafficMachine out[kSorvexTrafficMachines]);
// 1 when a decoded record is consistent with the world's work RAM.
int SorvexTrafficValid(const SorvexTraffic* traffic, const uint8_t* wram);
// The machine-state view of machine t built from the guest racer tables.
SorvexMachineState SorvexTrafficPose(const SorvexTraffic* traffic, uint32_t t);
