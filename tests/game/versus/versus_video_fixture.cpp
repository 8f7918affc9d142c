// The synthetic split-screen race of the versus video tests and benchmark.
#include "tests/game/versus/versus_video_fixture.h"

#include <cstring>

// Builds a race by hand, without running the game. The session is zeroed, then gets its player
// count, one machine per player and a running race state, and borrows the work RAM of the main
// view's current capture. Step moves that session on, and Capture gives it to the versus renderer
// with the main view and the ROM.
VideoRace::VideoRace(uint32_t players)
    : main(RaceView()), world(std::make_unique<SorvexVersusSession>()), video(SorvexVersusVideoCreate()) {
  ArtRaceSprites(rom);
  SorvexVersusSession& w = *world;
  memset(&w, 0, sizeof w);
  w.key[6] = static_cast<uint8_t>(players);
  for (uint32_t p = 0; p < 4; p++) w.key[2 + p] = static_cast<uint8_t>(p);
  for (uint32_t p = 0; p < players; p++) {
    SorvexMachineState& m = w.machines[p].state;
    m.machine = static_cast<uint8_t>(p);
    m.x = static_cast<uint16_t>(1000 + 40 * p);
    m.y = static_cast<uint16_t>(2000 - 24 * p);
    m.heading = static_cast<uint16_t>(p * 0x0400);
    m.pose = 128;
    m.altitude = 0x0400;
    m.energy = 2048;
    m.speed = 1500;
  }
  w.traffic_view[0].state = w.machines[0].state;
  w.traffic_view[0].state.x = 1010;
  w.traffic_view[0].present = 1;
  w.frame = 100;
  w.race_tick = 600;
  w.race_state = kSorvexRaceRunning;
  memcpy(w.wram, main->slots[main->current].wram, sizeof w.wram);
}

void VideoRace::Step(int dx) {
  world->frame++;
  world->race_tick++;
  // The mask wraps x into 0..8191, for negative steps too: 0 with dx -2 becomes 8190.
  for (SorvexVersusMachine& m : world->machines) m.state.x = static_cast<uint16_t>((m.state.x + dx) & 8191);
}
