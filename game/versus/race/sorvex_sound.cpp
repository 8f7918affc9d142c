// Sound cues (see sorvex_sound.h).
#include "game/versus/race/sorvex_sound.h"

#include <cstring>

#include "game/versus/sorvex_versus.h"

namespace {

// Offsets are raw byte positions inside the machine state, so any change to that struct's layout
// shifts the cues read through here.
uint8_t byte_at(const SorvexMachineState* s, uint32_t offset) { return reinterpret_cast<const uint8_t*>(s)[offset]; }

// Maps speed to 1..63. The pieces meet without a jump: 511 gives 7, 512 gives 16 - 8 = 8 and 2303
// gives 71 - 8 = 63. A result of 0 is raised to 1.
uint32_t pitch(uint32_t speed) {
  uint32_t p = speed < 512 ? speed >> 6 : speed >= 2304 ? 63 : speed / 32 - 8;
  return p == 0 ? 1 : p;
}

uint32_t max_u(uint32_t a, uint32_t b) { return a > b ? a : b; }

// Bits 0..2 and 4..5 take the maximum, bits 3, 6 and 7 are OR-ed.
uint32_t merge_effect(uint32_t into, uint32_t e) {
  // For example 0x12 merged with 0x21 gives 0x22, since 2 and 0x20 each win in their own field.
  return max_u(into & 7, e & 7) | max_u(into & 0x30, e & 0x30) | ((into | e) & 0xC8);
}

}  // namespace

void SorvexSoundInit(SorvexSoundState* state, uint8_t music_command) {
  if (!state) return;
  memset(state->bytes, 0, sizeof state->bytes);
  state->bytes[0] = music_command & 0x0F;
  state->bytes[2] = 0xFF;
}

uint32_t SorvexSoundActor(const SorvexMachineState* s) {
  if (!s) return 0;
  const uint32_t events = byte_at(s, 68), fx = byte_at(s, 85);
  const uint32_t level68 = (events & 0x80) ? 48 : (events & 0x40) ? 32 : (events & 0x20) ? 16 : 0;
  // With event bit 6 or 7 set, bit 4 of fx no longer counts: fx = 0x10 then yields level 0 instead
  // of 1.
  const uint32_t flags = (events & 0xC0) ? fx & ~0x10u : fx;
  const uint32_t level = (flags & 0x80) ? 4 : (flags & 0x40) ? 3 : (flags & 0x20) ? 2 : flags ? 1 : 0;
  const uint32_t effect = (level68 | byte_at(s, 86) | level) & 0xFF;
  const uint32_t engine = byte_at(s, 60) ? 0x8000u : 0;
  const uint16_t speed = static_cast<uint16_t>(byte_at(s, 0) | byte_at(s, 1) << 8);
  return pitch(speed) << 8 | engine | effect << 16;
}

uint32_t SorvexSoundTick(SorvexSoundState* state, const SorvexVersusSession* w, bool ran) {
  if (!state || !w) return 0;
  uint8_t* b = state->bytes;
  // Adding 4 makes suspending and resuming count as phase changes.
  const uint32_t race = w->race_state, phase = race + (w->suspended ? 4 : 0);
  const bool changed = phase != b[2];
  uint32_t command = b[0], start = 0;
  if (b[2] == 1 && race == kSorvexRaceRunning) {
    command = 6;
    b[2] = static_cast<uint8_t>(phase);
    if (ran) start = 0x40;
  } else if (race == kSorvexRaceCountdown) {
    command = w->countdown > 180 ? 3 : 1;
    if (changed) {
      b[1] = 0;
      memset(b + 3, 0, 5);
      b[2] = static_cast<uint8_t>(phase);
    }
    // The early countdown leaves here, before the lap, hold and engine work below.
    if (w->countdown > 180) {
      b[0] = static_cast<uint8_t>(command);
      return command | ((ran && !w->suspended) ? 3u << 8 : 0);
    }
  } else if (race == kSorvexRaceRunning) {
    command = 6;
    b[2] = static_cast<uint8_t>(phase);
  } else {
    // Bit 7 is touched only on a change: 6 becomes 0x86 on finishing, and b[0] carries it through
    // the later frames.
    if (changed) command = race == kSorvexRaceFinished ? command | 0x80 : command & 0x0F;
    b[2] = static_cast<uint8_t>(phase);
  }
  b[0] = static_cast<uint8_t>(command);
  // Frames that were not simulated must leave the hold counters and the laps seen as they are.
  if (w->suspended || !ran || race == kSorvexRaceWaiting) return command;

  uint32_t engine = 0, effect = 0;
  uint32_t players = SorvexVersusPlayers(w);
  if (players == 0) players = 2;
  for (uint32_t i = 0; i < players; i++) {
    const SorvexVersusMachine& m = w->machines[i];
    const SorvexMachineState* s = &m.state;
    const uint32_t laps = m.laps, target = laps == 4 ? 108 : 22;
    // The larger count wins, so a 22-frame notice does not cut short a 108-frame one still
    // running.
    if (laps > b[3 + i] && laps < 5 && b[7] < target) b[7] = static_cast<uint8_t>(target);
    b[3 + i] = m.laps;
    const bool racing = m.finish_state == kSorvexFinishRacing;
    // A machine out of the race is heard only in the tick it finished.
    if (!racing && m.finish_tick != w->race_tick) continue;
    const uint32_t actor = SorvexSoundActor(s);
    uint32_t fx = actor >> 16;
    if (racing) {
      uint32_t p = (actor >> 8) & 0x3F;
      if (race == kSorvexRaceCountdown) {
        p = byte_at(s, 94) & 0x3F;
        if (byte_at(s, 94) == 0) p = 1;
      } else {
        engine |= actor & 0x8000 ? 0x80 : 0;
      }
      engine = (engine & ~0x3Fu) | max_u(engine & 0x3F, p);
      b[1] = static_cast<uint8_t>(max_u(b[1], byte_at(s, 80)));
      if ((byte_at(s, 38) & 0x80) && !(byte_at(s, 50) & 0x08) && byte_at(s, 70) == 0 && byte_at(s, 89) == 0)
        engine |= 0x40;
      const uint32_t contact = w->contact_level;
      // 0x100 cannot equal a byte, so contact levels other than 1 and 2 match nothing.
      if (contact && byte_at(s, 81) == (contact == 2 ? 9 : contact == 1 ? 8 : 0x100) && (fx & 7) < 2)
        fx = (fx & ~7u) | 2;
    }
    if (m.finish_state == kSorvexFinishRetired && !(fx & 4)) fx = (fx & ~7u) | 4;
    effect = merge_effect(effect, fx);
  }
  // A hold of 3 sounds in this frame and the next two.
  if (b[1]) {
    b[1]--;
    effect |= 0x40;
  }
  if (b[7]) {
    b[7]--;
    engine |= 0x40;
  }
  if (race == kSorvexRaceCountdown && (w->countdown == 179 || w->countdown == 119 || w->countdown == 59))
    engine |= 0x40;
  return command | (start | engine) << 8 | effect << 16;
}
