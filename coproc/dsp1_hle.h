// DSP-1 high-level commands: each command computed directly in fixed point
// with its modelled latency in DSP cycles, the command size table the timing
// trace uses, and the high-level state block the chip record carries. This
// build runs the firmware: the chip's high-level mode flag is never set, so
// the port protocol of that mode is not wired; the functions here stand on
// their own.
#pragma once
#include <cstdint>

struct Dsp1;

#pragma pack(push, 1)
// Projection state set by command $02 (38 bytes).
struct Dsp1Projection {
  int16_t sinA, cosA;  // azimuth (input 5)
  int16_t sinZ, cosZ;  // zenith (input 6)
  int16_t term[3];     // rotation terms
  int16_t centre[3];   // projection centre
  int16_t lesMant, lesExp;        // normalised screen distance (input 4)
  int16_t centreMant, centreExp;  // normalised third centre component
  int16_t recipMant, recipExp;    // reciprocal of cos(zenith)
  int16_t les;                    // input 4 as given
  int16_t lfe;                    // input 3 as given
  uint8_t valid;
  uint8_t reserved[1];
};

// High-level command state (104 bytes, saved with the chip; all zero while
// the mode is off).
struct Dsp1HleState {
  Dsp1Projection projection;
  int16_t input[7];
  int16_t output[4];
  uint8_t phase;  // 0 command, 1 inputs, 2 outputs, 3 stopped
  uint8_t command;
  uint8_t inCount, outCount, inIndex, outIndex;
  uint8_t writeDuringOutput;
  uint8_t failedCommand;
  uint32_t busy;  // DSP cycles until RQM rises
  int16_t lastProjectionInput[7];
  uint8_t reserved86[2];
  uint64_t lastAccessClock;
  uint8_t accessed;
  uint8_t reserved97[7];
};
#pragma pack(pop)
static_assert(sizeof(Dsp1Projection) == 38 && sizeof(Dsp1HleState) == 104, "DSP-1 high-level blocks");

// Latency of a repeated raster line of command $0A.
constexpr uint32_t kDsp1HleRepeatLatency = 121;

// Input and output word counts of a known command; false otherwise.
bool dsp1_hle_command_shape(uint8_t command, uint8_t* inCount, uint8_t* outCount);
// 1 with the outputs, 0 when the command cannot be computed (unknown, wrong
// counts, too small an output capacity, missing projection state, input out
// of range).
int dsp1_hle_execute_state(Dsp1Projection* state, uint8_t command, const int16_t* in, int inCount, int16_t* out,
                           int outCapacity, int* outCount);
int dsp1_hle_execute(uint8_t command, const int16_t* in, int inCount, int16_t* out, int outCapacity, int* outCount);
void dsp1_hle_state_reset(Dsp1Projection* state);
// DSP cycles a command takes; `last02` holds the inputs of the last $02 (for
// the $06 rule). 0 for an unknown command.
uint32_t dsp1_hle_latency(uint8_t command, const int16_t* in, const int16_t* last02);

// 1/(c x 2^e) as a coefficient and exponent.
void inverse(int16_t coefficient, int16_t exponent, int16_t* outCoefficient, int16_t* outExponent);
// $8000 is half a turn.
int16_t dsp1_sin(int16_t angle);
int16_t dsp1_cos(int16_t angle);

// Queries of the chip's mode (0 for a null chip).
int dsp1_hle_failed(const Dsp1* chip);
uint8_t dsp1_hle_failed_command(const Dsp1* chip);
