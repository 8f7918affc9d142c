// A console booted on the busy test cartridge with a scratch diagnostics
// folder: frames run as the main loop runs them around the capture, and
// everything the capture and replay keep process-wide is put back.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "content/catalog.h"
#include "game/capture/capture.h"
#include "game/capture/capture_internal.h"
#include "game/features/course_saves.h"
#include "game/present/draw_frame.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "runtime/rtl_saves.h"
#include "tests/common/temp_dir.h"
#include "tests/game/shell_console.h"

constexpr int64_t kCaptureWall = 1735787045000;  // 2025-01-02 03:04:05 UTC

inline const char* const kReplayVariables[] = {
    "SORVEX_REPLAY_INPUT_FILE", "SORVEX_REPLAY_ONLINE", "SORVEX_REPLAY_PLAYERS", "SORVEX_REPLAY_CONTENT_HASH",
    "SORVEX_REPLAY_STATE",      "SORVEX_REPLAY_EXECUTION", "SORVEX_REPLAY_CHECKS", "SORVEX_CAPTURE_SEGMENTS"};

struct CaptureConsole : ShellConsole {
  TempDir tmp;
  std::string diag;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(256 * 224);
  SorvexVideoSettings video;
  SorvexViewport vp{256, 0, 4.0 / 3.0, 0};

  void SetUp() override {
    ShellConsole::SetUp();
    for (const char* v : kReplayVariables) unsetenv(v);
    platform_wall_clock_fake_set_ms(kCaptureWall);
    diag = tmp.file("diagnostics");
    RtlSetSaveRoot(tmp.file("saves").c_str());
    SorvexTracksSavesResetForTest();  // records copies read the course saves' base root
    SorvexVideoDefaults(&video);
  }
  void TearDown() override {
    SorvexCaptureStop();
    sorvex_replay_end();
    for (const char* v : kReplayVariables) unsetenv(v);
    platform_wall_clock_fake_end();
    RtlSetSaveRoot(nullptr);
    SorvexTracksSavesResetForTest();
    ShellConsole::TearDown();
  }
  void BootBusy() {
    Boot("frame_busy.sfc");
    SorvexBeginDrawing(pixels.data(), 1024);
  }
  // One simulated frame as the main loop runs it.
  void Frame(uint32_t input) {
    SorvexCaptureBefore(input, &vp);
    RtlRunFrame(input);
    SorvexDrawPpuFrame();
    SorvexCaptureAfter();
  }
  // The writer hashes on its own thread; tests that run frames faster than
  // a player would let it catch up so that its queue never overflows.
  static void Drain(uint32_t below = 0) {
    while (sorvex_capture_queued_bytes() > below) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool Start() { return SorvexCaptureStart(true, diag.c_str(), &video); }
  std::string Root() const { return SorvexCaptureDirectory(); }
  std::string Segment(uint32_t n, const char* ext) const {
    char name[64];
    snprintf(name, sizeof name, "/segment-%06u.%s", n, ext);
    return Root() + name;
  }
  // The active content's identity as the session file writes it.
  static std::string ContentHash() {
    uint8_t identity[32];
    char hex[65];
    SorvexTracksActiveHash(identity);
    cp_hash_format(identity, hex);
    return hex;
  }
  static std::vector<std::string> LinesOf(const std::string& path) { return read_lines(path); }
  static std::string Report() {
    FILE* f = tmpfile();
    SorvexCaptureReport(f);
    rewind(f);
    char buf[8192];
    const size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return std::string(buf, n);
  }
};
