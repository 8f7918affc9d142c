// Machine state of the native versus race and the machine steps that
// reproduce the cartridge's per-frame machine code: driving (boost,
// steering, drift, target speed, grip, spin, wind, velocity, movement),
// course capture, surface classification, altitude and damage, and the
// start, mines, pit, recovery and effect steps. Checkpoints, contact and the
// per-frame order live in sorvex_actor_progress, sorvex_actor_contact and
// sorvex_actor_tick. Everything here is integer code over the state, the
// world's 128 KiB work-RAM image and the ROM reader: rollback re-simulates
// it, so no clock, static or allocation is involved.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "game/versus/race/sorvex_machine.h"

struct SorvexCourse;

constexpr uint32_t kSorvexWramSize = 0x20000;  // $7E:0000-$7F:FFFF
constexpr uint32_t kSorvexWramBank7F = 0x10000;

// Joypad-register bits of the input words.
enum : uint16_t {
  kSorvexInputB = 0x8000,
  kSorvexInputY = 0x4000,
  kSorvexInputSelect = 0x2000,
  kSorvexInputStart = 0x1000,
  kSorvexInputUp = 0x0800,
  kSorvexInputDown = 0x0400,
  kSorvexInputLeft = 0x0200,
  kSorvexInputRight = 0x0100,
  kSorvexInputA = 0x0080,
  kSorvexInputX = 0x0040,
  kSorvexInputL = 0x0020,
  kSorvexInputR = 0x0010,
};

// The 136-byte machine state; the offsets are those of the cartridge's
// machine record, which the save image codes field by field.
struct SorvexMachineState {
  uint16_t speed;           // 0: 1/256 pixel per frame
  uint16_t speed_fraction;  // 2: low byte
  uint16_t x;               // 4
  uint16_t x_fraction;      // 6
  uint16_t y;               // 8
  uint16_t y_fraction;      // 10
  uint16_t velocity[4];     // 12: x integer, x fraction, y integer, y fraction
  uint16_t altitude;        // 20
  uint16_t vertical_speed;  // 22: signed
  uint16_t heading;         // 24
  uint16_t direction;       // 26: of travel
  uint16_t turn_rate;       // 28
  uint16_t spin;            // 30: bit 15 heading decreasing, bits 0-14 per frame
  uint16_t grip_timer;      // 32
  uint16_t energy;          // 34: 2048 full, bit 15 exhausted
  uint16_t held;            // 36
  uint16_t pressed;         // 38
  uint16_t released;        // 40
  uint16_t steering;        // 42: signed, -4096..4096
  uint16_t steering_rate;   // 44
  uint16_t ramp_direction;  // 46
  uint8_t machine;          // 48
  uint8_t control;          // 49
  uint8_t motion;           // 50
  uint8_t surface_flags;    // 51
  uint8_t surface_class;    // 52
  uint8_t surface_effects;  // 53
  uint8_t checkpoint_heading;  // 54: of the last looked-up checkpoint
  uint8_t drift;            // 55
  uint8_t grip_assist;      // 56
  uint8_t air_frames;       // 57
  uint8_t speed_row;        // 58
  uint8_t steer_row;        // 59
  uint8_t engine;           // 60
  uint8_t hop_index;        // 61
  uint8_t hop_height;       // 62
  uint8_t effect;           // 63
  uint8_t flame_size;       // 64
  uint8_t flame_phase;      // 65
  uint8_t flame_timer;      // 66
  uint8_t flame_sprite;     // 67
  uint8_t events;           // 68
  uint8_t pose;             // 69
  uint8_t boosts;           // 70
  uint8_t boost_timer;      // 71
  uint8_t boost_grant;      // 72
  uint8_t surface_code;     // 73
  uint8_t ramp_stage;       // 74
  uint8_t route_plate;      // 75
  uint8_t out_of_control;   // 76: 0x40 destroyed
  uint8_t destruction;      // 77
  uint8_t lap;              // 78
  uint8_t lap_at_destruction;  // 79
  uint8_t landing_effect;   // 80
  uint8_t hit_timer;        // 81
  uint8_t damage_timer[2];  // 82, 83
  uint8_t damage_flash;     // 84
  uint8_t sound_a;          // 85
  uint8_t sound_b;          // 86
  uint8_t status;           // 87: 0x40 low energy, 0x01 in the pit
  uint8_t recovery;         // 88
  uint8_t exhaust_marker;   // 89
  uint8_t buzzer;           // 90
  uint8_t flash_timer;      // 91
  uint8_t sprite_attribute;  // 92
  uint8_t spark;            // 93
  uint8_t engine_pitch;     // 94
  uint8_t flash_on;         // 95
  uint16_t recovery_x;      // 96
  uint16_t recovery_y;      // 98
  uint8_t recovery_heading;  // 100
  uint8_t pit_state;        // 101
  uint8_t pit_timer;        // 102
  uint8_t pit_phase[2];     // 103, 104
  uint8_t pit_progress;     // 105
  uint8_t pit_recovering;   // 106
  uint8_t unused_107;
  uint16_t checkpoint_x;    // 108: current
  uint16_t checkpoint_y;    // 110
  uint16_t previous_x;      // 112
  uint16_t previous_y;      // 114
  uint8_t checkpoint;       // 116: current index
  uint8_t current_heading;  // 117
  uint8_t previous_heading;  // 118
  uint8_t current_flags;    // 119
  uint8_t previous_flags;   // 120
  uint8_t wrong_way;        // 121
  uint8_t heading_hint;     // 122
  uint8_t finish_half;      // 123
  uint16_t route;           // 124: bit 7 alternate
  uint8_t jump;             // 126
  uint8_t unused_127;
  uint16_t takeoff_x;       // 128
  uint16_t takeoff_y;       // 130
  uint16_t landing_x;       // 132
  uint16_t landing_y;       // 134
};

static_assert(sizeof(SorvexMachineState) == 136);
static_assert(std::is_trivially_copyable_v<SorvexMachineState>);
static_assert(offsetof(SorvexMachineState, velocity) == 12 && offsetof(SorvexMachineState, altitude) == 20);
static_assert(offsetof(SorvexMachineState, energy) == 34 && offsetof(SorvexMachineState, held) == 36);
static_assert(offsetof(SorvexMachineState, ramp_direction) == 46 && offsetof(SorvexMachineState, machine) == 48);
static_assert(offsetof(SorvexMachineState, surface_code) == 73 && offsetof(SorvexMachineState, out_of_control) == 76);
static_assert(offsetof(SorvexMachineState, flash_on) == 95 && offsetof(SorvexMachineState, recovery_x) == 96);
static_assert(offsetof(SorvexMachineState, recovery_heading) == 100 && offsetof(SorvexMachineState, pit_recovering) == 106);
static_assert(offsetof(SorvexMachineState, unused_107) == 107 && offsetof(SorvexMachineState, checkpoint_x) == 108);
static_assert(offsetof(SorvexMachineState, checkpoint) == 116 && offsetof(SorvexMachineState, route) == 124);
static_assert(offsetof(SorvexMachineState, unused_127) == 127 && offsetof(SorvexMachineState, takeoff_x) == 128);
static_assert(offsetof(SorvexMachineState, landing_y) == 134);

// Per-frame scratch record of the tick (word offsets 0-26).
struct SorvexActorScratch {
  uint16_t target;         // 0
  uint16_t turn;           // 2: turn rate of the frame
  uint16_t new_speed;      // 4
  uint16_t new_heading;    // 6
  uint16_t new_direction;  // 8
  uint16_t grip;           // 10: grip step
  uint16_t pull;           // 12: vertical pull
  uint16_t coast_loss;     // 14
  uint16_t over_loss;      // 16
  uint16_t spin_decay;     // 18
  uint16_t velocity[4];    // 20: x integer, x fraction, y integer, y fraction
};
static_assert(sizeof(SorvexActorScratch) == 28);

// A mine dropped this frame by the machine that set it off.
struct SorvexMineRecord {
  uint8_t drop;  // 0/1
  uint16_t x;
  uint16_t y;
  uint8_t kind;  // surface code 0xC8-0xCB
  uint8_t spare;
};
static_assert(sizeof(SorvexMineRecord) == 8);

// ---- Shared rules -------------------------------------------------------------
void SorvexActorScratchReset(SorvexActorScratch* scratch);
// The damage rule of every damaging step.
void SorvexActorDamage(SorvexMachineState* state, uint16_t damage);
void SorvexActorDestroy(SorvexMachineState* state);

// ---- Driving ------------------------------------------------------------------
// `reader` is the machine's group reader (SorvexMachineTables).
void SorvexActorEnergyBoost(SorvexMachineState* state, const SorvexRomReader& reader);
void SorvexActorTurnStage(SorvexMachineState* state);
void SorvexActorInputAction(SorvexMachineState* state, const SorvexRomReader& reader);
void SorvexActorCourseTurnPerformance(SorvexMachineState* state, const SorvexRomReader& reader, const uint8_t* wram);
void SorvexActorTurnPerformance(SorvexMachineState* state, const SorvexRomReader& reader);
void SorvexActorSlide(SorvexMachineState* state);
void SorvexActorDash(SorvexMachineState* state);
void SorvexActorTopSpeed(SorvexMachineState* state, SorvexActorScratch* scratch, const SorvexRomReader& reader);
void SorvexActorGrip(SorvexMachineState* state, SorvexActorScratch* scratch, const SorvexRomReader& reader);
void SorvexActorSpinState(SorvexMachineState* state, SorvexActorScratch* scratch);
void SorvexActorSpeed(SorvexMachineState* state, SorvexActorScratch* scratch, const SorvexRomReader& reader,
                      uint8_t out_of_control);
void SorvexActorApplySpin(SorvexMachineState* state, SorvexActorScratch* scratch);
void SorvexActorTurn(SorvexMachineState* state, SorvexActorScratch* scratch);
void SorvexActorApplyGrip(SorvexMachineState* state, SorvexActorScratch* scratch);
void SorvexActorVelocity(const SorvexMachineState* state, SorvexActorScratch* scratch, const SorvexRomReader& reader);
void SorvexActorWind(const SorvexMachineState* state, SorvexActorScratch* scratch, const SorvexRomReader& reader,
                     uint8_t out_of_control);
void SorvexActorStoreVelocity(SorvexMachineState* state, const SorvexActorScratch* scratch,
                              const SorvexRomReader& reader);
void SorvexActorMove(SorvexMachineState* state);

// ---- Course data, surface, altitude and damage ----------------------------------
// Copies what the native race reads of guest work RAM over a zeroed image.
bool SorvexActorCaptureWorld(uint8_t* image, const uint8_t* guest_wram);
void SorvexActorSetCourseResources(uint8_t* image, const SorvexCourse* course);
void SorvexActorSetNativePalette(uint8_t* image, uint32_t palette);
uint8_t SorvexActorSampleSurface(const uint8_t* wram, uint16_t x, uint16_t y);
void SorvexActorCourseSurface(SorvexMachineState* state, const uint8_t* wram);
void SorvexActorSurface(SorvexMachineState* state);
void SorvexActorCourseAltitude(SorvexMachineState* state, SorvexActorScratch* scratch, const SorvexRomReader& reader,
                               uint8_t frame, const uint8_t* wram);
void SorvexActorAltitude(SorvexMachineState* state, SorvexActorScratch* scratch, const SorvexRomReader& reader,
                         uint8_t frame);
void SorvexActorCourseDamage(SorvexMachineState* state, const SorvexRomReader& reader, const uint8_t* wram);
void SorvexActorDamageSurface(SorvexMachineState* state, const SorvexRomReader& reader);
void SorvexActorBumperExplosion(SorvexMachineState* state, const SorvexRomReader& reader, uint32_t kind);

// ---- Start, mines, pit, recovery and effects ---------------------------------------
void SorvexActorPreRace(SorvexMachineState* state, const SorvexRomReader& reader);
void SorvexActorLaunch(SorvexMachineState* state);
void SorvexActorFailedStart(SorvexMachineState* state);
void SorvexActorSpinTrigger(SorvexMachineState* state, const uint8_t* wram);
void SorvexActorMine(SorvexMachineState* state, const SorvexRomReader& reader, SorvexMineRecord* mine);
void SorvexActorCommitMine(uint8_t* wram, const SorvexMineRecord* mine);
void SorvexActorPit(SorvexMachineState* state, const SorvexRomReader& reader);
void SorvexActorRecovery(SorvexMachineState* state);
void SorvexActorAnimation(SorvexMachineState* state, const SorvexRomReader& reader);
void SorvexActorExhaust(SorvexMachineState* state, const SorvexRomReader& reader);
void SorvexActorSpark(SorvexMachineState* state);
void SorvexActorTransientEffects(SorvexMachineState* state);
