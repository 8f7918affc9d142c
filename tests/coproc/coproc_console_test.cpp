// The chips on a whole console: a cartridge image (byte array with its
// header) is loaded, and a main-CPU program starts the chip through its
// register window, waits for it to finish and copies what it computed into
// work RAM. The interpreter steps over the machine's bus with a clock that
// the cartridge syncs the chip to.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/interp816.h"
#include "snes/cart.h"
#include "snes/cart_load.h"
#include "snes/snes.h"

namespace {

// A 512 KiB LoROM image: header at $7FC0 with the given chip bytes, reset
// vector $8000, main program at ROM offset 0.
std::vector<uint8_t> image(uint8_t chip, uint8_t ram, uint8_t maker, uint8_t subtype, const char* title) {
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

}  // namespace

TEST(CoprocConsole, MainCpuRunsAGsuJobAndReadsItsResults) {
  std::vector<uint8_t> img = image(0x13, 0x05, 0x01, 0, "SUPERFX TEST");
  const uint8_t main[] = {
      0x78,                    // 8000 SEI
      0xA9, 0x01,              // 8001 LDA #$01   (4 bits a pixel)
      0x8D, 0x3A, 0x30,        // 8003 STA $303A
      0xA9, 0x00,              // 8006 LDA #$00
      0x8D, 0x1E, 0x30,        // 8008 STA $301E
      0xA9, 0x90,              // 800B LDA #$90
      0x8D, 0x1F, 0x30,        // 800D STA $301F  (GO at $9000)
      0xAD, 0x30, 0x30,        // 8010 LDA $3030
      0x29, 0x20,              // 8013 AND #$20
      0xD0, 0xF9,              // 8015 BNE $8010
      0xAD, 0x31, 0x30,        // 8017 LDA $3031  (IRQ bit, acknowledged)
      0x8D, 0x00, 0x00,        // 801A STA $0000
      0xAD, 0x02, 0x30,        // 801D LDA $3002  (R1 low)
      0x8D, 0x01, 0x00,        // 8020 STA $0001
      0xAF, 0x00, 0x01, 0x70,  // 8023 LDA $700100
      0x8D, 0x02, 0x00,        // 8027 STA $0002
      0xDB,                    // 802A STP
  };
  memcpy(&img[0], main, sizeof main);
  // $9000: IBT R1,#$2A; IWT R2,#$0100; IWT R0,#$5A; STB (R2); STOP.
  const uint8_t gsu[] = {0xA1, 0x2A, 0xF2, 0x00, 0x01, 0xF0, 0x5A, 0x00, 0x3D, 0x32, 0x00, 0x01};
  memcpy(&img[0x1000], gsu, sizeof gsu);

  Console c;
  ASSERT_TRUE(c.load(img));
  ASSERT_EQ(c.snes->cart->type, CART_SUPERFX);
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.ram[0] & 0x80, 0x80) << "the chip stopped with its IRQ raised";
  EXPECT_EQ(c.ram[1], 0x2A);
  EXPECT_EQ(c.ram[2], 0x5A);
}

TEST(CoprocConsole, MainCpuRunsACx4ProgramAndReadsItsDataRam) {
  std::vector<uint8_t> img = image(0xF3, 0x00, 0x33, 0x10, "CX4 TEST");
  const uint8_t main[] = {
      0x78,              // 8000 SEI
      0xA9, 0x00,        // 8001 LDA #$00
      0x8D, 0x49, 0x7F,  // 8003 STA $7F49  (program base $00:C000)
      0xA9, 0xC0,        // 8006 LDA #$C0
      0x8D, 0x4A, 0x7F,  // 8008 STA $7F4A
      0xA9, 0x00,        // 800B LDA #$00
      0x8D, 0x4B, 0x7F,  // 800D STA $7F4B
      0x8D, 0x4D, 0x7F,  // 8010 STA $7F4D  (page 0)
      0x8D, 0x4E, 0x7F,  // 8013 STA $7F4E
      0x8D, 0x4F, 0x7F,  // 8016 STA $7F4F  (start at PC 0)
      0xAD, 0x5E, 0x7F,  // 8019 LDA $7F5E  (status)
      0x29, 0x40,        // 801C AND #$40
      0xD0, 0xF9,        // 801E BNE $8019
      0xAD, 0x03, 0x60,  // 8020 LDA $6003
      0x8D, 0x00, 0x00,  // 8023 STA $0000
      0xDB,              // 8026 STP
  };
  memcpy(&img[0], main, sizeof main);
  // $00:C000 (ROM offset $4000): A = $5A; RAM data = A; A = 3; data RAM[A] = byte 0; HALT.
  const uint16_t words[] = {0x645A, 0xE00C, 0x6403, 0xE800, 0xFC00};
  for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) {
    img[0x4000 + 2 * i] = (uint8_t)words[i];
    img[0x4000 + 2 * i + 1] = (uint8_t)(words[i] >> 8);
  }

  Console c;
  testing::internal::CaptureStderr();  // the data ROM note
  ASSERT_TRUE(c.load(img));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(c.snes->cart->type, CART_CX4);
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.ram[0], 0x5A);
}
