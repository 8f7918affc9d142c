// A 16-bit PCM WAV made in memory, for the tests of the lap callouts and
// of the Mods page's recordings.
#pragma once
#include <cstdint>
#include <string>

namespace {

inline void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(v >> (8 * i)));
}
inline void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}

// A 16-bit PCM WAV of `frames` frames whose every sample is `value`.
inline std::string wav(uint32_t channels, uint32_t rate, uint32_t frames, int16_t value = 1000) {
  const uint32_t data = frames * channels * 2;
  std::string s = "RIFF";
  put32(s, 36 + data);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, channels);
  put32(s, rate);
  put32(s, rate * channels * 2);
  put16(s, channels * 2);
  put16(s, 16);
  s += "data";
  put32(s, data);
  for (uint32_t i = 0; i < frames * channels; i++) put16(s, static_cast<uint16_t>(value));
  return s;
}

}  // namespace
