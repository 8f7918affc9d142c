// Versus MSU-1 music (see music.h): the native race has no guest sound
// program, so each frame the versus music command is turned into a track,
// written straight into the chip's registers, and the S-DSP is limited to
// its two sound-effect voices while the PCM track plays.
#include <cstdio>

#include "game/features/music.h"
#include "game/features/music_internal.h"
#include "game/versus/versus.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_frame.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/msu1.h"
#include "snes/snes.h"

namespace {

// Keeps an MSU-1 track in step with the versus race's music command. The update compares the
// command, course, state generation and master clock with the copies in g_msu_music, and restart()
// begins a new track when one of them calls for it. While PCM plays, the update also applies a
// pending seek, hands the music back to the S-DSP on failure and follows the fade. The reset
// stores command -1, which no real command (0 to 7) equals, so the next full update restarts.
constexpr uint8_t kVoicesAll = 0xFF;
constexpr uint8_t kVoicesEffects = 0xC0;

void stop_pcm() {
  msu1_write(0x2007, 0);
  g_msu_music.versus_pcm = false;
  msu_route_voices(kVoicesAll);
}

void restart(int command, uint8_t byte, int course, uint64_t generation) {
  MsuMusic& m = g_msu_music;
  // The new state is stored before the early return, so a silent command or a missing track is not
  // tried again every frame.
  m.versus_command = command;
  m.versus_course = course;
  m.versus_generation = generation;
  stop_pcm();
  if (command == 0 || !msu1_enabled()) return;
  const uint32_t track = SorvexGameplayMusicTrack(static_cast<uint32_t>(command));
  msu1_write(0x2004, static_cast<uint8_t>(track));
  // The high byte goes last because writing $2005 is what makes the MSU-1 select the track and
  // update its missing flag.
  msu1_write(0x2005, static_cast<uint8_t>(track >> 8));
  const bool pcm = !(msu1_read(0x2000) & MSU1_FLAG_MISSING) && msu_route_voices(kVoicesEffects);
  if (pcm) {
    m.versus_pcm = true;
    m.versus_loop = (byte & 4) != 0;
    msu1_write(0x2006, 255);
    msu1_write(0x2007, m.versus_loop ? 3 : 1);
  }
  fprintf(stderr, "[versus-msu] command=%u course=%u track=%u output=%s\n", static_cast<unsigned>(command),
          static_cast<unsigned>(course), static_cast<unsigned>(track), pcm ? "PCM" : "SPC");
}

// The volume that follows the S-DSP's main volume while the race fades out.
uint8_t fade_volume() {
  const Dsp* dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  const int main = dsp ? static_cast<int8_t>(dsp->regs[0x0C]) : 0;
  if (main <= 0) return 0;
  // Scales 1 to 83 to just under full volume: 42 gives 127 and 83 gives 251, while 84 and above
  // give 255.
  if (main <= 83) return static_cast<uint8_t>(main * 255 / 4 / 21);
  return 255;
}

}  // namespace

void msu_versus_reset() {
  MsuMusic& m = g_msu_music;
  m.versus_command = -1;
  m.versus_course = -1;
  m.versus_generation = 0;
  m.versus_master = 0;
  m.versus_pcm = false;
  m.versus_loop = false;
  m.versus_seek = 0;
  m.versus_seek_pending = false;
  m.versus_restored = false;
}

int msu_versus_command(uint8_t* byte) {
  *byte = SorvexLocalMusicCommand();
  if (SorvexOnlineEnabled()) {
    const uint8_t phase = SorvexOnlineCompleted()[0x42];
    if (phase >= 1 && phase <= 3) return 5;
  }
  return *byte & 7;
}

void SorvexMsuUpdateVersus() {
  MsuMusic& m = g_msu_music;
  if (!m.versus_music || !SorvexLocalEnabled() || !g_snes) return;
  // Adopting the current generation here keeps the comparison below from restarting the music
  // after a restore.
  if (m.versus_restored) {
    m.versus_generation = RtlStateGeneration();
    m.versus_restored = false;
  }
  uint8_t byte = 0;
  const int command = msu_versus_command(&byte);
  const int course = static_cast<int>(SorvexLocalConfig() & 0xFFFF);
  const uint64_t generation = RtlStateGeneration();
  const uint64_t master = g_cpu.master_clock;
  const bool restart_now = command != m.versus_command || (command == 6 && course != m.versus_course) ||
                           generation != m.versus_generation ||
                           (!SorvexOnlineEnabled() && master < m.versus_master);
  m.versus_master = master;
  m.versus_generation = generation;
  if (restart_now) restart(command, byte, course, generation);
  // Seeking comes after restart(), so the position applies to the track that is now selected.
  if (m.versus_seek_pending) {
    m.versus_seek_pending = false;
    if (m.versus_pcm && !msu1_seek_playback(m.versus_seek)) stop_pcm();
  }
  if (!m.versus_pcm) return;
  // A looping track has no end, so a cleared playing bit means failure; a one-shot track may
  // simply finish.
  if (m.versus_loop && !(msu1_read(0x2000) & 0x10)) {
    stop_pcm();
    fprintf(stderr, "[versus-msu] Playback stopped unexpectedly; using SPC\n");
    return;
  }
  const bool fading = (byte & 0x80) && g_sorvex_versus_stand_in.world_present;
  msu1_write(0x2006, fading ? fade_volume() : 255);
}
