// Mod audio mixer cost. Prints mod_audio_mix_ns: the time per output frame
// of eight looping stereo 44.1 kHz voices (varied pitch and gain) mixed into
// a 48,000 Hz stereo buffer, taken as the median over the runs.
// Usage: bench_mod_audio [runs]   (default 200, at most 100,000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_args.h"
#include "framework/mod_audio.h"

int main(int argc, char** argv) {
  const unsigned long long runs = bench_arg_count(argc, argv, "bench_mod_audio [runs]", 200, 100000);
  std::vector<int16_t> clip(44100 * 2);
  for (size_t i = 0; i < clip.size(); i++) clip[i] = static_cast<int16_t>((i * 2654435761u) >> 17);
  const int handle = snes_mod_audio_register_pcm_s16(clip.data(), 44100, 44100, 2);
  for (int v = 0; v < kModAudioVoices; v++) {
    const int id = snes_mod_audio_play_loop(handle, 40 + 10 * v, 100u * v, 0);
    snes_mod_audio_set_voice_pitch(id, 700 + 90 * v);
  }
  const int frames = 4800;  // 100 ms of output per run
  std::vector<int16_t> out(frames * 2);
  std::vector<double> ns(runs);
  for (unsigned long long r = 0; r < runs; r++) {
    std::fill(out.begin(), out.end(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    snes_mod_audio_mix(out.data(), frames, 48000, 2);
    const auto t1 = std::chrono::steady_clock::now();
    ns[r] = std::chrono::duration<double, std::nano>(t1 - t0).count() / frames;
  }
  std::sort(ns.begin(), ns.end());
  printf("mod_audio_mix_ns: %.1f ns/frame\n", ns[ns.size() / 2]);
  snes_mod_audio_unregister(handle);
  return 0;
}
