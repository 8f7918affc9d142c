// Scripted input timeline of validation runs: input spans (which buttons are
// held on which simulated frames) and view entries (aspect and window size
// changes by frame), parsed once from their script texts.
#pragma once

#include <cstdint>

#include "game/present/video_settings.h"

constexpr uint32_t kSorvexReplayMaxSpans = 128;
constexpr uint32_t kSorvexReplayMaxViews = 128;

// Both texts may be absent or empty; players is 1 or 2 (two players allow
// pad 2's bits 12-23). False at the first fault of either text.
bool SorvexReplayConfigurePlayers(const char* input_script, const char* view_script, int players);
bool SorvexReplayConfigure(const char* input_script, const char* view_script);
bool SorvexReplayHasInput();
// The OR of the masks of every span holding the frame.
uint32_t SorvexReplayInput(uint32_t frame);
// A view entry at exactly this frame sets the aspect (and the enhanced
// renderer for every aspect but 4:3).
bool SorvexReplayViewport(uint32_t frame, SorvexVideoSettings* video);
bool SorvexReplayWindow(uint32_t frame, int* width, int* height);
