// Whole-console fixture of the chip tests: a cartridge image (a byte array
// with its header, or an assembled test cartridge) is loaded, and the main
// CPU's interpreter steps over the machine's bus with a clock that the
// cartridge syncs the chip to.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/interp/interp816.h"
#include "platform/files.h"
#include "snes/cart.h"
#include "snes/cart_load.h"
#include "snes/snes.h"

// A 512 KiB LoROM image: header at $7FC0 with the given chip bytes, reset
// vector $8000, main program at ROM offset 0.
inline std::vector<uint8_t> image(uint8_t chip, uint8_t ram, uint8_t maker, uint8_t subtype, const char* title) {
  std::vector<uint8_t> img(0x80000, 0);
  uint8_t* h = &img[0x7FC0];
  memset(h, ' ', 21);
  memcpy(h, title, strlen(title));
  h[0x15] = 0x20;  // LoROM, slow
  h[0x16] = chip;
  h[0x17] = 0x09;  // 512 KiB
  h[0x18] = ram;
  h[0x19] = 0x01;
  h[0x1A] = maker;
  h[0x1C] = 0xCB;  // checksum complement and checksum ($1234)
  h[0x1D] = 0xED;
  h[0x1E] = 0x34;
  h[0x1F] = 0x12;
  h[-1] = subtype;
  img[0x7FFC] = 0x00;
  img[0x7FFD] = 0x80;
  return img;
}

// An assembled test cartridge by name (empty when it cannot be read).
inline std::vector<uint8_t> test_rom(const char* name) {
  const std::string path = std::string(SORVEX_TEST_ROM_DIR) + "/" + name + ".sfc";
  size_t n = 0;
  uint8_t* data = ReadWholeFile(path.c_str(), &n);
  std::vector<uint8_t> out(data, data + (data ? n : 0));
  free(data);
  return out;
}

struct Console {
  uint8_t ram[0x20000] = {};
  Snes* snes = nullptr;
  Interp816State* cpu = nullptr;
  uint64_t clock = 0;

  static uint8_t read(void* user, uint32_t a) {
    Console* c = (Console*)user;
    c->tick();
    return snes_read(c->snes, a);
  }
  static void write(void* user, uint32_t a, uint8_t v) {
    Console* c = (Console*)user;
    c->tick();
    snes_write(c->snes, a, v);
  }
  // Each bus access is 8 master clocks; the chip catches up first.
  void tick() {
    clock += 8;
    cart_sync_coprocessors(snes->cart, clock);
  }

  bool load(const std::vector<uint8_t>& img) {
    snes = snes_init(ram);
    if (!snes) return false;
    testing::internal::CaptureStdout();
    const bool ok = snes_loadRom(snes, img.data(), img.size());
    testing::internal::GetCapturedStdout();
    if (!ok) return false;
    cart_set_master_clock_source(snes->cart, &clock);
    cpu = interp816_init(this, read, write);
    interp816_reset(cpu);
    return cpu != nullptr;
  }
  // Runs the main CPU until STP; false when it did not stop.
  bool run(int maxSteps = 200000) {
    for (int i = 0; i < maxSteps && !cpu->stopped; i++) interp816_runOpcode(cpu);
    return cpu->stopped;
  }
  ~Console() {
    interp816_free(cpu);
    snes_free(snes);
  }
};
