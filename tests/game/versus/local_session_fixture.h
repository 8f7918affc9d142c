// The local versus session over synthetic data: the art ROM as the stock
// cartridge (with the per-slot row offsets), three vehicle packs made from
// it in a temporary working folder, the rule data and the built-in course
// catalog. Puts the session, hooks and work RAM back after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "game/features/feature_layer.h"
#include "game/versus/sorvex_versus.h"
#include "game/versus/versus.h"
#include "game/versus/versus_local_internal.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/interp/interp_bridge.h"
#include "tests/game/feature_data_fixture.h"
#include "tests/game/stock_catalog.h"
#include "tests/game/versus/local_session_data.h"
#include "tests/game/versus/versus_art_rom.h"

struct LocalSessionTest : FeatureFixture {
  LocalSessionData data;
  Bytes& stock = data.stock;
  Bytes saved_ram;

  void SetUp() override {
    FeatureFixture::SetUp();
    saved_ram.assign(g_ram, g_ram + sizeof g_ram);
    ASSERT_NO_FATAL_FAILURE(data.Up());
  }
  static void keep_row_offsets() { LocalSessionData::keep_row_offsets(); }
  void TearDown() override {
    data.Down();
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    interp_bridge_set_scheduler_aot_policy(-1);
    memcpy(g_ram, saved_ram.data(), sizeof g_ram);
    g_fail = 0;
    FeatureFixture::TearDown();
  }
  uint32_t total() const {
    uint32_t n = 0;
    for (uint32_t c = 0; c < SorvexLocalCupCount(); c++) n += SorvexLocalCourseCount(c);
    return n;
  }
  // course | machines P1..P4 | count
  static SorvexVersusKey key(uint32_t course, uint32_t m1, uint32_t m2, uint32_t count = 2, uint32_t m3 = 0,
                             uint32_t m4 = 0) {
    return course | static_cast<uint64_t>(m1) << 16 | static_cast<uint64_t>(m2) << 24 |
           static_cast<uint64_t>(m3) << 32 | static_cast<uint64_t>(m4) << 40 | static_cast<uint64_t>(count) << 48;
  }
  // A world counting down on the configured course, adopted as a capture would.
  SorvexVersusSession* adopt_world(SorvexVersusKey k) {
    static uint8_t wram[kSorvexWramSize];
    SorvexMachineState spawns[4] = {};
    for (uint32_t p = 0; p < 4; p++) spawns[p].x = static_cast<uint16_t>(100 + 16 * p);
    SorvexVersusSession* w = SorvexVersusCreate(k, wram, spawns, local_reader());
    if (!w) return nullptr;
    for (uint32_t p = 0; p < 4; p++) SorvexVersusReady(w, p, true);
    SorvexLocalAdoptForTest(k, w);
    return w;
  }
};

