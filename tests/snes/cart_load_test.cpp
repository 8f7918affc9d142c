// ROM loading and cartridge detection: header scoring and choice, board
// types, save-RAM sizes, mirroring, the size caps, and whole loads of byte
// images and of the assembled test cartridges.
#include "snes/cart_load.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "snes/cart.h"
#include "snes/snes.h"

namespace {

using Image = std::vector<uint8_t>;

// Describes one cartridge header to be written into a blank image. The defaults give a plain board
// with a matching checksum pair, so a test names just the fields it cares about. Designated
// initialisers must follow declaration order, so moving a field here breaks the tests that use
// them.
struct Hdr {
  const char* title = "SORVEX";
  uint8_t map = 0x20;
  uint8_t chip = 0x00;
  uint8_t rom = 0x09;
  uint8_t ram = 0x00;
  uint8_t region = 0x01;
  uint8_t maker = 0x01;
  uint16_t reset = 0x8000;
  uint8_t firstOp = 0x78;  // sei
  bool goodChecksum = true;
  uint8_t subtype = 0;  // byte before the header
};

// Writes a header at place, its reset vector and the first instruction where
// the scoring looks for it.
void put_header(Image& img, uint32_t place, const Hdr& h) {
  // The place must be at least 1, because the sub-type goes into the byte before it, and the image
  // must reach place + 0x3D, where the reset vector ends. Neither is checked here.
  uint8_t* p = img.data() + place;
  // The title field is 21 bytes, padded with spaces and without a terminator. A longer title is
  // cut at 21, so it can't run into the map byte at 0x15.
  memset(p, ' ', 21);
  memcpy(p, h.title, strnlen(h.title, 21));
  p[0x15] = h.map;
  p[0x16] = h.chip;
  p[0x17] = h.rom;
  p[0x18] = h.ram;
  p[0x19] = h.region;
  p[0x1A] = h.maker;
  // A good pair is a sum and its bitwise complement, here 0x1234 and 0xEDCB, which add up to
  // 0xFFFF. The cast trims the int that ~ yields back to 16 bits. A bad pair stores 0 as the
  // complement.
  uint16_t sum = 0x1234, comp = h.goodChecksum ? (uint16_t)~sum : 0;
  p[0x1C] = comp & 0xFF;
  p[0x1D] = comp >> 8;
  p[0x1E] = sum & 0xFF;
  p[0x1F] = sum >> 8;
  p[0x3C] = h.reset & 0xFF;
  p[0x3D] = h.reset >> 8;
  p[-1] = h.subtype;
  // Turns the reset address into an image offset within the 32 KiB that ends with this header.
  // With reset $8000, place 0x7FC0 gives offset 0, place 0xFFC0 gives 0x8000, and place 0x81C0,
  // behind a 512-byte copier header, gives 0x200.
  size_t op = (size_t)place + (h.reset & 0x7FFF) - 0x7FC0;
  if (op < img.size()) img[op] = h.firstOp;
}

Image lorom_image(uint32_t size, const Hdr& h = Hdr()) {
  Image img(size, 0);
  put_header(img, 0x7FC0, h);
  return img;
}

CartHeaderInfo header_at(const Image& img, uint32_t place) {
  CartHeaderInfo info;
  readHeader(img.data(), img.size(), place, &info);
  return info;
}

// A machine record with just a cartridge, which is all the loader touches.
struct Machine {
  // Value-initialised, so the fields that no test sets start at zero or null. The destructor frees
  // the cart, so pass a Machine by reference: a copy would free the same cart a second time.
  Snes snes{};
  Machine() { snes.cart = cart_init(&snes); }
  ~Machine() { cart_free(snes.cart); }
  Cart* cart() { return snes.cart; }
};

// Loads and answers (result, standard output).
std::pair<bool, std::string> load(Machine& m, const Image& img) {
  // GoogleTest allows one stdout capture at a time, so a caller must not hold one open across this
  // call. Stderr is a separate stream and may be captured around it.
  testing::internal::CaptureStdout();
  bool ok = snes_loadRom(&m.snes, img.data(), img.size());
  return {ok, testing::internal::GetCapturedStdout()};
}

// Returns an empty image when the file can't be opened, so callers have to check for that before
// loading.
Image read_file(const std::string& path) {
  Image img;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return img;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) img.insert(img.end(), buf, buf + n);
  fclose(f);
  return img;
}

}  // namespace

// A size byte n stands for 1024 << n bytes. ROM byte 0x09 gives 512 KiB, and RAM byte 0 still
// reads as 1024 here; whether a board really has save RAM is settled later by cart_sram_size.
TEST(CartHeader, ScoresAPlainLoRomHeader) {
  CartHeaderInfo info = header_at(lorom_image(0x80000), 0x7FC0);
  // map +10, chips +7, region +7, checksum +14, -5, vector +8, sei +6
  EXPECT_EQ(info.score, 47);
  EXPECT_STREQ(info.name, "SORVEX               ");
  EXPECT_EQ(info.headerKind, 1);
  EXPECT_EQ(info.placeMapping, CART_LOROM);
  EXPECT_EQ(info.ramSize, 1024u);
  EXPECT_EQ(info.romSize, 512u * 1024);
}

TEST(CartHeader, TitleBytesOutsidePrintableShowAsDots) {
  // The literal is split after \x80 because a hex escape takes as many hex digits as follow, and
  // the C would otherwise become part of it.
  Image img = lorom_image(0x8000, Hdr{.title = "AB\x80" "C\x1F"});
  EXPECT_STREQ(header_at(img, 0x7FC0).name, "AB.C.                ");
}

TEST(CartHeader, ExtendedHeaderFieldsAndHugeSizeBytes) {
  // Maker byte 0x33 marks the extended header, whose fields sit just below the normal one. RAM
  // byte 0x1F asks for 1024 << 31 bytes, far beyond 32 bits, so the size must saturate at
  // 0xFFFFFFFF instead of wrapping to 0.
  Image img = lorom_image(0x8000, Hdr{.ram = 0x1F, .maker = 0x33, .subtype = 0x10});
  // Two bytes of maker code followed by four of game code, stored without terminators; the reader
  // has to add them for the string comparisons below.
  memcpy(&img[0x7FB0], "01ABCD", 6);
  img[0x7FBD] = 0x05;  // expansion RAM 32 KiB
  img[0x7FBC] = 0x16;  // expansion flash: 4 GiB does not fit 32 bits
  CartHeaderInfo info = header_at(img, 0x7FC0);
  EXPECT_EQ(info.headerKind, 3);
  EXPECT_STREQ(info.makerCode, "01");
  EXPECT_STREQ(info.gameCode, "ABCD");
  EXPECT_EQ(info.expRamSize, 32u * 1024);
  EXPECT_EQ(info.expFlashSize, 0xFFFFFFFFu);
  EXPECT_EQ(info.ramSize, 0xFFFFFFFFu);
  EXPECT_EQ(info.chipSubtype, 0x10);
}

// The winner is an index into the candidate places: 0 for LoROM, 1 for LoROM behind a copier
// header, 2 for HiROM, 3 for HiROM behind a copier header. A copier header shifts a place by 512
// bytes, so 0x7FC0 becomes 0x81C0.
TEST(CartHeader, PicksTheBestCandidate) {
  struct Case {
    const char* what;
    uint32_t size;
    std::vector<std::pair<uint32_t, Hdr>> headers;
    int winner;
  };
  Hdr hi{.map = 0x21};
  // Spoils enough scored fields to push the total below zero, which the check after the loop
  // relies on.
  Hdr bad{.map = 0x0C, .chip = 0x70, .region = 0x20, .reset = 0x0000, .firstOp = 0x00, .goodChecksum = false};
  const Case cases[] = {
      {"plain LoROM", 0x80000, {{0x7FC0, Hdr()}}, 0},
      {"LoROM behind a copier header", 0x80200, {{0x81C0, Hdr()}}, 1},
      {"plain HiROM", 0x80000, {{0xFFC0, hi}}, 2},
      {"HiROM behind a copier header", 0x80200, {{0x101C0, hi}}, 3},
      {"a tie keeps LoROM", 0x80000, {{0x7FC0, Hdr()}, {0xFFC0, Hdr()}}, 0},
      {"a 32 KiB image reads only the LoROM place", 0x8000, {{0x7FC0, bad}}, 0},
      {"a bad LoROM place still beats an unread one", 0x8100, {{0x7FC0, bad}}, 0},
  };
  for (const Case& c : cases) {
    Image img(c.size, 0);
    for (const auto& [place, h] : c.headers) put_header(img, place, h);
    CartHeaderInfo info;
    EXPECT_EQ(cart_pick_header(img.data(), img.size(), &info), c.winner) << c.what;
  }
  // The losing LoROM header's score is raised to 0, not kept negative.
  Image img(0x8000, 0);
  put_header(img, 0x7FC0, bad);
  EXPECT_LT(header_at(img, 0x7FC0).score, 0);
  CartHeaderInfo info;
  cart_pick_header(img.data(), img.size(), &info);
  EXPECT_EQ(info.score, 0);
}

TEST(CartHeader, FirstInstructionAtTheLastImageByteIsRead) {
  // Reset vector $FFFF from the HiROM place of a 64 KiB image: the look-up
  // lands on the very last byte and no further.
  Image img(0x10000, 0);
  // The offset works out as 0xFFC0 + 0x7FFF - 0x7FC0 = 0xFFFF. The six points for the first
  // instruction in the expected sum show that this byte was read, and that clc (0x18) earns the
  // same as sei.
  put_header(img, 0xFFC0, Hdr{.reset = 0xFFFF, .firstOp = 0x18});
  EXPECT_EQ(header_at(img, 0xFFC0).score, 10 + 7 + 7 + 14 - 5 + 8 + 6);
}

// Two of the forced S-DD1 titles fill all 21 bytes. The one ending in ZERO2X carries an extra
// letter, so the title match has to accept trailing characters after the known name.
TEST(CartBoard, ChoosesTheBoardType) {
  struct Case {
    const char* what;
    Hdr h;
    uint32_t place;
    uint8_t type;  // 0: refused
    const char* err;
  };
  const Case cases[] = {
      {"LoROM", Hdr(), 0x7FC0, CART_LOROM, ""},
      {"HiROM", Hdr{.map = 0x21}, 0xFFC0, CART_HIROM, ""},
      {"SuperFX", Hdr{.chip = 0x13}, 0x7FC0, CART_SUPERFX, ""},
      {"SA-1", Hdr{.chip = 0x34}, 0x7FC0, CART_SA1, ""},
      {"CX4", Hdr{.title = "CX4", .chip = 0xF3, .maker = 0x33, .subtype = 0x10}, 0x7FC0, CART_CX4, ""},
      {"DSP-1 LoROM", Hdr{.map = 0x20, .chip = 0x03}, 0x7FC0, CART_DSP1, ""},
      {"DSP-1 map $21 refused", Hdr{.map = 0x21, .chip = 0x03}, 0xFFC0, 0,
       "unsupported NEC DSP board (map=21, cartridge type=03)"},
      {"DSP-1 HiROM", Hdr{.title = "SUPER MARIO KART", .map = 0x31, .chip = 0x05}, 0xFFC0, CART_DSP1_HIROM, ""},
      {"DSP HiROM needs the title", Hdr{.map = 0x31, .chip = 0x05}, 0xFFC0, 0,
       "unsupported NEC DSP board (map=31, cartridge type=05)"},
      {"S-DD1 by maker $33", Hdr{.chip = 0x43, .maker = 0x33}, 0x7FC0, CART_SDD1, ""},
      {"chip $43 without maker $33", Hdr{.chip = 0x43, .maker = 0x00}, 0x7FC0, CART_LOROM, ""},
      {"STAR OCEAN forces S-DD1", Hdr{.title = "STAR OCEAN", .map = 0x31}, 0xFFC0, CART_SDD1, ""},
      {"STREET FIGHTER ALPHA2 forces S-DD1", Hdr{.title = "STREET FIGHTER ALPHA2"}, 0x7FC0, CART_SDD1, ""},
      {"STREET FIGHTER ZERO2 forces S-DD1", Hdr{.title = "STREET FIGHTER ZERO2X"}, 0x7FC0, CART_SDD1, ""},
  };
  for (const Case& c : cases) {
    // 64 KiB is enough to hold a header at either place used in the table.
    Image img(0x10000, 0);
    put_header(img, c.place, c.h);
    CartHeaderInfo info = header_at(img, c.place);
    // Starts empty and is compared after accepted boards too, so a successful choice must leave no
    // message behind.
    char err[128] = "";
    EXPECT_EQ(cart_choose_type(&info, err, sizeof err), c.type) << c.what;
    EXPECT_STREQ(err, c.err) << c.what;
  }
}

// The sub-type 02 in the expected text comes from the byte before the header. The call also passes
// a null error buffer of size 0, which must be accepted when there is nothing to refuse.
TEST(CartBoard, UnknownCustomChipWarnsAndKeepsTheMapping) {
  Image img = lorom_image(0x8000, Hdr{.chip = 0xF5, .maker = 0x33, .subtype = 0x02});
  CartHeaderInfo info = header_at(img, 0x7FC0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(cart_choose_type(&info, nullptr, 0), CART_LOROM);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning! Unmodelled custom coprocessor ($FFBF sub-type 02) \u2014 its register window is unbacked; "
            "expect off-rails reads.\n");
}

// The board type is passed in directly and not derived from the header, so a row tests the size
// rule alone. RAM byte 3 gives 1024 << 3 = 8192, and expansion byte 6 gives 65536, which beats the
// 32768 of RAM byte 5.
TEST(CartBoard, SaveRamSizeByBoard) {
  struct Case {
    uint8_t type;
    uint8_t chip, ram, maker, expRam;
    uint32_t size;
  };
  const Case cases[] = {
      {CART_LOROM, 0x02, 0x03, 0x01, 0, 8192},
      {CART_LOROM, 0x00, 0x03, 0x01, 0, 0},        // no RAM chip
      {CART_HIROM, 0x02, 0x01, 0x01, 0, 2048},
      {CART_SUPERFX, 0x13, 0x00, 0x01, 0, 65536},  // 1 KiB or less reads as 64 KiB
      {CART_SUPERFX, 0x13, 0x05, 0x01, 0, 32768},
      {CART_SUPERFX, 0x13, 0x05, 0x33, 0x06, 65536},  // expansion RAM wins
      {CART_CX4, 0xF3, 0x05, 0x33, 0, 0},
      {CART_DSP1, 0x03, 0x00, 0x01, 0, 0},
      {CART_SA1, 0x35, 0x03, 0x01, 0, 8192},
      {CART_LOROM, 0x02, 0x1F, 0x01, 0, 512 * 1024},  // 2 GiB claimed: capped
      {CART_SDD1, 0x43, 0x16, 0x33, 0, 512 * 1024},   // 4 GiB (0 in 32 bits): capped
  };
  for (const Case& c : cases) {
    Image img = lorom_image(0x8000, Hdr{.chip = c.chip, .ram = c.ram, .maker = c.maker});
    // Expansion RAM size byte of the extended header. It lies outside what put_header writes, so
    // it has to be set separately.
    img[0x7FBD] = c.expRam;
    CartHeaderInfo info = header_at(img, 0x7FC0);
    // The casts to int make the uint8_t values print as numbers; streamed directly they would come
    // out as characters.
    EXPECT_EQ(cart_sram_size(c.type, &info), c.size) << "type " << int(c.type) << " ram byte " << int(c.ram);
  }
}

TEST(CartMirror, FillsToAPowerOfTwoRepeatingTheTail) {
  struct Case {
    uint32_t size, buf;
  };
  const Case cases[] = {
      {0x8000, 0x8000}, {0x6000, 0x8000}, {0x100000 + 0x8000, 0x200000}, {0x300000, 0x400000},
      {0x180000, 0x200000}, {0x80000, 0x80000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cart_mirror_size(c.size), c.buf) << c.size;
    Image src(c.size);
    // i * 7 alone repeats every 256 bytes and would make all 32 KiB banks identical. Adding the
    // bank number lets the comparison notice a block copied from the wrong bank.
    for (uint32_t i = 0; i < c.size; i++) src[i] = (uint8_t)(i * 7 + (i >> 15));
    // Filled with 0xEE so that a tail left unwritten does not pass for copied data.
    Image dst(c.buf, 0xEE);
    cart_mirror(dst.data(), c.buf, src.data(), c.size);
    EXPECT_EQ(memcmp(dst.data(), src.data(), c.size), 0);
    // Walk the halving steps: each block repeats the block just before it.
    uint32_t filled = c.size;
    while (filled < c.buf) {
      // Isolates the lowest set bit, the size of the next block to repeat. From 0x108000 the fill
      // goes to 0x110000, 0x120000, 0x140000, 0x180000 and 0x200000. The size must not be 0, or b
      // would be 0 and the loop would never end.
      uint32_t b = filled & (~filled + 1);
      ASSERT_EQ(memcmp(dst.data() + filled, dst.data() + filled - b, b), 0) << c.size << " at " << filled;
      filled += b;
    }
  }
  // 3 MiB: the last 1 MiB of the 4 MiB buffer repeats the image's last MiB.
  Image src(0x300000);
  // Stamps each MiB with its own number, 0 to 2. A copy that wrapped round to the start of the
  // image would show 0 at 0x300000 instead of 2.
  for (uint32_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i >> 20);
  Image dst(0x400000);
  cart_mirror(dst.data(), 0x400000, src.data(), 0x300000);
  EXPECT_EQ(dst[0x2FFFFF], 2);
  EXPECT_EQ(dst[0x300000], 2);
  EXPECT_EQ(dst[0x3FFFFF], 2);
}

TEST(CartLoad, RefusesImagesOutsideTheSizeLimits) {
  Machine m;
  auto [ok, out] = load(m, Image(0x7FFF, 0));
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "Failed to load rom: rom to small (32767 bytes)\n");

  Image big = lorom_image(kCartMaxImageSize + 1024);
  // Assigns to the existing pair of names, since a second structured binding can't redeclare them
  // in this scope.
  std::tie(ok, out) = load(m, big);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "Failed to load rom: rom too large (16778240 bytes, at most 16777216)\n");
  // After two refusals the cart must still have no ROM buffer.
  EXPECT_EQ(m.cart()->rom, nullptr);
}

TEST(CartLoad, LoadsAByteImageAndDropsTheCopierHeader) {
  Machine m;
  // The 0x108000 bytes behind the copier header are not a power of two, so the buffer is mirrored
  // up to 0x200000 while loadedSize keeps the real length.
  Image img(512 + 0x108000, 0);
  put_header(img, 0x81C0, Hdr{.title = "COPIED", .chip = 0x02, .ram = 0x03});
  // Marks the first byte after the copier header, so rom[0] proves where the copy began. It must
  // come after put_header, which writes the first instruction to this same offset.
  img[512] = 0xAB;
  auto [ok, out] = load(m, img);
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(out, "[snes_load] name=COPIED                coproc=0 chips=2 maker=01 -> cartType=1\n");
  Cart* c = m.cart();
  EXPECT_EQ(c->type, CART_LOROM);
  EXPECT_EQ(c->romSize, 0x200000u);
  EXPECT_EQ(c->loadedSize, 0x108000u);
  EXPECT_EQ(c->sramSize, 8192u);
  EXPECT_EQ(c->rom[0], 0xAB);
}

TEST(CartLoad, RefusalsLeaveTheCartridgeAlone) {
  Machine m;
  ASSERT_TRUE(load(m, lorom_image(0x8000)).first);
  // Kept as an address: a refused load must leave the old buffer in place, not replace it with an
  // equal one.
  const uint8_t* rom = m.cart()->rom;
  struct Case {
    Hdr h;
    const char* out;
  };
  const Case cases[] = {
      {Hdr{.map = 0x21, .chip = 0x03},
       "Failed to load rom: unsupported NEC DSP board (map=21, cartridge type=03)\n"},
  };
  for (const Case& c : cases) {
    auto [ok, out] = load(m, lorom_image(0x8000, c.h));
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(m.cart()->type, CART_LOROM);
    EXPECT_EQ(m.cart()->rom, rom);
  }
}

// Loads several boards into one machine in turn, so each load also has to clear away the chip of
// the board before it.
TEST(CartLoad, SuperFxAndCx4BoardsLoadWithTheirChip) {
  Machine m;
  auto [fxOk, fxOut] = load(m, lorom_image(0x80000, Hdr{.chip = 0x13, .ram = 0x05}));
  ASSERT_TRUE(fxOk) << fxOut;
  EXPECT_EQ(m.cart()->type, CART_SUPERFX);
  EXPECT_NE(m.cart()->superfx, nullptr);
  testing::internal::CaptureStderr();  // the data ROM note
  auto [cxOk, cxOut] = load(m, lorom_image(0x80000, Hdr{.title = "CX4", .chip = 0xF3, .maker = 0x33, .subtype = 0x10}));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(cxOk) << cxOut;
  EXPECT_EQ(m.cart()->type, CART_CX4);
  EXPECT_NE(m.cart()->cx4, nullptr);
  EXPECT_EQ(m.cart()->superfx, nullptr) << "the previous chip went with the previous board";

  struct Case {
    Hdr h;
    uint8_t type;
  };
  // SA-1 stays last because the checks after the loop look at its chip and its 8 KiB of save RAM.
  const Case boards[] = {
      {Hdr{.chip = 0x43, .maker = 0x33}, CART_SDD1},
      {Hdr{.chip = 0x03}, CART_DSP1},
      {Hdr{.chip = 0x35, .ram = 0x03}, CART_SA1},
  };
  for (const Case& b : boards) {
    testing::internal::CaptureStderr();  // the DSP-1's firmware search
    auto [ok, out] = load(m, lorom_image(0x80000, b.h));
    // Ends the capture before the assertion, which returns from the test on failure and would
    // otherwise leave stderr captured.
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << out;
    EXPECT_EQ(m.cart()->type, b.type);
    EXPECT_EQ(m.cart()->cx4, nullptr);
  }
  EXPECT_NE(m.cart()->sa1, nullptr);
  EXPECT_EQ(m.cart()->sramSize, 8192u);
}

TEST(CartLoad, AssembledCartridges) {
  struct Case {
    const char* file;
    uint8_t type;
    uint32_t loaded;
    uint32_t sram;
    const char* name;
    // Bank number and high address byte: 0x01 and 0x80 mean $01:8000, image offset 0x8000 on
    // LoROM, while 0xC1 and 0x00 mean $C1:0000, offset 0x10000 on HiROM. Both zero skips the
    // check.
    uint8_t bank1, bank1Hi;  // where the image's second bank ("BANK01") shows
  };
  const Case cases[] = {
      {"lorom.sfc", CART_LOROM, 0x80000, 0, "SORVEX TEST LOROM    ", 0x01, 0x80},
      {"lorom_copier.sfc", CART_LOROM, 0x80000, 0, "SORVEX TEST LOROM    ", 0x01, 0x80},
      {"hirom.sfc", CART_HIROM, 0x80000, 0, "SORVEX TEST HIROM    ", 0xC1, 0x00},
      {"hirom_copier.sfc", CART_HIROM, 0x80000, 0, "SORVEX TEST HIROM    ", 0xC1, 0x00},
      {"lorom_sram.sfc", CART_LOROM, 0x40000, 8192, "SORVEX TEST SRAM     ", 0x00, 0x00},
  };
  for (const Case& c : cases) {
    Image img = read_file(std::string(SORVEX_TEST_ROM_DIR) + "/" + c.file);
    ASSERT_FALSE(img.empty()) << c.file;
    Machine m;
    auto [ok, out] = load(m, img);
    ASSERT_TRUE(ok) << c.file << ": " << out;
    // The chips digit is the low half of the header's chip byte, 2 on the board with save RAM. The
    // uint8_t type widens to int in std::to_string and so prints as a number.
    EXPECT_EQ(out, std::string("[snes_load] name=") + c.name + " coproc=0 chips=" +
                       (c.sram ? "2" : "0") + " maker=01 -> cartType=" + std::to_string(c.type) + "\n")
        << c.file;
    Cart* cart = m.cart();
    EXPECT_EQ(cart->type, c.type) << c.file;
    EXPECT_EQ(cart->loadedSize, c.loaded) << c.file;
    // These images are already powers of two, so mirroring adds nothing and both sizes agree. The
    // copier variants expect the same figures, which shows their 512 extra bytes were dropped.
    EXPECT_EQ(cart->romSize, c.loaded) << c.file;
    EXPECT_EQ(cart->sramSize, c.sram) << c.file;
    // The reset vector reaches the first instruction (sei) through bank $00.
    uint16_t reset = (uint16_t)(cart_read(cart, 0x00, 0xFFFC) | cart_read(cart, 0x00, 0xFFFD) << 8);
    EXPECT_EQ(reset, 0x8000) << c.file;
    EXPECT_EQ(cart_read(cart, 0x00, reset), 0x78) << c.file;
    if (c.bank1 || c.bank1Hi) {
      uint16_t at = c.bank1Hi ? (uint16_t)(c.bank1Hi << 8) : 0;
      // Zero-filled with one byte to spare, so the six characters read below end in a terminator.
      char text[7] = {};
      for (int i = 0; i < 6; i++) text[i] = (char)cart_read(cart, c.bank1, (uint16_t)(at + i));
      EXPECT_STREQ(text, "BANK01") << c.file;
    }
    if (c.sram) {
      // On a LoROM board save RAM appears at bank $70, so a write to $70:0000 must land in its
      // first byte.
      cart_write(cart, 0x70, 0x0000, 0x5A);
      EXPECT_EQ(cart->sram[0], 0x5A);
    }
  }
}
