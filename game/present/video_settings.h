// Video options and built-in mod switches (`g_video`, file sorvex-video.ini),
// the game viewport and the presentation decisions derived from them.
#pragma once

#include <cstdint>

#include "render/viewport.h"

// Declares one plain settings record, shared as g_video, with the functions that default, load,
// save and parse it. The presentation helpers take it, or a viewport built from it, with a window
// size. Window set-up reads its Mode 7 fields to pick a renderer and frame scale.
struct SorvexVideoSettings {
  uint8_t EnhancedRenderer;
  int Aspect;  // 0 "4:3", 1 "16:9", 2 "21:9", 3 "32:9", 4 "Fit"
  unsigned PresentationFPS;
  uint8_t PresentationEnabled;
  uint8_t BSVehicles;
  uint8_t BSTracks;
  unsigned VIZRules;
  unsigned VIZTuning;
  unsigned VIZBoost;
  unsigned VIZExhaust;
  unsigned VIZCars;
  unsigned VIZStockRebalance;
  uint8_t AlwaysShowRecords;
  uint8_t Mode7Enabled;
  // Multiplies both sides of the HD frame, so its cost grows with the square. Window set-up
  // ignores it while Mode7Enabled is 0 and in the comparison view.
  unsigned Mode7Scale;
  // Above 1 with Mode7Enabled set, window set-up allocates the HD buffer even at frame scale 1.
  unsigned Mode7Supersample;
  uint8_t Diagnostics;
  uint8_t CrashReplay;
  unsigned LocalPlayers;
  uint8_t LocalTwoPlayer;
  uint8_t LapCallouts;
  uint8_t LapBoostSecondLapOnly;
  char LapBoostWav[1024];
  char FinalLapWav[1024];
  char FinishWav[1024];
};

// Destination rectangle in the window, in this order.
struct SorvexRect {
  int x, y, width, height;
};

extern SorvexVideoSettings g_video;

void SorvexVideoDefaults(SorvexVideoSettings* s);
void SorvexVideoStock(SorvexVideoSettings* s);
int SorvexVideoLoad(SorvexVideoSettings* s, const char* path);
int SorvexVideoSave(const SorvexVideoSettings* s, const char* path);

const char* SorvexAspectName(int aspect);
int SorvexParseAspect(const char* text, int* out);
bool SorvexValidFps(unsigned fps);
int SorvexParseHdScale(const char* text, unsigned* out);
double SorvexPresentationHz(unsigned fps_setting, double display_hz);
int SorvexPresentationSwapInterval(const SorvexVideoSettings* s);
void SorvexCalculateViewport(SorvexViewport* out, const SorvexVideoSettings* s, int window_w, int window_h);
void SorvexDestination(SorvexRect* out, const SorvexViewport* vp, int window_w, int window_h);
int SorvexHudAnchorX(const SorvexViewport* vp, int x, int anchor);
