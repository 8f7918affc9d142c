// A synthetic split-screen race for the versus video: the art ROM with
// visible machine sprites, a main render view holding the renderer tests'
// race frame, and a world of two to four players around the same spot
// (its work RAM the main capture's, so each pane shows the course). The
// video benchmark draws the same race.
#pragma once
#include <cstdint>
#include <memory>

#include "game/versus/sorvex_video.h"
#include "tests/render/render_fixtures.h"
#include "tests/game/versus/versus_art_rom.h"

struct VideoDeleter {
  void operator()(SorvexVersusVideo* v) const { SorvexVersusVideoDestroy(v); }
};
using VideoPtr = std::unique_ptr<SorvexVersusVideo, VideoDeleter>;

struct VideoRace {
  explicit VideoRace(uint32_t players);
  // The next simulated frame: the frame counter and race tick advance and
  // every machine moves `dx` pixels along x.
  void Step(int dx = 2);
  int Capture() { return SorvexVersusVideoCapture(video.get(), main.get(), world.get(), rom.Reader()); }
  ArtRom rom;
  ViewPtr main;
  std::unique_ptr<SorvexVersusSession> world;
  VideoPtr video;
};
